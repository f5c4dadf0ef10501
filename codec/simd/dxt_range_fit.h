#pragma once
// Range fit of DXT colour blocks (qualities 1 and 2) on the whole planar
// block at once: endpoint estimate, index assignment and least-squares
// refinement. Wide = false works on 128-bit vectors (AVX), Wide = true on
// 256-bit integer vectors (AVX2). Every integer is exact and every float
// step is the portable kernel's (range_fit::PortableRounding: nothing fused,
// the green factor (f * 63) / 31), so every build writes the portable bytes.
// Included only by the group files of this folder; every function is a
// template on the group's policy type.

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "codec/dxt_range_fit.h"
#include "codec/dxtenc.h"
#include "codec/simd/channel_gather.h"

namespace dxt_simd {

// The 16 pixels' dot products with a direction whose components fit 16 bits,
// given as the words (dr, dg) and (db, anything) of a vector's dwords 0 and
// 1: pixels 0-3, 4-7, 8-11, 12-15 in four vectors.
template <class Isa>
[[gnu::always_inline]] inline void pixel_dots4(const __m128i* c8, __m128i dir_words, __m128i* dots)
{
    const __m128i rg_dir = _mm_shuffle_epi32(dir_words, 0x00);
    const __m128i b_dir = _mm_shuffle_epi32(dir_words, 0x55);
    const __m128i rg_lo = _mm_unpacklo_epi8(c8[0], c8[1]), rg_hi = _mm_unpackhi_epi8(c8[0], c8[1]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i b_lo = _mm_unpacklo_epi8(c8[2], zero), b_hi = _mm_unpackhi_epi8(c8[2], zero);
    dots[0] = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(rg_lo, zero), rg_dir),
                            _mm_madd_epi16(_mm_unpacklo_epi16(b_lo, zero), b_dir));
    dots[1] = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(rg_lo, zero), rg_dir),
                            _mm_madd_epi16(_mm_unpackhi_epi16(b_lo, zero), b_dir));
    dots[2] = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(rg_hi, zero), rg_dir),
                            _mm_madd_epi16(_mm_unpacklo_epi16(b_hi, zero), b_dir));
    dots[3] = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(rg_hi, zero), rg_dir),
                            _mm_madd_epi16(_mm_unpackhi_epi16(b_hi, zero), b_dir));
}

// The same as two 256-bit vectors: pixels 0-7 and 8-15 (AVX2).
template <class Isa>
[[gnu::always_inline]] inline void pixel_dots8(const __m128i* c8, __m128i dir_words, __m256i* dots)
{
    const __m256i rg_dir = _mm256_broadcastd_epi32(dir_words);
    const __m256i b_dir = _mm256_broadcastd_epi32(_mm_srli_si128(dir_words, 4));
    const __m128i rg_lo = _mm_unpacklo_epi8(c8[0], c8[1]), rg_hi = _mm_unpackhi_epi8(c8[0], c8[1]);
    dots[0] = _mm256_add_epi32(_mm256_madd_epi16(_mm256_cvtepu8_epi16(rg_lo), rg_dir),
                               _mm256_madd_epi16(_mm256_cvtepu8_epi32(c8[2]), b_dir));
    dots[1] = _mm256_add_epi32(_mm256_madd_epi16(_mm256_cvtepu8_epi16(rg_hi), rg_dir),
                               _mm256_madd_epi16(_mm256_cvtepu8_epi32(_mm_srli_si128(c8[2], 8)), b_dir));
}

// The 16 values of a byte vector (pixel order) as 16-bit lanes: pixels 0-7
// and 8-15.
template <class Isa, bool Wide>
struct Lanes16 {
    __m128i lo, hi;
};

template <class Isa, bool Wide>
[[gnu::always_inline]] inline Lanes16<Isa, Wide> widen_bytes(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
}

