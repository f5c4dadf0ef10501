// Sources of the kinds a video professional's folder holds, through the real
// VantorelCmd: the codecs of archives (DV, the lossless AVI codecs, H.263
// and Sorenson Spark) convert like FFmpeg's decode of them while a codec
// outside the program's list is refused at once; picture files are read
// whatever the case of their extension; Photo JPEG and ProRes movies keep
// their pictures' own chroma sampling; untagged standard-definition
// pictures are BT.601. FFmpeg's own lines never reach standard error.

#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <turbojpeg.h>

namespace fs = std::filesystem;
using clitest::CmdStreams;
using clitest::lines_starting;
using clitest::run_cmd_streams;
using clitest::psnr;
using clitest::sh;
using clitest::shell_quote;
using testsupport::Bytes;
using testsupport::capture_bytes;

namespace {

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("source_codecs", name);
}

// The frames of a file's video, counted by decoding them.
std::string frame_count(const fs::path& file)
{
    std::string n = testsupport::capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 " + shell_quote(file.string()));
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r'))
        n.pop_back();
    return n;
}

// Every picture of a file as packed RGB, as ffmpeg decodes it, through
// `filter` when one is given.
Bytes rgb_pictures(const fs::path& file, const std::string& filter = "")
{
    return capture_bytes("ffmpeg -v error -i " + shell_quote(file.string()) + (filter.empty() ? "" : " -vf " + filter) +
                         " -f rawvideo -pix_fmt rgb24 -");
}

// The program's conversion of an untagged picture of standard definition in
// FFmpeg's terms: BT.601, bilinear chroma where the stream's siting tag puts
// it, else on the left luma column and halfway between two rows, into
// planar RGB.
std::string sd_to_rgb(const fs::path& file)
{
    const std::string stream = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                    "stream=pix_fmt,chroma_location -of csv=p=0 " +
                                                    shell_quote(file.string()));
    const bool rows_halved = stream.find("420") != std::string::npos;
    const char* place = stream.find("topleft") != std::string::npos ? "in_h_chr_pos=0:in_v_chr_pos=0"
                        : stream.find("center") != std::string::npos
                            ? (rows_halved ? "in_h_chr_pos=128:in_v_chr_pos=128" : "in_h_chr_pos=128:in_v_chr_pos=0")
                            : (rows_halved ? "in_h_chr_pos=0:in_v_chr_pos=128" : "in_h_chr_pos=0:in_v_chr_pos=0");
    return std::string("scale=in_color_matrix=bt601:") + place +
           ":flags=bilinear+full_chroma_int+accurate_rnd,format=gbrp";
}

// A JPEG of one packed RGB picture (kWidth x kHeight) at the sampling
// given (TJSAMP_*).
constexpr int kWidth = 320, kHeight = 240;
bool write_jpeg(const fs::path& path, const Bytes& rgb, int sampling)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        return false;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, rgb.data(), kWidth, kWidth * 3, kHeight, TJPF_RGB, &out, &size, sampling, 95, 0);
    tjDestroy(tj);
    if (r != 0)
        return false;
    testsupport::write_file(path, Bytes(out, out + size));
    tjFree(out);
    return true;
}

CmdStreams render(const fs::path& source, const fs::path& movie, const std::string& codec = "hapq")
{
    return run_cmd_streams({"--cmd_line_render", "-i", source.string(), "-codec", codec, "-o", movie.string()});
}

CmdStreams snapshot_png(const fs::path& source, const fs::path& still, const std::string& frame = "0")
{
    return run_cmd_streams(
        {"--cmd_line_snapshot", "-i", source.string(), "-frame", frame, "-output_format", "png", "-o", still.string()});
}

} // namespace

// Every one of these converted before the program kept a list of the
// codecs it reads, and then was refused (FLV1 as a file "without video",
// with FFmpeg's list of decoders printed twice on standard error). Each
// converts with all its frames; its pictures are FFmpeg's decode of it
// under the program's colour rule (the snapshot, lossless, within a
// rounding of it; the HAP Q movie within what the texture codec keeps). A
// case each, so that CTest runs them side by side.
namespace {

struct ArchiveCase {
    const char* file;
    const char* size_rate; // of the lavfi source
    const char* encode;
};

const ArchiveCase kArchiveCases[] = {
    {"dv_pal.avi", "720x576:rate=25", "-c:v dvvideo -pix_fmt yuv420p"},
    {"dv_pal.mov", "720x576:rate=25", "-c:v dvvideo -pix_fmt yuv420p"},
    {"dv_ntsc.avi", "720x480:rate=30000/1001", "-c:v dvvideo -pix_fmt yuv411p"},
    {"dv_ntsc.mov", "720x480:rate=30000/1001", "-c:v dvvideo -pix_fmt yuv411p"},
    {"huffyuv.avi", "320x240:rate=25", "-c:v huffyuv -pix_fmt yuv422p"},
    {"utvideo.avi", "320x240:rate=25", "-c:v utvideo -pix_fmt yuv420p"},
    {"magicyuv.avi", "320x240:rate=25", "-c:v magicyuv -pix_fmt yuv422p"},
    {"h263.3gp", "352x288:rate=25", "-c:v h263 -q:v 2"},
    {"flv1.flv", "320x240:rate=25", "-c:v flv1 -q:v 2"},
};

const std::string kLavfi = "ffmpeg -v error -y -f lavfi -i testsrc2=size=";

class ArchiveCodecs : public testing::TestWithParam<ArchiveCase> {};

} // namespace

