/*
 * Moves preference values between the controls of a form and a GlobalSettings: set_settings fills
 * the groups, close_dialog_ok reads them back. The constructor's tables give every group and combo
 * box the tag or identifier by which later signals and stored states find it again. A click on a
 * combo box opens one shared popup, whose answer comes back with that combo's tag. Export and
 * import are chains of dialogs linked by signals, where each step leaves its result in a member
 * (choice_dialog, export_list, import_list) for the next slot, which first checks that it is still
 * there.
 */
#include "ui/app/dialog_prefs.h"

#include "settings/conditional_preset.h"
#include "settings/global_settings.h"
#include "ui/app/dialog_conditional_preset_edit.h"
#include "ui/app/view_conditional_preset_list.h"
#include "ui/app/view_prefs_groups.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_scroll.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {

// The groups' sender tags.
enum : uint32_t {
    kGroupUserInterface = 1,
    kGroupDesktopNotifs = 2,
    kGroupImport = 3,
    kGroupDefaultPresets = 4,
    kGroupSnapshot = 5,
};

// The combo boxes' sender tags (8 is not used).
enum : uint32_t {
    kComboImgFps = 4,
    kComboAlpha = 5,
    kComboPresetAlpha = 6,
    kComboPresetNoAlpha = 7,
    kComboPresetAudio = 9,
    kComboVfrFps = 10,
    kComboSnapFormat = 11,
    kComboSnapFolder = 12,
    kComboSnapTimeNaming = 13,
    kComboSnapScaling = 14,
};

// Vertical space in pixels left after a group. update_btns_geometry also counts it once per group
// in the height of the scrolled content.
constexpr int kGroupGap = 5;

// Picks the snapshot combo boxes after whose change update_enabled_states has to run. The time
// naming combo is not among them, so a change there leaves the enabled states as they are.
bool changes_snapshot_states(uint32_t tag)
{
    return tag == kComboSnapFormat || tag == kComboSnapFolder || tag == kComboSnapScaling;
}

// Start folder of both the export and the import file dialog. Qt returns an empty string when it
// cannot determine the location.
QString desktop_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace

// The order matters: the groups need the scroll area's content as their parent, the tables need
// the groups, and the layout at the end needs the filled groups list. No preferences are read
// here; the values come with set_settings.
DialogPrefs::DialogPrefs(QWidget* parent)
    : BaseDialog(parent, QRect(0, 0, 800, 600), "Preferences")
{
    add_btn_ok("Save");
    add_btn_cancel("Cancel");

    scroll = new ViewSimpleScroll(this, QRect(10, 10, 780, 545));
    QWidget* area = scroll->content;
    user_interface = new ViewPrefsUserInterfaceGroup(area);
    desktop_notifs = new ViewPrefsDesktopNotifsGroup(area);
    import = new ViewPrefsImportGroup(area);
    default_presets = new ViewPrefsImportsDefaultPresetsGroup(area);
    snapshot = new ViewPrefsSnapshotGroup(area);

    // The id becomes group_tag, the key under which the group's open state is stored. Changing one
    // makes the state saved under the old key unreachable. The row order is the order of the
    // groups from top to bottom.
    const struct {
        ViewClosableParams* group;
        uint32_t tag;
        const char* id;
        const char* reset_tooltip;
    } table[] = {
        {user_interface, kGroupUserInterface, "prefs_user_interface", "Reset User interface preferences parameters"},
        {desktop_notifs, kGroupDesktopNotifs, "prefs_desktop_notifs",
         "Reset Desktop notification preferences parameters"},
        {import, kGroupImport, "prefs_import", "Reset Import preferences parameters"},
        {default_presets, kGroupDefaultPresets, "prefs_import_default_preset",
         "Reset Import default presets parameters"},
        {snapshot, kGroupSnapshot, "prefs_snapshot", "Reset default snapshot parameters"},
    };
    for (const auto& row : table) {
        ViewClosableParams* group = row.group;
        group->senderTag = row.tag;
        group->group_tag = QString::fromLatin1(row.id);
        group->min_title_width = 100.f;
        group->btn_reset->setToolTip(QString::fromLatin1(row.reset_tooltip));
        // Groups start open. set_settings closes one only if a stored state says so, so a group
        // that was never saved stays open.
        group->set_closed(false);
        connect(group, &ViewClosableParams::ViewClosableParams_OpenCloseGroup, this,
                &DialogPrefs::ViewClosableParams_OpenCloseGroup);
        connect(group, &ViewClosableParams::ViewClosableParams_ClicReset, this,
                &DialogPrefs::ViewClosableParams_ClicReset);
        connect(group, &ViewClosableParams::ViewClosableParams_OpenCloseAllGroup, this,
                &DialogPrefs::ViewClosableParams_OpenCloseAllGroup);
        groups.append(group);
    }

    // combo_of_tag holds the reverse of this table. A combo box added here must be added there
    // too, or a choice made in its popup ends in the unknown tag message and is not applied.
    const struct {
        ViewCombobox2* combo;
        uint32_t tag;
    } combos[] = {
        {import->img_fps_combo, kComboImgFps},
        {import->alpha_combo, kComboAlpha},
        {import->vfr_fps_combo, kComboVfrFps},
        {default_presets->alpha_combo, kComboPresetAlpha},
        {default_presets->no_alpha_combo, kComboPresetNoAlpha},
        {default_presets->audio_combo, kComboPresetAudio},
        {snapshot->format_combo, kComboSnapFormat},
        {snapshot->folder_mode_combo, kComboSnapFolder},
        {snapshot->time_naming_combo, kComboSnapTimeNaming},
        {snapshot->scaling_combo, kComboSnapScaling},
    };
    for (const auto& row : combos) {
        row.combo->senderTag = row.tag;
        connect(row.combo, &ViewCombobox2::ViewCombobox2_Clic, this, &DialogPrefs::ViewCombobox2_Clic);
        connect(row.combo, &ViewCombobox2::ViewCombobox2_ValueChanged, this, &DialogPrefs::ViewCombobox2_ValueChanged);
    }

    // The preset list only signals what was clicked; the dialogs for adding, editing, importing
    // and exporting are opened and owned from here.
    ViewConditionalPresets* list = default_presets->conditional_presets;
    connect(list, &ViewConditionalPresets::ViewConditionalPresets_ClicAdd, this,
            &DialogPrefs::ViewConditionalPresets_ClicAdd);
    connect(list, &ViewConditionalPresets::ViewConditionalPresets_ClicEdit, this,
            &DialogPrefs::ViewConditionalPresets_ClicEdit);
    connect(list, &ViewConditionalPresets::ViewConditionalPresets_ClicImport, this,
            &DialogPrefs::ViewConditionalPresets_ClicImport);
    connect(list, &ViewConditionalPresets::ViewConditionalPresets_ClicExport, this,
            &DialogPrefs::ViewConditionalPresets_ClicExport);
    update_btns_geometry();
}

// The popup, the editor and the file dialogs are created with this dialog as parent and need no
// explicit delete here.
DialogPrefs::~DialogPrefs()
{
    // The message box has no parent.
    if (message)
        message->deleteLater();
    // Drops only the pointers; the group widgets belong to the scroll area's content.
    groups.clear();
}

// Lays the groups out one below the other by hand. It runs again whenever a group opens or closes,
// because that changes the height of the group and the position of those below it.
void DialogPrefs::update_btns_geometry()
{
    // The base part comes first and in any case. The check after it covers calls made while the
    // constructor has not yet created the scroll area.
    BaseDialog::update_btns_geometry();
    if (!scroll)
        return;
    const int w = width();
    const int h = height();
    // At the initial 800 x 600 this gives 780 x 545, the size used in the constructor, and leaves
    // 45 pixels free beneath the area.
    scroll->setGeometry(10, 10, w - 20, h - 55);
    int y = 5;
    int total = 0;
    for (ViewClosableParams* group : groups) {
        // The height is asked for at the width the group is about to get, so both must use the
        // same expression.
        const int gh = group->get_total_height(w - 20);
        group->setGeometry(0, y, w - 20, gh);
        group->update_geometry();
        y += gh + kGroupGap;
        total += gh;
    }
    // Ends exactly at the bottom of the last group. With five groups the last one ends at 5
    // (start) + total + 4 gaps of 5 = total + 25, and the height set here is total + 5 * 5, the
    // same value.
    scroll->content->setGeometry(0, 0, w - 20, total + kGroupGap * static_cast<int>(groups.size()));
    scroll->update_geometry();
}

