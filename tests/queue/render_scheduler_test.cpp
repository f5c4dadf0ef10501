// The render scheduler without any window: the order in which tasks start,
// pause and resume, the pause of a task an edit left behind, what an ended
// task gives (sounds, messages, the next start), errors, a cancel at the
// very end of a job, and undo and redo while a job runs. Real conversions of
// short clips where the order of starts matters; a job held at a gate where
// a test needs a job to stay at one point.
#include "queue/render_scheduler.h"

#include "queue/history.h"
#include "queue/pool_tasks.h"
#include "queue/queue_file_writer.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "queue/task_keeper.h"
#include "settings/global_settings.h"
#include "tests/log_lines.h"
#include "tests/qstring_print.h"
#include "tests/queue/config_folder.h"
#include "tests/queue/gated_job.h"
#include "tests/movie_sources.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;

QString clip(const QString& name, double seconds = 0.4)
{
    return moviesources::movie(name, "25", "-c:v prores_ks", "", seconds);
}

// A queue of tasks on short clips with the pool, keeper and scheduler the
// window would have, recording what the scheduler asks the window for.
struct Rig {
    explicit Rig(int task_count, double seconds = 0.4)
    {
        queue = new RenderQueue(nullptr, &settings);
        keeper = new TaskKeeper(nullptr, &pool);
        queue->keeper = keeper;
        for (int i = 0; i < task_count; ++i) {
            const QString src = clip(QString("sched_%1_%2.mov").arg(i).arg(seconds), seconds);
            // Each task writes a movie of a free name beside its source.
            queue->tasks.append(new RqTask(nullptr, src, &settings));
        }
        scheduler = std::make_unique<RenderScheduler>(nullptr, queue, &pool, keeper);
        QObject::connect(scheduler.get(), &RenderScheduler::run_state_changed, scheduler.get(),
                         [this](GlobalControlRqState state, bool work) {
                             shown_state = state;
                             shown_work = work;
                         });
        auto note = [this](const QString& what) { return [this, what] { heard.append(what); }; };
        auto note_name = [this](const QString& what) {
            return [this, what](const QString& name) { heard.append(what + " " + name); };
        };
        QObject::connect(scheduler.get(), &RenderScheduler::error_sound_due, scheduler.get(), note("error sound"));
        QObject::connect(scheduler.get(), &RenderScheduler::end_of_queue_sound_due, scheduler.get(),
                         note("end sound"));
        QObject::connect(scheduler.get(), &RenderScheduler::end_of_queue_notice_due, scheduler.get(),
                         note("end notice"));
        QObject::connect(scheduler.get(), &RenderScheduler::task_done_notice_due, scheduler.get(),
                         note_name("done"));
        QObject::connect(scheduler.get(), &RenderScheduler::task_warning_notice_due, scheduler.get(),
                         note_name("warning"));
        QObject::connect(scheduler.get(), &RenderScheduler::task_error_notice_due, scheduler.get(),
                         note_name("error"));
        QObject::connect(scheduler.get(), &RenderScheduler::tasks_changed, scheduler.get(),
                         [this](const QList<RqTask*>& tasks) {
                             for (const RqTask* t : tasks) {
                                 if (t->state == RqTaskState_Processing)
                                     started.append(t->uuid);
                             }
                         });
    }
    ~Rig()
    {
        // A job held at a gate could not see the stop.
        for (BaseProcessTask* job : pool.get_tasks()) {
            if (auto* gated = dynamic_cast<GatedJob*>(job))
                gated->open_gates();
        }
        pool.stop_all_and_wait();
        while (!pool.get_tasks().isEmpty())
            pool.remove_job(pool.get_tasks().first());
        scheduler->set_tearing_down();
        QCoreApplication::sendPostedEvents(scheduler.get(), QEvent::MetaCall);
        scheduler.reset();
        delete queue;
        delete keeper;
    }

    // Every job is a gated one of `frames` frames, listed in start order.
    void use_gated_jobs(uint32_t frames, uint32_t gate_at = 0)
    {
        scheduler->set_job_factory([this, frames, gate_at](RqTask* task, QString*) {
            auto* job = new GatedJob(task, frames);
            job->gate_at = gate_at;
            jobs.push_back(job);
            return job;
        });
    }

