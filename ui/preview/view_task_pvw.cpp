/*
 * Runs the preview pane of a task: it places the GPU view and the transport bars, turns their
 * signals and the keys into calls on the task and the renderer, and shows the outcome in the bars.
 * A state value chooses between a message label and the GPU view, which is created on first
 * activation. The renderer arrives later still, through a signal, so code that needs it must cope
 * with a null m_renderer. Moves to another frame meet in show_position(), and changes of the in
 * and out points end in refresh_in_out(), which keeps the widgets in step.
 */
#include "ui/preview/view_task_pvw.h"

#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/global_settings.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_time_display.h"
#include "ui/preview/gpu_pvw_rq_task_source.h"
#include "ui/preview/gpu_pvw_snapshot.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_pvw_transport.h"
#include "ui/preview/view_task_gpu_preview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVulkanInstance>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNavigationHeight = 15;
constexpr int kControlsHeight = 35;
constexpr int kInOutHeight = 12;

// Divides each 8-bit channel by 255, so 255 becomes 1.0 and 51 becomes 0.2. The caller's array
// must hold four floats, filled in the order red, green, blue, alpha.
void colour_floats(const QColor& c, float out[4])
{
    out[0] = static_cast<float>(c.red() / 255.0);
    out[1] = static_cast<float>(c.green() / 255.0);
    out[2] = static_cast<float>(c.blue() / 255.0);
    out[3] = static_cast<float>(c.alpha() / 255.0);
}

} // namespace

// The child widgets are made before setGeometry() because a resize event leads to relayout(),
// which uses them without a null test. No GPU object is created here; that waits for
// set_preview_active().
ViewTaskPvw::ViewTaskPvw(QWidget* parent, QRect rect, GlobalSettingsEditTask* edit_settings,
                         QVulkanInstance* instance, GlobalSettings* settings)
    : QWidget(parent), m_settings(settings), m_edit_settings(edit_settings), m_instance(instance)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    m_message = new ViewLabel(this, QRect(0, 0, 200, 25), "...", 5);

    // The order is the numbering used by set_cursor_index() and choose_cursor(): 0 arrow, 1 open
    // hand, 2 closed hand, 3 pointing hand, 4 vertical, 5 horizontal, 6 and 7 the two diagonals.
    // Moving an entry means changing those indices as well.
    m_cursors = {QCursor(Qt::ArrowCursor),        QCursor(Qt::OpenHandCursor), QCursor(Qt::ClosedHandCursor),
                 QCursor(Qt::PointingHandCursor), QCursor(Qt::SizeVerCursor),  QCursor(Qt::SizeHorCursor),
                 QCursor(Qt::SizeFDiagCursor),    QCursor(Qt::SizeBDiagCursor)};
    if (m_cursors.size() != 8)
        platform::log_debug("ERROR : Invalid cursor count : %lu (Expected : %d)\n", static_cast<unsigned long>(m_cursors.size()), 8);

    // Missing edit settings count as a disabled preview. create_gpu_view() acts only on
    // PreviewState_Waiting, so a pane that starts disabled shows its message and gets no GPU view
    // from there.
    m_state = m_edit_settings && m_edit_settings->enable_gpu_pvw ? PreviewState_Waiting
                                                                  : PreviewState_DisabledInPreferences;
    setFocusPolicy(Qt::StrongFocus);

    m_navigation = new ViewPvwTaskNavigationBar(this, QRect(0, 0, 200, kNavigationHeight));
    m_controls = new ViewPvwTaskBottomControls(this, QRect(0, 0, 200, kControlsHeight));
    m_in_out = new ViewPvwInOutPoint(this, QRect(0, 0, 200, kInOutHeight));

    using C = ViewPvwTaskBottomControls;
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicSnapBtn, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicSnapBtn);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicAlign4Btn, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicAlign4Btn);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicSnapshot, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicSnapshot);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ShowSnapshotParams, this,
            &ViewTaskPvw::ViewPvwTaskBottomControls_ShowSnapshotParams);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicStart, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicStart);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicGoToIn, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicGoToIn);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicPrevFrame, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicPrevFrame);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicPrev10Frames, this,
            &ViewTaskPvw::ViewPvwTaskBottomControls_ClicPrev10Frames);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicPrevSecond, this,
            &ViewTaskPvw::ViewPvwTaskBottomControls_ClicPrevSecond);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicNextFrame, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicNextFrame);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicNext10Frames, this,
            &ViewTaskPvw::ViewPvwTaskBottomControls_ClicNext10Frames);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicNextSecond, this,
            &ViewTaskPvw::ViewPvwTaskBottomControls_ClicNextSecond);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicEnd, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicEnd);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicGoToOut, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicGoToOut);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicSetIn, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicSetIn);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicSetOut, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicSetOut);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicResetIn, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicResetIn);
    connect(m_controls, &C::ViewPvwTaskBottomControls_ClicResetOut, this, &ViewTaskPvw::ViewPvwTaskBottomControls_ClicResetOut);
    connect(m_controls, &C::ViewPvwTaskBottomControls_NewTimeValue, this, &ViewTaskPvw::ViewPvwTaskBottomControls_NewTimeValue);
    connect(m_controls, &C::ViewPvwTaskBottomControls_NewTimeValueByOffset, this,
            &ViewTaskPvw::ViewPvwTaskBottomControls_NewTimeValueByOffset);
    connect(m_controls, &C::ViewPvwTaskBottomControls_InvalidNewTime, this,
            &ViewTaskPvw::ViewPvwTaskBottomControls_InvalidNewTime);
    connect(m_in_out, &ViewPvwInOutPoint::ViewPvwInOutPointDelegate_SetIn, this, &ViewTaskPvw::ViewPvwInOutPointDelegate_SetIn);
    connect(m_in_out, &ViewPvwInOutPoint::ViewPvwInOutPointDelegate_SetOut, this,
            &ViewTaskPvw::ViewPvwInOutPointDelegate_SetOut);
    connect(m_navigation, &ViewPvwTaskNavigationBar::ViewPvwTaskNavigationBar_ClicAtFrame, this,
            &ViewTaskPvw::ViewPvwTaskNavigationBar_ClicAtFrame);

    // From here on the buttons hold the snapping and align state: the renderer is given it from
    // them when it appears, and save_view_settings() reads it back from them.
    if (m_edit_settings) {
        m_controls->set_snapping_on(m_edit_settings->pvw_snapping_crop);
        m_controls->set_align_4_on(m_edit_settings->pvw_align_4_crop);
        m_controls->time_display()->set_time_mode(static_cast<int>(m_edit_settings->pvw_timemode));
    }
    apply_state();
    setGeometry(rect);
    // Qt holds back the resize event of a widget that is not shown yet, so the children are placed
    // explicitly.
    relayout();
}

