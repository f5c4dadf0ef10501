/*
 * Lays frames over a background or scales their alpha, with the choices made once at creation and
 * the pixel work done by a row kernel per frame. Creation settles the output format, a mode (pass,
 * merge or factor) and the kernel, and keeps them in the node's context. Processing first checks
 * that the input has the size and format the kernel was chosen for, then runs the kernel over the
 * whole frame or over slices. The output frame belongs to the context and is reused from frame to
 * frame, so a result holds only until the next one is processed.
 */
#include "filters/bg_merge_filter.h"

#include "platform/cpu_features.h"
#include "platform/log.h"
#include "platform/system_info.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace filters {

namespace {

// What the slices of one frame share, read-only. It points into the stack of
// process_bg_merge_filter, so no slice may still use it once that function returns.
struct SliceJob {
    const VideoFrame* in;
    VideoFrame* out;
    uint32_t width;
    float factor;
    const float* colors;
    BgMergeRowKernel kernel;
};

// Points out at first_row of the four planes, with null for a plane that is absent or has no
// positive line size. The offset is computed in 64 bits because row times line size can pass 32
// bits in large frames.
void plane_rows(const VideoFrame* f, uint32_t first_row, uint8_t* out[4])
{
    for (uint32_t i = 0; i < 4; ++i) {
        if (!f->planes[i] || f->linesize[i] <= 0)
            out[i] = nullptr;
        else
            out[i] = f->planes[i] + int64_t{first_row} * f->linesize[i];
    }
}

} // namespace

bool bg_merge_avx2_usable(const platform::CpuFeatures& f)
{
    // os_avx_state needs OSXSAVE and both XCR0 bits (SSE state, bit 1, and
    // AVX state, bit 2); avx2 needs leaf 7 to be present.
    return f.os_avx_state && f.avx && f.avx2;
}

bool bg_merge_avx2_available()
{
    return bg_merge_avx2_usable(platform::cpu_features());
}

// Runs the kernel on rows first_row to first_row + row_count - 1. The pointers already start at
// the slice, but first_row is passed on as well: the checkerboard needs the row within the frame,
// or its pattern would start again at the top of each slice.
void bg_merge_slice(uint32_t first_row, uint32_t row_count, void* user)
{
    const auto* job = static_cast<const SliceJob*>(user);
    uint8_t* src[4];
    uint8_t* dst[4];
    plane_rows(job->in, first_row, src);
    plane_rows(job->out, first_row, dst);
    job->kernel(dst, src, job->out->linesize, job->in->linesize, job->in->width, row_count, job->factor,
        first_row, job->colors);
}

// Accepts a null node and one without a context. Clearing the pointer at the end makes a second
// close find nothing left to free.
void close_bg_merge_filter(FilterNode* node)
{
    if (!node)
        return;
    auto* ctx = static_cast<BgMergeContext*>(node->context);
    if (ctx) {
        video_frame_free(&ctx->output);
        delete ctx;
    }
    node->context = nullptr;
}

FilterNode* create_bg_merge_filter(const BgMergeParams& params)
{
    auto setup = [&](BgMergeContext* ctx) -> VideoFrame* {
        ctx->src_fmt = params.pix_fmt;
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->alpha_factor = params.alpha_factor;
        ctx->in_place = params.in_place;
        ctx->slice_threading = params.slice_threading;
        ctx->background = params.background;
        ctx->src_alpha_mode = params.src_alpha_mode;
        std::memcpy(ctx->color1, params.color1, sizeof(ctx->color1));
        std::memcpy(ctx->color2, params.color2, sizeof(ctx->color2));
        ctx->mode = BgMergeMode_Unset;
        ctx->kernel = nullptr;
        clear_slice_threading(&ctx->slices);

        // The comparison is exact: 0.999f counts as a factor and takes the factor kernels.
        const bool factor_one = params.alpha_factor == 1.0f; // NaN is not 1.0
        const uint32_t src = params.pix_fmt;
        // Over a real background the result is opaque, so the output is the RGBX format of the
        // same depth. Without a background a factor has to be stored somewhere, so even an RGBX
        // source gets an RGBA output; with factor 1 the format stays as it is.
        switch (params.background) {
        case BgMerge_Black:
        case BgMerge_White:
        case BgMerge_Checkerboard:
        case BgMerge_CustomColor:
        case BgMerge_CustomCheckerboard:
            if (src == PixFmt_PackedRGBA8 || src == PixFmt_PackedRGBX8)
                ctx->dst_fmt = PixFmt_PackedRGBX8;
            else if (src == PixFmt_PackedRGBA16LE || src == PixFmt_PackedRGBX16LE)
                ctx->dst_fmt = PixFmt_PackedRGBX16LE;
            else if (src == PixFmt_PackedRGBA32fLE || src == PixFmt_PackedRGBX32fLE)
                ctx->dst_fmt = PixFmt_PackedRGBX32fLE;
            else
                throw std::runtime_error("Unknown bg merge src format");
            break;
        case BgMerge_None:
            if (factor_one)
                ctx->dst_fmt = src;
            else if (src == PixFmt_PackedRGBA8 || src == PixFmt_PackedRGBX8)
                ctx->dst_fmt = PixFmt_PackedRGBA8;
            else if (src == PixFmt_PackedRGBA16LE || src == PixFmt_PackedRGBX16LE)
                ctx->dst_fmt = PixFmt_PackedRGBA16LE;
            else if (src == PixFmt_PackedRGBA32fLE || src == PixFmt_PackedRGBX32fLE)
                ctx->dst_fmt = PixFmt_PackedRGBA32fLE;
            else
                throw std::runtime_error("Unknown bg merge src format");
            break;
        default: throw std::runtime_error("Unknown background bg merge");
        }

        // Settled before the kernel is chosen below, since the choice reads ctx->avx2.
        ctx->avx2 = (params.use_avx2 == 1 && bg_merge_avx2_available()) ? 1 : 0;
        if (params.slice_threading == 1)
            compute_slice_threading(&ctx->slices, params.height, 1, 0);

        const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(src));
        // The order of these tests matters. A factor comes first because it changes pixels even
        // where the source has no alpha or is premultiplied over black; the pass cases below hold
        // only at factor 1.
        if (!factor_one) {
            ctx->mode = BgMergeMode_Factor;
            choose_bg_merge_factor_kernel(ctx);
        } else if (!(d.flags & PixFmtFlag_Alpha)) {
            ctx->mode = BgMergeMode_Pass;
        } else if (params.background == BgMerge_Black && params.src_alpha_mode == AlphaMode_PremultBlack) {
            ctx->mode = BgMergeMode_Pass; // premultiplied colours over black are the result
        } else if (params.background == BgMerge_None) {
            ctx->mode = BgMergeMode_Pass;
        } else {
            ctx->mode = BgMergeMode_Merge;
            choose_bg_merge_kernel(ctx);
        }
        // A null kernel means that the format and background have no row function. It is caught
        // here, before process_bg_merge_filter could call it.
        if (ctx->mode != BgMergeMode_Pass && !ctx->kernel)
            throw std::runtime_error("Unknown bg merge src format");

        ctx->output = video_frame_alloc();
        // In place the output gets no planes of its own; it is marked as a view and pointed at the
        // input for each frame.
        if (params.in_place == 0)
            video_frame_alloc_planes(ctx->output, params.width, params.height, static_cast<PixFmt>(ctx->dst_fmt), 1);
        else
            ctx->output->is_view = 1;
        return ctx->output;
    };
    return create_filter_node<BgMergeContext>(FilterKind_BgMerge, process_bg_merge_filter,
                                              close_bg_merge_filter, setup);
}

