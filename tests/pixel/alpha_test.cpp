// Premultiplying and unpremultiplying conversions and the premultiply-to-
// opaque kernels.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pixel/pixel_kernels.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Multiplying by this float turns a byte into its unit value: 255 becomes 1.0 and 51 becomes 51 *
// kScale8. It is given by its bits because the results are compared exactly; kScale16 does the
// same for 16-bit values.
const float kScale8 = bits_float(0x3B808081u);
const float kScale16 = bits_float(0x37800080u);

// Format ids, as named in the straight conversion table of convert_test.cpp. The sources are the
// RGB formats there that have an alpha; the targets leave out ARGB8 (0), RGB8 (2) and BGR8 (3).
// AlphaTables expects a kernel for exactly the product of the two lists, so a change to either
// selector's pairs must be matched here.
const uint32_t kSources[] = {0, 1, 5, 7, 10, 14, 16};
const uint32_t kTargets[] = {1, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16};

// One pixel sent through one kernel. Components are in the units of their format, so 0 to 255, 0
// to 65535 or plain floats, and stand in R, G, B, A order even where the format stores them
// otherwise.
struct Case {
    const char* what;
    uint32_t src;
    uint32_t dst;
    std::array<double, 4> in;  // R, G, B, A
    std::array<double, 4> out; // R, G, B, A (A ignored for targets without it)
};

// From 8 to 16 bits the product is scaled before it is rounded: 128 at alpha 128 gives 128 * 128 *
// 257 / 255 = 16512, not 64 * 257 = 16448. From 16 to 8 bits the high byte of the product is kept,
// so 65535 at alpha 255 gives 255 and then 0. Float sources clamp after the product: 0.25 at alpha
// 2.0 is 0.5, hence 128. Float to float does not clamp, so 3.0 at alpha 0.5 stays 1.5.
const Case kPremultiply[] = {
    {"8: alpha 255 keeps colour", 1, 1, {200, 255, 0, 255}, {200, 255, 0, 255}},
    {"8: 255 over 128 and 127", 1, 1, {255, 1, 0, 128}, {128, 1, 0, 128}},
    {"8: small alpha rounds", 1, 4, {255, 1, 100, 127}, {127, 0, 50, 127}},
    {"8: alpha 1", 0, 1, {128, 127, 255, 1}, {1, 0, 1, 1}},
    {"8: symmetric product", 10, 1, {100, 200, 0, 200}, {78, 157, 0, 200}},
    {"8: product over 100", 1, 10, {200, 0, 0, 100}, {78, 0, 0, 100}},
    {"8 to 16", 1, 5, {100, 255, 128, 255}, {25700, 65535, 32896, 65535}},
    {"8 to 16 half alpha", 0, 14, {255, 128, 1, 128}, {32896, 16512, 129, 32896}},
    {"8 to 16 alpha 1", 1, 6, {1, 0, 255, 1}, {1, 0, 257, 257}},
    {"8 to float", 1, 7, {255, 0, 51, 255}, {1.0, 0, 51 * kScale8, 1.0}},
    {"8 to float half", 10, 16, {255, 0, 0, 128}, {(255 * kScale8) * (128 * kScale8), 0, 0, 128 * kScale8}},
    {"16 to 16", 5, 5, {1234, 65535, 1, 65535}, {1234, 65535, 1, 65535}},
    {"16 to 16 half alpha", 14, 6, {65535, 1, 0, 32768}, {32768, 1, 0, 32768}},
    {"16 to 16 alpha 1", 5, 14, {1, 65535, 0, 1}, {0, 1, 0, 1}},
    {"16 to 8", 5, 1, {32896, 256, 65535, 65535}, {128, 1, 255, 255}},
    {"16 to 8 small alpha", 14, 4, {65535, 0, 0, 255}, {0, 0, 0, 0}},
    {"16 to float", 5, 8, {65535, 0, 32768, 65535}, {1.0, 0, 32768 * kScale16, 1.0}},
    {"float to 8", 7, 1, {0.5, 2.0, -0.5, 0.5}, {64, 255, 0, 128}},
    {"float to 8 NaN colour, alpha 2", 7, 4, {kNaN, 0.25, 1, 2.0}, {0, 128, 255, 255}},
    {"float to 8 NaN alpha", 16, 10, {0.5, 0.5, 0.5, kNaN}, {0, 0, 0, 0}},
    {"float to 16", 7, 5, {0.5, 1, 0, 0.5}, {16384, 32768, 0, 32768}},
    {"float to float", 7, 7, {2.0, 3.0, -1, 0.5}, {1.0, 1.5, -0.5, 0.5}},
    {"float to float alpha 1", 16, 8, {3.0, 0.25, 0, 1.0}, {3.0, 0.25, 0, 1.0}},
    {"float to planar RGB drops alpha", 7, 15, {0.5, 1, 0, 0.5}, {0.25, 0.5, 0, 0}},
};

