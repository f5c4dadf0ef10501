// Editing the render queue from the main window: the menu entries, their
// keys and the context menu, what each edit does to the queue and the rows,
// the history level it records, the render-queue file it saves, and undo
// and redo over those edits.

#include "queue/history.h"
#include "queue/pool_tasks.h"
#include "queue/queue_file_writer.h"
#include "ui/app/main_window.h"
#include "ui/app/view_item_rq.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/view_info_tasks.h"
#include "settings/settings_list.h"
#include "window_test_support.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <functional>

using namespace wintest;

namespace {

// Once every save asked so far is on the disk: each window's editor has
// handed its saves to its writer (the elements of a save are written in
// slices of the event loop first), and the writers have written them.
QByteArray queue_file()
{
    // Every top-level window is searched, as a test can have more than one, and each editor found
    // must be idle. A timeout is recorded with ADD_FAILURE because ASSERT macros need a function
    // that returns void; the read then goes on with whatever the file holds.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (const QueueEditor* editor : top->findChildren<QueueEditor*>()) {
            if (!wait_until([editor] { return !editor->is_saving(); }, 120000))
                ADD_FAILURE() << "the queue file is not saved";
        }
    }
    // This has to come after the editors are idle. Waiting for the writers first could end before
    // a save still being sliced has reached its writer, and the read below would give the file as
    // it was before the edit.
    QueueFileWriter::wait_for_all();
    QFile file(GlobalSettings::get_renderqueue_filepath());
    // A file that cannot be opened reads as empty bytes and raises no failure here, so a
    // comparison of before and after treats a missing file like an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The uuid identifies a task across an edit, where its row may change. Comparing two of these
// lists shows moves, removals and copies at once: {a, b, c} against {c, a, b} is the last task
// moved to the top.
QStringList uuids_of(const MainWindow& win)
{
    QStringList out;
    for (const RqTask* task : queue_of(&win)->tasks)
        out.append(task->uuid);
    return out;
}

// The states in queue order, read from the tasks and not from the rows, so a check on them says
// nothing about what the window shows.
QList<uint32_t> states_of(const MainWindow& win)
{
    QList<uint32_t> out;
    for (const RqTask* task : queue_of(&win)->tasks)
        out.append(task->state);
    return out;
}

// A shown, active window over a queue of one movie task per state. States
// the queue file cannot hold (processing, paused) are set afterwards.
std::unique_ptr<MainWindow> window_over(const QList<uint32_t>& states)
{
    // The stored list has one entry per requested state, with the two running states written as
    // waiting: {Done, Processing, Waiting} goes into the file as {Done, Waiting, Waiting}, and the
    // middle task gets its real state after the read.
    QList<uint32_t> stored;
    for (uint32_t state : states)
        stored.append(state == RqTaskState_Processing || state == RqTaskState_Paused ? RqTaskState_Waiting : state);
    write_queue_file(stored);
    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    // The states can be set only once the file has been read, as the tasks do not exist before
    // that.
    if (!wait_for_queue_read(win))
        ADD_FAILURE() << "queue file not read";
    // Both sizes bound the loop because a failed read is recorded without stopping: the queue may
    // then hold fewer tasks than there are states, and indexing by the states alone would run past
    // its end.
    for (int i = 0; i < states.size() && i < queue_of(win)->tasks.size(); ++i)
        queue_of(win)->tasks[i]->state = states[i];
    // The loop above writes straight into the tasks, which tells the rows nothing. Without this
    // sync the rows would still stand for the waiting tasks read from the file.
    rows_of(win)->sync_rows(queue_of(win)->tasks);
    if (!show_and_wait(win.get()))
        ADD_FAILURE() << "window not shown";
    win->activateWindow();
    // Qt gives a window's shortcuts to the active window, so the key sequences sent by the tests
    // depend on this wait.
    if (!QTest::qWaitForWindowActive(win.get()))
        ADD_FAILURE() << "window not active";
    return win;
}

// Posted events are delivered before returning, so that callers can check the effect of a shortcut
// on their next line without waiting themselves.
void keys(MainWindow* win, const char* sequence)
{
    QTest::keySequence(win, QKeySequence(sequence));
    deliver_posted_events();
}

// An empty text stands for "no question is open", which is how the tests check that an edit went
// through without asking. A dialog without a message label gives the same empty text, so a test
// that goes on to answer the question also checks the dialog's pointer.
QString ask_text(MainWindow* win)
{
    if (shown<DialogAsk>(win, "dialog_ask") == nullptr)
        return {};
    auto* ask = qobject_cast<DialogAsk*>(shown<DialogAsk>(win, "dialog_ask"));
    return ask != nullptr && ask->message != nullptr ? ask->message->text() : QString();
}

// Indexes start at 0, so -1 cannot be mistaken for the row of an existing task.
constexpr int kNew = -1;

} // namespace

