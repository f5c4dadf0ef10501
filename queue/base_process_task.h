#pragma once
// The base of every background job: runs one worker body as a job of Qt's
// global thread pool, keeps what the graphical side asks for and what the
// worker reports, gathers the job's log lines, counts running time step by
// step (pauses excluded), and reports logs, progress and state.
//
// Graphical mode (the default): the reports are signals, throttled to one
// batch of log lines per second and one progress report per half second.
// Console mode: the worker prints its steps and whole percentages on the
// standard output instead of emitting progress, and emits each log line as
// it is added (on the worker's thread) instead of in batches.
//
// States are the render queue's (`RqTaskState`, queue/task_state.h):
// processing, paused, canceled (stopped is taken as canceled), done, done
// with warnings, error.
//
// A derived task overrides coreprocessfunc and follows this protocol on
// the worker thread: begin_step (then sets step_unit_count), progress
// reports, between two frames or blocks a poll of get_state (paused:
// set_state(paused) and wait_while_paused; canceled or stopped:
// set_state(canceled) and finish), close_step_time
// at the end of each step, add_log for its lines, total_frames and
// processed_frames, and end_process as its very last call. The base catches
// nothing: a derived body catches its own exceptions and ends with fatal.

#include "queue/progress_report.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

class RqTask;

class BaseProcessTask : public QObject {
    Q_OBJECT

public:
    explicit BaseProcessTask(QObject* parent = nullptr);
    // Stops and waits for a running job first, then for the throttles.
    ~BaseProcessTask() override;

    // ---- graphical side ----

    // Reports state 2 and runs coreprocessfunc on Qt's global pool (an
    // earlier run is stopped and waited for first). A task runs once.
    void start();
    // Requests, acted on at the worker's next poll; ignored after
    // stop_and_wait.
    void ask_pause();
    void ask_resume();
    void ask_stop();
    // The state asked for (the worker's last report while nothing else is
    // asked): 2 run, 3 pause, 4 or 5 stop.
    uint32_t get_state();
    // True while the requested or the reported state is 2 or 3.
    bool is_active();
    // True once the worker began to give its outputs their final names
    // (begin_publication): a stop asked from then on comes too late to keep
    // them from being written.
    bool is_publishing();
    // Pins the request at 4, waits until the job has finished and leaves
    // the reported state at 4, without a signal. Returns at once when no job
    // runs.
    void stop_and_wait();
    // Prints progress instead of emitting it; call before start.
    void set_console_mode();
    // True from start until the end of the worker (read every 500 ms by the
    // command-line program).
    bool is_running() const { return running.load(); }
    const QString& get_uuid() const { return uuid; }
    // The render-queue task object this job works on; null for jobs that
    // work on none.
    virtual const RqTask* get_task() const { return nullptr; }

signals:
    // The lines logged since the last batch, in order.
    void processTask_have_new_logs(const QStringList& nArrLogs, const QString& uuidSender);
    // A new report per emission; the receiver deletes it.
    void processTask_update_progress(const ProgressTaskInfo* nInfo, const QString& uuidSender);
    // A new state object per emission; the receiver deletes it.
    void processTask_update_state(const ProcessingStateObj* nStateObj, const QString& uuidSender);

public slots:
    // Run on the task's own thread when a throttle's delay ends.
    void act_delay_update_progress();
    void act_delay_update_logs();

protected:
    // The worker body; the base only writes a debug line.
    virtual void coreprocessfunc();

    // ---- worker side ----

    // Starts step `step` (an index of step_names) with progress 0 and a new
    // running segment.
    void begin_step(uint32_t step);
    // Makes `step` the current step; in console mode prints its line and
    // "PROGRESS : 0 %".
    void start_step(uint32_t step);
    // Progress as units done of step_unit_count.
    void update_progress_count(uint32_t units_done);
    // Progress as the fraction done of the current step.
    void update_progress(float fraction);
    // Reports a state; the request follows it, except that a stop pinned by
    // stop_and_wait stays, and a pause, resume or stop asked since the
    // worker's last poll is not overwritten by a running report (2 or 3).
    void set_state(uint32_t state);
    // Called after reporting state 3: returns once resumed (having reported
    // 2) or asked to stop (without reporting; the next poll reads the stop).
    void wait_while_paused();
    // Adds the current step's running time to the time of the closed steps.
    void close_step_time();
    void add_log(const QString& line);
    // The step after which the outputs are there: false when a stop was
    // asked before it (nothing may be published), else true, after which
    // is_publishing answers true and stops are no longer heard.
    bool begin_publication();
    // True once stop_and_wait was called: the graphical side waits for the
    // worker to return and answers nothing else.
    bool is_aborted() const { return aborted.load(); }
    // The end of the job: the end state (8 when fatal, else 7 with warnings,
    // else 6; nothing after a reported stop), then the last log lines, then
    // the last progress (in console mode "PROGRESS : 100 %", which a fatal
    // end does not print). The worker's last call.
    void end_process(bool fatal, bool warnings);

    // The report of the job's current progress; the caller owns it.
    ProgressTaskInfo* make_progress_info();
    // The log lines not yet taken, in order.
    QStringList take_new_logs();

    bool emit_signals = true;
    std::atomic<int32_t> last_printed_percent{-1};
    QString uuid;                              // set before start
    std::atomic<uint32_t> step_unit_count{0};  // units of the running step
    uint64_t total_frames = 0;                 // written by the worker before the end
    uint64_t processed_frames = 0;
    QStringList step_names;                    // set before start

private:
    using Clock = std::chrono::steady_clock;

    // Seconds of the running segment; 0 when none runs. Under `mutex`.
    double segment_secs(Clock::time_point now) const;
    bool has_receiver(const QMetaMethod& signal) const;
    void emit_state(uint32_t state);
    void print_line(const QString& line);

    std::atomic<bool> running{false};
    QMutex mutex;
    std::atomic<uint32_t> current_step{0};
    uint32_t reported_state = 0;   // under mutex
    uint32_t requested_state = 0;  // under mutex
    bool publishing = false;       // under mutex
    std::atomic<bool> aborted{false};
    QFuture<void> future;
    double done_time = 0;          // under mutex
    double step_time = 0;          // under mutex
    float progress = 0;            // under mutex
    std::optional<Clock::time_point> segment_start;  // under mutex
    QStringList logs;              // under mutex
    qsizetype logs_sent = 0;       // under mutex
    DelayAction* logs_throttle = nullptr;
    DelayAction* progress_throttle = nullptr;
};
