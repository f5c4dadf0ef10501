// Saving a user file: the new bytes are on the disk before they take the
// file's name, and the name is on the disk after the rename.

#include "settings/save_file.h"

#include "platform/file_sync.h"
#include "settings_test_util.h"
#include "tests/test_support.h"
#include "tests/unwritable_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

// Every user file that cannot be read is copied to the first name nothing
// has yet: earlier copies, and whatever else sits at a backup name (a
// folder, a link, even a broken one), stay as they are.
TEST(SaveFile, AnUnreadFileIsKeptUnderTheFirstFreeBackupName)
{
    const QString dir = fresh_dir("save_file/backups");
    const QString path = dir + "/vantorel_renderqueue.xml";
    const auto put = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    const QStringList kept_in = {".bak", ".bak1", ".bak2"};
    for (int i = 0; i < kept_in.size(); ++i) {
        const QByteArray bytes = "damaged " + QByteArray::number(i);
        put(path, bytes);
        const QString text = keep_unread_file("render queue file", path, "Error reading xml : x");
        EXPECT_EQ(text, "Fail to read render queue file : " + path + " : Error reading xml : x\n" +
                            "Its content is kept in : " + path + kept_in[i]);
        EXPECT_EQ(bytes_of(path + kept_in[i]), bytes);
    }
    for (int i = 0; i < kept_in.size(); ++i)
        EXPECT_EQ(bytes_of(path + kept_in[i]), "damaged " + QByteArray::number(i)) << kept_in[i].toStdString();

    // Names held by other things are passed over.
    ASSERT_TRUE(QDir().mkpath(path + ".bak3"));
    ASSERT_EQ(::symlink("nowhere", (path + ".bak4").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink((path + ".bak").toLocal8Bit().constData(), (path + ".bak5").toLocal8Bit().constData()), 0);
    put(path, "damaged 6");
    EXPECT_TRUE(keep_unread_file("preferences file", path, "x").endsWith("Its content is kept in : " + path + ".bak6"));
    EXPECT_EQ(bytes_of(path + ".bak6"), "damaged 6");
    EXPECT_TRUE(QFileInfo(path + ".bak3").isDir());
    EXPECT_TRUE(QFileInfo(path + ".bak4").isSymLink());
    EXPECT_EQ(bytes_of(path + ".bak"), "damaged 0");
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden).size(), 8);
}