// The cases share one path: edit, compare queue, rows, history and file, then undo and compare
// again, then redo and compare again. A new edit needs just a row in the table, as long as it
// records one level and asks no question.
TEST(QueueEdit, EachEditChangesQueueAndRowsRecordsOneLevelSavesAndUndoRedoRestore)
{
    REQUIRE_SOURCES();
    using W = std::function<void(MainWindow*)>;
    const uint32_t wait = RqTaskState_Waiting;
    const uint32_t done = RqTaskState_Done;
    const uint32_t proc = RqTaskState_Processing;
    const uint32_t err = RqTaskState_Error;
    // Read a case as rows before and rows after. Duplicating rows 1 and 2 of {wait, done, err,
    // wait} gives the order {0, 1, kNew, 2, kNew, 3}: a copy sits right below its original, starts
    // as waiting whatever the original's state, and the selection passes to the copies at rows 2
    // and 4.
    const struct {
        const char* name;
        QList<uint32_t> states;
        QList<uint32_t> selected;
        W edit;
        QString level;
        QList<int> order; // indexes of the tasks before the edit, kNew for a copy
        // Indexed by the row after the edit, not by the row a task had before. Moving rows 0 and 1
        // of {wait, done, wait, wait} to the bottom gives {wait, wait, wait, done}, as the done
        // task goes from row 1 to row 3.
        QList<uint32_t> states_after;
        QList<uint32_t> selected_after;
    } cases[] = {
        {"move to top", {wait, wait, wait, wait, wait, wait}, {3, 5},
         [](MainWindow* w) { action_of(w, "act_move_to_top")->trigger(); }, "Move tasks", {3, 5, 0, 1, 2, 4},
         {wait, wait, wait, wait, wait, wait}, {0, 1}},
        {"move to bottom", {wait, done, wait, wait}, {0, 1},
         [](MainWindow* w) { action_of(w, "act_move_to_bottom")->trigger(); }, "Move tasks", {2, 3, 0, 1},
         {wait, wait, wait, done}, {2, 3}},
        {"drag before row 1", {wait, wait, wait, wait}, {3},
         [](MainWindow* w) { emit rows_of(w)->ViewRq_MoveSelectedItemAtIndex(1); }, "Move tasks", {0, 3, 1, 2},
         {wait, wait, wait, wait}, {1}},
        {"duplicate by key", {wait, done, err, wait}, {1, 2}, [](MainWindow* w) { keys(w, "Ctrl+D"); },
         "Duplicate tasks", {0, 1, kNew, 2, kNew, 3}, {wait, done, wait, err, wait, wait}, {2, 4}},
        {"reset status", {done, proc, err, RqTaskState_Canceled}, {0, 1, 2, 3},
         [](MainWindow* w) { action_of(w, "act_reset_status")->trigger(); }, "Reset Status", {0, 1, 2, 3},
         {wait, proc, wait, wait}, {0, 1, 2, 3}},
        // A done task is not canceled: its movie is complete.
        {"cancel of a waiting and a done task from the context menu", {wait, done, wait}, {0, 1},
         [](MainWindow* w) { context_entry(w, 1, "Cancel"); }, "Cancel tasks", {0, 1, 2},
         {RqTaskState_Canceled, done, wait}, {0, 1}},
        {"cancel from the Edit menu", {wait, wait, wait}, {0, 2},
         [](MainWindow* w) { action_of(w, "act_cancel")->trigger(); }, "Cancel tasks", {0, 1, 2},
         {RqTaskState_Canceled, wait, RqTaskState_Canceled}, {0, 2}},
        {"delete done and waiting by key", {wait, done, wait, err}, {0, 1, 3},
         [](MainWindow* w) { keys(w, "Delete"); }, "Remove tasks", {2}, {wait}, {}},
        {"context move to top acts on the selection", {wait, wait, wait, wait}, {1, 3},
         [](MainWindow* w) { context_entry(w, 3, "Move to top"); }, "Move tasks", {1, 3, 0, 2},
         {wait, wait, wait, wait}, {0, 1}},
        {"context duplicate of an unselected row acts on it alone", {wait, wait, wait}, {0, 1},
         [](MainWindow* w) { context_entry(w, 2, "Duplicate"); }, "Duplicate tasks", {0, 1, 2, kNew},
         {wait, wait, wait, wait}, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the window and therefore destroyed after it, so the folder outlives the
        // window that uses it. Having one per case keeps a case from reading the queue file of the
        // case before.
        ConfigFolder config;
        auto win = window_over(c.states);
        ASSERT_EQ(queue_of(win)->count(), c.states.size());
        rows_of(win)->select_indexes(c.selected);
        const QStringList before = uuids_of(*win);
        const QList<uint32_t> states_before = states_of(*win);
        // Besides giving the bytes to compare with, this call waits for saves still under way, so
        // a difference found later comes from the edit.
        const QByteArray file_before = queue_file();

        c.edit(win.get());
        flush_deletes();

        // No case here may open a question: the tasks canceled or deleted are waiting, done or in
        // error. A processing task among them would ask first and leave the queue unchanged until
        // the answer.
        EXPECT_EQ(ask_text(win.get()), QString());
        const QStringList after = uuids_of(*win);
        // Fatal, because the loop below indexes the new list by the length of the expected order.
        ASSERT_EQ(after.size(), c.order.size());
        for (int i = 0; i < c.order.size(); ++i) {
            // A copy is recognized by a uuid that was not in the queue before the edit; any other
            // row must hold the very task the index names.
            if (c.order[i] == kNew)
                EXPECT_FALSE(before.contains(after[i])) << "row " << i << " is not a new copy";
            else
                EXPECT_EQ(after[i], before[c.order[i]]) << "row " << i;
        }
        EXPECT_EQ(states_of(*win), c.states_after);
        EXPECT_EQ(rows_of(win)->get_selected_indexes(), c.selected_after);
        ASSERT_EQ(rows_of(win)->rows.size(), after.size());
        EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo " + c.level);
        EXPECT_FALSE(action_of(win, "act_redo")->isEnabled());
        const QByteArray file_after = queue_file();
        EXPECT_NE(file_after, file_before);
        // Taken as uuids because the undo moves the rows again: the indexes selected now would
        // point at other tasks afterwards.
        const QStringList selected_uuids = rows_of(win)->get_selected_uuids();

        // Undo brings the order back (the states of running tasks stay);
        // the tasks that were selected stay selected. The file takes it.
        keys(win.get(), "Ctrl+Z");
        flush_deletes();
        EXPECT_EQ(uuids_of(*win), before);
        // A canceled task stays canceled: the levels take the states of
        // tasks that no longer wait. A task the rows showed processing
        // without a job (set so here) is canceled when it comes back.
        if (c.level != "Cancel tasks") {
            // For the reset case the states before are {done, proc, err, canceled} and after the
            // edit {wait, proc, wait, wait}. Undo gives {done, canceled, err, canceled}: the three
            // reset tasks wait, so they take the level's states back, while the processing one has
            // no job and comes back canceled.
            QList<uint32_t> expected = states_before;
            for (uint32_t& state : expected) {
                if (state == proc)
                    state = RqTaskState_Canceled;
            }
            EXPECT_EQ(states_of(*win), expected);
        }
        EXPECT_EQ(rows_of(win)->rows.size(), before.size());
        QStringList still_selected;
        // Selected tasks that the undo takes out of the queue drop out of the expectation. After a
        // duplicate the selection is the two copies, so nothing stays selected; after a move the
        // moved tasks are still there and stay selected at their old rows.
        for (const QString& uuid : selected_uuids) {
            if (before.contains(uuid))
                still_selected.append(uuid);
        }
        EXPECT_EQ(rows_of(win)->get_selected_uuids(), still_selected);
        EXPECT_EQ(action_of(win, "act_redo")->text(), "Redo " + c.level);
        EXPECT_TRUE(action_of(win, "act_redo")->isEnabled());
        // Compared with the queue as it is now, not with the bytes from before the edit: undoing a
        // cancel leaves the task canceled, so the file need not return to its earlier content.
        EXPECT_EQ(queue_file(), queue_of(win)->save_to_bytes());

        keys(win.get(), "Ctrl+Shift+Z");
        flush_deletes();
        // The uuids must be the same as after the first edit, so redoing a duplicate brings back
        // the copies already made and does not create new ones.
        EXPECT_EQ(uuids_of(*win), after);
        EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo " + c.level);
        // A bare "Redo" or "Undo" without an edit's name means there is no level in that
        // direction.
        EXPECT_EQ(action_of(win, "act_redo")->text(), "Redo");
        EXPECT_EQ(queue_file(), queue_of(win)->save_to_bytes());
    }
}

TEST(QueueEdit, UndoOfCancelAndResetBringsBackTheStatesOfWaitingAndEndedTasks)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    auto win = window_over({RqTaskState_Waiting, RqTaskState_Done, RqTaskState_Error});
    rows_of(win)->select_indexes({0, 1});
    action_of(win, "act_cancel")->trigger();
    // Row 1 was selected too but stays done, so this cancel changes row 0 alone.
    EXPECT_EQ(states_of(*win), QList<uint32_t>({RqTaskState_Canceled, RqTaskState_Done, RqTaskState_Error}));
    rows_of(win)->select_indexes({2});
    action_of(win, "act_reset_status")->trigger();
    EXPECT_EQ(states_of(*win), QList<uint32_t>({RqTaskState_Canceled, RqTaskState_Done, RqTaskState_Waiting}));

    // The restored levels take the states of the tasks that are not
    // waiting now: undo moves edits, it does not revive ended tasks.
    keys(win.get(), "Ctrl+Z");
    EXPECT_EQ(action_of(win, "act_redo")->text(), "Redo Reset Status");
    keys(win.get(), "Ctrl+Z");
    EXPECT_EQ(action_of(win, "act_redo")->text(), "Redo Cancel tasks");
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo");
    // The two rows end differently. Row 2 was waiting after its reset, so the undo gives it the
    // level's Error back. Row 0 was canceled, no longer waiting, so the levels took that state
    // over and it is not made waiting again.
    EXPECT_EQ(states_of(*win), QList<uint32_t>({RqTaskState_Canceled, RqTaskState_Done, RqTaskState_Error}));
}

