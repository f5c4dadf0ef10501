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
