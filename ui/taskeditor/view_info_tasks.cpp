#include "ui/taskeditor/view_info_tasks.h"

#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_line_info.h"

#include <QScrollArea>

namespace {

TaskTargetTexts no_target_texts(const RqTask&)
{
    return {};
}

TaskTargetTextsFn g_target_texts = &no_target_texts;

} // namespace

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

// Block

ViewItemInfoTask::ViewItemInfoTask(QWidget* parent, QRect rect, RqTask* task, int32_t mode)
    : QWidget(parent), detail_mode(mode)
{
    setGeometry(rect);
    set_widget_bg_color(this, QColor(23, 43, 55));
    setAutoFillBackground(true);
    if (task)
        uuid = task->uuid;
    build(task);
}

void ViewItemInfoTask::add_line(QWidget* line, int h)
{
    lines.append(line);
    height_ += h;
}

void ViewItemInfoTask::add_label(const QString& text, uint32_t type)
{
    auto* label = new ViewLabel(this, QRect(3, 0, width() - 6, 20), text, type);
    if (type == 5)
        label->set_elide_right();
    add_line(label);
}

void ViewItemInfoTask::build(RqTask* task)
{
    height_ = 5;
    if (task) {
        const int w = width();
        const FileLinkKind target_kind = task->is_waiting() ? FileLinkKind_ChooseTarget : FileLinkKind_RevealPath;
        if (detail_mode == 1)
            add_label("Source file:", 3);
        auto* source = new ViewFileLink(this, QRect(3, 0, w - 6, 20), FileLinkKind_RevealName);
        source->set_path(task->get_main_input_path());
        if (task->is_img_seq() && task->main_input)
            source->set_display_text(task->main_input->get_img_seq_name());
        add_line(source);

        if (!task->main_input || task->main_input->has_error()) {
            auto* error = new ViewLineInfoWarnError(this, QRect(3, 0, w - 6, 20));
            error->set_error(task->main_input ? task->main_input->get_error() : task->load_error);
            add_line(error);
        } else {
            for (const QString& line : task->get_src_info_lines())
                add_label(line);
            const QStringList wav_paths = task->get_ext_wav_paths();
            if (!wav_paths.isEmpty()) {
                add_label("External wav file(s):", 3);
                const QList<QStringList> wav_lines = task->get_ext_wav_info_lines();
                for (int i = 0; i < wav_paths.size(); ++i) {
                    auto* link = new ViewFileLink(this, QRect(3, 0, w - 6, 20), FileLinkKind_RevealName);
                    link->set_path(wav_paths[i]);
                    add_line(link);
                    if (i < wav_lines.size()) {
                        for (const QString& line : wav_lines[i])
                            add_label(line);
                    }
                }
            }
            if (detail_mode == 1) {
                const TaskTargetTexts texts = task_target_texts(*task);
                add_label(QString());
                add_label("Target :", 3);
                auto* state_line = new ViewLineInfoWarnError(this, QRect(3, 0, w - 6, 20));
                if (task->state == RqTaskState_Error) {
                    QString text = texts.end_error;
                    if (text.isEmpty()) {
                        editor_log("End with error without error");
                        text = "Error (See logs for details)";
                    }
                    state_line->set_error(text);
                    add_line(state_line);
                } else if (task->has_blocking_error()) {
                    state_line->set_error(task->get_blocking_error());
                    add_line(state_line);
                } else {
                    if (task->state == RqTaskState_DoneWithWarnings) {
                        state_line->set_warning("Warning (See logs for details)");
                        add_line(state_line);
                    } else {
                        delete state_line;
                    }
                    uint32_t out_index = 0;
                    if (task->has_video_target) {
                        add_label("HAP Output");
                        for (const QString& line : texts.video_lines)
                            add_label(line);
                        const QStringList paths = task->get_hap_output_paths();
                        for (int i = 0; i < paths.size(); ++i) {
                            if (i < texts.crop_lines.size()) {
                                if (!texts.crop_lines[i].isEmpty())
                                    add_label(texts.crop_lines[i]);
                            } else {
                                editor_log(QString("Crop lines (%1) != Out HAP (%2)")
                                               .arg(texts.crop_lines.size())
                                               .arg(paths.size()));
                            }
                            auto* link = new ViewFileLink(this, QRect(3, 0, w - 6, 20), target_kind);
                            link->set_path(paths[i]);
                            link->senderTag = out_index++;
                            if (target_kind == FileLinkKind_ChooseTarget)
                                connect(link, &ViewFileLink::ViewFileLink_ChooseNewPath, this,
                                        &ViewItemInfoTask::ViewFileLink_ChooseNewPath);
                            add_line(link);
                        }
                    }
                    if (task->has_audio()) {
                        add_label("Audio");
                        for (const QString& line : texts.audio_lines)
                            add_label(line);
                        for (const QString& path : task->get_wav_output_paths()) {
                            auto* link = new ViewFileLink(this, QRect(3, 0, w - 6, 20), target_kind);
                            link->set_path(path);
                            link->senderTag = out_index++;
                            if (target_kind == FileLinkKind_ChooseTarget)
                                connect(link, &ViewFileLink::ViewFileLink_ChooseNewPath, this,
                                        &ViewItemInfoTask::ViewFileLink_ChooseNewPath);
                            add_line(link);
                        }
                    } else {
                        add_label("No Audio");
                    }
                }
                if (task->has_logs()) {
                    auto* btn = new ViewBtnText(this, QRect(3, 0, 90, 25), "Show logs");
                    btn->set_default_colors();
                    connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &ViewItemInfoTask::act_btn_show_logs);
                    add_line(btn, 32);
                }
            }
        }
    }
    setGeometry(x(), y(), width(), height_);
    int y_line = 5;
    for (QWidget* line : lines) {
        line->setGeometry(3, y_line, line->width(), line->height());
        line->show();
        y_line += line->height() + 2;
    }
}

