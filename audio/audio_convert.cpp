/*
 * Converts audio blocks between codecs, layouts and sample rates in one filter node. A block is
 * decoded to float planes, run through one libsamplerate state per channel when the rates differ,
 * and encoded to one output frame or two stereo ones; steps the formats don't need are left out.
 * Resampled samples wait in pending buffers between feed and take, so the amount made and the
 * amount handed out can differ from block to block, while running totals fix the length of each
 * share. A resampling node may be primed once, before its first process call, and then hands out
 * the block before the one it is given.
 */
#include "audio/audio_convert.h"

#include "platform/log.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The library's own text goes to the debug log; callers get one fixed message.
[[noreturn]] void throw_src_error(int code)
{
    platform::log_debug("Sample rate error : %s\n", src_strerror(code));
    throw std::runtime_error("Frequency conversion error");
}

// round(total_in x out / in), halves up, exactly.
uint64_t expected_output(uint64_t total_in, uint32_t in_frequency, uint32_t out_frequency)
{
    // Doubling both sides adds the half without fractions. From 48000 to 44100, 1000 samples give
    // 918.75, so 919, and 2000 give 1837.5, so 1838. The 128 bits hold the product of a 64-bit
    // total and a 32-bit rate.
    const unsigned __int128 num = (unsigned __int128)total_in * out_frequency * 2 + in_frequency;
    return uint64_t(num / (uint64_t(in_frequency) * 2));
}

// Output over input, the direction libsamplerate expects in src_ratio: 48000 to 44100 gives
// 0.91875.
double ratio_of(const FrequencyConverter* conv)
{
    return double(conv->out_frequency) / double(conv->in_frequency);
}

// Runs `state` over `count` input samples, appending what it produces to
// `out` from `out_count` on; with `end_of_input` it goes on until the
// converter has given out everything it holds. Returns the new count.
size_t run(SRC_STATE* state, double ratio, const float* in, size_t count, bool end_of_input, std::vector<float>& out,
           size_t out_count)
{
    size_t used_total = 0;
    for (;;) {
        const size_t remaining = count - used_total;
        // The extra 512 leaves room for output held back from earlier input. For 1000 samples at
        // 0.91875 that makes 919 + 512 = 1431.
        const size_t room = size_t(std::ceil(double(remaining) * ratio)) + 512;
        // The vector's size is just buffer space; the number of valid samples is out_count.
        if (out.size() < out_count + room)
            out.resize(out_count + room);
        SRC_DATA d;
        d.data_in = in ? in + used_total : nullptr;
        // Taken after the resize, which can move the buffer.
        d.data_out = out.data() + out_count;
        d.input_frames = long(remaining);
        d.output_frames = long(out.size() - out_count);
        d.input_frames_used = 0;
        d.output_frames_gen = 0;
        d.end_of_input = end_of_input ? 1 : 0;
        d.src_ratio = ratio;
        const int err = src_process(state, &d);
        if (err != 0)
            throw_src_error(err);
        used_total += size_t(d.input_frames_used);
        out_count += size_t(d.output_frames_gen);
        // Before the end of input, using up the samples is enough to stop; what the filter still
        // holds comes out in later calls.
        if (used_total >= count && !end_of_input)
            break;
        // At the end of input this is the normal way out, once the filter is empty. It also ends
        // the loop if the library makes no progress with input left, which the warning below
        // reports.
        if (d.input_frames_used == 0 && d.output_frames_gen == 0)
            break;
    }
    if (used_total < count)
        platform::log_warning("Warning : not all input samples used for frequency conv (Expected %u ; found %ld)\n",
                    unsigned(count), long(used_total));
    return out_count;
}

// Runs every channel's converter over its plane and keeps the smallest count
// (all channels run the same converter on the same samples, so the counts
// agree).
void run_channels(FrequencyConverter* conv, const float* const* in, size_t count, bool end_of_input)
{
    const double ratio = ratio_of(conv);
    // Stays the result when every channel is skipped.
    size_t new_count = conv->pending_count;
    bool first = true;
    for (uint32_t c = 0; c < conv->channels; ++c) {
        if (!conv->states[c])
            continue;
        // The channels append at the same old pending_count, so it may change only after the loop.
        const size_t produced = run(conv->states[c], ratio, in ? in[c] : nullptr, count, end_of_input,
                                    conv->pending[c], conv->pending_count);
        // The first converted channel replaces the starting value, which would otherwise win the
        // minimum and hide the new samples.
        new_count = first ? produced : std::min(new_count, produced);
        first = false;
    }
    conv->pending_count = new_count;
}

