#pragma once
// Saved geometry and state of one window, as the preferences keep it.

#include <QList>
#include <QObject>
#include <QRect>
#include <QXmlStreamAttributes>

#include <cstdint>

class QXmlStreamWriter;

class PanelSettings : public QObject {
    Q_OBJECT
public:
    // A record of a live window's values (the graphical side reads them from
    // the window); valid.
    PanelSettings(QObject* parent, const QRect& geometry, bool visible, bool full_screen);
    // Reads the six attributes of a "panel" element. A missing or non-numeric
    // coordinate stops the reading and leaves the record invalid.
    PanelSettings(QObject* parent, const QXmlStreamAttributes& attributes);

    QRect get_rect() const { return QRect(x, y, w, h); }

    // valid becomes true when one of the rectangles (the screens' available
    // geometries) contains the whole record rectangle, edges included.
    bool check_on_screens(const QList<QRect>& available_geometries);

    // Writes is_visible, is_full_screen, x, y, w, h on the element the caller
    // has opened.
    void write_xml(QXmlStreamWriter* writer) const;

    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool is_visible = false;
    bool is_full_screen = false;
    bool valid = false;
};
