// The queue editor without any window. Every edit is one transaction: the
// change, one history level, the render-queue file written with what the
// rows are told to show, the run state told; an edit that changes nothing
// does none of it. And the rows that must tell the truth: a cancel confirmed
// after its task finished, a done task's bar after its end and after a
// restart, the states saved right after undo and redo while jobs run.
#include "queue/queue_editor.h"

#include "queue/history.h"
#include "queue/pool_tasks.h"
#include "queue/progress_report.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "tests/queue/config_folder.h"
#include "tests/queue/gated_job.h"
#include "tests/qstring_print.h"
#include "tests/movie_sources.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;

QString clip()
{
    return moviesources::movie("editor_clip.mov", "25", "-c:v prores_ks", "", 0.4);
}

// The queue file of one task per state is read by a new editor, as at
// start-up; states the file cannot hold (processing, paused) are set after.
// What the editor tells whoever shows the queue is recorded.
struct EditorRig {
    explicit EditorRig(const QList<uint32_t>& states)
    {
        {
            RenderQueue queue(nullptr, &settings);
            for (uint32_t state : states) {
                auto* task = new RqTask(nullptr, clip(), &settings);
                task->state = rq_task_state_is_running(state) ? uint32_t(RqTaskState_Waiting) : state;
                queue.tasks.append(task);
            }
            EXPECT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath()));
        }
        Setting fast(nullptr);
        fast.name = "Fast";
        fast.vid_codec_hap = HAPCodec_HAPQ;
        EXPECT_TRUE(settings.presets->add_preset(fast, true));

        editor = std::make_unique<QueueEditor>(nullptr, &settings);
        editor->load();
        for (int i = 0; i < states.size() && i < queue().count(); ++i) {
            if (rq_task_state_is_running(states[i]))
                queue().tasks[i]->state = states[i];
        }
        QueueEditor* e = editor.get();
        QObject::connect(e->scheduler(), &RenderScheduler::run_state_changed, e,
                         [this](GlobalControlRqState state, bool work) {
                             ++run_reports;
                             shown_state = state;
                             shown_work = work;
                         });
        QObject::connect(e, &QueueEditor::rows_inserted, e, [this] { shown << "inserted"; });
        QObject::connect(e, &QueueEditor::rows_removed, e, [this] { shown << "removed"; });
        QObject::connect(e, &QueueEditor::rows_moved, e, [this] { shown << "moved"; });
        QObject::connect(e, &QueueEditor::rows_rebuilt, e, [this] { shown << "rebuilt"; });
        QObject::connect(e, &QueueEditor::tasks_changed, e, [this](const QList<RqTask*>& tasks) {
            shown << "changed";
            changed << tasks;
        });
    }
    ~EditorRig()
    {
        // A job held at a gate could not see the stop of the teardown.
        open_gates();
        editor.reset();
    }
    // The gates of the jobs still in the pool (the pool deletes a job at
    // its end).
    void open_gates() const
    {
        for (BaseProcessTask* job : pool()->get_tasks()) {
            if (auto* gated = dynamic_cast<GatedJob*>(job))
                gated->open_gates();
        }
    }

    const RenderQueue& queue() const { return editor->queue(); }
    PoolTasks* pool() const { return editor->findChild<PoolTasks*>("pool"); }
    RenderScheduler* scheduler() const { return editor->scheduler(); }
    RqTask* task(int i) const { return queue().tasks[i]; }
    uint32_t state(int i) const { return queue().tasks[i]->state; }
    QList<uint32_t> states() const
    {
        QList<uint32_t> out;
        for (const RqTask* t : queue().tasks)
            out << t->state;
        return out;
    }
    bool wait_pool_empty() const
    {
        return QTest::qWaitFor([&] { return pool()->get_tasks().isEmpty(); }, kWaitMs);
    }
    // Every job is a gated one of `frames` frames (held before frame
    // `gate_at`, 0 for none); the first `free_jobs` have no gate.
    void use_gated_jobs(uint32_t frames, uint32_t gate_at = 0, int free_jobs = 0)
    {
        scheduler()->set_job_factory([this, frames, gate_at, free_jobs](RqTask* t, QString*) {
            auto* job = new GatedJob(t, frames);
            if (static_cast<int>(jobs.size()) >= free_jobs)
                job->gate_at = gate_at;
            jobs.push_back(job);
            return job;
        });
    }

    ConfigFolder config;
    GlobalSettings settings;
    std::unique_ptr<QueueEditor> editor;
    // In start order; owned by the pool, which deletes each at its end.
    std::vector<GatedJob*> jobs;
    QStringList shown;
    QList<RqTask*> changed;
    int run_reports = 0;
    GlobalControlRqState shown_state = GlobalControlRq_Stopped;
    bool shown_work = false;
};

