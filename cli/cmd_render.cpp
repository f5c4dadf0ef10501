// The render job: builds the conversion engine for the parsed task, runs it
// on a pool thread in console mode and watches it from the main thread.

#include "cli/cmd_render.h"

#include "cli/cmd_entry.h"
#include "cli/console.h"
#include "cli/stop_signal.h"
#include "queue/base_process_task.h"
#include "queue/rq_task.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The stop flag is read this often; the end of the engine is seen within
// one slice.
constexpr auto kStopPollPeriod = std::chrono::milliseconds(500);
constexpr auto kEndPollSlice = std::chrono::milliseconds(5);

// One line of the task's log: warnings as warnings, anything else as an
// error (the log holds nothing else).
void print_task_log_line(const QString& line)
{
    if (line.startsWith(QStringLiteral("WARNING")))
        print_warning_line(line);
    else
        print_error_line(line);
    std::fflush(stdout);
}

} // namespace

OrvexCmdRendering::~OrvexCmdRendering() = default;

bool OrvexCmdRendering::wait_for_engine(BaseProcessTask& engine)
{
    auto next_stop_check = std::chrono::steady_clock::now() + kStopPollPeriod;
    while (engine.is_running()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_stop_check) {
            if (g_stop_requested == 1) {
                print_info_line(QStringLiteral("Received stop signal"));
                engine.stop_and_wait();
                return true;
            }
            next_stop_check = now + kStopPollPeriod;
        }
        std::this_thread::sleep_for(kEndPollSlice);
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
    print_error_line(QStringLiteral("Rendering is not available in this build"));
    return 3;
}

int run_render_mode(int argc, char** argv)
{
    OrvexCmdRendering job;
    return run_cmd_job(job, argc, argv);
}
