/*
 * Reads sources of many kinds through one frame reader and compares the pictures with FFmpeg's own
 * decode of the same file. Each test makes its clip with ffmpeg in a temporary folder, probes it,
 * builds a reader from the probed info and asks for frames by number. The probed info is declared
 * before the reader and is released only after the reader has been freed. Other tests cover HAP
 * frames kept as textures or decoded, a movie whose header claims a false size, 4:2:0 with alpha,
 * and the messages of the exceptions. Images are numbered from 1 and movie frames from 0, so the
 * expected numbers differ by one between them.
 */
#include "source/source_decoders.h"
#include "source/source_frame_reader.h"

#include "../media/ffmpeg_fixtures.h"
#include "container/source_probe.h"
#include "filters/scale_filter.h"
#include "media/video_frame.h"
#include "tests/bounded_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fffix::Bytes;

// Owns the probed info for the length of a test. The fields go first because they hang off the
// struct, then the struct itself goes with std::free, so it must not be released anywhere else.
struct Info {
    SrcMediaInfo* info = nullptr;
    explicit Info(const fs::path& path) { info = new_media_info_from_path(path, ProbeOptions{}); }
    ~Info()
    {
        if (info) {
            free_media_info_fields(info);
            std::free(info);
        }
    }
};

// Only std::runtime_error is caught; another exception type leaves the function and fails the
// test. The text returned when nothing is thrown matches none of the expected messages, so a
// missing exception shows up as a plain string mismatch.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

// FFmpeg's raw format name for the PixFmt a reader delivers.
const char* raw_name(uint32_t fmt)
{
    // A format outside this list gives null, which callers must check before building an ffmpeg
    // command from it. RGBX maps to rgb0, whose fourth byte is padding rather than alpha.
    switch (fmt) {
    case PixFmt_PackedRGBA8: return "rgba";
    case PixFmt_PackedRGBX8: return "rgb0";
    case PixFmt_PackedRGB8: return "rgb24";
    case PixFmt_PackedUYVY422: return "uyvy422";
    case PixFmt_PlanarYUV420: return "yuv420p";
    case PixFmt_PlanarYUV422: return "yuv422p";
    case PixFmt_PlanarYUV422_10LE: return "yuv422p10le";
    case PixFmt_PlanarYUV444_12LE: return "yuv444p12le";
    case PixFmt_PlanarYUVA444_12LE: return "yuva444p12le";
    case PixFmt_PlanarYUVA444_10LE: return "yuva444p10le";
    case PixFmt_PackedRGBA16LE: return "rgba64le";
    default: return nullptr;
    }
}

struct Source {
    const char* name;
    const char* file;     // created in the fixture folder; image sequences: the first image
    const char* command;  // ffmpeg output arguments, %s is the output path
    // Must be at least 4, since the test reads the pictures at positions 0 to 3.
    uint32_t frames;
    // Largest difference accepted by frame_max_diff; 0 asks for an exact match.
    int tolerance;
    // Left null, the name follows from the delivered PixFmt. The photojpeg clip sets yuvj422p
    // because asking FFmpeg for yuv422p would convert its full range pixels to limited range, and
    // the comparison would then measure that conversion.
    const char* raw_fmt = nullptr; // FFmpeg's name of the delivered layout, when the range differs
};

class SourceFrameReaderClip : public testing::TestWithParam<Source> {};

