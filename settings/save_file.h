#pragma once
// Writing a user file whole or not at all, and keeping a copy of a file that
// could not be read before it gets written over.

#include <QByteArray>
#include <QString>

// The largest preferences, render-queue or preset file the readers take.
// A finished task with a long log takes about 9 KB of the queue file, so a
// queue of 3000 such tasks holds some 27 MB; the preferences and presets are
// a few kilobytes. Anything larger is not a file the program wrote, and
// reading it whole would cost gigabytes of memory and minutes at start-up.
inline constexpr qint64 kMaxUserFileBytes = 128LL * 1024 * 1024;

// Writes `data` to `path` through a temporary file in the same folder that
// replaces the old file only once every byte is written and flushed to the
// disk; the folder is flushed after the rename. A short write (a full disk,
// a file-size limit) counts as a failure. On failure the old file is left
// as it was and `reason` holds the system's text.
bool save_file_bytes(const QString& path, const QByteArray& data, QString* reason);

// "Fail to write file : <path> : <reason>".
QString write_failure_text(const QString& path, const QString& reason);

// The reason a reader gives for a file larger than kMaxUserFileBytes, empty
// when `size` is within it.
QString file_size_refusal(qint64 size);

// For a user file that could not be read (`reason`): copies it whole, in
// pieces, to "<path>.bak" in the way save_file_bytes writes, logs what
// happened, and returns the text that tells the user which file it was, why
// and where its copy is (or why no copy could be made).
QString keep_unread_file(const QString& what, const QString& path, const QString& reason);
