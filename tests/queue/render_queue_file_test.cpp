/*
 * Checks that a render queue survives the trip to XML and back, and what loading does with
 * damaged, oversized, misplaced or missing content. Tests build RqTask objects or hand-written
 * elements, pass them through save_to_bytes or file_pieces, load the bytes into a second queue and
 * compare fields or the bytes saved again. A task whose source cannot be read still loads, with
 * its path kept, so several tests use paths that do not exist and need no media tools. Tests that
 * look at tracks, ranges or resets use real movies and WAV files. QueueFileWriter, which writes on
 * a thread of its own, is tested apart from the queue.
 */
#include "queue/render_queue.h"

#include "engine/output_files.h"
#include "queue/media_info_obj.h"
#include "queue/parse_audio_track.h"
#include "queue/progress_report.h"
#include "queue/queue_file_writer.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/optional_values.h"
#include "settings/save_file.h"
#include "settings/setting.h"
#include "tests/qstring_print.h"
#include "tests/log_lines.h"
#include "tests/movie_sources.h"
#include "tests/settings/every_field_setting.h"
#include "tests/settings/golden_file.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace moviesources;

std::unique_ptr<RenderQueue> new_queue()
{
    return std::make_unique<RenderQueue>(nullptr, nullptr);
}

// Gives back the queue even when the XML is broken, holding whatever was read up to the error.
// Callers that care about the outcome pass ok; the others judge by the tasks that arrived.
std::unique_ptr<RenderQueue> load_bytes(const QByteArray& bytes, bool* ok = nullptr)
{
    auto queue = new_queue();
    QXmlStreamReader reader(bytes);
    const bool read = queue->load_from_xml(reader);
    if (ok != nullptr)
        *ok = read;
    return queue;
}

// Builds the attribute list of one element without parsing XML, so a test can feed a single key
// and value straight to a reader method. Values go through UTF-8, keys through Latin-1.
QXmlStreamAttributes attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QXmlStreamAttributes result;
    for (const auto& [key, value] : pairs)
        result.append(QString::fromLatin1(key), QString::fromUtf8(value));
    return result;
}

// The writer gets no document start, so the result is just the track elements of the main input.
// That makes it comparable between two tasks, and with elements typed by hand in a test.
QByteArray main_tracks_xml(const RqTask& task)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    task.main_input->write_audio_tracks_xml(writer);
    return bytes;
}

// A file that cannot be opened reads as empty bytes, so a comparison with expected content fails
// for a missing file too, without a separate check.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A finished task with something in every element of its file entry.
RqTask* finished_task(const QString& source, const QStringList& wavs)
{
    auto* task = new RqTask(nullptr, source, nullptr);
    task->add_ext_wav_files(wavs, 99);
    task->set_audio_layout(AudioChannelLayout_DualStereo);
    task->set_main_channel_map(0, 1, 4);
    task->disable_main_audio_track(0);
    task->main_input->interpretation->alpha_mode = 2;
    // 0 is a real out point here, not "none", which is -1. It is the value most easily lost on a
    // round trip, so it is the one stored.
    task->set_out_point(0);
    task->setting->vid_chunks = 5;
    task->setting->naming_video_hap->naming_mask = "[src_name]_kept";
    // Validated once with the settings in place and again after the custom path is set, so the
    // task saved is one whose outputs match its settings.
    validate_task(*task);
    set_custom_out_path(*task, QDir::tempPath() + "/custom_movie", 0);
    validate_task(*task);
    // The state is set directly, without a render. It matters for the results below: a reader
    // accepts analyse_is_silent_track for a done task and refuses it for a waiting one.
    task->state = RqTaskState_Done;
    task->add_log_line("He said \"<b>done</b>\" & left");
    // More digits than the file keeps: the gain is written with six significant digits, as
    // -3.14159.
    task->set_audio_analysis_results(true, -3.1415926);
    task->set_auto_crop_result(2, 4, 6, 8);
    ProgressTaskInfo info;
    info.set_final(25, 25, 1.5);
    task->set_progress_info(info);
    return task;
}

// The pieces are put together with nothing between them, so any line break or indent of the file
// has to be inside a piece already.
QByteArray joined(const QList<QByteArray>& pieces)
{
    QByteArray bytes;
    for (const QByteArray& piece : pieces)
        bytes += piece;
    return bytes;
}

// Many states handed at once: the disk ends with the last one, a failure is
// told with the path and the reason, and the destructor writes the state
// still waiting.
TEST(QueueFileWriter, TheDiskGetsTheLastStateHandedAndAFailureIsTold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("queue.xml");
    {
        // The inner scope decides when the writer is destroyed, which the last check of the test
        // depends on.
        QueueFileWriter writer;
        // Only the last state has to reach the disk; the writer may drop the ones before it when a
        // newer one arrives first.
        for (int i = 0; i < 200; ++i)
            writer.write(path, {QByteArray("state "), QByteArray::number(i)});
        // After wait() nothing is pending, so the file can be read without racing the writer's
        // thread.
        writer.wait();
        EXPECT_FALSE(writer.is_busy());
        EXPECT_EQ(file_bytes(path), "state 199");

        QSignalSpy written(&writer, &QueueFileWriter::written);
        // The parent folder does not exist, so opening the file for writing must fail.
        const QString missing = dir.filePath("missing/queue.xml");
        writer.write(missing, {QByteArray("lost")});
        // Waits with the event loop running, as the signal may come from another thread. The
        // condition asks for a non-empty text because a signal with an empty one tells of no
        // failure and must not end the wait. It gives up after 10 seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !written.isEmpty() && !written.last().first().toString().isEmpty(); }, 10000));
        EXPECT_TRUE(written.last().first().toString().startsWith("Fail to write file : " + missing + " : "));
        // The failed write went to another path, so the earlier file still holds its last state.
        EXPECT_EQ(file_bytes(path), "state 199");

        // Handed over without a wait(): the closing brace destroys the writer at once, and the
        // state must be on the disk by the time the destructor returns.
        writer.write(path, {QByteArray("last")});
    }
    EXPECT_EQ(file_bytes(path), "last");
}

