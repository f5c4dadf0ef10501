// Flat colours through the real programs: a picture of 8 x 8 patches of one
// colour each (greys, primaries and seeded random colours, written by the
// test and made a PNG by ffmpeg) converted by VantorelCmd to HAP, HAP Q and
// HAP Q Alpha at every quality, then read back by FFmpeg's HAP decoder and
// by our own snapshot: every pixel of every patch within one level of its
// colour, but for the few colours that no block of one colour brings within
// a level under every reader at once (the encoder's own measure names them),
// which come back within two.

#include "tests/cli/cli_run.h"

#include "codec/flat_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::run_cmd;
using clitest::sh;
using testsupport::shell_quote;

namespace {

constexpr int kPatch = 8, kAcross = 16, kDown = 8;
constexpr int kWidth = kPatch * kAcross, kHeight = kPatch * kDown;

// The worst channel distance of a decoded RGBA picture from the patches
// beyond each patch's allowance, and the first patch past its allowance.
int worst_level(const testsupport::Bytes& rgba, const std::vector<std::array<int, 3>>& patches,
    const std::vector<int>& allowed, std::string* first)
{
    if (rgba.size() != size_t(kWidth) * kHeight * 4)
        return 256;
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int patch = (y / kPatch) * kAcross + x / kPatch;
            const std::array<int, 3>& want = patches[patch];
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(int(rgba[(size_t(y) * kWidth + x) * 4 + k]) - want[k]);
                if (d > allowed[patch] && first->empty())
                    *first = "(" + std::to_string(want[0]) + ", " + std::to_string(want[1]) + ", " +
                             std::to_string(want[2]) + ") is " + std::to_string(d) + " levels off";
                worst = std::max(worst, d - allowed[patch] + 1);
            }
        }
    return worst;
}

} // namespace

TEST(FlatColoursRun, EveryReaderGetsEachColourBackWithinALevel)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = clitest::fresh_dir("flat_colours", "run");
    const uint32_t seed = 0xF1A7C010;
    std::mt19937 rng(seed);
    std::vector<std::array<int, 3>> patches = {{255, 0, 0},   {192, 48, 32}, {0, 255, 0},   {0, 0, 255},
                                               {255, 255, 0}, {0, 0, 0},     {255, 255, 255}};
    for (int v = 3; patches.size() < 40; v += 7)
        patches.push_back({v, v, v});
    while (patches.size() < size_t(kAcross) * kDown)
        patches.push_back({int(rng() & 255), int(rng() & 255), int(rng() & 255)});
    testsupport::Bytes raw(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k)
                raw[(size_t(y) * kWidth + x) * 3 + k] = uint8_t(patches[(y / kPatch) * kAcross + x / kPatch][k]);
    const fs::path raw_file = testsupport::write_file(dir / "patches.rgb", raw);
    const fs::path png = dir / "patches.png";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + " -i " + shell_quote(raw_file.string()) + " -frames:v 1 " +
                   shell_quote(png.string())));

    // Each patch's allowance per codec family: one level, or what the best
    // block of that colour reaches under every reader at once.
    std::vector<int> allowed_dxt1, allowed_ycocg;
    int named = 0;
    for (const std::array<int, 3>& c : patches) {
        uint8_t block[16];
        const auto r = uint8_t(c[0]), g = uint8_t(c[1]), b = uint8_t(c[2]);
        dxt1_flat_block(r, g, b, block);
        allowed_dxt1.push_back(std::max(1, dxt1_flat_block_error(block, r, g, b)));
        ycocg_flat_block(r, g, b, block);
        allowed_ycocg.push_back(std::max(1, ycocg_flat_block_error(block, r, g, b)));
        named += allowed_dxt1.back() > 1 || allowed_ycocg.back() > 1;
    }
    EXPECT_LE(named, int(patches.size()) / 10) << "more than a tenth of the colours out of reach";

    int failures = 0;
    for (const char* codec : {"hap", "hapq", "hapq_alpha"}) {
        for (const char* quality : {"fast", "normal", "slow"}) {
            const std::string name = std::string(codec) + "_" + quality;
            SCOPED_TRACE(name + ", seed " + std::to_string(seed));
            const fs::path movie = dir / (name + ".mov");
            const clitest::CmdResult r = run_cmd({"--cmd_line_render", "-i", png.string(), "-codec", codec,
                "-enc_quality", quality, "-o", movie.string()});
            ASSERT_EQ(r.code, 0) << r.out;
            const fs::path snapshot = dir / (name + "_snapshot.png");
            const clitest::CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", movie.string(), "-o",
                snapshot.string(), "-output_format", "png"});
            ASSERT_EQ(s.code, 0) << s.out;
            std::string ffmpeg_first, ours_first;
            const std::vector<int>& allowed = std::string(codec) == "hap" ? allowed_dxt1 : allowed_ycocg;
            const int ffmpeg = worst_level(clitest::decode_rgba(movie), patches, allowed, &ffmpeg_first);
            const int ours = worst_level(clitest::decode_rgba(snapshot), patches, allowed, &ours_first);
            std::printf("%-17s FFmpeg %d, snapshot %d (1: every patch within its allowance; %d colours "
                        "allowed 2)\n",
                name.c_str(), ffmpeg, ours, named);
            EXPECT_LE(ffmpeg, 1) << "FFmpeg: " << ffmpeg_first;
            EXPECT_LE(ours, 1) << "snapshot: " << ours_first;
            failures += (ffmpeg > 1) + (ours > 1);
        }
    }
    EXPECT_EQ(failures, 0);
}
