#pragma once
// Per-component rules, pixel layouts and row walkers shared by the baseline
// kernels and the AVX2 twins (which finish their rows with these rules).
//
// Everything here has internal linkage: each source file, whatever its
// instruction set, gets its own copies, so code compiled for AVX2 can never
// be picked by the linker for a baseline caller.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pixel {
namespace {

// Single-precision values nearest 1/255 and 1/65535.
constexpr float kScale8 = std::bit_cast<float>(0x3B808081u);
constexpr float kScale16 = std::bit_cast<float>(0x37800080u);

// Unaligned little-endian element access (planes carry no alignment).
template <class T>
inline T load_at(const uint8_t* base, size_t index)
{
    T v;
    std::memcpy(&v, base + index * sizeof(T), sizeof(T));
    return v;
}

template <class T>
inline void store_at(uint8_t* base, size_t index, T v)
{
    std::memcpy(base + index * sizeof(T), &v, sizeof(T));
}

// A line size in bytes, rounded towards zero to whole elements.
template <class T>
inline int64_t row_step(int64_t linesize)
{
    return linesize / static_cast<int64_t>(sizeof(T)) * static_cast<int64_t>(sizeof(T));
}

template <class T>
constexpr T opaque_max()
{
    if constexpr (std::is_same_v<T, float>)
        return 1.0f;
    else
        return static_cast<T>(~T(0));
}

// Rounds p (0 <= p < 2^24) to the nearest integer, halves away from zero.
inline uint32_t round_half_away(float p)
{
    const uint32_t t = static_cast<uint32_t>(p);
    return t + ((p - static_cast<float>(t)) >= 0.5f ? 1u : 0u);
}

// Float to an integer of maximum M: clamp to 0..1 (NaN gives 0), scale in
// single precision, round halves away from zero.
template <uint32_t M>
inline uint32_t float_to_uint(float x)
{
    if (x >= 1.0f)
        x = 1.0f;
    else if (!(x > 0.0f))
        x = 0.0f;
    return round_half_away(x * static_cast<float>(M));
}

// Depth rule of the straight conversions between 8-bit, 16-bit and float.
template <class From, class To>
inline To depth_convert(From v)
{
    if constexpr (std::is_same_v<From, To>) {
        return v;
    } else if constexpr (std::is_same_v<From, uint8_t> && std::is_same_v<To, uint16_t>) {
        return static_cast<uint16_t>(v * 257u);
    } else if constexpr (std::is_same_v<From, uint8_t> && std::is_same_v<To, float>) {
        return static_cast<float>(v) * kScale8;
    } else if constexpr (std::is_same_v<From, uint16_t> && std::is_same_v<To, uint8_t>) {
        return static_cast<uint8_t>(v >> 8);
    } else if constexpr (std::is_same_v<From, uint16_t> && std::is_same_v<To, float>) {
        return static_cast<float>(v) * kScale16;
    } else if constexpr (std::is_same_v<From, float> && std::is_same_v<To, uint8_t>) {
        return static_cast<uint8_t>(float_to_uint<255>(v));
    } else {
        static_assert(std::is_same_v<From, float> && std::is_same_v<To, uint16_t>);
        return static_cast<uint16_t>(float_to_uint<65535>(v));
    }
}

// ---------------------------------------------------------------------------
// Premultiply rules, by source and target component type.

template <class From, class To>
inline To premultiply_colour(From c, From a)
{
    if constexpr (std::is_same_v<From, uint8_t>) {
        if constexpr (std::is_same_v<To, uint8_t>) {
            const uint32_t h = a >> 7;
            const uint32_t p = a * (c + h);
            return static_cast<uint8_t>((p >> 8) + (h ? 0u : (p >> 7) & 1u));
        } else if constexpr (std::is_same_v<To, uint16_t>) {
            const uint32_t a16 = a * 257u;
            return static_cast<uint16_t>(((c * 257u + 1u) * a16) >> 16);
        } else {
            return (static_cast<float>(c) * kScale8) * (static_cast<float>(a) * kScale8);
        }
    } else if constexpr (std::is_same_v<From, uint16_t>) {
        const uint32_t p = (static_cast<uint32_t>(c) + 1u) * a;
        if constexpr (std::is_same_v<To, uint8_t>)
            return static_cast<uint8_t>(p >> 24);
        else if constexpr (std::is_same_v<To, uint16_t>)
            return static_cast<uint16_t>(p >> 16);
        else
            return (static_cast<float>(c) * kScale16) * (static_cast<float>(a) * kScale16);
    } else {
        const float p = c * a;
        if constexpr (std::is_same_v<To, uint8_t>)
            return static_cast<uint8_t>(float_to_uint<255>(p));
        else if constexpr (std::is_same_v<To, uint16_t>)
            return static_cast<uint16_t>(float_to_uint<65535>(p));
        else
            return p;
    }
}

// The alpha written by premultiply and unpremultiply kernels: the source
// alpha brought to the target depth (16 to 8 bits keeps the high byte).
template <class From, class To>
inline To alpha_convert(From a)
{
    return depth_convert<From, To>(a);
}

// ---------------------------------------------------------------------------
// Unpremultiply rules. A transparent pixel gets colour +0.

// Rounds a quotient q of an integer pair to 0..M through a double product
// narrowed to single precision.
template <uint32_t M>
inline uint32_t scale_quotient(float q)
{
    const float s = static_cast<float>(static_cast<double>(q) * static_cast<double>(M));
    return round_half_away(s);
}

// A quotient above 1.0 becomes 1.0 (written to compile without a branch).
inline float min_one(float q)
{
    return 1.0f < q ? 1.0f : q;
}

template <class From, class To>
inline To unpremultiply_colour(From c, From a)
{
    if constexpr (std::is_same_v<From, uint8_t>) {
        if (a == 0)
            return To(0);
        if constexpr (std::is_same_v<To, uint8_t>) {
            const float q = static_cast<float>(c) / static_cast<float>(a);
            const uint32_t r = scale_quotient<255>(q);
            return static_cast<uint8_t>(r > 255u ? 255u : r);
        } else if constexpr (std::is_same_v<To, uint16_t>) {
            const float q = min_one(static_cast<float>(c * 257u) / static_cast<float>(a * 257u));
            return static_cast<uint16_t>(scale_quotient<65535>(q));
        } else {
            return (static_cast<float>(c) * kScale8) / (static_cast<float>(a) * kScale8);
        }
    } else if constexpr (std::is_same_v<From, uint16_t>) {
        if (a == 0)
            return To(0);
        if constexpr (std::is_same_v<To, float>) {
            return (static_cast<float>(c) * kScale16) / (static_cast<float>(a) * kScale16);
        } else {
            const float q = min_one(static_cast<float>(c) / static_cast<float>(a));
            const uint32_t r = scale_quotient<65535>(q);
            if constexpr (std::is_same_v<To, uint16_t>)
                return static_cast<uint16_t>(r);
            else
                return static_cast<uint8_t>(r >> 8);
        }
    } else {
        if (a == 0.0f)
            return To(0);
        const float q = c / a;
        if constexpr (std::is_same_v<To, uint8_t>)
            return static_cast<uint8_t>(float_to_uint<255>(q));
        else if constexpr (std::is_same_v<To, uint16_t>)
            return static_cast<uint16_t>(float_to_uint<65535>(q));
        else
            return q;
    }
}

// ---------------------------------------------------------------------------
// Pixel layouts. Packed layouts give each component's position within the
// pixel; planar layouts keep component k in plane k (R, G, B, then A).

template <class T, int Comps, int R, int G, int B, int A, bool Planar>
struct Layout {
    using type = T;
    static constexpr int comps = Comps;
    static constexpr bool planar = Planar;
    static constexpr int planes = Planar ? Comps : 1;
    static constexpr int pos[4] = {R, G, B, A};
};

using LArgb8 = Layout<uint8_t, 4, 1, 2, 3, 0, false>;
using LRgba8 = Layout<uint8_t, 4, 0, 1, 2, 3, false>; // also RGBX8
using LRgb8 = Layout<uint8_t, 3, 0, 1, 2, -1, false>;
using LBgr8 = Layout<uint8_t, 3, 2, 1, 0, -1, false>;
using LRgba16 = Layout<uint16_t, 4, 0, 1, 2, 3, false>; // also RGBX16
using LRgba32f = Layout<float, 4, 0, 1, 2, 3, false>;   // also RGBX32f
template <class T>
using LPlanar3 = Layout<T, 3, 0, 1, 2, -1, true>;
template <class T>
using LPlanar4 = Layout<T, 4, 0, 1, 2, 3, true>;

template <class L, int K>
inline typename L::type get_comp(const uint8_t* const* rows, size_t x)
{
    using T = typename L::type;
    if constexpr (L::planar)
        return load_at<T>(rows[K], x);
    else
        return load_at<T>(rows[0], x * L::comps + L::pos[K]);
}

template <class L, int K>
inline void put_comp(uint8_t* const* rows, size_t x, typename L::type v)
{
    using T = typename L::type;
    if constexpr (L::planar)
        store_at<T>(rows[K], x, v);
    else
        store_at<T>(rows[0], x * L::comps + L::pos[K], v);
}

// Calls fn(src_rows, dst_rows) for each of height rows, top to bottom, then
// steps every plane by its line size (rounded to whole elements of its type).
template <class ST, int SP, class DT, int DP, class Fn>
inline void for_each_row(uint8_t* const* dst_planes, const uint8_t* const* src_planes,
                         const int64_t* dst_linesizes, const int64_t* src_linesizes,
                         uint32_t /*width*/, uint32_t height, Fn&& fn)
{
    const uint8_t* s[4] = {};
    uint8_t* d[4] = {};
    int64_t ss[4] = {};
    int64_t ds[4] = {};
    for (int i = 0; i < SP; ++i) {
        s[i] = src_planes[i];
        ss[i] = row_step<ST>(src_linesizes[i]);
    }
    for (int i = 0; i < DP; ++i) {
        d[i] = dst_planes[i];
        ds[i] = row_step<DT>(dst_linesizes[i]);
    }
    for (uint32_t y = 0; y < height; ++y) {
        fn(static_cast<const uint8_t* const*>(s), static_cast<uint8_t* const*>(d));
        if (y + 1 == height)
            break;
        for (int i = 0; i < SP; ++i)
            s[i] += ss[i];
        for (int i = 0; i < DP; ++i)
            d[i] += ds[i];
    }
}

template <class SL, class DL, class Fn>
inline void for_each_layout_row(uint8_t* const* dst_planes, const uint8_t* const* src_planes,
                                const int64_t* dst_linesizes, const int64_t* src_linesizes,
                                uint32_t width, uint32_t height, Fn&& fn)
{
    for_each_row<typename SL::type, SL::planes, typename DL::type, DL::planes>(
        dst_planes, src_planes, dst_linesizes, src_linesizes, width, height, static_cast<Fn&&>(fn));
}

// ---------------------------------------------------------------------------
// Per-pixel row bodies, over pixels x0 .. x1 - 1 of one row.

// What a straight conversion writes into a four-component target.
enum class Fourth { None, Convert, Opaque };

template <class SL, class DL, Fourth F>
inline void straight_pixels(const uint8_t* const* s, uint8_t* const* d, uint32_t x0, uint32_t x1)
{
    using ST = typename SL::type;
    using DT = typename DL::type;
    static_assert(F != Fourth::None || DL::comps == 3);
    static_assert(F == Fourth::None || DL::comps == 4);
    static_assert(F != Fourth::Convert || SL::comps == 4);
    for (uint32_t x = x0; x < x1; ++x) {
        put_comp<DL, 0>(d, x, depth_convert<ST, DT>(get_comp<SL, 0>(s, x)));
        put_comp<DL, 1>(d, x, depth_convert<ST, DT>(get_comp<SL, 1>(s, x)));
        put_comp<DL, 2>(d, x, depth_convert<ST, DT>(get_comp<SL, 2>(s, x)));
        if constexpr (F == Fourth::Convert)
            put_comp<DL, 3>(d, x, depth_convert<ST, DT>(get_comp<SL, 3>(s, x)));
        else if constexpr (F == Fourth::Opaque)
            put_comp<DL, 3>(d, x, opaque_max<DT>());
    }
}

template <class SL, class DL, bool Opaque>
inline void premultiply_pixels(const uint8_t* const* s, uint8_t* const* d, uint32_t x0, uint32_t x1)
{
    using ST = typename SL::type;
    using DT = typename DL::type;
    for (uint32_t x = x0; x < x1; ++x) {
        const ST a = get_comp<SL, 3>(s, x);
        const DT r = premultiply_colour<ST, DT>(get_comp<SL, 0>(s, x), a);
        const DT g = premultiply_colour<ST, DT>(get_comp<SL, 1>(s, x), a);
        const DT b = premultiply_colour<ST, DT>(get_comp<SL, 2>(s, x), a);
        put_comp<DL, 0>(d, x, r);
        put_comp<DL, 1>(d, x, g);
        put_comp<DL, 2>(d, x, b);
        if constexpr (DL::comps == 4)
            put_comp<DL, 3>(d, x, Opaque ? opaque_max<DT>() : alpha_convert<ST, DT>(a));
    }
}

template <class SL, class DL>
inline void unpremultiply_pixels(const uint8_t* const* s, uint8_t* const* d, uint32_t x0, uint32_t x1)
{
    using ST = typename SL::type;
    using DT = typename DL::type;
    for (uint32_t x = x0; x < x1; ++x) {
        const ST a = get_comp<SL, 3>(s, x);
        const DT r = unpremultiply_colour<ST, DT>(get_comp<SL, 0>(s, x), a);
        const DT g = unpremultiply_colour<ST, DT>(get_comp<SL, 1>(s, x), a);
        const DT b = unpremultiply_colour<ST, DT>(get_comp<SL, 2>(s, x), a);
        put_comp<DL, 0>(d, x, r);
        put_comp<DL, 1>(d, x, g);
        put_comp<DL, 2>(d, x, b);
        if constexpr (DL::comps == 4)
            put_comp<DL, 3>(d, x, alpha_convert<ST, DT>(a));
    }
}

// ---------------------------------------------------------------------------
// Whole-region kernels built from the row bodies.

#define VANTOREL_KERNEL_PARAMS                                                              \
    uint8_t *const *dst_planes, const uint8_t *const *src_planes,                           \
        const int64_t *dst_linesizes, const int64_t *src_linesizes, uint32_t width,        \
        uint32_t height, void *
#define VANTOREL_KERNEL_ARGS dst_planes, src_planes, dst_linesizes, src_linesizes, width, height

template <class SL, class DL, Fourth F>
void straight_kernel(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<SL, DL>(VANTOREL_KERNEL_ARGS,
                                [width](const uint8_t* const* s, uint8_t* const* d) {
                                    straight_pixels<SL, DL, F>(s, d, 0, width);
                                });
}

template <class SL, class DL, bool Opaque>
void premultiply_kernel(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<SL, DL>(VANTOREL_KERNEL_ARGS,
                                [width](const uint8_t* const* s, uint8_t* const* d) {
                                    premultiply_pixels<SL, DL, Opaque>(s, d, 0, width);
                                });
}

template <class SL, class DL>
void unpremultiply_kernel(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<SL, DL>(VANTOREL_KERNEL_ARGS,
                                [width](const uint8_t* const* s, uint8_t* const* d) {
                                    unpremultiply_pixels<SL, DL>(s, d, 0, width);
                                });
}

// ---------------------------------------------------------------------------
// Plane sample rules (one plane, one sample type to another).

struct S8 { using type = uint8_t; static constexpr uint32_t max = 255; };
struct S10 { using type = uint16_t; static constexpr uint32_t max = 1023; };
struct S12 { using type = uint16_t; static constexpr uint32_t max = 4095; };
struct S16 { using type = uint16_t; static constexpr uint32_t max = 65535; };
struct SF { using type = float; };

// Widens an integer value of `from` bits to `to` bits by repeating its top
// bits below it, or narrows it by dropping low bits.
template <int From, int To>
inline uint32_t rebits(uint32_t m)
{
    if constexpr (From == To) {
        return m;
    } else if constexpr (From > To) {
        return m >> (From - To);
    } else {
        uint32_t r = m << (To - From);
        for (int filled = To - From; filled > 0; filled -= From)
            r |= m >> (From - filled);
        return r;
    }
}

template <class S>
constexpr int bits_of()
{
    return S::max == 255 ? 8 : S::max == 1023 ? 10 : S::max == 4095 ? 12 : 16;
}

template <class From, class To>
inline typename To::type plane_sample_convert(typename From::type v)
{
    using DT = typename To::type;
    if constexpr (std::is_same_v<From, SF>) {
        return static_cast<DT>(float_to_uint<To::max>(v));
    } else if constexpr (std::is_same_v<To, SF>) {
        if constexpr (std::is_same_v<From, S8>)
            return static_cast<float>(v) * kScale8;
        else if constexpr (std::is_same_v<From, S16>)
            return static_cast<float>(v) * kScale16;
        else
            return static_cast<float>(v) / static_cast<float>(From::max);
    } else {
        // Samples above the range of a 10 or 12-bit container are clamped.
        uint32_t m = v;
        if constexpr (From::max < 65535 && From::max > 255)
            m = m > From::max ? From::max : m;
        return static_cast<DT>(rebits<bits_of<From>(), bits_of<To>()>(m));
    }
}

template <class From, class To>
inline void plane_depth_samples(const uint8_t* s, uint8_t* d, uint32_t x0, uint32_t x1)
{
    for (uint32_t x = x0; x < x1; ++x)
        store_at<typename To::type>(
            d, x, plane_sample_convert<From, To>(load_at<typename From::type>(s, x)));
}

template <class From, class To, class RowFn>
inline void plane_rows(uint8_t* dst, const uint8_t* src, int64_t dst_linesize,
                       int64_t src_linesize, uint32_t height, RowFn&& fn)
{
    const int64_t ss = row_step<typename From::type>(src_linesize);
    const int64_t ds = row_step<typename To::type>(dst_linesize);
    for (uint32_t y = 0; y < height; ++y) {
        fn(src, dst);
        if (y + 1 == height)
            break;
        src += ss;
        dst += ds;
    }
}

template <class From, class To>
void plane_depth_kernel(uint8_t* dst, const uint8_t* src, int64_t dst_linesize,
                        int64_t src_linesize, uint32_t width, uint32_t height)
{
    plane_rows<From, To>(dst, src, dst_linesize, src_linesize, height,
                         [width](const uint8_t* s, uint8_t* d) {
                             plane_depth_samples<From, To>(s, d, 0, width);
                         });
}

// ---------------------------------------------------------------------------
// 2x2 average of packed 8-bit four-component pixels: s/4 rounded to nearest,
// an exact half rounded down.

inline uint8_t average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t s = a + b + c + d;
    return static_cast<uint8_t>((s + ((s >> 1) & 1u)) >> 2);
}

