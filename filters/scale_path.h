#pragma once
// Conversion path search of the scale filter: decides once, at creation,
// which alpha operation applies, which engine runs, which intermediate
// formats it works in and which pixel kernels convert into and out of them.
//
// Preference order: a direct conversion at the same size (plane copies and
// depth converters, or YUV to Packed RGBA8/RGBX8 in a row kernel), an exact
// 2x2 halving of Packed RGBA8/RGBX8 frames, swscale, zimg.

#include "filters/scale_filter.h"
#include "media/pix_fmt.h"

// Fills the path fields of the context; throws "Can't find scaling path".
void find_scale_path(ScaleFilterContext& ctx, const ScaleParams& params);

// Single attempts; success leaves ctx.engine other than ScaleEngine_None.
void setup_direct_path(ScaleFilterContext& ctx);
void setup_swscale_path(ScaleFilterContext& ctx);
bool setup_plane_copy(ScaleFilterContext& ctx);
void assign_plane_depth_kernels(ScaleFilterContext& ctx, PixFmt from, PixFmt to, bool avx2);

// Alpha-less twin of a format (itself when there is none).
PixFmt no_alpha_pix_fmt(PixFmt fmt);
// Planar format holding the same components; throws for formats without one.
PixFmt planar_intermediate_pix_fmt(PixFmt fmt, bool keep_alpha);
// Format that swscale can take in place of this one; PixFmt_Undefined when none.
PixFmt swscale_pix_fmt(PixFmt fmt, bool keep_alpha);
