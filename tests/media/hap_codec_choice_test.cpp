#include "media/hap_codec_choice.h"

#include "media/hap_codec_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

// Each codec choice with every spelling the programs use for it: its name,
// the "[codec]" value of output names, the queue view's text, the editor's
// items, VantorelCmd's option word, and the HAP codec its frames are
// written in.
TEST(HapCodecChoice, EveryRowSpellsItsCodec)
{
    struct Case {
        HAPCodec codec;
        const char *name, *token, *task_text, *editor, *preserve, *word;
        HapFrameCodec frame_codec;
        bool from_luma, quality;
    };
    const Case cases[] = {
        {HAPCodec_HAP, "HAP", "HAP", "HAP", "HAP", "HAP(A)", "hap", HapFrameCodec_Hap, false, true},
        {HAPCodec_HAPA, "HAPA", "HAPA", "HAPA", "HAPA", "HAP(A)", "hapa", HapFrameCodec_HapAlpha, false, true},
        {HAPCodec_HAPQ, "HAPQ", "HAPQ", "HAPQ", "HAPQ", "HAPQ(A)", "hapq", HapFrameCodec_HapQ, false, true},
        {HAPCodec_HAPQA, "HAPQA", "HAPQA", "HAPQAlpha", "HAPQA", "HAPQ(A)", "hapq_alpha", HapFrameCodec_HapQAlpha,
         false, true},
        {HAPCodec_HAPAlphaOnlyFromLuma, "HAPAlphaOnlyFromLuma", "HAPAlphaOnly", "HAP AlphaOnly From Luma",
         "HAP Alpha only from Luma", "HAP Alpha only from Luma", "hap_alpha_only_from_luma",
         HapFrameCodec_HapAlphaOnly, true, false},
        {HAPCodec_HAPAlphaOnlyFromAlpha, "HAPAlphaOnlyFromAlpha", "HAPAlphaOnly", "HAP AlphaOnly From Alpha",
         "HAP Alpha only from alpha", "HAP Alpha only from alpha", "hap_alpha_only_from_alpha",
         HapFrameCodec_HapAlphaOnly, false, false},
        {HAPCodec_HAPR, "HAPR", "HAPR", "HAPR", "HAPR", "HAPR", "hapr", HapFrameCodec_HapR, false, true},
    };
    ASSERT_EQ(hap_codec_choices().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HapCodecChoice* row = hap_codec_choice(c.codec);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row, &hap_codec_choices()[c.codec]);
        EXPECT_EQ(row->codec, c.codec);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(row->naming_token, c.token);
        EXPECT_STREQ(row->task_text, c.task_text);
        EXPECT_STREQ(row->editor_label, c.editor);
        EXPECT_STREQ(row->preserve_label, c.preserve);
        EXPECT_STREQ(row->option_word, c.word);
        EXPECT_EQ(hap_codec_choice_by_option_word(c.word), row);
        EXPECT_EQ(row->frame_codec, c.frame_codec);
        ASSERT_NE(hap_codec_info(row->frame_codec), nullptr);
        EXPECT_EQ(row->alpha_from_luma != 0, c.from_luma);
        EXPECT_EQ(row->has_quality != 0, c.quality);
        // The item a codec is shown by under "Preserve" or "No alpha" is one
        // listed there: it stands for itself.
        EXPECT_EQ(hap_codec_choice(row->with_alpha)->with_alpha, row->with_alpha);
        EXPECT_EQ(hap_codec_choice(row->no_alpha_item)->no_alpha_item, row->no_alpha_item);
    }
}

TEST(HapCodecChoice, OtherValuesAndWordsFindNoRow)
{
    for (uint32_t value : {uint32_t(HAPCodec_Count), 99u, 0xFFFFFFFFu})
        EXPECT_EQ(hap_codec_choice(value), nullptr) << value;
    // Option words are compared whole and case-sensitive.
    for (const char* word : {"", "HAP", "Hap", "hap ", " hap", "hapqa", "hap_alpha_only", "haprr"})
        EXPECT_EQ(hap_codec_choice_by_option_word(word), nullptr) << '"' << word << '"';
}

// Which choices write the source's alpha: the render reads a source's alpha
// only for these.
TEST(HapCodecChoice, KeepsAlphaOnlyWhereItsFramesCarryTheSourcesAlpha)
{
    const struct {
        HAPCodec codec;
        bool keeps;
    } cases[] = {
        {HAPCodec_HAP, false}, {HAPCodec_HAPA, true}, {HAPCodec_HAPQ, false}, {HAPCodec_HAPQA, true},
        {HAPCodec_HAPAlphaOnlyFromLuma, false}, {HAPCodec_HAPAlphaOnlyFromAlpha, true}, {HAPCodec_HAPR, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hap_codec_choice_keeps_alpha(*hap_codec_choice(c.codec)), c.keeps) << c.codec;
}