    RqTask* task(int i) const { return queue->tasks[i]; }
    uint32_t state(int i) const { return queue->tasks[i]->state; }
    bool wait_state(int i, uint32_t s) const
    {
        return QTest::qWaitFor([&] { return state(i) == s; }, kWaitMs);
    }
    bool wait_pool_empty()
    {
        return QTest::qWaitFor([&] { return pool.get_tasks().isEmpty(); }, kWaitMs);
    }
    int index_of(const QString& uuid) const { return queue->index_of_uuid(uuid); }

    ConfigFolder config;
    GlobalSettings settings;
    PoolTasks pool;
    TaskKeeper* keeper = nullptr;
    RenderQueue* queue = nullptr;
    std::unique_ptr<RenderScheduler> scheduler;
    // In start order; owned by the pool, which deletes each at its end.
    std::vector<GatedJob*> jobs;
    GlobalControlRqState shown_state = GlobalControlRq_Stopped;
    bool shown_work = false;
    QStringList heard;
    QStringList started;
};

#define REQUIRE_SOURCE_TOOLS() REQUIRE_TOOLS("ffmpeg")

} // namespace

TEST(RenderScheduler, RealRendersStartOneAtATimeInQueueOrderAndTheLastEndStopsTheRun)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(3);
    // A task that has ended already is passed over.
    rig.task(1)->state = RqTaskState_Done;
    const QString first = rig.task(0)->uuid;
    const QString third = rig.task(2)->uuid;
    int most_at_once = 0;
    QObject::connect(rig.scheduler.get(), &RenderScheduler::task_state_reported, rig.scheduler.get(), [&] {
        int processing = 0;
        for (const RqTask* t : rig.queue->tasks)
            processing += t->state == RqTaskState_Processing ? 1 : 0;
        most_at_once = std::max(most_at_once, processing);
    });
    testsupport::LogLines log;

    rig.scheduler->change_run_state(GlobalControlRq_Running);
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
    EXPECT_EQ(rig.state(2), uint32_t(RqTaskState_Waiting));
    EXPECT_EQ(rig.pool.get_tasks().size(), 1);
    ASSERT_TRUE(rig.wait_state(2, RqTaskState_Done)) << rig.state(2) << " " << rig.task(2)->get_logs().join("\n").toStdString();
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Done));
    EXPECT_EQ(rig.started, QStringList({first, third}));
    EXPECT_LE(most_at_once, 1);
    EXPECT_TRUE(rig.wait_pool_empty());
    for (int i : {0, 2}) {
        const QStringList outputs = rig.task(i)->get_output_paths();
        ASSERT_FALSE(outputs.isEmpty());
        EXPECT_TRUE(QFile::exists(outputs.first())) << outputs.first().toStdString();
    }
    // The first end leaves work: its message and the next start; the last
    // gives the end-of-queue sound and message and stops the run.
    const QString name0 = rig.task(0)->get_src_display_name();
    EXPECT_EQ(rig.heard, QStringList({"done " + name0, "end sound", "end notice"}));
    EXPECT_EQ(rig.scheduler->get_run_state(), GlobalControlRq_Stopped);
    EXPECT_EQ(rig.shown_state, GlobalControlRq_Stopped);
    EXPECT_FALSE(rig.shown_work);
    // Looking for a task's job before it starts and after it ends is part of
    // every run, not a fault worth a line.
    EXPECT_FALSE(log.has("Can't find task")) << log.lines().join('\n').toStdString();
    // The queue file holds the ended states once written.
    ASSERT_TRUE(wait_for_saves(*rig.scheduler));
    RenderQueue saved(nullptr, &rig.settings);
    saved.load_from_file(GlobalSettings::get_renderqueue_filepath());
    ASSERT_EQ(saved.count(), 3);
    EXPECT_EQ(saved.tasks[2]->state, uint32_t(RqTaskState_Done));
}