void DialogPrefs::set_settings(GlobalSettings* s)
{
    // A null pointer leaves the earlier binding and the shown values as they were.
    if (!s) {
        kit::debug_line() << "Error : no settings at refresh";
        return;
    }
    settings = s;
    user_interface->set_values(s);
    desktop_notifs->set_values(s);
    import->set_values(s);
    default_presets->set_values(s);
    snapshot->set_values(s);
    // The stored value means "open" while the widget is told "closed", hence the negation: a
    // stored false gives set_closed(true). This must mirror the negation in close_dialog_ok.
    // Groups without a stored value keep their present state.
    for (ViewClosableParams* group : groups) {
        if (s->has_ui_bool_setting(group->group_tag))
            group->set_closed(!s->get_ui_bool_setting(group->group_tag, true));
    }
    // Restoring the states changes the groups' heights without going through the open/close slot,
    // so the layout is renewed here.
    update_btns_geometry();
}

// Without bound preferences nothing is written, and the dialog still goes through the base
// handling of the button.
void DialogPrefs::close_dialog_ok()
{
    if (settings) {
        user_interface->get_values(settings);
        desktop_notifs->get_values(settings);
        import->get_values(settings);
        default_presets->get_values(settings);
        snapshot->get_values(settings);
        for (ViewClosableParams* group : groups) {
            // A state stored under an empty key could not be matched to its group at the next
            // set_settings, so it is skipped and reported.
            if (group->group_tag.isEmpty()) {
                kit::debug_line() << "Unset group identifier, for settings save";
                continue;
            }
            settings->set_ui_bool_setting(!group->is_closed(), group->group_tag);
        }
    }
    // Last, so that whatever the base handling sets off already finds the new values in the
    // preferences.
    BaseDialog::close_dialog_ok();
}

// ---------------------------------------------------------------------------
// Groups

void DialogPrefs::ViewClosableParams_OpenCloseGroup(uint32_t, bool)
{
    update_btns_geometry();
}

void DialogPrefs::ViewClosableParams_ClicReset(uint32_t)
{
    // The group has reset its own controls; the preferences change at Save.
}

// Applies one state to all the groups first and lays out once at the end, since every height may
// have changed.
void DialogPrefs::ViewClosableParams_OpenCloseAllGroup(uint32_t, bool closed)
{
    for (ViewClosableParams* group : groups)
        group->set_closed(closed);
    update_btns_geometry();
}

// ---------------------------------------------------------------------------
// Combo boxes

ViewCombobox2* DialogPrefs::combo_of_tag(uint32_t tag) const
{
    // Finds the combo box a popup was opened for; the popup carries only the tag. An unknown tag
    // gives null, which viewItemsSubMenuClose reports.
    switch (tag) {
    case kComboImgFps:
        return import->img_fps_combo;
    case kComboAlpha:
        return import->alpha_combo;
    case kComboVfrFps:
        return import->vfr_fps_combo;
    case kComboPresetAlpha:
        return default_presets->alpha_combo;
    case kComboPresetNoAlpha:
        return default_presets->no_alpha_combo;
    case kComboPresetAudio:
        return default_presets->audio_combo;
    case kComboSnapFormat:
        return snapshot->format_combo;
    case kComboSnapFolder:
        return snapshot->folder_mode_combo;
    case kComboSnapTimeNaming:
        return snapshot->time_naming_combo;
    case kComboSnapScaling:
        return snapshot->scaling_combo;
    default:
        return nullptr;
    }
}

// Does nothing without an open popup, so it may be called at any time. The popup is hidden at once
// but freed later, because this runs inside slots called by the popup's own signals.
void DialogPrefs::close_popup()
{
    if (!popup)
        return;
    popup->hide();
    popup->deleteLater();
    popup = nullptr;
}

// At most one popup exists at a time: an earlier one is closed first. The new one takes the tag of
// the clicked combo box, which is how the answer finds its way back.
void DialogPrefs::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource)
{
    close_popup();
    // Starts at the dialog's top left corner with the size of its frame, so it covers the whole
    // dialog and not just the combo box.
    popup = new ViewItemsSubMenu(this, QRect(0, 0, frameGeometry().width(), frameGeometry().height()), datasource);
    popup->senderTag = tag;
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuClose, this, &DialogPrefs::viewItemsSubMenuClose);
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuCancel, this, &DialogPrefs::viewItemsSubMenuCancel);
    popup->show();
    // Puts it above the sibling widgets it covers, which would otherwise depend on the order they
    // were stacked in.
    popup->raise();
}

