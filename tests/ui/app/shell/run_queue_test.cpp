// Running the render queue from the main window: real conversions through
// the pool of jobs, their reports on the GUI thread, sounds and messages.

#include "shell_test_support.h"

#include "engine/output_files.h"
#include "queue/queue_file_writer.h"
#include "queue/base_process_task.h"
#include "queue/pool_tasks.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "ui/app/view_item_rq.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_label.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace wintest;
using namespace shelltest;

namespace {

// Two minutes, the upper bound for waits on real conversions. QTest::qWaitFor returns as soon as
// its condition holds, so only a failing wait takes that long.
constexpr int kLongWaitMs = 120000;

// A file that cannot be opened gives a null string, so a contains() check on it fails like one on
// wrong content.
QString read_text(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Sends the drag enter and then the drop straight to the view. sendEvent delivers before it
// returns and takes no ownership, so the mime data can live on the stack as long as it outlasts
// both events.
void drop_files(ViewScrollRenderQueue* view, const QStringList& paths, QPoint at)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
}

// Gives ffprobe's output as bare comma-separated values: csv=p=0 leaves out the section name.
// Error text is merged in by 2>&1, so a failed probe shows its reason in the comparison. Pass
// count when asking for nb_read_frames, since that number exists only after ffprobe has read the
// stream through.
std::string probe(const QString& path, const std::string& entries, const char* stream = "v:0", bool count = false)
{
    return testsupport::capture("ffprobe -v error " + std::string(count ? "-count_frames " : "") + "-select_streams " +
                                stream + " -show_entries stream=" + entries + " -of csv=p=0 '" +
                                path.toStdString() + "' 2>&1");
}

// Looks the task up afresh on each call, so no task pointer is held while events run. A uuid that
// is not found gives 99, which makes the comparison fail with a readable number instead of
// dereferencing null.
uint32_t state_of(MainWindow* win, const QString& uuid)
{
    RqTask* task = queue_of(win)->find_task_by_uuid(uuid);
    return task != nullptr ? task->state : 99u;
}

// Runs the event loop until the task has this exact state. The state must still hold when it is
// polled: one that comes and goes between two polls is missed.
bool wait_state(MainWindow* win, const QString& uuid, uint32_t state, int ms = kLongWaitMs)
{
    return QTest::qWaitFor([&] { return state_of(win, uuid) == state; }, ms);
}

// Waits for a progress report of the job after this call: it is at work.
bool wait_progress_report(BaseProcessTask* job)
{
    // Callers pass the result of a pool lookup directly, so a job that was not found ends here as
    // a failed wait.
    if (job == nullptr)
        return false;
    // Counted on this thread: the report comes from the job's thread.
    int reports = 0;
    // As the context object of the connection, it makes the lambda run on this thread through the
    // event loop, so the plain int needs no lock. Declared after the counter, it is destroyed
    // first, which cuts the connection before the counter goes away.
    QObject receiver;
    QObject::connect(job, &BaseProcessTask::processTask_update_progress, &receiver, [&] { ++reports; });
    return QTest::qWaitFor([&] { return reports > 0; }, kLongWaitMs);
}

// Counts the pool's jobs for one task, where a lookup by uuid would hide a second one.
int jobs_with_uuid(MainWindow* win, const QString& uuid)
{
    int n = 0;
    for (BaseProcessTask* job : pool_of(win)->get_tasks())
        n += job->get_uuid() == uuid ? 1 : 0;
    return n;
}

// A queue file of tasks on the given sources, all waiting.
void write_queue_of(const QStringList& sources)
{
    // Call this before make_window(), which reads the queue file while the window starts.
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    for (const QString& src : sources)
        queue.tasks.append(new RqTask(nullptr, src, &settings));
    QString error;
    // A fatal failure in a helper returns from the helper only; the calling test is marked failed
    // but carries on.
    ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
}

} // namespace

