/*
 * Runs the channel mapping and gain nodes on hand-filled float frames and compares their output
 * planes, flags and masks with expected values. Helpers build a node from parameters; a test then
 * points the node's inputs at frames it owns, sets their sample counts, calls process and reads
 * node->output. The nodes hold plain pointers to those frames, so a frame has to stay alive and in
 * place while its node processes. Bad inputs are checked through the message of the exception
 * thrown. The mapping table and the decibel conversion are also tested directly, without a node.
 */
#include "audio/audio_gain.h"
#include "audio/audio_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release a node through the library's own function, also when a failed ASSERT
// leaves the test early.
struct NodeDeleter {
    void operator()(AudioFilterNode* n) const { audio_filter_node_free(n); }
};
using Node = std::unique_ptr<AudioFilterNode, NodeDeleter>;

// Owns an allocated frame at 48000 Hz whose samples are zeroed. sample_count stays 0 until a test
// sets it, so filling a plane alone does not make its samples valid.
struct Frame {
    AudioFrame f;
    Frame(uint32_t channels, uint32_t samples, PcmCodec codec = PcmCodec_F32LE, uint8_t planar = 1)
    {
        audio_frame_init(&f);
        audio_frame_alloc(&f, codec, channels, 48000, planar, samples);
        std::memset(f.data, 0, f.data_size);
    }
    ~Frame() { audio_frame_free_data(&f); }
    // Views the plane's bytes as host floats, which is meaningful only for F32LE frames.
    float* plane(uint32_t c) { return reinterpret_cast<float*>(f.planes[c]); }
};

// Turns a throwing call into a comparable string. Only std::runtime_error is caught, so another
// exception type still fails the test, and "<no error>" matches none of the expected messages.
std::string message_of(auto&& fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// `in_channels` is the total over all inputs, and `masks` holds one entry per input channel in
// that same running order.
Node mapping_node(uint32_t inputs, uint32_t in_channels, uint32_t out_channels, const std::vector<uint64_t>& masks)
{
    AudioMappingNodeParams p{};
    p.capacity = 48000;
    p.frequency = 48000;
    p.input_count = inputs;
    p.input_channels = in_channels;
    p.output_channels = out_channels;
    p.routing_masks = masks.data();
    return Node(create_audio_mapping_node(&p));
}

// Input channel k (counted across tracks) carries (k + 1) x (i + 1) / 8 at
// sample i: small exact values, so sums are exact.
float value(uint32_t k, uint32_t i)
{
    return float(k + 1) * float(i + 1) / 8.0f;
}

TEST(AudioMappingNode, RoutesAndSumsChannels)
{
    // Bit o of a mask sends that input channel to output o. In the row with three and five
    // sources, channel 3 has mask 3 and reaches both outputs, while channel 7 has mask 0 and
    // reaches none.
    struct Case {
        const char* name;
        std::vector<uint32_t> track_channels;
        std::vector<uint64_t> masks;
        uint32_t out_channels;
        std::vector<std::vector<uint32_t>> sources; // input channels summed into each output
    } cases[] = {
        {"two stereo tracks into stereo", {2, 2}, {1, 2, 1, 2}, 2, {{0, 2}, {1, 3}}},
        {"mono into both sides", {1}, {3}, 2, {{0}, {0}}},
        {"unrouted right channel", {2}, {1, 1}, 2, {{0, 1}, {}}},
        {"no mask at all", {2}, {0, 0}, 2, {{}, {}}},
        {"three and five sources", {2, 1, 3, 2}, {1, 2, 1, 3, 2, 2, 2, 0}, 2, {{0, 2, 3}, {1, 3, 4, 5, 6}}},
        {"5.1 layout from a mono and a 5.1 track", {1, 6}, {4, 1, 2, 4, 8, 16, 32}, 6,
         {{1}, {2}, {0, 3}, {4}, {5}, {6}}},
    };
    // 37 is odd, so processing in groups of 2, 4 or 8 would leave a remainder to handle.
    const uint32_t n = 37;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t total = 0;
        for (uint32_t ch : c.track_channels)
            total += ch;
        Node node = mapping_node(uint32_t(c.track_channels.size()), total, c.out_channels, c.masks);
        std::vector<std::unique_ptr<Frame>> frames;
        // Keeps counting across tracks, because masks and expected sources number the channels
        // that way.
        uint32_t k = 0;
        for (size_t t = 0; t < c.track_channels.size(); ++t) {
            // Frames sit behind pointers because a growing vector would otherwise copy them: two
            // copies would free the same buffer, and the addresses stored in node->inputs would go
            // stale.
            frames.push_back(std::make_unique<Frame>(c.track_channels[t], 48000));
            for (uint32_t ch = 0; ch < c.track_channels[t]; ++ch, ++k)
                for (uint32_t i = 0; i < n; ++i)
                    frames.back()->plane(ch)[i] = value(k, i);
            frames.back()->f.sample_count = n;
            node->inputs[t] = &frames.back()->f;
        }
        // Run twice: the second block must not accumulate onto the first.
        for (int round = 0; round < 2; ++round) {
            node->process(node.get());
            ASSERT_EQ(node->output->sample_count, n);
            for (uint32_t o = 0; o < c.out_channels; ++o) {
                const float* out = reinterpret_cast<const float*>(node->output->planes[o]);
                for (uint32_t i = 0; i < n; ++i) {
                    float expected = 0.0f;
                    for (uint32_t s : c.sources[o])
                        expected += value(s, i);
                    ASSERT_EQ(out[i], expected) << "output " << o << " sample " << i;
                }
                // An output without sources must be flagged silent as well as hold zeros.
                EXPECT_EQ(node->output->channel_states[o], c.sources[o].empty() ? kAudioChannelSilent : 0u)
                    << "output " << o;
            }
        }
    }
}