TEST_P(ArchiveCodecs, ConvertAsFfmpegDecodesThem)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const ArchiveCase& c = GetParam();
    const fs::path dir = fresh_dir("archive");
    const fs::path source = dir / c.file;
    ASSERT_TRUE(sh(kLavfi + c.size_rate + ":duration=0.4 " + c.encode + " " + shell_quote(source.string())));
    const Bytes ffmpeg_pictures = rgb_pictures(source, sd_to_rgb(source));
    const std::string frames = frame_count(source);
    ASSERT_FALSE(frames.empty());

    const fs::path movie = dir / (std::string(c.file) + ".mov");
    const CmdStreams r = render(source, movie);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(frame_count(movie), frames);
    const double movie_psnr = psnr(rgb_pictures(movie), ffmpeg_pictures);
    EXPECT_GE(movie_psnr, 32.0);

    const fs::path still = dir / (std::string(c.file) + ".png");
    const CmdStreams s = snapshot_png(source, still, "3");
    EXPECT_EQ(s.code, 0) << s.out;
    EXPECT_EQ(s.err, "");
    const size_t picture_bytes = ffmpeg_pictures.size() / size_t(std::stoul(frames));
    const Bytes third(ffmpeg_pictures.begin() + std::ptrdiff_t(3 * picture_bytes),
                      ffmpeg_pictures.begin() + std::ptrdiff_t(4 * picture_bytes));
    const double still_psnr = psnr(rgb_pictures(still), third);
    EXPECT_GE(still_psnr, 40.0);
    std::printf("%s: movie %.1f dB, snapshot %.1f dB against FFmpeg's decode\n", c.file, movie_psnr, still_psnr);
}

INSTANTIATE_TEST_SUITE_P(SourceCodecs, ArchiveCodecs, testing::ValuesIn(kArchiveCases),
                         [](const testing::TestParamInfo<ArchiveCase>& p) {
                             std::string name = p.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// A codec outside the list, in a container that names its streams up front
// (Matroska) or only once it reads them (FLV), is refused before anything is
// decoded, by the render and the snapshot alike.
TEST(SourceCodecs, CodecsOutsideTheListAreRefused)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("archive");
    struct Refused {
        const char* file;
        const char* encode;
        const char* codec;
    };
    const Refused refused[] = {
        {"exr.mkv", "-c:v exr", "OpenEXR image (exr)"},
        {"screen.flv", "-c:v flashsv", "Flash Screen Video v1 (flashsv)"},
    };
    for (const Refused& c : refused) {
        const fs::path source = dir / c.file;
        ASSERT_TRUE(sh(kLavfi + "64x48:rate=25:duration=0.4 " + c.encode + " " + shell_quote(source.string())));
        struct Mode {
            const char* name;
            const char* option;
            const char* output;
            int code;
            std::string error;
        };
        const std::string reason =
            std::string("Fail to get information : Unsupported video codec : ") + c.codec + ". File : " + source.string();
        const Mode modes[] = {
            {"render", "--cmd_line_render", "movie.mov", 2,
             "ERROR : Invalid input file : " + source.string() + " : " + reason},
            {"snapshot", "--cmd_line_snapshot", "still.png", 2,
             "ERROR : Invalid input file : " + source.string() + " : " + reason},
        };
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(c.file) + ", " + m.name);
            const fs::path out_dir = dir / (std::string("out_") + c.file + "_" + m.name);
            const CmdStreams r =
                run_cmd_streams({m.option, "-i", source.string(), "-o", (out_dir / m.output).string()});
            EXPECT_EQ(r.code, m.code) << r.out;
            const std::vector<std::string> errors = lines_starting(r.out, "ERROR");
            ASSERT_FALSE(errors.empty()) << r.out;
            EXPECT_EQ(errors[0], m.error);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
        }
    }
}

