// Where the lines of the program go. The libraries' warnings reach the
// standard output whatever the case of their level word ("Warning : ..."),
// as the real VantorelCmd shows with a movie whose sound is shorter than its
// header says; a console ERROR line is a job's failure, so a source the
// program reads another way (a fragmented MP4) prints none and exits 0.

#include "tests/cli/cli_run.h"

#include "platform/log.h"
#include "platform/qt_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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
    return clitest::fresh_dir("console_lines", name);
}

// What descriptor `fd` received while `run` ran.
template <typename F>
std::string captured(int fd, const fs::path& file, F&& run)
{
    std::fflush(nullptr);
    const int kept = dup(fd);
    const int to = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(to, fd);
    close(to);
    run();
    std::fflush(nullptr);
    dup2(kept, fd);
    close(kept);
    const Bytes bytes = testsupport::read_file(file);
    return std::string(bytes.begin(), bytes.end());
}

uint32_t be32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void put_be32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The offset of the type of the first atom `type` at or after `from`.
size_t find_type(const Bytes& b, const char* type, size_t from)
{
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, type, 4) == 0)
            return i;
    return std::string::npos;
}

} // namespace

// The rule of the program's sink over lines of each level and word: what
// reaches the standard output, as written, and what stays for the debug
// output (off unless Qt's rules ask for it).
TEST(ConsoleLines, LevelWordsDecideWhatReachesTheConsole)
{
    struct Row {
        platform::LogLevel level;
        const char* text;
        bool shown;
    };
    using L = platform::LogLevel;
    const Row rows[] = {
        {L::Warning, "Warning : inconsistent sample count for track (Frame samples : 10 ; Sample process : 8", true},
        {L::Warning, "Warning : Audio MDHD duration (48000) not equal samples found : (24000)", true},
        {L::Warning, "Warning track sample count mismatch (3 ; 4)", true},
        {L::Warning, "WARNING : Unsupported video codec : x (ignore)", true},
        {L::Warning, "warning: lower case", true},
        {L::Info, "Info : said", true},
        {L::Info, "PROGRESS : 5 %", true},
        {L::Error, "ERROR : the job failed", true},
        {L::Error, "ERROR STTS : a reader's word", true},
        // A library's own words for a failure its caller reports or passes.
        {L::Error, "Error read image 3 (cut)", false},
        {L::Error, "Fail to decode png", false},
        {L::Error, "ERR : Fail to decode jpeg header", false},
        {L::Warning, "Warnings are a longer word", false},
        {L::Warning, "Failed to wait queue : 3", false},
        {L::Debug, "WARNING : a debug line says what it likes", false},
        {L::Debug, "ERROR : Can't open file with FF", false},
    };
    const platform::LogSink before = platform::current_log_sink();
    const platform::LogLevel before_lowest = platform::lowest_log_level();
    qunsetenv("QT_LOGGING_RULES");
    qunsetenv("QT_LOGGING_CONF");
    const fs::path dir = fresh_dir("sink");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string out = captured(1, dir / "out.txt", [&] {
            platform::install_program_log_sink();
            platform::log_line(row.level, "%s\n", row.text);
        });
        EXPECT_EQ(out, row.shown ? std::string(row.text) + "\n" : std::string());
    }
    platform::set_log_sink(before, before_lowest);
}

// A movie whose sound track's header claims half a second more than its
// samples hold: the reader's warning ("Warning : Audio MDHD duration ...")
// reaches the console, and the movie is made.
TEST(ConsoleLines, ReaderWarningReachesTheConsole)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("mdhd");
    const fs::path source = dir / "short_sound.mov";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i "
                   "sine=sample_rate=48000:duration=1 -c:v prores_ks -profile:v 0 -c:a pcm_s16le " +
                   shell_quote(source.string())));
    Bytes movie = testsupport::read_file(source);
    // The media header of the track whose handler is "soun": its version 0
    // fields are flags, two dates, the time scale and the duration.
    bool patched = false;
    for (size_t at = find_type(movie, "mdhd", 0); at != std::string::npos; at = find_type(movie, "mdhd", at + 4)) {
        const size_t hdlr = find_type(movie, "hdlr", at);
        if (hdlr == std::string::npos || std::memcmp(movie.data() + hdlr + 12, "soun", 4) != 0)
            continue;
        ASSERT_EQ(movie[at + 4], 0) << "a version 0 header";
        const uint32_t scale = be32(movie, at + 16);
        put_be32(movie, at + 20, be32(movie, at + 20) + scale / 2);
        patched = true;
        break;
    }
    ASSERT_TRUE(patched);
    testsupport::write_file(source, movie);

    const fs::path out = dir / "out" / "movie.mov";
    const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", source.string(), "-o", out.string()});
    EXPECT_EQ(r.code, 0) << r.out;
    // Each reading of the movie's tracks says it (the probe, the render).
    const std::vector<std::string> warnings = lines_starting(r.out, "Warning : Audio MDHD");
    ASSERT_FALSE(warnings.empty()) << r.out;
    for (const std::string& line : warnings)
        EXPECT_EQ(line, "Warning : Audio MDHD duration (72000) not equal samples found : (48000)");
    EXPECT_TRUE(fs::exists(out));
}

// A fragmented MP4 (an empty sample table, its samples in fragments): our
// own movie reader gives it up and FFmpeg reads it. Neither mode prints an
// ERROR line, and both exit 0.
TEST(ConsoleLines, FragmentedMp4PrintsNoErrorLine)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("fragmented");
    const fs::path source = dir / "fragments.mp4";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i "
                   "sine=sample_rate=48000:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                   "-movflags frag_keyframe+empty_moov " +
                   shell_quote(source.string())));
    const struct {
        const char* option;
        const char* output;
    } modes[] = {{"--cmd_line_render", "movie.mov"}, {"--cmd_line_snapshot", "still.jpg"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.option);
        const fs::path out = dir / "out" / m.output;
        const CmdStreams r = run_cmd_streams({m.option, "-i", source.string(), "-o", out.string()});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
        EXPECT_TRUE(fs::exists(out));
    }
    EXPECT_EQ(clitest::probe_values((dir / "out" / "movie.mov").string(), "v:0", "stream=nb_frames"),
              std::vector<std::string>{"25"});
}
