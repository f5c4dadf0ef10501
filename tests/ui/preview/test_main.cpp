// Test program of the preview's parts that need no GPU, on the offscreen
// platform. Qt messages are recorded for the tests that check them.

#include <QApplication>
#include "tests/ui/qt_messages.h"

#include <gtest/gtest.h>


static void message_handler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    uitest::record_message(msg);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(message_handler);
    uitest::record_library_lines();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
