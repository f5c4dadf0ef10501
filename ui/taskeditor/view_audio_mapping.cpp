/*
 * Shows and edits how source audio channels are routed to output channels. The page rebuilds its
 * rows from the task, main tracks first and external WAV files after them, then pushes the chosen
 * layout to the header and to the channel lines. A toggle click travels up as a signal from line
 * to row to page, and the page writes the mask into the task. Removing a track or dropping files
 * changes the task first and then rebuilds the rows. Rows must exist before the layout is applied,
 * since new lines start with their own default layout.
 */
#include "ui/taskeditor/view_audio_mapping.h"

#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/taskeditor/editor_common.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

const QColor kPageBg{50, 64, 77};
// Layout code for each combo position. The order differs from the codes: position 2 (Dual Stereo)
// is code 3, and position 3 (5.1) is code 2. It must stay in step with the combo's item list.
constexpr uint32_t kLayoutByIndex[5] = {0, 1, 3, 2, 4};
// A 32 pixel toggle plus a 5 pixel gap; the header uses the same step so that names stay above
// their toggles.
constexpr int kToggleStep = 37;
// The 43 pixel channel label plus a 10 pixel gap before the first toggle.
constexpr int kLineLeft = 53;

// Folds any negative layout into one out-of-range code before asking for its channel count.
int layout_count(int32_t layout)
{
    if (layout < 0)
        return int(audio_layout_channel_count(0xFFFFFFFFu));
    return int(audio_layout_channel_count(uint32_t(layout)));
}

} // namespace

// The position in the list is the output channel number: name i stands above toggle i, which is
// bit i of a mask. Dual stereo therefore repeats L and R for channels 2 and 3.
QStringList audio_layout_channel_names(uint32_t layout)
{
    switch (layout) {
    case 0:
        return {"C"};
    case 1:
        return {"L", "R"};
    case 2:
        return {"L", "R", "C", "Lfe", "Ls", "Rs"};
    case 3:
        return {"L", "R", "L", "R"};
    case 4:
        return {"L", "R", "C", "Lfe", "Lss", "Rss", "Lrs", "Rrs"};
    default:
        editor_log(QString("Unknown dst channel : %1").arg(int32_t(layout)));
        return {};
    }
}

uint32_t audio_layout_for_index(int32_t index)
{
    if (index < 0 || index > 4) {
        editor_log("Unknown audio layout");
        return 1;
    }
    return kLayoutByIndex[index];
}

// Inverse of audio_layout_for_index, found by searching the same table, so the two cannot
// disagree. Code 3 gives position 2.
int32_t audio_index_for_layout(uint32_t layout)
{
    for (int32_t i = 0; i < 5; ++i) {
        if (kLayoutByIndex[i] == layout)
            return i;
    }
    return -1;
}

// Finds the first row whose band holds the point; the upper half means before that row, the lower
// half after it. With rows at y 2 (height 80) and y 84 (height 40), the first row's middle is 42,
// so y 30 gives 0 and y 60 gives 1. The x position plays no part.
int32_t mapping_drop_index(const QPoint& p, const QList<QRect>& rows, int32_t main_rows)
{
    int32_t index = -1;
    for (int32_t i = 0; i < rows.size(); ++i) {
        const QRect& r = rows[i];
        const int mid = r.y() + r.height() / 2;
        // The 2 pixel margin covers the gap between rows. Bands of neighbours overlap there, but
        // both sides give the same insert position.
        if (p.y() >= r.y() - 2 && p.y() < mid) {
            index = i;
            break;
        }
        if (p.y() >= mid && p.y() <= r.y() + r.height() + 2) {
            // Below the middle of the last row there is no row to insert before, hence -1.
            index = i + 1 < rows.size() ? i + 1 : -1;
            break;
        }
    }
    // External files cannot go among the main tracks. With two main rows, 0 and 1 both become 2,
    // which may equal the number of rows when there are no external files. The -1 for "at the end"
    // is left alone.
    if (index >= 0 && index < main_rows)
        index = main_rows;
    return index;
}

