/*
 * Checks the task queue, the keeper of tasks whose job still runs and the undo history in memory,
 * with no movie and no real job. Queues are written as short specs, turned into tasks by queue_of
 * and read back with names, so a case reads as one line. The pool is replaced by a set of task
 * pointers: a test starts or ends a job by inserting or removing a pointer. Where undo meets
 * progress, a test first calls sync_levels, then takes the queue that undo or redo returns, which
 * the caller owns and puts in place of the current one.
 */
#include "queue/render_queue.h"

#include "queue/history.h"
#include "queue/progress_report.h"
#include "queue/rq_task.h"
#include "queue/task_keeper.h"
#include "settings/setting.h"
#include "tests/qstring_print.h"
#include "tests/log_lines.h"

#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A task named `name` (its uuid), in `state`, optionally blocked. Its source
// does not exist, which the queue logic under test never looks at.
RqTask* task(const QString& name, uint32_t state = RqTaskState_Waiting, bool blocked = false)
{
    // The name also makes the path, so tasks with different names have different inputs and a
    // copied task shares the input of its original.
    auto* t = new RqTask(nullptr, QStringLiteral("/nonexistent/%1.mov").arg(name), nullptr);
    t->uuid = name;
    t->state = state;
    t->blocking_error = blocked ? QStringLiteral("Missing file : x") : QString();
    return t;
}

// "A6 B0! C3": names with their states; "!" marks a blocking error.
std::unique_ptr<RenderQueue> queue_of(const QString& spec, TaskKeeper* keeper = nullptr)
{
    auto queue = std::make_unique<RenderQueue>(nullptr, nullptr, keeper);
    // Skipping empty parts lets an empty spec give a queue without tasks, not one task with an
    // empty name.
    for (const QString& word : spec.split(' ', Qt::SkipEmptyParts)) {
        // One digit is read. A missing digit gives 0, the waiting state, and so does "B!", since
        // toUInt returns 0 for text that is no number.
        const uint32_t state = word.size() > 1 ? word.mid(1, 1).toUInt() : 0;
        queue->tasks << task(word.left(1), state, word.endsWith('!'));
    }
    return queue;
}

// Joins the uuids without a separator, which stays readable because queue_of gives one-letter
// names: "ACBDE" is five tasks in that order.
QString names(const RenderQueue& queue)
{
    QString text;
    for (const RqTask* t : queue.tasks)
        text += t->uuid;
    return text;
}

// The pool as the queue sees it: which task objects have a job.
class FakeJobs : public RunningJobs {
public:
    // Looks the task up by its address, not its uuid. A copy of a running task therefore counts as
    // having no job, which the undo tests depend on.
    bool is_job_running(const RqTask* t) const override { return running.contains(t); }
    // Drops the task from the running set at once, so a later is_job_running answers false, and
    // notes its uuid so that a test can tell which jobs were stopped.
    void stop_and_remove(const RqTask* t) override
    {
        stopped << t->uuid;
        running.remove(t);
    }
    QSet<const RqTask*> running;
    QStringList stopped;
};

TEST(RenderQueue, NextTaskToRunTakesTheFirstPausedOrRunnableTask)
{
    // In the first case A is done and B is blocked, so paused C is taken ahead of waiting D. In
    // the second, waiting A comes before paused B: position decides, not the state. A processing
    // task is no candidate, nor are states 4, 5, 7 and 8.
    const struct {
        const char* queue;
        const char* expected; // "" for none
    } cases[] = {
        {"A6 B0! C3 D0", "C"},
        {"A0 B3", "A"},
        {"A2 B8 C0!", ""},
        {"A4 B5 C7 D0", "D"},
    };
    for (const auto& c : cases) {
        const auto queue = queue_of(c.queue);
        const RqTask* next = queue->next_task_to_run();
        // No task becomes a null QString, which Qt compares equal to an empty one.
        EXPECT_EQ(next ? next->uuid : QString(), QString(c.expected)) << c.queue;
    }
}

