// Whole conversions through HAPProcessTask: what ffprobe and ffmpeg read in
// the movies made from several kinds of source, the PCM carried over, smart
// rendering and multi-crop, failing frames, stops and pauses, the names the
// finished files get, and the reports of the graphical mode.

#include "engine/output_publication.h"
#include "queue/hap_process_task.h"

#include "container/mov_reader.h"
#include "engine/main_loop.h"
#include "engine/output_files.h"
#include "engine/output_graph.h"
#include "engine/output_writers.h"
#include "platform/file_sync.h"
#include "queue/pool_tasks.h"
#include "queue/process_setup.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "tests/qstring_print.h"
#include "tests/queue/global_pool_threads.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <climits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace moviesources;
using testsupport::capture;

namespace {

// End states as the numbers the jobs report. In the tests below 2 stands for running and 3 for
// paused, and LoopJob takes 5 as a stop request. WindowSide::end_state relies on the order of the
// values: it counts 4, and 6 and above, as ends.
constexpr uint32_t kCanceled = 4;
constexpr uint32_t kDone = 6;
constexpr uint32_t kDoneWarnings = 7;
constexpr uint32_t kError = 8;

// The edit is made on a copy and reaches the task in one step through apply_setting, so the task's
// own setting is not half changed while `edit` runs.
void edit_setting(RqTask& task, const std::function<void(Setting&)>& edit)
{
    Setting copy(nullptr, *task.setting);
    edit(copy);
    task.apply_setting(copy);
}

// A task of `source` whose outputs go to `folder` as "<stem>", "<stem>_1"...
std::unique_ptr<RqTask> make_task(const QString& source, const QString& folder, const QString& stem,
                                  const std::function<void(Setting&)>& edit = {})
{
    auto task = std::make_unique<RqTask>(nullptr, source, nullptr);
    if (edit)
        edit_setting(*task, edit);
    // Validated before the outputs are counted, because the edit may have changed their number: in
    // multi-crop mode there is one movie for each zone.
    validate_task(*task);
    const qsizetype outputs = task->get_all_outputs().size();
    // The first output gets the bare stem and the later ones a number: "zone" with three outputs
    // gives zone.x, zone_1.x and zone_2.x. The ending is only a filler, since the finished files
    // carry their own, as in zone.mov.
    for (qsizetype n = 0; n < outputs; ++n)
        set_custom_out_path(*task, folder + "/" + stem + (n ? QString("_%1").arg(n) : QString()) + ".x", uint32_t(n));
    // Validated again because the custom paths were set after the first pass; only then are the
    // final paths worked out, which the tests read from the task before they start it.
    validate_task(*task);
    task->resolve_output_paths();
    return task;
}

// Runs a job in console mode to its end; returns the states it reported.
struct ConsoleRun {
    // In the order they were reported, so the last one is the end state. Empty if the job reported
    // none.
    std::vector<uint32_t> states;
    QStringList logs;
};

// Keeps the states and log lines a job sends while it runs. The slots run on the thread that
// emits, while the test reads from its own, so both sides take the mutex. The slots hold a bare
// pointer to the recorder: it must stay alive until the job has ended.
class StateRecorder {
public:
    void attach(BaseProcessTask* job)
    {
        // A direct connection records a state at the moment it is sent. A queued one would need a
        // running event loop, which the console tests do not have while they wait for the job.
        QObject::connect(
            job, &BaseProcessTask::processTask_update_state, job,
            [this](const ProcessingStateObj* state, const QString&) {
                const std::lock_guard<std::mutex> lock(mutex);
                states.push_back(state->state);
                // The signal hands over the state object and its receiver deletes it. A second
                // receiver that also deletes must not be connected to the same job, or the object
                // would be freed twice.
                delete state;
            },
            Qt::DirectConnection);
        QObject::connect(
            job, &BaseProcessTask::processTask_have_new_logs, job,
            [this](const QStringList& lines, const QString&) {
                const std::lock_guard<std::mutex> lock(mutex);
                logs << lines;
            },
            Qt::DirectConnection);
    }
    // Returns a copy made under the lock, so the caller can go through it while the job goes on
    // reporting.
    std::vector<uint32_t> get_states()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
    QStringList get_logs()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return logs;
    }
    // Gives 0 until the first report. No test waits for 0, so a polling loop just goes on.
    uint32_t last_state()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return states.empty() ? 0 : states.back();
    }

private:
    std::mutex mutex;
    std::vector<uint32_t> states;
    QStringList logs;
};

// Polls for up to 6000 times 10 ms, about a minute. It sleeps without running the event loop, so
// it does not suit a job that waits for a call delivered to this thread. ASSERT_FALSE needs a
// function that returns void, and it leaves only this helper, not the test that called it.
void wait_until_finished(BaseProcessTask* job)
{
    for (int i = 0; i < 6000 && job->is_running(); ++i)
        QThread::msleep(10);
    ASSERT_FALSE(job->is_running()) << "the job did not end";
}

// The recorder is attached before the start so that the first state is not missed. `during` is
// called on the test's thread while the job runs, to pause or stop it, and may be empty. States
// and logs are read only after the job has ended, when the lists no longer change.
ConsoleRun run_console(RqTask& task, const std::function<void(HAPProcessTask&, StateRecorder&)>& during = {})
{
    ConsoleRun run;
    HAPProcessTask job(nullptr, &task);
    // A job that could not be set up says so in its error text right after construction; tests
    // that expect this build the job themselves.
    EXPECT_TRUE(job.get_error_text().isEmpty()) << job.get_error_text().toStdString();
    StateRecorder recorder;
    recorder.attach(&job);
    job.set_console_mode();
    job.start();
    if (during)
        during(job, recorder);
    wait_until_finished(&job);
    run.states = recorder.get_states();
    run.logs = recorder.get_logs();
    // The console program reads the end state from the job itself.
    if (!run.states.empty()) {
        EXPECT_EQ(job.get_state(), run.states.back());
    }
    return run;
}

// Gives 0 for a run that reported nothing. That matches none of the end states above, so a
// comparison with one of them fails.
uint32_t end_state(const ConsoleRun& run)
{
    return run.states.empty() ? 0 : run.states.back();
}

// With -count_frames, nb_read_frames is the number of frames ffprobe really read and not a number
// taken from the file's header. The answer has one "key=value" on a line, such as "codec_name=hap"
// and then "width=64", and the tests search it as text. The path stands in single quotes, so it
// must not contain one.
std::string probe(const QString& path, const std::string& entries, const std::string& select = "v:0")
{
    return capture("ffprobe -v error -select_streams " + select + " -count_frames -show_entries stream=" + entries +
                   " -of default=noprint_wrappers=1 '" + path.toStdString() + "'");
}

// Decodes the whole file and throws the pictures and sound away. Only errors are printed, and they
// are sent to the captured output, so an empty string means that decoding had nothing to report.
std::string decode_errors(const QString& path)
{
    return capture("ffmpeg -v error -nostdin -i '" + path.toStdString() + "' -f null - 2>&1");
}

