/*
 * Keeps the list of started jobs, forwards pause and stop requests to them and deletes them.
 * Pausing and the plain stop calls only ask and return at once, whereas the waiting calls block
 * until the workers have ended. Lookups walk the list in the order of adding and take the first
 * match, so with two jobs of one uuid the older one is found. A job leaves the list before it is
 * deleted, so the list holds no dangling pointer.
 */
#include "queue/pool_tasks.h"

#include "platform/log.h"
#include "queue/task_state.h"

PoolTasks::PoolTasks(QObject* parent)
    : QObject(parent)
{
}

PoolTasks::~PoolTasks()
{
    // All workers have ended before the first job is deleted, and the list is already empty by
    // then, so a lookup made during the deletions finds nothing.
    for (BaseProcessTask* task : tasks)
        task->stop_and_wait();
    const QList<BaseProcessTask*> owned = tasks;
    tasks.clear();
    qDeleteAll(owned);
}

void PoolTasks::add_and_start(BaseProcessTask* task)
{
    if (!task)
        return;
    // Listed before it starts, so a lookup made during the start already finds it.
    tasks.append(task);
    task->start();
}

QStringList PoolTasks::pause_all()
{
    QStringList uuids;
    for (BaseProcessTask* task : tasks) {
        if (task->get_state() != RqTaskState_Processing)
            continue;
        task->ask_pause();
        uuids << task->get_uuid();
    }
    // More than one running job is only logged; all of them were asked and are returned.
    if (uuids.size() > 1)
        platform::log_debug("%s\n", qUtf8Printable(QStringLiteral("WARNING Pause All : > 1 task in progress (%1)").arg(uuids.size())));
    return uuids;
}

void PoolTasks::pause_tasks(const QStringList& uuids)
{
    for (const QString& uuid : uuids) {
        BaseProcessTask* task = nullptr;
        for (BaseProcessTask* t : tasks) {
            if (t->get_uuid() == uuid) {
                task = t;
                break;
            }
        }
        if (!task) {
            platform::log_debug("WARNING : Can't found task : %s\n", qUtf8Printable(uuid));
            continue;
        }
        platform::log_debug("Ask pause task : %s\n", qUtf8Printable(uuid));
        task->ask_pause();
    }
}

QStringList PoolTasks::stop_all()
{
    QStringList uuids;
    for (BaseProcessTask* task : tasks) {
        const uint32_t state = task->get_state();
        if (!rq_task_state_is_running(state))
            continue;
        task->ask_stop();
        uuids << task->get_uuid();
    }
    if (uuids.size() > 1)
        platform::log_debug("%s\n", qUtf8Printable(QStringLiteral("WARNING Stop All : > 1 task in progress (%1)").arg(uuids.size())));
    return uuids;
}

void PoolTasks::stop_tasks(const QStringList& uuids)
{
    for (const QString& uuid : uuids) {
        if (uuid.isEmpty())
            continue;
        if (BaseProcessTask* task = find_task(uuid))
            task->ask_stop();
        else
            platform::log_debug("Can't find task : %s\n", qUtf8Printable(uuid));
    }
}

BaseProcessTask* PoolTasks::find_live_task(const QString& uuid) const
{
    for (BaseProcessTask* task : tasks) {
        if (task->get_uuid() != uuid)
            continue;
        // Goes on searching instead of giving up: a stopped job can stand in the list before the
        // new job of the same uuid.
        const uint32_t asked = task->get_state();
        if (rq_task_state_is_stop(asked) || !task->is_running())
            continue;
        return task;
    }
    return nullptr;
}

BaseProcessTask* PoolTasks::find_task(const QString& uuid) const
{
    for (BaseProcessTask* task : tasks)
        if (task->get_uuid() == uuid)
            return task;
    return nullptr;
}

bool PoolTasks::has_active_task() const
{
    for (BaseProcessTask* task : tasks)
        if (task->is_active())
            return true;
    return false;
}

void PoolTasks::remove_task(const QString& uuid)
{
    BaseProcessTask* task = find_task(uuid);
    if (!task) {
        platform::log_debug("Can't remove task : %s\n", qUtf8Printable(uuid));
        return;
    }
    tasks.removeOne(task);
    delete task;
}

void PoolTasks::stop_all_and_wait()
{
    for (BaseProcessTask* task : tasks)
        task->stop_and_wait();
}

bool PoolTasks::remove_job(const QObject* job)
{
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // Only addresses are compared, so the pointer passed in is not dereferenced, even when its
        // job has already left the pool.
        if (tasks[i] != job)
            continue;
        BaseProcessTask* task = tasks.takeAt(i);
        delete task;
        return true;
    }
    return false;
}

BaseProcessTask* PoolTasks::find_job_of(const RqTask* task) const
{
    // Without this check a null argument would match a job whose own task is null.
    if (task == nullptr)
        return nullptr;
    for (BaseProcessTask* job : tasks)
        if (job->get_task() == task)
            return job;
    return nullptr;
}

bool PoolTasks::is_job_running(const RqTask* task) const
{
    // True as long as the pool holds a job for the task, even if its worker has already ended.
    return find_job_of(task) != nullptr;
}

void PoolTasks::stop_and_remove(const RqTask* task)
{
    // Several jobs may work on one task; each round removes one, so the loop ends when none is
    // left.
    while (BaseProcessTask* job = find_job_of(task)) {
        job->stop_and_wait();
        tasks.removeOne(job);
        delete job;
    }
}
