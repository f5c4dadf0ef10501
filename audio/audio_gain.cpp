/*
 * Applies a fixed gain per channel to blocks of float samples. Setup turns the dB values into
 * linear factors, picks a clipping or plain kernel and allocates one output frame that is reused
 * for each block. Processing then decides channel by channel whether to write zeros, scale into
 * that frame or just point its plane at the input, so the input must stay alive while the output
 * is in use.
 */
#include "audio/audio_gain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

bool overlaps(const float* a, const float* b, size_t n)
{
    // Adjacent ranges do not count as overlapping, while equal pointers do when n is above 0. The
    // restrict kernels may run only when this is false.
    return a < b + n && b < a + n;
}

inline float clip_unit(float v)
{
    // NaN fails both comparisons and passes through unchanged.
    v = v < -1.0f ? -1.0f : v;
    return v > 1.0f ? 1.0f : v;
}

void scale_clip_r(float* __restrict out, const float* __restrict in, float f, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = clip_unit(in[i] * f);
}

void scale_clip(float* out, const float* in, float f, size_t n)
{
    if (!overlaps(out, in, n))
        return scale_clip_r(out, in, f, n);
    for (size_t i = 0; i < n; ++i)
        out[i] = clip_unit(in[i] * f);
}

void scale_r(float* __restrict out, const float* __restrict in, float f, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = in[i] * f;
}

void scale(float* out, const float* in, float f, size_t n)
{
    if (!overlaps(out, in, n))
        return scale_r(out, in, f, n);
    for (size_t i = 0; i < n; ++i)
        out[i] = in[i] * f;
}

void free_context(AudioGainContext* ctx)
{
    std::free(ctx->gains_db);
    std::free(ctx->factors);
    // Planes that point at an input are not freed with the frame; only its own buffer and arrays
    // are.
    audio_frame_free_data(&ctx->output);
    delete ctx;
}

} // namespace

float audio_gain_factor(float gain_db)
{
    if (gain_db == 0.0f)
        return 1.0f;
    // Amplitude ratio 10^(dB/20), so +20 dB gives about 10. Widening 0.05f keeps its float
    // rounding; a double 0.05 could change the last bits of a factor.
    return float(std::pow(10.0, double(gain_db) * double(0.05f)));
}

AudioFilterNode* create_audio_gain_node(const AudioGainNodeParams* params)
{
    auto setup = [&](AudioGainContext* ctx) -> AudioFrame* {
        ctx->channels = params->channels;
        ctx->capacity = params->capacity;
        // Done before the allocations that can throw, so free_context finds null pointers in the
        // output, not garbage.
        audio_frame_init(&ctx->output);
        ctx->kernel = params->clip ? scale_clip : scale;
        const size_t count = params->channels ? params->channels : 1;
        ctx->gains_db = static_cast<float*>(std::calloc(count, sizeof(float)));
        ctx->factors = static_cast<float*>(std::calloc(count, sizeof(float)));
        if (!ctx->gains_db || !ctx->factors)
            throw std::bad_alloc();
        for (uint32_t c = 0; c < params->channels; ++c) {
            // Gains are copied, so the caller's array is not needed once setup has run.
            ctx->gains_db[c] = params->gains_db[c];
            ctx->factors[c] = audio_gain_factor(params->gains_db[c]);
        }
        audio_frame_alloc(&ctx->output, PcmCodec_F32LE, params->channels, params->frequency, 1,
                          params->capacity);
        return &ctx->output;
    };
    return create_audio_node<AudioGainContext>(AudioFilterNode_Gain, 1,
                                               audio_gain_node_process, audio_gain_node_close, setup);
}

void audio_gain_node_process(AudioFilterNode* node)
{
    auto* ctx = static_cast<AudioGainContext*>(node->context);
    if (!node->inputs)
        throw std::runtime_error("Invalid inputs");
    if (node->input_count != 1 || !node->inputs[0])
        throw std::runtime_error("Invalid input count");
    const AudioFrame* in = node->inputs[0];
    if (in->codec != PcmCodec_F32LE)
        throw std::runtime_error("Invalid input format");
    // Interleaved mono is accepted because its samples lie exactly as in a plane.
    if (in->channels > 1 && !in->planar)
        throw std::runtime_error("Invalid packed");
    if (in->channels != ctx->channels)
        throw std::runtime_error("Inconsistent channels count");
    const uint32_t n = in->sample_count;
    // Scaled and silent channels are written into the node's own frame.
    if (n > ctx->output.capacity)
        throw std::runtime_error("Invalid sample count in gain");

    AudioFrame& out = ctx->output;
    for (uint32_t c = 0; c < ctx->channels; ++c) {
        if (in->channel_states[c] == kAudioChannelSilent) {
            // The 0 dB branch may have left this plane pointing at an earlier input. Without the
            // reset, the zeros would be written into that foreign buffer.
            audio_frame_reset_plane(&out, c);
            std::memset(out.planes[c], 0, size_t(n) * sizeof(float));
        } else if (ctx->gains_db[c] != 0.0f) {
            audio_frame_reset_plane(&out, c);
            ctx->kernel(reinterpret_cast<float*>(out.planes[c]),
                        reinterpret_cast<const float*>(in->planes[c]), ctx->factors[c], n);
        } else {
            // No kernel runs at 0 dB, so these samples are not clipped even when clip is set.
            out.planes[c] = in->planes[c];
        }
        out.channel_masks[c] = in->channel_masks[c];
        out.channel_states[c] = in->channel_states[c];
    }
    out.sample_count = n;
}

void audio_gain_node_close(AudioFilterNode* node)
{
    close_audio_node_context<AudioGainContext, free_context>(node);
}
