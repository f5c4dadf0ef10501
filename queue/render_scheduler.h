#pragma once
// The scheduler of the graphical program's render queue: one conversion job
// at a time, in queue order. It holds the run state of the whole queue,
// starts or resumes the next task, pauses a task that an edit left behind a
// waiting one, receives the three reports of every job on the GUI thread,
// stores them in the tasks and decides what an ended task gives: a sound, a
// desktop message, the next start. It shows and plays nothing itself: the
// window (or a test) listens to its signals. Jobs are started, paused and
// stopped here and nowhere else.
//
// What the render-queue file holds is what the rows show: a save asked
// while saves are held (during one edit of the queue) waits for the end of
// that edit, and a task's state is saved once every change that comes with
// it (a start, a resume, the last report of its job) is made. The file is
// written on a thread of its own (QueueFileWriter): while tasks run, the
// saves they ask are made at most once a second, and those of a long queue
// further apart (run_save_interval_ms); an edit, the end of the queue and
// the quit save at once. A file larger than the queue reads
// (RenderQueue::max_file_bytes) is never written: no task starts when
// its end could pass it, and the user is told (`refused`).
//
// Works on the GUI thread only, with no widget.

// Signals carry RqTask*, which moc needs complete.
#include "queue/rq_task.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class BaseProcessTask;
class PoolTasks;
class ProcessingStateObj;
class ProgressTaskInfo;
class RenderQueue;
class TaskKeeper;
class TaskSourceReader;
class QueueFileWriter;
class QTimer;

// Run state of the render queue.
enum GlobalControlRqState : int32_t {
    GlobalControlRq_Stopped = 0,
    GlobalControlRq_Paused = 1,
    GlobalControlRq_Running = 2,
};

// A done task's outputs are complete: its bar is full, whatever the last
// report of its job (or an older queue file) said. Other tasks are left
// as they are.
void show_done_task_complete(RqTask& task);

// The least time between two saves that a run asks (a start, an end, a
// last report), for a file of that size: a second, or as long as the whole
// file takes at 2 MiB a second, so that a long queue's saves write no more
// than that on average (a queue of 50000 tasks, some 160 MB, every 80 s).
// The file lacks at most that much of the run; the quit writes the rest.
qint64 run_save_interval_ms(qint64 file_bytes);

class RenderScheduler : public QObject {
    Q_OBJECT
public:
    // Builds the job of a task; a non-empty `error` (the job is then
    // deleted by the scheduler) ends the task in error.
    using JobFactory = std::function<BaseProcessTask*(RqTask* task, QString* error)>;

    // None of the three is owned; `queue` keeps its object for the
    // scheduler's whole life (undo and redo swap its tasks).
    RenderScheduler(QObject* parent, RenderQueue* queue, PoolTasks* pool, TaskKeeper* keeper);

    // The conversion job by default; a test may give its own.
    void set_job_factory(JobFactory factory);
    // Reads the sources of a task before it starts, when they are unread
    // (not owned; without one, read_task_sources on the spot).
    void set_source_reader(TaskSourceReader* reader) { source_reader = reader; }

    GlobalControlRqState get_run_state() const { return run_state; }
    bool is_running() const { return run_state == GlobalControlRq_Running; }
    // No task starts while the task parameters dialog is open.
    void set_edit_dialog_open(bool open) { edit_dialog_open = open; }
    bool is_edit_dialog_open() const { return edit_dialog_open; }
    // Set while the owner is destroyed: reports still queued only free
    // their payloads.
    void set_tearing_down() { tearing_down = true; }

    // The user changed the run state. Running tries the next task; paused
    // asks every processing job to pause; stopped only records the state
    // (the owner asks before stopping, then calls stop_all).
    void change_run_state(GlobalControlRqState state);
    // Asks every processing or paused job to stop; their tasks become
    // canceled at once. Saves the queue.
    void stop_all();
    // Cancels the tasks of `rows` that have not finished, asking the jobs of
    // running ones to stop; a finished task keeps its state. Returns the
    // tasks canceled.
    QList<RqTask*> cancel_tasks(const QList<uint32_t>& rows);
    // Takes the tasks of `rows` out of the queue, asking the jobs of running
    // ones to stop (their tasks are kept until their end report). True when
    // a job was asked to stop.
    bool remove_tasks(const QList<uint32_t>& rows);
    // A job is processing or paused, or was asked to.
    bool has_active_jobs() const;
    // Quit: stops the run and every job as stop_all does, waits until each
    // job has ended and takes their last reports, so that each task has the
    // state its job ended with (done when its movie was written whole
    // before the stop reached it). Saves nothing.
    void stop_all_and_wait();
    // Stops, waits for and deletes every job; the reports still queued only
    // free their payloads. The owner calls it before the preferences, the
    // queue and the pool go.
    void end_jobs();

