#pragma once
// AVX lanes of the cluster-search kernels (cluster_search.h): two candidates
// per 256-bit vector (one per 128-bit half) or one per 128-bit vector. The
// fused operations are used only by the AVX+FMA group's instances.
//
// Both are templates on the group's policy type, so every instance has the
// internal linkage of that type (see kernel_table.h).

#include <immintrin.h>

namespace cluster_search {

template <class Isa>
struct AvxLanes2 {
    static constexpr int kWidth = 2;
    using R = __m128;
    using V = __m256;

    static R load(const float* p) { return _mm_load_ps(p); }
    static R add_r(R a, R b) { return _mm_add_ps(a, b); }
    static V join(const R* r) { return _mm256_insertf128_ps(_mm256_castps128_ps256(r[0]), r[1], 1); }
    static V splat(float v) { return _mm256_set1_ps(v); }
    static V splat_each(const float* v)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(v[0])), _mm_set1_ps(v[1]), 1);
    }
    static V constant(float a, float b, float c, float d) { return _mm256_setr_ps(a, b, c, d, a, b, c, d); }
    static void store(float* out, V v) { _mm256_store_ps(out, v); }

    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V neg(V a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
    // a < b ? a : b, and a > b ? a : b (the second operand on NaN).
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V lane3(V a) { return _mm256_permute_ps(a, 0xFF); }
    static V lane2(V a) { return _mm256_permute_ps(a, 0xAA); }
    static V swap_pairs(V a) { return _mm256_permute_ps(a, 0xB1); }
    static V round_even(V a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static V trunc(V a) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(a)); }
    static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
};

template <class Isa>
struct AvxLanes1 {
    static constexpr int kWidth = 1;
    using R = __m128;
    using V = __m128;

    static R load(const float* p) { return _mm_load_ps(p); }
    static R add_r(R a, R b) { return _mm_add_ps(a, b); }
    static V join(const R* r) { return r[0]; }
    static V splat(float v) { return _mm_set1_ps(v); }
    static V splat_each(const float* v) { return _mm_set1_ps(v[0]); }
    static V constant(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
    static void store(float* out, V v) { _mm_store_ps(out, v); }

    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V neg(V a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V lane3(V a) { return _mm_permute_ps(a, 0xFF); }
    static V lane2(V a) { return _mm_permute_ps(a, 0xAA); }
    static V swap_pairs(V a) { return _mm_permute_ps(a, 0xB1); }
    static V round_even(V a) { return _mm_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static V trunc(V a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a)); }
    // Truncation, then the integer clamped to 0 .. (31, 63, 31, 0).
    static V trunc_clamped(V a)
    {
        const __m128i q = _mm_min_epi32(_mm_cvttps_epi32(a), _mm_setr_epi32(31, 63, 31, 0));
        return _mm_cvtepi32_ps(_mm_max_epi32(q, _mm_setzero_si128()));
    }
    static V fmadd(V a, V b, V c) { return _mm_fmadd_ps(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm_fnmadd_ps(a, b, c); }
};

} // namespace cluster_search
