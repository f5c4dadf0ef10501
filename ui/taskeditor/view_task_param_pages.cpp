/*
 * Builds the two parameter pages and the tab views around them, and converts between widget states
 * and plain values. Each getter returns a value plus a `mixed` flag, and each setter takes the
 * same pair, so a widget can stand for several tasks that disagree. A click on an enable switch
 * first updates which groups are usable and then emits the preview refresh signal. Groups are
 * stacked by hand: opening or closing one runs update_geometry, which places them again from their
 * current heights. The setters change widgets without recomputing enabled states or layout, so
 * callers run those steps afterwards.
 */
#include "ui/taskeditor/view_task_param_pages.h"

#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_closable_params.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_audio_params.h"
#include "ui/taskeditor/view_info_tasks.h"
#include "ui/taskeditor/view_naming_groups.h"
#include "ui/taskeditor/view_video_crop_params.h"
#include "ui/taskeditor/view_video_main_params.h"
#include "ui/taskeditor/view_video_scale_params.h"
#include "ui/taskeditor/view_video_small_groups.h"

#include <QPalette>

namespace {

// Returns the checked state even when the box is mixed, so the result means little until `mixed`
// has been looked at.
bool checkbox_get(const ViewCheckbox* box, bool& mixed)
{
    mixed = box->is_multiple_values();
    return box->is_checked();
}

// With `mixed` set, `value` is ignored and the box shows its multiple-values state instead.
void checkbox_set(ViewCheckbox* box, bool value, bool mixed)
{
    if (mixed)
        box->set_multiple_values();
    else
        box->set_checked(value);
}

// Index of a combo as a value 0..count-1; anything else is mixed with the
// fallback.
uint32_t combo_get(const ViewCombobox2* combo, int32_t count, uint32_t fallback, bool& mixed)
{
    const int32_t i = combo->get_current_index();
    // With count 2 and fallback 1, index 0 gives 0 and index -1 gives 1 with `mixed` set. The
    // fallback keeps the result a valid choice for callers that ignore the flag.
    if (i < 0 || i >= count) {
        mixed = true;
        return fallback;
    }
    mixed = false;
    return static_cast<uint32_t>(i);
}

// Selects the entry whose index equals the value. A value outside the range is logged and replaced
// by the fallback: for the frequency combo (count 2, fallback 1), 7 logs "Unknown audio freq : 7"
// and selects entry 1. `unknown` must contain %1, which arg() fills with the value.
void combo_set(ViewCombobox2* combo, uint32_t value, uint32_t count, int32_t fallback, bool mixed,
               const char* unknown)
{
    if (mixed) {
        // Mixed is handled before the range check, so a value that stands for no single task is
        // neither logged nor selected.
        combo->clear_selection();
        return;
    }
    if (value >= count) {
        editor_log(QString::fromLatin1(unknown).arg(value));
        combo->set_index(fallback);
    } else {
        combo->set_index(static_cast<int32_t>(value));
    }
    combo->refresh_label();
}

float float_get(const ViewSpinBoxFloatEval* box, bool& mixed)
{
    mixed = box->is_multiple_values();
    return box->get_value();
}

void float_set(ViewSpinBoxFloatEval* box, float value, bool mixed)
{
    if (mixed)
        box->set_multiple_values();
    else
        box->set_value(value);
}

// The expression has its own mixed state, separate from the one float_get reads on the same spin
// box, so the number and the text can differ between tasks independently.
QString expr_get(const ViewSpinBoxEvalBase* box, bool& mixed)
{
    mixed = box->is_multiple_expressions();
    return box->get_expression();
}

void expr_set(ViewSpinBoxEvalBase* box, const QString& text, bool mixed)
{
    if (mixed)
        box->set_multiple_expressions();
    else
        box->set_expression(text);
}

// Gives a group its tag and wires its open/close, reset and open/close-all signals to the page. It
// is a template because each page declares these slots itself; a page type without all three does
// not compile.
template <typename Page>
void connect_group(Page* page, ViewClosableParams* group, uint32_t tag, const QString& group_tag,
                   const QString& reset_tip)
{
    group->min_title_width = 100.f;
    group->senderTag = tag;
    group->group_tag = group_tag;
    QObject::connect(group, &ViewClosableParams::ViewClosableParams_OpenCloseGroup, page,
                     &Page::ViewClosableParams_OpenCloseGroup);
    QObject::connect(group, &ViewClosableParams::ViewClosableParams_ClicReset, page,
                     &Page::ViewClosableParams_ClicReset);
    QObject::connect(group, &ViewClosableParams::ViewClosableParams_OpenCloseAllGroup, page,
                     &Page::ViewClosableParams_OpenCloseAllGroup);
    // Some groups may have no reset button, hence the null check. An empty tip leaves the button's
    // tooltip as it is, which is what the transform group uses.
    if (group->btn_reset && !reset_tip.isEmpty())
        group->btn_reset->setToolTip(reset_tip);
}

void set_groups_closed(const QList<ViewClosableParams*>& groups, bool closed)
{
    for (ViewClosableParams* g : groups)
        if (g->is_closable())
            g->set_closed(closed);
}

// The size is set before the group arranges its children, because that step can depend on the
// group's width. show() brings back a group that an earlier layout had hidden.
void place_group(ViewClosableParams* group, int y, int w, int h)
{
    group->setGeometry(0, y, w, h);
    group->show();
    group->update_geometry();
}

} // namespace

