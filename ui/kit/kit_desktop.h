#pragma once
// What the toolkit asks of the desktop: the system's blocking folder and
// colour dialogs, showing a file in the file manager, opening a URL. All of
// it goes through one replaceable object, so that tests answer the dialogs
// themselves and no file manager or browser starts.

#include <QColor>
#include <QString>

class QUrl;
class QWidget;

class KitDesktop {
public:
    virtual ~KitDesktop() = default;

    // The system's folder chooser, modal, folders only, symbolic links kept
    // as they are. An empty text when cancelled.
    virtual QString choose_folder(QWidget* parent, const QString& caption, const QString& start_folder);
    // The system's colour dialog, modal, without title or options. An
    // invalid colour when cancelled.
    virtual QColor choose_color(QWidget* parent, const QColor& initial);
    // The system's blocking file choosers (open an existing file, or name a
    // file to write). An empty text when cancelled.
    virtual QString choose_open_file(QWidget* parent, const QString& caption, const QString& start,
                                     const QString& filter);
    virtual QString choose_save_file(QWidget* parent, const QString& caption, const QString& start,
                                     const QString& filter);
    // Asks the desktop's file manager (org.freedesktop.FileManager1 on the
    // session bus) to show the item selected in its folder. False when no
    // file manager answered.
    virtual bool show_item_in_file_manager(const QString& absolute_path);
    // Hands the URL to the desktop's handler; false when none took it.
    virtual bool open_url(const QUrl& url);
};

// The object in use: the system's unless one was installed.
KitDesktop& kit_desktop();
// Installs `desktop` (not owned; null puts the system's back) and returns
// the one installed before (null for the system's).
KitDesktop* set_kit_desktop(KitDesktop* desktop);

// Shows a file or folder in the file manager with the item selected, or
// else opens the folder that holds it. Logs "Fail to reveal file (2)" and
// returns false when the path does not exist, "Fail to reveal file (1)"
// when nothing could be opened.
bool reveal_file(const QString& path);
