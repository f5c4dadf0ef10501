// The FFmpeg video demuxer: opens the source, reads and decodes its packets
// and delivers, for frame n of the output rate, the decoded frame that
// frame's time shows. What a decoded picture becomes is
// source/ffmpeg_picture_convert.cpp's part.
#include "source/video_demuxers.h"

#include "container/ffmpeg_open.h"
#include "container/source_probe.h"
#include "container/frame_grid.h"
#include "container/stream_timing.h"
#include "media/ffmpeg_intra_decoder.h"
#include "platform/log.h"
#include "source/ffmpeg_video_context.h"
#include "source/source_decoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ffmpeg_video {
namespace {

// The most frames a decoder shows before one it decodes first.
constexpr int64_t kMostReorderedFrames = 16;

void ffmpeg_close(void* context)
{
    auto* c = static_cast<FfmpegVideoContext*>(context);
    if (!c)
        return;
    avformat_close_input(&c->format);
    media::unregister_decoder_complaints(&c->complaints);
    avcodec_free_context(&c->codec);
    av_packet_free(&c->packet);
    for (AVFrame*& f : c->ring_frames)
        av_frame_free(&f);
    av_frame_free(&c->shown);
    av_frame_free(&c->next_decoded);
    av_frame_free(&c->one);
    for (ColourScaler& s : c->sws)
        colour_scaler_free(&s);
    colour_scaler_free(&c->one_sws);
    delete c;
}

int64_t frame_pts(const AVFrame* f)
{
    return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
}

// The ring place of frame `index` of the read under way.
uint32_t ring_place(const FfmpegVideoContext* c, uint32_t index)
{
    return (c->ring + index) % c->slot_count;
}

// Seconds from the stream's start of output frame `slot`.
double slot_seconds(const FfmpegVideoContext* c, int64_t slot)
{
    return double(slot) * c->rate.den / c->rate.num;
}

// The output frame a decoded frame `ticks` from the stream's start shows
// from (container/frame_grid.h).
int64_t slot_of(const FfmpegVideoContext* c, int64_t ticks)
{
    return frame_grid_slot(ticks, SrcRational{uint32_t(c->time_base.num), uint32_t(c->time_base.den)},
        SrcRational{uint32_t(c->rate.num), uint32_t(c->rate.den)});
}

// The output frame of a packet's time; the next one to deliver for a packet
// without a time.
int64_t packet_slot(const FfmpegVideoContext* c, const AVPacket* packet)
{
    const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    return t != AV_NOPTS_VALUE ? slot_of(c, t - c->start_time) : c->first_output + c->next;
}

// The packets sent to the decoder that no picture has answered yet, by their
// times from the stream's start (a min-heap). A decoder on frame threads
// tells its failure on a packet some packets later: the picture it failed
// on is the earliest still unanswered.
constexpr size_t kMostUnanswered = 256;

void note_sent(FfmpegVideoContext* c, const AVPacket* packet)
{
    const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (t == AV_NOPTS_VALUE)
        return;
    auto& heap = c->unanswered;
    // Times no picture ever takes (a decoder's hidden frames) go first.
    if (heap.size() >= kMostUnanswered) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<int64_t>());
        heap.pop_back();
    }
    heap.push_back(t - c->start_time);
    std::push_heap(heap.begin(), heap.end(), std::greater<int64_t>());
}

// A picture of `ticks` came out: the packets up to its time are answered.
void note_answered(FfmpegVideoContext* c, int64_t ticks)
{
    auto& heap = c->unanswered;
    while (!heap.empty() && heap.front() <= ticks) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<int64_t>());
        heap.pop_back();
    }
}

// The output frame of the picture a decoder failed on: the earliest packet
// unanswered, else `fallback`. A decoder that reorders holds pictures back
// whatever failed: its failure is the packet's it tells it with.
int64_t answered_slot(FfmpegVideoContext* c, int64_t fallback)
{
    auto& heap = c->unanswered;
    if (heap.empty() || c->codec->has_b_frames > 0)
        return fallback;
    std::pop_heap(heap.begin(), heap.end(), std::greater<int64_t>());
    const int64_t ticks = heap.back();
    heap.pop_back();
    return slot_of(c, ticks);
}

// The first packet of those sent last whose serial is `serial` or later;
// null where none is.
const SentPacket* sent_from(const FfmpegVideoContext* c, int64_t serial)
{
    for (const SentPacket& s : c->sent_slots)
        if (s.serial >= serial)
            return &s;
    return nullptr;
}

// The packet whose picture a decoder refused when it was sent the last
// packet sent. A decoder on frame threads answers each packet as the one its
// other threads took after it is sent: its refusal is of the packet sent
// that many before (in the order sent, whatever order they show in), or the
// earliest kept.
SentPacket refused_packet(const FfmpegVideoContext* c)
{
    const bool frame_threads = (c->codec->active_thread_type & FF_THREAD_FRAME) != 0 && c->codec->thread_count > 1;
    const int64_t before = frame_threads ? c->codec->thread_count - 1 : 0;
    // Never null: take_sent has just kept the packet sent last, of serial packet_serial.
    return *sent_from(c, c->packet_serial - before);
}

// Whether the decoder holds its pictures until its buffer of reordered ones
// is full, then gives out the first to show: one it refused leaves the
// buffer short, and those before it in their order come out a packet late.
bool holds_until_full(const FfmpegVideoContext* c)
{
    return c->codec->codec_id == AV_CODEC_ID_H264 || c->codec->codec_id == AV_CODEC_ID_HEVC;
}

// A picture the decoder failed on (error `ret`, 0 for a picture delivered
// with decoding errors) is passed over: the frame before stays on screen
// until the next decoded one's slot.
void pass_over_picture(FfmpegVideoContext* c, int ret, int64_t slot)
{
    // Past the frames the file holds whole (a cut file's last part), or
    // past the range: nothing of the movie is lost. (A decoder on frame
    // threads tells of the last pictures once the end is sent.)
    if ((c->last_output >= 0 && slot > c->last_output) || slot >= int64_t(c->whole_frames)) {
        platform::log_debug("Decoding error past the frames read (slot %lld)\n", static_cast<long long>(slot));
        return;
    }
    if (c->joined) {
        c->pending_damage.push_back(PendingDamage{slot, kJoinPackets});
        return;
    }
    if (ret == 0) {
        platform::log_debug("Decoded picture damaged (slot %lld)\n", static_cast<long long>(slot));
    } else if (ret == AVERROR_INVALIDDATA) {
        platform::log_debug("Decoding error : Invalid data (at frame : %u)\n", c->next);
    } else {
        platform::log_debug("Decoding error : Unknown (at frame : %u)\n", c->next);
        log_av_error("Error : ", ret);
    }
    source_damage_add(c->damage, slot_seconds(c, slot));
}

// A stream whose decoder gave no picture at all: the frame under way is
// flagged corrupt, without pixels, with the next frame number.
void flag_decode_error(FfmpegVideoContext* c, VideoFrame* out)
{
    // The slot just released may be what a view in `out` pointed at.
    if (out->is_view) {
        for (auto& plane : out->planes)
            plane = nullptr;
        out->plane_count = 0;
        out->is_view = 0;
    }
    out->flags = FrameError_Corrupt;
    out->frame_number = c->next++;
}

// The decode time of the packet sent before the one sent at `dts`, or
// AV_NOPTS_VALUE.
int64_t sent_before(const FfmpegVideoContext* c, int64_t dts)
{
    for (auto it = c->decode_times_sent.rbegin(); it != c->decode_times_sent.rend(); ++it)
        if (*it < dts)
            return *it;
    return AV_NOPTS_VALUE;
}

// The decode times of the last packets sent before the last one read, then
// its own, in order.
std::vector<int64_t> last_read_times(const FfmpegVideoContext* c)
{
    std::vector<int64_t> read;
    for (auto it = c->decode_times_sent.rbegin();
         it != c->decode_times_sent.rend() && read.size() < size_t(kMostReorderedFrames); ++it)
        if (*it < c->last_read_dts)
            read.insert(read.begin(), *it);
    read.push_back(c->last_read_dts);
    return read;
}

