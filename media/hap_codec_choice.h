#pragma once
// The codec a user chooses (`HAPCodec`, stored in a parameter set) and every
// way the programs spell it, one row per codec: the HAP codec its frames are
// written in, its names in output names, in the queue view, in the task
// editor and on the command line. Code that names or maps a codec choice
// looks the row up instead of keeping a list of its own.

#include "media/hap_frame.h"

#include <cstdint>
#include <span>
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
    // The codec written in its place for a source with alpha when the alpha
    // is kept, and for a source without alpha: HAP and HAP Alpha, HAP Q and
    // HAP Q Alpha pair up; the others stay as they are. The task editor's
    // "Preserve" list shows a codec by its with_alpha item.
    HAPCodec with_alpha;
    HAPCodec without_alpha;
    // The task editor's "No alpha" list shows a codec by this item (itself
    // when it is listed there).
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
// Whether the codec's frames carry the source's alpha (HAP R included,
// whose writer marks opaque pictures; not an Alpha-Only texture made of the
// picture's luma).
bool hap_codec_choice_keeps_alpha(const HapCodecChoice& choice);

// The row whose option word this is (compared exactly); null when none.
const HapCodecChoice* hap_codec_choice_by_option_word(std::string_view word);

// Every row, in HAPCodec value order.
std::span<const HapCodecChoice> hap_codec_choices();
