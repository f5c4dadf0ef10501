// The render-queue list and its rows: selection with Ctrl and Shift and the
// anchor, minimize and maximize, drop positions and drops, moving rows,
// removals, and the rows' heights, layout and clicks.

#include "ui/app/view_item_rq.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "window_test_support.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

using namespace wintest;

namespace {

// A shown list of rows named A, B, C... (their uuids); owns its tasks.
struct ListFixture {
    // Rows take the letters 'A' + i as uuids, so with 8 rows index 7 is "H". The rows go in before
    // the view is first shown.
    explicit ListFixture(int count, int height = 400)
    {
        view = std::make_unique<ViewScrollRenderQueue>(nullptr, QRect(0, 0, 500, height), nullptr);
        for (int i = 0; i < count; ++i)
            tasks.append(named_task(QString(QChar('A' + i))));
        view->insert_rows(tasks, 0);
        view->show();
    }
    // The view goes first, then its pending deletions, and the tasks last, so a task stays valid
    // for as long as the view or one of its widgets could still reach it. Nothing else frees the
    // tasks put in this list.
    ~ListFixture()
    {
        view.reset();
        flush_deletes();
        qDeleteAll(tasks);
    }
    // Reads the uuids from the list's own row data, from top to bottom, so it needs no row widget
    // to exist.
    QString order() const
    {
        QString out;
        for (const RqListRow& row : view->rows)
            out += row.data.uuid;
        return out;
    }
    // Turns the selected indexes back into letters, in the order the list reports them. Rows 1 and
    // 4 selected read as "BE".
    QString selected() const
    {
        QString out;
        for (uint32_t i : view->get_selected_indexes())
            out += view->rows[i].data.uuid;
        return out;
    }

    std::unique_ptr<ViewScrollRenderQueue> view;
    QList<RqTask*> tasks;
};

// The tag is unsigned like the one the rows send, so that kRqNoIndex can be passed as a click too.
struct Click {
    uint32_t tag;
    Qt::KeyboardModifiers mods;
};

} // namespace

// The anchor is the last row clicked and moves with a Shift click as well. In "shift again from
// the new anchor", 5 selects F, Shift on 2 adds C to E and takes the anchor to 2, and Shift on 7
// then spans 2 to 7, which gives "CDEFGH". Shift adds its span to what was selected: H stays in
// "CDEFH". Deselecting the only selected row with Ctrl resets the anchor to -1, and a Shift click
// then selects its row alone.
TEST(RenderQueueList, ClicksWithCtrlAndShiftFollowTheAnchor)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const struct {
        const char* name;
        QList<Click> clicks;
        const char* selected;
        int32_t anchor;
    } cases[] = {
        {"plain click", {{3, none}}, "D", 3},
        {"plain click replaces", {{3, none}, {1, none}}, "B", 1},
        {"ctrl adds", {{1, none}, {4, ctrl}}, "BE", 4},
        {"ctrl on the only selected row", {{2, none}, {2, ctrl}}, "", -1},
        {"then shift selects one row", {{2, none}, {2, ctrl}, {6, shift}}, "G", 6},
        {"shift upwards keeps earlier", {{7, none}, {5, ctrl}, {2, shift}}, "CDEFH", 2},
        {"shift again from the new anchor", {{5, none}, {2, shift}, {7, shift}}, "CDEFGH", 7},
        {"ctrl+shift acts as ctrl", {{0, none}, {3, ctrl | shift}}, "AD", 3},
        {"invalid tag changes nothing", {{1, none}, {40, none}}, "B", 1},
        {"no-row tag changes nothing", {{1, none}, {kRqNoIndex, none}}, "B", 1},
    };
    for (const auto& c : cases) {
        ListFixture f(8);
        QSignalSpy spy(f.view.get(), &ViewScrollRenderQueue::ViewRq_SelectionChanged);
        int valid = 0;
        for (const Click& click : c.clicks) {
            f.view->ViewItemRq_Clic(click.tag, click.mods);
            // Only tags of the 8 existing rows count. Each such click must signal exactly once,
            // even one that takes a row out of the selection, while an invalid tag must not signal
            // at all.
            valid += click.tag < 8 ? 1 : 0;
        }
        EXPECT_EQ(f.selected(), QString(c.selected)) << c.name;
        EXPECT_EQ(f.view->anchor, c.anchor) << c.name;
        EXPECT_EQ(spy.count(), valid) << c.name;
    }
    // Left by the click on tag 40 in the table above, so this check depends on that case staying
    // there.
    EXPECT_TRUE(logged("Invalid view rq index : 40 (count : 8)"));
}

