#pragma once
// Audio analysers: a record with callbacks fed block after block. The only
// kind measures EBU R128 loudness (momentary, short-term, integrated, range),
// sample and true peaks per channel and silence through libebur128.

#include "audio/audio_frame.h"
#include "audio/audio_node.h"

#include <ebur128.h>

#include <cstdint>

enum AudioAnalyserKind : uint32_t {
    AudioAnalyser_Loudness = 1,
};

struct AudioAnalyser;
using AudioAnalyserProcessFunc = bool (*)(AudioAnalyser* analyser, AudioFrame* frame);
using AudioAnalyserFunc = void (*)(AudioAnalyser* analyser);

struct AudioAnalyser {
    uint32_t kind;
    void* state;            // owned
    void* results;          // owned
    uint64_t start_sample;  // samples to skip before analysing
    uint64_t sample_limit;  // samples to analyse at most; 0 = no limit
    uint64_t skipped;
    uint64_t processed;
    AudioAnalyserProcessFunc process;
    AudioAnalyserFunc compute_results;
    AudioAnalyserFunc close;
};

struct R128AnalyserParams {
    uint32_t seconds;   // block length of the internal convert node
    uint32_t channels;
    PcmCodec codec;
    uint8_t planar;
    uint32_t frequency;
    uint64_t start_sample;
    uint64_t sample_limit;
};

struct R128AnalyserFlags {
    uint8_t integrated;     // integrated and momentary loudness
    uint8_t short_term;
    uint8_t loudness_range;
    uint8_t peaks;          // sample and true peak per channel
    uint8_t silence_check;  // stop at the first block that is not silent
};

struct R128AnalyserState {
    uint32_t channels;
    PcmCodec codec;
    uint8_t planar;
    uint8_t dual;           // 4 channels measured as two stereo programmes
    R128AnalyserFlags flags;
    ebur128_state* states[2];
    uint32_t state_channels[2];
    uint32_t state_count;
    uint8_t use_convert;
    AudioFilterNode* convert;
};

struct R128AnalyserResults {
    uint32_t state_count;
    uint32_t state_channels[2];
    double momentary[2];
    double short_term[2];
    double integrated[2];
    double loudness_range[2];
    double sample_peak_db[64];
    double true_peak_db[64];
    uint8_t all_silent;
};

// `params` gives start_sample and sample_limit.
AudioAnalyser* audio_analyser_alloc(uint32_t kind, const R128AnalyserParams* params);
bool audio_analyser_process(AudioAnalyser* analyser, const AudioFrame* frame);
void audio_analyser_compute_results(AudioAnalyser* analyser);
void audio_analyser_close(AudioAnalyser* analyser);

AudioAnalyser* create_r128_analyser(const R128AnalyserParams* params, const R128AnalyserFlags* flags);
bool r128_all_channels_silent(const R128AnalyserState* state);
