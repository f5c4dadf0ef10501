#pragma once
// The two diagnostic channels of the parameter model: Qt's debug log for
// developer diagnostics, and the standard output for the messages the
// evaluations and readers print.

#include <QString>

#include <cstdio>

void settings_log_debug(const QString& text);

// printf to the standard output, flushed.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void settings_print(const char* format, ...);
