/*
 * Runs one job on a pool thread and carries its state, progress and log lines to whoever started
 * it. Two states are kept under one mutex: requested_state, which the ask functions set and
 * get_state returns to the worker, and reported_state, which set_state records; set_state also
 * decides whether a report may replace a request. A job opens its steps with begin_step and
 * finishes with end_process, which stops the clock, reports the end state and sends what is left.
 * Progress goes out as signals or, in console mode, as printed lines. stop_and_wait cancels a job
 * and returns once its thread is done with the object.
 */
#include "queue/base_process_task.h"

#include "platform/log.h"
#include "queue/task_state.h"

#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

// Milliseconds between two looks at the request in wait_while_paused, so a resume or a stop may go
// unnoticed for about that long.
constexpr int kPausePollMs = 200;

} // namespace

BaseProcessTask::BaseProcessTask(QObject* parent)
    : QObject(parent), uuid(QUuid::createUuid().toString())
{
    logs_throttle = new DelayAction(this, 1000);
    progress_throttle = new DelayAction(this, 500);
    connect(logs_throttle, &DelayAction::end_action, this, &BaseProcessTask::act_delay_update_logs);
    connect(progress_throttle, &DelayAction::end_action, this, &BaseProcessTask::act_delay_update_progress);
}

BaseProcessTask::~BaseProcessTask()
{
    // Comes first because the job uses the throttles and the other members until it ends. Members
    // of a derived class are gone before this runs, so a job that uses them has to be ended
    // earlier, in the derived destructor.
    stop_and_wait();
    // Their delays end before this object's members go.
    delete logs_throttle;
    delete progress_throttle;
}

// ---------------------------------------------------------------------------
// Graphical side

void BaseProcessTask::start()
{
    stop_and_wait();
    // The flag and the state are set before the job is queued: end_process clears the flag and
    // expects to find Processing, and a short job could get there first.
    running.store(true);
    set_state(RqTaskState_Processing);
    future = QtConcurrent::run(QThreadPool::globalInstance(), [this] {
        // A job stopped before a pool thread took it is run by the waiting
        // thread itself (inside stop_and_wait): it then does nothing, so no
        // report reaches a receiver that may be deleting this object.
        if (aborted.load())
            return;
        coreprocessfunc();
    });
}

void BaseProcessTask::ask_pause()
{
    if (aborted.load())
        return;
    // Only records the wish for get_state to return; reported_state is left as it is.
    const QMutexLocker lock(&mutex);
    requested_state = RqTaskState_Paused;
}

void BaseProcessTask::ask_resume()
{
    if (aborted.load())
        return;
    const QMutexLocker lock(&mutex);
    requested_state = RqTaskState_Processing;
}

void BaseProcessTask::ask_stop()
{
    if (aborted.load())
        return;
    const QMutexLocker lock(&mutex);
    requested_state = RqTaskState_Canceled;
}

bool BaseProcessTask::is_publishing()
{
    const QMutexLocker lock(&mutex);
    return publishing;
}

bool BaseProcessTask::begin_publication()
{
    // The test and the mark share the lock that ask_stop takes, so a stop either is seen here and
    // refuses the publication, or comes after publishing is set.
    const QMutexLocker lock(&mutex);
    if (rq_task_state_is_stop(requested_state))
        return false;
    publishing = true;
    return true;
}

uint32_t BaseProcessTask::get_state()
{
    const QMutexLocker lock(&mutex);
    return requested_state;
}

bool BaseProcessTask::is_active()
{
    uint32_t requested = 0;
    uint32_t reported = 0;
    {
        // Both states are copied under one lock so that they belong to the same moment. Either one
        // being a running state is enough, as a request and the report that answers it need not
        // agree yet.
        const QMutexLocker lock(&mutex);
        requested = requested_state;
        reported = reported_state;
    }
    if (rq_task_state_is_running(requested) || rq_task_state_is_running(reported))
        return true;
    if (running.load() && requested != RqTaskState_Canceled)
        platform::log_debug("ERROR : Background process running, neither paused nor in progress\n");
    return false;
}

void BaseProcessTask::stop_and_wait()
{
    // Read before the wait, because end_process clears the flag when the job ends by itself. A job
    // that had ended before this call keeps its reported end state.
    const bool was_running = running.load();
    if (was_running) {
        // set_state tests aborted under this mutex, so a report that comes later leaves the
        // request at Canceled. The lock ends before the wait, as the job needs the mutex to
        // finish.
        const QMutexLocker lock(&mutex);
        aborted.store(true);
        requested_state = RqTaskState_Canceled;
    }
    // A job that reported its end is still on its way out of this object
    // (its last lines, its locals' destructors): wait for that too, so the
    // object can go once this returns.
    future.waitForFinished();
    if (!was_running)
        return;
    running.store(false);
    // Canceled replaces whatever the worker reported on its way out; no state signal is sent for
    // it.
    const QMutexLocker lock(&mutex);
    reported_state = RqTaskState_Canceled;
}

void BaseProcessTask::set_console_mode()
{
    emit_signals = false;
}

