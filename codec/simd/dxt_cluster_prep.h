#pragma once
// The cluster fit's steps before its search, one kernel per colour count N:
// principal axis, projection on the axis and partial sums. Four colours sit
// in one 128-bit vector per coordinate (reds, greens, blues, weights); the
// orders in which the axis sums fold their lanes and the partial sums build
// their ranges are those of codec/cluster_fit_kernels.h for InLaneOrder.
// Included only by the group files of this folder; every function is a
// template on the group's policy type.

#include <immintrin.h>

#include <cstdint>

#include "codec/cluster_fit_kernels.h"
#include "codec/cluster_tables.h"

namespace dxt_simd {

// Colours 4g to 4g + 3 as vectors of reds, greens and blues; colours at or
// past the count are zero and are not read.
template <class Isa, int N>
inline void colour_group(const float (*colours)[4], int g, __m128* x, __m128* y, __m128* z)
{
    __m128 c[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        c[i] = 4 * g + i < N ? _mm_load_ps(colours[4 * g + i]) : _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    *x = c[0];
    *y = c[1];
    *z = c[2];
}

// The lanes of the groups summed in the order of the count's kernel.
template <class Isa, int N>
inline float fold_lanes(const __m128* q)
{
    if constexpr (N <= 3) {
        alignas(16) float t[4];
        _mm_store_ps(t, q[0]);
        return N == 2 ? t[0] + t[1] : (t[0] + t[1]) + t[2];
    } else {
        __m128 e;
        if constexpr (N == 4)
            e = q[0];
        else if constexpr (N <= 7)
            e = _mm_add_ps(q[0], q[1]);
        else if constexpr (N == 8)
            e = _mm_hadd_ps(q[0], q[1]); // t0 + t1, t2 + t3, t4 + t5, t6 + t7
        else
            e = _mm_hadd_ps(_mm_add_ps(q[0], q[2]), _mm_add_ps(q[1], q[3]));
        e = _mm_hadd_ps(e, e);
        e = _mm_hadd_ps(e, e);
        return _mm_cvtss_f32(e);
    }
}

template <class Isa, int N>
void principal_axis_vec(float* axis, const float (*colours)[4], const float* weights, uint64_t /*n*/)
{
    constexpr int G = N <= 4 ? 1 : N <= 8 ? 2 : 4;
    __m128 x[G], y[G], z[G], w[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        colour_group<Isa, N>(colours, g, &x[g], &y[g], &z[g]);
        w[g] = N == 16 ? _mm_set1_ps(1.0f) : _mm_load_ps(weights + 4 * g);
    }
    float total;
    if constexpr (N == 16)
        total = 16.0f;
    else if constexpr (N == 15)
        total = cluster_fit::kFifteenColourWeight;
    else
        total = fold_lanes<Isa, N>(w);
    __m128 q[G];
    const auto weighted_sum = [&](const __m128* c) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
            q[g] = N == 16 ? c[g] : _mm_mul_ps(w[g], c[g]);
        return fold_lanes<Isa, N>(q);
    };
    const __m128 mean = _mm_div_ps(_mm_setr_ps(weighted_sum(x), weighted_sum(y), weighted_sum(z), 0.0f),
                                   _mm_set1_ps(total));
    __m128 dx[G], dy[G], dz[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        dx[g] = _mm_sub_ps(x[g], _mm_shuffle_ps(mean, mean, 0x00));
        dy[g] = _mm_sub_ps(y[g], _mm_shuffle_ps(mean, mean, 0x55));
        dz[g] = _mm_sub_ps(z[g], _mm_shuffle_ps(mean, mean, 0xAA));
    }
    const auto product_sum = [&](const __m128* a, const __m128* b) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
            q[g] = N == 16 ? _mm_mul_ps(a[g], b[g]) : _mm_mul_ps(a[g], _mm_mul_ps(w[g], b[g]));
        return fold_lanes<Isa, N>(q);
    };
    const float cov[6] = {product_sum(dx, dx), product_sum(dx, dy), product_sum(dx, dz),
                          product_sum(dy, dy), product_sum(dy, dz), product_sum(dz, dz)};
    alignas(16) float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    cluster_fit::axis_power_iteration<Isa>(cov, v);
    _mm_store_ps(axis, _mm_load_ps(v));
}