// ---------------------------------------------------------------- video page

ViewTaskParamVideoHap::ViewTaskParamVideoHap(QWidget* parent, QRect rect)
    : ViewSimpleScroll(parent, rect)
{
    enable_video = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Enable video", 5, 1);
    enable_video->setToolTip("Write hap video file if source file have video");
    enable_video->set_checked(true);
    connect(enable_video, &ViewCheckbox::act_mouse_clic, this, &ViewTaskParamVideoHap::act_ui);

    main = new ViewVideoMainParams(content);
    alpha_conversion = new ViewVideoAlphaConversionParams(content);
    crop = new ViewVideoCropParams(content);
    transform = new ViewVideoTransformParams(content);
    scale = new ViewVideoScaleParams(content);
    metadata = new ViewVideoMetadataParams(content);
    naming = new ViewVideoNamingParams(content);
    // The tags identify the groups in signals and do not follow the layout order, which comes from
    // groups(). The two orders can change independently, but each tag has to stay unique.
    const struct {
        ViewClosableParams* group;
        uint32_t tag;
        const char* group_tag;
        const char* tip;
    } setup[] = {
        {main, 1, "video_main_params", "Reset main video parameters"},
        {alpha_conversion, 6, "video_alpha_conv_params", "Reset alpha conversion parameters"},
        {crop, 2, "video_crop_params", "Reset crop parameters"},
        {transform, 7, "video_transform_params", ""},
        {scale, 3, "video_scale_params", "Reset scale parameters"},
        {metadata, 4, "video_metadata_params", "Reset metadata parameters"},
        {naming, 5, "video_naming_params", "Reset naming parameters"},
    };
    for (const auto& s : setup) {
        s.group->set_closed(false);
        connect_group(this, s.group, s.tag, s.group_tag, s.tip);
    }
    // ui_mode still has its initial value 1 here, the mode in which the main group cannot be
    // closed.
    main->set_ui_mode(ui_mode);
    main->set_closable(false);
    update_geometry();
}

QList<ViewClosableParams*> ViewTaskParamVideoHap::groups() const
{
    return {main, alpha_conversion, crop, transform, scale, metadata, naming};
}

// Decides visibility by UI mode alone; whether a group is enabled is settled separately in
// apply_enable_video.
bool ViewTaskParamVideoHap::is_group_shown(const ViewClosableParams* group) const
{
    if (group == main)
        return true;
    if (group == crop || group == scale)
        return ui_mode >= 2;
    return ui_mode >= 3;
}

