// The task parameters dialog's preset exchange: saving the edited set as a
// preset, deleting the shown preset, and exporting and importing presets
// files.

#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/dialog_task_params_support.h"

#include "queue/rq_task.h"
#include "queue/rq_task_list.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_preset_bar.h"

#include <QFileDialog>

using taskparams::desktop_folder;
using taskparams::drop_later;

namespace {

// Saves the first task's parameters as a named preset, deletes the shown preset, and moves presets
// to and from files. Each action runs as a chain of dialogs whose signals call the next step, so
// what a later step needs is kept in members: the pending name, the list read from a file and the
// open dialogs. Export lets the user check presets first and choose a file second, while import
// chooses the file first. Changes go to the preset list in the global settings and set
// presets_modified.
const char* kPresetExt = "vlr";

// The modal chooser of a presets file, on the desktop, with the usual name.
QFileDialog* presets_file_dialog(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode)
{
    auto* d = new QFileDialog(parent, title, QString(), QString("Vantorel Presets (*.%1)").arg(kPresetExt));
    // Limits the chooser to local files, as the callers use the selection as plain file paths.
    d->setSupportedSchemes({"file"});
    d->setAcceptMode(mode);
    d->setDirectory(desktop_folder());
    d->selectFile(QString("Vantorel_Presets.%1").arg(kPresetExt));
    d->setFileMode(QFileDialog::AnyFile);
    // Callers open the chooser with show(), which returns at once; being modal it still blocks its
    // parent, and the result arrives through the finished signal.
    d->setModal(true);
    return d;
}

} // namespace

void DialogTaskParams::ViewPreset_ClicSave()
{
    const QString shown = preset_bar->get_current_preset_name();
    // A shown preset "Fast" proposes "Fast copy"; "Custom" or no name proposes an empty text, as
    // "Custom" is refused as a preset name.
    const QString proposed = (shown.isEmpty() || shown == "Custom") ? QString() : QString("%1 copy").arg(shown);
    pending_preset_name.clear();
    drop_later(name_dialog);
    name_dialog = new DialogSavePresetName(this, global_settings->presets->get_preset_names(), proposed);
    connect(name_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogTaskParams::save_preset_with_entered_name);
    connect(name_dialog, &BaseDialog::clic_btn_dialog_2, this, [this] { drop_later(name_dialog); });
    BaseDialog::show_dialog(name_dialog, false);
}

void DialogTaskParams::save_preset_with_entered_name()
{
    if (!name_dialog)
        return;
    // The text has to be read before the name dialog is dropped. It goes into a member because the
    // overwrite question is answered after this method has returned.
    pending_preset_name = name_dialog->get_text();
    bool exists = false;
    // One call gives two answers: whether the name is acceptable, and through the pointer whether
    // a preset already has it.
    const bool acceptable = global_settings->presets->check_preset_name(pending_preset_name, &exists);
    drop_later(name_dialog);
    const QString name = pending_preset_name;
    // The reserved name and the empty one are tested before the general check so that each gets
    // its own message.
    if (name == "Custom") {
        show_message(QString("Invalid preset name : %1 (reserved name)").arg("Custom"));
        pending_preset_name.clear();
        return;
    }
    if (name.isEmpty()) {
        show_message("Empty preset name");
        return;
    }
    if (!acceptable) {
        show_message(QString("Invalid preset name : %1").arg(name));
        pending_preset_name.clear();
        return;
    }
    if (exists) {
        DialogAsk* q = ask(QString("Preset '%1' already exists. Do you really want to overwrite it ?").arg(name));
        // Only a yes saves; both answers clear the pending name.
        connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
            save_preset_as(pending_preset_name);
            ViewCombobox2_ValueChanged(200);
            pending_preset_name.clear();
            drop_later(ask_dialog);
        });
        connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
            pending_preset_name.clear();
            drop_later(ask_dialog);
        });
        BaseDialog::show_dialog(q, false);
        return;
    }
    save_preset_as(name);
    ViewCombobox2_ValueChanged(200);
}

void DialogTaskParams::save_preset_as(const QString& name)
{
    if (tasks.isEmpty())
        return;
    // With several tasks only the first one's parameters are saved. The name is set on a copy, so
    // the task's own setting isn't renamed here.
    Setting copy(nullptr, *tasks.first()->setting);
    copy.name = name;
    // On failure the errors are shown and neither the selection nor the flags below change.
    if (!global_settings->presets->add_preset(copy, true)) {
        show_message(global_settings->presets->errors.join("\n"));
        return;
    }
    preset_bar->select_preset(name);
    presets_modified = true;
    named_preset_shown = true;
}

void DialogTaskParams::ViewPreset_ClicDelete()
{
    // Remembered now, so that the yes handler removes the preset named in the question even though
    // it runs later. A shown name that isn't in the list ends the action without a question.
    pending_preset_name = preset_bar->get_current_preset_name();
    if (!global_settings->presets->contains_preset(pending_preset_name)) {
        pending_preset_name.clear();
        return;
    }
    DialogAsk* q =
        ask(QString("Do you really want to delete preset '%1' (it can't be cancel)").arg(pending_preset_name));
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
        global_settings->presets->remove_preset(pending_preset_name);
        presets_modified = true;
        // The removed name must not linger: it is cleared from the tasks, and the bar is set to an
        // empty name instead of another preset.
        task_list->clear_setting_names();
        preset_bar->select_preset(QString());
        pending_preset_name.clear();
        drop_later(ask_dialog);
    });
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
        pending_preset_name.clear();
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}

