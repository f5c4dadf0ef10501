// Test program of the main window and its views. Runs on the xcb platform of
// an X server (Xvfb in CI) with the application's style sheet, so that what
// the tests read back is what a user sees. Any "QObject::connect" warning
// fails the running test.

#include "ui/app/app_startup.h"
#include "window_test_support.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void message_handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    uitest::record_message(msg);
    if (msg.contains("QObject::connect"))
        ADD_FAILURE() << "Qt connection warning: " << msg.toStdString();
    if (type != QtDebugMsg)
        std::fprintf(stderr, "Qt: %s\n", msg.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(message_handler);
    uitest::record_library_lines();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppName);
    prepare_application(app);
    qRegisterMetaType<const QMouseEvent*>();
    return RUN_ALL_TESTS();
}
