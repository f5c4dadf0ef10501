#pragma once
// Pixel formats and the other identifiers the conversion kernels take.
//
// The kernels take formats as plain 32-bit values: PixFmt values, whose
// descriptor rows are in pixel/pix_fmt.h.

#include <cstdint>

#include "pixel/pix_fmt.h"

namespace pixel {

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
