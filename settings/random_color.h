#pragma once
// Random display colours that stay pleasant and readable over video: a hue is
// drawn from a band, then saturation and brightness from bounds that depend
// on the band, instead of a uniform random RGB value. The caller owns the
// random engine, so a seeded engine gives repeatable colours.

#include <array>
#include <cstdint>
#include <random>

struct RandomColorPoint {
    int saturation;     // percent
    int brightness_lo;  // percent
    int brightness_hi;  // percent
};

// One hue band with its brightness bounds at rising saturations.
struct RandomColorHueRange {
    int id;
    int hue_lo; // degrees; below 0 wraps below 360
    int hue_hi;
    int point_count;
    std::array<RandomColorPoint, 9> points;
};

inline constexpr int RandomColorRange_Count = 19;
inline constexpr int RandomColorRange_AnyHue = 16;    // the whole circle
inline constexpr int RandomColorRange_Greys = 17;     // no saturation
inline constexpr int RandomColorRange_DimOrange = 18; // a dimmed orange band

// Luminosity modes; any other value keeps the table bounds.
enum RandomColorLuminosity : int {
    RandomColorLuminosity_Bright = 0,
    RandomColorLuminosity_Light = 1,
    RandomColorLuminosity_Dark = 2,
    RandomColorLuminosity_Darker = 3,
};

// Row `index` (0 to 18) of the hue-band table.
const RandomColorHueRange& random_color_range(int index);

// A packed 0xRRGGBB colour of band `index` (an index outside 0 to 18 takes
// the whole circle, as 16 does) at luminosity `mode`.
uint32_t random_color_generate(std::mt19937& engine, int index, int mode);

int random_color_pick_hue(std::mt19937& engine, const RandomColorHueRange& range);
uint32_t random_color_from_hue(std::mt19937& engine, int hue, const RandomColorHueRange& range, int mode);
int random_color_pick_brightness(std::mt19937& engine, int saturation, const RandomColorHueRange& range, int mode);

// The narrowest band among rows 0 to 16 that holds `hue` (0 to 359): the
// bounds a hue drawn from the whole circle takes.
const RandomColorHueRange& random_color_band_of_hue(int hue);

// Saturation and brightness bounds after the luminosity mode, as drawn by
// random_color_from_hue and random_color_pick_brightness.
void random_color_saturation_bounds(const RandomColorHueRange& range, int mode, int& lo, int& hi);
void random_color_brightness_bounds(int saturation, const RandomColorHueRange& range, int mode, int& lo, int& hi);

// Hue (degrees, -360 to 719), saturation and brightness (percent) to 0xRRGGBB.
uint32_t random_color_hsv_to_rgb(int hue, int saturation, int brightness);
