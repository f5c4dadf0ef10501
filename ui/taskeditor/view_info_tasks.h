#pragma once
// Task information: one block of lines per task (source, external WAV
// inputs, targets, end state, logs button) in a scroll list. Blocks are
// rebuilt from a task, never updated in place, and matched to tasks by uuid.

#include "ui/kit/view_scroll.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class RqTask;

// The target texts of a task that the task itself does not give yet: the
// error text of a task that ended in error and the video, crop and audio
// target lines. The program installs the function that reads them; without
// one they are empty.
struct TaskTargetTexts {
    QString end_error;
    QStringList video_lines;
    QStringList crop_lines;
    QStringList audio_lines;
};
using TaskTargetTextsFn = TaskTargetTexts (*)(const RqTask& task);
// Returns the previous function.
TaskTargetTextsFn set_task_target_texts_provider(TaskTargetTextsFn fn);
TaskTargetTexts task_target_texts(const RqTask& task);

// Detail modes: 1 full block, 0 sources only.
class ViewItemInfoTask : public QWidget {
    Q_OBJECT
public:
    ViewItemInfoTask(QWidget* parent, QRect rect, RqTask* task, int32_t detail_mode);

    void rebuild(RqTask* task);
    void update_width();
    int32_t get_height() const { return height_; }

    int32_t detail_mode = 1;
    QString uuid;
    QList<QWidget*> lines;

signals:
    void ViewItemInfoTask_ChangeOutFile(QString uuidSender, QString newPath, uint32_t indexOut);
    void ViewItemInfoTask_ClicShowLogs(QString uuidSender);

public slots:
    void act_btn_show_logs();
    void ViewFileLink_ChooseNewPath(uint32_t senderTag, QString currentPath);

private:
    void build(RqTask* task);
    void add_line(QWidget* line, int height = 22);
    void add_label(const QString& text, uint32_t type = 5);

    int32_t height_ = 5;
};

class ViewScrollInfoTasks : public ViewSimpleScroll {
    Q_OBJECT
public:
    ViewScrollInfoTasks(QWidget* parent, QRect rect, int32_t detail_mode);

    void set_tasks(const QList<RqTask*>& tasks);
    void clear_tasks();
    void refresh_tasks(const QList<RqTask*>& tasks);
    void update_geometry() override;

    int32_t detail_mode = 1;
    QList<ViewItemInfoTask*> blocks;

signals:
    void ViewInfoTask_ChangeOutFile(QString uuidSender, QString newPath, uint32_t indexOut);
    void ViewInfoTask_ClicShowLogs(QString uuidSender);

public slots:
    void ViewItemInfoTask_ChangeOutFile(QString uuidSender, QString newPath, uint32_t indexOut);
    void ViewItemInfoTask_ClicShowLogs(QString uuidSender);

private:
    void restack();
};
