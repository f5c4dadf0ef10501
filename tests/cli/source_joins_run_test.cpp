// Recordings joined end to end (`cat p0.ts p1.ts ...`) through the real
// VantorelCmd: each part's pictures follow the part before from its first
// key frame, and its sound moves with its own pictures.
//
// What the movie must hold is worked out from each part's own packets, read
// by ffprobe: part n's first key frame is decoded one packet after the last
// packet of part n-1 (its duration, else the step to it), so all of part n's
// times, its sound's included, move by one shift; output frame k shows the
// frame on screen at k/25 (a frame is on screen from its time until the next
// one's); part n's sound plays from where its pictures begin until part
// n+1's do, silence where it has none. Every picture shows its number in
// three bands of grey, every part its own tone.

#include "tests/cli/cli_run.h"
#include "tests/cli/numbered_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::lines_starting;
using clitest::probe_values;
using clitest::run_cmd;
using clitest::sh;
using clitest::shell_quote;

using clitest::audio_of;
using clitest::frame_numbers;
using clitest::level_at;
using clitest::numbering;

namespace {

constexpr int kWidth = clitest::kNumberedWidth, kHeight = clitest::kNumberedHeight, kRate = 25;

// One packet as ffprobe reads it: its times in seconds (NaN where it has
// none) and whether it is a key frame.
struct Packet {
    double pts, dts, duration;
    bool key;
};

std::vector<Packet> packets_of(const std::string& file, const std::string& stream)
{
    const auto number = [](const std::string& text) { return text.rfind("N/A", 0) == 0 || text.empty()
                                                                 ? std::nan("") : std::stod(text); };
    std::vector<Packet> packets;
    for (const std::string& line : probe_values(file, stream, "packet=pts_time,dts_time,duration_time,flags")) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(line.substr(from, comma - from));
        fields.push_back(line.substr(from));
        if (fields.size() < 4)
            continue;
        packets.push_back({number(fields[0]), number(fields[1]), number(fields[2]), fields[3].find('K') == 0});
    }
    return packets;
}

// One recording of a join: frames numbered from `first`, `frames` long, its
// clock from `start` s, with a tone of `tone` Hz (none: 0) lasting `audio`
// seconds; `cut`: the file begins at the transport packet of its video
// packet `cut` (a recording cut inside a group of pictures).
struct Part {
    int first, frames;
    double start;
    int tone;
    double audio;
    int cut;
};

struct JoinCase {
    const char* name;
    std::string options; // of the recordings: codecs and container
    const char* extension;
    std::vector<Part> parts;
};

bool make_part(const fs::path& file, const Part& p, const std::string& options)
{
    const std::string video = "color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                              ":r=" + std::to_string(kRate);
    const std::string numbered = "[0:v]trim=end_frame=" + std::to_string(p.frames) + "," + numbering(p.first) + "[v]";
    std::string cmd = "ffmpeg -v error -y -f lavfi -i " + video;
    if (p.tone > 0)
        cmd += " -f lavfi -i sine=frequency=" + std::to_string(p.tone) + ":sample_rate=48000 -filter_complex \"" +
               numbered + ";[1:a]atrim=end=" + std::to_string(p.audio) + "[a]\" -map \"[v]\" -map \"[a]\"";
    else
        cmd += " -filter_complex \"" + numbered + "\" -map \"[v]\"";
    cmd += " " + options + " -output_ts_offset " + std::to_string(p.start) + " " + shell_quote(file.string());
    if (!sh(cmd))
        return false;
    if (p.cut <= 0)
        return true;
    const std::vector<std::string> positions = probe_values(file.string(), "v:0", "packet=pos");
    if (positions.size() <= size_t(p.cut))
        return false;
    // At the transport packet, or the program stream's pack, it begins in
    // (a picture that does not begin a pack has no position of its own:
    // the pack of the one before).
    const long unit = file.extension() == ".ts" ? 188 : 2048;
    size_t at = size_t(p.cut);
    while (at > 0 && (positions[at].empty() || !std::isdigit(static_cast<unsigned char>(positions[at].front()))))
        --at;
    const long from = std::stol(positions[at]) / unit * unit;
    testsupport::Bytes bytes = testsupport::read_file(file);
    bytes.erase(bytes.begin(), bytes.begin() + from);
    testsupport::write_file(file, bytes);
    return true;
}

