#include "audio/audio_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct NodeDeleter {
    void operator()(AudioFilterNode* n) const { audio_filter_node_free(n); }
};
using Node = std::unique_ptr<AudioFilterNode, NodeDeleter>;

struct Frame {
    AudioFrame f;
    Frame(PcmCodec codec, uint32_t channels, uint32_t frequency, uint8_t planar, uint32_t samples)
    {
        audio_frame_init(&f);
        audio_frame_alloc(&f, codec, channels, frequency, planar, samples);
    }
    ~Frame() { audio_frame_free_data(&f); }
    float* plane(uint32_t c) { return reinterpret_cast<float*>(f.planes[c]); }
};

AudioConvertNodeParams params(uint32_t channels, PcmCodec src, uint8_t src_planar, uint32_t src_freq,
                              PcmCodec dst, uint8_t dst_planar, uint32_t dst_freq, uint8_t dual = 0)
{
    AudioConvertNodeParams p{};
    p.seconds = 1;
    p.channels = channels;
    p.src_codec = src;
    p.src_planar = src_planar;
    p.src_frequency = src_freq;
    p.dst_codec = dst;
    p.dst_planar = dst_planar;
    p.dst_frequency = dst_freq;
    p.dual_stereo = dual;
    return p;
}

Node make(const AudioConvertNodeParams& p)
{
    return Node(create_audio_convert_node(&p));
}

std::string message_of(auto&& fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

void run(AudioFilterNode* node, AudioFrame* in)
{
    node->inputs[0] = in;
    node->process(node);
}

TEST(AudioConvertNode, ResampledBlockCounts)
{
    struct Case {
        uint32_t block;
        uint32_t expected;
    } cases[] = {{44100, 48000}, {1000, 1088}};
    for (const Case& c : cases) {
        Node node = make(params(2, PcmCodec_S16LE, 0, 44100, PcmCodec_F32LE, 1, 48000));
        // Left carries 0.5, right silence: the channels must stay apart.
        Frame in(PcmCodec_S16LE, 2, 44100, 0, 44100);
        std::memset(in.f.data, 0, in.f.data_size);
        for (uint32_t i = 0; i < c.block; ++i) {
            const int16_t half = 16384;
            std::memcpy(in.f.data + 4 * i, &half, 2);
        }
        in.f.sample_count = c.block;
        run(node.get(), &in.f);
        ASSERT_EQ(node->output->sample_count, c.expected) << c.block;
        EXPECT_EQ(node->output->codec, PcmCodec_F32LE);
        EXPECT_EQ(node->output->planes[0], node->output->data) << "written into the node's own frame";
        const float* left = reinterpret_cast<const float*>(node->output->planes[0]);
        const float* right = reinterpret_cast<const float*>(node->output->planes[1]);
        EXPECT_NEAR(left[c.expected / 2], 0.5f, 1e-3);
        for (uint32_t i = 0; i < c.expected; ++i)
            ASSERT_EQ(right[i], 0.0f) << i;
    }
}

TEST(AudioConvertNode, PassThroughAndEmptyBlocks)
{
    Node node = make(params(2, PcmCodec_F32LE, 1, 48000, PcmCodec_F32LE, 1, 48000));
    Frame in(PcmCodec_F32LE, 2, 48000, 1, 48000);
    in.f.sample_count = 480;
    in.f.channel_masks[1] = 0x8;
    run(node.get(), &in.f);
    EXPECT_EQ(node->output->planes[0], in.f.planes[0]);
    EXPECT_EQ(node->output->planes[1], in.f.planes[1]);
    EXPECT_EQ(node->output->sample_count, 480u);
    EXPECT_EQ(node->output->channel_masks[1], 0x8u);

    // An empty block converts nothing and carries the input's states.
    Node conv = make(params(2, PcmCodec_S16LE, 0, 48000, PcmCodec_F32LE, 1, 48000));
    Frame empty(PcmCodec_S16LE, 2, 48000, 0, 48000);
    empty.f.sample_count = 0;
    audio_frame_fill_silence(&empty.f);
    run(conv.get(), &empty.f);
    EXPECT_EQ(conv->output->sample_count, 0u);
    EXPECT_EQ(conv->output->channel_states[0], kAudioChannelSilent);
    EXPECT_EQ(conv->output->channel_states[1], kAudioChannelSilent);
}

TEST(AudioConvertNode, SameRateCodecConversion)
{
    // S24 BE interleaved stereo to S16 LE planar: reader and writer, no resampling.
    Node node = make(params(2, PcmCodec_S24BE, 0, 48000, PcmCodec_S16LE, 1, 48000));
    Frame in(PcmCodec_S24BE, 2, 48000, 0, 48000);
    const uint8_t samples[3][6] = {{0x40, 0, 0, 0xC0, 0, 0}, {0x7F, 0xFF, 0xFF, 0, 0, 0}, {0, 0, 0, 0x80, 0, 0}};
    std::memcpy(in.f.data, samples, sizeof(samples));
    in.f.sample_count = 3;
    run(node.get(), &in.f);
    ASSERT_EQ(node->output->sample_count, 3u);
    auto s16 = [&](uint32_t c, uint32_t i) {
        int16_t v;
        std::memcpy(&v, node->output->planes[c] + 2 * i, 2);
        return v;
    };
    EXPECT_EQ(s16(0, 0), 16384);
    EXPECT_EQ(s16(1, 0), -16384);
    EXPECT_EQ(s16(0, 1), 32767);
    EXPECT_EQ(s16(1, 1), 0);
    EXPECT_EQ(s16(1, 2), -32768); // -1.0000001 saturates
}

TEST(AudioConvertNode, DualStereo)
{
    Node node = make(params(4, PcmCodec_F32LE, 1, 48000, PcmCodec_S16LE, 0, 48000, 1));
    Frame in(PcmCodec_F32LE, 4, 48000, 1, 48000);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < 10; ++i)
            in.plane(c)[i] = 0.125f * float(c + 1);
    in.f.channel_masks[2] = 0x4;
    in.f.channel_masks[3] = 0x8;
    in.f.channel_states[3] = kAudioChannelSilent;
    in.f.sample_count = 10;
    run(node.get(), &in.f);
    ASSERT_NE(node->output2, nullptr);
    EXPECT_EQ(node->output->channels, 2u);
    EXPECT_EQ(node->output2->channels, 2u);
    EXPECT_EQ(node->output2->sample_count, 10u);
    EXPECT_EQ(node->output2->channel_masks[0], 0x4u);
    EXPECT_EQ(node->output2->channel_masks[1], 0x8u);
    EXPECT_EQ(node->output2->channel_states[1], kAudioChannelSilent);
    int16_t a[4], b[4];
    std::memcpy(a, node->output->planes[0] + 4 * 9, 4);  // last stereo pair of output 1
    std::memcpy(b, node->output2->planes[0], 4);         // first pair of output 2
    EXPECT_EQ(a[0], 4096);  // 0.125 x 32767 rounded
    EXPECT_EQ(a[1], 8192);
    EXPECT_EQ(b[0], 12288);
    EXPECT_EQ(b[1], 16384); // 16383.5 rounds away from zero

    EXPECT_EQ(message_of([] { make(params(2, PcmCodec_F32LE, 1, 48000, PcmCodec_S16LE, 0, 48000, 1)); }),
              "Invalid dual stereo channels");
    EXPECT_EQ(message_of([] { make(params(4, PcmCodec_F32LE, 1, 48000, PcmCodec_S16LE, 1, 48000, 1)); }),
              "Invalid dual stereo out mode");
}

