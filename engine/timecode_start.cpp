/*
 * Settles a movie's timecode start in two steps: the mode picks a count and the drop flag it is
 * read with, both at the source rate, and the count is then carried to the target rate through its
 * hours, minutes, seconds and frames. The drop flag has to travel with the count, because the same
 * count names a different time with and without drop-frame.
 */
#include "engine/timecode_start.h"

#include "settings/timecode_text.h"

bool is_drop_frame_rate(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return false;
    // Compare as fractions: 60000/2002 is 29.97 fps too.
    const uint64_t num = numerator;
    // 64 bits are needed: 60000 * den leaves 32 bits once den passes 71582. For 60000/2002 both
    // num * 1001 and 30000 * den give 60060000.
    const uint64_t den = denominator;
    return num * 1001 == 30000 * den || num * 1001 == 60000 * den;
}

uint32_t frame_to_timecode_frames(uint32_t count, uint32_t source_num, uint32_t source_den, bool source_drop,
                                  uint32_t target_num, uint32_t target_den, bool target_drop)
{
    if (source_num == target_num && source_den == target_den && source_drop == target_drop)
        return count;
    // Read the count as hours, minutes, seconds and frames at the source
    // rate, then count those fields at the target rate.
    const TimecodeFields tc = position_to_timecode(count, 0, source_num, source_den, source_drop);
    return timecode_to_frame_count(tc.hours, tc.minutes, tc.seconds, tc.frames, target_num, target_den, target_drop);
}

TimecodeTrackStart timecode_track_start(const TimecodeStartParams& p)
{
    TimecodeTrackStart track;
    const bool output_drop = p.drop_frame && is_drop_frame_rate(p.target_rate_num, p.target_rate_den);

    uint32_t count = 0;
    bool count_drop = false;
    switch (p.mode) {
    case kTimecodeModeAuto:
    case kTimecodeModeAlways:
        if (p.source_has_timecode) {
            count = p.source_timecode_start;
            count_drop = p.mode == kTimecodeModeAuto ? p.source_drop_frame : output_drop;
        } else if (p.image_sequence) {
            // An image number is a plain frame count, so count_drop stays false even when the
            // output is drop-frame.
            count = p.first_image_number;
        } else if (p.mode == kTimecodeModeAuto) {
            return track;
        }
        break;
    case kTimecodeModeOverwrite:
        // The typed fields are counted and read back with the same drop
        // flag, so the track shows them unchanged.
        count_drop = p.drop_frame && is_drop_frame_rate(p.source_rate_num, p.source_rate_den);
        count = timecode_to_frame_count(p.forced_hours, p.forced_minutes, p.forced_seconds, p.forced_frames,
                                        p.source_rate_num, p.source_rate_den, count_drop);
        break;
    default:
        return track;
    }

    track.enabled = true;
    track.drop_frame = output_drop;
    track.start = frame_to_timecode_frames(count, p.source_rate_num, p.source_rate_den, count_drop,
                                           p.target_rate_num, p.target_rate_den, output_drop);
    // Added after the conversion, so the in point counts frames of the target rate. A typed start
    // already names the first written frame and is not moved.
    if (p.mode != kTimecodeModeOverwrite && p.in_point > 0)
        track.start += static_cast<uint32_t>(p.in_point);
    return track;
}
