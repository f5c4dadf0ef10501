#pragma once
// The graphical program's debug lines, written as with qDebug() (the same
// spaces between values, the same quotes around texts unless noquote())
// and handed to the log sink of platform/log.h when the statement ends:
//
//     kit::debug_line() << "Can't load Btn Img :" << path;

#include "platform/log.h"

#include <QDebug>
#include <QString>

namespace kit {

class DebugLine {
public:
    DebugLine()
        : stream_(&text_)
    {
    }
    ~DebugLine()
    {
        // As qDebug, the space written after the last value is no part of
        // the line.
        if (stream_.autoInsertSpaces() && text_.endsWith(QLatin1Char(' ')))
            text_.chop(1);
        platform::log_debug("%s\n", qUtf8Printable(text_));
    }
    DebugLine(const DebugLine&) = delete;
    DebugLine& operator=(const DebugLine&) = delete;

    DebugLine& noquote()
    {
        stream_.noquote();
        return *this;
    }
    template <typename T>
    DebugLine& operator<<(const T& value)
    {
        stream_ << value;
        return *this;
    }

private:
    QString text_;
    QDebug stream_;
};

inline DebugLine debug_line()
{
    return {};
}

} // namespace kit
