#include "container/frame_grid.h"

#include "platform/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <numeric>

namespace {

// The rates cameras, webcams, screen recorders and broadcasters use, the
// coarsest first, by families whose members lie 0.1 % apart: a clip is too
// short to tell them apart by its steps, its line's period tells. A webcam's
// 15 fps or a 12.5 fps stream is a family of its own, with its own
// tolerance, not every other frame of 30 or 25 fps.
struct RateFamily {
    static constexpr uint32_t kMost = 2;
    SrcRational members[kMost];
    uint32_t count;
};

constexpr RateFamily kFamilies[] = {
    {{{10, 1}}, 1},  {{{25, 2}}, 1},                {{{15, 1}}, 1}, {{{20, 1}}, 1},
    {{{24000, 1001}, {24, 1}}, 2}, {{{25, 1}}, 1}, {{{30000, 1001}, {30, 1}}, 2},
    {{{48, 1}}, 1},  {{{50, 1}}, 1},                {{{60000, 1001}, {60, 1}}, 2},
    {{{100, 1}}, 1}, {{{120000, 1001}, {120, 1}}, 2},
};

// The shortest standard period: no grid is finer.
constexpr double kShortestPeriod = 1.0 / 120.0;

// The farthest a line's period may lie from a standard rate's.
constexpr double kStandardMatch = 0.005;
// A step longer than this many periods is no grid's.
constexpr int64_t kLongestStep = int64_t(1) << 40;

double period_of(SrcRational r)
{
    return double(r.den) / double(r.num);
}

SrcRational reduced(uint64_t num, uint64_t den)
{
    const uint64_t g = std::gcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
    while (num > 0xFFFFFFFFu || den > 0xFFFFFFFFu) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    return {uint32_t(num), uint32_t(den ? den : 1)};
}

// The frames placed on a grid: the whole number of periods of each step,
// and the line through the times by least squares over those slots.
struct GridFit {
    std::vector<int64_t> steps; // periods between a frame and the one before
    double period = 0.0;        // of the line, seconds
    double farthest = 0.0;      // the farthest a frame lies from the line, seconds
};

// Whether the frames at `s` (seconds from the first) lie on a grid of about
// `period`: every step a whole number (at least one) of periods, or a tick
// or two, every time within a quarter period (or a tick and a half of the
// time base) of the line through them by least squares over their slots.
// Of a stream whose times went back, each part (from each index of `parts`
// on) was placed after the one before by a step of no clock's: the line is
// each part's own, about its own means, with the slope the parts share.
bool fit_grid(const std::vector<double>& s, double period, double tick, const std::vector<size_t>& parts,
    GridFit* fit)
{
    fit->steps.assign(s.size() - 1, 0);
    std::vector<double> slot(s.size(), 0.0);
    for (size_t i = 1; i < s.size(); ++i) {
        const double step = s[i] - s[i - 1];
        const double k = std::round(step / period);
        // A time moved on by a tick or two (a muxer's decode time kept
        // increasing) shares its neighbour's slot.
        const bool nudged = step <= 2.0 * tick && step < 0.25 * period;
        if (!(k >= 1.0 || nudged) || k > double(kLongestStep))
            return false;
        fit->steps[i - 1] = int64_t(k);
        slot[i] = slot[i - 1] + k;
    }
    // Each part's frames, from its first (the first part's from the
    // stream's slot and time 0), and their means.
    struct Part {
        size_t from, to;
        double first_slot = 0.0, first_time = 0.0;
        double mean_slot = 0.0, mean_time = 0.0;
    };
    std::vector<Part> lines;
    for (size_t from = 0, p = 0; from < s.size(); ++p) {
        Part part{from, p < parts.size() ? parts[p] : s.size()};
        if (from > 0) {
            part.first_slot = slot[from];
            part.first_time = s[from];
        }
        for (size_t i = part.from; i < part.to; ++i) {
            part.mean_slot += slot[i] - part.first_slot;
            part.mean_time += s[i] - part.first_time;
        }
        part.mean_slot /= double(part.to - part.from);
        part.mean_time /= double(part.to - part.from);
        lines.push_back(part);
        from = part.to;
    }
    double covariance = 0.0, variance = 0.0;
    for (const Part& part : lines)
        for (size_t i = part.from; i < part.to; ++i) {
            const double k = slot[i] - part.first_slot - part.mean_slot;
            covariance += k * (s[i] - part.first_time - part.mean_time);
            variance += k * k;
        }
    if (!(variance > 0.0))
        return !parts.empty() && fit_grid(s, period, tick, {}, fit);
    const double b = covariance / variance;
    const double tolerance = std::max(0.25 * period, 1.5 * tick);
    fit->farthest = 0.0;
    for (const Part& part : lines) {
        const double a = part.mean_time - b * part.mean_slot;
        for (size_t i = part.from; i < part.to; ++i) {
            const double off = std::fabs(s[i] - part.first_time - a - b * (slot[i] - part.first_slot));
            if (off > tolerance)
                return false;
            fit->farthest = std::max(fit->farthest, off);
        }
    }
    fit->period = b;
    return b > 0.0;
}

// The member of `family` whose period the line's matches, if any.
const SrcRational* standard_member(const RateFamily& family, double period)
{
    const SrcRational* best = nullptr;
    double best_off = kStandardMatch;
    for (uint32_t m = 0; m < family.count; ++m) {
        const double off = std::fabs(period / period_of(family.members[m]) - 1.0);
        if (off <= best_off) {
            best = &family.members[m];
            best_off = off;
        }
    }
    return best;
}

// The bands the frames at `s` fill about a grid of `period`, each part's
// (from each index of `parts` on) how far its farthest frame above the grid
// lies from its farthest below. Each step is that grid's own whole number of
// periods: over a long hold the members of a family count slots apart (36 s
// are 1081 periods at 30 fps, 1080 at 29.97), and the slots of the other
// member would move every later frame onto its grid.
struct Bands {
    double summed = 0.0; // over the parts
    double widest = 0.0; // of any part
};

Bands bands_about(const std::vector<double>& s, double period, const std::vector<size_t>& parts)
{
    Bands bands;
    const auto close = [&bands](double low, double high) {
        bands.summed += high - low;
        bands.widest = std::max(bands.widest, high - low);
    };
    double slot = 0.0, low = 0.0, high = 0.0;
    auto next = parts.begin();
    for (size_t i = 1; i < s.size(); ++i) {
        slot += std::max(std::round((s[i] - s[i - 1]) / period), 0.0);
        const double off = s[i] - slot * period;
        if (next != parts.end() && *next == i) {
            close(low, high);
            low = high = off;
            ++next;
            continue;
        }
        low = std::min(low, off);
        high = std::max(high, off);
    }
    close(low, high);
    return bands;
}

// The most slots any part of the frames (from each index of `parts` on)
// spans from its first frame to its last, on the grid of `fit`.
double longest_run(const GridFit& fit, const std::vector<size_t>& parts)
{
    double longest = 0.0, run = 0.0;
    auto next = parts.begin();
    for (size_t i = 1; i <= fit.steps.size(); ++i) {
        if (next != parts.end() && *next == i) {
            run = 0.0;
            ++next;
            continue;
        }
        run += double(fit.steps[i - 1]);
        longest = std::max(longest, run);
    }
    return longest;
}

// Of the members of `family` the line's period matches, the one the frames
// lie on: of a stream read straight through, the one whose grid holds them
// in the narrowest band. The line of a short clip leans with a stretch a
// tick late (a time base's rounding) by more than the 0.1 % that parts 24
// from 23.976 fps; the band of the other grid holds the drift between the
// two (2 ms over two seconds) besides that tick. A stream whose times went
// back has each part placed after the one before by a step of no clock's,
// moved by its wander and its time base's rounding by more than the drift
// between the members over the whole stream: each part is judged about its
// own grid. Where the frames wander by more than the time base's rounding,
// by the bands summed over the parts; where each part's band is the
// rounding's alone (a tick or so, in milliseconds), the right member's is
// under a tick in every part, and the other's reaches one in some part,
// however alike their sums: by the widest part's band. Of bands alike, the
// line's member.
//
// Where the members drift apart over the stream's longest run of frames (a
// part of a stream whose times went back, else the whole) by less than the
// band its frames fill about the narrower one's grid, the times cannot tell
// them: a wandering clock's short parts, dropped frames beside its steps
// or a clip of a second or two. The member the stream states (`stated`, its
// codec's or container's rate, when it is one of them) is then the clock's.
const SrcRational* narrowest_member(const RateFamily& family, const std::vector<double>& s, const GridFit& fit,
    const std::vector<size_t>& parts, double tick, SrcRational stated)
{
    const SrcRational* by_line = standard_member(family, fit.period);
    if (by_line == nullptr || family.count < 2)
        return by_line;
    const auto matches = [&](uint32_t m) {
        return &family.members[m] == by_line ||
            std::fabs(fit.period / period_of(family.members[m]) - 1.0) <= kStandardMatch;
    };
    Bands bands[RateFamily::kMost];
    double narrowest = HUGE_VAL;
    for (uint32_t m = 0; m < family.count; ++m)
        if (matches(m)) {
            bands[m] = bands_about(s, period_of(family.members[m]), parts);
            narrowest = std::min(narrowest, bands[m].summed);
        }
    const bool rounding = !parts.empty() && narrowest <= 1.5 * tick * double(parts.size() + 1);
    const auto distance = [&](size_t m) { return rounding ? bands[m].widest : bands[m].summed; };
    const SrcRational* best = by_line;
    for (uint32_t m = 0; m < family.count; ++m)
        if (matches(m) && distance(m) < distance(size_t(best - family.members)))
            best = &family.members[m];
    // A container may state it rounded (Matroska's frame duration in
    // nanoseconds, FLV's rate to a thousandth): within a fifth of the 0.1 %
    // between the members.
    const SrcRational* said = nullptr;
    for (uint32_t m = 0; m < family.count; ++m)
        if (matches(m) && stated.num > 0 && stated.den > 0 &&
            std::fabs(double(stated.num) / stated.den * period_of(family.members[m]) - 1.0) < 0.0002)
            said = &family.members[m];
    if (said == nullptr || said == best)
        return best;
    double apart = 0.0;
    for (uint32_t m = 0; m < family.count; ++m)
        if (matches(m))
            apart = std::max(apart, std::fabs(period_of(family.members[m]) - period_of(*best)));
    return longest_run(fit, parts) * apart < bands[best - family.members].widest ? said : best;
}

// The rate of a step of `period` seconds: a whole number of ticks of the
// time base when it is one, else a whole rate, a whole rate over 1.001, or
// the rate to a thousandth.
SrcRational rate_of_period(double period, SrcRational time_base)
{
    const double tick = double(time_base.num) / double(time_base.den);
    const double ticks = period / tick;
    if (ticks >= 0.5 && std::fabs(ticks - std::round(ticks)) < 0.01)
        return reduced(time_base.den, uint64_t(time_base.num) * uint64_t(std::llround(ticks)));
    const double rate = 1.0 / period;
    const double whole = std::round(rate);
    if (whole >= 1.0 && std::fabs(rate - whole) <= 0.001 * rate)
        return reduced(uint64_t(whole), 1);
    const double ntsc = std::round(rate * 1.001);
    if (ntsc >= 1.0 && std::fabs(rate * 1.001 - ntsc) <= 0.001 * rate)
        return reduced(uint64_t(ntsc) * 1000, 1001);
    const double thousandths = std::round(rate * 1000.0);
    if (!(thousandths >= 1.0) || thousandths > 4e12)
        return {0, 1};
    return reduced(uint64_t(thousandths), 1000);
}

// The rate of the grid divided by `factor`.
SrcRational slower(SrcRational rate, uint64_t factor)
{
    return factor <= 1 ? rate : reduced(rate.num, uint64_t(rate.den) * factor);
}

// The grid that holds every frame: steps that all share a factor make a
// coarser one (15 fps frames on the 30 fps grid). A grid no two frames lie
// next to each other on is finer than any rate the stream runs at: 24 then
// 30 fps lie on the 120 fps grid, five and four of its periods apart. Such
// a stream changes rate for real: variable, at its shortest step.
FrameGrid grid_result(const GridFit& fit, SrcRational rate)
{
    int64_t common = 0;
    for (const int64_t k : fit.steps)
        common = std::gcd(common, k);
    if (common < 1)
        common = 1;
    int64_t shortest = INT64_MAX;
    for (const int64_t k : fit.steps)
        if (k > 0)
            shortest = std::min(shortest, k / common);
    FrameGrid grid;
    grid.kind = shortest > 1 && shortest != INT64_MAX ? FrameGrid_Variable : FrameGrid_Constant;
    grid.rate = slower(rate, uint64_t(common) * uint64_t(grid.kind == FrameGrid_Variable ? shortest : 1));
    return grid;
}

// The shortest real step of a stream whose rate changes: steps under a
// quarter of the middle one are the time base's artefacts (a decode time
// moved on by one tick), not frames; of the rest, the middle one of those
// within a tenth of the shortest, which rounding and wander spread. Never
// shorter than the shortest standard period.
double shortest_step(std::vector<double> steps)
{
    std::sort(steps.begin(), steps.end());
    const double middle = steps[steps.size() / 2];
    size_t real = 0;
    while (real + 1 < steps.size() && steps[real] < 0.25 * middle)
        ++real;
    size_t near = real;
    while (near < steps.size() && steps[near] <= steps[real] * 1.1)
        ++near;
    return std::max(steps[real + (near - real - 1) / 2], kShortestPeriod);
}

// The standard rate of the shortest step when it is one within the time
// base's rounding; else none (nullptr).
const SrcRational* standard_rate_of_step(double step, SrcRational time_base)
{
    const double tick = double(time_base.num) / double(time_base.den);
    const SrcRational* best = nullptr;
    double best_off = 0.0;
    for (const RateFamily& family : kFamilies)
        for (uint32_t m = 0; m < family.count; ++m) {
            const double period = period_of(family.members[m]);
            const double off = std::fabs(period - step);
            if (off <= tick + kStandardMatch * period && (best == nullptr || off < best_off)) {
                best = &family.members[m];
                best_off = off;
            }
        }
    return best;
}

// How many frames in a row a stretch of a stream that changes rate holds,
// one period after another, to be taken for a steady clock at that rate.
constexpr size_t kSteadyRunFrames = 8;

// The rate a stream that changes rate runs at in its fastest steady
// stretch, where its clock wanders: the wander shortens the shortest step
// (by up to twice the wander), which is then no standard period. A steady
// stretch: frames in a row, every kSteadyRunFrames of them one standard
// period apart within an eighth of a period either way, and all of them
// within a quarter period of their line, whose period is the standard one.
// The finest grid with such a stretch is the rate when the shortest step
// lies within the stretch's wander of its period; else none (nullptr).
const SrcRational* steady_stretch_rate(const std::vector<double>& s, double shortest, double tick)
{
    if (s.size() < kSteadyRunFrames)
        return nullptr;
    for (size_t f = std::size(kFamilies); f-- > 0;) {
        const RateFamily& family = kFamilies[f];
        const double period = period_of(family.members[0]);
        const auto steady = [&](size_t from) {
            double low = s[from], high = s[from];
            for (size_t j = 1; j < kSteadyRunFrames; ++j) {
                const double off = s[from + j] - double(j) * period;
                low = std::min(low, off);
                high = std::max(high, off);
            }
            return high - low <= 0.25 * period;
        };
        const size_t windows = s.size() - kSteadyRunFrames + 1;
        for (size_t i = 0; i < windows;) {
            if (!steady(i)) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < windows && steady(end))
                ++end;
            const std::vector<double> stretch(s.begin() + std::ptrdiff_t(i),
                s.begin() + std::ptrdiff_t(end - 1 + kSteadyRunFrames));
            i = end;
            GridFit fit;
            if (!fit_grid(stretch, period, tick, {}, &fit))
                continue;
            const SrcRational* member = standard_member(family, fit.period);
            if (member != nullptr && std::fabs(period_of(*member) - shortest) <= 2.0 * fit.farthest + tick)
                return member;
        }
    }
    return nullptr;
}

