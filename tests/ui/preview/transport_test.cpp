// Transport controls and the task preview view without a GPU: the painted
// navigation bar, positions under the pointer, the in/out markers, the
// controls' layout and button modifiers, the view's messages and moves.

#include "preview_test_support.h"
#include "tests/movie_sources.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "test_support.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_time_display.h"
#include "ui/preview/view_pvw_transport.h"
#include "ui/preview/view_task_pvw.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the transport widgets and the preview view from code, then reads back pixels, child
// geometry, signals and the task's points. The bars and the controls report input through signals,
// and the view's slots turn it into a new current position or in/out point. No widget here is
// shown, so visibility is asked relative to the parent with isVisibleTo(), where isVisible() would
// be false. Positions count from 0, so 100 frames end at 99, and -1 is an unset point. Pixels are
// read at widget coordinates, which needs a device pixel ratio of 1.
QRgb pixel(QWidget& w, int x, int y)
{
    return w.grab().toImage().pixel(x, y);
}

// A colour depends on whether the frame under the pixel is already played and whether it lies
// between in and out, both ends included. x 150 is frame 13, in the range but past a current
// position of 5, so dark; x 130 is frame 11, played at 15, so bright. At 30, x 250 is frame 23,
// played but out of the range, and x 400 is frame 38, neither.
TEST(NavigationBar, PaintsTrackPlayedPartAndInOutRange)
{
    // 1024 pixels: the track spans x 12 .. 1011, ten pixels per frame of 100.
    ViewPvwTaskNavigationBar bar(nullptr, QRect(0, 0, 1024, 15));
    bar.set_frame_count(100);
    bar.set_in_out(10, 19);
    const QRgb dark = qRgb(137, 94, 29), bright = qRgb(218, 150, 52);
    struct {
        uint32_t current;
        int x;
        QRgb colour;
    } cases[] = {
        {5, 150, dark},   {5, 115, dark},   {15, 130, bright}, {15, 180, dark},
        {30, 115, bright}, {30, 205, bright}, {30, 400, qRgb(23, 29, 35)}, {30, 250, qRgb(45, 78, 84)},
        {0, 500, qRgb(23, 29, 35)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " at x " << c.x);
        bar.set_current(c.current);
        EXPECT_EQ(pixel(bar, c.x, 8), c.colour);
        EXPECT_EQ(pixel(bar, c.x, 1), qRgb(6, 11, 14));
    }
}

// The 224-pixel bar has a 200-pixel track between margins of 12, for positions 0 to 100. Clicks at
// x 0 and 223 fall in the margins and clamp to the first and last position; x 112 is halfway,
// which is 50 and already current, so only two signals arrive.
TEST(NavigationBar, ClickGivesPositionAndNothingOnTheCurrentOne)
{
    ViewPvwTaskNavigationBar bar(nullptr, QRect(0, 0, 224, 15));
    bar.set_frame_count(101);
    bar.set_current(50);
    QSignalSpy spy(&bar, &ViewPvwTaskNavigationBar::ViewPvwTaskNavigationBar_ClicAtFrame);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(0, 7));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(223, 7));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(112, 7)); // the current position
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toUInt(), 0u);
    EXPECT_EQ(spy[1][0].toUInt(), 100u);
    EXPECT_EQ(pvw_bar_position_at(62, 224, 101), 25u);
}

