#pragma once
// PCM sample readers and writers: any PcmCodec, planar or interleaved, to and
// from 32-bit float planes. Kernels are chosen once at set-up by codec and
// channel layout; per block the chosen driver runs straight loops.

#include "audio/audio_frame.h"

#include <cstddef>
#include <cstdint>

struct PcmReader;
struct PcmWriter;

using PcmReadPlaneKernel = void (*)(float* out, const uint8_t* src, size_t samples);
using PcmReadStereoKernel = void (*)(float* left, float* right, const uint8_t* src, size_t samples);
// Runs a block: (kernel slots, float output planes, source planes, channels, samples).
using PcmReadDriver = void (*)(const PcmReader* kernels, float* const* out,
                               const uint8_t* const* src, uint32_t channels, size_t samples);

using PcmWritePlaneKernel = void (*)(uint8_t* dst, const float* src, size_t samples);
using PcmWriteStereoKernel = void (*)(uint8_t* dst, const float* left, const float* right,
                                      size_t samples);
using PcmWriteDriver = void (*)(const PcmWriter* kernels, uint8_t* const* dst,
                                const float* const* src, uint32_t channels, size_t samples);

struct PcmReader {
    uint64_t skip_mask;     // bit i: channel i is left out of resampling
    PcmCodec codec;
    uint32_t channels;
    uint8_t planar;
    uint32_t in_frequency;
    uint32_t out_frequency;
    double ratio;           // out_frequency / in_frequency
    uint8_t resample;
    int32_t read_mode;      // 1: one source sample per output sample; 2: mean of a pair
    float** float_planes;   // owned scratch planes, `channels` of them
    uint64_t float_capacity;
    PcmReadDriver driver;
    PcmReadPlaneKernel plane_kernel;
    PcmReadStereoKernel stereo_kernel;
};

struct PcmWriter {
    uint32_t channels;
    PcmCodec codec;
    uint8_t planar;
    uint32_t frequency;
    PcmWriteDriver driver;
    PcmWritePlaneKernel plane_kernel;
    PcmWriteStereoKernel stereo_kernel;
};

void pcm_reader_init(PcmReader* reader);
void pcm_reader_setup(PcmReader* reader, const AudioFormat* format, uint64_t skip_mask,
                      uint32_t out_frequency, int32_t read_mode, uint32_t initial_seconds);
void pcm_reader_select_kernels(PcmReader* reader, int32_t read_mode);
void pcm_reader_reserve(PcmReader* reader, uint64_t samples);
void pcm_reader_free(PcmReader* reader);
// Runs the reader's driver: `samples` output samples per channel.
void pcm_reader_read(const PcmReader* reader, float* const* out, const uint8_t* const* src,
                     size_t samples);

void pcm_writer_setup(PcmWriter* writer, const AudioFormat* format);
void pcm_writer_write(const PcmWriter* writer, uint8_t* const* dst, const float* const* src,
                      size_t samples);
