// Straight conversion kernels (no alpha operation): RGB formats among each
// other, and packed 4:2:2 YUV to and from planar 4:2:2.

#include <initializer_list>

#include "pixel/avx2_twins.h"
#include "pixel/format_layouts.h"
#include "pixel/kernel_rules.h"
#include "pixel/pixel_kernels.h"
#include "pixel/twin_gate.h"

namespace pixel {
namespace {

// Targets served for each RGB source (bit i = format i).
constexpr uint32_t bits(std::initializer_list<uint32_t> formats)
{
    // Format values must be below 32; a larger one is an invalid shift, which a constant
    // expression rejects at compile time. An empty list gives 0.
    uint32_t m = 0;
    for (uint32_t f : formats)
        m |= 1u << f;
    return m;
}

// Gives the targets a source reaches as a mask that StraightEntry tests at compile time. No source
// lists itself, and an RGBA format does not list the RGBX format of its own depth: RGBA8 omits
// RGBX8, while RGBX8 does list RGBA8. A cleared bit becomes a null table entry, so setting a bit
// here is what brings a kernel into the table.
constexpr uint32_t straight_targets(uint32_t src)
{
    constexpr uint32_t planar_all =
        bits({PixFmt_PlanarRGB8, PixFmt_PlanarRGBA8, PixFmt_PlanarRGB16LE, PixFmt_PlanarRGBA16LE,
            PixFmt_PlanarRGB32fLE, PixFmt_PlanarRGBA32fLE});
    switch (src) {
    case PixFmt_PackedARGB8: return bits({PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE,
        PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX32fLE}) | planar_all;
    case PixFmt_PackedRGBA8: return bits({PixFmt_PackedARGB8, PixFmt_PackedRGB8, PixFmt_PackedBGR8,
        PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX32fLE}) | planar_all;
    case PixFmt_PackedRGB8:
    case PixFmt_PackedBGR8: return bits({PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE,
        PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX32fLE}) | planar_all;
    case PixFmt_PackedRGBX8: return bits({PixFmt_PackedARGB8, PixFmt_PackedRGBA8, PixFmt_PackedRGB8,
        PixFmt_PackedBGR8, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE,
        PixFmt_PackedRGBX32fLE}) | planar_all;
    case PixFmt_PackedRGBA16LE: return bits({PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA32fLE,
        PixFmt_PackedRGBX32fLE}) | planar_all;
    case PixFmt_PackedRGBX16LE: return bits({PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE,
        PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX32fLE}) | planar_all;
    case PixFmt_PackedRGBA32fLE: return bits({PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE,
        PixFmt_PackedRGBX16LE}) | planar_all;
    case PixFmt_PackedRGBX32fLE: return bits({PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE,
        PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE}) | planar_all;
    case PixFmt_PlanarRGB8:
    case PixFmt_PlanarRGBA8: return bits({PixFmt_PackedARGB8, PixFmt_PackedRGBA8, PixFmt_PackedRGB8,
        PixFmt_PackedBGR8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE,
        PixFmt_PackedRGBX32fLE});
    // The deeper planar sources reach fewer packed targets than the 8-bit ones: ARGB8, RGB8 and
    // BGR8 are not among them.
    case PixFmt_PlanarRGB16LE:
    case PixFmt_PlanarRGBA16LE:
    case PixFmt_PlanarRGB32fLE:
    case PixFmt_PlanarRGBA32fLE: return bits({PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE,
        PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX32fLE});
    default: return 0;
    }
}

// A filler counts as well as alpha, because a kernel has to write something there too.
constexpr bool four_components(uint32_t f)
{
    return pix_fmt_has_alpha(f) || pix_fmt_has_filler(f);
}

// What the fourth component of the target receives.
constexpr Fourth straight_fourth(uint32_t src, uint32_t dst)
{
    // The order of the tests matters. Targets without a fourth component are settled first; then a
    // source with alpha converts it even into an X target, so RGBA8 to RGBX16 carries alpha into
    // X.
    if (!four_components(dst))
        return Fourth::None;
    if (pix_fmt_has_alpha(src))
        return Fourth::Convert;
    // Only a Packed RGBX8 source carries its X into an X target.
    if (src == PixFmt_PackedRGBX8 && pix_fmt_has_filler(dst))
        return Fourth::Convert;
    // RGB8 to RGBA8 lands here for want of a fourth component, and RGBX8 to RGBA8 because its X is
    // not alpha; both targets get the opaque maximum.
    return Fourth::Opaque;
}

// Fills one table cell at compile time. The branch not taken is discarded, so straight_kernel is
// not instantiated here for pairs missing from straight_targets.
template <uint32_t S, uint32_t D>
struct StraightEntry {
    static constexpr PixelConvertKernel get()
    {
        if constexpr ((straight_targets(S) >> D) & 1u)
            return &straight_kernel<layout_of<S>, layout_of<D>, straight_fourth(S, D)>;
        else
            return nullptr;
    }
};

// Indexed as [source][target] with the results of rgb_format_index, not with raw format numbers.
// The 15 matches the nine packed and six planar formats named in straight_targets and has to grow
// with them.
constexpr auto kStraightTable =
    rgb_table<StraightEntry, PixelConvertKernel>(std::make_index_sequence<15>{});

// AVX2 twins of the straight table. The X targets of RGBX16 and RGBX32f
// sources get the twin of the RGBA source's kernel, which converts X.
// Packed UYVY A shares the UYVY kernels and their twins.
constexpr ConvertTwin kStraightTwins[] = {
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA8, avx2::rgba8_to_rgba16, TwinIsa::Avx2},
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA8, avx2::rgba8_to_rgba16, TwinIsa::Avx2},
    {PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX8, avx2::rgbx8_to_rgba16, TwinIsa::Avx2},
    {PixFmt_PackedRGBX8, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBX8, avx2::rgba8_to_rgba16, TwinIsa::Avx2},
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA8, avx2::rgba8_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA8, avx2::rgba8_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBX8, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX8, avx2::rgbx8_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBX8, PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBX8, avx2::rgba8_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA8, PixFmt_PackedRGBA16LE, avx2::rgba16_to_rgba8, TwinIsa::Avx2},
    {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE, avx2::rgba16_to_rgba8, TwinIsa::Avx2},
    {PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA8, PixFmt_PackedRGBX16LE, avx2::rgbx16_to_rgba8, TwinIsa::Avx2},
    {PixFmt_PackedRGBX16LE, PixFmt_PackedRGBX8, PixFmt_PackedRGBA16LE, avx2::rgba16_to_rgba8, TwinIsa::Avx2},
    {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA16LE, avx2::rgba16_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA16LE, avx2::rgba16_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX16LE, avx2::rgbx16_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBX16LE, PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA16LE, avx2::rgba16_to_rgba32f, TwinIsa::Avx2},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA8, PixFmt_PackedRGBA32fLE, avx2::rgba32f_to_rgba8, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX8, PixFmt_PackedRGBA32fLE, avx2::rgba32f_to_rgba8, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA8, PixFmt_PackedRGBX32fLE, avx2::rgbx32f_to_rgba8, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBX8, PixFmt_PackedRGBA32fLE, avx2::rgba32f_to_rgba8, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA32fLE, avx2::rgba32f_to_rgba16, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE, avx2::rgba32f_to_rgba16, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX32fLE, avx2::rgbx32f_to_rgba16, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA32fLE, avx2::rgba32f_to_rgba16, TwinIsa::Avx2Fma},
    {PixFmt_PackedUYVY422, PixFmt_PlanarYUV422, PixFmt_PackedUYVY422, avx2::uyvy_to_yuv422, TwinIsa::Avx2},
    {PixFmt_PackedUYVY422, PixFmt_PlanarYUV422_10LE, PixFmt_PackedUYVY422, avx2::uyvy_to_yuv422p10, TwinIsa::Avx2},
    {PixFmt_PackedUYVYA422, PixFmt_PlanarYUV422, PixFmt_PackedUYVYA422, avx2::uyvy_to_yuv422, TwinIsa::Avx2},
    {PixFmt_PackedUYVYA422, PixFmt_PlanarYUV422_10LE, PixFmt_PackedUYVYA422, avx2::uyvy_to_yuv422p10, TwinIsa::Avx2},
};

