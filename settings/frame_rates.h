#pragma once
// The nine frame rates a user picks from by name: a render's target rate
// (`VideoSetting_FpsCustom`, its row), a source's interpretation
// (`VideoSetting_SrcInterpretFps`, its row plus one, between "Same as source"
// and "Custom"), the console's "-i_fps" words and the preferences' rate
// lists. One row each, in the order every list shows them.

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
