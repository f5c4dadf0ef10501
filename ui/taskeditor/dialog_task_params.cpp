#include "ui/taskeditor/dialog_task_params.h"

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
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QWindow>

namespace {

const char* kMultipleTasks = "multiple input tasks";
const char* kPresetExt = "vlr";

template <typename T>
void drop_later(T*& member)
{
    if (member) {
        member->deleteLater();
        member = nullptr;
    }
}

QString desktop_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

int32_t spin_int(const ViewSpinBoxIntEval* box, bool& mixed)
{
    mixed = box->is_multiple_values();
    return box->get_value();
}

void spin_int_set(ViewSpinBoxIntEval* box, int32_t value, bool mixed)
{
    if (mixed)
        box->set_multiple_values();
    else
        box->set_value(value);
}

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



} // namespace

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
    setWindowFlags(Qt::Window);
    setWindowTitle("Edit task(s)");
    main_split = new ViewVerticalSplit(this, QRect(0, 0, width, height));
    connect(main_split, &QSplitter::splitterMoved, this, &DialogTaskParams::splitViewDidResizeSubviews);
    main_split->split_name = "edit_task_main_vert_split";
    mode_selector = new ViewParamsAdvancedMode(main_split->second_pane, QRect(0, 0, 100, 50));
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
    connect_views();
    for (ViewClosableParams* g : remembered_groups()) {
        if (global_settings->has_ui_bool_setting(g->group_tag))
            g->set_closed(!global_settings->get_ui_bool_setting(g->group_tag, true));
    }
    apply_ui_mode();
    relayout();
    if (global_settings->ui_remember_windows_view_settings) {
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
    delete task_list;
    task_list = nullptr;
    qDeleteAll(tasks);
    tasks.clear();
    drop_later(name_dialog);
    drop_later(ask_dialog);
    drop_later(msg_dialog);
    drop_later(import_export_dialog);
    drop_later(export_file_dialog);
    delete imported_presets;
}

QList<ViewClosableParams*> DialogTaskParams::remembered_groups() const
{
    QList<ViewClosableParams*> out = params_tabs->video_page->groups();
    out << params_tabs->audio_page->groups();
    return out;
}

ViewCombobox2* DialogTaskParams::combo_for_tag(uint32_t tag) const
{
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
    switch (tag) {
    case 1: return v->main->combo_alpha;
    case 2: return v->main->combo_codec;
    case 3: return v->main->combo_quality;
    case 4: return v->main->combo_fps_mode;
    case 5: return v->main->combo_fps_custom;
    case 6: return v->scale->combo_mode;
    case 7: return v->scale->combo_quality;
    case 8: return v->metadata->combo_mode;
    case 9: return v->naming->target_folder->combo_folder_mode;
    case 10: return v->naming->target_folder->combo_hierarchy;
    case 11: return v->naming->txt_replace->combo_space;
    case 12: return v->alpha_conversion->combo;
    case 13: return v->transform->combo;
    case 20: return v->crop->combo_mode;
    case 21: return v->crop->multicrop->combo_mode;
    case 22: return v->crop->multicrop->combo_transform;
    case 100: return a->main_group->combo_frequency;
    case 101: return a->main_group->combo_quantif;
    case 102: return a->naming_group->target_folder->combo_folder_mode;
    case 103: return a->naming_group->target_folder->combo_hierarchy;
    case 104: return a->naming_group->txt_replace->combo_space;
    case 105: return a->naming_group->combo_suffix;
    case 106: return a->gain_group->combo_mode;
    case 200: return preset_bar->combo;
    case 201: return mode_selector->combo;
    case 300: return mapping_interpret->mapping->combo_layout;
    case 400: return mapping_interpret->interpret->combo_fps;
    case 401: return mapping_interpret->interpret->combo_alpha;
    case 402: return mapping_interpret->interpret->combo_range;
    default: return nullptr;
    }
}

void DialogTaskParams::connect_views()
{
    static const uint32_t kTags[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 100, 101, 102, 103,
                                     104, 105, 106, 200, 201, 300, 400, 401, 402};
    for (uint32_t tag : kTags) {
        ViewCombobox2* combo = combo_for_tag(tag);
        if (!combo)
            continue;
        combo->senderTag = tag;
        connect(combo, &ViewCombobox2::ViewCombobox2_Clic, this, &DialogTaskParams::ViewCombobox2_Clic);
        connect(combo, &ViewCombobox2::ViewCombobox2_ValueChanged, this,
                &DialogTaskParams::ViewCombobox2_ValueChanged);
    }
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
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
    tasks = list;
    task_list = new RqTaskList(this, tasks);
    mapping_interpret->mapping->set_tasks(tasks);
    params_tabs->video_page->crop->multicrop->set_source_size(uint32_t(std::max(0, task_list->common_src_width)),
                                                              uint32_t(std::max(0, task_list->common_src_height)));
    if (!tasks.isEmpty()) {
        bool differ = false;
        const QString name = task_list->get_name(differ);
        if (differ) {
            preset_bar->set_mixed_presets();
            named_preset_shown = true;
        } else {
            preset_bar->select_preset(name);
            named_preset_shown = !name.isEmpty();
        }
        refresh_views_from_tasks();
        refresh_after_edit();
    }
    relayout();
}

// ---------------------------------------------------------------- layout and mode

void DialogTaskParams::apply_ui_mode()
{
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
    info_preview->show();
}