// One finished task with every kind of element and one waiting task with almost none go through a
// save and a load. Equal bytes after the second save show that nothing was lost or added; the
// field checks after it show that the values also landed in the right members.
TEST(RenderQueueFile, SaveAndLoadKeepEveryElement)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    const QString source = prores_pcm();
    auto queue = new_queue();
    queue->tasks << finished_task(source, {wav("keep_a.wav", 1), wav("keep_b.wav", 2)});
    auto* waiting = new RqTask(nullptr, source, nullptr);
    // Results are set on a task that is still waiting. They must stay out of the file, as the
    // count of one below and the unset value after loading confirm.
    waiting->set_audio_analysis_results(false, 2.0);
    queue->tasks << waiting;

    const QByteArray saved = queue->save_to_bytes();
    // The file holds a code of its own for the layout, 2 for dual stereo, and not the value of the
    // constant.
    EXPECT_TRUE(saved.contains("k=\"audio_layout\" v=\"2\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("k=\"analyse_normalization_gain\" v=\"-3.14159\""));
    EXPECT_TRUE(saved.contains("k=\"analyse_is_silent_track\" v=\"YES\""));
    EXPECT_TRUE(saved.contains("k=\"out_point\" v=\"0\""));
    EXPECT_EQ(saved.count("analyse_is_silent_track"), 1); // never for the waiting task
    EXPECT_TRUE(saved.contains("enable=\"false\""));

    // The pieces the writer thread joins are the same bytes, also with the
    // elements kept from before for the tasks that did not change since.
    EXPECT_EQ(joined(queue->file_pieces()), saved);
    // The log line alone is not enough: mark_changed() tells the queue that the element kept for
    // this task is out of date. file_pieces() then has to write this task anew, while the one kept
    // for the first task may be used again.
    waiting->add_log_line("A line & <more>");
    waiting->mark_changed();
    EXPECT_EQ(joined(queue->file_pieces()), queue->save_to_bytes());
    EXPECT_NE(queue->save_to_bytes(), saved);

    // Loads the bytes saved before the extra log line, so the loaded queue is compared with that
    // state and not with the current one.
    const auto loaded = load_bytes(saved);
    ASSERT_EQ(loaded->count(), 2);
    EXPECT_EQ(loaded->save_to_bytes(), saved);
    RqTask& first = *loaded->tasks[0];
    // The uuid is read from the file and replaces the one a new task would have, so references by
    // uuid stay valid after a restart.
    EXPECT_EQ(first.uuid, queue->tasks[0]->uuid);
    EXPECT_EQ(first.state, uint32_t(RqTaskState_Done));
    EXPECT_EQ(first.audio_layout, uint32_t(AudioChannelLayout_DualStereo));
    EXPECT_EQ(first.out_point, 0);
    EXPECT_TRUE(first.setting->is_equal(*queue->tasks[0]->setting));
    EXPECT_EQ(first.get_ext_wav_paths(), queue->tasks[0]->get_ext_wav_paths());
    EXPECT_EQ(main_tracks_xml(first), main_tracks_xml(*queue->tasks[0]));
    EXPECT_EQ(first.hap_outputs[0]->custom_path, QDir::tempPath() + "/custom_movie");
    EXPECT_EQ(first.logs, QStringList{"He said \"<b>done</b>\" & left"});
    EXPECT_EQ(first.progress->percent, queue->tasks[0]->progress->percent);
    EXPECT_EQ(first.progress->fps_render, queue->tasks[0]->progress->fps_render);
    // Percent and render speed come back, but the elapsed time starts at zero after a load.
    EXPECT_EQ(first.progress->elapsed_secs, 0.0);
    EXPECT_TRUE(first.analyse_is_silent_track->is_true());
    // Compared with the rounded text value and as float, because the digits beyond -3.14159 are
    // gone after the save.
    EXPECT_FLOAT_EQ(float(first.analyse_normalization_gain->get_value()), -3.14159f);
    EXPECT_EQ(first.analyse_auto_crop_item->crop_4, queue->tasks[0]->analyse_auto_crop_item->crop_4);
    EXPECT_FALSE(loaded->tasks[1]->analyse_is_silent_track->is_set());
}

