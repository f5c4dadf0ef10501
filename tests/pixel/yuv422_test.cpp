// Packed 4:2:2 (UYVY, UYVY with alpha, V210) to and from planar 4:2:2.

#include <gtest/gtest.h>

#include "pixel/pixel_kernels.h"
#include "pixel_test_util.h"

using namespace pixel_test;
using pixel::select_convert_kernel;

namespace {

// Bytes per stored sample for the planar formats used here: format 23 holds 8-bit samples, while
// 28 (10-bit) and 31 (12-bit) use two-byte containers. Any value other than 23 yields 2, so a new
// 8-bit format would need its own case.
int sample_bytes(uint32_t f)
{
    return f == 23 ? 1 : 2;
}

// Writes one UYVY pair.
void set_pair(Frame& f, uint32_t y, uint32_t p, uint8_t u, uint8_t y0, uint8_t v, uint8_t y1)
{
    // A pair is four bytes covering pixels 2p and 2p+1, so p counts pairs, not pixels. With an odd
    // width the last pair is still written whole.
    uint8_t* q = f.planes[0].row(y) + 4 * p;
    q[0] = u;
    q[1] = y0;
    q[2] = v;
    q[3] = y1;
}

TEST(Yuv422, UyvyToPlanarSpotValues)
{
    struct Case {
        uint32_t dst;
        uint32_t y0, y1, u, v;
    };
    // Widening repeats the top bits in the new low bits. For 10 bits, 235 becomes 235 << 2 | 235
    // >> 6 = 943 and 128 becomes 512 | 2 = 514. For 12 bits, 16 becomes 256 | 1 = 257 and 128
    // becomes 2048 | 8 = 2056.
    const Case cases[] = {
        {23, 235, 16, 16, 128},
        {28, 943, 64, 64, 514},
        {31, (235 << 4) | (235 >> 4), 256 + 1, 257, 2056},
    };
    for (uint32_t src : {34u, 36u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << src << " -> " << c.dst);
            Frame s(src, 2, 1);
            set_pair(s, 0, 0, 16, 235, 128, 16);
            Frame d(c.dst, 2, 1);
            // Copied before the conversion so that any byte the kernel changes outside the picture
            // rows shows up in the comparison afterwards.
            const Frame before = d;
            run(select_convert_kernel(src, c.dst, false), d, s);
            const int b = sample_bytes(c.dst);
            EXPECT_EQ(d.sample(0, 0, 0, b), c.y0);
            EXPECT_EQ(d.sample(0, 0, 1, b), c.y1);
            EXPECT_EQ(d.sample(1, 0, 0, b), c.u);
            EXPECT_EQ(d.sample(2, 0, 0, b), c.v);
            EXPECT_TRUE(d.outside_rows_equal(before));
        }
}

TEST(Yuv422, ExtremesWidenToTheMaximum)
{
    // A plain shift would stop at 255 << 2 = 1020 or 255 << 4 = 4080; bit replication has to reach
    // full scale while 0 stays 0.
    for (auto [dst, max] : {std::pair{28u, 1023u}, std::pair{31u, 4095u}}) {
        Frame s(34, 2, 1);
        set_pair(s, 0, 0, 255, 0, 255, 255);
        Frame d(dst, 2, 1);
        run(select_convert_kernel(34, dst, false), d, s);
        EXPECT_EQ(d.sample(0, 0, 0, 2), 0u);
        EXPECT_EQ(d.sample(0, 0, 1, 2), max);
        EXPECT_EQ(d.sample(1, 0, 0, 2), max);
    }
}

TEST(Yuv422, PlanarToUyvyNarrowsAndClamps)
{
    struct Case {
        uint32_t src;
        uint32_t in;
        uint8_t out;
    };
    // Narrowing drops the low bits without rounding: 3 >> 2 is 0, where rounding would give 1.
    // Values above the format's range saturate: 1024 >> 2 is 256, which must come out as 255 and
    // not wrap to 0.
    const Case cases[] = {
        {23, 200, 200}, {28, 1023, 255}, {28, 3, 0}, {28, 514, 128}, {28, 1024, 255},
        {28, 0xFFFF, 255}, {31, 4095, 255}, {31, 15, 0}, {31, 4096, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " value " << c.in);
        Frame s(c.src, 2, 1);
        const int b = sample_bytes(c.src);
        // All three planes hold the same value, so each of the four output bytes must equal it
        // whatever its position. This checks the arithmetic, not the byte order.
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < 2; ++i)
                s.set_sample(p, 0, i, b, c.in);
        Frame d(34, 2, 1);
        run(select_convert_kernel(c.src, 34, false), d, s);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.planes[0].row(0)[i], c.out);
    }
}

