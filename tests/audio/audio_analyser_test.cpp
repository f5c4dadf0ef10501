/*
 * Checks the loudness, peak and silence figures of the R128 analyser, and the range handling of
 * the generic analyser around it, with synthetic signals whose right answers can be worked out by
 * hand. A test describes its input with r128_params, creates an analyser, pushes a signal through
 * feed one block at a time, and then calls results, which makes the analyser compute its figures
 * before they are read. The last test swaps in its own process callback, so that the skipping and
 * limiting of samples can be watched without any measuring. That callback reports through the
 * global g_seen, which has to be reset for each case.
 */
#include "audio/audio_analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;

struct AnalyserCloser {
    void operator()(AudioAnalyser* a) const { audio_analyser_close(a); }
};
using Analyser = std::unique_ptr<AudioAnalyser, AnalyserCloser>;

// Runs fn and returns the text of the std::runtime_error it throws, or a fixed marker when it
// returns normally, so a missing error shows up as a failed string comparison. Exceptions of other
// types pass through to the test framework.
std::string message_of(auto&& fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

double db_to_amplitude(double db)
{
    // Amplitude, not power, hence 20: -20 dB gives 0.1 and -6.02 dB gives 0.5.
    return std::pow(10.0, db / 20.0);
}

// signal(channel, sample index) -> value in [-1, 1]
using Signal = std::function<double(uint32_t, uint64_t)>;

Signal sine(double freq, double dbfs, std::vector<uint32_t> channels, double phase = 0.0)
{
    const double amp = db_to_amplitude(dbfs);
    // Captures by value, because the returned function outlives the arguments it was built from.
    return [=](uint32_t c, uint64_t i) {
        for (uint32_t k : channels)
            if (k == c)
                return amp * std::sin(2 * M_PI * freq * double(i) / kRate + phase);
        // Channels not listed get exact zeros, which a silence or minus infinity check depends on.
        return 0.0;
    };
}

// Feeds `seconds` of the signal in one-second blocks; returns what the last
// call of audio_analyser_process returned.
bool feed(AudioAnalyser* a, uint32_t channels, PcmCodec codec, uint8_t planar, const Signal& signal,
          double seconds)
{
    AudioFrame f;
    audio_frame_init(&f);
    audio_frame_alloc(&f, codec, channels, kRate, planar, kRate);
    // A fraction of a second becomes a shorter last block: 0.5 s is 24000 samples in a frame with
    // room for 48000.
    const uint64_t total = uint64_t(seconds * kRate);
    bool more = true;
    // The loop goes on even after the analyser has returned false, so an answer from an earlier
    // block is overwritten. Tests that look for a stop use a single block per call.
    for (uint64_t start = 0; start < total; start += kRate) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kRate, total - start));
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t i = 0; i < n; ++i) {
                // The index runs on from block to block, so a sine has no phase jump at the seams;
                // it starts again at 0 with the next call of feed.
                const double v = signal(c, start + i);
                // Planes lie a full capacity apart, however few samples are filled: in a
                // 24000-sample block channel 1 still starts at index 48000. Interleaved samples of
                // one instant lie side by side.
                const size_t index = f.planar ? size_t(c) * f.capacity + i : size_t(i) * channels + c;
                if (codec == PcmCodec_F32LE) {
                    const float x = float(v);
                    std::memcpy(f.data + index * 4, &x, 4);
                } else {
                    // Whatever is not F32LE is written as 16-bit samples. Scaling by 32767 keeps
                    // both +1 and -1 in range.
                    const int16_t x = int16_t(std::lround(v * 32767.0));
                    std::memcpy(f.data + index * 2, &x, 2);
                }
            }
        }
        f.sample_count = n;
        more = audio_analyser_process(a, &f);
    }
    audio_frame_free_data(&f);
    return more;
}

R128AnalyserParams r128_params(uint32_t channels, PcmCodec codec = PcmCodec_F32LE, uint8_t planar = 0)
{
    // Fields not set below stay zero, the start and the limit of the analysed range among them, so
    // the whole input is measured.
    R128AnalyserParams p{};
    p.seconds = 1;
    p.channels = channels;
    p.codec = codec;
    p.planar = planar;
    p.frequency = kRate;
    return p;
}

// The last flag, the silence check, stays off: it makes processing return false at the first
// sound, and the level tests expect to be asked for more.
const R128AnalyserFlags kAll = {1, 1, 1, 1, 0};

