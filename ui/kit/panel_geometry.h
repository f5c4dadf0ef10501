#pragma once
// Filling a PanelSettings record from a live window and checking it against
// the screens.

#include "settings/panel_settings.h"

#include <QList>

class QScreen;
class QWindow;

// x, y, w, h from the window's geometry (client area), full screen when its
// state includes Qt::WindowFullScreen, visible from its visibility; valid.
PanelSettings* create_panel_settings(QObject* parent, const QWindow* window);

// PanelSettings::check_on_screens with the available geometries of the
// screens, in list order.
bool check_panel_on_screens(PanelSettings* panel, const QList<QScreen*>& screens);
