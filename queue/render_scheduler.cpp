#include "queue/render_scheduler.h"

#include "platform/log.h"
#include "queue/hap_process_task.h"
#include "queue/pool_tasks.h"
#include "queue/progress_report.h"
#include "queue/queue_file_writer.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "queue/task_keeper.h"
#include "queue/task_sources.h"
#include "settings/global_settings.h"
#include "settings/save_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool is_end_state(uint32_t state)
{
    return state == RqTaskState_Canceled || state == RqTaskState_Done || state == RqTaskState_DoneWithWarnings ||
           state == RqTaskState_Error;
}

// While tasks run, their saves are made at most once a second, and a long
// queue's no faster than the disk takes this many bytes a second on
// average: each save writes the whole file.
constexpr qint64 kSaveIntervalMs = 1000;
constexpr qint64 kRunSaveBytesPerSecond = 2 * 1024 * 1024;
// The time the task elements a save needs are written in before the event
// loop runs again.
constexpr qint64 kElementSliceMs = 20;

qint64 now_ms()
{
    return QDeadlineTimer::current().deadline();
}

qint64 total_size(const QList<QByteArray>& pieces)
{
    qint64 size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    return size;
}

BaseProcessTask* make_conversion_job(RqTask* task, QString* error)
{
    auto* job = new HAPProcessTask(nullptr, task);
    *error = job->get_error_text();
    return job;
}

} // namespace

qint64 run_save_interval_ms(qint64 file_bytes)
{
    return std::max(kSaveIntervalMs, file_bytes * 1000 / kRunSaveBytesPerSecond);
}

void show_done_task_complete(RqTask& task)
{
    if (rq_task_state_is_done(task.state))
        task.progress->percent = 100;
}

RenderScheduler::RenderScheduler(QObject* parent, RenderQueue* render_queue, PoolTasks* jobs, TaskKeeper* task_keeper)
    : QObject(parent)
    , queue(render_queue)
    , pool(jobs)
    , keeper(task_keeper)
    , job_factory(&make_conversion_job)
{
    writer = new QueueFileWriter(this);
    connect(writer, &QueueFileWriter::written, this, [this](const QString& error) {
        if (error.isEmpty()) {
            // Written again (the disk has room): the next failure is told.
            write_failing = false;
            queue->write_notice.clear();
            return;
        }
        platform::log_debug("%s\n", qUtf8Printable(error));
        // The file keeps its last good state; the user hears of it when
        // the saves begin to fail, not at each one that fails after (nor
        // when told at start-up that it cannot be written).
        if (std::exchange(write_failing, true) || !queue->write_notice.isEmpty())
            return;
        queue->write_notice = not_kept_notice(error);
        emit refused(queue->write_notice);
    });
    save_timer = new QTimer(this);
    save_timer->setSingleShot(true);
    connect(save_timer, &QTimer::timeout, this, &RenderScheduler::write_queue_file);
}

void RenderScheduler::set_job_factory(JobFactory factory)
{
    job_factory = std::move(factory);
}

void RenderScheduler::hold_saves()
{
    ++saves_held;
}

bool RenderScheduler::release_saves()
{
    if (saves_held == 0 || --saves_held > 0)
        return false;
    const bool asked = save_asked;
    save_asked = false;
    return asked;
}

void RenderScheduler::save_queue()
{
    unsaved = true;
    if (saves_held > 0) {
        save_asked = true;
        return;
    }
    if (save_timer->isActive())
        return;
    const qint64 interval = run_save_interval_ms(last_saved_size);
    const qint64 since = last_write_ms < 0 ? interval : now_ms() - last_write_ms;
    if (since >= interval)
        write_queue_file();
    else
        save_timer->start(int(interval - since));
}

void RenderScheduler::save_queue_now()
{
    unsaved = true;
    if (saves_held > 0) {
        save_asked = true;
        return;
    }
    write_queue_file();
}

void RenderScheduler::write_queue_file()
{
    save_timer->stop();
    if (!saves_allowed) {
        platform::log_debug("Render queue file kept as read : not saved\n");
        return;
    }
    // The elements the file lacks (all of them after a load) are written
    // in slices first; the pieces are then taken at once. A save asked
    // while they are being written is the one the next slice goes on with
    // (it takes the newest state): each report of a running job would
    // otherwise add a slice of its own to the same pass of the event loop.
    if (writing_elements)
        return;
    element_cursor = 0;
    write_when_ready();
}