ViewTaskPvw::~ViewTaskPvw()
{
    // An override cursor left installed would stay over the whole program.
    restore_cursor();
    // The renderer was given a raw pointer to m_source, which is destroyed after this body ends,
    // so it has to let go of the task first.
    if (m_renderer)
        m_renderer->release_task();
}

// Sets only the message text and the m_gpu_shown flag. Nothing moves or appears until relayout()
// reads the flag, so a change of state needs both calls in that order.
void ViewTaskPvw::apply_state()
{
    switch (m_state) {
    case PreviewState_Waiting:
        m_message->set_text("Preview creation in progress...");
        m_gpu_shown = false;
        break;
    case PreviewState_DisabledInPreferences:
        m_message->set_text("Preview disable in preferences.");
        m_gpu_shown = false;
        break;
    case PreviewState_NoVulkan:
        m_message->set_text("Fail to create image preview");
        m_gpu_shown = false;
        break;
    case PreviewState_Shown: m_gpu_shown = true; break;
    default: break;
    }
}

// isVisibleTo() asks whether the label would show if this pane did, so the text is returned even
// while the pane itself is hidden. With the GPU view in place the label is hidden and the result
// is a null string.
QString ViewTaskPvw::message_text() const
{
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

// Deactivating does nothing, so a GPU view once created is kept. Activating creates it if it is
// still awaited and takes the focus, so that key events arrive here.
void ViewTaskPvw::set_preview_active(bool active)
{
    if (!active)
        return;
    create_gpu_view();
    setFocus(Qt::OtherFocusReason);
}

// Leaves PreviewState_Waiting on both paths, for Shown or NoVulkan, so the view is built at most
// once and a missing Vulkan instance is not tried again on the next activation.
void ViewTaskPvw::create_gpu_view()
{
    if (m_state != PreviewState_Waiting)
        return;
    if (!m_instance) {
        kit::debug_line() << "Can't create vulkan view, no vk instance";
        m_state = PreviewState_NoVulkan;
    } else {
        m_gpu_window = new ViewTaskGPUPreview();
        // QVulkanWindow needs its instance before the native window is created, so this comes
        // before the window is wrapped in a container. The signals are connected before relayout()
        // shows the container, because Qt asks for the renderer only once the window is exposed.
        m_gpu_window->setVulkanInstance(m_instance);
        m_gpu_container = new ViewTaskGPUPreviewWidget(this, m_gpu_window);
        using G = ViewTaskGPUPreview;
        connect(m_gpu_window, &G::ViewTaskGPUPreview_EndCreateRenderer, this, &ViewTaskPvw::ViewTaskGPUPreview_EndCreateRenderer);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_RightClic, this, &ViewTaskPvw::ViewTaskGPUPreview_RightClic);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MouseMoved, this, &ViewTaskPvw::ViewTaskGPUPreview_MouseMoved);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MousePress, this, &ViewTaskPvw::ViewTaskGPUPreview_MousePress);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MouseRelease, this, &ViewTaskPvw::ViewTaskGPUPreview_MouseRelease);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MouseDragged, this, &ViewTaskPvw::ViewTaskGPUPreview_MouseDragged);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MiddleMousePress, this,
                &ViewTaskPvw::ViewTaskGPUPreview_MiddleMousePress);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MiddleMouseDragged, this,
                &ViewTaskPvw::ViewTaskGPUPreview_MiddleMouseDragged);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MiddleMouseRelease, this,
                &ViewTaskPvw::ViewTaskGPUPreview_MiddleMouseRelease);
        connect(m_gpu_window, &G::ViewTaskGPUPreview_MouseScroll, this, &ViewTaskPvw::ViewTaskGPUPreview_MouseScroll);
        connect(m_gpu_window, &G::GpuPvwTaskRendererDelegate_UpdateSelectedCrop, this,
                &ViewTaskPvw::GpuPvwTaskRendererDelegate_UpdateSelectedCrop);
        using W = ViewTaskGPUPreviewWidget;
        connect(m_gpu_container, &W::ViewTaskGPUPreviewWidget_EnterEvent, this, &ViewTaskPvw::ViewTaskGPUPreviewWidget_EnterEvent);
        connect(m_gpu_container, &W::ViewTaskGPUPreviewWidget_LeaveEvent, this, &ViewTaskPvw::ViewTaskGPUPreviewWidget_LeaveEvent);
        connect(m_gpu_container, &W::ViewTaskGPUPreviewWidget_KeyPressEvent, this,
                &ViewTaskPvw::ViewTaskGPUPreviewWidget_KeyPressEvent);
        connect(m_gpu_container, &W::ViewTaskGPUPreviewWidget_KeyReleaseEvent, this,
                &ViewTaskPvw::ViewTaskGPUPreviewWidget_KeyReleaseEvent);
        m_gpu_shown = true;
        m_state = PreviewState_Shown;
        // The renderer does not normally exist yet, so this prepares the bars and the source;
        // ViewTaskGPUPreview_EndCreateRenderer() calls set_task() again to hand the source over.
        if (m_task)
            set_task(m_task);
    }
    apply_state();
    relayout();
}