void DialogTaskParams::relayout()
{
    update_btns_geometry();
    if (!main_split)
        return;
    const int w = width();
    const int h = height();
    main_split->setGeometry(0, 0, w, h - 35);
    const int lw = main_split->first_pane->width();
    const int rw = main_split->second_pane->width();
    if (mode_selector->get_mode() == 1) {
        info_preview->setGeometry(5, 5, lw - 5, h - 40);
        info_preview->relayout();
    } else {
        left_split->setGeometry(5, 5, lw - 5, h - 40);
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
    if (info_preview && info_preview->preview) {
        info_preview->preview->deleteLater();
        info_preview->preview = nullptr;
    }
}

bool DialogTaskParams::preview_tab_current() const
{
    return info_preview->get_current_tab() == 1;
}

void DialogTaskParams::bind_preview()
{
    if (preview_tab_current() && info_preview->preview && !tasks.isEmpty())
        info_preview->preview->set_task(tasks.first());
}

// ---------------------------------------------------------------- pages <-> tasks

void DialogTaskParams::refresh_views_from_tasks()
{
    if (!task_list || tasks.isEmpty())
        return;
    RqTaskList* t = task_list;
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
    ViewTaskFileInterpret* fi = mapping_interpret->interpret;
    bool d = false;
    bool app = false;

    uint32_t u = t->get_src_interpret_fps(d, app);
    fi->set_interpret_fps(u, app, d);
    fi->set_custom_fps(t->get_src_custom_fps(), false);
    fi->set_custom_fps_eval_str(t->get_src_custom_fps_eval_str(), false);
    u = t->get_src_video_range(d, app);
    fi->set_video_range(u, app, d);
    u = t->get_src_alpha_mode(d, app);
    fi->set_alpha_mode(u, app, d);

    {
        const auto value = t->get_vid_enable_video(d);
        v->set_enable_video(value, d);
    }
    {
        const auto value = t->get_vid_enable_smart_render(d);
        v->main->set_enable_smart_render(value, d);
    }
    {
        const auto value = t->get_vid_alpha_mode(d);
        v->main->set_alpha_mode(value, d);
    }
    {
        const auto value = t->get_vid_codec_hap(d);
        v->main->set_codec(value, d);
    }
    {
        const auto value = t->get_vid_hap_quality(d);
        v->main->set_quality(value, d);
    }
    {
        const auto value = t->get_vid_enable_snappy(d);
        v->main->set_enable_snappy(value, d);
    }
    {
        const auto value = int32_t(t->get_vid_chunks(d));
        v->main->set_chunks(value, d);
    }
    {
        const auto value = t->get_vid_chunks_eval_str(d);
        v->main->set_chunks_eval_str(value, d);
    }
    {
        const auto value = t->get_vid_fps_mode(d);
        v->main->set_fps_mode(value, d);
    }
    {
        const auto value = t->get_vid_fps_custom(d);
        v->main->set_fps_custom(value, d);
    }
    {
        const auto value = t->get_vid_alpha_conversion(d);
        v->alpha_conversion->set_alpha_conversion(value, d);
    }

    // Crop.
    ViewVideoCropParams* c = v->crop;
    ViewCropValues* cv = c->crop_values;
    bool mode_differ = false;
    const uint32_t mode = t->get_effective_crop_mode(mode_differ);
    c->set_crop_mode(mode, mode_differ);
    if (!mode_differ) {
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
            {
                const auto value = t->get_vid_crop_to_multiple_4(d);
                c->set_crop_to_multiple_4(value, d);
            }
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
            {
                const auto value = t->get_vid_crop_to_multiple_4(d);
                c->set_crop_to_multiple_4(value, d);
            }
            break;
        case CropModeEffective_ScreenRatio:
            num(cv->spin_screen_width, &RqTaskList::get_crop_width);
            num(cv->spin_screen_height, &RqTaskList::get_crop_height);
            expr(cv->spin_screen_width, &RqTaskList::get_crop_right_eval_str);
            expr(cv->spin_screen_height, &RqTaskList::get_crop_bottom_eval_str);
            {
                const auto value = t->get_vid_crop_to_multiple_4(d);
                c->set_crop_to_multiple_4(value, d);
            }
            {
                const auto value = t->get_vid_crop_scale_to_screen_res(d);
                c->set_scale_to_screen(value, d);
            }
            break;
        case CropModeEffective_Autocrop: {
            {
                const auto value = t->get_vid_auto_crop_left(d);
                c->autocrop->set_left(value, d);
            }
            {
                const auto value = t->get_vid_auto_crop_top(d);
                c->autocrop->set_top(value, d);
            }
            {
                const auto value = t->get_vid_auto_crop_right(d);
                c->autocrop->set_right(value, d);
            }
            {
                const auto value = t->get_vid_auto_crop_bottom(d);
                c->autocrop->set_bottom(value, d);
            }
            break;
        }
        default:
            break;
        }
        if (mode == CropModeEffective_Multicrop || mode == CropModeEffective_NoCrop) {
            if (t->is_crop_result_common()) {
                const QList<CropItem*> items = t->get_crop_items(d);
                c->multicrop->set_multiple_files(false);
                c->multicrop->set_items(items);
            } else {
                c->multicrop->set_multiple_files(true);
            }
            c->multicrop->refresh();
        }
    }
    {
        const auto value = t->get_vid_transform_mode(d);
        v->transform->set_transform(value, d);
    }
    ViewVideoScaleParams* s = v->scale;
    {
        const auto value = uint32_t(t->get_vid_scale_mode(d));
        s->set_scale_mode(value, d);
    }
    {
        const auto value = t->get_vid_enable_scale_link_ratio(d);
        s->set_link_ratio(value, d);
    }
    {
        const auto value = int32_t(t->get_vid_scale_width(d));
        spin_int_set(s->spin_width, value, d);
    }
    {
        const auto value = t->get_vid_scale_width_eval_str(d);
        spin_expr_set(s->spin_width, value, d);
    }
    {
        const auto value = int32_t(t->get_vid_scale_height(d));
        spin_int_set(s->spin_height, value, d);
    }
    {
        const auto value = t->get_vid_scale_height_eval_str(d);
        spin_expr_set(s->spin_height, value, d);
    }
    {
        const auto value = int32_t(t->get_vid_scale_screen_width(d));
        spin_int_set(s->spin_screen_width, value, d);
    }
    {
        const auto value = t->get_vid_scale_screen_width_eval_str(d);
        spin_expr_set(s->spin_screen_width, value, d);
    }
    {
        const auto value = int32_t(t->get_vid_scale_screen_height(d));
        spin_int_set(s->spin_screen_height, value, d);
    }
    {
        const auto value = t->get_vid_scale_screen_height_eval_str(d);
        spin_expr_set(s->spin_screen_height, value, d);
    }
    {
        const auto value = t->get_vid_scale_quality(d);
        s->set_scale_quality(value, d);
    }
    {
        const auto value = t->get_vid_scale_conform_mult_4(d);
        s->set_conform_mult_4(value, d);
    }
    ViewVideoMetadataParams* m = v->metadata;
    {
        const auto value = t->get_metadata_tc_mode(d);
        m->set_tc_mode(value, d);
    }
    {
        const auto value = t->get_metadata_tc_force_drop_frame(d);
        m->set_force_drop_frame(value, d);
    }
    {
        const auto value = t->get_metadata_start_tc_force(d);
        m->set_start_tc(value, d);
    }
    {
        const auto value = t->get_metadata_write_crop_box_metadata(d);
        m->set_write_crop_box(value, d);
    }

    // Video naming.
    ViewVideoNamingParams* vn = v->naming;
    vn->set_has_custom_path(t->has_hap_custom_path());
    {
        const auto value = t->get_naming_video_hap_folder_mode(d);
        vn->target_folder->set_folder_mode(value, d);
    }
    {
        const auto value = int32_t(t->get_naming_video_hap_nb_src_folders_to_keep_ignore(d));
        vn->target_folder->set_nb_src_folders(value, d);
    }
    {
        const auto value = t->get_naming_video_hap_keep_folder_hierarchy_mode(d);
        vn->target_folder->set_keep_folder_hierarchy_mode(value, d);
    }
    {
        const auto value = t->get_naming_video_hap_custom_folder(d);
        vn->target_folder->set_custom_folder(value, d);
    }
    {
        const auto value = t->get_naming_video_hap_naming_mask(d);
        vn->set_naming_mask(value, d);
    }
    {
        const auto value = t->get_naming_video_hap_enabled_txt_replace(d);
        vn->txt_replace->set_enabled_txt_replace(value, d);
    }
    {
        const auto value = t->get_naming_video_hap_force_upper_case(d);
        vn->txt_replace->set_force_upper_case(value, d);
    }
    {
        const auto value = t->get_naming_video_hap_space_char_process(d);
        vn->txt_replace->set_space_char_process(value, d);
    }
    {
        const QList<SettingNamingSrcNameTxtReplace*> rules = t->get_naming_video_hap_txt_replace_items(d);
        if (d)
            vn->txt_replace->set_multiple_values();
        else
            vn->txt_replace->set_txt_replace_items(rules);
    }
    {
        const auto value = t->get_naming_video_hap_keep_versioning_at_end(d);
        vn->set_keep_versioning_at_end(value, d);
    }

    // Audio.
    {
        const auto value = t->get_aud_enable_audio(d);
        a->set_aud_enable_audio(value, d);
    }
    {
        const auto value = t->get_aud_frequency(d);
        a->set_aud_frequency(value, d);
    }
    {
        const auto value = t->get_aud_quantif(d);
        a->set_aud_quantif(value, d);
    }
    {
        const auto value = t->get_aud_gain_mode(d);
        a->set_aud_gain_mode(value, d);
    }
    {
        const auto value = t->get_aud_set_gain_val(d);
        a->set_aud_set_gain_val(value, d);
    }
    {
        const auto value = t->get_aud_set_gain_val_eval_str(d);
        a->set_aud_set_gain_val_eval_str(value, d);
    }
    {
        const auto value = t->get_aud_true_peak_val(d);
        a->set_aud_true_peak_val(value, d);
    }
    {
        const auto value = t->get_aud_true_peak_val_eval_str(d);
        a->set_aud_true_peak_val_eval_str(value, d);
    }
    {
        const auto value = t->get_aud_target_loudness_val(d);
        a->set_aud_target_loudness_val(value, d);
    }
    {
        const auto value = t->get_aud_target_loudness_val_eval_str(d);
        a->set_aud_target_loudness_val_eval_str(value, d);
    }
    {
        const auto value = t->get_aud_embed_in_hap(d);
        a->set_aud_embed_in_hap(value, d);
    }
    {
        const auto value = t->get_aud_write_wav_file(d);
        a->set_aud_write_wav_file(value, d);
    }
    {
        const auto value = t->get_aud_write_multi_mono_file(d);
        a->set_aud_write_multi_mono_file(value, d);
    }
    {
        const auto value = t->get_aud_multi_mono_suffix(d);
        a->set_aud_multi_mono_suffix(value, d);
    }
    {
        const auto value = t->get_aud_ignore_silent_track(d);
        a->set_aud_ignore_silent_track(value, d);
    }
    ViewAudioNamingParams* an = a->naming_group;
    an->set_has_custom_path(t->has_wav_custom_path());
    {
        const auto value = t->get_naming_audio_wav_folder_mode(d);
        an->target_folder->set_folder_mode(value, d);
    }
    {
        const auto value = int32_t(t->get_naming_audio_wav_nb_src_folders_to_keep_ignore(d));
        an->target_folder->set_nb_src_folders(value, d);
    }
    {
        const auto value = t->get_naming_audio_wav_keep_folder_hierarchy_mode(d);
        an->target_folder->set_keep_folder_hierarchy_mode(value, d);
    }
    {
        const auto value = t->get_naming_audio_wav_custom_folder(d);
        an->target_folder->set_custom_folder(value, d);
    }
    {
        const auto value = t->get_naming_audio_wav_naming_mask(d);
        an->set_naming_mask(value, d);
    }
    {
        const auto value = t->get_nam_use_video_hap_for_wav(d);
        an->set_use_video_hap_name(value, d);
    }
    {
        const auto value = t->get_naming_audio_wav_enabled_txt_replace(d);
        an->txt_replace->set_enabled_txt_replace(value, d);
    }
    {
        const auto value = t->get_naming_audio_wav_force_upper_case(d);
        an->txt_replace->set_force_upper_case(value, d);
    }
    {
        const auto value = t->get_naming_audio_wav_space_char_process(d);
        an->txt_replace->set_space_char_process(value, d);
    }
    {
        const QList<SettingNamingSrcNameTxtReplace*> rules = t->get_naming_audio_wav_txt_replace_items(d);
        if (d)
            an->txt_replace->set_multiple_values();
        else
            an->txt_replace->set_txt_replace_items(rules);
    }
    {
        const auto value = t->get_naming_audio_wav_keep_versioning_at_end(d);
        an->set_keep_versioning_at_end(value, d);
    }

    // Derived states.
    v->transform->set_transform_available(t->is_global_transform_available());
    s->set_crop_disables_scaling(t->crop_disables_custom_scaling());
    v->set_scale_link_enabled(t->has_common_scaled_size());
    v->apply_enable_video();
    a->update_enabled_states();
    v->update_geometry();
    a->update_geometry();
    info_preview->info_list->set_tasks(tasks);
}