// count must not exceed pending_count, or the unsigned subtraction wraps; both callers clamp it.
// Dropping 919 of 1000 moves the last 81 to the front.
void drop_pending(FrequencyConverter* conv, size_t count)
{
    for (uint32_t c = 0; c < conv->channels; ++c) {
        if (!conv->states[c])
            continue;
        std::vector<float>& p = conv->pending[c];
        // memmove, as the two ranges can overlap.
        std::memmove(p.data(), p.data() + count, (conv->pending_count - count) * sizeof(float));
    }
    conv->pending_count -= count;
}

// Output that was handed out as silence before the converter made it is
// dropped as it arrives, so that what follows stays in place.
void settle_deficit(FrequencyConverter* conv)
{
    // With a deficit of 50 and 30 samples pending, all 30 go and 20 remain owed; if 100 arrive
    // next, 20 are dropped and 80 kept.
    const size_t n = size_t(std::min<uint64_t>(conv->deficit, conv->pending_count));
    if (n == 0)
        return;
    drop_pending(conv, n);
    conv->deficit -= n;
}

// The converter's states are raw library handles that its vectors don't release, so they are freed
// before the delete.
void free_context(AudioConvertContext* ctx)
{
    pcm_reader_free(&ctx->reader);
    frequency_converter_free(&ctx->converter);
    audio_frame_free_data(&ctx->float_frame);
    audio_frame_free_data(&ctx->output);
    audio_frame_free_data(&ctx->output2);
    delete ctx;
}

void check_format(const AudioConvertContext* ctx, const AudioFrame* in)
{
    // The ratio and the number of converter states were fixed at creation, so a block with another
    // rate or channel count can't be taken.
    if (in->frequency != ctx->in_frequency)
        throw std::runtime_error("Invalid in freq");
    if (in->channels != ctx->channels)
        throw std::runtime_error("Invalid in ch");
}

// A longer block would overrun the frames sized at creation.
void check_length(const AudioConvertContext* ctx, const AudioFrame* in)
{
    const uint32_t n = in->sample_count;
    // Multiplied in 64 bits so that the product can't wrap. With 2 seconds at 48000 the limit is
    // 96000 samples, and the frame's own capacity may set a lower one.
    if (uint64_t(n) > uint64_t(ctx->seconds) * ctx->in_frequency || n > in->capacity)
        throw std::runtime_error("Invalid in sample count");
}

// Decodes a block into the reader's float planes and feeds it to the
// converter.
void feed_block(AudioConvertContext* ctx, const AudioFrame* in)
{
    const uint32_t n = in->sample_count;
    if (n == 0)
        return;
    pcm_reader_reserve(&ctx->reader, n);
    pcm_reader_read(&ctx->reader, ctx->reader.float_planes, const_cast<const uint8_t* const*>(in->planes), n);
    frequency_converter_feed(&ctx->converter, ctx->reader.float_planes, n);
}

// Feeds a block given to prime or process; the stream's last block drains
// the converter at once.
void feed_given_block(AudioConvertContext* ctx, const AudioFrame* in)
{
    feed_block(ctx, in);
    if (ctx->ends_stream)
        frequency_converter_drain(&ctx->converter);
    // The flag speaks of one block; left set, it would drain the converter after each later block
    // as well.
    ctx->ends_stream = 0;
}

} // namespace