// Integer targets clamp a colour above its alpha to the maximum; float targets keep it. Some
// values pin the float arithmetic and not the exact quotient: 147 * 65535 / 167 is about
// 57686.497, yet 57687 is expected, so a rewrite in exact integers would fail. Likewise 255 over
// alpha 1 to float must be the float just below 255.
const Case kUnpremultiply[] = {
    {"8: halves go up", 1, 1, {1, 1, 200, 2}, {128, 128, 255, 2}},
    {"8: one third", 1, 4, {1, 2, 3, 3}, {85, 170, 255, 3}},
    {"8: colour above alpha clamps", 0, 1, {200, 0, 100, 100}, {255, 0, 255, 100}},
    {"8: colour equal to alpha", 10, 10, {7, 0, 7, 7}, {255, 0, 255, 7}},
    {"8 to 16", 1, 5, {1, 128, 147, 2}, {32768, 65535, 65535, 514}},
    {"8 to 16 narrowing goes up", 1, 6, {147, 128, 0, 167}, {57687, 50230, 0, 167 * 257}},
    {"8 to 16 full alpha", 0, 14, {128, 255, 0, 255}, {32896, 65535, 0, 65535}},
    {"8 to float", 1, 7, {100, 200, 0, 200}, {0.5, 1.0, 0, 200 * kScale8}},
    {"8 to float above alpha", 1, 8, {255, 1, 0, 1}, {bits_float(0x437EFFFFu), 1.0, 0, kScale8}},
    {"16 to 16", 5, 5, {147, 5, 65535, 167}, {57687, 1962, 65535, 167}},
    {"16 to 16 five sixths", 5, 6, {5, 6, 0, 6}, {54613, 65535, 0, 6}},
    {"16 to 16 over alpha 1", 14, 14, {65535, 1, 0, 1}, {65535, 65535, 0, 1}},
    {"16 to 8", 5, 1, {32767, 257, 1, 65535}, {127, 1, 0, 255}},
    {"16 to 8 small alpha", 14, 4, {255, 0, 0, 255}, {255, 0, 0, 0}},
    {"16 to float", 5, 7, {32768, 65535, 0, 65535}, {32768 * kScale16, 1.0, 0, 1.0}},
    {"float to 8", 7, 1, {0.25, 0.5, -0.1, 0.5}, {128, 255, 0, 128}},
    {"float to 8 alpha 2", 7, 4, {1.0, 0.5, 3.0, 2.0}, {128, 64, 255, 255}},
    {"float to 8 NaN alpha", 16, 1, {0.25, 0.5, 0, kNaN}, {0, 0, 0, 0}},
    {"float to 16", 7, 5, {0.25, 0.5, 0, 0.5}, {32768, 65535, 0, 32768}},
    {"float to float", 7, 7, {0.75, 0.25, -0.5, 0.5}, {1.5, 0.5, -1.0, 0.5}},
    {"float to planar RGB", 16, 15, {0.25, 0.125, 0, 0.25}, {1.0, 0.5, 0, 0}},
};