void DialogTaskParams::apply_views_to_tasks()
{
    if (!task_list || tasks.isEmpty())
        return;
    RqTaskList* t = task_list;
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
    ViewTaskFileInterpret* fi = mapping_interpret->interpret;
    bool m = false;

    uint32_t u = fi->get_interpret_fps(m);
    t->set_src_interpret_fps(u, m);
    const double fps = fi->get_custom_fps(m);
    t->set_src_custom_fps(fps, m);
    QString text = fi->get_custom_fps_eval_str(m);
    t->set_src_custom_fps_eval_str(text, m);
    u = fi->get_alpha_mode(m);
    t->set_src_alpha_mode(u, m);
    u = fi->get_video_range(m);
    t->set_src_video_range(u, m);

    bool b = v->get_enable_video(m);
    t->set_vid_enable_video(b, m);
    b = v->main->get_enable_smart_render(m);
    t->set_vid_enable_smart_render(b, m);
    u = v->main->get_alpha_mode(m);
    t->set_vid_alpha_mode(u, m);
    u = v->main->get_codec(m);
    t->set_vid_codec_hap(u, m);
    u = v->main->get_quality(m);
    t->set_vid_hap_quality(u, m);
    b = v->main->get_enable_snappy(m);
    t->set_vid_enable_snappy(b, m);
    const int32_t chunks = v->main->get_chunks(m);
    t->set_vid_chunks(uint32_t(std::max(0, chunks)), m);
    text = v->main->get_chunks_eval_str(m);
    t->set_vid_chunks_eval_str(text, m);
    u = v->main->get_fps_mode(m);
    t->set_vid_fps_mode(u, m);
    u = v->main->get_fps_custom(m);
    t->set_vid_fps_custom(u, m);
    u = v->alpha_conversion->get_alpha_conversion(m);
    t->set_vid_alpha_conversion(u, m);

    // Crop.
    ViewVideoCropParams* c = v->crop;
    ViewCropValues* cv = c->crop_values;
    bool mode_mixed = false;
    const uint32_t mode = c->get_crop_mode(mode_mixed);
    t->set_crop_mode(mode, mode_mixed);
    if (!mode_mixed) {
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
        switch (mode) {
        case CropModeEffective_OriginAndSize:
            num(cv->spin_top, &RqTaskList::set_crop_top);
            num(cv->spin_left, &RqTaskList::set_crop_left);
            expr(cv->spin_top, &RqTaskList::set_crop_top_eval_str);
            expr(cv->spin_left, &RqTaskList::set_crop_left_eval_str);
            b = c->get_crop_to_multiple_4(m);
            t->set_vid_crop_to_multiple_4(b, m);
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
            b = c->get_crop_to_multiple_4(m);
            t->set_vid_crop_to_multiple_4(b, m);
            num(cv->spin_bottom, &RqTaskList::set_crop_bottom);
            num(cv->spin_right, &RqTaskList::set_crop_right);
            expr(cv->spin_bottom, &RqTaskList::set_crop_bottom_eval_str);
            expr(cv->spin_right, &RqTaskList::set_crop_right_eval_str);
            break;
        case CropModeEffective_ScreenRatio:
            b = c->get_crop_to_multiple_4(m);
            t->set_vid_crop_to_multiple_4(b, m);
            b = c->get_scale_to_screen(m);
            t->set_vid_crop_scale_to_screen_res(b, m);
            num(cv->spin_screen_width, &RqTaskList::set_crop_screen_width);
            num(cv->spin_screen_height, &RqTaskList::set_crop_screen_height);
            expr(cv->spin_screen_width, &RqTaskList::set_crop_screen_width_eval_str);
            expr(cv->spin_screen_height, &RqTaskList::set_crop_screen_height_eval_str);
            break;
        case CropModeEffective_Autocrop:
            b = c->autocrop->get_left(m);
            t->set_vid_auto_crop_left(b, m);
            b = c->autocrop->get_top(m);
            t->set_vid_auto_crop_top(b, m);
            b = c->autocrop->get_right(m);
            t->set_vid_auto_crop_right(b, m);
            b = c->autocrop->get_bottom(m);
            t->set_vid_auto_crop_bottom(b, m);
            break;
        case CropModeEffective_Multicrop: {
            const QList<CropItem*> items = c->multicrop->get_items(m);
            if (!items.isEmpty() || m)
                t->set_multicrop_items(items, m);
            break;
        }
        default:
            break;
        }
    }
    u = v->transform->get_transform(m);
    t->set_vid_transform_mode(u, m);
    ViewVideoScaleParams* s = v->scale;
    u = s->get_scale_mode(m);
    t->set_vid_scale_mode(int32_t(u), m);
    b = s->get_link_ratio(m);
    t->set_vid_enable_scale_link_ratio(b, m);
    auto scale_expr = [&](void (RqTaskList::*set)(const QString&, bool), ViewSpinBoxIntEval* box) {
        bool mm = false;
        const QString e = spin_expr(box, mm);
        (t->*set)(e, mm);
    };
    {
        bool mm = false;
        int32_t val = spin_int(s->spin_width, mm);
        t->set_vid_scale_width(uint32_t(std::max(0, val)), mm);
        val = spin_int(s->spin_height, mm);
        t->set_vid_scale_height(uint32_t(std::max(0, val)), mm);
        scale_expr(&RqTaskList::set_vid_scale_width_eval_str, s->spin_width);
        scale_expr(&RqTaskList::set_vid_scale_height_eval_str, s->spin_height);
        val = spin_int(s->spin_screen_width, mm);
        t->set_vid_scale_screen_width(uint32_t(std::max(0, val)), mm);
        val = spin_int(s->spin_screen_height, mm);
        t->set_vid_scale_screen_height(uint32_t(std::max(0, val)), mm);
        scale_expr(&RqTaskList::set_vid_scale_screen_width_eval_str, s->spin_screen_width);
        scale_expr(&RqTaskList::set_vid_scale_screen_height_eval_str, s->spin_screen_height);
    }
    u = s->get_scale_quality(m);
    t->set_vid_scale_quality(u, m);
    b = s->get_conform_mult_4(m);
    t->set_vid_scale_conform_mult_4(b, m);
    ViewVideoMetadataParams* md = v->metadata;
    u = md->get_tc_mode(m);
    t->set_metadata_tc_mode(u, m);
    b = md->get_force_drop_frame(m);
    t->set_metadata_tc_force_drop_frame(b, m);
    text = md->get_start_tc(m);
    t->set_metadata_start_tc_force(text, m);
    b = md->get_write_crop_box(m);
    t->set_metadata_write_crop_box_metadata(b, m);

    ViewVideoNamingParams* vn = v->naming;
    u = vn->target_folder->get_folder_mode(m);
    t->set_naming_video_hap_folder_mode(u, m);
    const int32_t nb = vn->target_folder->get_nb_src_folders(m);
    t->set_naming_video_hap_nb_src_folders_to_keep_ignore(uint32_t(std::max(0, nb)), m);
    u = vn->target_folder->get_keep_folder_hierarchy_mode(m);
    t->set_naming_video_hap_keep_folder_hierarchy_mode(u, m);
    text = vn->target_folder->get_custom_folder(m);
    t->set_naming_video_hap_custom_folder(text, m);
    text = vn->get_naming_mask(m);
    t->set_naming_video_hap_naming_mask(text, m);
    b = vn->txt_replace->get_enabled_txt_replace(m);
    t->set_naming_video_hap_enabled_txt_replace(b, m);
    b = vn->txt_replace->get_force_upper_case(m);
    t->set_naming_video_hap_force_upper_case(b, m);
    u = vn->txt_replace->get_space_char_process(m);
    t->set_naming_video_hap_space_char_process(u, m);
    {
        const QList<SettingNamingSrcNameTxtReplace*> rules = vn->txt_replace->get_txt_replace_items(m);
        t->set_naming_video_hap_txt_replace_items(rules, m);
    }
    b = vn->get_keep_versioning_at_end(m);
    t->set_naming_video_hap_keep_versioning_at_end(b, m);

    b = a->get_aud_enable_audio(m);
    t->set_aud_enable_audio(b, m);
    u = a->get_aud_frequency(m);
    t->set_aud_frequency(u, m);
    u = a->get_aud_quantif(m);
    t->set_aud_quantif(u, m);
    u = a->get_aud_gain_mode(m);
    t->set_aud_gain_mode(u, m);
    float f = a->get_aud_set_gain_val(m);
    t->set_aud_set_gain_val(f, m);
    text = a->get_aud_set_gain_val_eval_str(m);
    t->set_aud_set_gain_val_eval_str(text, m);
    f = a->get_aud_true_peak_val(m);
    t->set_aud_true_peak_val(f, m);
    text = a->get_aud_true_peak_val_eval_str(m);
    t->set_aud_true_peak_val_eval_str(text, m);
    f = a->get_aud_target_loudness_val(m);
    t->set_aud_target_loudness_val(f, m);
    text = a->get_aud_target_loudness_val_eval_str(m);
    t->set_aud_target_loudness_val_eval_str(text, m);
    b = a->get_aud_embed_in_hap(m);
    t->set_aud_embed_in_hap(b, m);
    b = a->get_aud_write_wav_file(m);
    t->set_aud_write_wav_file(b, m);
    b = a->get_aud_write_multi_mono_file(m);
    t->set_aud_write_multi_mono_file(b, m);
    u = a->get_aud_multi_mono_suffix(m);
    t->set_aud_multi_mono_suffix(u, m);
    b = a->get_aud_ignore_silent_track(m);
    t->set_aud_ignore_silent_track(b, m);

    ViewAudioNamingParams* an = a->naming_group;
    u = an->target_folder->get_folder_mode(m);
    t->set_naming_audio_wav_folder_mode(u, m);
    const int32_t nbw = an->target_folder->get_nb_src_folders(m);
    t->set_naming_audio_wav_nb_src_folders_to_keep_ignore(uint32_t(std::max(0, nbw)), m);
    u = an->target_folder->get_keep_folder_hierarchy_mode(m);
    t->set_naming_audio_wav_keep_folder_hierarchy_mode(u, m);
    text = an->target_folder->get_custom_folder(m);
    t->set_naming_audio_wav_custom_folder(text, m);
    text = an->get_naming_mask(m);
    t->set_naming_audio_wav_naming_mask(text, m);
    b = an->txt_replace->get_enabled_txt_replace(m);
    t->set_naming_audio_wav_enabled_txt_replace(b, m);
    b = an->txt_replace->get_force_upper_case(m);
    t->set_naming_audio_wav_force_upper_case(b, m);
    u = an->txt_replace->get_space_char_process(m);
    t->set_naming_audio_wav_space_char_process(u, m);
    {
        const QList<SettingNamingSrcNameTxtReplace*> rules = an->txt_replace->get_txt_replace_items(m);
        t->set_naming_audio_wav_txt_replace_items(rules, m);
    }
    b = an->get_use_video_hap_name(m);
    t->set_nam_use_video_hap_for_wav(b, m);
    b = an->get_keep_versioning_at_end(m);
    t->set_naming_audio_wav_keep_versioning_at_end(b, m);

    if (!named_preset_shown)
        t->clear_setting_names();
}

