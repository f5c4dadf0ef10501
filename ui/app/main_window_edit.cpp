// Edits of the render queue from the graphical program: selection, cancel,
// remove, duplicate, move, reset, presets and output paths of rows, the
// task parameters dialog, and undo/redo over whole copies of the queue.
// Every edit becomes one named history level and, except a row's output
// path, is saved at once; undo and redo neither record nor save.

#include "ui/app/main_window.h"

#include "queue/history.h"
#include "queue/pool_tasks.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "queue/task_keeper.h"
#include "settings/global_settings.h"
#include "settings/panel_settings.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_combobox.h"
#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/view_info_tasks.h"

#include <QDebug>
#include <QScreen>
#include <QSet>
#include <QStyle>

#include <cmath>
#include <utility>

namespace {

constexpr double kMaxEditRatio = 1.77;

} // namespace

// --- selection -------------------------------------------------------------

void MainWindow::act_menu_select_all()
{
    view_rq->select_all();
}

void MainWindow::act_menu_deselect_all()
{
    view_rq->deselect_all();
}

// --- questions -------------------------------------------------------------

void MainWindow::ask_unfinished(const QString& text, void (MainWindow::*ok)(), void (MainWindow::*cancel)())
{
    close_question();
    dialog_ask = new DialogAsk(this, text, {"Ok", "Cancel"});
    connect(dialog_ask, &BaseDialog::clic_btn_dialog_1, this, ok);
    connect(dialog_ask, &BaseDialog::clic_btn_dialog_2, this, cancel);
    BaseDialog::show_dialog(dialog_ask, false);
}

// --- cancel ----------------------------------------------------------------

void MainWindow::cancel_tasks(uint32_t row)
{
    pending_rows = view_rq->get_action_indexes(row);
    if (pending_rows.isEmpty())
        return;
    if (render_queue->has_task_in_progress(pending_rows)) {
        ask_unfinished("Do you really want to cancel unfinish task(s) (It can't be undo) ?",
                       &MainWindow::act_cancel_tasks_ok, &MainWindow::act_cancel_tasks_cancel);
        return;
    }
    render_queue->cancel_tasks(pending_rows);
    view_rq->refresh_rows_at(render_queue->get_tasks_at(pending_rows), pending_rows);
    record_history_level("Cancel tasks");
    scheduler->update_run_controls();
    save_render_queue();
}

void MainWindow::act_cancel_tasks_ok()
{
    close_question();
    scheduler->cancel_tasks(pending_rows);
    view_rq->refresh_rows_at(render_queue->get_tasks_at(pending_rows), pending_rows);
    record_history_level("Cancel tasks");
    scheduler->update_run_controls();
    save_render_queue();
}

void MainWindow::act_cancel_tasks_cancel()
{
    close_question();
}

// --- remove ----------------------------------------------------------------

void MainWindow::remove_tasks(uint32_t row)
{
    pending_rows = view_rq->get_action_indexes(row);
    if (pending_rows.isEmpty())
        return;
    if (render_queue->has_task_in_progress(pending_rows)) {
        ask_unfinished("Do you really want to remove unfinish task(s) (It can't be undo) ?",
                       &MainWindow::act_remove_tasks_cancel_tasks_ok, &MainWindow::act_remove_tasks_cancel_tasks_cancel);
        return;
    }
    // No job works on these tasks: the queue frees them.
    render_queue->remove_tasks(pending_rows);
    view_rq->remove_rows(pending_rows);
    record_history_level("Remove tasks");
    scheduler->update_run_controls();
    save_render_queue();
}

void MainWindow::act_remove_tasks_cancel_tasks_ok()
{
    close_question();
    // The queue hands the tasks of running jobs to the keeper, which frees
    // them once their job reports its end.
    const QStringList running = render_queue->remove_tasks(pending_rows);
    if (!running.isEmpty())
        pool->stop_tasks(running);
    view_rq->remove_rows(pending_rows);
    record_history_level("Remove tasks");
    scheduler->update_run_controls();
    tryStartNextTask();
}

void MainWindow::act_remove_tasks_cancel_tasks_cancel()
{
    close_question();
}

// --- duplicate, move, reset --------------------------------------------------

