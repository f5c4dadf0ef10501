/*
 * Parses a WAVE or RF64 file once at open, so that later reads only compute an offset.
 * wav_reader_open checks the 12-byte file header, then walk_chunks steps through the chunks,
 * storing format, data offset and data size in the WavReader and noting in a ChunkWalk what it
 * found. Open derives from these the frame size and the frame count that bound every read. The
 * reader must be initialised first, since the RF64 path relies on data_size starting at zero.
 * Close takes no lock, so it must not overlap a read.
 */
#include "container/wav_reader.h"

#include "container/file_io.h"
#include "media/byte_cursor.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Puts the first character in the lowest byte, as le32 does when it reads a tag: "RIFF" becomes
// 0x46464952.
constexpr uint32_t fourcc(const char (&s)[5])
{
    // The 4 bytes as stored, read as a native (little-endian) number.
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

// Bytes of a chunk read into memory: at most what the file holds, so a
// value past the end of the file is an overrun of the cursor.
struct ChunkBytes {
    uint8_t bytes[40];
    ByteCursor cursor;
};

// Reads the least of three lengths: the one asked for, the 40-byte buffer and what the file has
// left. With 30 bytes left, a 1000-byte chunk gives 30. The position must not lie past the file
// size, or the unsigned subtraction would wrap.
void read_chunk_bytes(WavReader* r, uint64_t pos, uint64_t wanted, ChunkBytes* out)
{
    uint64_t n = wanted < sizeof out->bytes ? wanted : sizeof out->bytes;
    if (n > r->file_size - pos)
        n = r->file_size - pos;
    file_read_at(r->file, out->bytes, pos, uint32_t(n));
    out->cursor = ByteCursor(out->bytes, n);
}

// Checked values of a chunk, with the texts of the file value readers.
uint16_t chunk_u16(ByteCursor& c)
{
    const uint16_t v = c.le16();
    if (c.overrun())
        throw std::runtime_error("Can't read value");
    return v;
}

uint32_t chunk_u32(ByteCursor& c)
{
    const uint32_t v = c.le32();
    if (c.overrun())
        throw std::runtime_error("Can't read value (end of file ?");
    return v;
}

uint64_t chunk_u64(ByteCursor& c)
{
    const uint64_t lo = chunk_u32(c);
    const uint64_t hi = chunk_u32(c);
    return lo | (hi << 32);
}

[[noreturn]] void throw_open_error(const std::filesystem::path& path, int err)
{
    std::ostringstream s;
    if (err == EACCES) {
        s << "Can't open file for read : (Permission Denied) : " << platform::path_to_utf8(path);
    } else {
        const std::string utf8 = platform::path_to_utf8(path);
        if (utf8.empty())
            s << "Can't open file for read : Unknown filepath . Error : " << err << ". "
              << platform::system_error_text(err);
        else
            s << "Can't open file for read : " << utf8 << ". Error : " << err << ". "
              << platform::system_error_text(err);
    }
    throw std::runtime_error(s.str());
}

// Each flag is set only once its chunk has been accepted. The caller owns the struct, so the flags
// survive an exception that ends the walk.
struct ChunkWalk {
    bool fmt_found = false;
    bool data_found = false;
    bool ds64_found = false;
};

// Parses the "fmt " chunk of `size` bytes whose data `c` holds.
void parse_fmt(WavReader* r, uint32_t size, ByteCursor& c)
{
    if (size < 16)
        throw std::runtime_error("Invalid fmt chunk size");
    const uint16_t tag = chunk_u16(c);
    const uint16_t channels = chunk_u16(c);
    const uint32_t rate = chunk_u32(c);
    c.skip(6); // byte rate, block align
    const uint16_t bits = chunk_u16(c);
    uint8_t is_float = 0;
    if (tag == 1) {
        is_float = 0;
    } else if (tag == 3) {
        is_float = 1;
    } else if (tag == 0xFFFE) {
        if (size < 40)
            throw std::runtime_error("Invalid fmt wav extensible chunk size");
        // 2 + 2 + 4 bytes bring the cursor to byte 24 of the chunk, where the sub-format GUID
        // starts; its first two bytes hold the same codes as a plain format tag.
        c.skip(8); // extension size, valid bits, channel mask
        const uint16_t sub = chunk_u16(c);
        if (sub == 1)
            is_float = 0;
        else if (sub == 3)
            is_float = 1;
        else
            throw std::runtime_error("Unsupported audio format (WAV EXTENSIBLE)");
    } else {
        throw std::runtime_error("Unsupported audio format");
    }
    if (channels == 0)
        throw std::runtime_error("Invalid channels count (0)");
    // Samples must fill whole bytes: 24 passes, 12 and 20 do not. At least 8 bits also means that
    // open never divides by a zero frame size.
    if (bits < 8 || bits % 8 != 0)
        throw std::runtime_error("Unsupported bits per sample : " + std::to_string(bits));
    if (rate == 0)
        throw std::runtime_error("Invalid frequency (0)");
    // Stored only after every check, so a rejected chunk leaves the reader's format as it was.
    r->channels = channels;
    r->sample_rate = rate;
    r->bits_per_sample = bits;
    r->is_float = is_float;
}

// With a 16-byte format chunk at 12, the next chunk is at 12 + 8 + 16 = 36; if that is the data,
// its samples start at 44. The walk goes on past the data, so a format chunk behind it is found
// too.
void walk_chunks(WavReader* r, ChunkWalk& w)
{
    uint64_t pos = 12;
    ChunkBytes head, body;
    // Leaves room for a whole chunk header, so its two values need no overrun check. Open has
    // refused files under 44 bytes, so the subtraction cannot wrap.
    while (pos <= r->file_size - 8) {
        read_chunk_bytes(r, pos, 8, &head);
        const uint32_t id = head.cursor.le32();
        const uint32_t size = head.cursor.le32();
        // Chunks are padded to an even length: a size of 5 advances by 6. The sum is 64-bit, so
        // the largest size cannot wrap to zero.
        uint64_t step = uint64_t(size) + (size & 1u);
        ByteCursor& c = body.cursor;
        if (id == fourcc("ds64")) {
            if (!r->rf64)
                platform::log_warning("WARNING : DS64 chunk found in RIFF file\n");
            if (size < 28)
                throw std::runtime_error("Invalid ds64 chunk size");
            read_chunk_bytes(r, pos + 8, size, &body);
            (void)chunk_u64(c); // RIFF size
            r->data_size = chunk_u64(c);
            (void)chunk_u64(c); // sample count
            r->ds64_table_length = chunk_u32(c);
            if (r->ds64_table_length != 0)
                throw std::runtime_error("RF64 file with chunk table unsupported");
            w.ds64_found = true;
        } else if (id == fourcc("fmt ")) {
            read_chunk_bytes(r, pos + 8, size, &body);
            parse_fmt(r, size, c);
            w.fmt_found = true;
        } else if (id == fourcc("data")) {
            if (r->rf64) {
                // The size comes from the ds64 chunk, which therefore has to precede the data;
                // zero means it was not read yet or gave no size.
                if (r->data_size == 0)
                    throw std::runtime_error("Invalid data chunk size in RF64");
                step = r->data_size + (r->data_size & 1u);
                if (step < r->data_size) // wrapped: the chunk runs past any file
                    step = UINT64_MAX;
            } else {
                r->data_size = size;
            }
            // Recorded before the overrun test below, so a data chunk declared longer than the
            // file is still accepted; open then counts only the bytes present.
            r->data_offset = pos + 8;
            w.data_found = true;
        }
        // A chunk reaching past the file ends the walk.
        if (step > r->file_size - pos - 8)
            break;
        pos += 8 + step;
    }
}

} // namespace