// Sum over the 16 pixels of a * b per 32-bit lane group: the products of
// pixel pairs (lane sums are taken by the caller).
template <class Isa, bool Wide>
[[gnu::always_inline]] inline __m128i products(const Lanes16<Isa, Wide>& a, const Lanes16<Isa, Wide>& b)
{
    return _mm_add_epi32(_mm_madd_epi16(a.lo, b.lo), _mm_madd_epi16(a.hi, b.hi));
}

// Largest minus smallest value of each of the three channels, as floats in
// lanes 0 to 2. The minimum trees of red, green, blue and of their
// complements (whose minimum is 255 minus the maximum) run two channels a
// vector.
template <class Isa>
[[gnu::always_inline]] inline __m128 channel_extents(const __m128i* c8)
{
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i nr = _mm_xor_si128(c8[0], ones), ng = _mm_xor_si128(c8[1], ones), nb = _mm_xor_si128(c8[2], ones);
    const auto halves = [](__m128i a, __m128i b) {
        return _mm_min_epu8(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
    };
    __m128i t[3] = {halves(c8[0], c8[1]), halves(c8[2], nr), halves(ng, nb)};
#pragma GCC unroll 3
    for (__m128i& x : t) {
        x = _mm_min_epu8(x, _mm_srli_epi64(x, 32));
        x = _mm_min_epu8(x, _mm_srli_epi64(x, 16));
        x = _mm_min_epu8(x, _mm_srli_epi64(x, 8));
        x = _mm_and_si128(x, _mm_set_epi32(0, 0xFF, 0, 0xFF));
    }
    // t: (min r, min g), (min b, 255 - max r), (255 - max g, 255 - max b).
    const __m128 lo = _mm_castsi128_ps(t[0]), mid = _mm_castsi128_ps(t[1]), hi = _mm_castsi128_ps(t[2]);
    const __m128i mins = _mm_castps_si128(_mm_shuffle_ps(lo, mid, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128 q = _mm_shuffle_ps(mid, hi, _MM_SHUFFLE(2, 0, 2, 0)); // min b, 255 - max r, g, b
    const __m128i inverted_max = _mm_castps_si128(_mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 2, 1)));
    const __m128i extent = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(255), inverted_max), mins);
    return _mm_cvtepi32_ps(_mm_and_si128(extent, _mm_setr_epi32(-1, -1, -1, 0)));
}

