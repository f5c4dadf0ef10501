#pragma once
// The only top-level window of Vantorel. It owns the preferences, the render
// queue with its undo history and the pool of running tasks, shows the queue
// and the information of the selected tasks, and turns menu commands and view
// signals into queue edits.

#include "ui/app/view_run_controls.h"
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
class History;
class PoolTasks;
class ProcessingStateObj;
class ProgressTaskInfo;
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
class RenderQueue;
class RenderScheduler;
class RqTask;
class TaskKeeper;
class ViewItemsSubMenu;
class ViewScrollInfoTasks;
class ViewScrollRenderQueue;
class ViewVerticalSplit;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 800;
    static constexpr int kInitialHeight = 600;
    static constexpr float kDefaultSplitRatio = 0.7f;

    MainWindow(QWidget* parent, QVulkanInstance* instance);
    ~MainWindow() override;

    void relayout();
    // Tells the user, in one message box, of the preferences or queue file
    // that could not be read at construction and where its copy is kept.
    // Called once the window is shown; returns the box, or null when both
    // files were read.
    DialogSimpleMsg* show_unread_files_notice();
    void update_undo_redo_actions();

    // What the window holds, for its owner and its tests.
    RenderQueue* get_render_queue() const { return render_queue; }
    History* get_history() const { return history; }
    PoolTasks* get_pool() const { return pool; }
    TaskKeeper* get_keeper() const { return keeper; }
    RenderScheduler* get_scheduler() const { return scheduler; }
    GlobalSettings* get_settings() const { return settings; }
    ViewScrollRenderQueue* get_view_rq() const { return view_rq; }
    ViewGlobalControlRq* get_view_global_control() const { return view_global_control; }
    ViewEditTasks* get_view_edit_tasks() const { return view_edit_tasks; }
    ViewScrollInfoTasks* get_view_info_tasks() const { return view_info_tasks; }
    ViewVerticalSplit* get_main_split() const { return main_split; }
    ViewItemsSubMenu* get_preset_popup() const { return preset_popup; }
    uint32_t get_context_row() const { return context_row; }
    QMenu* get_context_menu() const { return context_menu; }
    const QList<QAction*>& get_context_actions() const { return context_actions; }
    DialogAbout* get_dialog_about() const { return dialog_about; }
    DialogPrefs* get_dialog_prefs() const { return dialog_prefs; }
    BaseDialog* get_dialog_task_params() const { return dialog_task_params; }
    DialogTextScroll* get_dialog_logs() const { return dialog_logs; }
    DialogLogs* get_dialog_import_report() const { return dialog_import_report; }
    DialogAsk* get_dialog_ask() const { return dialog_ask; }
    BaseDialog* get_dialog_help_command_line() const { return dialog_help_command_line; }
    QSystemTrayIcon* get_tray_icon() const { return tray_icon; }
    QTimer* get_timer_notif() const { return timer_notif; }
    QMenu* get_menu_file() const { return menu_file; }
    QMenu* get_menu_edit() const { return menu_edit; }
    QMenu* get_menu_help() const { return menu_help; }
    QAction* get_act_about() const { return act_about; }
    QAction* get_act_import() const { return act_import; }
    QAction* get_act_import_folders() const { return act_import_folders; }
    QAction* get_act_prefs() const { return act_prefs; }
    QAction* get_act_quit() const { return act_quit; }
    QAction* get_act_undo() const { return act_undo; }
    QAction* get_act_redo() const { return act_redo; }
    QAction* get_act_cancel() const { return act_cancel; }
    QAction* get_act_delete() const { return act_delete; }
    QAction* get_act_select_all() const { return act_select_all; }
    QAction* get_act_deselect_all() const { return act_deselect_all; }
    QAction* get_act_reset_status() const { return act_reset_status; }
    QAction* get_act_duplicate() const { return act_duplicate; }
    QAction* get_act_move_to_top() const { return act_move_to_top; }
    QAction* get_act_move_to_bottom() const { return act_move_to_bottom; }
    QAction* get_act_command_line_help() const { return act_command_line_help; }

