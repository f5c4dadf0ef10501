/*
 * Checks the conversions between frame counts, timecode fields and text, mostly through tables
 * whose rows are named by SCOPED_TRACE when they fail. The tables cover rounding, overflow,
 * unusable rates and malformed text. The last test walks through a whole day at four rates,
 * converting each position to fields and back and comparing it with a successor worked out
 * separately. Drop-frame counting skips frame numbers, not frames, so positions stay continuous
 * while the timecodes jump.
 */
#include "settings/timecode_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Formats with colons even for drop-frame fields, so the expected strings below have no semicolons
// in drop rows.
std::string text_of(const TimecodeFields& tc)
{
    return format_timecode(tc.hours, tc.minutes, tc.seconds, tc.frames, false).toStdString();
}

TEST(TimecodeText, TimecodeBase)
{
    struct Case {
        uint32_t num, den, base;
    };
    // The base is the rate rounded to a whole number, halves upward: 24000/1001 is 23.976 and
    // gives 24, 1/2 gives 1, 1/3 gives 0. A zero denominator gives 0 instead of dividing, and the
    // largest 32-bit numerator must survive the rounding without wrapping.
    for (const Case& c : std::vector<Case>{
             {25, 1, 25}, {24000, 1001, 24}, {30000, 1001, 30}, {60000, 1001, 60}, {48000, 1001, 48},
             {50, 2, 25}, {1, 2, 1}, {1, 3, 0}, {0, 1, 0}, {30, 0, 0}, {4294967295u, 1, 4294967295u}}) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        EXPECT_EQ(timecode_base(c.num, c.den), c.base);
    }
}

TEST(TimecodeText, Formatters)
{
    EXPECT_EQ(format_timecode(1, 2, 3, 4, false), "01:02:03:04");
    EXPECT_EQ(format_timecode(1, 2, 3, 4, true), "01;02;03;04");
    // Two digits are a minimum width; larger values are written in full.
    EXPECT_EQ(format_timecode(123, 0, 5, 100, false), "123:00:05:100");

    const float ntsc = float(30000.0 / 1001.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint64_t frames;
        float rate;
        const char* running;
        const char* clock;
    };
    // The running time fills minutes with 60 * rate frames cut to a whole number, then seconds
    // with the rounded rate. At 29.97 a minute has 1798 frames, so 1797 is 59 * 30 + 27 and 1798
    // is a full minute. At 0.6 a minute has 36 frames, so 100 is 2 * 36 + 28, and the 28 left
    // count one per second. The clock time is frames divided by rate: 100 / 0.6 is 166.667 s.
    for (const Case& c : std::vector<Case>{
             {0, 25, "00:00:00:00", "00:00:00.000"},
             {37, 25, "00:00:01:12", "00:00:01.480"},
             {90000, 25, "01:00:00:00", "01:00:00.000"},
             {93087, 25, "01:02:03:12", "01:02:03.480"},
             {1797, ntsc, "00:00:59:27", "00:00:59.960"},
             {1798, ntsc, "00:01:00:00", "00:00:59.993"},
             {107892, ntsc, "01:00:00:00", "00:59:59.996"},
             {100, 0.6f, "00:02:28:00", "00:02:46.667"},
             // 0.9995 s is written as the next whole second.
             {2000, 2001, "00:00:00:2000", "00:00:01.000"},
             // Rates that are not positive give zeros; so do rates too slow
             // for a whole frame per second (running time only: the clock
             // time of 0.4 fps is well defined), times past 2^32 seconds and
             // rates beyond any real source.
             {1234, 0, "00:00:00:00", "00:00:00.000"},
             {1234, -25, "00:00:00:00", "00:00:00.000"},
             {1234, nan, "00:00:00:00", "00:00:00.000"},
             {1234, inf, "00:00:00:00", "00:00:00.000"},
             {1234, 0.4f, "00:00:00:00", "00:51:25.000"},
             {1234, 1e10f, "00:00:00:00", "00:00:00.000"},
             {1, 1e-30f, "00:00:00:00", "00:00:00.000"},
             {std::numeric_limits<uint64_t>::max(), 1e-45f, "00:00:00:00", "00:00:00.000"},
         }) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate));
        EXPECT_EQ(format_timecode_from_frames(c.frames, c.rate).toStdString(), c.running);
        EXPECT_EQ(format_time_ms_from_frames(c.frames, c.rate).toStdString(), c.clock);
    }
}

