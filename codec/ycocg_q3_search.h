#pragma once
// The quality-3 chroma endpoint search of the scaled YCoCg-DXT5 encoder,
// general case (a block with more than one chroma value), as a template on a
// policy L of eight float lanes, so that each kernel set runs the one search
// with its own vector width: the portable encoder with two 128-bit vectors
// (codec/ycocg_search.cpp), the AVX groups with one 256-bit vector
// (codec/simd/ycocg_lanes.h). Everything here is a template on L: a group
// file compiled for a wider instruction set instantiates its own copy (the
// integer walks over codes are those of codec/ycocg_steps.h).
//
// L provides (all static):
//   using V                       eight floats
//   V load(const float* p)        p[0..7]; p 16-byte aligned
//   void store(float* p, V v)     p 32-byte aligned
//   V set1(float), V zero()
//   V add(V, V), sub, mul, min, max
//   bool all_gt(V a, V b)         a > b in every lane
//   float sum(V v)                the eight lanes added (in any order)
//
// The candidates are the low Co code lowered by a, the low Cg code moved by
// b, the high Co code raised by c and the high Cg code moved by d (each by
// 0..5, each Cg code away from the other one as ycocg_steps::cg_runs_down
// says, each walk ending where its clamped code repeats), in the order
// a, b, c, d; the winner is the first candidate in that order holding the
// smallest error, and it replaces the best so far (*best_error, *best) only
// when its error is strictly smaller.
//
// The search walks them in the order a, c, b, d instead: with the high Co
// code fixed before the low Cg code, the group of a low Co and a high Co
// code has palette boxes narrow in both channels (six Cg codes span half the
// range of six Co codes), so its bound skips more than that of a low code
// pair. The order of the choice stays: a candidate also replaces the best
// when its error is equal and it comes first in the order a, b, c, d (its
// index below, the best so far set by the caller ranking before all), and
// what is skipped is only what holds no error below or equal to the best
// error of the moment. So the winner is the candidate of the smallest error
// and, among equal errors, of the smallest index: the one the walk in the
// order a, b, c, d keeps.
//
// A low and a high Co code (with every low Cg code), or a low code pair with
// a high Co code, whose group bound lies above the best error so far is
// skipped; the six high Cg codes of a group that remains go through lanes.
// (A bound over all the high Co codes of a low Co code skips too little to
// pay for itself.)
//
// --- Lower bounds of the error of groups of candidates -------------------------
//
// For one low endpoint L and every high endpoint H in a box of codes, each
// palette point lies in a box too: H in the box of the decoded high codes,
// entries 2 and 3 (H + (L - H) t, increasing with H) in the boxes of their
// two ends, L on one point. The distance from a pixel to the nearest of the
// four boxes bounds the distance to the nearest palette point of every
// candidate of the group from below, and the sum of its squared squares
// bounds the candidate's error. The squared distance to a box is the sum of a
// Co term and a Cg term, each of which depends on fewer loops than the box,
// so the terms are kept per loop.
//
// The search kernels compute with their own rounding (fused steps or not,
// sums in any order); the bound leaves room for any of them:
//  - a kernel's decoded code or palette entry is within 5e-7 of the exact
//    value of its formula, and the box ends here, widened by kSlack = 4e-6
//    on both sides, within 3e-7 of the exact widened ends, so a one-channel
//    distance here is at most the kernel's less 3e-6 (before rounding);
//  - every other step, here and in a kernel, rounds to nearest on
//    non-negative values and loses at most a relative 2^-24: the squares,
//    the sums of two, the squared minimum and the sum of up to 16 terms (in
//    any order) move the bound up by less than a relative 1e-6 and a
//    kernel's error down by less than 2e-6, so the bound is taken as
//    (1 - 1e-4) of the sum, less 1e-30 for squares that fall below the
//    smallest normal float.
// A group whose bound lies above the best error so far holds no candidate
// with an error below or equal to it, so skipping it changes neither the best
// nor its distance table. The sum over the first 8 pixels is a bound already
// and often enough lies above it.
//
// --- Candidates side by side ----------------------------------------------------
//
// The lanes round every operation as the portable search steps do (see
// codec/ycocg_steps.h; the vector steps round alike), so a candidate's error
// does not depend on the kernel set: one lane per high Cg code, pixel by
// pixel. A group holds its high Co code fixed, so each distance splits into
// a Cg square that depends on the lane and a Co square that does not; the
// steps add the two squares, and so do the lanes, so the distances are
// theirs bit for bit. Each lane adds its 16 terms in pixel order from 0, as
// the steps do, so its sum is the candidate's error bit for bit. The terms
// are not negative and a sum rounded to nearest never falls when a
// non-negative term is added, so once every lane's partial sum lies above
// the best error so far, no candidate of the group can replace it and the
// rest of its pixels is skipped. The lanes follow d, so the group offers its
// first lane holding the smallest error.

