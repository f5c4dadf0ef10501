#pragma once
// The ordered list of conversion tasks the graphical program shows and runs
// from the top: lookups and questions about a selection of rows, the edits
// the main window applies to rows, the choice of the next task to run, and
// the render-queue file. It starts nothing itself.
//
// The queue owns its tasks. A task whose job still runs (the pool says so
// through the keeper) is never freed, replaced or reloaded by an edit: it
// is handed to the keeper, which frees it once the job's end state arrived.
// Without a keeper no job is assumed to run. Graphical thread only.

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class GlobalSettings;
class QXmlStreamReader;
class QXmlStreamWriter;
class RqTask;
class Setting;
class SettingsList;
class TaskKeeper;

// Whether the tasks of a render-queue file get their sources as they are
// read, or are left with their sources unread (RqTask::sources_unread,
// read_task_sources).
enum class TaskSources { ReadNow, ReadLater };

class MediaInfoObj;

class RenderQueue : public QObject {
    Q_OBJECT
public:
    RenderQueue(QObject* parent, GlobalSettings* settings, TaskKeeper* keeper = nullptr);
    // A deep copy without parent: every task copied in order (same uuid,
    // state, outputs, logs), the same preferences and keeper.
    explicit RenderQueue(const RenderQueue& source);
    // Tasks whose job runs go to the keeper, the others are freed.
    ~RenderQueue() override;

    // Each task of this copy is replaced by a copy of the task of `current`
    // with the same uuid when that one is not waiting.
    void update_from(const RenderQueue& current);

    // Lookups.
    qsizetype count() const { return tasks.size(); }
    RqTask* get_task_at(uint32_t row) const;
    QList<RqTask*> get_tasks_at(const QList<uint32_t>& rows) const;
    RqTask* find_task_by_uuid(const QString& uuid) const;
    int32_t index_of_uuid(const QString& uuid) const;

    // Queries.
    bool are_all_waiting(const QList<uint32_t>& rows) const;
    bool has_task_in_progress(const QList<uint32_t>& rows) const;
    bool has_processing_task() const;
    bool has_work() const;
    RqTask* next_task_to_run() const;
    QStringList get_tasks_to_pause() const;
    // Keys "reset_status", "edit", "move_to_top", "move_to_bottom",
    // "reveal_target".
    QMap<QString, bool> get_context_menu_state(const QList<uint32_t>& rows) const;
    QStringList get_input_paths(const QList<uint32_t>& rows) const;
    QStringList get_output_paths(const QList<uint32_t>& rows) const;
    bool can_move_tasks_to(uint32_t target, const QList<uint32_t>& rows) const;

    // Edits.
    // Ownership passes; inserted before `target`, appended past the end.
    qsizetype insert_tasks(const QList<RqTask*>& added, uint32_t target);
    // The rows of the copies, in queue order.
    QList<uint32_t> duplicate_tasks(const QList<uint32_t>& rows);
    void move_tasks(uint32_t target, const QList<uint32_t>& rows);
    // The uuids of the removed tasks that were in progress.
    QStringList remove_tasks(const QList<uint32_t>& rows);
    // Every task of the rows that has not finished becomes canceled; a
    // finished one (canceled, done, in error) keeps its state. Returns the
    // uuids of the canceled tasks that were in progress; `canceled` gets the
    // tasks that changed.
    QStringList cancel_tasks(const QList<uint32_t>& rows, QList<RqTask*>* canceled = nullptr);
    // Resets every task of the rows that is not processing (a paused one
    // after its job was stopped) and validates it; returns those tasks.
    QList<RqTask*> reset_tasks_status(const QList<uint32_t>& rows);
    // Each edited task (a copy) takes the row of the task with its uuid; a
    // task whose job runs is left as it is.
    void overwrite_tasks(const QList<RqTask*>& edited);
    QList<RqTask*> set_state_by_uuids(uint32_t state, const QStringList& uuids);
    bool set_custom_out_path_at(uint32_t row, const QString& path, uint32_t output);
    bool set_custom_out_path(const QString& uuid, const QString& path, uint32_t output);
    void apply_preset(const Setting& setting, const QList<uint32_t>& rows);
    QList<uint32_t> clear_changed_preset_names(const SettingsList& presets);
    // Of `among` only, when given.
    QList<RqTask*> apply_default_alpha_mode(uint32_t mode, const QList<RqTask*>* among = nullptr);
    // Tasks in progress are left as they are.
    QList<RqTask*> apply_default_img_fps(uint32_t num, uint32_t den, const QList<RqTask*>* among = nullptr);
    // Tasks in progress are left as they are.
    QList<RqTask*> apply_vfr_max_fps(const GlobalSettings& settings);

