// The timing of FFmpeg-read sources through the real VantorelCmd, on clips
// made the way phones, screen recorders, cameras and broadcasters make them:
// the rate and the frames written, the end of a file cut short or promising
// more than it holds, and where the audio plays against the first frame.
//
// Every picture shows its own frame number in three bands of grey (units,
// tens, hundreds), which survive any codec and HAP's textures, so each
// output frame tells which source frame it shows.

#include "tests/cli/cli_run.h"
#include "tests/cli/numbered_frames.h"
#include "tests/program_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numeric>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::lines_starting;
using clitest::probe_values;
using clitest::run_cmd;
using clitest::sh;
using clitest::audio_of;
using clitest::frame_numbers;
using clitest::level_at;
using clitest::numbering;
using clitest::shell_quote;

namespace {

constexpr int kWidth = clitest::kNumberedWidth, kHeight = clitest::kNumberedHeight;

fs::path fresh_dir(const std::string& name)
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "source_timing" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A clip of numbered frames at `rate` (a lavfi rate), `frames` long, with
// `filters` after the numbering (frame N keeps its number whatever times the
// filters give it) and `options` for the output file.
bool make_numbered(const fs::path& file, const std::string& rate, int frames, const std::string& filters,
                   const std::string& options)
{
    const std::string bands = numbering();
    return sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
              std::to_string(kHeight) + ":r=" + rate + " -vf \"trim=end_frame=" + std::to_string(frames) + "," +
              bands + (filters.empty() ? "" : "," + filters) + "\" " + options + " " + shell_quote(file.string()));
}

// The presentation time of each decoded frame of the first video stream;
// NaN for a frame without one.
std::vector<double> frame_times(const std::string& file)
{
    std::vector<double> times;
    for (const std::string& t : probe_values(file, "v:0", "frame=best_effort_timestamp_time"))
        times.push_back(t.rfind("N/A", 0) == 0 ? std::nan("") : std::stod(t));
    return times;
}

// For output frame k at `rate` fps, the source frame it shows: a frame is on
// screen from its slot (the output frame nearest its time from the first
// frame, a half rounded up) until the next frame's slot, so frame k shows the
// last one whose slot is at or before k (the later of two at one time). Two
// numbers where the frame lies
// within a tenth of a millisecond of a half (ffprobe prints times to the
// microsecond).
std::vector<std::vector<int>> shown_numbers(const std::vector<double>& times, const std::vector<int>& numbers,
                                            double rate, size_t count)
{
    std::vector<std::vector<int>> wanted(count);
    for (size_t k = 0; k < count; ++k) {
        const double edge = times.front() + (double(k) + 0.5) / rate;
        long best = -1;
        for (size_t i = 0; i < times.size(); ++i)
            if (times[i] < edge + 1e-4 && (best < 0 || times[i] >= times[size_t(best)]))
                best = long(i);
        if (best < 0)
            best = 0;
        wanted[k].push_back(numbers[size_t(best)]);
        if (std::fabs(times[size_t(best)] - edge) < 1e-4) {
            long before = -1;
            for (size_t i = 0; i < times.size(); ++i)
                if (times[i] < times[size_t(best)] && (before < 0 || times[i] > times[size_t(before)]))
                    before = long(i);
            if (before >= 0)
                wanted[k].push_back(numbers[size_t(before)]);
        }
    }
    return wanted;
}

// "30" or "30000/1001", as a number and as ffprobe writes it.
double rate_value(const std::string& rate)
{
    unsigned num = 0, den = 1;
    std::sscanf(rate.c_str(), "%u/%u", &num, &den);
    return den ? double(num) / den : 0.0;
}

std::string rate_fraction(const std::string& rate)
{
    return rate.find('/') == std::string::npos ? rate + "/1" : rate;
}