    // When the run state is running and the task parameters dialog is
    // closed, starts or resumes the next task; then saves the queue (also
    // when nothing started). While the file is still being read and no task
    // read so far waits, the run goes on and the tasks still to come start
    // as they are read (the editor tries each slice's).
    void try_start_next_task();
    // After an edit changed the order: pauses a processing task that now
    // stands after a waiting or paused one, then starts the first.
    void pause_out_of_order_tasks();
    // Tells the run controls the run state and whether work remains (no
    // work left stops the run; the tasks of a file still being read are
    // work).
    void update_run_controls();
    // Puts the tasks of an undo level (taken, `level` deleted) in place of
    // the queue's: jobs whose task the level lacks are stopped, their tasks
    // kept aside until their end report; a restored task shown running
    // whose job no longer works (stopped that way or by a removal) is
    // canceled. Updates the run controls.
    void replace_queue_tasks(RenderQueue* level);
    // Saves the queue file within the run's interval (at once when the last
    // save is older), or, while saves are held, notes that it must be.
    void save_queue();
    // Saves the queue file now (or at the end of the held saves).
    void save_queue_now();
    // The queue differs from the file, but is not saved for that alone:
    // the next save, at the latest the quit's (finish_saves), writes it.
    void mark_unsaved() { unsaved = true; }
    // A save was asked (also one held) or a change noted that the file
    // does not hold yet.
    bool has_unsaved_changes() const { return unsaved || save_asked; }
    // Returns once the last state of the queue is on the disk (quit); a
    // queue no save was asked for since the last write is not written,
    // unless no file is there.
    void finish_saves();
    // finish_saves would write the file: saves are allowed, and the queue
    // holds a change the file lacks or there is no file.
    bool quit_writes_file() const;
    // A save is due or being written.
    bool is_saving() const;
    // Saves stay off until allow_saves: the file read at start-up was
    // refused and must not be written over by the queue that lacks it.
    void keep_file_as_it_is() { saves_allowed = false; }
    void allow_saves() { saves_allowed = true; }
    // The size of the file the last save wrote (the pieces handed).
    qint64 saved_size() const { return last_saved_size; }

    // Saves wait until release_saves, which returns whether one was asked
    // (the caller then saves once). Holds nest.
    void hold_saves();
    bool release_saves();

public slots:
    void processTask_have_new_logs(const QStringList& nArrLogs, const QString& uuidSender);
    void processTask_update_progress(const ProgressTaskInfo* nInfo, const QString& uuidSender);
    void processTask_update_state(const ProcessingStateObj* nState, const QString& uuidSender);

signals:
    void run_state_changed(GlobalControlRqState state, bool has_work);
    // Rows to refresh, and the information view when one is selected.
    void tasks_changed(const QList<RqTask*>& tasks);
    // Rows to refresh, nothing else.
    void rows_changed(const QList<RqTask*>& tasks);
    // A job reported a new state: its row and its information item.
    void task_state_reported(RqTask* task);
    void task_progress_reported(RqTask* task);
    // The first log lines of a task: its information item gains its logs.
    void task_first_logs(RqTask* task);

    void error_sound_due();
    void end_of_queue_sound_due();
    void task_done_notice_due(const QString& name);
    void task_warning_notice_due(const QString& name);
    void task_error_notice_due(const QString& name);
    void end_of_queue_notice_due();
    // A save or a start was refused: the text tells the user why.
    void refused(const QString& text);
    // The job of a task no longer in the queue (removed or dropped by an
    // undo while it ran) ended: `task`, its object kept aside until now,
    // holds the state it ended with. Freed once the signal returns.
    void task_ended_outside_queue(RqTask* task);

private:
    void start_next_task();
    void end_of_job(uint32_t state, const QString& uuid);
    void go_on_after_ignored_end();
    void write_queue_file();
    void write_when_ready();
    bool has_room_for_next_task();

    RenderQueue* queue = nullptr;     // not owned
    PoolTasks* pool = nullptr;        // not owned
    TaskKeeper* keeper = nullptr;     // not owned
    TaskSourceReader* source_reader = nullptr; // not owned
    JobFactory job_factory;
    GlobalControlRqState run_state = GlobalControlRq_Stopped;
    bool edit_dialog_open = false;
    bool tearing_down = false;
    int saves_held = 0;
    bool save_asked = false;
    bool saves_allowed = true;
    qint64 last_saved_size = 0;
    QueueFileWriter* writer = nullptr; // child
    QTimer* save_timer = nullptr;      // child: the coalesced save
    qint64 last_write_ms = -1;         // on the monotonic clock
    // The elements of the tasks are written in slices before a save.
    qsizetype element_cursor = 0;
    bool writing_elements = false;
    // A save was asked that is not yet handed to the writer.
    bool unsaved = false;
    // The last write of the file failed (the user was told when the
    // failures began).
    bool write_failing = false;
};
