/*
 * Turns crop items into rectangles over the preview, edits the selected one from mouse input and
 * writes the vertices that show it. gpu_pvw_build_gizmos fills s.gizmos and s.selected_gizmo,
 * which the rest works from. gpu_pvw_put_handles stores the handle rectangles that
 * gpu_pvw_handle_at tests, so it must run before a press can hit one. gpu_pvw_mouse_pressed picks
 * the action and copies the crop's edges; a crop drag then starts again from that copy, so
 * rounding and snapping do not add up. Edits write pixel edges, while drawing reads the fractions
 * set by gpu_pvw_build_gizmos.
 */
#include "ui/preview/gpu_pvw_crop_gizmo.h"

#include "platform/log.h"
#include "settings/crop_item.h"
#include "settings/crop_scale_params.h"
#include "ui/kit/debug_line.h"
#include "ui/preview/gpu_pvw_view_state.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

void gpu_pvw_build_gizmos(GpuPvwViewState& s, const QList<CropItem*>& items)
{
    // One entry per item, null and invalid ones included, so a gizmo index is also an index into
    // `items`.
    s.gizmos.assign(static_cast<size_t>(items.size()), GpuPvwCropGizmo{});
    for (qsizetype i = 0; i < items.size(); ++i) {
        GpuPvwCropGizmo& g = s.gizmos[static_cast<size_t>(i)];
        const CropItem* item = items[i];
        if (item) {
            const CropScaleParams p = item->geometry_on_source(s.source_width, s.source_height);
            if (p.have_scale_error || p.have_crop_error) {
                kit::debug_line() << "Invalid crop item in multicrop : " << *item;
            } else {
                g.left = p.left;
                g.top = p.top;
                g.right = p.right;
                g.bottom = p.bottom;
                g.crop_width = p.crop_out_width;
                g.crop_height = p.crop_out_height;
                g.selected = item->selected ? 1 : 0;
                // A screen-ratio crop can be selected but not edited: editable_selection and
                // gpu_pvw_handle_at both turn it away.
                g.editable = item->mode == OrvexCropMode_ScreenRatio ? 0 : 1;
                g.colour = {static_cast<float>(item->color.red() / 255.0),
                            static_cast<float>(item->color.green() / 255.0),
                            static_cast<float>(item->color.blue() / 255.0),
                            static_cast<float>(item->color.alpha() / 255.0)};
            }
        }
        // Runs for empty entries too, so an image size of 0 is replaced by 1 to keep the divisions
        // defined.
        const double iw = s.image_width > 0 ? s.image_width : 1.0;
        const double ih = s.image_height > 0 ? s.image_height : 1.0;
        g.x = static_cast<float>(g.left / iw);
        g.y = static_cast<float>(g.top / ih);
        g.width = static_cast<float>(g.crop_width / iw);
        g.height = static_cast<float>(g.crop_height / ih);
        g.ratio = g.crop_height ? static_cast<double>(g.crop_width) / g.crop_height : 1.0;
        g.source_width = s.source_width;
        g.source_height = s.source_height;
    }
    // With several selected items the last one wins; -1 means no selection and is tested before
    // the index is used.
    s.selected_gizmo = -1;
    for (size_t i = 0; i < s.gizmos.size(); ++i)
        if (s.gizmos[i].selected)
            s.selected_gizmo = static_cast<int>(i);
}

