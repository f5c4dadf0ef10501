/*
 * Picks random colours from a fixed table of hue bands. A hue is drawn first, then a saturation
 * within the band's limits, then a brightness whose limits depend on that saturation, and the
 * three are converted to packed RGB. The luminosity mode narrows the saturation and brightness
 * limits before they are drawn from. The caller's engine is the only state carried between calls,
 * so changing the order or number of draws changes the colours a seed gives.
 */
#include "settings/random_color.h"

#include <algorithm>
#include <cmath>

namespace {

using P = RandomColorPoint;

// Each row holds its id, its inclusive hue limits, its point count and its points (saturation,
// lowest and highest brightness). The id must equal the row index, the count must match the points
// listed, and saturations must rise. Rows 0 to 15 adjoin without gaps from -5 to 354, and row 0
// also covers 355 to 359 by wrapping.
constexpr std::array<RandomColorHueRange, RandomColorRange_Count> kRanges = {{
    {0, -5, 10, 9, {P{20, 100, 100}, {30, 95, 100}, {40, 90, 100}, {50, 88, 100}, {60, 80, 100}, {70, 70, 100},
                       {80, 60, 100}, {90, 58, 100}, {100, 55, 100}}},
    {1, 11, 19, 9, {P{20, 100, 100}, {30, 95, 100}, {40, 90, 100}, {50, 85, 100}, {60, 80, 100}, {70, 70, 100},
                       {80, 60, 100}, {90, 60, 100}, {100, 55, 100}}},
    {2, 20, 41, 7, {P{25, 100, 100}, {30, 93, 100}, {40, 88, 100}, {50, 86, 100}, {60, 85, 100}, {70, 70, 100},
                       {100, 70, 100}}},
    {3, 42, 50, 7, {P{25, 100, 100}, {30, 93, 100}, {40, 88, 100}, {50, 86, 100}, {60, 85, 100}, {70, 70, 100},
                       {100, 70, 100}}},
    {4, 51, 61, 8, {P{28, 100, 100}, {40, 98, 100}, {50, 95, 100}, {60, 93, 100}, {70, 85, 100}, {80, 82, 100},
                       {90, 78, 100}, {100, 75, 100}}},
    {5, 62, 75, 8, {P{30, 100, 100}, {40, 94, 100}, {50, 90, 100}, {60, 86, 100}, {70, 84, 100}, {80, 82, 100},
                       {90, 78, 100}, {100, 75, 100}}},
    {6, 76, 140, 8, {P{30, 100, 100}, {40, 95, 100}, {50, 85, 100}, {60, 75, 100}, {70, 60, 100}, {80, 54, 100},
                        {90, 48, 100}, {100, 45, 100}}},
    {7, 141, 171, 9, {P{20, 100, 100}, {30, 95, 100}, {40, 90, 100}, {50, 85, 100}, {60, 80, 100}, {70, 60, 100},
                         {80, 55, 100}, {90, 52, 100}, {100, 45, 100}}},
    {8, 172, 200, 8, {P{20, 100, 100}, {30, 90, 100}, {40, 80, 100}, {50, 74, 100}, {60, 58, 100}, {70, 52, 100},
                         {90, 52, 100}, {100, 50, 100}}},
    {9, 201, 215, 8, {P{20, 100, 100}, {30, 90, 100}, {40, 80, 100}, {50, 74, 100}, {60, 58, 100}, {70, 52, 100},
                         {90, 52, 100}, {100, 50, 100}}},
    {10, 216, 240, 9, {P{20, 100, 100}, {30, 90, 100}, {40, 85, 100}, {50, 76, 100}, {60, 65, 100}, {70, 64, 100},
                          {80, 60, 100}, {90, 55, 100}, {100, 55, 100}}},
    {11, 241, 280, 9, {P{20, 100, 100}, {30, 90, 100}, {40, 85, 100}, {50, 76, 100}, {60, 65, 100}, {70, 64, 100},
                          {80, 60, 100}, {90, 55, 100}, {100, 55, 100}}},
    {12, 281, 315, 7, {P{20, 100, 100}, {30, 85, 100}, {40, 80, 100}, {50, 70, 100}, {60, 60, 100}, {70, 55, 100},
                          {100, 55, 100}}},
    {13, 316, 330, 8, {P{20, 100, 100}, {30, 95, 100}, {40, 92, 100}, {50, 87, 100}, {60, 84, 100}, {80, 70, 100},
                          {90, 65, 100}, {100, 65, 100}}},
    {14, 331, 340, 8, {P{20, 100, 100}, {30, 95, 100}, {40, 92, 100}, {50, 87, 100}, {60, 84, 100}, {80, 80, 100},
                          {90, 75, 100}, {100, 73, 100}}},
    {15, 341, 354, 9, {P{20, 100, 100}, {30, 95, 100}, {40, 90, 100}, {50, 85, 100}, {60, 80, 100}, {70, 70, 100},
                          {80, 60, 100}, {90, 58, 100}, {100, 55, 100}}},
    {16, 0, 359, 2, {P{20, 100, 100}, {100, 50, 100}}},
    {17, 0, 359, 1, {P{0, 0, 100}}},
    {18, 15, 30, 9, {P{20, 90, 95}, {30, 80, 90}, {40, 60, 90}, {50, 50, 90}, {60, 50, 90}, {70, 50, 90},
                        {80, 45, 85}, {90, 45, 85}, {100, 40, 85}}},
}};

// Both ends can be drawn. The swap is there because uniform_int_distribution requires lo <= hi.
// Its algorithm is left to the standard library, so another library may give other values for the
// same seed.
int draw(std::mt19937& engine, int lo, int hi)
{
    if (hi < lo)
        std::swap(lo, hi);
    return std::uniform_int_distribution<int>(lo, hi)(engine);
}

// The second test handles a band that starts below 0: for row 0, -5 + 360 = 355, so hue 357
// belongs to it.
bool range_holds(const RandomColorHueRange& r, int hue)
{
    return (r.hue_lo <= hue && hue <= r.hue_hi) || (r.hue_lo <= 0 && hue >= r.hue_lo + 360);
}

} // namespace