// The format names both the raw container and, after "pcm_", the codec: "s16le" gives "-f s16le
// -c:a pcm_s16le". Channels are interleaved in the result. Error text is dropped, so a failed run
// shows only as too few bytes.
std::vector<uint8_t> extract_pcm(const QString& path, const std::string& format)
{
    const std::string out = capture("ffmpeg -v error -nostdin -i '" + path.toStdString() + "' -map 0:a:0 -f " +
                                    format + " -c:a pcm_" + format + " - 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Files left in a folder, hidden ones included.
QStringList folder_entries(const QString& folder)
{
    // Hidden files count because an output has a name with a leading dot and the ending .part
    // until it is finished: a temporary file left behind makes the comparison fail. Sorting by
    // name lets the tests compare with a fixed list. Folders are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString movie_source(const QString& name, const std::string& rate, const std::string& codec,
                     const std::string& audio, double seconds)
{
    return movie(name, rate, codec, audio, seconds);
}

// ---------------------------------------------------------------------------
// End to end

CropItem* zone(QObject* parent, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t transform = 0)
{
    // The parent owns the item, so the caller must keep it alive as long as the zones are in use.
    // The reset comes first because it would overwrite the values set after it. The four crop
    // fields are left, top, width and height; transform 1 turns the picture, so that a 32x24 zone
    // comes out as 24x32.
    auto* item = new CropItem(parent);
    item->reset_to_origin_and_size();
    item->crop_1 = x;
    item->crop_2 = y;
    item->crop_3 = w;
    item->crop_4 = h;
    item->transform = transform;
    return item;
}


// One conversion and the facts ffprobe must report of its result. The texts are searched for in
// the answer of probe(), so they are written the way ffprobe prints them; `size` covers two lines,
// which works because the height follows the width directly.
struct EndToEndCase {
    const char* name;
    // A function and not a path, so that a source is made only when its case is reached, inside
    // the trace that names the case.
    std::function<QString()> source;
    uint32_t codec; // HAPCodec
    const char* tag;
    const char* size;
    const char* rate;
    const char* frames;
    const char* duration;
};

// Each case converts one source into a folder of its own, checks that the movie is the only file
// there, compares what ffprobe reads and at last decodes the whole movie. The durations follow
// from frames and rate: 50 frames at 25 per second last 2 s, 12 pictures last 0.48 s and a single
// one 0.04 s.
TEST(HAPProcessTask, ConvertsSourcesToPlayableHapMovies)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const std::vector<EndToEndCase> cases = {
        {"prores_pcm", [] { return movie_source("e2e_prores.mov", "25", "-c:v prores_ks", stereo_tracks(1), 2.0); },
         HAPCodec_HAP, "Hap1", "width=64\nheight=48", "25/1", "50", "2.000000"},
        {"h264_mp4", [] { return movie_source("e2e_h264.mp4", "30", "-c:v libx264 -pix_fmt yuv420p", "", 1.0); },
         HAPCodec_HAPQ, "HapY", "width=64\nheight=48", "30/1", "30", "1.000000"},
        {"png_alpha", [] { return png_sequence("e2e_alpha", 1, 12, -1); }, HAPCodec_HAPA, "Hap5",
         "width=32\nheight=32", "25/1", "12", "0.480000"},
        {"png_alpha_hapq", [] { return png_sequence("e2e_alpha", 1, 12, -1); }, HAPCodec_HAPQA, "HapM",
         "width=32\nheight=32", "25/1", "12", "0.480000"},
        {"png_alpha_only", [] { return png_sequence("e2e_alpha", 1, 12, -1); }, HAPCodec_HAPAlphaOnlyFromAlpha, "HapA",
         "width=32\nheight=32", "25/1", "12", "0.480000"},
        {"shorter_than_a_half", [] { return png_sequence("e2e_short", 1, 1, -1); }, HAPCodec_HAP, "Hap5",
         "width=32\nheight=32", "25/1", "1", "0.040000"},
        {"hap_source", [] { return movie_source("e2e_hap.mov", "25", "-c:v hap -format hap_q", "", 1.0); },
         HAPCodec_HAP, "Hap1", "width=64\nheight=48", "25/1", "25", "1.000000"},
    };
    for (const EndToEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = c.source();
        ASSERT_FALSE(source.isEmpty());
        QTemporaryDir out;
        auto task = make_task(source, out.path(), "out", [&](Setting& s) { s.vid_codec_hap = c.codec; });
        ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
        const ConsoleRun run = run_console(*task);
        EXPECT_EQ(end_state(run), kDone) << run.logs.join("\n").toStdString();
        const QString movie_path = out.path() + "/out.mov";
        ASSERT_TRUE(QFile::exists(movie_path)) << folder_entries(out.path()).join(",").toStdString();
        EXPECT_EQ(folder_entries(out.path()), QStringList{"out.mov"});
        const std::string facts =
            probe(movie_path, "codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames,duration");
        // The newline at the end of the searched text makes the match exact: a longer codec name
        // that begins with "hap" would not pass.
        EXPECT_NE(facts.find("codec_name=hap\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << facts;
        EXPECT_NE(facts.find(c.size), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("nb_read_frames=") + c.frames), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("duration=") + c.duration), std::string::npos) << facts;
        EXPECT_EQ(decode_errors(movie_path), "");
    }
}

// ---------------------------------------------------------------------------
// Audio carried over

// The first audio track of `path` as raw samples of `format` (s16le, s24le).
std::vector<uint8_t> pcm_of(const QString& path, const std::string& format)
{
    return extract_pcm(path, format);
}

// Converts the same four seconds to 16 and to 24 bits and compares every sample with the source.
// It works only because nothing may alter the sound on the way: no gain is set and the rate stays
// as it is.
TEST(HAPProcessTask, CarriesPcmSamplesExactly)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    // 100 frames at 25 fps: four seconds, 192000 samples at 48 kHz.
    const QString source = movie_source("pcm_4s.mov", "25", "-c:v prores_ks", stereo_tracks(1), 4.0);
    ASSERT_FALSE(source.isEmpty());
    const std::vector<uint8_t> original = pcm_of(source, "s16le");
    // 4 s at 48000 per second make 192000 samples for each channel; with 2 channels of 2 bytes
    // that is 768000 bytes. The 24-bit case below expects 192000 * 2 * 3 = 1152000.
    ASSERT_EQ(original.size(), size_t(192000) * 2 * 2);

    struct Case {
        const char* name;
        uint32_t quantif;
        const char* format;
        uint32_t bytes;
    };
    const Case cases[] = {{"s16", AudioSetting_Quantif_16, "s16le", 2}, {"s24", AudioSetting_Quantif_24, "s24le", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        auto task = make_task(source, out.path(), "out", [&](Setting& s) {
            s.aud_quantif = c.quantif;
            // The rate of the source, set so that no resampling changes the samples.
            s.aud_frequency = AudioSetting_Frequency_48000;
        });
        const ConsoleRun run = run_console(*task);
        ASSERT_EQ(end_state(run), kDone) << run.logs.join("\n").toStdString();
        const QString movie_path = out.path() + "/out.mov";
        EXPECT_NE(probe(movie_path, "nb_read_frames").find("nb_read_frames=100"), std::string::npos);
        const std::string audio = probe(movie_path, "codec_name,sample_rate,channels,duration_ts", "a:0");
        EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
        // In the audio track's own time units of 1/48000 s, so 192000 is exactly the four seconds
        // of the source.
        EXPECT_NE(audio.find("duration_ts=192000"), std::string::npos) << audio;
        const std::vector<uint8_t> written = pcm_of(movie_path, c.format);
        ASSERT_EQ(written.size(), size_t(192000) * 2 * c.bytes);
        // Counted instead of checked one by one, so a wrong conversion gives one failure with a
        // number and not hundreds of thousands of lines.
        size_t mismatches = 0;
        // Runs over the samples of both channels, 384000 in all, because the source has two bytes
        // for each.
        for (size_t i = 0; i < original.size() / 2; ++i) {
            const uint8_t* w = &written[i * c.bytes];
            // Bytes are little endian. In 24 bits the old sample moves up by one byte over a zero
            // low byte: 0x1234, stored as 34 12, must come back as 00 34 12.
            const bool same = c.bytes == 2 ? (w[0] == original[2 * i] && w[1] == original[2 * i + 1])
                                           : (w[0] == 0 && w[1] == original[2 * i] && w[2] == original[2 * i + 1]);
            mismatches += same ? 0 : 1;
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(decode_errors(movie_path), "");
    }
}

// ---------------------------------------------------------------------------
// Smart rendering and multi-crop

std::string decoded_hashes(const QString& path)
{
    // A framemd5 line holds stream, dts, pts, duration, size and hash. Lines that start with # are
    // headers and are removed, and only fields 5 and 6 are kept, so two movies compare by their
    // pictures even if their time stamps are written differently. There is one line for each
    // frame.
    return capture("ffmpeg -v error -nostdin -i '" + path.toStdString() +
                   "' -map 0:v:0 -f framemd5 - 2>&1 | grep -v '^#' | cut -d, -f5,6");
}

// The source already has the texture format that is asked for, Hap Q, which is what lets the
// frames be copied. The pictures are compared after decoding, and the mode is then checked on a
// process built from the same task.
TEST(HAPProcessTask, SmartRenderingCopiesTheHapFrames)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const QString source = movie_source("smart_hapq.mov", "25", "-c:v hap -format hap_q", "", 1.0);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    auto task = make_task(source, out.path(), "out", [](Setting& s) {
        s.vid_codec_hap = HAPCodec_HAPQ;
        s.vid_enable_smart_render = true;
    });
    // Checked before the run: if the task had fallen back to a normal conversion, the note would
    // say why and the comparison below would fail for a less clear reason.
    ASSERT_TRUE(task->is_smart_render()) << task->smart_render_note.toStdString();
    const ConsoleRun run = run_console(*task);
    ASSERT_EQ(end_state(run), kDone) << run.logs.join("\n").toStdString();
    const QString movie_path = out.path() + "/out.mov";
    // The textures are carried over as they are (the HAP frames may be
    // packed in other chunks): a texture encoded again from decoded pixels
    // would not give the same pictures.
    const std::string copied = decoded_hashes(movie_path);
    // One line for each of the 25 frames. Without this count, two failed decodings with equal
    // output would pass the comparison that follows.
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 25);
    EXPECT_EQ(copied, decoded_hashes(source));
    // The process built for the task has no decoder to pixels: the trees
    // run in smart mode.
    HapProcess* p = new_hap_process();
    fill_hap_process(p, *task);
    EXPECT_EQ(p->video_mode, kVideoModeSmartRender);
    free_hap_process(&p);
}

