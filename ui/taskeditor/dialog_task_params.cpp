/*
 * Shows the parameters of one or more tasks in a set of pages and writes the edits back to them.
 * Tables of links pair each accessor of the task list with its view, and a flag beside the value
 * tells when the tasks disagree. An edit runs through refresh_after_edit(): views to tasks,
 * validation, notes, tasks back to views, preview. Code that changes the tasks directly must
 * therefore call refresh_views_from_tasks() first, or the old view values overwrite the change.
 * The dialog owns its tasks and replies once, by save or by cancel.
 */
#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/dialog_task_params_support.h"

#include "queue/rq_task.h"
#include "queue/rq_task_list.h"
#include "settings/crop_item.h"
#include "settings/crop_item_list.h"
#include "settings/global_settings.h"
#include "settings/naming_txt_replace.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "settings/settings_list.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/panel_geometry.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_tabs.h"
#include "ui/kit/view_text_entry.h"
#include "ui/preview/view_pvw_transport.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/taskeditor/dialog_crop_autosplit.h"
#include "ui/taskeditor/dialog_snapshot_params.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_audio_mapping.h"
#include "ui/taskeditor/view_audio_params.h"
#include "ui/taskeditor/view_crop_values.h"
#include "ui/taskeditor/view_file_interpret.h"
#include "ui/taskeditor/view_info_tasks.h"
#include "ui/taskeditor/view_multicrop_params.h"
#include "ui/taskeditor/view_naming_groups.h"
#include "ui/taskeditor/view_naming_widgets.h"
#include "ui/taskeditor/view_preset_bar.h"
#include "ui/taskeditor/view_src_text_replacement.h"
#include "ui/taskeditor/view_task_param_pages.h"
#include "ui/taskeditor/view_video_crop_params.h"
#include "ui/taskeditor/view_video_main_params.h"
#include "ui/taskeditor/view_video_scale_params.h"
#include "ui/taskeditor/view_video_small_groups.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <type_traits>

using taskparams::drop_later;

