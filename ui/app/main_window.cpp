/*
 * Builds the main window around a render queue and turns its signals and menu actions into calls
 * on the views and the queue editor. The constructor sets the order: preferences, editor, views,
 * menus, stored geometry, connections, and then a first refresh that uses them all. The queue view
 * sits in one pane of a vertical split, the edit bar and task information in the other, and
 * relayout places them by hand. Selected rows flow from view_rq to the queue, whose tasks then
 * fill the information view and decide which actions are enabled.
 */
#include "ui/app/main_window.h"

#include "queue/history.h"
#include "queue/queue_editor.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/panel_settings.h"
#include "ui/app/app_startup.h"
#include "ui/app/dialog_prefs.h"
#include "ui/app/view_render_queue.h"
#include "ui/app/view_run_controls.h"
#include "ui/kit/about_splash.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_tabs.h"
#include "ui/taskeditor/view_info_tasks.h"

#include <QAction>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kInitialWidth = 800;
constexpr int kInitialHeight = 600;
constexpr float kDefaultSplitRatio = 0.7f;
// Names the split and is also the key of its ratio in ui_double_states. A changed name no longer
// finds the stored ratio.
const char* const kMainSplitName = "main_win_main_vert_split";
// The selected rows whose sources are read before the others'.
constexpr qsizetype kSourcesReadFirst = 256;

// The target texts of the information blocks, read from the task. A task
// keeps no separate end-error text: its logs say why it failed.
TaskTargetTexts target_texts_of(const RqTask& task)
{
    // The text getters lock the task's analysis results, hence not const.
    RqTask& t = const_cast<RqTask&>(task);
    // Each getter fills its own group of lines, so the information view gets plain texts and needs
    // no access to the task's analysis results.
    TaskTargetTexts texts;
    texts.video_lines = t.get_video_info_lines();
    texts.crop_lines = t.get_crop_info_lines();
    texts.audio_lines = t.get_audio_info_lines();
    return texts;
}

// Deletes at once instead of with deleteLater, which would wait for an event loop that may no
// longer run. Null is fine, and the pointer is nulled so that a later check does not see a dead
// dialog.
template <typename T>
void delete_now(T*& dialog)
{
    delete dialog;
    dialog = nullptr;
}

} // namespace

// Takes over the preferences it is given; with null it reads them itself. The Vulkan instance is
// only borrowed and must outlive the window.
MainWindow::MainWindow(QWidget* parent, QVulkanInstance* instance, GlobalSettings* preferences)
    : QMainWindow(parent)
    , vulkan_instance(instance)
{
    init_ui_resources();
    // Registered before the information view exists, so its blocks can obtain their texts from the
    // first task shown.
    set_task_target_texts_provider(&target_texts_of);
    setup_ui();

    media_player = new QMediaPlayer(this);
    audio_output = new QAudioOutput(this);
    // Qt clamps the volume to 1.0: the sounds play at full volume.
    audio_output->setVolume(50.0f);
    media_player->setAudioOutput(audio_output);

    // Needed before the editor, which is built on the preferences, and before build_views, which
    // passes the presets to the queue view.
    settings = preferences != nullptr ? preferences : read_preferences();
    settings->setParent(this);
    settings->setObjectName("settings");
    // Created after the preferences, so that Qt deletes it after them; its
    // jobs, which read them, end first (~MainWindow).
    editor = new QueueEditor(this, settings);
    editor->setObjectName("editor");
    // The rows come as the file is read, in slices of the event loop.
    editor->start_load();

    // The views come before the menus and the geometry: restore_geometry sets the ratio of the
    // split made here and lays the views out. The actions made by build_menus must exist before
    // the refresh calls further down.
    build_views();
    build_menus();
    restore_geometry();
    connect_editor();
    connect(editor, &QueueEditor::load_ended, this, &MainWindow::tell_late_queue_notice);

    // Called by hand for the start state: nothing is selected yet, so the information is cleared
    // and the actions that need a selection are disabled.
    ViewRq_SelectionChanged();
    // Shows the tasks the queue holds at this moment, inserted from the first row on.
    view_rq->insert_rows(editor->queue().tasks, 0);
    update_undo_redo_actions();
    editor->scheduler()->update_run_controls();
    // Last, once all the views have their content and the split its final ratio.
    relayout();
}

