#pragma once
// The codec a user chooses (`HAPCodec`, stored in a parameter set) and every
// way the programs spell it, one row per codec: the HAP codec its frames are
// written in, its names in output names, in the queue view, in the task
// editor and on the command line. Code that names or maps a codec choice
// looks the row up instead of keeping a list of its own.

#include "media/hap_frame.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Codec chosen in a parameter set.
enum HAPCodec : uint32_t {
    HAPCodec_HAP = 0,
    HAPCodec_HAPA = 1,
    HAPCodec_HAPQ = 2,
    HAPCodec_HAPQA = 3,
    HAPCodec_HAPAlphaOnlyFromLuma = 4,
    HAPCodec_HAPAlphaOnlyFromAlpha = 5,
    HAPCodec_HAPR = 6,
};
inline constexpr uint32_t HAPCodec_Count = 7;

struct HapCodecChoice {
    HAPCodec codec;
    HapFrameCodec frame_codec; // the HAP codec of the frames written
    uint8_t alpha_from_luma;   // Alpha-Only texture made of the picture's luma
    uint8_t has_quality;       // the texture encoder's speed/quality applies
    // The task editor's codec lists: under "Preserve" and "No alpha" a codec
    // is shown by the item of this codec (itself when it is listed there).
    HAPCodec preserve_item;
    HAPCodec no_alpha_item;
    const char* name;           // "HAPAlphaOnlyFromLuma": hap_codec_name
    const char* naming_token;   // value of "[codec]" in output names
    const char* task_text;      // the queue view's video line
    const char* editor_label;   // item under "Custom" and "No alpha"
    const char* preserve_label; // item under "Preserve"
    const char* option_word;    // value of VantorelCmd's "-codec"
};

// The row of a codec choice; null for a value that is not one.
const HapCodecChoice* hap_codec_choice(uint32_t codec);
// The row whose option word this is (compared exactly); null when none.
const HapCodecChoice* hap_codec_choice_by_option_word(std::string_view word);

// Every row, in HAPCodec value order.
std::span<const HapCodecChoice> hap_codec_choices();

// The option words listed for "-codec", in table order:
// "valid values : 'hap', 'hapa', ..., 'hapr'" (no tab, no newline).
const std::string& hap_codec_option_help_line();
