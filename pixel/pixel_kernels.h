#pragma once
// Pixel conversion kernels: row functions that convert a frame region from
// one pixel layout into another in one pass, plus plane copies, alpha-plane
// fills, plane depth converters and 2x2 half-size kernels.
//
// Kernels keep no state, allocate nothing and cannot fail; the caller owns
// all memory and has validated formats and sizes. Line sizes are signed byte
// distances between rows; a 16-bit plane advances by its line size rounded
// towards zero to a multiple of 2 bytes, a float plane to a multiple of 4.
// No alignment of planes or rows is required.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pixel/pixel_layout.h"

namespace pixel {

// dst_planes/src_planes: four plane pointers each (only the planes of the
// kernel's formats are used); dst_linesizes/src_linesizes: four line sizes;
// scratch: unused by every kernel of this folder, pass nullptr.
using PixelConvertKernel = void (*)(uint8_t* const* dst_planes, const uint8_t* const* src_planes,
                                    const int64_t* dst_linesizes, const int64_t* src_linesizes,
                                    uint32_t width, uint32_t height, void* scratch);

// Converts width samples in each of height rows of one plane.
using PlaneDepthKernel = void (*)(uint8_t* dst, const uint8_t* src, int64_t dst_linesize,
                                  int64_t src_linesize, uint32_t width, uint32_t height);

// Writes the opaque maximum into width samples of each of height rows.
using AlphaFillKernel = void (*)(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------
// Lookups. Formats are PixFmt values (see pix_fmt.h). A pair that
// the table does not list gives nullptr. With use_avx2 set, an entry that has
// an AVX2 twin gives the twin, provided the processor can run it (AVX2 with
// the OS's AVX state; twins that use fused multiply-add also need FMA);
// otherwise the baseline kernel is returned.

// Straight conversions (no alpha operation). *scratch_size, when given,
// receives the scratch size the kernel needs, which is always 0.
PixelConvertKernel select_convert_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2,
                                         size_t* scratch_size = nullptr);
// Colour multiplied by alpha on the way.
PixelConvertKernel select_premultiply_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2);
// Colour divided by alpha on the way.
PixelConvertKernel select_unpremultiply_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2);
// One converter per ordered pair of different sample types.
PlaneDepthKernel select_plane_depth_kernel(PlaneSample from, PlaneSample to, bool use_avx2);
// The fill of a sample type.
AlphaFillKernel select_alpha_fill_kernel(PlaneSample sample);

// Whether the processor runs the AVX2 twins, and those that also use FMA.
bool avx2_twins_usable();
bool fma_twins_usable();

// The AVX2 twins of the lookups, as data: each entry is what a lookup hands
// out for a pair when the processor runs the entry's instruction sets.
// Differential tests walk these lists, so a twin added to a lookup cannot go
// untested.
enum class TwinIsa { Avx2, Avx2Fma };

struct ConvertTwin {
    uint32_t src_fmt;
    uint32_t dst_fmt;
    // The source whose baseline kernel writes the same bytes as the twin:
    // src_fmt, or the RGBA source for the X targets of RGBX16 and RGBX32f
    // sources, whose own baseline writes an opaque X.
    uint32_t base_src_fmt;
    PixelConvertKernel twin;
    TwinIsa isa;
};

struct PlaneDepthTwin {
    PlaneSample from;
    PlaneSample to;
    PlaneDepthKernel twin;
    TwinIsa isa;
};

std::span<const ConvertTwin> convert_twins();      // of select_convert_kernel
std::span<const ConvertTwin> premultiply_twins();   // of select_premultiply_kernel
std::span<const ConvertTwin> unpremultiply_twins(); // of select_unpremultiply_kernel
std::span<const PlaneDepthTwin> plane_depth_twins(); // of select_plane_depth_kernel

// ---------------------------------------------------------------------------
// Kernels called by name.

// Packed RGBA8 -> Packed RGBA8/RGBX8, colour premultiplied by alpha.
void premultiply_rgba8(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void premultiply_rgba8_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
// Packed RGBA32f LE -> Packed RGBA32f/RGBX32f LE, colour premultiplied.
void premultiply_rgba32f(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void premultiply_rgba32f_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);

// A packed RGBA frame laid over black: colour premultiplied, alpha opaque.
// Source and target may be the same planes.
void premultiply_opaque_rgba8(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void premultiply_opaque_rgba8_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void premultiply_opaque_rgba16(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void premultiply_opaque_rgba32f(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void premultiply_opaque_rgba32f_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);

// Packed RGBAn -> Packed RGBAn/RGBXn, premultiplied colour made straight.
// The _avx2 twins of the 8 and 16-bit kernels need FMA as well.
void unpremultiply_rgba8(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void unpremultiply_rgba8_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void unpremultiply_rgba16(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void unpremultiply_rgba16_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void unpremultiply_rgba32f(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void unpremultiply_rgba32f_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);

// 2x2 average of a Packed RGBA8/RGBX8 frame: width and height are the
// source's; the target gets floor(width/2) x floor(height/2) pixels.
void half_size_rgba8(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void half_size_rgba8_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
// The same from Packed RGBX8 to Packed RGBA8, alpha 255.
void half_size_rgbx8_to_rgba8(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);
void half_size_rgbx8_to_rgba8_avx2(uint8_t* const*, const uint8_t* const*, const int64_t*, const int64_t*, uint32_t, uint32_t, void*);

// Copies row_bytes bytes of each of rows rows.
void copy_plane(uint8_t* dst, const uint8_t* src, int64_t dst_linesize, int64_t src_linesize,
                uint32_t row_bytes, uint32_t rows);

void fill_alpha_plane_8(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height);
void fill_alpha_plane_10(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height);
void fill_alpha_plane_12(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height);
void fill_alpha_plane_16(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height);
void fill_alpha_plane_32f(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height);

// Plane depth converters, plane_depth_<from>_to_<to>. Samples of a 10 or
// 12-bit source above its range are clamped to the maximum before an integer
// conversion and read as they are by a conversion to float.
#define VANTOREL_PLANE_DEPTH_DECL(name) \
    void name(uint8_t* dst, const uint8_t* src, int64_t dst_linesize, int64_t src_linesize, \
              uint32_t width, uint32_t height);
VANTOREL_PLANE_DEPTH_DECL(plane_depth_8_to_10)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_8_to_12)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_8_to_16)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_8_to_32f)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_10_to_8)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_10_to_12)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_10_to_16)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_10_to_32f)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_12_to_8)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_12_to_10)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_12_to_16)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_12_to_32f)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_16_to_8)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_16_to_10)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_16_to_12)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_16_to_32f)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_32f_to_8)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_32f_to_10)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_32f_to_12)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_32f_to_16)
// AVX2 twins; the float-to-integer ones need FMA as well.
VANTOREL_PLANE_DEPTH_DECL(plane_depth_8_to_10_avx2)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_8_to_16_avx2)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_8_to_32f_avx2)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_10_to_8_avx2)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_16_to_8_avx2)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_16_to_32f_avx2)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_32f_to_8_avx2)
VANTOREL_PLANE_DEPTH_DECL(plane_depth_32f_to_16_avx2)
#undef VANTOREL_PLANE_DEPTH_DECL

} // namespace pixel
