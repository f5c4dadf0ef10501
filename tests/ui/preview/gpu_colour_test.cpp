// The colours of the preview against the render's: a frame of colour bars
// drawn by the preview (read back from the window), written by the
// preview's snapshot button, by the console's snapshot job and by a render
// of the same task are one picture, for untagged, tagged (BT.601, BT.709,
// BT.2020), limited and full-range sources, through FFmpeg and through our
// own movie reader; and HAP Q and HAP Q Alpha movies of one YCoCg texture
// show one colour in every snapshot and in the preview.

#include "container/mov_muxer.h"
#include "engine/media_src_interpretation.h"
#include "gpu_test_support.h"
#include "media/hap_frame.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/preference_enums.h"
#include "test_support.h"
#include "tests/ycocg_reference.h"
#include "ui/preview/gpu_pvw_rq_task_source.h"
#include "ui/preview/gpu_pvw_snapshot.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using gputest::Picture;

constexpr int kWidth = 320, kHeight = 180;
constexpr uint32_t kFrame = 12;

std::filesystem::path colour_dir()
{
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / "ui_preview_gpu" / "colours";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string quote(const std::string& s)
{
    return "'" + s + "'";
}

// An RGB picture of a PNG file or of a decoded movie frame.
Picture png_picture(const std::filesystem::path& file)
{
    Picture p;
    const QImage img = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB888);
    p.width = img.width();
    p.height = img.height();
    for (int y = 0; y < img.height(); ++y)
        p.rgb.insert(p.rgb.end(), img.constScanLine(y), img.constScanLine(y) + 3 * img.width());
    return p;
}

