/*
 * Finds the transparent border of a frame, decides whether its alpha matters and passes the same
 * frame on as output. Creation picks a corner test, a row scan and an alpha need test to suit the
 * pixel format. In mode 1 the corner test can rule out a crop cheaply; otherwise the row scan
 * records one extent per row, and these are reduced to four margins. The findings go into the
 * node's result, reset for each frame, and with apply_to_frame also into the frame's jrect and
 * pix_fmt. The row buffer lives in the context and is reused between frames.
 */
#include "filters/crop_detect_filter.h"

#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace filters {

namespace {

// How the alpha sample of a format is found and judged.
struct AlphaU8 {
    // The templates below address the alpha of pixel x as planes[plane] + offset + x * step, with
    // step and offset in bytes. Here alpha has its own plane, one byte per pixel.
    static constexpr uint32_t plane = 3, step = 1, offset = 0;
    static bool empty(const uint8_t* p) { return *p == 0; }
};
struct PackedRgba8 {
    static constexpr uint32_t plane = 0, step = 4, offset = 3;
    static bool empty(const uint8_t* p) { return *p == 0; }
};
// Mask selects the bits that count as alpha. With 0x3FF a stored 0x0400 is empty, because only the
// ten low bits are looked at. The memcpy avoids an unaligned 16-bit read.
template <uint32_t Mask>
struct Alpha16 {
    static constexpr uint32_t plane = 3, step = 2, offset = 0;
    static bool empty(const uint8_t* p)
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return (v & Mask) == 0;
    }
};
struct PackedRgba16 {
    // Four 16-bit components make 8 bytes per pixel, and the fourth begins at byte 6.
    static constexpr uint32_t plane = 0, step = 8, offset = 6;
    static bool empty(const uint8_t* p) { return Alpha16<0xFFFF>::empty(p); }
};
struct AlphaF32 {
    static constexpr uint32_t plane = 3, step = 4, offset = 0;
    static bool empty(const uint8_t* p)
    {
        float v;
        std::memcpy(&v, p, 4);
        // Negative zero compares equal and is empty too; a NaN compares unequal and counts as
        // content.
        return v == 0.0f;
    }
};
struct PackedRgba32f {
    static constexpr uint32_t plane = 0, step = 16, offset = 12;
    static bool empty(const uint8_t* p) { return AlphaF32::empty(p); }
};

// Returns true when a row scan is worthwhile. If two diagonally opposite corners both have alpha,
// the smallest rectangle holding all content is already the whole frame, so no margin can exist.
// With only the two top corners filled, a bottom margin is still possible and the answer is true.
template <typename S>
bool corner_test(const VideoFrame* frame)
{
    uint8_t *tl[4], *tr[4], *bl[4], *br[4];
    frame_corner_pointers(tl, tr, bl, br, frame);
    const bool a = !S::empty(tl[S::plane] + S::offset);
    const bool b = !S::empty(tr[S::plane] + S::offset);
    const bool c = !S::empty(bl[S::plane] + S::offset);
    const bool d = !S::empty(br[S::plane] + S::offset);
    return !((a && d) || (b && c));
}

// Scans each row inwards from both ends, so pixels between the two outermost non-empty samples are
// not read. For width 8 with content at 2 and 5 it stores first 2 and end 6. Plane 3 is walked at
// full frame width and height, so a separate alpha plane must not be subsampled.
template <typename S>
void row_scanner(RowExtent* rows, uint8_t* const* planes, const int64_t* linesizes, uint32_t width, uint32_t height)
{
    const uint8_t* row = planes[S::plane] + S::offset;
    for (uint32_t y = 0; y < height; ++y, row += linesizes[S::plane]) {
        uint32_t first = 0;
        while (first < width && S::empty(row + size_t{first} * S::step))
            ++first;
        uint32_t end = width;
        // An entirely empty row skips the backward search and keeps first = end = width, the mark
        // by which the caller recognises it. Otherwise the search stops at the latest just after
        // first, which is known to be non-empty.
        if (first < width) {
            while (end > first && S::empty(row + size_t{end - 1} * S::step))
                --end;
        }
        rows[y].first = first;
        rows[y].end = end;
    }
}

