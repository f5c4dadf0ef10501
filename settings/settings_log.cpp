/*
 * Sends diagnostic text to the platform's debug log, with printf-style messages formatted first
 * and then passed through the same shortening.
 */
#include "settings/settings_log.h"

#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

void settings_log_debug(const QString& text)
{
    // Some messages end their line themselves; the line ends once.
    const QString line = text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
    // The text is passed as an argument, so percent signs in it are not read as format directives.
    platform::log_debug("%s\n", qUtf8Printable(log_excerpt(line)));
}

QString log_excerpt(const QString& text)
{
    if (text.size() <= kMaxLogLineChars)
        return text;
    return text.left(kMaxLogLineChars) + QStringLiteral(" ... (%1 characters)").arg(text.size());
}

void settings_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer messages to 1023 bytes plus the terminating null.
    char line[1024];
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    settings_log_debug(QString::fromUtf8(line));
}
