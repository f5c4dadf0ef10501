#pragma once
// Compile-time mapping from pixel format numbers to the layouts of
// kernel_rules.h, for the RGB formats that the conversion tables serve.

#include <array>
#include <cstdint>
#include <utility>

#include "pixel/kernel_rules.h"
#include "pixel/pixel_layout.h"

namespace pixel {
namespace {

// The fifteen RGB formats of the conversion tables, in format order.
constexpr std::array<uint32_t, 15> kRgbFormats = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16};

constexpr int rgb_format_index(uint32_t f)
{
    for (size_t i = 0; i < kRgbFormats.size(); ++i)
        if (kRgbFormats[i] == f)
            return static_cast<int>(i);
    return -1;
}

template <uint32_t F>
struct LayoutOf;
template <> struct LayoutOf<fmt::kArgb8> { using type = LArgb8; };
template <> struct LayoutOf<fmt::kRgba8> { using type = LRgba8; };
template <> struct LayoutOf<fmt::kRgb8> { using type = LRgb8; };
template <> struct LayoutOf<fmt::kBgr8> { using type = LBgr8; };
template <> struct LayoutOf<fmt::kRgbx8> { using type = LRgba8; };
template <> struct LayoutOf<fmt::kRgba16> { using type = LRgba16; };
template <> struct LayoutOf<fmt::kRgbx16> { using type = LRgba16; };
template <> struct LayoutOf<fmt::kRgba32f> { using type = LRgba32f; };
template <> struct LayoutOf<fmt::kRgbx32f> { using type = LRgba32f; };
template <> struct LayoutOf<fmt::kPlanarRgb8> { using type = LPlanar3<uint8_t>; };
template <> struct LayoutOf<fmt::kPlanarRgba8> { using type = LPlanar4<uint8_t>; };
template <> struct LayoutOf<fmt::kPlanarRgb16> { using type = LPlanar3<uint16_t>; };
template <> struct LayoutOf<fmt::kPlanarRgba16> { using type = LPlanar4<uint16_t>; };
template <> struct LayoutOf<fmt::kPlanarRgb32f> { using type = LPlanar3<float>; };
template <> struct LayoutOf<fmt::kPlanarRgba32f> { using type = LPlanar4<float>; };
template <uint32_t F>
using layout_of = typename LayoutOf<F>::type;

constexpr bool has_alpha(uint32_t f)
{
    return f == fmt::kArgb8 || f == fmt::kRgba8 || f == fmt::kRgba16 || f == fmt::kRgba32f ||
           f == fmt::kPlanarRgba8 || f == fmt::kPlanarRgba16 || f == fmt::kPlanarRgba32f;
}

constexpr bool is_rgbx(uint32_t f)
{
    return f == fmt::kRgbx8 || f == fmt::kRgbx16 || f == fmt::kRgbx32f;
}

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
