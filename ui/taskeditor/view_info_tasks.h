#pragma once
// Task information: one block of lines per task (source, external WAV
// inputs, targets, end state, logs button) in a scroll list. A block is
// first a copy of what it shows (`InfoBlockData`, read from the task), and
// gets its widgets only while it is in view: a selection of thousands of
// tasks has widgets for the few blocks that fit. The copies are made in
// order, the first ones at once and the others in slices of the event loop
// of a few milliseconds each, appended below as they come. Blocks are
// rebuilt from a task, never updated in place, and matched to tasks by uuid.

#include "ui/kit/view_file_link.h"
#include "ui/kit/view_scroll.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QTimer;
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

// One line of a block, as the block shows it.
enum InfoLineKind : uint8_t {
    InfoLine_Label,      // text, elided at the right
    InfoLine_Caption,    // text
    InfoLine_Link,       // path, display text, link kind, tag
    InfoLine_Error,      // text
    InfoLine_Warning,    // text
    InfoLine_LogsButton, // "Show logs"
};

struct InfoLine {
    InfoLineKind kind = InfoLine_Label;
    QString text;
    QString path;
    FileLinkKind link_kind = FileLinkKind_RevealName;
    uint32_t tag = 0; // a target link's output index
};

// What the block of a task shows, and its height: 5, 22 per line, 32 for
// the logs button.
struct InfoBlockData {
    QString uuid;
    QList<InfoLine> lines;
    int32_t height = 5;
};

// Detail modes: 1 full block, 0 sources only. Reads the task now, logging
// what it finds amiss.
InfoBlockData info_block_data(const RqTask* task, int32_t detail_mode);

class ViewItemInfoTask : public QWidget {
    Q_OBJECT
public:
    ViewItemInfoTask(QWidget* parent, QRect rect, RqTask* task, int32_t detail_mode);
    ViewItemInfoTask(QWidget* parent, QRect rect, const InfoBlockData& info, int32_t detail_mode);

    void rebuild(RqTask* task);
    void rebuild(const InfoBlockData& info);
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
    void build(const InfoBlockData& info);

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

    // The blocks made so far, one per task given, in order.
    qsizetype block_count() const { return blocks.size(); }
    // Some blocks are still to be made.
    bool is_making_blocks() const { return !waiting.isEmpty(); }
    const InfoBlockData& block_data(qsizetype index) const { return blocks[index]; }
    // The rectangle of block `index` in the content.
    QRect block_geometry(qsizetype index) const;
    // The widget of block `index`; null while the block is not in view.
    ViewItemInfoTask* shown_block(qsizetype index) const { return shown.value(index); }
    qsizetype shown_block_count() const { return shown.size(); }
    // Scrolls the least that brings block `index` into view; its widget.
    ViewItemInfoTask* scroll_to_block(qsizetype index);

    int32_t detail_mode = 1;

signals:
    void ViewInfoTask_ChangeOutFile(QString uuidSender, QString newPath, uint32_t indexOut);
    void ViewInfoTask_ClicShowLogs(QString uuidSender);

public slots:
    void ViewItemInfoTask_ChangeOutFile(QString uuidSender, QString newPath, uint32_t indexOut);
    void ViewItemInfoTask_ClicShowLogs(QString uuidSender);

private:
    // Places the blocks one under the other and sizes the content.
    void restack();
    // Gives the blocks in view their widgets and drops the others.
    void show_blocks_in_view();
    void drop_widget(ViewItemInfoTask* block);
    // Makes the blocks of the waiting tasks, in order, for about
    // `budget_ms`.
    void make_blocks(qint64 budget_ms);
    void drop_blocks();

    QList<InfoBlockData> blocks;
    // The tasks whose blocks are still to be made, from `next_waiting` on
    // (a task freed meanwhile gets an empty block).
    QList<QPointer<RqTask>> waiting;
    qsizetype next_waiting = 0;
    QTimer* make_timer = nullptr; // child: the next slice of blocks
    QList<int32_t> tops; // top of each block in the content
    QHash<qsizetype, ViewItemInfoTask*> shown;
};