// Changes the mode and the enabled states but does not lay the page out. Groups appear or
// disappear at the next update_geometry, which asks is_group_shown.
void ViewTaskParamVideoHap::set_ui_mode(int32_t mode)
{
    main->set_closable(mode != 1);
    // Without its close control the main group could not be opened again by the user, so it is
    // forced open.
    if (mode == 1)
        main->set_closed(false);
    ui_mode = mode;
    main->set_ui_mode(mode);
    apply_enable_video();
}

void ViewTaskParamVideoHap::apply_enable_video()
{
    // A mixed switch counts as on, since some of the edited tasks have video and their parameters
    // must stay editable.
    const bool on = enable_video->is_checked() || enable_video->is_multiple_values();
    for (ViewClosableParams* g : groups())
        g->set_enabled(on);
}

void ViewTaskParamVideoHap::set_quality_enabled(bool enabled)
{
    const bool video = enable_video->is_checked() || enable_video->is_multiple_values();
    // All three conditions must hold: a request to enable quality has no effect while video is off
    // or the main group is disabled.
    main->set_quality_available(enabled && video && main->is_enabled());
}

void ViewTaskParamVideoHap::set_main_info(const QString& text)
{
    main->set_codec_info(text);
}

void ViewTaskParamVideoHap::set_scale_link_enabled(bool enabled)
{
    scale->btn_link->set_enabled(enabled);
}

bool ViewTaskParamVideoHap::get_enable_video(bool& mixed) const
{
    return checkbox_get(enable_video, mixed);
}

// Changes the switch but does not call apply_enable_video, so the caller has to do that for the
// groups to follow.
void ViewTaskParamVideoHap::set_enable_video(bool value, bool mixed)
{
    checkbox_set(enable_video, value, mixed);
}

void ViewTaskParamVideoHap::set_alpha_mode_keep_codec(int32_t index)
{
    main->choose_alpha_index(index);
}

// Stacks the shown groups below the switch, 5 pixels apart. With a main group 200 high and a crop
// group 220 high, main starts at 40, crop at 245, and the content height is 240 + 225 = 465, the
// bottom edge of crop.
void ViewTaskParamVideoHap::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int w = width();
    enable_video->setGeometry(10, 5, w - 25, 25);
    enable_video->update_label_geometry();
    int h = main->get_total_height(w);
    place_group(main, 40, w, h);
    int content_h = 40 + h;
    int y = h + 45;
    for (ViewClosableParams* g : groups()) {
        // The main group was already placed above the loop, so placing it here would count its
        // height twice.
        if (g == main)
            continue;
        // A hidden group adds nothing to y or to the content height, so no gap is left where it
        // would be.
        if (!is_group_shown(g)) {
            g->hide();
            continue;
        }
        h = g->get_total_height(w);
        place_group(g, y, w, h);
        y += h + 5;
        content_h += h + 5;
    }
    content->resize(w, content_h);
    set_content_height(content_h);
    // The base layout runs again because the content height has changed since the first call.
    ViewSimpleScroll::update_geometry();
}