TEST(QueueEdit, ElevenEditsKeepTheLastTenLevels)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    auto win = window_over({RqTaskState_Waiting, RqTaskState_Waiting, RqTaskState_Waiting});
    // Selecting is no edit.
    keys(win.get(), "Ctrl+A");
    EXPECT_EQ(rows_of(win)->get_selected_indexes(), QList<uint32_t>({0, 1, 2}));
    EXPECT_TRUE(action_of(win, "act_deselect_all")->isEnabled());
    keys(win.get(), "Ctrl+Shift+A");
    EXPECT_TRUE(rows_of(win)->get_selected_indexes().isEmpty());
    EXPECT_FALSE(action_of(win, "act_move_to_top")->isEnabled());
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo");
    for (int i = 0; i < 11; ++i) {
        // Selected anew in each round because the selection follows a moved task: after the first
        // move it is on row 0, and moving that row to the top again would not change the order.
        rows_of(win)->select_indexes({2});
        action_of(win, "act_move_to_top")->trigger();
    }
    // The queue as it was opened takes a level as well, so the eleven moves make twelve states in
    // all and the oldest ones have to be dropped to stay at the limit.
    EXPECT_EQ(part<History>(win, "history")->count, History::kMaxLevels);
    int undos = 0;
    // The second condition ends the loop if the action stayed enabled by mistake; the count
    // checked below then shows it, where an endless loop would not.
    while (action_of(win, "act_undo")->isEnabled() && undos < 20) {
        keys(win.get(), "Ctrl+Z");
        ++undos;
    }
    // One of the kept levels is the current state, which cannot be undone to itself, so n levels
    // allow n - 1 undos.
    EXPECT_EQ(undos, History::kMaxLevels - 1);
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo");
    EXPECT_EQ(action_of(win, "act_redo")->text(), "Redo Move tasks");
    // Undo without a level below does nothing but say so.
    clear_messages();
    // Called on the editor directly: the menu action is disabled at this point, so neither its key
    // nor a trigger would reach the code under test.
    editor_of(win)->undo();
    EXPECT_TRUE(logged("Can't make undo"));
}

