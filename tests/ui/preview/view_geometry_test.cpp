/*
 * Checks the arithmetic that places an image in the preview: the fitted rectangle, the pan limits,
 * the zoom steps and the vertices built from them. The functions share one GpuPvwViewState: with
 * fit at 1 the zoom comes from the sizes, otherwise from s.zoom, and the pan shifts the image from
 * the centre in view pixels. gpu_pvw_ndc_rect() is more than a query, since it writes the
 * corrected pan back into the state. Rectangles run from -1 to 1 with y pointing up.
 */
#include "preview_test_support.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Source and image get the same size, so one source pixel is one image pixel; fit, zoom and pan
// keep their defaults.
void set_sizes(GpuPvwViewState& s, double W, double H, uint32_t w, uint32_t h)
{
    s.view_width = W;
    s.view_height = H;
    s.image_width = w;
    s.image_height = h;
    s.source_width = w;
    s.source_height = h;
    s.max_tile_width = s.max_tile_height = 16384;
}

struct FitCase {
    double W, H;
    double zoom;
    GpuPvwNdcRect rect;
};

TEST(ViewGeometry, FittedImageRectangleAndZoom)
{
    // The smaller ratio wins: for 1000 x 540 they are 1000 / 1920 = 0.52 and 540 / 1080 = 0.5. The
    // image is then 960 wide in 1000, which puts its left edge at -0.96.
    const FitCase cases[] = {
        {960, 540, 0.5, {-1, 1, 1, -1}},
        {1000, 540, 0.5, {-(1920.0 / 1080) / (1000.0 / 540), (1920.0 / 1080) / (1000.0 / 540), 1, -1}},
        {960, 600, 0.5, {-1, 1, (960.0 / 600) / (1920.0 / 1080), -(960.0 / 600) / (1920.0 / 1080)}},
    };
    for (const FitCase& c : cases) {
        GpuPvwViewState s;
        set_sizes(s, c.W, c.H, 1920, 1080);
        SCOPED_TRACE(c.W);
        EXPECT_DOUBLE_EQ(gpu_pvw_effective_zoom(s), c.zoom);
        const GpuPvwNdcRect r = gpu_pvw_ndc_rect(s);
        EXPECT_NEAR(r.left, c.rect.left, 1e-12);
        EXPECT_NEAR(r.right, c.rect.right, 1e-12);
        EXPECT_NEAR(r.top, c.rect.top, 1e-12);
        EXPECT_NEAR(r.bottom, c.rect.bottom, 1e-12);
    }
    GpuPvwViewState s;
    set_sizes(s, 1000, 540, 1920, 1080);
    EXPECT_NEAR(gpu_pvw_ndc_rect(s).left, -0.96, 1e-12);
}

// At zoom 2 the image is 3840 x 2160 in a 960 x 540 view, so the pan may reach (3840 - 960) / 2 =
// 1440 sideways and (2160 - 540) / 2 = 810 vertically before a gap opens.
TEST(ViewGeometry, PanThatLeavesAMarginIsPulledBack)
{
    GpuPvwViewState s;
    set_sizes(s, 960, 540, 1920, 1080);
    gpu_pvw_set_zoom_choice(s, 5);
    EXPECT_EQ(s.fit, 0);
    EXPECT_DOUBLE_EQ(s.zoom, 2.0);
    s.pan_x = 2000;
    s.pan_y = 0;
    const GpuPvwNdcRect r = gpu_pvw_ndc_rect(s);
    EXPECT_DOUBLE_EQ(s.pan_x, 1440);
    EXPECT_DOUBLE_EQ(s.pan_y, 0);
    EXPECT_DOUBLE_EQ(r.left, -1.0);
    // The other way, and vertically.
    s.pan_x = -5000;
    s.pan_y = 5000;
    gpu_pvw_ndc_rect(s);
    EXPECT_DOUBLE_EQ(s.pan_x, -1440);
    EXPECT_DOUBLE_EQ(s.pan_y, 1080 - 270);
    // An image smaller than the view on an axis is never shifted on it.
    gpu_pvw_set_zoom_choice(s, 2); // 0.25: 480 x 270
    s.pan_x = 100;
    s.pan_y = -50;
    gpu_pvw_ndc_rect(s);
    EXPECT_DOUBLE_EQ(s.pan_x, 100);
    EXPECT_DOUBLE_EQ(s.pan_y, -50);
}

