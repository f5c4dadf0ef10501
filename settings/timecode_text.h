#pragma once
// Frame positions and durations as text, typed timecodes read back, and the
// drop-frame counting of 29.97 and 59.94 fps. Stateless; any thread.
//
// Timecode fields are unsigned 32-bit hours, minutes, seconds and frames
// (hours not limited to 24). Exact rates are numerator / denominator. A rate
// with no whole frame per second (below 0.5 fps) or a zero denominator is
// unusable: conversions give all-zero fields or a count of 0.

#include <QString>

#include <cstdint>

struct TimecodeFields {
    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    uint32_t frames = 0;

    bool operator==(const TimecodeFields&) const = default;
};

// Frames counted per timecode second: the rounded rate (24000/1001 gives 24,
// 30000/1001 gives 30, 60000/1001 gives 60); 0 for a zero denominator.
uint32_t timecode_base(uint32_t numerator, uint32_t denominator);

// "hh:mm:ss:ff", or "hh;mm;ss;ff" with drop; each field at least two digits.
QString format_timecode(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames, bool drop);
// Running time of `frame_count` frames as "hh:mm:ss:ff", never drop-frame:
// hours and minutes from the real rate, seconds from the rounded rate.
QString format_timecode_from_frames(uint64_t frame_count, float rate);
// Clock time of `frame_count` frames as "hh:mm:ss.mmm".
QString format_time_ms_from_frames(uint64_t frame_count, float rate);

// Reads "h:m:s:f" with ":", ";", "." or "," between the fields; fields are
// taken from the right and missing ones are 0; seconds and minutes above 59
// carry; "," or ";" set `drop`. False for an empty text or a field that is
// not an unsigned 32-bit decimal number (outputs read so far stay).
bool parse_timecode(const QString& text, uint32_t& hours, uint32_t& minutes, uint32_t& seconds, uint32_t& frames,
                    bool& drop);

// Timecode of frame `position` of a source whose first frame has the
// timecode count `start_offset`, counted within a day, with drop-frame
// numbering when `drop` is set.
TimecodeFields position_to_timecode(uint32_t position, int32_t start_offset, uint32_t numerator,
                                    uint32_t denominator, bool drop);
// Frame count of a timecode (the inverse of position_to_timecode within a
// day), modulo 2^32.
uint32_t timecode_to_frame_count(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames,
                                 uint32_t numerator, uint32_t denominator, bool drop);
