#include "media/frame_pool.h"

#include "platform/system_info.h"

#include <stdexcept>

void frame_pool_init(FramePool* pool)
{
    *pool = FramePool{};
}

void frame_pool_create_with_half_size(FramePool* pool, uint32_t half_size)
{
    if (half_size == 0)
        half_size = 1;
    pool->half = 0;
    pool->half_size = half_size;
    pool->slot_count = 2 * half_size;
    const uint32_t n = pool->slot_count;
    try {
        pool->frames = new VideoFrame*[n]();
        pool->frame_count = n;
        for (uint32_t i = 0; i < n; ++i)
            pool->frames[i] = video_frame_alloc();
        pool->workers = new WorkerThread[n];
        for (uint32_t i = 0; i < n; ++i)
            worker_thread_reset(&pool->workers[i]);
        pool->jobs = new FramePoolJob[n]();
    } catch (...) {
        frame_pool_free(pool);
        throw;
    }
}

void frame_pool_create(FramePool* pool)
{
    frame_pool_create_with_half_size(pool, platform::logical_processor_count());
}

void frame_pool_alloc_graphs(FramePool* pool, uint32_t node_capacity)
{
    for (uint32_t i = 0; i < pool->slot_count; ++i)
        if (!pool->jobs[i].graph)
            pool->jobs[i].graph = filter_graph_alloc(node_capacity, 1);
}

void frame_pool_current_frames(FramePool* pool, VideoFrame*** out_frames)
{
    *out_frames = pool->frames + uint64_t(pool->half) * pool->half_size;
}

void frame_pool_job_run(void* data)
{
    FramePoolJob* job = static_cast<FramePoolJob*>(data);
    const uint32_t flags = job->frame->flags;
    if (flags) {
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

void frame_pool_start_half(FramePool* pool, uint32_t n)
{
    const uint32_t first = uint32_t(pool->half) * pool->half_size;
    for (uint32_t k = 0; k < pool->half_size; ++k) {
        const uint32_t slot = first + k;
        FramePoolJob& job = pool->jobs[slot];
        if (k < n) {
            job.frame = pool->frames[slot];
            job.state = FramePoolJob_Idle;
            worker_thread_start(&pool->workers[slot], pool->run ? pool->run : frame_pool_job_run, &job);
            // Only a started worker is joined later.
            job.state = FramePoolJob_Running;
        } else {
            job.state = FramePoolJob_Idle;
        }
    }
    pool->half ^= 1;
}

uint32_t frame_pool_join_current_half(FramePool* pool, uint32_t* out_first_slot)
{
    const uint32_t first = uint32_t(pool->half) * pool->half_size;
    uint32_t joined = 0;
    for (uint32_t k = 0; k < pool->half_size; ++k) {
        const uint32_t slot = first + k;
        if (pool->jobs[slot].state == FramePoolJob_Running) {
            worker_thread_join(&pool->workers[slot]);
            pool->jobs[slot].state = FramePoolJob_Idle;
            ++joined;
        }
    }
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
    uint64_t drained = 0;
    uint32_t verdict = FramePoolPump_Continue;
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
        pump.drain(pump.user, pool, first, joined, 1);
        drained += joined;
    }
    return drained;
}

void frame_pool_free(FramePool* pool)
{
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
