// The main window built from the configuration folder: size, colours, menus,
// layout, geometry restore, the queue rows it loads and what the selection
// changes.

#include "queue/history.h"
#include "settings/panel_settings.h"
#include "ui/app/main_window.h"
#include "ui/app/view_item_rq.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_tabs.h"
#include "ui/taskeditor/view_info_tasks.h"
#include "ui/taskeditor/view_line_info.h"
#include "window_test_support.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

using namespace wintest;

namespace {

// A window over the configuration folder's queue file, read to its end.
std::unique_ptr<MainWindow> make_window()
{
    // The window reads the configuration folder, so the caller must have its ConfigFolder, and the
    // queue file if it wants one, ready before this call. Declared first, the folder also outlives
    // the window.
    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    // ADD_FAILURE is used because the ASSERT macros return without a value, which a function with
    // a result cannot do. The test is marked as failed but still gets its window.
    if (!wait_for_queue_read(win))
        ADD_FAILURE() << "queue file not read";
    return win;
}

QStringList action_texts(QMenu* menu)
{
    // Separators become "-", so one comparison covers the texts, their order and the grouping of a
    // menu.
    QStringList out;
    for (QAction* a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

TEST(MainWindow, EmptyConfigurationOpensAtItsInitialSizeWithTheMenusOfTheDesign)
{
    ConfigFolder config;
    auto win = make_window();
    EXPECT_EQ(win->size(), QSize(800, 600));
    EXPECT_EQ(win->minimumSize(), QSize(300, 300));

    const QList<QAction*> menus = win->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Edit");
    EXPECT_EQ(menus[2]->text(), "&Help");
    EXPECT_EQ(action_texts(part<QMenu>(win, "menu_file")),
              QStringList({"About Vantorel", "-", "Import file(s)...", "Import folder...", "-", "Preferences...", "-",
                           "Quit"}));
    EXPECT_EQ(action_texts(part<QMenu>(win, "menu_edit")),
              QStringList({"Undo", "Redo", "-", "Cancel", "Delete", "Select All", "Deselect All",
                           "Reset Status", "Duplicate", "Move to top", "Move to bottom"}));
    EXPECT_EQ(action_texts(part<QMenu>(win, "menu_help")), QStringList({"Command Line Help"}));

    // The expected state of each entry for an empty queue without a selection. The keys of "Quit"
    // are taken from Qt, as they differ between platforms.
    const struct {
        QAction* action;
        QList<QKeySequence> keys;
        // "Select All" and "Reset Status" are enabled even though the queue is empty; the entries
        // that act on selected rows are not.
        bool enabled;
    } entries[] = {
        {action_of(win, "act_about"), {}, true},
        {action_of(win, "act_import"), {QKeySequence("Ctrl+I")}, true},
        {action_of(win, "act_import_folders"), {QKeySequence("Ctrl+Shift+I")}, true},
        {action_of(win, "act_prefs"), {}, true},
        {action_of(win, "act_quit"), QKeySequence::keyBindings(QKeySequence::Quit), true},
        {action_of(win, "act_undo"), {QKeySequence("Ctrl+Z")}, false},
        {action_of(win, "act_redo"), {QKeySequence("Ctrl+Shift+Z")}, false},
        {action_of(win, "act_cancel"), {}, false},
        {action_of(win, "act_delete"), {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}, false},
        {action_of(win, "act_select_all"), {QKeySequence("Ctrl+A")}, true},
        {action_of(win, "act_deselect_all"), {QKeySequence("Ctrl+Shift+A")}, false},
        {action_of(win, "act_reset_status"), {}, true},
        {action_of(win, "act_duplicate"), {QKeySequence("Ctrl+D")}, false},
        {action_of(win, "act_move_to_top"), {}, false},
        {action_of(win, "act_move_to_bottom"), {}, false},
        {action_of(win, "act_command_line_help"), {}, true},
    };
    for (const auto& e : entries) {
        EXPECT_EQ(e.action->shortcuts(), e.keys) << s(e.action->text());
        EXPECT_EQ(e.action->isEnabled(), e.enabled) << s(e.action->text());
    }
    // The history begins with the queue as read: nothing to undo.
    EXPECT_EQ(part<History>(win, "history")->names, QStringList({"Load"}));
    EXPECT_TRUE(rows_of(win)->rows.isEmpty());
    EXPECT_FALSE(run_controls_of(win)->btn_play_pause->is_enabled());
}

TEST(MainWindow, GapsBetweenTheViewsAndTheMenuBarHaveTheirColoursOnScreen)
{
    ConfigFolder config;
    auto win = make_window();
    // The colours are read from what is on screen, so the window has to be visible first.
    ASSERT_TRUE(show_and_wait(win.get()));
    // Points given for the window count from above the menu bar, so its height is added. The run
    // controls cover 5 to 39 below it and the list starts at 45, which puts 42 in the gap between
    // them.
    const int m = win->menuBar()->height();
    // Each point is in the coordinates of its own widget: the window, the menu bar or the edit
    // bar.
    const struct {
        const char* where;
        QWidget* widget;
        QPoint at;
        QColor expected;
    } points[] = {
        {"between run controls and list", win.get(), QPoint(20, m + 42), QColor(0x06, 0x0B, 0x0E)},
        {"between edit button and information", win.get(), QPoint(win->width() - 20, m + 42),
         QColor(0x06, 0x0B, 0x0E)},
        {"left of the list", win.get(), QPoint(0, m + 100), QColor(0x06, 0x0B, 0x0E)},
        {"below the views", win.get(), QPoint(100, win->height() - 2), QColor(0x06, 0x0B, 0x0E)},
        {"menu bar right of the titles", win->menuBar(), QPoint(win->menuBar()->width() - 10, m / 2),
         QColor(0x23, 0x2D, 0x36)},
        {"edit bar", part<ViewEditTasks>(win, "view_edit_tasks"), QPoint(part<ViewEditTasks>(win, "view_edit_tasks")->width() - 5, 3), QColor(50, 64, 77)},
    };
    for (const auto& p : points)
        EXPECT_EQ(shown_rgb(p.widget, p.at, p.expected), rgb_text(p.expected)) << p.where;
}

TEST(MainWindow, ButtonBarsKeepTheirHeightAndListsFillThePaneAtAnySize)
{
    ConfigFolder config;
    auto win = make_window();
    const QSize sizes[] = {{800, 600}, {300, 300}, {1200, 900}, {640, 1000}};
    for (const QSize& size : sizes) {
        win->resize(size);
        // The window is never shown here, and Qt holds back the resize event of a hidden widget,
        // so the layout is requested explicitly.
        win->relayout();
        const int m = win->menuBar()->height();
        // The height left for the views below the menu bar. Within this loop the name hides the
        // helper s() used for texts elsewhere.
        const int s = size.height() - m;
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        EXPECT_EQ(part<ViewVerticalSplit>(win, "main_split")->geometry(), QRect(0, m, size.width(), s)) << at;
        // The cast cuts off the half pixel: a pane 560 wide gives 552.5 and so a bar of 552. The
        // position and the height of 35 do not depend on the window's size.
        EXPECT_EQ(run_controls_of(win)->geometry(),
                  QRect(2, 5, int(part<ViewVerticalSplit>(win, "main_split")->first_pane->width() - 7.5), 35)) << at;
        EXPECT_EQ(part<ViewEditTasks>(win, "view_edit_tasks")->geometry(),
                  QRect(5, 5, int(part<ViewVerticalSplit>(win, "main_split")->second_pane->width() - 7.5), 35)) << at;
        // Of the 50 pixels, 45 lie above the list and 5 below it: with 570 available the list is
        // 520 high.
        EXPECT_EQ(rows_of(win)->geometry().height(), s - 50) << at;
        EXPECT_EQ(rows_of(win)->y(), 45) << at;
        EXPECT_EQ(part<ViewScrollInfoTasks>(win, "view_info_tasks")->geometry().height(), s - 50) << at;
        // Pane widths are whole pixels, so the ratio cannot be met exactly. At a width of 300 one
        // pixel already changes it by about 0.003.
        EXPECT_NEAR(part<ViewVerticalSplit>(win, "main_split")->get_ratio(), 0.7, 0.01) << at;
    }
}

TEST(MainWindow, SavedGeometryIsRestoredOnlyWhenAllowedOnScreenAndNotFullScreen)
{
    // The off-screen case is placed relative to the right edge of this area, so it holds for any
    // resolution.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(40, 60, 700, 500);
    // Geometry and split ratio are restored separately. A full-screen or off-screen geometry is
    // refused and the size stays at 800 x 600, yet the ratio of 0.4 is taken over; with
    // remembering off, both keep their defaults.
    const struct {
        const char* name;
        bool remember;
        QRect rect;
        bool full_screen;
        QSize expected_size;
        double expected_ratio;
        const char* log;
    } cases[] = {
        {"on screen", true, saved, false, saved.size(), 0.4, nullptr},
        {"full screen", true, saved, true, QSize(800, 600), 0.4, "Set main window in full screen ?"},
        {"off screen", true, QRect(screen.right() + 100, 10, 700, 500), false, QSize(800, 600), 0.4, nullptr},
        {"remember off", false, saved, false, QSize(800, 600), 0.7, nullptr},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the preferences of one case from reaching the next.
        ConfigFolder config;
        {
            // These preferences are gone before the window is made, so the window can get the
            // values from the saved file alone.
            GlobalSettings prefs;
            prefs.ui_remember_windows_view_settings = c.remember;
            prefs.set_main_win_panel_settings(new PanelSettings(nullptr, c.rect, true, c.full_screen));
            prefs.ui_double_states.set_value(0.4, "main_win_main_vert_split");
            ASSERT_TRUE(prefs.save_prefs()) << c.name;
        }
        // Drops earlier messages, so that the expected one has to come from making this window.
        clear_messages();
        auto win = make_window();
        EXPECT_EQ(win->size(), c.expected_size) << c.name;
        // The position is compared just where the saved geometry is accepted; for the initial size
        // no position is laid down.
        if (c.expected_size == saved.size()) {
            EXPECT_EQ(win->geometry().topLeft(), saved.topLeft()) << c.name;
        }
        EXPECT_NEAR(part<ViewVerticalSplit>(win, "main_split")->get_ratio(), c.expected_ratio, 0.01) << c.name;
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.name;
        }
    }
}

TEST(MainWindow, QueueFileRowsAreStackedAndShadedByStateParityAndSelection)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    // The states come in pairs and runs so that equal states fall on even and odd rows. The file
    // has to exist before the window is made.
    write_queue_file({RqTaskState_Waiting, RqTaskState_Waiting, RqTaskState_Done, RqTaskState_Done,
                      RqTaskState_DoneWithWarnings, RqTaskState_Canceled, RqTaskState_Error});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    ASSERT_EQ(rows_of(win)->rows.size(), 7);
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo");
    EXPECT_FALSE(action_of(win, "act_undo")->isEnabled());
    // Unlike with the empty queue, there are waiting tasks here, so the run button is enabled.
    EXPECT_TRUE(run_controls_of(win)->btn_play_pause->is_enabled());

    // A shade is chosen by state and by the parity of the row. Warnings, cancellation and error
    // share one pair: rows 4 and 6 are even and get (169, 84, 19), row 5 is odd and gets (184, 97,
    // 27).
    const struct {
        QColor shade;
        const char* image;
    } expected[] = {
        {QColor(15, 28, 36), ""},
        {QColor(18, 33, 42), ""},
        {QColor(39, 72, 22), "STATE_ENDED_SUCCES.png"},
        {QColor(47, 82, 38), "STATE_ENDED_SUCCES.png"},
        {QColor(169, 84, 19), "STATE_ENDED_WARNING.png"},
        {QColor(184, 97, 27), "STATE_ENDED_CANCEL.png"},
        {QColor(169, 84, 19), "STATE_ENDED_ERROR.png"},
    };
    for (int i = 0; i < 7; ++i) {
        ViewItemRq* row = rows_of(win)->shown_row(i);
        // Rows of 40 with a gap of 2 after a margin of 2: row 6 starts at 2 + 252 = 254.
        EXPECT_EQ(row->y(), 2 + 42 * i) << i;
        EXPECT_EQ(row->height(), 40) << i;
        // The tag is the row's index, which is how a click handler learns the row it was called
        // for.
        EXPECT_EQ(row->senderTag, uint32_t(i));
        EXPECT_EQ(shown_rgb(row, QPoint(3, 3), expected[i].shade), rgb_text(expected[i].shade)) << "row " << i;
        const QString image = expected[i].image;
        // A waiting task has no state image, so its path must be empty rather than a bare resource
        // prefix.
        EXPECT_EQ(row->state_image, image.isEmpty() ? QString() : ":/Rsc/RESSOURCES_UI/" + image) << i;
    }
    // The gap between two rows shows the list's own background.
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(1), QPoint(10, 41), QColor(6, 11, 14)), rgb_text(QColor(6, 11, 14)));

    // A click selects the row; the selected shade depends on the state.
    QTest::mouseRelease(rows_of(win)->shown_row(0), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // The selection changes the shade, but the screen shows it after the next painting, so that is
    // done before the pixel is read.
    paint_to_screen();
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(0), QPoint(3, 3), QColor(50, 64, 77)), rgb_text(QColor(50, 64, 77)));
    // The handler is called with row index and Control: row 4 joins the selection and row 2 keeps
    // its selected shade.
    rows_of(win)->ViewItemRq_Clic(2, Qt::ControlModifier);
    rows_of(win)->ViewItemRq_Clic(4, Qt::ControlModifier);
    paint_to_screen();
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(2), QPoint(3, 3), QColor(96, 132, 78)), rgb_text(QColor(96, 132, 78)));
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(4), QPoint(3, 3), QColor(216, 132, 69)), rgb_text(QColor(216, 132, 69)));

    // Removing a row above two rows of one state swaps their shades.
    rows_of(win)->deselect_all();
    // The old rows 1, 2 and 3 become 0, 1 and 2. The first of the two finished ones moves from
    // even to odd and changes from (39, 72, 22) to (47, 82, 38); the second goes the other way.
    rows_of(win)->remove_rows({0});
    paint_to_screen();
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(0), QPoint(3, 3), QColor(15, 28, 36)), rgb_text(QColor(15, 28, 36)));
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(1), QPoint(3, 3), QColor(47, 82, 38)), rgb_text(QColor(47, 82, 38)));
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(2), QPoint(3, 3), QColor(39, 72, 22)), rgb_text(QColor(39, 72, 22)));
}

