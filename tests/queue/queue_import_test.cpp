// The folder expansion of an import: depth first, case-blind name order,
// system files left out of folders, links back to an ancestor. The import
// itself, with its report, is tested through the window
// (tests/ui/app/shell/import_test.cpp).
#include "queue/queue_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

QStringList relative(const QString& root, const QStringList& paths)
{
    QStringList out;
    const QDir dir(root);
    for (const QString& p : paths)
        out.append(dir.relativeFilePath(p));
    return out;
}

} // namespace

TEST(ImportScan, FoldersExpandDepthFirstInCaseBlindOrderWithoutSystemFiles)
{
    QTemporaryDir root;
    for (const char* p : {"top/b.mov", "top/A.mov", "top/c/z.mov", "top/c/Y.mov", "top/C2/x.mov", "top/Thumbs.db",
                          "top/.DS_Store", "top/c/Thumbs.db", "Thumbs.db"})
        touch(root.filePath(p));
    const QStringList got =
        scanImportFolder({root.filePath("top"), root.filePath("Thumbs.db"), root.filePath("gone.mov")}, true);
    EXPECT_EQ(relative(root.path(), got),
              QStringList({"top/A.mov", "top/b.mov", "top/c/Y.mov", "top/c/z.mov", "top/C2/x.mov", "Thumbs.db",
                           "gone.mov"}));
    // Without the skip, "Thumbs.db" entries of folders stay (hidden names
    // are never listed).
    EXPECT_TRUE(relative(root.path(), scanImportFolder({root.filePath("top/c")}, false)).contains("top/c/Thumbs.db"));
}

TEST(ImportScan, FolderLinksBackToAnAncestorEndTheScan)
{
    QTemporaryDir root;
    touch(root.filePath("a/one.mov"));
    touch(root.filePath("a/b/two.mov"));
    ASSERT_TRUE(QFile::link(root.filePath("a"), root.filePath("a/b/loop")));
    ASSERT_TRUE(QFile::link(root.filePath("a/b"), root.filePath("a/same")));
    const QStringList got = scanImportFolder({root.filePath("a")}, true);
    EXPECT_EQ(relative(root.path(), got), QStringList({"a/b/two.mov", "a/one.mov"}));
}