TEST(RunQueue, DroppedClipBecomesAHapMovieAndQuitSavesBothFiles)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    ConfigFolder config;
    const QString source = clip("e2e.mov", 2, 320, 240);
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));

    drop_files(rows_of(win), {source}, QPoint(50, 30));
    ASSERT_EQ(queue_of(win)->count(), 1);
    ASSERT_EQ(rows_of(win)->rows.size(), 1);
    const QString uuid = queue_of(win)->tasks[0]->uuid;
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Import files");

    // A press without a release: the state is checked on the next line with no event loop in
    // between, so the button must act on the press and start the task within that call.
    QTest::mousePress(run_controls_of(win)->btn_play_pause, Qt::LeftButton);
    EXPECT_EQ(state_of(win.get(), uuid), uint32_t(RqTaskState_Processing));
    ASSERT_TRUE(wait_state(win.get(), uuid, RqTaskState_Done)) << state_of(win.get(), uuid);

    // The end is handed to the file at once, not at the next save.
    QueueFileWriter::wait_for_all();
    // The saved form of the Done state that was just waited for.
    EXPECT_TRUE(read_text(GlobalSettings::get_renderqueue_filepath()).contains("<rq_params k=\"state\" v=\"6\"/>"));
    EXPECT_EQ(run_controls_of(win)->get_state(), GlobalControlRq_Stopped);
    EXPECT_FALSE(run_controls_of(win)->get_has_work());
    EXPECT_TRUE(pool_of(win)->get_tasks().isEmpty());
    EXPECT_EQ(win->sounds, QStringList({"qrc:/Rsc/RESSOURCES_UI/ECPPLS.mp3"}));

    paint_to_screen();
    EXPECT_EQ(shown_rgb(rows_of(win)->shown_row(0), QPoint(3, 3), QColor(39, 72, 22)), rgb_text(QColor(39, 72, 22)));

    RqTask* task = queue_of(win)->find_task_by_uuid(uuid);
    ASSERT_FALSE(task->hap_outputs.isEmpty());
    const QString movie = task->hap_outputs[0]->get_path();
    // 50 frames: the clip lasts 2 seconds at 25 frames per second.
    EXPECT_EQ(probe(movie, "codec_name,width,height,nb_read_frames", "v:0", true), "hap,320,240,50\n");
    // The first seven characters leave out the byte order that ends the codec name, as in
    // pcm_s16le.
    EXPECT_EQ(probe(movie, "codec_name", "a:0").substr(0, 7), "pcm_s16");

    // Both files already exist from the run. With them removed, finding them after the quit proves
    // that quitting wrote them.
    QFile::remove(GlobalSettings::get_prefs_filepath());
    QFile::remove(GlobalSettings::get_renderqueue_filepath());
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    // The platform's theme binds the Quit key: none under the offscreen
    // platform, whose key scheme has no Quit key (the test runs under xcb).
    ASSERT_EQ(action_of(win, "act_quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q))
        << "no Ctrl+Q for Quit on the platform " << qPrintable(QGuiApplication::platformName());
    // The key click is queued so that it arrives once exec() is running; a quit requested before
    // that would not end the loop.
    QTimer::singleShot(0, win.get(), [&] { QTest::keyClick(win.get(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer guard;
    guard.setSingleShot(true);
    // If Ctrl+Q does not quit, the loop ends after 20 seconds with code 3, so the check for 0
    // fails instead of the test hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(QFile::exists(GlobalSettings::get_prefs_filepath()));
    EXPECT_TRUE(read_text(GlobalSettings::get_renderqueue_filepath()).contains("<rq_params k=\"state\" v=\"6\"/>"));
}

TEST(RunQueue, ErrorAmongWaitingTasksGoesOnAndTheLastEndIsAnnounced)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    ConfigFolder config;
    const QString good = clip("short.mov", 1, 160, 120);
    // A source that loads, then is gone when its job is built.
    const QString doomed = source_folder().filePath("doomed.mov");
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(doomed);
    ASSERT_TRUE(QFile::copy(good, doomed));
    // The failing source comes first, so that another task is still waiting when the error
    // happens.
    write_queue_of({doomed, good});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    // Its sources are read (in the background) while it is there.
    ASSERT_TRUE(wait_for_sources(win));
    ASSERT_TRUE(QFile::remove(doomed));
    ASSERT_EQ(queue_of(win)->count(), 2);
    const QString first = queue_of(win)->tasks[0]->uuid;
    const QString second = queue_of(win)->tasks[1]->uuid;
    const QString name = queue_of(win)->tasks[0]->get_src_display_name();

    run_controls_of(win)->act_btn_play_pause();
    // Checked without waiting: the missing source must be noticed while the job is being built,
    // inside the play call.
    EXPECT_EQ(state_of(win.get(), first), uint32_t(RqTaskState_Error));
    EXPECT_TRUE(queue_of(win)->find_task_by_uuid(first)->has_logs());
    ASSERT_TRUE(wait_state(win.get(), second, RqTaskState_Done));
    // The order counts: the error sounds at once, and the end sound comes only after the second
    // task.
    EXPECT_EQ(win->sounds,
              QStringList({"qrc:/Rsc/RESSOURCES_UI/ERRB.mp3", "qrc:/Rsc/RESSOURCES_UI/ECPPLS.mp3"}));
    // Each entry is title, text and icon number joined by bars, as RecordingWindow stores them:
    // Critical is 3 and Information is 1, so the second entry ends in "|1".
    EXPECT_EQ(win->tray, QStringList({QString("Processing error|Failed to process %1|%2")
                                          .arg(name)
                                          .arg(int(QSystemTrayIcon::Critical)),
                                      QString("End of renderqueue|All task(s) in the renderqueue are finished.|%1")
                                          .arg(int(QSystemTrayIcon::Information))}));
    EXPECT_TRUE(pool_of(win)->get_tasks().isEmpty());
}

TEST(RunQueue, PauseResumeStopQuestionAndCancelOfARunningTask)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    ConfigFolder config;
    // 20 seconds at 25 frames per second is 500 frames of 1280 x 720, meant to keep the job busy
    // through the pause and the questions.
    const QString longer = clip("long.mov", 20, 1280, 720);
    // The same source twice still makes two tasks; they are told apart by uuid.
    write_queue_of({longer, longer});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    const QString first = queue_of(win)->tasks[0]->uuid;
    const QString second = queue_of(win)->tasks[1]->uuid;

    run_controls_of(win)->act_btn_play_pause();
    ASSERT_EQ(state_of(win.get(), first), uint32_t(RqTaskState_Processing));
    // Processing is set as soon as play is pressed. Waiting for a report makes sure the pause
    // meets a job that is really converting.
    ASSERT_TRUE(wait_progress_report(pool_of(win)->find_live_task(first)));

    // Pause, then resume the same job.
    run_controls_of(win)->act_btn_play_pause();
    EXPECT_EQ(run_controls_of(win)->get_state(), GlobalControlRq_Paused);
    EXPECT_EQ(state_of(win.get(), first), uint32_t(RqTaskState_Paused));
    BaseProcessTask* job = pool_of(win)->find_live_task(first);
    ASSERT_NE(job, nullptr);
    run_controls_of(win)->act_btn_play_pause();
    EXPECT_EQ(state_of(win.get(), first), uint32_t(RqTaskState_Processing));
    // The same pointer shows that the job was resumed, not replaced by a new one; the pool size
    // below shows that the second task was not started meanwhile.
    EXPECT_EQ(pool_of(win)->find_live_task(first), job);
    EXPECT_EQ(pool_of(win)->get_tasks().size(), 1);

    // The stop question: its text, and Cancel leaves the job running.
    run_controls_of(win)->act_btn_stop();
    ASSERT_NE(shown<DialogAsk>(win, "dialog_ask"), nullptr);
    EXPECT_EQ(s(shown<DialogAsk>(win, "dialog_ask")->message->text()), "Do you really want to cancel unfinish task (can't be undo)");
    // Emitting the dialog's signal stands for a click: button 2 is Cancel here and button 1 is Ok.
    emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_2(0);
    EXPECT_EQ(shown<DialogAsk>(win, "dialog_ask"), nullptr);
    EXPECT_EQ(state_of(win.get(), first), uint32_t(RqTaskState_Processing));

    // Ok cancels it: no sound, no message, the job leaves the pool once its
    // end report came; the stopped run starts nothing else. (The run
    // controls stay stopped after Cancel: the stop is asked again as they
    // ask it.)
    emit run_controls_of(win)->ViewGlobalControlRq_StateChange(GlobalControlRq_Stopped);
    emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_1(0);
    EXPECT_EQ(state_of(win.get(), first), uint32_t(RqTaskState_Canceled));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool_of(win)->get_tasks().isEmpty(); }, kLongWaitMs));
    // Nothing to wait for: the event loop runs a while so that a task
    // wrongly started after the end report would show.
    QTest::qWait(200);
    EXPECT_EQ(state_of(win.get(), second), uint32_t(RqTaskState_Waiting));
    EXPECT_TRUE(win->sounds.isEmpty());
    EXPECT_TRUE(win->tray.isEmpty());
}

