#include "queue/queue_editor.h"

#include "platform/log.h"
#include "queue/history.h"
#include "queue/pool_tasks.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "queue/task_keeper.h"
#include "queue/task_sources.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "settings/settings_list.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// The longest stretch of the file read at once: the tasks read then cost
// about half as much again (undo copies, rows), and the same pass of the
// event loop may hand over probed sources; the whole stays within a frame.
constexpr qint64 kLoadSliceMs = 10;

// The share of a quit's work the rest of the read takes (the elements
// written after it, the rest).
constexpr double kQuitReadShare = 0.7;

} // namespace

// One edit's saves: the scheduler's saves wait until the edit ends, and the
// file is then written once (when the edit saves, or when the scheduler
// asked for it meanwhile), with what the rows show at the end.
class QueueEditor::SaveBatch {
public:
    explicit SaveBatch(RenderScheduler* scheduler)
        : scheduler_(scheduler)
    {
        scheduler_->hold_saves();
    }
    ~SaveBatch()
    {
        if (scheduler_->release_saves() || save_)
            scheduler_->save_queue_now();
    }
    SaveBatch(const SaveBatch&) = delete;
    SaveBatch& operator=(const SaveBatch&) = delete;

    // A user's edit: the file takes the queue from now on, also when the
    // file read at start-up was kept as it was.
    void save_at_end()
    {
        save_ = true;
        scheduler_->allow_saves();
    }

private:
    RenderScheduler* scheduler_;
    bool save_ = false;
};

QueueEditor::QueueEditor(QObject* parent, GlobalSettings* settings)
    : QObject(parent)
    , settings_(settings)
    , load_slice_ms_(kLoadSliceMs)
{
    // Qt deletes the children in creation order: the queue goes while the
    // pool (empty by then) and the keeper still exist.
    // Its parts carry their names, by which tests find them.
    history_ = new History(this);
    history_->setObjectName("history");
    queue_ = new RenderQueue(this, settings_);
    queue_->setObjectName("render_queue");
    pool_ = new PoolTasks(this);
    pool_->setObjectName("pool");
    keeper_ = new TaskKeeper(this, pool_);
    keeper_->setObjectName("keeper");
    queue_->keeper = keeper_;
    scheduler_ = new RenderScheduler(this, queue_, pool_, keeper_);
    scheduler_->setObjectName("scheduler");
    sources_ = new TaskSourceReader(this, queue_, settings_);
    load_timer_ = new QTimer(this);
    load_timer_->setInterval(0);
    connect(load_timer_, &QTimer::timeout, this, [this] { load_more(load_slice_ms_); });
    sources_->setObjectName("sources");
    scheduler_->set_source_reader(sources_);
    // A task whose sources were read writes its element anew; undo keeps
    // the copy stored before, whose sources are read again if it comes back.
    connect(sources_, &TaskSourceReader::tasks_read, this, [this](const QList<RqTask*>& tasks) {
        for (RqTask* task : tasks) {
            const uint64_t before = task->change.serial();
            task->mark_changed();
            history_->carry(before, *task);
        }
    });
    connect(sources_, &TaskSourceReader::tasks_read, this, &QueueEditor::tasks_changed);
    connect(scheduler_, &RenderScheduler::refused, this, &QueueEditor::refused);
    // The end of a job whose task left the queue meanwhile is the task's
    // end in the levels that still hold it.
    connect(scheduler_, &RenderScheduler::task_ended_outside_queue, this,
            [this](RqTask* task) { history_->keep_progress({task}); });
    // Rows that move, come or go may bring unread tasks anywhere.
    connect(this, &QueueEditor::rows_inserted, sources_, &TaskSourceReader::queue_changed);
    connect(this, &QueueEditor::rows_removed, sources_, &TaskSourceReader::queue_changed);
    connect(this, &QueueEditor::rows_moved, sources_, &TaskSourceReader::queue_changed);
    connect(this, &QueueEditor::rows_rebuilt, sources_, &TaskSourceReader::queue_changed);
}

QueueEditor::~QueueEditor()
{
    end_jobs();
}

