#pragma once
// Making a written file survive a power cut. A file written under a
// temporary name and renamed over its final name is only safe when its data
// reach the disk before the rename, and the rename itself is only safe once
// the folder holding the name is flushed too. Every writer that publishes a
// file by renaming goes through these calls.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform {

// The call that flushes one open file to the disk: fsync, unless a test put
// another in its place. Returns 0, or -1 with errno set.
using SyncCall = int (*)(int descriptor);

// Puts `call` in place of the current flush call and returns the one it
// replaces. Null brings fsync back.
SyncCall set_sync_call(SyncCall call);

// Flushes the file open on `descriptor` to the disk. Returns 0, or the
// errno of the failure. A file system that cannot flush at all (EINVAL,
// ENOTSUP) counts as flushed: there is nothing more to do there.
int sync_descriptor(int descriptor);

// Starts writing the bytes [offset, offset + length) of the file open on
// `descriptor` to the disk and returns without waiting for them, so that a
// writer that flushes its file at the end finds most of it written already.
// Best effort: a file system that cannot do it is simply left alone.
void start_writeback(int descriptor, uint64_t offset, uint64_t length);

// Flushes one open file to the disk on a thread of its own whenever asked,
// so that the flush that ends a long write finds most of the file on the
// disk already and waits only for the rest. A flush asked for while one
// runs follows it once. The system reports a failed write-back to one
// flush only, so the first failure is kept for the writer to report with
// its own final flush.
class BackgroundFlush {
public:
    explicit BackgroundFlush(int descriptor);
    ~BackgroundFlush();
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Asks for a flush of everything written so far. Best effort: without
    // a thread nothing happens, and the final flush does it all.
    void request();
    // Waits for the flushes asked for and ends the thread; returns the errno
    // of the first failure, or 0.
    int finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Flushes the folder that holds `path`, so that a name created or renamed
// in it stays after a power cut. Returns 0 or the errno of the failure.
int sync_parent_folder(const std::filesystem::path& path);

// True only when no process with this id exists any more. A process of
// another user, or one that cannot be asked, counts as alive.
bool process_is_gone(int64_t pid);

} // namespace platform