// Renders `source` into `dir`/movie.mov, the run bounded in time: a render
// that does not end fails instead of hanging the tests.
CmdResult render(const std::string& source, const fs::path& dir, std::vector<std::string> options = {})
{
    std::vector<std::string> args = {"--cmd_line_render", "-i", source};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", (dir / "movie.mov").string()});
    int status = 0;
    CmdResult r;
    r.out = testsupport::capture(clitest::kHangLimit + " " + clitest::cmd_line(args) + " 2>/dev/null", &status);
    r.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The warning naming the source frames a movie does not show (those that
// come faster than its rate), by their times from the first frame; none
// when it shows them all.
std::vector<std::string> unshown_warning(const std::vector<double>& times, const std::vector<int>& numbers,
                                         const std::vector<int>& shown, const std::string& rate)
{
    std::vector<double> lost;
    for (size_t i = 0; i < numbers.size(); ++i)
        if (std::find(shown.begin(), shown.end(), numbers[i]) == shown.end())
            lost.push_back(times[i] - *std::min_element(times.begin(), times.end()));
    if (lost.empty())
        return {};
    std::sort(lost.begin(), lost.end());
    char text[200];
    if (lost.size() == 1)
        std::snprintf(text, sizeof text, "WARNING : Video file : 1 frame at %.3f s comes faster than %s fps and is "
                      "not shown", lost.front(), rate.c_str());
    else
        std::snprintf(text, sizeof text, "WARNING : Video file : %zu frames from %.3f s to %.3f s come faster than "
                      "%s fps and are not shown", lost.size(), lost.front(), lost.back(), rate.c_str());
    return {text};
}

class SourceTiming : public testing::Test {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

struct RateCase {
    const char* name;
    const char* rate;    // lavfi rate of the numbering
    int frames;          // made
    std::string filters; // after the numbering
    std::string options; // of the output file
    const char* written; // rate of the movie
    size_t count;        // frames of the movie
};

std::vector<RateCase> rate_cases()
{
    const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -fps_mode passthrough";
    const std::string mp4 = h264 + " -enc_time_base:v 1:90000 -video_track_timescale 90000";
    // A phone's clock: frame N from 2 ms early to 2 ms late.
    const auto wander = [](const char* period) {
        return std::string("settb=1/90000,setpts='(N*") + period + "+0.002*sin(N*1.7))/TB'";
    };
    std::vector<RateCase> cases;
    const struct {
        const char* name;
        const char* rate;
        const char* period;
        int frames;
    } clocks[] = {{"23.976", "24000/1001", "1001/24000", 48}, {"29.97", "30000/1001", "1001/30000", 60},
                  {"50", "50", "1/50", 100},                  {"59.94", "60000/1001", "1001/60000", 120},
                  {"60", "60", "1/60", 120}};
    for (const auto& c : clocks) {
        cases.push_back({"wandering clock, MP4", c.rate, c.frames, wander(c.period), mp4 + " -f mp4", c.rate,
                         size_t(c.frames)});
        cases.push_back({"wandering clock, Matroska", c.rate, c.frames, wander(c.period), h264 + " -f matroska",
                         c.rate, size_t(c.frames)});
    }
    cases.push_back({"one dropped", "30", 60, "select='not(eq(n\\,20))'", mp4 + " -f mp4", "30", 60});
    cases.push_back({"three dropped", "30", 60, "select='not(eq(n\\,7)+eq(n\\,31)+eq(n\\,48))'", mp4 + " -f mp4", "30",
                     60});
    // A screen recording or a camera pause: frame 24 stays two seconds.
    cases.push_back({"held two seconds", "25", 50, "setpts='(N/25+if(gte(N\\,25)\\,2\\,0))/TB'",
                     h264 + " -f matroska", "25", 100});
    // Joined clips: the rate of the shortest step, for the whole span.
    cases.push_back({"25 then 30", "30", 55, "settb=1/15360,setpts='if(lt(N\\,25)\\,N/25\\,1+(N-25)/30)/TB'",
                     mp4 + " -f mp4", "30", 60});
    // Faster than the preferences' cap (50 fps): the render and the console
    // snapshot are capped alike.
    cases.push_back({"25 then 60, capped", "60", 55, "settb=1/15360,setpts='if(lt(N\\,25)\\,N/25\\,1+(N-25)/60)/TB'",
                     mp4 + " -f mp4", "50", 75});
    // A later, faster stretch too short to be a rate of its own: six frames
    // at 60 fps after two seconds at 25 fps.
    cases.push_back({"25 then a short 60 stretch", "60", 56,
                     "settb=1/15360,setpts='if(lt(N\\,50)\\,N/25\\,2+(N-50)/60)/TB'", mp4 + " -f mp4", "50", 105});
    cases.push_back({"25 then 50", "50", 75, "settb=1/12800,setpts='if(lt(N\\,25)\\,N/25\\,1+(N-25)/50)/TB'",
                     mp4 + " -f mp4", "50", 100});
    // Wander of 3 and 4 ms at 25 and 30 fps, in 90 kHz and in milliseconds,
    // with B-frames; a webcam's 15 fps stamped on arrival, and 12.5 fps.
    const std::string b_frames = "-c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p -fps_mode passthrough";
    const std::string mp4_b = b_frames + " -enc_time_base:v 1:90000 -video_track_timescale 90000 -f mp4";
    const auto wander_by = [](const char* period, const char* seconds) {
        return std::string("settb=1/90000,setpts='(N*") + period + "+" + seconds + "*sin(N*1.7))/TB'";
    };
    cases.push_back({"wandering 4 ms, B-frames, MP4", "30", 90, wander_by("1/30", "0.004"), mp4_b, "30", 90});
    cases.push_back({"wandering 3 ms, B-frames, Matroska", "25", 75, wander_by("1/25", "0.003"),
                     b_frames + " -f matroska", "25", 75});
    cases.push_back({"webcam wandering 10 ms", "15", 45, wander_by("1/15", "0.010"), h264 + " -f matroska", "15", 45});
    cases.push_back({"webcam wandering 4 ms", "15", 45, wander_by("1/15", "0.004"), mp4 + " -f mp4", "15", 45});
    cases.push_back({"wandering 10 ms", "25/2", 38, wander_by("2/25", "0.010"), h264 + " -f matroska", "25/2", 38});
    // Holds of 0.3, 1.2 and 3 s: the frame before the hold stays on screen
    // until the next frame's time.
    cases.push_back({"held 0.3 s", "30", 60, "settb=1/90000,setpts='(N/30+if(gte(N\\,30)\\,0.3\\,0))/TB'",
                     mp4 + " -f mp4", "30", 69});
    cases.push_back({"held 1.2 s", "25", 50, "setpts='(N/25+if(gte(N\\,25)\\,1.2\\,0))/TB'",
                     h264 + " -f matroska", "25", 80});
    cases.push_back({"held 3 s", "30", 60, "settb=1/90000,setpts='(N/30+if(gte(N\\,30)\\,3\\,0))/TB'",
                     mp4 + " -f mp4", "30", 150});
    // Runs of one, two and three dropped camera frames, with B-frames.
    cases.push_back({"runs of 1, 2 and 3 dropped", "30", 60,
                     "select='not(eq(n\\,10)+between(n\\,20\\,21)+between(n\\,30\\,32))'", mp4_b, "30", 60});
    // Our own movie reader: ProRes at 29.97 fps in milliseconds.
    cases.push_back({"29.97 ProRes in milliseconds", "30000/1001", 60, "",
                     "-c:v prores_ks -profile:v 0 -video_track_timescale 1000 -f mov", "30000/1001", 60});
    // Milliseconds: 16 and 17 ms, 33 and 34 ms.
    cases.push_back({"59.94 in milliseconds", "60000/1001", 120, "", h264 + " -f matroska", "60000/1001", 120});
    cases.push_back({"30 in milliseconds", "30", 60, "",
                     "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 1M -f webm", "30", 60});
    return cases;
}

// The rate written, the frame count and, for every output frame k, the
// source frame on screen at k / rate, on the clocks users' devices have: wander
// at every standard rate, dropped and held frames, real changes of rate and
// millisecond timestamps; the frames a movie does not show are named. The
// console snapshot numbers frames as the render does. One case a run, each
// with its own clip, so that the table spreads over the processors.
class SourceTimingRates : public testing::TestWithParam<RateCase> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(SourceTimingRates, RateAndFramesOfRealClocks)
{
    const RateCase& c = GetParam();
    const fs::path case_dir = fresh_dir(std::string("rates_") +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string source = (case_dir / "source").string();
    ASSERT_TRUE(make_numbered(source, c.rate, c.frames, c.filters, c.options));
    const CmdResult r = render(source, case_dir);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string movie = (case_dir / "movie.mov").string();
    EXPECT_EQ(probe_values(movie, "v:0", "stream=r_frame_rate,nb_frames"),
              std::vector<std::string>{rate_fraction(c.written) + "," + std::to_string(c.count)});
    const std::vector<double> times = frame_times(source);
    const std::vector<int> numbers = frame_numbers(source);
    const std::vector<std::vector<int>> wanted = shown_numbers(times, numbers, rate_value(c.written), c.count);
    const std::vector<int> shown = frame_numbers(movie);
    ASSERT_EQ(shown.size(), c.count);
    for (size_t k = 0; k < c.count; ++k)
        EXPECT_NE(std::find(wanted[k].begin(), wanted[k].end(), shown[k]), wanted[k].end())
            << "output frame " << k << " shows source frame " << shown[k] << ", not " << wanted[k].front();
    EXPECT_EQ(lines_starting(r.out, "WARNING"), unshown_warning(times, numbers, shown, c.written)) << r.out;
    const std::string name = c.name;
    if (name == "one dropped" || name == "25 then 60, capped")
        for (const int k : {19, 20, 21, 37, 59}) {
            const fs::path shot = case_dir / ("shot_" + std::to_string(k) + ".png");
            const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source, "-frame", std::to_string(k),
                                         "-output_format", "png", "-o", shot.string()});
            ASSERT_EQ(s.code, 0) << s.out;
            EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{shown[size_t(k)]}) << "snapshot " << k;
        }
}

// "wandering clock, MP4" at "29.97": wandering_clock_MP4_at_29_97.
std::string rate_case_name(const testing::TestParamInfo<RateCase>& info)
{
    std::string name;
    for (const char ch : std::string(info.param.name) + " at " + info.param.rate) {
        const bool word = std::isalnum(static_cast<unsigned char>(ch)) != 0;
        if (word)
            name += ch;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clocks, SourceTimingRates, testing::ValuesIn(rate_cases()), rate_case_name);

// A Matroska file whose frame 20 is stamped 10 h late (a damaged time):
// the movie is 25 fps, 50 frames, frame k showing source frame k, the
// damaged frame in its place by order, named on one warning line.
TEST_F(SourceTiming, DamagedTimeTakesItsPlaceByOrder)
{
    const fs::path dir = fresh_dir("damaged_time");
    const std::string source = (dir / "late.mkv").string();
    ASSERT_TRUE(make_numbered(source, "25", 50, "",
                              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                              "-bsf:v \"setts=pts='if(eq(N,20),PTS+36000000,PTS)'\" -f matroska"));
    const std::vector<double> times = frame_times(source);
    ASSERT_EQ(times.size(), 50u);
    ASSERT_GT(*std::max_element(times.begin(), times.end()), 36000.0);
    const CmdResult r = render(source, dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"),
              std::vector<std::string>{"WARNING : Video file : a frame stamped at 36000.800 s, far from the frames "
                                       "around it, is shown in its place by order"});
    const std::string movie = (dir / "movie.mov").string();
    EXPECT_EQ(probe_values(movie, "v:0", "stream=r_frame_rate,nb_frames"), std::vector<std::string>{"25/1,50"});
    std::vector<int> each(50);
    for (int k = 0; k < 50; ++k)
        each[size_t(k)] = k;
    EXPECT_EQ(frame_numbers(movie), each);
}

// The bytes VantorelCmd reads in a run of `args`; -1 when the run fails.
long long bytes_read_by(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {VANTOREL_CMD};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::bytes_read_by_program(argv);
}

// Ten minutes of numbered frames in Matroska and in a transport stream (ten
// seconds of MPEG-2 with B-frames, copied over and over), the same
// transport stream cut inside its last packet, and one whose audio outlasts
// its pictures: the console snapshot of frame 0 reads a small part of the
// Matroska file (its two ends, not its middle) and a transport stream once
// through (timed as the render times it, its rate may change anywhere), and
// the render still writes every frame the file holds, each in its place, up
// to its last whole one.
TEST_F(SourceTiming, LongFilesAreTimedByTheirEnds)
{
    const fs::path dir = fresh_dir("long");
    // Closed groups, so that no frame is lost where one copy meets the next;
    // grain, so that the pictures weigh what a recording's do against the
    // program's own reading of its libraries and settings.
    const fs::path piece = dir / "piece.mkv";
    ASSERT_TRUE(make_numbered(piece, "25", 250, "noise=alls=16:allf=t",
                              "-c:v mpeg2video -q:v 3 -g 12 -bf 2 -sc_threshold 1000000000 -flags +cgop -f matroska"));
    constexpr int kPieces = 60;
    // What the program reads of its own (its libraries, its settings, and
    // more under the sanitizers) beside a source: the snapshot of the ten
    // seconds the long files repeat, read whole.
    const long long own = bytes_read_by({"--cmd_line_snapshot", "-i", piece.string(), "-frame", "0",
                                         "-output_format", "png", "-o", (dir / "piece.png").string()});
    ASSERT_GT(own, 0);
    // A stream whose audio goes on half a minute past its pictures: the
    // stated end is the audio's.
    const std::string longer_audio =
        " -f lavfi -i sine=sample_rate=48000:duration=" + std::to_string(10 * kPieces + 30) + " -c:a mp2";
    const struct {
        const char* file;
        bool cut; // inside its last 188-byte packet
        std::string audio;
        double most_read; // of the file's size, for the snapshot
    } cases[] = {{"long.mkv", false, "", 0.1},
                 {"long.ts", false, "", 1.1},
                 {"cut.ts", true, "", 1.1},
                 {"longer_audio.ts", false, longer_audio, 1.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir / c.file;
        ASSERT_TRUE(sh("ffmpeg -v error -y -stream_loop " + std::to_string(kPieces - 1) + " -i " +
                       shell_quote(piece.string()) + c.audio + " -c:v copy " + shell_quote(source.string())));
        // The cut goes through the last packet in decoding order: the file
        // holds the frames shown before it.
        std::vector<double> times;
        for (const std::string& t : probe_values(source.string(), "v:0", "packet=pts_time"))
            times.push_back(std::stod(t));
        ASSERT_EQ(times.size(), size_t(250 * kPieces));
        const size_t kept = c.cut ? size_t(std::count_if(times.begin(), times.end(),
                                                         [&](double t) { return t < times.back(); }))
                                  : times.size();
        if (c.cut)
            fs::resize_file(source, fs::file_size(source) - 94);

        const fs::path shot = dir / (std::string(c.file) + ".png");
        const long long read = bytes_read_by({"--cmd_line_snapshot", "-i", source.string(), "-frame", "0",
                                              "-output_format", "png", "-o", shot.string()});
        ASSERT_GE(read, 0);
        EXPECT_LT(double(read - own), c.most_read * double(fs::file_size(source)));
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{0});

        const fs::path out = dir / (std::string(c.file) + ".out");
        fs::create_directories(out);
        const CmdResult r = render(source.string(), out);
        ASSERT_EQ(r.code, 0) << r.out;
        // The pictures decoded before the cut are whole, those shown after
        // the cut one too: the movie goes to the last of them, the cut
        // picture's frame holding the one before, told as a packet passed
        // over; where the cut picture shows last, it is the missing frame.
        const bool cut_shows_last = kept + 1 == times.size();
        const size_t frames = !c.cut ? kept : cut_shows_last ? kept : times.size();
        char at[32];
        std::snprintf(at, sizeof at, "%.2f", double(kept) / 25.0);
        EXPECT_EQ(lines_starting(r.out, "WARNING"),
                  !c.cut ? std::vector<std::string>{}
                  : cut_shows_last
                      ? std::vector<std::string>{"WARNING : Video file : 1 missing frame : [" + std::to_string(kept) + "]"}
                      : std::vector<std::string>{"WARNING : Video file : Damaged source : 1 packet passed over at " +
                                                 std::string(at) + " s"})
            << r.out;
        const std::string movie = (out / "movie.mov").string();
        EXPECT_EQ(probe_values(movie, "v:0", "stream=r_frame_rate,nb_frames"),
                  std::vector<std::string>{"25/1," + std::to_string(frames)});
        const std::vector<int> shown = frame_numbers(movie);
        ASSERT_EQ(shown.size(), frames);
        size_t wrong = 0;
        for (size_t k = 0; k < frames; ++k) {
            const size_t source_frame = c.cut && k == kept ? k - 1 : k;
            if (shown[k] != int(source_frame % 250) && wrong++ < 5)
                ADD_FAILURE() << "output frame " << k << " shows source frame " << shown[k];
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Writes `value` as 4 little-endian bytes at `offset` of the file.
bool patch_u32(const fs::path& file, size_t offset, uint32_t value)
{
    testsupport::Bytes bytes = testsupport::read_file(file);
    if (offset + 4 > bytes.size())
        return false;
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
    testsupport::write_file(file, bytes);
    return true;
}

// An AVI whose headers (the main header's, the stream header's and the
// OpenDML one's frame counts) claim `frames`.
bool claim_frames(const fs::path& file, uint32_t frames)
{
    const testsupport::Bytes bytes = testsupport::read_file(file);
    const std::string text(bytes.begin(), bytes.end());
    const size_t avih = text.find("avih"), strh = text.find("strh"), dmlh = text.find("dmlh");
    return avih != std::string::npos && strh != std::string::npos && dmlh != std::string::npos &&
           patch_u32(file, avih + 8 + 16, frames) && patch_u32(file, strh + 8 + 32, frames) &&
           patch_u32(file, dmlh + 8, frames);
}

// Files that end before their frames do, at 25 fps with a tone: Matroska and
// WebM cut in half (their duration promises the rest), a transport stream cut
// in half (inside its last video packet), and AVI files whose headers claim
// 500 and a billion frames over 50. Each is written up to its last whole
// frame with its audio up to there, the frames promised past it are named on
// one warning line, and the task ends with 0, whatever the claim.
TEST_F(SourceTiming, FilesEndWithTheirData)
{
    const fs::path dir = fresh_dir("ends");
    const std::string tone = " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 ";
    struct Case {
        const char* file;
        std::string options;
        bool cut;         // in half; else the AVI's header claims `claimed`
        uint32_t claimed; // frames
    } cases[] = {
        {"cut.mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", true, 100},
        {"cut.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 1M -c:a libopus", true, 100},
        {"cut.ts", "-c:v mpeg2video -q:v 2 -c:a mp2", true, 0},
        {"claims_500.avi", "-c:v mpeg4 -q:v 2 -c:a pcm_s16le", false, 500},
        {"claims_a_billion.avi", "-c:v mpeg4 -q:v 2 -c:a pcm_s16le", false, 1000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir / c.file;
        const uint32_t made = c.cut ? 100 : 50;
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x48:rate=25" + tone + "-frames:v " +
                       std::to_string(made) + " -shortest " + c.options + " " + shell_quote(source.string())));
        // Half the file; a transport stream inside one of its 188-byte
        // packets, as a copy cut short ends.
        if (c.cut)
            fs::resize_file(source, c.file == std::string("cut.ts") ? fs::file_size(source) / 2 / 188 * 188 + 94
                                                                    : fs::file_size(source) / 2);
        else
            ASSERT_TRUE(claim_frames(source, c.claimed));
        // The frames the file still holds: a transport stream's last packet
        // is cut; Matroska's demuxer gives whole blocks only.
        const size_t packets = probe_values(source.string(), "v:0", "packet=pts").size();
        const uint32_t kept = uint32_t(c.file == std::string("cut.ts") ? packets - 1 : packets);
        const uint32_t promised = c.claimed ? c.claimed : kept + 1;
        ASSERT_LT(kept, promised);
        const fs::path out = dir / (std::string(c.file) + ".out");
        fs::create_directories(out);
        const CmdResult r = render(source.string(), out);
        EXPECT_EQ(r.code, 0) << r.out;
        const uint32_t missing = promised - kept;
        EXPECT_EQ(lines_starting(r.out, "WARNING"),
                  std::vector<std::string>{"WARNING : Video file : " + std::to_string(missing) +
                                           (missing > 1 ? " missing frames : [" + std::to_string(kept) + "-" +
                                                              std::to_string(promised - 1) + "]"
                                                        : " missing frame : [" + std::to_string(kept) + "]")})
            << r.out;
        const std::string movie = (out / "movie.mov").string();
        EXPECT_EQ(probe_values(movie, "v:0", "stream=nb_frames"), std::vector<std::string>{std::to_string(kept)});
        EXPECT_EQ(probe_values(movie, "a:0", "stream=duration_ts"),
                  std::vector<std::string>{std::to_string(kept * 1920)}); // 48000 / 25 a frame
    }
}

// A transport stream cut inside a B-frame whose reference picture, decoded
// before it, shows after it (MPEG-2, H.264 and HEVC with two B-frames): every
// picture the file holds whole is converted, the last one included, as
// FFmpeg decodes them from the file up to the cut packet; the picture cut
// and the one never sent show the picture before them.
TEST_F(SourceTiming, TransportStreamCutInsideABFrameKeepsItsWholePictures)
{
    const fs::path dir = fresh_dir("cut_b_frame");
    const struct {
        const char* file;
        const char* codec;
    } cases[] = {
        {"mpeg2.ts", "-c:v mpeg2video -bf 2 -b:v 4M"},
        {"h264.ts", "-c:v libx264 -bf 2"},
        {"hevc.ts", "-c:v libx265 -x265-params log-level=0:bframes=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path case_dir = dir / c.file;
        fs::create_directories(case_dir);
        const fs::path source = case_dir / c.file;
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=320x240:r=25 -f lavfi -i "
                       "sine=sample_rate=48000:duration=4 -vf \"trim=end_frame=100," + numbering() +
                       ",noise=alls=20\" -pix_fmt yuv420p " + c.codec + " -c:a aac -t 4 " +
                       shell_quote(source.string())));
        // The last B-frame (shown before the picture decoded before it) in
        // the file's first two thirds, and where its packet begins.
        const std::vector<std::string> packets = probe_values(source.string(), "v:0", "packet=pts,pos");
        long long cut_at = -1, latest = -1;
        for (const std::string& p : packets) {
            long long pts = 0, pos = 0;
            if (std::sscanf(p.c_str(), "%lld,%lld", &pts, &pos) != 2)
                continue;
            if (pts < latest && pos < (long long)(fs::file_size(source) * 2 / 3))
                cut_at = pos;
            latest = std::max(latest, pts);
        }
        ASSERT_GT(cut_at, 0);
        // What the file holds whole: everything before that packet.
        const fs::path whole = case_dir / "whole.ts";
        testsupport::Bytes bytes = testsupport::read_file(source);
        testsupport::write_file(whole, testsupport::Bytes(bytes.begin(), bytes.begin() + cut_at));
        const std::vector<int> held = frame_numbers(whole.string());
        ASSERT_FALSE(held.empty());
        const int last = *std::max_element(held.begin(), held.end());
        ASSERT_LT(held.size(), size_t(last) + 1); // the B-frames cut off show before the reference
        // Cut inside the B-frame's packet (1,000 bytes in, off its 188-byte
        // packets).
        testsupport::write_file(source, testsupport::Bytes(bytes.begin(), bytes.begin() + cut_at + 1000));
        const CmdResult r = render(source.string(), case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        const std::vector<int> shown = frame_numbers((case_dir / "movie.mov").string());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), last) << r.out;
        for (const int n : held)
            EXPECT_NE(std::find(shown.begin(), shown.end(), n), shown.end()) << "picture " << n << " lost";
        EXPECT_EQ(shown.size(), size_t(last) + 1);
    }
}

// A Matroska or WebM file that keeps the times of the longer recording it
// was cut from states its duration from time 0: it promises no frame past
// its data.
TEST_F(SourceTiming, LateStartsPromiseNoMoreFrames)
{
    const fs::path dir = fresh_dir("late_starts");
    for (const char* file : {"late.mkv", "late.webm"}) {
        SCOPED_TRACE(file);
        const fs::path source = dir / file;
        const std::string codecs = std::string(file) == "late.mkv"
            ? "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"
            : "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 1M -c:a libopus";
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x48:rate=25 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000:duration=2 -frames:v 50 -shortest " +
                       codecs + " -output_ts_offset 30 " + shell_quote(source.string())));
        const fs::path out = dir / (std::string(file) + ".out");
        fs::create_directories(out);
        const CmdResult r = render(source.string(), out);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
        EXPECT_EQ(probe_values((out / "movie.mov").string(), "v:0", "stream=nb_frames"),
            std::vector<std::string>{"50"});
    }
}