TEST(RenderQueue, WorkAndProgressQueries)
{
    const auto queue = queue_of("A6 B0! C2 D0");
    EXPECT_TRUE(queue->has_processing_task());
    EXPECT_TRUE(queue->has_work());
    EXPECT_TRUE(queue->has_task_in_progress({2}));
    EXPECT_FALSE(queue->has_task_in_progress({0, 1, 3}));
    // Row 1 is blocked but still counts as waiting; a blocking error is kept apart from the state.
    EXPECT_TRUE(queue->are_all_waiting({1, 3}));
    EXPECT_TRUE(queue->are_all_waiting({}));
    // A done task and a blocked one leave nothing to do, although the blocked one is in the
    // waiting state.
    EXPECT_FALSE(queue_of("A6 B0!")->has_work());
    // B waits, so the processing tasks behind it, C and D, must make way, while A ahead of it goes
    // on. With nobody waiting, as in the next check, two processing tasks are both left alone.
    EXPECT_EQ(queue_of("A2 B0 C2 D2")->get_tasks_to_pause(), (QStringList{"C", "D"}));
    EXPECT_TRUE(queue_of("A2 B2")->get_tasks_to_pause().isEmpty());
}

TEST(RenderQueue, ContextMenuState)
{
    const auto queue = queue_of("A0 B0 C6");
    // Row 0 cannot go further up and row 2, the last, cannot go further down, but a selection of
    // both can do either. Done task C is what turns editing off and revealing on, also when it is
    // selected together with A.
    const struct {
        QList<uint32_t> rows;
        bool reset, edit, top, bottom, reveal;
    } cases[] = {
        {{}, false, true, true, true, false},
        {{0}, true, true, false, true, false},
        {{2}, true, false, true, false, true},
        {{1}, true, true, true, true, false},
        {{0, 2}, true, false, true, true, true},
        {{7}, false, true, true, true, false}, // one row, but no valid task
    };
    for (const auto& c : cases) {
        const QMap<QString, bool> state = queue->get_context_menu_state(c.rows);
        EXPECT_EQ(state.value("reset_status"), c.reset) << c.rows.size();
        EXPECT_EQ(state.value("edit"), c.edit);
        EXPECT_EQ(state.value("move_to_top"), c.top);
        EXPECT_EQ(state.value("move_to_bottom"), c.bottom);
        EXPECT_EQ(state.value("reveal_target"), c.reveal);
        // QMap::value returns false for an absent key, so a lost entry could pass the checks above
        // where false is expected; the size catches it.
        EXPECT_EQ(state.size(), 5);
    }
    EXPECT_FALSE(queue_of("A2")->get_context_menu_state({0}).value("reset_status"));
}

TEST(RenderQueue, MoveTasksKeepsQueueOrderOfTheSelection)
{
    // The target is a row of the list before the move, and the selection lands in front of the
    // task that stood there. Moving rows 1 and 3 to 4 puts B and D before E: ACBDE. The order in
    // which rows are given does not matter, and a target past the end, such as 99, appends.
    const struct {
        QList<uint32_t> rows;
        uint32_t target;
        const char* expected;
    } cases[] = {
        {{1, 3}, 4, "ACBDE"},
        {{1, 3}, 2, "ABDCE"},
        {{3, 1}, 4, "ACBDE"},
        {{1, 3}, 0, "BDACE"},
        {{1, 3}, 5, "ACEBD"},
        {{1, 3}, 99, "ACEBD"},
        {{}, 0, "ABCDE"},
    };
    for (const auto& c : cases) {
        const auto queue = queue_of("A B C D E");
        queue->move_tasks(c.target, c.rows);
        EXPECT_EQ(names(*queue), QString(c.expected)) << c.target;
    }
}

