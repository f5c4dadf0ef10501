#pragma once
// Text push button and the row layout of equal-width buttons.

#include "ui/kit/view_label.h"

#include <QColor>
#include <QList>

class ViewBtnText : public ViewLabel {
    Q_OBJECT
public:
    explicit ViewBtnText(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10), const QString& text = QString());

    // Face rgb(35,45,54), hover rgb(69,88,106); owners call it after construction.
    void set_default_colors();
    void set_bg_color(const QColor& color);

    // The button's own tag, sent with ViewBtnText_Clic (the label's tag is unused).
    uint32_t senderTag = 0;

signals:
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);

public slots:
    void ViewLabel_ClicIntern(uint32_t senderTag, Qt::KeyboardModifiers flags);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor bg_color_;
    QColor hover_color_;
};

// Places the widgets in a row of equal widths at y (keeping the first one's
// height), centred in the available width when the row is narrower; with
// hide_overflow, a widget whose advanced x passes the available width is hidden.
void layout_widgets_in_row(const QList<QWidget*>& widgets, int available_width, int x, int y, int item_width,
                           int gap, bool hide_overflow);
