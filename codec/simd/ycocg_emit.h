#pragma once
// Emitters of scaled YCoCg-DXT5 blocks with 256-bit vectors: the Y half
// from the inset luma range or the plain one, the quality-1 colour half from
// the chroma box on the block's diagonal (inset or plain), and the
// colour half of a block of one chroma value.
//
// Policy members read here: Isa::kInt256 (256-bit integer compares and
// per-lane shifts). Every step rounds as the portable steps do
// (codec/ycocg_steps.h, YcocgPortableRounding): nothing fused, the step of
// a Y range a division of 7 by it, sums of 16 terms in the steps' order,
// integers rounded half away from zero after a clamp to 0..1, so that every build
// writes the portable encoder's bytes. The kernels only read the record.
// Included only by the group files.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/ycocg_block.h"

namespace dxt_simd {

struct YcocgConst {
    static constexpr float kCentre = 0.50196081f;   // 128 / 255
    static constexpr float kHalfLevel = 0.0019607844f; // 0.5 / 255
    static constexpr float kLevel = 0.003921569f;    // 1 / 255
    static constexpr float kScale4 = 0.1254902f;     // 32 / 255
    static constexpr float kScale2 = 0.2509804f;     // 64 / 255
    static constexpr float kThird = 0.33333334f;
    static constexpr float kTwoThirds = 0.6666667f;
};

// v * 255 (or v * n) rounded to the nearest integer, halves up: the
// portable rounding (ycocg_steps::round_int), without a library call.
template <class Isa>
inline int32_t ycocg_round(float x)
{
    const int32_t t = static_cast<int32_t>(x);
    return t + static_cast<int32_t>(x - static_cast<float>(t) >= 0.5f);
}

// Four values (already clamped to 0..1 and multiplied by their n) rounded as
// ycocg_round does.
template <class Isa>
inline __m128i ycocg_round4(__m128 x)
{
    const __m128i t = _mm_cvttps_epi32(x);
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(t)), _mm_set1_ps(0.5f));
    return _mm_sub_epi32(t, _mm_castps_si128(up));
}

// Sum of 16 terms, pixels 0..7 in lo and 8..15 in hi, in the order of the
// portable steps (YcocgPortableRounding::sum_tree): lanes j of lo and hi,
// then lanes j and j + 4, then (0 + 2) + (1 + 3).
template <class Isa>
inline float ycocg_sum16(const __m256& lo, const __m256& hi)
{
    const __m256 lane = _mm256_add_ps(lo, hi);
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(lane), _mm256_extractf128_ps(lane, 1));
    const __m128 pairs = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Two sums of 16 terms, each as ycocg_sum16 adds it, side by side: a's in
// lane 0 of the result, b's in lane 4.
template <class Isa>
inline __m256 ycocg_sum16_pair(const __m256 (&a)[2], const __m256 (&b)[2])
{
    const __m256 la = _mm256_add_ps(a[0], a[1]), lb = _mm256_add_ps(b[0], b[1]);
    const __m256 half = _mm256_add_ps(_mm256_permute2f128_ps(la, lb, 0x20), _mm256_permute2f128_ps(la, lb, 0x31));
    const __m256 pairs = _mm256_add_ps(half, _mm256_permute_ps(half, 0xEE));
    return _mm256_add_ps(pairs, _mm256_permute_ps(pairs, 0x01));
}

