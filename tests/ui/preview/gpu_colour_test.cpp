// The colours of the preview against the render's: a frame of colour bars
// drawn by the preview (read back from the window), written by the
// preview's snapshot button, by the console's snapshot job and by a render
// of the same task are one picture, for untagged, tagged (BT.601, BT.709,
// BT.2020), limited and full-range sources, through FFmpeg and through our
// own movie reader.

#include "engine/media_src_interpretation.h"
#include "gpu_test_support.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/preference_enums.h"
#include "test_support.h"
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
