// Chroma endpoint search of the scaled YCoCg-DXT5 encoder at qualities 2 and
// 3: from the start codes, the low endpoint moves down and the high endpoint
// up, code by code, and the candidate with the smallest error wins (the first
// one evaluated among equal errors).
//
// Error of a candidate: the sum over the pixels of the squared smallest squared
// distance to the four palette points.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "codec/ycocg.h"
#include "codec/ycocg_q3_search.h"

namespace {

using Portable = ycocg_steps::YcocgPortableRounding;
using ycocg_steps::codes_down;
using ycocg_steps::lowered;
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

using ycocg_steps::codes_up;
using ycocg_steps::cg_runs_down;
using ycocg_steps::high_cg_step;
using ycocg_steps::low_cg_step;

// Moving both low codes together: until both would repeat.
inline int32_t low_pairs(const CocgEndpoints& start)
{
    const int32_t co = codes_down(start.co_lo);
    const int32_t cg = ycocg_steps::low_cg_codes(start.cg_lo, cg_runs_down(start));
    return co > cg ? co : cg;
}

// The general case moves them by 0..3 at most: the steps further out seldom
// win, and the plain box, weighed on its own, and the fast quality's block,
// which the block routine weighs against the search's, cover the sharp edges
// between two colours that need the ends of the box.
constexpr int32_t kWalkPairs = 4;

inline int32_t walk_pairs(const CocgEndpoints& start)
{
    const int32_t n = low_pairs(start);
    return n < kWalkPairs ? n : kWalkPairs;
}

// The chroma value of every Co and Cg code at each scale (entry scale >> 1),
// as Portable::decode gives it: the search's hot loops look codes up.
struct DecodedCodes {
    float co[kYcocgScales][32];
    float cg[kYcocgScales][64];
};

DecodedCodes decoded_codes()
{
    DecodedCodes t;
    for (int s = 0; s < kYcocgScales; ++s) {
        for (int32_t q = 0; q < 32; ++q)
            t.co[s][q] = Portable::decode(s, q, ycocg_steps::kCoStep);
        for (int32_t q = 0; q < 64; ++q)
            t.cg[s][q] = Portable::decode(s, q, ycocg_steps::kCgStep);
    }
    return t;
}

const DecodedCodes kDecoded = decoded_codes();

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
    alignas(16) float error[8];
    _mm_store_ps(error, sum[0]);
    _mm_store_ps(error + 4, sum[1]);
    return take_best_lane(error, best_error);
}

// Distances of the pixels to the lanes' high points.
void high_distances(const YcocgChroma* chroma, const CocgLanePalettes& p, float (&d0)[16][8])
{
    const __m128 hco0 = _mm_load_ps(p.h_co), hcg0 = _mm_load_ps(p.h_cg);
    const __m128 hco1 = _mm_load_ps(p.h_co + 4), hcg1 = _mm_load_ps(p.h_cg + 4);
    for (int i = 0; i < 16; ++i) {
        const __m128 co = _mm_set1_ps(chroma->co[i]), cg = _mm_set1_ps(chroma->cg[i]);
        _mm_store_ps(d0[i], dist_plain(co, cg, hco0, hcg0));
        _mm_store_ps(d0[i] + 4, dist_plain(co, cg, hco1, hcg1));
    }
}

// The distance table of the chosen endpoints, as the steps fill it (the
// same operations in the same order, four pixels at a time).
void fill_table(const YcocgChroma* chroma, int entry, const CocgEndpoints& e, CocgDistTable* table)
{
    const float h_co = kDecoded.co[entry][e.co_hi];
    const float h_cg = kDecoded.cg[entry][e.cg_hi];
    const float l_co = kDecoded.co[entry][e.co_lo];
    const float l_cg = kDecoded.cg[entry][e.cg_lo];
    const __m128 hco = _mm_set1_ps(h_co), hcg = _mm_set1_ps(h_cg);
    const __m128 lco = _mm_set1_ps(l_co), lcg = _mm_set1_ps(l_cg);
    const __m128 dco = _mm_sub_ps(lco, hco), dcg = _mm_sub_ps(lcg, hcg);
    const __m128 third = _mm_set1_ps(0.33333334f), two_thirds = _mm_set1_ps(0.6666667f);
    const __m128 p2co = _mm_add_ps(hco, _mm_mul_ps(dco, third)), p2cg = _mm_add_ps(hcg, _mm_mul_ps(dcg, third));
    const __m128 p3co = _mm_add_ps(hco, _mm_mul_ps(dco, two_thirds)), p3cg = _mm_add_ps(hcg, _mm_mul_ps(dcg, two_thirds));
    for (int k = 0; k < 4; ++k) {
        const __m128 co = _mm_load_ps(chroma->co + 4 * k), cg = _mm_load_ps(chroma->cg + 4 * k);
        _mm_store_ps(table->d + 4 * k, dist_plain(co, cg, hco, hcg));
        _mm_store_ps(table->d + 16 + 4 * k, dist_plain(co, cg, lco, lcg));
        _mm_store_ps(table->d + 32 + 4 * k, dist_plain(co, cg, p2co, p2cg));
        _mm_store_ps(table->d + 48 + 4 * k, dist_plain(co, cg, p3co, p3cg));
    }
}