template <class Isa>
inline float ycocg_clamp_unit(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// 16 lanes of 32-bit indices (pixels 0..7 in a, 8..15 in b, each < 2^bits)
// packed at bits `bits` * i.
template <class Isa, int Bits>
inline uint64_t ycocg_pack_lanes(__m256i a, __m256i b)
{
    if constexpr (Isa::kInt256) {
        const __m256i shift = _mm256_setr_epi32(0, Bits, 2 * Bits, 3 * Bits, 4 * Bits, 5 * Bits, 6 * Bits, 7 * Bits);
        const __m256i sa = _mm256_sllv_epi32(a, shift);
        const __m256i sb = _mm256_sllv_epi32(b, shift);
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(sa), _mm256_extracti128_si256(sa, 1));
        __m128i y = _mm_or_si128(_mm256_castsi256_si128(sb), _mm256_extracti128_si256(sb, 1));
        x = _mm_or_si128(x, _mm_srli_si128(x, 8));
        y = _mm_or_si128(y, _mm_srli_si128(y, 8));
        x = _mm_or_si128(x, _mm_srli_si128(x, 4));
        y = _mm_or_si128(y, _mm_srli_si128(y, 4));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(x)) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(y))) << (8 * Bits);
    } else {
        // Per-lane shifts as products with powers of two.
        const __m128i m_lo = _mm_setr_epi32(1, 1 << Bits, 1 << (2 * Bits), 1 << (3 * Bits));
        const __m128i m_hi = _mm_setr_epi32(1 << (4 * Bits), 1 << (5 * Bits), 1 << (6 * Bits), 1 << (7 * Bits));
        __m128i x = _mm_or_si128(_mm_mullo_epi32(_mm256_castsi256_si128(a), m_lo),
                                 _mm_mullo_epi32(_mm256_extractf128_si256(a, 1), m_hi));
        __m128i y = _mm_or_si128(_mm_mullo_epi32(_mm256_castsi256_si128(b), m_lo),
                                 _mm_mullo_epi32(_mm256_extractf128_si256(b, 1), m_hi));
        x = _mm_or_si128(x, _mm_srli_si128(x, 8));
        y = _mm_or_si128(y, _mm_srli_si128(y, 8));
        x = _mm_or_si128(x, _mm_srli_si128(x, 4));
        y = _mm_or_si128(y, _mm_srli_si128(y, 4));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(x)) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(y))) << (8 * Bits);
    }
}

// The 2-bit colour indices of 16 pixels from their distances to the four
// palette entries (pixels 0..7 in [k][0], 8..15 in [k][1]): the nearest
// entry, endpoints before inner entries and entry 2 before entry 3. Each
// pixel's two bits become a 16-bit lane, the low bit's mask in its low byte
// and the high bit's in its high byte, so that one byte mask of the lanes in
// pixel order is the word.
template <class Isa>
inline uint32_t ycocg_index_word(const __m256 (&d)[4][2])
{
    __m256i bit1[2], bit0[2];
    for (int h = 0; h < 2; ++h) {
        const __m256 x0 = _mm256_and_ps(_mm256_cmp_ps(d[1][h], d[2][h], _CMP_GT_OQ),
                                        _mm256_cmp_ps(d[0][h], d[2][h], _CMP_GT_OQ));
        const __m256 x1 = _mm256_and_ps(_mm256_cmp_ps(d[1][h], d[3][h], _CMP_GT_OQ),
                                        _mm256_cmp_ps(d[0][h], d[3][h], _CMP_GT_OQ));
        const __m256 x2 = _mm256_and_ps(_mm256_cmp_ps(d[2][h], d[3][h], _CMP_GT_OQ),
                                        _mm256_cmp_ps(d[0][h], d[3][h], _CMP_GT_OQ));
        bit1[h] = _mm256_castps_si256(_mm256_or_ps(x0, x1));
        bit0[h] = _mm256_castps_si256(x2);
    }
    if constexpr (Isa::kInt256) {
        // Each 128-bit lane packs pixels 0..3 and 8..11, then 4..7 and
        // 12..15: the 64-bit quarters put back in pixel order.
        const __m256i lanes = _mm256_blendv_epi8(_mm256_packs_epi32(bit0[0], bit0[1]),
                                                 _mm256_packs_epi32(bit1[0], bit1[1]),
                                                 _mm256_set1_epi16(static_cast<int16_t>(0xFF00)));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(lanes, 0xD8)));
    } else {
        uint32_t word = 0;
        for (int h = 0; h < 2; ++h) {
            const __m128i b0 =
                _mm_packs_epi32(_mm256_castsi256_si128(bit0[h]), _mm256_extractf128_si256(bit0[h], 1));
            const __m128i b1 =
                _mm_packs_epi32(_mm256_castsi256_si128(bit1[h]), _mm256_extractf128_si256(bit1[h], 1));
            const __m128i lanes = _mm_blendv_epi8(b0, b1, _mm_set1_epi16(static_cast<int16_t>(0xFF00)));
            word |= static_cast<uint32_t>(_mm_movemask_epi8(lanes)) << (16 * h);
        }
        return word;
    }
}

