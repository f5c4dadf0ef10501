// Where the lines of the program go. The libraries' warnings reach the
// standard output whatever the case of their level word ("Warning : ..."),
// as the real VantorelCmd shows with a movie whose sound is shorter than its
// header says, once for the file however many times it is read; a console
// ERROR line is a job's failure, so a source the program converts (one it
// reads another way, as a fragmented MP4, or one whose tables it mends or
// gives a part of up) prints none and exits 0.

#include "tests/cli/cli_run.h"

#include "platform/log.h"
#include "platform/qt_log.h"

#include <QtGlobal>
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

// The offset of the type of atom `type` in the track whose media handler is
// `handler` ("vide", "soun", "tmcd"); npos when there is none.
size_t find_in_track(const Bytes& b, const char* handler, const char* type)
{
    for (size_t trak = find_type(b, "trak", 0); trak != std::string::npos; trak = find_type(b, "trak", trak + 4)) {
        const size_t end = trak - 4 + be32(b, trak - 4);
        const size_t hdlr = find_type(b, "hdlr", trak);
        if (hdlr == std::string::npos || hdlr >= end || std::memcmp(b.data() + hdlr + 12, handler, 4) != 0)
            continue;
        const size_t at = find_type(b, type, trak);
        return at < end ? at : std::string::npos;
    }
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
    // Once, though the probe and the render's readers each read the tables.
    EXPECT_EQ(lines_starting(r.out, "Warning : Audio MDHD"),
              std::vector<std::string>{"Warning : Audio MDHD duration (72000) not equal samples found : (48000)"})
        << r.out;
    EXPECT_TRUE(fs::exists(out));
}

// Movies whose tables our reader mends or gives a part of up, and which
// convert: what it says is one WARNING line (however many readers open the
// file), no ERROR line, exit 0, in both modes; the movie holds what FFmpeg
// finds in the source.
TEST(ConsoleLines, MendedMoviesConvertWithOneWarningAndNoError)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("mended");
    const fs::path plain = dir / "plain.mov";
    // 50 frames, one per chunk, PCM sound and a timecode track.
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i "
                   "sine=sample_rate=48000:duration=2 -c:v prores_ks -profile:v 0 -c:a pcm_s16le "
                   "-timecode 01:00:00:00 " +
                   shell_quote(plain.string())));
    struct Case {
        const char* name;
        const char* handler;
        const char* atom;
        size_t field; // from the atom's type
        uint32_t value;
        const char* warning;
        const char* video_frames; // in the movie made
        const char* audio_samples;
    };
    const Case cases[] = {
        // The timecode sample lies past the end of the file: no timecode.
        {"timecode_outside", "tmcd", "stco", 12, 0xFFFFFF00u,
            "WARNING : Failed to parse tc trak : Invalid timecode sample offset", "50", "96000"},
        // The chunk table lists the first 49 of the 50 samples the size
        // table has (FFmpeg reads 49 too); the sound ends with the picture.
        {"chunks_short", "vide", "stco", 8, 49, "WARNING : Can't build entire video seek table", "49", "94080"},
        // The sound's time scale is not its sample rate: FFmpeg reads it.
        {"sound_time_scale", "soun", "mdhd", 16, 44100,
            "WARNING : Failed to parse audio trak : Audio trak timescale not equal to frequency", "50", "96000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes movie = testsupport::read_file(plain);
        const size_t at = find_in_track(movie, c.handler, c.atom);
        ASSERT_NE(at, std::string::npos);
        put_be32(movie, at + c.field, c.value);
        const fs::path source = dir / (std::string(c.name) + ".mov");
        testsupport::write_file(source, movie);
        for (const char* mode : {"--cmd_line_render", "--cmd_line_snapshot"}) {
            SCOPED_TRACE(mode);
            const bool render = std::string(mode) == "--cmd_line_render";
            const fs::path out = dir / c.name / (render ? "movie.mov" : "still.jpg");
            const CmdStreams r = run_cmd_streams({mode, "-i", source.string(), "-o", out.string()});
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
            EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{c.warning}) << r.out;
            EXPECT_TRUE(fs::exists(out));
        }
        const std::string made = (dir / c.name / "movie.mov").string();
        EXPECT_EQ(clitest::probe_values(made, "v:0", "stream=nb_frames"), std::vector<std::string>{c.video_frames});
        EXPECT_EQ(clitest::probe_values(made, "a:0", "stream=nb_frames"), std::vector<std::string>{c.audio_samples});
    }
}

// A TIFF sequence with one picture of another size: the picture is passed
// over as damage, on the damage's WARNING line only.
TEST(ConsoleLines, PictureOfAnotherSizeInATiffSequenceIsNoError)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fresh_dir("tiff_sizes");
    fs::create_directories(dir / "seq");
    for (int i = 1; i <= 10; ++i) {
        const std::string size = i == 5 ? "32x24" : "64x48";
        char name[32];
        std::snprintf(name, sizeof name, "pic_%02d.tif", i);
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v 1 " +
                       shell_quote((dir / "seq" / name).string())));
    }
    const fs::path out = dir / "out" / "movie.mov";
    const CmdStreams r =
        run_cmd_streams({"--cmd_line_render", "-i", (dir / "seq" / "pic_01.tif").string(), "-o", out.string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING").size(), 1u) << r.out;
    EXPECT_EQ(clitest::probe_values(out.string(), "v:0", "stream=nb_frames"), std::vector<std::string>{"10"});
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
