/*
 * Builds four groups of preference widgets and moves values between them and a GlobalSettings. A
 * widget that stands for one field is tied to it by links.add in the constructor, and links then
 * serves it in set_values, get_values and reset. Frame rates, the alpha mode and preset names are
 * shown in combo boxes and translated by hand between list index and stored value. That works only
 * while each combo's texts keep the order of the table behind them. update_geometry places the
 * widgets at fixed rows inside the group's content.
 */
#include "ui/app/view_prefs_groups.h"

#include "settings/frame_rates.h"
#include "settings/global_settings.h"
#include "ui/app/view_conditional_preset_list.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_params_color.h"
#include "ui/kit/view_spinbox_eval.h"


#include <iterator>

namespace {

constexpr int kRowHeight = 25;
// Labels end at 10 + 180 = 190, which leaves a gap of 5 px before the fields at 195.
constexpr int kLabelX = 10;
constexpr int kLabelWidth = 180;
constexpr int kFieldX = 195;

using G = GlobalSettings;

// The alpha interpretations the import group offers, in list order.
constexpr uint32_t kAlphaChoices[] = {VideoSetting_SrcAlphaMode_Premultiply, VideoSetting_SrcAlphaMode_Straight};

// The result is also the index in the alpha combo, so kAlphaChoices must keep the order of the
// texts given there: Straight is 1 in both. A mode that is not offered gives -1, and the caller
// has to choose a fallback.
int alpha_index(uint32_t mode)
{
    for (int i = 0; i < int(std::size(kAlphaChoices)); ++i) {
        if (kAlphaChoices[i] == mode)
            return i;
    }
    return -1;
}

// The list indices of the default rates.
int default_img_fps_index()
{
    // The default rate has to be one of kUserFrameRates: get_values indexes the choices with this
    // result, and -1 would be out of range. The same holds for the VFR default below.
    return prefs_fps_index(prefs_default<&G::default_img_fps_num>(), prefs_default<&G::default_img_fps_den>());
}

int default_vfr_fps_index()
{
    return prefs_fps_index(prefs_default<&G::max_vfr_to_cfr_fps_num>(), prefs_default<&G::max_vfr_to_cfr_fps_den>());
}

// Like the other make functions, it creates the widget as a child of the group's content, so Qt
// deletes it together with that parent. The rectangle is provisional until update_geometry runs.
ViewLabel* make_label(ViewClosableParams* group, const QString& text)
{
    return new ViewLabel(group->content, QRect(0, 0, 100, kRowHeight), text, 1);
}

ViewCheckbox* make_switch(ViewClosableParams* group, const QString& text)
{
    return new ViewCheckbox(group->content, QRect(0, 0, 350, 20), text, 10, 1);
}

ViewParamsColor* make_swatch(ViewClosableParams* group)
{
    return new ViewParamsColor(group->content, QRect(0, 0, 30, 20));
}

// The default index is the one that set_to_default_value goes back to on reset, so it must refer
// to the same list as the items.
ViewCombobox2* make_combo(ViewClosableParams* group, const QStringList& items, int default_index)
{
    auto* combo = new ViewCombobox2(group->content, QRect(0, 0, 150, kRowHeight));
    combo->data_source->set_items(items);
    combo->set_default_index(default_index);
    return combo;
}

void place_switch(ViewCheckbox* box, int y, int w)
{
    // Starts at 10 and is w - 25 wide, which leaves 15 px on the right: with w = 400 the box is
    // 375 px wide and ends at 385.
    box->setGeometry(kLabelX, y, w - 25, kRowHeight);
    box->update_label_geometry();
}

// Keeps the two calls together, so that a combo that has been moved or resized also gets its label
// laid out again.
void place_combo(ViewCombobox2* combo, int x, int y, int w)
{
    combo->setGeometry(x, y, w, kRowHeight);
    combo->update_label_geometry();
}

// Keeps the order of prefs_fps_choices, so that an index in the combo is an index in that list
// too. Sorting or filtering here would make the combos store the wrong rate.
QStringList fps_texts()
{
    QStringList texts;
    for (const PrefsFpsChoice& c : prefs_fps_choices())
        texts << QString::fromLatin1(c.text);
    return texts;
}

// The preset name stored for a combo box: its text unless "Last preset"
// (index 0) or nothing is selected.
QString preset_name_of(const ViewCombobox2* combo)
{
    // An empty result stands for "Last preset", and set_values reads it back the same way by
    // leaving such a combo without a selection by name.
    const QString text = combo->get_current_text();
    return combo->get_current_index() > 0 && !text.isEmpty() ? text : QString();
}

} // namespace