namespace {

// Nearest multiple of 4; a remainder of 2 rounds down.
int64_t round_to_4(int64_t v)
{
    // 6 has remainder 2 and gives 4, while 7 has remainder 3 and gives 8. The result can therefore
    // exceed the input by 1, which callers must clamp.
    const int64_t r = v % 4;
    return r <= 2 ? v - r : v + (4 - r);
}

// One axis of the normalisation: first column and distance of the last
// column from the far border, for an image `size` pixels long.
void normalise_axis(int64_t first_in, int64_t distance, uint32_t size, bool align_4, uint32_t* out_first,
                    uint32_t* out_distance, uint32_t* out_length)
{
    const int64_t n = size;
    if (n <= 0) {
        *out_first = *out_distance = *out_length = 0;
        return;
    }
    // Both ends become column indices inside 0..n-1. For n = 1920, a distance of 99 puts the last
    // column at 1820, and a negative distance ends up at the border.
    int64_t first = std::clamp<int64_t>(first_in, 0, n - 1);
    int64_t last = std::clamp<int64_t>(n - 1 - distance, 0, n - 1);
    // An edge dragged past the opposite one arrives here reversed; swapping turns it into a valid
    // crop on the other side.
    if (last < first)
        std::swap(first, last);
    // The exclusive end, last + 1, is aligned rather than the last column, so that the length is a
    // multiple of 4 as well. Columns 101..1820 of 1920 become 100..1819: distance 100, length
    // 1720.
    if (align_4) {
        first = round_to_4(first);
        const int64_t end = round_to_4(last + 1);
        // An end rounded down to 0 would give a last column of -1. The two limits below catch
        // values that were rounded up past the border.
        last = end == 0 ? 0 : end - 1;
        first = std::min(first, n - 1);
        last = std::min(last, n - 1);
    }
    // A crop of 4 pixels or fewer is widened to the right when there is room: columns 40..41 of
    // 100 become 40..43. Near the far border it is placed against that border instead, and an axis
    // of 5 pixels or fewer is taken whole.
    if (last - first <= 3) {
        if (first < n - 5) {
            last = first + 3;
        } else {
            first = std::max<int64_t>(n - 5, 0);
            last = n - 1;
        }
    }
    *out_first = static_cast<uint32_t>(first);
    *out_distance = static_cast<uint32_t>(n - last - 1);
    *out_length = static_cast<uint32_t>(last - first + 1);
}

// Gate for the editing code: null when nothing is selected, the index is out of range or the crop
// is not editable. The pointer refers into s.gizmos, so do not keep it across
// gpu_pvw_build_gizmos.
GpuPvwCropGizmo* editable_selection(GpuPvwViewState& s)
{
    if (s.selected_gizmo < 0 || static_cast<size_t>(s.selected_gizmo) >= s.gizmos.size())
        return nullptr;
    GpuPvwCropGizmo* g = &s.gizmos[static_cast<size_t>(s.selected_gizmo)];
    return g->editable ? g : nullptr;
}

bool is_corner(int action)
{
    return action == OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft || action == OrvexGpuPvwAction_GizmoCrop_ResizeTopRight ||
           action == OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft ||
           action == OrvexGpuPvwAction_GizmoCrop_ResizeBottomRight;
}

// A corner action satisfies one horizontal and one vertical test of these four, which is how it
// moves two edges in gpu_pvw_apply_crop_edit.
bool moves_left(int a)
{
    return a == OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft || a == OrvexGpuPvwAction_GizmoCrop_ResizeLeft ||
           a == OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft;
}
bool moves_right(int a)
{
    return a == OrvexGpuPvwAction_GizmoCrop_ResizeTopRight || a == OrvexGpuPvwAction_GizmoCrop_ResizeRight ||
           a == OrvexGpuPvwAction_GizmoCrop_ResizeBottomRight;
}
bool moves_top(int a)
{
    // Relies on the three top actions having consecutive enum values (3 to 5); the bottom test
    // needs the same of 8 to 10.
    return a >= OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft && a <= OrvexGpuPvwAction_GizmoCrop_ResizeTopRight;
}
bool moves_bottom(int a)
{
    return a >= OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft && a <= OrvexGpuPvwAction_GizmoCrop_ResizeBottomRight;
}

// Shift on a corner: the opposite corner stays, the ratio at press is kept.
void keep_ratio(const GpuPvwCropGizmo& g, int action, double k, double* e, double* f)
{
    const double W = g.source_width, H = g.source_height;
    const double left = g.left, top = g.top, right = g.right, bottom = g.bottom;
    *e = std::clamp(*e, 0.0, W);
    *f = std::clamp(*f, 0.0, H);
    // Width over height of the area between the fixed corner and the image borders the dragged
    // corner can reach. The edges were normalised just before, so for a non-empty source the
    // height is at least 1.
    double room = 1.0;
    switch (action) {
    case OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft: room = (W - right) / (H - bottom); break;
    case OrvexGpuPvwAction_GizmoCrop_ResizeTopRight: room = (W - left) / (H - bottom); break;
    case OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft: room = (W - right) / (H - top); break;
    default: room = (W - left) / (H - top); break;
    }
    if (k <= 0)
        return;
    // A ratio at or above `room` meets the side border first, so x leads and y is computed from
    // it; otherwise y leads. This keeps the computed coordinate inside the image. Top left in
    // 1920x1080 with right = bottom = 0 and k = 2: room is 1.78, e = 920 leaves a width of 1000,
    // so the height is 500 and f = 580.
    if (k >= room) {
        switch (action) {
        case OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft: *f = H - bottom - (W - *e - right) / k; break;
        case OrvexGpuPvwAction_GizmoCrop_ResizeTopRight: *f = H - bottom - (*e - left) / k; break;
        case OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft: *f = top + (W - *e - right) / k; break;
        default: *f = top + (*e - left) / k; break;
        }
    } else {
        switch (action) {
        case OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft: *e = W - right - (H - *f - bottom) * k; break;
        case OrvexGpuPvwAction_GizmoCrop_ResizeTopRight: *e = left + (H - *f - bottom) * k; break;
        case OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft: *e = W - right - (*f - top) * k; break;
        default: *e = left + (*f - top) * k; break;
        }
    }
}

// The candidate nearest to `value` within `threshold`; the correction to
// add, 0 when none is close enough.
struct SnapBest {
    double correction = 0;
    double distance = std::numeric_limits<double>::infinity();
    void offer(double value, double candidate, double threshold)
    {
        const double d = candidate - value;
        // Both comparisons are strict: a threshold of 0 accepts nothing, and of two equally near
        // candidates the first offered stays. For value 103 and threshold 5, offering 100 and then
        // 105 ends with a correction of +2.
        if (std::fabs(d) < threshold && std::fabs(d) < distance) {
            distance = std::fabs(d);
            correction = d;
        }
    }
};

} // namespace