// Runs the baseline kernels only, since the selector gets false for its AVX2 argument. The 2x2
// frame holds the same pixel four times, so a kernel that stops after one pixel or one row is
// noticed.
void check_cases(const Case* cases, size_t n, pixel::PixelConvertKernel (*select)(uint32_t, uint32_t, bool))
{
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        auto k = select(c.src, c.dst, false);
        // A missing kernel ends this function, so the cases after it are not run.
        ASSERT_NE(k, nullptr);
        Frame src(c.src, 2, 2);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                src.set_pixel(x, y, c.in);
        Frame dst(c.dst, 2, 2);
        // Copied before the run because the last check needs the frame's earlier bytes to show
        // that the kernel wrote only to its rows.
        const Frame before = dst;
        run(k, dst, src);
        // Targets without alpha have three components, which is how the fourth expected value
        // comes to be ignored.
        const int comps = fmt_info(c.dst).comps;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                for (int k2 = 0; k2 < comps; ++k2)
                    EXPECT_EQ(dst.get(x, y, k2), c.out[k2]) << "component " << k2;
        EXPECT_TRUE(dst.outside_rows_equal(before));
    }
}

TEST(Premultiply, SpotValues)
{
    check_cases(kPremultiply, std::size(kPremultiply), pixel::select_premultiply_kernel);
}

TEST(Unpremultiply, SpotValues)
{
    check_cases(kUnpremultiply, std::size(kUnpremultiply), pixel::select_unpremultiply_kernel);
}

// Alpha 0 gives colour 0 and alpha 0 in every pair of both tables, and only
// the listed pairs have kernels.
TEST(AlphaTables, TransparentPixelsAndCoverage)
{
    for (auto select : {pixel::select_premultiply_kernel, pixel::select_unpremultiply_kernel}) {
        // The ids run well past the largest listed one, 16, so a kernel returned for an unlisted
        // format is caught as well as a missing one.
        for (uint32_t s = 0; s < 40; ++s)
            for (uint32_t d = 0; d < 40; ++d) {
                const bool listed = std::find(std::begin(kSources), std::end(kSources), s) != std::end(kSources) &&
                                    std::find(std::begin(kTargets), std::end(kTargets), d) != std::end(kTargets);
                EXPECT_EQ(select(s, d, false) != nullptr, listed) << s << " -> " << d;
                // Asking for the AVX2 variant must not change which pairs exist, whatever
                // processor runs the test.
                EXPECT_EQ(select(s, d, true) != nullptr, listed) << s << " -> " << d;
            }
        for (uint32_t s : kSources)
            for (uint32_t d : kTargets) {
                SCOPED_TRACE(testing::Message() << s << " -> " << d);
                // The colours are not zero while alpha is, so a kernel that copies colour, or
                // divides by alpha without testing it, fails here.
                Frame src(s, 3, 1);
                src.set_pixel(0, 0, {0.5, 1, 0.25, 0});
                src.set_pixel(1, 0, {200, 65535, 1, 0});
                src.set_pixel(2, 0, {7, 3, 1, 0});
                Frame dst(d, 3, 1);
                run(select(s, d, false), dst, src);
                for (uint32_t x = 0; x < 3; ++x)
                    for (int k = 0; k < fmt_info(d).comps; ++k)
                        EXPECT_EQ(dst.get(x, 0, k), 0.0) << "pixel " << x << " component " << k;
            }
    }
}

TEST(Unpremultiply, ColourEqualToAlphaGivesTheMaximum)
{
    for (uint32_t s : kSources)
        for (uint32_t d : kTargets) {
            SCOPED_TRACE(testing::Message() << s << " -> " << d);
            const FmtInfo si = fmt_info(s);
            // Any alpha other than zero would do, but it must fit the source's type. As colour and
            // alpha are the same number, the quotient is 1 and the target must reach its exact
            // maximum, with no rounding loss on the way.
            const double a = si.is_float ? 0.375 : si.bytes == 1 ? 77 : 4321;
            Frame src(s, 1, 1);
            src.set_pixel(0, 0, {a, a, a, a});
            Frame dst(d, 1, 1);
            run(pixel::select_unpremultiply_kernel(s, d, false), dst, src);
            const FmtInfo di = fmt_info(d);
            const double max = di.is_float ? 1.0 : di.bytes == 1 ? 255 : 65535;
            EXPECT_EQ(dst.get(0, 0, 0), max);
        }
}