// The markers stand outside the range they bound. The track starts at x 12 with ten pixels per
// frame: the in marker ends where its frame begins, and the out marker begins where its frame
// ends, 12 + 50 * 10 = 512 for frame 49.
TEST(InOutBar, MarkersFollowThePoints)
{
    ViewPvwInOutPoint bar(nullptr, QRect(0, 0, 1024, 12));
    bar.set_frame_count(100);
    bar.set_points(-1, -1);
    EXPECT_FALSE(bar.in_marker()->isVisibleTo(&bar));
    // Only an out point: both shown, the in marker at the start.
    bar.set_points(-1, 49);
    EXPECT_TRUE(bar.in_marker()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.out_marker()->isVisibleTo(&bar));
    EXPECT_EQ(bar.in_marker()->geometry(), QRect(0, 0, 12, 12));
    EXPECT_EQ(bar.out_marker()->geometry(), QRect(512, 0, 12, 12));
    // Dragging the in marker reports positions, never moves by itself.
    QSignalSpy in_spy(&bar, &ViewPvwInOutPoint::ViewPvwInOutPointDelegate_SetIn);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(212, 5), bar.mapToGlobal(QPointF(212, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(212, 5));
    ASSERT_EQ(in_spy.count(), 1);
    // (212 - 12) / 10 is 20. The release at the same place adds no second signal.
    EXPECT_EQ(in_spy[0][0].toInt(), 20);
    EXPECT_EQ(bar.in_marker()->geometry().x(), 0);
}

// Groups drop out as the bar narrows, each threshold being the previous one less the width of the
// group that went: 472 - 33 for the snapshot button is 439, less 2 x 28 for set in and set out is
// 383, less 180 for the time display is 203, less 66 for previous and next is 137, less 66 for the
// magnets is 71. Start and end go last.
TEST(BottomControls, NarrowBarsHideButtons)
{
    pvwtest::clear_messages();
    ViewPvwTaskBottomControls controls(nullptr, QRect(0, 0, 800, 35));
    // Every picture loads, the magnets' extensionless names included.
    for (const QString& m : pvwtest::messages())
        EXPECT_FALSE(m.startsWith("Can't load Btn")) << m.toStdString();
    // Everything from 472 pixels: the left group (5 + 33 + 28 + 28), the time
    // display (175 + 5), the centre group (4 x 33) and the magnets (2 x 33).
    EXPECT_EQ(controls.width_for_all(), 472);
    struct {
        int width;
        bool snapshot, set_in_out, time, prev_next, start_end, magnets;
    } cases[] = {
        {800, true, true, true, true, true, true},
        {635, true, true, true, true, true, true}, // the preview beside the page of a 1280-pixel dialog
        {472, true, true, true, true, true, true},
        {471, false, true, true, true, true, true},
        {439, false, true, true, true, true, true},
        {438, false, false, true, true, true, true},
        {383, false, false, true, true, true, true},
        {382, false, false, false, true, true, true},
        {203, false, false, false, true, true, true},
        {202, false, false, false, false, true, true},
        {137, false, false, false, false, true, true},
        {136, false, false, false, false, true, false},
        {71, false, false, false, false, true, false},
        {70, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // A widget that is not shown gets no resize event at once, so the layout is asked for
        // directly.
        controls.resize(c.width, 35);
        controls.relayout();
        EXPECT_EQ(controls.snapshot_button()->isVisibleTo(&controls), c.snapshot);
        EXPECT_EQ(controls.set_in_button()->isVisibleTo(&controls), c.set_in_out);
        EXPECT_EQ(controls.set_out_button()->isVisibleTo(&controls), c.set_in_out);
        EXPECT_EQ(controls.time_display()->isVisibleTo(&controls), c.time);
        EXPECT_EQ(controls.prev_button()->isVisibleTo(&controls), c.prev_next);
        EXPECT_EQ(controls.next_button()->isVisibleTo(&controls), c.prev_next);
        EXPECT_EQ(controls.start_button()->isVisibleTo(&controls), c.start_end);
        EXPECT_EQ(controls.snapping_button()->isVisibleTo(&controls), c.magnets);
    }
    // Wide enough: go to start .. go to end centred on the bar.
    controls.resize(800, 35);
    controls.relayout();
    // The four buttons step by 33 pixels and the last is 28 wide, 127 in all; (800 - 127) / 2
    // gives 336.
    EXPECT_EQ(controls.start_button()->geometry(), QRect(336, 3, 28, 28));
    EXPECT_EQ(controls.end_button()->geometry(), QRect(435, 3, 28, 28));
    // Narrower: moved right of the time display rather than over it.
    controls.resize(500, 35);
    controls.relayout();
    // QRect::right() is the last pixel inside: 94 + 175 - 1 = 268. Centring would start the group
    // at 186, on the time display, so it begins at 94 + 180 = 274.
    EXPECT_EQ(controls.time_display()->geometry().right(), 268);
    EXPECT_EQ(controls.start_button()->geometry(), QRect(274, 3, 28, 28));
    // Without the time display: as centred as the magnets let it be.
    controls.resize(250, 35);
    controls.relayout();
    // The magnets take the last 66 pixels, from 184. A centred group would start at 61 and run
    // into them, so it is pushed left to 184 - 4 x 33 = 52.
    EXPECT_EQ(controls.start_button()->geometry(), QRect(52, 3, 28, 28));
    EXPECT_EQ(controls.snapping_button()->geometry(), QRect(184, 3, 28, 28));
}

TEST(BottomControls, ShownButtonsNeverOverlapNorLeaveTheBar)
{
    ViewPvwTaskBottomControls controls(nullptr, QRect(0, 0, 800, 35));
    for (int w = 0; w <= 800; ++w) {
        controls.resize(w, 35);
        controls.relayout();
        QList<QRect> shown;
        // Only direct children count: a nested child's geometry is relative to its own parent and
        // could not be compared with the bar.
        for (const QWidget* c : controls.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isVisibleTo(&controls))
                continue;
            ASSERT_TRUE(controls.rect().contains(c->geometry())) << "width " << w;
            for (const QRect& r : shown)
                ASSERT_FALSE(r.intersects(c->geometry())) << "width " << w;
            shown << c->geometry();
        }
        // Nine buttons and the time display make ten, and they must all be shown from
        // width_for_all() up and at no smaller width.
        ASSERT_EQ(shown.size() == 10, w >= controls.width_for_all()) << "width " << w;
    }
}

// Clicks are fed in as a button tag plus modifiers. On tag 4 Alt resets with or without Shift, and
// Shift alone jumps to the point. On tag 7 Shift means ten frames, Shift with Alt a second, and
// Alt alone is still a plain step. Tags 3 and 1 send their usual signal in spite of a modifier.
TEST(BottomControls, ModifiersChooseTheSignal)
{
    ViewPvwTaskBottomControls controls(nullptr, QRect(0, 0, 800, 35));
    using C = ViewPvwTaskBottomControls;
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    const Qt::KeyboardModifiers shift_alt = shift | alt;
    struct Case {
        uint32_t tag;
        Qt::KeyboardModifiers mods;
        void (C::*signal)();
    } cases[] = {
        {4, none, &C::ViewPvwTaskBottomControls_ClicSetIn},
        {4, shift, &C::ViewPvwTaskBottomControls_ClicGoToIn},
        {4, shift_alt, &C::ViewPvwTaskBottomControls_ClicResetIn},
        {4, alt, &C::ViewPvwTaskBottomControls_ClicResetIn},
        {5, none, &C::ViewPvwTaskBottomControls_ClicSetOut},
        {5, shift, &C::ViewPvwTaskBottomControls_ClicGoToOut},
        {5, alt, &C::ViewPvwTaskBottomControls_ClicResetOut},
        {7, none, &C::ViewPvwTaskBottomControls_ClicPrevFrame},
        {7, shift, &C::ViewPvwTaskBottomControls_ClicPrev10Frames},
        {7, shift_alt, &C::ViewPvwTaskBottomControls_ClicPrevSecond},
        {7, alt, &C::ViewPvwTaskBottomControls_ClicPrevFrame},
        {8, shift_alt, &C::ViewPvwTaskBottomControls_ClicNextSecond},
        {8, shift, &C::ViewPvwTaskBottomControls_ClicNext10Frames},
        {3, shift, &C::ViewPvwTaskBottomControls_ClicSnapshot},
        {1, alt, &C::ViewPvwTaskBottomControls_ClicSnapBtn},
        {9, none, &C::ViewPvwTaskBottomControls_ClicEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " modifiers " << int(c.mods));
        QSignalSpy spy(&controls, c.signal);
        int others = 0;
        QMetaObject::Connection any[] = {
            QObject::connect(&controls, &C::ViewPvwTaskBottomControls_ClicSetIn, [&] { ++others; }),
            QObject::connect(&controls, &C::ViewPvwTaskBottomControls_ClicResetIn, [&] { ++others; }),
            QObject::connect(&controls, &C::ViewPvwTaskBottomControls_ClicGoToIn, [&] { ++others; }),
            QObject::connect(&controls, &C::ViewPvwTaskBottomControls_ClicPrevFrame, [&] { ++others; }),
        };
        controls.ViewBtnImage_Clic(c.tag, c.mods);
        EXPECT_EQ(spy.count(), 1);
        // The lambdas write to a counter that ends with this iteration while the controls live on,
        // so they must be disconnected before the next click.
        for (const auto& connection : any)
            QObject::disconnect(connection);
        // One is allowed because the signal the case expects may be among the four counted.
        EXPECT_LE(others, 1);
    }
    // The magnet buttons: state 0 is on.
    controls.set_snapping_on(false);
    EXPECT_FALSE(controls.is_snapping_on());
    controls.set_align_4_on(true);
    EXPECT_TRUE(controls.is_align_4_on());
}

// ---------------------------------------------------------------------------

TEST(TaskPreviewView, MessagesWithoutAGpuView)
{
    GlobalSettings settings;
    GlobalSettingsEditTask off;
    off.enable_gpu_pvw = false;
    ViewTaskPvw disabled(nullptr, QRect(0, 0, 640, 480), &off, nullptr, &settings);
    // Asking for the preview does not override the preference: no GPU window is made and the state
    // says why.
    disabled.set_preview_active(true);
    EXPECT_EQ(disabled.message_text(), "Preview disable in preferences.");
    EXPECT_EQ(disabled.gpu_window(), nullptr);
    EXPECT_EQ(disabled.state(), PreviewState_DisabledInPreferences);

    GlobalSettingsEditTask on;
    ViewTaskPvw no_vulkan(nullptr, QRect(0, 0, 640, 480), &on, nullptr, &settings);
    EXPECT_EQ(no_vulkan.message_text(), "Preview creation in progress...");
    // Activation is what tries to create the GPU view. Without a Vulkan instance the try fails and
    // is logged, and the message changes from progress to failure.
    no_vulkan.set_preview_active(true);
    EXPECT_EQ(no_vulkan.message_text(), "Fail to create image preview");
    EXPECT_EQ(no_vulkan.state(), PreviewState_NoVulkan);
    EXPECT_TRUE(pvwtest::logged("Can't create vulkan view, no vk instance"));
    EXPECT_FALSE(no_vulkan.controls()->isVisibleTo(&no_vulkan));
}

// Gives each test a fresh task on a generated movie and a view bound to it. If an ASSERT in
// SetUp() fails, GoogleTest does not run the test body, so the bodies can use both pointers
// unchecked.
class TaskPreviewMoves : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("ffmpeg");
        // 100 frames at 25 fps.
        const QString path = moviesources::movie("moves.mov", "25", "-c:v prores_ks", "", 4.0);
        ASSERT_FALSE(path.isEmpty());
        task = std::make_unique<RqTask>(nullptr, path, &settings);
        ASSERT_TRUE(task->load_error.isEmpty()) << task->load_error.toStdString();
        view = std::make_unique<ViewTaskPvw>(nullptr, QRect(0, 0, 800, 400), &edit, nullptr, &settings);
        view->set_task(task.get());
    }
    GlobalSettings settings;
    GlobalSettingsEditTask edit;
    // Members are destroyed in reverse order: the view, which was given a raw pointer to the task,
    // goes first, then the task, then the settings.
    std::unique_ptr<RqTask> task;
    std::unique_ptr<ViewTaskPvw> view;
};