TEST(AudioConvertNode, RefusesMismatchedInput)
{
    Node node = make(params(2, PcmCodec_S16LE, 0, 48000, PcmCodec_F32LE, 1, 48000));
    Frame wrong_rate(PcmCodec_S16LE, 2, 44100, 0, 44100);
    wrong_rate.f.sample_count = 10;
    EXPECT_EQ(message_of([&] { run(node.get(), &wrong_rate.f); }), "Invalid in freq");
    Frame wrong_channels(PcmCodec_S16LE, 3, 48000, 0, 48000);
    wrong_channels.f.sample_count = 10;
    EXPECT_EQ(message_of([&] { run(node.get(), &wrong_channels.f); }), "Invalid in ch");
    // A block longer than the node was made for would overrun its frames.
    Frame too_long(PcmCodec_S16LE, 2, 48000, 0, 96000);
    too_long.f.sample_count = 96000;
    EXPECT_THROW(run(node.get(), &too_long.f), std::runtime_error);
    // The node stays usable.
    Frame ok(PcmCodec_S16LE, 2, 48000, 0, 48000);
    std::memset(ok.f.data, 0, ok.f.data_size);
    ok.f.sample_count = 48000;
    run(node.get(), &ok.f);
    EXPECT_EQ(node->output->sample_count, 48000u);

    // Only a resampling node is primed, and with one block at a time.
    EXPECT_FALSE(audio_convert_node_resamples(node.get()));
    EXPECT_EQ(message_of([&] { audio_convert_node_prime(node.get()); }), "Convert node does not resample");
    Node resampler = make(params(2, PcmCodec_S16LE, 0, 48000, PcmCodec_F32LE, 1, 44100));
    resampler->inputs[0] = &ok.f;
    audio_convert_node_prime(resampler.get());
    EXPECT_EQ(message_of([&] { audio_convert_node_prime(resampler.get()); }), "Convert node already primed");
}

TEST(AudioFilterPool, FullPoolAndFreeing)
{
    EXPECT_EQ(message_of([] { audio_filter_node_alloc(0, 0); }), "Zero input filter audio");
    AudioFilterPool pool{};
    EXPECT_EQ(message_of([&] { audio_filter_pool_alloc(&pool, 0); }), "Invalid filters count");
    audio_filter_pool_alloc(&pool, 2);
    const AudioConvertNodeParams p = params(1, PcmCodec_U8, 1, 8000, PcmCodec_F32LE, 1, 8000);
    audio_filter_pool_add(&pool, create_audio_convert_node(&p));
    audio_filter_pool_add(&pool, audio_filter_node_alloc(AudioFilterNode_Gain, 3));
    AudioFilterNode* extra = audio_filter_node_alloc(AudioFilterNode_Gain, 1);
    EXPECT_EQ(message_of([&] { audio_filter_pool_add(&pool, extra); }), "Not enough space for filter");
    audio_filter_node_free(extra);
    audio_filter_pool_free(&pool); // frees the nodes (checked by the sanitizer build)
    EXPECT_EQ(pool.nodes, nullptr);
    audio_filter_pool_free(&pool);
}