// What one part brings to the joined file, on the joined clock (the first
// part's).
struct Expected {
    std::vector<double> times; // of the frames shown, from its first key frame on
    std::vector<int> numbers;
    double begins = 0;         // where its pictures begin
    size_t left_out = 0;       // its pictures before its first key frame
    double sound_from = 0, sound_to = 0; // its tone, where it has one
};

// Each part's frames and sound moved by its shift: its first key frame is
// decoded one packet after the last packet of the part before.
std::vector<Expected> expected_parts(const std::vector<fs::path>& files, const std::vector<Part>& parts)
{
    std::vector<Expected> out;
    double end_of_last = std::nan(""); // decode time after the last packet of the part before, joined
    for (size_t n = 0; n < files.size(); ++n) {
        const std::vector<Packet> video = packets_of(files[n].string(), "v:0");
        size_t key = 0;
        while (key < video.size() && !video[key].key)
            ++key;
        if (key == video.size())
            return {};
        const double key_dts = std::isnan(video[key].dts) ? video[key].pts : video[key].dts;
        const double shift = n == 0 ? 0.0 : end_of_last - key_dts;
        Expected e;
        e.left_out = key;
        e.begins = video[key].pts + shift;
        // Of a part cut inside an open group of pictures, the pictures
        // decoded after its first key frame but shown before it refer to the
        // group cut off: left out too.
        if (n > 0)
            for (size_t i = key + 1; i < video.size(); ++i)
                e.left_out += !std::isnan(video[i].pts) && video[i].pts < video[key].pts;
        // The frames FFmpeg decodes of the part alone, from the key frame on.
        const std::vector<std::string> times =
            probe_values(files[n].string(), "v:0", "frame=best_effort_timestamp_time");
        const std::vector<int> numbers = frame_numbers(files[n].string());
        // (A program stream's last picture has no time: it comes a period
        // after the one before.)
        std::vector<double> at;
        double t = std::nan("");
        for (size_t i = 0; i < times.size() && i < numbers.size(); ++i) {
            t = times[i].rfind("N/A", 0) == 0 ? t + 1.0 / kRate : std::stod(times[i]);
            at.push_back(t);
        }
        // A program stream's pictures that share a pack have times FFmpeg
        // guesses, some a picture or two off: each comes at the rate it was
        // made at, by its number, from the key frame's own time.
        if (std::string(files[n].extension()) == ".mpg" && !at.empty()) {
            size_t anchor = 0;
            for (size_t i = 1; i < at.size(); ++i)
                if (std::fabs(at[i] - video[key].pts) < std::fabs(at[anchor] - video[key].pts))
                    anchor = i;
            for (size_t i = 0; i < at.size(); ++i)
                at[i] = video[key].pts + double(numbers[i] - numbers[anchor]) / kRate;
        }
        for (size_t i = 0; i < at.size(); ++i) {
            t = at[i];
            if (t >= video[key].pts - 1e-6) {
                e.times.push_back(t + shift);
                e.numbers.push_back(numbers[i]);
            }
        }
        // The next part follows this one's last packet.
        const Packet& last = video.back();
        const Packet& before = video[video.size() - 2];
        const double last_dts = std::isnan(last.dts) ? last.pts : last.dts;
        const double step = !std::isnan(last.duration) && last.duration > 0
            ? last.duration
            : last_dts - (std::isnan(before.dts) ? before.pts : before.dts);
        end_of_last = last_dts + shift + step;
        // The tone where the part alone plays it: its first sample at the
        // first audio packet's time, rising where the codec's priming ends.
        if (parts[n].tone > 0) {
            const std::vector<Packet> audio = packets_of(files[n].string(), "a:0");
            const std::vector<float> pcm = audio_of(files[n].string());
            size_t rise = 0;
            while (rise < pcm.size() && std::fabs(pcm[rise]) < 0.05f)
                ++rise;
            if (audio.empty() || rise == pcm.size())
                return {};
            e.sound_from = audio.front().pts + double(rise) / 48000.0 + shift;
            e.sound_to = audio.front().pts + double(pcm.size()) / 48000.0 + shift;
        }
        out.push_back(e);
    }
    // A part's sound plays from where its pictures begin until the next
    // part's do.
    for (size_t n = 0; n < out.size(); ++n) {
        out[n].sound_from = std::max(out[n].sound_from, out[n].begins);
        if (n + 1 < out.size())
            out[n].sound_to = std::min(out[n].sound_to, out[n + 1].begins);
    }
    return out;
}

