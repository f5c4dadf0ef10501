/*
 * Describes tasks as plain line data first and builds widgets just for the blocks in view, so a
 * long selection stays cheap. set_tasks() queues the tasks, make_blocks() turns them into data in
 * short slices, restack() computes their positions, and show_blocks_in_view() creates or drops
 * widgets as the list scrolls. The block data, the positions and the shown widgets share one
 * index, so a change to the blocks has to be followed by restack() before positions are used.
 * Clicks inside a block travel up as signals that carry the task's uuid.
 */
#include "ui/taskeditor/view_info_tasks.h"

#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_line_info.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

TaskTargetTexts no_target_texts(const RqTask&)
{
    return {};
}

// Holds a real function from the start and is not set to null later, so task_target_texts() can
// call it without a test.
TaskTargetTextsFn g_target_texts = &no_target_texts;

} // namespace

// Returns the previous provider so a caller can put it back. Passing null restores the one that
// gives empty texts.
TaskTargetTextsFn set_task_target_texts_provider(TaskTargetTextsFn fn)
{
    TaskTargetTextsFn previous = g_target_texts;
    g_target_texts = fn ? fn : &no_target_texts;
    return previous;
}

TaskTargetTexts task_target_texts(const RqTask& task)
{
    return g_target_texts(task);
}

// Block data

namespace {

constexpr int kLineGap = 2;
constexpr int kBlockGap = 2;
// The longest stretch of blocks made at once, within a frame's time.
constexpr qint64 kMakeBlocksSliceMs = 20;

// Keeps the height in step with the lines, so a block can be placed in the list before it has a
// widget. It writes into the caller's data, which has to outlive it.
struct BlockWriter {
    InfoBlockData& data;

    void add(InfoLine line)
    {
        // A normal line is 20 high plus the gap of 2. The logs button is 25 high and is given 32.
        // A change to the sizes in build() has to be repeated here.
        data.height += line.kind == InfoLine_LogsButton ? 32 : 22;
        data.lines.append(std::move(line));
    }
    // The link kind and tag are fillers here, since build() reads them for links alone.
    void label(const QString& text) { add({InfoLine_Label, text, {}, FileLinkKind_RevealName, 0}); }
    void caption(const QString& text) { add({InfoLine_Caption, text, {}, FileLinkKind_RevealName, 0}); }
    // An empty display text makes build() leave the link's own text in place.
    void link(const QString& path, FileLinkKind kind, uint32_t tag, const QString& display = QString())
    {
        add({InfoLine_Link, display, path, kind, tag});
    }
    void message(InfoLineKind kind, const QString& text) { add({kind, text, {}, FileLinkKind_RevealName, 0}); }
};

void write_targets(BlockWriter& out, const RqTask& task)
{
    const TaskTargetTexts texts = task_target_texts(task);
    // A waiting task can still be sent elsewhere, so its links let the user choose a path; in
    // other states they just reveal the file.
    const FileLinkKind target_kind = task.is_waiting() ? FileLinkKind_ChooseTarget : FileLinkKind_RevealPath;
    out.label(QString());
    out.caption("Target :");
    // An error replaces the list of outputs. The final error of a failed task comes before a
    // blocking one, and an empty text gets a general message so the line is not blank.
    if (task.state == RqTaskState_Error) {
        QString text = texts.end_error;
        if (text.isEmpty()) {
            editor_log("End with error without error");
            text = "Error (See logs for details)";
        }
        out.message(InfoLine_Error, text);
    } else if (task.has_blocking_error()) {
        out.message(InfoLine_Error, task.get_blocking_error());
    } else {
        if (task.state == RqTaskState_DoneWithWarnings)
            out.message(InfoLine_Warning, "Warning (See logs for details)");
        // Numbers the video outputs first and the wav files after them. With two of both, the wav
        // links get 2 and 3. The number comes back as the output index when a new path is chosen,
        // so the receiver has to count in the same order.
        uint32_t out_index = 0;
        if (task.has_video_target) {
            out.label("HAP Output");
            for (const QString& line : texts.video_lines)
                out.label(line);
            const QStringList paths = task.get_hap_output_paths();
            for (int i = 0; i < paths.size(); ++i) {
                // Crop lines run parallel to the output paths. An empty entry means there is
                // nothing to print for that path, and a missing one is logged while the link is
                // still written.
                if (i < texts.crop_lines.size()) {
                    if (!texts.crop_lines[i].isEmpty())
                        out.label(texts.crop_lines[i]);
                } else {
                    editor_log(
                        QString("Crop lines (%1) != Out HAP (%2)").arg(texts.crop_lines.size()).arg(paths.size()));
                }
                out.link(paths[i], target_kind, out_index++);
            }
        }
        if (task.has_audio()) {
            out.label("Audio");
            for (const QString& line : texts.audio_lines)
                out.label(line);
            for (const QString& path : task.get_wav_output_paths())
                out.link(path, target_kind, out_index++);
        } else {
            out.label("No Audio");
        }
    }
    // Stands outside the branches above, so failed and blocked tasks offer their logs too.
    if (task.has_logs())
        out.add({InfoLine_LogsButton, "Show logs", {}, FileLinkKind_RevealName, 0});
}

} // namespace