TEST(AudioTrackMapping, ManySourcesAddLeftToRight)
{
    AudioTrackMapping m;
    audio_track_mapping_init(&m);
    const uint64_t masks[7] = {1, 1, 1, 1, 1, 1, 1};
    audio_track_mapping_build(&m, 7, 1, masks);
    ASSERT_EQ(m.entries[0].source_count, 7u);
    // In float, only this order gives 1.875: 1e8 swallows the first 1.0.
    const float v[7] = {1e8f, 1.0f, -1e8f, 1.0f, 0.5f, 0.25f, 0.125f};
    const float* in[7];
    for (int i = 0; i < 7; ++i)
        in[i] = &v[i];
    // Floats near 1e8 are 8 apart, so 1e8 + 1 stays 1e8 and -1e8 brings the sum to 0; then 1 + 0.5
    // + 0.25 = 1.75, and the seventh source makes 1.875. Cancelling the large values first would
    // give 2.875. Building again on the same object must replace the earlier table.
    for (uint32_t count : {6u, 7u}) {
        audio_track_mapping_build(&m, count, 1, masks);
        // A nonzero start shows that mixing overwrites the output instead of adding to it.
        float out = -1.0f;
        float* outs[1] = {&out};
        audio_track_mapping_mix(&m, outs, in, 1);
        EXPECT_EQ(out, count == 6 ? 1.75f : 1.875f) << count;
    }
    audio_track_mapping_free(&m);

    EXPECT_EQ(message_of([&] { audio_track_mapping_build(&m, 0, 2, masks); }), "Invalid tracks count In,out (0)");
    EXPECT_EQ(message_of([&] { audio_track_mapping_build(&m, 2, 0, masks); }), "Invalid tracks count In,out (0)");
}