// The render in `dir` of `source`: output frame k of its `frames` shows
// source frame k, and so does the console snapshot of each frame of `shots`.
void expect_each_frame_its_own(const std::string& source, const fs::path& dir, int frames,
                               std::initializer_list<int> shots)
{
    std::vector<int> each(static_cast<size_t>(frames));
    std::iota(each.begin(), each.end(), 0);
    EXPECT_EQ(frame_numbers((dir / "movie.mov").string()), each);
    for (const int k : shots) {
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source, "-frame", std::to_string(k),
                                     "-output_format", "png", "-o", shot.string()});
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{k}) << "snapshot " << k;
    }
}

// B-frames in AVI, which keeps decode times only: output frame k is source
// frame k, none repeated, none lost, in the render and the console snapshot,
// the key frames 12 frames apart.
TEST_F(SourceTiming, BFramesInAvi)
{
    const fs::path dir = fresh_dir("avi");
    const char* const codecs[] = {"mpeg4 -q:v 2", "libx264 -preset ultrafast -tune film -pix_fmt yuv420p",
                                  "mpeg2video -q:v 2"};
    for (const char* codec : codecs) {
        SCOPED_TRACE(codec);
        const fs::path case_dir = dir / std::string(codec).substr(0, std::string(codec).find(' '));
        fs::create_directories(case_dir);
        const std::string source = (case_dir / "b_frames.avi").string();
        ASSERT_TRUE(make_numbered(source, "25", 30, "", std::string("-c:v ") + codec + " -bf 2 -g 12"));
        const std::vector<std::string> delay = probe_values(source, "v:0", "stream=has_b_frames");
        ASSERT_EQ(delay.size(), 1u);
        ASSERT_GE(std::atoi(delay[0].c_str()), 1); // the decoder reorders
        const CmdResult r = render(source, case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        // The console snapshot of frame k past the first key frame shows
        // source frame k too.
        expect_each_frame_its_own(source, case_dir, 30, {3, 13, 26});
    }
}

// B-frames in AVI with frames dropped (the muxer writes an empty chunk for
// each, a held picture): picture N carries its own number and was stamped
// at N / 25 s, so output frame k shows picture k, or where the source has
// none at k the last one before it held; the console snapshot of frame k
// is the render's frame k. A copy cut short (its index lost with its end)
// converts every picture up to the cut and none past it: no frame shows a
// picture later than itself.
TEST_F(SourceTiming, BFramesInAviAroundHeldPictures)
{
    const fs::path dir = fresh_dir("avi_holds");
    struct Case {
        const char* name;
        const char* codec;
        const char* dropped; // select's test of the frames left out
        int frames;          // numbered pictures made, before the drops
        bool cut;            // the copy cut at 60 % of its bytes
    } cases[] = {
        {"mpeg4_two", "mpeg4 -q:v 2 -bf 2", "between(mod(n\\,37)\\,20\\,21)", 150, false},
        {"mpeg4_one_and_three", "mpeg4 -q:v 2 -bf 2", "eq(mod(n\\,29)\\,9)+between(mod(n\\,41)\\,30\\,32)", 150,
            false},
        {"mpeg4_three_b", "mpeg4 -q:v 2 -bf 3", "between(mod(n\\,23)\\,12\\,13)", 120, false},
        {"h264", "libx264 -preset ultrafast -tune film -pix_fmt yuv420p -bf 2", "between(mod(n\\,37)\\,20\\,21)", 120,
            false},
        {"mpeg4_cut", "mpeg4 -q:v 2 -bf 2", "between(mod(n\\,37)\\,20\\,21)", 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path case_dir = dir / c.name;
        fs::create_directories(case_dir);
        const std::string source = (case_dir / "held.avi").string();
        ASSERT_TRUE(make_numbered(source, "25", c.frames, std::string("select='not(") + c.dropped + ")'",
                                  std::string("-fps_mode passthrough -c:v ") + c.codec + " -g 25"));
        if (c.cut) {
            const testsupport::Bytes bytes = testsupport::read_file(source);
            testsupport::write_file(source, testsupport::Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(
                bytes.size() * 6 / 10)));
        }
        std::vector<int> pictures = frame_numbers(source);
        ASSERT_GT(pictures.size(), 20u);
        std::sort(pictures.begin(), pictures.end());
        const CmdResult r = render(source, case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        const std::vector<int> shown = frame_numbers((case_dir / "movie.mov").string());
        ASSERT_FALSE(shown.empty());
        // The source's picture at k, or the last one before it.
        const auto on_screen = [&](int k) {
            return *(std::upper_bound(pictures.begin(), pictures.end(), k) - 1);
        };
        // (The pictures decoded after the cut one and shown before it are
        // lost with it.)
        const int cut_pictures = c.cut ? 3 : 0;
        if (!c.cut) {
            EXPECT_EQ(int(shown.size()), pictures.back() + 1);
        } else {
            EXPECT_GE(int(shown.size()), pictures.back() + 1 - cut_pictures);
            EXPECT_LE(int(shown.size()), pictures.back() + 1);
        }
        for (size_t k = 0; k < shown.size(); ++k) {
            if (int(k) < int(shown.size()) - cut_pictures)
                EXPECT_EQ(shown[k], on_screen(int(k))) << "output frame " << k;
            else
                EXPECT_TRUE(shown[k] <= int(k) && (k == 0 || shown[k] >= shown[k - 1]))
                    << "output frame " << k << " shows picture " << shown[k];
        }
        for (const int k : {pictures[20] - 1, pictures[20], int(shown.size()) - 1}) {
            const fs::path shot = case_dir / ("shot_" + std::to_string(k) + ".png");
            const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source, "-frame", std::to_string(k),
                                         "-output_format", "png", "-o", shot.string()});
            ASSERT_EQ(s.code, 0) << s.out;
            EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{shown[size_t(k)]}) << "snapshot " << k;
        }
    }
}

