// Where the presentation times of a stream outside transport and program
// streams go back (JoinSteps::Back), on a table of neighbouring streams:
// pictures reordered for their presentation, a pause, damaged times far back
// and far ahead, and times that go back once or again, with and without
// reordered pictures and packet durations. Ground truth: the order the
// pictures were made in, which their shifted times must give back.
#include "container/stream_joins.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int64_t kPeriod = 40; // 25 fps in milliseconds

// A packet in decode order: its presentation time and the place of its
// picture in the order they were made.
struct Packet {
    int64_t pts;
    int picture;
    bool key = false;
};

// `count` pictures from `from` on, in decode order: in groups of four whose
// anchor decodes before the three shown ahead of it (I0 P4 B2 b1 b3), or
// one by one.
std::vector<Packet> stretch(int64_t from, int first_picture, int count, bool reordered)
{
    std::vector<Packet> p;
    const auto at = [&](int i) { return Packet{from + i * kPeriod, first_picture + i, i == 0}; };
    if (!reordered) {
        for (int i = 0; i < count; ++i)
            p.push_back(at(i));
        return p;
    }
    p.push_back(at(0));
    int i = 1;
    for (; i + 3 < count; i += 4)
        for (const int k : {3, 1, 0, 2})
            p.push_back(at(i + k));
    for (; i < count; ++i)
        p.push_back(at(i));
    return p;
}

// `count` pictures from `from` on, in decode order, reordered `depth` deep:
// each anchor decodes before the `depth` pictures shown ahead of it (I0 P3
// B1 B2 at depth 2).
std::vector<Packet> stretch_reordered(int64_t from, int first_picture, int count, int depth)
{
    std::vector<Packet> p;
    const auto at = [&](int i) { return Packet{from + i * kPeriod, first_picture + i, i == 0}; };
    p.push_back(at(0));
    int i = 1;
    for (; i + depth < count; i += depth + 1) {
        p.push_back(at(i + depth));
        for (int k = 0; k < depth; ++k)
            p.push_back(at(i + k));
    }
    for (; i < count; ++i)
        p.push_back(at(i));
    return p;
}