// The fields are reset one by one because the mutex makes the struct impossible to assign; the
// lock itself is left alone.
void wav_reader_init(WavReader* reader)
{
    reader->file = nullptr;
    reader->path.clear();
    reader->rf64 = 0;
    reader->channels = 0;
    reader->bits_per_sample = 0;
    reader->is_float = 0;
    reader->sample_rate = 0;
    reader->file_size = 0;
    reader->data_offset = 0;
    reader->sample_count = 0;
    reader->bytes_per_frame = 0;
    reader->duration = 0.0f;
    reader->ds64_table_length = 0;
    reader->data_size = 0;
}

void wav_reader_open(WavReader* reader, const std::filesystem::path& path)
{
    if (path.empty())
        throw std::bad_alloc();
    reader->path = path;

    reader->file = platform::open_file(path, "rb");
    if (!reader->file)
        throw_open_error(path, errno);

    reader->file_size = file_size(reader->file);
    file_seek_set(reader->file, 0);
    if (reader->file_size < 44)
        throw std::runtime_error("Not enough bytes in wav file");

    ChunkBytes riff_header;
    read_chunk_bytes(reader, 0, 12, &riff_header);
    ByteCursor& c = riff_header.cursor;
    const uint32_t riff = c.le32();
    if (riff == fourcc("RIFF"))
        reader->rf64 = 0;
    else if (riff == fourcc("RF64"))
        reader->rf64 = 1;
    else
        throw std::runtime_error("Not a riff/rf64 file");
    c.skip(4);
    if (c.le32() != fourcc("WAVE"))
        throw std::runtime_error("Not a wav file");

    ChunkWalk walk;
    // A parse error ends the walk but does not fail the open by itself: damage behind good format
    // and data chunks leaves a readable file. The flags decide below.
    try {
        walk_chunks(reader, walk);
    } catch (const std::runtime_error& e) {
        platform::log_warning("WARNING : failed to parse chunk in WAV : %s\n", e.what());
    } catch (...) {
        platform::log_warning("WARNING : failed to parse chunk in WAV (unknown)\n");
    }

    if (!walk.fmt_found)
        throw std::runtime_error("Can't find valid FMT Chunk");
    if (!walk.data_found)
        throw std::runtime_error("Can't find valid DATA Chunk");
    if (reader->rf64 && !walk.ds64_found)
        throw std::runtime_error("Can't find valid DS64 Chunk");

    // Buffers downstream are sized from the rate (a second per block) and
    // the channel count: refuse what no real recording has.
    const std::string limit = audio_format_limit_text(reader->channels, reader->sample_rate);
    if (!limit.empty())
        throw std::runtime_error(limit + ". File : " + platform::path_to_utf8(path));

    reader->bytes_per_frame = uint64_t(reader->bits_per_sample / 8) * reader->channels;
    const uint64_t present = reader->file_size - reader->data_offset;
    // The lesser of declared and present bytes, then rounded down to whole frames. In 16-bit
    // stereo, at 4 bytes a frame, 1002 bytes give 250 frames and the last 2 are ignored.
    const uint64_t bytes = reader->data_size < present ? reader->data_size : present;
    reader->sample_count = bytes / reader->bytes_per_frame;
    if (reader->sample_count == 0)
        throw std::runtime_error("Can't calculate data samples count");
    reader->duration = static_cast<float>(double(reader->sample_count) / double(reader->sample_rate));
}

