/*
 * Holds the constant table of codec choices and the lookups over it, by stored value or by
 * command-line word. Both lookups scan the rows and return a pointer into the table, or null when
 * nothing matches, so callers must test the result. The alpha query goes one step further and
 * follows a row's frame codec into the separate table of HAP codecs. A compile-time check keeps
 * the rows complete and in value order.
 */
#include "media/hap_codec_choice.h"

#include "media/hap_codec_table.h"

#include <iterator>

namespace {

// clang-format off
constexpr HapCodecChoice kCodecChoices[HAPCodec_Count] = {
    {.codec = HAPCodec_HAP, .frame_codec = HapFrameCodec_Hap, .alpha_from_luma = 0, .has_quality = 1,
     .with_alpha = HAPCodec_HAPA, .without_alpha = HAPCodec_HAP, .no_alpha_item = HAPCodec_HAP,
     .name = "HAP", .naming_token = "HAP", .task_text = "HAP", .editor_label = "HAP", .preserve_label = "HAP(A)",
     .option_word = "hap"},
    {.codec = HAPCodec_HAPA, .frame_codec = HapFrameCodec_HapAlpha, .alpha_from_luma = 0, .has_quality = 1,
     .with_alpha = HAPCodec_HAPA, .without_alpha = HAPCodec_HAP, .no_alpha_item = HAPCodec_HAP,
     .name = "HAPA", .naming_token = "HAPA", .task_text = "HAPA", .editor_label = "HAPA", .preserve_label = "HAP(A)",
     .option_word = "hapa"},
    {.codec = HAPCodec_HAPQ, .frame_codec = HapFrameCodec_HapQ, .alpha_from_luma = 0, .has_quality = 1,
     .with_alpha = HAPCodec_HAPQA, .without_alpha = HAPCodec_HAPQ, .no_alpha_item = HAPCodec_HAPQ,
     .name = "HAPQ", .naming_token = "HAPQ", .task_text = "HAPQ", .editor_label = "HAPQ", .preserve_label = "HAPQ(A)",
     .option_word = "hapq"},
    {.codec = HAPCodec_HAPQA, .frame_codec = HapFrameCodec_HapQAlpha, .alpha_from_luma = 0, .has_quality = 1,
     .with_alpha = HAPCodec_HAPQA, .without_alpha = HAPCodec_HAPQ, .no_alpha_item = HAPCodec_HAPQ,
     .name = "HAPQA", .naming_token = "HAPQA", .task_text = "HAPQAlpha", .editor_label = "HAPQA",
     .preserve_label = "HAPQ(A)", .option_word = "hapq_alpha"},
    {.codec = HAPCodec_HAPAlphaOnlyFromLuma, .frame_codec = HapFrameCodec_HapAlphaOnly, .alpha_from_luma = 1,
     .has_quality = 0, .with_alpha = HAPCodec_HAPAlphaOnlyFromLuma, .without_alpha = HAPCodec_HAPAlphaOnlyFromLuma,
     .no_alpha_item = HAPCodec_HAPAlphaOnlyFromLuma,
     .name = "HAPAlphaOnlyFromLuma", .naming_token = "HAPAlphaOnly", .task_text = "HAP AlphaOnly From Luma",
     .editor_label = "HAP Alpha only from Luma", .preserve_label = "HAP Alpha only from Luma",
     .option_word = "hap_alpha_only_from_luma"},
    {.codec = HAPCodec_HAPAlphaOnlyFromAlpha, .frame_codec = HapFrameCodec_HapAlphaOnly, .alpha_from_luma = 0,
     .has_quality = 0, .with_alpha = HAPCodec_HAPAlphaOnlyFromAlpha, .without_alpha = HAPCodec_HAPAlphaOnlyFromAlpha,
     .no_alpha_item = HAPCodec_HAPAlphaOnlyFromLuma,
     .name = "HAPAlphaOnlyFromAlpha", .naming_token = "HAPAlphaOnly", .task_text = "HAP AlphaOnly From Alpha",
     .editor_label = "HAP Alpha only from alpha", .preserve_label = "HAP Alpha only from alpha",
     .option_word = "hap_alpha_only_from_alpha"},
    {.codec = HAPCodec_HAPR, .frame_codec = HapFrameCodec_HapR, .alpha_from_luma = 0, .has_quality = 1,
     .with_alpha = HAPCodec_HAPR, .without_alpha = HAPCodec_HAPR, .no_alpha_item = HAPCodec_HAPR,
     .name = "HAPR", .naming_token = "HAPR", .task_text = "HAPR", .editor_label = "HAPR", .preserve_label = "HAPR",
     .option_word = "hapr"},
};
// clang-format on

// One row per choice, in value order, each writing a HAP codec that has a row.
constexpr bool choices_in_order()
{
    // Rows left out of the table would be zero-filled: codec 0 at an index above 0 fails the first
    // test, so a forgotten row stops the build. The option word must not be null because
    // hap_codec_choice_by_option_word compares each one as a string.
    for (uint32_t i = 0; i < HAPCodec_Count; ++i)
        if (kCodecChoices[i].codec != i || kCodecChoices[i].frame_codec >= HapFrameCodec_Count ||
            !kCodecChoices[i].option_word)
            return false;
    return true;
}
static_assert(choices_in_order(), "one row per codec choice, in the order of the choices");

} // namespace

const HapCodecChoice* hap_codec_choice(uint32_t codec)
{
    // Compares values instead of indexing, so a stored number outside the enum, such as 7, gives
    // null and not a read past the table.
    for (const HapCodecChoice& row : kCodecChoices)
        if (row.codec == codec)
            return &row;
    return nullptr;
}

bool hap_codec_choice_keeps_alpha(const HapCodecChoice& choice)
{
    const HapCodecInfo* frames = hap_codec_info(choice.frame_codec);
    // Both Alpha-Only choices write the same frame codec, so `has_alpha` cannot tell them apart;
    // `alpha_from_luma` rules out the one whose texture does not come from the source's alpha.
    return frames && frames->has_alpha && !choice.alpha_from_luma;
}

const HapCodecChoice* hap_codec_choice_by_option_word(std::string_view word)
{
    // The whole word must match, including case: "hapq" does not find "hapq_alpha", and "HAP"
    // finds nothing.
    for (const HapCodecChoice& row : kCodecChoices)
        if (word == row.option_word)
            return &row;
    return nullptr;
}

std::span<const HapCodecChoice> hap_codec_choices()
{
    // The span and the row pointers refer to a constant table that lives as long as the program,
    // so callers may keep them and must not free them.
    return kCodecChoices;
}
