#pragma once
// Track mapping and mix node: builds the output channels from the float
// channels of all source tracks, each output channel the plain sum (no
// scaling, no clipping) of the source channels routed to it by one 64-bit
// mask per source channel (bit i: feeds output channel i).

#include "audio/audio_node.h"

#include <cstddef>
#include <cstdint>

struct AudioMappingNodeParams {
    uint32_t capacity;        // samples per channel of the output frame
    uint32_t frequency;
    uint32_t input_count;     // input frames (source tracks)
    uint32_t input_channels;  // channels of all inputs together
    uint32_t output_channels;
    const uint64_t* routing_masks; // one per input channel, inputs one after another
};

using AudioMixKernel2 = void (*)(float* out, const float* a, const float* b, size_t n);
using AudioMixKernel3 = void (*)(float* out, const float* a, const float* b, const float* c, size_t n);
using AudioMixKernel4 = void (*)(float* out, const float* a, const float* b, const float* c,
                                 const float* d, size_t n);

struct AudioTrackMappingEntry {
    uint32_t source_count;
    uint32_t* sources; // owned; input-channel indices in ascending order
};

struct AudioTrackMapping {
    uint32_t input_channels;
    uint32_t output_channels;
    AudioTrackMappingEntry* entries; // one per output channel
    AudioMixKernel2 sum2;
    AudioMixKernel3 sum3;
    AudioMixKernel4 sum4;
};

struct AudioMappingContext {
    uint32_t input_count;
    uint32_t input_channels;
    uint32_t output_channels;
    uint32_t capacity;
    AudioFrame output;
    AudioTrackMapping mapping;
    float** gathered; // owned array of input_channels plane pointers
};

void audio_track_mapping_init(AudioTrackMapping* mapping);
void audio_track_mapping_build(AudioTrackMapping* mapping, uint32_t input_channels,
                               uint32_t output_channels, const uint64_t* masks);
void audio_track_mapping_mix(const AudioTrackMapping* mapping, float* const* out,
                             const float* const* in, size_t samples);
void audio_track_mapping_free(AudioTrackMapping* mapping);

AudioFilterNode* create_audio_mapping_node(const AudioMappingNodeParams* params);
void audio_mapping_node_process(AudioFilterNode* node);
void audio_mapping_node_close(AudioFilterNode* node);