// Stacks the view, navigation bar, marker strip and buttons from top to bottom, or shows only the
// message when there is no GPU view. It depends on nothing but the current size and m_gpu_shown,
// so it can be called again at any time.
void ViewTaskPvw::relayout()
{
    const int W = width(), H = height();
    if (m_gpu_shown) {
        // Height left for the view. With a pane 600 pixels high it is 600 - 35 - 15 - 4 = 546: the
        // navigation bar covers 546 to 561, the marker strip 559 to 571 and the buttons 563 to
        // 598, leaving 2 pixels free at the bottom.
        int a = H - kControlsHeight - kNavigationHeight - 4;
        if (m_gpu_container) {
            if (a > 0) {
                m_gpu_container->setGeometry(0, 0, W, a);
                m_gpu_container->show();
            } else {
                // At a height of 54 pixels or less no room is left for the view. It is hidden and
                // the bars start at the top edge, so they remain usable.
                a = 0;
                m_gpu_container->hide();
            }
        }
        a = std::max(a, 0);
        m_navigation->setGeometry(0, a, W, kNavigationHeight);
        m_navigation->update();
        m_in_out->setGeometry(0, a + kNavigationHeight - 2, W, kInOutHeight);
        m_in_out->relayout();
        m_controls->setGeometry(0, a + kNavigationHeight + 2, W, kControlsHeight);
        m_controls->relayout();
        m_message->hide();
        m_navigation->show();
        m_controls->show();
        m_in_out->show();
        // The strip overlaps both the navigation bar and the buttons, so it must be on top for its
        // markers to be seen and grabbed.
        m_in_out->raise();
    } else {
        m_message->setGeometry(10, 10, W - 20, 25);
        m_message->show();
        if (m_gpu_container)
            m_gpu_container->hide();
        m_navigation->hide();
        m_in_out->hide();
        m_controls->hide();
    }
}

void ViewTaskPvw::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ViewTaskPvw::hideEvent(QHideEvent* event)
{
    // Closing the dialog by keyboard gives no leave event over the GPU view.
    restore_cursor();
    QWidget::hideEvent(event);
}

// Refreshes everything that depends on the task: frame range, time display, markers and the
// renderer's source. It is also called again for the same task, as when the renderer appears, and
// then keeps the existing source.
void ViewTaskPvw::set_task(RqTask* task)
{
    m_task = task;
    if (!task) {
        kit::debug_line() << "DEV ?? : refresh with nullptr task pvw";
        return;
    }
    MediaInfoObj* input = task->main_input;
    m_frame_count = input ? input->get_frame_count() : 0;
    // Last valid position, counted from 0: 250 frames give 249. An empty or missing input gives 0,
    // so clamping to m_last never wraps below zero.
    m_last = m_frame_count ? m_frame_count - 1 : 0;
    m_frame_offset = 0;
    // Image sequences may start at any file number. The bars count from 0 and the renderer gets
    // position plus offset, so with a first frame of 1001, position 5 asks for frame 1006. A
    // negative first frame is treated as 0.
    if (input && input->is_img_seq())
        m_frame_offset = static_cast<uint32_t>(std::max<int64_t>(input->get_img_seq_first_frame(), 0));

    m_navigation->set_frame_count(m_frame_count);
    ViewEditableTimeSpendTotal* time = m_controls->time_display();
    const SrcRational fps = task->get_src_fps();
    // The rate travels as one 64-bit value with the numerator in the low half and the denominator
    // in the high half. For 30000/1001 the low 32 bits hold 30000 and the high 32 bits hold 1001.
    time->set_frame_rate(static_cast<uint64_t>(fps.num) | (static_cast<uint64_t>(fps.den) << 32));
    time->set_timecode_start(input ? static_cast<int32_t>(input->get_start_frame_number()) : 0,
                             input && input->is_drop_frame_timecode());
    time->set_total_frames(m_frame_count);
    time->set_current_frame(m_current);
    m_in_out->set_frame_count(m_frame_count);
    refresh_in_out();

    // A new source is built only for a different task. The renderer releases the old one first,
    // because assigning m_source destroys the object it points to.
    if (!m_source || m_source->task() != task) {
        if (m_renderer)
            m_renderer->release_task();
        m_source = std::make_unique<GpuPvwRqTaskSource>(task);
    }
    if (m_renderer)
        m_renderer->set_task(m_source.get(), true);
}

