/*
 * Declares two parameter groups on a shared base class, which override the same four hooks for
 * height, reset, enabling and layout. Their controls are public pointers that start null, so other
 * code can read and fill them directly. Both groups tell the outside about a needed preview
 * refresh through a signal of the same name.
 */
#pragma once
// The audio page's "Main params" (sample rate, sample size, where the audio
// goes, silent audio) and "Audio Gain" (gain mode and its values) groups.

#include "ui/kit/view_closable_params.h"

#include <cstdint>

class ViewCheckbox;
class ViewCombobox2;
class ViewLabel;
class ViewSpinBoxFloatEval;

class ViewAudioMainParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewAudioMainParams(QWidget* parent = nullptr);

    // Takes the width as an argument, so the height can be asked for before the group is laid out.
    int get_need_height(int width) override;
    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    void set_parameter_mode(int32_t mode);
    int32_t get_parameter_mode() const { return parameter_mode_; }

    ViewLabel* label_frequency = nullptr;
    ViewCombobox2* combo_frequency = nullptr;
    ViewLabel* label_quantif = nullptr;
    ViewCombobox2* combo_quantif = nullptr;
    ViewCheckbox* cb_embed = nullptr;
    ViewCheckbox* cb_wav = nullptr;
    ViewCheckbox* cb_multi_mono = nullptr;
    ViewCheckbox* cb_silent = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void act_ui();
    void call_delegate_refresh_pvw();
    void refresh_content();

private:
    // Starts at 1, and get_parameter_mode() returns it as stored.
    int32_t parameter_mode_ = 1;
};

class ViewAudioGainParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewAudioGainParams(QWidget* parent = nullptr);

    int get_need_height(int width) override;
    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    void refresh_mode();

    ViewLabel* label_mode = nullptr;
    ViewCombobox2* combo_mode = nullptr;
    ViewLabel* label_gain = nullptr;
    ViewSpinBoxFloatEval* spin_gain = nullptr;
    ViewLabel* label_true_peak = nullptr;
    ViewSpinBoxFloatEval* spin_true_peak = nullptr;
    ViewLabel* label_loudness = nullptr;
    ViewSpinBoxFloatEval* spin_loudness = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    // The two slots take a sender tag first, so one slot can serve several boxes.
    void ViewSpinboxFloatEval_Changed(uint32_t senderTag, float value);
    void ViewSpinboxFloatEval_ValueResetToDefault(uint32_t senderTag);
};
