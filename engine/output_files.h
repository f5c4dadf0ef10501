#pragma once
// Output files: the one rule that picks a free file name (snapshots and task
// outputs alike), the writer that creates a file without ever replacing one,
// and the planned and picked paths of one task output.
//
// A name is free when nothing at all exists at its path (a file, a folder, a
// link, even a dangling one) and no other output was given it already. The
// check and the later creation are two steps, so another writer may take a
// free name in between: writeBytesToFile therefore creates its file
// exclusively and reports a taken name with FileExistsError, and
// write_bytes_to_unique_file moves on to the next candidate when that
// happens.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

class QXmlStreamWriter;

// Thrown by writeBytesToFile when an entry already exists at the path. Its
// text is the usual open-failure text.
class FileExistsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the file at `path` (never replacing anything there) and writes the
// `size` bytes at `data` to it. Throws std::runtime_error:
//   "Can't open target file (write) : <path>. Error : <errno>. <system text>"
//   (FileExistsError when the name is taken), or
//   "Error file write. File : <path>. Error : <errno>. <system text>" when
//   not every byte reached the file; the partial file is then removed.
void writeBytesToFile(const std::filesystem::path& path, const uint8_t* data, size_t size);

// True when any entry (file, folder, link) exists at the path.
bool path_entry_exists(const QString& path);

// True when an output path given by the user names a folder rather than a
// file: it ends with a separator, its last part is "." or "..", or a folder
// (or a link to one) is there.
bool output_path_names_folder(const QString& path);

// "<base>.<ext>" when that path is free, else the first free
// "<base>_<n>.<ext>" for n = 1, 2, ... A path is free when no entry exists
// there and `reserved` does not hold it (exact, case-sensitive text). A file
// name that would pass the file system's 255 bytes keeps the beginning of
// base's name, "~" and 16 hex digits of a hash of that name, then "_<n>"
// and the extension (platform::shortened_name); a name shortened so already
// by the naming rules also keeps what followed its hash ("_HAP") when some
// of its beginning still fits beside the new hash. Every name given fits.
QString make_unique_file_path(const QString& base, const QString& ext, const QStringList& reserved);

// Writes the bytes to the first free path of the make_unique_file_path rule
// and returns that path. When another writer creates the chosen name before
// this one does, the next candidate is taken; other failures throw as
// writeBytesToFile does.
QString write_bytes_to_unique_file(const QString& base, const QString& ext, const QStringList& reserved,
                                   const uint8_t* data, size_t size);

// One file a task will write: a movie of one output or one WAV file. The
// naming rules give the folder and name; the user may type a path of their
// own for this output; the free path is picked when the task starts.
class OutputFilepath : public QObject {
    Q_OBJECT

public:
    OutputFilepath(QObject* parent, const QString& folder, const QString& name, const QString& ext);
    OutputFilepath(const OutputFilepath& other);
    ~OutputFilepath() override = default;

    // custom_path when set, else folder/file_name with separators folded.
    QString get_base_path() const;
    // "<base path>.<ext>".
    QString get_planned_path() const;
    // render_path once picked, else the planned path.
    QString get_path() const;
    // The free path for the planned path; `used` holds the paths already
    // given to other outputs.
    QString unique_output_path(const QStringList& used) const;
    // Picks the free path into render_path and returns it.
    QString resolve_render_path(const QStringList& used);
    // Takes custom_path and render_path of `other`; clears both when null.
    void copy_paths_from(const OutputFilepath* other);

    bool has_custom_path() const;
    void clear_custom_path();
    void clear_render_path();
    // The absolute folder of `path` joined with its name without the last
    // extension (the output keeps its own extension); empty clears it.
    void set_custom_path(const QString& path);
    void set_render_path(const QString& path);

    // The custom_path and render_path elements of this output (only those
    // that are set) with the attributes type, index and path.
    void write_xml(QXmlStreamWriter& writer, const QString& type, uint32_t index) const;

    QString folder;
    QString file_name;
    QString ext;
    QString render_path;
    QString custom_path;
};
