#pragma once
// "Main params" of the video page: smart rendering, the alpha family and the
// HAP codec, speed/quality, snappy chunks and the output frame rate. The
// group only shows values; the dialog reads and writes them through the
// accessors below, each value with its "tasks differ" flag.

#include "ui/kit/view_closable_params.h"

#include <QStringList>

#include <cstdint>

class ViewCheckbox;
class ViewCombobox2;
class ViewLabel;
class ViewLineInfoWarnError;
class ViewSpinBoxIntEval;

// Codec items shown for an alpha choice (0 Preserve, 1 No alpha, 2 and any
// other index Custom).
QStringList codec_items_for_alpha(int32_t alpha_index);
// The HAPCodec an item writes; an index outside the list logs
// "Err : invalid codec choice" and gives 0.
uint32_t codec_value_for_index(int32_t alpha_index, int32_t codec_index);
// The item that shows a HAPCodec; an unknown value logs and gives 0.
int32_t codec_index_for_value(int32_t alpha_index, uint32_t codec_value);

class ViewVideoMainParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewVideoMainParams(QWidget* parent = nullptr);

    int get_need_height(int width) override;
    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    // 1 Basic, 2 Advanced, 3 Expert.
    void set_ui_mode(int32_t mode);
    int32_t get_ui_mode() const { return ui_mode_; }
    void fill_codec_items();
    void update_controls();

    bool get_enable_smart_render(bool& mixed) const;
    void set_enable_smart_render(bool value, bool mixed);
    uint32_t get_alpha_mode(bool& mixed) const;
    void set_alpha_mode(uint32_t value, bool mixed);
    // A new alpha choice from the popup: the codec value stays where the new
    // list has it (HAPA folds into "HAP" under "No alpha").
    void choose_alpha_index(int32_t index);
    uint32_t get_codec(bool& mixed) const;
    void set_codec(uint32_t value, bool mixed);
    uint32_t get_quality(bool& mixed) const;
    void set_quality(uint32_t value, bool mixed);
    bool get_enable_snappy(bool& mixed) const;
    void set_enable_snappy(bool value, bool mixed);
    int32_t get_chunks(bool& mixed) const;
    void set_chunks(int32_t value, bool mixed);
    QString get_chunks_eval_str(bool& mixed) const;
    void set_chunks_eval_str(const QString& text, bool mixed);
    uint32_t get_fps_mode(bool& mixed) const;
    void set_fps_mode(uint32_t value, bool mixed);
    uint32_t get_fps_custom(bool& mixed) const;
    void set_fps_custom(uint32_t value, bool mixed);
    // The codec information line (empty clears it).
    void set_codec_info(const QString& text);
    // Quality label and combo enabled only when the codec has a quality.
    void set_quality_available(bool available);

    ViewCheckbox* cb_smart_render = nullptr;
    ViewLabel* label_alpha = nullptr;
    ViewCombobox2* combo_alpha = nullptr;
    ViewLabel* label_codec = nullptr;
    ViewCombobox2* combo_codec = nullptr;
    ViewLineInfoWarnError* info_codec = nullptr;
    ViewLabel* label_quality = nullptr;
    ViewCombobox2* combo_quality = nullptr;
    ViewCheckbox* cb_snappy = nullptr;
    ViewLabel* label_chunks = nullptr;
    ViewSpinBoxIntEval* spin_chunks = nullptr;
    ViewLabel* label_fps_mode = nullptr;
    ViewCombobox2* combo_fps_mode = nullptr;
    ViewLabel* label_fps_custom = nullptr;
    ViewCombobox2* combo_fps_custom = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void act_ui();
    void ViewSpinboxIntEval_Changed(uint32_t senderTag, int32_t value);

private:
    int32_t ui_mode_ = 2;
};
