#include "settings/settings_log.h"

#include <QDebug>

#include <cstdarg>

void settings_log_debug(const QString& text)
{
    qDebug().noquote() << log_excerpt(text);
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
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}