#define REQUIRE_SOURCE_TOOLS() REQUIRE_TOOLS("ffmpeg")

} // namespace

TEST(QueueEditor, EachEditIsOneTransactionAndAnEditThatChangesNothingIsNone)
{
    REQUIRE_SOURCE_TOOLS();
    using Edit = std::function<bool(EditorRig&)>;
    const uint32_t wait = RqTaskState_Waiting;
    const uint32_t done = RqTaskState_Done;
    const struct {
        const char* name;
        QList<uint32_t> states;
        Edit edit;
        const char* level; // null: no level, nothing saved, nothing shown
        bool saved;
        QStringList shown;
    } cases[] = {
        {"cancel", {wait, done}, [](EditorRig& r) { return r.editor->cancel({0, 1}); }, "Cancel tasks", true,
         {"changed"}},
        {"cancel of a done task", {wait, done}, [](EditorRig& r) { return r.editor->cancel({1}); }, nullptr, false,
         {}},
        {"remove", {wait, done}, [](EditorRig& r) { return r.editor->remove({1}); }, "Remove tasks", true,
         {"removed"}},
        {"remove of no row", {wait}, [](EditorRig& r) { return r.editor->remove({}); }, nullptr, false, {}},
        {"duplicate", {wait, done}, [](EditorRig& r) { return !r.editor->duplicate({0}).isEmpty(); },
         "Duplicate tasks", true, {"rebuilt"}},
        {"move", {wait, wait}, [](EditorRig& r) { return r.editor->move(0, {1}); }, "Move tasks", true, {"moved"}},
        {"move that changes nothing", {wait, wait}, [](EditorRig& r) { return r.editor->move(1, {1}); }, nullptr,
         false, {}},
        {"reset status", {wait, done}, [](EditorRig& r) { return !r.editor->reset_status({1}).isEmpty(); },
         "Reset Status", true, {"changed"}},
        {"preset", {wait, wait}, [](EditorRig& r) { return r.editor->set_preset("Fast", {1}); }, "Set preset", true,
         {"changed"}},
        {"unknown preset", {wait}, [](EditorRig& r) { return r.editor->set_preset("Gone", {0}); }, nullptr, false,
         {}},
        // A row's output path is saved with the next saved edit.
        {"output path of a row", {wait},
         [](EditorRig& r) { return r.editor->set_output_path_of_row(0, r.config.dir.filePath("row_out.mov"), 0); },
         "Set output path", false, {"changed"}},
        {"output path of a task",
         {wait},
         [](EditorRig& r) {
             return r.editor->set_output_path_of_task(r.task(0)->uuid, r.config.dir.filePath("info_out.mov"), 0);
         },
         "Set output path", true, {"changed"}},
        {"import", {wait},
         [](EditorRig& r) { return r.editor->import_files({clip()}, 0).title.isEmpty(); }, "Import files", true,
         {"inserted"}},
        {"import of a missing file", {wait},
         [](EditorRig& r) { return r.editor->import_files({"/nonexistent/gone.mov"}, 0).title == "Import Error"; },
         "Import files", true, {}},
        {"task edits",
         {wait, wait},
         [](EditorRig& r) {
             const QList<RqTask*> copies = r.editor->begin_task_edit({0, 1});
             for (RqTask* copy : copies)
                 copy->setting->vid_codec_hap = HAPCodec_HAPA;
             const bool edited = r.editor->apply_task_edits(copies, false).size() == 2;
             qDeleteAll(copies);
             return edited && r.task(1)->setting->vid_codec_hap == uint32_t(HAPCodec_HAPA);
         },
         "Edit params", true, {"rebuilt"}},
        {"task edits with a done task", {wait, done},
         [](EditorRig& r) { return !r.editor->begin_task_edit({0, 1}).isEmpty(); }, nullptr, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig(c.states);
        const QStringList levels_before = rig.editor->history().names;
        ASSERT_EQ(levels_before, QStringList({"Load"}));
        const QByteArray file_before = saved_file(*rig.editor);

        EXPECT_EQ(c.edit(rig), c.level != nullptr);
        EXPECT_EQ(rig.shown, c.shown);
        if (c.level == nullptr) {
            // Every task keeps its state, in the queue and in the file.
            EXPECT_EQ(rig.states(), c.states);
            EXPECT_EQ(saved_states(*rig.editor), c.states);
            EXPECT_EQ(rig.editor->history().names, levels_before);
            EXPECT_EQ(saved_file(*rig.editor), file_before);
            EXPECT_EQ(rig.run_reports, 0);
            continue;
        }
        EXPECT_EQ(rig.editor->history().names, levels_before + QStringList{c.level});
        // The run controls hear the state of the run and whether work is left.
        EXPECT_GE(rig.run_reports, 1);
        EXPECT_EQ(rig.shown_state, rig.scheduler()->get_run_state());
        EXPECT_EQ(rig.shown_work, rig.queue().has_work());
        if (c.saved) {
            EXPECT_EQ(saved_file(*rig.editor), rig.queue().save_to_bytes());
        } else {
            EXPECT_EQ(saved_file(*rig.editor), file_before);
        }
    }
}

// The cancel question is asked while a task runs; the task may finish before
// the user answers. The cancel then reaches only the tasks still unfinished:
// the finished one keeps its state, on its row and in the file.
TEST(QueueEditor, ACancelConfirmedAfterItsTaskFinishedCancelsOnlyWhatIsUnfinished)
{
    REQUIRE_SOURCE_TOOLS();
    EditorRig rig({RqTaskState_Waiting, RqTaskState_Waiting});
    // The first job runs through, the second stays at work.
    rig.use_gated_jobs(5, 2, 1);
    rig.scheduler()->change_run_state(GlobalControlRq_Running);
    ASSERT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
    // What the window asks before cancelling.
    EXPECT_TRUE(rig.editor->has_unfinished_work({0, 1}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state(1) == RqTaskState_Processing; }, kWaitMs));
    ASSERT_EQ(rig.state(0), uint32_t(RqTaskState_Done));
    rig.changed.clear();
    EXPECT_TRUE(rig.editor->cancel({0, 1}));
    EXPECT_EQ(rig.states(), QList<uint32_t>({RqTaskState_Done, RqTaskState_Canceled}));
    EXPECT_EQ(rig.changed, QList<RqTask*>({rig.task(1)}));
    EXPECT_EQ(saved_states(*rig.editor), QList<uint32_t>({RqTaskState_Done, RqTaskState_Canceled}));
    EXPECT_EQ(rig.editor->history().names.last(), "Cancel tasks");

    // The same answer once nothing is left unfinished changes nothing.
    EXPECT_FALSE(rig.editor->cancel({0}));
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Done));
    rig.open_gates();
    ASSERT_TRUE(rig.wait_pool_empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rig.states(), QList<uint32_t>({RqTaskState_Done, RqTaskState_Canceled}));
    EXPECT_EQ(saved_states(*rig.editor), QList<uint32_t>({RqTaskState_Done, RqTaskState_Canceled}));
}

