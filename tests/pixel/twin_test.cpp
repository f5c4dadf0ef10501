// Every AVX2 twin against its baseline kernel: same inputs, the same output
// bytes, and nothing written outside the rows. Twins the processor cannot
// run are skipped.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

#include "pixel/pixel_kernels.h"
#include "pixel_test_util.h"

using namespace pixel_test;
using pixel::PixelConvertKernel;

namespace {

enum class Need { Avx2, Fma };

bool can_run(Need n)
{
    return n == Need::Fma ? pixel::fma_twins_usable() : pixel::avx2_twins_usable();
}

// The one float whose fused rounding differs from the baseline's (8-bit
// targets): the largest float below 0.5 / 255.
constexpr uint32_t kFusedRoundingException = 0x3B008080u;

// Fills float components with a mix of ordinary, boundary and odd values.
void randomize_floats(Frame& f, std::mt19937& rng, bool avoid_fused_exception)
{
    const float specials[] = {0.0f, -0.0f, 1.0f, 0.5f, -1.0f, 2.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              bits_float(0x3B008081u), bits_float(0x3B00807Fu),
                              0.5f / 65535.0f, 127.5f / 255.0f, 1.0f / 255.0f};
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    for (int p = 0; p < f.nplanes; ++p)
        for (uint32_t y = 0; y < f.height; ++y)
            for (size_t i = 0; i + 4 <= f.planes[p].row_len; i += 4) {
                float v;
                const uint32_t pick = rng() % 8;
                if (pick == 0)
                    v = specials[rng() % std::size(specials)];
                else if (pick == 1)
                    v = bits_float(static_cast<uint32_t>(rng()));
                else
                    v = unit(rng);
                if (avoid_fused_exception && float_bits(v) == kFusedRoundingException)
                    v = 0.0f;
                std::memcpy(f.planes[p].row(y) + i, &v, 4);
            }
}

struct ConvertTwin {
    std::string name;
    uint32_t src_fmt;
    uint32_t dst_fmt;
    PixelConvertKernel base;
    PixelConvertKernel twin;
    Need need;
};

std::vector<ConvertTwin> convert_twins()
{
    using pixel::select_convert_kernel;
    using pixel::select_premultiply_kernel;
    using pixel::select_unpremultiply_kernel;
    std::vector<ConvertTwin> t;
    auto straight = [&](uint32_t s, uint32_t d, uint32_t base_src, Need n) {
        t.push_back({"convert " + std::to_string(s) + "->" + std::to_string(d), s, d,
                     select_convert_kernel(base_src, d, false), select_convert_kernel(s, d, true), n});
    };
    // Entries whose twin is the twin of their own baseline.
    for (auto [s, d] : {std::pair{1u, 5u}, {1u, 6u}, {4u, 5u}, {4u, 6u}, {1u, 7u}, {1u, 8u}, {4u, 7u},
                        {4u, 8u}, {5u, 1u}, {5u, 4u}, {6u, 1u}, {5u, 7u}, {5u, 8u}, {6u, 7u}})
        straight(s, d, s, Need::Avx2);
    for (auto [s, d] : {std::pair{7u, 1u}, {7u, 4u}, {8u, 1u}, {7u, 5u}, {7u, 6u}, {8u, 5u}})
        straight(s, d, s, Need::Fma);
    // X targets of RGBX16 and RGBX32f: the twin of the RGBA source's kernel.
    straight(6, 4, 5, Need::Avx2);
    straight(6, 8, 5, Need::Avx2);
    straight(8, 4, 7, Need::Fma);
    straight(8, 6, 7, Need::Fma);
    for (uint32_t s : {34u, 36u})
        for (uint32_t d : {23u, 28u})
            straight(s, d, s, Need::Avx2);

    for (uint32_t d : {1u, 4u})
        t.push_back({"premultiply 1->" + std::to_string(d), 1, d, select_premultiply_kernel(1, d, false),
                     select_premultiply_kernel(1, d, true), Need::Avx2});
    for (uint32_t d : {7u, 8u})
        t.push_back({"premultiply 7->" + std::to_string(d), 7, d, select_premultiply_kernel(7, d, false),
                     select_premultiply_kernel(7, d, true), Need::Avx2});
    t.push_back({"premultiply_opaque_rgba8", 1, 1, pixel::premultiply_opaque_rgba8,
                 pixel::premultiply_opaque_rgba8_avx2, Need::Avx2});
    t.push_back({"premultiply_opaque_rgba32f", 7, 7, pixel::premultiply_opaque_rgba32f,
                 pixel::premultiply_opaque_rgba32f_avx2, Need::Avx2});
    for (auto [s, d, n] : {std::tuple{1u, 1u, Need::Fma}, {1u, 4u, Need::Fma}, {5u, 5u, Need::Fma},
                           {5u, 6u, Need::Fma}, {7u, 7u, Need::Avx2}, {7u, 8u, Need::Avx2}})
        t.push_back({"unpremultiply " + std::to_string(s) + "->" + std::to_string(d), s, d,
                     select_unpremultiply_kernel(s, d, false), select_unpremultiply_kernel(s, d, true), n});
    return t;
}

const uint32_t kWidths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 23, 24, 31, 32, 33, 34, 35,
                            39, 40, 47, 48, 63, 64, 65, 66, 100, 129};

