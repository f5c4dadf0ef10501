#pragma once
// Portable kernels of the colour cluster fit, one instance per colour count.
//
// The kernels are templates on a Trace policy so that a test can watch every
// candidate partition the searches evaluate; the encoder uses NoTrace, which
// compiles to nothing.
//
// Partial-sum array of n colours (sorted along the fit axis, weighted points
// (x w, y w, z w, w)): run entries of 12 floats, entry 0 the empty run, then
// every run [s, e) but the whole one, by s then e; floats 0-3 hold the sums,
// 4-7 the colour sums times 1/3 and the weight times 1/9, 8-11 the colour sums
// times 2/3 and the weight times 4/9. After them the alpha-beta floats: for
// n < 16 float 0 = 0, then 2/9 x the weight of every run [s, e) (the whole run
// included) in the same order; for n = 16 the 17 floats nearest 2q/9.

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/cluster_tables.h"
#include "codec/dxtenc.h"
#include "platform/log.h"

namespace cluster_fit {

struct NoTrace {
    static void candidate(const uint8_t* /*triple*/, float /*error*/) {}
};

inline constexpr float kThird = std::bit_cast<float>(0x3EAAAAABu);      // 1/3
inline constexpr float kTwoThirds = std::bit_cast<float>(0x3F2AAAABu);  // 2/3
inline constexpr float kNinth = std::bit_cast<float>(0x3DE38E39u);      // 1/9
inline constexpr float kFourNinths = std::bit_cast<float>(0x3EE38E39u); // 4/9
inline constexpr float kTwoNinths = std::bit_cast<float>(0x3E638E39u);  // 2/9
inline constexpr float kInv31 = std::bit_cast<float>(0x3D042108u);      // 1/31
inline constexpr float kInv63 = std::bit_cast<float>(0x3C820821u);      // 1/63

// Rounds a value in [0, 63] to the nearest integer, halves away from zero
// (the C library's roundf; the fraction x - trunc(x) is exact).
[[gnu::always_inline]] inline float round_half_away(float x)
{
    const int t = static_cast<int>(x);
    return static_cast<float>(t + static_cast<int>(x - static_cast<float>(t) >= 0.5f));
}

// Snaps a value in [0, 1] to the grid of `Levels` steps (31 or 63).
template <int Levels>
[[gnu::always_inline]] inline float snap(float v)
{
    return round_half_away(v * static_cast<float>(Levels)) * (Levels == 63 ? kInv63 : kInv31);
}

inline float snap_channel(float v, int channel) { return channel == 1 ? snap<63>(v) : snap<31>(v); }

// Clamps to [0, 1]: a value not greater than 0 (NaN included) becomes 0,
// then a value not below 1 becomes 1. On x86 this is exactly MAXSS with 0
// then MINSS with 1, which keeps the search free of branches.
[[gnu::always_inline]] inline float clamp_unit(float v)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(1.0f)));
#else
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
#endif
}

// One channel of a partition: least-squares endpoints, clamped and snapped,
// and the channel's error term.
template <int Levels>
[[gnu::always_inline]] inline float partition_channel(float ax, float bx, float alpha2, float beta2, float alphabeta,
                                                      float r, float* start, float* end)
{
    const float a = snap<Levels>(clamp_unit((beta2 * ax - bx * alphabeta) * r));
    const float b = snap<Levels>(clamp_unit((alpha2 * bx - ax * alphabeta) * r));
    *start = a;
    *end = b;
    return (a * a) * alpha2 + (b * b) * beta2 + 2.0f * ((a * b) * alphabeta - a * ax - b * bx);
}

// Endpoints and error of one partition, channel by channel. Returns the
// error; start and end receive the snapped endpoints (3 floats each).
inline float partition_result_scalar(const float* ax, const float* bx, float alphabeta, float r, float* start,
                                     float* end)
{
    const float alpha2 = ax[3];
    const float beta2 = bx[3];
    const float t0 = partition_channel<31>(ax[0], bx[0], alpha2, beta2, alphabeta, r, &start[0], &end[0]);
    const float t1 = partition_channel<63>(ax[1], bx[1], alpha2, beta2, alphabeta, r, &start[1], &end[1]);
    const float t2 = partition_channel<31>(ax[2], bx[2], alpha2, beta2, alphabeta, r, &start[2], &end[2]);
    return (t0 + t1) + t2;
}

#if defined(__SSE2__)
// The same operations on the three channels at once (one lane each, the
// fourth lane ignored): every lane rounds exactly as the scalar code does.
[[gnu::always_inline]] inline float partition_result_sse2(const float* ax_in, const float* bx_in, float alphabeta,
                                                          float r, float* start_out, float* end_out)
{
    const __m128 ax = _mm_loadu_ps(ax_in);
    const __m128 bx = _mm_loadu_ps(bx_in);
    const __m128 alpha2 = _mm_set1_ps(ax_in[3]);
    const __m128 beta2 = _mm_set1_ps(bx_in[3]);
    const __m128 ab = _mm_set1_ps(alphabeta);
    const __m128 rr = _mm_set1_ps(r);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 scale = _mm_setr_ps(31.0f, 63.0f, 31.0f, 0.0f);
    const __m128 inverse = _mm_setr_ps(kInv31, kInv63, kInv31, 0.0f);
    const auto fit = [&](__m128 v) {
        v = _mm_min_ps(_mm_max_ps(v, zero), one); // NaN becomes 0
        const __m128 x = _mm_mul_ps(v, scale);
        __m128i t = _mm_cvttps_epi32(x);
        const __m128 up = _mm_cmpge_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(t)), half);
        t = _mm_sub_epi32(t, _mm_castps_si128(up));
        return _mm_mul_ps(_mm_cvtepi32_ps(t), inverse);
    };
    const __m128 a = fit(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(beta2, ax), _mm_mul_ps(bx, ab)), rr));
    const __m128 b = fit(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(alpha2, bx), _mm_mul_ps(ax, ab)), rr));
    const __m128 squares = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(a, a), alpha2), _mm_mul_ps(_mm_mul_ps(b, b), beta2));
    const __m128 cross =
        _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(a, b), ab), _mm_mul_ps(a, ax)), _mm_mul_ps(b, bx));
    const __m128 term = _mm_add_ps(squares, _mm_mul_ps(_mm_set1_ps(2.0f), cross));
    alignas(16) float t[4], sa[4], sb[4];
    _mm_store_ps(t, term);
    _mm_store_ps(sa, a);
    _mm_store_ps(sb, b);
    for (int c = 0; c < 3; ++c) {
        start_out[c] = sa[c];
        end_out[c] = sb[c];
    }
    return (t[0] + t[1]) + t[2];
}
#endif

