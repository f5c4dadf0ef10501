// Plane copy, alpha-plane fills, plane depth converters and half-size kernels.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pixel/pixel_kernels.h"
#include "pixel_test_util.h"

using namespace pixel_test;
using pixel::PlaneSample;

namespace {

// A single plane with guard bytes: `width` samples of `bytes` each per row.
struct TestPlane {
    // Holds kGuard bytes, then linesize * rows bytes, then kGuard bytes again. A write just before
    // row 0 or just past the last row therefore still lands inside the vector, where
    // outside_untouched can find it.
    std::vector<uint8_t> buf;
    int64_t linesize;
    uint32_t rows;
    // Bytes per row that a kernel may write. The remaining linesize - row_len bytes are padding
    // and count as outside, just like the guards.
    size_t row_len;

    // Needs ls >= row_bytes, since rows would overlap otherwise. ls must also be above zero,
    // because outside_untouched divides by it. TestPlane(10, 4, 16) allocates 128 + 64 = 192
    // bytes, all set to fill.
    TestPlane(size_t row_bytes, uint32_t nrows, int64_t ls, uint8_t fill = 0xA5)
        : buf(2 * kGuard + static_cast<size_t>(ls) * nrows, fill), linesize(ls), rows(nrows), row_len(row_bytes) {}
    uint8_t* data() { return buf.data() + kGuard; }
    uint8_t* row(uint32_t y) { return data() + y * linesize; }

    // True when every byte outside the rows still holds `fill`.
    bool outside_untouched(uint8_t fill = 0xA5) const
    {
        for (size_t i = 0; i < buf.size(); ++i) {
            const bool before = i < kGuard;
            // For bytes in the front guard this subtraction wraps to a huge value, which is why
            // `before` is tested first. With line size 16 and row length 10, index 90 gives offset
            // 26 and 26 % 16 = 10, so it is the first padding byte of row 1 and must still hold
            // fill.
            const size_t off = i - kGuard;
            const bool in_row = !before && off < static_cast<size_t>(linesize) * rows &&
                                off % static_cast<size_t>(linesize) < row_len;
            if (!in_row && buf[i] != fill)
                return false;
        }
        return true;
    }
};

// The 10 and 12-bit types share the two-byte container of U16, so everything that is neither U8
// nor F32 takes 2 bytes.
size_t sample_size(PlaneSample s)
{
    return s == PlaneSample::U8 ? 1 : s == PlaneSample::F32 ? 4 : 2;
}

TEST(CopyPlane, ContiguousAndStridedRows)
{
    // Contiguous: both line sizes equal the row length.
    std::vector<uint8_t> src(4 * 10), dst(4 * 10 + 1, 0xEE);
    // Multiplying by the odd number 7 keeps all 40 bytes distinct even after wrapping at 256, so a
    // shifted or swapped row cannot compare equal.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 7);
    pixel::copy_plane(dst.data(), src.data(), 10, 10, 10, 4);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), 40), 0);
    // The target has one byte more than the four rows need; index 40 shows whether the copy ran
    // past its end.
    EXPECT_EQ(dst[40], 0xEE);

    // Larger target line size: the bytes between rows stay untouched.
    TestPlane t(10, 4, 16);
    // The line sizes come target first, then source, followed by the bytes per row and the row
    // count. Here rows packed 10 bytes apart are spread to 16 bytes apart.
    pixel::copy_plane(t.data(), src.data(), 16, 10, 10, 4);
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(t.row(y), src.data() + 10 * y, 10), 0);
    EXPECT_TRUE(t.outside_untouched());

    // A row length of zero or a row count of zero must write nothing. The whole buffer is
    // compared, rows included, because outside_untouched would ignore a write inside a row.
    TestPlane z(10, 4, 16);
    pixel::copy_plane(z.data(), src.data(), 16, 10, 0, 4);
    pixel::copy_plane(z.data(), src.data(), 16, 10, 10, 0);
    EXPECT_TRUE(std::all_of(z.buf.begin(), z.buf.end(), [](uint8_t b) { return b == 0xA5; }));
}

