#include "platform/paths.h"
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cerrno>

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
