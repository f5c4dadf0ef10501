// The graphical program: start-up, the main window, the event loop and a
// teardown in which everything that may use the Vulkan instance goes first.

#include "platform/qt_log.h"
#include "settings/global_settings.h"
#include "ui/app/app_startup.h"
#include "ui/app/main_window.h"
#include "ui/kit/about_splash.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>
#include <QVulkanInstance>

#include <memory>

int main(int argc, char** argv)
{
    // The console lines: the libraries' and the window's, under one rule.
    platform::install_program_log_sink();

    // SIGINT, SIGTERM and SIGHUP are caught from the very start, but one the
    // caller set to be ignored. One that comes before the window exists is
    // answered once it does.
    const bool signals_caught = catch_quit_signals();

    auto app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(kAppName);
    prepare_application(*app);

    // SIGINT, SIGTERM and SIGHUP (a desktop logout, a kill, the terminal
    // closed) stop the running jobs, save and quit, without the quit
    // question.
    std::unique_ptr<MainWindow> window;
    bool close_asked = false;
    std::unique_ptr<QSocketNotifier> signal_notifier;
    if (signals_caught) {
        signal_notifier = watch_quit_signals([&window, &close_asked]() {
            // Events handled before the event loop runs (the splash wait,
            // showing the window) cannot end a loop that has not begun.
            if (window != nullptr && QThread::currentThread()->loopLevel() > 0)
                window->quit_without_asking();
            else
                close_asked = true;
        });
    }

    // Read once: the splash decision, then the window's own preferences.
    std::unique_ptr<GlobalSettings> preferences(read_preferences());

    std::unique_ptr<SplashScreen> splash(create_splash_screen());
    if (preferences->ui_show_splash_screen)
        show_splash_and_wait(splash.get());

    QVulkanInstance* instance = create_vulkan_instance();
    window = std::make_unique<MainWindow>(nullptr, instance, preferences.release());

    // Asked to end during the start-up: the window quits once the event
    // loop runs, saving as a quit by the user does; before it is built, it
    // is not shown at all.
    if (close_asked)
        splash->close();
    else
        show_main_window(window.get(), splash.get());
    if (close_asked) {
        qDebug() << "Signal received during start-up, closing";
        QMetaObject::invokeMethod(window.get(), &MainWindow::quit_without_asking, Qt::QueuedConnection);
    }
    // Showing the window handles its events (the splash waits until it is
    // shown): a quit asked meanwhile (Ctrl+Q, the window's close, the
    // question answered) has saved everything, and no loop is left to end.
    const int ret = window->has_quit() ? 0 : app->exec();

    qDebug().noquote() << QString::asprintf("App ret : %d", ret);
    signal_notifier.reset();
    // The window and its dialogs may hold preview resources: they go before
    // the instance.
    window.reset();
    if (instance != nullptr) {
        qDebug() << "Free vulkan instance";
        instance->destroy();
        delete instance;
    }
    splash.reset();
    app.reset();
    return ret;
}
