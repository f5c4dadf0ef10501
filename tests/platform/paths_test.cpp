#include "platform/paths.h"
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Paths, Utf8RoundTrip)
{
    const std::string name = "d\xC3\xA9j\xC3\xA0 vu/\xE6\x98\xA0\xE5\x83\x8F.mov";
    const std::filesystem::path p = platform::utf8_to_path(name);
    EXPECT_EQ(platform::path_to_utf8(p), name);
    EXPECT_EQ(platform::path_to_utf8(p.filename()), "\xE6\x98\xA0\xE5\x83\x8F.mov");
}

TEST(Paths, OpenFileFailureKeepsErrno)
{
    errno = 0;
    FILE* f = platform::open_file("/nonexistent-dir/none", "rb");
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::system_error_text(ENOENT), "No such file or directory");
}

TEST(SystemInfo, LogicalProcessorCount)
{
    EXPECT_GE(platform::logical_processor_count(), 1u);
}

// The memory the machine can still give, from /proc/meminfo's MemAvailable
// line (in kB there); texts without the line give 0, so that the caller
// falls back to sysinfo.
TEST(SystemInfo, AvailableMemory)
{
    struct Case {
        const char* text;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"MemTotal:       24682164 kB\nMemFree:        21000000 kB\nMemAvailable:   20096520 kB\nBuffers: 1 kB\n",
         20096520ull * 1024},
        {"MemAvailable: 7 kB", 7 * 1024},
        {"MemTotal:       24682164 kB\nMemFree:        21000000 kB\n", 0},
        {"MemAvailable:\n", 0},
        {"XMemAvailable:   5 kB\n", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::meminfo_available_bytes(c.text), c.bytes) << c.text;
    EXPECT_GT(platform::available_memory_bytes(), 0u);
}

// Under `ulimit -v` the memory a process may use is what its limit leaves,
// however much the machine has free: the frame slots are sized from it.
TEST(SystemInfo, AvailableMemoryStaysWithinTheAddressSpaceLimit)
{
    constexpr uint64_t kRoom = uint64_t(256) << 20;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned long long pages = 0;
        FILE* f = std::fopen("/proc/self/statm", "re");
        if (!f || std::fscanf(f, "%llu", &pages) != 1)
            _exit(3);
        std::fclose(f);
        const uint64_t used = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
        const rlimit limit{rlim_t(used + kRoom), rlim_t(used + kRoom)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(4);
        const uint64_t available = platform::available_memory_bytes();
        _exit(available > 0 && available <= kRoom ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no statm, 4: no limit set, 5: the limit was not kept";
}
