// Import of files and folders from the window: image sequences, the report
// dialog and the insertion point of a drop. The folder expansion is tested
// without a window (tests/queue/queue_import_test.cpp).

#include "shell_test_support.h"

#include "queue/queue_file_writer.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace wintest;
using namespace shelltest;

namespace {

// Makes a file that exists but holds a single byte, so under a movie's name it is one the import
// has to refuse. Missing parent folders are created.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << s(path);
    f.write("x");
}

// PNG frames name_<first>.png ... made by ffmpeg in `folder`, numbers of
// `digits` digits.
void png_frames(const QString& folder, const QString& name, int first, int count, int digits = 1)
{
    QDir().mkpath(folder);
    // The digits become a printf width: 2 gives "_%02d.png" and so shot_00.png to shot_99.png, 1
    // gives plain gap_3.png. The quotes keep a folder with spaces in one piece, and error output
    // is merged in for the failure message.
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=32x24:rate=25 -frames:v " +
                            std::to_string(count) + " -start_number " + std::to_string(first) + " '" +
                            folder.toStdString() + "/" + name.toStdString() + "_%0" + std::to_string(digits) +
                            "d.png' 2>&1";
    int status = 0;
    const std::string out = testsupport::capture(cmd, &status);
    ASSERT_EQ(status, 0) << out;
}

// Without an open report the list is empty, so a caller that needs the report checks for the
// dialog first.
QStringList report_lines(MainWindow* win)
{
    return shown<DialogLogs>(win, "dialog_import_report") != nullptr ? shown<DialogLogs>(win, "dialog_import_report")->text->get_lines() : QStringList();
}

} // namespace

TEST(Import, HundredFramesAndSystemFilesMakeOneSequenceTask)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    QTemporaryDir root;
    // Numbers 00 to 99, padded to two digits; the task's name is expected to show the range
    // unpadded, as 0-99.
    png_frames(root.filePath("shots"), "shot", 0, 100, 2);
    touch(root.filePath("shots/Thumbs.db"));
    touch(root.filePath("shots/.DS_Store"));
    auto win = make_window();
    // The signal of the row view is emitted directly, so no drag is needed; kRqNoIndex says that
    // no insertion point was given.
    emit rows_of(win)->ViewRq_DropFilesAtIndex({root.filePath("shots")}, kRqNoIndex);
    QStringList names;
    for (RqTask* task : queue_of(win)->tasks)
        names.append(task->get_src_display_name());
    // Joining the names checks count and name together: a task made from one of the system files
    // would show up after a comma.
    EXPECT_EQ(s(names.join(",")), "shot_[0-99].png");
    EXPECT_EQ(shown<DialogLogs>(win, "dialog_import_report"), nullptr);
    EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Import files");
    // The queue file is written in the background, so its existence says something only after this
    // wait.
    QueueFileWriter::wait_for_all();
    EXPECT_TRUE(QFile::exists(GlobalSettings::get_renderqueue_filepath()));
}

TEST(Import, ReportTitlesAndLayouts)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    QTemporaryDir root;
    const QString bad = root.filePath("notes.mov");
    touch(bad);
    // The two calls make frames 0, 1 and 3. The hole at 2 brings a warning, but the sequence still
    // becomes a task.
    png_frames(root.filePath("gap"), "gap", 0, 2);
    png_frames(root.filePath("gap"), "gap", 3, 1);
    const QString gap = root.filePath("gap/gap_0.png");

    const struct {
        const char* name;
        QStringList paths;
        const char* title;
        int tasks;
        QStringList heads; // the report's section lines, empty line included
    } cases[] = {
        {"errors only", {bad}, "Import Error", 0, {"ERROR :"}},
        {"warnings only", {gap}, "Import Warning", 1, {"WARNING :"}},
        {"both", {bad, gap}, "Import Errors/Warning", 1, {"ERROR :", "", "WARNING :"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A queue left by the previous case would be loaded by the new window and spoil the task
        // count, and the file check at the end would prove nothing.
        QFile::remove(GlobalSettings::get_renderqueue_filepath());
        auto win = make_window();
        emit rows_of(win)->ViewRq_DropFilesAtIndex(c.paths, kRqNoIndex);
        EXPECT_EQ(queue_of(win)->count(), c.tasks);
        ASSERT_NE(shown<DialogLogs>(win, "dialog_import_report"), nullptr);
        EXPECT_EQ(s(shown<DialogLogs>(win, "dialog_import_report")->title_line->text()), c.title);
        const QStringList lines = report_lines(win.get());
        QStringList heads;
        for (const QString& line : lines) {
            // Section lines are the empty ones and those ending in " :". With both kinds of
            // message this leaves "ERROR :", "" and "WARNING :", in that order.
            if (line.isEmpty() || line.endsWith(" :"))
                heads.append(line);
        }
        EXPECT_EQ(heads, c.heads) << s(lines.join("\n"));
        for (const QString& line : lines) {
            if (!line.isEmpty() && !line.endsWith(" :")) {
                // Every other line must begin with the full path of one of the two inputs, so a
                // message can be traced to its file.
                EXPECT_TRUE(line.startsWith(bad + " : ") || line.startsWith(gap + " : ")) << s(line);
            }
        }
        // Even an import in which every file fails is an undo level and saved.
        EXPECT_EQ(action_of(win, "act_undo")->text(), "Undo Import files");
        QueueFileWriter::wait_for_all();
        EXPECT_TRUE(QFile::exists(GlobalSettings::get_renderqueue_filepath()));
    }
}

TEST(Import, DropBetweenRowsTwoAndThreeInsertsThereInImportOrder)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    ConfigFolder config;
    write_queue_file({RqTaskState_Waiting, RqTaskState_Waiting, RqTaskState_Waiting});
    const QString a = clip("drop_a.mov", 1, 64, 48);
    const QString b = clip("drop_b.mov", 1, 64, 48);
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    ASSERT_EQ(rows_of(win)->rows.size(), 3);

    // The events keep only a pointer to this object, so it has to outlive both of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    ViewScrollRenderQueue* view = rows_of(win);
    QDragEnterEvent enter(QPoint(50, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    // The lower half of the second row.
    QDropEvent drop(QPointF(view->content->mapTo(view, QPoint(50, 75))), Qt::CopyAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    // The point is given in the content's coordinates and mapped to the view, which receives the
    // event. At y 75 it lies in the row with index 1, and the new tasks go in after that row.
    QCoreApplication::sendEvent(view, &drop);

    // The first two tasks keep indexes 0 and 1, the dropped files take 2 and 3 in the order of the
    // list, and the old third task moves to 4.
    ASSERT_EQ(queue_of(win)->count(), 5);
    EXPECT_EQ(s(queue_of(win)->tasks[2]->get_src_display_name()), "drop_a.mov");
    EXPECT_EQ(s(queue_of(win)->tasks[3]->get_src_display_name()), "drop_b.mov");
    ASSERT_EQ(rows_of(win)->rows.size(), 5);
}
