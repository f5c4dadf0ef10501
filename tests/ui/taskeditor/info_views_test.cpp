// Task information blocks and their list.

#include "editor_test_support.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "tests/movie_sources.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_simple_image.h"
#include "ui/taskeditor/view_info_tasks.h"
#include "ui/taskeditor/view_line_info.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace moviesources;

namespace {

// Checks the blocks that describe a task's source, targets and end state, and the scrolling list
// that stacks them. The tests build tasks from generated media files, set their state by hand,
// then read back line widgets, heights and signals. The target texts come from a provider function
// that a scoped guard swaps, and the guard must exist before a block is built, since the lines are
// read right after construction. Once a list is filled, a changed task is passed to refresh_tasks
// before the new lines are compared.
TaskTargetTexts g_texts;

// Gives the same texts whichever task asks. They sit in a global because the function receives
// nothing but the task.
TaskTargetTexts test_texts(const RqTask&)
{
    return g_texts;
}

// Installs the test's target texts for its lifetime.
struct TargetTexts {
    // The provider in force before the test, put back by the destructor so that later tests don't
    // get these texts.
    TaskTargetTextsFn previous;
    explicit TargetTexts(const TaskTargetTexts& texts)
    {
        // Filled before the provider is swapped in, so a call to it can't return the texts of an
        // earlier case.
        g_texts = texts;
        previous = set_task_target_texts_provider(&test_texts);
    }
    ~TargetTexts() { set_task_target_texts_provider(previous); }
};

// Flattens a block into strings, in line order, for comparison. Buttons and widgets of other kinds
// are left out, so an index into the result matches block.lines only while nothing before it was
// skipped. The "link:" and "msg:" prefixes tell the widget kinds apart, and a link is cut to its
// file name so that the folder of the generated file doesn't matter.
QStringList line_texts(const ViewItemInfoTask& block)
{
    QStringList out;
    for (QWidget* line : block.lines) {
        if (qobject_cast<ViewBtnText*>(line))
            continue;
        if (auto* label = qobject_cast<ViewLabel*>(line))
            out << label->text();
        else if (auto* link = qobject_cast<ViewFileLink*>(line))
            out << "link:" + QFileInfo(link->get_path()).fileName();
        else if (auto* info = qobject_cast<ViewLineInfoWarnError*>(line))
            out << "msg:" + info->get_text();
    }
    return out;
}

// Counts from the widgets rather than from line_texts, so a line of a kind that line_texts drops
// still counts towards the height.
int text_line_count(const ViewItemInfoTask& block)
{
    int n = 0;
    for (QWidget* line : block.lines)
        n += qobject_cast<ViewBtnText*>(line) ? 0 : 1;
    return n;
}

} // namespace

