// Sources once read wrongly, through the real VantorelCmd on files made by
// ffmpeg and read back by ffmpeg: palette pictures (raw pal8 in AVI and MOV,
// Apple Graphics) snapshot in their colours at any frame, not transparent
// black; VC-2 in Matroska (no cues: its seeks fail) and in a transport
// stream (whose parser gives the end of the sequence a packet of its own)
// convert and snapshot frame for frame as ffmpeg reads them; a 16-channel
// movie track labelled hexadecagonal wraps past eight like the same
// channels unlabelled; Y41P (4:1:1) is read.

#include "tests/cli/cli_run.h"
#include "tests/shared_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdStreams;
using clitest::run_cmd_streams;
using clitest::sh;
using clitest::shell_quote;
using testsupport::Bytes;
using testsupport::capture_bytes;

namespace {

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("odd_sources", name);
}

// The mean luma of every picture of a file, in order, as ffmpeg reads it.
std::vector<double> luma_means(const fs::path& file)
{
    std::vector<double> means;
    const std::string out = testsupport::capture(
        "ffmpeg -v error -i " + shell_quote(file.string()) +
        " -vf format=yuv420p,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null -");
    for (const std::string& line : clitest::lines_of(out)) {
        const size_t at = line.find("YAVG=");
        if (at != std::string::npos)
            means.push_back(std::atof(line.c_str() + at + 5));
    }
    return means;
}

std::string frame_count(const fs::path& file)
{
    const std::vector<std::string> n = clitest::probe_values(file.string(), "v:0", "stream=nb_read_frames -count_frames");
    return n.empty() ? std::string() : n[0];
}

} // namespace

// A palette picture's colours come with its stream's first packet only: a
// snapshot of a later frame (a seek) once decoded with no palette at all.
TEST(OddSources, PalettePicturesSnapshotInTheirColours)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("palette");
    struct Case {
        const char* file;
        const char* codec;
    };
    const Case cases[] = {{"raw.avi", "-pix_fmt pal8 -c:v rawvideo"},
                          {"raw.mov", "-pix_fmt pal8 -c:v rawvideo"},
                          {"graphics.mov", "-c:v smc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir / c.file;
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 " + std::string(c.codec) +
                       " " + shell_quote(source.string())));
        for (const int frame : {0, 3, 9}) {
            SCOPED_TRACE(frame);
            const fs::path picture = dir / (std::string(c.file) + "_" + std::to_string(frame) + ".png");
            const CmdStreams r = run_cmd_streams({"--cmd_line_snapshot", "-i", source.string(), "-frame",
                                                  std::to_string(frame), "-output_format", "png", "-o",
                                                  picture.string()});
            ASSERT_EQ(r.code, 0) << r.out;
            const Bytes expected = capture_bytes("ffmpeg -v error -i " + shell_quote(source.string()) +
                                                 " -vf 'select=eq(n\\," + std::to_string(frame) +
                                                 ")' -frames:v 1 -f rawvideo -pix_fmt rgba -");
            const Bytes got = clitest::decode_rgba(picture);
            ASSERT_EQ(got.size(), size_t(64 * 48 * 4));
            EXPECT_GE(clitest::psnr(got, expected), 40.0);
            // Opaque, not the transparent black of a missing palette.
            bool opaque = true;
            for (size_t i = 3; i < got.size(); i += 4)
                opaque = opaque && got[i] == 255;
            EXPECT_TRUE(opaque);
        }
        // The render reads the palette as well.
        const fs::path movie = dir / (std::string(c.file) + ".mov");
        const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", source.string(), "-o", movie.string()});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_GE(clitest::psnr(capture_bytes("ffmpeg -v error -i " + shell_quote(movie.string()) +
                                              " -f rawvideo -pix_fmt rgb24 -"),
                      capture_bytes("ffmpeg -v error -i " + shell_quote(source.string()) +
                                    " -f rawvideo -pix_fmt rgb24 -")),
                  20.0);
    }
}