// Squared distance of (co, cg) to (pco, pcg): (cg - pcg)^2 + (co - pco)^2.
template <class Isa>
inline __m256 ycocg_dist(__m256 co, __m256 cg, __m256 pco, __m256 pcg)
{
    const __m256 dco = _mm256_sub_ps(co, pco);
    const __m256 dcg = _mm256_sub_ps(cg, pcg);
    return _mm256_add_ps(_mm256_mul_ps(dcg, dcg), _mm256_mul_ps(dco, dco));
}

// ---------------------------------------------------------------------------
// Y half

// The level of a range each value rounds to and the sum over the pixels, in
// the steps' order, of the squared distance to it in steps of the range
// (ycocg_steps::y_range_error), pixels 0..7 in [0], 8..15 in [1].
template <class Isa>
inline float ycocg_y_error(const __m256 (&y)[2], float lo, float hi, __m256 (&levels)[2])
{
    const __m256 half = _mm256_set1_ps(0.5f), seven = _mm256_set1_ps(7.0f), zero = _mm256_setzero_ps();
    const __m256 vlo = _mm256_set1_ps(lo), to_step = _mm256_set1_ps(7.0f / (hi - lo));
    __m256 m[2];
    for (int h = 0; h < 2; ++h) {
        const __m256 u = _mm256_mul_ps(_mm256_sub_ps(y[h], vlo), to_step);
        const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(u, half), zero), seven);
        levels[h] = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 d = _mm256_sub_ps(u, levels[h]);
        m[h] = _mm256_mul_ps(d, d);
    }
    return ycocg_sum16<Isa>(m[0], m[1]);
}

