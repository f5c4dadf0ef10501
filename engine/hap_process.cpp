/*
 * Creates and tears down the records of a conversion and an analysis, and fits their number of
 * frame slots to the available memory. Records are zeroed by calloc, so the free functions take a
 * null pointer as "not made" and can also clean up a half-built record. Teardown joins the workers
 * before it frees the graphs and audio blocks they run on. The fitting functions build and free
 * one trial graph under an allocation probe, add the bytes of the source video and turn the sum
 * into a slot count within the budget.
 */
#include "engine/hap_process.h"

#include "audio/audio_analyser.h"
#include "audio/audio_node.h"
#include "filters/rotate_flip_filter.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/system_info.h"
#include "settings/crop_item.h"
#include "settings/global_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// No constructor runs on calloc memory, so T must be valid as all-zero bytes, and the record is
// released with std::free, not delete.
template <typename T>
T* calloc_record()
{
    auto* record = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (!record)
        throw std::bad_alloc();
    return record;
}

// Takes the address of the owner's pointer so that it can be nulled; an entry that was not filled,
// or was freed before, is skipped.
void free_media_copy(SrcMediaInfo** info)
{
    if (!info || !*info)
        return;
    free_media_info_fields(*info);
    std::free(*info);
    *info = nullptr;
}

void join_and_delete_workers(WorkerThread** workers, uint32_t* count)
{
    if (!*workers)
        return;
    // Each thread is joined before the array is deleted, because a running thread still needs its
    // WorkerThread element.
    for (uint32_t i = 0; i < *count; ++i)
        worker_thread_join(&(*workers)[i]);
    delete[] *workers;
    *workers = nullptr;
    *count = 0;
}

WorkerThread* new_workers(uint32_t count)
{
    return new WorkerThread[count];
}

} // namespace

// Half the processors, rounded down but at least 1: 16 gives 8, 7 gives 3, and 1 or 0 gives 1.
uint32_t hap_process_half_size(uint32_t processors)
{
    return processors / 2 > 0 ? processors / 2 : 1;
}

HapProcess* new_hap_process()
{
    auto* process = calloc_record<HapProcess>();
    // calloc has zeroed the record, so a field without a line here starts as 0 or null.
    process->first_frame = -1;
    process->last_frame = -1;
    process->custom_rate_num = 25;
    process->custom_rate_den = 1;
    process->swscale_allowed = 1;
    process->out_point = -1;
    process->video_mode = kVideoModeNone;
    process->drop_frame = 1;
    process->write_crop_box = 1;
    process->sample_rate = 48000;
    process->pcm_codec = PcmCodec_S16LE;
    process->movie_output_index = -1;
    process->wav_output_index = -1;
    process->half_size = hap_process_half_size(platform::logical_processor_count());
    try {
        frame_pool_create_with_half_size(&process->frame_pool, process->half_size);
    } catch (...) {
        // free_hap_process copes with a record whose muxers, writers and sources are still null,
        // so a failed pool does not leak it; the error then goes on to the caller.
        free_hap_process(&process);
        throw;
    }
    return process;
}

// Frees what the sources own but not the struct, which is part of the process record. It leaves
// null pointers and a zero count, so a second call does nothing.
void free_process_sources(ProcessSources* sources)
{
    free_media_copy(&sources->main);
    if (sources->ext_wavs) {
        for (uint32_t i = 0; i < sources->ext_wav_count; ++i)
            free_media_copy(&sources->ext_wavs[i]);
        std::free(sources->ext_wavs);
        sources->ext_wavs = nullptr;
    }
    sources->ext_wav_count = 0;
}

