#pragma once
// Crop gizmos of the preview: the crop rectangles of the bound task drawn
// over the image, and the editing rules of the selected one (move, resize
// by its handles, ratio keeping with Shift, resizing about the centre with
// Ctrl, snapping, alignment to multiples of 4). Everything here works on the
// state record only, so it needs no GPU.

#include <QList>
#include <QPointF>

#include <array>
#include <cstdint>

class CropItem;
struct GpuPvwViewState;
struct GpuPvwNdcRect;

// Mouse action of the preview.
enum OrvexGpuPvwAction : int {
    OrvexGpuPvwAction_None = 0,
    OrvexGpuPvwAction_Pan = 1,
    OrvexGpuPvwAction_GizmoCrop_Move = 2,
    OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft = 3,
    OrvexGpuPvwAction_GizmoCrop_ResizeTop = 4,
    OrvexGpuPvwAction_GizmoCrop_ResizeTopRight = 5,
    OrvexGpuPvwAction_GizmoCrop_ResizeLeft = 6,
    OrvexGpuPvwAction_GizmoCrop_ResizeRight = 7,
    OrvexGpuPvwAction_GizmoCrop_ResizeBottomLeft = 8,
    OrvexGpuPvwAction_GizmoCrop_ResizeBottom = 9,
    OrvexGpuPvwAction_GizmoCrop_ResizeBottomRight = 10,
};

struct GpuPvwCropGizmo {
    float x = 0, y = 0, width = 0, height = 0; // fractions of the image size
    uint8_t selected = 0;
    uint8_t editable = 1; // 0 for screen-ratio crops: no handles
    std::array<float, 4> colour{1, 1, 1, 1};
    uint32_t left = 0, top = 0;
    uint32_t right = 0, bottom = 0; // distances of the last column / row from the image's last one
    uint32_t crop_width = 0, crop_height = 0;
    double ratio = 1.0;
    uint32_t source_width = 0, source_height = 0;
};

// The selected crop's edges when the mouse was pressed.
struct GpuPvwCropAtPress {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t crop_width = 0, crop_height = 0;
    double ratio = 1.0;
};

// Edges of an edited crop, as the task takes them.
struct GpuPvwCropEdges {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Rebuilds the gizmos from the crop items the task applies, for the state's
// source size. Items whose geometry does not evaluate keep an empty entry.
void gpu_pvw_build_gizmos(GpuPvwViewState& s, const QList<CropItem*>& items);

// Sets the gizmo's edges from a left and top column / row and the distances
// of the last ones from the image's far borders: clamped into the image,
// swapped when reversed, aligned to multiples of 4 when asked, at least 4
// pixels each way.
void gpu_pvw_normalise_crop(GpuPvwCropGizmo& g, int64_t left, int64_t top, int64_t right, int64_t bottom,
                            bool align_4);

// Applies a move (delta e, f) or a resize (pointer e, f) in source pixels to
// the selected gizmo, from its edges at press.
void gpu_pvw_apply_crop_edit(GpuPvwViewState& s, int action, double e, double f, bool shift, bool ctrl);

// Snapping threshold in source pixels.
double gpu_pvw_snap_threshold(const GpuPvwViewState& s);
QPointF gpu_pvw_snap_resize_point(const GpuPvwViewState& s, QPointF p);
QPointF gpu_pvw_snap_move_delta(const GpuPvwViewState& s, QPointF d);

// Index 0..8 of the selected crop's handle under a view point, -1 when none.
int gpu_pvw_handle_at(const GpuPvwViewState& s, QPointF p);
// Index of the non-selected gizmo under a view point (the last wins), -1 when none.
int gpu_pvw_crop_at(GpuPvwViewState& s, QPointF p);
int gpu_pvw_action_of_handle(int handle);

void gpu_pvw_mouse_pressed(GpuPvwViewState& s, QPointF p);
enum GpuPvwDragResult : int {
    GpuPvwDrag_Nothing = 0,
    GpuPvwDrag_Panned = 1,    // the vertices must be rebuilt
    GpuPvwDrag_CropEdited = 2, // `edges` holds the selected crop's new edges
};
int gpu_pvw_mouse_dragged(GpuPvwViewState& s, QPointF p, bool shift, bool ctrl, GpuPvwCropEdges* edges);
void gpu_pvw_middle_mouse_pressed(GpuPvwViewState& s, QPointF p);
// Pans while the action is a pan; the caller rebuilds the vertices in every case.
void gpu_pvw_middle_mouse_dragged(GpuPvwViewState& s, QPointF p);

// Vertex-array parts (10 vertices per outline, 4 for the fill, 36 for the
// handles). The handles' rectangles are stored in the state for hit tests.
void gpu_pvw_put_outline(float* v, const GpuPvwViewState& s, const GpuPvwNdcRect& image, const GpuPvwCropGizmo& g);
void gpu_pvw_put_selected_fill(float* v, const GpuPvwViewState& s, const GpuPvwNdcRect& image,
                               const GpuPvwCropGizmo& g);
void gpu_pvw_put_handles(float* v, GpuPvwViewState& s, const GpuPvwNdcRect& image, const GpuPvwCropGizmo& g);
