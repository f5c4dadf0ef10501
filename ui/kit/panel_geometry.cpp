/*
 * Copies a live window's geometry and state into a new PanelSettings and collects screen areas for
 * its check.
 */
#include "ui/kit/panel_geometry.h"

#include <QScreen>
#include <QWindow>

PanelSettings* create_panel_settings(QObject* parent, const QWindow* window)
{
    return new PanelSettings(parent, window->geometry(), window->isVisible(),
                             (window->windowStates() & Qt::WindowFullScreen) != 0);
}

bool check_panel_on_screens(PanelSettings* panel, const QList<QScreen*>& screens)
{
    QList<QRect> geometries;
    for (const QScreen* screen : screens) {
        // Null screens are skipped, so indices in geometries may differ from those in screens.
        if (screen)
            geometries.append(screen->availableGeometry());
    }
    return panel->check_on_screens(geometries);
}
