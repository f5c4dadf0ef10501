/*
 * Decides what each output movie file declares about itself and opens, replaces and closes the
 * writers that carry it. create_movie_writers checks the paths first, works out the FourCC, depth
 * and timecode start that its writers share, then gives each writer its own size and metadata. The
 * metadata combines the alpha mode from the process rules with a crop box, which is stored only
 * where output pixels match source pixels one to one. The writers live in process->muxers, and
 * finish_output_writers has to run before publish_output_file gives the files their final names.
 */
#include "engine/output_writers.h"

#include "engine/output_publication.h"
#include "engine/process_rules.h"
#include "engine/timecode_start.h"
#include "media/alpha_mode.h"
#include "media/hap_codec_table.h"
#include "platform/log.h"
#include "source/source_kind.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

// The codec table decides first, and a codec missing from it counts as 24 here, while
// output_movie_fourcc throws for it. A result of 32 is also what makes output_movie_metadata
// record an alpha mode.
uint8_t output_movie_depth(const HapProcess* process)
{
    const HapCodecInfo* info = hap_codec_info(process->output_codec);
    if (!info)
        return 24;
    // A depth of 0 in the table means the codec alone does not settle it, so the source and the
    // variant decide below.
    if (info->depth)
        return info->depth;
    // HAP R: the depth tells whether the picture keeps alpha.
    return source_alpha_usable(process->sources) && !process->never_alpha_variant ? 32 : 24;
}

// Fills exactly four characters with no terminating zero, so `out` must not be used as a C string.
// It throws before writing anything when the codec is not in the table.
void output_movie_fourcc(HapFrameCodec codec, char out[4])
{
    const HapCodecInfo* info = hap_codec_info(codec);
    if (!info)
        throw std::runtime_error("unknown codec");
    for (int i = 0; i < 4; ++i)
        out[i] = info->fourcc[i];
}

// Records where the output sat inside the full source picture. For a 1920x1080 source and an
// 800x600 output cropped at left 100 and top 50, it stores display size 1920x1080 and position
// 100, 50. The early returns leave the caller's metadata as it was.
void set_crop_box_metadata(TulvoMetadata* metadata, const HapProcess* process, uint32_t index,
    uint32_t output_width, uint32_t output_height)
{
    const SrcMediaInfo* src = process->sources.main;
    if (!src || !src->has_video) {
        platform::log_debug("Write crop box : no video\n");
        return;
    }
    if (!process->write_crop_box) {
        platform::log_debug("Write crop box metadata false\n");
        return;
    }
    if (index >= process->crop_count)
        return;
    // An output as large as the source has lost nothing, so there is no box to describe.
    if (output_width == src->width && output_height == src->height)
        return;
    const OutputCrop& crop = process->crops[index];
    metadata->crop_flag = 1;
    metadata->display_width = src->width;
    metadata->display_height = src->height;
    metadata->crop_x = crop.left;
    metadata->crop_y = crop.top;
    metadata->enabled = 1;
    // The box must lie wholly inside the source, otherwise its fields go back to zero while
    // `enabled` stays 1. With a source width of 1920, left 1200 plus output width 800 gives 2000
    // and the box is dropped. The sums are 64-bit so that a large offset cannot wrap round and
    // pass.
    if (src->width == 0 || src->height == 0 || uint64_t(crop.left) + output_width > src->width
        || uint64_t(crop.top) + output_height > src->height) {
        metadata->crop_flag = 0;
        metadata->display_width = 0;
        metadata->display_height = 0;
        metadata->crop_x = 0;
        metadata->crop_y = 0;
        platform::log_debug("Write crop box : unset after set\n");
    }
}

// The stored alpha mode is 1 for premultiplied on black and 2 for straight. It stays 0 for a movie
// that is not 32 bits deep.
TulvoMetadata output_movie_metadata(const HapProcess* process, uint32_t index)
{
    TulvoMetadata metadata{};
    metadata.enabled = 1;
    metadata.version = 1;
    if (output_movie_depth(process) == 32) {
        switch (get_target_alpha_mode(process)) {
        case AlphaMode_PremultBlack: metadata.alpha_mode = 1; break;
        case AlphaMode_Straight: metadata.alpha_mode = 2; break;
        default:
            // An opaque source gives an opaque alpha, the same in either
            // mode: nothing is unknown about it.
            if (source_alpha_usable(process->sources))
                platform::log_warning("WARNING : Unknown alpha mode, for file with alpha\n");
            metadata.alpha_mode = 0;
        }
    }
    if (!process->multicrop) {
        if (process->crop_count == 1) {
            const OutputCrop& crop = process->crops[0];
            const uint32_t w = process->sources.main ? process->sources.main->width : 0;
            const uint32_t h = process->sources.main ? process->sources.main->height : 0;
            // Has to come before the two subtractions, which are unsigned and would wrap to huge
            // sizes if the crop were larger than the picture. Once it passes, both results are at
            // least 4.
            check_crop_size(crop, w, h);
            const uint32_t cw = w - crop.left - crop.right;
            const uint32_t ch = h - crop.top - crop.bottom;
            const bool scaled = swaps_size(process->transform)
                ? (process->target_width != ch || process->target_height != cw)
                : (process->target_width != cw || process->target_height != ch);
            // A box in source pixels describes the output only if nothing was resized or turned. A
            // 1920x1080 source with 100 cut on the left and 20 on the right gets a box for a
            // 1800x1080 target, but none for 900x540.
            if (!scaled && process->transform == 0)
                set_crop_box_metadata(&metadata, process, 0, cw, ch);
        }
    } else if (index < process->crop_count && process->crops[index].transform == 0) {
        // Crops of a multi-crop are never scaled, so the crop's own size is the size of its movie.
        set_crop_box_metadata(&metadata, process, index, process->crops[index].width,
            process->crops[index].height);
    }
    return metadata;
}