namespace {

// Shown in place of a task's own note when several tasks are edited and they have no common
// result.
const char* kMultipleTasks = "multiple input tasks";

// Height under which the dialog is not made smaller, and that of each pane
// of the left split.
constexpr int kMinDialogHeight = 600;
// Applied to both panes of the left split, so dragging its handle cannot squeeze either of them
// below this.
constexpr int kMinLeftPaneHeight = 150;

// The spin box has no getter of the form link() expects, a value with a "mixed" flag. This and the
// three functions below give it that form; std::invoke calls them with the box as first argument,
// as it would call a member.
int32_t spin_int(const ViewSpinBoxIntEval* box, bool& mixed)
{
    mixed = box->is_multiple_values();
    return box->get_value();
}

// When the tasks differ the value is ignored and the box shows its "multiple" state instead.
void spin_int_set(ViewSpinBoxIntEval* box, int32_t value, bool mixed)
{
    if (mixed)
        box->set_multiple_values();
    else
        box->set_value(value);
}

// Takes the base class, as the expression and its own "multiple" state are reached through it; the
// flag is separate from that of the number read by spin_int().
QString spin_expr(const ViewSpinBoxEvalBase* box, bool& mixed)
{
    mixed = box->is_multiple_expressions();
    return box->get_expression();
}

void spin_expr_set(ViewSpinBoxEvalBase* box, const QString& text, bool mixed)
{
    if (mixed)
        box->set_multiple_expressions();
    else
        box->set_expression(text);
}

// The combos of the dialog and the sender tag each reports with.
struct TaggedCombo {
    uint32_t tag;
    // A function and not a pointer to the combo, because the table is shared by all dialogs while
    // each dialog has its own combos.
    ViewCombobox2* (*combo)(const DialogTaskParams&);
};

using D = DialogTaskParams;
ViewTaskParamVideoHap* video_of(const D& d)
{
    return d.params_tabs->video_page;
}
ViewTaskParamAudio* audio_of(const D& d)
{
    return d.params_tabs->audio_page;
}

// Tags must be unique, since combo_for_tag() returns the first match. They are repeated as plain
// numbers in ViewCombobox2_ValueChanged() and viewItemsSubMenuClose(): a combo added here without
// a case in the first of these is logged there as unknown.
const TaggedCombo kTaggedCombos[] = {
    {1, [](const D& d) -> ViewCombobox2* { return video_of(d)->main->combo_alpha; }},
    {2, [](const D& d) -> ViewCombobox2* { return video_of(d)->main->combo_codec; }},
    {3, [](const D& d) -> ViewCombobox2* { return video_of(d)->main->combo_quality; }},
    {4, [](const D& d) -> ViewCombobox2* { return video_of(d)->main->combo_fps_mode; }},
    {5, [](const D& d) -> ViewCombobox2* { return video_of(d)->main->combo_fps_custom; }},
    {6, [](const D& d) -> ViewCombobox2* { return video_of(d)->scale->combo_mode; }},
    {7, [](const D& d) -> ViewCombobox2* { return video_of(d)->scale->combo_quality; }},
    {8, [](const D& d) -> ViewCombobox2* { return video_of(d)->metadata->combo_mode; }},
    {9, [](const D& d) -> ViewCombobox2* { return video_of(d)->naming->target_folder->combo_folder_mode; }},
    {10, [](const D& d) -> ViewCombobox2* { return video_of(d)->naming->target_folder->combo_hierarchy; }},
    {11, [](const D& d) -> ViewCombobox2* { return video_of(d)->naming->txt_replace->combo_space; }},
    {12, [](const D& d) -> ViewCombobox2* { return video_of(d)->alpha_conversion->combo; }},
    {13, [](const D& d) -> ViewCombobox2* { return video_of(d)->transform->combo; }},
    {20, [](const D& d) -> ViewCombobox2* { return video_of(d)->crop->combo_mode; }},
    {21, [](const D& d) -> ViewCombobox2* { return video_of(d)->crop->multicrop->combo_mode; }},
    {22, [](const D& d) -> ViewCombobox2* { return video_of(d)->crop->multicrop->combo_transform; }},
    {100, [](const D& d) -> ViewCombobox2* { return audio_of(d)->main_group->combo_frequency; }},
    {101, [](const D& d) -> ViewCombobox2* { return audio_of(d)->main_group->combo_quantif; }},
    {102, [](const D& d) -> ViewCombobox2* { return audio_of(d)->naming_group->target_folder->combo_folder_mode; }},
    {103, [](const D& d) -> ViewCombobox2* { return audio_of(d)->naming_group->target_folder->combo_hierarchy; }},
    {104, [](const D& d) -> ViewCombobox2* { return audio_of(d)->naming_group->txt_replace->combo_space; }},
    {105, [](const D& d) -> ViewCombobox2* { return audio_of(d)->naming_group->combo_suffix; }},
    {106, [](const D& d) -> ViewCombobox2* { return audio_of(d)->gain_group->combo_mode; }},
    {200, [](const D& d) -> ViewCombobox2* { return d.preset_bar->combo; }},
    {201, [](const D& d) -> ViewCombobox2* { return d.mode_selector->combo; }},
    {300, [](const D& d) -> ViewCombobox2* { return d.mapping_interpret->mapping->combo_layout; }},
    {400, [](const D& d) -> ViewCombobox2* { return d.mapping_interpret->interpret->combo_fps; }},
    {401, [](const D& d) -> ViewCombobox2* { return d.mapping_interpret->interpret->combo_alpha; }},
    {402, [](const D& d) -> ViewCombobox2* { return d.mapping_interpret->interpret->combo_range; }},
};

// The views the parameter table reaches, and the task list behind them.
struct ParamViews {
    // A flat list, because a link names its view with one pointer to member and cannot follow a
    // path through nested views. A nested view that a link needs gets a field of its own, such as
    // scale_width.
    RqTaskList* tasks;
    ViewTaskFileInterpret* interpret;
    ViewTaskParamVideoHap* video;
    ViewVideoMainParams* main;
    ViewVideoAlphaConversionParams* alpha_conversion;
    ViewVideoCropParams* crop;
    ViewAutocropSelection* autocrop;
    ViewVideoTransformParams* transform;
    ViewVideoScaleParams* scale;
    ViewSpinBoxIntEval* scale_width;
    ViewSpinBoxIntEval* scale_height;
    ViewSpinBoxIntEval* scale_screen_width;
    ViewSpinBoxIntEval* scale_screen_height;
    ViewVideoMetadataParams* metadata;
    ViewVideoNamingParams* video_naming;
    ViewNamingTargetFolder* video_folder;
    ViewSrcTextReplacement* video_replace;
    ViewTaskParamAudio* audio;
    ViewAudioNamingParams* audio_naming;
    ViewNamingTargetFolder* audio_folder;
    ViewSrcTextReplacement* audio_replace;
};

// Built anew for each pass, so it holds no state. Both pages and their groups must already exist.
ParamViews param_views(RqTaskList* tasks, ViewTaskParams* tabs, ViewTaskFileInterpret* interpret)
{
    ViewTaskParamVideoHap* v = tabs->video_page;
    ViewTaskParamAudio* a = tabs->audio_page;
    ViewVideoScaleParams* s = v->scale;
    // The values are matched to the fields by position. Swapping two of the same type, such as the
    // width and height boxes, would still compile and would exchange the two parameters, so a new
    // field goes at the same place in both lists.
    return ParamViews{tasks, interpret, v, v->main, v->alpha_conversion, v->crop, v->crop->autocrop, v->transform,
                      s, s->spin_width, s->spin_height, s->spin_screen_width, s->spin_screen_height, v->metadata,
                      v->naming, v->naming->target_folder, v->naming->txt_replace, a, a->naming_group,
                      a->naming_group->target_folder, a->naming_group->txt_replace};
}

void rules_set(ViewSrcTextReplacement* view, const QList<SettingNamingSrcNameTxtReplace*>& rules, bool mixed)
{
    // The view's setter for rules takes no flag, so this picks between its two calls to fit
    // link().
    if (mixed)
        view->set_multiple_values();
    else
        view->set_txt_replace_items(rules);
}

// One parameter of the tasks and the view that shows it, both ways.
struct ParamLink {
    // Plain function pointers suffice, as the lambdas made in link() capture nothing and get their
    // views as an argument.
    void (*to_view)(const ParamViews&);
    void (*to_tasks)(const ParamViews&);
    const char* field = nullptr; // key of the table of fields, when it is one
};

// Finds the value type a task setter takes, so that link() can convert the view's value to it.
// std::decay_t drops references and const: a setter taking const QString& gives QString. A setter
// of another shape than (value, bool) matches no specialization and does not compile.
template <typename Setter>
struct SetterValue;
template <typename Class, typename Arg>
struct SetterValue<void (Class::*)(Arg, bool)> {
    using type = std::decay_t<Arg>;
};

// A view's value as the tasks keep it: a negative count is 0.
template <typename To, typename From>
To task_value(From value)
{
    // Only this pair of types needs the limit: -1 cast directly to uint32_t would be 4294967295,
    // while here it becomes 0. Other pairs are converted as they are, enums and strings included.
    if constexpr (std::is_same_v<To, uint32_t> && std::is_same_v<From, int32_t>)
        return uint32_t(std::max(0, value));
    else
        return To(value);
}

// `view` names the view in ParamViews; `get` and `set` are the task list's
// accessors, `view_get` and `view_set` the view's (members, or functions
// taking the view first). A task getter may also report whether the value
// applies to the tasks, or take no flag at all (the view then shows it as
// common).
template <auto view, auto get, auto set, auto view_get, auto view_set>
constexpr ParamLink link()
{
    // The shape of the getter is tested when the template is compiled, so each link contains a
    // single branch. Getters with two flags, none and one are told apart by the arguments they
    // accept.
    return ParamLink{
        [](const ParamViews& p) {
            bool differ = false;
            if constexpr (std::is_invocable_v<decltype(get), RqTaskList*, bool&, bool&>) {
                // The order of the flags is fixed: the getter fills "differ" first and
                // "applicable" second, while the view's setter takes them the other way round,
                // after the value.
                bool applicable = false;
                const auto value = (p.tasks->*get)(differ, applicable);
                std::invoke(view_set, p.*view, value, applicable, differ);
            } else if constexpr (std::is_invocable_v<decltype(get), RqTaskList*>) {
                // The getter has no flag to fill, so it can be called inside the argument list and
                // "differ" stays false.
                std::invoke(view_set, p.*view, (p.tasks->*get)(), differ);
            } else {
                // The getter fills "differ" through a reference, so it must finish before the flag
                // is passed on. Nested in the call below, the order of the two arguments would be
                // unspecified and the view could receive the flag too early.
                const auto value = (p.tasks->*get)(differ);
                std::invoke(view_set, p.*view, value, differ);
            }
        },
        [](const ParamViews& p) {
            bool mixed = false;
            // Read into a variable first for the same reason: the setter's second argument is the
            // flag this call fills.
            const auto value = std::invoke(view_get, p.*view, mixed);
            (p.tasks->*set)(task_value<typename SetterValue<decltype(set)>::type>(value), mixed);
        }};
}

// A field of the table of fields: the task list's accessors are the
// field's own (RqTaskListField), and the link names the field.
template <auto view, auto member, auto view_get, auto view_set>
constexpr ParamLink field_link()
{
    using Field = RqTaskListField<member>;
    // The same link as one written by hand with the field's accessors; only the key is added, so
    // that dialog_task_params_linked_fields() can report it. A link made by link() alone keeps a
    // null key.
    ParamLink l = link<view, Field::get, Field::set, view_get, view_set>();
    l.field = Field::key;
    return l;
}

using L = RqTaskList;
using V = SettingValues;
using P = ParamViews;
using Interpret = ViewTaskFileInterpret;
using Video = ViewTaskParamVideoHap;
using Main = ViewVideoMainParams;
using Crop = ViewVideoCropParams;
using Autocrop = ViewAutocropSelection;
using Scale = ViewVideoScaleParams;
using Metadata = ViewVideoMetadataParams;
using VideoNaming = ViewVideoNamingParams;
using Folder = ViewNamingTargetFolder;
using Replace = ViewSrcTextReplacement;
using Audio = ViewTaskParamAudio;
using AudioNaming = ViewAudioNamingParams;

// The parameters before the crop, in the order the views take them.
const ParamLink kLinksBeforeCrop[] = {
    link<&P::interpret, &L::get_src_interpret_fps, &L::set_src_interpret_fps, &Interpret::get_interpret_fps,
         &Interpret::set_interpret_fps>(),
    link<&P::interpret, &L::get_src_custom_fps, &L::set_src_custom_fps, &Interpret::get_custom_fps,
         &Interpret::set_custom_fps>(),
    link<&P::interpret, &L::get_src_custom_fps_eval_str, &L::set_src_custom_fps_eval_str,
         &Interpret::get_custom_fps_eval_str, &Interpret::set_custom_fps_eval_str>(),
    link<&P::interpret, &L::get_src_video_range, &L::set_src_video_range, &Interpret::get_video_range,
         &Interpret::set_video_range>(),
    link<&P::interpret, &L::get_src_alpha_mode, &L::set_src_alpha_mode, &Interpret::get_alpha_mode,
         &Interpret::set_alpha_mode>(),
    field_link<&P::video, &V::vid_enable_video, &Video::get_enable_video, &Video::set_enable_video>(),
    field_link<&P::main, &V::vid_enable_smart_render, &Main::get_enable_smart_render, &Main::set_enable_smart_render>(),
    field_link<&P::main, &V::vid_alpha_mode, &Main::get_alpha_mode, &Main::set_alpha_mode>(),
    field_link<&P::main, &V::vid_codec_hap, &Main::get_codec, &Main::set_codec>(),
    field_link<&P::main, &V::vid_hap_quality, &Main::get_quality, &Main::set_quality>(),
    field_link<&P::main, &V::vid_enable_snappy, &Main::get_enable_snappy, &Main::set_enable_snappy>(),
    field_link<&P::main, &V::vid_chunks, &Main::get_chunks, &Main::set_chunks>(),
    field_link<&P::main, &V::vid_chunks_eval_str, &Main::get_chunks_eval_str, &Main::set_chunks_eval_str>(),
    field_link<&P::main, &V::vid_fps_mode, &Main::get_fps_mode, &Main::set_fps_mode>(),
    field_link<&P::main, &V::vid_fps_custom, &Main::get_fps_custom, &Main::set_fps_custom>(),
    field_link<&P::alpha_conversion, &V::vid_alpha_conversion, &ViewVideoAlphaConversionParams::get_alpha_conversion,
               &ViewVideoAlphaConversionParams::set_alpha_conversion>(),
};

// The switches of the crop modes that keep their own values.
const ParamLink kCropToMultiple4 = field_link<&P::crop, &V::vid_crop_to_multiple_4, &Crop::get_crop_to_multiple_4,
                                              &Crop::set_crop_to_multiple_4>();
// Kept out of the tables, like the switch above, because it applies to some crop modes only: this
// one to the screen ratio, the other also to the two modes with typed positions.
const ParamLink kCropScaleToScreen = field_link<&P::crop, &V::vid_crop_scale_to_screen_res, &Crop::get_scale_to_screen,
                                                &Crop::set_scale_to_screen>();
// Run for the autocrop mode only, in both directions, so the edges stored in the tasks are left
// alone while another mode is chosen.
const ParamLink kAutocropEdges[] = {
    field_link<&P::autocrop, &V::vid_auto_crop_left, &Autocrop::get_left, &Autocrop::set_left>(),
    field_link<&P::autocrop, &V::vid_auto_crop_top, &Autocrop::get_top, &Autocrop::set_top>(),
    field_link<&P::autocrop, &V::vid_auto_crop_right, &Autocrop::get_right, &Autocrop::set_right>(),
    field_link<&P::autocrop, &V::vid_auto_crop_bottom, &Autocrop::get_bottom, &Autocrop::set_bottom>(),
};

// The parameters after the crop, in the order the views take them.
const ParamLink kLinksAfterCrop[] = {
    field_link<&P::transform, &V::vid_transform_mode, &ViewVideoTransformParams::get_transform,
               &ViewVideoTransformParams::set_transform>(),
    field_link<&P::scale, &V::vid_scale_mode, &Scale::get_scale_mode, &Scale::set_scale_mode>(),
    field_link<&P::scale, &V::vid_enable_scale_link_ratio, &Scale::get_link_ratio, &Scale::set_link_ratio>(),
    field_link<&P::scale_width, &V::vid_scale_width, spin_int, spin_int_set>(),
    field_link<&P::scale_width, &V::vid_scale_width_eval_str, spin_expr, spin_expr_set>(),
    field_link<&P::scale_height, &V::vid_scale_height, spin_int, spin_int_set>(),
    field_link<&P::scale_height, &V::vid_scale_height_eval_str, spin_expr, spin_expr_set>(),
    field_link<&P::scale_screen_width, &V::vid_scale_screen_width, spin_int, spin_int_set>(),
    field_link<&P::scale_screen_width, &V::vid_scale_screen_width_eval_str, spin_expr, spin_expr_set>(),
    field_link<&P::scale_screen_height, &V::vid_scale_screen_height, spin_int, spin_int_set>(),
    field_link<&P::scale_screen_height, &V::vid_scale_screen_height_eval_str, spin_expr, spin_expr_set>(),
    field_link<&P::scale, &V::vid_scale_quality, &Scale::get_scale_quality, &Scale::set_scale_quality>(),
    field_link<&P::scale, &V::vid_scale_conform_mult_4, &Scale::get_conform_mult_4, &Scale::set_conform_mult_4>(),
    field_link<&P::metadata, &V::metadata_tc_mode, &Metadata::get_tc_mode, &Metadata::set_tc_mode>(),
    field_link<&P::metadata, &V::metadata_tc_force_drop_frame, &Metadata::get_force_drop_frame,
               &Metadata::set_force_drop_frame>(),
    field_link<&P::metadata, &V::metadata_start_tc_force, &Metadata::get_start_tc, &Metadata::set_start_tc>(),
    field_link<&P::metadata, &V::metadata_write_crop_box_metadata, &Metadata::get_write_crop_box,
               &Metadata::set_write_crop_box>(),
    // Video naming.
    link<&P::video_folder, &L::get_naming_video_hap_folder_mode, &L::set_naming_video_hap_folder_mode,
         &Folder::get_folder_mode, &Folder::set_folder_mode>(),
    link<&P::video_folder, &L::get_naming_video_hap_nb_src_folders_to_keep_ignore,
         &L::set_naming_video_hap_nb_src_folders_to_keep_ignore, &Folder::get_nb_src_folders,
         &Folder::set_nb_src_folders>(),
    link<&P::video_folder, &L::get_naming_video_hap_keep_folder_hierarchy_mode,
         &L::set_naming_video_hap_keep_folder_hierarchy_mode, &Folder::get_keep_folder_hierarchy_mode,
         &Folder::set_keep_folder_hierarchy_mode>(),
    link<&P::video_folder, &L::get_naming_video_hap_custom_folder, &L::set_naming_video_hap_custom_folder,
         &Folder::get_custom_folder, &Folder::set_custom_folder>(),
    link<&P::video_naming, &L::get_naming_video_hap_naming_mask, &L::set_naming_video_hap_naming_mask,
         &VideoNaming::get_naming_mask, &VideoNaming::set_naming_mask>(),
    link<&P::video_replace, &L::get_naming_video_hap_enabled_txt_replace,
         &L::set_naming_video_hap_enabled_txt_replace, &Replace::get_enabled_txt_replace,
         &Replace::set_enabled_txt_replace>(),
    link<&P::video_replace, &L::get_naming_video_hap_force_upper_case, &L::set_naming_video_hap_force_upper_case,
         &Replace::get_force_upper_case, &Replace::set_force_upper_case>(),
    link<&P::video_replace, &L::get_naming_video_hap_space_char_process,
         &L::set_naming_video_hap_space_char_process, &Replace::get_space_char_process,
         &Replace::set_space_char_process>(),
    link<&P::video_replace, &L::get_naming_video_hap_txt_replace_items, &L::set_naming_video_hap_txt_replace_items,
         &Replace::get_txt_replace_items, rules_set>(),
    link<&P::video_naming, &L::get_naming_video_hap_keep_versioning_at_end,
         &L::set_naming_video_hap_keep_versioning_at_end, &VideoNaming::get_keep_versioning_at_end,
         &VideoNaming::set_keep_versioning_at_end>(),
    // Audio.
    field_link<&P::audio, &V::aud_enable_audio, &Audio::get_aud_enable_audio, &Audio::set_aud_enable_audio>(),
    field_link<&P::audio, &V::aud_frequency, &Audio::get_aud_frequency, &Audio::set_aud_frequency>(),
    field_link<&P::audio, &V::aud_quantif, &Audio::get_aud_quantif, &Audio::set_aud_quantif>(),
    field_link<&P::audio, &V::aud_gain_mode, &Audio::get_aud_gain_mode, &Audio::set_aud_gain_mode>(),
    field_link<&P::audio, &V::aud_set_gain_val, &Audio::get_aud_set_gain_val, &Audio::set_aud_set_gain_val>(),
    field_link<&P::audio, &V::aud_set_gain_val_eval_str, &Audio::get_aud_set_gain_val_eval_str,
               &Audio::set_aud_set_gain_val_eval_str>(),
    field_link<&P::audio, &V::aud_true_peak_val, &Audio::get_aud_true_peak_val, &Audio::set_aud_true_peak_val>(),
    field_link<&P::audio, &V::aud_true_peak_val_eval_str, &Audio::get_aud_true_peak_val_eval_str,
               &Audio::set_aud_true_peak_val_eval_str>(),
    field_link<&P::audio, &V::aud_target_loudness_val, &Audio::get_aud_target_loudness_val,
               &Audio::set_aud_target_loudness_val>(),
    field_link<&P::audio, &V::aud_target_loudness_val_eval_str, &Audio::get_aud_target_loudness_val_eval_str,
               &Audio::set_aud_target_loudness_val_eval_str>(),
    field_link<&P::audio, &V::aud_embed_in_hap, &Audio::get_aud_embed_in_hap, &Audio::set_aud_embed_in_hap>(),
    field_link<&P::audio, &V::aud_write_wav_file, &Audio::get_aud_write_wav_file, &Audio::set_aud_write_wav_file>(),
    field_link<&P::audio, &V::aud_write_multi_mono_file, &Audio::get_aud_write_multi_mono_file,
               &Audio::set_aud_write_multi_mono_file>(),
    field_link<&P::audio, &V::aud_multi_mono_suffix, &Audio::get_aud_multi_mono_suffix,
               &Audio::set_aud_multi_mono_suffix>(),
    field_link<&P::audio, &V::aud_ignore_silent_track, &Audio::get_aud_ignore_silent_track,
               &Audio::set_aud_ignore_silent_track>(),
    // Audio naming.
    link<&P::audio_folder, &L::get_naming_audio_wav_folder_mode, &L::set_naming_audio_wav_folder_mode,
         &Folder::get_folder_mode, &Folder::set_folder_mode>(),
    link<&P::audio_folder, &L::get_naming_audio_wav_nb_src_folders_to_keep_ignore,
         &L::set_naming_audio_wav_nb_src_folders_to_keep_ignore, &Folder::get_nb_src_folders,
         &Folder::set_nb_src_folders>(),
    link<&P::audio_folder, &L::get_naming_audio_wav_keep_folder_hierarchy_mode,
         &L::set_naming_audio_wav_keep_folder_hierarchy_mode, &Folder::get_keep_folder_hierarchy_mode,
         &Folder::set_keep_folder_hierarchy_mode>(),
    link<&P::audio_folder, &L::get_naming_audio_wav_custom_folder, &L::set_naming_audio_wav_custom_folder,
         &Folder::get_custom_folder, &Folder::set_custom_folder>(),
    link<&P::audio_naming, &L::get_naming_audio_wav_naming_mask, &L::set_naming_audio_wav_naming_mask,
         &AudioNaming::get_naming_mask, &AudioNaming::set_naming_mask>(),
    field_link<&P::audio_naming, &V::nam_use_video_hap_for_wav, &AudioNaming::get_use_video_hap_name,
               &AudioNaming::set_use_video_hap_name>(),
    link<&P::audio_replace, &L::get_naming_audio_wav_enabled_txt_replace,
         &L::set_naming_audio_wav_enabled_txt_replace, &Replace::get_enabled_txt_replace,
         &Replace::set_enabled_txt_replace>(),
    link<&P::audio_replace, &L::get_naming_audio_wav_force_upper_case, &L::set_naming_audio_wav_force_upper_case,
         &Replace::get_force_upper_case, &Replace::set_force_upper_case>(),
    link<&P::audio_replace, &L::get_naming_audio_wav_space_char_process,
         &L::set_naming_audio_wav_space_char_process, &Replace::get_space_char_process,
         &Replace::set_space_char_process>(),
    link<&P::audio_replace, &L::get_naming_audio_wav_txt_replace_items, &L::set_naming_audio_wav_txt_replace_items,
         &Replace::get_txt_replace_items, rules_set>(),
    link<&P::audio_naming, &L::get_naming_audio_wav_keep_versioning_at_end,
         &L::set_naming_audio_wav_keep_versioning_at_end, &AudioNaming::get_keep_versioning_at_end,
         &AudioNaming::set_keep_versioning_at_end>(),
};

// Runs the links in table order, which is the order the views receive their values. Taking the
// array by reference lets the compiler find its length.
template <size_t N>
void show_in_views(const ParamLink (&links)[N], const ParamViews& views)
{
    for (const ParamLink& l : links)
        l.to_view(views);
}

// The other direction, also in table order: a number reaches the tasks before the expression it
// was typed as, because the tables list them that way.
template <size_t N>
void give_to_tasks(const ParamLink (&links)[N], const ParamViews& views)
{
    for (const ParamLink& l : links)
        l.to_tasks(views);
}

} // namespace