// A null task gives data without uuid or lines, so the list can keep a place for it. Mode 1 adds
// the source caption and the targets.
InfoBlockData info_block_data(const RqTask* task, int32_t detail_mode)
{
    InfoBlockData data;
    if (task == nullptr)
        return data;
    data.uuid = task->uuid;
    BlockWriter out{data};
    if (detail_mode == 1)
        out.caption("Source file:");
    const bool sequence_name = task->is_img_seq() && task->main_input;
    out.link(task->get_main_input_path(), FileLinkKind_RevealName, 0,
             sequence_name ? task->main_input->get_img_seq_name() : QString());
    // Without a readable input there is nothing to say about streams or targets, so the block ends
    // with the error. When no input object exists, the text comes from the task's own load error.
    if (!task->main_input || task->main_input->has_error()) {
        out.message(InfoLine_Error, task->main_input ? task->main_input->get_error() : task->load_error);
        return data;
    }
    for (const QString& line : task->get_src_info_lines())
        out.label(line);
    const QStringList wav_paths = task->get_ext_wav_paths();
    if (!wav_paths.isEmpty()) {
        out.caption("External wav file(s):");
        const QList<QStringList> wav_lines = task->get_ext_wav_info_lines();
        for (int i = 0; i < wav_paths.size(); ++i) {
            out.link(wav_paths[i], FileLinkKind_RevealName, 0);
            // The info lists may be shorter than the path list; the remaining files then show just
            // their link.
            if (i < wav_lines.size()) {
                for (const QString& line : wav_lines[i])
                    out.label(line);
            }
        }
    }
    if (detail_mode == 1)
        write_targets(out, *task);
    return data;
}

// Block

ViewItemInfoTask::ViewItemInfoTask(QWidget* parent, QRect rect, RqTask* task, int32_t mode)
    : ViewItemInfoTask(parent, rect, info_block_data(task, mode), mode)
{
}

ViewItemInfoTask::ViewItemInfoTask(QWidget* parent, QRect rect, const InfoBlockData& info, int32_t mode)
    : QWidget(parent), detail_mode(mode)
{
    setGeometry(rect);
    set_widget_bg_color(this, QColor(23, 43, 55));
    setAutoFillBackground(true);
    build(info);
}

// Works in two passes: the first creates the widgets at y 0, the second stacks them by their real
// heights. The block takes its height from the data, not from the widgets, so that it matches the
// position computed by the list.
void ViewItemInfoTask::build(const InfoBlockData& info)
{
    uuid = info.uuid;
    height_ = info.height;
    const int w = width();
    for (const InfoLine& line : info.lines) {
        QWidget* widget = nullptr;
        switch (line.kind) {
        case InfoLine_Label:
        case InfoLine_Caption: {
            auto* label = new ViewLabel(this, QRect(3, 0, w - 6, 20), line.text, line.kind == InfoLine_Label ? 5 : 3);
            if (line.kind == InfoLine_Label)
                label->set_elide_right();
            widget = label;
            break;
        }
        case InfoLine_Link: {
            auto* link = new ViewFileLink(this, QRect(3, 0, w - 6, 20), line.link_kind);
            link->set_path(line.path);
            if (!line.text.isEmpty())
                link->set_display_text(line.text);
            link->senderTag = line.tag;
            // Links that reveal a file need no connection here, as they ask for no change to the
            // task.
            if (line.link_kind == FileLinkKind_ChooseTarget)
                connect(link, &ViewFileLink::ViewFileLink_ChooseNewPath, this,
                        &ViewItemInfoTask::ViewFileLink_ChooseNewPath);
            widget = link;
            break;
        }
        case InfoLine_Error:
        case InfoLine_Warning: {
            auto* message = new ViewLineInfoWarnError(this, QRect(3, 0, w - 6, 20));
            if (line.kind == InfoLine_Error)
                message->set_error(line.text);
            else
                message->set_warning(line.text);
            widget = message;
            break;
        }
        case InfoLine_LogsButton: {
            auto* btn = new ViewBtnText(this, QRect(3, 0, 90, 25), line.text);
            btn->set_default_colors();
            connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &ViewItemInfoTask::act_btn_show_logs);
            widget = btn;
            break;
        }
        }
        lines.append(widget);
    }
    setGeometry(x(), y(), width(), height_);
    // Lines of 20 with a gap of 2 land at 5, 27, 49 and so on.
    int y_line = 5;
    for (QWidget* line : lines) {
        line->setGeometry(3, y_line, line->width(), line->height());
        // Qt keeps a child hidden when it is added to a parent that is already visible, as happens
        // in a rebuild.
        line->show();
        y_line += line->height() + kLineGap;
    }
}

