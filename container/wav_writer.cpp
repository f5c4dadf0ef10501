/*
 * Streams sample frames to a WAVE file whose length is unknown until the end, so the header goes
 * out first with zero sizes and is corrected last. Frames pass through one heap buffer: fill
 * counts the bytes waiting there, bytes_written those already handed to the file. The parameters
 * must be set first, since both the buffer size and the header are computed from them. Finishing
 * flushes the rest, patches the sizes, syncs and closes, and releases file and buffer on failure
 * too.
 */
#include "container/wav_writer.h"

#include "container/file_io.h"
#include "platform/file_sync.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Stores the low byte first whatever the machine's own order: 0x1234 becomes 34 12.
void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put_u64(uint8_t* p, uint64_t v)
{
    put_u32(p, uint32_t(v));
    put_u32(p + 4, uint32_t(v >> 32));
}

// Moves the file position and does not restore it, so it is for use once all samples are written.
void write_at(const WavWriter* w, uint64_t offset, const void* data, uint64_t length)
{
    with_file_context(w->path_utf8, [&] {
        file_seek_set(w->file, offset);
        file_write_all(w->file, data, length);
    });
}

void write_u32_at(const WavWriter* w, uint64_t offset, uint32_t value)
{
    uint8_t b[4];
    put_u32(b, value);
    write_at(w, offset, b, sizeof b);
}

void flush_buffer(WavWriter* w)
{
    if (w->fill == 0)
        return;
    if (!w->file)
        throw std::runtime_error("Error file write");
    with_file_context(w->path_utf8, [&] { file_write_all(w->file, w->buffer, w->fill); });
    // The counters move only after the write has succeeded; a throw above leaves them unchanged.
    w->bytes_written += w->fill;
    w->fill = 0;
}

void release_buffer(WavWriter* w)
{
    std::free(w->buffer);
    w->buffer = nullptr;
    w->buffer_size = 0;
    w->fill = 0;
}

} // namespace

void wav_writer_init(WavWriter* writer)
{
    *writer = WavWriter{};
}

void wav_writer_set_params(WavWriter* writer, uint8_t channels, uint8_t bytes_per_sample, uint32_t sample_rate,
                           uint8_t is_float)
{
    if (channels == 0)
        throw std::runtime_error("Invalid channels count : " + std::to_string(channels));
    writer->channels = channels;
    writer->is_float = is_float;
    if (is_float && bytes_per_sample != 4)
        throw std::runtime_error("Unsupported quantification float (32 bits f (4) supporte) : " +
                                 std::to_string(bytes_per_sample));
    if (bytes_per_sample < 2 || bytes_per_sample > 4)
        throw std::runtime_error(
            "Unsupported quantification (16 bits i (2), 24 bits i (3), 32 bits i (4) supporte) : " +
            std::to_string(bytes_per_sample));
    writer->bytes_per_sample = bytes_per_sample;
    if (sample_rate != 44100 && sample_rate != 48000)
        throw std::runtime_error("Unsupported frequence (44100, 48000 supportes) : " + std::to_string(sample_rate));
    writer->sample_rate = sample_rate;
}

void wav_writer_alloc_buffer(WavWriter* writer, uint32_t seconds)
{
    const uint64_t s = seconds < 1 ? 1 : seconds;
    // A whole number of frames: one second of 24-bit stereo at 48000 Hz is 48000 * 3 * 2 = 288000
    // bytes. Zero means the parameters were not set.
    const uint64_t size = s * writer->sample_rate * writer->bytes_per_sample * writer->channels;
    if (size == 0)
        throw std::runtime_error("Invalid internal buffer size (0)");
    auto* p = static_cast<uint8_t*>(std::malloc(size));
    if (!p)
        throw std::bad_alloc();
    // The old buffer goes only once the new one exists, so a failed allocation keeps it; on
    // success, bytes still waiting in it are dropped.
    std::free(writer->buffer);
    writer->buffer = p;
    writer->buffer_size = size;
    writer->fill = 0;
}

void wav_writer_open(WavWriter* writer, const std::filesystem::path& path)
{
    FILE* f = platform::open_file(path, "wb");
    if (!f) {
        // Saved at once, as the calls below may change errno.
        const int err = errno;
        const std::string utf8 = platform::path_to_utf8(path);
        std::ostringstream s;
        if (utf8.empty())
            s << "Can't open target file (write) : Unknown filepath . Error : " << err << ". "
              << platform::system_error_text(err);
        else
            s << "Can't open target file (write) : " << utf8 << ". Error : " << err << ". "
              << platform::system_error_text(err);
        throw std::runtime_error(s.str());
    }
    writer->file = f;
    writer->path_utf8 = platform::path_to_utf8(path);

    const uint16_t block_align = uint16_t(writer->channels * writer->bytes_per_sample);
    // Layout: file header at 0, JUNK at 12 with its content from 20, format at 48, data tag at 72,
    // samples from 80. The size fields at 4 and 76 stay zero until patched.
    uint8_t h[kWavHeaderSize] = {};
    std::memcpy(h + 0, "RIFF", 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "JUNK", 4);
    put_u32(h + 16, 28);
    std::memcpy(h + 48, "fmt ", 4);
    put_u32(h + 52, 16);
    put_u16(h + 56, writer->is_float ? 3 : 1);
    put_u16(h + 58, writer->channels);
    put_u32(h + 60, writer->sample_rate);
    put_u32(h + 64, uint32_t(block_align) * writer->sample_rate);
    put_u16(h + 68, block_align);
    put_u16(h + 70, uint16_t(writer->bytes_per_sample * 8));
    std::memcpy(h + 72, "data", 4);
    with_file_context(writer->path_utf8, [&] { file_write_all(f, h, sizeof h); });
    writer->data_chunk_offset = 72;
}