// Endpoint estimate in three steps (range_fit_optimize_vec runs them in
// order; the colour run takes the middle one over several blocks at once):
// channel sums and means into the statistics and the integer covariance
// (xx, xy, xz, yy) and (yz, zz, yz, zz); four power steps from the channel
// ranges and the direction they give; the pixels with the largest (c0) and
// smallest (c1) dot product with the direction, the first on ties.
template <class Isa, bool Wide>
[[gnu::always_inline]] inline void optimize_sums(const __m128i* c8, RangeFitStats* stats, __m128i* cov_a,
                                                 __m128i* cov_b)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sad[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        sad[c] = _mm_sad_epu8(c8[c], zero);
        sad[c] = _mm_add_epi32(sad[c], _mm_srli_si128(sad[c], 8));
    }
    const __m128i sums = _mm_unpacklo_epi64(_mm_unpacklo_epi32(sad[0], sad[1]), sad[2]); // lane 3: 0
    const __m128i means = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(8)), 4);
    _mm_store_si128(reinterpret_cast<__m128i*>(stats->sum), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(stats->mean), means);

    // Deviations from the means in 16-bit lanes, the six sums of their
    // products (xx, xy, xz, yy | yz, zz) by horizontal adds.
    const __m128i mean_words = _mm_packs_epi32(means, means);
    __m128i ca, cb;
    if constexpr (Wide) {
        // Each channel's mean straight from its own sum (word 0).
        const __m128i eight = _mm_set1_epi32(8);
        __m256i d[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            d[c] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(c8[c]),
                                    _mm256_broadcastw_epi16(_mm_srai_epi32(_mm_add_epi32(sad[c], eight), 4)));
        const __m256i p01 = _mm256_hadd_epi32(_mm256_madd_epi16(d[0], d[0]), _mm256_madd_epi16(d[0], d[1]));
        const __m256i p23 = _mm256_hadd_epi32(_mm256_madd_epi16(d[0], d[2]), _mm256_madd_epi16(d[1], d[1]));
        const __m256i p45 = _mm256_hadd_epi32(_mm256_madd_epi16(d[1], d[2]), _mm256_madd_epi16(d[2], d[2]));
        const __m256i a = _mm256_hadd_epi32(p01, p23), b = _mm256_hadd_epi32(p45, p45);
        ca = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        cb = _mm_add_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
    } else {
        Lanes16<Isa, Wide> d[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            const Lanes16<Isa, Wide> w = widen_bytes<Isa, Wide>(c8[c]);
            const __m128i m = _mm_shuffle_epi8(mean_words, _mm_set1_epi16(static_cast<int16_t>(0x0100 + 0x0202 * c)));
            d[c] = {_mm_sub_epi16(w.lo, m), _mm_sub_epi16(w.hi, m)};
        }
        ca = _mm_hadd_epi32(_mm_hadd_epi32(products<Isa, Wide>(d[0], d[0]), products<Isa, Wide>(d[0], d[1])),
                            _mm_hadd_epi32(products<Isa, Wide>(d[0], d[2]), products<Isa, Wide>(d[1], d[1])));
        const __m128i p45 = _mm_hadd_epi32(products<Isa, Wide>(d[1], d[2]), products<Isa, Wide>(d[2], d[2]));
        cb = _mm_hadd_epi32(p45, p45);
    }
    *cov_a = ca;
    *cov_b = cb;
}

// The direction (r, g, b, 0) from the integer covariance and the channel
// ranges (lanes 0 to 2).
template <class Isa>
[[gnu::always_inline]] inline __m128i optimize_direction(__m128i ca, __m128i cb, __m128 extents)
{
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 cov_a = _mm_div_ps(_mm_cvtepi32_ps(ca), scale); // xx, xy, xz, yy
    const __m128 cov_b = _mm_div_ps(_mm_cvtepi32_ps(cb), scale); // yz, zz, yz, zz
    // Columns (xx, xy, xz), (xy, yy, yz), (xz, yz, zz); lane 3 is not used.
    const __m128 col0 = cov_a;
    const __m128 col1 = _mm_shuffle_ps(cov_a, cov_b, _MM_SHUFFLE(1, 0, 3, 1));
    const __m128 t = _mm_shuffle_ps(cov_a, cov_b, _MM_SHUFFLE(1, 0, 2, 2));
    const __m128 col2 = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 2, 0));
    __m128 v = extents;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m128 x = _mm_mul_ps(col0, _mm_shuffle_ps(v, v, 0x00));
        const __m128 y = _mm_mul_ps(col1, _mm_shuffle_ps(v, v, 0x55));
        const __m128 z = _mm_mul_ps(col2, _mm_shuffle_ps(v, v, 0xAA));
        v = _mm_add_ps(_mm_add_ps(x, y), z);
    }

    // Direction: 512 / the largest magnitude times v in double precision,
    // truncated; the luminance weights when the block is nearly flat.
    const __m128 a = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 largest = _mm_max_ss(_mm_max_ss(a, _mm_shuffle_ps(a, a, 0x55)), _mm_shuffle_ps(a, a, 0xAA));
    const double magnitude = static_cast<double>(_mm_cvtss_f32(largest));
    __m128i dir;
    if (magnitude < 4.0) {
        dir = _mm_setr_epi32(299, 587, 114, 0);
    } else {
        const __m128d k = _mm_set1_pd(512.0 / magnitude);
        dir = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(v), k)),
                                 _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), k)));
    }
    return dir;
}

