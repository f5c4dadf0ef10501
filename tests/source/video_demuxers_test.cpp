#include "source/video_demuxers.h"

#include "../media/ffmpeg_fixtures.h"
#include "container/mov_reader.h"
#include "container/source_probe.h"
#include "media/video_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// FFmpeg's conversion of an untagged 4:2:0 picture to 32 x 24 RGB as the
// demuxer converts it (media/colour_scaler.h).
const char* const kUntagged420ToRgb = "scale=32:24:flags=bilinear+full_chroma_int+accurate_rnd:in_h_chr_pos=0:"
                                      "in_v_chr_pos=128:in_color_matrix=bt709:in_range=tv";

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

struct Frames {
    std::vector<VideoFrame*> frames;
    explicit Frames(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            frames.push_back(video_frame_alloc());
    }
    ~Frames()
    {
        for (VideoFrame*& f : frames)
            video_frame_free(&f);
    }
    VideoFrame** data() { return frames.data(); }
    VideoFrame* operator[](size_t i) const { return frames[i]; }
};

Bytes payload(const VideoFrame* f)
{
    return Bytes(f->planes[0], f->planes[0] + f->data_size[0]);
}

int max_diff8(const VideoFrame* f, const Bytes& raw, uint32_t index)
{
    return fffix::frame_max_diff(f, raw, index);
}

TEST(ImageSeqDemuxer, ReadsBatchesAndFlagsMissingImages)
{
    const fs::path dir = fffix::tmp_dir("demux_seq");
    // Five distinct files shot_0003 .. shot_0007; frame 5 is missing.
    for (uint32_t n = 3; n <= 7; ++n) {
        if (n == 5)
            continue;
        char name[32];
        std::snprintf(name, sizeof(name), "shot_%04u.png", n);
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "image %u", n);
        std::fclose(f);
    }
    std::remove((dir / "shot_0005.png").c_str());
    const std::string prefix = (dir / "shot_").string();
    VideoDemuxer* d = create_image_seq_demuxer(ImageSeqDemuxerParams{prefix, "png", 3, 7, 4, VideoFramePngData}, 2);
    Frames frames(2);
    testing::internal::CaptureStdout();
    std::vector<uint32_t> counts, numbers, flags;
    std::vector<std::string> contents;
    for (;;) {
        const uint32_t n = video_demuxer_read_frames(d, frames.data());
        counts.push_back(n);
        if (n == 0)
            break;
        for (uint32_t i = 0; i < n; ++i) {
            numbers.push_back(frames[i]->frame_number);
            flags.push_back(frames[i]->flags);
            if (frames[i]->flags == 0) {
                EXPECT_EQ(frames[i]->data_kind, static_cast<uint32_t>(VideoFramePngData));
                const Bytes b = payload(frames[i]);
                contents.emplace_back(b.begin(), b.end());
            }
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 2, 1, 0}));
    EXPECT_EQ(numbers, (std::vector<uint32_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, 0, FrameError_ReadFailed, 0, 0}));
    EXPECT_EQ(contents, (std::vector<std::string>{"image 3", "image 4", "image 6", "image 7"}));
    EXPECT_NE(out.find("Error read image 5 (Can't open file for read : "), std::string::npos) << out;

    // One frame by number, clamped into the range.
    video_demuxer_read_frame(d, 100, frames[0]);
    EXPECT_EQ(frames[0]->frame_number, 7u);
    video_demuxer_read_frame(d, 0, frames[0]);
    EXPECT_EQ(frames[0]->frame_number, 3u);
    const Bytes first = payload(frames[0]);
    EXPECT_EQ(std::string(first.begin(), first.end()), "image 3");
    video_demuxer_free(d);

    // Read a frame at a time from a demuxer made for batches of 2: the same
    // frames, one per read; asking for more than a batch reads one batch.
    // Image files leave nothing to finish.
    d = create_image_seq_demuxer(ImageSeqDemuxerParams{prefix, "png", 3, 7, 4, VideoFramePngData}, 2);
    testing::internal::CaptureStdout();
    counts.clear();
    numbers.clear();
    std::vector<VideoFrameFinish> finish(5);
    for (const uint32_t asked : {1u, 1u, 5u, 1u, 1u}) {
        const uint32_t n = video_demuxer_read_unfinished(d, frames.data(), asked, finish.data());
        counts.push_back(n);
        for (uint32_t i = 0; i < n; ++i) {
            numbers.push_back(frames[i]->frame_number);
            EXPECT_EQ(finish[i].run, nullptr);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 2, 1, 0}));
    EXPECT_EQ(numbers, (std::vector<uint32_t>{3, 4, 5, 6, 7}));
    video_demuxer_free(d);

    // More than ten digits behave as ten.
    std::FILE* f = std::fopen((dir / "long_0000000009.png").c_str(), "wb");
    std::fputs("ten", f);
    std::fclose(f);
    d = create_image_seq_demuxer(ImageSeqDemuxerParams{(dir / "long_").string(), "png", 9, 9, 12, VideoFramePngData}, 1);
    video_demuxer_read_frame(d, 9, frames[0]);
    EXPECT_EQ(frames[0]->flags, 0u);
    video_demuxer_free(d);

    struct Bad {
        ImageSeqDemuxerParams p;
        const char* message;
    };
    for (const Bad& b : {Bad{{prefix, "png", 5, 4, 4, VideoFramePngData}, "Invalid start f (> a end)"},
             Bad{{prefix, "png", 3, 4, 4, VideoFrameProresData}, "Invalid image sequence format"},
             Bad{{"", "png", 3, 4, 4, VideoFramePngData}, "Invalid path or ext len"}})
        EXPECT_EQ(error_of([&] { video_demuxer_free(create_image_seq_demuxer(b.p, 1)); }), b.message);
    EXPECT_EQ(error_of([] { video_demuxer_read_frames(nullptr, nullptr); }), "Invalid video demuxing");
    EXPECT_EQ(error_of([] { video_demuxer_read_frame(nullptr, 0, nullptr); }), "unset demuxer");
}

