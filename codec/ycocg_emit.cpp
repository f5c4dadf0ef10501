// Scaled YCoCg-DXT5 blocks: the Y half, the quality-1 chroma half and the
// block routines of the three qualities.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <emmintrin.h>

#include "codec/flat_blocks.h"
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

// ---------------------------------------------------------------------------
// Uniform chroma
//
// Palette entry 2 is (2 colour 0 + colour 1) / 3 in each channel on its own,
// so its Co and its Cg can each take any of the values (2a + b) / 3 of two
// codes a and b. A block whose chroma is one value takes, at the scale whose
// values come closest, the code pairs of Co and Cg that decode closest to it
// and puts every pixel on entry 2. Values are on the 0..255 scale, the codes
// read exactly (255 x / 31, 255 x / 63, exact thirds). Blocks of one 8-bit
// colour of 8-bit pixels take the choice made for every reading instead
// (codec/flat_blocks.h, through encode_one_colour).

constexpr int kFlatScales[3] = {4, 2, 1}; // finest first: ties keep the finer one

// The three code pairs (a, b) near value v at one scale whose entry
// (2a + b) / 3 decodes closest to v, and the error of each (decoded minus
// v), closest first. Pairs run over the codes within two of v's own.
struct PairCandidates {
    int32_t a[3], b[3];
    float error[3];
    int count;
};

PairCandidates pairs_around(float v, int scale, int bits)
{
    const int32_t top = bits == 5 ? 31 : 63;
    const float s = static_cast<float>(scale);
    const float scaled = std::fmin(std::fmax((v - 128.0f) * s + 128.0f, 0.0f), 255.0f);
    const int32_t q = static_cast<int32_t>(std::lround(scaled * static_cast<float>(top) / 255.0f));
    PairCandidates c{};
    for (int32_t a = q - 2; a <= q + 2; ++a) {
        for (int32_t b = q - 2; b <= q + 2; ++b) {
            if (a < 0 || a > top || b < 0 || b > top)
                continue;
            const float entry = static_cast<float>(255 * (2 * a + b)) / (bits == 5 ? 93.0f : 189.0f);
            const float error = (entry - 128.0f) / s + 128.0f - v;
            // Kept in order of |error|; equal ones keep the earlier pair.
            int at = c.count;
            while (at > 0 && std::fabs(error) < std::fabs(c.error[at - 1]))
                --at;
            if (at >= 3)
                continue;
            for (int k = c.count < 3 ? c.count : 2; k > at; --k) {
                c.a[k] = c.a[k - 1];
                c.b[k] = c.b[k - 1];
                c.error[k] = c.error[k - 1];
            }
            c.a[at] = a;
            c.b[at] = b;
            c.error[at] = error;
            if (c.count < 3)
                ++c.count;
        }
    }
    return c;
}

// What a block of uniform chroma encodes to: the chroma half as a word and,
// for a block of one colour, Y in sevenths of a level (y7 / 7), which the
// eight-value Y palette between two neighbouring levels reaches.
struct FlatChoice {
    uint64_t cocg;
    int32_t y7;
};

// With R = Y + Co - Cg, G = Y + Cg, B = Y - Co - Cg, the errors of a Y, Co
// and Cg error; ranked by the largest of them, where that is above a level,
// then by their squares.
struct RgbCost {
    float worst, squares;
    bool operator<(const RgbCost& o) const { return worst < o.worst || (worst == o.worst && squares < o.squares); }
};

RgbCost rgb_cost(float e_y, float e_co, float e_cg)
{
    const float e[3] = {e_y + e_co - e_cg, e_y + e_cg, e_y - e_co - e_cg};
    float worst = 1.0f, squares = 0.0f;
    for (float v : e) {
        worst = std::fmax(worst, std::fabs(v));
        squares += v * v;
    }
    return {worst, squares};
}