void QueueEditor::end_jobs()
{
    scheduler_->end_jobs();
}

void QueueEditor::record_level(const QString& name)
{
    platform::log_debug("%s\n", qUtf8Printable("Add history level : " + name));
    history_->add_level(*queue_, name);
    emit history_changed();
}

void QueueEditor::finish_edit(const QString& level, bool reorder)
{
    if (!level.isEmpty())
        record_level(level);
    scheduler_->update_run_controls();
    if (reorder)
        scheduler_->pause_out_of_order_tasks();
}

void QueueEditor::load()
{
    start_load();
    finish_load();
}

void QueueEditor::start_load()
{
    // The rows come as they are read; the sources of the tasks are read
    // afterwards, in the background (TaskSourceReader), each task then
    // taking the defaults below as it does here.
    queue_->begin_load(GlobalSettings::get_renderqueue_filepath(), TaskSources::ReadLater);
    // A file refused whole is not written over by the empty queue until
    // the user edits it.
    if (!queue_->unread_notice.isEmpty())
        scheduler_->keep_file_as_it_is();
    scheduler_->hold_saves();
    // The queue as read is where the history begins: its one level takes
    // the tasks as they come, and no undo reaches a queue the file did not
    // hold whole (the empty one before the read, a part of it).
    history_->begin_growth();
    record_level("Load");
    if (queue_->is_loading())
        load_timer_->start();
    else
        end_load();
}

void QueueEditor::finish_load()
{
    if (queue_->is_loading())
        load_more(std::numeric_limits<qint64>::max());
}

bool QueueEditor::is_loading() const
{
    return queue_->is_loading();
}

void QueueEditor::load_more(qint64 budget_ms)
{
    const auto at = static_cast<uint32_t>(queue_->count());
    const QList<RqTask*> read = queue_->load_slice(budget_ms);
    if (!read.isEmpty())
        take_loaded(read, at);
    if (!queue_->is_loading())
        end_load();
}

void QueueEditor::settle_loaded(const QList<RqTask*>& tasks)
{
    RenderQueue::remove_stale_temporary_outputs(tasks, load_output_folders_);
    // Both defaults are applied before asking whether either changed a task.
    const bool fps_changed =
        !queue_->apply_default_img_fps(settings_->default_img_fps_num, settings_->default_img_fps_den, &tasks)
             .isEmpty();
    const bool alpha_changed = !queue_->apply_default_alpha_mode(settings_->get_default_alpha_mode(), &tasks).isEmpty();
    load_changed_defaults_ = load_changed_defaults_ || fps_changed || alpha_changed;
    for (RqTask* task : tasks)
        show_done_task_complete(*task);
}

void QueueEditor::take_loaded(const QList<RqTask*>& tasks, uint32_t at)
{
    settle_loaded(tasks);
    history_->grow(tasks);
    emit rows_inserted(at, tasks);
    scheduler_->update_run_controls();
    start_next_if_idle();
}

void QueueEditor::end_load()
{
    load_timer_->stop();
    history_->end_growth();
    load_output_folders_.clear();
    // A file not read to its end is not written over by what was read of
    // it until the user edits the queue once more.
    if (!queue_->unread_notice.isEmpty())
        scheduler_->keep_file_as_it_is();
    const bool asked = scheduler_->release_saves();
    // The file takes the edits made meanwhile and what the preferences
    // changed; otherwise it holds the queue as it is.
    if (asked)
        scheduler_->save_queue_now();
    else if (load_changed_defaults_)
        scheduler_->save_queue();
    // A run that waited for the rest of the file ends when nothing is left.
    scheduler_->update_run_controls();
    emit load_ended();
}

void QueueEditor::read_sources_first(const QList<uint32_t>& rows)
{
    sources_->read_first(queue_->get_tasks_at(rows));
}

bool QueueEditor::is_reading_sources() const
{
    return sources_->is_reading();
}

void QueueEditor::read_sources_now(const QList<uint32_t>& rows)
{
    sources_->read_now(queue_->get_tasks_at(rows));
}

