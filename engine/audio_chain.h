#pragma once
// The audio chains of the engine: the audio of a task is read in one-second
// blocks and carried through audio nodes to a loudness analyser (analysis
// pass) or to the movie writers and WAV files (main pass).
//
// Every source track (or external WAV file) that feeds the output layout is
// one input. Each input has one convert node for the whole pass, run on the
// task thread in block order as its block is read, so that its resampler
// sees one continuous stream; the converted block is copied into a block
// slot. A ring of slots then mixes (mapping node), applies the gain and
// converts to the output formats on worker threads, one block per slot.
//
// A block whose worker fails is never written or analysed: its collection
// reports AudioBlock_Failed and keeps the reason in the pass's error_text
// (audio_block_error_line gives the task's log line).
// Set-up failures throw std::runtime_error with fixed texts.

#include "engine/hap_process.h"

#include <string>

enum AudioBlockStatus : uint32_t {
    AudioBlock_Ok = 0,
    AudioBlock_LimitReached = 1, // analysis: the analyser has seen its sample limit
    AudioBlock_Failed = 2,       // the block's chain failed; nothing was written
};

// Whether a track feeds one of the first `channels` output channels.
bool audio_track_takes_part(const SrcAudioTrackInfo* track, uint32_t channels);

// Select the inputs and set the totals. The main variant does nothing unless
// audio goes into the movie or into WAV files.
void count_audio_inputs(HapProcess* process);
void count_analyse_audio_inputs(AnalyseProcess* process);

// Declares the movie audio tracks and opens the WAV files (under their
// temporary names).
void setup_audio_outputs(HapProcess* process);

// Demuxers, inputs and every block slot's chain.
void setup_audio_process(HapProcess* process);
// Same for the analysis pass, with its analyser.
void setup_analyse_audio_process(AnalyseProcess* process);

// Samples dropped at the start for an in point: rate x in point x den / num
// of the interpreted source rate, in 64 bits; 0 without an in point.
uint64_t audio_samples_to_skip(uint32_t sample_rate, int32_t in_point, SrcRational source_rate);

// Reads the next block of every input into the slot at the ring position and
// starts its worker. Returns whether more remains to read.
bool start_audio_block(HapProcess* process);
bool start_analyse_audio_block(AnalyseProcess* process);

// Joins the slot at the ring position and writes (main) or analyses its
// samples.
AudioBlockStatus write_audio_block(HapProcess* process);
AudioBlockStatus collect_analyse_audio_block(AnalyseProcess* process);
// Collects every slot once in ring order; the first failure wins.
AudioBlockStatus drain_audio_blocks(HapProcess* process);
AudioBlockStatus drain_analyse_audio_blocks(AnalyseProcess* process);

// After the main pass: the output channels that sum several source channels
// and went past full scale, with the tracks (and external WAV files) that
// feed them; empty when none clipped.
std::string audio_clipping_warning(const HapProcess* process);

// Worker bodies (data: the AudioBlockSlot).
void run_audio_chain(void* slot);
void run_analyse_audio_chain(void* slot);
