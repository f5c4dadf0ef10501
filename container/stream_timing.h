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
struct AVPacket;
struct AVStream;

struct StreamTiming {
    FrameGrid grid;           // kind unknown: the stream has fewer than two frames with a time
    uint64_t frames = 0;      // the output frames the container promises
    uint64_t whole_frames = 0; // the first of them the file holds whole; the rest are missing
    // Frame times past any real clock (container/frame_grid.h) that no
    // jump of the clock (ClockJumps) accounts for: the source is refused.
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
    // There, the decoder reorders none: it states no delay and every whole
    // picture shows at its decode time. Its pictures come out as decoded,
    // which the seek places as the read from the start does.
    bool unreordered = false;
    // Of another container read without an index: the time of its first
    // frame, where FFmpeg states the stream begins half a frame or more
    // before it (it gives a Matroska video whose first packets have no
    // decode time, begun after its sound, the sound's start): the frames
    // count from it, and its demuxers begin there too.
    bool video_start_known = false;
    int64_t video_start = 0;
    // Frames of the index lasting past any real clock's frame: their count
    // and the longest, in seconds (ClockJumps).
    uint64_t mended_frames = 0;
    double mended_seconds = 0.0;
};

// An index that lists every sample (MP4 and MOV read through FFmpeg) and
// gives a frame a duration past any real clock's frame (kLongestFrameSeconds)
// is a damaged or joined sample table, not a hold: that frame lasts as long
// as the one before it (after it, for the first), and the frames after it
// follow it, their times moved back together. The demuxer places the
// samples past such a frame out of any edit of the track, and marks them to
// be dropped: taken back, they are shown. Where such frames are not fewer
// than those of a real duration, it is the table's clock: nothing is moved
// (and the source is refused). Where pictures are reordered across such a
// frame (B-frames), the step their presentation times keep is the frame's
// (an MP4's or QuickTime file's sample table tells them): those decoded
// before it and shown after it keep their places among the pictures after
// it.
struct ClockJump {
    int64_t from = 0;  // the first decode time moved, unmoved, in ticks
    int64_t shift = 0; // of that time and every later one, in ticks
};
struct ClockJumps {
    std::vector<ClockJump> jumps; // in decode order; each shift counts those before
    uint64_t frames = 0;          // the frames lasting past any clock
    double seconds = 0.0;         // the longest of them
};
ClockJumps ffmpeg_clock_jumps(AVFormatContext* fmt, AVStream* st);
// The shift of a decode time `dts` (ticks, unmoved).
int64_t clock_jump_shift(const ClockJumps& jumps, int64_t dts);
// Moves a packet of the stream back by its shift, and takes it back where
// the demuxer meant to drop it for lying past the table's end.
void clock_jump_packet(const ClockJumps& jumps, AVPacket* packet);
// The unmoved time of a moved one, `ticks`: where a seek to it goes.
int64_t clock_jump_unmoved(const ClockJumps& jumps, int64_t ticks);

// How many pictures of the stream, at most, decode before one they show
// after: the reorder of JoinSteps::Back, as its codec states it
// (codec_reorder_depth). Where its headers do not tell it, an MP4's or
// QuickTime file's sample table tells it from its pictures' times within
// each group of pictures (FFmpeg's own estimate counts every time that goes
// back as a reordered one); elsewhere, FFmpeg's decoder's.
int ffmpeg_reorder_depth(AVFormatContext* fmt, AVStream* st);

// Whether the container keeps decode times only (AVI): the packets' times
// are those of their decoding, the pictures' own the decoder's order gives.
bool ffmpeg_decode_times_only(const AVFormatContext* fmt);

// In such a container, a picture a decoder reorders comes out `delay`
// packets late, as the packet that many on is sent, and the encoder wrote
// each decode time as far past the picture's own as the first picture's.
// That lead, in the stream's ticks: the step from the first sample the index
// lists to the one `delay` on, empty samples (a held picture's) left out;
// `delay` ticks where the index does not list so many. The demuxer times
// its pictures by it and the probe ends the stream by it.
int64_t ffmpeg_decode_lead(const AVStream* st, int delay);
// The decode time the `k`-th picture such a decoder gives out once the end
// is sent takes (k from 1): that of the k-th packet past the last one read
// were it sent, the packets a step apart. `read`: the decode times of the
// last packets read, in order, the last one last. The step is the least
// between them (empty samples of a held picture just before the last packet
// lengthen one step, not the pictures' spacing); a tick where they are too
// few to tell.
int64_t ffmpeg_drained_decode_time(const std::vector<int64_t>& read, int64_t k);

// How far from both neighbours a frame's time is a damaged one.
inline constexpr double kDamagedTimeSeconds = 10.0;

// The video stream a source is read by: its first video stream of a known
// codec; -1 when it has none.
int ffmpeg_video_stream(const AVFormatContext* fmt);

// Reads the stream's timing; a variable rate above `cap` (when its numerator
// is not 0) becomes the cap. False when no grid is found, or when the times
// are past any real clock (`impossible` set).
bool ffmpeg_stream_timing(AVFormatContext* fmt, AVStream* st, SrcRational cap, StreamTiming* timing);
