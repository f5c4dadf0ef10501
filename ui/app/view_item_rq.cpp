#include "ui/app/view_item_rq.h"

#include "queue/progress_report.h"
#include "queue/rq_task.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_simple_image.h"

#include <QApplication>
#include <QDebug>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>

namespace {

const QString kRsc = ":/Rsc/RESSOURCES_UI/";
constexpr uint32_t kPresetComboTag = 1;
constexpr int kTriangleSide = 21;
constexpr int kNarrowWidth = 470;

QString rsc(const char* name)
{
    return kRsc + QLatin1String(name);
}

// The picture of a shown state; empty for none.
QString state_image_of(int32_t state, uint32_t task_state)
{
    switch (state) {
    case RqTaskState_Waiting:
    case RqTaskState_Held:
        return QString();
    case RqTaskState_Processing:
        return rsc("PLAY.png");
    case RqTaskState_Paused:
        qDebug() << "State pause refresh----------";
        return rsc("PAUSE.png");
    case RqTaskState_Canceled:
    case RqTaskState_Stopped:
        return rsc("STATE_ENDED_CANCEL.png");
    case RqTaskState_Done:
        return rsc("STATE_ENDED_SUCCES.png");
    case RqTaskState_DoneWithWarnings:
        return rsc("STATE_ENDED_WARNING.png");
    case RqTaskState_Error:
        return rsc("STATE_ENDED_ERROR.png");
    default:
        qDebug().noquote() << QString::asprintf("Unknown state Rq : %lu", static_cast<unsigned long>(task_state));
        return QString();
    }
}

QString step_text(uint32_t step)
{
    switch (step) {
    case 0:
        return QString();
    case 1:
        return "Audio analyse";
    case 2:
        return "Video analyse";
    case 3:
        return "Video processing";
    case 5:
        return "Audio processing";
    default:
        std::printf("Unknown current pass : %u\n", step);
        std::fflush(stdout);
        return QString();
    }
}

QString or_dash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

bool contains_point(const QWidget* w, const QPoint& p)
{
    return w->geometry().contains(p);
}

} // namespace

ViewItemRq::ViewItemRq(QWidget* parent, QRect rect, uint32_t tag, RqTask* task, SettingsList* preset_list)
    : QWidget(parent)
    , senderTag(tag)
    , presets(preset_list)
{
    init_ui_resources();
    setGeometry(rect);
    setAutoFillBackground(true);
    set_widget_bg_color(this, QColor(23, 43, 55));

    btn_minimize = new ViewBtnImage(this, QRect(0, 0, kTriangleSide, kTriangleSide),
                                    QStringList{rsc("TRIANGLE_CLOSE.png"), rsc("TRIANGLE_OPEN.png")});
    connect(btn_minimize, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewItemRq::act_btn_minimize);
    label_name = new ViewLabel(this, QRect(0, 0, 100, 25), "Name", 1);
    label_name->set_elide_middle();
    icon_smart_render = new View_SimpleImage(this, QRect(0, 0, 18, 18), rsc("SMART_RENDERING.png"));
    icon_smart_render->setToolTip("Smart rendering");
    video_image = rsc("VIDEO.png");
    icon_video = new View_SimpleImage(this, QRect(0, 0, 18, 18), video_image);
    audio_image = rsc("WAV.png");
    icon_audio = new View_SimpleImage(this, QRect(0, 0, 18, 18), audio_image);
    label_preset = new ViewLabel(this, QRect(0, 0, 100, 25), "Preset :", 5);
    combo_preset = new ViewCombobox2(this, QRect(0, 0, 80, 25));
    combo_preset->senderTag = kPresetComboTag;
    connect(combo_preset, &ViewCombobox2::ViewCombobox2_Clic, this, &ViewItemRq::ViewCombobox2_Clic);
    connect(combo_preset, &ViewCombobox2::ViewCombobox2_ValueChanged, this, &ViewItemRq::ViewCombobox2_ValueChanged);
    state_image = rsc("STATE_ENDED_WARNING.png");
    icon_state = new View_SimpleImage(this, QRect(0, 0, 18, 18), state_image);
    progress_bar = new ViewTaskProgressBar(this, QRect(0, 0, 186, 30));

    auto caption = [this](const char* text) { return new ViewLabel(this, QRect(0, 0, 95, 20), text, 3); };
    auto value = [this]() { return new ViewLabel(this, QRect(0, 0, 95, 20), "-", 5); };
    caption_step = caption("Step:");
    value_step = value();
    caption_elapsed = caption("Elapsed:");
    value_elapsed = value();
    caption_remain = caption("Est. remain:");
    value_remain = value();
    caption_fps = caption("Process fps:");
    value_fps = value();
    set_tooltip_of_widgets("Number of video frames process by second", {caption_fps, value_fps});
    caption_wav = new ViewLabel(this, QRect(0, 0, 100, 25), "Source wav file(s) :", 5);
    caption_targets = new ViewLabel(this, QRect(0, 0, 100, 25), "Target file(s) :", 5);

    apply_color();
    if (task != nullptr) {
        set_task(task);
        set_progress(task);
        uuid = task->uuid;
    }
    update_layout(rect.width());
}

