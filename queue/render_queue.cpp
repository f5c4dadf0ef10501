/*
 * Keeps an ordered list of owned tasks, and answers questions about it or edits it by row or by
 * uuid. Edits that drop or replace a task go through one release step, which leaves the freeing to
 * the keeper when there is one, because a job may still be using the task. Edits that change a
 * task in place mark it changed, so that its stored file element is written anew. Several edits
 * return the tasks, rows or uuids concerned, for the caller to act on.
 */
#include "queue/render_queue.h"

#include "platform/log.h"
#include "queue/queue_file_limit.h"
#include "queue/rq_task.h"
#include "queue/task_keeper.h"
#include "settings/global_settings.h"
#include "settings/save_file.h"
#include "settings/setting.h"
#include "settings/settings_list.h"

#include <algorithm>
#include <atomic>

namespace {

// One value shared by the whole program. A queue takes it when it is built, so a new limit reaches
// only queues constructed afterwards, and a copied queue takes its source's figure instead.
std::atomic<qint64>& file_limit()
{
    static std::atomic<qint64> limit{kMaxRenderQueueFileBytes};
    return limit;
}

// The sign is tested before the cast, since -1 would turn into 4294967295. Edits that ask this for
// each row of the queue work in queue order and count a row selected twice once.
bool contains_row(const QList<uint32_t>& rows, qsizetype row)
{
    return row >= 0 && rows.contains(static_cast<uint32_t>(row));
}

} // namespace

qint64 render_queue_file_limit()
{
    return file_limit().load();
}

void set_render_queue_file_limit_for_tests(qint64 bytes)
{
    file_limit().store(bytes);
}

RenderQueue::RenderQueue(QObject* parent, GlobalSettings* settings_, TaskKeeper* keeper_)
    : QObject(parent), max_file_bytes(render_queue_file_limit()), settings(settings_), keeper(keeper_)
{
}

RenderQueue::RenderQueue(const RenderQueue& source)
    : QObject(nullptr), max_file_bytes(source.max_file_bytes), settings(source.settings), keeper(source.keeper)
{
    for (const RqTask* task : source.tasks)
        tasks << new RqTask(*task);
}

RenderQueue::~RenderQueue()
{
    for (RqTask* task : tasks)
        release(task);
}

bool RenderQueue::is_job_running(const RqTask* task) const
{
    return keeper != nullptr && keeper->is_job_running(task);
}

// The pointer must not be used after this call: the task may be freed at once, or held by the
// keeper until its job ends.
void RenderQueue::release(RqTask* task)
{
    if (keeper != nullptr)
        keeper->release(task);
    else
        delete task;
}

void RenderQueue::update_from(const RenderQueue& current)
{
    for (RqTask*& task : tasks) {
        const RqTask* fresh = current.find_task_by_uuid(task->uuid);
        // A task still waiting in `current` is passed over, so this copy keeps its own version
        // with any edits made to it. A task gone from `current` stays as well.
        if (fresh == nullptr || fresh == task || fresh->state == RqTaskState_Waiting)
            continue;
        RqTask* old = task;
        task = new RqTask(*fresh);
        release(old);
    }
}

// ---- Lookups ----

RqTask* RenderQueue::get_task_at(uint32_t row) const
{
    if (row >= tasks.size()) {
        platform::log_debug("Invalid index : %u\n", row);
        return nullptr;
    }
    return tasks[row];
}

// Follows the order of `rows`, not of the queue, and a row given twice gives its task twice. Rows
// out of range are dropped, so the result can be shorter.
QList<RqTask*> RenderQueue::get_tasks_at(const QList<uint32_t>& rows) const
{
    QList<RqTask*> found;
    for (uint32_t row : rows) {
        if (row >= tasks.size()) {
            platform::log_debug("Warning : invalid index task : %u\n", row);
            continue;
        }
        found << tasks[row];
    }
    return found;
}

RqTask* RenderQueue::find_task_by_uuid(const QString& uuid) const
{
    const int32_t row = row_of_uuid(uuid);
    return row >= 0 ? tasks[row] : nullptr;
}

int32_t RenderQueue::index_of_uuid(const QString& uuid) const
{
    const int32_t row = row_of_uuid(uuid);
    if (row < 0)
        platform::log_debug("%s\n", qUtf8Printable("Can't find task with uuid : " + uuid));
    return row;
}

