#pragma once
// Row kernels of the background merge: lay a packed RGBA frame over a
// background (black, white, checkerboard, custom colour or custom
// checkerboard) and/or apply an overall alpha factor. One kernel per
// combination of format family, alpha interpretation, background and factor
// case, chosen once when the node is built.

#include <cstdint>

namespace filters {

struct BgMergeContext;

// Only plane 0 of the pointer and line size arrays is used. `first_row` is the
// absolute index of the first row (the checkerboard phase); `colors` holds
// color1 then color2, four floats each.
using BgMergeRowKernel = void (*)(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dst_linesizes,
    const int64_t* src_linesizes, uint32_t width, uint32_t rows, float factor, uint32_t first_row,
    const float* colors);

// Kernel for a factor of exactly 1.0 / for any other factor, from the
// context's source format, alpha interpretation, background, in-place and
// AVX2 flags; stored in the context. Combinations the node never asks for
// leave no kernel (null).
void choose_bg_merge_kernel(BgMergeContext* ctx);
void choose_bg_merge_factor_kernel(BgMergeContext* ctx);

// The same choice, by value.
BgMergeRowKernel bg_merge_kernel_for(uint32_t pix_fmt, bool premultiplied, uint32_t background, bool factor_one,
    bool in_place, bool use_avx2);

} // namespace filters