TEST(QueueEdit, RemovingOrCancellingAnUnfinishedTaskAsksFirst)
{
    REQUIRE_SOURCES();
    // The selection is the same in each case, a done and a processing task, and the processing one
    // is what makes the question appear. After Ok, a delete removes both and leaves the waiting
    // task, whereas a cancel keeps three tasks and changes the processing one alone, as the done
    // one stays done.
    const struct {
        const char* name;
        std::function<void(MainWindow*)> ask;
        const char* question;
        bool answer_ok;
        QList<uint32_t> states_after;
        int count_after;
    } cases[] = {
        {"delete, ok", [](MainWindow* w) { keys(w, "Delete"); },
         "Do you really want to remove unfinish task(s) (It can't be undo) ?", true, {RqTaskState_Waiting}, 1},
        {"delete, cancel", [](MainWindow* w) { action_of(w, "act_delete")->trigger(); },
         "Do you really want to remove unfinish task(s) (It can't be undo) ?", false,
         {RqTaskState_Done, RqTaskState_Processing, RqTaskState_Waiting}, 3},
        {"cancel, ok", [](MainWindow* w) { action_of(w, "act_cancel")->trigger(); },
         "Do you really want to cancel unfinish task(s) (It can't be undo) ?", true,
         {RqTaskState_Done, RqTaskState_Canceled, RqTaskState_Waiting}, 3},
        {"cancel, cancel", [](MainWindow* w) { context_entry(w, 1, "Cancel"); },
         "Do you really want to cancel unfinish task(s) (It can't be undo) ?", false,
         {RqTaskState_Done, RqTaskState_Processing, RqTaskState_Waiting}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        auto win = window_over({RqTaskState_Done, RqTaskState_Processing, RqTaskState_Waiting});
        rows_of(win)->select_indexes({0, 1});
        const QByteArray file_before = queue_file();
        c.ask(win.get());
        EXPECT_EQ(ask_text(win.get()), QString(c.question));
        // Nothing changed while the question is open.
        EXPECT_EQ(queue_of(win)->count(), 3);
        EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo");
        // Fatal, as the answer below is sent through this pointer.
        ASSERT_NE(shown<DialogAsk>(win, "dialog_ask"), nullptr);
        // The answer is given by emitting the dialog's own button signals: the first stands for
        // going on with the edit, the second for leaving everything as it was.
        if (c.answer_ok)
            emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_1(0);
        else
            emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_2(0);
        flush_deletes();
        EXPECT_EQ(shown<DialogAsk>(win, "dialog_ask"), nullptr);
        EXPECT_EQ(states_of(*win), c.states_after);
        EXPECT_EQ(queue_of(win)->count(), c.count_after);
        EXPECT_EQ(rows_of(win)->rows.size(), c.count_after);
        if (c.answer_ok) {
            EXPECT_NE(queue_file(), file_before);
        } else {
            // A refused question must leave no level behind, or the next undo would appear to do
            // nothing.
            EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo");
        }
    }
}

TEST(QueueEdit, ContextEntriesAreEnabledAsTheQueueSays)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    auto win = window_over({RqTaskState_Waiting, RqTaskState_Done, RqTaskState_Processing, RqTaskState_Waiting});
    // The clicked row decides what the menu acts on. With {0, 3} selected, a click on row 3 acts
    // on both; with {0} selected, a click on row 3 acts on row 3 alone and ignores the selection.
    const struct {
        QList<uint32_t> selected;
        uint32_t row;
    } cases[] = {{{}, 0}, {{}, 1}, {{}, 2}, {{0, 3}, 3}, {{0, 1}, 0}, {{0}, 3}};
    // Maps an entry's position in the menu to its key in the state the queue reports. Positions 2,
    // 5, 6 and 7 are not compared. Inserting or reordering menu entries means changing these
    // numbers and the count of nine below.
    const QMap<int, QString> keyed{{0, "reset_status"}, {1, "edit"}, {3, "move_to_top"}, {4, "move_to_bottom"},
                                   {8, "reveal_target"}};
    for (const auto& c : cases) {
        rows_of(win)->select_indexes(c.selected);
        QList<bool> enabled;
        QList<uint32_t> action_rows;
        // Set up before the click, because the checks right after the mouse release need the menu
        // to have been read and closed by then. The timer fires while the menu is open, collects
        // the entries and closes it, which lets the release return.
        QTimer::singleShot(150, win.get(), [&]() {
            for (QAction* a : context_actions(win))
                enabled.append(a->isEnabled());
            action_rows = rows_of(win)->get_action_indexes(context_row(win));
            if (part<QMenu>(win, "context_menu") != nullptr)
                part<QMenu>(win, "context_menu")->close();
        });
        QTest::mouseRelease(rows_of(win)->shown_row(c.row), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
        const std::string name = "row " + std::to_string(c.row) + " of " + std::to_string(c.selected.size());
        // Fatal: an empty list means the menu was not open when the timer fired, and the lookups
        // below go up to position 8.
        ASSERT_EQ(enabled.size(), 9) << name;
        const QList<uint32_t> expected_rows = c.selected.contains(c.row) ? c.selected : QList<uint32_t>{c.row};
        EXPECT_EQ(action_rows, expected_rows) << name;
        // The expectation is asked from the queue for the same rows, so this checks that the menu
        // agrees with the queue; it does not check the queue's own rules.
        const QMap<QString, bool> state = queue_of(win)->get_context_menu_state(expected_rows);
        for (auto it = keyed.begin(); it != keyed.end(); ++it)
            EXPECT_EQ(enabled[it.key()], state.value(it.value())) << name << " " << s(it.value());
    }
}

TEST(QueueEdit, OutputPathOfARowIsRecordedButNotSaved)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    auto win = window_over({RqTaskState_Waiting, RqTaskState_Waiting});
    const QByteArray file_before = queue_file();
    const QString path = config.path() + "/custom_out.mov";
    emit rows_of(win)->ViewRq_ChangeOutFile(1, path, 0);
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Set output path");
    EXPECT_EQ(queue_file(), file_before);

    // The same change from the information view is saved.
    const QString other = config.path() + "/other_out.mov";
    // This view names the task by its uuid, where the row's signal above names it by its index.
    emit part<ViewScrollInfoTasks>(win, "view_info_tasks")->ViewInfoTask_ChangeOutFile(queue_of(win)->tasks[0]->uuid, other, 0);
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Set output path");
    EXPECT_NE(queue_file(), file_before);
    // The file keeps the path without its extension, which the codec gives.
    const QByteArray saved = queue_file();
    // The first path, not saved when it was set, is in the file now because the save takes the
    // whole queue. The closing quote right after the name is what shows that ".mov" was left out.
    EXPECT_TRUE(saved.contains("/custom_out\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("/other_out\"")) << saved.toStdString();
}