TEST(RenderScheduler, NothingStartsUnlessRunningAndTheEditorIsClosed)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(1);
    rig.use_gated_jobs(20);
    QFile::remove(GlobalSettings::get_renderqueue_filepath());
    rig.scheduler->try_start_next_task();
    // Saved on every try, also when nothing starts.
    ASSERT_TRUE(wait_for_saves(*rig.scheduler));
    EXPECT_TRUE(QFile::exists(GlobalSettings::get_renderqueue_filepath()));
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Waiting));

    rig.scheduler->set_edit_dialog_open(true);
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Waiting));
    rig.scheduler->set_edit_dialog_open(false);
    rig.scheduler->try_start_next_task();
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
    ASSERT_TRUE(rig.wait_state(0, RqTaskState_Done));

    // Running with nothing left: the run goes back to stopped.
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    EXPECT_EQ(rig.scheduler->get_run_state(), GlobalControlRq_Stopped);
    EXPECT_EQ(rig.shown_state, GlobalControlRq_Stopped);
}

TEST(RenderScheduler, PauseAndResumeOfTheRunReachTheRunningJob)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(2);
    rig.use_gated_jobs(200);
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    ASSERT_EQ(rig.jobs.size(), 1u);
    GatedJob* job = rig.jobs[0];

    rig.scheduler->change_run_state(GlobalControlRq_Paused);
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Paused));
    EXPECT_EQ(job->get_state(), uint32_t(RqTaskState_Paused));
    EXPECT_EQ(rig.shown_state, GlobalControlRq_Paused);
    EXPECT_TRUE(rig.shown_work);

    rig.scheduler->change_run_state(GlobalControlRq_Running);
    // The paused task is resumed with its own job, no second one.
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
    EXPECT_EQ(rig.jobs.size(), 1u);
    EXPECT_EQ(rig.pool.find_live_task(rig.task(0)->uuid), job);
    ASSERT_TRUE(rig.wait_state(1, RqTaskState_Done));
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Done));
    EXPECT_EQ(rig.jobs.size(), 2u);
}

TEST(RenderScheduler, ATaskMovedAboveTheRunningOneRunsFirstAndTheOtherIsPaused)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(2);
    rig.use_gated_jobs(50, 2);
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    const QString a = rig.task(0)->uuid;
    const QString b = rig.task(1)->uuid;
    ASSERT_EQ(rig.jobs.size(), 1u);

    rig.queue->move_tasks(0, {1});
    rig.scheduler->pause_out_of_order_tasks();
    EXPECT_EQ(rig.queue->find_task_by_uuid(a)->state, uint32_t(RqTaskState_Paused));
    EXPECT_EQ(rig.queue->find_task_by_uuid(b)->state, uint32_t(RqTaskState_Processing));
    ASSERT_EQ(rig.jobs.size(), 2u);
    EXPECT_EQ(rig.jobs[0]->get_state(), uint32_t(RqTaskState_Paused));

    // Nothing is out of order any more: a second call changes nothing.
    rig.scheduler->pause_out_of_order_tasks();
    EXPECT_EQ(rig.jobs.size(), 2u);

    for (GatedJob* job : rig.jobs)
        job->open_gate();
    // B ends first, then A is resumed with its own job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.queue->find_task_by_uuid(a)->state == RqTaskState_Done; }, kWaitMs));
    EXPECT_EQ(rig.queue->find_task_by_uuid(b)->state, uint32_t(RqTaskState_Done));
    EXPECT_EQ(rig.started, QStringList({a, b, a}));
    EXPECT_EQ(rig.jobs.size(), 2u);
}

