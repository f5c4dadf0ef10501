#pragma once
// The bytes a program reads in one run: its rchar (/proc/<pid>/io), taken
// when it has ended and before it is reaped, so everything it read through
// read(), its input and its own small files alike. For the tests and the
// benches that hold a program to reading a bounded part of a long file.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Runs `argv` (the program first) with its output thrown away; the bytes it
// read, -1 when it could not be run or did not end with 0.
inline long long bytes_read_by_program(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    siginfo_t info{};
    long long rchar = -1;
    // Ended but not yet reaped: its counters are still there to read.
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0 && info.si_code == CLD_EXITED &&
        info.si_status == 0) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "rchar:")
                rchar = value;
    }
    waitpid(pid, nullptr, 0);
    return rchar;
}

} // namespace testsupport