// Presentation time of a decoded frame in ticks from the stream's start;
// `fallback` for a frame without one. Where the container keeps only decode
// times (AVI) and the decoder reorders, a picture comes out as the packet
// the decoder's delay after it is sent, whose decode time (the frame's
// packet decode time) lies as far past the picture's own as the first
// picture's (`decode_lead`): the encoder wrote each decode time that many
// pictures on in their order, so a gap (empty chunks, frames dropped) stays
// where it is, and a packet the decoder makes no picture of leaves no gap.
// A decoder that holds its pictures until its buffer is full (H.264, HEVC)
// gives those after a packet it refused a packet late, up to the refused
// one's place.
int64_t frame_time(FfmpegVideoContext* c, const AVFrame* f, int64_t fallback)
{
    if (c->decode_times && c->codec->has_b_frames > 0) {
        // (A decoder may find it reorders more than its stream's header said.)
        if (c->decode_lead_delay != c->codec->has_b_frames) {
            c->decode_lead_delay = c->codec->has_b_frames;
            c->decode_lead = ffmpeg_decode_lead(c->format->streams[c->stream], c->decode_lead_delay);
        }
        int64_t at = f->pkt_dts;
        // The pictures the decoder gives out once the end is sent come as
        // packets past the last read would be sent (a packet cut short by
        // the file's end is read, not sent: the pictures shown before it
        // and decoded after it are lost with it).
        if (at == AV_NOPTS_VALUE) {
            if (c->last_read_dts == AV_NOPTS_VALUE)
                return fallback;
            return ffmpeg_drained_decode_time(last_read_times(c), ++c->drained_pictures) - c->decode_lead - c->start_time;
        }
        if (c->refused_at != AV_NOPTS_VALUE) {
            const int64_t before = sent_before(c, at);
            if (before != AV_NOPTS_VALUE && before - c->decode_lead < c->refused_at)
                at = before;
            else
                c->refused_at = AV_NOPTS_VALUE;
        }
        return at - c->decode_lead - c->start_time;
    }
    // A transport or program stream's picture shows at the time its own
    // packet carried (shifted where recordings were joined): FFmpeg's best
    // guess turns to decode times once presentation times have repeated,
    // as parts that follow a picture shown late do, and a reference picture
    // then takes the decode time of the packet that let it out, a period
    // early where a frame was dropped before it.
    const int64_t pts = c->joined && f->pts != AV_NOPTS_VALUE ? f->pts : frame_pts(f);
    if (pts == AV_NOPTS_VALUE) {
        platform::log_debug("Decoded frame without a time\n");
        return fallback;
    }
    return pts - c->start_time;
}

// Whether output frame `slot` lies at the end of a part of joined recordings
// (its last pictures, reordered), up to the part after's first frame.
bool at_join(const FfmpegVideoContext* c, int64_t slot)
{
    for (const StreamJoin& join : c->joins.joins()) {
        const int64_t shown = slot_of(c, join.shown - c->start_time);
        const int64_t decoded = slot_of(c, join.decoded - c->start_time);
        const int64_t follows = slot_of(c, join.follows - c->start_time);
        if (slot >= std::min({shown, decoded, follows}) - 3 && slot <= std::max(shown, decoded))
            return true;
    }
    // So is a pause of one recording, where its clock jumps forward.
    return std::any_of(c->pauses.begin(), c->pauses.end(),
        [slot](int64_t pause) { return slot >= pause - 3 && slot <= pause + 1; });
}

// Notes where the decode times of a transport or program stream pause: the
// pictures before end a stretch of the recording, and the continuity break
// there is no damage.
void note_pause(FfmpegVideoContext* c, const AVPacket* packet)
{
    const int64_t t = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (!c->joined || t == AV_NOPTS_VALUE)
        return;
    const int64_t before = c->pause_finder.last();
    if (c->pause_finder.take(t, av_q2d(c->time_base))) {
        const int64_t slot = slot_of(c, before - c->start_time);
        if (std::find(c->pauses.begin(), c->pauses.end(), slot) == c->pauses.end())
            c->pauses.push_back(slot);
    }
}

// Counts the damage found in a transport or program stream that waited its
// packets (all of it at the end of the stream), but where recordings were
// joined.
void settle_damage(FfmpegVideoContext* c, bool at_end)
{
    size_t kept = 0;
    for (PendingDamage& d : c->pending_damage) {
        if (!at_end && d.packets_left > 0) {
            --d.packets_left;
            c->pending_damage[kept++] = d;
        } else if (at_join(c, d.slot)) {
            platform::log_debug("Picture of slot %lld made in part where recordings were joined\n",
                static_cast<long long>(d.slot));
        } else {
            platform::log_debug("Damaged picture at slot %lld passed over\n", static_cast<long long>(d.slot));
            source_damage_add(c->damage, slot_seconds(c, d.slot));
        }
    }
    c->pending_damage.resize(kept);
}

// Whether the decoder made the picture `f` only in part: flagged so, or
// complained of while decoding its packet (a decoder that hides a damaged
// part with the picture before's, FFV1's slices of a wrong checksum; one on
// frame threads that hands a picture out before its thread flagged it), or
// made from references an Ogg page lost took with it.
bool picture_damaged(FfmpegVideoContext* c, const AVFrame* f)
{
    const bool complained = media::take_decoder_complaint(&c->complaints, f->reordered_opaque);
    const int64_t serial = f->reordered_opaque;
    const bool unreferenced = std::any_of(c->lost_references.begin(), c->lost_references.end(),
        [serial](const std::pair<int64_t, int64_t>& r) { return serial >= r.first && serial <= r.second; });
    return av_frame_has_decode_errors(f) || complained || unreferenced;
}

// The slot of the decoded frame `f`, and its time in `ticks`; a frame
// without a time comes one slot after the one before.
int64_t decoded_slot(FfmpegVideoContext* c, const AVFrame* f, bool after_shown, int64_t* ticks)
{
    const int64_t pts = frame_time(c, f, AV_NOPTS_VALUE);
    *ticks = pts;
    // A transport or program stream's pictures come out in the order they
    // show: one timed at or before the one before it carries a time FFmpeg
    // guessed or gave the wrong picture (small pictures sharing a pack,
    // where only the first carries one) and shows after it, as one without
    // a time does.
    // So does a picture of a part decoded before the next part began but
    // shown after a picture of it (a recorder's clock set back inside a
    // group of pictures): it keeps the clock of its own part, which the
    // pictures around it left. Such a picture is timed a whole frame after
    // the one before (3003 ticks at 29.97 fps: twice half a frame, a tick
    // short, would leave a run of moved pictures behind their own times, and
    // the next picture, timed where the last of them belongs, on its slot).
    size_t part = after_shown ? c->placed_part : 0;
    bool earlier_part = false;
    const SentPacket* sent = c->joined ? sent_from(c, f->reordered_opaque) : nullptr;
    if (sent != nullptr && sent->serial == f->reordered_opaque) {
        earlier_part = after_shown && sent->part < part;
        part = std::max(part, sent->part);
    }
    c->placed_part = part;
    const bool out_of_order =
        c->joined && after_shown && pts != AV_NOPTS_VALUE && (pts <= c->shown_ticks || earlier_part);
    if (pts == AV_NOPTS_VALUE || out_of_order) {
        *ticks = after_shown ? c->shown_ticks + c->frame_ticks : 0;
        return after_shown ? c->shown_slot + 1 : 0;
    }
    const int64_t slot = slot_of(c, pts);
    // A damaged time, far past the range the probe found: the frame's place
    // is the one after the frame before it.
    if (after_shown && c->last_output >= 0 && slot > c->last_output + 1 &&
        (double(slot) - double(c->shown_slot)) * c->rate.den / c->rate.num > kDamagedTimeSeconds)
        return c->shown_slot + 1;
    return slot;
}

// One output frame made from the frame on screen.
void deliver_shown(FfmpegVideoContext* c, uint32_t* count, VideoFrame** frames)
{
    const uint32_t slot = ring_place(c, *count);
    av_frame_unref(c->ring_frames[slot]);
    if (av_frame_ref(c->ring_frames[slot], c->shown) < 0)
        throw std::bad_alloc();
    deliver_slot(c, slot, *count, frames[*count]);
    frames[*count]->frame_number = c->next++;
    ++*count;
    c->shown_delivered = 1;
}

// The frames of the range left out, on one line, once.
void name_unshown(FfmpegVideoContext* c)
{
    if (!c->name_unshown || c->unshown_named)
        return;
    c->unshown_named = 1;
    unshown_frames_name(c->unshown, SrcRational{uint32_t(c->time_base.num), uint32_t(c->time_base.den)},
        SrcRational{uint32_t(c->rate.num), uint32_t(c->rate.den)});
}

// The decoded frame after the one on screen takes its place: the one on
// screen, if not delivered, came too late for its place (a frame of the
// range, not one before it).
void show_next(FfmpegVideoContext* c)
{
    if (!c->shown_delivered && c->shown_slot >= c->first_output)
        unshown_frames_add(&c->unshown, c->shown_ticks);
    c->shown_ticks = c->next_ticks;
    c->shown_delivered = 0;
    std::swap(c->shown, c->next_decoded);
    c->shown_slot = c->next_slot;
    c->have_next = 0;
    av_frame_unref(c->next_decoded);
}

