#pragma once
// The Qt messages (debug, warning, ...) a UI test program logged, and the
// lines the libraries below the UI logged (platform/log.h): its message
// handler and its log sink record each one, tests read and clear them.

#include "platform/log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

namespace uitest {

namespace detail {
inline QMutex message_lock;
inline QStringList message_list;
} // namespace detail

inline void record_message(const QString& msg)
{
    QMutexLocker lock(&detail::message_lock);
    detail::message_list.append(msg);
}

// Installs the log sink that records the libraries' lines (without their
// line end) beside the Qt messages.
inline void record_library_lines()
{
    platform::set_log_sink([](platform::LogLevel, const char* text, size_t length) {
        if (length > 0 && text[length - 1] == '\n')
            --length;
        record_message(QString::fromUtf8(text, qsizetype(length)));
    });
}

// Every message logged since the last clear.
inline QStringList messages()
{
    QMutexLocker lock(&detail::message_lock);
    return detail::message_list;
}

inline void clear_messages()
{
    QMutexLocker lock(&detail::message_lock);
    detail::message_list.clear();
}

// True when a message holds `text`.
inline bool logged(const QString& text)
{
    QMutexLocker lock(&detail::message_lock);
    for (const QString& m : detail::message_list) {
        if (m.contains(text))
            return true;
    }
    return false;
}

} // namespace uitest