// Frame n of a movie as FFmpeg converts it to RGB, after `scale` (options
// of its scale filter) when given.
Picture movie_frame(const std::filesystem::path& movie, uint32_t n, const std::string& scale = "")
{
    Picture p;
    const std::string out = testsupport::capture("ffmpeg -v error -nostdin -i " + quote(movie.string()) +
        " -vf 'select=eq(n\\," + std::to_string(n) + ")" + (scale.empty() ? "" : ",scale=" + scale) +
        "' -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    if (out.size() != size_t(kWidth) * kHeight * 3)
        return p;
    p.width = kWidth;
    p.height = kHeight;
    p.rgb.assign(out.begin(), out.end());
    return p;
}

// The largest difference of two pictures over the pixels whose 9 x 9
// neighbourhood has one colour in `flat` (inside the bars: their edges
// depend on each road's chroma upsampling), and how many pixels those are.
struct Difference {
    int largest = 0;
    int pixels = 0;
};

Difference flat_difference(const Picture& flat, const Picture& a, const Picture& b)
{
    Difference d;
    if (a.rgb.size() != flat.rgb.size() || b.rgb.size() != flat.rgb.size())
        return {999, 0};
    for (int y = 4; y < flat.height - 4; ++y)
        for (int x = 4; x < flat.width - 4; ++x) {
            bool same = true;
            for (int dy = -4; dy <= 4 && same; ++dy)
                for (int dx = -4; dx <= 4 && same; ++dx)
                    same = flat.at(x + dx, y + dy) == flat.at(x, y);
            if (!same)
                continue;
            ++d.pixels;
            const gputest::Rgb p = a.at(x, y), q = b.at(x, y);
            d.largest = std::max({d.largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return d;
}

struct ColourCase {
    const char* name;
    const char* file;
    std::string encode; // ffmpeg options between the bars and the file
    // The matrix and range the source's pictures are taken in (options of
    // FFmpeg's scale filter), for FFmpeg's exact conversion of them.
    const char* colours;
    // The task's video range ("-i_video_range" word), or null: as tagged.
    const char* range = nullptr;
};

class PreviewColours : public ::testing::TestWithParam<ColourCase> {
protected:
    void TearDown() override { gputest::renderer()->release_task(); }
};

TEST_P(PreviewColours, PreviewSnapshotsAndRenderShowOnePicture)
{
    REQUIRE_TOOLS("ffmpeg");
    const ColourCase& c = GetParam();
    const std::filesystem::path dir = colour_dir() / c.name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path source = dir / c.file;
    const std::string quiet = " > /dev/null 2>&1";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i smptehdbars=size=320x180:rate=25 -t 1 " +
                              c.encode + " " + quote(source.string()) + quiet).c_str()),
        0);
    const std::string cmd = quote(VANTOREL_CMD_PATH);
    const std::string range = c.range ? std::string(" -i_video_range ") + c.range : std::string();

    // The console: a snapshot (it takes the source's tags only) and a render.
    const std::filesystem::path console = dir / "console.png";
    ASSERT_EQ(std::system((cmd + " --cmd_line_snapshot -i " + quote(source.string()) + " -frame " +
                              std::to_string(kFrame) + " -output_format png -o " + quote(console.string()) + quiet)
                              .c_str()),
        0);
    const std::filesystem::path movie = dir / "movie.mov";
    ASSERT_EQ(std::system((cmd + " --cmd_line_render -i " + quote(source.string()) + range + " -o " +
                              quote(movie.string()) + quiet)
                              .c_str()),
        0);

    // The preview of the same task, at the source's size.
    GlobalSettings settings;
    RqTask task(nullptr, QString::fromStdString(source.string()), &settings);
    ASSERT_TRUE(task.load_error.isEmpty()) << task.load_error.toStdString();
    if (c.range)
        task.main_input->interpretation->video_range =
            std::string(c.range) == "full" ? VideoSetting_SrcVideoRange_Full : VideoSetting_SrcVideoRange_Legal;
    GpuPvwRqTaskSource preview_source(&task);
    gputest::ViewSetup rgb;
    rgb.channel_mode = 1;
    gputest::show(&preview_source, kWidth, kHeight, rgb);
    gputest::renderer()->go_to_frame(kFrame);
    ASSERT_TRUE(gputest::wait_until(
        [] { return gputest::renderer()->state().current_frame_index == int64_t(kFrame); }, 20000));
    const Picture shown = gputest::grab();
    SnapshotParams p;
    p.path = QString::fromStdString((dir / "preview.png").string());
    p.format = OrvexSnapshot_Format_Png;
    p.scale_mode = OrvexSnapshot_ScalingMode_SameAsSource;
    ASSERT_EQ(gputest::renderer()->take_snapshot(p), QString());

    const Picture console_shot = png_picture(console);
    const Picture preview_shot = png_picture(dir / "preview.png");
    const Picture rendered = movie_frame(movie, kFrame);
    const Picture exact = movie_frame(source, kFrame,
        std::string(c.colours) + ":flags=accurate_rnd+full_chroma_int+bitexact");
    ASSERT_EQ(console_shot.rgb.size(), size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(preview_shot.rgb.size(), console_shot.rgb.size());
    ASSERT_EQ(shown.rgb.size(), console_shot.rgb.size());
    ASSERT_EQ(rendered.rgb.size(), console_shot.rgb.size());
    ASSERT_EQ(exact.rgb.size(), console_shot.rgb.size());
    // Without a range of the task's own, the console's snapshot is the
    // reference; with one, the preview's snapshot (the console's takes the
    // tags only) and the render must follow the task.
    const Picture& reference = c.range ? preview_shot : console_shot;
    const Difference snapshots = flat_difference(reference, preview_shot, console_shot);
    const Difference drawn = flat_difference(reference, shown, reference);
    const Difference render = flat_difference(reference, rendered, reference);
    const Difference drawn_exact = flat_difference(reference, shown, exact);
    std::printf("%s flat pixels %d: preview snapshot-console snapshot %d, drawn-snapshot %d, render-snapshot %d, "
                "drawn-exact %d\n",
        c.name, drawn.pixels, snapshots.largest, drawn.largest, render.largest, drawn_exact.largest);
    ASSERT_GT(drawn.pixels, kWidth * kHeight / 4);
    if (!c.range) {
        EXPECT_LE(snapshots.largest, 1);
    }
    // The preview draws the exact conversion; the snapshots' 8-bit 4:2:0
    // conversion to RGB (swscale's fast one, the render's own) is up to 3
    // levels off it (the 75 % yellow bar: (190,188,0) for (191,191,0)).
    EXPECT_LE(drawn_exact.largest, 2);
    EXPECT_LE(drawn.largest, 3);
    // A flat block keeps the nearest colour the texture's 5-6-5 ends give.
    EXPECT_LE(render.largest, 2);
}

// A movie of one frame of `texture` (scaled YCoCg-DXT5 blocks, rows of
// blocks) as HAP Q, or as HAP Q Alpha with an opaque alpha texture.
void write_ycocg_movie(const std::filesystem::path& path, const std::vector<uint8_t>& texture, bool alpha)
{
    std::vector<uint8_t> opaque;
    if (alpha) // RGTC1 blocks of one value, 255
        for (size_t b = 0; b < texture.size() / 16; ++b)
            opaque.insert(opaque.end(), {255, 255, 0, 0, 0, 0, 0, 0});
    HapEncodeBuffer hap{};
    hap_encode_buffer_init(&hap, kWidth, kHeight, alpha ? HapFrameCodec_HapQAlpha : HapFrameCodec_HapQ, 1);
    encode_hap_frame(&hap, texture.data(), alpha ? opaque.data() : nullptr, texture.size(), opaque.size(), 1,
                     HapCompressor_Snappy);
    MovMuxer mux;
    mov_muxer_init(&mux, path, kWidth, kHeight, alpha ? 32 : 24, 25, 1, alpha ? "HapM" : "HapY", 0, 1.0f, 0, 0, 0);
    mov_muxer_add_video_frame(&mux, hap.data, static_cast<uint32_t>(hap.used));
    mov_muxer_finish(&mux);
    mov_muxer_destroy(&mux);
    hap_encode_buffer_free(&hap);
}

// HAP Q and HAP Q Alpha read their YCoCg texture one way: the console's and
// the preview's snapshots of both are the exact reading of the blocks'
// codes rounded once, and the preview draws both alike (its one formula on
// the texels the device samples), with alpha shown over the background and
// as colour alone.
class PreviewYcocgColours : public ::testing::Test {
protected:
    void TearDown() override { gputest::renderer()->release_task(); }
};

TEST_F(PreviewYcocgColours, HapQAndHapQAlphaShowOneColour)
{
    REQUIRE_TOOLS("ffmpeg");
    const std::filesystem::path dir = colour_dir() / "ycocg";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string quiet = " > /dev/null 2>&1";
    // A texture of graphics and gradients from another encoder, FFmpeg's:
    // one uncompressed section, its 8-byte header (0xAF: uncompressed
    // scaled YCoCg; the length after it) before the blocks.
    const std::string frame = testsupport::capture("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=" +
        std::to_string(kWidth) + "x" + std::to_string(kHeight) +
        " -frames:v 1 -c:v hap -format hap_q -compressor none -f rawvideo -");
    const size_t blocks = size_t(kWidth / 4) * (kHeight / 4);
    ASSERT_EQ(frame.size(), 8 + 16 * blocks);
    ASSERT_EQ(uint8_t(frame[3]), 0xAF);
    const std::vector<uint8_t> texture(frame.begin() + 8, frame.end());

    Picture exact;
    exact.width = kWidth;
    exact.height = kHeight;
    exact.rgb.resize(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const ycocgref::Rgb e = ycocgref::exact_pixel(
                texture.data() + (size_t(y / 4) * (kWidth / 4) + size_t(x / 4)) * 16, 4 * (y % 4) + x % 4);
            uint8_t* p = &exact.rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t(e.r);
            p[1] = uint8_t(e.g);
            p[2] = uint8_t(e.b);
        }

    const auto largest = [](const Picture& a, const Picture& b) {
        if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
            return 999;
        int d = 0;
        for (size_t i = 0; i < a.rgb.size(); ++i)
            d = std::max(d, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
        return d;
    };
    const std::string cmd = quote(VANTOREL_CMD_PATH);
    std::vector<Picture> drawn_rgba, drawn_rgb;
    for (const bool alpha : {false, true}) {
        const std::string name = alpha ? "hapqa" : "hapq";
        SCOPED_TRACE(name);
        const std::filesystem::path movie = dir / (name + ".mov");
        write_ycocg_movie(movie, texture, alpha);
        const std::filesystem::path console = dir / (name + "_console.png");
        ASSERT_EQ(std::system((cmd + " --cmd_line_snapshot -i " + quote(movie.string()) +
                                  " -frame 0 -output_format png -o " + quote(console.string()) + quiet)
                                  .c_str()),
            0);
        EXPECT_EQ(largest(png_picture(console), exact), 0) << "console snapshot";

        GlobalSettings settings;
        RqTask task(nullptr, QString::fromStdString(movie.string()), &settings);
        ASSERT_TRUE(task.load_error.isEmpty()) << task.load_error.toStdString();
        GpuPvwRqTaskSource preview_source(&task);
        for (const int channel_mode : {0, 1}) {
            gputest::ViewSetup setup;
            setup.channel_mode = channel_mode;
            gputest::show(&preview_source, kWidth, kHeight, setup);
            (channel_mode == 0 ? drawn_rgba : drawn_rgb).push_back(gputest::grab());
        }
        SnapshotParams p;
        p.path = QString::fromStdString((dir / (name + "_preview.png")).string());
        p.format = OrvexSnapshot_Format_Png;
        p.scale_mode = OrvexSnapshot_ScalingMode_SameAsSource;
        ASSERT_EQ(gputest::renderer()->take_snapshot(p), QString());
        EXPECT_EQ(largest(png_picture(dir / (name + "_preview.png")), exact), 0) << "preview snapshot";
        gputest::renderer()->release_task();
    }
    ASSERT_EQ(drawn_rgba.size(), 2u);
    ASSERT_EQ(drawn_rgb.size(), 2u);
    ASSERT_EQ(drawn_rgba[0].rgb.size(), exact.rgb.size());
    EXPECT_EQ(largest(drawn_rgba[0], drawn_rgba[1]), 0) << "drawn with alpha";
    EXPECT_EQ(largest(drawn_rgb[0], drawn_rgb[1]), 0) << "drawn as colour";
    EXPECT_EQ(largest(drawn_rgb[0], drawn_rgba[0]), 0);
    std::printf("HAP Q drawn - exact reading: %d levels at most\n", largest(drawn_rgb[0], exact));
}

const std::string kBt709 = "-color_primaries bt709 -color_trc bt709 -colorspace bt709";
const char* const kTv709 = "in_color_matrix=bt709:in_range=tv";
const char* const kPc709 = "in_color_matrix=bt709:in_range=pc";
const char* const kTv601 = "in_color_matrix=bt601:in_range=tv";
const char* const kPc601 = "in_color_matrix=bt601:in_range=pc";
const std::string kProres = " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le";

INSTANTIATE_TEST_SUITE_P(
    Sources, PreviewColours,
    ::testing::Values(
        // FFmpeg's sources: untagged (BT.601 at this standard-definition
        // size, limited), tagged BT.709, full range.
        ColourCase{"h264_untagged", "h264.mov", "-c:v libx264 -preset ultrafast -crf 8 -pix_fmt yuv420p", kTv601},
        ColourCase{"h264_bt709", "h264_709.mp4",
            "-c:v libx264 -preset ultrafast -crf 8 -pix_fmt yuv420p -color_range tv " + kBt709, kTv709},
        ColourCase{"h264_full_range", "h264_full.mp4",
            "-vf scale=out_color_matrix=bt709:out_range=pc -c:v libx264 -preset ultrafast -crf 8 -pix_fmt yuv420p "
            "-color_range pc " + kBt709, kPc709},
        // Our own movie reader: MJPEG (JPEG's own full-range BT.601),
        // ProRes tagged BT.601 or BT.709 by its "colr" atom, and BT.601 by
        // its frames' headers only.
        ColourCase{"mjpeg", "mjpeg.mov", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p", kPc601},
        ColourCase{"prores_601", "prores_601.mov",
            "-vf scale=out_color_matrix=bt601:out_range=tv,setparams=colorspace=smpte170m:color_primaries=smpte170m:"
            "color_trc=smpte170m:range=tv" + kProres, kTv601},
        ColourCase{"prores_709", "prores_709.mov",
            "-vf scale=out_color_matrix=bt709:out_range=tv,setparams=colorspace=bt709:color_primaries=bt709:"
            "color_trc=bt709:range=tv" + kProres, kTv709},
        ColourCase{"prores_601_frame_header", "prores_601_header.mov",
            "-vf scale=out_color_matrix=bt601:out_range=tv,setparams=colorspace=smpte170m" + kProres, kTv601},
        // HEVC tagged BT.2020 (not HDR), as phones write it: its matrix.
        ColourCase{"hevc_bt2020", "hevc_2020.mp4",
            "-vf scale=out_color_matrix=bt2020:out_range=tv,setparams=colorspace=bt2020nc:color_primaries=bt2020:"
            "color_trc=bt709:range=tv -c:v libx265 -preset ultrafast -x265-params log-level=error:lossless=1 "
            "-pix_fmt yuv420p10le -tag:v hvc1",
            "in_color_matrix=bt2020:in_range=tv"},
        // The task's range over the tags: a limited source read as full.
        ColourCase{"h264_read_as_full", "h264_as_full.mp4",
            "-c:v libx264 -preset ultrafast -crf 8 -pix_fmt yuv420p -color_range tv " + kBt709, kPc709, "full"}),
    [](const auto& i) { return std::string(i.param.name); });

} // namespace