// ---------------------------------------------------------------------------
// Slots

void BaseProcessTask::act_delay_update_progress()
{
    if (!has_receiver(QMetaMethod::fromSignal(&BaseProcessTask::processTask_update_progress)))
        return;
    emit processTask_update_progress(make_progress_info(), uuid);
}

void BaseProcessTask::act_delay_update_logs()
{
    const QStringList lines = take_new_logs();
    if (!lines.isEmpty())
        emit processTask_have_new_logs(lines, uuid);
}

// ---------------------------------------------------------------------------
// Worker side

void BaseProcessTask::coreprocessfunc()
{
    platform::log_debug("Warning base coreprocessfunc\n");
}

void BaseProcessTask::begin_step(uint32_t step)
{
    start_step(step);
    const QMutexLocker lock(&mutex);
    // The time of the previous step is dropped here, not added to done_time, so close_step_time
    // has to be called before the next step begins.
    segment_start = Clock::now();
    progress = 0;
    step_time = 0;
}

void BaseProcessTask::start_step(uint32_t step)
{
    current_step.store(step);
    if (emit_signals) {
        progress_throttle->trigger();
        return;
    }
    QString name;
    // A step number past the list of names still gets a heading made from the number: 7 gives
    // "Step 7".
    if (step < static_cast<uint32_t>(step_names.size())) {
        name = step_names[step];
    } else {
        platform::log_debug("%s\n", qUtf8Printable(QStringLiteral("Unknown step : %1").arg(step)));
        name = QStringLiteral("Step %1").arg(step);
    }
    print_line(QStringLiteral("INFO : Start step : %1").arg(name));
    print_line(QStringLiteral("PROGRESS : 0 %"));
    // The 0 % line is already out; storing it keeps update_progress from printing it again.
    last_printed_percent.store(0);
}

void BaseProcessTask::update_progress_count(uint32_t units_done)
{
    const uint32_t units = step_unit_count.load();
    // A unit count of zero would make the division below meaningless, so the report is dropped.
    if (units == 0) {
        platform::log_debug("Error: update progress without frame duration\n");
        return;
    }
    update_progress(units_done == 0 ? 0.0f : static_cast<float>(units_done) / static_cast<float>(units));
}

void BaseProcessTask::update_progress(float fraction)
{
    if (emit_signals) {
        {
            const QMutexLocker lock(&mutex);
            progress = fraction;
        }
        progress_throttle->trigger();
        return;
    }
    // 100 is printed only at the end of the job.
    const int32_t percent = static_cast<int32_t>(console_progress_percent(fraction));
    // exchange stores the new percentage and returns the old one in a single step: two fractions
    // that both come to 42 give one line.
    if (last_printed_percent.exchange(percent) != percent)
        print_line(QStringLiteral("PROGRESS : %1 %").arg(percent));
}

void BaseProcessTask::set_state(uint32_t state)
{
    {
        const QMutexLocker lock(&mutex);
        reported_state = state;
        if (state == RqTaskState_Paused) {
            // The running time stops with the report, so whoever sees the
            // pause never sees the clock move on.
            step_time += segment_secs(Clock::now());
            segment_start.reset();
        }
        // After an abort the request stays Canceled whatever the worker reports, so its next poll
        // still tells it to stop.
        if (aborted.load()) {
            requested_state = RqTaskState_Canceled;
        } else if (rq_task_state_is_running(state) &&
                   (rq_task_state_is_running(requested_state) || rq_task_state_is_stop(requested_state))) {
            // The worker reports a pause or a resume it polled a moment ago;
            // a pause, resume or stop asked since then stays for its next
            // poll instead of being overwritten by the older one.
        } else {
            requested_state = state;
        }
    }
    // Sent outside the lock, since a directly connected slot runs inside the emit and may call a
    // method that takes this mutex.
    emit_state(state);
}

void BaseProcessTask::wait_while_paused()
{
    {
        const QMutexLocker lock(&mutex);
        // If set_state has already reported the pause, segment_start is empty and this adds 0, so
        // no time is counted twice.
        step_time += segment_secs(Clock::now());
        segment_start.reset();
    }
    for (;;) {
        QThread::msleep(kPausePollMs);
        if (aborted.load())
            return;
        uint32_t requested = 0;
        {
            const QMutexLocker lock(&mutex);
            requested = requested_state;
        }
        if (requested == RqTaskState_Paused)
            continue;
        // Returns with the clock stopped and nothing reported; the caller has to ask get_state to
        // tell a stop from a resume.
        if (rq_task_state_is_stop(requested))
            return;
        set_state(RqTaskState_Processing);
        const QMutexLocker lock(&mutex);
        // set_state stops the clock on a pause but does not start it again, so the new segment
        // opens here.
        segment_start = Clock::now();
        return;
    }
}

void BaseProcessTask::close_step_time()
{
    const QMutexLocker lock(&mutex);
    // With 12 s kept from before a pause and 3 s in the open segment, done_time grows by 15 s.
    // Clearing both afterwards makes a second call add nothing.
    done_time += step_time + segment_secs(Clock::now());
    step_time = 0;
    segment_start.reset();
}

