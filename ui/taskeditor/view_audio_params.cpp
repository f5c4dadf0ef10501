/*
 * Provides two collapsible groups of audio settings, one for output format and destination, one
 * for gain. The widgets themselves hold the values, and a refresh method in each group derives
 * from them what is enabled or visible. Edits handled here refresh the group first and then emit
 * the preview signal, so listeners find the controls up to date. The needed heights are fixed
 * numbers that have to agree with the positions set in update_geometry().
 */
#include "ui/taskeditor/view_audio_params.h"

#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/taskeditor/editor_common.h"

namespace {

ViewCheckbox* make_box(QWidget* parent, const char* text, const char* tooltip)
{
    auto* cb = new ViewCheckbox(parent, QRect(0, 0, 100, 25), text, 5, 1);
    cb->setToolTip(tooltip);
    return cb;
}

} // namespace

// Main

ViewAudioMainParams::ViewAudioMainParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 200), "Main params")
{
    label_frequency = make_param_label(content, "Frequency");
    combo_frequency = make_combo(content, {"44100 Hz", "48000 Hz"}, 1);
    label_quantif = make_param_label(content, "Quantification");
    combo_quantif = make_combo(content, {"16", "24", "32"}, 0);
    cb_embed = make_box(content, "Embed in hap file", "Audio will be write inside HAP video file");
    cb_wav = make_box(content, "Write Wav file", "Audio will be write as separate wav file");
    cb_multi_mono =
        make_box(content, "Write multi-mono wav files", "Audio will be write as one wav file for each channel");
    cb_silent = make_box(content, "Ignore silent audio", "Don't export audio, if all audio tracks are silent");
    for (ViewCheckbox* cb : {cb_embed, cb_wav, cb_multi_mono, cb_silent})
        connect(cb, &ViewCheckbox::act_mouse_clic, this, &ViewAudioMainParams::act_ui);
    refresh_content();
}

// Checkboxes start at y 70 and take 30 pixels each: two give 130, four give 190. Adding a box
// means changing these numbers too.
int ViewAudioMainParams::get_need_height(int)
{
    return parameter_mode_ == 1 ? 130 : 190;
}

// Restores the defaults, with embedding on and the other boxes off. The refresh must follow,
// because unchecking "Write Wav file" disables the multi-mono box.
void ViewAudioMainParams::reset()
{
    combo_frequency->set_to_default_value();
    combo_quantif->set_to_default_value();
    cb_embed->set_checked(true);
    cb_wav->set_checked(false);
    cb_multi_mono->set_checked(false);
    cb_silent->set_checked(false);
    refresh_content();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewAudioMainParams::set_enabled(bool enabled)
{
    // Has to come first, as refresh_content() reads the state back through is_enabled().
    ViewClosableParams::set_enabled(enabled);
    refresh_content();
}

void ViewAudioMainParams::set_parameter_mode(int32_t mode)
{
    parameter_mode_ = mode;
    refresh_content();
}

void ViewAudioMainParams::refresh_content()
{
    const bool e = is_enabled();
    label_frequency->set_enabled(e);
    combo_frequency->set_enabled(e);
    label_quantif->set_enabled(e);
    combo_quantif->set_enabled(e);
    cb_embed->set_enabled(e);
    cb_wav->set_enabled(e);
    cb_silent->set_enabled(e);
    // Multi-mono is a variant of WAV output, so it is available while that box is checked.
    // Disabling it leaves its check mark alone.
    cb_multi_mono->set_enabled(e && cb_wav->is_checked());
}

void ViewAudioMainParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    label_frequency->setGeometry(10, 5, 100, 25);
    combo_frequency->setGeometry(115, 5, w - 130, 25);
    label_quantif->setGeometry(10, 35, 100, 25);
    combo_quantif->setGeometry(115, 35, w - 130, 25);
    combo_frequency->update_label_geometry();
    combo_quantif->update_label_geometry();
    // The number is the lowest level that shows the box: level 2 boxes need parameter mode 2 or
    // higher. Hidden boxes take no space, so mode 1 uses y 70 and 100, and mode 2 continues with
    // 130 and 160.
    const std::pair<ViewCheckbox*, int> boxes[] = {{cb_embed, 1}, {cb_wav, 1}, {cb_multi_mono, 2}, {cb_silent, 2}};
    int y = 70;
    for (auto [cb, level] : boxes) {
        const bool shown = level == 1 || parameter_mode_ >= 2;
        cb->setVisible(shown);
        if (shown) {
            cb->setGeometry(10, y, w - 25, 25);
            y += 30;
        }
    }
}