// What the end of a job gives, by its end state and by whether another task
// still waits.
TEST(RenderScheduler, AnEndGivesItsSoundsAndMessagesAndStartsTheNextOnlyWhileWorkRemains)
{
    REQUIRE_SOURCE_TOOLS();
    const struct {
        const char* name;
        bool fatal;
        bool warnings;
        bool another_waits;
        uint32_t end;
        QStringList heard; // NAME: the first task's name
        bool next_started;
    } cases[] = {
        {"done, work remains", false, false, true, RqTaskState_Done, {"done NAME"}, true},
        {"warnings, work remains", false, true, true, RqTaskState_DoneWithWarnings, {"warning NAME"}, true},
        {"error, work remains", true, false, true, RqTaskState_Error, {"error sound", "error NAME"}, true},
        {"last done", false, false, false, RqTaskState_Done, {"end sound", "end notice"}, false},
        {"last with warnings", false, true, false, RqTaskState_DoneWithWarnings,
         {"end sound", "warning NAME", "end notice"}, false},
        {"last in error", true, false, false, RqTaskState_Error, {"error sound", "error NAME"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2);
        if (!c.another_waits)
            rig.task(1)->state = RqTaskState_Done;
        bool first = true;
        rig.scheduler->set_job_factory([&](RqTask* task, QString*) {
            auto* job = new GatedJob(task, 3);
            if (first) {
                job->fatal = c.fatal;
                job->warnings = c.warnings;
            } else {
                job->gate_at = 1; // the next one stays at work
            }
            first = false;
            rig.jobs.push_back(job);
            return job;
        });
        rig.scheduler->change_run_state(GlobalControlRq_Running);
        ASSERT_TRUE(rig.wait_state(0, c.end)) << rig.state(0);
        QStringList expected;
        for (QString line : c.heard)
            expected << line.replace("NAME", rig.task(0)->get_src_display_name());
        EXPECT_EQ(rig.heard, expected);
        EXPECT_EQ(rig.jobs.size(), c.next_started ? 2u : 1u);
        EXPECT_EQ(rig.state(1), c.next_started ? uint32_t(RqTaskState_Processing) : uint32_t(RqTaskState_Done));
        EXPECT_EQ(rig.scheduler->is_running(), c.next_started);
        EXPECT_EQ(rig.shown_state, c.next_started ? GlobalControlRq_Running : GlobalControlRq_Stopped);
    }
}

TEST(RenderScheduler, AJobThatCannotBeBuiltEndsItsTaskInErrorAndTheNextIsTried)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(2);
    int built = 0;
    rig.scheduler->set_job_factory([&](RqTask* task, QString* error) {
        auto* job = new GatedJob(task, 3);
        if (built++ == 0)
            *error = "No video stream";
        else
            rig.jobs.push_back(job);
        return job;
    });
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Error));
    EXPECT_TRUE(rig.task(0)->get_logs().contains("No video stream"));
    EXPECT_EQ(rig.state(1), uint32_t(RqTaskState_Processing));
    EXPECT_EQ(rig.heard, QStringList({"error sound", "error " + rig.task(0)->get_src_display_name()}));
    ASSERT_TRUE(rig.wait_state(1, RqTaskState_Done));
}

TEST(RenderScheduler, APausedTaskWithoutItsJobEndsInError)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(2);
    rig.use_gated_jobs(3);
    rig.task(0)->state = RqTaskState_Paused;
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Error));
    EXPECT_TRUE(rig.task(0)->get_logs().contains("Fail to find process"));
    EXPECT_EQ(rig.state(1), uint32_t(RqTaskState_Processing));
    ASSERT_TRUE(rig.wait_state(1, RqTaskState_Done));
}

TEST(RenderScheduler, UndoAndRedoWhileAJobRunsKeepItsTaskRunningAndHandItItsEnd)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(2);
    rig.use_gated_jobs(30, 2);
    History history;
    history.add_level(*rig.queue, "Load");
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    const QString a = rig.task(0)->uuid;
    ASSERT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
    // An edit while A runs: B moves to the top, A is paused, B starts.
    rig.queue->move_tasks(0, {1});
    history.add_level(*rig.queue, "Move tasks");
    rig.scheduler->pause_out_of_order_tasks();
    ASSERT_EQ(rig.jobs.size(), 2u);

    const struct {
        const char* name;
        bool undo;
        int a_row;
    } steps[] = {{"undo", true, 0}, {"redo", false, 1}, {"undo again", true, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        history.sync_levels(*rig.queue);
        rig.scheduler->replace_queue_tasks(step.undo ? history.undo() : history.redo());
        rig.scheduler->pause_out_of_order_tasks();
        EXPECT_EQ(rig.index_of(a), step.a_row);
        // The task on top runs, the other is paused; no job is added.
        EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
        EXPECT_EQ(rig.state(1), uint32_t(RqTaskState_Paused));
        EXPECT_EQ(rig.jobs.size(), 2u);
        EXPECT_TRUE(rig.scheduler->is_running());
        EXPECT_EQ(rig.shown_state, GlobalControlRq_Running);
    }
    for (GatedJob* job : rig.jobs)
        job->open_gate();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.state(0) == RqTaskState_Done && rig.state(1) == RqTaskState_Done; }, kWaitMs));
    EXPECT_TRUE(rig.wait_pool_empty());
    EXPECT_EQ(rig.keeper->kept_count(), 0);
    EXPECT_EQ(rig.heard.last(), "end notice");
}

