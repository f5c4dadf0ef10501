// Quitting with and without running jobs, the logs dialog and its file,
// revealing files, the about box and the command-line help.

#include "shell_test_support.h"

#include "queue/base_process_task.h"
#include "queue/pool_tasks.h"
#include "queue/progress_report.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "ui/app/app_startup.h"
#include "ui/app/dialog_help_command_line.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/about_splash.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/taskeditor/view_info_tasks.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

using namespace wintest;
using namespace shelltest;

namespace {

// Runs `step` inside the application's event loop and returns the loop's
// exit code; 3 when nothing ended the loop within 30 s.
int run_loop(const std::function<void()>& step)
{
    // The guard is local, so it is gone when the function returns and cannot end a later loop.
    QTimer guard;
    guard.setSingleShot(true);
    // 3 differs from the 0 of a normal quit and from the 7 some tests use, so a loop that timed
    // out is never taken for either.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(30000);
    // The zero timer puts the step off until exec() is running; a quit requested before that would
    // have no loop to end.
    QTimer::singleShot(0, step);
    return QCoreApplication::exec();
}

QString read_text(const QString& path)
{
    // A missing file and an empty one both give an empty text, so a contains() check fails for
    // either.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void write_queue_of(const QStringList& sources)
{
    // The queue is given a pointer to the settings, so they are declared first and destroyed last.
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    for (const QString& src : sources)
        queue.tasks.append(new RqTask(nullptr, src, &settings));
    QString error;
    ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
}

// Takes the place of the desktop during a test: instead of opening a file manager it keeps the
// requested paths in the order they came, and reports success for each.
class RecordingDesktop : public KitDesktop {
public:
    bool show_item_in_file_manager(const QString& absolute_path) override
    {
        shown.append(absolute_path);
        return true;
    }
    QStringList shown;
};

} // namespace

TEST(Quit, IdleQueueQuitsAtOnceAndWritesBothFiles)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    write_queue_of({clip("short.mov", 1, 160, 120)});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    // Removed after the window has loaded it, so the file found at the end can only have been
    // written by the quit.
    QFile::remove(GlobalSettings::get_renderqueue_filepath());
    EXPECT_EQ(run_loop([&] { action_of(win, "act_quit")->trigger(); }), 0);
    EXPECT_EQ(shown<DialogAsk>(win, "dialog_ask"), nullptr);
    EXPECT_TRUE(QFile::exists(GlobalSettings::get_renderqueue_filepath()));
    // The preferences must hold the window's splitter entry; their mere existence would not show
    // that the window's layout was saved.
    EXPECT_TRUE(read_text(GlobalSettings::get_prefs_filepath()).contains("main_win_main_vert_split"));
}

TEST(Quit, ProcessingQueueAsksFirstCancelKeepsAllOkStopsSavesAndExits)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    write_queue_of({clip("long.mov", 20, 1280, 720)});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    // The task is looked up again by its uuid after each Cancel, which also shows that it is still
    // in the queue.
    const QString uuid = queue_of(win)->tasks[0]->uuid;
    run_controls_of(win)->act_btn_play_pause();
    ASSERT_TRUE(pool_of(win)->has_active_task());

    const char* question =
        "There is some unfinish task(s). Do you really want to quit Vantorel (unfinish task(s) will be cancel) ?";
    // The menu entry and the title bar's close both ask; Cancel keeps all.
    const std::function<void()> askers[] = {[&] { action_of(win, "act_quit")->trigger(); }, [&] { win->close(); }};
    // Cancel must leave everything as it was, so the second way of asking starts from the same
    // running render as the first.
    for (const auto& ask : askers) {
        ask();
        ASSERT_NE(shown<DialogAsk>(win, "dialog_ask"), nullptr);
        EXPECT_EQ(s(shown<DialogAsk>(win, "dialog_ask")->message->text()), question);
        // For the title bar this shows that the close was held back while the question is open.
        EXPECT_TRUE(win->isVisible());
        emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_2(0);
        // The old question must be gone before the next round, or its dialog could be mistaken for
        // a new one.
        EXPECT_EQ(shown<DialogAsk>(win, "dialog_ask"), nullptr);
        EXPECT_TRUE(pool_of(win)->has_active_task());
        EXPECT_EQ(queue_of(win)->find_task_by_uuid(uuid)->state, uint32_t(RqTaskState_Processing));
    }

    QFile::remove(GlobalSettings::get_renderqueue_filepath());
    // Triggering the action opens the question at once, without blocking, so its Ok button can be
    // pressed in the same step.
    EXPECT_EQ(run_loop([&] {
                  action_of(win, "act_quit")->trigger();
                  emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_1(0);
              }),
              0);
    EXPECT_FALSE(pool_of(win)->has_active_task());
    // The pool's own answer is not enough: each job is asked too, so one still running behind an
    // idle pool would be noticed.
    for (BaseProcessTask* job : pool_of(win)->get_tasks())
        EXPECT_FALSE(job->is_running());
    EXPECT_TRUE(QFile::exists(GlobalSettings::get_renderqueue_filepath()));
    EXPECT_TRUE(QFile::exists(GlobalSettings::get_prefs_filepath()));
}