    // Render-queue file.
    // Writes the whole queue (replacing the file only once every byte is
    // written). False with `error` naming the path and the reason.
    bool save_to_file(const QString& path, QString* error = nullptr) const;
    // Appends the tasks of the file, read once as a stream. A file that
    // cannot be opened, is larger than max_file_bytes (then not read at
    // all) or stops on an XML error is copied beside itself to the first
    // free backup name (keep_unread_file), and unread_notice tells which
    // file it was, why and where the copy is.
    void load_from_file(const QString& path, TaskSources sources = TaskSources::ReadNow);
    // The same read in slices: begin_load opens the file (or refuses it as
    // load_from_file does, and reads nothing); each load_slice reads on for
    // about `budget_ms`, appends the tasks completed meanwhile and returns
    // them. The read ends at the end of the file or at an XML error (then
    // unread_notice is set as by load_from_file).
    void begin_load(const QString& path, TaskSources sources);
    QList<RqTask*> load_slice(qint64 budget_ms);
    bool is_loading() const { return load_ != nullptr; }
    // The share of the file read so far, from 0 to 1 (1 when no read goes on).
    double load_share() const;
    // Ends a read in slices where it is: the tasks read so far stay.
    void stop_load() { load_.reset(); }
    QByteArray save_to_bytes() const;
    // The same bytes in pieces, joined in order: a head, each task's element
    // and a tail. A task's element is written once and kept until the task
    // changes (RqTask::mark_changed); a task in progress is written anew
    // each time. The pieces share their bytes with the tasks: another
    // thread may join them.
    QList<QByteArray> file_pieces() const;
    // The size of the file with the elements of `added` (tasks outside the
    // queue, or copies of tasks alike) after its own.
    qint64 file_size_with(const QList<RqTask*>& added) const;
    // Writes the elements file_pieces lacks, from task `cursor` on, until
    // `budget_ms` have passed (one at least); true once past the last task.
    bool write_elements(qsizetype& cursor, qint64 budget_ms) const;
    // A render killed on the way leaves its hidden temporary files in the
    // output folders of its task. Removes, from the output folders of every
    // task, the temporary output files of processes that are gone (each one
    // logged), as a render does in its own folders before it starts.
    void remove_stale_temporary_outputs() const;
    // The same for the output folders of `among` that are not in `done`,
    // which takes them.
    static void remove_stale_temporary_outputs(const QList<RqTask*>& among, QSet<QString>& done);
    // Appends the tasks of the stream; false on an XML error (the tasks
    // completed before it stay).
    bool load_from_xml(QXmlStreamReader& reader, TaskSources sources = TaskSources::ReadNow);

    QList<RqTask*> tasks; // owned, top first
    // Set by load_from_file when the file could not be read: the text for
    // the user (keep_unread_file). Empty otherwise.
    QString unread_notice;
    // Set by begin_load when the file (or, without one, its folder) cannot
    // be written, or by the first failed save the user is told of
    // (not_kept_notice): once it is set, a failed save is not told again.
    // Empty otherwise.
    QString write_notice;
    // The largest render-queue file read and written: one figure, so that
    // the program reads whatever it writes (a test may set less).
    qint64 max_file_bytes;
    GlobalSettings* settings = nullptr; // not owned
    TaskKeeper* keeper = nullptr;        // not owned

private:
    struct FileLoad;
    struct FileLoadDeleter {
        void operator()(FileLoad* load) const;
    };
    void end_load();
    void check_file_writable(const QString& path);
    // The row of the task, or -1; nothing logged.
    int32_t row_of_uuid(const QString& uuid) const;

    std::unique_ptr<FileLoad, FileLoadDeleter> load_;
    // The row a uuid was last found at: the reports of a running job ask
    // for the same task again and again, and a long queue is not walked
    // for each (checked before use: rows move, come and go).
    mutable qsizetype found_row_ = 0;
    void release(RqTask* task);
    bool is_job_running(const RqTask* task) const;
};

// Validates a task of the queue: a task whose main input did not load is
// blocked (it keeps the stored elements of its inputs and outputs).
void validate_queue_task(RqTask& task);

// Resets one task and, when its main input loads again after it was kept
// without it, applies the input and output elements it held.
void reset_queue_task(RqTask& task);

// Gives a task read with its sources unread its main input, `probed`
// (taken; null: probed now, on this thread), and applies what its element
// held that depends on it, so that the task is what it would be had it
// been read with its sources. Frees `probed` for any other task.
void read_task_sources(RqTask& task, MediaInfoObj* probed);
