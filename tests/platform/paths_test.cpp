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
