#pragma once
// Helpers of the preferences and presets tests: a configuration folder of
// each test's own, file bytes, and a file-size limit that makes writes fail
// even for root.

#include "settings_test_util.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace settingstest {

// Points the configuration folder at an empty folder named after the test.
class ConfigFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = fresh_dir(std::string("prefs/") + info->test_suite_name() + "." + info->name());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_));
    }
    // Where the program's files go: <root>/Vantorel.
    QString config_dir() const { return root_ + QStringLiteral("/Vantorel"); }
    QString presets_dir() const { return config_dir() + QStringLiteral("/Vantorel_Presets"); }
    QString prefs_path() const { return config_dir() + QStringLiteral("/vantorel_prefs.xml"); }
    QString root_;
};

inline QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void put_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// While it lives, no file of this process may grow beyond `bytes`: writes
// past it fail with EFBIG, whoever runs the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

} // namespace settingstest