// Channel line

ViewTrackAudioChannelMap::ViewTrackAudioChannelMap(QWidget* parent, QRect rect, int32_t channel_number)
    : QWidget(parent), channel(channel_number)
{
    // `channel` counts from 0 while the label counts from 1, so channel 0 reads "Ch 01".
    label = new ViewLabel(this, QRect(0, 0, 43, 20), QString("Ch %1").arg(channel + 1, 2, 10, QChar('0')), 5);
    label->set_align_right();
    const QStringList images{":/Rsc/RESSOURCES_UI/GRILLE_bouton_OFF.png", ":/Rsc/RESSOURCES_UI/GRILLE_bouton_ON.png"};
    // Eight toggles are created whatever the layout; set_layout() shows the ones it needs. The tag
    // is the output channel and the mask bit.
    for (uint32_t i = 0; i < 8; ++i) {
        toggles[i] = new ViewBtnImage(this, QRect(0, 0, 32, 32), images);
        toggles[i]->set_click_mode(BtnImageClickMode_Bounce);
        toggles[i]->senderTag = i;
        connect(toggles[i], &ViewBtnImage::ViewBtnImage_Clic, this, &ViewTrackAudioChannelMap::ViewBtnImage_Clic);
    }
    setGeometry(rect);
    set_layout(layout);
}

int ViewTrackAudioChannelMap::visible_count() const
{
    return layout_count(layout);
}

// Bit i drives toggle i, so mask 5 turns on toggles 0 and 2. Bits from 8 upwards have no toggle
// and are dropped.
void ViewTrackAudioChannelMap::set_mask(uint64_t mask)
{
    for (uint32_t i = 0; i < 8; ++i)
        toggles[i]->set_state((mask >> i) & 1u ? 1 : 0, false);
}

// Reads hidden toggles too. Switching to a smaller layout hides toggles without clearing them, so
// their bits remain in the mask.
uint64_t ViewTrackAudioChannelMap::get_mask() const
{
    uint64_t mask = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (toggles[i]->get_state() == 1)
            mask |= uint64_t(1) << i;
    }
    return mask;
}

void ViewTrackAudioChannelMap::set_layout(int32_t value)
{
    if (value < 0 || value >= 5) {
        editor_log(QString("Unknown channel layout : %1").arg(value));
    }
    // Stored before visible_count(), which reads it.
    layout = value;
    const int count = visible_count();
    for (int i = 0; i < 8; ++i)
        toggles[i]->setVisible(i < count);
    update_geometry();
}

// Width of the label and the visible toggles: a line with two outputs needs 2 * 37 + 53 = 127. The
// row uses this to align its lines to the right.
int ViewTrackAudioChannelMap::get_need_width() const
{
    return visible_count() * kToggleStep + kLineLeft;
}

// Positions do not depend on the layout, so hidden toggles are placed as well.
void ViewTrackAudioChannelMap::update_geometry()
{
    const int h = height();
    label->setGeometry(0, (h - 20) / 2, 43, 20);
    for (int i = 0; i < 8; ++i)
        toggles[i]->setGeometry(kLineLeft + kToggleStep * i, (h - 32) / 2, 32, 32);
}

void ViewTrackAudioChannelMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// A plain click makes the clicked output the sole one; Ctrl flips it and keeps the others. From
// mask 3, clicking toggle 2 gives 4, while Ctrl-clicking it gives 7. Ctrl can also clear the last
// bit and leave a mask of 0.
void ViewTrackAudioChannelMap::ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags)
{
    if (senderTag >= 8) {
        editor_log(QString("Invalid tag btn map : %1").arg(senderTag));
        return;
    }
    ViewBtnImage* clicked = toggles[senderTag];
    if (flags & Qt::ControlModifier) {
        clicked->set_state(clicked->get_state() == 1 ? 0 : 1, false);
    } else {
        // Clicking the one toggle that is already on changes nothing, and then no signal is sent.
        // Hidden toggles count here and are cleared too.
        bool changed = clicked->get_state() != 1;
        for (uint32_t i = 0; i < 8; ++i) {
            if (i != senderTag && toggles[i]->get_state() == 1) {
                toggles[i]->set_state(0, false);
                changed = true;
            }
        }
        if (!changed)
            return;
        clicked->set_state(1, false);
    }
    // Sends the complete new mask rather than the changed bit, so the receiver can store it as it
    // is.
    emit ViewAudioChannelMap_Channel(uint32_t(channel), get_mask());
}

// Header

ViewTrackNameHeader::ViewTrackNameHeader(QWidget* parent, QRect rect, uint32_t layout)
    : QWidget(parent)
{
    setGeometry(rect);
    set_layout(layout);
}

// Replaces the name labels, so their number follows the layout; an unknown layout leaves the
// header empty.
void ViewTrackNameHeader::set_layout(uint32_t layout)
{
    for (ViewLabel* label : names)
        label->deleteLater();
    names.clear();
    for (const QString& name : audio_layout_channel_names(layout)) {
        auto* label = new ViewLabel(this, QRect(0, 0, 32, 16), name, 5);
        label->set_align_center();
        // A child added to a parent that is already visible stays hidden until shown explicitly.
        label->show();
        names.append(label);
    }
    update_geometry();
}

// Places names from the right edge inwards, matching the right-aligned lines. At width 390 in
// stereo, R lands at 390 - 42 = 348 and L at 311. A line in a row of that width starts at 390 -
// 127 - 5 = 258 and puts its toggles at the same 311 and 348.
void ViewTrackNameHeader::update_geometry()
{
    int x = width() - 42;
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        names[i]->setGeometry(x, (height() - 16) / 2, 32, 16);
        x -= kToggleStep;
    }
}

void ViewTrackNameHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// Row

ViewTrackAudioMap::ViewTrackAudioMap(QWidget* parent, const MediaInfoObj* media, int32_t index, bool main_input)
    : QWidget(parent), is_main(main_input), track_index(index)
{
    setAutoFillBackground(true);
    set_widget_bg_color(this, QColor(35, 45, 54));
    btn_delete = new ViewBtnImage(this, QRect(0, 0, 16, 16), ":/Rsc/RESSOURCES_UI/DELETE_01.png");
    btn_delete->set_click_mode(BtnImageClickMode_PressScale);
    connect(btn_delete, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewTrackAudioMap::act_btn_delete);
    link = new ViewFileLink(this, QRect(0, 0, 70, 25), FileLinkKind_RevealName);
    track_label = new ViewLabel(this, QRect(0, 0, 40, 25), QString("Tr %1").arg(index + 1, 2, 10, QChar('0')), 5);
    // An external file shows one track, so a track number would tell nothing. The hidden label
    // still takes part in the width sums.
    if (!is_main)
        track_label->hide();
    // Without media the row keeps zero channels and therefore a needed height of 0.
    if (!media)
        return;
    link->set_path(media->get_path());
    // `index` is a track number for the main input but a file number for an external WAV, whose
    // first track is the one shown.
    const uint32_t track = is_main ? uint32_t(index) : 0;
    if (media->has_error() || !media->is_valid_audio_track(track)) {
        if (is_main)
            editor_log("ERREUR : Invalid audio track for mapping ui");
        return;
    }
    const SrcAudioTrackInfo& info = media->info->audio_tracks[track];
    channel_count = int32_t(info.channel_count);
    for (int32_t ch = 0; ch < channel_count; ++ch) {
        auto* line = new ViewTrackAudioChannelMap(this, QRect(0, 40 * ch, 349, 40), ch);
        // With no stored masks the line starts with no output selected.
        line->set_mask(info.channel_masks ? info.channel_masks[ch] : 0);
        connect(line, &ViewTrackAudioChannelMap::ViewAudioChannelMap_Channel, this,
                &ViewTrackAudioMap::ViewAudioChannelMap_Channel);
        lines.append(line);
    }
    // Runs after channel_count is known, at 40 pixels per channel.
    resize(width(), get_need_height());
}

