/*
 * Checks that the rows of the HAP codec table can be found by codec, fourcc, frame kind and
 * texture format, and that they agree with the DXT encoder and the video frame allocator. The
 * first test starts from a codec, takes its row and leads back to that row through the other
 * lookups, then compares byte counts from three independent calculations. The second feeds values
 * that belong to no row and expects a null row or the unknown frame kind.
 */
#include "media/hap_codec_table.h"

#include "codec/dxtenc.h"
#include "media/video_frame.h"

#include <gtest/gtest.h>

#include <string_view>

// Every lookup finds the same row, and the facts of a row agree with each
// other: the textures it names are the bytes its block codec writes, and its
// frame kind holds as many textures.
TEST(HapCodecTable, RowsAgreeWithLookupsAndCodecs)
{
    const HapFrameCodec codecs[] = {HapFrameCodec_Hap,       HapFrameCodec_HapAlpha,     HapFrameCodec_HapQ,
                                    HapFrameCodec_HapQAlpha, HapFrameCodec_HapAlphaOnly, HapFrameCodec_HapR};
    for (HapFrameCodec c : codecs) {
        SCOPED_TRACE(c);
        const HapCodecInfo* info = hap_codec_info(c);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->codec, c);
        EXPECT_EQ(hap_codec_info_by_fourcc(hap_codec_fourcc_value(*info)), info);
        EXPECT_EQ(hap_codec_info_by_fourcc(std::string_view(info->fourcc)), info);
        EXPECT_EQ(hap_codec_from_fourcc(hap_codec_fourcc_value(*info)), c);
        EXPECT_EQ(hap_codec_info_by_frame_kind(info->frame_kind), info);
        EXPECT_TRUE(is_texture_frame_kind(info->frame_kind));
        EXPECT_EQ(hap_frame_kind_from_fourcc(hap_codec_fourcc_value(*info)), uint32_t(info->frame_kind));
        // A format can occur in two rows. The lookup by format then has to give the row with a
        // single texture, so a two-texture row is not found by its first format.
        if (info->texture_count == 1)
            EXPECT_EQ(hap_codec_info_by_texture_format(info->texture_formats[0]), info);
        else
            EXPECT_EQ(hap_codec_info_by_texture_format(info->texture_formats[0])->texture_count, 1);

        // Side 4 is exactly one 4 x 4 block. Side 13 is no multiple of 4 and rounds up to 4
        // blocks, so 16 blocks are counted, not 9.
        for (const uint16_t side : {uint16_t(4), uint16_t(13)}) {
            uint64_t textures = 0;
            for (uint32_t t = 0; t < info->texture_count; ++t)
                textures += dxt_texture_size(side, side, hap_texture_block(*info, t));
            EXPECT_EQ(dxtenc_output_size(side, side, info->texture_codec, kDxtEncPadRepeat), textures);

            VideoFrame frame;
            video_frame_init(&frame);
            video_frame_alloc_dxt(&frame, side, side, info->frame_kind);
            EXPECT_EQ(frame.plane_count, info->texture_count);
            EXPECT_TRUE(video_frame_holds_textures(frame));
            // Both slots are compared even for a row with one texture, so the unused slot has to
            // agree as well.
            for (uint32_t t = 0; t < 2; ++t)
                EXPECT_EQ(frame.block_bytes[t], hap_texture_block_bytes(*info, t)) << t;
            uint64_t frame_bytes = 0;
            for (uint32_t t = 0; t < frame.plane_count; ++t)
                frame_bytes += frame.data_size[t];
            EXPECT_EQ(frame_bytes, textures);
            video_frame_free_planes(&frame);
        }
    }
}

TEST(HapCodecTable, UnknownValuesFindNoRow)
{
    EXPECT_EQ(hap_codec_info(HapFrameCodec_Count), nullptr);
    EXPECT_EQ(hap_codec_info(0xFFFFFFFFu), nullptr);
    // Matching is exact: a lower-case letter, the reversed byte order and a code of three
    // characters all miss.
    for (std::string_view other : {"hap1", "1paH", "avc1", "Hap"})
        EXPECT_EQ(hap_codec_info_by_fourcc(other), nullptr) << other;
    EXPECT_EQ(hap_codec_info_by_fourcc(uint32_t(0)), nullptr);
    EXPECT_EQ(hap_codec_info_by_texture_format(TextureFormatId::Count), nullptr);
    for (uint32_t kind : {uint32_t(VideoFrameHapData), uint32_t(VideoFrameUnknown), uint32_t(VideoFrameHdrData)}) {
        EXPECT_EQ(hap_codec_info_by_frame_kind(kind), nullptr) << kind;
        EXPECT_FALSE(is_texture_frame_kind(kind)) << kind;
    }
    EXPECT_EQ(hap_frame_kind_from_fourcc(uint32_t(0)), uint32_t(VideoFrameUnknown));
}
