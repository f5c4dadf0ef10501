#pragma once
// Shared by the toolkit's widget tests: the Qt messages seen so far and
// pixel reading from grabbed widgets.

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QWidget>

namespace kittest {

// Every Qt message (debug, warning, ...) logged since the last clear.
QStringList messages();
void clear_messages();
bool logged(const QString& text);

inline QColor pixel_at(QWidget* widget, int x, int y)
{
    const QImage img = widget->grab().toImage();
    return QColor(img.pixel(x, y));
}

inline QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

} // namespace kittest
