#include "platform/file_sync.h"

#include <atomic>
#include <cerrno>
#include <csignal>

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

} // namespace

SyncCall set_sync_call(SyncCall call)
{
    return g_sync_call.exchange(call);
}

int sync_descriptor(int descriptor)
{
    for (;;) {
        if (run_sync(descriptor) == 0)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EINVAL || error == ENOTSUP)
            return 0;
        return error;
    }
}

void start_writeback(int descriptor, uint64_t offset, uint64_t length)
{
    if (length == 0)
        return;
    while (::sync_file_range(descriptor, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE) != 0 &&
           errno == EINTR) {
    }
}

int sync_parent_folder(const std::filesystem::path& path)
{
    std::filesystem::path folder = path.parent_path();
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
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace platform