// Lists the keys in the order the links run. The tables and the two single switches are named one
// by one, so a new table or a new single link has to be added here too. Links without a key are
// left out, and so are the crop positions and sizes, which do not go through links.
QStringList dialog_task_params_linked_fields()
{
    QStringList keys;
    auto add = [&keys](const ParamLink& l) {
        if (l.field)
            keys << QLatin1String(l.field);
    };
    for (const ParamLink& l : kLinksBeforeCrop)
        add(l);
    add(kCropToMultiple4);
    add(kCropScaleToScreen);
    for (const ParamLink& l : kAutocropEdges)
        add(l);
    for (const ParamLink& l : kLinksAfterCrop)
        add(l);
    return keys;
}

void reveal_file_in_browser(const QString& path)
{
    reveal_file(path);
}

// ---------------------------------------------------------------- construction

DialogTaskParams::DialogTaskParams(QWidget* parent, int width, int height, GlobalSettings* settings,
                                   QVulkanInstance* vulkan)
    : BaseDialog(parent, QRect(0, 0, width, height), "Edit task(s)")
    , global_settings(settings)
{
    // A window of its own even when it has a parent.
    setWindowFlags(Qt::Window);
    setWindowTitle("Edit task(s)");
    main_split = new ViewVerticalSplit(this, QRect(0, 0, width, height));
    connect(main_split, &QSplitter::splitterMoved, this, &DialogTaskParams::splitViewDidResizeSubviews);
    // Also the key under which the ratio is stored on save and looked up at the end of this
    // constructor; both places must use the same name.
    main_split->split_name = "edit_task_main_vert_split";
    mode_selector = new ViewParamsAdvancedMode(main_split->second_pane, QRect(0, 0, 100, 50));
    // Set before apply_ui_mode() runs below, which reads the mode back from the selector.
    mode_selector->set_mode(settings->edit_task->ui_mode);
    left_split = new ViewHorizontalSplit(main_split->first_pane, QRect(0, 0, width / 2, height));
    connect(left_split, &QSplitter::splitterMoved, this, &DialogTaskParams::splitViewDidResizeSubviews);
    left_split->split_name = "edit_task_left_horiz_split";
    info_preview = new ViewTaskInfoPvw(left_split->first_pane, QRect(0, 0, width / 2, 100), settings->edit_task,
                                       vulkan, settings);
    mapping_interpret = new ViewTaskAudioMappingFileInterpret(left_split->second_pane, QRect(0, 0, width / 2, 100));
    connect(mapping_interpret->mapping, &ViewTaskMappingAudio::ViewTaskMappingAudio_Change, this,
            &DialogTaskParams::ViewTaskMappingAudio_Change);
    connect(mapping_interpret->mapping, &ViewTaskMappingAudio::ViewTaskMappingTracksChange, this,
            &DialogTaskParams::ViewTaskMappingTracksChange);
    mapping_interpret->mapping->set_main_tracks_removable(settings->ui_allow_remove_main_audio_track);
    preset_bar = new ViewPreset(main_split->second_pane, QRect(0, 0, 100, 90), settings->presets);
    connect(preset_bar, &ViewPreset::ViewPreset_ClicSave, this, &DialogTaskParams::ViewPreset_ClicSave);
    connect(preset_bar, &ViewPreset::ViewPreset_ClicDelete, this, &DialogTaskParams::ViewPreset_ClicDelete);
    connect(preset_bar, &ViewPreset::ViewPreset_ClicImport, this, &DialogTaskParams::ViewPreset_ClicImport);
    connect(preset_bar, &ViewPreset::ViewPreset_ClicExport, this, &DialogTaskParams::ViewPreset_ClicExport);
    params_tabs = new ViewTaskParams(main_split->second_pane, QRect(0, 0, 100, 100));
    add_btn_ok("Save");
    add_btn_cancel("Cancel");
    // No pane is narrower than the preview's controls need (the preview
    // lies 5 pixels inside its pane), so every control shows whole at any
    // split; the dialog is never smaller than two such panes.
    const int pane_width = info_preview->preview->controls()->width_for_all() + 5;
    for (QWidget* pane : {main_split->first_pane, main_split->second_pane})
        pane->setMinimumWidth(pane_width);
    for (QWidget* pane : {left_split->first_pane, left_split->second_pane})
        pane->setMinimumHeight(kMinLeftPaneHeight);
    main_split->setChildrenCollapsible(false);
    left_split->setChildrenCollapsible(false);
    // If the controls needed 600 pixels, each pane would get 605 and the dialog at least 1210.
    setMinimumSize(2 * pane_width, kMinDialogHeight);
    // Needs every page and group to exist, since it reaches the combos and signals through them.
    connect_views();
    for (ViewClosableParams* g : remembered_groups()) {
        // The stored value says "open", the opposite of what set_closed() takes. A group with
        // nothing stored keeps the state it was built with.
        if (global_settings->has_ui_bool_setting(g->group_tag))
            g->set_closed(!global_settings->get_ui_bool_setting(g->group_tag, true));
    }
    apply_ui_mode();
    relayout();
    if (global_settings->ui_remember_windows_view_settings) {
        // The first relayout() has given the splits their size; the ratios are applied to that,
        // and a second relayout() fits the contents to the moved panes. Without a stored ratio a
        // split is halved.
        for (QSplitter* split : {static_cast<QSplitter*>(main_split), static_cast<QSplitter*>(left_split)}) {
            const QString name = split == main_split ? main_split->split_name : left_split->split_name;
            const double ratio = global_settings->ui_double_states.get_value(name, 0.5);
            if (split == main_split)
                main_split->set_ratio(static_cast<float>(ratio));
            else
                left_split->set_ratio(static_cast<float>(ratio));
        }
        relayout();
    }
}

