/*
 * Keeps a bounded list of queue snapshots and moves an index through it, so that undo and redo
 * each build a fresh queue from the snapshot next to the current one. Levels, names and the count
 * grow and shrink together, and the index names the level that matches the live queue. Snapshots
 * share immutable task copies, found through a table keyed by change mark. That table is refreshed
 * whenever a level is stored or restored, so the next edit copies just the tasks whose mark is not
 * in it.
 */
#include "queue/history.h"

#include "platform/log.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"

#include <QDebug>
#include <QSet>

History::History(QObject* parent) : QObject(parent) {}

History::~History() = default;

// Growth start is an index too, so removing a level below it shifts it down: with growth from 3,
// dropping level 0 makes it 2, still the same level.
void History::drop_level(int32_t index)
{
    levels_.removeAt(index);
    if (index < names.size())
        names.removeAt(index);
    --count;
    if (index < growing_from_)
        --growing_from_;
}

void History::trim_levels()
{
    if (current_index == -1)
        return;
    while (count - 1 > current_index)
        drop_level(count - 1);
    // Makes room for the level add_level is about to append. At count 10 and index 9, this leaves
    // 9 and 8, and the append brings back 10 and 9.
    if (count >= kMaxLevels) {
        drop_level(0);
        --current_index;
    }
}

History::Copy History::copy_of(const RqTask& task)
{
    // A running job writes its results into its task as they come.
    if (task.is_running())
        return std::make_shared<const RqTask>(task);
    if (const auto known = known_.constFind(task.change.serial()); known != known_.constEnd())
        return known.value();
    return std::make_shared<const RqTask>(task);
}

void History::add_level(const RenderQueue& queue, const QString& name)
{
    trim_levels();
    keeper_ = queue.keeper;
    settings_ = queue.settings;
    Level level;
    level.reserve(queue.tasks.size());
    // The copies known stay known, so that an edit of a few tasks of a long
    // queue adds a few; those of tasks changed or gone since are dropped once
    // they outnumber the queue's tasks (the table made anew).
    if (known_.size() > 2 * queue.tasks.size() + kMaxLevels) {
        QHash<uint64_t, Copy> known;
        known.reserve(queue.tasks.size());
        for (const RqTask* task : queue.tasks) {
            level << copy_of(*task);
            known.insert(task->change.serial(), level.last());
        }
        // Replaced only after the loop, because copy_of still looks up the old table while the new
        // one fills.
        known_ = std::move(known);
    } else {
        for (const RqTask* task : queue.tasks) {
            const uint64_t serial = task->change.serial();
            // A running task is treated as unknown even if its mark is stored, which forces a new
            // copy.
            const auto found = task->is_running() ? known_.constEnd() : known_.constFind(serial);
            if (found != known_.constEnd()) {
                level << found.value();
                continue;
            }
            level << copy_of(*task);
            known_.insert(serial, level.last());
        }
    }
    levels_.append(std::move(level));
    names.append(name);
    ++count;
    ++current_index;
}

void History::sync_levels(const RenderQueue& current)
{
    // One copy of each task that is not waiting, put in every level where
    // its task stands.
    QHash<QString, Copy> fresh;
    for (const RqTask* task : current.tasks) {
        if (task->state != RqTaskState_Waiting && !fresh.contains(task->uuid))
            fresh.insert(task->uuid, copy_of(*task));
    }
    if (fresh.isEmpty())
        return;
    // Matching goes by uuid, since a task's mark may differ from one level to another.
    put_in_levels(fresh);
    for (const RqTask* task : current.tasks) {
        // Registers the same copy under the current mark, so the next add_level shares it instead
        // of storing a second one.
        if (const auto found = fresh.constFind(task->uuid); found != fresh.constEnd())
            known_.insert(task->change.serial(), found.value());
    }
}

