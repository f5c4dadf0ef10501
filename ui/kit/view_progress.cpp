/*
 * Paints a rounded bar filled to a fraction, stacks a percentage label on such a bar, and wraps a
 * plain text edit behind line-based calls. The bar's setters store a value and request a repaint;
 * the drawing follows later in paintEvent. The task bar turns one integer percentage into both the
 * label's text and the bar's fraction, so the two agree as long as changes go through it. Text
 * reaches the document through a single helper that writes at its end.
 */
#include "ui/kit/view_progress.h"

#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>

ViewProgress::ViewProgress(QWidget* parent, QRect rect)
    : QWidget(parent)
    , track_brush_(ViewColors::progress_track, Qt::SolidPattern)
    , fill_brush_(ViewColors::progress_ok, Qt::SolidPattern)
{
    setGeometry(rect);
}

void ViewProgress::set_fill_color(const QColor& color)
{
    fill_brush_ = QBrush(color, Qt::SolidPattern);
    update();
}

void ViewProgress::set_progress(float progress)
{
    progress_ = progress;
    update();
}

void ViewProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, width(), height());
    // The clip rounds the corners of track and fill alike, and cuts a fraction above 1 at the
    // right edge.
    QPainterPath clip;
    clip.addRoundedRect(whole, 2, 2);
    p.setClipPath(clip);
    p.fillRect(whole, track_brush_);
    p.fillRect(QRectF(0, 0, width() * static_cast<double>(progress_), height()), fill_brush_);
}

ViewTaskProgressBar::ViewTaskProgressBar(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
    text = new ViewLabel(this, QRect(0, 1, rect.width(), 20), QString(), 4);
    text->set_align_center();
    bar = new ViewProgress(this, QRect(0, 21, rect.width(), 7));
    // Comes last because it writes to both children, which have to exist by then.
    set_progress(0);
}

void ViewTaskProgressBar::set_progress(uint32_t percent)
{
    // A value of 130 becomes 100, so the label reads "100 %" and the bar gets 1.0.
    const uint32_t p = std::min<uint32_t>(percent, 100);
    text->set_text(QString("%1 %2").arg(p).arg("%"));
    bar->set_progress(static_cast<float>(p) / 100.0f);
}

void ViewTaskProgressBar::set_color_grey()
{
    bar->set_fill_color(ViewColors::progress_neutral);
}

void ViewTaskProgressBar::set_color_warning()
{
    bar->set_fill_color(ViewColors::progress_warning);
}

void ViewTaskProgressBar::set_color_ok()
{
    bar->set_fill_color(ViewColors::progress_ok);
}

ViewTextScrollable::ViewTextScrollable(QWidget* parent, QRect rect)
    : QPlainTextEdit(parent)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(ViewColors::control_face, Qt::SolidPattern));
    pal.setBrush(QPalette::All, QPalette::Text, QBrush(ViewColors::text, Qt::SolidPattern));
    setPalette(pal);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::NoFrame);
    setReadOnly(true);
    QFont font;
    if (load_roboto_font("Roboto-Regular", 10, &font))
        setFont(font);
    verticalScrollBar()->setStyleSheet(kScrollBarStyleSheet);
    setGeometry(rect);
}

void ViewTextScrollable::insert_at_end(const QString& text)
{
    // A separate cursor edits the document without replacing the one the user sees. Read-only mode
    // blocks typing, not this insertion.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void ViewTextScrollable::set_lines(const QStringList& lines)
{
    QPlainTextEdit::clear();
    insert_at_end(lines.join("\n"));
}

void ViewTextScrollable::append_lines(const QStringList& lines, bool newline)
{
    // The break goes between lines only: "a" and "b" insert "a\nb", so the next append continues
    // on the line of "b". append_text puts its break after the text instead.
    insert_at_end(lines.join(newline ? "\n" : ""));
}

void ViewTextScrollable::append_text(const QString& text, bool newline)
{
    insert_at_end(newline ? text + "\n" : text);
}

void ViewTextScrollable::clear()
{
    QPlainTextEdit::clear();
}

QStringList ViewTextScrollable::get_lines() const
{
    // An empty document gives a list holding one empty string, not an empty list.
    return toPlainText().split("\n");
}

void ViewTextScrollable::set_editable(bool editable)
{
    setReadOnly(!editable);
}

void ViewTextScrollable::scroll_to_top()
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void ViewTextScrollable::keyReleaseEvent(QKeyEvent* event)
{
    QPlainTextEdit::keyReleaseEvent(event);
    // Tied to key releases, not to the document: an arrow key emits it too, while set_lines does
    // not.
    emit ViewTextScrollable_textDidChange(senderTag);
}
