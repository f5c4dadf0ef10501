// Quitting, the logs of a task, revealing files, the preferences, the about
// box and the command-line help.

#include "ui/app/main_window.h"

#include "queue/queue_editor.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/save_file.h"
#include "settings/ui_state_maps.h"
#include "ui/app/app_startup.h"
#include "ui/app/dialog_help_command_line.h"
#include "ui/app/dialog_prefs.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/about_splash.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/panel_geometry.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_tabs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStatusBar>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

const char* const kMainSplitName = "main_win_main_vert_split";

// Paths grouped by the absolute path of their folder: folders in order of
// first appearance, files in their order within a folder.
QList<std::pair<QString, QStringList>> group_by_folder(const QStringList& paths)
{
    QList<std::pair<QString, QStringList>> groups;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == folder; });
        if (it == groups.end())
            groups.append({folder, {path}});
        else
            it->second.append(path);
    }
    return groups;
}

// One file-manager request per folder, showing its first file selected.
void reveal_in_file_browser(const QStringList& paths)
{
    for (const auto& [folder, files] : group_by_folder(paths)) {
        if (!QFileInfo(folder).isDir()) {
            kit::debug_line() << "Fail to get pid for folder";
            continue;
        }
        bool all_found = true;
        for (const QString& file : files) {
            if (!QFileInfo::exists(file)) {
                kit::debug_line() << "Fail to get id for path";
                all_found = false;
                break;
            }
        }
        if (!all_found)
            continue;
        if (!reveal_file(QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath())))
            kit::debug_line() << "Fail to reveal file (1)";
    }
}

// The task's log lines joined by line feeds; false with the reason when the
// file could not be written.
bool write_logs_file(const QString& path, const QStringList& lines, QString* reason)
{
    return save_file_bytes(path, lines.join(QLatin1Char('\n')).toUtf8(), reason);
}

} // namespace

void MainWindow::act_menu_quit()
{
    if (!editor->has_active_jobs()) {
        quit_now();
        return;
    }
    ask_question("There is some unfinish task(s). Do you really want to quit Vantorel (unfinish task(s) will be cancel) ?",
                 &MainWindow::act_quit_cancel_tasks_ok, &MainWindow::act_quit_cancel_tasks_cancel);
}

void MainWindow::act_quit_cancel_tasks_ok()
{
    close_question();
    quit_now();
}

void MainWindow::act_quit_cancel_tasks_cancel()
{
    close_question();
}

void MainWindow::quit_without_asking()
{
    close_question();
    quit_now();
}