// Uniform chroma (co, cg on the 0..255 scale). With `y` (the block's uniform
// Y on the 0..255 scale) Y is chosen with the chroma, on the colour's R, G
// and B error; without, on the chroma error alone.
FlatChoice choose_flat(float co, float cg, const float* y)
{
    RgbCost best{FLT_MAX, FLT_MAX};
    int32_t co0 = 0, co1 = 0, cg0 = 0, cg1 = 0, best_scale = 1, best_y7 = 0;
    for (int scale : kFlatScales) {
        const PairCandidates cos = pairs_around(co, scale, 5);
        const PairCandidates cgs = pairs_around(cg, scale, 6);
        for (int i = 0; i < cos.count; ++i) {
            for (int j = 0; j < cgs.count; ++j) {
                const float e_co = cos.error[i], e_cg = cgs.error[j];
                auto consider = [&](RgbCost cost, int32_t y7) {
                    if (cost < best) {
                        best = cost;
                        co0 = cos.a[i];
                        co1 = cos.b[i];
                        cg0 = cgs.a[j];
                        cg1 = cgs.b[j];
                        best_scale = scale;
                        best_y7 = y7;
                    }
                };
                if (!y) {
                    consider({2.0f * e_co * e_co + 3.0f * e_cg * e_cg, 0.0f}, 0);
                    continue;
                }
                // Y tried around the error that makes the squares least
                // (e_cg / 3) and around the one that makes the largest
                // error least.
                const float offsets[3] = {e_co - e_cg, e_cg, -e_co - e_cg};
                const float hi = std::fmax(std::fmax(offsets[0], offsets[1]), offsets[2]);
                const float lo = std::fmin(std::fmin(offsets[0], offsets[1]), offsets[2]);
                for (float target : {*y + e_cg / 3.0f, *y - (hi + lo) * 0.5f}) {
                    const int32_t centre7 =
                        static_cast<int32_t>(std::lround(std::fmin(std::fmax(target, 0.0f), 255.0f) * 7.0f));
                    for (int32_t y7 = centre7 - 1; y7 <= centre7 + 1; ++y7) {
                        if (y7 < 0 || y7 > 255 * 7)
                            continue;
                        consider(rgb_cost(static_cast<float>(y7) / 7.0f - *y, e_co, e_cg), y7);
                    }
                }
            }
        }
    }
    const uint32_t code = static_cast<uint32_t>(best_scale - 1);
    const uint32_t colour0 = static_cast<uint32_t>(co0 << 11 | cg0 << 5) | code;
    const uint32_t colour1 = static_cast<uint32_t>(co1 << 11 | cg1 << 5) | code;
    return {colour0 | colour1 << 16 | uint64_t{0xAAAAAAAAu} << 32, best_y7};
}

// The Y half of a block whose Y is y7 / 7 everywhere: one value where that is
// a whole level, else the eight-value palette of the two levels around it
// with every pixel on the entry that reaches it.
uint64_t sevenths_y_word(int32_t y7)
{
    const int32_t level = y7 / 7, k = y7 % 7;
    if (k == 0)
        return static_cast<uint64_t>(level);
    // Entry m of endpoints a0 = level + 1 > a1 = level: a1 + (8 - m) / 7.
    const uint64_t m = static_cast<uint64_t>(8 - k);
    uint64_t indices = 0;
    for (int i = 0; i < 16; ++i)
        indices |= m << (3 * i);
    return static_cast<uint64_t>(level + 1) | static_cast<uint64_t>(level) << 8 | indices << 16;
}

inline bool flat_chroma(const YcocgChroma& c)
{
    return c.cocg_low[0] == c.cocg_high[0] && c.cocg_low[1] == c.cocg_high[1];
}

// Flat areas repeat a few colours over many blocks: the answers are kept per
// thread in a small table indexed by a hash of the values (a value is never
// negative, so -1 marks an empty entry).
struct FlatMemo {
    float y = -1.0f, co = -1.0f, cg = -1.0f;
    bool every_reading = false; // chosen by codec/flat_blocks.h
    FlatChoice choice{};
};

constexpr uint32_t kMemoEntries = 256;

thread_local FlatMemo t_one_colour[kMemoEntries], t_flat_chroma[kMemoEntries];

inline uint32_t float_bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline FlatMemo& memo_entry(FlatMemo* table, float y, float co, float cg)
{
    const uint32_t h = float_bits(y) * 0x9E3779B1u ^ float_bits(co) * 0x85EBCA77u ^ float_bits(cg) * 0xC2B2AE3Du;
    return table[(h ^ h >> 15) * 0x2C1B3C6Du >> 24];
}