// The box itself, without the inset, quantised (its codes in *e): a
// candidate of its own beside the walks, which a sharp edge between two
// colours needs where the walks, which move codes in steps together, miss it.
// Its terms are those a lane of the lanes kernel makes (the same operations
// in the same order, four pixels at a time), added in pixel order from 0 as
// a lane adds them, so its error is the one the lanes would give.
float plain_box(const YcocgChroma* chroma, int entry, const float* pairs, CocgEndpoints* e)
{
    if (entry == 0)
        ycocg_steps::cocg_box_codes<Portable, 0>(pairs, e);
    else if (entry == 1)
        ycocg_steps::cocg_box_codes<Portable, 1>(pairs, e);
    else
        ycocg_steps::cocg_box_codes<Portable, 2>(pairs, e);
    const __m128 hco = _mm_set1_ps(kDecoded.co[entry][e->co_hi]), hcg = _mm_set1_ps(kDecoded.cg[entry][e->cg_hi]);
    const __m128 lco = _mm_set1_ps(kDecoded.co[entry][e->co_lo]), lcg = _mm_set1_ps(kDecoded.cg[entry][e->cg_lo]);
    const __m128 dco = _mm_sub_ps(lco, hco), dcg = _mm_sub_ps(lcg, hcg);
    const __m128 third = _mm_set1_ps(0.33333334f), two_thirds = _mm_set1_ps(0.6666667f);
    const __m128 p2co = _mm_add_ps(hco, _mm_mul_ps(dco, third)), p2cg = _mm_add_ps(hcg, _mm_mul_ps(dcg, third));
    const __m128 p3co = _mm_add_ps(hco, _mm_mul_ps(dco, two_thirds)), p3cg = _mm_add_ps(hcg, _mm_mul_ps(dcg, two_thirds));
    alignas(16) float terms[16];
    for (int k = 0; k < 4; ++k) {
        const __m128 co = _mm_load_ps(chroma->co + 4 * k), cg = _mm_load_ps(chroma->cg + 4 * k);
        const __m128 m = _mm_min_ps(_mm_min_ps(dist_plain(co, cg, hco, hcg), dist_plain(co, cg, lco, lcg)),
                                    _mm_min_ps(dist_plain(co, cg, p2co, p2cg), dist_plain(co, cg, p3co, p3cg)));
        _mm_store_ps(terms + 4 * k, _mm_mul_ps(m, m));
    }
    float error = 0.0f;
    for (int i = 0; i < 16; ++i)
        error += terms[i];
    return error;
}

// The next float above a non-negative error.
inline float just_above(float error)
{
    uint32_t bits;
    std::memcpy(&bits, &error, sizeof bits);
    ++bits;
    std::memcpy(&error, &bits, sizeof bits);
    return error;
}

