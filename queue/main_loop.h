#pragma once
// The steps of the main conversion loop over a built HapProcess, and the
// publication of its output files.
//
// The frames go through the record's frame pool (media/frame_pool.h): each
// slot's worker runs the slot's tree from the compressed frame to one HAP
// frame per output; the oldest slot (or half) is joined, its frames are
// handed to the movie writers in frame order, and it is refilled while the
// others run.
//
// Movie and WAV files are written under hidden temporary names
// (process_temporary_path); only a conversion that ends well gives them
// their final names, and never over an existing file.

#include "queue/hap_process.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The tree of a frame slot (the data of the pool's job), null before the
// trees are built.
VideoGraphTree* frame_slot_tree(const HapProcess* process, uint32_t slot);

// The worker body of one frame slot (the pool's FramePoolJob, whose data is
// the slot's tree): refuses a frame the demuxer flagged, runs the tree, and
// refuses a frame a decoder marked damaged.
void run_frame_tree_job(void* job);

// What the frame loop asks of the task that runs it.
struct FrameLoopHost {
    // Logs the warnings and errors of `count` joined slots from `first_slot`
    // on; false when a slot failed, which ends the loop.
    bool (*log_frames)(void* user, uint32_t first_slot, uint32_t count);
    // Frames done so far (the record's progress counter).
    void (*report_progress)(void* user, uint64_t done);
    // Polled between two drains: waits while paused and answers whether a
    // stop was asked (the host reports the stop itself).
    bool (*stop_requested)(void* user);
    void* user;
};

enum FrameLoopEnd : uint32_t {
    FrameLoopEnd_Done = 0,    // the source ran out: every frame read was handed on
    FrameLoopEnd_Failed = 1,  // a frame failed: the frames still running were only joined
    FrameLoopEnd_Stopped = 2, // a stop request: the frames still running were only joined
};

// The video pass over a built record: reads, converts and writes every frame
// of the range and sets frames_written. The slots are fed one frame at a
// time (frame_pool_pump_slots): every demuxer's frame stays valid until its
// slot is read into again, and a conversion the demuxer leaves runs first in
// the slot's job. Joined slots are written in frame order (a failed slot
// and every later one are not), logged and counted; then, but after the
// last frame, the host is polled for a stop.
FrameLoopEnd run_frame_loop(HapProcess* process, const FrameLoopHost& host);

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
