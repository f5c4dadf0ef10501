#include "container/wav_reader.h"

#include "container/file_io.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t fourcc(const char (&s)[5])
{
    // The 4 bytes as stored, read as a native (little-endian) number.
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

uint32_t read_u32_le(FILE* file)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4)
        throw std::runtime_error("Can't read value (end of file ?");
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint64_t read_u64_le(FILE* file)
{
    const uint64_t lo = read_u32_le(file);
    const uint64_t hi = read_u32_le(file);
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

struct ChunkWalk {
    bool fmt_found = false;
    bool data_found = false;
    bool ds64_found = false;
};

// Parses the "fmt " chunk whose data starts at the current position.
void parse_fmt(WavReader* r, uint32_t size)
{
    if (size < 16)
        throw std::runtime_error("Invalid fmt chunk size");
    const uint16_t tag = file_read_u16_le(r->file);
    const uint16_t channels = file_read_u16_le(r->file);
    const uint32_t rate = read_u32_le(r->file);
    file_seek_cur(r->file, 6); // byte rate, block align
    const uint16_t bits = file_read_u16_le(r->file);
    uint8_t is_float = 0;
    if (tag == 1) {
        is_float = 0;
    } else if (tag == 3) {
        is_float = 1;
    } else if (tag == 0xFFFE) {
        if (size < 40)
            throw std::runtime_error("Invalid fmt wav extensible chunk size");
        file_seek_cur(r->file, 8); // extension size, valid bits, channel mask
        const uint16_t sub = file_read_u16_le(r->file);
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
    if (bits < 8 || bits % 8 != 0)
        throw std::runtime_error("Unsupported bits per sample : " + std::to_string(bits));
    if (rate == 0)
        throw std::runtime_error("Invalid frequency (0)");
    r->channels = channels;
    r->sample_rate = rate;
    r->bits_per_sample = bits;
    r->is_float = is_float;
}

void walk_chunks(WavReader* r, ChunkWalk& w)
{
    uint64_t pos = 12;
    while (pos <= r->file_size - 8) {
        file_seek_set(r->file, pos);
        const uint32_t id = file_read_fourcc(r->file);
        const uint32_t size = read_u32_le(r->file);
        uint64_t step = uint64_t(size) + (size & 1u);
        if (id == fourcc("ds64")) {
            if (!r->rf64)
                std::printf("WARNING : DS64 chunk found in RIFF file\n");
            if (size < 28)
                throw std::runtime_error("Invalid ds64 chunk size");
            (void)read_u64_le(r->file); // RIFF size
            r->data_size = read_u64_le(r->file);
            (void)read_u64_le(r->file); // sample count
            r->ds64_table_length = read_u32_le(r->file);
            if (r->ds64_table_length != 0)
                throw std::runtime_error("RF64 file with chunk table unsupported");
            w.ds64_found = true;
        } else if (id == fourcc("fmt ")) {
            parse_fmt(r, size);
            w.fmt_found = true;
        } else if (id == fourcc("data")) {
            if (r->rf64) {
                if (r->data_size == 0)
                    throw std::runtime_error("Invalid data chunk size in RF64");
                step = r->data_size + (r->data_size & 1u);
                if (step < r->data_size) // wrapped: the chunk runs past any file
                    step = UINT64_MAX;
            } else {
                r->data_size = size;
            }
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

    const uint32_t riff = file_read_fourcc(reader->file);
    if (riff == fourcc("RIFF"))
        reader->rf64 = 0;
    else if (riff == fourcc("RF64"))
        reader->rf64 = 1;
    else
        throw std::runtime_error("Not a riff/rf64 file");
    file_seek_cur(reader->file, 4);
    if (file_read_fourcc(reader->file) != fourcc("WAVE"))
        throw std::runtime_error("Not a wav file");

    ChunkWalk walk;
    try {
        walk_chunks(reader, walk);
    } catch (const std::runtime_error& e) {
        std::printf("WARNING : failed to parse chunk in WAV : %s\n", e.what());
    } catch (...) {
        std::printf("WARNING : failed to parse chunk in WAV (unknown)\n");
    }

    if (!walk.fmt_found)
        throw std::runtime_error("Can't find valid FMT Chunk");
    if (!walk.data_found)
        throw std::runtime_error("Can't find valid DATA Chunk");
    if (reader->rf64 && !walk.ds64_found)
        throw std::runtime_error("Can't find valid DS64 Chunk");

    reader->bytes_per_frame = uint64_t(reader->bits_per_sample / 8) * reader->channels;
    const uint64_t present = reader->file_size - reader->data_offset;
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

PcmCodec wav_reader_pcm_codec(const WavReader* reader)
{
    if (reader->is_float) {
        if (reader->bits_per_sample == 32)
            return PcmCodec_F32LE;
        if (reader->bits_per_sample == 64)
            return PcmCodec_F64LE;
        std::printf("ERROR : Unsupported wav quantification float %d bits", reader->bits_per_sample);
        return PcmCodec_None;
    }
    switch (reader->bits_per_sample) {
    case 8: return PcmCodec_U8;
    case 16: return PcmCodec_S16LE;
    case 24: return PcmCodec_S24LE;
    case 32: return PcmCodec_S32LE;
    default:
        std::printf("ERROR : Unsupported wav quantification int %d bits", reader->bits_per_sample);
        return PcmCodec_None;
    }
}

uint64_t wav_reader_read_samples(WavReader* reader, void* buffer, uint64_t start, uint64_t count)
{
    std::lock_guard<std::mutex> guard(reader->lock);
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
    if (bytes >= 4294967295ull)
        throw std::runtime_error("Invalid wave size read samples");
    file_read_at(reader->file, buffer, reader->data_offset + start * reader->bytes_per_frame,
                 static_cast<uint32_t>(bytes));
    return count;
}