// A done task's movie is complete: its bar is full on its row and in the
// file, also when the last report of its job came after the end was saved,
// and when an older file kept a bar short of it.
TEST(QueueEditor, ADoneTaskShowsAndSavesAFullBar)
{
    REQUIRE_SOURCE_TOOLS();
    {
        SCOPED_TRACE("a run to its end");
        EditorRig rig({RqTaskState_Waiting});
        rig.use_gated_jobs(20);
        rig.scheduler()->change_run_state(GlobalControlRq_Running);
        ASSERT_TRUE(rig.wait_pool_empty());
        // The job's last reports, posted before it was deleted.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(rig.state(0), uint32_t(RqTaskState_Done));
        EXPECT_EQ(rig.task(0)->progress->percent, 100u);
        // That report's save comes within a second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.editor->is_saving(); }, kWaitMs));
        RenderQueue saved(nullptr, &rig.settings);
        saved.load_from_file(GlobalSettings::get_renderqueue_filepath());
        ASSERT_EQ(saved.count(), 1);
        EXPECT_EQ(saved.tasks[0]->progress->percent, 100u);
        EXPECT_EQ(saved_file(*rig.editor), rig.queue().save_to_bytes());
    }
    {
        SCOPED_TRACE("a file of an older run");
        ConfigFolder config;
        GlobalSettings settings;
        {
            RenderQueue queue(nullptr, &settings);
            for (uint32_t state : {RqTaskState_Done, RqTaskState_DoneWithWarnings, RqTaskState_Error}) {
                auto* task = new RqTask(nullptr, clip(), &settings);
                task->state = state;
                task->progress->percent = 62;
                task->progress->elapsed_time = "3s";
                queue.tasks.append(task);
            }
            ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath()));
        }
        QueueEditor editor(nullptr, &settings);
        editor.load();
        ASSERT_EQ(editor.queue().count(), 3);
        EXPECT_EQ(editor.queue().tasks[0]->progress->percent, 100u);
        EXPECT_EQ(editor.queue().tasks[1]->progress->percent, 100u);
        // A task in error stopped where it stopped.
        EXPECT_EQ(editor.queue().tasks[2]->progress->percent, 62u);
    }
}

