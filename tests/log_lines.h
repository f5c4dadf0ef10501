#pragma once
// The lines the libraries log (platform/log.h) while an instance lives, from
// every thread, each without its line end. They go nowhere else meanwhile;
// the sink installed before comes back when the instance ends.

#include "platform/log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace testsupport {

class LogLines {
public:
    LogLines()
        : previous_(platform::current_log_sink())
        , previous_lowest_(platform::lowest_log_level())
    {
        const QMutexLocker lock(&mutex());
        store().clear();
        platform::set_log_sink(&keep);
    }
    ~LogLines()
    {
        platform::set_log_sink(previous_, previous_lowest_);
        const QMutexLocker lock(&mutex());
        store().clear();
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Every line so far.
    QStringList lines() const { return lines_from(platform::LogLevel::Debug); }
    // The lines of `lowest` and the levels above it.
    QStringList lines_from(platform::LogLevel lowest) const
    {
        const QMutexLocker lock(&mutex());
        QStringList kept;
        for (const auto& [level, text] : store())
            if (level >= lowest)
                kept << text;
        return kept;
    }
    // Some line contains `text`.
    bool has(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }
    QString joined() const { return lines().join(QLatin1Char('\n')); }
    void clear()
    {
        const QMutexLocker lock(&mutex());
        store().clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static std::vector<std::pair<platform::LogLevel, QString>>& store()
    {
        static std::vector<std::pair<platform::LogLevel, QString>> lines;
        return lines;
    }
    platform::LogSink previous_;
    platform::LogLevel previous_lowest_;
    static void keep(platform::LogLevel level, const char* text, size_t length)
    {
        if (length > 0 && text[length - 1] == '\n')
            --length;
        const QMutexLocker lock(&mutex());
        store().emplace_back(level, QString::fromUtf8(text, qsizetype(length)));
    }
};

} // namespace testsupport
