/*
 * Funnels the end of an edit through the loss of focus. Return and Enter only drop the focus;
 * focusOutEvent then stores the selection and emits both end signals, so listeners hear of every
 * end in the same way. Changing the text through set_text or insert_text forgets the stored
 * selection.
 */
#include "ui/kit/view_text_entry.h"

#include "ui/kit/view_look.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>

ViewTextEntry::ViewTextEntry(QWidget* parent, QRect rect)
    : QLineEdit(parent)
{
    setGeometry(rect);
    setFrame(false);
    setAutoFillBackground(true);
    setStyleSheet("QLineEdit {border: 0px;border-radius: 0px;padding: 0 8px;background: #232D36;"
                  "selection-background-color: darkgray;}");
    QFont font;
    // Without the font the widget keeps its default one.
    if (load_roboto_font("Roboto-Regular", 10, &font))
        setFont(font);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Text, QBrush(ViewColors::text, Qt::SolidPattern));
    setPalette(pal);
}

void ViewTextEntry::set_text(const QString& text)
{
    setText(text);
    // The stored offsets belong to the old text.
    saved_start_ = -1;
    saved_length_ = 0;
}

void ViewTextEntry::insert_text(const QString& text)
{
    insert(text);
    saved_start_ = -1;
    saved_length_ = 0;
}

void ViewTextEntry::restore_selection()
{
    if (saved_start_ == -1)
        deselect();
    else
        setSelection(saved_start_, saved_length_);
}

void ViewTextEntry::set_enabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    setEnabled(enabled);
    set_widget_opacity(this, enabled ? 1.0f : kDisabledOpacity);
}

void ViewTextEntry::focus_entry()
{
    setFocus(Qt::OtherFocusReason);
}

void ViewTextEntry::clear_focus()
{
    clearFocus();
}

void ViewTextEntry::set_align_center()
{
    setAlignment(Qt::AlignCenter);
}

void ViewTextEntry::keyPressEvent(QKeyEvent* event)
{
    // The key is not passed on, so QLineEdit never emits returnPressed for it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ViewTextEntry::focusOutEvent(QFocusEvent* event)
{
    // Read before the base handler, which can clear the selection.
    if (hasSelectedText()) {
        saved_start_ = selectionStart();
        saved_length_ = selectionLength();
    } else {
        saved_start_ = -1;
        saved_length_ = 0;
    }
    QLineEdit::focusOutEvent(event);
    emit end_text_edit(senderTag);
    emit ViewTextEntry_EndEdit(senderTag);
}

void ViewTextEntry::mousePressEvent(QMouseEvent* event)
{
    // The base places the cursor first, so that a listener may replace the text afterwards.
    QLineEdit::mousePressEvent(event);
    if (enabled_)
        emit ViewTextEntry_Clic(senderTag, QGuiApplication::keyboardModifiers());
}