void DialogTaskParams::refresh_after_edit()
{
    if (!task_list || tasks.isEmpty())
        return;
    apply_views_to_tasks();
    task_list->validate_all_tasks();
    task_list->update_common_result_flags();
    ViewTaskParamVideoHap* v = params_tabs->video_page;
    ViewTaskParamAudio* a = params_tabs->audio_page;
    bool d = false;
    const bool quality = task_list->is_hap_quality_available(d);
    v->set_quality_enabled(quality);

    RqTask* first = tasks.first();
    const bool single = tasks.size() == 1;
    const QString multiple = kMultipleTasks;
    if (single) {
        v->set_main_info(first->smart_render_note);
        v->crop->set_crop_message(first->crop_note, first->crop_invalid);
        v->transform->set_info(first->transform_note);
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
        v->naming->set_names({});
        a->naming_group->set_names({});
    }
    a->update_enabled_states();
    v->update_geometry();
    a->update_geometry();
    refresh_views_from_tasks();
    bind_preview();
}

// ---------------------------------------------------------------- edits

void DialogTaskParams::mark_edited()
{
    if (named_preset_shown) {
        named_preset_shown = false;
        preset_bar->select_preset(QString());
    }
}

void DialogTaskParams::DialogParamsRefresh_NeedPreviewRefresh()
{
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
    switch (tag) {
    case 21:
    case 22:
        v->crop->multicrop->apply_combos();
        [[fallthrough]];
    case 1: case 2: case 4: case 6: case 8: case 12: case 13: case 20:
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
        apply_chosen_preset();
        refresh_after_edit();
        return;
    case 201:
        apply_ui_mode();
        relayout();
        return;
    case 300:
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
    if (!preset)
        return;
    task_list->apply_setting(*preset);
    refresh_views_from_tasks();
    preset_bar->select_preset(name);
    named_preset_shown = true;
    global_settings->set_last_setting(preset);
}

void DialogTaskParams::DialogParamsRefreshActiveCrop()
{
    refresh_views_from_tasks();
    DialogParamsRefresh_NeedPreviewRefresh();
}

void DialogTaskParams::DialogParamsUpdateAfterCropSelection()
{
    bool differ = false;
    const uint32_t mode = task_list ? task_list->get_effective_crop_mode(differ) : 0;
    if (differ) {
        editor_log("DEV ?? : Refresh activ crop multitask");
        return;
    }
    if (mode == CropModeEffective_Multicrop)
        refresh_views_from_tasks();
    DialogParamsRefresh_NeedPreviewRefresh();
}

void DialogTaskParams::DialogParamsRefresh_NeedRefreshGpuPvw()
{
    bind_preview();
}

void DialogTaskParams::ViewTaskMappingAudio_Change()
{
    refresh_after_edit();
}

void DialogTaskParams::ViewTaskMappingTracksChange()
{
    info_preview->info_list->set_tasks(tasks);
    refresh_after_edit();
}

void DialogTaskParams::ViewVideoNamingParams_reset_custom_name()
{
    task_list->reset_hap_custom_paths();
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
    if (tag != 1) {
        editor_log(QString("Unknown sender tag : %1").arg(tag));
        return;
    }
    if (!info_preview->preview)
        return;
    info_preview->preview->set_preview_active(indexBtnSender == 1);
    if (indexBtnSender == 1)
        bind_preview();
}

// ---------------------------------------------------------------- combo popups

void DialogTaskParams::close_popup()
{
    if (sub_menu) {
        sub_menu->hide();
        sub_menu->deleteLater();
        sub_menu = nullptr;
    }
}

void DialogTaskParams::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource)
{
    close_popup();
    const QRect frame = frameGeometry();
    sub_menu = new ViewItemsSubMenu(this, QRect(0, 0, frame.width(), frame.height()), datasource);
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
    ViewCombobox2_ValueChanged(tag);
    close_popup();
}