void MainWindow::duplicate_tasks(uint32_t row)
{
    const QList<uint32_t> rows = view_rq->get_action_indexes(row);
    if (rows.isEmpty())
        return;
    const QList<uint32_t> copies = render_queue->duplicate_tasks(rows);
    view_rq->sync_rows(render_queue->tasks);
    view_rq->select_indexes(copies);
    record_history_level("Duplicate tasks");
    scheduler->update_run_controls();
    save_render_queue();
    pause_out_of_order_tasks();
}

void MainWindow::move_tasks(uint32_t target, uint32_t row)
{
    const QList<uint32_t> rows = view_rq->get_action_indexes(row);
    if (rows.isEmpty() || !render_queue->can_move_tasks_to(target, rows))
        return;
    render_queue->move_tasks(target, rows);
    view_rq->move_rows(static_cast<int32_t>(target), rows);
    ViewRq_SelectionChanged();
    record_history_level("Move tasks");
    save_render_queue();
    pause_out_of_order_tasks();
}

void MainWindow::reset_status(uint32_t row)
{
    const QList<uint32_t> rows = view_rq->get_action_indexes(row);
    if (rows.isEmpty())
        return;
    // A paused task's job is stopped and dropped by the queue before the
    // task is reset; a processing one is left alone.
    const QList<RqTask*> reset = render_queue->reset_tasks_status(rows);
    view_rq->refresh_rows_of_tasks(reset);
    view_info_tasks->refresh_tasks(reset);
    view_rq->select_indexes(rows);
    record_history_level("Reset Status");
    scheduler->update_run_controls();
    pause_out_of_order_tasks();
    save_render_queue();
}

void MainWindow::ViewRq_MoveSelectedItemAtIndex(uint32_t indexInsert)
{
    move_tasks(indexInsert, kRqNoIndex);
}

// --- menu and context entries -----------------------------------------------

void MainWindow::act_menu_cancel()
{
    cancel_tasks(kRqNoIndex);
}

void MainWindow::act_menu_delete()
{
    remove_tasks(kRqNoIndex);
}

void MainWindow::act_menu_reset_status()
{
    reset_status(kRqNoIndex);
}

void MainWindow::act_menu_duplicate()
{
    duplicate_tasks(kRqNoIndex);
}

void MainWindow::act_menu_move_to_top()
{
    move_tasks(0, kRqNoIndex);
}

void MainWindow::act_menu_move_to_bottom()
{
    move_tasks(kRqNoIndex, kRqNoIndex);
}

void MainWindow::act_context_menu_reset_status()
{
    reset_status(context_row);
}

void MainWindow::act_context_menu_edit()
{
    ViewEditTask_ClicEdit();
}

void MainWindow::act_context_menu_duplicate()
{
    duplicate_tasks(context_row);
}

void MainWindow::act_context_menu_move_to_top()
{
    move_tasks(0, context_row);
}

void MainWindow::act_context_menu_move_to_bottom()
{
    move_tasks(kRqNoIndex, context_row);
}

void MainWindow::act_context_menu_cancel()
{
    cancel_tasks(context_row);
}

void MainWindow::act_context_menu_delete()
{
    remove_tasks(context_row);
}

// --- output paths -----------------------------------------------------------

void MainWindow::ViewRq_ChangeOutFile(uint32_t senderTag, const QString& currentPath, uint32_t indexOut)
{
    RqTask* task = render_queue->get_task_at(senderTag);
    if (task == nullptr)
        return;
    if (!render_queue->set_custom_out_path_at(senderTag, currentPath, indexOut))
        return;
    // Recorded but not saved: the file takes it with the next saved edit.
    record_history_level("Set output path");
    refresh_tasks({task});
}

void MainWindow::ViewInfoTask_ChangeOutFile(const QString& uuidSender, const QString& newPath, uint32_t indexOut)
{
    RqTask* task = render_queue->find_task_by_uuid(uuidSender);
    if (task == nullptr)
        return;
    if (!render_queue->set_custom_out_path(uuidSender, newPath, indexOut))
        return;
    record_history_level("Set output path");
    refresh_tasks({task});
    save_render_queue();
}

// --- presets of rows --------------------------------------------------------

