// The render-queue file under a running window: Play pressed while a long
// file is still being read runs the tasks still to come, and a save that
// fails (a full disk) is told to the user each time the disk fills, while
// the file keeps its last good state.

#include "queue/queue_file_writer.h"
#include "ui/app/main_window.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_label.h"
#include "tests/unwritable_file.h"
#include "window_test_support.h"

#include <QApplication>

#include <optional>

using namespace wintest;

namespace {

QByteArray file_bytes()
{
    QFile file(GlobalSettings::get_renderqueue_filepath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every save asked is on the disk (or failed).
[[nodiscard]] bool wait_for_saves(const QueueEditor* editor)
{
    const bool idle = wait_until([editor] { return !editor->is_saving(); }, 120000);
    QueueFileWriter::wait_for_all();
    // The writer's word on the last save reaches the window.
    deliver_posted_events();
    return idle;
}

QList<DialogSimpleMsg*> refusal_boxes()
{
    QList<DialogSimpleMsg*> boxes;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<DialogSimpleMsg*>(widget);
        if (box != nullptr && box->objectName() == "dialog_refused" && box->isVisible())
            boxes << box;
    }
    return boxes;
}

} // namespace

// A long file whose tasks are all done but the last one, which waits: Play
// pressed while the file is still being read (every task read so far done)
// keeps the run going, and the waiting task renders once it is read; the
// run stops when the file is read and nothing is left.
TEST(QueueFile, PlayDuringTheReadRunsTheWaitingTasksStillToCome)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    QString waiting;
    {
        GlobalSettings settings;
        RenderQueue queue(nullptr, &settings);
        for (int i = 0; i < 3000; ++i)
            queue.tasks.append(named_task(QStringLiteral("D%1").arg(i), RqTaskState_Done));
        queue.tasks.append(movie_task(&settings));
        waiting = queue.tasks.last()->uuid;
        QString error;
        ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
    }
    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    ASSERT_TRUE(show_and_wait(win.get()));
    QueueEditor* editor = editor_of(win);
    ASSERT_TRUE(wait_until([&] { return !queue_of(win)->tasks.isEmpty(); }));
    ASSERT_TRUE(editor->is_loading());
    ASSERT_EQ(queue_of(win)->find_task_by_uuid(waiting), nullptr);

    ViewGlobalControlRq* controls = run_controls_of(win);
    EXPECT_TRUE(controls->btn_play_pause->is_enabled());
    controls->act_btn_play_pause();
    EXPECT_TRUE(editor->is_loading()) << "the read ended before Play";
    EXPECT_EQ(scheduler_of(win)->get_run_state(), GlobalControlRq_Running);

    ASSERT_TRUE(wait_until(
        [&] {
            const RqTask* task = queue_of(win)->find_task_by_uuid(waiting);
            return task != nullptr && rq_task_state_is_finished(task->state);
        },
        120000));
    const RqTask* task = queue_of(win)->find_task_by_uuid(waiting);
    EXPECT_EQ(task->state, uint32_t(RqTaskState_Done));
    EXPECT_TRUE(QFileInfo(task->get_output_paths().value(0)).size() > 0);
    ASSERT_TRUE(wait_until([&] { return scheduler_of(win)->get_run_state() == GlobalControlRq_Stopped; }));
    EXPECT_FALSE(controls->get_has_work());
    ASSERT_TRUE(wait_for_saves(editor));
    win.reset();
    flush_deletes();
}

// The configuration folder's disk fills, is freed and fills again in one
// run (a file-size limit stands for a full disk): the first save that fails
// each time the disk fills opens one box saying that changes will not be
// kept, the next failures none, and the file keeps the last state written
// whole. Once there is room again, the next save writes the queue, without
// a word.
TEST(QueueFile, AFullDiskIsToldEachTimeItFillsAndTheLastGoodFileIsKept)
{
    ConfigFolder config;
    {
        GlobalSettings settings;
        RenderQueue queue(nullptr, &settings);
        for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
            queue.tasks.append(named_task(name));
        QString error;
        ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
    }
    const QString path = GlobalSettings::get_renderqueue_filepath();
    QByteArray good = file_bytes();
    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    ASSERT_TRUE(show_and_wait(win.get()));
    QueueEditor* editor = editor_of(win);
    ASSERT_TRUE(wait_until([&] { return !editor->is_loading(); }, 60000));
    ASSERT_TRUE(wait_for_saves(editor));
    ASSERT_TRUE(refusal_boxes().isEmpty());
    const struct {
        const char* name;
        bool full;
        bool told;
    } edits[] = {
        {"the disk fills", true, true},     {"still full", true, false}, {"freed", false, false},
        {"fills again", true, true},        {"still full", true, false}, {"freed again", false, false},
        {"room since", false, false},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        std::optional<testsupport::FileSizeLimit> full;
        if (edit.full) {
            // Smaller than any queue file, the empty one included.
            full.emplace(16);
            ASSERT_TRUE(full->set());
        }
        ASSERT_TRUE(editor->remove({0}));
        ASSERT_TRUE(wait_for_saves(editor));
        if (edit.told) {
            ASSERT_TRUE(wait_until([] { return refusal_boxes().size() == 1; }));
            const QString text = QString(refusal_boxes().first()->message->text()).remove(QChar(0x200B));
            EXPECT_TRUE(text.startsWith("Fail to write file : " + path + " : ")) << s(text);
            EXPECT_TRUE(text.endsWith("\nChanges to it will not be kept.")) << s(text);
            refusal_boxes().first()->close_dialog_ok();
            ASSERT_TRUE(wait_until([] { return refusal_boxes().isEmpty(); }));
        } else {
            // The writer's word has reached the window (wait_for_saves).
            EXPECT_TRUE(refusal_boxes().isEmpty());
        }
        if (edit.full) {
            EXPECT_EQ(file_bytes(), good);
            // No temporary file is left beside it.
            EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({"*renderqueue*"}, QDir::Files | QDir::Hidden),
                      QStringList{"vantorel_renderqueue.xml"});
        } else {
            good = file_bytes();
            EXPECT_EQ(good, queue_of(win)->save_to_bytes());
        }
    }
    EXPECT_TRUE(queue_of(win)->tasks.isEmpty());
    win.reset();
    flush_deletes();
}
