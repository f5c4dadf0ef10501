#pragma once
// Paths are std::filesystem::path throughout; text crossing into libraries,
// messages and the console is UTF-8.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path utf8_to_path(std::string_view utf8);

// fopen on a path. Returns null and leaves errno set on failure.
FILE* open_file(const std::filesystem::path& path, const char* mode);

// Why the entry at a path (links followed) is not a regular file:
// "Not a regular file (folder)", "(FIFO)", "(device)" or "(socket)". Empty
// for a regular file and for a path where nothing can be examined (nothing
// there, no permission): opening it then gives the system's reason.
std::string not_regular_file_reason(const std::filesystem::path& path);

// The longest file name of the file systems the outputs go to (NAME_MAX).
inline constexpr size_t kMaxFileNameBytes = 255;

// `name` (UTF-8) within `room` bytes: itself when it fits, else its
// beginning (never half a character) and "~" with 16 hex digits of a hash of
// the whole name, so that two long names that share their beginning stay
// two names, then its last `kept_end` bytes as they are. A `room` under what
// the hash and the kept end take gives them alone.
std::string shortened_name(const std::string& name, size_t room, size_t kept_end = 0);

// Where a name shortened by shortened_name has its "~" and hash (the last
// such mark after the name's first byte, where a beginning of the name
// comes before it); npos for a name without one.
size_t shortened_name_mark(const std::string& name);

// The system's text for an error number (thread-safe).
std::string system_error_text(int error_number);

} // namespace platform