// Writes the edges and the crop size only; x, y, width, height and ratio keep their values.
void gpu_pvw_normalise_crop(GpuPvwCropGizmo& g, int64_t left, int64_t top, int64_t right, int64_t bottom,
                            bool align_4)
{
    normalise_axis(left, right, g.source_width, align_4, &g.left, &g.right, &g.crop_width);
    normalise_axis(top, bottom, g.source_height, align_4, &g.top, &g.bottom, &g.crop_height);
}

void gpu_pvw_apply_crop_edit(GpuPvwViewState& s, int action, double e, double f, bool shift, bool ctrl)
{
    GpuPvwCropGizmo* g = editable_selection(s);
    if (!g)
        return;
    const GpuPvwCropAtPress& P = s.crop_at_press;
    // Puts the gizmo back to its edges at press, since `e` and `f` describe the whole drag and not
    // the last step.
    gpu_pvw_normalise_crop(*g, P.left, P.top, P.right, P.bottom, s.align_4);
    // Must come before the rounding below, because the ratio is worked out on the unrounded
    // pointer position.
    if (shift && is_corner(action))
        keep_ratio(*g, action, P.ratio, &e, &f);
    const int64_t ie = std::llround(e), jf = std::llround(f);
    const int64_t W = g->source_width, H = g->source_height;

    if (action == OrvexGpuPvwAction_GizmoCrop_Move) {
        // Dragging back to the starting point leaves the restored edges in place.
        if (ie == 0 && jf == 0)
            return;
        int64_t l = g->left, r = g->right, t = g->top, b = g->bottom;
        // A move past a border stops there and gives the rest to the other side, so l + r and with
        // it the width stay the same: l = 50, r = 200 and ie = -80 give l = 0, r = 250.
        if (l + ie < 0) {
            r = r + l;
            l = 0;
        } else if (r - ie < 0) {
            l = l + r;
            r = 0;
        } else {
            l += ie;
            r -= ie;
        }
        if (t + jf < 0) {
            b = b + t;
            t = 0;
        } else if (b - jf < 0) {
            t = t + b;
            b = 0;
        } else {
            t += jf;
            b -= jf;
        }
        gpu_pvw_normalise_crop(*g, l, t, r, b, s.align_4);
        return;
    }

    // The pointer marks a boundary between pixels, so W and H themselves are allowed: x = W gives
    // a right distance of 0, and x = 1800 of 1920 gives 120, with 1799 as the last column.
    const int64_t x = std::clamp<int64_t>(ie, 0, W), y = std::clamp<int64_t>(jf, 0, H);
    int64_t l = g->left, r = g->right, t = g->top, b = g->bottom;
    if (moves_left(action)) {
        const int64_t nl = x;
        // The opposite edge takes the same change, which keeps the centre: l going from 100 to 130
        // takes r from 200 to 230. The old `l` is needed here, so it is overwritten afterwards. A
        // negative result is clamped by the normalisation.
        if (ctrl)
            r += nl - l;
        l = nl;
    }
    if (moves_right(action)) {
        const int64_t nr = W - x;
        if (ctrl)
            l += nr - r;
        r = nr;
    }
    if (moves_top(action)) {
        const int64_t nt = y;
        if (ctrl)
            b += nt - t;
        t = nt;
    }
    if (moves_bottom(action)) {
        const int64_t nb = H - y;
        if (ctrl)
            t += nb - b;
        b = nb;
    }
    if (!ctrl && shift && action == OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft)
        platform::log_debug("OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft SHIFT NO CMD : Ratio source : %f\n", P.ratio);
    gpu_pvw_normalise_crop(*g, l, t, r, b, s.align_4);
}

