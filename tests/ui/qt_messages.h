#pragma once
// The Qt messages (debug, warning, ...) a UI test program logged: its message
// handler records each one, tests read and clear them.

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