// Receives decoded frames into the batch from output index *count on: each
// decoded frame is shown from its slot until the next frame's slot, none or
// several output frames; a frame whose slot the next one takes is not shown.
// Past the decoder's last frame, the last one fills the range up to its end.
void receive_batch(FfmpegVideoContext* c, uint32_t* count, VideoFrame** frames)
{
    for (;;) {
        while (c->have_shown) {
            const int64_t d = c->first_output + c->next;
            if (c->last_output >= 0 && d > c->last_output) {
                c->last_passed = 1;
                // No packet comes after the range: what waits counts now.
                settle_damage(c, true);
                name_unshown(c);
                return;
            }
            if (c->have_next && c->next_slot <= d) {
                show_next(c);
                continue;
            }
            // The next frame may still take this output frame's place; at
            // the end of an unknown range the last frame shows once.
            if (!c->have_next && (!c->drained || (c->last_output < 0 && d > c->shown_slot)))
                break;
            if (*count >= c->want) {
                c->more_pending = 1;
                return;
            }
            deliver_shown(c, count, frames);
        }
        if (c->drained) {
            name_unshown(c);
            return;
        }
        if (*count >= c->want) {
            c->more_pending = 1;
            return;
        }
        AVFrame* f = c->have_shown ? c->next_decoded : c->shown;
        const int ret = avcodec_receive_frame(c->codec, f);
        if (ret == AVERROR(EAGAIN))
            return;
        if (ret == AVERROR_EOF) {
            c->drained = 1;
            settle_damage(c, true);
            // Nothing decoded: the source fails on its first frame.
            if (!c->have_shown && c->damage->count > 0) {
                flag_decode_error(c, frames[*count]);
                ++*count;
                return;
            }
            continue;
        }
        if (ret == AVERROR(ENOMEM))
            throw std::bad_alloc();
        if (ret < 0) {
            pass_over_picture(c, ret, answered_slot(c, c->first_output + c->next));
            continue;
        }
        if (static_cast<uint32_t>(f->width) != c->dec_w || static_cast<uint32_t>(f->height) != c->dec_h)
            platform::log_debug("Decoding res mismatch\n");
        int64_t ticks = 0;
        const int64_t slot = decoded_slot(c, f, c->have_shown != 0, &ticks);
        note_answered(c, ticks);
        // A picture the decoder made only in part (damaged packets) is
        // passed over like one it failed on.
        if (picture_damaged(c, f)) {
            pass_over_picture(c, 0, slot);
            av_frame_unref(f);
            continue;
        }
        if (c->have_shown) {
            c->next_slot = slot;
            c->next_ticks = ticks;
            c->have_next = 1;
        } else {
            c->shown_slot = slot;
            c->shown_ticks = ticks;
            c->have_shown = 1;
            c->shown_delivered = 0;
        }
    }
}

// A transport or program stream flags the packets it could not read whole
// (a break in its continuity: lost or damaged bytes, or recordings joined,
// or the file's end): the decoder still takes them, and the pictures lost
// with them leave the one before on screen. The damage found before this
// packet is settled now that its join, if any, is known.
void note_damaged_packet(FfmpegVideoContext* c, const AVPacket* packet)
{
    if (!c->joined)
        return;
    settle_damage(c, false);
    if ((packet->flags & AV_PKT_FLAG_CORRUPT) == 0)
        return;
    pass_over_picture(c, 0, packet_slot(c, packet));
}

// The first packet sent since the file was opened or a seek carries the
// stream's palette, unless it has one of its own.
void give_palette(FfmpegVideoContext* c, AVPacket* packet)
{
    if (c->palette_sent || c->palette.empty())
        return;
    c->palette_sent = 1;
    if (av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, nullptr))
        return;
    uint8_t* data = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, c->palette.size());
    if (!data)
        throw std::bad_alloc();
    std::memcpy(data, c->palette.data(), c->palette.size());
}

// The ranges of serials kept of pictures made without their references.
constexpr size_t kMostLostReferences = 64;
// The most pictures one gap in an Ogg stream's times counts.
constexpr int64_t kMostLostPictures = 1 << 20;

// An Ogg packet that begins past where the one before ends: the packets
// between were lost with a page the demuxer dropped. Each is passed over
// (the picture before stays on screen), and so are the pictures of the
// packets sent from there up to the next key packet, whose references were
// lost with them.
void note_ogg_gap(FfmpegVideoContext* c, const AVPacket* packet)
{
    if (!c->ogg)
        return;
    const int64_t expected = c->ogg_next;
    const int64_t step = packet->duration;
    int64_t next = AV_NOPTS_VALUE;
    if (packet->pts == AV_NOPTS_VALUE || step <= 0 || __builtin_add_overflow(packet->pts, step, &next))
        next = AV_NOPTS_VALUE;
    c->ogg_next = next;
    if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && !c->lost_references.empty() &&
        c->lost_references.back().second == INT64_MAX)
        c->lost_references.back().second = c->packet_serial - 1;
    int64_t gap = 0;
    if (expected == AV_NOPTS_VALUE || next == AV_NOPTS_VALUE || packet->pts <= expected ||
        __builtin_sub_overflow(packet->pts, expected, &gap))
        return;
    // (A damaged time far ahead counts no more pictures than a movie holds.)
    const int64_t missing = std::min<int64_t>(gap / step + (gap % step != 0), kMostLostPictures);
    platform::log_debug("Ogg packets lost before %lld: %lld\n", static_cast<long long>(packet->pts),
        static_cast<long long>(missing));
    for (int64_t i = 0; i < missing; ++i)
        pass_over_picture(c, 0, slot_of(c, expected + i * step - c->start_time));
    if ((packet->flags & AV_PKT_FLAG_KEY) != 0)
        return;
    if (!c->lost_references.empty() && c->lost_references.back().second == INT64_MAX)
        return;
    if (c->lost_references.size() >= kMostLostReferences)
        c->lost_references.erase(c->lost_references.begin());
    c->lost_references.emplace_back(c->packet_serial, INT64_MAX);
}

// The decoder took `packet`: its times join those the pictures take.
void take_sent(FfmpegVideoContext* c, const AVPacket* packet)
{
    note_ogg_gap(c, packet);
    note_sent(c, packet);
    c->sent_slots.push_back(SentPacket{c->packet_serial, packet_slot(c, packet), packet->dts, c->joins.part()});
    if (c->sent_slots.size() > kMostUnanswered)
        c->sent_slots.pop_front();
    if (c->decode_times && packet->dts != AV_NOPTS_VALUE) {
        c->last_read_dts = packet->dts;
        c->decode_times_sent.push_back(packet->dts);
        if (c->decode_times_sent.size() > kMostUnanswered)
            c->decode_times_sent.pop_front();
    }
}

// An MPEG-1/2 packet of a transport or program stream that ends in the
// slices of another picture (the tail of a picture cut off, which begins
// the next part): the decoder takes the packet's own bytes only, and makes
// its picture as the part alone does.
void leave_foreign_slices(FfmpegVideoContext* c, AVPacket* packet)
{
    if (!c->joined || (c->codec->codec_id != AV_CODEC_ID_MPEG2VIDEO && c->codec->codec_id != AV_CODEC_ID_MPEG1VIDEO))
        return;
    const int own = ffmpeg_mpeg2_own_size(packet, c->codec->height);
    if (own >= packet->size)
        return;
    const int ret = av_packet_make_writable(packet);
    if (ret == AVERROR(ENOMEM))
        throw std::bad_alloc();
    if (ret < 0)
        return;
    platform::log_debug("Video packet at %lld ends in %d bytes of another picture's slices, left out\n",
        static_cast<long long>(packet->pos), packet->size - own);
    std::memset(packet->data + own, 0, size_t(packet->size - own));
    packet->size = own;
}

bool send_packet(FfmpegVideoContext* c, AVPacket* packet)
{
    give_palette(c, packet);
    leave_foreign_slices(c, packet);
    c->codec->reordered_opaque = ++c->packet_serial;
    const int ret = avcodec_send_packet(c->codec, packet);
    if (ret == AVERROR(ENOMEM))
        throw std::bad_alloc();
    // The decoder takes the packet whatever it answers: one it refuses is
    // among those sent, as one it decodes to nothing is.
    take_sent(c, packet);
    if (ret >= 0)
        return true;
    // Whatever else the decoder answers (invalid data, an inflate error of
    // PNG, a feature it lacks: damaged bytes read as one), the picture it
    // failed on is passed over.
    platform::log_debug("ERR : Decoding refused (%d)\n", ret);
    c->refused = 1;
    const SentPacket refused = refused_packet(c);
    if (c->decode_times && holds_until_full(c))
        c->refused_at = refused.dts;
    pass_over_picture(c, ret, refused.slot);
    return true;
}