const QList<PrefsFpsChoice>& prefs_fps_choices()
{
    // Filled from kUserFrameRates at the first call and kept for the life of the program, so the
    // returned reference stays valid and the indices do not move.
    static const QList<PrefsFpsChoice> choices = [] {
        QList<PrefsFpsChoice> list;
        for (const UserFrameRate& r : kUserFrameRates)
            list.push_back({r.text, r.num, r.den});
        return list;
    }();
    return choices;
}

// Both numbers must match exactly, as the fractions are not reduced: 50 over 2 does not find an
// entry stored as 25 over 1. Returns -1 when there is no such entry.
int prefs_fps_index(uint32_t num, uint32_t den)
{
    const QList<PrefsFpsChoice>& choices = prefs_fps_choices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].num == num && choices[i].den == den)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// User interface

ViewPrefsUserInterfaceGroup::ViewPrefsUserInterfaceGroup(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 135), "User Interface")
{
    // Has to cover the lowest widget placed in update_geometry: the fifth switch starts at 95 + 4
    // * 30 = 215 and ends at 240, which leaves 15 px below it.
    need_height = 255;
    set_enabled(true);

    letterbox_label = make_label(this, "Letterbox/Pillarbox");
    custom_bg_label = make_label(this, "Custom background");
    checkerboard_label = make_label(this, "Custom checkboard");
    // links.add ties the widget to the settings field and returns it, so the field needs no
    // further code for loading, storing or reset. A new switch still needs a place in
    // update_geometry and more need_height.
    letterbox_color = links.add<&G::ui_letterbox_pillarbox_color>(make_swatch(this));
    custom_bg_color = links.add<&G::ui_custom_bg_color>(make_swatch(this));
    checkerboard_color_1 = links.add<&G::ui_custom_checkerboard_color_1>(make_swatch(this));
    checkerboard_color_2 = links.add<&G::ui_custom_checkerboard_color_2>(make_swatch(this));
    remember_view = links.add<&G::ui_remember_windows_view_settings>(make_switch(this, "Remember view params"));
    allow_remove_main_audio =
        links.add<&G::ui_allow_remove_main_audio_track>(make_switch(this, "Allow remove main audio track(s)"));
    audio_notif = links.add<&G::ui_audio_notif>(make_switch(this, "Audio notification"));
    show_splash = links.add<&G::ui_show_splash_screen>(make_switch(this, "Show splash screen"));
    gpu_preview =
        links.add<&GlobalSettingsEditTask::enable_gpu_pvw>(make_switch(this, "Enable video preview in task editing"));

    set_tooltip_of_widgets("Color used outside the video (used in display only, not in snapshot)",
                           {letterbox_label, letterbox_color});
    set_tooltip_of_widgets("Background color used when choosing 'Custom color'", {custom_bg_label, custom_bg_color});
    set_tooltip_of_widgets("Background color used when choosing 'Custom checkerboard'",
                           {checkerboard_label, checkerboard_color_1, checkerboard_color_2});
    set_tooltip_of_widgets("If checked, last view params and window position is set at startup", {remember_view});
    set_tooltip_of_widgets("Enable delete main audio track(s) in audio mapping", {allow_remove_main_audio});
}

void ViewPrefsUserInterfaceGroup::reset()
{
    links.reset();
}

void ViewPrefsUserInterfaceGroup::update_geometry()
{
    // The base class goes first, and the width of content is read only after it has run.
    ViewClosableParams::update_geometry();
    const int w = content->width();
    ViewLabel* const labels[] = {letterbox_label, custom_bg_label, checkerboard_label};
    ViewParamsColor* const swatches[] = {letterbox_color, custom_bg_color, checkerboard_color_1};
    for (int i = 0; i < 3; ++i) {
        const int y = 5 + 30 * i;
        labels[i]->setGeometry(kLabelX, y, 140, kRowHeight);
        swatches[i]->setGeometry(155, y + 3, 30, 20);
    }
    // The second checkerboard colour shares the third line: 65 + 3 = 68, and 10 px to the right of
    // the first swatch, which ends at 185.
    checkerboard_color_2->setGeometry(195, 68, 30, 20);
    ViewCheckbox* const switches[] = {remember_view, allow_remove_main_audio, audio_notif, show_splash, gpu_preview};
    // The switches follow the colour lines at 95, 125, 155, 185 and 215. The count must match the
    // array above.
    for (int i = 0; i < 5; ++i)
        place_switch(switches[i], 95 + 30 * i, w);
}

