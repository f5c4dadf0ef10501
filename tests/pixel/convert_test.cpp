// Straight conversions: spot values, component routing, the lookup table and
// how a kernel walks its region.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pixel/pixel_kernels.h"
#include "pixel/twin_gate.h"
#include "pixel_test_util.h"

using namespace pixel_test;
using pixel::select_convert_kernel;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Compared with == further down, which rules out NaN as the marker, since NaN is not equal to
// itself. The value must stay one that no case expects as a real result.
const double kNone = -1e30; // component the target does not have
const float kScale8 = bits_float(0x3B808081u);
const float kScale16 = bits_float(0x37800080u);

// Unlike the alpha tests' table, the fourth expected value counts here unless it is kNone: it
// shows whether a kernel converts the source's fourth component or fills in the opaque maximum.
struct SpotCase {
    const char* what;
    uint32_t src;
    uint32_t dst;
    std::array<double, 4> in;
    std::array<double, 4> out;
};

// Widening multiplies by 257, so 10 becomes 2570 (0x0A0A), and narrowing keeps the high byte, so
// 0x00FF becomes 0 and not 1. Float to integer scales, rounds halves up and clamps, with NaN
// giving 0: 0.5 * 255 = 127.5 gives 128. Colour that stays float is not clamped. RGBX to RGBA
// writes opaque alpha. Between RGBX formats the baseline converts X from 8 bits, but writes the
// maximum in the cases listed from 16 bits and from float.
const SpotCase kSpotCases[] = {
    {"8 to 16 widens by 257", 1, 5, {10, 20, 30, 40}, {2570, 5140, 7710, 10280}},
    {"16 to 8 gives back the bytes", 5, 1, {2570, 5140, 7710, 10280}, {10, 20, 30, 40}},
    {"16 to 8 keeps the high byte", 5, 1, {0x80FF, 0x00FF, 0xFFFF, 0x0100}, {0x80, 0, 255, 1}},
    {"8 to float", 1, 7, {255, 128, 0, 255}, {1.0, 128 * kScale8, 0, 1.0}},
    {"16 to float", 5, 8, {65535, 0, 1, 65535}, {1.0, 0, kScale16, 1.0}},
    {"float to 8 rounds halves up and clamps", 7, 1, {0.5, 1.5, -0.25, kNaN}, {128, 255, 0, 0}},
    {"float to 16", 7, 5, {0.5, 1.5, -0.25, 1.0}, {32768, 65535, 0, 65535}},
    {"infinities to 8", 7, 4, {INFINITY, -INFINITY, 1.0, 0.0}, {255, 0, 255, 0}},
    {"RGB8 to RGBA16 writes opaque alpha", 2, 5, {1, 2, 3, 0}, {257, 514, 771, 65535}},
    {"BGR8 to RGBA32f writes alpha 1.0", 3, 7, {3, 2, 1, 0}, {3 * kScale8, 2 * kScale8, 1 * kScale8, 1.0}},
    {"BGR8 to RGBA8", 3, 1, {3, 2, 1, 0}, {3, 2, 1, 255}},
    {"RGB8 to planar RGBA8 fills alpha", 2, 10, {7, 8, 9, 0}, {7, 8, 9, 255}},
    {"ARGB8 to RGBX8 moves alpha last", 0, 4, {1, 2, 3, 9}, {1, 2, 3, 9}},
    {"ARGB8 to RGBA8", 0, 1, {1, 2, 3, 9}, {1, 2, 3, 9}},
    {"RGBA8 to ARGB8", 1, 0, {1, 2, 3, 9}, {1, 2, 3, 9}},
    {"RGBX8 to ARGB8 writes opaque alpha", 4, 0, {1, 2, 3, 9}, {1, 2, 3, 255}},
    {"RGBX8 to RGBA8", 4, 1, {1, 2, 3, 9}, {1, 2, 3, 255}},
    {"RGBX8 to RGBA16", 4, 5, {1, 2, 3, 9}, {257, 514, 771, 65535}},
    {"RGBX8 to RGBX16 converts X", 4, 6, {1, 2, 3, 0x12}, {257, 514, 771, 0x1212}},
    {"RGBX8 to RGBX32f converts X", 4, 8, {1, 2, 3, 51}, {kScale8, 2 * kScale8, 3 * kScale8, 51 * kScale8}},
    {"RGBX8 to RGBA32f", 4, 7, {0, 0, 255, 51}, {0, 0, 1.0, 1.0}},
    {"RGBX16 to RGBA16 keeps colour", 6, 5, {1, 65534, 32768, 77}, {1, 65534, 32768, 65535}},
    {"RGBX16 to RGBX8", 6, 4, {0x1234, 0, 0xFFFF, 0x7777}, {0x12, 0, 255, 255}},
    {"RGBX16 to RGBX32f", 6, 8, {65535, 0, 0, 1}, {1.0, 0, 0, 1.0}},
    {"RGBX32f to RGBA32f keeps colour", 8, 7, {-1.5, 2.0, 0.25, 0.5}, {-1.5, 2.0, 0.25, 1.0}},
    {"RGBX32f to RGBX8", 8, 4, {0.5, 0, 1, 0.25}, {128, 0, 255, 255}},
    {"RGBX32f to RGBA16", 8, 5, {0.5, 0, 1, 0.25}, {32768, 0, 65535, 65535}},
    {"RGBA8 to RGB8 drops alpha", 1, 2, {4, 5, 6, 7}, {4, 5, 6, kNone}},
    {"RGBX8 to BGR8", 4, 3, {4, 5, 6, 7}, {4, 5, 6, kNone}},
    {"RGBA8 to planar RGB8", 1, 9, {4, 5, 6, 7}, {4, 5, 6, kNone}},
    {"planar RGB8 to ARGB8", 9, 0, {5, 6, 7, 0}, {5, 6, 7, 255}},
    {"planar RGBA8 to BGR8", 10, 3, {5, 6, 7, 8}, {5, 6, 7, kNone}},
    {"planar RGBA32f to RGBA8", 16, 1, {0.5, 0, 1, 0.25}, {128, 0, 255, 64}},
    {"planar RGBA16 to RGBX32f", 14, 8, {65535, 0, 32768, 65535}, {1.0, 0, 32768 * kScale16, 1.0}},
    {"planar RGB32f to RGBA16", 15, 5, {0.5, 2.0, -1, 0}, {32768, 65535, 0, 65535}},
    {"RGBA16 to planar RGBA32f", 5, 16, {0, 65535, 1, 65535}, {0, 1.0, kScale16, 1.0}},
    {"RGBA32f to planar RGB16", 7, 13, {0.5, 0.25, 1, 0.5}, {32768, 16384, 65535, kNone}},
};