TEST(RunQueue, StoppedTaskResetAndRunAgainHasOneJobAndEnds)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    ConfigFolder config;
    const QString longer = clip("long.mov", 20, 1280, 720);
    write_queue_of({longer});
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    const QString uuid = queue_of(win)->tasks[0]->uuid;

    run_controls_of(win)->act_btn_play_pause();
    ASSERT_TRUE(wait_progress_report(pool_of(win)->find_live_task(uuid)));
    run_controls_of(win)->act_btn_stop();
    emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_1(0);
    ASSERT_EQ(state_of(win.get(), uuid), uint32_t(RqTaskState_Canceled));

    // Reset before the stopped job reported its end and run again at once:
    // the task starts once that job has ended, with a job of its own; pause
    // and resume reach that one.
    RqTask* task = queue_of(win)->find_task_by_uuid(uuid);
    // This works on the task alone, so the run controls are told separately that there is work
    // again before play is pressed.
    reset_queue_task(*task);
    run_controls_of(win)->set_has_work(queue_of(win)->has_work());
    run_controls_of(win)->act_btn_play_pause();
    // The stopped job may still be in the pool here, so zero or one is right; two would mean that
    // the new job started beside the old one.
    EXPECT_LE(jobs_with_uuid(win.get(), uuid), 1);
    ASSERT_TRUE(wait_state(win.get(), uuid, RqTaskState_Processing)) << state_of(win.get(), uuid);
    EXPECT_EQ(jobs_with_uuid(win.get(), uuid), 1);
    // Fetched only after the task is Processing again, so that it is the new job and not the one
    // that was ending.
    BaseProcessTask* job = pool_of(win)->find_task(uuid);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->is_running());
    ASSERT_TRUE(wait_progress_report(job));
    run_controls_of(win)->act_btn_play_pause();
    ASSERT_EQ(state_of(win.get(), uuid), uint32_t(RqTaskState_Paused));
    run_controls_of(win)->act_btn_play_pause();
    ASSERT_EQ(state_of(win.get(), uuid), uint32_t(RqTaskState_Processing));
    EXPECT_EQ(pool_of(win)->find_live_task(uuid), job);
    ASSERT_TRUE(wait_state(win.get(), uuid, RqTaskState_Done))
        << state_of(win.get(), uuid) << " " << s(queue_of(win)->find_task_by_uuid(uuid)->get_logs().join("\n"));
    EXPECT_TRUE(pool_of(win)->get_tasks().isEmpty());
}

