// Chroma endpoint search of the scaled YCoCg-DXT5 encoder at qualities 2 and
// 3: from the start codes, the low endpoint moves down and the high endpoint
// up, code by code, and the candidate with the smallest error wins (the first
// one evaluated among equal errors).
//
// Error of a candidate: the sum over the pixels of the squared smallest squared
// distance to the four palette points.

#include <cfloat>
#include <cmath>
#include <xmmintrin.h>

#include "codec/ycocg.h"

namespace {

using Portable = ycocg_steps::YcocgPortableRounding;
using ycocg_steps::min_code;

inline void put_u16(uint8_t* out, uint32_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_u32(uint8_t* out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<uint8_t>(v >> (8 * k));
}

template <int S>
void cocg_start(const float* pairs, CocgEndpoints* start)
{
    ycocg_steps::cocg_start<Portable, S>(pairs, start);
}

template <int S>
void cocg_start_flat(const float* pairs, CocgEndpoints* start)
{
    ycocg_steps::cocg_start_flat<Portable, S>(pairs, start);
}

template <int S, int Q>
void cocg_flat_search(const YcocgChroma* chroma, float* best_error, const CocgEndpoints* candidate,
                      float* distances, CocgEndpoints* best)
{
    ycocg_steps::cocg_flat_search<Portable, S, Q>(chroma, best_error, candidate, distances, best);
}

template <int S, int Q>
void cocg_search(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                 CocgEndpoints* best, CocgSearchScratch* scratch)
{
    ycocg_steps::cocg_search<Portable, S, Q>(chroma, best_error, candidate, table, best, scratch);
}

template <int S, int Q>
void cocg_search_more(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                      CocgEndpoints* best, CocgSearchScratch* scratch)
{
    ycocg_steps::cocg_search_more<Portable, S, Q>(chroma, best_error, candidate, table, best, scratch);
}

// Colour 0 from the high codes, colour 1 from the low codes, both with the
// scale code in blue.
inline void write_colours(uint8_t* out, const CocgEndpoints& e, int scale)
{
    put_u16(out, static_cast<uint32_t>(e.co_hi << 11 | e.cg_hi << 5 | (scale - 1)));
    put_u16(out + 2, static_cast<uint32_t>(e.co_lo << 11 | e.cg_lo << 5 | (scale - 1)));
}

inline void write_flat_indices(uint8_t* out, const CocgDistTable& table)
{
    const uint32_t index = ycocg_cocg_index(table.d[0], table.d[1], table.d[2], table.d[3]);
    put_u32(out + 4, index * 0x55555555u);
}

inline void pairs_of(const YcocgChroma* chroma, float* pairs)
{
    pairs[0] = chroma->cocg_low[0];
    pairs[1] = chroma->cocg_low[1];
    pairs[2] = chroma->cocg_high[0];
    pairs[3] = chroma->cocg_high[1];
}

inline bool is_flat(const YcocgChroma* chroma)
{
    return chroma->cocg_low[0] == chroma->cocg_high[0] && chroma->cocg_low[1] == chroma->cocg_high[1];
}

inline int32_t lowered(int32_t code, int32_t step)
{
    return code - step > 0 ? code - step : 0;
}

// How many codes the searches try from `code` down (lowered by 0..5): six,
// fewer where the walk reaches 0 and its next codes would repeat it.
inline int32_t codes_down(int32_t code)
{
    return code < 5 ? (code > 0 ? code + 1 : 1) : 6;
}

// The same up to `cap` (min_code of code + 0..5).
inline int32_t codes_up(int32_t code, int32_t cap)
{
    return codes_down(cap - code);
}

// Lowering both low codes together: until both would repeat.
inline int32_t low_pairs(const CocgEndpoints& start)
{
    const int32_t co = codes_down(start.co_lo), cg = codes_down(start.cg_lo);
    return co > cg ? co : cg;
}

// --- Lower bounds of the error of groups of candidates -------------------------
//
// Quality 3 tries up to 6 x 6 x 6 x 6 endpoint pairs, and most of them are
// far from the best. For one low endpoint L and every high endpoint H in a
// box of codes, each palette point lies in a box too: H in the box of the
// decoded high codes, entries 2 and 3 (H + (L - H) t, increasing with H) in
// the boxes of their two ends, L on one point. The distance from a pixel to
// the nearest of the four boxes bounds the distance to the nearest palette
// point of every candidate of the group from below, and the sum of its
// squared squares bounds the candidate's error. The squared distance to a
// box is the sum of a Co term and a Cg term, each of which depends on fewer
// loops than the box, so the terms are kept per loop.
//
// The search kernels compute with their own rounding (fused steps or not,
// sums in any order); the bound leaves room for any of them:
//  - a kernel's decoded code or palette entry is within 5e-7 of the exact
//    value of its formula, and the box ends here, widened by kSlack = 4e-6
//    on both sides, within 3e-7 of the exact widened ends, so a one-channel
//    distance here is at most the kernel's less 3e-6 (before rounding);
//  - every other step, here and in a kernel, rounds to nearest on
//    non-negative values and loses at most a relative 2^-24: the squares,
//    the sums of two, the squared minimum and the sum of 16 terms move the
//    bound up by less than a relative 1e-6 and a kernel's error down by less
//    than 2e-6, so the bound is taken as (1 - 1e-4) of the sum, less 1e-30
//    for squares that fall below the smallest normal float.
// A group whose bound reaches the best error so far holds no candidate with
// a strictly smaller error, so skipping it changes neither the best nor its
// distance table.

constexpr float kSlack = 4e-6f;

// Decoded value of a code at scale 1 << s, and a palette entry, in double
// precision rounded once.
inline float decode_exact(int s, int32_t q, float k)
{
    return static_cast<float>((static_cast<double>(q) * static_cast<double>(k) -
                               static_cast<double>(kYcocgCentre)) /
                                  static_cast<double>(1 << s) +
                              static_cast<double>(kYcocgCentre));
}

inline float entry_exact(float h, float l, float t)
{
    return static_cast<float>(static_cast<double>(h) + (static_cast<double>(l) - h) * static_cast<double>(t));
}

// Per pixel (4 vectors of 4), the squared one-channel distance to lo..hi
// widened by the slack on both sides (0 inside).
struct Gap {
    __m128 v[4];

    Gap() = default;
    Gap(const float* values, float lo, float hi)
    {
        const __m128 l = _mm_set1_ps(lo - kSlack), h = _mm_set1_ps(hi + kSlack);
        for (int k = 0; k < 4; ++k) {
            const __m128 x = _mm_loadu_ps(values + 4 * k);
            const __m128 g = _mm_max_ps(_mm_max_ps(_mm_sub_ps(l, x), _mm_sub_ps(x, h)), _mm_setzero_ps());
            v[k] = _mm_mul_ps(g, g);
        }
    }
};

// Per pixel, the squared distance bound to a box: its Co and Cg terms.
struct BoxDist {
    __m128 v[4];

    BoxDist() = default;
    BoxDist(const Gap& co, const Gap& cg)
    {
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_add_ps(co.v[k], cg.v[k]);
    }
};

inline bool reaches(__m128 sum, float best)
{
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum) * (1.0f - 1e-4f) - 1e-30f >= best;
}

// True when the bound of the group whose palette boxes are d0 for H, d1 for
// L and Co x Cg (co2 x cg2 and co3 x cg3) for entries 2 and 3 reaches
// `best`. The sum of the first 8 pixels' terms is a bound already and often
// enough reaches it.
inline bool group_cannot_win(const BoxDist& d0, const BoxDist& d1, const Gap& co2, const Gap& cg2, const Gap& co3,
                             const Gap& cg3, float best)
{
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        const __m128 m = _mm_min_ps(_mm_min_ps(d0.v[k], d1.v[k]),
                                    _mm_min_ps(_mm_add_ps(co2.v[k], cg2.v[k]), _mm_add_ps(co3.v[k], cg3.v[k])));
        sum = _mm_add_ps(sum, _mm_mul_ps(m, m));
        if (k == 1 && reaches(sum, best))
            return true;
    }
    return reaches(sum, best);
}

