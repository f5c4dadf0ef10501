// Whole conversions through HAPProcessTask: what ffprobe and ffmpeg read in
// the movies made from several kinds of source, the PCM carried over, smart
// rendering and multi-crop, failing frames, stops and pauses, the names the
// finished files get, and the reports of the graphical mode.

#include "queue/hap_process_task.h"

#include "container/mov_reader.h"
#include "queue/main_loop.h"
#include "queue/output_files.h"
#include "queue/output_graph.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "tests/queue/qstring_print.h"
#include "tests/queue/queue_sources.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace queuesources;
using testsupport::capture;

namespace {

constexpr uint32_t kCanceled = 4;
constexpr uint32_t kDone = 6;
constexpr uint32_t kDoneWarnings = 7;
constexpr uint32_t kError = 8;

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
    validate_task(*task);
    const qsizetype outputs = task->get_all_outputs().size();
    for (qsizetype n = 0; n < outputs; ++n)
        set_custom_out_path(*task, folder + "/" + stem + (n ? QString("_%1").arg(n) : QString()) + ".x", uint32_t(n));
    validate_task(*task);
    task->resolve_output_paths();
    return task;
}

// Runs a job in console mode to its end; returns the states it reported.
struct ConsoleRun {
    std::vector<uint32_t> states;
    QStringList logs;
};

class StateRecorder {
public:
    void attach(BaseProcessTask* job)
    {
        QObject::connect(
            job, &BaseProcessTask::processTask_update_state, job,
            [this](const ProcessingStateObj* state, const QString&) {
                const std::lock_guard<std::mutex> lock(mutex);
                states.push_back(state->state);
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

void wait_until_finished(BaseProcessTask* job)
{
    for (int i = 0; i < 6000 && job->is_running(); ++i)
        QThread::msleep(10);
    ASSERT_FALSE(job->is_running()) << "the job did not end";
}

ConsoleRun run_console(RqTask& task, const std::function<void(HAPProcessTask&, StateRecorder&)>& during = {})
{
    ConsoleRun run;
    HAPProcessTask job(nullptr, &task);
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
    return run;
}

uint32_t end_state(const ConsoleRun& run)
{
    return run.states.empty() ? 0 : run.states.back();
}

std::string probe(const QString& path, const std::string& entries, const std::string& select = "v:0")
{
    return capture("ffprobe -v error -select_streams " + select + " -count_frames -show_entries stream=" + entries +
                   " -of default=noprint_wrappers=1 '" + path.toStdString() + "'");
}

std::string decode_errors(const QString& path)
{
    return capture("ffmpeg -v error -nostdin -i '" + path.toStdString() + "' -f null - 2>&1");
}

std::vector<uint8_t> extract_pcm(const QString& path, const std::string& format)
{
    const std::string out = capture("ffmpeg -v error -nostdin -i '" + path.toStdString() + "' -map 0:a:0 -f " +
                                    format + " -c:a pcm_" + format + " - 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Files left in a folder, hidden ones included.
QStringList folder_entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString movie_source(const QString& name, const std::string& rate, const std::string& codec,
                     const std::string& audio, double seconds)
{
    return movie(name, rate, codec, audio, seconds);
}

// ---------------------------------------------------------------------------
// End to end

struct EndToEndCase {
    const char* name;
    std::function<QString()> source;
    uint32_t codec; // HAPCodec
    const char* tag;
    const char* size;
    const char* rate;
    const char* frames;
};

TEST(HAPProcessTask, ConvertsSourcesToPlayableHapMovies)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const std::vector<EndToEndCase> cases = {
        {"prores_pcm", [] { return movie_source("e2e_prores.mov", "25", "-c:v prores_ks", stereo_tracks(1), 2.0); },
         HAPCodec_HAP, "Hap1", "width=64\nheight=48", "25/1", "50"},
        {"h264_mp4", [] { return movie_source("e2e_h264.mp4", "30", "-c:v libx264 -pix_fmt yuv420p", "", 1.0); },
         HAPCodec_HAPQ, "HapY", "width=64\nheight=48", "30/1", "30"},
        {"png_alpha", [] { return png_sequence("e2e_alpha", 1, 12, -1); }, HAPCodec_HAPA, "Hap5",
         "width=32\nheight=32", "25/1", "12"},
        {"hap_source", [] { return movie_source("e2e_hap.mov", "25", "-c:v hap -format hap_q", "", 1.0); },
         HAPCodec_HAP, "Hap1", "width=64\nheight=48", "25/1", "25"},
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
        const std::string facts = probe(movie_path, "codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames");
        EXPECT_NE(facts.find("codec_name=hap\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << facts;
        EXPECT_NE(facts.find(c.size), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("nb_read_frames=") + c.frames), std::string::npos) << facts;
        EXPECT_EQ(decode_errors(movie_path), "");
    }
}

} // namespace
