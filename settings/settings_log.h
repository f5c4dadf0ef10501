#pragma once
// The two diagnostic helpers of the parameter model, both debug lines of the
// log sink (platform/log.h): developer diagnostics that may quote a file,
// and the messages the evaluations and readers print.

#include <QString>

#include <cstdio>

// A debug line longer than kMaxLogLineChars characters is shortened as
// log_excerpt does: the readers put values read from files into their
// lines, and a file may hold anything.
void settings_log_debug(const QString& text);

inline constexpr qsizetype kMaxLogLineChars = 1000;

// `text` as it may stand in a debug line: its first kMaxLogLineChars
// characters, followed by " ... (<n> characters)" when it is longer.
QString log_excerpt(const QString& text);

// printf-style, one debug line as settings_log_debug writes it.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void settings_print(const char* format, ...);
