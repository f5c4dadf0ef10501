#include "settings/settings_log.h"

#include <QDebug>

#include <cstdarg>

void settings_log_debug(const QString& text)
{
    qDebug().noquote() << text;
}

void settings_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}
