#pragma once
// The measurements a task may need before its conversion, run on the task
// thread over an AnalyseProcess filled from the task:
//
// - loudness: the audio of the task's layout, mixed in one-second blocks,
//   goes through the R128 analyser; the result is whether every channel is
//   silent, the largest true peak and the largest integrated loudness;
// - alpha crop ("Autocrop"): every frame of the in/out range is decoded on
//   the frame pool's workers and examined by the crop-detection node; the
//   result is the smallest box that holds every non-transparent pixel.
//
// The passes know nothing of the task object that runs them: progress,
// pause and stop requests and log lines go through an AnalysePassHost.
// Set-up and loop failures throw std::runtime_error with fixed texts
// (std::bad_alloc when memory runs out); a frame that fails to decode is a
// warning on the host and leaves the other frames of its batch counted.

#include "engine/hap_process.h"

#include <cstdint>
#include <string>

// Steps of the analysis, as the conversion task numbers its steps.
inline constexpr uint32_t kAnalyseStepAudio = 1; // "AudioAnalyse"
inline constexpr uint32_t kAnalyseStepVideo = 2; // "VideoAnalyse"

// What runs the passes: the conversion task, or a test.
class AnalysePassHost {
public:
    virtual ~AnalysePassHost() = default;
    // A step starts, with `total` units of progress.
    virtual void begin_analyse_step(uint32_t step, uint64_t total) = 0;
    // Units done in the running step.
    virtual void report_analyse_progress(uint64_t done) = 0;
    virtual void end_analyse_step() = 0;
    // Polled between two blocks or batches: waits while paused and answers
    // whether a stop was asked (the host reports the stop itself).
    virtual bool analyse_stop_requested() = 0;
    // A line for the task's log that counts as a warning of the task.
    virtual void log_analyse_warning(const std::string& line) = 0;
};

enum AnalyseOutcome : uint32_t {
    AnalyseOutcome_Done = 0,
    AnalyseOutcome_Stopped = 1, // a stop request ended a pass: no later pass ran
};

// Settles which tests run (dropping those the source cannot need) and builds
// the audio pass, then the video pass. Fails with "Invalid input file info"
// without a main source.
void prepare_analyse_process(AnalyseProcess* process);

// Frame pool (4 nodes per slot graph), demuxer, slot graphs and the number of
// frames to analyse.
void create_analyse_video_pass(AnalyseProcess* process);

// The frame range of the video pass for a source of `duration` frames and the
// record's in and out points (relative frames, 0 or less = unset): first and
// last relative frame, clamped with the messages of the pass.
void analyse_frame_range(uint32_t duration, int32_t in_point, int32_t out_point, uint32_t* first, uint32_t* last);

// The video pass: every frame of the range goes through the pool's slot
// graphs, batch by batch, and each batch is merged (its failed frames logged
// on `host`), the progress reported and the host polled for a stop; the pass
// ends early, after the batch still running, once something found touches
// all four edges. False when a stop request ended it.
bool run_video_analysis(AnalyseProcess* process, AnalysePassHost& host);
// Merges the crop results of `count` joined slots from `first_slot` on; a
// slot whose worker failed is logged and skipped, the others are merged.
// Returns how many frames were merged.
uint32_t collect_crop_results(AnalyseProcess* process, uint32_t first_slot, uint32_t count, AnalysePassHost* host);
// The task log line of a frame that failed in the video pass.
std::string analyse_frame_error_line(uint32_t frame_number, const char* text);

// Collects the audio slots still running and computes the loudness results.
void finish_audio_analysis(AnalyseProcess* process);

// Both loops, audio first. A stop request leaves at once (the video pass is
// skipped after a stop in the audio pass).
AnalyseOutcome run_analyse_passes(AnalyseProcess* process, AnalysePassHost& host);

// The gain the results ask for under AudioSetting_GainMode `gain_mode`:
// true-peak normalisation brings the largest true peak to `true_peak_target`;
// loudness normalisation brings the largest integrated loudness to
// `loudness_target` without the peak passing `true_peak_target`. 0 for a
// silent source and for the other modes.
double analyse_gain_db(const AnalyseProcess* process, uint32_t gain_mode, double true_peak_target,
    double loudness_target);

struct AnalyseCrop {
    uint32_t top, left, right, bottom;
};
// The crop the video pass found: no crop for a picture narrower or lower than
// 4 pixels; a 4 x 4 box at the top-left corner when nothing was found in any
// frame.
AnalyseCrop analyse_crop_result(const AnalyseProcess* process);