TEST(AlphaFill, EverySampleTypeFillsOnlyItsRows)
{
    struct Case {
        PlaneSample type;
        double value;
    };
    // Integer types expect the largest value of their bit depth, not of their container: a U10
    // plane is filled with 1023, not 65535.
    const Case cases[] = {{PlaneSample::U8, 255}, {PlaneSample::U10, 1023}, {PlaneSample::U12, 4095},
                          {PlaneSample::U16, 65535}, {PlaneSample::F32, 1.0}};
    for (const Case& c : cases) {
        const size_t b = sample_size(c.type);
        // Runs each type once with contiguous rows and once with one sample of padding per row.
        // For the two-byte types that means line sizes 14 and 16, so a fill that treats the plane
        // as one long run fails in the second pass.
        for (size_t extra : {size_t(0), b}) {
            SCOPED_TRACE(testing::Message() << "sample bytes " << b << " extra " << extra);
            const uint32_t w = 7, h = 3;
            TestPlane p(w * b, h, static_cast<int64_t>(w * b + extra));
            pixel::select_alpha_fill_kernel(c.type)(p.data(), p.linesize, w, h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    // Each sample is widened to double, which holds every 8 and 16-bit integer and
                    // every float exactly, so one exact comparison serves all types.
                    double v;
                    if (b == 1) {
                        v = p.row(y)[x];
                    } else if (b == 2) {
                        uint16_t s;
                        std::memcpy(&s, p.row(y) + 2 * x, 2);
                        v = s;
                    } else {
                        float f;
                        std::memcpy(&f, p.row(y) + 4 * x, 4);
                        v = f;
                    }
                    EXPECT_EQ(v, c.value);
                }
            EXPECT_TRUE(p.outside_untouched());
        }
    }
}

// One conversion of a single value. Doubles carry both integer and float samples without loss, and
// `out` is compared exactly, with no tolerance.
struct DepthCase {
    PlaneSample from;
    PlaneSample to;
    double in;
    double out;
};

// Given as a bit pattern so that the expected float is fixed to the last bit. The 128 case
// multiplies it by a power of two, which adds no rounding of its own.
const float kScale8 = bits_float(0x3B808081u);
const double kNaN = std::numeric_limits<double>::quiet_NaN();
using PS = PlaneSample;

// Widening expects the value scaled to the new maximum: 128 * 1023 / 255 = 513.5 gives 514.
// Narrowing between integers drops low bits instead: 10-bit 3 becomes 0, although 3 * 255 / 1023
// is about 0.75. Floats round halves up here, 0.5 * 255 = 127.5 to 128, with NaN going to 0 and
// values outside 0..1 clamped. A 10-bit 2047 converted to float is not clamped and stays above 1.
const DepthCase kDepthCases[] = {
    {PS::U8, PS::U10, 255, 1023}, {PS::U8, PS::U10, 128, 514}, {PS::U8, PS::U10, 1, 4},
    {PS::U8, PS::U12, 255, 4095}, {PS::U8, PS::U12, 128, 2056}, {PS::U8, PS::U16, 255, 65535},
    {PS::U8, PS::U16, 1, 257}, {PS::U8, PS::F32, 255, 1.0}, {PS::U8, PS::F32, 128, 128 * kScale8},
    {PS::U10, PS::U8, 1023, 255}, {PS::U10, PS::U8, 514, 128}, {PS::U10, PS::U8, 3, 0},
    {PS::U10, PS::U16, 1023, 65535}, {PS::U10, PS::U16, 512, 32800}, {PS::U10, PS::U12, 1023, 4095},
    {PS::U10, PS::U12, 512, 2050}, {PS::U10, PS::F32, 1023, 1.0},
    {PS::U10, PS::F32, 2047, 2047.0f / 1023.0f},
    {PS::U12, PS::U10, 4095, 1023}, {PS::U12, PS::U8, 4095, 255}, {PS::U12, PS::U16, 4095, 65535},
    {PS::U12, PS::U16, 2048, 32776}, {PS::U12, PS::F32, 4095, 1.0},
    {PS::U16, PS::U10, 65535, 1023}, {PS::U16, PS::U10, 32768, 512}, {PS::U16, PS::U12, 65535, 4095},
    {PS::U16, PS::U8, 0x1234, 0x12}, {PS::U16, PS::F32, 65535, 1.0},
    {PS::F32, PS::U8, 0.5, 128}, {PS::F32, PS::U8, 1.5, 255}, {PS::F32, PS::U8, -0.25, 0},
    {PS::F32, PS::U8, kNaN, 0}, {PS::F32, PS::U10, 0.5, 512}, {PS::F32, PS::U12, 1.0, 4095},
    {PS::F32, PS::U16, 0.5, 32768}, {PS::F32, PS::U16, INFINITY, 65535},
    // Samples above the range of a 10 or 12-bit container clamp to its maximum.
    {PS::U10, PS::U8, 1024, 255}, {PS::U10, PS::U8, 0xFFFF, 255}, {PS::U10, PS::U12, 1024, 4095},
    {PS::U10, PS::U16, 1024, 65535}, {PS::U12, PS::U8, 4096, 255}, {PS::U12, PS::U10, 4096, 1023},
    {PS::U12, PS::U16, 0x8000, 65535},
};