// Three zones of one 64x48 picture become three movies in the order of the zones. The second is
// turned, so its 32x24 gives 24x32, and the third overlaps the first, which is allowed. Every
// movie must have all 25 frames.
TEST(HAPProcessTask, MulticropWritesOneMoviePerZone)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const QString source = movie_source("multicrop.mov", "25", "-c:v prores_ks", stereo_tracks(1), 1.0);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    // Owns the zones. It is declared before the task and so destroyed after it, which keeps the
    // zones alive for as long as the task exists.
    QObject owner;
    auto task = make_task(source, out.path(), "zone", [&](Setting& s) {
        s.set_crop_mode(CropModeEffective_Multicrop);
        s.set_multicrop_items({zone(&owner, 0, 0, 32, 24), zone(&owner, 32, 0, 32, 24, 1), zone(&owner, 8, 8, 48, 16)});
        s.naming_video_hap->naming_mask = "[src_name]_[crop_index]";
    });
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    const ConsoleRun run = run_console(*task);
    ASSERT_EQ(end_state(run), kDone) << run.logs.join("\n").toStdString();
    const char* sizes[] = {"width=32\nheight=24", "width=24\nheight=32", "width=48\nheight=16"};
    EXPECT_EQ(folder_entries(out.path()), (QStringList{"zone.mov", "zone_1.mov", "zone_2.mov"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString path = out.path() + (i ? QString("/zone_%1.mov").arg(i) : QString("/zone.mov"));
        const std::string facts = probe(path, "codec_name,width,height,nb_read_frames");
        EXPECT_NE(facts.find(sizes[i]), std::string::npos) << facts;
        EXPECT_NE(facts.find("nb_read_frames=25"), std::string::npos) << facts;
        EXPECT_EQ(decode_errors(path), "");
    }
}

// ---------------------------------------------------------------------------
// Failures, stops and pauses

// Overwrites the start of video sample `index` of a movie (a ProRes frame
// loses its header); every sample where `index` is negative.
void damage_video_sample(const QString& path, int index)
{
    // Asks for the byte position of each video packet in the file, one number on a line.
    const std::string rows = capture("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 '" +
                                     path.toStdString() + "'");
    std::vector<long long> positions;
    size_t at = 0;
    // Splits the text into numbers: "36\n2100\n" gives 36 and 2100. A last row without a newline
    // is taken too: `end` is then npos, substr stops at the end of the text and the loop breaks
    // after it.
    while (at < rows.size()) {
        const size_t end = rows.find('\n', at);
        const std::string row = rows.substr(at, end - at);
        if (!row.empty())
            positions.push_back(std::stoll(row));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // Index 10 needs at least 11 samples. A negative index becomes 0 here, so damaging every
    // sample needs at least one.
    ASSERT_GT(positions.size(), size_t(std::max(index, 0)));
    // Opened for reading and writing together, which keeps the content. Opening for writing alone
    // would empty the file.
    std::fstream file(path.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
    // Written over the old bytes without inserting any: the file keeps its length, and the
    // positions in its index still point to the samples.
    const std::string garbage(16, '\xff');
    for (size_t i = 0; i < positions.size(); ++i) {
        // For index 10 only the eleventh position is written to; a negative index lets all of them
        // through.
        if (index >= 0 && i != size_t(index))
            continue;
        file.seekp(positions[i]);
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
}

// A source none of whose frames decodes fails the task at its last frame,
// which leaves no file; a damaged frame in a source that decodes is held
// and named on one warning line.
TEST(HAPProcessTask, FailingFrameEndsInErrorWithoutFiles)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const QString clean = movie_source("damaged.mov", "25", "-c:v prores_ks", stereo_tracks(1), 2.0);
    ASSERT_FALSE(clean.isEmpty());
    QTemporaryDir work;
    const QString source = work.filePath("damaged.mov");
    // Both damaged movies start as copies of the same clean source, which itself stays unchanged.
    ASSERT_TRUE(QFile::copy(clean, source));
    const QString held = work.filePath("held.mov");
    ASSERT_TRUE(QFile::copy(clean, held));
    damage_video_sample(source, -1);
    damage_video_sample(held, 10);
    QTemporaryDir out;
    auto task = make_task(source, out.path(), "out");
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    const ConsoleRun run = run_console(*task);
    EXPECT_EQ(end_state(run), kError);
    // All 50 frames are damaged, yet only one error line may appear. Frames count from 0, so 2 s
    // at 25 per second end with frame 49, the one the line must name.
    const QStringList errors = run.logs.filter("ERROR Processing video : frame ");
    ASSERT_EQ(errors.size(), 1) << run.logs.join("\n").toStdString();
    EXPECT_TRUE(errors[0].startsWith("ERROR Processing video : frame 49 : ")) << errors[0].toStdString();
    EXPECT_EQ(folder_entries(out.path()), QStringList{});

    auto held_task = make_task(held, out.path(), "held");
    const ConsoleRun held_run = run_console(*held_task);
    EXPECT_EQ(end_state(held_run), uint32_t(RqTaskState_DoneWithWarnings));
    // Sample 10 at 25 frames per second lies at 10 / 25 = 0.40 s, the time given in the warning.
    EXPECT_EQ(held_run.logs.filter("WARNING Video file : Damaged source : 1 packet passed over at 0.40 s").size(), 1)
        << held_run.logs.join("\n").toStdString();
    EXPECT_EQ(folder_entries(out.path()), QStringList{"held.mov"});
}

// A movie FFmpeg reads, cut where its first frame past 60 % of the bytes
// begins while its index (written first) still promises 50 frames: the
// frames that came make the movie, the task is done with warnings and its
// log names the frames that never came.
TEST(HAPProcessTask, TruncatedSourceIsDoneWithWarningsNamingTheMissingFrames)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    // The faststart flag puts the index in front of the frames. At the end of the file it would be
    // lost with the cut, and the movie could not be opened at all.
    const QString whole = movie_source("truncated.mov", "25", "-c:v mpeg4 -movflags +faststart", "", 2.0);
    ASSERT_FALSE(whole.isEmpty());
    testsupport::Bytes bytes = testsupport::read_file(whole.toStdString());
    const QStringList starts =
        QString::fromStdString(capture("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 '" +
                                       whole.toStdString() + "'"))
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(starts.size(), 50);
    int kept = 0;
    // Counts the frames that begin within the first 60 % of the bytes. The one at position `kept`
    // is the first beyond that mark, and cutting at its start leaves frames 0 to kept - 1 whole.
    // If 30 frames begin before the mark, the file ends where frame 30 would start.
    while (kept < 50 && starts[kept].toULongLong() < bytes.size() * 6 / 10)
        ++kept;
    // At least one frame must be missing, and starts[kept] on the next line needs an index below
    // 50.
    ASSERT_LT(kept, 50);
    bytes.resize(starts[kept].toULongLong());
    QTemporaryDir work;
    const QString source = work.filePath("cut.mov");
    testsupport::write_file(source.toStdString(), bytes);

    QTemporaryDir out;
    auto task = make_task(source, out.path(), "out");
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    const ConsoleRun run = run_console(*task);
    EXPECT_EQ(end_state(run), kDoneWarnings) << run.logs.join("\n").toStdString();
    // Compared with the whole log, so no other line may appear. With 30 frames kept the line says
    // 20 missing frames : [30-49].
    EXPECT_EQ(run.logs, QStringList{QString("WARNING Video file : %1 missing frames : [%2-49]").arg(50 - kept).arg(kept)});
    EXPECT_EQ(probe(out.path() + "/out.mov", "nb_read_frames"), "nb_read_frames=" + std::to_string(kept) + "\n");
}

// Two ways to fail before any frame is converted. A bad crop shows only once the job runs, as an
// error state with one log line; a missing source shows already when the job is built.
TEST(HAPProcessTask, SetUpFailuresLeaveNothingBehind)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString clean = movie_source("setup_fail.mov", "25", "-c:v prores_ks", stereo_tracks(1), 1.0);
    ASSERT_FALSE(clean.isEmpty());
    {
        SCOPED_TRACE("a multi-crop zone outside the picture");
        QTemporaryDir out;
        QObject owner;
        auto task = make_task(clean, out.path(), "zone", [&](Setting& s) {
            s.set_crop_mode(CropModeEffective_Multicrop);
            // The picture is 64 wide and the second zone reaches from 62 to 94. The first zone is
            // valid, but the task must fail as a whole and not write that movie.
            s.set_multicrop_items({zone(&owner, 0, 0, 32, 24), zone(&owner, 62, 0, 32, 24)});
        });
        const ConsoleRun run = run_console(*task);
        EXPECT_EQ(end_state(run), kError);
        EXPECT_EQ(run.logs, QStringList{"Fatal error : Fail to create process. Invalid crop found in multicrop mode"});
        EXPECT_EQ(folder_entries(out.path()), QStringList{});
    }
    {
        SCOPED_TRACE("a source gone before the start");
        QTemporaryDir work;
        QTemporaryDir out;
        const QString source = work.filePath("gone.mov");
        ASSERT_TRUE(QFile::copy(clean, source));
        // The task is made while the file still exists, so it is the construction of the job that
        // must notice the loss. The job is not started; its error text must equal the one stored
        // in the task.
        auto task = make_task(source, out.path(), "out");
        ASSERT_TRUE(QFile::remove(source));
        HAPProcessTask job(nullptr, task.get());
        EXPECT_FALSE(job.get_error_text().isEmpty());
        EXPECT_EQ(job.get_error_text(), task->load_error);
    }
}

TEST(HAPProcessTask, AudioOnlySourceGivesItsWavFile)
{
    REQUIRE_TOOLS("sox", "ffmpeg");
    // Below half scale: the float-to-S16 writer scales by 32767, so louder
    // samples come back one step lower.
    const QString source = make("audio_only.wav", "sox -n -r 48000 -c 2 -b 16 OUT synth 0.2 sine 440 vol 0.4");
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    auto task = make_task(source, out.path(), "out", [](Setting& s) {
        // No picture, no sound for a movie to carry, but a WAV file: the three settings together
        // leave the WAV as the only output.
        s.vid_enable_video = false;
        s.aud_embed_in_hap = false;
        s.aud_write_wav_file = true;
    });
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    const QStringList wavs = task->get_wav_output_paths();
    ASSERT_EQ(wavs.size(), 1);
    const ConsoleRun run = run_console(*task);
    ASSERT_EQ(end_state(run), kDone) << run.logs.join("\n").toStdString();
    EXPECT_EQ(folder_entries(out.path()), QStringList{QFileInfo(wavs[0]).fileName()});
    const std::vector<uint8_t> original = extract_pcm(source, "s16le");
    // 0.2 s at 48000 per second are 9600 samples, with 2 channels of 2 bytes each 38400 bytes.
    EXPECT_EQ(original.size(), size_t(9600) * 2 * 2);
    const std::vector<uint8_t> written = extract_pcm(wavs[0], "s16le");
    EXPECT_EQ(written.size(), original.size());
    // Ends as the index of the first byte that differs, or as the full size when there is none, so
    // a failure tells where the sound begins to go wrong.
    size_t first_diff = 0;
    while (first_diff < written.size() && first_diff < original.size() && written[first_diff] == original[first_diff])
        ++first_diff;
    // Exact equality holds because of the low volume. A sample of 13107, 0.4 of full scale, times
    // 32767/32768 is 13106.6 and rounds back to 13107, while 20000 would give 19999.39 and come
    // back as 19999.
    EXPECT_EQ(first_diff, original.size());
}

TEST(HAPProcessTask, StopLeavesNoFileAndPauseKeepsEveryFrame)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const QString source = movie_source("pause.mov", "25", "-c:v prores_ks", stereo_tracks(1), 4.0);
    ASSERT_FALSE(source.isEmpty());
    // Polls the last reported state for up to 3000 times 5 ms, 15 s. Only the newest report is
    // looked at, so it is meant for a state that lasts, such as a pause that holds until the test
    // ends it.
    auto wait_for_state = [](StateRecorder& recorder, uint32_t state) {
        for (int i = 0; i < 3000 && recorder.last_state() != state; ++i)
            QThread::msleep(5);
        return recorder.last_state() == state;
    };
    {
        SCOPED_TRACE("stop while paused");
        QTemporaryDir out;
        auto task = make_task(source, out.path(), "out");
        // The stop comes after the pause has been reported, so it must wake a job that is sitting
        // in its pause and not one between two frames.
        const ConsoleRun run = run_console(*task, [&](HAPProcessTask& job, StateRecorder& recorder) {
            job.ask_pause();
            EXPECT_TRUE(wait_for_state(recorder, 3));
            job.ask_stop();
        });
        EXPECT_EQ(end_state(run), kCanceled);
        EXPECT_EQ(folder_entries(out.path()), QStringList{});
    }
    {
        SCOPED_TRACE("pause and resume");
        QTemporaryDir out;
        auto task = make_task(source, out.path(), "out");
        const ConsoleRun run = run_console(*task, [&](HAPProcessTask& job, StateRecorder& recorder) {
            job.ask_pause();
            EXPECT_TRUE(wait_for_state(recorder, 3));
            // Holds the pause for a while, so that the job really stands still before it goes on.
            QThread::msleep(250);
            job.ask_resume();
        });
        // The exact history of the job: running, paused, running again, done. A pause reported
        // twice or a resume left out would fail here.
        EXPECT_EQ(run.states, (std::vector<uint32_t>{2, 3, 2, kDone}));
        const QString movie_path = out.path() + "/out.mov";
        EXPECT_NE(probe(movie_path, "nb_read_frames").find("nb_read_frames=100"), std::string::npos);
        // Besides the 100 frames the sound must be unchanged: samples lost or repeated around the
        // pause would show in this comparison.
        EXPECT_EQ(extract_pcm(movie_path, "s16le"), extract_pcm(source, "s16le"));
        EXPECT_EQ(decode_errors(movie_path), "");
    }
}

