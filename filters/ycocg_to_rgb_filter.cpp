/*
 * Turns YCoCg pictures with half-size chroma into packed RGB in two passes: swscale first brings
 * the chroma planes to full size in an intermediate frame, then an integer row kernel mixes the
 * planes of that frame into the output. The source format, fixed when the node is created, decides
 * the intermediate format, the output format and the kernel together. Both frames belong to the
 * node's context and are written again for each input, so size and format are checked before
 * anything is touched. Only the second pass can be split into slices, since its rows do not depend
 * on each other.
 */
#include "filters/ycocg_to_rgb_filter.h"

#include "media/colour_scaler.h"
#include "media/slice_threading.h"
#include "media/video_frame.h"
#include "platform/log.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

// State kept from picture to picture. The formats and the kernel are chosen as one set in
// create_ycocg_to_rgb_filter and must stay matched, because the kernels disagree on which plane
// holds Co and on whether plane 3 is read.
struct YcocgContext {
    uint32_t width, height;
    uint8_t slice_threading;
    PixFmt source_fmt;
    int source_av_fmt;
    PixFmt intermediate_fmt;
    int intermediate_av_fmt;
    PixFmt output_fmt;
    YcocgRowKernel kernel;
    ColourScaler scaler;
    VideoFrame* intermediate;
    VideoFrame* output;
};

// AVPixelFormat numbers of the intermediate formats.
constexpr int kAvYuv444p = 5;
constexpr int kAvYuva444p = 79;

// The half-size Co and Cg planes are textures: each sample stands for a 2x2
// block of pixels and sits at its centre. Both sides take the same range and
// matrix, so the planes are only resampled.
constexpr ScaleColours kYcocgPlanes{ScaleRange_Limited, ScaleChroma_Center, ScaleMatrix_Bt709};

// Takes a partly filled context too: a null context is ignored, and a scaler that was never made
// is a null SwsContext, which swscale frees as a no-op.
void free_ycocg_context(YcocgContext* ctx)
{
    if (!ctx)
        return;
    video_frame_free(&ctx->intermediate);
    video_frame_free(&ctx->output);
    colour_scaler_free(&ctx->scaler);
    delete ctx;
}

