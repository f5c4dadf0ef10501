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
#include "ui/app/dialog_help_command_line.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/about_splash.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace wintest;
using namespace shelltest;

namespace {

// Runs `step` inside the application's event loop and returns the loop's
// exit code; 3 when nothing ended the loop within 30 s.
int run_loop(const std::function<void()>& step)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(30000);
    QTimer::singleShot(0, step);
    return QCoreApplication::exec();
}

QString read_text(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void write_queue_of(const QStringList& sources)
{
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    for (const QString& src : sources)
        queue.tasks.append(new RqTask(nullptr, src, &settings));
    QString error;
    ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
}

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
    QFile::remove(GlobalSettings::get_renderqueue_filepath());
    EXPECT_EQ(run_loop([&] { win->act_menu_quit(); }), 0);
    EXPECT_EQ(win->get_dialog_ask(), nullptr);
    EXPECT_TRUE(QFile::exists(GlobalSettings::get_renderqueue_filepath()));
    EXPECT_TRUE(read_text(GlobalSettings::get_prefs_filepath()).contains("main_win_main_vert_split"));
}

TEST(Quit, ProcessingQueueAsksFirstCancelKeepsAllOkStopsSavesAndExits)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    write_queue_of({clip("long.mov", 20, 1280, 720)});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    const QString uuid = win->get_render_queue()->tasks[0]->uuid;
    win->get_view_global_control()->act_btn_play_pause();
    ASSERT_TRUE(win->get_pool()->has_active_task());

    const char* question =
        "There is some unfinish task(s). Do you really want to quit Vantorel (unfinish task(s) will be cancel) ?";
    // The menu entry and the title bar's close both ask; Cancel keeps all.
    const std::function<void()> askers[] = {[&] { win->act_menu_quit(); }, [&] { win->close(); }};
    for (const auto& ask : askers) {
        ask();
        ASSERT_NE(win->get_dialog_ask(), nullptr);
        EXPECT_EQ(s(win->get_dialog_ask()->message->text()), question);
        EXPECT_TRUE(win->isVisible());
        win->act_quit_cancel_tasks_cancel();
        EXPECT_EQ(win->get_dialog_ask(), nullptr);
        EXPECT_TRUE(win->get_pool()->has_active_task());
        EXPECT_EQ(win->get_render_queue()->find_task_by_uuid(uuid)->state, uint32_t(RqTaskState_Processing));
    }

    QFile::remove(GlobalSettings::get_renderqueue_filepath());
    EXPECT_EQ(run_loop([&] {
                  win->act_menu_quit();
                  win->act_quit_cancel_tasks_ok();
              }),
              0);
    EXPECT_FALSE(win->get_pool()->has_active_task());
    for (BaseProcessTask* job : win->get_pool()->get_tasks())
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
    ASSERT_FALSE(source.isEmpty());
    write_queue_of({source});
    auto win = make_window();
    RqTask* task = win->get_render_queue()->tasks[0];
    Setting setting(nullptr, *task->setting);
    setting.set_crop_mode(CropModeEffective_Autocrop);
    task->apply_setting(setting);
    ASSERT_TRUE(task->needs_analysis());
    // Paused at its first poll, inside the analysis pass.
    win->get_view_global_control()->act_btn_play_pause();
    win->get_view_global_control()->act_btn_play_pause();
    ASSERT_EQ(task->state, uint32_t(RqTaskState_Paused));
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->progress != nullptr && task->progress->step == 2u; }, 30000))
        << task->state << " " << (task->progress != nullptr ? task->progress->step : 99u);
    ASSERT_TRUE(win->get_pool()->has_active_task());
    EXPECT_EQ(run_loop([&] { win->act_quit_cancel_tasks_ok(); }), 0);
    EXPECT_FALSE(win->get_pool()->has_active_task());
}

