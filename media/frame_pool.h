#pragma once
// Double-buffered set of frames, worker threads and job graphs: while the
// workers of one half run their frames through their graphs, the reader fills
// the frames of the other half. Half h holds the slots h * half_size to
// (h + 1) * half_size - 1.

#include "media/filter_graph.h"
#include "media/video_frame.h"
#include "media/worker_thread.h"

#include <cstdint>

enum : uint32_t {
    FramePoolJob_Idle = 0,
    FramePoolJob_Running = 2,
};

struct FramePoolJob {
    uint32_t state;      // FramePoolJob_Idle or FramePoolJob_Running
    VideoFrame* frame;   // the frame the job works on
    FilterGraph* graph;  // the job's own graph, owned by the pool (null until frame_pool_alloc_graphs)
    void* data;          // the caller's own work of the slot (for a `run` of its own), not owned
    // What the frame still needs before it may be read (the conversion its
    // reader left), set by the caller before the job starts: the job body
    // runs it first, through frame_pool_job_finish_frame. Null: nothing.
    void (*finish)(void* finish_data);
    void* finish_data;
    // Set by a job body whose source picture was damaged (DamagedPicture):
    // the slot's outputs are no frame of the movie, and the caller puts the
    // frame before in their place; `damage_text` says what the decoder
    // found, for a damaged frame with none before it.
    uint8_t damaged;
    char damage_text[kWorkerErrorTextSize];
};

struct FramePool {
    VideoFrame** frames; // frame_count frames, owned
    uint32_t frame_count;
    WorkerThread* workers; // slot_count workers, owned
    FramePoolJob* jobs;    // slot_count jobs
    uint8_t half;          // current half: 0 or 1
    uint32_t half_size;    // processors, at least 1
    // 2 * half_size; fewer (2 * half_size - 1) in a pool made by
    // frame_pool_create_with_slots, which only frame_pool_pump_slots runs.
    uint32_t slot_count;
    // What each job runs on its worker, given the job: frame_pool_job_run
    // when null.
    void (*run)(void* job);
    // frame_pool_pump_slots runs the first frame alone, drained before any
    // other slot is filled (the slots of huge frames).
    uint8_t first_frame_alone;
};

void frame_pool_init(FramePool* pool);
// half_size = the number of logical processors.
void frame_pool_create(FramePool* pool);
// The same with a given half size (at least 1).
void frame_pool_create_with_half_size(FramePool* pool, uint32_t half_size);
// A pool of exactly `slot_count` slots (at least 1), for the slot pump; its
// half size is half the count, rounded up.
void frame_pool_create_with_slots(FramePool* pool, uint32_t slot_count);

// The share of the memory the system can still give that the frame slots of
// one conversion may take: three quarters, the rest being left to the rest
// of the process (demuxers, audio, writers) and of the machine.
uint64_t frame_memory_budget(uint64_t available_bytes);

// How many slots of `slot_bytes` each fit in `budget_bytes`: as many as fit,
// at most `wanted`. A pool run by halves (frame_pool_pump) needs an even
// count of at least 2, the slot pump any count of at least 1. 0 when not
// even the smallest pool fits.
uint32_t frame_slots_within_budget(uint64_t budget_bytes, uint64_t slot_bytes, uint32_t wanted, bool by_halves);
// Huge frames: a slot of kHugeFrameSlotBytes (512 MiB, a picture of some
// 11000 x 11000 pixels with its texture and HAP frame) or more. The slots
// of a pass of huge frames take at most eight such slots' bytes together
// (4 GiB), a pass keeps at least its smallest pool (one slot, or a pair by
// halves), and its first frame runs alone, so that a source whose first
// picture fails costs one slot.
inline constexpr uint64_t kHugeFrameSlotBytes = uint64_t(512) << 20;
bool frame_slot_is_huge(uint64_t slot_bytes);
// `wanted`, or fewer for huge frames.
uint32_t frame_slots_for_huge_frames(uint64_t slot_bytes, uint32_t wanted, bool by_halves);

void frame_pool_alloc_graphs(FramePool* pool, uint32_t node_capacity);
void frame_pool_current_frames(FramePool* pool, VideoFrame*** out_frames);
// Starts the jobs of the first n slots of the current half, marks the rest of
// the half idle, then makes the other half current.
void frame_pool_start_half(FramePool* pool, uint32_t n);
// Makes the other half current, joins its running jobs; returns how many.
uint32_t frame_pool_join_and_flip(FramePool* pool, uint32_t* out_first_slot);
uint32_t frame_pool_join_current_half(FramePool* pool, uint32_t* out_first_slot);
void frame_pool_free(FramePool* pool);

// What a drain tells the pump.
enum : uint32_t {
    FramePoolPump_Continue = 0, // read on
    FramePoolPump_Finish = 1,   // read no more: the half still running is joined and drained
    FramePoolPump_Abandon = 2,  // read no more: the half still running is joined, not drained
};

// The double-buffer loop over a pool whose jobs can run: join the current
// half and hand its jobs on in order, refill it and start it while the other
// half runs, flip, and so on until `fill` has nothing more or `drain` asks to
// end; then the half still running is joined and, unless abandoned, drained
// with `last` set.
struct FramePoolPump {
    // Fills up to `capacity` frames of the current half (`frames`, the pool's
    // slots `first_slot` onwards) and returns how many it filled; 0 ends the
    // stream.
    uint32_t (*fill)(void* user, VideoFrame** frames, uint32_t first_slot, uint32_t capacity);
    // Takes the finished jobs of slots `first_slot` to `first_slot + count -
    // 1`, in frame order (their workers' errors and graph outputs), and
    // returns a FramePoolPump_ value. Called once per turn, also with
    // `count` 0 while the halves are first filled, so that a caller can poll
    // its stop requests between any two batches; `last` is 1 for the drain of
    // the half that ran when the stream ended (its answer is not read).
    uint32_t (*drain)(void* user, FramePool* pool, uint32_t first_slot, uint32_t count, uint32_t last);
    void* user;
};

// Runs the pump to the end of the stream and returns the number of frames
// handed to `drain`. An exception from a callback leaves jobs running:
// frame_pool_free joins them.
uint64_t frame_pool_pump(FramePool* pool, const FramePoolPump& pump);

// The same loop one slot at a time, for a reader whose frames hold their own
// bytes: the oldest slot is joined and drained (`count` 1, or 0 while the
// slots are first filled), refilled with one frame (`capacity` 1) and
// started again at once, so that a slot waits for its own frame only, never
// for the slowest frame of a half. A slot is first filled when the pump
// first reaches it (after the first frame was drained, for a pool whose
// first frame runs alone). When `fill` has nothing more, the slots
// still running are joined and drained oldest first, the last with `last`
// set (or one drain of no frame with `last` set when none runs); a drain
// answering Abandon there ends the draining. After a Finish verdict the
// running slots are drained the same way; after Abandon they are only
// joined. Returns the number of frames handed to `drain`.
uint64_t frame_pool_pump_slots(FramePool* pool, const FramePoolPump& pump);

// The function each job runs on its worker: finishes the frame, refuses it
// when flagged, else runs the job's graph on it.
void frame_pool_job_run(void* job);
// Runs and clears the job's `finish`, when it has one; a job body calls it
// before it reads the frame's pixels or flags.
void frame_pool_job_finish_frame(FramePoolJob* job);
