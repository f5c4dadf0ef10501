#pragma once
// Undo and redo of the render-queue edits: each level is a whole copy of the
// queue taken right after an edit, with the edit's name; at most ten are
// kept. Before every undo or redo the stored levels take the tasks that ran
// meanwhile (sync_levels), so that undo moves edits, never the progress of
// processing. Graphical thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class QDebug;
class RenderQueue;
class TaskKeeper;

class History : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t kMaxLevels = 10;

    explicit History(QObject* parent = nullptr);
    ~History() override;

    // Drops the redo levels (and the oldest level at the limit), then
    // stores a copy of `queue` under `name`.
    void add_level(const RenderQueue& queue, const QString& name);
    void sync_levels(const RenderQueue& current);
    // A new copy of the neighbouring level (the caller owns it), or null.
    RenderQueue* undo();
    RenderQueue* redo();
    bool can_undo() const { return current_index > 0; }
    bool can_redo() const { return current_index < count - 1; }
    QString get_undo_name() const;
    QString get_redo_name() const;
    bool is_valid_level(int32_t index) const;

    // The stored copies never hand tasks to a keeper (none of their tasks
    // is ever a job's object); the copies undo and redo return use the
    // keeper of the last queue stored.
    QList<RenderQueue*> levels; // owned, oldest first
    QStringList names;
    int32_t current_index = -1;
    int32_t count = 0;

private:
    TaskKeeper* keeper_ = nullptr; // not owned
    void trim_levels();
    void drop_level(int32_t index);
};

QDebug operator<<(QDebug debug, const History& history);