TEST(RenderQueue, MoveCheck)
{
    const auto queue = queue_of("A B C D E");
    // A move that would change nothing is refused: row 1 to target 1 or 2 leaves B where it is,
    // and the last row cannot go to the end. With rows 1 and 4 to target 5 the move is allowed,
    // because B changes place even though E does not.
    const struct {
        uint32_t target;
        QList<uint32_t> rows;
        bool expected;
    } cases[] = {
        {5, {4}, false}, {9, {4}, false}, {0, {4}, true}, {1, {1}, false},
        {2, {1}, false}, {3, {1}, true},  {5, {1, 4}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(queue->can_move_tasks_to(c.target, c.rows), c.expected) << c.target;
    testsupport::LogLines log;
    EXPECT_FALSE(queue_of("")->can_move_tasks_to(0, {}));
    EXPECT_TRUE(log.has("No tasks in rq"));
}

TEST(RenderQueue, DuplicatesFollowTheirOriginals)
{
    const auto queue = queue_of("A6 B C4");
    queue->tasks[0]->add_log_line("done");
    // Each copy goes right behind its original, giving A, copy, B, C, copy. The returned rows are
    // those of the copies in the grown list, in ascending order although the selection was given
    // as 2, 0.
    EXPECT_EQ(queue->duplicate_tasks({2, 0}), (QList<uint32_t>{1, 4}));
    ASSERT_EQ(queue->count(), 5);
    EXPECT_EQ(queue->tasks[0]->uuid, "A");
    EXPECT_EQ(queue->tasks[2]->uuid, "B");
    EXPECT_EQ(queue->tasks[3]->uuid, "C");
    for (const int copy : {1, 4}) {
        const RqTask& t = *queue->tasks[copy];
        EXPECT_NE(t.uuid, queue->tasks[copy - 1]->uuid);
        // The originals are in states 6 and 4 and A has a log line, so these checks show that a
        // copy starts afresh and does not inherit progress.
        EXPECT_EQ(t.state, uint32_t(RqTaskState_Waiting));
        EXPECT_TRUE(t.logs.isEmpty());
        EXPECT_EQ(t.get_main_input_path(), queue->tasks[copy - 1]->get_main_input_path());
    }
}

TEST(RenderQueue, InsertRemoveCancelAndStates)
{
    const auto queue = queue_of("A B2 C6");
    EXPECT_EQ(queue->insert_tasks({task("X"), task("Y")}, 1), 2);
    EXPECT_EQ(names(*queue), "AXYBC");
    // A row past the end appends the task.
    queue->insert_tasks({task("Z")}, 40);
    EXPECT_EQ(names(*queue), "AXYBCZ");

    // A done task is not canceled: its movie is complete.
    QList<RqTask*> canceled;
    EXPECT_EQ(queue->cancel_tasks({3, 4}, &canceled), QStringList{"B"});
    EXPECT_EQ(queue->tasks[3]->state, uint32_t(RqTaskState_Canceled));
    EXPECT_EQ(queue->tasks[4]->state, uint32_t(RqTaskState_Done));
    EXPECT_EQ(canceled, QList<RqTask*>({queue->tasks[3]}));

    queue->tasks[3]->state = RqTaskState_Paused;
    // X and B are both removed, but just B is returned: it was paused, while X was waiting. Row 9
    // does not exist and is ignored.
    EXPECT_EQ(queue->remove_tasks({1, 3, 9}), QStringList{"B"});
    EXPECT_EQ(names(*queue), "AYCZ");

    // The result lists tasks whose state really changed. Unknown Q is skipped here, and the second
    // call finds A already held and returns nothing.
    EXPECT_EQ(queue->set_state_by_uuids(RqTaskState_Held, {"A", "Q", "C"}).size(), 2);
    EXPECT_EQ(queue->set_state_by_uuids(RqTaskState_Held, {"A"}).size(), 0);
    EXPECT_EQ(queue->index_of_uuid("Z"), 3);
    EXPECT_EQ(queue->find_task_by_uuid("Q"), nullptr);
    EXPECT_TRUE(queue_of("")->cancel_tasks({0}).isEmpty());
}

TEST(RenderQueue, InputPathsAreListedOnce)
{
    const auto queue = queue_of("A B");
    // The copy has A's input path, so three rows give two paths, in the order in which they first
    // appear.
    queue->tasks << new RqTask(*queue->tasks[0]);
    EXPECT_EQ(queue->get_input_paths({0, 1, 2}),
        (QStringList{"/nonexistent/A.mov", "/nonexistent/B.mov"}));
    EXPECT_TRUE(queue->get_input_paths({}).isEmpty());
}

TEST(RenderQueue, CustomPathOfAnUnknownTaskFails)
{
    const auto queue = queue_of("A");
    testsupport::LogLines log;
    EXPECT_FALSE(queue->set_custom_out_path("nobody", "/tmp/out", 0));
    EXPECT_TRUE(log.has("Can't find task with uuid : nobody"));
    EXPECT_TRUE(log.has("Invalid index task : "));
    EXPECT_FALSE(queue->set_custom_out_path_at(0, "", 0));
    EXPECT_TRUE(log.has("Invalid new out path"));
}

// ---- Tasks whose job runs ----

// The job's side: what a running conversion touches on its task.
void job_reports(RqTask* job_task)
{
    // The callers check nothing on the result: the point is that these writes reach a task object
    // that must still be alive while its job runs.
    ProgressTaskInfo info;
    info.percent = 40;
    job_task->set_progress_info(info);
    job_task->set_audio_analysis_results(false, 1.5);
}

TEST(TaskKeeper, RemovedRunningTaskLivesUntilItsEndState)
{
    FakeJobs jobs;
    TaskKeeper keeper(nullptr, &jobs);
    // The queue is declared after the keeper and the pool, so it is destroyed first, while the
    // keeper it points to still exists.
    const auto queue = queue_of("A B2 C", &keeper);
    RqTask* running = queue->tasks[1];
    jobs.running.insert(running);

    EXPECT_EQ(queue->remove_tasks({0, 1}), QStringList{"B"});
    EXPECT_EQ(names(*queue), "C");
    EXPECT_TRUE(keeper.is_kept_aside(running));
    job_reports(running);

    jobs.running.remove(running);
    // B has left the queue, so no task there can take the end state and the result is null. The
    // keeper then lets go of the object, and the running pointer must not be used after this.
    EXPECT_EQ(keeper.end_state_arrived(running, RqTaskState_Canceled, queue.get()), nullptr);
    EXPECT_EQ(keeper.kept_count(), 0);
}

TEST(TaskKeeper, OverwriteResetAndReloadLeaveRunningTasksAlone)
{
    FakeJobs jobs;
    TaskKeeper keeper(nullptr, &jobs);
    const auto queue = queue_of("A2 B3 C0", &keeper);
    RqTask* processing = queue->tasks[0];
    RqTask* paused = queue->tasks[1];
    jobs.running = {processing, paused};

    // The edited copies stay owned by these pointers, so overwrite_tasks has to take over their
    // contents and not the objects.
    std::unique_ptr<RqTask> edited_a(new RqTask(*processing));
    std::unique_ptr<RqTask> edited_c(new RqTask(*queue->tasks[2]));
    edited_a->setting->vid_chunks = 3;
    edited_c->setting->vid_chunks = 5;
    queue->overwrite_tasks({edited_a.get(), edited_c.get()});
    EXPECT_EQ(queue->tasks[0], processing);
    // 8 is the chunk count a new task starts with. The edit to 3 is dropped for A because its job
    // runs, while waiting C takes its 5.
    EXPECT_EQ(processing->setting->vid_chunks, 8u);
    EXPECT_EQ(queue->tasks[2]->setting->vid_chunks, 5u);

    // The paused job is stopped before its task is reset; the processing
    // one is not touched.
    const QList<RqTask*> reset = queue->reset_tasks_status({0, 1});
    EXPECT_EQ(reset, QList<RqTask*>{paused});
    EXPECT_EQ(jobs.stopped, QStringList{"B"});
    EXPECT_EQ(processing->state, uint32_t(RqTaskState_Processing));
    EXPECT_EQ(queue->tasks[0], processing);
    job_reports(processing);
}

TEST(TaskKeeper, UndoAndRedoWhileAJobRunsHandTheEndStateToTheNewQueue)
{
    FakeJobs jobs;
    TaskKeeper keeper(nullptr, &jobs);
    History history;
    auto current = queue_of("A B", &keeper);
    history.add_level(*current, "Import files");
    current->tasks[0]->setting->vid_chunks = 4;
    // Levels share copies of unchanged tasks, so a direct write to a setting is followed by
    // mark_changed before the next level is added.
    current->tasks[0]->mark_changed();
    history.add_level(*current, "Edit params");

    // A starts; B is removed while A runs.
    RqTask* job_task = current->tasks[0];
    job_task->state = RqTaskState_Processing;
    jobs.running.insert(job_task);
    current->remove_tasks({1});
    history.add_level(*current, "Remove tasks");

    // Undo the removal: the new queue replaces the current one.
    history.sync_levels(*current);
    std::unique_ptr<RenderQueue> undone(history.undo());
    ASSERT_NE(undone, nullptr);
    // This assignment destroys the old queue while A's job still writes to its task. The keeper
    // takes that object over, and the restored queue shows A through another one.
    current = std::move(undone);
    EXPECT_EQ(names(*current), "AB");
    EXPECT_EQ(current->keeper, &keeper);
    EXPECT_TRUE(keeper.is_kept_aside(job_task));
    job_reports(job_task);

    // Redo while the job still runs.
    history.sync_levels(*current);
    std::unique_ptr<RenderQueue> redone(history.redo());
    ASSERT_NE(redone, nullptr);
    current = std::move(redone);
    EXPECT_EQ(names(*current), "A");
    EXPECT_EQ(current->tasks[0]->state, uint32_t(RqTaskState_Processing));
    EXPECT_EQ(current->tasks[0]->setting->vid_chunks, 4u);
    job_reports(job_task);

    jobs.running.remove(job_task);
    // The job ends on the old object, but its state must reach the task that now stands for A in
    // the current queue, and that is the one returned.
    RqTask* target = keeper.end_state_arrived(job_task, RqTaskState_Done, current.get());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target, current->tasks[0]);
    EXPECT_EQ(target->state, uint32_t(RqTaskState_Done));
    EXPECT_EQ(keeper.kept_count(), 0);

    // A later undo keeps the finished state.
    history.sync_levels(*current);
    // The level reached here was recorded while A was still waiting; its done state comes from the
    // sync just above.
    current.reset(history.undo());
    EXPECT_EQ(current->find_task_by_uuid("A")->state, uint32_t(RqTaskState_Done));
}

TEST(TaskKeeper, EndStateOfATaskStillInTheQueue)
{
    FakeJobs jobs;
    TaskKeeper keeper(nullptr, &jobs);
    const auto queue = queue_of("A2", &keeper);
    RqTask* job_task = queue->tasks[0];
    jobs.running.insert(job_task);
    jobs.running.remove(job_task);
    // The task never left the queue, so it takes the end state itself and nothing has to be kept
    // aside.
    EXPECT_EQ(keeper.end_state_arrived(job_task, RqTaskState_Error, queue.get()), job_task);
    EXPECT_EQ(job_task->state, uint32_t(RqTaskState_Error));
}

// ---- Undo history ----

TEST(History, KeepsTheLastTenLevels)
{
    History history;
    const auto queue = queue_of("A");
    for (int i = 1; i <= 11; ++i)
        history.add_level(*queue, QStringLiteral("L%1").arg(i));
    // Eleven levels were added and ten are kept: L1 falls out, L2 becomes the first and the
    // current index is 9, the last.
    EXPECT_EQ(history.count, 10);
    EXPECT_EQ(history.current_index, 9);
    EXPECT_EQ(history.names.first(), "L2");
    EXPECT_EQ(history.get_undo_name(), "L11");
    EXPECT_TRUE(history.get_redo_name().isNull());
}

TEST(History, UndoRedoAndTheirNames)
{
    History history;
    EXPECT_EQ(history.undo(), nullptr);
    const auto queue = queue_of("");
    history.add_level(*queue, "Initial State");
    queue->tasks << task("A");
    history.add_level(*queue, "Load");
    queue->tasks << task("B");
    history.add_level(*queue, "Import files");

    // Undo goes from level 2 to level 1. The undo name is that of the level now current, "Load",
    // and the redo name that of the level after it.
    std::unique_ptr<RenderQueue> back(history.undo());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(names(*back), "A");
    EXPECT_TRUE(history.can_redo());
    EXPECT_EQ(history.get_redo_name(), "Import files");
    EXPECT_EQ(history.get_undo_name(), "Load");

    std::unique_ptr<RenderQueue> first(history.undo());
    EXPECT_EQ(first->count(), 0);
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(history.undo(), nullptr);
    EXPECT_EQ(history.current_index, 0);

    // The temporary pointer deletes the returned queue at once; the call is made just to move the
    // current level forward.
    std::unique_ptr<RenderQueue>(history.redo());
    std::unique_ptr<RenderQueue>(history.redo());
    EXPECT_EQ(history.redo(), nullptr);
    EXPECT_EQ(history.current_index, 2);
    EXPECT_TRUE(history.can_undo());
    EXPECT_EQ(history.get_undo_name(), "Import files");

    // A new edit after an undo drops the redo level.
    std::unique_ptr<RenderQueue>(history.undo());
    history.add_level(*queue, "Move tasks");
    EXPECT_EQ(history.names, (QStringList{"Initial State", "Load", "Move tasks"}));
    EXPECT_FALSE(history.can_redo());
}

// Levels share the copies of the tasks an edit left alone: each level must
// still give back the queue as it stood, also after an undo and a new edit
// made on tasks restored from a level.
TEST(History, EachLevelGivesBackItsQueueWhenTasksAreShared)
{
    History history;
    auto queue = queue_of("A B C");
    // Each task's chunk count, by name.
    const auto chunks = [](const RenderQueue& q) {
        QString text;
        for (const RqTask* t : q.tasks)
            text += t->uuid + QString::number(t->setting->vid_chunks);
        return text;
    };
    // The queue is captured by reference, so after an undo or redo the edit applies to the
    // restored queue now held there.
    const auto edit = [&](int row, uint32_t value, const QString& name) {
        queue->tasks[row]->setting->vid_chunks = value;
        queue->tasks[row]->mark_changed();
        history.add_level(*queue, name);
    };
    history.add_level(*queue, "Load");
    edit(0, 2, "Edit A");
    edit(2, 3, "Edit C");
    edit(0, 4, "Edit A again");
    // The index is the level: level 0 is the load with 8 chunks everywhere, and each later entry
    // differs from the one before by a single task.
    const QStringList expected{"A8B8C8", "A2B8C8", "A2B8C3", "A4B8C3"};
    for (int level = 2; level >= 0; --level) {
        std::unique_ptr<RenderQueue> back(history.undo());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(chunks(*back), expected[level]) << level;
        queue = std::move(back);
    }
    for (int level = 1; level <= 3; ++level) {
        std::unique_ptr<RenderQueue> forth(history.redo());
        ASSERT_NE(forth, nullptr);
        EXPECT_EQ(chunks(*forth), expected[level]) << level;
        queue = std::move(forth);
    }
    // Back to "Edit A", then an edit of B on the restored tasks.
    queue.reset(history.undo());
    queue.reset(history.undo());
    EXPECT_EQ(chunks(*queue), "A2B8C8");
    // Added at level 1, this edit drops "Edit C" and "Edit A again", so the undo and redo below
    // move between levels 1 and 2 of a three-level history.
    edit(1, 5, "Edit B");
    std::unique_ptr<RenderQueue> before_b(history.undo());
    EXPECT_EQ(chunks(*before_b), "A2B8C8");
    std::unique_ptr<RenderQueue> after_b(history.redo());
    EXPECT_EQ(chunks(*after_b), "A2B5C8");
    EXPECT_EQ(history.names, (QStringList{"Load", "Edit A", "Edit B"}));
}

TEST(History, UndoMovesEditsNotProgress)
{
    History history;
    const auto queue = queue_of("A B");
    history.add_level(*queue, "Load");
    for (RqTask* t : queue->tasks) {
        t->setting->vid_chunks = 2;
        t->mark_changed();
    }
    history.add_level(*queue, "Edit params");
    queue->tasks[0]->state = RqTaskState_Done;
    queue->tasks[0]->mark_changed();

    // Carries A's done state into the levels before the undo; they were recorded when both tasks
    // were waiting.
    history.sync_levels(*queue);
    std::unique_ptr<RenderQueue> undone(history.undo());
    EXPECT_EQ(undone->tasks[0]->state, uint32_t(RqTaskState_Done));
    // A was finished with 2 chunks and keeps that setting, whereas B, still waiting, goes back
    // from 2 to 8.
    EXPECT_EQ(undone->tasks[0]->setting->vid_chunks, 2u);
    EXPECT_EQ(undone->tasks[1]->state, uint32_t(RqTaskState_Waiting));
    EXPECT_EQ(undone->tasks[1]->setting->vid_chunks, 8u);
}

} // namespace
