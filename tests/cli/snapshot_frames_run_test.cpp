// The console snapshot of frame k is the render's frame k, on the sources
// whose frame k a seek finds hardest: H.264 with periodic intra refresh (one
// IDR picture, then recovery points whose pictures are whole only some
// pictures later), times that step back a few frames inside a group of
// pictures, with and without B-frames, a program stream whose packs carry
// the times of other pictures, and program or transport streams joined end
// to end with B-frames. Each source's pictures show their own
// numbers; the render's frame k is read from the movie, the snapshot's from
// its picture.
#include "tests/cli/cli_run.h"
#include "tests/cli/numbered_frames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::frame_numbers;
using clitest::run_cmd;
using clitest::sh;
using clitest::shell_quote;

namespace {

// Numbered pictures: 25 fps, `seconds` long, numbered from `first`.
std::string numbered_input(int seconds, int width, int first = 0, int height = 96)
{
    return "-f lavfi -i color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) +
        ":r=25:d=" + std::to_string(seconds) + " -vf \"" + clitest::numbering(first) + "\"";
}

struct FramesCase {
    const char* name;
    // How the source is written; `{out}` is its path, `{dir}` the case's
    // folder.
    const char* recipe;
    const char* file;
    // Frames around which the snapshot is taken (each with the four before
    // and the twelve after it), besides the first and the last two.
    std::vector<int> around;
    // The render shows every picture in order (its frame k is picture k).
    bool all_in_order;
};

// x264 in its own container, then its presentation times moved: those of
// the pictures before picture AT (in decoding order, not a key picture)
// shown BACK frames later, so that at AT the times go back by BACK frames.
#define STEP_BACK(ENCODER, BASE, AT, BACK, OUT)                                                                  \
    "ffmpeg -v error -y " ENCODER " {dir}/base." BASE " && ffmpeg -v error -y -i {dir}/base." BASE               \
    " -c copy -bsf:v \"setts=pts=PTS+" #BACK "*0.04*(1-gte(N\\," #AT "))/TB\"" OUT

const char* const kX264 = "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30";

std::string expand(std::string text, const std::string& out, const std::string& dir)
{
    for (size_t at; (at = text.find("{out}")) != std::string::npos;)
        text.replace(at, 5, shell_quote(out));
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, shell_quote(dir));
    return text;
}

std::string input_with(const std::string& recipe)
{
    std::string text = recipe;
    for (size_t at; (at = text.find("{in}")) != std::string::npos;)
        text.replace(at, 4, numbered_input(6, 192));
    for (size_t at; (at = text.find("{in_qcif}")) != std::string::npos;)
        text.replace(at, 9, numbered_input(6, 176, 0, 144));
    for (size_t at; (at = text.find("{x264}")) != std::string::npos;)
        text.replace(at, 6, kX264);
    return text;
}