std::vector<Packet> joined(std::initializer_list<std::vector<Packet>> parts)
{
    std::vector<Packet> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pictures stamped in milliseconds with the frames of a clock at `fps`,
// given in decode order reordered `depth` deep: the parts found, and each
// picture's step from the one before once shifted.
struct Stepped {
    size_t parts;
    std::vector<int64_t> steps; // steps[0] unused
};

Stepped judged_back(const std::vector<int>& frame, double fps, int depth)
{
    std::vector<int64_t> pts;
    for (const int f : frame)
        pts.push_back(2100 + std::llround(f * 1000.0 / fps));
    StreamJoins joins(1, 1000, true, JoinSteps::Back, depth);
    std::vector<int> taken;
    for (const Packet& q : stretch_reordered(0, 0, int(frame.size()), depth)) {
        joins.give(pts[size_t(q.picture)], AV_NOPTS_VALUE, 0, q.key, q.picture);
        taken.push_back(q.picture);
    }
    joins.finish();
    std::vector<int64_t> shifts(pts.size());
    for (const int n : taken) {
        EXPECT_TRUE(joins.ready());
        if (!joins.ready())
            break;
        shifts[size_t(n)] = joins.take_given().shift;
    }
    Stepped s{joins.part(), std::vector<int64_t>(pts.size())};
    for (size_t n = 1; n < pts.size(); ++n)
        s.steps[n] = pts[n] + shifts[n] - (pts[n - 1] + shifts[n - 1]);
    return s;
}

// Pictures given one by one in the order shown, the first a key picture,
// with their presentation and decode times: the parts found and each
// picture's shift.
std::vector<int64_t> judged_in_order(
    const std::vector<int64_t>& pts, const std::vector<int64_t>& dts, int depth, size_t* parts)
{
    StreamJoins joins(1, 1000, true, JoinSteps::Back, depth);
    std::vector<int64_t> shifts;
    for (size_t n = 0; n < pts.size(); ++n) {
        joins.give(pts[n], dts[n], 0, n == 0, int(n));
        while (joins.ready())
            shifts.push_back(joins.take_given().shift);
    }
    joins.finish();
    while (joins.ready())
        shifts.push_back(joins.take_given().shift);
    EXPECT_EQ(shifts.size(), pts.size());
    shifts.resize(pts.size());
    *parts = joins.part();
    return shifts;
}

struct Case {
    std::string name;
    std::vector<Packet> packets;
    int reorder;     // the stream's reorder depth
    bool durations;  // packets carry their duration
    size_t parts;    // parts after the first
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    for (const bool reordered : {false, true}) {
        const std::string r = reordered ? "reordered, " : "";
        const int depth = reordered ? 2 : 0;
        for (const bool durations : {false, true}) {
            const std::string d = durations ? "durations" : "no durations";
            c.push_back({r + "steady, " + d, stretch(0, 0, 41, reordered), depth, durations, 0});
            c.push_back({r + "a pause of 20 s, " + d, joined({stretch(0, 0, 21, reordered),
                stretch(20 * kPeriod + 20000, 21, 21, reordered)}), depth, durations, 0});
            c.push_back({r + "back 1 s once, " + d, joined({stretch(5000, 0, 21, reordered),
                stretch(5000 + 21 * kPeriod - 1000, 21, 21, reordered)}), depth, durations, 1});
            c.push_back({r + "back 1 s every 9 pictures, " + d, joined({stretch(5000, 0, 9, reordered),
                stretch(5000 + 9 * kPeriod - 1000, 9, 9, reordered),
                stretch(5000 + 18 * kPeriod - 2000, 18, 9, reordered),
                stretch(5000 + 27 * kPeriod - 3000, 27, 9, reordered)}), depth, durations, 3});
            c.push_back({r + "back a minute, " + d, joined({stretch(70000, 0, 21, reordered),
                stretch(70000 + 21 * kPeriod - 60000, 21, 21, reordered)}), depth, durations, 1});
            // Back by two or three frames: the next stretch's key picture
            // shows on a slot shown already, below the latest. Back by one,
            // onto the latest tick, after pictures on ticks of their own.
            for (const int frames : {1, 2, 3})
                c.push_back({r + "back " + std::to_string(frames) + (frames > 1 ? " frames, " : " frame, ") + d,
                    joined({stretch(5000, 0, 21, reordered),
                        stretch(5000 + (21 - frames) * kPeriod, 21, 21, reordered)}),
                    depth, durations, 1u});
            // Back by one onto the latest tick, then by two six pictures
            // on: the later stretch's second picture returns to the latest
            // tick, which no time base's rounding does (its times never go
            // back), and the clock does not catch up. Two steps.
            c.push_back({r + "back 1 frame, then 2 frames six pictures on, " + d,
                joined({stretch(5000, 0, 21, reordered), stretch(5000 + 20 * kPeriod, 21, 6, reordered),
                    stretch(5000 + 24 * kPeriod, 27, 21, reordered)}),
                depth, durations, 2u});
            // Back by one landing a tick past the latest (no step back: a
            // picture a tick after the one before), then by one onto the
            // latest: the step of one tick is no period the pictures come
            // at, and the time on the latest is a step back.
            c.push_back({r + "back 1 frame landing a tick past, then 1 frame onto the latest, " + d,
                joined({stretch(5000, 0, 21, reordered), stretch(5000 + 20 * kPeriod + 1, 21, 21, reordered),
                    stretch(5000 + 40 * kPeriod + 1, 42, 21, reordered)}),
                depth, durations, 1u});
        }
    }
    // Reordering 1 to 3 deep is no step back; a step back of two frames
    // behind it is one.
    for (const int depth : {1, 2, 3}) {
        const std::string r = "reordered " + std::to_string(depth) + " deep";
        c.push_back({r, stretch_reordered(0, 0, 41, depth), depth, false, 0});
        c.push_back({r + ", back 2 frames", joined({stretch_reordered(5000, 0, 21, depth),
            stretch_reordered(5000 + 19 * kPeriod, 21, 21, depth)}), depth, false, 1});
    }
    // One time damaged, far back or far ahead: shown in its place by order.
    std::vector<Packet> back = stretch(0, 0, 21, false);
    back[10].pts = -50000;
    c.push_back({"a damaged time far back", back, 0, true, 0});
    std::vector<Packet> ahead = stretch(0, 0, 21, false);
    ahead[10].pts = 90000;
    c.push_back({"a damaged time far ahead", ahead, 0, true, 0});
    return c;
}

TEST(StreamJoinsBack, LaterStretchesFollowTheEarlier)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Given in decode order, each with the place its codec states for
        // its picture (the order made); the shifts are taken in that order.
        StreamJoins joins(1, 1000, true, JoinSteps::Back, c.reorder);
        std::vector<int64_t> shifts;
        for (const Packet& p : c.packets) {
            joins.give(p.pts, AV_NOPTS_VALUE, c.durations ? kPeriod : 0, p.key, p.picture);
            while (joins.ready())
                shifts.push_back(joins.take_given().shift);
        }
        joins.finish();
        while (joins.ready())
            shifts.push_back(joins.take_given().shift);
        ASSERT_EQ(shifts.size(), c.packets.size());
        std::vector<std::pair<int64_t, int>> shown;
        for (size_t i = 0; i < c.packets.size(); ++i)
            shown.push_back({c.packets[i].pts + shifts[i], c.packets[i].picture});
        EXPECT_EQ(joins.part(), c.parts);
        // The damaged time far ahead keeps its time: the probe and the
        // demuxer take it out of the grid and show it by order.
        if (c.name == "a damaged time far ahead")
            shown.erase(shown.begin() + 10);
        std::stable_sort(shown.begin(), shown.end());
        for (size_t i = 0; i + 1 < shown.size(); ++i) {
            EXPECT_LT(shown[i].second, shown[i + 1].second) << "at " << shown[i].first;
            // A stretch follows the one before by one period, leaving no
            // hold of more than a frame where it goes back.
            if (c.name.find("pause") == std::string::npos) {
                EXPECT_LE(shown[i + 1].first - shown[i].first, 2 * kPeriod) << "at " << shown[i].first;
            }
        }
    }
}