RqTask* QueueEditor::task_at(uint32_t row) const
{
    return queue_->get_task_at(row);
}

bool QueueEditor::has_unfinished_work(const QList<uint32_t>& rows) const
{
    return queue_->has_task_in_progress(rows);
}

bool QueueEditor::has_active_jobs() const
{
    return scheduler_->has_active_jobs();
}

// --- edits of rows -----------------------------------------------------------

bool QueueEditor::cancel(const QList<uint32_t>& rows)
{
    SaveBatch batch(scheduler_);
    // Only what is still unfinished now, when the cancel is confirmed: a
    // task that ended meanwhile keeps its own state.
    const QList<RqTask*> canceled = scheduler_->cancel_tasks(rows);
    if (canceled.isEmpty())
        return false;
    emit tasks_changed(canceled);
    finish_edit("Cancel tasks", false);
    batch.save_at_end();
    return true;
}

bool QueueEditor::remove(const QList<uint32_t>& rows)
{
    if (rows.isEmpty() || queue_->get_tasks_at(rows).isEmpty())
        return false;
    SaveBatch batch(scheduler_);
    // A task that ended keeps its end in the levels that hold it: undone,
    // the removal brings it back as it ended, never as it waited.
    history_->keep_progress(queue_->get_tasks_at(rows));
    const bool stopped = scheduler_->remove_tasks(rows);
    emit rows_removed(rows);
    finish_edit("Remove tasks", false);
    // A running queue goes on with the next task once its running one left.
    if (stopped)
        scheduler_->try_start_next_task();
    batch.save_at_end();
    return true;
}

QList<uint32_t> QueueEditor::duplicate(const QList<uint32_t>& rows)
{
    if (rows.isEmpty())
        return {};
    read_sources_now(rows);
    if (!file_has_room(queue_->get_tasks_at(rows), QStringLiteral("The tasks are not duplicated.")))
        return {};
    SaveBatch batch(scheduler_);
    const QList<uint32_t> copies = queue_->duplicate_tasks(rows);
    if (copies.isEmpty())
        return {};
    emit rows_rebuilt();
    finish_edit("Duplicate tasks", true);
    batch.save_at_end();
    return copies;
}

bool QueueEditor::move(uint32_t target, const QList<uint32_t>& rows)
{
    if (rows.isEmpty() || !queue_->can_move_tasks_to(target, rows))
        return false;
    SaveBatch batch(scheduler_);
    queue_->move_tasks(target, rows);
    emit rows_moved(target, rows);
    finish_edit("Move tasks", true);
    batch.save_at_end();
    return true;
}

QList<RqTask*> QueueEditor::reset_status(const QList<uint32_t>& rows)
{
    if (rows.isEmpty())
        return {};
    read_sources_now(rows);
    SaveBatch batch(scheduler_);
    // A paused task's job is stopped and dropped by the queue before the
    // task is reset; a processing one is left alone.
    const QList<RqTask*> reset = queue_->reset_tasks_status(rows);
    emit tasks_changed(reset);
    finish_edit("Reset Status", true);
    batch.save_at_end();
    return reset;
}

bool QueueEditor::set_preset(const QString& name, const QList<uint32_t>& rows)
{
    const Setting* preset = settings_->presets != nullptr ? settings_->presets->find_preset(name) : nullptr;
    if (preset == nullptr) {
        if (name == "Custom")
            platform::log_debug("Select custom (ne fait rien)\n");
        else
            platform::log_debug("%s\n", qUtf8Printable("Can't find preset : " + name));
        return false;
    }
    read_sources_now(rows);
    const QList<RqTask*> tasks = queue_->get_tasks_at(rows);
    if (tasks.isEmpty())
        return false;
    SaveBatch batch(scheduler_);
    settings_->set_last_setting(preset);
    queue_->apply_preset(*preset, rows);
    emit tasks_changed(tasks);
    finish_edit("Set preset", false);
    batch.save_at_end();
    return true;
}