// AVI keeps decode times only, and with B-frames its first ones lie the
// first pictures' lead past their pictures' own: the stream ends with its last
// picture's own time, not with its decode times. Picture N carries its
// number and was stamped at a time of a 60 fps grid: slower pictures first
// (a lead of two ticks), slower ones last (the last picture comes out a slow
// step after the last packet), a hold just before the last pictures (a long
// step before the last packet). Output frame k shows the
// picture FFmpeg decodes whose stamp is the latest at or before k, and the
// movie ends with the last one, a tick or its own step after its stamp.
TEST_F(SourceTiming, BFramesInAviEndWithTheLastPicture)
{
    const fs::path dir = fresh_dir("avi_ends");
    const auto slow_first = [](int n) { return n < 20 ? 2 * n : 20 + n; };
    const auto slow_last = [](int n) { return n < 20 ? n : 20 + 2 * (n - 20); };
    const auto held_before_last = [](int n) { return n + (n >= 48 ? 5 : 0); };
    // (H.264's decode times hold back two pictures: a hold among the last
    // two is in no decode time, and no reader sees it.)
    const auto held_before_last_five = [](int n) { return n + (n >= 45 ? 5 : 0); };
    const char* const kSlowFirst = "if(lt(N,20),2*N,20+N)";
    const char* const kSlowLast = "if(lt(N,20),N,20+2*(N-20))";
    const char* const kHeldBeforeLast = "N+5*gte(N,48)";
    const char* const kHeldBeforeLastFive = "N+5*gte(N,45)";
    const char* const kMpeg4 = "mpeg4 -q:v 2 -g 25 -bf ";
    const char* const kH264 = "libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf ";
    struct Case {
        const char* name;
        std::string codec;
        const char* stamps; // setpts, in ticks of 1/60 s
        int (*stamp)(int);
        int frames;
    } cases[] = {
        {"mpeg4_no_b_frames_slow_first", kMpeg4 + std::string("0"), kSlowFirst, slow_first, 50},
        {"mpeg4_two_b_slow_first", kMpeg4 + std::string("2"), kSlowFirst, slow_first, 50},
        {"mpeg4_three_b_slow_first", kMpeg4 + std::string("3"), kSlowFirst, slow_first, 50},
        {"mpeg4_two_b_slow_last", kMpeg4 + std::string("2"), kSlowLast, slow_last, 50},
        {"mpeg4_two_b_held_before_last", kMpeg4 + std::string("2"), kHeldBeforeLast, held_before_last, 50},
        {"h264_two_b_slow_first", kH264 + std::string("2"), kSlowFirst, slow_first, 50},
        {"h264_three_b_slow_last", kH264 + std::string("3"), kSlowLast, slow_last, 50},
        {"h264_two_b_held_before_last", kH264 + std::string("2"), kHeldBeforeLastFive, held_before_last_five, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path case_dir = dir / c.name;
        fs::create_directories(case_dir);
        const std::string source = (case_dir / "source.avi").string();
        ASSERT_TRUE(make_numbered(source, "60", c.frames, std::string("settb=1/60,setpts='") + c.stamps + "'",
                                  "-fps_mode passthrough -c:v " + c.codec));
        // The pictures FFmpeg decodes, by their stamps.
        std::vector<int> pictures = frame_numbers(source);
        ASSERT_GT(pictures.size(), 20u);
        std::sort(pictures.begin(), pictures.end());
        const int last = pictures.back();
        const auto on_screen = [&](int k) {
            int shown = pictures.front();
            for (const int n : pictures)
                if (c.stamp(n) <= k)
                    shown = n;
            return shown;
        };
        const CmdResult r = render(source, case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        const std::string movie = (case_dir / "movie.mov").string();
        EXPECT_EQ(probe_values(movie, "v:0", "stream=r_frame_rate"), std::vector<std::string>{"60/1"});
        const std::vector<int> shown = frame_numbers(movie);
        ASSERT_FALSE(shown.empty());
        EXPECT_GE(int(shown.size()), c.stamp(last) + 1);
        EXPECT_LE(int(shown.size()), c.stamp(last) + std::max(c.stamp(last) - c.stamp(last - 1), 1));
        EXPECT_EQ(shown.back(), last);
        size_t wrong = 0;
        for (size_t k = 0; k < shown.size(); ++k)
            if (shown[k] != on_screen(int(k)) && wrong++ < 4)
                ADD_FAILURE() << "output frame " << k << " shows picture " << shown[k] << ", not "
                              << on_screen(int(k));
        EXPECT_EQ(wrong, 0u);
    }
}

// The first sample above a tenth of full scale; -1 when there is none.
long onset(const std::vector<float>& pcm)
{
    for (size_t i = 0; i < pcm.size(); ++i)
        if (std::fabs(pcm[i]) > 0.1f)
            return long(i);
    return -1;
}

// Where a source's audio starts against its video's first frame, in
// seconds, by their timestamps: the first decoded audio frame's time against
// the video stream's start.
double audio_lead(const std::string& file)
{
    const auto first = [&](const char* stream, const char* entry) {
        const std::string v = testsupport::capture("ffprobe -v error -select_streams " + std::string(stream) +
                                                   " -read_intervals %+#1 -show_entries " + entry + " -of csv=p=0 " +
                                                   shell_quote(file));
        return v.empty() ? 0.0 : std::stod(v);
    };
    return first("a:0", "frame=best_effort_timestamp_time") - first("v:0", "stream=start_time");
}

// Audio that starts 0.2 s after or before the video, in a transport stream
// and Matroska, and in movies whose edit lists place it (AAC read by FFmpeg,
// PCM by our own movie reader; a movie's edit list drops the first 0.2 s of
// audio that starts before the video): the movie's audio plays its burst
// where its time puts it against the first frame, within a sample per
// thousand of the offset.
TEST_F(SourceTiming, AudioPlaysAtItsTime)
{
    const fs::path dir = fresh_dir("audio_lead");
    const std::string burst =
        "sine=frequency=1000:sample_rate=48000:duration=3,volume='if(between(t\\,0.5\\,0.6)\\,1\\,0)':eval=frame";
    struct Case {
        const char* file;
        const char* codecs;
        bool edit_list;
    } cases[] = {
        {"lead.ts", "-c:v mpeg2video -q:v 2 -c:a mp2", false},
        {"lead.mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", false},
        {"lead.mov", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", true},
        {"lead_pcm.mov", "-c:v prores_ks -profile:v 0 -c:a pcm_s16le", true},
    };
    for (const Case& c : cases)
        for (const char* offset : {"0.2", "-0.2"}) {
            SCOPED_TRACE(std::string(c.file) + " " + offset);
            const fs::path case_dir = dir / (std::string(offset) + "_" + c.file);
            fs::create_directories(case_dir);
            const std::string source = (case_dir / c.file).string();
            ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x48:rate=25 -itsoffset " +
                           std::string(offset) + " -f lavfi -i \"" + burst + "\" -t 2 -map 0:v -map 1:a " +
                           c.codecs + " " + shell_quote(source)));
            const double lead = audio_lead(source);
            ASSERT_NEAR(lead, c.edit_list && offset[0] == '-' ? 0.0 : std::stod(offset), 0.03);
            const CmdResult r = render(source, case_dir);
            ASSERT_EQ(r.code, 0) << r.out;
            const long own = onset(audio_of(source));
            const long played = onset(audio_of((case_dir / "movie.mov").string()));
            ASSERT_GE(own, 0);
            const double expected = lead * 48000.0;
            EXPECT_NEAR(double(played - own), expected, 1.0 + std::fabs(expected) / 1000.0);
        }
}

// The onsets of a sound: the first sample past 0.1 after 20 ms or more of
// silence (the first one at any place), in samples.
std::vector<long> onsets(const std::vector<float>& pcm)
{
    std::vector<long> at;
    size_t quiet = 960;
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (std::fabs(pcm[i]) <= 0.1f) {
            ++quiet;
            continue;
        }
        if (quiet >= 960)
            at.push_back(long(i));
        quiet = 0;
    }
    return at;
}

