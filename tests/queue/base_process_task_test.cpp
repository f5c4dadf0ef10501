// The background job base: states and requests, pause and stop, running
// time without pauses, console lines, the order of the last reports, and
// throttles that reach the main thread even when the pool is full.
#include "queue/base_process_task.h"

#include "tests/qstring_print.h"
#include "tests/queue/global_pool_threads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kProcessing = 2;
constexpr uint32_t kPaused = 3;
constexpr uint32_t kCanceled = 4;
constexpr uint32_t kDone = 6;
constexpr uint32_t kDoneWarnings = 7;
constexpr uint32_t kError = 8;

bool is_end_state(uint32_t state)
{
    return state == kCanceled || state >= kDone;
}

// A job of a few steps of frames, each frame a short sleep, polling its
// requests between frames the way the conversion does.
class ScriptedTask : public BaseProcessTask {
public:
    struct Step {
        uint32_t index;
        uint32_t frames;
    };

    ScriptedTask()
    {
        step_names = {"Unknown", "AudioAnalyse", "VideoAnalyse", "VideoProcessing", "VideoProcessing2",
                      "AudioProcessing"};
    }
    ~ScriptedTask() override { stop_and_wait(); }

    std::vector<Step> steps{{3, 10}};
    int frame_ms = 5;
    bool fatal = false;
    bool warnings = false;
    bool count_frames = true;   // total and processed frames set before the end
    QStringList final_logs;     // logged right before the end
    // Worker thread, after frame n (counted from 1 over all steps) and its
    // progress, before the poll.
    std::function<void(BaseProcessTask&, uint32_t)> on_frame;
    // Worker thread, between a poll that read a pause and its report.
    std::function<void(BaseProcessTask&)> before_pause_report;
    // Worker thread, after the end report.
    std::function<void()> after_end;
    std::atomic<uint32_t> frames_done{0};

    using BaseProcessTask::add_log;
    using BaseProcessTask::make_progress_info;

protected:
    void coreprocessfunc() override
    {
        uint64_t total = 0;
        for (const Step& s : steps)
            total += s.frames;
        bool stopped = false;
        for (const Step& s : steps) {
            begin_step(s.index);
            step_unit_count = s.frames;
            for (uint32_t i = 0; i < s.frames && !stopped; ++i) {
                QThread::msleep(static_cast<unsigned long>(frame_ms));
                const uint32_t n = frames_done.fetch_add(1) + 1;
                update_progress_count(i + 1);
                if (on_frame)
                    on_frame(*this, n);
                const uint32_t state = get_state();
                if (state == kPaused) {
                    if (before_pause_report)
                        before_pause_report(*this);
                    set_state(kPaused);
                    wait_while_paused();
                } else if (state == 4 || state == 5) {
                    set_state(kCanceled);
                    stopped = true;
                }
            }
            close_step_time();
            if (stopped)
                break;
        }
        for (const QString& line : final_logs)
            add_log(line);
        if (count_frames) {
            total_frames = total;
            processed_frames = frames_done.load();
        }
        end_process(fatal, warnings);
        if (after_end)
            after_end();
    }
};

// What the main window would receive, in arrival order; owns the report
// objects, as a receiver does.
struct Received {
    enum Kind { State, Logs, Progress } kind;
    uint32_t state = 0;
    QStringList logs;
    std::shared_ptr<const ProgressTaskInfo> progress;
    QString sender;
    QThread* thread = nullptr;
};

class Recorder : public QObject {
public:
    explicit Recorder(BaseProcessTask& task)
    {
        connect(&task, &BaseProcessTask::processTask_update_state, this,
                [this](const ProcessingStateObj* obj, const QString& uuid) {
                    events.push_back({Received::State, obj->state, {}, nullptr, uuid, QThread::currentThread()});
                    delete obj;
                });
        connect(&task, &BaseProcessTask::processTask_have_new_logs, this,
                [this](const QStringList& lines, const QString& uuid) {
                    events.push_back({Received::Logs, 0, lines, nullptr, uuid, QThread::currentThread()});
                });
        connect(&task, &BaseProcessTask::processTask_update_progress, this,
                [this](const ProgressTaskInfo* info, const QString& uuid) {
                    events.push_back({Received::Progress, 0, {}, std::shared_ptr<const ProgressTaskInfo>(info),
                                      uuid, QThread::currentThread()});
                });
    }

