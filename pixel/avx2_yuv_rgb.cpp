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

// What a step needs of the set-up, in vector registers.
struct Constants {
    __m128i max8;  // the largest sample, 8 lanes
    __m256i max16; // the same, 16 lanes
    __m256i mid;   // 16 x the middle chroma value
    __m128i w0, w1; // the two chroma rows' weights (4:2:0 rows that blend two)
    __m256i ky_rv, ky_gu, zero_gv, ky_bu, bias;
    __m128i shift, alpha_shift;
};

// Two coefficients in each 32-bit lane, for _mm256_madd_epi16 over
// interleaved (first, second) sample pairs.
inline __m256i pair(int16_t first, int16_t second)
{
    return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16) |
                                                  static_cast<uint16_t>(first)));
}

inline Constants constants_of(const YuvToRgbSetup& s)
{
    Constants k;
    k.max8 = _mm_set1_epi16(static_cast<short>(s.max_sample));
    k.max16 = _mm256_set1_epi16(static_cast<short>(s.max_sample));
    k.mid = _mm256_set1_epi16(static_cast<short>(s.chroma_mid16));
    k.w0 = k.w1 = _mm_setzero_si128();
    k.ky_rv = pair(s.ky, s.rv);
    k.ky_gu = pair(s.ky, s.gu);
    k.zero_gv = pair(0, s.gv);
    k.ky_bu = pair(s.ky, s.bu);
    k.bias = _mm256_set1_epi32(s.bias);
    k.shift = _mm_cvtsi32_si128(static_cast<int>(s.shift));
    k.alpha_shift = _mm_cvtsi32_si128(static_cast<int>(s.alpha_shift));
    return k;
}

// 4 x the chroma of 8 samples from k on: the weighted pair of rows, or 4 x
// the one row (whose weight is then 4).
template <class T, bool Blend>
inline __m128i vertical8(const uint8_t* const* rows, int64_t k, const Constants& c)
{
    const __m128i a = load8<T>(rows[0], k, c.max8);
    if constexpr (!Blend)
        return _mm_slli_epi16(a, 2);
    else
        return _mm_add_epi16(_mm_mullo_epi16(a, c.w0), _mm_mullo_epi16(load8<T>(rows[1], k, c.max8), c.w1));
}

// 16 x the chroma of pixels x .. x + 15, less 16 x the middle value. The
// sums may pass 32767 before the middle value is taken off; the 16-bit
// lanes wrap and the result, which fits, comes out right. Co-sited chroma
// gives an even pixel 4 x its sample and an odd one 2 + 2 of the pair around
// it; centred chroma 3 x the nearer and 1 x the farther.
template <class L, bool Blend, bool Cosited>
inline __m256i chroma16(const uint8_t* const* rows, uint32_t x, const Constants& c)
{
    using T = typename L::sample;
    if constexpr (L::hsub == 2) {
        const int64_t k = x / 2;
        const __m128i here = vertical8<T, Blend>(rows, k, c);
        const __m128i next = vertical8<T, Blend>(rows, k + 1, c);
        __m128i even, odd;
        if constexpr (Cosited) {
            even = _mm_slli_epi16(here, 2);
            odd = _mm_slli_epi16(_mm_add_epi16(here, next), 1);
        } else {
            const __m128i prev = vertical8<T, Blend>(rows, k - 1, c);
            const __m128i here3 = _mm_add_epi16(here, _mm_slli_epi16(here, 1));
            even = _mm_add_epi16(prev, here3);
            odd = _mm_add_epi16(here3, next);
        }
        const __m256i v = _mm256_set_m128i(_mm_unpackhi_epi16(even, odd), _mm_unpacklo_epi16(even, odd));
        return _mm256_sub_epi16(v, c.mid);
    } else {
        __m256i v = load16<T>(rows[0], x, c.max16);
        if constexpr (Blend)
            v = _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_broadcastsi128_si256(c.w0)),
                                 _mm256_mullo_epi16(load16<T>(rows[1], x, c.max16),
                                                    _mm256_broadcastsi128_si256(c.w1)));
        else
            v = _mm256_slli_epi16(v, 2);
        return _mm256_sub_epi16(_mm256_slli_epi16(v, 2), c.mid);
    }
}

