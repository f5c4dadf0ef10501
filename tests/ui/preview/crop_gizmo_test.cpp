// Crop gizmos: building from crop items, the editing rules of the selected
// crop, snapping and the hit tests, all on the state record.

#include "preview_test_support.h"
#include "settings/crop_item.h"
#include "ui/preview/gpu_pvw_crop_gizmo.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t W = 1920, H = 1080;

// Distances from the four image borders, not coordinates: right and bottom count inwards from the
// far side. A left of 100 with a right of W - 500 leaves columns 100 to 499, a width of 400.
struct Edges {
    uint32_t left, top, right, bottom;
};

// In edges mode the four numbered crop fields hold the left, top, right and bottom distances, in
// that order.
std::unique_ptr<CropItem> edges_item(Edges e, bool selected, QColor colour = Qt::red)
{
    auto item = std::make_unique<CropItem>();
    item->mode = OrvexCropMode_EdgesCrop;
    item->crop_1 = e.left;
    item->crop_2 = e.top;
    item->crop_3 = e.right;
    item->crop_4 = e.bottom;
    item->selected = selected;
    item->color = CropColour::of(colour);
    return item;
}

// A 1920 x 1080 image fitted in a 960 x 540 view (half size) with the given
// crops; the first is selected. Vertices are built so the handles exist.
struct Scene {
    GpuPvwViewState s;
    GpuPvwVertexArray array;
    GpuPvwDrawRanges ranges;
    // Owns the crop items; the list given to the gizmo builder holds plain pointers to them.
    std::vector<std::unique_ptr<CropItem>> items;

    explicit Scene(std::vector<std::unique_ptr<CropItem>> crop_items) : items(std::move(crop_items))
    {
        s.view_width = 960;
        s.view_height = 540;
        s.image_width = W;
        s.image_height = H;
        s.source_width = W;
        s.source_height = H;
        QList<CropItem*> list;
        for (auto& i : items)
            list.append(i.get());
        // The sizes above must be set first, since gizmos are computed from them, and the vertices
        // are then built from the finished gizmos.
        gpu_pvw_build_gizmos(s, list);
        gpu_pvw_build_vertices(s, &array, &ranges);
    }
    // The vertex array is released by hand, so a Scene must not be copied: two copies would free
    // the same array.
    ~Scene() { gpu_pvw_free_vertex_array(&array); }
    // Requires a selected crop; the index is used without a check.
    GpuPvwCropGizmo& selected() { return s.gizmos[static_cast<size_t>(s.selected_gizmo)]; }
    // Records the selected crop as a mouse press would, for tests that call the edit functions
    // directly. Edits start from this record, so it must be taken before the first one. The width
    // is converted to double before the division to keep the fraction of the ratio, and the height
    // must not be zero.
    void press_state()
    {
        const GpuPvwCropGizmo& g = selected();
        s.crop_at_press = {g.left, g.top, g.right, g.bottom, g.crop_width, g.crop_height,
                           double(g.crop_width) / g.crop_height};
    }
};

// Returns the new Scene directly so that it is built in place in the caller; returning a named one
// would need a copy, which the owning item list rules out.
Scene single(Edges e)
{
    std::vector<std::unique_ptr<CropItem>> v;
    v.push_back(edges_item(e, true));
    return Scene(std::move(v));
}

void expect_edges(const GpuPvwCropGizmo& g, Edges e)
{
    EXPECT_EQ(g.left, e.left);
    EXPECT_EQ(g.top, e.top);
    EXPECT_EQ(g.right, e.right);
    EXPECT_EQ(g.bottom, e.bottom);
}

// A 400 x 400 crop at (100, 100).
constexpr Edges kCrop{100, 100, W - 500, H - 500};

// The meaning of the two doubles depends on the action. A move takes them as a shift in source
// pixels: 20, -30 turns left 100 into 120 and top 100 into 70. A resize takes them as the
// pointer's position: 700 on the right edge puts the crop's end at column 700.
struct EditCase {
    const char* name;
    Edges start;
    int action;
    double e, f;
    bool shift, ctrl, align_4;
    Edges expected;
};

