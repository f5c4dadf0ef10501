/*
 * Lays out and runs the header of a collapsible parameter group. A click on the triangle or the
 * Reset button becomes a signal carrying the group's tag. Closing or opening changes only the
 * stored flag and the picture: the content is hidden or shown by the next update_geometry(), and
 * get_total_height() gives the height to reserve for the group in its current state.
 */
#include "ui/kit/view_closable_params.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_scroll.h"


namespace {
// These match the order of the pictures given to the triangle, so its state index can be read as
// closed or open.
constexpr uint32_t kTriangleClosed = 0;
constexpr uint32_t kTriangleOpen = 1;
} // namespace

ViewClosableParams::ViewClosableParams(QWidget* parent, QRect rect, const QString& title_text)
    : QWidget(parent)
{
    triangle = new ViewBtnImage(this, QRect(0, 0, 25, 25),
                                QStringList{":/Rsc/RESSOURCES_UI/TRIANGLE_CLOSE.png",
                                            ":/Rsc/RESSOURCES_UI/TRIANGLE_OPEN.png"});
    connect(triangle, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewClosableParams::ViewBtnImage_Clic);

    btn_reset = new ViewBtnText(this, QRect(0, 0, 100, 25), "Reset");
    btn_reset->set_default_colors();
    connect(btn_reset, &ViewBtnText::ViewBtnText_Clic, this, &ViewClosableParams::act_btn_reset);

    title = new ViewLabel(this, QRect(0, 0, rect.width(), 25), title_text, 2);

    separator = new ViewBarInsertScroll(this, QRect(0, 0, rect.width(), 2));
    set_widget_bg_color(separator, ViewColors::control_face);

    content = new QWidget(this);
}

int ViewClosableParams::get_need_height(int)
{
    return need_height;
}

void ViewClosableParams::reset()
{
    kit::debug_line() << "Reset UI from parent class";
}

void ViewClosableParams::set_enabled(bool enabled)
{
    enabled_ = enabled;
    title->set_enabled(enabled);
}

void ViewClosableParams::update_geometry()
{
    const int w = width();
    int x = 5;
    if (closable_) {
        triangle->setGeometry(5, 7, 25, 25);
        triangle->show();
        x = 35;
    } else {
        triangle->hide();
    }

    const int title_h = title->height();
    const int reset_w = btn_reset->width();
    // With a width of 400 and the triangle shown, t is 360 and a Reset button of 100 leaves 240
    // for the title. At a width of 300 only 140 would remain, under the default minimum of 150, so
    // the button is hidden and the title gets all 260.
    const float t = float(w - x - 5);
    const float t_with_reset = t - float(reset_w) - 5.f - 15.f;
    float title_w = t;
    if (!show_reset || min_title_width > t_with_reset) {
        btn_reset->hide();
    } else {
        btn_reset->setGeometry(w - reset_w - 15, 7, reset_w, title_h);
        btn_reset->show();
        title_w = t_with_reset;
    }
    title->setGeometry(x, 7, int(title_w), title_h);

    if (show_separator) {
        separator->setGeometry(x, 0, w - x - 15, 2);
        separator->show();
    } else {
        separator->hide();
    }

    // A group that needs no content height shows only its header, whether open or closed.
    const int n = get_need_height(w);
    if (n == 0) {
        content->hide();
        return;
    }
    content->setGeometry(0, kHeaderHeight, w, n);
    content->setVisible(!(closable_ && closed_));
}

int ViewClosableParams::get_total_height(int width)
{
    if (closable_ && closed_)
        return kHeaderHeight;
    return kHeaderHeight + get_need_height(width);
}

void ViewClosableParams::set_closed(bool closed)
{
    triangle->set_state(closed ? kTriangleClosed : kTriangleOpen, false);
    closed_ = closed;
}

void ViewClosableParams::ViewBtnImage_Clic(uint32_t, Qt::KeyboardModifiers flags)
{
    if (!closable_)
        return;
    // The triangle has already stepped to its next picture.
    closed_ = triangle->get_state() == kTriangleClosed;
    if (flags & Qt::ControlModifier)
        emit ViewClosableParams_OpenCloseAllGroup(senderTag, closed_);
    else
        emit ViewClosableParams_OpenCloseGroup(senderTag, closed_);
}

// reset() is virtual and runs before the signal, so listeners are told after the group's own
// override has finished.
void ViewClosableParams::act_btn_reset()
{
    reset();
    emit ViewClosableParams_ClicReset(senderTag);
}
