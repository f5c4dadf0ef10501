#pragma once
// Helpers of the parameter-model tests: capture of Qt's debug log and of the
// standard output, temporary folders.

#include <QDir>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace settingstest {

// Collects the debug-log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        previous_ = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& messages() const { return lines(); }
    QString joined() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static QStringList& lines()
    {
        static QStringList store;
        return store;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) { lines().append(message); }
    QtMessageHandler previous_ = nullptr;
};

// Runs `fn` and returns what it printed on the standard output.
template <typename Fn>
std::string printed(Fn&& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// An empty folder of its own under the build's test folder.
inline QString fresh_dir(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / "settings" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return QString::fromStdString(dir.string());
}

} // namespace settingstest