// Throws on an input that doesn't match the creation parameters, because the kernel was picked for
// exactly that format. Sets the node's output only when the frame is done.
void process_bg_merge_filter(FilterNode* node)
{
    auto* ctx = node_context<BgMergeContext>(node);
    if (!node->inputs)
        throw std::runtime_error("Invalid inputs");
    VideoFrame* in = node->inputs[0];
    if (!in)
        throw std::runtime_error("Invalid no frame bg merge");
    if (in->width != ctx->width) {
        platform::log_debug("Invalid src width bg merge : Found : %u ; Expected : %u\n", in->width, ctx->width);
        throw std::runtime_error("Invalid src width bg merge");
    }
    if (in->height != ctx->height) {
        platform::log_debug("Invalid src height bg merge : Found : %u ; Expected : %u\n", in->height, ctx->height);
        throw std::runtime_error("Invalid src height bg merge");
    }
    if (in->pix_fmt != ctx->src_fmt) {
        platform::log_debug("Invalid src pix fmt bg merge : Found : %s ; Expected : %s\n",
            pix_fmt_name(static_cast<PixFmt>(in->pix_fmt)), pix_fmt_name(static_cast<PixFmt>(ctx->src_fmt)));
        throw std::runtime_error("Invalid src pix fmt bg merge");
    }
    // Pass mode runs no kernel, so it doesn't need plane 0 to be readable here.
    if (ctx->mode != BgMergeMode_Pass && ctx->height > 0 &&
        (!in->planes[0] || in->linesize[0] <= 0 || !in->is_pixel_data))
        throw std::runtime_error("Invalid src plane bg merge");
    VideoFrame* out = ctx->output;
    // The view has to be taken before the kernel runs, since the kernel writes through out's
    // planes.
    if (ctx->in_place == 1)
        video_frame_make_view(out, in);
    // Set for each frame after the view is taken, so the output carries dst_fmt whatever format
    // the input has. Premultiplied RGBA over black, for example, passes with its pixels unchanged
    // and is only relabelled RGBX.
    out->pix_fmt = ctx->dst_fmt;

    if (ctx->mode == BgMergeMode_Pass) {
        // In place the view already shows the result, so only a separate output needs the copy.
        if (ctx->in_place == 0)
            video_frame_copy(out, in);
    } else if (ctx->slice_threading == 0) {
        // Both colours go into one array, the second from index 4 on, which is where the custom
        // checkerboard looks for it.
        const float colors[8] = {ctx->color1[0], ctx->color1[1], ctx->color1[2], ctx->color1[3], ctx->color2[0],
            ctx->color2[1], ctx->color2[2], ctx->color2[3]};
        SliceJob job{in, out, ctx->width, ctx->alpha_factor, colors, ctx->kernel};
        if (ctx->height > 0)
            bg_merge_slice(0, ctx->height, &job);
    } else {
        const float colors[8] = {ctx->color1[0], ctx->color1[1], ctx->color1[2], ctx->color1[3], ctx->color2[0],
            ctx->color2[1], ctx->color2[2], ctx->color2[3]};
        SliceJob job{in, out, ctx->width, ctx->alpha_factor, colors, ctx->kernel};
        // The slices read job and colors from this stack frame, so they must have finished before
        // this block ends.
        process_slice_threading(&ctx->slices, bg_merge_slice, &job);
    }
    node->output = out;
}

} // namespace filters