void ViewTaskParamVideoHap::act_ui()
{
    // The groups are updated before the signal, so a receiver that reads the page sees the new
    // states.
    apply_enable_video();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewTaskParamVideoHap::ViewClosableParams_OpenCloseGroup(uint32_t, bool)
{
    // One group's height affects the position of those below it, so the page is stacked again
    // whichever group sent the signal.
    update_geometry();
}

void ViewTaskParamVideoHap::ViewClosableParams_ClicReset(uint32_t) {}

void ViewTaskParamVideoHap::ViewClosableParams_OpenCloseAllGroup(uint32_t, bool nCloseState)
{
    set_groups_closed(groups(), nCloseState);
    update_geometry();
}

// ---------------------------------------------------------------- audio page

ViewTaskParamAudio::ViewTaskParamAudio(QWidget* parent, QRect rect)
    : ViewSimpleScroll(parent, rect)
{
    enable_audio = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Enable Audio", 5, 1);
    enable_audio->setToolTip("Write audio if source file have it");
    enable_audio->set_checked(true);
    connect(enable_audio, &ViewCheckbox::act_mouse_clic, this, &ViewTaskParamAudio::act_ui);
    main_group = new ViewAudioMainParams(content);
    // The main group is opened explicitly, while the gain and naming groups keep the state they
    // are constructed with.
    main_group->set_closed(false);
    connect_group(this, main_group, 1, "audio_main_params", "Reset main audio parameters");
    gain_group = new ViewAudioGainParams(content);
    connect_group(this, gain_group, 3, "audio_gain_params", "Reset audio gain parameters");
    naming_group = new ViewAudioNamingParams(content);
    connect_group(this, naming_group, 2, "audio_naming_params", "Reset naming audio parameters");
    // This call reaches into all three groups and the switch, so it has to come after they are
    // created.
    set_ui_mode(1);
    update_geometry();
}

QList<ViewClosableParams*> ViewTaskParamAudio::groups() const
{
    return {main_group, gain_group, naming_group};
}

void ViewTaskParamAudio::set_ui_mode(int32_t mode)
{
    // Closing is allowed in mode 3 alone. This is stricter than on the video page, where the main
    // group is closable in mode 2 as well.
    main_group->set_closable(mode == 3);
    if (mode != 3)
        main_group->set_closed(false);
    ui_mode = mode;
    main_group->set_parameter_mode(mode);
    update_enabled_states();
}

// Derives the enabled states from the switches. The naming group needs both audio and WAV output,
// so with audio on and WAV off the main and gain groups are enabled and naming is not. Call it
// after setting these boxes from code, because their setters do not.
void ViewTaskParamAudio::update_enabled_states()
{
    const bool a = enable_audio->is_checked() || enable_audio->is_multiple_values();
    main_group->set_enabled(a);
    gain_group->set_enabled(a);
    // As with the audio switch, mixed counts as on, so naming stays editable if some tasks write
    // WAV files.
    const bool wav = main_group->cb_wav->is_checked() || main_group->cb_wav->is_multiple_values();
    // The naming group receives the multi-mono choice and its enabled state first, since
    // refresh_state works on what it has been given.
    naming_group->set_multi_mono_wav(main_group->cb_multi_mono->is_checked());
    naming_group->set_enabled(a && wav);
    naming_group->refresh_state();
}

// Places the groups below the switch, whose height is e. With e = 25, m = 200, g = 100 and n = 80
// in mode 3, they start at 40, 245 and 350, and the content is 430 high, the bottom of the naming
// group.
void ViewTaskParamAudio::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int w = width();
    const int e = enable_audio->height();
    enable_audio->setGeometry(5, 5, w - 10, e);
    enable_audio->update_label_geometry();
    const int m = main_group->get_total_height(w);
    place_group(main_group, e + 15, w, m);
    int content_h = e + m + 15;
    if (ui_mode == 3) {
        const int g = gain_group->get_total_height(w);
        place_group(gain_group, e + m + 20, w, g);
        const int n = naming_group->get_total_height(w);
        place_group(naming_group, e + m + g + 25, w, n);
        content_h = e + m + g + n + 25;
    } else {
        // These groups are hidden explicitly because a previous layout in mode 3 may have shown
        // them.
        gain_group->hide();
        naming_group->hide();
    }
    content->resize(w, content_h);
    set_content_height(content_h);
    ViewSimpleScroll::update_geometry();
}