QColor ViewItemRq::row_color(int32_t state, bool is_selected, uint32_t tag)
{
    const bool odd = (tag % 2) != 0;
    if (state == RqTaskState_Done) {
        if (is_selected)
            return QColor(96, 132, 78);
        return odd ? QColor(47, 82, 38) : QColor(39, 72, 22);
    }
    if (state == RqTaskState_Canceled || state == RqTaskState_DoneWithWarnings || state == RqTaskState_Error) {
        if (is_selected)
            return QColor(216, 132, 69);
        return odd ? QColor(184, 97, 27) : QColor(169, 84, 19);
    }
    if (is_selected)
        return ViewColors::panel_bg;
    return odd ? ViewColors::row_odd : ViewColors::row_even;
}

void ViewItemRq::apply_color()
{
    set_widget_bg_color(this, row_color(shown_state, selected, senderTag));
}

void ViewItemRq::set_state_image(const QString& path)
{
    state_image = path;
    icon_state->set_image(path);
}

void ViewItemRq::fill_combo(RqTask* task)
{
    const QStringList names = presets != nullptr ? presets->get_preset_names_for_combo(false) : QStringList();
    const QString name = task->setting != nullptr ? task->setting->name : QString();
    if (!name.isEmpty() && names.contains(name)) {
        combo_preset->data_source->set_items(names);
        combo_preset->set_index_by_text(name);
    } else {
        QStringList with_custom = presets != nullptr ? presets->get_preset_names_for_combo(true) : QStringList();
        if (with_custom.isEmpty())
            with_custom.append("Custom");
        combo_preset->data_source->set_items(with_custom);
        combo_preset->set_index(0);
    }
    combo_preset->refresh_label();
}

void ViewItemRq::set_links_kind()
{
    for (ViewFileLink* link : target_links)
        link->set_link_kind(waiting ? FileLinkKind_ChooseTarget : FileLinkKind_RevealPath);
}