// Steps clamp to 0 and 99. Positions are unsigned, so a bare 7 - 10 would wrap to a huge number
// instead of giving 0. At 25 fps a second is 25 frames: 30 goes back to 5, and 90 would reach 115
// but stops at 99.
TEST_F(TaskPreviewMoves, ButtonsStayInRange)
{
    ASSERT_EQ(view->last_position(), 99u);
    using V = ViewTaskPvw;
    struct {
        uint32_t from;
        void (V::*move)();
        uint32_t to;
    } cases[] = {
        {99, &V::ViewPvwTaskBottomControls_ClicNextFrame, 99},
        {0, &V::ViewPvwTaskBottomControls_ClicPrevFrame, 0},
        {7, &V::ViewPvwTaskBottomControls_ClicPrev10Frames, 0},
        {95, &V::ViewPvwTaskBottomControls_ClicNext10Frames, 99},
        {30, &V::ViewPvwTaskBottomControls_ClicPrevSecond, 5},
        {90, &V::ViewPvwTaskBottomControls_ClicNextSecond, 99},
        {50, &V::ViewPvwTaskBottomControls_ClicEnd, 99},
        {50, &V::ViewPvwTaskBottomControls_ClicStart, 0},
    };
    for (const auto& c : cases) {
        view->show_position(c.from);
        (view.get()->*c.move)();
        EXPECT_EQ(view->current_position(), c.to) << "from " << c.from;
    }
}

