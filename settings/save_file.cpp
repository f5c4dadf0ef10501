#include "settings/save_file.h"

#include <QSaveFile>

bool save_file_bytes(const QString& path, const QByteArray& data, QString* reason)
{
    // Unbuffered, so that every write reports what really reached the file:
    // a buffered flush that stops short is not reported by Qt.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return false;
    }
    qsizetype written = 0;
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n <= 0) {
            *reason = file.errorString();
            file.cancelWriting();
            return false;
        }
        written += qsizetype(n);
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

QString write_failure_text(const QString& path, const QString& reason)
{
    return QStringLiteral("Fail to write file : %1 : %2").arg(path, reason);
}