bool QueueEditor::set_output_path_of_row(uint32_t row, const QString& path, uint32_t output)
{
    read_sources_now({row});
    RqTask* task = task_at(row);
    if (task == nullptr || !queue_->set_custom_out_path_at(row, path, output))
        return false;
    SaveBatch batch(scheduler_);
    emit tasks_changed({task});
    finish_edit("Set output path", false);
    scheduler_->mark_unsaved();
    return true;
}

bool QueueEditor::set_output_path_of_task(const QString& uuid, const QString& path, uint32_t output)
{
    RqTask* task = queue_->find_task_by_uuid(uuid);
    if (task != nullptr)
        sources_->read_now({task});
    if (task == nullptr || !queue_->set_custom_out_path(uuid, path, output))
        return false;
    SaveBatch batch(scheduler_);
    emit tasks_changed({task});
    finish_edit("Set output path", false);
    batch.save_at_end();
    return true;
}

// --- task parameters dialog --------------------------------------------------

QList<RqTask*> QueueEditor::begin_task_edit(const QList<uint32_t>& rows)
{
    if (rows.isEmpty() || !queue_->are_all_waiting(rows))
        return {};
    read_sources_now(rows);
    QList<RqTask*> copies;
    for (const RqTask* task : queue_->get_tasks_at(rows))
        copies << new RqTask(*task);
    scheduler_->set_edit_dialog_open(true);
    return copies;
}

bool QueueEditor::is_editing_tasks() const
{
    return scheduler_->is_edit_dialog_open();
}

QList<RqTask*> QueueEditor::apply_task_edits(const QList<RqTask*>& copies, bool presets_changed)
{
    if (!scheduler_->is_edit_dialog_open())
        return {};
    SaveBatch batch(scheduler_);
    for (RqTask* copy : copies)
        validate_task(*copy);
    if (copies.size() == 1)
        settings_->set_last_setting(copies.first()->setting);
    queue_->overwrite_tasks(copies);
    QList<RqTask*> edited;
    for (const RqTask* copy : copies) {
        if (RqTask* task = queue_->find_task_by_uuid(copy->uuid))
            edited << task;
    }
    if (presets_changed && settings_->presets != nullptr)
        queue_->clear_changed_preset_names(*settings_->presets);
    emit rows_rebuilt();
    finish_edit("Edit params", false);
    scheduler_->set_edit_dialog_open(false);
    batch.save_at_end();
    // A task that ended while the dialog was open left a running queue
    // idle: it goes on now.
    start_next_if_idle();
    return edited;
}

void QueueEditor::cancel_task_edits(bool presets_changed)
{
    if (!scheduler_->is_edit_dialog_open())
        return;
    SaveBatch batch(scheduler_);
    if (presets_changed && settings_->presets != nullptr) {
        queue_->clear_changed_preset_names(*settings_->presets);
        emit rows_rebuilt();
    }
    scheduler_->set_edit_dialog_open(false);
    start_next_if_idle();
}

void QueueEditor::start_next_if_idle()
{
    if (!scheduler_->is_running() || queue_->has_processing_task())
        return;
    platform::log_debug("No task in progress, try start next task\n");
    scheduler_->try_start_next_task();
}

// --- import ------------------------------------------------------------------

ImportReport QueueEditor::import_files(const QStringList& paths, uint32_t index)
{
    ImportOutcome outcome = build_import_tasks(paths, *settings_);
    if (!file_has_room(outcome.tasks, QStringLiteral("The files are not added."))) {
        qDeleteAll(outcome.tasks);
        return ImportReport();
    }
    SaveBatch batch(scheduler_);
    if (!outcome.tasks.isEmpty()) {
        const uint32_t at = std::min(index, static_cast<uint32_t>(queue_->count()));
        queue_->insert_tasks(outcome.tasks, at);
        emit rows_inserted(at, outcome.tasks);
    }
    const ImportReport report = import_report(outcome);
    finish_edit("Import files", false);
    batch.save_at_end();
    return report;
}

// --- undo and redo -----------------------------------------------------------

bool QueueEditor::undo()
{
    return step_history(true);
}

bool QueueEditor::redo()
{
    return step_history(false);
}

