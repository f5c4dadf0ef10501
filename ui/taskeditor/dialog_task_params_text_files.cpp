// The task parameters dialog's source-text replacement files: exporting the
// rules of a naming group and importing rules into it.

#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/dialog_task_params_support.h"

#include "queue/rq_task_list.h"
#include "settings/naming_txt_replace.h"
#include "ui/kit/kit_desktop.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_naming_groups.h"
#include "ui/taskeditor/view_src_text_replacement.h"
#include "ui/taskeditor/view_task_param_pages.h"

#include <QDir>

using taskparams::desktop_folder;
using taskparams::drop_later;

// Picks the target path and hands it to the writer below. The chooser starts on the desktop with a
// suggested name, and an empty path ends the export silently.
void DialogTaskParams::ViewSrcTextReplacement_ClicExport(bool isVideoNaming)
{
    const QString proposed =
        QDir::cleanPath(desktop_folder() + QDir::separator() + "Vantorel_SrcTextReplacement.json");
    const QString path = kit_desktop().choose_save_file(this, tr("Export"), proposed, "JSON file (*.json)");
    if (path.isEmpty())
        return;
    act_write_naming_src_text_replacement_items_to_file(path, isVideoNaming);
}

// Writes the rules of the video or audio naming group to one JSON file. The getters report through
// `differ` whether a single rule list can stand for the edited tasks. That flag is tested before
// emptiness, so disagreeing tasks get their own message instead of "no items".
void DialogTaskParams::act_write_naming_src_text_replacement_items_to_file(QString filepath, bool nIsVideo)
{
    bool differ = false;
    const QList<SettingNamingSrcNameTxtReplace*> rules = nIsVideo
        ? task_list->get_naming_video_hap_txt_replace_items(differ)
        : task_list->get_naming_audio_wav_txt_replace_items(differ);
    if (differ) {
        show_message("Error : can't export items as file for multiple files");
        return;
    }
    if (rules.isEmpty()) {
        show_message("Error : can't export no items");
        return;
    }
    // Parented to the dialog and released with deleteLater, after its error list has been read.
    auto* list = new SettingNamingSrcNameTxtReplaceList(this);
    list->set_items(rules);
    if (list->write_file(filepath))
        reveal_file_in_browser(filepath);
    else
        show_logs("Export error(s)", list->get_errors());
    list->deleteLater();
}

// Reads and checks the file first, then asks before replacing anything, so a bad or empty file
// leaves the current rules untouched.
void DialogTaskParams::ViewSrcTextReplacement_ClicImport(bool isVideoNaming)
{
    const QString path =
        kit_desktop().choose_open_file(this, "Import", QString(), "All supported files (*.json);;JSON file (*.json)");
    if (path.isEmpty())
        return;
    // Has to outlive this function, because the answer arrives later through a signal. Each early
    // return below and both answer handlers therefore release it themselves.
    auto* list = new SettingNamingSrcNameTxtReplaceList(this);
    if (!list->read_file(path)) {
        show_logs("Import error(s)", list->get_errors());
        list->deleteLater();
        return;
    }
    if (list->get_items().isEmpty()) {
        editor_log("DEV ?? : No crop item, in crop list after import succes");
        list->deleteLater();
        return;
    }
    DialogAsk* q =
        ask("New items will overwrite existing one. Do you really want to continue (it can't be cancel) ?", 120);
    // Accepting replaces the rules of the chosen group. The items are handed over before the list
    // is released, and the refresh runs once the view holds them. Deletion is deferred because
    // this runs inside a signal of the dialog.
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this, list, isVideoNaming] {
        ViewTaskParamVideoHap* v = params_tabs->video_page;
        ViewSrcTextReplacement* view =
            isVideoNaming ? v->naming->txt_replace : params_tabs->audio_page->naming_group->txt_replace;
        view->set_txt_replace_items(list->get_items());
        list->deleteLater();
        refresh_after_edit();
        drop_later(ask_dialog);
    });
    // Declining drops the parsed rules and leaves the view as it was.
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this, list] {
        list->deleteLater();
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}
