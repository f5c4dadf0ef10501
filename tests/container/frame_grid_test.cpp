// The rate read from frames' times, on a table of neighbouring clocks: every
// standard rate with a wandering clock, in a fine time base and in
// milliseconds; dropped and held frames; real changes of rate; grids of
// their own; and what lies on no grid.
#include "container/frame_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// A clock: frame n of a stream at `num/den` fps, stored in ticks of
// 1/`timescale` s, `wander` seconds off at most (a fixed pseudo-random
// sequence), without the frames of `dropped`.
struct Clock {
    uint32_t num, den;
    uint32_t timescale;
    double wander = 0.0;
    std::set<int> dropped = {};
};

std::vector<int64_t> times_of(const Clock& c, int frames, double from = 0.0)
{
    std::vector<int64_t> t;
    uint32_t seed = 12345;
    for (int n = 0; n < frames; ++n) {
        seed = seed * 1103515245u + 12345u;
        const double r = double((seed >> 8) & 0xFFFF) / 65535.0 * 2.0 - 1.0; // -1..1
        if (c.dropped.count(n))
            continue;
        const double at = from + double(n) * c.den / c.num + r * c.wander;
        t.push_back(std::llround(at * c.timescale));
    }
    return t;
}

std::vector<int64_t> joined(std::vector<int64_t> a, const std::vector<int64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    std::string name;
    std::vector<int64_t> times;
    uint32_t timescale;
    FrameGridKind kind;
    SrcRational rate;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    // Phones and cameras: every standard rate, with a clock wandering by up
    // to 3 ms, in a 90 kHz time base and in Matroska's milliseconds.
    const SrcRational standard[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {48, 1}, {50, 1},
                                    {60000, 1001}, {60, 1}};
    for (const SrcRational r : standard)
        for (const uint32_t timescale : {90000u, 1000u}) {
            const double wander = r.num / r.den >= 48 ? 0.002 : 0.003;
            out.push_back({std::to_string(r.num) + "/" + std::to_string(r.den) + " wandering in 1/" +
                               std::to_string(timescale),
                times_of({r.num, r.den, timescale, wander}, int(3 * r.num / r.den)), timescale,
                FrameGrid_Constant, r});
        }
    // Millisecond rounding alone.
    out.push_back({"59.94 in milliseconds", times_of({60000, 1001, 1000}, 120), 1000, FrameGrid_Constant,
        {60000, 1001}});
    out.push_back({"30 in milliseconds", times_of({30, 1, 1000}, 60), 1000, FrameGrid_Constant, {30, 1}});
    // 24 and 23.976 fps, 0.1 % apart, in milliseconds: over two seconds
    // and over twenty, steady, wandering by 2 ms, and with the frames from
    // the middle on a tick late (a part placed after its time went back).
    for (const SrcRational r : {SrcRational{24, 1}, SrcRational{24000, 1001}})
        for (const int seconds : {2, 20})
            for (const double wander : {0.0, 0.002})
                for (const bool late : {false, true}) {
                    const int frames = seconds * 24;
                    std::vector<int64_t> t = times_of({r.num, r.den, 1000, wander}, frames);
                    if (late)
                        for (int n = frames * 2 / 3; n < frames; ++n)
                            ++t[size_t(n)];
                    out.push_back({std::to_string(r.num) + "/" + std::to_string(r.den) + " for " +
                                       std::to_string(seconds) + " s in milliseconds wandering " +
                                       std::to_string(int(wander * 1000)) + " ms" + (late ? ", its last third a tick late" : ""),
                        t, 1000, FrameGrid_Constant, r});
                }
    // Dropped frames and a held one: gaps in the grid, not a slower rate.
    out.push_back({"30 with one dropped", times_of({30, 1, 15360, 0.0, {20}}, 60), 15360, FrameGrid_Constant,
        {30, 1}});
    out.push_back({"30 with three dropped", times_of({30, 1, 15360, 0.0, {7, 31, 48}}, 60), 15360,
        FrameGrid_Constant, {30, 1}});
    out.push_back({"29.97 with two dropped in a row", times_of({30000, 1001, 30000, 0.0, {10, 11}}, 60), 30000,
        FrameGrid_Constant, {30000, 1001}});
    out.push_back({"25 held for two seconds", joined(times_of({25, 1, 1000}, 25), times_of({25, 1, 1000}, 25, 3.0)),
        1000, FrameGrid_Constant, {25, 1}});
    out.push_back({"50 with every seventh and fifth dropped", [] {
                       std::set<int> dropped;
                       for (int n = 0; n < 100; ++n)
                           if (n % 7 == 3 || n % 5 == 1)
                               dropped.insert(n);
                       return times_of({50, 1, 12800, 0.0, dropped}, 100);
                   }(),
        12800, FrameGrid_Constant, {50, 1}});
    out.push_back({"1/30 and 1/60 s by turns", [] {
                       std::set<int> dropped;
                       for (int n = 0; n < 180; ++n)
                           if (n % 3 == 1)
                               dropped.insert(n);
                       return times_of({60, 1, 1000, 0.0, dropped}, 180);
                   }(),
        1000, FrameGrid_Constant, {60, 1}});
    // Wander of 3 and 4 ms at 25 and 30 fps.
    for (const uint32_t timescale : {90000u, 1000u})
        for (const double wander : {0.003, 0.004}) {
            const std::string at = " wandering " + std::to_string(int(wander * 1000)) + " ms in 1/" +
                std::to_string(timescale);
            out.push_back({"25" + at, times_of({25, 1, timescale, wander}, 75), timescale, FrameGrid_Constant, {25, 1}});
            out.push_back({"30" + at, times_of({30, 1, timescale, wander}, 90), timescale, FrameGrid_Constant, {30, 1}});
        }
    // Webcams stamping frames on arrival, and other rates of their own, each
    // with its own tolerance.
    out.push_back({"15 fps", times_of({15, 1, 1000}, 30), 1000, FrameGrid_Constant, {15, 1}});
    for (const double wander : {0.004, 0.010})
        for (const uint32_t timescale : {90000u, 1000u})
            out.push_back({"15 fps wandering " + std::to_string(int(wander * 1000)) + " ms in 1/" +
                               std::to_string(timescale),
                times_of({15, 1, timescale, wander}, 45), timescale, FrameGrid_Constant, {15, 1}});
    out.push_back({"12.5 fps", times_of({25, 2, 90000}, 25), 90000, FrameGrid_Constant, {25, 2}});
    out.push_back({"12.5 fps wandering 10 ms", times_of({25, 2, 1000, 0.010}, 38), 1000, FrameGrid_Constant,
        {25, 2}});
    out.push_back({"10 fps wandering 10 ms", times_of({10, 1, 1000, 0.010}, 30), 1000, FrameGrid_Constant, {10, 1}});
    out.push_back({"100 fps", times_of({100, 1, 90000}, 100), 90000, FrameGrid_Constant, {100, 1}});
    out.push_back({"120 fps", times_of({120, 1, 90000, 0.001}, 120), 90000, FrameGrid_Constant, {120, 1}});
    // Real changes of rate: the shortest step.
    out.push_back({"25 then 30", joined(times_of({25, 1, 15360}, 25), times_of({30, 1, 15360}, 30, 1.0)), 15360,
        FrameGrid_Variable, {30, 1}});
    // 24 then 30 lie on the 120 fps grid, but never next to each other on
    // it: the rate changes for real.
    out.push_back({"24 then 30", joined(times_of({24, 1, 12800}, 24), times_of({30, 1, 12800}, 30, 1.0)), 12800,
        FrameGrid_Variable, {30, 1}});
    out.push_back({"25 then 30 in milliseconds", joined(times_of({25, 1, 1000}, 25), times_of({30, 1, 1000}, 30, 1.0)),
        1000, FrameGrid_Variable, {30, 1}});
    // The wander shortens the shortest step: the rate is the one a stretch
    // of the clip holds steadily, not that of its shortest step.
    for (const double wander : {0.002, 0.003}) {
        const std::string at = " wandering " + std::to_string(int(wander * 1000)) + " ms";
        out.push_back({"25 then 30" + at, joined(times_of({25, 1, 30000, wander}, 250),
                           times_of({30, 1, 30000, wander}, 300, 10.0)),
            30000, FrameGrid_Variable, {30, 1}});
        out.push_back({"24 then 30000/1001" + at, joined(times_of({24, 1, 90000, wander}, 240),
                           times_of({30000, 1001, 90000, wander}, 300, 10.0)),
            90000, FrameGrid_Variable, {30000, 1001}});
    }
    // One grid under both rates: frames to repeat at the finer one, none
    // lost, the rate constant (no cap applies).
    out.push_back({"25 then 50", joined(times_of({25, 1, 12800}, 25), times_of({50, 1, 12800}, 50, 1.0)), 12800,
        FrameGrid_Constant, {50, 1}});
    out.push_back({"50 then 25", joined(times_of({50, 1, 12800}, 50), times_of({25, 1, 12800}, 25, 1.0)), 12800,
        FrameGrid_Constant, {50, 1}});
    out.push_back({"60 then 120", joined(times_of({60, 1, 90000}, 60), times_of({120, 1, 90000}, 120, 1.0)), 90000,
        FrameGrid_Constant, {120, 1}});
    // A screen recorder takes a frame when something moves: 60 fps, then ten
    // seconds where only a cursor blinks twice a second, then 60 fps again;
    // in its own time base and in milliseconds, with a wandering clock.
    for (const uint32_t timescale : {15360u, 1000u})
        for (const double wander : {0.0, 0.002}) {
            std::vector<int64_t> t = times_of({60, 1, timescale, wander}, 120);
            t = joined(t, times_of({2, 1, timescale, wander}, 20, 2.0));
            t = joined(t, times_of({60, 1, timescale, wander}, 120, 12.0));
            out.push_back({"60 with ten idle seconds in 1/" + std::to_string(timescale) + " wandering " +
                               std::to_string(int(wander * 1000)) + " ms",
                t, timescale, FrameGrid_Constant, {60, 1}});
        }
    // AVI counts its frames: a tick a frame, each rate's grid as coarse as
    // it is, steady and with a picture held near three seconds between
    // twenty frames and twenty (whose line's period the hold takes near the
    // next coarser rate's, within its tick and a half).
    for (const uint32_t fps : {24u, 25u, 30u, 48u, 50u, 60u}) {
        out.push_back({std::to_string(fps) + " in ticks of a frame", times_of({fps, 1, fps}, int(3 * fps)), fps,
            FrameGrid_Constant, {fps, 1}});
        out.push_back({std::to_string(fps) + " in ticks of a frame, held",
            joined(times_of({fps, 1, fps}, 20), times_of({fps, 1, fps}, 20, 3.2)), fps, FrameGrid_Constant,
            {fps, 1}});
    }
    out.push_back({"29.97 with ten idle seconds", joined(times_of({30000, 1001, 90000}, 60),
                       times_of({30000, 1001, 90000}, 60, 12.012)),
        90000, FrameGrid_Constant, {30000, 1001}});
    // Short recordings keep their own rate: a few frames at 25 fps lie
    // within 24 fps's tolerance too, and a few at 50 within 48's; two such
    // recordings three seconds apart, and a single one.
    out.push_back({"two 5-frame recordings at 25, 3 s apart",
        joined(times_of({25, 1, 90000}, 5), times_of({25, 1, 90000}, 5, 3.0)), 90000, FrameGrid_Constant, {25, 1}});
    out.push_back({"two 5-frame recordings at 25 in milliseconds, 3 s apart",
        joined(times_of({25, 1, 1000}, 5), times_of({25, 1, 1000}, 5, 3.0)), 1000, FrameGrid_Constant, {25, 1}});
    out.push_back({"6 frames at 50", times_of({50, 1, 90000}, 6), 90000, FrameGrid_Constant, {50, 1}});
    out.push_back({"4 frames at 30", times_of({30, 1, 90000}, 4), 90000, FrameGrid_Constant, {30, 1}});
    out.push_back({"3 frames at 24", times_of({24, 1, 12288}, 3), 12288, FrameGrid_Constant, {24, 1}});
    // A screen recording that takes a frame when something moves: no grid.
    out.push_back({"random steps", [] {
                       std::vector<int64_t> t;
                       uint32_t seed = 7;
                       int64_t at = 0;
                       for (int n = 0; n < 80; ++n) {
                           t.push_back(at);
                           seed = seed * 1103515245u + 12345u;
                           at += 23 + int64_t((seed >> 8) % 71); // 23..93 ms
                       }
                       return t;
                   }(),
        1000, FrameGrid_Variable, {1000, 23}});
    // No grid, and pairs of times one tick apart (decode times a muxer moved
    // on by one tick): never a grid of one tick, nor finer than 120 fps.
    out.push_back({"random steps and one-tick steps", [] {
                       std::vector<int64_t> t;
                       int64_t at = 0;
                       for (int n = 0; n < 80; ++n) {
                           t.push_back(at);
                           at += n % 9 == 4 ? 1 : 2700 + (n % 4) * 1234; // 30 to 71 ms
                       }
                       return t;
                   }(),
        90000, FrameGrid_Variable, {100, 3}});
    out.push_back({"steps of one tick only", [] {
                       std::vector<int64_t> t;
                       for (int64_t n = 0; n < 50; ++n)
                           t.push_back(n);
                       return t;
                   }(),
        90000, FrameGrid_Variable, {120, 1}});
    return out;
}