const RandomColorHueRange& random_color_range(int index)
{
    if (index < 0 || index >= RandomColorRange_Count)
        index = RandomColorRange_AnyHue;
    return kRanges[static_cast<size_t>(index)];
}

// Starts from the whole circle, so there is a result even if no narrower band holds the hue. Equal
// widths keep the earlier row.
const RandomColorHueRange& random_color_band_of_hue(int hue)
{
    if (hue < 0)
        hue += 360;
    const RandomColorHueRange* best = &kRanges[RandomColorRange_AnyHue];
    for (const RandomColorHueRange& r : kRanges) {
        // Relies on rows being sorted by id. Without this stop, row 18 (15 to 30) would win over
        // the wider row 2 (20 to 41) for hue 25.
        if (r.id > RandomColorRange_AnyHue)
            break;
        if (range_holds(r, hue) && r.hue_hi - r.hue_lo < best->hue_hi - best->hue_lo)
            best = &r;
    }
    return *best;
}

uint32_t random_color_generate(std::mt19937& engine, int index, int mode)
{
    const RandomColorHueRange* range = &random_color_range(index);
    const int hue = random_color_pick_hue(engine, *range);
    // Tests the row's id, not `index`, because an index outside the table has been mapped to this
    // row too. The narrower band then supplies limits suited to the hue just drawn.
    if (range->id == RandomColorRange_AnyHue)
        range = &random_color_band_of_hue(hue);
    return random_color_from_hue(engine, hue, *range, mode);
}

// The result can be negative, down to -5 for row 0; random_color_hsv_to_rgb wraps it.
int random_color_pick_hue(std::mt19937& engine, const RandomColorHueRange& range)
{
    return draw(engine, range.hue_lo, range.hue_hi);
}

// The first and last points give the limits, which is why points must be in rising order. For row
// 0 (20 to 100), Bright and Darker give 76 to 100, Light 50 to 100 and Dark 20 to 40.
void random_color_saturation_bounds(const RandomColorHueRange& range, int mode, int& lo, int& hi)
{
    lo = range.points[0].saturation;
    hi = range.points[static_cast<size_t>(range.point_count - 1)].saturation;
    switch (mode) {
    case RandomColorLuminosity_Bright:
    case RandomColorLuminosity_Darker:
        lo = hi - static_cast<int>(std::trunc(0.3 * (hi - lo)));
        break;
    case RandomColorLuminosity_Light:
        // The inner min keeps lo from passing hi: the grey row, 0 to 0, stays at 0 instead of
        // gaining colour.
        lo = std::max(lo, std::min(hi, 50));
        break;
    case RandomColorLuminosity_Dark:
        hi = lo + static_cast<int>(std::trunc(0.25 * (hi - lo)));
        break;
    default:
        break;
    }
}

uint32_t random_color_from_hue(std::mt19937& engine, int hue, const RandomColorHueRange& range, int mode)
{
    int lo, hi;
    random_color_saturation_bounds(range, mode, lo, hi);
    // Must come before the brightness, whose limits are looked up at this saturation.
    const int saturation = draw(engine, lo, hi);
    const int brightness = random_color_pick_brightness(engine, saturation, range, mode);
    return random_color_hsv_to_rgb(hue, saturation, brightness);
}