void RenderScheduler::write_when_ready()
{
    // The slices go on until a pass from the top finds every element
    // written: those cleared behind the cursor meanwhile (sources read, a
    // task's reports) are written in slices too, not all at once when the
    // pieces are taken.
    const auto all_written = [this] {
        return std::none_of(queue->tasks.cbegin(), queue->tasks.cend(),
            [](const RqTask* task) { return task->change.element.isEmpty() && !task->is_running(); });
    };
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = kElementSliceMs - clock.elapsed();
        if (left > 0 && queue->write_elements(element_cursor, left)) {
            if (all_written())
                break;
            element_cursor = 0;
            continue;
        }
        if (!writing_elements) {
            writing_elements = true;
            QTimer::singleShot(0, this, [this] {
                writing_elements = false;
                // A save made meanwhile at once (the quit's) wrote this one.
                if (unsaved)
                    write_when_ready();
            });
        }
        return;
    }
    unsaved = false;
    const QList<QByteArray> pieces = queue->file_pieces();
    const qint64 size = total_size(pieces);
    if (size > queue->max_file_bytes) {
        // Never a file the program could not read back: the last one stays.
        const QString text = QStringLiteral("The render queue is too large to be saved : its file would take %1 bytes, "
                                            "more than the %2 bytes the program reads. Remove tasks from the queue.")
                                 .arg(size)
                                 .arg(queue->max_file_bytes);
        platform::log_debug("%s\n", qUtf8Printable(text));
        if (last_saved_size <= queue->max_file_bytes)
            emit refused(text);
        last_saved_size = size;
        return;
    }
    last_saved_size = size;
    last_write_ms = now_ms();
    writer->write(GlobalSettings::get_renderqueue_filepath(), pieces);
}

bool RenderScheduler::quit_writes_file() const
{
    // A queue no save was asked for is the file as read (none: it is made).
    return saves_allowed && (unsaved || !QFileInfo::exists(GlobalSettings::get_renderqueue_filepath()));
}

void RenderScheduler::finish_saves()
{
    save_timer->stop();
    if (quit_writes_file()) {
        unsaved = true;
        element_cursor = 0;
        queue->write_elements(element_cursor, std::numeric_limits<qint64>::max());
        write_when_ready();
    }
    writer->wait();
}

bool RenderScheduler::is_saving() const
{
    return save_timer->isActive() || writing_elements || writer->is_busy();
}

bool RenderScheduler::has_room_for_next_task()
{
    // Before the first save, the file as read.
    if (last_saved_size == 0)
        last_saved_size = QFileInfo(GlobalSettings::get_renderqueue_filepath()).size();
    // A task's element grows as it runs (its logs, its results): the file
    // must hold the largest one.
    if (last_saved_size + kLargestTaskElementBytes <= queue->max_file_bytes)
        return true;
    emit refused(QStringLiteral("The render queue is too large to start the next task : its file takes %1 bytes, and "
                                "a task that ends may make it pass the %2 bytes the program reads. Remove finished "
                                "tasks from the queue to go on.")
                     .arg(last_saved_size)
                     .arg(queue->max_file_bytes));
    return false;
}

void RenderScheduler::update_run_controls()
{
    // The tasks of the file still being read are work to come.
    const bool work = queue->is_loading() || queue->has_work();
    if (!work)
        run_state = GlobalControlRq_Stopped;
    emit run_state_changed(run_state, work);
}

void RenderScheduler::change_run_state(GlobalControlRqState state)
{
    run_state = state;
    if (state == GlobalControlRq_Running) {
        try_start_next_task();
    } else if (state == GlobalControlRq_Paused) {
        const QStringList uuids = pool->pause_all();
        const QList<RqTask*> changed = queue->set_state_by_uuids(RqTaskState_Paused, uuids);
        if (!changed.isEmpty()) {
            update_run_controls();
            emit rows_changed(changed);
        }
    }
}

void RenderScheduler::stop_all()
{
    const QStringList uuids = pool->stop_all();
    const QList<RqTask*> changed = queue->set_state_by_uuids(RqTaskState_Canceled, uuids);
    if (!changed.isEmpty()) {
        update_run_controls();
        emit rows_changed(changed);
    }
    save_queue_now();
}

