#include "tests/cli/timing_oracle.h"

#include "tests/cli/cli_run.h"
#include "tests/cli/numbered_frames.h"
#include "tests/mpeg_clock_times.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;
using clitest::lines_starting;
using clitest::probe_values;
using clitest::frame_numbers;
using clitest::shell_quote;

namespace timing_oracle {
namespace {

constexpr int kWidth = clitest::kNumberedWidth, kHeight = clitest::kNumberedHeight;
// The pictures carry their numbers in three bands: up to 999 frames.
constexpr int kMostFrames = 999;

// A small random sequence of the seed's own.
class Draw {
public:
    explicit Draw(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t next()
    {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 8) & 0xFFFFFF;
    }
    int between(int low, int high) { return low + int(next() % uint32_t(high - low + 1)); }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[next() % N];
    }
    bool chance(int percent) { return int(next() % 100) < percent; }

private:
    uint32_t state_;
};

const char* container_name(Container c)
{
    switch (c) {
    case Container::Mp4: return "mp4";
    case Container::Mov: return "mov";
    case Container::Mkv: return "mkv";
    case Container::Ts: return "ts";
    case Container::Ps: return "mpg";
    case Container::Flv: return "flv";
    case Container::Avi: return "avi";
    case Container::Webm: return "webm";
    }
    return "?";
}

const char* shape_name(Shape s)
{
    switch (s) {
    case Shape::Steady: return "steady";
    case Shape::Drops: return "drops";
    case Shape::Hold: return "hold";
    case Shape::Idle: return "idle";
    case Shape::SameGrid: return "same-grid";
    case Shape::TwoRates: return "two-rates";
    case Shape::LateChange: return "late-change";
    case Shape::Back: return "back";
    }
    return "?";
}

// Containers whose rate is read from windows at the file's two ends (no
// index of every frame, not read through): a change past the first ten
// seconds is shown at the first rate.
bool timed_by_windows(Container c)
{
    return c == Container::Mkv || c == Container::Webm || c == Container::Flv;
}

// The seconds of each source frame as the generator stamps it (before the
// wander and the container's rounding).
std::vector<double> stamps(const Source& s)
{
    std::vector<double> at;
    double t = 0.0;
    for (const Stretch& st : s.stretches)
        for (int i = 0; i < st.frames; ++i) {
            if (!at.empty())
                t += i == 0 ? st.gap : st.step / st.rate.fps();
            at.push_back(t);
        }
    return at;
}

// Whether the clip's times, wandering as they do, tell apart the two
// members of its rate's family (24 and 23.976 fps lie 0.1 % apart): the
// standard error of a period fitted by least squares over the slots of each
// stretch (each placed on its own after a step back), against the 0.1 %. A
// clock stepped back every dozen frames, or a clip of a few, holds too few
// slots in a row to tell them, whatever reads it.
bool members_told_apart(const Source& s)
{
    if (!(s.wander > 0.0))
        return true;
    const std::vector<double> at = stamps(s);
    const double fps = s.expected.fps();
    std::vector<int> from(s.back_from.begin(), s.back_from.end());
    std::sort(from.begin(), from.end());
    from.push_back(int(at.size()));
    double spread = 0.0; // of the slots about each stretch's mean
    size_t first = 0;
    for (const int f : from) {
        const size_t end = std::min(size_t(std::max(f, 0)), at.size());
        if (end <= first)
            continue;
        double mean = 0.0;
        for (size_t i = first; i < end; ++i)
            mean += std::round(at[i] * fps);
        mean /= double(end - first);
        for (size_t i = first; i < end; ++i)
            spread += (std::round(at[i] * fps) - mean) * (std::round(at[i] * fps) - mean);
        first = end;
    }
    // A sine's root mean square is its peak over the root of two.
    const double error = spread > 0.0 ? s.wander / std::sqrt(2.0) / std::sqrt(spread) : HUGE_VAL;
    return 0.001 / fps > 3.0 * error;
}

// setpts's expression of frame N's time in seconds.
std::string time_expression(const Source& s)
{
    std::string expr;
    std::string close;
    int first = 0;
    double start = s.start;
    char text[200];
    for (size_t i = 0; i < s.stretches.size(); ++i) {
        const Stretch& st = s.stretches[i];
        if (i > 0)
            start += s.stretches[i - 1].step / s.stretches[i - 1].rate.fps() * (s.stretches[i - 1].frames - 1) +
                st.gap;
        std::snprintf(text, sizeof text, "%.9f+(N-%d)*%u*%u/%u", start, first, st.step, st.rate.den, st.rate.num);
        if (i + 1 < s.stretches.size()) {
            expr += "if(lt(N\\," + std::to_string(first + st.frames) + ")\\," + text + "\\,";
            close += ")";
        } else {
            expr += text;
        }
        first += st.frames;
    }
    expr += close;
    if (s.wander > 0.0) {
        std::snprintf(text, sizeof text, "+%.6f*sin(N*1.7)", s.wander);
        expr = "(" + expr + ")" + text;
    }
    return expr;
}

// The numbered pictures, with grain so that they weigh what a recording's do.
std::string grained_numbering()
{
    return clitest::numbering() + ",noise=alls=12:allf=t";
}

std::string video_options(const Source& s)
{
    const std::string x264 = s.b_frames
        ? "-c:v libx264 -preset veryfast -bf " + std::to_string(s.b_count) + " -pix_fmt yuv420p"
        : "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    const std::string ts = std::to_string(s.timescale);
    switch (s.container) {
    case Container::Mp4:
        return x264 + " -enc_time_base:v 1:" + ts + " -video_track_timescale " + ts + " -c:a aac -f mp4";
    case Container::Mov:
        // H.264 in a QuickTime file is read by FFmpeg, ProRes by our reader.
        return (s.h264 ? x264 : std::string("-c:v prores_ks -profile:v 0")) + " -enc_time_base:v 1:" + ts +
            " -video_track_timescale " + ts + " -c:a pcm_s16le -f mov";
    case Container::Webm:
        return "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p -c:a libopus -f webm";
    case Container::Mkv: return x264 + " -c:a aac -f matroska";
    case Container::Ts:
        return (s.mpeg2 ? std::string("-c:v mpeg2video -q:v 3") + (s.b_frames ? " -bf 2" : " -bf 0") : x264) +
            " -c:a aac -f mpegts";
    case Container::Ps: return std::string("-c:v mpeg2video -q:v 3") + (s.b_frames ? " -bf 2" : " -bf 0") +
            // Packs small enough that each picture starts one, which then
            // carries its time (or a DVD's, of pictures large enough).
            " -packetsize " + std::to_string(s.pack) + " -c:a mp2 -f vob";
    case Container::Flv: return x264 + " -c:a aac -f flv";
    case Container::Avi:
        return std::string("-c:v mpeg4 -q:v 2") + (s.b_frames ? " -bf 2" : " -bf 0") + " -c:a pcm_s16le -f avi";
    }
    return "";
}

// Matroska: the clip is written with its times `kBackOrigin` seconds on, a
// cluster beginning at each key frame, and each cluster's time (and its
// cue's) then goes back by the stretches begun at or before it: a file whose
// times go back as a muxer that restarted its clock writes it. The times
// keep the width of their elements.
constexpr double kBackOrigin = 1000.0;

// The unsigned integer of `n` bytes at `at`, big-endian.
uint64_t be_value(const std::string& bytes, size_t at, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

void put_be_value(std::string* bytes, size_t at, size_t n, uint64_t v)
{
    for (size_t i = n; i > 0; --i, v >>= 8)
        (*bytes)[at + i - 1] = char(v & 0xFF);
}

// The length of the EBML variable-size integer at `at` (0 where none).
size_t vint_length(const std::string& bytes, size_t at)
{
    if (at >= bytes.size())
        return 0;
    const uint8_t first = uint8_t(bytes[at]);
    for (size_t n = 1; n <= 8; ++n)
        if (first & (0x80u >> (n - 1)))
            return n;
    return 0;
}

uint64_t vint_value(const std::string& bytes, size_t at, size_t n)
{
    return be_value(bytes, at, n) & ((uint64_t(1) << (7 * n)) - 1);
}

// The element with the one-byte `id` among the children from `at` to `end`:
// where its value begins and its length; false where there is none.
bool child_of(const std::string& bytes, size_t at, size_t end, uint8_t id, size_t* value, size_t* length)
{
    while (at < end && at < bytes.size()) {
        size_t id_length = vint_length(bytes, at);
        if (id_length == 0)
            return false;
        const size_t size_at = at + id_length;
        const size_t n = vint_length(bytes, size_at);
        if (n == 0 || size_at + n > bytes.size())
            return false;
        const uint64_t size = vint_value(bytes, size_at, n);
        if (id_length == 1 && uint8_t(bytes[at]) == id) {
            *value = size_at + n;
            *length = size_t(size);
            return *value + *length <= bytes.size();
        }
        at = size_at + n + size_t(size);
    }
    return false;
}

bool move_clusters_back(const Source& s, const fs::path& file)
{
    const testsupport::Bytes raw = testsupport::read_file(file);
    std::string bytes(raw.begin(), raw.end());
    const std::string segment_id("\x18\x53\x80\x67", 4);
    const size_t segment = bytes.find(segment_id);
    if (segment == std::string::npos)
        return false;
    const size_t segment_data = segment + 4 + vint_length(bytes, segment + 4);
    // Where each stretch begins, in the file's milliseconds.
    const std::vector<double> at = stamps(s);
    std::vector<double> from_ms;
    for (const int f : s.back_from)
        from_ms.push_back((kBackOrigin + s.start + at[size_t(f)]) * 1000.0);
    // A cluster begins at the key frame of a stretch, or at the sound just
    // before it.
    const double early = 500.0 / s.expected.fps() + 30.0;
    const auto back_ms = [&](uint64_t time) {
        int count = 0;
        for (const double f : from_ms)
            count += double(time) + early >= f;
        return uint64_t(std::llround(count * s.back * 1000.0));
    };
    // The segment's elements: each cluster's position (from the segment's
    // data) and its time's back, and the cues.
    std::vector<std::pair<uint64_t, uint64_t>> moved;
    size_t cues = std::string::npos;
    for (size_t e = segment_data; e < bytes.size();) {
        const size_t id_length = vint_length(bytes, e);
        const size_t n = id_length == 0 ? 0 : vint_length(bytes, e + id_length);
        if (n == 0 || e + id_length + n > bytes.size())
            return false;
        const uint64_t id = be_value(bytes, e, id_length);
        const size_t data = e + id_length + n;
        const size_t next = data + size_t(vint_value(bytes, e + id_length, n));
        if (id == 0x1C53BB6B)
            cues = e;
        size_t value = 0, length = 0;
        if (id == 0x1F43B675 && child_of(bytes, data, std::min(next, data + 64), 0xE7, &value, &length) &&
            length > 0 && length <= 8) {
            const uint64_t time = be_value(bytes, value, length);
            const uint64_t back = back_ms(time);
            if (back >= time || (time - back) >> (8 * (length - 1)) == 0)
                return false; // the time would change its width
            put_be_value(&bytes, value, length, time - back);
            moved.push_back({uint64_t(e - segment_data), back});
        }
        e = next;
    }
    if (moved.empty())
        return false;
    // The cue points: their times go back with the cluster they point at.
    if (cues != std::string::npos) {
        const size_t n = vint_length(bytes, cues + 4);
        const size_t end = std::min(bytes.size(), cues + 4 + n + size_t(vint_value(bytes, cues + 4, n)));
        for (size_t p = cues + 4 + n; p < end;) {
            const size_t id_length = vint_length(bytes, p);
            const size_t pn = id_length == 0 ? 0 : vint_length(bytes, p + id_length);
            if (pn == 0)
                return false;
            const size_t data = p + id_length + pn;
            const size_t data_end = data + size_t(vint_value(bytes, p + id_length, pn));
            p = data_end;
            if (id_length != 1 || uint8_t(bytes[data - pn - 1]) != 0xBB)
                continue; // not a cue point (its checksum)
            size_t time_at = 0, time_length = 0, track_at = 0, track_length = 0, pos_at = 0, pos_length = 0;
            if (!child_of(bytes, data, data_end, 0xB3, &time_at, &time_length) ||
                !child_of(bytes, data, data_end, 0xB7, &track_at, &track_length) ||
                !child_of(bytes, track_at, track_at + track_length, 0xF1, &pos_at, &pos_length))
                return false;
            const uint64_t pos = be_value(bytes, pos_at, pos_length);
            const auto cluster = std::find_if(moved.begin(), moved.end(),
                [pos](const std::pair<uint64_t, uint64_t>& m) { return m.first == pos; });
            const uint64_t time = be_value(bytes, time_at, time_length);
            if (cluster != moved.end()) {
                if (cluster->second >= time || (time - cluster->second) >> (8 * (time_length - 1)) == 0)
                    return false;
                put_be_value(&bytes, time_at, time_length, time - cluster->second);
            }
        }
    }
    testsupport::write_file(file, testsupport::Bytes(bytes.begin(), bytes.end()));
    return true;
}

// MP4 keeps decode times that only go forward; its presentation times go
// back: frame N's shows `back` seconds earlier for each stretch begun at or
// before it in decoding order, all of them shown as late at first as they
// go back in all (a presentation time is never before its decode time).
// Without an edit list, whose span FFmpeg would cut such times to.
std::string mp4_back_filter(const Source& s)
{
    std::string steps;
    for (const int f : s.back_from)
        steps += "-gte(N\\," + std::to_string(f) + ")";
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", s.back);
    return " -bsf:v \"setts=pts=PTS+" + std::string(text) + "*(" + std::to_string(s.back_from.size()) + steps +
        ")/TB\" -use_editlist 0 -an";
}

// Transport and program streams keep both times of a picture in its PES
// header, and their clock in the packets: a clock set back while it
// records takes them all back together. The clip is written with steady
// times, then each timed PES header of the video goes back by `back`
// seconds for each stretch begun at or before its picture in decoding
// order, the first stretch raised by all of them (a time is never
// negative); each clock reference (a transport packet's PCR, a pack's SCR)
// goes with the next timed PES header after it.
bool step_mpeg_stream_back(const Source& s, const fs::path& file)
{
    // Each picture's decode time in decoding order, as written (FFmpeg's
    // guess where a picture has no time of its own, which no header names).
    std::vector<int64_t> dts;
    for (const std::string& t : probe_values(file.string(), "v:0", "packet=dts"))
        dts.push_back(t.rfind("N/A", 0) == 0 ? INT64_MIN : std::stoll(t));
    if (dts.empty())
        return false;
    const int64_t back = std::llround(s.back * 90000.0);
    const auto shift_of = [&](uint64_t decode_time) -> int64_t {
        size_t d = 0;
        for (size_t i = 0; i < dts.size(); ++i)
            if (dts[i] != INT64_MIN && std::llabs(dts[i] - int64_t(decode_time)) <
                    std::llabs(dts[d] == INT64_MIN ? INT64_MAX / 2 : dts[d] - int64_t(decode_time)))
                d = i;
        int64_t steps = int64_t(s.back_from.size());
        for (const int f : s.back_from)
            steps -= int64_t(d) >= f;
        return steps * back;
    };
    const testsupport::Bytes raw = testsupport::read_file(file);
    std::string bytes(raw.begin(), raw.end());
    const auto stamps_found = testsupport::clock_stamps(bytes, s.container == Container::Ts);
    if (stamps_found.empty())
        return false;
    // Each clock reference moves with the next PES header's picture (the
    // clip has no sound).
    int64_t next_shift = 0;
    for (size_t i = stamps_found.size(); i-- > 0;) {
        const testsupport::ClockStamp& st = stamps_found[i];
        if (st.kind == testsupport::ClockStamp::Pes)
            next_shift = shift_of(st.decoded);
        testsupport::move_clock_stamp(&bytes, st, next_shift);
    }
    testsupport::write_file(file, testsupport::Bytes(bytes.begin(), bytes.end()));
    return true;
}

bool write_source(const Source& s, const fs::path& file)
{
    const std::vector<double> at = stamps(s);
    const int frames = int(at.size());
    // AVI counts frames of one rate: its times are whole frames of it.
    const Rate base = s.container == Container::Avi ? s.expected : Rate{s.timescale, 1};
    char tb[64];
    std::snprintf(tb, sizeof tb, "settb=%u/%u", base.den, base.num);
    const std::string pts = "setpts='round((" + time_expression(s) + ")/TB)'";
    char tone[160];
    std::snprintf(tone, sizeof tone, " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=%.3f",
        at.back() + 1.0 / s.expected.fps());
    // Times that go back do so at a key frame (where a Matroska cluster
    // begins), so that the pictures decoded before it all show before it.
    std::string back;
    const bool mpeg_stream = s.container == Container::Ts || s.container == Container::Ps;
    if (s.shape == Shape::Back && s.back_anywhere) {
        // The filter's ticks are taken in the muxer's time base: Matroska's,
        // WebM's and FLV's milliseconds, which the encoder must then count
        // in too, or the steps shrink to a few of them.
        const bool ms = s.container == Container::Mkv || s.container == Container::Webm ||
            s.container == Container::Flv;
        back = mpeg_stream ? " -an" : (ms ? " -enc_time_base:v 1:1000" : "") + mp4_back_filter(s);
    } else if (s.shape == Shape::Back) {
        back = " -force_key_frames \"expr:0";
        for (const int f : s.back_from)
            back += "+eq(n," + std::to_string(f) + ")";
        back += "\"";
    }
    if (s.shape == Shape::Back && s.back_anywhere) {
    } else if (s.shape == Shape::Back && s.container == Container::Mkv) {
        char text[80];
        std::snprintf(text, sizeof text, " -output_ts_offset %.0f", kBackOrigin);
        back += text;
    } else if (s.shape == Shape::Back) {
        back += mp4_back_filter(s);
    }
    const std::string size = s.size.empty() ? std::to_string(kWidth) + "x" + std::to_string(kHeight) : s.size;
    const bool written = clitest::sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + size + ":r=" + std::to_string(s.expected.num) + "/" +
                       std::to_string(s.expected.den) + tone + " -vf \"trim=end_frame=" + std::to_string(frames) +
                       "," + grained_numbering() + "," + tb + "," + pts + "\" -fps_mode passthrough " +
                       video_options(s) + back + " " + shell_quote(file.string()));
    if (written && s.shape == Shape::Back && s.back_anywhere && mpeg_stream)
        return step_mpeg_stream_back(s, file);
    return written && (s.shape != Shape::Back || s.back_anywhere || s.container != Container::Mkv ||
                          move_clusters_back(s, file));
}

// What the display-interval rule gives for a source, from its frames' times
// in ticks of its time base: for each output frame the source frame it
// shows, the times of the frames it shows none of (in seconds from the
// first frame), and how many output frames there may be (the last frame
// lasts one frame, or up to the step before it).
struct Expected {
    std::vector<int> shown;
    std::vector<double> unshown_seconds;
    size_t fewest = 0, most = 0;
};

Expected expected_frames(const std::vector<int64_t>& ticks, int64_t tb_num, int64_t tb_den,
    const std::vector<int>& numbers, const Rate& rate)
{
    Expected e;
    std::vector<size_t> order(ticks.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ticks[a] < ticks[b]; });
    const int64_t first = ticks[order.front()];
    // The output frame nearest the time, a half rounded up.
    const auto slot = [&](int64_t t) {
        const __int128 num = __int128(2) * (t - first) * tb_num * rate.num + __int128(tb_den) * rate.den;
        const __int128 den = __int128(2) * tb_den * rate.den;
        return int64_t(num / den);
    };
    const int64_t last = slot(ticks[order.back()]);
    const int64_t before_last = order.size() > 1 ? slot(ticks[order[order.size() - 2]]) : last;
    e.fewest = size_t(last + 1);
    e.most = e.fewest + size_t(std::max<int64_t>(last - before_last - 1, 0));
    e.shown.assign(e.most, numbers[order.front()]);
    for (size_t j = 0; j < order.size(); ++j) {
        const int64_t from = slot(ticks[order[j]]);
        const int64_t to = j + 1 < order.size() ? slot(ticks[order[j + 1]]) : int64_t(e.most);
        if (to <= from) {
            e.unshown_seconds.push_back(double(ticks[order[j]] - first) * double(tb_num) / double(tb_den));
            continue;
        }
        for (int64_t k = std::max<int64_t>(from, 0); k < to && k < int64_t(e.most); ++k)
            e.shown[size_t(k)] = numbers[order[j]];
    }
    return e;
}

