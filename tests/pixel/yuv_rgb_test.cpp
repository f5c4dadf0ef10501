// Planar YUV to Packed RGBA8/RGBX8: every kernel of the lookup's table, on
// every instruction set the processor runs and the portable one, against a
// reference conversion written from the definitions (chroma samples at the
// places their siting gives, linear between the two nearest, BT.601/709/2020
// in floating point), over random pictures of every width parity; the
// vector kernels also byte for byte against the portable ones, out-of-range
// samples included.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pixel/pixel_layout.h"
#include "pixel/yuv_to_rgb.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

using pixel::YuvMatrix;
using pixel::YuvToRgbEntry;
using pixel::YuvToRgbKernel;
using pixel::YuvToRgbSetup;

struct YuvFormat {
    uint32_t depth;
    uint32_t hsub, vsub;
    bool alpha;
};

YuvFormat yuv_format(uint32_t f)
{
    switch (f) {
    case 22: return {8, 2, 2, false};
    case 23: return {8, 2, 1, false};
    case 24: return {8, 1, 1, false};
    case 25: return {8, 2, 2, true};
    case 26: return {8, 1, 1, true};
    case 27: return {10, 2, 2, false};
    case 28: return {10, 2, 1, false};
    case 29: return {10, 1, 1, false};
    case 30: return {10, 1, 1, true};
    case 31: return {12, 2, 1, false};
    case 32: return {12, 1, 1, false};
    case 33: return {12, 1, 1, true};
    default: ADD_FAILURE() << "no YUV format " << f; return {8, 1, 1, false};
    }
}

// A source picture: each plane in an allocation that ends with its last
// sample, so that a read past it is caught (AddressSanitizer), with `pad`
// bytes between rows.
struct YuvPicture {
    YuvFormat f;
    uint32_t width, height;
    std::array<std::vector<uint8_t>, 4> planes;
    std::array<uint32_t, 4> plane_w{}, plane_h{};
    std::array<int64_t, 4> linesize{};
    std::array<const uint8_t*, 4> ptrs{};

    YuvPicture(uint32_t fmt, uint32_t w, uint32_t h, size_t pad, std::mt19937& rng, uint32_t max_sample)
        : f(yuv_format(fmt)), width(w), height(h)
    {
        const int count = f.alpha ? 4 : 3;
        const uint32_t bytes = f.depth > 8 ? 2 : 1;
        for (int p = 0; p < count; ++p) {
            const bool chroma = p == 1 || p == 2;
            plane_w[p] = chroma ? (w + f.hsub - 1) / f.hsub : w;
            plane_h[p] = chroma ? (h + f.vsub - 1) / f.vsub : h;
            linesize[p] = static_cast<int64_t>(plane_w[p] * bytes + pad);
            planes[p].resize(static_cast<size_t>(linesize[p]) * (plane_h[p] - 1) + plane_w[p] * bytes);
            for (uint32_t y = 0; y < plane_h[p]; ++y)
                for (uint32_t x = 0; x < plane_w[p]; ++x)
                    set(p, x, y, static_cast<uint32_t>(rng() % (max_sample + 1)));
            ptrs[p] = planes[p].data();
        }
    }

