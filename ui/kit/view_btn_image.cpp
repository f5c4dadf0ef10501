/*
 * Paints a button from one pixmap per state and animates it through the properties animscale and
 * fade_image, whose setters store the value and request a repaint. A state change moves state_
 * first; an animated one then runs fade_image from 0 to 1, which paintEvent turns into a blend
 * from the preceding image to the current one. Clicks are reported on press, not on release. The
 * hand cursor lives on the application's override stack, so cursor_pushed_ pairs each push with
 * one pop.
 */
#include "ui/kit/view_btn_image.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_look.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace {
constexpr int kBounceMs = 150;
constexpr int kPressScaleMs = 75;
constexpr int kFadeMs = 150;
constexpr float kDisabledImageOpacity = 0.5f;
} // namespace

ViewBtnImage::ViewBtnImage(QWidget* parent, QRect rect, const QString& image_path)
    : QWidget(parent)
{
    init_ui_resources();
    setGeometry(rect);
    if (!image_path.isEmpty()) {
        QPixmap pix(image_path);
        if (pix.isNull())
            kit::debug_line().noquote() << "Can't load Btn Img : " + image_path;
        // A pixmap that failed to load is appended all the same; paintEvent checks for null before
        // drawing.
        pixmaps_.append(pix);
    }
    state_count_ = 1;
}

ViewBtnImage::ViewBtnImage(QWidget* parent, QRect rect, const QStringList& image_paths)
    : QWidget(parent)
{
    init_ui_resources();
    setGeometry(rect);
    state_count_ = static_cast<uint32_t>(image_paths.size());
    for (const QString& path : image_paths) {
        QPixmap pix(path);
        if (pix.isNull())
            kit::debug_line().noquote() << "Can't load Btn img 2 : " + path;
        // Failed images keep their place in the list, so that pixmap indices still match state
        // numbers.
        pixmaps_.append(pix);
    }
}

ViewBtnImage::~ViewBtnImage()
{
    // The override cursor is application-wide and would outlast a button destroyed under the
    // pointer.
    pop_hand_cursor();
}

void ViewBtnImage::set_state(uint32_t index, bool animate)
{
    if (index >= state_count_)
        return;
    multiple_values_ = false;
    state_ = index;
    if (animate) {
        fade_group_ = new QParallelAnimationGroup(this);
        auto* fade = new QPropertyAnimation(this, "fade_image");
        fade->setDuration(kFadeMs);
        fade->setKeyValueAt(0, 0.0);
        fade->setKeyValueAt(1, 1.0);
        fade_group_->addAnimation(fade);
        fade_group_->start(QAbstractAnimation::DeleteWhenStopped);
    }
    update();
}

void ViewBtnImage::set_next_state(bool animate)
{
    set_state(state_ + 1 >= state_count_ ? 0 : state_ + 1, animate);
}

void ViewBtnImage::set_enabled(bool enabled)
{
    // Only enabled_ changes, not QWidget's own flag, so mouse events still arrive and the handlers
    // test enabled_ themselves.
    if (enabled == enabled_)
        return;
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(enabled ? 1.0 : kDisabledImageOpacity);
    // The widget takes ownership of the effect and deletes the one set before, hence a new effect
    // for each change.
    setGraphicsEffect(effect);
    enabled_ = enabled;
    // The hand cursor belongs to an enabled button under the pointer only.
    if (!enabled)
        pop_hand_cursor();
    else if (underMouse() && isVisible())
        push_hand_cursor();
}

void ViewBtnImage::enable()
{
    set_enabled(true);
}

void ViewBtnImage::disable()
{
    set_enabled(false);
}

void ViewBtnImage::set_animscale(double scale)
{
    animscale_ = scale;
    update();
}

void ViewBtnImage::set_fade_image(double fade)
{
    fade_image_ = fade;
    update();
}

// Unlike set_state, this neither repaints nor animates; the caller does both. With three states, 2
// is followed by 0.
void ViewBtnImage::advance_state()
{
    multiple_values_ = false;
    state_ = state_ + 1 >= state_count_ ? 0 : state_ + 1;
}

