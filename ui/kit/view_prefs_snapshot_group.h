#pragma once
// The snapshot preferences as a group: format, save folder, time naming,
// scaling, size and JPEG quality. Shown by the preferences dialog and, alone,
// by the task editor's snapshot dialog; the owner opens the combo boxes'
// popups and writes the chosen index back.

#include "ui/kit/prefs_links.h"
#include "ui/kit/view_closable_params.h"

class GlobalSettings;
class ViewChooseFolder;
class ViewCombobox2;
class ViewLabel;
class ViewSpinBoxIntEval;

class ViewPrefsSnapshotGroup : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewPrefsSnapshotGroup(QWidget* parent);

    void reset() override;
    void update_geometry() override;
    void set_values(const GlobalSettings* settings);
    void get_values(GlobalSettings* settings) const;
    // Quality only for JPEG, the folder only for "Custom", the size only for
    // the two fitting modes.
    void update_enabled_states();

    ViewLabel* format_label = nullptr;
    ViewCombobox2* format_combo = nullptr;
    ViewLabel* folder_mode_label = nullptr;
    ViewCombobox2* folder_mode_combo = nullptr;
    ViewChooseFolder* folder = nullptr;
    ViewLabel* time_naming_label = nullptr;
    ViewCombobox2* time_naming_combo = nullptr;
    ViewLabel* scaling_label = nullptr;
    ViewCombobox2* scaling_combo = nullptr;
    ViewLabel* width_label = nullptr;
    ViewSpinBoxIntEval* width_field = nullptr;
    ViewLabel* height_label = nullptr;
    ViewSpinBoxIntEval* height_field = nullptr;
    ViewLabel* quality_label = nullptr;
    ViewSpinBoxIntEval* quality_field = nullptr;

private:
    PrefsLinks links; // every control but the folder
};