// Times that go back, in the order the frames are decoded: each stretch
// from a time below the one before (or on it, where the file's own packets
// carry that time twice) follows the stretch before, from one period after
// its latest time (or, with `places`, from each of those in turn, in
// ticks). `ticks` become the times shown; returns where each stretch after
// the first begins, in seconds from the first frame.
std::vector<double> follow_stretches(std::vector<int64_t>* ticks, int64_t tb_num, int64_t tb_den, const Rate& rate,
    const std::multiset<int64_t>& packet_times, const std::vector<int64_t>* given = nullptr)
{
    std::vector<double> joins;
    if (ticks->empty())
        return joins;
    const int64_t period = std::llround(double(tb_den) * rate.den / (double(tb_num) * rate.num));
    int64_t shift = 0, latest = (*ticks)[0], previous = (*ticks)[0];
    std::vector<int64_t> places;
    for (size_t i = 0; i < ticks->size(); ++i) {
        int64_t& t = (*ticks)[i];
        // A time on the one before is a step back of one frame where the
        // time base is finer than the rate (two ticks and more a period)
        // and the packets carry it twice (not a time the decoder gave two
        // pictures).
        if (t < previous || (i > 0 && t == previous && period > 2 && packet_times.count(t) > 1)) {
            const int64_t place =
                given != nullptr && places.size() < given->size() ? (*given)[places.size()] : latest + shift + period;
            shift = place - t;
            latest = t;
            places.push_back(place);
        }
        previous = t;
        latest = std::max(latest, t);
        t += shift;
    }
    const int64_t first = *std::min_element(ticks->begin(), ticks->end());
    for (const int64_t p : places)
        joins.push_back(double(p - first) * double(tb_num) / double(tb_den));
    return joins;
}

