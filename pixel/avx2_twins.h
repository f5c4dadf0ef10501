#pragma once
// AVX2 twins that the lookups return but that are not called by name.
// Defined in the AVX2 sources; only reached after the processor check.

#include <cstdint>

#include <array>

#include "pixel/yuv_to_rgb.h"

namespace pixel {
using YuvToRgbTable = std::array<std::array<YuvToRgbKernel, 2>, kYuvSourceFormatCount>;
}

namespace pixel::avx2 {

#define VANTOREL_TWIN_DECL(name)                                                             \
    void name(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, \
              uint32_t, void*);

// Straight conversions between packed four-component formats. "rgbx" sources
// write the opaque maximum as alpha; the others convert the fourth component.
VANTOREL_TWIN_DECL(rgba8_to_rgba16)
VANTOREL_TWIN_DECL(rgbx8_to_rgba16)
VANTOREL_TWIN_DECL(rgba8_to_rgba32f)
VANTOREL_TWIN_DECL(rgbx8_to_rgba32f)
VANTOREL_TWIN_DECL(rgba16_to_rgba8)
VANTOREL_TWIN_DECL(rgbx16_to_rgba8)
VANTOREL_TWIN_DECL(rgba16_to_rgba32f)
VANTOREL_TWIN_DECL(rgbx16_to_rgba32f)
// These four use fused multiply-add.
VANTOREL_TWIN_DECL(rgba32f_to_rgba8)
VANTOREL_TWIN_DECL(rgbx32f_to_rgba8)
VANTOREL_TWIN_DECL(rgba32f_to_rgba16)
VANTOREL_TWIN_DECL(rgbx32f_to_rgba16)

// Packed UYVY to planar 4:2:2, 8 and 10-bit.
VANTOREL_TWIN_DECL(uyvy_to_yuv422)
VANTOREL_TWIN_DECL(uyvy_to_yuv422p10)

#undef VANTOREL_TWIN_DECL

// The AVX2 planar YUV to Packed RGBA8/RGBX8 kernels (pixel/yuv_to_rgb.h),
// by source format (in the order of kYuvSourceFormats) and
// without or with the alpha plane read into the target. Addresses only:
// nothing of the AVX2 sources runs before the processor check.
extern const YuvToRgbTable yuv_to_rgb_table;

} // namespace pixel::avx2
