// The task parameters dialog's multicrop items from and to elsewhere:
// importing and exporting crop item files and taking the items of the crop
// division dialog.

#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/dialog_task_params_support.h"

#include "queue/rq_task_list.h"
#include "settings/crop_item.h"
#include "settings/crop_item_list.h"
#include "settings/global_settings.h"
#include "ui/kit/kit_desktop.h"
#include "ui/taskeditor/dialog_crop_autosplit.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_multicrop_params.h"
#include "ui/taskeditor/view_task_param_pages.h"
#include "ui/taskeditor/view_video_crop_params.h"

#include <QDir>

#include <algorithm>

using taskparams::desktop_folder;
using taskparams::drop_later;

// Fills the multicrop view from the crop division dialog or from a JSON or CSV file, and writes
// the tasks' common crop items back to a file. Both ways in replace the present items, so the new
// ones wait in a member dialog or list until the user has answered a question. A yes puts them
// into the view and then runs the dialog's usual refresh, which carries the view's content into
// the tasks. Export reads from the task list instead of the view, and stops when the tasks differ
// or have no items.
void DialogTaskParams::ViewMultiCrop_ClicAutoSplit()
{
    drop_later(autosplit_dialog);
    // The common size is signed and the dialog takes unsigned values: without the clamp a width of
    // -1 would arrive as 4294967295, with it as 0.
    autosplit_dialog = new DialogCropAutoSplit(this, 650, 650, uint32_t(std::max(0, task_list->common_src_width)),
                                               uint32_t(std::max(0, task_list->common_src_height)),
                                               global_settings->crop_divide);
    connect(autosplit_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogTaskParams::apply_autosplit_result);
    connect(autosplit_dialog, &BaseDialog::clic_btn_dialog_2, this, [this] { drop_later(autosplit_dialog); });
    BaseDialog::show_dialog(autosplit_dialog, false);
}

void DialogTaskParams::apply_autosplit_result()
{
    if (!autosplit_dialog)
        return;
    // With an empty result no question is asked, so the present items can't be replaced by
    // nothing.
    if (autosplit_dialog->get_crop_items().isEmpty()) {
        editor_log("DEV ?? : No crop item in close dialog");
        return;
    }
    DialogAsk* q = ask("New crop items will overwrite existing one.\nDo you really want to continue (it can't be "
                       "cancel) ?",
                       120);
    // The items are read from the division dialog only now, after the yes, so that dialog has to
    // stay alive while the question is open.
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
        if (autosplit_dialog) {
            ViewMultiCropParams* mc = params_tabs->video_page->crop->multicrop;
            mc->set_multiple_files(false);
            mc->set_items(autosplit_dialog->get_crop_items());
            mc->refresh();
            // Filling the view alone leaves the tasks as they were; this step writes the new items
            // into them.
            refresh_after_edit();
        }
        drop_later(autosplit_dialog);
        drop_later(ask_dialog);
    });
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
        drop_later(autosplit_dialog);
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}

void DialogTaskParams::ViewMultiCrop_ClicImport()
{
    const QString path = kit_desktop().choose_open_file(
        this, "Import", QString(), "All supported files (*.json *.csv);;JSON file (*.json);;CSV file (*.csv)");
    if (path.isEmpty())
        return;
    // A failed or empty import leaves its list in the member, so the next import frees it here.
    delete imported_crop_items;
    imported_crop_items = new CropItemList(this);
    if (!imported_crop_items->read_file(path)) {
        show_logs("Import error(s)", imported_crop_items->errors);
        return;
    }
    if (imported_crop_items->items.isEmpty()) {
        editor_log("DEV ?? : No crop item, in crop list after import succes");
        return;
    }
    DialogAsk* q = ask("New crop items will overwrite existing one.\nDo you really want to continue (it can't be "
                       "cancel) ?",
                       120);
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
        if (!imported_crop_items) {
            editor_log("error crop item list import null");
        } else {
            ViewMultiCropParams* mc = params_tabs->video_page->crop->multicrop;
            mc->set_multiple_files(false);
            mc->set_items(imported_crop_items->items);
            mc->refresh();
            refresh_after_edit();
            // Deleted last, once the view is filled and the tasks are refreshed.
            delete imported_crop_items;
            imported_crop_items = nullptr;
        }
        drop_later(ask_dialog);
    });
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
        delete imported_crop_items;
        imported_crop_items = nullptr;
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}

void DialogTaskParams::ViewMultiCrop_ClicExport()
{
    // cleanPath removes a doubled separator, in case the desktop folder already ends with one.
    const QString proposed = QDir::cleanPath(desktop_folder() + QDir::separator() + "Vantorel_MulticropItems.json");
    const QString path =
        kit_desktop().choose_save_file(this, tr("Export"), proposed, "JSON file (*.json);;CSV file (*.csv)");
    if (path.isEmpty())
        return;
    export_multicrop_items_to_file(path);
}

void DialogTaskParams::export_multicrop_items_to_file(const QString& path)
{
    bool differ = false;
    const QList<CropItem*> items = task_list->get_crop_items(differ);
    // Tested before emptiness: when the tasks' items differ there is no single list to write.
    if (differ) {
        show_message("Error : can't export multicrop items as file for multiple files");
        return;
    }
    if (items.isEmpty()) {
        show_message("Error : can't export no multicrop items");
        return;
    }
    // A temporary list on the stack does the writing; its errors are shown before it goes out of
    // scope.
    CropItemList list(nullptr);
    list.set_items(items);
    if (list.write_file(path))
        reveal_file_in_browser(path);
    else
        show_logs("Export error(s)", list.errors);
}