TEST(StraightConversion, SpotValues)
{
    for (const SpotCase& c : kSpotCases) {
        SCOPED_TRACE(c.what);
        auto k = select_convert_kernel(c.src, c.dst, false);
        ASSERT_NE(k, nullptr);
        Frame src(c.src, 3, 2);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                src.set_pixel(x, y, c.in);
        Frame dst(c.dst, 3, 2);
        const Frame before = dst;
        run(k, dst, src);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                for (int i = 0; i < 4; ++i) {
                    // Skipped before get is called, so a component that the target lacks is not
                    // read.
                    if (c.out[i] == kNone)
                        continue;
                    EXPECT_EQ(dst.get(x, y, i), c.out[i]) << "component " << i;
                }
        EXPECT_TRUE(dst.outside_rows_equal(before));
    }
}

// Checks that widening loses nothing. For example, byte 200 becomes 51400 (0xC8C8), whose high
// byte is 200 again.
TEST(StraightConversion, RoundTripsGiveBackEveryValue)
{
    // 8 -> 16 -> 8, 8 -> float -> 8 over all bytes; 16 -> float -> 16 over all words.
    Frame a8(1, 64, 1), b16(5, 64, 1), c32(7, 64, 1), back8(1, 64, 1);
    // 64 pixels of four bytes hold the 256 byte values once each; component order does not matter,
    // because both ends have the same format.
    for (uint32_t i = 0; i < 256; ++i)
        a8.planes[0].row(0)[i] = static_cast<uint8_t>(i);
    run(select_convert_kernel(1, 5, false), b16, a8);
    run(select_convert_kernel(5, 1, false), back8, b16);
    EXPECT_EQ(std::memcmp(a8.planes[0].row(0), back8.planes[0].row(0), 256), 0);
    run(select_convert_kernel(1, 7, false), c32, a8);
    run(select_convert_kernel(7, 1, false), back8, c32);
    EXPECT_EQ(std::memcmp(a8.planes[0].row(0), back8.planes[0].row(0), 256), 0);

    Frame w16(5, 16384, 1), f32(7, 16384, 1), back16(5, 16384, 1);
    // Four words to a pixel, so 16384 pixels cover the 65536 values: i / 4 picks the pixel and i %
    // 4 the component.
    for (uint32_t i = 0; i < 65536; ++i)
        w16.set(i / 4, 0, static_cast<int>(i % 4), i);
    run(select_convert_kernel(5, 7, false), f32, w16);
    run(select_convert_kernel(7, 5, false), back16, f32);
    EXPECT_EQ(std::memcmp(w16.planes[0].row(0), back16.planes[0].row(0), 16384 * 8), 0);
}

