#pragma once
// Sources that several runs of a test program encode alike (one per CTest
// entry when a suite is split into its cases), made once: the first run
// makes them under a lock, the others wait for it and read them. They live
// in VANTOREL_TEST_SOURCES (one folder for the whole test run, given by
// CTest) or else beside the run's own files, and are made again by a newer
// build of the program. Tests only read them; what a test writes goes to a
// folder of its own.

#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// The folder `name` of the shared sources, made by `make` (which returns
// false when it could not make them) unless this build of the program made
// it already; empty when the sources could not be made.
inline std::filesystem::path shared_sources(const std::string& name,
                                            const std::function<bool(const std::filesystem::path&)>& make)
{
    namespace fs = std::filesystem;
    const char* root = std::getenv("VANTOREL_TEST_SOURCES");
    const fs::path base = root != nullptr && *root != '\0' ? fs::path(root) : fs::path(VANTOREL_TEST_TMP) / "sources";
    const fs::path dir = base / name;
    std::error_code ec;
    fs::create_directories(base, ec);

    // Sources made by an older build of the program may not be the ones this
    // one makes.
    struct stat program {};
    const std::string stamp_text =
        stat("/proc/self/exe", &program) == 0 ? std::to_string(program.st_mtim.tv_sec) + "." +
                std::to_string(program.st_mtim.tv_nsec) + "\n"
                                              : std::string("unknown\n");
    const Bytes stamp(stamp_text.begin(), stamp_text.end());
    const fs::path made = dir / ".made";

    const int lock = open((base / (name + ".lock")).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    bool ready = fs::exists(made) && read_file(made) == stamp;
    if (!ready) {
        fs::remove_all(dir, ec);
        fs::create_directories(dir, ec);
        ready = make(dir);
        if (ready)
            write_file(made, stamp);
    }
    if (lock >= 0) {
        flock(lock, LOCK_UN);
        close(lock);
    }
    return ready ? dir : fs::path();
}

} // namespace testsupport