// 30 fps pictures stamped on a grid of 1/25 s (an encoder given the wrong
// rate, its times kept in milliseconds), reordered 0 to 3 deep: every sixth
// shares its neighbour's tick. No step back: the shared ticks stay.
TEST(StreamJoinsBack, PicturesSharingACoarseTickAreNoStepBack)
{
    for (const int depth : {0, 1, 2, 3}) {
        SCOPED_TRACE(depth);
        std::vector<Packet> p = stretch_reordered(0, 0, 90, depth);
        for (Packet& q : p) {
            q.pts = std::llround(double(q.picture) * 25.0 / 30.0) * kPeriod;
            q.key = q.picture % 30 == 0;
        }
        StreamJoins joins(1, 1000, true, JoinSteps::Back, depth);
        for (const Packet& q : p)
            joins.give(q.pts, AV_NOPTS_VALUE, 0, q.key, q.picture);
        joins.finish();
        EXPECT_EQ(joins.part(), 0u);
    }
}

// A time on the latest one shown, judged in the order shown (as decoded or
// reordered 1 to 3 deep): pictures that share a tick in a time base as
// coarse as the rate (30 fps in ticks of 1/25 s), from the first or from
// where the rate changes after a part long enough for a step back of one
// frame (25 fps, then 30 in the same ticks, or 60 in ticks of 1/50 s, kept
// in milliseconds), and an encoder's tick given twice after a pause, its
// clock caught up four pictures on (as ffmpeg's libx264 writes a screen
// recording held for two seconds into Matroska). No step back: the
// pictures keep their times.
TEST(StreamJoinsBack, TimesOnTheLatestAreNoStepBack)
{
    struct Row {
        const char* name;
        int tb_den;
        std::vector<int64_t> shown; // in the order shown
    };
    std::vector<Row> rows;
    std::vector<int64_t> coarse;
    for (int n = 0; n < 90; ++n)
        coarse.push_back(std::llround(double(n) * 25.0 / 30.0));
    rows.push_back({"30 fps in ticks of 1/25 s", 25, coarse});
    // 25 fps for 30 pictures, then the faster rate from one of its periods on.
    for (const int fps : {30, 60}) {
        const int64_t tick = fps == 30 ? 40 : 20;
        std::vector<int64_t> changed;
        for (int n = 0; n < 90; ++n)
            changed.push_back(n < 30 ? n * kPeriod
                                     : 29 * kPeriod + std::llround((n - 29) * 1000.0 / fps / double(tick)) * tick);
        rows.push_back({fps == 30 ? "25 fps, then 30 in the same ticks of 1/25 s" : "25 fps, then 60 in ticks of 1/50 s",
            1000, changed});
    }
    std::vector<int64_t> caught_up;
    for (int n = 0; n < 50; ++n)
        caught_up.push_back(n < 25 ? n * 40 : 3000 + (n - 25) * 40);
    for (int n = 41; n <= 44; ++n)
        caught_up[size_t(n)] -= 40;
    rows.push_back({"a tick given twice, caught up four pictures on", 1000, caught_up});
    for (const Row& row : rows) {
        for (const int depth : {0, 1, 3}) {
            SCOPED_TRACE(std::string(row.name) + ", reordered " + std::to_string(depth) + " deep");
            const std::vector<Packet> order = stretch_reordered(0, 0, int(row.shown.size()), depth);
            StreamJoins joins(1, row.tb_den, true, JoinSteps::Back, depth);
            for (const Packet& q : order)
                joins.give(row.shown[size_t(q.picture)], AV_NOPTS_VALUE, 0, q.key, q.picture);
            joins.finish();
            EXPECT_EQ(joins.part(), 0u);
        }
    }
}

// A time on the latest one after twenty pictures, in milliseconds at 15,
// 24, 25, 29.97 and 60 fps, reordered 0 or 2 deep. An encoder's tick given
// twice, the pictures after it a frame late each until the clock catches up
// (a step of two frames) four or eight pictures on: no step back. A clock
// set back a frame with two frames dropped beside it (a step of three
// frames right after), then, seven or eight pictures on, a frame dropped
// beside the next step back: a step of two frames, then a picture on that
// time. The clock, ahead again after the drop, has no frame to catch up:
// both are steps back of one frame, each stretch a frame after the one
// before.
TEST(StreamJoinsBack, AStepOfTwoFramesAfterFramesDroppedIsNoCatchingUp)
{
    constexpr int at = 20;
    constexpr int count = 60;
    for (const double fps : {15.0, 24.0, 25.0, 30000.0 / 1001.0, 60.0}) {
        const double period = 1000.0 / fps;
        for (const bool dropped : {false, true}) {
            for (const int later : dropped ? std::vector<int>{7, 8} : std::vector<int>{4, 8}) {
                // The frame of the clock each picture is stamped with.
                std::vector<int> frame;
                for (int n = 0; n < count; ++n) {
                    if (n < at)
                        frame.push_back(n);
                    else if (!dropped)
                        frame.push_back(n < at + later ? n - 1 : n);
                    else if (n == at)
                        frame.push_back(n - 1);
                    else
                        frame.push_back(n < at + later ? n + 1 : n == at + later ? n + 2 : n + 1);
                }
                for (const int depth : {0, 2}) {
                    SCOPED_TRACE(std::to_string(fps) + " fps, " +
                        (dropped ? "back a frame, two dropped beside, a frame dropped "
                                 : "a tick given twice, caught up ") +
                        std::to_string(later) + " pictures on, reordered " + std::to_string(depth) + " deep");
                    const Stepped s = judged_back(frame, fps, depth);
                    EXPECT_EQ(s.parts, dropped ? 2u : 0u);
                    for (size_t n = 1; n < frame.size(); ++n) {
                        // The pictures keep their times; where the clock
                        // stepped back, a frame after the picture before.
                        if (!dropped) {
                            EXPECT_EQ(s.steps[n], std::llround(frame[n] * period) - std::llround(frame[n - 1] * period))
                                << "picture " << n;
                            continue;
                        }
                        EXPECT_GT(s.steps[n], 0) << "picture " << n;
                        if (n == at || n == size_t(at + later + 1)) {
                            EXPECT_NEAR(double(s.steps[n]), period, 1.0) << "picture " << n;
                        }
                    }
                }
            }
        }
    }
}