TEST(FrameGrid, RateOfNeighbouringClocks)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const FrameGrid g = frame_grid_of(c.times, SrcRational{1, c.timescale});
        EXPECT_EQ(g.kind, c.kind);
        EXPECT_EQ(g.rate.num, c.rate.num);
        EXPECT_EQ(g.rate.den, c.rate.den);
    }
}

// A stream whose times went back: each part, on the clock's grid, placed
// after the one before by a step a little long or short (its wander, its
// time base's rounding), every step the same way, which leans the line
// through all the frames towards the family's other member. Each part's
// own grid tells the member; 25 and 50 fps have none to lean to.
TEST(FrameGrid, PartsOfTimesThatWentBackKeepTheirClock)
{
    const SrcRational rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001},
                                 {60, 1}};
    for (const SrcRational r : rates)
        for (const uint32_t timescale : {90000u, 15360u, 1000u})
            for (const double wander : {0.0, r.num / r.den >= 48 ? 0.001 : 0.002}) {
                // Twenty frames at 60 fps drift from 59.94's grid by a third
                // of a millisecond: within a wandering clock's milliseconds,
                // no part tells them.
                if (wander > 0.0 && timescale == 1000 && r.num / r.den >= 48)
                    continue;
                SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den) + " in 1/" +
                    std::to_string(timescale) + " wandering " + std::to_string(int(wander * 1000)) + " ms");
                // A whole rate leans slower, one over 1.001 faster; by a
                // twentieth of a period each part, or by an eighth, which
                // leans the line through all the frames by 0.6 %, off
                // every standard rate.
                for (const double periods : {0.05, 0.125}) {
                    SCOPED_TRACE("each part " + std::to_string(periods) + " of a period late");
                    const double lean = (r.den == 1 ? periods : -periods) * double(r.den) / r.num;
                    // One clock's frames, in parts of twenty, each part the
                    // lean later than the one before.
                    std::vector<int64_t> t = times_of({r.num, r.den, timescale, wander}, 120), parts;
                    for (size_t n = 20; n < t.size(); ++n) {
                        if (n % 20 == 0)
                            parts.push_back(t[n] + std::llround(double(n / 20) * lean * timescale));
                        t[n] += std::llround(double(n / 20) * lean * timescale);
                    }
                    const FrameGrid g = frame_grid_of(t, SrcRational{1, timescale}, parts);
                    EXPECT_EQ(g.kind, FrameGrid_Constant);
                    EXPECT_EQ(g.rate.num, r.num);
                    EXPECT_EQ(g.rate.den, r.den);
                }
            }
}