// optimize_direction of four blocks at once, one block a lane: every lane
// takes the single-block steps in their order (the power steps' sums are
// added in the same order, the magnitude is the same largest value), so each
// direction is the one optimize_direction gives for its block.
template <class Isa>
[[gnu::always_inline]] inline void optimize_direction_x4(const __m128i* ca, const __m128i* cb, const __m128* extents,
                                                         __m128i* dir)
{
    const __m128 scale = _mm_set1_ps(255.0f);
    __m128 xx = _mm_cvtepi32_ps(ca[0]), xy = _mm_cvtepi32_ps(ca[1]), xz = _mm_cvtepi32_ps(ca[2]),
           yy = _mm_cvtepi32_ps(ca[3]);
    _MM_TRANSPOSE4_PS(xx, xy, xz, yy);
    __m128 yz = _mm_cvtepi32_ps(cb[0]), zz = _mm_cvtepi32_ps(cb[1]), u2 = _mm_cvtepi32_ps(cb[2]),
           u3 = _mm_cvtepi32_ps(cb[3]);
    _MM_TRANSPOSE4_PS(yz, zz, u2, u3);
    xx = _mm_div_ps(xx, scale);
    xy = _mm_div_ps(xy, scale);
    xz = _mm_div_ps(xz, scale);
    yy = _mm_div_ps(yy, scale);
    yz = _mm_div_ps(yz, scale);
    zz = _mm_div_ps(zz, scale);
    __m128 v0 = extents[0], v1 = extents[1], v2 = extents[2], v3 = extents[3];
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m128 x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xx, v0), _mm_mul_ps(xy, v1)), _mm_mul_ps(xz, v2));
        const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xy, v0), _mm_mul_ps(yy, v1)), _mm_mul_ps(yz, v2));
        const __m128 z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xz, v0), _mm_mul_ps(yz, v1)), _mm_mul_ps(zz, v2));
        v0 = x;
        v1 = y;
        v2 = z;
    }
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest =
        _mm_max_ps(_mm_max_ps(_mm_and_ps(v0, abs_mask), _mm_and_ps(v1, abs_mask)), _mm_and_ps(v2, abs_mask));
    const __m256d k = _mm256_div_pd(_mm256_set1_pd(512.0), _mm256_cvtps_pd(largest));
    // Below 4 in single precision is below 4 in double precision.
    const __m128 flat = _mm_cmp_ps(largest, _mm_set1_ps(4.0f), _CMP_LT_OQ);
    const auto component = [&](__m128 c, int luminance) {
        const __m128i d = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(c), k));
        return _mm_castsi128_ps(_mm_blendv_epi8(d, _mm_set1_epi32(luminance), _mm_castps_si128(flat)));
    };
    __m128 r = component(v0, 299), g = component(v1, 587), b = component(v2, 114), none = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r, g, b, none);
    dir[0] = _mm_castps_si128(r);
    dir[1] = _mm_castps_si128(g);
    dir[2] = _mm_castps_si128(b);
    dir[3] = _mm_castps_si128(none);
}