// A transport or program stream keeps its decode times beside the
// presentation times, and both go back together: each stretch from a
// decode time below the one before (in the order the packets come), or
// more than ten seconds past it (FFmpeg takes a time over a minute below
// the first for its clock's wrap, and puts it 26 hours on), follows
// the stretch before on that clock, from one period after its last decode
// time, every picture's presentation time moved as its packet's. `ticks`,
// the presentation times of the pictures as the decoder gives them out,
// become the times shown; returns where each stretch after the first
// begins (its first packet's time shown), in seconds from the first frame.
// A stretch's first picture shown that the decode clock puts within half
// a period of a picture shown before it (which shows a period or more
// past its decode time: a frame dropped before it) follows that picture by
// a period, and so does the rest of the stretch. A picture decoded before
// a stretch began but shown after one of its pictures (a clock set back
// inside a group of pictures: the reference picture the B-pictures before
// the step refer to) is that recording's next picture: it shows one period
// after the picture before it, the clock it was stamped by having been
// left.
// Empty, `ticks` left as they are, where a picture is not found among the
// packets by its place in the file.
std::vector<double> follow_decode_clock(const std::string& file, std::vector<int64_t>* ticks, int64_t tb_num,
    int64_t tb_den, const Rate& rate)
{
    std::vector<double> joins;
    const auto number = [](const std::string& t) { return t.rfind("N/A", 0) == 0 || t.empty() ? INT64_MIN
                                                                                               : std::stoll(t); };
    const int64_t period = std::llround(double(tb_den) * rate.den / (double(tb_num) * rate.num));
    const int64_t far = std::llround(10.0 * double(tb_den) / double(tb_num));
    std::map<int64_t, std::pair<int64_t, size_t>> shift_at; // of each packet, and its stretch, by its place in the file
    std::vector<int64_t> places;
    int64_t shift = 0, previous = INT64_MIN;
    for (const std::string& line : probe_values(file, "v:0", "packet=pts,dts,pos")) {
        const std::vector<std::string> f = clitest::csv_fields(line);
        if (f.size() < 3)
            continue;
        const int64_t pts = number(f[0]), dts = number(f[1]), pos = number(f[2]);
        if (dts != INT64_MIN && previous != INT64_MIN && (dts < previous || dts - previous > far)) {
            shift = previous + shift + period - dts;
            places.push_back((pts != INT64_MIN ? pts : dts) + shift);
        }
        if (dts != INT64_MIN)
            previous = dts;
        if (pos != INT64_MIN)
            shift_at[pos] = {shift, places.size()};
    }
    const std::vector<std::string> frames = probe_values(file, "v:0", "frame=pts,pkt_pos");
    if (frames.size() != ticks->size())
        return joins;
    std::vector<int64_t> moved = *ticks;
    std::vector<size_t> stretch(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<std::string> f = clitest::csv_fields(frames[i]);
        const auto at = f.size() < 2 ? shift_at.end() : shift_at.find(number(f[1]));
        if (at == shift_at.end())
            return joins;
        moved[i] += at->second.first;
        stretch[i] = at->second.second;
    }
    // Each stretch's first picture shown comes after every picture shown
    // before it: where the picture before the step shows later than the
    // decode clock puts the stretch (a frame dropped before it), the
    // stretch follows that picture.
    for (size_t k = 1; k <= places.size(); ++k) {
        const auto first_shown = std::find(stretch.begin(), stretch.end(), k);
        if (first_shown == stretch.end())
            continue;
        const size_t i = size_t(first_shown - stretch.begin());
        int64_t latest = INT64_MIN;
        for (size_t j = 0; j < i; ++j)
            if (stretch[j] < k)
                latest = std::max(latest, moved[j]);
        if (latest == INT64_MIN || moved[i] - latest >= period / 2)
            continue;
        const int64_t by = latest + period - moved[i];
        for (size_t j = 0; j < moved.size(); ++j)
            if (stretch[j] >= k)
                moved[j] += by;
        for (size_t p = k - 1; p < places.size(); ++p)
            places[p] += by;
    }
    // The pictures come out in the order they show: one at or before the
    // picture before it (its time stepped back where the decode times did
    // not, a P-picture shown two periods and more past its decode time
    // before it) shows a period after it.
    size_t latest = 0; // the latest stretch of a picture shown
    for (size_t i = 0; i < moved.size(); ++i) {
        if (i > 0 && (stretch[i] < latest || moved[i] <= moved[i - 1]))
            moved[i] = moved[i - 1] + period;
        latest = std::max(latest, stretch[i]);
    }
    *ticks = moved;
    const int64_t first = *std::min_element(ticks->begin(), ticks->end());
    for (const int64_t p : places)
        joins.push_back(double(p - first) * double(tb_num) / double(tb_den));
    return joins;
}

