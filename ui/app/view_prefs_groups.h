#pragma once
// The five groups of the preferences dialog: user interface, desktop
// notifications, import, default presets at import and snapshots. Each is a
// collapsible panel whose controls show preferences with set_values and
// write them back with get_values; nothing reaches the preferences between
// those two calls. The owner opens the combo boxes' popups and writes the
// chosen index back. The snapshot group lives in the toolkit, where the
// task editor's snapshot dialog also shows it.

#include "ui/kit/prefs_links.h"
#include "ui/kit/view_closable_params.h"
#include "ui/kit/view_prefs_snapshot_group.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class GlobalSettings;
class ViewCheckbox;
class ViewChooseFolder;
class ViewCombobox2;
class ViewConditionalPresets;
class ViewLabel;
class ViewParamsColor;
class ViewSpinBoxIntEval;

// A frame rate offered by the import group's two rate lists.
struct PrefsFpsChoice {
    const char* text;
    uint32_t num;
    uint32_t den;
};

// "23.98" to "60", in list order.
const QList<PrefsFpsChoice>& prefs_fps_choices();
// The list index of a rate, or -1 when it is not listed.
int prefs_fps_index(uint32_t num, uint32_t den);

class ViewPrefsUserInterfaceGroup : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewPrefsUserInterfaceGroup(QWidget* parent);

    void reset() override;
    void update_geometry() override;
    void set_values(const GlobalSettings* settings);
    void get_values(GlobalSettings* settings) const;

    ViewLabel* letterbox_label = nullptr;
    ViewLabel* custom_bg_label = nullptr;
    ViewLabel* checkerboard_label = nullptr;
    ViewParamsColor* letterbox_color = nullptr;
    ViewParamsColor* custom_bg_color = nullptr;
    ViewParamsColor* checkerboard_color_1 = nullptr;
    ViewParamsColor* checkerboard_color_2 = nullptr;
    ViewCheckbox* remember_view = nullptr;
    ViewCheckbox* allow_remove_main_audio = nullptr;
    ViewCheckbox* audio_notif = nullptr;
    ViewCheckbox* show_splash = nullptr;
    ViewCheckbox* gpu_preview = nullptr;

private:
    PrefsLinks links; // every control
};

class ViewPrefsDesktopNotifsGroup : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewPrefsDesktopNotifsGroup(QWidget* parent);

    void reset() override;
    void update_geometry() override;
    void set_values(const GlobalSettings* settings);
    void get_values(GlobalSettings* settings) const;

    ViewCheckbox* end_of_rq = nullptr;
    ViewCheckbox* end_of_task = nullptr;
    ViewCheckbox* end_of_task_warning = nullptr;
    ViewCheckbox* process_error = nullptr;

private:
    PrefsLinks links; // every control
};

class ViewPrefsImportGroup : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewPrefsImportGroup(QWidget* parent);

    void reset() override;
    void update_geometry() override;
    void set_values(const GlobalSettings* settings);
    void get_values(GlobalSettings* settings) const;

    ViewCheckbox* auto_load_wav = nullptr;
    ViewLabel* img_fps_label = nullptr;
    ViewCombobox2* img_fps_combo = nullptr;
    ViewLabel* alpha_label = nullptr;
    ViewCombobox2* alpha_combo = nullptr;
    ViewLabel* vfr_title = nullptr;
    ViewCheckbox* limit_fps = nullptr;
    ViewLabel* vfr_fps_label = nullptr;
    ViewCombobox2* vfr_fps_combo = nullptr;

public slots:
    // The rate list follows the "Limit FPS" switch.
    void act_cb_limit_max_vfr_fps();

private:
    PrefsLinks links; // the two switches; the three lists map their indices themselves
};

class ViewPrefsImportsDefaultPresetsGroup : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewPrefsImportsDefaultPresetsGroup(QWidget* parent);

    void reset() override;
    void update_geometry() override;
    void set_values(const GlobalSettings* settings);
    void get_values(GlobalSettings* settings) const;

    ViewConditionalPresets* conditional_presets = nullptr;
    ViewLabel* default_title = nullptr;
    ViewLabel* alpha_label = nullptr;
    ViewCombobox2* alpha_combo = nullptr;
    ViewLabel* no_alpha_label = nullptr;
    ViewCombobox2* no_alpha_combo = nullptr;
    ViewLabel* audio_label = nullptr;
    ViewCombobox2* audio_combo = nullptr;
};
