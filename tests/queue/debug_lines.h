/*
 * Swaps in its own Qt message handler on construction and puts the previous one back on
 * destruction; in between, messages of whatever type go to one list shared by the whole program.
 */
#pragma once
// Collects the lines written to Qt's debug log while it lives.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class DebugLines {
public:
    DebugLines() { previous_ = qInstallMessageHandler(&DebugLines::collect); }
    ~DebugLines()
    {
        qInstallMessageHandler(previous_);
        lines().clear();
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    // Static because a Qt message handler is a plain function without an object.
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }
    // Some line contains `text`.
    bool has(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }

    QtMessageHandler previous_ = nullptr;
};
