#pragma once
// Scale filter (node kind 1): turns frames of one pixel format and size into
// frames of another, reading and writing alpha as premultiplied or straight,
// and making the target's alpha opaque when the source has none.
//
// At creation the node picks one engine (see scale_path.h): direct row
// kernels, swscale or zimg, each with optional conversion kernels before and
// after it. Every buffer is allocated at creation; processing a frame
// allocates nothing.

#include "media/alpha_mode.h"
#include "media/filter_graph.h"
#include "media/picture_colours.h"
#include "media/video_frame.h"
#include "pixel/pixel_kernels.h"
#include "pixel/yuv_to_rgb.h"

#include <cstdint>

struct SwsContext;
struct zimg_filter_graph;

namespace platform {
struct CpuFeatures;
}

enum ScaleQuality : uint32_t {
    ScaleQuality_Point = 0,
    ScaleQuality_Bilinear = 1,
    ScaleQuality_Bicubic = 2,
    ScaleQuality_Lanczos = 3,
};

enum ScaleEngine : uint32_t {
    ScaleEngine_Direct = 0,
    ScaleEngine_Swscale = 1,
    ScaleEngine_Zimg = 2,
    ScaleEngine_None = 3, // not chosen yet
};

enum AlphaConversionOp : uint32_t {
    AlphaOp_None = 0,
    AlphaOp_Premultiply = 1,
    AlphaOp_Unpremultiply = 2,
    AlphaOp_Keep = 3,
    AlphaOp_Unset = 4, // before the path search
};

struct ScaleParams {
    uint32_t src_pix_fmt;         // PixFmt of the incoming frames
    uint32_t src_full_range;      // 1: full range (YUV formats only)
    uint32_t src_chroma_location; // ScaleChroma; above 5 means left
    uint32_t src_color_matrix;    // ScaleMatrix: BT.601, BT.2020, anything else BT.709
    uint32_t src_alpha_mode;      // AlphaMode
    uint32_t src_width, src_height;
    uint32_t dst_pix_fmt;
    uint32_t dst_full_range;
    uint32_t dst_chroma_location;
    uint32_t dst_color_matrix;
    uint32_t dst_alpha_mode;
    uint32_t dst_width, dst_height;
    uint32_t quality;    // ScaleQuality
    uint32_t interlaced; // 0 progressive; 1 even lines are the top field; else bottom
    uint8_t no_direct_path; // 1 forbids the direct and half-size engines
    uint8_t allow_swscale;  // 1 lets the search try swscale
    uint8_t use_avx2;       // 1 lets the node use AVX2 kernels
};

// One plane of the direct engine's per-plane work: a plane copy or a depth
// converter, with its row length (bytes for a copy, samples for a converter)
// and row count.
struct ScalePlaneKernel {
    pixel::PlaneDepthKernel kernel;
    uint32_t row_length;
    uint32_t row_count;
};

inline constexpr uint32_t kMaxSwsBands = 8;

struct ScaleFilterContext {
    VideoFrame pre_frame;   // pre-conversion output (intermediate source format, source size)
    VideoFrame post_frame;  // post-conversion input (intermediate target format, target size)
    VideoFrame* out_frame;  // the node's output

    uint32_t src_width, src_height, dst_width, dst_height;
    uint32_t inter_src_pix_fmt, inter_dst_pix_fmt; // PixFmt_Undefined when none

    uint32_t src_pix_fmt, src_full_range, src_chroma_location, src_color_matrix, src_alpha_mode;
    uint32_t dst_pix_fmt, dst_full_range, dst_chroma_location, dst_color_matrix, dst_alpha_mode;
    uint32_t quality;
    uint32_t interlaced;

    uint8_t plane_mode;    // the direct engine runs per-plane kernels
    uint8_t fill_alpha;    // the output alpha plane is filled after processing
    uint8_t is_interlaced;
    uint8_t planes_cleared; // the node's own frames were zeroed before the first frame
    ScalePlaneKernel plane_kernels[4];

    uint32_t engine;   // ScaleEngine
    uint32_t alpha_op; // AlphaConversionOp

    zimg_filter_graph* zimg_graph[2]; // second one only for interlaced frames
    void* zimg_tmp[2];
    uint32_t inter_src_plane_count, inter_dst_plane_count;

    uint8_t allow_swscale;
    SwsContext* sws;
    // When swscale's rows are independent (same height, no plane subsampled
    // vertically), the picture is converted in horizontal bands side by side,
    // one context per band; sws is then band 0's.
    SwsContext* sws_bands[kMaxSwsBands];
    uint32_t sws_band_count; // 0: one context for the whole picture
    uint32_t sws_band_rows;  // rows of every band but the last (a multiple of 8)

    pixel::PixelConvertKernel pre_kernel;
    pixel::PixelConvertKernel post_kernel;
    pixel::AlphaFillKernel alpha_fill_kernel;
    // Direct engine: planar YUV to Packed RGBA8/RGBX8 at the same size, after
    // the pre-conversion kernel (packed 4:2:2 to planar) and before the
    // post-conversion kernel (an alpha operation), with the source's colours.
    pixel::YuvToRgbKernel yuv_kernel;
    pixel::YuvToRgbSetup yuv_setup;

    uint8_t avx2; // AVX2 kernels may be chosen
};

// One side of a conversion: pixel format, size and AlphaMode.
struct ScalePicture {
    uint32_t pix_fmt;
    uint32_t width, height;
    uint32_t alpha_mode;
};

// The one rule for the colours of a conversion. The source side takes the
// picture's range and chroma siting, and its matrix when it is a YUV picture
// tagged BT.601 or BT.2020; every other picture (untagged ones included) is
// BT.709. A
// YUV target keeps the source's colours; an RGB or grey target has none.
// Progressive pictures, every engine allowed.
ScaleParams scale_params_for(const ScalePicture& from, const ScaleColours& colours, const ScalePicture& to,
    uint32_t quality);

// Builds a scale node; throws std::runtime_error with the reason (nothing
// stays allocated then).
FilterNode* create_scale_filter(const ScaleParams& params);
void process_scale_filter(FilterNode* node);
void close_scale_filter(FilterNode* node);
void free_scale_context(ScaleFilterContext* ctx);

// Largest size of the source's aspect ratio inside a box.
void fit_size_keep_aspect(uint32_t* out_width, uint32_t* out_height, uint32_t src_width, uint32_t src_height,
                          uint32_t box_width, uint32_t box_height);

// False when a plane row of the format, at this width rounded up to 64
// pixels, would not fit a signed 32-bit line size.
bool pix_fmt_width_fits_int(PixFmt fmt, uint32_t width);

// Whether a node asked for AVX2 (use_avx2 == 1) may use it on a processor
// with these features.
bool scale_avx2_enabled(uint8_t use_avx2, const platform::CpuFeatures& features);
