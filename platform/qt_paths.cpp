/*
 * Turns a Qt string into a file-system path by way of UTF-8 bytes with native separators.
 */
#include "platform/qt_paths.h"

#include "platform/paths.h"

#include <QDir>

namespace platform {

std::filesystem::path qstring_to_native_path(const QString& path)
{
    const QByteArray utf8 = QDir::toNativeSeparators(path).toUtf8();
    return utf8_to_path(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

} // namespace platform
