/*
 * Carries a window's geometry and state to and from XML attributes and tests whether it fits a
 * screen. Reading sets valid from the coordinates alone; check_on_screens() then replaces that
 * result, so a failed reading has to be noticed before that call.
 */
#include "settings/panel_settings.h"

#include "platform/log.h"

#include <QXmlStreamWriter>

PanelSettings::PanelSettings(QObject* parent, const QRect& geometry, bool visible, bool full_screen)
    : QObject(parent)
    , x(geometry.x())
    , y(geometry.y())
    , w(geometry.width())
    , h(geometry.height())
    , is_visible(visible)
    , is_full_screen(full_screen)
    , valid(true)
{
}

PanelSettings::PanelSettings(QObject* parent, const QXmlStreamAttributes& attributes)
    : QObject(parent)
{
    // Only the exact text "YES" gives true; a missing flag reads as false and does not affect
    // valid.
    is_visible = attributes.value("is_visible") == QLatin1String("YES");
    is_full_screen = attributes.value("is_full_screen") == QLatin1String("YES");
    valid = true;

    struct Coord {
        const char* key;
        int32_t* member;
        const char* error;
    };
    const Coord coords[] = {
        {"x", &x, "Error coord x"},
        {"y", &y, "Error coord y"},
        {"w", &w, "Error width"},
        {"h", &h, "Error height"},
    };
    for (const Coord& c : coords) {
        bool ok = false;
        // A missing attribute leaves ok false and so fails like "abc", while "0" and negative
        // numbers pass. With x "10" and y "abc", x stays 10 and y, w and h are 0.
        const int value = attributes.hasAttribute(QLatin1String(c.key))
            ? attributes.value(QLatin1String(c.key)).toInt(&ok, 10)
            : 0;
        if (!ok) {
            *c.member = 0;
            platform::log_debug("%s\n", qUtf8Printable(c.error));
            valid = false;
            return;
        }
        *c.member = value;
    }
}

bool PanelSettings::check_on_screens(const QList<QRect>& available_geometries)
{
    const QRect rect = get_rect();
    // Starting from false makes an empty list fail. Each screen is tested alone, so a window
    // spanning two of them fails.
    valid = false;
    for (const QRect& screen : available_geometries) {
        if (screen.contains(rect)) {
            valid = true;
            break;
        }
    }
    return valid;
}

void PanelSettings::write_xml(QXmlStreamWriter* writer) const
{
    writer->writeAttribute("is_visible", is_visible ? "YES" : "NO");
    writer->writeAttribute("is_full_screen", is_full_screen ? "YES" : "NO");
    writer->writeAttribute("x", QString::number(x));
    writer->writeAttribute("y", QString::number(y));
    writer->writeAttribute("w", QString::number(w));
    writer->writeAttribute("h", QString::number(h));
}
