// The graphical program: start-up, the main window, the event loop and a
// teardown in which everything that may use the Vulkan instance goes first.

#include "settings/global_settings.h"
#include "ui/app/app_startup.h"
#include "ui/app/main_window.h"
#include "ui/kit/about_splash.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QVulkanInstance>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

int g_signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &byte, 1);
}

QList<QRect> available_screen_geometries()
{
    QList<QRect> out;
    for (const QScreen* screen : QGuiApplication::screens())
        out.append(screen->availableGeometry());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(kAppName);
    prepare_application(*app);

    auto startup_settings = std::make_unique<GlobalSettings>();
    startup_settings->read_prefs_file(available_screen_geometries());

    std::unique_ptr<SplashScreen> splash(create_splash_screen());
    if (startup_settings->ui_show_splash_screen)
        show_splash_and_wait(splash.get());

    QVulkanInstance* instance = create_vulkan_instance();
    auto window = std::make_unique<MainWindow>(nullptr, instance);

    // SIGINT and SIGTERM close the window as its close button does.
    std::unique_ptr<QSocketNotifier> signal_notifier;
    if (pipe(g_signal_pipe) == 0) {
        signal_notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
        QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, window.get(), [&window]() {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = read(g_signal_pipe[0], &byte, 1);
            window->close();
        });
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
    }

    show_main_window(window.get(), splash.get());
    const int ret = app->exec();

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
    startup_settings.reset();
    app.reset();
    return ret;
}