void ViewItemRq::set_task(RqTask* task)
{
    uuid = task->uuid;
    label_name->set_text(task->get_src_display_name());

    const QStringList outputs = task->get_output_paths();
    const QStringList wavs = task->get_ext_wav_paths();
    waiting = task->is_waiting();
    combo_preset->set_enabled(waiting);

    const int wav_count = static_cast<int>(wavs.size());
    const int out_count = static_cast<int>(outputs.size());
    height_maximized = std::max(140, height_minimized + 30 + (wav_count > 0 ? 25 * wav_count + 25 : 0)
                                         + 25 * out_count + 35);

    while (wav_links.size() < wav_count)
        wav_links.append(new ViewFileLink(this, QRect(0, 0, 100, 25), FileLinkKind_RevealName));
    while (wav_links.size() > wav_count)
        wav_links.takeLast()->deleteLater();
    for (int i = 0; i < wav_count; ++i)
        wav_links[i]->set_path(wavs[i]);

    while (target_links.size() < out_count) {
        auto* link = new ViewFileLink(this, QRect(0, 0, 100, 25), FileLinkKind_RevealPath);
        connect(link, &ViewFileLink::ViewFileLink_ChooseNewPath, this, &ViewItemRq::ViewFileLink_ChooseNewPath);
        target_links.append(link);
    }
    while (target_links.size() > out_count)
        target_links.takeLast()->deleteLater();
    for (int i = 0; i < out_count; ++i) {
        target_links[i]->senderTag = static_cast<uint32_t>(i);
        target_links[i]->set_path(outputs[i]);
    }
    set_links_kind();

    const int32_t state = task->has_blocking_error() ? int32_t(RqTaskState_Error) : int32_t(task->state);
    if (!task->has_blocking_error()) {
        error_row = false;
        icon_smart_render->setVisible(task->is_smart_render());
        if (task->has_audio()) {
            audio_image = rsc("WAV.png");
            icon_audio->setToolTip("Audio output");
        } else {
            audio_image = rsc("WAV_OFF.png");
            icon_audio->setToolTip("No audio output");
        }
        if (task->has_video_target) {
            video_image = rsc("VIDEO.png");
            icon_video->setToolTip("Video output");
        } else {
            video_image = rsc("VIDEO_OFF.png");
            icon_video->setToolTip("No video output");
        }
        icon_audio->set_image(audio_image);
        icon_video->set_image(video_image);
        icon_audio->show();
        icon_video->show();
    } else {
        error_row = true;
        icon_smart_render->hide();
        icon_video->hide();
        icon_audio->hide();
    }
    if (state != shown_state) {
        shown_state = state;
        apply_color();
    }
    set_state_image(state_image_of(state, task->state));
    fill_combo(task);
}

void ViewItemRq::set_progress(RqTask* task)
{
    const ProgressTaskInfo* info = task->progress;
    if (task->state == RqTaskState_Processing)
        progress_bar->set_color_ok();
    else if (task->state == RqTaskState_Paused)
        progress_bar->set_color_warning();
    else
        progress_bar->set_color_grey();
    if (info != nullptr) {
        progress_bar->set_progress(info->percent);
        value_step->set_text(or_dash(step_text(info->step)));
        value_elapsed->set_text(or_dash(info->elapsed_time));
        value_remain->set_text(or_dash(info->remain_time));
        value_fps->set_text(or_dash(info->fps_render));
    }
    waiting = task->is_waiting();
    combo_preset->set_enabled(waiting);
    set_links_kind();
}

