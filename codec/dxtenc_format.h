#pragma once
// Per-format access to the encoder's input pixels, shared by the block
// readers. Everything here is resolved at compile time for one format, so a
// reader instance never decides the format per pixel.

#include <cstdint>
#include <cstring>

#include "codec/dxtenc.h"

namespace dxtfmt {

constexpr bool is_planar(int f) { return f >= 10 && f <= 15; }
constexpr bool is_deep(int f) { return (f >= 4 && f <= 6) || (f >= 12 && f <= 15); }
constexpr bool has_alpha(int f) { return (f >= 0 && f <= 7) || f == 10 || f == 14; }

// Planes a format reads: 1 for packed formats, 3 or 4 for planar ones.
constexpr int plane_count(int f)
{
    return (f == 10 || f == 14) ? 4 : is_planar(f) ? 3 : 1;
}

// Bytes of one pixel in each plane.
constexpr int pixel_bytes(int f)
{
    switch (f) {
    case 0: case 1: case 2: case 3: return 4;
    case 4: case 5: case 6: return 8;
    case 7: return 16;
    case 8: case 9: return 3;
    case 10: case 11: return 1;
    default: return 2;
    }
}

// Bytes from one row to the next: 16-bit formats step in whole samples.
template <int F>
inline int64_t row_step(int64_t line_size)
{
    if constexpr (is_deep(F))
        return (line_size / 2) * 2;
    else
        return line_size;
}

inline uint32_t word(const uint8_t* p, int index)
{
    uint16_t v;
    std::memcpy(&v, p + 2 * index, 2);
    return v;
}

// 0..32768 samples to 8 bits; samples above the full scale saturate, as the
// vector readers do.
inline uint8_t half_scale8(uint32_t v) { return static_cast<uint8_t>(v >= 32768 ? 255 : v >> 7); }

// Red, green and blue of pixel x of a row, reduced to 8 bits.
template <int F>
inline void rgb8(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, uint8_t* rgb)
{
    if constexpr (F == 0) {
        const uint8_t* p = r0 + 4 * x;
        rgb[0] = p[1]; rgb[1] = p[2]; rgb[2] = p[3];
    } else if constexpr (F == 1 || F == 2) {
        const uint8_t* p = r0 + 4 * x;
        rgb[0] = p[2]; rgb[1] = p[1]; rgb[2] = p[0];
    } else if constexpr (F == 3 || F == 8) {
        const uint8_t* p = r0 + pixel_bytes(F) * x;
        rgb[0] = p[0]; rgb[1] = p[1]; rgb[2] = p[2];
    } else if constexpr (F == 9) {
        const uint8_t* p = r0 + 3 * x;
        rgb[0] = p[2]; rgb[1] = p[1]; rgb[2] = p[0];
    } else if constexpr (F == 4) {
        const uint8_t* p = r0 + 8 * x;
        rgb[0] = static_cast<uint8_t>(word(p, 1) >> 8);
        rgb[1] = static_cast<uint8_t>(word(p, 2) >> 8);
        rgb[2] = static_cast<uint8_t>(word(p, 3) >> 8);
    } else if constexpr (F == 5) {
        const uint8_t* p = r0 + 8 * x;
        rgb[0] = half_scale8(word(p, 1));
        rgb[1] = half_scale8(word(p, 2));
        rgb[2] = half_scale8(word(p, 3));
    } else if constexpr (F == 6) {
        const uint8_t* p = r0 + 8 * x;
        rgb[0] = static_cast<uint8_t>(word(p, 0) >> 8);
        rgb[1] = static_cast<uint8_t>(word(p, 1) >> 8);
        rgb[2] = static_cast<uint8_t>(word(p, 2) >> 8);
    } else if constexpr (F == 10 || F == 11) {
        rgb[0] = r0[x]; rgb[1] = r1[x]; rgb[2] = r2[x];
    } else if constexpr (F == 12 || F == 13) {
        constexpr int shift = F == 12 ? 2 : 4;
        rgb[0] = static_cast<uint8_t>(word(r0, x) >> shift);
        rgb[1] = static_cast<uint8_t>(word(r1, x) >> shift);
        rgb[2] = static_cast<uint8_t>(word(r2, x) >> shift);
    } else if constexpr (F == 14 || F == 15) {
        rgb[0] = static_cast<uint8_t>(word(r0, x) >> 8);
        rgb[1] = static_cast<uint8_t>(word(r1, x) >> 8);
        rgb[2] = static_cast<uint8_t>(word(r2, x) >> 8);
    } else {
        static_assert(F < 0, "format without an 8-bit colour reader");
    }
}

// Alpha of pixel x reduced to 8 bits (255 for formats without alpha).
template <int F>
inline uint8_t alpha8(const uint8_t* r0, const uint8_t* r3, int x)
{
    if constexpr (F == 0)
        return r0[4 * x];
    else if constexpr (F >= 1 && F <= 3)
        return r0[4 * x + 3];
    else if constexpr (F == 4)
        return static_cast<uint8_t>(word(r0 + 8 * x, 0) >> 8);
    else if constexpr (F == 5)
        return half_scale8(word(r0 + 8 * x, 0));
    else if constexpr (F == 6)
        return static_cast<uint8_t>(word(r0 + 8 * x, 3) >> 8);
    else if constexpr (F == 10)
        return r3[x];
    else if constexpr (F == 14)
        return static_cast<uint8_t>(word(r3, x) >> 8);
    else {
        static_assert(!has_alpha(F) || F == 7, "alpha reader missing");
        return 255;
    }
}

// Calls Fn.template operator()<F>() with the run-time format turned into a
// compile-time one; returns the fallback for formats outside 0..15.
template <typename R, typename Fn>
R dispatch(DxtEncPixelFormat format, R fallback, Fn&& fn)
{
    switch (format) {
    case 0: return fn.template operator()<0>();
    case 1: return fn.template operator()<1>();
    case 2: return fn.template operator()<2>();
    case 3: return fn.template operator()<3>();
    case 4: return fn.template operator()<4>();
    case 5: return fn.template operator()<5>();
    case 6: return fn.template operator()<6>();
    case 7: return fn.template operator()<7>();
    case 8: return fn.template operator()<8>();
    case 9: return fn.template operator()<9>();
    case 10: return fn.template operator()<10>();
    case 11: return fn.template operator()<11>();
    case 12: return fn.template operator()<12>();
    case 13: return fn.template operator()<13>();
    case 14: return fn.template operator()<14>();
    case 15: return fn.template operator()<15>();
    default: return fallback;
    }
}

} // namespace dxtfmt