TEST(StraightConversion, FloatCopiesKeepBitPatterns)
{
    // A NaN with payload bits, negative zero, -3.5 and infinity. Arithmetic, clamping or a NaN
    // test on the way would change at least one of them, so these kernels have to move floats as
    // they are.
    const uint32_t patterns[4] = {0x7FC12345u, 0x80000000u, 0xC0600000u, 0x7F800000u};
    Frame src(7, 2, 1);
    for (int k = 0; k < 4; ++k) {
        std::memcpy(src.planes[0].row(0) + 4 * k, &patterns[k], 4);
        // The second pixel, 16 bytes on, holds the patterns in reverse, so that swapped pixels or
        // components show up.
        std::memcpy(src.planes[0].row(0) + 16 + 4 * k, &patterns[3 - k], 4);
    }
    Frame planar(16, 2, 1), back(8, 2, 1);
    run(select_convert_kernel(7, 16, false), planar, src);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(float_bits(static_cast<float>(planar.get(0, 0, k))), patterns[k]);
    // The 32 bytes compared are both whole pixels, so the X of format 8 must receive the alpha
    // plane's bits too. memcmp is needed because a NaN compares unequal to itself.
    run(select_convert_kernel(16, 8, false), back, planar);
    EXPECT_EQ(std::memcmp(back.planes[0].row(0), src.planes[0].row(0), 32), 0);
}

// The straight table: rows are sources, columns targets, in the order below.
TEST(StraightConversion, TableListsExactlyItsPairs)
{
    // Translates a row or column index into a format id. RGBX8 (4) stands third and 11 and 12 are
    // absent, so an index is not an id: row 2, column 3 is the pair 4 to 2.
    const uint32_t order[15] = {0, 1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16};
    // Rows of one depth differ in small ways: RGBX to RGBA has a kernel at the same depth, while
    // RGBA to RGBX has none. No pair goes from planar to planar, and ARGB8, RGB8 and BGR8 are
    // reached only from 8-bit sources.
    const char* rows[15] = {
        // ARGB8 RGBA8 RGBX8 RGB8 BGR8 RGBA16 RGBX16 RGBA32f RGBX32f pRGB8 pRGBA8 pRGB16 pRGBA16 pRGB32f pRGBA32f
        "-kk--kkkkkkkkkk", // ARGB8
        "k--kkkkkkkkkkkk", // RGBA8
        "kk-kkkkkkkkkkkk", // RGBX8
        "-kk--kkkkkkkkkk", // RGB8
        "-kk--kkkkkkkkkk", // BGR8
        "-kk----kkkkkkkk", // RGBA16
        "-kk--k-kkkkkkkk", // RGBX16
        "-kk--kk--kkkkkk", // RGBA32f
        "-kk--kkk-kkkkkk", // RGBX32f
        "kkkkkkkkk------", // planar RGB8
        "kkkkkkkkk------", // planar RGBA8
        "-kk--kkkk------", // planar RGB16
        "-kk--kkkk------", // planar RGBA16
        "-kk--kkkk------", // planar RGB32f
        "-kk--kkkk------", // planar RGBA32f
    };
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c) {
            const bool listed = rows[r][c] == 'k';
            // Coverage must be the same with and without the AVX2 request, so a caller need not
            // expect a null kernel because of that flag.
            for (bool avx2 : {false, true})
                EXPECT_EQ(select_convert_kernel(order[r], order[c], avx2) != nullptr, listed)
                    << order[r] << " -> " << order[c] << " avx2 " << avx2;
        }

    // Pairs outside the RGB table, present and absent ones mixed. Coverage is not symmetric: 35 to
    // 23 exists, but 23 to 35 does not.
    struct Yuv {
        uint32_t src, dst;
        bool listed;
    };
    const Yuv yuv[] = {
        {23, 34, true}, {28, 34, true}, {31, 34, true}, {34, 23, true}, {34, 28, true},
        {34, 31, true}, {36, 23, true}, {36, 28, true}, {36, 31, true}, {35, 23, true},
        {35, 28, true}, {35, 31, false}, {23, 35, false}, {23, 36, false}, {34, 34, false},
        {34, 36, false}, {22, 34, false},
    };
    for (const Yuv& y : yuv)
        EXPECT_EQ(select_convert_kernel(y.src, y.dst, false) != nullptr, y.listed) << y.src << " -> " << y.dst;

    // A format has no kernel to itself, so equal formats must be handled before a kernel is asked
    // for. Id 11 is never a source and id 12 never a target.
    for (uint32_t f = 0; f < 45; ++f) {
        EXPECT_EQ(select_convert_kernel(f, f, false), nullptr) << f;
        EXPECT_EQ(select_convert_kernel(11, f, false), nullptr) << f;
        EXPECT_EQ(select_convert_kernel(f, 12, false), nullptr) << f;
    }
    // Preset to 99 so that a selector that leaves the size alone is noticed. It must write 0 for a
    // pair that needs no scratch and also when it returns null.
    size_t scratch = 99;
    EXPECT_NE(select_convert_kernel(1, 5, false, &scratch), nullptr);
    EXPECT_EQ(scratch, 0u);
    scratch = 99;
    EXPECT_EQ(select_convert_kernel(0, 2, false, &scratch), nullptr);
    EXPECT_EQ(scratch, 0u);
}

