/*
 * Turns enumeration values into display texts and into the numbers kept in files, and back, mostly
 * by indexing constant tables. Values arrive as plain integers, so the table lookups check the
 * range first and answer an outside value with a fallback text or false. When a conversion returns
 * false, its output argument is left unchanged.
 */
#include "settings/setting_enums.h"

#include "platform/log.h"
#include "settings/frame_rates.h"

namespace {

constexpr const char* kAlphaConversion[VideoSetting_AlphaConversion_Count]
    = {"Same as source", "Premultiply Black", "Straight"};

// In the order of CropModeEffective, which starts at 1: the name of mode 4 is at index 3,
// "Multicrop".
constexpr const char* kCropModeNames[] = {"OriginAndSize", "EdgesCrop", "ScreenRatio", "Multicrop", "Autocrop", "NoCrop"};

} // namespace

QString fps_custom_text(uint32_t fps_custom)
{
    if (fps_custom >= VideoSetting_FpsCustom_Count)
        return QString();
    return QString::fromLatin1(kUserFrameRates[fps_custom].text);
}

bool fps_custom_to_stored(uint32_t fps_custom, uint32_t& stored)
{
    if (fps_custom >= VideoSetting_FpsCustom_Count)
        return false;
    stored = kUserFrameRates[fps_custom].stored;
    return true;
}

// The stored numbers have gaps, so the table is searched rather than indexed: stored 15 gives
// VideoSetting_FpsCustom_48, which is 5.
bool fps_custom_from_stored(uint32_t stored, uint32_t& fps_custom)
{
    for (uint32_t i = 0; i < VideoSetting_FpsCustom_Count; ++i) {
        if (kUserFrameRates[i].stored == stored) {
            fps_custom = i;
            return true;
        }
    }
    return false;
}

QString alpha_conversion_text(uint32_t conversion)
{
    if (conversion >= VideoSetting_AlphaConversion_Count)
        return QString();
    return QString::fromLatin1(kAlphaConversion[conversion]);
}

bool alpha_conversion_to_stored(uint32_t conversion, uint32_t& stored)
{
    if (conversion >= VideoSetting_AlphaConversion_Count)
        return false;
    stored = conversion + 1;
    return true;
}

bool alpha_conversion_from_stored(uint32_t stored, uint32_t& conversion)
{
    if (stored < 1 || stored > VideoSetting_AlphaConversion_Count)
        return false;
    conversion = stored - 1;
    return true;
}

QString crop_mode_name(uint32_t mode)
{
    if (mode < CropModeEffective_OriginAndSize || mode > CropModeEffective_NoCrop)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(kCropModeNames[mode - 1]);
}

bool codec_has_hap_quality(uint32_t codec)
{
    const HapCodecChoice* choice = hap_codec_choice(codec);
    // A codec without an entry is logged and counts as having no quality choice.
    if (!choice) {
        platform::log_debug("Unknown hap codec\n");
        return false;
    }
    return choice->has_quality != 0;
}