// Alternates two background shades by position, replacing the one set in the constructor.
void ViewTrackAudioMap::set_row_index(int32_t index)
{
    row_index = index;
    set_widget_bg_color(this, index % 2 == 1 ? QColor(15, 28, 36) : QColor(18, 33, 42));
}

void ViewTrackAudioMap::set_layout(int32_t layout)
{
    for (ViewTrackAudioChannelMap* line : lines)
        line->set_layout(layout);
    update_geometry();
}

void ViewTrackAudioMap::hide_delete_button()
{
    btn_delete->hide();
}

// Works from the right edge: lines, track label, then the file link in what is left. At width 390
// with stereo lines (127) and a 40 pixel label, the label starts at 213 and the link gets 187
// pixels from x 21, ending 5 pixels before the label.
void ViewTrackAudioMap::update_geometry()
{
    const int w = width();
    // The lines of a row share one layout, so the first one's width holds for the others.
    const int a = lines.isEmpty() ? kLineLeft : lines.first()->get_need_width();
    const int l = track_label->width();
    const int h = track_label->height();
    btn_delete->setGeometry(0, 0, 16, 16);
    track_label->move(w - a - l - 10, (40 - h) / 2 - 2);
    const int link_w = w - a - l - 36;
    link->setGeometry(21, 5, link_w, link->height());
    // In a narrow row the remaining width can shrink to nothing or go negative, so the link is
    // hidden.
    link->setVisible(link_w > 5);
    for (int i = 0; i < lines.size(); ++i)
        lines[i]->setGeometry(w - a - 5, 40 * i, a, 40);
}

void ViewTrackAudioMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// The number sent is a main track or an external file depending on the row, so two separate
// signals keep the receiver from mixing them up.
void ViewTrackAudioMap::act_btn_delete()
{
    if (is_main)
        emit ViewAudioMap_DeleteMainFileTrack(uint32_t(track_index));
    else
        emit ViewAudioMap_DeleteExtWavTrack(uint32_t(track_index));
}

// Adds the row's track or file number to the line's channel and mask, and passes them on to the
// page.
void ViewTrackAudioMap::ViewAudioChannelMap_Channel(uint32_t channel, uint64_t mask)
{
    if (is_main)
        emit ViewAudioMap_MappingMainFileChange(uint32_t(track_index), channel, mask);
    else
        emit ViewAudioMap_MappingExtWavChange(uint32_t(track_index), channel, mask);
}

// List

ViewScrollMappingAudio::ViewScrollMappingAudio(QWidget* parent, QRect rect)
    : ViewSimpleScroll(parent, rect)
{
    bar = new ViewBarInsertScroll(content, QRect(0, 0, 10, 2));
    bar->hide();
    set_widget_bg_color(this, kPageBg);
    set_widget_bg_color(content, kPageBg);
    setAcceptDrops(true);
}

void ViewScrollMappingAudio::clear_rows()
{
    // Later: the rebuild may run inside a click on one of these rows.
    for (ViewTrackAudioMap* row : rows) {
        // Deletion waits for the event loop, so without hiding, the old rows would stay on screen
        // over the new ones.
        row->hide();
        row->deleteLater();
    }
    rows.clear();
    set_content_height(0);
}

