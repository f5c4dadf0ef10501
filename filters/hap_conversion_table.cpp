/*
 * Decides from two constant tables whether one HAP codec can become another without encoding, and
 * which text explains a refusal. The find functions scan the rules from the top and return a
 * pointer to a static row or null, so callers have nothing to free. The refusal functions build on
 * them: they turn the output choice into its frame codec, consult the rules or the rotate filter,
 * and return null for acceptance.
 */
#include "filters/hap_conversion_table.h"

#include "filters/rotate_flip_filter.h"
#include "media/hap_codec_choice.h"
#include "media/hap_codec_table.h"

namespace filters {

namespace {

// clang-format off
const HapConversionRule kRules[] = {
    // source, output, conversion, Alpha-Only of the alpha, kept texture, block converter
    {HapFrameCodec_Hap, HapFrameCodec_HapAlpha, HapConversion_AddOpaqueAlpha, 0, 0, dxt1_to_dxt5_blocks},
    {HapFrameCodec_HapAlpha, HapFrameCodec_Hap, HapConversion_DropAlpha, 0, 0, dxt5_to_dxt1_blocks},
    {HapFrameCodec_HapAlpha, HapFrameCodec_HapAlphaOnly, HapConversion_KeepAlphaOnly, 1, 0, dxt5_to_rgtc1_blocks},
    // The YCoCg texture is copied; the filter adds an opaque alpha texture.
    {HapFrameCodec_HapQ, HapFrameCodec_HapQAlpha, HapConversion_AddOpaqueAlpha, 0, 0, nullptr},
    {HapFrameCodec_HapQAlpha, HapFrameCodec_HapQ, HapConversion_DropAlpha, 0, 1, nullptr},
    {HapFrameCodec_HapQAlpha, HapFrameCodec_HapAlphaOnly, HapConversion_KeepAlphaOnly, 1, 2, nullptr},
    {HapFrameCodec_HapAlphaOnly, HapFrameCodec_HapAlpha, HapConversion_AlphaToWhite, 0, 0, rgtc1_to_dxt5_blocks},
};
// clang-format on

struct UnsupportedText {
    HapFrameCodec source;
    const char* text;
};

const UnsupportedText kUnsupportedTexts[] = {
    {HapFrameCodec_Hap, "Hap codec conversion unsupported for HAP In"},
    {HapFrameCodec_HapAlpha, "Hap codec conversion unsupported for HAPA In"},
    {HapFrameCodec_HapQ, "Hap codec conversion unsupported for HAPQ In"},
    {HapFrameCodec_HapQAlpha, "Hap codec conversion unsupported for HAPQA In"},
    {HapFrameCodec_HapAlphaOnly, "Hap codec conversion unsupported for HAPAlphaOnly In"},
};

} // namespace

// The flag test works one way: a row without the flag matches either value. Hap to HapAlpha is
// found with true or false, while HapAlpha to HapAlphaOnly gives null unless the caller passes
// true.
const HapConversionRule* find_hap_conversion(HapFrameCodec source, HapFrameCodec output, bool alpha_only_of_alpha)
{
    for (const HapConversionRule& rule : kRules)
        if (rule.source == source && rule.output == output && (!rule.alpha_only_of_alpha || alpha_only_of_alpha))
            return &rule;
    return nullptr;
}

const HapConversionRule* find_hap_kept_texture(HapFrameCodec source, uint8_t kept_texture)
{
    // Zero marks rows made from all textures, so it is refused as a request; otherwise HapAlpha
    // with 0 would return its DropAlpha row.
    for (const HapConversionRule& rule : kRules)
        if (rule.source == source && kept_texture != 0 && rule.kept_texture == kept_texture)
            return &rule;
    return nullptr;
}

// A conversion occurs at most once per source, so the pair identifies one row. The source is
// needed: AddOpaqueAlpha stands in both the Hap and the HapQ row.
const HapConversionRule* find_hap_conversion_by_value(HapFrameCodec source, uint32_t conversion)
{
    for (const HapConversionRule& rule : kRules)
        if (rule.source == source && rule.conversion == conversion)
            return &rule;
    return nullptr;
}

const char* hap_smart_render_refusal(HapFrameCodec source, uint32_t output)
{
    const HapCodecChoice* choice = hap_codec_choice(output);
    if (!choice)
        return hap_conversion_unsupported_text(source);
    // Equal codecs are accepted before the lookup because they have no row.
    if (choice->frame_codec == source ||
        find_hap_conversion(source, choice->frame_codec, output == HAPCodec_HAPAlphaOnlyFromAlpha))
        return nullptr;
    return hap_conversion_unsupported_text(source);
}

const char* hap_smart_render_refusal_of_kind(uint32_t data_kind, uint32_t output)
{
    const HapCodecInfo* source = hap_codec_info_by_frame_kind(data_kind);
    // Null also results for a kind outside the codec table, so it does not prove that the source
    // is HAP.
    return source ? hap_smart_render_refusal(source->codec, output) : nullptr;
}

const char* hap_smart_render_transform_refusal(uint32_t output)
{
    const HapCodecChoice* choice = hap_codec_choice(output);
    // An unknown choice leaves info null and ends in the refusal text.
    const HapCodecInfo* info = choice ? hap_codec_info(choice->frame_codec) : nullptr;
    if (info && rotate_flip_takes_texture_kind(info->frame_kind))
        return nullptr;
    return "Unsupported format for rotate/flip";
}

const char* hap_conversion_unsupported_text(HapFrameCodec source)
{
    for (const UnsupportedText& row : kUnsupportedTexts)
        if (row.source == source)
            return row.text;
    return "Hap codec conversion unsupported";
}

} // namespace filters
