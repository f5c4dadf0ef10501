/*
 * Keeps the geometry of the preview and turns it, with the tile layout and the crop gizmos, into
 * one vertex array, and also reads and prepares the frame to show. gpu_pvw_ndc_rect derives the
 * image rectangle from the fit flag, zoom and pan, and both the pointer conversions and the vertex
 * build go through it. A requested frame is read, then gets a tile layout and, if its format needs
 * one, a conversion graph whose output is displayed in its place. The vertices use that tile
 * layout, so they have to be built again after a frame changes it.
 */
#include "ui/preview/gpu_pvw_view_state.h"

#include "filters/scale_filter.h"
#include "media/hap_codec_table.h"
#include "media/pix_fmt.h"
#include "platform/log.h"
#include "ui/kit/debug_line.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

void gpu_pvw_free_vertex_array(GpuPvwVertexArray* array)
{
    std::free(array->data);
    *array = GpuPvwVertexArray{};
}

GpuPvwViewState::~GpuPvwViewState()
{
    gpu_pvw_free_tile_layout(&tiles);
    // The graph is freed while the reader still exists, because the frames it was run on belong to
    // the reader.
    gpu_pvw_free_conversion(*this);
    frame_reader.reset();
}

bool gpu_pvw_has_image(const GpuPvwViewState& s)
{
    return s.image_width > 0 && s.image_height > 0 && s.view_width > 0 && s.view_height > 0;
}

// Scale from source to view pixels. In fit mode s.zoom plays no part and the tighter axis decides:
// a 1920x1080 image in a 960x960 view gives 960 / 1920 = 0.5. The divisions need sizes above 0,
// which gpu_pvw_has_image checks.
double gpu_pvw_effective_zoom(const GpuPvwViewState& s)
{
    if (!s.fit)
        return s.zoom;
    if (s.image_width / s.image_height >= s.view_width / s.view_height)
        return s.view_width / s.image_width;
    return s.view_height / s.image_height;
}

namespace {

// Shift that removes an empty margin on one axis (0 when none).
double margin_shift(double low, double high, double half)
{
    // The image sticks out past the high edge and leaves a gap at the low one. The smaller
    // distance wins, so closing the gap does not open one opposite: low -50, high 250, half 100
    // gives -min(150, 50) = -50, hence -100 to 200. An image that lies inside the view on this
    // axis matches neither case and may sit anywhere in it.
    if (high > half && low > -half)
        return -std::min(high - half, low + half);
    if (high < half && low < -half)
        return std::min(half - high, -(low + half));
    return 0.0;
}

} // namespace

GpuPvwNdcRect gpu_pvw_ndc_rect(GpuPvwViewState& s)
{
    const double W = s.view_width, H = s.view_height, w = s.image_width, h = s.image_height;
    if (s.fit) {
        // The wider of the two aspect ratios fills its axis and the other axis shrinks by their
        // quotient. A 2000x1000 image in a square view has a = 2 and r = 1, so it spans -1 to 1
        // across and 0.5 to -0.5 down.
        const double a = w / h, r = W / H;
        if (a == r)
            return {-1, 1, 1, -1};
        if (a > r)
            return {-1, 1, r / a, -r / a};
        return {-a / r, a / r, 1, -1};
    }
    const double Z = s.zoom;
    // Edges in view pixels measured from the view centre with y upwards, so a positive pan_y moves
    // the image up.
    double left = -w / 2 * Z + s.pan_x, right = w / 2 * Z + s.pan_x;
    double top = h / 2 * Z + s.pan_y, bottom = -h / 2 * Z + s.pan_y;
    const double dx = margin_shift(left, right, W / 2);
    const double dy = margin_shift(bottom, top, H / 2);
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    // The correction goes back into the pan. Otherwise a drag past the limit would pile up in
    // pan_x and pan_y and have to be undone before the image moved again.
    s.pan_x += dx;
    s.pan_y += dy;
    return {left / (W / 2), right / (W / 2), top / (H / 2), bottom / (H / 2)};
}

