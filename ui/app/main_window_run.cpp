// The window's side of the queue: the rows, the information view and the
// run controls follow the queue editor and the scheduler; the end-of-task
// sounds and desktop messages they ask for are played and shown here.

#include "ui/app/main_window.h"

#include "queue/queue_editor.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "ui/app/view_render_queue.h"
#include "ui/app/view_run_controls.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/debug_line.h"
#include "ui/taskeditor/view_info_tasks.h"

#include <QIcon>
#include <QMediaPlayer>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace {

// The player takes a QUrl, hence the qrc scheme here; the tray icon further down is loaded by
// QIcon and uses the ":/" form of a resource path.
const char* const kErrorSound = "qrc:/Rsc/RESSOURCES_UI/ERRB.mp3";
const char* const kEndOfQueueSound = "qrc:/Rsc/RESSOURCES_UI/ECPPLS.mp3";
constexpr int kTrayMessageMs = 10000;
// Longer than the message itself: the icon stays 10 s (20000 - 10000) after the time asked for the
// message.
constexpr int kTrayVisibleMs = 20000;

} // namespace

// The editor, its scheduler and view_rq are handed to connect as they are, so they must exist
// before this runs. Run it once: a second call would connect each signal twice, and one insertion
// would then add its rows two times.
void MainWindow::connect_editor()
{
    // The signal gives the index first and insert_rows takes it last, so a lambda swaps the two.
    connect(editor, &QueueEditor::rows_inserted, this,
            [this](uint32_t index, const QList<RqTask*>& tasks) { view_rq->insert_rows(tasks, index); });
    connect(editor, &QueueEditor::rows_removed, view_rq, &ViewScrollRenderQueue::remove_rows);
    connect(editor, &QueueEditor::rows_moved, this, &MainWindow::show_moved_rows);
    connect(editor, &QueueEditor::rows_rebuilt, this, &MainWindow::rebuild_rows);
    connect(editor, &QueueEditor::tasks_changed, this, &MainWindow::refresh_tasks);
    connect(editor, &QueueEditor::history_changed, this, &MainWindow::update_undo_redo_actions);
    // No member keeps this box, so it has to delete itself on closing. Several refusals may each
    // show their own.
    connect(editor, &QueueEditor::refused, this, [this](const QString& text) {
        auto* msg = new DialogSimpleMsg(this, text);
        msg->setObjectName("dialog_refused");
        msg->setAttribute(Qt::WA_DeleteOnClose);
        BaseDialog::show_dialog(msg, false);
    });

    RenderScheduler* scheduler = editor->scheduler();
    connect(scheduler, &RenderScheduler::run_state_changed, this, &MainWindow::show_run_state);
    connect(scheduler, &RenderScheduler::tasks_changed, this, &MainWindow::refresh_tasks);
    // rows_changed goes to the rows alone, while tasks_changed passes through refresh_tasks and
    // can reach the information view as well.
    connect(scheduler, &RenderScheduler::rows_changed, view_rq, &ViewScrollRenderQueue::refresh_rows_of_tasks);
    connect(scheduler, &RenderScheduler::task_state_reported, this, &MainWindow::show_reported_state);
    connect(scheduler, &RenderScheduler::task_progress_reported, view_rq, &ViewScrollRenderQueue::refresh_row_progress);
    connect(scheduler, &RenderScheduler::task_first_logs, this, &MainWindow::show_first_logs);
    connect(scheduler, &RenderScheduler::error_sound_due, this, &MainWindow::play_error_sound);
    connect(scheduler, &RenderScheduler::end_of_queue_sound_due, this, &MainWindow::play_end_of_queue_sound);
    connect(scheduler, &RenderScheduler::task_done_notice_due, this, &MainWindow::notify_task_done);
    connect(scheduler, &RenderScheduler::task_warning_notice_due, this, &MainWindow::notify_task_warning);
    connect(scheduler, &RenderScheduler::task_error_notice_due, this, &MainWindow::notify_task_error);
    connect(scheduler, &RenderScheduler::end_of_queue_notice_due, this, &MainWindow::notify_end_of_queue);
}

void MainWindow::rebuild_rows()
{
    // The rows still carry the uuids of the tasks they showed: the same
    // tasks stay selected, wherever they are now.
    const QStringList selected = view_rq->get_selected_uuids();
    view_rq->sync_rows(editor->queue().tasks);
    {
        // Restoring the selection would otherwise signal from a half-restored state. The inner
        // block ends the silence before the selection handler is called by hand, once, which also
        // covers selected tasks that are gone.
        const QSignalBlocker quiet(view_rq);
        view_rq->select_uuids(selected);
    }
    ViewRq_SelectionChanged();
}

void MainWindow::show_moved_rows(uint32_t target, const QList<uint32_t>& rows)
{
    view_rq->move_rows(static_cast<int32_t>(target), rows);
    // The selected tasks may now stand at other indexes, so whatever depends on the selected rows
    // is brought up to date even if the same tasks stay selected.
    ViewRq_SelectionChanged();
}

void MainWindow::show_run_state(GlobalControlRqState state, bool has_work)
{
    view_global_control->set_has_work(has_work);
    view_global_control->set_state(state);
}

// Takes the short way for a single task: unlike refresh_tasks, it does not ask first whether the
// task is selected.
void MainWindow::show_reported_state(RqTask* task)
{
    view_rq->refresh_rows_of_tasks({task});
    view_info_tasks->refresh_tasks({task});
}

