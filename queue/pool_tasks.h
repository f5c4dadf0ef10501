#pragma once
// The background jobs the graphical program has started, reached by the uuid
// of their render-queue task. Works on the GUI thread only; which task runs
// next is the render queue's and the main window's business.

#include "queue/base_process_task.h"
#include "queue/task_keeper.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class PoolTasks : public QObject, public RunningJobs {
    Q_OBJECT

public:
    explicit PoolTasks(QObject* parent = nullptr);
    // Stops and waits for every job in list order, then deletes them.
    ~PoolTasks() override;

    // Takes ownership, appends the job and starts it.
    void add_and_start(BaseProcessTask* task);
    // Asks every job in state 2 to pause; returns their uuids.
    QStringList pause_all();
    void pause_tasks(const QStringList& uuids);
    // Asks every job in state 2 or 3 to stop; returns their uuids.
    QStringList stop_all();
    void stop_tasks(const QStringList& uuids);
    // The first job with that uuid, or null; the scheduler asks at every
    // start and end of a job, so a miss is no fault and logs nothing.
    BaseProcessTask* find_task(const QString& uuid) const;
    // The first job with that uuid whose worker still runs and that was not
    // asked to stop, or null: a stopped job whose end report is still on its
    // way is never found, so a task reset and run again reaches its own job.
    BaseProcessTask* find_live_task(const QString& uuid) const;
    bool has_active_task() const;
    // Removes the job from the list and deletes it (waiting for its worker).
    void remove_task(const QString& uuid);
    // Removes and deletes this very job when the pool holds it; false when
    // it does not (already removed). The end report of a job calls this.
    bool remove_job(const QObject* job);
    // The pool's job working on `task`, or null.
    BaseProcessTask* find_job_of(const RqTask* task) const;

    // RunningJobs
    bool is_job_running(const RqTask* task) const override;
    void stop_and_remove(const RqTask* task) override;
    // stop_and_wait on every job in list order; the jobs stay.
    void stop_all_and_wait();

    const QList<BaseProcessTask*>& get_tasks() const { return tasks; }

private:
    QList<BaseProcessTask*> tasks; // owned
};