[[gnu::always_inline]] inline float partition_result(const float* ax, const float* bx, float alphabeta, float r,
                                                     float* start, float* end)
{
#if defined(__SSE2__)
    return partition_result_sse2(ax, bx, alphabeta, r, start, end);
#else
    return partition_result_scalar(ax, bx, alphabeta, r, start, end);
#endif
}

// Evaluation of one partition from its alpha-weighted sums ax (alpha2 in
// float 3), beta-weighted sums bx (beta2 in float 3), alphabeta and the
// reciprocal determinant r. Replaces the best fit only on a strictly lower
// error.
template <class Trace>
inline void evaluate_partition(ClusterBestFit* best, uint8_t* best_triple, const float* ax, const float* bx,
                               float alphabeta, float r, const uint8_t* triple)
{
    float start[3], end[3];
    const float error = partition_result(ax, bx, alphabeta, r, start, end);
    Trace::candidate(triple, error);
    if (error < best->error) {
        best->start[0] = start[0];
        best->start[1] = start[1];
        best->start[2] = start[2];
        best->start[3] = 0.0f;
        best->end[0] = end[0];
        best->end[1] = end[1];
        best->end[2] = end[2];
        best->end[3] = 0.0f;
        best->error = error;
        best_triple[0] = triple[0];
        best_triple[1] = triple[1];
        best_triple[2] = triple[2];
    }
}

inline const float* at_offset(const float* sums, uint64_t byte_offset) { return sums + byte_offset / 4; }

// target = first + second, 12 floats (entry indices).
inline void run_entry_add(float* sums, int target, int first, int second)
{
    float* t = sums + 12 * target;
    const float* a = sums + 12 * first;
    const float* b = sums + 12 * second;
    for (int f = 0; f < 12; ++f)
        t[f] = a[f] + b[f];
}

// --- Run lists --------------------------------------------------------------

// Positions, inside a run-list candidate, of runs 0 to 3, the alpha-beta
// offset and the reciprocal-determinant offset.
struct RunListPositions {
    int run[4];
    int alpha_beta;
    int determinant;
};

// One run-list candidate whose present runs are the bits of Mask (at least
// one of runs 1 and 2). `dets`, when not null, gives the reciprocal
// determinant; otherwise it is computed.
template <class Trace, unsigned Mask>
[[gnu::always_inline]] inline void run_list_candidate(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                                      const float* dets, const uint64_t* o,
                                                      const RunListPositions& pos, const uint8_t* triple)
{
    constexpr bool has0 = (Mask & 1u) != 0, has1 = (Mask & 2u) != 0, has2 = (Mask & 4u) != 0,
                   has3 = (Mask & 8u) != 0;
    static_assert(has1 || has2);
    alignas(16) float ax[4], bx[4];
    // Runs 1 and 2 point at their thirds; the two-thirds follow.
    const float* r1 = has1 ? at_offset(sums, o[pos.run[1]]) : nullptr;
    const float* r2 = has2 ? at_offset(sums, o[pos.run[2]]) : nullptr;
    for (int f = 0; f < 4; ++f) {
        if constexpr (has1 && has2) {
            ax[f] = r1[4 + f] + r2[f];
            bx[f] = r1[f] + r2[4 + f];
        } else if constexpr (has1) {
            ax[f] = r1[4 + f];
            bx[f] = r1[f];
        } else {
            ax[f] = r2[f];
            bx[f] = r2[4 + f];
        }
    }
    if constexpr (has0) {
        const float* r0 = at_offset(sums, o[pos.run[0]]);
        for (int f = 0; f < 4; ++f)
            ax[f] = ax[f] + r0[f];
    }
    if constexpr (has3) {
        const float* r3 = at_offset(sums, o[pos.run[3]]);
        for (int f = 0; f < 4; ++f)
            bx[f] = bx[f] + r3[f];
    }
    const float alphabeta = *at_offset(sums, o[pos.alpha_beta]);
    const float r = dets ? *at_offset(dets, o[pos.determinant]) : 1.0f / (bx[3] * ax[3] - alphabeta * alphabeta);
    evaluate_partition<Trace>(best, best_triple, ax, bx, alphabeta, r, triple);
}

// `records` records of four candidates with the runs of Mask.
template <class Trace, unsigned Mask>
void run_list_records(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                      const uint64_t* offsets, const uint8_t* triples, int step, int candidates,
                      const RunListPositions& pos)
{
    if constexpr ((Mask & 6u) != 0) {
        for (int c = 0; c < candidates; ++c)
            run_list_candidate<Trace, Mask>(best, best_triple, sums, dets, offsets + c * step, pos, triples + 3 * c);
    }
}

