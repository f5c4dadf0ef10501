/*
 * Builds the page that overrides how a source is read and translates between its controls and
 * stored settings. The getters report through their mixed flag that the control holds no single
 * value, and the setters take the same flag to put it in that state. A setting that does not apply
 * is disabled and its selection left alone. The frame rate and video range are stored as their
 * combo position, while alpha goes through two lookup tables. The second class puts the page in a
 * tab beside the audio mapping.
 */
#include "ui/taskeditor/view_file_interpret.h"

#include "settings/frame_rates.h"

#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_audio_mapping.h"

namespace {
// The two tables are inverses and have to change together, along with the order of the alpha
// combo. "Ignore Alpha" at position 1 is stored as 3, and entry 3 of the second table leads back
// to position 1.
constexpr uint32_t kAlphaByIndex[4] = {0, 3, 1, 2};
constexpr int32_t kIndexByAlpha[4] = {0, 2, 3, 1};
} // namespace

// The range test also catches a negative index from a combo without a selection.
uint32_t src_alpha_mode_for_index(int32_t index)
{
    return index >= 0 && index < 4 ? kAlphaByIndex[index] : 0;
}

int32_t src_alpha_index_for_mode(uint32_t mode)
{
    return mode < 4 ? kIndexByAlpha[mode] : 0;
}

ViewTaskFileInterpret::ViewTaskFileInterpret(QWidget* parent, QRect rect)
    : ViewSimpleScroll(parent, rect)
{
    btn_reset = new ViewBtnText(content, QRect(5, 15, 220, 25), "Reset source interpretation");
    btn_reset->set_default_colors();
    connect(btn_reset, &ViewBtnText::ViewBtnText_Clic, this, &ViewTaskFileInterpret::act_btn_reset);
    label_fps = make_param_label(content, "Src fps");
    // The position in this list is the stored value: 0 for the source rate, then the known rates
    // in table order, then custom. VideoSetting_SrcInterpretFps_Custom therefore has to equal the
    // number of known rates plus one.
    QStringList fps_items{"Same as source"};
    for (const UserFrameRate& r : kUserFrameRates)
        fps_items << QString::fromLatin1(r.text);
    combo_fps = make_combo(content, fps_items << "Custom fps", 0);
    spin_custom_fps = new ViewSpinBoxFloatEval(content, QRect(0, 0, 150, 25), 25.f, 1.f, 999.f);
    connect(spin_custom_fps, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed, this,
            &ViewTaskFileInterpret::ViewSpinboxFloatEval_Changed);
    label_alpha = make_param_label(content, "Src alpha mode");
    combo_alpha = make_combo(content, {"Same as source", "Ignore Alpha", "Premultiply", "Straight"}, 0);
    label_range = make_param_label(content, "Src video range");
    combo_range = make_combo(content, {"Same as source", "Legal Range", "Full range"}, 0);
    // The last row starts at 145 and is 25 high, so it ends at 170 and leaves 10 pixels below.
    set_content_height(180);
    update_geometry();
}

// The 0 returned when mixed is also the value for "Same as source", so callers have to look at the
// flag before using the result.
uint32_t ViewTaskFileInterpret::get_interpret_fps(bool& mixed) const
{
    const int32_t index = combo_fps->get_current_index();
    mixed = index < 0 || index > int32_t(VideoSetting_SrcInterpretFps_Custom);
    return mixed ? 0 : uint32_t(index);
}

// When mixed, 25.0 is a filler equal to the box's starting value.
double ViewTaskFileInterpret::get_custom_fps(bool& mixed) const
{
    mixed = spin_custom_fps->is_multiple_values();
    return mixed ? 25.0 : double(spin_custom_fps->get_value());
}

// Asked separately from the value, since equal numbers can come from different texts, such as 25
// and 24+1.
QString ViewTaskFileInterpret::get_custom_fps_eval_str(bool& mixed) const
{
    mixed = spin_custom_fps->is_multiple_expressions();
    return mixed ? QString() : spin_custom_fps->get_expression();
}

uint32_t ViewTaskFileInterpret::get_alpha_mode(bool& mixed) const
{
    const int32_t index = combo_alpha->get_current_index();
    mixed = index < 0 || index > 3;
    // Needs no test of mixed, because the lookup already turns a position outside the table into
    // 0.
    return src_alpha_mode_for_index(index);
}

uint32_t ViewTaskFileInterpret::get_video_range(bool& mixed) const
{
    const int32_t index = combo_range->get_current_index();
    mixed = index < 0 || index > 2;
    return mixed ? 0 : uint32_t(index);
}