// Negative zero equals zero, so the colours, even -2 and NaN, must become positive zero, while
// alpha itself passes through with its sign.
TEST(Unpremultiply, FloatNegativeZeroAlphaIsCopied)
{
    Frame src(7, 1, 1);
    src.set_pixel(0, 0, {0.5, -2, kNaN, -0.0});
    Frame dst(7, 1, 1);
    run(pixel::select_unpremultiply_kernel(7, 7, false), dst, src);
    // Compared as bits because -0.0 == 0.0 would hide a wrong sign: the colours, even -2 and NaN,
    // must become positive zero, while alpha keeps its sign.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(float_bits(static_cast<float>(dst.get(0, 0, k))), 0u);
    EXPECT_EQ(float_bits(static_cast<float>(dst.get(0, 0, 3))), 0x80000000u);
}

// The kernels multiply colour by alpha and then write the opaque maximum as alpha.
TEST(PremultiplyOpaque, LaysOverBlackInPlace)
{
    Frame f8(1, 3, 2);
    for (uint32_t x = 0; x < 3; ++x)
        f8.set_pixel(x, 1, {100, 50, 25, 128});
    f8.set_pixel(1, 0, {100, 50, 25, 0});
    f8.set_pixel(0, 0, {9, 8, 7, 255});
    f8.set_pixel(2, 0, {9, 8, 7, 255});
    const Frame before = f8;
    // Source and destination are the same planes here, so the kernel must read a pixel in full
    // before it overwrites it.
    pixel::premultiply_opaque_rgba8(f8.dst(), f8.src(), f8.ls(), f8.ls(), 3, 2, nullptr);
    // 100 * 128 / 255 is 50.2, 50 gives 25.1 and 25 gives 12.5 and a bit, which rounds up to 13.
    const std::array<double, 4> expect_row1 = {50, 25, 13, 255};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f8.get(2, 1, k), expect_row1[k]);
        EXPECT_EQ(f8.get(1, 0, k), k == 3 ? 255 : 0);
        // For k of 0 to 2, 9 - k spells the unchanged colour 9, 8, 7.
        EXPECT_EQ(f8.get(0, 0, k), k == 3 ? 255 : 9 - k);
    }
    EXPECT_TRUE(f8.outside_rows_equal(before));

    Frame s16(5, 2, 1), d16(5, 2, 1);
    s16.set_pixel(0, 0, {65535, 1234, 0, 32768});
    s16.set_pixel(1, 0, {1234, 0, 65535, 65535});
    pixel::premultiply_opaque_rgba16(d16.dst(), s16.src(), d16.ls(), s16.ls(), 2, 1, nullptr);
    // 1234 * 32768 / 65535 is just over 617; the second pixel is opaque already and must come
    // through unchanged.
    const std::array<double, 4> e16[2] = {{32768, 617, 0, 65535}, {1234, 0, 65535, 65535}};
    for (uint32_t x = 0; x < 2; ++x)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(d16.get(x, 0, k), e16[x][k]);

    Frame s32(7, 1, 1), d32(7, 1, 1);
    s32.set_pixel(0, 0, {0.5, 2, -1, 0.5});
    pixel::premultiply_opaque_rgba32f(d32.dst(), s32.src(), d32.ls(), s32.ls(), 1, 1, nullptr);
    const std::array<double, 4> e32 = {0.25, 1.0, -0.5, 1.0};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(d32.get(0, 0, k), e32[k]);
}

} // namespace
