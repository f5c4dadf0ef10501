/*
 * Sends hand-made Qt events to the preview's window and to the widget that hosts it, and counts
 * the signals that come out. sendEvent() delivers before it returns, so a spy can be read at once;
 * spies keep counting through a test, so later counts include earlier events. The window turns
 * mouse and wheel input into signals itself, whereas the widget watches the window it was given
 * and reports keys and pointer crossings for it.
 */
#include "preview_test_support.h"
#include "ui/preview/view_task_gpu_preview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The first button argument is the one that caused the event, the second lists those held once it
// has happened. A press therefore names its button in both, a release normally only in the first,
// and a move has none of its own.
void send_mouse(QWindow* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

TEST(ViewTaskGPUPreview, MouseEventsBecomeSignalsInWindowPixels)
{
    ViewTaskGPUPreview window;
    QSignalSpy moved(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MouseMoved);
    QSignalSpy pressed(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MousePress);
    QSignalSpy dragged(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MouseDragged);
    QSignalSpy released(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MouseRelease);
    QSignalSpy middle_pressed(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MiddleMousePress);
    QSignalSpy middle_dragged(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MiddleMouseDragged);
    QSignalSpy middle_released(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MiddleMouseRelease);
    QSignalSpy right(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_RightClic);
    QSignalSpy scroll(&window, &ViewTaskGPUPreview::ViewTaskGPUPreview_MouseScroll);

    // The held buttons choose the signal for a move: none gives a plain move, left a drag, middle
    // a middle drag.
    send_mouse(&window, QEvent::MouseMove, QPointF(3.5, 4), Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0][0].toPointF(), QPointF(3.5, 4));

    send_mouse(&window, QEvent::MouseButtonPress, QPointF(10.25, 20), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed[0][0].toPointF(), QPointF(10.25, 20));

    // The drag's modifiers come from the application's keyboard state, which
    // synthetic events do not change: both flags are reported as off here.
    send_mouse(&window, QEvent::MouseMove, QPointF(12, 22), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0][0].toPointF(), QPointF(12, 22));
    EXPECT_FALSE(dragged[0][2].toBool());

    send_mouse(&window, QEvent::MouseButtonRelease, QPointF(12, 22), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(released.size(), 1);

    send_mouse(&window, QEvent::MouseButtonPress, QPointF(7.6, 8.4), Qt::MiddleButton, Qt::MiddleButton);
    ASSERT_EQ(middle_pressed.size(), 1);
    // (7.6, 8.4) is rounded to (8, 8), whereas the left press kept its fraction.
    EXPECT_EQ(middle_pressed[0][0].toPointF(), QPointF(8, 8)); // whole pixels
    send_mouse(&window, QEvent::MouseMove, QPointF(9, 9), Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(middle_dragged.size(), 1);
    // Releasing the middle button itself arrives as a plain release ...
    send_mouse(&window, QEvent::MouseButtonRelease, QPointF(9, 9), Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(released.size(), 2);
    // ... a release while it is still held as a middle release.
    send_mouse(&window, QEvent::MouseButtonRelease, QPointF(9, 9), Qt::LeftButton, Qt::MiddleButton);
    EXPECT_EQ(middle_released.size(), 1);

    send_mouse(&window, QEvent::MouseButtonPress, QPointF(1, 1), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(right.size(), 1);
    // Still the single left press: a right press has its own signal and does not count as a plain
    // one.
    EXPECT_EQ(pressed.size(), 1);

    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Qt events start out accepted. Clearing the flag makes the last check prove that the window
    // accepted the wheel event itself.
    wheel.setAccepted(false);
    QCoreApplication::sendEvent(&window, &wheel);
    EXPECT_EQ(scroll.size(), 1);
    EXPECT_TRUE(wheel.isAccepted());
}

// Counts the crossings that get as far as this filter. Returning false lets them go on to the
// window, so recording them changes nothing.
class WindowEventRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Leave)
            ++leaves;
        if (e->type() == QEvent::Enter)
            ++enters;
        return false;
    }
    int leaves = 0, enters = 0;
};

// The events are sent to the window, yet the signals must come from the widget around it, so this
// covers the forwarding between the two.
TEST(ViewTaskGPUPreviewWidget, ReportsKeysAndPointerCrossings)
{
    QWidget parent;
    parent.resize(300, 200);
    auto* window = new ViewTaskGPUPreview;
    // Installed first, so it sees what passes the container's filter.
    WindowEventRecorder recorder;
    // Qt calls the filter installed last first. One added while the widget is constructed
    // therefore runs before this one and can keep an event from it.
    window->installEventFilter(&recorder);
    // The parent deletes the widget as its child when the test ends, so there is no delete here.
    auto* widget = new ViewTaskGPUPreviewWidget(&parent, window);
    EXPECT_EQ(widget->parentWidget(), &parent);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_MouseTracking));
    EXPECT_TRUE(widget->container()->testAttribute(Qt::WA_MouseTracking));
    widget->setGeometry(10, 10, 120, 80);
    // A hidden widget gets its resize event when shown; deliver it here.
    QResizeEvent resized(QSize(120, 80), QSize(640, 480));
    QCoreApplication::sendEvent(widget, &resized);
    EXPECT_EQ(widget->container()->geometry(), QRect(0, 0, 120, 80));

    QSignalSpy enter(widget, &ViewTaskGPUPreviewWidget::ViewTaskGPUPreviewWidget_EnterEvent);
    QSignalSpy leave(widget, &ViewTaskGPUPreviewWidget::ViewTaskGPUPreviewWidget_LeaveEvent);
    QSignalSpy key_press(widget, &ViewTaskGPUPreviewWidget::ViewTaskGPUPreviewWidget_KeyPressEvent);
    QSignalSpy key_release(widget, &ViewTaskGPUPreviewWidget::ViewTaskGPUPreviewWidget_KeyReleaseEvent);

    QEnterEvent in(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(window, &in);
    QEvent out(QEvent::Leave);
    QCoreApplication::sendEvent(window, &out);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);

    EXPECT_EQ(enter.size(), 1);
    EXPECT_EQ(leave.size(), 1);
    EXPECT_EQ(key_press.size(), 1);
    EXPECT_EQ(key_release.size(), 1);
    // The leave event stops at the container; the enter event goes on.
    EXPECT_EQ(recorder.enters, 1);
    EXPECT_EQ(recorder.leaves, 0);
}

} // namespace
