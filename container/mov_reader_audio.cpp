// Audio tracks of the movie reader: the PCM sample descriptions, the chunk
// table of each track and the reads of sample frames.

#include "container/file_io.h"
#include "container/mov_reader.h"
#include "container/mov_reader_internal.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Turns the audio trak of a movie into a track that can be read by sample frame number.
// mov_reader_add_audio_trak appends the track, parses its sample description, checks the media
// header against it, then lets build_audio_chunk_table list where the frames lie in the file. The
// read functions depend on that table: they map a frame number to a chunk and copy bytes from
// there. Errors travel as exceptions: while a track is added they are caught and leave it
// unreadable, during a read they reach the caller.
[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

// A tag listed here also needs a case in the version 0 and 1 switch of parse_audio_description, or
// such tracks end up unreadable. "lpcm" has no case there, so it is readable only through a
// version 2 description.
bool is_pcm_format(uint32_t f)
{
    return f == mov_tag("lpcm") || f == mov_tag("fl32") || f == mov_tag("fl64") || f == mov_tag("in24") ||
           f == mov_tag("in32") || f == mov_tag("raw ") || f == mov_tag("sowt") || f == mov_tag("twos");
}

void parse_chan(MovAudioTrack* t, ByteCursor d)
{
    d.skip(12); // version, flags, layout tag, channel bitmap
    const uint32_t descriptions = d.be32();
    // One check after both steps covers an atom too short for either of them.
    if (d.overrun()) {
        mov_note("Warning invalid size CHAN STSD Audio : %llu\n", (unsigned long long)d.size());
        return;
    }
    if (descriptions == 0) {
        t->chan_without_descriptions = 1;
        return;
    }
    // Each description takes 20 bytes, and those beyond the channel count are ignored: 6
    // descriptions for 2 channels use 2 and need 40 bytes. The 64-bit type keeps the product from
    // overflowing.
    const uint64_t used = descriptions < t->channels ? descriptions : t->channels;
    if (used == 0 || 20 * used > d.left())
        return;
    // Channels without a description keep -1: 4 channels with 2 descriptions give two labels, then
    // -1, -1.
    t->channel_labels.assign(t->channels, -1);
    for (uint64_t i = 0; i < used; ++i) {
        t->channel_labels[i] = int32_t(d.be32()); // label
        d.skip(16);                               // flags, coordinates
    }
}

void parse_wave(MovAudioTrack* t, const ByteCursor& d)
{
    const uint64_t n = d.size();
    const MovBuffer wave{d.current(), n};
    uint64_t pos = 0;
    // The subtraction is unsigned, so pos must not pass n: the loop relies on
    // mov_parse_atom_header accepting only atoms that fit in the bytes left.
    while (n - pos >= 8) {
        MovAtomHeader h;
        if (!mov_parse_atom_header(wave, pos, n - pos, &h))
            break;
        // Overrides the byte order that the format tag chose: 0 means big-endian, 1 little-endian.
        // It applies only to the four formats tested below; for others the value is read and
        // ignored.
        if (h.type == mov_tag("enda")) {
            ByteCursor enda = wave.cursor(h.data_offset, h.data_size);
            const uint16_t v = enda.be16();
            if (enda.overrun()) {
                mov_note("Warning Wave ENDA data len < 2 (%llu)\n", (unsigned long long)h.data_size);
            } else if (t->format == mov_tag("in24") || t->format == mov_tag("in32") ||
                       t->format == mov_tag("fl32") || t->format == mov_tag("fl64")) {
                if (v == 0)
                    t->lpcm_flags |= kMovLpcmBigEndian;
                else if (v == 1)
                    t->lpcm_flags &= ~kMovLpcmBigEndian;
                else
                    mov_note("Warning : Invalid ENDA endianness value : %d\n", v);
            }
        }
        pos += h.total_size;
    }
}

// Parses the first sample description entry of an audio trak.
void parse_audio_description(MovAudioTrack* t, const ByteCursor& entry)
{
    const uint64_t size = entry.size();
    if (size < 36)
        fail("Not enough data in Sample Description audio");
    // Works on a copy, so entry still points at the first byte when the extension atoms are
    // located further down.
    ByteCursor e = entry;
    e.skip(4); // entry size
    t->format = e.be32();
    e.seek(16);
    const uint16_t version = e.be16();
    bool unsupported = false;
    uint64_t ext = 0;
    if (version == 0 || version == 1) {
        e.seek(24);
        t->channels = e.be16();
        if (t->channels == 0)
            fail("Invalid channel (0)");
        e.seek(32);
        // The rate is 16.16 fixed point: 0xBB800000 is 48000 in the high half with no fraction. A
        // fraction only causes a warning and is dropped.
        const uint32_t rate = e.be32();
        if ((rate & 0xFFFF) != 0)
            mov_note("Warning : Sample rate not integer : %d\n", int(rate & 0xFFFF));
        if ((rate >> 16) == 0)
            fail("Invalid sample rate (0)");
        t->sample_rate = rate >> 16;
        ext = 36;
        if (version == 1) {
            if (size < 52)
                fail("Not enough data in Sample Description audio");
            // The cursor stands at byte 36, just after the rate, where version 1 adds 16 bytes of
            // fields.
            if (e.be32() != 1) // samples per packet
                unsupported = true;
            ext = 52;
        }
        // Depth and flags come from the format tag alone, not from the entry's own fields. They
        // must be set before the atoms are walked, because parse_wave changes the byte order in
        // these flags.
        switch (t->format) {
        case mov_tag("raw "): t->bits_per_channel = 8; t->lpcm_flags = 8; break;
        case mov_tag("sowt"): t->bits_per_channel = 16; t->lpcm_flags = 12; break;
        case mov_tag("twos"): t->bits_per_channel = 16; t->lpcm_flags = 14; break;
        case mov_tag("in24"): t->bits_per_channel = 24; t->lpcm_flags = 14; break;
        case mov_tag("in32"): t->bits_per_channel = 32; t->lpcm_flags = 14; break;
        case mov_tag("fl32"): t->bits_per_channel = 32; t->lpcm_flags = 11; break;
        case mov_tag("fl64"): t->bits_per_channel = 64; t->lpcm_flags = 11; break;
        default: unsupported = true; break;
        }
    } else if (version == 2) {
        if (size < 72)
            fail("Not enough data in Sample Description audio (v2)");
        e.seek(40);
        uint64_t bits_of_rate = e.be64();
        double rate = 0.0;
        // The eight bytes are the bit pattern of a double; copying them reinterprets the value
        // without breaking aliasing rules.
        std::memcpy(&rate, &bits_of_rate, sizeof rate);
        // Written as a negation so that NaN, which fails every comparison, is refused too.
        if (!(rate > 0.0))
            fail("Invalid sample rate (<= 0)");
        // Keeps the rounded value within uint32_t for the cast below.
        if (!(rate < 4294967295.0))
            fail("Invalid sample rate (too large)");
        t->sample_rate = uint32_t(std::llround(rate));
        t->channels = e.be32();
        if (t->channels == 0)
            fail("Invalid channel (0)");
        e.skip(4); // always 0x7F000000
        t->bits_per_channel = e.be32();
        // Frame sizes are counted in whole bytes; a 20-bit depth would be cut to 2 bytes by the
        // division by 8.
        if (t->bits_per_channel % 8 != 0) {
            mov_note("Warning unsupported quantif : %u\n", t->bits_per_channel);
            unsupported = true;
        }
        t->lpcm_flags = e.be32();
        if (t->lpcm_flags == 0x80000000u)
            fail("Unset audio flags mode (v2)");
        e.skip(4); // bytes per packet
        const uint32_t frames_per_packet = e.be32();
        if (frames_per_packet != 1) {
            mov_note("Warning unsupported pcm frames per packet : %u\n", frames_per_packet);
            unsupported = true;
        }
        ext = 72;
    } else {
        fail("Invalid Stsd audio version");
    }

    // The view starts at the entry itself, so ext and pos count from its first byte, fixed fields
    // included.
    const MovBuffer atoms{entry.current(), size};
    uint64_t pos = ext;
    while (size - pos >= 8) {
        MovAtomHeader h;
        // Returning leaves the fields read so far in place. The caller goes on with the media
        // header but builds no chunk table.
        if (!mov_parse_atom_header(atoms, pos, size - pos, &h)) {
            platform::log_error("Fail to parse Stsd additionnal atoms\n");
            t->readable = 0;
            return;
        }
        if (h.type == mov_tag("chan"))
            parse_chan(t, atoms.cursor(h.data_offset, h.data_size));
        else if (h.type == mov_tag("wave"))
            parse_wave(t, atoms.cursor(h.data_offset, h.data_size));
        pos += h.total_size;
    }

    if (is_pcm_format(t->format)) {
        if (unsupported) {
            platform::log_debug("Unsupported PCM Audio\n");
            t->readable = 0;
        } else {
            t->readable = 1;
            // Bytes of one sample for all channels: 2 channels of 24 bits give 2 * 3 = 6.
            t->bytes_per_frame = uint64_t(t->channels) * (t->bits_per_channel / 8);
        }
    } else if (t->format == mov_tag("mp4a") || t->format == mov_tag(".mp3")) {
        t->readable = 0;
    } else {
        platform::log_debug("Codec audio unsupported demuxing : %u;", t->format);
        for (int i = 3; i >= 0; --i)
            platform::log_debug("%c", char(t->format >> (8 * i)));
        platform::log_debug("\n");
        t->readable = 0;
    }
}

void build_audio_chunk_table(MovReader* r, MovAudioTrack* t, const MovBuffer& moov, const MovTrakAtoms& a)
{
    const std::vector<uint64_t> offsets = mov_read_chunk_offsets(moov, a.stco, a.chunk_offset_entry_size);
    // The loop below indexes both lists with the same i, so there must be one count per chunk
    // offset.
    const std::vector<uint32_t> per_chunk = mov_read_samples_per_chunk(moov, a.stsc, uint32_t(offsets.size()));
    t->chunks.clear();
    t->chunks.reserve(offsets.size());

    // Chunks may share bytes, but the track never lists more sample frames
    // than the file has bytes.
    uint64_t sum = 0;
    const auto add_chunk = [&](uint64_t off, uint64_t frames) {
        // sum never exceeds the file size, so the subtraction cannot wrap. With a 1000-byte file
        // and 900 frames listed, a chunk of 200 frames is refused.
        if (frames > r->file_size - sum) {
            t->chunks.clear();
            mov_fail_sample_table_too_large("audio", r->file_size);
        }
        t->chunks.push_back(MovSampleRef{off, uint32_t(frames)});
        sum += frames;
    };
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint64_t off = offsets[i];
        const uint64_t frames = per_chunk[i];
        const uint64_t room = off <= r->file_size ? r->file_size - off : 0;
        // Dividing the room avoids an overflow in frames * bytes_per_frame. With 600 bytes left
        // and 6 bytes per frame, 100 frames fit and 101 do not.
        const bool fits = off <= r->file_size && (t->bytes_per_frame == 0 || frames <= room / t->bytes_per_frame);
        if (!fits) {
            // A file cut short: the frames after the cut are missing ones,
            // told by the conversion.
            platform::log_debug("Audio chunk past the end of the file (offset %llu, size %llu, file size %llu)\n",
                        (unsigned long long)off, (unsigned long long)(frames * t->bytes_per_frame),
                        (unsigned long long)r->file_size);
            // Keep the complete frames at the start of the cut chunk too.
            const uint64_t present = t->bytes_per_frame ? room / t->bytes_per_frame : 0;
            // A trailing partial frame is dropped: 605 bytes at 6 per frame keep 100 frames.
            if (present > 0)
                add_chunk(off, present);
            // Later chunks are left out even if they lie inside the file. Frame numbers are
            // running totals over the table, so a gap would shift all frames after it.
            r->status_flags |= kMovStatusIncomplete;
            break;
        }
        add_chunk(off, frames);
    }
    t->chunk_count = uint32_t(t->chunks.size());

    // Counts the equal-sized chunks at the start, which reads can locate by division instead of a
    // walk. Chunks of 1024, 1024, 1024 and 500 frames give 3 chunks of 1024.
    t->leading_equal_chunks = 0;
    t->samples_per_leading_chunk = 0;
    if (t->chunk_count > 0) {
        t->samples_per_leading_chunk = t->chunks[0].size;
        t->leading_equal_chunks = 1;
        while (t->leading_equal_chunks < t->chunk_count &&
               t->chunks[t->leading_equal_chunks].size == t->samples_per_leading_chunk)
            ++t->leading_equal_chunks;
    }

    if (sum != t->total_samples) {
        mov_note("Warning : Audio MDHD duration (%llu) not equal samples found : (%llu)\n",
                    (unsigned long long)t->total_samples, (unsigned long long)sum);
        // The total is lowered to what the table holds but never raised: a duration of 5000 with
        // 4800 frames found becomes 4800, while 4000 stays 4000. Reads therefore end within the
        // table.
        if (sum < t->total_samples)
            t->total_samples = sum;
    }
}

} // namespace

