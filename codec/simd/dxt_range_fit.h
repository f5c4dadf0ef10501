#pragma once
// Range fit of DXT colour blocks (qualities 1 and 2) on the whole planar
// block at once: endpoint estimate, index assignment and least-squares
// refinement. Wide = false works on 128-bit vectors (AVX), Wide = true on
// 256-bit integer vectors (AVX2); Fused makes the refinement's last step one
// fused multiply-add (FMA). Every integer is exact and every float step is
// the portable kernel's, except the two roundings the policies of
// codec/dxt_range_fit.h name. Included only by the group files of this
// folder; every function is a template on the group's policy type.

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "codec/dxt_range_fit.h"
#include "codec/dxtenc.h"
#include "codec/simd/channel_gather.h"

namespace dxt_simd {

// The 16 pixels' dot products with an integer direction (components within
// 16 bits), pixels 0-7 then 8-15, as four vectors of four.
template <class Isa, bool Wide>
inline void pixel_dots_vec(const __m128i* c8, int dr, int dg, int db, __m128i* dots)
{
    const __m128i rg_dir = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(dg) << 16) | (dr & 0xFFFF)));
    const __m128i b_dir = _mm_set1_epi32(db & 0xFFFF);
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Wide) {
        const __m256i rg_dir8 = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(dg) << 16) | (dr & 0xFFFF)));
        const __m256i b_dir8 = _mm256_set1_epi32(db & 0xFFFF);
        for (int half = 0; half < 2; ++half) {
            const __m128i rg = half ? _mm_unpackhi_epi8(c8[0], c8[1]) : _mm_unpacklo_epi8(c8[0], c8[1]);
            const __m128i b = half ? _mm_srli_si128(c8[2], 8) : c8[2];
            const __m256i d = _mm256_add_epi32(_mm256_madd_epi16(_mm256_cvtepu8_epi16(rg), rg_dir8),
                                               _mm256_madd_epi16(_mm256_cvtepu8_epi32(b), b_dir8));
            dots[2 * half] = _mm256_castsi256_si128(d);
            dots[2 * half + 1] = _mm256_extracti128_si256(d, 1);
        }
    } else {
        for (int half = 0; half < 2; ++half) {
            const __m128i rg = half ? _mm_unpackhi_epi8(c8[0], c8[1]) : _mm_unpacklo_epi8(c8[0], c8[1]);
            const __m128i b = half ? _mm_unpackhi_epi8(c8[2], zero) : _mm_unpacklo_epi8(c8[2], zero);
            dots[2 * half] = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(rg, zero), rg_dir),
                                           _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), b_dir));
            dots[2 * half + 1] = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(rg, zero), rg_dir),
                                               _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), b_dir));
        }
    }
}

// One bit per 32-bit lane of four masks: bit k for pixel k.
template <class Isa>
inline uint32_t lane_bits(const __m128i* m)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(m[i]))) << (4 * i);
    return bits;
}

// Bit k of a 16-bit value to bit 2k.
template <class Isa>
inline uint32_t spread_pairs(uint32_t x)
{
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
}

template <class Isa>
inline int32_t lane_sum(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// Sum over the 16 pixels of a * b, with a and b 16-bit lanes (two vectors of
// 8 or one of 16 each).
template <class Isa, bool Wide>
struct Lanes16 {
    __m128i lo, hi; // pixels 0-7, 8-15
};

template <class Isa, bool Wide>
inline int32_t products_sum(const Lanes16<Isa, Wide>& a, const Lanes16<Isa, Wide>& b)
{
    if constexpr (Wide) {
        const __m256i a16 = _mm256_setr_m128i(a.lo, a.hi), b16 = _mm256_setr_m128i(b.lo, b.hi);
        const __m256i p = _mm256_madd_epi16(a16, b16);
        return lane_sum<Isa>(_mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1)));
    } else {
        return lane_sum<Isa>(_mm_add_epi32(_mm_madd_epi16(a.lo, b.lo), _mm_madd_epi16(a.hi, b.hi)));
    }
}