void ViewTaskParamAudio::act_ui()
{
    update_enabled_states();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewTaskParamAudio::ViewClosableParams_OpenCloseGroup(uint32_t, bool)
{
    update_geometry();
}

void ViewTaskParamAudio::ViewClosableParams_ClicReset(uint32_t senderTag)
{
    // The accepted range matches the tags given to the three groups in the constructor; extend it
    // together with them.
    if (senderTag < 1 || senderTag > 3)
        editor_log(QString("Unknown sender tag audio : %1").arg(senderTag));
}

void ViewTaskParamAudio::ViewClosableParams_OpenCloseAllGroup(uint32_t, bool nCloseState)
{
    set_groups_closed(groups(), nCloseState);
    update_geometry();
}

bool ViewTaskParamAudio::get_aud_enable_audio(bool& mixed) const { return checkbox_get(enable_audio, mixed); }
void ViewTaskParamAudio::set_aud_enable_audio(bool value, bool mixed) { checkbox_set(enable_audio, value, mixed); }

// The frequency combo is read as two choices with 1 as the fallback, while the other audio combos
// fall back to 0. The count and fallback must match those in the setter.
uint32_t ViewTaskParamAudio::get_aud_frequency(bool& mixed) const
{
    return combo_get(main_group->combo_frequency, 2, 1, mixed);
}
void ViewTaskParamAudio::set_aud_frequency(uint32_t value, bool mixed)
{
    combo_set(main_group->combo_frequency, value, 2, 1, mixed, "Unknown audio freq : %1");
}
uint32_t ViewTaskParamAudio::get_aud_quantif(bool& mixed) const
{
    return combo_get(main_group->combo_quantif, 3, 0, mixed);
}
void ViewTaskParamAudio::set_aud_quantif(uint32_t value, bool mixed)
{
    combo_set(main_group->combo_quantif, value, 3, 0, mixed, "Unknown audio quantif : %1");
}
uint32_t ViewTaskParamAudio::get_aud_gain_mode(bool& mixed) const
{
    return combo_get(gain_group->combo_mode, 4, 0, mixed);
}
void ViewTaskParamAudio::set_aud_gain_mode(uint32_t value, bool mixed)
{
    combo_set(gain_group->combo_mode, value, 4, 0, mixed, "Unknown audio gain mode : %1");
    // The group is refreshed after the selection changes, in the mixed case too, so it works from
    // the new selection.
    gain_group->refresh_mode();
}
float ViewTaskParamAudio::get_aud_set_gain_val(bool& mixed) const { return float_get(gain_group->spin_gain, mixed); }
void ViewTaskParamAudio::set_aud_set_gain_val(float v, bool mixed) { float_set(gain_group->spin_gain, v, mixed); }
// The typed expression is stored beside the number from get_aud_set_gain_val and has its own flag,
// so read and write both to keep what the user entered. The true peak and loudness pairs below
// work the same way.
QString ViewTaskParamAudio::get_aud_set_gain_val_eval_str(bool& mixed) const
{
    return expr_get(gain_group->spin_gain, mixed);
}
void ViewTaskParamAudio::set_aud_set_gain_val_eval_str(const QString& t, bool mixed)
{
    expr_set(gain_group->spin_gain, t, mixed);
}
float ViewTaskParamAudio::get_aud_true_peak_val(bool& mixed) const
{
    return float_get(gain_group->spin_true_peak, mixed);
}
void ViewTaskParamAudio::set_aud_true_peak_val(float v, bool mixed) { float_set(gain_group->spin_true_peak, v, mixed); }
QString ViewTaskParamAudio::get_aud_true_peak_val_eval_str(bool& mixed) const
{
    return expr_get(gain_group->spin_true_peak, mixed);
}
void ViewTaskParamAudio::set_aud_true_peak_val_eval_str(const QString& t, bool mixed)
{
    expr_set(gain_group->spin_true_peak, t, mixed);
}
float ViewTaskParamAudio::get_aud_target_loudness_val(bool& mixed) const
{
    return float_get(gain_group->spin_loudness, mixed);
}
void ViewTaskParamAudio::set_aud_target_loudness_val(float v, bool mixed)
{
    float_set(gain_group->spin_loudness, v, mixed);
}
QString ViewTaskParamAudio::get_aud_target_loudness_val_eval_str(bool& mixed) const
{
    return expr_get(gain_group->spin_loudness, mixed);
}
void ViewTaskParamAudio::set_aud_target_loudness_val_eval_str(const QString& t, bool mixed)
{
    expr_set(gain_group->spin_loudness, t, mixed);
}
bool ViewTaskParamAudio::get_aud_embed_in_hap(bool& mixed) const { return checkbox_get(main_group->cb_embed, mixed); }
void ViewTaskParamAudio::set_aud_embed_in_hap(bool v, bool mixed) { checkbox_set(main_group->cb_embed, v, mixed); }
bool ViewTaskParamAudio::get_aud_write_wav_file(bool& mixed) const { return checkbox_get(main_group->cb_wav, mixed); }
// This box decides whether the naming group is enabled, so run update_enabled_states after setting
// it.
void ViewTaskParamAudio::set_aud_write_wav_file(bool v, bool mixed) { checkbox_set(main_group->cb_wav, v, mixed); }
bool ViewTaskParamAudio::get_aud_write_multi_mono_file(bool& mixed) const
{
    return checkbox_get(main_group->cb_multi_mono, mixed);
}
// The naming group learns of this choice through update_enabled_states, not from this setter.
void ViewTaskParamAudio::set_aud_write_multi_mono_file(bool v, bool mixed)
{
    checkbox_set(main_group->cb_multi_mono, v, mixed);
}
// The suffix combo sits in the naming group although it concerns the multi-mono option of the main
// group.
uint32_t ViewTaskParamAudio::get_aud_multi_mono_suffix(bool& mixed) const
{
    return combo_get(naming_group->combo_suffix, 2, 0, mixed);
}
void ViewTaskParamAudio::set_aud_multi_mono_suffix(uint32_t value, bool mixed)
{
    combo_set(naming_group->combo_suffix, value, 2, 0, mixed, "Unknown audio wav mono suffix : %1");
}
bool ViewTaskParamAudio::get_aud_ignore_silent_track(bool& mixed) const
{
    return checkbox_get(main_group->cb_silent, mixed);
}
void ViewTaskParamAudio::set_aud_ignore_silent_track(bool v, bool mixed)
{
    checkbox_set(main_group->cb_silent, v, mixed);
}

// ---------------------------------------------------------------- tab views

ViewTaskParams::ViewTaskParams(QWidget* parent, QRect rect)
    : ViewTabAndContent(parent, rect)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(6, 11, 14));
    setPalette(pal);
    // A plain child widget does not paint its palette's window colour by itself, so the dark
    // background needs this switch.
    setAutoFillBackground(true);
    video_page = new ViewTaskParamVideoHap(this, QRect(0, 0, 100, 100));
    audio_page = new ViewTaskParamAudio(this, QRect(0, 0, 100, 100));
    add_tab("Video", video_page, 100);
    add_tab("Audio", audio_page, 100);
    set_current_tab(0);
    relayout();
}

void ViewTaskParams::relayout()
{
    // The tab view is laid out before the pages, because each page computes its groups from its
    // own width.
    update_geometry();
    video_page->update_geometry();
    audio_page->update_geometry();
}

ViewTaskInfoPvw::ViewTaskInfoPvw(QWidget* parent, QRect rect, GlobalSettingsEditTask* edit_settings,
                                 QVulkanInstance* vulkan, GlobalSettings* settings)
    : ViewTabAndContent(parent, rect)
{
    info_list = new ViewScrollInfoTasks(this, rect, 0);
    preview = new ViewTaskPvw(this, rect, edit_settings, vulkan, settings);
    add_tab("Source infos", info_list, 100);
    add_tab("Preview", preview, 100);
    create_sub_header(4);
    set_current_tab(0);
}

void ViewTaskInfoPvw::relayout()
{
    update_geometry();
    info_list->update_geometry();
    // The preview is held by a QPointer, which turns null when the widget is destroyed, so a
    // layout after that skips it.
    if (preview)
        preview->relayout();
}