// ---------------------------------------------------------------------------
// Planar 4:2:2 (8, 10 or 12-bit) to packed UYVY. An odd last pixel is written
// as a whole pair with its Y repeated in the pair's second position.

template <class From>
void yuv422_to_uyvy(VANTOREL_KERNEL_PARAMS)
{
    using T = typename From::type;
    for_each_row<T, 3, uint8_t, 1>(
        VANTOREL_KERNEL_ARGS,
        [width](const uint8_t* const* s, uint8_t* const* d) {
            // Rounds up, so width 5 gives 3 pairs and 12 bytes are written; each source chroma row
            // must then hold 3 samples.
            const uint32_t pairs = (width + 1) / 2;
            for (uint32_t p = 0; p < pairs; ++p) {
                const size_t y0 = 2 * static_cast<size_t>(p);
                // With width 5 the last pair has y0 = 4, and y0 + 1 would lie past the row, so y1
                // stays 4.
                const size_t y1 = (y0 + 1 < width) ? y0 + 1 : y0;
                uint8_t* q = d[0] + 4 * static_cast<size_t>(p);
                q[0] = plane_sample_convert<From, S8>(load_at<T>(s[1], p));
                q[1] = plane_sample_convert<From, S8>(load_at<T>(s[0], y0));
                q[2] = plane_sample_convert<From, S8>(load_at<T>(s[2], p));
                q[3] = plane_sample_convert<From, S8>(load_at<T>(s[0], y1));
            }
        });
}

