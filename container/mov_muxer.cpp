/*
 * Writes a QuickTime movie by appending: a fixed head, then video frames interleaved with
 * one-second audio blocks, then the index. mov_muxer_init opens the file, audio tracks and
 * metadata are set next, then frames and samples are added, and mov_muxer_finish writes the index
 * and closes the file. mov_muxer_destroy releases what is left, also after a failure. Audio blocks
 * go out as silence and are overwritten in place once their samples have arrived, so video need
 * not wait for audio. All functions share the MovMuxer, whose write_offset is the end of the data
 * appended so far.
 */
#include "container/mov_muxer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "container/file_io.h"
#include "container/mov_atom_tree.h"
#include "container/mov_sample_description.h"
#include "media/file_access.h"
#include "platform/file_sync.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace {

// 32 bytes of "ftyp" followed by the 16-byte "mdat" header.
constexpr size_t kHeadSize = 48;
// The 64-bit size follows the 4-byte size and 4-byte type of the "mdat" that starts at 32.
constexpr uint64_t kMdatSizeOffset = 40;
// How many appended bytes are handed to the disk at a time while the movie
// grows: the flush of the finished file then waits only for the last of them.
constexpr uint64_t kWritebackStep = uint64_t(8) << 20;

template <class Op>
auto file_op(const MovMuxer* m, Op&& op)
{
    return with_file_context(m->path_utf8, std::forward<Op>(op));
}

// Writes at the current file position and leaves write_offset alone: callers that append must
// advance it themselves.
void write_here(MovMuxer* m, const void* data, uint64_t length)
{
    file_op(m, [&] { return file_write_all(m->file, data, length); });
}

void require_file(const MovMuxer* m)
{
    if (!m->file)
        throw std::runtime_error("Invalid file pointer");
}

// 8-bit samples are unsigned, so their silence is the midpoint 0x80; for the other depths, float
// included, it is zero bytes.
uint8_t silence_byte(uint16_t bits_per_sample)
{
    return bits_per_sample == 8 ? 0x80 : 0x00;
}

// The rate used to place audio by video time; an unusable rate counts as
// 25/1, as the movie header will.
void placement_rate(const MovMuxer* m, uint64_t* num, uint64_t* den)
{
    if (m->rate_num == 0 || m->rate_den == 0) {
        *num = 25;
        *den = 1;
    } else {
        *num = m->rate_num;
        *den = m->rate_den;
    }
}

// Hands the bytes buffered so far to the system; a failure (a full disk
// shows up here) names the file and the reason.
void flush_to_file(const MovMuxer* m)
{
    // Cleared first so that a failure which sets no errno is not reported with a stale one.
    errno = 0;
    if (std::fflush(m->file) != 0)
        throw_file_error("Error file write", m->path_utf8, errno);
}

// Starts the disk write of what was appended since the last time, once it
// is a step's worth.
void start_writeback_when_due(MovMuxer* m)
{
    if (m->write_offset - m->writeback_offset < kWritebackStep)
        return;
    // The writeback works on the descriptor, which does not see bytes still held in the stdio
    // buffer, so these are flushed first.
    flush_to_file(m);
    platform::start_writeback(fileno(m->file), m->writeback_offset, m->write_offset - m->writeback_offset);
    m->writeback_offset = m->write_offset;
    m->background_flush->request();
}

} // namespace

void mov_muxer_open(MovMuxer* m, const std::filesystem::path& path)
{
    errno = 0;
    m->file = platform::open_file(path, "wb");
    if (!m->file) {
        // Saved at once, because the calls that build the message may change errno.
        const int err = errno;
        std::ostringstream s;
        const std::string utf8 = platform::path_to_utf8(path);
        s << "Can't open target file (write) : " << (utf8.empty() ? std::string("Unknown filepath ") : utf8)
          << ". Error : " << err << ". " << platform::system_error_text(err);
        throw std::runtime_error(s.str());
    }
    uint8_t head[kHeadSize] = {};
    store_u32_be(head, 32);
    std::memcpy(head + 4, "ftyp", 4);
    std::memcpy(head + 8, "qt  ", 4);
    head[12] = 0x20;
    head[13] = 0x05;
    head[14] = 0x03;
    head[15] = 0x00;
    std::memcpy(head + 16, "qt  ", 4);
    // A 32-bit size of 1 says that the real size is the 64-bit number after the type. That number
    // stays 0 until mov_muxer_finish fills it in.
    store_u32_be(head + 32, 1);
    std::memcpy(head + 36, "mdat", 4);
    write_here(m, head, sizeof(head));
    m->write_offset = kHeadSize;
    m->background_flush = std::make_unique<platform::BackgroundFlush>(fileno(m->file));
}

