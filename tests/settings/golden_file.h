#pragma once
// Files pinned to their bytes: what a test writes is compared with a file
// recorded in the source tree. VANTOREL_RECORD_GOLDEN=1 records the files
// anew instead (on purpose only: a stored format that changes breaks the
// users' files).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace settingstest {

// Expects `written` to be the bytes of the golden file at `path` and returns
// those bytes, for the test to read back; empty when there is nothing to
// read back (recorded just now, or the golden file is missing, which fails
// the test).
inline QByteArray golden_bytes(const QByteArray& written, const QString& path)
{
    if (qEnvironmentVariableIsSet("VANTOREL_RECORD_GOLDEN")) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(written);
        return QByteArray();
    }
    QFile in(path);
    const QByteArray golden = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    EXPECT_FALSE(golden.isEmpty()) << "missing " << path.toStdString();
    EXPECT_EQ(written.toStdString(), golden.toStdString());
    return golden;
}

} // namespace settingstest
