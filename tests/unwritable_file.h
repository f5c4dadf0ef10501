#pragma once
// Files that the program cannot write. A file or folder made so in a
// test's own folder: mode 0444 stops a user, and for root, whom modes do
// not stop, the immutable attribute of the file system does; undone when
// it goes. A disk that is full, for the whole process: a file-size limit.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>

namespace testsupport {

class UnwritableFile {
public:
    explicit UnwritableFile(std::string path)
        : path_(std::move(path))
    {
        made_ = ::chmod(path_.c_str(), 0444) == 0 && (::geteuid() != 0 || set_immutable(true));
    }
    ~UnwritableFile()
    {
        if (::geteuid() == 0)
            set_immutable(false);
        ::chmod(path_.c_str(), 0755);
    }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    // False when the file system keeps no immutable attribute (root only).
    bool made() const { return made_; }

private:
    bool set_immutable(bool on) const
    {
        const int descriptor = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(descriptor);
        return done;
    }

    std::string path_;
    bool made_ = false;
};

// While it lives, no file of the process may grow past `bytes`, as on a
// disk that is full: a write past it fails with EFBIG instead of the signal
// that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit old_ {};
    void (*old_handler_)(int) = nullptr;
    bool set_ = false;
};

} // namespace testsupport
