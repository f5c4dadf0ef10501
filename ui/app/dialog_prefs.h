#pragma once
// The "Preferences" dialog: five collapsible groups in one scroll area. It
// shows the preferences given to set_settings and writes them back only on
// "Save"; "Cancel" leaves them untouched. It also runs what the conditional
// preset list asks for: the editor for "+" and "Edit", and the export and
// import of conditional presets as JSON files.

#include "ui/kit/base_dialog.h"

#include <QList>
#include <QString>

#include <cstdint>

class ConditionalPresetList;
class DataSourceSubMenu;
class DialogAddEditConditionalPreset;
class GlobalSettings;
class QFileDialog;
class ViewClosableParams;
class ViewCombobox2;
class ViewItemsSubMenu;
class ViewPrefsDesktopNotifsGroup;
class ViewPrefsImportGroup;
class ViewPrefsImportsDefaultPresetsGroup;
class ViewPrefsSnapshotGroup;
class ViewPrefsUserInterfaceGroup;
class ViewSimpleScroll;

class DialogPrefs : public BaseDialog {
    Q_OBJECT
public:
    explicit DialogPrefs(QWidget* parent = nullptr);
    ~DialogPrefs() override;

    // Binds the dialog to the preferences (not owned) and shows their values
    // and the groups' stored open states. Called before every showing.
    void set_settings(GlobalSettings* settings);
    void update_btns_geometry() override;

    GlobalSettings* settings = nullptr;
    ViewSimpleScroll* scroll = nullptr;
    ViewPrefsUserInterfaceGroup* user_interface = nullptr;
    ViewPrefsDesktopNotifsGroup* desktop_notifs = nullptr;
    ViewPrefsImportGroup* import = nullptr;
    ViewPrefsImportsDefaultPresetsGroup* default_presets = nullptr;
    ViewPrefsSnapshotGroup* snapshot = nullptr;
    QList<ViewClosableParams*> groups; // layout order, and order of the saved states

    // What is open at the moment, or null.
    ViewItemsSubMenu* popup = nullptr;
    DialogSimpleMsg* message = nullptr;
    DialogAddEditConditionalPreset* editor = nullptr;
    DialogModalListCheckbox* choice_dialog = nullptr;
    QFileDialog* export_file_dialog = nullptr;
    QFileDialog* import_file_dialog = nullptr;
    ConditionalPresetList* import_list = nullptr; // what the last import file held
    ConditionalPresetList* export_list = nullptr; // copies of the items being exported

public slots:
    void ViewCombobox2_Clic(uint32_t senderTag, DataSourceSubMenu* datasource);
    void ViewCombobox2_ValueChanged(uint32_t senderTag);
    void ViewClosableParams_OpenCloseGroup(uint32_t senderTag, bool closed);
    void ViewClosableParams_ClicReset(uint32_t senderTag);
    void ViewClosableParams_OpenCloseAllGroup(uint32_t senderTag, bool closed);
    void viewItemsSubMenuCancel(QString src_obj_tag, uint32_t senderTag);
    void viewItemsSubMenuClose(QString src_obj_tag, uint32_t senderTag, unsigned int index, unsigned int section);
    void close_dialog_ok() override;
    void ViewConditionalPresets_ClicAdd();
    void ViewConditionalPresets_ClicEdit();
    void ViewConditionalPresets_ClicImport();
    void ViewConditionalPresets_ClicExport();

private:
    ViewCombobox2* combo_of_tag(uint32_t tag) const;
    void close_popup();
    void show_message(const QString& text);
    void open_editor(bool add_mode);
    void editor_accepted();
    void close_choice_dialog();
    void export_choice_accepted();
    void export_file_dialog_finished(int result);
    void import_file_dialog_finished(int result);
    void import_choice_accepted();
    void drop_file_dialog(QFileDialog*& dialog);
};
