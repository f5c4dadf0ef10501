#pragma once
// A slot that runs one function on one thread of its own and keeps the
// outcome (success byte and error text) until it is joined, so that the
// caller can report a failure against the right frame. Exceptions never
// leave the thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

constexpr size_t kWorkerErrorTextSize = 256;

using WorkerFunction = void (*)(void* data);

struct WorkerThread {
    std::atomic<uint8_t> running{0}; // 1 from a successful start until the join
    std::thread* thread = nullptr;   // owned; null when none
    void* data = nullptr;
    WorkerFunction function = nullptr;
    uint8_t result = 1; // 1: the function returned normally; 0: it threw
    char error_text[kWorkerErrorTextSize] = {};

    uint8_t join();
};

void worker_thread_reset(WorkerThread* worker);
// Starts the function on a new thread. Thread creation failure throws
// std::system_error and leaves `running` at 0.
void worker_thread_start(WorkerThread* worker, WorkerFunction function, void* data);
// Waits for the thread and returns `result`; 1 for a null worker or one that
// was never started.
uint8_t worker_thread_join(WorkerThread* worker);
bool worker_thread_has_error(const WorkerThread* worker);
// out_text receives kWorkerErrorTextSize bytes.
bool worker_thread_get_error(const WorkerThread* worker, char* out_text);