// The 8-bit colour of a uniform Y, Co and Cg read from 8-bit pixels (each a
// whole number of quarters of a level over 255): true and `rgb` filled, else
// false.
bool eight_bit_colour(float y, float co, float cg, uint8_t* rgb)
{
    const int32_t q[3] = {static_cast<int32_t>(std::lround(y * 1020.0f)),
                          static_cast<int32_t>(std::lround(co * 1020.0f)),
                          static_cast<int32_t>(std::lround(cg * 1020.0f))};
    const float v[3] = {y, co, cg};
    for (int k = 0; k < 3; ++k)
        if (q[k] < 0 || q[k] > 1022 || static_cast<float>(q[k]) * 0.25f / 255.0f != v[k])
            return false;
    // 4Y = 2g + r + b, 4Co = 2r - 2b + 512, 4Cg = 2g - r - b + 512.
    const int32_t r4 = q[0] + q[1] - q[2], g4 = q[0] + q[2] - 512, b4 = q[0] - q[1] - q[2] + 1024;
    for (int32_t c4 : {r4, g4, b4})
        if (c4 < 0 || c4 > 1020 || (c4 & 3) != 0)
            return false;
    rgb[0] = static_cast<uint8_t>(r4 >> 2);
    rgb[1] = static_cast<uint8_t>(g4 >> 2);
    rgb[2] = static_cast<uint8_t>(b4 >> 2);
    return true;
}

FlatChoice every_reading_choice(uint8_t r, uint8_t g, uint8_t b)
{
    const YcocgFlatCodes c = ycocg_flat_codes(r, g, b);
    return {uint64_t{c.colour0} | uint64_t{c.colour1} << 16 | uint64_t{0xAAAAAAAAu} << 32, c.y7};
}

// A block of one colour (uniform Y and chroma): the whole block, Y chosen
// with the chroma; a colour of 8-bit pixels, where the slots ask for it, by
// its choice for every reading. Returns whether the block was one colour.
bool encode_one_colour(const DxtEncKernelSlots* slots, uint8_t* out, const YcocgBlock& block)
{
    if (!flat_chroma(block.chroma) || block.y_low != block.y_high)
        return false;
    const float y = block.y_low * 255.0f, co = block.chroma.co[0] * 255.0f, cg = block.chroma.cg[0] * 255.0f;
    const bool every_reading = slots->ycocg_flat_every_reading;
    FlatMemo& memo = memo_entry(t_one_colour, y, co, cg);
    if (memo.y != y || memo.co != co || memo.cg != cg || memo.every_reading != every_reading) {
        uint8_t rgb[3];
        if (every_reading && eight_bit_colour(block.y_low, block.chroma.co[0], block.chroma.cg[0], rgb))
            memo = {y, co, cg, true, every_reading_choice(rgb[0], rgb[1], rgb[2])};
        else
            memo = {y, co, cg, every_reading, choose_flat(co, cg, &y)};
    }
    put_u64(out, sevenths_y_word(memo.choice.y7));
    put_u64(out + 8, memo.choice.cocg);
    return true;
}

// A block of black pixels: the given block, or where the slots ask for it
// black's choice for every reading.
void encode_black(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* given)
{
    if (!slots->ycocg_flat_every_reading) {
        std::memcpy(out, given, 16);
        return;
    }
    static const FlatChoice black = every_reading_choice(0, 0, 0);
    put_u64(out, sevenths_y_word(black.y7));
    put_u64(out + 8, black.cocg);
}

// The chroma half of a block of uniform chroma, at every quality.
inline void encode_flat_chroma(uint8_t* out, const YcocgChroma& c)
{
    const float co = c.co[0] * 255.0f, cg = c.cg[0] * 255.0f;
    FlatMemo& memo = memo_entry(t_flat_chroma, 0.0f, co, cg);
    if (memo.co != co || memo.cg != cg)
        memo = {0.0f, co, cg, false, choose_flat(co, cg, nullptr)};
    put_u64(out, memo.choice.cocg);
}

