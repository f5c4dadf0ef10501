#pragma once
// The timing of a video stream FFmpeg reads, as the probe gives it: the rate
// of its frames' grid (container/frame_grid.h), the frames the container
// promises and the frames the file holds.
//
// The frames' times come from the index when it lists every sample (MP4,
// MOV, AVI), else from the packets at the file's two ends (Matroska keeps
// only its cue points, a transport stream none): its first seconds give the
// grid and its last ones, found by a seek to a little before its stated
// end, the last frame; a file that ends within the first seconds, or whose
// end no seek finds, is read through. A container that keeps only decode
// times (AVI) gives those, which lie on the same grid. A source ends
// with its last frame the file holds whole: frames its index, its header or
// its duration promise past that (a copy cut short, an AVI header that
// claims more) are missing ones, and so is every frame from a sample the
// file holds only in part (a transport stream cut inside a packet).

#include "container/frame_grid.h"

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVStream;

struct StreamTiming {
    FrameGrid grid;           // kind unknown: the stream has fewer than two frames with a time
    uint64_t frames = 0;      // the output frames the container promises
    uint64_t whole_frames = 0; // the first of them the file holds whole; the rest are missing
    // Frame times past any real clock (container/frame_grid.h): the source
    // is refused.
    bool impossible = false;
    // Frames stamped far from both neighbours (outside transport and program
    // streams): damaged times, in seconds, left out of the grid; the demuxer
    // shows such a frame in its place by order.
    std::vector<double> damaged_seconds;
    // Transport and program streams (container/stream_joins.h): where each
    // joined recording after the first begins, in seconds from the first
    // frame, and the frames before the first key frame, left out.
    std::vector<double> join_seconds;
    std::vector<uint64_t> join_left_out; // of each part after the first: its pictures before its first key frame
    // Another container whose times go back (JoinSteps::Back): read through,
    // each stretch after such a step following the one before, as its
    // demuxers follow it from its start; `join_seconds` names them.
    bool times_go_back = false;
    uint64_t undecodable_frames = 0;
    // Read through: the time of the first key frame (AV_NOPTS_VALUE without
    // one), in ticks.
    bool first_key_known = false;
    int64_t first_key_time = 0;
};

// How far from both neighbours a frame's time is a damaged one.
inline constexpr double kDamagedTimeSeconds = 10.0;

// The video stream a source is read by: its first video stream of a known
// codec; -1 when it has none.
int ffmpeg_video_stream(const AVFormatContext* fmt);

// Reads the stream's timing; a variable rate above `cap` (when its numerator
// is not 0) becomes the cap. False when no grid is found, or when the times
// are past any real clock (`impossible` set).
bool ffmpeg_stream_timing(AVFormatContext* fmt, AVStream* st, SrcRational cap, StreamTiming* timing);
