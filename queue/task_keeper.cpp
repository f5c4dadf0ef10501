/*
 * Decides when a task object that left its queue can be deleted: at once when no job works on it,
 * otherwise after the pool has reported the job's end. release parks a busy task in kept_,
 * end_state_arrived frees it, and the destructor deletes what is left.
 */
#include "queue/task_keeper.h"

#include "platform/log.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"

TaskKeeper::TaskKeeper(QObject* parent, RunningJobs* jobs) : QObject(parent), jobs_(jobs) {}

TaskKeeper::~TaskKeeper()
{
    for (const RqTask* task : kept_)
        delete task;
}

bool TaskKeeper::is_job_running(const RqTask* task) const
{
    return jobs_ != nullptr && task != nullptr && jobs_->is_job_running(task);
}

void TaskKeeper::release(RqTask* task)
{
    // A parked task must not be listed twice, or the destructor would delete it twice.
    if (task == nullptr || kept_.contains(task))
        return;
    if (is_job_running(task)) {
        platform::log_debug("%s\n", qUtf8Printable("DEV : task kept aside until its job ends : " + task->uuid));
        kept_.append(task);
        return;
    }
    delete task;
}

bool TaskKeeper::settle_for_reset(RqTask* task)
{
    if (task->state == RqTaskState_Processing)
        return false;
    if (is_job_running(task)) {
        jobs_->stop_and_remove(task);
        if (is_job_running(task))
            return false;
    }
    return true;
}

RqTask* TaskKeeper::end_state_arrived(RqTask* job_task, uint32_t state, RenderQueue* queue)
{
    if (job_task == nullptr)
        return nullptr;
    const QString uuid = job_task->uuid;
    RqTask* target = queue != nullptr ? queue->find_task_by_uuid(uuid) : nullptr;
    if (target != nullptr) {
        target->state = state;
        target->mark_changed();
    }
    if (kept_.removeOne(job_task)) {
        // The queue may hold another object with this uuid; the parked one is freed unless it is
        // the one returned.
        if (job_task != target)
            delete job_task;
    } else if (target == nullptr) {
        platform::log_debug("%s\n", qUtf8Printable("DEV ?? : end state of a task outside the queue : " + uuid));
    }
    return target;
}
