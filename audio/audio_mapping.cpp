/*
 * Routes and sums input channels into output channels according to one bit mask per input. The
 * masks are turned once into a list of source indices for each output, and mixing walks these
 * lists with kernels for two, three or four terms. For each block the node lines up the planes of
 * its inputs in one pointer array, checks counts and lengths, then mixes into its own frame. Sums
 * are neither scaled nor clipped, so they can leave [-1, 1].
 */
#include "audio/audio_mapping.h"

#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

bool overlaps(const float* a, const float* b, size_t n)
{
    return a < b + n && b < a + n;
}

// Sums added left to right. The restrict versions let the compiler use
// vector arithmetic; the results are the same either way.
void sum2_r(float* __restrict out, const float* __restrict a, const float* __restrict b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}
void sum2(float* out, const float* a, const float* b, size_t n)
{
    // The restrict version requires an output apart from both sources. When out is also a, as in
    // the running totals of audio_track_mapping_mix, the plain loop below is taken.
    if (!overlaps(out, a, n) && !overlaps(out, b, n))
        return sum2_r(out, a, b, n);
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

void sum3_r(float* __restrict out, const float* __restrict a, const float* __restrict b,
            const float* __restrict c, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i] + c[i];
}
void sum3(float* out, const float* a, const float* b, const float* c, size_t n)
{
    if (!overlaps(out, a, n) && !overlaps(out, b, n) && !overlaps(out, c, n))
        return sum3_r(out, a, b, c, n);
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i] + c[i];
}

void sum4_r(float* __restrict out, const float* __restrict a, const float* __restrict b,
            const float* __restrict c, const float* __restrict d, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i] + c[i] + d[i];
}
void sum4(float* out, const float* a, const float* b, const float* c, const float* d, size_t n)
{
    if (!overlaps(out, a, n) && !overlaps(out, b, n) && !overlaps(out, c, n) && !overlaps(out, d, n))
        return sum4_r(out, a, b, c, d, n);
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i] + c[i] + d[i];
}

void free_context(AudioMappingContext* ctx)
{
    audio_frame_free_data(&ctx->output);
    // Only the pointer array is owned; the planes it lists belong to the input frames.
    std::free(ctx->gathered);
    audio_track_mapping_free(&ctx->mapping);
    delete ctx;
}

} // namespace

void audio_track_mapping_init(AudioTrackMapping* mapping)
{
    // Must run before the first audio_track_mapping_build, which frees the existing entries and
    // would otherwise read an uninitialised pointer. It frees nothing itself, so a built mapping
    // must be freed first.
    mapping->input_channels = 0;
    mapping->output_channels = 0;
    mapping->entries = nullptr;
    mapping->sum2 = sum2;
    mapping->sum3 = sum3;
    mapping->sum4 = sum4;
}

void audio_track_mapping_build(AudioTrackMapping* mapping, uint32_t input_channels,
                               uint32_t output_channels, const uint64_t* masks)
{
    if (input_channels == 0 || output_channels == 0)
        throw std::runtime_error("Invalid tracks count In,out (0)");
    // Releases the lists of an earlier build. The zero check comes first, so a call refused there
    // leaves the old mapping usable.
    audio_track_mapping_free(mapping);
    mapping->sum2 = sum2;
    mapping->sum3 = sum3;
    mapping->sum4 = sum4;
    mapping->entries =
        static_cast<AudioTrackMappingEntry*>(std::calloc(output_channels, sizeof(AudioTrackMappingEntry)));
    if (!mapping->entries)
        throw std::bad_alloc();
    // The counts are stored before the source lists are allocated. If one of those fails,
    // audio_track_mapping_free can still walk the entries, whose unset lists are null.
    mapping->output_channels = output_channels;
    mapping->input_channels = input_channels;
    for (uint32_t o = 0; o < output_channels; ++o) {
        AudioTrackMappingEntry& e = mapping->entries[o];
        // Sized for the worst case in which all inputs feed this output.
        e.sources = static_cast<uint32_t*>(std::calloc(input_channels, sizeof(uint32_t)));
        if (!e.sources)
            throw std::bad_alloc();
        // Bit o of masks[k] sends input k to output o. Masks 1 and 3 give output 0 the sources 0
        // and 1, and output 1 only source 1. The modulo keeps the shift below 64, so output 64
        // would use bit 0 again.
        for (uint32_t k = 0; k < input_channels; ++k)
            if ((masks[k] >> (o % 64)) & 1)
                e.sources[e.source_count++] = k;
    }
}

