// Still-image sources through the real VantorelCmd: a TIFF strip that does
// not decode fails the render and the snapshot (it once gave a black
// picture and exit 0); TIFF alpha keeps the colour the file stores, straight
// as a PNG of the same pictures keeps it, or premultiplied; the note of a
// CMYK sequence is said once.

#include "tests/cli/cli_run.h"
#include "tests/media/image_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::lines_starting;
using clitest::run_cmd;
using clitest::run_cmd_streams;
using clitest::shell_quote;
using clitest::psnr;
using clitest::sh;
using testsupport::Bytes;

namespace {

// Every picture of a movie or of a numbered sequence, as RGBA.
Bytes rgba_pictures(const std::string& input)
{
    const std::string out = testsupport::capture("ffmpeg -v error " + input + " -f rawvideo -pix_fmt rgba -");
    return Bytes(out.begin(), out.end());
}

std::string sequence_input(const fs::path& dir, const char* ext)
{
    return "-framerate 25 -start_number 100 -i " + shell_quote((dir / (std::string("img_%04d.") + ext)).string());
}

} // namespace

TEST(StillImageRuns, ATiffStripThatDoesNotDecodeIsAnError)
{
    const fs::path dir = clitest::fresh_dir("still_image_runs", "strip");
    const fs::path source = testsupport::write_file(dir / "broken.tif",
        imgfix::tiff_one_strip(64, 48, COMPRESSION_ADOBE_DEFLATE, imgfix::kTiffOneStripData, 2000,
            imgfix::noise(2000, 11)));
    struct Mode {
        const char* name;
        const char* option;
        const char* output;
    };
    for (const Mode& m : {Mode{"render", "--cmd_line_render", "movie.mov"},
             Mode{"snapshot", "--cmd_line_snapshot", "still.png"}}) {
        SCOPED_TRACE(m.name);
        const fs::path out_dir = dir / m.name;
        fs::create_directories(out_dir);
        const clitest::CmdStreams run =
            run_cmd_streams({m.option, "-i", source.string(), "-o", (out_dir / m.output).string()});
        EXPECT_EQ(run.code, 3) << run.out;
        const std::vector<std::string> errors = lines_starting(run.out, "ERROR");
        ASSERT_FALSE(errors.empty()) << run.out;
        EXPECT_NE(errors[0].find("Fail to decode tiff 1 : "), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
    }
}

// Straight alpha as ffmpeg writes it (unassociated), 8 and 16 bits a
// sample, gives the movie the PNG of the same pictures gives (libtiff's
// reader once premultiplied it: 14 dB against its own colour where the PNG
// gets 38); associated alpha, premultiplied, stays as stored.
TEST(StillImageRuns, TiffAlphaKeepsTheColourTheFileStores)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = clitest::fresh_dir("still_image_runs", "alpha");
    const std::string picture = "-f lavfi -i \"testsrc2=size=320x180:rate=25,format=rgba,geq=r='r(X,Y)':"
                                "g='g(X,Y)':b='b(X,Y)':a='clip(X*255/W+8*N-64,0,255)'\" -frames:v 3 ";
    struct Kind {
        const char* name;
        const char* ext;
        const char* pix_fmt;
    };
    const Kind kinds[] = {{"png", "png", "rgba"}, {"tiff8", "tif", "rgba"}, {"tiff16", "tif", "rgba64le"}};
    for (const Kind& k : kinds)
        ASSERT_TRUE(sh("mkdir -p " + shell_quote((dir / k.name).string()) + " && ffmpeg -v error -y " + picture +
                       "-start_number 100 -pix_fmt " + k.pix_fmt + " " +
                       shell_quote((dir / k.name / (std::string("img_%04d.") + k.ext)).string())));
    // The pictures premultiplied, in TIFFs that say so.
    const Bytes straight = rgba_pictures(sequence_input(dir / "png", "png"));
    const size_t picture_bytes = size_t(320) * 180 * 4;
    ASSERT_EQ(straight.size(), 3 * picture_bytes);
    Bytes premultiplied = straight;
    for (size_t i = 0; i < premultiplied.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            premultiplied[i + c] = uint8_t((straight[i + c] * straight[i + 3] + 127) / 255);
    fs::create_directories(dir / "associated");
    for (int n = 0; n < 3; ++n) {
        imgfix::TiffSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.samples = 4;
        spec.extra = {EXTRASAMPLE_ASSOCALPHA};
        spec.pixels.assign(premultiplied.begin() + n * picture_bytes, premultiplied.begin() + (n + 1) * picture_bytes);
        ASSERT_TRUE(imgfix::write_tiff(dir / "associated" / ("img_0" + std::to_string(100 + n) + ".tif"), spec));
    }

    struct Run {
        const char* name;
        const char* first;
        const Bytes& expected;
    };
    const Run runs[] = {
        {"png", "png/img_0100.png", straight},
        {"tiff8", "tiff8/img_0100.tif", straight},
        {"tiff16", "tiff16/img_0100.tif", straight},
        {"associated", "associated/img_0100.tif", premultiplied},
    };
    double png_psnr = 0;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        const fs::path movie = dir / (std::string(r.name) + ".mov");
        const clitest::CmdResult run =
            run_cmd({"--cmd_line_render", "-i", (dir / r.first).string(), "-codec", "hapa", "-o", movie.string()});
        ASSERT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(lines_starting(run.out, "WARNING"), std::vector<std::string>{}) << run.out;
        const double p = psnr(rgba_pictures("-i " + shell_quote(movie.string())), r.expected);
        std::printf("%s: %.1f dB\n", r.name, p);
        if (std::string(r.name) == "png")
            png_psnr = p;
        // The texture codec's error, as for the PNG.
        EXPECT_GE(p, 37);
        EXPECT_GE(p, png_psnr - 0.5);
    }
}

// The note of a CMYK picture, TIFF or JPEG, is the sequence's: said once
// (at its first frame) however many frames give it.
TEST(StillImageRuns, TheCmykNoteOfASequenceIsSaidOnce)
{
    const fs::path dir = clitest::fresh_dir("still_image_runs", "cmyk");
    constexpr uint32_t kW = 64, kH = 48, kFrames = 6;
    struct Kind {
        const char* ext;
        bool (*write)(const fs::path&, const Bytes&);
    };
    const Kind kinds[] = {
        {"tif",
         [](const fs::path& path, const Bytes& cmyk) {
             imgfix::TiffSpec spec;
             spec.width = kW;
             spec.height = kH;
             spec.samples = 4;
             spec.photometric = PHOTOMETRIC_SEPARATED;
             spec.pixels = cmyk;
             return imgfix::write_tiff(path, spec);
         }},
        {"jpg", [](const fs::path& path, const Bytes& cmyk) { return imgfix::write_cmyk_jpeg(path, kW, kH, cmyk); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.ext);
        for (uint32_t n = 0; n < kFrames; ++n)
            ASSERT_TRUE(k.write(dir / ("img_0" + std::to_string(100 + n) + "." + k.ext),
                                imgfix::noise(size_t(kW) * kH * 4, n + 1)));
        const fs::path movie = dir / (std::string(k.ext) + ".mov");
        const clitest::CmdResult run = run_cmd({"--cmd_line_render", "-i",
            (dir / (std::string("img_0100.") + k.ext)).string(), "-o", movie.string()});
        ASSERT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(lines_starting(run.out, "WARNING"),
                  std::vector<std::string>{"WARNING : Processing video : frame 100 : CMYK file. Colors can be inaccurate"})
            << run.out;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}
