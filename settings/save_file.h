#pragma once
// Writing a user file whole or not at all.

#include <QByteArray>
#include <QString>

// Writes `data` to `path` through a temporary file in the same folder that
// replaces the old file only once every byte is written; a short write (a
// full disk, a file-size limit) counts as a failure. On failure the old file
// is left as it was and `reason` holds the system's text.
bool save_file_bytes(const QString& path, const QByteArray& data, QString* reason);

// "Fail to write file : <path> : <reason>".
QString write_failure_text(const QString& path, const QString& reason);
