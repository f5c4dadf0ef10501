/*
 * Runs frames through per-slot jobs on worker threads, with the calling thread doing the filling
 * and draining. Both pumps repeat one cycle: join a slot's job, hand it to `drain`, refill the
 * frame, start the job again; one works by halves, the other goes round the slots as a ring. The
 * job state links the two ends, since a slot counts as finished work only if it was marked Running
 * when joined. A pool is initialised, created, given graphs if it uses the default job body,
 * pumped and then freed.
 */
#include "media/frame_pool.h"

#include "platform/system_info.h"

#include <stdexcept>

void frame_pool_init(FramePool* pool)
{
    *pool = FramePool{};
}

namespace {

// The pool must own nothing on entry, because its array pointers are overwritten without being
// released. `run` and `first_frame_alone` are left as they are, so they may be set before or after
// creation.
void create_pool(FramePool* pool, uint32_t half_size, uint32_t slot_count)
{
    pool->half = 0;
    pool->half_size = half_size;
    pool->slot_count = slot_count;
    const uint32_t n = slot_count;
    try {
        pool->frames = new VideoFrame*[n]();
        // Set as soon as the zeroed array exists: if a later frame allocation throws,
        // frame_pool_free walks n entries and those not yet allocated are null.
        pool->frame_count = n;
        for (uint32_t i = 0; i < n; ++i)
            pool->frames[i] = video_frame_alloc();
        pool->workers = new WorkerThread[n];
        for (uint32_t i = 0; i < n; ++i)
            worker_thread_reset(&pool->workers[i]);
        pool->jobs = new FramePoolJob[n]();
    } catch (...) {
        // Releases whatever part was built and leaves an empty pool, so a caller that catches the
        // exception holds no dangling pointers.
        frame_pool_free(pool);
        throw;
    }
}

} // namespace

void frame_pool_create_with_half_size(FramePool* pool, uint32_t half_size)
{
    if (half_size == 0)
        half_size = 1;
    create_pool(pool, half_size, 2 * half_size);
}

void frame_pool_create_with_slots(FramePool* pool, uint32_t slot_count)
{
    if (slot_count == 0)
        slot_count = 1;
    // 7 slots give a half size of 4, and frame_pool_pump refuses that pool because 2 * 4 is not 7;
    // 8 slots also give 4 and suit either pump.
    create_pool(pool, (slot_count + 1) / 2, slot_count);
}

uint64_t frame_memory_budget(uint64_t available_bytes)
{
    // Dividing first keeps the product from overflowing, at the price of a few bytes: 10 gives 6,
    // not 7.
    return available_bytes / 4 * 3;
}

uint32_t frame_slots_within_budget(uint64_t budget_bytes, uint64_t slot_bytes, uint32_t wanted, bool by_halves)
{
    // A slot size of 0 would divide by zero, so it counts as no limit and yields `wanted`.
    uint64_t slots = slot_bytes == 0 ? wanted : budget_bytes / slot_bytes;
    if (slots > wanted)
        slots = wanted;
    // With 3072 MiB for slots of 400 MiB, 7 fit and a pool by halves gets 6; a single fitting slot
    // becomes 0, as it makes no pair.
    if (by_halves)
        slots -= slots % 2;
    return uint32_t(slots);
}

bool frame_slot_is_huge(uint64_t slot_bytes)
{
    return slot_bytes >= kHugeFrameSlotBytes;
}

uint32_t frame_slots_for_huge_frames(uint64_t slot_bytes, uint32_t wanted, bool by_halves)
{
    if (!frame_slot_is_huge(slot_bytes))
        return wanted;
    // The early return above leaves only sizes of at least 512 MiB, so `fit` is at most 8. Slots
    // of 800 MiB give 4096 / 800 = 5, cut to 4 by halves; slots of 5 GiB give 0, raised to the
    // smallest pool.
    const uint64_t fit = 8 * kHugeFrameSlotBytes / slot_bytes;
    const uint32_t least = by_halves ? 2 : 1;
    uint64_t slots = fit < least ? least : fit;
    if (by_halves)
        slots -= slots % 2;
    return slots < wanted ? uint32_t(slots) : wanted;
}