// One recording whose pictures' times go back 2 s every 3 s (a camera's
// clock set back while it records, an edited file), its sound unbroken: a
// tone per stretch (300, 600, 900 Hz), each begun after 30 ms of silence,
// the sound placed where the first picture shows. The movie's stretches
// follow one another, and each tone starts where FFmpeg's times put it
// against the first picture, within a millisecond: the sound goes on from
// the first picture, not moved by the pictures' steps (2 or 4 s late), and
// within 25 ms of where it was made (the AAC encoder's priming, which a
// file without an edit list keeps). MP4 and MOV keep decode times and step
// back by their presentation times. The first picture may show twice, as
// any first picture of an MP4 timed from its first decode time (not this
// test's).
TEST_F(SourceTiming, SoundUnderPicturesThatStepBackPlaysOnUnbroken)
{
    const fs::path dir = fresh_dir("steps_back_sound");
    const std::string x264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 0";
    const struct {
        const char* file;
        std::string options;
    } cases[] = {
        {"aac.mp4", x264 + " -c:a aac -use_editlist 0 -video_track_timescale 90000"},
        {"aac.mov", x264 + " -c:a aac -use_editlist 0 -video_track_timescale 90000"},
    };
    // Frame N shows 4 s late, less 2 s for each stretch begun by it.
    const std::string steps = "setts=pts=PTS+2*(2-gte(N\\,75)-gte(N\\,150))/TB";
    const std::string tones =
        "aevalsrc=0.5*sin(2*PI*(300+300*floor(t/3))*t)*gte(mod(t\\,3)\\,0.03):s=48000:d=9";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path case_dir = dir / c.file;
        fs::create_directories(case_dir);
        const std::string source = (case_dir / c.file).string();
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                       std::to_string(kHeight) + ":r=25 -f lavfi -i \"" + tones + "\" -vf \"trim=end_frame=225," +
                       numbering() + ",settb=1/90000,setpts=N*3600\" -af adelay=4000:all=1 -fps_mode passthrough "
                       "-enc_time_base:v 1:90000 " + c.options + " -bsf:v \"" + steps + "\" -t 13 " +
                       shell_quote(source)));
        const CmdResult r = render(source, case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        const std::string movie = (case_dir / "movie.mov").string();
        // The stretches follow one another.
        std::vector<int> want(225);
        std::iota(want.begin(), want.end(), 0);
        std::vector<int> shown = frame_numbers(movie);
        ASSERT_GE(shown.size(), 225u);
        ASSERT_LE(shown.size(), 226u);
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        EXPECT_EQ(shown, want);
        // Each tone where FFmpeg's times put it against the first picture.
        const std::vector<long> own = onsets(audio_of(source));
        ASSERT_EQ(own.size(), 3u);
        const std::vector<float> pcm = audio_of(movie);
        const std::vector<long> played = onsets(pcm);
        ASSERT_EQ(played.size(), 3u);
        const double lead = audio_lead(source) * 48000.0;
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(double(played[k]), double(own[k]) + lead, 48.0) << "tone " << k;
            EXPECT_NEAR(double(played[k]), (3.0 * double(k) + 0.03) * 48000.0, 1200.0) << "tone " << k;
            // And it is that stretch's tone.
            const size_t middle = size_t(played[k]) + 48000;
            ASSERT_LT(middle + 24000, pcm.size());
            const double f = 300.0 * double(k + 1);
            EXPECT_GT(level_at(pcm.data() + middle, 24000, f), 0.1) << "tone " << k;
        }
    }
}