void DialogPrefs::ViewCombobox2_ValueChanged(uint32_t tag)
{
    if (changes_snapshot_states(tag))
        snapshot->update_enabled_states();
}

void DialogPrefs::viewItemsSubMenuCancel(QString, uint32_t)
{
    close_popup();
}

void DialogPrefs::viewItemsSubMenuClose(QString, uint32_t tag, unsigned int index, unsigned int)
{
    if (ViewCombobox2* combo = combo_of_tag(tag)) {
        combo->set_index(static_cast<int32_t>(index));
        // Refreshed here directly, without relying on set_index to signal the change.
        if (changes_snapshot_states(tag))
            snapshot->update_enabled_states();
    } else {
        // The cast makes the argument match %lu, as uint32_t is not unsigned long on every
        // platform.
        kit::debug_line().noquote() << QString::asprintf("Unknown combobox sender tag : %lu", static_cast<unsigned long>(tag));
    }
    close_popup();
}

// ---------------------------------------------------------------------------
// Conditional presets

void DialogPrefs::show_message(const QString& text)
{
    // A new message replaces the one before it, so only the latest is kept in the member for the
    // destructor to free.
    if (message)
        message->deleteLater();
    message = new DialogSimpleMsg(nullptr, text);
    BaseDialog::show_dialog(message, false);
}

// Opens the editor on a new preset when source is null, or on the selected one. Only the accepting
// button is connected here; an editor left in any other way stays in the member until the next
// call replaces it.
void DialogPrefs::open_editor(bool add_mode)
{
    if (editor)
        editor->deleteLater();
    const ConditionalPreset* source = add_mode ? nullptr : default_presets->conditional_presets->get_selected_item();
    editor = new DialogAddEditConditionalPreset(this, source, settings);
    connect(editor, &BaseDialog::clic_btn_dialog_1, this, &DialogPrefs::editor_accepted);
    BaseDialog::show_dialog(editor, false);
}

void DialogPrefs::ViewConditionalPresets_ClicAdd()
{
    open_editor(true);
}

void DialogPrefs::ViewConditionalPresets_ClicEdit()
{
    open_editor(false);
}

// Takes the edited preset over into the list. The editor is released only after its preset and its
// mode have been read, and with deleteLater, since its own signal is being handled.
void DialogPrefs::editor_accepted()
{
    if (!editor)
        return;
    ViewConditionalPresets* view = default_presets->conditional_presets;
    view->list->add_or_replace_item(*editor->preset, editor->is_add_mode());
    view->refresh();
    editor->deleteLater();
    editor = nullptr;
}

void DialogPrefs::close_choice_dialog()
{
    if (!choice_dialog)
        return;
    choice_dialog->deleteLater();
    choice_dialog = nullptr;
}

// Takes the member by reference so that it is nulled along with the release, for the export and
// the import dialog alike. The finished slots rely on that null to ignore a dialog already
// dropped.
void DialogPrefs::drop_file_dialog(QFileDialog*& dialog)
{
    if (!dialog)
        return;
    dialog->deleteLater();
    dialog = nullptr;
}

// First step of the export: offers the list's names with checkboxes. export_choice_accepted then
// asks for a file, and export_file_dialog_finished writes it.
void DialogPrefs::ViewConditionalPresets_ClicExport()
{
    const ConditionalPresetList* list = default_presets->conditional_presets->list;
    if (list->is_empty()) {
        show_message("Can't export presets (presets list is empty)");
        return;
    }
    close_choice_dialog();
    choice_dialog = new DialogModalListCheckbox(this, 600, 500, true, list->get_display_names(), "Export",
                                                "Export Conditional Presets");
    connect(choice_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogPrefs::export_choice_accepted);
    connect(choice_dialog, &BaseDialog::clic_btn_dialog_2, this, &DialogPrefs::close_choice_dialog);
    BaseDialog::show_dialog(choice_dialog, false);
}