// At most one frame in this many may stray from a grid that holds the rest:
// three frames of a step back of three, a few in a clip of forty. A stream
// that runs faster than a grid leaves no frame within a quarter of its
// period of the one before until it runs four times as fast, and then
// nearly all of them.
constexpr size_t kStrayFrames = 4;

// The frames at `s` (each part from each index of `parts` on) without the
// strays: each frame less than `near` seconds after the last one kept. False
// where there are none, or more than one in kStrayFrames.
bool without_strays(const std::vector<double>& s, const std::vector<size_t>& parts, double near,
    std::vector<double>* kept, std::vector<size_t>* kept_parts)
{
    kept->assign(1, s.front());
    kept_parts->clear();
    auto next = parts.begin();
    bool begins = false; // a part begins at the next frame kept
    for (size_t i = 1; i < s.size(); ++i) {
        if (next != parts.end() && *next == i) {
            begins = true;
            ++next;
        }
        if (s[i] - kept->back() < near)
            continue;
        if (begins)
            kept_parts->push_back(kept->size());
        begins = false;
        kept->push_back(s[i]);
    }
    const size_t strays = s.size() - kept->size();
    return strays > 0 && strays * kStrayFrames <= s.size() && kept->size() >= 2;
}

} // namespace

FrameGrid frame_grid_of(const std::vector<int64_t>& times, SrcRational time_base, const std::vector<int64_t>& parts,
    SrcRational stated)
{
    FrameGrid unknown;
    if (times.size() < 2 || time_base.num == 0 || time_base.den == 0)
        return unknown;
    const double tick = double(time_base.num) / double(time_base.den);
    std::vector<double> s(times.size());
    for (size_t i = 0; i < times.size(); ++i)
        s[i] = double(__int128(times[i]) - times.front()) * tick;
    std::vector<double> steps(s.size() - 1);
    for (size_t i = 1; i < s.size(); ++i) {
        steps[i - 1] = s[i] - s[i - 1];
        if (!(steps[i - 1] > 0.0))
            return unknown;
    }
    if (!(s.back() <= kLongestClockSeconds))
        return unknown;
    // The index of the first frame of each later part.
    std::vector<size_t> part_from;
    for (const int64_t at : parts) {
        const size_t i = size_t(std::lower_bound(times.begin(), times.end(), at) - times.begin());
        if (i > 0 && i < times.size() && (part_from.empty() || i > part_from.back()))
            part_from.push_back(i);
    }
    // The grid the frames lie closest to; a finer one only where they lie
    // closer to it by more than the time base's rounding (frames on the
    // 25 fps grid lie on the 50 and 100 fps grids alike), or than a quarter
    // of its period where the time base is coarser than that (AVI's one
    // tick a frame: 50 fps frames lie within its tick and a half of 48 fps).
    // Where none holds every frame, one holds them but for a few strays:
    // frames that come within a quarter of its period after the one before
    // (a step back of whole frames the stream's order did not show, a time
    // stamped twice), at most one in kStrayFrames. The rate shows none of
    // them (each comes faster than it), and they tell it nothing.
    const auto closest = [&](bool strays) {
        FrameGrid best;
        double best_farthest = 0.0;
        GridFit fit;
        std::vector<double> kept;
        std::vector<size_t> kept_parts;
        for (const RateFamily& family : kFamilies) {
            const double period = period_of(family.members[0]);
            const std::vector<double>* at = &s;
            const std::vector<size_t>* from = &part_from;
            if (strays && !without_strays(s, part_from, 0.25 * period, &kept, &kept_parts))
                continue;
            if (strays) {
                at = &kept;
                from = &kept_parts;
            }
            // Each member counts the periods of a step by its own: over a
            // hold of half a minute they count one apart.
            bool held = false;
            for (uint32_t m = 0; m < family.count; ++m) {
                GridFit own;
                if (fit_grid(*at, period_of(family.members[m]), tick, *from, &own) &&
                    (!held || own.farthest < fit.farthest)) {
                    fit = std::move(own);
                    held = true;
                }
            }
            if (!held)
                continue;
            const SrcRational* member = narrowest_member(family, *at, fit, *from, tick, stated);
            if (member == nullptr)
                continue;
            if (best.kind == FrameGrid_Unknown || fit.farthest + std::min(1.5 * tick, 0.25 * period) < best_farthest) {
                best = grid_result(fit, *member);
                best_farthest = fit.farthest;
            }
        }
        return best;
    };
    for (const bool strays : {false, true}) {
        const FrameGrid best = closest(strays);
        if (best.kind != FrameGrid_Unknown)
            return best;
    }
    FrameGrid grid;
    grid.kind = FrameGrid_Variable;
    // The standard rate of its shortest step, else of its steady stretch
    // that step is a wandering one of, else the step's own.
    const double shortest = shortest_step(steps);
    const SrcRational* standard = standard_rate_of_step(shortest, time_base);
    if (standard == nullptr)
        standard = steady_stretch_rate(s, shortest, tick);
    grid.rate = standard != nullptr ? *standard : rate_of_period(shortest, time_base);
    return grid.rate.num > 0 ? grid : unknown;
}

