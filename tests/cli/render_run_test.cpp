// Renders by the real VantorelCmd: what it prints and returns for arguments
// it refuses and tasks it cannot run, the movies it writes from an
// ffmpeg-made ProRes clip with PCM audio (read back by ffprobe), audio
// resampled in place (read back by ffmpeg), the lines of renders that fail
// while they run, Qt's debug lines kept off the console, and a stop by SIGINT
// in the middle of a conversion; damaged sources: a truncated movie and a
// sample description that lies about the picture size.

#include "tests/cli/cli_run.h"
#include "tests/shared_sources.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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
using clitest::CmdStreams;
using clitest::lines_of;
using clitest::lines_starting;
using clitest::probe_values;
using clitest::run_cmd;
using clitest::run_cmd_streams;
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
        if (!testsupport::have_tool("ffmpeg"))
            return;
        // Made once for all of the suite's runs (a CTest entry per case).
        const fs::path src = testsupport::shared_sources("cli_render_run", make_sources);
        video_only = (src / "video_only.mov").string();
        with_audio = (src / "prores_pcm.mov").string();
        wav = (src / "tone.wav").string();
    }

    static bool make_sources(const fs::path& at)
    {
        return sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -t 0.2 -c:v prores_ks " +
                  shell_quote((at / "video_only.mov").string())) &&
               sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -f lavfi -i "
                  "sine=frequency=440:sample_rate=48000 -ac 2 -t 0.4 -c:v prores_ks -profile:v 3 -c:a pcm_s16le " +
                  shell_quote((at / "prores_pcm.mov").string())) &&
               sh("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.2 -c:a pcm_s16le " +
                  shell_quote((at / "tone.wav").string()));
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
    for (const std::string& line : lines_of(out.substr(end + last.size()))) {
        if (line.rfind(prefix, 0) != 0)
            return {"unexpected line: " + line};
        files.push_back(line.substr(prefix.size()));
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
    const std::string tiny = (dir / "tiny.mp4").string();
    sh("ffmpeg -v error -y -f lavfi -i color=red:size=16x16:rate=25 -t 0.2 -vf scale=1:1 -c:v libx264 "
       "-pix_fmt yuv444p " + shell_quote(tiny));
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
        {"a source without a picture", args_of({"-i", wav}),
            std::string(kHead) + "ERROR : Invalid input file : " + wav +
                " : No video in source file\nERROR : Fail to process input arguments\n",
            2},
        {"a picture smaller than one block", args_of({"-i", tiny}),
            std::string(kHead) + "ERROR : Fail to build processing : Picture too small : 1x1 px (at least 4x4 px)\n"
                                 "ERROR : Processing failed\n",
            3},
        // The refused task has no output to take the path: only its error
        // is told.
        {"a picture smaller than one block, with an output path",
            args_of({"-i", tiny, "-o", (dir / "out" / "tiny.mov").string()}),
            std::string(kHead) + "ERROR : Fail to build processing : Picture too small : 1x1 px (at least 4x4 px)\n"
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
    EXPECT_EQ(clitest::file_names(dir), (std::vector<std::string>{"blocker", "tiny.mp4"}));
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

// A source whose frames last 1/25 s for one second, then 1/50 s for one
// second: two encodes of one 50 fps picture clock (with a tone each) joined
// by the concat demuxer without re-encoding. H.264 goes through FFmpeg, HAP
// through our own movie reader.
std::string make_two_rate_source(const fs::path& dir, const std::string& name, const std::string& codecs)
{
    const fs::path file = dir / name;
    const std::string ext = file.extension().string();
    const fs::path slow = dir / ("slow" + ext);
    const fs::path fast = dir / ("fast" + ext);
    const std::string sine = " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 ";
    if (!sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25:duration=1" + sine + codecs + " " +
            shell_quote(slow.string())) ||
        !sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=50:duration=2,trim=start=1,"
            "setpts=PTS-STARTPTS" + sine + codecs + " " + shell_quote(fast.string())))
        return "";
    const std::string list = "file '" + slow.string() + "'\nfile '" + fast.string() + "'\n";
    testsupport::write_file(dir / "list.txt", testsupport::Bytes(list.begin(), list.end()));
    if (!sh("ffmpeg -v error -y -f concat -safe 0 -i " + shell_quote((dir / "list.txt").string()) + " -c copy " +
            shell_quote(file.string())))
        return "";
    return file.string();
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// The movie's frames (RGBA, `frame_bytes` each, `count` of them at `rate`
// frames per second) against FFmpeg's decode of every source frame with its
// time: a source frame is on screen from its time until the next one's, so
// output frame f is nearest to the last source frame whose time, on the
// rate's grid (half a period rounded up), is at or before f / rate from the
// first, among the frames around it that show other pictures.
void expect_shown_frames(const std::string& source, const testsupport::Bytes& out, const std::string& rate,
                           size_t count, size_t frame_bytes, const std::string& name)
{
    // (Passing every frame through, the raw muxer complains of their times.)
    // The sources are untagged small 4:2:0 or RGB: converted as the program
    // does, BT.601 with the chroma on the left luma column, between two rows.
    const std::string ref = testsupport::capture(
        "ffmpeg -v fatal -i " + shell_quote(source) +
        " -map 0:v:0 -fps_mode passthrough -vf scale=flags=bilinear+full_chroma_int+accurate_rnd:"
        "in_color_matrix=bt601:in_h_chr_pos=0:in_v_chr_pos=128,format=gbrap -f rawvideo -pix_fmt rgba -");
    std::vector<double> times;
    for (const std::string& t : probe_values(source, "v:0", "frame=best_effort_timestamp_time"))
        times.push_back(std::stod(t));
    ASSERT_EQ(ref.size(), times.size() * frame_bytes);
    ASSERT_EQ(out.size(), count * frame_bytes);
    ASSERT_FALSE(times.empty());
    const double per_second = std::stod(rate);
    const auto shown_at = [&](size_t f) {
        size_t last = 0;
        for (size_t k = 0; k < times.size(); ++k)
            if (std::floor((times[k] - times.front()) * per_second + 0.5 + 1e-6) <= double(f))
                last = k;
        return last;
    };
    const auto* ref_bytes = reinterpret_cast<const uint8_t*>(ref.data());
    const auto ref_frame = [&](size_t k) { return ref_bytes + k * frame_bytes; };
    double lowest = 99.0;
    for (size_t f = 0; f < count; ++f) {
        const uint8_t* shown = out.data() + f * frame_bytes;
        const size_t want = shown_at(f);
        const double own = psnr(shown, ref_frame(want), frame_bytes);
        lowest = std::min(lowest, own);
        for (size_t k = want < 3 ? 0 : want - 3; k < times.size() && k <= want + 3; ++k)
            if (!std::equal(ref_frame(k), ref_frame(k) + frame_bytes, ref_frame(want))) {
                EXPECT_GT(own, psnr(shown, ref_frame(k), frame_bytes) + 0.5) << "frame " << f << " is " << k;
            }
    }
    EXPECT_GT(lowest, 24.0);
    std::printf("%s: lowest PSNR against FFmpeg's frames shown at %s fps %.1f dB\n", name.c_str(), rate.c_str(),
                lowest);
}

struct TwoRateCase {
    const char* name;
    const char* codecs; // ffmpeg's output options for each part
};

class TwoRateRender : public RenderRun, public testing::WithParamInterface<TwoRateCase> {};

// The movie runs at the rate of the shortest source frame, 50 fps, for the
// source's whole two seconds, each frame of the slower second shown twice,
// and its audio lasts as long.
TEST_P(TwoRateRender, KeepsTheSourceDurationAtTheFasterRate)
{
    const TwoRateCase& c = GetParam();
    const size_t frame_bytes = 160 * 96 * 4;
    const fs::path dir = fresh_dir(std::string("two_rate_") + c.name);
    const std::string source = make_two_rate_source(dir, c.name, c.codecs);
    ASSERT_FALSE(source.empty());
    std::vector<std::string> durations = probe_values(source, "v:0", "packet=duration");
    std::sort(durations.begin(), durations.end());
    durations.erase(std::unique(durations.begin(), durations.end()), durations.end());
    ASSERT_EQ(durations.size(), 2u) << "the source's frames should last two different times";

    const std::string target = (dir / "movie.mov").string();
    const CmdResult r = run_cmd({"--cmd_line_render", "-i", source, "-o", target});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(probe_values(target, "v:0", "stream=r_frame_rate,nb_frames"),
              std::vector<std::string>{"50/1,100"});
    for (const char* stream : {"v:0", "a:0"}) {
        const std::vector<std::string> d = probe_values(target, stream, "stream=duration");
        ASSERT_EQ(d.size(), 1u) << stream;
        EXPECT_NEAR(std::stod(d[0]), 2.0, 0.02) << stream;
    }

    const testsupport::Bytes out = clitest::decode_rgba(target);
    ASSERT_EQ(out.size(), 100 * frame_bytes);
    expect_shown_frames(source, out, "50", 100, frame_bytes, c.name);
    const auto same = [&](size_t a, size_t b) {
        return std::equal(out.begin() + a * frame_bytes, out.begin() + (a + 1) * frame_bytes,
                          out.begin() + b * frame_bytes);
    };
    for (size_t f = 0; f < 99; ++f)
        EXPECT_EQ(same(f, f + 1), f < 50 && f % 2 == 0) << "frames " << f << " and " << f + 1;
}

INSTANTIATE_TEST_SUITE_P(Sources, TwoRateRender,
    testing::Values(TwoRateCase{"two_rate.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"},
        TwoRateCase{"two_rate.mov", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le"},
        // Read by our own movie reader.
        TwoRateCase{"two_rate_hap.mov", "-c:v hap -c:a pcm_s16le"}),
    [](const testing::TestParamInfo<TwoRateCase>& p) {
        std::string name = p.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// Sources whose frames keep no one duration in ways the container's index
// does not show: Matroska (it lists cue points, not frames) with frames of
// 1/30 s and 1/60 s by turns, on the 60 fps grid with one frame in three
// missing: a constant 60 fps, which the preferences' cap for variable rates
// leaves; and a phone's 30 fps H.264 movie whose timestamps wander by up to
// 4 ms, a constant 30 fps. Each keeps its three seconds and its audio its
// 144000 samples, every output frame showing the source frame on screen at its
// time.
TEST_F(RenderRun, FramesComeByTheirTimestamps)
{
    const std::string tone = " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 ";
    struct Case {
        const char* name;
        std::string options;
        const char* rate;
        unsigned frames;
    } cases[] = {
        {"thirty_sixty.mkv",
         "-f lavfi -i testsrc2=size=160x96:rate=120:duration=3" + tone +
             "-vf \"select='eq(mod(n\\,6)\\,0)+eq(mod(n\\,6)\\,4)'\" -fps_mode vfr -c:v libx264 -preset ultrafast "
             "-pix_fmt yuv420p -c:a pcm_s16le",
         "60", 180},
        {"phone_jitter.mov",
         "-f lavfi -i testsrc2=size=160x96:rate=30:duration=3" + tone +
             "-vf \"settb=1/90000,setpts='(N/30+0.004*sin(N*1.7))/TB'\" -fps_mode passthrough "
             "-enc_time_base:v 1:90000 -video_track_timescale 90000 -c:v libx264 -preset ultrafast "
             "-pix_fmt yuv420p -c:a aac",
         "30", 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir(std::string("timing_") + c.name);
        const std::string source = (dir / c.name).string();
        ASSERT_TRUE(sh("ffmpeg -v error -y " + c.options + " " + shell_quote(source)));
        const std::string target = (dir / "movie.mov").string();
        const CmdResult r = run_cmd({"--cmd_line_render", "-i", source, "-o", target});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("\nWARNING"), std::string::npos) << r.out;
        EXPECT_EQ(probe_values(target, "v:0", "stream=r_frame_rate,nb_frames"),
                  std::vector<std::string>{std::string(c.rate) + "/1," + std::to_string(c.frames)});
        EXPECT_EQ(probe_values(target, "a:0", "stream=duration_ts"), std::vector<std::string>{"144000"});
        expect_shown_frames(source, clitest::decode_rgba(target), c.rate, c.frames, 160 * 96 * 4, c.name);
    }
}

// A broadcast recording: MPEG-2 video and MP2 audio in a transport stream,
// whose audio header says planar float while the decoder gives 16-bit. The
// movie carries the audio of the three seconds.
TEST_F(RenderRun, TransportStreamWithMp2Audio)
{
    const fs::path dir = fresh_dir("broadcast");
    const std::string source = (dir / "bc.ts").string();
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=3 -f lavfi -i sine=d=3 -c:v mpeg2video "
                   "-c:a mp2 -f mpegts " + shell_quote(source)));
    const std::string target = (dir / "movie.mov").string();
    const CmdResult r = run_cmd({"--cmd_line_render", "-i", source, "-o", target});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(probe_values(target, "v:0", "stream=r_frame_rate,nb_frames"), std::vector<std::string>{"25/1,75"});
    EXPECT_EQ(probe_values(target, "a:0", "stream=sample_rate,channels,duration_ts"),
              std::vector<std::string>{"48000,1,144000"});
}

// A movie made by ffmpeg carries a channel layout atom naming no channel:
// the note about it is a debug line (not on standard output), and comes
// once a render, though the movie is opened by the probe and by its audio
// reader.
TEST_F(RenderRun, MovieNoteIsADebugLinePrintedOnce)
{
    const fs::path dir = fresh_dir("chan_note");
    const std::string source = (dir / "prores_pcm.mov").string();
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25:duration=0.4 -f lavfi -i "
                   "sine=duration=0.4 -c:v prores_ks -c:a pcm_s16le " + shell_quote(source)));
    const std::string target = (dir / "movie.mov").string();
    const CmdStreams quiet = run_cmd_streams({"--cmd_line_render", "-i", source, "-o", target});
    ASSERT_EQ(quiet.code, 0) << quiet.out;
    EXPECT_EQ(lines_starting(quiet.out + quiet.err, "Warning Descriptors count CHAN"), std::vector<std::string>{})
        << quiet.out;
    fs::remove(target);
    const CmdStreams debug =
        run_cmd_streams({"--cmd_line_render", "-i", source, "-o", target}, {"QT_LOGGING_RULES=default.debug=true"});
    ASSERT_EQ(debug.code, 0) << debug.out;
    EXPECT_EQ(lines_starting(debug.out, "Warning Descriptors count CHAN"), std::vector<std::string>{}) << debug.out;
    EXPECT_EQ(lines_starting(debug.err, "Warning Descriptors count CHAN"),
              std::vector<std::string>{"Warning Descriptors count CHAN No descriptors"})
        << debug.err;
}

