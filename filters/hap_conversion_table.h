#pragma once
// The HAP-to-HAP conversions that need no texture encoding, one row per
// pair of codecs: how the textures of the source become those of the output,
// which the texture crop filter does and which the engine asks for when it
// copies a HAP source (smart rendering). Frames of the same codec are copied
// as they are and have no row. A pair without a row needs the pictures to be
// decoded and encoded again.

#include "filters/texture_crop_filter.h"
#include "media/hap_frame.h"

#include <cstdint>

namespace filters {

struct HapConversionRule {
    HapFrameCodec source;
    HapFrameCodec output;
    HapCodecConversion conversion;
    // Only for an Alpha-Only output of the source's alpha (not of its luma).
    uint8_t alpha_only_of_alpha;
    // The output is one texture of a two-texture source, taken as it is:
    // 1 its colour texture, 2 its alpha texture (the values of the source
    // request's HapTextures_Kept and HapTextures_AlphaKept), 0 when it is
    // made of all the source's textures. The engine opens the source for
    // that texture alone.
    uint8_t kept_texture;
    // Rewrites the blocks of the first texture; null when the blocks are
    // copied as they are.
    DxtBlockConverter converter;
};

// The conversion from source to output; null when the pair has none (same
// codec, or no way without encoding). A row for an Alpha-Only output of the
// alpha is found only when alpha_only_of_alpha is set.
const HapConversionRule* find_hap_conversion(HapFrameCodec source, HapFrameCodec output, bool alpha_only_of_alpha);
// The row whose output is the source's texture `kept_texture` taken alone
// (1 its colour, 2 its alpha); null when the source has no such texture of
// its own (every codec but HAP Q Alpha).
const HapConversionRule* find_hap_kept_texture(HapFrameCodec source, uint8_t kept_texture);
// The row of a conversion value for a source codec; null when the source
// has no such conversion (HapConversion_None has no row).
const HapConversionRule* find_hap_conversion_by_value(HapFrameCodec source, uint32_t conversion);

// Whether smart rendering takes frames of `source` into the codec choice
// `output` (a HAPCodec value): null when it does (the same HAP codec is
// copied, a pair with a row is converted), else the reason, the text of
// hap_conversion_unsupported_text. The task's codec rule and the engine both
// ask this, so that they never disagree on a pair.
const char* hap_smart_render_refusal(HapFrameCodec source, uint32_t output);
// The same for a source given by its frames' data kind (VideoFrameDataKind);
// null for a kind that is no HAP texture.
const char* hap_smart_render_refusal_of_kind(uint32_t data_kind, uint32_t output);
// Whether smart rendering can turn or mirror the textures of the codec
// choice `output` (a HAPCodec value) without decoding them: null when the
// rotate filter turns every block type of that codec's textures, else
// "Unsupported format for rotate/flip". Asked only when a transform is set.
const char* hap_smart_render_transform_refusal(uint32_t output);

// The engine's text for a source codec it cannot convert to the output:
// "Hap codec conversion unsupported for HAP In" and the like, or
// "Hap codec conversion unsupported" for a codec without a text of its own.
const char* hap_conversion_unsupported_text(HapFrameCodec source);

} // namespace filters
