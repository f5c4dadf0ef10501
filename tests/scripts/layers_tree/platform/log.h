/*
 * Declares the logging call, which needs a non-null, null-terminated string.
 */
#pragma once
void log_line(const char* text);