TEST(InfoTask, HeightCountsLinesAndTheLogsButton)
{
    REQUIRE_TOOLS("sox");
    TargetTexts texts({"Disk full", {}, {}, {}});
    RqTask task(nullptr, mono_wav("info_mono.wav"), nullptr);
    ASSERT_TRUE(task.load_error.isEmpty());
    // The state and the log line have to be set before the block is constructed, because its lines
    // are checked without a refresh.
    task.state = RqTaskState_Error;
    task.append_logs({"line"});
    ViewItemInfoTask block(nullptr, QRect(0, 0, 400, 100), &task, 1);
    const QStringList texts_shown = line_texts(block);
    // Caption, source link, the source lines, blank, "Target :", the error.
    const int src_lines = int(task.get_src_info_lines().size());
    EXPECT_EQ(text_line_count(block), 5 + src_lines) << texts_shown.join(" | ").toStdString();
    // 5 px at the top, 22 px per text line and 32 px for the button. With three source lines that
    // is 5 + 176 + 32 = 213.
    EXPECT_EQ(block.get_height(), 5 + 22 * (5 + src_lines) + 32);
    EXPECT_EQ(block.height(), block.get_height());
    EXPECT_EQ(texts_shown.last(), "msg:Disk full");
    // A mono WAV source has three lines ("No video", its track, its
    // duration): eight text lines and the button.
    EXPECT_EQ(src_lines, 3);
    EXPECT_EQ(block.get_height(), 5 + 8 * 22 + 32);
    // The lines are stacked from y 5, each 2 px under the previous one.
    EXPECT_EQ(block.lines[0]->y(), 5);
    EXPECT_EQ(block.lines[1]->y(), 5 + block.lines[0]->height() + 2);
    // The button is the last entry of block.lines, below the text lines.
    auto* btn = qobject_cast<ViewBtnText*>(block.lines.last());
    ASSERT_NE(btn, nullptr);
    // The spy has to be connected before the press. A press without a release is enough to send
    // the signal, which carries the task's uuid.
    QSignalSpy logs(&block, &ViewItemInfoTask::ViewItemInfoTask_ClicShowLogs);
    QTest::mousePress(btn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(logs.count(), 1);
    EXPECT_EQ(logs.at(0).at(0).toString(), task.uuid);
}

// Runs one block per combination of source, end state and mode, and compares what follows the
// "Target :" line.
TEST(InfoTask, EndStatesAndModes)
{
    REQUIRE_TOOLS("sox", "ffmpeg");
    const QString movie_path = movie("info_state.mov", "25", "-c:v prores_ks", stereo_tracks(1));
    const QString wav_path = mono_wav("info_state.wav");
    struct Case {
        QString path;
        uint32_t state;
        int32_t mode;
        // Empty in each case here, so an errored task must fall back to the generic message that
        // points to the logs.
        const char* end_error;
        QString first_target_line; // the line after "Target :"; empty: no target part
        LineInfoKind kind;
    };
    // The first four cases use mode 1, which has a target part. The last repeats the first one's
    // movie and error state in mode 0, so the missing target part can only come from the mode. The
    // waiting WAV shows that a source without video gets an error line even though the task hasn't
    // run.
    const Case cases[] = {
        {movie_path, RqTaskState_Error, 1, "", "msg:Error (See logs for details)", LineInfoKind_Error},
        {movie_path, RqTaskState_DoneWithWarnings, 1, "", "msg:Warning (See logs for details)",
         LineInfoKind_Warning},
        {movie_path, RqTaskState_Done, 1, "", "HAP Output", LineInfoKind_None},
        {wav_path, RqTaskState_Waiting, 1, "", "msg:No video in source file", LineInfoKind_Error},
        {movie_path, RqTaskState_Error, 0, "", "", LineInfoKind_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " mode " << c.mode);
        // The audio text is supplied in every case, so where it is absent the block itself left it
        // out.
        TargetTexts texts({c.end_error, {}, {}, {"Stereo ; 48Khz 16Bits LE"}});
        RqTask task(nullptr, c.path, nullptr);
        task.state = c.state;
        // Drops messages of earlier cases, so the check for the logged text below sees only what
        // this block caused.
        kittest::clear_messages();
        ViewItemInfoTask block(nullptr, QRect(0, 0, 400, 100), &task, c.mode);
        const QStringList shown = line_texts(block);
        const qsizetype target = shown.indexOf("Target :");
        // Mode 0 has neither caption: the block starts directly with the link. The checks further
        // down index from "Target :", so this case has to stop here.
        if (c.first_target_line.isEmpty()) {
            EXPECT_EQ(target, -1);
            EXPECT_FALSE(shown.contains("Source file:"));
            EXPECT_EQ(shown.first(), "link:info_state.mov");
            continue;
        }
        ASSERT_GE(target, 0) << shown.join(" | ").toStdString();
        EXPECT_EQ(shown.first(), "Source file:");
        EXPECT_EQ(shown[target + 1], c.first_target_line);
        if (c.kind != LineInfoKind_None) {
            // Uses the index found in the text list on the widget list. This works because no
            // button or unknown widget precedes the message; a new line kind above it must also be
            // handled in line_texts.
            auto* line = qobject_cast<ViewLineInfoWarnError*>(block.lines[int(target + 1)]);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->get_kind(), c.kind);
        }
        // An error state with an empty error text is reported in the log as well as shown in the
        // block.
        if (c.state == RqTaskState_Error) {
            EXPECT_TRUE(kittest::logged("End with error without error"));
        }
        // True for the two movie cases that finished, with or without warnings. An errored task
        // and a source without video stop at their message and list no outputs.
        const bool targets_shown = c.path == movie_path && c.state != RqTaskState_Error;
        EXPECT_EQ(shown.contains("Stereo ; 48Khz 16Bits LE"), targets_shown);
        EXPECT_EQ(shown.contains("Audio"), targets_shown);
    }
}