CmdResult render(const std::string& source, const fs::path& dir)
{
    int status = 0;
    CmdResult r;
    r.out = testsupport::capture("timeout 300 " + clitest::cmd_line({"--cmd_line_render", "-i", source, "-o",
                                                                     (dir / "movie.mov").string()}) +
                                     " 2>/dev/null",
                                 &status);
    r.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::vector<JoinCase> join_cases()
{
    const std::string ts_aac = "-c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -f mpegts";
    const std::string ps = "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a mp2 -f vob";
    std::vector<JoinCase> cases;
    // Five AAC parts of 4 s on one clock, as a recorder splits them: the
    // sound of each in sync with its pictures, no gap for the priming.
    std::vector<Part> five;
    for (int n = 0; n < 5; ++n)
        five.push_back({100 * n, 100, 0.0, 300 * (n + 1), 4.0, 0});
    cases.push_back({"five AAC parts", ts_aac, ".ts", five});
    cases.push_back({"sound 0.5 s longer than the pictures", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.5, 0}, {100, 100, 0, 600, 4.5, 0}, {200, 100, 0, 900, 4.5, 0}}});
    cases.push_back({"sound 0.3 s shorter than the pictures", ts_aac, ".ts",
                     {{0, 100, 0, 300, 3.7, 0}, {100, 100, 0, 600, 3.7, 0}, {200, 100, 0, 900, 3.7, 0}}});
    cases.push_back({"a middle part without sound", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 0, 0, 0}, {200, 100, 0, 900, 4.0, 0}}});
    cases.push_back({"a part cut inside its group of pictures", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 8}}});
    cases.push_back({"program stream, clocks apart, sound longer", ps, ".mpg",
                     {{0, 50, 20, 300, 2.5, 0}, {50, 50, 50, 600, 2.5, 0}}});
    // A part without sound first or last: the sound of the others keeps its
    // track, silence under the part without.
    const std::string ts_ac3 = "-c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a ac3 -f mpegts";
    const std::string ts_mp2 = "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a mp2 -f mpegts";
    cases.push_back({"the first part without sound", ts_aac, ".ts",
                     {{0, 100, 0, 0, 0, 0}, {100, 100, 0, 600, 4.0, 0}}});
    cases.push_back({"the last part without sound", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 0, 0, 0}}});
    cases.push_back({"AC-3, the first part without sound", ts_ac3, ".ts",
                     {{0, 100, 0, 0, 0, 0}, {100, 100, 0, 600, 4.0, 0}, {200, 100, 0, 900, 4.0, 0}}});
    cases.push_back({"MP2, the last part without sound", ts_mp2, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 0}, {200, 100, 0, 0, 0, 0}}});
    // MPEG-2 cut inside an open group of pictures: its first key frame is
    // followed by two B-frames shown before it, which refer to the group
    // cut off; the part begins at that key frame, the first picture that
    // decodes whole. Cut at the key frame, and three pictures before it.
    cases.push_back({"MPEG-2 cut at an open group of pictures", ts_mp2, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 10}}});
    cases.push_back({"MPEG-2 cut inside an open group of pictures", ts_mp2, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 7}, {200, 100, 0, 900, 4.0, 0}}});
    cases.push_back({"program stream cut inside an open group of pictures", ps, ".mpg",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 10}}});
    // DVD LPCM, in packs stamped with the time of the first audio frame
    // that begins inside them (up to a pack past their first sample): the
    // sound unbroken between the stamps, each part's under its own
    // pictures whichever pack its sound ends in.
    const std::string ps_lpcm = "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a pcm_s16be -packetsize 2048 -f vob";
    cases.push_back({"LPCM, 4.405 s of sound for 4.36 s of pictures", ps_lpcm, ".mpg",
                     {{0, 109, 0, 300, 4.405, 0}, {109, 109, 0, 600, 4.405, 0}}});
    cases.push_back({"LPCM, 4.410 s of sound for 4.36 s of pictures", ps_lpcm, ".mpg",
                     {{0, 109, 0, 300, 4.41, 0}, {109, 109, 0, 600, 4.41, 0}, {218, 109, 0, 900, 4.41, 0}}});
    cases.push_back({"LPCM, the first part without sound", ps_lpcm, ".mpg",
                     {{0, 109, 0, 0, 0, 0}, {109, 109, 0, 600, 4.41, 0}}});
    return cases;
}