    std::vector<uint32_t> states() const
    {
        std::vector<uint32_t> out;
        for (const Received& e : events)
            if (e.kind == Received::State)
                out.push_back(e.state);
        return out;
    }
    // Every log line received, in order.
    QStringList logs() const
    {
        QStringList out;
        for (const Received& e : events)
            if (e.kind == Received::Logs)
                out += e.logs;
        return out;
    }
    int count(Received::Kind kind) const
    {
        int n = 0;
        for (const Received& e : events)
            n += e.kind == kind;
        return n;
    }
    // An end state has arrived and a progress report after it.
    bool ended() const
    {
        bool end_seen = false;
        for (const Received& e : events) {
            if (e.kind == Received::State && is_end_state(e.state))
                end_seen = true;
            else if (end_seen && e.kind == Received::Progress)
                return true;
        }
        return false;
    }
    const ProgressTaskInfo* last_progress() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == Received::Progress)
                return it->progress.get();
        return nullptr;
    }

    std::vector<Received> events;
};

// Delivers what an ended (or never started) job sent: its thread is done, so
// every report it made, even one (wrongly) sent after its last, is posted.
void deliver_late_reports()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

bool wait_for(const std::function<bool()>& condition, int timeout_ms = 10000)
{
    return QTest::qWaitFor(condition, timeout_ms);
}

// Runs the task to its end in graphical mode; false when it did not end.
bool run_to_end(ScriptedTask& task, Recorder& recorder)
{
    task.start();
    const bool ended = wait_for([&] { return recorder.ended() && !task.is_running(); });
    deliver_late_reports();
    return ended;
}

