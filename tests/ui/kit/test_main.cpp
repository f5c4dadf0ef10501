// Test program of the UI toolkit. Runs on the offscreen platform with two
// fixed screens (1920 x 1080 at 96 dpi and, to its left, 1920 x 1080 at
// 144 dpi). Any "QObject::connect" warning fails the running test.

#include "kit_test_support.h"
#include "ui/kit/view_look.h"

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
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + UI_KIT_SCREENS_JSON);
    qInstallMessageHandler(message_handler);
    uitest::record_library_lines();
    QApplication app(argc, argv);
    qRegisterMetaType<QMouseEvent*>();
    qRegisterMetaType<const QMouseEvent*>();
    init_ui_resources();
    return RUN_ALL_TESTS();
}
