/*
 * Allocates and frees audio nodes and the fixed-size pool that owns them. A new node is zeroed
 * apart from its kind and an input array of null pointers; callbacks, context and output are left
 * for the caller to fill in. Freeing the pool closes and frees the nodes added to it.
 */
#include "audio/audio_node.h"

#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

AudioFilterNode* audio_filter_node_alloc(uint32_t kind, uint32_t input_count)
{
    if (input_count == 0)
        throw std::runtime_error("Zero input filter audio");
    auto* node = static_cast<AudioFilterNode*>(std::calloc(1, sizeof(AudioFilterNode)));
    if (!node)
        throw std::bad_alloc();
    node->kind = kind;
    node->inputs = static_cast<AudioFrame**>(std::calloc(input_count, sizeof(AudioFrame*)));
    if (!node->inputs) {
        std::free(node);
        throw std::bad_alloc();
    }
    node->input_count = input_count;
    return node;
}

void audio_filter_node_free(AudioFilterNode* node)
{
    if (!node)
        return;
    std::free(node->inputs);
    node->inputs = nullptr;
    // A node whose set-up ended before the callback was installed has none, hence the test. The
    // callback runs while the node still exists, but already sees null inputs.
    if (node->close)
        node->close(node);
    std::free(node);
}

void audio_filter_pool_alloc(AudioFilterPool* pool, uint32_t n)
{
    if (n == 0)
        throw std::runtime_error("Invalid filters count");
    pool->nodes = static_cast<AudioFilterNode**>(std::calloc(n, sizeof(AudioFilterNode*)));
    if (!pool->nodes)
        throw std::bad_alloc();
    pool->slot_count = n;
    pool->count = 0;
}

void audio_filter_pool_add(AudioFilterPool* pool, AudioFilterNode* node)
{
    if (pool->count >= pool->slot_count) {
        platform::log_error("ERR Pool invalid : Max : %u ; Current : %u\n", pool->slot_count, pool->count);
        throw std::runtime_error("Not enough space for filter");
    }
    pool->nodes[pool->count++] = node;
}

void audio_filter_pool_free(AudioFilterPool* pool)
{
    if (!pool->nodes)
        return;
    // Slots past count are still null from calloc, and audio_filter_node_free ignores null.
    for (uint32_t i = 0; i < pool->slot_count; ++i)
        audio_filter_node_free(pool->nodes[i]);
    std::free(pool->nodes);
    pool->nodes = nullptr;
    pool->count = 0;
    pool->slot_count = 0;
}