TEST(MovIntraDemuxer, ReadsSamplesOfEveryKindAndChecksTheRange)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fffix::tmp_dir("demux_mov");
    const fs::path prores = dir / "p.mov";
    ASSERT_TRUE(fffix::make_clip(prores, "64x48", 3, "-c:v prores_ks -profile:v 2"));
    const auto packets = fffix::packets_of(prores);
    ASSERT_EQ(packets.size(), 3u);

    VideoDemuxer* d = create_mov_intra_video_demuxer(
        MovIntraDemuxerParams{prores.string(), 0, 0xFFFFFFFFu, VideoFrameUnknown, 0, 60, 1}, 2);
    EXPECT_EQ(d->mode, 1u);
    Frames frames(2);
    EXPECT_EQ(video_demuxer_read_frames(d, frames.data()), 2u);
    EXPECT_EQ(frames[0]->data_kind, static_cast<uint32_t>(VideoFrameProresData));
    EXPECT_EQ(payload(frames[0]), packets[0]);
    EXPECT_EQ(payload(frames[1]), packets[1]);
    EXPECT_EQ(video_demuxer_read_frames(d, frames.data()), 1u);
    EXPECT_EQ(frames[0]->frame_number, 2u);
    EXPECT_EQ(payload(frames[0]), packets[2]);
    EXPECT_EQ(video_demuxer_read_frames(d, frames.data()), 0u);
    video_demuxer_read_frame(d, 1, frames[1]);
    EXPECT_EQ(payload(frames[1]), packets[1]);
    video_demuxer_free(d);

    const auto open_error = [&](uint32_t first, uint32_t last) {
        return error_of([&] {
            video_demuxer_free(create_mov_intra_video_demuxer(
                MovIntraDemuxerParams{prores.string(), first, last, VideoFrameUnknown, 0, 60, 1}, 1));
        });
    };
    EXPECT_EQ(open_error(0, 3), "Invalid end f (outside file)");
    EXPECT_EQ(open_error(3, 4), "Invalid start f (outside file)");
    EXPECT_EQ(open_error(2, 1), "Invalid start end f");

    // Uncompressed 4:2:2 comes out as pixels.
    const fs::path uyvy = dir / "u.mov";
    ASSERT_TRUE(fffix::make_clip(uyvy, "64x48", 2, "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy"));
    const Bytes raw = fffix::raw_decode(uyvy, "uyvy422");
    d = create_mov_intra_video_demuxer(MovIntraDemuxerParams{uyvy.string(), 0, 1, VideoFrameUnknown, 0, 60, 1}, 2);
    ASSERT_EQ(video_demuxer_read_frames(d, frames.data()), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(frames[i]->is_pixel_data, 1);
        EXPECT_EQ(frames[i]->pix_fmt, static_cast<uint32_t>(PixFmt_PackedUYVY422));
        EXPECT_EQ(max_diff8(frames[i], raw, i), 0);
    }
    video_demuxer_free(d);

    // A file cut short: the samples that are still whole are read, whether
    // the range ends with the movie's last frame or names it, and the reads
    // stop there (the conversion names the frames it never got); the
    // demuxer says the file is incomplete, on its line and in its note.
    const fs::path cut = dir / "cut.mov";
    ASSERT_TRUE(fffix::make_clip(cut, "64x48", 3, "-c:v prores_ks -profile:v 2 -movflags faststart"));
    fs::resize_file(cut, fs::file_size(cut) - packets[2].size() / 2);
    for (const uint32_t last : {0xFFFFFFFFu, 2u}) {
        testing::internal::CaptureStdout();
        d = create_mov_intra_video_demuxer(MovIntraDemuxerParams{cut.string(), 0, last, VideoFrameUnknown, 0, 60, 1}, 3);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING : Mov demuxer : Incomplete mov file\n"),
            std::string::npos);
        EXPECT_STREQ(d->warning, "Incomplete mov file.");
        Frames three(3);
        ASSERT_EQ(video_demuxer_read_frames(d, three.data()), 2u);
        EXPECT_EQ(three[1]->flags, 0u);
        EXPECT_EQ(payload(three[1]), packets[1]);
        EXPECT_EQ(video_demuxer_read_frames(d, three.data()), 0u);
        video_demuxer_free(d);
    }
    EXPECT_EQ(error_of([&] {
        video_demuxer_free(create_mov_intra_video_demuxer(
            MovIntraDemuxerParams{cut.string(), 2, 2, VideoFrameUnknown, 0, 60, 1}, 1));
    }), "Invalid start f (outside file)");

    // v210 keeps the file's rows (128-byte aligned) as they are.
    const fs::path v210 = dir / "v.mov";
    ASSERT_TRUE(fffix::make_clip(v210, "64x48", 2, "-c:v v210"));
    const auto v210_packets = fffix::packets_of(v210);
    ASSERT_EQ(v210_packets.size(), 2u);
    d = create_mov_intra_video_demuxer(MovIntraDemuxerParams{v210.string(), 0, 1, VideoFrameUnknown, 0, 60, 1}, 2);
    ASSERT_EQ(video_demuxer_read_frames(d, frames.data()), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(frames[i]->pix_fmt, static_cast<uint32_t>(PixFmt_PackedV210));
        ASSERT_EQ(frames[i]->linesize[0], 256);
        EXPECT_TRUE(std::equal(v210_packets[i].begin(), v210_packets[i].end(), frames[i]->planes[0]));
    }
    video_demuxer_free(d);
}