template <class Trace>
using RunListRecordsFn = void (*)(ClusterBestFit*, uint8_t*, const float*, const float*, const uint64_t*,
                                  const uint8_t*, int, int, const RunListPositions&);

template <class Trace, unsigned... M>
constexpr auto make_run_list_walkers(std::integer_sequence<unsigned, M...>)
{
    struct Walkers {
        RunListRecordsFn<Trace> by_mask[16];
    };
    return Walkers{{run_list_records<Trace, M>...}};
}

template <class Trace>
inline constexpr auto kRunListWalkers = make_run_list_walkers<Trace>(std::make_integer_sequence<unsigned, 16>{});

// Checks the presence flags of a run list: each 0 or 1, and run 1 or run 2
// present. Prints the failure line otherwise.
inline bool run_list_flags_valid(uint8_t run0, uint8_t run1, uint8_t run2, uint8_t run3)
{
    if (run0 > 1 || run1 > 1 || run2 > 1 || run3 > 1 || (!run1 && !run2)) {
        platform::log_error("ERROR : ALPHAX needs parts 1 and 2\n");
        return false;
    }
    return true;
}

inline unsigned run_list_mask(uint8_t run0, uint8_t run1, uint8_t run2, uint8_t run3)
{
    return run0 | (run1 << 1) | (run2 << 2) | (run3 << 3);
}

// Evaluates candidates A (offsets[pos]) and B (offsets[step + pos]) of a run
// list; nothing is evaluated when the flags are invalid.
template <class Trace>
inline void evaluate_run_list_pair(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                   const uint64_t* offsets, const uint8_t* triples, uint8_t run0, uint8_t run1,
                                   uint8_t run2, uint8_t run3, int step, int pos0, int pos1, int pos2, int pos3,
                                   int pos_ab)
{
    if (!run_list_flags_valid(run0, run1, run2, run3))
        return;
    const RunListPositions pos{{pos0, pos1, pos2, pos3}, pos_ab, 0};
    kRunListWalkers<Trace>.by_mask[run_list_mask(run0, run1, run2, run3)](best, best_triple, sums, nullptr, offsets,
                                                                           triples, step, 2, pos);
}

template <class Trace>
inline void evaluate_run_list_pair_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                         const float* dets, const uint64_t* offsets, const uint8_t* triples,
                                         uint8_t run0, uint8_t run1, uint8_t run2, uint8_t run3, int step, int pos0,
                                         int pos1, int pos2, int pos3, int pos_ab, int pos_det)
{
    if (!run_list_flags_valid(run0, run1, run2, run3))
        return;
    const RunListPositions pos{{pos0, pos1, pos2, pos3}, pos_ab, pos_det};
    kRunListWalkers<Trace>.by_mask[run_list_mask(run0, run1, run2, run3)](best, best_triple, sums, dets, offsets,
                                                                           triples, step, 2, pos);
}

// Records of four candidates, as two pair evaluations each. With valid
// flags the whole walk runs in one pass of the walker of those runs.
template <class Trace>
inline void evaluate_run_lists(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                               const uint64_t* offsets, const uint8_t* triples, uint8_t run0, uint8_t run1,
                               uint8_t run2, uint8_t run3, int step, int records, int pos0, int pos1, int pos2,
                               int pos3, int pos_ab)
{
    if (records <= 0)
        return;
    const bool flags_ok = run0 <= 1 && run1 <= 1 && run2 <= 1 && run3 <= 1 && (run1 || run2);
    if (!flags_ok) {
        for (int half = 0; half < 2 * records; ++half)
            evaluate_run_list_pair<Trace>(best, best_triple, sums, offsets + 2 * step * half, triples + 6 * half,
                                          run0, run1, run2, run3, step, pos0, pos1, pos2, pos3, pos_ab);
        return;
    }
    const RunListPositions pos{{pos0, pos1, pos2, pos3}, pos_ab, 0};
    kRunListWalkers<Trace>.by_mask[run_list_mask(run0, run1, run2, run3)](best, best_triple, sums, nullptr, offsets,
                                                                           triples, step, 4 * records, pos);
}

template <class Trace>
inline void evaluate_run_lists_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                     const float* dets, const uint64_t* offsets, const uint8_t* triples,
                                     uint8_t run0, uint8_t run1, uint8_t run2, uint8_t run3, int step, int records,
                                     int pos0, int pos1, int pos2, int pos3, int pos_ab, int pos_det)
{
    if (records <= 0)
        return;
    const bool flags_ok = run0 <= 1 && run1 <= 1 && run2 <= 1 && run3 <= 1 && (run1 || run2);
    if (!flags_ok) {
        for (int half = 0; half < 2 * records; ++half)
            evaluate_run_list_pair_table<Trace>(best, best_triple, sums, dets, offsets + 2 * step * half,
                                                triples + 6 * half, run0, run1, run2, run3, step, pos0, pos1, pos2,
                                                pos3, pos_ab, pos_det);
        return;
    }
    const RunListPositions pos{{pos0, pos1, pos2, pos3}, pos_ab, pos_det};
    kRunListWalkers<Trace>.by_mask[run_list_mask(run0, run1, run2, run3)](best, best_triple, sums, dets, offsets,
                                                                           triples, step, 4 * records, pos);
}