TEST(Quit, QuitDuringAnAnalysisPassReturns)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    // Transparent frames with automatic crop make the job analyse every
    // frame first.
    const QString source = make_source(
        "alpha_long.mov", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1280x720:rate=25 -t 30 "
                          "-vf format=argb -c:v qtrle OUT");
    // An empty path means that the source could not be made.
    ASSERT_FALSE(source.isEmpty());
    write_queue_of({source});
    auto win = make_window();
    // The sources have to be known before the crop setting is changed on the task.
    ASSERT_TRUE(wait_for_sources(win));
    RqTask* task = queue_of(win)->tasks[0];
    // The change is made on a copy and handed back through apply_setting(), not written into the
    // task's own setting.
    Setting setting(nullptr, *task->setting);
    setting.set_crop_mode(CropModeEffective_Autocrop);
    task->apply_setting(setting);
    // Without a pending analysis the job would go straight to rendering, and the test would not
    // exercise the quit it is about.
    ASSERT_TRUE(task->needs_analysis());
    // Paused at its first poll, inside the analysis pass.
    run_controls_of(win)->act_btn_play_pause();
    // The first call starts the queue and the second pauses it, before the job has got far.
    run_controls_of(win)->act_btn_play_pause();
    ASSERT_EQ(task->state, uint32_t(RqTaskState_Paused));
    // The state alone says only that a pause was asked for; the progress step shows that the job
    // has reached the pass. The 99 in the message is printed when there is no progress report yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->progress != nullptr && task->progress->step == 2u; }, 30000))
        << task->state << " " << (task->progress != nullptr ? task->progress->step : 99u);
    ASSERT_TRUE(pool_of(win)->has_active_task());
    // A paused job makes no progress by itself, so the quit has to end it without waiting for the
    // pass to finish.
    EXPECT_EQ(run_loop([&] {
                  action_of(win, "act_quit")->trigger();
                  emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_1(0);
              }),
              0);
    EXPECT_FALSE(pool_of(win)->has_active_task());
}

namespace {

// The state of each task of the render-queue file as a fresh start reads
// it.
QList<uint32_t> states_in_file()
{
    // A second queue with its own settings reads the file, so the result does not depend on what
    // the window holds in memory.
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    queue.load_from_file(GlobalSettings::get_renderqueue_filepath());
    QList<uint32_t> states;
    for (const RqTask* task : queue.tasks)
        states << task->state;
    return states;
}

} // namespace