std::string joins_line(const std::vector<double>& joins)
{
    std::string at;
    char text[40];
    for (const double j : joins) {
        std::snprintf(text, sizeof text, "%.3f s", j);
        at += (at.empty() ? "" : ", ") + std::string(text);
    }
    return "WARNING : Video file : recordings joined end to end (times jump) at " + at +
        " : each part follows the one before";
}

// Whether two lines say the same but for the times of stretches placed
// after a step back (where they begin, the frames of them left out), a
// quarter of a period apart at most for each stretch so far: a stretch
// follows the one before by its last frame's duration or step, which the
// container rounds and the clock's wander moves.
bool same_joins(const std::string& a, const std::string& b, double period)
{
    if (a.size() != b.size())
        return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(std::isdigit(uint8_t(a[i])) && std::isdigit(uint8_t(b[i]))))
            return false;
    std::vector<double> x, y;
    for (const auto& [line, out] : {std::pair{&a, &x}, std::pair{&b, &y}})
        for (size_t i = 0; i < line->size();) {
            size_t used = 0;
            if (std::isdigit(uint8_t((*line)[i]))) {
                out->push_back(std::stod(line->substr(i), &used));
                i += used;
            } else {
                ++i;
            }
        }
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i] - y[i]) > 0.0015 + double(i + 1) * period / 4.0)
            return false;
    return true;
}

