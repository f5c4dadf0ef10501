/*
 * Turns the source's properties and the user's settings into the decisions the conversion runs on:
 * codec, frame rate, alpha handling, frame range, chunk count and crop limits. The alpha rules
 * build on each other: source_alpha_usable gates the source mode, the target mode falls back to
 * the source mode, and needs_alpha_conversion compares the two. settle_frame_range is the one
 * function here that changes the process, and it shares its range arithmetic with
 * clamp_frame_range. Invalid ranges and crops throw std::runtime_error, while an unknown codec
 * setting falls back to a default.
 */
#include "engine/process_rules.h"

#include "engine/media_src_interpretation.h"
#include "filters/rotate_flip_filter.h"
#include "media/alpha_mode.h"
#include "media/hap_codec_choice.h"
#include "platform/log.h"
#include "settings/setting_enums.h"
#include "source/source_kind.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Carries the user's overrides into the object that applies them, so that get_source_fps follows
// the same settings as the alpha rules.
void fill_interpretation(MediaSrcInterpretation& interpretation, const ProcessSources& sources)
{
    interpretation.alpha_mode = sources.alpha_mode;
    interpretation.video_range = sources.video_range;
    interpretation.interpret_fps = sources.interpret_fps;
    interpretation.custom_fps = sources.custom_fps;
    interpretation.unknown_alpha_default = sources.unknown_alpha_default;
}

} // namespace

// A setting without a table entry is logged and treated as plain Hap instead of stopping the
// conversion.
HapFrameCodec hap_codec_to_frame_codec(uint32_t hap_codec)
{
    const HapCodecChoice* choice = hap_codec_choice(hap_codec);
    if (!choice) {
        platform::log_debug("Unknown hap codec mode : %u\n", hap_codec);
        return HapFrameCodec_Hap;
    }
    return choice->frame_codec;
}

// Without a main source the result is 0/1, so a caller must not divide by the rate before checking
// it.
SrcRational get_source_fps(const ProcessSources& sources)
{
    if (!sources.main)
        return {0, 1};
    MediaSrcInterpretation interpretation;
    fill_interpretation(interpretation, sources);
    return interpretation.get_interpreted_fps(sources.main->frame_rate);
}

// Choosing to ignore alpha makes the source count as opaque everywhere this is asked, including
// the output depth and the alpha conversion.
bool source_alpha_usable(const ProcessSources& sources)
{
    return sources.main && sources.main->has_video && sources.main->has_alpha
        && sources.alpha_mode != VideoSetting_SrcAlphaMode_IgnoreAlpha;
}

// The user's choice wins over what the file says, and the file's mode wins over the configured
// default, which only replaces an unknown one. A source without usable alpha gives Unknown
// whatever the setting is.
uint32_t get_src_alpha_mode(const ProcessSources& sources)
{
    if (!source_alpha_usable(sources))
        return AlphaMode_Unknown;
    switch (sources.alpha_mode) {
    case VideoSetting_SrcAlphaMode_Premultiply: return AlphaMode_PremultBlack;
    case VideoSetting_SrcAlphaMode_Straight: return AlphaMode_Straight;
    default:
        return sources.main->alpha_mode == AlphaMode_Unknown ? sources.unknown_alpha_default
                                                              : sources.main->alpha_mode;
    }
}

// An explicit setting is returned even for a source without usable alpha, so a result of Straight
// does not prove that there is alpha. Any other setting keeps the source's mode.
uint32_t get_target_alpha_mode(const HapProcess* process)
{
    switch (process->alpha_conversion) {
    case VideoSetting_AlphaConversion_PremultiplyBlack: return AlphaMode_PremultBlack;
    case VideoSetting_AlphaConversion_Straight: return AlphaMode_Straight;
    default: return get_src_alpha_mode(process->sources);
    }
}

// True only for a change between premultiplied on black and straight, in either direction. An
// unknown source mode with a straight target gives false, since there is no known state to convert
// from.
bool needs_alpha_conversion(const HapProcess* process)
{
    if (!source_alpha_usable(process->sources))
        return false;
    const uint32_t src = get_src_alpha_mode(process->sources);
    const uint32_t dst = get_target_alpha_mode(process);
    return (src == AlphaMode_PremultBlack && dst == AlphaMode_Straight)
        || (src == AlphaMode_Straight && dst == AlphaMode_PremultBlack);
}

