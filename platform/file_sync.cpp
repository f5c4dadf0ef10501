/*
 * Wraps the system's flush calls so that interrupted ones are repeated and failures come back as
 * errno values. Foreground flushes go through a replaceable call held in an atomic. A background
 * flush has a worker thread that shares its flags and first error with the writer under one mutex.
 */
#include "platform/file_sync.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<SyncCall> g_sync_call{nullptr};

int run_sync(int descriptor)
{
    const SyncCall call = g_sync_call.load();
    return call != nullptr ? call(descriptor) : ::fsync(descriptor);
}

// Runs a flush call until it is not interrupted. Returns 0, or the errno of
// the failure; a file system that cannot flush at all (EINVAL, ENOTSUP)
// counts as flushed.
int flush_with(SyncCall call, int descriptor)
{
    for (;;) {
        if (call(descriptor) == 0)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EINVAL || error == ENOTSUP)
            return 0;
        return error;
    }
}

} // namespace

SyncCall set_sync_call(SyncCall call)
{
    return g_sync_call.exchange(call);
}

int sync_descriptor(int descriptor)
{
    return flush_with(run_sync, descriptor);
}

void start_writeback(int descriptor, uint64_t offset, uint64_t length)
{
    // sync_file_range takes a length of 0 as everything up to the end of the file, so an empty
    // range must stop here.
    if (length == 0)
        return;
    while (::sync_file_range(descriptor, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE) != 0 &&
           errno == EINTR) {
    }
}

struct BackgroundFlush::State {
    int descriptor = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false; // a flush is wanted
    bool ending = false;
    int error = 0; // the first failure
    std::thread thread;

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return asked || ending; });
            // Tested before ending, so a flush asked for just before finish() still runs; the
            // thread leaves on the next pass.
            if (!asked)
                return;
            // Cleared before the flush starts: a request arriving meanwhile sets it again and gets
            // one more flush, however many requests there were.
            asked = false;
            lock.unlock();
            // Runs unlocked so that request() does not wait for the disk. It calls fdatasync
            // directly, so set_sync_call has no effect on it.
            const int failure = flush_with(::fdatasync, descriptor);
            lock.lock();
            if (error == 0)
                error = failure;
        }
    }
};

BackgroundFlush::BackgroundFlush(int descriptor) : state_(std::make_unique<State>())
{
    state_->descriptor = descriptor;
}

BackgroundFlush::~BackgroundFlush()
{
    finish();
}

void BackgroundFlush::request()
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->ending)
        return;
    // The thread starts with the first request. If it cannot be created, asked stays false and the
    // next request tries again.
    if (!state_->thread.joinable()) {
        try {
            state_->thread = std::thread([s = state_.get()] { s->run(); });
        } catch (const std::system_error&) {
            return;
        }
    }
    state_->asked = true;
    state_->changed.notify_all();
}

int BackgroundFlush::finish()
{
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        // From here on request() returns early, so no thread can be started after the join below.
        // A second finish(), such as the destructor's, finds nothing to join and returns the same
        // error.
        state_->ending = true;
        state_->changed.notify_all();
    }
    if (state_->thread.joinable())
        state_->thread.join();
    return state_->error;
}

int sync_parent_folder(const std::filesystem::path& path)
{
    std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent part; its folder is the current one.
    if (folder.empty())
        folder = ".";
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    const int error = sync_descriptor(descriptor);
    ::close(descriptor);
    return error;
}

bool process_is_gone(int64_t pid)
{
    // Ids beyond pid_t, 0 and negative ids name no single process.
    if (pid <= 0 || pid != int64_t(pid_t(pid)))
        return false;
    // Signal 0 checks for the process without sending anything; EPERM means that it exists, so
    // only ESRCH counts.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace platform