TEST_P(SourceFrameReaderClip, ReturnsAnyFrameInAnyOrder)
{
    REQUIRE_TOOLS("ffmpeg");
    const Source& s = GetParam();
    const fs::path dir = fffix::tmp_dir(std::string("sfr_") + s.name);
    std::string out_arg = s.command;
    const std::string pattern = (dir / s.file).string();
    // Each command must contain %s, because replace throws when find returns npos. The quotes keep
    // the path one shell word, and a %04d in it passes through for ffmpeg to number the images.
    out_arg.replace(out_arg.find("%s"), 2, "'" + pattern + "'");
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v " +
        std::to_string(s.frames) + " " + out_arg));
    fs::path first = dir / s.file;
    const std::string f = first.string();
    // The probe needs a real file, so the pattern becomes its first image: seq_%04d.png gives
    // seq_0001.png, ffmpeg numbering its output images from 1 by default.
    if (f.find("%04d") != std::string::npos)
        first = fs::path(f.substr(0, f.find("%04d")) + "0001" + f.substr(f.find("%04d") + 4));
    Info probed(first);
    ASSERT_NE(probed.info, nullptr);
    const bool sequence = probed.info->container_kind == SrcContainer_Image;

    // The range 1 to 4 is that of an image sequence. A movie gets the same request and must still
    // deliver frame 0, which the loop below asks for.
    SourceFrameReader* r = create_src_frame_reader(SourceFrameReaderRequest{probed.info, 1, s.frames, 0});
    ASSERT_NE(r, nullptr);
    const char* fmt = nullptr;
    Bytes raw;
    // Jumps back, forward and back again, so no read follows on from the one before. In the H.264
    // clip, with key frames at most 3 frames apart, this makes the reader reach pictures that
    // depend on earlier ones.
    const uint32_t order[] = {2, 0, 3, 1};
    for (uint32_t n : order) {
        // n stays the position in the reference, while number is what the reader is asked for: n =
        // 2 is image 3 of a sequence but frame 2 of a movie.
        const uint32_t number = sequence ? n + 1 : n;
        VideoFrame* out = read_src_frame(r, number);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->frame_number, number);
        EXPECT_EQ(out->width, 64u);
        // The reference is decoded once, after the first read, because the layout to ask FFmpeg
        // for is known only from a delivered frame.
        if (!fmt) {
            fmt = s.raw_fmt ? s.raw_fmt : raw_name(out->pix_fmt);
            ASSERT_NE(fmt, nullptr) << pix_fmt_name(static_cast<PixFmt>(out->pix_fmt));
            if (!sequence) {
                raw = fffix::raw_decode(first, fmt);
            } else {
                // The whole pattern is decoded into one file rather than just the first image, so
                // picture n lies at position n as it does for a movie.
                const fs::path dump = dir / "all.raw";
                ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -i '" + pattern + "' -f rawvideo -pix_fmt " +
                    fmt + " '" + dump.string() + "'"));
                raw = fffix::read_file(dump);
            }
        }
        EXPECT_LE(fffix::frame_max_diff(out, raw, n), s.tolerance) << "frame " << n;
    }

    // The one-frame cache: asking again does not read the source.
    testing::internal::CaptureStdout();
    // Puts the frame in the cache whatever the loop read last, so that the second call must find
    // it there. The sequence uses image 2 and the movies frame 1.
    read_src_frame(r, sequence ? 2 : 1);
    VideoFrame* again = read_src_frame(r, sequence ? 2 : 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(std::string("Frame : ") + (sequence ? "2" : "1") + " already in cache"), std::string::npos);
    EXPECT_EQ(again->frame_number, sequence ? 2u : 1u);
    src_frame_reader_free(&r);
    EXPECT_EQ(r, nullptr);
}

// The first field names both the test and its temporary folder, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, SourceFrameReaderClip,
    testing::Values(Source{"png", "seq_%04d.png", "-pix_fmt rgb24 %s", 4, 0},
        Source{"tiff", "seq_%04d.tif", "-pix_fmt rgba %s", 4, 0},
        Source{"jpeg", "seq_%04d.jpg", "-pix_fmt yuvj444p -q:v 2 %s", 4, 12},
        Source{"prores", "p.mov", "-c:v prores_ks -profile:v 2 %s", 4, 0},
        // Decoded at 10 bits, as every reader of the source does; FFmpeg's
        // reference is its 12-bit picture brought to 10 bits (one 8-bit
        // level is four 10-bit ones).
        Source{"prores4444", "pa.mov", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le %s", 4, 4},
        Source{"hap", "hap.mov", "-c:v hap -format hap %s", 4, 3},
        Source{"hap_alpha", "hapa.mov", "-c:v hap -format hap_alpha %s", 4, 3},
        Source{"photojpeg", "pj.mov", "-c:v mjpeg -pix_fmt yuvj422p %s", 4, 0, "yuvj422p"},
        Source{"uyvy", "u.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy %s", 4, 0},
        Source{"h264", "h.mp4", "-c:v libx264 -preset ultrafast -bf 2 -g 3 -pix_fmt yuv420p %s", 4, 0}),
    [](const testing::TestParamInfo<Source>& p) { return std::string(p.param.name); });

