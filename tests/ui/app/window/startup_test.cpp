// Start-up: the splash wait keeps the events running and ends at once when
// it would cross midnight, and the Vantorel program itself starts, shows its
// window with or without a Vulkan driver, and ends with the event loop's
// result.

#include "settings/global_settings.h"
#include "settings/setting_naming.h"
#include "ui/app/app_startup.h"
#include "ui/kit/about_splash.h"
#include "window_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace wintest;

TEST(Startup, SplashWaitLastsTwoSecondsWithEventsRunning)
{
    std::unique_ptr<SplashScreen> splash(create_splash_screen());
    int ticks = 0;
    bool visible_meanwhile = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        ++ticks;
        visible_meanwhile = visible_meanwhile || splash->isVisible();
    });
    timer.start(100);
    QElapsedTimer clock;
    clock.start();
    show_splash_and_wait(splash.get());
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 1990);
    EXPECT_LT(waited, 4000);
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(visible_meanwhile);
}

// The splash wait reads the time of day, which turns over at midnight: a
// wait that would end past it, or whose clock passes it meanwhile, ends at
// once instead of lasting until the same time the next day. The clock here
// is a fake one that moves on by a fixed step at every reading.
TEST(Startup, SplashWaitEndsAtOnceWhenItCrossesMidnight)
{
    constexpr int kDay = 24 * 3600 * 1000;
    constexpr int kMaxReadings = 10000;
    const struct {
        const char* name;
        int start; // time of day at the first reading
        int step;  // milliseconds between two readings
        int min_waited;
        int max_waited;
    } cases[] = {
        {"midday", 12 * 3600 * 1000, 10, 2000, 2000},
        {"ends one millisecond before midnight", kDay - 2001, 10, 2000, 2009},
        {"ends exactly at midnight", kDay - 2000, 10, 0, 10},
        {"starts 23:59:58.500", kDay - 1500, 10, 0, 10},
        {"starts at the day's last millisecond", kDay - 1, 10, 0, 10},
        {"the clock passes midnight during the wait", kDay - 2500, 1500, 3000, 3000},
    };
    std::unique_ptr<SplashScreen> splash(create_splash_screen());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int now = c.start;
        int readings = 0;
        const TimeOfDayClock clock = [&]() {
            if (++readings > kMaxReadings)
                throw std::runtime_error("the splash wait did not end");
            const int reading = now;
            now = (now + c.step) % kDay;
            return reading;
        };
        try {
            show_splash_and_wait(splash.get(), kSplashMilliseconds, clock);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // The fake time that passed up to the last reading.
        const int waited = (readings - 1) * c.step;
        EXPECT_GE(waited, c.min_waited);
        EXPECT_LE(waited, c.max_waited);
    }
}

namespace {

struct ProgramRun {
    int exit_code = -1;
    bool crashed = false;
    QString output;
    qint64 ms_to_vulkan = -1; // from the start to "Try connect Vulkan instance"
};

// Runs Vantorel in the configuration folder until its window is built, then
// asks it to close with SIGTERM.
ProgramRun run_program(const QString& config, const QString& icd_files)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The lines followed below are debug lines: shown when the rules ask.
    env.insert("QT_LOGGING_RULES", "default.debug=true");
    if (!icd_files.isEmpty())
        env.insert("VK_ICD_FILENAMES", icd_files);
    env.insert("LSAN_OPTIONS", "suppressions=" VANTOREL_LSAN_SUPPRESSIONS);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    ProgramRun run;
    QElapsedTimer clock;
    clock.start();
    process.start(VANTOREL_PROGRAM, {});
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "Vantorel did not start";
        return run;
    }
    while (clock.elapsed() < 60000 && !run.output.contains("Add history level : Load")) {
        process.waitForReadyRead(50);
        run.output += QString::fromLocal8Bit(process.readAll());
        if (run.ms_to_vulkan < 0 && run.output.contains("Try connect Vulkan instance"))
            run.ms_to_vulkan = clock.elapsed();
        if (process.state() == QProcess::NotRunning)
            break;
    }
    // The window is built; a SIGTERM before it is shown is answered once
    // the event loop runs.
    // A process that already ended has id 0, and kill(0) would hit our own
    // process group.
    if (const qint64 pid = process.processId(); pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "Vantorel did not end";
    }
    run.output += QString::fromLocal8Bit(process.readAll());
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exit_code = process.exitCode();
    return run;
}

void write_splash_preference(bool show)
{
    GlobalSettings prefs;
    prefs.ui_show_splash_screen = show;
    ASSERT_TRUE(prefs.save_prefs());
}

} // namespace

