// Renders by the real VantorelCmd: what it prints and returns for arguments
// it refuses and tasks it cannot run, the movies it writes from an
// ffmpeg-made ProRes clip with PCM audio (read back by ffprobe), the lines of
// renders that fail while they run, Qt's debug lines kept off the console,
// and a stop by SIGINT in the middle of a conversion.

#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::run_cmd;
using clitest::shell_quote;
using clitest::sh;

namespace {

fs::path work_dir()
{
    return fs::path(VANTOREL_TEST_TMP) / "render_run";
}

// A fresh, empty folder under the work folder.
fs::path fresh_dir(const std::string& name)
{
    const fs::path dir = work_dir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

const char* const kHead = "INFO : Use command line render\n";

class RenderRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::create_directories(work_dir());
        video_only = (work_dir() / "video_only.mov").string();
        with_audio = (work_dir() / "prores_pcm.mov").string();
        wav = (work_dir() / "tone.wav").string();
        if (!testsupport::have_tool("ffmpeg"))
            return;
        if (!fs::exists(video_only))
            sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -t 0.2 -c:v prores_ks " +
               shell_quote(video_only));
        if (!fs::exists(with_audio))
            sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -f lavfi -i "
               "sine=frequency=440:sample_rate=48000 -ac 2 -t 0.4 -c:v prores_ks -profile:v 3 -c:a pcm_s16le " +
               shell_quote(with_audio));
        if (!fs::exists(wav))
            sh("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.2 -c:a pcm_s16le " + shell_quote(wav));
    }

    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }

    static inline std::string video_only;
    static inline std::string with_audio;
    static inline std::string wav;
};

std::vector<std::string> args_of(std::initializer_list<std::string> options)
{
    std::vector<std::string> args = {"--cmd_line_render"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// "a,b,c" lines of ffprobe for the streams of a movie.
std::string probe_streams(const std::string& file)
{
    return testsupport::capture("ffprobe -v error -show_entries "
                                "stream=codec_type,codec_tag_string,sample_rate,channels:stream_tags=timecode "
                                "-of csv=p=0 " +
                                shell_quote(file));
}

// The paths of the "INFO : Output file" lines, checking that they come
// right after the last progress line and end the output.
std::vector<std::string> output_files(const std::string& out)
{
    const std::string last = "PROGRESS : 100 %\n";
    const size_t end = out.rfind(last);
    if (end == std::string::npos)
        return {};
    std::vector<std::string> files;
    const std::string prefix = "INFO : Output file : ";
    size_t pos = end + last.size();
    while (pos < out.size()) {
        const size_t eol = out.find('\n', pos);
        const std::string line = out.substr(pos, eol - pos);
        if (line.rfind(prefix, 0) != 0)
            return {"unexpected line: " + line};
        files.push_back(line.substr(prefix.size()));
        pos = eol == std::string::npos ? out.size() : eol + 1;
    }
    return files;
}

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol == std::string::npos ? text.size() : eol + 1;
    }
    return lines;
}

} // namespace

TEST_F(RenderRun, RefusalsPrintAndExitExactly)
{
    const fs::path dir = fresh_dir("refusals");
    const std::string blocker = (dir / "blocker").string();
    testsupport::write_file(blocker, testsupport::Bytes{'x'});
    const std::string missing = (dir / "missing.mov").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        int code;
    };
    const std::vector<Case> cases = {
        {"value taken from the next option", args_of({"-codec", "-i", "clip.mov"}),
            std::string(kHead) + "INFO : value '-i' unknown for parameter '-codec' (will be ignored)\n"
                                 "WARNING : Unknown argument (will be ignore) : 'clip.mov'\n"
                                 "ERROR : No valid input file set\nERROR : Fail to process input arguments\n",
            1},
        {"no value for the last option", args_of({"-i", video_only, "-preset"}),
            std::string(kHead) + "ERROR : Not enough arguments. -preset expect value.\n"
                                 "ERROR : Fail to process input arguments\n",
            1},
        {"missing input", args_of({"-i", missing, "-i", video_only}),
            std::string(kHead) + "ERROR : Invalid input file : " + missing +
                " : ERROR : File not found\nERROR : Fail to process input arguments\n",
            2},
        {"input twice, a folder that cannot be made",
            args_of({"-i", video_only, "-i", missing, "-o", blocker + "/sub/out.mov"}),
            std::string(kHead) + "WARNING : Multiple '-i' arguments/ Only first one will be used\n"
                                 "ERROR : Fail to build processing : Fail to create target directory : " +
                blocker + "/sub\nERROR : Processing failed\n",
            3},
        {"a task validation refuses", args_of({"-i", wav}),
            std::string(kHead) + "ERROR : Fail to build processing : No video in source file\n"
                                 "ERROR : Processing failed\n",
            3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CmdResult r = run_cmd(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.code, c.code);
    }
    // Nothing was written next to the sources or in the blocked folder.
    EXPECT_EQ(clitest::file_names(dir), std::vector<std::string>{"blocker"});
}

