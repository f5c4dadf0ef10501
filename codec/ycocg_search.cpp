// Chroma endpoint search of the scaled YCoCg-DXT5 encoder at qualities 2 and
// 3: from the start codes, the low endpoint moves down and the high endpoint
// up, code by code, and the candidate with the smallest error wins (the first
// one evaluated among equal errors).
//
// Error of a candidate: the sum over the pixels of the squared smallest squared
// distance to the four palette points.

#include <cfloat>
#include <cmath>

#include "codec/ycocg.h"

namespace {

inline float sq(float v)
{
    return v * v;
}

inline float clamp01(float v)
{
    if (v < 0.0f)
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    return v;
}

// Rounds a value in 0..2^31 to the nearest integer, halves up (away from
// zero, as the C library's rounding does), without a library call.
inline int32_t round_int(float v)
{
    const int32_t t = static_cast<int32_t>(v);
    return t + static_cast<int32_t>(v - static_cast<float>(t) >= 0.5f);
}

inline int32_t min_code(int32_t v, int32_t cap)
{
    return v < cap ? v : cap;
}

// Scale as a compile-time constant; entry S of a slot array serves scale 1 << S.
template <int S>
constexpr float kScale = static_cast<float>(1 << S);
template <int S>
constexpr float kUnscale = 1.0f / static_cast<float>(1 << S);

// Decoded chroma of a code: q / 31 or q / 63, back on the unscaled axis. This
// is the search's own decoding (no bit replication).
template <int S>
inline float decode_co(int32_t q)
{
    return (static_cast<float>(q) * 0.032258064f - kYcocgCentre) * kUnscale<S> + kYcocgCentre;
}

template <int S>
inline float decode_cg(int32_t q)
{
    return (static_cast<float>(q) * 0.015873017f - kYcocgCentre) * kUnscale<S> + kYcocgCentre;
}

template <int S>
inline float scale_value(float v)
{
    if constexpr (S == 0)
        return v;
    else
        return (v - kYcocgCentre) * kScale<S> + kYcocgCentre;
}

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

inline float min4(float a, float b, float c, float d)
{
    float m = a;
    if (b < m)
        m = b;
    if (c < m)
        m = c;
    if (d < m)
        m = d;
    return m;
}

// Start codes from the endpoint pairs (low Co, low Cg, high Co, high Cg): the
// first quantisation of quality 1.
template <int S>
void cocg_start(const float* pairs, CocgEndpoints* start)
{
    float low[2] = {scale_value<S>(pairs[0]), scale_value<S>(pairs[1])};
    float high[2] = {scale_value<S>(pairs[2]), scale_value<S>(pairs[3])};
    ycocg_inset_cocg(low, high);
    start->co_lo = round_int(low[0] * 31.0f);
    start->cg_lo = round_int(low[1] * 63.0f);
    start->co_hi = round_int(high[0] * 31.0f);
    start->cg_hi = round_int(high[1] * 63.0f);
}

// Start codes of a uniform chroma: half a level either side of the value.
template <int S>
void cocg_start_flat(const float* pairs, CocgEndpoints* start)
{
    start->co_lo = round_int(clamp01(scale_value<S>(pairs[0]) - kYcocgHalfLevel) * 31.0f);
    start->cg_lo = round_int(clamp01(scale_value<S>(pairs[1]) - kYcocgHalfLevel) * 63.0f);
    start->co_hi = round_int(clamp01(scale_value<S>(pairs[2]) + kYcocgHalfLevel) * 31.0f);
    start->cg_hi = round_int(clamp01(scale_value<S>(pairs[3]) + kYcocgHalfLevel) * 63.0f);
}

// Distances of (co, cg) to the palette of high h and low l.
inline void point_distances(float co, float cg, float h_co, float h_cg, float l_co, float l_cg, float* d0,
                            float* d2, float* d3)
{
    const float p2co = h_co + (l_co - h_co) * 0.33333334f;
    const float p2cg = h_cg + (l_cg - h_cg) * 0.33333334f;
    const float p3co = h_co + (l_co - h_co) * 0.6666667f;
    const float p3cg = h_cg + (l_cg - h_cg) * 0.6666667f;
    *d0 = sq(cg - h_cg) + sq(co - h_co);
    *d2 = sq(cg - p2cg) + sq(co - p2co);
    *d3 = sq(cg - p3cg) + sq(co - p3co);
}

// Uniform chroma: the trials k = 0..5 raise the high codes (quality 2: both,
// quality 3: Cg only).
template <int S, int Q>
void cocg_flat_search(const YcocgChroma* chroma, float* best_error, const CocgEndpoints* candidate,
                      float* distances, CocgEndpoints* best)
{
    const float co = chroma->co[0], cg = chroma->cg[0];
    const float l_co = decode_co<S>(candidate->co_lo);
    const float l_cg = decode_cg<S>(candidate->cg_lo);
    const float d1 = sq(cg - l_cg) + sq(co - l_co);
    for (int32_t k = 0; k < 6; ++k) {
        CocgEndpoints trial = *candidate;
        if constexpr (Q == 2)
            trial.co_hi = min_code(candidate->co_hi + k, 31);
        trial.cg_hi = min_code(candidate->cg_hi + k, 63);
        float d0, d2, d3;
        point_distances(co, cg, decode_co<S>(trial.co_hi), decode_cg<S>(trial.cg_hi), l_co, l_cg, &d0, &d2, &d3);
        const float error = sq(min4(d0, d1, d2, d3));
        if (error < *best_error) {
            *best_error = error;
            *best = trial;
            distances[0] = d0;
            distances[1] = d1;
            distances[2] = d2;
            distances[3] = d3;
        }
    }
}

// One trial of the general case against the low point of the scratch area;
// fills the 64 distances and returns the error.
inline float evaluate_trial(const YcocgChroma* chroma, const CocgSearchScratch* scratch, float h_co, float h_cg,
                            float* table)
{
    const float l_co = scratch->low[0], l_cg = scratch->low[1];
    float error = 0.0f;
    for (int i = 0; i < 16; ++i) {
        float d0, d2, d3;
        point_distances(chroma->co[i], chroma->cg[i], h_co, h_cg, l_co, l_cg, &d0, &d2, &d3);
        const float d1 = scratch->d1[i];
        table[i] = d0;
        table[16 + i] = d1;
        table[32 + i] = d2;
        table[48 + i] = d3;
        error += sq(min4(d0, d1, d2, d3));
    }
    return error;
}

// Two trials at high offsets `first` and `first + 1` above the candidate's
// high codes; the candidate's high codes end at offset `first + 1`.
template <int S, int Q>
void search_pair(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                 CocgEndpoints* best, const CocgSearchScratch* scratch, int32_t first)
{
    CocgEndpoints trial[2] = {*candidate, *candidate};
    float h_co[2];
    for (int t = 0; t < 2; ++t) {
        if constexpr (Q == 2)
            trial[t].co_hi = min_code(candidate->co_hi + first + t, 31);
        trial[t].cg_hi = min_code(candidate->cg_hi + first + t, 63);
        if constexpr (Q == 2)
            h_co[t] = decode_co<S>(trial[t].co_hi);
        else
            h_co[t] = scratch->high[0];
    }
    float distances[2][64];
    const float e0 = evaluate_trial(chroma, scratch, h_co[0], decode_cg<S>(trial[0].cg_hi), distances[0]);
    const float e1 = evaluate_trial(chroma, scratch, h_co[1], decode_cg<S>(trial[1].cg_hi), distances[1]);
    const int winner = e1 < e0 ? 1 : 0;
    const float error = winner ? e1 : e0;
    if (error < *best_error) {
        *best_error = error;
        *best = trial[winner];
        for (int k = 0; k < 64; ++k)
            table->d[k] = distances[winner][k];
    }
    candidate->co_hi = trial[1].co_hi;
    candidate->cg_hi = trial[1].cg_hi;
}

// General case: decodes the fixed low endpoint into the scratch area, then the
// high offsets 0 and 1.
template <int S, int Q>
void cocg_search(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                 CocgEndpoints* best, CocgSearchScratch* scratch)
{
    const float l_co = decode_co<S>(candidate->co_lo);
    const float l_cg = decode_cg<S>(candidate->cg_lo);
    scratch->low[0] = l_co;
    scratch->low[1] = l_cg;
    scratch->high[0] = decode_co<S>(candidate->co_hi);
    scratch->high[1] = decode_cg<S>(candidate->cg_hi);
    for (int i = 0; i < 16; ++i)
        scratch->d1[i] = sq(chroma->cg[i] - l_cg) + sq(chroma->co[i] - l_co);
    search_pair<S, Q>(chroma, best_error, candidate, table, best, scratch, 0);
}

// Two further high offsets, reusing the low endpoint of the scratch area.
template <int S, int Q>
void cocg_search_more(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                      CocgEndpoints* best, CocgSearchScratch* scratch)
{
    search_pair<S, Q>(chroma, best_error, candidate, table, best, scratch, 1);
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

void ycocg_cocg_indices(const CocgDistTable* table, uint32_t* index_word)
{
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i)
        word |= ycocg_cocg_index(table->d[i], table->d[16 + i], table->d[32 + i], table->d[48 + i]) << (2 * i);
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
        CocgEndpoints candidate = start;
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t co_lo = lowered(start.co_lo, i), cg_lo = lowered(start.cg_lo, i);
            if (i > 0 && co_lo == candidate.co_lo && cg_lo == candidate.cg_lo)
                break;
            candidate = {co_lo, cg_lo, start.co_hi, start.cg_hi};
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
    CocgSearchScratch scratch;
    int32_t prev_co_lo = -1, prev_cg_lo = -1;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t co_lo = lowered(start.co_lo, i), cg_lo = lowered(start.cg_lo, i);
        if (i > 0 && co_lo == prev_co_lo && cg_lo == prev_cg_lo)
            break;
        prev_co_lo = co_lo;
        prev_cg_lo = cg_lo;
        CocgEndpoints candidate = {co_lo, cg_lo, start.co_hi, start.cg_hi};
        slots->ycocg_cocg_search[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
        for (int more = 0; more < 2; ++more) {
            if (candidate.co_hi >= 31 && candidate.cg_hi >= 63)
                break;
            slots->ycocg_cocg_search_more[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
        }
    }
    write_colours(out, best, scale);
    uint32_t word;
    slots->ycocg_cocg_indices(&table, &word);
    put_u32(out + 4, word);
}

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
    CocgSearchScratch scratch;
    // Low Co (a), low Cg (b) and high Co (c) move independently; each loop ends
    // as soon as its clamped code repeats.
    int32_t prev_a = -1;
    for (int32_t a = 0; a < 6; ++a) {
        const int32_t co_lo = lowered(start.co_lo, a);
        if (a > 0 && co_lo == prev_a)
            break;
        prev_a = co_lo;
        int32_t prev_b = -1;
        for (int32_t b = 0; b < 6; ++b) {
            const int32_t cg_lo = lowered(start.cg_lo, b);
            if (b > 0 && cg_lo == prev_b)
                break;
            prev_b = cg_lo;
            int32_t prev_c = -1;
            for (int32_t c = 0; c < 6; ++c) {
                const int32_t co_hi = min_code(start.co_hi + c, 31);
                if (c > 0 && co_hi == prev_c)
                    break;
                prev_c = co_hi;
                CocgEndpoints candidate = {co_lo, cg_lo, co_hi, start.cg_hi};
                if (flat) {
                    slots->ycocg_cocg_flat_search[entry](chroma, &best_error, &candidate, table.d, &best);
                    continue;
                }
                slots->ycocg_cocg_search[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
                for (int more = 0; more < 2 && candidate.cg_hi < 63; ++more)
                    slots->ycocg_cocg_search_more[entry](chroma, &best_error, &candidate, &table, &best, &scratch);
            }
        }
    }
    write_colours(out, best, scale);
    if (flat) {
        write_flat_indices(out, table);
        return;
    }
    uint32_t word;
    slots->ycocg_cocg_indices(&table, &word);
    put_u32(out + 4, word);
}