// R, G and B of the record's pixels on the 0..255 scale, rebuilt from Y, Co
// and Cg: channel k of pixel i at v[k][i].
struct PixelRgb {
    alignas(16) float v[3][16];
};

PixelRgb pixel_rgb(const YcocgBlock& block)
{
    // Rounded to the nearest level: an 8-bit pixel gets its own values back
    // exactly, whatever the float steps of the reader and of this inverse.
    const __m128 full = _mm_set1_ps(255.0f), centre = _mm_set1_ps(128.0f);
    PixelRgb p;
    for (int q = 0; q < 16; q += 4) {
        const __m128 y = _mm_mul_ps(_mm_load_ps(block.y + q), full);
        const __m128 co = _mm_sub_ps(_mm_mul_ps(_mm_load_ps(block.chroma.co + q), full), centre);
        const __m128 cg = _mm_sub_ps(_mm_mul_ps(_mm_load_ps(block.chroma.cg + q), full), centre);
        const __m128 rgb[3] = {_mm_sub_ps(_mm_add_ps(y, co), cg), _mm_add_ps(y, cg), _mm_sub_ps(_mm_sub_ps(y, co), cg)};
        for (int k = 0; k < 3; ++k)
            _mm_store_ps(p.v[k] + q, _mm_cvtepi32_ps(_mm_cvtps_epi32(rgb[k])));
    }
    return p;
}

// The decoded Y of each pixel of a block's Y half, as the format's reference
// decodes it (floating point).
struct DecodedY {
    alignas(16) float v[16];
};

DecodedY decode_y(const uint8_t* out)
{
    const int a0 = out[0], a1 = out[1];
    float y_levels[8] = {static_cast<float>(a0), static_cast<float>(a1)};
    for (int m = 2; m < 8; ++m)
        y_levels[m] = a0 > a1 ? static_cast<float>((8 - m) * a0 + (m - 1) * a1) / 7.0f
                      : m < 6 ? static_cast<float>((6 - m) * a0 + (m - 1) * a1) / 5.0f
                              : (m == 6 ? 0.0f : 255.0f);
    uint64_t y_bits = 0;
    for (int k = 0; k < 6; ++k)
        y_bits |= static_cast<uint64_t>(out[2 + k]) << (8 * k);
    // Each group of four made in a register and stored whole, so that the
    // error pass reads back whole stores.
    DecodedY y;
    for (int q = 0; q < 16; q += 4) {
        const uint32_t bits = static_cast<uint32_t>(y_bits >> (3 * q));
        _mm_store_ps(y.v + q, _mm_setr_ps(y_levels[bits & 7], y_levels[(bits >> 3) & 7], y_levels[(bits >> 6) & 7],
                                          y_levels[(bits >> 9) & 7]));
    }
    return y;
}

// The Co and Cg offsets (the decoded value less 128, over the scale) of
// the entry each pixel of a chroma half takes.
struct PixelChroma {
    alignas(16) float co[16], cg[16];
};