template <class Isa, bool Wide>
[[gnu::always_inline]] inline void optimize_extremes(const __m128i* c8, __m128i dir, uint64_t* high, uint64_t* low)
{
    // The 5:6:5 code of every pixel, (t + (t >> 8)) >> 8 with t = x n + 128
    // per channel, ready before the extreme pixels are known.
    alignas(32) uint16_t codes[16];
    if constexpr (Wide) {
        const auto channel = [](__m128i x, int n, int shift) {
            const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(n));
            const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(x), factor), _mm256_set1_epi16(128));
            return _mm256_slli_epi16(_mm256_srli_epi16(_mm256_add_epi16(y, _mm256_srli_epi16(y, 8)), 8), shift);
        };
        _mm256_store_si256(reinterpret_cast<__m256i*>(codes),
                           _mm256_or_si256(_mm256_or_si256(channel(c8[0], 31, 11), channel(c8[1], 63, 5)),
                                           channel(c8[2], 31, 0)));
    } else {
        const __m128i zero = _mm_setzero_si128();
        const auto channel = [zero](__m128i x, int n, int shift) {
            const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(n)), round = _mm_set1_epi16(128);
            __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), factor), round);
            __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), factor), round);
            lo = _mm_slli_epi16(_mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8), shift);
            hi = _mm_slli_epi16(_mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8), shift);
            return Lanes16<Isa, Wide>{lo, hi};
        };
        const Lanes16<Isa, Wide> r = channel(c8[0], 31, 11), g = channel(c8[1], 63, 5), b = channel(c8[2], 31, 0);
        _mm_store_si128(reinterpret_cast<__m128i*>(codes), _mm_or_si128(_mm_or_si128(r.lo, g.lo), b.lo));
        _mm_store_si128(reinterpret_cast<__m128i*>(codes + 8), _mm_or_si128(_mm_or_si128(r.hi, g.hi), b.hi));
    }

    // Keys dot * 16 + k (minimum) and dot * 16 + 15 - k (maximum): the
    // smallest and largest key carry the extreme dot of the first pixel that
    // has it.
    const __m128i dir_words = _mm_packs_epi32(dir, dir);
    __m128i mn, mx;
    if constexpr (Wide) {
        __m256i dots[2];
        pixel_dots8<Isa>(c8, dir_words, dots);
        const __m256i d0 = _mm256_slli_epi32(dots[0], 4), d1 = _mm256_slli_epi32(dots[1], 4);
        const __m256i up = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i down = _mm256_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8);
        const __m256i eight = _mm256_set1_epi32(8);
        const __m256i kmin = _mm256_min_epi32(_mm256_add_epi32(d0, up), _mm256_add_epi32(d1, _mm256_add_epi32(up, eight)));
        const __m256i kmax =
            _mm256_max_epi32(_mm256_add_epi32(d0, down), _mm256_add_epi32(d1, _mm256_sub_epi32(down, eight)));
        mn = _mm_min_epi32(_mm256_castsi256_si128(kmin), _mm256_extracti128_si256(kmin, 1));
        mx = _mm_max_epi32(_mm256_castsi256_si128(kmax), _mm256_extracti128_si256(kmax, 1));
    } else {
        __m128i dots[4];
        pixel_dots4<Isa>(c8, dir_words, dots);
        __m128i kmin[4], kmax[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m128i d16 = _mm_slli_epi32(dots[i], 4);
            kmin[i] = _mm_add_epi32(d16, _mm_setr_epi32(4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3));
            kmax[i] = _mm_add_epi32(d16, _mm_setr_epi32(15 - 4 * i, 14 - 4 * i, 13 - 4 * i, 12 - 4 * i));
        }
        mn = _mm_min_epi32(_mm_min_epi32(kmin[0], kmin[1]), _mm_min_epi32(kmin[2], kmin[3]));
        mx = _mm_max_epi32(_mm_max_epi32(kmax[0], kmax[1]), _mm_max_epi32(kmax[2], kmax[3]));
    }
    mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, 0x4E));
    mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, 0x4E));
    mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, 0xB1));
    mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, 0xB1));

    const int k_high = 15 - (_mm_cvtsi128_si32(mx) & 15);
    const int k_low = _mm_cvtsi128_si32(mn) & 15;
    *high = codes[k_high];
    *low = codes[k_low];
}

