// The scheduler of the graphical program: one conversion job at a time, its
// reports on the GUI thread, the end-of-task sounds and desktop messages.

#include "ui/app/main_window.h"

#include "queue/hap_process_task.h"
#include "queue/pool_tasks.h"
#include "queue/progress_report.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "queue/task_keeper.h"
#include "settings/global_settings.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"
#include "ui/taskeditor/view_info_tasks.h"

#include <QDebug>
#include <QIcon>
#include <QMediaPlayer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace {

const char* const kErrorSound = "qrc:/Rsc/RESSOURCES_UI/ERRB.mp3";
const char* const kEndOfQueueSound = "qrc:/Rsc/RESSOURCES_UI/ECPPLS.mp3";
constexpr int kTrayMessageMs = 10000;
constexpr int kTrayVisibleMs = 20000;

bool is_end_state(uint32_t state)
{
    return state == RqTaskState_Canceled || state == RqTaskState_Done || state == RqTaskState_DoneWithWarnings ||
           state == RqTaskState_Error;
}

} // namespace

bool MainWindow::save_render_queue()
{
    QString error;
    if (render_queue->save_to_file(GlobalSettings::get_renderqueue_filepath(), &error))
        return true;
    qDebug().noquote() << error;
    return false;
}

void MainWindow::close_question()
{
    if (dialog_ask == nullptr)
        return;
    dialog_ask->close();
    dialog_ask->deleteLater();
    dialog_ask = nullptr;
}

void MainWindow::ViewGlobalControlRq_StateChange(GlobalControlRqState nState)
{
    if (nState == GlobalControlRq_Stopped) {
        close_question();
        dialog_ask = new DialogAsk(this, "Do you really want to cancel unfinish task (can't be undo)",
                                   {"Ok", "Cancel"});
        connect(dialog_ask, SIGNAL(clic_btn_dialog_1(uint32_t)), this, SLOT(act_close_ask_stop_rq_ok()));
        connect(dialog_ask, SIGNAL(clic_btn_dialog_2(uint32_t)), this, SLOT(act_close_ask_stop_rq_cancel()));
        BaseDialog::show_dialog(dialog_ask, false);
    } else if (nState == GlobalControlRq_Running) {
        tryStartNextTask();
    } else if (nState == GlobalControlRq_Paused) {
        const QStringList uuids = pool->pause_all();
        const QList<RqTask*> changed = render_queue->set_state_by_uuids(RqTaskState_Paused, uuids);
        if (!changed.isEmpty()) {
            view_global_control->set_has_work(render_queue->has_work());
            view_rq->refresh_rows_of_tasks(changed);
        }
    }
}

void MainWindow::act_close_ask_stop_rq_ok()
{
    close_question();
    const QStringList uuids = pool->stop_all();
    const QList<RqTask*> changed = render_queue->set_state_by_uuids(RqTaskState_Canceled, uuids);
    if (!changed.isEmpty()) {
        view_global_control->set_has_work(render_queue->has_work());
        view_rq->refresh_rows_of_tasks(changed);
    }
    save_render_queue();
}

void MainWindow::act_close_ask_stop_rq_cancel()
{
    close_question();
}

void MainWindow::tryStartNextTask()
{
    save_render_queue();
    if (!view_global_control->is_running() || edit_dialog_open) {
        qDebug() << "No task to run (pause or stop global settings)";
        return;
    }
    _int_start_next_task();
}