// Reads the points back from the task instead of taking the requested values, so both bars show
// what the task really holds after a setter has run.
void ViewTaskPvw::refresh_in_out()
{
    if (!m_task)
        return;
    m_navigation->set_in_out(m_task->in_point, m_task->out_point);
    m_in_out->set_points(m_task->in_point, m_task->out_point);
}

// Copies the view choices into the settings object; nothing is written to disk here. Without a
// renderer the stored channel and background modes are left as they were, so a session that never
// showed the preview does not reset them.
void ViewTaskPvw::save_view_settings()
{
    if (!m_edit_settings)
        return;
    m_edit_settings->pvw_snapping_crop = m_controls->is_snapping_on();
    m_edit_settings->pvw_align_4_crop = m_controls->is_align_4_on();
    m_edit_settings->pvw_timemode = static_cast<uint32_t>(m_controls->time_display()->get_time_mode());
    if (m_renderer) {
        m_edit_settings->pvw_channel_mode = static_cast<uint32_t>(m_renderer->get_channel_mode());
        m_edit_settings->pvw_bg_mode = static_cast<uint32_t>(m_renderer->get_background_mode());
    }
}

// ---------------------------------------------------------------------------
// Positions.

void ViewTaskPvw::show_position(uint32_t position)
{
    // The single place where m_current changes. It does no range check, so callers clamp or test
    // first. The offset is added for the renderer only; the bar and the time display count from 0.
    m_current = position;
    if (m_renderer)
        m_renderer->go_to_frame(position + m_frame_offset);
    m_navigation->set_current(position);
    m_controls->time_display()->set_current_frame(position);
}

// Works in signed 64 bits so that a step back past the start goes negative instead of wrapping.
// From position 3, a delta of -10 gives -7 and shows 0; with a last position of 249, 245 plus 10
// shows 249.
void ViewTaskPvw::step_frames(int64_t delta)
{
    const int64_t p = int64_t(m_current) + delta;
    show_position(p <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(p, m_last)));
}

// Unlike step_frames(), this refuses a position past the end and leaves the current one alone.
// With 250 frames, 249 is accepted and 250 is logged and returns false.
bool ViewTaskPvw::go_to_frame(uint32_t position)
{
    if (position > m_last) {
        platform::log_debug("Invalid frame : %u (Not in range 0 -> %u (included)\n", position, m_last);
        return false;
    }
    show_position(position);
    return true;
}