void random_color_brightness_bounds(int saturation, const RandomColorHueRange& range, int mode, int& lo, int& hi)
{
    lo = 0;
    hi = 100;
    // A single point forms no segment, so the loop below would not run and its limits are taken
    // directly.
    if (range.point_count == 1) {
        lo = range.points[0].brightness_lo;
        hi = range.points[0].brightness_hi;
    }
    // Searches from the last segment down for the first one starting at or below the saturation,
    // then interpolates. Row 0 at 35 lies halfway between points 30 and 40: the low limit is 95 +
    // trunc(-2.5) = 93 and the high one stays 100. A saturation below the first point finds no
    // segment and keeps the limits set above.
    for (int i = range.point_count - 2; i >= 0; --i) {
        const RandomColorPoint& a = range.points[static_cast<size_t>(i)];
        if (a.saturation > saturation)
            continue;
        const RandomColorPoint& b = range.points[static_cast<size_t>(i + 1)];
        const double t = b.saturation == a.saturation
            ? 0.0
            : double(saturation - a.saturation) / double(b.saturation - a.saturation);
        lo = a.brightness_lo + static_cast<int>(std::trunc((b.brightness_lo - a.brightness_lo) * t));
        hi = a.brightness_hi + static_cast<int>(std::trunc((b.brightness_hi - a.brightness_hi) * t));
        break;
    }
    // Taken once before the switch, since Light changes lo and must still use the original span
    // for hi.
    const int d = hi - lo;
    // For limits of 55 to 100, d is 45: Bright gives 55 to 68, Light 77 to 95, Dark 87 to 100 and
    // Darker 90 to 100, where the cap of 10 replaces 13.5.
    switch (mode) {
    case RandomColorLuminosity_Bright:
        hi = lo + static_cast<int>(std::trunc(std::min(30.0, 0.3 * d)));
        break;
    case RandomColorLuminosity_Light:
        lo = lo + static_cast<int>(std::trunc(0.5 * d));
        hi = hi - static_cast<int>(std::trunc(0.125 * d));
        break;
    case RandomColorLuminosity_Dark:
        lo = hi - static_cast<int>(std::trunc(std::min(15.0, 0.3 * d)));
        break;
    case RandomColorLuminosity_Darker:
        lo = hi - static_cast<int>(std::trunc(std::min(10.0, 0.3 * d)));
        break;
    default:
        break;
    }
}

int random_color_pick_brightness(std::mt19937& engine, int saturation, const RandomColorHueRange& range, int mode)
{
    int lo, hi;
    random_color_brightness_bounds(saturation, range, mode, lo, hi);
    return draw(engine, lo, hi);
}

uint32_t random_color_hsv_to_rgb(int hue, int saturation, int brightness)
{
    // One turn is added or removed at most, which sets the accepted hue range: -3 becomes 357, but
    // 720 becomes 360 and ends in the default case as black.
    int h = hue;
    if (h >= 360)
        h -= 360;
    if (h < 0)
        h += 360;
    const double g = h / 60.0;
    const int k = static_cast<int>(std::trunc(g));
    const double v = brightness / 100.0;
    const double c = saturation / 100.0 * v;
    // Adding k % 2 makes the term g modulo 2, so x rises in even sectors and falls in odd ones.
    // Hue 90 gives g = 1.5, k = 1 and x = c / 2.
    const double x = c * (1.0 - std::fabs(g - k + (k % 2) - 1.0));
    double r = 0, gr = 0, b = 0;
    switch (k) {
    case 0: r = c, gr = x, b = 0; break;
    case 1: r = x, gr = c, b = 0; break;
    case 2: r = 0, gr = c, b = x; break;
    case 3: r = 0, gr = x, b = c; break;
    case 4: r = x, gr = 0, b = c; break;
    case 5: r = c, gr = 0, b = x; break;
    default: return 0;
    }
    // Added to all channels so that the largest equals v. Hue 90 at full saturation and brightness
    // has m = 0 and gives 127, 255, 0, or 0x7FFF00.
    const double m = v - c;
    auto channel = [m](double value) {
        const double scaled = std::trunc((m + value) * 255.0);
        // Clamping comes before the cast because converting a negative double to an unsigned type
        // is undefined, and a channel above 255 would spill into its neighbour.
        return static_cast<uint32_t>(std::clamp(scaled, 0.0, 255.0));
    };
    return channel(r) * 65536u + channel(gr) * 256u + channel(b);
}
