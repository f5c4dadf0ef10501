#pragma once
// The pages of the task parameters dialog: the "Video" page with its seven
// groups, the "Audio" page with its three, the tab view holding both, and
// the left tab view with the task information list and the preview. The
// pages only show values; the dialog reads and writes them.

#include "ui/kit/view_scroll.h"
#include "ui/kit/view_tabs.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>

class GlobalSettings;
class GlobalSettingsEditTask;
class QVulkanInstance;
class ViewAudioGainParams;
class ViewAudioMainParams;
class ViewAudioNamingParams;
class ViewCheckbox;
class ViewClosableParams;
class ViewScrollInfoTasks;
class ViewTaskPvw;
class ViewVideoAlphaConversionParams;
class ViewVideoCropParams;
class ViewVideoMainParams;
class ViewVideoMetadataParams;
class ViewVideoNamingParams;
class ViewVideoScaleParams;
class ViewVideoTransformParams;

// "Video": the "Enable video" switch and the groups, shown by UI mode
// (1 Basic: main group; 2 Advanced: also crop and scale; 3 Expert: all).
class ViewTaskParamVideoHap : public ViewSimpleScroll {
    Q_OBJECT
public:
    ViewTaskParamVideoHap(QWidget* parent, QRect rect);

    void set_ui_mode(int32_t mode);
    int32_t get_ui_mode() const { return ui_mode; }
    // Groups enabled by "Enable video", then their own rules.
    void apply_enable_video();
    void update_geometry() override;
    // The alpha choice from the popup, keeping the codec family.
    void set_alpha_mode_keep_codec(int32_t index);
    // Quality controls follow `enabled`, but stay off without video.
    void set_quality_enabled(bool enabled);
    void set_main_info(const QString& text);
    void set_scale_link_enabled(bool enabled);
    bool get_enable_video(bool& mixed) const;
    void set_enable_video(bool value, bool mixed);
    // The groups in layout order.
    QList<ViewClosableParams*> groups() const;
    bool is_group_shown(const ViewClosableParams* group) const;

    ViewCheckbox* enable_video = nullptr;
    ViewVideoMainParams* main = nullptr;
    ViewVideoAlphaConversionParams* alpha_conversion = nullptr;
    ViewVideoCropParams* crop = nullptr;
    ViewVideoTransformParams* transform = nullptr;
    ViewVideoScaleParams* scale = nullptr;
    ViewVideoMetadataParams* metadata = nullptr;
    ViewVideoNamingParams* naming = nullptr;
    int32_t ui_mode = 1;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void act_ui();
    void ViewClosableParams_OpenCloseGroup(uint32_t senderTag, bool nCloseState);
    void ViewClosableParams_ClicReset(uint32_t senderTag);
    void ViewClosableParams_OpenCloseAllGroup(uint32_t senderTag, bool nCloseState);
};

// "Audio": "Enable Audio", the main group, and in Expert mode the gain and
// naming groups.
class ViewTaskParamAudio : public ViewSimpleScroll {
    Q_OBJECT
public:
    ViewTaskParamAudio(QWidget* parent, QRect rect);

    void set_ui_mode(int32_t mode);
    void update_enabled_states();
    void update_geometry() override;
    QList<ViewClosableParams*> groups() const;

    bool get_aud_enable_audio(bool& mixed) const;
    void set_aud_enable_audio(bool value, bool mixed);
    uint32_t get_aud_frequency(bool& mixed) const;
    void set_aud_frequency(uint32_t value, bool mixed);
    uint32_t get_aud_quantif(bool& mixed) const;
    void set_aud_quantif(uint32_t value, bool mixed);
    uint32_t get_aud_gain_mode(bool& mixed) const;
    void set_aud_gain_mode(uint32_t value, bool mixed);
    float get_aud_set_gain_val(bool& mixed) const;
    void set_aud_set_gain_val(float value, bool mixed);
    QString get_aud_set_gain_val_eval_str(bool& mixed) const;
    void set_aud_set_gain_val_eval_str(const QString& text, bool mixed);
    float get_aud_true_peak_val(bool& mixed) const;
    void set_aud_true_peak_val(float value, bool mixed);
    QString get_aud_true_peak_val_eval_str(bool& mixed) const;
    void set_aud_true_peak_val_eval_str(const QString& text, bool mixed);
    float get_aud_target_loudness_val(bool& mixed) const;
    void set_aud_target_loudness_val(float value, bool mixed);
    QString get_aud_target_loudness_val_eval_str(bool& mixed) const;
    void set_aud_target_loudness_val_eval_str(const QString& text, bool mixed);
    bool get_aud_embed_in_hap(bool& mixed) const;
    void set_aud_embed_in_hap(bool value, bool mixed);
    bool get_aud_write_wav_file(bool& mixed) const;
    void set_aud_write_wav_file(bool value, bool mixed);
    bool get_aud_write_multi_mono_file(bool& mixed) const;
    void set_aud_write_multi_mono_file(bool value, bool mixed);
    uint32_t get_aud_multi_mono_suffix(bool& mixed) const;
    void set_aud_multi_mono_suffix(uint32_t value, bool mixed);
    bool get_aud_ignore_silent_track(bool& mixed) const;
    void set_aud_ignore_silent_track(bool value, bool mixed);

    ViewCheckbox* enable_audio = nullptr;
    ViewAudioMainParams* main_group = nullptr;
    ViewAudioGainParams* gain_group = nullptr;
    ViewAudioNamingParams* naming_group = nullptr;
    int32_t ui_mode = 1;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void act_ui();
    void ViewClosableParams_OpenCloseGroup(uint32_t senderTag, bool nCloseState);
    void ViewClosableParams_ClicReset(uint32_t senderTag);
    void ViewClosableParams_OpenCloseAllGroup(uint32_t senderTag, bool nCloseState);
};

// Tabs "Video" and "Audio".
class ViewTaskParams : public ViewTabAndContent {
    Q_OBJECT
public:
    ViewTaskParams(QWidget* parent, QRect rect);
    void relayout();

    ViewTaskParamVideoHap* video_page = nullptr;
    ViewTaskParamAudio* audio_page = nullptr;
};

// Tabs "Source infos" and "Preview".
class ViewTaskInfoPvw : public ViewTabAndContent {
    Q_OBJECT
public:
    ViewTaskInfoPvw(QWidget* parent, QRect rect, GlobalSettingsEditTask* edit_settings, QVulkanInstance* vulkan,
                    GlobalSettings* settings);
    void relayout();

    ViewScrollInfoTasks* info_list = nullptr;
    QPointer<ViewTaskPvw> preview; // deleted early by the dialog
};