bool send_flush(FfmpegVideoContext* c)
{
    const int ret = avcodec_send_packet(c->codec, nullptr);
    c->eof_sent = 1;
    if (ret == AVERROR_INVALIDDATA) {
        platform::log_debug("Invalid data flush\n");
        return true;
    }
    if (ret < 0 && ret != AVERROR_EOF) {
        platform::log_error("Error sending flush to decoder\n");
        return false;
    }
    return true;
}

// Moves a packet read since a seek by the seek's shift.
void shift_seeked(const FfmpegVideoContext* c, AVPacket* packet)
{
    if (c->seek_shift == 0)
        return;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += c->seek_shift;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += c->seek_shift;
}

// The shift of the packets read after a seek that landed on `key`, the
// first packet read: what its decode time lacks from the one the index
// gives the sample at its place (the sample's header lies just before its
// data). None where the index does not hold it.
int64_t indexed_shift(const FfmpegVideoContext* c, const AVPacket* key)
{
    if (!c->decode_times || key->pos < 0 || key->dts == AV_NOPTS_VALUE)
        return 0;
    constexpr int64_t kMostHeaderBytes = 16;
    AVStream* st = c->format->streams[c->stream];
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e != nullptr && e->pos <= key->pos && key->pos - e->pos <= kMostHeaderBytes)
            return e->timestamp - key->dts;
    }
    return 0;
}

// The demuxer's next packet, its times mended where a program stream's pack
// was stamped with the picture after it.
int read_packet(FfmpegVideoContext* c)
{
    const int ret = av_read_frame(c->format, c->packet);
    if (ret >= 0)
        c->stamps.mend(c->packet);
    return ret;
}

// The next packet of a stream whose times go back, read ahead until the
// pictures its decoder shows before it are read: its shift is then known.
int next_shown_packet(FfmpegVideoContext* c)
{
    while (!c->joins.ready()) {
        const int ret = c->read_end < 0 ? c->read_end : read_packet(c);
        if (ret < 0) {
            c->read_end = ret;
            c->joins.finish();
            if (!c->joins.ready())
                return ret;
            break;
        }
        if (c->packet->stream_index != c->stream) {
            av_packet_unref(c->packet);
            continue;
        }
        shift_seeked(c, c->packet);
        clock_jump_packet(c->jumps, c->packet);
        OwnedPacket held(av_packet_alloc());
        if (!held) {
            av_packet_unref(c->packet);
            throw std::bad_alloc();
        }
        c->joins.give(c->packet->pts, c->packet->dts, c->packet->duration,
            (c->packet->flags & AV_PKT_FLAG_KEY) != 0, c->order.place(c->packet));
        av_packet_move_ref(held.get(), c->packet);
        c->ahead.push_back(std::move(held));
    }
    const int64_t by = c->joins.take_given().shift;
    av_packet_move_ref(c->packet, c->ahead.front().get());
    c->ahead.pop_front();
    if (by != 0) {
        if (c->packet->pts != AV_NOPTS_VALUE)
            c->packet->pts += by;
        if (c->packet->dts != AV_NOPTS_VALUE)
            c->packet->dts += by;
    }
    return 0;
}

// The next packet to decode: the one a seek left, else the demuxer's next,
// its times shifted where recordings were joined; the pictures of a joined
// part before its first key frame are left out.
int next_packet(FfmpegVideoContext* c)
{
    if (c->packet_held) {
        c->packet_held = 0;
        return 0;
    }
    if (c->times_go_back && !c->joined)
        return next_shown_packet(c);
    for (;;) {
        const int ret = read_packet(c);
        if (ret < 0 || c->packet->stream_index != c->stream)
            return ret;
        shift_seeked(c, c->packet);
        clock_jump_packet(c->jumps, c->packet);
        if (c->joins.take(c->packet, c->stamps)) {
            note_pause(c, c->packet);
            return ret;
        }
        av_packet_unref(c->packet);
    }
}

// Reads up to the first key packet of the stream; false at the end.
bool read_key_packet(FfmpegVideoContext* c)
{
    c->seek_shift = 0;
    c->stamps.restart();
    while (read_packet(c) >= 0) {
        if (c->packet->stream_index == c->stream && (c->packet->flags & AV_PKT_FLAG_KEY)) {
            c->seek_shift = indexed_shift(c, c->packet);
            shift_seeked(c, c->packet);
            clock_jump_packet(c->jumps, c->packet);
            return true;
        }
        av_packet_unref(c->packet);
    }
    return false;
}

// Joins are followed from the stream's start.
void restart_joins(FfmpegVideoContext* c)
{
    c->stamps.restart();
    if (c->joined) {
        c->joins = StreamJoins(c->time_base.num, c->time_base.den, true);
        c->joins.count_packets(c->format);
    } else if (c->times_go_back) {
        c->joins = StreamJoins(c->time_base.num, c->time_base.den, true, JoinSteps::Back, c->reorder);
        c->ahead.clear();
        c->order = PictureOrder(c->format->streams[c->stream]->codecpar);
        c->read_end = 0;
    }
}

// Every stream but the video one is passed over unread.
void discard_other_streams(FfmpegVideoContext* c)
{
    for (unsigned i = 0; i < c->format->nb_streams; ++i)
        if (static_cast<int>(i) != c->stream)
            c->format->streams[i]->discard = AVDISCARD_ALL;
}

// Opens the file anew, read from its start: the way back for a container
// that cannot seek (a Matroska file without cues), whose failed seek also
// loses the packets FFmpeg had read ahead. The reading goes on where it
// stands when the file cannot be opened again.
void reopen_at_start(FfmpegVideoContext* c)
{
    const std::string path = c->format->url ? c->format->url : "";
    FfmpegFile opened;
    try {
        opened = open_ffmpeg_file(path.c_str());
    } catch (const std::runtime_error&) {
        opened.failure = FfmpegOpenFailure::Open;
    }
    if (opened.failure != FfmpegOpenFailure::None || opened.format->nb_streams <= unsigned(c->stream)) {
        platform::log_debug("Fail to open again : %s\n", path.c_str());
        if (opened.format)
            avformat_close_input(&opened.format);
        return;
    }
    avformat_close_input(&c->format);
    c->format = opened.format;
    discard_other_streams(c);
    restart_joins(c);
    c->palette_sent = 0;
}

// A key packet of a joined stream: its place in the file (-1 where the
// demuxer gives none), its time before and after the shift, and the shifts
// before it and the order of the pictures read before it (a program
// stream's).
struct JoinedKey {
    int64_t pos = -1;
    int64_t time = AV_NOPTS_VALUE;
    int64_t shifted = AV_NOPTS_VALUE;
    StreamJoins joins;
    PackStamps::Order order;
};

