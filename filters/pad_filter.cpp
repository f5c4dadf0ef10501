/*
 * Builds a larger frame around an input frame, plane by plane, with black or transparent margins.
 * Creation validates the format, works out the margins, picks a fill function with its values and
 * allocates one output frame in the context. Processing checks the input against those stored
 * sizes, then writes top rows, bordered picture rows and bottom rows. The same output frame is
 * reused on each run, so a later run overwrites the earlier picture.
 */
#include "filters/pad_filter.h"

#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace filters {

namespace {

// Reads the first sizeof(T) bytes of the fill value, which for a 64-bit fill_value entry are its
// low bytes on a little-endian machine. Going through memcpy lets rows start at addresses not
// aligned for T.
template <typename T>
void fill_repeat(uint8_t* row, const void* fill, uint32_t count)
{
    T v;
    std::memcpy(&v, fill, sizeof(T));
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(row + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
}

// Serves pixels of N bytes whose black is all zero, such as 3-byte RGB, which has no integer type
// of its size. The fill argument is ignored.
template <size_t N>
void fill_zero(uint8_t* row, const void*, uint32_t count)
{
    std::memset(row, 0, static_cast<size_t>(count) * N);
}

void fill_byte(uint8_t* row, const void* fill, uint32_t count)
{
    std::memset(row, *static_cast<const uint8_t*>(fill), count);
}

void fill_float_pixel(uint8_t* row, const void* fill, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(row + static_cast<size_t>(i) * 16, fill, 16);
}

// Each format accepted here has a case in choose_fill. Extend both lists together, since a format
// missing there would get no fill function.
bool padded_format(uint32_t fmt)
{
    switch (fmt) {
    case PixFmt_PackedRGBA8:
    case PixFmt_PackedRGB8:
    case PixFmt_PackedRGBX8:
    case PixFmt_PackedRGBA16LE:
    case PixFmt_PackedRGBX16LE:
    case PixFmt_PackedRGBA32fLE:
    case PixFmt_PackedRGBX32fLE:
    case PixFmt_PlanarRGB8:
    case PixFmt_PlanarRGBA8:
    case PixFmt_PlanarRGB16LE:
    case PixFmt_PlanarRGBA16LE:
    case PixFmt_PlanarGrey8: return true;
    default: return false;
    }
}

// Fill values and function of a format (the bytes of one pixel in memory order).
void choose_fill(PadContext* ctx, uint32_t fmt, bool transparent)
{
    // Zero is black for the colour planes, so the cases below need to set nothing but alpha or the
    // unused fourth channel.
    for (auto& v : ctx->fill_value)
        v = 0;
    switch (fmt) {
    case PixFmt_PackedRGBA8:
        // Little-endian memory holds this as 00 00 00 FF: three black channels, then opaque alpha.
        ctx->fill_value[0] = transparent ? 0 : 0xFF000000u;
        ctx->fill = fill_repeat<uint32_t>;
        break;
    case PixFmt_PackedRGBX8:
        // The fourth channel is no alpha here, so the transparent request is ignored and the byte
        // stays at full value.
        ctx->fill_value[0] = 0xFF000000u;
        ctx->fill = fill_repeat<uint32_t>;
        break;
    case PixFmt_PackedRGB8: ctx->fill = fill_zero<3>; break;
    case PixFmt_PackedRGBA16LE:
        ctx->fill_value[0] = transparent ? 0 : 0xFFFF000000000000ull;
        ctx->fill = fill_repeat<uint64_t>;
        break;
    case PixFmt_PackedRGBX16LE:
        ctx->fill_value[0] = 0xFFFF000000000000ull;
        ctx->fill = fill_repeat<uint64_t>;
        break;
    case PixFmt_PackedRGBA32fLE:
    case PixFmt_PackedRGBX32fLE: {
        const bool zero = transparent && fmt == PixFmt_PackedRGBA32fLE;
        ctx->fill_pixel[0] = ctx->fill_pixel[1] = ctx->fill_pixel[2] = 0.0f;
        ctx->fill_pixel[3] = zero ? 0.0f : 1.0f;
        ctx->fill = fill_float_pixel;
        break;
    }
    case PixFmt_PlanarRGB8:
    case PixFmt_PlanarGrey8: ctx->fill = fill_byte; break;
    case PixFmt_PlanarRGBA8:
        // Planar formats take one entry per plane; index 3 is the alpha plane, and entries 0 to 2
        // stay black.
        ctx->fill_value[3] = transparent ? 0 : 0xFF;
        ctx->fill = fill_byte;
        break;
    case PixFmt_PlanarRGB16LE: ctx->fill = fill_repeat<uint16_t>; break;
    case PixFmt_PlanarRGBA16LE:
        ctx->fill_value[3] = transparent ? 0 : 0xFFFF;
        ctx->fill = fill_repeat<uint16_t>;
        break;
    default: break;
    }
}

// Rounds up, so 5 columns at a subsampling of 2 give (5 + 1) / 2 = 3. The sum is made in 64 bits
// so that it cannot wrap; a divisor of 0 or 1 returns the value unchanged.
uint32_t ceil_div(uint32_t v, uint32_t d)
{
    return d > 1 ? static_cast<uint32_t>((uint64_t{v} + d - 1) / d) : v;
}

} // namespace

void close_pad_filter(FilterNode* node)
{
    if (!node)
        return;
    auto* ctx = static_cast<PadContext*>(node->context);
    if (ctx) {
        // The frame is a member of the context, so its planes are released before the context that
        // holds their pointers.
        video_frame_free_planes(&ctx->output);
        delete ctx;
    }
    node->context = nullptr;
}

FilterNode* create_pad_filter(const PadParams& params)
{
    if (!padded_format(params.pix_fmt)) {
        platform::log_error("Error, unknown pix fmt : %s\n", pix_fmt_name(static_cast<PixFmt>(params.pix_fmt)));
        throw std::runtime_error("Filter Pad : unsupported pix fmt");
    }
    auto setup = [&](PadContext* ctx) -> VideoFrame* {
        video_frame_init(&ctx->output);
        ctx->src_width = params.src_width;
        ctx->src_height = params.src_height;
        uint64_t out_w, out_h;
        // Exactly 1 selects the given margins; any other value centres the picture in the
        // destination size.
        if (params.explicit_margins == 1) {
            ctx->left = params.left;
            ctx->top = params.top;
            ctx->right = params.right;
            ctx->bottom = params.bottom;
            out_w = uint64_t{params.left} + params.src_width + params.right;
            out_h = uint64_t{params.top} + params.src_height + params.bottom;
            // The sums are 64-bit so that this test sees an overflow before the casts below would
            // cut it off.
            if (out_w > 0xFFFFFFFFull || out_h > 0xFFFFFFFFull)
                throw std::runtime_error("Pad filter : output too large");
        } else {
            // Must precede the unsigned subtractions below, which would wrap to huge margins for a
            // source larger than the destination.
            if (params.src_width > params.dst_width)
                throw std::runtime_error("Pad filter : src > dst W");
            if (params.src_height > params.dst_height)
                throw std::runtime_error("Pad filter : src > dst H");
            const uint32_t dh = params.dst_height - params.src_height;
            // An odd remainder goes to the top, and likewise to the left: padding 1077 rows to
            // 1080 leaves 3, so 2 go above and 1 below.
            ctx->top = dh / 2 + dh % 2;
            ctx->bottom = dh / 2;
            const uint32_t dw = params.dst_width - params.src_width;
            ctx->left = dw / 2 + dw % 2;
            ctx->right = dw / 2;
            out_w = params.dst_width;
            out_h = params.dst_height;
        }
        ctx->desc = get_pix_descriptor(static_cast<PixFmt>(params.pix_fmt));
        ctx->plane_count = ctx->desc.planes;
        // Bytes of picture data per row, without pitch padding: 1920 pixels of 4 bytes give 7680.
        // Processing uses it as copy length and as the smallest valid input pitch.
        for (uint32_t i = 0; i < ctx->plane_count && i < 4; ++i)
            ctx->src_row_bytes[i] = ceil_div(params.src_width, ctx->desc.hsub[i]) *
                                    ctx->desc.bytes[i];
        choose_fill(ctx, params.pix_fmt, params.transparent != 0);
        video_frame_alloc_planes(&ctx->output, static_cast<uint32_t>(out_w), static_cast<uint32_t>(out_h),
            static_cast<PixFmt>(params.pix_fmt), 1);
        return &ctx->output;
    };
    return create_filter_node<PadContext>(FilterKind_Pad, process_pad_filter, close_pad_filter, setup);
}

void process_pad_filter(FilterNode* node)
{
    auto* ctx = node_context<PadContext>(node);
    const VideoFrame* in = node_input(node);
    // The rows are read with the input's own pitch: the frame must hold the
    // size and format the node was built for.
    if (in->width != ctx->src_width || in->height != ctx->src_height)
        throw std::runtime_error("Pad filter : input size differs from the node's");
    if (in->pix_fmt != ctx->output.pix_fmt || in->is_pixel_data != 1)
        throw std::runtime_error("Pad filter : input pix fmt differs from the node's");

    VideoFrame* out = &ctx->output;
    for (uint32_t p = 0; p < ctx->plane_count && p < 4; ++p) {
        const uint32_t hs = ctx->desc.hsub[p], vs = ctx->desc.vsub[p];
        const uint32_t rows = ceil_div(ctx->src_height, vs);
        const uint32_t top = ceil_div(ctx->top, vs), bottom = ceil_div(ctx->bottom, vs);
        const uint32_t left = ceil_div(ctx->left, hs), right = ceil_div(ctx->right, hs);
        const uint32_t out_cols = ceil_div(out->width, hs);
        const uint32_t bpp = ctx->desc.bytes[p];
        const int64_t src_ls = in->linesize[p];
        if (!in->planes[p])
            throw std::runtime_error("Invalid inputs");
        // A negative line size describes rows stored bottom-up, so its magnitude is tested while
        // the signed value still moves the source pointer.
        const int64_t abs_ls = src_ls < 0 ? -src_ls : src_ls;
        if (rows > 0 && static_cast<uint64_t>(abs_ls) < ctx->src_row_bytes[p])
            throw std::runtime_error("Pad filter : input line size too small");
        // A float pixel takes 16 bytes and does not fit a fill_value entry, hence its separate
        // array.
        const void* fill = (ctx->output.pix_fmt == PixFmt_PackedRGBA32fLE ||
                               ctx->output.pix_fmt == PixFmt_PackedRGBX32fLE)
                               ? static_cast<const void*>(ctx->fill_pixel)
                               : static_cast<const void*>(&ctx->fill_value[p]);
        uint8_t* dst = out->planes[p];
        const int64_t dls = out->linesize[p];
        // dst runs on through the three loops, so their order sets the vertical layout. Margin
        // rows are filled across the full output width.
        for (uint32_t r = 0; r < top; ++r, dst += dls)
            ctx->fill(dst, fill, out_cols);
        const uint8_t* src = in->planes[p];
        for (uint32_t r = 0; r < rows; ++r, dst += dls, src += src_ls) {
            // With a left margin of 2 and 4-byte pixels, the picture starts at byte 8 and the
            // right margin follows directly after it. A zero margin writes nothing.
            ctx->fill(dst, fill, left);
            std::memcpy(dst + static_cast<size_t>(left) * bpp, src, ctx->src_row_bytes[p]);
            ctx->fill(dst + static_cast<size_t>(left) * bpp + ctx->src_row_bytes[p], fill, right);
        }
        for (uint32_t r = 0; r < bottom; ++r, dst += dls)
            ctx->fill(dst, fill, out_cols);
    }
    out->frame_number = in->frame_number;
    node->output = out;
}

} // namespace filters
