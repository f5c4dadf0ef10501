// The preferences find their files through QStandardPaths: this program
// points the configuration folder at a temporary one before the application
// object exists, and names the application as both programs do.

#include <QCoreApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <filesystem>

int main(int argc, char** argv)
{
    const std::filesystem::path config = std::filesystem::path(VANTOREL_TEST_TMP) / "prefs" / "config";
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
