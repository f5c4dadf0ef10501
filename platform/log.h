#pragma once
// The one place where the libraries' lines go. A library never prints: it
// hands a line and its level to the log, and the program decides where each
// level goes. Until a program installs a sink of its own, every line of every
// level is written to standard output, one write per line, so that lines of
// different threads never interleave.

#include <cstddef>
#include <cstdint>

namespace platform {

enum class LogLevel : uint8_t {
    Debug,   // developers' chatter: what a decoder did, what a node chose
    Info,    // what a user may like to know
    Warning, // a result that may not be what the user expects
    Error,   // something failed
};

// Receives one formatted line (as the caller wrote it, newline included)
// with its length; it may be called from any thread at once.
using LogSink = void (*)(LogLevel level, const char* text, size_t length);

// Installs the sink of the whole process; null restores the default one.
// Lines of levels below `lowest` are dropped before they are formatted.
void set_log_sink(LogSink sink, LogLevel lowest = LogLevel::Debug);

// The sink installed and its lowest level, so that it can be installed
// again after another one.
LogSink current_log_sink();
LogLevel lowest_log_level();

// The default sink: the line on standard output.
void write_log_to_stdout(LogLevel level, const char* text, size_t length);

// printf formatting; the text is the caller's, no prefix or newline added.
void log_line(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