template <bool OpaqueAlpha>
inline void half_size_pixels(const uint8_t* r0, const uint8_t* r1, uint8_t* d, uint32_t i0, uint32_t i1)
{
    for (uint32_t i = i0; i < i1; ++i) {
        const uint8_t* a = r0 + 8 * static_cast<size_t>(i);
        const uint8_t* b = r1 + 8 * static_cast<size_t>(i);
        uint8_t* o = d + 4 * static_cast<size_t>(i);
        for (int k = 0; k < 3; ++k)
            o[k] = average4(a[k], a[k + 4], b[k], b[k + 4]);
        o[3] = OpaqueAlpha ? uint8_t(255) : average4(a[3], a[7], b[3], b[7]);
    }
}

// Walks the target rows of a half-size kernel; fn(src_row0, src_row1, dst_row, out_width).
template <class Fn>
inline void half_size_rows(uint8_t* const* dst_planes, const uint8_t* const* src_planes,
                           const int64_t* dst_linesizes, const int64_t* src_linesizes,
                           uint32_t width, uint32_t height, Fn&& fn)
{
    const uint32_t ow = width / 2;
    const uint32_t oh = height / 2;
    const uint8_t* s = src_planes[0];
    uint8_t* d = dst_planes[0];
    for (uint32_t j = 0; j < oh; ++j) {
        fn(s, s + src_linesizes[0], d, ow);
        if (j + 1 == oh)
            break;
        s += 2 * src_linesizes[0];
        d += dst_linesizes[0];
    }
}