// A cancel that the job sees between two frames ends the task canceled; a
// cancel that comes after the job wrote its last frame and sent its end
// report (done, or done with warnings) cannot be seen by it any more: the
// task then ends with the job's state, as its movie is complete.
TEST(RenderScheduler, ACancelEndsTheTaskCanceledUnlessTheJobHadAlreadyFinished)
{
    REQUIRE_SOURCE_TOOLS();
    const struct {
        const char* name;
        bool before_the_end;
        bool warnings;
        uint32_t end;
        QStringList heard;
    } cases[] = {
        {"cancel between two frames", true, false, RqTaskState_Canceled, {}},
        {"cancel after the end report, done", false, false, RqTaskState_Done, {"end sound", "end notice"}},
        {"cancel after the end report, warnings", false, true, RqTaskState_DoneWithWarnings,
         {"end sound", "warning NAME", "end notice"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(1);
        rig.use_gated_jobs(20, c.before_the_end ? 10 : 0);
        rig.scheduler->change_run_state(GlobalControlRq_Running);
        ASSERT_EQ(rig.jobs.size(), 1u);
        GatedJob* job = rig.jobs[0];
        job->warnings = c.warnings;
        if (!c.before_the_end) {
            // The end report is queued before the cancel is asked: no event
            // runs between the job's end and the cancel.
            job->ended.acquire();
            EXPECT_TRUE(job->wrote_all);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return job->at_gate.load(); }, kWaitMs));
        }
        rig.scheduler->cancel_tasks({0});
        EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Canceled));
        if (c.before_the_end)
            job->open_gate();
        ASSERT_TRUE(rig.wait_pool_empty());
        EXPECT_EQ(rig.state(0), c.end);
        QStringList expected;
        for (QString line : c.heard)
            expected << line.replace("NAME", rig.task(0)->get_src_display_name());
        EXPECT_EQ(rig.heard, expected);
        // The queue file tells the same once written.
        ASSERT_TRUE(wait_for_saves(*rig.scheduler));
        RenderQueue saved(nullptr, &rig.settings);
        saved.load_from_file(GlobalSettings::get_renderqueue_filepath());
        ASSERT_EQ(saved.count(), 1);
        EXPECT_EQ(saved.tasks[0]->state, c.end);
    }
}

// Undo to a level without the running task stops its job; redo brings the
// task back. The task and the run controls must then say what the
// scheduler knows: no job works on the task any more.
TEST(RenderScheduler, RedoOfATaskWhoseJobUndoStoppedShowsItCanceledAndTheRunStopped)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(1);
    rig.use_gated_jobs(20, 2);
    History history;
    RenderQueue empty(nullptr, &rig.settings);
    history.add_level(empty, "Initial State");
    history.add_level(*rig.queue, "Load");
    const QString a = rig.task(0)->uuid;
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    ASSERT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
    GatedJob* job = rig.jobs[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->at_gate.load(); }, kWaitMs));

    auto undo_or_redo = [&](bool undo) {
        history.sync_levels(*rig.queue);
        rig.scheduler->replace_queue_tasks(undo ? history.undo() : history.redo());
        rig.scheduler->pause_out_of_order_tasks();
        rig.scheduler->update_run_controls();
    };
    undo_or_redo(true);
    EXPECT_EQ(rig.queue->count(), 0);
    EXPECT_TRUE(rq_task_state_is_stop(job->get_state()));
    EXPECT_EQ(rig.shown_state, GlobalControlRq_Stopped);

    // The job, held at its gate, has not ended yet.
    undo_or_redo(false);
    ASSERT_EQ(rig.queue->count(), 1);
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Canceled));
    EXPECT_EQ(rig.pool.find_live_task(a), nullptr);
    EXPECT_FALSE(rig.shown_work);
    EXPECT_EQ(rig.shown_state, GlobalControlRq_Stopped);

    job->open_gate();
    ASSERT_TRUE(rig.wait_pool_empty());
    EXPECT_EQ(rig.state(0), uint32_t(RqTaskState_Canceled));
    EXPECT_EQ(rig.keeper->kept_count(), 0);
    EXPECT_TRUE(rig.heard.isEmpty());
}

