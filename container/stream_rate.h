#pragma once
// The frame rate of an FFmpeg-read video stream, read from its frames'
// timestamps.

#include "container/src_media_info.h"

#include <cstdint>

struct AVFormatContext;
struct AVStream;

// A variable frame rate, read from the frames' timestamps. Steps that differ
// by at most a millisecond are the rounding of timestamps kept in
// milliseconds (a 29.97 fps stream lasts 33 and 34 ms by turns): a constant
// rate, false. When nine steps in ten lie within a quarter of the median
// step, the timestamps only wander (a phone's clock): the rate is the mean
// one. Else the rate changes for real (25 then 50 fps): the rate of the
// shortest step. Either is limited to the cap when the probe options ask for
// it, and the frame count is that of the stream's duration at that rate.
bool ffmpeg_variable_rate(const SrcMediaInfo* info, AVFormatContext* fmt, AVStream* st, SrcRational* rate,
                          uint64_t* frames);