const FramesCase kFramesCases[] = {
    // Intra refresh: the render decodes from the IDR picture; a snapshot
    // that starts at a recovery point gets its first whole picture some
    // pictures on (past the last one for the last recovery point).
    {"intra refresh MP4", "INTRA -f mp4 {out}", "ir.mp4", {30, 60, 100, 190}, true},
    {"intra refresh Matroska", "INTRA -f matroska {out}", "ir.mkv", {30, 60, 100, 190}, true},
    {"intra refresh TS", "INTRA -f mpegts {out}", "ir.ts", {30, 60, 100, 190}, true},
    // Times that step back 2-5 frames inside a group of pictures.
    {"step back 3 MP4", STEP_BACK("{in} {x264} -bf 0", "mkv", 47, 3, " -use_editlist 0 -f mp4 {out}"), "b.mp4",
     {47}, false},
    {"step back 4 MP4 B-frames", STEP_BACK("{in} {x264} -bf 2", "mkv", 52, 4, " -use_editlist 0 -f mp4 {out}"),
     "b.mp4", {52}, false},
    {"step back 5 MOV B-frames", STEP_BACK("{in} {x264} -bf 3", "mkv", 52, 5, " -use_editlist 0 -f mov {out}"),
     "b.mov", {52}, false},
    {"step back 2 MOV", STEP_BACK("{in} {x264} -bf 0", "mkv", 41, 2, " -use_editlist 0 -f mov {out}"), "b.mov",
     {41}, false},
    {"step back 3 Matroska B-frames", STEP_BACK("{in} {x264} -bf 2", "mkv", 47, 3, " -f matroska {out}"), "b.mkv",
     {47}, false},
    {"step back 4 Matroska", STEP_BACK("{in} {x264} -bf 0", "mkv", 47, 4, " -f matroska {out}"), "b.mkv", {47},
     false},
    {"step back 3 WebM",
     STEP_BACK("{in} -c:v libvpx-vp9 -g 30 -deadline realtime -cpu-used 8", "webm", 47, 3, " -f webm {out}"),
     "b.webm", {47}, false},
    {"step back 3 FLV B-frames", STEP_BACK("{in} {x264} -bf 2", "mkv", 47, 3, " -f flv {out}"), "b.flv", {47},
     false},
    {"step back 5 FLV", STEP_BACK("{in} {x264} -bf 0", "mkv", 47, 5, " -f flv {out}"), "b.flv", {47}, false},
    // ProRes, read by our own movie reader: a step back of 2 s (the stated
    // duration, with or without an edit list, spans 4 s of the 6 the
    // pictures fill: every picture is shown, in order, to the last), and
    // of one frame, which leaves a picture on the time of the one before.
    {"ProRes MOV back 2 s",
     STEP_BACK("{in} -c:v prores_ks -profile:v 0", "mov", 75, 50, " -use_editlist 0 -f mov {out}"),
     "b.mov", {75}, true},
    {"ProRes MOV back 2 s edit list",
     STEP_BACK("{in} -c:v prores_ks -profile:v 0", "mov", 75, 50, " -f mov {out}"),
     "b.mov", {75}, true},
    {"ProRes MOV back 1",
     STEP_BACK("{in} -c:v prores_ks -profile:v 0", "mov", 41, 1, " -use_editlist 0 -f mov {out}"),
     "b.mov", {41}, false},
    // A program stream of small MPEG-1 pictures in 2048-byte packs: a key
    // picture's headers lie in the pack before the one of its picture,
    // which is stamped with the picture after it, and a seek lands on a
    // pack inside a picture or on that key picture's pack.
    {"MPEG-1 PS small pictures",
     "ffmpeg -v error -y {in_qcif} -c:v mpeg1video -q:v 3 -bf 0 -g 15 -packetsize 2048 -f mpeg {out}", "p.mpg",
     {100, 120, 137}, true},
    // Two recordings joined end to end, each with its own clock, MPEG-2
    // with B-frames and open groups.
    {"joined PS B-frames", "JOINED mpeg2video -g 12 -bf 2 -f vob", "j.mpg", {100}, false},
    {"joined TS B-frames", "JOINED libx264 -preset veryfast -pix_fmt yuv420p -g 12 -bf 2 -f mpegts", "j.ts",
     {100}, false},
};

// The command that writes the case's source.
std::string source_command(const FramesCase& c, const fs::path& dir, const fs::path& out)
{
    std::string recipe = c.recipe;
    if (recipe.rfind("INTRA ", 0) == 0) {
        // A picture 20 macroblocks wide: a refresh wave of about 20 pictures.
        recipe = "ffmpeg -v error -y " + numbered_input(8, 320) +
            " -c:v libx264 -pix_fmt yuv420p -bf 0 -x264-params keyint=30:intra-refresh=1" + recipe.substr(5);
    } else if (recipe.rfind("JOINED ", 0) == 0) {
        const std::string codec = "-c:v " + recipe.substr(7);
        const std::string ext = out.extension().string();
        recipe = "ffmpeg -v error -y " + numbered_input(4, 192) + " " + codec + " {dir}/p1" + ext +
            " && ffmpeg -v error -y " + numbered_input(4, 192, 100) + " " + codec +
            " -output_ts_offset 30 {dir}/p2" + ext + " && (cat {dir}/p1" + ext + " {dir}/p2" + ext + " > {out})";
    } else {
        recipe = input_with(recipe);
    }
    return expand(recipe, out.string(), dir.string());
}

class SnapshotFrames : public testing::TestWithParam<FramesCase> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(SnapshotFrames, SnapshotOfFrameKIsTheRendersFrameK)
{
    const FramesCase& c = GetParam();
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "snapshot_frames" /
        testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path source = dir / c.file;
    ASSERT_TRUE(sh(source_command(c, dir, source))) << source_command(c, dir, source);

    const fs::path movie = dir / "movie.mov";
    const CmdResult r = run_cmd({"--cmd_line_render", "-i", source.string(), "-o", movie.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<int> shown = frame_numbers(movie.string());
    ASSERT_GT(shown.size(), 20u);
    if (c.all_in_order) {
        for (size_t k = 0; k < shown.size(); ++k)
            ASSERT_EQ(shown[k], int(k)) << "render frame " << k;
    }

    std::set<int> ks = {0, int(shown.size()) - 2, int(shown.size()) - 1};
    for (const int at : c.around)
        for (int k = at - 4; k <= at + 12; ++k)
            if (k >= 0 && k < int(shown.size()))
                ks.insert(k);
    for (const int k : ks) {
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source.string(), "-frame", std::to_string(k),
                                     "-output_format", "png", "-o", shot.string()});
        ASSERT_EQ(s.code, 0) << "snapshot of frame " << k << ": " << s.out;
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{shown[size_t(k)]}) << "snapshot of frame " << k;
    }
}

std::string case_name(const testing::TestParamInfo<FramesCase>& info)
{
    std::string name;
    for (const char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Snapshots, SnapshotFrames, testing::ValuesIn(kFramesCases), case_name);

} // namespace
