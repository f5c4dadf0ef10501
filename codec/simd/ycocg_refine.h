#pragma once
// Steps of the quality-2/3 YCoCg-DXT5 encoder with 256-bit vectors: the
// chroma start codes, the scan of one chroma value, the pair steps of the
// endpoint search, the index word of a distance table and the luma half that
// picks the better of two ranges.
//
// The chroma steps round every operation as the portable steps do
// (codec/ycocg_steps.h), so that they pick the same candidates: a quantised
// value q decodes to ((q * k - 128/255) * 1/scale) + 128/255, with k = 1/31
// for Co and 1/63 for Cg; palette entries 2 and 3 are H + (L - H) * (1/3 or
// 2/3); distances (cg - c.cg)^2 + (co - c.co)^2; codes are the clamped value
// times n rounded half up; the 16 error terms of a candidate are added in
// pixel order. None of them is fused: the search compares candidates whose
// palettes often share points exactly (a third of a narrow pair is two
// thirds of a wider one), and a fused step settles such ties otherwise than
// the portable encoder does, which costs quality. The luma half (that of
// codec/simd/ycocg_emit.h) rounds as the portable one too, so every block comes out
// as the portable encoder writes it. Every function is a template on the
// group's policy (Isa::kFma must be true); S is log2 of the chroma scale.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/simd/ycocg_emit.h"
#include "codec/simd/ycocg_load.h"
#include "codec/ycocg_block.h"

namespace dxt_simd {

constexpr float kYcocgCoStep = 0.032258064f; // 1 / 31
constexpr float kYcocgCgStep = 0.015873017f; // 1 / 63

// Decoded value of codes already converted to float, for one channel step k:
// q * k, less the centre, times 1/scale, plus the centre, each step rounded
// (at scale 1 the product by 1 is exact and left out; the round trip through
// the centre is not, for values below a quarter).
template <class Isa, int S, class V>
inline V ycocg_decode(V q, float k)
{
    static_assert(Isa::kFma, "the search steps are built for FMA");
    if constexpr (sizeof(V) == 32) {
        const __m256 c = _mm256_set1_ps(YcocgConst::kCentre);
        __m256 v = _mm256_sub_ps(_mm256_mul_ps(q, _mm256_set1_ps(k)), c);
        if constexpr (S != 0)
            v = _mm256_mul_ps(v, _mm256_set1_ps(1.0f / static_cast<float>(1 << S)));
        return _mm256_add_ps(v, c);
    } else {
        const __m128 c = _mm_set1_ps(YcocgConst::kCentre);
        __m128 v = _mm_sub_ps(_mm_mul_ps(q, _mm_set1_ps(k)), c);
        if constexpr (S != 0)
            v = _mm_mul_ps(v, _mm_set1_ps(1.0f / static_cast<float>(1 << S)));
        return _mm_add_ps(v, c);
    }
}

// (co, cg) codes to their decoded values in lanes 0, 1 (and 2, 3 for a
// second pair).
template <class Isa, int S>
inline __m128 ycocg_decode_pairs(__m128i codes)
{
    const __m128 q = _mm_cvtepi32_ps(codes);
    const __m128 co = ycocg_decode<Isa, S>(q, kYcocgCoStep);
    const __m128 cg = ycocg_decode<Isa, S>(q, kYcocgCgStep);
    return _mm_blend_ps(co, cg, 0xA);
}

template <class Isa, int S>
inline float ycocg_decode_one(int32_t q, float k)
{
    return _mm_cvtss_f32(ycocg_decode<Isa, S>(_mm_set_ss(static_cast<float>(q)), k));
}

// (co_lo, cg_lo, co_hi, cg_hi) values to codes 0..31 and 0..63: the value
// clamped to 0..1, times n, rounded half up as the portable integer rounding
// does.
template <class Isa>
inline __m128i ycocg_quantise4(__m128 v)
{
    const __m128 unit = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return ycocg_round4<Isa>(_mm_mul_ps(unit, _mm_setr_ps(31.0f, 63.0f, 31.0f, 63.0f)));
}

// The chroma box (low Co, low Cg, high Co, high Cg) stretched by the scale.
template <class Isa, int S>
inline __m128 ycocg_stretch(const float* box)
{
    const __m128 v = _mm_loadu_ps(box);
    if constexpr (S == 0)
        return v;
    else {
        const __m128 c = _mm_set1_ps(YcocgConst::kCentre);
        return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, c), _mm_set1_ps(static_cast<float>(1 << S))), c);
    }
}