std::string unshown_line(const std::vector<double>& lost, const Rate& rate)
{
    const std::string r = rate.den == 1 ? std::to_string(rate.num) : rate.text();
    char text[200];
    if (lost.size() == 1)
        std::snprintf(text, sizeof text,
            "WARNING : Video file : 1 frame at %.3f s comes faster than %s fps and is not shown", lost.front(),
            r.c_str());
    else
        std::snprintf(text, sizeof text,
            "WARNING : Video file : %zu frames from %.3f s to %.3f s come faster than %s fps and are not shown",
            lost.size(), lost.front(), lost.back(), r.c_str());
    return text;
}

clitest::CmdResult run_bounded(const std::vector<std::string>& args)
{
    int status = 0;
    clitest::CmdResult r;
    r.out = testsupport::capture("timeout 300 " + clitest::cmd_line(args) + " 2>/dev/null", &status);
    r.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

std::string Rate::text() const
{
    return std::to_string(num) + "/" + std::to_string(den);
}

std::string Source::name() const
{
    std::ostringstream s;
    s << "seed " << seed << ": " << shape_name(shape) << " at " << expected.text() << " in "
      << container_name(container);
    if (b_frames)
        s << " with " << b_count << " B-frames";
    if (container == Container::Mov && h264)
        s << " (H.264)";
    if (container == Container::Ts && shape == Shape::Back)
        s << (mpeg2 ? " (MPEG-2)" : " (H.264)");
    if (!size.empty())
        s << ", pictures " << size;
    if (shape == Shape::Back) {
        s << ", back " << back * 1000.0 << " ms " << (back_from.size() > 1 ? "every few frames" : "once")
          << (back_anywhere ? " anywhere" : " at key frames");
        if (stretches.size() > 1)
            s << ", frames dropped beside";
    }
    if (wander > 0.0)
        s << ", wandering " << wander * 1000.0 << " ms";
    if (container == Container::Mp4 || container == Container::Mov)
        s << ", 1/" << timescale;
    if (start > 0.0)
        s << ", from " << start << " s";
    return s.str();
}

bool holds(Container container, Shape shape)
{
    if (shape == Shape::Back)
        return container == Container::Mkv || container == Container::Mp4;
    if (container == Container::Avi)
        return shape != Shape::TwoRates && shape != Shape::LateChange;
    return true;
}

Source make_source(uint32_t seed, Shape shape, Container container)
{
    Draw draw(seed);
    Source s;
    s.seed = seed;
    s.shape = shape;
    s.container = container;
    const Rate standard[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001},
                             {60, 1}, {15, 1}, {25, 2}};
    Rate rate = draw.pick(standard);
    // MPEG-2 (a program stream's) codes 23.976 fps and faster only, and
    // stamps its pictures in periods of its rate.
    if (container == Container::Ps && rate.fps() < 23.9)
        rate = rate.num == 15 ? Rate{30, 1} : Rate{25, 1};
    const auto one = [](int frames, Rate r, int step = 1, double gap = -1.0) {
        return Stretch{frames, r, step, gap < 0.0 ? step / r.fps() : gap};
    };
    switch (shape) {
    case Shape::Steady:
        s.stretches = {one(draw.between(20, 90), rate)};
        break;
    case Shape::Drops: {
        int left = draw.between(3, 5);
        s.stretches.push_back(one(draw.between(8, 20), rate));
        while (left-- > 0)
            s.stretches.push_back(one(draw.between(4, 20), rate, 1, (1 + draw.between(1, 3)) / rate.fps()));
        break;
    }
    case Shape::Hold: {
        const double held = draw.between(3, 30) / 10.0; // seconds
        s.stretches = {one(draw.between(10, 40), rate),
                       one(draw.between(10, 40), rate, 1, std::round(held * rate.fps()) / rate.fps())};
        break;
    }
    case Shape::Idle: {
        rate = draw.chance(50) ? Rate{60, 1} : Rate{60000, 1001};
        const int blink = int(std::lround(rate.fps() / 2.0)); // twice a second
        s.stretches = {one(draw.between(30, 90), rate), one(20, rate, blink), one(draw.between(30, 90), rate)};
        break;
    }
    case Shape::SameGrid: {
        const struct {
            Rate fine;
            int first, second;
        } pairs[] = {{{50, 1}, 2, 1}, {{50, 1}, 1, 2}, {{30, 1}, 1, 2}, {{60, 1}, 2, 1}, {{60, 1}, 1, 2},
                     {{60000, 1001}, 2, 1}, {{30000, 1001}, 2, 1}};
        const auto& p = draw.pick(pairs);
        rate = p.fine;
        s.stretches = {one(draw.between(10, 40), rate, p.first), one(draw.between(10, 40), rate, p.second)};
        break;
    }
    case Shape::TwoRates: {
        const struct {
            Rate a, b;
        } pairs[] = {{{25, 1}, {30, 1}}, {{24, 1}, {30, 1}}, {{30, 1}, {25, 1}}, {{25, 1}, {30000, 1001}},
                     {{25, 1}, {60, 1}}};
        const auto& drawn = draw.pick(pairs);
        // No faster frames than the rate coded.
        const auto& p = container == Container::Ps && drawn.b.num == 60 ? pairs[0] : drawn;
        // Within the first ten seconds, where a window sees both.
        s.stretches = {one(draw.between(10, 40), p.a), one(draw.between(10, 40), p.b)};
        rate = p.a.fps() > p.b.fps() ? p.a : p.b;
        // The preferences' cap of a variable rate.
        if (rate.fps() > 50.0)
            rate = Rate{50, 1};
        s.variable = true;
        break;
    }
    case Shape::Back: {
        // Once, in the first window or past it, or every few frames.
        const int frames = draw.between(40, 120);
        s.stretches = {one(frames, rate)};
        s.back = draw.between(2, 12) / 4.0;
        if (draw.chance(50)) {
            const int every = draw.between(8, 20);
            for (int f = every; f < frames; f += every)
                s.back_from.push_back(f);
        } else if (draw.chance(50)) {
            s.back_from = {draw.between(5, frames - 5)};
        } else {
            // Past the first ten seconds: the file is long enough for its
            // windows not to meet.
            if (rate.fps() > 40.0)
                rate = Rate{25, 1};
            s.stretches = {one(int(std::ceil(24.0 * rate.fps())), rate)};
            s.back_from = {int(std::ceil(15.0 * rate.fps()))};
        }
        break;
    }
    case Shape::LateChange: {
        // Longer than the windows at the file's two ends together: the
        // change lies between them.
        const Rate first{25, 1}, second{30, 1};
        s.stretches = {one(300, first), one(draw.between(360, 420), second)};
        rate = timed_by_windows(container) ? first : second;
        s.variable = !timed_by_windows(container);
        break;
    }
    }
    s.expected = rate;
    // MPEG-2 stamps its pictures in periods of its rate: a stretch at that
    // rate begins on one of them, or its wandering frames, half a period
    // off, may round two to one period (24 or 25, then 30 fps).
    if (container == Container::Ps) {
        double end = 0.0;
        for (size_t i = 0; i < s.stretches.size(); ++i) {
            Stretch& st = s.stretches[i];
            if (i > 0 && st.rate.num == rate.num && st.rate.den == rate.den) {
                const double at = (end + st.gap) * rate.fps();
                if (at - std::floor(at + 1e-6) > 1e-6)
                    st.gap = std::ceil(at) / rate.fps() - end;
            }
            end += (i > 0 ? st.gap : 0.0) + st.step / st.rate.fps() * (st.frames - 1);
        }
    }
    if (container != Container::Avi && container != Container::Mov && shape != Shape::SameGrid && draw.chance(60))
        s.wander = (rate.fps() >= 48 ? draw.between(1, 2) : draw.between(1, 3)) / 1000.0;
    s.b_frames = container != Container::Mov && draw.chance(50);
    // A recording that starts past time 0 (a cut from a longer one).
    if (container != Container::Avi && draw.chance(25))
        s.start = draw.between(1, 50) / 10.0;
    // Matroska's times that go back begin far past 0 already; ffmpeg
    // stamps reordered pictures alike when a later start comes on top.
    if (shape == Shape::Back && container == Container::Mkv)
        s.start = 0.0;
    // On the periods MPEG-2 stamps, or the wander may take a frame past the
    // next one.
    if (container == Container::Ps)
        s.start = std::round(s.start * rate.fps()) / rate.fps();
    const uint32_t scales[] = {90000, 15360, 12800, 30000, 60000};
    s.timescale = container == Container::Mp4 || container == Container::Mov ? draw.pick(scales) : 90000;
    return s;
}