// ---------------------------------------------------------------- save and cancel

void DialogTaskParams::close_dialog_ok()
{
    if (replied_)
        return;
    global_settings->edit_task->ui_mode = mode_selector->get_mode();
    apply_views_to_tasks();
    if (info_preview->preview)
        info_preview->preview->save_view_settings();
    for (ViewClosableParams* g : remembered_groups()) {
        if (g->group_tag.isEmpty()) {
            editor_log("Unset group identifier, for settings save");
            continue;
        }
        global_settings->set_ui_bool_setting(!g->is_closed(), g->group_tag);
    }
    if (global_settings->ui_remember_windows_view_settings) {
        global_settings->ui_double_states.set_value(main_split->get_ratio(), main_split->split_name);
        global_settings->ui_double_states.set_value(left_split->get_ratio(), left_split->split_name);
        QWidget* top = window();
        if (top->windowHandle())
            global_settings->set_edit_task_panel_settings(create_panel_settings(global_settings, top->windowHandle()));
    }
    editor_log("End save settings");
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
        replied_ = true;
        emit clic_btn_dialog_2(senderTag);
    }
    QWidget::closeEvent(event);
}

void DialogTaskParams::reject()
{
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
    drop_later(ask_dialog);
    ask_dialog = new DialogAsk(this, question, {"Ok", "Cancel"});
    if (fixed_height > 0)
        ask_dialog->set_fixed_height(fixed_height);
    return ask_dialog;
}

