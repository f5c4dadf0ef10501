#pragma once
// The FFmpeg video demuxer's state, shared by its two halves: the reading of
// decoded frames by their timestamps (source/ffmpeg_video_demuxer.cpp) and
// the turning of a decoded picture into the frame delivered: wrapped, copied
// or converted by swscale (source/ffmpeg_picture_convert.cpp).

#include "container/codec_reorder.h"
#include "container/frame_grid.h"
#include "container/pack_stamps.h"
#include "container/stream_joins.h"
#include "container/stream_timing.h"
#include "filters/scale_filter.h"
#include "media/colour_scaler.h"
#include "media/ffmpeg_log.h"
#include "media/video_frame.h"
#include "source/video_demuxers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace ffmpeg_video {

// The conversion of the decoded picture of one ring place into the caller's
// frame: set up by the read, run by whoever finishes the frame.
struct PendingScale {
    VideoFrame* target = nullptr;
    const AVFrame* source = nullptr;
    SwsContext* sws = nullptr;
    int av_fmt = -1;
};

// A damaged picture of output frame `slot` of a transport or program
// stream, counted once `packets_left` more packets of the stream are read.
struct PendingDamage {
    int64_t slot;
    uint32_t packets_left;
};
// Packets read after a damaged picture before it counts: more than a group
// of pictures reorders.
inline constexpr uint32_t kJoinPackets = 8;

// A packet sent to the decoder: its serial, output frame, decode time and
// the part of joined recordings its times were shifted for.
struct SentPacket {
    int64_t serial;
    int64_t slot;
    int64_t dts;
    size_t part = 0;
};

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using OwnedPacket = std::unique_ptr<AVPacket, PacketFree>;