// What read_like_slots saw of each frame, in reading order.
struct SlotReads {
    std::vector<uint32_t> numbers, flags;
    std::vector<int> diffs; // of the frames without flags
};

// Reads the demuxer as the slot loop does: one frame at a time into the
// next of `slots` frames, round and round, each read leaving the frame's
// conversion to its finish. A frame's pixels are checked (`diff_of`, given
// the frame and its place in the reading order) only when its slot is about
// to be read into again, or after the last read: the longest a frame must
// stay valid. Odd frames are finished at once, even ones only then, as
// slots finishing out of order would.
SlotReads read_like_slots(VideoDemuxer* d, uint32_t slots,
    const std::function<int(const VideoFrame*, uint32_t)>& diff_of)
{
    Frames frames(slots);
    std::vector<VideoFrameFinish> finish(slots);
    std::vector<int64_t> order(slots, -1); // reading order of each slot's frame, -1: none
    SlotReads r;
    auto settle = [&](uint32_t s) {
        if (order[s] < 0)
            return;
        if (finish[s].run)
            finish[s].run(finish[s].data);
        const VideoFrame* f = frames[s];
        r.numbers.push_back(f->frame_number);
        r.flags.push_back(f->flags);
        r.diffs.push_back(f->flags ? 0 : diff_of(f, uint32_t(order[s])));
        order[s] = -1;
    };
    testing::internal::CaptureStdout();
    uint32_t k = 0;
    for (;; ++k) {
        const uint32_t s = k % slots;
        settle(s);
        VideoFrame* f = frames[s];
        if (video_demuxer_read_unfinished(d, &f, 1, &finish[s]) == 0)
            break;
        order[s] = k;
        if (k % 2 == 1 && finish[s].run) {
            finish[s].run(finish[s].data);
            finish[s] = VideoFrameFinish{};
        }
    }
    for (uint32_t i = 1; i <= slots; ++i)
        settle((k + i) % slots);
    testing::internal::GetCapturedStdout();
    return r;
}

// `count` frames numbered in order, every one matching its picture, none
// flagged but those in `flagged` (a mask over the first 32).
void expect_in_order(const SlotReads& r, uint32_t count, uint32_t flagged)
{
    ASSERT_EQ(r.numbers.size(), count);
    for (uint32_t k = 0; k < count; ++k) {
        EXPECT_EQ(r.numbers[k], k);
        const bool bad = k < 32 && (flagged >> k) & 1;
        EXPECT_EQ(r.flags[k], bad ? uint32_t(FrameError_Corrupt) : 0u) << "frame " << k;
        EXPECT_LE(r.diffs[k], 0) << "frame " << k;
    }
}

struct H264Clip {
    fs::path file;
    Bytes raw;                 // yuv420p frames of the whole clip, each decoded frame once
    std::vector<double> times; // of the decoded frames, in seconds
    double rate = 0;           // the stream's frame rate

    // The decoded frame that frame n shows: the one on screen at n / rate
    // from the first, the last whose time lies before n + 1/2 frames.
    uint32_t shown(uint32_t n) const
    {
        const double edge = times.front() + (n + 0.5) / rate;
        uint32_t best = 0;
        for (uint32_t k = 1; k < times.size(); ++k)
            if (times[k] < edge - 1e-9 && times[k] >= times[best])
                best = k;
        return best;
    }
};

// Ten frames of H.264 with B-frames and a keyframe every 4 frames, optionally
// starting at a non-zero time.
H264Clip make_h264(const std::string& name, const std::string& extra)
{
    H264Clip c;
    c.file = fffix::tmp_dir("demux_ffmpeg") / name;
    if (!fffix::make_clip(c.file, "64x48", 10,
            "-c:v libx264 -preset ultrafast -bf 2 -g 4 -keyint_min 4 -sc_threshold 0 -pix_fmt yuv420p " + extra))
        return c;
    c.raw = fffix::raw_decode(c.file, "yuv420p", "", "-fps_mode passthrough");
    const std::string times = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                   "frame=best_effort_timestamp_time -of csv=p=0 '" +
                                                   c.file.string() + "'");
    for (size_t at = 0; at < times.size();) {
        const size_t eol = std::min(times.find('\n', at), times.size());
        if (eol > at)
            c.times.push_back(std::stod(times.substr(at, eol - at)));
        at = eol + 1;
    }
    unsigned num = 0, den = 0;
    if (std::sscanf(testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                         "-of csv=p=0 '" + c.file.string() + "'").c_str(),
            "%u/%u", &num, &den) == 2 && den > 0)
        c.rate = double(num) / den;
    return c;
}

struct RangeCase {
    const char* name;
    const char* file;  // name of the clip, its extension picks the container
    const char* extra; // more ffmpeg output arguments
    int32_t first, last;
};

class FfmpegVideoDemuxerClip : public testing::TestWithParam<RangeCase> {};