// Presets ----------------------------------------------------------------

void DialogTaskParams::ViewPreset_ClicSave()
{
    const QString shown = preset_bar->get_current_preset_name();
    const QString proposed = (shown.isEmpty() || shown == "Custom") ? QString() : QString("%1 copy").arg(shown);
    pending_preset_name.clear();
    drop_later(name_dialog);
    name_dialog = new DialogSavePresetName(this, global_settings->presets->get_preset_names(), proposed);
    connect(name_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogTaskParams::save_preset_with_entered_name);
    connect(name_dialog, &BaseDialog::clic_btn_dialog_2, this, [this] { drop_later(name_dialog); });
    BaseDialog::show_dialog(name_dialog, false);
}

void DialogTaskParams::save_preset_with_entered_name()
{
    if (!name_dialog)
        return;
    pending_preset_name = name_dialog->get_text();
    bool exists = false;
    const bool acceptable = global_settings->presets->check_preset_name(pending_preset_name, &exists);
    drop_later(name_dialog);
    const QString name = pending_preset_name;
    if (name == "Custom") {
        show_message(QString("Invalid preset name : %1 (reserved name)").arg("Custom"));
        pending_preset_name.clear();
        return;
    }
    if (name.isEmpty()) {
        show_message("Empty preset name");
        return;
    }
    if (!acceptable) {
        show_message(QString("Invalid preset name : %1").arg(name));
        pending_preset_name.clear();
        return;
    }
    if (exists) {
        DialogAsk* q = ask(QString("Preset '%1' already exists. Do you really want to overwrite it ?").arg(name));
        connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
            save_preset_as(pending_preset_name);
            ViewCombobox2_ValueChanged(200);
            pending_preset_name.clear();
            drop_later(ask_dialog);
        });
        connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
            pending_preset_name.clear();
            drop_later(ask_dialog);
        });
        BaseDialog::show_dialog(q, false);
        return;
    }
    save_preset_as(name);
    ViewCombobox2_ValueChanged(200);
}

void DialogTaskParams::save_preset_as(const QString& name)
{
    if (tasks.isEmpty())
        return;
    Setting copy(nullptr, *tasks.first()->setting);
    copy.name = name;
    if (!global_settings->presets->add_preset(copy, true)) {
        show_message(global_settings->presets->errors.join("\n"));
        return;
    }
    preset_bar->select_preset(name);
    presets_modified = true;
    named_preset_shown = true;
}

void DialogTaskParams::ViewPreset_ClicDelete()
{
    pending_preset_name = preset_bar->get_current_preset_name();
    if (!global_settings->presets->contains_preset(pending_preset_name)) {
        pending_preset_name.clear();
        return;
    }
    DialogAsk* q =
        ask(QString("Do you really want to delete preset '%1' (it can't be cancel)").arg(pending_preset_name));
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
        global_settings->presets->remove_preset(pending_preset_name);
        presets_modified = true;
        task_list->clear_setting_names();
        preset_bar->select_preset(QString());
        pending_preset_name.clear();
        drop_later(ask_dialog);
    });
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
        pending_preset_name.clear();
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}

