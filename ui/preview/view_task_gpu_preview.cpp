/*
 * Sorts the raw input of a Vulkan window into signals. The window splits mouse events by button
 * and sends them with their positions, while the widget around it filters that window's events for
 * keys and for the pointer crossing its edge. Neither class remembers a press or a drag, so the
 * receiver has to track the gesture under way. The renderer is made on Qt's request and announced
 * by a signal.
 */
#include "ui/preview/view_task_gpu_preview.h"

#include "ui/preview/gpu_pvw_task_renderer.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

ViewTaskGPUPreview::ViewTaskGPUPreview() : QVulkanWindow(nullptr)
{
    // A UNORM swap chain: an sRGB one would brighten every value the
    // shaders write.
    setPreferredColorFormats({VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM});
}

// The pointer is stored before the signal goes out because listeners fetch it through renderer().
// Directly connected listeners finish configuring it before QVulkanWindow receives it and takes
// ownership.
QVulkanWindowRenderer* ViewTaskGPUPreview::createRenderer()
{
    m_renderer = new GpuPvwTaskRenderer(this);
    emit ViewTaskGPUPreview_EndCreateRenderer();
    return m_renderer;
}

void ViewTaskGPUPreview::notify_selected_crop(CropItem* crop)
{
    emit GpuPvwTaskRendererDelegate_UpdateSelectedCrop(crop);
}

void ViewTaskGPUPreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit ViewTaskGPUPreview_RightClic(event);
    } else if (event->button() == Qt::MiddleButton) {
        // Only this position is rounded to whole pixels: (10.6, 4.2) is sent as (11, 4).
        const QPointF p = event->position();
        emit ViewTaskGPUPreview_MiddleMousePress(QPointF(qRound(p.x()), qRound(p.y())));
    } else {
        emit ViewTaskGPUPreview_MousePress(event->position());
    }
}

void ViewTaskGPUPreview::mouseMoveEvent(QMouseEvent* event)
{
    // The left button is tested first, so a move with left and middle both held counts as a left
    // drag.
    if (event->buttons() & Qt::LeftButton) {
        const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
        emit ViewTaskGPUPreview_MouseDragged(event->position(), mods.testFlag(Qt::ShiftModifier),
                                             mods.testFlag(Qt::ControlModifier));
    } else if (event->buttons() & Qt::MiddleButton) {
        emit ViewTaskGPUPreview_MiddleMouseDragged(event->position());
    } else {
        emit ViewTaskGPUPreview_MouseMoved(event->position());
    }
}

void ViewTaskGPUPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::MiddleButton)
        emit ViewTaskGPUPreview_MiddleMouseRelease(event->position());
    else
        emit ViewTaskGPUPreview_MouseRelease(event->position());
}

void ViewTaskGPUPreview::wheelEvent(QWheelEvent* event)
{
    emit ViewTaskGPUPreview_MouseScroll(event);
    event->accept();
}

// createWindowContainer() takes ownership of the window, so the window goes away with this
// widget's child container.
ViewTaskGPUPreviewWidget::ViewTaskGPUPreviewWidget(QWidget* parent, QWindow* window)
    : QWidget(nullptr), m_container(QWidget::createWindowContainer(window)), m_window(window)
{
    setGeometry(m_container->geometry());
    m_container->setParent(this);
    setParent(parent);
    raise();
    window->installEventFilter(this);
    setAttribute(Qt::WA_MouseTracking);
    m_container->setAttribute(Qt::WA_MouseTracking);
}

bool ViewTaskGPUPreviewWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::KeyPress: emit ViewTaskGPUPreviewWidget_KeyPressEvent(static_cast<QKeyEvent*>(event)); break;
        case QEvent::KeyRelease:
            emit ViewTaskGPUPreviewWidget_KeyReleaseEvent(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::Enter: emit ViewTaskGPUPreviewWidget_EnterEvent(); break;
        // Returning true ends Leave here; the other types still reach the window after their
        // signal.
        case QEvent::Leave: emit ViewTaskGPUPreviewWidget_LeaveEvent(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ViewTaskGPUPreviewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_container->setGeometry(rect());
}

void ViewTaskGPUPreviewWidget::enterEvent(QEnterEvent*) {}

void ViewTaskGPUPreviewWidget::leaveEvent(QEvent*) {}