int64_t frame_grid_slot(int64_t ticks, SrcRational time_base, SrcRational rate)
{
    if (rate.den == 0 || time_base.den == 0)
        return 0;
    // (ticks x tb.num x rate.num) / (tb.den x rate.den), plus a half, floored;
    // times past 2^61 ticks (no real clock's) are taken at it, so the
    // products stay within 127 bits.
    constexpr int64_t kFarthest = int64_t(1) << 61;
    ticks = std::clamp(ticks, -kFarthest, kFarthest);
    const __int128 den = __int128(2) * time_base.den * rate.den;
    const __int128 num = __int128(2) * ticks * time_base.num * rate.num + __int128(time_base.den) * rate.den;
    __int128 q = num / den;
    if (num % den != 0 && num < 0)
        --q;
    return q > INT64_MAX ? INT64_MAX : q < INT64_MIN ? INT64_MIN : int64_t(q);
}

bool frame_time_possible(int64_t ticks, SrcRational time_base)
{
    if (time_base.den == 0)
        return false;
    return std::fabs(double(ticks)) * double(time_base.num) / double(time_base.den) < kLatestClockSeconds;
}

bool frame_rate_possible(SrcRational rate)
{
    return rate.num != 0 && double(rate.den) / double(rate.num) <= kLongestFrameSeconds;
}

void unshown_frames_add(UnshownFrames* unshown, int64_t ticks)
{
    const bool first = unshown->count++ == 0;
    unshown->from = first ? ticks : std::min(unshown->from, ticks);
    unshown->to = first ? ticks : std::max(unshown->to, ticks);
}

void unshown_frames_name(const UnshownFrames& unshown, SrcRational time_base, SrcRational rate)
{
    if (unshown.count == 0 || time_base.den == 0)
        return;
    const auto seconds = [&](int64_t ticks) { return double(ticks) * time_base.num / time_base.den; };
    char text[32];
    if (rate.den == 1)
        std::snprintf(text, sizeof text, "%u", rate.num);
    else
        std::snprintf(text, sizeof text, "%u/%u", rate.num, rate.den);
    if (unshown.count == 1)
        platform::log_warning("WARNING : Video file : 1 frame at %.3f s comes faster than %s fps and is not shown\n",
            seconds(unshown.from), text);
    else
        platform::log_warning("WARNING : Video file : %llu frames from %.3f s to %.3f s come faster than %s fps and "
                              "are not shown\n", static_cast<unsigned long long>(unshown.count),
            seconds(unshown.from), seconds(unshown.to), text);
}