// The render ends while the quit question is open, before the window has
// taken the job's last report (the window's thread is busy): Ok saves the
// task as it ended, done with its movie, not as processing (which a start
// reads as canceled, the complete movie beside it).
TEST(Quit, ATaskThatEndsBetweenQuitAndOkIsSavedAsItEnded)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    write_queue_of({clip("short.mov", 1, 160, 120)});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    run_controls_of(win)->act_btn_play_pause();
    ASSERT_TRUE(pool_of(win)->has_active_task());
    RqTask* task = queue_of(win)->tasks[0];
    action_of(win, "act_quit")->trigger();
    ASSERT_NE(shown<DialogAsk>(win, "dialog_ask"), nullptr);
    // Waited for without running the window's events: its end report
    // stays queued.
    BaseProcessTask* job = pool_of(win)->get_tasks().value(0);
    ASSERT_NE(job, nullptr);
    const QDeadlineTimer deadline(120000);
    // Sleeping instead of QTest::qWait() is essential: qWait() would run the event loop and
    // deliver the very report that has to stay queued.
    while (job->is_running() && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_FALSE(job->is_running());
    // Confirms the situation under test: the job is over while the window still counts the task as
    // processing.
    ASSERT_EQ(task->state, uint32_t(RqTaskState_Processing));
    // Noted before Ok, so the file checked afterwards is the one this render wrote.
    const QString movie = task->get_output_paths().value(0);

    // Ok before any event runs: the report is still queued.
    emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_1(0);
    // The quit has to take in the queued report itself before it saves, as no event loop has run
    // since the job ended.
    EXPECT_EQ(task->state, uint32_t(RqTaskState_Done));
    EXPECT_TRUE(QFileInfo(movie).size() > 0) << s(movie);
    // The memory and the file are checked separately, because the state could be corrected only
    // after the file was written.
    EXPECT_EQ(states_in_file(), QList<uint32_t>{RqTaskState_Done});
    // The quit asked outside the event loop leaves nothing for the next one.
    EXPECT_EQ(run_loop([] { QCoreApplication::exit(7); }), 7);
}

// SIGTERM or SIGINT to the program during a render (a desktop logout, a
// kill), caught as the program catches them: the job stops as Stop stops
// it, the queue and the preferences are saved and the event loop ends,
// without the quit question. A restart shows the task canceled.
TEST(Quit, SignalDuringARenderStopsItSavesAndQuitsWithoutAQuestion)
{
    REQUIRE_TOOLS("ffmpeg");
    // Each signal gets a fresh config folder, window and render, so the second run does not depend
    // on what the first left behind.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        ConfigFolder config;
        write_queue_of({clip("long.mov", 20, 1280, 720)});
        auto win = make_window();
        ASSERT_TRUE(show_and_wait(win.get()));
        run_controls_of(win)->act_btn_play_pause();
        ASSERT_TRUE(pool_of(win)->has_active_task());
        // The window may have left a preferences file already; without it, the one found below
        // comes from this quit.
        QFile::remove(GlobalSettings::get_prefs_filepath());

        // The handlers must be in place before kill(), or the signal's default action would end
        // the test program itself.
        ASSERT_TRUE(catch_quit_signals());
        bool asked = false;
        // The callback is run by the event loop through the socket notifier, not inside the signal
        // handler, where saving files and stopping jobs would not be allowed.
        std::unique_ptr<QSocketNotifier> watch = watch_quit_signals([&] {
            asked = true;
            win->quit_without_asking();
        });
        EXPECT_EQ(run_loop([&] { ::kill(::getpid(), signal); }), 0);
        // The notifier goes before the signal handling it watches is released.
        watch.reset();
        release_quit_signals();
        EXPECT_TRUE(asked);
        EXPECT_EQ(shown<DialogAsk>(win, "dialog_ask"), nullptr);
        EXPECT_FALSE(pool_of(win)->has_active_task());
        // This is the check that shows a real stop: a task saved as processing would be read back
        // from the file as canceled too.
        EXPECT_EQ(queue_of(win)->tasks[0]->state, uint32_t(RqTaskState_Canceled));
        EXPECT_EQ(states_in_file(), QList<uint32_t>{RqTaskState_Canceled});
        EXPECT_TRUE(QFile::exists(GlobalSettings::get_prefs_filepath()));
        // The window is destroyed first, so the last loop sees only what it may have left behind.
        win.reset();
        // Nothing is left for the next event loop.
        EXPECT_EQ(run_loop([] { QCoreApplication::exit(7); }), 7);
    }
}

