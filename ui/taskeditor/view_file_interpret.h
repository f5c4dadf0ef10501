#pragma once
// How the source of a task is read: the frame rate to assume, how its alpha
// is to be understood and its YUV levels; and the tab widget that holds this
// page beside the audio mapping.

#include "ui/kit/view_scroll.h"
#include "ui/kit/view_tabs.h"

#include <QString>

#include <cstdint>

class ViewBtnText;
class ViewCombobox2;
class ViewLabel;
class ViewSpinBoxFloatEval;
class ViewTaskMappingAudio;

// Alpha combo ("Same as source", "Ignore Alpha", "Premultiply", "Straight")
// and the source alpha interpretation (0 same, 1 premultiply, 2 straight,
// 3 ignore).
uint32_t src_alpha_mode_for_index(int32_t index); // outside 0..3: 0
int32_t src_alpha_index_for_mode(uint32_t mode);  // unknown: 0

class ViewTaskFileInterpret : public ViewSimpleScroll {
    Q_OBJECT
public:
    ViewTaskFileInterpret(QWidget* parent, QRect rect);

    uint32_t get_interpret_fps(bool& mixed) const;
    double get_custom_fps(bool& mixed) const;
    QString get_custom_fps_eval_str(bool& mixed) const;
    uint32_t get_alpha_mode(bool& mixed) const;
    uint32_t get_video_range(bool& mixed) const;
    void set_interpret_fps(uint32_t value, bool applicable, bool mixed);
    void set_alpha_mode(uint32_t value, bool applicable, bool mixed);
    void set_video_range(uint32_t value, bool applicable, bool mixed);
    void set_custom_fps(double value, bool mixed);
    void set_custom_fps_eval_str(const QString& text, bool mixed);
    void set_parameter_mode(int32_t mode);
    void update_geometry() override;

    int32_t parameter_mode = 1;
    ViewBtnText* btn_reset = nullptr;
    ViewLabel* label_fps = nullptr;
    ViewCombobox2* combo_fps = nullptr;
    ViewSpinBoxFloatEval* spin_custom_fps = nullptr;
    ViewLabel* label_alpha = nullptr;
    ViewCombobox2* combo_alpha = nullptr;
    ViewLabel* label_range = nullptr;
    ViewCombobox2* combo_range = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void act_btn_reset();
    void ViewSpinboxFloatEval_Changed(uint32_t senderTag, float value);
    void ViewSpinboxFloatEval_ValueResetToDefault(uint32_t senderTag);
};

class ViewTaskAudioMappingFileInterpret : public ViewTabAndContent {
    Q_OBJECT
public:
    ViewTaskAudioMappingFileInterpret(QWidget* parent, QRect rect);

    void update_geometry();

    ViewTaskMappingAudio* mapping = nullptr;
    ViewTaskFileInterpret* interpret = nullptr;
};
