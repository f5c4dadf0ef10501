#pragma once
// The edits of the render queue, below the window that shows them. Every
// edit is one transaction: the change of the queue, its history level, the
// render-queue file and the run state, after which the queue, the file and
// the rows agree. Whoever shows the queue follows the signals (rows inserted,
// removed, moved or rebuilt, tasks changed, history changed) and the
// scheduler's; it changes nothing itself.
//
// The editor owns the queue, its undo history, the pool of running jobs and
// the scheduler, which alone starts, pauses and stops jobs. Rows are indexes
// into the queue, as the list shows them. No widget; GUI thread only.

#include "queue/queue_import.h"
// Signals carry RqTask*, which moc needs complete.
#include "queue/rq_task.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class GlobalSettings;
class History;
class PoolTasks;
class RenderQueue;
class RenderScheduler;
class TaskKeeper;
class TaskSourceReader;
class QTimer;

class QueueEditor : public QObject {
    Q_OBJECT
public:
    // `settings` (not owned) must outlive the jobs: its owner ends them
    // first (end_jobs) when it goes before the editor.
    QueueEditor(QObject* parent, GlobalSettings* settings);
    ~QueueEditor() override;

    // The queue of the start: the render-queue file read with the
    // preferences' defaults applied, the first level of the history
    // ("Load"), which no undo goes below.
    // The tasks' sources are read afterwards, in the background; a task
    // whose sources are read changes its row (tasks_changed). Edits and
    // starts that need a task's sources read them first, at once.
    void load();
    // The same load in slices of the event loop, each a few tens of
    // milliseconds: the tasks read come as rows appended (rows_inserted),
    // and load_ended tells the end. Meanwhile edits act on the tasks read so
    // far, the tasks still to come are appended below them, and every level
    // (the level "Load" first) takes them too; nothing is saved until the
    // last task is read, when what was asked meanwhile is saved once.
    void start_load();
    // What is left of the file read at once (the quit saves the whole queue).
    void finish_load();
    bool is_loading() const;
    // The time one slice of the read takes (a test reads a task or two at
    // a time).
    void set_load_slice_ms(qint64 ms) { load_slice_ms_ = ms; }
    // The sources of these rows' tasks are read before the others'.
    void read_sources_first(const QList<uint32_t>& rows);
    // Some task's sources are still to be read.
    bool is_reading_sources() const;

    const RenderQueue& queue() const { return *queue_; }
    const History& history() const { return *history_; }
    RenderScheduler* scheduler() const { return scheduler_; }

    // Whether cancelling or removing the rows must be asked first: one of
    // their tasks is processing or paused.
    bool has_unfinished_work(const QList<uint32_t>& rows) const;

    // Each edit below acts on `rows`; with no row, or when nothing would
    // change, it does nothing (no level, no save) and returns so.
    // The tasks of the rows that have not finished become canceled and
    // their jobs are asked to stop.
    bool cancel(const QList<uint32_t>& rows);
    bool remove(const QList<uint32_t>& rows);
    // The rows of the copies. Refused (`refused`, nothing done) when the
    // queue's file would pass its largest size.
    QList<uint32_t> duplicate(const QList<uint32_t>& rows);
    // `target`: 0 the top, past the end the bottom, else the row before
    // which the tasks go.
    bool move(uint32_t target, const QList<uint32_t>& rows);
    // The tasks reset (a processing one is left as it is).
    QList<RqTask*> reset_status(const QList<uint32_t>& rows);
    // The preset of that name (made the last used one) for the rows.
    bool set_preset(const QString& name, const QList<uint32_t>& rows);
    // A new target of one output of a task. Set from a row it is recorded
    // but not saved (the next save, at the latest the quit's, takes it);
    // from the task's information it is saved at once.
    bool set_output_path_of_row(uint32_t row, const QString& path, uint32_t output);
    bool set_output_path_of_task(const QString& uuid, const QString& path, uint32_t output);