int32_t RenderQueue::row_of_uuid(const QString& uuid) const
{
    // The row of the last answer and the one after it first (the next task
    // of a run), then every row.
    for (const qsizetype row : {found_row_, found_row_ + 1}) {
        // The remembered row is only a hint, so both range and uuid are checked. After a hit at
        // row 4, rows 4 and 5 are tried first; a uuid found nowhere costs a full walk and leaves
        // the hint as it was.
        if (row >= 0 && row < tasks.size() && tasks[row]->uuid == uuid)
            return static_cast<int32_t>(found_row_ = row);
    }
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i]->uuid == uuid) {
            found_row_ = i;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// ---- Queries ----

bool RenderQueue::are_all_waiting(const QList<uint32_t>& rows) const
{
    const QList<RqTask*> selected = get_tasks_at(rows);
    // True for an empty selection, also when every row was out of range.
    return std::all_of(selected.begin(), selected.end(), [](const RqTask* t) { return t->is_waiting(); });
}

bool RenderQueue::has_task_in_progress(const QList<uint32_t>& rows) const
{
    const QList<RqTask*> selected = get_tasks_at(rows);
    return std::any_of(selected.begin(), selected.end(), [](const RqTask* t) { return t->is_running(); });
}

bool RenderQueue::has_processing_task() const
{
    return std::any_of(tasks.begin(), tasks.end(),
        [](const RqTask* t) { return t->state == RqTaskState_Processing; });
}

bool RenderQueue::has_work() const
{
    return std::any_of(tasks.begin(), tasks.end(), [](const RqTask* t) {
        // A waiting task that is blocked does not count, so a queue holding nothing else has no
        // work.
        return t->is_running() || (t->is_waiting() && !t->has_blocking_error());
    });
}

RqTask* RenderQueue::next_task_to_run() const
{
    for (RqTask* task : tasks) {
        // A paused task is taken up without the check for a blocking error that a waiting one must
        // pass. Whichever of the two comes first from the top wins.
        if (task->state == RqTaskState_Paused)
            return task;
        if (task->is_waiting() && !task->has_blocking_error())
            return task;
        if (task->state == RqTaskState_Processing)
            platform::log_debug("WARNING : get next task, tache in progress\n");
    }
    return nullptr;
}

QStringList RenderQueue::get_tasks_to_pause() const
{
    QStringList uuids;
    bool below_first_runnable = false;
    for (const RqTask* task : tasks) {
        if (task->state == RqTaskState_Waiting || task->state == RqTaskState_Paused)
            below_first_runnable = true;
        // Catches a task that is processing although a waiting or paused one stands above it. With
        // the states processing, waiting, processing from the top, only the third is returned.
        if (below_first_runnable && task->state == RqTaskState_Processing)
            uuids << task->uuid;
    }
    if (uuids.size() > 1)
        platform::log_debug("WARNING : > 1 task to pause %lld\n", static_cast<long long>(uuids.size()));
    return uuids;
}

QMap<QString, bool> RenderQueue::get_context_menu_state(const QList<uint32_t>& rows) const
{
    const QList<RqTask*> selected = get_tasks_at(rows);
    QMap<QString, bool> state;
    state[QStringLiteral("reset_status")] = std::any_of(selected.begin(), selected.end(),
        [](const RqTask* t) { return t->state != RqTaskState_Processing; });
    state[QStringLiteral("edit")] =
        std::all_of(selected.begin(), selected.end(), [](const RqTask* t) { return t->is_waiting(); });
    state[QStringLiteral("reveal_target")] =
        std::any_of(selected.begin(), selected.end(), [](const RqTask* t) { return !t->is_waiting(); });
    // A move is ruled out only for a single valid row already at that end: with 3 tasks, row 2
    // gives 2 + 1 < 3, which is false, so it cannot go to the bottom.
    const bool one = rows.size() == 1 && selected.size() == 1;
    state[QStringLiteral("move_to_top")] = !one || rows.first() != 0;
    state[QStringLiteral("move_to_bottom")] = !one || rows.first() + 1 < tasks.size();
    return state;
}

QStringList RenderQueue::get_input_paths(const QList<uint32_t>& rows) const
{
    QStringList paths;
    for (const RqTask* task : get_tasks_at(rows)) {
        // A path shared by several tasks is kept once, at its first place.
        for (const QString& path : QStringList{task->get_main_input_path()} + task->get_ext_wav_paths())
            if (!paths.contains(path))
                paths << path;
    }
    return paths;
}

QStringList RenderQueue::get_output_paths(const QList<uint32_t>& rows) const
{
    QStringList paths;
    for (const RqTask* task : get_tasks_at(rows))
        if (!task->is_waiting())
            paths << task->get_output_paths();
    return paths;
}

bool RenderQueue::can_move_tasks_to(uint32_t target, const QList<uint32_t>& rows) const
{
    if (tasks.isEmpty()) {
        platform::log_debug("No tasks in rq\n");
        return false;
    }
    if (rows.size() == 1) {
        const uint32_t r = rows.first();
        // `target` counts rows before the moved one is taken out, so its own row and the one after
        // both leave the order unchanged: for row 1, targets 1 and 2 are refused. A selection of
        // several rows is accepted without this test.
        if (target == r || target == r + 1)
            return false;
        if (r + 1 == tasks.size() && target >= tasks.size())
            return false;
    }
    return true;
}

// ---- Edits ----

qsizetype RenderQueue::insert_tasks(const QList<RqTask*>& added, uint32_t target)
{
    if (target < tasks.size()) {
        // Each insertion shifts the rest down by one, so adding `i` keeps the order of `added`.
        for (qsizetype i = 0; i < added.size(); ++i)
            tasks.insert(target + i, added[i]);
    } else {
        tasks << added;
    }
    return added.size();
}

QList<uint32_t> RenderQueue::duplicate_tasks(const QList<uint32_t>& rows)
{
    QList<RqTask*> rebuilt;
    QList<uint32_t> copies;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        rebuilt << tasks[i];
        if (contains_row(rows, i)) {
            // The size before the copy is appended is the copy's row. For A B C with rows 0 and 2
            // the list becomes A A' B C C', and the result is 1 and 4.
            copies << static_cast<uint32_t>(rebuilt.size());
            rebuilt << RqTask::duplicate(*tasks[i]);
        }
    }
    tasks = rebuilt;
    return copies;
}