// Stores v as sample i, counted in samples and not bytes. Nothing is clamped, so v must fit the
// container; NaN and infinity are only valid for F32. A U10 sample may hold 0xFFFF, which the
// out-of-range cases depend on. memcpy avoids any alignment demand on p.
void put_sample(uint8_t* p, size_t i, PlaneSample t, double v)
{
    if (t == PS::U8) {
        p[i] = static_cast<uint8_t>(v);
    } else if (t == PS::F32) {
        const float f = static_cast<float>(v);
        std::memcpy(p + 4 * i, &f, 4);
    } else {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(p + 2 * i, &s, 2);
    }
}

// Reads back what put_sample stores, using the same container sizes; the two must change together
// if a sample type is added.
double get_sample(const uint8_t* p, size_t i, PlaneSample t)
{
    if (t == PS::U8)
        return p[i];
    if (t == PS::F32) {
        float f;
        std::memcpy(&f, p + 4 * i, 4);
        return f;
    }
    uint16_t s;
    std::memcpy(&s, p + 2 * i, 2);
    return s;
}

TEST(PlaneDepth, SpotValuesBaselineAndTwin)
{
    // Width 40 puts samples both in the vector steps and in the tail.
    const uint32_t w = 40, h = 2;
    for (const DepthCase& c : kDepthCases)
        for (bool avx2 : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(c.from) << " -> " << int(c.to) << " value " << c.in
                                            << " avx2 " << avx2);
            auto k = pixel::select_plane_depth_kernel(c.from, c.to, avx2);
            ASSERT_NE(k, nullptr);
            const size_t sb = sample_size(c.from), db = sample_size(c.to);
            // The 4 bytes of padding are a multiple of every sample size, so the second row stays
            // aligned to whole samples. For F32 to U8 the line sizes are 164 and 44.
            TestPlane src(w * sb, h, static_cast<int64_t>(w * sb + 4));
            // Every source sample holds the same value, so a result that differs at some index
            // points to the vector step or tail that handled it.
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    put_sample(src.row(y), x, c.from, c.in);
            TestPlane dst(w * db, h, static_cast<int64_t>(w * db + 4));
            k(dst.data(), src.data(), dst.linesize, src.linesize, w, h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    EXPECT_EQ(get_sample(dst.row(y), x, c.to), c.out) << "sample " << x;
            EXPECT_TRUE(dst.outside_untouched());
        }
}

TEST(PlaneDepth, EveryPairOfDifferentTypesHasAConverter)
{
    const PS all[] = {PS::U8, PS::U10, PS::U12, PS::U16, PS::F32};
    for (PS a : all)
        for (PS b : all) {
            // A type paired with itself must give null, while every other pair must give a kernel
            // whether AVX2 is allowed or not.
            EXPECT_EQ(pixel::select_plane_depth_kernel(a, b, false) != nullptr, a != b);
            EXPECT_EQ(pixel::select_plane_depth_kernel(a, b, true) != nullptr, a != b);
        }
    TestPlane src(8, 2, 8), dst(8, 2, 8);
    // Zero width and zero height are tried separately; neither may touch the target, so the entire
    // buffer must keep its fill value.
    pixel::plane_depth_8_to_16(dst.data(), src.data(), 8, 8, 0, 2);
    pixel::plane_depth_8_to_16(dst.data(), src.data(), 8, 8, 4, 0);
    EXPECT_TRUE(std::all_of(dst.buf.begin(), dst.buf.end(), [](uint8_t b) { return b == 0xA5; }));
}

