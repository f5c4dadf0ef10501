#include "platform/paths.h"

#include <sys/stat.h>

#include <cstring>

namespace platform {

std::string path_to_utf8(const std::filesystem::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::filesystem::path utf8_to_path(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

std::string not_regular_file_reason(const std::filesystem::path& path)
{
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0 || S_ISREG(entry.st_mode))
        return std::string();
    const char* kind = "unknown kind";
    if (S_ISDIR(entry.st_mode))
        kind = "folder";
    else if (S_ISFIFO(entry.st_mode))
        kind = "FIFO";
    else if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode))
        kind = "device";
    else if (S_ISSOCK(entry.st_mode))
        kind = "socket";
    return std::string("Not a regular file (") + kind + ")";
}

std::string system_error_text(int error_number)
{
    char buf[256];
    // GNU strerror_r returns a pointer that may or may not be buf.
    const char* text = strerror_r(error_number, buf, sizeof(buf));
    return text ? std::string(text) : std::string();
}

} // namespace platform