TEST(RenderQueueList, ReleaseOnARowClicksItAndAPressBelowTheRowsDeselects)
{
    ListFixture f(3);
    QSignalSpy spy(f.view.get(), &ViewScrollRenderQueue::ViewRq_SelectionChanged);
    // Only a release is sent, without a press: the release alone makes the row's click. The point
    // (60, 20) is in row coordinates, inside its 40 px height.
    QTest::mouseRelease(f.view->shown_row(1), Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    EXPECT_EQ(f.selected(), "B");
    EXPECT_EQ(spy.count(), 1);
    // A press below the last row (outside the content) clears the selection.
    QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
    EXPECT_EQ(f.selected(), "");
    EXPECT_EQ(spy.count(), 2);
    // Clearing the selection also drops the anchor, so that a later Shift click has no old row to
    // start its span from.
    EXPECT_EQ(f.view->anchor, -1);
    // Nothing selected: no signal.
    QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
    EXPECT_EQ(spy.count(), 2);
}

// The operations differ in when they signal. deselect_all and select_all do so only if the
// selection changes, select_indexes does so even when given the same rows again, and select_uuids
// changes the selection without a signal. Each count below is the running total since the spy was
// made.
TEST(RenderQueueList, SelectionOperationsSignalOnlyWhenTheyMust)
{
    ListFixture f(4);
    QSignalSpy spy(f.view.get(), &ViewScrollRenderQueue::ViewRq_SelectionChanged);
    f.view->deselect_all();
    EXPECT_EQ(spy.count(), 0);
    f.view->select_all();
    EXPECT_EQ(f.selected(), "ABCD");
    EXPECT_EQ(spy.count(), 1);
    f.view->select_all();
    EXPECT_EQ(spy.count(), 1);
    f.view->select_indexes({1, 3});
    EXPECT_EQ(f.selected(), "BD");
    EXPECT_EQ(spy.count(), 2);
    f.view->select_indexes({1, 3});
    EXPECT_EQ(spy.count(), 3);
    f.view->select_uuids({"A", "C"});
    EXPECT_EQ(f.selected(), "AC");
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(f.view->get_selected_uuids(), QStringList({"A", "C"}));
    EXPECT_TRUE(f.view->is_any_task_selected({f.tasks[2]}));
    EXPECT_FALSE(f.view->is_any_task_selected({f.tasks[1], f.tasks[3]}));

    // Rows 0 and 2 are selected here. An action with no row, or on a selected row, covers the
    // whole selection; on the unselected row 1 it covers that row alone; index 9 is past the 4
    // rows and gives an empty list.
    const struct {
        uint32_t index;
        QList<uint32_t> expected;
    } actions[] = {
        {kRqNoIndex, {0, 2}},
        {2, {0, 2}},
        {1, {1}},
        {9, {}},
    };
    for (const auto& a : actions)
        EXPECT_EQ(f.view->get_action_indexes(a.index), a.expected) << a.index;
}

TEST(RenderQueueList, RightClickSelectsAnUnselectedRowOnlyAndAlwaysForwards)
{
    ListFixture f(4);
    f.view->select_indexes({0, 2});
    // Set by hand to a known value, so that the check further down can show that a right click
    // leaves the anchor where it was, even when it changes the selection.
    f.view->anchor = 2;
    QSignalSpy sel(f.view.get(), &ViewScrollRenderQueue::ViewRq_SelectionChanged);
    QSignalSpy right(f.view.get(), &ViewScrollRenderQueue::ViewRq_RightClicItem);
    f.view->ViewItemRq_RightClicItem(2, nullptr);
    EXPECT_EQ(f.selected(), "AC");
    EXPECT_EQ(sel.count(), 0);
    // Row 3 is outside the selection, so it replaces A and C and signals once. The anchor stays at
    // 2, which is no longer a selected row.
    f.view->ViewItemRq_RightClicItem(3, nullptr);
    EXPECT_EQ(f.selected(), "D");
    EXPECT_EQ(sel.count(), 1);
    EXPECT_EQ(f.view->anchor, 2);
    // Both right clicks are passed on, including the one that left the selection alone. The first
    // argument of the signal is the row's index.
    ASSERT_EQ(right.count(), 2);
    EXPECT_EQ(right[1][0].toUInt(), 3u);
}

// A click on a selected row applies to the whole selection, while a click on an unselected row
// applies to that row alone. Rows start minimized, which is why row 0 still is after the first
// step.
TEST(RenderQueueList, MinimizeAndMaximizeActOnTheSelectionOfTheClickedRow)
{
    ListFixture f(4);
    f.view->select_indexes({1, 2});
    f.view->ViewItemRq_ClicMaximize(2);
    EXPECT_FALSE(f.view->rows[1].minimized);
    EXPECT_FALSE(f.view->rows[2].minimized);
    EXPECT_TRUE(f.view->rows[0].minimized);
    // Rows stay stacked with 2 px gaps after the heights changed.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(f.view->shown_row(i)->y(), f.view->shown_row(i - 1)->y() + f.view->shown_row(i - 1)->height() + 2)
            << i;
    // The content ends 2 px below the last row, the same gap as between rows, so its height must
    // be recomputed whenever a row changes height.
    EXPECT_EQ(f.view->content->height(), f.view->shown_row(3)->y() + f.view->shown_row(3)->height() + 2);

    // An unselected row alone; the selected ones stay as they are.
    f.view->ViewItemRq_ClicMaximize(3);
    f.view->ViewItemRq_ClicMinimize(3);
    EXPECT_TRUE(f.view->rows[3].minimized);
    EXPECT_FALSE(f.view->rows[1].minimized);
    // Row 1 is still selected together with row 2, so this one call minimizes both.
    f.view->ViewItemRq_ClicMinimize(1);
    EXPECT_TRUE(f.view->rows[1].minimized);
    EXPECT_TRUE(f.view->rows[2].minimized);

    // The triangle button of a row asks the list.
    QTest::mousePress(f.view->shown_row(0)->btn_minimize, Qt::LeftButton);
    EXPECT_FALSE(f.view->rows[0].minimized);
    // State 1 is the button's image for a maximized row. Row 0 is not selected, so the press
    // changes it alone.
    EXPECT_EQ(f.view->shown_row(0)->btn_minimize->get_state(), 1u);
}

// The upper half of a row means before it and the lower half means after it. Row 0 covers y 2 to
// 41: y 22 still gives 0 and y 23 gives 1, as does the gap at y 42. For row 2 the lower half gives
// -1, the end of the list, and not 3. A point left of the rows, at x 0, also gives -1, while a
// point above the first row gives 0.
TEST(RenderQueueList, DropPositionsFollowTheUpperAndLowerBandsOfTheRows)
{
    ListFixture f(3);
    // Rows at y 2, 44, 86, 40 px high, x from 2.
    const struct {
        QPoint at;
        int32_t expected;
    } cases[] = {
        {{50, 2}, 0},  {{50, 0}, 0},   {{50, 22}, 0},  {{50, 23}, 1},  {{50, 41}, 1},  {{50, 42}, 1},
        {{50, 44}, 1}, {{50, 64}, 1},  {{50, 65}, 2},  {{50, 86}, 2},  {{50, 107}, -1}, {{50, 125}, -1},
        {{50, 300}, -1}, {{0, 10}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.view->drop_index_at(c.at), c.expected) << c.at.x() << "," << c.at.y();
}

TEST(RenderQueueList, ADropOfFilesAndRowsEmitsBothFilesFirst)
{
    ListFixture f(3);
    // Records the order of the two signals. Files have to come first, while the index still refers
    // to the list as it was before the rows move.
    QList<QString> order;
    QStringList files;
    // Both indexes start at 0, a value that neither signal is expected to carry, so a signal that
    // never came would show up in the checks.
    uint32_t files_index = 0;
    uint32_t move_index = 0;
    QObject::connect(f.view.get(), &ViewScrollRenderQueue::ViewRq_DropFilesAtIndex,
                     [&](const QStringList& paths, uint32_t index) {
                         order.append("files");
                         files = paths;
                         files_index = index;
                     });
    QObject::connect(f.view.get(), &ViewScrollRenderQueue::ViewRq_MoveSelectedItemAtIndex, [&](uint32_t index) {
        order.append("move");
        move_index = index;
    });
    QMimeData mime;
    // The second URL is not a local file. Its local path is an empty string, and the list keeps it
    // in place rather than dropping it, so the receiver must cope with empty entries.
    mime.setUrls({QUrl::fromLocalFile("/tmp/a b.mov"), QUrl("https://example.org/x.mov")});
    mime.setData(kRqRowMimeType, "content");
    const QPoint at(50, 75); // lower half of row 1
    // A drop goes to the widget that accepted the drag's entry.
    auto enter = [&](QMimeData* data) {
        QDragEnterEvent e(QPoint(50, 10), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.view.get(), &e);
        EXPECT_TRUE(e.isAccepted());
    };
    enter(&mime);
    // The point is given in content coordinates, but the event goes to the view, hence the
    // mapping.
    QDropEvent drop(QPointF(f.view->content->mapTo(f.view.get(), at)), Qt::MoveAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(f.view.get(), &drop);
    EXPECT_EQ(order, QList<QString>({"files", "move"}));
    EXPECT_EQ(files, QStringList({"/tmp/a b.mov", ""}));
    // Row 1 covers y 44 to 83, so y 75 is in its lower half and the drop goes before row 2. Both
    // signals carry that same index.
    EXPECT_EQ(files_index, 2u);
    EXPECT_EQ(move_index, 2u);

    // Below the last row: the end of the list.
    QMimeData rows_only;
    rows_only.setData(kRqRowMimeType, "content");
    enter(&rows_only);
    QDropEvent below(QPointF(50, 300), Qt::MoveAction, &rows_only, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.view.get(), &below);
    // Only one more signal came: without URLs in the data, the files signal is not sent at all.
    EXPECT_EQ(order.size(), 3);
    // The end of the list is -1 from drop_index_at but kRqNoIndex in the signal, whose argument is
    // unsigned.
    EXPECT_EQ(move_index, kRqNoIndex);
    // The bar that marks the drop place must not stay on screen once the drop is done.
    EXPECT_FALSE(f.view->insert_bar->isVisible());
}

// The target counts positions in the list before the move, and moved rows keep list order whatever
// order they are given in. Target 2 with {3, 3, 0} takes A and D out, leaves B and C, and puts A
// and D before C: "BADC". The target may be a moved row itself: 3 with {0, 3} gives "BCAD". Both 4
// and -1 mean the end.
TEST(RenderQueueList, MovingRowsKeepsTheirRelativeOrder)
{
    const struct {
        int32_t target;
        QList<uint32_t> moved;
        const char* expected;
    } cases[] = {
        {0, {2, 0}, "ACBD"}, {2, {0}, "BACD"},    {-1, {1}, "ACDB"},   {4, {0, 1}, "CDAB"},
        {1, {3, 2}, "ACDB"}, {3, {0, 3}, "BCAD"}, {0, {}, "ABCD"},
        // One run of rows: before itself, within or just after it nothing
        // moves; a row given twice moves once.
        {1, {1, 2}, "ABCD"}, {2, {1, 2}, "ABCD"}, {3, {1, 2}, "ABCD"}, {0, {3}, "DABC"},
        {4, {1, 2}, "ADBC"}, {3, {0, 1}, "CABD"}, {0, {2, 2}, "CABD"}, {2, {3, 3, 0}, "BADC"},
    };
    for (const auto& c : cases) {
        ListFixture f(4);
        f.view->move_rows(c.target, c.moved);
        EXPECT_EQ(f.order(), QString(c.expected)) << c.target;
        // Rows send their tag with each click, so after a move the tags must again match the
        // positions, or clicks would act on the wrong row.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.view->shown_row(i)->senderTag, uint32_t(i));
    }
}

// Selection follows the rows as those above them go. D is selected at index 3, removing A makes it
// index 2 without a signal, and removing indexes 2 and 3 then takes out D and E and signals once
// for the two.
TEST(RenderQueueList, RemovingRowsSignalsOnlyForASelectedOne)
{
    ListFixture f(5);
    f.view->select_indexes({3});
    QSignalSpy spy(f.view.get(), &ViewScrollRenderQueue::ViewRq_SelectionChanged);
    f.view->remove_rows({0});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(f.order(), "BCDE");
    f.view->remove_rows({2, 3});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.order(), "BC");
    // The rows left are stacked again from the top: 2 px, a 40 px row and a 2 px gap put the
    // second one at 44.
    EXPECT_EQ(f.view->shown_row(1)->y(), 44);
    EXPECT_EQ(f.view->anchor, -1);
}

TEST(RenderQueueList, SyncAndRefreshFollowTheQueue)
{
    ListFixture f(3);
    f.view->select_indexes({1});
    QList<RqTask*> queue{f.tasks[2], f.tasks[0]};
    // The queue has one task fewer and the other two in reverse order, so the sync must both
    // remove a row and reorder the rest.
    f.view->sync_rows(queue);
    EXPECT_EQ(f.view->rows.size(), 2);
    EXPECT_EQ(f.order(), "CA");
    // Selected flags stay with the row position.
    EXPECT_EQ(f.view->get_selected_indexes(), QList<uint32_t>({1}));
    f.tasks[0]->state = RqTaskState_Done;
    f.view->refresh_rows_of_tasks({f.tasks[0]});
    EXPECT_EQ(f.view->shown_row(1)->shown_state, int32_t(RqTaskState_Done));
    // Empties the log first, so that the warning checked next can only come from the mismatched
    // call.
    clear_messages();
    // One task is passed with two indexes. The warning gives the number of indexes first and the
    // number of tasks second.
    f.view->refresh_rows_at({f.tasks[2]}, {0, 5});
    EXPECT_TRUE(logged("WARNING : update view count mismatch (2 ; 1)"));
    // An index past the rows gives an empty string and a logged message, so callers need not check
    // the range first.
    EXPECT_EQ(f.view->get_row_preset_text(7), QString());
    EXPECT_TRUE(logged("Can't find view tag : 7"));
}

// A task's refreshes reach its row wherever the rows moved, came or went
// since the last one (a running task's row is looked for where it was),
// and no other row.
TEST(RenderQueueList, RefreshesFindTheRowOfTheirTaskWhereverItIsNow)
{
    ListFixture f(4);
    RqTask& a = *f.tasks[0];
    // Each row's state and percent, as state * 1000 + percent.
    const auto states = [&] {
        // One number per row makes a refresh that hit the wrong row visible: the rows that were
        // not refreshed must still read 0.
        QList<uint32_t> out;
        for (const RqListRow& row : f.view->rows)
            out << row.data.task_state * 1000 + row.data.percent;
        return out;
    };
    constexpr uint32_t kRunning = RqTaskState_Processing * 1000;
    constexpr uint32_t kDone = RqTaskState_Done * 1000;
    a.state = RqTaskState_Processing;
    a.progress->percent = 10;
    f.view->refresh_rows_of_tasks({&a});
    // Comes after the full refresh on purpose. The list has now met the task at index 0, the place
    // that the following move makes out of date.
    f.view->refresh_row_progress(&a);
    EXPECT_EQ(states(), QList<uint32_t>({kRunning + 10, 0, 0, 0}));

    f.view->move_rows(4, {0});
    ASSERT_EQ(f.order(), "BCDA");
    a.progress->percent = 60;
    // Only the progress is refreshed here, with no full refresh after the move, so the list has to
    // find A at index 3 by itself and leave B, now at index 0, untouched.
    f.view->refresh_row_progress(&a);
    EXPECT_EQ(states(), QList<uint32_t>({0, 0, 0, kRunning + 60}));

    f.view->remove_rows({0, 1});
    ASSERT_EQ(f.order(), "DA");
    a.state = RqTaskState_Done;
    a.progress->percent = 100;
    // A has gone from index 3 to index 1, because two rows above it were removed. The full refresh
    // brings the percent along with the state.
    f.view->refresh_rows_of_tasks({&a});
    EXPECT_EQ(states(), QList<uint32_t>({0, kDone + 100}));
}

// Rows of real tasks.
struct RowFixture {
    RowFixture()
        : settings(new GlobalSettings)
    {
        // No preferences file yet: this builds the factory presets.
        settings->read_prefs_file({});
    }
    // Runs in the reverse of the order of creation. The row was given the task and the presets,
    // and the task was made from the settings, so each goes before what it was built from.
    ~RowFixture()
    {
        row.reset();
        flush_deletes();
        delete task;
        delete settings;
    }
    // Call it once per fixture, as the destructor frees only the task held last. The height of 25
    // passed to the row does not last: a new row is minimized and 40 px high.
    void make(uint32_t state, bool wav_output, bool ext_wav, int width = 600)
    {
        task = movie_task(settings, state, wav_output, ext_wav);
        row = std::make_unique<ViewItemRq>(nullptr, QRect(0, 0, width, 25), 0, task, settings->presets);
    }
    // Must stay declared before the settings: members are constructed in this order, so the folder
    // is in place when the settings are created and read, and it goes away after them.
    ConfigFolder config;
    GlobalSettings* settings;
    RqTask* task = nullptr;
    std::unique_ptr<ViewItemRq> row;
};

// A waiting task lets its targets and its preset be changed. Once it is processing, the links only
// reveal the output and the combo is disabled, but the height stays the same: it depends on the
// number of links and not on the state.
TEST(RenderQueueRow, MaximizedHeightAndLinksFollowTheTask)
{
    REQUIRE_SOURCES();
    const struct {
        const char* name;
        bool wav_output;
        bool ext_wav;
        uint32_t state;
        int outputs;
        int height;
        FileLinkKind kind;
        bool combo_enabled;
    } cases[] = {
        {"two outputs and a wav input", true, true, RqTaskState_Waiting, 2, 205, FileLinkKind_ChooseTarget, true},
        {"the same task processing", true, true, RqTaskState_Processing, 2, 205, FileLinkKind_RevealPath, false},
        {"one output", false, false, RqTaskState_Waiting, 1, 140, FileLinkKind_ChooseTarget, true},
    };
    for (const auto& c : cases) {
        RowFixture f;
        f.make(c.state, c.wav_output, c.ext_wav);
        // Stops the test before the loops below index the outputs. The message includes the task's
        // blocking error, which can tell why the number of outputs is wrong.
        ASSERT_EQ(f.task->get_output_paths().size(), c.outputs) << c.name << " " << s(f.task->get_blocking_error());
        EXPECT_EQ(f.row->height(), 40) << c.name;
        // The full height is already known while the row is still minimized at 40 px. The row
        // takes it only when set_minimized(false) is called further down.
        EXPECT_EQ(f.row->height_maximized, c.height) << c.name;
        EXPECT_EQ(f.row->wav_links.size(), c.ext_wav ? 1 : 0) << c.name;
        ASSERT_EQ(f.row->target_links.size(), c.outputs) << c.name;
        for (int i = 0; i < c.outputs; ++i) {
            EXPECT_EQ(f.row->target_links[i]->get_link_kind(), c.kind) << c.name;
            // A link's tag is the index of its output within the task, not the index of the row in
            // the list.
            EXPECT_EQ(f.row->target_links[i]->senderTag, uint32_t(i)) << c.name;
            EXPECT_EQ(f.row->target_links[i]->get_path(), f.task->get_output_paths()[i]) << c.name;
        }
        EXPECT_EQ(f.row->combo_preset->is_enabled(), c.combo_enabled) << c.name;
        f.row->set_minimized(false);
        EXPECT_EQ(f.row->height(), c.height) << c.name;
        EXPECT_EQ(f.row->audio_image, ":/Rsc/RESSOURCES_UI/WAV.png") << c.name;
        EXPECT_EQ(f.row->video_image, ":/Rsc/RESSOURCES_UI/VIDEO.png") << c.name;
    }
}

// The progress figures take 305 px at the right and appear from a width of 470. At 469 the combo
// runs to 5 px from the row's edge and ends at 464; at 470 it stops before the figures and ends at
// 160.
TEST(RenderQueueRow, NarrowRowsHideTheProgressFiguresAndStretchTheCombo)
{
    REQUIRE_SOURCES();
    const struct {
        int width;
        bool figures;
        int combo_right;
    } cases[] = {{469, false, 469 - 5}, {470, true, 470 - 305 - 5}, {800, true, 800 - 305 - 5}};
    for (const auto& c : cases) {
        RowFixture f;
        f.make(RqTaskState_Waiting, true, true, c.width);
        // isVisible() is true only if the widget and its parents are shown, so without this each
        // visibility check would read false.
        f.row->show();
        f.row->set_minimized(false);
        EXPECT_EQ(f.row->width(), c.width);
        EXPECT_EQ(f.row->caption_step->isVisible(), c.figures) << c.width;
        EXPECT_EQ(f.row->value_fps->isVisible(), c.figures) << c.width;
        // QRect::right() is left + width - 1, so 1 is added to get the edge itself.
        EXPECT_EQ(f.row->combo_preset->geometry().right() + 1, c.combo_right) << c.width;
        // The links end 15 px before the space left to them: at 455 for a width of 469, and at 150
        // for a width of 470.
        const int right = c.figures ? c.width - 305 : c.width;
        EXPECT_EQ(f.row->target_links[0]->geometry().right() + 1, right - 15) << c.width;
        EXPECT_TRUE(f.row->target_links[0]->isVisible()) << c.width;
    }
}

TEST(RenderQueueRow, ReleasesOverTheComboOrALinkAreTheirsAndAMinimizedRowClicks)
{
    REQUIRE_SOURCES();
    RowFixture f;
    f.make(RqTaskState_Done, true, false);
    f.row->show();
    QSignalSpy clicks(f.row.get(), &ViewItemRq::ViewItemRq_Clic);
    // Minimized: the combo is hidden and its place is the row's.
    const QPoint combo_place = QPoint(21 + 60 + 10, 40 + 5);
    f.row->set_minimized(false);
    // Read while the row is maximized, when the combo has its place in the layout. The row is then
    // minimized again for the first release.
    const QRect combo = f.row->combo_preset->geometry();
    f.row->set_minimized(true);
    f.row->setFixedHeight(120); // keep the place under the pointer inside the row
    QTest::mouseRelease(f.row.get(), Qt::LeftButton, Qt::NoModifier, combo_place);
    EXPECT_EQ(clicks.count(), 1);
    // setFixedHeight() set both the minimum and the maximum. Both are lifted here, or the row
    // would stay at 120 px when it is maximized.
    f.row->setMinimumHeight(0);
    f.row->setMaximumHeight(QWIDGETSIZE_MAX);
    f.row->set_minimized(false);
    // The event goes straight to the row, at a point over its visible combo. The row has to see
    // that the place is the combo's and not count a click.
    QTest::mouseRelease(f.row.get(), Qt::LeftButton, Qt::NoModifier, combo.center());
    EXPECT_EQ(clicks.count(), 1);

    // A reveal link acts once for a press and its release (the output does
    // not exist yet, so each action logs its failure once).
    ViewFileLink* link = f.row->target_links[0];
    ASSERT_EQ(link->get_link_kind(), FileLinkKind_RevealPath);
    const QPoint in_link = link->geometry().center();
    // childAt() returns the deepest widget at the point, which can be a child of the link. That is
    // the widget a real press would reach.
    QWidget* pressed = f.row->childAt(in_link);
    ASSERT_NE(pressed, nullptr);
    clear_messages();
    QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseRelease(f.row.get(), Qt::LeftButton, Qt::NoModifier, in_link);
    // One message for the pair of events shows that the action ran once, not on both the press and
    // the release.
    EXPECT_EQ(messages().filter("Fail to reveal file").size(), 1);
    EXPECT_EQ(clicks.count(), 1);

    // Elsewhere on the maximized row: a click.
    QTest::mouseRelease(f.row.get(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(clicks.count(), 2);
}

// The blocking error alone makes the row show the error state: the task's own state is still
// waiting. Clearing it and calling set_task again brings the normal row back.
TEST(RenderQueueRow, ShownStateTakesTheBlockingErrorAndAMissingPresetShowsCustom)
{
    REQUIRE_SOURCES();
    RowFixture f;
    f.make(RqTaskState_Waiting, false, false);
    f.task->blocking_error = "Blocked for the test";
    f.task->setting->name = "No such preset";
    f.row->set_task(f.task);
    EXPECT_EQ(f.row->shown_state, int32_t(RqTaskState_Error));
    EXPECT_EQ(f.row->state_image, ":/Rsc/RESSOURCES_UI/STATE_ENDED_ERROR.png");
    EXPECT_TRUE(f.row->error_row);
    // isHidden() is used because the row is never shown here. isVisible() would be false for every
    // child, whether or not it was hidden on purpose.
    EXPECT_TRUE(f.row->icon_audio->isHidden());
    EXPECT_TRUE(f.row->icon_video->isHidden());
    EXPECT_TRUE(f.row->icon_smart_render->isHidden());
    EXPECT_EQ(ViewItemRq::row_color(f.row->shown_state, false, 0), QColor(169, 84, 19));
    EXPECT_EQ(f.row->get_preset_text(), "Custom");
    EXPECT_EQ(f.row->combo_preset->data_source->get_item_text(0), "Custom");
    f.row->set_minimized(false);
    // Even when maximized, a blocked task shows no targets: the caption and each link stay hidden.
    EXPECT_TRUE(f.row->caption_targets->isHidden());
    for (ViewFileLink* link : f.row->target_links)
        EXPECT_TRUE(link->isHidden());

    // A preset that exists is selected by name, without "Custom".
    const QStringList names = f.settings->presets->get_preset_names();
    ASSERT_FALSE(names.isEmpty());
    f.task->blocking_error.clear();
    f.task->setting->name = names[0];
    f.row->set_task(f.task);
    EXPECT_EQ(f.row->get_preset_text(), names[0]);
    // The number of entries equals the number of presets, so the "Custom" entry added for the
    // unknown name is gone again.
    EXPECT_EQ(f.row->combo_preset->data_source->get_count(), uint32_t(names.size()));
}

// The first move only sets the reference point, and the second starts the drag if it is far enough
// away. From (50, 60) to (54, 64) is 4 px on each axis and about 5.7 px in a straight line, yet no
// drag starts, while 6 px on one axis is enough. Row B covers y 44 to 83 and row C y 86 to 125.
TEST(RenderQueueList, StartingADragSelectsTheRowUnderItOnlyWhenItWasNotSelected)
{
    const struct {
        const char* name;
        QPoint ref;        // first move, view coordinates
        QPoint next;       // second move
        const char* after; // rows A and C were selected
        int signals_;
        bool started;
    } cases[] = {
        {"unselected row", {50, 60}, {50, 70}, "B", 1, true},
        {"selected row keeps the selection", {50, 100}, {56, 100}, "AC", 0, true},
        {"less than five pixels", {50, 60}, {54, 64}, "AC", 0, false},
        {"below the rows", {50, 300}, {50, 320}, "AC", 0, false},
    };
    for (const auto& c : cases) {
        ListFixture f(3);
        f.view->select_indexes({0, 2});
        QSignalSpy spy(f.view.get(), &ViewScrollRenderQueue::ViewRq_SelectionChanged);
        // The drag runs its own loop until a key or button ends it; the view
        // as context drops the key if the loop never ran.
        bool escape_sent = false;
        // Has to be set before the moves are sent, because a drag that starts blocks inside
        // sendEvent() and only a timer running in its loop can end it. The lambda also writes to a
        // local of this case, so the case must not end before it has run.
        QTimer::singleShot(150, f.view.get(), [&]() {
            QTest::keyClick(f.view.get(), Qt::Key_Escape);
            escape_sent = true;
        });
        for (const QPoint& p : {c.ref, c.next}) {
            // A move event names no button of its own. The held left button goes in the separate
            // list of buttons, and that is what makes it a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(p), f.view->mapToGlobal(QPointF(p)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(f.view.get(), &move);
        }
        EXPECT_EQ(f.selected(), QString(c.after)) << c.name;
        EXPECT_EQ(spy.count(), c.signals_) << c.name;
        EXPECT_EQ(f.view->drag_started, c.started) << c.name;
        // A drag that never started leaves the key to come: the case ends
        // once it was sent, with nothing of its own still pending.
        EXPECT_TRUE(wait_until([&] { return escape_sent; })) << c.name;
        deliver_posted_events();
    }
}

// A long queue: the list makes row widgets for the rows in view only, and
// what a widget shows, which row its signals name and the row's colours
// follow the scroll.
TEST(RenderQueueList, ALongQueueHasRowWidgetsOnlyForTheRowsInView)
{
    ListFixture f(0);
    QList<RqTask*> tasks;
    for (int i = 0; i < 2000; ++i)
        tasks.append(named_task(QStringLiteral("T%1").arg(i), i % 2 == 0 ? RqTaskState_Waiting : RqTaskState_Done));
    // Hands the tasks to the fixture, whose destructor then deletes them. The fixture was made
    // with no rows, so nothing is lost by the assignment.
    f.tasks = tasks;
    f.view->insert_rows(tasks, 0);
    deliver_posted_events();
    // Rows of 42 px: as many widgets as rows fit in the view, and one more
    // for a row cut at each end.
    auto row_widgets = [&f]() { return f.view->content->findChildren<ViewItemRq*>(Qt::FindDirectChildrenOnly); };
    // The view is 400 px high: 400 / 42 gives 9, plus 2 makes at most 11 widgets for 2000 rows.
    // The search above also finds hidden children, so spare widgets count towards this limit.
    const qsizetype in_view = f.view->height() / 42 + 2;
    EXPECT_LE(row_widgets().size(), in_view);
    EXPECT_EQ(f.view->content->height(), 2 + 2000 * 42);
    // The widget at a place of the content shows the row there.
    auto widget_at = [&f](int y) {
        // childAt() may return a label or button inside a row, so the loop climbs to the direct
        // child of the content. The result is null where there is no widget or the child is not a
        // row.
        QWidget* w = f.view->content->childAt(50, y);
        while (w != nullptr && w->parentWidget() != f.view->content)
            w = w->parentWidget();
        return qobject_cast<ViewItemRq*>(w);
    };
    ASSERT_NE(widget_at(2 + 42 * 3 + 10), nullptr);
    // The sum is the 2 px top margin, 42 px for each row above, and 10 px into the row itself: row
    // 3 is met at y 138.
    EXPECT_EQ(widget_at(2 + 42 * 3 + 10)->uuid, "T3");

    // Scrolled to row 1500: its widget shows it and its click selects it.
    f.view->set_scroll_pos(42 * 1500);
    ViewItemRq* shown = widget_at(2 + 42 * 1500 + 10);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->uuid, "T1500");
    EXPECT_EQ(shown->senderTag, 1500u);
    EXPECT_LE(row_widgets().size(), in_view);
    QSignalSpy spy(f.view.get(), &ViewScrollRenderQueue::ViewRq_SelectionChanged);
    QTest::mouseRelease(shown, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    EXPECT_EQ(f.view->get_selected_indexes(), QList<uint32_t>({1500}));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.view->get_selected_uuids(), QStringList({"T1500"}));

    // A row that stays in view keeps its widget; others take the widgets
    // of the rows that left, with their own colours.
    ViewItemRq* kept = widget_at(2 + 42 * 1503 + 10);
    f.view->set_scroll_pos(42 * 1502);
    // Row 1503 is in view at both scroll positions, so the same widget object must still show it.
    EXPECT_EQ(widget_at(2 + 42 * 1503 + 10), kept);
    EXPECT_EQ(kept->uuid, "T1503");
    f.view->set_scroll_pos(0);
    ViewItemRq* top = widget_at(2 + 10);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->uuid, "T0");
    // Row 1500 is selected but out of view. A widget that showed it before must not carry its
    // selected look over to row 0.
    EXPECT_FALSE(top->selected);
    EXPECT_EQ(top->palette().color(QPalette::Window), ViewItemRq::row_color(RqTaskState_Waiting, false, 0));
    f.view->set_scroll_pos(42 * 1500);
    shown = widget_at(2 + 42 * 1500 + 10);
    ASSERT_NE(shown, nullptr);
    // The selection is kept with the list's rows and not in the widgets, so it is back when row
    // 1500 gets a widget again.
    EXPECT_TRUE(shown->selected);
    EXPECT_EQ(shown->palette().color(QPalette::Window), ViewItemRq::row_color(RqTaskState_Waiting, true, 1500));
    shown = widget_at(2 + 42 * 1501 + 10);
    ASSERT_NE(shown, nullptr);
    // Odd rows were made as done and even ones as waiting, so neighbours differ in state as well
    // as in index.
    EXPECT_EQ(shown->palette().color(QPalette::Window), ViewItemRq::row_color(RqTaskState_Done, false, 1501));

    // Maximizing a row in view moves the rows below it, widgets included.
    f.view->ViewItemRq_ClicMaximize(1500);
    shown = widget_at(2 + 42 * 1500 + 10);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->minimized);
    // The rows above are all still minimized, so row 1500 keeps its top. Only the next row's place
    // depends on the new height, followed by the 2 px gap.
    ASSERT_NE(widget_at(2 + 42 * 1500 + shown->height() + 2 + 10), nullptr);
    EXPECT_EQ(widget_at(2 + 42 * 1500 + shown->height() + 2 + 10)->uuid, "T1501");

    // Removing rows above renumbers the widgets in view.
    f.view->remove_rows({0, 1});
    deliver_posted_events();
    for (ViewItemRq* widget : row_widgets()) {
        // Widgets that are not in use are found too, and what they last showed does not matter.
        if (widget->isVisible()) {
            // With T0 and T1 gone, the row at index i holds task i + 2, so tag and uuid must have
            // been updated together.
            EXPECT_EQ(widget->uuid, QStringLiteral("T%1").arg(widget->senderTag + 2));
        }
    }
}
