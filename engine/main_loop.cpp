#include "engine/main_loop.h"

#include "engine/output_graph.h"
#include "engine/output_writers.h"
#include "platform/log.h"
#include "source/source_kind.h"
#include "source/source_video.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The state of one run of the frame loop, the user of its pump.
struct FrameLoop {
    HapProcess* process;
    const FrameLoopHost* host;
    uint32_t written;
    FrameLoopEnd end;
    std::vector<VideoFrameFinish> finish; // what the frames of a read still need
    // The frame last written to each movie: what a damaged picture's place
    // gets.
    std::vector<std::vector<uint8_t>> held;
    // Damaged pictures before any of the source decoded: they show the
    // first picture that does (as a player starting on it), and fail the
    // loop when none does. `first_damage` is what the decoder found in the
    // first of them.
    uint32_t leading_damaged;
    std::string first_damage;
};

bool writes_movies(const HapProcess* process)
{
    return process->video_mode == kVideoModeEncode || process->video_mode == kVideoModeSmartRender;
}

void write_slot_outputs(FrameLoop* loop, const VideoGraphTree* tree)
{
    HapProcess* process = loop->process;
    if (!writes_movies(process))
        return;
    if (tree->outputs.count < process->muxer_count)
        throw std::runtime_error("Invalid output frame count");
    loop->held.resize(process->muxer_count);
    for (uint32_t j = 0; j < process->muxer_count; ++j) {
        const VideoFrame* frame = tree->outputs.frames[j];
        if (!frame || !frame->planes[0] || frame->data_size[0] == 0)
            throw std::runtime_error("Invalid hap frame");
        mov_muxer_add_video_frame(&process->muxers[j], frame->planes[0], frame->data_size[0]);
        loop->held[j].assign(frame->planes[0], frame->planes[0] + frame->data_size[0]);
    }
}

// Counts the damaged source picture of the movie's frame `written` (from the
// range's start) among the pictures held.
void count_held_picture(FrameLoop* loop, uint32_t written)
{
    HapProcess* process = loop->process;
    // Its place from the source's first frame (a sequence's first image).
    const SrcMediaInfo* src = process->sources.main;
    const uint32_t origin = src && source_numbered_images(src) && process->first_frame > 0
        ? uint32_t(process->first_frame)
        : 0;
    const uint32_t frame = process->start_frame + written - origin;
    const double seconds = process->target_rate_num > 0
        ? double(frame) * double(process->target_rate_den) / double(process->target_rate_num)
        : 0;
    platform::log_debug("Damaged picture of frame %u: a decoded picture written in its place\n", frame);
    source_damage_add(&process->held_pictures, seconds);
}

// Writes the frame held for each movie again.
void write_held_outputs(FrameLoop* loop)
{
    HapProcess* process = loop->process;
    if (!writes_movies(process))
        return;
    if (loop->held.size() < process->muxer_count)
        throw std::runtime_error("Corrupt frame");
    for (uint32_t j = 0; j < process->muxer_count; ++j)
        mov_muxer_add_video_frame(&process->muxers[j], loop->held[j].data(), uint32_t(loop->held[j].size()));
}

// The first picture that decoded also takes the places of the damaged ones
// before it, each counted as held.
void write_leading_frames(FrameLoop* loop)
{
    for (uint32_t k = 0; k < loop->leading_damaged; ++k) {
        write_held_outputs(loop);
        count_held_picture(loop, k);
    }
    loop->written += loop->leading_damaged;
    loop->leading_damaged = 0;
}

// Hands the outputs of `count` joined slots from `first` on to the movie
// writers in slot order (which is frame order): a slot whose worker failed
// is not written, nor is any later slot of the batch; a slot whose source
// picture was damaged gets the frame before (the first picture that
// decodes, before any did). Every joined slot counts for the progress.
void write_frames(FrameLoop* loop, uint32_t first, uint32_t count)
{
    HapProcess* process = loop->process;
    bool failed = false;
    for (uint32_t i = first; i < first + count; ++i) {
        if (failed || worker_thread_has_error(&process->frame_pool.workers[i])) {
            failed = true;
            continue;
        }
        FramePoolJob& job = process->frame_pool.jobs[i];
        if (job.damaged && loop->written == 0) {
            if (loop->leading_damaged == 0)
                loop->first_damage = job.damage_text[0] ? job.damage_text : "Corrupt frame";
            ++loop->leading_damaged;
            continue;
        }
        if (job.damaged) {
            write_held_outputs(loop);
            count_held_picture(loop, loop->written);
        } else {
            write_slot_outputs(loop, frame_slot_tree(process, i));
            write_leading_frames(loop);
        }
        ++loop->written;
    }
    process->progress_counter += count;
}

