#pragma once
// The exact reading of a scaled YCoCg-DXT5 block (HAP Q, and the colour
// texture of HAP Q Alpha), worked out in whole numbers from the block's
// codes alone, for the tests to judge every reader of ours by; and the
// difference FFmpeg's integer rule can make from it.

#include <cstdint>

namespace ycocgref {

struct Rgb {
    int r, g, b;
};

// The exact red, green and blue of pixel i (0 to 15, row by row) as
// fractions n / d of a level:
// - Y from the alpha half: the endpoints a0 and a1, between them sevenths
//   (a0 > a1) or fifths with 0 and 255 (a0 <= a1), in 35ths of a level;
// - Co, Cg and the scale code from the colour half: endpoint codes x of 5,
//   6 and 5 bits standing for 255 x / 31, 255 x / 63 and x, the inner
//   entries exact thirds of the endpoints;
// - R = Y + (Co - Cg) / s, G = Y + Cg / s, B = Y - (Co + Cg) / s with Co and
//   Cg less 128 and s the scale code plus one.
// Every term is put over d = 35 * 93 * 189 * 3s, so the sums are exact.
struct Exact {
    int64_t n[3];
    int64_t d;
};

inline Exact exact_value(const uint8_t* block, int i)
{
    const int a0 = block[0], a1 = block[1];
    uint64_t y_bits = 0;
    for (int k = 0; k < 6; ++k)
        y_bits |= uint64_t{block[2 + k]} << (8 * k);
    const int m = static_cast<int>((y_bits >> (3 * i)) & 7);
    int64_t y35; // Y in 35ths
    if (m < 2)
        y35 = 35 * (m == 0 ? a0 : a1);
    else if (a0 > a1)
        y35 = 5 * ((8 - m) * a0 + (m - 1) * a1);
    else
        y35 = m < 6 ? 7 * ((6 - m) * a0 + (m - 1) * a1) : m == 6 ? 0 : 35 * 255;

    const int c0 = block[8] | (block[9] << 8), c1 = block[10] | (block[11] << 8);
    const uint32_t e_bits =
        uint32_t{block[12]} | (uint32_t{block[13]} << 8) | (uint32_t{block[14]} << 16) | (uint32_t{block[15]} << 24);
    const int e = static_cast<int>((e_bits >> (2 * i)) & 3);
    const int w0 = e == 0 ? 3 : e == 1 ? 0 : e == 2 ? 2 : 1; // thirds of endpoint 0
    // A channel's code in thirds: its level is 255 t / (3 * 31) or
    // 255 t / (3 * 63), the scale t / 3 + 1.
    const auto thirds = [&](int shift, int mask) {
        return w0 * ((c0 >> shift) & mask) + (3 - w0) * ((c1 >> shift) & mask);
    };
    const int64_t co = 255 * thirds(11, 31) - 128 * 93; // (Co - 128) in 93rds
    const int64_t cg = 255 * thirds(5, 63) - 128 * 189; // (Cg - 128) in 189ths
    const int64_t s3 = thirds(0, 31) + 3;               // s in thirds

    const int64_t y = y35 * 93 * 189 * s3;
    const int64_t co_d = 3 * 35 * 189 * co, cg_d = 3 * 35 * 93 * cg;
    return {{y + co_d - cg_d, y + cg_d, y - co_d - cg_d}, 35 * 93 * 189 * s3};
}

// n / d limited to 0..255 and rounded once to the nearest level, halves up.
inline int level_of(int64_t n, int64_t d)
{
    const int64_t twice = 2 * n + d, den = 2 * d; // floor((n + d / 2) / d)
    const int64_t v = twice >= 0 ? twice / den : -((-twice + den - 1) / den);
    return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline Rgb exact_pixel(const uint8_t* block, int i)
{
    const Exact x = exact_value(block, i);
    return {level_of(x.n[0], x.d), level_of(x.n[1], x.d), level_of(x.n[2], x.d)};
}

// What FFmpeg's HAP decoder makes of a block minus the exact reading
// rounded once, per channel, for a block whose two scale codes agree (s is
// then a whole number under both readings). Its rule departs from the exact
// values in three steps: Y truncated to its level (up to 6/7 below); each
// chroma level widened to the nearest level (within 1/2) and its inner
// entries' thirds truncated (up to 2/3 more below), so [-7/6, 1/2] off; each
// chroma quotient by s truncated toward zero (at most (s - 1) / s either
// way). Divided by s, a chroma term is off by [-7/6, 1) for any s. So G = Y
// + cg lies in [-6/7 - 7/6, 1) of the exact value, R and B (Y and two chroma
// terms) in [-6/7 - 7/6 - 1, 1 + 7/6); the exact reading's rounding moves
// by [-1/2, 1/2) more, and limiting both to 0..255 only narrows the
// difference. In whole levels: G from -2 to +1, R and B from -3 to +2.
constexpr int kFfmpegBelow[3] = {3, 2, 3};
constexpr int kFfmpegAbove[3] = {2, 1, 2};

// Whether the block's two colour endpoints carry one scale code.
inline bool one_scale(const uint8_t* block)
{
    return (block[8] & 31) == (block[10] & 31);
}

} // namespace ycocgref