void ViewPrefsUserInterfaceGroup::set_values(const GlobalSettings* s)
{
    links.set_values(*s);
}

void ViewPrefsUserInterfaceGroup::get_values(GlobalSettings* s) const
{
    links.get_values(*s);
}

// ---------------------------------------------------------------------------
// Desktop notifications

ViewPrefsDesktopNotifsGroup::ViewPrefsDesktopNotifsGroup(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 135), "Desktop Notifications")
{
    // Four switches from y 5 in steps of 30: the last starts at 95 and ends at 120, which leaves
    // 10 px.
    need_height = 130;
    set_enabled(true);

    end_of_rq = links.add<&G::ui_notif_desktop_end_of_rq>(make_switch(this, "End of render queue"));
    end_of_task = links.add<&G::ui_notif_desktop_end_of_task_success>(make_switch(this, "End of task"));
    end_of_task_warning =
        links.add<&G::ui_notif_desktop_end_of_task_warning>(make_switch(this, "End of task with warning"));
    process_error = links.add<&G::ui_notif_desktop_process_error>(make_switch(this, "Processing error"));
    set_tooltip_of_widgets("Display desktop notification, when all tasks in the renderqueue has been processed",
                           {end_of_rq});
    set_tooltip_of_widgets("Display desktop notification, when a task is finished without error", {end_of_task});
    set_tooltip_of_widgets("Display desktop notification, when a task is finished with warning about processing",
                           {end_of_task_warning});
    set_tooltip_of_widgets(
        "Display desktop notification, when a task have processing error, or invalid parameters", {process_error});
}

void ViewPrefsDesktopNotifsGroup::reset()
{
    links.reset();
}

void ViewPrefsDesktopNotifsGroup::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = content->width();
    int y = 5;
    // The order of this list is the order on screen, whatever the order of creation.
    for (ViewCheckbox* box : {end_of_rq, end_of_task, end_of_task_warning, process_error}) {
        place_switch(box, y, w);
        y += 30;
    }
}

void ViewPrefsDesktopNotifsGroup::set_values(const GlobalSettings* s)
{
    links.set_values(*s);
}

void ViewPrefsDesktopNotifsGroup::get_values(GlobalSettings* s) const
{
    links.get_values(*s);
}

// ---------------------------------------------------------------------------
// Import

ViewPrefsImportGroup::ViewPrefsImportGroup(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 135), "Import")
{
    // The last line starts at 165 and ends at 190, which leaves 15 px.
    need_height = 205;
    set_enabled(true);

    // Only the two switches of this group go through links. A frame rate is a pair of fields
    // behind one index, and the alpha mode is a table value, so the combos are handled in reset,
    // set_values and get_values.
    auto_load_wav = links.add<&G::import_auto_load_wave_files>(make_switch(this, "Auto import wav files"));
    img_fps_label = make_label(this, "Default images sequence fps");
    img_fps_combo = make_combo(this, fps_texts(), default_img_fps_index());
    alpha_label = make_label(this, "Default Alpha interpretation");
    // These texts are matched by position with kAlphaChoices, so a change of either has to be made
    // in both.
    alpha_combo = make_combo(this, {"Premultiply", "Straight"}, alpha_index(prefs_default<&G::default_alpha_mode>()));
    vfr_title = make_label(this, "Variable framerate file :");
    limit_fps = links.add<&G::vfr_limit_max_fps>(make_switch(this, "Limit FPS"));
    vfr_fps_label = make_label(this, "VFR to CFR max fps");
    vfr_fps_combo = make_combo(this, fps_texts(), default_vfr_fps_index());
    // Covers clicks by the user. Where the code itself may change the switch, in reset and
    // set_values, the slot is called directly.
    connect(limit_fps, &ViewCheckbox::act_mouse_clic, this, &ViewPrefsImportGroup::act_cb_limit_max_vfr_fps);

    set_tooltip_of_widgets(
        "Load wav file, if mov file doesn't have supported audio, and wav file with same name is found",
        {auto_load_wav});
    set_tooltip_of_widgets("Default fps interpretation of images sequence", {img_fps_label, img_fps_combo});
    set_tooltip_of_widgets("Default alpha interpretation of input file if no alpha metadata is found",
                           {alpha_label, alpha_combo});
    set_tooltip_of_widgets("VFR file interpretation can create high fps when converting it to constant framerate. "
                           "Checking this option, will limit fps (for Mov VFR file only).",
                           {limit_fps});
    set_tooltip_of_widgets("Set max fps for VFR to CFR conversion.", {vfr_fps_label, vfr_fps_combo});
    // Gives the VFR combo its first enabled state, before any click or loaded value.
    act_cb_limit_max_vfr_fps();
}

