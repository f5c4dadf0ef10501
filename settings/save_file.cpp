#include "settings/save_file.h"

#include "platform/file_sync.h"
#include "platform/paths.h"
#include "settings/settings_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

constexpr qint64 kCopyPieceBytes = 1024 * 1024;

std::filesystem::path fs_path(const QString& path)
{
    return platform::utf8_to_path(path.toStdString());
}

QString errno_text(int error)
{
    return QString::fromStdString(platform::system_error_text(error));
}

// The name of the backup number `n` of `path`: "<path>.bak", "<path>.bak1", ...
QString backup_name(const QString& path, int n)
{
    return path + QStringLiteral(".bak") + (n == 0 ? QString() : QString::number(n));
}

bool write_all(QFileDevice& file, const char* data, qint64 size, QString* reason)
{
    qint64 written = 0;
    while (written < size) {
        const qint64 n = file.write(data + written, size - written);
        if (n <= 0) {
            *reason = file.errorString();
            return false;
        }
        written += n;
    }
    return true;
}

// Flushes the temporary file to the disk, gives it the final name and
// flushes the folder, so that after a power cut the final name holds either
// the old file or the whole new one.
bool commit_to_disk(QSaveFile& file, QString* reason)
{
    const int descriptor = file.handle();
    if (descriptor >= 0) {
        if (const int error = platform::sync_descriptor(descriptor); error != 0) {
            *reason = QString::fromStdString(platform::system_error_text(error));
            file.cancelWriting();
            return false;
        }
    }
    const QString path = file.fileName();
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    // The new file is in place whatever happens now: a folder that cannot
    // be flushed is only logged.
    if (const int error = platform::sync_parent_folder(platform::utf8_to_path(path.toStdString())); error != 0)
        settings_log_debug(QStringLiteral("Fail to sync folder of : %1 : %2")
                               .arg(path, QString::fromStdString(platform::system_error_text(error))));
    return true;
}

// Unbuffered, so that every write reports what really reached the file: a
// buffered flush that stops short is not reported by Qt.
bool open_for_save(QSaveFile& file, QString* reason)
{
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    *reason = file.errorString();
    return false;
}

// The name of a copy being written of the file at `path` by this process:
// hidden beside it, with the process's id, so that what a killed copy left
// is known for one (and never taken for a backup).
QString copy_part_name(const QString& path, int64_t pid)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1.bak.%2.part").arg(info.fileName()).arg(pid));
}

// Copies the open `source` to the new file `part`, flushed to the disk.
// On failure `text` says which of the two files failed and why, the copy
// named by `copy`, the name the user would have found it under, and
// nothing is left at `part`.
bool write_copy(QFile& source, const QString& part, const QString& copy, QString* text)
{
    QFile target(part);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *text = write_failure_text(copy, target.errorString());
        return false;
    }
    QString reason;
    const auto fail = [&](const QString& failure) {
        *text = failure;
        target.close();
        target.remove();
        return false;
    };
    QByteArray piece(kCopyPieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(piece.data(), piece.size());
        if (n < 0)
            return fail(QStringLiteral("Can't read file : %1 : %2").arg(source.fileName(), source.errorString()));
        if (n == 0)
            break;
        if (!write_all(target, piece.constData(), n, &reason))
            return fail(write_failure_text(copy, reason));
    }
    if (const int error = platform::sync_descriptor(target.handle()); error != 0)
        return fail(write_failure_text(copy, errno_text(error)));
    target.close();
    return true;
}

// Whether anything (a file, a folder, a link, even a broken one) has the name.
bool name_in_use(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The number of the first of "<path>.bak", "<path>.bak1", ... from the
// `from`-th on that nothing has.
int first_free_backup(const QString& path, int from = 0)
{
    int n = from;
    while (name_in_use(backup_name(path, n)))
        ++n;
    return n;
}

// Gives the copy written at `part` the first free name of "<path>.bak",
// "<path>.bak1", ..., whole and at once, never replacing anything that has
// the name (even made by another process at the same time), and returns
// that name. Empty, with `text` saying why, when no free name can be taken;
// `part` then stays.
QString take_backup_name(const QString& part, const QString& path, QString* text)
{
    const std::filesystem::path from = fs_path(part);
    for (int n = first_free_backup(path);; n = first_free_backup(path, n + 1)) {
        const QString name = backup_name(path, n);
        const std::filesystem::path to = fs_path(name);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without that rename: a second link, which is
            // not made either when the name is taken, then the first goes.
            if (::link(from.c_str(), to.c_str()) == 0) {
                ::unlink(from.c_str());
                return name;
            }
            error = errno;
        }
        if (error == EEXIST)
            continue;
        *text = write_failure_text(name, errno_text(error));
        return QString();
    }
}