// Rebuilds the rows from the task; a null task leaves the list empty. Main tracks have to come
// before external files, because main_row_count, main_rows_bottom and the drop position all rely
// on that order.
void ViewScrollMappingAudio::set_task(RqTask* task, QObject* receiver)
{
    clear_rows();
    main_row_count = 0;
    main_rows_bottom = 2;
    if (!task)
        return;
    const MediaInfoObj* main = task->main_input;
    if (main && !main->has_error()) {
        for (uint32_t t = 0; t < main->get_audio_track_count(); ++t) {
            // Unselected tracks get no row, so the row number and track number can differ. The row
            // keeps the track number `t` for its signals.
            if (!main->info->audio_tracks[t].selected)
                continue;
            auto* row = new ViewTrackAudioMap(content, main, int32_t(t), true);
            // Read while rows are built, so a changed setting takes effect at the next rebuild.
            if (!main_tracks_removable)
                row->hide_delete_button();
            rows.append(row);
        }
    }
    // Taken between the two loops, when the list holds main tracks and nothing else.
    main_row_count = int32_t(rows.size());
    for (int32_t i = 0; i < task->ext_wav_inputs.size(); ++i)
        rows.append(new ViewTrackAudioMap(content, task->ext_wav_inputs[i], i, false));

    int y = 2;
    const int w = width();
    for (int32_t i = 0; i < rows.size(); ++i) {
        ViewTrackAudioMap* row = rows[i];
        if (receiver) {
            // Rows are wired up when the receiver is the mapping page; with any other object they
            // are displayed without reporting edits.
            auto* page = qobject_cast<ViewTaskMappingAudio*>(receiver);
            if (page) {
                connect(row, &ViewTrackAudioMap::ViewAudioMap_DeleteMainFileTrack, page,
                        &ViewTaskMappingAudio::ViewAudioMap_DeleteMainFileTrack);
                connect(row, &ViewTrackAudioMap::ViewAudioMap_DeleteExtWavTrack, page,
                        &ViewTaskMappingAudio::ViewAudioMap_DeleteExtWavTrack);
                connect(row, &ViewTrackAudioMap::ViewAudioMap_MappingMainFileChange, page,
                        &ViewTaskMappingAudio::ViewAudioMap_MappingMainFileChange);
                connect(row, &ViewTrackAudioMap::ViewAudioMap_MappingExtWavChange, page,
                        &ViewTaskMappingAudio::ViewAudioMap_MappingExtWavChange);
            }
        }
        row->setGeometry(0, y, w, row->get_need_height());
        // Qt holds back the resize event of a hidden widget until it is shown, so the layout is
        // done by hand here.
        row->update_geometry();
        row->set_row_index(i);
        row->show();
        // Leaves a 2 pixel gap, the height of the insert bar. A first row of two channels takes 80
        // pixels from y 2, so the next starts at 84.
        y += row->get_need_height() + 2;
        if (i + 1 == main_row_count)
            main_rows_bottom = y;
    }
    set_content_height(y);
}

void ViewScrollMappingAudio::set_layout(int32_t layout)
{
    for (ViewTrackAudioMap* row : rows)
        row->set_layout(layout);
}

// Stretches rows to the content width, which has to be fitted first. Their y and height stay as
// set_task() left them.
void ViewScrollMappingAudio::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    fit_content_width();
    const int w = content->width();
    for (ViewTrackAudioMap* row : rows) {
        row->setGeometry(0, row->y(), w, row->height());
        row->update_geometry();
    }
    bar->setGeometry(0, bar->y(), w, 2);
}

QList<QRect> ViewScrollMappingAudio::row_rects() const
{
    QList<QRect> out;
    for (const ViewTrackAudioMap* row : rows)
        out << row->geometry();
    return out;
}

// Draws the insert bar in the gap above the target row. An index of -1, or one past the last row,
// puts it at the bottom of the content.
void ViewScrollMappingAudio::place_bar()
{
    int y;
    if (drop_index < 0 || drop_index >= rows.size())
        y = content->height() - 2;
    else if (drop_index == 0)
        y = main_rows_bottom - 2;
    else
        y = rows[drop_index]->y() - 2;
    bar->setGeometry(0, qMax(0, y), content->width(), 2);
    bar->show();
    // Rows are created after the bar and would otherwise be stacked above it.
    bar->raise();
}

