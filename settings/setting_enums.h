#pragma once
// Enumerations of a parameter set, their display texts and the numbers under
// which the two remapped ones are stored. The numbers of every other
// enumeration are those stored in files. `ScaleMode` and `OrvexCropMode` sit
// with the crop geometry, `RotateFlipMode` with the rotate filter.

#include "media/hap_codec_choice.h" // HAPCodec, the codec chosen in a parameter set
#include "settings/crop_scale_params.h"

#include <QString>

#include <cstdint>

// HAP codecs with a quality choice: every one but the two alpha-only codecs.
bool codec_has_hap_quality(uint32_t codec);

// How the source's alpha chooses the codec variant.
enum VideoSetting_CodecAlphaMode : uint32_t {
    VideoSetting_CodecAlphaMode_FollowSource = 0, // alpha variant when the source has alpha
    VideoSetting_CodecAlphaMode_NeverAlpha = 1,
    VideoSetting_CodecAlphaMode_AsChosen = 2,     // exactly vid_codec_hap
};
inline constexpr uint32_t VideoSetting_CodecAlphaMode_Count = 3;

enum VideoSetting_HapQuality : uint32_t {
    VideoSetting_HapQuality_Fast = 0,
    VideoSetting_HapQuality_Normal = 1,
    VideoSetting_HapQuality_Slow = 2,
};
inline constexpr uint32_t VideoSetting_HapQuality_Count = 3;

enum VideoSetting_FpsMode : uint32_t {
    VideoSetting_FpsMode_SameAsSource = 0,
    VideoSetting_FpsMode_Custom = 1, // interpret the source at vid_fps_custom
};
inline constexpr uint32_t VideoSetting_FpsMode_Count = 2;

enum VideoSetting_FpsCustom : uint32_t {
    VideoSetting_FpsCustom_23_98 = 0,
    VideoSetting_FpsCustom_24 = 1,
    VideoSetting_FpsCustom_25 = 2,
    VideoSetting_FpsCustom_29_97 = 3,
    VideoSetting_FpsCustom_30 = 4,
    VideoSetting_FpsCustom_48 = 5,
    VideoSetting_FpsCustom_50 = 6,
    VideoSetting_FpsCustom_59_94 = 7,
    VideoSetting_FpsCustom_60 = 8,
};
inline constexpr uint32_t VideoSetting_FpsCustom_Count = 9;
// "23.98", "24", "25", "29.97", "30", "48", "50", "59.94", "60"; "" otherwise.
QString fps_custom_text(uint32_t fps_custom);
// Stored numbers: 0 to 4 as they are, 48 -> 15, 50 -> 16, 59.94 -> 5, 60 -> 6.
// False for a value outside the enumeration.
bool fps_custom_to_stored(uint32_t fps_custom, uint32_t& stored);
// False for a stored number that no value has (7 to 14, 17 and above).
bool fps_custom_from_stored(uint32_t stored, uint32_t& fps_custom);

enum VideoSetting_AlphaConversion : uint32_t {
    VideoSetting_AlphaConversion_SameAsSource = 0,
    VideoSetting_AlphaConversion_PremultiplyBlack = 1,
    VideoSetting_AlphaConversion_Straight = 2,
};
inline constexpr uint32_t VideoSetting_AlphaConversion_Count = 3;
// "Same as source", "Premultiply Black", "Straight"; "" otherwise.
QString alpha_conversion_text(uint32_t conversion);
// Stored as the value plus one (1 to 3).
bool alpha_conversion_to_stored(uint32_t conversion, uint32_t& stored);
bool alpha_conversion_from_stored(uint32_t stored, uint32_t& conversion);

enum VideoSetting_ScaleQuality : uint32_t {
    VideoSetting_ScaleQuality_Fast = 0,   // bilinear
    VideoSetting_ScaleQuality_Normal = 1, // bicubic
    VideoSetting_ScaleQuality_Slow = 2,   // Lanczos
};
inline constexpr uint32_t VideoSetting_ScaleQuality_Count = 3;

enum MetadataSetting_TcMode : uint32_t {
    MetadataSetting_TcMode_Never = 0,
    MetadataSetting_TcMode_Auto = 1,
    MetadataSetting_TcMode_Always = 2,
    MetadataSetting_TcMode_Overwrite = 3, // start at metadata_start_tc_force
};
inline constexpr uint32_t MetadataSetting_TcMode_Count = 4;

enum AudioSetting_Frequency : uint32_t {
    AudioSetting_Frequency_44100 = 0,
    AudioSetting_Frequency_48000 = 1,
};
inline constexpr uint32_t AudioSetting_Frequency_Count = 2;

// Little-endian integer PCM.
enum AudioSetting_Quantif : uint32_t {
    AudioSetting_Quantif_16 = 0,
    AudioSetting_Quantif_24 = 1,
    AudioSetting_Quantif_32 = 2,
};
inline constexpr uint32_t AudioSetting_Quantif_Count = 3;

enum AudioSetting_GainMode : uint32_t {
    AudioSetting_GainMode_None = 0,
    AudioSetting_GainMode_SetGain = 1,   // aud_set_gain_val
    AudioSetting_GainMode_TruePeak = 2,  // normalise to aud_true_peak_val
    AudioSetting_GainMode_Loudness = 3,  // aud_target_loudness_val, peaks at most aud_true_peak_val
};
inline constexpr uint32_t AudioSetting_GainMode_Count = 4;

enum AudioSetting_MultiMonoSuffix : uint32_t {
    AudioSetting_MultiMonoSuffix_ChannelNames = 0,
    AudioSetting_MultiMonoSuffix_ChannelNumbers = 1,
};
inline constexpr uint32_t AudioSetting_MultiMonoSuffix_Count = 2;

// Crop mode that a parameter set's flags and first crop item amount to.
enum CropModeEffective : uint32_t {
    CropModeEffective_OriginAndSize = 1,
    CropModeEffective_EdgesCrop = 2,
    CropModeEffective_ScreenRatio = 3,
    CropModeEffective_Multicrop = 4,
    CropModeEffective_Autocrop = 5,
    CropModeEffective_NoCrop = 6,
};
// "OriginAndSize", "EdgesCrop", "ScreenRatio", "Multicrop", "Autocrop",
// "NoCrop"; "Unknown" otherwise.
QString crop_mode_name(uint32_t mode);