void ViewItemRq::update_layout(int width)
{
    const int w = width;
    const int h0 = height_minimized;
    const int d = h0 - 25;
    const int b = kTriangleSide;
    setGeometry(2, y(), w, minimized ? h0 : height_maximized);

    btn_minimize->setGeometry(0, h0 - b - 7, b, b);
    label_name->setGeometry(b + 5, d - 6, w - b - 315, 25);
    icon_smart_render->setGeometry(w - 305, d - 3, 18, 18);
    icon_video->setGeometry(w - 282, d - 3, 18, 18);
    icon_audio->setGeometry(w - 259, d - 3, 18, 18);
    progress_bar->setGeometry(w - 231, d - 10, 186, 30);
    icon_state->setGeometry(w - 35, d - 5, 18, 18);

    const QList<ViewLabel*> figures{caption_step, value_step, caption_elapsed, value_elapsed,
                                    caption_remain, value_remain, caption_fps, value_fps};
    if (minimized) {
        label_preset->hide();
        combo_preset->hide();
        for (ViewLabel* l : figures)
            l->hide();
        caption_wav->hide();
        caption_targets->hide();
        for (ViewFileLink* l : wav_links)
            l->hide();
        for (ViewFileLink* l : target_links)
            l->hide();
        return;
    }

    const bool narrow = w < kNarrowWidth;
    label_preset->show();
    combo_preset->show();
    for (int k = 0; k < 4; ++k) {
        ViewLabel* cap = figures[2 * k];
        ViewLabel* val = figures[2 * k + 1];
        cap->setGeometry(w - 305, h0 + 25 * k, 95, 20);
        val->setGeometry(w - 205, h0 + 25 * k, 200, 20);
        cap->setVisible(!narrow);
        val->setVisible(!narrow);
    }
    const int right = narrow ? w : w - 305;
    label_preset->setGeometry(b + 5, h0, 50, 20);
    combo_preset->setGeometry(b + 60, h0, right - b - 65, 25);
    combo_preset->update_label_geometry();

    int g = h0 + 30;
    const int wav_count = static_cast<int>(wav_links.size());
    if (wav_count > 0) {
        caption_wav->setGeometry(b + 5, g, 120, 20);
        caption_wav->show();
        for (int i = 0; i < wav_count; ++i) {
            wav_links[i]->setGeometry(b + 5, g + 25 * (i + 1), right - b - 15, 20);
            wav_links[i]->show();
        }
        g += 25 * wav_count + 10;
    } else {
        caption_wav->hide();
    }
    caption_targets->setGeometry(b + 5, g + 5, 120, 20);
    caption_targets->setVisible(!error_row);
    for (int i = 0; i < target_links.size(); ++i) {
        target_links[i]->setGeometry(b + 5, g + 5 + 25 * (i + 1), right - b - 20, 20);
        target_links[i]->setVisible(!error_row);
    }
}

bool ViewItemRq::set_minimized(bool value)
{
    if (value == minimized)
        return false;
    minimized = value;
    btn_minimize->set_state(minimized ? 0 : 1, false);
    update_layout(width());
    return true;
}

bool ViewItemRq::set_selected(bool value)
{
    if (value == selected)
        return false;
    selected = value;
    apply_color();
    return true;
}

void ViewItemRq::set_tag(uint32_t tag)
{
    const bool parity_changed = (tag % 2) != (senderTag % 2);
    senderTag = tag;
    if (parity_changed)
        apply_color();
}

QString ViewItemRq::get_preset_text() const
{
    return combo_preset->get_current_text();
}

void ViewItemRq::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit ViewItemRq_RightClicItem(senderTag, event);
        return;
    }
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    const QPoint p = event->position().toPoint();
    if (!minimized) {
        // The combo and the links act on their own press: a release over
        // them is theirs, and is not taken as a click on the row.
        bool over_child = contains_point(combo_preset, p);
        for (const ViewFileLink* link : wav_links)
            over_child = over_child || contains_point(link, p);
        for (const ViewFileLink* link : target_links)
            over_child = over_child || contains_point(link, p);
        if (over_child)
            return;
    }
    emit ViewItemRq_Clic(senderTag, mods);
}

void ViewItemRq::act_btn_minimize()
{
    if (btn_minimize->get_state() != 0)
        emit ViewItemRq_ClicMaximize(senderTag);
    else
        emit ViewItemRq_ClicMinimize(senderTag);
}

void ViewItemRq::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource)
{
    if (tag != kPresetComboTag) {
        qDebug().noquote() << QString::asprintf("Unknown combobox : %lu", static_cast<unsigned long>(tag));
        return;
    }
    emit ViewItemRq_ClicComboPreset(senderTag, combo_preset->geometry(), datasource);
}

void ViewItemRq::ViewCombobox2_ValueChanged(uint32_t tag)
{
    if (tag == kPresetComboTag)
        emit ViewItemRq_ComboPresetValueChanged(senderTag);
}

void ViewItemRq::ViewFileLink_ChooseNewPath(uint32_t tag, QString currentPath)
{
    qDebug() << "View item rq ViewFileLink_NeedChooseNewPath : " << tag << " ; New Path : " << currentPath;
    emit ViewItemRq_ChangeOutFile(senderTag, currentPath, tag);
}
