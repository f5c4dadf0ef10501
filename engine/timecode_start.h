#pragma once
// Where the timecode track of a converted movie starts: whether there is a
// track, its first timecode count and whether it counts drop-frame, from the
// timecode mode of the parameter set, the source's own timecode, the first
// image of a sequence, a typed start timecode, the rates and the in point.
//
// A timecode count is the number of frames since 00:00:00:00 at the whole
// rate (timecode_base), with drop-frame numbering where asked; counts are
// unsigned 32-bit. Stateless; any thread.

#include <cstdint>

// Values of the parameter set's timecode mode.
inline constexpr uint32_t kTimecodeModeNever = 0;
inline constexpr uint32_t kTimecodeModeAuto = 1;
inline constexpr uint32_t kTimecodeModeAlways = 2;
inline constexpr uint32_t kTimecodeModeOverwrite = 3;

// True for 30000/1001 and 60000/1001 (and any fraction equal to them): the
// only rates whose timecode may count drop-frame.
bool is_drop_frame_rate(uint32_t numerator, uint32_t denominator);

// The count `count` (a timecode at the source rate, drop-frame when
// `source_drop`) turned into the count of the same hours, minutes, seconds
// and frame field at the target rate (drop-frame when `target_drop`). The
// source count is taken within a day; the frame field is not limited to the
// target rate. Same rates and same drop flags give the count unchanged.
uint32_t frame_to_timecode_frames(uint32_t count, uint32_t source_num, uint32_t source_den, bool source_drop,
                                  uint32_t target_num, uint32_t target_den, bool target_drop);

struct TimecodeStartParams {
    uint32_t mode = kTimecodeModeNever;
    // The drop-frame flag of the conversion (on unless the parameter set
    // turns it off; a typed start with a drop-frame separator turns it on).
    bool drop_frame = true;
    // The typed start of the overwrite mode.
    uint32_t forced_hours = 0;
    uint32_t forced_minutes = 0;
    uint32_t forced_seconds = 0;
    uint32_t forced_frames = 0;
    // The source's own timecode track.
    bool source_has_timecode = false;
    uint32_t source_timecode_start = 0;
    bool source_drop_frame = false;
    // An image sequence starts its timecode at its first image number.
    bool image_sequence = false;
    uint32_t first_image_number = 0;
    // The interpreted source rate and the rate the movie is written at.
    uint32_t source_rate_num = 0;
    uint32_t source_rate_den = 1;
    uint32_t target_rate_num = 0;
    uint32_t target_rate_den = 1;
    // Relative first frame; 0 or less is none.
    int32_t in_point = 0;
};

// What every movie writer of the conversion gets.
struct TimecodeTrackStart {
    bool enabled = false;
    uint32_t start = 0;
    // Drop-frame numbering of the written track: only at 29.97 and 59.94
    // target rates, and only when the conversion's flag is on.
    bool drop_frame = false;

    bool operator==(const TimecodeTrackStart&) const = default;
};

// Never: no track. Auto: the source's timecode with its own drop flag, an
// image sequence's first image number, otherwise no track. Always: as Auto,
// but a source timecode is read with the output's drop flag and a movie
// without timecode starts at 0. Overwrite: the typed timecode, counted at
// the source rate (drop-frame when the flag is on and the source rate is a
// drop-frame rate), so the movie shows what was typed. The count is then
// carried to the target rate, keeping its hours, minutes, seconds and frame
// field; except in Overwrite an in point above 0 is added.
TimecodeTrackStart timecode_track_start(const TimecodeStartParams& params);
