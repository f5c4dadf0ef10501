#pragma once
// A file or folder that the program cannot write, made in a test's own
// folder: mode 0444 stops a user, and for root, whom modes do not stop, the
// immutable attribute of the file system does. Undone when it goes.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

} // namespace testsupport