// Start codes from the box: each end moves a sixteenth of the range inward,
// then half a level outward.
template <class Isa, int S>
void ycocg_cocg_start_vec(const float* box, CocgEndpoints* start)
{
    const __m128 v = ycocg_stretch<Isa, S>(box);
    const __m128 d = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(_mm_movehl_ps(v, v), v), _mm_set1_ps(0.0625f)),
                                _mm_set1_ps(YcocgConst::kHalfLevel));
    const __m128 dd = _mm_movelh_ps(d, d);
    const __m128 ends = _mm_blend_ps(_mm_add_ps(v, dd), _mm_sub_ps(v, dd), 0xC);
    _mm_store_si128(reinterpret_cast<__m128i*>(start), ycocg_quantise4<Isa>(ends));
}

// Start codes of one chroma value: half a level either side.
template <class Isa, int S>
void ycocg_cocg_start_flat_vec(const float* box, CocgEndpoints* start)
{
    const float h = YcocgConst::kHalfLevel;
    const __m128 ends = _mm_add_ps(ycocg_stretch<Isa, S>(box), _mm_setr_ps(-h, -h, h, h));
    _mm_store_si128(reinterpret_cast<__m128i*>(start), ycocg_quantise4<Isa>(ends));
}

// Squared distance, every step rounded.
template <class Isa, class V>
inline V ycocg_dist_plain(V co, V cg, V pco, V pcg)
{
    if constexpr (sizeof(V) == 32) {
        const __m256 a = _mm256_sub_ps(cg, pcg), b = _mm256_sub_ps(co, pco);
        return _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b));
    } else {
        const __m128 a = _mm_sub_ps(cg, pcg), b = _mm_sub_ps(co, pco);
        return _mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b));
    }
}