// ".png" and ".PNG" were read and ".Png" refused as a file format FFmpeg
// does not read: a picture file, alone or the first of a sequence, is read
// whatever the case of its extension.
TEST(SourceCodecs, PictureFilesAreReadWhateverTheCaseOfTheirExtension)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("extensions");
    struct Case {
        const char* ext;
        const char* encode;
    };
    const Case cases[] = {
        {"Png", "-c:v png"}, {"JPG", "-c:v mjpeg -pix_fmt yuvj444p"}, {"Jpeg", "-c:v mjpeg -pix_fmt yuvj420p"},
        {"TIF", "-c:v tiff"}, {"Tiff", "-c:v tiff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const fs::path folder = dir / c.ext;
        fs::create_directories(folder);
        const std::string lavfi = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 ";
        ASSERT_TRUE(sh(lavfi + "-frames:v 3 " + c.encode + " -f image2 -start_number 1 " +
                       shell_quote((folder / (std::string("seq_%03d.") + c.ext)).string())));
        ASSERT_TRUE(sh(lavfi + "-frames:v 1 " + c.encode + " -f image2 -update 1 " +
                       shell_quote((folder / (std::string("single.") + c.ext)).string())));
        const struct {
            std::string name;
            const char* frames;
        } inputs[] = {{std::string("seq_001.") + c.ext, "3"}, {std::string("single.") + c.ext, "1"}};
        for (const auto& input : inputs) {
            SCOPED_TRACE(input.name);
            const fs::path movie = folder / (input.name + ".mov");
            const CmdStreams r = render(folder / input.name, movie);
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(frame_count(movie), input.frames);
        }
    }
}

// A Photo JPEG movie of 4:4:4 or 4:4:0 pictures was read as 4:2:2 (the
// codec tag's usual sampling), losing its sharp colour edges; an "apch"
// ProRes movie of 4:4:4 frames went through a conversion to 4:2:2. Against
// the pictures they were made from, each movie converts as well as the same
// stream in Matroska, which FFmpeg reads.
TEST(SourceCodecs, PhotoJpegAndProResKeepTheirPicturesSampling)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("sampling");
    const fs::path original = dir / "original.mkv";
    // Sharp edges of saturated colours, where chroma sampling shows.
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + ":rate=25:duration=0.2 -c:v ffv1 "
                   "-pix_fmt bgr0 " + shell_quote(original.string())));
    const Bytes truth = rgb_pictures(original);
    struct Case {
        const char* name;
        const char* encode; // from the original
    };
    const Case cases[] = {
        {"jpeg_444", "-c:v mjpeg -q:v 2 -pix_fmt yuvj444p"},
        // FFmpeg's encoder writes no 4:4:0: TurboJPEG writes the pictures.
        {"jpeg_440", nullptr},
        {"prores_444", "-c:v prores_ks -profile:v 3 -pix_fmt yuv444p10le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mov = dir / (std::string(c.name) + ".mov");
        const fs::path mkv = dir / (std::string(c.name) + ".mkv");
        if (c.encode != nullptr) {
            ASSERT_TRUE(sh("ffmpeg -v error -y -i " + shell_quote(original.string()) + " " + c.encode + " " +
                           shell_quote(mov.string())));
        } else {
            const fs::path pictures = dir / "jpeg_440_pictures";
            fs::create_directories(pictures);
            const size_t picture_bytes = size_t(kWidth) * kHeight * 3;
            for (size_t i = 0; i * picture_bytes < truth.size(); ++i) {
                const Bytes one(truth.begin() + std::ptrdiff_t(i * picture_bytes),
                                truth.begin() + std::ptrdiff_t((i + 1) * picture_bytes));
                ASSERT_TRUE(write_jpeg(pictures / ("p_" + std::to_string(i) + ".jpg"), one, TJSAMP_440));
            }
            ASSERT_TRUE(sh("ffmpeg -v error -y -framerate 25 -i " + shell_quote((pictures / "p_%d.jpg").string()) +
                           " -c:v copy " + shell_quote(mov.string())));
        }
        ASSERT_TRUE(sh("ffmpeg -v error -y -i " + shell_quote(mov.string()) + " -c:v copy " + shell_quote(mkv.string())));
        double got[2] = {};
        const fs::path inputs[2] = {mov, mkv};
        for (int i = 0; i < 2; ++i) {
            const fs::path movie = dir / (inputs[i].filename().string() + "_hapq.mov");
            const CmdStreams r = render(inputs[i], movie);
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(r.err, "");
            got[i] = psnr(rgb_pictures(movie), truth);
        }
        std::printf("%s: MOV %.2f dB, MKV %.2f dB against the original\n", c.name, got[0], got[1]);
        EXPECT_GT(got[1], 20.0);
        EXPECT_NEAR(got[0], got[1], 0.3);
    }
}

