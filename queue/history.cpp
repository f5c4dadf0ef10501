#include "queue/history.h"

#include "platform/log.h"
#include "queue/render_queue.h"

#include <QDebug>

History::History(QObject* parent) : QObject(parent) {}

History::~History()
{
    qDeleteAll(levels);
}

void History::drop_level(int32_t index)
{
    delete levels.takeAt(index);
    if (index < names.size())
        names.removeAt(index);
    --count;
}

void History::trim_levels()
{
    if (current_index == -1)
        return;
    while (count - 1 > current_index)
        drop_level(count - 1);
    if (count >= kMaxLevels) {
        drop_level(0);
        --current_index;
    }
}

void History::add_level(const RenderQueue& queue, const QString& name)
{
    trim_levels();
    auto* level = new RenderQueue(queue);
    keeper_ = level->keeper;
    level->keeper = nullptr;
    levels.append(level);
    names.append(name);
    ++count;
    ++current_index;
}

void History::sync_levels(const RenderQueue& current)
{
    for (RenderQueue* level : levels)
        level->update_from(current);
}

RenderQueue* History::undo()
{
    if (!is_valid_level(current_index - 1))
        return nullptr;
    --current_index;
    auto* copy = new RenderQueue(*levels[current_index]);
    copy->keeper = keeper_;
    return copy;
}

RenderQueue* History::redo()
{
    if (!is_valid_level(current_index + 1))
        return nullptr;
    ++current_index;
    auto* copy = new RenderQueue(*levels[current_index]);
    copy->keeper = keeper_;
    return copy;
}

QString History::get_undo_name() const
{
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

QDebug operator<<(QDebug debug, const History& history)
{
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "History : Nb : " << history.count;
    if (history.is_valid_level(history.current_index)) {
        debug << " ; CurrentIndex : " << history.current_index << " ; Names : ";
        for (int32_t i = 0; i < history.count; ++i) {
            const QString line = QStringLiteral("%1 (%2 Tasks)").arg(history.names[i]).arg(history.levels[i]->count());
            debug << "\n" << (i == history.current_index ? QStringLiteral("-- ") + line : line);
        }
    } else {
        debug << " ; CurrentIndex (Unset) : " << history.current_index << " ; Names : " << history.names;
    }
    return debug;
}