// Hands the whole selection over again through set_tasks, where refresh_tasks only refreshes the
// blocks of the tasks it is given.
void MainWindow::show_first_logs(RqTask* task)
{
    // The information item of a selected task gains its logs button.
    if (view_rq->is_any_task_selected({task}))
        view_info_tasks->set_tasks(editor->queue().get_tasks_at(view_rq->get_selected_indexes()));
}

// Both answers to a question and the quit call this, so finding no open question is a normal case.
// The dialog may still be emitting the button signal that led here, hence deleteLater; clearing
// the pointer makes a repeated call return at once.
void MainWindow::close_question()
{
    if (dialog_ask == nullptr)
        return;
    dialog_ask->close();
    dialog_ask->deleteLater();
    dialog_ask = nullptr;
}

// The scheduler hears of the new state at once, Stopped included, before the question is shown.
// Only a yes goes on to stop_all; a no just closes the question and leaves the scheduler in the
// state given here.
void MainWindow::ViewGlobalControlRq_StateChange(GlobalControlRqState nState)
{
    editor->scheduler()->change_run_state(nState);
    if (nState == GlobalControlRq_Stopped)
        ask_question("Do you really want to cancel unfinish task (can't be undo)", &MainWindow::act_close_ask_stop_rq_ok,
                     &MainWindow::act_close_ask_stop_rq_cancel);
}

void MainWindow::act_close_ask_stop_rq_ok()
{
    close_question();
    editor->scheduler()->stop_all();
}

void MainWindow::act_close_ask_stop_rq_cancel()
{
    close_question();
}

// Reached from both the editor and the scheduler. The rows are refreshed in any case, the
// information view only when one of the tasks is selected.
void MainWindow::refresh_tasks(const QList<RqTask*>& tasks)
{
    if (tasks.isEmpty())
        return;
    view_rq->refresh_rows_of_tasks(tasks);
    // Only the blocks of these tasks are made anew: a selection of
    // thousands of tasks is told of those read every so often.
    if (view_rq->is_any_task_selected(tasks))
        view_info_tasks->refresh_tasks(tasks);
}

// One player serves both sounds: setting another source replaces the one being played, so they do
// not overlap.
void MainWindow::play_sound(const QString& url)
{
    if (media_player == nullptr) {
        kit::debug_line() << "Invalid player";
        return;
    }
    media_player->setSource(QUrl(url));
    media_player->play();
}

// The setting is read when the sound is due, so a changed preference counts from the next sound
// on.
void MainWindow::play_end_of_queue_sound()
{
    if (settings->ui_audio_notif)
        play_sound(kEndOfQueueSound);
}

void MainWindow::play_error_sound()
{
    if (settings->ui_audio_notif)
        play_sound(kErrorSound);
}

// A field width of 0 means no padding, so the fill character has no effect: "shot_01" gives
// "shot_01 has been processed."
void MainWindow::notify_task_done(const QString& name)
{
    if (settings->ui_notif_desktop_end_of_task_success)
        show_tray_message("End of task", QString("%1 has been processed.").arg(name, 0, QLatin1Char(' ')),
                          QSystemTrayIcon::Information);
}

void MainWindow::notify_task_warning(const QString& name)
{
    if (settings->ui_notif_desktop_end_of_task_warning)
        show_tray_message("End of task (Warning)",
                          QString("%1 has been processed. Check processing warning log.").arg(name, 0, QLatin1Char(' ')),
                          QSystemTrayIcon::Warning);
}

void MainWindow::notify_task_error(const QString& name)
{
    if (settings->ui_notif_desktop_process_error)
        show_tray_message("Processing error", QString("Failed to process %1").arg(name, 0, QLatin1Char(' ')),
                          QSystemTrayIcon::Critical);
}

void MainWindow::notify_end_of_queue()
{
    if (settings->ui_notif_desktop_end_of_rq)
        show_tray_message("End of renderqueue", "All task(s) in the renderqueue are finished.",
                          QSystemTrayIcon::Information);
}

// The icon arrives as an int and is cast back to the tray's enum, so callers must pass
// QSystemTrayIcon::MessageIcon values.
void MainWindow::show_tray_message(const QString& title, const QString& text, int icon)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        kit::debug_line().noquote() << "No system tray, desktop message skipped : " + title;
        return;
    }
    // Made on the first message and kept for later ones, so the click signal is connected once.
    if (tray_icon == nullptr) {
        tray_icon = new QSystemTrayIcon(QIcon(":/Rsc/RESSOURCES_UI/ICON_APP.ico"), this);
        tray_icon->setObjectName("tray_icon");
        connect(tray_icon, &QSystemTrayIcon::messageClicked, this, &MainWindow::NotifDesktop_messageClicked);
    }
    // Qt shows a message only for a visible icon, and the timer may have hidden it since the last
    // one.
    tray_icon->setVisible(true);
    tray_icon->showMessage(title, text, static_cast<QSystemTrayIcon::MessageIcon>(icon), kTrayMessageMs);
    if (timer_notif != nullptr) {
        // Each message starts the count anew. With a second message 15 s after the first, the icon
        // goes at 35 s; without the restart it would go at 20 s, only 5 s into the second message.
        timer_notif->stop();
    } else {
        timer_notif = new QTimer(this);
        timer_notif->setObjectName("timer_notif");
        connect(timer_notif, &QTimer::timeout, this, &MainWindow::timer_notif_timeout);
    }
    timer_notif->setInterval(kTrayVisibleMs);
    timer_notif->setSingleShot(true);
    timer_notif->start();
}

// Hidden, not deleted: the next message shows the same icon again.
void MainWindow::timer_notif_timeout()
{
    if (tray_icon != nullptr)
        tray_icon->hide();
}

void MainWindow::NotifDesktop_messageClicked() {}