// Joins the notices of the preferences, the presets and the queue into a single box, or returns
// null when there is nothing to tell. The box deletes itself on closing, so the returned pointer
// is valid only until then.
DialogSimpleMsg* MainWindow::show_unread_files_notice()
{
    // These two flags share the queue's notice out between this box and tell_late_queue_notice. If
    // the load has already ended with a notice, it is told here and marked as told; if the load
    // ends later, the mark is still false and the late box tells it.
    unread_notice_asked = true;
    queue_notice_told = !editor->queue().unread_notice.isEmpty();
    QStringList notices;
    const RenderQueue& queue = editor->queue();
    for (const QString& notice : {settings->unread_notice, settings->write_notice, settings->presets_notice,
                                  queue.unread_notice, queue.write_notice}) {
        if (!notice.isEmpty())
            notices.append(notice);
    }
    if (notices.isEmpty())
        return nullptr;
    // An empty line separates the notices, so two notices of one line each make a text of three
    // lines.
    return show_notice_box(notices.join(QStringLiteral("\n\n")));
}

// Runs when the queue has finished loading. It speaks only if the start-up box has been asked for
// and did not include this notice, so the user reads it once.
void MainWindow::tell_late_queue_notice()
{
    // Before the start-up box, that box tells it.
    if (!unread_notice_asked || queue_notice_told || editor->queue().unread_notice.isEmpty())
        return;
    // Set before the box is shown, so that a repeated load_ended signal does not bring up a second
    // one.
    queue_notice_told = true;
    show_notice_box(editor->queue().unread_notice);
}

DialogSimpleMsg* MainWindow::show_notice_box(const QString& text)
{
    auto* msg = new DialogSimpleMsg(this, text);
    // Nobody keeps the box in a member, so it frees itself when closed.
    msg->setAttribute(Qt::WA_DeleteOnClose);
    // Paths are long: the lines start on the left and the box is as wide as
    // the longest of them, within the screen.
    msg->message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Needed for lines wider than the limit set below; without it they would be cut off at the
    // edge of the box.
    msg->message->setWordWrap(true);
    const QFontMetrics metrics(msg->message->font());
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = msg->width();
    // The box never gets narrower than its own default. A longest line of 900 pixels asks for 940;
    // on a screen with 800 available the result is 760, and the line wraps.
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line) + 40);
    if (const QScreen* screen = msg->screen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    msg->setMinimumWidth(width);
    msg->resize(width, msg->height());
    // 90 pixels beyond the text plus one line spacing per line of the text: three lines at a
    // spacing of 20 give 90 + 60 = 150.
    fix_widget_height(msg, 90 + metrics.lineSpacing() * int(lines.size()));
    // After the resizing, since centring depends on the final size.
    msg->center_on_screen();
    BaseDialog::show_dialog(msg, false);
    return msg;
}

MainWindow::~MainWindow()
{
    // A running job uses its task, the queue and the preferences: the jobs
    // end and go first, before Qt deletes the children in creation order
    // (the preferences, then the editor with the queue).
    if (editor != nullptr)
        editor->end_jobs();
    // The dialogs may hold GPU preview resources of the Vulkan instance,
    // which main frees after the window: they go now, not later.
    delete_now(dialog_about);
    // Deleting by hand also keeps the preferences and the editor alive while the dialogs go; as
    // children of the window those two are freed only after this body has ended.
    delete_now(dialog_prefs);
    delete_now(dialog_task_params);
    delete_now(dialog_logs);
    delete_now(dialog_import_report);
    delete_now(dialog_ask);
    delete_now(dialog_help_command_line);
    pending_rows.clear();
    // The menu bar, the status bar and the central widget are children of the window, so Qt
    // deletes them later.
    delete ui;
    ui = nullptr;
}

// Creates the bare window: central widget, menu bar and status bar. The title set here is
// provisional, as build_views replaces it with the program's name and version.
void MainWindow::setup_ui()
{
    ui = new UiSetup;
    if (objectName().isEmpty())
        setObjectName("MainWindow");
    resize(kInitialWidth, kInitialHeight);
    ui->centralwidget = new QWidget(this);
    ui->centralwidget->setObjectName("centralwidget");
    setCentralWidget(ui->centralwidget);
    ui->menubar = new QMenuBar(this);
    ui->menubar->setObjectName("menubar");
    setMenuBar(ui->menubar);
    ui->statusbar = new QStatusBar(this);
    ui->statusbar->setObjectName("statusbar");
    setStatusBar(ui->statusbar);
    setWindowTitle("MainWindow");
}