double gpu_pvw_snap_threshold(const GpuPvwViewState& s)
{
    // Ten view pixels expressed in image pixels: an image 3840 wide in a view 960 wide gives 40.
    // An empty view gives 0, which turns snapping off.
    return s.view_width > 0 ? 10.0 * s.image_width / s.view_width : 0.0;
}

// Snaps x and y independently, to the image borders and to the edges of the other crops.
QPointF gpu_pvw_snap_resize_point(const GpuPvwViewState& s, QPointF p)
{
    const double m = gpu_pvw_snap_threshold(s);
    const double W = s.source_width, H = s.source_height;
    SnapBest bx, by;
    bx.offer(p.x(), 0, m);
    bx.offer(p.x(), s.image_width, m);
    by.offer(p.y(), 0, m);
    by.offer(p.y(), s.image_height, m);
    for (size_t i = 0; i < s.gizmos.size(); ++i) {
        // The selected crop is left out, or the pointer would stick to the edge it is dragging.
        if (static_cast<int>(i) == s.selected_gizmo)
            continue;
        const GpuPvwCropGizmo& o = s.gizmos[i];
        bx.offer(p.x(), std::min<double>(o.left, W - 1), m);
        bx.offer(p.x(), W - o.right, m);
        by.offer(p.y(), std::min<double>(o.top, H - 1), m);
        by.offer(p.y(), H - o.bottom, m);
    }
    return QPointF(p.x() + bx.correction, p.y() + by.correction);
}

// Returns the corrected delta, not a position. The near and far edges share one SnapBest per axis,
// so a single correction shifts the whole crop and its size is kept. With P.left = 95, d.x = -90
// and threshold 10, the left edge would be at 5, so the delta becomes -95.
QPointF gpu_pvw_snap_move_delta(const GpuPvwViewState& s, QPointF d)
{
    const GpuPvwCropGizmo* sel = nullptr;
    if (s.selected_gizmo >= 0 && static_cast<size_t>(s.selected_gizmo) < s.gizmos.size() &&
        s.gizmos[static_cast<size_t>(s.selected_gizmo)].editable)
        sel = &s.gizmos[static_cast<size_t>(s.selected_gizmo)];
    if (!sel)
        platform::log_debug("DEV ?? : No active crop snapping move\n");
    const double m = gpu_pvw_snap_threshold(s);
    // Without an editable selection the function only logs and goes on with the state's source
    // size.
    const double W = sel ? sel->source_width : s.source_width;
    const double H = sel ? sel->source_height : s.source_height;
    const GpuPvwCropAtPress& P = s.crop_at_press;
    const double l = P.left + d.x(), r_end = W - P.right + d.x();
    const double t = P.top + d.y(), b_end = H - P.bottom + d.y();
    SnapBest bx, by;
    bx.offer(l, 0, m);
    bx.offer(r_end, s.image_width, m);
    by.offer(t, 0, m);
    by.offer(b_end, s.image_height, m);
    for (size_t i = 0; i < s.gizmos.size(); ++i) {
        if (static_cast<int>(i) == s.selected_gizmo)
            continue;
        const GpuPvwCropGizmo& o = s.gizmos[i];
        for (double c : {static_cast<double>(o.left), W - o.right}) {
            bx.offer(l, c, m);
            bx.offer(r_end, c, m);
        }
        for (double c : {static_cast<double>(o.top), H - o.bottom}) {
            by.offer(t, c, m);
            by.offer(b_end, c, m);
        }
    }
    return QPointF(d.x() + bx.correction, d.y() + by.correction);
}