void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceJoins : public testing::TestWithParam<JoinCase> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(SourceJoins, EachPartKeepsItsPicturesAndSoundTogether)
{
    const JoinCase& c = GetParam();
    const fs::path dir =
        clitest::fresh_dir("source_joins", testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<fs::path> files;
    testsupport::Bytes joined_bytes;
    for (size_t n = 0; n < c.parts.size(); ++n) {
        files.push_back(dir / ("p" + std::to_string(n) + c.extension));
        ASSERT_TRUE(make_part(files.back(), c.parts[n], c.options)) << "part " << n;
        const testsupport::Bytes bytes = testsupport::read_file(files.back());
        joined_bytes.insert(joined_bytes.end(), bytes.begin(), bytes.end());
    }
    const fs::path joined = dir / (std::string("joined") + c.extension);
    testsupport::write_file(joined, joined_bytes);
    const std::vector<Expected> parts = expected_parts(files, c.parts);
    ASSERT_EQ(parts.size(), c.parts.size());

    const CmdResult r = render(joined.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    const double origin = parts.front().times.front();
    std::string at;
    for (size_t n = 1; n < parts.size(); ++n) {
        at += (at.empty() ? "" : ", ") + seconds_text(parts[n].begins - origin);
        if (parts[n].left_out > 0)
            at += " (its first " + std::to_string(parts[n].left_out) +
                  " frames, before its first key frame, left out)";
    }
    EXPECT_EQ(lines_starting(r.out, "WARNING"),
              std::vector<std::string>{"WARNING : Video file : recordings joined end to end (times jump) at " + at +
                                       " : each part follows the one before"})
        << r.out;

    // Output frame k shows the last frame whose slot is at or before k.
    std::vector<double> times;
    std::vector<int> numbers;
    for (const Expected& e : parts) {
        times.insert(times.end(), e.times.begin(), e.times.end());
        numbers.insert(numbers.end(), e.numbers.begin(), e.numbers.end());
    }
    const double last = *std::max_element(times.begin(), times.end());
    const size_t count = size_t(std::lround((last - origin) * kRate)) + 1;
    const std::string movie = (dir / "movie.mov").string();
    const std::vector<int> shown = frame_numbers(movie);
    ASSERT_EQ(shown.size(), count);
    std::vector<std::string> misplaced;
    for (size_t k = 0; k < count; ++k) {
        long best = -1;
        for (size_t i = 0; i < times.size(); ++i)
            if (std::lround((times[i] - origin) * kRate) <= long(k) && (best < 0 || times[i] >= times[size_t(best)]))
                best = long(i);
        ASSERT_GE(best, 0);
        if (shown[k] != numbers[size_t(best)])
            misplaced.push_back(std::to_string(k) + ": " + std::to_string(shown[k]) + " for " +
                                std::to_string(numbers[size_t(best)]));
    }
    EXPECT_EQ(misplaced, std::vector<std::string>{}) << "output frame: source frame shown for the one expected";
    // The console snapshot shows the render's frames on both sides of each
    // join, and its last (transport streams: a program stream's pictures
    // without a time are not placed after a seek).
    std::vector<size_t> shots = {count - 1};
    for (size_t n = 1; n < parts.size(); ++n) {
        const size_t k = size_t(std::lround((parts[n].begins - origin) * kRate));
        shots.insert(shots.end(), {k - 1, k});
    }
    for (const size_t k : shots) {
        if (std::string(c.extension) != ".ts")
            break;
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", joined.string(), "-frame", std::to_string(k),
                                     "-output_format", "png", "-o", shot.string()});
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{shown[k]}) << "snapshot " << k;
    }

    // Each 10 ms of the sound: a part's tone where it plays, loud and alone;
    // silence where none plays.
    const std::vector<float> pcm = audio_of(movie);
    ASSERT_NEAR(double(pcm.size()) / 48000.0, double(count) / kRate, 0.001);
    const size_t window = 480;
    const double margin = 0.015;
    std::vector<std::string> wrong;
    for (size_t from = 0; from + window <= pcm.size(); from += window) {
        const double t0 = double(from) / 48000.0 + origin, t1 = t0 + double(window) / 48000.0;
        int playing = -1;
        bool edge = false;
        for (size_t n = 0; n < parts.size(); ++n) {
            if (c.parts[n].tone == 0)
                continue;
            if (t0 >= parts[n].sound_from + margin && t1 <= parts[n].sound_to - margin)
                playing = int(n);
            else if (t1 > parts[n].sound_from - margin && t0 < parts[n].sound_to + margin)
                edge = true;
        }
        if (edge && playing < 0)
            continue;
        const float* w = pcm.data() + from;
        char when[80];
        std::snprintf(when, sizeof when, "%.2f s: ", t0 - origin);
        if (playing < 0) {
            if (std::fabs(*std::max_element(w, w + window, [](float a, float b) { return std::fabs(a) < std::fabs(b); }))
                >= 0.02f)
                wrong.push_back(when + std::string("sound where no part plays"));
            continue;
        }
        const double own = level_at(w, window, c.parts[size_t(playing)].tone);
        if (own < 0.03) {
            wrong.push_back(when + std::string("part ") + std::to_string(playing) + "'s tone missing");
            continue;
        }
        for (size_t n = 0; n < parts.size(); ++n)
            if (int(n) != playing && c.parts[n].tone > 0 && level_at(w, window, c.parts[n].tone) > own / 4)
                wrong.push_back(when + std::string("part ") + std::to_string(n) + "'s tone in part " +
                                std::to_string(playing) + "'s");
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

std::string join_case_name(const testing::TestParamInfo<JoinCase>& info)
{
    std::string name;
    for (const char ch : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(ch)) != 0)
            name += ch;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recordings, SourceJoins, testing::ValuesIn(join_cases()), join_case_name);

} // namespace