// The custom box can be edited for a custom rate and also for a mixed selection, where a common
// rate can still be typed. A value above the custom entry falls back to "Same as source".
void ViewTaskFileInterpret::set_interpret_fps(uint32_t value, bool applicable, bool mixed)
{
    label_fps->set_enabled(applicable);
    combo_fps->set_enabled(applicable);
    if (!applicable) {
        spin_custom_fps->hide();
        return;
    }
    // An earlier call for a source without this setting may have hidden the box.
    spin_custom_fps->show();
    if (mixed) {
        combo_fps->clear_selection();
        spin_custom_fps->set_enabled(true);
    } else if (value < VideoSetting_SrcInterpretFps_Custom) {
        combo_fps->set_index(int32_t(value));
        spin_custom_fps->set_enabled(false);
    } else if (value == VideoSetting_SrcInterpretFps_Custom) {
        combo_fps->set_index(int32_t(VideoSetting_SrcInterpretFps_Custom));
        spin_custom_fps->set_enabled(true);
    } else {
        combo_fps->set_index(0);
        spin_custom_fps->set_enabled(false);
    }
}

void ViewTaskFileInterpret::set_alpha_mode(uint32_t value, bool applicable, bool mixed)
{
    label_alpha->set_enabled(applicable);
    combo_alpha->set_enabled(applicable);
    // Leaves early so the combo keeps its selection while disabled.
    if (!applicable)
        return;
    show_combo_index(combo_alpha, src_alpha_index_for_mode(value), mixed);
}

void ViewTaskFileInterpret::set_video_range(uint32_t value, bool applicable, bool mixed)
{
    label_range->set_enabled(applicable);
    combo_range->set_enabled(applicable);
    if (!applicable)
        return;
    // Values other than 1 and 2 show as "Same as source", so an unknown 7 looks the same as 0.
    show_combo_index(combo_range, value == 1 || value == 2 ? int32_t(value) : 0, mixed);
}

// The value is narrowed to float, so 23.976 arrives as about 23.9759998, and get_custom_fps()
// widens that number without restoring the lost digits.
void ViewTaskFileInterpret::set_custom_fps(double value, bool mixed)
{
    if (mixed)
        spin_custom_fps->set_multiple_values();
    else
        spin_custom_fps->set_value(float(value));
}

void ViewTaskFileInterpret::set_custom_fps_eval_str(const QString& text, bool mixed)
{
    if (mixed)
        spin_custom_fps->set_multiple_expressions();
    else
        spin_custom_fps->set_expression(text);
}

// Goes through the layout because that is where the rows of mode 3 are shown or hidden.
void ViewTaskFileInterpret::set_parameter_mode(int32_t mode)
{
    parameter_mode = mode;
    update_geometry();
}

// The content width is settled before it is measured. A width of 400 gives combos of 285, which
// start at 110 and leave a margin of 5.
void ViewTaskFileInterpret::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    fit_content_width();
    const int w = content->width();
    btn_reset->setGeometry(5, 15, 220, 25);
    label_fps->setGeometry(5, 45, 100, 25);
    combo_fps->setGeometry(110, 45, w - 115, 25);
    spin_custom_fps->setGeometry(110, 75, 150, 25);
    label_alpha->setGeometry(5, 115, 100, 25);
    combo_alpha->setGeometry(110, 115, w - 115, 25);
    label_range->setGeometry(5, 145, 100, 25);
    combo_range->setGeometry(110, 145, w - 115, 25);
    for (ViewCombobox2* combo : {combo_fps, combo_alpha, combo_range})
        combo->update_label_geometry();
    // Hiding a row leaves its value in place, and the getters still return it in the other modes.
    const bool expert = parameter_mode == 3;
    for (QWidget* w_ : {static_cast<QWidget*>(label_alpha), static_cast<QWidget*>(combo_alpha),
                        static_cast<QWidget*>(label_range), static_cast<QWidget*>(combo_range)})
        w_->setVisible(expert);
}

// Restores the controls first and emits afterwards, so a listener reads the finished state.
void ViewTaskFileInterpret::act_btn_reset()
{
    for (ViewCombobox2* combo : {combo_fps, combo_alpha, combo_range}) {
        combo->set_to_default_value();
        combo->update_label_geometry();
    }
    spin_custom_fps->set_to_default_value();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

// The new value is not passed on; a listener fetches it through the getters.
void ViewTaskFileInterpret::ViewSpinboxFloatEval_Changed(uint32_t, float)
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewTaskFileInterpret::ViewSpinboxFloatEval_ValueResetToDefault(uint32_t)
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

ViewTaskAudioMappingFileInterpret::ViewTaskAudioMappingFileInterpret(QWidget* parent, QRect rect)
    : ViewTabAndContent(parent, rect)
{
    mapping = new ViewTaskMappingAudio(this, rect);
    interpret = new ViewTaskFileInterpret(this, rect);
    add_tab("Audio mapping", mapping, 120);
    add_tab("Source interpretation", interpret, 160);
    set_current_tab(0);
}

// The base runs before the pages so that they lay out their children in the current frame. The
// page on the unselected tab is laid out as well, ready for a switch.
void ViewTaskAudioMappingFileInterpret::update_geometry()
{
    ViewTabAndContent::update_geometry();
    mapping->update_geometry();
    interpret->update_geometry();
}
