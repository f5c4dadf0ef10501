#pragma once
// The preset bar and the parameter mode bar of the task parameters dialog,
// and the dialogs that ask a preset name and pick presets to export or
// import.

#include "ui/kit/base_dialog.h"
#include "ui/kit/view_scroll.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class GlobalSettings;
class Setting;
class SettingsList;
class ViewBtnText;
class ViewCheckbox;
class ViewCombobox2;
class ViewLabel;

// "Preset :", the preset combo ("Custom" stands for unnamed parameters) and
// the Save, Delete, Import and Export buttons.
class ViewPreset : public QWidget {
    Q_OBJECT
public:
    ViewPreset(QWidget* parent, QRect rect, SettingsList* presets);

    // A listed name (exact) is selected; anything else shows "Custom".
    void select_preset(const QString& name);
    // The tasks use different presets: no selection, Save and Delete off.
    void set_mixed_presets();
    void refresh_preset_list();
    QString get_current_preset_name() const;

    ViewLabel* title = nullptr;
    ViewCombobox2* combo = nullptr;
    ViewBtnText* btn_save = nullptr;
    ViewBtnText* btn_delete = nullptr;
    ViewBtnText* btn_import = nullptr;
    ViewBtnText* btn_export = nullptr;
    SettingsList* presets = nullptr; // not owned

signals:
    void ViewPreset_ClicSave();
    void ViewPreset_ClicDelete();
    void ViewPreset_ClicImport();
    void ViewPreset_ClicExport();

public slots:
    void act_btn_save();
    void act_btn_delete();
    void act_btn_import();
    void act_btn_export();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// "UI Parameters :" with "Basic", "Advanced", "Expert" (modes 1, 2, 3).
class ViewParamsAdvancedMode : public QWidget {
    Q_OBJECT
public:
    ViewParamsAdvancedMode(QWidget* parent, QRect rect);

    uint32_t get_mode() const;
    void set_mode(uint32_t mode);

    ViewLabel* title = nullptr;
    ViewCombobox2* combo = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Asks the name of a new preset. Refuses an empty name, "Custom" and any
// name that cannot name a preset file; warns before an overwrite.
class DialogSavePresetName : public DialogAskStringAdvanced {
    Q_OBJECT
public:
    DialogSavePresetName(QWidget* parent, const QStringList& existing, const QString& proposed);

    bool check_text(const QString& text) override;
};

// One preset with its check box and the "Already Exists" badge.
class ViewItemPresetImportExport : public ViewItemReorganisable {
    Q_OBJECT
public:
    ViewItemPresetImportExport(QWidget* parent, QRect rect, Setting* preset, bool already_exists);

    int get_need_height(int width) override;
    bool is_checked() const;
    void set_checked(bool checked);
    // A preset whose name cannot name a file stays unchecked.
    bool is_selectable() const { return selectable; }
    void update_layout();

    Setting* preset = nullptr; // not owned
    bool already_exists = false;
    bool selectable = true;
    ViewCheckbox* checkbox = nullptr;
    ViewLabel* badge = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class ViewScrollPresetImportExport : public ViewSimpleScroll {
    Q_OBJECT
public:
    // Export: the stored presets. Import: the presets read from a file,
    // marked when a stored preset has the same name.
    ViewScrollPresetImportExport(QWidget* parent, QRect rect, GlobalSettings* settings,
                                 SettingsList* imported = nullptr);

    // A new list without folder, not owning its presets.
    SettingsList* get_checked_presets() const;
    void set_all_checked(bool checked);
    void update_geometry() override;

    QList<ViewItemPresetImportExport*> rows;
};

class DialogImportExportPresets : public BaseDialog {
    Q_OBJECT
public:
    DialogImportExportPresets(QWidget* parent, int width, int height, GlobalSettings* settings);
    DialogImportExportPresets(QWidget* parent, int width, int height, GlobalSettings* settings,
                              SettingsList* imported);

    SettingsList* get_checked_presets() const;
    void update_btns_geometry() override;

    GlobalSettings* settings = nullptr;
    SettingsList* imported = nullptr;
    bool is_export = true;
    ViewCheckbox* cb_all = nullptr;
    ViewScrollPresetImportExport* list = nullptr;

public slots:
    void act_cb_all();

private:
    void build();
};