// Also works on a pass whose set-up stopped part way. The worker array is joined here if its
// pointer is set but not deleted, because the pass does not own it.
void free_audio_pass(AudioPass* pass)
{
    if (pass->block_slots) {
        for (uint32_t s = 0; s < pass->slot_count; ++s) {
            AudioBlockSlot& slot = pass->block_slots[s];
            // Worker s runs on slot s, so it must end before the frames and nodes of that slot are
            // freed.
            if (pass->workers)
                worker_thread_join(&pass->workers[s]);
            for (uint32_t i = 0; i < slot.input_count; ++i) {
                // The two frame arrays are tested separately, since a slot may hold an input count
                // without having both arrays.
                if (slot.input_frames)
                    audio_frame_free_data(&slot.input_frames[i]);
                if (slot.float_frames)
                    audio_frame_free_data(&slot.float_frames[i]);
            }
            std::free(slot.input_frames);
            std::free(slot.float_frames);
            audio_filter_node_free(slot.mapping);
            audio_filter_node_free(slot.gain);
            // Iterates by reference so that the null is stored in the slot itself and not in a
            // copy.
            for (AudioFilterNode*& output : slot.outputs) {
                audio_filter_node_free(output);
                output = nullptr;
            }
        }
        std::free(pass->block_slots);
        pass->block_slots = nullptr;
    }
    pass->slot_count = 0;
    if (pass->inputs) {
        for (uint32_t i = 0; i < pass->input_count; ++i)
            audio_filter_node_free(pass->inputs[i].convert);
        std::free(pass->inputs);
        pass->inputs = nullptr;
    }
    std::free(pass->channel_masks);
    pass->channel_masks = nullptr;
    audio_demuxer_free(pass->main_demuxer);
    pass->main_demuxer = nullptr;
    if (pass->ext_demuxers) {
        for (uint32_t i = 0; i < pass->ext_demuxer_count; ++i)
            audio_demuxer_free(pass->ext_demuxers[i]);
        std::free(pass->ext_demuxers);
        pass->ext_demuxers = nullptr;
    }
    pass->ext_demuxer_count = 0;
}

void free_hap_process(HapProcess** record)
{
    if (!record || !*record)
        return;
    HapProcess* process = *record;
    free_process_sources(&process->sources);
    free_path_array(&process->hap_paths);
    free_path_array(&process->wav_paths);
    std::free(process->crops);
    process->crops = nullptr;
    // Workers first: nothing may still run on the slots freed below.
    for (uint32_t i = 0; process->frame_pool.workers && i < process->frame_pool.slot_count; ++i)
        worker_thread_join(&process->frame_pool.workers[i]);
    // The pass does not own these workers. With the pointer cleared, free_audio_pass, which runs
    // after frame_pool_free, does not join through an array that is gone.
    process->audio.workers = nullptr;
    if (process->muxers) {
        for (uint32_t i = 0; i < process->muxer_count; ++i)
            mov_muxer_destroy(&process->muxers[i]);
        // Muxers and WAV writers are released with delete[], so they must be made with new[],
        // unlike the calloc arrays of this record.
        delete[] process->muxers;
        process->muxers = nullptr;
    }
    if (process->wav_writers) {
        for (uint32_t i = 0; i < process->wav_writer_count; ++i) {
            // A writer that fails to finish must not stop the teardown: the error is logged, and
            // the remaining writers, the pool and the record are still released.
            try {
                wav_writer_finish(&process->wav_writers[i]);
            } catch (...) {
                platform::log_error("Fail to close wav\n");
            }
        }
        delete[] process->wav_writers;
        process->wav_writers = nullptr;
    }
    close_source_video(&process->source_video);
    if (process->frame_pool.jobs) {
        for (uint32_t i = 0; i < process->frame_pool.slot_count; ++i) {
            // The job holds its graph tree as an untyped pointer. The trees are freed here while
            // the jobs array still exists, and the pointer is cleared before the pool goes.
            auto* tree = static_cast<VideoGraphTree*>(process->frame_pool.jobs[i].data);
            graph_tree_free(&tree);
            process->frame_pool.jobs[i].data = nullptr;
        }
    }
    frame_pool_free(&process->frame_pool);
    free_audio_pass(&process->audio);
    // No destructor runs here, so a new owning member needs its own release above.
    std::free(process);
    *record = nullptr;
}