int gpu_pvw_handle_at(const GpuPvwViewState& s, QPointF p)
{
    if (s.selected_gizmo < 0 || static_cast<size_t>(s.selected_gizmo) >= s.gizmos.size() ||
        !s.gizmos[static_cast<size_t>(s.selected_gizmo)].editable)
        return -1;
    // Also returns for a view of zero width or height, before the divisions below.
    if (p.x() < 0 || p.y() < 0 || p.x() >= s.view_width || p.y() >= s.view_height)
        return -1;
    // View pixels grow downwards from 0, while the stored handles use -1..1 with y upwards, hence
    // the reversed sign for y.
    const double x = 2 * p.x() / s.view_width - 1, y = 1 - 2 * p.y() / s.view_height;
    // Corners first, then sides, then the centre: on a small crop the handles overlap, and this
    // order keeps the corners within reach.
    static const int kOrder[9] = {0, 2, 6, 8, 1, 3, 5, 7, 4};
    for (int h : kOrder) {
        const GpuPvwNdcRect& r = s.handles[static_cast<size_t>(h)];
        if (x >= r.left && x <= r.right && y <= r.top && y >= r.bottom)
            return h;
    }
    return -1;
}

// Works in source pixels, so the result does not depend on stored handles. Empty entries have no
// width and cannot match.
int gpu_pvw_crop_at(GpuPvwViewState& s, QPointF p)
{
    if (!gpu_pvw_has_image(s))
        return -1;
    const QPointF q = gpu_pvw_view_to_source(s, p, gpu_pvw_effective_zoom(s));
    int found = -1;
    for (size_t i = 0; i < s.gizmos.size(); ++i) {
        const GpuPvwCropGizmo& g = s.gizmos[i];
        if (g.selected)
            continue;
        // The far edge is exclusive: left 10 and width 5 cover 10 up to but not including 15. The
        // sum is made in double, so it cannot wrap as 32-bit values could.
        if (q.x() >= g.left && q.x() < double(g.left) + g.crop_width && q.y() >= g.top &&
            q.y() < double(g.top) + g.crop_height)
            found = static_cast<int>(i);
    }
    return found;
}

int gpu_pvw_action_of_handle(int handle)
{
    // Row by row from the top left, the same numbering gpu_pvw_put_handles uses for s.handles;
    // change both together. The centre handle, 4, moves the crop.
    static const int kActions[9] = {
        OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft,    OrvexGpuPvwAction_GizmoCrop_ResizeTop,
        OrvexGpuPvwAction_GizmoCrop_ResizeTopRight,   OrvexGpuPvwAction_GizmoCrop_ResizeLeft,
        OrvexGpuPvwAction_GizmoCrop_Move,             OrvexGpuPvwAction_GizmoCrop_ResizeRight,
        OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft, OrvexGpuPvwAction_GizmoCrop_ResizeBottom,
        OrvexGpuPvwAction_GizmoCrop_ResizeBottomRight,
    };
    return handle >= 0 && handle < 9 ? kActions[handle] : OrvexGpuPvwAction_None;
}

