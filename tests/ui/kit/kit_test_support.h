#pragma once
// Shared by the toolkit's widget tests: the Qt messages seen so far, pixel
// reading from grabbed widgets, and a desktop that answers the blocking
// dialogs and records what would have been opened.

#include "ui/kit/kit_desktop.h"
#include "tests/ui/qt_messages.h"

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace kittest {

using uitest::clear_messages;
using uitest::logged;
using uitest::messages;

inline QColor pixel_at(QWidget* widget, int x, int y)
{
    const QImage img = widget->grab().toImage();
    return QColor(img.pixel(x, y));
}

inline QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// Installed for its lifetime in place of the system's desktop.
struct FakeDesktop : KitDesktop {
    QString folder_answer;             // empty: the chooser was cancelled
    QColor color_answer;               // invalid: the dialog was cancelled
    bool file_manager_answers = true;
    bool url_handler_answers = true;
    QStringList calls;                 // one line per request, in order
    QList<QWidget*> dialog_parents;
    KitDesktop* previous = nullptr;

    FakeDesktop() { previous = set_kit_desktop(this); }
    ~FakeDesktop() override { set_kit_desktop(previous); }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    QString choose_folder(QWidget* parent, const QString& caption, const QString& start_folder) override
    {
        dialog_parents << parent;
        calls << "folder " + caption + " in " + start_folder;
        return folder_answer;
    }
    QColor choose_color(QWidget* parent, const QColor& initial) override
    {
        dialog_parents << parent;
        calls << "color " + initial.name(QColor::HexArgb);
        return color_answer;
    }
    bool show_item_in_file_manager(const QString& absolute_path) override
    {
        calls << "show " + absolute_path;
        return file_manager_answers;
    }
    bool open_url(const QUrl& url) override
    {
        calls << "open " + QString::fromUtf8(url.toEncoded());
        return url_handler_answers;
    }
};

} // namespace kittest