// At the window's smallest size the rows are narrower than their progress
// bar and icons: the name keeps room and shows the start of the source's
// name, with nothing drawn over it.
TEST(MainWindow, AtItsMinimumSizeEveryRowShowsItsName)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    write_queue_file({RqTaskState_Waiting, RqTaskState_Done, RqTaskState_Error});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    win->resize(win->minimumSize());
    // The window system may apply a new size later, so the test waits for it before it measures
    // anything.
    ASSERT_TRUE(wait_until([&] { return win->size() == QSize(300, 300); }));
    paint_to_screen();
    ViewScrollRenderQueue* view = rows_of(win);
    // The list has just the left pane, about 0.7 of 300 or 210 pixels, minus its margins.
    ASSERT_LT(view->width(), 300);
    for (uint32_t i = 0; i < 3; ++i) {
        ViewItemRq* row = view->shown_row(i);
        ASSERT_NE(row, nullptr) << i;
        const QString name = queue_of(win)->tasks[int(i)]->get_src_display_name();
        const ViewLabel* label = row->label_name;
        EXPECT_TRUE(label->isVisible()) << i;
        EXPECT_GE(label->width(), 60) << i;
        // The label may shorten the name, so three characters are enough to show that its start is
        // visible.
        EXPECT_TRUE(label->text().startsWith(name.left(3))) << s(label->text()) << " for " << s(name);
        // Everything that stands to the right of the name. Those that are hidden at this width are
        // passed over, as they cannot cover it.
        const QList<const QWidget*> right_of_name{row->icon_smart_render, row->icon_video, row->icon_audio,
                                                  row->progress_bar, row->icon_state};
        for (const QWidget* other : right_of_name) {
            if (other->isVisible()) {
                // right() is the last pixel the label covers, so being smaller than the
                // neighbour's x means that they share none.
                EXPECT_LT(label->geometry().right(), other->x()) << i;
            }
        }
        EXPECT_LE(row->icon_state->geometry().right(), row->width()) << i;
    }
}