// Reads from the place of `from`, a key packet at or before `key`, up to
// `key`, which it leaves held; the shifts follow the packets read. `key` is
// the key packet on its own time shifted as the read from the start shifts
// it: a key packet of an earlier stretch may lie on the same time (the clock
// set back), and where the read from `from` takes the parts otherwise (it
// began at the tail of a picture before, in the pack of `from`), the one it
// gives is not the render's. False when the file has no place for `from` or
// gives no `key` from there.
bool read_up_to_key(FfmpegVideoContext* c, const JoinedKey& from, const JoinedKey& key)
{
    if (from.pos < 0 || av_seek_frame(c->format, -1, from.pos, AVSEEK_FLAG_BYTE) < 0)
        return false;
    c->joins = from.joins;
    c->stamps.resume(from.order);
    while (read_packet(c) >= 0) {
        if (c->packet->stream_index == c->stream) {
            const int64_t t = ffmpeg_packet_time(c->packet);
            c->joins.take(c->packet, c->stamps);
            const bool is_key = (c->packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (is_key && t == key.time && ffmpeg_packet_time(c->packet) == key.shifted) {
                c->packet_held = 1;
                return true;
            }
            if (is_key && t != AV_NOPTS_VALUE && ffmpeg_packet_time(c->packet) > key.shifted) {
                av_packet_unref(c->packet);
                return false;
            }
        }
        av_packet_unref(c->packet);
    }
    return false;
}

// How far a program stream's seek by its own times (no join before the key
// frame sought) may go: the bytes the read from the start covered, up to
// the first key frame past the time sought, and that key frame's place (-1
// where the file gives none). A key the seek by time lands on there or past
// it lies where the render reads later pictures (a recording whose clock is
// set back further on, its times as far back); -1 where no such read came
// before.
struct OwnTimesBound {
    int64_t bytes_read = -1;
    int64_t key_after = -1;
};

// The seek of a transport or program stream, whose times are known only as
// read from its start (recordings joined end to end): the file is read from
// its first byte up to the last key packet at or before `ts`, without
// decoding. False for a program stream when no join comes before it and a
// seek by time is allowed (`bound` given): its own times lead there, as far
// as `bound` tells. Else the file is taken back to the last key packet up to
// it whose place the file gives (a program stream gives few; the place given
// may lie past the packet's first bytes, and then the one before serves),
// from which it reads up to that key packet, left held; failing that,
// decoding starts from the stream's start.
bool seek_joined_key_before(FfmpegVideoContext* c, int64_t ts, OwnTimesBound* bound)
{
    av_seek_frame(c->format, -1, 0, AVSEEK_FLAG_BYTE);
    restart_joins(c);
    // The key packet taken, and the last two whose places the file gives up
    // to it.
    struct Start {
        JoinedKey key, placed, placed_before;
    };
    Start start, read;
    // MPEG-1/2 pictures come out of the decoder in the order they show (a
    // B-picture as decoded, a reference picture once the next one is
    // decoded), and one timed at or before the picture out before it, or of
    // an earlier part than it, is placed a period after that one
    // (decoded_slot), and so may those after it. Decoding from a key
    // picture places it at its own time: a key picture the read from the
    // start places otherwise is passed over, and one that comes out later
    // is taken once it does. So do the pictures of a decoder that reorders
    // none, out as decoded: as the probe judged it from every picture
    // (show_as_decoded), which the read up to `ts` alone cannot; unprobed,
    // by the delay the stream states.
    const bool unreordered =
        c->first_key_known ? c->unreordered != 0 : c->format->streams[c->stream]->codecpar->video_delay == 0;
    Start awaiting;
    bool await = false, holding = false, moved = false;
    int64_t held = AV_NOPTS_VALUE, out = AV_NOPTS_VALUE;
    size_t held_part = 0, out_part = 0;
    // The order is the probe's (show_as_decoded), kept apart as the packets
    // are read one by one: a picture without a presentation time leaves the
    // latest time out as it is (the probe guesses one from its decode time),
    // and one moved comes a frame period after it, as decoded_slot places it.
    const auto come_out = [&](int64_t pts, size_t part) {
        const bool own = pts == AV_NOPTS_VALUE || out == AV_NOPTS_VALUE || (pts > out && part >= out_part);
        out = !own ? out + c->frame_ticks : pts != AV_NOPTS_VALUE ? pts : out;
        out_part = std::max(out_part, part);
        moved = moved || !own;
        return own;
    };
    int64_t key_after = -1; // the place of the first key packet past `ts`
    bool joined_by_ts = false; // a picture up to `ts` follows a join
    PackStamps::Order order = c->stamps.order(); // before the packet read
    bool ended = true;
    while (read_packet(c) >= 0) {
        if (c->packet->stream_index != c->stream) {
            av_packet_unref(c->packet);
            continue;
        }
        const JoinedKey here{c->packet->pos, ffmpeg_packet_time(c->packet), AV_NOPTS_VALUE, c->joins, order};
        // A picture left out is not decoded.
        const bool taken = c->joins.take(c->packet, c->stamps);
        order = c->stamps.order();
        const int64_t t = ffmpeg_packet_time(c->packet);
        const bool is_key = (c->packet->flags & AV_PKT_FLAG_KEY) != 0 && t != AV_NOPTS_VALUE;
        const int coding = taken ? ffmpeg_mpeg2_picture_coding(c->packet) : 0;
        const int64_t pts = c->packet->pts;
        const bool as_decoded = unreordered && coding == 0;
        av_packet_unref(c->packet);
        const size_t part = c->joins.part();
        joined_by_ts = joined_by_ts || (part > 0 && t != AV_NOPTS_VALUE && t <= ts + c->frame_ticks / 2);
        const bool reference = coding == kMpegCodingI || coding == kMpegCodingP;
        const bool own = (coding == kMpegCodingB || as_decoded) ? come_out(pts, part) : true;
        if (reference && holding && come_out(held, held_part) && await)
            start = awaiting;
        if (reference) {
            await = false;
            holding = true;
            held = pts;
            held_part = part;
        }
        if (!is_key)
            continue;
        if (t > ts + c->frame_ticks / 2 && start.key.time != AV_NOPTS_VALUE) {
            key_after = here.pos;
            ended = false;
            break;
        }
        read.key = here;
        read.key.shifted = t;
        if (here.pos >= 0) {
            read.placed_before = read.placed;
            read.placed = read.key;
        }
        if (reference) {
            awaiting = read;
            await = true;
        } else if (own) {
            start = read;
        }
    }
    if (ended && holding && come_out(held, held_part) && await)
        start = awaiting;
    const JoinedKey& key = start.key;
    // A program stream gives pictures without a time, which a seek by time
    // places and one by bytes does not; its own times lead to the key where
    // no picture was placed past its time and no join comes before `ts` (a
    // stretch set back after the key, beginning at a picture that is not
    // one, is decoded from it, and `ts` on the followed clock is then no
    // time of its own).
    if (bound != nullptr && !moved && !joined_by_ts &&
        std::strcmp(c->format->iformat->name, "mpeg") == 0) {
        bound->bytes_read = avio_tell(c->format->pb);
        bound->key_after = key_after;
        restart_joins(c);
        return false;
    }
    if (read_up_to_key(c, start.placed, key) || read_up_to_key(c, start.placed_before, key))
        return true;
    av_seek_frame(c->format, -1, 0, AVSEEK_FLAG_BYTE);
    restart_joins(c);
    return true;
}

// The seek of a stream whose times go back, outside transport and program
// streams: its shifted times are known only as read from its start, and a
// seek by time may land in any stretch. The file is read from its start up
// to the last key packet at or before `ts`, counting the stream's packets,
// then opened anew and read again up to that packet, left held.
void seek_followed_key_before(FfmpegVideoContext* c, int64_t ts)
{
    reopen_at_start(c);
    uint64_t read = 0, key = 0;
    bool found = false;
    while (next_shown_packet(c) >= 0) {
        const int64_t t = ffmpeg_packet_time(c->packet);
        const bool is_key = (c->packet->flags & AV_PKT_FLAG_KEY) != 0 && t != AV_NOPTS_VALUE;
        av_packet_unref(c->packet);
        ++read;
        if (!is_key)
            continue;
        if (t > ts + c->frame_ticks / 2 && found)
            break;
        key = read - 1;
        found = true;
    }
    reopen_at_start(c);
    for (uint64_t i = 0; next_shown_packet(c) >= 0; ++i) {
        if (i == key) {
            c->packet_held = 1;
            return;
        }
        av_packet_unref(c->packet);
    }
    reopen_at_start(c);
}

// The time of the sample `count` samples before the last one at or before
// `ts`, as the index gives them; without an index, `count` frame periods
// before `ts`.
int64_t samples_before(FfmpegVideoContext* c, int64_t ts, int64_t count)
{
    AVStream* st = c->format->streams[c->stream];
    const int entries = avformat_index_get_entries_count(st);
    if (entries <= 0)
        return ts - ffmpeg_frame_to_pts(count, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den, 0);
    int at = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e == nullptr || e->timestamp > ts)
            break;
        at = i;
    }
    const AVIndexEntry* e = avformat_index_get_entry(st, int(std::max<int64_t>(at - count, 0)));
    return e != nullptr ? std::min(e->timestamp, ts) : ts;
}

