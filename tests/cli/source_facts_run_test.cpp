// What sources carry beside their pixels, through the real VantorelCmd: an
// HDR transfer and an EXIF orientation the movie keeps as the source stores
// them and says so, the alpha of a VP9 WebM (a stream of its own, which only
// libvpx's decoder reads), and the task's video range on every conversion of
// the colours, the one before a transform included.

#include "tests/cli/cli_run.h"

#include "settings/setting.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::lines_starting;
using clitest::run_cmd;
using clitest::sh;
using clitest::shell_quote;

namespace {

fs::path fresh_dir(const std::string& name)
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "source_facts" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The first frame of a file as raw bytes of `pix_fmt` after `filter`.
std::string first_frame(const std::string& input, const std::string& filter, const char* pix_fmt)
{
    return testsupport::capture("ffmpeg -v error -nostdin " + input + " -frames:v 1 " +
        (filter.empty() ? "" : "-vf " + shell_quote(filter) + " ") + "-f rawvideo -pix_fmt " + pix_fmt +
        " - 2>/dev/null");
}

double psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        se += d * d;
    }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// A JPEG with an "Exif" APP1 segment right after its start marker, whose
// first IFD holds the orientation (big-endian TIFF).
testsupport::Bytes with_exif_orientation(const testsupport::Bytes& jpeg, uint16_t orientation)
{
    const testsupport::Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, // header, IFD at 8
        0, 1,                                                      // one entry
        0x01, 0x12, 0, 3, 0, 0, 0, 1, uint8_t(orientation >> 8), uint8_t(orientation), 0, 0,
        0, 0, 0, 0}; // no next IFD
    testsupport::Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const size_t length = app1.size() - 2;
    app1[2] = uint8_t(length >> 8);
    app1[3] = uint8_t(length);
    testsupport::Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

class SourceFactsRun : public testing::Test {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

// An HDR transfer (PQ, HLG; read by our own movie reader from the "colr"
// atom, by FFmpeg from the stream) is converted as it is, with one line
// saying so; BT.2020 primaries of an SDR source likewise (its matrix is
// honoured, the primaries kept); a BT.709 source gets none.
TEST_F(SourceFactsRun, HdrTransferAndBt2020PrimariesAreSaid)
{
    const fs::path dir = fresh_dir("hdr");
    const std::string picture = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -t 0.2 ";
    struct Case {
        const char* file;
        const char* make;
        std::vector<std::string> warnings;
    };
    const std::string washed = ") : written without tone mapping, its colours look washed out on an SDR display";
    const std::string bt2020 = "BT.2020 picture : converted with its BT.2020 matrix, its BT.2020 primaries kept as "
                               "they are (no gamut conversion) : its colours look less saturated on a BT.709 display";
    const Case cases[] = {
        {"pq.mov", "-c:v prores_ks -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc",
            {"WARNING : Video file : HDR picture (PQ transfer, BT.2020 primaries" + washed}},
        {"hlg.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -color_primaries bt2020 -color_trc arib-std-b67 "
                    "-colorspace bt2020nc",
            {"WARNING : Video file : HDR picture (HLG transfer, BT.2020 primaries" + washed}},
        {"pq_709.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -color_trc smpte2084",
            {"WARNING : Video file : HDR picture (PQ transfer" + washed}},
        {"sdr.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 "
                    "-colorspace bt709",
            {}},
        {"bt2020.mp4", "-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le "
                       "-color_primaries bt2020 -color_trc bt709 -colorspace bt2020nc",
            {"WARNING : Video file : " + bt2020}},
        {"bt2020.mov", "-c:v prores_ks -color_primaries bt2020 -color_trc bt709 -colorspace bt2020nc",
            {"WARNING : Video file : " + bt2020}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir / c.file;
        ASSERT_TRUE(sh(picture + c.make + " " + shell_quote(source.string())));
        const std::string movie = (dir / (std::string(c.file) + ".out.mov")).string();
        const CmdResult r = run_cmd({"--cmd_line_render", "-i", source.string(), "-o", movie});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"), c.warnings) << r.out;
        EXPECT_TRUE(fs::exists(movie));
    }
}

// A JPEG sequence whose images carry an EXIF orientation is written as
// stored, with one line naming the orientation.
TEST_F(SourceFactsRun, ExifOrientationOfAJpegSequenceIsSaid)
{
    const fs::path dir = fresh_dir("exif");
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -frames:v 3 -q:v 2 "
                   "-start_number 1 " + shell_quote((dir / "plain_%04d.jpg").string())));
    struct Case {
        uint16_t orientation;
        std::string warning; // empty: none
    };
    const std::string tail = ") not applied : the pictures are written as stored, set a rotation or a flip to show "
                             "them upright";
    const Case cases[] = {
        {6, "WARNING : Video file : EXIF orientation 6 (shown turned 90° clockwise" + tail},
        {3, "WARNING : Video file : EXIF orientation 3 (shown turned 180°" + tail},
        {2, "WARNING : Video file : EXIF orientation 2 (shown mirrored left to right" + tail},
        {1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const fs::path seq = dir / ("o" + std::to_string(c.orientation));
        fs::create_directories(seq);
        for (int i = 1; i <= 3; ++i) {
            const std::string n = "_000" + std::to_string(i) + ".jpg";
            testsupport::write_file(seq / ("img" + n),
                with_exif_orientation(testsupport::read_file(dir / ("plain" + n)), c.orientation));
        }
        const std::string movie = (seq / "out.mov").string();
        const CmdResult r = run_cmd({"--cmd_line_render", "-i", (seq / "img_0001.jpg").string(), "-o", movie});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"),
            c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
            << r.out;
        // Written as stored: 160 x 96, not turned.
        EXPECT_EQ(testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                       "-of csv=p=0 " + shell_quote(movie)),
            "160,96\n");
    }
}