// Short parts in milliseconds, each placed on the clock's grid: the
// members drift apart within a part by less than the rounding of its ends,
// yet only the right member's band stays under a tick in every part.
TEST(FrameGrid, ShortPartsInMillisecondsKeepTheirClock)
{
    const SrcRational rates[] = {{24000, 1001}, {24, 1}, {30000, 1001}, {30, 1}, {60000, 1001}, {60, 1}};
    for (const SrcRational r : rates)
        for (const size_t frames : {8u, 12u, 13u, 16u, 20u, 24u, 40u}) {
            SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den) + " in parts of " + std::to_string(frames));
            const std::vector<int64_t> t = times_of({r.num, r.den, 1000}, int(5 * frames));
            std::vector<int64_t> parts;
            for (size_t n = frames; n < t.size(); n += frames)
                parts.push_back(t[n]);
            const FrameGrid g = frame_grid_of(t, SrcRational{1, 1000}, parts);
            EXPECT_EQ(g.kind, FrameGrid_Constant);
            EXPECT_EQ(g.rate.num, r.num);
            EXPECT_EQ(g.rate.den, r.den);
        }
}

// Parts recorded in milliseconds, each from its own moment of the clock (a
// recording cut and joined, its times gone back): each part's frames are its
// own start plus whole periods, rounded to the millisecond, and the part is
// placed a period after the one before. Each part's band is the rounding's
// alone, about a tick for either member, and their sums are alike by where
// each part's ends fall; the right member's band stays under a tick in every
// part. Parts of eight frames at 60 fps drift from 59.94's grid by a tenth
// of a millisecond: some moments tell neither, so those run at 24 and 30.
TEST(FrameGrid, PartsInMillisecondsEachFromItsOwnMoment)
{
    const SrcRational rates[] = {{24000, 1001}, {24, 1}, {30000, 1001}, {30, 1}, {60000, 1001}, {60, 1}};
    uint32_t seed = 2293;
    const auto fraction = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xFFFF) / 65536.0;
    };
    for (const SrcRational r : rates)
        for (const std::vector<int>& lengths :
            {std::vector<int>{15, 15, 27}, std::vector<int>{20, 20, 20}, std::vector<int>{27, 15, 15, 20},
                std::vector<int>(11, 8), std::vector<int>(8, 13)})
            for (int draw = 0; draw < 20; ++draw) {
                if (lengths.front() == 8 && r.num / r.den >= 48)
                    continue;
                const double period = 1000.0 * r.den / r.num;
                std::vector<int64_t> t, parts;
                std::string starts;
                for (const int frames : lengths) {
                    const double start = fraction();
                    starts += " " + std::to_string(start).substr(0, 5);
                    const int64_t shift = t.empty() ? 0 : t.back() + std::llround(period);
                    if (!t.empty())
                        parts.push_back(shift);
                    for (int k = 0; k < frames; ++k)
                        t.push_back(shift + std::llround(start + k * period));
                }
                SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den) + ", parts starting at" + starts +
                    " ms");
                const FrameGrid g = frame_grid_of(t, SrcRational{1, 1000}, parts);
                EXPECT_EQ(g.kind, FrameGrid_Constant);
                EXPECT_EQ(g.rate.num, r.num);
                EXPECT_EQ(g.rate.den, r.den);
            }
}