// Whole number of frames nearest to one second: 30000/1001 is 29.97 and gives 30, 24000/1001 gives
// 24. Without a task, or with a zero denominator, it falls back to 25.
int64_t ViewTaskPvw::second_step() const
{
    if (!m_task)
        return 25;
    const SrcRational fps = m_task->get_src_fps();
    return fps.den ? std::llround(double(fps.num) / double(fps.den)) : 25;
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicStart()
{
    show_position(0);
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicEnd()
{
    show_position(m_last);
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicNextFrame()
{
    show_position(std::min(m_current + 1, m_last));
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicNext10Frames()
{
    // The sum is formed in 64 bits so that it cannot wrap before it is compared with the last
    // position.
    show_position(static_cast<uint32_t>(std::min<int64_t>(int64_t(m_current) + 10, m_last)));
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicPrevFrame()
{
    step_frames(-1);
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicPrev10Frames()
{
    step_frames(-10);
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicNextSecond()
{
    step_frames(second_step());
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicPrevSecond()
{
    step_frames(-second_step());
}

// After a typed time the focus returns to this pane; otherwise the time field would keep receiving
// the keys meant for the transport. The two slots below do the same, also when the entry was
// invalid.
void ViewTaskPvw::ViewPvwTaskBottomControls_NewTimeValue(uint32_t nFrame)
{
    go_to_frame(nFrame);
    setFocus(Qt::OtherFocusReason);
}

void ViewTaskPvw::ViewPvwTaskBottomControls_NewTimeValueByOffset(int64_t nFrameOffset)
{
    step_frames(nFrameOffset);
    setFocus(Qt::OtherFocusReason);
}

void ViewTaskPvw::ViewPvwTaskBottomControls_InvalidNewTime()
{
    setFocus(Qt::OtherFocusReason);
}

void ViewTaskPvw::ViewPvwTaskNavigationBar_ClicAtFrame(uint32_t nFrameNum)
{
    show_position(nFrameNum);
}

// In and out points.

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicSetIn()
{
    if (!m_task)
        return;
    // The points are positions counted from 0, like m_current, without the offset of an image
    // sequence. That is why they can be passed to the bars and to go_to_frame() unchanged.
    m_task->set_in_point(static_cast<int32_t>(m_current));
    refresh_in_out();
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicSetOut()
{
    if (!m_task)
        return;
    m_task->set_out_point(static_cast<int32_t>(m_current));
    refresh_in_out();
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicResetIn()
{
    if (!m_task)
        return;
    // -1 stands for a point that is not set; the go-to slots test for a value of at least 0 before
    // they jump.
    m_task->set_in_point(-1);
    refresh_in_out();
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicResetOut()
{
    if (!m_task)
        return;
    m_task->set_out_point(-1);
    refresh_in_out();
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicGoToIn()
{
    if (m_task && m_task->in_point >= 0)
        go_to_frame(static_cast<uint32_t>(m_task->in_point));
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicGoToOut()
{
    if (m_task && m_task->out_point >= 0)
        go_to_frame(static_cast<uint32_t>(m_task->out_point));
}

// Takes a point chosen on the marker strip. The strip changes nothing in the task itself; it gets
// its new position back through refresh_in_out().
void ViewTaskPvw::ViewPvwInOutPointDelegate_SetIn(int32_t nPoint)
{
    if (!m_task)
        return;
    m_task->set_in_point(nPoint);
    refresh_in_out();
}

void ViewTaskPvw::ViewPvwInOutPointDelegate_SetOut(int32_t nPoint)
{
    if (!m_task)
        return;
    m_task->set_out_point(nPoint);
    refresh_in_out();
}

// Buttons.

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicSnapBtn()
{
    // The button already holds its new state when this runs, so it is only forwarded. Before the
    // renderer exists nothing is lost, because the state is read again when the renderer is
    // created.
    if (m_renderer)
        m_renderer->set_snapping_crop(m_controls->is_snapping_on());
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicAlign4Btn()
{
    if (m_renderer)
        m_renderer->set_align_4_crop(m_controls->is_align_4_on());
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ShowSnapshotParams()
{
    emit ViewTaskPvwDelegate_ShowSnapshotParams();
}

// Names the file after the frame on screen, has the renderer write it and reports the outcome as
// one message. Without a task or a video it returns early and emits no message, only a debug line.
void ViewTaskPvw::ViewPvwTaskBottomControls_ClicSnapshot()
{
    if (!m_task) {
        kit::debug_line() << "No task";
        return;
    }
    if (!m_task->src_has_video()) {
        kit::debug_line() << "No video, can't make snpashot";
        return;
    }
    // The frame of the position shown in the bars, not one still on its way.
    if (m_renderer)
        m_renderer->wait_for_frame();
    const MediaInfoObj* input = m_task->main_input;
    const SrcRational fps = input->get_fps();
    const int32_t start = static_cast<int32_t>(input->get_start_frame_number());
    const bool drop = input->is_drop_frame_timecode();
    // The index comes from the renderer so that the file name matches the picture being saved.
    // When it has none yet, the requested frame is used, including the offset of an image
    // sequence.
    int64_t index = m_renderer ? m_renderer->state().current_frame_index : -1;
    if (index < 0)
        index = m_current + m_frame_offset;
    QString message;
    QString error;
    // Without global settings a default-constructed set supplies the path, format and size
    // choices. It is a local object, so prefs must not outlive this call.
    const GlobalSettings fallback;
    const GlobalSettings& prefs = m_settings ? *m_settings : fallback;
    const QString path = build_snapshot_path(prefs, m_task->get_main_input_path(), static_cast<uint32_t>(index),
                                             fps.num, fps.den, start, drop, &error);
    if (path.isEmpty()) {
        kit::debug_line().noquote() << "Error create target snapshot filepath : " + error;
        message = QString("Error create target snapshot filepath :\n%1").arg(error);
    } else {
        SnapshotParams params;
        params.path = path;
        params.format = prefs.snapshot_format;
        params.scale_mode = prefs.snapshot_scaling_mode;
        params.width = prefs.snapshot_width;
        params.height = prefs.snapshot_height;
        params.jpeg_quality = prefs.snapshot_jpeg_quality;
        // An empty result means success; other text is the error and is shown as it stands. A
        // missing renderer gets an error text of the same kind, so both cases take the same path.
        const QString result = m_renderer ? m_renderer->take_snapshot(params)
                                          : QString("ERROR : Fail to create snapshot : Invalid video frame");
        message = result.isEmpty() ? QString("Snapshot created at :\n%1").arg(path) : result;
    }
    emit ViewTaskPvwDelegate_ShowInfoMsgSnapshot(message);
}

// ---------------------------------------------------------------------------
// GPU window.

void ViewTaskPvw::ViewTaskGPUPreview_EndCreateRenderer()
{
    if (!m_gpu_window || !m_gpu_window->renderer()) {
        kit::debug_line() << "DEV ?? : No renderer after creation";
        return;
    }
    // Stored before set_task(), which passes the source on only when m_renderer is set. The modes,
    // colours and button states follow, since choices made before this point have not reached the
    // renderer.
    m_renderer = m_gpu_window->renderer();
    set_task(m_task);
    if (m_edit_settings) {
        m_renderer->set_channel_mode(static_cast<int>(m_edit_settings->pvw_channel_mode));
        m_renderer->set_background_mode(static_cast<int>(m_edit_settings->pvw_bg_mode));
    }
    if (m_settings) {
        float c[4], d[4];
        // The array c is reused for each colour, so every setter has to run before the next
        // conversion. Only the checkerboard needs c and d together, as it takes both colours in
        // one call.
        colour_floats(m_settings->ui_letterbox_pillarbox_color, c);
        m_renderer->set_clear_color(c[0], c[1], c[2], c[3]);
        colour_floats(m_settings->ui_custom_bg_color, c);
        m_renderer->set_fill_color(c[0], c[1], c[2], c[3]);
        colour_floats(m_settings->ui_custom_checkerboard_color_1, c);
        colour_floats(m_settings->ui_custom_checkerboard_color_2, d);
        m_renderer->set_checkerboard_colors(c[0], c[1], c[2], c[3], d[0], d[1], d[2], d[3]);
    }
    m_renderer->set_snapping_crop(m_controls->is_snapping_on());
    m_renderer->set_align_4_crop(m_controls->is_align_4_on());
}

// The renderer decides what the press starts, and the cursor follows that decision: a closed hand
// for panning or moving the crop. For other actions the cursor chosen while hovering stays.
void ViewTaskPvw::ViewTaskGPUPreview_MousePress(const QPointF& p)
{
    if (!m_renderer)
        return;
    m_renderer->mouse_pressed(p);
    const int action = m_renderer->get_mouse_action();
    if (action == OrvexGpuPvwAction_Pan || action == OrvexGpuPvwAction_GizmoCrop_Move)
        set_cursor_index(2);
}

void ViewTaskPvw::ViewTaskGPUPreview_MouseDragged(const QPointF& p, bool shiftPress, bool CtrlPress)
{
    if (!m_renderer)
        return;
    m_renderer->mouse_dragged(p, shiftPress, CtrlPress);
    if (m_renderer->get_mouse_action() == OrvexGpuPvwAction_Pan)
        set_cursor_index(2);
}

void ViewTaskPvw::ViewTaskGPUPreview_MouseMoved(const QPointF& p)
{
    choose_cursor(p);
}

void ViewTaskPvw::ViewTaskGPUPreview_MouseRelease(const QPointF& p)
{
    if (!m_renderer)
        return;
    // Read before the action is ended, because the test below must know what was under way during
    // the press.
    const int before = m_renderer->get_mouse_action();
    m_renderer->end_mouse_action();
    choose_cursor(p);
    // With no action under way the release counts as a plain click, which selects the crop below
    // the pointer when the task has several. Panning or dragging a crop therefore does not change
    // the selection. A negative index means that no crop was hit.
    if (before == OrvexGpuPvwAction_None && m_task && m_task->is_multicrop()) {
        const int index = m_renderer->crop_at(p);
        if (index >= 0) {
            m_task->select_crop_item(static_cast<uint32_t>(index));
            emit DialogParamsUpdateAfterCropSelection();
        }
    }
}

// The middle button shows the closed hand without asking the renderer for its action, unlike the
// left button.
void ViewTaskPvw::ViewTaskGPUPreview_MiddleMousePress(const QPointF& p)
{
    if (!m_renderer)
        return;
    m_renderer->middle_mouse_pressed(p);
    set_cursor_index(2);
}

void ViewTaskPvw::ViewTaskGPUPreview_MiddleMouseDragged(const QPointF& p)
{
    if (m_renderer)
        m_renderer->middle_mouse_dragged(p);
}

void ViewTaskPvw::ViewTaskGPUPreview_MiddleMouseRelease(const QPointF& p)
{
    if (!m_renderer)
        return;
    m_renderer->end_mouse_action();
    choose_cursor(p);
}

void ViewTaskPvw::ViewTaskGPUPreview_MouseScroll(const QWheelEvent* event)
{
    if (!m_renderer || !event)
        return;
    // A common wheel reports 120 per notch, so one notch is 120 / 480 = 0.25 for the zoom call.
    // With Alt the zoom is given the pointer position as well.
    if (event->modifiers().testFlag(Qt::AltModifier))
        // Qt turns the wheel's axis with Alt held.
        m_renderer->zoom_by_at(static_cast<float>(event->angleDelta().x() / 480.0), event->position());
    else
        m_renderer->zoom_by(static_cast<float>(event->angleDelta().y() / 480.0));
}

void ViewTaskPvw::GpuPvwTaskRendererDelegate_UpdateSelectedCrop(CropItem* nCrop)
{
    // The item is ours.
    if (m_task && nCrop)
        m_task->set_selected_crop_from_edges(*nCrop);
    // Runs even when there is no task, so the item is released on every path, and deleting null
    // does nothing. The sender must not use the item after emitting the signal.
    delete nCrop;
    emit DialogParamsRefreshActiveCrop();
}

void ViewTaskPvw::ViewTaskGPUPreview_RightClic(const QMouseEvent* event)
{
    if (!m_renderer) {
        kit::debug_line() << "Not renderer";
        return;
    }
    if (event)
        show_context_menu(event->globalPosition().toPoint());
}

// Needs a renderer, which the right-click slot checks before calling. The actions use the raw
// pointer r, and exec() blocks until the menu closes, so they run while this function is still
// active.
void ViewTaskPvw::show_context_menu(QPoint global)
{
    QMenu menu("Gpu Pvw context menu", this);
    GpuPvwTaskRenderer* r = m_renderer;
    auto add_choice = [](QMenu* sub, const QString& text, bool current, auto fn) {
        QAction* a = sub->addAction(text);
        // Only the current choice is made checkable, so it alone carries a mark. The menu is built
        // anew for each click and the marks need no updating.
        if (current) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        QObject::connect(a, &QAction::triggered, sub, fn);
    };
    QMenu* bg = menu.addMenu("Background");
    const struct {
        const char* text;
        int mode;
    } backgrounds[] = {{"Black", 0}, {"White", 1}, {"Custom Color", 3}, {"Checkerboard", 2}, {"Custom Checkerboard", 4}};
    // The modes are not in menu order: Custom Color is 3 and stands before Checkerboard, which is
    // 2. The number therefore comes from the table and not from the row.
    for (const auto& b : backgrounds) {
        const int mode = b.mode;
        add_choice(bg, b.text, r->get_background_mode() == mode, [r, mode] { r->set_background_mode(mode); });
    }
    QMenu* channels = menu.addMenu("Channels");
    const char* channel_names[] = {"RGBA", "RGB", "Alpha"};
    for (int i = 0; i < 3; ++i)
        add_choice(channels, channel_names[i], r->get_channel_mode() == i, [r, i] { r->set_channel_mode(i); });
    QMenu* zoom = menu.addMenu("Zoom");
    // Here the row is the zoom choice itself, 0 for Fit up to 6 for 400 %. A new entry has to
    // agree with the renderer's numbering, and the loop bound must grow with it.
    const char* zoom_names[] = {"Fit", "12.5 %", "25 %", "50 %", "100 %", "200 %", "400 %"};
    const int current_zoom = r->get_zoom_choice();
    for (int i = 0; i < 7; ++i)
        add_choice(zoom, zoom_names[i], current_zoom == i, [r, i] { r->set_zoom_choice(i); });
    QAction* center = menu.addAction("Center video");
    connect(center, &QAction::triggered, this, [r] { r->center_view(); });
    menu.exec(global);
}

// ---------------------------------------------------------------------------
// Cursor.

void ViewTaskPvw::choose_cursor(QPointF p)
{
    if (!m_renderer)
        return;
    int index = 0;
    const int h = m_renderer->handle_at(p);
    // Handles are numbered row by row in a 3 by 3 grid: 0, 2, 6 and 8 are the corners, 1 and 7 top
    // and bottom, 3 and 5 the sides, 4 the middle. Opposite handles share a cursor, so 0 and 8
    // both give the diagonal at index 6.
    switch (h) {
    case 0:
    case 8: index = 6; break;
    case 1:
    case 7: index = 4; break;
    case 2:
    case 6: index = 7; break;
    case 3:
    case 5: index = 5; break;
    case 4: index = 1; break;
    // Off the handles, a crop under the pointer shows the pointing hand, the sign that a click
    // there can select it; elsewhere the arrow is used.
    case -1: index = m_renderer->crop_at(p) >= 0 ? 3 : 0; break;
    default:
        kit::debug_line() << "Unknown gizmo type";
        index = 0;
        break;
    }
    // Tested last so that panning with the space bar overrides whatever lies under the pointer.
    if (m_renderer->is_space_pan())
        index = 1;
    set_cursor_index(index);
}

// Keeps at most one entry of ours on Qt's stack of override cursors. The first call, with
// m_cursor_index at -1, pushes one; later calls replace it, so a single restore is enough. An
// index out of range or already in use is ignored.
void ViewTaskPvw::set_cursor_index(int index)
{
    if (index == m_cursor_index || index < 0 || index >= m_cursors.size())
        return;
    if (m_cursor_index == -1)
        QGuiApplication::setOverrideCursor(m_cursors[index]);
    else
        QGuiApplication::changeOverrideCursor(m_cursors[index]);
    m_cursor_index = index;
}

// May be called repeatedly: once the index is -1 there is nothing of ours to pop, and an override
// set elsewhere in the program is left alone.
void ViewTaskPvw::restore_cursor()
{
    if (m_cursor_index != -1)
        QGuiApplication::restoreOverrideCursor();
    m_cursor_index = -1;
}

void ViewTaskPvw::ViewTaskGPUPreviewWidget_EnterEvent()
{
    // Our cursor is never still installed here (leaving restores it);
    // restoring rather than forgetting keeps the override stack balanced.
    restore_cursor();
}

void ViewTaskPvw::ViewTaskGPUPreviewWidget_LeaveEvent()
{
    restore_cursor();
}

// ---------------------------------------------------------------------------
// Keys.

bool ViewTaskPvw::pointer_in_gpu_view(QPointF* point) const
{
    if (!m_gpu_window || !m_gpu_container || !m_gpu_container->isVisible())
        return false;
    // Maps into the embedded window, the same coordinates its mouse signals use, so the result can
    // go straight to the zoom calls. The point is also written when it lies outside; it stays
    // untouched only when there is no visible view.
    const QPoint p = m_gpu_window->mapFromGlobal(QCursor::pos());
    if (point)
        *point = QPointF(p);
    return QRect(QPoint(0, 0), m_gpu_window->size()).contains(p);
}

// Keys arrive here when this pane has the focus, and through the container's signal when the
// native window has it. Accepting the event stops it from going on to the parent widget, including
// keys that have no case in the handler.
void ViewTaskPvw::keyPressEvent(QKeyEvent* event)
{
    handle_key_press(event);
    event->accept();
}

void ViewTaskPvw::keyReleaseEvent(QKeyEvent* event)
{
    handle_key_release(event);
    event->accept();
}

void ViewTaskPvw::ViewTaskGPUPreviewWidget_KeyPressEvent(QKeyEvent* event)
{
    handle_key_press(event);
}

void ViewTaskPvw::ViewTaskGPUPreviewWidget_KeyReleaseEvent(QKeyEvent* event)
{
    handle_key_release(event);
}

// Handles what should act as soon as a key goes down: the space bar and zooming. Both concern the
// picture, so they count only while the pointer is over the view.
void ViewTaskPvw::handle_key_press(QKeyEvent* event)
{
    if (!m_renderer) {
        kit::debug_line() << "No gpu renderer for key catch";
        return;
    }
    QPointF pointer;
    if (!pointer_in_gpu_view(&pointer))
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_Space:
        kit::debug_line() << "Press space in view";
        // The cursor changes only if the renderer reports true, so a call that it does not act on
        // leaves the cursor alone.
        if (m_renderer->set_space_pan(true))
            set_cursor_index(1);
        break;
    case Qt::Key_Plus:
    // On many keyboards plus is the shifted equals key, so accepting both lets Ctrl with that key
    // zoom in without Shift. Adding Alt zooms at the pointer.
    case Qt::Key_Equal:
        if (ctrl && alt)
            m_renderer->zoom_in_at(pointer);
        else if (ctrl)
            m_renderer->zoom_in();
        break;
    case Qt::Key_Minus:
        if (ctrl && alt)
            m_renderer->zoom_out_at(pointer);
        else if (ctrl)
            m_renderer->zoom_out();
        break;
    default: break;
    }
}

// The transport keys act on release and, unlike zooming, wherever the pointer is. The modifiers
// are those held at that moment, so letting go of Shift before the arrow key gives a single step.
void ViewTaskPvw::handle_key_release(QKeyEvent* event)
{
    if (!m_renderer) {
        kit::debug_line() << "No gpu renderer for key catch";
        return;
    }
    // A held key produces repeated press and release pairs. Without this test, panning would be
    // switched off and on while the space bar is still down. Other keys pass, so holding an arrow
    // key keeps stepping.
    if (event->isAutoRepeat() && event->key() == Qt::Key_Space)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_Space:
        if (m_renderer->set_space_pan(false))
            set_cursor_index(0);
        break;
    // Alone it moves one frame, with Shift ten, with Shift and Alt one second. Alt without Shift
    // does nothing. The right arrow mirrors this.
    case Qt::Key_Left:
        if (shift && alt)
            ViewPvwTaskBottomControls_ClicPrevSecond();
        else if (shift)
            ViewPvwTaskBottomControls_ClicPrev10Frames();
        else if (!alt)
            ViewPvwTaskBottomControls_ClicPrevFrame();
        break;
    case Qt::Key_Right:
        if (shift && alt)
            ViewPvwTaskBottomControls_ClicNextSecond();
        else if (shift)
            ViewPvwTaskBottomControls_ClicNext10Frames();
        else if (!alt)
            ViewPvwTaskBottomControls_ClicNextFrame();
        break;
    case Qt::Key_Home: ViewPvwTaskBottomControls_ClicStart(); break;
    case Qt::Key_End: ViewPvwTaskBottomControls_ClicEnd(); break;
    case Qt::Key_Z:
        if (shift)
            m_renderer->fit_view();
        break;
    // Alt is tested first, so Alt with Shift clears the point instead of jumping to it. The O key
    // follows the same order for the out point.
    case Qt::Key_I:
        if (alt)
            ViewPvwTaskBottomControls_ClicResetIn();
        else if (shift)
            ViewPvwTaskBottomControls_ClicGoToIn();
        else
            ViewPvwTaskBottomControls_ClicSetIn();
        break;
    case Qt::Key_O:
        if (alt)
            ViewPvwTaskBottomControls_ClicResetOut();
        else if (shift)
            ViewPvwTaskBottomControls_ClicGoToOut();
        else
            ViewPvwTaskBottomControls_ClicSetOut();
        break;
    default: break;
    }
}