TEST(RunQueue, NotificationSoundsAreMp3Resources)
{
    REQUIRE_TOOLS("ffprobe");
    QTemporaryDir dir;
    for (const char* name : {"ERRB.mp3", "ECPPLS.mp3"}) {
        // The ":/" form opens the same resources that the window plays through "qrc:/" addresses.
        QFile res(QString(":/Rsc/RESSOURCES_UI/") + name);
        ASSERT_TRUE(res.open(QIODevice::ReadOnly)) << name;
        // ffprobe cannot read Qt resources, so the bytes are copied to a real file, closed before
        // the probe so that nothing stays in the write buffer.
        const QString out = dir.filePath(name);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(res.readAll());
        f.close();
        EXPECT_EQ(probe(out, "codec_name", "a:0").substr(0, 4), "mp3,") << name;
    }
}

TEST(RunQueue, DesktopMessageWithoutATrayHostIsLoggedAndSkipped)
{
    ConfigFolder config;
    // A plain MainWindow, because RecordingWindow overrides show_tray_message and would bypass the
    // code under test.
    MainWindow win(nullptr, nullptr);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a tray host runs on this display";
    // Earlier messages are dropped so that the line found below comes from this notice.
    clear_messages();
    // The scheduler's signal is emitted by hand, so no job has to fail.
    emit scheduler_of(&win)->task_error_notice_due("clip.mov");
    EXPECT_TRUE(logged("No system tray, desktop message skipped : Processing error"));
    // Skipping must also leave nothing behind: neither a tray icon nor its timer is created.
    EXPECT_EQ(part<QSystemTrayIcon>(&win, "tray_icon"), nullptr);
    EXPECT_EQ(part<QTimer>(&win, "timer_notif"), nullptr);
}