// Walks one section of a run-list table whose candidates have the runs of
// `mask` (bit r for run r).
template <class Trace>
inline void run_list_section(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                             const uint64_t* offsets, const uint8_t* triples, unsigned mask, int step, int records)
{
    int pos[4] = {0, 0, 0, 0};
    int f = 0;
    for (int r = 0; r < 4; ++r)
        if (mask & (1u << r))
            pos[r] = f++;
    const auto flag = [mask](int r) { return static_cast<uint8_t>((mask >> r) & 1u); };
    if (dets)
        evaluate_run_lists_table<Trace>(best, best_triple, sums, dets, offsets, triples, flag(0), flag(1), flag(2),
                                        flag(3), step, records, pos[0], pos[1], pos[2], pos[3], f, f + 1);
    else
        evaluate_run_lists<Trace>(best, best_triple, sums, offsets, triples, flag(0), flag(1), flag(2), flag(3),
                                  step, records, pos[0], pos[1], pos[2], pos[3], f);
}

// --- Full records -------------------------------------------------------------

// One candidate of a full record: run 0 sums, run 1 thirds, run 2 thirds,
// run 3 sums, alpha-beta, and with `dets` the reciprocal determinant.
template <class Trace>
inline void evaluate_full_record(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                                 const uint64_t* o, const uint8_t* triple)
{
    const float* r0 = at_offset(sums, o[0]);
    const float* r1 = at_offset(sums, o[1]);
    const float* r2 = at_offset(sums, o[2]);
    const float* r3 = at_offset(sums, o[3]);
    float ax[4], bx[4];
    for (int f = 0; f < 4; ++f) {
        ax[f] = (r0[f] + r1[4 + f]) + r2[f];
        bx[f] = (r3[f] + r1[f]) + r2[4 + f];
    }
    const float alphabeta = *at_offset(sums, o[4]);
    const float r = dets ? *at_offset(dets, o[5]) : 1.0f / (bx[3] * ax[3] - alphabeta * alphabeta);
    evaluate_partition<Trace>(best, best_triple, ax, bx, alphabeta, r, triple);
}

template <class Trace>
inline void evaluate_partition_single(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                      const uint64_t* offsets, const uint8_t* triples)
{
    evaluate_full_record<Trace>(best, best_triple, sums, nullptr, offsets, triples);
}

template <class Trace>
inline void evaluate_partition_pair(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                    const uint64_t* offsets, const uint8_t* triples)
{
    evaluate_full_record<Trace>(best, best_triple, sums, nullptr, offsets, triples);
    evaluate_full_record<Trace>(best, best_triple, sums, nullptr, offsets + 5, triples + 3);
}

template <class Trace>
inline void evaluate_partition_pair_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                          const float* dets, const uint64_t* offsets, const uint8_t* triples)
{
    evaluate_full_record<Trace>(best, best_triple, sums, dets, offsets, triples);
    evaluate_full_record<Trace>(best, best_triple, sums, dets, offsets + 6, triples + 3);
}

// Records of four candidates (two pairs each).
template <class Trace>
inline void evaluate_partition_records_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                             const float* dets, const uint64_t* offsets, const uint8_t* triples,
                                             int records)
{
    for (int r = 0; r < records; ++r) {
        evaluate_partition_pair_table<Trace>(best, best_triple, sums, dets, offsets + 24 * r, triples + 12 * r);
        evaluate_partition_pair_table<Trace>(best, best_triple, sums, dets, offsets + 24 * r + 12,
                                             triples + 12 * r + 6);
    }
}

// --- Two-endpoint splits ---------------------------------------------------------