template <class Isa, bool Wide>
inline Lanes16<Isa, Wide> widen_bytes(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
}

template <class Isa>
inline uint64_t planar_pixel_565(const uint8_t* planar, int k)
{
    const auto code = [](uint32_t v, uint32_t n) {
        const uint32_t t = v * n + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (uint64_t{code(planar[k], 31)} << 11) | (uint64_t{code(planar[16 + k], 63)} << 5) |
           code(planar[32 + k], 31);
}

// Endpoint estimate: channel sums and means into the statistics, integer
// covariance, four power steps from the channel ranges, and the pixels with
// the largest (c0) and smallest (c1) dot product, the first on ties.
template <class Isa, bool Wide>
void range_fit_optimize_vec(const uint8_t* planar, uint64_t* high, uint64_t* low, RangeFitStats* stats)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i c8[3], sad[3];
    int extent[3];
    for (int c = 0; c < 3; ++c) {
        c8[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
        sad[c] = _mm_sad_epu8(c8[c], zero);
        sad[c] = _mm_add_epi32(sad[c], _mm_srli_si128(sad[c], 8));
        uint64_t lo, hi;
        byte_min_max<Isa>(c8[c], &lo, &hi);
        extent[c] = static_cast<int>(hi - lo);
    }
    const __m128i sums = _mm_unpacklo_epi64(_mm_unpacklo_epi32(sad[0], sad[1]), _mm_unpacklo_epi32(sad[2], zero));
    const __m128i means = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(8)), 4);
    _mm_store_si128(reinterpret_cast<__m128i*>(stats->sum), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(stats->mean), means);

    // Deviations from the means in 16-bit lanes, then the six sums of products.
    Lanes16<Isa, Wide> d[3];
    {
        alignas(16) int32_t mean[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(mean), means);
        for (int c = 0; c < 3; ++c) {
            const Lanes16<Isa, Wide> w = widen_bytes<Isa, Wide>(c8[c]);
            const __m128i m = _mm_set1_epi16(static_cast<int16_t>(mean[c]));
            d[c] = {_mm_sub_epi16(w.lo, m), _mm_sub_epi16(w.hi, m)};
        }
    }
    const __m128 cov_a = _mm_div_ps(
        _mm_cvtepi32_ps(_mm_setr_epi32(products_sum<Isa, Wide>(d[0], d[0]), products_sum<Isa, Wide>(d[0], d[1]),
                                       products_sum<Isa, Wide>(d[0], d[2]), products_sum<Isa, Wide>(d[1], d[1]))),
        _mm_set1_ps(255.0f));
    const __m128 cov_b = _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(products_sum<Isa, Wide>(d[1], d[2]),
                                                                   products_sum<Isa, Wide>(d[2], d[2]), 0, 0)),
                                    _mm_set1_ps(255.0f));
    // Columns of the covariance: (xx, xy, xz), (xy, yy, yz), (xz, yz, zz).
    const __m128 col0 = _mm_and_ps(cov_a, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    const __m128 col1 = _mm_shuffle_ps(_mm_shuffle_ps(cov_a, cov_a, _MM_SHUFFLE(3, 3, 3, 1)), cov_b,
                                       _MM_SHUFFLE(3, 0, 2, 0)); // xy, yy, yz, 0
    const __m128 col2 = _mm_shuffle_ps(_mm_shuffle_ps(cov_a, cov_b, _MM_SHUFFLE(0, 0, 2, 2)), cov_b,
                                       _MM_SHUFFLE(3, 1, 2, 0)); // xz, yz, zz, 0
    __m128 v = _mm_cvtepi32_ps(_mm_setr_epi32(extent[0], extent[1], extent[2], 0));
    for (int i = 0; i < 4; ++i) {
        const __m128 x = _mm_mul_ps(col0, _mm_shuffle_ps(v, v, 0x00));
        const __m128 y = _mm_mul_ps(col1, _mm_shuffle_ps(v, v, 0x55));
        const __m128 z = _mm_mul_ps(col2, _mm_shuffle_ps(v, v, 0xAA));
        v = _mm_add_ps(_mm_add_ps(x, y), z);
    }
    alignas(16) float vf[4];
    _mm_store_ps(vf, v);
    double magnitude = std::fabs(static_cast<double>(vf[0]));
    if (std::fabs(static_cast<double>(vf[1])) > magnitude)
        magnitude = std::fabs(static_cast<double>(vf[1]));
    if (std::fabs(static_cast<double>(vf[2])) > magnitude)
        magnitude = std::fabs(static_cast<double>(vf[2]));
    int dir[3] = {299, 587, 114};
    if (!(magnitude < 4.0)) {
        const double scale = 512.0 / magnitude;
        for (int c = 0; c < 3; ++c)
            dir[c] = _mm_cvttsd_si32(_mm_set_sd(static_cast<double>(vf[c]) * scale));
    }

    __m128i dots[4];
    pixel_dots_vec<Isa, Wide>(c8, dir[0], dir[1], dir[2], dots);
    __m128i mn = _mm_min_epi32(_mm_min_epi32(dots[0], dots[1]), _mm_min_epi32(dots[2], dots[3]));
    __m128i mx = _mm_max_epi32(_mm_max_epi32(dots[0], dots[1]), _mm_max_epi32(dots[2], dots[3]));
    mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, 0x4E));
    mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, 0x4E));
    mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, 0xB1));
    mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, 0xB1));
    __m128i at_min[4], at_max[4];
    for (int i = 0; i < 4; ++i) {
        at_min[i] = _mm_cmpeq_epi32(dots[i], mn);
        at_max[i] = _mm_cmpeq_epi32(dots[i], mx);
    }
    *high = planar_pixel_565<Isa>(planar, __builtin_ctz(lane_bits<Isa>(at_max)));
    *low = planar_pixel_565<Isa>(planar, __builtin_ctz(lane_bits<Isa>(at_min)));
}

