// Planar YUV to Packed RGBA8/RGBX8: the fixed-point set-up of a source's
// colours, the portable kernels and the lookup over every instruction
// set's kernels.

#include <array>
#include <cmath>

#include "pixel/avx2_twins.h"
#include "pixel/twin_gate.h"
#include "pixel/yuv_rgb_rules.h"
#include "pixel/yuv_to_rgb.h"

namespace pixel {
namespace {

// A class template because yuv_kernel_table takes the kernels as a template argument and reads
// K<L>::run for each layout. yuv_frame picks the rows, and the lambda converts each one whole,
// from pixel 0 to width.
template <class L>
struct PortableYuv {
    static void run(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dst_ls, const int64_t* src_ls,
                    uint32_t width, uint32_t height, uint32_t first_row, uint32_t end_row, const YuvToRgbSetup& s)
    {
        yuv_frame<L>(dst, src, dst_ls, src_ls, width, height, first_row, end_row, s,
                     [&](const YuvRow& r) { yuv_pixels<L>(r, 0, width, s); });
    }
};

constexpr YuvToRgbTable kPortable = yuv_kernel_table<PortableYuv>();

// Rounds to nearest, halves away from zero. The caller keeps the value within int16_t, as the cast
// does not saturate.
int16_t fixed(double v)
{
    return static_cast<int16_t>(std::lround(v));
}

} // namespace

bool yuv_to_rgb_setup(uint32_t src_fmt, YuvMatrix matrix, bool full_range, uint32_t siting, YuvToRgbSetup* out)
{
    const YuvSourceFormat* format = yuv_source_format(src_fmt);
    if (!format)
        return false;
    const uint32_t depth = format->depth;
    const auto [kr, kb] = yuv_matrix_weights(matrix);
    const double kg = 1.0 - kr - kb;
    const double steps = static_cast<double>(1u << (depth - 8)); // codes per 8-bit code
    const double max = static_cast<double>((1u << depth) - 1);
    // 8-bit RGB per luma code and per chroma code.
    const double luma = full_range ? 255.0 / max : 255.0 / (219.0 * steps);
    const double chroma = full_range ? 255.0 / max : 255.0 / (224.0 * steps);
    const int32_t luma_offset = full_range ? 0 : static_cast<int32_t>(16u << (depth - 8));

    YuvToRgbSetup s{};
    // The shift grows with the depth so that the factors keep their size: limited-range ky is 255
    // / 219 x 2^14 = 19077 at 8, 10 and 12 bits alike, which fits int16_t.
    s.shift = 6 + depth;
    const double one = static_cast<double>(1u << s.shift);
    // The chroma terms take 16 x a chroma code.
    const double c = chroma / 16.0 * one;
    s.ky = fixed(luma * one);
    s.rv = fixed(2.0 * (1.0 - kr) * c);
    // Green is what remains of luma once red and blue are taken out, divided by its own weight kg,
    // hence the negative factors.
    s.gu = fixed(-2.0 * (1.0 - kb) * kb / kg * c);
    s.gv = fixed(-2.0 * (1.0 - kr) * kr / kg * c);
    s.bu = fixed(2.0 * (1.0 - kb) * c);
    // Folds the rounding half and the luma offset into one addend. At 8-bit limited range it is
    // 8192 - 19077 x 16 = -297040, so Y = 16 sums to 8192 and shifts to 0, and Y = 235 gives 255.
    s.bias = static_cast<int32_t>(1u << (s.shift - 1)) - s.ky * luma_offset;
    s.max_sample = static_cast<uint16_t>((1u << depth) - 1);
    s.chroma_mid16 = static_cast<uint16_t>(16u << (depth - 1));
    s.alpha_shift = depth - 8;
    // Each pair of column weights sums to 4, like the row weights, which makes the factor 16 that
    // c and chroma_mid16 count on.
    if (chroma_h_place(siting) == 0) {
        s.h_prev = 0;
        s.h_even = 4;
        s.h_odd = 2;
        s.h_next = 2;
    } else {
        s.h_prev = 1;
        s.h_even = 3;
        s.h_odd = 3;
        s.h_next = 1;
    }
    s.v_place = static_cast<uint8_t>(chroma_v_place(siting));
    *out = s;
    return true;
}

std::span<const YuvToRgbEntry> yuv_to_rgb_kernels()
{
    static const auto table = [] {
        std::array<YuvToRgbEntry, kYuvSourceFormatCount * std::size(kYuvTargets)> t{};
        size_t i = 0;
        for (size_t f = 0; f < kYuvSourceFormatCount; ++f)
            for (uint32_t dst : kYuvTargets) {
                const uint32_t src = kYuvSourceFormats[f].fmt;
                // Only RGBA from a source with alpha takes the alpha-reading kernel; the other
                // pairs write 255.
                const int alpha = dst == PixFmt_PackedRGBA8 && kYuvSourceFormats[f].alpha ? 1 : 0;
                t[i++] = {src, dst, kPortable[f][alpha], avx2::yuv_to_rgb_table[f][alpha]};
            }
        return t;
    }();
    return table;
}

YuvToRgbKernel select_yuv_to_rgb_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2)
{
    for (const YuvToRgbEntry& e : yuv_to_rgb_kernels())
        if (e.src_fmt == src_fmt && e.dst_fmt == dst_fmt)
            return e.avx2 && twin_allowed(use_avx2, TwinIsa::Avx2) ? e.avx2 : e.portable;
    return nullptr;
}

} // namespace pixel