TEST(StraightConversion, EmptyRegionWritesNothing)
{
    auto k = select_convert_kernel(2, 16, false);
    Frame src(2, 4, 3);
    // Zero width with rows left, then zero rows with width left: either one alone must stop the
    // kernel from writing.
    for (auto [w, h] : {std::pair{0u, 3u}, std::pair{4u, 0u}}) {
        Frame dst(16, 4, 3);
        const Frame before = dst;
        run(k, dst, src, w, h);
        EXPECT_TRUE(dst.same_bytes(before));
    }
}

TEST(StraightConversion, NegativeLineSizesWalkUpwards)
{
    Frame src(1, 5, 4);
    // Red carries the row and green the column, so a misplaced pixel can be recognised by its
    // value.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            src.set_pixel(x, y, {double(y), double(x), 100, 200});
    Frame dst(14, 5, 4);
    const Frame before = dst;
    uint8_t* planes[4];
    int64_t ls[4];
    for (int p = 0; p < 4; ++p) {
        // Each plane pointer starts at the last row and its line size is negated, so source row 0
        // lands in row 3 and source row 3 in row 0. Line sizes must therefore be treated as
        // signed.
        planes[p] = dst.planes[p].row(3);
        ls[p] = -dst.linesizes[p];
    }
    select_convert_kernel(1, 14, false)(planes, src.src(), ls, src.ls(), 5, 4, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(dst.get(x, 3 - y, 0), y * 257.0);
            EXPECT_EQ(dst.get(x, 3 - y, 1), x * 257.0);
            EXPECT_EQ(dst.get(x, 3 - y, 3), 200 * 257.0);
        }
    EXPECT_TRUE(dst.outside_rows_equal(before));
}