TEST(MainWindow, SelectionDrivesTheEditEntriesTheEditButtonAndTheInformationBlocks)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    write_queue_file({RqTaskState_Waiting, RqTaskState_Waiting, RqTaskState_DoneWithWarnings, RqTaskState_Error});
    auto win = make_window();
    // Shown: the information pane scrolls to the blocks it does not fit.
    ASSERT_TRUE(show_and_wait(win.get()));
    // The blocks show what the tasks' sources tell.
    ASSERT_TRUE(wait_for_sources(win));
    // These six entries depend on one condition, that at least one row is selected, and are
    // checked together in each case.
    QList<QAction*> selection_entries{action_of(win, "act_cancel"),    action_of(win, "act_delete"),      action_of(win, "act_deselect_all"),
                                      action_of(win, "act_duplicate"), action_of(win, "act_move_to_top"), action_of(win, "act_move_to_bottom")};

    // Editing needs a selection of waiting tasks: {0, 1} allows it, while {0, 2, 3} does not,
    // because two of its tasks have already ended.
    const struct {
        QList<uint32_t> rows;
        const char* count_text;
        bool edit_enabled;
        QList<LineInfoKind> state_lines; // per block: the state line shown, None for none
    } cases[] = {
        {{0}, "1 selected task", true, {LineInfoKind_None}},
        {{0, 1}, "2 selected tasks", true, {LineInfoKind_None, LineInfoKind_None}},
        {{0, 2, 3}, "3 selected tasks", false, {LineInfoKind_None, LineInfoKind_Warning, LineInfoKind_Error}},
        {{}, "", false, {}},
    };
    for (const auto& c : cases) {
        // Replaces the selection instead of extending it: after {0, 1} the rows {0, 2, 3} must
        // count as 3, not 4.
        rows_of(win)->select_indexes(c.rows);
        const std::string name = std::to_string(c.rows.size()) + " rows";
        for (QAction* a : selection_entries)
            EXPECT_EQ(a->isEnabled(), !c.rows.isEmpty()) << name << " " << s(a->text());
        EXPECT_EQ(part<ViewEditTasks>(win, "view_edit_tasks")->label_count->text(), QString(c.count_text)) << name;
        EXPECT_EQ(part<ViewEditTasks>(win, "view_edit_tasks")->btn_edit->is_enabled(), c.edit_enabled) << name;
        flush_deletes();
        auto* info = part<ViewScrollInfoTasks>(win, "view_info_tasks");
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(info->block_count(), c.state_lines.size()) << name;
        for (int i = 0; i < c.state_lines.size(); ++i) {
            // Stays at None unless a warning or error line is found among the block's widgets.
            LineInfoKind kind = LineInfoKind_None;
            // Blocks out of view have no widget, so each is scrolled into view to get one whose
            // lines can be read.
            ViewItemInfoTask* block = info->scroll_to_block(i);
            ASSERT_NE(block, nullptr) << name << " block " << i;
            for (QWidget* line : block->lines) {
                if (auto* l = qobject_cast<ViewLineInfoWarnError*>(line))
                    kind = l->get_kind();
            }
            EXPECT_EQ(kind, c.state_lines[i]) << name << " block " << i;
        }
    }

    // A block shows the target texts the task gives.
    rows_of(win)->select_indexes({1});
    flush_deletes();
    ASSERT_EQ(part<ViewScrollInfoTasks>(win, "view_info_tasks")->block_count(), 1);
    ViewItemInfoTask* block = part<ViewScrollInfoTasks>(win, "view_info_tasks")->shown_block(0);
    ASSERT_NE(block, nullptr);
    QStringList shown;
    for (QWidget* line : block->lines) {
        if (auto* label = qobject_cast<ViewLabel*>(line))
            shown.append(label->text());
    }
    // Rows and tasks share their order, so the task at index 1 belongs to the row selected above.
    RqTask* task = queue_of(win)->tasks[1];
    const QStringList expected = task->get_video_info_lines() + task->get_audio_info_lines();
    // With no expected texts the loop below would pass without checking anything.
    ASSERT_FALSE(task->get_video_info_lines().isEmpty());
    // The block holds further lines, such as its source, so the texts are looked up in it rather
    // than compared as a whole list.
    for (const QString& text : expected)
        EXPECT_TRUE(shown.contains(text)) << s(text) << " not in " << s(shown.join(" | "));
}

