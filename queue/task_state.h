#pragma once
// The states of a render-queue task, shared by the queue, its file, the
// background jobs that run tasks and the two programs that show them.

#include <cstdint>

// A task's state, a decimal number in the render-queue file.
enum RqTaskState : uint32_t {
    RqTaskState_Waiting = 0,
    RqTaskState_Held = 1, // kept from the queue file, never set by the program
    RqTaskState_Processing = 2,
    RqTaskState_Paused = 3,
    RqTaskState_Canceled = 4,
    RqTaskState_Stopped = 5, // kept from the queue file, shown as canceled
    RqTaskState_Done = 6,
    RqTaskState_DoneWithWarnings = 7,
    RqTaskState_Error = 8,
};

// Processing or paused: the task's job still runs.
inline bool rq_task_state_is_running(uint32_t state)
{
    return state == RqTaskState_Processing || state == RqTaskState_Paused;
}

// A stop asked for or reported: canceled, or stopped (taken as canceled).
inline bool rq_task_state_is_stop(uint32_t state)
{
    return state == RqTaskState_Canceled || state == RqTaskState_Stopped;
}

// Ended: canceled, stopped, done, done with warnings or in error. A cancel
// leaves such a task as it is.
inline bool rq_task_state_is_finished(uint32_t state)
{
    return state >= RqTaskState_Canceled && state <= RqTaskState_Error;
}

// Done, with or without warnings: the task's outputs are complete.
inline bool rq_task_state_is_done(uint32_t state)
{
    return state == RqTaskState_Done || state == RqTaskState_DoneWithWarnings;
}
