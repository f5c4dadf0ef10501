#pragma once
// The user files (preferences, render queue, presets): reading one whole
// within a size limit, writing one whole or not at all, and keeping a copy
// of a file that could not be read before it gets written over.

#include <QByteArray>
#include <QList>
#include <QString>

// The largest file the readers take; anything larger is not a file the
// program wrote, and reading it whole would cost memory and time in
// proportion at start-up. Such a file is refused without being read.
//
// Preferences: a few kilobytes (about 5 KB with a last used parameter set);
// a multi-crop of a thousand zones in that set adds some 150 KB. 4 MiB is
// over twenty times the largest file a user can make.
inline constexpr qint64 kMaxPrefsFileBytes = 4LL * 1024 * 1024;
// Preset files (and, once, render-queue files): a finished task with a long log takes
// about 9 KB of the queue file, so a queue of 3000 such tasks holds some
// 27 MB.
inline constexpr qint64 kMaxUserFileBytes = 128LL * 1024 * 1024;
// The render-queue file, read and written within one figure: the largest
// task element times the most tasks a queue holds. A waiting task's element
// takes 3 to 4 KB, a finished one about 7 KB and one with a long log some
// 9 KB: 16 KiB covers the largest; 65536 tasks is over a day of one-second
// renders. A queue at the limit (1 GiB) takes some 2 GB of memory.
inline constexpr qint64 kLargestTaskElementBytes = 16LL * 1024;
inline constexpr qint64 kMaxRenderQueueFileBytes = 65536LL * kLargestTaskElementBytes;

// A user file read whole, or why it was not.
struct UserFileRead {
    enum State {
        Missing,    // nothing at the path
        NotRegular, // a folder, FIFO, device or socket there (links followed), or a link
                    // that leads nowhere; `failure` says which
        Unopened,   // `failure` holds the system's reason
        TooLarge,  // `failure` holds file_size_refusal's text; nothing was read
        Read,      // `bytes` holds the file
    };
    State state = Missing;
    QByteArray bytes;
    QString failure;
};

// Reads the file at `path` as bytes (line ends as they are) when it is no
// larger than `max_bytes`; never reads more than `max_bytes` + 1 bytes, even
// from a file that grows meanwhile.
UserFileRead read_user_file(const QString& path, qint64 max_bytes);

// Writes `data` to `path` through a temporary file in the same folder that
// replaces the old file only once every byte is written and flushed to the
// disk; the folder is flushed after the rename. A link is followed: the file
// it leads to is replaced and the link stays. A short write (a full disk,
// a file-size limit) counts as a failure. On failure the old file is left
// as it was and `reason` holds the system's text. A path that leads to
// anything but a regular file (a folder, a FIFO, a device) is never written:
// `reason` says what is there.
bool save_file_bytes(const QString& path, const QByteArray& data, QString* reason);
// The same for a file given in pieces, written one after the other (never
// joined in memory first).
bool save_file_pieces(const QString& path, const QList<QByteArray>& pieces, QString* reason);

// "Fail to write file : <path> : <reason>".
QString write_failure_text(const QString& path, const QString& reason);

// The reason a reader gives for a file larger than `max_bytes`, empty when
// `size` is within it.
QString file_size_refusal(qint64 size, qint64 max_bytes = kMaxUserFileBytes);

// For a user file that could not be read (`reason`): copies it whole, in
// pieces, to the first free name of "<path>.bak", "<path>.bak1",
// "<path>.bak2", ... in the way save_file_bytes writes, logs what happened,
// and returns the text that tells the user which file it was, why and where
// its copy is (or why no copy could be made). An earlier copy is never
// replaced: the name is taken by creating the file, which fails when
// anything has that name. A copy takes the file's modification time, and a
// file that already has a copy among those names (a regular file of the
// same size and modification time, as a refused file that stays as it was
// has at every start, and that begins and ends with its bytes) is not
// copied again: the text names that copy.
QString keep_unread_file(const QString& what, const QString& path, const QString& reason);

// For a user file that is no regular file (`reason`, from a NotRegular read):
// logs and returns the text that tells the user which file it was, why it
// was not read, and that nothing will be saved to it. Nothing is read from
// it or copied.
QString not_regular_file_notice(const QString& what, const QString& path, const QString& reason);

// For a user file the program cannot write (`failure`, write_failure_text's
// text, from a check at start-up or a save that failed): logs and returns
// the text that tells the user that changes to it will not be kept.
QString not_kept_notice(const QString& failure);

// Why the program cannot write the file at `path`, empty when it can or
// when the check cannot tell: an existing file that is not writable (its
// mode, its owner, a read-only or immutable file, a read-only file system),
// or, for a file still to be made, a folder in which no file can be made.
// The system's reason ("Permission denied", "Read-only file system", ...).
QString unwritable_file_reason(const QString& path);

// Why the folder at `path` (links followed) cannot hold the user's files,
// empty when it is a folder the program can read and write or when
// nothing is there: a link that leads nowhere (as not_regular_file_reason
// says), "Not a folder (<kind>)" for a regular file, a FIFO, a device or a
// socket, or the system's reason for a folder it cannot list or write.
QString unusable_folder_reason(const QString& path);

// Why `path` (links followed) is not a regular file, empty when it is one or
// when nothing is there. A link that leads nowhere (a loop of links, a link
// to a name that does not exist) counts as no regular file: "Link in a
// loop", "Link to nothing (<target>)".
QString not_regular_file_reason(const QString& path);
