/*
 * Runs index loops on a pool of threads made at first use, with the calling thread working
 * alongside them. Each loop is a Job on the caller's stack; its address is queued under the pool
 * mutex, and caller and workers claim indices from one atomic counter until it passes the count.
 * The caller then takes the job off the queue and waits until no worker holds it. Only after that
 * may the job go out of scope and a stored exception be rethrown.
 */
#include "platform/parallel_for.h"

#include "platform/system_info.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct Job {
    ParallelBody body = nullptr;
    void* user = nullptr;
    uint32_t count = 0;
    std::atomic<uint32_t> next{0};
    // Pool threads currently holding a pointer to this job (guarded by the pool mutex).
    uint32_t helpers = 0;
    std::mutex error_mutex;
    std::exception_ptr error;

    // Claims and runs indices until none is left.
    void run_claims()
    {
        for (;;) {
            const uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            try {
                body(i, user);
            } catch (...) {
                // Moves the counter to the end so that no further index is claimed; bodies already
                // running still finish.
                next.store(count, std::memory_order_relaxed);
                std::lock_guard<std::mutex> lock(error_mutex);
                if (!error)
                    error = std::current_exception();
            }
        }
    }
    bool exhausted() const { return next.load(std::memory_order_relaxed) >= count; }
};

class Pool {
public:
    Pool()
    {
        const uint32_t cpus = logical_processor_count();
        // One thread fewer than the processors, since the caller works too, but at least one: 8
        // processors give 7 workers.
        const uint32_t n = cpus > 1 ? cpus - 1 : 1;
        threads_.reserve(n);
        for (uint32_t t = 0; t < n; ++t)
            threads_.emplace_back([this] { worker(); });
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_cv_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

    uint32_t worker_count() const { return static_cast<uint32_t>(threads_.size()); }

    void run(Job& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&job);
        }
        // A count of 1 never gets here, so the subtraction gives at least 1. With 4 indices and 7
        // workers, 3 are woken.
        const uint32_t wanted = std::min<uint32_t>(job.count - 1, worker_count());
        if (wanted >= worker_count())
            work_cv_.notify_all();
        else
            for (uint32_t i = 0; i < wanted; ++i)
                work_cv_.notify_one();

        job.run_claims();

        std::unique_lock<std::mutex> lock(mutex_);
        // Once the job is off the queue no worker can pick it up, so helpers can only fall, and at
        // zero nobody points at the caller's stack any more.
        remove_locked(&job);
        done_cv_.wait(lock, [&] { return job.helpers == 0; });
    }

private:
    void remove_locked(Job* job)
    {
        auto it = std::find(queue_.begin(), queue_.end(), job);
        if (it != queue_.end())
            queue_.erase(it);
    }

    void worker()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            Job* job = queue_.front();
            // A used-up job stays queued until someone removes it; dropping it here lets the
            // worker reach the jobs behind it.
            if (job->exhausted()) {
                queue_.pop_front();
                continue;
            }
            // Counted before the mutex is released, or the caller could see zero and destroy the
            // job while this thread runs it.
            ++job->helpers;
            lock.unlock();
            job->run_claims();
            lock.lock();
            remove_locked(job);
            if (--job->helpers == 0)
                done_cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<Job*> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

} // namespace

void parallel_for(uint32_t count, ParallelBody body, void* user)
{
    if (count == 0)
        return;
    Job job;
    job.body = body;
    job.user = user;
    job.count = count;
    if (count == 1) {
        job.run_claims();
    } else {
        pool().run(job);
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

uint32_t parallel_pool_worker_count()
{
    return pool().worker_count();
}

} // namespace platform