// The source ended before any of its pictures decoded: the last slot
// joined fails with what the decoder found in the first one.
void fail_without_picture(FrameLoop* loop, uint32_t slot)
{
    FramePool& pool = loop->process->frame_pool;
    if (slot >= pool.slot_count)
        slot = pool.slot_count - 1;
    WorkerThread& worker = pool.workers[slot];
    std::snprintf(worker.error_text, sizeof worker.error_text, "%s", loop->first_damage.c_str());
    worker.result = 0;
    pool.jobs[slot].damaged = 0;
    loop->leading_damaged = 0;
    loop->end = FrameLoopEnd_Failed;
}

uint32_t fill_frames(void* user, VideoFrame** frames, uint32_t first_slot, uint32_t capacity)
{
    auto* loop = static_cast<FrameLoop*>(user);
    HapProcess* process = loop->process;
    if (!process->source_video || !process->frame_pool.frames || !frame_slot_tree(process, 0))
        throw std::runtime_error("Invalid video intern data");
    // The conversions of the frames are left to their slots' jobs.
    std::vector<VideoFrameFinish>& finish = loop->finish;
    if (finish.size() < capacity)
        finish.resize(capacity);
    const uint32_t count = source_video_read(process->source_video, kSourceVideoNext, frames, capacity, finish.data());
    if (count > capacity)
        throw std::runtime_error("Invalid frames count read");
    for (uint32_t i = 0; i < count; ++i) {
        // A slot's tree is made when the slot gets its first frame.
        VideoGraphTree* tree = make_frame_slot_tree(process, first_slot + i);
        if (!tree)
            throw std::runtime_error("Invalid video intern data");
        graph_tree_set_inputs(tree, &frames[i], 1);
        FramePoolJob& job = process->frame_pool.jobs[first_slot + i];
        job.finish = finish[i].run;
        job.finish_data = finish[i].data;
    }
    return count;
}

uint32_t drain_frames(void* user, FramePool*, uint32_t first_slot, uint32_t count, uint32_t last)
{
    auto* loop = static_cast<FrameLoop*>(user);
    HapProcess* process = loop->process;
    const FrameLoopHost& host = *loop->host;
    write_frames(loop, first_slot, count);
    if (last) {
        if (loop->written == 0 && loop->leading_damaged > 0) {
            const uint32_t slot = count > 0 ? first_slot + count - 1 : first_slot;
            fail_without_picture(loop, slot);
            host.log_frames(host.user, std::min(slot, process->frame_pool.slot_count - 1), 1);
            return FramePoolPump_Continue;
        }
        host.log_frames(host.user, first_slot, count);
        host.report_progress(host.user, process->progress_counter);
        return FramePoolPump_Continue;
    }
    if (!host.log_frames(host.user, first_slot, count)) {
        loop->end = FrameLoopEnd_Failed;
        return FramePoolPump_Abandon;
    }
    if (count > 0)
        host.report_progress(host.user, process->progress_counter);
    if (host.stop_requested(host.user)) {
        loop->end = FrameLoopEnd_Stopped;
        return FramePoolPump_Abandon;
    }
    return FramePoolPump_Continue;
}

} // namespace

FrameLoopEnd run_frame_loop(HapProcess* process, const FrameLoopHost& host)
{
    FrameLoop loop{process, &host, 0, FrameLoopEnd_Done, {}, {}, 0, {}};
    const FramePoolPump pump{fill_frames, drain_frames, &loop};
    // Slot by slot where a frame read stays valid until its slot is read
    // into again (its own bytes, or a ring of at least one place per slot):
    // a slot then starts its next frame as soon as its own is written. The
    // half loop keeps a frame only until the read after next, a ring as
    // long in the end; a shorter ring would serve neither.
    const VideoDemuxer* demuxer = process->source_video ? process->source_video->demuxer : nullptr;
    const uint32_t ring = demuxer ? demuxer->ring_places : 0;
    if (ring != 0 && ring < process->frame_pool.slot_count)
        throw std::runtime_error("Invalid video intern data");
    frame_pool_pump_slots(&process->frame_pool, pump);
    process->frames_written = loop.written;
    return loop.end;
}

void set_audio_total_from_frames(HapProcess* process)
{
    if (process->frames_to_process == 0 || process->audio.input_count == 0)
        return;
    if (process->frames_written == 0) {
        platform::log_warning("Warning no frame to process, no audio process\n");
        process->audio.total_samples = 0;
        return;
    }
    const double seconds =
        double(process->target_rate_den) / double(process->target_rate_num) * double(process->frames_written);
    process->audio.total_samples =
        uint64_t(std::llround(seconds * double(process->sample_rate))) + process->audio.skip_samples;
}

void set_audio_total_without_video(HapProcess* process)
{
    // count_audio_inputs left the longest input in the total.
    if (process->audio.input_count == 0)
        return;
    process->audio.total_samples += process->audio.skip_samples;
}


SourceDamage process_source_damage(const HapProcess* process)
{
    SourceDamage damage = process->held_pictures;
    if (process->source_video && process->source_video->demuxer)
        source_damage_merge(&damage, process->source_video->demuxer->damage);
    if (process->audio.main_demuxer)
        source_damage_merge(&damage, process->audio.main_demuxer->damage);
    return damage;
}