// User files that are links (a configuration folder kept elsewhere, a file
// shared between machines): a link to a regular file is read through and
// stays a link when saved, the file it leads to taking the new bytes; a path
// that leads to a folder, a FIFO or a device is neither read nor written,
// and its node stays what it was. The nodes are made in the test's folder;
// the device only when the test may make one (as root).
TEST(SaveFile, LinkedFilesAreFollowedOnlyToRegularFiles)
{
    const QString dir = fresh_dir("save_file/links");
    const QString elsewhere = dir + "/elsewhere.xml";
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const QString folder = dir + "/folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString device = dir + "/null";
    const bool have_device = ::mknod(device.toLocal8Bit().constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;

    struct Case {
        const char* name;
        QString target;
        const char* kind; // empty for a regular file
    };
    std::vector<Case> cases = {{"regular", elsewhere, ""}, {"folder", folder, "folder"}, {"FIFO", fifo, "FIFO"}};
    if (have_device)
        cases.push_back({"device", device, "device"});
    else
        std::printf("No device node made (not root): the device case is skipped\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = dir + "/link_to_" + c.name;
        ASSERT_EQ(::symlink(c.target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
        struct stat before {};
        ASSERT_EQ(::stat(c.target.toLocal8Bit().constData(), &before), 0);

        const UserFileRead read = read_user_file(link, kMaxUserFileBytes);
        QString reason;
        const bool saved = save_file_bytes(link, "new", &reason);
        if (c.kind[0] == '\0') {
            EXPECT_EQ(read.state, UserFileRead::Read);
            EXPECT_EQ(read.bytes, "old");
            EXPECT_TRUE(saved) << reason.toStdString();
            EXPECT_EQ(bytes_of(elsewhere), "new");
        } else {
            const QString refusal = QString("Not a regular file (%1)").arg(c.kind);
            EXPECT_EQ(read.state, UserFileRead::NotRegular);
            EXPECT_EQ(read.failure, refusal);
            EXPECT_FALSE(saved);
            EXPECT_EQ(reason, refusal);
            EXPECT_EQ(not_regular_file_notice("preferences file", link, read.failure),
                      "Fail to read preferences file : " + link + " : " + refusal + "\nNothing is saved to it.");
        }
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), c.target);
        // The node is the very one that was there.
        struct stat after {};
        ASSERT_EQ(::stat(c.target.toLocal8Bit().constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (c.kind[0] != '\0') {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
    // No temporary file or copy was left anywhere.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              int(3 + have_device + cases.size()));
}

// Links that lead to no file: a loop of two links, a link to itself, a link
// to a missing name in a folder that exists and in one that does not. None
// is read; a save is refused with the reason instead of replacing the link
// with a regular file (the loop) or failing without a word (the missing
// folder); the link stays as it was and nothing is made where it leads.
TEST(SaveFile, LinksThatLeadNowhereAreRefusedAndKept)
{
    const QString dir = fresh_dir("save_file/broken_links");
    struct Case {
        const char* name;
        QString link;
        QString target;
        QString reason;
    };
    const Case cases[] = {
        {"loop", dir + "/loop_a", dir + "/loop_b", "Link in a loop"},
        {"itself", dir + "/itself", dir + "/itself", "Link in a loop"},
        {"missing file", dir + "/to_missing", dir + "/missing.xml", "Link to nothing (" + dir + "/missing.xml)"},
        {"missing folder", dir + "/to_missing_folder", dir + "/gone/prefs.xml",
            "Link to nothing (" + dir + "/gone/prefs.xml)"},
    };
    ASSERT_EQ(::symlink((dir + "/loop_a").toLocal8Bit().constData(), (dir + "/loop_b").toLocal8Bit().constData()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::symlink(c.target.toLocal8Bit().constData(), c.link.toLocal8Bit().constData()), 0);
        const UserFileRead read = read_user_file(c.link, kMaxUserFileBytes);
        EXPECT_EQ(read.state, UserFileRead::NotRegular);
        EXPECT_EQ(read.failure, c.reason);
        QString reason;
        EXPECT_FALSE(save_file_bytes(c.link, "new", &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(not_regular_file_notice("render queue file", c.link, read.failure),
                  "Fail to read render queue file : " + c.link + " : " + c.reason + "\nNothing is saved to it.");
        EXPECT_TRUE(QFileInfo(c.link).isSymLink());
        EXPECT_EQ(QFile::symLinkTarget(c.link), c.target);
    }
    EXPECT_FALSE(QFileInfo::exists(dir + "/gone"));
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"itself", "loop_a", "loop_b", "to_missing", "to_missing_folder"}));
}

// A file refused at every start (too large) stays as it was: its first copy
// is named again instead of a new copy of its whole size being made each
// time. The copy carries the file's modification time; a file changed since
// (same size, other bytes, even with that time) gets a copy of its own.
TEST(SaveFile, AFileKeptAsItWasIsCopiedOnceAndAChangedOneAgain)
{
    const QString dir = fresh_dir("save_file/kept_once");
    const QString path = dir + "/vantorel_renderqueue.xml";
    const auto put = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    const auto mtime = [](const QString& file) {
        struct stat entry {};
        EXPECT_EQ(::stat(file.toLocal8Bit().constData(), &entry), 0);
        return std::pair(entry.st_mtim.tv_sec, entry.st_mtim.tv_nsec);
    };
    const QString text = "Fail to read render queue file : " + path + " : file too large\nIts content is kept in : ";
    // Larger than two pieces of the copy, so that its middle is not compared.
    QByteArray big(3 * 1024 * 1024, 'a');
    put(big);
    for (int start = 0; start < 3; ++start)
        EXPECT_EQ(keep_unread_file("render queue file", path, "file too large"), text + path + ".bak") << start;
    EXPECT_EQ(mtime(path + ".bak"), mtime(path));
    EXPECT_FALSE(QFileInfo::exists(path + ".bak1"));

    // Other bytes at either end, the same size and time: copied again.
    const auto same_time = [&] {
        const auto [sec, nsec] = mtime(path + ".bak");
        const struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0), 0);
    };
    big[big.size() - 1] = 'b';
    put(big);
    same_time();
    EXPECT_EQ(keep_unread_file("render queue file", path, "file too large"), text + path + ".bak1");
    EXPECT_EQ(bytes_of(path + ".bak1"), big);
    // The same bytes written anew (a new time): copied again.
    put(big);
    const struct timespec later[2] = {{0, UTIME_OMIT}, {mtime(path).first + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), later, 0), 0);
    EXPECT_EQ(keep_unread_file("render queue file", path, "file too large"), text + path + ".bak2");
    EXPECT_EQ(keep_unread_file("render queue file", path, "file too large"), text + path + ".bak2");
    EXPECT_EQ(bytes_of(path + ".bak"), QByteArray(3 * 1024 * 1024, 'a'));
}

namespace {

// The pipe on which a copying child says that it flushes its copy.
int g_copy_flush_fd = -1;

int say_flush_and_wait(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_copy_flush_fd, &byte, 1);
    for (;;)
        ::pause();
}

} // namespace