void RenderQueue::move_tasks(uint32_t target, const QList<uint32_t>& rows)
{
    if (rows.isEmpty())
        return;
    QList<RqTask*> selected, above, below;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // `target` is compared with the old rows, and the selected tasks close up in queue order
        // whatever the order of `rows`. For A B C D with rows 0 and 3 and target 2, the result is
        // B A D C.
        if (contains_row(rows, i))
            selected << tasks[i];
        else if (i < target)
            above << tasks[i];
        else
            below << tasks[i];
    }
    tasks = above + selected + below;
}

QStringList RenderQueue::remove_tasks(const QList<uint32_t>& rows)
{
    QStringList running;
    QList<RqTask*> kept;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        RqTask* task = tasks[i];
        if (!contains_row(rows, i)) {
            kept << task;
            continue;
        }
        if (task->is_running())
            running << task->uuid;
        // The uuid has to be taken before this, as the task may be freed here. `tasks` still holds
        // the old pointer until it is replaced after the loop.
        release(task);
    }
    tasks = kept;
    return running;
}

QStringList RenderQueue::cancel_tasks(const QList<uint32_t>& rows, QList<RqTask*>* canceled)
{
    QStringList running;
    if (tasks.isEmpty())
        return running;
    for (RqTask* task : get_tasks_at(rows)) {
        // A task that has ended keeps its state: a done task's movie is
        // complete, and its row and the file must say so.
        if (rq_task_state_is_finished(task->state))
            continue;
        // Read before the state is overwritten below. Nothing here stops the job: the returned
        // uuids tell the caller which tasks were in progress.
        if (task->is_running())
            running << task->uuid;
        task->state = RqTaskState_Canceled;
        task->mark_changed();
        if (canceled != nullptr)
            canceled->append(task);
    }
    return running;
}

QList<RqTask*> RenderQueue::reset_tasks_status(const QList<uint32_t>& rows)
{
    QList<RqTask*> reset;
    if (tasks.isEmpty())
        return reset;
    for (RqTask* task : get_tasks_at(rows)) {
        if (task->state == RqTaskState_Processing)
            continue;
        // The keeper can refuse, and then the task is left alone and not returned. Without a
        // keeper there is no job to settle.
        if (keeper != nullptr ? !keeper->settle_for_reset(task) : false)
            continue;
        reset_queue_task(*task);
        task->mark_changed();
        reset << task;
    }
    return reset;
}