TEST_P(FfmpegVideoDemuxerClip, DeliversTheRangeFrameAccurately)
{
    REQUIRE_TOOLS("ffmpeg");
    const RangeCase& rc = GetParam();
    const H264Clip clip = make_h264(rc.file, rc.extra);
    ASSERT_EQ(clip.raw.size(), 10u * 64 * 48 * 3 / 2);
    ASSERT_EQ(clip.times.size(), 10u);
    ASSERT_GT(clip.rate, 0);

    // Batches of 3: the frames before the first are decoded and dropped.
    VideoDemuxer* d = create_ffmpeg_video_demuxer(
        FfmpegVideoDemuxerParams{clip.file.string(), PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, 0, rc.first, rc.last}, 3);
    Frames frames(3);
    uint32_t delivered = 0;
    for (int reads = 0; reads < 6; ++reads) {
        const uint32_t n = video_demuxer_read_frames(d, frames.data());
        if (n == 0)
            break;
        for (uint32_t i = 0; i < n; ++i, ++delivered) {
            EXPECT_EQ(frames[i]->frame_number, delivered);
            EXPECT_EQ(frames[i]->flags, 0u);
            EXPECT_EQ(max_diff8(frames[i], clip.raw, clip.shown(rc.first + delivered)), 0)
                << "frame " << rc.first + delivered;
        }
    }
    EXPECT_EQ(delivered, static_cast<uint32_t>(rc.last - rc.first + 1));
    // Its frames show pictures it keeps in a ring of two batches.
    EXPECT_EQ(d->ring_places, 6u);
    video_demuxer_free(d);

    // The same range read one frame at a time into six slots, each frame
    // checked only when its slot is read into again.
    d = create_ffmpeg_video_demuxer(
        FfmpegVideoDemuxerParams{clip.file.string(), PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, 0, rc.first, rc.last}, 3);
    const SlotReads reads = read_like_slots(d, 6, [&](const VideoFrame* f, uint32_t k) {
        return max_diff8(f, clip.raw, clip.shown(uint32_t(rc.first) + k));
    });
    video_demuxer_free(d);
    expect_in_order(reads, uint32_t(rc.last - rc.first + 1), 0);

    // Any frame by number, in any order.
    d = create_ffmpeg_video_demuxer(
        FfmpegVideoDemuxerParams{clip.file.string(), PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, 64, -1, -1}, 1);
    for (uint32_t n : {7u, 2u, 9u, 0u, 4u, 8u}) {
        video_demuxer_read_frame(d, n, frames[0]);
        EXPECT_EQ(frames[0]->frame_number, n);
        ASSERT_EQ(frames[0]->flags, 0u) << "frame " << n;
        EXPECT_EQ(max_diff8(frames[0], clip.raw, clip.shown(n)), 0) << "frame " << n;
    }
    video_demuxer_free(d);
}

