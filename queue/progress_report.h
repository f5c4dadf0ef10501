#pragma once
// What a running task tells the rest of the program: one progress report
// (percentage, step, elapsed and remaining time, frame rate), one state
// report, and the throttle that limits how often reports are emitted.

#include <QDebug>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

class QXmlStreamAttributes;
class QXmlStreamWriter;

// "1h 2min 3s", "1h 0min", "2min 5s", "2min", "7s" from whole seconds (the
// value is truncated, never rounded up); "NA" for a negative, infinite or
// not-a-number value.
QString duration_text(double seconds);

// The whole percentage a console progress line shows for a fraction done:
// 0 to 99, so that 100 is left for the end of the job. A negative or
// not-a-number fraction gives 0.
uint32_t console_progress_percent(float fraction);

class ProgressTaskInfo : public QObject {
    Q_OBJECT

public:
    ProgressTaskInfo();
    ProgressTaskInfo(const ProgressTaskInfo& other);
    ~ProgressTaskInfo() override = default;

    // percent and step 0 and the three texts empty (seconds not looked at).
    bool is_empty() const;
    // Same percent, step and texts (seconds not compared).
    bool equals(const ProgressTaskInfo& other) const;

    // The report of a running job. `progress` is the fraction done of the
    // current step, `done_secs` the running time of the closed steps,
    // `step_secs` that of the current step, `step_unit_count` the units
    // (frames, audio blocks) of the current step. The remaining time and the
    // rate belong to the current step, the elapsed time to the whole job.
    void set_running(float progress, double done_secs, double step_secs, uint32_t step, uint32_t step_unit_count);
    // The last report of a finished job.
    void set_final(uint64_t total_frames, uint64_t processed_frames, double total_secs);

    // The empty element progress_task_info with percent, elapsed_time,
    // remain_time, fps_render and step.
    void write_xml(QXmlStreamWriter& writer) const;
    // Takes the attributes that are present; a percent or step that is not
    // a decimal number (or a percent above 100) leaves the field unchanged.
    // The seconds are not stored and stay 0.
    void read_xml_attributes(const QXmlStreamAttributes& attributes);

    uint32_t percent = 0;
    double elapsed_secs = 0;
    double remain_secs = 0;
    QString elapsed_time;
    QString remain_time;
    QString fps_render;
    uint32_t step = 0;
};

QDebug operator<<(QDebug debug, const ProgressTaskInfo& info);

// One task state, from the worker to whoever shows it; the receiver owns it.
class ProcessingStateObj : public QObject {
    Q_OBJECT

public:
    explicit ProcessingStateObj(uint32_t state_ = 0);
    ~ProcessingStateObj() override = default;

    uint32_t state = 0;
};

// Coalesces requests: the first trigger starts a delay on a thread pool of
// the throttles' own (it never waits for a busy global pool); triggers while
// it counts are merged into it; when it ends,
// end_action() is emitted once, from the pool thread (receivers on other
// threads get it queued). After cancel_and_wait the object never emits
// again.
class DelayAction : public QObject {
    Q_OBJECT

public:
    DelayAction(QObject* parent, int32_t delay_ms_);
    // Cancels and waits for a running delay.
    ~DelayAction() override;

    // May be called from any thread.
    void trigger();
    // Stops a running delay without emitting, waits until it has returned,
    // and turns every later trigger into nothing.
    void cancel_and_wait();

signals:
    void end_action();

private:
    void run_delay();

    QMutex future_mutex;   // trigger and cancel_and_wait may run on different threads
    QFuture<void> future;  // guarded by future_mutex
    std::atomic<bool> pending{false};
    std::atomic<bool> cancelled{false};
    int32_t delay_ms = 1000;
};