// A time on the latest one shown, and a step of two frames right after it,
// in a stream whose clock went back before: an encoder's tick given twice
// and caught up at once has the shape of a clock set back a frame with a
// frame dropped beside it, and the clock's past tells them apart. Before it,
// a step back of one frame (a time on the latest, no catching up) or a go
// back of three frames; in milliseconds at 15, 24, 25, 29.97 and 60 fps,
// reordered 0 or 2 deep. Both are steps back, each stretch a frame after
// the one before.
TEST(StreamJoinsBack, AFrameDroppedBesideALaterStepBackIsNoCatchingUp)
{
    constexpr int at = 20;      // the first step back
    constexpr int later = 30;   // the second, a frame dropped beside it
    constexpr int count = 60;
    for (const int first_back : {1, 3}) {
        // The frame of the clock each picture is stamped with.
        std::vector<int> frame;
        for (int n = 0; n < count; ++n)
            frame.push_back(n < at ? n : n == later ? later - first_back - 1 : n - first_back);
        for (const double fps : {15.0, 24.0, 25.0, 30000.0 / 1001.0, 60.0}) {
            for (const int depth : {0, 2}) {
                SCOPED_TRACE(std::to_string(fps) + " fps, back " + std::to_string(first_back) +
                    " frames, then a frame on the latest time and a frame dropped, reordered " +
                    std::to_string(depth) + " deep");
                const Stepped s = judged_back(frame, fps, depth);
                EXPECT_EQ(s.parts, 2u);
                for (size_t n = 1; n < frame.size(); ++n) {
                    EXPECT_GT(s.steps[n], 0) << "picture " << n;
                    if (n == at || n == later) {
                        EXPECT_NEAR(double(s.steps[n]), 1000.0 / fps, 1.0) << "picture " << n;
                    }
                }
            }
        }
    }
}

// A presentation time on the latest one, a frame back every 6 to 10
// pictures from picture 14 on, the last three pictures from the end. Every
// 6 or 7: the same times as a time base coarser than the rate rounds onto
// one tick (30 fps in ticks of 1/25 s, 29.97 in 1/25 s). An MP4 keeps
// decode times of its own: where they go on a frame apart picture by
// picture (the codec stating a reorder it does not use), the clock went
// back a frame at each; where they are the presentation times again, none,
// or a muxer's nudge a tick past the one before, the ticks are shared and
// stay. Decode times a frame apart that meet the presentation times at the
// last step (an offset of five frames between the two, taken back a frame
// at each step) are the container's own all the same. Every 8 or 10, later
// than such rounding repeats a tick: a step back of one frame at each,
// whatever the decode times, the last too (the clock known to step so).
TEST(StreamJoinsBack, DecodeTimesAFrameApartTellASharedTickForAStepBack)
{
    enum class Decode { FrameApart, FrameApartMeeting, Same, None, Nudged };
    struct Row {
        const char* name;
        Decode decode;
        bool own; // decode times of the container's own, a frame apart
    };
    const Row rows[] = {
        {"decode times a frame apart", Decode::FrameApart, true},
        {"decode times the presentation times", Decode::Same, false},
        {"no decode times", Decode::None, false},
        {"decode times nudged a tick apart", Decode::Nudged, false},
        {"decode times a frame apart, meeting the presentation times", Decode::FrameApartMeeting, true},
    };
    constexpr int first = 14;
    for (const int every : {6, 7, 8, 10}) {
        const bool rounding = every <= int(kRoundingPictures);
        for (const Row& row : rows) {
            const int count = first + 4 * every + 3;
            // A part of fewer than kSteadyPictures pictures before its next
            // step is not awaited at all: the stretches after the first
            // step tell nothing of the rounding's reach.
            if (rounding && row.own)
                continue;
            const bool steps = row.own || !rounding;
            for (const int depth : {0, 2}) {
                SCOPED_TRACE(std::string(row.name) + ", back every " + std::to_string(every) + ", reorder " +
                    std::to_string(depth));
                std::vector<int64_t> pts, dts;
                for (int n = 0; n < count; ++n) {
                    const int back = n < first ? 0 : (n - first) / every + 1;
                    pts.push_back((100 + n - back) * kPeriod);
                    switch (row.decode) {
                    case Decode::FrameApart: dts.push_back(n * kPeriod); break;
                    case Decode::FrameApartMeeting: dts.push_back((95 + n) * kPeriod); break;
                    case Decode::Same: dts.push_back(pts.back()); break;
                    case Decode::None: dts.push_back(AV_NOPTS_VALUE); break;
                    case Decode::Nudged: dts.push_back(std::max(pts.back(), dts.empty() ? 0 : dts.back() + 1)); break;
                    }
                }
                size_t parts = 0;
                const std::vector<int64_t> shifts = judged_in_order(pts, dts, depth, &parts);
                EXPECT_EQ(parts, steps ? 5u : 0u);
                // Each stretch follows the one before: every picture a frame
                // after the one made before it.
                for (size_t i = 1; steps && i < pts.size(); ++i) {
                    EXPECT_EQ(pts[i] + shifts[i] - (pts[i - 1] + shifts[i - 1]), kPeriod) << "picture " << i;
                }
            }
        }
    }
}

