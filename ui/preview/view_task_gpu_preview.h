#pragma once
// The Vulkan preview window and the widget that embeds it. The window turns
// Qt's mouse and wheel events into signals in its own pixels; the container
// reports keys and the pointer entering or leaving, which a native window
// does not pass to the surrounding widgets. Neither interprets the input.

#include <QPointF>
#include <QVulkanWindow>
#include <QWidget>

class CropItem;
class GpuPvwTaskRenderer;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class ViewTaskGPUPreview : public QVulkanWindow {
    Q_OBJECT
public:
    ViewTaskGPUPreview();

    QVulkanWindowRenderer* createRenderer() override;
    GpuPvwTaskRenderer* renderer() const { return m_renderer; }
    // Called by the renderer while a crop is dragged; the receiver owns the item.
    void notify_selected_crop(CropItem* crop);

signals:
    void ViewTaskGPUPreview_EndCreateRenderer();
    void ViewTaskGPUPreview_RightClic(const QMouseEvent* clic_event);
    void ViewTaskGPUPreview_MouseMoved(const QPointF& view_pix_space_coord);
    void ViewTaskGPUPreview_MousePress(const QPointF& view_pix_space_coord);
    void ViewTaskGPUPreview_MouseRelease(const QPointF& view_pix_space_coord);
    void ViewTaskGPUPreview_MouseDragged(const QPointF& view_pix_space_coord, bool shiftPress, bool CtrlPress);
    void ViewTaskGPUPreview_MiddleMousePress(const QPointF& view_pix_space_coord);
    void ViewTaskGPUPreview_MiddleMouseDragged(const QPointF& view_pix_space_coord);
    void ViewTaskGPUPreview_MiddleMouseRelease(const QPointF& view_pix_space_coord);
    void ViewTaskGPUPreview_MouseScroll(const QWheelEvent* clic_event);
    void GpuPvwTaskRendererDelegate_UpdateSelectedCrop(CropItem* nCrop);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    GpuPvwTaskRenderer* m_renderer = nullptr;
};

class ViewTaskGPUPreviewWidget : public QWidget {
    Q_OBJECT
public:
    ViewTaskGPUPreviewWidget(QWidget* parent, QWindow* window);

    QWidget* container() const { return m_container; }
    QWindow* embedded_window() const { return m_window; }
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void ViewTaskGPUPreviewWidget_EnterEvent();
    void ViewTaskGPUPreviewWidget_LeaveEvent();
    void ViewTaskGPUPreviewWidget_KeyPressEvent(QKeyEvent* event);
    void ViewTaskGPUPreviewWidget_KeyReleaseEvent(QKeyEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* m_container;
    QWindow* m_window;
};