TEST_F(RenderRun, MoviesFromAProResClipWithPcm)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string streams; // ffprobe's lines for the movie
    };
    const std::vector<Case> cases = {
        {"default preset", {}, "video,Hap1\naudio,sowt,48000,2\n"},
        {"HAP Q", {"-codec", "hapq"}, "video,HapY\naudio,sowt,48000,2\n"},
        {"timecode overwritten", {"-write_tc", "overwrite", "-overwrite_tc", "01:00:00:00"},
            "video,Hap1,01:00:00:00\naudio,sowt,48000,2,01:00:00:00\ndata,tmcd,01:00:00:00\n"},
        {"start timecode alone writes none", {"-overwrite_tc", "01:00:00:00"}, "video,Hap1\naudio,sowt,48000,2\n"},
        {"audio options", {"-audio_freq", "44100", "-audio_quantif", "24i"}, "video,Hap1\naudio,in24,44100,2\n"},
        {"no audio", {"-disable_audio"}, "video,Hap1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir("movies");
        const std::string target = (dir / "movie.mov").string();
        std::vector<std::string> args = {"--cmd_line_render", "-i", with_audio};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", target});
        const CmdResult r = run_cmd(args);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(output_files(r.out), std::vector<std::string>{target}) << r.out;
        EXPECT_EQ(probe_streams(target), c.streams);
        EXPECT_EQ(clitest::file_names(dir), std::vector<std::string>{"movie.mov"});
    }
}