void RenderQueue::overwrite_tasks(const QList<RqTask*>& edited)
{
    for (const RqTask* task : edited) {
        const int32_t row = index_of_uuid(task->uuid);
        if (row < 0) {
            platform::log_debug("%s\n", qUtf8Printable("ERROR : Fail to overwrite task : " + task->uuid));
            continue;
        }
        RqTask* old = tasks[row];
        // The state alone is not enough: cancel_tasks changes it at once, while the job may still
        // be ending.
        if (old->is_running() || is_job_running(old)) {
            platform::log_debug("%s\n", qUtf8Printable("WARNING : task in progress not overwritten : " + task->uuid));
            continue;
        }
        // The edited task stays with the caller; the queue owns a copy of its own.
        tasks[row] = new RqTask(*task);
        release(old);
    }
}

QList<RqTask*> RenderQueue::set_state_by_uuids(uint32_t state, const QStringList& uuids)
{
    QList<RqTask*> changed;
    for (const QString& uuid : uuids) {
        RqTask* task = find_task_by_uuid(uuid);
        if (task != nullptr && task->state != state) {
            task->state = state;
            task->mark_changed();
            changed << task;
        }
    }
    return changed;
}

bool RenderQueue::set_custom_out_path_at(uint32_t row, const QString& path, uint32_t output)
{
    if (path.isEmpty()) {
        platform::log_debug("Invalid new out path\n");
        return false;
    }
    if (row >= tasks.size()) {
        platform::log_debug("Invalid index task : %lu\n", static_cast<unsigned long>(row));
        return false;
    }
    RqTask& task = *tasks[row];
    ::set_custom_out_path(task, path, output);
    validate_queue_task(task);
    task.mark_changed();
    return true;
}

bool RenderQueue::set_custom_out_path(const QString& uuid, const QString& path, uint32_t output)
{
    // An unknown uuid gives -1, which the cast turns into 4294967295; the range check in
    // set_custom_out_path_at then refuses it as an invalid row.
    return set_custom_out_path_at(static_cast<uint32_t>(index_of_uuid(uuid)), path, output);
}

void RenderQueue::apply_preset(const Setting& setting, const QList<uint32_t>& rows)
{
    for (RqTask* task : get_tasks_at(rows)) {
        task->apply_setting(setting);
        validate_queue_task(*task);
        task->mark_changed();
    }
}

QList<uint32_t> RenderQueue::clear_changed_preset_names(const SettingsList& presets)
{
    QList<uint32_t> rows;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        Setting& setting = *tasks[i]->setting;
        if (!setting.is_custom() && !presets.is_unchanged_preset(setting)) {
            setting.clear_name();
            tasks[i]->mark_changed();
            rows << static_cast<uint32_t>(i);
        }
    }
    return rows;
}

QList<RqTask*> RenderQueue::apply_default_alpha_mode(uint32_t mode, const QList<RqTask*>* among)
{
    QList<RqTask*> changed;
    // A task whose sources are unread takes it once they are read.
    for (RqTask* task : among != nullptr ? *among : tasks)
        if (!task->sources_unread() && task->set_default_alpha_mode(mode))
            changed << task;
    for (RqTask* task : changed)
        task->mark_changed();
    return changed;
}

QList<RqTask*> RenderQueue::apply_default_img_fps(uint32_t num, uint32_t den, const QList<RqTask*>* among)
{
    QList<RqTask*> changed;
    for (RqTask* task : among != nullptr ? *among : tasks) {
        // A running job reads the rate of its sequence; a task whose
        // sources are unread takes it once they are read.
        if (task->is_running() || is_job_running(task) || task->sources_unread())
            continue;
        if (task->set_img_seq_fps(num, den)) {
            task->mark_changed();
            changed << task;
        }
    }
    return changed;
}

QList<RqTask*> RenderQueue::apply_vfr_max_fps(const GlobalSettings& prefs)
{
    QList<RqTask*> changed;
    for (RqTask* task : tasks) {
        // The state and the keeper are both asked, because the reload below must not touch the
        // media of a job that outlasts its task's state.
        if (task->is_running() || is_job_running(task) || !task->src_has_variable_fps())
            continue;
        task->apply_vfr_max_fps(prefs);
        task->reload_media();
        task->mark_changed();
        changed << task;
    }
    return changed;
}