TEST(TimecodeText, ParseTimecode)
{
    // Fields are taken from the right, frames first, so "12" is frames alone and a fifth field on
    // the left is ignored, even if it is no number. An empty field counts as 0. A semicolon or
    // comma anywhere sets `drop`; a colon or full stop does not. Parsing stops at a bad field but
    // keeps what it has read: "1:x:3;4" fails with 3 seconds, 4 frames and drop set.
    struct Case {
        QString text;
        bool ok;
        uint32_t h, m, s, f;
        bool drop;
    };
    // Seconds and minutes over 59 carry, but frames do not, since no rate is known here: 99 frames
    // stay 99. Carries need more than 32 bits: 3600 s add 60 to 4294967295 minutes, giving
    // 4294967355, or 71582789 h 15 min. If the hours themselves exceed 32 bits the parse fails,
    // and the hours keep the 71582788 carried from the minutes.
    for (const Case& c : std::vector<Case>{
             {QString(), false, 0, 0, 0, 0, false},
             {"", false, 0, 0, 0, 0, false},
             {"12", true, 0, 0, 0, 12, false},
             {"1:2:3:4", true, 1, 2, 3, 4, false},
             {"01;02;03;04", true, 1, 2, 3, 4, true},
             {"01:02:03,04", true, 1, 2, 3, 4, true},
             {"00:00:75:10", true, 0, 1, 15, 10, false},
             {"00:59:75:00", true, 1, 0, 15, 0, false},
             {"00:75:00:00", true, 1, 15, 0, 0, false},
             {"1:2:3:4:5", true, 2, 3, 4, 5, false},
             {"x:1:2:3:4", true, 1, 2, 3, 4, false},
             {"10.5", true, 0, 0, 10, 5, false},
             {"::5", true, 0, 0, 0, 5, false},
             {"00:00:00:99", true, 0, 0, 0, 99, false},
             {"aa:00", false, 0, 0, 0, 0, false},
             {"1:x:3;4", false, 0, 0, 3, 4, true},
             {"4294967295", true, 0, 0, 0, 4294967295u, false},
             {"4294967296", false, 0, 0, 0, 0, false},
             {"-1", false, 0, 0, 0, 0, false},
             // Carries never wrap and reach the hours without a minutes field.
             {"3600:00", true, 1, 0, 0, 0, false},
             {"4294967295:3", true, 1193046, 28, 15, 3, false},
             {"4294967295:3600:00", true, 71582789, 15, 0, 0, false},
             {"4294967295:4294967295:00:00", false, 71582788, 15, 0, 0, false},
             {"4294967295:00:00:00", true, 4294967295u, 0, 0, 0, false},
         }) {
        SCOPED_TRACE(c.text.toStdString());
        // None of these start values is expected by a row with zero fields, so a failed parse must
        // still write every output.
        uint32_t h = 7, m = 7, s = 7, f = 7;
        bool drop = true;
        EXPECT_EQ(parse_timecode(c.text, h, m, s, f, drop), c.ok);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(drop, c.drop);
    }
}

// One row for both directions. `count` comes from the resulting fields, so it includes `start` and
// the wrap at a day and may differ from `position`: 10 + 90000 at 25 fps is 01:00:00:10 and counts
// 90010.
struct ConversionCase {
    uint32_t position;
    int32_t start;
    uint32_t num, den;
    bool drop;
    const char* timecode;
    uint32_t count; // timecode_to_frame_count of the fields
};

