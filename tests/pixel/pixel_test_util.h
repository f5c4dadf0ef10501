#pragma once
// Test frames for the pixel kernels: planes surrounded by guard bytes, with
// padding after every row and a chosen misalignment, so that tests can see
// every byte a kernel writes outside its rows.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/pixel_kernels.h"

namespace pixel_test {

// Layout of the formats the kernels touch, written out independently of the
// kernels' own tables.
struct FmtInfo {
    int planes = 0;      // planes used
    int comps = 0;       // R, G, B (+ fourth) components per pixel
    int bytes = 0;       // bytes per component
    bool planar = false;
    bool is_float = false;
    std::array<int, 4> pos{}; // packed: position of R, G, B, fourth in the pixel
};

inline FmtInfo fmt_info(uint32_t f)
{
    switch (f) {
    case 0: return {1, 4, 1, false, false, {1, 2, 3, 0}};
    case 1: case 4: return {1, 4, 1, false, false, {0, 1, 2, 3}};
    case 2: return {1, 3, 1, false, false, {0, 1, 2, -1}};
    case 3: return {1, 3, 1, false, false, {2, 1, 0, -1}};
    case 5: case 6: return {1, 4, 2, false, false, {0, 1, 2, 3}};
    case 7: case 8: return {1, 4, 4, false, true, {0, 1, 2, 3}};
    case 9: return {3, 3, 1, true, false, {0, 1, 2, -1}};
    case 10: return {4, 4, 1, true, false, {0, 1, 2, 3}};
    case 11: case 12: case 13: return {3, 3, 2, true, false, {0, 1, 2, -1}};
    case 14: return {4, 4, 2, true, false, {0, 1, 2, 3}};
    case 15: return {3, 3, 4, true, true, {0, 1, 2, -1}};
    case 16: return {4, 4, 4, true, true, {0, 1, 2, 3}};
    default: return {};
    }
}

// Bytes of one row of plane p for width pixels.
inline size_t row_bytes(uint32_t f, int p, uint32_t width)
{
    const size_t half = (width + 1) / 2;
    switch (f) {
    case 23: return p == 0 ? width : half;
    case 28: case 31: return 2 * (p == 0 ? width : half);
    case 34: return 4 * half;
    case 36: return p == 0 ? 4 * half : width;
    case 35: return 16 * ((width + 5) / 6);
    default: {
        const FmtInfo i = fmt_info(f);
        return static_cast<size_t>(width) * i.bytes * (i.planar ? 1 : i.comps);
    }
    }
}

inline int plane_count(uint32_t f)
{
    switch (f) {
    case 23: case 28: case 31: return 3;
    case 34: case 35: return 1;
    case 36: return 2;
    default: return fmt_info(f).planes;
    }
}

constexpr size_t kGuard = 64;

struct Plane {
    std::vector<uint8_t> buf;
    size_t start = 0;    // offset of row 0
    int64_t linesize = 0;
    size_t row_len = 0;  // bytes a kernel may write per row
    uint32_t rows = 0;

    uint8_t* row(uint32_t y) { return buf.data() + start + y * linesize; }
    const uint8_t* row(uint32_t y) const { return buf.data() + start + y * linesize; }
};

// A frame of one format. pad: bytes after each row (kept a multiple of the
// component size unless odd_pad); misalign: offset of the plane start.
struct Frame {
    uint32_t fmt = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int nplanes = 0;
    std::array<Plane, 4> planes;
    std::array<uint8_t*, 4> ptrs{};
    std::array<int64_t, 4> linesizes{};

    Frame(uint32_t f, uint32_t w, uint32_t h, size_t pad = 8, size_t misalign = 0, uint32_t seed = 1)
        : fmt(f), width(w), height(h), nplanes(plane_count(f))
    {
        std::mt19937 rng(seed);
        for (int p = 0; p < nplanes; ++p) {
            Plane& pl = planes[p];
            pl.row_len = row_bytes(f, p, w);
            pl.linesize = static_cast<int64_t>(pl.row_len + pad);
            pl.rows = h;
            pl.start = kGuard + misalign;
            pl.buf.resize(pl.start + static_cast<size_t>(pl.linesize) * h + kGuard);
            for (auto& b : pl.buf)
                b = static_cast<uint8_t>(rng());
            ptrs[p] = pl.buf.data() + pl.start;
            linesizes[p] = pl.linesize;
        }
    }