QList<RqTask*> RenderScheduler::cancel_tasks(const QList<uint32_t>& rows)
{
    QList<RqTask*> canceled;
    const QStringList running = queue->cancel_tasks(rows, &canceled);
    if (!running.isEmpty())
        pool->stop_tasks(running);
    return canceled;
}

bool RenderScheduler::remove_tasks(const QList<uint32_t>& rows)
{
    // The queue hands the tasks of running jobs to the keeper, which frees
    // them once their job reports its end.
    const QStringList running = queue->remove_tasks(rows);
    if (running.isEmpty())
        return false;
    pool->stop_tasks(running);
    return true;
}

bool RenderScheduler::has_active_jobs() const
{
    return pool->has_active_task();
}

void RenderScheduler::stop_all_and_wait()
{
    // As the Stop button stops them: the run ends and the tasks of the jobs
    // asked to stop become canceled now.
    run_state = GlobalControlRq_Stopped;
    const QList<RqTask*> changed = queue->set_state_by_uuids(RqTaskState_Canceled, pool->stop_all());
    if (!changed.isEmpty()) {
        unsaved = true;
        emit rows_changed(changed);
    }
    pool->stop_all_and_wait();
    // The jobs have ended; their last reports wait in the event queue. Taken
    // now, they give each task the state it ended with: a job that wrote
    // its movie whole before the stop reached it ends done, not canceled.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    update_run_controls();
}

