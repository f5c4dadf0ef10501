#pragma once
// Reader of PCM WAVE files, classic RIFF or 64-bit RF64: finds the format and
// the sample data, then reads runs of interleaved sample frames exactly as
// stored. Every size in the file is checked against the file before use.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "audio/audio_frame.h"

struct WavReader {
    FILE* file = nullptr;
    std::filesystem::path path;
    std::mutex lock; // serialises reads of the shared stream
    uint8_t rf64 = 0;
    uint16_t channels = 0;
    uint16_t bits_per_sample = 0;
    uint8_t is_float = 0;
    uint32_t sample_rate = 0;
    uint64_t file_size = 0;
    uint64_t data_offset = 0;    // file offset of the first sample byte
    uint64_t sample_count = 0;   // sample frames present in the file
    uint64_t bytes_per_frame = 0;
    float duration = 0.0f;       // seconds
    uint32_t ds64_table_length = 0;
    uint64_t data_size = 0;      // bytes the data chunk declares
};

// Resets every field (the file must already be closed).
void wav_reader_init(WavReader* reader);

// Opens and parses; throws std::runtime_error (std::bad_alloc for an empty
// path). The caller closes the reader also after a failure.
void wav_reader_open(WavReader* reader, const std::filesystem::path& path);

// Closes the file and forgets the path.
void wav_reader_close(WavReader* reader);

// Sample coding of the file's samples; PcmCodec_None when unsupported.
PcmCodec wav_reader_pcm_codec(const WavReader* reader);

// Reads up to `count` frames from frame `start` into `buffer`; returns the
// frames read (fewer near the end). Safe to call from several threads.
uint64_t wav_reader_read_samples(WavReader* reader, void* buffer, uint64_t start, uint64_t count);