// The muxer must not hold an open file: the reset overwrites the handle without closing it.
// `fourcc` needs four readable bytes and no terminator. If opening fails this throws, and
// mov_muxer_destroy can still be called.
MovMuxer* mov_muxer_init(MovMuxer* m, const std::filesystem::path& path, uint16_t width, uint16_t height,
                         uint8_t depth, uint32_t rate_num, uint32_t rate_den, const char* fourcc,
                         uint32_t creation_time, float pixel_aspect_ratio, uint8_t timecode_flag,
                         uint32_t tc_start_frame, uint8_t drop_frame)
{
    *m = MovMuxer{};
    m->path_utf8 = platform::path_to_utf8(path);
    m->width = width;
    m->height = height;
    m->depth = depth;
    m->rate_num = rate_num;
    m->rate_den = rate_den;
    std::memcpy(m->fourcc, fourcc, 4);
    m->creation_time = creation_time;
    m->pixel_aspect_ratio = pixel_aspect_ratio;
    mov_muxer_open(m, path);
    // Only the exact value 1 turns the timecode on; its sample offset is not known before
    // mov_muxer_finish.
    if (timecode_flag == 1) {
        m->timecode_enabled = 1;
        m->tc_start_frame = tc_start_frame;
        m->drop_frame = drop_frame;
    }
    m->tc_sample_offset = 0;
    return m;
}

// Copies everything except the version, so the muxer's own version is the one written. It takes
// effect if called before mov_muxer_finish.
void mov_muxer_set_metadata(MovMuxer* m, const TulvoMetadata& md)
{
    m->metadata.enabled = md.enabled;
    m->metadata.alpha_mode = md.alpha_mode;
    m->metadata.crop_flag = md.crop_flag;
    m->metadata.display_width = md.display_width;
    m->metadata.display_height = md.display_height;
    m->metadata.crop_x = md.crop_x;
    m->metadata.crop_y = md.crop_y;
}

// Accepts one successful setup per muxer. A count of 0 returns before anything is stored, so a
// later call with tracks is still possible.
void mov_muxer_set_audio_tracks(MovMuxer* m, uint32_t track_count, uint32_t sample_rate, uint16_t bits_per_sample,
                                uint32_t channels_per_track, uint8_t float_flag, uint32_t channel_layout_code)
{
    if (m->track_count != 0)
        throw std::runtime_error("Set audio tracks call multiple times");
    if (track_count == 0)
        return;
    if (track_count > kMovMaxAudioTracks)
        throw std::runtime_error("Unsupported audio track count (max 64 supported)");
    if (sample_rate == 0)
        throw std::runtime_error("Invalid 0 frequency");
    if (channels_per_track == 0)
        throw std::runtime_error("Invalid 0 nb channels by track");
    if (float_flag) {
        if (bits_per_sample != 32 && bits_per_sample != 64)
            throw std::runtime_error("Unsupported audio quantif for float");
    } else if (bits_per_sample != 8 && bits_per_sample != 16 && bits_per_sample != 24 && bits_per_sample != 32) {
        platform::log_error("ERR : Invalid Audio quantif (int) : %d\n", static_cast<int>(bits_per_sample));
        throw std::runtime_error("Unsupported audio quantif for integer");
    }

    m->track_count = track_count;
    m->sample_rate = sample_rate;
    m->bits_per_sample = bits_per_sample;
    m->channels_per_track = channels_per_track;
    m->float_flag = float_flag;
    m->channel_layout_code = channel_layout_code;
    m->bytes_per_sample = static_cast<uint16_t>(bits_per_sample / 8);
    // One chunk is one second of one track, and a block holds one chunk per track in track order.
    // Two stereo 16-bit tracks at 48000 Hz give 2 x 48000 x 2 = 192000 bytes per chunk and 384000
    // per block.
    m->chunk_bytes = uint64_t(channels_per_track) * sample_rate * m->bytes_per_sample;
    m->block_bytes = m->chunk_bytes * track_count;
    m->fill.assign(track_count, 0);
    m->chunk_index.assign(track_count, 0);
    m->samples_written.assign(track_count, 0);
    const uint8_t s = silence_byte(bits_per_sample);
    // Buffers start as silence, so a chunk that is only partly filled can be written whole.
    m->chunk_buffers.assign(track_count, std::vector<uint8_t>(m->chunk_bytes, s));
    m->silent_block.assign(m->block_bytes, s);
}

