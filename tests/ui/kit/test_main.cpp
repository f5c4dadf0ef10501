// Test program of the UI toolkit. Runs on the offscreen platform with two
// fixed screens (1920 x 1080 at 96 dpi and, to its left, 1920 x 1080 at
// 144 dpi). Any "QObject::connect" warning fails the running test.

#include "kit_test_support.h"
#include "ui/kit/view_look.h"

#include <QApplication>
#include <QMouseEvent>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

QMutex g_lock;
QStringList g_messages;

void message_handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    {
        QMutexLocker lock(&g_lock);
        g_messages.append(msg);
    }
    if (msg.contains("QObject::connect"))
        ADD_FAILURE() << "Qt connection warning: " << msg.toStdString();
    if (type != QtDebugMsg)
        std::fprintf(stderr, "Qt: %s\n", msg.toLocal8Bit().constData());
}

} // namespace

namespace kittest {

QStringList messages()
{
    QMutexLocker lock(&g_lock);
    return g_messages;
}

void clear_messages()
{
    QMutexLocker lock(&g_lock);
    g_messages.clear();
}

bool logged(const QString& text)
{
    QMutexLocker lock(&g_lock);
    for (const QString& m : g_messages) {
        if (m.contains(text))
            return true;
    }
    return false;
}

} // namespace kittest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + UI_KIT_SCREENS_JSON);
    qInstallMessageHandler(message_handler);
    QApplication app(argc, argv);
    qRegisterMetaType<QMouseEvent*>();
    qRegisterMetaType<const QMouseEvent*>();
    init_ui_resources();
    return RUN_ALL_TESTS();
}