void frequency_converter_setup(FrequencyConverter* conv, uint32_t channels, uint32_t in_frequency,
                               uint32_t out_frequency, uint64_t skip_mask)
{
    // Freeing first lets a converter be set up again without leaking its old states.
    frequency_converter_free(conv);
    conv->channels = channels;
    conv->in_frequency = in_frequency;
    conv->out_frequency = out_frequency;
    conv->skip_mask = skip_mask;
    conv->total_fed = 0;
    conv->total_in = 0;
    conv->total_out = 0;
    conv->deficit = 0;
    conv->drained = 0;
    conv->states.assign(channels, nullptr);
    conv->pending.assign(channels, std::vector<float>());
    for (uint32_t c = 0; c < channels; ++c) {
        // Shifting a 64-bit value by 64 or more is undefined, so channels from 64 on can't be
        // masked out.
        if (c < 64 && (skip_mask >> c) & 1)
            continue;
        int err = 0;
        // One mono converter per channel, since the data is planar and libsamplerate expects
        // several channels to be interleaved.
        conv->states[c] = src_new(SRC_SINC_BEST_QUALITY, 1, &err);
        if (!conv->states[c])
            throw_src_error(err);
    }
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

void frequency_converter_feed(FrequencyConverter* conv, const float* const* in, uint32_t samples)
{
    if (samples == 0)
        return;
    // Input after a drain begins a new stream, so the filter history is cleared to keep the old
    // end out of the new start. The totals run on, so the rounding of shares continues across
    // streams.
    if (conv->drained) {
        for (SRC_STATE* s : conv->states)
            if (s)
                src_reset(s);
        conv->drained = 0;
    }
    run_channels(conv, in, samples, false);
    conv->total_fed += samples;
    settle_deficit(conv);
}

void frequency_converter_drain(FrequencyConverter* conv)
{
    // Makes a repeated drain harmless, so process can call it even after ends_stream has already
    // drained the converter.
    if (conv->drained)
        return;
    // A few samples of silence past the end, where the converter itself
    // would stop short of the last output sample.
    const size_t pad = size_t(std::ceil(2.0 / ratio_of(conv))) + 2;
    // From 48000 to 24000 the ratio is 0.5, so pad is 4 + 2 = 6 zeros. They are not added to
    // total_fed and so earn no output share of their own.
    const std::vector<float> silence(pad, 0.0f);
    // The channels can share one buffer of zeros, as it is only read.
    std::vector<const float*> planes(conv->channels, silence.data());
    run_channels(conv, planes.data(), pad, true);
    conv->drained = 1;
    settle_deficit(conv);
}

// The planes in out need room for the whole returned count, silence included.
uint32_t frequency_converter_take(FrequencyConverter* conv, float* const* out, uint32_t in_samples)
{
    if (conv->total_in + in_samples > conv->total_fed)
        throw std::runtime_error("Frequency conversion past its input");
    // The share is the difference of two rounded totals, so rounding errors don't add up. From
    // 48000 to 44100, blocks of 1000 yield 919, 919 and 918, which makes 2756 after 3000 samples,
    // the rounded 2756.25.
    const uint64_t target = expected_output(conv->total_in + in_samples, conv->in_frequency, conv->out_frequency);
    const size_t wanted = size_t(target - conv->total_out);
    const size_t take = std::min(wanted, conv->pending_count);
    // After a drain no more output can come for this stream, so falling short is not reported.
    if (take < wanted && !conv->drained)
        platform::log_warning("Warning : frequency conversion behind (Expected %u ; found %u)\n", unsigned(wanted),
                    unsigned(take));
    for (uint32_t c = 0; c < conv->channels; ++c) {
        if (!conv->states[c])
            continue;
        std::memcpy(out[c], conv->pending[c].data(), take * sizeof(float));
        std::fill(out[c] + take, out[c] + wanted, 0.0f);
    }
    drop_pending(conv, take);
    // If 919 are wanted and 900 are pending, 19 zeros are written and the next 19 samples to
    // arrive are dropped.
    conv->deficit += wanted - take;
    conv->total_in += in_samples;
    conv->total_out = target;
    // A drain can come while an earlier block's share is still waiting, so pending has to survive
    // until the totals meet.
    if (conv->drained && conv->total_in == conv->total_fed) {
        // The stream is over: what the converter made past its share goes.
        conv->pending_count = 0;
        conv->deficit = 0;
    }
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

        // One channel counts as planar, so mono F32 at one rate passes through whatever its layout
        // flags say.
        const uint8_t src_planar = params->channels == 1 ? 1 : params->src_planar;
        const uint8_t dst_planar = params->channels == 1 ? 1 : params->dst_planar;
        // The split pairs channels 0 and 1 in output and 2 and 3 in output2, which takes exactly
        // four channels and interleaved frames.
        if (ctx->dual_stereo) {
            if (params->channels != 4)
                throw std::runtime_error("Invalid dual stereo channels");
            if (dst_planar)
                throw std::runtime_error("Invalid dual stereo out mode");
        }
        ctx->resample = params->src_frequency != params->dst_frequency;
        // Resampling needs the reader even for planar float, as feed_block hands the converter the
        // reader's own planes.
        ctx->reader_needed =
            ctx->resample || !(params->src_codec == PcmCodec_F32LE && src_planar);
        ctx->writer_needed = !(params->dst_codec == PcmCodec_F32LE && dst_planar);

        if (ctx->reader_needed) {
            AudioFormat in;
            audio_format_set(&in, params->src_codec, params->channels, params->src_frequency, src_planar);
            pcm_reader_setup(&ctx->reader, &in, 0, params->dst_frequency, 1, params->seconds);
        }
        if (ctx->resample) {
            frequency_converter_setup(&ctx->converter, params->channels, params->src_frequency,
                                      params->dst_frequency, 0);
            // Sized here because prime and process copy into it without growing it.
            ctx->ahead_states.assign(params->channels, 0);
        }
        if (ctx->writer_needed) {
            AudioFormat out;
            // For dual stereo the writer is set up for two channels and used twice per block.
            audio_format_set(&out, params->dst_codec, ctx->dual_stereo ? 2 : params->channels,
                             params->dst_frequency, dst_planar);
            pcm_writer_setup(&ctx->writer, &out);
        }

        // Computed in 64 bits, since rate times seconds can pass the 32-bit capacity of a frame.
        const uint64_t capacity = uint64_t(params->dst_frequency) * params->seconds;
        if (capacity > UINT32_MAX)
            throw std::runtime_error("Invalid audio capacity (too large)");
        // Holds samples on their way to the writer, after any resampling, hence the output rate
        // and the planar layout.
        audio_frame_alloc(&ctx->float_frame, PcmCodec_F32LE, params->channels, params->dst_frequency, 1,
                          uint32_t(capacity));
        audio_frame_alloc(&ctx->output, params->dst_codec, ctx->dual_stereo ? 2 : params->channels,
                          params->dst_frequency, dst_planar, uint32_t(capacity));
        if (ctx->dual_stereo)
            audio_frame_alloc(&ctx->output2, params->dst_codec, 2, params->dst_frequency, dst_planar,
                              uint32_t(capacity));
        // Set in both cases, but the frame is given storage for dual stereo only, so it carries
        // samples only then.
        node->output2 = &ctx->output2;
        return &ctx->output;
    };
    return create_audio_node<AudioConvertContext>(AudioFilterNode_Convert, 1,
                                                  audio_convert_node_process, audio_convert_node_close, setup);
}