void mov_muxer_record_video_sample(MovMuxer* m, uint64_t offset, uint32_t size)
{
    m->sample_offsets.push_back(offset);
    m->sample_sizes.push_back(size);
    m->sample_count += 1;
}

// Appends one second of silence for all tracks; block number k holds second k. The file position
// must be at the end. Offset and counters change only after the write has succeeded, so a failed
// write does not leave a block recorded.
void mov_muxer_reserve_audio_block(MovMuxer* m)
{
    require_file(m);
    write_here(m, m->silent_block.data(), m->block_bytes);
    m->block_offsets.push_back(m->write_offset);
    m->write_offset += m->block_bytes;
    m->block_count += 1;
}

void mov_muxer_add_video_frame(MovMuxer* m, const void* data, uint32_t size)
{
    require_file(m);
    if (m->track_count > 0) {
        uint64_t num = 0, den = 0;
        placement_rate(m, &num, &den);
        // Seconds reached by the end of this frame, rounded down.
        const uint64_t end_seconds = ((uint64_t(m->sample_count) + 1) * den) / num;
        // The block goes in ahead of the frame that reaches its second. At 25/1 frame 1 ends in
        // second 0 and reserves block 0, and frame 25 gives 25 / 25 = 1 and reserves block 1.
        if (end_seconds >= m->block_count)
            mov_muxer_reserve_audio_block(m);
    }
    if (size == 0)
        platform::log_warning("WARNING : Invalid video chunk size zero\n");
    else
        write_here(m, data, size);
    // An empty frame is recorded too, with size 0, so that the sample count, and with it the
    // movie's timing, stays in step with the frames passed in.
    mov_muxer_record_video_sample(m, m->write_offset, size);
    m->write_offset += size;
    start_writeback_when_due(m);
}

void mov_muxer_check_track_index(const MovMuxer* m, uint32_t track_index)
{
    if (track_index >= m->track_count) {
        std::ostringstream s;
        s << "Invalid audio track index : " << track_index << " Nb Audio tracks (" << m->track_count << ")";
        throw std::runtime_error(s.str());
    }
}

// Writes the track's buffered second over the silence reserved for it. The whole chunk is written,
// even when partly filled, and the track moves on to the next block; a partial flush therefore
// belongs at the end of the track, as in mov_muxer_finish.
void mov_muxer_flush_audio_chunk(MovMuxer* m, uint32_t i)
{
    mov_muxer_check_track_index(m, i);
    require_file(m);
    const uint32_t k = m->chunk_index[i];
    // Audio may run ahead of video. Each flush advances the index by one, so a track is at most
    // one block short and a single reservation is enough.
    if (k >= m->block_count)
        mov_muxer_reserve_audio_block(m);
    if (k >= m->block_count)
        throw std::runtime_error("Error index audio buffer");
    // With a block at 48 and chunks of 192000 bytes, track 1 starts at 192048.
    file_op(m, [&] { file_seek_set(m->file, m->block_offsets[k] + uint64_t(i) * m->chunk_bytes); });
    write_here(m, m->chunk_buffers[i].data(), m->chunk_bytes);
    m->fill[i] = 0;
    m->chunk_index[i] += 1;
    m->samples_written[i] += m->sample_rate;
    // Back to the end, because the following appends write at the current position and record
    // write_offset as their place.
    file_op(m, [&] { file_seek_end(m->file); });
    // Old samples must not remain behind a shorter last chunk.
    std::fill(m->chunk_buffers[i].begin(), m->chunk_buffers[i].end(), silence_byte(m->bits_per_sample));
}