// Qt sends no move or drop events to a widget that did not accept the enter event.
void ViewScrollMappingAudio::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ViewScrollMappingAudio::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!rect().contains(p)) {
        editor_log("Drop outside scroll ");
        bar->hide();
        return;
    }
    // Row rectangles are in content coordinates, so the pointer is converted first to allow for
    // scrolling.
    drop_index = mapping_drop_index(map_to_content(p), row_rects(), main_row_count);
    place_bar();
    update_auto_scroll(p);
    event->acceptProposedAction();
}

void ViewScrollMappingAudio::dragLeaveEvent(QDragLeaveEvent*)
{
    bar->hide();
    stop_auto_scroll();
}

void ViewScrollMappingAudio::dropEvent(QDropEvent* event)
{
    bar->hide();
    stop_auto_scroll();
    // Computed again from the drop point, since the content may have scrolled since the last move
    // event.
    drop_index = mapping_drop_index(map_to_content(event->position().toPoint()), row_rects(), main_row_count);
    QStringList paths;
    // URLs that are not local files are skipped; if none remain, nothing is emitted.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (paths.isEmpty())
        return;
    // Turns a row number into a position among the external files: row 3 after two main rows
    // becomes 1. The end marker -1 travels as the largest uint32_t and is turned back by the page.
    const uint32_t index = drop_index < 0 ? uint32_t(-1) : uint32_t(drop_index - main_row_count);
    emit ViewScrollMappingAudio_DropFilesAtIndex(paths, index);
}

// Page

ViewTaskMappingAudio::ViewTaskMappingAudio(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    set_widget_bg_color(this, kPageBg);
    label_layout = make_param_label(this, "Layout");
    // The item order is the one kLayoutByIndex expects; position 1, Stereo, is the default.
    combo_layout = make_combo(this, {"Mono", "Stereo", "Dual Stereo", "5.1", "7.1"}, 1, 300);
    header = new ViewTrackNameHeader(this, QRect(0, 0, 100, 25), 1);
    list = new ViewScrollMappingAudio(this, QRect(0, 0, 100, 100));
    connect(list, &ViewScrollMappingAudio::ViewScrollMappingAudio_DropFilesAtIndex, this,
            &ViewTaskMappingAudio::ViewScrollMappingAudio_DropFilesAtIndex);
    label_multiple = new ViewLabel(this, QRect(0, 0, 100, 25), "Multiples files", 5);
    setGeometry(rect);
    update_geometry();
}

// Guards the slots that edit the task, as the page holds none unless exactly one task is selected.
bool ViewTaskMappingAudio::has_task() const
{
    if (task)
        return true;
    editor_log("Audio Task nullptr");
    return false;
}

// One task is edited in place. None or several clear the pointer and swap the controls for the
// "Multiples files" label, which update_geometry() does from `single_task`.
void ViewTaskMappingAudio::set_tasks(const QList<RqTask*>& tasks)
{
    if (tasks.size() == 1) {
        single_task = true;
        task = tasks.first();
        refresh_from_task();
        return;
    }
    single_task = false;
    task = nullptr;
    update_geometry();
}

void ViewTaskMappingAudio::set_main_tracks_removable(bool removable)
{
    list->main_tracks_removable = removable;
}

// Reloads the page from the task. The rows are rebuilt first because apply_layout_choice() has to
// reach the new lines.
void ViewTaskMappingAudio::refresh_from_task()
{
    if (!has_task())
        return;
    list->set_task(task, this);
    const int32_t index = audio_index_for_layout(task->audio_layout);
    if (index < 0) {
        editor_log(QString("Unknown audio layout : %1").arg(task->audio_layout));
        // Falling back to Stereo is more than display: apply_layout_choice() then writes that
        // layout into the task.
        combo_layout->set_index(1);
    } else {
        combo_layout->set_index(index);
    }
    apply_layout_choice();
}

