/*
 * Writes text to standard output unchanged, so callers supply the newline.
 */
#include "platform/log.h"

#include <cstdio>

void log_line(const char* text)
{
    std::fputs(text, stdout);
}
