#pragma once
// What every view of the graphical program shares: the colour palette, the
// Roboto fonts, the scroll bar style and the small helpers that colour, dim
// and animate widgets.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QWidget;

namespace ViewColors {
inline const QColor window_bg{6, 11, 14};       // windows, dialogs, label lists
inline const QColor control_face{35, 45, 54};   // buttons, entries, text views, scroll track
inline const QColor hover{69, 88, 106};         // hover, selected row, scroll handle
inline const QColor panel_bg{50, 64, 77};       // panels, scroll areas, selected tab
inline const QColor row_even{15, 28, 36};       // list row at an even index, unselected tab
inline const QColor row_odd{18, 33, 42};        // list row at an odd index
inline const QColor text{255, 255, 255};
inline const QColor text_dimmed{213, 213, 213};
inline const QColor text_link{106, 186, 253};
inline const QColor text_tab_unselected{100, 102, 103};
inline const QColor drop_bar{200, 200, 200};
inline const QColor progress_track{11, 13, 16};
inline const QColor progress_ok{0, 159, 115};
inline const QColor progress_warning{254, 178, 7};
inline const QColor progress_neutral{111, 111, 111};
} // namespace ViewColors

// Opacity of a disabled view (the image button uses its own).
inline constexpr float kDisabledOpacity = 0.6f;

// Style sheet of the scroll bars of every scroll view: 10 px bars, no arrows.
extern const char* const kScrollBarStyleSheet;

// Makes the resources of the graphical program (pictures and fonts under
// ":/Rsc/RESSOURCES_UI/") available. Cheap after the first call; every view
// that reads a resource calls it, and so may any other user of the paths.
void init_ui_resources();

// The Roboto face stored as ":/Rsc/RESSOURCES_UI/Roboto/<file_name>.ttf"
// ("Roboto-Regular", "Roboto-Italic" or "Roboto-Bold") at that point size.
// Each file is registered with the font database once per process. Returns
// false after logging "Can't load font" when the file cannot be registered.
bool load_roboto_font(const QString& file_name, int point_size, QFont* font);

void set_widget_bg_color(QWidget* widget, const QColor& color);
void set_widget_text_color(QWidget* widget, const QColor& color);
void set_widget_opacity(QWidget* widget, float opacity);
void animate_widget_opacity(QWidget* widget, double from, double to, int duration_ms);
void set_tooltip_of_widgets(const QString& text, const QList<QWidget*>& widgets);
