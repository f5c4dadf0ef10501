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

#include "codec/cluster_tables.h"
#include "codec/dxtenc.h"

namespace cluster_fit {

struct NoTrace {
    static void candidate(const uint8_t*) {}
};

inline constexpr float kThird = std::bit_cast<float>(0x3EAAAAABu);      // 1/3
inline constexpr float kTwoThirds = std::bit_cast<float>(0x3F2AAAABu);  // 2/3
inline constexpr float kNinth = std::bit_cast<float>(0x3DE38E39u);      // 1/9
inline constexpr float kFourNinths = std::bit_cast<float>(0x3EE38E39u); // 4/9
inline constexpr float kTwoNinths = std::bit_cast<float>(0x3E638E39u);  // 2/9
inline constexpr float kInv31 = std::bit_cast<float>(0x3D042108u);      // 1/31
inline constexpr float kInv63 = std::bit_cast<float>(0x3C820821u);      // 1/63

// Snaps a value in [0, 1] to the 5-bit (channel 0, 2) or 6-bit (channel 1)
// grid, rounding halves away from zero.
inline float snap_channel(float v, int channel)
{
    return channel == 1 ? std::round(v * 63.0f) * kInv63 : std::round(v * 31.0f) * kInv31;
}

inline float clamp_unit(float v)
{
    v = v > 0.0f ? v : 0.0f; // NaN becomes 0
    return v < 1.0f ? v : 1.0f;
}

// Evaluation of one partition from its alpha-weighted sums ax (alpha2 in
// float 3), beta-weighted sums bx (beta2 in float 3), alphabeta and the
// reciprocal determinant r. Replaces the best fit only on a strictly lower
// error.
template <class Trace>
inline void evaluate_partition(ClusterBestFit* best, uint8_t* best_triple, const float* ax, const float* bx,
                               float alphabeta, float r, const uint8_t* triple)
{
    Trace::candidate(triple);
    const float alpha2 = ax[3];
    const float beta2 = bx[3];
    float start[3], end[3], term[3];
    for (int c = 0; c < 3; ++c) {
        start[c] = snap_channel(clamp_unit((beta2 * ax[c] - bx[c] * alphabeta) * r), c);
        end[c] = snap_channel(clamp_unit((alpha2 * bx[c] - ax[c] * alphabeta) * r), c);
        term[c] = (start[c] * start[c]) * alpha2 + (end[c] * end[c]) * beta2 +
                  2.0f * ((start[c] * end[c]) * alphabeta - start[c] * ax[c] - end[c] * bx[c]);
    }
    const float error = (term[0] + term[1]) + term[2];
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

// Evaluates candidates A (offsets[pos]) and B (offsets[step + pos]) of a run
// list. `dets`, when not null, gives the reciprocal determinant at the
// offset in position pos_det; otherwise it is computed.
template <class Trace>
inline void evaluate_run_list_pair_impl(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                        const float* dets, const uint64_t* offsets, const uint8_t* triples,
                                        uint8_t run0, uint8_t run1, uint8_t run2, uint8_t run3, int step, int pos0,
                                        int pos1, int pos2, int pos3, int pos_ab, int pos_det)
{
    for (int candidate = 0; candidate < 2; ++candidate) {
        const uint64_t* o = offsets + candidate * step;
        const bool flags_ok = run0 <= 1 && run1 <= 1 && run2 <= 1 && run3 <= 1;
        float ax[4], bx[4];
        if (!flags_ok || (!run1 && !run2)) {
            std::printf("ERREUR : ALPHAX need part 1 et 2\n");
            return;
        }
        const float* r1 = run1 ? at_offset(sums, o[pos1]) : nullptr; // thirds, two-thirds follow
        const float* r2 = run2 ? at_offset(sums, o[pos2]) : nullptr;
        for (int f = 0; f < 4; ++f) {
            if (r1 && r2)
                ax[f] = r1[4 + f] + r2[f];
            else
                ax[f] = r1 ? r1[4 + f] : r2[f];
        }
        if (run0) {
            const float* r0 = at_offset(sums, o[pos0]);
            for (int f = 0; f < 4; ++f)
                ax[f] = ax[f] + r0[f];
        }
        for (int f = 0; f < 4; ++f) {
            if (r1 && r2)
                bx[f] = r1[f] + r2[4 + f];
            else
                bx[f] = r1 ? r1[f] : r2[4 + f];
        }
        if (run3) {
            const float* r3 = at_offset(sums, o[pos3]);
            for (int f = 0; f < 4; ++f)
                bx[f] = bx[f] + r3[f];
        }
        const float alphabeta = *at_offset(sums, o[pos_ab]);
        const float r = dets ? *at_offset(dets, o[pos_det]) : 1.0f / (bx[3] * ax[3] - alphabeta * alphabeta);
        evaluate_partition<Trace>(best, best_triple, ax, bx, alphabeta, r, triples + 3 * candidate);
    }
}

template <class Trace>
inline void evaluate_run_list_pair(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                   const uint64_t* offsets, const uint8_t* triples, uint8_t run0, uint8_t run1,
                                   uint8_t run2, uint8_t run3, int step, int pos0, int pos1, int pos2, int pos3,
                                   int pos_ab)
{
    evaluate_run_list_pair_impl<Trace>(best, best_triple, sums, nullptr, offsets, triples, run0, run1, run2, run3,
                                       step, pos0, pos1, pos2, pos3, pos_ab, 0);
}

template <class Trace>
inline void evaluate_run_list_pair_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                         const float* dets, const uint64_t* offsets, const uint8_t* triples,
                                         uint8_t run0, uint8_t run1, uint8_t run2, uint8_t run3, int step, int pos0,
                                         int pos1, int pos2, int pos3, int pos_ab, int pos_det)
{
    evaluate_run_list_pair_impl<Trace>(best, best_triple, sums, dets, offsets, triples, run0, run1, run2, run3, step,
                                       pos0, pos1, pos2, pos3, pos_ab, pos_det);
}

// Records of four candidates: two pair calls each.
template <class Trace>
inline void evaluate_run_lists(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                               const uint64_t* offsets, const uint8_t* triples, uint8_t run0, uint8_t run1,
                               uint8_t run2, uint8_t run3, int step, int records, int pos0, int pos1, int pos2,
                               int pos3, int pos_ab)
{
    for (int r = 0; r < records; ++r) {
        const uint64_t* base = offsets + 4 * step * r;
        evaluate_run_list_pair<Trace>(best, best_triple, sums, base, triples + 12 * r, run0, run1, run2, run3, step,
                                      pos0, pos1, pos2, pos3, pos_ab);
        evaluate_run_list_pair<Trace>(best, best_triple, sums, base + 2 * step, triples + 12 * r + 6, run0, run1,
                                      run2, run3, step, pos0, pos1, pos2, pos3, pos_ab);
    }
}

template <class Trace>
inline void evaluate_run_lists_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                     const float* dets, const uint64_t* offsets, const uint8_t* triples,
                                     uint8_t run0, uint8_t run1, uint8_t run2, uint8_t run3, int step, int records,
                                     int pos0, int pos1, int pos2, int pos3, int pos_ab, int pos_det)
{
    for (int r = 0; r < records; ++r) {
        const uint64_t* base = offsets + 4 * step * r;
        evaluate_run_list_pair_table<Trace>(best, best_triple, sums, dets, base, triples + 12 * r, run0, run1, run2,
                                            run3, step, pos0, pos1, pos2, pos3, pos_ab, pos_det);
        evaluate_run_list_pair_table<Trace>(best, best_triple, sums, dets, base + 2 * step, triples + 12 * r + 6,
                                            run0, run1, run2, run3, step, pos0, pos1, pos2, pos3, pos_ab, pos_det);
    }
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
    Trace::candidate(triple);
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

// Weighted mean and covariance, then four power steps from (1, 1, 1), each
// scaled by the reciprocal of the largest component.
template <int N>
void principal_axis_n(float* axis, const float (*points)[4], const float* weights, uint64_t /*n*/)
{
    float mean[3];
    float cov[6] = {0, 0, 0, 0, 0, 0}; // xx, xy, xz, yy, yz, zz
    if constexpr (N < 16) {
        float total = 0.0f;
        for (int c = 0; c < N; ++c)
            total += weights[c];
        for (int ch = 0; ch < 3; ++ch) {
            float s = 0.0f;
            for (int c = 0; c < N; ++c)
                s += weights[c] * points[c][ch];
            mean[ch] = s / total;
        }
        for (int c = 0; c < N; ++c) {
            const float w = weights[c];
            const float dx = points[c][0] - mean[0], dy = points[c][1] - mean[1], dz = points[c][2] - mean[2];
            cov[0] += (w * dx) * dx;
            cov[1] += (w * dx) * dy;
            cov[2] += (w * dx) * dz;
            cov[3] += (w * dy) * dy;
            cov[4] += (w * dy) * dz;
            cov[5] += (w * dz) * dz;
        }
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            float s = 0.0f;
            for (int c = 0; c < 16; ++c)
                s += points[c][ch];
            mean[ch] = s / 16.0f;
        }
        for (int c = 0; c < 16; ++c) {
            const float dx = points[c][0] - mean[0], dy = points[c][1] - mean[1], dz = points[c][2] - mean[2];
            cov[0] += dx * dx;
            cov[1] += dx * dy;
            cov[2] += dx * dz;
            cov[3] += dy * dy;
            cov[4] += dy * dz;
            cov[5] += dz * dz;
        }
    }
    float v[3] = {(cov[0] + cov[1]) + cov[2], (cov[3] + cov[1]) + cov[4], (cov[5] + cov[2]) + cov[4]};
    for (int step = 0; step < 4; ++step) {
        if (step > 0) {
            const float x = (cov[0] * v[0] + cov[1] * v[1]) + cov[2] * v[2];
            const float y = (cov[1] * v[0] + cov[3] * v[1]) + cov[4] * v[2];
            const float z = (cov[2] * v[0] + cov[4] * v[1]) + cov[5] * v[2];
            v[0] = x;
            v[1] = y;
            v[2] = z;
        }
        float m = v[0];
        if (v[1] > m)
            m = v[1];
        if (v[2] > m)
            m = v[2];
        const float inv = 1.0f / m;
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
    axis[0] = v[0];
    axis[1] = v[1];
    axis[2] = v[2];
}

template <int N>
void project_on_axis_count(float* projections, const float (*points)[4], const float* axis)
{
    for (int c = 0; c < N; ++c)
        projections[c] = (points[c][0] * axis[0] + points[c][1] * axis[1]) + points[c][2] * axis[2];
}

// Stable ascending sort of the colour numbers by projection; unordered
// (NaN) projections never move.
template <int N>
void sort_projections_n(const float* projections, uint8_t* order)
{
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

template <int N>
void cluster_partial_sums_n(const float (*points)[4], float* sums)
{
    using cluster_tables::alpha_beta_index;
    using cluster_tables::run_entry_index;
    for (int f = 0; f < 12; ++f)
        sums[f] = 0.0f;
    for (int s = 0; s < N; ++s) {
        float* e = sums + 12 * run_entry_index(N, s, s + 1);
        const float* p = points[s];
        for (int c = 0; c < 3; ++c) {
            e[c] = p[c];
            e[4 + c] = p[c] * kThird;
            e[8 + c] = p[c] * kTwoThirds;
        }
        e[3] = p[3];
        e[7] = p[3] * kNinth;
        e[11] = p[3] * kFourNinths;
    }
    for (int s = 0; s < N; ++s)
        for (int e = s + 2; e <= N; ++e)
            if (!(s == 0 && e == N))
                run_entry_add(sums, run_entry_index(N, s, e), run_entry_index(N, s, e - 1),
                              run_entry_index(N, e - 1, e));
    float* ab = sums + 12 * cluster_tables::run_entry_count(N);
    if constexpr (N < 16) {
        ab[0] = 0.0f;
        for (int s = 0; s < N; ++s)
            ab[alpha_beta_index(N, s, s + 1)] = points[s][3] * kTwoNinths;
        for (int s = 0; s < N; ++s)
            for (int e = s + 2; e <= N; ++e)
                ab[alpha_beta_index(N, s, e)] = ab[alpha_beta_index(N, s, e - 1)] + ab[alpha_beta_index(N, e - 1, e)];
    } else {
        static constexpr auto kLengths = [] {
            struct {
                float v[17];
            } t{};
            for (int q = 1; q <= 16; ++q)
                t.v[q] = cluster_tables::nearest_float(2 * q, 9);
            return t;
        }();
        for (int q = 0; q <= 16; ++q)
            ab[q] = kLengths.v[q];
    }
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