// value_i = (red_i x + green_i y) + blue_i z, four colours a vector; entries
// past the count hold the projection of a zero colour (whole vectors, except
// that N = 9 writes exactly nine).
template <class Isa, int N>
void projection_vec(float* values, const float (*colours)[4], const float* axis)
{
    const __m128 ax = _mm_set1_ps(axis[0]), ay = _mm_set1_ps(axis[1]), az = _mm_set1_ps(axis[2]);
    constexpr int G = (N + 3) / 4;
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        __m128 x, y, z;
        colour_group<Isa, N>(colours, g, &x, &y, &z);
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, ax), _mm_mul_ps(y, ay)), _mm_mul_ps(z, az));
        if (N == 9 && g == 2)
            _mm_store_ss(values + 8, v);
        else
            _mm_store_ps(values + 4 * g, v);
    }
}

// Where each range of N colours goes and how it is built, worked out at
// compile time: block and alpha-beta indices of [s, e), and the middle at
// which the range adds two halves (0: it extends the range one shorter).
template <class Isa, int N>
struct RangeLayout {
    struct Table {
        int16_t block[N][N + 1];
        int16_t alpha_beta[N][N + 1];
        int8_t split[N][N + 1];
        int8_t alpha_beta_split[N][N + 1];
    };
    static constexpr Table table = [] {
        Table t{};
        for (int s = 0; s < N; ++s)
            for (int e = s + 1; e <= N; ++e) {
                t.block[s][e] = static_cast<int16_t>(s == 0 && e == N ? -1 : cluster_tables::run_entry_index(N, s, e));
                t.alpha_beta[s][e] = static_cast<int16_t>(N < 16 ? cluster_tables::alpha_beta_index(N, s, e) : -1);
                t.split[s][e] = static_cast<int8_t>(cluster_fit::range_split(N, s, e, false));
                t.alpha_beta_split[s][e] = static_cast<int8_t>(cluster_fit::range_split(N, s, e, true));
            }
        return t;
    }();
};

// The ranges of N >= 4 colours in the order they are filled (by length),
// each with the run entries (float index in the partial-sum array) of its
// sum and of the two ranges it adds, and the same for its alpha-beta float
// (-1 where nothing is stored: the whole range's sums; every alpha-beta
// float of 16 colours).
template <class Isa, int N>
struct RangeSteps {
    struct Step {
        int16_t to, from1, from2;
        int16_t ab_to, ab_from1, ab_from2;
    };
    static constexpr int kSingles = N;
    static constexpr int kCount = N * (N + 1) / 2;
    static constexpr auto table = [] {
        struct {
            Step step[kCount];
        } t{};
        constexpr int ab_base = 12 * cluster_tables::run_entry_count(N);
        const auto entry = [](int s, int e) {
            return static_cast<int16_t>(s == 0 && e == N ? -1 : 12 * cluster_tables::run_entry_index(N, s, e));
        };
        const auto ab = [](int s, int e) {
            return static_cast<int16_t>(N < 16 ? ab_base + cluster_tables::alpha_beta_index(N, s, e) : -1);
        };
        int c = 0;
        for (int s = 0; s < N; ++s)
            t.step[c++] = {entry(s, s + 1), 0, 0, ab(s, s + 1), 0, 0};
        for (int length = 2; length <= N; ++length)
            for (int s = 0; s + length <= N; ++s) {
                const int e = s + length;
                const int mid = cluster_fit::range_split(N, s, e, false);
                const int cut = mid ? mid : e - 1;
                const int ab_mid = cluster_fit::range_split(N, s, e, true);
                const int ab_cut = ab_mid ? ab_mid : e - 1;
                t.step[c++] = {entry(s, e), entry(s, cut), entry(cut, e), ab(s, e), ab(s, ab_cut), ab(ab_cut, e)};
            }
        return t;
    }();
};

// The partial-sum table of N ordered weighted colours. N = 2 and 3 add the
// parts of the single colours; from N = 4 on the parts scale each range sum,
// and every range is built in place from the entries of its halves.
template <class Isa, int N>
void partial_sums_vec(const float (*points)[4], float* sums)
    requires(N >= 4)
{
    constexpr auto& steps = RangeSteps<Isa, N>::table.step;
    const __m256 parts =
        _mm256_setr_ps(cluster_fit::kThird, cluster_fit::kThird, cluster_fit::kThird, cluster_fit::kNinth,
                       cluster_fit::kTwoThirds, cluster_fit::kTwoThirds, cluster_fit::kTwoThirds,
                       cluster_fit::kFourNinths);
    const auto put = [&](float* block, __m128 sum) {
        _mm_store_ps(block, sum);
        _mm256_storeu_ps(block + 4, _mm256_mul_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(sum), sum, 1), parts));
    };
    for (int c = 0; c < N; ++c) {
        const __m128 p = _mm_load_ps(points[c]);
        put(sums + steps[c].to, p);
        if constexpr (N < 16)
            sums[steps[c].ab_to] = points[c][3] * cluster_fit::kTwoNinths;
    }
    for (int c = N; c < RangeSteps<Isa, N>::kCount; ++c) {
        const auto& st = steps[c];
        if (st.to >= 0)
            put(sums + st.to, _mm_add_ps(_mm_load_ps(sums + st.from1), _mm_load_ps(sums + st.from2)));
        if constexpr (N < 16)
            sums[st.ab_to] = sums[st.ab_from1] + sums[st.ab_from2];
    }
    const __m128 zero = _mm_setzero_ps();
    _mm_store_ps(sums, zero);
    _mm_store_ps(sums + 4, zero);
    _mm_store_ps(sums + 8, zero);
    float* out = sums + 12 * cluster_tables::run_entry_count(N);
    if constexpr (N < 16) {
        out[0] = 0.0f;
    } else {
        for (int q = 0; q <= 16; ++q)
            out[q] = cluster_fit::kAlphaBetaByLength.v[q];
    }
}