// The figures exist only after the compute call. The reference leads into the analyser's results,
// so the analyser must stay open while they are read.
const R128AnalyserResults& results(AudioAnalyser* a)
{
    audio_analyser_compute_results(a);
    return *static_cast<const R128AnalyserResults*>(a->results);
}

// EBU Tech 3341 cases 1 and 2: a 1 kHz stereo sine at -23 and -33 dBFS
// reads -23.0 and -33.0 LUFS, whatever the sample layout on the way in.
TEST(R128Analyser, Tech3341SineLevels)
{
    struct Case {
        double dbfs;
        PcmCodec codec;
        uint8_t planar;
        uint8_t converted;
    } cases[] = {
        {-23.0, PcmCodec_F32LE, 0, 0},
        {-23.0, PcmCodec_F32LE, 1, 1},
        {-23.0, PcmCodec_S16LE, 0, 0},
        {-33.0, PcmCodec_F32LE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dbfs) + " codec " + std::to_string(c.codec) + " planar " +
                     std::to_string(c.planar));
        const R128AnalyserParams p = r128_params(2, c.codec, c.planar);
        Analyser a(create_r128_analyser(&p, &kAll));
        // Of these layouts only planar float goes through the converter; interleaved float and
        // interleaved 16-bit are taken as they come.
        EXPECT_EQ(static_cast<R128AnalyserState*>(a->state)->use_convert, c.converted);
        // Four seconds fill the 3 s short-term window as well as the 0.4 s momentary one.
        EXPECT_TRUE(feed(a.get(), 2, c.codec, c.planar, sine(1000.0, c.dbfs, {0, 1}), 4.0));
        const R128AnalyserResults& r = results(a.get());
        EXPECT_EQ(r.state_count, 1u);
        EXPECT_EQ(r.state_channels[0], 2u);
        EXPECT_NEAR(r.integrated[0], c.dbfs, 0.1);
        EXPECT_NEAR(r.momentary[0], c.dbfs, 0.1);
        EXPECT_NEAR(r.short_term[0], c.dbfs, 0.1);
        EXPECT_NEAR(r.sample_peak_db[0], c.dbfs, 0.01);
        EXPECT_NEAR(r.true_peak_db[1], c.dbfs, 0.2);
        EXPECT_EQ(r.all_silent, 0);
    }
}

// EBU Tech 3341 true-peak style case: a quarter-rate sine sampled 45 degrees
// off its crests. Its samples reach only 1/sqrt(2) of the amplitude, the
// true peak is the amplitude (-6.02 dB).
TEST(R128Analyser, TruePeakBetweenSamples)
{
    const R128AnalyserParams p = r128_params(1);
    const R128AnalyserFlags flags = {0, 0, 0, 1, 0};
    Analyser a(create_r128_analyser(&p, &flags));
    const double amp_db = 20 * std::log10(0.5);
    // The phases are 45, 135, 225 and 315 degrees, so each sample is 0.5 x 0.7071 = 0.354 in size,
    // about -9.03 dB. The frame is requested as planar although the parameters say interleaved;
    // with one channel both put sample i at index i.
    feed(a.get(), 1, PcmCodec_F32LE, 1, sine(kRate / 4.0, amp_db, {0}, M_PI / 4), 1.0);
    const R128AnalyserResults& r = results(a.get());
    EXPECT_NEAR(r.sample_peak_db[0], amp_db - 3.0103, 0.001);
    EXPECT_GE(r.true_peak_db[0], amp_db - 0.4);
    EXPECT_LE(r.true_peak_db[0], amp_db + 0.2);
    EXPECT_EQ(r.integrated[0], 0.0) << "not asked for";
}

TEST(R128Analyser, DigitalSilence)
{
    const R128AnalyserParams p = r128_params(2);
    const R128AnalyserFlags flags = {1, 0, 0, 1, 0};
    Analyser a(create_r128_analyser(&p, &flags));
    feed(a.get(), 2, PcmCodec_F32LE, 0, [](uint32_t, uint64_t) { return 0.0; }, 1.0);
    const R128AnalyserResults& r = results(a.get());
    EXPECT_EQ(r.all_silent, 1);
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(std::isinf(r.sample_peak_db[c]) && r.sample_peak_db[c] < 0);
        EXPECT_TRUE(std::isinf(r.true_peak_db[c]) && r.true_peak_db[c] < 0);
    }
    // A loudness that was asked for but found only silence is minus infinity, unlike the 0.0 of
    // one that was not asked for.
    EXPECT_TRUE(std::isinf(r.integrated[0]) && r.integrated[0] < 0);
}