void BaseProcessTask::add_log(const QString& line)
{
    {
        // The lock covers only the append, as take_new_logs, reached below in console mode, takes
        // the mutex itself.
        const QMutexLocker lock(&mutex);
        logs.append(line);
    }
    if (emit_signals)
        logs_throttle->trigger();
    else
        act_delay_update_logs(); // console mode: each line goes out at once
}

void BaseProcessTask::end_process(bool fatal, bool warnings)
{
    close_step_time();
    // The throttles are cancelled before the end is reported, so that no delayed update follows
    // the final ones sent below.
    logs_throttle->cancel_and_wait();
    progress_throttle->cancel_and_wait();

    uint32_t reported = 0;
    {
        const QMutexLocker lock(&mutex);
        reported = reported_state;
    }
    // Only a job still in Processing is given an end state here; a stop reported earlier stays as
    // it is.
    if (reported == RqTaskState_Processing) {
        if (fatal) {
            set_state(RqTaskState_Error);
        } else {
            {
                const QMutexLocker lock(&mutex);
                // A successful end counts all frames as processed, whatever the last count was;
                // after a fatal error the count stays.
                processed_frames = total_frames;
            }
            set_state(warnings ? RqTaskState_DoneWithWarnings : RqTaskState_Done);
        }
    } else if (!rq_task_state_is_stop(reported)) {
        platform::log_debug("%s\n", qUtf8Printable(QStringLiteral("ERROR : Invalid end state : %1").arg(reported)));
    }

    // Sends the lines that the cancelled throttle had not sent yet, after the end state and before
    // the last progress.
    const QStringList lines = take_new_logs();
    if (!lines.isEmpty())
        emit processTask_have_new_logs(lines, uuid);

    if (emit_signals) {
        if (has_receiver(QMetaMethod::fromSignal(&BaseProcessTask::processTask_update_progress))) {
            uint64_t total = 0;
            uint64_t processed = 0;
            double seconds = 0;
            {
                const QMutexLocker lock(&mutex);
                total = total_frames;
                processed = processed_frames;
                seconds = done_time;
            }
            ProgressTaskInfo* info = nullptr;
            // Without a frame total or any measured time, the receiver gets an ordinary progress
            // snapshot in place of the final figures.
            if (total != 0 && seconds != 0) {
                info = new ProgressTaskInfo;
                info->set_final(total, processed, seconds);
            } else {
                info = make_progress_info();
            }
            emit processTask_update_progress(info, uuid);
        }
    } else if (!fatal) {
        // A failed job never got to 100: its error lines are its last word.
        print_line(QStringLiteral("PROGRESS : 100 %"));
        last_printed_percent.store(100);
    }
    // Cleared last: a stop_and_wait from here on keeps the reported end state, yet still waits for
    // the pool thread to leave.
    running.store(false);
}

ProgressTaskInfo* BaseProcessTask::make_progress_info()
{
    float p = 0;
    double done = 0;
    double step_secs = 0;
    uint32_t step = 0;
    {
        const QMutexLocker lock(&mutex);
        p = progress;
        done = done_time;
        step_secs = step_time;
        // The open segment is added to the copy alone, so taking a snapshot does not disturb the
        // clock.
        if (reported_state == RqTaskState_Processing)
            step_secs += segment_secs(Clock::now());
        step = current_step.load();
    }
    auto* info = new ProgressTaskInfo;
    info->set_running(p, done, step_secs, step, step_unit_count.load());
    return info;
}

QStringList BaseProcessTask::take_new_logs()
{
    const QMutexLocker lock(&mutex);
    // logs_sent is the index of the first unsent line: with 5 lines and 3 sent, the last two are
    // returned and the mark moves to 5. Doing both under one lock keeps two threads from getting
    // the same line.
    const QStringList lines = logs.mid(logs_sent);
    logs_sent = logs.size();
    return lines;
}

// ---------------------------------------------------------------------------
// Helpers

double BaseProcessTask::segment_secs(Clock::time_point now) const
{
    // An empty segment_start means that the clock is stopped. Callers hold the mutex, which guards
    // it.
    if (!segment_start)
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *segment_start).count();
    return ms > 0 ? static_cast<double>(ms) / 1000.0 : 0.0;
}

bool BaseProcessTask::has_receiver(const QMetaMethod& signal) const
{
    return isSignalConnected(signal);
}

void BaseProcessTask::emit_state(uint32_t state)
{
    // The receiver owns the object; with nobody to receive it none is made.
    if (has_receiver(QMetaMethod::fromSignal(&BaseProcessTask::processTask_update_state)))
        emit processTask_update_state(new ProcessingStateObj(state), uuid);
}

void BaseProcessTask::print_line(const QString& line)
{
    // The text is passed as an argument, so the percent sign of a PROGRESS line is not read as a
    // format.
    platform::log_info("%s\n", qUtf8Printable(line));
}