// Subtracts the image's top-left corner from the view point and divides by the zoom. The zoom has
// to be the effective one, since s.zoom is stale in fit mode. In a 1000x1000 view fitting a
// 2000x1000 image, the point (500, 500) at zoom 0.5 gives (1000, 500). The result is not clamped,
// so a point beside the image lands outside the source.
QPointF gpu_pvw_view_to_source(GpuPvwViewState& s, QPointF p, double zoom)
{
    const GpuPvwNdcRect r = gpu_pvw_ndc_rect(s);
    const double W = s.view_width, H = s.view_height;
    return QPointF((p.x() / W - (r.left + 1) / 2) * W / zoom, (p.y() / H - (1 - r.top) / 2) * H / zoom);
}

QPointF gpu_pvw_view_center(const GpuPvwViewState& s)
{
    return QPointF(s.view_width / 2, s.view_height / 2);
}

void gpu_pvw_fit_view(GpuPvwViewState& s)
{
    s.fit = 1;
    s.zoom = 1.0;
    s.pan_x = s.pan_y = 0;
}

void gpu_pvw_center_view(GpuPvwViewState& s)
{
    s.pan_x = s.pan_y = 0;
}

static const double kZoomChoices[6] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0};

void gpu_pvw_set_zoom_choice(GpuPvwViewState& s, int choice)
{
    if (choice == 0) {
        gpu_pvw_fit_view(s);
        return;
    }
    s.fit = 0;
    if (choice >= 1 && choice <= 6) {
        s.zoom = kZoomChoices[choice - 1];
    } else {
        platform::log_debug("Unknown combo val : %ld\n", static_cast<long>(choice));
        s.zoom = 1.0;
    }
}

// Exact comparison works because the choices are powers of two: they are copied from the table,
// and doubling or halving them stays exact. Zooming in from 2.0 still finds 4.0 as choice 6, while
// 8.0 or a stepped value such as 1.1 returns -1.
int gpu_pvw_get_zoom_choice(const GpuPvwViewState& s)
{
    if (s.fit)
        return 0;
    for (int i = 0; i < 6; ++i) {
        if (s.zoom == kZoomChoices[i])
            return i + 1;
    }
    return -1;
}

void gpu_pvw_zoom_to_at(GpuPvwViewState& s, double new_zoom, QPointF p)
{
    if (!gpu_pvw_has_image(s))
        return;
    const double Z = gpu_pvw_effective_zoom(s);
    // The source point has to be taken before fit and zoom change, as the conversion reads the old
    // rectangle from the state.
    QPointF q = gpu_pvw_view_to_source(s, p, Z);
    s.fit = 0;
    // A zoom of 0 would make every later conversion divide by zero.
    s.zoom = new_zoom > 0 ? new_zoom : Z;
    // A pointer beside the image anchors the zoom on the nearest image edge.
    q.setX(std::clamp(q.x(), 0.0, s.image_width));
    q.setY(std::clamp(q.y(), 0.0, s.image_height));
    // With no pan the image is centred, and a centred image needs no margin shift, so the
    // rectangle below is the plain one for the new zoom. The pan is then whatever brings source
    // point q back under p. The signs differ between the axes because view y runs down and pan_y
    // up. The margin limit is applied by the next gpu_pvw_ndc_rect call.
    s.pan_x = s.pan_y = 0;
    const GpuPvwNdcRect r = gpu_pvw_ndc_rect(s);
    const double Zn = s.zoom;
    s.pan_x = -(r.left + 1) / 2 * s.view_width - Zn * q.x() + p.x();
    s.pan_y = (1 - r.top) / 2 * s.view_height + Zn * q.y() - p.y();
}

void gpu_pvw_zoom_in_at(GpuPvwViewState& s, QPointF anchor)
{
    gpu_pvw_zoom_to_at(s, 2 * gpu_pvw_effective_zoom(s), anchor);
}

void gpu_pvw_zoom_out_at(GpuPvwViewState& s, QPointF anchor)
{
    gpu_pvw_zoom_to_at(s, 0.5 * gpu_pvw_effective_zoom(s), anchor);
}