TEST(Avx2Twins, ConversionKernelsMatchTheirBaselines)
{
    std::mt19937 rng(1234);
    for (const ConvertTwin& c : convert_twins()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.base, nullptr);
        ASSERT_NE(c.twin, nullptr);
        if (!can_run(c.need)) {
            GTEST_LOG_(INFO) << "skipped (processor cannot run it): " << c.name;
            continue;
        }
        ASSERT_NE(c.base, c.twin);
        const bool float_src = c.src_fmt == 7 || c.src_fmt == 8;
        const bool to_8bit = c.dst_fmt == 1 || c.dst_fmt == 4;
        for (uint32_t w : kWidths)
            for (uint32_t h : {1u, 3u}) {
                const size_t misalign = rng() % 4;
                const size_t pad = 4 * (rng() % 5);
                const uint32_t seed = rng();
                Frame src(c.src_fmt, w, h, pad, misalign, seed);
                src.randomize(rng);
                if (float_src)
                    randomize_floats(src, rng, to_8bit);
                Frame a(c.dst_fmt, w, h, 4 * (rng() % 5), rng() % 4, seed + 1);
                Frame b = a;
                const Frame before = a;
                run(c.base, a, src);
                run(c.twin, b, src);
                ASSERT_TRUE(a.same_bytes(b)) << "width " << w << " height " << h;
                ASSERT_TRUE(b.outside_rows_equal(before)) << "width " << w << " height " << h;
            }
    }
}

// Source pixels covering every (colour, alpha) byte pair, 256 rows of 256.
Frame all_byte_pairs()
{
    Frame f(1, 256, 256, 0);
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c)
            f.set_pixel(c, a, {double(c), double(255 - c), double(c ^ 0x5A), double(a)});
    return f;
}

TEST(Avx2Twins, EightBitAlphaKernelsOverEveryColourAlphaPair)
{
    const Frame src = all_byte_pairs();
    const struct {
        const char* name;
        PixelConvertKernel base, twin;
        Need need;
    } kernels[] = {
        {"premultiply_rgba8", pixel::premultiply_rgba8, pixel::premultiply_rgba8_avx2, Need::Avx2},
        {"premultiply_opaque_rgba8", pixel::premultiply_opaque_rgba8, pixel::premultiply_opaque_rgba8_avx2, Need::Avx2},
        {"unpremultiply_rgba8", pixel::unpremultiply_rgba8, pixel::unpremultiply_rgba8_avx2, Need::Fma},
    };
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.name);
        if (!can_run(k.need)) {
            GTEST_LOG_(INFO) << "skipped (processor cannot run it): " << k.name;
            continue;
        }
        Frame a(1, 256, 256, 0), b(1, 256, 256, 0);
        run(k.base, a, src);
        run(k.twin, b, src);
        for (uint32_t al = 0; al < 256; ++al)
            for (uint32_t c = 0; c < 256; ++c)
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(a.get(c, al, i), b.get(c, al, i))
                        << "colour " << c << " alpha " << al << " component " << i;
    }
}