    uint32_t get(int p, uint32_t x, uint32_t y) const
    {
        const uint8_t* at = planes[p].data() + y * linesize[p];
        if (f.depth == 8)
            return at[x];
        return static_cast<uint32_t>(at[2 * x] | (at[2 * x + 1] << 8));
    }
    void set(int p, uint32_t x, uint32_t y, uint32_t v)
    {
        uint8_t* at = planes[p].data() + y * linesize[p];
        if (f.depth == 8) {
            at[x] = static_cast<uint8_t>(v);
        } else {
            at[2 * x] = static_cast<uint8_t>(v);
            at[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
};

// One side of the reference's chroma interpolation: the chroma at luma
// position `pos` from samples sitting at first + step * k.
double interpolate(const std::vector<double>& c, double pos, double first, double step)
{
    const double k = (pos - first) / step;
    if (k <= 0)
        return c.front();
    if (k >= double(c.size() - 1))
        return c.back();
    const size_t i = static_cast<size_t>(std::floor(k));
    const double t = k - double(i);
    return c[i] * (1 - t) + c[i + 1] * t;
}

struct Colours {
    YuvMatrix matrix;
    bool full;
    uint32_t siting;
};

// The reference conversion of a whole picture: R, G, B, A of each pixel as
// real 8-bit values.
std::vector<std::array<double, 4>> reference(const YuvPicture& pic, const Colours& col, bool rgbx)
{
    const YuvFormat& f = pic.f;
    const double max = double((1u << f.depth) - 1);
    const auto sample = [&](int p, uint32_t i, uint32_t j) { return std::min(double(pic.get(p, i, j)), max); };
    // Chroma sample k sits at first + step * k (luma samples) in each direction.
    const bool cosited = col.siting % 2 == 0 || col.siting > 5;
    const double h_first = f.hsub == 1 || cosited ? 0.0 : 0.5;
    double v_first = 0.0;
    if (f.vsub == 2) {
        const uint32_t s = col.siting > 5 ? 0 : col.siting;
        v_first = s <= 1 ? 0.5 : s <= 3 ? 0.0 : 1.0;
    }
    // The chroma of every pixel of plane p.
    const auto chroma = [&](int p) {
        std::vector<std::vector<double>> rows; // chroma rows, interpolated at every luma column
        for (uint32_t j = 0; j < pic.plane_h[p]; ++j) {
            std::vector<double> row;
            for (uint32_t i = 0; i < pic.plane_w[p]; ++i)
                row.push_back(sample(p, i, j));
            std::vector<double> at_x;
            for (uint32_t x = 0; x < pic.width; ++x)
                at_x.push_back(interpolate(row, double(x), h_first, double(f.hsub)));
            rows.push_back(at_x);
        }
        std::vector<double> out;
        for (uint32_t y = 0; y < pic.height; ++y)
            for (uint32_t x = 0; x < pic.width; ++x) {
                std::vector<double> column;
                for (const auto& r : rows)
                    column.push_back(r[x]);
                out.push_back(interpolate(column, double(y), v_first, double(f.vsub)));
            }
        return out;
    };
    const std::vector<double> cbs = chroma(1), crs = chroma(2);
    double kr = 0.2126, kb = 0.0722;
    if (col.matrix == YuvMatrix::Bt601) {
        kr = 0.299;
        kb = 0.114;
    } else if (col.matrix == YuvMatrix::Bt2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double steps = double(1u << (f.depth - 8));
    const double mid = double(1u << (f.depth - 1));
    const auto to8 = [](double v) { return std::clamp(v * 255.0, 0.0, 255.0); };
    std::vector<std::array<double, 4>> rgba;
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 0; x < pic.width; ++x) {
            const size_t i = size_t(y) * pic.width + x;
            const double yn = col.full ? sample(0, x, y) / max : (sample(0, x, y) - 16 * steps) / (219 * steps);
            const double cb = col.full ? (cbs[i] - mid) / max : (cbs[i] - mid) / (224 * steps);
            const double cr = col.full ? (crs[i] - mid) / max : (crs[i] - mid) / (224 * steps);
            const double r = yn + 2 * (1 - kr) * cr;
            const double b = yn + 2 * (1 - kb) * cb;
            const double g = (yn - kr * r - kb * b) / (1 - kr - kb);
            const double a = f.alpha && !rgbx ? double(uint32_t(sample(3, x, y)) >> (f.depth - 8)) : 255.0;
            rgba.push_back({to8(r), to8(g), to8(b), a});
        }
    return rgba;
}

struct Kernel {
    std::string name;
    YuvToRgbEntry entry;
    YuvToRgbKernel fn;
};

// Every kernel of the table the processor runs, the portable ones first.
std::vector<Kernel> kernels()
{
    std::vector<Kernel> k;
    for (const YuvToRgbEntry& e : pixel::yuv_to_rgb_kernels()) {
        const std::string pair = std::to_string(e.src_fmt) + "->" + std::to_string(e.dst_fmt);
        EXPECT_NE(e.portable, nullptr) << pair;
        k.push_back({"portable " + pair, e, e.portable});
        if (e.avx2 && pixel::avx2_twins_usable())
            k.push_back({"avx2 " + pair, e, e.avx2});
        else if (e.avx2)
            GTEST_LOG_(INFO) << "skipped (processor cannot run it): avx2 " << pair;
    }
    return k;
}

const uint32_t kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 19, 20, 21, 31, 32, 33, 34, 35, 36, 37,
                            38, 39, 40, 41, 47, 48, 49, 50, 63, 64, 65, 66, 67, 97, 130, 131};

void convert(YuvToRgbKernel k, Frame& out, const YuvPicture& pic, const YuvToRgbSetup& s, uint32_t first,
             uint32_t end)
{
    k(out.dst(), pic.ptrs.data(), out.ls(), pic.linesize.data(), pic.width, pic.height, first, end, s);
}

TEST(YuvToRgb, EveryKernelAgreesWithTheReference)
{
    std::mt19937 rng(2024);
    const YuvMatrix matrices[] = {YuvMatrix::Bt709, YuvMatrix::Bt601, YuvMatrix::Bt2020};
    for (const Kernel& k : kernels()) {
        SCOPED_TRACE(k.name);
        const YuvFormat f = yuv_format(k.entry.src_fmt);
        const bool rgbx = k.entry.dst_fmt == PixFmt_PackedRGBX8;
        int worst = 0;
        int round = 0;
        for (uint32_t w : kWidths)
            for (uint32_t h : {1u, 2u, 3u, 6u}) {
                // Every siting at every width; matrices and ranges in turn.
                for (uint32_t siting = 0; siting <= 6; ++siting, ++round) {
                    const Colours col{matrices[round % 3], (round / 3) % 2 == 1, siting};
                    YuvToRgbSetup s{};
                    ASSERT_TRUE(pixel::yuv_to_rgb_setup(k.entry.src_fmt, col.matrix, col.full, siting, &s));
                    const YuvPicture pic(k.entry.src_fmt, w, h, rng() % 3 * (f.depth > 8 ? 2 : 1), rng,
                                         (1u << f.depth) - 1);
                    Frame out(k.entry.dst_fmt, w, h, 4 * (rng() % 3), rng() % 4, rng());
                    const Frame before = out;
                    convert(k.fn, out, pic, s, 0, h);
                    ASSERT_TRUE(out.outside_rows_equal(before)) << "width " << w << " height " << h;
                    const std::vector<std::array<double, 4>> ref = reference(pic, col, rgbx);
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < w; ++x) {
                            const std::array<double, 4>& want = ref[size_t(y) * w + x];
                            for (int c = 0; c < 4; ++c) {
                                const double d = std::fabs(out.get(x, y, c) - want[c]);
                                worst = std::max(worst, int(std::ceil(d - 0.5)));
                                ASSERT_LE(d, c == 3 ? 0.0 : 1.0)
                                    << "width " << w << " height " << h << " pixel " << x << "," << y
                                    << " component " << c << " siting " << siting << " matrix "
                                    << int(col.matrix) << " full " << col.full;
                            }
                        }
                }
            }
        EXPECT_LE(worst, 1);
    }
}

// The vector kernels write the portable kernels' bytes, samples above the
// format's range (damaged pictures) included, for every siting and over row
// ranges (the bands a frame is converted in).
TEST(YuvToRgb, VectorKernelsWriteThePortableBytes)
{
    std::mt19937 rng(77);
    bool ran = false;
    for (const Kernel& k : kernels()) {
        if (k.fn == k.entry.portable)
            continue;
        ran = true;
        SCOPED_TRACE(k.name);
        const YuvFormat f = yuv_format(k.entry.src_fmt);
        // Every value a 16-bit container can hold.
        const uint32_t max_sample = f.depth > 8 ? 0xFFFFu : 0xFFu;
        for (uint32_t w : kWidths)
            for (uint32_t siting = 0; siting <= 6; ++siting) {
                const uint32_t h = 5;
                YuvToRgbSetup s{};
                ASSERT_TRUE(pixel::yuv_to_rgb_setup(k.entry.src_fmt, YuvMatrix(siting % 3), siting % 2 == 1,
                                                    siting, &s));
                const YuvPicture pic(k.entry.src_fmt, w, h, 0, rng, max_sample);
                Frame a(k.entry.dst_fmt, w, h, 4, rng() % 4, rng());
                Frame b = a;
                const Frame before = a;
                const uint32_t split = 1 + rng() % (h - 1);
                convert(k.entry.portable, a, pic, s, 0, h);
                convert(k.fn, b, pic, s, split, h);
                convert(k.fn, b, pic, s, 0, split);
                ASSERT_TRUE(a.same_bytes(b)) << "width " << w << " siting " << siting;
                ASSERT_TRUE(b.outside_rows_equal(before)) << "width " << w;
            }
    }
    if (!ran)
        GTEST_SKIP() << "this processor runs no vector kernel of the table";
}

// The lookup hands out, for every pair of the table, a kernel that converts
// that pair (against the reference), and a vector kernel only when asked
// for on a processor that reports AVX2 (its own CPUID, not the library's
// check); nothing for a pair outside the table.
TEST(YuvToRgb, LookupHandsOutAKernelOfThePair)
{
    std::vector<YuvToRgbKernel> vector_kernels;
    for (const YuvToRgbEntry& e : pixel::yuv_to_rgb_kernels())
        if (e.avx2)
            vector_kernels.push_back(e.avx2);
    __builtin_cpu_init();
    const bool processor_avx2 = __builtin_cpu_supports("avx2");
    std::mt19937 rng(31);
    const Colours col{YuvMatrix::Bt709, false, 0};
    for (const YuvToRgbEntry& e : pixel::yuv_to_rgb_kernels())
        for (bool use_avx2 : {false, true}) {
            SCOPED_TRACE(testing::Message() << e.src_fmt << "->" << e.dst_fmt << " vector " << use_avx2);
            const YuvToRgbKernel k = pixel::select_yuv_to_rgb_kernel(e.src_fmt, e.dst_fmt, use_avx2);
            ASSERT_NE(k, nullptr);
            const bool is_vector =
                std::find(vector_kernels.begin(), vector_kernels.end(), k) != vector_kernels.end();
            EXPECT_EQ(is_vector, use_avx2 && processor_avx2 && e.avx2 != nullptr);
            YuvToRgbSetup s{};
            ASSERT_TRUE(pixel::yuv_to_rgb_setup(e.src_fmt, col.matrix, col.full, col.siting, &s));
            const uint32_t w = 19, h = 3;
            const YuvPicture pic(e.src_fmt, w, h, 0, rng, (1u << yuv_format(e.src_fmt).depth) - 1);
            Frame out(e.dst_fmt, w, h);
            convert(k, out, pic, s, 0, h);
            const std::vector<std::array<double, 4>> ref = reference(pic, col, e.dst_fmt == PixFmt_PackedRGBX8);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_LE(std::fabs(out.get(x, y, c) - ref[size_t(y) * w + x][c]), c == 3 ? 0.0 : 1.0)
                            << "pixel " << x << "," << y << " component " << c;
        }
    EXPECT_EQ(pixel::select_yuv_to_rgb_kernel(PixFmt_PlanarYUV420, PixFmt_PackedRGB8, false), nullptr);
    EXPECT_EQ(pixel::select_yuv_to_rgb_kernel(PixFmt_PackedUYVY422, PixFmt_PackedRGBA8, false), nullptr);
    YuvToRgbSetup s{};
    EXPECT_FALSE(pixel::yuv_to_rgb_setup(PixFmt_PackedUYVY422, YuvMatrix::Bt709, false, 0, &s));
}

// Known colours exactly: limited-range black, white and mid grey, and the
// 75 % bars of BT.709 at 10 bits, on every kernel of 10-bit 4:2:2.
TEST(YuvToRgb, BarsOfKnownValues)
{
    struct Bar {
        uint32_t y, cb, cr;
        std::array<int, 3> rgb;
    };
    // 10-bit BT.709 75 % bars (SMPTE RP 219) and the grey scale's ends.
    const Bar bars[] = {{64, 512, 512, {0, 0, 0}},      {940, 512, 512, {255, 255, 255}},
                        {721, 512, 512, {191, 191, 191}}, {674, 176, 543, {191, 191, 0}},
                        {581, 589, 176, {0, 191, 191}},   {534, 253, 207, {0, 191, 0}},
                        {251, 771, 817, {191, 0, 191}},   {204, 435, 848, {191, 0, 0}},
                        {111, 848, 481, {0, 0, 191}}};
    for (const Kernel& k : kernels()) {
        if (k.entry.src_fmt != PixFmt_PlanarYUV422_10LE || k.entry.dst_fmt != PixFmt_PackedRGBA8)
            continue;
        SCOPED_TRACE(k.name);
        YuvToRgbSetup s{};
        ASSERT_TRUE(pixel::yuv_to_rgb_setup(k.entry.src_fmt, YuvMatrix::Bt709, false, 0, &s));
        for (const Bar& bar : bars) {
            std::mt19937 rng(1);
            YuvPicture pic(k.entry.src_fmt, 40, 2, 0, rng, 0);
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 40; ++x) {
                    pic.set(0, x, y, bar.y);
                    if (x < pic.plane_w[1]) {
                        pic.set(1, x, y, bar.cb);
                        pic.set(2, x, y, bar.cr);
                    }
                }
            Frame out(k.entry.dst_fmt, 40, 2, 0);
            convert(k.fn, out, pic, s, 0, 2);
            for (uint32_t x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(out.get(x, 1, c), bar.rgb[c], 1) << "bar " << bar.y << " pixel " << x;
        }
    }
}

} // namespace