// The pieces a save hands to the writer thread are written as text and
// encoded afterwards, the whole file by a writer on bytes: both give the
// same bytes whatever the texts hold (escapes, accents, characters outside
// the first plane, control characters), in a path, a log line and the
// parameter set's name. Half of a pair, which made a writer on bytes write
// the rest without names, becomes a '?' and the file reads back whole.
TEST(RenderQueueFile, PiecesAreTheFileBytesWhateverTheTexts)
{
    // read_back differs from text in the last row only, where each lone half of a pair comes back
    // as '?'.
    const struct {
        QString text;
        QString read_back;
    } cases[] = {
        {"plain", "plain"},
        {"quotes \" ' and < > & ;", "quotes \" ' and < > & ;"},
        {QString::fromUtf8("caf\xc3\xa9 \xe6\x98\xa0 \xf0\x9f\x8e\xac"),
            QString::fromUtf8("caf\xc3\xa9 \xe6\x98\xa0 \xf0\x9f\x8e\xac")},
        {"tab\tline\nreturn\r end", "tab\tline\nreturn\r end"},
        {"  leading and trailing spaces  ", "  leading and trailing spaces  "},
        {QString(QChar(0xD83C)) + "lone halves" + QChar(0xDFAC), "?lone halves?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read_back.toStdString());
        auto queue = new_queue();
        // The path does not exist, so no movie is needed. The same text goes into an attribute
        // (the path), a log line and the parameter set's name, which covers the different places a
        // text is written.
        auto* task = new RqTask(nullptr, "/nonexistent/" + c.text + ".mov", nullptr);
        task->add_log_line(c.text);
        task->setting->name = c.text;
        queue->tasks << task;
        // A plain task after the odd one shows that a difficult text does not spoil what is
        // written behind it.
        queue->tasks << new RqTask(nullptr, "/nonexistent/second.mov", nullptr);
        const QByteArray file = joined(queue->file_pieces());
        // Skipped for the lone halves: there the writer on bytes behaves differently, so only the
        // joined pieces are held to the rule that the file reads back whole.
        if (c.text.isValidUtf16()) {
            EXPECT_EQ(file, queue->save_to_bytes());
        }
        bool ok = false;
        const auto loaded = load_bytes(file, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(loaded->count(), 2);
        EXPECT_EQ(loaded->tasks[0]->logs, QStringList{c.read_back});
        EXPECT_EQ(loaded->tasks[0]->get_main_input_path(), "/nonexistent/" + c.read_back + ".mov");
        EXPECT_EQ(loaded->tasks[1]->get_main_input_path(), "/nonexistent/second.mov");
    }
}

// A queue file of one task whose parameter set has every field changed keeps
// its bytes: written as recorded under golden/, then read and written again
// the same. VANTOREL_RECORD_GOLDEN=1 records the file anew (on purpose only).
TEST(RenderQueueFile, ATaskWithEveryParameterChangedKeepsItsBytes)
{
    auto queue = new_queue();
    auto* task = new RqTask(nullptr, "/nonexistent/every_field.mov", nullptr);
    // A fixed uuid, since a generated one would make the bytes differ from the recorded file at
    // each run.
    task->uuid = "00000000-0000-4000-8000-000000000001";
    settingstest::set_every_field(*task->setting);
    queue->tasks << task;
    const QByteArray saved = queue->save_to_bytes();
    const QString golden_path = VANTOREL_SOURCE_DIR "/tests/queue/golden/every_field_queue.xml";
    const QByteArray golden = settingstest::golden_bytes(saved, golden_path);
    // With no recorded bytes to work on there is nothing to read back, so the test ends here.
    if (golden.isEmpty())
        return;

    bool ok = false;
    const auto loaded = load_bytes(golden, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(loaded->count(), 1);
    // Checked before the bytes are: a field lost in both reading and writing could hide in equal
    // output, but not in a comparison with the set that was filled in.
    EXPECT_TRUE(loaded->tasks[0]->setting->is_equal(*task->setting));
    EXPECT_EQ(loaded->save_to_bytes().toStdString(), golden.toStdString());
}

// Feeds one rq_params element at a time to a task already in state_before and checks what it
// became. For example "state" = "2" on a task in state 0 ends as state 4 with a warning, since a
// render cannot still be running after a load, while "9" is refused and leaves state 6 as it was.
TEST(RenderQueueFile, TaskParameterValues)
{
    const struct {
        const char* what;
        uint32_t state_before;
        const char* key;
        const char* value;
        // A row with "" does not check the log at all; it does not claim that nothing was logged.
        const char* log; // "" for none
        uint32_t state;
        // -1 stands for "not set". The two points treat 0 differently: an in point of 0 is the
        // same as none and becomes -1, an out point of 0 means the first frame and stays 0.
        int32_t in, out;
        // A result is accepted according to the state the task has when the element is read, so in
        // a file the state has to come before the results.
        bool silent_set;
    } cases[] = {
        {"running loads canceled", 0, "state", "2", "WARNING : Task with pause or progress at load, set to cancel", 4, -1, -1, false},
        {"paused loads canceled", 0, "state", "3", "WARNING : Task with pause or progress at load, set to cancel", 4, -1, -1, false},
        {"state out of range", 6, "state", "9", "Invalid state value : 9", 6, -1, -1, false},
        {"state not a number", 6, "state", "done", "Invalid state value : done", 6, -1, -1, false},
        {"in point 0 is none", 0, "in_point", "0", "", 0, -1, -1, false},
        {"out point 0 is kept", 0, "out_point", "0", "", 0, -1, 0, false},
        {"negative out point", 0, "out_point", "-4", "", 0, -1, -1, false},
        {"result while waiting", 0, "analyse_is_silent_track", "YES",
            "WARN XML : Node analyse_is_silent_track found but invalid state", 0, -1, -1, false},
        {"result when done", 6, "analyse_is_silent_track", "YES", "", 6, -1, -1, true},
        {"unknown key", 0, "colour", "red", "Unknown params task : colour", 0, -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RqTask task(nullptr, "/nonexistent/a.mov", nullptr);
        task.state = c.state_before;
        testsupport::LogLines log;
        task.read_rq_params_xml(attributes({{"k", c.key}, {"v", c.value}}));
        if (*c.log) {
            EXPECT_TRUE(log.has(c.log)) << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(task.state, c.state);
        EXPECT_EQ(task.in_point, c.in);
        EXPECT_EQ(task.out_point, c.out);
        EXPECT_EQ(task.analyse_is_silent_track->is_set(), c.silent_set);
    }
}

// Pins the code of each layout in both directions. The codes are stored in users' queue files, so
// changing one would make old files load with another layout.
TEST(RenderQueueFile, AudioLayoutCodes)
{
    const struct {
        uint32_t layout;
        const char* code;
    } cases[] = {{AudioChannelLayout_Mono, "0"}, {AudioChannelLayout_Stereo, "1"},
        {AudioChannelLayout_DualStereo, "2"}, {AudioChannelLayout_5_1, "3"}, {AudioChannelLayout_7_1, "4"}};
    for (const auto& c : cases) {
        RqTask task(nullptr, "/nonexistent/a.mov", nullptr);
        task.audio_layout = c.layout;
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        task.write_xml(writer);
        EXPECT_TRUE(bytes.contains(QByteArray("k=\"audio_layout\" v=\"") + c.code + "\"")) << c.code;
        RqTask read(nullptr, "/nonexistent/a.mov", nullptr);
        // Starts from a value that is no layout in the table, so a reader that ignored the element
        // could not pass by luck.
        read.audio_layout = 99;
        read.read_rq_params_xml(attributes({{"k", "audio_layout"}, {"v", c.code}}));
        EXPECT_EQ(read.audio_layout, c.layout);
    }
}

// Checks the attribute readers of tracks and channels alone, without a task. itr is required and
// must not be negative; enable may be left out and then counts as on. A channel needs both ch and
// map, and a refused element leaves map at 0.
TEST(RenderQueueFile, AudioMappingAttributes)
{
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> attributes;
        bool ok;
        bool enable;
        // On a refused element itr stays 0, which is also a valid index, so a caller has to look
        // at the return value and not at the number.
        uint32_t itr;
    } tracks[] = {
        {{{"itr", "2"}}, true, true, 2},
        {{{"itr", "1"}, {"enable", "false"}}, true, false, 1},
        {{{"itr", "1"}, {"enable", "YES"}}, true, true, 1},
        {{{"itr", "1"}, {"enable", "yes"}}, true, false, 1},
        {{{"enable", "YES"}}, false, true, 0},
        {{{"itr", "-1"}}, false, true, 0},
    };
    for (const auto& c : tracks) {
        ParseAudioTrack track;
        EXPECT_EQ(track.read_xml_attributes(attributes(c.attributes)), c.ok);
        EXPECT_EQ(track.enable, c.enable);
        EXPECT_EQ(track.itr, c.itr);
    }
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> attributes;
        bool ok;
        // A mask with one bit for each source channel: 48 is 16 + 32, bits 4 and 5. The last row
        // is 2 to the power of 32, one more than 32 bits can hold, and is refused instead of being
        // cut to 0 silently.
        uint64_t map;
    } channels[] = {
        {{{"ch", "1"}, {"map", "48"}}, true, 48},
        {{{"ch", "1"}}, false, 0},
        {{{"ch", "x"}, {"map", "3"}}, false, 0},
        {{{"ch", "0"}, {"map", "4294967296"}}, false, 0},
    };
    for (const auto& c : channels) {
        ParseAudioChannel channel;
        EXPECT_EQ(channel.read_xml_attributes(attributes(c.attributes)), c.ok);
        EXPECT_EQ(channel.map, c.map);
    }
}

// A queue file around the given task elements.
QByteArray queue_file(const QString& tasks)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n" + tasks + "</root>\n").toUtf8();
}

// The source is pasted in without escaping, so paths given here must not hold quotes, '&' or '<'.
// Every element gets the same uuid, which is fine as long as a test looks up tasks by position.
QString task_element(const QString& source, const QString& inside)
{
    return "<task filepath=\"" + source + "\">\n<rq_params k=\"uuid\" v=\"{u}\"/>\n" + inside + "</task>\n";
}

TEST(RenderQueueFile, AudioTracksOfTheMainAndExternalInputs)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    const QString source = prores_pcm();
    const QString first = wav("ext_first.wav", 2);
    const QString second = wav("ext_second.wav", 2);
    // One track switched off, with mask 8 on output channel 0. Both values differ from what the
    // checks find on a track left alone, so it is visible which input the element was applied to.
    const QString tracks = "<audio_track itr=\"0\" enable=\"false\"><audio_ch ch=\"0\" map=\"8\"/></audio_track>";
    {
        // Both external inputs load: the tracks of the second apply to it.
        const QString xml = task_element(source,
            "<main_file_in>" + tracks + "</main_file_in>"
            "<ext_wav_in filepath=\"" + first + "\"><audio_track itr=\"0\"><audio_ch ch=\"1\" map=\"16\"/></audio_track></ext_wav_in>"
            "<ext_wav_in filepath=\"" + second + "\">" + tracks + "</ext_wav_in>");
        // The ch attribute picks the entry of channel_masks and map is its value: ch 1 with map 16
        // must appear as channel_masks[1] == 16 on the first external input and nowhere on the
        // second.
        const auto queue = load_bytes(queue_file(xml));
        ASSERT_EQ(queue->count(), 1);
        const RqTask& task = *queue->tasks[0];
        ASSERT_EQ(task.ext_wav_inputs.size(), 2);
        EXPECT_FALSE(task.main_input->info->audio_tracks[0].selected);
        EXPECT_EQ(task.main_input->info->audio_tracks[0].channel_masks[0], 8u);
        EXPECT_TRUE(task.ext_wav_inputs[0]->info->audio_tracks[0].selected);
        EXPECT_EQ(task.ext_wav_inputs[0]->info->audio_tracks[0].channel_masks[1], 16u);
        EXPECT_FALSE(task.ext_wav_inputs[1]->info->audio_tracks[0].selected);
        EXPECT_EQ(task.ext_wav_inputs[1]->info->audio_tracks[0].channel_masks[0], 8u);
    }
    {
        // The first external file is gone: the second becomes the first
        // input; the tracks of the failed element find no input.
        testsupport::LogLines log;
        const QString xml = task_element(source,
            "<ext_wav_in filepath=\"/nonexistent/gone.wav\">" + tracks + "</ext_wav_in>"
            "<ext_wav_in filepath=\"" + second + "\">" + tracks + "</ext_wav_in>");
        const auto queue = load_bytes(queue_file(xml));
        ASSERT_EQ(queue->count(), 1);
        const RqTask& task = *queue->tasks[0];
        // The remaining file moves to index 0. Its own tracks must still reach it, so tracks
        // cannot be matched by the position of the element in the file.
        ASSERT_EQ(task.ext_wav_inputs.size(), 1);
        EXPECT_FALSE(task.ext_wav_inputs[0]->info->audio_tracks[0].selected);
        // When the tracks of the missing file are read no external input exists yet, so the index
        // of the latest one is -1. It is logged and skipped, not used on the list.
        EXPECT_TRUE(log.has("Invalid index wav in : -1"));
    }
}

// Two mono tracks start in a channel each, as stereo; the mapping and
// layout a queue file keeps (both tracks summed into mono, as a user set
// them) stay as they were set, written back the same.
TEST(RenderQueueFile, AStoredMappingStaysOverTheDefaultOne)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString source = movie("two_mono.mov", "25", "-c:v prores_ks", mono_tracks(2));
    // A task made without a queue file gives the defaults to compare with: mask 1 for the first
    // track and 2 for the second, one bit each, so left and right stay apart.
    const RqTask fresh(nullptr, source, nullptr);
    ASSERT_TRUE(fresh.load_error.isEmpty()) << fresh.load_error.toStdString();
    EXPECT_EQ(fresh.main_input->info->audio_tracks[0].channel_masks[0], 1u);
    EXPECT_EQ(fresh.main_input->info->audio_tracks[1].channel_masks[0], 2u);
    EXPECT_EQ(fresh.audio_layout, uint32_t(AudioChannelLayout_Stereo));

    // Mask 1 on output channel 0 for both tracks sums them into one channel. This differs from the
    // default only in the second track, whose mask would otherwise be 2.
    const QString summed = "<audio_track itr=\"0\"><audio_ch ch=\"0\" map=\"1\"/></audio_track>"
                           "<audio_track itr=\"1\"><audio_ch ch=\"0\" map=\"1\"/></audio_track>";
    const QString xml = task_element(source, "<rq_params k=\"audio_layout\" v=\"0\"/><main_file_in>" + summed +
                                                 "</main_file_in>");
    const auto queue = load_bytes(queue_file(xml));
    ASSERT_EQ(queue->count(), 1);
    const RqTask& task = *queue->tasks[0];
    EXPECT_EQ(task.main_input->info->audio_tracks[0].channel_masks[0], 1u);
    EXPECT_EQ(task.main_input->info->audio_tracks[1].channel_masks[0], 1u);
    // The stored mono layout also has to win: two mono tracks alone would lead to stereo.
    EXPECT_EQ(task.audio_layout, uint32_t(AudioChannelLayout_Mono));
    // The text typed above has no enable attribute and must come back identical, so a track that
    // is on is written without one.
    EXPECT_EQ(main_tracks_xml(task), QByteArray(summed.toUtf8()));
}

