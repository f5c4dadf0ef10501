/*
 * Paints a rectangle in the current colour and changes that colour on mouse release, either
 * through the desktop's colour dialog or, with Alt held, back to the default. Both ways repaint
 * and then emit the new value, whereas set_color() only repaints.
 */
#include "ui/kit/view_params_color.h"

#include "ui/kit/kit_desktop.h"

#include <QMouseEvent>
#include <QPainter>

ViewParamsColor::ViewParamsColor(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
}

void ViewParamsColor::set_color(const QColor& color)
{
    color_ = color;
    update();
}

void ViewParamsColor::reset_to_default()
{
    color_ = default_color_;
    update();
    // Emitted even when the colour already was the default.
    emit ViewParamsColor_ValueChanged(senderTag, color_);
}

void ViewParamsColor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(QRect(0, 0, width(), height()), color_);
}

void ViewParamsColor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->modifiers() & Qt::AltModifier) {
        reset_to_default();
        return;
    }
    const QColor answer = kit_desktop().choose_color(parentWidget(), color_);
    // A cancelled dialog answers an invalid colour: the swatch keeps its own.
    if (!answer.isValid())
        return;
    color_ = answer;
    update();
    emit ViewParamsColor_ValueChanged(senderTag, color_);
}
