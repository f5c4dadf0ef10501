// The promise of the render queue over generated sequences of what a user
// does: the queue the editor shows is the queue a model (a list of tasks, a
// history of such lists, the run state) says after every step, and the
// render-queue file read back after a quit, a restart or a save killed on
// the way holds the queue last shown or last saved.
//
// Each sequence runs on the real editor and scheduler, with jobs that work
// until the sequence ends them. It starts from a queue file of a few tasks
// and draws its steps from: add (import), delete, move, duplicate, edit a
// parameter, undo, redo, play, a task run to its end, a task that ends
// while its row is deleted or while the question of a delete or a cancel
// is open (then undone and redone), stop, quit and restart (the file then
// read in slices of a task or two, steps made while it is read), and a save
// of the program killed (kill -9 of a child that writes the file as the
// program does) followed by a restart.
//
//   VANTOREL_QUEUE_SEED=<n>        replays the sequence of that seed alone
//   VANTOREL_QUEUE_SEQUENCES=<n>   how many sequences (default 1000)
//   VANTOREL_QUEUE_FIRST_SEED=<n>  the seed of the first (default 1)
//
// A failure prints the seed and the steps of its sequence.
#include "platform/file_sync.h"
#include "queue/base_process_task.h"
#include "queue/history.h"
#include "queue/pool_tasks.h"
#include "queue/queue_editor.h"
#include "queue/queue_file_writer.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/save_file.h"
#include "settings/setting.h"
#include "tests/movie_sources.h"
#include "tests/qstring_print.h"
#include "tests/queue/config_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only ends a hang.
constexpr int kHangMs = 120000;

QString clip()
{
    return moviesources::movie("model_clip.mov", "25", "-c:v prores_ks", "", 0.2);
}

// A job that works until it is told to end (finish), stopped or paused as
// the scheduler asks, polling its requests as the conversion does. `seen`
// is the state the worker acts on: 2 working, 3 paused, 0 ended.
class HeldJob : public BaseProcessTask {
public:
    explicit HeldJob(RqTask* task) : task_(task)
    {
        uuid = task->uuid;
        step_names = {"Unknown", "AudioAnalyse", "VideoAnalyse", "VideoProcessing"};
    }
    ~HeldJob() override { stop_and_wait(); }
    const RqTask* get_task() const override { return task_; }

    std::atomic<bool> finish{false};
    std::atomic<uint32_t> seen{2};

protected:
    void coreprocessfunc() override
    {
        begin_step(3);
        step_unit_count = 1;
        for (;;) {
            const uint32_t state = get_state();
            if (rq_task_state_is_stop(state)) {
                set_state(RqTaskState_Canceled);
                seen = 0;
                return;
            }
            if (state == RqTaskState_Paused) {
                // As wait_while_paused, looking every millisecond rather
                // than every 200.
                set_state(RqTaskState_Paused);
                seen = 3;
                while (get_state() == RqTaskState_Paused)
                    QThread::msleep(1);
                if (!rq_task_state_is_stop(get_state()))
                    set_state(RqTaskState_Processing);
                seen = 2;
                continue;
            }
            if (finish)
                break;
            QThread::msleep(1);
        }
        update_progress_count(1);
        close_step_time();
        total_frames = 1;
        processed_frames = 1;
        end_process(false, false);
        seen = 0;
    }

private:
    RqTask* task_ = nullptr;
};

// ---- The model ----

struct ModelTask {
    QString uuid;
    uint32_t codec = 0;
    uint32_t state = RqTaskState_Waiting;
    bool operator==(const ModelTask&) const = default;
};
using Tasks = QList<ModelTask>;

std::string text(const Tasks& tasks)
{
    std::string out;
    for (const ModelTask& t : tasks)
        out += "[" + t.uuid.left(8).toStdString() + " c" + std::to_string(t.codec) + " s" + std::to_string(t.state) + "]";
    return out;
}

Tasks tasks_of(const QList<RqTask*>& tasks)
{
    Tasks out;
    for (const RqTask* t : tasks)
        out << ModelTask{t->uuid, t->setting->vid_codec_hap, t->state};
    return out;
}

// What the file read back gives: a task that was running comes back
// canceled.
Tasks as_read_back(Tasks tasks)
{
    for (ModelTask& t : tasks) {
        if (rq_task_state_is_running(t.state))
            t.state = RqTaskState_Canceled;
    }
    return tasks;
}

