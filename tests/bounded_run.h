#pragma once
// Runs a piece of reading code in a forked child and reports what it cost:
// the text it ended with (an error or its own summary), the wall time and the
// memory it added on top of what the child inherited. The parent watches the
// child and kills it when it passes a hard memory or time ceiling, so a
// reader that still grows without bound fails its test instead of taking the
// machine down.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct BoundedRun {
    bool finished = false;       // the child ran to its end (no kill, no crash)
    bool threw = false;          // `body` threw; `text` holds what()
    std::string text;            // the thrown text, or what `body` returned
    double seconds = 0.0;
    uint64_t added_kib = 0;      // peak resident memory above the child's start
    std::string killed_for;      // "memory" or "time" when the parent stopped it
};

namespace bounded_detail {

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
inline uint64_t status_kib(const std::string& pid, const char* field)
{
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

inline void write_all(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

} // namespace bounded_detail

// `body` returns a short summary or throws. Hard ceilings: `kill_mib` of
// added memory, `kill_seconds` of wall time (which only ends a hang: minutes,
// past what a sanitized build takes on a machine busy with other work).
inline BoundedRun run_bounded(const std::function<std::string()>& body, uint64_t kill_mib = 1024,
                              double kill_seconds = 600.0)
{
    BoundedRun out;
    int fds[2];
    if (::pipe(fds) != 0) {
        out.text = "pipe failed";
        return out;
    }
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        out.text = "fork failed";
        return out;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The peak starts again from what the child holds now.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const uint64_t base = bounded_detail::status_kib("self", "VmRSS");
        char threw = 0;
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            threw = 1;
            text = e.what();
        } catch (...) {
            threw = 1;
            text = "unknown exception";
        }
        const uint64_t peak = bounded_detail::status_kib("self", "VmHWM");
        const uint64_t added = peak > base ? peak - base : 0;
        bounded_detail::write_all(fds[1], &threw, 1);
        bounded_detail::write_all(fds[1], &added, sizeof added);
        bounded_detail::write_all(fds[1], text.data(), text.size());
        ::close(fds[1]);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    const std::string child = std::to_string(pid);
    const uint64_t base = bounded_detail::status_kib(child, "VmRSS");
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t rss = bounded_detail::status_kib(child, "VmRSS");
        if (rss > base + kill_mib * 1024)
            out.killed_for = "memory";
        else if (elapsed > kill_seconds)
            out.killed_for = "time";
        if (!out.killed_for.empty()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        // The sampling period of the watch: the memory in use has no event.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        bytes.append(buf, size_t(n));
    ::close(fds[0]);
    if (out.killed_for.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        bytes.size() >= 1 + sizeof(uint64_t)) {
        out.finished = true;
        out.threw = bytes[0] != 0;
        std::memcpy(&out.added_kib, bytes.data() + 1, sizeof(uint64_t));
        out.text = bytes.substr(1 + sizeof(uint64_t));
    }
    return out;
}

// The same measure on the calling process, for code that needs the process's
// worker threads (a forked child has none of them).
inline BoundedRun run_measured(const std::function<std::string()>& body)
{
    BoundedRun out;
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const uint64_t base = bounded_detail::status_kib("self", "VmRSS");
    const auto start = std::chrono::steady_clock::now();
    try {
        out.text = body();
    } catch (const std::exception& e) {
        out.threw = true;
        out.text = e.what();
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t peak = bounded_detail::status_kib("self", "VmHWM");
    out.added_kib = peak > base ? peak - base : 0;
    out.finished = true;
    return out;
}

// Shown beside a failed expectation, and printed for the record.
inline std::string describe(const BoundedRun& r)
{
    return "finished " + std::to_string(r.finished) + ", threw " + std::to_string(r.threw) + ", " +
           std::to_string(r.seconds) + " s, +" + std::to_string(r.added_kib / 1024) + " MiB" +
           (r.killed_for.empty() ? "" : ", killed for " + r.killed_for) + ", text \"" + r.text + "\"";
}

// The memory a hostile file may cost the reader that refuses it.
inline constexpr uint64_t kHostileInputMemoryKib = 100 * 1024;

// AddressSanitizer writes one shadow byte per 8 bytes of every allocation,
// touched or not: code that sets up (but never fills) a large frame costs
// that much resident memory in the sanitizer build only.
inline uint64_t sanitizer_shadow_kib(uint64_t allocated_bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    return allocated_bytes / 8 / 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return allocated_bytes / 8 / 1024;
#else
    (void)allocated_bytes;
    return 0;
#endif
#else
    (void)allocated_bytes;
    return 0;
#endif
}

} // namespace testsupport