// A clock stepping back beside drops and holds, on the neighbours of each
// family member: frame n of `r` in ticks of 1/`timescale`, wandering by
// `wander` s, in stretches of `lengths` frames. Each stretch after the first
// goes back `back` frames and `gap` frames are dropped beside the step; with
// `seen` the stretch is placed after the one before as a reader following
// the steps places it (a period after the latest frame, and its time is a
// part), else its frames stay where they went back to (a step the stream's
// order did not show: they land on frames shown already).
struct Steps {
    uint32_t timescale;
    double wander;
    std::vector<int> lengths;
    int back, gap;
    bool seen;
};

std::vector<int64_t> stepping(SrcRational r, const Steps& c, std::vector<int64_t>* parts)
{
    const std::vector<int64_t> clock = times_of({r.num, r.den, c.timescale, c.wander}, 1500);
    const int64_t period = std::llround(double(c.timescale) * r.den / r.num);
    std::vector<int64_t> t;
    int n = 0;
    int64_t shift = 0;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        const int64_t back = std::llround(double(c.back) * double(i) * c.timescale * r.den / r.num);
        if (i > 0) {
            n += c.gap;
            const int64_t latest = *std::max_element(t.begin(), t.end());
            shift = c.seen ? latest + period - (clock[size_t(n)] - back) : 0;
            if (c.seen)
                parts->push_back(latest + period);
        }
        for (int k = 0; k < c.lengths[i]; ++k, ++n)
            t.push_back(clock[size_t(n)] - back + shift);
    }
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    return t;
}

