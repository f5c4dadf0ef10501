#pragma once
// Recordings joined end to end in a transport or program stream (`cat a.ts
// b.ts`, as broadcast and event recorders split them): each part keeps its
// own clock, so the times go back, or jump forward, where the next part
// begins. Within a part, decode times only go forward (pictures are reordered
// for their presentation times only) and never jump far: a decode time before
// the one before it, or more than kJoinSeconds after it, begins a new part,
// which then follows the part before at its next frame (its next packet, for
// audio), its times shifted together. The shift is decided packet by packet
// in stream order, so it holds whether a stream is read whole or in part
// from its start.
//
// Such a stream may also begin inside a group of pictures (a recording cut
// anywhere): its pictures before the first key frame cannot be decoded, and
// it begins at that key frame.

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVPacket;

// How far forward a time may jump within one recording.
inline constexpr double kJoinSeconds = 10.0;

// Whether the container is a transport or program stream, whose times jump
// where recordings were joined.
bool ffmpeg_joined_container(const AVFormatContext* fmt);

// Where a part after the first begins, in shifted ticks: the time its first
// packet shows and the time it is decoded (where the packet has only one,
// both).
struct StreamJoin {
    int64_t shown = 0;
    int64_t decoded = 0;
};

// The shift of one stream's packets, read in stream order from its start.
class StreamJoins {
public:
    // Shifts nothing.
    StreamJoins() = default;
    // `tb_num`/`tb_den`: the stream's time base.
    StreamJoins(int tb_num, int tb_den);

    // The shift, in ticks, of the packet with these times (AV_NOPTS_VALUE
    // where it has none) and duration; a packet without a time keeps the
    // shift before it.
    int64_t shift(int64_t pts, int64_t dts, int64_t duration);
    // Shifts the packet's times.
    void apply(AVPacket* packet);

    // Where each part after the first begins.
    const std::vector<StreamJoin>& joins() const { return joins_; }

private:
    int64_t far_ = 0;     // kJoinSeconds in ticks
    int64_t last_ = 0;    // the last decode time, unshifted
    int64_t step_ = 0;    // the last packet's length: its duration, else the step to it
    int64_t offset_ = 0;  // the shift of the part under way
    bool have_last_ = false;
    std::vector<StreamJoin> joins_;
};

// How many of a stream's first packets the first key packet is looked for
// in: past them, the stream is taken to flag none.
inline constexpr int kFirstKeyPackets = 2000;

// The presentation time of the stream's first key packet in a transport or
// program stream, read from the file's start (the file is left at its start);
// AV_NOPTS_VALUE in other containers or when none of its first
// kFirstKeyPackets packets is one.
int64_t ffmpeg_first_key_time(AVFormatContext* fmt, int stream);
