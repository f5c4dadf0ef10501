#include "ui/app/app_startup.h"

#include "platform/quit_signals.h"
#include "settings/global_settings.h"
#include "ui/app/main_window.h"
#include "ui/kit/about_splash.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTime>
#include <QVulkanInstance>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

int g_signal_pipe[2] = {-1, -1};

// A closed terminal (SIGHUP) ends the program as a kill (SIGTERM) does: the
// running job stopped, its temporary output removed, the queue saved. One the
// caller set to be ignored (`nohup Vantorel &`) stays ignored.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_quit_signal(int)
{
    const int kept_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = kept_errno;
}

} // namespace

const char* const kAppStyleSheet =
    "QMenu::item:selected {color : white;background: #45586A;}"
    "QMenu::item:disabled {color : gray;}"
    "QMenu {color : white;background-color: #232D36;}"
    "QMenuBar {color : white;background-color: #232D36;}"
    "QMenuBar::item:selected {color : white;background: #45586A;}";

void prepare_application(QApplication& app)
{
    init_ui_resources();
    if (QFontDatabase::addApplicationFont(kAppFontPath) < 0)
        kit::debug_line() << "Failed to load font";
    app.setStyleSheet(kAppStyleSheet);
}

GlobalSettings* read_preferences()
{
    QList<QRect> screen_geometries;
    for (const QScreen* screen : QGuiApplication::screens())
        screen_geometries.append(screen->availableGeometry());
    auto* preferences = new GlobalSettings;
    preferences->read_prefs_file(screen_geometries);
    return preferences;
}

SplashScreen* create_splash_screen()
{
    init_ui_resources();
    auto* splash = new SplashScreen(kSplashImagePath);
    splash->panel->set_app_name(kAppName);
    splash->panel->set_version(QString("Version : %1").arg(kAppVersion, 0, QLatin1Char(' ')));
    splash->panel->set_link_url(kAppWebPage);
    return splash;
}

int current_msecs_of_day()
{
    return QTime::currentTime().msecsSinceStartOfDay();
}

void show_splash_and_wait(SplashScreen* splash, int milliseconds, const TimeOfDayClock& clock)
{
    constexpr int kMsecsPerDay = 24 * 3600 * 1000;
    splash->show();
    QCoreApplication::processEvents();
    // The time of day starts again from 0 at midnight: an end past the day's
    // last millisecond is never reached, and once the clock has passed
    // midnight it is below the end again until the same time the next day.
    // Either way the wait ends at once.
    const int start = clock();
    const int end = start + milliseconds;
    if (end >= kMsecsPerDay)
        return;
    for (;;) {
        const int now = clock();
        if (now >= end || now < start)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
}

QVulkanInstance* create_vulkan_instance()
{
    kit::debug_line() << "Try connect Vulkan instance";
    auto* instance = new QVulkanInstance;
    if (!instance->create()) {
        kit::debug_line() << "Fail to create Vulkan Instance";
        delete instance;
        return nullptr;
    }
    return instance;
}

void show_main_window(MainWindow* window, SplashScreen* splash)
{
    window->show();
    if (splash != nullptr)
        splash->finish(window);
    window->show_unread_files_notice();
}

bool catch_quit_signals()
{
    if (g_signal_pipe[0] < 0 && pipe(g_signal_pipe) != 0)
        return false;
    // As std::signal installs it: interrupted system calls are restarted. A
    // signal the system refuses keeps its action; the others are answered.
    platform::catch_signals_not_ignored(kQuitSignals, on_quit_signal, SA_RESTART);
    return true;
}

std::unique_ptr<QSocketNotifier> watch_quit_signals(std::function<void()> answer)
{
    if (g_signal_pipe[0] < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [answer = std::move(answer)]() {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = read(g_signal_pipe[0], &byte, 1);
        answer();
    });
    return notifier;
}

void release_quit_signals()
{
    platform::release_signals_not_ignored(kQuitSignals);
    for (int& end : g_signal_pipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}