// Takes interleaved samples, where one frame holds a sample for each channel, and splits them at
// second boundaries. At 48000 Hz with 47000 frames buffered, 3000 new ones are copied as 1000, a
// flush, then 2000.
void mov_muxer_add_audio_samples(MovMuxer* m, const void* data, int64_t frame_count, uint32_t track_index)
{
    if (frame_count <= 0)
        return;
    require_file(m);
    mov_muxer_check_track_index(m, track_index);
    const uint64_t frame_bytes = uint64_t(m->channels_per_track) * m->bytes_per_sample;
    const auto* src = static_cast<const uint8_t*>(data);
    uint64_t remaining = static_cast<uint64_t>(frame_count);
    while (remaining > 0) {
        uint32_t room = m->sample_rate - m->fill[track_index];
        // A full buffer is flushed only when more samples arrive, so the last second stays in
        // memory until mov_muxer_finish.
        if (room == 0) {
            mov_muxer_flush_audio_chunk(m, track_index);
            room = m->sample_rate;
        }
        const uint64_t n = std::min<uint64_t>(remaining, room);
        std::memcpy(m->chunk_buffers[track_index].data() + uint64_t(m->fill[track_index]) * frame_bytes, src,
                    n * frame_bytes);
        m->fill[track_index] += static_cast<uint32_t>(n);
        src += n * frame_bytes;
        remaining -= n;
    }
}

// Gives the sample frames per track that last as long as the video, rounded to the nearest. One
// frame at 30000/1001 and 48000 Hz is 1601.6, so 1602.
uint64_t mov_muxer_audio_samples_for_video(const MovMuxer* m)
{
    if (m->sample_count == 0)
        return 0;
    uint64_t num = 0, den = 0;
    placement_rate(m, &num, &den);
    const double fps = double(num) / double(den);
    return static_cast<uint64_t>(std::round(double(m->sample_count) / fps * double(m->sample_rate)));
}