void frame_pool_create(FramePool* pool)
{
    frame_pool_create_with_half_size(pool, platform::logical_processor_count());
}

void frame_pool_alloc_graphs(FramePool* pool, uint32_t node_capacity)
{
    // Slots that already have a graph keep it, so a second call adds nothing to them, not even a
    // larger node capacity.
    for (uint32_t i = 0; i < pool->slot_count; ++i)
        if (!pool->jobs[i].graph)
            pool->jobs[i].graph = filter_graph_alloc(node_capacity, 1);
}

void frame_pool_current_frames(FramePool* pool, VideoFrame*** out_frames)
{
    *out_frames = pool->frames + uint64_t(pool->half) * pool->half_size;
}

void frame_pool_job_finish_frame(FramePoolJob* job)
{
    if (!job->finish)
        return;
    void (*finish)(void*) = job->finish;
    // Cleared before the call, so a finish that throws is not run again when the slot is reused.
    job->finish = nullptr;
    finish(job->finish_data);
}

void frame_pool_job_run(void* data)
{
    FramePoolJob* job = static_cast<FramePoolJob*>(data);
    frame_pool_job_finish_frame(job);
    const uint32_t flags = job->frame->flags;
    if (flags) {
        // The first matching bit in this order picks the text: a frame flagged both Corrupt and
        // ReadFailed reports "Corrupt frame". The throw also keeps the graph from running on it.
        if (flags & FrameError_Corrupt)
            throw std::runtime_error("Corrupt frame");
        if (flags & FrameError_InvalidCodec)
            throw std::runtime_error("Invalid codec");
        if (flags & FrameError_InvalidResolution)
            throw std::runtime_error("Invalid resolution");
        if (flags & FrameError_InvalidPixFmt)
            throw std::runtime_error("Invalid pixel format");
        if (flags & FrameError_ReadFailed)
            throw std::runtime_error("Fail to read frame");
        throw std::runtime_error("Unknown error (flags unknown)");
    }
    VideoFrame* frame = job->frame;
    filter_graph_run(job->graph, &frame, 1);
}

namespace {

void start_slot(FramePool* pool, uint32_t slot)
{
    FramePoolJob& job = pool->jobs[slot];
    // Read from the array at each start, so a `fill` that swaps the pointer in its slot has the
    // new frame processed.
    job.frame = pool->frames[slot];
    job.state = FramePoolJob_Idle;
    worker_thread_start(&pool->workers[slot], pool->run ? pool->run : frame_pool_job_run, &job);
    // Only a started worker is joined later.
    job.state = FramePoolJob_Running;
}

// Joins the slot's job when it runs; returns 1 then, else 0.
uint32_t join_slot(FramePool* pool, uint32_t slot)
{
    if (pool->jobs[slot].state != FramePoolJob_Running)
        return 0;
    worker_thread_join(&pool->workers[slot]);
    pool->jobs[slot].state = FramePoolJob_Idle;
    return 1;
}

} // namespace

void frame_pool_start_half(FramePool* pool, uint32_t n)
{
    const uint32_t first = uint32_t(pool->half) * pool->half_size;
    for (uint32_t k = 0; k < pool->half_size; ++k) {
        if (k < n)
            start_slot(pool, first + k);
        else
            pool->jobs[first + k].state = FramePoolJob_Idle;
    }
    // The half that becomes current is the one started a turn earlier, so the next join waits for
    // the older frames.
    pool->half ^= 1;
}

uint32_t frame_pool_join_current_half(FramePool* pool, uint32_t* out_first_slot)
{
    const uint32_t first = uint32_t(pool->half) * pool->half_size;
    uint32_t joined = 0;
    for (uint32_t k = 0; k < pool->half_size; ++k)
        joined += join_slot(pool, first + k);
    if (out_first_slot)
        *out_first_slot = first;
    return joined;
}

uint32_t frame_pool_join_and_flip(FramePool* pool, uint32_t* out_first_slot)
{
    pool->half ^= 1;
    return frame_pool_join_current_half(pool, out_first_slot);
}