// Removes what copies killed on the way (by a crash, kill -9) left beside
// the file at `path`: hidden parts of processes that are gone.
void remove_dead_copy_parts(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = QStringLiteral(".%1.bak.").arg(info.fileName());
    const QDir dir = info.dir();
    for (const QString& entry : dir.entryList({prefix + QStringLiteral("*.part")}, QDir::Files | QDir::Hidden)) {
        bool number = false;
        const int64_t pid = entry.mid(prefix.size(), entry.size() - prefix.size() - 5).toLongLong(&number);
        if (number && pid > 0 && platform::process_is_gone(pid) && QFile::remove(dir.filePath(entry)))
            settings_log_debug(QStringLiteral("Removed the part of a copy that was not finished : %1")
                                   .arg(dir.filePath(entry)));
    }
}

// "Fail to read <what> : <path> : <reason>", and a line end.
QString unread_file_line(const QString& what, const QString& path, const QString& reason)
{
    return QStringLiteral("Fail to read %1 : %2 : %3\n").arg(what, path, reason);
}

// Why the link at `file` leads to no file at all: a loop of links, or a
// name that does not exist (in a folder that may not exist either). A save
// there would replace the link with a file, or fail without a word. Empty
// for anything but such a link.
QString broken_link_reason(const std::filesystem::path& file)
{
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode) || ::stat(file.c_str(), &entry) == 0)
        return QString();
    if (errno == ELOOP)
        return QStringLiteral("Link in a loop");
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(file, error);
    return QStringLiteral("Link to nothing (%1)").arg(QString::fromStdString(target.string()));
}

bool same_modification_time(const struct stat& a, const struct stat& b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the files `a` and `b`, both of `size` bytes, begin and end with
// the same bytes (their first and last pieces): with the same modification
// time, the same file. Reads two pieces of each at most, whatever the size.
bool same_ends(const QString& a, const QString& b, qint64 size)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    const qint64 piece = std::min(size, kCopyPieceBytes);
    for (const qint64 at : {qint64(0), size - piece}) {
        if (!first.seek(at) || !second.seek(at))
            return false;
        const QByteArray bytes = first.read(piece);
        if (bytes.size() != piece || bytes != second.read(piece))
            return false;
    }
    return true;
}

// A copy kept earlier of the file whose entry is `source`: the first backup
// name, among those in use, of a regular file of its size and modification
// time that begins and ends as it does. Empty when there is none.
QString earlier_copy(const QString& path, const struct stat& source)
{
    for (int n = 0;; ++n) {
        const QString name = backup_name(path, n);
        if (!name_in_use(name))
            return QString();
        struct stat entry {};
        if (::lstat(fs_path(name).c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
            entry.st_size == source.st_size && same_modification_time(entry, source) &&
            same_ends(path, name, entry.st_size))
            return name;
    }
}

// Gives the copy at `copy` the modification time of its source, by which
// a later start knows it; a copy that keeps its own time is only copied
// once more.
void take_modification_time(const QString& copy, const struct stat& source)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (::utimensat(AT_FDCWD, fs_path(copy).c_str(), times, 0) != 0)
        settings_log_debug(QStringLiteral("Fail to set the time of : %1 : %2").arg(copy, errno_text(errno)));
}

const char* entry_kind(mode_t mode)
{
    if (S_ISREG(mode))
        return "regular file";
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "device";
    if (S_ISSOCK(mode))
        return "socket";
    return "unknown kind";
}

} // namespace

bool save_file_bytes(const QString& path, const QByteArray& data, QString* reason)
{
    return save_file_pieces(path, {data}, reason);
}

bool save_file_pieces(const QString& path, const QList<QByteArray>& pieces, QString* reason)
{
    // QSaveFile would replace a device or a FIFO its link leads to.
    if (const QString not_regular = not_regular_file_reason(path); !not_regular.isEmpty()) {
        *reason = not_regular;
        return false;
    }
    QSaveFile file(path);
    if (!open_for_save(file, reason))
        return false;
    for (const QByteArray& piece : pieces) {
        if (!write_all(file, piece.constData(), piece.size(), reason)) {
            file.cancelWriting();
            return false;
        }
    }
    return commit_to_disk(file, reason);
}

QString write_failure_text(const QString& path, const QString& reason)
{
    return QStringLiteral("Fail to write file : %1 : %2").arg(path, reason);
}