// Three results are worth tracing. Dragging the right edge to 50, past the left one, keeps old
// column 100 as the last column and makes 49 the first, so the end is 101. With Ctrl the centre
// 300 stays put, and a pointer at 550 gives 250 on each side, columns 50 to 550. With Shift on the
// corner, width 600 at ratio 2 needs height 300, so the bottom ends at 400 and not at the
// pointer's 350.
TEST(CropGizmoEdit, MovesAndResizesFromTheCropAtPress)
{
    const EditCase cases[] = {
        // Moves.
        {"move past the left border stops at column 0, width kept", kCrop, OrvexGpuPvwAction_GizmoCrop_Move, -300, 0,
         false, false, false, {0, 100, W - 400, H - 500}},
        {"move past the bottom border", kCrop, OrvexGpuPvwAction_GizmoCrop_Move, 0, 900, false, false, false,
         {100, H - 400, W - 500, 0}},
        {"plain move", kCrop, OrvexGpuPvwAction_GizmoCrop_Move, 20, -30, false, false, false,
         {120, 70, W - 520, H - 470}},
        // Resizes.
        {"right edge past the left edge swaps them", kCrop, OrvexGpuPvwAction_GizmoCrop_ResizeRight, 50, 300, false,
         false, false, {49, 100, W - 101, H - 500}},
        {"never narrower than 4 pixels", kCrop, OrvexGpuPvwAction_GizmoCrop_ResizeRight, 101, 0, false, false, false,
         {100, 100, W - 104, H - 500}},
        {"near the right border the first column moves", {1900, 100, 0, H - 500},
         OrvexGpuPvwAction_GizmoCrop_ResizeLeft, 1919, 0, false, false, false, {W - 5, 100, 0, H - 500}},
        {"top-left corner moves two edges", kCrop, OrvexGpuPvwAction_GizmoCrop_ResizeTopLeft, 40, 60, false, false,
         false, {40, 60, W - 500, H - 500}},
        {"pointer clamped to the image", kCrop, OrvexGpuPvwAction_GizmoCrop_ResizeBottom, 0, 5000, false, false,
         false, {100, 100, W - 500, 0}},
        {"Ctrl resizes about the centre", kCrop, OrvexGpuPvwAction_GizmoCrop_ResizeRight, 550, 0, false, true, false,
         {50, 100, W - 550, H - 500}},
        // Align to 4: first columns 5, 6, 7 -> 4, 4, 8; a last column of 10 -> 11.
        {"align 4, left 5", {0, 0, W - 100, H - 100}, OrvexGpuPvwAction_GizmoCrop_ResizeLeft, 5, 0, false, false,
         true, {4, 0, W - 100, H - 100}},
        {"align 4, left 6", {0, 0, W - 100, H - 100}, OrvexGpuPvwAction_GizmoCrop_ResizeLeft, 6, 0, false, false,
         true, {4, 0, W - 100, H - 100}},
        {"align 4, left 7", {0, 0, W - 100, H - 100}, OrvexGpuPvwAction_GizmoCrop_ResizeLeft, 7, 0, false, false,
         true, {8, 0, W - 100, H - 100}},
        {"align 4, end 11 becomes 12", {0, 0, W - 100, H - 100}, OrvexGpuPvwAction_GizmoCrop_ResizeRight, 11, 0,
         false, false, true, {0, 0, W - 12, H - 100}},
        // Shift: the ratio at press on a corner (400 x 200, ratio 2), nothing on an edge.
        {"Shift on a corner keeps the ratio", {100, 100, W - 500, H - 300},
         OrvexGpuPvwAction_GizmoCrop_ResizeBottomRight, 700, 350, true, false, false, {100, 100, W - 700, H - 400}},
        {"Shift on an edge does nothing", {100, 100, W - 500, H - 300}, OrvexGpuPvwAction_GizmoCrop_ResizeRight, 700,
         350, true, false, false, {100, 100, W - 700, H - 300}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scene, because an edit changes the gizmo in place.
        Scene scene = single(c.start);
        scene.s.align_4 = c.align_4;
        scene.press_state();
        gpu_pvw_apply_crop_edit(scene.s, c.action, c.e, c.f, c.shift, c.ctrl);
        const GpuPvwCropGizmo& g = scene.selected();
        expect_edges(g, c.expected);
        EXPECT_GE(g.crop_width, 4u);
        // Borders and size are stored separately, so an edit that updates one and forgets the
        // other would break these sums even where the expected borders match.
        EXPECT_EQ(g.left + g.crop_width + g.right, W);
        EXPECT_EQ(g.top + g.crop_height + g.bottom, H);
    }
}

TEST(CropGizmoEdit, ShiftOnCornerKeepsPressRatio)
{
    Scene scene = single({100, 100, W - 500, H - 300}); // 400 x 200
    scene.press_state();
    // The pointer is well off the diagonal: followed freely it would give 800 x 160, a ratio of 5.
    // The tolerance allows for rounding to whole pixels.
    gpu_pvw_apply_crop_edit(scene.s, OrvexGpuPvwAction_GizmoCrop_ResizeBottomRight, 900, 260, true, false);
    const GpuPvwCropGizmo& g = scene.selected();
    EXPECT_NEAR(double(g.crop_width) / g.crop_height, 2.0, 0.01);
}

// The input is a shift for a move and a pointer position for a resize, and the expected value is
// of the same kind.
struct SnapCase {
    const char* name;
    bool move;
    QPointF in;
    QPointF expected;
};

TEST(CropGizmoSnap, WithinTenViewPixelsOfBordersAndOtherCrops)
{
    // Threshold: 10 x 1920 / 960 = 20 source pixels. The other crop spans
    // columns 600 .. 899 and rows 300 .. 599.
    std::vector<std::unique_ptr<CropItem>> items;
    items.push_back(edges_item(kCrop, true));
    items.push_back(edges_item({600, 300, W - 900, H - 600}, false, Qt::green));
    Scene scene(std::move(items));
    scene.press_state();
    EXPECT_DOUBLE_EQ(gpu_pvw_snap_threshold(scene.s), 20.0);
    // Column 1905 is 15 from the right border and snaps, while 1890 is 30 away and stays. For a
    // move, both ends of the crop are tried: a shift of -85 brings the left end to 15, so it
    // becomes -100, and 95 brings the right end to 595, so it becomes 100 to land on 600. The two
    // axes snap independently.
    const SnapCase cases[] = {
        {"resize onto the right border", false, {1905, 700}, {1920, 700}},
        {"resize too far to snap", false, {1890, 700}, {1890, 700}},
        {"resize onto the other crop's left column and bottom end", false, {590, 610}, {600, 600}},
        {"resize on both axes to the top-left border", false, {-15, 12}, {0, 0}},
        {"move: left end onto the border", true, {-85, 0}, {-100, 0}},
        {"move: right end onto the other crop's left column", true, {95, 0}, {100, 0}},
        {"move: nothing near", true, {40, 40}, {40, 40}},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF out = c.move ? gpu_pvw_snap_move_delta(scene.s, c.in) : gpu_pvw_snap_resize_point(scene.s, c.in);
        EXPECT_DOUBLE_EQ(out.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(out.y(), c.expected.y());
    }
}

TEST(CropGizmoPointer, HandlesAndCropsUnderTheView)
{
    // The selected crop spans view pixels 50 .. 250 both ways; the second
    // one 300 .. 450 x 150 .. 300.
    std::vector<std::unique_ptr<CropItem>> items;
    items.push_back(edges_item(kCrop, true));
    items.push_back(edges_item({600, 300, W - 900, H - 600}, false, Qt::green));
    Scene scene(std::move(items));
    // Each crop adds 10 outline vertices, selected or not. The fill and the nine handles, at 4
    // vertices apiece, exist for the selected crop alone.
    ASSERT_EQ(scene.ranges[GpuPvwDrawRange_CropOutlines].count, 20);
    EXPECT_EQ(scene.ranges[GpuPvwDrawRange_SelectedFill].count, 4);
    EXPECT_EQ(scene.ranges[GpuPvwDrawRange_Handles].count, 36);
    // Points are in view pixels. Handles are numbered row by row from the top left, with 4 in the
    // centre. The crop test answers -1 over the selected crop, even at (100, 100) where no handle
    // lies, and gives an index for the other one.
    struct {
        QPointF p;
        int handle, crop;
    } cases[] = {
        {{52, 52}, 0, -1},   {{150, 51}, 1, -1},  {{248, 52}, 2, -1},  {{51, 150}, 3, -1},
        {{150, 150}, 4, -1}, {{249, 150}, 5, -1}, {{52, 248}, 6, -1},  {{150, 249}, 7, -1},
        {{248, 248}, 8, -1}, {{100, 100}, -1, -1}, {{350, 200}, -1, 1}, {{700, 500}, -1, -1},
        {{-1, 52}, -1, -1},
    };
    for (const auto& c : cases) {
        // Packs both coordinates into one number for the failure message: (150, 51) shows as
        // 150051.
        SCOPED_TRACE(c.p.x() * 1000 + c.p.y());
        EXPECT_EQ(gpu_pvw_handle_at(scene.s, c.p), c.handle);
        EXPECT_EQ(gpu_pvw_crop_at(scene.s, c.p), c.crop);
    }

    // A press inside the crop away from its handles starts nothing.
    gpu_pvw_mouse_pressed(scene.s, {100, 100});
    EXPECT_EQ(scene.s.mouse_action, OrvexGpuPvwAction_None);
    // A drag of the right handle reports the new edges.
    gpu_pvw_mouse_pressed(scene.s, {249, 150});
    EXPECT_EQ(scene.s.mouse_action, OrvexGpuPvwAction_GizmoCrop_ResizeRight);
    // With snapping off, the new edge depends on the pointer alone.
    scene.s.snapping = false;
    GpuPvwCropEdges edges;
    EXPECT_EQ(gpu_pvw_mouse_dragged(scene.s, {275, 150}, false, false, &edges), GpuPvwDrag_CropEdited);
    EXPECT_EQ(edges.left, 100u);
    // View column 275 is source column 550, and the edge goes exactly there. Adding the 26 pixels
    // dragged to the old edge would have given 552 instead.
    EXPECT_EQ(edges.right, W - 550);
    // Space-bar pan takes the press whatever lies under it.
    scene.s.space_pan = true;
    // The same point started a resize a moment ago, so the pan has to be chosen before the handles
    // are tried.
    gpu_pvw_mouse_pressed(scene.s, {249, 150});
    EXPECT_EQ(scene.s.mouse_action, OrvexGpuPvwAction_Pan);
}

TEST(CropGizmoBuild, ScreenRatioCropHasNoHandles)
{
    std::vector<std::unique_ptr<CropItem>> items;
    auto ratio = std::make_unique<CropItem>();
    ratio->reset_to_screen_ratio();
    // In this mode the two fields give the proportions of the wanted picture, not distances from
    // the right and bottom borders.
    ratio->crop_3 = 1440;
    ratio->crop_4 = 1080;
    ratio->selected = true;
    items.push_back(std::move(ratio));
    Scene scene(std::move(items));
    ASSERT_EQ(scene.s.gizmos.size(), 1u);
    const GpuPvwCropGizmo& g = scene.s.gizmos[0];
    EXPECT_EQ(g.editable, 0);
    EXPECT_EQ(g.crop_width, 1440u); // 4:3 inside 1920 x 1080
    // The crop is centred: (1920 - 1440) / 2 = 240.
    EXPECT_EQ(g.left, 240u);
    EXPECT_EQ(scene.s.selected_gizmo, 0);
    // Outlined and filled, but no handle answers and a press starts nothing.
    EXPECT_EQ(scene.ranges[GpuPvwDrawRange_CropOutlines].count, 10);
    // Source column 240 is view column 120, so this point lies just inside the crop's corner,
    // where an editable crop would answer with handle 0.
    const QPointF top_left(120 + 2, 2);
    EXPECT_EQ(gpu_pvw_handle_at(scene.s, top_left), -1);
    gpu_pvw_mouse_pressed(scene.s, top_left);
    EXPECT_EQ(scene.s.mouse_action, OrvexGpuPvwAction_None);
    GpuPvwCropEdges edges;
    // With no action started by the press, the drag has nothing to edit.
    EXPECT_EQ(gpu_pvw_mouse_dragged(scene.s, {300, 300}, false, false, &edges), GpuPvwDrag_Nothing);
}

TEST(CropGizmoBuild, FractionsColourAndSelection)
{
    std::vector<std::unique_ptr<CropItem>> items;
    // The gizmo stores fractions of the image and colour parts from 0 to 1: 960 of 1920 columns is
    // 0.5, 51 of 255 is 0.2 and 204 of 255 is 0.8.
    items.push_back(edges_item({0, 0, W / 2, 0}, false, QColor(51, 102, 204)));
    items.push_back(edges_item({W / 2, 0, 0, 0}, true));
    Scene scene(std::move(items));
    const GpuPvwCropGizmo& a = scene.s.gizmos[0];
    EXPECT_FLOAT_EQ(a.width, 0.5f);
    EXPECT_FLOAT_EQ(a.colour[0], 0.2f);
    EXPECT_FLOAT_EQ(a.colour[2], 0.8f);
    EXPECT_FLOAT_EQ(scene.s.gizmos[1].x, 0.5f);
    // The selection is an index in list order, so selecting the second item gives 1.
    EXPECT_EQ(scene.s.selected_gizmo, 1);
}

} // namespace
