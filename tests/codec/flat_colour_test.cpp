// Flat colours: a picture of one 8-bit colour, encoded as HAP (DXT1), HAP Q
// and HAP Q Alpha (scaled YCoCg-DXT5) at every quality and with every
// kernel set, comes back within one level of that colour under each way
// readers decode it: the exact reading (our decoder, Direct3D's rule), bit
// replication with the thirds in 64ths (GPUs), and FFmpeg's widening to
// rounded levels with truncated thirds and truncated YCoCg quotients. Every
// 8-bit grey and seeded random colours. The readings are the tests' own
// (tests/codec/test_readings.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "codec/flat_blocks.h"
#include "tests/codec/test_readings.h"

namespace {

using namespace test_readings;

std::vector<Rgb> colours_to_try(uint32_t seed)
{
    std::vector<Rgb> colours;
    for (int v = 0; v < 256; ++v)
        colours.push_back({v, v, v});
    // The colours first seen off by two or three levels.
    colours.push_back({255, 0, 0});
    colours.push_back({192, 48, 32});
    colours.push_back({0, 255, 0});
    colours.push_back({0, 0, 255});
    colours.push_back({255, 255, 0});
    colours.push_back({0, 255, 255});
    std::mt19937 rng(seed);
    for (int n = 0; n < 240; ++n)
        colours.push_back({static_cast<int>(rng() & 255), static_cast<int>(rng() & 255), static_cast<int>(rng() & 255)});
    return colours;
}

struct Codec {
    DxtEncCodec codec;
    const char* name;
};
const Codec kCodecs[] = {{kDxtEncDxt1, "HAP"}, {kDxtEncYcocg, "HAP Q"}, {kDxtEncYcocgAlpha, "HAP Q Alpha"}};
const SimdMask kMasks[] = {0x00, 0x28, 0x68, 0xA8, 0xE8};

} // namespace

// The colours no block of one colour brings within a level under all three
// readings at once, and the best reachable. HAP: a red or blue of 240 (the
// five-bit channel's value no pair of codes reaches: the exact reading's
// 239 is the truncated one's 238; checked over every pair below). HAP Q:
// those of the seeded colours that the search of codec/flat_blocks.cpp,
// over every scale, Co and Cg code pair near the colour and Y in sevenths of
// a level, leaves two levels off under one of the readings.
bool dxt1_out_of_reach(const Rgb& c) { return c[0] == 240 || c[2] == 240; }
const Rgb kYcocgOutOfReach[] = {
    {41, 77, 196},  {68, 227, 206}, {248, 160, 23}, {202, 155, 45}, {191, 28, 154}, {204, 225, 41},
    {235, 8, 110},  {184, 122, 9},  {245, 25, 213}, {206, 154, 65}, {194, 5, 157},
};
constexpr int kBestReachable = 2;

// Every pair of 5-bit codes at every palette entry leaves 240 two levels off
// under one reading or another.
TEST(FlatColours, FiveBitChannelCannotReach240UnderEveryReading)
{
    int best = 99;
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b)
            for (int e = 0; e < 4; ++e) {
                uint8_t block[8] = {static_cast<uint8_t>(b << 3), static_cast<uint8_t>(a << 3 | 0), 0, 0, 0, 0, 0, 0};
                // c0 = a in red (with green 1 so that c0 > c1 whatever b), c1 = b in red.
                const uint16_t c0 = static_cast<uint16_t>(a << 11 | 1 << 5), c1 = static_cast<uint16_t>(b << 11);
                block[0] = static_cast<uint8_t>(c0), block[1] = static_cast<uint8_t>(c0 >> 8);
                block[2] = static_cast<uint8_t>(c1), block[3] = static_cast<uint8_t>(c1 >> 8);
                const uint32_t word = e * 0x55555555u;
                std::memcpy(block + 4, &word, 4);
                int worst = 0;
                for (int r = 0; r < kReadings; ++r)
                    worst = std::max(worst, std::abs(read_dxt1(block, 0, Reading(r))[0] - 240));
                best = std::min(best, worst);
            }
    EXPECT_EQ(best, kBestReachable);
}