// Sets both function pointers together or, for a format it does not know, returns false and leaves
// the context untouched. The two instantiations in a case must use the same alpha description, or
// the corner test would judge other samples than the scan.
bool choose_detection(CropDetectContext* ctx, uint32_t fmt)
{
    switch (fmt) {
    case PixFmt_PackedRGBA8:
        ctx->corner_test = corner_test<PackedRgba8>;
        ctx->row_scanner = row_scanner<PackedRgba8>;
        return true;
    case PixFmt_PackedRGBA16LE:
        ctx->corner_test = corner_test<PackedRgba16>;
        ctx->row_scanner = row_scanner<PackedRgba16>;
        return true;
    case PixFmt_PackedRGBA32fLE:
        ctx->corner_test = corner_test<PackedRgba32f>;
        ctx->row_scanner = row_scanner<PackedRgba32f>;
        return true;
    case PixFmt_PlanarRGBA8:
    case PixFmt_PlanarYUVA420:
    case PixFmt_PlanarYUVA444:
        ctx->corner_test = corner_test<AlphaU8>;
        ctx->row_scanner = row_scanner<AlphaU8>;
        return true;
    case PixFmt_PlanarRGBA16LE:
        ctx->corner_test = corner_test<Alpha16<0xFFFF>>;
        ctx->row_scanner = row_scanner<Alpha16<0xFFFF>>;
        return true;
    case PixFmt_PlanarRGBA32fLE:
        ctx->corner_test = corner_test<AlphaF32>;
        ctx->row_scanner = row_scanner<AlphaF32>;
        return true;
    case PixFmt_PlanarYUVA444_10LE:
        ctx->corner_test = corner_test<Alpha16<0x3FF>>;
        ctx->row_scanner = row_scanner<Alpha16<0x3FF>>;
        return true;
    case PixFmt_PlanarYUVA444_12LE:
        ctx->corner_test = corner_test<Alpha16<0xFFF>>;
        ctx->row_scanner = row_scanner<Alpha16<0xFFF>>;
        return true;
    default: return false;
    }
}

// Reads the fourth component of type T in each packed pixel of plane 0 and stops at the first one
// the predicate accepts. A frame that is opaque throughout is therefore the slowest case, and one
// without pixels gives false.
template <typename T, typename F>
bool any_pixel(const VideoFrame* f, uint32_t pixel_bytes, F not_opaque)
{
    const uint8_t* row = f->planes[0];
    for (uint32_t y = 0; y < f->height; ++y, row += f->linesize[0]) {
        for (uint32_t x = 0; x < f->width; ++x) {
            T a;
            std::memcpy(&a, row + size_t{x} * pixel_bytes + 3 * sizeof(T), sizeof(T));
            if (not_opaque(a))
                return true;
        }
    }
    return false;
}

bool frame_format_has_alpha(uint32_t fmt)
{
    return (get_pix_descriptor(static_cast<PixFmt>(fmt)).flags & PixFmtFlag_Alpha) != 0;
}

// Aligns a far margin (right or bottom) to the 4-pixel grid.
uint32_t align_far_margin(uint32_t margin, uint32_t size)
{
    // Rounding the margin down is enough when the size is a multiple of 4: size 12 and margin 5
    // give 4, so the kept edge is at 8.
    if (size % 4 == 0)
        return margin & ~3u;
    // For other sizes the kept edge itself is rounded up to the grid. Size 10 with margin 3 has
    // its edge at 7, moved to 8, which leaves a margin of 2. With margin 1 the edge 9 would move
    // to 12, beyond the frame, so the margin becomes 0. Rounding never cuts into content.
    const uint64_t edge = ((uint64_t{size} - margin) + 3) / 4 * 4;
    return edge >= size ? 0 : static_cast<uint32_t>(size - edge);
}

} // namespace

bool format_has_alpha(const VideoFrame* frame)
{
    return frame_format_has_alpha(frame->pix_fmt);
}

bool alpha_not_opaque_rgba8(const VideoFrame* f)
{
    return any_pixel<uint8_t>(f, 4, [](uint8_t a) { return a != 255; });
}

bool alpha_not_opaque_rgba16(const VideoFrame* f)
{
    return any_pixel<uint16_t>(f, 8, [](uint16_t a) { return a != 65535; });
}

bool alpha_not_opaque_rgba32f(const VideoFrame* f)
{
    // Written as a negated equality so that a NaN counts as not opaque, as do values above 1.
    return any_pixel<float>(f, 16, [](float a) { return !(a == 1.0f); });
}

// Fills four pointers per plane; entries beyond the format's planes stay null. Throws for a frame
// that is not marked as pixel data, before any address is computed.
void frame_corner_pointers(uint8_t* top_left[4], uint8_t* top_right[4], uint8_t* bottom_left[4],
    uint8_t* bottom_right[4], const VideoFrame* frame)
{
    if (!frame->is_pixel_data)
        throw std::runtime_error("Invalid data type video frame");
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(frame->pix_fmt));
    for (uint32_t i = 0; i < 4; ++i)
        top_left[i] = top_right[i] = bottom_left[i] = bottom_right[i] = nullptr;
    for (uint32_t i = 0; i < d.planes && i < 4; ++i) {
        // A subsampling factor of 0 is treated as 1, which also keeps the divisions below valid.
        // Plane sizes round up: width 5 with factor 2 gives 3 samples, so the last column is 2.
        const uint32_t hs = d.hsub[i] ? d.hsub[i] : 1;
        const uint32_t vs = d.vsub[i] ? d.vsub[i] : 1;
        const uint32_t w = (frame->width + hs - 1) / hs, h = (frame->height + vs - 1) / vs;
        const int64_t last_col = w ? int64_t{w - 1} * d.bytes[i] : 0;
        const int64_t last_row = h ? int64_t{h - 1} * frame->linesize[i] : 0;
        uint8_t* p = frame->planes[i];
        top_left[i] = p;
        top_right[i] = p + last_col;
        bottom_left[i] = p + last_row;
        bottom_right[i] = p + last_row + last_col;
    }
}