// Packed UYVY (plane 0 of UYVY A too) to planar 4:2:2.
template <class To>
void uyvy_to_yuv422(VANTOREL_KERNEL_PARAMS)
{
    for_each_row<uint8_t, 1, typename To::type, 3>(
        VANTOREL_KERNEL_ARGS,
        [width](const uint8_t* const* s, uint8_t* const* d) {
            // These helpers also finish the rows of the AVX2 twins; here they start at pair 0 and
            // do the whole row.
            uyvy_to_planar_pairs<To>(s, d, 0, width / 2);
            uyvy_to_planar_last_odd<To>(s, d, width);
        });
}

// V210: groups of six pixels in four little-endian words, three 10-bit
// samples per word. Positions (word, shift) within a group:
constexpr uint8_t kV210Y[6][2] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};
// Entry k belongs to pixels 2k and 2k + 1 of the group, hence the i / 2 lookups in v210_to_yuv422.
constexpr uint8_t kV210U[3][2] = {{0, 0}, {1, 10}, {2, 20}};
constexpr uint8_t kV210V[3][2] = {{0, 20}, {2, 0}, {3, 10}};

// Loads just the one word that holds the sample, so a partly filled last group is read no further
// than its pixels need.
inline uint32_t v210_sample(const uint8_t* group, const uint8_t (&at)[2])
{
    return (load_at<uint32_t>(group, at[0]) >> at[1]) & 0x3FFu;
}