TEST(TimecodeText, PositionsAndCounts)
{
    // At 29.97 drop-frame, 1799 is 59:29 and 1800 is 1:00:02, as numbers 0 and 1 are skipped. Nine
    // of ten minutes skip two, so ten minutes take 18000 - 18 = 17982 frames; 59.94 skips four. A
    // start of -1 wraps to 4294967295, which modulo the 2160000 frames of a day at 25 fps leaves
    // 887295, or 09:51:31:20.
    for (const ConversionCase& c : std::vector<ConversionCase>{
             {1799, 0, 30000, 1001, true, "00:00:59:29", 1799},
             {1800, 0, 30000, 1001, true, "00:01:00:02", 1800},
             {17982, 0, 30000, 1001, true, "00:10:00:00", 17982},
             {1800, 0, 30000, 1001, false, "00:01:00:00", 1800},
             {3600, 0, 60000, 1001, true, "00:01:00:04", 3600},
             {10, 90000, 25, 1, false, "01:00:00:10", 90010},
             {86400, 0, 24, 1, false, "01:00:00:00", 86400},
             // Positions are counted within a day; the sum wraps in 32 bits.
             {2160000 + 5, 0, 25, 1, false, "00:00:00:05", 5},
             {0, -1, 25, 1, false, "09:51:31:20", 887295},
             // Unusable rates: zero fields, count 0.
             {100, 0, 30, 0, false, "00:00:00:00", 0},
             {100, 0, 30000, 0, true, "00:00:00:00", 0},
             {100, 0, 1, 3, true, "00:00:00:00", 0},
             {100, 0, 0, 1, false, "00:00:00:00", 0},
         }) {
        SCOPED_TRACE(std::to_string(c.position) + " at " + std::to_string(c.num) + "/" + std::to_string(c.den)
                     + (c.drop ? " drop" : ""));
        const TimecodeFields tc = position_to_timecode(c.position, c.start, c.num, c.den, c.drop);
        EXPECT_EQ(text_of(tc), c.timecode);
        EXPECT_EQ(timecode_to_frame_count(tc.hours, tc.minutes, tc.seconds, tc.frames, c.num, c.den, c.drop), c.count);
    }
    // Typed fields of unusable rates count 0, whatever the fields.
    EXPECT_EQ(timecode_to_frame_count(1, 2, 3, 4, 30, 0, false), 0u);
    // The denominator is valid here, but 1/3 rounds to a base of 0, which makes the rate unusable
    // too.
    EXPECT_EQ(timecode_to_frame_count(1, 2, 3, 4, 1, 3, false), 0u);
}

// Every position of a day converts to a valid timecode (drop-frame ones never
// name the skipped frame numbers) that counts back to the same position, and
// consecutive positions give consecutive timecodes.
TEST(TimecodeText, PositionsAndCountsAreInverseOverADay)
{
    struct Rate {
        uint32_t num, den;
        bool drop;
    };
    for (const Rate& r : std::vector<Rate>{{30000, 1001, true}, {60000, 1001, true}, {25, 1, false},
                                           {30000, 1001, false}}) {
        SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den) + (r.drop ? " drop" : ""));
        const uint32_t base = timecode_base(r.num, r.den);
        // About a fifteenth of the rate: 29.97 * 0.066666 is 1.998, so 2 numbers are skipped, and
        // 59.94 gives 4.
        const uint32_t dropped = r.drop ? uint32_t(std::llround(double(r.num) / r.den * 0.066666)) : 0;
        // A drop-frame day follows real time: 2589410.59 rounds to 2589411 at 29.97, three more
        // than the 24 * 107892 frames that drop-frame timecode counts in 24 hours. The walk
        // therefore ends at 24:00:00:02.
        const uint32_t day = r.drop ? uint32_t(std::llround(double(r.num) / r.den * 86400)) : base * 86400;
        // Stops after five failures, because a systematic error would otherwise print millions of
        // lines.
        uint32_t failures = 0;
        TimecodeFields previous;
        for (uint32_t position = 0; position < day && failures < 5; ++position) {
            const TimecodeFields tc = position_to_timecode(position, 0, r.num, r.den, r.drop);
            const uint32_t back = timecode_to_frame_count(tc.hours, tc.minutes, tc.seconds, tc.frames, r.num, r.den, r.drop);
            // Second 0 of a minute not divisible by ten must not show a number below `dropped`.
            // With `dropped` at 0 this is never true.
            const bool skipped = tc.seconds == 0 && tc.minutes % 10 != 0 && tc.frames < dropped;
            // Drop-frame successor: minutes not a multiple of ten start at
            // frame `dropped`.
            TimecodeFields next = previous;
            if (++next.frames == base) {
                next.frames = 0;
                if (++next.seconds == 60) {
                    next.seconds = 0;
                    if (++next.minutes == 60) {
                        next.minutes = 0;
                        // Hours do not wrap at 24, as the drop-frame walks run slightly past it.
                        ++next.hours;
                    }
                    if (next.minutes % 10 != 0)
                        next.frames = dropped;
                }
            }
            // Position 0 has no predecessor and must give default fields.
            const bool in_order = position == 0 ? tc == TimecodeFields{} : tc == next;
            if (back != position || tc.frames >= base || skipped || !in_order) {
                ++failures;
                ADD_FAILURE() << "position " << position << " gives " << text_of(tc) << " counted back as " << back;
            }
            // Carries on from the actual result, so one wrong timecode does not make every later
            // position fail.
            previous = tc;
        }
        EXPECT_EQ(failures, 0u);
    }
}

} // namespace
