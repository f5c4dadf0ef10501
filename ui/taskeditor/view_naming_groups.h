/*
 * Declares two forms that are used the same way: an owner fills them through the setters, calls
 * update_geometry, and reads the getters again when a signal reports an edit. The child widgets
 * are public, which is how the folder and text-replacement values are reached, as the forms have
 * no getters for them. In a getter `mixed` is an output to test before using the value; in a
 * setter it makes the value ignored.
 */
#pragma once
// The two "Naming" groups: the naming rule of the movie outputs on the video
// page and that of the WAV outputs on the audio page, built from the mask,
// target folder, preview and source-text replacement views.

#include "ui/kit/view_closable_params.h"

#include <QString>
#include <QStringList>

class ViewBtnText;
class ViewCheckbox;
class ViewCombobox2;
class ViewLabel;
class ViewNamingMaskParams;
class ViewNamingResults;
class ViewNamingTargetFolder;
class ViewSrcTextReplacement;

class ViewVideoNamingParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewVideoNamingParams(QWidget* parent = nullptr);

    int get_need_height(int width) override;
    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    QString get_naming_mask(bool& mixed) const;
    void set_naming_mask(const QString& mask, bool mixed);
    bool get_keep_versioning_at_end(bool& mixed) const;
    void set_keep_versioning_at_end(bool value, bool mixed);
    void set_has_custom_path(bool has);
    void set_names(const QStringList& names);
    void refresh_children_enabled();

    // Selects the short layout. Change it through set_has_custom_path, since a plain write leaves
    // the old layout in place.
    bool has_custom_path = false;
    ViewNamingTargetFolder* target_folder = nullptr;
    ViewNamingMaskParams* mask = nullptr;
    ViewSrcTextReplacement* txt_replace = nullptr;
    ViewCheckbox* cb_keep_versioning = nullptr;
    ViewNamingResults* results = nullptr;
    ViewBtnText* btn_reset_custom = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();
    // Asks for the custom path to be dropped; the form itself keeps has_custom_path unchanged.
    void ViewVideoNamingParams_reset_custom_name();

public slots:
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewCheckboxDelegate(uint32_t senderTag);
};

// Unlike the video form, its rule can be switched off in favour of the video name, and it has a
// suffix choice for mono files.
class ViewAudioNamingParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewAudioNamingParams(QWidget* parent = nullptr);

    int get_need_height(int width) override;
    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    QString get_naming_mask(bool& mixed) const;
    void set_naming_mask(const QString& mask, bool mixed);
    bool get_keep_versioning_at_end(bool& mixed) const;
    void set_keep_versioning_at_end(bool value, bool mixed);
    bool get_use_video_hap_name(bool& mixed) const;
    void set_use_video_hap_name(bool value, bool mixed);
    void set_has_custom_path(bool has);
    // Stores the flag only; the suffix widgets follow at the next refresh_state or
    // update_geometry.
    void set_multi_mono_wav(bool on) { multi_mono = on; }
    void set_names(const QStringList& names);
    void refresh_state();

    bool has_custom_path = false;
    bool multi_mono = false;
    ViewCheckbox* cb_use_video_name = nullptr;
    ViewNamingTargetFolder* target_folder = nullptr;
    ViewNamingMaskParams* mask = nullptr;
    ViewSrcTextReplacement* txt_replace = nullptr;
    ViewLabel* label_suffix = nullptr;
    ViewCombobox2* combo_suffix = nullptr;
    ViewCheckbox* cb_keep_versioning = nullptr;
    ViewNamingResults* results = nullptr;
    ViewBtnText* btn_reset_custom = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();
    void ViewAudioNamingParams_reset_custom_name();

public slots:
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewCheckboxDelegate(uint32_t senderTag);
    void act_ui();
};