// A move puts a waiting task above the running one, which is paused while
// the other starts; undo and redo swap them back and forth. Each time the
// file holds the states the rows show: one running, one paused.
TEST(QueueEditor, UndoAndRedoWhileJobsRunSaveTheStatesTheRowsShow)
{
    REQUIRE_SOURCE_TOOLS();
    EditorRig rig({RqTaskState_Waiting, RqTaskState_Waiting});
    rig.use_gated_jobs(30, 2);
    rig.scheduler()->change_run_state(GlobalControlRq_Running);
    const QString a = rig.task(0)->uuid;
    ASSERT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));

    ASSERT_TRUE(rig.editor->move(0, {1}));
    const QList<uint32_t> one_runs{RqTaskState_Processing, RqTaskState_Paused};
    EXPECT_EQ(rig.states(), one_runs);
    EXPECT_EQ(saved_states(*rig.editor), one_runs);

    const struct {
        const char* name;
        bool undo;
        int a_row;
    } steps[] = {{"undo", true, 0}, {"redo", false, 1}, {"undo again", true, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const QByteArray file_before = saved_file(*rig.editor);
        ASSERT_TRUE(step.undo ? rig.editor->undo() : rig.editor->redo());
        EXPECT_EQ(rig.queue().index_of_uuid(a), step.a_row);
        EXPECT_EQ(rig.states(), one_runs);
        EXPECT_EQ(saved_states(*rig.editor), one_runs);
        EXPECT_NE(saved_file(*rig.editor), file_before);
        EXPECT_EQ(rig.jobs.size(), 2u);
    }
    rig.open_gates();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.state(0) == RqTaskState_Done && rig.state(1) == RqTaskState_Done; }, kWaitMs));
}

// Undo and redo of an idle queue are edits: each is saved at once, and
// the file holds the order the rows show.
TEST(QueueEditor, UndoAndRedoOfAnIdleQueueAreSavedAsEdits)
{
    REQUIRE_SOURCE_TOOLS();
    EditorRig rig({RqTaskState_Waiting, RqTaskState_Waiting});
    const QByteArray as_read = saved_file(*rig.editor);
    ASSERT_TRUE(rig.editor->move(0, {1}));
    const QByteArray after_move = saved_file(*rig.editor);
    ASSERT_NE(after_move, as_read);
    rig.shown.clear();
    ASSERT_TRUE(rig.editor->undo());
    EXPECT_EQ(rig.shown, QStringList({"rebuilt"}));
    EXPECT_EQ(rig.editor->history().get_redo_name(), "Move tasks");
    EXPECT_EQ(saved_file(*rig.editor), as_read);
    ASSERT_TRUE(rig.editor->redo());
    EXPECT_EQ(saved_file(*rig.editor), after_move);
    // Nothing to redo: nothing is written.
    EXPECT_FALSE(rig.editor->redo());
    EXPECT_FALSE(rig.editor->is_saving());
    EXPECT_EQ(saved_file(*rig.editor), after_move);
}

