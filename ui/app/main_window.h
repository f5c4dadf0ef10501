#pragma once
// The only top-level window of Vantorel. It owns the preferences and the
// queue editor (queue/queue_editor.h), which holds the render queue, its undo
// history, the running jobs and their scheduler; the window shows the queue
// and the information of the selected tasks, and turns menu commands and
// view signals into the editor's edits. It edits nothing itself.
//
// Its widgets, actions, menus and dialogs carry object names ("view_rq",
// "act_undo", "dialog_ask", ...), by which tests find them.

#include "queue/render_scheduler.h"
// Slots take DataSourceSubMenu*, which moc needs complete.
#include "ui/kit/view_combobox.h"

#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class BaseDialog;
class DialogAbout;
class DialogAsk;
class DialogLogs;
class DialogPrefs;
class DialogSimpleMsg;
class DialogTextScroll;
class GlobalSettings;
class QAction;
class QAudioOutput;
class QCloseEvent;
class QMediaPlayer;
class QMenu;
class QMouseEvent;
class QResizeEvent;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QVulkanInstance;
class QueueEditor;
class RqTask;
class ViewEditTasks;
class ViewGlobalControlRq;
class ViewItemsSubMenu;
class ViewScrollInfoTasks;
class ViewScrollRenderQueue;
class ViewVerticalSplit;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Takes over `preferences`, read by the start-up (read_preferences);
    // without them the window reads its own.
    MainWindow(QWidget* parent, QVulkanInstance* instance, GlobalSettings* preferences = nullptr);
    ~MainWindow() override;

    void relayout();
    // Tells the user, in one message box, of the preferences or queue file
    // that could not be read at construction and where its copy is kept, of
    // either file that cannot be written (changes to it will not be kept)
    // and of a presets folder that cannot be used.
    // Called once the window is shown; returns the box, or null when both
    // files were read. A queue file found unreadable later in its read (an
    // XML error) gets a box of its own when its read ends.
    DialogSimpleMsg* show_unread_files_notice();
    // Quit asked from outside the window (SIGTERM, SIGINT, SIGHUP: a desktop
    // logout, a kill, the terminal closed): the running jobs are stopped as
    // Stop stops them, the queue and the preferences saved, and the program
    // quits, without a question.
    void quit_without_asking();
    // The window's quit has saved everything and ended the event loop (or
    // found none running).
    bool has_quit() const { return quit_stage == QuitStage::Saved; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // What reaches the desktop, overridden by tests that record it: the
    // message of an ended task through the tray icon, a notification sound,
    // and the system's save dialog (an empty text when cancelled).
    virtual void show_tray_message(const QString& title, const QString& text, int icon);
    virtual void play_sound(const QString& url);
    virtual QString ask_save_path(const QString& caption, const QString& proposed, const QString& filter);

private slots:
    void NotifDesktop_messageClicked();
    void timer_notif_timeout();
    void act_remove_tasks_cancel_tasks_ok();
    void act_remove_tasks_cancel_tasks_cancel();
    void act_cancel_tasks_ok();
    void act_cancel_tasks_cancel();
    void ViewRq_SelectionChanged();
    void ViewRq_RightClicItem(uint32_t senderTag, const QMouseEvent* eventClic);
    void ViewRq_ClicPresetCombo(uint32_t senderTag, const QRect& comboRect, DataSourceSubMenu* dataSrc);
    void ViewRq_PresetComboValueChanged(uint32_t senderTag);
    void ViewRq_DropFilesAtIndex(const QStringList& arr_filepaths, uint32_t indexInsert);
    void ViewRq_MoveSelectedItemAtIndex(uint32_t indexInsert);
    void ViewRq_ChangeOutFile(uint32_t senderTag, const QString& currentPath, uint32_t indexOut);
    void splitViewDidResizeSubviews();
    void ViewEditTask_ClicEdit();
    void act_close_save_edit_task_params();
    void act_close_cancel_edit_task_params();
    void viewItemsSubMenuClose(QString data_src_tag, uint32_t sender_tag, unsigned int nIndex, unsigned int sectionTag);
    void viewItemsSubMenuCancel(QString data_src_tag, uint32_t sender_tag);
    void ViewGlobalControlRq_StateChange(GlobalControlRqState nState);
    void act_close_ask_stop_rq_ok();
    void act_close_ask_stop_rq_cancel();
    void ViewInfoTask_ChangeOutFile(const QString& uuidSender, const QString& newPath, uint32_t indexOut);
    void ViewInfoTask_ClicShowLogs(const QString& uuidSender);
    void act_show_logs_close();
    void act_show_logs_save();
    void act_about_menu();
    void act_menu_prefs();
    void act_close_save_prefs();
    void act_menu_quit();
    void act_quit_cancel_tasks_ok();
    void act_quit_cancel_tasks_cancel();
    void act_menu_import();
    void act_menu_import_folders();
    void act_menu_undo();
    void act_menu_redo();
    void act_menu_cancel();
    void act_menu_delete();
    void act_menu_select_all();
    void act_menu_deselect_all();
    void act_menu_reset_status();
    void act_menu_duplicate();
    void act_menu_move_to_top();
    void act_menu_move_to_bottom();
    void act_menu_command_line_help();
    void act_context_menu_reset_status();
    void act_context_menu_edit();
    void act_context_menu_duplicate();
    void act_context_menu_move_to_top();
    void act_context_menu_move_to_bottom();
    void act_context_menu_cancel();
    void act_context_menu_delete();
    void act_context_menu_reveal_src_finder();
    void act_context_menu_reveal_target_finder();

private:
    // Showing what the editor and the scheduler did.
    void connect_editor();
    void refresh_tasks(const QList<RqTask*>& tasks);
    void rebuild_rows();
    void show_moved_rows(uint32_t target, const QList<uint32_t>& rows);
    void show_run_state(GlobalControlRqState state, bool has_work);
    void show_reported_state(RqTask* task);
    void show_first_logs(RqTask* task);
    void update_undo_redo_actions();
    void play_error_sound();
    void play_end_of_queue_sound();
    void notify_task_done(const QString& name);
    void notify_task_error(const QString& name);
    void notify_task_warning(const QString& name);
    void notify_end_of_queue();

    // Queue edits on the action rows of `row` (kRqNoIndex: the selection).
    void cancel_tasks(uint32_t row);
    void remove_tasks(uint32_t row);
    void duplicate_tasks(uint32_t row);
    // `target`: 0 the top, kRqNoIndex the end, else the row to insert before.
    void move_tasks(uint32_t target, uint32_t row);
    void reset_status(uint32_t row);
    void set_preset_for_rows(const QString& name, uint32_t row);
    void importFiles(const QStringList& paths, uint32_t insertIndex);

    void quit_now();
    // False when the preferences could not be saved.
    bool save_window_settings();
    void close_preset_popup();
    void ask_question(const QString& text, void (MainWindow::*ok)(), void (MainWindow::*cancel)());
    void close_question();
    void setup_ui();
    void build_views();
    void build_menus();
    void restore_geometry();
    QAction* add_action(QMenu* menu, const char* name, const QString& text, const QKeySequence& shortcut,
                        void (MainWindow::*slot)());

    // Central widget, menu bar and status bar of the window.
    struct UiSetup {
        QWidget* centralwidget = nullptr;
        QMenuBar* menubar = nullptr;
        QStatusBar* statusbar = nullptr;
    };
    UiSetup* ui = nullptr;
    QVulkanInstance* vulkan_instance = nullptr; // borrowed
    QMediaPlayer* media_player = nullptr;
    QAudioOutput* audio_output = nullptr;
    ViewVerticalSplit* main_split = nullptr;
    ViewEditTasks* view_edit_tasks = nullptr;
    ViewScrollInfoTasks* view_info_tasks = nullptr;
    ViewScrollRenderQueue* view_rq = nullptr;
    ViewGlobalControlRq* view_global_control = nullptr;
    GlobalSettings* settings = nullptr;
    QueueEditor* editor = nullptr;
    ViewItemsSubMenu* preset_popup = nullptr;
    // The task whose row opened the preset popup.
    QString preset_popup_uuid;
    uint32_t context_row = 0;

    QMenu* menu_file = nullptr;
    QMenu* menu_edit = nullptr;
    QMenu* menu_help = nullptr;
    QAction* act_undo = nullptr;
    QAction* act_redo = nullptr;
    // The Edit entries that act on the selection.
    QList<QAction*> selection_actions;

    DialogAbout* dialog_about = nullptr;
    DialogPrefs* dialog_prefs = nullptr;
    BaseDialog* dialog_task_params = nullptr;
    DialogTextScroll* dialog_logs = nullptr;
    DialogLogs* dialog_import_report = nullptr;
    DialogAsk* dialog_ask = nullptr;
    BaseDialog* dialog_help_command_line = nullptr;
    QSystemTrayIcon* tray_icon = nullptr;
    QTimer* timer_notif = nullptr;
    QList<uint32_t> pending_rows;
    // Whether show_unread_files_notice was called, and whether it told of
    // the queue file.
    bool unread_notice_asked = false;
    bool queue_notice_told = false;
    // Where the one quit of the window stands: it reads or writes the queue
    // (handling events meanwhile), then has saved everything and ended the
    // event loop.
    enum class QuitStage { None, Saving, Saved };
    QuitStage quit_stage = QuitStage::None;
    DialogSimpleMsg* show_notice_box(const QString& text);
    void tell_late_queue_notice();
    // The task whose logs the logs dialog shows, found again by uuid: an
    // edit may free the task object while the dialog is open.
    QString logs_task_uuid;
};