int find(const Tasks& tasks, const QString& uuid)
{
    for (int i = 0; i < tasks.size(); ++i) {
        if (tasks[i].uuid == uuid)
            return i;
    }
    return -1;
}

// The queue as the user sees it, its history and its run.
struct Model {
    Tasks shown;
    // The tasks of the file not read yet, in order.
    Tasks unread;
    QList<Tasks> levels;
    QStringList names;
    int current = -1;
    bool running = false;
    // Tasks whose job works (processing or paused).
    QSet<QString> live;
    // An edit, an undo or a redo since the start (a quit during the read
    // then reads the rest, so that the file takes the whole queue).
    bool changed = false;
    // What the tasks that left the rows had come to (a task removed while
    // its job ran ends canceled, unless it had ended already): undo brings
    // them back so, never as they waited.
    QHash<QString, ModelTask> departed;

    void restart(const Tasks& file)
    {
        shown.clear();
        unread = as_read_back(file);
        levels = {Tasks()};
        names = {"Load"};
        current = 0;
        running = false;
        live.clear();
        changed = false;
        departed.clear();
    }
    // Tasks leave the rows: what they came to is kept.
    void depart(const ModelTask& t)
    {
        if (t.state == RqTaskState_Waiting)
            return;
        ModelTask kept = t;
        if (live.contains(t.uuid))
            kept.state = RqTaskState_Canceled;
        departed.insert(t.uuid, kept);
    }
    // The rows removed: true when a job was stopped.
    bool remove_rows(const QList<uint32_t>& rows)
    {
        bool stopped = false;
        Tasks kept;
        for (int i = 0; i < shown.size(); ++i) {
            if (!rows.contains(uint32_t(i))) {
                kept << shown[i];
                continue;
            }
            depart(shown[i]);
            if (live.remove(shown[i].uuid))
                stopped = true;
        }
        shown = kept;
        add_level("Remove tasks");
        return stopped;
    }
    // The tasks read since: below the rows, and in every level.
    void take_read(int count)
    {
        for (int i = 0; i < count; ++i) {
            const ModelTask t = unread.takeFirst();
            shown << t;
            for (Tasks& level : levels)
                level << t;
        }
    }
    void add_level(const QString& name)
    {
        while (levels.size() - 1 > current) {
            levels.removeLast();
            names.removeLast();
        }
        if (levels.size() >= History::kMaxLevels) {
            levels.removeFirst();
            names.removeFirst();
            --current;
        }
        levels << shown;
        names << name;
        ++current;
        changed = true;
    }
    bool step_history(bool undo)
    {
        const int to = undo ? current - 1 : current + 1;
        if (to < 0 || to >= levels.size())
            return false;
        // The levels take the tasks that no longer wait, also those that
        // left the rows.
        for (Tasks& level : levels) {
            for (ModelTask& t : level) {
                const int at = find(shown, t.uuid);
                if (at >= 0) {
                    if (shown[at].state != RqTaskState_Waiting)
                        t = shown[at];
                } else if (const auto gone = departed.constFind(t.uuid); gone != departed.constEnd()) {
                    t = gone.value();
                }
            }
        }
        current = to;
        // Jobs of tasks the level lacks are stopped.
        for (const ModelTask& t : shown) {
            if (find(levels[to], t.uuid) < 0) {
                depart(t);
                live.remove(t.uuid);
            }
        }
        shown = levels[to];
        // A task shown running whose job no longer works was canceled.
        for (ModelTask& t : shown) {
            if (rq_task_state_is_running(t.state) && !live.contains(t.uuid))
                t.state = RqTaskState_Canceled;
        }
        changed = true;
        pause_out_of_order();
        settle_run();
        return true;
    }
    bool has_work() const
    {
        return std::any_of(shown.begin(), shown.end(), [](const ModelTask& t) {
            return rq_task_state_is_running(t.state) || t.state == RqTaskState_Waiting;
        });
    }
    bool has_processing() const
    {
        return std::any_of(shown.begin(), shown.end(),
                           [](const ModelTask& t) { return t.state == RqTaskState_Processing; });
    }
    // A running queue has one processing task while some task waits or is
    // paused: the first of them.
    void start_next()
    {
        if (!running || has_processing())
            return;
        for (ModelTask& t : shown) {
            if (t.state == RqTaskState_Paused || t.state == RqTaskState_Waiting) {
                t.state = RqTaskState_Processing;
                live.insert(t.uuid);
                return;
            }
        }
        running = false;
    }
    void settle_run()
    {
        start_next();
        if (!has_work())
            running = false;
    }
    // A processing task below a waiting or paused one is paused, and the
    // first of them starts.
    void pause_out_of_order()
    {
        if (!running)
            return;
        bool below = false;
        bool paused = false;
        for (ModelTask& t : shown) {
            if (t.state == RqTaskState_Waiting || t.state == RqTaskState_Paused)
                below = true;
            else if (below && t.state == RqTaskState_Processing) {
                t.state = RqTaskState_Paused;
                paused = true;
            }
        }
        if (paused)
            start_next();
    }
};