AnalyseProcess* new_analyse_process()
{
    auto* process = calloc_record<AnalyseProcess>();
    process->crop_detect_option = 1;
    process->nothing_found = 1;
    // The largest 32-bit value is the neutral start for a minimum: whatever is compared with it is
    // equal or smaller.
    process->min_top = process->min_left = process->min_bottom = process->min_right = 0xFFFFFFFFu;
    try {
        const uint32_t processors = platform::logical_processor_count();
        // With 8 processors this gives 8 audio slots, a half size of 8 and 16 workers; a reported
        // 0 counts as 1 and gives 1, 1 and 2.
        process->audio_slot_count = processors > 0 ? processors : 1;
        process->frame_half_size = process->audio_slot_count;
        process->crop_detect_index = -1;
        process->worker_count = 2 * process->audio_slot_count;
        // If this throws, worker_count is already set while workers is null.
        // join_and_delete_workers tests the pointer first, so the clean-up touches no missing
        // element.
        process->workers = new_workers(process->worker_count);
    } catch (...) {
        free_analyse_process(&process);
        throw;
    }
    return process;
}

void free_analyse_process(AnalyseProcess** record)
{
    if (!record || !*record)
        return;
    AnalyseProcess* process = *record;
    // The frame pool joins its workers before its frames and graphs go.
    frame_pool_free(&process->frame_pool);
    close_source_video(&process->source_video);
    free_process_sources(&process->sources);
    join_and_delete_workers(&process->workers, &process->worker_count);
    // The call above deleted the worker array, so the pass must not join through its pointer any
    // more.
    process->audio.workers = nullptr;
    free_audio_pass(&process->audio);
    if (process->analyser)
        audio_analyser_close(process->analyser);
    process->analyser = nullptr;
    std::free(process);
    *record = nullptr;
}

void free_path_array(PathArray* array)
{
    if (array->items) {
        // Goes over the whole capacity: entries that were not set are null from calloc, and
        // std::free ignores null.
        for (uint32_t i = 0; i < array->capacity; ++i)
            std::free(array->items[i]);
        std::free(array->items);
    }
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}

// Drops the old paths and makes room for `count` null entries. The capacity is set only once the
// allocation has worked, so a failure leaves an empty array; `count` stays 0 until paths are set.
void alloc_path_array(PathArray* array, uint32_t count)
{
    free_path_array(array);
    if (count == 0)
        return;
    array->items = static_cast<char**>(std::calloc(count, sizeof(char*)));
    if (!array->items)
        throw std::bad_alloc();
    array->capacity = count;
}

void set_path_array_item(PathArray* array, uint32_t index, const std::string& path)
{
    if (index >= array->capacity) {
        platform::log_debug("Not enough space in array const cross str (max nb : %u ; Used items : %u\n", array->capacity,
            index + 1);
        throw std::runtime_error("Not enough space in array str");
    }
    // The copy is made before the old entry is freed, so a failed allocation leaves the array as
    // it was.
    char* copy = clone_string(path.c_str());
    if (!copy) {
        platform::log_debug("Can't copy cross str to array\n");
        throw std::bad_alloc();
    }
    std::free(array->items[index]);
    array->items[index] = copy;
    // The count is the highest index set plus one, not the number of paths: setting index 2 first
    // gives 3, with entries 0 and 1 still null.
    if (array->count < index + 1)
        array->count = index + 1;
}

void alloc_output_crops(HapProcess* process, uint32_t count)
{
    std::free(process->crops);
    process->crops = nullptr;
    // Cleared before the allocation, so that a throw does not leave a count without crops behind
    // it.
    process->crop_count = 0;
    if (count == 0)
        return;
    process->crops = static_cast<OutputCrop*>(std::calloc(count, sizeof(OutputCrop)));
    if (!process->crops)
        throw std::bad_alloc();
    process->crop_count = count;
}

// Replaces the list by `count` null entries for the caller to fill. free_media_copy later releases
// each with std::free, so they must come from malloc or calloc.
void alloc_ext_wav_inputs(ProcessSources* sources, uint32_t count)
{
    if (sources->ext_wavs) {
        for (uint32_t i = 0; i < sources->ext_wav_count; ++i)
            free_media_copy(&sources->ext_wavs[i]);
        std::free(sources->ext_wavs);
        sources->ext_wavs = nullptr;
    }
    sources->ext_wav_count = 0;
    if (count == 0)
        return;
    sources->ext_wavs = static_cast<SrcMediaInfo**>(std::calloc(count, sizeof(SrcMediaInfo*)));
    if (!sources->ext_wavs)
        throw std::bad_alloc();
    sources->ext_wav_count = count;
}