void ViewBtnImage::mousePressEvent(QMouseEvent* event)
{
    if (!enabled_)
        return;
    press_group_ = new QParallelAnimationGroup(this);
    auto* scale = new QPropertyAnimation(this, "animscale");
    if (click_mode_ == BtnImageClickMode_PressScale) {
        scale->setDuration(kPressScaleMs);
        scale->setKeyValueAt(0, 1.0);
        // The shrink to 0.9 takes the first 7.5 ms of the 75.
        scale->setKeyValueAt(0.1, 0.9);
        // From 0.1 to the end it returns to the value it started from.
        scale->setEndValue(animscale_);
    } else {
        scale->setDuration(kBounceMs);
        scale->setKeyValueAt(0, 1.0);
        scale->setKeyValueAt(0.5, 0.9);
        scale->setKeyValueAt(1, 1.0);
    }
    press_group_->addAnimation(scale);

    if (click_mode_ == BtnImageClickMode_NextState) {
        if (state_count_ < 2) {
            // With no second image to blend, a full fade value makes paintEvent draw the current
            // one alone.
            fade_image_ = 1.0;
            update();
        } else {
            advance_state();
            update();
            auto* fade = new QPropertyAnimation(this, "fade_image");
            fade->setDuration(kFadeMs);
            fade->setKeyValueAt(0, 0.0);
            fade->setKeyValueAt(1, 1.0);
            press_group_->addAnimation(fade);
        }
    }
    press_group_->start(QAbstractAnimation::DeleteWhenStopped);

    // Emitted last, so in next-state mode state_ has already moved on when receivers run. The
    // event pointer passed on a right click is valid only during this call and does not suit a
    // queued connection.
    if (event->button() == Qt::LeftButton)
        emit ViewBtnImage_Clic(senderTag, QGuiApplication::keyboardModifiers());
    else if (event->button() == Qt::RightButton)
        emit ViewBtnImage_RightClic(senderTag, event);
}

// Kept empty so that the release is accepted here; QWidget's handler would ignore it and pass it
// to the parent.
void ViewBtnImage::mouseReleaseEvent(QMouseEvent*)
{
}

void ViewBtnImage::push_hand_cursor()
{
    if (cursor_pushed_)
        return;
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
    // Set before processEvents, which can re-enter the enter, leave and hide handlers.
    cursor_pushed_ = true;
    QApplication::processEvents();
}

void ViewBtnImage::pop_hand_cursor()
{
    if (!cursor_pushed_)
        return;
    cursor_pushed_ = false;
    QApplication::restoreOverrideCursor();
}

void ViewBtnImage::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (enabled_)
        push_hand_cursor();
}

void ViewBtnImage::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (cursor_pushed_) {
        pop_hand_cursor();
        QApplication::processEvents();
    }
}

void ViewBtnImage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A leave event that comes after this finds cursor_pushed_ false and pops nothing.
    pop_hand_cursor();
}

void ViewBtnImage::paintEvent(QPaintEvent*)
{
    const float s = static_cast<float>(animscale_);
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    // Scales about the centre: at 0.9 a 100 by 40 button draws into 90 by 36 at (5, 2).
    const QRectF target((w - s * w) * 0.5f, (h - s * h) * 0.5f, s * w, s * h);

    const QPixmap current = state_ < static_cast<uint32_t>(pixmaps_.size()) ? pixmaps_[state_] : QPixmap();
    if (current.isNull()) {
        kit::debug_line() << "imgPixNext null";
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (fade_image_ >= 1.0) {
        p.drawPixmap(target, current, QRectF(current.rect()));
        return;
    }
    // The predecessor goes by index and wraps: state 0 of three blends from image 2.
    const uint32_t prev_index = state_ == 0 ? state_count_ - 1 : state_ - 1;
    const QPixmap previous =
        prev_index < static_cast<uint32_t>(pixmaps_.size()) ? pixmaps_[prev_index] : QPixmap();
    if (previous.isNull()) {
        kit::debug_line() << "imgPixPrev null";
        return;
    }
    if (fade_image_ <= 0.0) {
        p.drawPixmap(target, previous, QRectF(previous.rect()));
        return;
    }
    // The two opacities add up to 1: a fade of 0.25 draws the previous image at 0.75, then the
    // current one over it at 0.25.
    p.setOpacity(1.0 - fade_image_);
    p.drawPixmap(target, previous, QRectF(previous.rect()));
    p.setOpacity(fade_image_);
    p.drawPixmap(target, current, QRectF(current.rect()));
}
