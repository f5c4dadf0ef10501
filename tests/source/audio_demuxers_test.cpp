#include "source/audio_demuxers.h"

#include "../media/ffmpeg_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fffix::Bytes;

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

struct Frame {
    AudioFrame f;
    Frame(PcmCodec codec, uint32_t channels, uint32_t rate, uint8_t planar)
    {
        audio_frame_init(&f);
        audio_frame_alloc(&f, codec, channels, rate, planar, rate);
    }
    ~Frame() { audio_frame_free_data(&f); }
};

// Reads blocks of one track until a block comes back empty; returns the valid
// samples joined (interleaved layout, or one plane after another per block
// for planar frames, which the caller gives as `plane`).
struct Collected {
    Bytes samples;
    std::vector<uint32_t> counts;
    bool silence_after_valid = true;
};

Collected collect(AudioDemuxer* d, AudioFrame* frame, uint32_t key, uint32_t plane, uint32_t bytes_per_frame,
    uint32_t max_blocks = 400)
{
    Collected c;
    for (uint32_t i = 0; i < max_blocks; ++i) {
        audio_demuxer_read(d, frame, key);
        c.counts.push_back(frame->sample_count);
        const uint8_t* p = frame->planes[plane];
        c.samples.insert(c.samples.end(), p, p + static_cast<size_t>(frame->sample_count) * bytes_per_frame);
        const uint8_t silent = frame->codec == PcmCodec_U8 ? 128 : 0;
        for (size_t b = static_cast<size_t>(frame->sample_count) * bytes_per_frame;
             b < static_cast<size_t>(frame->capacity) * bytes_per_frame; ++b)
            if (p[b] != silent) {
                c.silence_after_valid = false;
                break;
            }
        if (frame->sample_count == 0)
            break;
    }
    return c;
}

TEST(WavAudioDemuxer, FullBlocksThenPaddingThenSilence)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path wav = fffix::tmp_dir("demux_audio") / "w.wav";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1.5 "
                           "-ac 2 -c:a pcm_s16le '" + wav.string() + "'"));
    const fs::path raw = wav.parent_path() / "w.raw";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -i '" + wav.string() + "' -f s16le '" + raw.string() + "'"));
    const Bytes expected = fffix::read_file(raw);

    AudioDemuxer* d = create_wav_audio_demuxer(WavDemuxerParams{wav.string(), 0, -1}, 1);
    AudioFrameArray frames{};
    d->setup_frames(d->context, &frames, 4);
    ASSERT_EQ(frames.count, 1u);
    AudioFrame* f = frames.frames[0];
    const Collected c = collect(d, f, 0, 0, 4);
    EXPECT_EQ(c.counts, (std::vector<uint32_t>{48000, 24000, 0}));
    EXPECT_TRUE(c.silence_after_valid);
    EXPECT_EQ(c.samples, expected);
    EXPECT_EQ(f->channel_states[0], kAudioChannelSilent);
    audio_frame_array_free(&frames);

    // Frames that do not match the file.
    Frame planar(PcmCodec_S16LE, 2, 48000, 1);
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &planar.f, 0); }), "Invalid planar");
    Frame mono(PcmCodec_S16LE, 1, 48000, 0);
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &mono.f, 0); }), "Invalid channels input wav");
    Frame rate(PcmCodec_S16LE, 2, 44100, 0);
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &rate.f, 0); }), "Invalid freq");
    Frame codec(PcmCodec_F32LE, 2, 48000, 0);
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &codec.f, 0); }), "Invalid pcm fmt");
    audio_demuxer_free(d);

    // A range inside the file.
    d = create_wav_audio_demuxer(WavDemuxerParams{wav.string(), 0.5, 1.0}, 1);
    Frame whole(PcmCodec_S16LE, 2, 48000, 0);
    const Collected part = collect(d, &whole.f, 0, 0, 4);
    EXPECT_EQ(part.counts, (std::vector<uint32_t>{24000, 0}));
    EXPECT_EQ(part.samples, Bytes(expected.begin() + 24000 * 4, expected.begin() + 48000 * 4));
    audio_demuxer_free(d);
    EXPECT_EQ(error_of([] { audio_demuxer_read(nullptr, nullptr, 0); }), "Invalid audio demuxer (NULL)");
}