// Quality 2, one chroma value: the high codes + 0..5 in both channels
// (lanes 0..7 hold 0, 1, 2, 3, 4, 5, 5, 5) against the candidate's low
// codes; the best improves only on a strictly smaller error, the lowest
// step winning ties.
template <class Isa, int S>
void ycocg_cocg_flat_search_vec(const YcocgChroma* chroma, float* best_error, const CocgEndpoints* candidate,
                                float* distances, CocgEndpoints* best)
{
    const __m256 co = _mm256_set1_ps(chroma->co[0]);
    const __m256 cg = _mm256_set1_ps(chroma->cg[0]);
    const __m256 l_co = _mm256_set1_ps(ycocg_decode_one<Isa, S>(candidate->co_lo, kYcocgCoStep));
    const __m256 l_cg = _mm256_set1_ps(ycocg_decode_one<Isa, S>(candidate->cg_lo, kYcocgCgStep));
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 5, 5);
    const __m256i h_co = _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(candidate->co_hi), step),
                                          _mm256_set1_epi32(31));
    const __m256i h_cg = _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(candidate->cg_hi), step),
                                          _mm256_set1_epi32(63));
    const __m256 hco = ycocg_decode<Isa, S>(_mm256_cvtepi32_ps(h_co), kYcocgCoStep);
    const __m256 hcg = ycocg_decode<Isa, S>(_mm256_cvtepi32_ps(h_cg), kYcocgCgStep);
    const __m256 third = _mm256_set1_ps(YcocgConst::kThird), two_thirds = _mm256_set1_ps(YcocgConst::kTwoThirds);
    const __m256 dco = _mm256_sub_ps(l_co, hco), dcg = _mm256_sub_ps(l_cg, hcg);
    const __m256 d0 = ycocg_dist_plain<Isa>(co, cg, hco, hcg);
    const __m256 d1 = ycocg_dist_plain<Isa>(co, cg, l_co, l_cg);
    const __m256 d2 = ycocg_dist_plain<Isa>(co, cg, _mm256_add_ps(hco, _mm256_mul_ps(dco, third)),
                                            _mm256_add_ps(hcg, _mm256_mul_ps(dcg, third)));
    const __m256 d3 = ycocg_dist_plain<Isa>(co, cg, _mm256_add_ps(hco, _mm256_mul_ps(dco, two_thirds)),
                                            _mm256_add_ps(hcg, _mm256_mul_ps(dcg, two_thirds)));
    const __m256 m = _mm256_min_ps(_mm256_min_ps(d0, d1), _mm256_min_ps(d2, d3));
    const __m256 e = _mm256_mul_ps(m, m);
    const float error = _mm_cvtss_f32(ycocg_min8<Isa>(e));
    if (!(error < *best_error))
        return;
    // The lowest lane holding the smallest error.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i at = _mm256_blendv_epi8(_mm256_set1_epi32(8), lanes,
                                          _mm256_castps_si256(_mm256_cmp_ps(e, _mm256_set1_ps(error), _CMP_EQ_OQ)));
    __m128i j = _mm_min_epi32(_mm256_castsi256_si128(at), _mm256_extracti128_si256(at, 1));
    j = _mm_min_epi32(j, _mm_shuffle_epi32(j, 0x4E));
    j = _mm_min_epi32(j, _mm_shuffle_epi32(j, 0xB1));
    const int lane = _mm_cvtsi128_si32(j);
    alignas(32) float v0[8], v1[8], v2[8], v3[8];
    alignas(32) int32_t c0[8], c1[8];
    _mm256_store_ps(v0, d0);
    _mm256_store_ps(v1, d1);
    _mm256_store_ps(v2, d2);
    _mm256_store_ps(v3, d3);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c0), h_co);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c1), h_cg);
    *best_error = error;
    distances[0] = v0[lane];
    distances[1] = v1[lane];
    distances[2] = v2[lane];
    distances[3] = v3[lane];
    *best = CocgEndpoints{candidate->co_lo, candidate->cg_lo, c0[lane], c1[lane]};
}

// Index word of a distance table (row k: distances of the 16 pixels to
// palette entry k).
template <class Isa>
void ycocg_cocg_indices_vec(const CocgDistTable* table, uint32_t* index_word)
{
    __m256 d[4][2];
    for (int k = 0; k < 4; ++k)
        for (int h = 0; h < 2; ++h)
            d[k][h] = _mm256_load_ps(table->d + 16 * k + 8 * h);
    *index_word = ycocg_index_word<Isa>(d);
}

// Errors of two candidates from their 16 terms (pixels 0..7 in [0], 8..15 in
// [1]), each added in pixel order from pixel 0 as the portable search adds
// them: lane 0 of the result is a's error, lane 1 b's. The two sums run side
// by side in one vector.
template <class Isa>
inline __m128 ycocg_pair_errors(const __m256 (&a)[2], const __m256 (&b)[2])
{
    __m128 sum = _mm_setzero_ps(); // 0 + the first term is that term
    #pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const __m256 lo = _mm256_unpacklo_ps(a[half], b[half]); // a0 b0 a1 b1 | a4 b4 a5 b5
        const __m256 hi = _mm256_unpackhi_ps(a[half], b[half]); // a2 b2 a3 b3 | a6 b6 a7 b7
        const __m128 quads[4] = {_mm256_castps256_ps128(lo), _mm256_castps256_ps128(hi),
                                 _mm256_extractf128_ps(lo, 1), _mm256_extractf128_ps(hi, 1)};
        for (const __m128 v : quads) {
            sum = _mm_add_ps(sum, v);
            sum = _mm_add_ps(sum, _mm_movehl_ps(v, v));
        }
    }
    return sum;
}