// ---- The real editor, and the steps ----

enum class Step {
    Add,
    Delete,
    Move,
    Duplicate,
    Edit,
    Undo,
    Redo,
    Play,
    Finish,
    Stop,
    Restart,
    Kill,
    Read,
    EndAmidDelete,
    EndAmidQuestion,
};

const char* step_name(Step step)
{
    switch (step) {
    case Step::Add: return "add";
    case Step::Delete: return "delete";
    case Step::Move: return "move";
    case Step::Duplicate: return "duplicate";
    case Step::Edit: return "edit";
    case Step::Undo: return "undo";
    case Step::Redo: return "redo";
    case Step::Play: return "play";
    case Step::Finish: return "finish";
    case Step::Stop: return "stop";
    case Step::Restart: return "quit and restart";
    case Step::Kill: return "kill a save and restart";
    case Step::Read: return "read on";
    case Step::EndAmidDelete: return "a task ends as its row is deleted";
    case Step::EndAmidQuestion: return "a task ends while a question is open";
    }
    return "?";
}

// Writes `bytes` to the queue file in a child process killed with SIGKILL
// after `delay_us` from the moment it begins the save (or before, when it
// is not there yet).
void killed_save(const QByteArray& bytes, const QString& scratch, int delay_us)
{
    {
        QFile source(scratch);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(bytes);
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    const std::string from = scratch.toStdString();
    const std::string to = GlobalSettings::get_renderqueue_filepath().toStdString();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), "--save-file", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char line[8] = {};
    // The child says when it begins the save.
    (void)!read(out[0], line, sizeof(line) - 1);
    usleep(static_cast<useconds_t>(delay_us));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
}