INSTANTIATE_TEST_SUITE_P(Ranges, FfmpegVideoDemuxerClip,
    testing::Values(RangeCase{"mp4", "r.mp4", "", 5, 9},
        // A stream that starts at 10.3 s.
        RangeCase{"late_start", "late.mp4", "-output_ts_offset 10.3", 5, 9},
        // 29.97 fps in millisecond ticks: frame 8 is stored at 267 ms while
        // 8 frames last 266.93 ms. The 25 fps pictures leave two slots of
        // the 29.97 fps clock empty (100 and 300 ms), each showing the
        // frame on screen at its time.
        RangeCase{"ntsc_ms", "ntsc.mkv", "-r 30000/1001", 5, 8},
        // MPEG-TS has no index: a seek lands on any packet near the time
        // asked, often after it and between key frames.
        RangeCase{"mpegts", "r.ts", "", 5, 9}),
    [](const testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

TEST(FfmpegVideoDemuxer, WrapsCopiesAndScales)
{
    REQUIRE_TOOLS("ffmpeg");
    const H264Clip clip = make_h264("plain.mp4", "");
    ASSERT_FALSE(clip.raw.empty());
    // Alignment 0 wraps FFmpeg's planes; an alignment nothing meets copies.
    for (uint32_t alignment : {0u, 1u << 20}) {
        VideoDemuxer* d = create_ffmpeg_video_demuxer(
            FfmpegVideoDemuxerParams{clip.file.string(), PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, alignment, -1, 3},
            2);
        Frames frames(2);
        testing::internal::CaptureStdout();
        ASSERT_EQ(video_demuxer_read_frames(d, frames.data()), 2u);
        EXPECT_EQ(frames[0]->is_view, alignment == 0 ? 1 : 0);
        EXPECT_EQ(max_diff8(frames[0], clip.raw, 0), 0);
        EXPECT_EQ(max_diff8(frames[1], clip.raw, 1), 0);
        ASSERT_EQ(video_demuxer_read_frames(d, frames.data()), 2u);
        EXPECT_EQ(max_diff8(frames[1], clip.raw, 3), 0);
        EXPECT_EQ(video_demuxer_read_frames(d, frames.data()), 0u);
        const std::string out = testing::internal::GetCapturedStdout();
        if (alignment) {
            EXPECT_NE(out.find("Data : 0, not aligned to : 1048576"), std::string::npos);
        }
        video_demuxer_free(d);
    }
    // Another size and format: scaled on the batch's threads.
    // An untagged H.264 picture is BT.709 of limited range with its chroma
    // on the left luma column, halfway between two rows, as the render takes
    // it.
    const Bytes rgba = fffix::raw_decode(clip.file, "rgba", kUntagged420ToRgb);
    VideoDemuxer* d = create_ffmpeg_video_demuxer(
        FfmpegVideoDemuxerParams{clip.file.string(), PixFmt_PackedRGBA8, 64, 48, 32, 24, 1, 0, -1, -1}, 4);
    Frames frames(4);
    uint32_t seen = 0;
    for (uint32_t n; (n = video_demuxer_read_frames(d, frames.data())) != 0;)
        for (uint32_t i = 0; i < n; ++i, ++seen) {
            ASSERT_EQ(frames[i]->width, 32u);
            EXPECT_LE(max_diff8(frames[i], rgba, seen), 2) << "frame " << seen;
        }
    EXPECT_EQ(seen, 10u);
    video_demuxer_free(d);

    // The same scaling left to each frame's finish, run late and out of
    // order: the picture it scales from must still be there.
    d = create_ffmpeg_video_demuxer(
        FfmpegVideoDemuxerParams{clip.file.string(), PixFmt_PackedRGBA8, 64, 48, 32, 24, 1, 0, -1, -1}, 4);
    const SlotReads reads = read_like_slots(d, 8, [&](const VideoFrame* f, uint32_t k) {
        return f->width == 32 ? max_diff8(f, rgba, k) - 2 : 1000;
    });
    video_demuxer_free(d);
    expect_in_order(reads, 10, 0);

    EXPECT_EQ(error_of([] {
        create_ffmpeg_video_demuxer(FfmpegVideoDemuxerParams{"x", PixFmt_PlanarYUV420, 0, 48, 64, 48, 1, 0, -1, -1}, 1);
    }),
        "Invalid dec resolution");
    EXPECT_EQ(error_of([] {
        create_ffmpeg_video_demuxer(FfmpegVideoDemuxerParams{"x", PixFmt_PlanarYUV420, 64, 48, 64, 0, 1, 0, -1, -1}, 1);
    }),
        "Invalid dst resolution");
    EXPECT_EQ(error_of([] {
        create_ffmpeg_video_demuxer(FfmpegVideoDemuxerParams{"x", PixFmt_PackedRGBA32fLE, 64, 48, 64, 48, 1, 0, -1, -1}, 1);
    }),
        "Request unknown pix fmt for ff");
    EXPECT_EQ(error_of([] {
        create_ffmpeg_video_demuxer(
            FfmpegVideoDemuxerParams{"/nonexistent/x.mp4", PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, 0, -1, -1}, 1);
    }),
        "Can't open input file");
}

// A damaged packet in the middle of an H.264 clip: the pictures FFmpeg
// conceals are passed over, and the picture before them comes in their
// place, unflagged, also when its conversion is left to be run later and
// out of order; the demuxer counts them, from the damaged frame's time on.
TEST(FfmpegVideoDemuxer, DamagedFramesShowThePictureBefore)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path file = fffix::tmp_dir("demux_ffmpeg") / "damaged.mp4";
    ASSERT_TRUE(fffix::make_clip(file, "64x48", 10, "-c:v libx264 -preset ultrafast -bf 0 -g 100 -pix_fmt yuv420p"));
    const auto packets = fffix::packets_of(file);
    ASSERT_EQ(packets.size(), 10u);
    Bytes bytes = fffix::read_file(file);
    const auto at = std::search(bytes.begin(), bytes.end(), packets[4].begin(), packets[4].end());
    ASSERT_NE(at, bytes.end());
    // The slice data after the headers of frame 4, scrambled.
    for (size_t i = packets[4].size() / 3; i < packets[4].size(); ++i)
        at[long(i)] = uint8_t(at[long(i)] * 37 + 101);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const Bytes rgba = fffix::raw_decode(file, "rgba", kUntagged420ToRgb);

    const FfmpegVideoDemuxerParams params{file.string(), PixFmt_PackedRGBA8, 64, 48, 32, 24, 1, 0, -1, -1};
    // Batches of 2, converted before each read returns.
    VideoDemuxer* d = create_ffmpeg_video_demuxer(params, 2);
    Frames frames(2);
    uint32_t flagged = 0, seen = 0;
    testing::internal::CaptureStdout();
    for (uint32_t n; (n = video_demuxer_read_frames(d, frames.data())) != 0;)
        for (uint32_t i = 0; i < n; ++i, ++seen) {
            EXPECT_EQ(frames[i]->frame_number, seen);
            if (frames[i]->flags)
                flagged |= 1u << seen;
        }
    testing::internal::GetCapturedStdout();
    const SourceDamage damage = d->damage;
    video_demuxer_free(d);
    EXPECT_EQ(seen, 10u);
    EXPECT_EQ(flagged, 0u);
    EXPECT_GE(damage.count, 1u);
    EXPECT_LE(damage.count, 6u);
    EXPECT_NEAR(damage.first_seconds, 4 / 25.0, 1e-9); // frame 4 of a 25 fps clip

    // Frames 0 to 3 as FFmpeg decodes them, frame 4 shows frame 3, and each
    // later one its own picture or, damaged too, frame 3 still.
    d = create_ffmpeg_video_demuxer(params, 2);
    const SlotReads reads = read_like_slots(d, 4, [&](const VideoFrame* f, uint32_t k) {
        if (k < 4)
            return max_diff8(f, rgba, k) - 2;
        const int held = max_diff8(f, rgba, 3) - 2;
        return k == 4 ? held : std::min(held, max_diff8(f, rgba, k) - 2);
    });
    video_demuxer_free(d);
    expect_in_order(reads, 10, 0);
}

// Two seconds of 64x48 pictures from one 50 fps clock: the first second kept
// at 25 fps, the second at 50 fps, each encoded alone and joined by the
// concat demuxer without re-encoding, so that the movie's time-to-sample
// table holds 25 samples of 1/25 s then 50 of 1/50 s.
struct TwoRateClip {
    fs::path file;
    std::set<std::string> durations; // of the video packets, by ffprobe
    std::vector<Bytes> packets;
    Bytes raw; // FFmpeg's decode of the 75 stored frames, as yuv420p
};

TwoRateClip make_two_rate(const std::string& name, const std::string& codec_args)
{
    TwoRateClip c;
    const fs::path dir = fffix::tmp_dir("demux_vfr");
    c.file = dir / name;
    const std::string stem = c.file.stem().string();
    const std::string ext = c.file.extension().string();
    const fs::path slow = dir / (stem + "_25" + ext);
    const fs::path fast = dir / (stem + "_50" + ext);
    const fs::path list = dir / (stem + ".txt");
    const std::string lavfi = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i ";
    if (!fffix::run(lavfi + "testsrc2=size=64x48:rate=25:duration=1 " + codec_args + " '" + slow.string() + "'") ||
        !fffix::run(lavfi + "testsrc2=size=64x48:rate=50:duration=2,trim=start=1,setpts=PTS-STARTPTS " +
            codec_args + " '" + fast.string() + "'"))
        return c;
    std::ofstream(list) << "file '" << slow.string() << "'\nfile '" << fast.string() << "'\n";
    if (!fffix::run("ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i '" + list.string() +
            "' -c copy '" + c.file.string() + "'"))
        return c;
    const std::string durations = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                       "packet=duration -of csv=p=0 '" + c.file.string() + "'");
    for (size_t at = 0; at < durations.size();) {
        const size_t eol = durations.find('\n', at);
        const std::string line = durations.substr(at, eol - at);
        if (!line.empty())
            c.durations.insert(line);
        at = eol == std::string::npos ? durations.size() : eol + 1;
    }
    c.packets = fffix::packets_of(c.file);
    const fs::path raw = dir / (stem + ".yuv");
    if (fffix::run("ffmpeg -hide_banner -loglevel error -y -i '" + c.file.string() +
            "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + raw.string() + "'"))
        c.raw = fffix::read_file(raw);
    return c;
}

// The stored frame that output frame d of the two-rate clip shows at 50 fps:
// each 25 fps frame twice (an odd output frame lies halfway between two and
// takes the earlier), then one frame each.
uint32_t two_rate_sample(int64_t d)
{
    return uint32_t(d < 50 ? d / 2 : d - 25);
}

SrcMediaInfo* probe(const fs::path& file, const ProbeOptions& options)
{
    testing::internal::CaptureStdout();
    SrcMediaInfo* info = new_media_info_from_path(file, options);
    testing::internal::GetCapturedStdout();
    return info;
}

void free_info(SrcMediaInfo* info)
{
    free_media_info_fields(info);
    std::free(info);
}

TEST(FfmpegVideoDemuxer, TwoRatesOnOneGridComeAtTheFinerRate)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    for (const char* name : {"two_rate.mp4", "two_rate.mov"}) {
        SCOPED_TRACE(name);
        const TwoRateClip clip = make_two_rate(name, "-c:v libx264 -preset ultrafast -bf 2 -g 10 -pix_fmt yuv420p");
        ASSERT_EQ(clip.durations.size(), 2u);
        ASSERT_EQ(clip.raw.size(), 75u * 64 * 48 * 3 / 2);

        // 25 then 50 fps lie on one grid: a constant 50 fps, which no cap
        // of a variable rate limits; the frame count of the two seconds.
        struct ProbeCase {
            uint64_t flags;
            uint32_t cap_num;
            uint32_t num, frames;
        } probes[] = {{kMovOpenCapRate, 50, 50, 100}, {0, 30, 50, 100}, {kMovOpenCapRate, 30, 50, 100}};
        for (const ProbeCase& pc : probes) {
            ProbeOptions options;
            options.mov_reader_flags = pc.flags;
            options.frame_rate_cap_num = pc.cap_num;
            SrcMediaInfo* info = probe(clip.file, options);
            EXPECT_EQ(info->container_kind, static_cast<uint32_t>(SrcContainer_FFmpeg));
            EXPECT_EQ(info->variable_frame_rate, 0);
            EXPECT_EQ(info->frame_rate.num, pc.num) << "cap " << pc.cap_num;
            EXPECT_EQ(info->frame_rate.den, 1u);
            EXPECT_EQ(info->frame_count, pc.frames) << "cap " << pc.cap_num;
            free_info(info);
        }

        // Batches of 7: the whole clip, then a range starting on a repeated
        // frame and ending in the faster second.
        struct Range {
            int32_t first, last;
            uint32_t frames;
        } ranges[] = {{-1, -1, 100}, {33, 80, 48}};
        Frames frames(7);
        for (const Range& range : ranges) {
            SCOPED_TRACE(range.first);
            VideoDemuxer* d = create_ffmpeg_video_demuxer(FfmpegVideoDemuxerParams{clip.file.string(),
                PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, 0, range.first, range.last, 50, 1}, 7);
            const int64_t first = range.first < 0 ? 0 : range.first;
            uint32_t delivered = 0;
            for (int reads = 0; reads < 30; ++reads) {
                const uint32_t n = video_demuxer_read_frames(d, frames.data());
                if (n == 0)
                    break;
                for (uint32_t i = 0; i < n; ++i, ++delivered) {
                    const int64_t out = first + delivered;
                    EXPECT_EQ(frames[i]->frame_number, delivered);
                    EXPECT_EQ(frames[i]->flags, 0u);
                    EXPECT_EQ(max_diff8(frames[i], clip.raw, two_rate_sample(out)), 0) << "frame " << out;
                }
            }
            EXPECT_EQ(delivered, range.frames);
            video_demuxer_free(d);
        }

        // The second range one frame at a time into 14 slots: a repeated
        // frame shares its decoded picture between ring places.
        {
            VideoDemuxer* d = create_ffmpeg_video_demuxer(FfmpegVideoDemuxerParams{clip.file.string(),
                PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, 0, ranges[1].first, ranges[1].last, 50, 1}, 7);
            const SlotReads reads = read_like_slots(d, 14, [&](const VideoFrame* f, uint32_t k) {
                return max_diff8(f, clip.raw, two_rate_sample(ranges[1].first + int64_t(k)));
            });
            video_demuxer_free(d);
            expect_in_order(reads, ranges[1].frames, 0);
        }

        // One frame by number, as the preview asks.
        VideoDemuxer* d = create_ffmpeg_video_demuxer(FfmpegVideoDemuxerParams{clip.file.string(),
            PixFmt_PlanarYUV420, 64, 48, 64, 48, 1, 64, -1, -1, 50, 1}, 1);
        for (uint32_t n : {1u, 48u, 49u, 50u, 99u, 0u, 71u}) {
            video_demuxer_read_frame(d, n, frames[0]);
            EXPECT_EQ(frames[0]->frame_number, n);
            EXPECT_EQ(frames[0]->flags, 0u);
            EXPECT_EQ(max_diff8(frames[0], clip.raw, two_rate_sample(n)), 0) << "frame " << n;
        }
        video_demuxer_free(d);
    }
}

// Frames of 1/30 s and 1/60 s by turns in Matroska, whose index lists only
// its cue points: the probe reads the packets' timestamps, which lie on the
// 60 fps grid with one step in three empty (a constant 60 fps up to the last
// frame, at 2.983 s), and every output frame shows the decoded frame on
// screen at its time, whatever the container's durations say.
TEST(FfmpegVideoDemuxer, MatroskaFramesComeByTheirTimestamps)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fffix::tmp_dir("demux_vfr");
    const fs::path file = dir / "thirty_sixty.mkv";
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=120:duration=3 "
        "-vf \"select='eq(mod(n\\,6)\\,0)+eq(mod(n\\,6)\\,4)'\" -fps_mode vfr -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p '" + file.string() + "'"));
    const Bytes raw = fffix::raw_decode(file, "yuv420p", "", "-fps_mode passthrough");
    ASSERT_EQ(raw.size(), 120u * 64 * 48 * 3 / 2);
    const uint32_t count = 180;
    SrcMediaInfo* info = probe(file, ProbeOptions{});
    EXPECT_EQ(info->variable_frame_rate, 0);
    EXPECT_EQ(info->frame_rate.num, 60u);
    EXPECT_EQ(info->frame_rate.den, 1u);
    ASSERT_EQ(info->frame_count, count);
    FfmpegVideoDemuxerParams params = ffmpeg_demuxer_params_of(info, PixFmt_PlanarYUV420);
    params.last_frame = int32_t(info->frame_count) - 1;
    free_info(info);
    // Stored frame k starts at 50 ms x (k / 2), plus 33 ms when k is odd
    // (Matroska keeps milliseconds): it is on screen from the output frame
    // nearest its time (a half rounded up) until the next one's, so output
    // frame d shows the last frame whose nearest output frame is at or before
    // d.
    const auto stored_at = [](uint32_t k) { return 50 * (k / 2) + (k % 2 ? 33 : 0); };
    const auto on_screen = [&](uint32_t d) {
        uint32_t shown = 0;
        for (uint32_t k = 1; k < 120; ++k)
            if ((stored_at(k) * 60 * 2 + 1000) / 2000 <= d)
                shown = k;
        return shown;
    };
    VideoDemuxer* d = create_ffmpeg_video_demuxer(params, 8);
    Frames frames(8);
    uint32_t delivered = 0;
    for (uint32_t n; (n = video_demuxer_read_frames(d, frames.data())) > 0;)
        for (uint32_t i = 0; i < n; ++i, ++delivered) {
            EXPECT_EQ(frames[i]->flags, 0u);
            EXPECT_EQ(max_diff8(frames[i], raw, on_screen(delivered)), 0) << "frame " << delivered;
        }
    EXPECT_EQ(delivered, count);
    video_demuxer_free(d);
}