// The kernels' sums run from -255 (0 - 127 - 128) to 511 (255 + 128 + 128), so they need int and a
// clamp before they fit a byte.
uint8_t clamp255(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

void ycocg_row_to_rgbx8(uint8_t* const target[4], const uint8_t* const source[4], uint32_t width)
{
    uint8_t* out = target[0];
    for (uint32_t i = 0; i < width; ++i) {
        // Chroma bytes are stored with an offset of 128, so 128 means no colour. Example: Y 100,
        // Cg byte 148 (+20) and Co byte 138 (+10) give R 90, G 120, B 70.
        const int y = source[0][i], cg = source[1][i] - 128, co = source[2][i] - 128;
        out[4 * i + 0] = clamp255(y - cg + co);
        out[4 * i + 1] = clamp255(y + cg);
        out[4 * i + 2] = clamp255(y - cg - co);
        out[4 * i + 3] = 255;
    }
}

void ycocg_row_to_rgba8(uint8_t* const target[4], const uint8_t* const source[4], uint32_t width)
{
    uint8_t* out = target[0];
    for (uint32_t i = 0; i < width; ++i) {
        // Co and Cg trade places here compared with the RGBX kernel; running the wrong kernel for
        // a format would swap the two chroma axes.
        const int y = source[0][i], co = source[1][i] - 128, cg = source[2][i] - 128;
        out[4 * i + 0] = clamp255(y - cg + co);
        out[4 * i + 1] = clamp255(y + cg);
        out[4 * i + 2] = clamp255(y - cg - co);
        out[4 * i + 3] = source[3][i];
    }
}

// Runs on one slice or on the whole picture. Slices share the job read-only and write separate
// rows, so they need no locking.
void convert_ycocg_rows(uint32_t first_row, uint32_t row_count, void* user)
{
    const YcocgRowJob& job = *static_cast<const YcocgRowJob*>(user);
    const uint8_t* src[4];
    uint8_t* dst[4];
    for (uint32_t p = 0; p < 4; ++p) {
        const VideoFrame* s = job.source;
        const VideoFrame* t = job.target;
        // One row offset serves every plane because the intermediate has full-height chroma. A
        // missing plane stays null and is not advanced below; the RGBX kernel never reads its
        // fourth source plane.
        src[p] = (s->planes[p] && s->linesize[p] > 0) ? s->planes[p] + static_cast<int64_t>(first_row) * s->linesize[p]
                                                     : nullptr;
        dst[p] = (t->planes[p] && t->linesize[p] > 0) ? t->planes[p] + static_cast<int64_t>(first_row) * t->linesize[p]
                                                     : nullptr;
    }
    for (uint32_t r = 0; r < row_count; ++r) {
        job.kernel(dst, src, job.source->width);
        for (uint32_t p = 0; p < 4; ++p) {
            if (src[p])
                src[p] += job.source->linesize[p];
            if (dst[p])
                dst[p] += job.target->linesize[p];
        }
    }
}

FilterNode* create_ycocg_to_rgb_filter(const YcocgToRgbParams& params)
{
    auto setup = [&](YcocgContext* ctx) -> VideoFrame* {
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->slice_threading = params.slice_threading;
        ctx->source_fmt = static_cast<PixFmt>(params.source_pix_fmt);
        if (params.source_pix_fmt == PixFmt_PlanarYUV420) {
            ctx->intermediate_fmt = PixFmt_PlanarYUV444;
            ctx->intermediate_av_fmt = kAvYuv444p;
            ctx->output_fmt = PixFmt_PackedRGBX8;
            ctx->kernel = ycocg_row_to_rgbx8;
        } else if (params.source_pix_fmt == PixFmt_PlanarYUVA420) {
            ctx->intermediate_fmt = PixFmt_PlanarYUVA444;
            ctx->intermediate_av_fmt = kAvYuva444p;
            ctx->output_fmt = PixFmt_PackedRGBA8;
            ctx->kernel = ycocg_row_to_rgba8;
        } else {
            throw std::runtime_error("Unsupported pix fmt ycocg_to_rgb");
        }
        ctx->intermediate = video_frame_alloc();
        // Allocated once at the configured size, which is why processing refuses an input of any
        // other size.
        video_frame_realloc_planes(ctx->intermediate, params.width, params.height, ctx->intermediate_fmt, 1);
        ctx->output = video_frame_alloc();
        video_frame_realloc_planes(ctx->output, params.width, params.height, ctx->output_fmt, 1);
        ctx->source_av_fmt = pix_fmt_to_av_pix_fmt(ctx->source_fmt);
        return ctx->output;
    };
    return create_filter_node<YcocgContext>(FilterKind_YcocgToRgb, process_ycocg_to_rgb_filter,
                                            close_ycocg_to_rgb_filter, setup);
}

void close_ycocg_to_rgb_filter(FilterNode* node)
{
    close_node_context<YcocgContext, free_ycocg_context>(node);
}

void process_ycocg_to_rgb_filter(FilterNode* node)
{
    auto* ctx = node_context<YcocgContext>(node);
    const VideoFrame* in = node_input(node);
    if (in->is_pixel_data != 1)
        throw std::runtime_error("Filter Ycocg : Unsupported pixel data");
    // The kernel and plane order were picked for this format, so another one cannot be handled
    // midway.
    if (in->pix_fmt != ctx->source_fmt) {
        platform::log_error("Error, unknown pix fmt : %s\n", pix_fmt_name(static_cast<PixFmt>(in->pix_fmt)));
        throw std::runtime_error("Filter Ycocg to rgb : unsupported pix fmt");
    }
    if (in->width != ctx->width || in->height != ctx->height)
        throw std::runtime_error("Filter Ycocg to rgb : unsupported resolution");

    const int w = static_cast<int>(ctx->width), h = static_cast<int>(ctx->height);
    // Both sides have the same size and differ only in chroma subsampling. The context is made on
    // the first picture and reused while these arguments stay equal.
    SwsContext* sws = colour_scaler_for(&ctx->scaler, ScalerSide{w, h, ctx->source_av_fmt, kYcocgPlanes},
        ScalerSide{w, h, ctx->intermediate_av_fmt, kYcocgPlanes}, SWS_BILINEAR);
    if (!sws)
        throw std::runtime_error("Fail to create scaler");
    const uint8_t* src[4];
    int src_ls[4];
    uint8_t* dst[4];
    int dst_ls[4];
    for (uint32_t p = 0; p < 4; ++p) {
        src[p] = in->planes[p];
        src_ls[p] = static_cast<int>(in->linesize[p]);
        dst[p] = ctx->intermediate->planes[p];
        dst_ls[p] = static_cast<int>(ctx->intermediate->linesize[p]);
    }
    // The whole picture must be resampled before any slice starts, as the row kernels read the
    // finished intermediate.
    sws_scale(sws, src, src_ls, 0, static_cast<int>(ctx->intermediate->height), dst, dst_ls);

    YcocgRowJob job{ctx->intermediate, ctx->output, ctx->kernel};
    if (ctx->slice_threading) {
        SliceThreadingInfo slices;
        compute_slice_threading(&slices, in->height, 1, 0);
        if (slices.slice_count > 1)
            process_slice_threading(&slices, convert_ycocg_rows, &job);
        else
            convert_ycocg_rows(0, in->height, &job);
    } else {
        convert_ycocg_rows(0, in->height, &job);
    }
    // Carries the input's error flags along, so a picture marked corrupt stays marked after
    // conversion.
    ctx->output->flags = in->flags;
    ctx->output->frame_number = in->frame_number;
    node->output = ctx->output;
}