void ViewPrefsImportGroup::reset()
{
    links.reset();
    img_fps_combo->set_to_default_value();
    alpha_combo->set_to_default_value();
    vfr_fps_combo->set_to_default_value();
    // Comes after links.reset(), which may have changed the switch that this reads.
    act_cb_limit_max_vfr_fps();
}

void ViewPrefsImportGroup::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = content->width();
    place_switch(auto_load_wav, 5, w);
    img_fps_label->setGeometry(kLabelX, 35, kLabelWidth, kRowHeight);
    place_combo(img_fps_combo, kFieldX, 35, 150);
    alpha_label->setGeometry(kLabelX, 65, kLabelWidth, kRowHeight);
    place_combo(alpha_combo, kFieldX, 65, 150);
    vfr_title->setGeometry(kLabelX, 105, w - 25, kRowHeight);
    place_switch(limit_fps, 135, w);
    vfr_fps_label->setGeometry(kLabelX, 165, kLabelWidth, kRowHeight);
    // The only combo here that grows with the group: from 195 with a width of w - 215 it ends 20
    // px before the right edge, for example at 380 when w = 400.
    place_combo(vfr_fps_combo, kFieldX, 165, w - 215);
}

void ViewPrefsImportGroup::set_values(const GlobalSettings* s)
{
    links.set_values(*s);

    int img = prefs_fps_index(s->default_img_fps_num, s->default_img_fps_den);
    // A stored rate that is not in the list cannot be shown, so the default is selected instead. A
    // later get_values then stores that default in place of the unknown rate.
    if (img < 0) {
        kit::debug_line() << "Warning unknown img sequence fps";
        img = default_img_fps_index();
    }
    img_fps_combo->set_index(img);

    int alpha = alpha_index(s->default_alpha_mode);
    // An unknown mode is logged and shown as Straight, which is index 1 in the combo.
    if (alpha < 0) {
        kit::debug_line().noquote() << QString::asprintf("Unknown default alpha mode : %lu",
                                                static_cast<unsigned long>(s->default_alpha_mode));
        alpha = alpha_index(VideoSetting_SrcAlphaMode_Straight);
    }
    alpha_combo->set_index(alpha);

    int vfr = prefs_fps_index(s->max_vfr_to_cfr_fps_num, s->max_vfr_to_cfr_fps_den);
    if (vfr < 0) {
        kit::debug_line() << "Warning unknown max fps vfr value";
        vfr = default_vfr_fps_index();
    }
    vfr_fps_combo->set_index(vfr);
    // Has to follow links.set_values, since the loaded value of the switch decides whether the
    // combo is enabled.
    act_cb_limit_max_vfr_fps();
}

void ViewPrefsImportGroup::get_values(GlobalSettings* s) const
{
    links.get_values(*s);

    const QList<PrefsFpsChoice>& choices = prefs_fps_choices();
    // Starts from the default, so that an index out of range, such as -1 for no selection, is
    // logged and still leaves a valid rate to store.
    PrefsFpsChoice img = choices[default_img_fps_index()];
    const int32_t img_index = img_fps_combo->get_current_index();
    if (img_index >= 0 && img_index < choices.size())
        img = choices[img_index];
    else
        kit::debug_line().noquote() << QString::asprintf("Warning : invalid fps index : %ld", static_cast<long>(img_index));

    const int32_t alpha = alpha_combo->get_current_index();
    // The index is checked against the table before use, since the combo may report no selection.
    if (alpha >= 0 && alpha < int32_t(std::size(kAlphaChoices))) {
        s->default_alpha_mode = kAlphaChoices[alpha];
    } else {
        kit::debug_line().noquote() << QString::asprintf("Unknown alpha default mode : %lu", static_cast<unsigned long>(alpha));
        s->default_alpha_mode = VideoSetting_SrcAlphaMode_Premultiply;
    }

    // Treated like the image rate. The switch is not consulted, so the chosen rate is stored even
    // while the limit is off.
    PrefsFpsChoice vfr = choices[default_vfr_fps_index()];
    const int32_t vfr_index = vfr_fps_combo->get_current_index();
    if (vfr_index >= 0 && vfr_index < choices.size())
        vfr = choices[vfr_index];
    else
        kit::debug_line().noquote() << QString::asprintf("Warning : invalid vfr fps index : %ld", static_cast<long>(vfr_index));

    // Numerator and denominator are passed together from one entry of the list, so the stored pair
    // is a rate that set_values can find again.
    s->set_default_img_fps(img.num, img.den);
    s->set_max_vfr_to_cfr_fps(vfr.num, vfr.den);
}

