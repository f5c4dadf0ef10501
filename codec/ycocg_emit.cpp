// Scaled YCoCg-DXT5 blocks: the Y half, the quality-1 chroma half and the
// block routines of the three qualities.

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "codec/ycocg.h"

namespace {

constexpr float kSeventh = 0.14285715f;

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

inline void put_u32(uint8_t* out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Y range moved inward by 1/32 of its width less half a level at each end.
inline void inset_y_range(const YcocgBlock* block, float* lo, float* hi)
{
    const float inset = (block->y_high - block->y_low) * 0.03125f - kYcocgHalfLevel;
    *lo = clamp01(block->y_low + inset);
    *hi = clamp01(block->y_high - inset);
}

inline void write_one_value_y(uint8_t* out, int value)
{
    out[0] = static_cast<uint8_t>(value);
    std::memset(out + 1, 0, 7);
}

// Decoded value of a quantised chroma code (bit replication to 8 bits), back on
// the unscaled chroma axis.
inline float decode_code5(int q, float scale)
{
    const float v = static_cast<float>((q << 3) | (q >> 2)) * 0.003921569f;
    return (v - kYcocgCentre) / scale + kYcocgCentre;
}

inline float decode_code6(int q, float scale)
{
    const float v = static_cast<float>((q << 2) | (q >> 4)) * 0.003921569f;
    return (v - kYcocgCentre) / scale + kYcocgCentre;
}

inline float sq(float v)
{
    return v * v;
}

// Squared distances of (co, cg) to colour 0 (h), colour 1 (l) and the inner
// palette entries.
inline void palette_distances(float co, float cg, const float* h, const float* l, float* d)
{
    const float p2co = h[0] + (l[0] - h[0]) * 0.33333334f;
    const float p2cg = h[1] + (l[1] - h[1]) * 0.33333334f;
    const float p3co = h[0] + (l[0] - h[0]) * 0.6666667f;
    const float p3cg = h[1] + (l[1] - h[1]) * 0.6666667f;
    d[0] = sq(cg - h[1]) + sq(co - h[0]);
    d[1] = sq(cg - l[1]) + sq(co - l[0]);
    d[2] = sq(cg - p2cg) + sq(co - p2co);
    d[3] = sq(cg - p3cg) + sq(co - p3co);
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
        write_one_value_y(out, round_int(block.y_low * 255.0f));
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

float ycocg_y_range_error(const YcocgBlock* block, float lo, float hi)
{
    float levels[8];
    levels[0] = lo;
    levels[1] = hi;
    for (int k = 1; k <= 6; ++k)
        levels[k + 1] = (static_cast<float>(7 - k) * lo + static_cast<float>(k) * hi) * kSeventh;
    float error = 0.0f;
    for (int i = 0; i < 16; ++i) {
        float best = sq(block->y[i] - levels[0]);
        for (int k = 1; k < 8; ++k) {
            const float d = sq(block->y[i] - levels[k]);
            if (d < best)
                best = d;
        }
        error += best;
    }
    return error;
}

void ycocg_match_y_indices(const YcocgBlock* block, float lo, float hi, uint8_t* out)
{
    const float half = (hi - lo) / 14.0f;
    float thresholds[7];
    thresholds[0] = lo + half;
    for (int k = 1; k <= 6; ++k)
        thresholds[k] = (static_cast<float>(7 - k) * lo + static_cast<float>(k) * hi) * kSeventh + half;
    // n thresholds at or above the value: n = 0 is the level of hi (endpoint 0,
    // index 0), n = 7 the level of lo (index 1), n in between index n + 1.
    static constexpr uint8_t kIndexOfCount[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    uint64_t field = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t n = 0;
        for (int k = 0; k < 7; ++k)
            n += static_cast<uint32_t>(block->y[i] <= thresholds[k]);
        field |= static_cast<uint64_t>(kIndexOfCount[n]) << (3 * i);
    }
    for (int k = 0; k < 6; ++k)
        out[k] = static_cast<uint8_t>(field >> (8 * k));
}

void ycocg_emit_y_block(uint8_t* out, YcocgBlock* block)
{
    float lo, hi;
    inset_y_range(block, &lo, &hi);
    block->y_low = lo;
    block->y_high = hi;
    ycocg_match_y_indices(block, lo, hi, out + 2);
    out[0] = static_cast<uint8_t>(round_int(hi * 255.0f));
    out[1] = static_cast<uint8_t>(round_int(lo * 255.0f));
}

void ycocg_emit_y_block_best(uint8_t* out, YcocgBlock* block)
{
    float lo, hi;
    inset_y_range(block, &lo, &hi);
    const float e_inset = ycocg_y_range_error(block, lo, hi);
    const float e_plain = ycocg_y_range_error(block, block->y_low, block->y_high);
    if (!(e_inset > e_plain)) {
        block->y_low = lo;
        block->y_high = hi;
    }
    out[0] = static_cast<uint8_t>(round_int(block->y_high * 255.0f));
    out[1] = static_cast<uint8_t>(round_int(block->y_low * 255.0f));
    ycocg_match_y_indices(block, block->y_low, block->y_high, out + 2);
}

// ---------------------------------------------------------------------------
// Chroma half, quality 1

int ycocg_choose_scale(const float* cocg_low, const float* cocg_high)
{
    float m = 0.0f;
    for (float v : {cocg_low[0], cocg_low[1], cocg_high[0], cocg_high[1]}) {
        const float d = std::fabs(v - kYcocgCentre);
        if (d > m)
            m = d;
    }
    if (m < 0.1254902f)
        return 4;
    if (m < 0.2509804f)
        return 2;
    return 1;
}

void ycocg_choose_diagonal(YcocgChroma* chroma)
{
    const float centre_co = (chroma->cocg_low[0] + chroma->cocg_high[0]) * 0.5f;
    const float centre_cg = (chroma->cocg_low[1] + chroma->cocg_high[1]) * 0.5f;
    float cov = 0.0f;
    for (int i = 0; i < 16; ++i)
        cov += (chroma->co[i] - centre_co) * (chroma->cg[i] - centre_cg);
    if (cov < 0.0f) {
        const float t = chroma->cocg_low[1];
        chroma->cocg_low[1] = chroma->cocg_high[1];
        chroma->cocg_high[1] = t;
    }
}

void ycocg_inset_cocg(float* low, float* high)
{
    const float d_co = (high[0] - low[0]) * 0.0625f - kYcocgHalfLevel;
    const float d_cg = (high[1] - low[1]) * 0.0625f - kYcocgHalfLevel;
    low[0] = clamp01(low[0] + d_co);
    low[1] = clamp01(low[1] + d_cg);
    high[0] = clamp01(high[0] - d_co);
    high[1] = clamp01(high[1] - d_cg);
}

uint32_t ycocg_quantize_cocg_endpoints(YcocgChroma* chroma, int scale)
{
    float* low = chroma->cocg_low;
    float* high = chroma->cocg_high;
    const float s = static_cast<float>(scale);
    for (float* v : {&low[0], &low[1], &high[0], &high[1]})
        *v = (*v - kYcocgCentre) * s + kYcocgCentre;
    ycocg_inset_cocg(low, high);
    const int q0 = round_int(low[0] * 31.0f);
    const int q1 = round_int(low[1] * 63.0f);
    const int q2 = round_int(high[0] * 31.0f);
    const int q3 = round_int(high[1] * 63.0f);
    low[0] = decode_code5(q0, s);
    low[1] = decode_code6(q1, s);
    high[0] = decode_code5(q2, s);
    high[1] = decode_code6(q3, s);
    const uint32_t code = static_cast<uint32_t>(scale - 1);
    const uint32_t colour0 = static_cast<uint32_t>(q2 << 11 | q3 << 5) | code;
    const uint32_t colour1 = static_cast<uint32_t>(q0 << 11 | q1 << 5) | code;
    return colour0 | colour1 << 16;
}

uint32_t ycocg_match_cocg_indices(const YcocgChroma* chroma)
{
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i) {
        float d[4];
        palette_distances(chroma->co[i], chroma->cg[i], chroma->cocg_high, chroma->cocg_low, d);
        word |= ycocg_cocg_index(d[0], d[1], d[2], d[3]) << (2 * i);
    }
    return word;
}

void ycocg_emit_cocg_block(uint8_t* out, YcocgChroma* chroma)
{
    ycocg_choose_diagonal(chroma);
    const int scale = ycocg_choose_scale(chroma->cocg_low, chroma->cocg_high);
    put_u32(out, ycocg_quantize_cocg_endpoints(chroma, scale));
    put_u32(out + 4, ycocg_match_cocg_indices(chroma));
}

void ycocg_emit_cocg_flat_block(uint8_t* out, YcocgChroma* chroma)
{
    const int scale = ycocg_choose_scale(chroma->cocg_low, chroma->cocg_high);
    put_u32(out, ycocg_quantize_cocg_endpoints(chroma, scale));
    float d[4];
    palette_distances(chroma->co[0], chroma->cg[0], chroma->cocg_high, chroma->cocg_low, d);
    const uint32_t index = ycocg_cocg_index(d[0], d[1], d[2], d[3]);
    put_u32(out + 4, index * 0x55555555u);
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