// ---------------------------------------------------------------------------
// Final names

TEST(HAPProcessTask, NameTakenDuringTheRunMovesToTheNextFreeOne)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const QString source = movie_source("taken.mov", "25", "-c:v prores_ks", stereo_tracks(1), 1.0);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    auto task = make_task(source, out.path(), "out", [](Setting& s) { s.aud_write_wav_file = true; });
    ASSERT_EQ(task->get_hap_output_paths(), QStringList{out.path() + "/out.mov"});
    const QStringList wavs = task->get_wav_output_paths();
    ASSERT_EQ(wavs.size(), 1);
    // Someone else creates the movie's name after the paths were picked.
    {
        // The block closes the file before the run, so its text is on disk when the job looks for
        // a name.
        QFile other(out.path() + "/out.mov");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("other");
    }
    const ConsoleRun run = run_console(*task);
    EXPECT_EQ(end_state(run), kDoneWarnings);
    const QStringList moved = run.logs.filter("WARNING Output file : ");
    ASSERT_EQ(moved.size(), 1) << run.logs.join("\n").toStdString();
    EXPECT_TRUE(moved[0].contains(out.path() + "/out_1.mov"));
    // The other file is untouched; ours took the next name, which the
    // console task stores as the output's render path.
    QFile other(out.path() + "/out.mov");
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("other"));
    EXPECT_EQ(task->get_hap_output_paths(), QStringList{out.path() + "/out_1.mov"});
    // Only the taken name moves on. The WAV file keeps its path and does not follow the movie to
    // the number 1.
    EXPECT_EQ(task->get_wav_output_paths(), wavs);
    EXPECT_NE(probe(out.path() + "/out_1.mov", "codec_name").find("codec_name=hap"), std::string::npos);
    EXPECT_TRUE(QFile::exists(wavs[0]));
    // Temporary names start with a dot, so an empty list means that both files were renamed and
    // none left behind.
    const QStringList hidden = folder_entries(out.path()).filter(QRegularExpression("^\\."));
    EXPECT_EQ(hidden, QStringList{});
}

