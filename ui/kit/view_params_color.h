/*
 * Holds a current and a default colour, both opaque white at first, and signals user changes with
 * the owner-set senderTag.
 */
#pragma once
// A colour swatch: a click asks for a new colour, Alt-click restores the
// default.

#include <QColor>
#include <QRect>
#include <QWidget>

#include <cstdint>

class ViewParamsColor : public QWidget {
    Q_OBJECT
public:
    explicit ViewParamsColor(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    QColor get_color() const { return color_; }
    // No signal.
    void set_color(const QColor& color);
    // Leaves the current colour alone; the new default shows only after reset_to_default().
    void set_default_color(const QColor& color) { default_color_ = color; }
    QColor get_default_color() const { return default_color_; }
    void reset_to_default();

    uint32_t senderTag = 0;

signals:
    void ViewParamsColor_ValueChanged(uint32_t senderTag, QColor nColor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor color_{255, 255, 255, 255};
    QColor default_color_{255, 255, 255, 255};
};
