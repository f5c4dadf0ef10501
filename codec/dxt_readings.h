#pragma once
// The ways real readers turn a DXT colour half back into levels, and the
// scaled YCoCg reconstruction on top of each. Readers differ in two steps:
// how a 5- or 6-bit endpoint code widens to 8 bits and how the two inner
// palette entries weigh the endpoints.
//
// - Exact: the codes as the fractions x / 31 and x / 63 of full scale, the
//   inner entries exact thirds, everything kept exact and rounded once at
//   the end (halves up). Direct3D and Khronos allow a reader anything
//   within a small tolerance of this; it is the reading of our own decoder.
// - Replicated: the codes widened by bit replication ((x << 3) | (x >> 2),
//   (x << 2) | (x >> 4)) and the thirds weighed in 64ths, (43 a + 21 b + 32)
//   >> 6, as GPUs sample the texture; the reconstruction is then the
//   shader's arithmetic on those levels, rounded once by the target's write.
// - Truncated: the codes widened as 255 x / 31 and 255 x / 63 rounded (7 of
//   the 32 five-bit codes and 11 of the 64 six-bit codes one level from
//   bit replication) and the thirds truncated; the YCoCg reconstruction in
//   integers, Co and Cg each divided by the scale with truncation. FFmpeg's
//   HAP decoder reads this way.
//
// The scale of a YCoCg block is its 5-bit code plus one under every reading
// (codes 0, 1 and 3 give 1, 2 and 4 whichever way they widen).

#include <cstdint>

enum class DxtReading : uint8_t { Exact, Replicated, Truncated };
constexpr DxtReading kDxtReadings[] = {DxtReading::Exact, DxtReading::Replicated, DxtReading::Truncated};

// The 8-bit level of an endpoint code of `bits` (5 or 6) under the
// replicated and the truncated readings.
inline int dxt_widen_replicated(int code, int bits)
{
    return bits == 5 ? (code << 3) | (code >> 2) : (code << 2) | (code >> 4);
}

inline int dxt_widen_truncated(int code, int bits)
{
    const int t = 255 * code + (1 << (bits - 1));
    return (t + (t >> bits)) >> bits;
}

// Palette entry `entry` (0 to 3, four-colour mode) of one channel whose
// endpoint codes are c0 and c1, under the replicated or truncated reading.
int dxt_entry_level(DxtReading reading, int c0, int c1, int bits, int entry);

// One channel of a four-colour palette entry under the exact reading, as
// the level 255 * n / (3 * (2^bits - 1)): returns n, the thirds-weighted
// code sum (3 c0, 3 c1, 2 c0 + c1 or c0 + 2 c1).
inline int dxt_entry_thirds(int c0, int c1, int entry)
{
    static constexpr int kWeight0[4] = {3, 0, 2, 1};
    return kWeight0[entry] * c0 + (3 - kWeight0[entry]) * c1;
}

// Red, green and blue of every pixel of a DXT5 block carrying scaled YCoCg
// (Y in the alpha half; Co, Cg and the scale code in the colour half),
// under one reading, into `rgb` (16 x 3 levels, pixel order).
void ycocg_read_block(DxtReading reading, const uint8_t* block, uint8_t* rgb);

// Red, green and blue of every pixel of a DXT1 block under one reading
// (three-colour mode when c0 <= c1, its index 3 black), into `rgb`.
void dxt1_read_block(DxtReading reading, const uint8_t* block, uint8_t* rgb);