// Of a family's two members, the one the frames lie on, where a wandering
// clock's short stretches, the drops beside its steps or the steps a
// reader did not see hide the 0.1 % between them: the member the stream
// states, when the times cannot tell; what the times tell, where they can,
// whatever the stream states. Each member of 23.976/24, 29.97/30 and
// 59.94/60, in milliseconds and in 90 kHz.
TEST(FrameGrid, StepsBesideDropsKeepTheStatedMember)
{
    const SrcRational pairs[][2] = {{{24000, 1001}, {24, 1}}, {{30000, 1001}, {30, 1}}, {{60000, 1001}, {60, 1}}};
    const struct {
        const char* name;
        Steps steps;
        bool times_tell; // over many slots: the stated rate cannot move it
    } rows[] = {
        {"short parts stepping back 11 frames, wandering 2 ms", {1000, 0.002, {18, 18, 18, 6}, 11, 0, true}, false},
        {"short parts stepping back 3 frames, wandering 1 ms", {90000, 0.001, {12, 9, 14, 10}, 3, 0, true}, false},
        {"two dropped beside each step back of 5 frames", {1000, 0.002, {15, 12, 20}, 5, 2, true}, false},
        {"one dropped beside a step back of 2 frames", {90000, 0.002, {20, 30}, 2, 1, true}, false},
        {"steps back of a second and a half", {1000, 0.001, {16, 16, 16}, 0, 0, true}, false},
        {"a step back of 3 frames not seen", {90000, 0.001, {20, 21}, 3, 0, false}, false},
        {"a step back of 2 frames not seen, one dropped beside it", {1000, 0.002, {25, 25}, 2, 1, false}, false},
        {"two seconds wandering 2 ms, read straight", {1000, 0.002, {0}, 0, 0, true}, false},
        {"twenty seconds wandering 2 ms, read straight", {90000, 0.002, {0}, 0, 0, true}, true},
        // Not seen, the step leaves a long hold between the stretches:
        // each member counts its own periods over it.
        {"a minute back not seen, nine seconds before its step", {1000, 0.001, {0, 0}, 0, 0, false}, true},
    };
    for (const auto& pair : pairs)
        for (const auto& row : rows)
            for (int m = 0; m < 2; ++m) {
                const SrcRational r = pair[m], other = pair[1 - m];
                const double fps = double(r.num) / r.den;
                Steps steps = row.steps;
                std::string name = row.name;
                // Lengths of 0: seconds of the rate (2 or 20 read straight;
                // 9 s then 15 s, the later stretch a minute back).
                if (steps.lengths == std::vector<int>{0})
                    steps.lengths = {int(std::lround((name.rfind("two", 0) == 0 ? 2 : 20) * fps))};
                if (steps.lengths == std::vector<int>{0, 0}) {
                    steps.lengths = {int(std::lround(9 * fps)), int(std::lround(15 * fps))};
                    steps.back = int(std::lround(60 * fps));
                }
                if (steps.back == 0)
                    steps.back = int(std::lround(1.5 * fps));
                std::vector<int64_t> parts;
                const std::vector<int64_t> t = stepping(r, steps, &parts);
                for (const SrcRational stated : {r, other}) {
                    if (stated.num == other.num && !row.times_tell)
                        continue;
                    SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den) + ", " + name + " in 1/" +
                        std::to_string(steps.timescale) + ", stated " + std::to_string(stated.num) + "/" +
                        std::to_string(stated.den));
                    const FrameGrid g = frame_grid_of(t, SrcRational{1, steps.timescale}, parts, stated);
                    EXPECT_EQ(g.kind, FrameGrid_Constant);
                    EXPECT_EQ(g.rate.num, r.num);
                    EXPECT_EQ(g.rate.den, r.den);
                }
            }
}

