#pragma once
// A background job for tests of the scheduler and the queue editor: it
// works through its frames the way the conversion does, polling pause and
// stop between frames, and can be held at a gate before a frame or before
// its end report until the test opens the gate.

#include "queue/base_process_task.h"
#include "queue/rq_task.h"
#include "queue/task_state.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <semaphore>

// A job of `frames` frames that polls its requests between frames the way
// the conversion does. With a gate it stops before frame `gate_at` until
// the test opens the gate; `wrote_all` is set once every frame is done,
// before the end report.
class GatedJob : public BaseProcessTask {
public:
    GatedJob(RqTask* task, uint32_t frame_count)
        : task_(task)
        , frames(frame_count)
    {
        uuid = task->uuid;
        step_names = {"Unknown", "AudioAnalyse", "VideoAnalyse", "VideoProcessing"};
    }
    ~GatedJob() override
    {
        open_gates();
        stop_and_wait();
    }
    const RqTask* get_task() const override { return task_; }

    void open_gate()
    {
        if (!gate_open.exchange(true))
            gate.release();
    }
    void open_end_gate()
    {
        if (!end_gate_open.exchange(true))
            end_gate.release();
    }
    void open_gates()
    {
        open_gate();
        open_end_gate();
    }

    uint32_t gate_at = 0; // 0: no gate
    bool warnings = false;
    bool fatal = false;
    // Hold the end report until the test opens `end_gate`.
    bool hold_end = false;
    std::atomic<bool> at_gate{false};
    std::atomic<bool> wrote_all{false};
    // Released once the end report is sent.
    std::binary_semaphore ended{0};

protected:
    void coreprocessfunc() override
    {
        begin_step(3);
        step_unit_count = frames;
        bool stopped = false;
        for (uint32_t i = 0; i < frames && !stopped; ++i) {
            if (gate_at != 0 && i + 1 == gate_at) {
                at_gate = true;
                gate.acquire();
            }
            QThread::msleep(2);
            update_progress_count(i + 1);
            const uint32_t state = get_state();
            if (state == RqTaskState_Paused) {
                set_state(RqTaskState_Paused);
                wait_while_paused();
            }
            if (rq_task_state_is_stop(get_state())) {
                set_state(RqTaskState_Canceled);
                stopped = true;
            }
        }
        close_step_time();
        total_frames = frames;
        processed_frames = frames;
        if (!stopped)
            wrote_all = true;
        if (hold_end)
            end_gate.acquire();
        end_process(fatal, warnings);
        ended.release();
    }

private:
    RqTask* task_ = nullptr;
    uint32_t frames = 0;
    std::binary_semaphore gate{0};
    std::atomic<bool> gate_open{false};
    std::binary_semaphore end_gate{0};
    std::atomic<bool> end_gate_open{false};
};

