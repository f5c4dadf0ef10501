/*
 * Turns a render-queue task into plain row data and shows that data in one row widget. rq_row_data
 * makes the full copy, and rq_row_take_progress refreshes only the part that moves while a task
 * runs. ViewItemRq spreads the copy over its child widgets in show_task_data and show_progress,
 * then update_layout places them, which has to come last because it needs the final links and
 * height. The row remembers the state, images, selection and tag it shows, so pictures and
 * background change only on a difference. User actions go out as signals that carry senderTag.
 */
#include "ui/app/view_item_rq.h"

#include "platform/log.h"
#include "queue/progress_report.h"
#include "queue/rq_task.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_simple_image.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>

namespace {

const QString kRsc = ":/Rsc/RESSOURCES_UI/";
// Given to combo_preset in the constructor and checked in both combo slots, so that a signal with
// another tag is not taken for a preset change.
constexpr uint32_t kPresetComboTag = 1;
constexpr int kTriangleSide = 21;
// Below this width update_layout hides the figures column and gives its 305 px to the preset combo
// and the links. At 470 the column starts at x 165 and the combo is 165 - 21 - 65 = 79 px wide; at
// 469 the combo gets 469 - 86 = 383 px.
constexpr int kNarrowWidth = 470;

QString rsc(const char* name)
{
    return kRsc + QLatin1String(name);
}

// The pictures of the rows, made once: every row shares their texts.
struct RowImages {
    QString play = rsc("PLAY.png");
    QString pause = rsc("PAUSE.png");
    QString canceled = rsc("STATE_ENDED_CANCEL.png");
    QString done = rsc("STATE_ENDED_SUCCES.png");
    QString warning = rsc("STATE_ENDED_WARNING.png");
    QString error = rsc("STATE_ENDED_ERROR.png");
    QString video = rsc("VIDEO.png");
    QString video_off = rsc("VIDEO_OFF.png");
    QString wav = rsc("WAV.png");
    QString wav_off = rsc("WAV_OFF.png");
};

const RowImages& images()
{
    // Built at the first call and not at program start, so a call made after start-up finds kRsc
    // already constructed.
    static const RowImages shared;
    return shared;
}

// The picture of a shown state; empty for none.
QString state_image_of(int32_t state, uint32_t task_state)
{
    // The choice is made on the shown state, which is Error for a task with a blocking error. The
    // task's own state serves only the log line for an unknown value.
    switch (state) {
    case RqTaskState_Waiting:
    case RqTaskState_Held:
        return QString();
    case RqTaskState_Processing:
        return images().play;
    case RqTaskState_Paused:
        kit::debug_line() << "State pause refresh----------";
        return images().pause;
    case RqTaskState_Canceled:
    case RqTaskState_Stopped:
        return images().canceled;
    case RqTaskState_Done:
        return images().done;
    case RqTaskState_DoneWithWarnings:
        return images().warning;
    case RqTaskState_Error:
        return images().error;
    default:
        kit::debug_line().noquote() << QString::asprintf("Unknown state Rq : %lu", static_cast<unsigned long>(task_state));
        return QString();
    }
}

// Step 0 gives an empty text without a log line. A number without a case, 4 included, is logged
// and gives an empty text too; or_dash then turns both into "-".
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
        platform::log_debug("Unknown current pass : %u\n", step);
        return QString();
    }
}

QString or_dash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// The top line of a row W px wide: from the left the triangle, the name,
// the smart-render, video and audio icons, the progress bar and the state
// icon. A narrow row keeps kMinNameWidth px for the name as long as it can:
// the progress bar narrows first (to kMinProgressWidth), then goes, then the
// three icons go; the name takes what is left.
struct TopLine {
    int name_width;
    int audio_x;        // 0: no icons
    int progress_width; // 0: no bar
};

constexpr int kMinNameWidth = 100;
constexpr int kMinProgressWidth = 60;
constexpr int kProgressWidth = 186;

// Tries the layouts from the roomiest to the tightest and returns the first that fits. With name_x
// = 26, w = 600 gives a 186 px bar, the audio icon at 341 and a 264 px name; w = 400 a 150 px bar
// and a 100 px name; w = 300 no bar and a 165 px name; w = 200 no icons either and a 134 px name.
TopLine top_line(int w)
{
    const int name_x = kTriangleSide + 5;
    // Audio icon at w - 73 - progress (10 px before the bar), the video and
    // smart-render icons 23 and 46 px left of it, the name up to 5 px
    // before those.
    const int with_bar = w - 73 - 46 - 5 - name_x; // the name beside a bar of 0 px
    const int progress = std::min(kProgressWidth, with_bar - kMinNameWidth);
    // with_bar is w - 150, so the bar gets w - 250, capped at 186: it has its full width from w =
    // 436 up and is given up below w = 310.
    if (progress >= kMinProgressWidth)
        return {with_bar - progress, w - 73 - progress, progress};
    // Without the bar the audio icon sits 5 px before the state icon.
    const int without_bar = w - 58 - 46 - 5 - name_x;
    // Holds from w = 235 up. In both branches with icons audio_x is at least 177 (310 - 73 - 60
    // and 235 - 58), so 0 cannot be mistaken for a real position.
    if (without_bar >= kMinNameWidth)
        return {without_bar, w - 58, 0};
    // The clamp keeps the width from going negative in a row narrower than 66 px.
    return {std::max(0, w - 40 - name_x), 0, 0};
}