TEST(HAPProcessTask, PublishNeverReplacesAnEntry)
{
    QTemporaryDir dir;
    const std::string final_path = dir.filePath("clip.mov").toStdString();
    struct Case {
        const char* name;
        // What is in the folder before the call; a name that ends in "/" is made as a folder.
        QStringList existing;
        // Paths that are not on disk but must be passed over as if they were. With clip.mov
        // present and clip_1.mov reserved, the result is clip_2.mov.
        QStringList reserved;
        const char* expected;
    };
    const Case cases[] = {
        {"free", {}, {}, "clip.mov"},
        {"taken", {"clip.mov"}, {}, "clip_1.mov"},
        {"taken and next reserved", {"clip.mov"}, {dir.filePath("clip_1.mov")}, "clip_2.mov"},
        {"folder in the way", {"clip.mov/"}, {}, "clip_1.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same folder, so everything is removed first, hidden files and folders
        // with content included.
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            std::filesystem::remove_all(dir.filePath(name).toStdString());
        for (const QString& name : c.existing) {
            if (name.endsWith('/')) {
                QDir(dir.path()).mkdir(name.chopped(1));
            } else {
                QFile f(dir.filePath(name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("old");
            }
        }
        // publish_output_file gets only the final path and finds the temporary file by its name.
        // The test must therefore write to the very path that process_temporary_path gives for it.
        const std::filesystem::path temporary = process_temporary_path(final_path.c_str());
        testsupport::write_file(temporary, {1, 2, 3});
        const std::string written = publish_output_file(final_path, c.reserved);
        EXPECT_EQ(written, dir.filePath(c.expected).toStdString());
        // The bytes 1, 2, 3 identify the new file, and the text "old" below identifies the one
        // that was there, so a replaced file would be noticed on either side.
        EXPECT_EQ(testsupport::read_file(written), (testsupport::Bytes{1, 2, 3}));
        EXPECT_FALSE(std::filesystem::exists(temporary));
        for (const QString& name : c.existing) {
            if (!name.endsWith('/')) {
                EXPECT_EQ(testsupport::read_file(dir.filePath(name).toStdString()), (testsupport::Bytes{'o', 'l', 'd'}));
            }
        }
    }
    // Without its temporary file nothing is renamed.
    EXPECT_NE(testsupport::thrown_text([&] { publish_output_file(dir.filePath("none.mov").toStdString(), {}); })
                  .find("Fail to rename output file : "),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Durability of the finished files

// Each call of the flush hook during a conversion: the file or folder it
// was given, by the name it had then, and the names in the output folder.
struct SyncSeen {
    bool folder = false;
    QString path;
    QStringList visible; // the folder's entries not hidden
};

// The flush hook is a plain function and can reach only globals. The mutex guards the list while
// the job's threads add to it. The folder is set before the hook goes in and does not change
// during the run, so it is read without the lock.
std::mutex g_sync_mutex;
std::vector<SyncSeen> g_sync_seen;
QString g_sync_folder;

// Notes the state of things just before the flush and then does the real fsync, whose result is
// passed on, so the conversion behaves as it would without the hook. The listing leaves hidden
// files out, so a file shows up only once it has its final name.
int watch_sync(int descriptor)
{
    struct stat st {};
    fstat(descriptor, &st);
    const QString path = QString::fromStdString(testsupport::descriptor_path(descriptor));
    const QStringList visible = QDir(g_sync_folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    {
        const std::lock_guard<std::mutex> lock(g_sync_mutex);
        g_sync_seen.push_back({S_ISDIR(st.st_mode), path, visible});
    }
    return ::fsync(descriptor);
}

// A file must be flushed before it gets its final name, or a crash could leave that name on
// incomplete data. The folder must be flushed after, because flushing a file does not by itself
// make its new name durable. The hook's record is checked for both, in this order.
TEST(HAPProcessTask, FinishedFilesReachTheDiskBeforeTheirNameAndTheNameAfter)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString source = movie_source("durable.mov", "25", "-c:v prores_ks", stereo_tracks(1), 0.4);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    auto task = make_task(source, out.path(), "out", [](Setting& s) { s.aud_write_wav_file = true; });
    const QStringList finals = task->get_hap_output_paths() + task->get_wav_output_paths();
    ASSERT_EQ(finals.size(), 2);
    g_sync_folder = out.path();
    // Emptied before the hook goes in and read after the previous one is back and the job has
    // ended, so this test needs no lock here.
    g_sync_seen.clear();
    const platform::SyncCall previous = platform::set_sync_call(&watch_sync);
    const ConsoleRun run = run_console(*task);
    platform::set_sync_call(previous);
    ASSERT_EQ(end_state(run), kDone) << run.logs.join("\n").toStdString();

    // Paths are compared as text with those the hook saw for open descriptors, so links in the
    // path of the temporary folder are resolved first.
    const QString folder = QFileInfo(out.path()).canonicalFilePath();
    for (const QString& final_path : finals) {
        SCOPED_TRACE(final_path.toStdString());
        const QString name = QFileInfo(final_path).fileName();
        const QString temporary =
            folder + "/" + QString::fromStdString(process_temporary_path(final_path.toStdString().c_str()).filename().string());
        // The file is flushed while it still has its temporary name...
        const auto file_sync = std::find_if(g_sync_seen.begin(), g_sync_seen.end(),
                                            [&](const SyncSeen& seen) { return !seen.folder && seen.path == temporary; });
        ASSERT_NE(file_sync, g_sync_seen.end());
        EXPECT_FALSE(file_sync->visible.contains(name));
        // ...and the folder once the final name is there.
        const auto folder_sync = std::find_if(file_sync, g_sync_seen.end(), [&](const SyncSeen& seen) {
            return seen.folder && seen.path == folder && seen.visible.contains(name);
        });
        EXPECT_NE(folder_sync, g_sync_seen.end());
    }
}

// The id of a process that has ended and been reaped.
int64_t ended_pid()
{
    // The child leaves by _exit, so none of the exit handlers it shares with the test program run.
    // The parent must wait for it: until then the ended child still holds its number, and a check
    // for a running process would find it.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return int64_t(child);
}

// A conversion clears its output folder of temporary files whose process has ended. Such a file is
// hidden and named after a movie or WAV file, then a process number, then .part. The names that
// must stay each break one part of this rule.
TEST(HAPProcessTask, LeftoversOfEndedConversionsGoAndEverythingElseStays)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString source = movie_source("leftovers.mov", "25", "-c:v prores_ks", stereo_tracks(1), 0.2);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    const QString dead = QString::number(ended_pid());
    const QString alive = QString::number(getpid());
    struct Entry {
        QString name;
        bool stays;
    };
    // The second entry must go although this task writes no such file, so leftovers of other
    // outputs are cleared too. Among those that stay, one has a letter after the process number,
    // one has text after .part, and the last has nothing in front of its .mov ending.
    const std::vector<Entry> entries = {
        {".out.mov." + dead + ".part", false},
        {".old clip.wav." + dead + ".part", false},
        {".earlier.mov." + alive + ".part", true}, // this process is running
        {".init.mov.1.part", true},                // so is the first process
        {".notes.txt." + dead + ".part", true},    // not a movie or WAV file
        {"out.mov." + dead + ".part", true},       // not hidden
        {".out.mov." + dead + "x.part", true},
        {".out.mov." + dead + ".part.keep", true},
        {".mov." + dead + ".part", true},
    };
    for (const Entry& entry : entries) {
        QFile f(out.filePath(entry.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left");
    }
    // A folder named like a leftover is not a file of ours either.
    ASSERT_TRUE(QDir(out.path()).mkdir(".dir.mov." + dead + ".part"));

    auto task = make_task(source, out.path(), "out");
    const ConsoleRun run = run_console(*task);
    ASSERT_EQ(end_state(run), kDone) << run.logs.join("\n").toStdString();
    for (const Entry& entry : entries)
        EXPECT_EQ(QFile::exists(out.filePath(entry.name)), entry.stays) << entry.name.toStdString();
    EXPECT_TRUE(QFileInfo(out.filePath(".dir.mov." + dead + ".part")).isDir());
    EXPECT_TRUE(QFile::exists(out.filePath("out.mov")));
}

// ---------------------------------------------------------------------------
// Graphical mode

// What the main window receives, in arrival order (queued to this thread).
class WindowSide : public QObject {
public:
    // Only a State event fills `state` and only a Logs event fills `lines`; for Progress the
    // arrival alone counts.
    enum Kind { State, Logs, Progress };
    struct Event {
        Kind kind;
        uint32_t state;
        QStringList lines;
    };
    // The receiver lives on the test's thread and the job emits from its own, so Qt queues the
    // calls. They run one after the other, in the order sent, and only while the test runs its
    // event loop; `events` therefore needs no lock. The state and progress objects are deleted
    // here, by their receiver.
    explicit WindowSide(BaseProcessTask& job)
    {
        connect(&job, &BaseProcessTask::processTask_update_state, this,
                [this](const ProcessingStateObj* obj, const QString&) {
                    events.push_back({State, obj->state, {}});
                    delete obj;
                });
        connect(&job, &BaseProcessTask::processTask_have_new_logs, this,
                [this](const QStringList& lines, const QString&) { events.push_back({Logs, 0, lines}); });
        connect(&job, &BaseProcessTask::processTask_update_progress, this,
                [this](const ProgressTaskInfo* info, const QString&) {
                    events.push_back({Progress, 0, {}});
                    delete info;
                });
    }
    // Searches from the back, because log and progress events follow the end state. Gives 0 while
    // no end has arrived, so it can be polled.
    uint32_t end_state() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == State && (it->state == kCanceled || it->state >= kDone))
                return it->state;
        return 0;
    }
    std::vector<Event> events;
};

// The window relies on the order of the last three reports: end state, log lines, progress. The
// name that is already taken is what makes sure there is a log line at the end.
TEST(HAPProcessTaskWindow, EndStateThenLastLogsThenLastProgress)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString source = movie_source("window.mov", "25", "-c:v prores_ks", stereo_tracks(1), 1.0);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    auto task = make_task(source, out.path(), "out");
    {
        // A name taken meanwhile gives a log line right before the end.
        QFile other(out.path() + "/out.mov");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    HAPProcessTask job(nullptr, task.get());
    ASSERT_TRUE(job.get_error_text().isEmpty());
    WindowSide window(job);
    job.start();
    // Waits with the event loop running, since the reports are queued to this thread. That the job
    // has ended does not mean that they have all arrived, hence the second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.is_running(); }, 60000));
    // The end state comes queued from the task thread.
    (void)QTest::qWaitFor([&] { return window.end_state() == kDoneWarnings; }, 10000);
    // The thread has ended: whatever it (wrongly) sent after is posted too.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window.end_state(), kDoneWarnings);
    // Three events are needed, or n - 3 below would wrap around to a huge index.
    ASSERT_GE(window.events.size(), size_t(3));
    const size_t n = window.events.size();
    EXPECT_EQ(window.events[n - 3].kind, WindowSide::State);
    EXPECT_EQ(window.events[n - 2].kind, WindowSide::Logs);
    EXPECT_EQ(window.events[n - 1].kind, WindowSide::Progress);
    EXPECT_FALSE(window.events[n - 2].lines.filter("WARNING Output file : ").isEmpty());
    // In graphical mode the task keeps the path picked by the window.
    EXPECT_EQ(task->get_hap_output_paths(), QStringList{out.path() + "/out.mov"});
    EXPECT_TRUE(QFile::exists(out.path() + "/out_1.mov"));
}

// A task that needs its analysis results validated by the GUI thread.
std::unique_ptr<RqTask> analysed_task(const QString& folder)
{
    const QString source = movie_source("handover.mov", "25", "-c:v prores_ks", stereo_tracks(1), 1.0);
    auto task = make_task(source, folder, "out", [](Setting& s) { s.aud_gain_mode = AudioSetting_GainMode_Loudness; });
    // Loudness gain needs the sound to be measured before the conversion, and handing over that
    // result is what the tests below are about. If the task needed no analysis, they would wait
    // for a call that never comes.
    EXPECT_TRUE(task->needs_analysis());
    return task;
}

// Runs `before_delivery` on the GUI thread when the first call queued to the
// application object is about to be delivered, then lets the call run.
class HandOverCatcher : public QObject {
public:
    explicit HandOverCatcher(std::function<void()> before_delivery)
        : before(std::move(before_delivery))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~HandOverCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!caught && watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) {
            // Set before the callback runs, so a further queued call that arrives while the
            // callback waits for the job cannot start it a second time.
            caught = true;
            before();
        }
        // Returning false lets the event go on to its receiver; true would swallow the queued
        // call, and the test could not show that it finds the job gone.
        return false;
    }
    std::function<void()> before;
    bool caught = false;
};

TEST(HAPProcessTaskWindow, HandOverRunsOnTheGuiThreadAndGivesUpOnStop)
{
    REQUIRE_TOOLS("ffmpeg");
    {
        SCOPED_TRACE("validated by the running event loop");
        QTemporaryDir out;
        auto task = analysed_task(out.path());
        HAPProcessTask job(nullptr, task.get());
        WindowSide window(job);
        job.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job.is_running(); }, 60000));
        (void)QTest::qWaitFor([&] { return window.end_state() == kDone; }, 5000);
        EXPECT_EQ(window.end_state(), kDone);
        EXPECT_TRUE(QFile::exists(out.path() + "/out.mov"));
    }
    {
        SCOPED_TRACE("stop_and_wait while the task thread waits for the GUI thread");
        QTemporaryDir out;
        auto task = analysed_task(out.path());
        // Held by a pointer so that the catcher can destroy the job in the middle of the event
        // loop.
        auto job = std::make_unique<HAPProcessTask>(nullptr, task.get());
        // The hand-over is a call queued to the application object. When it
        // is about to be delivered, the task thread is waiting for it: there
        // the GUI thread waits for the job instead, and lets the call run
        // only once the job is gone.
        HandOverCatcher catcher([&] {
            QElapsedTimer timer;
            timer.start();
            // The task thread waits for a call that only this thread can deliver, and this thread
            // now waits for the task thread. That ends only if the hand-over gives up on a stop
            // request; otherwise both would wait forever.
            job->stop_and_wait();
            EXPECT_LT(timer.elapsed(), 5000);
            EXPECT_FALSE(job->is_running());
            job.reset();
        });
        job->start();
        // The flag is set first, but the callback runs within the same event, so by the time the
        // wait returns the job has been stopped and deleted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return catcher.caught; }, 60000));
        // The queued validation found the job gone and did nothing.
        EXPECT_EQ(job, nullptr);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(folder_entries(out.path()), QStringList{});
    }
}