UserFileRead read_user_file(const QString& path, qint64 max_bytes)
{
    UserFileRead result;
    result.failure = not_regular_file_reason(path);
    if (!result.failure.isEmpty()) {
        result.state = UserFileRead::NotRegular;
        return result;
    }
    if (!QFileInfo(path).isFile())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.state = UserFileRead::Unopened;
        result.failure = file.errorString();
        return result;
    }
    result.failure = file_size_refusal(file.size(), max_bytes);
    if (result.failure.isEmpty()) {
        result.bytes = file.read(max_bytes + 1);
        // Grown since its size was taken: refused all the same.
        result.failure = file_size_refusal(result.bytes.size(), max_bytes);
    }
    if (!result.failure.isEmpty()) {
        result.state = UserFileRead::TooLarge;
        result.bytes.clear();
        return result;
    }
    result.state = UserFileRead::Read;
    return result;
}

QString file_size_refusal(qint64 size, qint64 max_bytes)
{
    if (size <= max_bytes)
        return QString();
    return QStringLiteral("file too large : %1 bytes (at most %2 bytes)").arg(size).arg(max_bytes);
}

QString keep_unread_file(const QString& what, const QString& path, const QString& reason)
{
    QString text = unread_file_line(what, path, reason);
    QFile source(path);
    QString copy_failure;
    struct stat entry {};
    const bool examined = ::stat(fs_path(path).c_str(), &entry) == 0;
    const QString kept = examined ? earlier_copy(path, entry) : QString();
    if (!kept.isEmpty()) {
        // The file is as it was when it was copied: one copy is enough.
        text += QStringLiteral("Its content is kept in : %1").arg(kept);
    } else if (!source.open(QIODevice::ReadOnly)) {
        copy_failure = QStringLiteral("Can't open file : %1 : %2").arg(path, source.errorString());
    } else {
        // Written beside the file under a name of its own, then given the
        // backup's name whole: a copy killed on the way leaves no backup
        // (an empty or partial one would be taken for a copy kept).
        remove_dead_copy_parts(path);
        const QString part = copy_part_name(path, ::getpid());
        if (write_copy(source, part, backup_name(path, first_free_backup(path)), &copy_failure)) {
            if (examined)
                take_modification_time(part, entry);
            const QString backup = take_backup_name(part, path, &copy_failure);
            if (!backup.isEmpty()) {
                if (const int error = platform::sync_parent_folder(fs_path(backup)); error != 0)
                    settings_log_debug(QStringLiteral("Fail to sync folder of : %1 : %2").arg(backup, errno_text(error)));
                text += QStringLiteral("Its content is kept in : %1").arg(backup);
            } else {
                QFile::remove(part);
            }
        }
    }
    if (!copy_failure.isEmpty())
        text += QStringLiteral("No copy of it could be kept : ") + copy_failure;
    settings_log_debug(text);
    return text;
}

QString not_regular_file_notice(const QString& what, const QString& path, const QString& reason)
{
    const QString text = unread_file_line(what, path, reason) + QStringLiteral("Nothing is saved to it.");
    settings_log_debug(text);
    return text;
}

QString not_kept_notice(const QString& failure)
{
    const QString text = failure + QStringLiteral("\nChanges to it will not be kept.");
    settings_log_debug(text);
    return text;
}

QString unwritable_file_reason(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const std::filesystem::path file = fs_path(path);
    std::filesystem::path folder = file.parent_path();
    struct stat entry {};
    if (::stat(file.c_str(), &entry) == 0) {
        // Anything but a regular file is never written, and said so.
        if (!S_ISREG(entry.st_mode))
            return QString();
        if (::access(file.c_str(), W_OK) != 0)
            return errno_text(errno);
        // The new file is made beside the one a link leads to.
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(file, error);
        if (!error)
            folder = target.parent_path();
    }
    if (folder.empty())
        folder = ".";
    // A folder still to be made is made by the save.
    if (::stat(folder.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode))
        return QString();
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return errno_text(errno);
    return QString();
}

QString unusable_folder_reason(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const std::filesystem::path folder = fs_path(path);
    if (const QString broken = broken_link_reason(folder); !broken.isEmpty())
        return broken;
    struct stat entry {};
    if (::stat(folder.c_str(), &entry) != 0)
        return QString();
    if (!S_ISDIR(entry.st_mode))
        return QStringLiteral("Not a folder (%1)").arg(QLatin1String(entry_kind(entry.st_mode)));
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0)
        return errno_text(errno);
    return QString();
}

QString not_regular_file_reason(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const std::filesystem::path file = platform::utf8_to_path(path.toStdString());
    if (const QString broken = broken_link_reason(file); !broken.isEmpty())
        return broken;
    return QString::fromStdString(platform::not_regular_file_reason(file));
}