TEST(MovPcmAudioDemuxer, ReadsTheSamplesOfAFrameRange)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path mov = fffix::tmp_dir("demux_audio") / "m.mov";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 "
                           "-f lavfi -i sine=frequency=300:sample_rate=48000 -t 3 -c:v prores_ks -profile:v 0 "
                           "-c:a pcm_s16le -ac 2 '" + mov.string() + "'"));
    const fs::path raw = mov.parent_path() / "m.raw";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -i '" + mov.string() + "' -map 0:a:0 -f s16le '" +
        raw.string() + "'"));
    const Bytes expected = fffix::read_file(raw);
    ASSERT_GE(expected.size(), 96000u * 4);

    AudioDemuxer* d = create_mov_pcm_audio_demuxer(MovPcmDemuxerParams{mov.string(), 1, 25, 1, 25, 49}, 1);
    AudioFrameArray frames{};
    d->setup_frames(d->context, &frames, 8);
    ASSERT_EQ(frames.count, 1u);
    const Collected c = collect(d, frames.frames[0], 0, 0, 4);
    EXPECT_EQ(c.counts, (std::vector<uint32_t>{48000, 0}));
    EXPECT_EQ(c.samples, Bytes(expected.begin() + 48000 * 4, expected.begin() + 96000 * 4));
    Frame planar(PcmCodec_S16LE, 2, 48000, 1);
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &planar.f, 0); }), "Invalid planar");
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, frames.frames[0], 1); }), "Invalid track num");
    audio_frame_array_free(&frames);
    audio_demuxer_free(d);

    // The whole track: the last block is padded at its end only.
    d = create_mov_pcm_audio_demuxer(MovPcmDemuxerParams{mov.string(), 1, 25, 1, 0, -1}, 1);
    Frame f(PcmCodec_S16LE, 2, 48000, 0);
    const Collected all = collect(d, &f.f, 0, 0, 4);
    EXPECT_EQ(all.samples, expected);
    EXPECT_TRUE(all.silence_after_valid);
    audio_demuxer_free(d);
    EXPECT_EQ(error_of([&] {
        audio_demuxer_free(create_mov_pcm_audio_demuxer(MovPcmDemuxerParams{mov.string(), 1, 25, 1, 30, 20}, 1));
    }),
        "Invalid end f");
}

TEST(FfmpegAudioDemuxer, AacAndPcmTracksSampleExact)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path file = fffix::tmp_dir("demux_audio") / "two.mov";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.3 "
                           "-f lavfi -i sine=frequency=700:sample_rate=44100:duration=1.7 -map 0 -map 1 "
                           "-c:a:0 aac -ac:a:0 2 -c:a:1 pcm_s16le '" + file.string() + "'"));
    const fs::path aac_raw = file.parent_path() / "two_a.raw";
    const fs::path pcm_raw = file.parent_path() / "two_b.raw";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -i '" + file.string() +
        "' -map 0:a:0 -c:a pcm_f32le -f f32le '" + aac_raw.string() + "' -map 0:a:1 -f s16le '" + pcm_raw.string() + "'"));
    const Bytes aac = fffix::read_file(aac_raw);
    const Bytes pcm = fffix::read_file(pcm_raw);
    ASSERT_FALSE(aac.empty());

    testing::internal::CaptureStderr();
    AudioDemuxer* d = create_ffmpeg_audio_demuxer(FfmpegAudioDemuxerParams{file.string(), {0, 1}}, 1);
    testing::internal::GetCapturedStderr();
    // AAC decodes to planar float, two channels; the PCM track is mono s16.
    Frame a(PcmCodec_F32LE, 2, 48000, 1);
    Frame b(PcmCodec_S16LE, 1, 44100, 1);
    Bytes left, right;
    std::vector<uint32_t> counts;
    for (int i = 0; i < 5; ++i) {
        audio_demuxer_read(d, &a.f, 0);
        counts.push_back(a.f.sample_count);
        left.insert(left.end(), a.f.planes[0], a.f.planes[0] + a.f.sample_count * 4);
        right.insert(right.end(), a.f.planes[1], a.f.planes[1] + a.f.sample_count * 4);
        if (a.f.sample_count == 0)
            break;
    }
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[0], 48000u);
    EXPECT_EQ(counts[1], 48000u);
    EXPECT_EQ(counts[3], 0u);
    Bytes interleaved;
    for (size_t s = 0; s * 4 < left.size(); ++s) {
        interleaved.insert(interleaved.end(), left.begin() + s * 4, left.begin() + s * 4 + 4);
        interleaved.insert(interleaved.end(), right.begin() + s * 4, right.begin() + s * 4 + 4);
    }
    EXPECT_EQ(interleaved.size(), aac.size());
    EXPECT_TRUE(interleaved == aac);

    const Collected c = collect(d, &b.f, 1, 0, 2);
    EXPECT_EQ(c.counts, (std::vector<uint32_t>{44100, 30870, 0}));
    EXPECT_EQ(c.samples, pcm);
    EXPECT_TRUE(c.silence_after_valid);

    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &b.f, 7); }), "Invalid audio track index");
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &a.f, 1); }), "Invalid channels");
    Frame interleaved_frame(PcmCodec_F32LE, 2, 48000, 0);
    EXPECT_EQ(error_of([&] { audio_demuxer_read(d, &interleaved_frame.f, 0); }), "Invalid planar mode");
    audio_demuxer_free(d);

    testing::internal::CaptureStderr();
    EXPECT_EQ(error_of([&] { create_ffmpeg_audio_demuxer(FfmpegAudioDemuxerParams{file.string(), {}}, 1); }),
        "Invalid demuxing track count");
    EXPECT_EQ(error_of([&] { create_ffmpeg_audio_demuxer(FfmpegAudioDemuxerParams{file.string(), {5}}, 1); }),
        "Invalid audio track num");
    testing::internal::GetCapturedStderr();
}