// Index assignment: each pixel's dot product with c0 - c1 against the three
// thresholds between the palette's stops (a dot on a threshold takes the
// entry nearer c0).
template <class Isa, bool Wide>
void range_fit_match_vec(const uint8_t* planar, uint64_t high, uint64_t low, uint64_t* index_word,
                         const uint8_t* expand_tables)
{
    const uint8_t* e5 = expand_tables;
    const uint8_t* e6 = expand_tables + 32;
    const int r0 = e5[(high >> 11) & 31], g0 = e6[(high >> 5) & 63], b0 = e5[high & 31];
    const int r1 = e5[(low >> 11) & 31], g1 = e6[(low >> 5) & 63], b1 = e5[low & 31];
    const auto third = [](int x) { return (x * 43691) >> 17; };
    const int dr = r0 - r1, dg = g0 - g1, db = b0 - b1;
    const int32_t s0 = r0 * dr + g0 * dg + b0 * db;
    const int32_t s1 = r1 * dr + g1 * dg + b1 * db;
    const int32_t s2 = third(2 * r0 + r1) * dr + third(2 * g0 + g1) * dg + third(2 * b0 + b1) * db;
    const int32_t s3 = third(r0 + 2 * r1) * dr + third(g0 + 2 * g1) * dg + third(b0 + 2 * b1) * db;
    // d >= t is tested as d > t - 1, d < T0 as T0 > d.
    const __m128i t0 = _mm_set1_epi32((s0 + s2) >> 1);
    const __m128i th = _mm_set1_epi32(((s2 + s3) >> 1) - 1);
    const __m128i t1 = _mm_set1_epi32(((s3 + s1) >> 1) - 1);

    __m128i c8[3];
    for (int c = 0; c < 3; ++c)
        c8[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
    __m128i dots[4], bit0[4], bit1[4];
    pixel_dots_vec<Isa, Wide>(c8, dr, dg, db, dots);
    for (int i = 0; i < 4; ++i) {
        const __m128i above_h = _mm_cmpgt_epi32(dots[i], th);
        // Above Th: 0 when also above T0, else 2; below: 3 above T1, else 1.
        bit0[i] = above_h; // inverted below
        bit1[i] = _mm_blendv_epi8(_mm_cmpgt_epi32(dots[i], t1), _mm_cmpgt_epi32(t0, dots[i]), above_h);
    }
    const uint32_t ones = (~lane_bits<Isa>(bit0)) & 0xFFFFu;
    *index_word = spread_pairs<Isa>(ones) | (spread_pairs<Isa>(lane_bits<Isa>(bit1)) << 1);
}

// Least-squares refinement from the index word and the channel sums.
template <class Isa, bool Wide, bool Fused>
void range_fit_refine_vec(const uint8_t* planar, uint64_t* high, uint64_t* low, uint64_t index_word,
                          const RangeFitStats* stats)
{
    // Index of pixel k in 16-bit lane k: the word's half times a power of two
    // per lane brings the pixel's two bits to the top, then down.
    const __m128i scale = _mm_setr_epi16(1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 6, 1 << 4, 1 << 2, 1);
    const __m128i ilo =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(index_word & 0xFFFF)), scale), 14);
    const __m128i ihi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>((index_word >> 16) & 0xFFFF)), scale), 14);
    // Weight of c0 by index 0, 1, 2, 3: 3, 0, 2, 1, looked up by byte shuffle
    // (the index is the low byte of each lane, the high byte selects 0).
    const __m128i table = _mm_setr_epi8(3, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i high_byte_to_zero = _mm_set1_epi16(0x0400);
    const Lanes16<Isa, Wide> w{_mm_shuffle_epi8(table, _mm_or_si128(ilo, high_byte_to_zero)),
                               _mm_shuffle_epi8(table, _mm_or_si128(ihi, high_byte_to_zero))};
    const __m128i three = _mm_set1_epi16(3);
    const Lanes16<Isa, Wide> v{_mm_sub_epi16(three, w.lo), _mm_sub_epi16(three, w.hi)};
    alignas(16) int32_t at1[4];
    for (int c = 0; c < 3; ++c) {
        const __m128i c8 = _mm_load_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
        at1[c] = products_sum<Isa, Wide>(w, widen_bytes<Isa, Wide>(c8));
    }
    at1[3] = 0;
    const int32_t xx = products_sum<Isa, Wide>(w, w);
    const int32_t yy = products_sum<Isa, Wide>(v, v);
    const int32_t xy = products_sum<Isa, Wide>(w, v);

    const __m128i a1 = _mm_load_si128(reinterpret_cast<const __m128i*>(at1));
    const __m128i a2 = _mm_sub_epi32(
        _mm_mullo_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(stats->sum)), _mm_set1_epi32(3)), a1);
    const __m128i vxx = _mm_set1_epi32(xx), vyy = _mm_set1_epi32(yy), vxy = _mm_set1_epi32(xy);
    const __m128i num_h = _mm_sub_epi32(_mm_mullo_epi32(a1, vyy), _mm_mullo_epi32(a2, vxy));
    const __m128i num_l = _mm_sub_epi32(_mm_mullo_epi32(a2, vxx), _mm_mullo_epi32(a1, vxy));

    const float f = range_fit::kSolveNumerator / static_cast<float>(xx * yy - xy * xy);
    const __m128 factor = _mm_setr_ps(f, f * range_fit::kGreenRatio, f, 0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i top = _mm_setr_epi32(31, 63, 31, 0);
    const __m128i place = _mm_setr_epi32(1 << 11, 1 << 5, 1, 0);
    const auto code = [&](__m128i num) {
        __m128 x;
        if constexpr (Fused)
            x = _mm_fmadd_ps(_mm_cvtepi32_ps(num), factor, half);
        else
            x = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(num), factor), half);
        const __m128i t = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(x), _mm_setzero_si128()), top);
        return static_cast<uint64_t>(static_cast<uint32_t>(lane_sum<Isa>(_mm_mullo_epi32(t, place))));
    };
    *high = code(num_h);
    *low = code(num_l);
}

} // namespace dxt_simd
