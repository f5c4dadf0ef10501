// Block decoders and the frame loop of the texture decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codec/dxt_readings.h"
#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "tests/ycocg_reference.h"

namespace {

using Pixel = std::array<int, 4>;

Pixel pixel(const uint8_t* out, int64_t line, int x, int y)
{
    const uint8_t* p = out + y * line + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

std::array<uint8_t, 8> colour_block(uint16_t c0, uint16_t c1, uint32_t indices)
{
    return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
            static_cast<uint8_t>(c1 >> 8), static_cast<uint8_t>(indices), static_cast<uint8_t>(indices >> 8),
            static_cast<uint8_t>(indices >> 16), static_cast<uint8_t>(indices >> 24)};
}

// An alpha/RGTC1 block whose 16 indices all equal `index`.
std::array<uint8_t, 8> alpha_block(uint8_t a0, uint8_t a1, int index)
{
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= uint64_t(index) << (3 * i);
    std::array<uint8_t, 8> b{a0, a1};
    for (int k = 0; k < 6; ++k)
        b[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
    return b;
}

} // namespace

TEST(DxtDecode, ColourWidening)
{
    struct Case {
        uint16_t c0;
        Pixel expected;
    };
    const Case cases[] = {
        {static_cast<uint16_t>(31 << 11), {255, 0, 0, 255}},
        {static_cast<uint16_t>(16 << 11), {132, 0, 0, 255}},
        {static_cast<uint16_t>(3 << 11), {25, 0, 0, 255}},
        {static_cast<uint16_t>(63 << 5), {0, 255, 0, 255}},
        {static_cast<uint16_t>(32 << 5), {0, 130, 0, 255}},
        {static_cast<uint16_t>(3), {0, 0, 25, 255}},
    };
    uint8_t out[64];
    for (const Case& c : cases) {
        const auto b = colour_block(c.c0, 0, 0);
        EXPECT_EQ(dxt1_decode_block(out, 16, b.data()), 8u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pixel(out, 16, i % 4, i / 4), c.expected) << c.c0;
    }
}

TEST(DxtDecode, Dxt1Modes)
{
    uint8_t out[64];
    // Four-colour mode: index 2 and 3 are the thirds.
    const uint16_t white = 0xFFFF, black = 0;
    auto b = colour_block(white, black, 0xE4E4E4E4u); // indices 0, 1, 2, 3 per row
    dxt1_decode_block(out, 16, b.data());
    EXPECT_EQ(pixel(out, 16, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixel(out, 16, 1, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 16, 2, 0), (Pixel{170, 170, 170, 255}));
    EXPECT_EQ(pixel(out, 16, 3, 0), (Pixel{85, 85, 85, 255}));
    // Three-colour mode (c0 <= c1): index 2 the half, index 3 opaque black.
    b = colour_block(black, white, 0xE4E4E4E4u);
    dxt1_decode_block(out, 16, b.data());
    EXPECT_EQ(pixel(out, 16, 0, 3), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 16, 1, 3), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixel(out, 16, 2, 3), (Pixel{127, 127, 127, 255}));
    EXPECT_EQ(pixel(out, 16, 3, 3), (Pixel{0, 0, 0, 255}));
    // DXT5 reads its colour half in four-colour mode whatever the order.
    uint8_t block5[16];
    const auto a = alpha_block(200, 0, 0);
    std::memcpy(block5, a.data(), 8);
    std::memcpy(block5 + 8, b.data(), 8);
    EXPECT_EQ(dxt5_decode_block(out, 16, block5), 16u);
    EXPECT_EQ(pixel(out, 16, 2, 3), (Pixel{85, 85, 85, 200}));
    EXPECT_EQ(pixel(out, 16, 3, 3), (Pixel{170, 170, 170, 200}));
}

TEST(DxtDecode, AlphaPalettes)
{
    struct Case {
        uint8_t a0, a1;
        int index;
        int expected;
    };
    const Case cases[] = {
        {255, 0, 0, 255}, {255, 0, 1, 0}, {255, 0, 4, 145}, {255, 0, 7, 36},
        {80, 10, 6, 30},  // 8-value: (2 * 80 + 5 * 10) / 7
        {10, 80, 2, 24},  // 6-value: (4 * 10 + 80) / 5
        {10, 80, 5, 66},
        {10, 80, 6, 0},
        {10, 80, 7, 255},
        {250, 255, 6, 0},
        {0, 0, 7, 255},
    };
    uint8_t out[64];
    for (const Case& c : cases) {
        const auto b = alpha_block(c.a0, c.a1, c.index);
        EXPECT_EQ(rgtc1_decode_to_grey(out, 16, b.data()), 8u);
        EXPECT_EQ(pixel(out, 16, 3, 3), (Pixel{c.expected, c.expected, c.expected, 255}))
            << int(c.a0) << " " << int(c.a1) << " " << c.index;
        std::memset(out, 7, sizeof out);
        rgtc1_decode_to_alpha(out, 16, b.data());
        EXPECT_EQ(pixel(out, 16, 1, 2), (Pixel{7, 7, 7, c.expected}));
        std::memset(out, 7, sizeof out);
        EXPECT_EQ(rgtc1_decode_to_matte(out, 16, b.data()), 8u);
        EXPECT_EQ(pixel(out, 16, 2, 1), (Pixel{255, 255, 255, c.expected}));
    }
    // Pixel i takes bits 3i..3i+2: bytes 2-4 hold pixels 0-7, bytes 5-7 pixels 8-15.
    const uint8_t mixed[8] = {255, 0, 0x88, 0xC6, 0xFA, 0x00, 0x00, 0x00}; // 0,1,2,3,4,5,6,7 then 0s
    rgtc1_decode_to_grey(out, 16, mixed);
    const int palette[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[4 * i], i < 8 ? palette[i] : 255) << i;
}

TEST(DxtDecode, YcocgBlackBlocks)
{
    // Quality 1 black block: Co 132, Cg 130, blue 25 and Y 0 in every pixel.
    const uint8_t q1[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x84, 0, 0, 0, 0, 0, 0};
    // Qualities 2 and 3: entry 3 is Co 128, Cg 128, blue 25.
    const uint8_t q2[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x23, 0x08, 0xE3, 0xBD, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t out[64];
    // Co 131.6 and Cg 129.5 exactly (codes 16 and 32), less 128 and divided
    // by 4: red 0.52 rounds up; FFmpeg's truncated reading gets red 1 too.
    ycocg_decode_block_int(out, 16, q1);
    EXPECT_EQ(pixel(out, 16, 0, 0), (Pixel{1, 0, 0, 255}));
    ycocg_decode_block(out, 16, q1);
    EXPECT_EQ(pixel(out, 16, 0, 0), (Pixel{1, 0, 0, 255}));
    for (auto decode : {ycocg_decode_block, ycocg_decode_block_int}) {
        EXPECT_EQ(decode(out, 16, q2), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pixel(out, 16, i % 4, i / 4), (Pixel{0, 0, 0, 255}));
    }
}

TEST(DxtDecode, YcocgScaleMatchesEncoder)
{
    // Scale code 3 (blue 25 after widening) means chroma divided by 4 in both
    // reconstructions. Y 128 everywhere, colour 0 = Co code 20, Cg code 40.
    uint8_t block[16] = {128, 0, 0, 0, 0, 0, 0, 0};
    const uint16_t c0 = static_cast<uint16_t>((20 << 11) | (40 << 5) | 3);
    block[8] = static_cast<uint8_t>(c0);
    block[9] = static_cast<uint8_t>(c0 >> 8);
    block[10] = block[8];
    block[11] = block[9];
    uint8_t raw[64], f[64], n[64];
    dxt5_decode_block(raw, 16, block);
    ASSERT_EQ(pixel(raw, 16, 0, 0), (Pixel{164, 162, 25, 128}));
    ycocg_decode_block(f, 16, block);
    ycocg_decode_block_int(n, 16, block);
    // Exactly Co 164.52 and Cg 161.90: co = 36.52 / 4, cg = 33.90 / 4.
    EXPECT_EQ(pixel(f, 16, 0, 0), (Pixel{129, 136, 110, 255})); // 128.65, 136.48, 110.40
    EXPECT_EQ(pixel(n, 16, 0, 0), (Pixel{128 + 9 - 8, 128 + 8, 128 - 9 - 8, 255}));
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::abs(f[i] - n[i]), 1) << i;
}

// One-colour YCoCg blocks against the reconstruction worked out by hand in
// fractions: the codes as 255 x / 31 and 255 x / 63, Co and Cg less 128,
// divided by the scale, R = Y + Co - Cg, G = Y + Cg, B = Y - Co - Cg,
// rounded once (halves up) and limited to 0..255. `ffmpeg` is what the
// integer reconstruction, and FFmpeg's HAP decoder with it, make of the
// block: the codes widened to rounded levels, Co and Cg divided apart and
// each quotient truncated.
TEST(DxtDecode, YcocgReconstructionTable)
{
    struct Case {
        int y, co_code, cg_code, scale; // 5-bit Co and 6-bit Cg codes, scale 1 to 4
        int co, cg;                     // the codes widened
        Pixel ours, ffmpeg;
    };
    const Case cases[] = {
        // Neutral-ish chroma at every scale: Co 131.6 and Cg 129.5.
        {128, 16, 32, 1, 132, 130, {130, 130, 123, 255}, {130, 130, 122, 255}}, // B 122.86
        {128, 16, 32, 2, 132, 130, {129, 129, 125, 255}, {129, 129, 125, 255}},
        {128, 16, 32, 3, 132, 130, {129, 129, 126, 255}, {129, 128, 127, 255}}, // 128.70, 128.51, 126.29
        {128, 16, 32, 4, 132, 130, {129, 128, 127, 255}, {129, 128, 127, 255}}, // 128.52, 128.38, 126.72
        // Chroma at its extremes, Y at 0 and 255.
        {0, 31, 63, 1, 255, 255, {0, 127, 0, 255}, {0, 127, 0, 255}},
        {255, 0, 0, 1, 0, 0, {255, 127, 255, 255}, {255, 127, 255, 255}},
        {0, 0, 0, 1, 0, 0, {0, 0, 255, 255}, {0, 0, 255, 255}},
        {255, 31, 63, 1, 255, 255, {255, 255, 1, 255}, {255, 255, 1, 255}},
        {0, 31, 0, 4, 255, 0, {64, 0, 0, 255}, {63, 0, 1, 255}},       // 255 / 4 = 63.75
        {255, 0, 63, 4, 0, 255, {191, 255, 255, 255}, {192, 255, 255, 255}},
        {255, 31, 63, 4, 255, 255, {255, 255, 192, 255}, {255, 255, 193, 255}}, // B 191.5
        // Half levels, which only whole Co and Cg make.
        {0, 16, 32, 4, 132, 130, {1, 0, 0, 255}, {1, 0, 0, 255}},       // the black block of quality 1: R 0.52
        {0, 0, 63, 2, 0, 255, {0, 64, 1, 255}, {0, 63, 1, 255}},        // G 63.5, B 0.5
        {0, 0, 32, 4, 0, 130, {0, 0, 32, 255}, {0, 0, 32, 255}},        // G 0.38, B 31.62
        {128, 0, 54, 2, 0, 219, {19, 173, 147, 255}, {19, 173, 147, 255}}, // 18.71, 173.29, 146.71
        {128, 15, 31, 2, 123, 125, {127, 127, 132, 255}, {127, 127, 131, 255}}, // 126.96, 126.74, 131.57
        {255, 16, 33, 4, 132, 134, {255, 255, 253, 255}, {255, 255, 253, 255}}, // R 254.51, B 252.70
        {255, 3, 48, 2, 25, 194, {170, 255, 255, 255}, {171, 255, 255, 255}},   // R 170.20
    };
    for (const Case& c : cases) {
        const uint16_t colour =
            static_cast<uint16_t>((c.co_code << 11) | (c.cg_code << 5) | (c.scale - 1));
        uint8_t block[16];
        const auto y = alpha_block(static_cast<uint8_t>(c.y), 0, 0);
        const auto chroma = colour_block(colour, colour, 0);
        std::memcpy(block, y.data(), 8);
        std::memcpy(block + 8, chroma.data(), 8);
        uint8_t raw[64], out[64];
        dxt5_decode_block(raw, 16, block);
        const int blue = (c.scale - 1) * 8 + (c.scale == 4 ? 1 : 0); // code 3 widens to 25
        ASSERT_EQ(pixel(raw, 16, 2, 1), (Pixel{c.co, c.cg, blue, c.y}));
        ycocg_decode_block(out, 16, block);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pixel(out, 16, i % 4, i / 4), c.ours)
                << "Y " << c.y << " Co " << c.co << " Cg " << c.cg << " scale " << c.scale;
        ycocg_decode_block_int(out, 16, block);
        EXPECT_EQ(pixel(out, 16, 3, 3), c.ffmpeg)
            << "Y " << c.y << " Co " << c.co << " Cg " << c.cg << " scale " << c.scale;
    }
}