// Split i: [0, i) at the start, [i, n) at the end. `w0`/`w3` are the weights
// used in the error; `m0`/`m3` the run means; `limit0`/`limit3` cap the means at 1.
template <class Trace>
inline void evaluate_split(ClusterBestFit* best, uint8_t* best_triple, const float* s0, const float* s3,
                           const float* m0, const float* m3, bool limit0, bool limit3, float w0, float w3, int i)
{
    const uint8_t triple[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    float start[3], end[3], term[3];
    for (int c = 0; c < 3; ++c) {
        float a = m0[c], b = m3[c];
        if (limit0)
            a = a < 1.0f ? a : 1.0f;
        if (limit3)
            b = b < 1.0f ? b : 1.0f;
        start[c] = snap_channel(a, c);
        end[c] = snap_channel(b, c);
        term[c] = (start[c] * start[c]) * w0 + (end[c] * end[c]) * w3 - 2.0f * start[c] * s0[c] -
                  2.0f * end[c] * s3[c];
    }
    const float error = (term[0] + term[1]) + term[2];
    Trace::candidate(triple, error);
    if (error < best->error) {
        for (int c = 0; c < 3; ++c) {
            best->start[c] = start[c];
            best->end[c] = end[c];
        }
        best->start[3] = 0.0f;
        best->end[3] = 0.0f;
        best->error = error;
        best_triple[0] = best_triple[1] = best_triple[2] = static_cast<uint8_t>(i);
    }
}

// Byte offsets of the run entries [0, i) and [i, n) for the splits i = 1..n-1.
template <int N>
struct SplitOffsets {
    uint64_t front[N];
    uint64_t back[N];
};

template <int N>
constexpr SplitOffsets<N> make_split_offsets()
{
    SplitOffsets<N> s{};
    for (int i = 1; i < N; ++i) {
        s.front[i] = cluster_tables::sums_offset(N, 0, i);
        s.back[i] = cluster_tables::sums_offset(N, i, N);
    }
    return s;
}

template <int N>
inline constexpr SplitOffsets<N> kSplitOffsets = make_split_offsets<N>();

// For 16 unit-weight colours: per split i the floats nearest 1/i and
// 1/(16 - i), and i and 16 - i.
struct SplitReciprocals16 {
    float front_reciprocal[16];
    float back_reciprocal[16];
    float front_weight[16];
    float back_weight[16];
};

constexpr SplitReciprocals16 make_split_reciprocals_16()
{
    SplitReciprocals16 s{};
    for (int i = 1; i < 16; ++i) {
        s.front_reciprocal[i] = cluster_tables::nearest_float(1, i);
        s.back_reciprocal[i] = cluster_tables::nearest_float(1, 16 - i);
        s.front_weight[i] = static_cast<float>(i);
        s.back_weight[i] = static_cast<float>(16 - i);
    }
    return s;
}

inline constexpr SplitReciprocals16 kSplitReciprocals16 = make_split_reciprocals_16();

template <int N, class Trace>
void evaluate_endpoint_splits(ClusterBestFit* best, uint8_t* best_triple, const float* sums)
{
    for (int i = 1; i < N; ++i) {
        const float* s0 = at_offset(sums, kSplitOffsets<N>.front[i]);
        const float* s3 = at_offset(sums, kSplitOffsets<N>.back[i]);
        float m0[3], m3[3];
        for (int c = 0; c < 3; ++c) {
            m0[c] = s0[c] / s0[3];
            m3[c] = s3[c] / s3[3];
        }
        evaluate_split<Trace>(best, best_triple, s0, s3, m0, m3, true, true, s0[3], s3[3], i);
    }
}

template <class Trace>
void evaluate_endpoint_split_16(ClusterBestFit* best, uint8_t* best_triple, const float* sums)
{
    static constexpr int kOrder[15] = {1, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const SplitReciprocals16& t = kSplitReciprocals16;
    for (const int i : kOrder) {
        const float* s0 = at_offset(sums, kSplitOffsets<16>.front[i]);
        const float* s3 = at_offset(sums, kSplitOffsets<16>.back[i]);
        float m0[3], m3[3];
        for (int c = 0; c < 3; ++c) {
            m0[c] = i == 1 ? s0[c] : s0[c] * t.front_reciprocal[i];
            m3[c] = i == 15 ? s3[c] : s3[c] * t.back_reciprocal[i];
        }
        evaluate_split<Trace>(best, best_triple, s0, s3, m0, m3, i != 1, i != 15, t.front_weight[i],
                              t.back_weight[i], i);
    }
}

// --- Per-count kernels -------------------------------------------------------------

// --- Principal axis -------------------------------------------------------------------
//
// The builds of the axis differ only in the order in which they add the
// per-colour terms of their sums. InColourOrder is the portable kernel,
// ((t0 + t1) + t2) + ...; InLaneOrder the vector kernels, which add their
// lanes and fold them:
//   N = 2, 3   as in colour order
//   N = 4      (t0 + t1) + (t2 + t3)
//   N = 5-7    e_k = t_k + t_(k+4), then (e0 + e1) + (e2 + e3)
//   N = 8      ((t0 + t1) + (t2 + t3)) + ((t4 + t5) + (t6 + t7))
//   N = 9-16   e_k = (t_2k + t_(2k+8)) + (t_(2k+1) + t_(2k+9)), then (e0 + e1) + (e2 + e3)
// The lanes past the count hold zero colours with the weights found in
// memory, which the colour set keeps at zero; for N = 15 the vector kernels
// use the total weight of every 15-colour set, 14 + sqrt(2), and for N = 16
// both builds ignore the weights (every colour has one pixel).
struct InColourOrder {
    static constexpr bool kLanes = false;
};
struct InLaneOrder {
    static constexpr bool kLanes = true;
};

// Terms each sum has: the colours, or the lanes of the vector kernel.
template <int N, class Order>
constexpr int axis_terms()
{
    return !Order::kLanes || N <= 4 ? N : N <= 8 ? 8 : 16;
}

template <int N, class Order>
[[gnu::always_inline]] inline float axis_sum(const float* t)
{
    if constexpr (!Order::kLanes || N <= 3) {
        float s = t[0];
        for (int i = 1; i < N; ++i)
            s += t[i];
        return s;
    } else if constexpr (N == 4) {
        return (t[0] + t[1]) + (t[2] + t[3]);
    } else if constexpr (N <= 7) {
        const float e0 = t[0] + t[4], e1 = t[1] + t[5], e2 = t[2] + t[6], e3 = t[3] + t[7];
        return (e0 + e1) + (e2 + e3);
    } else if constexpr (N == 8) {
        return ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
    } else {
        float e[4];
        for (int k = 0; k < 4; ++k)
            e[k] = (t[2 * k] + t[2 * k + 8]) + (t[2 * k + 1] + t[2 * k + 9]);
        return (e[0] + e[1]) + (e[2] + e[3]);
    }
}

// 14 + sqrt(2) in single precision: the weight sum of every 15-colour set.
inline constexpr float kFifteenColourWeight = std::bit_cast<float>(0x4176A09Eu);

// Scales v by the reciprocal of its largest component. A largest component
// that is not above 0 (the covariance times v vanished, as for equal numbers
// of pure red and pure green pixels) would give 1/0: the iteration then
// continues from the covariance row with the largest diagonal entry, and in
// the degenerate case of no variance at all from (1, 1, 1).
template <class Tag>
[[gnu::always_inline]] inline void axis_normalise(float* v, const float* cov)
{
    float m = v[0];
    if (v[1] > m)
        m = v[1];
    if (v[2] > m)
        m = v[2];
    if (!(m > 0.0f)) {
        const int row = cov[3] > cov[0] ? (cov[5] > cov[3] ? 2 : 1) : (cov[5] > cov[0] ? 2 : 0);
        static constexpr int kRow[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
        for (int c = 0; c < 3; ++c)
            v[c] = cov[kRow[row][c]];
        m = v[0];
        if (v[1] > m)
            m = v[1];
        if (v[2] > m)
            m = v[2];
        if (!(m > 0.0f)) {
            v[0] = v[1] = v[2] = 1.0f;
            m = 1.0f;
        }
    }
    const float r = 1.0f / m;
    v[0] *= r;
    v[1] *= r;
    v[2] *= r;
}

// Four products with the covariance (xx, xy, xz, yy, yz, zz), the first with
// (1, 1, 1), each followed by the normalisation; axis gets x, y and z. Tag is the instruction-set policy of the caller, so a
// vector build gets a copy of its own.
template <class Tag>
inline void axis_power_iteration(const float* cov, float* axis)
{
    float v[3] = {(cov[0] + cov[1]) + cov[2], (cov[1] + cov[3]) + cov[4], (cov[2] + cov[4]) + cov[5]};
    axis_normalise<Tag>(v, cov);
    for (int step = 0; step < 3; ++step) {
        const float x = (cov[0] * v[0] + cov[1] * v[1]) + cov[2] * v[2];
        const float y = (cov[1] * v[0] + cov[3] * v[1]) + cov[4] * v[2];
        const float z = (cov[2] * v[0] + cov[4] * v[1]) + cov[5] * v[2];
        v[0] = x;
        v[1] = y;
        v[2] = z;
        axis_normalise<Tag>(v, cov);
    }
    axis[0] = v[0];
    axis[1] = v[1];
    axis[2] = v[2];
}

struct PortableTag {};

// Weighted mean and covariance of the first N colours, then the power
// iteration. Writes x, y and z of the axis.
template <int N, class Order>
void principal_axis_model(float* axis, const float (*points)[4], const float* weights)
{
    constexpr int T = axis_terms<N, Order>();
    float c[3][T], w[T], t[T];
    for (int i = 0; i < T; ++i) {
        for (int ch = 0; ch < 3; ++ch)
            c[ch][i] = i < N ? points[i][ch] : 0.0f;
        w[i] = N == 16 ? 1.0f : weights[i];
    }
    float total;
    if constexpr (N == 16) {
        total = 16.0f;
    } else if constexpr (N == 15 && Order::kLanes) {
        total = kFifteenColourWeight;
    } else {
        total = axis_sum<N, Order>(w);
    }
    float mean[3];
    for (int ch = 0; ch < 3; ++ch) {
        for (int i = 0; i < T; ++i)
            t[i] = N == 16 ? c[ch][i] : w[i] * c[ch][i];
        const float sum = axis_sum<N, Order>(t);
        mean[ch] = Order::kLanes || N == 16 || total > 1.1920929e-7f ? sum / total : sum;
    }
    float d[3][T];
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < T; ++i)
            d[ch][i] = c[ch][i] - mean[ch];
    static constexpr int kPairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    float cov[6];
    for (int q = 0; q < 6; ++q) {
        const float* da = d[kPairs[q][0]];
        const float* db = d[kPairs[q][1]];
        for (int i = 0; i < T; ++i)
            t[i] = N == 16 ? da[i] * db[i] : da[i] * (w[i] * db[i]);
        cov[q] = axis_sum<N, Order>(t);
    }
    axis_power_iteration<PortableTag>(cov, axis);
}

// The encoder's axis adds in the vector kernels' order in every build.
template <int N>
void principal_axis_n(float* axis, const float (*points)[4], const float* weights, uint64_t /*n*/)
{
    principal_axis_model<N, InLaneOrder>(axis, points, weights);
}

template <int N>
void project_on_axis_count(float* projections, const float (*points)[4], const float* axis)
{
    for (int c = 0; c < N; ++c)
        projections[c] = (points[c][0] * axis[0] + points[c][1] * axis[1]) + points[c][2] * axis[2];
}

// Stable ascending sort of the colour numbers by projection; unordered
// (NaN) projections never move. Without NaN every colour goes straight to
// its rank (the colours of lower projection, then those of equal projection
// placed before it), which needs no branch; with one the insertion sort
// below keeps NaN's place.
template <int N>
void sort_projections_n(const float* projections, uint8_t* order)
{
    float key[N];
    uint8_t colour_at[N];
    bool unordered = false;
    for (int p = 0; p < N; ++p) {
        colour_at[p] = order[p];
        key[p] = projections[order[p]];
        unordered |= key[p] != key[p];
    }
    if (!unordered) {
#if defined(__SSE2__)
        // Four positions p a vector; colour q counts for p when its key is
        // lower, or equal and q < p.
        constexpr int G = (N + 3) / 4;
        alignas(16) float keys[4 * G] = {};
        for (int p = 0; p < N; ++p)
            keys[p] = key[p];
        __m128 kv[G];
        __m128i position[G], rank[G];
        for (int g = 0; g < G; ++g) {
            kv[g] = _mm_load_ps(keys + 4 * g);
            position[g] = _mm_setr_epi32(4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3);
            rank[g] = _mm_setzero_si128();
        }
        for (int q = 0; q < N; ++q) {
            const __m128 kq = _mm_set1_ps(key[q]);
            const __m128i iq = _mm_set1_epi32(q);
            for (int g = 0; g < G; ++g) {
                const __m128 after_q = _mm_castsi128_ps(_mm_cmpgt_epi32(position[g], iq));
                const __m128 before = _mm_or_ps(_mm_and_ps(after_q, _mm_cmple_ps(kq, kv[g])),
                                                _mm_andnot_ps(after_q, _mm_cmplt_ps(kq, kv[g])));
                rank[g] = _mm_sub_epi32(rank[g], _mm_castps_si128(before));
            }
        }
        alignas(16) int32_t ranks[4 * G];
        for (int g = 0; g < G; ++g)
            _mm_store_si128(reinterpret_cast<__m128i*>(ranks + 4 * g), rank[g]);
        for (int p = 0; p < N; ++p)
            order[ranks[p]] = colour_at[p];
#else
        for (int p = 0; p < N; ++p) {
            int rank = 0;
            for (int q = 0; q < N; ++q)
                rank += static_cast<int>(key[q] < key[p]) + static_cast<int>(q < p && key[q] == key[p]);
            order[rank] = colour_at[p];
        }
#endif
        return;
    }
    for (int p = 1; p < N; ++p) {
        const uint8_t colour = order[p];
        int q = p;
        while (q > 0 && projections[colour] < projections[order[q - 1]]) {
            order[q] = order[q - 1];
            --q;
        }
        order[q] = colour;
    }
}

// --- Partial sums ---------------------------------------------------------------------
//
// Every range's 12 floats come from a shorter range. In colour order (the
// portable kernel, and the vector kernels for N = 2 and 3) each float of
// [i, j) is that of [i, j - 1) plus that of [j - 1, j), so the parts are sums
// of the colours' scaled parts. In lane order (the vector kernels from N = 4
// on) only the sums are added up; the parts scale the range's sum, and a few
// sums of N = 4 to 6 add two halves (range_split).

// The middle at which a range adds two halves, or 0 when it extends the range
// one shorter. AlphaBeta: the split of the 2/9-weight sums.
constexpr int range_split(int n, int s, int e, bool alpha_beta)
{
    if (!alpha_beta) {
        if (n == 5 && ((s == 0 && e == 4) || (s == 1 && e == 5)))
            return s + 2;
        if (n == 6 && s == 0 && e == 4)
            return 2;
        return 0;
    }
    if ((n == 4 || n == 5) && s == 0 && e == 4)
        return 2;
    if (n == 5 && ((s == 0 && e == 5) || (s == 1 && e == 5)))
        return 3;
    if (n == 6 && ((s == 0 && e == 6) || (s == 1 && e == 6)))
        return s + 3;
    return 0;
}

// The 17 floats nearest 2q/9, q = 0..16: the alpha-beta sums of 16 colours.
inline constexpr auto kAlphaBetaByLength = [] {
    struct {
        float v[17];
    } t{};
    for (int q = 1; q <= 16; ++q)
        t.v[q] = cluster_tables::nearest_float(2 * q, 9);
    return t;
}();

template <int N, class Order>
void partial_sums_model(const float (*points)[4], float* sums)
{
    using cluster_tables::alpha_beta_index;
    using cluster_tables::run_entry_index;
    constexpr bool kScaled = Order::kLanes && N >= 4;
    static constexpr float kPart1[4] = {kThird, kThird, kThird, kNinth};
    static constexpr float kPart2[4] = {kTwoThirds, kTwoThirds, kTwoThirds, kFourNinths};
    // run[s][e]: the 12 floats of [s, e), filled by length.
    float run[N][N + 1][12];
    float ab[N][N + 1];
    for (int s = 0; s < N; ++s) {
        for (int f = 0; f < 4; ++f) {
            run[s][s + 1][f] = points[s][f];
            run[s][s + 1][4 + f] = points[s][f] * kPart1[f];
            run[s][s + 1][8 + f] = points[s][f] * kPart2[f];
        }
        ab[s][s + 1] = points[s][3] * kTwoNinths;
    }
    for (int length = 2; length <= N; ++length) {
        for (int s = 0; s + length <= N; ++s) {
            const int e = s + length;
            const int mid = Order::kLanes ? range_split(N, s, e, false) : 0;
            const int cut = mid ? mid : e - 1;
            for (int f = 0; f < (kScaled ? 4 : 12); ++f)
                run[s][e][f] = run[s][cut][f] + run[cut][e][f];
            if constexpr (kScaled)
                for (int f = 0; f < 4; ++f) {
                    run[s][e][4 + f] = run[s][e][f] * kPart1[f];
                    run[s][e][8 + f] = run[s][e][f] * kPart2[f];
                }
            const int ab_mid = Order::kLanes ? range_split(N, s, e, true) : 0;
            const int ab_cut = ab_mid ? ab_mid : e - 1;
            ab[s][e] = ab[s][ab_cut] + ab[ab_cut][e];
        }
    }
    for (int f = 0; f < 12; ++f)
        sums[f] = 0.0f;
    for (int s = 0; s < N; ++s)
        for (int e = s + 1; e <= N; ++e)
            if (!(s == 0 && e == N))
                std::memcpy(sums + 12 * run_entry_index(N, s, e), run[s][e], sizeof run[s][e]);
    float* out = sums + 12 * cluster_tables::run_entry_count(N);
    if constexpr (N < 16) {
        out[0] = 0.0f;
        for (int s = 0; s < N; ++s)
            for (int e = s + 1; e <= N; ++e)
                out[alpha_beta_index(N, s, e)] = ab[s][e];
    } else {
        for (int q = 0; q <= 16; ++q)
            out[q] = kAlphaBetaByLength.v[q];
    }
}

// The encoder's partial sums add in the vector kernels' order in every build.
template <int N>
void cluster_partial_sums_n(const float (*points)[4], float* sums)
{
    partial_sums_model<N, InLaneOrder>(points, sums);
}

// Search kernels of one count below 16.
template <int N, class Trace>
void cluster_search_a_n(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const uint64_t* records,
                        const uint8_t* triples)
{
    constexpr int m = cluster_tables::two_run_splits(N);
    for (int pattern = 0; pattern < 5; ++pattern)
        run_list_section<Trace>(best, best_triple, sums, nullptr, records + pattern * m * 3, triples + pattern * m * 3,
                                cluster_tables::kTwoRunMasks[pattern], 3, m / 4);
}

template <int N, class Trace>
void cluster_search_b_n(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const uint64_t* records,
                        const uint8_t* triples)
{
    int done = 0;
    for (int group = 0; group < 4; ++group) {
        const int size = cluster_tables::three_run_group_size(N, group);
        run_list_section<Trace>(best, best_triple, sums, nullptr, records + done * 4, triples + done * 3,
                                cluster_tables::kThreeRunMasks[group], 4, size / 4);
        done += size;
    }
}

// Kinds c and d: full records of two candidates (one for an odd count).
template <int N, int Kind, class Trace>
void cluster_search_full_n(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const uint64_t* records,
                           const uint8_t* triples)
{
    constexpr int count = cluster_tables::candidate_count(N, Kind);
    for (int r = 0; r < count / 2; ++r)
        evaluate_partition_pair<Trace>(best, best_triple, sums, records + 10 * r, triples + 6 * r);
    if constexpr (count % 2 == 1)
        evaluate_partition_single<Trace>(best, best_triple, sums, records + 10 * (count / 2), triples + 6 * (count / 2));
}

template <int N, class Trace>
void cluster_search_e_n(ClusterBestFit* best, uint8_t* best_triple, const float* sums)
{
    if constexpr (N == 16)
        evaluate_endpoint_split_16<Trace>(best, best_triple, sums);
    else
        evaluate_endpoint_splits<N, Trace>(best, best_triple, sums);
}

// The four table kernels of 16 colours.
template <class Trace>
void cluster_search_16_two(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                           const uint64_t* records, const uint8_t* triples)
{
    constexpr int m = cluster_tables::two_run_splits(16);
    for (int pattern = 0; pattern < 5; ++pattern)
        run_list_section<Trace>(best, best_triple, sums, dets, records + pattern * m * 4, triples + pattern * m * 3,
                                cluster_tables::kTwoRunMasks[pattern], 4, m / 4);
}

template <class Trace>
void cluster_search_16_three(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                             const uint64_t* records, const uint8_t* triples)
{
    int done = 0;
    for (int group = 0; group < 4; ++group) {
        const int size = cluster_tables::three_run_group_size(16, group);
        run_list_section<Trace>(best, best_triple, sums, dets, records + done * 5, triples + done * 3,
                                cluster_tables::kThreeRunMasks[group], 5, size / 4);
        done += size;
    }
}

template <class Trace>
void cluster_search_16_four(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                            const uint64_t* records, const uint8_t* triples)
{
    constexpr int count = cluster_tables::candidate_count(16, cluster_tables::kKindC);
    static_assert(count % 4 == 0);
    evaluate_partition_records_table<Trace>(best, best_triple, sums, dets, records, triples, count / 4);
}

template <class Trace>
void cluster_search_16_tail(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                            const uint64_t* records, const uint8_t* triples)
{
    evaluate_partition_pair_table<Trace>(best, best_triple, sums, dets, records, triples);
}

// --- Slot set-up ------------------------------------------------------------------

template <class Trace, int N>
void install_count(DxtEncKernelSlots* s)
{
    using namespace cluster_tables;
    const int x = N - 2;
    s->principal_axis[x] = principal_axis_n<N>;
    s->project_on_axis[x] = project_on_axis_count<N>;
    s->sort_projections[x] = sort_projections_n<N>;
    s->cluster_partial_sums[x] = cluster_partial_sums_n<N>;
    s->cluster_search_e[x] = nullptr;
    if constexpr (N >= 3)
        s->cluster_search_e[x] = cluster_search_e_n<N, Trace>;
    if constexpr (N < 16) {
        s->cluster_search_a[x] = nullptr;
        s->cluster_search_b[x] = nullptr;
        s->cluster_search_c[x] = cluster_search_full_n<N, kKindC, Trace>;
        s->cluster_search_d[x] = nullptr;
        if constexpr (candidate_count(N, kKindA) > 0) {
            s->cluster_search_a[x] = cluster_search_a_n<N, Trace>;
            s->cluster_search_b[x] = cluster_search_b_n<N, Trace>;
        }
        if constexpr (candidate_count(N, kKindD) > 0)
            s->cluster_search_d[x] = cluster_search_full_n<N, kKindD, Trace>;
    } else {
        s->cluster_search_16[0] = cluster_search_16_two<Trace>;
        s->cluster_search_16[1] = cluster_search_16_three<Trace>;
        s->cluster_search_16[2] = cluster_search_16_four<Trace>;
        s->cluster_search_16[3] = cluster_search_16_tail<Trace>;
    }
}

template <class Trace>
void install_cluster_slots(DxtEncKernelSlots* s)
{
    [s]<int... I>(std::integer_sequence<int, I...>) {
        (install_count<Trace, I + 2>(s), ...);
    }(std::make_integer_sequence<int, 15>{});
}

// --- Tables handed to the search kernels by the driver ------------------------------

struct TableRef {
    const uint64_t* records;
    const uint8_t* triples;
};

template <int N, int Kind>
constexpr TableRef table_ref()
{
    if constexpr (cluster_tables::candidate_count(N, Kind) > 0)
        return {cluster_tables::kTable<N, Kind>.records, cluster_tables::kTable<N, Kind>.triples};
    else
        return {nullptr, nullptr};
}

struct CountTables {
    TableRef kind[4]; // a, b, c, d
};

template <int... I>
constexpr auto make_count_tables(std::integer_sequence<int, I...>)
{
    struct All {
        CountTables count[15];
    };
    return All{{{{table_ref<I + 2, 0>(), table_ref<I + 2, 1>(), table_ref<I + 2, 2>(), table_ref<I + 2, 3>()}}...}};
}

inline constexpr auto kCountTables = make_count_tables(std::make_integer_sequence<int, 15>{});

} // namespace cluster_fit