// --- Candidates side by side ----------------------------------------------------
//
// The search steps round every operation as the portable steps do (see
// codec/ycocg_steps.h), so a candidate's error does not depend on the kernel
// set: the driver evaluates up to eight candidates of one low endpoint at
// once, one per lane, pixel by pixel. Each lane adds its 16 terms in pixel
// order from 0, as the steps do, so its sum is the candidate's error bit for
// bit. The terms are not negative and a sum rounded to nearest never falls
// when a non-negative term is added, so once every lane's partial sum
// reaches the best error so far, no candidate of the group can improve on
// it and the rest of its pixels is skipped. The winner is the first lane
// holding the smallest error, taken only when that error is strictly below
// the best: the candidate the steps, trying the lanes in order, would keep.


inline __m128 dist_plain(__m128 co, __m128 cg, __m128 pco, __m128 pcg)
{
    const __m128 a = _mm_sub_ps(cg, pcg), b = _mm_sub_ps(co, pco);
    return _mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b));
}

// Entries 2 and 3 of the lanes' palettes against the low point (l_co, l_cg).
inline void set_entries(CocgLanePalettes* p, float l_co, float l_cg)
{
    const __m128 lco = _mm_set1_ps(l_co), lcg = _mm_set1_ps(l_cg);
    const __m128 third = _mm_set1_ps(0.33333334f), two_thirds = _mm_set1_ps(0.6666667f);
    for (int v = 0; v < 2; ++v) {
        const __m128 hco = _mm_load_ps(p->h_co + 4 * v), hcg = _mm_load_ps(p->h_cg + 4 * v);
        const __m128 dco = _mm_sub_ps(lco, hco), dcg = _mm_sub_ps(lcg, hcg);
        _mm_store_ps(p->p2_co + 4 * v, _mm_add_ps(hco, _mm_mul_ps(dco, third)));
        _mm_store_ps(p->p2_cg + 4 * v, _mm_add_ps(hcg, _mm_mul_ps(dcg, third)));
        _mm_store_ps(p->p3_co + 4 * v, _mm_add_ps(hco, _mm_mul_ps(dco, two_thirds)));
        _mm_store_ps(p->p3_cg + 4 * v, _mm_add_ps(hcg, _mm_mul_ps(dcg, two_thirds)));
    }
}

