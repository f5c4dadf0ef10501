/*
 * Formats printf-style lines and hands each to one process-wide sink. The variadic functions all
 * pass through vlog, which drops lines below the lowest level, formats the rest and calls the sink
 * on the caller's thread. Sink and level are separate atomics, so logging takes no lock here.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

std::atomic<LogSink> g_sink{&write_log_to_stdout};
std::atomic<uint8_t> g_lowest{uint8_t(LogLevel::Debug)};

void vlog(LogLevel level, const char* format, va_list args)
{
    // The level is read before the sink, so a line logged while set_log_sink runs may pass the old
    // level and still reach the new sink.
    if (uint8_t(level) < g_lowest.load(std::memory_order_relaxed))
        return;
    // Most lines fit the stack buffer; a longer one is formatted again into
    // a buffer of its size.
    char small[512];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy, ended on every path
    // out.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    const LogSink sink = g_sink.load(std::memory_order_acquire);
    // n leaves out the terminating null: 511 characters still fit, while 512 need the second pass
    // with 513 bytes.
    if (size_t(n) < sizeof small) {
        va_end(again);
        sink(level, small, size_t(n));
        return;
    }
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    sink(level, big.data(), size_t(n));
}

} // namespace

void set_log_sink(LogSink sink, LogLevel lowest)
{
    g_lowest.store(uint8_t(lowest), std::memory_order_relaxed);
    // Stored after the level with release order, so a thread that loads this sink through
    // current_log_sink() then reads this level or a later one.
    g_sink.store(sink ? sink : &write_log_to_stdout, std::memory_order_release);
}

LogSink current_log_sink()
{
    return g_sink.load(std::memory_order_acquire);
}

LogLevel lowest_log_level()
{
    return LogLevel(g_lowest.load(std::memory_order_relaxed));
}

void write_log_to_stdout(LogLevel, const char* text, size_t length)
{
    // At once, even into a pipe: whoever reads a console run follows its
    // progress line by line.
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

// A macro because va_start must run in the variadic function itself; it relies on the parameter
// being called format.
#define VANTOREL_LOG_BODY(level)                                                                                   \
    va_list args;                                                                                                  \
    va_start(args, format);                                                                                        \
    vlog(level, format, args);                                                                                     \
    va_end(args)

void log_line(LogLevel level, const char* format, ...) { VANTOREL_LOG_BODY(level); }
void log_debug(const char* format, ...) { VANTOREL_LOG_BODY(LogLevel::Debug); }
void log_info(const char* format, ...) { VANTOREL_LOG_BODY(LogLevel::Info); }
void log_warning(const char* format, ...) { VANTOREL_LOG_BODY(LogLevel::Warning); }
void log_error(const char* format, ...) { VANTOREL_LOG_BODY(LogLevel::Error); }

#undef VANTOREL_LOG_BODY

} // namespace platform