TEST_F(RenderRun, NamesFollowThePresetNamingAndNeverReplaceAFile)
{
    const fs::path dir = fresh_dir("naming");
    const fs::path source = dir / "shot.mov";
    fs::copy_file(with_audio, source);
    // The preset's naming puts the movie next to the source.
    CmdResult r = run_cmd({"--cmd_line_render", "-i", source.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(output_files(r.out), std::vector<std::string>{(dir / "shot_HAP.mov").string()});
    // A taken target: the next free name is written and printed.
    r = run_cmd({"--cmd_line_render", "-i", source.string(), "-o", (dir / "shot.mov").string()});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(output_files(r.out), std::vector<std::string>{(dir / "shot_1.mov").string()});
    EXPECT_EQ(clitest::file_names(dir), (std::vector<std::string>{"shot.mov", "shot_1.mov", "shot_HAP.mov"}));
    EXPECT_EQ(testsupport::read_file(source), testsupport::read_file(with_audio));
}

// Renders that fail while they run: each line of the task's log is printed
// as it comes with its one prefix ("WARNING : " or "ERROR : ", the log's own
// level word not repeated), and no progress line follows the failure. The
// damaged sources are a ProRes clip with garbage in the third frame, in its
// picture header (the decoder refuses the frame) or in its slice data (the
// decoder marks the frame corrupt, which the graph warns about and the frame
// worker refuses). A target in /proc cannot be created, not even by root.
TEST_F(RenderRun, FailedRendersPrintTheirLogLinesOnceAndNoProgressAfter)
{
    const fs::path dir = fresh_dir("failed");
    const fs::path clip = dir / "clip.mov";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -t 0.4 -c:v prores_ks " +
                   shell_quote(clip.string())));
    // A copy of the clip with the bytes [from, to) of the third frame's
    // coded picture (ProRes frames begin with "icpf") set to 0xFF.
    const auto damaged = [&](const std::string& name, size_t from, size_t to) {
        testsupport::Bytes bytes = testsupport::read_file(clip);
        const std::string marker = "icpf";
        auto at = bytes.begin();
        for (int n = 0; n < 3; ++n) {
            at = std::search(n == 0 ? bytes.begin() : at + 4, bytes.end(), marker.begin(), marker.end());
            if (at == bytes.end())
                return std::string();
        }
        const auto next = std::search(at + 4, bytes.end(), marker.begin(), marker.end());
        if (size_t(next - at) < to)
            return std::string();
        std::fill(at + std::ptrdiff_t(from), at + std::ptrdiff_t(to), uint8_t(0xFF));
        return testsupport::write_file(dir / name, bytes).string();
    };
    struct Case {
        const char* name;
        std::string source;
        std::string target;
        std::vector<std::string> log_lines; // the beginnings of the last lines before the two below
    };
    const std::vector<Case> cases = {
        {"picture header", damaged("header.mov", 40, 400), (dir / "out" / "header.mov").string(),
            {"ERROR : Processing video : frame 2 : Invalid frame data"}},
        {"slice data", damaged("slices.mov", 600, 900), (dir / "out" / "slices.mov").string(),
            {"WARNING : Processing video : frame 2 : Corrupt frame",
                "ERROR : Processing video : frame 2 : Corrupt frame"}},
        {"target folder nobody can write to", clip.string(), "/proc/self/movie.mov",
            {"ERROR : Fatal error : Can't open target file (write) : /proc/self/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.source.empty()) << "the clip's frames are too small to damage";
        const CmdResult r = run_cmd({"--cmd_line_render", "-i", c.source, "-o", c.target});
        EXPECT_EQ(r.code, 3) << r.out;
        std::vector<std::string> expected = c.log_lines;
        expected.insert(expected.end(), {"ERROR : Processing error", "ERROR : Processing failed"});
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), expected.size()) << r.out;
        const size_t first = lines.size() - expected.size();
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(lines[first + i].substr(0, expected[i].size()), expected[i]) << r.out;
        EXPECT_EQ(r.out.find("PROGRESS : 100 %"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("WARNING : WARNING"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ERROR : ERROR"), std::string::npos) << r.out;
    }
    EXPECT_EQ(clitest::file_names(dir / "out"), std::vector<std::string>{});
}

// The layers' Qt debug lines ("Rq task : set_custom_out_path ...") stay off
// the console unless Qt's logging rules ask for them; they never reach the
// standard output.
TEST_F(RenderRun, DebugLinesOnlyWhenTheLoggingRulesAskForThem)
{
    const fs::path dir = fresh_dir("debug_lines");
    const struct {
        const char* name;
        std::vector<std::string> env;
        bool debug;
    } cases[] = {
        {"no rules", {}, false},
        {"the default category's debug lines", {"QT_LOGGING_RULES=default.debug=true"}, true},
        {"every debug line", {"QT_LOGGING_RULES=*.debug=true"}, true},
        {"debug lines turned off", {"QT_LOGGING_RULES=*.debug=false"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = (dir / "movie.mov").string();
        fs::remove(target);
        const clitest::CmdStreams r =
            clitest::run_cmd_streams({"--cmd_line_render", "-i", video_only, "-o", target}, c.env);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.err.find("Rq task : set_custom_out_path " + target + " 0\n") != std::string::npos, c.debug)
            << r.err;
        EXPECT_EQ(output_files(r.out), std::vector<std::string>{target}) << r.out;
        EXPECT_EQ(r.out.find("Rq task"), std::string::npos) << r.out;
    }
}

// SIGINT once the conversion has printed its first progress line: the job
// stops the engine, exits 3 and leaves neither the movie nor a temporary
// file.
TEST_F(RenderRun, InterruptStopsAndLeavesNothing)
{
    const fs::path dir = fresh_dir("interrupt");
    const std::string source = (work_dir() / "long.mov").string();
    if (!fs::exists(source)) {
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i "
                       "sine=sample_rate=48000 -ac 2 -t 4 -c:v prores_ks -profile:v 0 -c:a pcm_s16le " +
                       shell_quote(source)));
    }
    const fs::path out_dir = dir / "out";
    const std::vector<std::string> args = {VANTOREL_CMD, "--cmd_line_render", "-i", source, "-codec", "hapq",
        "-enc_quality", "slow", "-o", (out_dir / "movie.mov").string()};

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    std::string out;
    bool sent = false;
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, in) > 0) {
        out += line;
        if (!sent && std::string(line).rfind("PROGRESS", 0) == 0) {
            kill(pid, SIGINT);
            sent = true;
        }
    }
    std::free(line);
    std::fclose(in);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(sent) << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 3) << out;
    EXPECT_NE(out.find("INFO : Received stop signal\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Output file"), std::string::npos) << out;
    const std::string last = "ERROR : Processing failed\n";
    EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0) << out;
    EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
}