// A reorder pauses the running task now behind a waiting one and starts
// that one; undo and redo swap them back and forth the same way. Each time
// the file holds what the rows show: one task running, the other paused
// (the save comes once the start or resume is made, not before it; while
// tasks run, within a second).
TEST(RenderScheduler, AfterAReorderTheFileHoldsOneRunningAndOnePaused)
{
    REQUIRE_SOURCE_TOOLS();
    Rig rig(2);
    const auto saved_once_due = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.scheduler->is_saving(); }, kWaitMs));
        return saved_states();
    };
    rig.use_gated_jobs(30, 2);
    History history;
    history.add_level(*rig.queue, "Load");
    rig.scheduler->change_run_state(GlobalControlRq_Running);
    ASSERT_EQ(rig.state(0), uint32_t(RqTaskState_Processing));
    const QList<uint32_t> one_runs{RqTaskState_Processing, RqTaskState_Paused};

    rig.queue->move_tasks(0, {1});
    history.add_level(*rig.queue, "Move tasks");
    rig.scheduler->pause_out_of_order_tasks();
    ASSERT_EQ(rig.jobs.size(), 2u);
    EXPECT_EQ(QList<uint32_t>({rig.state(0), rig.state(1)}), one_runs);
    EXPECT_EQ(saved_once_due(), one_runs);

    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        history.sync_levels(*rig.queue);
        rig.scheduler->replace_queue_tasks(undo ? history.undo() : history.redo());
        rig.scheduler->pause_out_of_order_tasks();
        EXPECT_EQ(QList<uint32_t>({rig.state(0), rig.state(1)}), one_runs);
        EXPECT_EQ(saved_once_due(), one_runs);
    }
    for (GatedJob* job : rig.jobs)
        job->open_gates();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.state(0) == RqTaskState_Done && rig.state(1) == RqTaskState_Done; }, kWaitMs));
}

// The elements of a long queue are written in slices of the event loop
// before a save hands its file over. A save asked meanwhile (each report of
// a running job asks one) goes on with those slices: it writes nothing of
// its own in the same pass, so that reports piled up while the window was
// busy do not each add a slice to it. The file written at the end is the
// queue's newest state.
TEST(RenderScheduler, SavesAskedWhileElementsAreWrittenJoinTheSlicesUnderWay)
{
    Rig rig(0);
    // Enough tasks that one slice cannot write every element.
    constexpr int kTasks = 1500;
    for (int i = 0; i < kTasks; ++i)
        rig.queue->tasks.append(new RqTask(nullptr, QString("/nonexistent/slices_%1.mov").arg(i), &rig.settings));
    const auto written = [&] {
        qsizetype count = 0;
        for (const RqTask* task : rig.queue->tasks)
            count += task->change.element.isEmpty() ? 0 : 1;
        return count;
    };
    rig.scheduler->save_queue_now();
    const qsizetype after_first = written();
    if (after_first == kTasks)
        GTEST_SKIP() << "every element was written in one slice";
    ASSERT_TRUE(rig.scheduler->is_saving());
    rig.scheduler->save_queue_now();
    rig.scheduler->save_queue();
    EXPECT_EQ(written(), after_first);

    // A change meanwhile is in the file the slices end with.
    rig.task(0)->state = RqTaskState_Canceled;
    rig.task(0)->mark_changed();
    rig.scheduler->save_queue_now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.scheduler->is_saving(); }, kWaitMs));
    QFile file(GlobalSettings::get_renderqueue_filepath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), rig.queue->save_to_bytes());
}