// The track is appended before parsing, so one that fails still takes an index and keeps the
// fields already read; readable tells them apart. Only a failed allocation adds nothing.
void mov_reader_add_audio_trak(MovReader* reader, const MovBuffer& moov, const MovTrakAtoms& a)
{
    try {
        reader->audio_tracks.emplace_back();
    } catch (const std::bad_alloc&) {
        platform::log_error("ERROR : Fail to add Audio track\n");
        return;
    }
    reader->audio_track_count = uint32_t(reader->audio_tracks.size());
    // The pointer holds only until the vector grows again.
    MovAudioTrack* t = &reader->audio_tracks.back();
    try {
        parse_audio_description(t, mov_first_sample_description(moov, a.stsd, "Invalid Stsd audio trak"));
        const std::string limit = audio_format_limit_text(t->channels, t->sample_rate);
        if (!limit.empty())
            throw std::runtime_error(limit + ". File : " + platform::path_to_utf8(reader->path));

        uint32_t time_scale = 0;
        uint64_t duration = 0;
        uint64_t needed = 0;
        if (!mov_read_mdhd(moov, a.mdhd, &time_scale, &duration, &needed)) {
            platform::log_debug("Audio Trak : MDHD invalid size ( < %llu) : found : %llu\n", (unsigned long long)needed,
                        (unsigned long long)a.mdhd.size);
            fail("Invalid Mdhd audio trak");
        }
        // With equal scales one tick is one sample frame, so the duration and the edit's skip can
        // be used as frame counts without conversion.
        if (time_scale != t->sample_rate) {
            platform::log_debug("MDHD timescale (%u) != frequency (%u) (unsupported)\n", time_scale, t->sample_rate);
            fail("Audio trak timescale not equal to frequency");
        }
        t->total_samples = duration;
        const MovEdit edit = mov_read_edit(moov, a.elst);
        t->edit_delay = edit.delay;
        t->edit_skip = edit.skip;

        // A describe-only open leaves the track marked readable but without chunks; reading it
        // then throws.
        if (t->readable && !(reader->open_flags & kMovOpenDescribeOnly))
            build_audio_chunk_table(reader, t, moov, a);
    } catch (const std::exception& e) {
        // A track that failed to parse is never offered for reading.
        t->readable = 0;
        mov_note("WARNING : Failed to parse audio trak : %s\n", e.what());
    } catch (...) {
        t->readable = 0;
        mov_note("WARNING : Audio track\n");
    }
}