// Every quality: the inset luma range unless it leaves a larger error than
// the plain range (ties keep the inset range), each value on the level it
// rounds to (ycocg_steps::emit_y).
template <class Isa>
void ycocg_emit_y_vec(uint8_t* out, YcocgBlock* block)
{
    using K = YcocgConst;
    const float y_min = block->y_low, y_max = block->y_high;
    const float inset = (y_max - y_min) * 0.03125f - K::kHalfLevel;
    const float lo1 = ycocg_clamp_unit<Isa>(y_min + inset), hi1 = ycocg_clamp_unit<Isa>(y_max - inset);
    const __m256 yv[2] = {_mm256_loadu_ps(block->y), _mm256_loadu_ps(block->y + 8)};
    __m256 inset_levels[2], plain_levels[2];
    const float inset_error = ycocg_y_error<Isa>(yv, lo1, hi1, inset_levels) * ((hi1 - lo1) * (hi1 - lo1));
    const float plain_error =
        ycocg_y_error<Isa>(yv, y_min, y_max, plain_levels) * ((y_max - y_min) * (y_max - y_min));
    const bool plain = inset_error > plain_error;
    const float lo = plain ? y_min : lo1, hi = plain ? y_max : hi1;
    const uint32_t alpha0 = static_cast<uint32_t>(ycocg_round<Isa>(hi * 255.0f));
    const uint32_t alpha1 = static_cast<uint32_t>(ycocg_round<Isa>(lo * 255.0f));
    // Level k (0 is lo, 7 is hi) to its index: 7 - k thresholds lie at or
    // above the value, the count the table maps (0 the level of hi, index 0;
    // 7 the level of lo, index 1; n in between index n + 1).
    const __m128i lut = _mm_setr_epi8(0, 2, 3, 4, 5, 6, 7, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i n[2];
    for (int h = 0; h < 2; ++h)
        n[h] = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_set1_ps(7.0f), plain ? plain_levels[h] : inset_levels[h]));
    uint64_t indices;
    if constexpr (Isa::kInt256) {
        // The 16 counts as bytes in pixel order (each 128-bit lane packs
        // pixels 0..3 and 8..11, then 4..7 and 12..15: the 64-bit quarters
        // put back in order), mapped by one byte shuffle, then joined by
        // multiply-adds into 6-bit pairs and 12-bit fours, and two fours
        // into each 64-bit lane's low 24 bits.
        const __m256i n16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(n[0], n[1]), 0xD8);
        const __m128i idx = _mm_shuffle_epi8(
            lut, _mm_packus_epi16(_mm256_castsi256_si128(n16), _mm256_extracti128_si256(n16, 1)));
        const __m128i pairs = _mm_maddubs_epi16(idx, _mm_set1_epi16(0x0801));      // i0 + 8 i1
        const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00400001));   // p0 + 64 p1
        const __m128i eights = _mm_or_si128(fours, _mm_srli_epi64(fours, 20));
        const uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(eights)) & 0xFFFFFFu;
        const uint64_t second = static_cast<uint64_t>(_mm_extract_epi64(eights, 1)) & 0xFFFFFFu;
        indices = first | second << 24;
    } else {
        __m256i idx[2];
        for (int h = 0; h < 2; ++h)
            idx[h] = _mm256_insertf128_si256(
                _mm256_castsi128_si256(_mm_shuffle_epi8(lut, _mm256_castsi256_si128(n[h]))),
                _mm_shuffle_epi8(lut, _mm256_extractf128_si256(n[h], 1)), 1);
        indices = ycocg_pack_lanes<Isa, 3>(idx[0], idx[1]);
    }
    const uint64_t word = alpha0 | static_cast<uint64_t>(alpha1) << 8 | indices << 16;
    std::memcpy(out, &word, 8);
}

// ---------------------------------------------------------------------------
// Colour half

template <class Isa>
inline int ycocg_scale_of(__m128 box)
{
    using K = YcocgConst;
    const __m128 d = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(box, _mm_set1_ps(K::kCentre)));
    __m128 m = _mm_max_ps(d, _mm_movehl_ps(d, d));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    const float v = _mm_cvtss_f32(m);
    return v < K::kScale4 ? 4 : v < K::kScale2 ? 2 : 1;
}

template <class Isa>
inline int ycocg_scale_of(const float* box)
{
    return ycocg_scale_of<Isa>(_mm_loadu_ps(box));
}

// The quantised endpoints of a box (co_lo, cg_lo, co_hi, cg_hi as passed,
// before the stretch) and the palette they decode to.
struct YcocgQ1Endpoints {
    uint32_t colours; // colour 0 | colour 1 << 16
    float p[4][2];    // palette entries 0..3, (Co, Cg)
};