DialogTaskParams::~DialogTaskParams()
{
    close_popup();
    // The views (the preview and the mapping page among them) hold task
    // pointers: they go before the tasks.
    delete main_split;
    main_split = nullptr;
    // The list works on the tasks, so it goes before them.
    delete task_list;
    task_list = nullptr;
    // The dialog owns the tasks passed to set_tasks(), and they are deleted here whatever the
    // reply was.
    qDeleteAll(tasks);
    tasks.clear();
    drop_later(name_dialog);
    drop_later(ask_dialog);
    // Made without a parent, so it would not go with the dialog by itself.
    drop_later(msg_dialog);
    drop_later(import_export_dialog);
    drop_later(export_file_dialog);
    delete imported_presets;
}

QList<ViewClosableParams*> DialogTaskParams::remembered_groups() const
{
    // Used both to restore the open state in the constructor and to store it on save, so the two
    // cover the same groups.
    QList<ViewClosableParams*> out = params_tabs->video_page->groups();
    out << params_tabs->audio_page->groups();
    return out;
}

ViewCombobox2* DialogTaskParams::combo_for_tag(uint32_t tag) const
{
    // Null for an unknown tag, which the callers must be ready for.
    for (const TaggedCombo& c : kTaggedCombos) {
        if (c.tag == tag)
            return c.combo(*this);
    }
    return nullptr;
}