TEST(R128Analyser, SilenceCheckStopsAtFirstSound)
{
    const R128AnalyserParams p = r128_params(2);
    const R128AnalyserFlags flags = {0, 0, 0, 0, 1};
    Analyser a(create_r128_analyser(&p, &flags));
    auto silence = [](uint32_t, uint64_t) { return 0.0; };
    EXPECT_TRUE(feed(a.get(), 2, PcmCodec_F32LE, 0, silence, 1.0));
    // The same analyser is fed again, so the check has to hold across calls and for a block that
    // is not full.
    EXPECT_TRUE(feed(a.get(), 2, PcmCodec_F32LE, 0, silence, 0.5));
    // One sample of sound in the right channel is enough.
    auto click = [](uint32_t c, uint64_t i) { return c == 1 && i == 1234 ? 0.01 : 0.0; };
    EXPECT_FALSE(feed(a.get(), 2, PcmCodec_F32LE, 0, click, 1.0));
}

// Four channels are measured as two stereo programmes whose peaks land in
// entries 0-1 and 2-3.
TEST(R128Analyser, DualStereo)
{
    const R128AnalyserParams p = r128_params(4, PcmCodec_F32LE, 1);
    Analyser a(create_r128_analyser(&p, &kAll));
    Signal s = [](uint32_t c, uint64_t i) {
        const double amps[4] = {0.1, 0.1, 0.25, 0.0};
        return amps[c] * std::sin(2 * M_PI * 1000.0 * double(i) / kRate);
    };
    feed(a.get(), 4, PcmCodec_F32LE, 1, s, 2.0);
    const R128AnalyserResults& r = results(a.get());
    EXPECT_EQ(r.state_count, 2u);
    EXPECT_EQ(r.state_channels[1], 2u);
    EXPECT_NEAR(r.sample_peak_db[0], -20.0, 0.01);
    EXPECT_NEAR(r.sample_peak_db[2], 20 * std::log10(0.25), 0.01);
    EXPECT_TRUE(std::isinf(r.sample_peak_db[3]));
    // Programme 1: both channels at -20 dBFS; programme 2: one channel at -12.04.
    EXPECT_NEAR(r.integrated[0], -20.0, 0.1);
    // The silent partner halves the power of the pair, which costs 3.01 dB: -12.04 - 3.01 =
    // -15.05.
    EXPECT_NEAR(r.integrated[1], 20 * std::log10(0.25) - 3.01, 0.1);
}

// Which loudness a sine in one channel of a multichannel layout gives:
// LFE is not measured, side surrounds weigh +1.5 dB, rear ones do not.
TEST(R128Analyser, ChannelLayouts)
{
    // Loudness adds up the power of the channels, so a sine in one channel reads 3.01 below the
    // same sine in two: -26.01. A weight of 1.41 adds 10 x log10(1.41) = 1.49, giving -24.52.
    const double mono_level = -23.0 - 3.01; // -23 dBFS in one channel only
    const double unmeasured = -HUGE_VAL;
    struct Case {
        uint32_t channels;
        uint32_t channel;
        double lufs;
    } cases[] = {
        {6, 0, mono_level},        {6, 3, unmeasured},        {6, 4, mono_level + 1.49},
        {8, 2, mono_level},        {8, 3, unmeasured},        {8, 4, mono_level + 1.49},
        {8, 5, mono_level + 1.49}, {8, 6, mono_level},        {8, 7, mono_level},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, sine in " + std::to_string(c.channel));
        const R128AnalyserParams p = r128_params(c.channels);
        const R128AnalyserFlags flags = {1, 0, 0, 0, 0};
        Analyser a(create_r128_analyser(&p, &flags));
        feed(a.get(), c.channels, PcmCodec_F32LE, 0, sine(1000.0, -23.0, {c.channel}), 1.0);
        const R128AnalyserResults& r = results(a.get());
        // Minus infinity needs its own check, since the difference of two infinities is NaN and
        // lies within no tolerance.
        if (std::isinf(c.lufs)) {
            EXPECT_TRUE(std::isinf(r.integrated[0]) && r.integrated[0] < 0) << r.integrated[0];
        } else {
            EXPECT_NEAR(r.integrated[0], c.lufs, 0.1);
        }
    }
}