// The four box values as one vector: stretched by the scale, inset, quantised
// to 5:6 bits, expanded back to 8 bits and mapped to the unstretched chroma
// axis; palette entries 2 and 3 between them.
template <class Isa>
inline YcocgQ1Endpoints ycocg_q1_endpoints(const float* box, int scale)
{
    using K = YcocgConst;
    const __m128 centre = _mm_set1_ps(K::kCentre);
    const float s = static_cast<float>(scale);
    const float unscale = scale == 4 ? 0.25f : scale == 2 ? 0.5f : 1.0f;
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box), centre), _mm_set1_ps(s)), centre);
    // Lanes 0, 1: (high - low) / 16 - 0.5 / 255 of Co and Cg.
    const __m128 inset = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(_mm_movehl_ps(v, v), v), _mm_set1_ps(0.0625f)),
                                    _mm_set1_ps(K::kHalfLevel));
    const __m128 both = _mm_movelh_ps(inset, inset);
    const __m128 ends = _mm_blend_ps(_mm_add_ps(v, both), _mm_sub_ps(v, both), 0xC); // lo Co, lo Cg, hi Co, hi Cg
    const __m128 n = _mm_setr_ps(31.0f, 63.0f, 31.0f, 63.0f);
    const __m128 unit = _mm_min_ps(_mm_max_ps(ends, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i q = ycocg_round4<Isa>(_mm_mul_ps(unit, n));
    // 5 bits: q << 3 | q >> 2; 6 bits: q << 2 | q >> 4.
    const __m128i e8 = _mm_or_si128(_mm_mullo_epi32(q, _mm_setr_epi32(8, 4, 8, 4)),
                                    _mm_blend_epi16(_mm_srli_epi32(q, 2), _mm_srli_epi32(q, 4), 0xCC));
    const __m128 p = _mm_add_ps(
        _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(e8), _mm_set1_ps(K::kLevel)), centre),
                   _mm_set1_ps(unscale)),
        centre);
    const __m128 p0 = _mm_movehl_ps(p, p); // entry 0 (the high end) in lanes 0, 1
    const __m128 diff = _mm_sub_ps(p, p0);
    const __m128 p2 = _mm_add_ps(p0, _mm_mul_ps(diff, _mm_set1_ps(K::kThird)));
    const __m128 p3 = _mm_add_ps(p0, _mm_mul_ps(diff, _mm_set1_ps(K::kTwoThirds)));
    alignas(16) int32_t qs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(qs), q);
    const uint32_t code = static_cast<uint32_t>(scale - 1);
    YcocgQ1Endpoints e;
    e.colours = (static_cast<uint32_t>(qs[2] << 11 | qs[3] << 5) | code) |
                (static_cast<uint32_t>(qs[0] << 11 | qs[1] << 5) | code) << 16;
    alignas(16) float lo_hi[4], mid[4];
    _mm_store_ps(lo_hi, p);
    _mm_store_ps(mid, _mm_movelh_ps(p2, p3));
    e.p[0][0] = lo_hi[2];
    e.p[0][1] = lo_hi[3];
    e.p[1][0] = lo_hi[0];
    e.p[1][1] = lo_hi[1];
    e.p[2][0] = mid[0];
    e.p[2][1] = mid[1];
    e.p[3][0] = mid[2];
    e.p[3][1] = mid[3];
    return e;
}

// The inset box (c = 0) and the plain box (c = 1) of the four box values at
// once, in the two halves of one vector: each as ycocg_q1_endpoints makes it
// (the rounding to codes and their widening to 8 bits done on whole-number
// floats, which hold them exactly). The vectors are kept as they come out:
// lanes 4c..4c+3 of `ends` hold candidate c's decoded low Co, low Cg, high
// Co, high Cg; lanes 4c, 4c+1 of `third` and `two_thirds` its entries 2 and
// 3 (Co, Cg); the codes low Co, low Cg, high Co, high Cg in q[c].
struct YcocgQ1Pair {
    alignas(32) float ends[8];
    alignas(32) float third[8];
    alignas(32) float two_thirds[8];
    alignas(32) float q[2][4];

    // Palette entry k of candidate c, (Co, Cg).
    const float* entry(int c, int k) const
    {
        return k == 0 ? ends + 4 * c + 2 : k == 1 ? ends + 4 * c : k == 2 ? third + 4 * c : two_thirds + 4 * c;
    }
};