// Quality 2, the general case with the portable steps: for each low code
// pair, moved together by 0..3, the six high ones in lanes.
void cocg_q2_lanes(const DxtEncKernelSlots* slots, const YcocgChroma* chroma, int entry, const CocgEndpoints& start,
                   float* best_error, CocgEndpoints* best)
{
    // Every low endpoint meets the same six high ones, both codes moved by
    // 0..5 (lanes 6 and 7 repeat the last: equal errors never win).
    const bool down = cg_runs_down(start);
    CocgLanePalettes lanes;
    int32_t high[8][2];
    for (int j = 0; j < 8; ++j) {
        const int32_t k = j < 5 ? j : 5;
        high[j][0] = min_code(start.co_hi + k, 31);
        high[j][1] = high_cg_step(start.cg_hi, k, down);
        lanes.h_co[j] = kDecoded.co[entry][high[j][0]];
        lanes.h_cg[j] = kDecoded.cg[entry][high[j][1]];
    }
    alignas(32) float d0[16][8];
    high_distances(chroma, lanes, d0);
    for (int32_t i = 0; i < walk_pairs(start); ++i) {
        const int32_t co_lo = lowered(start.co_lo, i), cg_lo = low_cg_step(start.cg_lo, i, down);
        const float l_co = kDecoded.co[entry][co_lo];
        const float l_cg = kDecoded.cg[entry][cg_lo];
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

namespace {

// Quality 2, through the lanes slot where `lanes_only` or where the search
// slots hold the portable walks or the lanes are vector ones; else through
// the search slots' walks (the same candidates and choice).
void encode_cocg_q2(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma, CocgSearchResult* result,
                    bool lanes_only)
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
    CocgEndpoints box;
    slots->ycocg_cocg_start[entry](pairs, &box);
    // The Cg walks start a code inside the inset box.
    const CocgEndpoints start = ycocg_steps::walk_start(box, 0, 1);
    if (lanes_only || slots->ycocg_cocg_search[entry] == ycocg_cocg_search_q2_kernels[entry] ||
        slots->ycocg_cocg_lanes != ycocg_cocg_lanes) {
        // The same candidates, eight at a time, with the portable steps or
        // vector lanes.
        // The plain box is weighed first, so that its error bounds the walks
        // from their first candidate on; the walks stay ahead of it on equal
        // errors (a bound just above its error), as when it comes after them.
        const float plain_error = plain_box(chroma, entry, pairs, &best);
        best_error = just_above(plain_error);
        const float bound = best_error;
        cocg_q2_lanes(slots, chroma, entry, start, &best_error, &best);
        if (best_error == bound) // no walk came below it: the plain box
            best_error = plain_error;
        fill_table(chroma, entry, best, &table);
    } else {
        CocgSearchScratch scratch;
        const bool down = cg_runs_down(start);
        for (int32_t i = 0; i < walk_pairs(start); ++i) {
            const int32_t co_lo = lowered(start.co_lo, i), cg_lo = low_cg_step(start.cg_lo, i, down);
            CocgEndpoints candidate = {co_lo, cg_lo, start.co_hi, start.cg_hi};
            slots->ycocg_cocg_search[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
            for (int more = 0; more < 2; ++more) {
                if (candidate.co_hi >= 31 && candidate.cg_hi == (down ? 0 : 63))
                    break;
                slots->ycocg_cocg_search_more[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
            }
        }
        // Taken only on a strictly smaller error.
        CocgEndpoints plain;
        const float plain_error = plain_box(chroma, entry, pairs, &plain);
        if (plain_error < best_error) {
            best_error = plain_error;
            best = plain;
            fill_table(chroma, entry, best, &table);
        }
    }
    if (result)
        *result = {best, best_error, scale};
    write_colours(out, best, scale);
    uint32_t word;
    slots->ycocg_cocg_indices(&table, &word);
    put_u32(out + 4, word);
}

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

// Eight float lanes in two 128-bit vectors: the quality-3 search of the
// portable kernels.
struct Lanes128 {
    struct V {
        __m128 lo, hi;
    };
    static V load(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    static void store(float* p, V v)
    {
        _mm_storeu_ps(p, v.lo);
        _mm_storeu_ps(p + 4, v.hi);
    }
    static V set1(float x)
    {
        const __m128 v = _mm_set1_ps(x);
        return {v, v};
    }
    static V zero() { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
    static V add(V a, V b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
    static V sub(V a, V b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
    static V mul(V a, V b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
    static V min(V a, V b) { return {_mm_min_ps(a.lo, b.lo), _mm_min_ps(a.hi, b.hi)}; }
    static V max(V a, V b) { return {_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)}; }
    static bool all_gt(V a, V b)
    {
        return (_mm_movemask_ps(_mm_cmpgt_ps(a.lo, b.lo)) & _mm_movemask_ps(_mm_cmpgt_ps(a.hi, b.hi))) == 0xF;
    }
    static float sum(V v)
    {
        __m128 s = _mm_add_ps(v.lo, v.hi);
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
    }
};

} // namespace

void ycocg_encode_cocg_q2(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma,
                          CocgSearchResult* result)
{
    encode_cocg_q2(slots, out, chroma, result, false);
}

void ycocg_encode_cocg_q2_lanes(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma,
                                CocgSearchResult* result)
{
    encode_cocg_q2(slots, out, chroma, result, true);
}

void ycocg_cocg_q3_search(const YcocgChroma* chroma, int32_t entry, const CocgEndpoints* start, float* best_error,
                          CocgEndpoints* best)
{
    ycocg_q3::search<Lanes128>(chroma, entry, start, best_error, best);
}

void ycocg_encode_cocg_q3(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma,
                          const CocgSearchResult* seed)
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
    if (seed && seed->scale == scale) {
        best = seed->best;
        best_error = seed->error;
    }
    // Both walks of each channel start a code inside the inset box.
    const CocgEndpoints inner = ycocg_steps::walk_start(start, 1, 1);
    slots->ycocg_cocg_q3_search(chroma, entry, &inner, &best_error, &best);
    fill_table(chroma, entry, best, &table);
    write_colours(out, best, scale);
    uint32_t word;
    slots->ycocg_cocg_indices(&table, &word);
    put_u32(out + 4, word);
}