// A presentation time on the latest one within a part's first pictures
// (fewer than kSteadyPictures before it), once, 25 fps in milliseconds:
// where the container's own decode times go on a frame apart picture by
// picture, or where the clock wanders by a few ticks (steps of 38 to 42
// ms, ticks far finer than a frame), they tell a step back of one frame,
// every later picture a frame later; steps all of one size tell no tick
// finer than a grid that rounds two pictures onto one tick, and the times
// stay.
TEST(StreamJoinsBack, AStepBackAmongThePartsFirstPicturesWhereItsTicksTell)
{
    enum class Clock { DecodeTimesApart, Wandering, Even };
    constexpr int count = 30;
    constexpr int64_t wander[] = {0, 2, -1, 1, -2, 0, 1};
    for (const int at : {3, 5, 7}) {
        for (const Clock clock : {Clock::DecodeTimesApart, Clock::Wandering, Clock::Even}) {
            const bool steps = clock != Clock::Even;
            for (const int depth : {0, 2}) {
                // Held for their reorder, the first pictures are given
                // before any step between them is shown to tell a frame by.
                if (at <= depth + 1)
                    continue;
                SCOPED_TRACE("back at picture " + std::to_string(at) +
                    (clock == Clock::DecodeTimesApart ? ", decode times a frame apart"
                            : clock == Clock::Wandering ? ", wandering"
                                                        : "") +
                    ", reorder " + std::to_string(depth));
                std::vector<int64_t> pts, dts;
                for (int n = 0; n < count; ++n) {
                    // The picture stepped back lands on the one before's time.
                    const int on = n >= at ? n - 1 : n;
                    pts.push_back((101 + on) * kPeriod +
                        (clock == Clock::Wandering ? wander[size_t(on) % std::size(wander)] : 0));
                    dts.push_back(clock == Clock::DecodeTimesApart ? (100 + n) * kPeriod : AV_NOPTS_VALUE);
                }
                size_t parts = 0;
                const std::vector<int64_t> shifts = judged_in_order(pts, dts, depth, &parts);
                EXPECT_EQ(parts, steps ? 1u : 0u);
                for (size_t i = 1; i < pts.size(); ++i) {
                    const int64_t step = pts[i] + shifts[i] - (pts[i - 1] + shifts[i - 1]);
                    if (int(i) == at)
                        EXPECT_NEAR(double(step), steps ? double(kPeriod) : 0.0, 2.0) << "picture " << i;
                    else
                        EXPECT_GT(step, kPeriod / 2) << "picture " << i;
                }
            }
        }
    }
}

// A transport stream's 188-byte packet: its PID, count, and whether it
// carries a payload, an adaptation field, a discontinuity flagged in it.
struct TsPacket {
    int pid;
    int count;
    bool payload = true;
    bool adaptation = false;
    bool discontinuity = false;
};

std::vector<uint8_t> ts_bytes(const std::vector<TsPacket>& packets)
{
    std::vector<uint8_t> bytes;
    for (const TsPacket& t : packets) {
        uint8_t p[188];
        std::fill(std::begin(p), std::end(p), uint8_t(0xFF));
        p[0] = 0x47;
        p[1] = uint8_t((t.pid >> 8) & 0x1F);
        p[2] = uint8_t(t.pid & 0xFF);
        p[3] = uint8_t((t.adaptation ? 0x20 : 0) | (t.payload ? 0x10 : 0) | (t.count & 0x0F));
        if (t.adaptation) {
            p[4] = t.payload ? 7 : 183;
            p[5] = t.discontinuity ? 0x80 : 0;
        }
        bytes.insert(bytes.end(), std::begin(p), std::end(p));
    }
    return bytes;
}

void write_file(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// A recording's `n` packets: the tables (PIDs 0 and 0x1000) every 8, the
// sound (0x101) every 3, the pictures (0x100) between, each PID counting
// from `from`.
std::vector<TsPacket> ts_recording(int n, int from)
{
    std::vector<TsPacket> out;
    int tables = from, sound = from, pictures = from;
    for (int i = 0; i < n; ++i) {
        if (i % 8 == 0)
            out.push_back({i % 16 == 0 ? 0 : 0x1000, i % 16 == 0 ? tables : tables++});
        else if (i % 3 == 0)
            out.push_back({0x101, sound++});
        else
            out.push_back({0x100, pictures++});
    }
    return out;
}

} // namespace