bool audio_convert_node_resamples(const AudioFilterNode* node)
{
    const auto* ctx = node ? static_cast<const AudioConvertContext*>(node->context) : nullptr;
    return ctx && ctx->resample;
}

// Nothing clears ahead afterwards, so a node is primed once in its life and from then on stays one
// block behind its input.
void audio_convert_node_prime(AudioFilterNode* node)
{
    auto* ctx = static_cast<AudioConvertContext*>(node->context);
    const AudioFrame* in = node->inputs ? node->inputs[0] : nullptr;
    if (!ctx || !in)
        throw std::runtime_error("Invalid inputs");
    if (!ctx->resample)
        throw std::runtime_error("Convert node does not resample");
    if (ctx->ahead)
        throw std::runtime_error("Convert node already primed");
    check_format(ctx, in);
    check_length(ctx, in);
    feed_given_block(ctx, in);
    ctx->ahead = 1;
    ctx->ahead_samples = in->sample_count;
    // Copied, since the caller's frame may hold another block by the time this one is handed out.
    std::copy(in->channel_states, in->channel_states + ctx->channels, ctx->ahead_states.begin());
}

void audio_convert_node_ends_stream(AudioFilterNode* node)
{
    auto* ctx = node ? static_cast<AudioConvertContext*>(node->context) : nullptr;
    if (ctx && ctx->resample)
        ctx->ends_stream = 1;
}