// The background merge runs the opaque kernels in place.
TEST(Avx2Twins, OpaqueKernelsInPlace)
{
    if (!pixel::avx2_twins_usable())
        GTEST_SKIP() << "processor without AVX2";
    std::mt19937 rng(11);
    using Entry = std::tuple<uint32_t, PixelConvertKernel, PixelConvertKernel>;
    for (auto [fmt, base, twin] : {Entry{1u, pixel::premultiply_opaque_rgba8, pixel::premultiply_opaque_rgba8_avx2},
                                   Entry{7u, pixel::premultiply_opaque_rgba32f, pixel::premultiply_opaque_rgba32f_avx2}})
        for (uint32_t w : {7u, 8u, 13u, 37u}) {
            Frame a(fmt, w, 3, 4, 1, rng());
            a.randomize(rng);
            if (fmt == 7)
                randomize_floats(a, rng, false);
            Frame b = a;
            run(base, a, a);
            run(twin, b, b);
            EXPECT_TRUE(a.same_bytes(b)) << "format " << fmt << " width " << w;
        }
}

TEST(Avx2Twins, SixteenBitUnpremultiplyOverManyPairs)
{
    if (!pixel::fma_twins_usable())
        GTEST_SKIP() << "processor without AVX2 and FMA";
    // Every colour up to alpha + 2 for alphas 0..767, and random pairs.
    std::vector<std::array<uint32_t, 2>> pairs;
    for (uint32_t a = 0; a < 768; ++a)
        for (uint32_t c = 0; c <= a + 2; ++c)
            pairs.push_back({c, a});
    std::mt19937 rng(77);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t a = rng() & 0xFFFF;
        pairs.push_back({a ? static_cast<uint32_t>(rng() % (a + 1)) : 0, a});
        pairs.push_back({static_cast<uint32_t>(rng() & 0xFFFF), a});
    }
    const uint32_t width = 1024;
    const uint32_t height = static_cast<uint32_t>((pairs.size() + width - 1) / width);
    Frame src(5, width, height, 0);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const auto [c, a] = pairs[i % pairs.size()];
        src.set_pixel(i % width, i / width, {double(c), double(65535 - c), double(c / 2), double(a)});
    }
    Frame a(5, width, height, 0), b(5, width, height, 0);
    run(pixel::unpremultiply_rgba16, a, src);
    run(pixel::unpremultiply_rgba16_avx2, b, src);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(a.get(x, y, i), b.get(x, y, i)) << "colour " << src.get(x, y, i)
                                                          << " alpha " << src.get(x, y, 3);
}

// Floats around every rounding boundary k + 0.5 of the float-to-integer twins.
TEST(Avx2Twins, FloatToIntegerNearEveryRoundingBoundary)
{
    if (!pixel::fma_twins_usable())
        GTEST_SKIP() << "processor without AVX2 and FMA";
    for (uint32_t max : {255u, 65535u}) {
        std::vector<float> in;
        for (uint32_t k = 0; k < max; ++k) {
            const float centre = (static_cast<float>(k) + 0.5f) / static_cast<float>(max);
            const uint32_t u = float_bits(centre);
            for (int d = -8; d <= 8; ++d)
                if (u + d != kFusedRoundingException || max != 255)
                    in.push_back(bits_float(u + d));
        }
        const uint32_t n = static_cast<uint32_t>(in.size());
        const auto* s = reinterpret_cast<const uint8_t*>(in.data());
        std::vector<uint8_t> a(2 * size_t(n)), b(2 * size_t(n));
        if (max == 255) {
            pixel::plane_depth_32f_to_8(a.data(), s, 0, 0, n, 1);
            pixel::plane_depth_32f_to_8_avx2(b.data(), s, 0, 0, n, 1);
        } else {
            pixel::plane_depth_32f_to_16(a.data(), s, 0, 0, n, 1);
            pixel::plane_depth_32f_to_16_avx2(b.data(), s, 0, 0, n, 1);
        }
        EXPECT_EQ(a, b) << "maximum " << max;
    }
}