void MainWindow::_int_start_next_task()
{
    // A task that cannot start ends in error and the following one is
    // tried, in a loop (never by recursion).
    for (;;) {
        qDebug() << "_int_start_next_task";
        RqTask* task = render_queue->next_task_to_run();
        if (task == nullptr) {
            qDebug() << "No next task to process";
            view_global_control->set_state(GlobalControlRq_Stopped);
            view_global_control->set_has_work(render_queue->has_work());
            return;
        }
        if (task->state == RqTaskState_Paused) {
            if (BaseProcessTask* job = pool->find_live_task(task->uuid)) {
                job->ask_resume();
                task->state = RqTaskState_Processing;
                refresh_tasks({task});
                view_global_control->set_has_work(render_queue->has_work());
                return;
            }
            task->state = RqTaskState_Error;
            task->append_logs({"Fail to find process"});
            refresh_tasks({task});
            view_global_control->set_has_work(render_queue->has_work());
            save_render_queue();
            continue;
        }
        if (task->state != RqTaskState_Waiting) {
            qDebug().noquote() << QString("Invalid state for next task : %1").arg(task->state);
            view_global_control->set_has_work(render_queue->has_work());
            return;
        }
        if (pool->find_task(task->uuid) != nullptr) {
            // The task was stopped and reset while its job still ends: that
            // job's end report starts it, so that the two never share the
            // task's outputs.
            qDebug().noquote() << "Task waits for the end of its stopped job : " + task->uuid;
            return;
        }
        task->resolve_output_paths();
        auto* job = new HAPProcessTask(nullptr, task);
        const QString error = job->get_error_text();
        if (!error.isEmpty()) {
            delete job;
            task->state = RqTaskState_Error;
            task->append_logs({error});
            refresh_tasks({task});
            play_error_sound();
            notify_task_error(task->get_src_display_name());
            view_global_control->set_has_work(render_queue->has_work());
            save_render_queue();
            continue;
        }
        task->state = RqTaskState_Processing;
        connect(job, SIGNAL(processTask_have_new_logs(QStringList, QString)), this,
                SLOT(processTask_have_new_logs(QStringList, QString)));
        connect(job, SIGNAL(processTask_update_progress(const ProgressTaskInfo*, QString)), this,
                SLOT(processTask_update_progress(const ProgressTaskInfo*, QString)));
        connect(job, SIGNAL(processTask_update_state(const ProcessingStateObj*, QString)), this,
                SLOT(processTask_update_state(const ProcessingStateObj*, QString)));
        pool->add_and_start(job);
        refresh_tasks({task});
        return;
    }
}

void MainWindow::pause_out_of_order_tasks()
{
    if (!view_global_control->is_running())
        return;
    const QStringList uuids = render_queue->get_tasks_to_pause();
    if (uuids.isEmpty())
        return;
    pool->pause_tasks(uuids);
    refresh_tasks(render_queue->set_state_by_uuids(RqTaskState_Paused, uuids));
    tryStartNextTask();
}

void MainWindow::refresh_tasks(const QList<RqTask*>& tasks)
{
    if (tasks.isEmpty())
        return;
    view_rq->refresh_rows_of_tasks(tasks);
    if (view_rq->is_any_task_selected(tasks))
        view_info_tasks->set_tasks(render_queue->get_tasks_at(view_rq->get_selected_indexes()));
}

void MainWindow::processTask_have_new_logs(const QStringList& nArrLogs, const QString& uuidSender)
{
    if (tearing_down)
        return;
    qDebug().noquote() << "Process : Update Log : " + uuidSender << "Logs : " << nArrLogs;
    if (nArrLogs.isEmpty())
        return;
    RqTask* task = render_queue->find_task_by_uuid(uuidSender);
    if (task == nullptr)
        return;
    const bool had_logs = task->has_logs();
    task->append_logs(nArrLogs);
    if (!had_logs && view_rq->is_any_task_selected({task}))
        view_info_tasks->set_tasks(render_queue->get_tasks_at(view_rq->get_selected_indexes()));
}

void MainWindow::processTask_update_progress(const ProgressTaskInfo* nInfo, const QString& uuidSender)
{
    if (nInfo == nullptr)
        return;
    if (tearing_down) {
        delete nInfo;
        return;
    }
    RqTask* task = render_queue->find_task_by_uuid(uuidSender);
    if (task != nullptr && task->set_progress_info(*nInfo))
        view_rq->refresh_row_progress(task);
    delete nInfo;
}