void ViewItemInfoTask::rebuild(RqTask* task)
{
    rebuild(info_block_data(task, detail_mode));
}

void ViewItemInfoTask::rebuild(const InfoBlockData& info)
{
    // Deletion waits for the event loop, so a line whose own signal led here is not destroyed
    // under its caller. The list is cleared at once so that the old lines take no part in the new
    // layout.
    for (QWidget* line : lines)
        line->deleteLater();
    lines.clear();
    build(info);
}

// Leaves a margin of 3 on both sides: a block of 300 gives lines of 294. Heights do not depend on
// the width, so no restacking follows.
void ViewItemInfoTask::update_width()
{
    for (QWidget* line : lines)
        line->setGeometry(line->x(), line->y(), width() - 6, line->height());
}

void ViewItemInfoTask::act_btn_show_logs()
{
    emit ViewItemInfoTask_ClicShowLogs(uuid);
}

// Swaps the order of the arguments: the tag arrives first and leaves last, as the output index.
void ViewItemInfoTask::ViewFileLink_ChooseNewPath(uint32_t senderTag, QString currentPath)
{
    emit ViewItemInfoTask_ChangeOutFile(uuid, currentPath, senderTag);
}

// List

ViewScrollInfoTasks::ViewScrollInfoTasks(QWidget* parent, QRect rect, int32_t mode)
    : ViewSimpleScroll(parent, rect), detail_mode(mode)
{
    QPalette pal = scroll_area->palette();
    pal.setColor(scroll_area->backgroundRole(), QColor(50, 64, 77));
    scroll_area->setPalette(pal);
    // The scroll area moves the content first (it connected before us).
    connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ViewScrollInfoTasks::show_blocks_in_view);
    make_timer = new QTimer(this);
    // An interval of 0 fires once pending events are handled, so input and painting get their turn
    // between two slices.
    make_timer->setInterval(0);
    connect(make_timer, &QTimer::timeout, this, [this] {
        make_blocks(kMakeBlocksSliceMs);
        show_blocks_in_view();
    });
}

// Hides first because deletion waits for the event loop, and the block would stay on screen until
// then.
void ViewScrollInfoTasks::drop_widget(ViewItemInfoTask* block)
{
    block->hide();
    block->deleteLater();
}

// Stops the timer as well, or a slice still due would go on after the list was emptied. The
// positions are left as they were, so the caller has to clear or recompute them before showing
// blocks.
void ViewScrollInfoTasks::drop_blocks()
{
    // The const view keeps the loop from detaching the Qt container and copying it.
    for (ViewItemInfoTask* block : std::as_const(shown))
        drop_widget(block);
    shown.clear();
    blocks.clear();
    waiting.clear();
    next_waiting = 0;
    make_timer->stop();
}

void ViewScrollInfoTasks::clear_tasks()
{
    drop_blocks();
    tops.clear();
    set_content_height(0);
    update_geometry();
}

void ViewScrollInfoTasks::set_tasks(const QList<RqTask*>& tasks)
{
    drop_blocks();
    blocks.reserve(tasks.size());
    waiting.reserve(tasks.size());
    for (RqTask* task : tasks)
        waiting.append(task);
    // The first slice at once: the blocks in view come with the selection.
    make_blocks(kMakeBlocksSliceMs);
    // Besides the layout, this creates the first widgets, since make_blocks() produces data alone.
    update_geometry();
}

// Time is checked after a block is made, so a call makes progress even if one block uses up the
// budget. The timer runs while tasks are left and stops with the last one.
void ViewScrollInfoTasks::make_blocks(qint64 budget_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (next_waiting < waiting.size()) {
        // A null pointer here still appends an empty block, so the indexes stay in line with the
        // task list.
        blocks.append(info_block_data(waiting[next_waiting++].data(), detail_mode));
        if (clock.elapsed() >= budget_ms)
            break;
    }
    if (next_waiting < waiting.size()) {
        make_timer->start();
    } else {
        waiting.clear();
        next_waiting = 0;
        make_timer->stop();
    }
    restack();
}

// Keeps one entry more than there are blocks, the last being the total height. Heights of 100 and
// 50 give 0, 102 and 154. An empty list gives a single 0.
void ViewScrollInfoTasks::restack()
{
    tops.resize(blocks.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        tops[i] = y;
        y += blocks[i].height + kBlockGap;
    }
    tops[blocks.size()] = y;
    // Keeps the content's y, so blocks added below do not move what the user is looking at.
    content->setGeometry(content->x(), content->y(), content->width(), y);
}