TEST(QueueEdit, PresetChosenInARowPopupIsAppliedRecordedAndSavedAndCustomChangesNothing)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    auto win = window_over({RqTaskState_Waiting, RqTaskState_Waiting, RqTaskState_Waiting});
    // A copy of a task's own setting with just the name and the codec changed, so the codec of a
    // task tells whether the preset reached it.
    Setting fast(nullptr, *queue_of(win)->tasks[0]->setting);
    fast.name = "Fast";
    fast.vid_codec_hap = HAPCodec_HAPQ;
    ASSERT_TRUE(part<GlobalSettings>(win, "settings")->presets->add_preset(fast, true));
    DataSourceSubMenu source;
    // "Gone" is offered by the menu but is not among the presets, which gives the case of a preset
    // that disappeared before it was picked.
    source.set_items({"Custom", "Fast", "Gone"});

    // The order matters: the two cases that change nothing come first, because they check that
    // every task still has the initial codec. After the applied case that would no longer hold.
    const struct {
        const char* name;
        unsigned int item;
        bool applied;
        const char* log;
    } cases[] = {
        {"custom", 0, false, "Select custom (ne fait rien)"},
        {"unknown", 2, false, "Can't find preset : Gone"},
        {"a preset", 1, true, nullptr},
    };
    rows_of(win)->select_indexes({0, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file_before = queue_file();
        const QString undo_before = action_of(win, "act_undo")->text();
        clear_messages();
        emit rows_of(win)->ViewRq_ClicPresetCombo(2, QRect(0, 0, 50, 20), &source);
        ASSERT_NE(shown<ViewItemsSubMenu>(win, "preset_popup"), nullptr);
        EXPECT_TRUE(shown<ViewItemsSubMenu>(win, "preset_popup")->isVisible());
        // A QPointer becomes null when its object is destroyed, so the check after the flush shows
        // that the popup was deleted and not merely hidden.
        QPointer<ViewItemsSubMenu> popup(shown<ViewItemsSubMenu>(win, "preset_popup"));
        emit shown<ViewItemsSubMenu>(win, "preset_popup")->viewItemsSubMenuClose(QString(), 2, c.item, 0);
        flush_deletes();
        EXPECT_TRUE(popup.isNull());
        EXPECT_EQ(shown<ViewItemsSubMenu>(win, "preset_popup"), nullptr);
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log));
        }
        if (!c.applied) {
            EXPECT_EQ(queue_file(), file_before);
            EXPECT_EQ(action_of(win, "act_undo")->text(), undo_before);
            for (const RqTask* task : queue_of(win)->tasks)
                EXPECT_EQ(task->setting->vid_codec_hap, uint32_t(HAPCodec_HAP));
            continue;
        }
        EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Set preset");
        EXPECT_NE(queue_file(), file_before);
        // Row 2 is selected: the preset goes to the whole selection.
        const QList<uint32_t> codecs{queue_of(win)->tasks[0]->setting->vid_codec_hap,
                                     queue_of(win)->tasks[1]->setting->vid_codec_hap,
                                     queue_of(win)->tasks[2]->setting->vid_codec_hap};
        EXPECT_EQ(codecs, QList<uint32_t>({uint32_t(HAPCodec_HAPQ), uint32_t(HAPCodec_HAP), uint32_t(HAPCodec_HAPQ)}));
        EXPECT_EQ(queue_of(win)->tasks[0]->setting->name, "Fast");
    }

    // A cancelled popup closes and changes nothing.
    emit rows_of(win)->ViewRq_ClicPresetCombo(1, QRect(), &source);
    // The popup is opened for an unselected row this time and then canceled. The undo text still
    // names the preset applied before, so no further level with another name was recorded.
    ASSERT_NE(shown<ViewItemsSubMenu>(win, "preset_popup"), nullptr);
    emit shown<ViewItemsSubMenu>(win, "preset_popup")->viewItemsSubMenuCancel(QString(), 1);
    EXPECT_EQ(shown<ViewItemsSubMenu>(win, "preset_popup"), nullptr);
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Set preset");
}

