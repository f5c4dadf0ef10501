#pragma once
// Writer of one PCM WAVE file: 16, 24 or 32-bit integer or 32-bit float
// samples at 44100 or 48000 Hz. An 80-byte header (with a 28-byte JUNK chunk
// kept for a 64-bit size chunk) is written at open; samples are gathered in
// an internal buffer and written in whole buffers; finishing patches the size
// fields, turning the file into RF64 when its sizes do not fit in 32 bits.
//
// Calling order: wav_writer_init, wav_writer_set_params,
// wav_writer_alloc_buffer, wav_writer_open, wav_writer_add_samples any number
// of times, wav_writer_finish (also after a failure, to close and free).
// Failed writes, seeks and the close name the file and the system's reason.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

struct WavWriter {
    FILE* file = nullptr;       // open until finish
    std::string path_utf8;      // the open file, for messages
    uint8_t channels = 0;
    uint8_t is_float = 0;
    uint8_t bytes_per_sample = 0;
    uint32_t sample_rate = 0;
    uint64_t data_chunk_offset = 0; // offset of the "data" tag
    uint8_t* buffer = nullptr;  // owned (C allocator)
    uint64_t buffer_size = 0;
    uint64_t fill = 0;          // bytes waiting in the buffer
    uint64_t bytes_written = 0; // sample bytes already in the file
};

inline constexpr uint64_t kWavHeaderSize = 80;

void wav_writer_init(WavWriter* writer);
void wav_writer_set_params(WavWriter* writer, uint8_t channels, uint8_t bytes_per_sample, uint32_t sample_rate,
                           uint8_t is_float);
void wav_writer_alloc_buffer(WavWriter* writer, uint32_t seconds);
void wav_writer_open(WavWriter* writer, const std::filesystem::path& path);
void wav_writer_add_samples(WavWriter* writer, const void* data, uint64_t length);
void wav_writer_finish(WavWriter* writer);

// Writes the final sizes into the header of an open file: RIFF with 32-bit
// sizes when `file_size` - 8 fits in 32 bits, else RF64 with the sizes in a
// "ds64" chunk that takes the place of the JUNK chunk. `data_bytes` are the
// sample bytes after the header. The position is left unspecified.
void wav_writer_patch_sizes(WavWriter* writer, uint64_t file_size, uint64_t data_bytes);