void gpu_pvw_mouse_pressed(GpuPvwViewState& s, QPointF p)
{
    const bool image = gpu_pvw_has_image(s);
    if (image)
        s.last_source = gpu_pvw_view_to_source(s, p, gpu_pvw_effective_zoom(s));
    s.last_view = s.press_view = p;
    // Panning with space held takes precedence over the handles and leaves crop_at_press
    // untouched.
    if (s.space_pan) {
        s.pan_at_press_x = s.pan_x;
        s.pan_at_press_y = s.pan_y;
        s.mouse_action = OrvexGpuPvwAction_Pan;
        return;
    }
    s.mouse_action = gpu_pvw_action_of_handle(gpu_pvw_handle_at(s, p));
    if (const GpuPvwCropGizmo* g = editable_selection(s)) {
        // Starting point for the whole drag. The ratio is computed from the current pixel size
        // because g->ratio is not updated by edits.
        s.crop_at_press = {g->left, g->top, g->right, g->bottom, g->crop_width, g->crop_height,
                           g->crop_height ? double(g->crop_width) / g->crop_height : 1.0};
    }
    if (image)
        s.press_source = gpu_pvw_view_to_source(s, p, gpu_pvw_effective_zoom(s));
}

int gpu_pvw_mouse_dragged(GpuPvwViewState& s, QPointF p, bool shift, bool ctrl, GpuPvwCropEdges* edges)
{
    s.shift_held = shift;
    s.ctrl_held = ctrl;
    if (s.mouse_action == OrvexGpuPvwAction_None) {
        kit::debug_line() << "No update crop, no need redraw";
        return GpuPvwDrag_Nothing;
    }
    if (!gpu_pvw_has_image(s))
        return GpuPvwDrag_Nothing;
    QPointF q = gpu_pvw_view_to_source(s, p, gpu_pvw_effective_zoom(s));
    if (s.mouse_action == OrvexGpuPvwAction_Pan) {
        // A fitted image does not pan, yet the result is still GpuPvwDrag_Panned.
        if (!s.fit) {
            s.pan_x += p.x() - s.last_view.x();
            // pan_y grows upwards and view y downwards: moving the pointer from 10 to 30 lowers
            // pan_y by 20.
            s.pan_y -= p.y() - s.last_view.y();
        }
        // Panning adds up steps between events, so this must follow each one or the same distance
        // would be added again.
        s.last_view = p;
        return GpuPvwDrag_Panned;
    }
    GpuPvwCropGizmo* g = editable_selection(s);
    if (!g) {
        platform::log_debug("DEV ?? : No active crop sur resize crop\n");
        return GpuPvwDrag_Nothing;
    }
    if (s.mouse_action == OrvexGpuPvwAction_GizmoCrop_Move) {
        // A move needs the total distance since the press; a resize below passes the pointer's own
        // position.
        QPointF d = q - s.press_source;
        if (s.snapping)
            d = gpu_pvw_snap_move_delta(s, d);
        gpu_pvw_apply_crop_edit(s, s.mouse_action, d.x(), d.y(), shift, ctrl);
    } else {
        // Snapping comes before the Shift rule, so with a kept ratio the coordinate that is
        // computed from the other may leave its snapped place.
        if (s.snapping)
            q = gpu_pvw_snap_resize_point(s, q);
        gpu_pvw_apply_crop_edit(s, s.mouse_action, q.x(), q.y(), shift, ctrl);
    }
    s.last_source = q;
    s.last_view = p;
    if (edges)
        *edges = {g->left, g->top, g->right, g->bottom};
    // Returned for an edit that changed nothing as well, such as a move of zero.
    return GpuPvwDrag_CropEdited;
}

void gpu_pvw_middle_mouse_pressed(GpuPvwViewState& s, QPointF p)
{
    s.last_view = s.press_view = p;
    s.pan_at_press_x = s.pan_x;
    s.pan_at_press_y = s.pan_y;
    s.mouse_action = OrvexGpuPvwAction_Pan;
}

void gpu_pvw_middle_mouse_dragged(GpuPvwViewState& s, QPointF p)
{
    if (s.mouse_action != OrvexGpuPvwAction_Pan || !gpu_pvw_has_image(s))
        return;
    gpu_pvw_ndc_rect(s); // pulls back a pan that left a margin
    if (!s.fit) {
        s.pan_x += p.x() - s.last_view.x();
        s.pan_y -= p.y() - s.last_view.y();
    }
    // Updated for a fitted image too, so leaving fit during the drag does not make the pan jump.
    s.last_view = p;
}

// ---------------------------------------------------------------------------
// Vertices.

