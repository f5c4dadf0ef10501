/*
 * Each desktop request here is a blocking system dialog, a D-Bus call or a URL handed to the
 * desktop. Callers get the object that answers from kit_desktop(), which prefers the one put in by
 * set_kit_desktop. reveal_file tries the file manager first and then opens the containing folder,
 * both through that same object, so a replacement sees both requests.
 */
#include "ui/kit/debug_line.h"
#include "ui/kit/kit_desktop.h"

#include <QColorDialog>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {
// A file manager that is slow to start still answers within this time.
constexpr int kFileManagerTimeoutMs = 5000;

KitDesktop g_system_desktop;
// Never deleted here: whoever installs an object keeps it alive until another one or null takes
// its place.
KitDesktop* g_installed = nullptr;
} // namespace

QString KitDesktop::choose_folder(QWidget* parent, const QString& caption, const QString& start_folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, start_folder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QColor KitDesktop::choose_color(QWidget* parent, const QColor& initial)
{
    return QColorDialog::getColor(initial, parent, QString(), QColorDialog::ColorDialogOptions());
}

QString KitDesktop::choose_open_file(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

QString KitDesktop::choose_save_file(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

bool KitDesktop::show_item_in_file_manager(const QString& absolute_path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute_path).toString()} << QString();
    // The calling thread waits here without running its event loop. An error or a timeout comes
    // back as an error message, which counts as false below.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool KitDesktop::open_url(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

KitDesktop& kit_desktop()
{
    return g_installed ? *g_installed : g_system_desktop;
}

KitDesktop* set_kit_desktop(KitDesktop* desktop)
{
    KitDesktop* previous = g_installed;
    g_installed = desktop;
    return previous;
}

bool reveal_file(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows symbolic links, so a link whose target is gone is refused too.
    if (path.isEmpty() || !info.exists()) {
        kit::debug_line() << "Fail to reveal file (2)";
        return false;
    }
    // Cleaning drops a trailing slash, which the fallback needs: the folder holding /a/b is /a,
    // while /a/b/ would give /a/b itself.
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    KitDesktop& desktop = kit_desktop();
    if (desktop.show_item_in_file_manager(absolute))
        return true;
    // No file manager to select the item: open the folder that holds it.
    if (desktop.open_url(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath())))
        return true;
    kit::debug_line() << "Fail to reveal file (1)";
    return false;
}