TEST(Logs, ShownAndSavedAsSourceNameLogsWithLineFeeds)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    const QString source = clip("clip.mov", 1, 64, 48);
    write_queue_of({source});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    RqTask* task = win->get_render_queue()->tasks[0];
    const QString uuid = task->uuid;

    // Without lines: no dialog.
    win->ViewInfoTask_ClicShowLogs(uuid);
    EXPECT_EQ(win->get_dialog_logs(), nullptr);
    EXPECT_TRUE(logged("WARNING : Show logs without log : " + uuid));
    win->ViewInfoTask_ClicShowLogs("nobody");
    EXPECT_TRUE(logged("Fail to get task : nobody"));

    task->append_logs({"first line", "second line"});
    win->ViewInfoTask_ClicShowLogs(uuid);
    ASSERT_NE(win->get_dialog_logs(), nullptr);
    EXPECT_EQ(s(win->get_dialog_logs()->title_line->text()), "Logs");
    EXPECT_EQ(win->get_dialog_logs()->text->get_lines(), QStringList({"first line", "second line"}));

    QTemporaryDir out;
    win->save_answer = out.filePath("saved.txt");
    win->act_show_logs_save();
    EXPECT_EQ(win->get_dialog_logs(), nullptr);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    EXPECT_EQ(win->save_questions,
              QStringList({"Save Logs|" + QDir::cleanPath(desktop + "/clip_Logs") + "|Txt files (*.txt)"}));
    EXPECT_EQ(s(read_text(out.filePath("saved.txt"))), "first line\nsecond line");

    // A file that cannot be written is shown, not only logged.
    win->ViewInfoTask_ClicShowLogs(uuid);
    win->save_answer = out.filePath("missing/folder/saved.txt");
    clear_messages();
    win->act_show_logs_save();
    EXPECT_TRUE(logged("Fail to write logs : "));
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
    RqTask* task = win->get_render_queue()->tasks[0];
    task->append_logs({"line"});
    win->ViewInfoTask_ClicShowLogs(task->uuid);
    ASSERT_NE(win->get_dialog_logs(), nullptr);
    // An edit frees the task while its logs are shown.
    win->get_render_queue()->tasks.removeOne(task);
    win->get_view_rq()->sync_rows(win->get_render_queue()->tasks);
    delete task;
    clear_messages();
    win->act_show_logs_save();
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
    write_queue_of({a, c, b});
    auto win = make_window();
    RecordingDesktop desktop;
    KitDesktop* old = set_kit_desktop(&desktop);
    win->get_view_rq()->select_all();
    win->act_context_menu_reveal_src_finder();
    set_kit_desktop(old);
    ASSERT_EQ(desktop.shown.size(), 2);
    EXPECT_EQ(s(desktop.shown[0]), s(QFileInfo(a).absoluteFilePath()));
    EXPECT_EQ(s(desktop.shown[1]), s(QFileInfo(c).absoluteFilePath()));

    // A folder whose file is gone is skipped with its log line.
    ASSERT_TRUE(QFile::remove(c));
    desktop.shown.clear();
    set_kit_desktop(&desktop);
    clear_messages();
    win->act_context_menu_reveal_src_finder();
    set_kit_desktop(old);
    EXPECT_EQ(desktop.shown.size(), 1);
    EXPECT_TRUE(logged("Fail to get id for path"));
}

TEST(AboutAndHelp, OneAboutBoxAndTheHelpTextAsStored)
{
    ConfigFolder config;
    auto win = make_window();
    win->act_about_menu();
    DialogAbout* about = win->get_dialog_about();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(s(about->windowTitle()), "About Vantorel");
    win->act_about_menu();
    EXPECT_EQ(win->get_dialog_about(), about);
    EXPECT_TRUE(about->isVisible());
    about->close();

    win->act_menu_command_line_help();
    auto* help = qobject_cast<DialogHelpCommandLine*>(win->get_dialog_help_command_line());
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(help->size(), QSize(1280, 720));
    EXPECT_EQ(s(help->title_line->text()), "Command Line Help");
    ASSERT_EQ(help->right_btns.size() + help->buttons.size() > 0, true);
    EXPECT_EQ(help->text->verticalScrollBar()->value(), 0);

    int count = 0;
    const DialogHelpCommandLine::Block* blocks = DialogHelpCommandLine::blocks(&count);
    ASSERT_EQ(count, 48);
    EXPECT_STREQ(blocks[23].description,
                 " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion "
                 "will occured (premultiply or unpremultiply al\tvalid values : 'same_as_src', 'premult_black', "
                 "'straight'\n\n");
    EXPECT_STREQ(blocks[38].text, "--cmd_line_snapshot");
    EXPECT_STREQ(blocks[38].description, " :  create snapshot from input file\n\n");
    const QString shown = help->text->toPlainText();
    // The timecode values are plain lines: their tabs stay.
    for (const char* line : {"\t'never' : never write timecode (default).", "\t'auto' : write timecode only",
                             "\t'always' : write source file timecode", "\t'overwrite' : ignore input file timecode"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(shown.contains("(premultiply or unpremultiply al"));
    EXPECT_TRUE(shown.contains("--cmd_line_snapshot"));

    // Opening it again replaces it; its Close button forgets it.
    win->act_menu_command_line_help();
    auto* second = win->get_dialog_help_command_line();
    EXPECT_NE(second, nullptr);
    emit second->clic_btn_dialog_1(0);
    EXPECT_EQ(win->get_dialog_help_command_line(), nullptr);
    flush_deletes();
}
