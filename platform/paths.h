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

// The system's text for an error number (thread-safe).
std::string system_error_text(int error_number);

} // namespace platform