// The standard output of `body`, which runs a console task to its end.
std::string captured_stdout(const std::function<void()>& body)
{
    const std::filesystem::path path =
        std::filesystem::path(VANTOREL_TEST_TMP) / ("console_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::create_directories(path.parent_path());
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::close(fd);
    body();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

void run_console(ScriptedTask& task)
{
    task.set_console_mode();
    task.start();
    const bool ended = wait_for([&] { return !task.is_running(); });
    EXPECT_TRUE(ended);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// States

TEST(BaseProcessTask, StatesReportedByTheWorker)
{
    enum class Then { Nothing, Resume, Stop };
    struct Case {
        const char* name;
        uint32_t pause_at;  // frame after which a pause is asked (0: none)
        Then then;          // asked once the pause is reported
        uint32_t stop_at;   // frame after which a stop is asked (0: none)
        bool fatal;
        bool warnings;
        std::vector<uint32_t> states;
    };
    const Case cases[] = {
        {"done", 0, Then::Nothing, 0, false, false, {kProcessing, kDone}},
        {"done with warnings", 0, Then::Nothing, 0, false, true, {kProcessing, kDoneWarnings}},
        {"error", 0, Then::Nothing, 0, true, true, {kProcessing, kError}},
        {"pause, resume", 3, Then::Resume, 0, false, false, {kProcessing, kPaused, kProcessing, kDone}},
        {"pause, stop", 3, Then::Stop, 0, false, false, {kProcessing, kPaused, kCanceled}},
        {"stop while running", 0, Then::Nothing, 4, false, false, {kProcessing, kCanceled}},
        {"stop, then a fatal end", 0, Then::Nothing, 4, true, false, {kProcessing, kCanceled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTask task;
        task.steps = {{3, 12}};
        task.frame_ms = 10;
        task.fatal = c.fatal;
        task.warnings = c.warnings;
        std::atomic<uint32_t> asked_stop_at{0};
        task.on_frame = [&](BaseProcessTask& t, uint32_t n) {
            if (n == c.pause_at)
                t.ask_pause();
            if (n == c.stop_at) {
                t.ask_stop();
                t.ask_stop(); // asking again changes nothing
                asked_stop_at = n;
            }
        };
        Recorder recorder(task);
        EXPECT_FALSE(task.is_active());
        task.start();
        EXPECT_TRUE(task.is_active());
        if (c.pause_at != 0) {
            ASSERT_TRUE(wait_for([&] { return recorder.states().size() >= 2; }));
            EXPECT_EQ(recorder.states()[1], kPaused);
            EXPECT_EQ(task.get_state(), kPaused);
            EXPECT_TRUE(task.is_active());
            // Nothing to wait for: time passes in which a worker that left
            // its pause loop would run more frames.
            QTest::qWait(250);
            const uint32_t frames_at_request = task.frames_done.load();
            EXPECT_EQ(frames_at_request, c.pause_at);
            if (c.then == Then::Resume)
                task.ask_resume();
            else
                task.ask_stop();
            ASSERT_TRUE(wait_for([&] { return recorder.ended() && !task.is_running(); }));
            if (c.then == Then::Stop) {
                EXPECT_LE(task.frames_done.load(), frames_at_request + 1); // at most one further frame
            }
        } else {
            ASSERT_TRUE(wait_for([&] { return recorder.ended() && !task.is_running(); }));
        }
        deliver_late_reports();
        EXPECT_EQ(recorder.states(), c.states);
        EXPECT_EQ(task.get_state(), c.states.back());
        EXPECT_FALSE(task.is_active());
        if (c.stop_at != 0) {
            EXPECT_EQ(task.frames_done.load(), asked_stop_at.load());
        }
        for (const Received& e : recorder.events) {
            EXPECT_EQ(e.sender, task.get_uuid());
            EXPECT_EQ(e.thread, QCoreApplication::instance()->thread());
        }
    }
}

// A request made between the worker's poll and its report is not lost:
// a stop asked just as the worker pauses still stops it.
TEST(BaseProcessTask, RequestBetweenPollAndReportIsKept)
{
    ScriptedTask task;
    task.steps = {{3, 20}};
    task.frame_ms = 5;
    task.on_frame = [](BaseProcessTask& t, uint32_t n) {
        if (n == 2)
            t.ask_pause();
    };
    task.before_pause_report = [](BaseProcessTask& t) { t.ask_stop(); };
    Recorder recorder(task);
    task.start();
    const bool ended = wait_for([&] { return recorder.ended() && !task.is_running(); }, 3000);
    if (!ended)
        task.stop_and_wait();
    EXPECT_TRUE(ended);
    EXPECT_EQ(recorder.states(), (std::vector<uint32_t>{kProcessing, kPaused, kCanceled}));
    EXPECT_LE(task.frames_done.load(), 3u);
}

TEST(BaseProcessTask, StopAndWait)
{
    // Never started: nothing happens.
    {
        ScriptedTask task;
        Recorder recorder(task);
        task.stop_and_wait();
        EXPECT_EQ(task.get_state(), 0u);
        EXPECT_FALSE(task.is_running());
        deliver_late_reports();
        EXPECT_TRUE(recorder.events.empty());
    }
    // Already ended: the end state stays.
    {
        ScriptedTask task;
        task.steps = {{3, 2}};
        Recorder recorder(task);
        ASSERT_TRUE(run_to_end(task, recorder));
        const size_t received = recorder.events.size();
        task.stop_and_wait();
        EXPECT_EQ(task.get_state(), kDone);
        deliver_late_reports();
        EXPECT_EQ(recorder.events.size(), received);
    }
    // While running: returns once the job has finished; later requests are
    // ignored.
    {
        ScriptedTask task;
        task.steps = {{3, 1000}};
        task.frame_ms = 5;
        Recorder recorder(task);
        task.start();
        ASSERT_TRUE(wait_for([&] { return task.frames_done.load() >= 3; }));
        task.stop_and_wait();
        EXPECT_FALSE(task.is_running());
        EXPECT_LT(task.frames_done.load(), 1000u);
        EXPECT_EQ(task.get_state(), kCanceled);
        task.ask_resume();
        task.ask_pause();
        EXPECT_EQ(task.get_state(), kCanceled);
        EXPECT_FALSE(task.is_active());
        deliver_late_reports();
        const std::vector<uint32_t> states = recorder.states();
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), kProcessing);
        EXPECT_EQ(states.back(), kCanceled); // reported by the worker's own poll
    }
    // Ended, its thread still on its way out: the wait lasts until the
    // thread has left (the owner deletes the job once this returns).
    {
        ScriptedTask task;
        task.steps = {{3, 1}};
        std::binary_semaphore at_end{0};
        std::binary_semaphore leave{0};
        task.after_end = [&] {
            at_end.release();
            leave.acquire();
        };
        task.start();
        at_end.acquire();
        EXPECT_FALSE(task.is_running());
        std::atomic<bool> waited{false};
        std::thread waiter([&] {
            task.stop_and_wait();
            waited = true;
        });
        // Time for a wait that does not wait to return.
        QThread::msleep(100);
        EXPECT_FALSE(waited.load()) << "returned while the job's thread was still in the job";
        leave.release();
        waiter.join();
        EXPECT_EQ(task.get_state(), kDone);
    }
    // Destroying a running task stops it first.
    {
        auto task = std::make_unique<ScriptedTask>();
        task->steps = {{3, 1000}};
        task->start();
        ASSERT_TRUE(wait_for([&] { return task->frames_done.load() >= 1; }));
        task.reset();
    }
}

// ---------------------------------------------------------------------------
// Running time

TEST(BaseProcessTask, ElapsedTimeLeavesPausesOut)
{
    ScriptedTask task;
    task.steps = {{1, 4}, {3, 4}};
    task.frame_ms = 50;
    task.on_frame = [](BaseProcessTask& t, uint32_t n) {
        if (n == 2 || n == 6) // one pause in each step
            t.ask_pause();
    };
    Recorder recorder(task);
    QElapsedTimer wall;
    wall.start();
    task.start();
    for (uint32_t pause = 0; pause < 2; ++pause) {
        ASSERT_TRUE(wait_for([&] { return recorder.states().size() == 2 + 2 * pause; }));
        ASSERT_EQ(recorder.states().back(), kPaused);
        // While paused the running time does not grow.
        std::unique_ptr<ProgressTaskInfo> before(task.make_progress_info());
        // Nothing to wait for: time passes, which the paused clock leaves out.
        QTest::qWait(400);
        std::unique_ptr<ProgressTaskInfo> after(task.make_progress_info());
        EXPECT_EQ(before->elapsed_secs, after->elapsed_secs);
        EXPECT_GT(after->elapsed_secs, 0.0);
        task.ask_resume();
    }
    ASSERT_TRUE(wait_for([&] { return recorder.ended() && !task.is_running(); }));
    const double wall_secs = wall.elapsed() / 1000.0;

    // Eight frames of 50 ms ran; more than 0.8 s were spent paused.
    const ProgressTaskInfo* last = recorder.last_progress();
    ASSERT_NE(last, nullptr);
    EXPECT_GE(last->elapsed_secs, 0.39);
    EXPECT_LT(last->elapsed_secs, wall_secs - 0.75);
    EXPECT_EQ(last->percent, 100u);
    EXPECT_EQ(last->step, 0u);
    EXPECT_EQ(last->remain_time, "-");
    EXPECT_EQ(last->elapsed_time, duration_text(last->elapsed_secs));
}

// ---------------------------------------------------------------------------
// Reports in graphical mode

TEST(BaseProcessTask, LastReportsArriveInOrder)
{
    struct Case {
        const char* name;
        bool fatal;
        uint32_t stop_at;
        uint32_t end_state;
    };
    const Case cases[] = {
        {"done", false, 0, kDone},
        {"error", true, 0, kError},
        {"canceled", false, 3, kCanceled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTask task;
        task.steps = {{3, 60}};
        task.frame_ms = 40; // 2.4 s: the 1 s logs throttle fires during the run, even on a busy machine
        task.fatal = c.fatal;
        task.final_logs = {"last one", "last two"};
        task.on_frame = [&](BaseProcessTask& t, uint32_t n) {
            static_cast<ScriptedTask&>(t).add_log(QStringLiteral("frame %1").arg(n));
            if (n == c.stop_at)
                t.ask_stop();
        };
        Recorder recorder(task);
        QSignalSpy states(&task, &BaseProcessTask::processTask_update_state);
        ASSERT_TRUE(run_to_end(task, recorder));
        EXPECT_EQ(states.count(), static_cast<int>(recorder.states().size()));

        // The end state, then the last log lines, then the last progress, and
        // nothing after them.
        const std::vector<Received>& ev = recorder.events;
        ASSERT_GE(ev.size(), 3u);
        const Received& state = ev[ev.size() - 3];
        const Received& logs = ev[ev.size() - 2];
        const Received& progress = ev[ev.size() - 1];
        EXPECT_EQ(state.kind, Received::State);
        EXPECT_EQ(state.state, c.end_state);
        EXPECT_EQ(logs.kind, Received::Logs);
        EXPECT_EQ(logs.logs.mid(logs.logs.size() - 2), QStringList({"last one", "last two"}));
        EXPECT_EQ(progress.kind, Received::Progress);

        // Every line exactly once, in order, over all batches.
        QStringList expected;
        for (uint32_t n = 1; n <= task.frames_done.load(); ++n)
            expected << QStringLiteral("frame %1").arg(n);
        expected << "last one" << "last two";
        EXPECT_EQ(recorder.logs(), expected);
        if (c.stop_at == 0) {
            // Batches during the run too.
            EXPECT_GE(recorder.count(Received::Logs), 2);
            EXPECT_GE(recorder.count(Received::Progress), 2);
        }
    }
}

// With no frame total the last report is the current progress, not a
// final one.
TEST(BaseProcessTask, LastProgressReport)
{
    struct Case {
        const char* name;
        bool count_frames;
        uint32_t frames_counted; // processed frames the worker reports (ignored on success)
        bool fatal;
        uint32_t percent;
        uint32_t step;
        bool fps_is_rate;
    };
    const Case cases[] = {
        {"final report", true, 0, false, 100, 0, true},
        {"no frame total", false, 0, false, 100, 5, false},
        {"error after half the frames", true, 5, true, 50, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTask task;
        task.steps = {{5, 10}};
        task.frame_ms = 10;
        task.count_frames = c.count_frames;
        task.fatal = c.fatal;
        if (c.frames_counted != 0) {
            // Processed frames below the total: a failure half-way.
            task.on_frame = [&](BaseProcessTask&, uint32_t n) {
                if (n == 10)
                    task.frames_done = c.frames_counted;
            };
        }
        Recorder recorder(task);
        ASSERT_TRUE(run_to_end(task, recorder));
        const ProgressTaskInfo* last = recorder.last_progress();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->percent, c.percent);
        EXPECT_EQ(last->step, c.step);
        EXPECT_GT(last->elapsed_secs, 0.05);
        if (c.fps_is_rate) {
            EXPECT_TRUE(last->fps_render.endsWith(" f/s")) << last->fps_render.toStdString();
        } else {
            EXPECT_EQ(last->fps_render, ""); // no running step is left to measure
        }
    }
}

// ---------------------------------------------------------------------------
// Console mode

TEST(BaseProcessTask, ConsoleLines)
{
    struct Case {
        const char* name;
        std::vector<ScriptedTask::Step> steps;
        bool fatal;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"seven frames",
         {{3, 7}},
         false,
         {"INFO : Start step : VideoProcessing", "PROGRESS : 0 %", "PROGRESS : 14 %", "PROGRESS : 29 %",
          "PROGRESS : 43 %", "PROGRESS : 57 %", "PROGRESS : 71 %", "PROGRESS : 86 %", "PROGRESS : 99 %",
          "PROGRESS : 100 %"}},
        {"two steps, an unknown one",
         {{1, 2}, {9, 1}},
         false,
         {"INFO : Start step : AudioAnalyse", "PROGRESS : 0 %", "PROGRESS : 50 %", "PROGRESS : 99 %",
          "INFO : Start step : Step 9", "PROGRESS : 0 %", "PROGRESS : 99 %", "PROGRESS : 100 %"}},
        {"an error never gets to 100",
         {{2, 1}},
         true,
         {"INFO : Start step : VideoAnalyse", "PROGRESS : 0 %", "PROGRESS : 99 %"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTask task;
        task.steps = c.steps;
        task.frame_ms = 1;
        task.fatal = c.fatal;
        task.final_logs = {"not printed"};
        const std::string out = captured_stdout([&] { run_console(task); });
        EXPECT_EQ(lines_of(out), c.lines);
    }
}

// In console mode nobody runs an event loop: each log line is emitted on the
// worker's thread as it is added, between the progress lines around it,
// never held back until the end.
TEST(BaseProcessTask, ConsoleLogLinesGoOutAtOnce)
{
    ScriptedTask task;
    task.steps = {{3, 4}};
    task.frame_ms = 1;
    task.on_frame = [](BaseProcessTask& t, uint32_t n) {
        if (n == 2)
            static_cast<ScriptedTask&>(t).add_log(QStringLiteral("WARNING frame 2"));
    };
    task.final_logs = {"ERROR last"};
    std::vector<QThread*> threads;
    QObject::connect(&task, &BaseProcessTask::processTask_have_new_logs, &task,
                     [&threads](const QStringList& lines, const QString&) {
                         threads.push_back(QThread::currentThread());
                         for (const QString& line : lines)
                             std::printf("LOG %s\n", line.toUtf8().constData());
                     },
                     Qt::DirectConnection);
    const std::string out = captured_stdout([&] { run_console(task); });
    const std::vector<std::string> expected = {"INFO : Start step : VideoProcessing", "PROGRESS : 0 %",
        "PROGRESS : 25 %", "PROGRESS : 50 %", "LOG WARNING frame 2", "PROGRESS : 75 %", "PROGRESS : 99 %",
        "LOG ERROR last", "PROGRESS : 100 %"};
    EXPECT_EQ(lines_of(out), expected);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], QThread::currentThread());
}

// Many updates: every whole percentage once, rising, never above 99 before
// the end.
TEST(BaseProcessTask, ConsolePercentagesChangeOnce)
{
    ScriptedTask task;
    task.steps = {{3, 1000}};
    task.frame_ms = 0;
    const std::string out = captured_stdout([&] { run_console(task); });
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "INFO : Start step : VideoProcessing");
    EXPECT_EQ(lines.back(), "PROGRESS : 100 %");
    int previous = -1;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        int percent = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "PROGRESS : %d %%", &percent), 1) << lines[i];
        EXPECT_GT(percent, previous) << lines[i];
        EXPECT_LE(percent, 99) << lines[i];
        previous = percent;
    }
    EXPECT_EQ(lines.size(), 102u); // the step, 0 to 99, and 100
}

