/*
 * Turns raw progress numbers into the percentages and texts that are shown, stores and reloads
 * them as XML, and limits how often reports go out. A running report is computed from the fraction
 * done and the step's time, a final one from frame counts. The throttle runs its delay on a
 * private thread pool; one atomic flag merges triggers, another cancels, and a mutex guards the
 * future that cancelling waits on.
 */
#include "queue/progress_report.h"

#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>

namespace {

QString rate_text(double units_per_second)
{
    return QStringLiteral("%1 f/s").arg(QString::number(units_per_second, 'f', 2));
}

// 0..100 from a fraction done.
uint32_t percent_of(float fraction)
{
    if (fraction >= 1.0f)
        return 100;
    // Written as a negated test so that not-a-number also gives 0; it must not reach lround.
    // Rounding means 0.996 already shows 100.
    if (!(fraction > 0.0f))
        return 0;
    return static_cast<uint32_t>(std::lround(fraction * 100.0f));
}

// The seconds and their text, or 0 and "-" when there is no time yet.
void set_time(double seconds, double* secs, QString* text)
{
    if (seconds > 0) {
        *secs = seconds;
        *text = duration_text(seconds);
    } else {
        *secs = 0;
        *text = QStringLiteral("-");
    }
}

// Delays mostly sleep. They run on a pool of their own, with no limit on
// its threads, so that they never queue behind the jobs of Qt's global pool:
// a conversion task holds one of those threads for its whole run, and on a
// machine (or an affinity mask) with one processor it is the only one, so a
// queued delay would report nothing before the task ends.
QThreadPool* delay_pool()
{
    // Created on first use and shared by all throttles. Its destructor waits for delays still
    // running at program exit.
    static QThreadPool* const pool = [] {
        static QThreadPool instance;
        instance.setMaxThreadCount(std::numeric_limits<int>::max());
        return &instance;
    }();
    return pool;
}

} // namespace

QString duration_text(double seconds)
{
    const float rounded = static_cast<float>(seconds);
    // Past the largest whole number of seconds there is nothing sensible to
    // show (and truncating such a value would be undefined).
    if (!(rounded >= 0.0f) || !std::isfinite(rounded) ||
        rounded >= static_cast<float>(std::numeric_limits<uint64_t>::max()))
        return QStringLiteral("NA");
    // 3725 seconds give h = 1, m = 125 / 60 = 2 and r = 5. A zero seconds part is dropped once
    // there are minutes or hours, but zero minutes are kept after hours: 3605 reads "1h 0min 5s".
    const uint64_t s = static_cast<uint64_t>(rounded);
    const uint64_t h = s / 3600;
    const uint64_t m = (s % 3600) / 60;
    const uint64_t r = s % 60;
    if (h > 0) {
        if (r > 0)
            return QStringLiteral("%1h %2min %3s").arg(h).arg(m).arg(r);
        return QStringLiteral("%1h %2min").arg(h).arg(m);
    }
    if (m > 0) {
        if (r > 0)
            return QStringLiteral("%1min %2s").arg(m).arg(r);
        return QStringLiteral("%1min").arg(m);
    }
    return QStringLiteral("%1s").arg(r);
}

uint32_t console_progress_percent(float fraction)
{
    if (!(fraction > 0.0f))
        return 0;
    // Catches large and infinite fractions before lround, whose result would not be defined for
    // them.
    if (fraction >= 0.99f)
        return 99;
    return static_cast<uint32_t>(std::min(99L, std::lround(fraction * 100.0f)));
}

ProgressTaskInfo::ProgressTaskInfo()
    : QObject(nullptr)
{
}

// QObject cannot be copied, so the base starts fresh without a parent and the fields are copied by
// hand. A new field must be added here too.
ProgressTaskInfo::ProgressTaskInfo(const ProgressTaskInfo& other)
    : QObject(nullptr), percent(other.percent), elapsed_secs(other.elapsed_secs), remain_secs(other.remain_secs),
      elapsed_time(other.elapsed_time), remain_time(other.remain_time), fps_render(other.fps_render),
      step(other.step)
{
}

bool ProgressTaskInfo::is_empty() const
{
    return percent == 0 && step == 0 && elapsed_time.isEmpty() && remain_time.isEmpty() && fps_render.isEmpty();
}

bool ProgressTaskInfo::equals(const ProgressTaskInfo& other) const
{
    // Reports that look alike count as equal: elapsed times of 7.2 and 7.9 seconds both read "7s".
    return percent == other.percent && step == other.step && elapsed_time == other.elapsed_time &&
           remain_time == other.remain_time && fps_render == other.fps_render;
}

void ProgressTaskInfo::set_running(float progress, double done_secs, double step_secs, uint32_t step_,
                                   uint32_t step_unit_count)
{
    step = step_;
    percent = percent_of(progress);
    const double p = progress;
    const double t = step_secs;
    // Assumes the step goes on at its average speed: a quarter done in 30 seconds leaves 0.75 * 30
    // / 0.25 = 90 seconds. At 0 or 1 the result is 0, which set_time shows as "-".
    const double remaining = (t > 0 && p > 0 && p < 1) ? (1 - p) * t / p : 0;
    set_time(done_secs + (t > 0 ? t : 0), &elapsed_secs, &elapsed_time);
    set_time(remaining, &remain_secs, &remain_time);
    // With 1000 units, a quarter done in 10 seconds gives 250 / 10, shown as "25.00 f/s".
    if (step_unit_count != 0 && p > 0 && t > 0)
        fps_render = rate_text(step_unit_count * p / t);
    else
        fps_render.clear();
}