// ---------------------------------------------------------------------------
// Pool of running tasks

// A job of many short frames that polls its requests like a conversion.
class LoopJob : public BaseProcessTask {
public:
    explicit LoopJob(const QString& id, uint32_t frames = 100000)
        : frame_total(frames)
    {
        uuid = id;
        step_names = {"Unknown", "AudioAnalyse", "VideoAnalyse", "VideoProcessing"};
    }
    ~LoopJob() override
    {
        // Must happen in this destructor: the thread runs this class's coreprocessfunc and uses
        // its members, so it has to end before they are destroyed.
        stop_and_wait();
        ++destroyed;
    }
    // Counts finished destructors over all jobs, so a test that uses it sets it to 0 first.
    static inline std::atomic<int> destroyed{0};
    uint32_t frame_total;

protected:
    void coreprocessfunc() override
    {
        begin_step(3);
        step_unit_count = frame_total;
        for (uint32_t i = 0; i < frame_total; ++i) {
            QThread::msleep(2);
            const uint32_t state = get_state();
            // The state already reads 3 when a pause is only asked for. Setting it again is how
            // the job reports that it has got there, before it goes to sleep. After a resume or a
            // stop the loop goes round, and the next frame sees a stop.
            if (state == 3) {
                set_state(3);
                wait_while_paused();
            } else if (state == 4 || state == 5) {
                set_state(4);
                break;
            }
        }
        // Also reached after a stop, so the end is reported on every path. Neither an error nor
        // warnings are claimed.
        end_process(false, false);
    }
};