Source make_source(uint32_t seed)
{
    const Shape shapes[] = {Shape::Steady, Shape::Drops,    Shape::Hold,      Shape::Idle,
                            Shape::SameGrid, Shape::TwoRates, Shape::LateChange};
    const Container containers[] = {Container::Mp4, Container::Mov, Container::Mkv, Container::Ts,
                                    Container::Ps,  Container::Flv, Container::Avi};
    Draw draw(seed ^ 0x5bd1e995u);
    Shape shape = draw.pick(shapes);
    Container container = draw.pick(containers);
    while (!holds(container, shape))
        container = draw.pick(containers);
    // Times that go back, in one seed of eight, drawn apart so that the
    // other seeds keep their clips.
    Draw back(seed ^ 0x2545f491u);
    if (back.chance(12)) {
        shape = Shape::Back;
        container = back.chance(50) ? Container::Mkv : Container::Mp4;
    }
    return make_source(seed, shape, container);
}

Source make_steps_source(uint32_t seed)
{
    Draw draw(seed ^ 0x68e31da4u);
    // No AVI: it keeps no times, its frames follow one another a period apart.
    const Container containers[] = {Container::Mp4, Container::Mov, Container::Mov, Container::Mkv,
                                    Container::Webm, Container::Flv};
    Container container = draw.pick(containers);
    // Transport streams (H.264, MPEG-2) and program streams (MPEG-2 in a
    // DVD's packs) in two seeds of five, drawn apart so that the other
    // seeds keep their clips.
    Draw wider(seed ^ 0xe6546b64u);
    const bool mpeg_stream = wider.chance(40);
    if (mpeg_stream)
        container = wider.chance(60) ? Container::Ts : Container::Ps;
    Source s = make_source(seed, Shape::Back, container);
    const double fps = s.expected.fps();
    // The step: two to five frames (a camera's clock corrected by 80 to
    // 200 ms is such a step), a fraction of a second to three, a minute.
    // In place of a few frames, in two seeds of five of those, one frame
    // (a picture on the time of the one before, where no B-frames reorder
    // it), drawn apart so that the other seeds keep their clips; not in a
    // transport or program stream, whose parts begin where the decode
    // times go back or jump far on (one frame back repeats a decode time).
    Draw one_frame(seed ^ 0x1b873593u);
    const int size = draw.between(0, 9);
    if (size < 4) {
        const int frames = draw.between(2, 5);
        s.back = (!mpeg_stream && one_frame.chance(40) ? 1 : frames) / fps;
    } else if (size < 6) {
        s.back = std::max(std::round(draw.between(80, 200) / 1000.0 * fps), 2.0) / fps;
    } else if (size < 9) {
        s.back = draw.between(2, 12) / 4.0;
    } else {
        s.back = 60.0;
    }
    s.back_anywhere = container != Container::Mkv || draw.chance(60);
    s.h264 = container == Container::Mov && draw.chance(50);
    const bool coded_b = container == Container::Mp4 || container == Container::Mkv || container == Container::Flv ||
        container == Container::Ts || (container == Container::Mov && s.h264);
    const int b_counts[] = {0, 2, 3};
    s.b_count = coded_b ? draw.pick(b_counts) : 0;
    s.b_frames = s.b_count > 0;
    if (!s.b_frames)
        s.b_count = 2;
    if (mpeg_stream) {
        // MPEG-2 codes 23.976 fps and faster only.
        s.mpeg2 = container == Container::Ps || (fps > 23.9 && wider.chance(35));
        if (s.mpeg2) {
            s.b_frames = wider.chance(50);
            s.b_count = 2;
        }
        // On the periods the encoder stamps (H.264's ticks in a transport
        // stream are its frames), or the wander rounds pictures onto one
        // tick where the start lies half a period off them.
        s.start = std::round(s.start * fps) / fps;
        // A program stream's pictures large enough that most begin a pack
        // of their own, whose time they then carry.
        const char* sizes[] = {"128x96", "176x144", "320x240", "352x288"};
        if (container == Container::Ps) {
            s.pack = 2048;
            s.size = wider.pick(sizes);
        }
    }
    // Frames dropped beside some of the steps: the stretch breaks there,
    // one to three frames missing just before or after the step.
    if (s.stretches.size() == 1 && draw.chance(35)) {
        const Stretch whole = s.stretches.front();
        std::vector<Stretch> parts;
        int done = 0;
        for (const int f : s.back_from) {
            if (!draw.chance(60))
                continue;
            const int at = f + draw.between(-1, 1);
            if (at - done < 2 || whole.frames - at < 2)
                continue;
            Stretch st = whole;
            st.frames = at - done;
            if (!parts.empty())
                st.gap = (1 + draw.between(1, 3)) / fps;
            parts.push_back(st);
            done = at;
        }
        if (!parts.empty()) {
            Stretch last = whole;
            last.frames = whole.frames - done;
            last.gap = (1 + draw.between(1, 3)) / fps;
            parts.push_back(last);
            s.stretches = parts;
        }
    }
    return s;
}

