#pragma once
// The three common readings of DXT1 and scaled YCoCg-DXT5 blocks, worked out
// by the tests themselves: the exact reading in long-double arithmetic, bit
// replication with the thirds in 64ths per channel, and FFmpeg's rule
// through the texture decoder's integer palettes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "codec/dxtdec.h"

namespace test_readings {

using Rgb = std::array<int, 3>;

enum Reading { Exact, Replicated, Truncated, kReadings };
inline const char* const kReadingNames[kReadings] = {"exact", "replicated", "FFmpeg"};

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline int round_level(long double v)
{
    v = std::clamp(v, 0.0L, 255.0L);
    return static_cast<int>(std::floor(v + 0.5L));
}

inline int replicate(int code, int bits) { return bits == 5 ? (code << 3) | (code >> 2) : (code << 2) | (code >> 4); }

// One channel of a four-colour entry: exact fraction of full scale, or the
// replicated level.
inline long double exact_entry(int a, int b, int bits, int entry)
{
    const long double max = (1 << bits) - 1;
    const long double w[4] = {1, 0, 2.0L / 3, 1.0L / 3};
    return (w[entry] * a + (1 - w[entry]) * b) / max * 255;
}

inline int replicated_entry(int a, int b, int bits, int entry)
{
    const int x = replicate(a, bits), y = replicate(b, bits);
    const int w[4] = {64, 0, 43, 21};
    return entry < 2 ? (entry == 0 ? x : y) : (w[entry] * x + (64 - w[entry]) * y + 32) >> 6;
}

// Pixel `i` of a DXT1 block under a reading.
inline Rgb read_dxt1(const uint8_t* block, int i, Reading reading)
{
    const uint16_t c0 = le16(block), c1 = le16(block + 2);
    const int e = (le32(block + 4) >> (2 * i)) & 3;
    if (reading == Truncated) {
        uint8_t px[64];
        dxt1_decode_block(px, 16, block);
        return {px[4 * i], px[4 * i + 1], px[4 * i + 2]};
    }
    Rgb out{};
    const int shifts[3] = {11, 5, 0}, bits[3] = {5, 6, 5};
    for (int c = 0; c < 3; ++c) {
        const int max = (1 << bits[c]) - 1;
        const int a = (c0 >> shifts[c]) & max, b = (c1 >> shifts[c]) & max;
        if (c0 > c1 || e < 2) {
            out[c] = reading == Exact ? round_level(exact_entry(a, b, bits[c], e)) : replicated_entry(a, b, bits[c], e);
        } else if (e == 2) {
            out[c] = reading == Exact ? round_level((a + b) * 255.0L / (2 * max))
                                      : (replicate(a, bits[c]) + replicate(b, bits[c]) + 1) >> 1;
        }
    }
    return out;
}

// Pixel `i` of a scaled YCoCg block.
inline Rgb read_ycocg(const uint8_t* block, int i, Reading reading)
{
    if (reading == Truncated) {
        uint8_t px[64];
        ycocg_decode_block_int(px, 16, block);
        return {px[4 * i], px[4 * i + 1], px[4 * i + 2]};
    }
    // Y: the alpha palette's entry, exact (GPUs interpolate it finely).
    const int a0 = block[0], a1 = block[1];
    uint64_t y_bits = 0;
    for (int k = 0; k < 6; ++k)
        y_bits |= uint64_t{block[2 + k]} << (8 * k);
    const int m = static_cast<int>((y_bits >> (3 * i)) & 7);
    long double y = m == 0 ? a0 : m == 1 ? a1 : 0;
    if (m >= 2)
        y = a0 > a1 ? ((8 - m) * a0 + (m - 1) * a1) / 7.0L
                    : m < 6 ? ((6 - m) * a0 + (m - 1) * a1) / 5.0L : m == 6 ? 0 : 255;
    const uint16_t c0 = le16(block + 8), c1 = le16(block + 10);
    const int e = (le32(block + 12) >> (2 * i)) & 3;
    long double co, cg, s;
    if (reading == Exact) {
        co = exact_entry(c0 >> 11, c1 >> 11, 5, e);
        cg = exact_entry((c0 >> 5) & 63, (c1 >> 5) & 63, 6, e);
        s = exact_entry(c0 & 31, c1 & 31, 5, e) * 31 / 255 + 1;
    } else {
        co = replicated_entry(c0 >> 11, c1 >> 11, 5, e);
        cg = replicated_entry((c0 >> 5) & 63, (c1 >> 5) & 63, 6, e);
        s = replicated_entry(c0 & 31, c1 & 31, 5, e) / 8.0L + 1;
    }
    co = (co - 128) / s;
    cg = (cg - 128) / s;
    return {round_level(y + co - cg), round_level(y + cg), round_level(y - co - cg)};
}

} // namespace test_readings