// A Matroska video begun five seconds after its sound, H.264 without
// B-frames: FFmpeg, its first packets without decode times, states the
// sound's start for the video too. Output frame k is source frame k, the
// sound is the one under those pictures (a tone begun with the first), and
// the console snapshot of frame k shows it too.
TEST_F(SourceTiming, VideoBegunAfterItsSound)
{
    const fs::path dir = fresh_dir("video_after_sound");
    const std::string source = (dir / "late_video.mkv").string();
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + ":r=25 -f lavfi -i "
                   "\"aevalsrc=if(gte(t\\,5)\\,0.5*sin(2*PI*440*t)\\,0):s=48000:d=7\" -filter_complex "
                   "\"[0:v]trim=end_frame=50," + numbering() + ",setpts=PTS+5/TB[v]\" -map \"[v]\" -map 1:a "
                   "-c:v libx264 -bf 0 -preset ultrafast -pix_fmt yuv420p -c:a aac " + shell_quote(source)));
    ASSERT_EQ(probe_values(source, "v:0", "stream=start_pts"), std::vector<std::string>{"0"}); // FFmpeg's
    const CmdResult r = render(source, dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
    expect_each_frame_its_own(source, dir, 50, {0, 10, 49});
    const long played = onset(audio_of((dir / "movie.mov").string()));
    EXPECT_GE(played, 0);
    EXPECT_LT(played, 480); // within 10 ms of the first picture
}

// Audio whose packets from 0.81 to 1.225 s are missing (Matroska, PCM and
// Opus): the gap is silence, and the tone after it plays at its time, within
// a millisecond, not closed up against the samples before it.
TEST_F(SourceTiming, AudioGapIsSilence)
{
    const fs::path dir = fresh_dir("audio_gap");
    // The packets dropped: PCM's of 1024 samples, Opus's of 20 ms.
    const struct {
        const char* codec;
        const char* dropped;
    } cases[] = {{"pcm_s16le", "between(n,38,57)"}, {"libopus", "between(n,41,61)"}};
    for (const auto& [codec, dropped] : cases) {
        SCOPED_TRACE(codec);
        const fs::path case_dir = dir / codec;
        fs::create_directories(case_dir);
        const std::string source = (case_dir / "gap.mkv").string();
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x48:rate=25:duration=2 -f lavfi -i "
                       "sine=frequency=1000:sample_rate=48000:duration=2 -c:v libx264 -preset ultrafast "
                       "-pix_fmt yuv420p -c:a " + std::string(codec) +
                       " -bsf:a \"noise=drop='" + dropped + "'\" " + shell_quote(source)));
        // The gap: from the end of the last decoded frame before it to the
        // first one after it, by their times.
        const std::vector<std::string> frames =
            probe_values(source, "a:0", "frame=best_effort_timestamp_time,nb_samples");
        double gap_start = -1, gap_end = -1, end = 0;
        for (const std::string& p : frames) {
            const double t = std::stod(p), d = std::stod(p.substr(p.find(',') + 1)) / 48000.0;
            if (gap_start < 0 && end > 0 && t > end + 0.1) {
                gap_start = end;
                gap_end = t;
            }
            end = t + d;
        }
        ASSERT_GT(gap_start, 0.7);
        ASSERT_GT(gap_end - gap_start, 0.3);
        // Against the video's first frame, where the movie starts.
        const std::vector<std::string> video_start = probe_values(source, "v:0", "stream=start_time");
        ASSERT_EQ(video_start.size(), 1u);
        gap_start -= std::stod(video_start[0]);
        gap_end -= std::stod(video_start[0]);
        const CmdResult r = render(source, case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        const std::vector<float> pcm = audio_of((case_dir / "movie.mov").string());
        ASSERT_EQ(pcm.size(), 2u * 48000u);
        const size_t quiet_from = size_t((gap_start + 0.02) * 48000), quiet_to = size_t((gap_end - 0.02) * 48000);
        size_t loud = 0;
        for (size_t i = quiet_from; i < quiet_to; ++i)
            loud += std::fabs(pcm[i]) > 1e-3f;
        EXPECT_EQ(loud, 0u) << "samples in the gap";
        size_t onset_after = quiet_from;
        while (onset_after < pcm.size() && std::fabs(pcm[onset_after]) < 0.05f)
            ++onset_after;
        EXPECT_NEAR(double(onset_after), gap_end * 48000.0, 48.0);
    }
}

// Frame times past any real clock: a stream stamped 2^62 ms from its origin,
// and movies whose frames last 10^9 ticks of 1/600 s (19 days), read by our
// movie reader (ProRes) and by FFmpeg (H.264). The render refuses the input
// (exit 2), the console snapshot too (exit 3, as for any source it cannot
// read), each on an ERROR line, and writes nothing.
TEST_F(SourceTiming, FrameTimesPastAnyClockAreRefused)
{
    const fs::path dir = fresh_dir("past_any_clock");
    const struct {
        const char* file;
        std::string options;
    } cases[] = {
        {"far.mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -bsf:v setts=ts=TS+4611686018427387904"},
        {"slow_prores.mov", "-c:v prores_ks -profile:v 0 -bsf:v setts=ts=N*1000000000:time_base=1/600 "
                            "-video_track_timescale 600"},
        {"slow_h264.mov", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                          "-bsf:v setts=ts=N*1000000000:time_base=1/600 -video_track_timescale 600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir / c.file;
        sh("ffmpeg -v quiet -y -f lavfi -i testsrc2=size=96x48:rate=25:duration=0.4 " + c.options + " " +
           shell_quote(source.string()));
        ASSERT_TRUE(fs::exists(source));
        const fs::path out = dir / (std::string(c.file) + ".out");
        fs::create_directories(out);
        const CmdResult r = render(source.string(), out);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("past any real clock"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(out / "movie.mov"));
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source.string(), "-o", (out / "shot.png").string()});
        EXPECT_EQ(s.code, 2) << s.out;
        EXPECT_EQ(s.out.rfind("ERROR : Invalid input file : ", 0), 0u) << s.out;
        EXPECT_NE(s.out.find("past any real clock"), std::string::npos) << s.out;
        EXPECT_FALSE(fs::exists(out / "shot.png"));
    }
}

// Long clips, timed past their first ten seconds: a transport stream twelve
// seconds at 25 fps then twelve at 30 (its rate decided past its first ten
// seconds), whose console snapshot of frame 400 and of its last frames is
// the render's; and an FLV with its sound that starts 3 s after time 0,
// twenty seconds long (read from its two ends), every frame of which is
// there, without a warning of frames missing.
TEST_F(SourceTiming, LongClipsAreSnapshottedAsRendered)
{
    const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -fps_mode passthrough -c:a aac";
    const struct {
        const char* file;
        int rate, frames;
        std::string filters, options;
        size_t count; // frames of the movie
        bool every_frame;
    } cases[] = {
        {"late_change.ts", 30, 660, ",settb=1/90000,setpts='if(lt(N\\,300)\\,N/25\\,12+(N-300)/30)/TB'",
         h264 + " -f mpegts", 720, false},
        {"late_start.flv", 25, 500, "", h264 + " -output_ts_offset 3 -f flv", 500, true},
    };
    const fs::path dir = fresh_dir("long_clips");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir / c.file;
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                       std::to_string(kHeight) + ":r=" + std::to_string(c.rate) +
                       " -f lavfi -i sine=frequency=440:duration=24 -vf \"trim=end_frame=" + std::to_string(c.frames) +
                       "," + numbering() + c.filters + "\" " + c.options + " -shortest " + shell_quote(source.string())));
        const fs::path out = dir / (std::string(c.file) + ".out");
        fs::create_directories(out);
        const CmdResult r = render(source.string(), out);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
        const std::vector<int> shown = frame_numbers((out / "movie.mov").string());
        ASSERT_EQ(shown.size(), c.count);
        if (c.every_frame) {
            for (size_t k = 0; k < shown.size(); ++k)
                ASSERT_EQ(shown[k], int(k)) << "output frame " << k;
        }
        for (const size_t k : {size_t(400), c.count - 2, c.count - 1}) {
            const fs::path shot = out / ("shot_" + std::to_string(k) + ".png");
            const CmdResult sr = run_cmd({"--cmd_line_snapshot", "-i", source.string(), "-frame", std::to_string(k),
                                          "-output_format", "png", "-o", shot.string()});
            ASSERT_EQ(sr.code, 0) << sr.out;
            EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{shown[k]}) << "snapshot " << k;
        }
    }
}

