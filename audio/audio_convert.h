#pragma once
// Convert node: brings a track to another codec, layout and rate. Input
// blocks are decoded to float planes (PcmReader), resampled with
// libsamplerate's best sinc converter when the rates differ, and written in
// the output codec and layout (PcmWriter). F32 LE planar in and out at one
// rate passes plane pointers through without copying.
//
// Resampling is continuous across blocks: one converter state per channel
// lives as long as the node, so a node must see the blocks of its stream in
// order. Its output lags the input by a fixed latency (the sinc filter's
// look-ahead, a few milliseconds; `frequency_converter_latency`), filled with
// silence at the start, so that every block still yields exactly its share
// of samples: after N input samples in all, round(N x out / in) output
// samples have been produced.

#include "audio/audio_node.h"
#include "audio/pcm_convert.h"

#include <cstdint>
#include <vector>

struct SRC_STATE_tag;

struct AudioConvertNodeParams {
    uint32_t seconds;   // longest block accepted, in seconds; sizes all frames
    uint32_t channels;
    PcmCodec src_codec;
    uint8_t src_planar;
    uint32_t src_frequency;
    PcmCodec dst_codec;
    uint8_t dst_planar;
    uint32_t dst_frequency;
    uint8_t dual_stereo; // 4 channels leave as two stereo frames
};

// Resampling state of one stream, kept from block to block.
struct FrequencyConverter {
    uint32_t channels = 0;
    uint32_t in_frequency = 0;
    uint32_t out_frequency = 0;
    uint64_t skip_mask = 0;    // channels left out (their output is not written)
    uint64_t latency = 0;      // output samples the stream lags behind
    uint64_t total_in = 0;     // input samples fed so far
    uint64_t total_out = 0;    // output samples handed out so far
    std::vector<SRC_STATE_tag*> states;       // one per channel; null when skipped
    std::vector<std::vector<float>> pending;  // resampled, not yet handed out
    size_t pending_count = 0;
};

struct AudioConvertContext {
    uint32_t in_frequency;
    uint32_t channels;
    uint32_t out_frequency;
    double ratio;
    uint8_t resample;
    uint8_t reader_needed;
    uint8_t writer_needed;
    uint8_t dual_stereo;
    uint32_t seconds;
    PcmReader reader;
    PcmWriter writer;
    FrequencyConverter converter;
    AudioFrame float_frame;
    AudioFrame output;
    AudioFrame output2;
};

AudioFilterNode* create_audio_convert_node(const AudioConvertNodeParams* params);
void audio_convert_node_process(AudioFilterNode* node);
void audio_convert_node_close(AudioFilterNode* node);

// Sets up the resampling of `channels` channels from in_frequency to
// out_frequency (which must differ).
void frequency_converter_setup(FrequencyConverter* conv, uint32_t channels, uint32_t in_frequency,
                               uint32_t out_frequency, uint64_t skip_mask);
void frequency_converter_free(FrequencyConverter* conv);
// Output samples the converter's stream lags behind its input.
uint64_t frequency_converter_latency(const FrequencyConverter* conv);

// Decodes `in_samples` input samples with the reader and, when the reader
// resamples, runs them through the converter. Returns the output samples
// written into each output plane.
uint32_t convert_frequency(PcmReader* reader, FrequencyConverter* conv, float* const* out,
                           const uint8_t* const* in, uint32_t in_samples);