// Select All in a queue of 5000 tasks: the information pane holds a block
// for every task and has widgets only for those it shows; scrolled to the
// end, the last block's widget shows the last task.
TEST(MainWindow, SelectAllInALongQueueBuildsInformationWidgetsOnlyForWhatIsShown)
{
    ConfigFolder config;
    constexpr int kTasks = 5000;
    {
        // Queue and settings live just long enough to write the file; the window then loads the
        // tasks from it.
        GlobalSettings settings;
        RenderQueue queue(nullptr, &settings);
        for (int i = 0; i < kTasks; ++i)
            queue.tasks.append(named_task(QStringLiteral("T%1").arg(i)));
        QString error;
        ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
    }
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    // Each block tells what its task's source read in the background gave.
    ASSERT_TRUE(wait_for_sources(win));
    ASSERT_EQ(queue_of(win)->tasks.size(), kTasks);
    // Goes through the menu entry, so the way from the action over the list's selection to the
    // information pane is covered.
    action_of(win, "act_select_all")->trigger();
    paint_to_screen();
    flush_deletes();

    auto* info = part<ViewScrollInfoTasks>(win, "view_info_tasks");
    // The blocks come in slices of the event loop.
    ASSERT_TRUE(wait_until([info] { return !info->is_making_blocks(); }));
    ASSERT_EQ(info->block_count(), kTasks);
    // A block of a missing source: "Source file:", its link and the error.
    const int block = 5 + 3 * 22;
    ASSERT_EQ(info->block_data(0).height, block);
    // Each block is followed by a gap of 2, so the content is 5000 * 73 = 365000 pixels high,
    // although few of the blocks have widgets.
    EXPECT_EQ(info->content->height(), kTasks * (block + 2));
    auto block_widgets = [info]() {
        // Widgets that have left the view may still wait for deletion; without this they would be
        // counted.
        flush_deletes();
        return info->findChildren<ViewItemInfoTask*>().size();
    };
    // The division gives the blocks that fit whole, and 2 are added for those cut off at the top
    // and the bottom: a pane 520 high gives 7 + 2 = 9.
    const qsizetype in_view = info->height() / (block + 2) + 2;
    EXPECT_GE(block_widgets(), 1);
    EXPECT_LE(block_widgets(), in_view);
    // One label at most for each of a block's three lines.
    EXPECT_LE(info->findChildren<ViewLabel*>().size(), in_view * 3);

    ViewItemInfoTask* last = info->scroll_to_block(kTasks - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->uuid, QStringLiteral("T%1").arg(kTasks - 1));
    EXPECT_TRUE(last->isVisible());
    // The limit still holds after the jump, so the widgets from the start of the list have not
    // been kept.
    EXPECT_LE(block_widgets(), in_view);

    action_of(win, "act_deselect_all")->trigger();
    // Clearing the selection empties the pane at once, without waiting for the event loop as
    // filling it does.
    EXPECT_EQ(info->block_count(), 0);
    EXPECT_EQ(block_widgets(), 0);
}

