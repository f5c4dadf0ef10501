// Renders by the real VantorelCmd: what it prints and returns for arguments
// it refuses and tasks it cannot run, the movies it writes from an
// ffmpeg-made ProRes clip with PCM audio (read back by ffprobe), audio
// resampled in place (read back by ffmpeg), and a stop by SIGINT in the
// middle of a conversion.

#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

namespace {

// The source's audio as a function of time: a sweep from 200 Hz up, 2 s
// long, with 20 ms raised-cosine fades at both ends (band-limited, so its
// ideal resampling is the same function read at the new rate).
double sweep(double t)
{
    double gain = 1.0;
    if (t < 0.02)
        gain = std::pow(std::sin(M_PI * t / 0.04), 2);
    else if (t > 1.98)
        gain = std::pow(std::sin(M_PI * std::max(0.0, 2.0 - t) / 0.04), 2);
    return 0.5 * gain * std::sin(2 * M_PI * (200 * t + 1200 * t * t));
}
const char* const kSweepExpr = "0.5*if(lt(t,0.02),pow(sin(PI*t/0.04),2),if(gt(t,1.98),pow(sin(PI*(2-t)/0.04),2),1))"
                               "*sin(2*PI*(200*t+1200*t*t))";

// The first channel of a movie's audio, as ffmpeg decodes it.
std::vector<float> first_audio_channel(const std::string& file, uint32_t channels)
{
    const std::string raw =
        testsupport::capture("ffmpeg -v error -i " + shell_quote(file) + " -map 0:a:0 -f f32le -");
    std::vector<float> samples(raw.size() / (4 * channels));
    for (size_t i = 0; i < samples.size(); ++i)
        std::memcpy(&samples[i], raw.data() + 4 * channels * i, 4);
    return samples;
}

// The lag (output samples) at which `out` best matches `ideal`, refined
// between samples.
double lag_of(const std::vector<float>& out, const std::vector<double>& ideal)
{
    auto correlation = [&](long lag) {
        double sum = 0;
        for (long j = 0; j < long(ideal.size()); ++j)
            if (j + lag >= 0 && j + lag < long(out.size()))
                sum += ideal[size_t(j)] * out[size_t(j + lag)];
        return sum;
    };
    long best = 0;
    double best_value = correlation(0);
    for (long lag = -300; lag <= 300; ++lag) {
        const double v = correlation(lag);
        if (v > best_value) {
            best_value = v;
            best = lag;
        }
    }
    const double a = correlation(best - 1), c = correlation(best + 1);
    return double(best) + 0.5 * (a - c) / (a - 2 * best_value + c);
}

} // namespace

// Audio rendered at another rate than the source's: the movie carries the
// source's signal read at the new rate from its first sample to its last
// (no lead of silence, no delay, no lost tail) and exactly the samples of
// the movie's two seconds.
TEST_F(RenderRun, ResampledAudioIsAlignedWithTheSource)
{
    struct Case {
        uint32_t source_rate;
        std::vector<std::string> options;
        uint32_t rate;
    };
    const std::vector<Case> cases = {
        {48000, {"-audio_freq", "44100"}, 44100},
        {44100, {}, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source_rate) + " -> " + std::to_string(c.rate));
        const fs::path dir = fresh_dir("resampled");
        const std::string source = (dir / "sweep.mov").string();
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=25 -f lavfi -i " +
                       shell_quote(std::string("aevalsrc='") + kSweepExpr + "|" + kSweepExpr +
                                   "':s=" + std::to_string(c.source_rate)) +
                       " -t 2 -c:v prores_ks -c:a pcm_s16le " + shell_quote(source)));
        const std::string target = (dir / "movie.mov").string();
        std::vector<std::string> args = {"--cmd_line_render", "-i", source};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", target});
        const CmdResult r = run_cmd(args);
        ASSERT_EQ(r.code, 0) << r.out;

        const std::vector<float> out = first_audio_channel(target, 2);
        ASSERT_EQ(out.size(), 2 * c.rate) << "round(N x out / in) for the 2 s of the source";
        std::vector<double> ideal(out.size());
        for (size_t j = 0; j < ideal.size(); ++j)
            ideal[j] = sweep(double(j) / c.rate);
        EXPECT_LE(std::fabs(lag_of(out, ideal)), 1.0);
        double worst = 0;
        size_t worst_at = 0;
        for (size_t j = 0; j < out.size(); ++j) {
            const double err = std::fabs(out[j] - ideal[j]);
            if (err > worst) {
                worst = err;
                worst_at = j;
            }
        }
        // 16-bit samples in and out; one sample of delay would be off by more
        // than 0.1 in the middle of the sweep.
        EXPECT_LT(worst, 5e-4) << "at sample " << worst_at;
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

// A frame the decoder refuses: the task's log line is printed as it comes
// (an error line), the run ends in error and leaves no movie.
TEST_F(RenderRun, TaskLogLinesArePrinted)
{
    const fs::path dir = fresh_dir("damaged");
    const fs::path source = dir / "damaged.mov";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -t 0.4 -c:v prores_ks " +
                   shell_quote(source.string())));
    // Garbage in the coded picture of the third frame (ProRes frames begin
    // with "icpf").
    testsupport::Bytes bytes = testsupport::read_file(source);
    const std::string marker = "icpf";
    auto at = bytes.begin();
    for (int n = 0; n < 3; ++n) {
        at = std::search(n == 0 ? bytes.begin() : at + 4, bytes.end(), marker.begin(), marker.end());
        ASSERT_NE(at, bytes.end());
    }
    ASSERT_GT(bytes.end() - at, 400);
    std::fill(at + 40, at + 400, uint8_t(0xFF));
    testsupport::write_file(source, bytes);

    const fs::path out_dir = dir / "out";
    const CmdResult r = run_cmd({"--cmd_line_render", "-i", source.string(), "-o", (out_dir / "movie.mov").string()});
    EXPECT_EQ(r.code, 3);
    const std::string tail = "ERROR : ERROR Processing video : frame 2 : Invalid frame data\nPROGRESS : 100 %\n"
                             "ERROR : Processing error\nERROR : Processing failed\n";
    EXPECT_TRUE(r.out.size() > tail.size() && r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
        << r.out;
    EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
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
