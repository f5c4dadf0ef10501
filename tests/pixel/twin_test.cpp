// Every AVX2 twin against its baseline kernel: same inputs, the same output
// bytes, and nothing written outside the rows. Twins the processor cannot
// run are skipped.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <tuple>

#include "pixel/pixel_kernels.h"
#include "pixel_test_util.h"

using namespace pixel_test;
using pixel::PixelConvertKernel;

namespace {

using pixel::TwinIsa;

// Any value other than Avx2Fma is treated as needing AVX2 alone, so a new TwinIsa value with
// further demands needs its own branch here.
bool can_run(TwinIsa isa)
{
    return isa == TwinIsa::Avx2Fma ? pixel::fma_twins_usable() : pixel::avx2_twins_usable();
}

// The one float whose fused rounding differs from the baseline's (8-bit
// targets): the largest float below 0.5 / 255.
constexpr uint32_t kFusedRoundingException = 0x3B008080u;

// Fills float components with a mix of ordinary, boundary and odd values.
void randomize_floats(Frame& f, std::mt19937& rng, bool avoid_fused_exception)
{
    // Includes the floats directly above and below kFusedRoundingException, so both sides of that
    // boundary are exercised while the exception itself can be left out.
    const float specials[] = {0.0f, -0.0f, 1.0f, 0.5f, -1.0f, 2.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              bits_float(0x3B008081u), bits_float(0x3B00807Fu),
                              0.5f / 65535.0f, 127.5f / 255.0f, 1.0f / 255.0f};
    // The range reaches a quarter beyond 0 and 1 on each side, so about a third of these values
    // have to be clamped by integer targets.
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    // Walks each row in steps of four bytes from its start, so it suits only formats with 4-byte
    // components. Padding and guard bytes are left alone.
    for (int p = 0; p < f.nplanes; ++p)
        for (uint32_t y = 0; y < f.height; ++y)
            for (size_t i = 0; i + 4 <= f.planes[p].row_len; i += 4) {
                float v;
                // One value in eight comes from the specials and one in eight from random bits,
                // which may be NaN, infinite or huge. The other six are ordinary values near 0..1.
                const uint32_t pick = rng() % 8;
                if (pick == 0)
                    v = specials[rng() % std::size(specials)];
                else if (pick == 1)
                    v = bits_float(static_cast<uint32_t>(rng()));
                else
                    v = unit(rng);
                // Tested after the choice because random bits or the uniform range could produce
                // the value too. Comparing bit patterns hits exactly this float and leaves its
                // neighbours in the data.
                if (avoid_fused_exception && float_bits(v) == kFusedRoundingException)
                    v = 0.0f;
                // Frames may start at a misaligned address, so the float is copied in bytewise
                // rather than stored through a float pointer.
                std::memcpy(f.planes[p].row(y) + i, &v, 4);
            }
}

// One comparison to run: `base` and `twin` get the same source in src_fmt and must write identical
// dst_fmt bytes. It is separate from pixel::ConvertTwin, which lists only the twin and the formats
// needed to look up its baseline.
struct ConvertTwin {
    std::string name;
    uint32_t src_fmt;
    uint32_t dst_fmt;
    PixelConvertKernel base;
    PixelConvertKernel twin;
    TwinIsa need;
    PixelConvertKernel handed_out; // what the lookup gives with AVX2 allowed; null for kernels called by name
};

// Every twin the lookups can hand out, from their twin lists, each with the
// baseline that writes the same bytes; then the twins called by name.
std::vector<ConvertTwin> convert_twins()
{
    using Select = PixelConvertKernel (*)(uint32_t, uint32_t, bool);
    // Gives the three lookups one signature so that a single loop can expand their lists. A twin
    // added to one of those lists is then tested without any change here.
    const struct {
        const char* name;
        std::span<const pixel::ConvertTwin> twins;
        Select select;
    } lookups[] = {
        {"convert", pixel::convert_twins(),
         [](uint32_t s, uint32_t d, bool avx2) { return pixel::select_convert_kernel(s, d, avx2); }},
        {"premultiply", pixel::premultiply_twins(), pixel::select_premultiply_kernel},
        {"unpremultiply", pixel::unpremultiply_twins(), pixel::select_unpremultiply_kernel},
    };
    std::vector<ConvertTwin> t;
    // The baseline is looked up by base_src_fmt with AVX2 off, since it may be registered under
    // another source format than the twin. The last field asks for the twin's own src_fmt with
    // AVX2 on, so the test can confirm that the listed twin is really the one returned.
    for (const auto& l : lookups)
        for (const pixel::ConvertTwin& e : l.twins)
            t.push_back({std::string(l.name) + " " + std::to_string(e.src_fmt) + "->" + std::to_string(e.dst_fmt),
                         e.src_fmt, e.dst_fmt, l.select(e.base_src_fmt, e.dst_fmt, false), e.twin, e.isa,
                         l.select(e.src_fmt, e.dst_fmt, true)});
    // These kernels do not come from the lookup lists, so the pair is named directly and the null
    // last field turns off the check of the lookup result.
    t.push_back({"premultiply_opaque_rgba8", PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, pixel::premultiply_opaque_rgba8,
                 pixel::premultiply_opaque_rgba8_avx2, TwinIsa::Avx2, nullptr});
    t.push_back({"premultiply_opaque_rgba32f", PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE, pixel::premultiply_opaque_rgba32f,
                 pixel::premultiply_opaque_rgba32f_avx2, TwinIsa::Avx2, nullptr});
    return t;
}

// Small widths leave little or nothing for a vector loop, and the values around 8, 16, 32, 48 and
// 64 give full steps with and without a remainder. Width 0 requires that nothing is written at
// all.
const uint32_t kWidths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 23, 24, 31, 32, 33, 34, 35,
                            39, 40, 47, 48, 63, 64, 65, 66, 100, 129};

