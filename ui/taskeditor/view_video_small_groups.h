#pragma once
// The three small groups of the video page shown in Expert mode: how the
// output alpha is stored, the global rotation or flip, and the timecode and
// crop-box metadata.

#include "ui/kit/view_closable_params.h"

#include <QString>

#include <cstdint>

class ViewCheckbox;
class ViewCombobox2;
class ViewEntryTimecode;
class ViewLabel;
class ViewLineInfoWarnError;

// Transform combo (none, horizontal flip, vertical flip, rotate 90, 180,
// 270) against the rotate/flip values (0 none, 1 rotate 90, 2 rotate 180,
// 3 rotate 270, 4 horizontal flip, 5 vertical flip).
uint32_t transform_value_for_index(int32_t index); // outside 0..5: 0
// An unknown value logs "Unknown transform mode : <value>" and gives 0.
int32_t transform_index_for_value(uint32_t value);
QStringList transform_items();

class ViewVideoAlphaConversionParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewVideoAlphaConversionParams(QWidget* parent = nullptr);

    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;
    void update_controls();

    uint32_t get_alpha_conversion(bool& mixed) const;
    // 1 and 2 show themselves, anything else "Same as source".
    void set_alpha_conversion(uint32_t value, bool mixed);

    ViewLabel* label = nullptr;
    ViewCombobox2* combo = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void act_ui();
};

class ViewVideoTransformParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewVideoTransformParams(QWidget* parent = nullptr);

    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    void set_transform_available(bool available);
    bool is_transform_available() const { return available_; }
    void update_controls();
    void set_info(const QString& text);

    uint32_t get_transform(bool& mixed) const;
    void set_transform(uint32_t value, bool mixed);

    ViewLabel* label = nullptr;
    ViewCombobox2* combo = nullptr;
    ViewLineInfoWarnError* info = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

private:
    bool available_ = true;
};

class ViewVideoMetadataParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewVideoMetadataParams(QWidget* parent = nullptr);

    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;
    void update_controls();

    uint32_t get_tc_mode(bool& mixed) const;
    void set_tc_mode(uint32_t value, bool mixed);
    bool get_force_drop_frame(bool& mixed) const;
    void set_force_drop_frame(bool value, bool mixed);
    // An empty entry counts as "differs": the tasks keep their own.
    QString get_start_tc(bool& mixed) const;
    void set_start_tc(const QString& text, bool mixed);
    bool get_write_crop_box(bool& mixed) const;
    void set_write_crop_box(bool value, bool mixed);

    ViewLabel* label_mode = nullptr;
    ViewCombobox2* combo_mode = nullptr;
    ViewCheckbox* cb_drop_frame = nullptr;
    ViewLabel* label_start = nullptr;
    ViewEntryTimecode* entry_start = nullptr;
    ViewCheckbox* cb_crop_box = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void act_ui();
};