// Whether a transport stream's counts go on across the place where a
// picture's decode time went back (from the picture before's first packet
// to its own), on a table: every PID of one recording goes on; a packet
// repeated, or carrying only an adaptation field, counts nothing; another
// recording joined (a whole file, its PIDs counting from 0 again, or a part
// cut at a packet where one PID breaks, the pictures' count going on by
// chance), a discontinuity flagged, or bytes out of sync break it. A break
// elsewhere in the bytes read tells nothing of this place.
TEST(TransportCounts, EveryPidGoesOnAcrossThePlace)
{
    struct Row {
        const char* name;
        std::vector<TsPacket> packets;
        size_t after, upto; // the packets where the two pictures begin
        bool go_on;
        size_t cut = 0; // bytes cut off packet 28
    };
    std::vector<Row> rows;
    const std::vector<TsPacket> one = ts_recording(60, 5);
    rows.push_back({"one recording", one, 22, 34, true});
    {
        std::vector<TsPacket> p = ts_recording(28, 5);
        const std::vector<TsPacket> b = ts_recording(32, 0);
        p.insert(p.end(), b.begin(), b.end());
        rows.push_back({"a whole file joined", p, 22, 35, false});
    }
    {
        std::vector<TsPacket> p = one;
        for (size_t i = 28; i < p.size(); ++i)
            if (p[i].pid == 0x101)
                p[i].count += 7;
        rows.push_back({"a part cut at a packet, one PID broken", p, 22, 34, false});
        rows.push_back({"the same break before the picture before", p, 41, 50, true});
    }
    {
        std::vector<TsPacket> p = one;
        p.insert(p.begin() + 28, p[28]);
        rows.push_back({"a packet repeated", p, 22, 35, true});
    }
    {
        std::vector<TsPacket> p = one;
        // The sound's packet before the place: its count, again.
        p.insert(p.begin() + 28, TsPacket{0x101, p[27].count, false, true});
        rows.push_back({"a packet with an adaptation field only", p, 22, 35, true});
        p[28].discontinuity = true;
        rows.push_back({"a discontinuity flagged", p, 22, 35, false});
    }
    rows.push_back({"out of sync at the place", one, 22, 34, false, 4});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> bytes = ts_bytes(r.packets);
        if (r.cut > 0)
            bytes.erase(bytes.begin() + 28 * 188, bytes.begin() + 28 * 188 + long(r.cut));
        ASSERT_EQ(r.packets[r.after].pid, 0x100);
        ASSERT_EQ(r.packets[r.upto].pid, 0x100);
        const int64_t after = int64_t(r.after) * 188, upto = int64_t(r.upto) * 188;
        EXPECT_EQ(transport_counts_go_on(ByteCursor(bytes.data(), bytes.size()), 0, after, upto), r.go_on);
        // The same, read from the file.
        const std::filesystem::path file = std::filesystem::path(VANTOREL_TEST_TMP) / "transport_counts" / "place.ts";
        write_file(file, bytes);
        EXPECT_EQ(TransportCounts(file.string()).go_on(after, upto), r.go_on);
    }
}