// An odd last pixel is converted with its pair's chroma, in both directions.
TEST(Yuv422, OddWidthConvertsTheLastPixel)
{
    for (uint32_t dst : {23u, 28u, 31u}) {
        SCOPED_TRACE(dst);
        Frame s(34, 3, 2);
        for (uint32_t y = 0; y < 2; ++y) {
            set_pair(s, y, 0, 10, 20, 30, 40);
            // The second luma of this pair, 80, belongs to no pixel of a picture three wide; only
            // 60 and the chroma 50 and 70 are expected.
            set_pair(s, y, 1, 50, 60, 70, 80);
        }
        Frame d(dst, 3, 2);
        const Frame before = d;
        run(select_convert_kernel(34, dst, false), d, s);
        const int b = sample_bytes(dst);
        // Shifting back by the added bits undoes the widening, so one set of 8-bit expectations
        // serves every depth: 60 becomes 963 at 12 bits, and 963 >> 4 is 60 again.
        const int shift = dst == 23 ? 0 : dst == 28 ? 2 : 4;
        for (uint32_t y = 0; y < 2; ++y) {
            EXPECT_EQ(d.sample(0, y, 2, b) >> shift, 60u);
            EXPECT_EQ(d.sample(1, y, 1, b) >> shift, 50u);
            EXPECT_EQ(d.sample(2, y, 1, b) >> shift, 70u);
        }
        EXPECT_TRUE(d.outside_rows_equal(before));
    }

    Frame p(23, 3, 1);
    const uint8_t ys[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i)
        p.set_sample(0, 0, i, 1, ys[i]);
    for (int i = 0; i < 2; ++i) {
        p.set_sample(1, 0, i, 1, 100 + i);
        p.set_sample(2, 0, i, 1, 200 + i);
    }
    Frame u(34, 3, 1);
    const Frame before = u;
    run(select_convert_kernel(23, 34, false), u, p);
    // The last pair has only one luma sample, 3, and it is repeated to fill the fourth position.
    // The distinct values also pin down the U, Y, V, Y order.
    const uint8_t expected[8] = {100, 1, 200, 2, 101, 3, 201, 3};
    EXPECT_EQ(std::memcmp(u.planes[0].row(0), expected, 8), 0);
    EXPECT_TRUE(u.outside_rows_equal(before));
}

TEST(Yuv422, UyvyWithAlphaReadsOnlyPlaneZero)
{
    std::mt19937 rng(5);
    // An odd width of 37 leaves an unpaired last pixel for the kernels to handle.
    Frame a(36, 37, 3), plain(34, 37, 3);
    a.randomize(rng);
    for (uint32_t y = 0; y < 3; ++y)
        std::memcpy(plain.planes[0].row(y), a.planes[0].row(y), a.planes[0].row_len);
    // Poison the alpha plane pointer: it must not be read.
    a.ptrs[1] = nullptr;
    for (uint32_t dst : {23u, 28u, 31u})
        for (bool avx2 : {false, true}) {
            // Both destinations are built with identical arguments, so a difference can come only
            // from what the two kernels wrote.
            Frame d1(dst, 37, 3, 8, 0, 9), d2(dst, 37, 3, 8, 0, 9);
            run(select_convert_kernel(36, dst, avx2), d1, a);
            run(select_convert_kernel(34, dst, avx2), d2, plain);
            EXPECT_TRUE(d1.same_bytes(d2)) << dst;
        }
}