void DialogTaskParams::ViewPreset_ClicExport()
{
    if (global_settings->presets->is_empty()) {
        show_message("Can't export presets (presets list is empty)");
        return;
    }
    drop_later(import_export_dialog);
    import_export_dialog = new DialogImportExportPresets(this, 600, 500, global_settings);
    connect(import_export_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogTaskParams::export_checked_presets);
    connect(import_export_dialog, &BaseDialog::clic_btn_dialog_2, this,
            [this] { drop_later(import_export_dialog); });
    BaseDialog::show_dialog(import_export_dialog, false);
}

void DialogTaskParams::export_checked_presets()
{
    if (!import_export_dialog)
        return;
    SettingsList* checked = import_export_dialog->get_checked_presets();
    const bool empty = checked->is_empty();
    checked->presets.clear();
    delete checked;
    if (empty) {
        drop_later(import_export_dialog);
        show_message("Can't export presets (no preset selected)");
        return;
    }
    drop_later(export_file_dialog);
    export_file_dialog = new QFileDialog(this, "Save Presets", QString(),
                                         QString("Vantorel Presets (*.%1)").arg(kPresetExt));
    export_file_dialog->setSupportedSchemes({"file"});
    export_file_dialog->setAcceptMode(QFileDialog::AcceptSave);
    export_file_dialog->setDirectory(desktop_folder());
    export_file_dialog->selectFile(QString("Vantorel_Presets.%1").arg(kPresetExt));
    export_file_dialog->setFileMode(QFileDialog::AnyFile);
    connect(export_file_dialog, &QDialog::finished, this, &DialogTaskParams::act_dialog_select_export_preset_file);
    export_file_dialog->setModal(true);
    export_file_dialog->show();
}

void DialogTaskParams::act_dialog_select_export_preset_file(int result)
{
    if (result == 1 && export_file_dialog && import_export_dialog) {
        editor_log("Clic accept new file");
        const QStringList files = export_file_dialog->selectedFiles();
        if (!files.isEmpty()) {
            SettingsList* checked = import_export_dialog->get_checked_presets();
            if (checked->write_presets_file(files.first()))
                reveal_file_in_browser(files.first());
            else
                show_message("Fail to write presets file");
            checked->presets.clear();
            delete checked;
        }
    }
    drop_later(export_file_dialog);
    drop_later(import_export_dialog);
}

void DialogTaskParams::ViewPreset_ClicImport()
{
    drop_later(import_file_dialog);
    import_file_dialog = new QFileDialog(this, "Import presets", QString(),
                                         QString("Vantorel Presets (*.%1)").arg(kPresetExt));
    import_file_dialog->setSupportedSchemes({"file"});
    import_file_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    import_file_dialog->setDirectory(desktop_folder());
    import_file_dialog->selectFile(QString("Vantorel_Presets.%1").arg(kPresetExt));
    import_file_dialog->setFileMode(QFileDialog::AnyFile);
    connect(import_file_dialog, &QDialog::finished, this, &DialogTaskParams::act_dialog_select_import_preset_file);
    import_file_dialog->setModal(true);
    import_file_dialog->show();
}

void DialogTaskParams::act_dialog_select_import_preset_file(int result)
{
    if (result == 1 && import_file_dialog && !import_file_dialog->selectedFiles().isEmpty()) {
        delete imported_presets;
        imported_presets = new SettingsList(nullptr, QString());
        imported_presets->read_presets_file(import_file_dialog->selectedFiles().first());
        if (imported_presets->is_empty()) {
            delete imported_presets;
            imported_presets = nullptr;
            show_message("Can't found valid preset in the file");
        } else {
            drop_later(import_export_dialog);
            import_export_dialog = new DialogImportExportPresets(this, 600, 500, global_settings, imported_presets);
            connect(import_export_dialog, &BaseDialog::clic_btn_dialog_1, this,
                    &DialogTaskParams::import_checked_presets);
            connect(import_export_dialog, &BaseDialog::clic_btn_dialog_2, this,
                    [this] { drop_later(import_export_dialog); });
            BaseDialog::show_dialog(import_export_dialog, false);
        }
    }
    drop_later(import_file_dialog);
}

void DialogTaskParams::import_checked_presets()
{
    if (!import_export_dialog)
        return;
    SettingsList* checked = import_export_dialog->get_checked_presets();
    auto free_checked = [](SettingsList* list) {
        list->presets.clear();
        delete list;
    };
    if (checked->is_empty()) {
        free_checked(checked);
        drop_later(import_export_dialog);
        show_message("No presets selected");
        return;
    }
    auto do_import = [this](SettingsList* list) {
        if (!global_settings->presets->import_presets(*list) && !global_settings->presets->errors.isEmpty())
            show_logs("Import error(s)", global_settings->presets->errors);
        preset_bar->refresh_preset_list();
        presets_modified = true;
    };
    if (global_settings->presets->contains_any_of(*checked)) {
        free_checked(checked);
        DialogAsk* q = ask("Preset(s) with same name will be overwrite. Do you really want to continue (it can't be "
                           "cancel) ?");
        connect(q, &BaseDialog::clic_btn_dialog_1, this, [this, do_import, free_checked] {
            if (import_export_dialog) {
                SettingsList* again = import_export_dialog->get_checked_presets();
                do_import(again);
                free_checked(again);
            }
            drop_later(import_export_dialog);
            drop_later(ask_dialog);
        });
        connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
            drop_later(import_export_dialog);
            drop_later(ask_dialog);
        });
        BaseDialog::show_dialog(q, false);
        return;
    }
    do_import(checked);
    free_checked(checked);
    drop_later(import_export_dialog);
}

// Multicrop ----------------------------------------------------------------

void DialogTaskParams::ViewMultiCrop_ClicAutoSplit()
{
    drop_later(autosplit_dialog);
    autosplit_dialog = new DialogCropAutoSplit(this, 650, 650, uint32_t(std::max(0, task_list->common_src_width)),
                                               uint32_t(std::max(0, task_list->common_src_height)),
                                               global_settings->crop_divide);
    connect(autosplit_dialog, &BaseDialog::clic_btn_dialog_1, this, &DialogTaskParams::apply_autosplit_result);
    connect(autosplit_dialog, &BaseDialog::clic_btn_dialog_2, this, [this] { drop_later(autosplit_dialog); });
    BaseDialog::show_dialog(autosplit_dialog, false);
}

