// Test program of the main window and its views. Runs on the xcb platform of
// an X server (Xvfb in CI) with the application's style sheet, so that what
// the tests read back is what a user sees. Any "QObject::connect" warning
// fails the running test.

#include "ui/app/app_startup.h"
#include "window_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QMutex>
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

namespace wintest {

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

} // namespace wintest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(message_handler);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppName);
    prepare_application(app);
    qRegisterMetaType<const QMouseEvent*>();
    return RUN_ALL_TESTS();
}