void audio_track_mapping_mix(const AudioTrackMapping* m, float* const* out, const float* const* in,
                             size_t samples)
{
    // Outputs are written one after another, so an output plane must not overlap an input that a
    // later output still reads.
    for (uint32_t o = 0; o < m->output_channels; ++o) {
        const AudioTrackMappingEntry& e = m->entries[o];
        const uint32_t* s = e.sources;
        float* dst = out[o];
        switch (e.source_count) {
        case 0:
            std::memset(dst, 0, samples * sizeof(float));
            break;
        case 1:
            // Nothing to copy if the output already is the source; memmove also copes with a
            // partial overlap.
            if (dst != in[s[0]])
                std::memmove(dst, in[s[0]], samples * sizeof(float));
            break;
        case 2:
            m->sum2(dst, in[s[0]], in[s[1]], samples);
            break;
        case 3:
            m->sum3(dst, in[s[0]], in[s[1]], in[s[2]], samples);
            break;
        default: {
            // At least four sources get here. The first four start the total, then dst goes back
            // in as the first term with up to three more sources each time. Eight sources run as
            // sum4 over 0 to 3, sum4 adding 4 to 6, and sum2 adding 7. dst must therefore not
            // overlap sources after the fourth.
            m->sum4(dst, in[s[0]], in[s[1]], in[s[2]], in[s[3]], samples);
            uint32_t k = 4;
            // k starts at 4 and grows by 3 only while three sources remain, so the unsigned
            // difference cannot wrap.
            while (e.source_count - k >= 3) {
                m->sum4(dst, dst, in[s[k]], in[s[k + 1]], in[s[k + 2]], samples);
                k += 3;
            }
            if (e.source_count - k == 2)
                m->sum3(dst, dst, in[s[k]], in[s[k + 1]], samples);
            else if (e.source_count - k == 1)
                m->sum2(dst, dst, in[s[k]], samples);
            break;
        }
        }
    }
}

void audio_track_mapping_free(AudioTrackMapping* mapping)
{
    if (mapping->entries) {
        for (uint32_t o = 0; o < mapping->output_channels; ++o)
            std::free(mapping->entries[o].sources);
        std::free(mapping->entries);
    }
    // Clearing the pointer and counts makes a second call harmless. The kernel pointers are kept.
    mapping->entries = nullptr;
    mapping->input_channels = 0;
    mapping->output_channels = 0;
}