void MainWindow::processTask_update_state(const ProcessingStateObj* nState, const QString& uuidSender)
{
    if (nState == nullptr)
        return;
    const uint32_t state = nState->state;
    delete nState;
    if (tearing_down)
        return;

    if (is_end_state(state)) {
        // The job that sent this report has ended: it leaves the pool now,
        // whatever became of its task, so that no later lookup reaches it.
        const RqTask* job_task = nullptr;
        bool stopped_job = false;
        // A job dropped from the pool (its paused task was reset) is already
        // deleted: the sender is compared, never used, until found there.
        BaseProcessTask* job = nullptr;
        for (BaseProcessTask* candidate : pool->get_tasks()) {
            if (static_cast<QObject*>(candidate) == sender())
                job = candidate;
        }
        if (job != nullptr) {
            job_task = job->get_task();
            const uint32_t asked = job->get_state();
            stopped_job = asked == RqTaskState_Canceled || asked == RqTaskState_Stopped;
            pool->remove_job(job);
        } else {
            // Its task, if any, was reset since and is not this job's.
            qDebug().noquote() << "DEV : end report of a job outside the pool : " + uuidSender;
            return;
        }
        RqTask* task = render_queue->find_task_by_uuid(uuidSender);
        const uint32_t before = task != nullptr ? task->state : RqTaskState_Waiting;
        if (stopped_job || pool->find_task(uuidSender) != nullptr) {
            // A stop or cancel set the task's state when it was asked for;
            // the task may have been reset since. The job's report changes
            // nothing, but a running queue goes on now that it has ended.
            if (job_task != nullptr && keeper != nullptr && keeper->is_kept_aside(job_task))
                keeper->end_state_arrived(const_cast<RqTask*>(job_task), state, nullptr);
            view_global_control->set_has_work(render_queue->has_work());
            if (view_global_control->is_running())
                tryStartNextTask();
            else
                save_render_queue();
            return;
        }
        if (job_task != nullptr && keeper != nullptr)
            task = keeper->end_state_arrived(const_cast<RqTask*>(job_task), state, render_queue);
        else if (task != nullptr)
            task->state = state;

        if (task == nullptr || before == state) {
            // A stopped or canceled task already showed its end; a running
            // queue goes on with the next task.
            if (task != nullptr)
                refresh_tasks({task});
            view_global_control->set_has_work(render_queue->has_work());
            if (view_global_control->is_running())
                tryStartNextTask();
            else
                save_render_queue();
            return;
        }

        const QString name = task->get_src_display_name();
        view_global_control->set_has_work(render_queue->has_work());
        view_rq->refresh_rows_of_tasks({task});
        view_info_tasks->refresh_tasks({task});

        if (render_queue->has_work()) {
            if (state == RqTaskState_Done) {
                if (settings->ui_notif_desktop_end_of_task_success)
                    show_tray_message("End of task", QString("%1 has been processed.").arg(name, 0, QLatin1Char(' ')),
                                      QSystemTrayIcon::Information);
            } else if (state == RqTaskState_DoneWithWarnings) {
                notify_task_warning(name);
            } else if (state == RqTaskState_Error) {
                play_error_sound();
                notify_task_error(name);
            }
            tryStartNextTask();
            return;
        }
        if (state == RqTaskState_Error) {
            play_error_sound();
            notify_task_error(name);
        } else if (state == RqTaskState_Done || state == RqTaskState_DoneWithWarnings) {
            if (settings->ui_audio_notif)
                play_sound(kEndOfQueueSound);
            if (state == RqTaskState_DoneWithWarnings)
                notify_task_warning(name);
            notify_end_of_queue();
        }
        // The end of the last task is saved at once: a crash afterwards
        // must not run it again.
        save_render_queue();
        return;
    }

    RqTask* task = render_queue->find_task_by_uuid(uuidSender);
    if (task == nullptr || task->state == state)
        return;
    task->state = state;
    view_global_control->set_has_work(render_queue->has_work());
    view_rq->refresh_rows_of_tasks({task});
    view_info_tasks->refresh_tasks({task});
}

void MainWindow::play_sound(const QString& url)
{
    if (media_player == nullptr) {
        qDebug() << "Invalid player";
        return;
    }
    media_player->setSource(QUrl(url));
    media_player->play();
}

void MainWindow::play_error_sound()
{
    if (settings->ui_audio_notif)
        play_sound(kErrorSound);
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

void MainWindow::show_tray_message(const QString& title, const QString& text, int icon)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qDebug().noquote() << "No system tray, desktop message skipped : " + title;
        return;
    }
    if (tray_icon == nullptr) {
        tray_icon = new QSystemTrayIcon(QIcon(":/Rsc/RESSOURCES_UI/ICON_APP.ico"), this);
        connect(tray_icon, &QSystemTrayIcon::messageClicked, this, &MainWindow::NotifDesktop_messageClicked);
    }
    tray_icon->setVisible(true);
    tray_icon->showMessage(title, text, static_cast<QSystemTrayIcon::MessageIcon>(icon), kTrayMessageMs);
    if (timer_notif != nullptr) {
        timer_notif->stop();
    } else {
        timer_notif = new QTimer(this);
        connect(timer_notif, &QTimer::timeout, this, &MainWindow::timer_notif_timeout);
    }
    timer_notif->setInterval(kTrayVisibleMs);
    timer_notif->setSingleShot(true);
    timer_notif->start();
}

void MainWindow::timer_notif_timeout()
{
    if (tray_icon != nullptr)
        tray_icon->hide();
}

void MainWindow::NotifDesktop_messageClicked() {}