// Frames that come within a quarter period of the one before are left out
// of the rate only while they are few: a stream half of whose frames come
// so (every frame stamped twice, 3 ms apart), or a screen recording whose
// frames come when they will, changes rate for real, whatever it states.
TEST(FrameGrid, StraysLeaveTheGridOnlyWhileFew)
{
    std::vector<int64_t> doubled;
    for (const int64_t t : times_of({25, 1, 1000, 0.001}, 50)) {
        doubled.push_back(t);
        doubled.push_back(t + 3);
    }
    EXPECT_EQ(frame_grid_of(doubled, SrcRational{1, 1000}, {}, SrcRational{25, 1}).kind, FrameGrid_Variable);
    // Every ninth frame stamped again 4 ms on: a grid, the strays left out.
    std::vector<int64_t> few;
    for (const int64_t t : times_of({30, 1, 90000, 0.001}, 90)) {
        few.push_back(t);
        if (few.size() % 9 == 0)
            few.push_back(t + 360);
    }
    const FrameGrid g = frame_grid_of(few, SrcRational{1, 90000}, {}, SrcRational{30, 1});
    EXPECT_EQ(g.kind, FrameGrid_Constant);
    EXPECT_EQ(g.rate.num, 30u);
    EXPECT_EQ(g.rate.den, 1u);
    // A screen recorder's frames, 12 to 47 ms apart in milliseconds.
    std::vector<int64_t> screen = {0};
    uint32_t seed = 77;
    for (int n = 1; n < 120; ++n) {
        seed = seed * 1103515245u + 12345u;
        screen.push_back(screen.back() + 12 + int64_t((seed >> 8) % 36));
    }
    EXPECT_EQ(frame_grid_of(screen, SrcRational{1, 1000}, {}, SrcRational{60, 1}).kind, FrameGrid_Variable);
}