void ViewPrefsImportGroup::act_cb_limit_max_vfr_fps()
{
    // The maximum rate can be edited only while the limit is on. The selected entry is left as it
    // is, so it is there again when the limit is switched back on.
    vfr_fps_combo->set_enabled(limit_fps->is_checked());
}

// ---------------------------------------------------------------------------
// Default presets

ViewPrefsImportsDefaultPresetsGroup::ViewPrefsImportsDefaultPresetsGroup(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 135), "Import Default presets")
{
    // The last combo starts at 360 + 2 * 30 = 420 and ends at 445, which leaves 15 px.
    need_height = 460;
    set_enabled(true);

    conditional_presets = new ViewConditionalPresets(content);
    default_title = make_label(this, "Default preset(s) :");
    alpha_label = make_label(this, "Video with alpha");
    // The three combos start empty, because the preset names are known only from the settings
    // object passed to set_values. Index 0 is the default in advance.
    alpha_combo = make_combo(this, {}, 0);
    no_alpha_label = make_label(this, "Video without alpha");
    no_alpha_combo = make_combo(this, {}, 0);
    audio_label = make_label(this, "Audio files");
    audio_combo = make_combo(this, {}, 0);

    set_tooltip_of_widgets("Default preset to apply at import", {default_title});
    set_tooltip_of_widgets("Default preset to apply at import for video with alpha", {alpha_label, alpha_combo});
    set_tooltip_of_widgets("Default preset to apply at import for video without alpha",
                           {no_alpha_label, no_alpha_combo});
    set_tooltip_of_widgets("Default preset to apply at import for audio files", {audio_label, audio_combo});
}

void ViewPrefsImportsDefaultPresetsGroup::reset()
{
    // The conditional list resets itself, and the combos go back to index 0, "Last preset".
    conditional_presets->reset_list();
    for (ViewCombobox2* combo : {alpha_combo, no_alpha_combo, audio_combo})
        combo->set_to_default_value();
}

void ViewPrefsImportsDefaultPresetsGroup::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = content->width();
    // The height comes from the list itself, while the title below stands at a fixed 330. From y 5
    // the list therefore has 325 px, and a taller one would overlap the title.
    conditional_presets->setGeometry(10, 5, w - 25, conditional_presets->get_fixed_height());
    conditional_presets->update_geometry();
    default_title->setGeometry(kLabelX, 330, w - 25, kRowHeight);
    const struct {
        ViewLabel* label;
        ViewCombobox2* combo;
    } rows[] = {{alpha_label, alpha_combo}, {no_alpha_label, no_alpha_combo}, {audio_label, audio_combo}};
    // The three lines stand at 360, 390 and 420, in the order of the rows above.
    int y = 360;
    for (const auto& row : rows) {
        row.label->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
        place_combo(row.combo, kFieldX, y, w - 215);
        y += 30;
    }
}

void ViewPrefsImportsDefaultPresetsGroup::set_values(const GlobalSettings* s)
{
    conditional_presets->set_values(s);
    // The settings must have their preset list at this point, as it is used without a null check.
    // The names are read again on each call, so presets added or removed since the last one are
    // taken into account.
    const QStringList names = s->presets->get_preset_names_with_last_preset();
    const struct {
        ViewCombobox2* combo;
        // A reference into the settings object and not a copy, which is enough because the rows
        // are used only within this call.
        const QString& value;
    } rows[] = {{alpha_combo, s->default_preset_video_with_alpha},
                {no_alpha_combo, s->default_preset_video_without_alpha},
                {audio_combo, s->default_preset_audio_only}};
    for (const auto& row : rows) {
        row.combo->data_source->set_items(names);
        // An index left from the previous items could point at another name in the new list, so
        // the selection is dropped before the stored name is looked up.
        row.combo->clear_index();
        row.combo->set_default_index(0);
        // An empty value means that no preset was chosen by name, so there is nothing to look up.
        if (!row.value.isEmpty())
            row.combo->set_index_by_text(row.value);
    }
}

void ViewPrefsImportsDefaultPresetsGroup::get_values(GlobalSettings* s) const
{
    conditional_presets->get_values(s);
    // Names are stored and not indices, so a choice survives a change in the order of the presets.
    // Index 0 and no selection are both stored as an empty name.
    s->default_preset_video_with_alpha = preset_name_of(alpha_combo);
    s->default_preset_video_without_alpha = preset_name_of(no_alpha_combo);
    s->default_preset_audio_only = preset_name_of(audio_combo);
}
