#include "media/hap_codec_choice.h"

#include "media/hap_codec_table.h"

#include <iterator>

namespace {

// clang-format off
const HapCodecChoice kCodecChoices[] = {
    // codec, frame codec, luma, quality, with alpha, without alpha, under No alpha,
    // name, "[codec]", queue view, editor, editor under Preserve, option word
    {HAPCodec_HAP, HapFrameCodec_Hap, 0, 1, HAPCodec_HAPA, HAPCodec_HAP, HAPCodec_HAP,
     "HAP", "HAP", "HAP", "HAP", "HAP(A)", "hap"},
    {HAPCodec_HAPA, HapFrameCodec_HapAlpha, 0, 1, HAPCodec_HAPA, HAPCodec_HAP, HAPCodec_HAP,
     "HAPA", "HAPA", "HAPA", "HAPA", "HAP(A)", "hapa"},
    {HAPCodec_HAPQ, HapFrameCodec_HapQ, 0, 1, HAPCodec_HAPQA, HAPCodec_HAPQ, HAPCodec_HAPQ,
     "HAPQ", "HAPQ", "HAPQ", "HAPQ", "HAPQ(A)", "hapq"},
    {HAPCodec_HAPQA, HapFrameCodec_HapQAlpha, 0, 1, HAPCodec_HAPQA, HAPCodec_HAPQ, HAPCodec_HAPQ,
     "HAPQA", "HAPQA", "HAPQAlpha", "HAPQA", "HAPQ(A)", "hapq_alpha"},
    {HAPCodec_HAPAlphaOnlyFromLuma, HapFrameCodec_HapAlphaOnly, 1, 0, HAPCodec_HAPAlphaOnlyFromLuma,
     HAPCodec_HAPAlphaOnlyFromLuma, HAPCodec_HAPAlphaOnlyFromLuma,
     "HAPAlphaOnlyFromLuma", "HAPAlphaOnly", "HAP AlphaOnly From Luma", "HAP Alpha only from Luma",
     "HAP Alpha only from Luma", "hap_alpha_only_from_luma"},
    {HAPCodec_HAPAlphaOnlyFromAlpha, HapFrameCodec_HapAlphaOnly, 0, 0, HAPCodec_HAPAlphaOnlyFromAlpha,
     HAPCodec_HAPAlphaOnlyFromAlpha, HAPCodec_HAPAlphaOnlyFromLuma,
     "HAPAlphaOnlyFromAlpha", "HAPAlphaOnly", "HAP AlphaOnly From Alpha", "HAP Alpha only from alpha",
     "HAP Alpha only from alpha", "hap_alpha_only_from_alpha"},
    {HAPCodec_HAPR, HapFrameCodec_HapR, 0, 1, HAPCodec_HAPR, HAPCodec_HAPR, HAPCodec_HAPR,
     "HAPR", "HAPR", "HAPR", "HAPR", "HAPR", "hapr"},
};
// clang-format on

static_assert(std::size(kCodecChoices) == HAPCodec_Count);

} // namespace

const HapCodecChoice* hap_codec_choice(uint32_t codec)
{
    for (const HapCodecChoice& row : kCodecChoices)
        if (row.codec == codec)
            return &row;
    return nullptr;
}

bool hap_codec_choice_keeps_alpha(const HapCodecChoice& choice)
{
    const HapCodecInfo* frames = hap_codec_info(choice.frame_codec);
    return frames && frames->has_alpha && !choice.alpha_from_luma;
}

const HapCodecChoice* hap_codec_choice_by_option_word(std::string_view word)
{
    for (const HapCodecChoice& row : kCodecChoices)
        if (word == row.option_word)
            return &row;
    return nullptr;
}

std::span<const HapCodecChoice> hap_codec_choices()
{
    return kCodecChoices;
}