std::vector<std::string> check_source(const Source& s, const std::string& dir_text)
{
    std::vector<std::string> failures;
    const auto fail = [&](const std::string& what) { failures.push_back(s.name() + ": " + what); };
    const fs::path dir(dir_text);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path source = dir / (std::string("source.") + container_name(s.container));
    // A clip of a few seconds: more is the generator's fault.
    if (stamps(s).size() > size_t(kMostFrames) || stamps(s).back() > 60.0 || !write_source(s, source)) {
        fail("ffmpeg could not write the clip");
        return failures;
    }
    // The clip's own frame times and numbers.
    const bool avi = s.container == Container::Avi;
    // Times that go back: the presentation times themselves (FFmpeg's best
    // guess takes the decode times of an MP4 once they go back).
    const bool back = s.shape == Shape::Back;
    int64_t tb_num = 0, tb_den = 0;
    const std::vector<std::string> tb = probe_values(source.string(), "v:0", "stream=time_base");
    if (!tb.empty())
        std::sscanf(tb.front().c_str(), "%lld/%lld", reinterpret_cast<long long*>(&tb_num),
            reinterpret_cast<long long*>(&tb_den));
    // A program stream's last picture may come out of the decoder without
    // a time: it is shown one period after the one before.
    std::vector<int64_t> ticks;
    bool timed = true;
    const char* entry = avi ? "packet=dts" : back ? "frame=pts" : "frame=best_effort_timestamp";
    for (const std::string& t : probe_values(source.string(), "v:0", entry)) {
        const bool untimed = t.rfind("N/A", 0) == 0;
        if (untimed && s.container == Container::Ps && !ticks.empty() && tb_num > 0) {
            ticks.push_back(ticks.back() + int64_t(std::llround(double(tb_den) * s.expected.den /
                                                                 (double(tb_num) * s.expected.num))));
            continue;
        }
        timed = timed && !untimed;
        ticks.push_back(timed ? std::stoll(t) : 0);
    }
    const std::vector<int> numbers = frame_numbers(source.string());
    // AVI's decode times place a picture only through the encoder's order:
    // each picture is judged at the time it was stamped with, by its own
    // number (a decoder may make no picture of some packets: MPEG-4 Part 2
    // B-frames between key pictures seconds apart).
    const std::vector<double> stamped = stamps(s);
    if (avi && timed && tb_num > 0 &&
        std::all_of(numbers.begin(), numbers.end(), [&](int n) { return n >= 0 && size_t(n) < stamped.size(); })) {
        std::vector<int64_t> own;
        for (const int n : numbers)
            own.push_back(std::llround(stamped[size_t(n)] * double(tb_den) / double(tb_num)));
        ticks = own;
    }
    if (ticks.empty() || !timed || ticks.size() != numbers.size() || tb_num <= 0 || tb_den <= 0) {
        fail("ffprobe gives " + std::to_string(ticks.size()) + " frame times" + (timed ? "" : " (not all)") +
            " for " + std::to_string(numbers.size()) + " pictures");
        return failures;
    }

    std::multiset<int64_t> packet_times;
    if (back)
        for (const std::string& t : probe_values(source.string(), "v:0", "packet=pts"))
            if (t.rfind("N/A", 0) != 0)
                packet_times.insert(std::stoll(t));

    const fs::path movie = dir / "movie.mov";
    const clitest::CmdResult r = run_bounded({"--cmd_line_render", "-i", source.string(), "-o", movie.string()});
    if (r.code != 0) {
        fail("render exit " + std::to_string(r.code) + "\n" + r.out);
        return failures;
    }
    // A variable rate is its shortest step's, which a wandering clock
    // leaves between the two members of a family (30 or 29.97 fps), and a
    // wandering clock's short stretches cannot tell them: either is the
    // clip's, and the frames follow the one written.
    Rate written = s.expected;
    const std::vector<std::string> rate = probe_values(movie.string(), "v:0", "stream=r_frame_rate");
    unsigned written_num = 0, written_den = 0;
    if (rate.size() == 1 && std::sscanf(rate.front().c_str(), "%u/%u", &written_num, &written_den) == 2 &&
        written_den != 0 && (s.variable || !members_told_apart(s)) &&
        std::fabs(double(written_num) / written_den / s.expected.fps() - 1.0) < 0.002)
        written = Rate{written_num, written_den};
    if (rate != std::vector<std::string>{written.text()})
        fail("rate " + (rate.empty() ? std::string("none") : rate.front()) + ", not " + s.expected.text());
    // Times that go back: each stretch follows the one before.
    const std::vector<int64_t> own_ticks = ticks;
    const bool mpeg_stream = s.container == Container::Ts || s.container == Container::Ps;
    const std::vector<double> joins = !back ? std::vector<double>{}
        : mpeg_stream ? follow_decode_clock(source.string(), &ticks, tb_num, tb_den, written)
                      : follow_stretches(&ticks, tb_num, tb_den, written, packet_times);
    const Expected e = expected_frames(ticks, tb_num, tb_den, numbers, written);
    std::vector<std::string> said = lines_starting(r.out, "WARNING");
    for (const std::string& line : lines_starting(r.out, "ERROR"))
        said.push_back(line);
    std::vector<std::string> want_said;
    if (!joins.empty())
        want_said.push_back(joins_line(joins));
    if (!e.unshown_seconds.empty())
        want_said.push_back(unshown_line(e.unshown_seconds, written));
    const std::vector<int> shown = frame_numbers(movie.string());
    const auto count_fits = [&](const Expected& x) { return shown.size() >= x.fewest && shown.size() <= x.most; };
    // The warnings a placing gives: the joins said, then its frames left out.
    const auto placed_lines = [&](const Expected& x) {
        std::vector<std::string> lines(1, want_said.empty() ? std::string() : want_said.front());
        if (!x.unshown_seconds.empty())
            lines.push_back(unshown_line(x.unshown_seconds, written));
        return lines;
    };
    // Whether the warnings after the first are those, within the tolerance
    // of same_joins.
    const auto later_lines_fit = [&](const std::vector<std::string>& lines) {
        bool same = said.size() == lines.size();
        for (size_t i = 1; same && i < lines.size(); ++i)
            same = same_joins(said[i], lines[i], 1.0 / written.fps());
        return same;
    };
    // A stretch placed where the render says, within the tolerance of
    // same_joins: its frames lie on the slots that placing gives them
    // (a millisecond moves a wandering frame near a half slot to the
    // next), and those left out are named at its times. The render prints
    // each place to the millisecond: the place is one of the ticks that
    // print so, and the frames near a half slot show which (the tick
    // nearest the time printed, where none shows better).
    Expected placed;
    bool other_place = false;
    if (!joins.empty() && !said.empty() && same_joins(said.front(), want_said.front(), 1.0 / written.fps())) {
        const int64_t first = *std::min_element(ticks.begin(), ticks.end());
        const auto printed_at = [&](int64_t p) {
            char text[40];
            std::snprintf(text, sizeof text, "%.3f", double(p - first) * double(tb_num) / double(tb_den));
            return std::string(text);
        };
        // Of each place printed, the ticks that print so, the nearest first.
        std::vector<std::vector<int64_t>> candidates;
        const int64_t reach = std::llround(0.001 * double(tb_den) / double(tb_num)) + 1;
        const size_t at = said.front().find(" at ");
        for (size_t i = at == std::string::npos ? said.front().size() : at + 4; i < said.front().size();) {
            size_t used = 0;
            if (!std::isdigit(uint8_t(said.front()[i]))) {
                ++i;
                continue;
            }
            const double seconds = std::stod(said.front().substr(i), &used);
            const std::string printed = said.front().substr(i, used);
            const int64_t nearest = first + std::llround(seconds * double(tb_den) / double(tb_num));
            std::vector<int64_t> ticks_printed(1, nearest);
            for (int64_t d = 1; d <= reach; ++d)
                for (const int64_t p : {nearest - d, nearest + d})
                    if (printed_at(p) == printed)
                        ticks_printed.push_back(p);
            candidates.push_back(ticks_printed);
            i += used;
        }
        if (!mpeg_stream) {
            const auto place = [&](const std::vector<int64_t>& given) {
                std::vector<int64_t> placed_ticks = own_ticks;
                follow_stretches(&placed_ticks, tb_num, tb_den, written, packet_times, &given);
                return expected_frames(placed_ticks, tb_num, tb_den, numbers, written);
            };
            // How far the render's frames and the warnings after the first
            // lie from both those of the oracle's own places and those of a
            // placing.
            const auto misfit = [&](const Expected& x) {
                size_t off = count_fits(e) || count_fits(x) ? 0 : shown.size() + 1;
                for (size_t k = 0; k < std::min(shown.size(), e.shown.size()); ++k)
                    off += shown[k] != e.shown[k] && (k >= x.shown.size() || shown[k] != x.shown[k]) ? 1 : 0;
                return off + (later_lines_fit(want_said) || later_lines_fit(placed_lines(x)) ? 0 : shown.size() + 1);
            };
            std::vector<int64_t> given;
            for (const std::vector<int64_t>& c : candidates)
                given.push_back(c.front());
            placed = place(given);
            // Each stretch in turn on each of its ticks, the others held;
            // twice, for a stretch whose frames meet the next one's.
            size_t least = misfit(placed);
            for (int pass = 0; pass < 2 && least > 0; ++pass)
                for (size_t j = 0; j < candidates.size() && least > 0; ++j)
                    for (const int64_t p : candidates[j]) {
                        if (p == given[j])
                            continue;
                        std::vector<int64_t> trial = given;
                        trial[j] = p;
                        const Expected x = place(trial);
                        const size_t off = misfit(x);
                        if (off < least) {
                            least = off;
                            given = trial;
                            placed = x;
                        }
                    }
            other_place = given.size() == joins.size();
        }
        said.front() = want_said.front();
    }
    if (!count_fits(e) && !(other_place && count_fits(placed)))
        fail(std::to_string(shown.size()) + " frames, not " + std::to_string(e.fewest) +
            (e.most > e.fewest ? " to " + std::to_string(e.most) : ""));
    size_t wrong = 0;
    for (size_t k = 0; k < std::min(shown.size(), e.shown.size()); ++k)
        if (shown[k] != e.shown[k] && !(other_place && k < placed.shown.size() && shown[k] == placed.shown[k]) &&
            wrong++ < 4)
            fail("output frame " + std::to_string(k) + " shows source frame " + std::to_string(shown[k]) + ", not " +
                std::to_string(e.shown[k]));
    if (wrong > 4)
        fail(std::to_string(wrong) + " output frames misplaced in all");
    if (other_place && said != want_said && !later_lines_fit(want_said) && later_lines_fit(placed_lines(placed)))
        want_said = placed_lines(placed);
    // A later stretch's frames left out are named at their times once
    // placed, which a stretch's step moves as it moves the joins.
    for (size_t i = 1; !joins.empty() && i < std::min(said.size(), want_said.size()); ++i)
        if (same_joins(said[i], want_said[i], 1.0 / written.fps()))
            said[i] = want_said[i];
    if (said != want_said) {
        std::string text;
        for (const std::string& line : said)
            text += "\n  said: " + line;
        for (const std::string& line : want_said)
            text += "\n  want: " + line;
        fail("warnings differ" + text);
    }

    // Times that go back in one recording (its tone unbroken, from the first
    // picture on): the sound follows its pictures, unbroken, as long as they.
    if (back && s.container == Container::Mkv && !s.back_anywhere && s.start == 0.0) {
        const std::vector<float> pcm = clitest::audio_of(movie.string());
        const double seconds = double(pcm.size()) / 48000.0;
        const double want = double(shown.size()) / written.fps();
        if (std::fabs(seconds - want) > 2.0 / written.fps() + 0.025)
            fail("sound of " + std::to_string(seconds) + " s for " + std::to_string(want) + " s of pictures");
        constexpr size_t kWindow = 960; // 20 ms
        std::vector<double> quiet;
        for (size_t at = 0; at + kWindow <= pcm.size(); at += kWindow) {
            float loudest = 0.0f;
            for (size_t i = at; i < at + kWindow; ++i)
                loudest = std::max(loudest, std::fabs(pcm[i]));
            if (loudest < 0.02f)
                quiet.push_back(double(at) / 48000.0);
        }
        if (!quiet.empty())
            fail(std::to_string(quiet.size()) + " silent stretches of 20 ms in the sound, the first at " +
                std::to_string(quiet.front()) + " s");
    }

    // The console snapshot of frame k is the render's frame k: the first,
    // a middle one, ones past the first ten seconds, those near a group of
    // pictures' end, the last.
    if (shown.empty())
        return failures;
    std::set<size_t> ks = {0, shown.size() / 2, shown.size() - 1};
    for (const size_t k : {size_t(10), size_t(11), size_t(std::ceil(10.5 * s.expected.fps())), shown.size() - 2})
        if (k < shown.size())
            ks.insert(k);
    for (const size_t k : ks) {
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const clitest::CmdResult sr = run_bounded({"--cmd_line_snapshot", "-i", source.string(), "-frame",
            std::to_string(k), "-output_format", "png", "-o", shot.string()});
        if (sr.code != 0) {
            fail("snapshot of frame " + std::to_string(k) + " exit " + std::to_string(sr.code) + ": " + sr.out);
            continue;
        }
        const std::vector<int> got = frame_numbers(shot.string());
        if (got != std::vector<int>{shown[k]})
            fail("snapshot of frame " + std::to_string(k) + " shows " + (got.empty() ? std::string("nothing")
                                                                                     : std::to_string(got.front())) +
                ", the render " + std::to_string(shown[k]));
    }
    return failures;
}

} // namespace timing_oracle
