#pragma once
// Undo and redo of the render-queue edits: each level is the queue as it
// stood right after an edit, with the edit's name; at most ten are kept.
// A level holds a copy of each task, and a task that has not changed since
// the level before (its RqTask::change mark is the same) shares that
// level's copy: an edit of one task stores one task, not the queue. Before
// every undo or redo the stored levels take the tasks that ran meanwhile
// (sync_levels), so that undo moves edits, never the progress of
// processing. Graphical thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class GlobalSettings;
class QDebug;
class RenderQueue;
class RqTask;
class TaskKeeper;

class History : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t kMaxLevels = 10;

    explicit History(QObject* parent = nullptr);
    ~History() override;

    // Drops the redo levels (and the oldest level at the limit), then
    // stores `queue` under `name`.
    void add_level(const RenderQueue& queue, const QString& name);
    void sync_levels(const RenderQueue& current);
    // Tasks that leave the queue (a removal, the end of a job whose task
    // was removed meanwhile): every level keeps what they came to, as
    // sync_levels would have given them had they stayed, so that an undo
    // never brings back a task that ended as if it still waited.
    void keep_progress(const QList<RqTask*>& leaving);
    // While the queue's file is read: the levels recorded from begin_growth
    // on take the tasks appended to the queue after them (grow), which
    // stand below every edit made meanwhile.
    void begin_growth() { growing_from_ = count; }
    void grow(const QList<RqTask*>& appended);
    void end_growth() { growing_from_ = -1; }
    // A task changed in a way undo need not keep (its sources were read):
    // what was stored for its mark `before` stands for its mark now.
    void carry(uint64_t before, const RqTask& task);
    // A new copy of the neighbouring level (the caller owns it), or null.
    RenderQueue* undo();
    RenderQueue* redo();
    bool can_undo() const { return current_index > 0; }
    bool can_redo() const { return current_index < count - 1; }
    QString get_undo_name() const;
    QString get_redo_name() const;
    bool is_valid_level(int32_t index) const;
    // The tasks of a level.
    qsizetype level_size(int32_t index) const;

    QStringList names;
    int32_t current_index = -1;
    int32_t count = 0;

private:
    // A stored copy of a task; never a job's object, never handed to a
    // keeper.
    using Copy = std::shared_ptr<const RqTask>;
    using Level = QList<Copy>;

    void trim_levels();
    void drop_level(int32_t index);
    // The copy of `task` stored already when it has not changed since.
    Copy copy_of(const RqTask& task);
    RenderQueue* restore(int32_t index);
    // Each copy of a task of these uuids, in every level, replaced by this one.
    void put_in_levels(const QHash<QString, Copy>& fresh);

    QList<Level> levels_; // oldest first
    int32_t growing_from_ = -1; // the first level grow extends, or none
    // The copies equal to the tasks of the queue as last stored or
    // restored, by their change mark (with those of marks since gone, until
    // they outnumber the queue's tasks: add_level).
    QHash<uint64_t, Copy> known_;
    // The copies undo and redo return use the keeper and the preferences
    // of the last queue stored.
    TaskKeeper* keeper_ = nullptr;      // not owned
    GlobalSettings* settings_ = nullptr; // not owned
};

QDebug operator<<(QDebug debug, const History& history);