// ---------------------------------------------------------------------------
// A full pool

// With a single pool thread (a process limited to one processor) the task
// holds that thread for its whole run; its progress still arrives while it
// runs.
TEST(BaseProcessTask, ProgressArrivesWhileTheTaskHoldsTheOnlyPoolThread)
{
    GlobalPoolThreads threads(1);

    ScriptedTask task;
    task.steps = {{3, 150}};
    task.frame_ms = 20; // 3 s at most
    std::atomic<bool> progress_seen{false};
    std::atomic<bool> log_seen{false};
    task.on_frame = [&](BaseProcessTask& t, uint32_t n) {
        if (n == 1)
            static_cast<ScriptedTask&>(t).add_log("first frame");
        if (progress_seen.load() && log_seen.load())
            t.ask_stop();
    };
    Recorder recorder(task);
    QObject::connect(&task, &BaseProcessTask::processTask_update_progress, &recorder,
                     [&](const ProgressTaskInfo*, const QString&) { progress_seen = true; });
    QObject::connect(&task, &BaseProcessTask::processTask_have_new_logs, &recorder,
                     [&](const QStringList&, const QString&) { log_seen = true; });
    task.start();
    const bool ended = wait_for([&] { return recorder.ended() && !task.is_running(); });
    ASSERT_TRUE(ended);
    // Stopped because reports came during the run, not at its end.
    EXPECT_EQ(recorder.states().back(), kCanceled);
    EXPECT_LT(task.frames_done.load(), 150u);
}