#include <cstdint>

#include "codec/ycocg_block.h"
#include "codec/ycocg_steps.h"

namespace ycocg_q3 {

constexpr float kCentre = 0.50196081f;  // 128 / 255
constexpr float kCoStep = 0.032258064f; // 1 / 31
constexpr float kCgStep = 0.015873017f; // 1 / 63
constexpr float kThird = 0.33333334f;
constexpr float kTwoThirds = 0.6666667f;
constexpr float kSlack = 4e-6f;

using ycocg_steps::codes_down;
using ycocg_steps::lowered;
using ycocg_steps::min_code;

// Decoded value of a code at scale 1 << s, rounded as the search steps round
// it, and a palette entry h + d t.
template <class L>
inline float decode(int s, int32_t q, float k)
{
    return (static_cast<float>(q) * k - kCentre) * (1.0f / static_cast<float>(1 << s)) + kCentre;
}

template <class L>
inline float lerp(float h, float d, float t)
{
    return h + d * t;
}

// The same in double precision rounded once (the division by 1 << s is a
// product by its exact reciprocal).
template <class L>
inline float decode_exact(int s, int32_t q, float k)
{
    constexpr double kInverse[3] = {1.0, 0.5, 0.25};
    return static_cast<float>((static_cast<double>(q) * static_cast<double>(k) - static_cast<double>(kCentre)) *
                                  kInverse[s] +
                              static_cast<double>(kCentre));
}

template <class L>
inline float entry_exact(float h, float l, float t)
{
    return static_cast<float>(static_cast<double>(h) + (static_cast<double>(l) - h) * static_cast<double>(t));
}

// Per pixel (pixels 0..7, then 8..15) a non-negative term of a bound: the
// squared one-channel distance to a range, or the squared distance to a box.
template <class L>
struct Terms {
    typename L::V v[2];
};

// The squared one-channel distance to lo..hi widened by the slack on both
// sides (0 inside).
template <class L>
inline Terms<L> gap(const float* values, float lo, float hi)
{
    using V = typename L::V;
    const V l = L::set1(lo - kSlack), h = L::set1(hi + kSlack);
    Terms<L> t;
    for (int k = 0; k < 2; ++k) {
        const V x = L::load(values + 8 * k);
        const V g = L::max(L::max(L::sub(l, x), L::sub(x, h)), L::zero());
        t.v[k] = L::mul(g, g);
    }
    return t;
}

// The squared distance bound to a box: its Co and Cg terms.
template <class L>
inline Terms<L> box(const Terms<L>& co, const Terms<L>& cg)
{
    return {{L::add(co.v[0], cg.v[0]), L::add(co.v[1], cg.v[1])}};
}

template <class L>
inline bool above(typename L::V sum, float best)
{
    return L::sum(sum) * (1.0f - 1e-4f) - 1e-30f > best;
}

// True when the bound of the group whose palette boxes are d0 for H, d1 for
// L and Co x Cg (co2 x cg2 and co3 x cg3) for entries 2 and 3 lies above
// `best`.
template <class L>
inline bool group_cannot_win(const Terms<L>& d0, const Terms<L>& d1, const Terms<L>& co2, const Terms<L>& cg2,
                             const Terms<L>& co3, const Terms<L>& cg3, float best)
{
    using V = typename L::V;
    auto term = [&](int k) {
        const V m = L::min(L::min(d0.v[k], d1.v[k]), L::min(L::add(co2.v[k], cg2.v[k]), L::add(co3.v[k], cg3.v[k])));
        return L::mul(m, m);
    };
    const V first = term(0);
    if (above<L>(first, best))
        return true;
    return above<L>(L::add(first, term(1)), best);
}

// Per pixel: the Cg squares to the high points and to entries 2 and 3 (eight
// lanes each), the Co squares (one each) and the distance to the low point.
template <class L>
struct SplitSquares {
    const float (*cg_h)[8];
    const float (*cg_2)[8];
    const float (*cg_3)[8];
    const float* co_h;
    const float* co_2;
    const float* co_3;
    const float* d1;
};

// The first lane of the smallest error when that error is not above `best`
// (*error: that error), or -1.
template <class L>
inline int32_t best_lane_split(const SplitSquares<L>& q, float best_error, float* error_out)
{
    using V = typename L::V;
    const V best = L::set1(best_error);
    V sum = L::zero();
    for (int i = 0; i < 16; ++i) {
        const V d0 = L::add(L::load(q.cg_h[i]), L::set1(q.co_h[i]));
        const V d2 = L::add(L::load(q.cg_2[i]), L::set1(q.co_2[i]));
        const V d3 = L::add(L::load(q.cg_3[i]), L::set1(q.co_3[i]));
        const V m = L::min(L::min(d0, L::set1(q.d1[i])), L::min(d2, d3));
        sum = L::add(sum, L::mul(m, m));
        if ((i & 3) == 3 && L::all_gt(sum, best))
            return -1;
    }
    alignas(32) float error[8];
    L::store(error, sum);
    const int32_t lane = first_smallest_lane(error);
    if (error[lane] > best_error)
        return -1;
    *error_out = error[lane];
    return lane;
}

// Squares of the pixels' distances in one channel to one point.
template <class L>
inline void channel_squares(const float* values, float point, float* out)
{
    using V = typename L::V;
    const V p = L::set1(point);
    for (int k = 0; k < 2; ++k) {
        const V d = L::sub(L::load(values + 8 * k), p);
        L::store(out + 8 * k, L::mul(d, d));
    }
}

// Squares of the pixels' distances in one channel to eight points (lanes).
template <class L>
inline void lane_squares(const float* values, const float* points, float (*out)[8])
{
    using V = typename L::V;
    const V p = L::load(points);
    for (int i = 0; i < 16; ++i) {
        const V d = L::sub(L::set1(values[i]), p);
        L::store(out[i], L::mul(d, d));
    }
}

// Distances of the pixels to the low point (l_co, l_cg), each
// (cg - l_cg)^2 + (co - l_co)^2.
template <class L>
inline void low_distances(const YcocgChroma* chroma, float l_co, float l_cg, float* d1)
{
    using V = typename L::V;
    const V lco = L::set1(l_co), lcg = L::set1(l_cg);
    for (int k = 0; k < 2; ++k) {
        const V a = L::sub(L::load(chroma->cg + 8 * k), lcg), b = L::sub(L::load(chroma->co + 8 * k), lco);
        L::store(d1 + 8 * k, L::add(L::mul(a, a), L::mul(b, b)));
    }
}

// The search at scale entry `entry` from the start codes; *best_error and
// *best hold the best error and candidate (in and out).
template <class L>
void search(const YcocgChroma* chroma, int32_t entry, const CocgEndpoints* start_codes, float* best_error,
            CocgEndpoints* best)
{
    const CocgEndpoints& start = *start_codes;
    const bool down = ycocg_steps::cg_runs_down(start);
    const int32_t co_his = codes_down(31 - start.co_hi);
    // Every candidate's high Cg lies in cg_first..cg_last, its low Cg in
    // lcg_min..lcg_max (the codes' decoded values rise with the codes).
    const int32_t cg_end = ycocg_steps::high_cg_step(start.cg_hi, 5, down);
    const float cg_first = decode_exact<L>(entry, down ? cg_end : start.cg_hi, kCgStep);
    const float cg_last = decode_exact<L>(entry, down ? start.cg_hi : cg_end, kCgStep);
    const Terms<L> cg_h = gap<L>(chroma->cg, cg_first, cg_last);
    // The Cg terms of each low Cg code and the Co terms of each high Co code,
    // made at their first use.
    Terms<L> cg_l[6], cg_2[6], cg_3[6], d0_c[6];
    bool cg_made[6] = {}, co_made[6] = {};
    // The Cg terms of all the low Cg codes together, for the bound of a low
    // and a high Co code.
    const int32_t lcg_end = ycocg_steps::low_cg_step(start.cg_lo, 5, down);
    const float lcg_min = decode_exact<L>(entry, down ? start.cg_lo : lcg_end, kCgStep);
    const float lcg_max = decode_exact<L>(entry, down ? lcg_end : start.cg_lo, kCgStep);
    const Terms<L> cg_l_all = gap<L>(chroma->cg, lcg_min, lcg_max);
    const Terms<L> cg_2_all =
        gap<L>(chroma->cg, entry_exact<L>(cg_first, lcg_min, kThird), entry_exact<L>(cg_last, lcg_max, kThird));
    const Terms<L> cg_3_all = gap<L>(chroma->cg, entry_exact<L>(cg_first, lcg_min, kTwoThirds),
                                     entry_exact<L>(cg_last, lcg_max, kTwoThirds));
    // The lanes: the high Cg codes moved by 0..5 (lanes 6 and 7 repeat the
    // last: equal errors never win). The squares are made at their first use: the
    // high Cg ones once, those of entries 2 and 3 once per low Cg code, the
    // Co ones once per high Co code and per low and high Co code.
    alignas(32) float h_cg[8];
    int32_t cg_codes[8];
    for (int j = 0; j < 8; ++j) {
        cg_codes[j] = ycocg_steps::high_cg_step(start.cg_hi, j < 5 ? j : 5, down);
        h_cg[j] = decode<L>(entry, cg_codes[j], kCgStep);
    }
    alignas(32) float sq_cg_h[16][8], sq_cg_2[6][16][8], sq_cg_3[6][16][8];
    alignas(32) float sq_co_h[6][16];
    bool cg_h_made = false, cg_23_made[6] = {}, co_h_made[6] = {};
    const int32_t cg_los = ycocg_steps::low_cg_codes(start.cg_lo, down);
    int32_t best_index = -1; // the best so far of the caller ranks first
    for (int32_t a = 0; a < codes_down(start.co_lo); ++a) {
        const int32_t co_lo = lowered(start.co_lo, a);
        const float l_co = decode<L>(entry, co_lo, kCoStep);
        const float l_co_x = decode_exact<L>(entry, co_lo, kCoStep);
        const Terms<L> co_l = gap<L>(chroma->co, l_co_x, l_co_x);
        const Terms<L> d1_all = box<L>(co_l, cg_l_all);
        // Per low Cg code, with this low Co code: the box terms of L and the
        // distances to L, made at their first use.
        Terms<L> d1[6];
        bool d1_made[6] = {};
        alignas(32) float low_d[6][16];
        bool low_made[6] = {};
        for (int32_t c = 0; c < co_his; ++c) {
            const int32_t co_hi = min_code(start.co_hi + c, 31);
            const float h_co_x = decode_exact<L>(entry, co_hi, kCoStep);
            if (!co_made[c]) {
                d0_c[c] = box<L>(gap<L>(chroma->co, h_co_x, h_co_x), cg_h);
                co_made[c] = true;
            }
            const float p2_x = entry_exact<L>(h_co_x, l_co_x, kThird);
            const float p3_x = entry_exact<L>(h_co_x, l_co_x, kTwoThirds);
            const Terms<L> co_2c = gap<L>(chroma->co, p2_x, p2_x);
            const Terms<L> co_3c = gap<L>(chroma->co, p3_x, p3_x);
            // Every low Cg code at once.
            if (group_cannot_win<L>(d0_c[c], d1_all, co_2c, cg_2_all, co_3c, cg_3_all, *best_error))
                continue;
            const float h_co = decode<L>(entry, co_hi, kCoStep);
            bool co_squares_made = false;
            alignas(32) float sq_co_2[16], sq_co_3[16];
            for (int32_t b = 0; b < cg_los; ++b) {
                const int32_t cg_lo = ycocg_steps::low_cg_step(start.cg_lo, b, down);
                if (!cg_made[b]) {
                    const float l_cg = decode_exact<L>(entry, cg_lo, kCgStep);
                    cg_l[b] = gap<L>(chroma->cg, l_cg, l_cg);
                    cg_2[b] = gap<L>(chroma->cg, entry_exact<L>(cg_first, l_cg, kThird),
                                     entry_exact<L>(cg_last, l_cg, kThird));
                    cg_3[b] = gap<L>(chroma->cg, entry_exact<L>(cg_first, l_cg, kTwoThirds),
                                     entry_exact<L>(cg_last, l_cg, kTwoThirds));
                    cg_made[b] = true;
                }
                if (!d1_made[b]) {
                    d1[b] = box<L>(co_l, cg_l[b]);
                    d1_made[b] = true;
                }
                if (group_cannot_win<L>(d0_c[c], d1[b], co_2c, cg_2[b], co_3c, cg_3[b], *best_error))
                    continue;
                // The six high Cg codes of the group at once.
                const float l_cg = decode<L>(entry, cg_lo, kCgStep);
                if (!cg_h_made) {
                    lane_squares<L>(chroma->cg, h_cg, sq_cg_h);
                    cg_h_made = true;
                }
                if (!cg_23_made[b]) {
                    alignas(32) float p2[8], p3[8];
                    for (int j = 0; j < 8; ++j) {
                        p2[j] = lerp<L>(h_cg[j], l_cg - h_cg[j], kThird);
                        p3[j] = lerp<L>(h_cg[j], l_cg - h_cg[j], kTwoThirds);
                    }
                    lane_squares<L>(chroma->cg, p2, sq_cg_2[b]);
                    lane_squares<L>(chroma->cg, p3, sq_cg_3[b]);
                    cg_23_made[b] = true;
                }
                if (!co_h_made[c]) {
                    channel_squares<L>(chroma->co, h_co, sq_co_h[c]);
                    co_h_made[c] = true;
                }
                if (!co_squares_made) {
                    channel_squares<L>(chroma->co, lerp<L>(h_co, l_co - h_co, kThird), sq_co_2);
                    channel_squares<L>(chroma->co, lerp<L>(h_co, l_co - h_co, kTwoThirds), sq_co_3);
                    co_squares_made = true;
                }
                if (!low_made[b]) {
                    low_distances<L>(chroma, l_co, l_cg, low_d[b]);
                    low_made[b] = true;
                }
                const SplitSquares<L> q = {sq_cg_h, sq_cg_2[b], sq_cg_3[b], sq_co_h[c], sq_co_2, sq_co_3, low_d[b]};
                float error;
                const int32_t lane = best_lane_split<L>(q, *best_error, &error);
                if (lane < 0)
                    continue;
                // The index of the candidate in the order a, b, c, d.
                const int32_t index = ((a * 6 + b) * 6 + c) * 8 + lane;
                if (error < *best_error || index < best_index) {
                    *best_error = error;
                    *best = {co_lo, cg_lo, co_hi, cg_codes[lane]};
                    best_index = index;
                    // No error is below zero, and no candidate after this one
                    // in this walk comes before it in the order a, b, c, d.
                    if (error == 0.0f && b == 0)
                        return;
                }
            }
        }
    }
}

} // namespace ycocg_q3