bool wait_active_state(BaseProcessTask* job, uint32_t state)
{
    return QTest::qWaitFor([&] { return job->get_state() == state; }, 5000);
}

// Three endless jobs are paused, resumed, stopped and removed by name. Unknown and empty names are
// mixed in and must be passed over without keeping the call from the known ones.
TEST(PoolTasks, FindsPausesStopsAndRemovesByUuid)
{
    LoopJob::destroyed = 0;
    // Three jobs run at once here, whatever the number of processors.
    GlobalPoolThreads threads(3);
    {
        // The block ends the pool while the test can still count: one job is deleted by
        // remove_task and two by the pool's destructor. The thread count is put back only after
        // that.
        PoolTasks pool;
        EXPECT_FALSE(pool.has_active_task());
        for (const char* id : {"a", "b", "c"})
            pool.add_and_start(new LoopJob(id));
        EXPECT_TRUE(pool.has_active_task());
        EXPECT_EQ(pool.find_task("b"), pool.get_tasks()[1]);
        EXPECT_EQ(pool.find_task("zz"), nullptr);

        // An unknown uuid is skipped; the known one is asked to pause.
        pool.pause_tasks({"zz", "a"});
        EXPECT_EQ(pool.find_task("a")->get_state(), 3u);
        // A job already asked to pause is not counted again; a stop takes it.
        EXPECT_EQ(pool.pause_all(), (QStringList{"b", "c"}));
        ASSERT_TRUE(wait_active_state(pool.find_task("c"), 3));
        pool.find_task("c")->ask_resume();
        ASSERT_TRUE(wait_active_state(pool.find_task("c"), 2));

        pool.stop_tasks({"zz", "", "c"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pool.find_task("c")->is_running(); }, 5000));
        // Names only the jobs this call stopped: "c" has already ended and is left out, while "a"
        // is still paused and is included.
        EXPECT_EQ(pool.stop_all(), (QStringList{"a", "b"}));

        pool.remove_task("c");
        // The second call finds no "c" any more and must do nothing; the count of 1 below shows
        // that nothing else was deleted.
        pool.remove_task("c");
        EXPECT_EQ(pool.get_tasks().size(), 2);
        EXPECT_EQ(LoopJob::destroyed.load(), 1);
    }
    // The pool's end waits for and deletes the others.
    EXPECT_EQ(LoopJob::destroyed.load(), 3);
}