void RenderScheduler::end_jobs()
{
    pool->stop_all_and_wait();
    while (!pool->get_tasks().isEmpty())
        pool->remove_job(pool->get_tasks().first());
    // The reports the jobs queued carry objects the scheduler owns.
    tearing_down = true;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void RenderScheduler::try_start_next_task()
{
    if (!is_running() || edit_dialog_open)
        platform::log_debug("No task to run (pause or stop global settings)\n");
    else
        start_next_task();
    // Saved once the start is made, so that the file shows the task the
    // rows show running.
    save_queue();
}

void RenderScheduler::start_next_task()
{
    // One task at a time: a stopped job's late end report, say, finds the
    // next task already running.
    if (queue->has_processing_task()) {
        platform::log_debug("A task is processing : no other starts\n");
        return;
    }
    // A task that cannot start ends in error and the following one is
    // tried, in a loop (never by recursion).
    for (;;) {
        platform::log_debug("_int_start_next_task\n");
        RqTask* task = queue->next_task_to_run();
        if (task == nullptr && queue->is_loading()) {
            // The run goes on with the tasks of the file still to come.
            platform::log_debug("No next task yet : the render queue file is still being read\n");
            update_run_controls();
            return;
        }
        if (task == nullptr) {
            platform::log_debug("No next task to process\n");
            run_state = GlobalControlRq_Stopped;
            update_run_controls();
            return;
        }
        if (task->state == RqTaskState_Paused) {
            if (BaseProcessTask* job = pool->find_live_task(task->uuid)) {
                job->ask_resume();
                task->state = RqTaskState_Processing;
                task->mark_changed();
                emit tasks_changed({task});
                update_run_controls();
                return;
            }
            task->state = RqTaskState_Error;
            task->append_logs({"Fail to find process"});
            task->mark_changed();
            emit tasks_changed({task});
            update_run_controls();
            continue;
        }
        if (task->sources_unread()) {
            // Read now: its validation may hold it back, and the next task
            // is then looked for again.
            if (source_reader != nullptr)
                source_reader->read_now({task});
            else
                read_task_sources(*task, nullptr);
            continue;
        }
        if (task->state != RqTaskState_Waiting) {
            platform::log_debug("%s\n", qUtf8Printable(QString("Invalid state for next task : %1").arg(task->state)));
            update_run_controls();
            return;
        }
        if (!has_room_for_next_task()) {
            run_state = GlobalControlRq_Stopped;
            update_run_controls();
            return;
        }
        if (pool->find_task(task->uuid) != nullptr) {
            // The task was stopped and reset while its job still ends: that
            // job's end report starts it, so that the two never share the
            // task's outputs.
            platform::log_debug("%s\n", qUtf8Printable("Task waits for the end of its stopped job : " + task->uuid));
            return;
        }
        task->resolve_output_paths();
        QString error;
        BaseProcessTask* job = job_factory(task, &error);
        if (!error.isEmpty()) {
            delete job;
            task->state = RqTaskState_Error;
            task->append_logs({error});
            task->mark_changed();
            emit tasks_changed({task});
            emit error_sound_due();
            emit task_error_notice_due(task->get_src_display_name());
            update_run_controls();
            continue;
        }
        task->state = RqTaskState_Processing;
        connect(job, &BaseProcessTask::processTask_have_new_logs, this, &RenderScheduler::processTask_have_new_logs);
        connect(job, &BaseProcessTask::processTask_update_progress, this,
                &RenderScheduler::processTask_update_progress);
        connect(job, &BaseProcessTask::processTask_update_state, this, &RenderScheduler::processTask_update_state);
        pool->add_and_start(job);
        task->mark_changed();
        emit tasks_changed({task});
        return;
    }
}

void RenderScheduler::pause_out_of_order_tasks()
{
    if (!is_running())
        return;
    const QStringList uuids = queue->get_tasks_to_pause();
    if (uuids.isEmpty())
        return;
    pool->pause_tasks(uuids);
    const QList<RqTask*> changed = queue->set_state_by_uuids(RqTaskState_Paused, uuids);
    if (!changed.isEmpty())
        emit tasks_changed(changed);
    try_start_next_task();
}

void RenderScheduler::replace_queue_tasks(RenderQueue* level)
{
    // A job whose task the restored level lacks is stopped as a removal
    // stops it; its task object goes to the keeper with the old tasks.
    QStringList orphaned;
    for (const RqTask* task : queue->tasks) {
        if (task->is_running() && level->find_task_by_uuid(task->uuid) == nullptr)
            orphaned << task->uuid;
    }
    if (!orphaned.isEmpty())
        pool->stop_tasks(orphaned);

    // The queue object stays (its owner's teardown order depends on it) and
    // takes the level's tasks; the level's copy leaves with the old tasks,
    // handing those of running jobs to the keeper until their end report.
    level->keeper = keeper;
    std::swap(queue->tasks, level->tasks);
    delete level;

    // A level holds the states its tasks had when it was last brought up
    // to date. A task it shows processing or paused whose job was stopped
    // since (an earlier undo or a removal took the task away) was canceled
    // by that stop, and the run controls must not show it as work.
    QList<RqTask*> canceled;
    for (RqTask* task : queue->tasks) {
        if (task->is_running() && pool->find_live_task(task->uuid) == nullptr) {
            task->state = RqTaskState_Canceled;
            task->mark_changed();
            canceled << task;
        }
    }
    if (!canceled.isEmpty())
        platform::log_debug("%s\n", qUtf8Printable(QString("Restored tasks without a running job canceled : %1").arg(canceled.size())));
    update_run_controls();
}

void RenderScheduler::processTask_have_new_logs(const QStringList& nArrLogs, const QString& uuidSender)
{
    if (tearing_down)
        return;
    platform::log_debug("Process : Update Log : %s Logs : (%s)\n", qUtf8Printable(uuidSender),
        qUtf8Printable(nArrLogs.join(QStringLiteral(", "))));
    if (nArrLogs.isEmpty())
        return;
    RqTask* task = queue->find_task_by_uuid(uuidSender);
    if (task == nullptr)
        return;
    const bool had_logs = task->has_logs();
    task->append_logs(nArrLogs);
    task->mark_changed();
    if (!had_logs)
        emit task_first_logs(task);
}

void RenderScheduler::processTask_update_progress(const ProgressTaskInfo* nInfo, const QString& uuidSender)
{
    if (nInfo == nullptr)
        return;
    if (tearing_down) {
        delete nInfo;
        return;
    }
    RqTask* task = queue->find_task_by_uuid(uuidSender);
    if (task != nullptr && task->set_progress_info(*nInfo)) {
        task->mark_changed();
        // The last report of a job comes after its end state, which was
        // saved already: the file takes what the row now shows.
        const bool ended = rq_task_state_is_finished(task->state);
        if (ended)
            show_done_task_complete(*task);
        emit task_progress_reported(task);
        if (ended)
            save_queue();
    }
    delete nInfo;
}

void RenderScheduler::processTask_update_state(const ProcessingStateObj* nState, const QString& uuidSender)
{
    if (nState == nullptr)
        return;
    const uint32_t state = nState->state;
    delete nState;
    if (tearing_down)
        return;

    if (is_end_state(state)) {
        end_of_job(state, uuidSender);
        return;
    }
    RqTask* task = queue->find_task_by_uuid(uuidSender);
    if (task == nullptr || task->state == state)
        return;
    task->state = state;
    task->mark_changed();
    update_run_controls();
    emit task_state_reported(task);
}

void RenderScheduler::go_on_after_ignored_end()
{
    update_run_controls();
    if (is_running())
        try_start_next_task();
    else
        save_queue();
}

void RenderScheduler::end_of_job(uint32_t state, const QString& uuid)
{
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
    if (job == nullptr) {
        // Its task, if any, was reset since and is not this job's.
        platform::log_debug("%s\n", qUtf8Printable("DEV : end report of a job outside the pool : " + uuid));
        return;
    }
    job_task = job->get_task();
    const uint32_t asked = job->get_state();
    stopped_job = rq_task_state_is_stop(asked);
    pool->remove_job(job);

    RqTask* task = queue->find_task_by_uuid(uuid);
    // The job may have written its results into the task until its end.
    if (task != nullptr)
        task->mark_changed();
    // A task that left the queue while its job ran (removed, or dropped by
    // an undo) ends as its job says, in the undo levels that still hold it.
    if (task == nullptr && job_task != nullptr && keeper != nullptr && keeper->is_kept_aside(job_task)) {
        RqTask* left = const_cast<RqTask*>(job_task);
        left->state = state;
        left->mark_changed();
        emit task_ended_outside_queue(left);
    }
    const uint32_t before = task != nullptr ? task->state : RqTaskState_Waiting;
    const bool another_job = pool->find_task(uuid) != nullptr;
    // A stop asked after the worker wrote its last frame and sent its end
    // report came too late to be seen: the movie is complete, and the task
    // (still canceled, not reset since) ends with the job's own state.
    const bool finished_before_stop = stopped_job && !another_job &&
                                      (state == RqTaskState_Done || state == RqTaskState_DoneWithWarnings) &&
                                      task != nullptr && task->state == RqTaskState_Canceled;
    if (finished_before_stop)
        platform::log_debug("%s\n", qUtf8Printable("Job had finished before its stop : " + uuid));
    if (!finished_before_stop && (stopped_job || another_job)) {
        // A stop or cancel set the task's state when it was asked for; the
        // task may have been reset since. The job's report changes nothing,
        // but a running queue goes on now that it has ended.
        if (job_task != nullptr && keeper != nullptr && keeper->is_kept_aside(job_task))
            keeper->end_state_arrived(const_cast<RqTask*>(job_task), state, nullptr);
        go_on_after_ignored_end();
        return;
    }
    if (job_task != nullptr && keeper != nullptr)
        task = keeper->end_state_arrived(const_cast<RqTask*>(job_task), state, queue);
    else if (task != nullptr)
        task->state = state;
    if (task != nullptr) {
        show_done_task_complete(*task);
        task->mark_changed();
    }

    if (task == nullptr || before == state) {
        // A stopped or canceled task already showed its end; a running
        // queue goes on with the next task.
        if (task != nullptr)
            emit tasks_changed({task});
        go_on_after_ignored_end();
        return;
    }

    const QString name = task->get_src_display_name();
    update_run_controls();
    emit task_state_reported(task);

    if (queue->has_work()) {
        if (state == RqTaskState_Done) {
            emit task_done_notice_due(name);
        } else if (state == RqTaskState_DoneWithWarnings) {
            emit task_warning_notice_due(name);
        } else if (state == RqTaskState_Error) {
            emit error_sound_due();
            emit task_error_notice_due(name);
        }
        try_start_next_task();
        return;
    }
    if (state == RqTaskState_Error) {
        emit error_sound_due();
        emit task_error_notice_due(name);
    } else if (state == RqTaskState_Done || state == RqTaskState_DoneWithWarnings) {
        emit end_of_queue_sound_due();
        if (state == RqTaskState_DoneWithWarnings)
            emit task_warning_notice_due(name);
        emit end_of_queue_notice_due();
    }
    // The end of the last task is saved at once: a crash afterwards must
    // not run it again.
    save_queue_now();
}