// The point must be in the coordinates of the widget's parent, as QWidget::geometry() is. The row
// passes a point relative to itself and asks about its direct children.
bool contains_point(const QWidget* w, const QPoint& p)
{
    return w->geometry().contains(p);
}

} // namespace

// Copies out what the row shows, so that it can be drawn later without the task. A null setting
// gives an empty preset name. For an error row the smart-render flag and the audio and video
// images keep their defaults, and show_task_data does not read them.
RqRowData rq_row_data(const RqTask& task)
{
    RqRowData data;
    data.uuid = task.uuid;
    data.name = task.get_src_display_name();
    data.output_paths = task.get_output_paths();
    data.wav_paths = task.get_ext_wav_paths();
    data.preset_name = task.setting != nullptr ? task.setting->name : QString();
    data.task_state = task.state;
    const int wav_count = static_cast<int>(data.wav_paths.size());
    const int out_count = static_cast<int>(data.output_paths.size());
    // Has to cover what update_layout places. The floor of 140 holds the four figure lines, the
    // last of which ends at 40 + 75 + 20 = 135. One output and no wav gives 130, raised to 140;
    // two wavs and one output give 40 + 30 + 75 + 25 + 35 = 205, with the last link ending at 180.
    data.height_maximized =
        std::max(140, kRqRowMinimizedHeight + 30 + (wav_count > 0 ? 25 * wav_count + 25 : 0) + 25 * out_count + 35);
    data.error_row = task.has_blocking_error();
    // A blocking error overrides the task's state for the picture and the background, while
    // task_state keeps the real one for the colour of the progress bar.
    data.shown_state = data.error_row ? int32_t(RqTaskState_Error) : int32_t(task.state);
    data.state_image = state_image_of(data.shown_state, task.state);
    if (!data.error_row) {
        data.smart_render = task.is_smart_render();
        data.audio_image = task.has_audio() ? images().wav : images().wav_off;
        data.video_image = task.has_video_target ? images().video : images().video_off;
    }
    rq_row_take_progress(data, task);
    return data;
}

// Without a progress object the state and the waiting flag are still updated, and the figures
// already in data stay as they are: in a fresh RqRowData these are dashes and 0 percent.
void rq_row_take_progress(RqRowData& data, const RqTask& task)
{
    data.task_state = task.state;
    data.waiting = task.is_waiting();
    const ProgressTaskInfo* info = task.progress;
    if (info == nullptr)
        return;
    data.percent = info->percent;
    data.step = or_dash(step_text(info->step));
    data.elapsed = or_dash(info->elapsed_time);
    data.remain = or_dash(info->remain_time);
    data.fps = or_dash(info->fps_render);
}

QString rq_row_preset_text(const RqRowData& data, const SettingsList* presets)
{
    // The same test as in fill_combo, made without a widget. A name that is no longer in the list,
    // an empty name and a null list all read as "Custom".
    if (!data.preset_name.isEmpty() && presets != nullptr
        && presets->get_preset_names_for_combo(false).contains(data.preset_name))
        return data.preset_name;
    return QStringLiteral("Custom");
}

// The task may be null: the row then keeps its placeholder texts until set_task or show_row fills
// it. The child widgets belong to the row through their Qt parent, and their rectangles here are
// provisional, since update_layout sets the real ones.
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
    // The remembered names must match the pictures the icons are built with, because
    // show_task_data replaces a picture only when the name differs.
    video_image = images().video;
    icon_video = new View_SimpleImage(this, QRect(0, 0, 18, 18), video_image);
    audio_image = images().wav;
    icon_audio = new View_SimpleImage(this, QRect(0, 0, 18, 18), audio_image);
    label_preset = new ViewLabel(this, QRect(0, 0, 100, 25), "Preset :", 5);
    combo_preset = new ViewCombobox2(this, QRect(0, 0, 80, 25));
    combo_preset->senderTag = kPresetComboTag;
    connect(combo_preset, &ViewCombobox2::ViewCombobox2_Clic, this, &ViewItemRq::ViewCombobox2_Clic);
    connect(combo_preset, &ViewCombobox2::ViewCombobox2_ValueChanged, this, &ViewItemRq::ViewCombobox2_ValueChanged);
    state_image = images().warning;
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

    // Needed even with a task: show_task_data recolours only when shown_state changes, and a task
    // in state 0 equals the initial value.
    apply_color();
    if (task != nullptr) {
        set_task(task);
        set_progress(task);
    }
    update_layout(rect.width());
}