void ViewItemInfoTask::rebuild(RqTask* task)
{
    for (QWidget* line : lines)
        line->deleteLater();
    lines.clear();
    build(task);
}

void ViewItemInfoTask::update_width()
{
    for (QWidget* line : lines)
        line->setGeometry(line->x(), line->y(), width() - 6, line->height());
}

void ViewItemInfoTask::act_btn_show_logs()
{
    emit ViewItemInfoTask_ClicShowLogs(uuid);
}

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
}

void ViewScrollInfoTasks::clear_tasks()
{
    for (ViewItemInfoTask* block : blocks)
        block->deleteLater();
    blocks.clear();
    set_content_height(0);
    update_geometry();
}

void ViewScrollInfoTasks::set_tasks(const QList<RqTask*>& tasks)
{
    clear_tasks();
    for (RqTask* task : tasks) {
        auto* block = new ViewItemInfoTask(content, QRect(0, 0, content->width(), 100), task, detail_mode);
        block->show();
        connect(block, &ViewItemInfoTask::ViewItemInfoTask_ChangeOutFile, this,
                &ViewScrollInfoTasks::ViewItemInfoTask_ChangeOutFile);
        connect(block, &ViewItemInfoTask::ViewItemInfoTask_ClicShowLogs, this,
                &ViewScrollInfoTasks::ViewItemInfoTask_ClicShowLogs);
        blocks.append(block);
    }
    restack();
    update_geometry();
}

void ViewScrollInfoTasks::restack()
{
    int y = 0;
    for (ViewItemInfoTask* block : blocks) {
        block->setGeometry(0, y, content->width(), block->get_height());
        y += block->get_height() + 2;
    }
    content->setGeometry(content->x(), content->y(), content->width(), y);
}

void ViewScrollInfoTasks::refresh_tasks(const QList<RqTask*>& tasks)
{
    for (ViewItemInfoTask* block : blocks) {
        for (RqTask* task : tasks) {
            if (task && task->uuid == block->uuid) {
                block->rebuild(task);
                block->update_width();
            }
        }
    }
    restack();
}

void ViewScrollInfoTasks::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    fit_content_width();
    ViewSimpleScroll::update_geometry();
    for (ViewItemInfoTask* block : blocks) {
        block->setGeometry(block->x(), block->y(), width(), block->height());
        block->update_width();
    }
}

void ViewScrollInfoTasks::ViewItemInfoTask_ChangeOutFile(QString uuidSender, QString newPath, uint32_t indexOut)
{
    emit ViewInfoTask_ChangeOutFile(uuidSender, newPath, indexOut);
}

void ViewScrollInfoTasks::ViewItemInfoTask_ClicShowLogs(QString uuidSender)
{
    emit ViewInfoTask_ClicShowLogs(uuidSender);
}
