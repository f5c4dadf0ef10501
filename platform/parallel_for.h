#pragma once
// Index-parallel loops over a persistent worker pool.
//
// parallel_for runs body(i) for every i in [0, count) and returns when all
// calls have returned. The calling thread takes part in the work, so a body
// that itself calls parallel_for (from a pool thread or not) always makes
// progress: nested loops never deadlock, even when every pool thread is busy.
// The first exception thrown by a body stops the remaining unclaimed indices
// and is rethrown on the calling thread once the running ones have finished.

#include <cstdint>
#include <utility>

namespace platform {

using ParallelBody = void (*)(uint32_t index, void* user);

void parallel_for(uint32_t count, ParallelBody body, void* user);

template <typename F>
void parallel_for(uint32_t count, F&& fn)
{
    auto trampoline = [](uint32_t index, void* user) { (*static_cast<F*>(user))(index); };
    parallel_for(count, +trampoline, const_cast<void*>(static_cast<const void*>(&fn)));
}

// Number of threads the pool runs besides the caller (created on first use).
uint32_t parallel_pool_worker_count();

} // namespace platform