void mov_muxer_finish(MovMuxer* m)
{
    require_file(m);

    // This comes before the block count is used below, since a flush may itself reserve a block.
    for (uint32_t i = 0; i < m->track_count; ++i)
        if (m->fill[i] > 0)
            mov_muxer_flush_audio_chunk(m, i);

    uint64_t total_samples = 0;
    if (m->track_count > 0) {
        total_samples = mov_muxer_audio_samples_for_video(m);
        // The audio sample tables count sample frames in 32 bits: refuse a
        // track they cannot describe rather than write a truncated index.
        if (total_samples > 0xFFFFFFFFull) {
            std::ostringstream s;
            s << "Audio too long for the movie index : " << total_samples
              << " sample frames (limit 4294967295). File : " << m->path_utf8;
            throw std::runtime_error(s.str());
        }
        // Every track is indexed for the length of the video, so where the blocks end earlier,
        // silent ones are added until they cover it.
        uint64_t w = uint64_t(m->sample_rate) * m->block_count;
        if (w < total_samples) {
            for (uint64_t s : m->samples_written)
                w = std::max(w, s);
            while (w < total_samples) {
                mov_muxer_reserve_audio_block(m);
                w += m->sample_rate;
            }
        }
        for (uint64_t& s : m->samples_written)
            s = w;
    }

    // Taken before the timecode is appended: that sample has an "mdat" of its own and must not
    // count towards the large one.
    const uint64_t media_end = m->write_offset;

    if (m->timecode_enabled) {
        // The sample lies behind the 8 bytes of size and type of its atom.
        m->tc_sample_offset = m->write_offset + 8;
        const MDAT_TC_Writer tc(m->tc_start_frame);
        uint8_t bytes[12];
        tc.write(bytes);
        write_here(m, bytes, sizeof(bytes));
        m->write_offset += sizeof(bytes);
    }

    std::vector<Atom_Writer> extra_atoms;
    extra_atoms.push_back(GAMA_Writer(2, 13107));

    // The index can be built only now, when the frame offsets and the timecode position are final.
    Moov_Video_Writer moov(m->rate_num, m->rate_den, m->creation_time, m->width, m->height, m->depth,
                           std::string_view(m->fourcc, 4), m->sample_count, m->sample_offsets, m->sample_sizes,
                           m->pixel_aspect_ratio, m->timecode_enabled, m->tc_start_frame, m->drop_frame,
                           m->tc_sample_offset, m->track_count, extra_atoms);

    for (uint32_t i = 0; i < m->track_count; ++i) {
        std::vector<uint64_t> offsets;
        // One chunk for each second begun. 60 frames at 25/1 and 48000 Hz need 115200 sample
        // frames, so chunks 0, 1 and 2 are listed and the last is used in part. Audio beyond the
        // video stays in the file but is not indexed.
        for (uint64_t j = 0; j * m->sample_rate < total_samples; ++j) {
            if (j >= m->block_offsets.size()) {
                platform::log_error("Error, invalid audio buf index : %llu; Nb Offset : %llu\n",
                            static_cast<unsigned long long>(j), static_cast<unsigned long long>(m->block_count));
                break;
            }
            offsets.push_back(m->block_offsets[j] + uint64_t(i) * m->chunk_bytes);
        }
        moov.add_audio_track(m->bits_per_sample, m->sample_rate, static_cast<uint32_t>(total_samples),
                             static_cast<uint16_t>(m->channels_per_track), offsets, m->float_flag,
                             m->channel_layout_code);
    }

    if (m->metadata.enabled == 1)
        moov.add_udta_metadata(m->metadata, 1);

    std::vector<uint8_t> buffer(moov.size());
    moov.write(buffer.data());
    write_here(m, buffer.data(), buffer.size());
    m->write_offset += buffer.size();

    // The mdat size goes in last, once the index is on disk. Until then the
    // mdat claims no size and readers refuse the file, so a write that fails
    // on the way (a disk that fills during the moov) cannot leave a movie
    // that plays with part of its index.
    flush_to_file(m);
    uint8_t mdat_size[8];
    // The size counts from the start of the atom at 32, its header included: 1000 bytes of media
    // end at 1048 and give 1016.
    store_u64_be(mdat_size, media_end - 32);
    file_op(m, [&] { file_seek_set(m->file, kMdatSizeOffset); });
    write_here(m, mdat_size, sizeof(mdat_size));
    // The sync below acts on the descriptor, so the patched size has to leave the stdio buffer
    // first.
    flush_to_file(m);
    // The file is renamed to its final name once finished: its bytes reach
    // the disk first, or a power cut could leave that name on a short file.
    const int early_error = m->background_flush->finish();
    if (const int error = platform::sync_descriptor(fileno(m->file)); error != 0)
        throw_file_error("Error file sync", m->path_utf8, error);
    // Checked on its own, because a sync that succeeds now does not prove that an earlier one did.
    if (early_error != 0)
        throw_file_error("Error file sync", m->path_utf8, early_error);

    // The handle is cleared before closing: even a failed fclose ends the stream, and
    // mov_muxer_destroy must not close it again.
    FILE* f = std::exchange(m->file, nullptr);
    errno = 0;
    if (std::fclose(f) != 0)
        throw_file_error("Error file close", m->path_utf8, errno);
}

// Works after mov_muxer_finish, when the file is already closed, and after a failure, when it
// closes the unfinished file. Settings and counters are kept, so the muxer needs mov_muxer_init
// before another use.
void mov_muxer_destroy(MovMuxer* m)
{
    // The background flush was given the file's descriptor, so it goes before the file is closed.
    m->background_flush.reset();
    if (m->file) {
        std::fclose(m->file);
        m->file = nullptr;
    }
    m->chunk_buffers.clear();
    // clear() alone keeps the memory, which for these buffers is a second of audio per track.
    m->chunk_buffers.shrink_to_fit();
    m->silent_block.clear();
    m->silent_block.shrink_to_fit();
    m->sample_offsets.clear();
    m->sample_sizes.clear();
    m->fill.clear();
    m->chunk_index.clear();
    m->block_offsets.clear();
    m->samples_written.clear();
}
