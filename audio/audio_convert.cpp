#include "audio/audio_convert.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

[[noreturn]] void throw_src_error(int code)
{
    std::printf("Sample rate error : %s\n", src_strerror(code));
    throw std::runtime_error("Frequency conversion error");
}

// round(total_in x out / in), halves up, exactly.
uint64_t expected_output(uint64_t total_in, uint32_t in_frequency, uint32_t out_frequency)
{
    const unsigned __int128 num = (unsigned __int128)total_in * out_frequency * 2 + in_frequency;
    return uint64_t(num / (uint64_t(in_frequency) * 2));
}

// Feeds `count` input samples to `state`, appending what it produces to
// `out` from `out_count` on. Returns the new count.
size_t feed(SRC_STATE* state, double ratio, const float* in, size_t count, std::vector<float>& out,
            size_t out_count)
{
    size_t used_total = 0;
    while (used_total < count) {
        const size_t remaining = count - used_total;
        const size_t room = size_t(std::ceil(double(remaining) * ratio)) + 512;
        if (out.size() < out_count + room)
            out.resize(out_count + room);
        SRC_DATA d;
        d.data_in = in + used_total;
        d.data_out = out.data() + out_count;
        d.input_frames = long(remaining);
        d.output_frames = long(out.size() - out_count);
        d.input_frames_used = 0;
        d.output_frames_gen = 0;
        d.end_of_input = 0;
        d.src_ratio = ratio;
        const int err = src_process(state, &d);
        if (err != 0)
            throw_src_error(err);
        used_total += size_t(d.input_frames_used);
        out_count += size_t(d.output_frames_gen);
        if (d.input_frames_used == 0 && d.output_frames_gen == 0)
            break;
    }
    if (used_total < count)
        std::printf("Warning : not all input samples used for frequency conv (Expected %u ; found %ld)\n",
                    unsigned(count), long(used_total));
    return out_count;
}

// The converter's look-ahead in output samples: run a fresh state over a
// stretch of silence and see how far its output falls behind.
uint64_t measure_latency(uint32_t in_frequency, uint32_t out_frequency)
{
    const double ratio = double(out_frequency) / double(in_frequency);
    int err = 0;
    SRC_STATE* probe = src_new(SRC_SINC_BEST_QUALITY, 1, &err);
    if (!probe)
        throw_src_error(err);
    const size_t length = std::max<size_t>(16384, size_t(2048.0 / ratio));
    std::vector<float> silence(length, 0.0f);
    std::vector<float> out;
    size_t produced = 0;
    try {
        produced = feed(probe, ratio, silence.data(), length, out, 0);
    } catch (...) {
        src_delete(probe);
        throw;
    }
    src_delete(probe);
    const uint64_t expected = expected_output(length, in_frequency, out_frequency);
    // Two samples of margin absorb the rounding of block boundaries.
    return (expected > produced ? expected - produced : 0) + 2;
}

void free_context(AudioConvertContext* ctx)
{
    pcm_reader_free(&ctx->reader);
    frequency_converter_free(&ctx->converter);
    audio_frame_free_data(&ctx->float_frame);
    audio_frame_free_data(&ctx->output);
    audio_frame_free_data(&ctx->output2);
    delete ctx;
}

} // namespace

void frequency_converter_setup(FrequencyConverter* conv, uint32_t channels, uint32_t in_frequency,
                               uint32_t out_frequency, uint64_t skip_mask)
{
    frequency_converter_free(conv);
    conv->channels = channels;
    conv->in_frequency = in_frequency;
    conv->out_frequency = out_frequency;
    conv->skip_mask = skip_mask;
    conv->total_in = 0;
    conv->total_out = 0;
    conv->latency = measure_latency(in_frequency, out_frequency);
    conv->states.assign(channels, nullptr);
    conv->pending.assign(channels, std::vector<float>());
    for (uint32_t c = 0; c < channels; ++c) {
        if (c < 64 && (skip_mask >> c) & 1)
            continue;
        int err = 0;
        conv->states[c] = src_new(SRC_SINC_BEST_QUALITY, 1, &err);
        if (!conv->states[c])
            throw_src_error(err);
        conv->pending[c].assign(conv->latency, 0.0f);
    }
    conv->pending_count = conv->latency;
}