TEST(Avx2Twins, ConversionKernelsMatchTheirBaselines)
{
    std::mt19937 rng(1234);
    for (const ConvertTwin& c : convert_twins()) {
        SCOPED_TRACE(c.name);
        // Both pointers are checked before the processor test, so a broken table entry fails even
        // on machines that would skip the twin.
        ASSERT_NE(c.base, nullptr);
        ASSERT_NE(c.twin, nullptr);
        if (!can_run(c.need)) {
            GTEST_LOG_(INFO) << "skipped (processor cannot run it): " << c.name;
            continue;
        }
        // If the lookup returned the same function for both, the comparison below would pass
        // without testing anything.
        ASSERT_NE(c.base, c.twin);
        if (c.handed_out) {
            EXPECT_EQ(c.handed_out, c.twin) << "the lookup does not hand out its listed twin";
        }
        // Plain random bytes rarely form floats near 0..1, so these sources are refilled by
        // randomize_floats. Only 8-bit targets need the fused rounding exception kept out of the
        // data.
        const bool float_src = c.src_fmt == PixFmt_PackedRGBA32fLE || c.src_fmt == PixFmt_PackedRGBX32fLE;
        const bool to_8bit = c.dst_fmt == PixFmt_PackedRGBA8 || c.dst_fmt == PixFmt_PackedRGBX8;
        for (uint32_t w : kWidths)
            for (uint32_t h : {1u, 3u}) {
                // Starts 0 to 3 bytes off and adds 0 to 16 bytes of padding in steps of four, so
                // 16-bit and float components can lie at addresses that are not multiples of their
                // size.
                const size_t misalign = rng() % 4;
                const size_t pad = 4 * (rng() % 5);
                const uint32_t seed = rng();
                Frame src(c.src_fmt, w, h, pad, misalign, seed);
                src.randomize(rng);
                if (float_src)
                    randomize_floats(src, rng, to_8bit);
                Frame a(c.dst_fmt, w, h, 4 * (rng() % 5), rng() % 4, seed + 1);
                // The copy is taken before either kernel runs, so both targets begin with the same
                // random rows, padding and guards. Any difference afterwards comes from the
                // kernels.
                Frame b = a;
                const Frame before = a;
                run(c.base, a, src);
                run(c.twin, b, src);
                // same_bytes compares the whole buffers, padding and guards included. Once it
                // holds, checking only b against `before` on the next line proves the same for the
                // baseline's target.
                ASSERT_TRUE(a.same_bytes(b)) << "width " << w << " height " << h;
                ASSERT_TRUE(b.outside_rows_equal(before)) << "width " << w << " height " << h;
            }
    }
}