// Takes the combo as the source and brings header, rows and task in line with it. It also runs on
// a plain refresh, where a known layout is written back unchanged.
void ViewTaskMappingAudio::apply_layout_choice()
{
    const uint32_t layout = audio_layout_for_index(combo_layout->get_current_index());
    header->set_layout(layout);
    list->set_layout(int32_t(layout));
    if (task)
        task->set_audio_layout(layout);
    update_geometry();
}

// Also decides which controls are visible, so it must run after `single_task` changes.
void ViewTaskMappingAudio::update_geometry()
{
    const int w = width();
    const int h = height();
    const int lw = label_layout->width();
    label_layout->setGeometry(5, 5, lw, 25);
    combo_layout->setGeometry(lw + 10, 5, w - lw - 15, 25);
    combo_layout->update_label_geometry();
    header->setGeometry(5, 40, w - 10, 25);
    header->update_geometry();
    list->setGeometry(5, 75, w - 10, h - 80);
    list->update_geometry();
    label_multiple->setGeometry(5, 5, w - 10, 25);
    for (QWidget* part : {static_cast<QWidget*>(label_layout), static_cast<QWidget*>(combo_layout),
                          static_cast<QWidget*>(header), static_cast<QWidget*>(list)})
        part->setVisible(single_task);
    label_multiple->setVisible(!single_task);
}

void ViewTaskMappingAudio::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// Changes the task, then rebuilds the rows, which deletes the row that sent the signal; this works
// because clear_rows() defers deletion.
void ViewTaskMappingAudio::ViewAudioMap_DeleteMainFileTrack(uint32_t track_index)
{
    if (!has_task())
        return;
    task->disable_main_audio_track(track_index);
    refresh_from_task();
    emit ViewTaskMappingAudio_Change();
}

// Later files move down by one after a removal, so the rebuild is needed to give their rows fresh
// file numbers.
void ViewTaskMappingAudio::ViewAudioMap_DeleteExtWavTrack(uint32_t file_index)
{
    if (!has_task())
        return;
    task->remove_ext_wav(file_index);
    refresh_from_task();
    emit ViewTaskMappingTracksChange();
}

// No rebuild here: the toggles already show the new mask, and the task just has to store it.
void ViewTaskMappingAudio::ViewAudioMap_MappingMainFileChange(uint32_t track_index, uint32_t src_channel,
                                                              uint64_t mapping)
{
    if (!has_task())
        return;
    task->set_main_channel_map(track_index, src_channel, mapping);
    emit ViewTaskMappingAudio_Change();
}

void ViewTaskMappingAudio::ViewAudioMap_MappingExtWavChange(uint32_t file_index, uint32_t src_channel,
                                                            uint64_t mapping)
{
    if (!has_task())
        return;
    task->set_ext_wav_channel_map(file_index, src_channel, mapping);
    emit ViewTaskMappingAudio_Change();
}

void ViewTaskMappingAudio::ViewScrollMappingAudio_DropFilesAtIndex(const QStringList& paths, uint32_t index)
{
    if (!has_task())
        return;
    // The step through int32_t restores the end marker: 0xFFFFFFFF becomes -1, whereas widening it
    // directly would give 4294967295.
    const QStringList errors = task->add_ext_wav_files(paths, int64_t(int32_t(index)));
    // Runs even when errors came back, so the rows reflect whatever the task now holds.
    refresh_from_task();
    emit ViewTaskMappingTracksChange();
    if (errors.isEmpty())
        return;
    editor_log("Import error :");
    for (const QString& line : errors)
        editor_log(line);
    // A new error dialog replaces the one from an earlier import.
    if (import_dialog)
        import_dialog->deleteLater();
    import_dialog = new DialogLogs(this, "Import error", errors);
    import_dialog->show();
}
