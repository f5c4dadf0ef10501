// The Vantorel program itself ends, by each way a user or the system asks
// it to, also while a task renders: the quit question answered from the
// keyboard or with the mouse, the window's close asked as a window manager
// asks it, Ctrl+Q with nothing running, and the signals of a kill, an
// interrupt and a closed terminal. Each time the process ends within a
// bound, with the render-queue file holding every task in its state and no
// temporary output left behind. Each of those signals that the caller set
// to be ignored (`nohup Vantorel &`, a script's background job) leaves the
// program running: the question of a quit asked afterwards shows.

#include "settings/global_settings.h"
#include "settings/setting_naming.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/app/main_window.h"
#include "window_test_support.h"
#include "x_input.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

using namespace wintest;

namespace {

const char* const kQuitQuestion =
    "There is some unfinish task(s). Do you really want to quit Vantorel (unfinish task(s) will be cancel) ?";
// A bound on everything the program is waited for: its window, a render's
// start, its end (the sanitizers' builds on a busy machine are slow).
constexpr int kBoundMs = 60000;

// A movie long enough that its render is still going when the program is
// asked to end.
QString long_clip()
{
    return make_source("quit_long.mov",
                       "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1280x720:rate=25 "
                       "-f lavfi -i sine=frequency=440:sample_rate=48000 -map 0:v -map 1:a -t 20 "
                       "-c:v mpeg4 -q:v 2 -c:a pcm_s16le -ac 2 OUT");
}

// The queue file of the configuration folder: `count` tasks of the clip,
// writing into `out`.
void write_queue(int count, const QString& out)
{
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    for (int i = 0; i < count; ++i) {
        auto* task = new RqTask(nullptr, long_clip(), &settings);
        Setting setting(nullptr, *task->setting);
        setting.naming_video_hap->folder_mode = SettingNaming_FolderMode__CustomFolder;
        setting.naming_video_hap->custom_folder = out;
        task->apply_setting(setting);
        queue.tasks.append(task);
    }
    QString error;
    ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
}

QByteArray queue_file_text()
{
    QFile file(GlobalSettings::get_renderqueue_filepath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The states the file holds, as written (a start reads a processing task
// as canceled).
QList<uint32_t> states_written()
{
    QList<uint32_t> states;
    const QByteArray text = queue_file_text();
    const QByteArray key = "k=\"state\" v=\"";
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        const qsizetype begin = at + key.size();
        states << text.mid(begin, text.indexOf('"', begin) - begin).toUInt();
    }
    return states;
}

// Where the play button and the question's Ok button are in windows of
// the given sizes: the same widgets built in this process, in a folder of
// their own, measured.
QPoint play_button_at(const QSize& window_size)
{
    ConfigFolder scratch;
    MainWindow twin(nullptr, nullptr);
    twin.resize(window_size);
    if (!show_and_wait(&twin))
        return QPoint();
    const ViewBtnImage* play = run_controls_of(&twin)->btn_play_pause;
    return play->mapTo(&twin, play->rect().center());
}

QPoint ok_button_at(const QSize& dialog_size)
{
    DialogAsk twin(nullptr, kQuitQuestion, {"Ok", "Cancel"});
    const QPoint center = twin.right_btns.value(0)->geometry().center();
    // The buttons keep to the bottom right corner.
    return {dialog_size.width() - (twin.width() - center.x()), dialog_size.height() - (twin.height() - center.y())};
}

struct Program {
    QProcess process;
    xinput::Display display;
    qint64 pid = 0;

    std::vector<xinput::Window> all() { return display.windows_of(pid); }
    // The main window (the largest of the program's), or one with no id.
    xinput::Window main_window()
    {
        xinput::Window main;
        for (const xinput::Window& w : all()) {
            if (!w.override_redirect && w.width * w.height > main.width * main.height)
                main = w;
        }
        return main;
    }
    // The question: another window of the program (menus aside).
    xinput::Window question()
    {
        const xinput::Window main = main_window();
        for (const xinput::Window& w : all()) {
            if (!w.override_redirect && w.id != main.id)
                return w;
        }
        return {};
    }
    bool wait_for(const std::function<bool()>& done)
    {
        return QTest::qWaitFor([&] { return done() || process.state() == QProcess::NotRunning; }, kBoundMs) &&
               process.state() != QProcess::NotRunning;
    }
};

// One way to end the program: what it is asked, and whether that asks the
// quit question, answered by `answer`.
struct Ending {
    const char* name;
    bool render;
    std::function<void(Program&)> ask;
    std::function<void(Program&)> answer; // empty: no question
    int ignored = 0; // a signal the program is started with ignored
};

void press(Program& p, uint32_t keysym, uint16_t modifiers = 0)
{
    p.display.key(p.all(), keysym, modifiers);
}

// The question answered from the keyboard, as a user does once it shows:
// the key goes to the question when it has the keyboard, which it takes a
// moment after it appears.
std::function<void(Program&)> answer_key(uint32_t keysym)
{
    return [keysym](Program& p) {
        EXPECT_TRUE(p.wait_for([&] { return p.display.focus() == p.question().id; }))
            << "the question has no keyboard";
        press(p, keysym);
    };
}

void click_ok(Program& p)
{
    const xinput::Window dialog = p.question();
    const QPoint ok = ok_button_at(QSize(dialog.width, dialog.height));
    p.display.click(dialog, ok.x(), ok.y());
}

void signal_to(Program& p, int signal)
{
    ::kill(static_cast<pid_t>(p.pid), signal);
}

// A signal the program was started with ignored: still ignored, it is sent,
// and the system drops it at once; then the quit question is asked.
std::function<void(Program&)> ignored_then_quit(int signal)
{
    return [signal](Program& p) {
        EXPECT_TRUE(testsupport::process_signal_is(static_cast<int>(p.pid), "SigIgn:", signal));
        EXPECT_FALSE(testsupport::process_signal_is(static_cast<int>(p.pid), "SigCgt:", signal));
        signal_to(p, signal);
        press(p, xinput::kLetterQ, xinput::kControl);
    };
}

} // namespace

TEST(ProgramQuit, EveryWayToQuitEndsTheProgramWithTheQueueSaved)
{
    REQUIRE_TOOLS("ffmpeg");
    xinput::Display probe;
    ASSERT_TRUE(probe.usable()) << "no X server";
    ASSERT_FALSE(long_clip().isEmpty());
    const auto quit_key = [](Program& p) { press(p, xinput::kLetterQ, xinput::kControl); };
    const auto close_request = [](Program& p) { p.display.ask_close(p.main_window()); };
    const Ending endings[] = {
        // The keyboard.
        {"Ctrl+Q, Return", true, quit_key, answer_key(xinput::kReturn)},
        {"Ctrl+Q, keypad Enter", true, quit_key, answer_key(xinput::kKeypadEnter)},
        {"Ctrl+Q, Space", true, quit_key, answer_key(xinput::kSpace)},
        {"Ctrl+Q with nothing running", false, quit_key, {}},
        // The mouse and the window manager.
        {"Ctrl+Q, a click on Ok", true, quit_key, click_ok},
        {"the window's close, a click on Ok", true, close_request, click_ok},
        {"the window's close, Return", true, close_request, answer_key(xinput::kReturn)},
        {"the window's close with nothing running", false, close_request, {}},
        // The system.
        {"SIGTERM", true, [](Program& p) { signal_to(p, SIGTERM); }, {}},
        {"SIGINT", true, [](Program& p) { signal_to(p, SIGINT); }, {}},
        {"SIGHUP", true, [](Program& p) { signal_to(p, SIGHUP); }, {}},
        // The same, ignored by the caller.
        {"SIGTERM ignored, then Ctrl+Q, Return", true, ignored_then_quit(SIGTERM), answer_key(xinput::kReturn), SIGTERM},
        {"SIGINT ignored, then Ctrl+Q, Return", true, ignored_then_quit(SIGINT), answer_key(xinput::kReturn), SIGINT},
        {"SIGHUP ignored, then Ctrl+Q, Return", true, ignored_then_quit(SIGHUP), answer_key(xinput::kReturn), SIGHUP},
    };
    constexpr int kTasks = 3;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        ConfigFolder config;
        {
            GlobalSettings prefs;
            prefs.ui_show_splash_screen = false;
            ASSERT_TRUE(prefs.save_prefs());
        }
        QTemporaryDir out;
        write_queue(kTasks, out.path());

        Program p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LOGGING_RULES", "default.debug=true");
        env.insert("LSAN_OPTIONS", "suppressions=" VANTOREL_LSAN_SUPPRESSIONS);
        p.process.setProcessEnvironment(env);
        p.process.setProcessChannelMode(QProcess::MergedChannels);
        if (ending.ignored != 0) {
            const int ignored = ending.ignored;
            p.process.setChildProcessModifier([ignored] { ::signal(ignored, SIG_IGN); });
        }
        p.process.start(VANTOREL_PROGRAM, {});
        ASSERT_TRUE(p.process.waitForStarted(10000));
        p.pid = p.process.processId();
        ASSERT_TRUE(p.wait_for([&] { return p.main_window().id != XCB_NONE; })) << "no window";

        if (ending.render) {
            const xinput::Window main = p.main_window();
            const QPoint play = play_button_at(QSize(main.width, main.height));
            ASSERT_FALSE(play.isNull());
            // The click may come before the tasks' rows: clicked until the
            // file shows the first task rendering.
            ASSERT_TRUE(p.wait_for([&] {
                if (states_written().value(0) == RqTaskState_Processing)
                    return true;
                p.display.click(p.main_window(), play.x(), play.y());
                return QTest::qWaitFor([] { return states_written().value(0) == RqTaskState_Processing; }, 2000);
            })) << "the render did not start";
        }

        // Without a window manager the window takes the keyboard when the
        // user clicks in it: a click on its status bar first.
        const xinput::Window window = p.main_window();
        p.display.click(window, 10, window.height - 8);
        EXPECT_TRUE(p.wait_for([&] { return p.display.focus() == window.id; })) << "the window has no keyboard";
        ending.ask(p);
        if (ending.answer) {
            ASSERT_TRUE(p.wait_for([&] { return p.question().id != XCB_NONE; })) << "no question";
            ending.answer(p);
        }
        QElapsedTimer clock;
        clock.start();
        const bool ended = p.process.waitForFinished(kBoundMs);
        if (!ended) {
            p.process.kill();
            p.process.waitForFinished();
        }
        const std::string output = s(QString::fromLocal8Bit(p.process.readAll()));
        ASSERT_TRUE(ended) << "the program did not end\n" << output;
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(p.process.exitCode(), 0) << output;

        // Every task, the rendering one stopped (canceled), the others
        // still waiting; the stopped render's temporary file is gone.
        QList<uint32_t> expected(kTasks, RqTaskState_Waiting);
        if (ending.render)
            expected[0] = RqTaskState_Canceled;
        EXPECT_EQ(states_written(), expected) << output;
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << output;
    }
}