// Positions the demuxer on the nearest key frame at or before `ts`, which it
// leaves held in c->packet: decoding from there gives every frame from `ts`
// on, and no more frames than needed before it. An indexed container's seek
// lands there at once; one without an index (MPEG-TS, for one) lands on any
// packet near `ts`, after it as often as before: the seek is then made
// earlier and earlier until the first key packet after it lies at or before
// `ts`, or the seek reaches the stream's start.
void seek_to_nearest_key_before(FfmpegVideoContext* c, int64_t ts)
{
    if (c->packet_held)
        av_packet_unref(c->packet);
    c->packet_held = 0;
    c->palette_sent = 0;
    c->seek_shift = 0;
    OwnTimesBound bound;
    if (c->joined && seek_joined_key_before(c, ts, &bound))
        return;
    if (c->times_go_back) {
        seek_followed_key_before(c, ts);
        return;
    }
    const bool timed = c->time_base.num > 0 && c->time_base.den > 0;
    const int64_t second = timed ? av_rescale_q(1, AVRational{1, 1}, c->time_base) : 0;
    // A container that keeps decode times only (AVI) gives a key frame the
    // time it is decoded at, before the pictures of the group before it
    // that show ahead of it (an open group): it shows as many frames later,
    // no more than a decoder reorders. Decoding starts from a key frame that
    // many samples before `ts` (not frame periods: a held picture leaves
    // empty ones between them), so that one shown at or before `ts` comes
    // first.
    if (c->decode_times && c->codec->has_b_frames > 0)
        ts = std::max(samples_before(c, ts, kMostReorderedFrames), c->start_time);
    int64_t back = 0;
    for (;;) {
        const int64_t at = ts - back;
        // A seek to the stream's start time may still land after it.
        const bool at_start = !timed || second <= 0 || at < c->start_time;
        int ret = av_seek_frame(c->format, c->stream, clock_jump_unmoved(c->jumps, at), AVSEEK_FLAG_BACKWARD);
        // One before the first frame may fail (FLV): the file's start then.
        if (ret < 0 && at_start && (ret = av_seek_frame(c->format, c->stream, INT64_MIN,
                                        AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY)) < 0)
            ret = avformat_seek_file(c->format, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0);
        if (ret < 0) {
            platform::log_debug("Fail to seek : %d\n", ret);
            reopen_at_start(c);
            return;
        }
        const bool keyed = read_key_packet(c);
        // A program stream whose clock is set back further on: the seek by
        // time may land in a later stretch, whose times lie as far back, on
        // a key packet the times take, or past the last one. The key is
        // then found by its place in the file.
        const bool past = bound.bytes_read >= 0 &&
            (avio_tell(c->format->pb) > bound.bytes_read ||
                (keyed && bound.key_after >= 0 && c->packet->pos >= bound.key_after));
        if (keyed) {
            const int64_t key = ffmpeg_packet_time(c->packet);
            // A key picture without a presentation time (a program stream
            // leaves some out) is shown later than it is decoded when the
            // decoder reorders: its decode time does not place it before
            // `ts`, and the pictures after it may show before it.
            const bool shown_unknown = !c->decode_times && c->codec->has_b_frames > 0 &&
                c->packet->pts == AV_NOPTS_VALUE;
            // A key packet of a program stream read first where the seek
            // landed, or timed from the one that was, may carry the time of
            // the picture after it, and the pictures timed from it come a
            // frame late: decoding starts from one whose time is known.
            const bool stamp_unknown = !c->stamps.time_known();
            if (at_start || key == AV_NOPTS_VALUE ||
                (key <= ts + c->frame_ticks / 2 && !shown_unknown && !stamp_unknown)) {
                if (past) {
                    av_packet_unref(c->packet);
                    seek_joined_key_before(c, ts, nullptr);
                    return;
                }
                c->packet_held = 1;
                return;
            }
            av_packet_unref(c->packet);
        } else if (at_start) {
            if (past) {
                seek_joined_key_before(c, ts, nullptr);
                return;
            }
            // A stream that flags no key packet: decode from where the seek
            // lands.
            if (av_seek_frame(c->format, c->stream, clock_jump_unmoved(c->jumps, at), AVSEEK_FLAG_BACKWARD) < 0)
                platform::log_debug("Fail to seek : %lld\n", static_cast<long long>(at));
            return;
        }
        back = back ? back * 2 : second;
    }
}

// Positions the demuxer where decoding frame `ts` on gives the pictures a
// read from the stream's start gives (the render's): on the nearest key
// frame at or before `ts`, left held in c->packet. In an Ogg stream, the key
// frame before that one: FFmpeg times the first packet after a page it
// dropped from the packet before it, so a key packet on the page after the
// loss takes the place of the first packet lost, and the gap (note_ogg_gap)
// shows only at the next page, whose pictures, up to the next key packet,
// the read in order holds. A seek times that key packet by its own page and
// finds no gap: only a read from the key frame before, in order through the
// loss, times the packets as the render's read does.
void seek_to_key_before(FfmpegVideoContext* c, int64_t ts)
{
    seek_to_nearest_key_before(c, ts);
    if (!c->ogg || !c->packet_held)
        return;
    const int64_t key = ffmpeg_packet_time(c->packet);
    if (key == AV_NOPTS_VALUE || key <= c->start_time)
        return;
    // A seek takes a key up to half a frame past its target.
    seek_to_nearest_key_before(c, key - c->frame_ticks / 2 - 1);
}

// Whether `packet` is a sample of the stream whose bytes the file does not
// hold whole: the file was cut there, and the stream ends before it.
bool cut_sample(FfmpegVideoContext* c, const AVPacket* packet)
{
    if (packet->stream_index != c->stream || (packet->flags & AV_PKT_FLAG_CORRUPT) == 0)
        return false;
    // A transport stream flags the last packet before a break in its
    // continuity (where recordings were joined) too: the decoder takes it,
    // and the frames the file holds (the probe's count) end the stream.
    if (c->joined)
        return false;
    platform::log_debug("Video sample at %lld cut short by the end of the file\n",
        static_cast<long long>(packet->pos));
    if (packet->dts != AV_NOPTS_VALUE)
        c->last_read_dts = packet->dts;
    return true;
}

// Reads up to `count` frames (at most N) into the next ring places.
void ffmpeg_read(FfmpegVideoContext* c, uint32_t* count, VideoFrame** frames)
{
    if (c->more_pending) {
        receive_batch(c, count, frames);
        if (*count >= c->want || c->last_passed)
            return;
    }
    if (c->eof_sent)
        return;
    bool first_pass = true;
    while (!c->last_passed) {
        if (first_pass && !c->start_reached) {
            seek_to_key_before(c, ffmpeg_frame_to_pts(c->first_output, c->rate.num, c->rate.den, c->time_base.num,
                c->time_base.den, c->start_time));
            c->start_reached = 1;
        }
        first_pass = false;
        const int ret = next_packet(c);
        if (ret < 0 || cut_sample(c, c->packet)) {
            if (ret >= 0)
                av_packet_unref(c->packet);
            if (send_flush(c))
                receive_batch(c, count, frames);
            break;
        }
        if (c->packet->stream_index == c->stream) {
            note_damaged_packet(c, c->packet);
            const bool ok = send_packet(c, c->packet);
            av_packet_unref(c->packet);
            if (!ok)
                break;
            receive_batch(c, count, frames);
        } else {
            av_packet_unref(c->packet);
        }
        if (*count >= c->want)
            break;
    }
    if (*count < c->want && !c->last_passed)
        receive_batch(c, count, frames);
}

// One read: its frames take the next ring places; their conversions go to
// `finish` when given, else run before it returns.
uint32_t ffmpeg_read_into(FfmpegVideoContext* c, uint32_t want, VideoFrame** frames, VideoFrameFinish* finish)
{
    if (want == 0)
        return 0;
    c->want = want < c->n ? want : c->n;
    c->finish = finish;
    c->to_scale.clear();
    uint32_t count = 0;
    try {
        ffmpeg_read(c, &count, frames);
    } catch (...) {
        c->ring = ring_place(c, count);
        c->finish = nullptr;
        c->to_scale.clear();
        throw;
    }
    c->ring = ring_place(c, count);
    c->finish = nullptr;
    run_left_scales(c);
    return count;
}

uint32_t ffmpeg_read_frames(void* context, uint32_t count, VideoFrame** frames)
{
    return ffmpeg_read_into(static_cast<FfmpegVideoContext*>(context), count, frames, nullptr);
}

uint32_t ffmpeg_read_unfinished(void* context, uint32_t count, VideoFrame** frames, VideoFrameFinish* finish)
{
    return ffmpeg_read_into(static_cast<FfmpegVideoContext*>(context), count, frames, finish);
}

void reset_shown(FfmpegVideoContext* c)
{
    av_frame_unref(c->shown);
    av_frame_unref(c->next_decoded);
    c->have_shown = 0;
    c->have_next = 0;
    c->drained = 0;
    c->pending_damage.clear();
    c->pause_finder = {};
    c->decode_times_sent.clear();
    c->refused_at = AV_NOPTS_VALUE;
    c->last_read_dts = AV_NOPTS_VALUE;
    c->drained_pictures = 0;
    c->unanswered.clear();
    c->sent_slots.clear();
    c->refused = 0;
    c->ogg_next = AV_NOPTS_VALUE;
}

// What the pictures received for output frame n gave.
enum class ShownAt {
    NotYet, // more packets are needed
    Shown,  // the frame n shows was delivered
    After,  // the first whole picture comes after n (left in next_decoded)
};

// Delivers the frame output frame n shows: the last whole picture whose slot
// is at or before n, as the render shows it (a picture the decoder failed
// on, or made only in part, leaves the one before on screen). Pictures are
// received until one comes after n; at the end of the stream (`at_end`) the
// last one decoded is the one.
ShownAt receive_shown_at(FfmpegVideoContext* c, int64_t n, VideoFrame* frame, bool* error, bool at_end)
{
    for (;;) {
        const int ret = avcodec_receive_frame(c->codec, c->next_decoded);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            if (!at_end || !c->have_shown)
                return ShownAt::NotYet;
            copy_decoded(c, c->shown, frame);
            return ShownAt::Shown;
        }
        if (ret == AVERROR(ENOMEM))
            throw std::bad_alloc();
        if (ret < 0) {
            *error = true;
            continue;
        }
        int64_t ticks = 0;
        const int64_t slot = decoded_slot(c, c->next_decoded, c->have_shown, &ticks);
        if (picture_damaged(c, c->next_decoded)) {
            *error = true;
            av_frame_unref(c->next_decoded);
            continue;
        }
        if (slot <= n) {
            std::swap(c->shown, c->next_decoded);
            c->shown_slot = slot;
            c->shown_ticks = ticks;
            c->have_shown = 1;
            av_frame_unref(c->next_decoded);
            continue;
        }
        if (!c->have_shown)
            return ShownAt::After;
        copy_decoded(c, c->shown, frame);
        return ShownAt::Shown;
    }
}