// Untagged pictures of standard definition (576 lines or fewer: DV, DVD's
// MPEG-2) are BT.601, as players and editors read them; taller ones stay
// BT.709. Each source is made from flat bars with the matrix its size
// calls for and no tag; the snapshot gives back every bar's colour.
TEST(SourceCodecs, UntaggedStandardDefinitionIsBt601)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("sd_colours");
    struct Rgb {
        int r, g, b;
    };
    // Far apart under the two matrices, within both ranges.
    const Rgb bars[] = {{190, 40, 40}, {40, 180, 60}, {50, 60, 190}, {200, 190, 50}, {60, 170, 180}, {170, 60, 170}};
    const int bar_count = int(sizeof bars / sizeof bars[0]);
    struct Case {
        const char* file;
        int width, height;
        const char* matrix;
        const char* encode;
    };
    const Case cases[] = {
        {"mpeg2_576.mpg", 720, 576, "bt601", "-c:v mpeg2video -q:v 1 -pix_fmt yuv420p"},
        {"dv_pal.avi", 720, 576, "bt601", "-c:v dvvideo -pix_fmt yuv420p"},
        {"dv_ntsc.avi", 720, 480, "bt601", "-c:v dvvideo -pix_fmt yuv411p -r 30000/1001"},
        {"mpeg2_592.mpg", 720, 592, "bt709", "-c:v mpeg2video -q:v 1 -pix_fmt yuv420p"},
        {"h264_720.mp4", 1280, 720, "bt709", "-c:v libx264 -qp 0 -pix_fmt yuv420p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes picture(size_t(c.width) * size_t(c.height) * 3);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgb& bar = bars[x * bar_count / c.width];
                uint8_t* p = &picture[(size_t(y) * size_t(c.width) + size_t(x)) * 3];
                p[0] = uint8_t(bar.r);
                p[1] = uint8_t(bar.g);
                p[2] = uint8_t(bar.b);
            }
        const fs::path raw = testsupport::write_file(dir / (std::string(c.file) + ".rgb"), picture);
        const fs::path source = dir / c.file;
        ASSERT_TRUE(sh("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(c.width) + "x" +
                       std::to_string(c.height) + " -r 25 -stream_loop 9 -i " + shell_quote(raw.string()) +
                       " -vf scale=out_color_matrix=" + c.matrix + ":out_range=tv " + c.encode + " " +
                       shell_quote(source.string())));
        const fs::path still = dir / (std::string(c.file) + ".png");
        const CmdStreams s = snapshot_png(source, still);
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(s.err, "");
        const Bytes got = rgb_pictures(still);
        ASSERT_EQ(got.size(), picture.size());
        for (int k = 0; k < bar_count; ++k) {
            const int x = (2 * k + 1) * c.width / (2 * bar_count), y = c.height / 2;
            const uint8_t* p = &got[(size_t(y) * size_t(c.width) + size_t(x)) * 3];
            SCOPED_TRACE("bar " + std::to_string(k) + " at " + std::to_string(x) + ", " + std::to_string(y));
            EXPECT_NEAR(p[0], bars[k].r, 2);
            EXPECT_NEAR(p[1], bars[k].g, 2);
            EXPECT_NEAR(p[2], bars[k].b, 2);
        }
    }
}

// FFmpeg's complaints about a cut file ("Invalid NAL unit size", "partial
// file") were printed on standard error beside the program's log: they are
// debug lines of the log now, with FFmpeg's texts, shown when debug lines
// are asked for and never otherwise.
TEST(SourceCodecs, FfmpegsOwnLinesAreDebugLinesOfTheLog)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("ffmpeg_lines");
    const fs::path whole = dir / "whole.mp4";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
                   "-pix_fmt yuv420p -movflags +faststart " + shell_quote(whole.string())));
    const Bytes bytes = testsupport::read_file(whole);
    const fs::path cut = testsupport::write_file(dir / "cut.mp4", Bytes(bytes.begin(), bytes.begin() +
                                                                        std::ptrdiff_t(bytes.size() * 6 / 10)));
    const std::vector<std::string> args = {"--cmd_line_render", "-i", cut.string(), "-o",
                                           (dir / "movie.mov").string()};
    const CmdStreams quiet = run_cmd_streams(args);
    EXPECT_EQ(quiet.code, 0) << quiet.out;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out.find("partial file"), std::string::npos);

    const CmdStreams debug = run_cmd_streams(args, {"QT_LOGGING_RULES=*.debug=true"});
    EXPECT_EQ(debug.code, 0) << debug.out;
    EXPECT_NE(debug.err.find("] Invalid NAL unit size"), std::string::npos) << debug.err;
    EXPECT_NE(debug.err.find("partial file\n"), std::string::npos) << debug.err;
}
