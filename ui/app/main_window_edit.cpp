// Edits of the render queue from the graphical program: selection, cancel,
// remove, duplicate, move, reset, presets and output paths of rows, the
// task parameters dialog, and undo/redo. The window takes the rows to act on
// and asks its questions; the queue editor makes each edit (its level, its
// save, the run state) and the window shows what it signals.

#include "ui/app/main_window.h"

#include "queue/queue_editor.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/panel_settings.h"
#include "ui/app/view_render_queue.h"
#include "ui/app/view_run_controls.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_combobox.h"
#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/view_info_tasks.h"

#include <QScreen>
#include <QSet>
#include <QStyle>

#include <cmath>
#include <utility>

namespace {

// Widest width-to-height ratio the task parameters dialog is first given on a large screen;
// ViewEditTask_ClicEdit narrows a wider area to it.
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

void MainWindow::ask_question(const QString& text, void (MainWindow::*ok)(), void (MainWindow::*cancel)())
{
    // dialog_ask holds one question at a time, so the previous one is closed before the pointer is
    // overwritten.
    close_question();
    dialog_ask = new DialogAsk(this, text, {"Ok", "Cancel"});
    dialog_ask->setObjectName("dialog_ask");
    // The answer arrives later through these slots, so ask_question returns nothing to its caller.
    // The cancel and remove slots below close the question themselves.
    connect(dialog_ask, &BaseDialog::clic_btn_dialog_1, this, ok);
    connect(dialog_ask, &BaseDialog::clic_btn_dialog_2, this, cancel);
    BaseDialog::show_dialog(dialog_ask, false);
}

// --- cancel ----------------------------------------------------------------

void MainWindow::cancel_tasks(uint32_t row)
{
    // Kept in a member because the answer comes in a separate slot call with no arguments.
    // remove_tasks uses the same list, which works because only one question is open at a time.
    pending_rows = view_rq->get_action_indexes(row);
    if (pending_rows.isEmpty())
        return;
    // Only rows with unfinished work need the question; otherwise the edit is made at once below.
    if (editor->has_unfinished_work(pending_rows)) {
        ask_question("Do you really want to cancel unfinish task(s) (It can't be undo) ?",
                       &MainWindow::act_cancel_tasks_ok, &MainWindow::act_cancel_tasks_cancel);
        return;
    }
    editor->cancel(pending_rows);
}

void MainWindow::act_cancel_tasks_ok()
{
    close_question();
    editor->cancel(pending_rows);
}

void MainWindow::act_cancel_tasks_cancel()
{
    close_question();
}

// --- remove ----------------------------------------------------------------

void MainWindow::remove_tasks(uint32_t row)
{
    // Resolved once, before the question: act_remove_tasks_cancel_tasks_ok removes this list and
    // does not look at the selection again.
    pending_rows = view_rq->get_action_indexes(row);
    if (pending_rows.isEmpty())
        return;
    if (editor->has_unfinished_work(pending_rows)) {
        ask_question("Do you really want to remove unfinish task(s) (It can't be undo) ?",
                       &MainWindow::act_remove_tasks_cancel_tasks_ok, &MainWindow::act_remove_tasks_cancel_tasks_cancel);
        return;
    }
    editor->remove(pending_rows);
}

void MainWindow::act_remove_tasks_cancel_tasks_ok()
{
    close_question();
    editor->remove(pending_rows);
}

void MainWindow::act_remove_tasks_cancel_tasks_cancel()
{
    close_question();
}

// --- duplicate, move, reset --------------------------------------------------

void MainWindow::duplicate_tasks(uint32_t row)
{
    // The editor returns the rows of the copies. Selecting them makes the next menu entry act on
    // the copies rather than on their sources; an empty result leaves the selection alone.
    const QList<uint32_t> copies = editor->duplicate(view_rq->get_action_indexes(row));
    if (!copies.isEmpty())
        view_rq->select_indexes(copies);
}

void MainWindow::move_tasks(uint32_t target, uint32_t row)
{
    editor->move(target, view_rq->get_action_indexes(row));
}

void MainWindow::reset_status(uint32_t row)
{
    // Read before the edit and selected again after it, so the selection ends on the rows that
    // were reset, including when the call came from a context row.
    const QList<uint32_t> rows = view_rq->get_action_indexes(row);
    if (rows.isEmpty())
        return;
    editor->reset_status(rows);
    view_rq->select_indexes(rows);
}

void MainWindow::ViewRq_MoveSelectedItemAtIndex(uint32_t indexInsert)
{
    // A drag gives only the insertion row; kRqNoIndex as the second argument makes the selection
    // the rows to move.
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
    // The same constant has two meanings here: as target it is the end of the queue, as row it is
    // the selection.
    move_tasks(kRqNoIndex, kRqNoIndex);
}

void MainWindow::act_context_menu_reset_status()
{
    // The menu action carries no argument, so the row comes from context_row; get_action_indexes
    // then turns it into the rows to act on.
    reset_status(context_row);
}

void MainWindow::act_context_menu_edit()
{
    // Unlike the other context entries this one does not pass context_row: the dialog opens on the
    // selected rows.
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
    // Recorded but not saved: the file takes it with the next saved edit.
    editor->set_output_path_of_row(senderTag, currentPath, indexOut);
}

void MainWindow::ViewInfoTask_ChangeOutFile(const QString& uuidSender, const QString& newPath, uint32_t indexOut)
{
    editor->set_output_path_of_task(uuidSender, newPath, indexOut);
}

// --- presets of rows --------------------------------------------------------

void MainWindow::ViewRq_PresetComboValueChanged(uint32_t senderTag)
{
    // The sender row serves twice: its combo gives the preset name, and it is the row from which
    // the rows to change are resolved.
    set_preset_for_rows(view_rq->get_row_preset_text(senderTag), senderTag);
}

void MainWindow::close_preset_popup()
{
    // Callers need not know whether a popup is open. It is hidden at once but deleted later,
    // because viewItemsSubMenuClose gets here from a signal of the popup itself, which must
    // outlive that call.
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
    // The popup takes the size of the whole window, not that of the combo, hence the unused
    // comboRect.
    preset_popup = new ViewItemsSubMenu(this, QRect(0, 0, frame.width(), frame.height()), dataSrc);
    preset_popup->setObjectName("preset_popup");
    preset_popup->senderTag = senderTag;
    // The popup belongs to the task of the row: an undo, a move or a load
    // may give its row to another task before the pick.
    const RqTask* task = editor->queue().get_task_at(senderTag);
    preset_popup_uuid = task != nullptr ? task->uuid : QString();
    connect(preset_popup, &ViewItemsSubMenu::viewItemsSubMenuClose, this, &MainWindow::viewItemsSubMenuClose);
    connect(preset_popup, &ViewItemsSubMenu::viewItemsSubMenuCancel, this, &MainWindow::viewItemsSubMenuCancel);
    preset_popup->show();
    preset_popup->raise();
}

void MainWindow::viewItemsSubMenuClose(QString data_src_tag, uint32_t sender_tag, unsigned int nIndex,
                                       unsigned int sectionTag)
{
    Q_UNUSED(data_src_tag);
    Q_UNUSED(sender_tag);
    Q_UNUSED(sectionTag);
    if (preset_popup != nullptr && preset_popup->data_source != nullptr) {
        // The task's row now, whatever row it had when the popup opened.
        const int32_t row = editor->queue().index_of_uuid(preset_popup_uuid);
        if (row >= 0)
            set_preset_for_rows(preset_popup->data_source->get_item_text(nIndex), uint32_t(row));
        else
            kit::debug_line().noquote() << "Preset popup of a task no longer in the queue : " + preset_popup_uuid;
    }
    // Closed last, since the item text above is read through the popup's data source.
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
    // The selection handler is run again only when the editor returns true for the preset change.
    if (editor->set_preset(name, view_rq->get_action_indexes(row)))
        ViewRq_SelectionChanged();
}

// --- task parameters dialog -------------------------------------------------

void MainWindow::ViewEditTask_ClicEdit()
{
    QScreen* on = screen();
    QRect area = on != nullptr ? on->availableGeometry() : geometry();
    // setTop moves the top edge and keeps the bottom, so the height shrinks by the title bar.
    // setGeometry places a window without its frame, and this leaves room for the title bar above
    // it.
    area.setTop(area.top() + style()->pixelMetric(QStyle::PM_TitleBarHeight));
    // Taken before the narrowing below: the dialog is told the full available size, while only its
    // first placement is limited.
    const QSize unlimited = area.size();
    // Both sides must exceed 1920 x 1080, so a smaller screen keeps its full area whatever its
    // ratio.
    if (area.width() > 1920 && area.height() > 1080 &&
        static_cast<double>(area.width()) / area.height() > kMaxEditRatio) {
        // For an area of 3440 x 1400 the ratio is about 2.46, so the width becomes 1400 * 1.77 =
        // 2478.
        const int width = static_cast<int>(std::lround(area.height() * kMaxEditRatio));
        // Centres the narrowed area: (3440 - 2478) / 2 = 481. setX keeps the right edge, leaving a
        // width of 2959, so setWidth must come after it.
        area.setX(area.x() + (area.width() - width) / 2);
        area.setWidth(width);
    }

    // The previous dialog is dropped before the new edit begins. With the pointer null, the save
    // and cancel slots do nothing if no dialog is opened below.
    if (dialog_task_params != nullptr) {
        dialog_task_params->deleteLater();
        dialog_task_params = nullptr;
    }

    const QList<uint32_t> rows = view_rq->get_selected_indexes();
    const QList<RqTask*> copies = editor->begin_task_edit(rows);
    if (copies.isEmpty()) {
        // Only waiting tasks are edited: the button goes off, no dialog.
        view_edit_tasks->set_selection(static_cast<uint32_t>(rows.size()), false);
        return;
    }

    // Created without a parent, so the window does not delete it as a child; it is released
    // through dialog_task_params.
    auto* dialog = new DialogTaskParams(nullptr, unlimited.width(), unlimited.height(), settings, vulkan_instance);
    dialog->setObjectName("dialog_task_params");
    dialog_task_params = dialog;
    dialog->set_tasks(copies);

    connect(dialog, &BaseDialog::clic_btn_dialog_1, this, &MainWindow::act_close_save_edit_task_params);
    connect(dialog, &BaseDialog::clic_btn_dialog_2, this, &MainWindow::act_close_cancel_edit_task_params);
    // Closing the dialog by Escape also ends the edit as a cancel. The slot checks
    // is_editing_tasks, so a further signal is ignored once the edit is over.
    connect(dialog, &QDialog::rejected, this, &MainWindow::act_close_cancel_edit_task_params);
    dialog->setModal(true);

    QRect placed = area;
    PanelSettings* panel = settings->edit_task_panel;
    // A remembered placement replaces the computed area only if the preference is on and the panel
    // is valid and not full screen.
    if (panel != nullptr && settings->ui_remember_windows_view_settings) {
        kit::debug_line() << "Have win settings";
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
    // Nothing is applied without an edit in progress, so a repeated signal cannot apply the copies
    // twice once the edit has ended.
    if (dialog == nullptr || !editor->is_editing_tasks())
        return;
    // The information view shows the queue's own tasks: the dialog's copies
    // go with the dialog.
    const QList<RqTask*> edited = editor->apply_task_edits(dialog->tasks, dialog->presets_modified);
    // An empty result leaves the information view as it was.
    if (!edited.isEmpty())
        view_info_tasks->set_tasks(edited);
    dialog->delete_preview_later();
}

void MainWindow::act_close_cancel_edit_task_params()
{
    auto* dialog = qobject_cast<DialogTaskParams*>(dialog_task_params);
    if (dialog == nullptr || !editor->is_editing_tasks())
        return;
    dialog->delete_preview_later();
    // The flag is passed on a cancel too, so the editor learns of presets changed in the dialog
    // even though the task edits are dropped.
    editor->cancel_task_edits(dialog->presets_modified);
}

// --- undo and redo ----------------------------------------------------------

void MainWindow::act_menu_undo()
{
    // No rows are passed: undo and redo depend neither on the selection nor on context_row.
    editor->undo();
}

void MainWindow::act_menu_redo()
{
    editor->redo();
}