namespace {

// Start and end for a known first and last frame; throws when the range is
// empty, clamps an end beyond the last frame.
void range_from_points(uint32_t* start, uint32_t* end, uint32_t first, uint32_t last, int32_t in_point,
    int32_t out_point)
{
    // Both points are offsets from `first`, and the out point is inclusive. A negative out point
    // means up to `last`, while 0 means the first frame itself. With first 1001, last 1100, in 10
    // and out 200, s is 1011 and e is 1201, which is clamped to 1100. The sums are 64-bit because
    // they can exceed 32 bits.
    const uint64_t s = in_point > 0 ? uint64_t(first) + uint64_t(in_point) : first;
    const uint64_t e = out_point >= 0 ? uint64_t(first) + uint64_t(out_point) : last;
    // Checked before the clamp below, so an end moved back to `last` can never fall before the
    // start.
    if (last < s) {
        platform::log_debug("Invalid frame range range : StartF : %llu > src End frame : %u\n",
            static_cast<unsigned long long>(s), last);
        throw std::runtime_error("Invalid start/end range");
    }
    uint64_t settled = e;
    if (e > last) {
        platform::log_debug("Invalid end frame (%llu) > src end frame (%u) (clamp)\n", static_cast<unsigned long long>(e),
            last);
        settled = last;
    } else if (e < s) {
        platform::log_debug("Invalid frame range range : StartF : %llu > End frame : %llu\n",
            static_cast<unsigned long long>(s), static_cast<unsigned long long>(e));
        throw std::runtime_error("Invalid start/end range");
    }
    *start = static_cast<uint32_t>(s);
    *end = static_cast<uint32_t>(settled);
}

} // namespace

// Gives other files the range arithmetic without a process. It throws like settle_frame_range, and
// `start` and `end` are written only on success.
void clamp_frame_range(uint32_t* start, uint32_t* end, uint32_t first, uint32_t last, int32_t in_point,
    int32_t out_point)
{
    range_from_points(start, end, first, last, in_point, out_point);
}

// Fills in unset ends, applies the in and out points and stores the result in the process.
// first_frame is never moved by the in point, so settling again with the same points gives the
// same range.
void settle_frame_range(HapProcess* process)
{
    const SrcMediaInfo* src = process->sources.main;
    if (!src)
        throw std::runtime_error("No main input file");
    // A movie counts its frames from 0, so unset (negative) ends can default to the whole file and
    // frame_count is the limit. Numbered images may start at any number, so both ends must be
    // given and frame_count is not consulted.
    if (!source_numbered_images(src)) {
        if (src->frame_count == 0)
            throw std::runtime_error("Invalid duration main input file");
        if (process->first_frame < 0)
            process->first_frame = 0;
        else if (process->first_frame >= int64_t(src->frame_count))
            throw std::runtime_error("Invalid start frame");
        if (process->last_frame < 0)
            process->last_frame = int64_t(src->frame_count) - 1;
        else if (process->last_frame >= int64_t(src->frame_count))
            throw std::runtime_error("Invalid end frame (outside file)");
        if (process->last_frame < process->first_frame)
            throw std::runtime_error("Invalid end frame (before start frame)");
    } else {
        if (process->first_frame < 0)
            throw std::runtime_error("Invalid start frame (unset)");
        if (process->last_frame < 0)
            throw std::runtime_error("Invalid end frame (unset)");
        if (process->last_frame < process->first_frame)
            throw std::runtime_error("Invalid end frame (before start frame)");
    }
    // The ends are narrowed to 32 bits in the call below, where 4294967296 would otherwise turn
    // into frame 0.
    if (process->first_frame > 0xFFFFFFFFll || process->last_frame > 0xFFFFFFFFll)
        throw std::runtime_error("Invalid start/end range");
    uint32_t start = 0;
    uint32_t end = 0;
    range_from_points(&start, &end, uint32_t(process->first_frame), uint32_t(process->last_frame),
        process->in_point, process->out_point);
    // last_frame now includes the out point. Both ends are processed, hence the added 1: frames 10
    // to 49 make 40.
    process->last_frame = end;
    process->start_frame = start;
    process->frames_to_process = end - start + 1;
}

// Returns 0 without Snappy whatever was asked for, otherwise a count from 1 to kMaxHapChunks. A
// request of -3 gives 1. The limits are applied to the 64-bit value, before it is narrowed.
uint32_t chunk_count_for(bool snappy, int64_t chunks)
{
    if (!snappy)
        return 0;
    if (chunks < 1)
        return 1;
    return chunks > kMaxHapChunks ? kMaxHapChunks : uint32_t(chunks);
}

// At least 4 pixels must remain each way, the side of one HAP texture block. The arithmetic is
// signed and 64-bit so that cropping too much shows as a negative size: width 100 with 60 off the
// left and 50 off the right gives -10 and throws.
void check_crop_size(const OutputCrop& crop, uint32_t width, uint32_t height)
{
    const long long w = (long long)width - crop.left - crop.right;
    const long long h = (long long)height - crop.top - crop.bottom;
    if (w < 4) {
        platform::log_error("ERROR : Check after crop dim : Invalid horizontal crop : %lld\n)", w);
        throw std::runtime_error("Invalid horizontal crop");
    }
    if (h < 4) {
        platform::log_error("ERROR : Check after crop dim : Invalid vertical crop : %lld\n)", h);
        throw std::runtime_error("Invalid vertical crop");
    }
}

// Only the quarter turns exchange width and height, so a 1800x1080 picture comes out as 1080x1800.
// Every other value returns false.
bool swaps_size(uint32_t transform)
{
    return transform == filters::RotateFlip_Rotate90 || transform == filters::RotateFlip_Rotate270;
}
