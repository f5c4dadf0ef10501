#pragma once
// Audio nodes: a record with inputs, an output frame and process and close
// callbacks, like the video graph's nodes. A chain of nodes belongs to one
// task and is run by one thread; its nodes are owned by an AudioFilterPool.

#include "audio/audio_frame.h"

#include <cstdint>

enum AudioFilterNodeKind : uint32_t {
    AudioFilterNode_Convert = 0,
    AudioFilterNode_Mapping = 1,
    AudioFilterNode_Gain = 2,
};

struct AudioFilterNode;
using AudioFilterNodeFunc = void (*)(AudioFilterNode* node);

struct AudioFilterNode {
    uint32_t kind;
    void* context;            // owned, freed by close
    AudioFrame** inputs;      // owned array; the frames belong to the caller
    uint32_t input_count;
    AudioFrame* output;       // inside the context
    AudioFrame* output2;      // second output of a dual-stereo convert node
    AudioFilterNodeFunc process;
    AudioFilterNodeFunc close;
};

struct AudioFilterPool {
    AudioFilterNode** nodes;
    uint32_t slot_count;
    uint32_t count;
};

AudioFilterNode* audio_filter_node_alloc(uint32_t kind, uint32_t input_count);
void audio_filter_node_free(AudioFilterNode* node);

void audio_filter_pool_alloc(AudioFilterPool* pool, uint32_t n);
void audio_filter_pool_add(AudioFilterPool* pool, AudioFilterNode* node);
void audio_filter_pool_free(AudioFilterPool* pool);
