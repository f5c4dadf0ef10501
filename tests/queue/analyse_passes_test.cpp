// The analysis passes run over tasks made from real files: the crop found in
// frames with transparent borders (and the early stop when nothing can be
// cropped), a frame that fails to decode, the loudness and true-peak gains
// against FFmpeg's own measurement, and a stop request.

#include "engine/analyse_passes.h"

#include "queue/hap_process_task.h"
#include "queue/media_info_obj.h"
#include "queue/process_setup.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/optional_values.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "tests/engine/engine_records.h"
#include "tests/log_lines.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

using namespace enginerecords;
using namespace moviesources;

namespace {

struct RecordingHost : AnalysePassHost {
    std::vector<uint32_t> steps;
    std::vector<uint64_t> totals;
    std::vector<uint64_t> progress;
    std::vector<std::string> warnings;
    uint32_t ended = 0;
    uint32_t polls = 0;
    int stop_at_poll = -1; // the poll (from 0) that answers stop; -1 never

    void begin_analyse_step(uint32_t step, uint64_t total) override
    {
        steps.push_back(step);
        totals.push_back(total);
    }
    void report_analyse_progress(uint64_t done) override { progress.push_back(done); }
    void end_analyse_step() override { ++ended; }
    bool analyse_stop_requested() override { return int(polls++) == stop_at_poll; }
    void log_analyse_warning(const std::string& line) override { warnings.push_back(line); }
};

std::unique_ptr<RqTask> make_task(const QString& path, const std::function<void(Setting&)>& edit)
{
    auto task = std::make_unique<RqTask>(nullptr, path, nullptr);
    Setting copy(nullptr, *task->setting);
    edit(copy);
    task->apply_setting(copy);
    return task;
}

void autocrop_all_edges(Setting& s)
{
    s.is_auto_crop = true;
    s.vid_auto_crop_top = s.vid_auto_crop_left = s.vid_auto_crop_right = s.vid_auto_crop_bottom = true;
}

// The record of a task, with `half` frame slots per half of the pool.
AnalyseProcessPtr prepared(RqTask& task, uint32_t half)
{
    AnalyseProcessPtr p(new_analyse_process());
    fill_analyse_process(p.get(), task);
    p->frame_half_size = half;
    prepare_analyse_process(p.get());
    return p;
}

// An RGBA PNG sequence "<stem>_NNNN.png" numbered from 1, 40 x 32, made by
// ffmpeg from `filter` (a filter graph ending in one RGBA stream).
QString rgba_sequence(const QString& stem, const std::string& filter, int count)
{
    const QString sub = folder().filePath(stem);
    QDir().mkpath(sub);
    const QString pattern = sub + "/" + stem + "_%04d.png";
    const QString first = QString::asprintf(qPrintable(pattern), 1);
    if (QFile::exists(first))
        return first;
    int status = 0;
    const std::string out = testsupport::capture(
        ffmpeg("-filter_complex \"" + filter + "\" -frames:v " + std::to_string(count) + " -start_number 1 '"
            + pattern.toStdString() + "' 2>&1"),
        &status);
    if (status != 0)
        ADD_FAILURE() << out;
    return first;
}

// A transparent 40 x 32 canvas with an opaque 8 x 8 box at (x, 8), x an
// expression of the frame number n.
std::string box_filter(const std::string& x)
{
    return "color=c=black@0.0:s=40x32:r=25,format=rgba[bg];color=c=red:s=8x8:r=25,format=rgba[box];"
           "[bg][box]overlay=x='" + x + "':y=8:format=auto,format=rgba";
}

TEST(AnalysePasses, AutocropOfSequencesGivesTheContentBox)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* stem;
        std::string filter;
        AnalyseCrop crop;
    };
    const Case cases[] = {
        // Frames 0-2 hold the box at x 16, frames 3-5 at x 4: the box holds both.
        {"moving_box", box_filter("if(lt(n,3),16,4)"), {8, 4, 16, 16}},
        {"still_box", box_filter("12"), {8, 12, 20, 16}},
        // Nothing visible anywhere: a 4 x 4 box at the top-left corner.
        {"empty", "color=c=black@0.0:s=40x32:r=25,format=rgba", {0, 0, 36, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        auto task = make_task(rgba_sequence(c.stem, c.filter, 6), autocrop_all_edges);
        ASSERT_TRUE(task->main_input->is_img_seq());
        ASSERT_TRUE(task->needs_video_analysis());
        AnalyseProcessPtr p = prepared(*task, 2);
        ASSERT_EQ(p->video_analysis, 1);
        EXPECT_EQ(p->audio_analysis, 0);
        EXPECT_EQ(p->frames_to_analyse, 6u);
        RecordingHost host;
        ASSERT_EQ(run_analyse_passes(p.get(), host), AnalyseOutcome_Done);
        EXPECT_EQ(p->frames_analysed, 6u) << "a border on some side: every frame is looked at";
        EXPECT_EQ(host.steps, std::vector<uint32_t>{kAnalyseStepVideo});
        EXPECT_EQ(host.ended, 1u);
        EXPECT_EQ(host.progress.back(), 6u);
        EXPECT_TRUE(host.warnings.empty());
        const AnalyseCrop crop = analyse_crop_result(p.get());
        EXPECT_EQ(crop.top, c.crop.top);
        EXPECT_EQ(crop.left, c.crop.left);
        EXPECT_EQ(crop.right, c.crop.right);
        EXPECT_EQ(crop.bottom, c.crop.bottom);

        give_analyse_results_to_task(p.get(), *task);
        ASSERT_TRUE(task->has_auto_crop_result());
        const CropItem* item = task->get_auto_crop_item();
        EXPECT_EQ(item->crop_1, c.crop.left);
        EXPECT_EQ(item->crop_2, c.crop.top);
        EXPECT_EQ(item->crop_3, c.crop.right);
        EXPECT_EQ(item->crop_4, c.crop.bottom);
    }
}

TEST(AnalysePasses, AutocropStopsOnceTheFramesTouchEveryEdge)
{
    REQUIRE_TOOLS("ffmpeg");
    // Opaque test pattern: nothing can be cropped.
    auto task = make_task(png_sequence("opaque", 1, 12, -1), autocrop_all_edges);
    AnalyseProcessPtr p = prepared(*task, 2);
    ASSERT_EQ(p->frames_to_analyse, 12u);
    RecordingHost host;
    ASSERT_EQ(run_analyse_passes(p.get(), host), AnalyseOutcome_Done);
    // The first batch collected asks to stop; the batch running beside it is
    // still joined and merged.
    EXPECT_EQ(p->frames_analysed, 4u);
    const AnalyseCrop crop = analyse_crop_result(p.get());
    EXPECT_EQ(crop.top + crop.left + crop.right + crop.bottom, 0u);
}

TEST(AnalysePasses, AFailedFrameLeavesTheRestOfItsBatchInTheCrop)
{
    REQUIRE_TOOLS("ffmpeg");
    // Frames 1-2 hold the box at x 16, frames 3-4 at x 4; frame 2 is damaged.
    const QString first = rgba_sequence("damaged", box_filter("if(lt(n,2),16,4)"), 4);
    auto task = make_task(first, autocrop_all_edges);
    ASSERT_TRUE(task->main_input->is_img_seq());
    QString damaged = first;
    damaged.replace("_0001.png", "_0002.png");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a picture at all, only some bytes");
    }
    // One batch holds all four frames.
    AnalyseProcessPtr p = prepared(*task, 4);
    RecordingHost host;
    ASSERT_EQ(run_analyse_passes(p.get(), host), AnalyseOutcome_Done);
    EXPECT_EQ(p->frames_analysed, 4u);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].rfind("WARNING Analysing video : frame 2 : ", 0), 0u) << host.warnings[0];
    // Frames 3 and 4, after the failed one, widen the box to the left.
    const AnalyseCrop crop = analyse_crop_result(p.get());
    EXPECT_EQ(crop.left, 4u);
    EXPECT_EQ(crop.right, 16u);
    EXPECT_EQ(crop.top, 8u);
    EXPECT_EQ(crop.bottom, 16u);
}

