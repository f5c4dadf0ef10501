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
    int code;
    const char* error_head; // what the ERROR line says before the reason
};

// The render takes its input before it starts and exits 2 when it cannot;
// the snapshot exits 3 on any failure.
const Mode kModes[] = {
    {"render", "--cmd_line_render", "movie.mov", 2, "ERROR : Invalid input file : "},
    {"snapshot", "--cmd_line_snapshot", "still.jpg", 3, "ERROR : "},
};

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
            EXPECT_EQ(r.code, m.code) << r.out;
            const std::vector<std::string> errors = lines_starting(r.out, "ERROR");
            ASSERT_FALSE(errors.empty()) << r.out;
            const std::string input = m.code == 2 ? source.string() + " : " : "";
            EXPECT_EQ(errors[0], m.error_head + input + "Fail to get information : " + c.reason + ". File : " +
                                     source.string());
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
            EXPECT_EQ(r.code, m.code) << r.out;
            const std::string reason = std::string("Not a regular file (") + c.kind + ")";
            const std::string expected = m.code == 2
                ? m.error_head + c.input.string() + " : ERROR : " + reason
                : m.error_head + reason + ". File : " + c.input.string();
            const std::vector<std::string> errors = lines_starting(r.out, "ERROR");
            ASSERT_FALSE(errors.empty()) << r.out;
            EXPECT_EQ(errors[0], expected);
            EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
        }
    }
    struct stat after {};
    ASSERT_EQ(lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
}