// V210 groups: word 0 = U0 | Y0 << 10 | V0 << 20, word 1 = Y1 | U1 << 10 | Y2 << 20,
// word 2 = V1 | Y3 << 10 | U2 << 20, word 3 = Y4 | V2 << 10 | Y5 << 20.
void put_v210_group(Frame& f, uint32_t y, uint32_t g, const uint32_t ys[6], const uint32_t us[3],
                    const uint32_t vs[3], uint32_t junk_bits = 0)
{
    // Components must stay below 1024, or they spill into the neighbouring field. The three fields
    // fill bits 0 to 29, leaving bits 30 and 31 for junk_bits.
    const uint32_t w[4] = {
        us[0] | ys[0] << 10 | vs[0] << 20 | junk_bits,
        ys[1] | us[1] << 10 | ys[2] << 20 | junk_bits,
        vs[1] | ys[3] << 10 | us[2] << 20 | junk_bits,
        ys[4] | vs[2] << 10 | ys[5] << 20 | junk_bits,
    };
    std::memcpy(f.planes[0].row(y) + 16 * g, w, 16);
}

TEST(Yuv422, V210GroupsAndTails)
{
    // Width 0 has no groups and no samples to check, but the kernel still runs. Width 13 needs (13
    // + 5) / 6 = 3 groups, the last holding a single pixel.
    for (uint32_t width = 0; width <= 13; ++width) {
        for (uint32_t dst : {23u, 28u}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " -> " << dst);
            Frame s(35, width, 2);
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t g = 0; g < (width + 5) / 6; ++g) {
                    uint32_t ys[6], us[3], vs[3];
                    // The low bits are set to 3 to tell truncation from rounding: the first luma
                    // is 403, which must narrow to 100, not 101. The 6 * g + i term makes the
                    // value follow the picture column, so the check below needs no group
                    // arithmetic.
                    for (uint32_t i = 0; i < 6; ++i)
                        ys[i] = 4 * (100 + 6 * g + i) + 3;
                    for (uint32_t i = 0; i < 3; ++i) {
                        us[i] = 4 * (10 + 3 * g + i);
                        vs[i] = 4 * (50 + 3 * g + i) + 1;
                    }
                    // Sets the two unused top bits of each word. A kernel that shifts right by 20
                    // without masking would read the first V as 201 + 3072 instead of 201.
                    put_v210_group(s, y, g, ys, us, vs, 0xC0000000u);
                }
            Frame d(dst, width, 2);
            const Frame before = d;
            run(select_convert_kernel(35, dst, false), d, s);
            const int b = sample_bytes(dst);
            for (uint32_t y = 0; y < 2; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t v10 = 4 * (100 + x) + 3;
                    EXPECT_EQ(d.sample(0, y, x, b), dst == 23 ? v10 >> 2 : v10) << "Y " << x;
                }
                // Rounded up, because an odd last pixel still has its own chroma sample.
                for (uint32_t p = 0; p < (width + 1) / 2; ++p) {
                    const uint32_t u10 = 4 * (10 + p), v10 = 4 * (50 + p) + 1;
                    EXPECT_EQ(d.sample(1, y, p, b), dst == 23 ? u10 >> 2 : u10) << "U " << p;
                    EXPECT_EQ(d.sample(2, y, p, b), dst == 23 ? v10 >> 2 : v10) << "V " << p;
                }
            }
            EXPECT_TRUE(d.outside_rows_equal(before));
        }
    }
}

TEST(Yuv422, V210SpotValues)
{
    // The luma 3 separates the two outputs: it truncates to 0 at 8 bits but must survive unchanged
    // at 10 bits, while 512 narrows to exactly 128.
    const uint32_t ys[6] = {512, 3, 0, 0, 0, 0}, us[3] = {512, 0, 0}, vs[3] = {512, 0, 0};
    Frame s(35, 2, 1);
    put_v210_group(s, 0, 0, ys, us, vs);
    Frame d8(23, 2, 1), d10(28, 2, 1);
    run(select_convert_kernel(35, 23, false), d8, s);
    run(select_convert_kernel(35, 28, false), d10, s);
    EXPECT_EQ(d8.sample(0, 0, 0, 1), 128u);
    EXPECT_EQ(d8.sample(0, 0, 1, 1), 0u);
    EXPECT_EQ(d8.sample(1, 0, 0, 1), 128u);
    EXPECT_EQ(d8.sample(2, 0, 0, 1), 128u);
    EXPECT_EQ(d10.sample(0, 0, 0, 2), 512u);
    EXPECT_EQ(d10.sample(0, 0, 1, 2), 3u);
    EXPECT_EQ(d10.sample(1, 0, 0, 2), 512u);
}

} // namespace