// Elements in the wrong parent are logged and passed over, and reading goes on behind them. The
// file holds a task parameter before any task, then a setting and an interpretation directly in
// the task, and last a setting in its right place.
TEST(RenderQueueFile, ElementsOutOfPlaceAreSkipped)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString source = prores_pcm();
    testsupport::LogLines log;
    const QString xml = "<rq_params k=\"state\" v=\"6\"/>" +
                        task_element(source,
                            "<params k=\"vid_chunks\" v=\"3\"/>"
                            "<media_src_interpret k=\"alpha_mode\" v=\"2\"/>"
                            "<setting><params k=\"vid_chunks\" v=\"12\"/></setting>");
    const auto queue = load_bytes(queue_file(xml));
    ASSERT_EQ(queue->count(), 1);
    EXPECT_TRUE(log.has("No rq task for params load"));
    EXPECT_TRUE(log.has("Params node outside setting"));
    EXPECT_TRUE(log.has("media_src_interpret outside main file in"));
    // 12 comes from the element inside setting. A 3 here would mean the misplaced one was applied.
    EXPECT_EQ(queue->tasks[0]->setting->vid_chunks, 12u);
    EXPECT_EQ(queue->tasks[0]->main_input->interpretation->alpha_mode, 0u);
}

// A file that ends in the middle of the third task, as after an interrupted copy, gives the two
// whole tasks before it. The incomplete one is dropped entirely instead of being kept half filled.
TEST(RenderQueueFile, AFileCutInsideATaskKeepsTheTasksBeforeIt)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString source = prores_pcm();
    auto queue = new_queue();
    for (int i = 0; i < 3; ++i)
        queue->tasks << new RqTask(nullptr, source, nullptr);
    const QByteArray saved = queue->save_to_bytes();
    const qsizetype third = saved.lastIndexOf("<task ");
    // The cut falls 20 characters after the start of "<setting>", which is 9 long, so 11
    // characters into its content. The third task is then open, with its path and some parameters
    // already read.
    const QByteArray cut = saved.left(saved.indexOf("<setting>", third) + 20);

    QTemporaryDir dir;
    const QString path = dir.filePath("vantorel_renderqueue.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cut);
    file.close();

    testsupport::LogLines log;
    auto loaded = new_queue();
    loaded->load_from_file(path);
    EXPECT_TRUE(log.has("Error reading xml : "));
    ASSERT_EQ(loaded->count(), 2);
    EXPECT_EQ(loaded->tasks[1]->uuid, queue->tasks[1]->uuid);
    // The next save would drop the third task: the file read is kept, and
    // the user is told where.
    EXPECT_EQ(file_bytes(path + ".bak"), cut);
    EXPECT_TRUE(loaded->unread_notice.startsWith("Fail to read render queue file : " + path + " : Error reading xml : "))
        << loaded->unread_notice.toStdString();
    EXPECT_TRUE(loaded->unread_notice.endsWith("\nIts content is kept in : " + path + ".bak"));
    // Saving writes the two remaining tasks over the damaged file. The copy must still be the
    // damaged content afterwards, since it is now the only place with the third task.
    ASSERT_TRUE(loaded->save_to_file(path));
    EXPECT_EQ(file_bytes(path + ".bak"), cut);
}