void frequency_converter_free(FrequencyConverter* conv)
{
    for (SRC_STATE*& s : conv->states)
        if (s)
            s = src_delete(s);
    conv->states.clear();
    conv->pending.clear();
    conv->pending_count = 0;
}

uint64_t frequency_converter_latency(const FrequencyConverter* conv)
{
    return conv->latency;
}

uint32_t convert_frequency(PcmReader* reader, FrequencyConverter* conv, float* const* out,
                           const uint8_t* const* in, uint32_t in_samples)
{
    if (in_samples == 0)
        throw std::runtime_error("Invalid sec duration audio process");
    if (!reader)
        throw std::runtime_error("Invalid params\n");
    if (!reader->resample) {
        pcm_reader_read(reader, out, in, in_samples);
        return in_samples;
    }
    if (!conv || conv->states.size() != reader->channels)
        throw std::runtime_error("Invalid params\n");

    pcm_reader_reserve(reader, in_samples);
    pcm_reader_read(reader, reader->float_planes, in, in_samples);

    const double ratio = reader->ratio;
    size_t new_count = conv->pending_count;
    bool first = true;
    for (uint32_t c = 0; c < conv->channels; ++c) {
        if (!conv->states[c])
            continue;
        const size_t count = feed(conv->states[c], ratio, reader->float_planes[c], in_samples,
                                  conv->pending[c], conv->pending_count);
        // Every channel runs the same converter on the same number of
        // samples, so all produce the same count; keep the smallest anyway.
        new_count = first ? count : std::min(new_count, count);
        first = false;
    }
    conv->pending_count = new_count;
    conv->total_in += in_samples;

    const uint64_t target = expected_output(conv->total_in, conv->in_frequency, conv->out_frequency);
    const size_t wanted = size_t(target - conv->total_out);
    const size_t take = std::min(wanted, conv->pending_count);
    if (take < wanted)
        std::printf("Warning : frequency conversion behind (Expected %u ; found %u)\n", unsigned(wanted),
                    unsigned(take));
    for (uint32_t c = 0; c < conv->channels; ++c) {
        if (!conv->states[c])
            continue;
        std::vector<float>& p = conv->pending[c];
        std::memcpy(out[c], p.data(), take * sizeof(float));
        std::fill(out[c] + take, out[c] + wanted, 0.0f);
        std::memmove(p.data(), p.data() + take, (conv->pending_count - take) * sizeof(float));
    }
    conv->pending_count -= take;
    conv->total_out = target;
    return uint32_t(wanted);
}

AudioFilterNode* create_audio_convert_node(const AudioConvertNodeParams* params)
{
    auto setup = [&](AudioConvertContext* ctx, AudioFilterNode* node) -> AudioFrame* {
        ctx->dual_stereo = params->dual_stereo;
        ctx->in_frequency = params->src_frequency;
        ctx->channels = params->channels;
        ctx->out_frequency = params->dst_frequency;
        ctx->seconds = params->seconds;
        audio_frame_init(&ctx->float_frame);
        audio_frame_init(&ctx->output);
        audio_frame_init(&ctx->output2);
        ctx->ratio = params->src_frequency ? double(params->dst_frequency) / double(params->src_frequency) : 0.0;
        pcm_reader_init(&ctx->reader);

        const uint8_t src_planar = params->channels == 1 ? 1 : params->src_planar;
        const uint8_t dst_planar = params->channels == 1 ? 1 : params->dst_planar;
        if (ctx->dual_stereo) {
            if (params->channels != 4)
                throw std::runtime_error("Invalid dual stereo channels");
            if (dst_planar)
                throw std::runtime_error("Invalid dual stereo out mode");
        }
        ctx->resample = params->src_frequency != params->dst_frequency;
        ctx->reader_needed =
            ctx->resample || !(params->src_codec == PcmCodec_F32LE && src_planar);
        ctx->writer_needed = !(params->dst_codec == PcmCodec_F32LE && dst_planar);

        if (ctx->reader_needed) {
            AudioFormat in;
            audio_format_set(&in, params->src_codec, params->channels, params->src_frequency, src_planar);
            pcm_reader_setup(&ctx->reader, &in, 0, params->dst_frequency, 1, params->seconds);
        }
        if (ctx->resample)
            frequency_converter_setup(&ctx->converter, params->channels, params->src_frequency,
                                      params->dst_frequency, 0);
        if (ctx->writer_needed) {
            AudioFormat out;
            audio_format_set(&out, params->dst_codec, ctx->dual_stereo ? 2 : params->channels,
                             params->dst_frequency, dst_planar);
            pcm_writer_setup(&ctx->writer, &out);
        }

        const uint64_t capacity = uint64_t(params->dst_frequency) * params->seconds;
        if (capacity > UINT32_MAX)
            throw std::runtime_error("Invalid audio capacity (too large)");
        audio_frame_alloc(&ctx->float_frame, PcmCodec_F32LE, params->channels, params->dst_frequency, 1,
                          uint32_t(capacity));
        audio_frame_alloc(&ctx->output, params->dst_codec, ctx->dual_stereo ? 2 : params->channels,
                          params->dst_frequency, dst_planar, uint32_t(capacity));
        if (ctx->dual_stereo)
            audio_frame_alloc(&ctx->output2, params->dst_codec, 2, params->dst_frequency, dst_planar,
                              uint32_t(capacity));
        node->output2 = &ctx->output2;
        return &ctx->output;
    };
    return create_audio_node<AudioConvertContext>(AudioFilterNode_Convert, 1,
                                                  audio_convert_node_process, audio_convert_node_close, setup);
}