void DialogPrefs::export_choice_accepted()
{
    if (!choice_dialog)
        return;
    const ConditionalPresetList* list = default_presets->conditional_presets->list;
    // The states are applied to the same list whose display names filled the checkboxes, so the
    // two must still agree in order and number.
    const QList<ConditionalPreset*> checked = list->get_checked_items(choice_dialog->get_states());
    if (checked.isEmpty()) {
        show_message("Can't export (no item selected)");
        close_choice_dialog();
        return;
    }
    // The items are kept apart in a list of their own until the file name is known, because the
    // file dialog is only shown here and answers later through its finished signal. The list of an
    // earlier export is freed first.
    delete export_list;
    export_list = new ConditionalPresetList(this);
    export_list->set_items(checked);

    drop_file_dialog(export_file_dialog);
    export_file_dialog = new QFileDialog(this, "Save Presets", desktop_folder(), "Vantorel Conditional Presets (*.json)");
    // Limits the dialog to local files, as the chosen name is used as a plain path.
    export_file_dialog->setSupportedSchemes({QStringLiteral("file")});
    export_file_dialog->setAcceptMode(QFileDialog::AcceptSave);
    export_file_dialog->setFileMode(QFileDialog::AnyFile);
    export_file_dialog->selectFile("Vantorel_ConditionalPresets.json");
    export_file_dialog->setModal(true);
    connect(export_file_dialog, &QFileDialog::finished, this, &DialogPrefs::export_file_dialog_finished);
    export_file_dialog->show();
    close_choice_dialog();
}

void DialogPrefs::export_file_dialog_finished(int result)
{
    if (!export_file_dialog || !export_list)
        return;
    // A cancelled dialog still reports the proposed file as selected.
    const QStringList files = export_file_dialog->selectedFiles();
    // So the result has to be checked as well: without that, a cancel would write the proposed
    // file.
    if (result != QDialog::Accepted || files.isEmpty()) {
        drop_file_dialog(export_file_dialog);
        return;
    }
    const QString path = files.first();
    if (!export_list->write_file(path)) {
        kit::debug_line().noquote() << export_list->errors.join(QLatin1Char('\n'));
        show_message("Fail to write conditional preset file");
        return;
    }
    reveal_file(QDir::toNativeSeparators(path));
    drop_file_dialog(export_file_dialog);
}

// First step of the import. Nothing is read until the dialog reports its result to
// import_file_dialog_finished.
void DialogPrefs::ViewConditionalPresets_ClicImport()
{
    drop_file_dialog(import_file_dialog);
    import_file_dialog =
        new QFileDialog(this, "Import Conditional Preset", desktop_folder(), "Vantorel Condition Preset (*.json)");
    import_file_dialog->setSupportedSchemes({QStringLiteral("file")});
    import_file_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    import_file_dialog->setFileMode(QFileDialog::AnyFile);
    import_file_dialog->setModal(true);
    connect(import_file_dialog, &QFileDialog::finished, this, &DialogPrefs::import_file_dialog_finished);
    import_file_dialog->show();
}

void DialogPrefs::import_file_dialog_finished(int result)
{
    if (!import_file_dialog)
        return;
    const QStringList files = import_file_dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) {
        drop_file_dialog(import_file_dialog);
        return;
    }
    // The list stays in a member after this slot returns: the checkbox dialog hands back only
    // states, which import_choice_accepted needs to match against these items.
    delete import_list;
    import_list = new ConditionalPresetList(this);
    import_list->read_file(files.first());
    // An empty list is the only sign of failure looked at here, so a file that yields no presets
    // and one that cannot be read end in the same message.
    if (import_list->is_empty()) {
        show_message("Can't found valid conditional preset in the file");
        drop_file_dialog(import_file_dialog);
        return;
    }
    kit::debug_line().noquote() << "Presets inside file : " << import_list->get_display_names().join(", ");
    close_choice_dialog();
    choice_dialog = new DialogModalListCheckbox(this, 600, 500, true, import_list->get_display_names(), "Import",
                                                "Import Conditional Presets");
    connect(choice_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogPrefs::import_choice_accepted);
    connect(choice_dialog, &BaseDialog::clic_btn_dialog_2, this, &DialogPrefs::close_choice_dialog);
    BaseDialog::show_dialog(choice_dialog, false);
}

void DialogPrefs::import_choice_accepted()
{
    if (!choice_dialog || !import_list)
        return;
    // As in the export, the states belong to import_list by position, so that list must not change
    // between the two slots.
    const QList<ConditionalPreset*> checked = import_list->get_checked_items(choice_dialog->get_states());
    if (checked.isEmpty()) {
        show_message("No item selected");
    } else {
        ViewConditionalPresets* view = default_presets->conditional_presets;
        view->list->set_items(checked);
        view->refresh();
    }
    // Both dialogs go whether or not something was checked, so after an empty choice the import
    // starts over from the file.
    close_choice_dialog();
    drop_file_dialog(import_file_dialog);
}
