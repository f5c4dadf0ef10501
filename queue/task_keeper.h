#pragma once
// Tasks whose background job still runs must outlive every queue that drops
// them: removing a row, overwriting it after an edit, or putting another
// queue in place of the whole one (undo and redo). The pool of running
// tasks answers whether a job works on a given task object and stops a
// paused job; the keeper holds the objects that left the queue until the
// pool reports their end state.

#include <QList>
#include <QObject>

#include <cstdint>

class RenderQueue;
class RqTask;

// What the queue asks of the pool of running tasks.
class RunningJobs {
public:
    virtual ~RunningJobs() = default;
    // A job of the pool works on this very object (not merely on a task of
    // the same uuid).
    virtual bool is_job_running(const RqTask* task) const = 0;
    // Stops the job working on `task`, waits until it has ended and removes
    // it from the pool, which then reports no end state for it (the task is
    // about to be reset). Called for a paused task before its status is
    // reset.
    virtual void stop_and_remove(const RqTask* task) = 0;
};

class TaskKeeper : public QObject {
    Q_OBJECT
public:
    // `jobs` (not owned) may be null: then no job ever runs.
    TaskKeeper(QObject* parent, RunningJobs* jobs);
    // Frees what it still keeps.
    ~TaskKeeper() override;

    RunningJobs* running_jobs() const { return jobs_; }
    bool is_job_running(const RqTask* task) const;

    // `task` left its queue: freed at once, or kept aside while its job runs.
    void release(RqTask* task);
    // Ends the job of a paused task before the task is reset; true when the
    // task may be reset (it is not processing and no job works on it).
    bool settle_for_reset(RqTask* task);

    // The pool calls this once the job that worked on `job_task` has ended
    // with `state` and was removed from the pool. The task of `queue` with
    // the same uuid takes the state and is returned (null when none); a
    // kept-aside `job_task` takes it too and is freed. `job_task` must not be
    // used by the caller afterwards unless it is the returned task.
    RqTask* end_state_arrived(RqTask* job_task, uint32_t state, RenderQueue* queue);

    bool is_kept_aside(const RqTask* task) const { return kept_.contains(task); }
    qsizetype kept_count() const { return kept_.size(); }

private:
    RunningJobs* jobs_ = nullptr;
    QList<const RqTask*> kept_; // owned
};
