// Start of the timecode track of a converted movie.
#include "engine/timecode_start.h"

#include "container/mov_muxer.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A frame rate as a fraction, so that 29.97 stays exactly 30000/1001. Some cases build one inline,
// which makes the order num, den part of the contract.
struct Rate {
    uint32_t num;
    uint32_t den;
};

constexpr Rate k24{24, 1};
constexpr Rate k25{25, 1};
constexpr Rate k50{50, 1};
constexpr Rate k2997{30000, 1001};
constexpr Rate k5994{60000, 1001};

// Sets the four rate fields and leaves the others at the defaults of TimecodeStartParams. The four
// builders that follow start from here, so a field they don't touch goes into the test with its
// default value.
TimecodeStartParams with_rates(Rate source, Rate target)
{
    TimecodeStartParams p;
    p.source_rate_num = source.num;
    p.source_rate_den = source.den;
    p.target_rate_num = target.num;
    p.target_rate_den = target.den;
    return p;
}

TimecodeStartParams auto_from_source_timecode(Rate source, Rate target, uint32_t start, bool source_drop)
{
    TimecodeStartParams p = with_rates(source, target);
    p.mode = kTimecodeModeAuto;
    p.source_has_timecode = true;
    p.source_timecode_start = start;
    p.source_drop_frame = source_drop;
    return p;
}

// Both rates are the same, so nothing is converted: the expected start is the first image number
// plus a positive in point, as in 86400 + 10 = 86410.
TimecodeStartParams image_sequence(uint32_t mode, Rate rate, uint32_t first_image, int32_t in_point)
{
    TimecodeStartParams p = with_rates(rate, rate);
    p.mode = mode;
    p.image_sequence = true;
    p.first_image_number = first_image;
    p.in_point = in_point;
    return p;
}

// source_has_timecode is left at its default, so there is no start to carry over. Auto then gives
// no track, while always starts one at the in point, 0 or 12 in the cases below.
TimecodeStartParams movie_without_timecode(uint32_t mode, int32_t in_point)
{
    TimecodeStartParams p = with_rates(k25, k25);
    p.mode = mode;
    p.in_point = in_point;
    return p;
}

// The start is made from the four typed fields alone and counted at the target rate: one hour is
// 90000 frames at 25 fps even when the source runs at 29.97. The in_point argument exists so that
// a case can show it has no effect here.
TimecodeStartParams overwrite(Rate source, Rate target, bool drop, uint32_t h, uint32_t m, uint32_t s, uint32_t f,
                              int32_t in_point = 0)
{
    TimecodeStartParams p = with_rates(source, target);
    p.mode = kTimecodeModeOverwrite;
    p.drop_frame = drop;
    p.forced_hours = h;
    p.forced_minutes = m;
    p.forced_seconds = s;
    p.forced_frames = f;
    p.in_point = in_point;
    return p;
}

// Works on a copy, so this helper and the next two can be wrapped around a builder call, or around
// each other, to change a single field.
TimecodeStartParams with_in_point(TimecodeStartParams p, int32_t in_point)
{
    p.in_point = in_point;
    return p;
}

TimecodeStartParams with_mode(TimecodeStartParams p, uint32_t mode)
{
    p.mode = mode;
    return p;
}

TimecodeStartParams with_drop(TimecodeStartParams p, bool drop)
{
    p.drop_frame = drop;
    return p;
}

constexpr TimecodeTrackStart kNoTrack{false, 0, false};

TimecodeTrackStart track(uint32_t start, bool drop)
{
    return {true, start, drop};
}

} // namespace