TEST(R128Analyser, RefusedLayoutsAndFrames)
{
    for (uint32_t channels : {0u, 3u, 5u, 7u, 9u}) {
        const R128AnalyserParams p = r128_params(channels);
        EXPECT_EQ(message_of([&] { create_r128_analyser(&p, &kAll); }), "Unsupported input") << channels;
    }
    const R128AnalyserParams p = r128_params(2);
    Analyser a(create_r128_analyser(&p, &kAll));
    // The mono case differs from the stereo interleaved analyser in layout too, yet expects the
    // channel error: the channel count is checked before the layout.
    struct Case {
        uint32_t channels;
        PcmCodec codec;
        uint8_t planar;
        const char* error;
    } cases[] = {
        {1, PcmCodec_F32LE, 1, "Invalid audio channels"},
        {2, PcmCodec_S16LE, 0, "Not correct descriptor"},
        {2, PcmCodec_F32LE, 1, "Not correct planar"},
    };
    for (const Case& c : cases) {
        AudioFrame f;
        audio_frame_init(&f);
        audio_frame_alloc(&f, c.codec, c.channels, kRate, c.planar, kRate);
        std::memset(f.data, 0, f.data_size);
        f.sample_count = 100;
        EXPECT_EQ(message_of([&] { audio_analyser_process(a.get(), &f); }), c.error);
        audio_frame_free_data(&f);
    }
    // The analyser is checked before the frame, so with both null the error names the analyser.
    EXPECT_EQ(message_of([] { audio_analyser_process(nullptr, nullptr); }), "Invalid audio analyser (NULL)");
}

// The analysed range: samples before the start are skipped, and no more than
// the limit is analysed.
struct Seen {
    uint32_t calls = 0;
    uint32_t first_value = 0;
    uint32_t count = 0;
};
// Global because the callback receives nothing but the analyser and the frame.
Seen g_seen;

bool record_block(AudioAnalyser*, AudioFrame* frame)
{
    ++g_seen.calls;
    std::memcpy(&g_seen.first_value, frame->planes[0], 4);
    g_seen.count = frame->sample_count;
    // Always asks for more, so a false seen by the test comes from the limit handling in
    // audio_analyser_process.
    return true;
}
void close_nothing(AudioAnalyser*) {}

TEST(AudioAnalyser, StartAndLimit)
{
    // Start 1000 without a limit: blocks 0-479 and 480-959 are skipped whole, and the third loses
    // 40 samples, leaving 440 from value 1000 on. Limit 1000 from the start: 480 + 480 + 40. Start
    // 1000 with limit 100: only samples 1000-1099 of the third block.
    struct Case {
        uint64_t start, limit;
        // False comes with the very block that reaches the limit, not one later: a limit of 480 is
        // met by the first block, and the other two return false without reaching the callback.
        std::vector<bool> returns;  // for three blocks of 480
        uint32_t calls, last_first_value, last_count;
        uint64_t processed;
    } cases[] = {
        {1000, 0, {true, true, true}, 1, 960 + 40, 440, 440},
        {0, 1000, {true, true, false}, 3, 960, 40, 1000},
        {1000, 100, {true, true, false}, 1, 1000, 100, 100},
        {0, 480, {false, false, false}, 1, 0, 480, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + " limit " + std::to_string(c.limit));
        R128AnalyserParams p{};
        p.start_sample = c.start;
        p.sample_limit = c.limit;
        Analyser a(audio_analyser_alloc(7, &p));
        a->process = record_block;
        a->close = close_nothing;
        g_seen = Seen();

        AudioFrame f;
        audio_frame_init(&f);
        audio_frame_alloc(&f, PcmCodec_S32LE, 1, kRate, 1, 480);
        for (uint32_t block = 0; block < 3; ++block) {
            for (uint32_t i = 0; i < 480; ++i) {
                // Each sample holds its own position in the stream, so the first value the
                // callback sees tells how many samples were skipped.
                const uint32_t v = block * 480 + i;
                std::memcpy(f.planes[0] + 4 * i, &v, 4);
            }
            f.sample_count = 480;
            EXPECT_EQ(audio_analyser_process(a.get(), &f), c.returns[block]) << "block " << block;
        }
        EXPECT_EQ(g_seen.calls, c.calls);
        EXPECT_EQ(g_seen.first_value, c.last_first_value);
        EXPECT_EQ(g_seen.count, c.last_count);
        // Counts the analysed samples only: 440 of the 1440 fed in the first case.
        EXPECT_EQ(a->processed, c.processed);
        EXPECT_EQ(f.planes[0], f.data) << "the caller's frame is not moved";
        f.sample_count = 0;
        // In the cases with a limit it has been reached by now, so only the unlimited one can
        // still ask for more.
        if (c.limit == 0) {
            EXPECT_TRUE(audio_analyser_process(a.get(), &f)) << "an empty block asks for more";
        }
        audio_frame_free_data(&f);
    }
}

} // namespace
