/*
 * Runs a caller's function on its own std::thread and turns whatever it throws into a zero result
 * and a bounded message in the WorkerThread slot. Start fills the slot, the thread body writes the
 * outcome, and join waits, hands the result back and frees the thread object. The message outlives
 * the join, until the next start or reset.
 */
#include "media/worker_thread.h"

#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

void set_text(char* dst, const char* text)
{
    size_t n = std::strlen(text);
    // Text over 255 bytes is cut so that the closing zero still fits.
    if (n > kWorkerErrorTextSize - 1)
        n = kWorkerErrorTextSize - 1;
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

void worker_body(WorkerThread* w)
{
    w->result = 1;
    w->error_text[0] = '\0';
    try {
        w->function(w->data);
    } catch (const std::runtime_error& e) {
        w->result = 0;
        // An empty message would pass for success in worker_thread_has_error, which tests only the
        // first character.
        set_text(w->error_text, e.what()[0] ? e.what() : "Unknown error");
    } catch (const std::bad_alloc&) {
        w->result = 0;
        set_text(w->error_text, "Memory Error");
    } catch (...) {
        w->result = 0;
        set_text(w->error_text, "Unknown Error");
    }
}

} // namespace

void worker_thread_reset(WorkerThread* worker)
{
    worker->running.store(0);
    worker->thread = nullptr;
    worker->error_text[0] = '\0';
    worker->result = 1;
}

void worker_thread_start(WorkerThread* worker, WorkerFunction function, void* data)
{
    worker->data = data;
    worker->function = function;
    worker->error_text[0] = '\0';
    // The new thread reads function and data at once, so both are stored before it is created.
    worker->thread = new std::thread(worker_body, worker);
    worker->running.store(1);
}

uint8_t worker_thread_join(WorkerThread* worker)
{
    if (!worker)
        return 1;
    if (worker->running.load() != 1) {
        if (worker->thread)
            platform::log_error("Error : Process run false, et thread NON NULL\n");
        return 1;
    }
    uint8_t result = 1;
    if (worker->thread && worker->thread->joinable()) {
        // The thread writes its result without a lock, so it is read only after the join.
        worker->thread->join();
        result = worker->result;
        delete worker->thread;
        worker->thread = nullptr;
    }
    worker->running.store(0);
    return result;
}

uint8_t WorkerThread::join()
{
    return worker_thread_join(this);
}

bool worker_thread_has_error(const WorkerThread* worker)
{
    return worker->error_text[0] != '\0';
}

bool worker_thread_get_error(const WorkerThread* worker, char* out_text)
{
    if (!worker->error_text[0])
        return false;
    set_text(out_text, worker->error_text);
    return true;
}
