#pragma once
// Convert node: brings a track to another codec, layout and rate. Input
// blocks are decoded to float planes (PcmReader), resampled with
// libsamplerate's best sinc converter when the rates differ, and written in
// the output codec and layout (PcmWriter). F32 LE planar in and out at one
// rate passes plane pointers through without copying.
//
// Resampling is continuous across blocks: one converter state per channel
// lives as long as the node, so a node must see the blocks of its stream in
// order. The output is sample-aligned with the input (output sample k sits
// at input time k x in / out, as sox or FFmpeg's aresample place it) and
// every block yields exactly its share of samples: after N input samples in
// all, round(N x out / in) output samples have been handed out.
//
// The sinc filter looks a few milliseconds ahead, so the end of a block's
// share only exists once the input that follows has been fed. A resampling
// node therefore runs one block ahead: the caller primes it with the first
// block of the stream (audio_convert_node_prime), and each process call then
// feeds the next block and hands out the share of the block before it, with
// that block's channel states. An empty block marks the end of the input:
// the converter is drained and the last block's share handed out. A last
// block too short to cover the filter's reach would leave the block before
// it short: the caller that knows a block ends the stream says so before
// giving it (audio_convert_node_ends_stream), and the converter is drained
// as soon as that block is fed. A node
// that was not primed takes every block as the whole rest of its stream: it
// drains at the end of each block and starts a new stream with the next.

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
    uint64_t total_fed = 0;    // input samples fed so far
    uint64_t total_in = 0;     // input samples whose output share has been handed out
    uint64_t total_out = 0;    // output samples handed out so far
    uint64_t deficit = 0;      // samples handed out as silence before the converter made them
    uint8_t drained = 0;       // end of input given; the next feed starts a new stream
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
    // The block fed ahead whose share the next process call hands out.
    uint8_t ahead;
    // The next block given is the last of the stream.
    uint8_t ends_stream;
    uint32_t ahead_samples;
    std::vector<uint32_t> ahead_states;
};

AudioFilterNode* create_audio_convert_node(const AudioConvertNodeParams* params);
void audio_convert_node_process(AudioFilterNode* node);
void audio_convert_node_close(AudioFilterNode* node);
// Whether the node changes the rate (and so wants to be primed).
bool audio_convert_node_resamples(const AudioFilterNode* node);
// Feeds the node's input (the first block of its stream) to the resampler
// without handing anything out. Fails with "Convert node does not resample"
// on a node that keeps the rate and "Convert node already primed" when a
// block is already waiting.
void audio_convert_node_prime(AudioFilterNode* node);
// Says that the block the next prime or process call gives is the last of
// the stream: the converter is drained right after feeding it. Nothing on a
// node that keeps the rate.
void audio_convert_node_ends_stream(AudioFilterNode* node);

// Sets up the resampling of `channels` channels from in_frequency to
// out_frequency (which must differ).
void frequency_converter_setup(FrequencyConverter* conv, uint32_t channels, uint32_t in_frequency,
                               uint32_t out_frequency, uint64_t skip_mask);
void frequency_converter_free(FrequencyConverter* conv);
// Resamples `samples` float samples of each channel; what comes out waits
// until handed out. After a drain the converter starts a new stream.
void frequency_converter_feed(FrequencyConverter* conv, const float* const* in, uint32_t samples);
// Ends the input: the converter gives out everything it was holding back.
void frequency_converter_drain(FrequencyConverter* conv);
// Hands out the output share of the next `in_samples` input samples fed
// (the oldest not handed out yet) into each output plane; returns the count.
// What the converter cannot give yet is filled with silence (with a warning
// unless the input has ended) and dropped when it comes.
uint32_t frequency_converter_take(FrequencyConverter* conv, float* const* out, uint32_t in_samples);