// An H.264 movie with its index in front, cut in the middle of a sample: the
// frames whose samples are whole come out unflagged, and the reads end
// there, the cut sample being a missing frame rather than a corrupt one.
TEST(FfmpegVideoDemuxer, CutMovieEndsWithItsLastCompleteFrame)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fffix::tmp_dir("demux_cut");
    const fs::path whole = dir / "whole.mp4";
    ASSERT_TRUE(fffix::make_clip(whole, "64x48", 50,
        "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -movflags +faststart"));
    const Bytes raw = fffix::raw_decode(whole, "yuv420p");
    ASSERT_EQ(raw.size(), 50u * 64 * 48 * 3 / 2);
    // The samples as stored: position, size and presentation time.
    const std::string table = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                   "packet=pos,size,pts -of csv=p=0 '" + whole.string() + "'");
    struct Sample {
        uint64_t pts, size, pos;
    };
    std::vector<Sample> samples;
    for (size_t at = 0; at < table.size();) {
        const size_t eol = std::min(table.find('\n', at), table.size());
        Sample s{};
        if (std::sscanf(table.substr(at, eol - at).c_str(), "%lu,%lu,%lu", &s.pts, &s.size, &s.pos) == 3)
            samples.push_back(s);
        at = eol + 1;
    }
    ASSERT_EQ(samples.size(), 50u);
    // Cut inside the sample stored 30th; the whole samples before it show
    // frames up to the latest of their times.
    const uint64_t cut = samples[30].pos + samples[30].size / 2;
    fs::copy_file(whole, dir / "cut.mp4", fs::copy_options::overwrite_existing);
    fs::resize_file(dir / "cut.mp4", cut);
    uint64_t latest = 0;
    for (const Sample& s : samples)
        if (s.pos + s.size <= cut)
            latest = std::max(latest, s.pts);
    SrcMediaInfo* info = probe(dir / "cut.mp4", ProbeOptions{});
    EXPECT_EQ(info->frame_count, 50u);
    FfmpegVideoDemuxerParams params = ffmpeg_demuxer_params_of(info, PixFmt_PlanarYUV420);
    params.last_frame = 49;
    free_info(info);
    const std::string time_base = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                       "stream=time_base -of csv=p=0 '" + whole.string() + "'");
    unsigned tb_num = 0, tb_den = 0;
    ASSERT_EQ(std::sscanf(time_base.c_str(), "%u/%u", &tb_num, &tb_den), 2);
    const uint32_t kept = uint32_t(std::llround(double(latest) * tb_num / tb_den * 25)) + 1;
    ASSERT_LT(kept, 50u);
    VideoDemuxer* d = create_ffmpeg_video_demuxer(params, 4);
    Frames frames(4);
    uint32_t delivered = 0;
    for (uint32_t n; (n = video_demuxer_read_frames(d, frames.data())) > 0;)
        for (uint32_t i = 0; i < n; ++i, ++delivered) {
            EXPECT_EQ(frames[i]->flags, 0u) << "frame " << delivered;
            EXPECT_EQ(max_diff8(frames[i], raw, delivered), 0) << "frame " << delivered;
        }
    EXPECT_EQ(delivered, kept);
    video_demuxer_free(d);
}