// Source pixels covering every (colour, alpha) byte pair, 256 rows of 256.
Frame all_byte_pairs()
{
    Frame f(PixFmt_PackedRGBA8, 256, 256, 0);
    // The row is the alpha and the column the colour. c, 255 - c and c ^ 0x5A each run through all
    // 256 values along a row, so every colour component meets every alpha, including alpha 0 and
    // colours greater than alpha.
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
        TwinIsa need;
    } kernels[] = {
        {"premultiply_rgba8", pixel::premultiply_rgba8, pixel::premultiply_rgba8_avx2, TwinIsa::Avx2},
        {"premultiply_opaque_rgba8", pixel::premultiply_opaque_rgba8, pixel::premultiply_opaque_rgba8_avx2,
         TwinIsa::Avx2},
        {"unpremultiply_rgba8", pixel::unpremultiply_rgba8, pixel::unpremultiply_rgba8_avx2, TwinIsa::Avx2Fma},
    };
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.name);
        if (!can_run(k.need)) {
            GTEST_LOG_(INFO) << "skipped (processor cannot run it): " << k.name;
            continue;
        }
        // Both frames use the default seed and so start out with identical bytes; a pixel that
        // only one kernel skipped would still show as a difference unless the other happened to
        // write the old value.
        Frame a(PixFmt_PackedRGBA8, 256, 256, 0), b(PixFmt_PackedRGBA8, 256, 256, 0);
        run(k.base, a, src);
        run(k.twin, b, src);
        // Components are compared one by one so that a failure names its input. The reported
        // colour is the column, which is the value of component 0 only: at column 10, component 1
        // held 245.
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
    // Unpacks each format with its baseline and twin. One plane start offset of 1 byte is used
    // throughout, so the in-place runs are always misaligned.
    for (auto [fmt, base, twin] : {Entry{PixFmt_PackedRGBA8, pixel::premultiply_opaque_rgba8, pixel::premultiply_opaque_rgba8_avx2},
                                   Entry{PixFmt_PackedRGBA32fLE, pixel::premultiply_opaque_rgba32f,
                                         pixel::premultiply_opaque_rgba32f_avx2}})
        for (uint32_t w : {7u, 8u, 13u, 37u}) {
            Frame a(fmt, w, 3, 4, 1, rng());
            a.randomize(rng);
            // The target is float here, so the value excluded for 8-bit targets can stay in.
            if (fmt == PixFmt_PackedRGBA32fLE)
                randomize_floats(a, rng, false);
            Frame b = a;
            // Target and source are the same frame, so a kernel has to read a pixel before it
            // overwrites it. b was copied before this call and still holds the original pixels for
            // the twin.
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
    // Going to alpha + 2 covers ratios just above one, where the result would pass the 16-bit
    // maximum. This part yields 296832 pairs.
    for (uint32_t a = 0; a < 768; ++a)
        for (uint32_t c = 0; c <= a + 2; ++c)
            pairs.push_back({c, a});
    std::mt19937 rng(77);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t a = rng() & 0xFFFF;
        // The first pair keeps the colour at or below alpha, as in properly premultiplied pixels;
        // the second takes any colour, so many of those exceed alpha.
        pairs.push_back({a ? static_cast<uint32_t>(rng() % (a + 1)) : 0, a});
        pairs.push_back({static_cast<uint32_t>(rng() & 0xFFFF), a});
    }
    const uint32_t width = 1024;
    // Rounds up to whole rows: 296832 + 400000 = 696832 pairs need 680.5 rows of 1024, so 681 are
    // used.
    const uint32_t height = static_cast<uint32_t>((pairs.size() + width - 1) / width);
    Frame src(PixFmt_PackedRGBA16LE, width, height, 0);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        // The modulo refills the rest of the last row from the start of the list; here the final
        // 512 pixels repeat the first 512 pairs.
        const auto [c, a] = pairs[i % pairs.size()];
        // Each pixel tests three colours against one alpha. 65535 - c is far above the alpha for
        // small c and a, which adds cases well beyond the maximum to those in the list.
        src.set_pixel(i % width, i / width, {double(c), double(65535 - c), double(c / 2), double(a)});
    }
    Frame a(PixFmt_PackedRGBA16LE, width, height, 0), b(PixFmt_PackedRGBA16LE, width, height, 0);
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
            // The input at which the scaled value sits halfway between k and k + 1. One step to
            // either side may round differently, so this is where a fused and a separate multiply
            // and add would part.
            const float centre = (static_cast<float>(k) + 0.5f) / static_cast<float>(max);
            const uint32_t u = float_bits(centre);
            // Neighbouring bit patterns of positive floats are neighbouring floats, so this takes
            // the 17 floats centred on the boundary. A negative d wraps in unsigned arithmetic and
            // still subtracts as intended.
            for (int d = -8; d <= 8; ++d)
                if (u + d != kFusedRoundingException || max != 255)
                    in.push_back(bits_float(u + d));
        }
        const uint32_t n = static_cast<uint32_t>(in.size());
        const auto* s = reinterpret_cast<const uint8_t*>(in.data());
        // Sized for 16-bit output. In the 8-bit pass the second half stays zero in both vectors
        // and compares equal, unless a kernel writes past its n bytes.
        std::vector<uint8_t> a(2 * size_t(n)), b(2 * size_t(n));
        if (max == 255) {
            // Everything is one row of n samples, so there is no next row to step to and line
            // sizes of 0 are enough.
            pixel::plane_depth_32f_to_8(a.data(), s, 0, 0, n, 1);
            pixel::plane_depth_32f_to_8_avx2(b.data(), s, 0, 0, n, 1);
        } else {
            pixel::plane_depth_32f_to_16(a.data(), s, 0, 0, n, 1);
            pixel::plane_depth_32f_to_16_avx2(b.data(), s, 0, 0, n, 1);
        }
        EXPECT_EQ(a, b) << "maximum " << max;
    }
}

