#pragma once
// The reading of the sources of the tasks a render-queue file left unread
// (RqTask::sources_unread): the queue comes up with the rows the file holds,
// and the sources are probed here, on threads of their own, from the top
// row down (rows asked for first go first). Each probe is handed to its task
// on the GUI thread (read_task_sources), which then takes the preferences'
// defaults as a task read at start-up does, and `tasks_read` tells who
// shows the rows, every so often for the tasks read meanwhile (a row's
// refresh costs in proportion to the rows), a few hundred in a pass of the
// event loop. A task needed at once (an edit, a start) is read on the spot
// with read_now.
//
// GUI thread only; the probes share nothing with it but their results.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <deque>

class GlobalSettings;
class MediaInfoObj;
class RenderQueue;
class RqTask;

class TaskSourceReader : public QObject {
    Q_OBJECT
public:
    // `queue` and `settings` (not owned) outlive the reader.
    TaskSourceReader(QObject* parent, RenderQueue* queue, GlobalSettings* settings);
    // Probes not started are dropped; those running are waited for.
    ~TaskSourceReader() override;

    // Looks for unread tasks from the top row again: call after the rows
    // changed (a move, undo or redo brings unread tasks anywhere).
    void queue_changed();
    // These tasks' sources are probed before the others'.
    void read_first(const QList<RqTask*>& tasks);
    // Reads the unread ones among `tasks` at once, on this thread; returns
    // those it read (told by `tasks_read` later, with those read in the
    // background).
    QList<RqTask*> read_now(const QList<RqTask*>& tasks);
    // Some task of the queue is still unread, a probe is under way, or
    // tasks read are still to be told.
    bool is_reading() const;
    // Quit: no probe starts any more (those under way still end and are
    // told).
    void stop();

signals:
    // These tasks have their sources now: their rows change.
    void tasks_read(const QList<RqTask*>& tasks);

private:
    struct Probe {
        QPointer<RqTask> task;
        const RqTask* key = nullptr; // in probing_
        QString path;
        MediaInfoObj* result = nullptr; // owned until handed over
    };

    void start_probes();
    RqTask* next_unread();
    void take_results();
    void tell_read();
    // The steps after the sources are read: the preferences' defaults, the
    // done tasks shown complete, the leftovers of ended renders.
    void settle(RqTask& task);

    RenderQueue* queue_ = nullptr;
    GlobalSettings* settings_ = nullptr;
    QThreadPool pool_;
    int in_flight_ = 0;
    qsizetype cursor_ = 0; // the next row to look at
    QList<QPointer<RqTask>> first_;
    QSet<const RqTask*> probing_;
    QSet<QString> swept_folders_;
    QList<QPointer<RqTask>> untold_; // read, not yet told by tasks_read
    QTimer tell_timer_;

    QMutex done_lock_;
    std::deque<Probe> done_; // probes finished, under done_lock_
    bool take_posted_ = false;
    bool stopped_ = false;
};