TEST(AudioMappingNode, InputChecks)
{
    const std::vector<uint64_t> masks = {1, 2};
    Node node = mapping_node(1, 2, 2, masks);
    // Each frame here differs from the accepted form in one property, so the message identifies
    // the check that fired.
    Frame interleaved(2, 48000, PcmCodec_F32LE, 0);
    node->inputs[0] = &interleaved.f;
    EXPECT_EQ(message_of([&] { node->process(node.get()); }), "Invalid data layout");
    Frame s16(2, 48000, PcmCodec_S16LE, 1);
    node->inputs[0] = &s16.f;
    EXPECT_EQ(message_of([&] { node->process(node.get()); }), "Invalid data type");
    Frame three(3, 48000);
    node->inputs[0] = &three.f;
    EXPECT_EQ(message_of([&] { node->process(node.get()); }), "Invalid channels count in");
    // Fewer channels than declared would leave sources without a plane.
    Frame mono(1, 48000);
    node->inputs[0] = &mono.f;
    EXPECT_EQ(message_of([&] { node->process(node.get()); }), "Invalid channels count in");
    // The mono frame is still attached, so this message shows that the input count is checked
    // before the channel counts.
    node->input_count = 2;
    EXPECT_EQ(message_of([&] { node->process(node.get()); }), "Inconsistent inputs mapping");
    // Restores the count the node was created with before the node is freed.
    node->input_count = 1;
}

TEST(AudioMappingNode, LongerSecondInputRaisesTheBlock)
{
    const std::vector<uint64_t> masks = {1, 1};
    Node node = mapping_node(2, 2, 1, masks);
    Frame a(1, 48000), b(1, 48000);
    // Both planes are filled for 200 samples although `a` will declare only 100.
    for (uint32_t i = 0; i < 200; ++i) {
        a.plane(0)[i] = 1.0f;
        b.plane(0)[i] = 2.0f;
    }
    a.f.sample_count = 100;
    b.f.sample_count = 200;
    node->inputs[0] = &a.f;
    node->inputs[1] = &b.f;
    node->process(node.get());
    EXPECT_EQ(node->output->sample_count, 200u);
    // The block takes the longest count, and the shorter input is read over all of it: 1 + 2 = 3
    // at sample 199, beyond a's own count.
    EXPECT_EQ(reinterpret_cast<float*>(node->output->planes[0])[199], 3.0f);

    // An empty block mixes nothing.
    a.f.sample_count = 0;
    b.f.sample_count = 0;
    node->process(node.get());
    EXPECT_EQ(node->output->sample_count, 0u);
}

// `gains` is a local copy that dies on return, so gains_db is valid only during the create call.
Node gain_node(std::vector<float> gains, uint8_t clip)
{
    AudioGainNodeParams p{};
    p.frequency = 48000;
    p.capacity = 48000;
    p.channels = uint32_t(gains.size());
    p.gains_db = gains.data();
    p.clip = clip;
    return Node(create_audio_gain_node(&p));
}