void gpu_pvw_zoom_by_at(GpuPvwViewState& s, double step, QPointF anchor)
{
    // The step is added, not multiplied. A step of -0.25 at zoom 0.125 gives a negative sum, which
    // leaves the zoom at 0.125.
    gpu_pvw_zoom_to_at(s, gpu_pvw_effective_zoom(s) + step, anchor);
}

namespace {

void put_vertex(float* v, double x, double y, float u, float t)
{
    v[0] = static_cast<float>(x);
    v[1] = static_cast<float>(y);
    v[2] = 0.0f;
    v[3] = u;
    v[4] = t;
}

// Corners go bottom-left, top-left, bottom-right, top-right, the order in which a triangle strip
// covers the rectangle. Texture row 0 is at the top.
void put_quad(float* v, double l, double r, double t, double b)
{
    put_vertex(v, l, b, 0, 1);
    put_vertex(v + 5, l, t, 0, 0);
    put_vertex(v + 10, r, b, 1, 1);
    put_vertex(v + 15, r, t, 1, 0);
}

} // namespace

bool gpu_pvw_build_vertices(GpuPvwViewState& s, GpuPvwVertexArray* array, GpuPvwDrawRanges* ranges)
{
    if (!ranges) {
        platform::log_debug("Gpu Draw vertex NULL\n");
        return false;
    }
    // Cleared before the checks below, so a failed build leaves no range pointing at old vertices.
    for (GpuPvwDrawRange& r : *ranges)
        r = GpuPvwDrawRange{};
    if (!array) {
        platform::log_error("ERROR : Null float arr or draw info\n");
        return false;
    }
    if (s.source_width == 0 || s.source_height == 0 || s.view_width <= 0 || s.view_height <= 0)
        return false;

    // Slots in order: image 4, tiles 4 each, outlines 10 each, selected fill 4, handles 36. Tiles
    // and gizmos count as at least one, so 2 tiles and no gizmo need 4 * 13 + 10 = 62 vertices. A
    // change to a slot size has to be made here and in the offsets below.
    const uint32_t tiles = std::max<uint32_t>(s.tiles.count, 1);
    const uint32_t gizmos = std::max<uint32_t>(static_cast<uint32_t>(s.gizmos.size()), 1);
    const uint32_t needed = 4 * (tiles + 11) + 10 * gizmos;
    if (array->capacity < needed) {
        // The old block is released only after the new one exists, so a throw leaves the array as
        // it was. The content need not be copied, since all of it is rewritten.
        auto* data = static_cast<float*>(std::malloc(sizeof(float) * kGpuPvwFloatsPerVertex * needed));
        if (!data)
            throw std::bad_alloc();
        std::free(array->data);
        array->data = data;
        array->capacity = needed;
    }
    array->count = needed;
    std::fill(array->data, array->data + static_cast<size_t>(needed) * kGpuPvwFloatsPerVertex, 0.0f);

    const GpuPvwNdcRect rect = gpu_pvw_ndc_rect(s);
    float* v = array->data;
    put_quad(v, rect.left, rect.right, rect.top, rect.bottom);
    (*ranges)[GpuPvwDrawRange_Image] = {0, 4};

    int next = 4;
    if (s.tiles.count > 0) {
        const double L = rect.left, R = rect.right, T = rect.top, B = rect.bottom;
        for (uint32_t i = 0; i < s.tiles.count; ++i) {
            const float* nr = s.tiles.tiles[i].rect;
            // Tile fractions count down from the top of the image. B - T is negative, so adding it
            // moves down.
            const double left = L + (R - L) * nr[0];
            const double top = T + (B - T) * nr[1];
            const double right = left + (R - L) * nr[2];
            const double bottom = top + (B - T) * nr[3];
            put_quad(v + static_cast<size_t>(next + 4 * i) * kGpuPvwFloatsPerVertex, left, right, top, bottom);
        }
        (*ranges)[GpuPvwDrawRange_Tiles] = {next, static_cast<int>(4 * s.tiles.count)};
    }
    // Skips the reserved tile slot even when there are no tiles, which keeps the offsets in step
    // with the size computed above.
    next = 4 + 4 * static_cast<int>(tiles);

    // Derived again from the gizmos' own flags on each build. If several are selected, the last
    // one gets the fill and the handles.
    s.selected_gizmo = -1;
    for (size_t i = 0; i < s.gizmos.size(); ++i)
        if (s.gizmos[i].selected)
            s.selected_gizmo = static_cast<int>(i);
    if (!s.gizmos.empty()) {
        for (size_t i = 0; i < s.gizmos.size(); ++i)
            gpu_pvw_put_outline(v + static_cast<size_t>(next + 10 * static_cast<int>(i)) * kGpuPvwFloatsPerVertex, s,
                                rect, s.gizmos[i]);
        (*ranges)[GpuPvwDrawRange_CropOutlines] = {next, static_cast<int>(10 * s.gizmos.size())};
    }
    next += 10 * static_cast<int>(gizmos);
    if (s.selected_gizmo >= 0) {
        const GpuPvwCropGizmo& g = s.gizmos[static_cast<size_t>(s.selected_gizmo)];
        gpu_pvw_put_selected_fill(v + static_cast<size_t>(next) * kGpuPvwFloatsPerVertex, s, rect, g);
        (*ranges)[GpuPvwDrawRange_SelectedFill] = {next, 4};
        gpu_pvw_put_handles(v + static_cast<size_t>(next + 4) * kGpuPvwFloatsPerVertex, s, rect, g);
        (*ranges)[GpuPvwDrawRange_Handles] = {next + 4, 36};
    }
    return true;
}