TEST(PoolTasks, QuitWhilePausedEndsTheJobCanceled)
{
    PoolTasks pool;
    auto* job = new LoopJob("paused");
    // The job reports its pause as it enters its pause loop; read on the
    // job's thread, where the report is made.
    std::atomic<bool> pause_reported{false};
    QObject::connect(
        job, &BaseProcessTask::processTask_update_state, job,
        [&pause_reported](const ProcessingStateObj* state, const QString&) {
            if (state->state == 3)
                pause_reported = true;
            delete state;
        },
        Qt::DirectConnection);
    // Started only after the slot is connected, so the report of the pause cannot be missed.
    pool.add_and_start(job);
    pool.pause_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->is_active() && job->get_state() == 3; }, 10000));
    // The state alone is not enough, as it reads 3 as soon as the pause is asked for. Only the
    // report shows that the job has reached its pause, which is the case to be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pause_reported.load(); }, 10000));
    QElapsedTimer timer;
    timer.start();
    pool.stop_all_and_wait();
    // Far below the 200 s that the frames would need, so the job must have been woken and not
    // waited out.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(job->is_running());
    EXPECT_FALSE(pool.has_active_task());
    // Stopping leaves the job in the pool's list, so `job` could still be used above; the pool
    // deletes it at its end.
    EXPECT_EQ(pool.get_tasks().size(), 1);
}

} // namespace

namespace {

// A loop job working on a given task object.
class TaskLoopJob : public LoopJob {
public:
    TaskLoopJob(const QString& id, const RqTask* t) : LoopJob(id), task_(t) {}
    const RqTask* get_task() const override { return task_; }

private:
    const RqTask* task_;
};

} // namespace

// Goes through the replacement of a job by a newer one with the same name while the old one is
// still in the list. Lookups by name, by live job and by task object then give different answers.
TEST(PoolTasks, JobsAreFoundByTaskObjectAndStoppedJobsAreNotLive)
{
    LoopJob::destroyed = 0;
    RqTask first(nullptr, QStringLiteral("/nonexistent/a.mov"), nullptr);
    RqTask twin(nullptr, QStringLiteral("/nonexistent/a.mov"), nullptr);
    twin.uuid = first.uuid;
    // Declared after the two tasks, so it is destroyed first and no job outlives the task it
    // points to.
    PoolTasks pool;
    auto* old_job = new TaskLoopJob(first.uuid, &first);
    pool.add_and_start(old_job);
    EXPECT_TRUE(pool.is_job_running(&first));
    EXPECT_FALSE(pool.is_job_running(&twin)); // same uuid, another object
    EXPECT_EQ(pool.find_live_task(first.uuid), old_job);

    // Asked to stop, the old job is no longer live; a newer job of the same
    // uuid is the one found.
    old_job->ask_stop();
    // Holds at once after the request, whether or not the thread of the old job has ended yet.
    EXPECT_EQ(pool.find_live_task(first.uuid), nullptr);
    auto* new_job = new TaskLoopJob(first.uuid, &twin);
    pool.add_and_start(new_job);
    EXPECT_EQ(pool.find_live_task(first.uuid), new_job);
    // The plain lookup takes the first job of that name in the list, even a stopped one. Code that
    // wants the job now at work must use find_live_task.
    EXPECT_EQ(pool.find_task(first.uuid), old_job);

    // Removing this very job leaves the other; a second removal is refused.
    EXPECT_TRUE(pool.remove_job(old_job));
    // The pointer no longer names a job in the list, so it may only be compared with the entries.
    EXPECT_FALSE(pool.remove_job(old_job));
    EXPECT_EQ(pool.get_tasks(), QList<BaseProcessTask*>({new_job}));

    // stop_and_remove ends the job of that object and waits for it.
    pool.stop_and_remove(&twin);
    EXPECT_TRUE(pool.get_tasks().isEmpty());
    EXPECT_FALSE(pool.is_job_running(&twin));
    // Counted while the pool still exists, so both jobs were deleted by the two removals and not
    // by the pool's end.
    EXPECT_EQ(LoopJob::destroyed.load(), 2);
}