// A rate stated rounded tells the member as an exact one: Matroska's frame
// duration in nanoseconds (19001/317 for 59.94 fps), FLV's rate to a
// thousandth (959/16); a rate between the members tells neither.
TEST(FrameGrid, RoundedStatedRateTellsTheMember)
{
    // Parts of sixteen frames, each 9 frames back, placed after the one before.
    std::vector<int64_t> parts;
    const std::vector<int64_t> t = stepping({60000, 1001}, {1000, 0.001, {16, 16, 16, 16, 16}, 9, 0, true}, &parts);
    for (const SrcRational stated : {SrcRational{19001, 317}, SrcRational{959, 16}, SrcRational{60000, 1001}}) {
        const FrameGrid g = frame_grid_of(t, SrcRational{1, 1000}, parts, stated);
        EXPECT_EQ(g.rate.num, 60000u) << stated.num << "/" << stated.den;
        EXPECT_EQ(g.rate.den, 1001u) << stated.num << "/" << stated.den;
    }
    const FrameGrid by_times = frame_grid_of(t, SrcRational{1, 1000}, parts);
    const FrameGrid between = frame_grid_of(t, SrcRational{1, 1000}, parts, SrcRational{59970, 1000});
    EXPECT_EQ(between.rate.num, by_times.rate.num);
    EXPECT_EQ(between.rate.den, by_times.rate.den);
}

// Too few frames to tell a rate.
TEST(FrameGrid, NeedsTwoFrames)
{
    EXPECT_EQ(frame_grid_of({}, SrcRational{1, 1000}).kind, FrameGrid_Unknown);
    EXPECT_EQ(frame_grid_of({40}, SrcRational{1, 1000}).kind, FrameGrid_Unknown);
    EXPECT_EQ(frame_grid_of({0, 40}, SrcRational{0, 1000}).kind, FrameGrid_Unknown);
}

// Times past any real clock: no rate.
TEST(FrameGrid, TimesPastAnyClock)
{
    const int64_t far = int64_t(1) << 62;
    EXPECT_EQ(frame_grid_of({far, far + 40, far + 80}, SrcRational{1, 1000}).kind, FrameGrid_Constant);
    EXPECT_EQ(frame_grid_of({0, 40, far}, SrcRational{1, 1000}).kind, FrameGrid_Unknown);
}

// A frame's slot: the nearest output frame, a half rounded up, exact in any
// time base and before the first frame too; times past any clock saturate.
TEST(FrameGrid, SlotIsTheNearestOutputFrame)
{
    const struct {
        int64_t ticks;
        SrcRational time_base, rate;
        int64_t slot;
    } cases[] = {
        {0, {1, 1000}, {25, 1}, 0},           {19, {1, 1000}, {25, 1}, 0},
        {20, {1, 1000}, {25, 1}, 1},          {21, {1, 1000}, {25, 1}, 1},
        {-20, {1, 1000}, {25, 1}, 0},         {-21, {1, 1000}, {25, 1}, -1},
        {90000, {1, 90000}, {30000, 1001}, 30}, {1501, {1, 90000}, {30000, 1001}, 0},
        {1502, {1, 90000}, {30000, 1001}, 1}, {int64_t(1) << 60, {1, 1}, {1, 1}, int64_t(1) << 60},
        {INT64_MAX, {1000, 1}, {1000, 1}, INT64_MAX},         {INT64_MIN, {1000, 1}, {1000, 1}, INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_grid_slot(c.ticks, c.time_base, c.rate), c.slot) << c.ticks;
}

} // namespace