// A second damaged queue file is kept beside the first one's copy, which
// it never replaces.
TEST(RenderQueueFile, EachDamagedFileIsKeptUnderANameOfItsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vantorel_renderqueue.xml");
    // Both texts end inside a tag, so both fail to parse, and they differ so that the copies can
    // be told apart.
    const QByteArray damaged[] = {"<root>\n<task filepath=", "<root>\n<rq_params k="};
    const char* const kept_in[] = {".bak", ".bak1"};
    for (int i = 0; i < 2; ++i) {
        // The same path is overwritten with the next damaged content, as if the program's file had
        // been spoiled a second time. The first copy exists by then, so the second has to take the
        // next free name.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged[i]);
        file.close();
        auto loaded = new_queue();
        loaded->load_from_file(path);
        EXPECT_TRUE(loaded->unread_notice.endsWith("\nIts content is kept in : " + path + kept_in[i]))
            << loaded->unread_notice.toStdString();
    }
    EXPECT_EQ(file_bytes(path + ".bak"), damaged[0]);
    EXPECT_EQ(file_bytes(path + ".bak1"), damaged[1]);
}

// A file over the limit is refused by its size before any task is read, but it is handled like a
// damaged one: copied aside, with a notice to the user. One byte over is enough, here 65537
// against a limit of 65536.
TEST(RenderQueueFile, AFileLargerThanTheLimitIsNotReadButKept)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString source = prores_pcm();
    // The program's own limit is far larger; the rule is the same.
    constexpr qint64 kLimit = 64 * 1024;
    auto queue = new_queue();
    queue->tasks << new RqTask(nullptr, source, nullptr);
    // A queue that would load its task, padded by a comment past the limit.
    const QByteArray saved = queue->save_to_bytes();
    QTemporaryDir dir;
    const QString path = dir.filePath("vantorel_renderqueue.xml");
    // The closing tag is taken off and put back behind the padding, so the file stays valid XML.
    // Size is then the only reason left to refuse it.
    testsupport::write_padded_xml(path.toStdString(), saved.left(saved.indexOf("</root>")).toStdString(), "</root>\n",
                                  kLimit + 1);
    auto loaded = new_queue();
    loaded->max_file_bytes = kLimit;
    loaded->load_from_file(path);
    EXPECT_EQ(loaded->count(), 0);
    EXPECT_TRUE(testsupport::same_file_bytes(path.toStdString(), (path + ".bak").toStdString()));
    EXPECT_EQ(loaded->unread_notice, "Fail to read render queue file : " + path +
                                         " : file too large : " + QString::number(kLimit + 1) + " bytes (at most " +
                              QString::number(kLimit) + " bytes)\n"
                                         "Its content is kept in : " + path + ".bak");
    // A file read whole leaves nothing to tell.
    ASSERT_TRUE(queue->save_to_file(path));
    // The same queue object loads again, so this also shows that the notice of an earlier load is
    // cleared and does not stay after a good one.
    loaded->load_from_file(path);
    EXPECT_EQ(loaded->count(), 1);
    EXPECT_TRUE(loaded->unread_notice.isEmpty());
}