void ProgressTaskInfo::set_final(uint64_t total_frames, uint64_t processed_frames, double total_secs)
{
    step = 0;
    // Testing equality first makes 0 of 0 frames count as 100 without dividing by zero; 450 of 600
    // gives 75.
    percent = processed_frames == total_frames
                  ? 100
                  : percent_of(static_cast<float>(processed_frames) / static_cast<float>(total_frames));
    remain_secs = 0;
    remain_time = QStringLiteral("-");
    if (total_secs > 0) {
        elapsed_secs = total_secs;
        elapsed_time = duration_text(total_secs);
        fps_render = rate_text(static_cast<float>(processed_frames) / static_cast<float>(total_secs));
    } else {
        elapsed_secs = 0;
        elapsed_time = QStringLiteral("-");
        fps_render = QStringLiteral("-");
    }
}

void ProgressTaskInfo::write_xml(QXmlStreamWriter& writer) const
{
    writer.writeEmptyElement(QStringLiteral("progress_task_info"));
    writer.writeAttribute(QStringLiteral("percent"), QString::number(percent));
    writer.writeAttribute(QStringLiteral("elapsed_time"), elapsed_time);
    writer.writeAttribute(QStringLiteral("remain_time"), remain_time);
    writer.writeAttribute(QStringLiteral("fps_render"), fps_render);
    writer.writeAttribute(QStringLiteral("step"), QString::number(step));
}

void ProgressTaskInfo::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    const auto read_number = [&](const QString& key, uint32_t limit, uint32_t* field) {
        if (!attributes.hasAttribute(key))
            return;
        bool ok = false;
        const uint32_t value = attributes.value(key).toUInt(&ok);
        if (ok && value <= limit)
            *field = value;
    };
    const auto read_text = [&](const QString& key, QString* field) {
        if (attributes.hasAttribute(key))
            *field = attributes.value(key).toString();
    };
    read_number(QStringLiteral("percent"), 100, &percent);
    read_text(QStringLiteral("elapsed_time"), &elapsed_time);
    read_text(QStringLiteral("remain_time"), &remain_time);
    read_text(QStringLiteral("fps_render"), &fps_render);
    read_number(QStringLiteral("step"), std::numeric_limits<uint32_t>::max(), &step);
    // Cleared so that seconds from an earlier report do not stay beside the texts just read.
    elapsed_secs = 0;
    remain_secs = 0;
}

QDebug operator<<(QDebug debug, const ProgressTaskInfo& info)
{
    // Restores the caller's spacing and quoting, which the next line changes.
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "ProgressTaskInfo : Percent : " << info.percent
                              << " ; Elapsed Time : " << info.elapsed_time << ", Remain Time : " << info.remain_time
                              << " ; Fps render : " << info.fps_render << " ; Step : " << info.step;
    return debug;
}

ProcessingStateObj::ProcessingStateObj(uint32_t state_)
    : QObject(nullptr), state(state_)
{
}

DelayAction::DelayAction(QObject* parent, int32_t delay_ms_)
    : QObject(parent), delay_ms(delay_ms_)
{
}

DelayAction::~DelayAction()
{
    // The delay job uses this object, so it must have returned before the members are destroyed.
    cancel_and_wait();
}

void DelayAction::trigger()
{
    // The exchange lets just one of several simultaneous triggers go on; the others merge into its
    // delay.
    if (cancelled.load() || pending.exchange(true))
        return;
    const QMutexLocker lock(&future_mutex);
    // A cancel that came in after the check above has already taken its copy
    // of the future: starting a job now could outlive the object.
    if (cancelled.load()) {
        pending.store(false);
        return;
    }
    // The future replaced here belongs to a run that has already cleared `pending`, its last use
    // of the object.
    future = QtConcurrent::run(delay_pool(), [this] { run_delay(); });
}

void DelayAction::run_delay()
{
    int32_t waited = 0;
    for (;;) {
        if (cancelled.load())
            break;
        // Sleeping in short slices lets a cancel be noticed within about 10 ms. The delay is
        // rounded up to whole slices: 25 ms becomes 30, and 0 still sleeps once.
        QThread::msleep(10);
        waited += 10;
        if (waited >= delay_ms) {
            // Checked again because a cancel may have come during the last sleep.
            if (!cancelled.load())
                emit end_action();
            break;
        }
    }
    // Cleared only after the signal, so a trigger made by a directly connected receiver is merged
    // into this run and starts nothing.
    pending.store(false);
}

void DelayAction::cancel_and_wait()
{
    // Set before the lock is taken: a trigger holding the mutex has either stored its future in
    // time for the copy below, or will see the flag.
    cancelled.store(true);
    QFuture<void> running;
    {
        const QMutexLocker lock(&future_mutex);
        running = future;
    }
    // Waits outside the lock, so a concurrent trigger is not blocked. A future that was never
    // started returns at once. Must not be called from inside end_action on the pool thread, which
    // would wait for itself.
    running.waitForFinished();
}
