#pragma once
// The eight candidates of one low endpoint of the quality-2 YCoCg-DXT5 chroma
// search in the lanes of one 256-bit vector (the portable kernel,
// ycocg_cocg_lanes in codec/ycocg_search.cpp, holds them in two 128-bit
// ones). Every step rounds as the portable steps do (no fused steps): a
// distance is (cg - p.cg)^2 + (co - p.co)^2, a term the square of the
// smallest of the four distances, and each lane adds its 16 terms in pixel
// order from 0, so its sum is the candidate's error bit for bit. A sum
// rounded to nearest never falls when a non-negative term is added, so once
// every lane's partial sum reaches the best error the group cannot improve
// on it and the kernel stops. The winner is the first lane holding the
// smallest error, taken only below the best error.

#include <immintrin.h>

#include <cstdint>

#include "codec/ycocg_block.h"

namespace dxt_simd {

template <class Isa>
inline __m256 ycocg_lane_dist(__m256 co, __m256 cg, __m256 pco, __m256 pcg)
{
    const __m256 a = _mm256_sub_ps(cg, pcg), b = _mm256_sub_ps(co, pco);
    return _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b));
}

template <class Isa>
int32_t ycocg_cocg_lanes_vec(const YcocgChroma* chroma, const float* d1, const float (*d0)[8],
                             const CocgLanePalettes* p, float* best_error)
{
    // The pixels after which the partial sums are looked at: 0, 1, 3, 5, 7
    // and 11.
    constexpr uint32_t kChecks = 0x8AB;
    const __m256 p2co = _mm256_load_ps(p->p2_co), p2cg = _mm256_load_ps(p->p2_cg);
    const __m256 p3co = _mm256_load_ps(p->p3_co), p3cg = _mm256_load_ps(p->p3_cg);
    const __m256 best = _mm256_set1_ps(*best_error);
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < 16; ++i) {
        const __m256 co = _mm256_set1_ps(chroma->co[i]), cg = _mm256_set1_ps(chroma->cg[i]);
        const __m256 d2 = ycocg_lane_dist<Isa>(co, cg, p2co, p2cg);
        const __m256 d3 = ycocg_lane_dist<Isa>(co, cg, p3co, p3cg);
        const __m256 m = _mm256_min_ps(_mm256_min_ps(_mm256_load_ps(d0[i]), _mm256_set1_ps(d1[i])),
                                       _mm256_min_ps(d2, d3));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(m, m));
        if ((kChecks >> i & 1) && _mm256_movemask_ps(_mm256_cmp_ps(sum, best, _CMP_GE_OQ)) == 0xFF)
            return -1;
    }
    alignas(32) float error[8];
    _mm256_store_ps(error, sum);
    return take_best_lane(error, best_error);
}

// Eight float lanes in one 256-bit vector, for the quality-3 search of
// codec/ycocg_q3_search.h.
template <class Isa>
struct YcocgLanes256 {
    using V = __m256;
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V zero() { return _mm256_setzero_ps(); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static bool all_gt(V a, V b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_GT_OQ)) == 0xFF; }
    static float sum(V v)
    {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
    }
};

} // namespace dxt_simd
