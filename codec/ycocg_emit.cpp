// Scaled YCoCg-DXT5 blocks: the Y half, the quality-1 chroma half and the
// block routines of the three qualities.

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "codec/ycocg.h"

namespace {

using Portable = ycocg_steps::YcocgPortableRounding;

inline void put_u64(uint8_t* out, uint64_t v)
{
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<uint8_t>(v >> (8 * k));
}

inline void write_one_value_y(uint8_t* out, int value)
{
    out[0] = static_cast<uint8_t>(value);
    std::memset(out + 1, 0, 7);
}

const uint8_t kBlackBlockQ1[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x84, 0, 0, 0, 0, 0, 0};
const uint8_t kBlackBlockBest[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x23, 0x08, 0xE3, 0xBD, 0xFF, 0xFF, 0xFF, 0xFF};

inline void load(const DxtEncKernelSlots* slots, bool packed, YcocgBlock* block, const uint8_t* const* planes,
                 const int64_t* line_sizes, uint64_t* all_black)
{
    if (packed)
        slots->ycocg_load_packed(block, planes[0], line_sizes[0], all_black);
    else
        slots->ycocg_load_planar(block, planes[0], planes[1], planes[2], line_sizes[0], line_sizes[1],
                                 line_sizes[2], all_black);
}

void ycocg_block_q1(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                    const int64_t* line_sizes, bool packed)
{
    YcocgBlock block;
    uint64_t all_black = 0;
    load(slots, packed, &block, planes, line_sizes, &all_black);
    if (all_black) {
        std::memcpy(out, kBlackBlockQ1, 16);
        return;
    }
    if (block.y_low == block.y_high)
        write_one_value_y(out, ycocg_steps::round_int(block.y_low * 255.0f));
    else
        slots->ycocg_emit_y(out, &block);
    YcocgChroma* chroma = &block.chroma;
    if (chroma->cocg_low[0] == chroma->cocg_high[0] && chroma->cocg_low[1] == chroma->cocg_high[1])
        slots->ycocg_emit_cocg_flat(out + 8, chroma);
    else
        slots->ycocg_emit_cocg(out + 8, chroma);
}

void ycocg_block_best(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                      const int64_t* line_sizes, bool packed, int quality)
{
    YcocgBlock block;
    uint64_t all_black = 0;
    load(slots, packed, &block, planes, line_sizes, &all_black);
    if (all_black) {
        std::memcpy(out, kBlackBlockBest, 16);
        return;
    }
    const int lo8 = static_cast<int>(block.y_low * 255.0f + 0.5f);
    const int hi8 = static_cast<int>(block.y_high * 255.0f + 0.5f);
    if (lo8 == hi8)
        write_one_value_y(out, lo8);
    else
        slots->ycocg_emit_y(out, &block);
    if (quality == 2)
        ycocg_encode_cocg_q2(slots, out + 8, &block.chroma);
    else
        ycocg_encode_cocg_q3(slots, out + 8, &block.chroma);
}

} // namespace

// ---------------------------------------------------------------------------
// Y half

void ycocg_emit_y_block(uint8_t* out, YcocgBlock* block)
{
    float lo, hi;
    put_u64(out, ycocg_steps::emit_y_q1<Portable>(*block, &lo, &hi));
    block->y_low = lo;
    block->y_high = hi;
}

void ycocg_emit_y_block_best(uint8_t* out, YcocgBlock* block)
{
    float lo, hi;
    put_u64(out, ycocg_steps::emit_y_best<Portable>(*block, &lo, &hi));
    block->y_low = lo;
    block->y_high = hi;
}

// ---------------------------------------------------------------------------
// Chroma half, quality 1

int ycocg_choose_scale(const float* cocg_low, const float* cocg_high)
{
    return ycocg_steps::choose_scale(cocg_low, cocg_high);
}

void ycocg_choose_diagonal(YcocgChroma* chroma)
{
    ycocg_steps::choose_diagonal<Portable>(chroma);
}

void ycocg_emit_cocg_block(uint8_t* out, YcocgChroma* chroma)
{
    put_u64(out, ycocg_steps::emit_cocg<Portable>(chroma));
}

void ycocg_emit_cocg_flat_block(uint8_t* out, YcocgChroma* chroma)
{
    put_u64(out, ycocg_steps::emit_cocg_flat<Portable>(chroma));
}

// ---------------------------------------------------------------------------
// Block routines

void ycocg_block_q1_packed(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes)
{
    ycocg_block_q1(slots, out, planes, line_sizes, true);
}

void ycocg_block_q1_planar(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes)
{
    ycocg_block_q1(slots, out, planes, line_sizes, false);
}

void ycocg_block_q2_packed(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes)
{
    ycocg_block_best(slots, out, planes, line_sizes, true, 2);
}

void ycocg_block_q2_planar(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes)
{
    ycocg_block_best(slots, out, planes, line_sizes, false, 2);
}

void ycocg_block_q3_packed(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes)
{
    ycocg_block_best(slots, out, planes, line_sizes, true, 3);
}

void ycocg_block_q3_planar(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes)
{
    ycocg_block_best(slots, out, planes, line_sizes, false, 3);
}