// The same two errors summed as a tree (lanes 0 and 1), a short chain of
// additions where the sum in pixel order is a long one. The 16 terms are not
// negative, so any order of adding them lands within 16 roundings, a
// relative 2^-20, of the exact sum: two orders differ by less than 2^-19.
template <class Isa>
inline __m128 ycocg_pair_errors_rough(const __m256 (&a)[2], const __m256 (&b)[2])
{
    const __m256 h = _mm256_hadd_ps(_mm256_add_ps(a[0], a[1]), _mm256_add_ps(b[0], b[1]));
    const __m256 hh = _mm256_hadd_ps(h, h); // a 0-3, b 0-3, a 0-3, b 0-3 | a 4-7, b 4-7, ...
    return _mm_add_ps(_mm256_castps256_ps128(hh), _mm256_extractf128_ps(hh, 1));
}

// Two high endpoints against the low endpoint of the scratch area; the
// candidate's high codes become the second one; the best (endpoints, error,
// table) improves on a strictly smaller error, the first one winning ties.
template <class Isa, int S>
inline void ycocg_pair_step(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate,
                            CocgDistTable* table, CocgEndpoints* best, const float* d1v, float l_co, float l_cg,
                            const int32_t (&high)[2][2], const float (&h)[2][2])
{
    // Lanes (Co, Cg) of A, then of B: the palette entries 2 and 3 of both.
    const __m128 hv = _mm_setr_ps(h[0][0], h[0][1], h[1][0], h[1][1]);
    const __m128 lv = _mm_setr_ps(l_co, l_cg, l_co, l_cg);
    const __m128 diff = _mm_sub_ps(lv, hv);
    alignas(16) float p2[4], p3[4];
    _mm_store_ps(p2, _mm_add_ps(hv, _mm_mul_ps(diff, _mm_set1_ps(YcocgConst::kThird))));
    _mm_store_ps(p3, _mm_add_ps(hv, _mm_mul_ps(diff, _mm_set1_ps(YcocgConst::kTwoThirds))));
    __m256 co[2], cg[2], d1[2];
    for (int half = 0; half < 2; ++half) {
        co[half] = _mm256_load_ps(chroma->co + 8 * half);
        cg[half] = _mm256_load_ps(chroma->cg + 8 * half);
        d1[half] = _mm256_loadu_ps(d1v + 8 * half);
    }
    __m256 d[2][3][2]; // [candidate][entry 0, 2, 3][half]
    __m256 q[2][2];    // [candidate][half]: the error terms
    for (int x = 0; x < 2; ++x) {
        const __m256 pco[3] = {_mm256_set1_ps(h[x][0]), _mm256_set1_ps(p2[2 * x]), _mm256_set1_ps(p3[2 * x])};
        const __m256 pcg[3] = {_mm256_set1_ps(h[x][1]), _mm256_set1_ps(p2[2 * x + 1]), _mm256_set1_ps(p3[2 * x + 1])};
        for (int half = 0; half < 2; ++half) {
            for (int e = 0; e < 3; ++e)
                d[x][e][half] = ycocg_dist_plain<Isa>(co[half], cg[half], pco[e], pcg[e]);
            const __m256 m = _mm256_min_ps(_mm256_min_ps(d[x][0][half], d1[half]),
                                           _mm256_min_ps(d[x][1][half], d[x][2][half]));
            q[x][half] = _mm256_mul_ps(m, m);
        }
    }
    candidate->co_hi = high[1][0];
    candidate->cg_hi = high[1][1];
    // Most calls improve on nothing. When even the tree sums, less a margin
    // far above their distance to the sums in pixel order, lie above the
    // best error, so do those sums; the exact sums are needed only near the
    // best error (and then decide, as in the portable search). The absolute
    // part of the margin covers sums of subnormal terms.
    const __m128 rough = ycocg_pair_errors_rough<Isa>(q[0], q[1]);
    const float rough_min = _mm_cvtss_f32(_mm_min_ss(rough, _mm_movehdup_ps(rough)));
    if (rough_min * (1.0f - 1.0f / 65536.0f) > *best_error + 1e-30f)
        return;
    alignas(16) float error[4];
    _mm_store_ps(error, ycocg_pair_errors<Isa>(q[0], q[1]));
    const float e = error[1] < error[0] ? error[1] : error[0];
    if (!(e < *best_error))
        return;
    const int w = error[0] == e ? 0 : 1;
    *best_error = e;
    *best = CocgEndpoints{candidate->co_lo, candidate->cg_lo, high[w][0], high[w][1]};
    static constexpr int kRow[3] = {0, 2, 3};
    for (int k = 0; k < 3; ++k)
        for (int half = 0; half < 2; ++half)
            _mm256_storeu_ps(table->d + 16 * kRow[k] + 8 * half, d[w][k][half]);
    for (int half = 0; half < 2; ++half)
        _mm256_storeu_ps(table->d + 16 + 8 * half, d1[half]);
}

