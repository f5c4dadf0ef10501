#include "platform/file_sync.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

// A failed flush on the helper thread is the writer's to report: the system
// tells it to one flush only, so the final flush may not see it again.
TEST(BackgroundFlush, KeepsTheFirstFailureForTheWriter)
{
    platform::BackgroundFlush flush(-1);
    flush.request();
    flush.request();
    EXPECT_EQ(flush.finish(), EBADF);
    // Once finished, asking again starts nothing and the failure stays.
    flush.request();
    EXPECT_EQ(flush.finish(), EBADF);
}

TEST(BackgroundFlush, FlushesAGrowingFileAndEndsWithOrWithoutFinish)
{
    char path[] = "/tmp/vantorel_flush_XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    const std::vector<char> block(1 << 20, 'x');
    {
        platform::BackgroundFlush flush(descriptor);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(write(descriptor, block.data(), block.size()), ssize_t(block.size()));
            flush.request();
        }
        EXPECT_EQ(flush.finish(), 0);
    }
    {
        // Never asked: no thread, nothing to wait for.
        platform::BackgroundFlush idle(descriptor);
        EXPECT_EQ(idle.finish(), 0);
    }
    {
        // Asked and dropped: the destructor waits for the flush under way.
        platform::BackgroundFlush dropped(descriptor);
        ASSERT_EQ(write(descriptor, block.data(), block.size()), ssize_t(block.size()));
        dropped.request();
    }
    EXPECT_EQ(lseek(descriptor, 0, SEEK_END), off_t(5 * block.size()));
    close(descriptor);
    unlink(path);
}