std::string get_video_demuxer_warning(const HapProcess* process)
{
    // A missing process, source video or demuxer all end in an empty text. The warning is returned
    // as a copy, so it outlives the demuxer.
    const VideoDemuxer* demuxer = process && process->source_video ? process->source_video->demuxer : nullptr;
    if (!demuxer || demuxer->warning[0] == 0)
        return {};
    return demuxer->warning;
}

std::vector<std::string> source_display_notes(const SrcMediaInfo* info)
{
    std::vector<std::string> notes;
    if (info == nullptr || !info->has_video)
        return notes;
    if (info->display_rotation != 0) {
        std::string text = "Display rotation not applied : the source is shown turned " +
                           std::to_string(info->display_rotation) + "\u00B0 clockwise";
        // Only quarter turns have a matching transform; another angle, such as 45, still gives a
        // note but without a transform name.
        const uint32_t transform = info->display_rotation == 90    ? filters::RotateFlip_Rotate90
                                   : info->display_rotation == 180 ? filters::RotateFlip_Rotate180
                                   : info->display_rotation == 270 ? filters::RotateFlip_Rotate270
                                                                   : filters::RotateFlip_None;
        if (transform != filters::RotateFlip_None)
            text += " (transform \"" + crop_transform_display_name(transform).toStdString() + "\")";
        notes.push_back(text);
    }
    const SrcRational aspect = info->pixel_aspect;
    // A zero on either side counts as no aspect and also keeps the division below from dividing by
    // 0; equal values, such as 1:1, are square already.
    if (aspect.num != 0 && aspect.den != 0 && aspect.num != aspect.den) {
        // Rounds to the nearest pixel by adding half the divisor, in 64 bits so that the product
        // fits: 720 wide at 10:11 gives (7200 + 5) / 11 = 655.
        const uint64_t width = (uint64_t(info->width) * aspect.num + aspect.den / 2) / aspect.den;
        notes.push_back("Pixel aspect " + std::to_string(aspect.num) + ":" + std::to_string(aspect.den) +
                        " not kept : the pixels are written square (scale to " + std::to_string(width) + "x" +
                        std::to_string(info->height) + " for the picture's shape)");
    }
    return notes;
}

std::string audio_block_error_line(const char* text)
{
    return std::string("ERROR Processing audio : ") + (text ? text : "");
}

// ---------------------------------------------------------------------------
// Frame slots within memory

uint64_t measure_slot_bytes(const std::function<void()>& build_and_free)
{
    // The probe must exist before the build starts, since it is read after the trial has been
    // built and freed.
    platform::AllocationProbe probe;
    try {
        build_and_free();
    } catch (const std::bad_alloc&) {
        // UINT64_MAX stands for "not even one slot could be allocated". Other exceptions are real
        // set-up errors and pass through.
        return UINT64_MAX;
    }
    return probe.bytes();
}

std::string picture_too_large_text(uint32_t width, uint32_t height, uint64_t slot_bytes, uint64_t available_bytes)
{
    // Rounds up to whole MiB: 1048576 bytes give 1 and 1048577 give 2. UINT64_MAX would wrap in
    // the addition, so the slot size is tested for it first.
    const auto mib = [](uint64_t bytes) { return std::to_string((bytes + (uint64_t(1) << 20) - 1) >> 20); };
    const std::string needed = slot_bytes == UINT64_MAX ? std::string("more address space than is left")
                                                        : mib(slot_bytes) + " MiB";
    return "Picture too large for memory : " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels need " + needed + " per frame slot, " + mib(frame_memory_budget(available_bytes)) +
           " MiB may be used of " + mib(available_bytes) + " MiB available";
}

