#pragma once
// State of the preview renderer that needs no GPU: view geometry (fit, zoom,
// pan, conversions between view and source pixels), the vertex array every
// draw reads, and the preparation of the displayed frame (reading, optional
// conversion to a displayable format, tile layout).

#include "filters/scale_filter.h"
#include "media/filter_graph.h"
#include "ui/preview/gpu_pvw_crop_gizmo.h"
#include "media/video_frame.h"
#include "ui/preview/gpu_pvw_source.h"
#include "ui/preview/gpu_pvw_textures.h"

#include <QPointF>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct GpuPvwDrawRange {
    int first = -1; // -1: not drawn
    int count = 0;
};

enum GpuPvwDrawRangeIndex : int {
    GpuPvwDrawRange_Image = 0,
    GpuPvwDrawRange_Tiles = 1,
    GpuPvwDrawRange_CropOutlines = 2,
    GpuPvwDrawRange_SelectedFill = 3,
    GpuPvwDrawRange_Handles = 4,
};

using GpuPvwDrawRanges = std::array<GpuPvwDrawRange, 5>;

constexpr int kGpuPvwFloatsPerVertex = 5; // x, y, z, u, v
constexpr int kGpuPvwVertexBytes = kGpuPvwFloatsPerVertex * 4;

struct GpuPvwVertexArray {
    float* data = nullptr; // malloc
    uint32_t capacity = 0; // vertices
    uint32_t count = 0;    // vertices in use
};
void gpu_pvw_free_vertex_array(GpuPvwVertexArray* array);

struct GpuPvwNdcRect {
    double left, right, top, bottom; // top > bottom
};

struct GpuPvwViewState {
    double view_width = 0, view_height = 0;
    double image_width = 0, image_height = 0;
    uint32_t source_width = 0, source_height = 0;
    uint32_t max_tile_width = 0, max_tile_height = 0;
    uint8_t fit = 1;
    double zoom = 1.0;
    double pan_x = 0, pan_y = 0;
    GpuPvwTileLayout tiles;
    // Crop gizmos and the pointer state that edits them.
    std::vector<GpuPvwCropGizmo> gizmos;
    int selected_gizmo = -1;
    std::array<GpuPvwNdcRect, 9> handles{}; // row x 3 + column, rows top to bottom
    int mouse_action = 0;                   // OrvexGpuPvwAction
    bool shift_held = false, ctrl_held = false, space_pan = false;
    QPointF last_source, last_view;
    QPointF press_source, press_view;
    double pan_at_press_x = 0, pan_at_press_y = 0;
    GpuPvwCropAtPress crop_at_press;
    bool snapping = true, align_4 = false;
    int channel_mode = 0;
    int background_mode = 2;
    std::array<float, 4> clear_color{0, 0, 0, 0};
    std::array<float, 4> fill_color{0, 0, 0, 0};
    std::array<float, 4> checker_color_1{0, 0, 0, 0};
    std::array<float, 4> checker_color_2{0, 0, 0, 0};
    // The colours the render converts the source's pictures with.
    ScaleColours colours = kUntaggedColours;
    int alpha_mode = 0;
    uint8_t has_alpha = 1;
    VideoFrame* decoded_frame = nullptr;   // owned by the frame reader
    VideoFrame* displayed_frame = nullptr; // decoded frame or conversion output
    int64_t current_frame_index = -1;
    std::unique_ptr<GpuPvwFrameReader> frame_reader;
    FilterGraph* conversion_graph = nullptr;
    uint32_t conversion_pix_fmt = 39;
    uint32_t conversion_width = 0, conversion_height = 0;

    GpuPvwViewState() = default;
    ~GpuPvwViewState();
    GpuPvwViewState(const GpuPvwViewState&) = delete;
    GpuPvwViewState& operator=(const GpuPvwViewState&) = delete;
};

// Geometry.
double gpu_pvw_effective_zoom(const GpuPvwViewState& s);
// Free zoom: pulls back a pan that leaves an empty margin (stored in s).
GpuPvwNdcRect gpu_pvw_ndc_rect(GpuPvwViewState& s);
QPointF gpu_pvw_view_to_source(GpuPvwViewState& s, QPointF p, double zoom);
bool gpu_pvw_has_image(const GpuPvwViewState& s);

void gpu_pvw_fit_view(GpuPvwViewState& s);
void gpu_pvw_center_view(GpuPvwViewState& s);
void gpu_pvw_set_zoom_choice(GpuPvwViewState& s, int choice);
int gpu_pvw_get_zoom_choice(const GpuPvwViewState& s);
// Zoom about a view point so that the source pixel under it stays there.
// A new zoom of 0 or below keeps the current effective zoom (fit mode is
// still left).
void gpu_pvw_zoom_to_at(GpuPvwViewState& s, double new_zoom, QPointF anchor);
void gpu_pvw_zoom_in_at(GpuPvwViewState& s, QPointF anchor);
void gpu_pvw_zoom_out_at(GpuPvwViewState& s, QPointF anchor);
void gpu_pvw_zoom_by_at(GpuPvwViewState& s, double step, QPointF anchor);
QPointF gpu_pvw_view_center(const GpuPvwViewState& s);

// Rebuilds the vertex array for the state's view and image; returns false
// when nothing could be built (no source size yet). Throws std::bad_alloc.
bool gpu_pvw_build_vertices(GpuPvwViewState& s, GpuPvwVertexArray* array, GpuPvwDrawRanges* ranges);

// The source's alpha and colour description as the preview draws it (an
// unknown alpha mode as premultiplied; the colours as the render takes them).
void gpu_pvw_set_source_colours(GpuPvwViewState& s, const GpuPvwSourceInfo& info);
// The colour range of the pipeline choice: 1 for full-range pictures, 0 for
// limited ones and for those whose range is not known (read as limited).
int gpu_pvw_range_code(const GpuPvwViewState& s);

// Frame preparation. Returns true when the displayed frame changed.
bool gpu_pvw_read_at_index(GpuPvwViewState& s, uint32_t index);
void gpu_pvw_prepare_frame(GpuPvwViewState& s);
void gpu_pvw_free_conversion(GpuPvwViewState& s);
bool gpu_pvw_is_displayable_format(uint32_t pix_fmt);
uint32_t gpu_pvw_conversion_target(uint32_t pix_fmt);