// Needs a main source and a settled target size. The new array is stored in the process before its
// first writer is initialised, so after a throw in the loop the process still owns it.
void create_movie_writers(HapProcess* process)
{
    if (process->hap_paths.count == 0 || !process->hap_paths.items)
        throw std::runtime_error("No target hap path set");
    if (!process->hap_paths.items[0]) {
        platform::log_error("DEV ERROR : Index arr cross str is valid : %u but undefined\n", 0u);
        throw std::runtime_error("No target hap path set");
    }
    // Without multi-crop only the first path is used, even if more are listed. With it, path i
    // belongs to crop i, so the two counts must agree.
    const uint32_t count = process->multicrop ? process->crop_count : 1;
    if (process->multicrop && process->hap_paths.count != count)
        throw std::runtime_error("Fail to create process. Invalid target hap files in multicrop");
    char fourcc[4];
    output_movie_fourcc(process->output_codec, fourcc);
    const uint8_t depth = output_movie_depth(process);
    TimecodeStartParams tc;
    tc.mode = process->tc_mode;
    tc.drop_frame = process->drop_frame != 0;
    tc.forced_hours = process->tc_hours;
    tc.forced_minutes = process->tc_minutes;
    tc.forced_seconds = process->tc_seconds;
    tc.forced_frames = process->tc_frames;
    const SrcMediaInfo* src = process->sources.main;
    tc.source_has_timecode = src->has_timecode != 0;
    tc.source_timecode_start = src->timecode_start;
    tc.source_drop_frame = src->drop_frame != 0;
    tc.image_sequence = source_numbered_images(src);
    // This is the first image without the in point, which is handed over separately below. A
    // negative, unset number becomes 0.
    tc.first_image_number = process->first_frame > 0 ? uint32_t(process->first_frame) : 0;
    // The rate after the user's interpretation settings, which can differ from the one the file
    // states.
    const SrcRational source_rate = get_source_fps(process->sources);
    tc.source_rate_num = source_rate.num;
    tc.source_rate_den = source_rate.den;
    tc.target_rate_num = process->target_rate_num;
    tc.target_rate_den = process->target_rate_den;
    tc.in_point = process->in_point;
    const TimecodeTrackStart start = timecode_track_start(tc);

    // A repeated call starts afresh: each old writer is destroyed before its array is freed.
    // Pointer and count are cleared at once, so a failing allocation below leaves no dangling
    // array behind.
    if (process->muxers) {
        for (uint32_t i = 0; i < process->muxer_count; ++i)
            mov_muxer_destroy(&process->muxers[i]);
        delete[] process->muxers;
        process->muxers = nullptr;
        process->muxer_count = 0;
    }
    process->muxers = new MovMuxer[count];
    process->muxer_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Only path 0 was checked before the loop. A null path further on throws here, after the
        // writers before it have already been initialised.
        if (!process->hap_paths.items[i]) {
            platform::log_error("DEV ERROR : Index arr cross str is valid : %u but undefined\n", i);
            throw std::runtime_error("No target hap path set");
        }
        const uint32_t w = process->multicrop ? process->crops[i].width : process->target_width;
        const uint32_t h = process->multicrop ? process->crops[i].height : process->target_height;
        // Worked out before the file is created because a crop that leaves too little picture
        // throws here.
        const TulvoMetadata metadata = output_movie_metadata(process, i);
        {
            // Pairs with remove_temporary_outputs_for_good, which takes this lock and never gives
            // it back. A writer arriving after that waits here instead of leaving a new temporary
            // file behind. The braces release the lock as soon as the file is set up.
            const std::unique_lock<std::mutex> creating = lock_temporary_output_creation();
            mov_muxer_init(&process->muxers[i], process_temporary_path(process->hap_paths.items[i]), uint16_t(w),
                uint16_t(h), depth, process->target_rate_num, process->target_rate_den, fourcc, 0, 1.0f,
                start.enabled ? 1 : 0, start.start, start.drop_frame ? 1 : 0);
        }
        mov_muxer_set_metadata(&process->muxers[i], metadata);
    }
}

// Closes the files but does not rename them: they keep their temporary names until
// publish_output_file. Counts of zero make it do nothing.
void finish_output_writers(HapProcess* process)
{
    for (uint32_t i = 0; i < process->muxer_count; ++i)
        mov_muxer_finish(&process->muxers[i]);
    for (uint32_t i = 0; i < process->wav_writer_count; ++i)
        wav_writer_finish(&process->wav_writers[i]);
}