void ViewAudioMainParams::act_ui()
{
    refresh_content();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewAudioMainParams::call_delegate_refresh_pvw()
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

// Gain

ViewAudioGainParams::ViewAudioGainParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 200), "Audio Gain")
{
    label_mode = new ViewLabel(content, QRect(0, 0, 150, 25), "Mode", 1);
    combo_mode = make_combo(content, {"None", "Set Gain", "True Peak Normalization", "Loudness Normalization"}, 0);
    label_gain = new ViewLabel(content, QRect(0, 0, 150, 25), "Audio gain (dB)", 1);
    spin_gain = new ViewSpinBoxFloatEval(content, QRect(0, 0, 100, 25), 0.f, -50.f, 50.f);
    label_true_peak = new ViewLabel(content, QRect(0, 0, 150, 25), "Max True Peak (dBTP)", 1);
    spin_true_peak = new ViewSpinBoxFloatEval(content, QRect(0, 0, 100, 25), -2.f, -50.f, 0.f);
    label_loudness = new ViewLabel(content, QRect(0, 0, 150, 25), "Target Loudness (LUFS)", 1);
    spin_loudness = new ViewSpinBoxFloatEval(content, QRect(0, 0, 100, 25), -23.f, -50.f, 0.f);
    label_gain->setToolTip("Set global audio gain (in dB)");
    spin_gain->setToolTip("Set global audio gain (in dB)");
    label_true_peak->setToolTip("Set audio gain to target integrated loudness without exceeding Max true peak");
    spin_true_peak->setToolTip("Set audio gain to target integrated loudness without exceeding Max true peak");
    // The three spin boxes share one slot, which ignores the sender and the value.
    for (ViewSpinBoxFloatEval* spin : {spin_gain, spin_true_peak, spin_loudness})
        connect(spin, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed, this,
                &ViewAudioGainParams::ViewSpinboxFloatEval_Changed);
    refresh_mode();
}

// Height for the combo row plus one 30 pixel row per visible value: 75 for one, 105 for two. The
// default covers "None" and a combo without a selection.
int ViewAudioGainParams::get_need_height(int)
{
    switch (combo_mode->get_current_index()) {
    case 1:
    case 2:
        return 75;
    case 3:
        return 105;
    default:
        return 35;
    }
}

// Shows the values the chosen mode needs. It must run after any change of the combo, since
// visibility, texts and layout are derived here.
void ViewAudioGainParams::refresh_mode()
{
    const int32_t m = combo_mode->get_current_index();
    const bool gain = m == 1;
    // Both normalization modes share one peak spin box: in mode 2 it is the target, in mode 3 the
    // ceiling while loudness is the target. The label and tooltips below are switched to match.
    const bool peak = m == 2 || m == 3;
    const bool loudness = m == 3;
    label_gain->setVisible(gain);
    spin_gain->setVisible(gain);
    label_true_peak->setVisible(peak);
    spin_true_peak->setVisible(peak);
    label_loudness->setVisible(loudness);
    spin_loudness->setVisible(loudness);
    if (m == 2) {
        label_true_peak->set_text("Target True Peak (dBTP)");
        label_true_peak->setToolTip("Target True Peak value");
        spin_true_peak->setToolTip("Target True Peak value");
    } else if (m == 3) {
        label_true_peak->set_text("Max True Peak (dBTP)");
        label_true_peak->setToolTip("Max True Peak value, when targeting loudness");
        spin_true_peak->setToolTip("Max True Peak value, when targeting loudness");
    }
    // Comes last, because the layout skips rows by their hidden state.
    update_geometry();
}

void ViewAudioGainParams::reset()
{
    combo_mode->set_to_default_value();
    // Hidden spin boxes are reset too, so no old value returns when the mode changes later.
    for (ViewSpinBoxFloatEval* spin : {spin_gain, spin_true_peak, spin_loudness})
        spin->set_to_default_value();
    refresh_mode();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewAudioGainParams::set_enabled(bool enabled)
{
    ViewClosableParams::set_enabled(enabled);
    for (ViewLabel* label : {label_mode, label_gain, label_true_peak, label_loudness})
        label->set_enabled(enabled);
    combo_mode->set_enabled(enabled);
    for (ViewSpinBoxFloatEval* spin : {spin_gain, spin_true_peak, spin_loudness})
        spin->set_enabled(enabled);
}

void ViewAudioGainParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    label_mode->setGeometry(10, 5, 150, 25);
    combo_mode->setGeometry(165, 5, w - 180, 25);
    combo_mode->update_label_geometry();
    const std::pair<ViewLabel*, ViewSpinBoxFloatEval*> rows[] = {
        {label_gain, spin_gain}, {label_true_peak, spin_true_peak}, {label_loudness, spin_loudness}};
    int y = 40;
    for (auto [label, spin] : rows) {
        // isHidden() reports an explicit hide. isVisible() would also be false while the parent is
        // not shown, and the rows would then be left unplaced. Skipped rows take no space, so the
        // gain or peak row starts at y 40 and loudness follows at 70.
        if (label->isHidden())
            continue;
        label->setGeometry(10, y, 150, 25);
        spin->setGeometry(165, y, w - 180, 25);
        y += 30;
    }
}

void ViewAudioGainParams::ViewSpinboxFloatEval_Changed(uint32_t, float)
{
    refresh_mode();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewAudioGainParams::ViewSpinboxFloatEval_ValueResetToDefault(uint32_t)
{
    refresh_mode();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}
