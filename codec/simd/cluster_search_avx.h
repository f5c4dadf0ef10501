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

    // Eight candidates per vector, one channel each (cluster_search.h).
    static constexpr bool kSoa = true;
    // Four floats at lo in lanes 0-3, four at hi in lanes 4-7.
    static V pair(const float* lo, const float* hi)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(lo)), _mm_load_ps(hi), 1);
    }
    static V load_unaligned(const float* p) { return _mm256_loadu_ps(p); }
    // Four floats from lo and four from hi, any alignment.
    static V pair_unaligned(const float* lo, const float* hi)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
    }
    // *lo in lanes 0-3, *hi in lanes 4-7.
    static V pair_splat(const float* lo, const float* hi)
    {
        return _mm256_blend_ps(_mm256_broadcast_ss(lo), _mm256_broadcast_ss(hi), 0xF0);
    }
    // Rows r[w] = (candidate w: 4 floats | candidate w + 4: 4 floats) to
    // channels r[c] = (channel c of candidates 0 .. 7).
    static void transpose(V* r)
    {
        const V t0 = _mm256_unpacklo_ps(r[0], r[1]);
        const V t1 = _mm256_unpacklo_ps(r[2], r[3]);
        const V t2 = _mm256_unpackhi_ps(r[0], r[1]);
        const V t3 = _mm256_unpackhi_ps(r[2], r[3]);
        r[0] = _mm256_shuffle_ps(t0, t1, 0x44);
        r[1] = _mm256_shuffle_ps(t0, t1, 0xEE);
        r[2] = _mm256_shuffle_ps(t2, t3, 0x44);
        r[3] = _mm256_shuffle_ps(t2, t3, 0xEE);
    }
    // The floats at p[0] .. p[7] in lanes 0 .. 7.
    static V gather(const float* const* p)
    {
        V v = _mm256_broadcast_ss(p[0]);
        v = _mm256_blend_ps(v, _mm256_broadcast_ss(p[1]), 0x02);
        v = _mm256_blend_ps(v, _mm256_broadcast_ss(p[2]), 0x04);
        v = _mm256_blend_ps(v, _mm256_broadcast_ss(p[3]), 0x08);
        v = _mm256_blend_ps(v, _mm256_broadcast_ss(p[4]), 0x10);
        v = _mm256_blend_ps(v, _mm256_broadcast_ss(p[5]), 0x20);
        v = _mm256_blend_ps(v, _mm256_broadcast_ss(p[6]), 0x40);
        return _mm256_blend_ps(v, _mm256_broadcast_ss(p[7]), 0x80);
    }
    // Bit l set where lane l is not at least `bound` (lower, or unordered).
    static int not_below(V a, float bound) { return _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(bound), _CMP_NGE_UQ)); }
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