TEST(Avx2Twins, PlaneDepthKernelsMatchTheirBaselines)
{
    using PS = pixel::PlaneSample;
    const struct {
        const char* name;
        pixel::PlaneDepthKernel base, twin;
        size_t sb, db;
        Need need;
        bool float_src;
    } kernels[] = {
        {"8_to_10", pixel::plane_depth_8_to_10, pixel::plane_depth_8_to_10_avx2, 1, 2, Need::Avx2, false},
        {"8_to_16", pixel::plane_depth_8_to_16, pixel::plane_depth_8_to_16_avx2, 1, 2, Need::Avx2, false},
        {"8_to_32f", pixel::plane_depth_8_to_32f, pixel::plane_depth_8_to_32f_avx2, 1, 4, Need::Avx2, false},
        {"10_to_8", pixel::plane_depth_10_to_8, pixel::plane_depth_10_to_8_avx2, 2, 1, Need::Avx2, false},
        {"16_to_8", pixel::plane_depth_16_to_8, pixel::plane_depth_16_to_8_avx2, 2, 1, Need::Avx2, false},
        {"16_to_32f", pixel::plane_depth_16_to_32f, pixel::plane_depth_16_to_32f_avx2, 2, 4, Need::Avx2, false},
        {"32f_to_8", pixel::plane_depth_32f_to_8, pixel::plane_depth_32f_to_8_avx2, 4, 1, Need::Fma, true},
        {"32f_to_16", pixel::plane_depth_32f_to_16, pixel::plane_depth_32f_to_16_avx2, 4, 2, Need::Fma, true},
    };
    // The lookup hands out these twins.
    EXPECT_EQ(pixel::select_plane_depth_kernel(PS::U8, PS::U10, false), pixel::plane_depth_8_to_10);
    if (pixel::fma_twins_usable()) {
        EXPECT_EQ(pixel::select_plane_depth_kernel(PS::F32, PS::U8, true), pixel::plane_depth_32f_to_8_avx2);
    }

    std::mt19937 rng(99);
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.name);
        if (!can_run(k.need)) {
            GTEST_LOG_(INFO) << "skipped (processor cannot run it): " << k.name;
            continue;
        }
        for (uint32_t w : kWidths)
            for (uint32_t h : {1u, 2u}) {
                const size_t smis = rng() % 4, dmis = rng() % 4;
                const int64_t sls = static_cast<int64_t>(w * k.sb + 4 * (rng() % 4));
                const int64_t dls = static_cast<int64_t>(w * k.db + 4 * (rng() % 4));
                std::vector<uint8_t> src(2 * kGuard + size_t(sls) * h);
                for (auto& v : src)
                    v = static_cast<uint8_t>(rng());
                if (k.float_src) {
                    for (size_t i = kGuard + smis; i + 4 <= src.size() - kGuard; i += 4) {
                        float f = std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
                        if (rng() % 8 == 0)
                            f = bits_float(static_cast<uint32_t>(rng()));
                        if (float_bits(f) == kFusedRoundingException)
                            f = 0.0f;
                        std::memcpy(&src[i], &f, 4);
                    }
                }
                std::vector<uint8_t> a(2 * kGuard + size_t(dls) * h + 8);
                for (auto& v : a)
                    v = static_cast<uint8_t>(rng());
                const std::vector<uint8_t> before = a;
                std::vector<uint8_t> b = a;
                k.base(a.data() + kGuard + dmis, src.data() + kGuard + smis, dls, sls, w, h);
                k.twin(b.data() + kGuard + dmis, src.data() + kGuard + smis, dls, sls, w, h);
                ASSERT_EQ(a, b) << "width " << w << " height " << h;
                for (size_t i = 0; i < b.size(); ++i) {
                    const bool in_rows = i >= kGuard + dmis && i < kGuard + dmis + size_t(dls) * h &&
                                         (i - kGuard - dmis) % size_t(dls) < w * k.db;
                    if (!in_rows) {
                        ASSERT_EQ(b[i], before[i]) << "byte " << i << " width " << w;
                    }
                }
            }
    }
}

TEST(Avx2Twins, HalfSizeKernelsMatchTheirBaselines)
{
    if (!pixel::avx2_twins_usable())
        GTEST_SKIP() << "processor without AVX2";
    std::mt19937 rng(5);
    using Pair = std::pair<PixelConvertKernel, PixelConvertKernel>;
    for (auto [base, twin] : {Pair{pixel::half_size_rgba8, pixel::half_size_rgba8_avx2},
                              Pair{pixel::half_size_rgbx8_to_rgba8, pixel::half_size_rgbx8_to_rgba8_avx2}})
        for (uint32_t w : kWidths)
            for (uint32_t h : {1u, 2u, 3u, 5u}) {
                Frame src(1, w, h, 4 * (rng() % 4), rng() % 4, rng());
                src.randomize(rng);
                Frame a(1, w / 2, h / 2, 4 * (rng() % 4), rng() % 4, rng());
                Frame b = a;
                const Frame before = a;
                run(base, a, src, w, h);
                run(twin, b, src, w, h);
                ASSERT_TRUE(a.same_bytes(b)) << "width " << w << " height " << h;
                ASSERT_TRUE(b.outside_rows_equal(before)) << "width " << w << " height " << h;
            }
}

} // namespace