void DialogTaskParams::ViewPreset_ClicExport()
{
    if (global_settings->presets->is_empty()) {
        show_message("Can't export presets (presets list is empty)");
        return;
    }
    drop_later(import_export_dialog);
    // Built without a list of its own here; the import passes the presets it has read as an extra
    // argument.
    import_export_dialog = new DialogImportExportPresets(this, 600, 500, global_settings);
    connect(import_export_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogTaskParams::export_checked_presets);
    connect(import_export_dialog, &BaseDialog::clic_btn_dialog_2, this,
            [this] { drop_later(import_export_dialog); });
    BaseDialog::show_dialog(import_export_dialog, false);
}

void DialogTaskParams::export_checked_presets()
{
    if (!import_export_dialog)
        return;
    SettingsList* checked = import_export_dialog->get_checked_presets();
    // Emptiness has to be read before the list is cleared. Clearing comes before the delete so
    // that the list's destructor finds no presets to act on.
    const bool empty = checked->is_empty();
    checked->presets.clear();
    delete checked;
    if (empty) {
        drop_later(import_export_dialog);
        show_message("Can't export presets (no preset selected)");
        return;
    }
    drop_later(export_file_dialog);
    export_file_dialog = presets_file_dialog(this, "Save Presets", QFileDialog::AcceptSave);
    // finished is emitted for a cancel too, so the slot can release both dialogs in either case.
    connect(export_file_dialog, &QDialog::finished, this, &DialogTaskParams::act_dialog_select_export_preset_file);
    export_file_dialog->show();
}

void DialogTaskParams::act_dialog_select_export_preset_file(int result)
{
    // A result of 1 is QDialog::Accepted. The checked presets are asked for again here, which is
    // why the selection dialog stays open behind the file chooser.
    if (result == 1 && export_file_dialog && import_export_dialog) {
        editor_log("Clic accept new file");
        const QStringList files = export_file_dialog->selectedFiles();
        if (!files.isEmpty()) {
            SettingsList* checked = import_export_dialog->get_checked_presets();
            if (checked->write_presets_file(files.first()))
                reveal_file_in_browser(files.first());
            else
                show_message("Fail to write presets file");
            checked->presets.clear();
            delete checked;
        }
    }
    drop_later(export_file_dialog);
    // Cancelling the file chooser therefore ends the whole export and doesn't lead back to the
    // selection.
    drop_later(import_export_dialog);
}

void DialogTaskParams::ViewPreset_ClicImport()
{
    drop_later(import_file_dialog);
    import_file_dialog = presets_file_dialog(this, "Import presets", QFileDialog::AcceptOpen);
    connect(import_file_dialog, &QDialog::finished, this, &DialogTaskParams::act_dialog_select_import_preset_file);
    import_file_dialog->show();
}

void DialogTaskParams::act_dialog_select_import_preset_file(int result)
{
    if (result == 1 && import_file_dialog && !import_file_dialog->selectedFiles().isEmpty()) {
        delete imported_presets;
        // Kept in a member because the selection dialog created below is given this list and is
        // still in use after the slot returns.
        imported_presets = new SettingsList(nullptr, QString());
        imported_presets->read_presets_file(import_file_dialog->selectedFiles().first());
        // The outcome is judged by what was read: a file that yields no preset gets the message,
        // one that yields at least one opens the selection.
        if (imported_presets->is_empty()) {
            delete imported_presets;
            imported_presets = nullptr;
            show_message("Can't found valid preset in the file");
        } else {
            drop_later(import_export_dialog);
            import_export_dialog = new DialogImportExportPresets(this, 600, 500, global_settings, imported_presets);
            connect(import_export_dialog, &BaseDialog::clic_btn_dialog_1, this,
                    &DialogTaskParams::import_checked_presets);
            connect(import_export_dialog, &BaseDialog::clic_btn_dialog_2, this,
                    [this] { drop_later(import_export_dialog); });
            BaseDialog::show_dialog(import_export_dialog, false);
        }
    }
    drop_later(import_file_dialog);
}

void DialogTaskParams::import_checked_presets()
{
    if (!import_export_dialog)
        return;
    SettingsList* checked = import_export_dialog->get_checked_presets();
    // Same release as in the export: empty the list first, then delete it.
    auto free_checked = [](SettingsList* list) {
        list->presets.clear();
        delete list;
    };
    if (checked->is_empty()) {
        free_checked(checked);
        drop_later(import_export_dialog);
        show_message("No presets selected");
        return;
    }
    // Errors are shown only if the import fails and has left some. The bar is refreshed and the
    // flag set in either case.
    auto do_import = [this](SettingsList* list) {
        if (!global_settings->presets->import_presets(*list) && !global_settings->presets->errors.isEmpty())
            show_logs("Import error(s)", global_settings->presets->errors);
        preset_bar->refresh_preset_list();
        presets_modified = true;
    };
    // One existing name is enough to ask: if one of three checked presets is already there, a yes
    // imports all three and a no imports none.
    if (global_settings->presets->contains_any_of(*checked)) {
        free_checked(checked);
        DialogAsk* q = ask("Preset(s) with same name will be overwrite. Do you really want to continue (it can't be "
                           "cancel) ?");
        // Both helpers are captured by value because this handler runs after the method has
        // returned. The checked list was freed before the question, so it is fetched again from
        // the dialog, which must stay alive until then.
        connect(q, &BaseDialog::clic_btn_dialog_1, this, [this, do_import, free_checked] {
            if (import_export_dialog) {
                SettingsList* again = import_export_dialog->get_checked_presets();
                do_import(again);
                free_checked(again);
            }
            drop_later(import_export_dialog);
            drop_later(ask_dialog);
        });
        connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
            drop_later(import_export_dialog);
            drop_later(ask_dialog);
        });
        BaseDialog::show_dialog(q, false);
        return;
    }
    do_import(checked);
    free_checked(checked);
    drop_later(import_export_dialog);
}