// Creates the split and the views in its two panes and connects their signals to the slots of the
// window. The rectangles given here are only start values that relayout overrides.
void MainWindow::build_views()
{
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, ViewColors::window_bg);
    setPalette(pal);
    setAutoFillBackground(true);
    setMinimumSize(300, 300);
    setWindowTitle(QString("%1 %2").arg(kAppName, kAppVersion));

    // A direct child of the window and not of the central widget, so no Qt layout manages it and
    // relayout has to place it.
    main_split = new ViewVerticalSplit(this, rect());
    main_split->setObjectName("main_split");
    main_split->split_name = kMainSplitName;
    // The ratio used when none is stored; restore_geometry may replace it.
    main_split->set_ratio(kDefaultSplitRatio);
    connect(main_split, &ViewVerticalSplit::splitterMoved, this, &MainWindow::splitViewDidResizeSubviews);

    view_edit_tasks = new ViewEditTasks(main_split->second_pane, QRect(0, 0, 100, 90));
    view_edit_tasks->setObjectName("view_edit_tasks");
    connect(view_edit_tasks, &ViewEditTasks::ViewEditTask_ClicEdit, this, &MainWindow::ViewEditTask_ClicEdit);
    view_info_tasks = new ViewScrollInfoTasks(main_split->second_pane, QRect(0, 0, 100, 100), 1);
    view_info_tasks->setObjectName("view_info_tasks");
    connect(view_info_tasks, &ViewScrollInfoTasks::ViewInfoTask_ClicShowLogs, this,
            &MainWindow::ViewInfoTask_ClicShowLogs);
    connect(view_info_tasks, &ViewScrollInfoTasks::ViewInfoTask_ChangeOutFile, this,
            &MainWindow::ViewInfoTask_ChangeOutFile);

    view_global_control = new ViewGlobalControlRq(main_split->first_pane, QRect(0, 0, 100, 90));
    view_global_control->setObjectName("view_global_control");
    connect(view_global_control, &ViewGlobalControlRq::ViewGlobalControlRq_StateChange, this,
            &MainWindow::ViewGlobalControlRq_StateChange);
    // The view works on the presets of the preferences, so these must be loaded by now.
    view_rq = new ViewScrollRenderQueue(main_split->first_pane, QRect(0, 0, 100, 100), settings->presets);
    view_rq->setObjectName("view_rq");
    connect(view_rq, &ViewScrollRenderQueue::ViewRq_SelectionChanged, this, &MainWindow::ViewRq_SelectionChanged);
    connect(view_rq, &ViewScrollRenderQueue::ViewRq_RightClicItem, this, &MainWindow::ViewRq_RightClicItem);
    connect(view_rq, &ViewScrollRenderQueue::ViewRq_ClicPresetCombo, this, &MainWindow::ViewRq_ClicPresetCombo);
    connect(view_rq, &ViewScrollRenderQueue::ViewRq_PresetComboValueChanged, this,
            &MainWindow::ViewRq_PresetComboValueChanged);
    connect(view_rq, &ViewScrollRenderQueue::ViewRq_DropFilesAtIndex, this, &MainWindow::ViewRq_DropFilesAtIndex);
    connect(view_rq, &ViewScrollRenderQueue::ViewRq_MoveSelectedItemAtIndex, this,
            &MainWindow::ViewRq_MoveSelectedItemAtIndex);
    connect(view_rq, &ViewScrollRenderQueue::ViewRq_ChangeOutFile, this, &MainWindow::ViewRq_ChangeOutFile);
}

// Creates an action owned by the window, ties it to a slot and appends it to the menu, so the
// order of the calls is the order of the entries. An empty shortcut sets none. The result matters
// only to callers that change the action later.
QAction* MainWindow::add_action(QMenu* menu, const char* name, const QString& text, const QKeySequence& shortcut,
                                void (MainWindow::*slot)())
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, slot);
    menu->addAction(action);
    return action;
}

