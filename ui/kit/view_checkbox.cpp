/*
 * Draws and runs an on/off switch whose look follows one number, from 0.0 for off to 1.0 for on.
 * Clicks on the switch, clicks on its label and Space end in the same toggle, which flips the
 * logical state at once, lets a property animation move the number, and then signals the owner.
 * State set from code jumps straight to the end position and sends no signal.
 */
#include "ui/kit/view_checkbox.h"

#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>

namespace {
constexpr int kAnimMs = 150;
}

ViewCheckbox::ViewCheckbox(QWidget* parent, QRect rect, const QString& text, int label_offset, int color_variant)
    : QWidget(parent)
    , label_offset_(label_offset)
{
    init_ui_resources();
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(rect);
    enabled_track_ = QPixmap(color_variant == 0 ? ":/Rsc/RESSOURCES_UI/CB_BG_ENABLE_COL1.png"
                                                : ":/Rsc/RESSOURCES_UI/CB_BG_ENABLE_COL2.png");
    disabled_track_ = QPixmap(":/Rsc/RESSOURCES_UI/CB_BG_DISABLE.png");
    if (!text.isEmpty()) {
        label_ = new ViewLabel(this, QRect(0, 0, 100, 20), text, 8);
        connect(label_, &ViewLabel::ViewLabel_Clic, this, &ViewCheckbox::ViewLabel_Clic);
        update_label_geometry();
    }
    refresh_state();
}

// Each animation step arrives here, and the repaint it requests makes the switch move.
void ViewCheckbox::set_anim_state(qreal state)
{
    anim_state_ = state;
    update();
}

void ViewCheckbox::set_checked(bool checked)
{
    if (checked == checked_)
        return;
    checked_ = checked;
    refresh_state();
}

// Mixed values are drawn as fully on; the flag stays set until the next toggle.
void ViewCheckbox::set_multiple_values()
{
    checked_ = true;
    multiple_values_ = true;
    if (label_)
        set_widget_opacity(label_, 1.0f);
    anim_state_ = 1.0;
    update();
}

void ViewCheckbox::refresh_state()
{
    if (label_)
        set_widget_opacity(label_, checked_ ? 1.0f : kDisabledOpacity);
    anim_state_ = checked_ ? 1.0 : 0.0;
    update();
}

void ViewCheckbox::set_enabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // A disabled switch is no stop of Tab.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (label_)
        label_->set_enabled(enabled);
    update();
}

void ViewCheckbox::update_label_geometry()
{
    // 25 pixels stay free for the track and knob: with an offset of 5 and a width of 200 the label
    // starts at 30 and is 170 wide.
    if (label_)
        label_->setGeometry(label_offset_ + 25, 0, width() - (label_offset_ + 25), height());
}

void ViewCheckbox::ViewLabel_Clic()
{
    toggle();
}

void ViewCheckbox::mousePressEvent(QMouseEvent*)
{
    toggle();
}

void ViewCheckbox::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left out, so a held Space toggles once instead of flipping back and forth.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ViewCheckbox::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    keyboard_focus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void ViewCheckbox::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    keyboard_focus_ = false;
    update();
}

void ViewCheckbox::toggle()
{
    if (!enabled_)
        return;
    auto* anim = new QPropertyAnimation(this, "anim_state", this);
    anim->setDuration(kAnimMs);
    // A mixed switch counts as on here, so its first toggle takes the branch below and ends
    // unchecked.
    if (multiple_values_) {
        checked_ = true;
        multiple_values_ = false;
    }
    if (checked_) {
        checked_ = false;
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        if (label_)
            animate_widget_opacity(label_, 1.0, kDisabledOpacity, kAnimMs);
    } else {
        checked_ = true;
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        if (label_)
            animate_widget_opacity(label_, kDisabledOpacity, 1.0, kAnimMs);
    }
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    // Both signals go out while the animation has barely begun, but is_checked() already gives the
    // new value.
    emit act_mouse_clic();
    emit ViewCheckboxDelegate(senderTag);
}

void ViewCheckbox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int h = height();
    const qreal s = anim_state_;
    const QRect track(3, (h - 8) / 2, 20, 8);
    // The two tracks cross-fade: at 0.5 each is painted at half opacity. A disabled switch shows
    // the on track at 0.6 of its share.
    p.setOpacity(1.0 - s);
    p.drawPixmap(track, disabled_track_);
    p.setOpacity(enabled_ ? s : s * 0.6);
    p.drawPixmap(track, enabled_track_);
    p.setOpacity(1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(enabled_ ? QColor(255, 255, 255) : QColor(160, 160, 160));
    // The knob's centre travels from x 6 to 19, at 12.5 halfway; with a height of 20 it sits at y
    // 10, the middle of the track.
    p.drawEllipse(QPointF(13.0 * s + 6.0, (h - 12) / 2 + 6.0), 6.0, 6.0);
    if (keyboard_focus_ && hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ViewColors::text_link, 1.5));
        p.drawRoundedRect(QRectF(0.75, (h - 14) / 2.0, 24.5, 14.0), 7.0, 7.0);
    }
}

void ViewCheckbox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_label_geometry();
}
