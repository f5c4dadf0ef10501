/*
 * Captures log calls through a replacement sink to check text, levels and long lines, then has
 * four threads write through the default sink and inspects standard output. The capturing tests
 * share one global list, which LogCapture empties when made; its destructor puts the default sink
 * back for whatever runs next.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Filled without a lock, so a test using it must log from one thread at a time.
std::vector<std::pair<platform::LogLevel, std::string>> g_lines;

void keep_line(platform::LogLevel level, const char* text, size_t length)
{
    g_lines.emplace_back(level, std::string(text, length));
}

struct LogCapture {
    explicit LogCapture(platform::LogLevel lowest = platform::LogLevel::Debug)
    {
        g_lines.clear();
        platform::set_log_sink(&keep_line, lowest);
    }
    ~LogCapture() { platform::set_log_sink(nullptr); }
};

} // namespace

TEST(Log, EachLevelReachesTheSinkWithTheCallersText)
{
    LogCapture capture;
    platform::log_debug("Decoding EOF\n");
    platform::log_info("frame %u of %u\n", 3u, 7u);
    platform::log_warning("WARNING : %s\n", "odd");
    platform::log_error("ERROR : %d\n", -5);
    platform::log_line(platform::LogLevel::Info, "no newline");
    const std::vector<std::pair<platform::LogLevel, std::string>> expected = {
        {platform::LogLevel::Debug, "Decoding EOF\n"},
        {platform::LogLevel::Info, "frame 3 of 7\n"},
        {platform::LogLevel::Warning, "WARNING : odd\n"},
        {platform::LogLevel::Error, "ERROR : -5\n"},
        {platform::LogLevel::Info, "no newline"},
    };
    EXPECT_EQ(g_lines, expected);
}

TEST(Log, LevelsBelowTheLowestAreDroppedAndLongLinesKeptWhole)
{
    LogCapture capture(platform::LogLevel::Info);
    platform::log_debug("hidden %d\n", 1);
    const std::string long_text(5000, 'x');
    platform::log_info("%s|\n", long_text.c_str());
    // The debug line is dropped, and the 5002 characters of the other arrive in a single sink
    // call.
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].second, long_text + "|\n");
}

TEST(Log, TheDefaultSinkWritesWholeLinesToStandardOutput)
{
    platform::set_log_sink(nullptr);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                platform::log_info("thread %d line %03d ..........................................\n", t, i);
        });
    // Joined before the captured output is fetched, or late lines would be missing from the count.
    for (auto& th : threads)
        th.join();
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0, start = 0;
    // One-digit thread numbers and padded line numbers give every message the same length, so a
    // line split or mixed with another shows up as a wrong distance between newlines.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        EXPECT_EQ(end - start, std::string("thread 0 line 000 ..........................................").size());
    EXPECT_EQ(lines, 800u);
}
