#pragma once
// Collects the lines written to Qt's debug log while it lives.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QtLogCapture {
public:
    QtLogCapture()
    {
        lines().clear();
        previous_ = qInstallMessageHandler(&QtLogCapture::collect);
    }
    ~QtLogCapture() { qInstallMessageHandler(previous_); }
    QtLogCapture(const QtLogCapture&) = delete;
    QtLogCapture& operator=(const QtLogCapture&) = delete;

    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    // True when one line holds `needle`.
    bool saw(const QString& needle) const
    {
        for (const QString& l : lines())
            if (l.contains(needle))
                return true;
        return false;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
    QtMessageHandler previous_;
};