// The AVX2 twins differ from the baseline here: RGBX16 to RGBX8 writes 255 in the spot cases,
// while the twin gives the high byte of X, 0x4321 to 0x43.
TEST(StraightConversion, TwinsOfRgbxEntriesConvertX)
{
    if (!pixel::avx2_twins_usable())
        GTEST_SKIP() << "processor without AVX2";
    Frame src16(6, 9, 1);
    for (uint32_t x = 0; x < 9; ++x)
        src16.set_pixel(x, 0, {0x1234, 0x5678, 0x9ABC, 0x4321});
    Frame d8(4, 9, 1), d32(8, 9, 1);
    run(select_convert_kernel(6, 4, true), d8, src16);
    run(select_convert_kernel(6, 8, true), d32, src16);
    for (uint32_t x = 0; x < 9; ++x) {
        EXPECT_EQ(d8.get(x, 0, 3), 0x43);
        // The product is formed in float and widened afterwards; computed in double it could
        // differ from the kernel's float result.
        EXPECT_EQ(d32.get(x, 0, 3), static_cast<double>(0x4321 * kScale16));
    }
    // The RGBA targets still write the opaque maximum.
    Frame a8(1, 9, 1);
    run(select_convert_kernel(6, 1, true), a8, src16);
    EXPECT_EQ(a8.get(0, 0, 3), 255);

    // The float sources need FMA as well, so the skip stands here and not at the top: the checks
    // above have already run on a processor with AVX2 alone.
    if (!pixel::fma_twins_usable())
        GTEST_SKIP() << "processor without FMA";
    Frame src32(8, 9, 1);
    for (uint32_t x = 0; x < 9; ++x)
        src32.set_pixel(x, 0, {0.5, 0, 1, 0.25});
    Frame e8(4, 9, 1), e16(6, 9, 1);
    run(select_convert_kernel(8, 4, true), e8, src32);
    run(select_convert_kernel(8, 6, true), e16, src32);
    for (uint32_t x = 0; x < 9; ++x) {
        // 0.25 * 255 = 63.75 rounds to 64, and 0.25 * 65535 = 16383.75 to 16384. The baseline
        // would write the maximum for the 8-bit target.
        EXPECT_EQ(e8.get(x, 0, 3), 64);
        EXPECT_EQ(e16.get(x, 0, 3), 16384);
    }
}

// The largest float below 0.5/255 rounds to 1 through the fused multiply-add
// of the vector part, and to 0 in the baseline and in a row's last pixels.
TEST(StraightConversion, FusedRoundingDiffersOnlyInTheVectorPart)
{
    const float x = bits_float(0x3B008080u);
    // Nine pixels are eight for the vector part and one left over, which the twin handles with the
    // baseline's rounding. A change of vector width or tail handling moves the boundary that the
    // last checks expect.
    Frame src(7, 9, 1);
    for (uint32_t i = 0; i < 9; ++i)
        src.set_pixel(i, 0, {x, x, x, 1.0});
    // The baseline is checked before the skip, so this half of the test runs on any processor.
    Frame base(1, 9, 1);
    run(select_convert_kernel(7, 1, false), base, src);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(base.get(i, 0, 0), 0);
    if (!pixel::fma_twins_usable())
        GTEST_SKIP() << "processor without AVX2 and FMA";
    Frame twin(1, 9, 1);
    run(select_convert_kernel(7, 1, true), twin, src);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(twin.get(i, 0, 0), 1);
    EXPECT_EQ(twin.get(8, 0, 0), 0);
}

TEST(TwinGate, FmaTwinsNeedFmaAndTheOsState)
{
    using pixel::TwinIsa;
    platform::CpuFeatures f;
    f.os_avx_state = f.avx = f.avx2 = true;
    EXPECT_TRUE(pixel::twin_allowed_on(f, true, TwinIsa::Avx2));
    // Relies on fma being false in a newly made CpuFeatures, as the test has not set it yet.
    EXPECT_FALSE(pixel::twin_allowed_on(f, true, TwinIsa::Avx2Fma)); // AVX2 without FMA
    // With the second argument false, a twin is refused even though the processor could run it.
    EXPECT_FALSE(pixel::twin_allowed_on(f, false, TwinIsa::Avx2));
    f.fma = true;
    EXPECT_TRUE(pixel::twin_allowed_on(f, true, TwinIsa::Avx2Fma));
    // The processor flags stay set while the OS flag is cleared: AVX code needs the system to
    // preserve the wide registers, so both kinds of twin must be refused.
    f.os_avx_state = false;
    EXPECT_FALSE(pixel::twin_allowed_on(f, true, TwinIsa::Avx2));
    EXPECT_FALSE(pixel::twin_allowed_on(f, true, TwinIsa::Avx2Fma));
    f.os_avx_state = true;
    // FMA alone is not enough; the Avx2Fma twins need both features.
    f.avx2 = false;
    EXPECT_FALSE(pixel::twin_allowed_on(f, true, TwinIsa::Avx2Fma));
}

} // namespace
