/*
 * Checks that accented and CJK characters in a QString keep their UTF-8 bytes as a filesystem
 * path, and that a null QString gives an empty path.
 */
#include "platform/qt_paths.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

TEST(QtPaths, NativePathKeepsUnicode)
{
    const QString s = QString::fromUtf8("/tmp/d\xC3\xA9j\xC3\xA0/\xE6\x98\xA0\xE5\x83\x8F.mov");
    const std::filesystem::path p = platform::qstring_to_native_path(s);
    EXPECT_EQ(platform::path_to_utf8(p), "/tmp/d\xC3\xA9j\xC3\xA0/\xE6\x98\xA0\xE5\x83\x8F.mov");
    EXPECT_EQ(platform::path_to_utf8(p.filename()), "\xE6\x98\xA0\xE5\x83\x8F.mov");
    EXPECT_TRUE(platform::qstring_to_native_path(QString()).empty());
}