// On a primed node the calls run prime(A), process(B), process(empty): the second puts A's share
// in the output, the third drains and gives B's. A resampling node that was not primed gives the
// share of the block it gets and drains each time.
void audio_convert_node_process(AudioFilterNode* node)
{
    auto* ctx = static_cast<AudioConvertContext*>(node->context);
    const AudioFrame* in = node->inputs ? node->inputs[0] : nullptr;
    if (!ctx || !in)
        throw std::runtime_error("Invalid inputs");
    check_format(ctx, in);

    const uint32_t n = in->sample_count;
    uint32_t result = 0;
    const bool converting = ctx->reader_needed || ctx->writer_needed;
    if (converting)
        check_length(ctx, in);
    // Without a writer the output is planar float itself, so samples go straight into its planes
    // and skip the float frame.
    float* const* floats =
        reinterpret_cast<float* const*>(ctx->writer_needed ? ctx->float_frame.planes : ctx->output.planes);
    const float* const* source = reinterpret_cast<const float* const*>(in->planes);
    // Channel states of the block handed out.
    uint32_t handed_states[kAudioMaxChannels];
    std::copy(in->channel_states, in->channel_states + ctx->channels, handed_states);

    if (!converting) {
        // The output borrows the input's planes here, so it stays valid only as long as they do.
        for (uint32_t p = 0; p < ctx->output.plane_count && p < in->plane_count; ++p)
            ctx->output.planes[p] = in->planes[p];
        result = n;
    } else if (ctx->resample) {
        // The block handed out is the one fed ahead, when there is one; the
        // block given now waits in its place.
        feed_given_block(ctx, in);
        uint32_t block = n;
        bool input_follows = false;
        if (ctx->ahead) {
            block = ctx->ahead_samples;
            // Only a non-empty block supplies the samples the filter needs past the end of the
            // waiting one.
            input_follows = n > 0;
            // The waiting states are read out first, because the next line overwrites them with
            // the new block's.
            std::copy(ctx->ahead_states.begin(), ctx->ahead_states.end(), handed_states);
            std::copy(in->channel_states, in->channel_states + ctx->channels, ctx->ahead_states.begin());
            ctx->ahead_samples = n;
        }
        if (block > 0) {
            if (!input_follows)
                frequency_converter_drain(&ctx->converter);
            result = frequency_converter_take(&ctx->converter, floats, block);
            // Matters only when a writer follows; otherwise take has already filled the output
            // planes.
            source = reinterpret_cast<const float* const*>(ctx->float_frame.planes);
        }
    } else if (n > 0) {
        if (ctx->reader_needed) {
            pcm_reader_read(&ctx->reader, floats, const_cast<const uint8_t* const*>(in->planes), n);
            source = reinterpret_cast<const float* const*>(ctx->float_frame.planes);
        }
        result = n;
    }
    if (converting) {
        if (result == 0) {
            // The whole frame: its count is still the last block's.
            ctx->output.sample_count = 0;
            audio_frame_fill_silence(&ctx->output);
            if (ctx->dual_stereo) {
                ctx->output2.sample_count = 0;
                audio_frame_fill_silence(&ctx->output2);
            }
        } else if (ctx->writer_needed) {
            pcm_writer_write(&ctx->writer, ctx->output.planes, source, result);
            // Planes are in channel order, so source + 2 starts at the third channel.
            if (ctx->dual_stereo)
                pcm_writer_write(&ctx->writer, ctx->output2.planes, source + 2, result);
        }
    }

    ctx->output.sample_count = result;
    const uint32_t out_channels = ctx->output.channels;
    for (uint32_t c = 0; c < out_channels; ++c) {
        // Masks come from the current input, while states belong to the block handed out, which on
        // a primed node is the earlier one.
        ctx->output.channel_masks[c] = in->channel_masks[c];
        ctx->output.channel_states[c] = handed_states[c];
    }
    if (ctx->dual_stereo) {
        ctx->output2.sample_count = result;
        for (uint32_t c = 0; c < 2; ++c) {
            ctx->output2.channel_masks[c] = in->channel_masks[2 + c];
            ctx->output2.channel_states[c] = handed_states[2 + c];
        }
    }
}

void audio_convert_node_close(AudioFilterNode* node)
{
    close_audio_node_context<AudioConvertContext, free_context>(node);
}
