#pragma once
// The steps of the graphical program's start-up that main runs in order: the
// application's font and style sheet, the preferences, the splash screen and
// its wait, and the Vulkan instance of the GPU preview.

#include "settings/app_version.h"

#include <QString>

#include <functional>
#include <memory>

class GlobalSettings;
class MainWindow;
class QApplication;
class QSocketNotifier;
class QVulkanInstance;
class SplashScreen;

inline constexpr const char* kAppName = "Vantorel";
inline constexpr const char* kAppWebPage = "https://vantorel.org";
inline constexpr const char* kAppFontPath = ":/Rsc/RESSOURCES_UI/Roboto/Roboto-Regular.ttf";
inline constexpr const char* kSplashImagePath = ":/Rsc/RESSOURCES_UI/SPLASH.png";
inline constexpr int kSplashMilliseconds = 2000;

// Menus and the menu bar: white text on #232D36, the highlighted entry
// #45586A, disabled entries grey.
extern const char* const kAppStyleSheet;

// Registers the Roboto font (logs "Failed to load font" on failure) and sets
// the style sheet on the application.
void prepare_application(QApplication& app);

// New preferences without parent, with the preferences file read into them
// and the saved window geometries checked against the screens. Read once
// at start-up: main decides on the splash with them, then hands them to the
// main window, so that a file is read, backed up and reported once.
GlobalSettings* read_preferences();

// The splash screen with the product name, version and web page.
SplashScreen* create_splash_screen();

// The time of day in milliseconds since midnight.
using TimeOfDayClock = std::function<int()>;
int current_msecs_of_day();

// Shows the splash and keeps handling events until `milliseconds` of the
// time of day have passed (a wait that would cross midnight ends at once).
void show_splash_and_wait(SplashScreen* splash, int milliseconds = kSplashMilliseconds,
                          const TimeOfDayClock& clock = current_msecs_of_day);

// A created instance, or null after logging "Fail to create Vulkan Instance".
QVulkanInstance* create_vulkan_instance();

// Shows the main window, lets the splash screen (when there is one) close
// once the window is up, then tells the user, in one message box, of a
// preferences or render-queue file that could not be read and where its
// copy is kept.
void show_main_window(MainWindow* window, SplashScreen* splash);

// SIGINT, SIGTERM and SIGHUP, caught from the very start of the program:
// each becomes a byte on a pipe. One the caller set to be ignored (`nohup`,
// a script's background job) stays ignored. False when the pipe cannot be
// made; the signals then keep their action.
bool catch_quit_signals();
// Once the application exists: `answer` runs on the GUI thread, from the
// event loop, for each of those signals caught since catch_quit_signals.
// Null when they are not caught.
std::unique_ptr<QSocketNotifier> watch_quit_signals(std::function<void()> answer);
// Gives the signals it caught their default action again and closes the
// pipe.
void release_quit_signals();
