#pragma once
// The steps of the main conversion loop over a built HapProcess, and the
// publication of its output files.
//
// Frame slots come in two halves of half_size slots. A batch of frames is
// read into the current half, each slot's worker runs the slot's tree from
// the compressed frame to one HAP frame per output, and the half toggle
// flips; two loop turns later the half is joined and its frames are handed
// to the movie writers in slot order (which is frame order), while the other
// half runs. Slot states: 0 idle, 1 filled, 2 running.
//
// Movie and WAV files are written under hidden temporary names
// (process_temporary_path); only a conversion that ends well gives them
// their final names, and never over an existing file.

#include "queue/hap_process.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Fills the input frames of the current half with up to half_size frames of
// the demuxer, sets them as the inputs of their slots' trees (state 1) and
// returns how many were read (0 at the end of the source).
uint32_t read_next_frames(HapProcess* process);

// Starts the worker of every filled slot of the current half, from its first
// slot up to the first slot not filled, then flips the half toggle.
void start_frame_workers(HapProcess* process);

// Joins the running slots of the current half in slot order. Unless
// `join_only`, the slots become idle, are counted, and their outputs are
// written to the movie writers: a slot whose worker failed is not written,
// nor is any later slot of the batch. `*first_slot` receives the half's first
// slot; `*written` (optional) grows by the slots written.
uint32_t collect_frames(HapProcess* process, uint32_t* first_slot, bool join_only, uint32_t* written = nullptr);
// Flips the half toggle, then collect_frames.
uint32_t collect_last_frames(HapProcess* process, uint32_t* first_slot, bool join_only, uint32_t* written = nullptr);

// The worker body of one frame slot (data: the FrameSlot): refuses a frame
// the demuxer flagged, runs the tree, and refuses a frame a decoder marked
// damaged.
void run_frame_slot(void* slot);

// Audio totals: the duration of the frames written at the target rate (plus
// the samples skipped for the in point), or the longest input when there is
// no video.
void set_audio_total_from_frames(HapProcess* process);
void set_audio_total_without_video(HapProcess* process);

// Finishes every movie writer, then every WAV writer (the files are closed).
void finish_output_writers(HapProcess* process);

// Gives the temporary file of `final_path` its final name without ever
// replacing an entry: when the name was taken meanwhile, the next free name
// of the make_unique_file_path rule (skipping `reserved`) is used. Throws
// std::runtime_error naming the file and the system's reason when the file
// cannot be renamed.
std::string publish_output_file(const std::string& final_path, const QStringList& reserved);

// Removes the temporary files of the given final paths; missing ones are
// skipped.
void remove_temporary_outputs(const std::vector<std::string>& final_paths);

// The process id in the name of a temporary output file
// (".<name>.mov.<pid>.part" or ".<name>.wav.<pid>.part"), 0 for any other
// name.
int64_t stale_temporary_pid(const std::string& name);

// A conversion killed on the way leaves its temporary files behind. Removes,
// from the folders of `final_paths`, the regular files named as temporary
// outputs whose process no longer exists; the files of a running process,
// this one's included, and every other entry stay.
void remove_stale_temporary_outputs(const std::vector<std::string>& final_paths);
