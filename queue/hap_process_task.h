#pragma once
// The running form of one render-queue task: built on the GUI thread (or by
// the console program), started through BaseProcessTask::start on a thread
// of Qt's global pool, it reloads nothing more, runs the analysis passes when
// the task needs them, hands their results to the task, builds the main
// process and runs the main loop, then ends in state 4, 6, 7 or 8.
//
// Outputs are written under hidden temporary names. Only a conversion that
// ends in state 6 or 7, after every writer finished, renames them to the
// render paths picked before the start (RqTask::resolve_output_paths),
// never replacing a file: a name taken meanwhile moves to the next free one
// (logged on the task; in console mode also stored as the output's render
// path). A stop or an error removes every temporary file.
//
// Usage (main window): resolve_output_paths on the task, construct, read
// get_error_text (non-empty: the task goes to state 8 with it), connect the
// three report signals, hand the object to PoolTasks. Console program:
// construct, set_console_mode, start, poll is_running.

#include "engine/analyse_passes.h"
#include "queue/base_process_task.h"

#include <QSet>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class RqTask;
struct AnalyseProcess;
struct HapProcess;

// Runs `function` on the application object's thread, queued.
void runOnMainThread(std::function<void()> function);

class HAPProcessTask : public BaseProcessTask, private AnalysePassHost {
    Q_OBJECT

public:
    // Steps of a conversion, the indices of its step names.
    enum ProcessingStep : uint32_t {
        ProcessingStep_Unknown = 0,
        ProcessingStep_AudioAnalyse = 1,
        ProcessingStep_VideoAnalyse = 2,
        ProcessingStep_VideoProcessing = 3,
        ProcessingStep_VideoProcessing2 = 4,
        ProcessingStep_AudioProcessing = 5,
    };

    // Reloads the task's media and creates its target folders; a failure
    // leaves the task's error text in get_error_text. The task is not owned
    // and must outlive this object.
    HAPProcessTask(QObject* parent, RqTask* task);
    ~HAPProcessTask() override;

    // Empty when the construction (and later the build) succeeded.
    QString get_error_text() const { return error_text; }
    const RqTask* get_task() const override { return task; }

protected:
    void coreprocessfunc() override;

private:
    // Analysis (fills and runs the analysis record); fill returns true on
    // success.
    bool fill_analyse_process();
    void run_analyse_process();
    void update_task_with_analyse_results();
    // What the analysis passes report through.
    void begin_analyse_step(uint32_t step, uint64_t total) override;
    void report_analyse_progress(uint64_t done) override;
    void end_analyse_step() override;
    bool analyse_stop_requested() override;
    void log_analyse_warning(const std::string& line) override;

    // Main pass; build returns true on success.
    bool build_hap_process();
    // Runs the video pass, the audio pass and the writers' end, then
    // finish_hap_process.
    void run_hap_process();
    // Frames from the source to the writers (or the audio length alone when
    // there is no video).
    void run_video_pass();
    // The audio blocks of a conversion that is still going.
    void run_audio_pass();
    // One warning line for what the source's readers passed over.
    void report_source_damage();
    // Counts, final names or removal of the outputs, and the end report.
    void finish_hap_process();
    // Logs the messages of the slots collected; false when one failed. A
    // frame's warning is said once, at the first frame that gives it (the
    // note of a CMYK picture, of an alpha the source has or lacks, comes
    // with every frame of a sequence).
    bool log_frame_messages(uint32_t first_slot, uint32_t count);
    // Polls the requests between two frames or blocks: waits while paused;
    // true when asked to stop (state 4 reported).
    bool poll_stop_request();
    // Gives the finished files their final names; true when all got theirs.
    bool publish_outputs();
    void discard_outputs();

    RqTask* task; // not owned
    QString error_text;
    AnalyseProcess* analyse_process = nullptr;
    HapProcess* hap_process = nullptr;
    bool error_flag = false;
    bool warnings_flag = false;
    QSet<QString> frame_warnings_said;
    bool needs_analysis = false;
    bool canceled = false;
    uint64_t analyse_step_total = 0;

    // Final paths of the outputs (movies, then WAV files), as the record
    // received them, with the index of each in the task's output lists.
    std::vector<std::string> hap_final_paths;
    std::vector<std::string> wav_final_paths;
};