bool QueueEditor::step_history(bool undo)
{
    // An undo or a redo is an edit of the queue: the file takes the queue
    // the rows show, with what the run state changes (a pause, a start).
    SaveBatch batch(scheduler_);
    // The levels take the tasks that ran meanwhile: undo moves edits, never
    // the progress of processing.
    history_->sync_levels(*queue_);
    RenderQueue* level = undo ? history_->undo() : history_->redo();
    if (level == nullptr) {
        platform::log_debug("%s\n", undo ? "Can't make undo" : "Can't make redo");
        scheduler_->update_run_controls();
        return false;
    }
    scheduler_->replace_queue_tasks(level);
    emit rows_rebuilt();
    scheduler_->pause_out_of_order_tasks();
    emit history_changed();
    scheduler_->update_run_controls();
    batch.save_at_end();
    return true;
}

// --- preferences and quit ----------------------------------------------------

void QueueEditor::apply_preferences()
{
    for (const QList<RqTask*>& changed :
         {queue_->apply_default_img_fps(settings_->default_img_fps_num, settings_->default_img_fps_den),
          queue_->apply_default_alpha_mode(settings_->get_default_alpha_mode()),
          queue_->apply_vfr_max_fps(*settings_)}) {
        if (!changed.isEmpty()) {
            emit tasks_changed(changed);
            scheduler_->mark_unsaved();
        }
    }
}

bool QueueEditor::file_has_room(const QList<RqTask*>& added, const QString& what)
{
    if (added.isEmpty())
        return true;
    const qint64 size = queue_->file_size_with(added);
    const qint64 largest = queue_->max_file_bytes;
    if (size <= largest)
        return true;
    const QString text = QStringLiteral("The render queue is too large : its file would take %1 bytes, more than the "
                                        "%2 bytes the program reads. %3")
                             .arg(size)
                             .arg(largest)
                             .arg(what);
    platform::log_debug("%s\n", qUtf8Printable(text));
    emit refused(text);
    return false;
}

bool QueueEditor::is_saving() const
{
    return scheduler_->is_saving();
}

void QueueEditor::read_rest_for_quit(const std::function<void(double)>& between)
{
    load_timer_->stop();
    history_->end_growth();
    while (queue_->is_loading()) {
        const QList<RqTask*> read = queue_->load_slice(load_slice_ms_);
        if (!read.isEmpty())
            settle_loaded(read);
        if (between)
            between(kQuitReadShare * queue_->load_share());
    }
    load_output_folders_.clear();
    // As at the end of any read: a file not read to its end is kept.
    if (!queue_->unread_notice.isEmpty())
        scheduler_->keep_file_as_it_is();
    if (scheduler_->release_saves() || load_changed_defaults_)
        scheduler_->mark_unsaved();
}

void QueueEditor::stop_jobs_and_save(const std::function<void(double)>& between)
{
    // A read still going on: while nothing was changed the file holds the
    // queue, and the rest of it is left unread; otherwise it is read, so
    // that the file takes the whole queue.
    if (queue_->is_loading() && !scheduler_->has_unsaved_changes()) {
        platform::log_debug("Quit during the read of the render queue file : the file is kept as it is\n");
        queue_->stop_load();
        load_timer_->stop();
        history_->end_growth();
        scheduler_->keep_file_as_it_is();
        scheduler_->release_saves();
    }
    // Stopped first: no task of the rest starts while it is read, and no
    // source of it is probed.
    sources_->stop();
    scheduler_->stop_all_and_wait();
    if (queue_->is_loading())
        read_rest_for_quit(between);
    // The elements the file lacks (the whole rest) in slices too, when the
    // file is to be written; the save then only joins them.
    if (scheduler_->quit_writes_file()) {
        qsizetype cursor = 0;
        const auto count = double(std::max<qsizetype>(1, queue_->count()));
        while (!queue_->write_elements(cursor, load_slice_ms_)) {
            if (between)
                between(kQuitReadShare + (1.0 - kQuitReadShare) * double(cursor) / count);
        }
    }
    scheduler_->finish_saves();
}