// Frees the row buffer before the context that owns it. The result is cast back to its type
// because the node holds an untyped pointer, and both pointers are cleared so that a repeated
// close finds nothing to free.
void close_crop_detect_filter(FilterNode* node)
{
    if (!node)
        return;
    auto* ctx = static_cast<CropDetectContext*>(node->context);
    if (ctx) {
        delete[] ctx->rows;
        delete ctx;
    }
    delete static_cast<CropDetectResult*>(node->result);
    node->context = nullptr;
    node->result = nullptr;
}

bool crop_detect_takes_pix_fmt(uint32_t pix_fmt)
{
    // Asks the same switch that creation uses, on a throwaway context, so the two cannot disagree
    // about a format.
    CropDetectContext probe{};
    return choose_detection(&probe, pix_fmt);
}

FilterNode* create_crop_detect_filter(const CropDetectParams& params)
{
    auto setup = [&](CropDetectContext* ctx, FilterNode* node) -> VideoFrame* {
        node->result = new CropDetectResult{};
        ctx->mode = params.mode;
        ctx->rgba_as_grey = params.rgba_as_grey;
        ctx->alpha_need_mode = params.alpha_need_mode;
        ctx->pix_fmt = params.pix_fmt;
        ctx->apply_to_frame = params.apply_to_frame;
        ctx->align_to_4 = params.align_to_4;
        // Default test, which looks only at the format flag. It stays in place for formats without
        // alpha, for need mode 0, and for alpha formats that have no pixel scan below.
        ctx->alpha_need_test = format_has_alpha;
        if (ctx->mode == 1 && !choose_detection(ctx, params.pix_fmt))
            platform::log_debug("Unsupported crop detect for pix fmt : %s\n", pix_fmt_name(static_cast<PixFmt>(params.pix_fmt)));
        if (params.rgba_as_grey == 1)
            throw std::runtime_error("not imp rgba as grey");
        // The need mode is looked at only for formats with alpha; for others an unknown mode
        // passes without an exception.
        if (frame_format_has_alpha(params.pix_fmt) && params.alpha_need_mode != 0) {
            if (params.alpha_need_mode != 1)
                throw std::runtime_error("not imp alpha need mode");
            switch (params.pix_fmt) {
            case PixFmt_PackedRGBA8: ctx->alpha_need_test = alpha_not_opaque_rgba8; break;
            case PixFmt_PackedRGBA16LE: ctx->alpha_need_test = alpha_not_opaque_rgba16; break;
            case PixFmt_PackedRGBA32fLE: ctx->alpha_need_test = alpha_not_opaque_rgba32f; break;
            default:
                platform::log_debug("Unsupported alpha need for pix fmt : %s\n",
                    pix_fmt_name(static_cast<PixFmt>(params.pix_fmt)));
                break;
            }
        }
        return nullptr;
    };
    return create_filter_node<CropDetectContext>(FilterKind_CropAlphaDetect, process_crop_detect_filter,
                                                 close_crop_detect_filter, setup);
}

