#include "queue/task_sources.h"

#include "engine/output_publication.h"
#include "queue/media_info_obj.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// GUI time given to handing probes over before the event loop runs again.
constexpr qint64 kHandOverBudgetMs = 10;
// How often the tasks read in the background are told, and how many at
// most in one pass of the event loop (what they show is made anew for
// each: the rest go in the next passes).
constexpr int kTellEveryMs = 250;
constexpr qsizetype kTellAtOnce = 256;

} // namespace

TaskSourceReader::TaskSourceReader(QObject* parent, RenderQueue* queue, GlobalSettings* settings)
    : QObject(parent)
    , queue_(queue)
    , settings_(settings)
{
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    tell_timer_.setSingleShot(true);
    tell_timer_.setInterval(kTellEveryMs);
    connect(&tell_timer_, &QTimer::timeout, this, &TaskSourceReader::tell_read);
}

TaskSourceReader::~TaskSourceReader()
{
    pool_.clear();
    pool_.waitForDone();
    for (Probe& probe : done_)
        delete probe.result;
}

void TaskSourceReader::queue_changed()
{
    cursor_ = 0;
    start_probes();
}

void TaskSourceReader::read_first(const QList<RqTask*>& tasks)
{
    bool any = false;
    for (RqTask* task : tasks) {
        if (task != nullptr && task->sources_unread() && !probing_.contains(task)) {
            first_.append(task);
            any = true;
        }
    }
    if (any)
        start_probes();
}

QList<RqTask*> TaskSourceReader::read_now(const QList<RqTask*>& tasks)
{
    QList<RqTask*> read;
    for (RqTask* task : tasks) {
        if (task == nullptr || !task->sources_unread())
            continue;
        // A probe of it under way is dropped when it comes back.
        read_task_sources(*task, nullptr);
        settle(*task);
        read << task;
        untold_ << task;
    }
    // Told with the others: the edit that needed them shows its rows itself.
    if (!untold_.isEmpty() && !tell_timer_.isActive())
        tell_timer_.start();
    return read;
}

bool TaskSourceReader::is_reading() const
{
    return in_flight_ > 0 || !first_.isEmpty() || cursor_ < queue_->tasks.size() || !untold_.isEmpty();
}

void TaskSourceReader::stop()
{
    stopped_ = true;
    first_.clear();
}

RqTask* TaskSourceReader::next_unread()
{
    while (!first_.isEmpty()) {
        RqTask* task = first_.takeFirst();
        if (task != nullptr && task->sources_unread() && !probing_.contains(task))
            return task;
    }
    const QList<RqTask*>& tasks = queue_->tasks;
    while (cursor_ < tasks.size()) {
        RqTask* task = tasks[cursor_++];
        if (task->sources_unread() && !probing_.contains(task))
            return task;
    }
    return nullptr;
}

void TaskSourceReader::start_probes()
{
    // Two probes per thread: one runs while the other's result waits for
    // the GUI thread.
    const int limit = 2 * pool_.maxThreadCount();
    QThread* gui = thread();
    while (!stopped_ && in_flight_ < limit) {
        RqTask* task = next_unread();
        if (task == nullptr)
            return;
        probing_.insert(task);
        ++in_flight_;
        Probe probe{task, task, task->get_main_input_path(), nullptr};
        const ProbeOptions options = probe_options_for(task->global_settings);
        pool_.start([this, probe, options, gui]() mutable {
            probe.result = new MediaInfoObj(nullptr, probe.path, options);
            probe.result->moveToThread(gui);
            const QMutexLocker lock(&done_lock_);
            done_.push_back(std::move(probe));
            if (!take_posted_) {
                take_posted_ = true;
                QMetaObject::invokeMethod(this, &TaskSourceReader::take_results, Qt::QueuedConnection);
            }
        });
    }
}

void TaskSourceReader::take_results()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Probe probe;
        {
            const QMutexLocker lock(&done_lock_);
            if (done_.empty()) {
                take_posted_ = false;
                break;
            }
            if (clock.elapsed() >= kHandOverBudgetMs) {
                // The rest after the events waiting meanwhile.
                QMetaObject::invokeMethod(this, &TaskSourceReader::take_results, Qt::QueuedConnection);
                break;
            }
            probe = std::move(done_.front());
            done_.pop_front();
        }
        --in_flight_;
        probing_.remove(probe.key);
        RqTask* task = probe.task;
        if (task == nullptr) {
            // Gone meanwhile: a task made since may have its address and
            // have been passed over, so the rows are looked at again.
            cursor_ = 0;
            delete probe.result;
            continue;
        }
        if (!task->sources_unread()) {
            delete probe.result;
            continue;
        }
        read_task_sources(*task, probe.result);
        settle(*task);
        untold_ << task;
    }
    if (!untold_.isEmpty() && !tell_timer_.isActive())
        tell_timer_.start();
    start_probes();
}

void TaskSourceReader::tell_read()
{
    // A task removed meanwhile is not told.
    QList<RqTask*> read;
    const qsizetype told = std::min(untold_.size(), kTellAtOnce);
    for (qsizetype i = 0; i < told; ++i)
        if (untold_[i] != nullptr)
            read << untold_[i].data();
    untold_.remove(0, told);
    // The rest in the next pass; then every so often again.
    tell_timer_.setInterval(untold_.isEmpty() ? kTellEveryMs : 0);
    if (!untold_.isEmpty())
        tell_timer_.start();
    if (!read.isEmpty())
        emit tasks_read(read);
}

void TaskSourceReader::settle(RqTask& task)
{
    if (settings_ != nullptr) {
        task.set_img_seq_fps(settings_->default_img_fps_num, settings_->default_img_fps_den);
        task.set_default_alpha_mode(settings_->get_default_alpha_mode());
    }
    // Each output folder once, as at start-up.
    std::vector<std::string> unswept;
    for (const QString& path : task.get_output_paths()) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!swept_folders_.contains(folder)) {
            swept_folders_.insert(folder);
            unswept.push_back(path.toStdString());
        }
    }
    for (const std::string& path : unswept)
        remove_stale_temporary_outputs({path});
}
