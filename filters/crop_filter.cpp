/*
 * Crops by making a view: the output frame points into the input's planes, and no pixel is copied.
 * Creation validates the margins and turns them into row and column offsets per plane; processing
 * adds these to the plane pointers of each input. Input frames must therefore have the size and
 * format given at creation, and the output is usable only as long as the input's buffers are.
 */
#include "filters/crop_filter.h"

#include "platform/log.h"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace filters {

// Accepts margins that fall on whole chroma samples. A crop of nothing and non-YUV formats pass at
// once, while packed YUV other than UYVY422 is refused. Planar formats are judged by plane 1: with
// a horizontal factor of 2, left 3 is refused and left 4 accepted.
bool crop_params_supported(const CropParams& p)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(p.pix_fmt));
    if (p.top == 0 && p.left == 0 && p.bottom == 0 && p.right == 0)
        return true;
    if (!(d.flags & PixFmtFlag_Yuv))
        return true;
    if (p.pix_fmt == PixFmt_PackedUYVY422) {
        platform::log_debug("Cas particulier UYVY\n");
        return (p.left % 2) == 0 && (p.right % 2) == 0;
    }
    if (p.pix_fmt == PixFmt_PackedUYVYA422)
        return false;
    if (!(d.flags & PixFmtFlag_Planar)) {
        platform::log_debug("Unsupported YUV Crop packed\n");
        return false;
    }
    const uint32_t h = d.hsub[1];
    const uint32_t v = d.vsub[1];
    if (h > 1 && (p.left % h != 0 || p.right % h != 0))
        return false;
    if (v > 1 && (p.top % v != 0 || p.bottom % v != 0))
        return false;
    return true;
}

void close_crop_filter(FilterNode* node)
{
    if (!node)
        return;
    delete static_cast<CropContext*>(node->context);
    node->context = nullptr;
}

FilterNode* create_crop_filter(const CropParams& params)
{
    if (!crop_params_supported(params)) {
        platform::log_debug("Unsupported crop fmt : %s\n", pix_fmt_name(static_cast<PixFmt>(params.pix_fmt)));
        throw std::runtime_error("Invalid crop fmt");
    }
    auto setup = [&](CropContext* ctx) -> VideoFrame* {
        video_frame_init(&ctx->output);
        ctx->output.is_view = 1;
        ctx->pix_fmt = params.pix_fmt;
        // Worked out in signed 64 bits so that oversized margins go negative instead of wrapping:
        // 100 - 60 - 50 is -10 and is rejected.
        const int64_t out_w = int64_t{params.width} - params.right - params.left;
        const int64_t out_h = int64_t{params.height} - params.bottom - params.top;
        if (out_w <= 0)
            throw std::runtime_error("Invalid horizontal crop");
        if (out_h <= 0)
            throw std::runtime_error("Invalid vertical crop");
        ctx->out_width = static_cast<uint32_t>(out_w);
        ctx->out_height = static_cast<uint32_t>(out_h);
        ctx->desc = get_pix_descriptor(static_cast<PixFmt>(params.pix_fmt));
        // Offsets start in full-resolution pixels and are then divided for subsampled planes. With
        // 4:2:0, top 10 and left 6 stay as they are for luma and become 5 and 3 for chroma.
        for (uint32_t i = 0; i < ctx->desc.planes && i < 4; ++i) {
            ctx->row_offset[i] = params.top;
            ctx->col_offset[i] = params.left;
        }
        if (params.pix_fmt == PixFmt_PackedUYVY422) {
            // One 4-byte group of two pixels is the descriptor's pixel.
            ctx->col_offset[0] = params.left / 2;
        } else {
            for (uint32_t i = 0; i < ctx->desc.planes && i < 4; ++i) {
                if (ctx->desc.hsub[i] > 1)
                    ctx->col_offset[i] = params.left / ctx->desc.hsub[i];
                if (ctx->desc.vsub[i] > 1)
                    ctx->row_offset[i] = params.top / ctx->desc.vsub[i];
            }
        }
        return &ctx->output;
    };
    return create_filter_node<CropContext>(FilterKind_Crop, process_crop_filter, close_crop_filter, setup);
}

void process_crop_filter(FilterNode* node)
{
    auto* ctx = node_context<CropContext>(node);
    const VideoFrame* in = node_input(node);
    uint8_t* planes[4] = {};
    int64_t linesizes[4] = {};
    for (uint32_t i = 0; i < ctx->desc.planes && i < 4; ++i) {
        linesizes[i] = in->linesize[i];
        // A missing plane stays null; adding an offset would turn it into a pointer that looks
        // valid.
        if (!in->planes[i])
            continue;
        // The 64-bit products avoid 32-bit overflow and allow a negative line size. Row 10, line
        // size 400, column 6 and 4 bytes per pixel give 4024.
        planes[i] = in->planes[i] + static_cast<int64_t>(ctx->row_offset[i]) * in->linesize[i] +
                    static_cast<int64_t>(ctx->col_offset[i]) * ctx->desc.bytes[i];
    }
    video_frame_wrap_planes(&ctx->output, planes, linesizes, ctx->out_width, ctx->out_height,
        static_cast<PixFmt>(ctx->pix_fmt));
    // Carried over by hand, as the wrap call is not given the frame number.
    ctx->output.frame_number = in->frame_number;
    node->output = &ctx->output;
}

} // namespace filters