// ---------------------------------------------------------------------------
// Packed UYVY rows to planar 4:2:2 rows (8, 10 or 12-bit), pairs p0 .. p1 - 1.
// An odd last pixel (when `odd` is set) takes the chroma of its pair.

template <class To>
inline void uyvy_to_planar_pairs(const uint8_t* const* s, uint8_t* const* d, uint32_t p0, uint32_t p1)
{
    using T = typename To::type;
    for (uint32_t p = p0; p < p1; ++p) {
        const uint8_t* q = s[0] + 4 * static_cast<size_t>(p);
        store_at<T>(d[1], p, static_cast<T>(rebits<8, bits_of<To>()>(q[0])));
        store_at<T>(d[0], 2 * static_cast<size_t>(p), static_cast<T>(rebits<8, bits_of<To>()>(q[1])));
        store_at<T>(d[2], p, static_cast<T>(rebits<8, bits_of<To>()>(q[2])));
        store_at<T>(d[0], 2 * static_cast<size_t>(p) + 1, static_cast<T>(rebits<8, bits_of<To>()>(q[3])));
    }
}

template <class To>
inline void uyvy_to_planar_last_odd(const uint8_t* const* s, uint8_t* const* d, uint32_t width)
{
    using T = typename To::type;
    if ((width & 1u) == 0)
        return;
    const uint32_t p = width / 2;
    const uint8_t* q = s[0] + 4 * static_cast<size_t>(p);
    store_at<T>(d[1], p, static_cast<T>(rebits<8, bits_of<To>()>(q[0])));
    store_at<T>(d[0], 2 * static_cast<size_t>(p), static_cast<T>(rebits<8, bits_of<To>()>(q[1])));
    store_at<T>(d[2], p, static_cast<T>(rebits<8, bits_of<To>()>(q[2])));
}

} // namespace
} // namespace pixel
