/*
 * Declares the widget that stands between the task being edited and its preview: input arrives
 * through slots and event overrides, and results leave as signals or through the accessors. A
 * slot's name starts with the class it serves, so the transport controls, in/out strip, navigation
 * bar and GPU window each have their own group. These groups share one current position, one
 * preview state and one renderer. The view and renderer pointers start null, so a caller of their
 * accessors must allow for null.
 */
#pragma once
// The Preview page of the task parameters dialog: the GPU view of the task's
// source with its crop gizmos, the navigation bar, the in/out strip and the
// transport controls. Turns pointer, wheel, key and button input into
// renderer calls and task changes (in and out points, crop selection and
// crop edges), keeps the current position, picks the mouse cursor and
// writes snapshots.

#include <QCursor>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>

class CropItem;
class GlobalSettings;
class GlobalSettingsEditTask;
class GpuPvwRqTaskSource;
class GpuPvwTaskRenderer;
class QKeyEvent;
class QMouseEvent;
class QVulkanInstance;
class QWheelEvent;
class RqTask;
class ViewLabel;
class ViewPvwInOutPoint;
class ViewPvwTaskBottomControls;
class ViewPvwTaskNavigationBar;
class ViewTaskGPUPreview;
class ViewTaskGPUPreviewWidget;

// The values have gaps (0, 1, 3, 5), so they can't be counted through or used as table indexes.
// The state is stored and returned as a plain int, so the compiler won't catch a value outside
// this list.
enum PreviewState : int {
    PreviewState_Waiting = 0,
    PreviewState_DisabledInPreferences = 1,
    PreviewState_NoVulkan = 3,
    PreviewState_Shown = 5,
};

class ViewTaskPvw : public QWidget {
    Q_OBJECT
public:
    ViewTaskPvw(QWidget* parent, QRect rect, GlobalSettingsEditTask* edit_settings, QVulkanInstance* instance,
                GlobalSettings* settings);
    // Must be defined where GpuPvwRqTaskSource is a complete type, because destroying m_source
    // deletes one; a destructor defaulted here would not compile.
    ~ViewTaskPvw() override;

    void set_task(RqTask* task);
    void set_preview_active(bool active);
    void save_view_settings();
    void relayout();

    // Moves (each ends in show_position).
    void show_position(uint32_t position);
    // The delta is signed and wider than a position so that a backward step can be range-checked:
    // position 3 with delta -10 gives -7 in int64_t, but would wrap to 4294967289 in uint32_t.
    void step_frames(int64_t delta);
    // Refused (logged) past the last position.
    bool go_to_frame(uint32_t position);