// How a source is meant to be shown and the movie does not carry: a phone's
// display rotation (FFmpeg 5.1's "rotate" tag turns counter-clockwise: 270
// gives a phone's 90 degrees clockwise) and a pixel aspect, in movies read by
// FFmpeg and by our own reader. The movie keeps the stored pictures; one
// WARNING line names what it leaves out and the setting that shows it.
TEST_F(RenderRun, DisplayRotationAndPixelAspectAreNamed)
{
    struct Case {
        const char* name;
        std::string make;      // ffmpeg's output options
        std::string retag;     // a second pass's output options, "" for none
        const char* size;      // of the movie written
        const char* warning;
    } cases[] = {
        {"phone.mp4", "-f lavfi -i testsrc2=size=160x96:rate=30:duration=0.5 -c:v libx264 -pix_fmt yuv420p",
         "-c copy -metadata:s:v:0 rotate=270", "160,96",
         "WARNING : Video file : Display rotation not applied : the source is shown turned 90\u00B0 clockwise "
         "(transform \"Rotate 90\u00B0 Clockwise\")"},
        {"prores_rotated.mov", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=0.4 -c:v prores_ks",
         "-c copy -metadata:s:v:0 rotate=90", "160,96",
         "WARNING : Video file : Display rotation not applied : the source is shown turned 270\u00B0 clockwise "
         "(transform \"Rotate 270\u00B0 Clockwise\")"},
        {"pal_wide.mp4",
         "-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.4 -vf setsar=64/45 -c:v libx264 -pix_fmt yuv420p", "",
         "720,576",
         "WARNING : Video file : Pixel aspect 64:45 not kept : the pixels are written square (scale to 1024x576 for "
         "the picture's shape)"},
        {"pal_wide_prores.mov", "-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.4 -vf setsar=64/45 -c:v prores_ks",
         "", "720,576",
         "WARNING : Video file : Pixel aspect 64:45 not kept : the pixels are written square (scale to 1024x576 for "
         "the picture's shape)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir(std::string("display_") + c.name);
        const std::string stored = (dir / ("stored_" + std::string(c.name))).string();
        const std::string source = (dir / c.name).string();
        ASSERT_TRUE(sh("ffmpeg -v error -y " + c.make + " " + shell_quote(c.retag.empty() ? source : stored)));
        if (!c.retag.empty()) {
            ASSERT_TRUE(sh("ffmpeg -v error -y -i " + shell_quote(stored) + " " + c.retag + " " + shell_quote(source)));
        }
        const std::string target = (dir / "movie.mov").string();
        const CmdResult r = run_cmd({"--cmd_line_render", "-i", source, "-o", target});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{c.warning}) << r.out;
        EXPECT_EQ(probe_values(target, "v:0", "stream=width,height"), std::vector<std::string>{c.size});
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

// Renders that fail while they run: each line of the task's log is printed
// as it comes with its one prefix ("WARNING : " or "ERROR : ", the log's own
// level word not repeated), and no progress line follows the failure. The
// damaged sources are a ProRes clip with garbage in every frame, in its
// picture header (the decoder refuses the frame) or in its slice data (the
// decoder marks the frame corrupt, which the graph warns about): with no
// frame that decodes, none to hold, the last frame fails. A target in /proc cannot be
// created, not even by root.
TEST_F(RenderRun, FailedRendersPrintTheirLogLinesOnceAndNoProgressAfter)
{
    const fs::path dir = fresh_dir("failed");
    const fs::path clip = dir / "clip.mov";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -t 0.4 -c:v prores_ks " +
                   shell_quote(clip.string())));
    // A copy of the clip with the bytes [from, to) of every frame's coded
    // picture (ProRes frames begin with "icpf") set to 0xFF.
    const auto damaged = [&](const std::string& name, size_t from, size_t to) {
        testsupport::Bytes bytes = testsupport::read_file(clip);
        const std::string marker = "icpf";
        auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
        if (at == bytes.end())
            return std::string();
        while (at != bytes.end()) {
            const auto next = std::search(at + 4, bytes.end(), marker.begin(), marker.end());
            if (size_t(next - at) < to)
                return std::string();
            std::fill(at + std::ptrdiff_t(from), at + std::ptrdiff_t(to), uint8_t(0xFF));
            at = next;
        }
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
            {"ERROR : Processing video : frame 9 : Invalid frame data"}},
        {"slice data", damaged("slices.mov", 600, 900), (dir / "out" / "slices.mov").string(),
            {"WARNING : Processing video : frame 9 : Corrupt frame",
                "ERROR : Processing video : frame 9 : Corrupt frame"}},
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

// The layers' debug lines, Qt's ("Rq task : set_custom_out_path ...") and
// the media libraries' (the audio decoder's "Decoding EOF" of an AAC track),
// stay off the console unless Qt's logging rules ask for them; they never
// reach the standard output.
TEST_F(RenderRun, DebugLinesOnlyWhenTheLoggingRulesAskForThem)
{
    const fs::path dir = fresh_dir("debug_lines");
    const std::string source = (dir / "h264_aac.mp4").string();
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine=sample_rate=44100 -t 0.4 "
       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " +
       shell_quote(source));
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
            clitest::run_cmd_streams({"--cmd_line_render", "-i", source, "-o", target}, c.env);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.err.find("Rq task : set_custom_out_path " + target + " 0\n") != std::string::npos, c.debug)
            << r.err;
        EXPECT_EQ(r.err.find("Decoding EOF\n") != std::string::npos, c.debug) << r.err;
        EXPECT_EQ(r.out.find("Decoding EOF"), std::string::npos) << r.out;
        EXPECT_EQ(output_files(r.out), std::vector<std::string>{target}) << r.out;
        EXPECT_EQ(r.out.find("Rq task"), std::string::npos) << r.out;
    }
}

