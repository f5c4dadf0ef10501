#pragma once
// Audio nodes: a record with inputs, an output frame and process and close
// callbacks, like the video graph's nodes. A chain of nodes belongs to one
// task and is run by one thread; its nodes are owned by an AudioFilterPool.

#include "audio/audio_frame.h"
#include "platform/node_setup.h"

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

// Builds an audio node around a new value-initialised Context, like the
// video graph's create_filter_node: the close callback is installed before
// `setup(ctx)` or `setup(ctx, node)` runs, so a node whose set-up throws is
// freed by its own close. `setup` returns the node's output frame.
template <typename Context, typename Setup>
AudioFilterNode* create_audio_node(uint32_t kind, uint32_t input_count, AudioFilterNodeFunc process,
                                   AudioFilterNodeFunc close, Setup&& setup)
{
    return platform::set_up_node<Context>(audio_filter_node_alloc(kind, input_count), process, close,
                                          audio_filter_node_free, setup);
}

// Close callback of an audio node whose context is freed whole by
// `free_context`.
template <typename Context, void (*free_context)(Context*)>
void close_audio_node_context(AudioFilterNode* node)
{
    platform::close_node_context<AudioFilterNode, Context, free_context>(node);
}

void audio_filter_pool_alloc(AudioFilterPool* pool, uint32_t n);
void audio_filter_pool_add(AudioFilterPool* pool, AudioFilterNode* node);
void audio_filter_pool_free(AudioFilterPool* pool);