void DialogTaskParams::apply_autosplit_result()
{
    if (!autosplit_dialog)
        return;
    if (autosplit_dialog->get_crop_items().isEmpty()) {
        editor_log("DEV ?? : No crop item in close dialog");
        return;
    }
    DialogAsk* q = ask("New crop items will overwrite existing one.\nDo you really want to continue (it can't be "
                       "cancel) ?",
                       120);
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
        if (autosplit_dialog) {
            ViewMultiCropParams* mc = params_tabs->video_page->crop->multicrop;
            mc->set_multiple_files(false);
            mc->set_items(autosplit_dialog->get_crop_items());
            mc->refresh();
            refresh_after_edit();
        }
        drop_later(autosplit_dialog);
        drop_later(ask_dialog);
    });
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
        drop_later(autosplit_dialog);
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}

void DialogTaskParams::ViewMultiCrop_ClicImport()
{
    const QString path = kit_desktop().choose_open_file(
        this, "Import", QString(), "All supported files (*.json *.csv);;JSON file (*.json);;CSV file (*.csv)");
    if (path.isEmpty())
        return;
    delete imported_crop_items;
    imported_crop_items = new CropItemList(this);
    if (!imported_crop_items->read_file(path)) {
        show_logs("Import error(s)", imported_crop_items->errors);
        return;
    }
    if (imported_crop_items->items.isEmpty()) {
        editor_log("DEV ?? : No crop item, in crop list after import succes");
        return;
    }
    DialogAsk* q = ask("New crop items will overwrite existing one.\nDo you really want to continue (it can't be "
                       "cancel) ?",
                       120);
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this] {
        if (!imported_crop_items) {
            editor_log("error crop item list import null");
        } else {
            ViewMultiCropParams* mc = params_tabs->video_page->crop->multicrop;
            mc->set_multiple_files(false);
            mc->set_items(imported_crop_items->items);
            mc->refresh();
            refresh_after_edit();
            delete imported_crop_items;
            imported_crop_items = nullptr;
        }
        drop_later(ask_dialog);
    });
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this] {
        delete imported_crop_items;
        imported_crop_items = nullptr;
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}

void DialogTaskParams::ViewMultiCrop_ClicExport()
{
    const QString proposed = QDir::cleanPath(desktop_folder() + QDir::separator() + "Vantorel_MulticropItems.json");
    const QString path =
        kit_desktop().choose_save_file(this, tr("Export"), proposed, "JSON file (*.json);;CSV file (*.csv)");
    if (path.isEmpty())
        return;
    export_multicrop_items_to_file(path);
}

void DialogTaskParams::export_multicrop_items_to_file(const QString& path)
{
    bool differ = false;
    const QList<CropItem*> items = task_list->get_crop_items(differ);
    if (differ) {
        show_message("Error : can't export multicrop items as file for multiple files");
        return;
    }
    if (items.isEmpty()) {
        show_message("Error : can't export no multicrop items");
        return;
    }
    CropItemList list(nullptr);
    list.set_items(items);
    if (list.write_file(path))
        reveal_file_in_browser(path);
    else
        show_logs("Export error(s)", list.errors);
}

// Source-text replacement ----------------------------------------------------------------

void DialogTaskParams::ViewSrcTextReplacement_ClicExport(bool isVideoNaming)
{
    const QString proposed =
        QDir::cleanPath(desktop_folder() + QDir::separator() + "Vantorel_SrcTextReplacement.json");
    const QString path = kit_desktop().choose_save_file(this, tr("Export"), proposed, "JSON file (*.json)");
    if (path.isEmpty())
        return;
    act_write_naming_src_text_replacement_items_to_file(path, isVideoNaming);
}

void DialogTaskParams::act_write_naming_src_text_replacement_items_to_file(QString filepath, bool nIsVideo)
{
    bool differ = false;
    const QList<SettingNamingSrcNameTxtReplace*> rules = nIsVideo
        ? task_list->get_naming_video_hap_txt_replace_items(differ)
        : task_list->get_naming_audio_wav_txt_replace_items(differ);
    if (differ) {
        show_message("Error : can't export items as file for multiple files");
        return;
    }
    if (rules.isEmpty()) {
        show_message("Error : can't export no items");
        return;
    }
    auto* list = new SettingNamingSrcNameTxtReplaceList(this);
    list->set_items(rules);
    if (list->write_file(filepath))
        reveal_file_in_browser(filepath);
    else
        show_logs("Export error(s)", list->get_errors());
    list->deleteLater();
}

void DialogTaskParams::ViewSrcTextReplacement_ClicImport(bool isVideoNaming)
{
    const QString path =
        kit_desktop().choose_open_file(this, "Import", QString(), "All supported files (*.json);;JSON file (*.json)");
    if (path.isEmpty())
        return;
    auto* list = new SettingNamingSrcNameTxtReplaceList(this);
    if (!list->read_file(path)) {
        show_logs("Import error(s)", list->get_errors());
        list->deleteLater();
        return;
    }
    if (list->get_items().isEmpty()) {
        editor_log("DEV ?? : No crop item, in crop list after import succes");
        list->deleteLater();
        return;
    }
    DialogAsk* q =
        ask("New items will overwrite existing one. Do you really want to continue (it can't be cancel) ?", 120);
    connect(q, &BaseDialog::clic_btn_dialog_1, this, [this, list, isVideoNaming] {
        ViewTaskParamVideoHap* v = params_tabs->video_page;
        ViewSrcTextReplacement* view =
            isVideoNaming ? v->naming->txt_replace : params_tabs->audio_page->naming_group->txt_replace;
        view->set_txt_replace_items(list->get_items());
        list->deleteLater();
        refresh_after_edit();
        drop_later(ask_dialog);
    });
    connect(q, &BaseDialog::clic_btn_dialog_2, this, [this, list] {
        list->deleteLater();
        drop_later(ask_dialog);
    });
    BaseDialog::show_dialog(q, false);
}

// Snapshots ----------------------------------------------------------------

void DialogTaskParams::ViewTaskPvwDelegate_ShowSnapshotParams()
{
    editor_log("SHow dialog snapshot params");
    drop_later(snapshot_dialog);
    snapshot_dialog = new DialogSnapshotParams(this, global_settings);
    BaseDialog::show_dialog(snapshot_dialog, false);
}

void DialogTaskParams::ViewTaskPvwDelegate_ShowInfoMsgSnapshot(const QString& text)
{
    drop_later(msg_dialog);
    msg_dialog = new DialogSimpleMsg(nullptr, text);
    msg_dialog->set_fixed_height(125);
    BaseDialog::show_dialog(msg_dialog, true);
}