namespace {

// Starts `args` (the program first) with its standard output on a pipe whose
// reading end goes to *stdout_fd and its standard error thrown away. Returns
// the child's id, or -1 when it could not be started.
pid_t spawn_reading_stdout(const std::vector<std::string>& args, int* stdout_fd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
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
    *stdout_fd = fds[0];
    return pid;
}

} // namespace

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

    int stdout_fd = -1;
    const pid_t pid = spawn_reading_stdout(args, &stdout_fd);
    ASSERT_GE(pid, 0);
    FILE* in = fdopen(stdout_fd, "r");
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

namespace {

// Big-endian fields of a movie file.
uint32_t be32(const testsupport::Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

void put_be16(testsupport::Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void put_be32(testsupport::Bytes& b, size_t at, uint32_t v)
{
    put_be16(b, at, v >> 16);
    put_be16(b, at + 2, v & 0xFFFF);
}

// Walks the atoms of [begin, end) down the track boxes and makes every video
// track claim width x height: the track header's display size (16.16) and
// the picture size of the first sample description. Returns how many fields
// were changed.
int claim_picture_size(testsupport::Bytes& b, size_t begin, size_t end, uint32_t width, uint32_t height)
{
    int changed = 0;
    for (size_t at = begin; at + 8 <= end;) {
        uint64_t size = be32(b, at);
        size_t header = 8;
        if (size == 1) {
            size = uint64_t(be32(b, at + 8)) << 32 | be32(b, at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end)
            break;
        const std::string type(b.begin() + long(at) + 4, b.begin() + long(at) + 8);
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl")
            changed += claim_picture_size(b, at + header, at + size, width, height);
        if (type == "tkhd" && size >= header + 8) {
            put_be32(b, at + size - 8, width << 16);
            put_be32(b, at + size - 4, height << 16);
            ++changed;
        }
        // stsd: version and flags, entry count, then the first entry: size,
        // format, 6 reserved, data reference, version, revision, vendor,
        // temporal and spatial quality, width, height.
        if (type == "stsd" && size >= header + 8 + 36) {
            put_be16(b, at + header + 8 + 32, width);
            put_be16(b, at + header + 8 + 34, height);
            ++changed;
        }
        at += size;
    }
    return changed;
}

struct MeasuredRun {
    std::string out;
    int code = -1;
    long max_rss_kb = 0;
};

// Runs VantorelCmd and measures the largest resident size it reached.
MeasuredRun run_measured(const std::vector<std::string>& options)
{
    std::vector<std::string> args = {VANTOREL_CMD};
    args.insert(args.end(), options.begin(), options.end());
    MeasuredRun run;
    int stdout_fd = -1;
    const pid_t pid = spawn_reading_stdout(args, &stdout_fd);
    if (pid < 0)
        return run;
    char buf[4096];
    ssize_t n;
    while ((n = read(stdout_fd, buf, sizeof buf)) > 0)
        run.out.append(buf, size_t(n));
    close(stdout_fd);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.max_rss_kb = usage.ru_maxrss;
    }
    return run;
}

} // namespace

namespace {

// A movie with its index in front, cut short: how many frames its index
// promises and how many come before the first one whose sample the file does
// not hold whole.
struct CutSource {
    std::string path;
    unsigned total = 0;
    unsigned kept = 0;
};

// Makes `name` in `dir` with ffmpeg's `options`, then cuts it at `fraction`
// of its bytes, or where the first video sample past that point begins.
CutSource cut_source(const fs::path& dir, const std::string& name, const std::string& options, double fraction,
                     bool at_sample)
{
    CutSource c;
    const fs::path whole = dir / ("whole_" + name);
    if (!sh("ffmpeg -v error -y " + options + " -movflags +faststart " + shell_quote(whole.string())))
        return c;
    testsupport::Bytes bytes = testsupport::read_file(whole);
    const std::vector<std::string> rate = probe_values(whole.string(), "v:0", "stream=r_frame_rate");
    // ffprobe prints a packet's time, size and position in that order.
    const std::vector<std::string> packets = probe_values(whole.string(), "v:0", "packet=pts_time,size,pos");
    unsigned num = 0, den = 0;
    if (rate.size() != 1 || std::sscanf(rate[0].c_str(), "%u/%u", &num, &den) != 2 || den == 0)
        return c;
    size_t cut = size_t(double(bytes.size()) * fraction);
    if (at_sample) {
        size_t first_past = bytes.size();
        for (const std::string& p : packets) {
            double t = 0;
            size_t pos = 0, size = 0;
            if (std::sscanf(p.c_str(), "%lf,%zu,%zu", &t, &size, &pos) == 3 && pos >= cut)
                first_past = std::min(first_past, pos);
        }
        cut = first_past;
    }
    long first_missing = long(packets.size());
    for (const std::string& p : packets) {
        double t = 0;
        size_t pos = 0, size = 0;
        if (std::sscanf(p.c_str(), "%lf,%zu,%zu", &t, &size, &pos) == 3 && pos + size > cut)
            first_missing = std::min(first_missing, long(std::lround(t * num / den)));
    }
    bytes.resize(cut);
    c.path = testsupport::write_file(dir / name, bytes).string();
    c.total = unsigned(packets.size());
    c.kept = unsigned(first_missing);
    return c;
}

} // namespace

// Movies cut short, read by FFmpeg (MPEG-4 Part 2 cut where a sample begins;
// H.264 with AAC cut inside a B-frame's sample) and by our own movie reader
// (DNxHR with PCM): the index still promises every frame, the frames before
// the first one that is not whole are written with the audio of their time,
// the others are named once on one WARNING line (the cut B-frame among them,
// and the whole frame decoded before it but shown after), our movie reader
// says the file is incomplete, no ERROR line is printed, and a task done
// with warnings exits 0 like any task done.
TEST_F(RenderRun, SourcesCutShortKeepTheirCompleteFrames)
{
    const std::string picture = "-f lavfi -i testsrc2=size=160x96:rate=";
    const std::string tone = " -f lavfi -i sine=sample_rate=48000:duration=4 ";
    struct Case {
        const char* name;
        std::string options;
        double fraction;
        bool at_sample;
        bool audio;
        std::vector<std::string> reader_lines = {};
    } cases[] = {
        {"mpeg4.mov", picture + "25 -frames:v 50 -c:v mpeg4", 0.6, true, false},
        {"h264_aac.mp4", picture + "24:duration=4" + tone + "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac",
         0.5, false, true},
        {"dnxhr_pcm.mov",
         "-f lavfi -i testsrc2=size=640x360:rate=24:duration=4" + tone +
             "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -c:a pcm_s16le",
         0.5, false, true,
         {"WARNING : Mov demuxer : Incomplete mov file", "WARNING : Video file : Incomplete mov file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir(std::string("cut_") + c.name);
        const CutSource source = cut_source(dir, c.name, c.options, c.fraction, c.at_sample);
        ASSERT_FALSE(source.path.empty());
        ASSERT_GT(source.kept, 0u);
        ASSERT_LT(source.kept, source.total);

        const std::string target = (dir / "out" / "movie.mov").string();
        const CmdResult r = run_cmd({"--cmd_line_render", "-i", source.path, "-o", target});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(output_files(r.out), std::vector<std::string>{target}) << r.out;
        std::vector<std::string> warnings = c.reader_lines;
        warnings.push_back("WARNING : Video file : " + std::to_string(source.total - source.kept) +
                           " missing frames : [" + std::to_string(source.kept) + "-" +
                           std::to_string(source.total - 1) + "]");
        EXPECT_EQ(lines_starting(r.out, "WARNING"), warnings) << r.out;
        EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
        EXPECT_EQ(probe_values(target, "v:0", "stream=nb_frames"), std::vector<std::string>{std::to_string(source.kept)});
        if (c.audio) {
            const std::vector<std::string> samples = probe_values(target, "a:0", "stream=duration_ts");
            ASSERT_EQ(samples.size(), 1u);
            EXPECT_EQ(std::stol(samples[0]), long(source.kept) * 2000); // 48000 / 24 a frame
        }
    }
}

// A HAP movie whose sample description and track header claim 16384 x 16384
// over 320 x 240 frames: the conversion and the snapshot both refuse it with
// "Corrupt hap frame" before anything of the claimed size is made (a 256 MiB
// texture and a 1 GiB picture per frame slot), so they take no more memory
// than the same work on the true movie.
TEST_F(RenderRun, LyingPictureSizeIsRefusedBeforeItsBuffers)
{
    const fs::path dir = fresh_dir("lying_size");
    const fs::path real = dir / "real.mov";
    // HAP Alpha: its conversion to HAP took the most (1.1 GB) for the claim.
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 25 -c:v hap "
                   "-format hap_alpha " +
                   shell_quote(real.string())));
    testsupport::Bytes bytes = testsupport::read_file(real);
    ASSERT_EQ(claim_picture_size(bytes, 0, bytes.size(), 16384, 16384), 2);
    const fs::path lying = testsupport::write_file(dir / "lying.mov", bytes);

    struct Case {
        const char* name;
        std::vector<std::string> mode; // mode and options before "-i"
        const char* output;
        std::string error; // how the first ERROR line for the lying movie begins
    };
    const std::vector<Case> cases = {
        {"render", {"--cmd_line_render", "-codec", "hap"}, "movie.mov", "ERROR : Fatal error : Corrupt hap frame"},
        {"snapshot", {"--cmd_line_snapshot"}, "still.png", "ERROR : Corrupt hap frame"},
    };
    // Room for what differs between two runs of the same work.
    constexpr long kSlackKb = 48 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path true_dir = dir / "true";
        const auto run_on = [&](const fs::path& source, const fs::path& output) {
            std::vector<std::string> args = c.mode;
            args.insert(args.end(), {"-i", source.string(), "-o", output.string()});
            return run_measured(args);
        };
        const MeasuredRun baseline = run_on(real, true_dir / c.output);
        ASSERT_EQ(baseline.code, 0) << baseline.out;
        const fs::path out_dir = dir / "out";
        const MeasuredRun r = run_on(lying, out_dir / c.output);
        EXPECT_EQ(r.code, 3) << r.out;
        const std::vector<std::string> errors = lines_starting(r.out, "ERROR");
        ASSERT_FALSE(errors.empty()) << r.out;
        EXPECT_EQ(errors[0], c.error + ". File : " + lying.string() + " (frame 0)") << r.out;
        EXPECT_LT(r.max_rss_kb, baseline.max_rss_kb + kSlackKb) << "true movie: " << baseline.max_rss_kb << " KB";
        EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
    }
}