TEST(QueueEdit, TaskParametersDialogEditsCopiesAndWritesBackOnlyOnSave)
{
    REQUIRE_SOURCES();
    const struct {
        const char* name;
        bool save;
    } cases[] = {{"save", true}, {"cancel", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        auto win = window_over({RqTaskState_Waiting, RqTaskState_Done, RqTaskState_Waiting});
        const QStringList uuids = uuids_of(*win);
        // The task pointers themselves are kept, to tell later whether the queue still holds the
        // same objects.
        QList<RqTask*> originals = queue_of(win)->tasks;
        rows_of(win)->select_indexes({0, 2});
        ASSERT_TRUE(part<ViewEditTasks>(win, "view_edit_tasks")->btn_edit->is_enabled());
        emit part<ViewEditTasks>(win, "view_edit_tasks")->ViewEditTask_ClicEdit();
        auto* dialog = qobject_cast<DialogTaskParams*>(shown<BaseDialog>(win, "dialog_task_params"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isModal());
        EXPECT_TRUE(scheduler_of(win)->is_edit_dialog_open());
        ASSERT_EQ(dialog->tasks.size(), 2);
        EXPECT_EQ(dialog->tasks[0]->uuid, uuids[0]);
        EXPECT_EQ(dialog->tasks[1]->uuid, uuids[2]);
        // Different objects for the task and for its setting: a copy that shared the setting would
        // let the dialog change the queue before Save.
        EXPECT_NE(dialog->tasks[0], originals[0]);
        EXPECT_NE(dialog->tasks[0]->setting, originals[0]->setting);

        // What the dialog writes into its copies on Save.
        for (RqTask* copy : dialog->tasks)
            copy->setting->vid_codec_hap = HAPCodec_HAPA;
        // The write to the copies above must not be visible in the queue yet.
        EXPECT_EQ(originals[0]->setting->vid_codec_hap, uint32_t(HAPCodec_HAP));
        const QByteArray file_before = queue_file();
        if (c.save)
            emit dialog->clic_btn_dialog_1(0);
        else
            emit dialog->clic_btn_dialog_2(0);
        EXPECT_FALSE(scheduler_of(win)->is_edit_dialog_open());
        EXPECT_EQ(uuids_of(*win), uuids);
        const uint32_t expected = c.save ? uint32_t(HAPCodec_HAPA) : uint32_t(HAPCodec_HAP);
        EXPECT_EQ(queue_of(win)->tasks[0]->setting->vid_codec_hap, expected);
        EXPECT_EQ(queue_of(win)->tasks[1]->setting->vid_codec_hap, uint32_t(HAPCodec_HAP));
        EXPECT_EQ(queue_of(win)->tasks[2]->setting->vid_codec_hap, expected);
        if (c.save) {
            // The queue takes the values and not the dialog's objects. The dialog is still read
            // here after it was closed, so a flush of deferred deletes must not be put above this
            // line.
            EXPECT_NE(queue_of(win)->tasks[0], dialog->tasks[0]);
            EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Edit params");
            EXPECT_NE(queue_file(), file_before);
            action_of(win, "act_undo")->trigger();
            EXPECT_EQ(queue_of(win)->tasks[0]->setting->vid_codec_hap, uint32_t(HAPCodec_HAP));
            EXPECT_EQ(action_of(win, "act_redo")->text(), "Redo Edit params");
        } else {
            // On cancel the list must hold the same pointers as at the start, which is stricter
            // than equal values: no task may have been replaced.
            EXPECT_EQ(queue_of(win)->tasks, originals);
            EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo");
            EXPECT_EQ(queue_file(), file_before);
        }
    }
}

TEST(QueueEdit, ASelectionWithATaskThatDoesNotWaitOpensNoEditor)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    auto win = window_over({RqTaskState_Waiting, RqTaskState_Done});
    rows_of(win)->select_indexes({0, 1});
    EXPECT_FALSE(part<ViewEditTasks>(win, "view_edit_tasks")->btn_edit->is_enabled());
    // Both ways to the editor are tried although the button is disabled. Row 0 belongs to the
    // selection, so the entry concerns the done task as well, and the signal emitted next bypasses
    // the button's state, so its handler has to refuse on its own.
    context_entry(win.get(), 0, "Edit");
    emit part<ViewEditTasks>(win, "view_edit_tasks")->ViewEditTask_ClicEdit();
    EXPECT_EQ(shown<BaseDialog>(win, "dialog_task_params"), nullptr);
    EXPECT_FALSE(scheduler_of(win)->is_edit_dialog_open());
    EXPECT_FALSE(part<ViewEditTasks>(win, "view_edit_tasks")->btn_edit->is_enabled());
}

TEST(QueueEdit, ClosingTheEditorGoesOnWithARunningQueueThatWentIdle)
{
    REQUIRE_SOURCES();
    const bool saves[] = {true, false};
    for (bool save : saves) {
        SCOPED_TRACE(save ? "save" : "cancel");
        ConfigFolder config;
        auto win = window_over({RqTaskState_Done, RqTaskState_Waiting});
        rows_of(win)->select_indexes({1});
        emit part<ViewEditTasks>(win, "view_edit_tasks")->ViewEditTask_ClicEdit();
        auto* dialog = qobject_cast<DialogTaskParams*>(shown<BaseDialog>(win, "dialog_task_params"));
        ASSERT_NE(dialog, nullptr);
        // The run control is on "running" while the editor blocks starts.
        run_controls_of(win)->set_state(GlobalControlRq_Running);
        emit run_controls_of(win)->ViewGlobalControlRq_StateChange(GlobalControlRq_Running);
        // A start asked for while the editor is open must do nothing, even with the control on
        // running: the task being edited would otherwise begin with its old parameters.
        scheduler_of(win)->try_start_next_task();
        EXPECT_EQ(queue_of(win)->tasks[1]->state, uint32_t(RqTaskState_Waiting));
        // Cleared so that the message looked for below can only come from closing the dialog, not
        // from the attempts above.
        clear_messages();
        if (save)
            emit dialog->clic_btn_dialog_1(0);
        else
            emit dialog->clic_btn_dialog_2(0);
        EXPECT_TRUE(logged("No task in progress, try start next task"));
        // Any state other than waiting counts as started; the test does not depend on how far the
        // conversion has come.
        EXPECT_NE(queue_of(win)->tasks[1]->state, uint32_t(RqTaskState_Waiting));
        // The short conversion ends on its own (a stop before a worker
        // took the job is a separate matter).
        EXPECT_TRUE(QTest::qWaitFor([&] { return pool_of(win)->get_tasks().isEmpty(); }, 60000));
    }
}

// A task whose job runs leaves the queue by a removal or by undo to a level
// without it: the job is stopped, and its task stays alive until the job's
// end report, which frees it although no queue task has its uuid any more.
TEST(QueueEdit, RunningTaskThatLeavesTheQueueIsStoppedAndFreedAtItsEnd)
{
    REQUIRE_SOURCES();
    const struct {
        const char* name;
        // Before the run: the one task left runs; its copy (undo) is the
        // queue's first task.
        bool copy_first;
        std::function<void(MainWindow*)> drop;
        qsizetype left;
        // The task objects a job still works on, out of the queue.
        qsizetype kept;
    } cases[] = {
        {"remove", false,
         [](MainWindow* w) {
             rows_of(w)->select_indexes({0});
             action_of(w, "act_delete")->trigger();
             // A fatal check inside a lambda leaves the lambda alone. The test goes on, and the
             // counts checked after the drop then fail too.
             ASSERT_NE(shown<DialogAsk>(w, "dialog_ask"), nullptr);
             emit shown<DialogAsk>(w, "dialog_ask")->clic_btn_dialog_1(0);
         },
         0, 1},
        // The levels of the duplicate and of the removal of the original:
        // undo twice gives back the original alone. The first undo brings
        // the original back above the running copy, which is paused while
        // the original starts; the second stops both jobs.
        {"undo to a level without it", true,
         [](MainWindow* w) {
             action_of(w, "act_undo")->trigger();
             action_of(w, "act_undo")->trigger();
         },
         1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        auto win = window_over({RqTaskState_Waiting});
        // With o the original and c its copy, the levels become {o}, {o, c}, {c}. The copy is the
        // one that runs, and two undos lead back through {o, c} to {o}.
        if (c.copy_first) {
            rows_of(win)->select_indexes({0});
            keys(win.get(), "Ctrl+D");
            // Needed because the duplicate moved the selection to the copy at row 1; without it,
            // Delete would remove the copy.
            rows_of(win)->select_indexes({0});
            keys(win.get(), "Delete");
            ASSERT_EQ(queue_of(win)->count(), 1);
        }
        run_controls_of(win)->set_state(GlobalControlRq_Running);
        emit run_controls_of(win)->ViewGlobalControlRq_StateChange(GlobalControlRq_Running);
        ASSERT_EQ(queue_of(win)->tasks[0]->state, uint32_t(RqTaskState_Processing));
        ASSERT_EQ(pool_of(win)->get_tasks().size(), 1);

        c.drop(win.get());
        flush_deletes();
        EXPECT_EQ(queue_of(win)->count(), c.left);
        EXPECT_EQ(rows_of(win)->rows.size(), c.left);
        // Checked before waiting for the pool: the tasks must still be alive while their jobs wind
        // down, and the count falls to 0 once those jobs have ended.
        EXPECT_EQ(part<TaskKeeper>(win, "keeper")->kept_count(), c.kept);

        EXPECT_TRUE(QTest::qWaitFor([&] { return pool_of(win)->get_tasks().isEmpty(); }, 60000));
        EXPECT_EQ(part<TaskKeeper>(win, "keeper")->kept_count(), 0);
    }
}

TEST(QueueEdit, ResetStatusOfAPausedTaskEndsItsJobFirst)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    auto win = window_over({RqTaskState_Waiting, RqTaskState_Waiting});
    run_controls_of(win)->set_state(GlobalControlRq_Running);
    emit run_controls_of(win)->ViewGlobalControlRq_StateChange(GlobalControlRq_Running);
    ASSERT_EQ(pool_of(win)->get_tasks().size(), 1);
    // Pausing keeps the job in the pool with its task in the paused state, which is the situation
    // the reset below has to handle.
    run_controls_of(win)->set_state(GlobalControlRq_Paused);
    emit run_controls_of(win)->ViewGlobalControlRq_StateChange(GlobalControlRq_Paused);
    ASSERT_EQ(queue_of(win)->tasks[0]->state, uint32_t(RqTaskState_Paused));

    context_entry(win.get(), 0, "Reset Status");
    // Checked without any wait, so the reset itself must take the job out of the pool before it
    // returns. A job left there could go on with a task that is offered as waiting again.
    EXPECT_TRUE(pool_of(win)->get_tasks().isEmpty());
    EXPECT_EQ(queue_of(win)->tasks[0]->state, uint32_t(RqTaskState_Waiting));
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Reset Status");
    // No late end report of the dropped job touches the reset task: once the
    // job is gone, all its reports are posted, and they are delivered here.
    EXPECT_TRUE(wait_until([&] { return part<TaskKeeper>(win, "keeper")->kept_count() == 0; }));
    deliver_posted_events();
    EXPECT_EQ(queue_of(win)->tasks[0]->state, uint32_t(RqTaskState_Waiting));
    EXPECT_EQ(part<TaskKeeper>(win, "keeper")->kept_count(), 0);
}

// Edit > Cancel: what the row shows right after it and what the file saved
// agree, and a restart shows the same rows. A done task is not canceled (no
// question, no level, no save); a waiting task below the first row shows
// its cancel at once.
TEST(QueueEdit, CancelFromTheEditMenuShowsWhatIsSavedAndARestartShowsTheSame)
{
    REQUIRE_SOURCES();
    const QString done_image = ":/Rsc/RESSOURCES_UI/STATE_ENDED_SUCCES.png";
    const QString cancel_image = ":/Rsc/RESSOURCES_UI/STATE_ENDED_CANCEL.png";
    // Row 1 is the one canceled and checked. The pairs cover both outcomes: a done task keeps its
    // state, image and full bar with a bare "Undo", while a waiting one shows the canceled image
    // and records a level.
    const struct {
        const char* name;
        QList<uint32_t> states;
        uint32_t state_after; // of row 1
        QString image;
        QString undo_text;
        const char* bar;
    } cases[] = {
        {"a done task", {RqTaskState_Waiting, RqTaskState_Done}, RqTaskState_Done, done_image, "Undo", "100 %"},
        {"a waiting task", {RqTaskState_Done, RqTaskState_Waiting}, RqTaskState_Canceled, cancel_image,
         "Undo Cancel tasks", "0 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        auto win = window_over(c.states);
        const QByteArray file_before = queue_file();
        rows_of(win)->select_indexes({1});
        action_of(win, "act_cancel")->trigger();
        EXPECT_EQ(ask_text(win.get()), QString());
        EXPECT_EQ(states_of(*win)[1], c.state_after);
        // The row is checked as well as the task: a cancel that changed the queue without
        // refreshing the row would pass the check above.
        EXPECT_EQ(rows_of(win)->shown_row(1)->shown_state, int32_t(c.state_after));
        EXPECT_EQ(rows_of(win)->shown_row(1)->state_image, c.image);
        EXPECT_EQ(action_of(win, "act_undo")->text(), c.undo_text);
        // An unchanged state means there was no edit, so the file must be byte for byte the same;
        // otherwise it must contain the new state as written in its entry.
        if (c.state_after == c.states[1]) {
            EXPECT_EQ(queue_file(), file_before);
        } else {
            EXPECT_TRUE(queue_file().contains(QString("<rq_params k=\"state\" v=\"%1\"/>").arg(c.state_after).toUtf8()));
        }

        // The first window is gone before the second one reads the file, as in a restart. Both use
        // the same folder, which lives until the end of the case.
        win.reset();
        MainWindow again(nullptr, nullptr);
        ASSERT_TRUE(wait_for_queue_read(&again));
        ASSERT_EQ(rows_of(&again)->rows.size(), 2);
        const ViewItemRq* row = rows_of(&again)->shown_row(1);
        EXPECT_EQ(row->state_image, c.image);
        EXPECT_EQ(s(row->progress_bar->text->text()), c.bar);
    }
}

// The preset popup of a row belongs to the row's task: an edit that moves
// the rows while it is open (an undo brings back an order, a move, a
// removal) leaves the pick on that task, wherever its row went, and a
// popup whose task left the queue changes nothing.
TEST(QueueEdit, APresetPopupActsOnTheTaskItWasOpenedFor)
{
    REQUIRE_SOURCES();
    // With tasks A, B and C, the move before the popup gives {B, C, A}, and the popup opens for A
    // at row 2. The undo and the second move both give {A, B, C}, so row 2 is then C; the removal
    // gives {B, C}, and row 2 no longer exists.
    const struct {
        const char* name;
        std::function<void(MainWindow&)> meanwhile;
        bool task_stays;
    } cases[] = {
        {"undo of a move", [](MainWindow& win) { action_of(&win, "act_undo")->trigger(); }, true},
        {"a move", [](MainWindow& win) { editor_of(&win)->move(0, {2}); }, true},
        {"the task removed", [](MainWindow& win) { editor_of(&win)->remove({2}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        auto win = window_over({RqTaskState_Waiting, RqTaskState_Waiting, RqTaskState_Waiting});
        Setting fast(nullptr, *queue_of(win)->tasks[0]->setting);
        fast.name = "Fast";
        fast.vid_codec_hap = HAPCodec_HAPQ;
        ASSERT_TRUE(part<GlobalSettings>(win, "settings")->presets->add_preset(fast, true));
        DataSourceSubMenu source;
        source.set_items({"Custom", "Fast"});
        // The first task goes to the bottom: an undo then brings it back
        // to the top.
        ASSERT_TRUE(editor_of(win)->move(uint32_t(-1), {0}));
        // Remembered by uuid, as the row number stops naming this task once the queue changes.
        const QString chosen = queue_of(win)->tasks[2]->uuid;
        const QList<RqTask*> before = queue_of(win)->tasks;

        emit rows_of(win)->ViewRq_ClicPresetCombo(2, QRect(0, 0, 50, 20), &source);
        ASSERT_NE(shown<ViewItemsSubMenu>(win, "preset_popup"), nullptr);
        c.meanwhile(*win);
        // Read after the change made meanwhile, so that its own save is included and a later
        // difference could come only from the pick.
        const QByteArray file_before = queue_file();
        // The popup may have been closed already by the change, for instance when its task was
        // removed. If it is still there, the pick is sent with the old row 2, so code that trusted
        // the row would set the codec of the wrong task.
        if (ViewItemsSubMenu* popup = shown<ViewItemsSubMenu>(win, "preset_popup"))
            emit popup->viewItemsSubMenuClose(QString(), 2, 1, 0);
        flush_deletes();
        EXPECT_EQ(shown<ViewItemsSubMenu>(win, "preset_popup"), nullptr);
        for (const RqTask* task : queue_of(win)->tasks) {
            // Exactly one task may have the new codec, and none when the popup's task was removed.
            // Checking every task also catches a preset given to whichever one now stands at row
            // 2.
            const bool expected = c.task_stays && task->uuid == chosen;
            EXPECT_EQ(task->setting->vid_codec_hap, uint32_t(expected ? HAPCodec_HAPQ : HAPCodec_HAP))
                << s(task->uuid) << (task->uuid == chosen ? " (the popup's task)" : "");
        }
        if (!c.task_stays) {
            EXPECT_EQ(queue_file(), file_before);
        }
    }
}