template <class Isa>
inline int32_t ycocg_cap(int32_t v, int32_t top)
{
    return v < top ? v : top;
}

// High codes a call evaluates: quality 2 steps both channels, quality 3
// only Cg; `first` is 0 for the first pair of a low endpoint, 1 after it.
// Cg steps away from the low code: down when the low code lies above it.
template <class Isa, int Q>
inline void ycocg_pair_codes(const CocgEndpoints* c, int first, int32_t (&high)[2][2])
{
    const bool down = c->cg_lo > c->cg_hi;
    for (int x = 0; x < 2; ++x) {
        high[x][0] = Q == 2 ? ycocg_cap<Isa>(c->co_hi + first + x, 31) : c->co_hi;
        const int32_t cg = down ? c->cg_hi - first - x : c->cg_hi + first + x;
        high[x][1] = down ? (cg > 0 ? cg : 0) : ycocg_cap<Isa>(cg, 63);
    }
}

// First pair of a low endpoint: fills the scratch area (distances to the low
// endpoint, its decoded codes, the decoded high codes as passed).
template <class Isa, int S, int Q>
void ycocg_cocg_search_vec(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate,
                           CocgDistTable* table, CocgEndpoints* best, CocgSearchScratch* scratch)
{
    alignas(16) float dec[4];
    _mm_store_ps(dec, ycocg_decode_pairs<Isa, S>(_mm_load_si128(reinterpret_cast<const __m128i*>(candidate))));
    const float l_co = dec[0], l_cg = dec[1];
    const __m256 lco = _mm256_set1_ps(l_co), lcg = _mm256_set1_ps(l_cg);
    for (int half = 0; half < 2; ++half)
        _mm256_storeu_ps(scratch->d1 + 8 * half,
                         ycocg_dist_plain<Isa>(_mm256_load_ps(chroma->co + 8 * half),
                                               _mm256_load_ps(chroma->cg + 8 * half), lco, lcg));
    _mm_storeu_ps(scratch->low, _mm_load_ps(dec)); // low Co, low Cg, high Co, high Cg
    int32_t high[2][2];
    ycocg_pair_codes<Isa, Q>(candidate, 0, high);
    float h[2][2];
    for (int x = 0; x < 2; ++x) {
        h[x][0] = Q == 2 ? ycocg_decode_one<Isa, S>(high[x][0], kYcocgCoStep) : dec[2];
        h[x][1] = ycocg_decode_one<Isa, S>(high[x][1], kYcocgCgStep);
    }
    ycocg_pair_step<Isa, S>(chroma, best_error, candidate, table, best, scratch->d1, l_co, l_cg, high, h);
}

// The two pairs after it, from the scratch area.
template <class Isa, int S, int Q>
void ycocg_cocg_search_more_vec(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate,
                                CocgDistTable* table, CocgEndpoints* best, CocgSearchScratch* scratch)
{
    int32_t high[2][2];
    ycocg_pair_codes<Isa, Q>(candidate, 1, high);
    float h[2][2];
    for (int x = 0; x < 2; ++x) {
        h[x][0] = Q == 2 ? ycocg_decode_one<Isa, S>(high[x][0], kYcocgCoStep) : scratch->high[0];
        h[x][1] = ycocg_decode_one<Isa, S>(high[x][1], kYcocgCgStep);
    }
    ycocg_pair_step<Isa, S>(chroma, best_error, candidate, table, best, scratch->d1, scratch->low[0],
                            scratch->low[1], high, h);
}

} // namespace dxt_simd