uint64_t mov_reader_read_audio(MovReader* reader, void* buffer, uint32_t track_index, uint64_t start,
                               uint64_t count)
{
    std::lock_guard<std::mutex> guard(reader->lock);
    return mov_reader_read_audio_unlocked(reader, buffer, track_index, start, count);
}

// The caller must already hold reader->lock, which is not recursive. buffer needs room for count *
// bytes_per_frame bytes. Returns the frames copied, fewer than count when the track ends first.
uint64_t mov_reader_read_audio_unlocked(MovReader* reader, void* buffer, uint32_t track_index, uint64_t start,
                                        uint64_t count)
{
    if (track_index >= reader->audio_track_count || track_index >= reader->audio_tracks.size()) {
        platform::log_error("ERROR : Invalid audio track index : %u\n", track_index);
        fail("Invalid audio track index");
    }
    const MovAudioTrack& t = reader->audio_tracks[track_index];
    if (!t.readable) {
        platform::log_error("ERROR : Demuxing unsupported for track : %u\n", track_index);
        fail("Demuxing audio track unsupported");
    }
    // Starting past the end is not an error but yields 0 frames; the test also keeps the
    // subtraction below from wrapping.
    if (start >= t.total_samples) {
        platform::log_warning("Warning : ask audio sample after track\n");
        return 0;
    }
    uint64_t n = t.total_samples - start;
    if (count < n)
        n = count;
    // Since start lies inside the track, only a count of 0 gets here.
    if (n == 0)
        fail("0 sample to read");
    if (t.chunks.empty())
        fail("Audio seek table not allocated");

    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < n) {
        if (t.leading_equal_chunks == 0)
            fail("Invalid first chunk count");
        const uint64_t spl = t.samples_per_leading_chunk;
        uint64_t chunk = 0;
        uint64_t in_chunk = 0;
        // Frames covered by the equal chunks. If their size is 0 the run is 0 too, so the division
        // below is not reached.
        const uint64_t run = uint64_t(t.leading_equal_chunks) * spl;
        if (start < run) {
            chunk = start / spl;
            in_chunk = start % spl;
        } else {
            // Walks the remaining chunks with a running total. After three chunks of 1024, frame
            // 3100 falls in chunk 3 at frame 28; empty chunks are stepped over.
            uint64_t first = run;
            chunk = t.leading_equal_chunks;
            while (true) {
                if (chunk >= t.chunks.size()) {
                    platform::log_debug("Can't find sample num : %llu\n", (unsigned long long)start);
                    fail("Can't find sample");
                }
                if (start < first + t.chunks[chunk].size)
                    break;
                first += t.chunks[chunk].size;
                ++chunk;
            }
            in_chunk = start - first;
        }
        const MovSampleRef& c = t.chunks[chunk];
        // Takes at most the rest of this chunk: from frame 452 of 1024, a read of 1000 gets 572
        // here and 428 on the next pass.
        uint64_t k = c.size - in_chunk;
        if (n - done < k)
            k = n - done;
        // Without bytes to copy the loop would advance silently over an unfilled buffer, so it
        // stops with the count so far.
        if (k * t.bytes_per_frame == 0) {
            platform::log_error("ERROR empty data to read\n");
            return done;
        }
        // The chunk table holds only frames inside the file, so this stays
        // within it; large reads go in pieces.
        uint64_t bytes = k * t.bytes_per_frame;
        uint64_t at = c.offset + in_chunk * t.bytes_per_frame;
        while (bytes > 0) {
            // Pieces of at most 1 GiB keep the length within the uint32_t cast.
            const uint64_t piece = bytes < (1ull << 30) ? bytes : (1ull << 30);
            file_read_at(reader->file, out, at, uint32_t(piece));
            out += piece;
            at += piece;
            bytes -= piece;
        }
        start += k;
        done += k;
    }
    return done;
}