struct FfmpegVideoContext {
    uint32_t n = 1;
    // The decoded pictures delivered last, one ring place per frame read in
    // turn: `ring` is the place of the next one. A place is taken again only
    // by the frame slot_count frames later.
    uint32_t slot_count = 2;
    uint32_t ring = 0;
    uint32_t want = 1; // frames asked by the read under way
    uint32_t dec_w = 0, dec_h = 0, out_w = 0, out_h = 0;
    PixFmt pix_fmt = PixFmt_Undefined;
    int av_pix_fmt = -1;
    uint32_t alignment = 0;
    uint32_t next = 0;
    int32_t first = -1, last = -1;
    int64_t frame_ticks = 0; // a frame duration in time-base ticks, rounded to the nearest
    uint8_t start_reached = 0;
    // A packet of the stream read by a seek and not yet sent to the decoder.
    uint8_t packet_held = 0;
    // A palette picture's colours, which FFmpeg's demuxers give with the
    // stream's first packet only: taken from it when the file is opened,
    // they go with the first packet sent after every seek.
    std::vector<uint8_t> palette;
    uint8_t palette_sent = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    AVRational rate{0, 1};
    AVRational time_base{0, 1};
    int64_t start_time = 0;
    uint8_t more_pending = 0, eof_sent = 0, last_passed = 0;
    std::vector<AVFrame*> ring_frames; // the ring places
    int sws_flags = SWS_BILINEAR;
    ScaleColours colours = kUntaggedColours; // of the decoded pictures
    std::vector<ColourScaler> sws;        // one per ring place
    std::vector<PendingScale> pending;    // one per ring place
    // Where the read under way leaves its conversions: to the caller's
    // `finish` entries, else to `to_scale`, run before the read returns.
    VideoFrameFinish* finish = nullptr;
    std::vector<uint32_t> to_scale;
    // What reading one frame by number decodes into and converts with.
    AVFrame* one = nullptr;
    ColourScaler one_sws;
    // Delivery by the stream's clock (container/frame_grid.h): a decoded
    // frame is shown from its slot, the output frame nearest its time, until
    // the next frame's slot. `shown` is on screen; the frame decoded after it
    // (`next_decoded`) takes its place from its own slot.
    uint32_t rate_num = 0, rate_den = 0;
    uint32_t whole_frames = 0xFFFFFFFFu; // output frames the file holds whole
    uint8_t first_key_known = 0;         // the probe found first_key_time
    int64_t first_key_time = 0;
    // There, the probe found the decoder reorders none (SrcMediaInfo's
    // unreordered).
    uint8_t unreordered = 0;
    uint8_t video_start_known = 0;       // the probe found the video begins at video_start
    int64_t video_start = 0;
    int64_t first_output = 0; // output frame of the demuxer's frame number 0
    int64_t last_output = -1; // last output frame, -1 when not known
    AVFrame* shown = nullptr;
    AVFrame* next_decoded = nullptr;
    int64_t shown_slot = 0, next_slot = 0;
    uint8_t have_shown = 0, have_next = 0, drained = 0;
    // Their times in ticks from the stream's start, and whether the one on
    // screen was delivered: one the next frame replaces before it is comes
    // faster than the rate and is left out. With `name_unshown`, those of
    // the range are counted and named when the reading reaches its end.
    int64_t shown_ticks = 0, next_ticks = 0;
    // Of joined recordings, the latest part whose picture was given a slot.
    size_t placed_part = 0;
    uint8_t shown_delivered = 0;
    uint8_t name_unshown = 0, unshown_named = 0;
    UnshownFrames unshown;
    // The container keeps only decode times (AVI), a frame period apart,
    // which time a decoder's reordered pictures by the packets sent as they
    // come out: those of the packets sent last since a flush, in the order
    // sent, and the decode time of the last packet a decoder that holds its
    // pictures until its buffer is full refused (AV_NOPTS_VALUE for none);
    // the decode time of the last packet read, and the pictures given out
    // since the end was sent.
    uint8_t decode_times = 0;
    std::deque<int64_t> decode_times_sent;
    int64_t refused_at = AV_NOPTS_VALUE;
    int64_t last_read_dts = AV_NOPTS_VALUE;
    int64_t drained_pictures = 0;
    // How far past a reordered picture's time the decode time of the packet
    // sent as it comes out lies, for a decoder delay of `decode_lead_delay`.
    int64_t decode_lead = 0;
    int decode_lead_delay = 0;
    // What the packets read since a seek add to their decode times: FFmpeg's
    // AVI reader numbers the first frame after a seek as if the empty frames
    // after it (a held picture) came before it; the index has its number.
    int64_t seek_shift = 0;
    // A transport or program stream: the times of recordings joined end to
    // end are shifted to follow one another (container/stream_joins.h), from
    // the stream's start on.
    uint8_t joined = 0;
    // Another container whose times go back (SrcMediaInfo's times_go_back):
    // each stretch follows the one before as in a joined stream, and a seek
    // reads from the file's start, where its times are known.
    uint8_t times_go_back = 0;
    int reorder = 0; // its pictures' reorder (ffmpeg_reorder_depth)
    StreamJoins joins;
    // A program stream's pictures given the time of the picture after them
    // (container/pack_stamps.h), mended as read in order.
    PackStamps stamps;
    // There, the packets read ahead until the pictures shown before them
    // are read (StreamJoins::give), in decode order; the place of each
    // picture in the order shown; the demuxer's answer that ended the
    // reading (0 while it goes on).
    std::deque<OwnedPacket> ahead;
    PictureOrder order;
    int read_end = 0;
    // Elsewhere, a sample table that gives frames a duration past any real
    // clock's: the packets after them move back (container/stream_timing.h).
    ClockJumps jumps;
    // The demuxer's record of the packets the decoder refused; the picture
    // before them stays on screen.
    SourceDamage* damage = nullptr;
    // The packets the decoder complained of, by the serial each was sent
    // with (media/ffmpeg_log.h): a decoder on frame threads may hand out a
    // damaged picture before its thread has flagged it.
    media::DecoderComplaints complaints;
    int64_t packet_serial = 0;
    // The times of the packets sent that no picture has answered yet, from
    // the stream's start (a min-heap): the earliest is the one a failure
    // told later (frame threads) is of.
    std::vector<int64_t> unanswered;
    // The serials, output frames and decode times of the packets sent last,
    // in the order sent.
    std::deque<SentPacket> sent_slots;
    // A packet was refused since the last seek.
    uint8_t refused = 0;
    // In a transport or program stream, the damage found waits for the
    // packets after it: they tell whether recordings were joined there (the
    // last pictures of a part are often made only in part), which is no
    // damage.
    std::vector<PendingDamage> pending_damage;
    // The output frames after which the decode times of a transport or
    // program stream jump forward, yet less than a join (a recording's
    // pause): the stream's continuity breaks there, no picture is damaged.
    std::vector<int64_t> pauses;
    PauseFinder pause_finder; // of the decode times read, shifted
    // An Ogg stream's packets follow one another by their times, each where
    // the one before ends: a page the demuxer could not read (damaged bytes,
    // its sync or checksum lost) is dropped whole, silently, and the packets
    // after the gap are made from references it held. `ogg_next` is where the
    // packet after the last sent begins (none after a seek); the pictures of
    // the packets sent from a gap up to the next key packet are damaged
    // (the serials of `lost_references`, from and to).
    uint8_t ogg = 0;
    int64_t ogg_next = AV_NOPTS_VALUE;
    std::vector<std::pair<int64_t, int64_t>> lost_references;
};

// Whether the decoded picture has the delivered size and pixel format.
bool same_size_and_format(const FfmpegVideoContext* c, const AVFrame* f);
// Hands the decoded frame of ring place `slot` to `out`, frame `index` of the
// read: wrapped, copied or left to be converted.
void deliver_slot(FfmpegVideoContext* c, uint32_t slot, uint32_t index, VideoFrame* out);
// Runs the conversions a read left to its end, side by side.
void run_left_scales(FfmpegVideoContext* c);
// Copies (or converts) one decoded frame into `frame`, at once.
void copy_decoded(FfmpegVideoContext* c, AVFrame* f, VideoFrame* frame);

} // namespace ffmpeg_video
