#include "engine/output_files.h"

#include "container/file_io.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/qt_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

std::string open_failure_text(const std::filesystem::path& path, int error_number)
{
    return "Can't open target file (write) : " + platform::path_to_utf8(path) + ". Error : " +
           std::to_string(error_number) + ". " + platform::system_error_text(error_number);
}

void remove_partial_file(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

[[noreturn]] void fail_write(const std::filesystem::path& path, size_t expected, size_t written, int error_number)
{
    platform::log_debug("Number of bytes to write : %zu. Number bytes write : %zu\n", expected, written);
    remove_partial_file(path);
    platform::log_error("Error file write\n");
    throw_file_error("Error file write", platform::path_to_utf8(path), error_number);
}

// "<base>.<ext>" or "<base>_<n>.<ext>", whose file name is fitted to the
// file system's limit: the beginning of base's name with a hash of it, then
// the "_<n>" and the extension, which stay whole.
QString candidate_path(const QString& base, const QString& ext, uint64_t n)
{
    const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
    const QString folder = base.left(slash + 1);
    const std::string name = base.mid(slash + 1).toStdString();
    // Appended piece by piece: gcc 12 at -O3 warns (-Wrestrict) about
    // "_" + std::string, a false alarm of its own.
    std::string tail;
    if (n != 0) {
        tail += '_';
        tail += std::to_string(n);
    }
    tail += '.';
    tail += ext.toStdString();
    const size_t room = platform::kMaxFileNameBytes > tail.size() ? platform::kMaxFileNameBytes - tail.size() : 0;
    // A name shortened already (by the naming rules) keeps what follows its
    // hash ("_HAP"): the beginning gives up the room, as long as some of it
    // stays beside the new hash. A mark with more after it than that is the
    // name's own text, and the whole name is shortened.
    const size_t mark = platform::shortened_name_mark(name);
    size_t kept_end = mark == std::string::npos ? 0 : name.size() - (mark + 17);
    if (kept_end + 17 >= room)
        kept_end = 0;
    return folder + QString::fromStdString(platform::shortened_name(name, room, kept_end) + tail);
}

} // namespace

void writeBytesToFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    // "x": O_CREAT | O_EXCL, so a file another writer created in the meantime
    // is never truncated (and a link at the path is never followed).
    FILE* file = platform::open_file(path, "wbx");
    if (!file) {
        const int error_number = errno;
        if (error_number == EEXIST)
            throw FileExistsError(open_failure_text(path, error_number));
        throw std::runtime_error(open_failure_text(path, error_number));
    }
    errno = 0;
    const size_t written = size ? std::fwrite(data, 1, size, file) : 0;
    if (written != size) {
        const int error_number = errno;
        std::fclose(file);
        fail_write(path, size, written, error_number);
    }
    // Bytes still buffered reach the file only here; a failure now is a
    // failed write as well.
    const bool flushed = std::fflush(file) == 0;
    int error_number = flushed ? 0 : errno;
    const bool closed = std::fclose(file) == 0;
    if (!closed && error_number == 0)
        error_number = errno;
    if (!flushed || !closed) {
        std::error_code ec;
        const uintmax_t on_disk = std::filesystem::file_size(path, ec);
        fail_write(path, size, ec ? 0 : static_cast<size_t>(on_disk), error_number);
    }
}

bool path_entry_exists(const QString& path)
{
    if (path.isEmpty())
        return false;
    // An entry that cannot be examined (no permission on its folder) counts
    // as free: writing there then reports the system's reason.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(platform::qstring_to_native_path(path), ec));
}

bool output_path_names_folder(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (path.endsWith(QLatin1Char('/')))
        return true;
    const QString last = path.section(QLatin1Char('/'), -1);
    return last == QLatin1String(".") || last == QLatin1String("..") || QFileInfo(path).isDir();
}

QString make_unique_file_path(const QString& base, const QString& ext, const QStringList& reserved)
{
    for (uint64_t n = 0;; ++n) {
        const QString candidate = candidate_path(base, ext, n);
        if (!reserved.contains(candidate, Qt::CaseSensitive) && !path_entry_exists(candidate))
            return candidate;
    }
}

QString write_bytes_to_unique_file(const QString& base, const QString& ext, const QStringList& reserved,
                                   const uint8_t* data, size_t size)
{
    QStringList taken = reserved;
    for (;;) {
        const QString candidate = make_unique_file_path(base, ext, taken);
        try {
            writeBytesToFile(platform::qstring_to_native_path(candidate), data, size);
            return candidate;
        } catch (const FileExistsError&) {
            // Created by someone else since the check: try the next name.
            taken.append(candidate);
        }
    }
}

OutputFilepath::OutputFilepath(QObject* parent, const QString& folder_, const QString& name, const QString& ext_)
    : QObject(parent), folder(folder_), file_name(name), ext(ext_)
{
    if (folder.isEmpty() || file_name.isEmpty() || ext.isEmpty())
        platform::log_debug("Invalid folder : %s name : %s, or ext : %s\n", qUtf8Printable(folder), qUtf8Printable(file_name),
            qUtf8Printable(ext));
}

OutputFilepath::OutputFilepath(const OutputFilepath& other)
    : QObject(nullptr), folder(other.folder), file_name(other.file_name), ext(other.ext),
      render_path(other.render_path), custom_path(other.custom_path)
{
}

QString OutputFilepath::get_base_path() const
{
    if (!custom_path.isEmpty())
        return custom_path;
    return QDir::cleanPath(folder + QDir::separator() + file_name);
}

QString OutputFilepath::get_planned_path() const
{
    return QStringLiteral("%1.%2").arg(get_base_path(), ext);
}

QString OutputFilepath::get_path() const
{
    return render_path.isEmpty() ? get_planned_path() : render_path;
}

QString OutputFilepath::unique_output_path(const QStringList& used) const
{
    return make_unique_file_path(get_base_path(), ext, used);
}

QString OutputFilepath::resolve_render_path(const QStringList& used)
{
    render_path = unique_output_path(used);
    return render_path;
}

void OutputFilepath::copy_paths_from(const OutputFilepath* other)
{
    custom_path = other ? other->custom_path : QString();
    render_path = other ? other->render_path : QString();
}

bool OutputFilepath::has_custom_path() const
{
    return !custom_path.isEmpty();
}

void OutputFilepath::clear_custom_path()
{
    custom_path.clear();
}

void OutputFilepath::clear_render_path()
{
    render_path.clear();
}

void OutputFilepath::set_custom_path(const QString& path)
{
    if (path.isEmpty()) {
        custom_path.clear();
        return;
    }
    const QFileInfo info(path);
    custom_path = QDir(info.absolutePath()).filePath(info.completeBaseName());
}

void OutputFilepath::set_render_path(const QString& path)
{
    render_path = path;
}

void OutputFilepath::write_xml(QXmlStreamWriter& writer, const QString& type, uint32_t index) const
{
    const auto write_element = [&](const QString& element, const QString& path) {
        if (path.isEmpty())
            return;
        writer.writeEmptyElement(element);
        writer.writeAttribute(QStringLiteral("type"), type);
        writer.writeAttribute(QStringLiteral("index"), QString::number(index));
        writer.writeAttribute(QStringLiteral("path"), path);
    };
    write_element(QStringLiteral("custom_path"), custom_path);
    write_element(QStringLiteral("render_path"), render_path);
}