// Unpacks whole groups first and then up to five remaining pixels. With width 9 there is one whole
// group; pixels 6 to 8 come from the next, where i = 2 is pixel 8 and fills chroma position 4 from
// entry 1 of the U and V tables.
template <class To>
void v210_to_yuv422(VANTOREL_KERNEL_PARAMS)
{
    using T = typename To::type;
    for_each_row<uint32_t, 1, T, 3>(
        VANTOREL_KERNEL_ARGS,
        [width](const uint8_t* const* s, uint8_t* const* d) {
            auto put = [](uint32_t v) { return static_cast<T>(rebits<10, bits_of<To>()>(v)); };
            const uint32_t groups = width / 6;
            for (uint32_t g = 0; g < groups; ++g) {
                uint32_t w[4];
                // A group is 16 bytes for 6 pixels. Copying it asks no alignment of the source
                // row. The words are then used in host byte order, so the positions in the tables
                // hold on a little-endian machine.
                std::memcpy(w, s[0] + 16 * static_cast<size_t>(g), 16);
                const size_t x = 6 * static_cast<size_t>(g);
                const size_t p = 3 * static_cast<size_t>(g);
                for (int i = 0; i < 6; ++i)
                    store_at<T>(d[0], x + i, put((w[kV210Y[i][0]] >> kV210Y[i][1]) & 0x3FFu));
                for (int k = 0; k < 3; ++k) {
                    store_at<T>(d[1], p + k, put((w[kV210U[k][0]] >> kV210U[k][1]) & 0x3FFu));
                    store_at<T>(d[2], p + k, put((w[kV210V[k][0]] >> kV210V[k][1]) & 0x3FFu));
                }
            }
            // The rest of the row: whole pairs, then an odd last pixel with
            // the chroma of its pair.
            const uint32_t rest = width - groups * 6;
            // When width is a multiple of 6 this points just past the last group; rest is then 0
            // and nothing is read through it.
            const uint8_t* group = s[0] + 16 * static_cast<size_t>(groups);
            for (uint32_t i = 0; i < rest; ++i) {
                const size_t x = 6 * static_cast<size_t>(groups) + i;
                store_at<T>(d[0], x, put(v210_sample(group, kV210Y[i])));
                // The pixels before this group are even in number, so i and x have the same parity
                // and an even i starts a pair. An odd last pixel has an even i and so still writes
                // its chroma.
                if ((i & 1u) == 0) {
                    const size_t p = x / 2;
                    store_at<T>(d[1], p, put(v210_sample(group, kV210U[i / 2])));
                    store_at<T>(d[2], p, put(v210_sample(group, kV210V[i / 2])));
                }
            }
        });
}

// A null result means that the pair is not served. UYVY as a target is settled first, so UYVY to
// UYVY returns null without reaching the source tests.
PixelConvertKernel select_yuv_kernel(uint32_t src, uint32_t dst)
{
    if (dst == PixFmt_PackedUYVY422) {
        switch (src) {
        case PixFmt_PlanarYUV422: return yuv422_to_uyvy<S8>;
        case PixFmt_PlanarYUV422_10LE: return yuv422_to_uyvy<S10>;
        case PixFmt_PlanarYUV422_12LE: return yuv422_to_uyvy<S12>;
        default: return nullptr;
        }
    }
    if (src == PixFmt_PackedUYVY422 || src == PixFmt_PackedUYVYA422) {
        switch (dst) {
        case PixFmt_PlanarYUV422: return uyvy_to_yuv422<S8>;
        case PixFmt_PlanarYUV422_10LE: return uyvy_to_yuv422<S10>;
        case PixFmt_PlanarYUV422_12LE: return uyvy_to_yuv422<S12>;
        default: return nullptr;
        }
    }
    // V210 has no 12-bit target here, unlike UYVY.
    if (src == PixFmt_PackedV210) {
        switch (dst) {
        case PixFmt_PlanarYUV422: return v210_to_yuv422<S8>;
        case PixFmt_PlanarYUV422_10LE: return v210_to_yuv422<S10>;
        default: return nullptr;
        }
    }
    return nullptr;
}

} // namespace

// Finds the portable kernel first and only then asks for a twin, so a twin can be offered just for
// pairs that have a portable kernel. A null result means that no straight conversion exists for
// the pair.
PixelConvertKernel select_convert_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2,
                                         size_t* scratch_size)
{
    // Set before the lookup, so a caller gets 0 also when the result is null. The pointer itself
    // may be null.
    if (scratch_size)
        *scratch_size = 0;
    PixelConvertKernel k = nullptr;
    // The RGB table is used only if both indices are valid. A mixed pair such as RGBA8 to UYVY
    // falls to select_yuv_kernel, which returns null for it.
    const int si = rgb_format_index(src_fmt);
    const int di = rgb_format_index(dst_fmt);
    if (si >= 0 && di >= 0)
        k = kStraightTable[si][di];
    else
        k = select_yuv_kernel(src_fmt, dst_fmt);
    return k ? pick_convert_twin(kStraightTwins, src_fmt, dst_fmt, use_avx2, k) : k;
}

// The span views a constexpr array that lives for the whole run, so callers may keep it and have
// nothing to free.
std::span<const ConvertTwin> convert_twins()
{
    return kStraightTwins;
}

} // namespace pixel