// ---------------------------------------------------------------------------

bool gpu_pvw_is_displayable_format(uint32_t f)
{
    switch (f) {
    case PixFmt_PackedARGB8:
    case PixFmt_PackedRGBA8:
    case PixFmt_PackedRGBX8:
    case PixFmt_PlanarYUV444:
    case PixFmt_PlanarYUV444_10LE:
    case PixFmt_PlanarYUVA444_10LE:
    case PixFmt_PlanarYUV444_12LE:
    case PixFmt_PlanarYUVA444_12LE: return true;
    default: return false;
    }
}

// Each format returned here also passes gpu_pvw_is_displayable_format. YUV with alpha goes to 10
// bits even from 8, as that list has no 8-bit YUV format with alpha. RGB ends at 8 bits whatever
// its depth.
uint32_t gpu_pvw_conversion_target(uint32_t pix_fmt)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(pix_fmt));
    const bool yuv = d.flags & PixFmtFlag_Yuv;
    const bool alpha = d.flags & PixFmtFlag_Alpha;
    // YUV stays YUV, at 10 bits for a picture of more than 8.
    if (yuv)
        return alpha ? PixFmt_PlanarYUVA444_10LE : d.bits[0] > 8 ? PixFmt_PlanarYUV444_10LE : PixFmt_PlanarYUV444;
    return alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
}

void gpu_pvw_free_conversion(GpuPvwViewState& s)
{
    if (s.conversion_graph)
        filter_graph_free(s.conversion_graph);
    // The key is cleared with the graph, so the reuse test in gpu_pvw_prepare_frame cannot match a
    // graph that is gone.
    s.conversion_graph = nullptr;
    s.conversion_pix_fmt = PixFmt_Undefined;
    s.conversion_width = s.conversion_height = 0;
}