namespace {

// A movie whose sample table gives one frame a duration of 160 000 000 s (a
// damaged or joined table), read by our own movie reader and through
// FFmpeg, whose demuxer times the frames after it past any clock and marks
// them, past the track's edit, to be dropped: the frames after it follow it,
// on one warning line, the job goes on, and the console snapshot of frame k
// is the render's.
struct SampleTableCase {
    const char* name;
    const char* codec; // ffmpeg's options
    const char* extension;
    // The output frames frame 9 lasts: the step before it, or, where
    // B-frames are reordered across it, the four periods their presentation
    // times keep.
    int held = 1;
};

class SourceJoinedSampleTable : public testing::TestWithParam<SampleTableCase> {};

TEST_P(SourceJoinedSampleTable, FrameLastingPastAnyClockIsFollowed)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const SampleTableCase& c = GetParam();
    const fs::path dir = clitest::fresh_dir("source_joins", std::string("sample_table_") + c.name);
    const fs::path made = dir / (std::string("made") + c.extension), source = dir / (std::string("source") + c.extension);
    // Frame 9 lasts 4 periods: the table's one entry of duration 4.
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + ":r=25 -vf \"trim=end_frame=20," + numbering(0) +
                   ",setpts='(N+if(gte(N\\,10)\\,3\\,0))/25/TB'\" -fps_mode passthrough " + c.codec +
                   " -video_track_timescale 25 " + shell_quote(made.string())));
    testsupport::Bytes bytes = testsupport::read_file(made);
    const std::string stts = "stts";
    const auto at = std::search(bytes.begin(), bytes.end(), stts.begin(), stts.end());
    ASSERT_NE(at, bytes.end());
    const size_t table = size_t(at - bytes.begin()) + 8;
    const auto be32 = [&](size_t i) {
        return uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
    };
    bool patched = false;
    for (uint32_t e = 0; e < be32(table); ++e) {
        const size_t duration = table + 4 + 8 * e + 4;
        if (be32(duration) != 4)
            continue;
        const uint32_t far = 4000000000u; // 160 000 000 s at 25 ticks a second
        for (int b = 0; b < 4; ++b)
            bytes[duration + size_t(b)] = uint8_t(far >> (24 - 8 * b));
        patched = true;
    }
    ASSERT_TRUE(patched);
    testsupport::write_file(source, bytes);

    const CmdResult r = render(source.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"),
              std::vector<std::string>{"WARNING : Video file : 1 frame lasting 160000000 s, past any real clock (a "
                                       "damaged or joined sample table) : the frames after follow the one before"})
        << r.out;
    std::vector<int> all;
    for (int k = 0; k < 20; ++k)
        all.insert(all.end(), size_t(k == 9 ? c.held : 1), k);
    EXPECT_EQ(frame_numbers((dir / "movie.mov").string()), all);
    for (const int k : {0, 9, 10, 11, 12, 15, 19}) {
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source.string(), "-frame", std::to_string(k),
                                     "-output_format", "png", "-o", shot.string()});
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{all[size_t(k)]}) << "snapshot " << k;
    }
}