TEST(Startup, ProgramShowsItsWindowAndEndsWithTheEventLoopResult)
{
    const struct {
        const char* name;
        bool splash;
        const char* icd;
        bool vulkan;
    } cases[] = {
        {"no splash, lavapipe", false, "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", true},
        {"splash", true, "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", true},
        {"no Vulkan driver", false, "/nonexistent/icd.json", false},
    };
    for (const auto& c : cases) {
        ConfigFolder config;
        write_splash_preference(c.splash);
        const ProgramRun run = run_program(config.path(), c.icd);
        const std::string out = s(run.output);
        EXPECT_FALSE(run.crashed) << c.name << "\n" << out;
        EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << out;
        EXPECT_TRUE(run.output.contains("App ret : 0")) << c.name << "\n" << out;
        EXPECT_EQ(run.output.contains("Fail to create Vulkan Instance"), !c.vulkan) << c.name << "\n" << out;
        EXPECT_EQ(run.output.contains("Free vulkan instance"), c.vulkan) << c.name << "\n" << out;
        ASSERT_GE(run.ms_to_vulkan, 0) << c.name << "\n" << out;
        // The splash holds the start-up for two seconds at least; how fast a
        // start-up without it is depends on the machine, and is not checked.
        if (c.splash) {
            EXPECT_GE(run.ms_to_vulkan, 2000) << c.name;
        }
    }
}

// A preferences file with bad values that stops on an XML error: the
// program reads it once, for the splash and the window together, so each
// problem is logged or printed once and the file is kept once, under one
// backup name, which the start-up message names.
TEST(Startup, EachPreferencesProblemIsReadAndReportedOnce)
{
    ConfigFolder config;
    const QString prefs_path = GlobalSettings::get_prefs_filepath();
    const QByteArray damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                               "    <params k=\"ui_show_splash_screen\" v=\"NO\"/>\n"
                               "    <params k=\"snapshot_width\" v=\"3\"/>\n"
                               "    <params k=\"snapshot_format\" v=\"7\"/>\n"
                               "    <params k=";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(prefs_path).path()));
    {
        QFile file(prefs_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(damaged), damaged.size());
    }
    const ProgramRun run = run_program(config.path(), "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json");
    const std::string out = s(run.output);
    EXPECT_EQ(run.exit_code, 0) << out;
    EXPECT_EQ(run.output.count("Error : invalid snapshot width : 3"), 1) << out;
    EXPECT_EQ(run.output.count("Unknown OrvexSnapshot_Format val : 7 (default jpeg)"), 1) << out;
    EXPECT_EQ(run.output.count("Fail to read preferences file : " + prefs_path + " : Error reading xml : "), 1)
        << out;
    EXPECT_EQ(run.output.count("Its content is kept in : " + prefs_path + ".bak\n"), 1) << out;
    QFile backup(prefs_path + ".bak");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), damaged);
    EXPECT_FALSE(QFileInfo::exists(prefs_path + ".bak1"));
}

namespace {

// Whether the process catches `signal` (its SigCgt mask in /proc).
bool catches_signal(qint64 pid, int signal)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ull << (signal - 1))) != 0;
        }
    }
    return false;
}

} // namespace

// A SIGTERM or SIGINT that comes during the splash wait, before the main
// window exists, ends the program as a close of its window does: the render
// queue and the preferences are saved and the event loop's result returned.
TEST(Startup, SignalDuringTheStartUpEndsTheProgramAndSavesLikeAClose)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        ConfigFolder config;
        write_splash_preference(true);
        const QString prefs_path = GlobalSettings::get_prefs_filepath();
        const QString queue_path = GlobalSettings::get_renderqueue_filepath();
        const QDateTime prefs_written = QFileInfo(prefs_path).lastModified();
        ASSERT_FALSE(QFile::exists(queue_path));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // "App ret" is a debug line: shown when the rules ask.
        env.insert("QT_LOGGING_RULES", "default.debug=true");
        env.insert("LSAN_OPTIONS", "suppressions=" VANTOREL_LSAN_SUPPRESSIONS);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(VANTOREL_PROGRAM, {});
        ASSERT_TRUE(process.waitForStarted(10000));
        const qint64 pid = process.processId();
        ASSERT_GT(pid, 0);
        // The handlers are in place before the two-second splash wait
        // begins, long before the window is built.
        QString output;
        const bool caught = QTest::qWaitFor(
            [&] { return catches_signal(pid, signal) || process.state() == QProcess::NotRunning; }, 10000);
        output += QString::fromLocal8Bit(process.readAll());
        EXPECT_TRUE(caught && catches_signal(pid, signal)) << s(output);
        EXPECT_FALSE(output.contains("Add history level : Load")) << "the window was built before the signal";
        ::kill(static_cast<pid_t>(pid), signal);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "Vantorel did not end";
        }
        output += QString::fromLocal8Bit(process.readAll());
        const std::string out = s(output);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(process.exitCode(), 0) << out;
        EXPECT_TRUE(output.contains("App ret : 0")) << out;
        EXPECT_TRUE(QFile::exists(queue_path)) << out;
        EXPECT_GT(QFileInfo(prefs_path).lastModified(), prefs_written) << out;
    }
}

namespace {

// The id of a process that has ended.
qint64 ended_pid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return qint64(child);
}

} // namespace