// Ten pictures of rising grey, VC-2 coded: every frame converted and
// snapshot is the one ffmpeg reads at its place, no frame lost or repeated.
TEST(OddSources, Vc2FramesComeAsFfmpegReadsThem)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("vc2");
    const fs::path mkv = dir / "grey.mkv";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=64x48:r=25:d=0.4,format=yuv420p,"
                   "geq=lum='16+N*20':cb=128:cr=128\" -c:v vc2 " + shell_quote(mkv.string())));
    const fs::path ts = dir / "grey.ts";
    ASSERT_TRUE(sh("ffmpeg -v error -y -i " + shell_quote(mkv.string()) + " -c copy " + shell_quote(ts.string())));
    for (const fs::path& source : {mkv, ts}) {
        SCOPED_TRACE(source.filename().string());
        const std::vector<double> expected = luma_means(source);
        ASSERT_EQ(expected.size(), 10u);
        const fs::path movie = dir / (source.filename().string() + ".mov");
        const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", source.string(), "-o", movie.string()});
        ASSERT_EQ(r.code, 0) << r.out;
        const std::vector<double> got = luma_means(movie);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 4.0) << "frame " << i;
        for (const int frame : {0, 3, 9}) {
            SCOPED_TRACE(frame);
            const fs::path picture = dir / (source.filename().string() + "_" + std::to_string(frame) + ".png");
            const CmdStreams s = run_cmd_streams({"--cmd_line_snapshot", "-i", source.string(), "-frame",
                                                  std::to_string(frame), "-output_format", "png", "-o",
                                                  picture.string()});
            ASSERT_EQ(s.code, 0) << s.out;
            const std::vector<double> shot = luma_means(picture);
            ASSERT_EQ(shot.size(), 1u);
            EXPECT_NEAR(shot[0], expected[size_t(frame)], 4.0);
        }
    }
}

// Sixteen channels, each a level of its own (2^k / 2^20), in a movie track
// labelled hexadecagonal and in Matroska without labels: output k of the
// eight carries channels k and k + 8, nothing else, in both.
TEST(OddSources, SixteenLabelledChannelsWrapPastEight)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("sixteen");
    std::string levels;
    for (int k = 0; k < 16; ++k) {
        char level[32];
        std::snprintf(level, sizeof level, "%s%.12g", k ? "|" : "", double(1 << k) / double(1 << 20));
        levels += level;
    }
    for (const char* name : {"labelled.mov", "unlabelled.mkv"}) {
        SCOPED_TRACE(name);
        const fs::path source = dir / name;
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:d=0.4 -f lavfi -i " +
                       shell_quote("aevalsrc=" + levels + ":s=48000:d=0.4:c=hexadecagonal") +
                       " -c:v mjpeg -c:a pcm_s32le " + shell_quote(source.string())));
        const fs::path movie = dir / (std::string(name) + ".mov");
        const CmdStreams r = run_cmd_streams(
            {"--cmd_line_render", "-i", source.string(), "-audio_quantif", "32i", "-o", movie.string()});
        ASSERT_EQ(r.code, 0) << r.out;
        ASSERT_EQ(clitest::probe_values(movie.string(), "a:0", "stream=channels"), std::vector<std::string>{"8"});
        const Bytes samples = capture_bytes("ffmpeg -v error -i " + shell_quote(movie.string()) +
                                            " -map 0:a:0 -ss 0.2 -frames:a 1 -f s32le -");
        ASSERT_GE(samples.size(), size_t(8 * 4));
        for (int o = 0; o < 8; ++o) {
            int32_t value = 0;
            std::memcpy(&value, samples.data() + 4 * o, 4);
            const double want = double((1 << o) + (1 << (o + 8))) * 2048.0; // in units of 2^-31
            EXPECT_NEAR(double(value), want, want * 0.002) << "output " << o;
        }
    }
}

// Y41P (uncompressed 4:1:1) in a movie and in AVI: read, every frame, and
// each flat patch of colour in its colour.
TEST(OddSources, Y41pIsRead)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("y41p");
    for (const char* name : {"patches.mov", "patches.avi"}) {
        SCOPED_TRACE(name);
        const fs::path source = dir / name;
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i \"color=c=red:s=32x32:r=25:d=0.2[a];"
                       "color=c=blue:s=32x32:r=25:d=0.2[b];color=c=yellow:s=32x32:r=25:d=0.2[c];"
                       "color=c=green:s=32x32:r=25:d=0.2[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack\" "
                       "-c:v y41p " + shell_quote(source.string())));
        const fs::path movie = dir / (std::string(name) + ".mov");
        const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", source.string(), "-codec", "hapq", "-o",
                                              movie.string()});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(frame_count(movie), frame_count(source));
        const auto rgb = [](const fs::path& f) {
            return capture_bytes("ffmpeg -v error -i " + shell_quote(f.string()) +
                                 " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        };
        const Bytes want = rgb(source);
        const Bytes got = rgb(movie);
        ASSERT_EQ(got.size(), size_t(64 * 64 * 3));
        ASSERT_EQ(want.size(), got.size());
        // The middle of each patch, away from where chroma is shared.
        for (const auto& [x, y] : {std::pair{12, 12}, std::pair{44, 12}, std::pair{12, 44}, std::pair{44, 44}})
            for (int c = 0; c < 3; ++c) {
                const size_t at = size_t(y * 64 + x) * 3 + size_t(c);
                EXPECT_NEAR(int(got[at]), int(want[at]), 12) << x << "," << y << " component " << c;
            }
    }
}
