// AVX2 planar YUV to Packed RGBA8/RGBX8 (pixel/yuv_to_rgb.h): 16 pixels a
// step, in the 16-bit and 32-bit integer arithmetic of the portable rules,
// whose per-pixel code finishes each row. Compiled with AVX2 flags and only
// called after the processor check.

#include "pixel/avx2_steps.h"
#include "pixel/avx2_twins.h"
#include "pixel/yuv_rgb_rules.h"

namespace pixel {
namespace {

// 8 chroma samples from k on (16-bit lanes), above the range read as its
// maximum.
template <class T>
inline __m128i load8(const uint8_t* row, int64_t k, __m128i max)
{
    if constexpr (sizeof(T) == 1)
        return _mm_cvtepu8_epi16(loadu64(row + k));
    else
        return _mm_min_epu16(loadu128(row + 2 * k), max);
}

// 16 luma, alpha or 4:4:4 chroma samples from x on.
template <class T>
inline __m256i load16(const uint8_t* row, uint32_t x, __m256i max)
{
    if constexpr (sizeof(T) == 1)
        return _mm256_cvtepu8_epi16(loadu128(row + x));
    else
        return _mm256_min_epu16(loadu256(row + 2 * static_cast<size_t>(x)), max);
}

// The weighted vertical pair of 8 chroma samples from k on: 4 x a sample
// when one row is read.
template <class T, bool Blend>
inline __m128i vertical8(const YuvRow& r, const uint8_t* const* rows, int64_t k, __m128i max)
{
    const __m128i a = _mm_mullo_epi16(load8<T>(rows[0], k, max), _mm_set1_epi16(static_cast<short>(r.w[0])));
    if constexpr (!Blend)
        return a;
    else
        return _mm_add_epi16(a, _mm_mullo_epi16(load8<T>(rows[1], k, max), _mm_set1_epi16(static_cast<short>(r.w[1]))));
}

// 16 x the chroma of pixels x .. x + 15, less 16 x the middle value. The
// sums may pass 32767 before the middle value is taken off; the 16-bit
// lanes wrap and the result, which fits, comes out right.
template <class L, bool Blend>
inline __m256i chroma16(const YuvRow& r, const uint8_t* const* rows, uint32_t x, const YuvToRgbSetup& s)
{
    using T = typename L::sample;
    const __m256i mid = _mm256_set1_epi16(static_cast<short>(s.chroma_mid16));
    if constexpr (L::hsub == 2) {
        const __m128i max = _mm_set1_epi16(static_cast<short>(s.max_sample));
        const int64_t k = x / 2;
        const __m128i prev = vertical8<T, Blend>(r, rows, k - 1, max);
        const __m128i here = vertical8<T, Blend>(r, rows, k, max);
        const __m128i next = vertical8<T, Blend>(r, rows, k + 1, max);
        const __m128i even = _mm_add_epi16(_mm_mullo_epi16(prev, _mm_set1_epi16(s.h_prev)),
                                           _mm_mullo_epi16(here, _mm_set1_epi16(s.h_even)));
        const __m128i odd = _mm_add_epi16(_mm_mullo_epi16(here, _mm_set1_epi16(s.h_odd)),
                                          _mm_mullo_epi16(next, _mm_set1_epi16(s.h_next)));
        const __m256i c = _mm256_set_m128i(_mm_unpackhi_epi16(even, odd), _mm_unpacklo_epi16(even, odd));
        return _mm256_sub_epi16(c, mid);
    } else {
        const __m256i max = _mm256_set1_epi16(static_cast<short>(s.max_sample));
        __m256i c = _mm256_mullo_epi16(load16<T>(rows[0], x, max), _mm256_set1_epi16(static_cast<short>(r.w[0])));
        if constexpr (Blend)
            c = _mm256_add_epi16(c, _mm256_mullo_epi16(load16<T>(rows[1], x, max),
                                                       _mm256_set1_epi16(static_cast<short>(r.w[1]))));
        return _mm256_sub_epi16(_mm256_slli_epi16(c, 2), mid);
    }
}

// Two coefficients in each 32-bit lane, for _mm256_madd_epi16 over
// interleaved (first, second) sample pairs.
inline __m256i pair(int16_t first, int16_t second)
{
    return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16) |
                                                  static_cast<uint16_t>(first)));
}

struct Coefficients {
    __m256i ky_rv, ky_gu, zero_gv, ky_bu, bias;
    __m128i shift;
};