TEST(MainWindow, RightClickOnARowSelectsItAndOffersTheEntriesThatApply)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    write_queue_file({RqTaskState_Waiting, RqTaskState_Done, RqTaskState_Waiting});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    rows_of(win)->select_indexes({0, 2});

    // What is found while the menu is open. If no menu appears, the lists stay empty and the row
    // stays at kRqNoIndex.
    struct Seen {
        QStringList texts;
        QList<bool> enabled;
        QList<uint32_t> selection;
        uint32_t row = kRqNoIndex;
    };
    auto right_click = [&](int row) {
        Seen seen;
        QObject scope; // drops the timer with `seen` when no menu ran
        // The timer is started before the click because the click does not return until the menu
        // has closed; it fires while the menu is open.
        QTimer::singleShot(200, &scope, [&]() {
            if (part<QMenu>(win, "context_menu") == nullptr)
                return;
            for (QAction* a : context_actions(win)) {
                seen.texts.append(a->text());
                seen.enabled.append(a->isEnabled());
            }
            seen.selection = rows_of(win)->get_selected_indexes();
            seen.row = context_row(win);
            // Closing the menu lets the click below return, after which the collected values are
            // handed back.
            part<QMenu>(win, "context_menu")->close();
        });
        QTest::mouseRelease(rows_of(win)->shown_row(row), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
        return seen;
    };

    // A selected row keeps the selection.
    Seen on_selected = right_click(2);
    EXPECT_EQ(on_selected.selection, QList<uint32_t>({0, 2}));
    EXPECT_EQ(on_selected.texts,
              QStringList({"Reset Status", "Edit", "Duplicate", "Move to top", "Move to bottom", "Cancel", "Delete",
                           "Reveal source(s) in Explorer", "Reveal target(s) in Explorer"}));
    // The menu remembers the row that was clicked, not the first one of the selection, which would
    // be 0.
    EXPECT_EQ(on_selected.row, 2u);

    // An unselected row becomes the only selection.
    Seen on_unselected = right_click(1);
    EXPECT_EQ(on_unselected.selection, QList<uint32_t>({1}));
    // Guards the fixed indexes below, which follow the order of the nine texts checked above.
    ASSERT_EQ(on_unselected.enabled.size(), 9);
    EXPECT_TRUE(on_unselected.enabled[2]); // Duplicate: always
    EXPECT_TRUE(on_unselected.enabled[6]); // Delete: always
    EXPECT_FALSE(on_unselected.enabled[1]); // Edit: the task is done
    // The menu no longer exists once the click has been dealt with.
    EXPECT_EQ(part<QMenu>(win, "context_menu"), nullptr);
}