const SampleTableCase kSampleTableCases[] = {
    {"our_movie_reader", "-c:v prores_ks -f mov", ".mov"},
    {"h264_through_ffmpeg", "-c:v libx264 -bf 0 -f mp4", ".mp4"},
    // With B-frames the long step falls inside a group of pictures: the
    // pictures decoded before it but shown after it keep their places
    // among those decoded after it.
    {"h264_b_frames_through_ffmpeg", "-c:v libx264 -bf 2 -f mp4", ".mp4", 4},
};

INSTANTIATE_TEST_SUITE_P(Readers, SourceJoinedSampleTable, testing::ValuesIn(kSampleTableCases),
    [](const testing::TestParamInfo<SampleTableCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// MPEG-2 in a program stream of 2048-byte packs, its pictures small enough
// to share one (a VCD's or DVD's low-resolution recording): only the first
// picture a pack begins carries a time, and FFmpeg guesses the others' from
// the one before, some a picture or two back. Each picture shows where its
// order puts it: no join is read into the guesses, no picture is lost or
// shown twice, the last one too, and the console snapshot of frame k is the
// render's. Joined, each part follows the one before.
struct SharedPackCase {
    const char* name;
    const char* size;
    int b_frames;
    int parts; // recordings of 150 pictures joined end to end, each from time 0
};

class SourceSharedPacks : public testing::TestWithParam<SharedPackCase> {};

TEST_P(SourceSharedPacks, EveryPictureShowsInItsOrder)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const SharedPackCase& c = GetParam();
    const fs::path dir = clitest::fresh_dir("source_joins", std::string("shared_packs_") + c.name);
    constexpr int kFrames = 150;
    testsupport::Bytes joined_bytes;
    for (int n = 0; n < c.parts; ++n) {
        const fs::path part = dir / ("p" + std::to_string(n) + ".mpg");
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::string(c.size) + ":r=" + std::to_string(kRate) +
                       " -f lavfi -i sine=frequency=500:sample_rate=48000 -vf \"trim=end_frame=" + std::to_string(kFrames) +
                       "," + numbering(n * kFrames) + "\" -c:v mpeg2video -q:v 4 -bf " + std::to_string(c.b_frames) +
                       " -g 15 -c:a mp2 -shortest -packetsize 2048 -f vob " + shell_quote(part.string())));
        const testsupport::Bytes bytes = testsupport::read_file(part);
        joined_bytes.insert(joined_bytes.end(), bytes.begin(), bytes.end());
    }
    const fs::path source = dir / "source.mpg";
    testsupport::write_file(source, joined_bytes);

    const CmdResult r = render(source.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> said;
    if (c.parts > 1) {
        std::string at;
        for (int n = 1; n < c.parts; ++n)
            at += (at.empty() ? "" : ", ") + seconds_text(double(n * kFrames) / kRate);
        said.push_back("WARNING : Video file : recordings joined end to end (times jump) at " + at +
                       " : each part follows the one before");
    }
    EXPECT_EQ(lines_starting(r.out, "WARNING"), said) << r.out;
    std::vector<int> all(size_t(c.parts * kFrames));
    for (size_t k = 0; k < all.size(); ++k)
        all[k] = int(k);
    const std::vector<int> shown = frame_numbers((dir / "movie.mov").string());
    EXPECT_EQ(shown, all);
    for (const int k : {0, 41, 44, kFrames - 1, kFrames, int(all.size()) - 1}) {
        if (size_t(k) >= all.size())
            continue;
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source.string(), "-frame", std::to_string(k),
                                     "-output_format", "png", "-o", shot.string()});
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{k}) << "snapshot " << k;
    }
}

const SharedPackCase kSharedPackCases[] = {
    {"128x96_two_b_frames", "128x96", 2, 1},
    {"128x96_three_b_frames", "128x96", 3, 1},
    {"176x144_two_b_frames", "176x144", 2, 1},
    {"128x96_two_b_frames_joined", "128x96", 2, 2},
    {"176x144_three_b_frames_joined", "176x144", 3, 2},
};

INSTANTIATE_TEST_SUITE_P(SmallPictures, SourceSharedPacks, testing::ValuesIn(kSharedPackCases),
    [](const testing::TestParamInfo<SharedPackCase>& info) { return std::string(info.param.name); });

} // namespace