// Half size: table of 2x2 blocks and their rounded averages.
TEST(HalfSize, RoundedAverages)
{
    // a and b are the upper two pixels of a block, c and d the lower two.
    struct Case {
        uint8_t a, b, c, d, out;
    };
    // The expected result equals (sum + 1) / 4 in integer division, so an exact half goes down: 10
    // + 11 + 12 + 13 = 46 gives 11, and 42 gives 10. Having both rules out rounding halves to
    // even, which would turn 11.5 into 12. A sum of 3 gives 1.
    const Case cases[] = {{10, 11, 12, 13, 11}, {10, 10, 11, 11, 10}, {1, 1, 0, 0, 0},
                          {0, 0, 0, 3, 1}, {0, 0, 1, 0, 0}, {255, 255, 255, 255, 255}};
    for (const Case& c : cases)
        for (bool avx2 : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(c.a) << "," << int(c.b) << "," << int(c.c) << "," << int(c.d));
            if (avx2 && !pixel::avx2_twins_usable())
                continue;
            // 20 target pixels per row: vector steps and a tail.
            Frame src(1, 40, 2);
            // Repeats the same block over the full width and in all four components, so each of
            // the 20 target pixels must come out alike.
            for (uint32_t x = 0; x < 40; x += 2)
                for (int k = 0; k < 4; ++k) {
                    src.set(x, 0, k, c.a);
                    src.set(x + 1, 0, k, c.b);
                    src.set(x, 1, k, c.c);
                    src.set(x + 1, 1, k, c.d);
                }
            // Both kernel variants read the same source. The rgbx one must write 255 as the fourth
            // component whatever the source holds there, while the colours still average.
            for (int rgbx = 0; rgbx < 2; ++rgbx) {
                Frame dst(1, 20, 1);
                const Frame before = dst;
                pixel::PixelConvertKernel k =
                    rgbx ? (avx2 ? pixel::half_size_rgbx8_to_rgba8_avx2 : pixel::half_size_rgbx8_to_rgba8)
                         : (avx2 ? pixel::half_size_rgba8_avx2 : pixel::half_size_rgba8);
                // The size passed is that of the source, 40 x 2, not that of the 20 x 1 target.
                run(k, dst, src, 40, 2);
                for (uint32_t x = 0; x < 20; ++x)
                    for (int i = 0; i < 4; ++i)
                        EXPECT_EQ(dst.get(x, 0, i), (rgbx && i == 3) ? 255 : c.out);
                EXPECT_TRUE(dst.outside_rows_equal(before));
            }
        }
}

TEST(HalfSize, OddSizesDropTheLastRowAndColumn)
{
    Frame src(1, 5, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            src.set_pixel(x, y, {double(x * 10 + y), double(x), double(y), 4});
    // The last column and row hold values that would change any average.
    for (uint32_t y = 0; y < 3; ++y)
        src.set_pixel(4, y, {255, 255, 255, 255});
    for (uint32_t x = 0; x < 5; ++x)
        src.set_pixel(x, 2, {255, 255, 255, 255});
    // The target size is the source size halved and rounded down: 5 x 3 becomes 2 x 1. A kernel
    // that rounded up would write outside the row and fail the final check.
    Frame dst(1, 2, 1);
    const Frame before = dst;
    run(pixel::half_size_rgba8, dst, src, 5, 3);
    // Block sums of x*10+y over x in {0,1}: 0+1+10+11 = 22 -> 5 (5.5 rounds down);
    // over x in {2,3}: 20+21+30+31 = 102 -> 25 (25.5 rounds down).
    EXPECT_EQ(dst.get(0, 0, 0), 5);
    EXPECT_EQ(dst.get(1, 0, 0), 25);
    EXPECT_EQ(dst.get(0, 0, 1), 0);  // 0,1,0,1 -> 0.5 -> 0
    EXPECT_EQ(dst.get(1, 0, 1), 2);  // 2,3,2,3 -> 2.5 -> 2
    EXPECT_EQ(dst.get(0, 0, 2), 0);  // 0,0,1,1 -> 0.5 -> 0
    EXPECT_EQ(dst.get(0, 0, 3), 4);
    EXPECT_TRUE(dst.outside_rows_equal(before));
}

} // namespace