// The table: for each codec, quality and reading, how many colours come
// back more than a level off and the worst level seen. A colour more than a
// level off must be one named above, and no colour is farther than the best
// reachable.
TEST(FlatColours, WithinALevelUnderEveryReading)
{
    const uint32_t seed = 0x5EED0F1A;
    const std::vector<Rgb> colours = colours_to_try(seed);
    // An 8 x 4 picture of two blocks: both whole, the second read too.
    constexpr int kW = 8, kH = 4;
    int failures = 0;
    std::vector<Rgb> ycocg_named_seen;
    for (const Codec& c : kCodecs) {
        for (DxtEncQuality q = 1; q <= 3; ++q) {
            for (SimdMask mask : kMasks) {
                DxtEncContext ctx{};
                ctx.no_alpha = 1;
                ASSERT_EQ(dxtenc_init(&ctx, kW, kH, c.codec, q, kDxtEncRgba8, kDxtEncPadRepeat, 1, mask), 0);
                std::vector<uint8_t> out(dxtenc_output_size(kW, kH, c.codec, kDxtEncPadRepeat));
                int off[kReadings] = {}, worst[kReadings] = {};
                for (const Rgb& rgb : colours) {
                    std::vector<uint8_t> picture(kW * kH * 4);
                    for (int p = 0; p < kW * kH; ++p)
                        for (int k = 0; k < 4; ++k)
                            picture[4 * p + k] = static_cast<uint8_t>(k < 3 ? rgb[k] : 255);
                    const uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
                    const int64_t lines[4] = {kW * 4, 0, 0, 0};
                    dxtenc_encode_frame(&ctx, out.data(), planes, lines);
                    const size_t stride = c.codec == kDxtEncDxt1 ? 8 : 16;
                    const bool named = c.codec == kDxtEncDxt1
                                           ? dxt1_out_of_reach(rgb)
                                           : std::find(std::begin(kYcocgOutOfReach), std::end(kYcocgOutOfReach),
                                                       rgb) != std::end(kYcocgOutOfReach);
                    int colour_worst = 0;
                    for (int r = 0; r < kReadings; ++r) {
                        int level = 0;
                        for (int b = 0; b < 2; ++b)
                            for (int i = 0; i < 16; ++i) {
                                const uint8_t* block = out.data() + b * stride;
                                const Rgb got = c.codec == kDxtEncDxt1 ? read_dxt1(block, i, Reading(r))
                                                                       : read_ycocg(block, i, Reading(r));
                                for (int k = 0; k < 3; ++k)
                                    level = std::max(level, std::abs(got[k] - rgb[k]));
                            }
                        worst[r] = std::max(worst[r], level);
                        off[r] += level > 1;
                        colour_worst = std::max(colour_worst, level);
                    }
                    if (colour_worst > (named ? kBestReachable : 1) && ++failures <= 20)
                        ADD_FAILURE() << c.name << " quality " << int(q) << " mask 0x" << std::hex << mask << std::dec
                                      << ": (" << rgb[0] << ", " << rgb[1] << ", " << rgb[2] << ") " << colour_worst
                                      << " levels off (seed " << seed << ")";
                    if (named && c.codec != kDxtEncDxt1 && colour_worst <= 1)
                        ADD_FAILURE() << "(" << rgb[0] << ", " << rgb[1] << ", " << rgb[2]
                                      << ") is named out of reach but comes within a level";
                }
                if (mask == 0x00 || mask == 0xE8)
                    for (int r = 0; r < kReadings; ++r)
                        std::printf("%-11s quality %d kernels 0x%02X %-10s: %3d of %zu colours more than a level off, "
                                    "worst %d\n",
                                    c.name, q, mask, kReadingNames[r], off[r], colours.size(), worst[r]);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// The encoder's own measure of a flat block agrees with the readings above,
// and the alpha texture of HAP Q Alpha is untouched by the colour's choice.
TEST(FlatColours, BlockErrorMatchesTheReadings)
{
    const std::vector<Rgb> colours = colours_to_try(7);
    for (const Rgb& rgb : colours) {
        uint8_t dxt1[8], ycocg[16];
        const auto r = static_cast<uint8_t>(rgb[0]), g = static_cast<uint8_t>(rgb[1]), b = static_cast<uint8_t>(rgb[2]);
        dxt1_flat_block(r, g, b, dxt1);
        ycocg_flat_block(r, g, b, ycocg);
        int want1 = 0, want2 = 0;
        for (int reading = 0; reading < kReadings; ++reading)
            for (int i = 0; i < 16; ++i)
                for (int k = 0; k < 3; ++k) {
                    want1 = std::max(want1, std::abs(read_dxt1(dxt1, i, Reading(reading))[k] - rgb[k]));
                    want2 = std::max(want2, std::abs(read_ycocg(ycocg, i, Reading(reading))[k] - rgb[k]));
                }
        EXPECT_EQ(dxt1_flat_block_error(dxt1, r, g, b), want1) << rgb[0] << "," << rgb[1] << "," << rgb[2];
        EXPECT_EQ(ycocg_flat_block_error(ycocg, r, g, b), want2) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
}

// A block with one pixel apart is not flat: the routine's own block stays.
TEST(FlatColours, OnlyBlocksOfOneColourAreRewritten)
{
    constexpr int kW = 4, kH = 4;
    std::vector<uint8_t> picture(kW * kH * 4, 0);
    for (int p = 0; p < kW * kH; ++p) {
        picture[4 * p] = 192;
        picture[4 * p + 1] = 48;
        picture[4 * p + 2] = 32;
        picture[4 * p + 3] = static_cast<uint8_t>(p * 16); // alpha is not looked at
    }
    const uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {kW * 4, 0, 0, 0};
    DxtEncContext ctx{};
    ctx.no_alpha = 1;
    ASSERT_EQ(dxtenc_init(&ctx, kW, kH, kDxtEncYcocg, 2, kDxtEncRgba8, kDxtEncPadRepeat, 1, 0), 0);
    uint8_t out[16], flat[16];
    dxtenc_encode_frame(&ctx, out, planes, lines);
    ycocg_flat_block(192, 48, 32, flat);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(flat, flat + 16));
    picture[4 * 9 + 1] = 49;
    dxtenc_encode_frame(&ctx, out, planes, lines);
    EXPECT_NE(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(flat, flat + 16));
}