// Choices 1 to 6 double from 0.125 to 4. Choice 0 fits and clears the pan, 9 falls back to 1.0,
// and a zoom that matches no choice reads back as -1.
TEST(ViewGeometry, ZoomChoices)
{
    GpuPvwViewState s;
    set_sizes(s, 960, 540, 1920, 1080);
    const double zooms[] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
    for (int i = 1; i <= 6; ++i) {
        gpu_pvw_set_zoom_choice(s, i);
        EXPECT_DOUBLE_EQ(s.zoom, zooms[i - 1]);
        EXPECT_EQ(gpu_pvw_get_zoom_choice(s), i);
    }
    s.pan_x = 12;
    gpu_pvw_set_zoom_choice(s, 0);
    EXPECT_EQ(s.fit, 1);
    EXPECT_EQ(s.pan_x, 0);
    EXPECT_EQ(gpu_pvw_get_zoom_choice(s), 0);
    gpu_pvw_set_zoom_choice(s, 9);
    EXPECT_EQ(s.fit, 0);
    EXPECT_DOUBLE_EQ(s.zoom, 1.0);
    s.zoom = 0.3;
    EXPECT_EQ(gpu_pvw_get_zoom_choice(s), -1);
}

// The fitted view shows source pixel (600, 400) at (300, 200). Zooming from 0.5 to 1.0 there needs
// a horizontal pan of 180 to keep it in place, well within the limit of 480, so no clamping
// disturbs the result.
TEST(ViewGeometry, ZoomAtAPointKeepsThePixelUnderIt)
{
    struct Op {
        const char* name;
        void (*zoom)(GpuPvwViewState&, QPointF);
    };
    const Op ops[] = {
        {"in", gpu_pvw_zoom_in_at},
        {"out after in", [](GpuPvwViewState& s, QPointF p) {
             gpu_pvw_zoom_in_at(s, p);
             gpu_pvw_zoom_in_at(s, p);
             gpu_pvw_zoom_out_at(s, p);
         }},
        {"by step", [](GpuPvwViewState& s, QPointF p) { gpu_pvw_zoom_by_at(s, 0.75, p); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        GpuPvwViewState s;
        set_sizes(s, 960, 540, 1920, 1080);
        const QPointF p(300, 200);
        // While fitted, s.zoom still holds its default of 1.0 although the scale in use is 0.5, so
        // the effective zoom must be passed.
        const QPointF before = gpu_pvw_view_to_source(s, p, gpu_pvw_effective_zoom(s));
        op.zoom(s, p);
        EXPECT_EQ(s.fit, 0);
        const QPointF after = gpu_pvw_view_to_source(s, p, gpu_pvw_effective_zoom(s));
        EXPECT_NEAR(after.x(), before.x(), 1e-9);
        EXPECT_NEAR(after.y(), before.y(), 1e-9);
    }
    GpuPvwViewState s;
    set_sizes(s, 960, 540, 1920, 1080);
    gpu_pvw_zoom_in_at(s, gpu_pvw_view_center(s));
    EXPECT_DOUBLE_EQ(s.zoom, 1.0);
    const QPointF centre = gpu_pvw_view_to_source(s, gpu_pvw_view_center(s), s.zoom);
    EXPECT_NEAR(centre.x(), 960, 1e-9);
    EXPECT_NEAR(centre.y(), 540, 1e-9);
}

// A step of -0.5 would take the fitted 0.5 to exactly 0, the others below it, and no finite source
// point could be computed at zoom 0. The zoom stays at 0.5, yet the view still leaves the fitted
// mode.
TEST(ViewGeometry, ZoomNeverReachesZeroOrBelow)
{
    for (const double step : {-0.5, -2.0, -10.0}) {
        GpuPvwViewState s;
        set_sizes(s, 960, 540, 1920, 1080); // fitted: effective zoom 0.5
        gpu_pvw_zoom_by_at(s, step, QPointF(100, 100));
        SCOPED_TRACE(step);
        EXPECT_EQ(s.fit, 0);
        EXPECT_DOUBLE_EQ(s.zoom, 0.5);
        const QPointF q = gpu_pvw_view_to_source(s, QPointF(100, 100), s.zoom);
        EXPECT_TRUE(std::isfinite(q.x()) && std::isfinite(q.y()));
    }
    // Nothing happens without an image.
    GpuPvwViewState empty;
    empty.view_width = 100;
    empty.view_height = 100;
    gpu_pvw_zoom_in_at(empty, QPointF(10, 10));
    EXPECT_EQ(empty.fit, 1);
    EXPECT_DOUBLE_EQ(empty.zoom, 1.0);
}

// A vertex is five floats, x, y, z, u, v, and a quad has four vertices. 200 x 100 in 64-pixel
// tiles gives 4 x 2 tiles, whose 32 vertices follow the image's four. A first of -1 marks a range
// with nothing to draw.
TEST(VertexArray, ImageRectangleThenOneQuadPerTile)
{
    GpuPvwViewState s;
    set_sizes(s, 200, 100, 200, 100);
    gpu_pvw_build_tile_layout(&s.tiles, 200, 100, 64, 64, PixFmt_PackedRGBA8, VideoFrameUnknown);
    ASSERT_EQ(s.tiles.count, 8u); // 4 columns, 2 rows
    GpuPvwVertexArray arr;
    GpuPvwDrawRanges ranges;
    ASSERT_TRUE(gpu_pvw_build_vertices(s, &arr, &ranges));
    EXPECT_EQ(arr.count, 4u * (8 + 11) + 10);
    EXPECT_EQ(ranges[GpuPvwDrawRange_Image].first, 0);
    EXPECT_EQ(ranges[GpuPvwDrawRange_Image].count, 4);
    EXPECT_EQ(ranges[GpuPvwDrawRange_Tiles].first, 4);
    EXPECT_EQ(ranges[GpuPvwDrawRange_Tiles].count, 32);
    EXPECT_EQ(ranges[GpuPvwDrawRange_CropOutlines].first, -1);
    // Quad order: (left, bottom, 0, 1), (left, top, 0, 0), (right, bottom, 1, 1), (right, top, 1, 0).
    const float expected_image[] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, -1, 0, 1, 1, 1, 1, 0, 1, 0};
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(arr.data[i], expected_image[i]) << i;
    // Second tile of the first row: columns 64..128 of 200, rows 0..64 of 100.
    const float* t1 = arr.data + (4 + 4) * 5;
    EXPECT_FLOAT_EQ(t1[0], -1 + 2 * 64 / 200.0f);  // left
    EXPECT_FLOAT_EQ(t1[1], 1 - 2 * 64 / 100.0f);   // bottom
    // Floats 15 and 16 are x and y of the quad's fourth vertex: -1 + 2 * 128 / 200 = 0.28.
    EXPECT_FLOAT_EQ(t1[15], -1 + 2 * 128 / 200.0f); // right
    EXPECT_FLOAT_EQ(t1[16], 1.0f);                  // top
    // The array grows only.
    float* data = arr.data;
    // Tiles of 128 need only 2 x 1 quads, which fit in the storage already there, so the pointer
    // must not change.
    gpu_pvw_build_tile_layout(&s.tiles, 200, 100, 128, 128, PixFmt_PackedRGBA8, VideoFrameUnknown);
    ASSERT_TRUE(gpu_pvw_build_vertices(s, &arr, &ranges));
    EXPECT_EQ(arr.data, data);
    EXPECT_EQ(ranges[GpuPvwDrawRange_Tiles].count, 8);

    GpuPvwViewState none;
    none.view_width = 10;
    none.view_height = 10;
    EXPECT_FALSE(gpu_pvw_build_vertices(none, &arr, &ranges));
    // A failed build also resets the ranges, so those of the previous image do not linger.
    EXPECT_EQ(ranges[GpuPvwDrawRange_Image].first, -1);
    gpu_pvw_free_vertex_array(&arr);
}

} // namespace
