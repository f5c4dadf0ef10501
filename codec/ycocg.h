#pragma once
// Scaled YCoCg-DXT5 blocks (HAP Q): the block readers, the Y and chroma
// emitters, the chroma endpoint search of the medium and best qualities and
// the block routines that tie them together.
//
// Block layout (16 bytes): bytes 0-7 a DXT5 alpha block carrying Y (endpoint 0
// the high end, endpoint 1 the low end); bytes 8-15 a colour block carrying Co
// in red (5 bits), Cg in green (6 bits) and the chroma scale code (scale - 1)
// in blue of both colours, always read as a four-colour palette.
//
// Every kernel here is the portable default of its slot in DxtEncKernelSlots;
// block routines reach them only through the slot table.

#include <cstdint>

#include "codec/dxtenc.h"
#include "codec/ycocg_block.h"
#include "codec/ycocg_steps.h"

// Neutral chroma, 128 / 255, and half a level, 0.5 / 255, as 32-bit floats.
constexpr float kYcocgCentre = 0.50196081f;
constexpr float kYcocgHalfLevel = 0.0019607844f;

// ---------------------------------------------------------------------------
// Block readers

// Reads the 4x4 block whose top-left pixel planes[0..2] address (packed formats
// use plane 0 only) into `block` and sets *all_black to 1 when R, G and B are
// zero in all 16 pixels, else 0. A format outside 0..15 prints one line per
// pixel, gives an all-zero record and leaves *all_black at 1.
void to_ycocg_template(YcocgBlock* block, const uint8_t* const* planes, const int64_t* line_sizes,
                      uint64_t* all_black, DxtEncPixelFormat format);

// The fixed reader of a format for the ycocg_load_packed slot (packed
// formats) or the ycocg_load_planar slot (planar ones); null for any other.
YcocgLoadPackedFn ycocg_packed_reader(DxtEncPixelFormat format);
YcocgLoadPlanarFn ycocg_planar_reader(DxtEncPixelFormat format);

// ---------------------------------------------------------------------------
// Y half (bytes 0-7)

// The inset range unless it leaves a larger error than the plain range (ties
// keep the inset range), each value on the level it rounds to; the range used
// goes into y_low / y_high. Quality 1's slot and the better qualities' slot.
void ycocg_emit_y_block(uint8_t* out, YcocgBlock* block);

// ---------------------------------------------------------------------------
// Chroma half (bytes 8-15), quality 1

void ycocg_emit_cocg_block(uint8_t* out, YcocgChroma* chroma);
void ycocg_emit_cocg_flat_block(uint8_t* out, YcocgChroma* chroma);

// Shared with the search: 4, 2 or 1 from the distance of the four endpoint
// values to neutral chroma.
int ycocg_choose_scale(const float* cocg_low, const float* cocg_high);
// Exchanges the Cg values of the endpoint pairs when Co and Cg vary against
// each other over the block.
void ycocg_choose_diagonal(YcocgChroma* chroma);

// The colour-block index rule: the nearest of the four palette points from the
// squared distances to colour 0, colour 1, entry 2 and entry 3; endpoints win
// ties over inner points and entry 2 over entry 3.
inline uint32_t ycocg_cocg_index(float d0, float d1, float d2, float d3)
{
    return ycocg_steps::cocg_index(d0, d1, d2, d3);
}

// ---------------------------------------------------------------------------
// Chroma endpoint search, qualities 2 and 3

// The endpoints a search of a chroma that is not flat chose, at which scale,
// and their error.
struct CocgSearchResult {
    CocgEndpoints best;
    float error;
    int scale;
};

// Drivers: write bytes 8-15 (out points at byte 8) through the search slots.
// Quality 2 reports what it chose in *result (where given and the chroma is
// not flat); quality 3 takes such a result of the same chroma as the best so
// far (where given and of its scale): it is left only for a strictly smaller
// error.
void ycocg_encode_cocg_q2(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma,
                          CocgSearchResult* result = nullptr);
void ycocg_encode_cocg_q3(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma,
                          const CocgSearchResult* seed = nullptr);
// Quality 2's search through the lanes slot alone, whatever the search slots
// hold: quality 3's block routine runs it first.
void ycocg_encode_cocg_q2_lanes(const DxtEncKernelSlots* slots, uint8_t* out, YcocgChroma* chroma,
                                CocgSearchResult* result);

// Portable kernels, one entry per scale (entry scale >> 1).
extern const YcocgCocgStartFn ycocg_cocg_start_kernels[kYcocgScales];
extern const YcocgCocgStartFn ycocg_cocg_start_flat_kernels[kYcocgScales];
extern const YcocgCocgFlatSearchFn ycocg_cocg_flat_search_q2_kernels[kYcocgScales];
extern const YcocgCocgFlatSearchFn ycocg_cocg_flat_search_q3_kernels[kYcocgScales];
extern const YcocgCocgSearchFn ycocg_cocg_search_q2_kernels[kYcocgScales];
extern const YcocgCocgSearchFn ycocg_cocg_search_q3_kernels[kYcocgScales];
extern const YcocgCocgSearchFn ycocg_cocg_search_more_q2_kernels[kYcocgScales];
extern const YcocgCocgSearchFn ycocg_cocg_search_more_q3_kernels[kYcocgScales];
void ycocg_cocg_indices(const CocgDistTable* table, uint32_t* index_word);
int32_t ycocg_cocg_lanes(const YcocgChroma* chroma, const float* d1, const float (*d0)[8],
                         const CocgLanePalettes* palettes, float* best_error);
void ycocg_cocg_q3_search(const YcocgChroma* chroma, int32_t entry, const CocgEndpoints* start, float* best_error,
                          CocgEndpoints* best);

// ---------------------------------------------------------------------------
// Block routines: the entry for packed formats loads through
// ycocg_load_packed, the one for planar formats through ycocg_load_planar.

void ycocg_block_q1_packed(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes);
void ycocg_block_q1_planar(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes);
void ycocg_block_q2_packed(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes);
void ycocg_block_q2_planar(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes);
void ycocg_block_q3_packed(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes);
void ycocg_block_q3_planar(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes);
