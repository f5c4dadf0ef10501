#pragma once
// "Edit task(s)": edits the parameter sets of one or several render-queue
// tasks (copies the dialog owns) through the multi-task list. After every
// edit every control is written into every task, the tasks re-validate and
// every control is filled back from them. "Save" stores the dialog's UI
// state and replies clic_btn_dialog_1; "Cancel" and closing the window reply
// clic_btn_dialog_2 once, without touching the preferences.

#include "ui/kit/base_dialog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class CropItemList;
class DataSourceSubMenu;
class DialogCropAutoSplit;
class DialogImportExportPresets;
class DialogSavePresetName;
class DialogSnapshotParams;
class GlobalSettings;
class QFileDialog;
class QVulkanInstance;
class RqTask;
class RqTaskList;
class ViewClosableParams;
class ViewHorizontalSplit;
class ViewItemsSubMenu;
class ViewParamsAdvancedMode;
class ViewPreset;
class ViewTaskAudioMappingFileInterpret;
class ViewTaskInfoPvw;
class ViewTaskParams;
class ViewVerticalSplit;

class DialogTaskParams : public BaseDialog {
    Q_OBJECT
public:
    DialogTaskParams(QWidget* parent, int width, int height, GlobalSettings* settings, QVulkanInstance* vulkan);
    ~DialogTaskParams() override;

    // Takes ownership of the copies to edit (not empty).
    void set_tasks(const QList<RqTask*>& list);
    void relayout();
    void delete_preview_later();
    void apply_ui_mode();

    void refresh_views_from_tasks();
    void apply_views_to_tasks();
    void refresh_after_edit();

    // The ten groups whose open state is remembered, in their fixed order.
    QList<ViewClosableParams*> remembered_groups() const;
    // The combo of a sender tag, or null.
    class ViewCombobox2* combo_for_tag(uint32_t tag) const;

    void save_preset_with_entered_name();
    void save_preset_as(const QString& name);
    void export_checked_presets();
    void import_checked_presets();
    void apply_autosplit_result();
    void export_multicrop_items_to_file(const QString& path);

    QList<RqTask*> tasks; // owned
    GlobalSettings* global_settings = nullptr;
    RqTaskList* task_list = nullptr;
    bool presets_modified = false;
    bool named_preset_shown = true;
    ViewVerticalSplit* main_split = nullptr;
    ViewHorizontalSplit* left_split = nullptr;
    ViewParamsAdvancedMode* mode_selector = nullptr;
    ViewTaskInfoPvw* info_preview = nullptr;
    ViewTaskAudioMappingFileInterpret* mapping_interpret = nullptr;
    ViewPreset* preset_bar = nullptr;
    ViewTaskParams* params_tabs = nullptr;
    ViewItemsSubMenu* sub_menu = nullptr;
    DialogSavePresetName* name_dialog = nullptr;
    DialogAsk* ask_dialog = nullptr;
    DialogSimpleMsg* msg_dialog = nullptr;
    DialogImportExportPresets* import_export_dialog = nullptr;
    QFileDialog* export_file_dialog = nullptr;
    QFileDialog* import_file_dialog = nullptr;
    DialogCropAutoSplit* autosplit_dialog = nullptr;
    DialogSnapshotParams* snapshot_dialog = nullptr;
    CropItemList* imported_crop_items = nullptr;
    DialogLogs* logs_dialog = nullptr;
    QString pending_preset_name;
    class SettingsList* imported_presets = nullptr; // read from the import file

public slots:
    void close_dialog_ok() override;
    void close_dialog_cancel() override;
    void splitViewDidResizeSubviews();
    void ViewCombobox2_Clic(uint32_t senderTag, DataSourceSubMenu* datasource);
    void ViewCombobox2_ValueChanged(uint32_t senderTag);
    void viewItemsSubMenuCancel(QString src_obj_tag, uint32_t senderTag);
    void viewItemsSubMenuClose(QString src_obj_tag, uint32_t senderTag, unsigned int index, unsigned int section);
    void DialogParamsRefresh_NeedPreviewRefresh();
    void DialogParamsRefresh_NeedRefreshGpuPvw();
    void DialogParamsRefreshActiveCrop();
    void DialogParamsUpdateAfterCropSelection();
    void ViewTaskMappingAudio_Change();
    void ViewTaskMappingTracksChange();
    void ViewPreset_ClicSave();
    void ViewPreset_ClicDelete();
    void ViewPreset_ClicImport();
    void ViewPreset_ClicExport();
    void act_dialog_select_export_preset_file(int result);
    void act_dialog_select_import_preset_file(int result);
    void ViewChooseFolder_FolderChange(uint32_t senderTag);
    void ViewVideoNamingParams_reset_custom_name();
    void ViewAudioNamingParams_reset_custom_name();
    void ViewMultiCrop_ClicAutoSplit();
    void ViewMultiCrop_ClicImport();
    void ViewMultiCrop_ClicExport();
    void ViewTabAndContent_Clic(uint32_t senderTag, uint32_t indexBtnSender);
    void ViewSrcTextReplacement_ClicImport(bool isVideoNaming);
    void ViewSrcTextReplacement_ClicExport(bool isVideoNaming);
    void act_write_naming_src_text_replacement_items_to_file(QString filepath, bool nIsVideo);
    void ViewTaskPvwDelegate_ShowSnapshotParams();
    void ViewTaskPvwDelegate_ShowInfoMsgSnapshot(const QString& text);
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connect_views();
    void close_popup();
    void show_message(const QString& text);
    void show_logs(const QString& title, const QStringList& lines);
    DialogAsk* ask(const QString& question, int fixed_height = 0);
    void mark_edited();
    void apply_chosen_preset();
    bool preview_tab_current() const;
    void bind_preview();
    // Every reply goes out once, whatever closes the window.
    bool replied_ = false;
};

// The keys of the table of fields of a parameter set that the dialog links
// to its controls, once per link.
QStringList dialog_task_params_linked_fields();

// Shows a written file in the file manager.
void reveal_file_in_browser(const QString& path);