// A stream whose channel count changes on the way (a broadcast going from
// stereo to mono): the new frames are converted to the track's two
// channels, the mono signal on both, instead of failing the read or being
// copied with the old sizes.
TEST(FfmpegAudioDemuxer, ConvertsFramesThatNoLongerMatchTheTrack)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fffix::tmp_dir("demux_audio");
    for (const char* layout : {"2", "1"})
        ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=sample_rate=48000:duration=1 -ac " +
            std::string(layout) + " -c:a aac -f adts '" + (dir / (std::string("part") + layout + ".aac")).string() + "'"));
    const fs::path joined = dir / "joined.aac";
    {
        const Bytes a = fffix::read_file(dir / "part2.aac"), b = fffix::read_file(dir / "part1.aac");
        std::FILE* f = std::fopen(joined.c_str(), "wb");
        std::fwrite(a.data(), 1, a.size(), f);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    testing::internal::CaptureStderr();
    AudioDemuxer* d = create_ffmpeg_audio_demuxer(FfmpegAudioDemuxerParams{joined.string(), {0}}, 1);
    testing::internal::GetCapturedStderr();
    Frame f(PcmCodec_F32LE, 2, 48000, 1);
    std::vector<float> left, right;
    std::string err = "(no exception)";
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4 && err == "(no exception)"; ++i) {
        err = error_of([&] { audio_demuxer_read(d, &f.f, 0); });
        const auto* l = reinterpret_cast<const float*>(f.f.planes[0]);
        const auto* r = reinterpret_cast<const float*>(f.f.planes[1]);
        left.insert(left.end(), l, l + f.f.sample_count);
        right.insert(right.end(), r, r + f.f.sample_count);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    audio_demuxer_free(d);
    EXPECT_EQ(err, "(no exception)");
    EXPECT_NE(printed.find("WARNING : Audio format change in track 0 (1 channels, 48000 Hz"), std::string::npos)
        << printed;
    // Both seconds, give or take the encoder's frames at the joint.
    EXPECT_NEAR(double(left.size()), 96000.0, 3000.0);
    // In the mono second both channels carry the same tone.
    double energy = 0.0, difference = 0.0;
    for (size_t i = 60000; i < 90000 && i < left.size(); ++i) {
        energy += double(left[i]) * left[i];
        difference += std::fabs(double(left[i]) - right[i]);
    }
    EXPECT_GT(energy, 30.0);
    EXPECT_EQ(difference, 0.0);
}

// One track read to its end before the other is touched: the other's ring
// must hold more than its first minute without losing a sample.
TEST(FfmpegAudioDemuxer, NeverDropsSamplesWhenTracksAreReadFarApart)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path file = fffix::tmp_dir("demux_audio") / "long.mov";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=100:sample_rate=8000:duration=75 "
                           "-f lavfi -i sine=frequency=300:sample_rate=8000:duration=75 -map 0 -map 1 -c:a pcm_s16le '" +
        file.string() + "'"));
    const fs::path raw = file.parent_path() / "long_a.raw";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -i '" + file.string() + "' -map 0:a:0 -f s16le '" +
        raw.string() + "'"));
    const Bytes expected = fffix::read_file(raw);
    ASSERT_EQ(expected.size(), 75u * 8000 * 2);

    testing::internal::CaptureStderr();
    AudioDemuxer* d = create_ffmpeg_audio_demuxer(FfmpegAudioDemuxerParams{file.string(), {0, 1}}, 1);
    testing::internal::GetCapturedStderr();
    Frame f(PcmCodec_S16LE, 1, 8000, 1);
    const Collected second = collect(d, &f.f, 1, 0, 2);
    EXPECT_EQ(second.samples.size(), expected.size());
    const Collected first = collect(d, &f.f, 0, 0, 2);
    EXPECT_EQ(first.samples.size(), expected.size());
    EXPECT_TRUE(first.samples == expected);
    for (size_t i = 0; i + 1 < first.counts.size() - 1; ++i)
        EXPECT_EQ(first.counts[i], 8000u) << "block " << i;
    audio_demuxer_free(d);
}

} // namespace