inline Coefficients coefficients_of(const YuvToRgbSetup& s)
{
    return {pair(s.ky, s.rv), pair(s.ky, s.gu), pair(0, s.gv), pair(s.ky, s.bu), _mm256_set1_epi32(s.bias),
            _mm_cvtsi32_si128(static_cast<int>(s.shift))};
}

// Sums of 8 pixels (pixels 0-3 and 8-11 of a step, or 4-7 and 12-15) to
// 32-bit results.
inline __m256i finish(__m256i sum, const Coefficients& k)
{
    return _mm256_sra_epi32(_mm256_add_epi32(sum, k.bias), k.shift);
}

// Pixels x .. x + 15 of a row.
template <class L, bool Blend>
inline void step16(const YuvRow& r, uint32_t x, const YuvToRgbSetup& s, const Coefficients& k)
{
    using T = typename L::sample;
    const __m256i max = _mm256_set1_epi16(static_cast<short>(s.max_sample));
    const __m256i y = load16<T>(r.y, x, max);
    const __m256i u = chroma16<L, Blend>(r, r.u, x, s);
    const __m256i v = chroma16<L, Blend>(r, r.v, x, s);

    const __m256i yu_lo = _mm256_unpacklo_epi16(y, u), yu_hi = _mm256_unpackhi_epi16(y, u);
    const __m256i yv_lo = _mm256_unpacklo_epi16(y, v), yv_hi = _mm256_unpackhi_epi16(y, v);
    const __m256i red = _mm256_packs_epi32(finish(_mm256_madd_epi16(yv_lo, k.ky_rv), k),
                                           finish(_mm256_madd_epi16(yv_hi, k.ky_rv), k));
    const __m256i green = _mm256_packs_epi32(
        finish(_mm256_add_epi32(_mm256_madd_epi16(yu_lo, k.ky_gu), _mm256_madd_epi16(yv_lo, k.zero_gv)), k),
        finish(_mm256_add_epi32(_mm256_madd_epi16(yu_hi, k.ky_gu), _mm256_madd_epi16(yv_hi, k.zero_gv)), k));
    const __m256i blue = _mm256_packs_epi32(finish(_mm256_madd_epi16(yu_lo, k.ky_bu), k),
                                            finish(_mm256_madd_epi16(yu_hi, k.ky_bu), k));
    __m256i alpha;
    if constexpr (L::alpha)
        alpha = _mm256_srl_epi16(load16<T>(r.a, x, max), _mm_cvtsi32_si128(static_cast<int>(s.alpha_shift)));
    else
        alpha = _mm256_set1_epi16(255);

    // Per 128-bit lane: R0-7 B0-7 and G0-7 A0-7, then RGBA pixels 0-3 | 8-11
    // and 4-7 | 12-15.
    const __m256i rb = _mm256_packus_epi16(red, blue);
    const __m256i ga = _mm256_packus_epi16(green, alpha);
    const __m256i rg = _mm256_unpacklo_epi8(rb, ga);
    const __m256i ba = _mm256_unpackhi_epi8(rb, ga);
    const __m256i lo = _mm256_unpacklo_epi16(rg, ba);
    const __m256i hi = _mm256_unpackhi_epi16(rg, ba);
    uint8_t* out = r.out + 4 * static_cast<size_t>(x);
    storeu256(out, _mm256_permute2x128_si256(lo, hi, 0x20));
    storeu256(out + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

template <class L, bool Blend>
inline void row16(const YuvRow& r, uint32_t width, const YuvToRgbSetup& s, const Coefficients& k)
{
    // Subsampled chroma reads samples k - 1 .. k + 8 of each step.
    uint32_t x = L::hsub == 2 ? (width < 2 ? width : 2u) : 0u;
    yuv_pixels<L>(r, 0, x, s);
    for (; x + 16 <= width && (L::hsub == 1 || x / 2 + 9 <= r.chroma_width); x += 16)
        step16<L, Blend>(r, x, s, k);
    yuv_pixels<L>(r, x, width, s);
}

template <class L>
struct Avx2Yuv {
    static void run(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dst_ls, const int64_t* src_ls,
                    uint32_t width, uint32_t height, uint32_t first_row, uint32_t end_row, const YuvToRgbSetup& s)
    {
        const Coefficients k = coefficients_of(s);
        yuv_frame<L>(dst, src, dst_ls, src_ls, width, height, first_row, end_row, s, [&](const YuvRow& r) {
            if (r.w[1])
                row16<L, true>(r, width, s, k);
            else
                row16<L, false>(r, width, s, k);
        });
    }
};

} // namespace

namespace avx2 {

constinit const YuvToRgbTable yuv_to_rgb_table = yuv_kernel_table<Avx2Yuv>();

} // namespace avx2
} // namespace pixel
