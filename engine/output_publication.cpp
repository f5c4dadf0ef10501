#include "engine/output_publication.h"

#include "engine/output_files.h"
#include "platform/file_sync.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

std::string system_reason(int error)
{
    return std::to_string(error) + ". " + std::strerror(error);
}

// Renames without replacing; falls back to a hard link where the file system
// refuses the flag. Returns 0 or the errno.
int rename_no_replace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    unlink(from.c_str());
    return 0;
}

std::mutex& temporary_output_creation_mutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::filesystem::path temporary_output_path(const std::filesystem::path& final_path, int64_t pid)
{
    const std::string name = final_path.filename().string();
    // Appended piece by piece: gcc 12 at -O3 warns (-Wrestrict) about
    // "." + std::string, a false alarm of its own.
    std::string tail = ".";
    tail += std::to_string(pid);
    tail += ".part";
    std::string hidden = ".";
    if (1 + name.size() + tail.size() <= platform::kMaxFileNameBytes) {
        hidden += name;
    } else {
        // A name near the file system's limit: its beginning, a hash of the
        // whole name (two such names of one folder never share a hidden
        // name) and its extension, which the removal of leftovers looks for.
        std::string ext = final_path.extension().string();
        if (ext.size() > 16)
            ext.clear(); // not an extension of ours
        hidden += platform::shortened_name(name, platform::kMaxFileNameBytes - (1 + ext.size() + tail.size()));
        hidden += ext;
    }
    hidden += tail;
    return final_path.parent_path() / std::filesystem::path(hidden);
}

std::filesystem::path process_temporary_path(const char* final_path)
{
    return temporary_output_path(std::filesystem::path(final_path), int64_t(getpid()));
}

std::string publish_output_file(const std::string& final_path, const QStringList& reserved)
{
    const std::string temporary = platform::path_to_utf8(process_temporary_path(final_path.c_str()));
    const QString planned = QString::fromStdString(final_path);
    const QFileInfo info(planned);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? planned : planned.left(planned.size() - suffix.size() - 1);
    QStringList taken = reserved;
    std::string target = final_path;
    for (;;) {
        const int error = rename_no_replace(temporary, target);
        if (error == 0) {
            // The file's bytes reached the disk when its writer finished; the
            // new name does once the folder is flushed.
            if (const int sync_error = platform::sync_parent_folder(platform::utf8_to_path(target)); sync_error != 0)
                platform::log_debug("Fail to sync folder of : %s. Error : %s\n", target.c_str(),
                    system_reason(sync_error).c_str());
            return target;
        }
        if (error != EEXIST)
            throw std::runtime_error("Fail to rename output file : " + temporary + " -> " + target + ". Error : " +
                                     system_reason(error));
        taken << QString::fromStdString(target);
        target = make_unique_file_path(base, suffix, taken).toStdString();
    }
}

int64_t stale_temporary_pid(const std::string& name)
{
    // ".<name>.<pid>.part", where <name> is a movie or WAV file name.
    static constexpr std::string_view kPart = ".part";
    if (name.size() <= 1 + kPart.size() || name[0] != '.' || !name.ends_with(kPart))
        return 0;
    const std::string_view rest = std::string_view(name).substr(1, name.size() - 1 - kPart.size());
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    const std::string_view digits = rest.substr(dot + 1);
    const std::string_view output = rest.substr(0, dot);
    if (digits.empty() || digits.size() > 10 || (!output.ends_with(".mov") && !output.ends_with(".wav")) ||
        output.size() <= 4)
        return 0;
    int64_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

void remove_stale_temporary_outputs(const std::vector<std::string>& final_paths)
{
    std::vector<std::filesystem::path> folders;
    for (const std::string& path : final_paths) {
        std::filesystem::path folder = platform::utf8_to_path(path).parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    const int64_t own_pid = int64_t(getpid());
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const int64_t pid = stale_temporary_pid(it->path().filename().string());
            if (pid <= 0 || pid == own_pid || !platform::process_is_gone(pid))
                continue;
            std::error_code ignored;
            if (!it->is_regular_file(ignored) || it->is_symlink(ignored))
                continue;
            if (std::filesystem::remove(it->path(), ignored))
                platform::log_debug("Removed leftover of an ended conversion : %s\n",
                    platform::path_to_utf8(it->path()).c_str());
        }
    }
}

void remove_temporary_outputs(const std::vector<std::string>& final_paths)
{
    for (const std::string& path : final_paths) {
        std::error_code ignored;
        std::filesystem::remove(process_temporary_path(path.c_str()), ignored);
    }
}

std::unique_lock<std::mutex> lock_temporary_output_creation()
{
    return std::unique_lock<std::mutex>(temporary_output_creation_mutex());
}

void remove_temporary_outputs_for_good(const std::vector<std::string>& final_paths)
{
    // Never given back: a writer that comes to create its file now waits
    // until the process has ended.
    temporary_output_creation_mutex().lock();
    remove_temporary_outputs(final_paths);
}