// A copy of a refused file killed on the way (kill -9 while the copy is
// flushed, once every byte is written): no backup name is taken, so no
// empty or partial backup stands for the file; the next start copies it
// to the first name and removes what the killed copy left.
TEST(SaveFile, ACopyKilledOnTheWayLeavesNoBackup)
{
    const QString dir = fresh_dir("save_file/killed_copy");
    const QString path = dir + "/vantorel_renderqueue.xml";
    const QByteArray big(3 * 1024 * 1024, 'q');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(big), big.size());
    }
    int flushing[2];
    ASSERT_EQ(::pipe(flushing), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(flushing[0]);
        g_copy_flush_fd = flushing[1];
        platform::set_sync_call(&say_flush_and_wait);
        keep_unread_file("render queue file", path, "file too large");
        ::_exit(0);
    }
    ::close(flushing[1]);
    char byte = 0;
    const ssize_t said = ::read(flushing[0], &byte, 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(flushing[0]);
    ASSERT_EQ(said, 1) << "the copy never flushed";

    const QDir folder(dir);
    const QStringList left = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith("vantorel_renderqueue.xml.bak")) << "a backup after the kill: " << name.toStdString();

    const QString text = keep_unread_file("render queue file", path, "file too large");
    EXPECT_TRUE(text.endsWith("Its content is kept in : " + path + ".bak")) << text.toStdString();
    EXPECT_EQ(bytes_of(path + ".bak"), big);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"vantorel_renderqueue.xml", "vantorel_renderqueue.xml.bak"}));
}

// What makes a folder unfit for the user's files (the presets folder): a
// link that leads nowhere, anything but a folder where it leads, a folder
// the program cannot list or write. Missing: it is made. A user is stopped
// by mode 0444, root by the immutable attribute.
TEST(SaveFile, FoldersThatCannotHoldTheUserFilesSayWhy)
{
    const QString dir = fresh_dir("save_file/folders");
    const auto local = [](const QString& p) { return p.toLocal8Bit(); };
    ASSERT_TRUE(QDir().mkpath(dir + "/folder"));
    ASSERT_TRUE(QDir().mkpath(dir + "/locked"));
    ASSERT_EQ(::symlink(local(dir + "/folder").constData(), local(dir + "/to_folder").constData()), 0);
    ASSERT_EQ(::symlink(local(dir + "/gone").constData(), local(dir + "/to_nothing").constData()), 0);
    ASSERT_EQ(::symlink(local(dir + "/loop").constData(), local(dir + "/loop").constData()), 0);
    ASSERT_EQ(::mkfifo(local(dir + "/fifo").constData(), 0600), 0);
    ASSERT_EQ(::symlink(local(dir + "/fifo").constData(), local(dir + "/to_fifo").constData()), 0);
    QFile file(dir + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const bool have_device = ::mknod(local(dir + "/null").constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const testsupport::UnwritableFile locked((dir + "/locked").toStdString());

    struct Case {
        const char* name;
        QString path;
        QString reason; // "*": any system reason
    };
    std::vector<Case> cases = {
        {"missing", dir + "/missing", ""},
        {"folder", dir + "/folder", ""},
        {"link to a folder", dir + "/to_folder", ""},
        {"link to nothing", dir + "/to_nothing", "Link to nothing (" + dir + "/gone)"},
        {"link in a loop", dir + "/loop", "Link in a loop"},
        {"FIFO", dir + "/fifo", "Not a folder (FIFO)"},
        {"link to a FIFO", dir + "/to_fifo", "Not a folder (FIFO)"},
        {"file", dir + "/file", "Not a folder (regular file)"},
    };
    if (have_device)
        cases.push_back({"device", dir + "/null", "Not a folder (device)"});
    if (locked.made())
        cases.push_back({"locked folder", dir + "/locked", "*"});
    else
        std::printf("No immutable attribute on this file system: the locked folder case is skipped\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = unusable_folder_reason(c.path);
        if (c.reason == "*")
            EXPECT_FALSE(reason.isEmpty());
        else
            EXPECT_EQ(reason, c.reason);
    }
}

// A preferences or queue file the program cannot write (mode 0444 for a
// user, the immutable attribute for root), or a folder where no file can be
// made: the check says why, and a save indeed fails and leaves the file.
TEST(SaveFile, FilesThatCannotBeWrittenSayWhyAndAreLeftAsTheyWere)
{
    const QString dir = fresh_dir("save_file/unwritable");
    const QString path = dir + "/vantorel_prefs.xml";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    EXPECT_EQ(unwritable_file_reason(path), "");
    EXPECT_EQ(unwritable_file_reason(dir + "/new.xml"), "");
    EXPECT_EQ(unwritable_file_reason(dir + "/missing_folder/new.xml"), "");
    QString reason;
    {
        const testsupport::UnwritableFile locked(path.toStdString());
        if (!locked.made())
            GTEST_SKIP() << "no immutable attribute on this file system";
        reason = unwritable_file_reason(path);
        EXPECT_FALSE(reason.isEmpty());
        QString save_reason;
        EXPECT_FALSE(save_file_bytes(path, "new", &save_reason));
        EXPECT_EQ(bytes_of(path), "old");
        EXPECT_EQ(not_kept_notice(write_failure_text(path, reason)),
                  "Fail to write file : " + path + " : " + reason + "\nChanges to it will not be kept.");
    }
    {
        const testsupport::UnwritableFile locked(dir.toStdString());
        ASSERT_TRUE(locked.made());
        EXPECT_FALSE(unwritable_file_reason(dir + "/new.xml").isEmpty());
    }
    EXPECT_EQ(unwritable_file_reason(path), "");
}