void MainWindow::build_menus()
{
    menu_file = menuBar()->addMenu(tr("&File"));
    menu_file->setObjectName("menu_file");
    add_action(menu_file, "act_about", "About Vantorel", {}, &MainWindow::act_about_menu);
    menu_file->addSeparator();
    add_action(menu_file, "act_import", "Import file(s)...", QKeySequence("Ctrl+I"), &MainWindow::act_menu_import);
    add_action(menu_file, "act_import_folders", "Import folder...", QKeySequence("Ctrl+Shift+I"),
               &MainWindow::act_menu_import_folders);
    menu_file->addSeparator();
    add_action(menu_file, "act_prefs", "Preferences...", {}, &MainWindow::act_menu_prefs);
    menu_file->addSeparator();
    add_action(menu_file, "act_quit", "Quit", QKeySequence(QKeySequence::Quit), &MainWindow::act_menu_quit);

    menu_edit = menuBar()->addMenu(tr("&Edit"));
    menu_edit->setObjectName("menu_edit");
    // Kept in members because update_undo_redo_actions changes their text and enabled state with
    // the history.
    act_undo = add_action(menu_edit, "act_undo", "Undo", QKeySequence("Ctrl+Z"), &MainWindow::act_menu_undo);
    act_redo = add_action(menu_edit, "act_redo", "Redo", QKeySequence("Ctrl+Shift+Z"), &MainWindow::act_menu_redo);
    menu_edit->addSeparator();
    QAction* act_cancel = add_action(menu_edit, "act_cancel", "Cancel", {}, &MainWindow::act_menu_cancel);
    QAction* act_delete = add_action(menu_edit, "act_delete", "Delete", {}, &MainWindow::act_menu_delete);
    // add_action takes a single shortcut, so the two keys for deleting are set afterwards.
    act_delete->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    add_action(menu_edit, "act_select_all", "Select All", QKeySequence("Ctrl+A"), &MainWindow::act_menu_select_all);
    QAction* act_deselect_all = add_action(menu_edit, "act_deselect_all", "Deselect All",
                                           QKeySequence("Ctrl+Shift+A"), &MainWindow::act_menu_deselect_all);
    add_action(menu_edit, "act_reset_status", "Reset Status", {}, &MainWindow::act_menu_reset_status);
    QAction* act_duplicate =
        add_action(menu_edit, "act_duplicate", "Duplicate", QKeySequence("Ctrl+D"), &MainWindow::act_menu_duplicate);
    QAction* act_move_to_top =
        add_action(menu_edit, "act_move_to_top", "Move to top", {}, &MainWindow::act_menu_move_to_top);
    QAction* act_move_to_bottom =
        add_action(menu_edit, "act_move_to_bottom", "Move to bottom", {}, &MainWindow::act_menu_move_to_bottom);
    // ViewRq_SelectionChanged enables these only while rows are selected. Select All and Reset
    // Status are not in the list, so their state does not follow the selection. A new action that
    // needs selected rows belongs here.
    selection_actions = {act_cancel, act_delete, act_deselect_all, act_duplicate, act_move_to_top, act_move_to_bottom};

    menu_help = menuBar()->addMenu(tr("&Help"));
    menu_help->setObjectName("menu_help");
    add_action(menu_help, "act_command_line_help", "Command Line Help", {}, &MainWindow::act_menu_command_line_help);
}

// Applies the stored window rectangle and split ratio, each only if it is present. When the user
// has turned this off, the initial size and the default ratio stay.
void MainWindow::restore_geometry()
{
    if (!settings->ui_remember_windows_view_settings)
        return;
    PanelSettings* panel = settings->main_win_panel;
    if (panel != nullptr) {
        if (panel->is_full_screen) {
            kit::debug_line() << "Set main window in full screen ?";
        } else if (panel->valid) {
            setGeometry(panel->get_rect());
            // Qt delivers the resize event of a hidden window only when it is shown, so the views
            // are fitted to the new size right away.
            relayout();
        }
    }
    // Checked apart from the panel: a stored ratio is used even when there is no valid rectangle.
    if (settings->ui_double_states.contains(kMainSplitName))
        main_split->set_ratio(float(settings->ui_double_states.get_value(kMainSplitName, kDefaultSplitRatio)));
}

// Places the split below the menu bar and the views inside its panes, using the current sizes. It
// has to run after every change of the window size or of the ratio.
void MainWindow::relayout()
{
    // Resize events can come before build_views has made the split; then there is nothing to
    // place.
    if (main_split == nullptr)
        return;
    const int m = menuBar()->height();
    main_split->setGeometry(0, m, width(), height() - m);
    // Below a menu bar of 22 pixels, a window 600 high gives s = 578. The lower views start at 45,
    // under bars that end at 40, and are 528 high, so they end at 573, 5 pixels above the bottom.
    const int s = main_split->height();
    // The cast drops the fraction: a pane 240 wide gives 232.5 and so 232.
    const int right = static_cast<int>(main_split->second_pane->width() - 7.5);
    view_edit_tasks->setGeometry(5, 5, right, 35);
    view_info_tasks->setGeometry(5, 45, right, s - 50);
    view_info_tasks->update_geometry();
    const int left = static_cast<int>(main_split->first_pane->width() - 7.5);
    view_global_control->setGeometry(2, 5, left, 35);
    view_rq->setGeometry(2, 45, left, s - 50);
    view_rq->update_geometry();
}