template <class Isa, bool Wide>
void range_fit_optimize_vec(const uint8_t* planar, uint64_t* high, uint64_t* low, RangeFitStats* stats)
{
    __m128i c8[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        c8[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
    __m128i ca, cb;
    optimize_sums<Isa, Wide>(c8, stats, &ca, &cb);
    const __m128i dir = optimize_direction<Isa>(ca, cb, channel_extents<Isa>(c8));
    optimize_extremes<Isa, Wide>(c8, dir, high, low);
}

// Index assignment: each pixel's dot product with c0 - c1 against the three
// thresholds between the palette's stops (a dot on a threshold takes the
// entry nearer c0).
template <class Isa, bool Wide>
[[gnu::always_inline]] inline void match_palette(uint64_t high, uint64_t low, __m128i* direction, __m128i* limits)
{
    // Words (r, g, b, 0) of c0 then c1: each field brought to the top of
    // its word and down (x * 2^a, then the high half of x * 2^b), then
    // expanded to 8 bits as (x << 3) | (x >> 2) or (x << 2) | (x >> 4). The
    // thirds (2 c0 + c1) / 3 and (c0 + 2 c1) / 3 as x * 43691 >> 17.
    const __m128i codes = _mm_shuffle_epi8(
        _mm_cvtsi32_si128(static_cast<int32_t>((high & 0xFFFF) | ((low & 0xFFFF) << 16))),
        _mm_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 2, 3, 2, 3, 2, 3, -1, -1));
    const __m128i fields = _mm_mulhi_epu16(_mm_mullo_epi16(codes, _mm_setr_epi16(1, 32, 2048, 0, 1, 32, 2048, 0)),
                                           _mm_setr_epi16(32, 64, 32, 0, 32, 64, 32, 0));
    const __m128i c01 =
        _mm_or_si128(_mm_mullo_epi16(fields, _mm_setr_epi16(8, 4, 8, 0, 8, 4, 8, 0)),
                     _mm_mulhi_epu16(fields, _mm_setr_epi16(1 << 14, 1 << 12, 1 << 14, 0, 1 << 14, 1 << 12, 1 << 14, 0)));
    const __m128i c10 = _mm_shuffle_epi32(c01, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i diff = _mm_sub_epi16(c01, c10);
    const __m128i dir = _mm_unpacklo_epi64(diff, diff); // dr, dg, db, 0 twice
    const __m128i c23 = _mm_srli_epi16(
        _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(c01, c01), c10), _mm_set1_epi16(static_cast<int16_t>(43691))), 1);
    // Stops s0 to s3, then T0 = (s0 + s2) >> 1, Th = (s2 + s3) >> 1 and
    // T1 = (s3 + s1) >> 1; d >= T is tested as d > T - 1, d < T0 as T0 > d.
    const __m128i stops = _mm_hadd_epi32(_mm_madd_epi16(c01, dir), _mm_madd_epi16(c23, dir));
    const __m128i pairs = _mm_add_epi32(_mm_shuffle_epi32(stops, _MM_SHUFFLE(0, 3, 2, 0)),
                                        _mm_shuffle_epi32(stops, _MM_SHUFFLE(0, 1, 3, 2)));
    *direction = dir;
    *limits = _mm_sub_epi32(_mm_srai_epi32(pairs, 1), _mm_setr_epi32(0, 1, 1, 0));
}