// A sine with short raised-cosine fades at both ends, as a function of time
// in seconds: band-limited, so that its ideal resampling is the same
// function read at the new rate, from the first sample to the last.
struct FadedSine {
    double seconds;
    double operator()(double t) const
    {
        const double fade = 0.02;
        double gain = 1.0;
        if (t < fade)
            gain = std::pow(std::sin(M_PI * t / (2 * fade)), 2);
        else if (t > seconds - fade)
            gain = std::pow(std::sin(M_PI * std::max(0.0, seconds - t) / (2 * fade)), 2);
        return 0.5 * gain * std::sin(2 * M_PI * 997.0 * t);
    }
};

// Blocks of one stream resampled by a primed node: every block yields its
// exact share, and the whole output is the source signal read at the new
// rate: no lead of silence, no delay, no lost tail, no seam.
struct AlignmentCase {
    uint32_t in_freq, out_freq;
    std::vector<uint32_t> blocks;
    bool last_block_said = false; // the caller says which block ends the stream
};

void check_alignment(const AlignmentCase& c)
{
    uint64_t total_in = 0;
    for (uint32_t b : c.blocks)
        total_in += b;
    const FadedSine signal{double(total_in) / c.in_freq};
    Node node = make(params(1, PcmCodec_F32LE, 1, c.in_freq, PcmCodec_F32LE, 1, c.out_freq));
    ASSERT_TRUE(audio_convert_node_resamples(node.get()));
    Frame in(PcmCodec_F32LE, 1, c.in_freq, 1, c.in_freq);
    uint64_t fed = 0;
    auto give = [&](uint32_t block) {
        for (uint32_t i = 0; i < block; ++i)
            in.plane(0)[i] = float(signal(double(fed + i) / c.in_freq));
        fed += block;
        in.f.sample_count = block;
        audio_frame_clear_silence_flags(&in.f);
        if (block == 0)
            audio_frame_fill_silence(&in.f); // marks the channels silent, as the demuxers do
        node->inputs[0] = &in.f;
    };
    auto say_last = [&](size_t b) {
        if (c.last_block_said && b + 1 == c.blocks.size())
            audio_convert_node_ends_stream(node.get());
    };
    say_last(0);
    give(c.blocks[0]);
    audio_convert_node_prime(node.get());

    std::vector<float> out;
    uint64_t handed_in = 0;
    for (size_t b = 0; b <= c.blocks.size(); ++b) {
        if (b + 1 < c.blocks.size()) {
            say_last(b + 1);
            give(c.blocks[b + 1]);
        } else
            give(0); // past the end: the demuxers' empty block
        run(node.get(), &in.f);
        if (b < c.blocks.size())
            handed_in += c.blocks[b];
        const float* o = reinterpret_cast<const float*>(node->output->planes[0]);
        out.insert(out.end(), o, o + node->output->sample_count);
        ASSERT_EQ(out.size(), uint64_t(std::llround(double(handed_in) * c.out_freq / c.in_freq))) << "block " << b;
        // The states are those of the block handed out: the last real block
        // is not silent although the empty block after it is.
        EXPECT_EQ(node->output->channel_states[0], b < c.blocks.size() ? 0u : kAudioChannelSilent) << "block " << b;
    }

    double worst = 0;
    uint64_t worst_at = 0;
    for (uint64_t j = 0; j < out.size(); ++j) {
        const double err = std::fabs(out[j] - signal(double(j) / c.out_freq));
        if (err > worst) {
            worst = err;
            worst_at = j;
        }
    }
    EXPECT_LT(worst, 1e-5) << "at output sample " << worst_at << " of " << out.size();
}

TEST(AudioConvertNode, ResampledStreamIsAlignedWithItsSource)
{
    const AlignmentCase cases[] = {
        {48000, 44100, {48000, 48000, 20000}},
        {44100, 48000, {44100, 1000, 43100, 12345}},
        {96000, 48000, {96000, 50000}},
        {44100, 48000, {7, 300, 44100, 20000}},
        // A last block shorter than the filter's reach (2 ms of a clip of
        // 2.002 s), said to end the stream: the block before it keeps its
        // whole share; and clips shorter than one block.
        {44100, 48000, {44100, 44100, 88}, true},
        {48000, 44100, {48000, 48000, 96}, true},
        {44100, 48000, {44100, 1}, true},
        {44100, 48000, {4410}, true},
        {48000, 44100, {2400}, true},
    };
    for (const AlignmentCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.in_freq) + " -> " + std::to_string(c.out_freq));
        check_alignment(c);
    }
}

} // namespace