// The render-queue file is read and written within one limit: a file at the
// limit, written by the editor, is read back whole; an edit that would pass
// it is refused with a message and leaves the queue, the history and the
// file as they were; no task starts when its end could pass it.
TEST(QueueEditor, AFileAtTheLimitIsReadBackWholeAndEditsPastItAreRefused)
{
    REQUIRE_SOURCE_TOOLS();
    EditorRig rig({RqTaskState_Waiting, RqTaskState_Done});
    auto* queue = rig.editor->findChild<RenderQueue*>("render_queue");
    ASSERT_NE(queue, nullptr);
    ASSERT_FALSE(rig.editor->duplicate({1}).isEmpty());
    const QByteArray at_limit = saved_file(*rig.editor);
    ASSERT_EQ(at_limit, queue->save_to_bytes());
    queue->max_file_bytes = at_limit.size();
    {
        RenderQueue read_back(nullptr, &rig.settings);
        read_back.max_file_bytes = at_limit.size();
        read_back.load_from_file(GlobalSettings::get_renderqueue_filepath());
        EXPECT_TRUE(read_back.unread_notice.isEmpty()) << read_back.unread_notice.toStdString();
        EXPECT_EQ(read_back.save_to_bytes(), at_limit);
    }

    using Edit = std::function<bool(EditorRig&)>;
    const struct {
        const char* name;
        Edit edit;
        const char* what;
    } cases[] = {
        {"duplicate", [](EditorRig& r) { return !r.editor->duplicate({0}).isEmpty(); },
         "The tasks are not duplicated."},
        {"import", [](EditorRig& r) { return r.editor->import_files({clip()}, 0).title.isEmpty(); },
         "The files are not added."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList levels = rig.editor->history().names;
        QSignalSpy refused(rig.editor.get(), &QueueEditor::refused);
        rig.shown.clear();
        c.edit(rig);
        ASSERT_EQ(refused.size(), 1);
        const QString text = refused.first().first().toString();
        EXPECT_TRUE(text.startsWith("The render queue is too large : its file would take ")) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::number(at_limit.size()) + " bytes the program reads. " + c.what)) << text.toStdString();
        EXPECT_EQ(rig.queue().count(), 3);
        EXPECT_EQ(rig.shown, QStringList());
        EXPECT_EQ(rig.editor->history().names, levels);
        EXPECT_EQ(saved_file(*rig.editor), at_limit);
    }

    // The next task's end could pass the limit: the run stops before it.
    QSignalSpy refused(rig.editor.get(), &QueueEditor::refused);
    rig.scheduler()->change_run_state(GlobalControlRq_Running);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.first().first().toString().startsWith("The render queue is too large to start the next task"));
    EXPECT_EQ(rig.states(), QList<uint32_t>({RqTaskState_Waiting, RqTaskState_Done, RqTaskState_Waiting}));
    EXPECT_EQ(rig.scheduler()->get_run_state(), GlobalControlRq_Stopped);
    EXPECT_TRUE(rig.pool()->get_tasks().isEmpty());
    EXPECT_EQ(saved_file(*rig.editor), at_limit);
}

// A file refused at start-up (past the limit) is kept aside, and the queue
// that lacks its tasks never replaces it: not at quit, not while it runs;
// the user's first edit makes the queue the file's again.
TEST(QueueEditor, AFileRefusedAtStartUpIsNotWrittenOverByTheEmptyQueue)
{
    REQUIRE_SOURCE_TOOLS();
    ConfigFolder config;
    GlobalSettings settings;
    const QString path = GlobalSettings::get_renderqueue_filepath();
    QByteArray refused_file;
    {
        RenderQueue queue(nullptr, &settings);
        for (int i = 0; i < 3; ++i)
            queue.tasks << new RqTask(nullptr, clip(), &settings);
        ASSERT_TRUE(queue.save_to_file(path));
        refused_file = queue_file();
    }
    {
        QueueEditor editor(nullptr, &settings);
        editor.findChild<RenderQueue*>("render_queue")->max_file_bytes = refused_file.size() - 1;
        editor.load();
        EXPECT_EQ(editor.queue().count(), 0);
        EXPECT_TRUE(editor.queue().unread_notice.contains("file too large")) << editor.queue().unread_notice.toStdString();
        editor.scheduler()->change_run_state(GlobalControlRq_Running);
        editor.stop_jobs_and_save();
        EXPECT_EQ(saved_file(editor), refused_file);
        EXPECT_EQ(QFile(path + ".bak").size(), refused_file.size());

        editor.import_files({clip()}, 0);
        EXPECT_EQ(saved_file(editor), editor.queue().save_to_bytes());
        EXPECT_EQ(editor.queue().count(), 1);
    }
}