struct Sequence {
    // A file of `waiting` waiting tasks, or of 0 to 4 tasks, some ended.
    explicit Sequence(uint64_t seed_, int waiting = -1) : seed(seed_), random(seed_)
    {
        auto* queue_settings = &settings;
        RenderQueue queue(nullptr, queue_settings);
        const RqTask prototype(nullptr, clip(), queue_settings);
        for (int i = waiting >= 0 ? waiting : int(pick(5)); i > 0; --i) {
            RqTask* task = RqTask::duplicate(prototype);
            task->setting->vid_codec_hap = pick(4);
            if (waiting < 0 && pick(4) == 0)
                task->state = RqTaskState_Done;
            queue.tasks << task;
        }
        EXPECT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath()));
        model.restart(tasks_of(queue.tasks));
        start_editor();
    }
    ~Sequence() { editor.reset(); }

    uint32_t pick(int n) { return std::uniform_int_distribution<uint32_t>(0, uint32_t(n - 1))(random); }

    void start_editor()
    {
        editor = std::make_unique<QueueEditor>(nullptr, &settings);
        editor->scheduler()->set_job_factory([](RqTask* task, QString*) { return new HeldJob(task); });
        editor->set_load_slice_ms(0);
        editor->start_load();
        settle();
    }

    PoolTasks* pool() const { return editor->findChild<PoolTasks*>("pool"); }

    // Every job does what it was asked (works, pauses, or has ended and its
    // end report was handled), and the reports are handled.
    bool jobs_settled() const
    {
        for (BaseProcessTask* job : pool()->get_tasks()) {
            auto* held = static_cast<HeldJob*>(job);
            const uint32_t asked = job->get_state();
            if (held->finish || rq_task_state_is_stop(asked) || held->seen == 0)
                return false;
            if ((asked == RqTaskState_Paused) != (held->seen == 3))
                return false;
        }
        return true;
    }
    // Runs the event loop until `done` holds, looking often (QTest's own
    // wait sleeps ten milliseconds at a time); false after kHangMs.
    template <class Done>
    static bool wait_for(Done done)
    {
        QDeadlineTimer deadline(kHangMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(200);
        }
        return true;
    }
    void settle()
    {
        for (int round = 0; round < 1000; ++round) {
            if (!wait_for([this] { return jobs_settled(); })) {
                ADD_FAILURE() << "the jobs do not settle";
                return;
            }
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (jobs_settled())
                return;
        }
    }
    // The tasks the editor read since the last step.
    void follow_read()
    {
        int read = 0;
        while (read < model.unread.size() && editor->queue().find_task_by_uuid(model.unread[read].uuid) != nullptr)
            ++read;
        model.take_read(read);
    }

    QList<uint32_t> some_rows(int count)
    {
        QList<uint32_t> rows;
        for (int i = 0; i < count; ++i) {
            if (pick(2) == 0)
                rows << uint32_t(i);
        }
        if (rows.isEmpty() && count > 0)
            rows << pick(count);
        return rows;
    }

    // Makes one step of `kind` on the editor and the model alike; false
    // when the step does not apply now.
    bool make(Step kind)
    {
        follow_read();
        const int count = int(model.shown.size());
        switch (kind) {
        case Step::Add: {
            const uint32_t at = pick(count + 2);
            const ImportReport report = editor->import_files({clip()}, at);
            EXPECT_TRUE(report.title.isEmpty());
            const uint32_t row = std::min<uint32_t>(at, uint32_t(count));
            model.shown.insert(row, tasks_of({editor->queue().tasks[row]}).first());
            model.add_level("Import files");
            return true;
        }
        case Step::Delete: {
            if (count == 0)
                return false;
            const QList<uint32_t> rows = some_rows(count);
            EXPECT_TRUE(editor->remove(rows));
            if (model.remove_rows(rows))
                model.start_next();
            model.settle_run();
            return true;
        }
        case Step::EndAmidDelete:
        case Step::EndAmidQuestion:
            return end_amid(kind == Step::EndAmidQuestion);
        case Step::Move: {
            if (count == 0)
                return false;
            const QList<uint32_t> rows = some_rows(count);
            const uint32_t target = pick(count + 2);
            Tasks above, selected, below;
            for (int i = 0; i < count; ++i) {
                if (rows.contains(uint32_t(i)))
                    selected << model.shown[i];
                else if (uint32_t(i) < target)
                    above << model.shown[i];
                else
                    below << model.shown[i];
            }
            const Tasks moved = above + selected + below;
            const bool moves = editor->move(target, rows);
            if (!moves) {
                // Refused only when it would change nothing.
                EXPECT_EQ(text(moved), text(model.shown)) << "a move was refused";
                return false;
            }
            model.shown = moved;
            model.add_level("Move tasks");
            model.pause_out_of_order();
            return true;
        }
        case Step::Duplicate: {
            if (count == 0)
                return false;
            const QList<uint32_t> rows = some_rows(count);
            const QList<uint32_t> copies = editor->duplicate(rows);
            EXPECT_EQ(copies.size(), rows.size());
            Tasks rebuilt;
            for (int i = 0; i < count; ++i) {
                rebuilt << model.shown[i];
                if (rows.contains(uint32_t(i))) {
                    ModelTask copy = model.shown[i];
                    copy.state = RqTaskState_Waiting;
                    copy.uuid = editor->queue().tasks[rebuilt.size()]->uuid;
                    rebuilt << copy;
                }
            }
            model.shown = rebuilt;
            model.add_level("Duplicate tasks");
            model.pause_out_of_order();
            return true;
        }
        case Step::Edit: {
            QList<uint32_t> rows;
            for (int i = 0; i < count; ++i) {
                if (model.shown[i].state == RqTaskState_Waiting && pick(2) == 0)
                    rows << uint32_t(i);
            }
            if (rows.isEmpty())
                return false;
            const uint32_t codec = pick(4);
            const QList<RqTask*> copies = editor->begin_task_edit(rows);
            EXPECT_EQ(copies.size(), rows.size());
            for (RqTask* copy : copies)
                copy->setting->vid_codec_hap = codec;
            editor->apply_task_edits(copies, false);
            qDeleteAll(copies);
            for (uint32_t row : rows)
                model.shown[row].codec = codec;
            model.add_level("Edit params");
            return true;
        }
        case Step::Undo:
        case Step::Redo: {
            const bool undo = kind == Step::Undo;
            const bool expected = model.step_history(undo);
            EXPECT_EQ(undo ? editor->undo() : editor->redo(), expected);
            return true;
        }
        case Step::Play:
            if (editor->is_loading())
                return false; // Play during a read is a case of its own.
            editor->scheduler()->change_run_state(GlobalControlRq_Running);
            model.running = true;
            model.settle_run();
            return true;
        case Step::Finish: {
            const auto at = std::find_if(model.shown.begin(), model.shown.end(),
                                         [](const ModelTask& t) { return t.state == RqTaskState_Processing; });
            if (at == model.shown.end())
                return false;
            for (BaseProcessTask* job : pool()->get_tasks()) {
                if (job->get_uuid() == at->uuid && job->get_state() == RqTaskState_Processing)
                    static_cast<HeldJob*>(job)->finish = true;
            }
            at->state = RqTaskState_Done;
            model.live.remove(at->uuid);
            model.start_next();
            model.settle_run();
            return true;
        }
        case Step::Stop:
            editor->scheduler()->change_run_state(GlobalControlRq_Stopped);
            editor->scheduler()->stop_all();
            model.running = false;
            for (ModelTask& t : model.shown) {
                if (rq_task_state_is_running(t.state))
                    t.state = RqTaskState_Canceled;
            }
            model.live.clear();
            return true;
        case Step::Restart: {
            const bool read_rest = editor->is_loading() && model.changed;
            editor->stop_jobs_and_save();
            QueueFileWriter::wait_for_all();
            if (read_rest)
                follow_read();
            // Left unread, the rest of the file stays in it.
            const Tasks file = model.shown + model.unread;
            editor.reset();
            check_file(as_read_back(file), "after the quit");
            model.restart(file);
            start_editor();
            return true;
        }
        case Step::Kill:
            return kill_a_save();
        case Step::Read:
            return editor->is_loading();
        }
        return false;
    }

    // The job of the processing task writes its last frame and reports its
    // end while the user deletes its row (the report comes after the
    // removal), or before the user answers the question the delete or a
    // cancel of its row asks. Then undo and redo: the task is done in every
    // level, wherever its row went.
    bool end_amid(bool question)
    {
        const int at = int(std::find_if(model.shown.begin(), model.shown.end(),
                                        [](const ModelTask& t) { return t.state == RqTaskState_Processing; }) -
                           model.shown.begin());
        if (at == model.shown.size())
            return false;
        HeldJob* job = nullptr;
        for (BaseProcessTask* candidate : pool()->get_tasks()) {
            if (candidate->get_uuid() == model.shown[at].uuid && candidate->get_state() == RqTaskState_Processing)
                job = static_cast<HeldJob*>(candidate);
        }
        if (job == nullptr)
            return false;
        QList<uint32_t> rows = some_rows(int(model.shown.size()));
        if (!rows.contains(uint32_t(at))) {
            rows << uint32_t(at);
            std::sort(rows.begin(), rows.end());
        }
        // The window asks first: a task of the rows is unfinished.
        EXPECT_TRUE(editor->has_unfinished_work(rows));
        const QString uuid = model.shown[at].uuid;
        job->finish = true;
        if (!question) {
            // Its end report waits in the event queue while the row goes.
            QDeadlineTimer deadline(kHangMs);
            while (job->seen != 0 && !deadline.hasExpired())
                QThread::usleep(200);
            EXPECT_TRUE(editor->remove(rows));
            model.shown[at].state = RqTaskState_Done;
            model.live.remove(uuid);
            model.remove_rows(rows);
            model.start_next();
            model.settle_run();
        } else {
            // The end comes while the question is open; the next task may
            // start meanwhile.
            model.shown[at].state = RqTaskState_Done;
            model.live.remove(uuid);
            model.start_next();
            model.settle_run();
            settle();
            if (pick(2) == 0) {
                trace += " (delete)";
                EXPECT_TRUE(editor->remove(rows));
                if (model.remove_rows(rows))
                    model.start_next();
            } else {
                trace += " (cancel)";
                bool any = false;
                for (uint32_t row : rows) {
                    ModelTask& t = model.shown[row];
                    if (t.state == RqTaskState_Waiting || rq_task_state_is_running(t.state)) {
                        t.state = RqTaskState_Canceled;
                        model.live.remove(t.uuid);
                        any = true;
                    }
                }
                EXPECT_EQ(editor->cancel(rows), any);
                if (any)
                    model.add_level("Cancel tasks");
                model.start_next();
            }
            model.settle_run();
        }
        settle();
        check(step_name(question ? Step::EndAmidQuestion : Step::EndAmidDelete));
        for (const Step step : {Step::Undo, Step::Redo}) {
            trace += std::string(" ") + step_name(step);
            make(step);
            settle();
            check(step_name(step));
        }
        return true;
    }

    // The queue saved, then one more edit whose save is killed on the way:
    // the file holds one of the two, and the restart shows it.
    bool kill_a_save()
    {
        if (editor->is_loading() || model.running || !model.live.isEmpty() || kills_left <= 0)
            return false;
        --kills_left;
        EXPECT_TRUE(wait_for_saves(*editor));
        const QByteArray before = queue_file();
        EXPECT_EQ(before, editor->queue().save_to_bytes()) << "the file does not hold the queue shown";
        const Model model_before = model;
        const Step edits[] = {Step::Delete, Step::Move, Step::Duplicate, Step::Undo, Step::Redo};
        const Step edit = edits[pick(5)];
        trace += std::string(" (") + step_name(edit) + ")";
        make(edit);
        settle();
        EXPECT_TRUE(wait_for_saves(*editor));
        const QByteArray after = queue_file();
        const Model model_after = model;
        editor.reset();
        // The program dies while it writes `after` over `before`.
        QString reason;
        EXPECT_TRUE(save_file_bytes(GlobalSettings::get_renderqueue_filepath(), before, &reason));
        killed_save(after, config.dir.filePath("next_save"), int(pick(4000)));
        const QByteArray left = queue_file();
        EXPECT_TRUE(left == before || left == after) << "the file holds neither save (" << left.size() << " bytes)";
        model = left == after ? model_after : model_before;
        const Tasks file = model.shown;
        check_file(file, "after the kill");
        model.restart(file);
        start_editor();
        return true;
    }

    void check_file(const Tasks& expected, const char* when)
    {
        RenderQueue read(nullptr, &settings);
        read.load_from_file(GlobalSettings::get_renderqueue_filepath());
        EXPECT_EQ(text(tasks_of(read.tasks)), text(expected)) << when;
    }

    void check(const char* what)
    {
        follow_read();
        EXPECT_EQ(text(tasks_of(editor->queue().tasks)), text(model.shown)) << "after " << what;
        EXPECT_EQ(editor->scheduler()->is_running(), model.running) << "after " << what;
        const History& history = editor->history();
        EXPECT_EQ(history.can_undo(), model.current > 0) << "after " << what;
        EXPECT_EQ(history.can_redo(), model.current < model.levels.size() - 1) << "after " << what;
        if (model.current > 0) {
            EXPECT_EQ(history.get_undo_name(), model.names[model.current]) << "after " << what;
        }
    }

    // Draws and makes steps until `length` of them were made.
    void play(int length)
    {
        static const struct {
            Step step;
            int weight;
        } table[] = {{Step::Add, 6},    {Step::Delete, 7},  {Step::Move, 9},   {Step::Duplicate, 6},
                     {Step::Edit, 7},   {Step::Undo, 12},   {Step::Redo, 8},   {Step::Play, 7},
                     {Step::Finish, 9}, {Step::Stop, 3},    {Step::Restart, 4}, {Step::Kill, 1},
                     {Step::Read, 8},   {Step::EndAmidDelete, 4}, {Step::EndAmidQuestion, 4}};
        int total = 0;
        for (const auto& row : table)
            total += row.weight;
        for (int made = 0, tries = 0; made < length && tries < 20 * length; ++tries) {
            int draw = int(pick(total));
            Step step = Step::Read;
            for (const auto& row : table) {
                if ((draw -= row.weight) < 0) {
                    step = row.step;
                    break;
                }
            }
            trace += std::string(" ") + step_name(step);
            if (!make(step)) {
                trace += "(-)";
                continue;
            }
            ++made;
            settle();
            check(step_name(step));
            if (::testing::Test::HasFailure())
                return;
        }
        // The end is a quit: the file takes what the rows show.
        make(Step::Restart);
        check("the last restart");
    }

    uint64_t seed;
    std::mt19937_64 random;
    ConfigFolder config;
    GlobalSettings settings;
    std::unique_ptr<QueueEditor> editor;
    Model model;
    std::string trace;
    int kills_left = 1;
};