// The same two rates in a HAP movie, read by our own movie reader: the
// index maps every output frame onto its stored sample.
TEST(MovIntraDemuxer, TwoRatesMovieShowsTheNearestSample)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const TwoRateClip clip = make_two_rate("two_rate_hap.mov", "-c:v hap");
    ASSERT_EQ(clip.durations.size(), 2u);
    ASSERT_EQ(clip.packets.size(), 75u);
    ProbeOptions options;
    options.mov_reader_flags = kMovOpenCapRate;
    SrcMediaInfo* info = probe(clip.file, options);
    EXPECT_EQ(info->container_kind, static_cast<uint32_t>(SrcContainer_Mov));
    EXPECT_EQ(info->variable_frame_rate, 0);
    EXPECT_EQ(info->frame_rate.num, 50u);
    EXPECT_EQ(info->frame_rate.den, 1u);
    EXPECT_EQ(info->frame_count, 100u);
    free_info(info);

    testing::internal::CaptureStdout();
    VideoDemuxer* d = create_mov_intra_video_demuxer(
        MovIntraDemuxerParams{clip.file.string(), 0, 0xFFFFFFFFu, VideoFrameUnknown, kMovOpenCapRate, 50, 1}, 8);
    testing::internal::GetCapturedStdout();
    Frames frames(8);
    uint32_t delivered = 0;
    for (uint32_t n; (n = video_demuxer_read_frames(d, frames.data())) != 0;)
        for (uint32_t i = 0; i < n; ++i, ++delivered)
            EXPECT_EQ(payload(frames[i]), clip.packets[two_rate_sample(delivered)]) << "frame " << delivered;
    EXPECT_EQ(delivered, 100u);
    video_demuxer_free(d);
}