// A transport stream whose decode time goes back: where every PID's count
// goes on across that place in its file, one recording's clock was set back,
// on any picture: its pictures decode from the part before, none is left
// out, and a step of a few pictures goes back too. Where a count breaks,
// another recording joined, and its part begins at its first key picture;
// a stream whose counts are not read takes a step of a few pictures for
// FFmpeg's guess. (Milliseconds, 25 fps; a picture's packet and a sound's
// each, a key picture every 30.)
TEST(StreamJoinsJoined, ATransportStreamCountingOnIsOneClockSetBack)
{
    struct Row {
        const char* name;
        bool counted;
        int64_t back;    // at picture 20, no key picture (the next is at 30)
        bool broken;     // the sound's count breaks there
        size_t left_out; // of the part after the step
        size_t parts;
    };
    const Row rows[] = {
        {"counted, back 1 s", true, 1000, false, 0, 1},
        {"counted, back 3 pictures", true, 120, false, 0, 1},
        {"counted, back 1 s, the sound's count broken", true, 1000, true, 10, 1},
        {"counted, back 3 pictures, the sound's count broken", true, 120, true, 0, 0},
        {"not counted, back 1 s", false, 1000, false, 10, 1},
        {"not counted, back 3 pictures", false, 120, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<TsPacket> packets;
        for (int i = 0; i < 40; ++i) {
            packets.push_back({0x100, i});
            packets.push_back({0x101, i + (r.broken && i >= 20 ? 9 : 0)});
        }
        const std::filesystem::path file = std::filesystem::path(VANTOREL_TEST_TMP) / "transport_counts" / "stepped.ts";
        write_file(file, ts_bytes(packets));
        StreamJoins joins(1, 1000, true);
        if (r.counted)
            joins.count_packets(file.string());
        AVPacket* packet = av_packet_alloc();
        ASSERT_NE(packet, nullptr);
        for (int i = 0; i < 40; ++i) {
            packet->pts = packet->dts = 5000 + i * 40 - (i >= 20 ? r.back : 0);
            packet->flags = i % 30 == 0 ? AV_PKT_FLAG_KEY : 0;
            packet->pos = int64_t(i) * 2 * 188;
            const bool left_out = !joins.take(packet);
            EXPECT_EQ(left_out, r.left_out > 0 && i >= 20 && i < 30) << "packet " << i;
            // Each picture kept follows the one before; the part's key
            // picture, where it waited for one, the part before's last.
            if (!left_out && r.parts > 0) {
                EXPECT_EQ(packet->dts, 5000 + (i < 30 || r.left_out == 0 ? i : i - 10) * 40) << "packet " << i;
            }
        }
        av_packet_free(&packet);
        ASSERT_EQ(joins.joins().size(), r.parts);
        if (r.parts > 0) {
            EXPECT_EQ(joins.joins()[0].left_out, r.left_out);
        }
    }
}

namespace {

// Recordings joined in a program stream whose small pictures share packs:
// only the first picture a pack begins carries a time, and FFmpeg guesses
// the others' decode times from the picture before. At a join, it guesses
// some from the clock of the part before: where the next part's clock lies
// far ahead, its first pack's picture gets its own presentation time and a
// decode time guessed so, and the picture after it both times guessed so;
// where the next part's clock lies behind (one clock from 0 each), its key
// picture without a time of its own gets a decode time one picture after
// the last of the part before. None begins a part of its own nor stays
// with the part before: the part begins once, at its first key picture,
// which follows the last picture of the part before and keeps the decode
// time its order gives, and its pictures before that key are left out.
// (Milliseconds, 25 fps.)
TEST(StreamJoinsJoined, DecodeTimesGuessedFromThePartBeforeBeginNoPart)
{
    constexpr int64_t none = AV_NOPTS_VALUE;
    struct Timed {
        int64_t pts, dts;
        bool key;
    };
    struct Row {
        const char* name;
        std::vector<Timed> packets;
        size_t key = 0; // the next part's first key picture
    };
    std::vector<Timed> before;
    for (int i = 0; i < 8; ++i)
        before.push_back({i % 3 == 0 ? none : 9940 + i * 40, 9940 + i * 40, i == 0});
    const int64_t last_before = 9940 + 7 * 40;
    std::vector<Row> rows;
    {
        // The next part, from 28.7 s on its own clock.
        Row r{"the next clock far ahead", before};
        r.packets.push_back({28700, last_before + 40, false}); // decode time guessed from the part before
        r.packets.push_back({last_before + 80, last_before + 80, false}); // both guessed so
        for (int i = 0; i < 9; ++i)
            r.packets.push_back({i % 3 == 0 ? none : 28700 + i * 40, 28700 + i * 40, false});
        r.key = r.packets.size();
        r.packets.push_back({none, 29100, true});
        for (int i = 1; i < 10; ++i)
            r.packets.push_back({i % 3 == 0 ? none : 29100 + i * 40, 29100 + i * 40, false});
        rows.push_back(r);
    }
    {
        // The next part, from 1.22 s on its own clock, behind the part
        // before; its key picture's decode time guessed from that clock.
        Row r{"the next clock behind, its key picture timed by the part before", before};
        for (int i = 0; i < 3; ++i)
            r.packets.push_back({1220 + i * 40, 1220 + i * 40, false});
        r.key = r.packets.size();
        r.packets.push_back({none, last_before + 40, true});
        for (int i = 1; i < 10; ++i)
            r.packets.push_back({i % 4 == 0 ? none : 1340 + i * 40, 1340 + i * 40, false});
        rows.push_back(r);
    }
    {
        // As above, and the picture after the key picture (shown as it
        // decodes) has both times guessed from the part before: it follows
        // the key picture in its order, shown where it decodes.
        Row r{"the next clock behind, the picture after its key picture timed by the part before", before};
        for (int i = 0; i < 3; ++i)
            r.packets.push_back({1220 + i * 40, 1220 + i * 40, false});
        r.key = r.packets.size();
        r.packets.push_back({none, last_before + 40, true});
        r.packets.push_back({last_before + 80, last_before + 80, false});
        for (int i = 2; i < 10; ++i)
            r.packets.push_back({i % 4 == 0 ? none : 1340 + i * 40, 1340 + i * 40, false});
        rows.push_back(r);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StreamJoins joins(1, 1000, true);
        AVPacket* packet = av_packet_alloc();
        ASSERT_NE(packet, nullptr);
        for (size_t i = 0; i < r.packets.size(); ++i) {
            packet->pts = r.packets[i].pts;
            packet->dts = r.packets[i].dts;
            packet->flags = r.packets[i].key ? AV_PKT_FLAG_KEY : 0;
            const bool left_out = !joins.take(packet);
            EXPECT_EQ(left_out, i >= 8 && i < r.key) << "packet " << i;
            if (i >= r.key) {
                EXPECT_EQ(packet->dts, last_before + 40 + int64_t(i - r.key) * 40) << "packet " << i;
                if (r.packets[i].pts != none) {
                    EXPECT_EQ(packet->pts, packet->dts) << "packet " << i;
                }
            }
        }
        av_packet_free(&packet);
        ASSERT_EQ(joins.joins().size(), 1u);
        EXPECT_EQ(joins.joins()[0].left_out, uint64_t(r.key - 8));
        EXPECT_EQ(joins.joins()[0].decoded, last_before + 40);
    }
}

// A recording's pause, on its neighbours: decode times in milliseconds, and
// the index of each time the step to which is a pause.
TEST(PauseFinder, StepsFarAboveTheStepsBeforeArePauses)
{
    struct Row {
        const char* name;
        std::vector<int64_t> times;
        std::vector<size_t> pauses;
    };
    const auto steady = [](int64_t from, int n, int64_t step) {
        std::vector<int64_t> t;
        for (int i = 0; i < n; ++i)
            t.push_back(from + i * step);
        return t;
    };
    const auto joined = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Row> rows = {
        {"steady 25 fps", steady(0, 50, 40), {}},
        {"3 s pause at 25 fps", joined(steady(0, 25, 40), steady(3960, 25, 40)), {25}},
        {"two pauses", joined(joined(steady(0, 10, 40), steady(1360, 10, 40)), steady(5000, 10, 40)), {10, 20}},
        {"5 frames dropped at 25 fps (0.24 s)", joined(steady(0, 25, 40), steady(1200, 25, 40)), {}},
        {"7 frames dropped at 25 fps (0.32 s)", joined(steady(0, 25, 40), steady(1280, 25, 40)), {25}},
        {"one picture a second", steady(0, 10, 1000), {}},
        {"slow pictures slowing further", joined(steady(0, 5, 100), steady(500, 5, 350)), {}},
        {"the first step is large", joined({0}, steady(2000, 20, 40)), {}},
        {"a time going back and on again", joined(joined(steady(0, 10, 40), {200, 240}), steady(400, 10, 40)), {}},
    };
    for (const Row& row : rows) {
        PauseFinder finder;
        std::vector<size_t> found;
        for (size_t i = 0; i < row.times.size(); ++i)
            if (finder.take(row.times[i], 0.001))
                found.push_back(i);
        EXPECT_EQ(found, row.pauses) << row.name;
    }
}

} // namespace

// The bytes of an MPEG-2 packet its own pictures hold: a packet of start
// codes (picture 0x00, slices of rows 0x01.., a sequence header 0xB3), each
// followed by the bytes of a slice header whose first macroblock lies at
// column 0 (or, of the slices listed in `along`, further along its row),
// and where its own bytes end.
TEST(StreamJoinsMpeg2, SlicesAboveTheRowBeforeBeginAnotherPicture)
{
    // Quantiser scale 01011, no extra information, then the first
    // macroblock's address increment: 1 (column 0), 010 (column 2), the
    // escape 0000 0001 000 and 1 (column 33).
    const std::vector<uint8_t> column0 = {0x5A};
    const std::map<int, std::vector<uint8_t>> along_at = {{2, {0x59, 0x40}}, {33, {0x58, 0x04, 0x40}}};
    struct Row {
        const char* name;
        std::vector<uint8_t> codes;
        int height;
        size_t own_codes;                  // the codes its own bytes hold
        std::map<size_t, int> along = {}; // code index: its slice's first column
    };
    const std::vector<Row> rows = {
        {"a whole picture", {0xB3, 0x00, 0x01, 0x02, 0x03, 0x04}, 64, 6},
        {"two slices on a row", {0x00, 0x01, 0x02, 0x02, 0x03}, 48, 5, {{3, 2}}},
        {"two slices on the last row", {0x00, 0x01, 0x02, 0x03, 0x03}, 48, 5, {{4, 33}}},
        {"two fields, each from the top row", {0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x02, 0x03}, 96, 8},
        {"a picture ending in the last slices of another", {0x00, 0x01, 0x02, 0x03, 0x04, 0x02, 0x03, 0x04}, 64, 5},
        {"the last slice of another on the last row", {0x00, 0x01, 0x02, 0x03, 0x03}, 48, 4},
        {"another's slice on the last row, after two there", {0x00, 0x01, 0x02, 0x03, 0x03, 0x03}, 48, 5,
            {{4, 33}, {5, 2}}},
        {"rows told by an extension above 2800 lines", {0x00, 0x01, 0x02, 0x01}, 2880, 4},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes;
        size_t own = 0;
        for (size_t i = 0; i < row.codes.size(); ++i) {
            if (i == row.own_codes)
                own = bytes.size();
            bytes.insert(bytes.end(), {0x00, 0x00, 0x01, row.codes[i]});
            const auto along = row.along.find(i);
            const std::vector<uint8_t>& header = along == row.along.end() ? column0 : along_at.at(along->second);
            bytes.insert(bytes.end(), header.begin(), header.end());
        }
        if (row.own_codes == row.codes.size())
            own = bytes.size();
        AVPacket* packet = av_packet_alloc();
        ASSERT_NE(packet, nullptr);
        ASSERT_EQ(av_new_packet(packet, int(bytes.size())), 0);
        std::copy(bytes.begin(), bytes.end(), packet->data);
        EXPECT_EQ(ffmpeg_mpeg2_own_size(packet, row.height), int(own)) << row.name;
        av_packet_free(&packet);
    }
}
