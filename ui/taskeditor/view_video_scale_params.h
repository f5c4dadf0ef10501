#pragma once
// "Scale" group of the video page: the scale mode, the custom or screen size
// with a ratio link, the scaling quality and the stretch to multiples of 4.

#include "ui/kit/view_closable_params.h"

#include <QString>

#include <cstdint>

class ViewBtnImage;
class ViewCheckbox;
class ViewCombobox2;
class ViewLabel;
class ViewLineInfoWarnError;
class ViewSpinBoxIntEval;

class ViewVideoScaleParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewVideoScaleParams(QWidget* parent = nullptr);

    int get_need_height(int width) override;
    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    // The size "Maintain ratio" keeps (the crop output size).
    void set_source_size(uint32_t width, uint32_t height);
    void set_crop_disables_scaling(bool disables);
    bool is_crop_disabling_scaling() const { return crop_disables_scaling_; }
    void set_info_texts(const QString& text, const QString& second_text, bool is_error);
    void set_target_warning(uint32_t width, uint32_t height);
    void update_controls();
    bool is_link_active() const;

    uint32_t get_scale_mode(bool& mixed) const;
    void set_scale_mode(uint32_t value, bool mixed);
    bool get_link_ratio(bool& mixed) const;
    void set_link_ratio(bool value, bool mixed);
    uint32_t get_scale_quality(bool& mixed) const;
    void set_scale_quality(uint32_t value, bool mixed);
    bool get_conform_mult_4(bool& mixed) const;
    void set_conform_mult_4(bool value, bool mixed);
    // The four size boxes are read and set directly (value, expression and
    // their multiple-values states).

    uint32_t ratio_width = 0;
    uint32_t ratio_height = 0;
    ViewLabel* label_mode = nullptr;
    ViewCombobox2* combo_mode = nullptr;
    ViewLabel* label_width = nullptr;
    ViewSpinBoxIntEval* spin_width = nullptr;
    ViewSpinBoxIntEval* spin_screen_width = nullptr;
    ViewLabel* label_height = nullptr;
    ViewSpinBoxIntEval* spin_height = nullptr;
    ViewSpinBoxIntEval* spin_screen_height = nullptr;
    ViewBtnImage* btn_link = nullptr;
    ViewLabel* label_quality = nullptr;
    ViewCombobox2* combo_quality = nullptr;
    ViewCheckbox* cb_conform_4 = nullptr;
    ViewLineInfoWarnError* info_scale = nullptr;
    ViewLineInfoWarnError* warning_mult_4 = nullptr;
    ViewLineInfoWarnError* info_second = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void ViewSpinboxIntEval_Changed(uint32_t senderTag, int32_t value);
    void act_btn_link_ratio();
    void act_btn_conform_to_4();

private:
    void apply_ratio_from_width();
    void apply_ratio_from_height();

    bool crop_disables_scaling_ = false;
};