namespace {

// A vertex is five floats: the position, then three that start at zero. Callers that need other
// values set them after this call.
void put_vertex(float* v, double x, double y)
{
    v[0] = static_cast<float>(x);
    v[1] = static_cast<float>(y);
    v[2] = v[3] = v[4] = 0.0f;
}

// Fills 20 floats in the zigzag order of a triangle strip: left bottom, left top, right bottom,
// right top. The last two floats of a vertex run from 0 to 1, left to right and top to bottom.
void put_flat_quad(float* v, double l, double r, double t, double b)
{
    put_vertex(v, l, b);
    v[4] = 1;
    put_vertex(v + 5, l, t);
    put_vertex(v + 10, r, b);
    v[13] = v[14] = 1;
    put_vertex(v + 15, r, t);
    v[18] = 1;
}

GpuPvwNdcRect outer_rect(const GpuPvwNdcRect& im, const GpuPvwCropGizmo& g)
{
    const double L = im.left, R = im.right, T = im.top, B = im.bottom;
    return {L + (R - L) * g.x, L + (R - L) * (g.x + g.width), T + (B - T) * g.y, T + (B - T) * (g.y + g.height)};
}

} // namespace

void gpu_pvw_put_outline(float* v, const GpuPvwViewState& s, const GpuPvwNdcRect& image, const GpuPvwCropGizmo& g)
{
    const GpuPvwNdcRect o = outer_rect(image, g);
    // The range -1..1 is 2 units wide, so 4 / size is two view pixels: 0.005 for a view 800 wide.
    const double ix = 4 / s.view_width, iy = 4 / s.view_height;
    const GpuPvwNdcRect i{o.left + ix, o.right - ix, o.top - iy, o.bottom + iy};
    // Inner and outer corners alternate around the frame, and the first pair is repeated at the
    // end to close the ring. Fills 50 floats.
    const double pts[10][2] = {
        {i.left, i.top},     {o.left, o.top},     {i.right, i.top}, {o.right, o.top},
        {i.right, i.bottom}, {o.right, o.bottom}, {i.left, i.bottom}, {o.left, o.bottom},
        {i.left, i.top},     {o.left, o.top},
    };
    for (int k = 0; k < 10; ++k)
        put_vertex(v + 5 * k, pts[k][0], pts[k][1]);
}

void gpu_pvw_put_selected_fill(float* v, const GpuPvwViewState& s, const GpuPvwNdcRect& image,
                               const GpuPvwCropGizmo& g)
{
    const GpuPvwNdcRect o = outer_rect(image, g);
    // The same two-pixel inset as the outline, so the fill meets its inner side and does not cover
    // it.
    const double ix = 4 / s.view_width, iy = 4 / s.view_height;
    put_flat_quad(v, o.left + ix, o.right - ix, o.top - iy, o.bottom + iy);
}

void gpu_pvw_put_handles(float* v, GpuPvwViewState& s, const GpuPvwNdcRect& image, const GpuPvwCropGizmo& g)
{
    const GpuPvwNdcRect o = outer_rect(image, g);
    // One view pixel each way; handles are ten pixels long, corner ones lying inside the crop and
    // middle ones centred.
    const double px = 2 / s.view_width, py = 2 / s.view_height;
    const double mid = (o.left + o.right) / 2, m = (o.top + o.bottom) / 2;
    const double cols[3][2] = {{o.left, o.left + 10 * px}, {mid - 5 * px, mid + 5 * px}, {o.right - 10 * px, o.right}};
    const double rows[3][2] = {{o.top - 10 * py, o.top}, {m - 5 * py, m + 5 * py}, {o.bottom, o.bottom + 10 * py}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Cuts a handle down to the crop, so one on a crop six pixels wide is six pixels wide.
            // In `rows` the lower bound comes first, which is why the top takes element 1.
            GpuPvwNdcRect h{std::max(cols[col][0], o.left), std::min(cols[col][1], o.right),
                            std::min(rows[row][1], o.top), std::max(rows[row][0], o.bottom)};
            const int index = row * 3 + col;
            // Stores exactly what is drawn for gpu_pvw_handle_at; the nine quads take 180 floats
            // in the same order.
            s.handles[static_cast<size_t>(index)] = h;
            put_flat_quad(v + 20 * index, h.left, h.right, h.top, h.bottom);
        }
    }
}
