#pragma once
// The YUV to RGB conversion's rules (pixel/yuv_to_rgb.h) shared by the
// portable kernels and the vector ones, which finish their rows with them:
// the frame walk that picks each row's chroma rows and weights, and the
// per-pixel arithmetic.
//
// Internal linkage, as kernel_rules.h: every source file, whatever its
// instruction set, gets its own copies.

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "pixel/kernel_rules.h"
#include "pixel/pixel_layout.h"
#include "pixel/avx2_twins.h"
#include "pixel/yuv_to_rgb.h"

namespace pixel {
namespace {

// The layout of one source format.
template <class T, uint32_t HSub, uint32_t VSub, bool Alpha>
struct YuvLayout {
    using sample = T;
    static constexpr uint32_t hsub = HSub;
    static constexpr uint32_t vsub = VSub;
    static constexpr bool alpha = Alpha; // the alpha plane is read into the target
};

// One row's inputs: its luma (and alpha) row, the two chroma rows of each
// plane and their weights in quarters (w[1] is 0 when one row is read).
struct YuvRow {
    const uint8_t* y;
    const uint8_t* a;
    const uint8_t* u[2];
    const uint8_t* v[2];
    uint32_t w[2];
    uint32_t chroma_width;
    uint8_t* out;
};

template <class T>
inline int32_t clamped_sample(const uint8_t* row, int64_t i, uint32_t max_sample)
{
    const uint32_t v = load_at<T>(row, static_cast<size_t>(i));
    return static_cast<int32_t>(v < max_sample ? v : max_sample);
}

// 16 x the chroma of pixel x, less 16 x the middle value.
template <class L>
inline int32_t chroma_at(const YuvRow& r, const uint8_t* const* rows, uint32_t x, const YuvToRgbSetup& s)
{
    using T = typename L::sample;
    const int64_t last = static_cast<int64_t>(r.chroma_width) - 1;
    const auto vertical = [&](int64_t k) {
        k = k < 0 ? 0 : (k > last ? last : k);
        int32_t c = static_cast<int32_t>(r.w[0]) * clamped_sample<T>(rows[0], k, s.max_sample);
        if (r.w[1])
            c += static_cast<int32_t>(r.w[1]) * clamped_sample<T>(rows[1], k, s.max_sample);
        return c;
    };
    int32_t c16;
    if constexpr (L::hsub == 2) {
        const int64_t k = x / 2;
        c16 = (x & 1u) ? s.h_odd * vertical(k) + s.h_next * vertical(k + 1)
                       : s.h_prev * vertical(k - 1) + s.h_even * vertical(k);
    } else {
        c16 = 4 * vertical(x);
    }
    return c16 - s.chroma_mid16;
}

inline uint8_t to_8bit(int32_t sum, uint32_t shift)
{
    const int32_t v = sum >> shift;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Pixels [x0, x1) of a row.
template <class L>
inline void yuv_pixels(const YuvRow& r, uint32_t x0, uint32_t x1, const YuvToRgbSetup& s)
{
    using T = typename L::sample;
    for (uint32_t x = x0; x < x1; ++x) {
        const int32_t y = s.ky * clamped_sample<T>(r.y, x, s.max_sample) + s.bias;
        const int32_t u = chroma_at<L>(r, r.u, x, s);
        const int32_t v = chroma_at<L>(r, r.v, x, s);
        uint8_t* p = r.out + 4 * static_cast<size_t>(x);
        p[0] = to_8bit(y + s.rv * v, s.shift);
        p[1] = to_8bit(y + s.gu * u + s.gv * v, s.shift);
        p[2] = to_8bit(y + s.bu * u, s.shift);
        if constexpr (L::alpha)
            p[3] = static_cast<uint8_t>(clamped_sample<T>(r.a, x, s.max_sample) >> s.alpha_shift);
        else
            p[3] = 255;
    }
}

// The chroma rows of luma row y and their weights, in quarters.
struct ChromaRows {
    int64_t row[2];
    uint32_t w[2];
};

inline ChromaRows chroma_rows_of(uint32_t y, uint32_t vsub, uint32_t chroma_height, uint32_t v_place)
{
    if (vsub == 1)
        return {{y, y}, {4, 0}};
    const int64_t j = y / 2;
    const bool odd = (y & 1u) != 0;
    ChromaRows c;
    switch (v_place) {
    case 0: c = odd ? ChromaRows{{j, j + 1}, {2, 2}} : ChromaRows{{j, j}, {4, 0}}; break;
    case 2: c = odd ? ChromaRows{{j, j}, {4, 0}} : ChromaRows{{j - 1, j}, {2, 2}}; break;
    default: c = odd ? ChromaRows{{j, j + 1}, {3, 1}} : ChromaRows{{j, j - 1}, {3, 1}}; break;
    }
    const int64_t last = static_cast<int64_t>(chroma_height) - 1;
    for (int64_t& r : c.row)
        r = r < 0 ? 0 : (r > last ? last : r);
    if (c.row[0] == c.row[1] && c.w[1]) {
        c.w[0] += c.w[1];
        c.w[1] = 0;
    }
    return c;
}

// Walks rows [first_row, end_row); Row(const YuvRow&) converts one row.
template <class L, class Row>
inline void yuv_frame(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dst_ls, const int64_t* src_ls,
                      uint32_t width, uint32_t height, uint32_t first_row, uint32_t end_row,
                      const YuvToRgbSetup& s, Row&& row)
{
    using T = typename L::sample;
    const uint32_t chroma_height = L::vsub == 2 ? (height + 1) / 2 : height;
    const int64_t ys = row_step<T>(src_ls[0]);
    const int64_t us = row_step<T>(src_ls[1]);
    const int64_t vs = row_step<T>(src_ls[2]);
    const int64_t as = row_step<T>(src_ls[3]);
    YuvRow r{};
    r.chroma_width = L::hsub == 2 ? (width + 1) / 2 : width;
    for (uint32_t y = first_row; y < end_row && y < height; ++y) {
        const ChromaRows c = chroma_rows_of(y, L::vsub, chroma_height, s.v_place);
        r.y = src[0] + y * ys;
        r.a = L::alpha ? src[3] + y * as : nullptr;
        for (int i = 0; i < 2; ++i) {
            r.u[i] = src[1] + c.row[i] * us;
            r.v[i] = src[2] + c.row[i] * vs;
            r.w[i] = c.w[i];
        }
        r.out = dst[0] + y * dst_ls[0];
        row(r);
    }
}

// The targets of the table, in this order.
constexpr uint32_t kYuvTargets[] = {PixFmt_PackedRGBA8, PixFmt_PackedRGBX8};

// The kernel K<L>::run of source format row I, without (0) or with (1) its
// alpha plane read into the target.
template <template <class> class K, size_t I>
constexpr std::array<YuvToRgbKernel, 2> yuv_kernels_of()
{
    constexpr YuvSourceFormat f = kYuvSourceFormats[I];
    using T = std::conditional_t<f.depth == 8, uint8_t, uint16_t>;
    return {K<YuvLayout<T, f.hsub, f.vsub, false>>::run, K<YuvLayout<T, f.hsub, f.vsub, f.alpha>>::run};
}

template <template <class> class K, size_t... I>
constexpr YuvToRgbTable yuv_kernel_table(std::index_sequence<I...>)
{
    return {yuv_kernels_of<K, I>()...};
}

// Every kernel of one instruction set, in the order of kYuvSourceFormats.
template <template <class> class K>
constexpr YuvToRgbTable yuv_kernel_table()
{
    return yuv_kernel_table<K>(std::make_index_sequence<kYuvSourceFormatCount>{});
}

} // namespace
} // namespace pixel