// Start of the audio relative to the video's, in sample frames; negative when the audio comes
// first. A delay of 600 ticks at 600 per second, with no video delay, at 48000 Hz and a skip of
// 1024, gives 48000 - 1024 = 46976.
int64_t mov_audio_track_lead(const MovReader* reader, const MovAudioTrack* track)
{
    if (reader->movie_time_scale == 0 || track->sample_rate == 0)
        return 0;
    // Both delays are unsigned, so they become doubles before subtracting; a larger video delay
    // then gives a negative result instead of wrapping.
    const double delay = (double(track->edit_delay) - double(reader->video_edit_delay)) /
                         double(reader->movie_time_scale);
    return std::llround(delay * double(track->sample_rate)) - int64_t(track->edit_skip);
}

PcmCodec mov_audio_track_pcm_codec(const MovAudioTrack* track)
{
    if (!track->readable || !is_pcm_format(track->format))
        return PcmCodec_None;
    const uint32_t f = track->lpcm_flags;
    // Added to a little-endian codec value to reach its big-endian twin, so each BE enumerator
    // must directly follow its LE one.
    const uint32_t e = (f & kMovLpcmBigEndian) ? 1 : 0;
    const bool is_float = (f & kMovLpcmFloat) != 0;
    const bool is_signed = (f & kMovLpcmSigned) != 0;
    switch (track->bits_per_channel) {
    // Single bytes have no order, so the endian bit is ignored here.
    case 8:
        if (!is_float && !is_signed)
            return PcmCodec_U8;
        platform::log_debug("Mov Pcm : 8 bits PCM audio unsupported mode");
        return PcmCodec_None;
    case 16:
        if (is_signed && !is_float)
            return PcmCodec(PcmCodec_S16LE + e);
        platform::log_debug("Mov Pcm 16 bits PCM audio unsupported mode");
        return PcmCodec_None;
    case 24:
        if (is_signed && !is_float)
            return PcmCodec(PcmCodec_S24LE + e);
        platform::log_debug("Mov Pcm 24 bits PCM audio unsupported mode");
        return PcmCodec_None;
    // The only width that accepts both integer and float samples; float requires the signed flag
    // to be clear.
    case 32:
        if (is_signed && !is_float)
            return PcmCodec(PcmCodec_S32LE + e);
        if (is_float && !is_signed)
            return PcmCodec(PcmCodec_F32LE + e);
        platform::log_debug("Mov Pcm 32 bits PCM audio unsupported mode");
        return PcmCodec_None;
    case 64:
        if (is_float && !is_signed)
            return PcmCodec(PcmCodec_F64LE + e);
        platform::log_debug("64 bits PCM audio unsupported mode");
        return PcmCodec_None;
    // A version 2 description may give other multiples of 8, such as 40 bits, so a readable track
    // can still have no codec.
    default:
        platform::log_debug("Audio track PCM codec unsupported\n");
        return PcmCodec_None;
    }
}