TEST(FfmpegFrameToPts, CountsFromTheStartAndRounds)
{
    // 30000/1001 fps in a 1/90000 time base: frame 1 is 3003 ticks.
    EXPECT_EQ(ffmpeg_frame_to_pts(1, 30000, 1001, 1, 90000, 0), 3003);
    // 24 fps in 1/1000: 41.67 ms rounds to 42, not 41.
    EXPECT_EQ(ffmpeg_frame_to_pts(1, 24, 1, 1, 1000, 0), 42);
    EXPECT_EQ(ffmpeg_frame_to_pts(5, 25, 1, 1, 12800, 132000), 132000 + 2560);
}

} // namespace

// Every reader of an FFmpeg source starts from the same parameters: the
// whole source at its size, at the rate the probe found, constant or
// variable, and no further than the frames the file holds.
TEST(FfmpegVideoDemuxer, ParamsOfASource)
{
    SrcMediaInfo info;
    init_media_info(&info);
    info.width = 64;
    info.height = 48;
    info.frame_rate = {30000, 1001};
    info.frame_count = 90;
    struct Case {
        uint8_t variable;
        uint32_t whole, delivered;
    } cases[] = {{0, kSrcAllFramesWhole, 90}, {1, kSrcAllFramesWhole, 90}, {0, 40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.variable));
        info.variable_frame_rate = c.variable;
        info.whole_frames = c.whole;
        const FfmpegVideoDemuxerParams p = ffmpeg_demuxer_params_of(&info, PixFmt_PlanarYUV420);
        EXPECT_EQ(p.path, "");
        EXPECT_EQ(p.pix_fmt, uint32_t(PixFmt_PlanarYUV420));
        EXPECT_EQ(p.decode_width, 64u);
        EXPECT_EQ(p.output_height, 48u);
        EXPECT_EQ(p.first_frame, -1);
        EXPECT_EQ(p.last_frame, -1);
        EXPECT_EQ(p.rate_num, 30000u);
        EXPECT_EQ(p.rate_den, 1001u);
        EXPECT_EQ(p.whole_frames, c.delivered);
    }
    free_media_info_fields(&info);
}