TEST(AudioGain, Factors)
{
    // The factor is 10^(dB / 20): -20 gives 0.1 and 20 gives 10.
    struct Case {
        float db, factor;
    } cases[] = {{0.0f, 1.0f}, {-6.0f, 0.5011872f}, {6.0f, 1.9952623f}, {-20.0f, 0.1f}, {20.0f, 10.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(audio_gain_factor(c.db), c.factor) << c.db;
    // Unity must be exact, not merely close.
    EXPECT_EQ(audio_gain_factor(0.0f), 1.0f);
    EXPECT_EQ(audio_gain_factor(-6.0f), 0.5011872f);
}

TEST(AudioGainNode, ScalesClipsAndPassesThrough)
{
    // At +6 dB, 0.6 becomes 1.197 and clips to 1. Attenuated samples clip too: 2.0 at -6 dB is
    // 1.0023744, limited to 1 only when clip is set.
    struct Case {
        float db;
        uint8_t clip;
        float in, out;
    } cases[] = {
        {6.0f, 1, 0.6f, 1.0f},        {6.0f, 1, -0.6f, -1.0f},      {6.0f, 1, 0.25f, 0.4988156f},
        {6.0f, 0, 0.6f, 1.1971575f},  {-6.0f, 1, 2.0f, 1.0f},       {-6.0f, 1, 1.0f, 0.5011872f},
        {-6.0f, 0, 2.0f, 1.0023744f},
    };
    for (const Case& c : cases) {
        Node node = gain_node({0.0f, c.db}, c.clip);
        Frame in(2, 48000);
        for (uint32_t i = 0; i < 21; ++i) {
            in.plane(0)[i] = c.in;
            in.plane(1)[i] = c.in;
        }
        in.f.sample_count = 21;
        // Differs from channel 1's default mask of 2, so finding it in the output proves it came
        // from the input.
        in.f.channel_masks[1] = 0x20;
        node->inputs[0] = &in.f;
        node->process(node.get());
        ASSERT_EQ(node->output->sample_count, 21u);
        const float* scaled = reinterpret_cast<const float*>(node->output->planes[1]);
        // A scaled channel goes to the node's own buffer, leaving the input unchanged.
        EXPECT_NE(node->output->planes[1], in.f.planes[1]);
        for (uint32_t i = 0; i < 21; ++i)
            ASSERT_FLOAT_EQ(scaled[i], c.out) << c.db << " " << c.in << " sample " << i;
        // At 0 dB the output plane is the input plane itself, so nothing is copied or clipped, not
        // even the row with 2.0.
        EXPECT_EQ(node->output->planes[0], in.f.planes[0]) << "0 dB passes the plane through";
        EXPECT_EQ(node->output->channel_masks[1], 0x20u);
    }
}

TEST(AudioGainNode, SilentChannelsNeverTouchTheInput)
{
    Node node = gain_node({0.0f, 6.0f}, 1);
    Frame in(2, 48000);
    for (uint32_t i = 0; i < 10; ++i) {
        in.plane(0)[i] = 0.5f;
        in.plane(1)[i] = 0.5f;
    }
    in.f.sample_count = 10;
    node->inputs[0] = &in.f;
    node->process(node.get()); // channel 0 now points into the input
    ASSERT_EQ(node->output->planes[0], in.f.planes[0]);

    // The flag outweighs the samples: the planes still hold 0.5, but the output must be zeros.
    // Output plane 0 still aliases the input from the first run, so the node has to switch back to
    // its own buffer before writing, or it would erase the caller's samples.
    in.f.channel_states[0] = kAudioChannelSilent;
    in.f.channel_states[1] = kAudioChannelSilent;
    node->process(node.get());
    for (uint32_t c = 0; c < 2; ++c) {
        const float* out = reinterpret_cast<const float*>(node->output->planes[c]);
        EXPECT_NE(node->output->planes[c], in.f.planes[c]);
        for (uint32_t i = 0; i < 10; ++i) {
            ASSERT_EQ(out[i], 0.0f);
            ASSERT_EQ(in.plane(c)[i], 0.5f) << "the input keeps its samples";
        }
        EXPECT_EQ(node->output->channel_states[c], kAudioChannelSilent);
    }
}

TEST(AudioGainNode, InputChecks)
{
    Node stereo = gain_node({1.0f, 1.0f}, 1);
    // As with the mapping node, each frame breaks one requirement only: layout, then codec, then
    // channel count.
    Frame packed(2, 48000, PcmCodec_F32LE, 0);
    stereo->inputs[0] = &packed.f;
    EXPECT_EQ(message_of([&] { stereo->process(stereo.get()); }), "Invalid packed");
    Frame s16(2, 48000, PcmCodec_S16LE, 1);
    stereo->inputs[0] = &s16.f;
    EXPECT_EQ(message_of([&] { stereo->process(stereo.get()); }), "Invalid input format");
    Frame three(3, 48000);
    stereo->inputs[0] = &three.f;
    EXPECT_EQ(message_of([&] { stereo->process(stereo.get()); }), "Inconsistent channels count");

    // A mono frame counts as planar whatever was asked.
    Node mono = gain_node({-6.0f}, 1);
    // Requested as interleaved, yet it must get past the "Invalid packed" check.
    Frame one(1, 48000, PcmCodec_F32LE, 0);
    one.plane(0)[0] = 1.0f;
    one.f.sample_count = 1;
    mono->inputs[0] = &one.f;
    mono->process(mono.get());
    EXPECT_EQ(reinterpret_cast<float*>(mono->output->planes[0])[0], 0.5011872f);
}

} // namespace
