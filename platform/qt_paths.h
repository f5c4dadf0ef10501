#pragma once
// Qt strings to file-system paths.

#include <QString>

#include <filesystem>

namespace platform {

// The path with the platform's native separators, as a file-system path
// (UTF-8 on Linux).
std::filesystem::path qstring_to_native_path(const QString& path);

} // namespace platform