// A typed position out of range is refused and logged, keeping the current one, whereas an offset
// is clamped: 40 + 500 ends at 99, and 99 - 500 at 0.
TEST_F(TaskPreviewMoves, TypedPositionsAndInOutPoints)
{
    view->show_position(40);
    view->ViewPvwTaskBottomControls_NewTimeValue(100);
    EXPECT_EQ(view->current_position(), 40u);
    EXPECT_TRUE(pvwtest::logged("Invalid frame : 100 (Not in range 0 -> 99 (included)"));
    view->ViewPvwTaskBottomControls_NewTimeValueByOffset(500);
    EXPECT_EQ(view->current_position(), 99u);
    view->ViewPvwTaskBottomControls_NewTimeValueByOffset(-500);
    EXPECT_EQ(view->current_position(), 0u);

    view->show_position(12);
    view->ViewPvwTaskBottomControls_ClicSetIn();
    EXPECT_EQ(task->in_point, 12);
    view->show_position(60);
    view->ViewPvwTaskBottomControls_ClicSetOut();
    EXPECT_EQ(task->out_point, 60);
    view->ViewPvwTaskBottomControls_ClicGoToIn();
    EXPECT_EQ(view->current_position(), 12u);
    // Shift + Alt on the set-in button resets the in point.
    view->controls()->ViewBtnImage_Clic(4, Qt::ShiftModifier | Qt::AltModifier);
    // The click passes through the controls' signal into the view, so this covers their connection
    // as well.
    EXPECT_EQ(task->in_point, -1);
    EXPECT_EQ(task->out_point, 60);
    // One point is still set, so the marker stays; it goes once the out point is reset too.
    EXPECT_TRUE(view->in_out_bar()->in_marker()->isVisibleTo(view->in_out_bar()));
    view->ViewPvwTaskBottomControls_ClicResetOut();
    EXPECT_FALSE(view->in_out_bar()->in_marker()->isVisibleTo(view->in_out_bar()));
    // Going to an unset point does nothing.
    view->show_position(33);
    view->ViewPvwTaskBottomControls_ClicGoToIn();
    EXPECT_EQ(view->current_position(), 33u);
}

} // namespace
