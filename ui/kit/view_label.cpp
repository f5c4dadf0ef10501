/*
 * Displays text in one of a fixed set of looks, optionally shortened with an ellipsis, and turns
 * mouse presses into signals. The constructor takes font and colour from a table indexed by the
 * label type. The unshortened text is stored apart from what QLabel shows, so show_text() can
 * elide it again whenever the text or the width changes. A separate enabled flag dims the label
 * and silences its clicks.
 */
#include "ui/kit/view_label.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_look.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>

#include <iterator>

namespace {

struct LabelLook {
    const char* font_file;
    int point_size;
    const QColor* text_color; // null: white
};

// The position in the table is the ViewLabelType, so inserting or reordering rows changes the look
// of existing labels.
const LabelLook kLabelLooks[] = {
    {"Roboto-Regular", 10, &ViewColors::text_dimmed}, // 0 dimmed text
    {"Roboto-Regular", 10, nullptr},                  // 1 ordinary text
    {"Roboto-Italic", 11, nullptr},                   // 2 group titles
    {"Roboto-Italic", 11, nullptr},                   // 3 time displays
    {"Roboto-Regular", 10, nullptr},                  // 4 button faces, progress text
    {"Roboto-Italic", 10, nullptr},                   // 5 notes, inline messages
    {"Roboto-Italic", 11, &ViewColors::text_link},    // 6 links
    {"Roboto-Italic", 11, &ViewColors::text_link},    // 7 links
    {"Roboto-Regular", 10, nullptr},                  // 8 check box, combo and menu labels
    {"Roboto-Regular", 20, nullptr},                  // 9 product name
    {"Roboto-Bold", 12, nullptr},                     // 10 bold headings
    {"Roboto-Regular", 13, nullptr},                  // 11 large text
    {"Roboto-Regular", 10, nullptr},                  // 12 ordinary text
    {"Roboto-Regular", 11, nullptr},                  // 13 selected tab title
    {"Roboto-Regular", 10, nullptr},                  // 14 unselected tab title
};

} // namespace

ViewLabel::ViewLabel(QWidget* parent, QRect rect, const QString& text, ViewLabelType type)
    : QLabel(parent)
{
    setGeometry(rect);
    // White comes first, so a null text_color or an unknown type needs no further colour step.
    set_widget_text_color(this, ViewColors::text);
    full_text_ = text;
    setText(text);

    // The type is unsigned, so this one test covers every bad value; such a label keeps its text
    // in white with the default font.
    if (type >= std::size(kLabelLooks)) {
        kit::debug_line() << "Label type inconnu";
        return;
    }
    const LabelLook& look = kLabelLooks[type];
    if (look.text_color)
        set_widget_text_color(this, *look.text_color);
    QFont font;
    if (load_roboto_font(QString::fromLatin1(look.font_file), look.point_size, &font))
        setFont(font);
}

void ViewLabel::set_text(const QString& text)
{
    full_text_ = text;
    show_text();
}

void ViewLabel::show_text()
{
    if (elide_mode_ == Qt::ElideNone) {
        setText(full_text_);
        return;
    }
    if (full_text_.isEmpty()) {
        setText(QString());
        return;
    }
    // Measured with the current font and width; text() then returns the shortened string, while
    // full_text_ stays whole.
    setText(QFontMetrics(font()).elidedText(full_text_, elide_mode_, width()));
}

void ViewLabel::set_align_center()
{
    setAlignment(Qt::AlignCenter);
}

void ViewLabel::set_align_right()
{
    setAlignment(Qt::AlignRight);
}

void ViewLabel::set_elide_right()
{
    // Records the mode without redrawing; it applies from the next set_text() or resize.
    elide_mode_ = Qt::ElideRight;
}

void ViewLabel::set_elide_middle()
{
    elide_mode_ = Qt::ElideMiddle;
}

void ViewLabel::set_enabled(bool enabled)
{
    enabled_ = enabled;
    set_widget_opacity(this, enabled ? 1.0f : kDisabledOpacity);
}

void ViewLabel::mousePressEvent(QMouseEvent* event)
{
    if (!enabled_) {
        // An ignored press goes on to the parent widget, as if the label were not there.
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        emit ViewLabel_Clic(senderTag, QGuiApplication::keyboardModifiers());
    } else if (event->button() == Qt::RightButton) {
        emit ViewLabel_RightClic(senderTag, event);
        emit act_mouse_right_clic();
    }
}

void ViewLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // QLabel keeps the string it was given, so a new width needs a new elision of the full text;
    // without eliding there is nothing to redo.
    if (elide_mode_ != Qt::ElideNone && !full_text_.isEmpty())
        show_text();
}