// Decodes from the key packet a seek left held up to the picture output
// frame n shows.
ShownAt decode_shown_at(FfmpegVideoContext* c, int64_t n, VideoFrame* frame, bool* error)
{
    for (;;) {
        const int ret = next_packet(c);
        if (ret < 0 || cut_sample(c, c->packet)) {
            if (ret >= 0)
                av_packet_unref(c->packet);
            return send_flush(c) ? receive_shown_at(c, n, frame, error, true) : ShownAt::NotYet;
        }
        if (c->packet->stream_index != c->stream) {
            av_packet_unref(c->packet);
            continue;
        }
        const bool ok = send_packet(c, c->packet);
        av_packet_unref(c->packet);
        if (!ok)
            return ShownAt::NotYet;
        const ShownAt shown = receive_shown_at(c, n, frame, error, false);
        *error = *error || c->refused;
        if (shown != ShownAt::NotYet)
            return shown;
    }
}

// Decoding starts again from the start of the stream, or from a key
// packet before the one the last try started from: the most tries.
constexpr int kMostKeysBack = 64;

void ffmpeg_read_one(void* context, uint32_t n, VideoFrame* frame)
{
    auto* c = static_cast<FfmpegVideoContext*>(context);
    // No frame past the range's last one, nor past the frames the file
    // holds.
    if ((c->last_output >= 0 && int64_t(n) > c->last_output) || n >= c->whole_frames) {
        frame->flags = static_cast<uint32_t>(FrameError_ReadFailed);
        frame->frame_number = n;
        return;
    }
    c->more_pending = 0;
    c->eof_sent = 0;
    c->last_passed = 0;
    int64_t target = ffmpeg_frame_to_pts(n, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den,
        c->start_time);
    // A transport or program stream's pictures may carry times FFmpeg
    // guessed or gave the wrong picture, which only the pictures shown
    // before them set right (decoded_slot): decoding starts from a key
    // frame as many pictures earlier as a decoder reorders, so that those
    // around `n` follow the ones before as they do in a render.
    const int64_t lead = c->joined && c->codec->has_b_frames > 0
        ? ffmpeg_frame_to_pts(kMostReorderedFrames, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den, 0)
        : 0;
    if (lead > 0)
        target = c->start_time != AV_NOPTS_VALUE ? std::max(target - lead, c->start_time) : target - lead;
    int64_t key = AV_NOPTS_VALUE; // where the last try started
    bool error = false;
    ShownAt shown = ShownAt::NotYet;
    // Where the first whole picture after a seek comes after n (the key
    // picture and those after it up to n damaged), the render shows a
    // picture from before that key packet: decoding starts again from the
    // one before it.
    for (int tries = 1;; ++tries) {
        avcodec_flush_buffers(c->codec);
        reset_shown(c);
        c->eof_sent = 0;
        seek_to_key_before(c, target);
        const int64_t from = c->packet_held ? ffmpeg_packet_time(c->packet) : AV_NOPTS_VALUE;
        bool damaged = false;
        shown = decode_shown_at(c, n, frame, &damaged);
        error = error || damaged;
        // A damaged picture from the key on: the render met it with the
        // pictures before in the decoder (which it may take to hide the
        // damage), so once more from the key frame before. So too where
        // nothing whole came up to the stream's end: a key that is a
        // recovery point (H.264's periodic intra refresh) gives its first
        // whole picture some pictures on, maybe past the last.
        const bool none = shown == ShownAt::NotYet && !c->have_shown && c->eof_sent;
        const bool again = shown == ShownAt::After || none || (damaged && tries == 1);
        if (!again || from == AV_NOPTS_VALUE || from <= c->start_time || (key != AV_NOPTS_VALUE && from >= key) ||
            tries == kMostKeysBack)
            break;
        platform::log_debug("Frame %u: no whole picture from %lld on, decoded from the key frame before\n", n,
            static_cast<long long>(from));
        key = from;
        // A seek takes a key up to half a frame past its target.
        target = from - c->frame_ticks / 2 - 1;
    }
    // None before: the first whole picture shows from the start, as in the
    // render.
    if (shown == ShownAt::After) {
        copy_decoded(c, c->next_decoded, frame);
        shown = ShownAt::Shown;
    }
    // Leave the decoder ready for the next request whatever happened.
    avcodec_flush_buffers(c->codec);
    c->eof_sent = 0;
    reset_shown(c);
    if (shown != ShownAt::Shown)
        frame->flags = error ? static_cast<uint32_t>(FrameError_Corrupt) : static_cast<uint32_t>(FrameError_ReadFailed);
    frame->frame_number = n;
}

// The last output frame of the range: its last frame, at the latest the last
// frame the file holds; without either, the last of the stream's duration.
// -1 when not known.
int64_t range_end(const FfmpegVideoContext* c, const AVStream* st)
{
    int64_t frames = c->last >= 0 ? int64_t(c->last) + 1 : 0;
    if (c->whole_frames != kSrcAllFramesWhole) {
        if (frames == 0 || frames > int64_t(c->whole_frames))
            frames = int64_t(c->whole_frames);
    } else if (frames == 0) {
        const AVRational rate = c->rate;
        if (st->duration > 0)
            frames = av_rescale_rnd(st->duration, int64_t(c->time_base.num) * rate.num,
                int64_t(c->time_base.den) * rate.den, AV_ROUND_NEAR_INF);
        else if (c->format->duration > 0)
            frames = av_rescale_rnd(c->format->duration, rate.num, int64_t(AV_TIME_BASE) * rate.den,
                AV_ROUND_NEAR_INF);
    }
    return frames > 0 ? frames - 1 : -1;
}

// Keeps the palette of the stream's first packet, which is read and held
// for the first read.
void take_palette(FfmpegVideoContext* c)
{
    while (av_read_frame(c->format, c->packet) >= 0) {
        if (c->packet->stream_index != c->stream) {
            av_packet_unref(c->packet);
            continue;
        }
        size_t size = 0;
        if (const uint8_t* palette = av_packet_get_side_data(c->packet, AV_PKT_DATA_PALETTE, &size))
            c->palette.assign(palette, palette + size);
        if (c->times_go_back && !c->joined) {
            // Read ahead with the packets after it.
            OwnedPacket held(av_packet_alloc());
            if (!held)
                throw std::bad_alloc();
            c->joins.give(c->packet->pts, c->packet->dts, c->packet->duration,
                (c->packet->flags & AV_PKT_FLAG_KEY) != 0, c->order.place(c->packet));
            av_packet_move_ref(held.get(), c->packet);
            c->ahead.push_back(std::move(held));
            return;
        }
        clock_jump_packet(c->jumps, c->packet);
        c->joins.take(c->packet);
        c->packet_held = 1;
        return;
    }
}

