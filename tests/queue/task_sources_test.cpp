// The queue of the start comes up with the tasks its file holds, their
// sources read afterwards in the background: the file written meanwhile is
// the file read, each task is read once and then is what a read with its
// sources makes of it, and what needs a task's sources (an edit, a start)
// reads them at once.

#include "queue/queue_editor.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "queue/task_sources.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "tests/qstring_print.h"
#include "tests/queue/config_folder.h"
#include "tests/queue/gated_job.h"
#include "tests/movie_sources.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace moviesources;

constexpr int kWaitMs = 120000;

// The file of `sources` (a task each), as the program saves it.
QByteArray write_queue_file(GlobalSettings& settings, const QStringList& sources)
{
    RenderQueue queue(nullptr, &settings);
    for (const QString& source : sources)
        queue.tasks << new RqTask(nullptr, source, &settings);
    EXPECT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath()));
    return queue.save_to_bytes();
}

// The same file read with its tasks' sources.
std::unique_ptr<RenderQueue> read_with_sources(GlobalSettings& settings, const QByteArray& bytes)
{
    auto queue = std::make_unique<RenderQueue>(nullptr, &settings);
    QXmlStreamReader reader(bytes);
    EXPECT_TRUE(queue->load_from_xml(reader));
    return queue;
}

QStringList shown_facts(RqTask& task)
{
    return {task.get_blocking_error(), task.get_src_display_name(), task.get_output_paths().join('|'),
        task.get_src_info_lines().join('|'), QString::number(task.audio_layout)};
}

// Counts, by task, the times the editor's reader tells a task read.
void count_reads(QueueEditor& editor, std::map<const RqTask*, int>& reads)
{
    QObject::connect(editor.findChild<TaskSourceReader*>(QStringLiteral("sources")), &TaskSourceReader::tasks_read,
        &editor, [&reads](const QList<RqTask*>& tasks) {
            for (const RqTask* task : tasks)
                ++reads[task];
        });
}

} // namespace

TEST(TaskSources, TheQueueComesUpAsItsFileAndEachTaskIsReadOnceInTheBackground)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    GlobalSettings settings;
    QTemporaryDir dir;
    const QString gone = dir.filePath("gone.mov");
    ASSERT_TRUE(QFile::copy(prores_pcm(), gone));
    // More tasks than probes run at once.
    QStringList sources;
    for (int i = 0; i < 40; ++i)
        sources << (i % 3 == 0 ? h264_pcm() : i % 3 == 1 ? prores_pcm() : png_sequence("bg_seq", 1, 5, -1));
    sources << gone;
    const QByteArray file = write_queue_file(settings, sources);
    ASSERT_TRUE(QFile::remove(gone));

    QueueEditor editor(nullptr, &settings);
    std::map<const RqTask*, int> reads;
    count_reads(editor, reads);
    editor.load();
    ASSERT_EQ(editor.queue().count(), sources.size());
    // Nothing is handed over before the event loop runs.
    for (const RqTask* task : editor.queue().tasks)
        EXPECT_TRUE(task->sources_unread());
    EXPECT_TRUE(editor.is_reading_sources());
    EXPECT_EQ(editor.queue().save_to_bytes(), file);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.is_reading_sources(); }, kWaitMs));
    const auto expected = read_with_sources(settings, file);
    ASSERT_EQ(reads.size(), size_t(sources.size()));
    for (qsizetype i = 0; i < editor.queue().count(); ++i) {
        SCOPED_TRACE(i);
        RqTask& task = *editor.queue().tasks[i];
        EXPECT_FALSE(task.sources_unread());
        EXPECT_EQ(reads[&task], 1);
        EXPECT_EQ(shown_facts(task), shown_facts(*expected->tasks[i]));
    }
    EXPECT_EQ(editor.queue().tasks.last()->get_blocking_error(), "Missing file : " + gone);
    EXPECT_EQ(editor.queue().save_to_bytes(), file);
}

// Rows removed while their sources are probed, and an edit of a task not
// read yet: the edit reads it on the spot (once), the probes of removed
// tasks come back to nothing.
TEST(TaskSources, EditsReadTheirTasksAtOnceAndRemovedTasksAreLeftAlone)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    GlobalSettings settings;
    Setting fast(nullptr);
    fast.name = "Fast";
    fast.vid_codec_hap = HAPCodec_HAPQ;
    ASSERT_TRUE(settings.presets->add_preset(fast, true));
    QStringList sources;
    for (int i = 0; i < 30; ++i)
        sources << (i % 2 ? h264_pcm() : prores_pcm());
    write_queue_file(settings, sources);

    QueueEditor editor(nullptr, &settings);
    std::map<const RqTask*, int> reads;
    count_reads(editor, reads);
    editor.load();
    RqTask* edited = editor.queue().tasks[25];
    ASSERT_TRUE(edited->sources_unread());
    ASSERT_TRUE(editor.set_preset("Fast", {25}));
    EXPECT_FALSE(edited->sources_unread());
    EXPECT_EQ(edited->codec_used, uint32_t(HAPCodec_HAPQ));
    EXPECT_TRUE(editor.remove({0, 1, 2, 3, 4, 5}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.is_reading_sources(); }, kWaitMs));
    EXPECT_EQ(reads[edited], 1);
    EXPECT_EQ(reads.size(), size_t(editor.queue().count()));
    for (RqTask* task : editor.queue().tasks) {
        EXPECT_FALSE(task->sources_unread());
        EXPECT_EQ(reads[task], 1);
        EXPECT_FALSE(task->has_blocking_error()) << task->get_blocking_error().toStdString();
    }
}

// A start takes the first task that can run: one whose sources are unread
// is read first, and a task its validation holds back is passed over.
TEST(TaskSources, AStartReadsTheTaskItStarts)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;
    GlobalSettings settings;
    QTemporaryDir dir;
    const QString gone = dir.filePath("gone.mov");
    ASSERT_TRUE(QFile::copy(prores_pcm(), gone));
    write_queue_file(settings, {gone, prores_pcm()});
    ASSERT_TRUE(QFile::remove(gone));

    QueueEditor editor(nullptr, &settings);
    editor.scheduler()->set_job_factory([](RqTask* task, QString*) { return new GatedJob(task, 4); });
    editor.load();
    ASSERT_TRUE(editor.queue().tasks[0]->sources_unread());
    ASSERT_TRUE(editor.queue().tasks[1]->sources_unread());
    editor.scheduler()->change_run_state(GlobalControlRq_Running);
    EXPECT_FALSE(editor.queue().tasks[0]->sources_unread());
    EXPECT_EQ(editor.queue().tasks[0]->get_blocking_error(), "Missing file : " + gone);
    EXPECT_EQ(editor.queue().tasks[0]->state, uint32_t(RqTaskState_Waiting));
    EXPECT_EQ(editor.queue().tasks[1]->state, uint32_t(RqTaskState_Processing));
    editor.stop_jobs_and_save();
}
