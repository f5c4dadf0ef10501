// BC7 block loaders: 4x4 pixels of an input format as 16 RGBA bytes.

#include <cstring>

#include "codec/bc7enc.h"

namespace {

inline uint32_t word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint8_t high_byte(const uint8_t* p)
{
    return p[1];
}

inline uint8_t shifted(uint32_t v, uint32_t shift)
{
    v >>= shift;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// 0..32768 samples, 32768 meaning full intensity.
inline uint8_t from_half_range(const uint8_t* p)
{
    const uint32_t v = word(p);
    return v >= 32768 ? 255 : static_cast<uint8_t>(v >> 7);
}

// Row step of a plane with 16-bit samples: the line size rounded toward zero
// to an even number of bytes.
inline int64_t even_step(int64_t s)
{
    return s - s % 2;
}

// Reads one pixel of a packed format at `p` into `out` (R, G, B, A).
template <int Format, bool Opaque>
inline void read_packed(const uint8_t* p, uint8_t* out)
{
    if constexpr (Format == kDxtEncArgb8) { // A R G B
        out[0] = p[1], out[1] = p[2], out[2] = p[3], out[3] = Opaque ? 255 : p[0];
    } else if constexpr (Format == kDxtEncBgra8 || Format == kDxtEncBgra8BottomUp) { // B G R A
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = Opaque ? 255 : p[3];
    } else if constexpr (Format == kDxtEncRgba8) { // R G B A
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = Opaque ? 255 : p[3];
    } else if constexpr (Format == kDxtEncArgb16) { // 16-bit A R G B
        out[0] = high_byte(p + 2), out[1] = high_byte(p + 4), out[2] = high_byte(p + 6);
        out[3] = Opaque ? 255 : high_byte(p);
    } else if constexpr (Format == kDxtEncArgb16Half) { // 16-bit A R G B, 0..32768
        out[0] = from_half_range(p + 2), out[1] = from_half_range(p + 4), out[2] = from_half_range(p + 6);
        out[3] = Opaque ? 255 : from_half_range(p);
    } else if constexpr (Format == kDxtEncRgba16) { // 16-bit R G B A
        out[0] = high_byte(p), out[1] = high_byte(p + 2), out[2] = high_byte(p + 4);
        out[3] = Opaque ? 255 : high_byte(p + 6);
    } else if constexpr (Format == kDxtEncRgb8) { // R G B
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
    } else { // 9: B G R
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
    }
}

template <int Format>
constexpr int packed_pixel_bytes()
{
    return Format <= kDxtEncRgba8 ? 4 : (Format <= kDxtEncRgba16 ? 8 : 3);
}

template <int Format, bool Opaque>
void load_packed(uint8_t* pixels, const uint8_t* p0, const uint8_t*, const uint8_t*, const uint8_t*, int64_t s0,
                 int64_t, int64_t, int64_t)
{
    constexpr int bytes = packed_pixel_bytes<Format>();
    const int64_t step = (Format >= kDxtEncArgb16 && Format <= kDxtEncRgba16) ? even_step(s0) : s0;
    for (int y = 0; y < 4; ++y, p0 += step)
        for (int x = 0; x < 4; ++x)
            read_packed<Format, Opaque>(p0 + bytes * x, pixels + 16 * y + 4 * x);
}

// Planar formats: 10 RGBA8, 11 RGB8, 12 RGB10, 13 RGB12, 14 RGBA16, 15 RGB16.
template <int Format>
inline uint8_t planar_sample(const uint8_t* row, int x)
{
    if constexpr (Format == kDxtEncPlanarRgba8 || Format == kDxtEncPlanarRgb8)
        return row[x];
    else if constexpr (Format == kDxtEncPlanarRgb10)
        return shifted(word(row + 2 * x), 2);
    else if constexpr (Format == kDxtEncPlanarRgb12)
        return shifted(word(row + 2 * x), 4);
    else
        return high_byte(row + 2 * x);
}

template <int Format, bool Opaque>
void load_planar(uint8_t* pixels, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                 int64_t s0, int64_t s1, int64_t s2, int64_t s3)
{
    constexpr bool deep = Format >= kDxtEncPlanarRgb10;
    constexpr bool alpha = (Format == kDxtEncPlanarRgba8 || Format == kDxtEncPlanarRgba16) && !Opaque;
    const int64_t t0 = deep ? even_step(s0) : s0;
    const int64_t t1 = deep ? even_step(s1) : s1;
    const int64_t t2 = deep ? even_step(s2) : s2;
    const int64_t t3 = deep ? even_step(s3) : s3;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* out = pixels + 16 * y + 4 * x;
            out[0] = planar_sample<Format>(p0, x);
            out[1] = planar_sample<Format>(p1, x);
            out[2] = planar_sample<Format>(p2, x);
            if constexpr (alpha)
                out[3] = planar_sample<Format>(p3, x);
            else
                out[3] = 255;
        }
        p0 += t0;
        p1 += t1;
        p2 += t2;
        if constexpr (alpha)
            p3 += t3;
    }
}

} // namespace

Bc7LoadBlockFn bc7_loader_for_format(DxtEncPixelFormat format, bool opaque)
{
    switch (format) {
    case 0: return opaque ? load_packed<0, true> : load_packed<0, false>;
    case 1: return opaque ? load_packed<1, true> : load_packed<1, false>;
    case 2: return opaque ? load_packed<2, true> : load_packed<2, false>;
    case 3: return opaque ? load_packed<3, true> : load_packed<3, false>;
    case 4: return opaque ? load_packed<4, true> : load_packed<4, false>;
    case 5: return opaque ? load_packed<5, true> : load_packed<5, false>;
    case 6: return opaque ? load_packed<6, true> : load_packed<6, false>;
    case 8: return load_packed<8, true>;
    case 9: return load_packed<9, true>;
    case 10: return opaque ? load_planar<10, true> : load_planar<10, false>;
    case 11: return load_planar<11, true>;
    case 12: return load_planar<12, true>;
    case 13: return load_planar<13, true>;
    case 14: return opaque ? load_planar<14, true> : load_planar<14, false>;
    case 15: return load_planar<15, true>;
    default: return nullptr;
    }
}