// Sums of 8 pixels (pixels 0-3 and 8-11 of a step, or 4-7 and 12-15) to
// 32-bit results.
inline __m256i finish(__m256i sum, const Constants& c)
{
    return _mm256_sra_epi32(_mm256_add_epi32(sum, c.bias), c.shift);
}

// Pixels x .. x + 15 of a row.
template <class L, bool Blend, bool Cosited>
inline void step16(const YuvRow& r, uint32_t x, const Constants& c)
{
    using T = typename L::sample;
    const __m256i y = load16<T>(r.y, x, c.max16);
    const __m256i u = chroma16<L, Blend, Cosited>(r.u, x, c);
    const __m256i v = chroma16<L, Blend, Cosited>(r.v, x, c);

    const __m256i yu_lo = _mm256_unpacklo_epi16(y, u), yu_hi = _mm256_unpackhi_epi16(y, u);
    const __m256i yv_lo = _mm256_unpacklo_epi16(y, v), yv_hi = _mm256_unpackhi_epi16(y, v);
    const __m256i red = _mm256_packs_epi32(finish(_mm256_madd_epi16(yv_lo, c.ky_rv), c),
                                           finish(_mm256_madd_epi16(yv_hi, c.ky_rv), c));
    const __m256i green = _mm256_packs_epi32(
        finish(_mm256_add_epi32(_mm256_madd_epi16(yu_lo, c.ky_gu), _mm256_madd_epi16(yv_lo, c.zero_gv)), c),
        finish(_mm256_add_epi32(_mm256_madd_epi16(yu_hi, c.ky_gu), _mm256_madd_epi16(yv_hi, c.zero_gv)), c));
    const __m256i blue = _mm256_packs_epi32(finish(_mm256_madd_epi16(yu_lo, c.ky_bu), c),
                                            finish(_mm256_madd_epi16(yu_hi, c.ky_bu), c));
    __m256i alpha;
    if constexpr (L::alpha)
        alpha = _mm256_srl_epi16(load16<T>(r.a, x, c.max16), c.alpha_shift);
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

template <class L, bool Blend, bool Cosited>
inline void row16(const YuvRow& r, uint32_t width, const YuvToRgbSetup& s, const Constants& c)
{
    // Subsampled chroma reads samples k - 1 .. k + 8 of each step.
    uint32_t x = L::hsub == 2 ? (width < 2 ? width : 2u) : 0u;
    yuv_pixels<L>(r, 0, x, s);
    for (; x + 16 <= width && (L::hsub == 1 || x / 2 + 9 <= r.chroma_width); x += 16)
        step16<L, Blend, Cosited>(r, x, c);
    yuv_pixels<L>(r, x, width, s);
}

template <class L>
struct Avx2Yuv {
    static void run(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dst_ls, const int64_t* src_ls,
                    uint32_t width, uint32_t height, uint32_t first_row, uint32_t end_row, const YuvToRgbSetup& s)
    {
        Constants c = constants_of(s);
        const bool cosited = s.h_prev == 0;
        yuv_frame<L>(dst, src, dst_ls, src_ls, width, height, first_row, end_row, s, [&](const YuvRow& r) {
            if (r.w[1]) {
                c.w0 = _mm_set1_epi16(static_cast<short>(r.w[0]));
                c.w1 = _mm_set1_epi16(static_cast<short>(r.w[1]));
                if (cosited)
                    row16<L, true, true>(r, width, s, c);
                else
                    row16<L, true, false>(r, width, s, c);
            } else if (cosited) {
                row16<L, false, true>(r, width, s, c);
            } else {
                row16<L, false, false>(r, width, s, c);
            }
        });
    }
};

} // namespace

namespace avx2 {

constinit const YuvToRgbTable yuv_to_rgb_table = yuv_kernel_table<Avx2Yuv>();

} // namespace avx2
} // namespace pixel