// Distances of the pixels to the low point (l_co, l_cg).
inline void low_distances(const YcocgChroma* chroma, float l_co, float l_cg, float* d1)
{
    const __m128 lco = _mm_set1_ps(l_co), lcg = _mm_set1_ps(l_cg);
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps(d1 + 4 * k,
                      dist_plain(_mm_load_ps(chroma->co + 4 * k), _mm_load_ps(chroma->cg + 4 * k), lco, lcg));
}

// The first lane of the smallest error when it is below *best_error (which
// then becomes that error), or -1.
int32_t take_best_lane(const __m128 (&sum)[2], float* best_error)
{
    alignas(16) float error[8];
    _mm_store_ps(error, sum[0]);
    _mm_store_ps(error + 4, sum[1]);
    int lane = 0;
    for (int j = 1; j < 8; ++j)
        if (error[j] < error[lane])
            lane = j;
    if (!(error[lane] < *best_error))
        return -1;
    *best_error = error[lane];
    return lane;
}

// Pixels after which best_lane looks whether every lane reaches the best
// error: 0, 1, 3, 5, 7 and 11.
constexpr uint32_t kLaneChecks = 0x8AB;

// The lane that improves on *best_error (and the new best error), or -1.
// `d0` holds the distances of the pixels to the lanes' high points, eight
// per pixel.
int32_t best_lane(const YcocgChroma* chroma, const float* d1, const float (*d0)[8], const CocgLanePalettes* palettes,
                  float* best_error)
{
    const CocgLanePalettes& p = *palettes;
    __m128 p2co[2], p2cg[2], p3co[2], p3cg[2];
    for (int v = 0; v < 2; ++v) {
        p2co[v] = _mm_load_ps(p.p2_co + 4 * v);
        p2cg[v] = _mm_load_ps(p.p2_cg + 4 * v);
        p3co[v] = _mm_load_ps(p.p3_co + 4 * v);
        p3cg[v] = _mm_load_ps(p.p3_cg + 4 * v);
    }
    const __m128 best = _mm_set1_ps(*best_error);
    __m128 sum[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    for (int i = 0; i < 16; ++i) {
        const __m128 co = _mm_set1_ps(chroma->co[i]), cg = _mm_set1_ps(chroma->cg[i]);
        const __m128 l = _mm_set1_ps(d1[i]);
        for (int v = 0; v < 2; ++v) {
            const __m128 d2 = dist_plain(co, cg, p2co[v], p2cg[v]);
            const __m128 d3 = dist_plain(co, cg, p3co[v], p3cg[v]);
            const __m128 m = _mm_min_ps(_mm_min_ps(_mm_load_ps(d0[i] + 4 * v), l), _mm_min_ps(d2, d3));
            sum[v] = _mm_add_ps(sum[v], _mm_mul_ps(m, m));
        }
        if ((kLaneChecks >> i & 1) &&
            (_mm_movemask_ps(_mm_cmpge_ps(sum[0], best)) & _mm_movemask_ps(_mm_cmpge_ps(sum[1], best))) == 0xF)
            return -1;
    }
    return take_best_lane(sum, best_error);
}

// Distances of the pixels to the lanes' high points.
void high_distances(const YcocgChroma* chroma, const CocgLanePalettes& p, float (&d0)[16][8])
{
    for (int v = 0; v < 2; ++v) {
        const __m128 hco = _mm_load_ps(p.h_co + 4 * v), hcg = _mm_load_ps(p.h_cg + 4 * v);
        for (int i = 0; i < 16; ++i)
            _mm_store_ps(d0[i] + 4 * v, dist_plain(_mm_set1_ps(chroma->co[i]), _mm_set1_ps(chroma->cg[i]), hco, hcg));
    }
}

// Quality 3 holds the high Co code of a group fixed, so each distance splits
// into a Cg square that depends on the lane and a Co square that does not;
// the steps add the two squares, and so does this, so the distances are
// theirs bit for bit. Per pixel: the Cg squares to the high points and to
// entries 2 and 3 (eight lanes each), the Co squares (one each) and the
// distance to the low point.
struct SplitSquares {
    const float (*cg_h)[8];
    const float (*cg_2)[8];
    const float (*cg_3)[8];
    const float* co_h;
    const float* co_2;
    const float* co_3;
    const float* d1;
};

// best_lane on split squares.
int best_lane_split(const SplitSquares& q, float* best_error)
{
    const __m128 best = _mm_set1_ps(*best_error);
    __m128 sum[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    for (int i = 0; i < 16; ++i) {
        const __m128 co_h = _mm_set1_ps(q.co_h[i]), co_2 = _mm_set1_ps(q.co_2[i]), co_3 = _mm_set1_ps(q.co_3[i]);
        const __m128 l = _mm_set1_ps(q.d1[i]);
        for (int v = 0; v < 2; ++v) {
            const __m128 d0 = _mm_add_ps(_mm_load_ps(q.cg_h[i] + 4 * v), co_h);
            const __m128 d2 = _mm_add_ps(_mm_load_ps(q.cg_2[i] + 4 * v), co_2);
            const __m128 d3 = _mm_add_ps(_mm_load_ps(q.cg_3[i] + 4 * v), co_3);
            const __m128 m = _mm_min_ps(_mm_min_ps(d0, l), _mm_min_ps(d2, d3));
            sum[v] = _mm_add_ps(sum[v], _mm_mul_ps(m, m));
        }
        if ((i & 3) == 3 &&
            (_mm_movemask_ps(_mm_cmpge_ps(sum[0], best)) & _mm_movemask_ps(_mm_cmpge_ps(sum[1], best))) == 0xF)
            return -1;
    }
    return take_best_lane(sum, best_error);
}

// Squares of the pixels' distances in one channel to one point.
inline void channel_squares(const float* values, float point, float* out)
{
    const __m128 p = _mm_set1_ps(point);
    for (int k = 0; k < 4; ++k) {
        const __m128 d = _mm_sub_ps(_mm_load_ps(values + 4 * k), p);
        _mm_storeu_ps(out + 4 * k, _mm_mul_ps(d, d));
    }
}

// Squares of the pixels' distances in one channel to eight points (lanes).
inline void lane_squares(const float* values, const float* points, float (*out)[8])
{
    const __m128 p[2] = {_mm_load_ps(points), _mm_load_ps(points + 4)};
    for (int i = 0; i < 16; ++i) {
        const __m128 x = _mm_set1_ps(values[i]);
        for (int v = 0; v < 2; ++v) {
            const __m128 d = _mm_sub_ps(x, p[v]);
            _mm_store_ps(out[i] + 4 * v, _mm_mul_ps(d, d));
        }
    }
}

// The distance table of the chosen endpoints, as the steps fill it.
void fill_table(const YcocgChroma* chroma, int entry, const CocgEndpoints& e, CocgDistTable* table)
{
    CocgSearchScratch scratch;
    scratch.low[0] = Portable::decode(entry, e.co_lo, ycocg_steps::kCoStep);
    scratch.low[1] = Portable::decode(entry, e.cg_lo, ycocg_steps::kCgStep);
    low_distances(chroma, scratch.low[0], scratch.low[1], scratch.d1);
    ycocg_steps::evaluate_trial<Portable>(chroma, &scratch, Portable::decode(entry, e.co_hi, ycocg_steps::kCoStep),
                                          Portable::decode(entry, e.cg_hi, ycocg_steps::kCgStep), table->d);
}

// Quality 2, the general case with the portable steps: for each low code
// pair, lowered together by 0..5, the six high ones in lanes.
void cocg_q2_lanes(const DxtEncKernelSlots* slots, const YcocgChroma* chroma, int entry, const CocgEndpoints& start,
                   float* best_error, CocgEndpoints* best)
{
    // Every low endpoint meets the same six high ones, both codes raised by
    // 0..5 (lanes 6 and 7 repeat the last: equal errors never win).
    CocgLanePalettes lanes;
    int32_t high[8][2];
    for (int j = 0; j < 8; ++j) {
        const int32_t k = j < 5 ? j : 5;
        high[j][0] = min_code(start.co_hi + k, 31);
        high[j][1] = min_code(start.cg_hi + k, 63);
        lanes.h_co[j] = Portable::decode(entry, high[j][0], ycocg_steps::kCoStep);
        lanes.h_cg[j] = Portable::decode(entry, high[j][1], ycocg_steps::kCgStep);
    }
    alignas(32) float d0[16][8];
    high_distances(chroma, lanes, d0);
    for (int32_t i = 0; i < low_pairs(start); ++i) {
        const int32_t co_lo = lowered(start.co_lo, i), cg_lo = lowered(start.cg_lo, i);
        const float l_co = Portable::decode(entry, co_lo, ycocg_steps::kCoStep);
        const float l_cg = Portable::decode(entry, cg_lo, ycocg_steps::kCgStep);
        float d1[16];
        low_distances(chroma, l_co, l_cg, d1);
        set_entries(&lanes, l_co, l_cg);
        const int32_t lane = slots->ycocg_cocg_lanes(chroma, d1, d0, &lanes, best_error);
        if (lane >= 0)
            *best = {co_lo, cg_lo, high[lane][0], high[lane][1]};
        if (*best_error == 0.0f)
            return; // no error is below zero
    }
}

} // namespace

const YcocgCocgStartFn ycocg_cocg_start_kernels[kYcocgScales] = {cocg_start<0>, cocg_start<1>, cocg_start<2>};
const YcocgCocgStartFn ycocg_cocg_start_flat_kernels[kYcocgScales] = {cocg_start_flat<0>, cocg_start_flat<1>,
                                                                       cocg_start_flat<2>};
const YcocgCocgFlatSearchFn ycocg_cocg_flat_search_q2_kernels[kYcocgScales] = {
    cocg_flat_search<0, 2>, cocg_flat_search<1, 2>, cocg_flat_search<2, 2>};
const YcocgCocgFlatSearchFn ycocg_cocg_flat_search_q3_kernels[kYcocgScales] = {
    cocg_flat_search<0, 3>, cocg_flat_search<1, 3>, cocg_flat_search<2, 3>};
const YcocgCocgSearchFn ycocg_cocg_search_q2_kernels[kYcocgScales] = {cocg_search<0, 2>, cocg_search<1, 2>,
                                                                       cocg_search<2, 2>};
const YcocgCocgSearchFn ycocg_cocg_search_q3_kernels[kYcocgScales] = {cocg_search<0, 3>, cocg_search<1, 3>,
                                                                       cocg_search<2, 3>};
const YcocgCocgSearchFn ycocg_cocg_search_more_q2_kernels[kYcocgScales] = {
    cocg_search_more<0, 2>, cocg_search_more<1, 2>, cocg_search_more<2, 2>};
const YcocgCocgSearchFn ycocg_cocg_search_more_q3_kernels[kYcocgScales] = {
    cocg_search_more<0, 3>, cocg_search_more<1, 3>, cocg_search_more<2, 3>};

int32_t ycocg_cocg_lanes(const YcocgChroma* chroma, const float* d1, const float (*d0)[8],
                         const CocgLanePalettes* palettes, float* best_error)
{
    return best_lane(chroma, d1, d0, palettes, best_error);
}

void ycocg_cocg_indices(const CocgDistTable* table, uint32_t* index_word)
{
    // The index rule of ycocg_cocg_index, four pixels at a time: bit 1 of
    // pixel i at bit i of `high`, bit 0 at bit i of `low`.
    uint32_t high = 0, low = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128 d0 = _mm_load_ps(table->d + 4 * k), d1 = _mm_load_ps(table->d + 16 + 4 * k);
        const __m128 d2 = _mm_load_ps(table->d + 32 + 4 * k), d3 = _mm_load_ps(table->d + 48 + 4 * k);
        const __m128 bit1 = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(d1, d2), _mm_cmpgt_ps(d0, d2)),
                                      _mm_and_ps(_mm_cmpgt_ps(d1, d3), _mm_cmpgt_ps(d0, d3)));
        const __m128 bit0 = _mm_and_ps(_mm_cmpgt_ps(d2, d3), _mm_cmpgt_ps(d0, d3));
        high |= static_cast<uint32_t>(_mm_movemask_ps(bit1)) << (4 * k);
        low |= static_cast<uint32_t>(_mm_movemask_ps(bit0)) << (4 * k);
    }
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i)
        word |= ((high >> i & 1u) << 1 | (low >> i & 1u)) << (2 * i);
    *index_word = word;
}