// A job stopped before any pool thread took it is run by the waiting thread:
// it must do nothing there, so no report reaches a receiver (a pool that
// deletes the job on its end report would otherwise wait on itself).
TEST(BaseProcessTask, StoppedBeforeAPoolThreadTookIt)
{
    GlobalPoolThreads threads(1);
    std::binary_semaphore release{0};
    // The only pool thread is busy until the job has been stopped.
    std::binary_semaphore holding{0};
    QFuture<void> holder = QtConcurrent::run(threads.pool, [&] {
        holding.release();
        release.acquire();
    });
    holding.acquire();

    ScriptedTask task;
    Recorder recorder(task);
    task.start();
    const size_t states_at_start = recorder.states().size();
    task.stop_and_wait();
    EXPECT_FALSE(task.is_running());
    EXPECT_EQ(task.frames_done.load(), 0u);

    release.release();
    holder.waitForFinished();
    // The pool runs what it still held of the stopped job, then whatever
    // that (wrongly) sent is delivered.
    EXPECT_TRUE(threads.pool->waitForDone(10000));
    deliver_late_reports();
    EXPECT_EQ(recorder.states().size(), states_at_start);
}

TEST(DelayAction, EmitsWhileThePoolIsFull)
{
    GlobalPoolThreads threads(1);

    DelayAction delay(nullptr, 20);
    std::binary_semaphore emitted{0};
    QObject::connect(&delay, &DelayAction::end_action, &delay, [&] { emitted.release(); }, Qt::DirectConnection);
    // The only pool thread waits for the delay's emission.
    std::binary_semaphore holding{0};
    QFuture<bool> holder = QtConcurrent::run(threads.pool, [&] {
        holding.release();
        return emitted.try_acquire_for(std::chrono::seconds(3));
    });
    holding.acquire();
    delay.trigger();
    const bool got = holder.result();
    EXPECT_TRUE(got);
}
