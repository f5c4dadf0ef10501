#pragma once
// Enumerations of the preferences, shared with the programs that use the
// same values (the command line's snapshot options, the preview). Stored in
// files as their numbers.

#include <cstdint>

// How a source's alpha is read.
enum VideoSetting_SrcAlphaMode : uint32_t {
    VideoSetting_SrcAlphaMode_SameAsSource = 0,
    VideoSetting_SrcAlphaMode_Premultiply = 1,
    VideoSetting_SrcAlphaMode_Straight = 2,
    VideoSetting_SrcAlphaMode_IgnoreAlpha = 3,
};

// How a source's video range and playing rate are read.
enum VideoSetting_SrcVideoRange : uint32_t {
    VideoSetting_SrcVideoRange_SameAsSource = 0,
    VideoSetting_SrcVideoRange_Legal = 1,
    VideoSetting_SrcVideoRange_Full = 2,
};

enum VideoSetting_SrcInterpretFps : uint32_t {
    VideoSetting_SrcInterpretFps_SameAsSource = 0,
    VideoSetting_SrcInterpretFps_23_98 = 1,
    VideoSetting_SrcInterpretFps_24 = 2,
    VideoSetting_SrcInterpretFps_25 = 3,
    VideoSetting_SrcInterpretFps_29_97 = 4,
    VideoSetting_SrcInterpretFps_30 = 5,
    VideoSetting_SrcInterpretFps_48 = 6,
    VideoSetting_SrcInterpretFps_50 = 7,
    VideoSetting_SrcInterpretFps_59_94 = 8,
    VideoSetting_SrcInterpretFps_60 = 9,
    VideoSetting_SrcInterpretFps_Custom = 10,
};

enum OrvexSnapshot_Format : uint32_t {
    OrvexSnapshot_Format_Jpeg = 0,
    OrvexSnapshot_Format_Png = 1,
};

enum OrvexSnapshot_OutputFolderMode : uint32_t {
    OrvexSnapshot_OutputFolderMode_Desktop = 0,
    OrvexSnapshot_OutputFolderMode_SameAsSource = 1,
    OrvexSnapshot_OutputFolderMode_Custom = 2,
};

enum OrvexSnapshot_TimeNaming : uint32_t {
    OrvexSnapshot_TimeNaming_Frames = 0,
    OrvexSnapshot_TimeNaming_Timecode = 1,
    OrvexSnapshot_TimeNaming_FramesClock = 2, // frames-based HH:MM:SS:FF
    OrvexSnapshot_TimeNaming_ClockMs = 3,     // clock time with milliseconds
};

enum OrvexSnapshot_ScalingMode : uint32_t {
    OrvexSnapshot_ScalingMode_SameAsSource = 0,
    OrvexSnapshot_ScalingMode_Fit = 1,
    OrvexSnapshot_ScalingMode_FitAndPad = 2,
};

enum Orvex_UIParametersMode : uint32_t {
    Orvex_UIParametersMode_Basic = 1,
    Orvex_UIParametersMode_Advanced = 2,
    Orvex_UIParametersMode_Expert = 3,
};

enum GpuPvwTaskRenderer_ChannelMode : uint32_t {
    GpuPvwTaskRenderer_ChannelMode_RGBA = 0,
    GpuPvwTaskRenderer_ChannelMode_RGB = 1,
    GpuPvwTaskRenderer_ChannelMode_Alpha = 2,
};

enum GpuPvwTaskRenderer_BackgroundMode : uint32_t {
    GpuPvwTaskRenderer_BackgroundMode_Black = 0,
    GpuPvwTaskRenderer_BackgroundMode_White = 1,
    GpuPvwTaskRenderer_BackgroundMode_Checkerboard = 2,
    GpuPvwTaskRenderer_BackgroundMode_CustomColor = 3,
    GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard = 4,
};