uint64_t frame_pool_pump(FramePool* pool, const FramePoolPump& pump)
{
    // With 7 slots and a half size of 4, the second half would reach slot 7, one past the arrays.
    if (pool->slot_count != 2 * pool->half_size)
        throw std::runtime_error("Invalid nb frames");
    uint64_t drained = 0;
    uint32_t verdict = FramePoolPump_Continue;
    // Ten frames with a half size of 4: two turns drain 0 and fill 4 each, the third drains 4 and
    // fills 2, the fourth drains 4 and gets nothing from `fill`. The code after the loop drains
    // the last 2, and the result is 10.
    for (;;) {
        uint32_t first = 0;
        const uint32_t joined = frame_pool_join_current_half(pool, &first);
        verdict = pump.drain(pump.user, pool, first, joined, 0);
        drained += joined;
        if (verdict != FramePoolPump_Continue)
            break;
        VideoFrame** frames = nullptr;
        frame_pool_current_frames(pool, &frames);
        const uint32_t n = pump.fill(pump.user, frames, first, pool->half_size);
        if (n == 0)
            break;
        frame_pool_start_half(pool, n < pool->half_size ? n : pool->half_size);
    }
    uint32_t first = 0;
    const uint32_t joined = frame_pool_join_and_flip(pool, &first);
    if (verdict != FramePoolPump_Abandon) {
        // Called even when nothing was joined, so a stream that is not abandoned gets its one
        // drain with `last` set.
        pump.drain(pump.user, pool, first, joined, 1);
        drained += joined;
    }
    return drained;
}

uint64_t frame_pool_pump_slots(FramePool* pool, const FramePoolPump& pump)
{
    const uint32_t n = pool->slot_count;
    uint64_t drained = 0;
    uint32_t verdict = FramePoolPump_Continue;
    uint32_t slot = 0; // the oldest: the next to be drained and refilled
    for (;;) {
        const uint32_t joined = join_slot(pool, slot);
        verdict = pump.drain(pump.user, pool, slot, joined, 0);
        drained += joined;
        if (verdict != FramePoolPump_Continue)
            break;
        if (pump.fill(pump.user, pool->frames + slot, slot, 1) == 0)
            break;
        start_slot(pool, slot);
        // A first frame that runs alone is joined and drained at once.
        if (pool->first_frame_alone && drained == 0)
            continue;
        slot = slot + 1 < n ? slot + 1 : 0;
    }
    // The slots still running follow the one just drained, oldest first.
    uint32_t remaining = 0;
    // Counted before joining, so that the loop below can tell which drain is the last. k starts at
    // 1 because the slot where the loop stopped has just been joined.
    for (uint32_t k = 1; k < n; ++k)
        remaining += pool->jobs[(slot + k) % n].state == FramePoolJob_Running ? 1 : 0;
    if (verdict == FramePoolPump_Abandon) {
        for (uint32_t k = 1; k < n; ++k)
            join_slot(pool, (slot + k) % n);
        return drained;
    }
    if (remaining == 0) {
        pump.drain(pump.user, pool, slot, 0, 1);
        return drained;
    }
    bool abandoned = false;
    for (uint32_t k = 1; k < n; ++k) {
        const uint32_t s = (slot + k) % n;
        const uint32_t joined = join_slot(pool, s);
        // The join comes before this test: after an Abandon the other slots are still joined, but
        // neither drained nor counted.
        if (joined == 0 || abandoned)
            continue;
        --remaining;
        const uint32_t last = remaining == 0 ? 1 : 0;
        const uint32_t answer = pump.drain(pump.user, pool, s, 1, last);
        drained += 1;
        if (!last && answer == FramePoolPump_Abandon)
            abandoned = true;
    }
    return drained;
}

void frame_pool_free(FramePool* pool)
{
    // Workers are joined before anything is released, since a running job still uses its frame and
    // its graph.
    if (pool->workers)
        for (uint32_t i = 0; i < pool->slot_count; ++i)
            worker_thread_join(&pool->workers[i]);
    if (pool->frames) {
        for (uint32_t i = 0; i < pool->frame_count; ++i)
            video_frame_free(&pool->frames[i]);
        delete[] pool->frames;
    }
    delete[] pool->workers;
    if (pool->jobs) {
        for (uint32_t i = 0; i < pool->slot_count; ++i)
            filter_graph_free(pool->jobs[i].graph);
        delete[] pool->jobs;
    }
    *pool = FramePool{};
}
