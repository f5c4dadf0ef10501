#include "media/pix_fmt.h"

#include "media/ffmpeg_intra_decoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <stdexcept>
#include <string>
#include <vector>

TEST(PixFmt, DescriptorSpotValues)
{
    struct Row {
        PixFmt fmt;
        uint8_t planes;
        uint32_t flags;
        uint8_t bytes[4];
        uint8_t bits[4];
        uint32_t hsub[4], vsub[4];
    };
    const Row rows[] = {
        {PixFmt_PackedARGB8, 1, 0x26, {4, 0, 0, 0}, {8, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {PixFmt_PackedRGBA32fLE, 1, 0x1026, {16, 0, 0, 0}, {32, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {PixFmt_PlanarRGB12LE, 3, 0x28, {2, 2, 2, 0}, {12, 12, 12, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {PixFmt_PlanarGrey32fLE, 1, 0x1018, {4, 0, 0, 0}, {32, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {PixFmt_PlanarYUV422, 3, 0x248, {1, 1, 1, 0}, {8, 8, 8, 0}, {1, 2, 2, 1}, {1, 1, 1, 1}},
        {PixFmt_PlanarYUVA420, 4, 0x14A, {1, 1, 1, 1}, {8, 8, 8, 8}, {1, 2, 2, 1}, {1, 2, 2, 1}},
        {PixFmt_PlanarYUVA444_12LE, 4, 0x44A, {2, 2, 2, 2}, {12, 12, 12, 12}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {PixFmt_PackedUYVYA422, 2, 0x246, {4, 1, 0, 0}, {8, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {PixFmt_PackedCMYKA8, 1, 0x806, {5, 0, 0, 0}, {8, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        // Past the table: the neutral descriptor.
        {static_cast<PixFmt>(40), 1, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        const pixel::PixFmtRow& d = get_pix_descriptor(r.fmt);
        SCOPED_TRACE(pix_fmt_name(r.fmt));
        EXPECT_EQ(d.planes, r.planes);
        EXPECT_EQ(d.flags, r.flags);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.bytes[i], r.bytes[i]) << i;
            EXPECT_EQ(d.bits[i], r.bits[i]) << i;
            EXPECT_EQ(d.hsub[i], r.hsub[i]) << i;
            EXPECT_EQ(d.vsub[i], r.vsub[i]) << i;
        }
    }
}

TEST(PixFmt, EveryKnownFormatIsConsistent)
{
    for (uint32_t f = 0; f < PixFmt_Undefined; ++f) {
        const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(f));
        SCOPED_TRACE(f);
        EXPECT_GE(d.planes, 1);
        EXPECT_LE(d.planes, 4);
        EXPECT_EQ(d.flags & 0x81u, 0u);
        EXPECT_NE(d.flags & (PixFmtFlag_Packed | PixFmtFlag_Planar), 0u);
        for (int i = d.planes; i < 4; ++i)
            EXPECT_EQ(d.bytes[i], 0);
    }
}

TEST(PixFmt, UndefinedThrowsAndNamesFallBack)
{
    try {
        get_pix_descriptor(PixFmt_Undefined);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't get pix descriptor : Unknown pixfmt");
    }
    EXPECT_STREQ(pix_fmt_name(PixFmt_PlanarGrey32fLE), "Planar Grey 32f bits LE");
    EXPECT_STREQ(pix_fmt_name(PixFmt_PlanarYUVA420), "Planar YUVA 422");
    EXPECT_STREQ(pix_fmt_name(PixFmt_Undefined), "Undefined (Unknown)");
    EXPECT_STREQ(pix_fmt_name(static_cast<PixFmt>(1000)), "Unknown pix fmt");
}

TEST(PixFmt, OutputFormatForFfmpegDecoding)
{
    struct Case {
        uint32_t src;
        uint8_t keep_alpha;
        PixFmt expected;
        const char* printed;
    };
    const Case cases[] = {
        {30, 1, PixFmt_PlanarYUVA444_10LE, ""},
        {0, 0, PixFmt_PackedARGB8, ""},
        {35, 0, PixFmt_PackedV210, ""},
        // 4:2:0 and 4:4:4 with alpha (VP8/VP9 alpha, FFV1) are converted by
        // the scale filter, with or without their alpha.
        {25, 1, PixFmt_PlanarYUVA420, ""},
        {26, 0, PixFmt_PlanarYUVA444, ""},
        {37, 1, PixFmt_PackedRGBA8,
            "Warning : Unsupported pix fmt for scaling : 37\nUnsupported pix fmt for scaling : Packed CMYK8\n"},
        {36, 1, PixFmt_PackedRGBA8, "Unsupported pix fmt for scaling : Packed UYVY A (422)\n"},
        {39, 0, PixFmt_PackedRGBX8, "Unknown pix fmt get_out_pix_fmt_for_ffmpeg_decoding\n"},
        {77, 1, PixFmt_PackedRGBA8,
            "Warning : Unsupported pix fmt for scaling : 77\nUnsupported pix fmt for scaling : Unknown pix fmt\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const PixFmt got = get_out_pix_fmt_for_ffmpeg_decoding(static_cast<PixFmt>(c.src), c.keep_alpha);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.expected) << c.src;
        EXPECT_EQ(out, c.printed) << c.src;
    }
}

TEST(PixFmt, FfmpegMappingMatchesLayouts)
{
    // Each mapped format must have the plane count and depth FFmpeg describes;
    // only the formats FFmpeg has no layout for go unmapped (a name FFmpeg
    // does not know would leave its row unmapped too).
    std::vector<uint32_t> unmapped;
    for (uint32_t f = 0; f < PixFmt_Undefined; ++f) {
        int av = -1;
        try {
            av = pix_fmt_to_av_pix_fmt(static_cast<PixFmt>(f));
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Request unknown pix fmt for ff");
            unmapped.push_back(f);
            continue;
        }
        const AVPixFmtDescriptor* ad = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(av));
        ASSERT_NE(ad, nullptr) << f;
        const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(f));
        SCOPED_TRACE(pix_fmt_name(static_cast<PixFmt>(f)));
        EXPECT_EQ(ad->comp[0].depth, d.bits[0] ? d.bits[0] : 8);
        if (d.flags & PixFmtFlag_Planar) {
            EXPECT_EQ(av_pix_fmt_count_planes(static_cast<AVPixelFormat>(av)), d.planes);
        }
        EXPECT_EQ((ad->flags & AV_PIX_FMT_FLAG_ALPHA) != 0, (d.flags & PixFmtFlag_Alpha) != 0 || f == PixFmt_PackedRGBX16LE);
    }
    EXPECT_EQ(unmapped, (std::vector<uint32_t>{7, 8, 15, 16, 35, 36, 37, 38}));
    for (uint32_t f : {39u, 40u, 1000u})
        EXPECT_THROW(pix_fmt_to_av_pix_fmt(static_cast<PixFmt>(f)), std::runtime_error) << f;
}

// Every format FFmpeg knows, read the way the decoders and the probe read a
// picture's format: those taken as one of ours go back to FFmpeg as the same
// format, and they are the 25 the readers take.
TEST(PixFmt, FfmpegFormatsAreReadAsTheRowThatWritesThem)
{
    int taken = 0;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d)) {
        const int av = av_pix_fmt_desc_get_id(d);
        const PixFmt f = pix_fmt_from_av_pix_fmt(av);
        // Planes reordered G, B, R exactly for FFmpeg's planar RGB formats we take.
        EXPECT_EQ(av_pix_fmt_is_planar_gbr(av), f != PixFmt_Undefined && std::string(d->name).rfind("gbr", 0) == 0)
            << d->name;
        if (f == PixFmt_Undefined)
            continue;
        ++taken;
        EXPECT_EQ(pix_fmt_to_av_pix_fmt(f), av) << d->name;
    }
    EXPECT_EQ(taken, 25);
    // Formats written to FFmpeg but read another way: grey is converted on
    // the way in, RGBA64 is read as RGBA16 (never RGBX16), and a JPEG-range
    // YUV format only after its range is taken off.
    const struct {
        const char* ffmpeg;
        PixFmt read;
    } cases[] = {
        {"gray", PixFmt_Undefined},
        {"grayf32le", PixFmt_Undefined},
        {"rgba64le", PixFmt_PackedRGBA16LE},
        {"yuvj420p", PixFmt_Undefined},
        {"gbrap16le", PixFmt_PlanarRGBA16LE},
        {"uyvy422", PixFmt_PackedUYVY422},
        {"rgb0", PixFmt_PackedRGBX8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pix_fmt_from_av_pix_fmt(av_get_pix_fmt(c.ffmpeg)), c.read) << c.ffmpeg;
    EXPECT_EQ(pix_fmt_from_av_pix_fmt(-1), PixFmt_Undefined);
    EXPECT_EQ(pix_fmt_from_av_pix_fmt(100000), PixFmt_Undefined);
}
