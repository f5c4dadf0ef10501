// The render job: builds the conversion engine for the parsed task, runs it
// on a pool thread in console mode and watches it from the main thread.

#include "cli/cmd_render.h"

#include "cli/cmd_job.h"
#include "cli/console.h"
#include "cli/stop_signal.h"
#include "engine/output_publication.h"
#include "queue/base_process_task.h"
#include "queue/hap_process_task.h"
#include "queue/progress_report.h"
#include "queue/rq_task.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The watcher wakes this often: to read the stop flag, which a signal
// handler can only set, and to see an end that came without a last report.
// The engine's last state report wakes it at once.
constexpr auto kWatchSlice = std::chrono::milliseconds(5);
constexpr auto kAfterEndSlice = std::chrono::microseconds(100);
// After a stop request the engine ends at its next poll; one frame of a huge
// picture or a slow quality may take seconds. Past this delay the job ends
// the process itself, so that a stop signal ends any render within a second.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

bool is_final_state(uint32_t state)
{
    return state != RqTaskState_Processing && state != RqTaskState_Paused;
}

// Ends the process at once with the exit code of a stopped render: what the
// engine was still writing goes (its hidden temporary files, none of which
// it may create any more), the engine's threads are not waited for.
[[noreturn]] void end_stopped_render_now(const QStringList& outputs)
{
    std::vector<std::string> finals;
    for (const QString& path : outputs)
        finals.push_back(path.toStdString());
    remove_temporary_outputs_for_good(finals);
    print_job_failed_line();
    std::fflush(stdout);
    std::_Exit(3);
}

// Removes the outputs a render published before it heard a stop (their
// names were free when the render gave them).
void remove_published_outputs(const QStringList& outputs)
{
    for (const QString& path : outputs)
        std::remove(path.toStdString().c_str());
}

} // namespace

// The engine's latest state, written by its reports on the worker's thread.
struct OrvexCmdRendering::EngineEnd {
    std::mutex mutex;
    std::condition_variable reported;
    uint32_t state = RqTaskState_Processing;

    void store(uint32_t s)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            state = s;
        }
        if (is_final_state(s))
            reported.notify_all();
    }
    uint32_t load()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return state;
    }
};

OrvexCmdRendering::~OrvexCmdRendering() = default;

bool OrvexCmdRendering::wait_for_end(BaseProcessTask& engine, EngineEnd& end, Clock::time_point deadline,
    bool watch_stop)
{
    while (engine.is_running()) {
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(end.mutex);
            ended = end.reported.wait_for(lock, kWatchSlice, [&end] { return is_final_state(end.state); });
        }
        // The last report comes just before the worker lets go of the
        // running flag: only that short moment is polled finely.
        if (ended)
            std::this_thread::sleep_for(kAfterEndSlice);
        if ((watch_stop && stop_was_requested()) || Clock::now() >= deadline)
            return !engine.is_running();
    }
    return true;
}

bool OrvexCmdRendering::wait_for_engine(BaseProcessTask& engine, EngineEnd& end)
{
    if (wait_for_end(engine, end, Clock::time_point::max(), true)) {
        // A stop that came while the engine gave its outputs their names,
        // or just before, is heard here: nothing was said of the outputs
        // yet, so the stop still wins.
        if (!stop_was_requested())
            return false;
        print_info_line(QStringLiteral("Received stop signal"));
        return true;
    }
    print_info_line(QStringLiteral("Received stop signal"));
    engine.ask_stop();
    // An engine that began to publish its outputs before the stop reached
    // it ends that short step; its outputs go after it.
    if (!wait_for_end(engine, end, Clock::now() + kStopGrace, false) && !engine.is_publishing())
        end_stopped_render_now(task->get_output_paths());
    engine.stop_and_wait();
    return true;
}

int OrvexCmdRendering::run()
{
    if (!task) {
        print_error_line(QStringLiteral("Invalid processing"));
        return 3;
    }
    // A task that validation refused is never started.
    if (task->has_blocking_error()) {
        std::printf("ERROR : Fail to build processing : %s\n", task->get_blocking_error().toUtf8().constData());
        return 3;
    }
    // The free names are picked before the folders are made, as the render
    // queue does; the engine may still move to the next free name at the end.
    task->resolve_output_paths();
    // A stop heard before the engine exists leaves nothing to undo.
    if (stop_was_requested()) {
        print_info_line(QStringLiteral("Received stop signal"));
        return 3;
    }
    auto* engine = new HAPProcessTask(this, task);
    if (!engine->get_error_text().isEmpty()) {
        std::printf("ERROR : Fail to build processing : %s\n", engine->get_error_text().toUtf8().constData());
        return 3;
    }
    engine->set_console_mode();
    // Without an event loop the reports are taken on the worker's thread.
    connect(engine, &BaseProcessTask::processTask_have_new_logs, this,
            [](const QStringList& lines, const QString&) {
                for (const QString& line : lines)
                    print_task_log_line(line);
            },
            Qt::DirectConnection);
    auto end_state = std::make_shared<EngineEnd>();
    connect(engine, &BaseProcessTask::processTask_update_state, this,
            [end_state](const ProcessingStateObj* state, const QString&) {
                end_state->store(state->state);
                delete state;
            },
            Qt::DirectConnection);
    engine->start();
    const bool stopped = wait_for_engine(*engine, *end_state);
    const uint32_t state = end_state->load();
    if (state == RqTaskState_Error) {
        print_error_line(QStringLiteral("Processing error"));
        return 3;
    }
    // A stop leaves no output: the engine removes what it wrote, and what it
    // published before it heard the stop is removed here.
    if (stopped) {
        if (state == RqTaskState_Done || state == RqTaskState_DoneWithWarnings)
            remove_published_outputs(task->get_output_paths());
        return 3;
    }
    for (const QString& path : task->get_output_paths())
        print_info_line(QStringLiteral("Output file : %1").arg(path));
    return 0;
}

int run_render_mode(int argc, char** argv)
{
    OrvexCmdRendering job;
    return run_cmd_job(job, argc, argv);
}