void ycocg_encode_cocg_q2(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma)
{
    float best_error = FLT_MAX;
    CocgEndpoints best{};
    CocgDistTable table;
    alignas(16) float pairs[4]; // read as one vector by the start kernels
    if (is_flat(chroma)) {
        const int scale = ycocg_choose_scale(chroma->cocg_low, chroma->cocg_high);
        const int entry = scale >> 1;
        pairs_of(chroma, pairs);
        CocgEndpoints start;
        slots->ycocg_cocg_start_flat[entry](pairs, &start);
        for (int32_t i = 0; i < low_pairs(start); ++i) {
            const CocgEndpoints candidate = {lowered(start.co_lo, i), lowered(start.cg_lo, i), start.co_hi,
                                             start.cg_hi};
            slots->ycocg_cocg_flat_search[entry](chroma, &best_error, &candidate, table.d, &best);
        }
        write_colours(out, best, scale);
        write_flat_indices(out, table);
        return;
    }
    ycocg_choose_diagonal(chroma);
    const int scale = ycocg_choose_scale(chroma->cocg_low, chroma->cocg_high);
    const int entry = scale >> 1;
    pairs_of(chroma, pairs);
    CocgEndpoints start;
    slots->ycocg_cocg_start[entry](pairs, &start);
    if (slots->ycocg_cocg_search[entry] == ycocg_cocg_search_q2_kernels[entry] ||
        slots->ycocg_cocg_lanes != ycocg_cocg_lanes) {
        // The same candidates, eight at a time, with the portable steps or
        // vector lanes.
        cocg_q2_lanes(slots, chroma, entry, start, &best_error, &best);
        fill_table(chroma, entry, best, &table);
    } else {
        CocgSearchScratch scratch;
        for (int32_t i = 0; i < low_pairs(start); ++i) {
            const int32_t co_lo = lowered(start.co_lo, i), cg_lo = lowered(start.cg_lo, i);
            CocgEndpoints candidate = {co_lo, cg_lo, start.co_hi, start.cg_hi};
            slots->ycocg_cocg_search[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
            for (int more = 0; more < 2; ++more) {
                if (candidate.co_hi >= 31 && candidate.cg_hi >= 63)
                    break;
                slots->ycocg_cocg_search_more[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
            }
        }
    }
    write_colours(out, best, scale);
    uint32_t word;
    slots->ycocg_cocg_indices(&table, &word);
    put_u32(out + 4, word);
}

namespace {

// Quality 3, one chroma value: the flat trials of every low code pair and
// high Co code.
void cocg_q3_flat(const DxtEncKernelSlots* slots, const YcocgChroma* chroma, int entry, const CocgEndpoints& start,
                  float* best_error, CocgDistTable* table, CocgEndpoints* best)
{
    for (int32_t a = 0; a < codes_down(start.co_lo); ++a) {
        const int32_t co_lo = lowered(start.co_lo, a);
        for (int32_t b = 0; b < codes_down(start.cg_lo); ++b) {
            const int32_t cg_lo = lowered(start.cg_lo, b);
            for (int32_t c = 0; c < codes_up(start.co_hi, 31); ++c) {
                const int32_t co_hi = min_code(start.co_hi + c, 31);
                const CocgEndpoints candidate = {co_lo, cg_lo, co_hi, start.cg_hi};
                slots->ycocg_cocg_flat_search[entry](chroma, best_error, &candidate, table->d, best);
            }
        }
    }
}

// Quality 3, the general case: for each low code pair (a, b) and high Co
// code (c), the high Cg codes + 0..5. A low Co code (with every low Cg
// code), a low code pair or a high Co code whose group bound reaches the
// best error is skipped with all it holds. With the portable steps (kLanes)
// the six high Cg codes then go through lanes; with vector steps they go as
// three pairs, each of the last two skipped when its own group bound reaches
// the best error (the first pair is always tried: it fills the scratch area).
template <bool kLanes>
void cocg_q3_search(const DxtEncKernelSlots* slots, const YcocgChroma* chroma, int entry, const CocgEndpoints& start,
                    float* best_error, CocgDistTable* table, CocgEndpoints* best)
{
    constexpr float kThird = 0.33333334f, kTwoThirds = 0.6666667f;
    const int32_t co_top = min_code(start.co_hi + 5, 31), cg_top = min_code(start.cg_hi + 5, 63);
    const float co_first = decode_exact(entry, start.co_hi, ycocg_steps::kCoStep);
    const float co_last = decode_exact(entry, co_top, ycocg_steps::kCoStep);
    const float cg_first = decode_exact(entry, start.cg_hi, ycocg_steps::kCgStep);
    const float cg_last = decode_exact(entry, cg_top, ycocg_steps::kCgStep);
    // Every candidate's high Co lies in co_first..co_last and its high Cg in
    // cg_first..cg_last.
    const Gap co_h(chroma->co, co_first, co_last);
    const Gap cg_h(chroma->cg, cg_first, cg_last);
    const BoxDist d0_all(co_h, cg_h);
    // The Cg terms of each low Cg code and the Co terms of each high Co code,
    // made at their first use.
    Gap cg_l[6], cg_2[6], cg_3[6], co_hc[6];
    BoxDist d0_c[6];
    bool cg_made[6] = {}, co_made[6] = {};
    // The Cg terms of the second and third pairs of high Cg codes.
    Gap cg_h_pair[2], cg_2_pair[6][2], cg_3_pair[6][2];
    float pair_lo[2], pair_hi[2];
    bool pair_h_made[2] = {}, pair_made[6][2] = {};
    // The Cg terms of all the low Cg codes together, for the bound of a low Co
    // code.
    const float lcg_min = decode_exact(entry, lowered(start.cg_lo, 5), ycocg_steps::kCgStep);
    const float lcg_max = decode_exact(entry, start.cg_lo, ycocg_steps::kCgStep);
    const Gap cg_l_all(chroma->cg, lcg_min, lcg_max);
    const Gap cg_2_all(chroma->cg, entry_exact(cg_first, lcg_min, kThird), entry_exact(cg_last, lcg_max, kThird));
    const Gap cg_3_all(chroma->cg, entry_exact(cg_first, lcg_min, kTwoThirds),
                       entry_exact(cg_last, lcg_max, kTwoThirds));
    CocgSearchScratch scratch;
    // With the portable steps the candidates of a group go through lanes:
    // the high Cg codes + 0..5 (lanes 6 and 7 repeat the last). The squares
    // are made at their first use: the high Cg ones once, those of entries 2
    // and 3 once per low Cg code, the Co ones once per high Co code and per
    // low and high Co code.
    alignas(16) float h_cg[8];
    int32_t cg_codes[8];
    for (int j = 0; j < 8; ++j) {
        cg_codes[j] = min_code(start.cg_hi + (j < 5 ? j : 5), 63);
        h_cg[j] = Portable::decode(entry, cg_codes[j], ycocg_steps::kCgStep);
    }
    alignas(16) float sq_cg_h[16][8], sq_cg_2[6][16][8], sq_cg_3[6][16][8];
    alignas(16) float sq_co_h[6][16];
    bool cg_h_made = false, cg_23_made[6] = {}, co_h_made[6] = {};
    for (int32_t a = 0; a < codes_down(start.co_lo); ++a) {
        const int32_t co_lo = lowered(start.co_lo, a);
        const float l_co = Portable::decode(entry, co_lo, ycocg_steps::kCoStep);
        alignas(16) float sq_co_2[6][16], sq_co_3[6][16];
        bool co_23_lanes_made[6] = {};
        const float l_co_x = decode_exact(entry, co_lo, ycocg_steps::kCoStep);
        const Gap co_l(chroma->co, l_co_x, l_co_x);
        const Gap co_2(chroma->co, entry_exact(co_first, l_co_x, kThird), entry_exact(co_last, l_co_x, kThird));
        const Gap co_3(chroma->co, entry_exact(co_first, l_co_x, kTwoThirds), entry_exact(co_last, l_co_x, kTwoThirds));
        // Every low Cg code at once.
        if (group_cannot_win(d0_all, BoxDist(co_l, cg_l_all), co_2, cg_2_all, co_3, cg_3_all, *best_error))
            continue;
        // The Co terms of entries 2 and 3 for each high Co code with this low one.
        Gap co_2c[6], co_3c[6];
        bool co_23_made[6] = {};
        for (int32_t b = 0; b < codes_down(start.cg_lo); ++b) {
            const int32_t cg_lo = lowered(start.cg_lo, b);
            if (!cg_made[b]) {
                const float l_cg = decode_exact(entry, cg_lo, ycocg_steps::kCgStep);
                cg_l[b] = Gap(chroma->cg, l_cg, l_cg);
                cg_2[b] = Gap(chroma->cg, entry_exact(cg_first, l_cg, kThird), entry_exact(cg_last, l_cg, kThird));
                cg_3[b] = Gap(chroma->cg, entry_exact(cg_first, l_cg, kTwoThirds),
                              entry_exact(cg_last, l_cg, kTwoThirds));
                cg_made[b] = true;
            }
            const BoxDist d1(co_l, cg_l[b]);
            if (group_cannot_win(d0_all, d1, co_2, cg_2[b], co_3, cg_3[b], *best_error))
                continue;
            const float l_cg_b = Portable::decode(entry, cg_lo, ycocg_steps::kCgStep);
            float low_d[16];
            bool low_made = false;
            for (int32_t c = 0; c < codes_up(start.co_hi, 31); ++c) {
                const int32_t co_hi = min_code(start.co_hi + c, 31);
                if (!co_23_made[c]) {
                    const float h_co = decode_exact(entry, co_hi, ycocg_steps::kCoStep);
                    if (!co_made[c]) {
                        co_hc[c] = Gap(chroma->co, h_co, h_co);
                        d0_c[c] = BoxDist(co_hc[c], cg_h);
                        co_made[c] = true;
                    }
                    const float p2 = entry_exact(h_co, l_co_x, kThird), p3 = entry_exact(h_co, l_co_x, kTwoThirds);
                    co_2c[c] = Gap(chroma->co, p2, p2);
                    co_3c[c] = Gap(chroma->co, p3, p3);
                    co_23_made[c] = true;
                }
                if (group_cannot_win(d0_c[c], d1, co_2c[c], cg_2[b], co_3c[c], cg_3[b], *best_error))
                    continue;
                if constexpr (kLanes) {
                    // The six high Cg codes of the group at once.
                    if (!cg_h_made) {
                        lane_squares(chroma->cg, h_cg, sq_cg_h);
                        cg_h_made = true;
                    }
                    if (!cg_23_made[b]) {
                        alignas(16) float p2[8], p3[8];
                        for (int j = 0; j < 8; ++j) {
                            p2[j] = Portable::lerp(h_cg[j], l_cg_b - h_cg[j], 0.33333334f);
                            p3[j] = Portable::lerp(h_cg[j], l_cg_b - h_cg[j], 0.6666667f);
                        }
                        lane_squares(chroma->cg, p2, sq_cg_2[b]);
                        lane_squares(chroma->cg, p3, sq_cg_3[b]);
                        cg_23_made[b] = true;
                    }
                    const float h_co = Portable::decode(entry, co_hi, ycocg_steps::kCoStep);
                    if (!co_h_made[c]) {
                        channel_squares(chroma->co, h_co, sq_co_h[c]);
                        co_h_made[c] = true;
                    }
                    if (!co_23_lanes_made[c]) {
                        channel_squares(chroma->co, Portable::lerp(h_co, l_co - h_co, 0.33333334f), sq_co_2[c]);
                        channel_squares(chroma->co, Portable::lerp(h_co, l_co - h_co, 0.6666667f), sq_co_3[c]);
                        co_23_lanes_made[c] = true;
                    }
                    if (!low_made) {
                        low_distances(chroma, l_co, l_cg_b, low_d);
                        low_made = true;
                    }
                    const SplitSquares q = {sq_cg_h, sq_cg_2[b], sq_cg_3[b], sq_co_h[c], sq_co_2[c], sq_co_3[c], low_d};
                    const int lane = best_lane_split(q, best_error);
                    if (lane >= 0)
                        *best = {co_lo, cg_lo, co_hi, cg_codes[lane]};
                    if (*best_error == 0.0f)
                        return; // no error is below zero
                    continue;
                }
                CocgEndpoints candidate = {co_lo, cg_lo, co_hi, start.cg_hi};
                slots->ycocg_cocg_search[entry](chroma, best_error, &candidate, table, best, &scratch);
                for (int more = 0; more < 2 && candidate.cg_hi < 63; ++more) {
                    // The pair's own high Cg codes.
                    if (!pair_made[b][more]) {
                        if (!pair_h_made[more]) {
                            const float first = decode_exact(entry, min_code(start.cg_hi + 2 + 2 * more, 63),
                                                             ycocg_steps::kCgStep);
                            const float last = decode_exact(entry, min_code(start.cg_hi + 3 + 2 * more, 63),
                                                            ycocg_steps::kCgStep);
                            pair_lo[more] = first;
                            pair_hi[more] = last;
                            cg_h_pair[more] = Gap(chroma->cg, first, last);
                            pair_h_made[more] = true;
                        }
                        const float l_cg = decode_exact(entry, cg_lo, ycocg_steps::kCgStep);
                        cg_2_pair[b][more] = Gap(chroma->cg, entry_exact(pair_lo[more], l_cg, kThird),
                                                 entry_exact(pair_hi[more], l_cg, kThird));
                        cg_3_pair[b][more] = Gap(chroma->cg, entry_exact(pair_lo[more], l_cg, kTwoThirds),
                                                 entry_exact(pair_hi[more], l_cg, kTwoThirds));
                        pair_made[b][more] = true;
                    }
                    if (group_cannot_win(BoxDist(co_hc[c], cg_h_pair[more]), d1, co_2c[c], cg_2_pair[b][more], co_3c[c],
                                         cg_3_pair[b][more], *best_error)) {
                        candidate.cg_hi = min_code(candidate.cg_hi + 2, 63);
                        continue;
                    }
                    slots->ycocg_cocg_search_more[entry](chroma, best_error, &candidate, table, best, &scratch);
                }
            }
        }
    }
}

} // namespace

void ycocg_encode_cocg_q3(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma)
{
    float best_error = FLT_MAX;
    CocgEndpoints best{};
    CocgDistTable table;
    const bool flat = is_flat(chroma);
    if (!flat)
        ycocg_choose_diagonal(chroma);
    const int scale = ycocg_choose_scale(chroma->cocg_low, chroma->cocg_high);
    const int entry = scale >> 1;
    alignas(16) float pairs[4]; // read as one vector by the start kernels
    pairs_of(chroma, pairs);
    CocgEndpoints start;
    slots->ycocg_cocg_start[entry](pairs, &start);
    // Low Co (a), low Cg (b) and high Co (c) move independently; each loop ends
    // as soon as its clamped code repeats.
    if (flat) {
        cocg_q3_flat(slots, chroma, entry, start, &best_error, &table, &best);
        write_colours(out, best, scale);
        write_flat_indices(out, table);
        return;
    }
    if (slots->ycocg_cocg_search[entry] == ycocg_cocg_search_q3_kernels[entry]) {
        cocg_q3_search<true>(slots, chroma, entry, start, &best_error, &table, &best);
        fill_table(chroma, entry, best, &table);
    } else {
        cocg_q3_search<false>(slots, chroma, entry, start, &best_error, &table, &best);
    }
    write_colours(out, best, scale);
    uint32_t word;
    slots->ycocg_cocg_indices(&table, &word);
    put_u32(out + 4, word);
}