void audio_convert_node_process(AudioFilterNode* node)
{
    auto* ctx = static_cast<AudioConvertContext*>(node->context);
    const AudioFrame* in = node->inputs ? node->inputs[0] : nullptr;
    if (!ctx || !in)
        throw std::runtime_error("Invalid inputs");
    if (in->frequency != ctx->in_frequency)
        throw std::runtime_error("Invalid in freq");
    if (in->channels != ctx->channels)
        throw std::runtime_error("Invalid in ch");

    const uint32_t n = in->sample_count;
    uint32_t result = 0;
    const bool converting = ctx->reader_needed || ctx->writer_needed;

    if (!converting) {
        for (uint32_t p = 0; p < ctx->output.plane_count && p < in->plane_count; ++p)
            ctx->output.planes[p] = in->planes[p];
        result = n;
    } else if (n == 0) {
        audio_frame_fill_silence(&ctx->output);
        if (ctx->dual_stereo)
            audio_frame_fill_silence(&ctx->output2);
    } else {
        // A longer block would overrun the frames sized at creation.
        if (uint64_t(n) > uint64_t(ctx->seconds) * ctx->in_frequency || n > in->capacity)
            throw std::runtime_error("Invalid in sample count");
        float* const* floats = reinterpret_cast<float* const*>(
            ctx->writer_needed ? ctx->float_frame.planes : ctx->output.planes);
        const float* const* source = reinterpret_cast<const float* const*>(in->planes);
        if (ctx->reader_needed) {
            result = convert_frequency(&ctx->reader, &ctx->converter, floats,
                                       const_cast<const uint8_t* const*>(in->planes), n);
            source = reinterpret_cast<const float* const*>(ctx->float_frame.planes);
        } else {
            result = n;
        }
        if (ctx->writer_needed) {
            pcm_writer_write(&ctx->writer, ctx->output.planes, source, result);
            if (ctx->dual_stereo)
                pcm_writer_write(&ctx->writer, ctx->output2.planes, source + 2, result);
        }
    }

    ctx->output.sample_count = result;
    const uint32_t out_channels = ctx->output.channels;
    for (uint32_t c = 0; c < out_channels; ++c) {
        ctx->output.channel_masks[c] = in->channel_masks[c];
        ctx->output.channel_states[c] = in->channel_states[c];
    }
    if (ctx->dual_stereo) {
        ctx->output2.sample_count = result;
        for (uint32_t c = 0; c < 2; ++c) {
            ctx->output2.channel_masks[c] = in->channel_masks[2 + c];
            ctx->output2.channel_states[c] = in->channel_states[2 + c];
        }
    }
}

void audio_convert_node_close(AudioFilterNode* node)
{
    close_audio_node_context<AudioConvertContext, free_context>(node);
}