void process_crop_detect_filter(FilterNode* node)
{
    auto* ctx = node_context<CropDetectContext>(node);
    auto* res = static_cast<CropDetectResult*>(node->result);
    if (!res)
        throw std::runtime_error("Invalid output info");
    VideoFrame* frame = node_input(node);
    if (frame->pix_fmt != ctx->pix_fmt)
        throw std::runtime_error("Unexpected pix fmt");

    // The input frame itself is the output, so the later changes to jrect and pix_fmt are made on
    // the upstream frame and not on a copy.
    node->output = frame;
    *res = CropDetectResult{};
    res->alpha_needed = 1;

    const uint32_t width = frame->width, height = frame->height;
    // Formats without a scan skip the detection: no crop is reported.
    if (ctx->mode == 1 && ctx->corner_test && ctx->row_scanner) {
        if (height > ctx->row_capacity) {
            // Pointer and capacity are cleared before the new allocation, so if it throws, close
            // does not free the old buffer a second time.
            delete[] ctx->rows;
            ctx->rows = nullptr;
            ctx->row_capacity = 0;
            ctx->rows = new RowExtent[height];
            ctx->row_capacity = height;
        }
        if (!ctx->rows)
            throw std::runtime_error("Invalid arr alpha index");
        if (width > 0 && ctx->corner_test(frame)) {
            ctx->row_scanner(ctx->rows, frame->planes, frame->linesize, width, height);
            const RowExtent* rows = ctx->rows;
            uint32_t top = 0;
            while (top < height && rows[top].first >= width)
                ++top;
            if (top == height) {
                res->fully_transparent = 1;
            } else {
                uint32_t bottom = 0;
                // Needs no bounds check: row top is known to have content, so the loop ends there
                // at the latest.
                while (rows[height - 1 - bottom].first >= width)
                    ++bottom;
                // Both margins start at the full width and shrink to the smallest found in any
                // row. Rows with first 2, end 6 and first 4, end 7 at width 8 give left 2 and
                // right 1.
                uint32_t left = width, right = width;
                for (uint32_t y = top; y < height - bottom; ++y) {
                    // An empty row between filled ones has end = width and would otherwise force
                    // the right margin to 0.
                    if (rows[y].first >= width)
                        continue;
                    if (rows[y].first < left)
                        left = rows[y].first;
                    if (width - rows[y].end < right)
                        right = width - rows[y].end;
                }
                if (ctx->align_to_4) {
                    // Near margins round down, which can only enlarge the kept area: 6 becomes 4.
                    top &= ~3u;
                    left &= ~3u;
                    right = align_far_margin(right, width);
                    bottom = align_far_margin(bottom, height);
                }
                // Tested after alignment, so a lone left margin of 3, rounded to 0, is not
                // reported as a crop.
                if (left || top || right || bottom) {
                    res->crop_found = 1;
                    res->left = left;
                    res->top = top;
                    res->right = right;
                    res->bottom = bottom;
                }
            }
        }
    }

    const bool has_alpha = frame_format_has_alpha(frame->pix_fmt);
    if (ctx->apply_to_frame == 1) {
        VideoFrameRect& jr = frame->jrect;
        auto set_empty = [&] {
            jr.flags = (jr.flags & ~uint32_t{VideoFrameRect_NoVisiblePixel | VideoFrameRect_Valid}) |
                       VideoFrameRect_NoVisiblePixel | VideoFrameRect_Valid;
            jr.x = jr.y = jr.w = jr.h = 0;
        };
        if (res->fully_transparent) {
            set_empty();
        } else if (has_alpha) {
            // Without a crop the margins are 0 and the rectangle covers the whole frame. Width 100
            // with left 8 and right 12 gives x 8 and w 80.
            const int64_t w = int64_t{width} - res->left - res->right;
            const int64_t h = int64_t{height} - res->top - res->bottom;
            if (w <= 0 || h <= 0) {
                set_empty();
            } else {
                jr.flags &= ~uint32_t{VideoFrameRect_NoVisiblePixel};
                jr.x = res->left;
                jr.y = res->top;
                jr.w = static_cast<uint32_t>(w);
                jr.h = static_cast<uint32_t>(h);
                if (uint64_t{jr.x} + jr.w > width) {
                    platform::log_debug("Invalid jrect horizontal : x : %u ; w : %u (width : %u)\n", jr.x, jr.w, width);
                    jr.flags &= ~uint32_t{VideoFrameRect_Valid};
                } else if (uint64_t{jr.y} + jr.h > height) {
                    platform::log_debug("Invalid jrect vertical : y : %u ; h : %u (height : %u)\n", jr.y, jr.h, height);
                    jr.flags &= ~uint32_t{VideoFrameRect_Valid};
                } else {
                    jr.flags |= VideoFrameRect_Valid;
                }
            }
        } else {
            jr.flags &= ~uint32_t{VideoFrameRect_Valid};
        }
    }

    res->alpha_needed = ctx->alpha_need_test(frame) ? 1 : 0;

    // For a format with alpha, only a pixel scan can answer 0, since the flag test returns true.
    // The pixels stay as they are; the frame is merely relabelled with the matching format that
    // ignores the fourth component.
    if (res->alpha_needed == 0 && ctx->apply_to_frame == 1 && has_alpha) {
        switch (frame->pix_fmt) {
        case PixFmt_PackedRGBA8: frame->pix_fmt = PixFmt_PackedRGBX8; break;
        case PixFmt_PackedRGBA16LE: frame->pix_fmt = PixFmt_PackedRGBX16LE; break;
        case PixFmt_PackedRGBA32fLE: frame->pix_fmt = PixFmt_PackedRGBX32fLE; break;
        default:
            platform::log_warning("WARNING : can't get no alpha pix fmt : %s\n", pix_fmt_name(static_cast<PixFmt>(frame->pix_fmt)));
            break;
        }
    }
}

} // namespace filters
