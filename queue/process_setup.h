#pragma once
// Turning a task into the engine's records (which the engine then builds,
// engine/render_setup.h) and giving the analysis results back to the task.
//
// Everything throws std::runtime_error with fixed texts (std::bad_alloc when
// memory runs out); a record left half-built is freed by its free function.

#include "engine/hap_process.h"

class RqTask;

// The rate of a custom frame-rate choice (VideoSetting_FpsCustom): 0 ->
// 24000/1001 ... 8 -> 60/1; another prints "Unknown fps mode : %u" and
// gives 25/1.
SrcRational custom_fps_rate(uint32_t fps_custom);
// 0 -> 44100, 1 -> 48000; another prints "Unknown audio frequency : %u" and
// gives 48000.
uint32_t audio_sample_rate_for(uint32_t frequency);
// 0 -> S16 LE, 1 -> S24 LE, 2 -> S32 LE; another prints
// "Unknown audio setting quantif : %u" and gives S16 LE.
uint32_t audio_pcm_codec_for(uint32_t quantif);

// Copies what the main conversion needs from the task into a new record's
// fields (sources, paths, rates, range, video mode and crops, timecode, codec,
// alpha and audio settings). Fails with "Nothing to export" when the task
// has neither video nor audio output.
void fill_hap_process(HapProcess* process, RqTask& task);

// Copies what the analysis passes need (sources, range, which tests).
void fill_analyse_process(AnalyseProcess* process, RqTask& task);

// Gives the results of the passes that ran to the task (under its analysis
// mutex). The task is not validated here.
void give_analyse_results_to_task(const AnalyseProcess* process, RqTask& task);
