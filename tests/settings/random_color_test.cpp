/*
 * Checks the random colour generator at two levels: its range table and helper functions against
 * fixed values, then the colours it draws. The drawn colours are converted back to hue, saturation
 * and brightness by a separate floating-point conversion, so the checks do not lean on the
 * generator's own arithmetic. The engines have fixed seeds, which makes a failing draw repeatable.
 * One test also replays the generator's draws on a copy of its engine, and so depends on their
 * order.
 */
#include "settings/random_color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

TEST(RandomColor, HsvConversion)
{
    struct Case {
        int hue, saturation, brightness;
        uint32_t rgb;
    };
    // The 30, 50, 80 case by hand: the largest channel is 0.8 * 255 = 204 (CC), the smallest is
    // half of that, 102 (66), and hue 30 puts green midway at 153 (99). Hues -5 and 355 must
    // agree, as must 0 and 360, since the hue wraps. With saturation 0 the hue has no effect, and
    // with brightness 0 the result is black.
    const std::vector<Case> cases = {
        {0, 100, 100, 0xFF0000},
        {120, 100, 100, 0x00FF00},
        {60, 100, 100, 0xFFFF00},
        {240, 100, 100, 0x0000FF},
        {30, 50, 80, 0xCC9966},
        {-5, 100, 100, 0xFF0015},
        {355, 100, 100, 0xFF0015},
        {360, 100, 100, 0xFF0000},
        {200, 0, 60, 0x999999},
        {77, 40, 0, 0x000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(random_color_hsv_to_rgb(c.hue, c.saturation, c.brightness), c.rgb)
            << c.hue << " " << c.saturation << " " << c.brightness;
    }
}

TEST(RandomColor, BoundsOfRowSixByLuminosityMode)
{
    const RandomColorHueRange& row = random_color_range(6);
    struct Case {
        int mode;
        int sat_lo, sat_hi;
        int bright_lo, bright_hi; // at saturation 55
    };
    // Modes 4 and -1 lie outside the four that narrow the bounds, and both must give the same
    // widest ranges.
    const std::vector<Case> cases = {
        {0, 79, 100, 80, 86},
        {1, 50, 100, 90, 98},
        {2, 30, 47, 94, 100},
        {3, 79, 100, 94, 100},
        {4, 30, 100, 80, 100},
        {-1, 30, 100, 80, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int lo = 0, hi = 0;
        random_color_saturation_bounds(row, c.mode, lo, hi);
        EXPECT_EQ(lo, c.sat_lo);
        EXPECT_EQ(hi, c.sat_hi);
        // The same two variables are filled again here, so the saturation bounds have to be
        // checked before this call.
        random_color_brightness_bounds(55, row, c.mode, lo, hi);
        EXPECT_EQ(lo, c.bright_lo);
        EXPECT_EQ(hi, c.bright_hi);
    }
}

TEST(RandomColor, BrightnessBoundsOutsideThePoints)
{
    // Neither bound can be -1 in a correct result, so a call that leaves them untouched fails the
    // checks.
    int lo = -1, hi = -1;
    // Below the first point of a row: the whole range.
    random_color_brightness_bounds(10, random_color_range(0), 4, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // At the last point: the bounds of the point before it, interpolated to the end.
    random_color_brightness_bounds(100, random_color_range(0), 4, lo, hi);
    EXPECT_EQ(lo, 55);
    EXPECT_EQ(hi, 100);
    // A row of one point gives that point whatever the saturation.
    random_color_brightness_bounds(50, random_color_range(RandomColorRange_Greys), 4, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // The dimmed orange band keeps its own upper bounds.
    random_color_brightness_bounds(85, random_color_range(RandomColorRange_DimOrange), 4, lo, hi);
    EXPECT_EQ(lo, 45);
    EXPECT_EQ(hi, 85);
}

TEST(RandomColor, BandsOfTheHueCircle)
{
    struct Case {
        int hue;
        int row;
    };
    // Most hues sit at or next to a band edge. The seam matters most: 354 still belongs to row 15,
    // while 355 to 359 belong to row 0 together with 0 to 10.
    const std::vector<Case> cases = {
        {357, 0}, {355, 0}, {0, 0}, {10, 0}, {-3, 0}, {11, 1}, {15, 1}, {19, 1}, {20, 2}, {41, 2}, {42, 3},
        {76, 6}, {140, 6}, {141, 7}, {200, 8}, {215, 9}, {240, 10}, {280, 11}, {315, 12}, {330, 13}, {340, 14},
        {354, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(random_color_band_of_hue(c.hue).id, c.row) << c.hue;
}

TEST(RandomColor, BandsCoverTheCircleOnce)
{
    for (int hue = 0; hue < 360; ++hue) {
        int holders = 0;
        for (int row = 0; row < 16; ++row) {
            const RandomColorHueRange& r = random_color_range(row);
            // A row that starts below zero also holds the top of the circle: a start of -5 covers
            // 355 to 359 as well. Exactly one holder for each hue means the rows have neither gaps
            // nor overlaps.
            if ((r.hue_lo <= hue && hue <= r.hue_hi) || (r.hue_lo < 0 && hue >= r.hue_lo + 360))
                ++holders;
        }
        EXPECT_EQ(holders, 1) << hue;
    }
    for (int row = 0; row < RandomColorRange_Count; ++row) {
        const RandomColorHueRange& r = random_color_range(row);
        EXPECT_EQ(r.id, row);
        // Saturations must rise strictly, so two points of a row may not share one.
        for (int i = 1; i < r.point_count; ++i)
            EXPECT_LT(r.points[size_t(i - 1)].saturation, r.points[size_t(i)].saturation) << row;
    }
}

namespace {

struct Hsv {
    double hue; // -1 for greys
    double saturation;
    double brightness;
};

// Inverse conversion, with hue in degrees and the other two in percent. Equal channels leave the
// hue at -1, and black gets saturation 0 instead of a division by zero.
Hsv to_hsv(uint32_t rgb)
{
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    double h = -1;
    if (d > 0) {
        // Adding 6 before the remainder keeps reds that lean to blue positive: FF0015 gives about
        // -0.08, then 5.92, hence a hue near 355.
        if (mx == r)
            h = 60 * std::fmod((g - b) / d + 6, 6);
        else if (mx == g)
            h = 60 * ((b - r) / d + 2);
        else
            h = 60 * ((r - g) / d + 4);
    }
    return {h, mx > 0 ? d / mx * 100 : 0, mx * 100};
}

// Shorter way round the circle: 350 and 10 are 340 apart directly, so the result is 20.
double hue_distance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

} // namespace

TEST(RandomColor, DrawnColoursStayInTheirBand)
{
    for (int index = 0; index < RandomColorRange_Count; ++index) {
        for (int mode = 0; mode < 4; ++mode) {
            // A seed of its own for each pair of row and mode, so one combination can be rerun
            // without the draws before it.
            std::mt19937 engine(static_cast<uint32_t>(1000 * index + mode));
            const RandomColorHueRange& row = random_color_range(index);
            int sat_lo, sat_hi;
            random_color_saturation_bounds(row, mode, sat_lo, sat_hi);
            for (int n = 0; n < 200; ++n) {
                const uint32_t rgb = random_color_generate(engine, index, mode);
                ASSERT_LE(rgb, 0xFFFFFFu);
                const Hsv hsv = to_hsv(rgb);
                SCOPED_TRACE(testing::Message() << "row " << index << " mode " << mode << " colour " << std::hex
                                                << rgb);
                if (index == RandomColorRange_Greys) {
                    // Exact comparison is right here: -1 is assigned, not computed, and means all
                    // three channels are equal.
                    EXPECT_EQ(hsv.hue, -1);
                    continue;
                }
                // The whole circle takes the bounds of each hue's own band.
                if (index == RandomColorRange_AnyHue)
                    continue;
                // Two points of slack, because whole-number channels shift the saturation that is
                // computed back from them.
                EXPECT_GE(hsv.saturation, sat_lo - 2);
                EXPECT_LE(hsv.saturation, sat_hi + 2);
                // Inside the band, allowing for the truncation of the channels.
                const bool inside = (hsv.hue >= row.hue_lo - 5 && hsv.hue <= row.hue_hi + 5)
                    || hue_distance(hsv.hue, row.hue_lo) <= 5 || hue_distance(hsv.hue, row.hue_hi) <= 5
                    || (row.hue_lo < 0 && hsv.hue >= row.hue_lo + 360 - 5);
                // The distance tests accept hues just past either edge, also across 0, and the
                // last condition accepts the upper part of a band that starts below zero.
                EXPECT_TRUE(inside) << hsv.hue;
            }
        }
    }
}

TEST(RandomColor, AnyHueTakesTheBoundsOfItsBand)
{
    // Light luminosity of the whole circle: each colour's brightness lies in
    // the bounds of the band its hue falls in, not in those of row 16.
    std::mt19937 engine(7);
    int checked = 0;
    for (int n = 0; n < 500; ++n) {
        // The copy foretells the hue and saturation of the next colour without advancing the real
        // engine. This holds only while the generator draws hue first, then saturation, with the
        // same distribution; a change to that order must be repeated here.
        std::mt19937 probe = engine;
        const int hue = random_color_pick_hue(probe, random_color_range(RandomColorRange_AnyHue));
        const RandomColorHueRange& band = random_color_band_of_hue(hue);
        int sat_lo, sat_hi;
        random_color_saturation_bounds(band, RandomColorLuminosity_Light, sat_lo, sat_hi);
        const int saturation = std::uniform_int_distribution<int>(sat_lo, sat_hi)(probe);
        int lo, hi;
        random_color_brightness_bounds(saturation, band, RandomColorLuminosity_Light, lo, hi);
        const uint32_t rgb = random_color_generate(engine, RandomColorRange_AnyHue, RandomColorLuminosity_Light);
        const double brightness = to_hsv(rgb).brightness;
        // One point of slack covers truncation: brightness 55 gives channel 140.25, stored as 140,
        // which reads back as 54.9.
        EXPECT_GE(brightness, lo - 1) << hue;
        EXPECT_LE(brightness, hi + 1) << hue;
        ++checked;
    }
    EXPECT_EQ(checked, 500);
}

TEST(RandomColor, SameSeedSameColours)
{
    std::mt19937 a(42), b(42);
    // Comparing twenty colours in a row also shows that both engines advance equally with each
    // call.
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(random_color_generate(a, 16, 1), random_color_generate(b, 16, 1));
}

TEST(RandomColor, IndexOutsideTheTableTakesTheWholeCircle)
{
    EXPECT_EQ(random_color_range(19).id, RandomColorRange_AnyHue);
    EXPECT_EQ(random_color_range(-1).id, RandomColorRange_AnyHue);
    std::mt19937 engine(3);
    EXPECT_LE(random_color_generate(engine, 99, 1), 0xFFFFFFu);
}