uint64_t env_number(const char* name, uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// One sequence; on failure its seed and its steps.
void run_sequence(uint64_t seed, int length, bool may_kill)
{
    Sequence run(seed);
    run.kills_left = may_kill ? 1 : 0;
    run.play(length);
    if (::testing::Test::HasFailure())
        ADD_FAILURE() << "seed " << seed << " (replay: VANTOREL_QUEUE_SEED=" << seed << "):" << run.trace;
}

// The saves of the program under test are not flushed to the disk: what
// a kill leaves is checked on the child, which flushes as the program does.
class NoFlush {
public:
    NoFlush() : saved_(platform::set_sync_call([](int) { return 0; })) {}
    ~NoFlush() { platform::set_sync_call(saved_); }
    NoFlush(const NoFlush&) = delete;
    NoFlush& operator=(const NoFlush&) = delete;

private:
    platform::SyncCall saved_;
};

#define REQUIRE_SOURCE_TOOLS() REQUIRE_TOOLS("ffmpeg")

} // namespace

TEST(QueueModel, GeneratedSequencesKeepTheRowsAndTheFileEqualToTheModel)
{
    REQUIRE_SOURCE_TOOLS();
    ASSERT_FALSE(clip().isEmpty());
    const NoFlush no_flush;
    if (const uint64_t replay = env_number("VANTOREL_QUEUE_SEED", 0); replay != 0) {
        run_sequence(replay, 2 + int(replay % 14), true);
        return;
    }
    const uint64_t first = env_number("VANTOREL_QUEUE_FIRST_SEED", 1);
    const uint64_t sequences = env_number("VANTOREL_QUEUE_SEQUENCES", 1000);
    for (uint64_t seed = first; seed < first + sequences; ++seed) {
        // One sequence in 25 kills a save (each costs a child process).
        run_sequence(seed, 2 + int(seed % 14), seed % 25 == 0);
        if (::testing::Test::HasFailure())
            return;
    }
}