// The partial-sum table of N ordered weighted colours. N = 2 and 3 add the
// parts of the single colours; from N = 4 on the parts scale each range sum.
template <class Isa, int N>
void partial_sums_vec(const float (*points)[4], float* sums)
    requires(N < 4)
{
    constexpr auto& layout = RangeLayout<Isa, N>::table;
    constexpr int kBlocks = cluster_tables::run_entry_count(N);
    constexpr bool kScaled = N >= 4;
    const __m128 part1 = _mm_setr_ps(cluster_fit::kThird, cluster_fit::kThird, cluster_fit::kThird,
                                     cluster_fit::kNinth);
    const __m128 part2 = _mm_setr_ps(cluster_fit::kTwoThirds, cluster_fit::kTwoThirds, cluster_fit::kTwoThirds,
                                     cluster_fit::kFourNinths);
    const __m128 two_ninths = _mm_set_ss(cluster_fit::kTwoNinths);
    // run[s][e]: sum, part 1, part 2 of [s, e); ab[s][e] its alpha-beta sum
    // in lane 0. Filled by length, so the halves a range adds exist.
    __m128 run[N][N + 1][3];
    __m128 ab[N][N + 1];
    for (int s = 0; s < N; ++s) {
        const __m128 p = _mm_load_ps(points[s]);
        run[s][s + 1][0] = p;
        run[s][s + 1][1] = _mm_mul_ps(p, part1);
        run[s][s + 1][2] = _mm_mul_ps(p, part2);
        ab[s][s + 1] = _mm_mul_ss(_mm_shuffle_ps(p, p, 0xFF), two_ninths);
    }
    for (int length = 2; length <= N; ++length) {
        for (int s = 0; s + length <= N; ++s) {
            const int e = s + length;
            const int mid = layout.split[s][e];
            const int cut = mid ? mid : e - 1;
            run[s][e][0] = _mm_add_ps(run[s][cut][0], run[cut][e][0]);
            if constexpr (kScaled) {
                run[s][e][1] = _mm_mul_ps(run[s][e][0], part1);
                run[s][e][2] = _mm_mul_ps(run[s][e][0], part2);
            } else {
                run[s][e][1] = _mm_add_ps(run[s][cut][1], run[cut][e][1]);
                run[s][e][2] = _mm_add_ps(run[s][cut][2], run[cut][e][2]);
            }
            const int ab_mid = layout.alpha_beta_split[s][e];
            const int ab_cut = ab_mid ? ab_mid : e - 1;
            ab[s][e] = _mm_add_ss(ab[s][ab_cut], ab[ab_cut][e]);
        }
    }
    const __m128 zero = _mm_setzero_ps();
    _mm_store_ps(sums, zero);
    _mm_store_ps(sums + 4, zero);
    _mm_store_ps(sums + 8, zero);
    for (int s = 0; s < N; ++s)
        for (int e = s + 1; e <= N; ++e)
            if (!(s == 0 && e == N)) {
                float* block = sums + 12 * layout.block[s][e];
                _mm_store_ps(block, run[s][e][0]);
                _mm_store_ps(block + 4, run[s][e][1]);
                _mm_store_ps(block + 8, run[s][e][2]);
            }
    float* out = sums + 12 * kBlocks;
    if constexpr (N < 16) {
        out[0] = 0.0f;
        for (int s = 0; s < N; ++s)
            for (int e = s + 1; e <= N; ++e)
                _mm_store_ss(out + layout.alpha_beta[s][e], ab[s][e]);
    } else {
        for (int q = 0; q <= 16; ++q)
            out[q] = cluster_fit::kAlphaBetaByLength.v[q];
    }
}

} // namespace dxt_simd