// VP9 with alpha in WebM: the alpha is a stream of its own that FFmpeg's
// VP9 decoder leaves; the movie's alpha is what libvpx's decoder gives.
TEST_F(SourceFactsRun, Vp9AlphaOfAWebmArrives)
{
    const fs::path dir = fresh_dir("vp9_alpha");
    const fs::path source = dir / "alpha.webm";
    // Alpha ramps from 0 on the left to 254 on the right.
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i \"testsrc2=size=256x64:rate=25,format=rgba,"
                   "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*254/255'\" -t 0.2 -c:v libvpx-vp9 -pix_fmt yuva420p "
                   "-auto-alt-ref 0 -b:v 2M " + shell_quote(source.string())));
    const std::string reference =
        first_frame("-c:v libvpx-vp9 -i " + shell_quote(source.string()), "format=rgba,alphaextract", "gray");
    ASSERT_EQ(reference.size(), 256u * 64u);
    ASSERT_LT(uint8_t(reference[0]), 8); // the reference itself has the ramp
    for (const char* alpha : {"same_as_src", "straight"}) {
        SCOPED_TRACE(alpha);
        const std::string movie = (dir / (std::string(alpha) + ".mov")).string();
        const CmdResult r =
            run_cmd({"--cmd_line_render", "-i", source.string(), "-i_alpha", alpha, "-codec", "hapa", "-o", movie});
        ASSERT_EQ(r.code, 0) << r.out;
        const std::string written = first_frame("-i " + shell_quote(movie), "format=rgba,alphaextract", "gray");
        EXPECT_GE(psnr(written, reference), 40.0);
    }
}

// The task's video range reaches the conversion that comes before a flip as
// it reaches the last one: a limited-range source read as full gives the
// same picture flipped or not.
TEST_F(SourceFactsRun, VideoRangeOverrideHoldsBeforeATransform)
{
    const fs::path dir = fresh_dir("range_transform");
    const fs::path source = dir / "bars.mp4";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i smptehdbars=size=160x96:rate=25 -t 0.2 -c:v libx264 -preset "
                   "ultrafast -qp 0 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 "
                   "-color_range tv " + shell_quote(source.string())));
    Setting flip;
    flip.set_factory_hap_fast();
    flip.name = QStringLiteral("flip");
    flip.vid_transform_mode = 4; // horizontal flip
    const QString folder = QString::fromStdString(dir.string());
    ASSERT_TRUE(flip.save_preset_file(folder));
    const std::string preset = flip.get_preset_filepath(folder).toStdString();

    const auto render = [&](const std::string& name, std::vector<std::string> options) {
        const std::string movie = (dir / name).string();
        std::vector<std::string> args = {"--cmd_line_render", "-i", source.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", movie});
        const CmdResult r = run_cmd(args);
        EXPECT_EQ(r.code, 0) << r.out;
        return movie;
    };
    const std::string plain = render("plain.mov", {"-i_video_range", "full"});
    const std::string flipped = render("flipped.mov", {"-preset", preset, "-i_video_range", "full"});
    const std::string flipped_as_tagged = render("flipped_tagged.mov", {"-preset", preset});
    const std::string a = first_frame("-i " + shell_quote(plain), "", "rgb24");
    const std::string b = first_frame("-i " + shell_quote(flipped), "hflip", "rgb24");
    const std::string c = first_frame("-i " + shell_quote(flipped_as_tagged), "hflip", "rgb24");
    ASSERT_EQ(a.size(), 160u * 96u * 3u);
    EXPECT_GE(psnr(a, b), 38.0);
    // The override does change the picture.
    EXPECT_LT(psnr(a, c), 30.0);
}

} // namespace