void MainWindow::quit_now()
{
    // One quit, taken once: asked again meanwhile (the window closed, a
    // signal, a key that answers the question twice) it is this one, and
    // once it has saved everything the program ends.
    if (quit_stage != QuitStage::None)
        return;
    quit_stage = QuitStage::Saving;
    close_question();
    // A quit that has the rest of the queue file to read, or a long queue
    // to write, says so: a wait cursor and its progress in the status bar,
    // painted between its slices. The queue is no longer edited: input
    // waits and goes with the window.
    bool told = false;
    int shown_percent = -1;
    editor->stop_jobs_and_save([&](double done) {
        if (!told) {
            told = true;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        }
        const int percent = int(done * 100.0);
        if (percent != shown_percent) {
            shown_percent = percent;
            ui->statusbar->showMessage(QStringLiteral("Saving the render queue : %1 %").arg(percent));
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    if (told) {
        ui->statusbar->clearMessage();
        QGuiApplication::restoreOverrideCursor();
    }
    save_window_settings();
    quit_stage = QuitStage::Saved;
    // The event loop ends here whatever else is shown: Qt's own quit first
    // asks every window to close and gives up, leaving the program running
    // without its window, when one of them stays (a dialog without parent,
    // a window that is closing already, a close refused). A quit made
    // before the loop runs (while the window is shown) ends nothing here:
    // main asks has_quit before it runs the loop.
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closed by the quit's end, or while it saves (which then ends it).
    if (quit_stage == QuitStage::Saved) {
        event->accept();
        return;
    }
    if (quit_stage == QuitStage::Saving) {
        event->ignore();
        return;
    }
    // Asks when jobs run: the window stays until the question is answered.
    act_menu_quit();
    if (quit_stage == QuitStage::Saved)
        event->accept();
    else
        event->ignore();
}

bool MainWindow::save_window_settings()
{
    if (settings->ui_remember_windows_view_settings) {
        QWindow* window = windowHandle();
        if (window == nullptr && nativeParentWidget() != nullptr)
            window = nativeParentWidget()->windowHandle();
        if (window != nullptr)
            settings->set_main_win_panel_settings(create_panel_settings(settings, window));
        if (main_split != nullptr)
            settings->ui_double_states.set_value(main_split->get_ratio(), kMainSplitName);
        else
            kit::debug_line() << "DEV : main split view nullptr at save";
    }
    if (settings->save_prefs())
        return true;
    kit::debug_line() << "Fail to save preferences";
    return false;
}

void MainWindow::ViewInfoTask_ClicShowLogs(const QString& uuidSender)
{
    logs_task_uuid = uuidSender;
    const RqTask* task = editor->queue().find_task_by_uuid(uuidSender);
    if (task == nullptr) {
        kit::debug_line().noquote() << "Fail to get task : " + uuidSender;
        return;
    }
    if (!task->has_logs()) {
        kit::debug_line().noquote() << "WARNING : Show logs without log : " + uuidSender;
        return;
    }
    act_show_logs_close();
    dialog_logs = new DialogTextScroll(this, 500, 300, "Logs", {"Close", "Save"});
    dialog_logs->setObjectName("dialog_logs");
    dialog_logs->text->set_lines(task->get_logs());
    connect(dialog_logs, &BaseDialog::clic_btn_dialog_1, this, &MainWindow::act_show_logs_close);
    connect(dialog_logs, &BaseDialog::clic_btn_dialog_2, this, &MainWindow::act_show_logs_save);
    BaseDialog::show_dialog(dialog_logs, false);
}

void MainWindow::act_show_logs_close()
{
    if (dialog_logs == nullptr)
        return;
    dialog_logs->close();
    dialog_logs->deleteLater();
    dialog_logs = nullptr;
}

QString MainWindow::ask_save_path(const QString& caption, const QString& proposed, const QString& filter)
{
    return QFileDialog::getSaveFileName(this, caption, proposed, filter);
}

void MainWindow::act_show_logs_save()
{
    act_show_logs_close();
    const RqTask* task = logs_task_uuid.isEmpty() ? nullptr : editor->queue().find_task_by_uuid(logs_task_uuid);
    if (task == nullptr) {
        kit::debug_line() << "Erreur no task show logs save";
        return;
    }
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString proposed =
        QDir::cleanPath(desktop + QLatin1Char('/') + QString("%1_Logs").arg(task->get_src_base_name()));
    const QString path = ask_save_path(tr("Save Logs"), proposed, tr("Txt files (*.txt)"));
    if (path.isEmpty())
        return;
    // The dialog may have let an edit free the task: find it again.
    task = editor->queue().find_task_by_uuid(logs_task_uuid);
    if (task == nullptr) {
        kit::debug_line() << "Erreur no task show logs save";
        return;
    }
    QString reason;
    if (!write_logs_file(path, task->get_logs(), &reason)) {
        const QString text = write_failure_text(path, reason);
        kit::debug_line().noquote() << "Fail to write logs : " + text;
        auto* msg = new DialogSimpleMsg(this, text);
        msg->setAttribute(Qt::WA_DeleteOnClose);
        BaseDialog::show_dialog(msg, false);
    }
}

void MainWindow::act_context_menu_reveal_src_finder()
{
    reveal_in_file_browser(editor->queue().get_input_paths(view_rq->get_action_indexes(context_row)));
}

void MainWindow::act_context_menu_reveal_target_finder()
{
    reveal_in_file_browser(editor->queue().get_output_paths(view_rq->get_action_indexes(context_row)));
}

void MainWindow::act_menu_prefs()
{
    if (dialog_prefs == nullptr) {
        dialog_prefs = new DialogPrefs(this);
        dialog_prefs->setObjectName("dialog_prefs");
        connect(dialog_prefs, &BaseDialog::clic_btn_dialog_1, this, &MainWindow::act_close_save_prefs);
    }
    dialog_prefs->set_settings(settings);
    dialog_prefs->setWindowModality(Qt::WindowModal);
    dialog_prefs->show();
    BaseDialog::link_screen_changed(dialog_prefs);
}

void MainWindow::act_close_save_prefs()
{
    // The file keeps its last good state; the user hears of it once (not
    // again when told at start-up that it cannot be written).
    if (!save_window_settings() && settings->write_notice.isEmpty()) {
        settings->write_notice = not_kept_notice(settings->errors.join(QLatin1Char('\n')));
        show_notice_box(settings->write_notice);
    }
    editor->apply_preferences();
}

void MainWindow::act_about_menu()
{
    if (dialog_about == nullptr) {
        dialog_about = new DialogAbout(nullptr, "About Vantorel", ":/Rsc/RESSOURCES_UI/SPLASH.png");
        dialog_about->setObjectName("dialog_about");
        dialog_about->panel->set_app_name(kAppName);
        dialog_about->panel->set_version(QString("Version : %1").arg(kAppVersion));
        dialog_about->panel->set_link_url(kAppWebPage);
    }
    dialog_about->show();
    dialog_about->raise();
    dialog_about->activateWindow();
}

void MainWindow::act_menu_command_line_help()
{
    if (dialog_help_command_line != nullptr) {
        dialog_help_command_line->close();
        dialog_help_command_line->deleteLater();
        dialog_help_command_line = nullptr;
    }
    auto* dialog = new DialogHelpCommandLine(nullptr);
    dialog->setObjectName("dialog_help_command_line");
    dialog_help_command_line = dialog;
    connect(dialog, &BaseDialog::clic_btn_dialog_1, this, [this, dialog] {
        dialog->close();
        dialog->deleteLater();
        if (dialog_help_command_line == dialog)
            dialog_help_command_line = nullptr;
    });
    BaseDialog::show_dialog(dialog, true);
}