TEST(SourceFrameReader, HapTexturesOrPixels)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path file = fffix::tmp_dir("sfr_hap") / "q.mov";
    ASSERT_TRUE(fffix::make_clip(file, "64x48", 3, "-c:v hap -format hap_q"));
    Info probed(file);
    ASSERT_EQ(probed.info->container_kind, static_cast<uint32_t>(SrcContainer_Mov));
    // The same file is opened twice: with 1 the HAP Q texture comes out untouched, with 0 it is
    // decoded to the pixel format the probe announced.
    for (uint8_t keep : {1, 0}) {
        SourceFrameReader* r = create_src_frame_reader(SourceFrameReaderRequest{probed.info, 0, 0, keep});
        VideoFrame* out = read_src_frame(r, 2);
        EXPECT_EQ(out->frame_number, 2u);
        if (keep) {
            EXPECT_EQ(out->data_kind, static_cast<uint32_t>(VideoFrameDxtData_HAPQ));
        } else {
            EXPECT_EQ(out->is_pixel_data, 1);
            EXPECT_EQ(out->pix_fmt, probed.info->pix_fmt);
            // Texture coding is lossy: compare loosely with FFmpeg's decode.
            const char* fmt = raw_name(out->pix_fmt);
            ASSERT_NE(fmt, nullptr);
            EXPECT_LE(fffix::frame_max_diff(out, fffix::raw_decode(file, fmt), 2), 2);
        }
        src_frame_reader_free(&r);
    }
}

TEST(SourceFrameReader, HapFramesSmallerThanTheMovieAreErrors)
{
    // The sample description claims 16384 x 16384 while the frames hold
    // 320 x 240 textures: the rest of the picture would be stale memory.
    // Opening such a movie is an error that names the file and the first
    // frame, which does not bear the claim out, and costs little: nothing of
    // the claimed size is set up, with or without texture decoding.
    REQUIRE_TOOLS("ffmpeg");
    const fs::path file = fffix::tmp_dir("sfr_hap_size") / "claims_16384.mov";
    ASSERT_TRUE(fffix::make_clip(file, "320x240", 2, "-c:v hap"));
    Bytes movie = testsupport::read_file(file);
    bool patched = false;
    // Starts at 4 because a sample entry's size precedes its FourCC, and stops while movie[i +
    // 31], the last byte patched, is still inside the file.
    for (size_t i = 4; i + 32 <= movie.size() && !patched; ++i) {
        // The sample description entry: FourCC, 6 reserved bytes, data
        // reference 1, then version, revision, vendor and qualities; the
        // 16-bit width and height follow 28 bytes after the FourCC.
        if (std::memcmp(&movie[i], "Hap1", 4) != 0 || movie[i + 11] != 1)
            continue;
        // Confirms that the offset really is the width before overwriting it: 320 is 0x0140, so
        // its high byte is 1.
        ASSERT_EQ(movie[i + 28], 320 >> 8);
        movie[i + 28] = 0x40, movie[i + 29] = 0x00; // 16384
        movie[i + 30] = 0x40, movie[i + 31] = 0x00;
        patched = true;
    }
    ASSERT_TRUE(patched);
    testsupport::write_file(file, movie);
    Info probed(file);
    // The probe accepts the claimed size, so the error has to come from the reader.
    ASSERT_EQ(probed.info->width, 16384u);
    ASSERT_EQ(probed.info->height, 16384u);
    for (uint8_t keep : {1, 0}) {
        SourceFrameReader* r = nullptr;
        testing::internal::CaptureStdout();
        // Opening and reading are both inside the measured call, so an exception from either
        // counts. If neither throws, the text is "a picture" and the checks below fail.
        const testsupport::BoundedRun run = testsupport::run_measured([&] {
            r = create_src_frame_reader(SourceFrameReaderRequest{probed.info, 0, 0, keep});
            read_src_frame(r, 1);
            return std::string("a picture");
        });
        // Ends the capture before the printf below, whose line would otherwise be swallowed. When
        // opening throws, r is still null at the free that follows.
        testing::internal::GetCapturedStdout();
        src_frame_reader_free(&r);
        std::printf("keep textures %d: %s\n", keep, testsupport::describe(run).c_str());
        EXPECT_TRUE(run.threw) << testsupport::describe(run);
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(run.text.rfind("Corrupt hap frame", 0), 0u) << run.text;
        EXPECT_NE(run.text.find(". File : " + file.string() + " (frame 0)"), std::string::npos) << run.text;
        EXPECT_LT(run.added_kib, testsupport::kHostileInputMemoryKib) << int(keep);
    }
}