void MainWindow::ViewRq_PresetComboValueChanged(uint32_t senderTag)
{
    set_preset_for_rows(view_rq->get_row_preset_text(senderTag), senderTag);
}

void MainWindow::close_preset_popup()
{
    if (preset_popup == nullptr)
        return;
    preset_popup->hide();
    preset_popup->deleteLater();
    preset_popup = nullptr;
}

void MainWindow::ViewRq_ClicPresetCombo(uint32_t senderTag, const QRect& comboRect, DataSourceSubMenu* dataSrc)
{
    Q_UNUSED(comboRect);
    close_preset_popup();
    const QRect frame = frameGeometry();
    preset_popup = new ViewItemsSubMenu(this, QRect(0, 0, frame.width(), frame.height()), dataSrc);
    preset_popup->senderTag = senderTag;
    connect(preset_popup, &ViewItemsSubMenu::viewItemsSubMenuClose, this, &MainWindow::viewItemsSubMenuClose);
    connect(preset_popup, &ViewItemsSubMenu::viewItemsSubMenuCancel, this, &MainWindow::viewItemsSubMenuCancel);
    preset_popup->show();
    preset_popup->raise();
}

void MainWindow::viewItemsSubMenuClose(QString data_src_tag, uint32_t sender_tag, unsigned int nIndex,
                                       unsigned int sectionTag)
{
    Q_UNUSED(data_src_tag);
    Q_UNUSED(sectionTag);
    if (preset_popup != nullptr && preset_popup->data_source != nullptr)
        set_preset_for_rows(preset_popup->data_source->get_item_text(nIndex), sender_tag);
    close_preset_popup();
}

void MainWindow::viewItemsSubMenuCancel(QString data_src_tag, uint32_t sender_tag)
{
    Q_UNUSED(data_src_tag);
    Q_UNUSED(sender_tag);
    close_preset_popup();
}

void MainWindow::set_preset_for_rows(const QString& name, uint32_t row)
{
    const Setting* preset = settings->presets != nullptr ? settings->presets->find_preset(name) : nullptr;
    if (preset == nullptr) {
        if (name == "Custom")
            qDebug() << "Select custom (ne fait rien)";
        else
            qDebug().noquote() << "Can't find preset : " + name;
        return;
    }
    const QList<uint32_t> rows = view_rq->get_action_indexes(row);
    if (rows.isEmpty())
        return;
    settings->set_last_setting(preset);
    render_queue->apply_preset(*preset, rows);
    view_rq->refresh_rows_at(render_queue->get_tasks_at(rows), rows);
    ViewRq_SelectionChanged();
    record_history_level("Set preset");
    save_render_queue();
}

// --- task parameters dialog -------------------------------------------------

