// Pictures with sharp colour edges (titles, logos, motion graphics) from a
// known RGB original, encoded as a production encoder does (chroma filtered
// down to the places the stream's siting names), through the codecs real
// sources come in: the render, the console's snapshot and the preview's
// snapshot stay as close to the original as FFmpeg's own HAP encoder on its
// plain decode (within 0.5 dB), and the snapshots as close as FFmpeg's plain
// decode itself (or within a level of the original). The snapshots are also
// FFmpeg's conversion told where the chroma sits (bilinear, into planar RGB,
// where its chroma rows are right) within a rounding step: a misplaced
// chroma sample or a wrong matrix shows there at once.

#include "preview_test_support.h"
#include "settings/preference_enums.h"
#include "tests/test_support.h"
#include "ui/preview/gpu_pvw_snapshot.h"
#include "ui/preview/gpu_pvw_source.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 256, kHeight = 144;

std::string quote(const std::string& s)
{
    return "'" + s + "'";
}

bool sh(const std::string& cmd)
{
    return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0;
}

// The first picture of a file as 8-bit RGB, through FFmpeg, after `filter`.
std::string rgb_of(const fs::path& file, const std::string& filter = "")
{
    return testsupport::capture("ffmpeg -v error -nostdin -i " + quote(file.string()) +
        (filter.empty() ? "" : " -vf " + quote(filter)) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
}

int largest_difference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

double psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The original: boxes of saturated colours over a dark blue, their edges on
// even and odd columns and rows, drawn in RGB.
fs::path original(const fs::path& dir)
{
    const fs::path png = dir / "original.png";
    if (fs::exists(png))
        return png;
    const char* boxes[] = {"x=33:y=21:w=101:h=77:c=yellow", "x=150:y=100:w=64:h=33:c=red",
        "x=201:y=31:w=37:h=90:c=green", "x=10:y=110:w=120:h=9:c=white", "x=61:y=50:w=3:h=50:c=magenta",
        "x=90:y=7:w=120:h=12:c=cyan", "x=175:y=62:w=18:h=21:c=orange", "x=12:y=126:w=230:h=5:c=0xff8080",
        "x=140:y=40:w=9:h=55:c=purple"};
    std::string chain = "color=c=0x203080:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ",format=gbrp";
    for (const char* b : boxes)
        chain += std::string(",drawbox=") + b + ":t=fill";
    EXPECT_TRUE(sh("ffmpeg -v error -nostdin -y -f lavfi -i " + quote(chain) + " -frames:v 1 -pix_fmt rgb24 " +
        quote(png.string())));
    return png;
}

struct SharpCase {
    const char* name;
    const char* file;
    const char* encoder; // ffmpeg's options of the codec
    const char* matrix;  // of the encode and the tags: bt709 or bt2020
    bool vertical;       // 4:2:0: the chroma sits halfway between two rows
};

class SharpColours : public testing::TestWithParam<SharpCase> {};

TEST_P(SharpColours, RenderAndSnapshotsKeepTheOriginalsColours)
{
    REQUIRE_TOOLS("ffmpeg");
    const SharpCase& c = GetParam();
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "sharp_colours";
    fs::create_directories(dir);
    const fs::path png = original(dir);
    const std::string reference = rgb_of(png);
    ASSERT_EQ(reference.size(), size_t(kWidth) * kHeight * 3);

    // The source: the original's chroma filtered down to the left luma
    // column (and between two rows for 4:2:0), tagged.
    const std::string bt2020 = std::string(c.matrix) == "bt2020" ? "1" : "";
    const std::string tags = bt2020.empty() ? "colorspace=bt709:color_primaries=bt709"
                                            : "colorspace=bt2020nc:color_primaries=bt2020";
    const std::string v_position = c.vertical ? "128" : "0";
    const std::string encode = "scale=out_color_matrix=" + std::string(c.matrix) +
        ":out_range=tv:out_h_chr_pos=0:out_v_chr_pos=" + v_position +
        ":flags=bicubic+full_chroma_inp+accurate_rnd,setparams=" + tags + ":color_trc=bt709:range=tv";
    const fs::path source = dir / c.file;
    ASSERT_TRUE(sh("ffmpeg -v error -nostdin -y -loop 1 -i " + quote(png.string()) + " -frames:v 2 -r 25 -vf " +
        quote(encode) + " " + c.encoder + " " + quote(source.string())));

    // FFmpeg: its plain decode, and its HAP encoder on it.
    const std::string plain = rgb_of(source);
    const std::string sited = rgb_of(source, "scale=in_color_matrix=" + std::string(c.matrix) +
        ":in_range=tv:in_h_chr_pos=0:in_v_chr_pos=" + v_position +
        ":flags=bilinear+full_chroma_int+accurate_rnd,format=gbrp");
    const fs::path ffmpeg_hap = dir / (std::string(c.name) + "_ffmpeg_hap.mov");
    ASSERT_TRUE(sh("ffmpeg -v error -nostdin -y -i " + quote(source.string()) + " -c:v hap " +
        quote(ffmpeg_hap.string())));
    const std::string theirs = rgb_of(ffmpeg_hap);

    // Ours: the render, the console's snapshot, the preview's snapshot.
    const std::string cmd = quote(VANTOREL_CMD_PATH);
    const fs::path movie = dir / (std::string(c.name) + "_render.mov");
    const fs::path console = dir / (std::string(c.name) + "_console.png");
    fs::remove(movie);
    fs::remove(console);
    ASSERT_TRUE(sh(cmd + " --cmd_line_render -i " + quote(source.string()) + " -o " + quote(movie.string())));
    ASSERT_TRUE(sh(cmd + " --cmd_line_snapshot -i " + quote(source.string()) + " -frame 0 -output_format png -o " +
        quote(console.string())));
    const std::filesystem::path preview_png = dir / (std::string(c.name) + "_preview.png");
    ASSERT_EQ(pvwtest::write_preview_snapshot(source, 0, preview_png), QString());

    const double ffmpeg_plain = psnr(plain, reference), ffmpeg_hap_db = psnr(theirs, reference);
    const std::string console_rgb = rgb_of(console), preview_rgb = rgb_of(preview_png.string());
    const double render = psnr(rgb_of(movie), reference), console_db = psnr(console_rgb, reference);
    const double preview = psnr(preview_rgb, reference);
    std::printf("SHARP %-12s PSNR against the original: FFmpeg plain %.2f dB, FFmpeg HAP %.2f dB; render %.2f dB, "
                "console snapshot %.2f dB, preview snapshot %.2f dB\n",
        c.name, ffmpeg_plain, ffmpeg_hap_db, render, console_db, preview);
    EXPECT_GE(render, ffmpeg_hap_db - 0.5);
    for (double snapshot : {console_db, preview}) {
        EXPECT_GE(snapshot, ffmpeg_hap_db - 0.5);
        // A 4:4:4 source comes within a level of its original either way.
        EXPECT_GE(snapshot, std::min(ffmpeg_plain - 0.5, 48.0));
    }
    EXPECT_LE(largest_difference(console_rgb, sited), 2);
    EXPECT_LE(largest_difference(preview_rgb, sited), 2);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SharpColours,
    testing::Values(
        SharpCase{"prores_422", "prores_422.mov", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "bt709", false},
        SharpCase{"prores_4444", "prores_4444.mov", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", "bt709", false},
        SharpCase{"dnxhr", "dnxhr.mov", "-c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p", "bt709", false},
        SharpCase{"h264_8", "h264_8.mp4", "-c:v libx264 -crf 1 -pix_fmt yuv420p", "bt709", true},
        SharpCase{"h264_10", "h264_10.mp4", "-c:v libx264 -crf 1 -pix_fmt yuv420p10le", "bt709", true},
        SharpCase{"h264_422_10", "h264_422_10.mp4", "-c:v libx264 -crf 1 -pix_fmt yuv422p10le", "bt709", false},
        SharpCase{"hevc_bt2020", "hevc_bt2020.mp4",
            "-c:v libx265 -crf 1 -x265-params log-level=error -pix_fmt yuv420p10le -tag:v hvc1", "bt2020", true}),
    [](const testing::TestParamInfo<SharpCase>& i) { return std::string(i.param.name); });

} // namespace