TEST(TimecodeStart, TrackByMode)
{
    struct Case {
        const char* name;
        TimecodeStartParams params;
        TimecodeTrackStart expected;
    };
    // A count is split into hours, minutes, seconds and frames at the source's whole rate and put
    // together again at the target's. 315 at 30 is 10 s and 15 frames, and 10 * 25 + 15 = 265.
    // Count 1800 in drop-frame is 00:01:00;02, because labels ;00 and ;01 are skipped at that
    // minute; without skipping, the same label is 60 * 30 + 2 = 1802. In the last case 250 at 25
    // is 10 s, which is 500 at 50, and the in point makes it 503.
    const Case cases[] = {
        // 00:00:10:15 counted at 30 frames a second, written at 25.
        {"non-drop 29.97 source to 25 fps", auto_from_source_timecode(k2997, k25, 315, false), track(265, false)},
        // 00:01:00;02 in drop-frame counting.
        {"drop-frame source kept at 29.97", auto_from_source_timecode(k2997, k2997, 1800, true), track(1800, true)},
        {"drop-frame source, flag off", with_drop(auto_from_source_timecode(k2997, k2997, 1800, true), false),
         track(1802, false)},
        {"image sequence at image 86400", image_sequence(kTimecodeModeAuto, k24, 86400, 0), track(86400, false)},
        {"image sequence with an in point", image_sequence(kTimecodeModeAuto, k24, 86400, 10), track(86410, false)},
        {"image sequence, always", image_sequence(kTimecodeModeAlways, k24, 86400, 10), track(86410, false)},
        {"negative in point is none", image_sequence(kTimecodeModeAuto, k24, 86400, -5), track(86400, false)},
        {"auto on a movie without timecode", movie_without_timecode(kTimecodeModeAuto, 0), kNoTrack},
        {"always on a movie without timecode", movie_without_timecode(kTimecodeModeAlways, 0), track(0, false)},
        {"always without timecode, in point", movie_without_timecode(kTimecodeModeAlways, 12), track(12, false)},
        {"never", with_mode(auto_from_source_timecode(k25, k25, 90000, false), kTimecodeModeNever), kNoTrack},
        {"unknown mode", with_mode(auto_from_source_timecode(k25, k25, 90000, false), 7), kNoTrack},
        {"overwrite 01:00:00:00 at 25", overwrite(k25, k25, false, 1, 0, 0, 0), track(90000, false)},
        {"overwrite ignores the in point", overwrite(k25, k25, false, 1, 0, 0, 0, 10), track(90000, false)},
        // Past a day, equal rates and flags leave the count alone.
        {"beyond 24 hours at the same rate", auto_from_source_timecode(k25, k25, 2160000 + 77, false),
         track(2160077, false)},
        // Always reads the source's count with the output's drop flag.
        {"always reads the source as the output counts",
         with_mode(auto_from_source_timecode(k2997, k2997, 1800, false), kTimecodeModeAlways), track(1800, true)},
        {"always, source timecode and in point",
         with_in_point(with_mode(auto_from_source_timecode(k25, k50, 250, false), kTimecodeModeAlways), 3),
         track(503, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timecode_track_start(c.params), c.expected);
    }
}

// The drop-frame flag of the conversion (on by default) only reaches the
// movie at 29.97 and 59.94 fps, and a typed drop-frame start is kept as typed.
TEST(TimecodeStart, DropFrameOnlyWhereTheRateHasIt)
{
    struct Case {
        const char* name;
        TimecodeStartParams params;
        TimecodeTrackStart expected;
    };
    // Drop-frame counting skips two labels a minute at 29.97, except in every tenth minute. One
    // hour therefore has 108000 - 2 * 54 = 107892 frames, and ten minutes have 18000 - 2 * 9 =
    // 17982. At 59.94 four labels are skipped: 216000 - 4 * 54 = 215784. A flag set at 24 or 25
    // fps must come back as false.
    const Case cases[] = {
        {"25 fps with the flag on", with_mode(auto_from_source_timecode(k25, k25, 90000, false), kTimecodeModeAlways),
         track(90000, false)},
        {"24 fps image sequence with the flag on", image_sequence(kTimecodeModeAlways, k24, 100, 0),
         track(100, false)},
        {"overwrite 01:00:00:00 at 25, flag on", overwrite(k25, k25, true, 1, 0, 0, 0), track(90000, false)},
        // 01:00:00;00 is 107892 in drop-frame counting.
        {"overwrite 01:00:00;00 at 29.97", overwrite(k2997, k2997, true, 1, 0, 0, 0), track(107892, true)},
        {"overwrite 00:10:00;00 at 29.97", overwrite(k2997, k2997, true, 0, 10, 0, 0), track(17982, true)},
        {"overwrite 01:00:00;00 at 59.94", overwrite(k5994, k5994, true, 1, 0, 0, 0), track(215784, true)},
        {"overwrite at 29.97, flag off", overwrite(k2997, k2997, false, 1, 0, 0, 0), track(108000, false)},
        {"typed at 29.97 drop, written at 25", overwrite(k2997, k25, true, 1, 0, 0, 0), track(90000, false)},
        {"typed at 25, written at 29.97 drop", overwrite(k25, k2997, true, 1, 0, 0, 0), track(107892, true)},
        {"60000/2002 is 29.97 too", overwrite({60000, 2002}, {60000, 2002}, true, 1, 0, 0, 0),
         track(107892, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timecode_track_start(c.params), c.expected);
    }
}

TEST(TimecodeStart, CountCarriedToAnotherRate)
{
    struct Case {
        uint32_t count;
        Rate source;
        bool source_drop;
        Rate target;
        bool target_drop;
        uint32_t expected;
    };
    // Differing rates or flags send the count through the clock fields, which wrap at 24 hours:
    // 2160025 at 25 is 86401 s, so one second is left, 50 frames at 50 fps. With equal rates and
    // flags the count returns untouched, so 4000000000 neither wraps nor overflows. A frame field
    // too large for the target is not clamped: 29 stays 29 at 25 fps.
    const Case cases[] = {
        {315, k2997, false, k25, false, 265},           // 00:00:10:15
        {1800, k2997, true, k2997, false, 1802},        // 00:01:00;02
        {1802, k2997, false, k2997, true, 1800},
        {107892, k2997, true, k5994, true, 215784},     // 01:00:00;00
        {2160025, k25, false, k50, false, 50},          // a day and a second: within a day, 00:00:01:00
        {4000000000u, k25, false, k25, false, 4000000000u},
        {29, k2997, false, k25, false, 29},             // the frame field is kept, even past 24
        {0, k24, false, k2997, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " at " << c.source.num << "/" << c.source.den);
        EXPECT_EQ(frame_to_timecode_frames(c.count, c.source.num, c.source.den, c.source_drop, c.target.num,
                                           c.target.den, c.target_drop),
                  c.expected);
    }
}

TEST(TimecodeStart, DropFrameRates)
{
    struct Case {
        Rate rate;
        bool drop;
    };
    // The ratio has to match exactly, though not its terms: 60000/2002 reduces to 30000/1001 and
    // counts, while 2997/100 is only close to it and doesn't. 24000/1001 is fractional but has no
    // drop-frame counting. A zero denominator must give false.
    const Case cases[] = {
        {k2997, true}, {k5994, true}, {{60000, 2002}, true}, {{2997, 100}, false}, {k25, false},
        {{24000, 1001}, false}, {{30, 1}, false}, {{30000, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate.num << "/" << c.rate.den);
        EXPECT_EQ(is_drop_frame_rate(c.rate.num, c.rate.den), c.drop);
    }
}

// The start reaches a real movie: FFmpeg reads the track back as the
// timecode that was asked for.
TEST(TimecodeStart, WrittenMovieShowsTheTimecode)
{
    REQUIRE_TOOLS("ffprobe");
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / "timecode_start";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        TimecodeStartParams params;
        // FFmpeg puts a semicolon before the frames for drop-frame and a colon otherwise, so this
        // string checks the flag as well as the start.
        const char* timecode;
    };
    const Case cases[] = {
        {"25 fps, flag on", overwrite(k25, k25, true, 1, 0, 0, 0), "01:00:00:00"},
        {"25 fps from a source timecode", with_mode(auto_from_source_timecode(k25, k25, 90000, false),
                                                    kTimecodeModeAlways),
         "01:00:00:00"},
        {"29.97 drop frame", overwrite(k2997, k2997, true, 1, 0, 0, 0), "01:00:00;00"},
        {"29.97 drop frame, source timecode", auto_from_source_timecode(k2997, k2997, 1800, true), "00:01:00;02"},
    };
    // Only the timecode tag is read back, so the frame data can be filler.
    const std::vector<uint8_t> sample(64, 0x5a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimecodeTrackStart tc = timecode_track_start(c.params);
        // Without a track there would be no tag to compare, so this stops the test before a movie
        // is written.
        ASSERT_TRUE(tc.enabled);
        // The process id keeps test runs that share the directory apart. Every case uses the same
        // name, which is why the file is removed at the end of each turn.
        const std::filesystem::path path = dir / ("tc_" + std::to_string(::getpid()) + ".mov");
        MovMuxer muxer;
        // The muxer gets the target rate, because tc.start is counted in frames of that rate.
        // Passing the source rate would make the same number show another time.
        mov_muxer_init(&muxer, path, 64, 32, 24, c.params.target_rate_num, c.params.target_rate_den, "Hap1", 0,
                       1.0f, 1, tc.start, tc.drop_frame ? 1 : 0);
        for (int i = 0; i < 3; ++i)
            mov_muxer_add_video_frame(&muxer, sample.data(), static_cast<uint32_t>(sample.size()));
        // The movie has to be finished before ffprobe opens it below.
        mov_muxer_finish(&muxer);
        mov_muxer_destroy(&muxer);
        // nw=1 leaves out the section wrappers, so the output is the single TAG line that is
        // compared next. The quotes keep a path with spaces in one piece for the shell.
        const std::string out = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                     "stream_tags=timecode -of default=nw=1 '" +
                                                     path.string() + "'");
        EXPECT_EQ(out, std::string("TAG:timecode=") + c.timecode + "\n");
        std::filesystem::remove(path);
    }
}
