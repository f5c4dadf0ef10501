#pragma once
// Gain node: one gain in dB per channel, applied to F32 LE planar samples,
// with optional clipping to [-1, 1]. A 0 dB channel passes its plane pointer
// through without copying; a silent channel gives zeros whatever its gain.

#include "audio/audio_node.h"

#include <cstddef>
#include <cstdint>

struct AudioGainNodeParams {
    uint32_t frequency;
    uint32_t capacity;       // samples per channel of the output frame
    uint32_t channels;
    const float* gains_db;   // one per channel
    uint8_t clip;            // 1: clamp every scaled sample to [-1, 1]
};

using AudioGainKernel = void (*)(float* out, const float* in, float factor, size_t n);

struct AudioGainContext {
    uint32_t channels;
    float* gains_db;   // owned copy
    float* factors;    // owned, linear
    uint32_t capacity;
    AudioFrame output;
    AudioGainKernel kernel;
};

// Linear factor of a gain in dB: exactly 1 at 0 dB (-6 dB gives 0.5011872).
float audio_gain_factor(float gain_db);

AudioFilterNode* create_audio_gain_node(const AudioGainNodeParams* params);
void audio_gain_node_process(AudioFilterNode* node);
void audio_gain_node_close(AudioFilterNode* node);