// Selection wins over the parity of the tag, which otherwise gives neighbouring rows alternating
// shades. Done rows are green; cancelled, warned and failed ones are orange; the remaining states
// use the shared ViewColors.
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

// Reads shown_state, selected and senderTag, so code that changes one of them has to call this
// afterwards.
void ViewItemRq::apply_color()
{
    set_widget_bg_color(this, row_color(shown_state, selected, senderTag));
}

// A known name is selected in the plain list of presets. For an empty or unknown name the list is
// fetched with its custom entry and index 0 is selected; a lone "Custom" fills in when there is no
// preset list or it returns nothing.
void ViewItemRq::fill_combo(const QString& name)
{
    const QStringList names = presets != nullptr ? presets->get_preset_names_for_combo(false) : QStringList();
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

// While the task waits its target links ask for a new path; afterwards they reveal the existing
// one. This has to run after links are added, since they are created with the reveal kind.
void ViewItemRq::set_links_kind()
{
    for (ViewFileLink* link : target_links)
        link->set_link_kind(waiting ? FileLinkKind_ChooseTarget : FileLinkKind_RevealPath);
}

// The task must not be null. Nothing is laid out here: a link added to a row already on screen
// stays hidden until update_layout places and shows it.
void ViewItemRq::set_task(RqTask* task)
{
    show_task_data(rq_row_data(*task));
}

void ViewItemRq::set_progress(RqTask* task)
{
    RqRowData row;
    rq_row_take_progress(row, *task);
    show_progress(row);
}

void ViewItemRq::show_row(const RqRowData& row, uint32_t tag, bool is_selected, bool is_minimized, int width)
{
    // Compared before the fields are overwritten. show_task_data recolours on a new state, so this
    // covers a new tag or selection with the same state. Both fields are set before that call so
    // that its recolouring uses the new values.
    const bool recolour = tag != senderTag || is_selected != selected;
    senderTag = tag;
    selected = is_selected;
    if (minimized != is_minimized) {
        minimized = is_minimized;
        btn_minimize->set_state(minimized ? 0 : 1, false);
    }
    show_task_data(row);
    show_progress(row);
    if (recolour)
        apply_color();
    update_layout(width);
}

void ViewItemRq::show_task_data(const RqRowData& row)
{
    uuid = row.uuid;
    label_name->set_text(row.name);
    waiting = row.waiting;
    combo_preset->set_enabled(waiting);
    height_maximized = row.height_maximized;

    const int wav_count = static_cast<int>(row.wav_paths.size());
    while (wav_links.size() < wav_count)
        wav_links.append(new ViewFileLink(this, QRect(0, 0, 100, 25), FileLinkKind_RevealName));
    // Surplus links leave from the end, so the others keep their index. deleteLater puts the
    // destruction off until control is back in the event loop, so a link is not destroyed inside
    // its own signal.
    while (wav_links.size() > wav_count)
        wav_links.takeLast()->deleteLater();
    for (int i = 0; i < wav_count; ++i)
        wav_links[i]->set_path(row.wav_paths[i]);

    const int out_count = static_cast<int>(row.output_paths.size());
    while (target_links.size() < out_count) {
        auto* link = new ViewFileLink(this, QRect(0, 0, 100, 25), FileLinkKind_RevealPath);
        connect(link, &ViewFileLink::ViewFileLink_ChooseNewPath, this, &ViewItemRq::ViewFileLink_ChooseNewPath);
        target_links.append(link);
    }
    while (target_links.size() > out_count)
        target_links.takeLast()->deleteLater();
    for (int i = 0; i < out_count; ++i) {
        // The index of the output, which ViewFileLink_ChooseNewPath later hands on to say which
        // path is to change.
        target_links[i]->senderTag = static_cast<uint32_t>(i);
        target_links[i]->set_path(row.output_paths[i]);
    }
    set_links_kind();

    error_row = row.error_row;
    // An error row carries empty audio and video names. Skipping them keeps the remembered names
    // in step with the pictures the hidden icons still hold.
    if (!error_row) {
        smart_render_shown = row.smart_render;
        if (audio_image != row.audio_image) {
            audio_image = row.audio_image;
            icon_audio->set_image(audio_image);
        }
        icon_audio->setToolTip(audio_image == images().wav ? "Audio output" : "No audio output");
        if (video_image != row.video_image) {
            video_image = row.video_image;
            icon_video->set_image(video_image);
        }
        icon_video->setToolTip(video_image == images().video ? "Video output" : "No video output");
    }
    // Worked out from the present width, because the error or smart-render flag may have changed
    // without a new layout.
    show_output_icons(top_line(width()).audio_x > 0);
    if (row.shown_state != shown_state) {
        shown_state = row.shown_state;
        apply_color();
    }
    if (state_image != row.state_image) {
        state_image = row.state_image;
        icon_state->set_image(state_image);
    }
    fill_combo(row.preset_name);
}

// Both show_task_data and update_layout set the icons through here, so that neither the room nor
// the error flag is forgotten when the other changes.
void ViewItemRq::show_output_icons(bool room)
{
    icon_smart_render->setVisible(room && !error_row && smart_render_shown);
    icon_video->setVisible(room && !error_row);
    icon_audio->setVisible(room && !error_row);
}

void ViewItemRq::show_progress(const RqRowData& row)
{
    if (row.task_state == RqTaskState_Processing)
        progress_bar->set_color_ok();
    else if (row.task_state == RqTaskState_Paused)
        progress_bar->set_color_warning();
    else
        progress_bar->set_color_grey();
    progress_bar->set_progress(row.percent);
    value_step->set_text(row.step);
    value_elapsed->set_text(row.elapsed);
    value_remain->set_text(row.remain);
    value_fps->set_text(row.fps);
    // Repeated from show_task_data, since set_progress comes here alone and the task may have
    // stopped waiting since the last full refresh.
    waiting = row.waiting;
    combo_preset->set_enabled(waiting);
    set_links_kind();
}

void ViewItemRq::update_layout(int width)
{
    const int w = width;
    const int h0 = height_minimized;
    const int d = h0 - 25;
    const int b = kTriangleSide;
    // The x position is fixed and y is kept, so the caller decides where the row stands in the
    // list; only the size is set here.
    setGeometry(2, y(), w, minimized ? h0 : height_maximized);

    btn_minimize->setGeometry(0, h0 - b - 7, b, b);
    const TopLine line = top_line(w);
    label_name->setGeometry(b + 5, d - 6, line.name_width, 25);
    const bool icons = line.audio_x > 0;
    if (icons) {
        icon_smart_render->setGeometry(line.audio_x - 46, d - 3, 18, 18);
        icon_video->setGeometry(line.audio_x - 23, d - 3, 18, 18);
        icon_audio->setGeometry(line.audio_x, d - 3, 18, 18);
    }
    show_output_icons(icons);
    progress_bar->setGeometry(w - 45 - line.progress_width, d - 10, line.progress_width, 30);
    progress_bar->setVisible(line.progress_width > 0);
    icon_state->setGeometry(w - 35, d - 5, 18, 18);

    // Caption and value alternate, so line k is the pair at 2k and 2k + 1. A new figure has to be
    // added as such a pair, and the loop count below raised with it.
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
        // The hidden widgets keep their last geometry, which is why mouseReleaseEvent tests them
        // only in a maximized row.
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

    // The top of the next block. With h0 = 40 and two wavs the wav caption is at 70, its links at
    // 95 and 120, then g becomes 130 and the target caption lands at 135. A change of these steps
    // has to be matched in the height that rq_row_data computes.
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

// Returns whether anything changed. The row takes its new height here, but rows below it are not
// moved.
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
    // Only the parity matters for the colour: going from tag 4 to 6 needs no repaint, from 4 to 5
    // it does.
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
        // Sent for the whole row, links and combo included. Qt owns the event and it ends with
        // this handler, so a receiver must not keep the pointer.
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
    // State 0 is the minimized picture, as in set_minimized. The row does not resize itself here;
    // the receiver of the signal has to do that.
    if (btn_minimize->get_state() != 0)
        emit ViewItemRq_ClicMaximize(senderTag);
    else
        emit ViewItemRq_ClicMinimize(senderTag);
}

void ViewItemRq::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource)
{
    if (tag != kPresetComboTag) {
        kit::debug_line().noquote() << QString::asprintf("Unknown combobox : %lu", static_cast<unsigned long>(tag));
        return;
    }
    // The rectangle is relative to the row, so a receiver that places something on screen by it
    // has to map it first.
    emit ViewItemRq_ClicComboPreset(senderTag, combo_preset->geometry(), datasource);
}

void ViewItemRq::ViewCombobox2_ValueChanged(uint32_t tag)
{
    if (tag == kPresetComboTag)
        emit ViewItemRq_ComboPresetValueChanged(senderTag);
}

void ViewItemRq::ViewFileLink_ChooseNewPath(uint32_t tag, QString currentPath)
{
    kit::debug_line() << "View item rq ViewFileLink_NeedChooseNewPath : " << tag << " ; New Path : " << currentPath;
    // The first argument names the row and the last one the output within it.
    emit ViewItemRq_ChangeOutFile(senderTag, currentPath, tag);
}