// Copies the state of the history into the two menu entries. With an undo step named Delete the
// entry reads "Undo Delete"; with none it is disabled and reads just "Undo".
void MainWindow::update_undo_redo_actions()
{
    const History& history = editor->history();
    const bool can_undo = history.can_undo();
    const bool can_redo = history.can_redo();
    act_undo->setEnabled(can_undo);
    act_redo->setEnabled(can_redo);
    act_undo->setText(can_undo ? QString("Undo %1").arg(history.get_undo_name(), 0, QLatin1Char(' ')) : "Undo");
    act_redo->setText(can_redo ? QString("Redo %1").arg(history.get_redo_name(), 0, QLatin1Char(' ')) : "Redo");
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    relayout();
}

// Moving the splitter changes the widths of the panes without resizing the window, so no
// resizeEvent would do this.
void MainWindow::splitViewDidResizeSubviews()
{
    relayout();
}

// Brings everything that depends on the selection up to date. The constructor calls it once as
// well, when no row is selected.
void MainWindow::ViewRq_SelectionChanged()
{
    const QList<uint32_t> rows = view_rq->get_selected_indexes();
    // What the information shows of a task whose sources are unread comes
    // once they are read: these first; of a selection of thousands, the
    // rows of its first blocks (the others in queue order).
    editor->read_sources_first(rows.mid(0, kSourcesReadFirst));
    const RenderQueue& queue = editor->queue();
    // The edit bar gets the number of rows and whether all of their tasks are waiting, not the
    // tasks themselves.
    view_edit_tasks->set_selection(static_cast<uint32_t>(rows.size()), queue.are_all_waiting(rows));
    if (!rows.isEmpty())
        view_info_tasks->set_tasks(queue.get_tasks_at(rows));
    else
        view_info_tasks->clear_tasks();
    for (QAction* action : selection_actions)
        action->setEnabled(!rows.isEmpty());
}

// Builds a menu for the clicked row and runs it. The entries' enabled states come from the queue,
// for the same rows the actions will work on.
void MainWindow::ViewRq_RightClicItem(uint32_t senderTag, const QMouseEvent* eventClic)
{
    const QList<uint32_t> rows = view_rq->get_action_indexes(senderTag);
    const QMap<QString, bool> state = editor->queue().get_context_menu_state(rows);
    // Stored before the menu opens, because the entries' slots take no argument and could not tell
    // which row was clicked.
    context_row = senderTag;

    QMenu menu("Render queue item context menu", this);
    menu.setObjectName("context_menu");
    // The row the entries act on (with the selection when it is selected).
    menu.setProperty("row", context_row);
    // An entry with an empty key is enabled in any case. With a key it follows the queue's answer,
    // and a key missing from the map counts as disabled.
    auto entry = [&](const QString& text, const QString& key, void (MainWindow::*slot)()) {
        QAction* action = menu.addAction(text);
        action->setEnabled(key.isEmpty() || state.value(key, false));
        connect(action, &QAction::triggered, this, slot);
    };
    entry("Reset Status", "reset_status", &MainWindow::act_context_menu_reset_status);
    entry("Edit", "edit", &MainWindow::act_context_menu_edit);
    entry("Duplicate", QString(), &MainWindow::act_context_menu_duplicate);
    menu.addSeparator();
    entry("Move to top", "move_to_top", &MainWindow::act_context_menu_move_to_top);
    entry("Move to bottom", "move_to_bottom", &MainWindow::act_context_menu_move_to_bottom);
    entry("Cancel", QString(), &MainWindow::act_context_menu_cancel);
    entry("Delete", QString(), &MainWindow::act_context_menu_delete);
    menu.addSeparator();
    entry("Reveal source(s) in Explorer", QString(), &MainWindow::act_context_menu_reveal_src_finder);
    entry("Reveal target(s) in Explorer", "reveal_target", &MainWindow::act_context_menu_reveal_target_finder);

    // Without a mouse event the menu opens at the cursor.
    const QPointF global = eventClic != nullptr ? eventClic->globalPosition() : QPointF(QCursor::pos());
    // exec returns only once the menu is closed, so the menu can live on the stack while its
    // entries' slots run. The coordinates are rounded, not cut: 100.6 becomes 101.
    menu.exec(QPoint(static_cast<int>(std::lround(global.x())), static_cast<int>(std::lround(global.y()))));
}