TEST(InfoTask, WaitingTaskTargetLinksChooseANewPath)
{
    REQUIRE_TOOLS("ffmpeg");
    TargetTexts texts({"", {"64x48 px, HAPA (Normal), 8 chunks max"}, {""}, {}});
    RqTask task(nullptr, movie("info_movie.mov", "25", "-c:v prores_ks", stereo_tracks(1)), nullptr);
    ASSERT_TRUE(task.load_error.isEmpty());
    // A newly loaded task is already waiting, so no state is set here. The links offer a new path
    // only in this state.
    ASSERT_TRUE(task.is_waiting());
    ViewScrollInfoTasks list(nullptr, QRect(0, 0, 500, 400), 1);
    list.set_tasks({&task});
    ASSERT_EQ(list.block_count(), 1);
    ViewItemInfoTask* block = list.shown_block(0);
    ASSERT_NE(block, nullptr);
    // Collected in line order, so the last entry is the link of the last output.
    QList<ViewFileLink*> targets;
    for (QWidget* line : block->lines) {
        auto* link = qobject_cast<ViewFileLink*>(line);
        if (link && link->get_link_kind() == FileLinkKind_ChooseTarget)
            targets << link;
    }
    const int hap = int(task.get_hap_output_paths().size());
    const int wav = int(task.get_wav_output_paths().size());
    ASSERT_EQ(targets.size(), hap + wav);
    ASSERT_GE(targets.size(), 1);
    // The tag is the output's index over the HAP and WAV paths together, starting at 0: with one
    // path of each kind, the last link has tag 1.
    EXPECT_EQ(targets.last()->senderTag, uint32_t(hap + wav - 1));

    QSignalSpy change(&list, &ViewScrollInfoTasks::ViewInfoTask_ChangeOutFile);
    // Emits the link's signal directly instead of driving the user interface. The list has to pass
    // it on with the task's uuid in front, followed by the path and the output index.
    emit targets.last()->ViewFileLink_ChooseNewPath(targets.last()->senderTag, "/tmp/new.mov");
    ASSERT_EQ(change.count(), 1);
    EXPECT_EQ(change.at(0).at(0).toString(), task.uuid);
    EXPECT_EQ(change.at(0).at(1).toString(), "/tmp/new.mov");
    EXPECT_EQ(change.at(0).at(2).toUInt(), uint32_t(hap + wav - 1));

    // A task that is not waiting reveals its files instead.
    task.state = RqTaskState_Done;
    // The state was written straight into the task, so the lines change only with this refresh.
    // The loop asks for the block again instead of using the pointers gathered earlier, which a
    // rebuild may have invalidated.
    list.refresh_tasks({&task});
    for (QWidget* line : list.shown_block(0)->lines) {
        if (auto* link = qobject_cast<ViewFileLink*>(line)) {
            EXPECT_NE(link->get_link_kind(), FileLinkKind_ChooseTarget);
        }
    }
}

TEST(InfoTasks, BlocksStackAndRefreshByUuid)
{
    REQUIRE_TOOLS("sox");
    RqTask a(nullptr, mono_wav("info_a.wav"), nullptr);
    RqTask b(nullptr, mono_wav("info_b.wav"), nullptr);
    // Construction with a missing file still yields a task; the failure is kept in its load error,
    // which the block displays.
    RqTask broken(nullptr, "/nonexistent/file.mov", nullptr);
    ViewScrollInfoTasks list(nullptr, QRect(0, 0, 400, 300), 0);
    list.set_tasks({&a, &b, &broken});
    ASSERT_EQ(list.block_count(), 3);
    // All three fit in the 300 px view and so have widgets: two WAV blocks of 93 px, one of 49 px
    // and 6 px of gaps make 241.
    ASSERT_EQ(list.shown_block_count(), 3);
    // Looks the widget up on each use, as a refresh may replace it.
    auto block = [&list](int i) { return list.shown_block(i); };
    EXPECT_EQ(block(1)->y(), block(0)->height() + 2);
    // The 2 px gap follows the last block too, hence 6 for three blocks.
    EXPECT_EQ(list.content->height(), block(0)->height() + block(1)->height() + block(2)->height() + 6);
    // An unloadable source shows its load error and nothing else.
    const QStringList shown = line_texts(*block(2));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].startsWith("msg:"));
    EXPECT_EQ(block(2)->get_height(), 5 + 44);

    const int before = block(1)->get_height();
    // Gives b more lines to show, so its block must grow. Only b is passed to the refresh, yet the
    // block below has to move down with it.
    b.add_ext_wav_files({mono_wav("info_b_R.wav")}, -1);
    list.refresh_tasks({&b});
    EXPECT_GT(block(1)->get_height(), before);
    EXPECT_TRUE(line_texts(*block(1)).contains("External wav file(s):"));
    EXPECT_EQ(block(2)->y(), block(0)->height() + block(1)->height() + 4);

    list.clear_tasks();
    EXPECT_EQ(list.block_count(), 0);
    EXPECT_EQ(list.shown_block_count(), 0);
    EXPECT_EQ(list.content->height(), 0);
}