// Fixed sequences of faults seen before: Ctrl+Z right after the start,
// an undo followed by a quit, a redo while a task runs.
TEST(QueueModel, RegressionSequences)
{
    REQUIRE_SOURCE_TOOLS();
    const NoFlush no_flush;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"undo right after the start", {Step::Undo, Step::Undo}},
        {"undo right after the start, while the file is read", {Step::Undo, Step::Read, Step::Undo}},
        {"undo right after the start of a run", {Step::Play, Step::Undo, Step::Finish}},
        {"undo then quit", {Step::Delete, Step::Undo, Step::Restart}},
        {"redo during a run", {Step::Delete, Step::Undo, Step::Play, Step::Redo, Step::Finish, Step::Restart}},
        {"a removed running task brought back", {Step::Play, Step::Delete, Step::Undo, Step::Finish, Step::Restart}},
        {"an edit during the read, then quit", {Step::Restart, Step::Move, Step::Restart}},
        {"a task ends as its row is deleted", {Step::Play, Step::EndAmidDelete, Step::Undo, Step::Restart}},
        {"a task ends while a question is open", {Step::Play, Step::EndAmidQuestion, Step::Undo, Step::Finish}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sequence run(7, 3);
        for (Step step : c.steps) {
            run.trace += std::string(" ") + step_name(step);
            run.make(step);
            run.settle();
            run.check(step_name(step));
        }
        run.make(Step::Restart);
        run.check("the last restart");
        if (::testing::Test::HasFailure())
            ADD_FAILURE() << c.name << ":" << run.trace;
    }
}