    // Copies own their buffers: plane pointers are rebound to the copy.
    Frame(const Frame& o)
        : fmt(o.fmt), width(o.width), height(o.height), nplanes(o.nplanes), planes(o.planes),
          linesizes(o.linesizes)
    {
        for (int p = 0; p < nplanes; ++p)
            ptrs[p] = o.ptrs[p] ? planes[p].buf.data() + planes[p].start : nullptr;
    }
    Frame& operator=(const Frame&) = delete;

    uint8_t* const* dst() { return ptrs.data(); }
    const uint8_t* const* src() const { return const_cast<const uint8_t* const*>(ptrs.data()); }
    const int64_t* ls() const { return linesizes.data(); }

    // Fills every row with random bytes.
    void randomize(std::mt19937& rng)
    {
        for (int p = 0; p < nplanes; ++p)
            for (uint32_t y = 0; y < height; ++y)
                for (size_t i = 0; i < planes[p].row_len; ++i)
                    planes[p].row(y)[i] = static_cast<uint8_t>(rng());
    }

    // True when every byte outside the rows equals the same byte of `before`.
    bool outside_rows_equal(const Frame& before) const
    {
        for (int p = 0; p < nplanes; ++p) {
            const Plane& a = planes[p];
            const Plane& b = before.planes[p];
            std::vector<bool> inside(a.buf.size(), false);
            for (uint32_t y = 0; y < height; ++y)
                for (size_t i = 0; i < a.row_len; ++i)
                    inside[a.start + y * a.linesize + i] = true;
            for (size_t i = 0; i < a.buf.size(); ++i)
                if (!inside[i] && a.buf[i] != b.buf[i])
                    return false;
        }
        return true;
    }

    bool same_bytes(const Frame& o) const
    {
        for (int p = 0; p < nplanes; ++p)
            if (planes[p].buf != o.planes[p].buf)
                return false;
        return true;
    }

    // Component k (R, G, B, then fourth) of pixel (x, y) of an RGB format.
    double get(uint32_t x, uint32_t y, int k) const
    {
        const FmtInfo i = fmt_info(fmt);
        const uint8_t* at = i.planar ? planes[k].row(y) + static_cast<size_t>(x) * i.bytes
                                     : planes[0].row(y) + (static_cast<size_t>(x) * i.comps + i.pos[k]) * i.bytes;
        if (i.is_float) {
            float v;
            std::memcpy(&v, at, 4);
            return v;
        }
        if (i.bytes == 2) {
            uint16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        return *at;
    }

    void set(uint32_t x, uint32_t y, int k, double value)
    {
        const FmtInfo i = fmt_info(fmt);
        uint8_t* at = i.planar ? planes[k].row(y) + static_cast<size_t>(x) * i.bytes
                               : planes[0].row(y) + (static_cast<size_t>(x) * i.comps + i.pos[k]) * i.bytes;
        if (i.is_float) {
            const float v = static_cast<float>(value);
            std::memcpy(at, &v, 4);
        } else if (i.bytes == 2) {
            const uint16_t v = static_cast<uint16_t>(static_cast<int64_t>(value));
            std::memcpy(at, &v, 2);
        } else {
            *at = static_cast<uint8_t>(static_cast<int64_t>(value));
        }
    }

    void set_pixel(uint32_t x, uint32_t y, std::array<double, 4> c)
    {
        for (int k = 0; k < fmt_info(fmt).comps; ++k)
            set(x, y, k, c[k]);
    }

    // 8 or 16-bit sample i of row y of plane p.
    uint32_t sample(int p, uint32_t y, size_t i, int bytes) const
    {
        if (bytes == 1)
            return planes[p].row(y)[i];
        uint16_t v;
        std::memcpy(&v, planes[p].row(y) + 2 * i, 2);
        return v;
    }

    void set_sample(int p, uint32_t y, size_t i, int bytes, uint32_t v)
    {
        if (bytes == 1) {
            planes[p].row(y)[i] = static_cast<uint8_t>(v);
        } else {
            const uint16_t s = static_cast<uint16_t>(v);
            std::memcpy(planes[p].row(y) + 2 * i, &s, 2);
        }
    }
};

inline void run(pixel::PixelConvertKernel k, Frame& dst, const Frame& src, uint32_t width, uint32_t height)
{
    k(dst.dst(), src.src(), dst.ls(), src.ls(), width, height, nullptr);
}

inline void run(pixel::PixelConvertKernel k, Frame& dst, const Frame& src)
{
    run(k, dst, src, src.width, src.height);
}

inline uint32_t float_bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline float bits_float(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

} // namespace pixel_test