// The index word from the direction and thresholds match_palette gives.
template <class Isa, bool Wide>
[[gnu::always_inline]] inline uint32_t match_indices(const __m128i* c8, __m128i dir, __m128i thresholds)
{
    // Index: above Th 0 when not below T0, else 2; below Th 3 when not below
    // T1, else 1. Pixel k's two bits are masked straight into bits 2k and
    // 2k + 1 of its lane, then the lanes are ORed together.
    __m128i word;
    if constexpr (Wide) {
        const __m256i t0 = _mm256_broadcastd_epi32(thresholds);
        const __m256i th = _mm256_broadcastd_epi32(_mm_srli_si128(thresholds, 4));
        const __m256i t1 = _mm256_broadcastd_epi32(_mm_srli_si128(thresholds, 8));
        const __m256i ones = _mm256_setr_epi32(1, 1 << 2, 1 << 4, 1 << 6, 1 << 8, 1 << 10, 1 << 12, 1 << 14);
        __m256i dots[2], bits = _mm256_setzero_si256();
        pixel_dots8<Isa>(c8, dir, dots);
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            const __m256i above_h = _mm256_cmpgt_epi32(dots[i], th);
            const __m256i upper =
                _mm256_blendv_epi8(_mm256_cmpgt_epi32(dots[i], t1), _mm256_cmpgt_epi32(t0, dots[i]), above_h);
            const __m256i one = _mm256_slli_epi32(ones, 16 * i);
            bits = _mm256_or_si256(bits, _mm256_or_si256(_mm256_and_si256(upper, _mm256_add_epi32(one, one)),
                                                         _mm256_andnot_si256(above_h, one)));
        }
        word = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
    } else {
        const __m128i t0 = _mm_shuffle_epi32(thresholds, 0x00);
        const __m128i th = _mm_shuffle_epi32(thresholds, 0x55);
        const __m128i t1 = _mm_shuffle_epi32(thresholds, 0xAA);
        const __m128i ones = _mm_setr_epi32(1, 1 << 2, 1 << 4, 1 << 6);
        __m128i dots[4];
        word = _mm_setzero_si128();
        pixel_dots4<Isa>(c8, dir, dots);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m128i above_h = _mm_cmpgt_epi32(dots[i], th);
            const __m128i upper = _mm_blendv_epi8(_mm_cmpgt_epi32(dots[i], t1), _mm_cmpgt_epi32(t0, dots[i]), above_h);
            const __m128i one = _mm_slli_epi32(ones, 8 * i);
            word = _mm_or_si128(word, _mm_or_si128(_mm_and_si128(upper, _mm_add_epi32(one, one)),
                                                   _mm_andnot_si128(above_h, one)));
        }
    }
    word = _mm_or_si128(word, _mm_shuffle_epi32(word, 0x4E));
    word = _mm_or_si128(word, _mm_shuffle_epi32(word, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(word));
}

template <class Isa, bool Wide>
[[gnu::always_inline]] inline uint32_t match_word(const __m128i* c8, uint64_t high, uint64_t low)
{
    __m128i dir, thresholds;
    match_palette<Isa, Wide>(high, low, &dir, &thresholds);
    return match_indices<Isa, Wide>(c8, dir, thresholds);
}