AudioFilterNode* create_audio_mapping_node(const AudioMappingNodeParams* params)
{
    auto setup = [&](AudioMappingContext* ctx) -> AudioFrame* {
        ctx->input_count = params->input_count;
        ctx->input_channels = params->input_channels;
        ctx->output_channels = params->output_channels;
        ctx->capacity = params->capacity;
        // The output frame and the mapping are made empty before the first allocation that can
        // throw, so free_context can handle both.
        audio_frame_init(&ctx->output);
        audio_track_mapping_init(&ctx->mapping);
        ctx->gathered = static_cast<float**>(
            std::calloc(params->input_channels ? params->input_channels : 1, sizeof(float*)));
        if (!ctx->gathered)
            throw std::bad_alloc();
        bool any = false;
        for (uint32_t k = 0; k < params->input_channels; ++k)
            any = any || params->routing_masks[k] != 0;
        // Not an error: the node is still created and each of its outputs is silence.
        if (!any)
            platform::log_warning("WARNING : No mapping mask\n");
        audio_track_mapping_build(&ctx->mapping, params->input_channels, params->output_channels,
                                  params->routing_masks);
        audio_frame_alloc(&ctx->output, PcmCodec_F32LE, params->output_channels, params->frequency, 1,
                          params->capacity);
        // Needs both the built lists and the allocated frame. These states are set once and
        // audio_mapping_node_process does not change them, so an output that has sources keeps
        // state 0 even if all its inputs are silent.
        for (uint32_t o = 0; o < params->output_channels; ++o)
            if (ctx->mapping.entries[o].source_count == 0)
                ctx->output.channel_states[o] = kAudioChannelSilent;
        return &ctx->output;
    };
    return create_audio_node<AudioMappingContext>(AudioFilterNode_Mapping, params->input_count,
                                                  audio_mapping_node_process, audio_mapping_node_close, setup);
}

void audio_mapping_node_process(AudioFilterNode* node)
{
    auto* ctx = static_cast<AudioMappingContext*>(node->context);
    if (node->input_count != ctx->input_count)
        throw std::runtime_error("Inconsistent inputs mapping");
    for (uint32_t i = 0; i < node->input_count; ++i)
        if (!node->inputs[i])
            throw std::runtime_error("Invalid inputs");

    uint32_t length = node->inputs[0]->sample_count;
    uint32_t gathered = 0;
    for (uint32_t i = 0; i < node->input_count; ++i) {
        const AudioFrame* in = node->inputs[i];
        if (!in->planar)
            throw std::runtime_error("Invalid data layout");
        if (in->codec != PcmCodec_F32LE)
            throw std::runtime_error("Invalid data type");
        if (in->sample_count > length) {
            platform::log_warning("Warning : inconsistent sample count for track (Frame samples : %u ; Sample "
                        "process : %u\n",
                        in->sample_count, length);
            // The block grows to the longest input: 1000 and 1024 samples give 1024, and the
            // shorter input is then read 24 samples past its sample_count.
            length = in->sample_count;
        }
        // Checked before any pointer is stored, since gathered has just input_channels slots. The
        // 64-bit sum cannot wrap.
        if (uint64_t(gathered) + in->channels > ctx->input_channels) {
            platform::log_error("ERROR : Invalid channels count in Mapping : %d > %d\n", int(gathered + in->channels),
                        int(ctx->input_channels));
            throw std::runtime_error("Invalid channels count in");
        }
        // Channels are numbered across inputs in order. A stereo input followed by a mono one
        // fills slots 0, 1 and 2, and routing mask k refers to slot k.
        for (uint32_t c = 0; c < in->channels; ++c)
            ctx->gathered[gathered++] = reinterpret_cast<float*>(in->planes[c]);
    }
    // Together with the check in the loop this demands an exact match, so the mix never reads a
    // slot left over from an earlier block.
    if (gathered < ctx->input_channels)
        throw std::runtime_error("Invalid channels count in");
    // Every input is read for the whole block; a longer block than an input
    // or than the output can hold would overrun a buffer.
    for (uint32_t i = 0; i < node->input_count; ++i)
        if (length > node->inputs[i]->capacity)
            throw std::runtime_error("Invalid sample count in mapping");
    if (length > ctx->output.capacity)
        throw std::runtime_error("Invalid sample count in mapping");

    if (length > 0)
        audio_track_mapping_mix(&ctx->mapping, reinterpret_cast<float* const*>(ctx->output.planes),
                                ctx->gathered, length);
    else
        platform::log_warning("Warning No sample to process\n");
    // Also set for an empty block, so the frame does not keep the length of the previous one.
    ctx->output.sample_count = length;
}

void audio_mapping_node_close(AudioFilterNode* node)
{
    close_audio_node_context<AudioMappingContext, free_context>(node);
}