template <class Isa>
inline void ycocg_q1_endpoint_pair(__m128 box, int scale, YcocgQ1Pair* e)
{
    using K = YcocgConst;
    const __m128 centre4 = _mm_set1_ps(K::kCentre);
    const float s = static_cast<float>(scale);
    const float unscale = scale == 4 ? 0.25f : scale == 2 ? 0.5f : 1.0f;
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(box, centre4), _mm_set1_ps(s)), centre4);
    // Lanes 0, 1: (high - low) / 16 - 0.5 / 255 of Co and Cg.
    const __m128 inset = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(_mm_movehl_ps(v, v), v), _mm_set1_ps(0.0625f)),
                                    _mm_set1_ps(K::kHalfLevel));
    const __m128 both = _mm_movelh_ps(inset, inset);
    const __m128 inset_ends = _mm_blend_ps(_mm_add_ps(v, both), _mm_sub_ps(v, both), 0xC);
    const __m256 ends = _mm256_insertf128_ps(_mm256_castps128_ps256(inset_ends), v, 1);
    const __m256 n = _mm256_setr_ps(31.0f, 63.0f, 31.0f, 63.0f, 31.0f, 63.0f, 31.0f, 63.0f);
    const __m256 x = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(ends, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)), n);
    // Halves up, as ycocg_round4 rounds.
    const __m256 t = _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(x, t), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    const __m256 q = _mm256_add_ps(t, _mm256_and_ps(up, _mm256_set1_ps(1.0f)));
    // 5 bits: q << 3 | q >> 2; 6 bits: q << 2 | q >> 4 (the two parts share no bit).
    const __m256 e8 = _mm256_add_ps(
        _mm256_mul_ps(q, _mm256_setr_ps(8.0f, 4.0f, 8.0f, 4.0f, 8.0f, 4.0f, 8.0f, 4.0f)),
        _mm256_round_ps(_mm256_mul_ps(q, _mm256_setr_ps(0.25f, 0.0625f, 0.25f, 0.0625f, 0.25f, 0.0625f, 0.25f, 0.0625f)),
                        _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    const __m256 centre = _mm256_set1_ps(K::kCentre);
    const __m256 p = _mm256_add_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(e8, _mm256_set1_ps(K::kLevel)), centre), _mm256_set1_ps(unscale)),
        centre);
    const __m256 p0 = _mm256_permute_ps(p, 0xEE); // entry 0 (the high end) in lanes 0, 1 of each half
    const __m256 diff = _mm256_sub_ps(p, p0);
    const __m256 p2 = _mm256_add_ps(p0, _mm256_mul_ps(diff, _mm256_set1_ps(K::kThird)));
    const __m256 p3 = _mm256_add_ps(p0, _mm256_mul_ps(diff, _mm256_set1_ps(K::kTwoThirds)));
    _mm256_store_ps(e->ends, p);
    _mm256_store_ps(e->third, p2);
    _mm256_store_ps(e->two_thirds, p3);
    _mm256_store_ps(&e->q[0][0], q);
}

