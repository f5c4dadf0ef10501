// Saving a user file: the new bytes are on the disk before they take the
// file's name, and the name is on the disk after the rename.

#include "settings/save_file.h"

#include "platform/file_sync.h"
#include "settings_test_util.h"
#include "tests/test_support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using settingstest::fresh_dir;

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// One call of the flush hook: what it was given, and what the final name
// held at that moment.
struct SyncSeen {
    bool folder = false;
    QString path;
    qint64 size = 0;
    QByteArray final_bytes;
};

std::vector<SyncSeen> g_seen;
QString g_final_path;
int g_fail_with = 0;

int watch_sync(int descriptor)
{
    struct stat st {};
    fstat(descriptor, &st);
    g_seen.push_back({S_ISDIR(st.st_mode), QString::fromStdString(testsupport::descriptor_path(descriptor)),
                      qint64(st.st_size), bytes_of(g_final_path)});
    if (g_fail_with != 0) {
        errno = g_fail_with;
        return -1;
    }
    return ::fsync(descriptor);
}

class WatchedSync {
public:
    explicit WatchedSync(const QString& final_path, int fail_with = 0)
    {
        g_seen.clear();
        g_final_path = final_path;
        g_fail_with = fail_with;
        previous_ = platform::set_sync_call(&watch_sync);
    }
    ~WatchedSync() { platform::set_sync_call(previous_); }

private:
    platform::SyncCall previous_ = nullptr;
};

} // namespace

TEST(SaveFile, NewBytesReachTheDiskBeforeTheNameAndTheNameAfter)
{
    const QString dir = fresh_dir("save_file/durable");
    const QString path = dir + "/vantorel_prefs.xml";
    QString first_reason;
    ASSERT_TRUE(save_file_bytes(path, "old", &first_reason)) << first_reason.toStdString();
    const QByteArray data = "<root>\n  new\n</root>\n";
    {
        WatchedSync watch(path);
        QString reason;
        ASSERT_TRUE(save_file_bytes(path, data, &reason)) << reason.toStdString();
    }
    ASSERT_EQ(g_seen.size(), 2u);
    const QString real_dir = QFileInfo(dir).canonicalFilePath();
    // First the whole new file, under another name in the same folder,
    // while the final name still holds the old bytes.
    EXPECT_FALSE(g_seen[0].folder);
    EXPECT_NE(g_seen[0].path, QFileInfo(path).canonicalFilePath());
    EXPECT_TRUE(g_seen[0].path.startsWith(real_dir + "/")) << g_seen[0].path.toStdString();
    EXPECT_EQ(g_seen[0].size, data.size());
    EXPECT_EQ(g_seen[0].final_bytes, "old");
    // Then the folder, once the name holds the new bytes.
    EXPECT_TRUE(g_seen[1].folder);
    EXPECT_EQ(g_seen[1].path, real_dir);
    EXPECT_EQ(g_seen[1].final_bytes, data);
    EXPECT_EQ(bytes_of(path), data);
}

TEST(SaveFile, AFlushThatFailsLeavesTheOldFile)
{
    const QString dir = fresh_dir("save_file/failing");
    const QString path = dir + "/vantorel_renderqueue.xml";
    QString first_reason;
    ASSERT_TRUE(save_file_bytes(path, "old", &first_reason)) << first_reason.toStdString();
    QString reason;
    bool saved = true;
    {
        WatchedSync watch(path, EIO);
        saved = save_file_bytes(path, "new", &reason);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(reason, QString::fromLocal8Bit(strerror(EIO)));
    EXPECT_EQ(bytes_of(path), "old");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"vantorel_renderqueue.xml"});
}