namespace {

// Slots of `slot_bytes` that fit in the budget of `available_bytes`, at
// most `wanted`; throws the "too large" text when none does.
uint32_t slots_for_memory(const SrcMediaInfo* source, uint64_t slot_bytes, uint64_t available_bytes, uint32_t wanted,
    bool by_halves, const char* pass)
{
    // Nothing known of the machine's memory: the default slots.
    if (available_bytes == 0)
        return wanted;
    const uint64_t budget = frame_memory_budget(available_bytes);
    const uint32_t count = frame_slots_within_budget(budget, slot_bytes, wanted, by_halves);
    platform::log_debug("Frame slots of the %s : %u of %llu bytes (budget %llu bytes, %u wanted)\n", pass, count,
        static_cast<unsigned long long>(slot_bytes), static_cast<unsigned long long>(budget), wanted);
    if (count == 0)
        throw std::runtime_error(picture_too_large_text(source ? source->width : 0, source ? source->height : 0,
            slot_bytes, available_bytes));
    return count;
}

// Stops at the top instead of wrapping, so the marker of measure_slot_bytes survives the addition:
// UINT64_MAX plus 100 stays UINT64_MAX and does not become 99.
uint64_t add_saturated(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

void fit_frame_slots_to_memory(HapProcess* process, VideoGraphTree* (*build)(HapProcess*))
{
    // A non-zero memory_available in the process takes the place of the machine's own figure.
    const uint64_t available_bytes =
        process->memory_available ? process->memory_available : platform::available_memory_bytes();
    const uint64_t tree_bytes = measure_slot_bytes([&] {
        VideoGraphTree* tree = build(process);
        graph_tree_free(&tree);
    });
    const SrcMediaInfo* source = process->sources.main;
    const uint64_t slot_bytes = add_saturated(tree_bytes, source ? source_video_slot_bytes(source) : 0);
    // No more slots than frames, fewer for huge frames.
    const uint32_t made = process->frame_pool.slot_count;
    uint32_t wanted = made;
    // A frame count of 0 sets no limit. With 16 slots made and 10 frames to process, 10 are
    // wanted.
    if (process->frames_to_process > 0 && process->frames_to_process < wanted)
        wanted = process->frames_to_process;
    wanted = frame_slots_for_huge_frames(slot_bytes, wanted, false);
    const uint32_t count = slots_for_memory(source, slot_bytes, available_bytes, wanted, false, "conversion");
    if (count != made) {
        // The pool is replaced as a whole, so this must run before graphs are attached to its jobs
        // or pointers into it are kept.
        frame_pool_free(&process->frame_pool);
        frame_pool_create_with_slots(&process->frame_pool, count);
        // Follows the new pool, as the value from new_hap_process no longer matches its slots.
        process->half_size = process->frame_pool.half_size;
    }
    // Set after the possible replacement, so that the flag lands on the pool that stays.
    process->frame_pool.first_frame_alone = frame_slot_is_huge(slot_bytes) ? 1 : 0;
}

void fit_analysis_slots_to_memory(AnalyseProcess* process, uint32_t node_capacity, AnalysisSlotBuild build,
    uint64_t available_bytes)
{
    const uint64_t graph_bytes = measure_slot_bytes([&] {
        FilterGraph* graph = filter_graph_alloc(node_capacity, 1);
        try {
            build(graph, process);
        } catch (...) {
            // The half-built graph is freed before the error goes on, so that measure_slot_bytes
            // can turn a bad_alloc into its marker without a leak.
            filter_graph_free(graph);
            throw;
        }
        filter_graph_free(graph);
    });
    const SrcMediaInfo* source = process->sources.main;
    const uint64_t slot_bytes = add_saturated(graph_bytes, source ? source_video_slot_bytes(source) : 0);
    // Slots are counted in pairs of halves: a half size of 8 asks for 16 slots, and if 8 fit, the
    // half size becomes 4. A half size of 0 is taken as 1. Only the number is stored; no pool is
    // rebuilt here.
    const uint32_t wanted = frame_slots_for_huge_frames(slot_bytes,
        2 * (process->frame_half_size > 0 ? process->frame_half_size : 1), true);
    process->frame_half_size = slots_for_memory(source, slot_bytes, available_bytes, wanted, true, "analysis") / 2;
}

void fit_analysis_slots_to_memory(AnalyseProcess* process, uint32_t node_capacity, AnalysisSlotBuild build)
{
    // Uses the memory available at the time of the call; the other overload lets the caller give
    // the figure.
    fit_analysis_slots_to_memory(process, node_capacity, build, platform::available_memory_bytes());
}