TEST(InfoTask, ImageSequenceShowsItsSequenceName)
{
    REQUIRE_TOOLS("ffmpeg");
    RqTask task(nullptr, png_sequence("info_seq", 1, 3, -1), nullptr);
    ASSERT_TRUE(task.load_error.isEmpty()) << task.load_error.toStdString();
    ASSERT_TRUE(task.is_img_seq());
    ViewItemInfoTask block(nullptr, QRect(0, 0, 400, 100), &task, 0);
    auto* link = qobject_cast<ViewFileLink*>(block.lines.first());
    ASSERT_NE(link, nullptr);
    const QString name = task.main_input->get_img_seq_name();
    // Keeps the comparison below from passing on two empty strings.
    ASSERT_FALSE(name.isEmpty());
    // Compares the label and not the path, since line_texts would give only the file name taken
    // from get_path.
    EXPECT_EQ(link->label->text(), name);
}

// A long list: only the blocks in view have widgets; the blocks are placed
// by their own heights, a scrolled-to block gets a widget at its place, and
// refreshing a block out of view moves those below it without building it.
TEST(InfoTasks, OnlyTheBlocksInViewHaveWidgets)
{
    REQUIRE_TOOLS("sox");
    RqTask wav(nullptr, mono_wav("info_many.wav"), nullptr);
    ASSERT_TRUE(wav.load_error.isEmpty());
    // Declared before the list so that the tasks outlive it. Holding them by pointer keeps their
    // addresses valid while the vector grows.
    std::vector<std::unique_ptr<RqTask>> owned;
    QList<RqTask*> tasks;
    for (int i = 0; i < 300; ++i) {
        // Every third block is a WAV source (four lines), the others a
        // missing file (two lines).
        owned.push_back(i % 3 == 0 ? std::make_unique<RqTask>(wav)
                                   : std::make_unique<RqTask>(nullptr, "/nonexistent/file.mov", nullptr));
        // Refreshing finds blocks by uuid, so they must differ; the index in the name also lets a
        // block be recognised later.
        owned.back()->uuid = QString("T%1").arg(i);
        tasks.append(owned.back().get());
    }
    ViewScrollInfoTasks list(nullptr, QRect(0, 0, 400, 300), 0);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.set_tasks(tasks);
    // The blocks past the first slice come from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&list] { return !list.is_making_blocks(); }, 10000));
    ASSERT_EQ(list.block_count(), 300);
    EXPECT_EQ(list.block_data(0).height, 5 + 4 * 22);
    EXPECT_EQ(list.block_data(1).height, 5 + 2 * 22);
    // Recomputes a block's position from the heights of those above, 2 px apart. For index 200
    // that is 67 WAV blocks at 95 and 133 missing files at 51, so 13148.
    auto expected_top = [&list](int index) {
        int y = 0;
        for (int i = 0; i < index; ++i)
            y += list.block_data(i).height + 2;
        return y;
    };
    EXPECT_EQ(list.content->height(), expected_top(300));
    // Upper bound on widgets, from the smallest block step: 300 / 51 gives 5, plus 2 for blocks
    // cut off at the edges, so 7.
    const qsizetype in_view = 300 / (5 + 2 * 22 + 2) + 2;
    auto block_widgets = [&list]() {
        // A widget released with deleteLater stays a child until its deferred delete is handled,
        // so these events are flushed before counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return list.content->findChildren<ViewItemInfoTask*>(Qt::FindDirectChildrenOnly).size();
    };
    EXPECT_LE(block_widgets(), in_view);
    EXPECT_EQ(list.shown_block_count(), block_widgets());

    ViewItemInfoTask* far = list.scroll_to_block(200);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->uuid, "T200");
    EXPECT_EQ(far->y(), expected_top(200));
    EXPECT_EQ(far->get_height(), list.block_data(200).height);
    // Scrolling away drops the widget of block 0, while its height stays available through
    // block_data.
    EXPECT_EQ(list.shown_block(0), nullptr);
    EXPECT_LE(block_widgets(), in_view);

    // Block 9 is a WAV block far above the view. Its height must be updated without a widget, and
    // block 200 must move down by the same amount.
    owned[9]->add_ext_wav_files({mono_wav("info_many_R.wav")}, -1);
    const int before = list.block_geometry(200).top();
    list.refresh_tasks({owned[9].get()});
    EXPECT_EQ(list.shown_block(9), nullptr);
    EXPECT_GT(list.block_data(9).height, 5 + 4 * 22);
    EXPECT_EQ(list.block_geometry(200).top(), expected_top(200));
    EXPECT_GT(expected_top(200), before);
    EXPECT_EQ(list.content->height(), expected_top(300));

    list.set_tasks({});
    EXPECT_EQ(block_widgets(), 0);
}
