#pragma once
// Compile-time mapping from pixel formats to the layouts of kernel_rules.h,
// for the RGB formats that the conversion tables serve.

#include <array>
#include <cstdint>
#include <utility>

#include "pixel/kernel_rules.h"
#include "pixel/pix_fmt.h"
#include "pixel/pixel_layout.h"

namespace pixel {
namespace {

// The RGB formats of the conversion tables, in format order: those whose
// samples fill whole bytes (8 and 16 bits, float).
constexpr bool in_rgb_tables(const PixFmtRow& row)
{
    return (row.flags & PixFmtFlag_Rgb) && row.bits[0] % 8 == 0;
}

constexpr size_t kRgbFormatCount = [] {
    size_t n = 0;
    for (const PixFmtRow& row : kPixFmtRows)
        n += in_rgb_tables(row);
    return n;
}();
static_assert(kRgbFormatCount == 15, "the conversion tables are 15 x 15");

constexpr std::array<uint32_t, kRgbFormatCount> kRgbFormats = [] {
    std::array<uint32_t, kRgbFormatCount> formats{};
    size_t n = 0;
    for (const PixFmtRow& row : kPixFmtRows)
        if (in_rgb_tables(row))
            formats[n++] = row.fmt;
    return formats;
}();

constexpr int rgb_format_index(uint32_t f)
{
    for (size_t i = 0; i < kRgbFormats.size(); ++i)
        if (kRgbFormats[i] == f)
            return static_cast<int>(i);
    return -1;
}

template <uint32_t F>
struct LayoutOf;
template <> struct LayoutOf<PixFmt_PackedARGB8> { using type = LArgb8; };
template <> struct LayoutOf<PixFmt_PackedRGBA8> { using type = LRgba8; };
template <> struct LayoutOf<PixFmt_PackedRGB8> { using type = LRgb8; };
template <> struct LayoutOf<PixFmt_PackedBGR8> { using type = LBgr8; };
template <> struct LayoutOf<PixFmt_PackedRGBX8> { using type = LRgba8; };
template <> struct LayoutOf<PixFmt_PackedRGBA16LE> { using type = LRgba16; };
template <> struct LayoutOf<PixFmt_PackedRGBX16LE> { using type = LRgba16; };
template <> struct LayoutOf<PixFmt_PackedRGBA32fLE> { using type = LRgba32f; };
template <> struct LayoutOf<PixFmt_PackedRGBX32fLE> { using type = LRgba32f; };
template <> struct LayoutOf<PixFmt_PlanarRGB8> { using type = LPlanar3<uint8_t>; };
template <> struct LayoutOf<PixFmt_PlanarRGBA8> { using type = LPlanar4<uint8_t>; };
template <> struct LayoutOf<PixFmt_PlanarRGB16LE> { using type = LPlanar3<uint16_t>; };
template <> struct LayoutOf<PixFmt_PlanarRGBA16LE> { using type = LPlanar4<uint16_t>; };
template <> struct LayoutOf<PixFmt_PlanarRGB32fLE> { using type = LPlanar3<float>; };
template <> struct LayoutOf<PixFmt_PlanarRGBA32fLE> { using type = LPlanar4<float>; };
template <uint32_t F>
using layout_of = typename LayoutOf<F>::type;

// Builds a 15 x 15 table of kernels over the RGB formats; Entry<S, D>::get()
// gives the kernel of one pair or nullptr.
template <template <uint32_t, uint32_t> class Entry, class K, size_t SI, size_t... J>
constexpr std::array<K, 15> rgb_table_row(std::index_sequence<J...>)
{
    return {Entry<kRgbFormats[SI], kRgbFormats[J]>::get()...};
}

template <template <uint32_t, uint32_t> class Entry, class K, size_t... I>
constexpr std::array<std::array<K, 15>, 15> rgb_table(std::index_sequence<I...>)
{
    return {rgb_table_row<Entry, K, I>(std::make_index_sequence<15>{})...};
}

} // namespace
} // namespace pixel
