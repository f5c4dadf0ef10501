// Sources the real VantorelCmd refuses before it reads them: files of a
// kind FFmpeg would decode at great cost although the program does not read
// them (a picture format, a video codec), and inputs that are no regular
// file. Render and snapshot alike say why at once and write nothing.

#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdStreams;
using clitest::lines_starting;
using clitest::run_cmd_streams;
using clitest::sh;
using clitest::shell_quote;
using testsupport::Bytes;

namespace {

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("refused_sources", name);
}

void put_le32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void put_attribute(Bytes& b, const char* name, const char* type, const Bytes& value)
{
    b.insert(b.end(), name, name + std::strlen(name) + 1);
    b.insert(b.end(), type, type + std::strlen(type) + 1);
    put_le32(b, uint32_t(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}

// An OpenEXR header claiming a width x height RGB picture of 32-bit floats,
// followed by filler up to `size` bytes.
Bytes exr_claim(uint32_t width, uint32_t height, size_t size)
{
    Bytes b;
    put_le32(b, 20000630);
    put_le32(b, 2);
    Bytes channels;
    for (const char* c : {"B", "G", "R"}) {
        channels.insert(channels.end(), c, c + 2);
        for (const uint32_t v : {2u /* float */, 0u, 1u, 1u})
            put_le32(channels, v);
    }
    channels.push_back(0);
    Bytes window;
    for (const uint32_t v : {0u, 0u, width - 1, height - 1})
        put_le32(window, v);
    Bytes one;
    put_le32(one, 0x3f800000);
    Bytes centre(8, 0);
    put_attribute(b, "channels", "chlist", channels);
    put_attribute(b, "compression", "compression", Bytes{0});
    put_attribute(b, "dataWindow", "box2i", window);
    put_attribute(b, "displayWindow", "box2i", window);
    put_attribute(b, "lineOrder", "lineOrder", Bytes{0});
    put_attribute(b, "pixelAspectRatio", "float", one);
    put_attribute(b, "screenWindowCenter", "v2f", centre);
    put_attribute(b, "screenWindowWidth", "float", one);
    b.push_back(0);
    b.resize(size, 7);
    return b;
}

struct Mode {
    const char* name;
    const char* option;
    const char* output;
    const char* closing; // the entry's last line of a failed job
};

// Both modes refuse an input they cannot read with exit code 2 and one
// line: "ERROR : Invalid input file : <input> : <reason>".
const Mode kModes[] = {
    {"render", "--cmd_line_render", "movie.mov", "ERROR : Fail to process input arguments"},
    {"snapshot", "--cmd_line_snapshot", "still.jpg", "ERROR : Processing failed"},
};

// The ERROR lines of a run that refused `input`: its one reason line, then
// the entry's closing line. Returns the reason.
std::string refusal_reason(const CmdStreams& r, const Mode& m, const fs::path& input)
{
    const std::vector<std::string> errors = lines_starting(r.out, "ERROR");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(errors.size(), 2u) << r.out;
    if (errors.size() != 2)
        return "";
    EXPECT_EQ(errors[1], m.closing);
    const std::string head = "ERROR : Invalid input file : " + input.string() + " : ";
    EXPECT_EQ(errors[0].rfind(head, 0), 0u) << errors[0];
    return errors[0].rfind(head, 0) == 0 ? errors[0].substr(head.size()) : errors[0];
}

} // namespace

// An 8 KB OpenEXR file claiming 16000 x 16000 pixels once cost 3 GB and
// minutes in FFmpeg's stream probe before "No video in source file"; a
// video stream of a codec the program does not read is refused the same
// way, alone or beside one it reads. Files the program reads keep working,
// streams it never uses (subtitles, an uncommon audio codec) included, and
// FFmpeg prints nothing about them.
TEST(RefusedSources, KindsNotReadAreRefusedBeforeAnyPictureIsDecoded)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("kinds");
    testsupport::write_file(dir / "claim.exr", exr_claim(16000, 16000, 8192));
    const std::string ff = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 ";
    const std::string exr = "OpenEXR image (exr)";
    ASSERT_TRUE(sh(ff + "-c:v exr " + shell_quote((dir / "exr.mkv").string())));
    ASSERT_TRUE(sh(ff + "-filter_complex split[a][b] -map [a] -map [b] -c:v:0 libx264 -c:v:1 exr " +
                   shell_quote((dir / "h264_and_exr.mkv").string())));
    const fs::path srt = dir / "words.srt";
    const std::string subtitle = "1\n00:00:00,000 --> 00:00:00,300\nwords\n";
    testsupport::write_file(srt, Bytes(subtitle.begin(), subtitle.end()));
    ASSERT_TRUE(sh(ff + "-f lavfi -i sine=duration=0.4 -i " + shell_quote(srt.string()) +
                   " -map 0 -map 1 -map 2 -c:v libx264 -c:a wavpack -c:s srt " +
                   shell_quote((dir / "with_subtitles.mkv").string())));

    struct Case {
        const char* source;
        std::string reason; // empty: the source is read
    };
    const Case cases[] = {
        {"claim.exr", "Unsupported file format : piped exr sequence (exr_pipe)"},
        {"exr.mkv", "Unsupported video codec : " + exr},
        {"h264_and_exr.mkv", "Unsupported video codec : " + exr},
        {"with_subtitles.mkv", ""},
    };
    for (const Case& c : cases) {
        const fs::path source = dir / c.source;
        for (const Mode& m : kModes) {
            SCOPED_TRACE(std::string(c.source) + ", " + m.name);
            const fs::path out_dir = dir / (std::string("out_") + c.source + "_" + m.name);
            const CmdStreams r =
                run_cmd_streams({m.option, "-i", source.string(), "-o", (out_dir / m.output).string()});
            EXPECT_EQ(r.err.find("whitelist"), std::string::npos) << r.err;
            // Not one of the runs comes near the gigabytes of the claimed
            // picture.
            EXPECT_LT(r.max_rss_kb, 1L << 20);
            if (c.reason.empty()) {
                EXPECT_EQ(r.code, 0) << r.out;
                EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{m.output});
                continue;
            }
            EXPECT_EQ(refusal_reason(r, m, source),
                      "Fail to get information : " + c.reason + ". File : " + source.string());
            EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
        }
    }
}