// The exact reading rounds once: over seeded random blocks (every palette
// entry, both alpha modes, every scale code, the codes of the two endpoints
// apart), each decoded level is the reference's, worked out in whole numbers
// from the codes, and half levels were among them. The integer decoder
// (FFmpeg's rule) keeps within the bound that rule makes from the exact
// levels wherever the two scale codes agree.
TEST(DxtDecode, YcocgExactReadingRoundsOnce)
{
    const uint32_t seed = 20261214;
    std::mt19937 rng(seed);
    int wrong = 0, halves = 0, one_scale = 0;
    int below[3] = {}, above[3] = {};
    for (int n = 0; n < 40000 && wrong < 10; ++n) {
        uint8_t block[16];
        for (uint8_t& b : block)
            b = static_cast<uint8_t>(rng());
        if (n % 2 == 0) { // one scale code in both endpoints, any of them
            const int code = static_cast<int>(rng() % 32);
            block[8] = static_cast<uint8_t>((block[8] & ~31) | code);
            block[10] = static_cast<uint8_t>((block[10] & ~31) | code);
        }
        if (n % 5 == 0) { // whole Co and Cg (codes 0 and 31, 0 and 63) meet half levels
            for (int e : {8, 10}) {
                const uint16_t c = static_cast<uint16_t>(block[e] | (block[e + 1] << 8));
                const uint16_t co = (c >> 11) & 1 ? 31 : 0, cg = (c >> 5) & 1 ? 63 : 0;
                const uint16_t w = static_cast<uint16_t>((co << 11) | (cg << 5) | (c & 31));
                block[e] = static_cast<uint8_t>(w);
                block[e + 1] = static_cast<uint8_t>(w >> 8);
            }
        }
        uint8_t out[64], trunc[64];
        ycocg_decode_block(out, 16, block);
        ycocg_decode_block_int(trunc, 16, block);
        const bool one = ycocgref::one_scale(block);
        one_scale += one;
        for (int i = 0; i < 16; ++i) {
            const ycocgref::Exact x = ycocgref::exact_value(block, i);
            for (int k = 0; k < 3; ++k) {
                const int want = ycocgref::level_of(x.n[k], x.d);
                halves += (2 * x.n[k] + x.d) % (2 * x.d) == 0 && want > 0 && want < 255;
                if (out[4 * i + k] != want && ++wrong <= 10)
                    ADD_FAILURE() << "seed " << seed << " block " << n << " pixel " << i << " channel " << k << ": "
                                  << int(out[4 * i + k]) << ", exactly " << want;
                if (!one)
                    continue;
                const int d = trunc[4 * i + k] - want;
                below[k] = std::max(below[k], -d);
                above[k] = std::max(above[k], d);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(halves, 100); // the half levels were met
    EXPECT_GT(one_scale, 20000);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(below[k], ycocgref::kFfmpegBelow[k]) << "channel " << k << ", seed " << seed;
        EXPECT_LE(above[k], ycocgref::kFfmpegAbove[k]) << "channel " << k << ", seed " << seed;
    }
}

TEST(DxtDecode, FrameLoop)
{
    // 6 x 5 pixels: 2 x 2 blocks, each written whole.
    DxtDecContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(dxtdec_init(&ctx, 6, 5, 1, 42, 0xF8), 0);
    EXPECT_EQ(ctx.caller_flag, 42);
    EXPECT_EQ(ctx.second_block_decoder, nullptr);
    std::vector<uint8_t> tex;
    for (int b = 0; b < 4; ++b) {
        const auto a = alpha_block(static_cast<uint8_t>(10 * b), 0, 0);
        const auto c = colour_block(static_cast<uint16_t>(b << 11), 0, 0);
        tex.insert(tex.end(), a.begin(), a.end());
        tex.insert(tex.end(), c.begin(), c.end());
    }
    const int64_t line = 8 * 4 + 12; // room for 8 pixels and some slack
    std::vector<uint8_t> out(static_cast<size_t>(line) * 8, 0xEE);
    EXPECT_EQ(dxtdec_decode_frame(&ctx, tex.data(), nullptr, out.data(), line), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int b = (y / 4) * 2 + x / 4;
            const int red = (b * 255 + 16 + ((b * 255 + 16) >> 5)) >> 5;
            EXPECT_EQ(pixel(out.data(), line, x, y), (Pixel{red, 0, 0, 10 * b})) << x << "," << y;
        }
    EXPECT_EQ(out[8 * 4], 0xEE); // the slack after the last block column

    // Kind 5: the second texture's values replace alpha.
    ASSERT_EQ(dxtdec_init(&ctx, 4, 4, 5, 0, 0xF8), 0);
    EXPECT_EQ(ctx.block_decoder, ycocg_decode_block); // HAP Q Alpha reads its colour as HAP Q does
    EXPECT_EQ(ctx.second_block_decoder, rgtc1_decode_to_alpha);
    const uint8_t ycocg[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x23, 0x08, 0xE3, 0xBD, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto alpha = alpha_block(99, 0, 0);
    dxtdec_decode_frame(&ctx, ycocg, alpha.data(), out.data(), 16);
    EXPECT_EQ(pixel(out.data(), 16, 3, 3), (Pixel{0, 0, 0, 99}));

    EXPECT_EQ(dxtdec_init(&ctx, 4, 4, 7, 0, 0xF8), 1);
    EXPECT_EQ(dxtdec_init(&ctx, 4, 4, 0xFFFFFFFFu, 0, 0xF8), 1);
}

// Every texture kind gets the block decoders of its textures (HAP Q Alpha's
// colour HAP Q's); values past the kinds are refused.
TEST(DxtDecode, EachKindTakesItsTexturesDecoders)
{
    struct Case {
        DxtEncCodec kind;
        DxtBlockDecoder first, second;
    };
    const Case cases[] = {
        {kDxtEncDxt1, dxt1_decode_block, nullptr},
        {kDxtEncDxt5, dxt5_decode_block, nullptr},
        {kDxtEncRgtc1Luma, rgtc1_decode_to_grey, nullptr},
        {kDxtEncRgtc1Alpha, rgtc1_decode_to_grey, nullptr},
        {kDxtEncYcocg, ycocg_decode_block, nullptr},
        {kDxtEncYcocgAlpha, ycocg_decode_block, rgtc1_decode_to_alpha},
    };
    for (const Case& c : cases) {
        DxtDecContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.second_block_decoder = dxt1_decode_block; // a previous kind's
        ASSERT_EQ(dxtdec_init(&ctx, 4, 4, c.kind, 0, 0xF8), 0) << c.kind;
        EXPECT_EQ(ctx.texture_kind, c.kind);
        EXPECT_EQ(ctx.block_decoder, c.first) << c.kind;
        EXPECT_EQ(ctx.second_block_decoder, c.second) << c.kind;
    }
    DxtDecContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    EXPECT_EQ(dxtdec_init(&ctx, 4, 4, kDxtEncCodecCount, 0, 0xF8), 1);
    EXPECT_EQ(ctx.second_block_decoder, nullptr);
}

TEST(DxtDecode, Bc7ReservedBlockIsReported)
{
    DxtDecContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(dxtdec_init(&ctx, 8, 4, 6, 0, 0xF8), 0) << "the BC7 decoder is refused";
    uint8_t tex[32] = {};
    tex[16] = 0x40; // mode 6 block
    std::vector<uint8_t> out(8 * 4 * 4, 0x55);
    EXPECT_EQ(dxtdec_decode_frame(&ctx, tex, nullptr, out.data(), 8 * 4), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(out.data(), 32, x, y), (Pixel{0, 0, 0, 0}));
    tex[0] = 0x40;
    EXPECT_EQ(dxtdec_decode_frame(&ctx, tex, nullptr, out.data(), 8 * 4), 0);
}