TEST(Logs, ShownAndSavedAsSourceNameLogsWithLineFeeds)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    const QString source = clip("clip.mov", 1, 64, 48);
    write_queue_of({source});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    RqTask* task = queue_of(win)->tasks[0];
    const QString uuid = task->uuid;

    // Without lines: no dialog.
    emit part<ViewScrollInfoTasks>(win, "view_info_tasks")->ViewInfoTask_ClicShowLogs(uuid);
    EXPECT_EQ(shown<DialogTextScroll>(win, "dialog_logs"), nullptr);
    EXPECT_TRUE(logged("WARNING : Show logs without log : " + uuid));
    emit part<ViewScrollInfoTasks>(win, "view_info_tasks")->ViewInfoTask_ClicShowLogs("nobody");
    EXPECT_TRUE(logged("Fail to get task : nobody"));

    task->append_logs({"first line", "second line"});
    emit part<ViewScrollInfoTasks>(win, "view_info_tasks")->ViewInfoTask_ClicShowLogs(uuid);
    ASSERT_NE(shown<DialogTextScroll>(win, "dialog_logs"), nullptr);
    EXPECT_EQ(s(shown<DialogTextScroll>(win, "dialog_logs")->title_line->text()), "Logs");
    EXPECT_EQ(shown<DialogTextScroll>(win, "dialog_logs")->text->get_lines(), QStringList({"first line", "second line"}));

    QTemporaryDir out;
    // The window takes this as the answer of its file dialog and notes what it asked, so no native
    // dialog opens.
    win->save_answer = out.filePath("saved.txt");
    emit shown<DialogTextScroll>(win, "dialog_logs")->clic_btn_dialog_2(0);
    EXPECT_EQ(shown<DialogTextScroll>(win, "dialog_logs"), nullptr);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The noted question is title, proposed path and filter joined by "|". For clip.mov the
    // proposed name is clip_Logs on the desktop, without the source's extension.
    EXPECT_EQ(win->save_questions,
              QStringList({"Save Logs|" + QDir::cleanPath(desktop + "/clip_Logs") + "|Txt files (*.txt)"}));
    // The lines are joined by single line feeds, with none after the last.
    EXPECT_EQ(s(read_text(out.filePath("saved.txt"))), "first line\nsecond line");

    // A file that cannot be written is shown, not only logged.
    emit part<ViewScrollInfoTasks>(win, "view_info_tasks")->ViewInfoTask_ClicShowLogs(uuid);
    // The parent folders do not exist, so opening the file for writing fails.
    win->save_answer = out.filePath("missing/folder/saved.txt");
    // Cleared so that the message found next belongs to this attempt.
    clear_messages();
    emit shown<DialogTextScroll>(win, "dialog_logs")->clic_btn_dialog_2(0);
    EXPECT_TRUE(logged("Fail to write logs : "));
    // The test has no pointer to the message box, so it looks for a visible one among the
    // top-level windows.
    bool message_shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        message_shown |= qobject_cast<DialogSimpleMsg*>(w) != nullptr && w->isVisible();
    EXPECT_TRUE(message_shown);
}

TEST(Logs, SavingAfterTheTaskWasFreedReadsNothingFreed)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    write_queue_of({clip("clip.mov", 1, 64, 48)});
    auto win = make_window();
    RqTask* task = queue_of(win)->tasks[0];
    task->append_logs({"line"});
    emit part<ViewScrollInfoTasks>(win, "view_info_tasks")->ViewInfoTask_ClicShowLogs(task->uuid);
    ASSERT_NE(shown<DialogTextScroll>(win, "dialog_logs"), nullptr);
    // An edit frees the task while its logs are shown.
    queue_of(win)->tasks.removeOne(task);
    rows_of(win)->sync_rows(queue_of(win)->tasks);
    delete task;
    clear_messages();
    // The Save button has to look the task up again; a pointer kept since the dialog opened would
    // now be dangling.
    emit shown<DialogTextScroll>(win, "dialog_logs")->clic_btn_dialog_2(0);
    EXPECT_TRUE(logged("Erreur no task show logs save"));
}