// Bytes of one sample of a plane, and its name in the kernel names.
size_t sample_bytes(pixel::PlaneSample s)
{
    return s == pixel::PlaneSample::U8 ? 1 : s == pixel::PlaneSample::F32 ? 4 : 2;
}

std::string sample_name(pixel::PlaneSample s)
{
    // Indexed by the numeric value of the enumerator, so the order here must follow the
    // declaration order of PlaneSample, and a new type needs an entry.
    static const char* const names[] = {"8", "10", "12", "16", "32f"};
    return names[static_cast<int>(s)];
}

TEST(Avx2Twins, PlaneDepthKernelsMatchTheirBaselines)
{
    using PS = pixel::PlaneSample;
    // Collects all a run needs, with sb and db being the bytes per source and target sample.
    // float_src marks sources that need meaningful floats instead of random bytes.
    struct Kernel {
        std::string name;
        pixel::PlaneDepthKernel base, twin, handed_out;
        size_t sb, db;
        TwinIsa need;
        bool float_src;
    };
    std::vector<Kernel> kernels;
    for (const pixel::PlaneDepthTwin& t : pixel::plane_depth_twins())
        kernels.push_back({sample_name(t.from) + "_to_" + sample_name(t.to),
                           pixel::select_plane_depth_kernel(t.from, t.to, false), t.twin,
                           pixel::select_plane_depth_kernel(t.from, t.to, true), sample_bytes(t.from),
                           sample_bytes(t.to), t.isa, t.from == PS::F32});
    // Without AVX2 allowed the lookup hands out the baseline.
    EXPECT_EQ(pixel::select_plane_depth_kernel(PS::U8, PS::U10, false), pixel::plane_depth_8_to_10);

    std::mt19937 rng(99);
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.base, nullptr);
        if (!can_run(k.need)) {
            GTEST_LOG_(INFO) << "skipped (processor cannot run it): " << k.name;
            continue;
        }
        ASSERT_NE(k.base, k.twin);
        EXPECT_EQ(k.handed_out, k.twin) << "the lookup does not hand out its listed twin";
        for (uint32_t w : kWidths)
            for (uint32_t h : {1u, 2u}) {
                const size_t smis = rng() % 4, dmis = rng() % 4;
                // Padding is 0 to 12 bytes in steps of four, so a line size is always a multiple
                // of the sample size, while smis and dmis shift the plane start by up to 3 bytes.
                const int64_t sls = static_cast<int64_t>(w * k.sb + 4 * (rng() % 4));
                const int64_t dls = static_cast<int64_t>(w * k.db + 4 * (rng() % 4));
                std::vector<uint8_t> src(2 * kGuard + size_t(sls) * h);
                for (auto& v : src)
                    v = static_cast<uint8_t>(rng());
                if (k.float_src) {
                    // One walk covers all rows and their padding. That works because a float line
                    // size is a multiple of 4, so the steps fall on sample boundaries in the
                    // second row as well.
                    for (size_t i = kGuard + smis; i + 4 <= src.size() - kGuard; i += 4) {
                        float f = std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
                        if (rng() % 8 == 0)
                            f = bits_float(static_cast<uint32_t>(rng()));
                        // Removed for every target type here, unlike in randomize_floats, where
                        // the caller decides.
                        if (float_bits(f) == kFusedRoundingException)
                            f = 0.0f;
                        std::memcpy(&src[i], &f, 4);
                    }
                }
                // The 8 additional bytes keep a full guard behind the last row even when dmis
                // moves the plane by 3.
                std::vector<uint8_t> a(2 * kGuard + size_t(dls) * h + 8);
                for (auto& v : a)
                    v = static_cast<uint8_t>(rng());
                const std::vector<uint8_t> before = a;
                std::vector<uint8_t> b = a;
                k.base(a.data() + kGuard + dmis, src.data() + kGuard + smis, dls, sls, w, h);
                k.twin(b.data() + kGuard + dmis, src.data() + kGuard + smis, dls, sls, w, h);
                ASSERT_EQ(a, b) << "width " << w << " height " << h;
                for (size_t i = 0; i < b.size(); ++i) {
                    // The range test must come before the modulo: at width 0 without padding dls
                    // is 0, the range is empty and the division is never reached. With 3 two-byte
                    // samples, dls 10 and dmis 1, bytes 65 to 70 belong to row 0 and 71 to 74 are
                    // padding.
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
                Frame src(PixFmt_PackedRGBA8, w, h, 4 * (rng() % 4), rng() % 4, rng());
                src.randomize(rng);
                // Halving rounds down, so 5 x 3 gives 2 x 1. Width 1 or height 1 leaves an empty
                // target, and then the kernels may not write anything.
                Frame a(PixFmt_PackedRGBA8, w / 2, h / 2, 4 * (rng() % 4), rng() % 4, rng());
                Frame b = a;
                const Frame before = a;
                // The source size is passed in full, odd values included; dropping the last column
                // or row is left to the kernels, and both must do it alike.
                run(base, a, src, w, h);
                run(twin, b, src, w, h);
                ASSERT_TRUE(a.same_bytes(b)) << "width " << w << " height " << h;
                ASSERT_TRUE(b.outside_rows_equal(before)) << "width " << w << " height " << h;
            }
}

} // namespace
