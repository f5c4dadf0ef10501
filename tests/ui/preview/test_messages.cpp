/*
 * Keeps message texts in one list behind a mutex: recording appends under the lock, reading hands
 * back a copy, and a search matches its text anywhere inside a message.
 */
#include "preview_test_support.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

namespace {
QMutex g_lock;
QStringList g_messages;
} // namespace

namespace pvwtest {

void record_message(const QString& msg)
{
    QMutexLocker lock(&g_lock);
    g_messages.append(msg);
}

QStringList messages()
{
    QMutexLocker lock(&g_lock);
    return g_messages;
}

void clear_messages()
{
    QMutexLocker lock(&g_lock);
    g_messages.clear();
}

bool logged(const QString& text)
{
    QMutexLocker lock(&g_lock);
    for (const QString& m : g_messages) {
        if (m.contains(text))
            return true;
    }
    return false;
}

} // namespace pvwtest