void MainWindow::ViewEditTask_ClicEdit()
{
    QScreen* on = screen();
    QRect area = on != nullptr ? on->availableGeometry() : geometry();
    area.setTop(area.top() + style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QSize unlimited = area.size();
    if (area.width() > 1920 && area.height() > 1080 &&
        static_cast<double>(area.width()) / area.height() > kMaxEditRatio) {
        const int width = static_cast<int>(std::lround(area.height() * kMaxEditRatio));
        area.setX(area.x() + (area.width() - width) / 2);
        area.setWidth(width);
    }

    if (dialog_task_params != nullptr) {
        dialog_task_params->deleteLater();
        dialog_task_params = nullptr;
    }

    const QList<uint32_t> rows = view_rq->get_selected_indexes();
    if (rows.isEmpty() || !render_queue->are_all_waiting(rows)) {
        // Only waiting tasks are edited: the button goes off, no dialog.
        view_edit_tasks->set_selection(static_cast<uint32_t>(rows.size()), false);
        return;
    }

    auto* dialog = new DialogTaskParams(nullptr, unlimited.width(), unlimited.height(), settings, vulkan_instance);
    dialog_task_params = dialog;
    scheduler->set_edit_dialog_open(true);
    QList<RqTask*> copies;
    for (const RqTask* task : render_queue->get_tasks_at(rows))
        copies << new RqTask(*task);
    dialog->set_tasks(copies);

    connect(dialog, &BaseDialog::clic_btn_dialog_1, this, &MainWindow::act_close_save_edit_task_params);
    connect(dialog, &BaseDialog::clic_btn_dialog_2, this, &MainWindow::act_close_cancel_edit_task_params);
    connect(dialog, &QDialog::rejected, this, &MainWindow::act_close_cancel_edit_task_params);
    dialog->setModal(true);

    QRect placed = area;
    PanelSettings* panel = settings->edit_task_panel;
    if (panel != nullptr && settings->ui_remember_windows_view_settings) {
        qDebug() << "Have win settings";
        if (panel->valid && !panel->is_full_screen)
            placed = panel->get_rect();
    }
    dialog->setGeometry(placed);
    dialog->show();
    BaseDialog::link_screen_changed(dialog);
    dialog->relayout();
}

void MainWindow::act_close_save_edit_task_params()
{
    auto* dialog = qobject_cast<DialogTaskParams*>(dialog_task_params);
    if (dialog == nullptr || !scheduler->is_edit_dialog_open())
        return;
    const QList<RqTask*>& copies = dialog->tasks;
    for (RqTask* copy : copies)
        validate_task(*copy);
    if (copies.size() == 1)
        settings->set_last_setting(copies.first()->setting);
    render_queue->overwrite_tasks(copies);

    // The information view shows the queue's own tasks: the dialog's copies
    // go with the dialog.
    QList<RqTask*> edited;
    for (const RqTask* copy : copies) {
        if (RqTask* task = render_queue->find_task_by_uuid(copy->uuid))
            edited << task;
    }
    if (!edited.isEmpty())
        view_info_tasks->set_tasks(edited);
    if (dialog->presets_modified && settings->presets != nullptr)
        render_queue->clear_changed_preset_names(*settings->presets);
    view_rq->sync_rows(render_queue->tasks);
    view_rq->refresh_rows_of_tasks(edited);

    scheduler->update_run_controls();
    record_history_level("Edit params");
    scheduler->set_edit_dialog_open(false);
    save_render_queue();
    dialog->delete_preview_later();
    // A task that ended while the dialog was open left a running queue
    // idle: it goes on now.
    start_next_after_edit_dialog();
}

void MainWindow::act_close_cancel_edit_task_params()
{
    auto* dialog = qobject_cast<DialogTaskParams*>(dialog_task_params);
    if (dialog == nullptr || !scheduler->is_edit_dialog_open())
        return;
    if (dialog->presets_modified && settings->presets != nullptr) {
        render_queue->clear_changed_preset_names(*settings->presets);
        view_rq->sync_rows(render_queue->tasks);
    }
    dialog->delete_preview_later();
    scheduler->set_edit_dialog_open(false);
    start_next_after_edit_dialog();
}

void MainWindow::start_next_after_edit_dialog()
{
    if (render_queue->has_processing_task() || !scheduler->is_running())
        return;
    qDebug() << "No task in progress, try start next task";
    tryStartNextTask();
}

// --- undo and redo ----------------------------------------------------------

void MainWindow::replace_render_queue(RenderQueue* queue)
{
    const QStringList selected = view_rq->get_selected_uuids();
    scheduler->replace_queue_tasks(queue);
    view_rq->sync_rows(render_queue->tasks);
    {
        const QSignalBlocker quiet(view_rq);
        view_rq->select_uuids(selected);
    }
    ViewRq_SelectionChanged();
    pause_out_of_order_tasks();
}

bool MainWindow::is_edit_dialog_open() const
{
    return scheduler->is_edit_dialog_open();
}

void MainWindow::act_menu_undo()
{
    history->sync_levels(*render_queue);
    RenderQueue* level = history->undo();
    if (level == nullptr) {
        qDebug() << "Can't make undo";
    } else {
        replace_render_queue(level);
        update_undo_redo_actions();
    }
    scheduler->update_run_controls();
}

void MainWindow::act_menu_redo()
{
    history->sync_levels(*render_queue);
    RenderQueue* level = history->redo();
    if (level == nullptr) {
        qDebug() << "Can't make redo";
    } else {
        replace_render_queue(level);
        update_undo_redo_actions();
    }
    scheduler->update_run_controls();
}