PixelChroma pixel_chroma(const uint8_t* half)
{
    const uint32_t c0 = static_cast<uint32_t>(half[0] | half[1] << 8), c1 = static_cast<uint32_t>(half[2] | half[3] << 8);
    const uint32_t word =
        static_cast<uint32_t>(half[4] | half[5] << 8 | half[6] << 16) | static_cast<uint32_t>(half[7]) << 24;
    // The scale is 1, 2 or 4: its reciprocal is exact, and so is each product.
    const float unscale = 1.0f / static_cast<float>((c0 & 31) + 1);
    // The exact reading: entry e is 255 n / 93 (Co) and 255 n / 189 (Cg)
    // with n the thirds-weighted code sum, one division of whole numbers.
    const int32_t co_a = static_cast<int32_t>(c0 >> 11), co_b = static_cast<int32_t>(c1 >> 11);
    const int32_t cg_a = static_cast<int32_t>((c0 >> 5) & 63), cg_b = static_cast<int32_t>((c1 >> 5) & 63);
    const int32_t co_n[4] = {3 * co_a, 3 * co_b, 2 * co_a + co_b, co_a + 2 * co_b};
    const int32_t cg_n[4] = {3 * cg_a, 3 * cg_b, 2 * cg_a + cg_b, cg_a + 2 * cg_b};
    float entry_co[4], entry_cg[4];
    for (int e = 0; e < 4; ++e) {
        entry_co[e] = (static_cast<float>(255 * co_n[e]) / 93.0f - 128.0f) * unscale;
        entry_cg[e] = (static_cast<float>(255 * cg_n[e]) / 189.0f - 128.0f) * unscale;
    }
    // Each group of four made in a register and stored whole, so that the
    // error pass reads back whole stores.
    PixelChroma p;
    for (int q = 0; q < 16; q += 4) {
        const uint32_t bits = word >> (2 * q);
        const uint32_t e0 = bits & 3, e1 = (bits >> 2) & 3, e2 = (bits >> 4) & 3, e3 = (bits >> 6) & 3;
        _mm_store_ps(p.co + q, _mm_setr_ps(entry_co[e0], entry_co[e1], entry_co[e2], entry_co[e3]));
        _mm_store_ps(p.cg + q, _mm_setr_ps(entry_cg[e0], entry_cg[e1], entry_cg[e2], entry_cg[e3]));
    }
    return p;
}

// The squared R, G, B error of channel k of four pixels (from q) of decoded
// Y `y` and chroma `c` against the pixels, each channel rounded once as the
// format's reference rounds it.
inline __m128 channel_error(int k, int q, const DecodedY& y, const PixelChroma& c, const PixelRgb& want)
{
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half_level = _mm_set1_ps(0.5f);
    // The chroma part of R (Co - Cg), G (Cg) or B (-Co - Cg).
    const __m128 co = _mm_load_ps(c.co + q), cg = _mm_load_ps(c.cg + q);
    const __m128 part = k == 0 ? _mm_sub_ps(co, cg) : k == 1 ? cg : _mm_sub_ps(_mm_xor_ps(co, _mm_set1_ps(-0.0f)), cg);
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_load_ps(y.v + q), part), zero), top);
    // Rounded half up, as the reference rounds values in 0..255.
    const __m128 r = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(v, half_level)));
    const __m128 d = _mm_sub_ps(r, _mm_load_ps(want.v[k] + q));
    return _mm_mul_ps(d, d);
}

inline float lane_total(__m128 sum)
{
    const __m128 pairs = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// The squared R, G, B error against the pixels of a block of decoded Y `y`
// and the chroma half at `half`. The terms are summed in four lanes, each
// lane in a fixed order (R, G, B, pixels in order within each), and the
// lanes last as (0 + 2) + (1 + 3): the same sum on every processor.
float block_error(const DecodedY& y, const uint8_t* half, const PixelRgb& want)
{
    const PixelChroma c = pixel_chroma(half);
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 16; q += 4)
            sum = _mm_add_ps(sum, channel_error(k, q, y, c, want));
    return lane_total(sum);
}

// The errors of two blocks, each as block_error gives it, side by side.
void block_errors(const DecodedY& y_a, const uint8_t* half_a, const DecodedY& y_b, const uint8_t* half_b,
                  const PixelRgb& want, float* error_a, float* error_b)
{
    const PixelChroma a = pixel_chroma(half_a), b = pixel_chroma(half_b);
    __m128 sum_a = _mm_setzero_ps(), sum_b = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k) {
        for (int q = 0; q < 16; q += 4) {
            sum_a = _mm_add_ps(sum_a, channel_error(k, q, y_a, a, want));
            sum_b = _mm_add_ps(sum_b, channel_error(k, q, y_b, b, want));
        }
    }
    *error_a = lane_total(sum_a);
    *error_b = lane_total(sum_b);
}

void ycocg_block_q1(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                    const int64_t* line_sizes, bool packed)
{
    YcocgBlock block;
    uint64_t all_black = 0;
    load(slots, packed, &block, planes, line_sizes, &all_black);
    if (all_black) {
        encode_black(slots, out, kBlackBlockQ1);
        return;
    }
    if (encode_one_colour(slots, out, block))
        return;
    if (block.y_low == block.y_high)
        write_one_value_y(out, ycocg_steps::round_int(block.y_low * 255.0f));
    else
        slots->ycocg_emit_y(out, &block);
    if (flat_chroma(block.chroma))
        encode_flat_chroma(out + 8, block.chroma);
    else
        slots->ycocg_emit_cocg(out + 8, &block.chroma);
}

