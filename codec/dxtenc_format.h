#pragma once
// Per-format access to the encoder's input pixels, shared by the block
// readers. Everything here is resolved at compile time for one format, so a
// reader instance never decides the format per pixel.

#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/dxtenc.h"

namespace dxtfmt {

constexpr bool is_planar(int f) { return f >= kDxtEncPlanarRgba8 && f <= kDxtEncPlanarRgb16; }
constexpr bool is_deep(int f)
{
    return (f >= kDxtEncArgb16 && f <= kDxtEncRgba16) || (f >= kDxtEncPlanarRgb10 && f <= kDxtEncPlanarRgb16);
}
constexpr bool has_alpha(int f)
{
    return (f >= kDxtEncArgb8 && f <= kDxtEncArgb32f) || f == kDxtEncPlanarRgba8 || f == kDxtEncPlanarRgba16;
}

// Planes a format reads: 1 for packed formats, 3 or 4 for planar ones.
constexpr int plane_count(int f)
{
    return (f == kDxtEncPlanarRgba8 || f == kDxtEncPlanarRgba16) ? 4 : is_planar(f) ? 3 : 1;
}

// Bytes of one pixel in each plane.
constexpr int pixel_bytes(int f)
{
    switch (f) {
    case kDxtEncArgb8: case kDxtEncBgra8: case kDxtEncBgra8BottomUp: case kDxtEncRgba8: return 4;
    case kDxtEncArgb16: case kDxtEncArgb16Half: case kDxtEncRgba16: return 8;
    case kDxtEncArgb32f: return 16;
    case kDxtEncRgb8: case kDxtEncBgr8: return 3;
    case kDxtEncPlanarRgba8: case kDxtEncPlanarRgb8: return 1;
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
    if constexpr (F == kDxtEncArgb8) {
        const uint8_t* p = r0 + 4 * x;
        rgb[0] = p[1]; rgb[1] = p[2]; rgb[2] = p[3];
    } else if constexpr (F == kDxtEncBgra8 || F == kDxtEncBgra8BottomUp) {
        const uint8_t* p = r0 + 4 * x;
        rgb[0] = p[2]; rgb[1] = p[1]; rgb[2] = p[0];
    } else if constexpr (F == kDxtEncRgba8 || F == kDxtEncRgb8) {
        const uint8_t* p = r0 + pixel_bytes(F) * x;
        rgb[0] = p[0]; rgb[1] = p[1]; rgb[2] = p[2];
    } else if constexpr (F == kDxtEncBgr8) {
        const uint8_t* p = r0 + 3 * x;
        rgb[0] = p[2]; rgb[1] = p[1]; rgb[2] = p[0];
    } else if constexpr (F == kDxtEncArgb16) {
        const uint8_t* p = r0 + 8 * x;
        rgb[0] = static_cast<uint8_t>(word(p, 1) >> 8);
        rgb[1] = static_cast<uint8_t>(word(p, 2) >> 8);
        rgb[2] = static_cast<uint8_t>(word(p, 3) >> 8);
    } else if constexpr (F == kDxtEncArgb16Half) {
        const uint8_t* p = r0 + 8 * x;
        rgb[0] = half_scale8(word(p, 1));
        rgb[1] = half_scale8(word(p, 2));
        rgb[2] = half_scale8(word(p, 3));
    } else if constexpr (F == kDxtEncRgba16) {
        const uint8_t* p = r0 + 8 * x;
        rgb[0] = static_cast<uint8_t>(word(p, 0) >> 8);
        rgb[1] = static_cast<uint8_t>(word(p, 1) >> 8);
        rgb[2] = static_cast<uint8_t>(word(p, 2) >> 8);
    } else if constexpr (F == kDxtEncPlanarRgba8 || F == kDxtEncPlanarRgb8) {
        rgb[0] = r0[x]; rgb[1] = r1[x]; rgb[2] = r2[x];
    } else if constexpr (F == kDxtEncPlanarRgb10 || F == kDxtEncPlanarRgb12) {
        constexpr int shift = F == kDxtEncPlanarRgb10 ? 2 : 4;
        rgb[0] = static_cast<uint8_t>(word(r0, x) >> shift);
        rgb[1] = static_cast<uint8_t>(word(r1, x) >> shift);
        rgb[2] = static_cast<uint8_t>(word(r2, x) >> shift);
    } else if constexpr (F == kDxtEncPlanarRgba16 || F == kDxtEncPlanarRgb16) {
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
    if constexpr (F == kDxtEncArgb8)
        return r0[4 * x];
    else if constexpr (F >= kDxtEncBgra8 && F <= kDxtEncRgba8)
        return r0[4 * x + 3];
    else if constexpr (F == kDxtEncArgb16)
        return static_cast<uint8_t>(word(r0 + 8 * x, 0) >> 8);
    else if constexpr (F == kDxtEncArgb16Half)
        return half_scale8(word(r0 + 8 * x, 0));
    else if constexpr (F == kDxtEncRgba16)
        return static_cast<uint8_t>(word(r0 + 8 * x, 3) >> 8);
    else if constexpr (F == kDxtEncPlanarRgba8)
        return r3[x];
    else if constexpr (F == kDxtEncPlanarRgba16)
        return static_cast<uint8_t>(word(r3, x) >> 8);
    else {
        static_assert(!has_alpha(F) || F == kDxtEncArgb32f, "alpha reader missing");
        return 255;
    }
}

// Calls Fn.template operator()<F>() with the run-time format turned into a
// compile-time one; returns the fallback for formats outside the list.
template <typename R, typename Fn, int... Formats>
R dispatch_over(DxtEncPixelFormat format, R fallback, Fn& fn, std::integer_sequence<int, Formats...>)
{
    R result = fallback;
    (void)((format == Formats && (result = fn.template operator()<Formats>(), true)) || ...);
    return result;
}

template <typename R, typename Fn>
R dispatch(DxtEncPixelFormat format, R fallback, Fn&& fn)
{
    return dispatch_over(format, fallback, fn, std::make_integer_sequence<int, kDxtEncPixelFormatCount>{});
}

} // namespace dxtfmt
