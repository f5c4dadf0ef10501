#pragma once
// Pixel format identifiers understood by the conversion kernels.
//
// The kernels take formats as plain 32-bit values so that this folder does
// not depend on the media model; the numbering is the media model's pixel
// format numbering, value for value.

#include <cstdint>

namespace pixel {

namespace fmt {
inline constexpr uint32_t kArgb8 = 0;          // "Packed ARGB8"
inline constexpr uint32_t kRgba8 = 1;          // "Packed RGBA8"
inline constexpr uint32_t kRgb8 = 2;           // "Packed RGB8"
inline constexpr uint32_t kBgr8 = 3;           // "Packed BGR8"
inline constexpr uint32_t kRgbx8 = 4;          // "Packed RGBX8"
inline constexpr uint32_t kRgba16 = 5;         // "Packed RGBA16 LE"
inline constexpr uint32_t kRgbx16 = 6;         // "Packed RGBX16 LE"
inline constexpr uint32_t kRgba32f = 7;        // "Packed RGBA32f LE"
inline constexpr uint32_t kRgbx32f = 8;        // "Packed RGBX32f LE"
inline constexpr uint32_t kPlanarRgb8 = 9;     // "Planar RGB8"
inline constexpr uint32_t kPlanarRgba8 = 10;   // "Planar RGBA8"
inline constexpr uint32_t kPlanarRgb10 = 11;   // "Planar RGB 10 bits LE"
inline constexpr uint32_t kPlanarRgb12 = 12;   // "Planar RGB 12 bits LE"
inline constexpr uint32_t kPlanarRgb16 = 13;   // "Planar RGB 16 bits LE"
inline constexpr uint32_t kPlanarRgba16 = 14;  // "Planar RGBA 16 bits LE"
inline constexpr uint32_t kPlanarRgb32f = 15;  // "Planar RGB 32f LE"
inline constexpr uint32_t kPlanarRgba32f = 16; // "Planar RGBA 32f LE"
inline constexpr uint32_t kGrey8 = 17;         // "Planar Grey8"
inline constexpr uint32_t kGrey10 = 18;        // "Planar Grey 10 bits LE"
inline constexpr uint32_t kGrey12 = 19;        // "Planar Grey 12 bits LE"
inline constexpr uint32_t kGrey16 = 20;        // "Planar Grey 16 bits LE"
inline constexpr uint32_t kGrey32f = 21;       // "Planar Grey 32f bits LE"
inline constexpr uint32_t kYuv420 = 22;        // "Planar YUV 420"
inline constexpr uint32_t kYuv422 = 23;        // "Planar YUV 422"
inline constexpr uint32_t kYuv444 = 24;        // "Planar YUV 444"
inline constexpr uint32_t kYuva420 = 25;       // "Planar YUVA 422" (laid out 4:2:0)
inline constexpr uint32_t kYuva444 = 26;       // "Planar YUVA 444"
inline constexpr uint32_t kYuv420p10 = 27;     // "Planar YUV 420 10 bits LE"
inline constexpr uint32_t kYuv422p10 = 28;     // "Planar YUV 422 10 bits LE"
inline constexpr uint32_t kYuv444p10 = 29;     // "Planar YUV 444 10 bits LE"
inline constexpr uint32_t kYuva444p10 = 30;    // "Planar YUVA 444 10 bits LE"
inline constexpr uint32_t kYuv422p12 = 31;     // "Planar YUV 422 12 bits LE"
inline constexpr uint32_t kYuv444p12 = 32;     // "Planar YUV 444 12 bits LE"
inline constexpr uint32_t kYuva444p12 = 33;    // "Planar YUVA 444 12 bits LE"
inline constexpr uint32_t kUyvy = 34;          // "Packed UYVY (422)"
inline constexpr uint32_t kV210 = 35;          // "Packed V210 (42210LE)"
inline constexpr uint32_t kUyvyA = 36;         // "Packed UYVY A (422)"
inline constexpr uint32_t kCmyk8 = 37;         // "Packed CMYK8"
inline constexpr uint32_t kCmyka8 = 38;        // "Packed CMYKA8"
inline constexpr uint32_t kUndefined = 39;     // "Undefined (Unknown)"
} // namespace fmt

// Sample types of a single plane, for the plane depth kernels and the
// alpha-plane fills. 10-bit and 12-bit samples sit in the low bits of
// little-endian 16-bit containers.
enum class PlaneSample : uint8_t { U8, U10, U12, U16, F32 };

// Where the chroma samples of a subsampled picture sit against its luma
// samples: H.273's chroma locations less one (zimg's numbering). Left and
// its two neighbours are co-sited with a luma column, the others sit halfway
// between two; vertically (4:2:0) the two top ones sit on a luma row, the
// two bottom ones on the next and the middle pair halfway between the two.
// A code past Bottom reads as Left.
namespace siting {
inline constexpr uint32_t kLeft = 0;
inline constexpr uint32_t kCenter = 1;
inline constexpr uint32_t kTopLeft = 2;
inline constexpr uint32_t kTop = 3;
inline constexpr uint32_t kBottomLeft = 4;
inline constexpr uint32_t kBottom = 5;
} // namespace siting

inline constexpr uint32_t chroma_siting_of(uint32_t code)
{
    return code <= siting::kBottom ? code : siting::kLeft;
}

// Where a chroma sample sits along a subsampled direction, among the luma
// samples it covers: 0 on the first of them, 1 halfway between the first
// and the last, 2 on the last (rows only).
inline constexpr uint32_t chroma_h_place(uint32_t code)
{
    return chroma_siting_of(code) % 2 == 0 ? 0u : 1u;
}
inline constexpr uint32_t chroma_v_place(uint32_t code)
{
    const uint32_t s = chroma_siting_of(code);
    return s <= siting::kCenter ? 1u : s <= siting::kTop ? 0u : 2u;
}

} // namespace pixel