TEST(Reveal, ThreeSourcesInTwoFoldersMakeTwoRequests)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    QTemporaryDir other;
    const QString a = clip("reveal_a.mov", 1, 64, 48);
    const QString b = clip("reveal_b.mov", 1, 64, 48);
    const QString c = other.filePath("reveal_c.mov");
    ASSERT_TRUE(QFile::copy(a, c));
    // The file from the other folder stands between the two that share one, so the grouping has to
    // work by folder and not merely by neighbours.
    write_queue_of({a, c, b});
    auto win = make_window();
    RecordingDesktop desktop;
    KitDesktop* old = set_kit_desktop(&desktop);
    ASSERT_TRUE(show_and_wait(win.get()));
    rows_of(win)->select_all();
    context_entry(win.get(), 0, "Reveal source(s) in Explorer");
    // The old desktop is put back before the first assertion, because a failed ASSERT leaves the
    // test and the program would keep a pointer to a destroyed local object.
    set_kit_desktop(old);
    ASSERT_EQ(desktop.shown.size(), 2);
    // Each folder is shown through its first source in queue order: a stands for a and b, and c
    // for its own folder.
    EXPECT_EQ(s(desktop.shown[0]), s(QFileInfo(a).absoluteFilePath()));
    EXPECT_EQ(s(desktop.shown[1]), s(QFileInfo(c).absoluteFilePath()));

    // A folder whose file is gone is skipped with its log line.
    ASSERT_TRUE(QFile::remove(c));
    desktop.shown.clear();
    set_kit_desktop(&desktop);
    clear_messages();
    context_entry(win.get(), 0, "Reveal source(s) in Explorer");
    set_kit_desktop(old);
    EXPECT_EQ(desktop.shown.size(), 1);
    EXPECT_TRUE(logged("Fail to get id for path"));
}

TEST(AboutAndHelp, OneAboutBoxAndTheHelpTextAsStored)
{
    ConfigFolder config;
    auto win = make_window();
    action_of(win, "act_about")->trigger();
    DialogAbout* about = shown<DialogAbout>(win, "dialog_about");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(s(about->windowTitle()), "About Vantorel");
    action_of(win, "act_about")->trigger();
    // The same pointer means that the open box was reused; a second one would have another
    // address.
    EXPECT_EQ(shown<DialogAbout>(win, "dialog_about"), about);
    EXPECT_TRUE(about->isVisible());
    about->close();

    action_of(win, "act_command_line_help")->trigger();
    auto* help = qobject_cast<DialogHelpCommandLine*>(shown<BaseDialog>(win, "dialog_help_command_line"));
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(help->size(), QSize(1280, 720));
    EXPECT_EQ(s(help->title_line->text()), "Command Line Help");
    ASSERT_EQ(help->right_btns.size() + help->buttons.size() > 0, true);
    EXPECT_EQ(help->text->verticalScrollBar()->value(), 0);

    const std::vector<DialogHelpCommandLine::Block>& blocks = DialogHelpCommandLine::blocks();
    // The count is asserted before blocks 23 and 38 are read, so a shorter table stops the test
    // and is not read past its end.
    ASSERT_EQ(blocks.size(), 48u);
    // The stored text is compared exactly, with its tab and line feeds, so any edit to this block
    // has to be repeated here.
    EXPECT_EQ(blocks[23].description,
                 " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion "
                 "will occured (premultiply or unpremultiply al\tvalid values : 'same_as_src', 'premult_black', "
                 "'straight'\n\n");
    EXPECT_EQ(blocks[38].text, "--cmd_line_snapshot");
    EXPECT_EQ(blocks[38].description, " :  create snapshot from input file\n\n");
    // This local variable hides the function template of the same name, which is why the calls
    // below spell out wintest::shown.
    const QString shown = help->text->toPlainText();
    // The timecode values are plain lines: their tabs stay.
    for (const char* line : {"\t'never' : never write timecode (default).", "\t'auto' : write timecode only",
                             "\t'always' : write source file timecode", "\t'overwrite' : ignore input file timecode"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(shown.contains("(premultiply or unpremultiply al"));
    EXPECT_TRUE(shown.contains("--cmd_line_snapshot"));

    // Opening it again replaces it; its Close button forgets it.
    action_of(win, "act_command_line_help")->trigger();
    auto* second = wintest::shown<BaseDialog>(win, "dialog_help_command_line");
    EXPECT_NE(second, nullptr);
    // Button 1 is Close here. The lookup afterwards must find nothing, so the window may not keep
    // a pointer to the closed dialog.
    emit second->clic_btn_dialog_1(0);
    EXPECT_EQ(wintest::shown<BaseDialog>(win, "dialog_help_command_line"), nullptr);
    flush_deletes();
}