void open_ffmpeg_input(FfmpegVideoContext* c, const std::string& path, const char* decoder_name)
{
    const FfmpegFile opened = open_ffmpeg_file(path.c_str());
    if (opened.failure == FfmpegOpenFailure::Open)
        throw std::runtime_error("Can't open input file");
    if (opened.failure == FfmpegOpenFailure::StreamInfo) {
        platform::log_error("ERROR : Can't find stream information : %d\n", opened.error);
        throw std::runtime_error("Fail to find stream info");
    }
    c->format = opened.format;
    const AVCodec* decoder = nullptr;
    // The video stream the probe described.
    c->stream = av_find_best_stream(c->format, AVMEDIA_TYPE_VIDEO, ffmpeg_video_stream(c->format), -1, &decoder, 0);
    if (c->stream < 0 || !decoder)
        throw std::runtime_error("Can't find video stream");
    check_video_codec_is_read(decoder->id);
    if (decoder_name) {
        const AVCodec* named = avcodec_find_decoder_by_name(decoder_name);
        if (named && named->id == decoder->id)
            decoder = named;
        else
            platform::log_debug("No %s decoder, the stream's own decodes it\n", decoder_name);
    }
    discard_other_streams(c);
    AVStream* st = c->format->streams[c->stream];
    c->codec = avcodec_alloc_context3(decoder);
    if (!c->codec)
        throw std::bad_alloc();
    c->codec->opaque = &c->complaints;
    media::register_decoder_complaints(&c->complaints);
    avcodec_parameters_to_context(c->codec, st->codecpar);
    // Frames whose headers claim more than a source may have fail in FFmpeg
    // before their pixels are allocated.
    c->codec->max_pixels = int64_t(kMaxPicturePixels);
    c->codec->pkt_timebase = st->time_base;
    // Whole pictures on the decoder's threads, however many frames a read
    // takes: the pictures a decoder makes of damaged packets depend on its
    // threading (FFmpeg's H.264 decoder hides a damaged picture's lost parts
    // only when it does not split the picture over slice threads), and the
    // render, the snapshot and the preview show the same pictures. A reader
    // of one frame at a time takes a codec whose pictures each stand alone
    // on slice threads (or one thread, for a codec without them): frame
    // threads give out a picture only once as many more are sent as there
    // are threads, all of them decoded for the one frame shown (9 pictures
    // of DNxHR for 1 on eight processors, 5 times the time of a read), while
    // a picture that stands alone decodes the same, damage and all, on any
    // threads.
    const AVCodecDescriptor* kind = avcodec_descriptor_get(decoder->id);
    const bool stands_alone = kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
    c->codec->thread_count = 0;
    c->codec->thread_type = c->n == 1 && stands_alone ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    const int ret = avcodec_open2(c->codec, decoder, nullptr);
    if (ret < 0) {
        platform::log_debug("Can't open video decoder (%d)\n", ret);
        throw std::runtime_error("Can't open video decoder");
    }
    c->rate = st->r_frame_rate;
    if (c->rate_num > 0 && c->rate_den > 0)
        c->rate = AVRational{int(c->rate_num), int(c->rate_den)};
    if (c->rate.num <= 0 || c->rate.den <= 0) {
        platform::log_warning("Warning unset real framerate for video stream (%d/%d)\n", c->rate.num, c->rate.den);
        c->rate = AVRational{1, 1};
    }
    // FFmpeg's stream probe gives every stream a time base.
    c->time_base = st->time_base;
    if (c->time_base.num <= 0 || c->time_base.den <= 0)
        throw std::runtime_error("Video stream without a time base");
    // The probe counted the frames from the first one, where FFmpeg states
    // the stream begins before it.
    if (c->video_start_known)
        st->start_time = c->video_start;
    c->start_time = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // A transport or program stream begins at its first key frame: the
    // pictures before it (a recording cut inside a group of pictures) cannot
    // be decoded.
    c->joined = ffmpeg_joined_container(c->format) ? 1 : 0;
    c->stamps = PackStamps(c->format, c->stream);
    if (c->joined) {
        const int64_t key = c->first_key_known ? c->first_key_time : ffmpeg_first_key_time(c->format, c->stream);
        if (key != AV_NOPTS_VALUE && key > c->start_time)
            c->start_time = key;
        c->joins = StreamJoins(c->time_base.num, c->time_base.den, true);
        c->joins.count_packets(c->format);
    } else if (c->times_go_back) {
        c->reorder = ffmpeg_reorder_depth(c->format, st);
        restart_joins(c);
    } else {
        c->jumps = ffmpeg_clock_jumps(c->format, st);
    }
    c->decode_times = ffmpeg_decode_times_only(c->format) ? 1 : 0;
    c->ogg = c->format->iformat != nullptr && std::strcmp(c->format->iformat->name, "ogg") == 0 ? 1 : 0;
    c->frame_ticks = ffmpeg_frame_to_pts(1, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den, 0);
    if (c->whole_frames == 0)
        c->last_passed = 1;
    c->first_output = c->first > 0 ? c->first : 0;
    c->last_output = range_end(c, st);
    c->shown = av_frame_alloc();
    c->next_decoded = av_frame_alloc();
    if (!c->shown || !c->next_decoded)
        throw std::bad_alloc();
    if (st->codecpar->format == AV_PIX_FMT_PAL8)
        take_palette(c);
}

} // namespace
} // namespace ffmpeg_video

using namespace ffmpeg_video;

int64_t ffmpeg_frame_to_pts(int64_t n, int rate_num, int rate_den, int tb_num, int tb_den, int64_t start_time)
{
    if (rate_num <= 0 || rate_den <= 0) {
        rate_num = 1;
        rate_den = 1;
    }
    if (tb_num <= 0 || tb_den <= 0)
        return start_time + av_rescale_rnd(n, rate_den, rate_num, AV_ROUND_NEAR_INF);
    // n frames of rate_den / rate_num seconds, in ticks of tb_num / tb_den.
    return start_time + av_rescale_q_rnd(n, AVRational{rate_den, rate_num}, AVRational{tb_num, tb_den}, AV_ROUND_NEAR_INF);
}

FfmpegVideoDemuxerParams ffmpeg_demuxer_params_of(const SrcMediaInfo* info, uint32_t pix_fmt)
{
    FfmpegVideoDemuxerParams p{info->path ? info->path : "", pix_fmt, info->width, info->height, info->width,
        info->height, 1, 64, -1, -1};
    p.rate_num = info->frame_rate.num;
    p.rate_den = info->frame_rate.den;
    p.whole_frames = info->whole_frames < info->frame_count ? info->whole_frames : info->frame_count;
    p.first_key_known = info->first_key_known;
    p.first_key_time = info->first_key_time;
    p.unreordered = info->unreordered;
    p.video_start_known = info->video_start_known;
    p.video_start = info->video_start;
    p.times_go_back = info->times_go_back;
    p.colours = source_colours(info);
    if (info->alpha_side_stream) {
        if (info->ffmpeg_codec_id == AV_CODEC_ID_VP9)
            p.decoder = "libvpx-vp9";
        else if (info->ffmpeg_codec_id == AV_CODEC_ID_VP8)
            p.decoder = "libvpx";
    }
    return p;
}

VideoDemuxer* create_ffmpeg_video_demuxer(const FfmpegVideoDemuxerParams& p, uint32_t frames_per_read)
{
    if (p.decode_width == 0 || p.decode_height == 0)
        throw std::runtime_error("Invalid dec resolution");
    if (p.output_width == 0 || p.output_height == 0) {
        platform::log_error("ERR : Dst resolution FF : %ux%u\n", p.output_width, p.output_height);
        throw std::runtime_error("Invalid dst resolution");
    }
    const int av_fmt = pix_fmt_to_av_pix_fmt(static_cast<PixFmt>(p.pix_fmt));
    VideoDemuxer* d = video_demuxer_alloc(0, frames_per_read);
    try {
        auto* c = new FfmpegVideoContext();
        d->context = c;
        c->damage = &d->damage;
        d->read_frames = ffmpeg_read_frames;
        d->read_one = ffmpeg_read_one;
        d->read_unfinished = ffmpeg_read_unfinished;
        d->close = ffmpeg_close;
        c->n = d->frames_per_read;
        c->slot_count = 2 * c->n;
        d->ring_places = c->slot_count;
        c->dec_w = p.decode_width;
        c->dec_h = p.decode_height;
        c->out_w = p.output_width;
        c->out_h = p.output_height;
        c->pix_fmt = static_cast<PixFmt>(p.pix_fmt);
        c->av_pix_fmt = av_fmt;
        c->alignment = p.alignment;
        c->first = p.first_frame;
        c->last = p.last_frame;
        c->sws_flags = p.scale_quality == 2 ? SWS_BICUBIC : p.scale_quality == 3 ? SWS_LANCZOS : SWS_BILINEAR;
        c->colours = p.colours;
        c->start_reached = p.first_frame < 1 ? 1 : 0;
        c->rate_num = p.rate_num;
        c->rate_den = p.rate_den;
        c->whole_frames = p.whole_frames;
        c->first_key_known = p.first_key_known;
        c->first_key_time = p.first_key_time;
        c->unreordered = p.unreordered;
        c->video_start_known = p.video_start_known;
        c->video_start = p.video_start;
        c->times_go_back = p.times_go_back;
        c->name_unshown = p.name_unshown;
        c->packet = av_packet_alloc();
        if (!c->packet)
            throw std::bad_alloc();
        open_ffmpeg_input(c, p.path, p.decoder);
        c->ring_frames.assign(c->slot_count, nullptr);
        for (AVFrame*& f : c->ring_frames) {
            f = av_frame_alloc();
            if (!f)
                throw std::bad_alloc();
        }
        c->sws.assign(c->slot_count, ColourScaler{});
        c->pending.assign(c->slot_count, PendingScale{});
        c->one = av_frame_alloc();
        if (!c->one)
            throw std::bad_alloc();
    } catch (...) {
        video_demuxer_free(d);
        throw;
    }
    return d;
}