void wav_reader_close(WavReader* reader)
{
    if (reader->file) {
        std::fclose(reader->file);
        reader->file = nullptr;
    }
    reader->path.clear();
}

// parse_fmt accepts any multiple of 8 bits, so a file with 16-bit float or 64-bit integer samples
// opens normally and is turned down only here.
PcmCodec wav_reader_pcm_codec(const WavReader* reader)
{
    if (reader->is_float) {
        if (reader->bits_per_sample == 32)
            return PcmCodec_F32LE;
        if (reader->bits_per_sample == 64)
            return PcmCodec_F64LE;
        platform::log_error("ERROR : Unsupported wav quantification float %d bits", reader->bits_per_sample);
        return PcmCodec_None;
    }
    switch (reader->bits_per_sample) {
    case 8: return PcmCodec_U8;
    case 16: return PcmCodec_S16LE;
    case 24: return PcmCodec_S24LE;
    case 32: return PcmCodec_S32LE;
    default:
        platform::log_error("ERROR : Unsupported wav quantification int %d bits", reader->bits_per_sample);
        return PcmCodec_None;
    }
}

uint64_t wav_reader_read_samples(WavReader* reader, void* buffer, uint64_t start, uint64_t count)
{
    std::lock_guard<std::mutex> guard(reader->lock);
    // Starting exactly at the end is an error, not an empty read: of 1000 frames, start 990 with
    // count 50 returns 10, while start 1000 throws.
    if (start >= reader->sample_count) {
        std::ostringstream s;
        s << "Can't read samples (invalid start sample : " << start
          << " ; Max samples count : " << reader->sample_count;
        throw std::runtime_error(s.str());
    }
    const uint64_t left = reader->sample_count - start;
    if (count > left)
        count = left;
    if (count == 0)
        return 0;
    // count <= sample count, so the product stays below the file size.
    const uint64_t bytes = count * reader->bytes_per_frame;
    // The file read takes a 32-bit length; larger requests are refused, not shortened, so callers
    // must split them.
    if (bytes >= 4294967295ull)
        throw std::runtime_error("Invalid wave size read samples");
    file_read_at(reader->file, buffer, reader->data_offset + start * reader->bytes_per_frame,
                 static_cast<uint32_t>(bytes));
    return count;
}