void History::keep_progress(const QList<RqTask*>& leaving)
{
    QHash<QString, Copy> fresh;
    for (const RqTask* task : leaving) {
        if (task->state != RqTaskState_Waiting && !fresh.contains(task->uuid))
            fresh.insert(task->uuid, copy_of(*task));
    }
    put_in_levels(fresh);
}

void History::put_in_levels(const QHash<QString, Copy>& fresh)
{
    if (fresh.isEmpty())
        return;
    for (Level& level : levels_) {
        for (Copy& copy : level) {
            const auto found = fresh.constFind(copy->uuid);
            // Only the pointer in the level is swapped; the old copy is const and may be shared.
            // Levels without the task are left as they are.
            if (found != fresh.constEnd() && copy != found.value())
                copy = found.value();
        }
    }
}

void History::grow(const QList<RqTask*>& appended)
{
    if (growing_from_ < 0)
        return;
    for (const RqTask* task : appended) {
        const Copy copy = copy_of(*task);
        // Done even when no level has been recorded since begin_growth, so a later add_level finds
        // the copy.
        known_.insert(task->change.serial(), copy);
        for (int32_t i = growing_from_; i < levels_.size(); ++i)
            levels_[i] << copy;
    }
}

void History::carry(uint64_t before, const RqTask& task)
{
    // A copy first: the insertion may move the table the found value is in.
    if (const auto known = known_.constFind(before); known != known_.constEnd()) {
        const Copy copy = known.value();
        known_.insert(task.change.serial(), copy);
    }
}

// The index must be valid, which undo and redo check first. The level itself stays in place, as
// the queue gets its own task objects.
RenderQueue* History::restore(int32_t index)
{
    auto* queue = new RenderQueue(nullptr, settings_, keeper_);
    queue->tasks.reserve(levels_[index].size());
    QHash<uint64_t, Copy> known;
    known.reserve(levels_[index].size());
    for (const Copy& copy : levels_[index]) {
        queue->tasks << new RqTask(*copy);
        // Keyed by the mark of the new task, the one later edits will be compared with.
        known.insert(queue->tasks.last()->change.serial(), copy);
    }
    known_ = std::move(known);
    return queue;
}

RenderQueue* History::undo()
{
    // Level 0 has nothing before it, so undo there returns null and leaves the index alone.
    if (!is_valid_level(current_index - 1))
        return nullptr;
    --current_index;
    return restore(current_index);
}

RenderQueue* History::redo()
{
    if (!is_valid_level(current_index + 1))
        return nullptr;
    ++current_index;
    return restore(current_index);
}

QString History::get_undo_name() const
{
    // Undo reverts the edit that produced the current level, hence its own name; redo takes the
    // name of the level above.
    return is_valid_level(current_index) ? names[current_index] : QStringLiteral("");
}

QString History::get_redo_name() const
{
    return is_valid_level(current_index + 1) ? names[current_index + 1] : QString();
}

bool History::is_valid_level(int32_t index) const
{
    if (index < 0 || index >= count)
        return false;
    if (index >= names.size()) {
        platform::log_debug("ERROR : History level count %d != array size : %lld\n", count, static_cast<long long>(names.size()));
        return false;
    }
    return true;
}

qsizetype History::level_size(int32_t index) const
{
    return index >= 0 && index < levels_.size() ? levels_[index].size() : 0;
}

QDebug operator<<(QDebug debug, const History& history)
{
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "History : Nb : " << history.count;
    if (history.is_valid_level(history.current_index)) {
        debug << " ; CurrentIndex : " << history.current_index << " ; Names : ";
        for (int32_t i = 0; i < history.count; ++i) {
            const QString line = QStringLiteral("%1 (%2 Tasks)").arg(history.names[i]).arg(history.level_size(i));
            debug << "\n" << (i == history.current_index ? QStringLiteral("-- ") + line : line);
        }
    } else {
        debug << " ; CurrentIndex (Unset) : " << history.current_index << " ; Names : " << history.names;
    }
    return debug;
}
