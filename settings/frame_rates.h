#pragma once
// The nine frame rates a user picks from by name: a render's target rate
// (`VideoSetting_FpsCustom`, its row), a source's interpretation
// (`VideoSetting_SrcInterpretFps`, its row plus one, between "Same as source"
// and "Custom"), the console's "-i_fps" words and the preferences' rate
// lists. One row each, in the order every list shows them; the files keep
// each rate by a number of its own (`stored` below, kStoredInterpretFps),
// never by its place here.

#include "settings/preference_enums.h"
#include "settings/setting_enums.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

struct UserFrameRate {
    const char* text;     // as the lists show it
    uint32_t num;
    uint32_t den;
    const char* cmd_word; // the value of "-i_fps"; nullptr: none (50 is read as a custom rate)
    uint32_t stored;      // the number a preset file keeps for the target rate
};

inline constexpr UserFrameRate kUserFrameRates[VideoSetting_FpsCustom_Count] = {
    {.text = "23.98", .num = 24000, .den = 1001, .cmd_word = "24000/1001", .stored = 0},
    {.text = "24", .num = 24, .den = 1, .cmd_word = "24", .stored = 1},
    {.text = "25", .num = 25, .den = 1, .cmd_word = "25", .stored = 2},
    {.text = "29.97", .num = 30000, .den = 1001, .cmd_word = "30000/1001", .stored = 3},
    {.text = "30", .num = 30, .den = 1, .cmd_word = "30", .stored = 4},
    {.text = "48", .num = 48, .den = 1, .cmd_word = "48", .stored = 15},
    {.text = "50", .num = 50, .den = 1, .cmd_word = nullptr, .stored = 16},
    {.text = "59.94", .num = 60000, .den = 1001, .cmd_word = "60000/1001", .stored = 5},
    {.text = "60", .num = 60, .den = 1, .cmd_word = "60", .stored = 6},
};

static_assert(VideoSetting_FpsCustom_60 + 1 == std::size(kUserFrameRates));
static_assert(VideoSetting_SrcInterpretFps_60 - VideoSetting_SrcInterpretFps_23_98 + 1 == std::size(kUserFrameRates) &&
              VideoSetting_SrcInterpretFps_Custom == VideoSetting_SrcInterpretFps_60 + 1);

// The row of a target rate (`VideoSetting_FpsCustom`); nullptr outside.
constexpr const UserFrameRate* target_frame_rate(uint32_t fps_custom)
{
    return fps_custom < std::size(kUserFrameRates) ? &kUserFrameRates[fps_custom] : nullptr;
}

// The row of a source's interpretation (`VideoSetting_SrcInterpretFps`);
// nullptr for "Same as source", "Custom" and any other value.
constexpr const UserFrameRate* interpreted_frame_rate(uint32_t interpret_fps)
{
    return interpret_fps >= VideoSetting_SrcInterpretFps_23_98 && interpret_fps <= VideoSetting_SrcInterpretFps_60
        ? &kUserFrameRates[interpret_fps - VideoSetting_SrcInterpretFps_23_98]
        : nullptr;
}

// The interpretation value of a row.
constexpr uint32_t interpret_fps_of_row(size_t row)
{
    return VideoSetting_SrcInterpretFps_23_98 + uint32_t(row);
}

// The numbers the render queue's files keep for a source's interpretation
// (`interpret_fps` of `media_src_interpret`): one per rate, given once and
// never changed, whatever the place of the rate in the lists. A rate added
// to the lists takes a number of its own, so that no file ever reads one of
// its choices as another. "Same as source" is never written (the element is
// left out) but reads from 1.
struct StoredInterpretFps {
    uint32_t stored;
    uint32_t num, den;
};

inline constexpr uint32_t kStoredInterpretFpsSameAsSource = 1;
inline constexpr uint32_t kStoredInterpretFpsCustom = 11;
inline constexpr StoredInterpretFps kStoredInterpretFps[] = {
    {2, 24000, 1001}, {3, 24, 1}, {4, 25, 1}, {5, 30000, 1001}, {6, 30, 1},
    {7, 48, 1}, {8, 50, 1}, {9, 60000, 1001}, {10, 60, 1},
};

// The stored number of the rate of a row of kUserFrameRates; 0 when it has
// none.
constexpr uint32_t stored_interpret_fps_of(const UserFrameRate& rate)
{
    for (const StoredInterpretFps& s : kStoredInterpretFps)
        if (s.num == rate.num && s.den == rate.den)
            return s.stored;
    return 0;
}

// Every rate of the lists has its number, and no two choices share one.
static_assert([] {
    for (const UserFrameRate& rate : kUserFrameRates)
        if (stored_interpret_fps_of(rate) == 0)
            return false;
    for (size_t i = 0; i < std::size(kStoredInterpretFps); ++i) {
        const uint32_t stored = kStoredInterpretFps[i].stored;
        if (stored == kStoredInterpretFpsSameAsSource || stored == kStoredInterpretFpsCustom)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (kStoredInterpretFps[j].stored == stored)
                return false;
    }
    return true;
}());

// The number an interpretation value (`VideoSetting_SrcInterpretFps`) is
// stored as; a value outside the enumeration is stored as "Same as source".
constexpr uint32_t interpret_fps_to_stored(uint32_t interpret_fps)
{
    if (const UserFrameRate* rate = interpreted_frame_rate(interpret_fps))
        return stored_interpret_fps_of(*rate);
    return interpret_fps == VideoSetting_SrcInterpretFps_Custom ? kStoredInterpretFpsCustom
                                                               : kStoredInterpretFpsSameAsSource;
}

// The interpretation value a stored number reads as; false for a number no
// choice was ever stored as.
constexpr bool interpret_fps_from_stored(uint32_t stored, uint32_t& interpret_fps)
{
    if (stored == kStoredInterpretFpsSameAsSource || stored == kStoredInterpretFpsCustom) {
        interpret_fps = stored == kStoredInterpretFpsCustom ? uint32_t(VideoSetting_SrcInterpretFps_Custom)
                                                            : uint32_t(VideoSetting_SrcInterpretFps_SameAsSource);
        return true;
    }
    for (size_t row = 0; row < std::size(kUserFrameRates); ++row)
        if (stored_interpret_fps_of(kUserFrameRates[row]) == stored) {
            interpret_fps = interpret_fps_of_row(row);
            return true;
        }
    return false;
}
