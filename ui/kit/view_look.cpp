/*
 * Registers the embedded resources, loads fonts from them and applies colours, opacity and
 * tooltips to widgets. Resource setup and font registration keep their results in function-local
 * statics, so later calls reuse them. Colours go through the widget's palette, and opacity through
 * a graphics effect that the widget owns.
 */
#include "ui/kit/debug_line.h"
#include "ui/kit/view_look.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QPalette>
#include <QPropertyAnimation>
#include <QWidget>

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_resources_once()
{
    Q_INIT_RESOURCE(vantorel_ui);
}

const char* const kScrollBarStyleSheet =
    "QScrollBar:vertical, QScrollBar:horizontal {background: #232D36;margin: 0;}"
    "QScrollBar:vertical{width: 10px;}QScrollBar:horizontal{height: 10px;}"
    "QScrollBar::handle:vertical, QScrollBar::handle:horizontal {background: #45586A;} "
    "QScrollBar::add-line:vertical { height: 0px;}QScrollBar::sub-line:vertical {height: 0px;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical, QScrollBar::add-page:horizontal, "
    "QScrollBar::sub-page:horizontal {background: none;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {height: 0px;} "
    "QScrollBar::add-line:horizontal { width: 0px;}QScrollBar::sub-line:horizontal {width: 0px;}"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {width: 0px;}";

void init_ui_resources()
{
    // A static initialiser runs once per process; the comma expression merely gives the void call
    // a value to store.
    static const bool done = (init_resources_once(), true);
    (void)done;
}

bool load_roboto_font(const QString& file_name, int point_size, QFont* font)
{
    // Must come first, since the ":/Rsc" path below cannot be found until the resources are
    // registered.
    init_ui_resources();
    // Font ids by file name; -1 remembers a file that failed, so it is not
    // retried on every view.
    static QHash<QString, int> ids;
    auto it = ids.find(file_name);
    if (it == ids.end())
        it = ids.insert(file_name,
            QFontDatabase::addApplicationFont(":/Rsc/RESSOURCES_UI/Roboto/" + file_name + ".ttf"));
    // addApplicationFont() answers -1 on failure; the caller's font is then left untouched.
    if (it.value() < 0) {
        kit::debug_line() << "Can't load font";
        return false;
    }
    *font = QFontDatabase::font("Roboto", file_name, point_size);
    return true;
}

void set_widget_bg_color(QWidget* widget, const QColor& color)
{
    // Without this a child widget would not paint its palette background at all.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setBrush(QPalette::All, widget->backgroundRole(), QBrush(color, Qt::SolidPattern));
    widget->setPalette(pal);
}

void set_widget_text_color(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setBrush(QPalette::All, widget->foregroundRole(), QBrush(color, Qt::SolidPattern));
    widget->setPalette(pal);
}

void set_widget_opacity(QWidget* widget, float opacity)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    // The widget takes ownership and deletes its previous effect, so repeated calls do not pile
    // up.
    widget->setGraphicsEffect(effect);
}

void animate_widget_opacity(QWidget* widget, double from, double to, int duration_ms)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    // The effect is the animation's parent, so replacing the effect midway also ends the
    // animation.
    auto* anim = new QPropertyAnimation(effect, "opacity", effect);
    anim->setDuration(duration_ms);
    // Keys 0 and 1 are the start and end of the run: from 0 to 1 over 200 ms, the opacity is 0.5
    // after 100 ms.
    anim->setKeyValueAt(0, from);
    anim->setKeyValueAt(1, to);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void set_tooltip_of_widgets(const QString& text, const QList<QWidget*>& widgets)
{
    for (QWidget* w : widgets)
        w->setToolTip(text);
}