// A render killed with kill -9 leaves its hidden temporary file in its
// output folder. At start-up the program removes, from the output folders
// of the tasks in its queue, those of processes that are gone, and logs each
// one; those of a running process, other files and other folders stay.
TEST(Startup, LeftoversOfEndedRendersGoFromTheOutputFoldersOfTheQueue)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    QTemporaryDir out;
    QTemporaryDir elsewhere;
    {
        GlobalSettings settings;
        RenderQueue queue(nullptr, &settings);
        RqTask* task = movie_task(&settings, RqTaskState_Canceled);
        Setting setting(nullptr, *task->setting);
        setting.naming_video_hap->folder_mode = SettingNaming_FolderMode__CustomFolder;
        setting.naming_video_hap->custom_folder = out.path();
        task->apply_setting(setting);
        ASSERT_EQ(QFileInfo(task->get_output_paths().value(0)).absolutePath(), out.path());
        queue.tasks.append(task);
        ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath()));
    }
    const QString dead = QString::number(ended_pid());
    const QString alive = QString::number(getpid());
    const struct {
        QString path;
        bool stays;
    } files[] = {
        {out.filePath(".X2_HAP_2.mov." + dead + ".part"), false},
        {out.filePath(".X2_HAP_2.wav." + dead + ".part"), false},
        {out.filePath(".running.mov." + alive + ".part"), true},
        {out.filePath("notes.txt"), true},
        {elsewhere.filePath(".other.mov." + dead + ".part"), true},
    };
    for (const auto& f : files) {
        QFile file(f.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left");
    }

    const ProgramRun run = run_program(config.path(), "/nonexistent/icd.json");
    const std::string output = s(run.output);
    EXPECT_EQ(run.exit_code, 0) << output;
    for (const auto& f : files) {
        EXPECT_EQ(QFile::exists(f.path), f.stays) << s(f.path);
        EXPECT_EQ(run.output.contains("Removed leftover of an ended conversion : " + f.path), !f.stays)
            << s(f.path) << "\n" << output;
    }
}

// The preferences and the render queue as links, as a configuration kept
// in another folder makes them: links to regular files are read through and
// stay links after the saves at the end, the files they lead to taking the
// new contents; links to a FIFO or a device are reported at start-up and
// never written (a save used to replace the node with a regular file). The
// nodes are made in the test's folder; the device only as root.
TEST(Startup, LinkedConfigurationFilesAreFollowedOnlyToRegularFiles)
{
    const struct {
        const char* kind; // empty: regular files
        mode_t mode;
    } cases[] = {{"", S_IFREG}, {"FIFO", S_IFIFO}, {"device", S_IFCHR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.kind ? c.kind : "regular");
        ConfigFolder config;
        write_splash_preference(false);
        const QString prefs_path = GlobalSettings::get_prefs_filepath();
        const QString queue_path = GlobalSettings::get_renderqueue_filepath();
        const QString elsewhere = config.path() + "/elsewhere";
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QString prefs_target = elsewhere + "/prefs";
        const QString queue_target = elsewhere + "/queue";
        bool made = true;
        if (c.mode == S_IFREG) {
            QFile queue(queue_target);
            made = QFile::rename(prefs_path, prefs_target) && queue.open(QIODevice::WriteOnly) &&
                   queue.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root/>\n") > 0;
        } else {
            for (const QString& target : {prefs_target, queue_target})
                made = made && ::mknod(target.toLocal8Bit().constData(), c.mode | 0600, makedev(1, 3)) == 0;
        }
        if (!made && c.mode == S_IFCHR) {
            std::printf("No device node made (not root): the device case is skipped\n");
            continue;
        }
        ASSERT_TRUE(made);
        QFile::remove(prefs_path);
        ASSERT_TRUE(QFile::link(prefs_target, prefs_path));
        ASSERT_TRUE(QFile::link(queue_target, queue_path));

        const ProgramRun run = run_program(config.path(), "/nonexistent/icd.json");
        const std::string out = s(run.output);
        EXPECT_EQ(run.exit_code, 0) << out;
        for (const auto& [what, path, target] :
             {std::tuple{QString("preferences file"), prefs_path, prefs_target},
                 std::tuple{QString("render queue file"), queue_path, queue_target}}) {
            SCOPED_TRACE(s(what));
            EXPECT_EQ(QFileInfo(path).symLinkTarget(), target);
            struct stat node {};
            ASSERT_EQ(::lstat(target.toLocal8Bit().constData(), &node), 0);
            EXPECT_EQ(node.st_mode & S_IFMT, c.mode);
            const QString notice =
                "Fail to read " + what + " : " + path + " : Not a regular file (" + c.kind + ")\nNothing is saved to it.";
            EXPECT_EQ(run.output.count(notice), c.mode == S_IFREG ? 0 : 1) << out;
            EXPECT_FALSE(QFileInfo::exists(path + ".bak"));
        }
        if (c.mode == S_IFREG) {
            EXPECT_TRUE(QFileInfo(queue_target).size() > 0);
            QFile prefs(prefs_target);
            ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
            EXPECT_TRUE(prefs.readAll().contains("ui_show_splash_screen"));
        }
    }
}