public slots:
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
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void splitViewDidResizeSubviews();
    void ViewEditTask_ClicEdit();
    void act_close_save_edit_task_params();
    void act_close_cancel_edit_task_params();
    void viewItemsSubMenuClose(QString data_src_tag, uint32_t sender_tag, unsigned int nIndex, unsigned int sectionTag);
    void viewItemsSubMenuCancel(QString data_src_tag, uint32_t sender_tag);
    void ViewGlobalControlRq_StateChange(GlobalControlRqState nState);
    void act_close_ask_stop_rq_ok();
    void act_close_ask_stop_rq_cancel();
    void processTask_have_new_logs(const QStringList& nArrLogs, const QString& uuidSender);
    void processTask_update_progress(const ProgressTaskInfo* nInfo, const QString& uuidSender);
    void processTask_update_state(const ProcessingStateObj* nState, const QString& uuidSender);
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

public:
    // Running the render queue: the scheduler decides, the window shows.
    void tryStartNextTask();
    void pause_out_of_order_tasks();
    void refresh_tasks(const QList<RqTask*>& tasks);
    bool is_edit_dialog_open() const;
    void play_error_sound();
    void play_end_of_queue_sound();
    void notify_task_done(const QString& name);
    void notify_task_error(const QString& name);
    void notify_task_warning(const QString& name);
    void notify_end_of_queue();
    // The desktop message of an ended task, through the tray icon.
    virtual void show_tray_message(const QString& title, const QString& text, int icon);
    // Plays a notification sound through the window's player.
    virtual void play_sound(const QString& url);
    bool save_render_queue();
    // The system's save dialog; an empty text when cancelled.
    virtual QString ask_save_path(const QString& caption, const QString& proposed, const QString& filter);

    // Import of files and folders.
    void importFiles(const QStringList& paths, uint32_t insertIndex);

    // Quit and window settings.
    void quit_now();
    void save_window_settings();
    // Writes the task's log lines joined by line feeds; false with the
    // reason when the file could not be written.
    static bool write_logs_file(const QString& path, const QStringList& lines, QString* reason);

    // Queue edits on the action rows of `row` (kRqNoIndex: the selection).
    void cancel_tasks(uint32_t row);
    void remove_tasks(uint32_t row);
    void duplicate_tasks(uint32_t row);
    // `target`: 0 the top, kRqNoIndex the end, else the row to insert before.
    void move_tasks(uint32_t target, uint32_t row);
    void reset_status(uint32_t row);
    void set_preset_for_rows(const QString& name, uint32_t row);
    // Puts the tasks of `queue` (taken and deleted) in place of the current
    // ones; jobs whose task it lacks are stopped, their tasks kept aside.
    void replace_render_queue(RenderQueue* queue);

private:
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
    RenderQueue* render_queue = nullptr;
    History* history = nullptr;
    PoolTasks* pool = nullptr;
    TaskKeeper* keeper = nullptr;
    RenderScheduler* scheduler = nullptr;
    ViewItemsSubMenu* preset_popup = nullptr;
    uint32_t context_row = 0;

    QMenu* menu_file = nullptr;
    QMenu* menu_edit = nullptr;
    QMenu* menu_help = nullptr;
    QAction* act_about = nullptr;
    QAction* act_import = nullptr;
    QAction* act_import_folders = nullptr;
    QAction* act_prefs = nullptr;
    QAction* act_quit = nullptr;
    QAction* act_undo = nullptr;
    QAction* act_redo = nullptr;
    QAction* act_cancel = nullptr;
    QAction* act_delete = nullptr;
    QAction* act_select_all = nullptr;
    QAction* act_deselect_all = nullptr;
    QAction* act_reset_status = nullptr;
    QAction* act_duplicate = nullptr;
    QAction* act_move_to_top = nullptr;
    QAction* act_move_to_bottom = nullptr;
    QAction* act_command_line_help = nullptr;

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
    // The task whose logs the logs dialog shows, found again by uuid: an
    // edit may free the task object while the dialog is open.
    QString logs_task_uuid;

    // The context menu last built by a right click on a row (null once
    // closed); its entries in table order, separators left out.
    QMenu* context_menu = nullptr;
    QList<QAction*> context_actions;

    void connect_scheduler();
    void show_run_state(GlobalControlRqState state, bool has_work);
    void show_reported_state(RqTask* task);
    void show_first_logs(RqTask* task);
    void close_preset_popup();
    void ask_unfinished(const QString& text, void (MainWindow::*ok)(), void (MainWindow::*cancel)());
    void start_next_after_edit_dialog();
    void close_question();
    void setup_ui();
    void record_history_level(const QString& name);
    void build_views();
    void build_menus();
    void restore_geometry();
    QAction* add_action(QMenu* menu, const QString& text, const QKeySequence& shortcut, void (MainWindow::*slot)());
};