void wav_writer_add_samples(WavWriter* writer, const void* data, uint64_t length)
{
    if (length == 0)
        return;
    const uint64_t frame = uint64_t(writer->bytes_per_sample) * writer->channels;
    // The zero test comes first, since a remainder by zero is undefined.
    if (frame == 0 || length % frame != 0) {
        std::ostringstream s;
        s << "Invalid interleaved data size : " << length << " (Non multiple de channels * quantif : " << frame
          << ")";
        throw std::runtime_error(s.str());
    }
    if (writer->buffer_size == 0)
        throw std::runtime_error("Impossible d'ajouter des samples dans le buffer interne (taille 0)");
    if (!writer->buffer)
        throw std::runtime_error("Impossible d'ajouter des samples dans le buffer interne (buffer == NULL)");
    const auto* src = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // A full buffer is written only when more bytes arrive. With 288000 bytes of room, 300000
        // bytes are copied as 288000, flushed, then 12000, which wait for the next flush.
        if (writer->fill == writer->buffer_size)
            flush_buffer(writer);
        const uint64_t room = writer->buffer_size - writer->fill;
        const uint64_t n = length < room ? length : room;
        std::memcpy(writer->buffer + writer->fill, src, n);
        writer->fill += n;
        src += n;
        length -= n;
    }
}

void wav_writer_patch_sizes(WavWriter* writer, uint64_t file_size, uint64_t data_bytes)
{
    if (file_size <= 8)
        return;
    const uint64_t riff_size = file_size - 8;
    // A size of exactly 0xFFFFFFFF takes the other path, because that value marks RF64. The sample
    // bytes are fewer than the RIFF size, so they fit whenever it does.
    if (riff_size < 4294967295ull) {
        write_u32_at(writer, 4, uint32_t(riff_size));
        write_u32_at(writer, writer->data_chunk_offset + 4, uint32_t(data_bytes));
        return;
    }
    // Too large for 32-bit sizes: the reserved JUNK chunk becomes "ds64" and
    // both 32-bit size fields say "see ds64".
    const uint64_t frame = uint64_t(writer->bytes_per_sample) * writer->channels;
    // 8 bytes of chunk header and 28 of content: exactly the bytes from 12 to 48 that JUNK held,
    // so the format chunk behind them is untouched.
    uint8_t ds64[36];
    std::memcpy(ds64, "ds64", 4);
    put_u32(ds64 + 4, 28);
    put_u64(ds64 + 8, riff_size);
    put_u64(ds64 + 16, data_bytes);
    put_u64(ds64 + 24, frame ? data_bytes / frame : 0);
    put_u32(ds64 + 32, 0); // no table
    write_at(writer, 12, ds64, sizeof ds64);
    write_u32_at(writer, writer->data_chunk_offset + 4, 0xFFFFFFFFu);
    uint8_t head[8];
    std::memcpy(head, "RF64", 4);
    put_u32(head + 4, 0xFFFFFFFFu);
    write_at(writer, 0, head, sizeof head);
}

void wav_writer_finish(WavWriter* writer)
{
    FILE* f = writer->file;
    if (f) {
        try {
            // Flushing first completes bytes_written and leaves the position at the end of the
            // file, where it equals the file size. Patching moves the position, so it must come
            // after.
            flush_buffer(writer);
            const uint64_t size = with_file_context(writer->path_utf8, [&] { return file_tell(f); });
            wav_writer_patch_sizes(writer, size, writer->bytes_written);
            // The file is renamed to its final name once finished: its bytes
            // reach the disk first.
            errno = 0;
            if (std::fflush(f) != 0)
                throw_file_error("Error file write", writer->path_utf8, errno);
            // Must follow fflush: the sync works on the descriptor and would miss bytes still in
            // the C library's buffer.
            if (const int error = platform::sync_descriptor(fileno(f)); error != 0)
                throw_file_error("Error file sync", writer->path_utf8, error);
        } catch (...) {
            // Cleared so that a later finish finds nothing to close. The result of this fclose is
            // ignored, as the first error is the one rethrown.
            writer->file = nullptr;
            std::fclose(f);
            release_buffer(writer);
            throw;
        }
        writer->file = nullptr;
    }
    // Buffered bytes that never reach the disk leave the file unusable.
    errno = 0;
    const bool closed = !f || std::fclose(f) == 0;
    const int error_number = errno;
    release_buffer(writer);
    if (!closed)
        throw_file_error("Error file write", writer->path_utf8, error_number);
}
