/*
 * Converts paths to and from UTF-8, opens files, names the kind of an entry that is not a regular
 * file, shortens long names and turns error numbers into text. No function keeps state between
 * calls. The two name functions share one mark format, a tilde and 16 lowercase hex digits, so a
 * change to it must be made in both.
 */
#include "platform/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

namespace {

uint64_t fnv1a_64(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

std::string shortened_name(const std::string& name, size_t room, size_t kept_end)
{
    if (name.size() <= room)
        return name;
    kept_end = std::min(kept_end, name.size());
    // A tilde, 16 digits and the closing null: 18 bytes, of which 17 count in the name.
    char hash[18];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a_64(name)));
    const size_t fixed = (sizeof hash - 1) + kept_end;
    // With room 50 and kept_end 4, fixed is 21 and 29 bytes of the beginning stay. The second
    // bound keeps the beginning from overlapping the kept end.
    size_t keep = std::min(room > fixed ? room - fixed : 0, name.size() - kept_end);
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to that
    // character's first byte.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + hash + name.substr(name.size() - kept_end);
}

size_t shortened_name_mark(const std::string& name)
{
    // A name shortened here keeps a beginning before its mark: a "~" that
    // opens the name is the name's own text.
    for (size_t at = name.rfind('~'); at != std::string::npos && at > 0; at = name.rfind('~', at - 1)) {
        // A mark takes 17 bytes with its tilde; one nearer the end cannot be a mark, and the
        // search goes on to its left.
        if (at + 17 > name.size())
            continue;
        bool hex = true;
        for (size_t i = at + 1; i < at + 17 && hex; ++i)
            hex = (name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f');
        if (hex)
            return at;
    }
    return std::string::npos;
}

std::string system_error_text(int error_number)
{
    char buf[256];
    // GNU strerror_r returns a pointer that may or may not be buf.
    const char* text = strerror_r(error_number, buf, sizeof(buf));
    return text ? std::string(text) : std::string();
}

} // namespace platform