// The expansion is computed, so the tables are not read.
template <class Isa, bool Wide>
void range_fit_match_vec(const uint8_t* planar, uint64_t high, uint64_t low, uint64_t* index_word,
                         const uint8_t* /*expand_tables*/)
{
    __m128i c8[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        c8[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
    *index_word = match_word<Isa, Wide>(c8, high, low);
}

// Least-squares refinement from the index word and the channel sums (the
// sums are exact integers in 128-bit vectors for every build; Wide is kept
// for the table's naming).
template <class Isa, bool Wide>
[[gnu::always_inline]] inline void refine_sums(const __m128i* c8, uint64_t index_word, const RangeFitStats* stats,
                                               __m128i* numerator_high, __m128i* numerator_low, int32_t* determinant)
{
    // Index of pixel k in 16-bit lane k: the word's half times a power of two
    // per lane brings the pixel's two bits to the top, then down.
    const __m128i scale = _mm_setr_epi16(1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 6, 1 << 4, 1 << 2, 1);
    const __m128i ilo =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(index_word & 0xFFFF)), scale), 14);
    const __m128i ihi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>((index_word >> 16) & 0xFFFF)), scale), 14);
    // Weight of c0 by index 0, 1, 2, 3: 3, 0, 2, 1, looked up by byte shuffle
    // (the index is the low byte of each lane, the high byte selects a 0).
    const __m128i table = _mm_setr_epi8(3, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i high_byte_to_zero = _mm_set1_epi16(0x0400);
    const Lanes16<Isa, false> w{_mm_shuffle_epi8(table, _mm_or_si128(ilo, high_byte_to_zero)),
                                _mm_shuffle_epi8(table, _mm_or_si128(ihi, high_byte_to_zero))};
    const __m128i three = _mm_set1_epi16(3);
    const Lanes16<Isa, false> v{_mm_sub_epi16(three, w.lo), _mm_sub_epi16(three, w.hi)};
    Lanes16<Isa, false> ch[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        ch[c] = widen_bytes<Isa, false>(c8[c]);
    // (at1 red, green, blue, xx) and (yy, xy, yy, xy).
    const __m128i pa = _mm_hadd_epi32(
        _mm_hadd_epi32(products<Isa, false>(w, ch[0]), products<Isa, false>(w, ch[1])),
        _mm_hadd_epi32(products<Isa, false>(w, ch[2]), products<Isa, false>(w, w)));
    const __m128i pv = _mm_hadd_epi32(products<Isa, false>(v, v), products<Isa, false>(w, v));
    const __m128i pb = _mm_hadd_epi32(pv, pv);
    const int32_t xx = _mm_extract_epi32(pa, 3);
    const int32_t yy = _mm_cvtsi128_si32(pb);
    const int32_t xy = _mm_extract_epi32(pb, 1);

    // Numerators at1 yy - at2 xy and at2 xx - at1 xy from the words (at1, at2)
    // of each channel (both below 2^15).
    const __m128i a1 = _mm_blend_epi16(pa, _mm_setzero_si128(), 0xC0);
    const __m128i a2 = _mm_sub_epi32(
        _mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(stats->sum)), _mm_set1_epi32(3)), a1);
    const __m128i a12 = _mm_or_si128(a1, _mm_slli_epi32(a2, 16));
    const auto word_pair = [](int32_t lo, int32_t hi) {
        return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(lo) & 0xFFFF) | (static_cast<uint32_t>(hi) << 16)));
    };
    *numerator_high = _mm_madd_epi16(a12, word_pair(yy, -xy));
    *numerator_low = _mm_madd_epi16(a12, word_pair(-xy, xx));
    *determinant = xx * yy - xy * xy;
}

// The endpoints' codes from the numerators (r, g, b, 0) of each endpoint and
// the determinant of the weight sums, rounded as the portable solve.
template <class Isa>
[[gnu::always_inline]] inline void refine_codes(__m128i num_h, __m128i num_l, int32_t determinant, uint64_t* high,
                                                uint64_t* low)
{
    const float f = range_fit::kSolveNumerator / static_cast<float>(determinant);
    const __m128 factor = _mm_setr_ps(f, range_fit::PortableRounding::green(f), f, 0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i top = _mm_setr_epi32(31, 63, 31, 0);
    const __m128i place = _mm_setr_epi32(1 << 11, 1 << 5, 1, 0);
    const auto code = [&](__m128i num) {
        const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(num), factor), half);
        const __m128i t = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(x), _mm_setzero_si128()), top);
        return _mm_mullo_epi16(t, place); // codes and places fit the low words
    };
    // Both endpoints' codes summed at once: lanes 0-3 c0, then c1.
    const __m128i ph = code(num_h), pl = code(num_l);
    const __m128i both = _mm_hadd_epi32(_mm_hadd_epi32(ph, pl), _mm_setzero_si128());
    *high = static_cast<uint32_t>(_mm_cvtsi128_si32(both));
    *low = static_cast<uint32_t>(_mm_extract_epi32(both, 1));
}

template <class Isa, bool Wide>
void range_fit_refine_vec(const uint8_t* planar, uint64_t* high, uint64_t* low, uint64_t index_word,
                          const RangeFitStats* stats)
{
    __m128i c8[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        c8[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
    __m128i num_h, num_l;
    int32_t determinant;
    refine_sums<Isa, Wide>(c8, index_word, stats, &num_h, &num_l, &determinant);
    refine_codes<Isa>(num_h, num_l, determinant, high, low);
}

} // namespace dxt_simd
