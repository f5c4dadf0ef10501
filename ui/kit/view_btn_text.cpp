/*
 * Turns a label into a push button by repainting its background on hover and passing the label's
 * click on under the button's own tag. The resting colour is remembered when set, so that it can
 * be restored when the pointer leaves; until a hover colour is set, entering changes nothing. A
 * free function lays equal-width widgets out in a row.
 */
#include "ui/kit/view_btn_text.h"

#include "ui/kit/view_look.h"

ViewBtnText::ViewBtnText(QWidget* parent, QRect rect, const QString& text)
    : ViewLabel(parent, rect, text, 4)
{
    set_align_center();
    connect(this, &ViewLabel::ViewLabel_Clic, this, &ViewBtnText::ViewLabel_ClicIntern);
}

void ViewBtnText::set_default_colors()
{
    set_bg_color(ViewColors::control_face);
    hover_color_ = ViewColors::hover;
}

void ViewBtnText::set_bg_color(const QColor& color)
{
    bg_color_ = color;
    set_widget_bg_color(this, color);
}

void ViewBtnText::ViewLabel_ClicIntern(uint32_t, Qt::KeyboardModifiers flags)
{
    emit ViewBtnText_Clic(senderTag, flags);
}

void ViewBtnText::enterEvent(QEnterEvent* event)
{
    ViewLabel::enterEvent(event);
    if (hover_color_.isValid() && is_enabled())
        set_widget_bg_color(this, hover_color_);
}

void ViewBtnText::leaveEvent(QEvent* event)
{
    ViewLabel::leaveEvent(event);
    if (bg_color_.isValid())
        set_widget_bg_color(this, bg_color_);
}

void layout_widgets_in_row(const QList<QWidget*>& widgets, int available_width, int x, int y, int item_width,
                           int gap, bool hide_overflow)
{
    if (widgets.isEmpty())
        return;
    const int n = static_cast<int>(widgets.size());
    const int height = widgets.first()->height();
    const int total = gap * (n - 1) + item_width * n;
    // Three widgets of 100 with gaps of 10 take 320, so in a width of 400 the row starts 40
    // further right.
    if (total < available_width)
        x += (available_width - total) / 2;
    for (QWidget* w : widgets) {
        w->setGeometry(x, y, item_width, height);
        x += item_width + gap;
        if (hide_overflow)
            w->setVisible(x <= available_width);
    }
}