void DialogTaskParams::connect_views()
{
    for (const TaggedCombo& c : kTaggedCombos) {
        ViewCombobox2* combo = c.combo(*this);
        if (!combo)
            continue;
        // The combo sends this number with its signals, and the slots know it by nothing else.
        combo->senderTag = c.tag;
        connect(combo, &ViewCombobox2::ViewCombobox2_Clic, this, &DialogTaskParams::ViewCombobox2_Clic);
        connect(combo, &ViewCombobox2::ViewCombobox2_ValueChanged, this,
                &DialogTaskParams::ViewCombobox2_ValueChanged);
    }
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
    // Each class declares its own signal of this name, so each view is connected by itself, nested
    // ones included. A new view with that signal needs a line here, or its edits reach the tasks
    // only with the next edit elsewhere or on save.
    const auto refresh = &DialogTaskParams::DialogParamsRefresh_NeedPreviewRefresh;
    connect(v, &ViewTaskParamVideoHap::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->main, &ViewVideoMainParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->alpha_conversion, &ViewVideoAlphaConversionParams::DialogParamsRefresh_NeedPreviewRefresh, this,
            refresh);
    connect(v->crop, &ViewVideoCropParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->crop->multicrop, &ViewMultiCropParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->crop->autocrop, &ViewAutocropSelection::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->transform, &ViewVideoTransformParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->scale, &ViewVideoScaleParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->metadata, &ViewVideoMetadataParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(v->naming, &ViewVideoNamingParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(a, &ViewTaskParamAudio::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(a->main_group, &ViewAudioMainParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(a->gain_group, &ViewAudioGainParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    connect(a->naming_group, &ViewAudioNamingParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    for (ViewNamingMaskParams* m : {v->naming->mask, a->naming_group->mask})
        connect(m, &ViewNamingMaskParams::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
    for (ViewNamingTargetFolder* f : {v->naming->target_folder, a->naming_group->target_folder}) {
        connect(f, &ViewNamingTargetFolder::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
        connect(f->chooser, &ViewChooseFolder::ViewChooseFolder_FolderChange, this,
                &DialogTaskParams::ViewChooseFolder_FolderChange);
    }
    for (ViewSrcTextReplacement* r : {v->naming->txt_replace, a->naming_group->txt_replace}) {
        connect(r, &ViewSrcTextReplacement::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
        connect(r, &ViewSrcTextReplacement::ViewSrcTextReplacement_ClicImport, this,
                &DialogTaskParams::ViewSrcTextReplacement_ClicImport);
        connect(r, &ViewSrcTextReplacement::ViewSrcTextReplacement_ClicExport, this,
                &DialogTaskParams::ViewSrcTextReplacement_ClicExport);
    }
    connect(mapping_interpret->interpret, &ViewTaskFileInterpret::DialogParamsRefresh_NeedPreviewRefresh, this,
            refresh);
    ViewMultiCropParams* mc = v->crop->multicrop;
    // Goes to a slot of its own that only refreshes the preview, without writing to the tasks.
    connect(mc, &ViewMultiCropParams::DialogParamsRefresh_NeedRefreshGpuPvw, this,
            &DialogTaskParams::DialogParamsRefresh_NeedRefreshGpuPvw);
    connect(mc, &ViewMultiCropParams::ViewMultiCrop_ClicAutoSplit, this,
            &DialogTaskParams::ViewMultiCrop_ClicAutoSplit);
    connect(mc, &ViewMultiCropParams::ViewMultiCrop_ClicImport, this, &DialogTaskParams::ViewMultiCrop_ClicImport);
    connect(mc, &ViewMultiCropParams::ViewMultiCrop_ClicExport, this, &DialogTaskParams::ViewMultiCrop_ClicExport);
    connect(v->naming, &ViewVideoNamingParams::ViewVideoNamingParams_reset_custom_name, this,
            &DialogTaskParams::ViewVideoNamingParams_reset_custom_name);
    connect(a->naming_group, &ViewAudioNamingParams::ViewAudioNamingParams_reset_custom_name, this,
            &DialogTaskParams::ViewAudioNamingParams_reset_custom_name);
    // ViewTabAndContent_Clic() accepts this tag alone.
    info_preview->senderTag = 1;
    connect(info_preview, &ViewTabAndContent::ViewTabAndContent_Clic, this,
            &DialogTaskParams::ViewTabAndContent_Clic);
    if (ViewTaskPvw* p = info_preview->preview) {
        connect(p, &ViewTaskPvw::DialogParamsRefresh_NeedPreviewRefresh, this, refresh);
        connect(p, &ViewTaskPvw::DialogParamsRefreshActiveCrop, this, &DialogTaskParams::DialogParamsRefreshActiveCrop);
        connect(p, &ViewTaskPvw::DialogParamsUpdateAfterCropSelection, this,
                &DialogTaskParams::DialogParamsUpdateAfterCropSelection);
        connect(p, &ViewTaskPvw::ViewTaskPvwDelegate_ShowSnapshotParams, this,
                &DialogTaskParams::ViewTaskPvwDelegate_ShowSnapshotParams);
        connect(p, &ViewTaskPvw::ViewTaskPvwDelegate_ShowInfoMsgSnapshot, this,
                &DialogTaskParams::ViewTaskPvwDelegate_ShowInfoMsgSnapshot);
    }
}

void DialogTaskParams::set_tasks(const QList<RqTask*>& list)
{
    // Takes over the tasks, which the destructor deletes. The preset name is settled before the
    // first refresh, because that refresh clears the names stored in the tasks when
    // named_preset_shown is false.
    tasks = list;
    task_list = new RqTaskList(this, tasks);
    mapping_interpret->mapping->set_tasks(tasks);
    // A negative common size is passed on as 0, as the cast would make a huge number of it.
    params_tabs->video_page->crop->multicrop->set_source_size(uint32_t(std::max(0, task_list->common_src_width)),
                                                              uint32_t(std::max(0, task_list->common_src_height)));
    if (!tasks.isEmpty()) {
        bool differ = false;
        const QString name = task_list->get_name(differ);
        if (differ) {
            preset_bar->set_mixed_presets();
            // Tasks with different presets count as named, so that opening the dialog does not
            // erase their names.
            named_preset_shown = true;
        } else {
            preset_bar->select_preset(name);
            named_preset_shown = !name.isEmpty();
        }
        // The views must be filled first: refresh_after_edit() begins by writing them to the
        // tasks, and would otherwise store the widgets' initial values.
        refresh_views_from_tasks();
        refresh_after_edit();
    }
    relayout();
}

// ---------------------------------------------------------------- layout and mode

void DialogTaskParams::apply_ui_mode()
{
    // Mode 1 hides the left split and gives the whole left pane to the preview; the other modes
    // put the preview back in the upper half. Callers that follow with relayout() get the sizes
    // that match.
    const uint32_t mode = mode_selector->get_mode();
    params_tabs->video_page->set_ui_mode(int32_t(mode));
    params_tabs->audio_page->set_ui_mode(int32_t(mode));
    mapping_interpret->interpret->set_parameter_mode(int32_t(mode));
    if (mode == 1) {
        info_preview->setParent(main_split->first_pane);
        left_split->hide();
    } else {
        info_preview->setParent(left_split->first_pane);
        left_split->show();
    }
    // Qt hides a widget when its parent is changed, so it has to be shown again.
    info_preview->show();
}

void DialogTaskParams::relayout()
{
    // The panes have no layout managers, so everything in them is placed by hand here, after each
    // resize, splitter move and mode change.
    update_btns_geometry();
    // Null once the destructor has deleted it.
    if (!main_split)
        return;
    const int w = width();
    const int h = height();
    // The 35 pixels left at the bottom are for the buttons. With a height of 900 the split ends at
    // 865, and the tabs, starting at 155 with a height of 705, end at 860.
    main_split->setGeometry(0, 0, w, h - 35);
    const int lw = main_split->first_pane->width();
    const int rw = main_split->second_pane->width();
    if (mode_selector->get_mode() == 1) {
        info_preview->setGeometry(5, 5, lw - 5, h - 40);
        info_preview->relayout();
    } else {
        left_split->setGeometry(5, 5, lw - 5, h - 40);
        // Read after the split has its new size, as that is what moves the panes.
        const int th = left_split->first_pane->height();
        const int bh = left_split->second_pane->height();
        info_preview->setGeometry(0, 0, lw - 5, th - 4);
        info_preview->relayout();
        mapping_interpret->setGeometry(0, 2, lw - 5, bh - 2);
        mapping_interpret->update_geometry();
    }
    mode_selector->setGeometry(2, 5, rw - 7, 50);
    preset_bar->setGeometry(2, 60, rw - 7, 90);
    params_tabs->setGeometry(2, 155, rw - 7, h - 195);
    params_tabs->relayout();
}

void DialogTaskParams::resizeEvent(QResizeEvent* event)
{
    BaseDialog::resizeEvent(event);
    relayout();
}

void DialogTaskParams::splitViewDidResizeSubviews()
{
    relayout();
}

void DialogTaskParams::delete_preview_later()
{
    // The pointer is cleared at once while the object goes later, from the event loop. Code that
    // uses the preview tests the pointer, so it is left alone from here on.
    if (info_preview && info_preview->preview) {
        info_preview->preview->deleteLater();
        info_preview->preview = nullptr;
    }
}

bool DialogTaskParams::preview_tab_current() const
{
    // Index 1 is the preview, as in ViewTabAndContent_Clic(); the other tab shows the task
    // information.
    return info_preview->get_current_tab() == 1;
}

void DialogTaskParams::bind_preview()
{
    // The preview shows the first task, also when several are edited, and gets it only while its
    // tab is in front.
    if (preview_tab_current() && info_preview->preview && !tasks.isEmpty())
        info_preview->preview->set_task(tasks.first());
}

// ---------------------------------------------------------------- pages <-> tasks

void DialogTaskParams::refresh_views_from_tasks()
{
    // Copies the tasks into the views and then sets the states that depend on more than one value.
    // It overwrites what the views show, so an edit not yet written to the tasks is lost here.
    if (!task_list || tasks.isEmpty())
        return;
    RqTaskList* t = task_list;
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
    const ParamViews views = param_views(t, params_tabs, mapping_interpret->interpret);
    bool d = false;
    show_in_views(kLinksBeforeCrop, views);

    // Crop.
    ViewVideoCropParams* c = v->crop;
    ViewCropValues* cv = c->crop_values;
    bool mode_differ = false;
    const uint32_t mode = t->get_effective_crop_mode(mode_differ);
    c->set_crop_mode(mode, mode_differ);
    // When the tasks use different crop modes no values are shown, as a box would mean another
    // thing for each task.
    if (!mode_differ) {
        // These two do for a crop box what a link does elsewhere. They are not links because which
        // box shows which value depends on the mode. Each has its own flag, so one box can show
        // "multiple" while its neighbour shows a common value.
        auto num = [&](ViewSpinBoxIntEval* box, uint32_t (RqTaskList::*get)(bool&) const) {
            bool dd = false;
            const uint32_t val = (t->*get)(dd);
            spin_int_set(box, int32_t(val), dd);
        };
        auto expr = [&](ViewSpinBoxIntEval* box, QString (RqTaskList::*get)(bool&) const) {
            bool dd = false;
            const QString text = (t->*get)(dd);
            spin_expr_set(box, text, dd);
        };
        // Only the boxes of the current mode are filled. Numbers go in before expressions, the
        // order the tables also keep for the scale sizes.
        switch (mode) {
        case CropModeEffective_OriginAndSize:
            num(cv->spin_left, &RqTaskList::get_crop_left);
            num(cv->spin_top, &RqTaskList::get_crop_top);
            num(cv->spin_width, &RqTaskList::get_crop_width);
            num(cv->spin_height, &RqTaskList::get_crop_height);
            expr(cv->spin_left, &RqTaskList::get_crop_left_eval_str);
            expr(cv->spin_top, &RqTaskList::get_crop_top_eval_str);
            expr(cv->spin_width, &RqTaskList::get_crop_right_eval_str);
            expr(cv->spin_height, &RqTaskList::get_crop_bottom_eval_str);
            kCropToMultiple4.to_view(views);
            break;
        case CropModeEffective_EdgesCrop:
            num(cv->spin_left, &RqTaskList::get_crop_left);
            num(cv->spin_top, &RqTaskList::get_crop_top);
            num(cv->spin_right, &RqTaskList::get_crop_right);
            num(cv->spin_bottom, &RqTaskList::get_crop_bottom);
            expr(cv->spin_left, &RqTaskList::get_crop_left_eval_str);
            expr(cv->spin_top, &RqTaskList::get_crop_top_eval_str);
            expr(cv->spin_right, &RqTaskList::get_crop_right_eval_str);
            expr(cv->spin_bottom, &RqTaskList::get_crop_bottom_eval_str);
            kCropToMultiple4.to_view(views);
            break;
        case CropModeEffective_ScreenRatio:
            num(cv->spin_screen_width, &RqTaskList::get_crop_width);
            num(cv->spin_screen_height, &RqTaskList::get_crop_height);
            expr(cv->spin_screen_width, &RqTaskList::get_crop_right_eval_str);
            expr(cv->spin_screen_height, &RqTaskList::get_crop_bottom_eval_str);
            kCropToMultiple4.to_view(views);
            kCropScaleToScreen.to_view(views);
            break;
        case CropModeEffective_Autocrop:
            show_in_views(kAutocropEdges, views);
            break;
        default:
            break;
        }
        // The zone list is refreshed without a crop too, so it does not keep items of an earlier
        // state.
        if (mode == CropModeEffective_Multicrop || mode == CropModeEffective_NoCrop) {
            if (t->is_crop_result_common()) {
                const QList<CropItem*> items = t->get_crop_items(d);
                // Items are shown only when the tasks share one crop result; otherwise the list is
                // just marked as covering several files.
                c->multicrop->set_multiple_files(false);
                c->multicrop->set_items(items);
            } else {
                c->multicrop->set_multiple_files(true);
            }
            c->multicrop->refresh();
        }
    }
    v->naming->set_has_custom_path(t->has_hap_custom_path());
    a->naming_group->set_has_custom_path(t->has_wav_custom_path());
    // After the crop, and before the states below, which are set over the values the links have
    // just shown.
    show_in_views(kLinksAfterCrop, views);

    // Derived states.
    v->transform->set_transform_available(t->is_global_transform_available());
    v->scale->set_crop_disables_scaling(t->crop_disables_custom_scaling());
    v->set_scale_link_enabled(t->has_common_scaled_size());
    // Run once the links have set the video switch, since the state of the page follows from it.
    v->apply_enable_video();
    a->update_enabled_states();
    v->update_geometry();
    a->update_geometry();
    info_preview->info_list->set_tasks(tasks);
}

void DialogTaskParams::apply_views_to_tasks()
{
    // Writes every view to the tasks, not just the one edited. A view showing different values
    // passes its "mixed" flag with the value, and the setters receive both.
    if (!task_list || tasks.isEmpty())
        return;
    RqTaskList* t = task_list;
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    const ParamViews views = param_views(t, params_tabs, mapping_interpret->interpret);
    bool m = false;
    give_to_tasks(kLinksBeforeCrop, views);

    // Crop.
    ViewVideoCropParams* c = v->crop;
    ViewCropValues* cv = c->crop_values;
    bool mode_mixed = false;
    const uint32_t mode = c->get_crop_mode(mode_mixed);
    // The mode goes first; the values written below are those that belong to it.
    t->set_crop_mode(mode, mode_mixed);
    // Without one common mode the crop values are left as each task has them.
    if (!mode_mixed) {
        // A negative number is stored as 0, the same limit task_value() sets for the links.
        auto num = [&](ViewSpinBoxIntEval* box, void (RqTaskList::*set)(uint32_t, bool)) {
            bool mm = false;
            const int32_t val = spin_int(box, mm);
            (t->*set)(uint32_t(std::max(0, val)), mm);
        };
        auto expr = [&](ViewSpinBoxIntEval* box, void (RqTaskList::*set)(const QString&, bool)) {
            bool mm = false;
            const QString e = spin_expr(box, mm);
            (t->*set)(e, mm);
        };
        // Boxes of the other modes are not read, so what they still hold cannot reach the tasks.
        // Without a crop nothing more than the mode is written.
        switch (mode) {
        case CropModeEffective_OriginAndSize:
            num(cv->spin_top, &RqTaskList::set_crop_top);
            num(cv->spin_left, &RqTaskList::set_crop_left);
            expr(cv->spin_top, &RqTaskList::set_crop_top_eval_str);
            expr(cv->spin_left, &RqTaskList::set_crop_left_eval_str);
            kCropToMultiple4.to_tasks(views);
            num(cv->spin_width, &RqTaskList::set_crop_width);
            num(cv->spin_height, &RqTaskList::set_crop_height);
            expr(cv->spin_width, &RqTaskList::set_crop_width_eval_str);
            expr(cv->spin_height, &RqTaskList::set_crop_height_eval_str);
            break;
        case CropModeEffective_EdgesCrop:
            num(cv->spin_top, &RqTaskList::set_crop_top);
            num(cv->spin_left, &RqTaskList::set_crop_left);
            expr(cv->spin_top, &RqTaskList::set_crop_top_eval_str);
            expr(cv->spin_left, &RqTaskList::set_crop_left_eval_str);
            kCropToMultiple4.to_tasks(views);
            num(cv->spin_bottom, &RqTaskList::set_crop_bottom);
            num(cv->spin_right, &RqTaskList::set_crop_right);
            expr(cv->spin_bottom, &RqTaskList::set_crop_bottom_eval_str);
            expr(cv->spin_right, &RqTaskList::set_crop_right_eval_str);
            break;
        case CropModeEffective_ScreenRatio:
            kCropToMultiple4.to_tasks(views);
            kCropScaleToScreen.to_tasks(views);
            num(cv->spin_screen_width, &RqTaskList::set_crop_screen_width);
            num(cv->spin_screen_height, &RqTaskList::set_crop_screen_height);
            expr(cv->spin_screen_width, &RqTaskList::set_crop_screen_width_eval_str);
            expr(cv->spin_screen_height, &RqTaskList::set_crop_screen_height_eval_str);
            break;
        case CropModeEffective_Autocrop:
            give_to_tasks(kAutocropEdges, views);
            break;
        case CropModeEffective_Multicrop: {
            const QList<CropItem*> items = c->multicrop->get_items(m);
            // An empty list is not written unless it is marked mixed, so choosing multicrop before
            // any zone exists leaves the items of the tasks in place.
            if (!items.isEmpty() || m)
                t->set_multicrop_items(items, m);
            break;
        }
        default:
            break;
        }
    }
    give_to_tasks(kLinksAfterCrop, views);

    // Once a value was changed by hand the tasks no longer match the preset, so they must not
    // carry its name. Runs after the values are written, and on save as well.
    if (!named_preset_shown)
        t->clear_setting_names();
}

void DialogTaskParams::refresh_after_edit()
{
    // The full round after an edit, and the order carries it: the views are written to the tasks,
    // the tasks validated, the common results worked out, the notes shown, and the tasks read
    // back, so that a value corrected by the validation replaces the one typed.
    if (!task_list || tasks.isEmpty())
        return;
    apply_views_to_tasks();
    task_list->validate_all_tasks();
    // Must follow the validation and come before the questions about common results below.
    task_list->update_common_result_flags();
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
    bool d = false;
    const bool quality = task_list->is_hap_quality_available(d);
    v->set_quality_enabled(quality);

    RqTask* first = tasks.first();
    const bool single = tasks.size() == 1;
    const QString multiple = kMultipleTasks;
    // One task shows its own notes, sizes and output names.
    if (single) {
        v->set_main_info(first->smart_render_note);
        v->crop->set_crop_message(first->crop_note, first->crop_invalid);
        v->transform->set_info(first->transform_note);
        // The second note is left out when the scale is invalid, so the error stands alone.
        v->scale->set_info_texts(first->scale_note, first->scale_invalid ? QString() : first->scale_smart_note,
                                 first->scale_invalid);
        v->scale->set_source_size(first->crop_scale.crop_out_width, first->crop_scale.crop_out_height);
        v->scale->set_target_warning(first->crop_scale.target_width, first->crop_scale.target_height);
        v->naming->results->set_multiple_tasks(false);
        a->naming_group->results->set_multiple_tasks(false);
        const QStringList hap = first->get_hap_planned_paths();
        const QStringList wav = first->get_wav_planned_paths();
        v->naming->results->set_folder(first->get_hap_output_folder());
        a->naming_group->results->set_folder(first->get_wav_output_folder());
        v->naming->set_names(first->get_hap_output_names());
        a->naming_group->set_names(first->get_wav_output_names());
    } else {
        // With several tasks, the notes of the first stand for all of them where the result is
        // common. Where it is not, the general text is shown, without the error state, and sizes
        // are passed as 0.
        v->set_main_info(multiple);
        if (task_list->is_crop_result_common())
            v->crop->set_crop_message(first->crop_note, first->crop_invalid);
        else
            v->crop->set_crop_message(multiple, false);
        v->transform->set_info(multiple);
        if (task_list->is_scale_result_common())
            v->scale->set_info_texts(first->scale_note, QString(), first->scale_invalid);
        else
            v->scale->set_info_texts(multiple, QString(), false);
        if (task_list->is_transform_result_common())
            v->scale->set_source_size(first->crop_scale.transformed_width, first->crop_scale.transformed_height);
        else
            v->scale->set_source_size(0, 0);
        if (task_list->is_scale_result_common())
            v->scale->set_target_warning(first->crop_scale.target_width, first->crop_scale.target_height);
        else
            v->scale->set_target_warning(0, 0);
        v->naming->results->set_multiple_tasks(true);
        a->naming_group->results->set_multiple_tasks(true);
        // Output names differ from task to task, so the lists are emptied.
        v->naming->set_names({});
        a->naming_group->set_names({});
    }
    a->update_enabled_states();
    v->update_geometry();
    a->update_geometry();
    // Reads back what the validation left in the tasks.
    refresh_views_from_tasks();
    // Last, so the preview gets the task in its final state.
    bind_preview();
}

// ---------------------------------------------------------------- edits

void DialogTaskParams::mark_edited()
{
    // Only the first edit after a preset was shown has an effect. The names stored in the tasks
    // are cleared later, by the next apply_views_to_tasks(), which looks at this flag.
    if (named_preset_shown) {
        named_preset_shown = false;
        preset_bar->select_preset(QString());
    }
}

void DialogTaskParams::DialogParamsRefresh_NeedPreviewRefresh()
{
    // Marked before the refresh, so the same pass also clears the preset names in the tasks.
    mark_edited();
    refresh_after_edit();
}

void DialogTaskParams::ViewChooseFolder_FolderChange(uint32_t)
{
    DialogParamsRefresh_NeedPreviewRefresh();
}

void DialogTaskParams::ViewCombobox2_ValueChanged(uint32_t tag)
{
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    // Grouped by what a change requires: a new layout of the video page, a plain refresh, or a
    // step of its own. Cases that do not call mark_edited() leave the preset name standing.
    switch (tag) {
    case 21:
    case 22:
        // Brings the two combos into the multicrop view first, so that the shared steps below
        // write the new choice to the tasks.
        v->crop->multicrop->apply_combos();
        [[fallthrough]];
    case 1: case 2: case 4: case 6: case 8: case 12: case 13: case 20:
        // These choices can show or hide rows, so the page is arranged again before the refresh.
        v->crop->update_mode_visibility();
        v->apply_enable_video();
        v->update_geometry();
        refresh_after_edit();
        mark_edited();
        return;
    case 3: case 5: case 7: case 9: case 10: case 11:
    case 100: case 101: case 102: case 103: case 104: case 105: case 106:
        refresh_after_edit();
        mark_edited();
        return;
    case 200:
        // No mark_edited() here, as it would remove the name just chosen.
        apply_chosen_preset();
        refresh_after_edit();
        return;
    case 201:
        // Changes only which views are shown; the tasks are not touched.
        apply_ui_mode();
        relayout();
        return;
    case 300:
        // The choice is applied to the mapping before the tasks are validated.
        mapping_interpret->mapping->apply_layout_choice();
        refresh_after_edit();
        return;
    case 400:
        info_preview->info_list->set_tasks(tasks);
        refresh_after_edit();
        return;
    case 401:
    case 402:
        refresh_after_edit();
        return;
    default:
        editor_log(QString("Unknown Combobox sender : %1").arg(tag));
        refresh_after_edit();
        mark_edited();
        return;
    }
}

void DialogTaskParams::apply_chosen_preset()
{
    const QString name = preset_bar->combo->get_current_text();
    Setting* preset = global_settings->presets->find_preset(name);
    // A text that names no stored preset changes nothing.
    if (!preset)
        return;
    task_list->apply_setting(*preset);
    // The views must take the preset's values now: the caller goes on with refresh_after_edit(),
    // which writes the views to the tasks and would put the old values back.
    refresh_views_from_tasks();
    preset_bar->select_preset(name);
    // Set before that refresh too, or it would clear the name the tasks have just received.
    named_preset_shown = true;
    global_settings->set_last_setting(preset);
}

void DialogTaskParams::DialogParamsRefreshActiveCrop()
{
    // The crop was changed in the preview, so the views take it from the tasks before the usual
    // edit round writes them back.
    refresh_views_from_tasks();
    DialogParamsRefresh_NeedPreviewRefresh();
}

void DialogTaskParams::DialogParamsUpdateAfterCropSelection()
{
    bool differ = false;
    // Without a task list the mode counts as 0, and the refresh further down returns at once.
    const uint32_t mode = task_list ? task_list->get_effective_crop_mode(differ) : 0;
    if (differ) {
        editor_log("DEV ?? : Refresh activ crop multitask");
        return;
    }
    // For multicrop the tasks hold the newer values and are read first. In the other modes the
    // views are taken as they stand and written to the tasks.
    if (mode == CropModeEffective_Multicrop)
        refresh_views_from_tasks();
    DialogParamsRefresh_NeedPreviewRefresh();
}

void DialogTaskParams::DialogParamsRefresh_NeedRefreshGpuPvw()
{
    // Hands the task to the preview again; nothing is validated and the preset name stays.
    bind_preview();
}

void DialogTaskParams::ViewTaskMappingAudio_Change()
{
    // The mapping view works on the tasks themselves, so they only need to be validated and shown
    // again. The preset name stays.
    refresh_after_edit();
}

void DialogTaskParams::ViewTaskMappingTracksChange()
{
    // The track information may have changed with the tracks.
    info_preview->info_list->set_tasks(tasks);
    refresh_after_edit();
}

void DialogTaskParams::ViewVideoNamingParams_reset_custom_name()
{
    task_list->reset_hap_custom_paths();
    // Read first, as the reset was made in the tasks and the refresh starts from the views.
    refresh_views_from_tasks();
    refresh_after_edit();
}

void DialogTaskParams::ViewAudioNamingParams_reset_custom_name()
{
    task_list->reset_wav_custom_paths();
    refresh_views_from_tasks();
    refresh_after_edit();
}

void DialogTaskParams::ViewTabAndContent_Clic(uint32_t tag, uint32_t indexBtnSender)
{
    // Only the information and preview tabs report here, with the tag set in connect_views().
    if (tag != 1) {
        editor_log(QString("Unknown sender tag : %1").arg(tag));
        return;
    }
    if (!info_preview->preview)
        return;
    // Leaving the tab switches the preview off; coming back switches it on before the task is
    // bound, which brings in edits made in between.
    info_preview->preview->set_preview_active(indexBtnSender == 1);
    if (indexBtnSender == 1)
        bind_preview();
}

// ---------------------------------------------------------------- combo popups

void DialogTaskParams::close_popup()
{
    if (sub_menu) {
        sub_menu->hide();
        // The popup is often the sender of the signal being handled, so deleting it directly would
        // destroy an object still in use.
        sub_menu->deleteLater();
        sub_menu = nullptr;
    }
}

void DialogTaskParams::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource)
{
    // At most one popup is open; an earlier one is dropped without a choice.
    close_popup();
    const QRect frame = frameGeometry();
    sub_menu = new ViewItemsSubMenu(this, QRect(0, 0, frame.width(), frame.height()), datasource);
    // Lets one pair of slots serve every combo: the tag returns with the choice and leads back to
    // the combo.
    sub_menu->senderTag = tag;
    connect(sub_menu, &ViewItemsSubMenu::viewItemsSubMenuClose, this, &DialogTaskParams::viewItemsSubMenuClose);
    connect(sub_menu, &ViewItemsSubMenu::viewItemsSubMenuCancel, this, &DialogTaskParams::viewItemsSubMenuCancel);
    sub_menu->show();
    sub_menu->raise();
}

void DialogTaskParams::viewItemsSubMenuCancel(QString, uint32_t)
{
    close_popup();
}

void DialogTaskParams::viewItemsSubMenuClose(QString, uint32_t tag, unsigned int index, unsigned int)
{
    editor_log("DialogTaskParams::viewItemsSubMenuClose");
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewCombobox2* combo = combo_for_tag(tag);
    const int32_t i = int32_t(index);
    // Most combos just take the index. Those with a case need their page to do it, because the
    // choice affects more than the combo itself.
    switch (tag) {
    case 1:
        v->set_alpha_mode_keep_codec(i);
        break;
    case 9:
        v->naming->target_folder->select_folder_mode(i);
        break;
    case 102:
        params_tabs->audio_page->naming_group->target_folder->select_folder_mode(i);
        break;
    case 21:
        v->crop->multicrop->set_mode_index(i);
        break;
    case 22:
        v->crop->multicrop->set_transform_index(i);
        break;
    case 106:
        editor_log(QString("Set gain mode value : %1").arg(i));
        // Reached with the tag of a combo in the table, so the pointer needs no test here, unlike
        // in the default case.
        combo->set_index(i);
        params_tabs->audio_page->gain_group->refresh_mode();
        break;
    default:
        if (combo)
            combo->set_index(i);
        else
            editor_log(QString("Unknown combobox sender tag : %1").arg(tag));
        break;
    }
    if (combo)
        combo->refresh_label();
    // Called directly so that the choice has the same effect as a change made in the combo. An
    // unknown tag ends in the default case there.
    ViewCombobox2_ValueChanged(tag);
    close_popup();
}

// ---------------------------------------------------------------- save and cancel

void DialogTaskParams::close_dialog_ok()
{
    // The reply is given once: later calls, from a second click or from closing the window, do
    // nothing.
    if (replied_)
        return;
    global_settings->edit_task->ui_mode = mode_selector->get_mode();
    // Writes the views a last time, so edits not yet followed by a refresh are included. A combo
    // marks the edit after its refresh, and this pass then clears the preset names.
    apply_views_to_tasks();
    if (info_preview->preview)
        info_preview->preview->save_view_settings();
    for (ViewClosableParams* g : remembered_groups()) {
        if (g->group_tag.isEmpty()) {
            editor_log("Unset group identifier, for settings save");
            continue;
        }
        // Stores "open", as the constructor expects: a closed group stores false, which is read
        // back as set_closed(true).
        global_settings->set_ui_bool_setting(!g->is_closed(), g->group_tag);
    }
    if (global_settings->ui_remember_windows_view_settings) {
        global_settings->ui_double_states.set_value(main_split->get_ratio(), main_split->split_name);
        global_settings->ui_double_states.set_value(left_split->get_ratio(), left_split->split_name);
        QWidget* top = window();
        // The native window handle is null until the window has been created, and then no position
        // is stored.
        if (top->windowHandle())
            global_settings->set_edit_task_panel_settings(create_panel_settings(global_settings, top->windowHandle()));
    }
    editor_log("End save settings");
    // Set before the base call, which may close the window: closeEvent() and reject() would
    // otherwise send a cancel after the save.
    replied_ = true;
    BaseDialog::close_dialog_ok();
}

void DialogTaskParams::close_dialog_cancel()
{
    if (replied_)
        return;
    replied_ = true;
    BaseDialog::close_dialog_cancel();
}

void DialogTaskParams::closeEvent(QCloseEvent* event)
{
    // QDialog's own close handling would also report rejected() after a
    // Save or a Cancel; the window's close button is one more Cancel.
    if (!replied_) {
        // Set before the signal, so that a handler closing the dialog does not cause a second
        // reply.
        replied_ = true;
        // The signal the Cancel button gives, so callers handle both ways in one place.
        emit clic_btn_dialog_2(senderTag);
    }
    QWidget::closeEvent(event);
}

void DialogTaskParams::reject()
{
    // Qt calls this for the Escape key, for instance. After a reply it only hides the window,
    // without a rejected() signal that would read as a cancel.
    if (replied_) {
        hide();
        return;
    }
    replied_ = true;
    BaseDialog::reject();
}

// ---------------------------------------------------------------- secondary dialogs

void DialogTaskParams::show_message(const QString& text)
{
    // The previous message is dropped first, so one is shown at a time. The new one has no parent;
    // the destructor removes it.
    drop_later(msg_dialog);
    msg_dialog = new DialogSimpleMsg(nullptr, text);
    BaseDialog::show_dialog(msg_dialog, false);
}

void DialogTaskParams::show_logs(const QString& title, const QStringList& lines)
{
    drop_later(logs_dialog);
    logs_dialog = new DialogLogs(this, title, lines);
    BaseDialog::show_dialog(logs_dialog, false);
}

DialogAsk* DialogTaskParams::ask(const QString& question, int fixed_height)
{
    // Returns the dialog without showing it, so the caller can connect the answer first. A height
    // of 0 or less leaves the size to the dialog. The pointer is good until the next question,
    // which drops this one.
    drop_later(ask_dialog);
    ask_dialog = new DialogAsk(this, question, {"Ok", "Cancel"});
    if (fixed_height > 0)
        ask_dialog->set_fixed_height(fixed_height);
    return ask_dialog;
}

// Snapshots ----------------------------------------------------------------

void DialogTaskParams::ViewTaskPvwDelegate_ShowSnapshotParams()
{
    editor_log("SHow dialog snapshot params");
    drop_later(snapshot_dialog);
    // Edits the shared preferences object, so a save there is visible here at once.
    snapshot_dialog = new DialogSnapshotParams(this, global_settings);
    BaseDialog::show_dialog(snapshot_dialog, false);
}

void DialogTaskParams::ViewTaskPvwDelegate_ShowInfoMsgSnapshot(const QString& text)
{
    // Shares the pointer with show_message(), so either message replaces the other.
    drop_later(msg_dialog);
    msg_dialog = new DialogSimpleMsg(nullptr, text);
    msg_dialog->set_fixed_height(125);
    BaseDialog::show_dialog(msg_dialog, true);
}