// Long texts from a file are shortened before they reach the log. Two ways in are tried, the
// attributes of a misplaced element and the path of a missing source, each with 300000 characters.
TEST(RenderQueueFile, DebugLinesShowOnlyTheStartOfLongTexts)
{
    testsupport::LogLines log;
    const QByteArray long_value(300000, 'v');
    load_bytes(queue_file(QString::fromLatin1("<params k=\"vid_chunks\" v=\"" + long_value + "\"/>"
                                              "<task filepath=\"/missing/" + long_value + ".mov\"/>")));
    ASSERT_TRUE(log.has("No rq task for setting params load params ; Attributes : "));
    ASSERT_TRUE(log.has("Fail to load : /missing/vvvvv"));
    // The bound leaves room for the fixed words of a line around the shortened text. On failure
    // only the first 80 characters are printed, so that the report stays readable too.
    for (const QString& line : log.lines())
        EXPECT_LE(line.size(), 1100) << line.left(80).toStdString();
}

// Neither case counts as an error: a missing file is what a first start finds, and a task with an
// empty or absent filepath is skipped while the read as a whole succeeds.
TEST(RenderQueueFile, LoadingWithoutAFileOrWithoutATask)
{
    QTemporaryDir dir;
    testsupport::LogLines log;
    auto queue = new_queue();
    queue->load_from_file(dir.filePath("none.xml"));
    EXPECT_TRUE(log.has("No renderqueue xml"));
    bool ok = false;
    const auto loaded = load_bytes(queue_file("<task filepath=\"\"><rq_params k=\"state\" v=\"6\"/></task><task/>"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(loaded->count(), 0);
    EXPECT_TRUE(log.has("No filepath for task"));
}

// Saving does not create the missing folder, so it fails. The reason has to name the path, because
// that is all the user gets to find the problem.
TEST(RenderQueueFile, AFailedWriteNamesThePathAndLeavesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing_folder/vantorel_renderqueue.xml");
    QString error;
    EXPECT_FALSE(new_queue()->save_to_file(path, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

// Follows a finished task through the loss and return of its source: loaded while the file is
// away, saved and loaded again, reset too early, then reset once the file is back. At no point may
// the tracks, WAV files, custom path or out point be lost.
TEST(RenderQueueFile, ASourceMovedAwayKeepsItsTaskWhole)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    QTemporaryDir dir;
    const QString source = dir.filePath("clip.mov");
    const QString parked = dir.filePath("parked.mov");
    // Works on copies, because the movies and WAV files of the helpers are shared with other tests
    // and must not be renamed.
    ASSERT_TRUE(QFile::copy(prores_pcm(), source));
    const QString wav_path = dir.filePath("clip_voice.wav");
    ASSERT_TRUE(QFile::copy(wav("moved_voice.wav", 2), wav_path));

    auto queue = new_queue();
    queue->tasks << finished_task(source, {wav_path});
    const QByteArray saved = queue->save_to_bytes();
    const RqTask& original = *queue->tasks[0];

    ASSERT_TRUE(QFile::rename(source, parked));
    testsupport::LogLines log;
    const auto loaded = load_bytes(saved);
    ASSERT_EQ(loaded->count(), 1);
    RqTask& kept = *loaded->tasks[0];
    EXPECT_TRUE(log.has("Fail to load : " + source));
    EXPECT_EQ(kept.uuid, original.uuid);
    EXPECT_EQ(kept.state, uint32_t(RqTaskState_Done));
    EXPECT_EQ(kept.get_blocking_error(), "Missing file : " + source);
    EXPECT_EQ(loaded->next_task_to_run(), nullptr);
    // A done task would not be picked anyway, so it is set to waiting to show that the missing
    // file alone keeps it from running. It goes back to done afterwards, or the bytes compared
    // below would differ in the state.
    loaded->set_state_by_uuids(RqTaskState_Waiting, {kept.uuid});
    EXPECT_EQ(loaded->next_task_to_run(), nullptr);
    loaded->set_state_by_uuids(RqTaskState_Done, {kept.uuid});

    // Saved and read again while the file is away: nothing is lost.
    EXPECT_EQ(loaded->save_to_bytes(), saved);
    const auto again = load_bytes(loaded->save_to_bytes());
    EXPECT_EQ(again->save_to_bytes(), saved);

    // A reset while the file is still away changes nothing of its inputs.
    again->reset_tasks_status({0});
    EXPECT_EQ(again->tasks[0]->get_blocking_error(), "Missing file : " + source);

    // The file is back: a reset makes it a normal task again.
    ASSERT_TRUE(QFile::rename(parked, source));
    // The reset reads the source again and applies what was kept from the file. It works on the
    // same task object, so the reference taken above stays valid, as the pointer comparison at the
    // end confirms.
    const QList<RqTask*> reset = loaded->reset_tasks_status({0});
    ASSERT_EQ(reset.size(), 1);
    EXPECT_EQ(kept.state, uint32_t(RqTaskState_Waiting));
    EXPECT_TRUE(kept.get_blocking_error().isEmpty()) << kept.get_blocking_error().toStdString();
    // Nothing is held back any more: the values kept from the file are in the real inputs and
    // outputs now, which the next checks go through.
    EXPECT_FALSE(kept.unloaded.active);
    EXPECT_EQ(main_tracks_xml(kept), main_tracks_xml(original));
    EXPECT_EQ(kept.main_input->interpretation->alpha_mode, 2u);
    EXPECT_EQ(kept.get_ext_wav_paths(), QStringList{wav_path});
    EXPECT_EQ(kept.hap_outputs[0]->custom_path, QDir::tempPath() + "/custom_movie");
    EXPECT_EQ(kept.out_point, 0);
    EXPECT_EQ(loaded->next_task_to_run(), &kept);
}

// What a task shows and runs with, once its sources are read.
QStringList facts_of(RqTask& task)
{
    // All facts become texts in a fixed order, so two tasks can be compared in one step and a
    // failure prints the values that differ. Joining with '|' keeps one fact in one entry, however
    // many lines it has.
    QStringList facts = {task.load_error, task.get_blocking_error(), task.get_src_display_name(),
        QString::number(task.in_point), QString::number(task.out_point), QString::number(task.audio_layout),
        QString::number(task.audio_channels_in), QString::number(task.audio_channels_out),
        QString::number(task.codec_used), QString::number(task.smart_render), QString::number(task.has_video_target),
        QString::number(task.unloaded.active), task.get_src_info_lines().join('|'),
        task.get_ext_wav_paths().join('|'), task.get_output_paths().join('|'), main_tracks_xml(task)};
    // Adds one entry for each external input, so a different number of inputs also shows as a
    // different length of the list.
    for (const QStringList& lines : task.get_ext_wav_info_lines())
        facts << lines.join('|');
    return facts;
}

// A queue read with its tasks' sources left unread writes the same file as
// one read with them, before and after they are read; once read, each task
// is what the read with its sources made of it: a movie with external WAV
// files and every element set, a frame range on a movie and on a sequence,
// a WAV file alone, a source gone away.
TEST(RenderQueueFile, SourcesReadAfterTheTasksGiveTheTasksReadWithThem)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    QTemporaryDir dir;
    // A copy that is deleted after the save but before both loads, so both ways of reading meet
    // the same missing file.
    const QString gone = dir.filePath("gone.mov");
    ASSERT_TRUE(QFile::copy(prores_pcm(), gone));
    auto queue = new_queue();
    queue->tasks << finished_task(prores_pcm(), {wav("later_a.wav", 1), wav("later_b.wav", 2)});
    auto* ranged = new RqTask(nullptr, h264_pcm(), nullptr);
    ranged->set_in_point(3);
    ranged->set_out_point(9);
    ranged->set_audio_layout(AudioChannelLayout_Mono);
    validate_task(*ranged);
    queue->tasks << ranged;
    auto* sequence = new RqTask(nullptr, png_sequence("later_seq", 7, 12, -1), nullptr);
    sequence->set_in_point(2);
    validate_task(*sequence);
    queue->tasks << sequence;
    queue->tasks << new RqTask(nullptr, wav("later_alone.wav", 6), nullptr);
    queue->tasks << finished_task(gone, {});
    const QByteArray saved = queue->save_to_bytes();
    ASSERT_TRUE(QFile::remove(gone));

    const auto now = load_bytes(saved);
    const QByteArray written = now->save_to_bytes();
    EXPECT_EQ(written, saved);

    auto later = new_queue();
    QXmlStreamReader reader(saved);
    // ReadLater builds the tasks from the XML alone. Their stored values wait in the task until
    // read_task_sources() applies them.
    ASSERT_TRUE(later->load_from_xml(reader, TaskSources::ReadLater));
    ASSERT_EQ(later->count(), now->count());
    for (const RqTask* task : later->tasks)
        EXPECT_TRUE(task->sources_unread());
    // Saving before any source was read has to give the full file, or quitting early would lose
    // the tracks and outputs of the tasks not reached yet.
    EXPECT_EQ(later->save_to_bytes(), written);
    for (qsizetype i = 0; i < later->count(); ++i) {
        SCOPED_TRACE(i);
        RqTask& task = *later->tasks[i];
        // Probed elsewhere, as the background does, or on the spot.
        read_task_sources(task, i % 2 ? new MediaInfoObj(nullptr, task.get_main_input_path(), ProbeOptions{})
                                      : nullptr);
        EXPECT_FALSE(task.sources_unread());
        // Compared with the task read together with its sources, so the two ways of loading cannot
        // drift apart unnoticed.
        EXPECT_EQ(facts_of(task), facts_of(*now->tasks[i]));
    }
    EXPECT_EQ(later->save_to_bytes(), written);
    // The ranges are also checked as plain numbers, in case both ways of loading lost them alike.
    EXPECT_EQ(later->tasks[1]->in_point, 3);
    EXPECT_EQ(later->tasks[2]->in_point, 2);
    EXPECT_EQ(later->tasks[4]->get_blocking_error(), "Missing file : " + gone);
}

// The source disappears while the task is loaded, and a reset then finds it missing. The task must
// keep the tracks and custom path it had, so that a save made in that condition still restores
// them once the file is back.
TEST(RenderQueueFile, AResetThatLosesTheSourceKeepsTheInputs)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    QTemporaryDir dir;
    const QString source = dir.filePath("vanishing.mov");
    ASSERT_TRUE(QFile::copy(prores_pcm(), source));
    auto queue = new_queue();
    queue->tasks << finished_task(source, {});
    // Taken before the reset, since the reset reads the source anew and the task's own inputs can
    // no longer serve as the reference.
    const QByteArray tracks = main_tracks_xml(*queue->tasks[0]);
    ASSERT_TRUE(QFile::remove(source));
    queue->reset_tasks_status({0});
    EXPECT_TRUE(queue->tasks[0]->has_blocking_error());
    const QByteArray saved = queue->save_to_bytes();
    EXPECT_TRUE(saved.contains("main_file_in"));
    EXPECT_TRUE(saved.contains("custom_path"));

    ASSERT_TRUE(QFile::copy(prores_pcm(), source));
    const auto loaded = load_bytes(saved);
    ASSERT_EQ(loaded->count(), 1);
    EXPECT_EQ(main_tracks_xml(*loaded->tasks[0]), tracks);
}

} // namespace