template <class Isa>
void ycocg_emit_cocg_vec(uint8_t* out, YcocgChroma* chroma)
{
    __m256 co[2], cg[2];
    for (int h = 0; h < 2; ++h) {
        co[h] = _mm256_load_ps(chroma->co + 8 * h);
        cg[h] = _mm256_load_ps(chroma->cg + 8 * h);
    }
    const float co_lo = chroma->cocg_low[0], cg_lo = chroma->cocg_low[1];
    const float co_hi = chroma->cocg_high[0], cg_hi = chroma->cocg_high[1];
    __m128 box = _mm_setr_ps(co_lo, cg_lo, co_hi, cg_hi);
    // Diagonal: the sign of the covariance about the box centre; a negative
    // one swaps the Cg ends.
    const __m256 c_co = _mm256_set1_ps((co_lo + co_hi) * 0.5f);
    const __m256 c_cg = _mm256_set1_ps((cg_lo + cg_hi) * 0.5f);
    const __m256 p0 = _mm256_mul_ps(_mm256_sub_ps(co[0], c_co), _mm256_sub_ps(cg[0], c_cg));
    const __m256 p1 = _mm256_mul_ps(_mm256_sub_ps(co[1], c_co), _mm256_sub_ps(cg[1], c_cg));
    const float cov = ycocg_sum16<Isa>(p0, p1);
    if (cov < 0.0f)
        box = _mm_shuffle_ps(box, box, _MM_SHUFFLE(1, 2, 3, 0));
    const int scale = ycocg_scale_of<Isa>(box);
    // The inset box and the plain one, side by side over the pixels: the
    // plain box wins on a strictly smaller sum of squared distances to the
    // entries the pixels take.
    // The same codes give the same palette, and ties keep the inset box.
    YcocgQ1Pair e;
    ycocg_q1_endpoint_pair<Isa>(box, scale, &e);
    const int candidates =
        _mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(e.q[0]), _mm_load_ps(e.q[1]))) == 0xF ? 1 : 2;
    // The distances of the candidate c to its four entries, and the
    // smallest of each pixel's, whose sums the two candidates' errors are.
    // Only the indices of a candidate are kept, not its distances, so that
    // one set of distances is live at a time.
    const auto distances = [&](int c, __m256 (&d)[4][2]) {
        for (int k = 0; k < 4; ++k) {
            const float* entry = e.entry(c, k);
            const __m256 pco = _mm256_broadcast_ss(entry), pcg = _mm256_broadcast_ss(entry + 1);
            for (int h = 0; h < 2; ++h)
                d[k][h] = ycocg_dist<Isa>(co[h], cg[h], pco, pcg);
        }
    };
    const auto nearest = [](const __m256 (&d)[4][2], __m256 (&m)[2]) {
        for (int h = 0; h < 2; ++h)
            m[h] = _mm256_min_ps(_mm256_min_ps(d[0][h], d[1][h]), _mm256_min_ps(d[2][h], d[3][h]));
    };
    __m256 d[4][2];
    distances(0, d);
    int c = 0;
    uint32_t indices;
    if (candidates == 1) {
        indices = ycocg_index_word<Isa>(d);
    } else {
        __m256 inset_nearest[2], plain_nearest[2];
        nearest(d, inset_nearest);
        indices = ycocg_index_word<Isa>(d);
        distances(1, d);
        nearest(d, plain_nearest);
        const __m256 errors = ycocg_sum16_pair<Isa>(inset_nearest, plain_nearest);
        if (_mm_cvtss_f32(_mm256_extractf128_ps(errors, 1)) < _mm256_cvtss_f32(errors)) {
            c = 1;
            indices = ycocg_index_word<Isa>(d);
        }
    }
    const float* q = e.q[c];
    const uint32_t code = static_cast<uint32_t>(scale - 1);
    const uint32_t colour0 =
        static_cast<uint32_t>(static_cast<int32_t>(q[2]) << 11 | static_cast<int32_t>(q[3]) << 5) | code;
    const uint32_t colour1 =
        static_cast<uint32_t>(static_cast<int32_t>(q[0]) << 11 | static_cast<int32_t>(q[1]) << 5) | code;
    const uint64_t word = (colour0 | colour1 << 16) | static_cast<uint64_t>(indices) << 32;
    std::memcpy(out, &word, 8);
}

// One chroma value in all 16 pixels: the index of pixel 0, repeated.
template <class Isa>
void ycocg_emit_cocg_flat_vec(uint8_t* out, YcocgChroma* chroma)
{
    const float box[4] = {chroma->cocg_low[0], chroma->cocg_low[1], chroma->cocg_high[0], chroma->cocg_high[1]};
    const int scale = ycocg_scale_of<Isa>(box);
    const YcocgQ1Endpoints e = ycocg_q1_endpoints<Isa>(box, scale);
    const float co = chroma->co[0], cg = chroma->cg[0];
    float d[4];
    for (int k = 0; k < 4; ++k) {
        const float dco = co - e.p[k][0], dcg = cg - e.p[k][1];
        d[k] = dcg * dcg + dco * dco;
    }
    const uint32_t bit1 = static_cast<uint32_t>((d[1] > d[2]) & (d[0] > d[2])) |
                          static_cast<uint32_t>((d[1] > d[3]) & (d[0] > d[3]));
    const uint32_t bit0 = static_cast<uint32_t>((d[2] > d[3]) & (d[0] > d[3]));
    const uint64_t word = e.colours | static_cast<uint64_t>(((bit1 << 1) | bit0) * 0x55555555u) << 32;
    std::memcpy(out, &word, 8);
}

} // namespace dxt_simd