// A transport stream of two programs: the movie takes the first program's
// video and its audio only, not the other program's summed in.
TEST_F(SourceTiming, AudioOfTheVideosProgram)
{
    const fs::path dir = fresh_dir("programs");
    const std::string source = (dir / "two_programs.ts").string();
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x48:rate=25 -f lavfi -i sine=frequency=440 "
                   "-f lavfi -i testsrc2=size=96x48:rate=25 -f lavfi -i sine=frequency=1000 -t 1 "
                   "-map 0:v -map 1:a -map 2:v -map 3:a -c:v mpeg2video -c:a mp2 "
                   "-program title=one:st=0:st=1 -program title=two:st=2:st=3 " + shell_quote(source)));
    const CmdResult r = render(source, dir);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<float> pcm = audio_of((dir / "movie.mov").string());
    ASSERT_GT(pcm.size(), 24000u);
    EXPECT_GT(level_at(pcm, 440), 0.05);
    EXPECT_LT(level_at(pcm, 1000), 0.001);
}

// AAC and Opus tracks shorter than their video by 50 ms or 0.8 s: after
// their end the movie's audio is silence, the same bytes in two runs. Six
// seconds of video take more one-second blocks than a render has slots.
TEST_F(SourceTiming, ShortAudioEndsInSilence)
{
    const fs::path dir = fresh_dir("short_audio");
    struct Case {
        const char* file;
        const char* codecs;
        double seconds; // of audio
    } cases[] = {
        {"aac_short.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", 5.95},
        {"aac_shorter.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", 5.2},
        {"opus_short.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 1M -c:a libopus", 5.95},
        {"opus_shorter.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 1M -c:a libopus", 5.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path case_dir = dir / c.file;
        fs::create_directories(case_dir / "again");
        const std::string source = (case_dir / c.file).string();
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=6 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(c.seconds) +
                       " -ac 2 " + c.codecs + " " + shell_quote(source)));
        ASSERT_EQ(render(source, case_dir).code, 0);
        ASSERT_EQ(render(source, case_dir / "again").code, 0);
        const std::string movie = (case_dir / "movie.mov").string();
        EXPECT_TRUE(testsupport::same_file_bytes(movie, case_dir / "again" / "movie.mov"));
        const std::vector<float> pcm = audio_of(movie);
        ASSERT_EQ(pcm.size(), 6u * 48000u);
        // The codec's last frame may ring a few milliseconds past the end.
        const size_t end = size_t((c.seconds + 0.03) * 48000);
        size_t loud = 0;
        for (size_t i = end; i < pcm.size(); ++i)
            loud += pcm[i] != 0.0f;
        EXPECT_EQ(loud, 0u) << "samples after the audio's end";
    }
}

// Ten loud mono tracks: the default mapping gives the first eight a channel
// of their own and sums the two past the largest layout over the first two
// channels; the render says which channels clip and which tracks they sum.
// Ten quiet ones say nothing.
TEST_F(SourceTiming, SummedTracksThatClipAreNamed)
{
    const fs::path dir = fresh_dir("summed");
    for (const char* volume : {"0.8", "0.1"}) {
        SCOPED_TRACE(volume);
        const fs::path case_dir = dir / volume;
        fs::create_directories(case_dir);
        const std::string source = (case_dir / "ten_mono.mov").string();
        std::string inputs, maps;
        for (int t = 0; t < 10; ++t) {
            inputs += " -f lavfi -i sine=frequency=" + std::to_string(440 + 110 * t) + ":sample_rate=48000:duration=1";
            maps += " -map " + std::to_string(t + 1) + ":a";
        }
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=1" + inputs +
                       " -map 0:v" + maps + " -af volume=" + volume + "*8 -c:v prores_ks -profile:v 0 "
                       "-c:a pcm_s16le " + shell_quote(source)));
        const CmdResult r = render(source, case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        const std::vector<std::string> expected =
            std::string(volume) == "0.8"
                ? std::vector<std::string>{"WARNING : Processing audio : output channel 1 sums track 1, track 9 and "
                                           "clips ; output channel 2 sums track 2, track 10 and clips : lower the "
                                           "audio gain or map the tracks apart"}
                : std::vector<std::string>{};
        EXPECT_EQ(lines_starting(r.out, "WARNING"), expected) << r.out;
    }
}

// Interlaced pictures are written with their two fields together as one
// frame, which the render says once.
TEST_F(SourceTiming, InterlacedSourceIsSaid)
{
    const fs::path dir = fresh_dir("interlaced");
    const std::string source = (dir / "fields.ts").string();
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x48:rate=25:duration=0.4 -c:v mpeg2video "
                   "-flags +ildct+ilme -top 1 " + shell_quote(source)));
    const CmdResult r = render(source, dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"),
              std::vector<std::string>{"WARNING : Video file : Interlaced picture (top field first) : its two fields "
                                       "are written together as one frame, without deinterlacing"});
}

// One recording as event recorders split them: frames numbered from `first`
// at 25 fps, `frames` long, with a tone of `tone` Hz, its clock starting at
// `start` seconds, in a transport or program stream (`options`).
bool make_recording(const fs::path& file, int first, int frames, int tone, double start, const std::string& options)
{
    return sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
              std::to_string(kHeight) + ":r=25 -f lavfi -i sine=frequency=" + std::to_string(tone) +
              ":sample_rate=48000 -vf \"trim=end_frame=" + std::to_string(frames) + "," + numbering(first) +
              "\" -t " + std::to_string(frames / 25.0) + " " + options + " -output_ts_offset " +
              std::to_string(start) + " " + shell_quote(file.string()));
}

// The 48 kHz sample windows of `pcm` from `from` to `to` seconds, `step` apart
// and long.
template <typename Check>
void each_window(const std::vector<float>& pcm, double from, double to, double step, const Check& check)
{
    const size_t length = size_t(step * 48000);
    for (size_t at = size_t(from * 48000); at + length <= size_t(to * 48000) && at + length <= pcm.size();
         at += length)
        check(double(at) / 48000.0, std::vector<float>(pcm.begin() + long(at), pcm.begin() + long(at + length)));
}