    int state() const { return m_state; }
    QString message_text() const;
    uint32_t current_position() const { return m_current; }
    uint32_t last_position() const { return m_last; }
    RqTask* task() const { return m_task; }
    GpuPvwTaskRenderer* renderer() const { return m_renderer; }
    ViewTaskGPUPreview* gpu_window() const { return m_gpu_window; }
    ViewTaskGPUPreviewWidget* gpu_container() const { return m_gpu_container; }
    ViewPvwTaskNavigationBar* navigation_bar() const { return m_navigation; }
    ViewPvwInOutPoint* in_out_bar() const { return m_in_out; }
    ViewPvwTaskBottomControls* controls() const { return m_controls; }
    int cursor_index() const { return m_cursor_index; }

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();
    void DialogParamsRefreshActiveCrop();
    void DialogParamsUpdateAfterCropSelection();
    void ViewTaskPvwDelegate_ShowSnapshotParams();
    void ViewTaskPvwDelegate_ShowInfoMsgSnapshot(QString msg);

public slots:
    // Transport controls.
    void ViewPvwTaskBottomControls_ClicSnapBtn();
    void ViewPvwTaskBottomControls_ClicAlign4Btn();
    void ViewPvwTaskBottomControls_ClicSnapshot();
    void ViewPvwTaskBottomControls_ShowSnapshotParams();
    void ViewPvwTaskBottomControls_ClicStart();
    void ViewPvwTaskBottomControls_ClicGoToIn();
    void ViewPvwTaskBottomControls_ClicPrevFrame();
    void ViewPvwTaskBottomControls_ClicPrev10Frames();
    void ViewPvwTaskBottomControls_ClicPrevSecond();
    void ViewPvwTaskBottomControls_ClicNextFrame();
    void ViewPvwTaskBottomControls_ClicNext10Frames();
    void ViewPvwTaskBottomControls_ClicNextSecond();
    void ViewPvwTaskBottomControls_ClicEnd();
    void ViewPvwTaskBottomControls_ClicGoToOut();
    void ViewPvwTaskBottomControls_ClicSetIn();
    void ViewPvwTaskBottomControls_ClicSetOut();
    void ViewPvwTaskBottomControls_ClicResetIn();
    void ViewPvwTaskBottomControls_ClicResetOut();
    void ViewPvwTaskBottomControls_NewTimeValue(uint32_t nFrame);
    void ViewPvwTaskBottomControls_NewTimeValueByOffset(int64_t nFrameOffset);
    void ViewPvwTaskBottomControls_InvalidNewTime();
    // In/out strip and navigation bar.
    void ViewPvwInOutPointDelegate_SetIn(int32_t nPoint);
    void ViewPvwInOutPointDelegate_SetOut(int32_t nPoint);
    void ViewPvwTaskNavigationBar_ClicAtFrame(uint32_t nFrameNum);
    // GPU window and its container.
    void ViewTaskGPUPreview_EndCreateRenderer();
    // A Qt event lives only while it is being delivered, so this slot needs a direct connection
    // and must not keep the pointer. The same holds for the wheel and key slots below.
    void ViewTaskGPUPreview_RightClic(const QMouseEvent* clic_event);
    void ViewTaskGPUPreview_MouseMoved(const QPointF& p);
    void ViewTaskGPUPreview_MousePress(const QPointF& p);
    void ViewTaskGPUPreview_MouseRelease(const QPointF& p);
    void ViewTaskGPUPreview_MouseDragged(const QPointF& p, bool shiftPress, bool CtrlPress);
    void ViewTaskGPUPreview_MiddleMousePress(const QPointF& p);
    void ViewTaskGPUPreview_MiddleMouseDragged(const QPointF& p);
    void ViewTaskGPUPreview_MiddleMouseRelease(const QPointF& p);
    void ViewTaskGPUPreview_MouseScroll(const QWheelEvent* clic_event);
    void GpuPvwTaskRendererDelegate_UpdateSelectedCrop(CropItem* nCrop);
    void ViewTaskGPUPreviewWidget_EnterEvent();
    void ViewTaskGPUPreviewWidget_LeaveEvent();
    void ViewTaskGPUPreviewWidget_KeyPressEvent(QKeyEvent* event);
    void ViewTaskGPUPreviewWidget_KeyReleaseEvent(QKeyEvent* event);

protected:
    // Qt sends a key to the widget with focus and passes it to the parent only if it is ignored,
    // so keys pressed in a focused child may not arrive here. The GPU container's keys have their
    // own slots.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void create_gpu_view();
    void apply_state();
    void refresh_in_out();
    void handle_key_press(QKeyEvent* event);
    void handle_key_release(QKeyEvent* event);
    // The pointer in the GPU window's pixels, and whether it lies inside it.
    bool pointer_in_gpu_view(QPointF* point) const;
    void choose_cursor(QPointF p);
    void set_cursor_index(int index);
    void restore_cursor();
    int64_t second_step() const;
    void show_context_menu(QPoint global);

    GlobalSettings* m_settings;
    GlobalSettingsEditTask* m_edit_settings;
    ViewTaskGPUPreview* m_gpu_window = nullptr;
    ViewTaskGPUPreviewWidget* m_gpu_container = nullptr;
    GpuPvwTaskRenderer* m_renderer = nullptr;
    int m_state = PreviewState_Waiting;
    ViewPvwTaskNavigationBar* m_navigation = nullptr;
    ViewPvwInOutPoint* m_in_out = nullptr;
    ViewPvwTaskBottomControls* m_controls = nullptr;
    ViewLabel* m_message = nullptr;
    RqTask* m_task = nullptr;
    // Destroyed after the destructor's body but before QWidget's destructor deletes the child
    // widgets, so anything that outlives the body must no longer use the source by then.
    std::unique_ptr<GpuPvwRqTaskSource> m_source;
    uint32_t m_frame_offset = 0;
    bool m_gpu_shown = false;
    uint32_t m_current = 0;
    uint32_t m_frame_count = 0;
    uint32_t m_last = 0;
    QList<QCursor> m_cursors;
    // Starts at -1, which is not a valid QList index, so it must be checked before it is used to
    // look up a cursor.
    int m_cursor_index = -1;
    // Declared last, so it is initialised last; the initialisers of the members above must not
    // read it.
    QVulkanInstance* m_instance;
};
