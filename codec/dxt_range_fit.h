#pragma once
// The least-squares solve that ends the range-fit refinement, written once
// for the portable kernel and the reference models of the tests. Every
// build rounds as PortableRounding: green factor (f * 63) / 31, then
// value * factor + 0.5 in two roundings; the vector kernels compute the same
// steps in vector lanes.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "codec/dxtenc.h"

namespace range_fit {

// Three times 31/255, the single-precision value nearest 93/255.
inline constexpr float kSolveNumerator = 93.0f / 255.0f;

struct PortableRounding {
    static float green(float f) { return f * 63.0f / 31.0f; }
    static float scaled(int32_t value, float factor) { return static_cast<float>(value) * factor + 0.5f; }
};

// Truncated and limited to 0..top. The truncation is the processor's (a
// value that is not a number or lies outside 32 bits gives the smallest
// integer, so 0), as in the vector kernels.
inline int32_t limit_code(float v, int32_t top)
{
    const int32_t t = _mm_cvttss_si32(_mm_set_ss(v));
    return t < 0 ? 0 : t > top ? top : t;
}

// New endpoints from the integer sums: at1 (weights of the high endpoint
// times the channel), at2 (the same with the low endpoint's weights), and the
// weight sums xx, yy, xy.
template <class Rounding>
void refine_solve(const int32_t* at1, const int32_t* at2, int32_t xx, int32_t yy, int32_t xy, uint64_t* high,
                  uint64_t* low)
{
    const float f = kSolveNumerator / static_cast<float>(xx * yy - xy * xy);
    const float factor[3] = {f, Rounding::green(f), f};
    const int32_t top[3] = {31, 63, 31};
    int32_t h[3], l[3];
    for (int c = 0; c < 3; ++c) {
        h[c] = limit_code(Rounding::scaled(at1[c] * yy - at2[c] * xy, factor[c]), top[c]);
        l[c] = limit_code(Rounding::scaled(at2[c] * xx - at1[c] * xy, factor[c]), top[c]);
    }
    *high = static_cast<uint64_t>((h[0] << 11) | (h[1] << 5) | h[2]);
    *low = static_cast<uint64_t>((l[0] << 11) | (l[1] << 5) | l[2]);
}

// The whole refinement pixel by pixel: a reference for every build.
template <class Rounding>
void range_fit_refine_model(const uint8_t* planar, uint64_t* high, uint64_t* low, uint64_t index_word,
                            const RangeFitStats* stats)
{
    static constexpr int32_t kHighWeight[4] = {3, 0, 2, 1};
    int32_t at1[3] = {0, 0, 0}, at2[3];
    int32_t xx = 0, yy = 0, xy = 0;
    for (int k = 0; k < 16; ++k) {
        const int32_t w = kHighWeight[(index_word >> (2 * k)) & 3];
        for (int c = 0; c < 3; ++c)
            at1[c] += w * planar[16 * c + k];
        xx += w * w;
        yy += (3 - w) * (3 - w);
        xy += w * (3 - w);
    }
    for (int c = 0; c < 3; ++c)
        at2[c] = 3 * stats->sum[c] - at1[c];
    refine_solve<Rounding>(at1, at2, xx, yy, xy, high, low);
}

} // namespace range_fit