// Two recordings of 50 frames joined end to end (`cat a b`), the second's
// clock 30 s ahead of the first's end, 10 s behind it, or 2 s behind it
// (overlapping): the movie is 25 fps, 100 frames, the second part's frames
// right after the first's, its tone (880 Hz) right after the first's (440
// Hz) with no silence between and nothing lost, and one warning line names
// where the join shows.
TEST_F(SourceTiming, JoinedRecordingsFollowOneAnother)
{
    const fs::path dir = fresh_dir("joined");
    const std::string ts = "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -c:a mp2 -f mpegts";
    const std::string ps = "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a mp2 -f vob";
    const struct {
        const char* name;
        double jump; // of the second part's clock from the first's end
        std::string options;
        const char* extension;
    } cases[] = {{"forward 30 s", 30, ts, ".ts"}, {"back 10 s", -10, ts, ".ts"}, {"back 2 s", -2, ts, ".ts"},
                 {"forward 30 s, program stream", 30, ps, ".mpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path case_dir = dir / c.name;
        fs::create_directories(case_dir);
        // The first part is the same recording in every case of its
        // container: made once.
        const fs::path first = dir / ("a" + std::string(c.extension)),
                       second = case_dir / ("b" + std::string(c.extension)),
                       joined = case_dir / ("joined" + std::string(c.extension));
        if (!fs::exists(first)) {
            ASSERT_TRUE(make_recording(first, 0, 50, 440, 20, c.options));
        }
        ASSERT_TRUE(make_recording(second, 50, 50, 880, 22 + c.jump, c.options));
        testsupport::Bytes bytes = testsupport::read_file(first);
        const testsupport::Bytes after = testsupport::read_file(second);
        bytes.insert(bytes.end(), after.begin(), after.end());
        testsupport::write_file(joined, bytes);
        // Each part by its own clock (a program stream's last picture has no
        // time: it comes a period after the one before), the second from the
        // frame after the first's last.
        const auto part_times = [](const fs::path& file) {
            std::vector<double> times = frame_times(file.string());
            for (size_t i = 1; i < times.size(); ++i)
                if (std::isnan(times[i]))
                    times[i] = times[i - 1] + 1.0 / 25;
            return times;
        };
        std::vector<double> times = part_times(first);
        std::vector<int> numbers = frame_numbers(first.string());
        ASSERT_EQ(times.size(), 50u);
        const double joint = *std::max_element(times.begin(), times.end()) + 1.0 / 25;
        const std::vector<double> later = part_times(second);
        const double later_start = *std::min_element(later.begin(), later.end());
        for (const double t : later)
            times.push_back(t - later_start + joint);
        for (const int n : frame_numbers(second.string()))
            numbers.push_back(n);
        ASSERT_EQ(numbers.size(), 100u);

        const CmdResult r = render(joined.string(), case_dir);
        ASSERT_EQ(r.code, 0) << r.out;
        char at[32];
        std::snprintf(at, sizeof at, "%.3f s", joint - times.front());
        EXPECT_EQ(lines_starting(r.out, "WARNING"),
                  std::vector<std::string>{"WARNING : Video file : recordings joined end to end (times jump) at " +
                                           std::string(at) + " : each part follows the one before"})
            << r.out;
        const std::string movie = (case_dir / "movie.mov").string();
        EXPECT_EQ(probe_values(movie, "v:0", "stream=r_frame_rate,nb_frames"), std::vector<std::string>{"25/1,100"});
        const std::vector<std::vector<int>> wanted = shown_numbers(times, numbers, 25, 100);
        const std::vector<int> shown = frame_numbers(movie);
        ASSERT_EQ(shown.size(), 100u);
        for (size_t k = 0; k < 100; ++k)
            EXPECT_NE(std::find(wanted[k].begin(), wanted[k].end(), shown[k]), wanted[k].end())
                << "output frame " << k << " shows source frame " << shown[k] << ", not " << wanted[k].front();
        // The console snapshot numbers the frames alike, on both sides of
        // the join (transport streams: a program stream's pictures without
        // a time are not placed after a seek).
        for (const int k : {30, 49, 50, 75}) {
            if (std::string(c.extension) != ".ts")
                break;
            const fs::path shot = case_dir / ("shot_" + std::to_string(k) + ".png");
            const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", joined.string(), "-frame", std::to_string(k),
                                         "-output_format", "png", "-o", shot.string()});
            ASSERT_EQ(s.code, 0) << s.out;
            EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{shown[size_t(k)]}) << "snapshot " << k;
        }
        // The first part's tone, then the second's, every 10 ms loud.
        const std::vector<float> pcm = audio_of(movie);
        ASSERT_EQ(pcm.size(), 4u * 48000u);
        each_window(pcm, 0.05, 1.95, 0.1, [](double t, const std::vector<float>& w) {
            EXPECT_GT(level_at(w, 440), 0.03) << t;
            EXPECT_LT(level_at(w, 880), 0.003) << t;
        });
        each_window(pcm, 2.05, 3.95, 0.1, [](double t, const std::vector<float>& w) {
            EXPECT_GT(level_at(w, 880), 0.03) << t;
            EXPECT_LT(level_at(w, 440), 0.003) << t;
        });
        // The codec's first frame of each part rises from silence within
        // 20 ms.
        std::vector<double> silent;
        each_window(pcm, 0.02, 3.98, 0.02, [&](double t, const std::vector<float>& w) {
            if (*std::max_element(w.begin(), w.end()) < 0.05f)
                silent.push_back(t);
        });
        EXPECT_EQ(silent, std::vector<double>{}) << "silence at the join";
    }
}

// A transport stream cut inside its first group of pictures, as a recorder
// started in the middle of a broadcast leaves it: the movie begins at its
// first key frame (not with copies of it), the frames before it are counted
// on one warning line, and the sound plays from that frame on at its time.
TEST_F(SourceTiming, TransportStreamCutInsideAGroupOfPictures)
{
    const fs::path dir = fresh_dir("mid_gop");
    const fs::path whole = dir / "whole.ts", cut = dir / "cut.ts";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + ":r=25 -f lavfi -i \"sine=frequency=1000:sample_rate=48000,"
                   "volume='if(between(t\\,3\\,3.1)\\,1\\,0)':eval=frame\" -vf \"trim=end_frame=100," +
                   numbering() + "\" -t 4 -c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a mp2 " +
                   shell_quote(whole.string())));
    // From the transport packet holding the eighth picture on.
    const std::vector<std::string> positions = probe_values(whole.string(), "v:0", "packet=pos");
    ASSERT_GT(positions.size(), 8u);
    const long from = std::stol(positions[7]) / 188 * 188;
    testsupport::Bytes bytes = testsupport::read_file(whole);
    bytes.erase(bytes.begin(), bytes.begin() + from);
    testsupport::write_file(cut, bytes);
    // The first key frame and the pictures shown before it, by the packets.
    double key = -1;
    size_t before = 0;
    std::vector<double> shows;
    for (const std::string& p : probe_values(cut.string(), "v:0", "packet=pts_time,flags")) {
        if (p.rfind("N/A", 0) == 0)
            continue;
        shows.push_back(std::stod(p));
        if (key < 0 && p.find(",K") != std::string::npos)
            key = shows.back();
    }
    ASSERT_GT(key, 0);
    for (const double t : shows)
        before += t < key - 1e-6;
    ASSERT_GT(before, 5u);
    // The frames FFmpeg decodes from the key frame on.
    std::vector<double> times;
    std::vector<int> numbers;
    const std::vector<double> decoded = frame_times(cut.string());
    const std::vector<int> decoded_numbers = frame_numbers(cut.string());
    ASSERT_EQ(decoded.size(), decoded_numbers.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        if (decoded[i] >= key - 1e-6) {
            times.push_back(decoded[i]);
            numbers.push_back(decoded_numbers[i]);
        }
    ASSERT_GT(numbers.front(), 0);
    const size_t count = size_t(100 - numbers.front());

    const CmdResult r = render(cut.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"),
              std::vector<std::string>{"WARNING : Video file : begins inside a group of pictures : its first " +
                                       std::to_string(before) + " frames, before the first key frame, cannot be "
                                       "decoded and are left out"})
        << r.out;
    const std::string movie = (dir / "movie.mov").string();
    EXPECT_EQ(probe_values(movie, "v:0", "stream=r_frame_rate,nb_frames"),
              std::vector<std::string>{"25/1," + std::to_string(count)});
    const std::vector<std::vector<int>> wanted = shown_numbers(times, numbers, 25, count);
    const std::vector<int> shown = frame_numbers(movie);
    ASSERT_EQ(shown.size(), count);
    for (size_t k = 0; k < count; ++k)
        EXPECT_NE(std::find(wanted[k].begin(), wanted[k].end(), shown[k]), wanted[k].end())
            << "output frame " << k << " shows source frame " << shown[k] << ", not " << wanted[k].front();
    // The beep, where the whole recording plays it, against the key frame.
    // (A transport stream lists its streams in its program too.)
    const std::vector<std::string> audio_start = probe_values(whole.string(), "a:0", "stream=start_time");
    ASSERT_GE(audio_start.size(), 1u);
    const double expected = double(onset(audio_of(whole.string()))) + (std::stod(audio_start[0]) - key) * 48000.0;
    EXPECT_NEAR(double(onset(audio_of(movie))), expected, 48.0);
}

// A screen recording paused for 40 s (Matroska): the video's last frame
// before the pause is stamped, the next one 40 s later, and the audio runs
// on through the pause. A hold, not a join: the movie lasts the 44 s, the
// frame before the pause on screen all through it, a beep after the pause at
// its time, and nothing said.
TEST_F(SourceTiming, ScreenRecordingPauseIsHeld)
{
    const fs::path dir = fresh_dir("pause");
    const std::string source = (dir / "paused.mkv").string();
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + ":r=25 -f lavfi -i \"sine=frequency=1000:sample_rate=48000:duration=44,"
                   "volume='if(between(t\\,43\\,43.1)\\,1\\,0.05)':eval=frame\" -vf \"trim=end_frame=100," +
                   numbering() + ",settb=1/25,setpts='N+if(gte(N\\,50)\\,1000\\,0)'\" -fps_mode passthrough "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le " + shell_quote(source)));
    const std::vector<double> times = frame_times(source);
    ASSERT_EQ(times.size(), 100u);
    ASSERT_NEAR(times[50] - times[49], 40.04, 0.002);
    const CmdResult r = render(source, dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
    const std::string movie = (dir / "movie.mov").string();
    EXPECT_EQ(probe_values(movie, "v:0", "stream=r_frame_rate,nb_frames"), std::vector<std::string>{"25/1,1100"});
    const std::vector<std::vector<int>> wanted = shown_numbers(times, frame_numbers(source), 25, 1100);
    const std::vector<int> shown = frame_numbers(movie);
    ASSERT_EQ(shown.size(), 1100u);
    for (size_t k = 0; k < 1100; ++k)
        EXPECT_NE(std::find(wanted[k].begin(), wanted[k].end(), shown[k]), wanted[k].end())
            << "output frame " << k << " shows source frame " << shown[k] << ", not " << wanted[k].front();
    const std::vector<float> pcm = audio_of(movie);
    ASSERT_EQ(pcm.size(), 44u * 48000u);
    std::vector<double> silent;
    each_window(pcm, 0.02, 43.98, 0.02, [&](double t, const std::vector<float>& w) {
        if (*std::max_element(w.begin(), w.end()) < 0.003f)
            silent.push_back(t);
    });
    EXPECT_EQ(silent, std::vector<double>{}) << "silence in the pause";
    EXPECT_NEAR(double(onset(audio_of(movie))), double(onset(audio_of(source))) + audio_lead(source) * 48000.0, 48.0);
}

} // namespace
