#pragma once
// The rate of a video stream read from its frames' presentation times.
//
// A camera, a phone or a broadcaster puts its frames on one grid: a constant
// rate, give or take the wander of its clock and the rounding of the time
// base (Matroska keeps milliseconds). A frame dropped, or held for two
// seconds, leaves a gap of whole grid steps: frames to repeat, not a slower
// rate. Each standard rate is tried, the coarsest first: every step between
// two frames is taken as the nearest whole number of its periods, and the
// grid holds when the frames lie within a quarter period of the straight
// line through them and that line's period is the standard one, within
// 0.5 %. Frames that lie on no standard grid may lie on a grid of their own
// (15 fps, 12.5 fps). When no grid holds every frame, or one part of the
// stream lies on a coarser grid than the rest for eight steps or more (25
// then 50 fps), the rate changes for real: the stream is variable, at the
// rate of its shortest step.

#include "container/src_media_info.h"

#include <cstdint>
#include <vector>

enum FrameGridKind : uint32_t {
    FrameGrid_Unknown = 0,  // fewer than two distinct times
    FrameGrid_Constant = 1, // one grid holds every frame
    FrameGrid_Variable = 2, // two grids, or none: the rate of the shortest step
};

struct FrameGrid {
    FrameGridKind kind = FrameGrid_Unknown;
    SrcRational rate{0, 1};
};

// Steps of the same multiple of the grid's period, one after the other, that
// make a grid of their own: a real change of rate.
inline constexpr uint32_t kSecondGridSteps = 8;

// `times`: the frames' times in ticks of `time_base` seconds, sorted and
// distinct.
FrameGrid frame_grid_of(const std::vector<int64_t>& times, SrcRational time_base);

// The output frame at `seconds` from the first frame, at `rate`: the nearest
// one.
int64_t frame_grid_slot(double seconds, SrcRational rate);