    // The task parameters dialog: copies of the tasks of the rows (owned by
    // the caller), or none when one of them does not wait. While the copies
    // are edited no task starts.
    QList<RqTask*> begin_task_edit(const QList<uint32_t>& rows);
    bool is_editing_tasks() const;
    // The copies, edited, take the place of their tasks; `presets_changed`
    // when presets were saved, deleted or imported meanwhile. Returns the
    // queue's new tasks.
    QList<RqTask*> apply_task_edits(const QList<RqTask*>& copies, bool presets_changed);
    void cancel_task_edits(bool presets_changed);

    // Files and folders become tasks inserted before row `index` (appended
    // past the end); also an import that adds nothing is a level and saved.
    // Returns what could not be used. Refused (`refused`, no task added)
    // when the queue's file would pass its largest size.
    ImportReport import_files(const QStringList& paths, uint32_t index);

    // Undo and redo put a stored level in place of the queue; they record
    // no level and are saved as any edit is.
    bool undo();
    bool redo();

    // New preferences: their defaults go to the tasks (no level; the next
    // save, at the latest the quit's, takes them).
    void apply_preferences();

    // A job is processing or paused.
    bool has_active_jobs() const;
    // Quit: every job stopped and waited for, then the queue saved and on
    // the disk. A read of the file still going on is left where it is when
    // nothing was changed since the start (the file holds the queue);
    // otherwise the rest is read first, as the queue's tasks but without
    // rows, levels or sources read (nothing of it is shown again).
    // `between`, when given, is called between the slices of that read and
    // of the writing of the tasks' elements, with the share of the work
    // done (0 to 1): the window shows that it is working and paints
    // meanwhile. It is not called when the quit has no such work.
    void stop_jobs_and_save(const std::function<void(double)>& between = {});
    // The queue file is written on a thread of its own: a save is due or
    // being written.
    bool is_saving() const;
    // Teardown: see RenderScheduler::end_jobs.
    void end_jobs();

signals:
    void rows_inserted(uint32_t index, const QList<RqTask*>& tasks);
    void rows_removed(const QList<uint32_t>& rows);
    void rows_moved(uint32_t target, const QList<uint32_t>& rows);
    // The rows must follow the queue as a whole (copies, overwrites, undo).
    void rows_rebuilt();
    // What these tasks show changed.
    void tasks_changed(const QList<RqTask*>& tasks);
    // A level was recorded, or undo or redo moved in the history.
    void history_changed();
    // An edit, a start or a save was refused: the text tells the user why.
    void refused(const QString& text);
    // The render-queue file is read to its end (or to an XML error, then
    // named by the queue's unread_notice).
    void load_ended();

private:
    class SaveBatch;
    void record_level(const QString& name);
    void load_more(qint64 budget_ms);
    void take_loaded(const QList<RqTask*>& tasks, uint32_t at);
    // What every task read takes, shown or not: the preferences' defaults,
    // a done task shown complete, the leftovers of ended renders.
    void settle_loaded(const QList<RqTask*>& tasks);
    void read_rest_for_quit(const std::function<void(double)>& between);
    void end_load();
    // The end of an edit: its level, the run state, and with `reorder` the
    // pause of a running task that now stands behind a waiting one.
    void finish_edit(const QString& level, bool reorder);
    bool step_history(bool undo);
    void start_next_if_idle();
    RqTask* task_at(uint32_t row) const;
    void read_sources_now(const QList<uint32_t>& rows);
    // False, with `refused`, when the file with these elements added would
    // pass the largest size; `what` says what is not done.
    bool file_has_room(const QList<RqTask*>& added, const QString& what);

    GlobalSettings* settings_ = nullptr; // not owned
    History* history_ = nullptr;
    RenderQueue* queue_ = nullptr;
    PoolTasks* pool_ = nullptr;
    TaskKeeper* keeper_ = nullptr;
    RenderScheduler* scheduler_ = nullptr;
    TaskSourceReader* sources_ = nullptr;
    QTimer* load_timer_ = nullptr; // child: the next slice of the load
    qint64 load_slice_ms_;
    bool load_changed_defaults_ = false;
    QSet<QString> load_output_folders_; // cleaned of stale outputs
};
