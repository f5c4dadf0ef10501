#pragma once
// The clock of a video stream: its rate, read from its frames' presentation
// times, and the output frame each source frame shows from.
//
// A camera, a phone, a webcam or a broadcaster puts its frames on one grid:
// a standard rate, give or take the wander of its clock and the rounding of
// the time base (Matroska keeps milliseconds). A frame dropped, or held for
// two seconds, leaves a gap of whole grid steps: frames to repeat, not a
// slower rate. Each standard rate is tried, the coarsest first (10, 12.5,
// 15, 20, 23.976/24, 25, 29.97/30, 48, 50, 59.94/60, 100, 119.88/120 fps):
// every step between two frames is taken as the nearest whole number of its
// periods (a step of a tick or two, a muxer's nudge, as none), and the grid
// holds when the frames lie within a quarter of its period (its own
// tolerance: 16.7 ms at 15 fps, 8.3 ms at 30 fps) of the straight line
// through them and that line's period is the standard one, within 0.5 %.
// Where several hold (a few frames at 25 fps lie within 24 fps's tolerance
// too), the one whose line the frames lie closest to is the clock's; of
// grids that hold them alike, the coarsest. The members of a family (24 and
// 23.976 fps) drift apart by a frame in a thousand: where the frames'
// wander hides that drift (a second or two of a wandering clock, or the
// short parts of one whose times went back), the member the stream states
// is its rate. Steps that all share a factor
// make a coarser grid (5 fps frames on every other slot of the 10 fps grid).
// A stream whose frames all lie on one standard grid, some of them next to
// each other on it, is at that rate however long its gaps: a screen
// recorder that takes a frame only when something moves (60 fps, then a
// cursor blinking twice a second), or a camera that goes from 25 to 50 fps,
// leaves slots to repeat frames in, and none to lose. A stream on no
// standard grid, or on one finer than any of its steps (24 then 30 fps on
// the 120 fps grid), changes rate for real: it is variable,
// at the rate of its shortest real step (steps under a quarter of the usual
// one are the time base's artefacts, not frames), and never a grid finer
// than the shortest standard period (1/120 s): only then does the
// preferences' cap apply. A wandering clock shortens that step: where it is
// no standard period, the standard rate of the stream's fastest steady
// stretch (frames in a row one period apart) is its rate, when the step
// lies within that stretch's wander of its period.
//
// A frame is on screen from its time until the next frame's: its slot is the
// output frame nearest its time (the clock's wander is within half a
// period), and output frame k shows the last source frame whose slot is at
// or before k. A frame whose slot the next frame takes too comes too late
// for its place and is not shown.

#include "container/src_media_info.h"

#include <cstdint>
#include <vector>

enum FrameGridKind : uint32_t {
    FrameGrid_Unknown = 0,  // fewer than two distinct times, or times past any real clock
    FrameGrid_Constant = 1, // one standard grid holds every frame
    FrameGrid_Variable = 2, // no standard grid holds them: the rate of the shortest real step
};

struct FrameGrid {
    FrameGridKind kind = FrameGrid_Unknown;
    SrcRational rate{0, 1};
};

// What a real clock can give: frames no more than a week apart in all, none
// longer than a day, none stamped a hundred years or more from the clock's
// origin. Times past these are no recording's: the source is refused.
inline constexpr double kLongestClockSeconds = 7.0 * 24.0 * 3600.0;
inline constexpr double kLongestFrameSeconds = 24.0 * 3600.0;
inline constexpr double kLatestClockSeconds = 100.0 * 365.25 * 24.0 * 3600.0;

// Whether a frame time of `ticks` of `time_base` lies within a real clock.
bool frame_time_possible(int64_t ticks, SrcRational time_base);
// Whether frames at `rate` last no longer than a real clock's frame.
bool frame_rate_possible(SrcRational rate);

// `times`: the frames' times in ticks of `time_base` seconds, sorted and
// distinct. `parts`: of a stream whose times went back, where each later
// part begins once placed after the one before (sorted, in the same ticks):
// the member of a family (24 or 23.976 fps) is judged by each part's own
// clock, not by the steps between parts. `stated`: the rate the stream's
// codec or container gives, {0, 1} where none; it tells the members of a
// family apart where the frames' times cannot.
FrameGrid frame_grid_of(const std::vector<int64_t>& times, SrcRational time_base,
    const std::vector<int64_t>& parts = {}, SrcRational stated = {0, 1});

// The slot of a frame `ticks` of `time_base` after the first frame, at `rate`:
// the nearest output frame, a half rounded up; exact for any time base.
int64_t frame_grid_slot(int64_t ticks, SrcRational time_base, SrcRational rate);

// The frames of a render's range that it leaves out (each a frame whose slot
// the next frame takes too), at their presentation times in ticks from the
// stream's first frame, as every reader counts them while it maps its frames
// onto the output frames.
struct UnshownFrames {
    uint64_t count = 0;
    int64_t from = 0, to = 0; // the earliest and the latest
};

void unshown_frames_add(UnshownFrames* unshown, int64_t ticks);
// Names the frames left out on one WARNING line (none where there are none):
// their count and times, in seconds of `time_base`, and the output rate.
void unshown_frames_name(const UnshownFrames& unshown, SrcRational time_base, SrcRational rate);
