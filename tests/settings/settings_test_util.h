#pragma once
// Helpers of the parameter-model tests: capture of the libraries' log and of the
// standard output, temporary folders.

#include "tests/log_lines.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace settingstest {

// Collects the lines the libraries log while it lives.
class LogCapture {
public:
    QStringList messages() const { return lines_.lines(); }
    QString joined() const { return lines_.joined(); }
    bool contains(const QString& text) const { return lines_.has(text); }

private:
    testsupport::LogLines lines_;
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