// A FIFO, a device and a folder given as the input: the snapshot of a FIFO
// used to wait for a writer for ever, and the render called each "File not
// found". The FIFO is made in the test's folder, the device is the system's
// null device behind a link there (only read, never written).
TEST(RefusedSources, InputsThatAreNoRegularFileAreRefusedAtOnce)
{
    const fs::path dir = fresh_dir("not_regular");
    const fs::path fifo = dir / "pipe.mov";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = dir / "device.mov";
    fs::create_symlink("/dev/null", device);
    const fs::path folder = dir / "folder.mov";
    fs::create_directories(folder);
    const struct {
        fs::path input;
        const char* kind;
    } cases[] = {{fifo, "FIFO"}, {device, "device"}, {folder, "folder"}};
    for (const auto& c : cases) {
        for (const Mode& m : kModes) {
            SCOPED_TRACE(std::string(c.kind) + ", " + m.name);
            const fs::path out_dir = dir / (std::string("out_") + c.kind + "_" + m.name);
            // A run that waits on the FIFO ends at the time limit, with
            // timeout's exit code, instead of holding the test.
            const CmdStreams r = run_cmd_streams(
                {m.option, "-i", c.input.string(), "-o", (out_dir / m.output).string()}, {}, clitest::kHangLimit);
            EXPECT_EQ(refusal_reason(r, m, c.input), std::string("ERROR : Not a regular file (") + c.kind + ")");
            EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
        }
    }
    struct stat after {};
    ASSERT_EQ(lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
}

// Exit codes of both modes over one table of inputs: every input neither can
// read, whatever the reason, exits 2 with one reason line, and the two modes
// give the same one; a source without a picture (sound alone, subtitles
// alone, a picture cut short) is such an input. A readable source exits 0.
TEST(RefusedSources, ExitCodesOfBothModes)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("exit_codes");
    const auto made = [&](const std::string& name, const std::string& args) {
        const fs::path path = dir / name;
        EXPECT_TRUE(sh("ffmpeg -v error -y " + args + " " + shell_quote(path.string()))) << name;
        return path;
    };
    const auto written = [&](const std::string& name, const std::string& text) {
        return testsupport::write_file(dir / name, Bytes(text.begin(), text.end()));
    };
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 ";
    const std::string picture = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 ";
    const fs::path srt = written("words.srt", "1\n00:00:00,000 --> 00:00:00,300\nwords\n");
    const fs::path png = made("whole.png", picture + "-frames:v 1");
    Bytes cut = testsupport::read_file(png);
    cut.resize(cut.size() / 2);
    const fs::path fifo = dir / "pipe.mp4";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder.mkv";
    fs::create_directories(folder);
    Bytes noise(4096);
    uint32_t x = 2463534242u;
    for (uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }

    struct Case {
        fs::path input;
        std::string reason; // the whole reason; empty: the input is read (exit 0)
        bool reason_starts = false; // the reason begins so (it goes on with FFmpeg's words)
    };
    const Case cases[] = {
        {made("readable.mp4", picture + "-c:v libx264 -pix_fmt yuv420p"), ""},
        {made("sound.wav", tone + "-c:a pcm_s16le"), "No video in source file"},
        {made("sound.mp3", tone + "-c:a libmp3lame"), "No video in source file"},
        {made("sound.ts", tone + "-c:a mp2"), "No video in source file"},
        {made("sound.m4a", tone + "-c:a aac"), "No video in source file"},
        {made("subtitles.mkv", "-i " + shell_quote(srt.string()) + " -c:s srt"), "No video in source file"},
        {testsupport::write_file(dir / "cut.png", cut), "", true},
        {testsupport::write_file(dir / "noise.mov", noise), "", true},
        {testsupport::write_file(dir / "noise.mkv", noise), "", true},
        {written("empty.mp4", ""), "", true},
        {written("words.avi", "these are words, not a movie\n"), "", true},
        {dir / "missing.mov", "ERROR : File not found"},
        {folder, "ERROR : Not a regular file (folder)"},
        {fifo, "ERROR : Not a regular file (FIFO)"},
    };
    for (const Case& c : cases) {
        std::string first_reason;
        for (const Mode& m : kModes) {
            SCOPED_TRACE(c.input.filename().string() + ", " + m.name);
            const fs::path out_dir = dir / ("out_" + c.input.filename().string() + "_" + m.name);
            const CmdStreams r = run_cmd_streams(
                {m.option, "-i", c.input.string(), "-o", (out_dir / m.output).string()}, {}, clitest::kHangLimit);
            if (c.reason.empty() && !c.reason_starts) {
                EXPECT_EQ(r.code, 0) << r.out;
                EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
                EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{m.output});
                continue;
            }
            const std::string reason = refusal_reason(r, m, c.input);
            if (c.reason_starts) {
                EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
                EXPECT_FALSE(reason.empty());
            } else {
                EXPECT_EQ(reason, c.reason);
            }
            // The render and the snapshot say the same.
            if (first_reason.empty())
                first_reason = reason;
            else
                EXPECT_EQ(reason, first_reason);
            EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
        }
    }
}
