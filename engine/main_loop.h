#pragma once
// The steps of the main conversion loop over a built HapProcess.
//
// The frames go through the record's frame pool (media/frame_pool.h): each
// slot's worker runs the slot's tree from the compressed frame to one HAP
// frame per output; the oldest slot (or half) is joined, its frames are
// handed to the movie writers in frame order, and it is refilled while the
// others run.

#include "engine/hap_process.h"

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
// last frame, the host is polled for a stop. A slot whose source picture was
// damaged is written as the frame before it, counted in held_pictures; the
// damaged pictures before the first that decodes are written as that one
// (what a player starting on the source shows first), and a source of which
// no picture decodes fails the loop with what the decoder found.
FrameLoopEnd run_frame_loop(HapProcess* process, const FrameLoopHost& host);

// What the readers of the source passed over during the render: the
// pictures the frame loop held, the packets the demuxers' decoders refused.
SourceDamage process_source_damage(const HapProcess* process);

// Audio totals: the duration of the frames written at the target rate (plus
// the samples skipped for the in point), or the longest input when there is
// no video.
void set_audio_total_from_frames(HapProcess* process);
void set_audio_total_without_video(HapProcess* process);