void ycocg_block_best(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                      const int64_t* line_sizes, bool packed, int quality)
{
    YcocgBlock block;
    uint64_t all_black = 0;
    load(slots, packed, &block, planes, line_sizes, &all_black);
    if (all_black) {
        encode_black(slots, out, kBlackBlockBest);
        return;
    }
    if (encode_one_colour(slots, out, block))
        return;
    const YcocgBlock original = block;
    const int lo8 = static_cast<int>(block.y_low * 255.0f + 0.5f);
    const int hi8 = static_cast<int>(block.y_high * 255.0f + 0.5f);
    if (lo8 == hi8)
        write_one_value_y(out, lo8);
    else
        slots->ycocg_emit_y(out, &block);
    const bool flat = flat_chroma(block.chroma);
    CocgSearchResult normal_search;
    if (flat)
        encode_flat_chroma(out + 8, block.chroma);
    else
        ycocg_encode_cocg_q2_lanes(slots, out + 8, &block.chroma, &normal_search);
    uint8_t y_half[8];
    std::memcpy(y_half, out, 8);
    // The errors of two blocks, `a` and `b`, against the pixels; the pixels
    // and the decoded Y of this Y half are made at their first use.
    PixelRgb want;
    DecodedY y_decoded;
    bool made = false;
    auto errors_of = [&](const uint8_t* a, const uint8_t* b, float* error_a, float* error_b) {
        if (!made) {
            want = pixel_rgb(original);
            y_decoded = decode_y(y_half);
            made = true;
        }
        DecodedY y_a, y_b;
        const bool own_a = std::memcmp(a, y_half, 8) == 0, own_b = std::memcmp(b, y_half, 8) == 0;
        if (!own_a)
            y_a = decode_y(a);
        if (!own_b)
            y_b = decode_y(b);
        block_errors(own_a ? y_decoded : y_a, a + 8, own_b ? y_decoded : y_b, b + 8, want, error_a, error_b);
    };
    // Never worse than the fast quality: its block is kept where it leaves
    // the smaller error (ties keep the search's). Its Y half is this one's
    // (the same range choice) but where Y varies within one byte.
    YcocgBlock copy = original;
    uint8_t fast[16];
    if (lo8 == hi8 && original.y_low != original.y_high)
        slots->ycocg_emit_y(fast, &copy);
    else
        std::memcpy(fast, out, 8);
    slots->ycocg_emit_cocg(fast + 8, &copy.chroma);
    float error = -1.0f; // of `out`, once taken
    if (std::memcmp(fast, out, 16) != 0) {
        float fast_error;
        errors_of(fast, out, &fast_error, &error);
        if (fast_error < error) {
            std::memcpy(out, fast, 16);
            error = fast_error;
        }
    }
    if (quality == 2 || flat)
        return;
    // Quality 3 searches from normal's endpoints and never leaves a block
    // worse than normal's: that block (after the check above) is kept where
    // it leaves the smaller error (ties keep the search's).
    uint8_t slow[16];
    std::memcpy(slow, y_half, 8);
    YcocgChroma chroma = original.chroma;
    ycocg_encode_cocg_q3(slots, slow + 8, &chroma, &normal_search);
    if (std::memcmp(slow, out, 16) == 0)
        return;
    float slow_error;
    if (error < 0.0f)
        errors_of(out, slow, &error, &slow_error);
    else
        slow_error = block_error(y_decoded, slow + 8, want); // the Y half of `slow` is this one
    if (!(error < slow_error))
        std::memcpy(out, slow, 16);
}

} // namespace

// ---------------------------------------------------------------------------
// Y half

void ycocg_emit_y_block(uint8_t* out, YcocgBlock* block)
{
    float lo, hi;
    put_u64(out, ycocg_steps::emit_y<Portable>(*block, &lo, &hi));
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