// Integrated loudness (LUFS) and true peak (dBTP) as FFmpeg's ebur128 filter
// measures them.
struct Measured {
    double loudness = NAN, true_peak = NAN;
};

Measured ffmpeg_ebur128(const QString& path)
{
    int status = 0;
    const std::string out = testsupport::capture(
        "ffmpeg -nostdin -hide_banner -i '" + path.toStdString() + "' -af ebur128=peak=true -f null - 2>&1", &status);
    Measured m;
    const size_t summary = out.rfind("Summary:");
    if (status != 0 || summary == std::string::npos) {
        ADD_FAILURE() << out;
        return m;
    }
    const std::string tail = out.substr(summary);
    std::smatch match;
    if (std::regex_search(tail, match, std::regex(R"(I:\s+(-?[0-9.]+|-inf) LUFS)")))
        m.loudness = std::stod(match[1]);
    if (std::regex_search(tail, match, std::regex(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)")))
        m.true_peak = std::stod(match[1]);
    return m;
}

TEST(AnalysePasses, NormalisationGainsAgreeWithFfmpegMeasurement)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    // A quiet 1 kHz tone with a 2 ms burst every 2 s reaching -3 dBFS:
    // -30 LUFS, -3 dBTP.
    const std::string tone = "0.024*sin(2*PI*1000*t)+0.6839*sin(2*PI*1000*t)*lt(mod(t\\,2)\\,0.002)";
    struct Case {
        const char* name;
        std::string command;
        uint32_t gain_mode;
        double nominal_gain; // what the source was made for
        bool silent;
    };
    const Case cases[] = {
        // Loudness to -23 LUFS would be +7 dB; the -2 dBTP limit keeps +1 dB.
        {"bursts.wav", ffmpeg("-f lavfi -i \"aevalsrc=exprs='" + tone + "|" + tone + "':s=48000:d=6\" -c:a pcm_s16le OUT"),
            AudioSetting_GainMode_Loudness, 1.0, false},
        // True peak to -2 dBTP from -6 dBTP.
        {"sine_6db.wav", "sox -n -r 48000 -c 2 -b 24 OUT synth 4 sine 440 vol 0.50119", AudioSetting_GainMode_TruePeak,
            4.0, false},
        {"silence.wav", "sox -D -n -r 48000 -c 2 -b 16 OUT trim 0 3", AudioSetting_GainMode_Loudness, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(c.name, c.command);
        ASSERT_FALSE(path.isEmpty());
        auto task = make_task(path, [&](Setting& s) {
            s.vid_enable_video = false;
            s.aud_write_wav_file = true;
            s.aud_gain_mode = c.gain_mode;
            s.aud_target_loudness_val = -23.0f;
            s.aud_true_peak_val = -2.0f;
        });
        ASSERT_TRUE(task->needs_audio_analysis()) << task->blocking_error.toStdString();
        AnalyseProcessPtr p = prepared(*task, 2);
        ASSERT_EQ(p->audio_analysis, 1);
        EXPECT_EQ(p->video_analysis, 0);
        EXPECT_EQ(p->silence_test, 1) << "any audio test measures silence";
        RecordingHost host;
        ASSERT_EQ(run_analyse_passes(p.get(), host), AnalyseOutcome_Done);
        EXPECT_EQ(host.steps, std::vector<uint32_t>{kAnalyseStepAudio});
        EXPECT_EQ(p->silent, c.silent ? 1 : 0);
        const double gain = analyse_gain_db(p.get(), c.gain_mode, -2.0, -23.0);
        if (c.silent) {
            EXPECT_EQ(gain, 0.0);
        } else {
            const Measured m = ffmpeg_ebur128(path);
            // FFmpeg prints tenths of a decibel.
            EXPECT_NEAR(p->max_true_peak, m.true_peak, 0.15);
            double expected = -2.0 - m.true_peak;
            if (c.gain_mode == AudioSetting_GainMode_Loudness) {
                EXPECT_NEAR(p->max_integrated, m.loudness, 0.15);
                expected = std::min(-23.0 - m.loudness, expected);
            }
            EXPECT_NEAR(gain, expected, 0.15);
            EXPECT_NEAR(gain, c.nominal_gain, 0.25);
        }
        give_analyse_results_to_task(p.get(), *task);
        EXPECT_NEAR(task->get_audio_gain_db(), gain, 1e-5);
    }
}

TEST(AnalysePasses, AStopInTheLoudnessPassSkipsTheVideoPass)
{
    REQUIRE_TOOLS("ffmpeg");
    // PNG frames with alpha (a box on a transparent canvas) and 3 s of audio.
    const QString path = make("alpha_with_audio.mov",
        ffmpeg("-filter_complex \"" + box_filter("12") + "\" -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 3 -c:v png -c:a pcm_s16le OUT"));
    ASSERT_FALSE(path.isEmpty());
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        auto task = make_task(path, [](Setting& s) {
            autocrop_all_edges(s);
            s.aud_gain_mode = AudioSetting_GainMode_Loudness;
        });
        AnalyseProcessPtr p = prepared(*task, 2);
        ASSERT_EQ(p->audio_analysis, 1);
        ASSERT_EQ(p->video_analysis, 1);
        RecordingHost host;
        host.stop_at_poll = stop ? 0 : -1;
        const AnalyseOutcome outcome = run_analyse_passes(p.get(), host);
        if (stop) {
            EXPECT_EQ(outcome, AnalyseOutcome_Stopped);
            EXPECT_EQ(host.steps, std::vector<uint32_t>{kAnalyseStepAudio});
            EXPECT_EQ(p->frames_analysed, 0u);
        } else {
            EXPECT_EQ(outcome, AnalyseOutcome_Done);
            EXPECT_EQ((host.steps), (std::vector<uint32_t>{kAnalyseStepAudio, kAnalyseStepVideo}));
            EXPECT_EQ(p->frames_analysed, 75u);
            const AnalyseCrop crop = analyse_crop_result(p.get());
            EXPECT_EQ(crop.left, 12u);
            EXPECT_EQ(crop.top, 8u);
        }
    }
}

TEST(AnalysePasses, WhichTestsRun)
{
    // Hand-filled records: the tests a source cannot need are dropped.
    struct Case {
        const char* name;
        bool video, alpha, audio;
        uint8_t silence, loudness, true_peak, crop;
        uint8_t audio_on, video_on;
    };
    const Case cases[] = {
        {"no alpha: no crop test", true, false, false, 0, 0, 0, 1, 0, 0},
        {"no audio track", true, true, false, 1, 1, 0, 0, 0, 0},
        {"audio without any test", false, false, true, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyseProcessPtr p(new_analyse_process());
        p->sources.main = c.video ? new_video_media(SrcContainer_Mov, VideoFrameHapData, 1, 64, 48)
                                  : new_media(SrcContainer_Unset);
        p->sources.main->has_alpha = c.alpha;
        p->video_analysis = c.crop;
        p->alpha_crop_detect = c.crop;
        p->audio_analysis = c.audio || c.silence || c.loudness;
        p->silence_test = c.silence;
        p->loudness_test = c.loudness;
        p->true_peak_test = c.true_peak;
        if (c.audio) {
            alloc_audio_tracks(p->sources.main, 1);
            p->sources.main->audio_track_count = 1;
        }
        prepare_analyse_process(p.get());
        EXPECT_EQ(p->audio_analysis, c.audio_on);
        EXPECT_EQ(p->video_analysis, c.video_on);
    }
    AnalyseProcessPtr none(new_analyse_process());
    EXPECT_EQ(testsupport::thrown_text([&] { prepare_analyse_process(none.get()); }), "Invalid input file info");
}

TEST(AnalysePasses, FrameRangeOfTheVideoPass)
{
    struct Case {
        uint32_t duration;
        int32_t in, out;
        uint32_t first, last;
    };
    const Case cases[] = {
        {100, -1, -1, 0, 99},
        {100, 10, 20, 10, 20},
        {100, 150, -1, 0, 99}, // in point beyond the end: from the start
        {100, 10, 200, 10, 99},
        {100, 30, 20, 30, 30}, // out before in: one frame
        {1, 5, 5, 0, 0},
        {0, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t first = 7, last = 7;
        analyse_frame_range(c.duration, c.in, c.out, &first, &last);
        EXPECT_EQ(first, c.first) << c.duration << " " << c.in << " " << c.out;
        EXPECT_EQ(last, c.last) << c.duration << " " << c.in << " " << c.out;
    }
}

// ---------------------------------------------------------------------------
// Inside the conversion task

// The libraries' lines and Qt's warnings of every thread, gathered while an
// instance lives.
class DebugLines {
public:
    DebugLines()
    {
        instance = this;
        previous = qInstallMessageHandler(&DebugLines::handler);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(previous);
        instance = nullptr;
    }
    bool contains(const QString& text) const { return library.lines().contains(text); }
    // Qt's warnings (or worse).
    QStringList warnings()
    {
        const QMutexLocker lock(&mutex);
        return warning_lines;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (!instance || type == QtDebugMsg || type == QtInfoMsg)
            return;
        const QMutexLocker lock(&instance->mutex);
        instance->warning_lines << message;
    }
    static inline DebugLines* instance = nullptr;
    testsupport::LogLines library;
    QtMessageHandler previous = nullptr;
    QMutex mutex;
    QStringList warning_lines;
};

// A task of `source` writing "<folder>/out.mov".
std::unique_ptr<RqTask> output_task(const QString& source, const QString& folder,
    const std::function<void(Setting&)>& edit)
{
    auto task = make_task(source, edit);
    set_custom_out_path(*task, folder + "/out.x", 0);
    validate_task(*task);
    task->resolve_output_paths();
    return task;
}

struct TaskRun {
    std::vector<uint32_t> states;
    QStringList logs;
};

// Runs the conversion in console mode; `during` acts on the started job.
TaskRun run_task(RqTask& task, const std::function<void(HAPProcessTask&, TaskRun&, std::mutex&)>& during = {})
{
    TaskRun run;
    std::mutex mutex;
    HAPProcessTask job(nullptr, &task);
    EXPECT_TRUE(job.get_error_text().isEmpty()) << job.get_error_text().toStdString();
    QObject::connect(
        &job, &BaseProcessTask::processTask_update_state, &job,
        [&](const ProcessingStateObj* state, const QString&) {
            const std::lock_guard<std::mutex> lock(mutex);
            run.states.push_back(state->state);
            delete state;
        },
        Qt::DirectConnection);
    QObject::connect(
        &job, &BaseProcessTask::processTask_have_new_logs, &job,
        [&](const QStringList& lines, const QString&) {
            const std::lock_guard<std::mutex> lock(mutex);
            run.logs << lines;
        },
        Qt::DirectConnection);
    job.set_console_mode();
    job.start();
    if (during)
        during(job, run, mutex);
    for (int i = 0; i < 6000 && job.is_running(); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(job.is_running()) << "the job did not end";
    return run;
}

TEST(AnalysePassesInTask, AStopInTheLoudnessPassSkipsTheMainPass)
{
    REQUIRE_TOOLS("ffmpeg");
    // Long enough audio for the pause to find the loudness pass running.
    const QString source = movie("long_audio.mov", "25", "-c:v prores_ks",
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -map 0:v -map 1:a -c:a pcm_s16le ", 30.0);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    auto task = output_task(source, out.path(), [](Setting& s) { s.aud_gain_mode = AudioSetting_GainMode_Loudness; });
    ASSERT_TRUE(task->needs_analysis());
    DebugLines debug;
    const TaskRun run = run_task(*task, [](HAPProcessTask& job, TaskRun& r, std::mutex& mutex) {
        job.ask_pause();
        bool paused = false;
        for (int i = 0; i < 3000 && !paused; ++i) {
            QThread::msleep(5);
            const std::lock_guard<std::mutex> lock(mutex);
            paused = !r.states.empty() && r.states.back() == 3;
        }
        EXPECT_TRUE(paused);
        job.ask_stop();
    });
    EXPECT_EQ(run.states, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_TRUE(debug.contains("Cancel analyse, no need main processing"));
    // No main pass: not even a hidden file was opened.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    // A stopped analysis gives the task no gain.
    QMutexLocker lock(&task->analysis_mutex);
    EXPECT_FALSE(task->analyse_normalization_gain->is_set());
}

TEST(AnalysePassesInTask, TheCropFoundIsWhatTheMovieKeeps)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    // A 16 x 16 box at (20, 12) on a transparent 64 x 48 canvas.
    const QString source = make("box_alpha.mov",
        ffmpeg("-filter_complex \"color=c=black@0.0:s=64x48:r=25,format=rgba[bg];color=c=red:s=16x16:r=25,"
               "format=rgba[box];[bg][box]overlay=x=20:y=12:format=auto,format=rgba\" -t 1 -c:v png OUT"));
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir out;
    auto task = output_task(source, out.path(), [](Setting& s) {
        autocrop_all_edges(s);
        s.vid_codec_hap = HAPCodec_HAPA;
    });
    ASSERT_TRUE(task->needs_analysis());
    DebugLines debug;
    const TaskRun run = run_task(*task);
    ASSERT_FALSE(run.states.empty());
    EXPECT_EQ(run.states.back(), 6u) << run.logs.join("\n").toStdString();
    // The job validates the task again on its own thread, with the results:
    // nothing it makes may take the task (of the test's thread) as parent.
    const QStringList warnings = debug.warnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    const CropItem* item = task->get_auto_crop_item();
    EXPECT_EQ(item->crop_1, 20u);
    EXPECT_EQ(item->crop_2, 12u);
    EXPECT_EQ(item->crop_3, 28u);
    EXPECT_EQ(item->crop_4, 20u);
    const std::string size = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height -of csv=p=0 '" + out.path().toStdString() + "/out.mov'");
    EXPECT_EQ(size, "16,16\n");
}

} // namespace
