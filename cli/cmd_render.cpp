// The render job: builds the conversion engine for the parsed task, runs it
// on a pool thread in console mode and watches it from the main thread.

#include "cli/cmd_render.h"

#include "cli/cmd_entry.h"
#include "cli/console.h"
#include "cli/stop_signal.h"
#include "queue/base_process_task.h"
#include "queue/hap_process_task.h"
#include "queue/progress_report.h"
#include "queue/rq_task.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The stop flag is read this often. The engine's last state report wakes
// the watcher at once; the slice only bounds the wait of an end that comes
// without one.
constexpr auto kStopPollPeriod = std::chrono::milliseconds(500);
constexpr auto kEndPollSlice = std::chrono::milliseconds(5);
constexpr auto kAfterEndSlice = std::chrono::microseconds(100);

bool is_final_state(uint32_t state)
{
    return state != RqTaskState_Processing && state != RqTaskState_Paused;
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

bool OrvexCmdRendering::wait_for_engine(BaseProcessTask& engine, EngineEnd& end)
{
    auto next_stop_check = std::chrono::steady_clock::now() + kStopPollPeriod;
    while (engine.is_running()) {
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(end.mutex);
            ended = end.reported.wait_for(lock, kEndPollSlice, [&end] { return is_final_state(end.state); });
        }
        // The last report comes just before the worker lets go of the
        // running flag: only that short moment is polled finely.
        if (ended)
            std::this_thread::sleep_for(kAfterEndSlice);
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_stop_check) {
            if (g_stop_requested == 1) {
                print_info_line(QStringLiteral("Received stop signal"));
                engine.stop_and_wait();
                return true;
            }
            next_stop_check = now + kStopPollPeriod;
        }
    }
    return false;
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
    auto* engine = new HAPProcessTask(this, task);
    if (!engine->get_error_text().isEmpty()) {
        std::printf("ERROR : Fail to build processing : %s\n", engine->get_error_text().toUtf8().constData());
        return 3;
    }
    install_stop_signal_handlers();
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
    // A stop leaves no output (the engine removes what it wrote).
    if (stopped && state != RqTaskState_Done && state != RqTaskState_DoneWithWarnings)
        return 3;
    for (const QString& path : task->get_output_paths())
        print_info_line(QStringLiteral("Output file : %1").arg(path));
    return 0;
}

int run_render_mode(int argc, char** argv)
{
    OrvexCmdRendering job;
    return run_cmd_job(job, argc, argv);
}