// 4:2:0 with alpha (FFV1, VP8/VP9 alpha) comes out as decoded, without a
// word on the console: the scale filter takes it, alpha and all.
TEST(SourceFrameReader, AlphaYuvSourcesComeOutAsDecoded)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path file = fffix::tmp_dir("sfr_yuva") / "a.mkv";
    ASSERT_TRUE(fffix::make_clip(file, "64x48", 2, "-c:v ffv1 -pix_fmt yuva420p"));
    Info probed(file);
    ASSERT_EQ(probed.info->container_kind, static_cast<uint32_t>(SrcContainer_FFmpeg));
    testing::internal::CaptureStdout();
    SourceFrameReader* r = create_src_frame_reader(SourceFrameReaderRequest{probed.info, 0, 0, 1});
    VideoFrame* out = read_src_frame(r, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Unsupported"), std::string::npos);
    EXPECT_EQ(out->pix_fmt, static_cast<uint32_t>(PixFmt_PlanarYUVA420));
    // Building the filter is the whole check: an exception from it fails the test. The filter is
    // never run.
    FilterNode* scale = create_scale_filter(scale_params_for(ScalePicture{out->pix_fmt, 64, 48, AlphaMode_Straight},
        source_colours(probed.info), ScalePicture{PixFmt_PackedRGBA8, 64, 48, AlphaMode_Straight}, ScaleQuality_Bilinear));
    filter_node_free(scale);
    src_frame_reader_free(&r);
}

TEST(SourceFrameReader, FailuresBecomeExceptions)
{
    // These cases need no clip and come before the tool check. Each one repairs what the previous
    // one lacked: an info, then a video, leaving only the container kind unset.
    EXPECT_EQ(error_of([] { create_src_frame_reader(SourceFrameReaderRequest{nullptr, 0, 0, 1}); }), "Unset src info");
    SrcMediaInfo empty;
    init_media_info(&empty);
    EXPECT_EQ(error_of([&] { create_src_frame_reader(SourceFrameReaderRequest{&empty, 0, 0, 1}); }), "No video in src");
    empty.has_video = 1;
    empty.container_kind = SrcContainer_Unset;
    EXPECT_EQ(error_of([&] { create_src_frame_reader(SourceFrameReaderRequest{&empty, 0, 0, 1}); }),
        "Unsupported video type");
    // The struct is on the stack, so only its fields are released.
    free_media_info_fields(&empty);

    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fffix::tmp_dir("sfr_missing");
    ASSERT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 '" +
        (dir / "m_%04d.png").string() + "'"));
    Info probed(dir / "m_0001.png");
    SourceFrameReader* r = create_src_frame_reader(SourceFrameReaderRequest{probed.info, 1, 3, 1});
    EXPECT_EQ(read_src_frame(r, 9)->frame_number, 3u); // beyond the end: the last frame
    // Image 2 is removed after the reader was made and before it was ever read, so the one-frame
    // cache, holding image 3, cannot hide the loss.
    fs::remove(dir / "m_0002.png");
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of([&] { read_src_frame(r, 2); }), "Fail to read frame");
    testing::internal::GetCapturedStdout();
    // A failed read must leave the reader usable for the images that remain.
    EXPECT_EQ(read_src_frame(r, 1)->frame_number, 1u);
    src_frame_reader_free(&r);
}

} // namespace