void gpu_pvw_prepare_frame(GpuPvwViewState& s)
{
    const VideoFrame* f = s.decoded_frame;
    if (!f) {
        platform::log_debug("DEV ?? : No demuxing frame in scale builder\n");
        gpu_pvw_free_conversion(s);
        return;
    }
    const bool texture = video_frame_holds_textures(*f);
    if (texture || gpu_pvw_is_displayable_format(f->pix_fmt)) {
        gpu_pvw_free_conversion(s);
        // The layout is keyed by one of two values: the texture kind for texture frames, the pixel
        // format for raw ones. The other is set to its neutral value.
        gpu_pvw_build_tile_layout(&s.tiles, s.source_width, s.source_height, s.max_tile_width, s.max_tile_height,
                                  texture ? static_cast<uint32_t>(PixFmt_Undefined) : f->pix_fmt,
                                  texture ? f->data_kind : static_cast<uint32_t>(VideoFrameUnknown));
        return;
    }
    // Frames of the same size and format share one graph, so a run of frames builds it once.
    if (s.conversion_graph && s.conversion_width == f->width && s.conversion_height == f->height &&
        s.conversion_pix_fmt == f->pix_fmt)
        return;
    gpu_pvw_free_conversion(s);
    try {
        const uint32_t target = gpu_pvw_conversion_target(f->pix_fmt);
        // A YUV picture stays YUV, with the colours the render takes it in;
        // the shaders convert it with them.
        const ScaleParams p = scale_params_for(ScalePicture{f->pix_fmt, f->width, f->height, AlphaMode_Unknown},
            s.colours, ScalePicture{target, f->width, f->height, AlphaMode_Unknown}, ScaleQuality_Bilinear);
        FilterGraph* graph = filter_graph_alloc(1, 1);
        // Stored in the state at once, so the handlers below free it if a later step throws.
        s.conversion_graph = graph;
        filter_graph_add(graph, create_scale_filter(p));
        gpu_pvw_build_tile_layout(&s.tiles, s.source_width, s.source_height, s.max_tile_width, s.max_tile_height,
                                  target, VideoFrameUnknown);
        // The key is recorded only when there are tiles. With an empty layout the next call fails
        // the reuse test and builds again.
        if (s.tiles.count > 0) {
            s.conversion_width = f->width;
            s.conversion_height = f->height;
            s.conversion_pix_fmt = f->pix_fmt;
        }
    } catch (const std::bad_alloc&) {
        platform::log_error("ERR : Fail to create scaling\n");
        gpu_pvw_free_conversion(s);
    } catch (const std::exception&) {
        platform::log_error("ERR : Fail to create scaling\n");
        gpu_pvw_free_conversion(s);
    }
}

void gpu_pvw_set_source_colours(GpuPvwViewState& s, const GpuPvwSourceInfo& info)
{
    s.has_alpha = info.has_alpha ? 1 : 0;
    s.alpha_mode = info.alpha_mode == 2 ? 0 : info.alpha_mode;
    s.colours = info.colours;
}

int gpu_pvw_range_code(const GpuPvwViewState& s)
{
    return s.colours.range == ScaleRange_Full ? 1 : 0;
}

// Returns true after a failed read too: the displayed frame is then null, and the caller has to
// react to that as well. An index of -1 means no frame and equals no requested index, since n is
// unsigned and widened before the comparison.
bool gpu_pvw_read_at_index(GpuPvwViewState& s, uint32_t n)
{
    if (static_cast<int64_t>(n) == s.current_frame_index)
        return false;
    if (!s.frame_reader) {
        platform::log_debug("no frame access\n");
        return false;
    }
    try {
        s.decoded_frame = s.frame_reader->read_frame(n);
        if (!s.decoded_frame)
            throw std::runtime_error("No frame get");
        // Takes the number the frame carries, not n. If the reader returns a different frame,
        // asking for n again reads again.
        s.current_frame_index = s.decoded_frame->frame_number;
        gpu_pvw_prepare_frame(s);
        // Preparing comes first because it decides whether a graph exists for this frame.
        if (s.conversion_graph) {
            VideoFrame* in = s.decoded_frame;
            filter_graph_run(s.conversion_graph, &in, 1);
            s.displayed_frame = s.conversion_graph->output;
        } else {
            s.displayed_frame = s.decoded_frame;
        }
        if (s.tiles.count == 0) {
            kit::debug_line() << "No tiles after rebuild";
            s.current_frame_index = -1;
        }
    } catch (...) {
        platform::log_error("Error get frame at index : %u\n", n);
        s.decoded_frame = nullptr;
        s.displayed_frame = nullptr;
        // A later request for the same index reads again.
        s.current_frame_index = -1;
    }
    return true;
}
