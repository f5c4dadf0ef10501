#include "tests/cli/timing_oracle.h"

#include "tests/cli/cli_run.h"
#include "tests/cli/numbered_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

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
    }
    return "?";
}

// Containers whose rate is read from windows at the file's two ends (no
// index of every frame, not read through): a change past the first ten
// seconds is shown at the first rate.
bool timed_by_windows(Container c)
{
    return c == Container::Mkv || c == Container::Flv;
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
    const std::string x264 = s.b_frames ? "-c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p"
                                        : "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    const std::string ts = std::to_string(s.timescale);
    switch (s.container) {
    case Container::Mp4:
        return x264 + " -enc_time_base:v 1:" + ts + " -video_track_timescale " + ts + " -c:a aac -f mp4";
    case Container::Mov:
        return "-c:v prores_ks -profile:v 0 -enc_time_base:v 1:" + ts + " -video_track_timescale " + ts +
            " -c:a pcm_s16le -f mov";
    case Container::Mkv: return x264 + " -c:a aac -f matroska";
    case Container::Ts: return x264 + " -c:a aac -f mpegts";
    case Container::Ps: return std::string("-c:v mpeg2video -q:v 3") + (s.b_frames ? " -bf 2" : " -bf 0") +
            // Packs small enough that each picture starts one, which then
            // carries its time.
            " -packetsize 512 -c:a mp2 -f vob";
    case Container::Flv: return x264 + " -c:a aac -f flv";
    case Container::Avi:
        return std::string("-c:v mpeg4 -q:v 2") + (s.b_frames ? " -bf 2" : " -bf 0") + " -c:a pcm_s16le -f avi";
    }
    return "";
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
    return clitest::sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                       std::to_string(kHeight) + ":r=" + std::to_string(s.expected.num) + "/" +
                       std::to_string(s.expected.den) + tone + " -vf \"trim=end_frame=" + std::to_string(frames) +
                       "," + grained_numbering() + "," + tb + "," + pts + "\" -fps_mode passthrough " +
                       video_options(s) + " " + shell_quote(file.string()));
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
        s << " with B-frames";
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
    if (container != Container::Avi && container != Container::Mov && shape != Shape::SameGrid && draw.chance(60))
        s.wander = (rate.fps() >= 48 ? draw.between(1, 2) : draw.between(1, 3)) / 1000.0;
    s.b_frames = container != Container::Mov && draw.chance(50);
    // A recording that starts past time 0 (a cut from a longer one).
    if (container != Container::Avi && draw.chance(25))
        s.start = draw.between(1, 50) / 10.0;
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
    return make_source(seed, shape, container);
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
    // AVI keeps decode times only, one frame apart: its pictures, decoded
    // in their order, show at those times in turn.
    const bool avi = s.container == Container::Avi;
    int64_t tb_num = 0, tb_den = 0;
    const std::vector<std::string> tb = probe_values(source.string(), "v:0", "stream=time_base");
    if (!tb.empty())
        std::sscanf(tb.front().c_str(), "%lld/%lld", reinterpret_cast<long long*>(&tb_num),
            reinterpret_cast<long long*>(&tb_den));
    // A program stream's last picture may come out of the decoder without
    // a time: it is shown one period after the one before.
    std::vector<int64_t> ticks;
    bool timed = true;
    for (const std::string& t :
         probe_values(source.string(), "v:0", avi ? "packet=dts" : "frame=best_effort_timestamp")) {
        const bool untimed = t.rfind("N/A", 0) == 0;
        if (untimed && s.container == Container::Ps && !ticks.empty() && tb_num > 0) {
            ticks.push_back(ticks.back() + int64_t(std::llround(double(tb_den) * s.expected.den /
                                                                 (double(tb_num) * s.expected.num))));
            continue;
        }
        timed = timed && !untimed;
        ticks.push_back(timed ? std::stoll(t) : 0);
    }
    if (avi)
        std::sort(ticks.begin(), ticks.end());
    const std::vector<int> numbers = frame_numbers(source.string());
    if (ticks.empty() || !timed || ticks.size() != numbers.size() || tb_num <= 0 || tb_den <= 0) {
        fail("ffprobe gives " + std::to_string(ticks.size()) + " frame times" + (timed ? "" : " (not all)") +
            " for " + std::to_string(numbers.size()) + " pictures");
        return failures;
    }

    const fs::path movie = dir / "movie.mov";
    const clitest::CmdResult r = run_bounded({"--cmd_line_render", "-i", source.string(), "-o", movie.string()});
    if (r.code != 0) {
        fail("render exit " + std::to_string(r.code) + "\n" + r.out);
        return failures;
    }
    // A variable rate is its shortest step's, which a wandering clock
    // leaves between the two members of a family (30 or 29.97 fps): either
    // is the clip's, and the frames follow the one written.
    Rate written = s.expected;
    const std::vector<std::string> rate = probe_values(movie.string(), "v:0", "stream=r_frame_rate");
    unsigned written_num = 0, written_den = 0;
    if (rate.size() == 1 && std::sscanf(rate.front().c_str(), "%u/%u", &written_num, &written_den) == 2 &&
        written_den != 0 && s.variable &&
        std::fabs(double(written_num) / written_den / s.expected.fps() - 1.0) < 0.002)
        written = Rate{written_num, written_den};
    if (rate != std::vector<std::string>{written.text()})
        fail("rate " + (rate.empty() ? std::string("none") : rate.front()) + ", not " + s.expected.text());
    const Expected e = expected_frames(ticks, tb_num, tb_den, numbers, written);
    const std::vector<int> shown = frame_numbers(movie.string());
    if (shown.size() < e.fewest || shown.size() > e.most)
        fail(std::to_string(shown.size()) + " frames, not " + std::to_string(e.fewest) +
            (e.most > e.fewest ? " to " + std::to_string(e.most) : ""));
    size_t wrong = 0;
    for (size_t k = 0; k < std::min(shown.size(), e.shown.size()); ++k)
        if (shown[k] != e.shown[k] && wrong++ < 4)
            fail("output frame " + std::to_string(k) + " shows source frame " + std::to_string(shown[k]) + ", not " +
                std::to_string(e.shown[k]));
    if (wrong > 4)
        fail(std::to_string(wrong) + " output frames misplaced in all");
    std::vector<std::string> said = lines_starting(r.out, "WARNING");
    for (const std::string& line : lines_starting(r.out, "ERROR"))
        said.push_back(line);
    const std::vector<std::string> want_said =
        e.unshown_seconds.empty() ? std::vector<std::string>{} : std::vector<std::string>{unshown_line(e.unshown_seconds,
                                                                                                          written)};
    if (said != want_said) {
        std::string text;
        for (const std::string& line : said)
            text += "\n  said: " + line;
        for (const std::string& line : want_said)
            text += "\n  want: " + line;
        fail("warnings differ" + text);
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