QRect ViewScrollInfoTasks::block_geometry(qsizetype index) const
{
    return QRect(0, tops[index], content->width(), blocks[index].height);
}

void ViewScrollInfoTasks::show_blocks_in_view()
{
    // The scroll area scrolls by moving the content up.
    const int top = -content->y();
    const int bottom = top + scroll_area->height();
    // The first block that ends below the top, then those that begin above
    // the bottom.
    qsizetype first = blocks.size();
    // The search starts at the second entry, so it looks at where blocks end, gap included. With
    // positions 0, 102 and 154, a top of 101 finds block 0 and a top of 102 finds block 1. Past
    // the end the result is the block count, and nothing is shown. The empty case is kept out
    // because there may be no second entry.
    if (!blocks.isEmpty())
        first = std::upper_bound(tops.begin() + 1, tops.end(), top) - tops.begin() - 1;
    qsizetype end = first;
    while (end < blocks.size() && tops[end] < bottom)
        ++end;

    for (auto it = shown.begin(); it != shown.end();) {
        if (it.key() < first || it.key() >= end) {
            drop_widget(it.value());
            // Erasing invalidates the iterator, so the loop goes on from the one returned.
            it = shown.erase(it);
        } else {
            ++it;
        }
    }
    const int w = content->width();
    for (qsizetype i = first; i < end; ++i) {
        ViewItemInfoTask* block = shown.value(i);
        if (block == nullptr) {
            // The height of 100 is a placeholder that build() replaces with the height from the
            // data.
            block = new ViewItemInfoTask(content, QRect(0, tops[i], w, 100), blocks[i], detail_mode);
            connect(block, &ViewItemInfoTask::ViewItemInfoTask_ChangeOutFile, this,
                    &ViewScrollInfoTasks::ViewItemInfoTask_ChangeOutFile);
            connect(block, &ViewItemInfoTask::ViewItemInfoTask_ClicShowLogs, this,
                    &ViewScrollInfoTasks::ViewItemInfoTask_ClicShowLogs);
            shown.insert(i, block);
        }
        // Widgets that were kept are placed again too, since a restack or a new width may have
        // moved them.
        block->setGeometry(0, tops[i], w, blocks[i].height);
        block->update_width();
        if (block->isHidden())
            block->show();
    }
}

// Scrolls by the least needed and returns the widget, or null for an index that has no block yet.
// In a view of 250 at the top, a block from 300 to 399 scrolls to 399 + 1 - 250 = 150. The 1 is
// there because the bottom of a QRect is its last row inside.
ViewItemInfoTask* ViewScrollInfoTasks::scroll_to_block(qsizetype index)
{
    if (index < 0 || index >= blocks.size())
        return nullptr;
    const QRect g = block_geometry(index);
    const int top = -content->y();
    const int view_height = scroll_area->height();
    if (g.top() < top)
        set_scroll_pos(g.top());
    else if (g.bottom() >= top + view_height)
        set_scroll_pos(g.bottom() + 1 - view_height);
    // Called directly because the scroll bar reports nothing when its value does not change.
    show_blocks_in_view();
    return shown_block(index);
}

// Rewrites matching blocks in place, so the order and the scroll position stay. Tasks that still
// wait for their block need nothing here, as their data is read when the block is made.
void ViewScrollInfoTasks::refresh_tasks(const QList<RqTask*>& tasks)
{
    QHash<QString, RqTask*> by_uuid;
    for (RqTask* task : tasks) {
        if (task != nullptr)
            by_uuid.insert(task->uuid, task);
    }
    bool changed = false;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        RqTask* task = by_uuid.value(blocks[i].uuid);
        if (task == nullptr)
            continue;
        blocks[i] = info_block_data(task, detail_mode);
        changed = true;
        if (ViewItemInfoTask* block = shown.value(i))
            block->rebuild(blocks[i]);
    }
    if (!changed)
        return;
    // New data can have more or fewer lines, which moves the blocks below and may bring others
    // into view.
    restack();
    show_blocks_in_view();
}

// The width is fitted before blocks are shown, because they take theirs from the content.
void ViewScrollInfoTasks::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    fit_content_width();
    ViewSimpleScroll::update_geometry();
    show_blocks_in_view();
}

// Passes the block's signal on unchanged, so listeners connect to the list once while block
// widgets come and go.
void ViewScrollInfoTasks::ViewItemInfoTask_ChangeOutFile(QString uuidSender, QString newPath, uint32_t indexOut)
{
    emit ViewInfoTask_ChangeOutFile(uuidSender, newPath, indexOut);
}

void ViewScrollInfoTasks::ViewItemInfoTask_ClicShowLogs(QString uuidSender)
{
    emit ViewInfoTask_ClicShowLogs(uuidSender);
}
