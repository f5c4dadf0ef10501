#include "container/stream_timing.h"

#include "container/codec_reorder.h"
#include "container/ffmpeg_open.h"
#include "container/mkv_block_times.h"
#include "container/mov_sample_times.h"
#include "container/pack_stamps.h"
#include "container/stream_joins.h"
#include "media/byte_cursor.h"
#include "platform/paths.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

namespace {

// The last steps between packets that give the step of the pictures a
// decoder gives out once the end is sent.
constexpr size_t kDrainSteps = 4;

// What the file holds of a stream and what its container promises, in the
// stream's time base.
struct FrameTimes {
    std::vector<int64_t> times;              // of the frames the file holds whole
    int64_t end = AV_NOPTS_VALUE;            // where the last of them ends, when known
    int64_t missing = AV_NOPTS_VALUE;        // the first frame the file does not hold whole
    int64_t promised_end = AV_NOPTS_VALUE;   // the end a header or a duration states
    int64_t data_end = AV_NOPTS_VALUE;       // the end of the data of every stream
    // An index that lists every sample gives decode times: on the frames'
    // grid, but not spanning the presentation's where the delay of reordered
    // frames changes (B-frames at two rates). Its stream then starts at
    // `origin` and lasts `length`, its index's duration.
    bool indexed = false;
    int64_t origin = AV_NOPTS_VALUE;
    int64_t length = 0;
    // Where reordered frames show past the index's duration (its decode
    // times' span): the latest presentation time of the packets from the
    // last key frame on, read from the file.
    int64_t last_shown = AV_NOPTS_VALUE;
    // A cut index: the presentation times of the whole samples from the key
    // frame before the cut on, read from the file; the first frame of the
    // grid after the first of them that none shows is the first missing.
    std::vector<int64_t> tail;
    // A stream read from its two ends: `times` holds its first seconds, which
    // give the grid, and these the whole frames of its last ones.
    std::vector<int64_t> late_times;
    // Transport and program streams: where joined recordings begin, and the
    // frames before the first key frame, which cannot be decoded.
    std::vector<int64_t> joins;
    std::vector<uint64_t> joins_left_out;
    // Another container whose times go back: read through, each stretch
    // after such a step following the one before.
    bool times_go_back = false;
    uint64_t before_key = 0;
    bool first_key_known = false;
    int64_t first_key = 0;
    // Read through, its decoder reorders none (take_frame_times).
    bool unreordered = false;
    // A transport or program stream some of whose pictures have no
    // presentation time is timed by its decode times, which run ahead of the
    // presentation times by the pictures reordered, fewer or more where the
    // rate changes: its first and last frames are placed by the presentation
    // times, each picture without one taken at its decode time moved by the
    // first picture's delay (the last by at most a period). Where its frames
    // begin and end, and where the last of them ends (AV_NOPTS_VALUE when
    // timed by presentation times).
    int64_t shown_first = AV_NOPTS_VALUE;
    int64_t shown_last = AV_NOPTS_VALUE;
    int64_t shown_end = AV_NOPTS_VALUE;
    // An index's frames lasting past any clock, and how the frames after
    // them move.
    ClockJumps jumps;
};

int64_t later(int64_t a, int64_t b)
{
    return a == AV_NOPTS_VALUE ? b : b == AV_NOPTS_VALUE ? a : std::max(a, b);
}

int64_t earlier(int64_t a, int64_t b)
{
    return a == AV_NOPTS_VALUE ? b : b == AV_NOPTS_VALUE ? a : std::min(a, b);
}

// The presentation times of the stream's packets the file holds whole, from
// the key frame at or before `from` (unmoved) on, moved by the clock's jumps.
std::vector<int64_t> whole_packet_times(AVFormatContext* fmt, AVStream* st, int64_t from, const ClockJumps& jumps)
{
    std::vector<int64_t> times;
    if (av_seek_frame(fmt, st->index, from, AVSEEK_FLAG_BACKWARD) < 0)
        return times;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr)
        throw std::bad_alloc();
    while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == st->index)
            clock_jump_packet(jumps, packet);
        const int64_t t = ffmpeg_packet_time(packet);
        if (packet->stream_index == st->index && (packet->flags & AV_PKT_FLAG_CORRUPT) == 0 && t != AV_NOPTS_VALUE)
            times.push_back(t);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return times;
}

// Whether the stream's index lists every one of its samples (MP4, MOV, AVI).
bool index_lists_every_sample(const AVStream* st)
{
    return st->nb_frames >= 2 && avformat_index_get_entries_count(st) == st->nb_frames && st->duration > 0;
}

// The samples of an MP4 or QuickTime stream as its sample table states them,
// where they are those FFmpeg's index lists (as many, as far apart in
// decode time); empty elsewhere (another container, a table of edits FFmpeg
// has laid out anew).
std::vector<MovSampleTime> table_sample_times(const AVFormatContext* fmt, AVStream* st)
{
    if (fmt->iformat == nullptr || std::strstr(fmt->iformat->name, "mov") == nullptr || fmt->url == nullptr ||
        !index_lists_every_sample(st) || st->id <= 0)
        return {};
    const int entries = avformat_index_get_entries_count(st);
    std::vector<MovSampleTime> samples = mov_file_sample_times(fmt->url, uint32_t(st->id), uint64_t(entries));
    if (samples.size() != size_t(entries))
        return {};
    const AVIndexEntry* first = avformat_index_get_entry(st, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, int(i));
        if (first == nullptr || e == nullptr || e->timestamp - first->timestamp != samples[i].decoded - samples[0].decoded)
            return {};
    }
    return samples;
}

// Where the pictures of a stream timed by decode times only (AVI) end, its
// decoder reordering them: each shows the first picture's lead
// (ffmpeg_decode_lead) before the decode time of the packet sent as it comes
// out, and the last `delay` of them come out once the end is sent, as
// packets past the last would be, a step apart (ffmpeg_drained_decode_time;
// a held picture's empty samples go to no decoder). The last lasts
// a sample's tick, as each does. The index's duration (its decode times', a
// tick past the last) counts neither the lead nor the pictures held back.
void avi_reordered_end(const AVStream* st, FrameTimes* out)
{
    const int delay = st->codecpar->video_delay;
    std::vector<int64_t> read;
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (e != nullptr && e->size > 0)
            read.push_back(e->timestamp - clock_jump_shift(out->jumps, e->timestamp));
    }
    if (read.empty() || out->origin == AV_NOPTS_VALUE)
        return;
    out->last_shown = ffmpeg_drained_decode_time(read, delay) - ffmpeg_decode_lead(st, delay);
    out->length = out->last_shown + 1 - out->origin;
}

// The times of an index that lists every sample (MP4, MOV, AVI), moved by
// the clock's jumps: a sample whose bytes lie past the end of the file is a
// missing frame (a copy cut short, its index in front), from the first of
// them in decode order or the one the cut goes through, whichever shows
// first. False when the index does not list them all.
bool index_times(AVFormatContext* fmt, AVStream* st, FrameTimes* out)
{
    if (!index_lists_every_sample(st))
        return false;
    const int entries = avformat_index_get_entries_count(st);
    out->indexed = true;
    out->jumps = ffmpeg_clock_jumps(fmt, st);
    const ClockJumps& jumps = out->jumps;
    out->length = st->duration;
    const int64_t size = fmt->pb != nullptr ? avio_size(fmt->pb) : -1;
    int64_t first = AV_NOPTS_VALUE;
    int64_t missing = AV_NOPTS_VALUE; // unmoved
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e == nullptr)
            continue;
        const int64_t at = e->timestamp - clock_jump_shift(jumps, e->timestamp);
        first = earlier(first, at);
        if (size <= 0 || e->pos < 0 || e->pos + e->size <= size) {
            out->times.push_back(at);
        } else if (missing == AV_NOPTS_VALUE || e->timestamp < missing) {
            missing = e->timestamp;
            out->missing = at;
        }
    }
    out->origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : first;
    // The track's duration was stated for the table as it stands, or as it
    // was before the damage: the frames, moved, end a step after the last.
    if (!jumps.jumps.empty() && out->times.size() >= 2) {
        const size_t n = out->times.size();
        out->length = out->times[n - 1] - out->origin + std::max<int64_t>(out->times[n - 1] - out->times[n - 2], 1);
    }
    // An index gives decode times, and reordered frames show in another
    // order: which frames the samples left show, their packets tell.
    if (missing != AV_NOPTS_VALUE) {
        out->tail = whole_packet_times(fmt, st, missing, jumps);
    } else if (st->codecpar->video_delay > 0 && ffmpeg_decode_times_only(fmt)) {
        avi_reordered_end(st, out);
    } else if (st->codecpar->video_delay > 0 && !out->times.empty()) {
        const int64_t last = *std::max_element(out->times.begin(), out->times.end());
        for (const int64_t t : whole_packet_times(fmt, st, clock_jump_unmoved(jumps, last), jumps))
            out->last_shown = later(out->last_shown, t);
    }
    return true;
}

// Whether a transport stream's file ends inside one of its packets: it was
// cut there, and the last packet of each stream is a part of one.
bool transport_stream_cut(AVFormatContext* fmt)
{
    if (fmt->iformat == nullptr || std::strstr(fmt->iformat->name, "mpegts") == nullptr || fmt->pb == nullptr)
        return false;
    const int64_t size = avio_size(fmt->pb);
    return size > 0 && size % 188 != 0 && size % 192 != 0 && size % 204 != 0;
}

// How much of a program stream's end is read to find its last pack.
constexpr long kProgramStreamTail = 256 * 1024;

// Whether the bytes of a program stream from its last pack header on end
// inside a pack or a packet: walked pack header, system header and packet
// by packet, by the lengths they state. False when they end whole (or with
// the end code) and when the walk meets what it cannot read.
bool program_stream_tail_cut(ByteCursor tail)
{
    // The last pack header: no packet payload of a program stream's own
    // streams holds its start code.
    const uint64_t n = tail.size();
    uint64_t last_pack = n;
    const uint8_t* b = tail.current();
    for (uint64_t i = n >= 4 ? n - 3 : 0; i > 0; --i) {
        const uint64_t k = i - 1;
        if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1 && b[k + 3] == 0xBA) {
            last_pack = k;
            break;
        }
    }
    if (last_pack == n || !tail.seek(last_pack))
        return false;
    while (tail.left() > 0) {
        if (tail.left() < 4)
            return true;
        if (tail.be16() != 0 || tail.u8() != 1)
            return false;
        const uint8_t code = tail.u8();
        if (code == 0xB9)
            return false; // the end code
        if (code == 0xBA) {
            if (!tail.has(1))
                return true;
            const uint8_t mark = *tail.current();
            if ((mark & 0xC0) == 0x40) { // MPEG-2: stuffing after 10 bytes
                if (!tail.has(10))
                    return true;
                const uint8_t stuffing = tail.current()[9] & 7;
                if (!tail.skip(10u + stuffing))
                    return true;
            } else if ((mark & 0xF0) == 0x20) { // MPEG-1
                if (!tail.skip(8))
                    return true;
            } else {
                return false;
            }
            continue;
        }
        if (code < 0xBB)
            return false;
        if (tail.left() < 2)
            return true;
        if (!tail.skip(tail.be16()))
            return true;
    }
    return false;
}

// Whether a program stream's file ends inside one of its packs: it was cut
// there, and the last picture its video holds is a part of one.
bool program_stream_cut(const AVFormatContext* fmt)
{
    if (fmt->iformat == nullptr || std::strcmp(fmt->iformat->name, "mpeg") != 0 || fmt->url == nullptr)
        return false;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(platform::open_file(platform::utf8_to_path(fmt->url), "rb"),
        &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    if (size <= 0)
        return false;
    const long from = size > kProgramStreamTail ? size - kProgramStreamTail : 0;
    std::vector<uint8_t> tail(size_t(size - from));
    if (std::fseek(file.get(), from, SEEK_SET) != 0 || std::fread(tail.data(), 1, tail.size(), file.get()) != tail.size())
        return false;
    return program_stream_tail_cut(ByteCursor(tail.data(), tail.size()));
}

struct PacketTime {
    int64_t pts, dts, duration;
    bool corrupt;
    int coding = 0; // MPEG-1/2's coding type of its picture, 0 where unknown
    size_t part = 0; // of recordings joined, the part it was read in
};

// How much of a stream's beginning gives its rate when the container lists
// no index of its samples: ten seconds of it, at least kRateWindowFrames
// frames; kReorderPackets packets are read past it, as many as a decoder may
// show before a frame it decodes first (so that none shown inside is left).
// The end is read from the last ten seconds, found by a seek.
constexpr int64_t kRateWindowSeconds = 10;
constexpr size_t kRateWindowFrames = 32;
constexpr size_t kReorderPackets = 32;

// The packets of a stream read in one stretch of the file.
struct PacketScan {
    std::vector<PacketTime> packets;       // of the stream, in the order read
    StreamJoins joins;                     // the shifts of the packets read from the stream's start
    bool follow = false;                   // whether the packets' times take those shifts
    StreamJoins backs;                     // where the times go back, not followed
    int64_t first_key = AV_NOPTS_VALUE;    // the time of the stream's first key packet, so read
    int64_t data_end = AV_NOPTS_VALUE;     // of every stream's whole packets
    bool ended = false;                    // read up to the end of the file
};

// Whether a packet of the stream holds a picture. A Dirac (VC-2) stream's
// end-of-sequence unit comes as a packet of its own out of a transport
// stream's parser: it shows nothing, and takes no frame's place. Every other
// packet counts as a picture.
bool packet_has_picture(const AVStream* st, const AVPacket* packet)
{
    if (st->codecpar->codec_id != AV_CODEC_ID_DIRAC)
        return true;
    // Parse units: "BBCD", the parse code, the offset of the next unit
    // (0 after the last one) and of the one before, big-endian.
    constexpr size_t kParseInfoBytes = 13;
    constexpr uint8_t kPictureCode = 0x08;
    const uint8_t* data = packet->data;
    const size_t size = packet->size > 0 ? size_t(packet->size) : 0;
    size_t at = 0;
    while (at + kParseInfoBytes <= size) {
        if (std::memcmp(data + at, "BBCD", 4) != 0 || (data[at + 4] & kPictureCode) != 0)
            return true;
        const size_t next = size_t(data[at + 5]) << 24 | size_t(data[at + 6]) << 16 | size_t(data[at + 7]) << 8 |
            size_t(data[at + 8]);
        if (next == 0)
            return false;
        at += next;
    }
    return at != size;
}

// Reads packets from where the demuxer stands into `scan`: to the end of the
// file, or, with a `window` of ticks, until the stream's packets span it from
// the first one's time and kReorderPackets of them lie past it.
void scan_packets(AVFormatContext* fmt, AVStream* st, int64_t window, PacketScan* scan)
{
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr)
        throw std::bad_alloc();
    int64_t first = AV_NOPTS_VALUE;
    size_t past = 0;
    scan->ended = true;
    // Times that go back outside a transport or program stream are judged
    // in the order the pictures are shown: a packet's shift is known once
    // the pictures its decoder shows before it are read. `given`: where each
    // packet given and not yet taken lies in scan->packets (none for one
    // that holds no picture).
    const bool in_order_shown = scan->follow && !ffmpeg_joined_container(fmt);
    PictureOrder order(st->codecpar);
    // Read with the times the video's reader gives its pictures.
    PackStamps stamps(fmt, st->index);
    std::deque<size_t> given;
    FirstKeyTime first_key; // of the packets followed
    constexpr size_t kNone = SIZE_MAX;
    const auto note_end = [&](const AVStream* of, int64_t t, int64_t duration) {
        const int64_t end = av_rescale_q(t + std::max<int64_t>(duration, 0), of->time_base, st->time_base);
        scan->data_end = later(scan->data_end, end);
    };
    const auto take_shown = [&] {
        while (scan->joins.ready()) {
            const int64_t by = scan->joins.take_given().shift;
            const size_t at = given.front();
            given.pop_front();
            if (at == kNone)
                continue;
            PacketTime& p = scan->packets[at];
            if (p.pts != AV_NOPTS_VALUE)
                p.pts += by;
            if (p.dts != AV_NOPTS_VALUE)
                p.dts += by;
            const int64_t t = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
            if (t != AV_NOPTS_VALUE && !p.corrupt)
                note_end(st, t, p.duration);
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        stamps.mend(packet);
        if (!scan->follow && packet->stream_index == st->index) {
            scan->backs.give(packet->pts, packet->dts, packet->duration, (packet->flags & AV_PKT_FLAG_KEY) != 0,
                order.place(packet));
            while (scan->backs.ready())
                scan->backs.take_given();
        }
        const bool ours = packet->stream_index == st->index && packet_has_picture(st, packet);
        const bool whole = (packet->flags & AV_PKT_FLAG_CORRUPT) == 0;
        if (in_order_shown && packet->stream_index == st->index) {
            scan->joins.give(packet->pts, packet->dts, packet->duration, (packet->flags & AV_PKT_FLAG_KEY) != 0,
                order.place(packet));
            given.push_back(ours ? scan->packets.size() : kNone);
        } else if (scan->follow && packet->stream_index == st->index) {
            // A picture of a joined part before its first key frame is not
            // shown.
            if (!scan->joins.take(packet, stamps)) {
                av_packet_unref(packet);
                continue;
            }
            first_key.take(packet);
        }
        const AVStream* of = fmt->streams[packet->stream_index];
        const int64_t t = ffmpeg_packet_time(packet);
        if (t != AV_NOPTS_VALUE && whole && !(in_order_shown && packet->stream_index == st->index))
            note_end(of, t, packet->duration);
        if (ours)
            scan->packets.push_back({packet->pts, packet->dts, packet->duration, !whole,
                ffmpeg_mpeg2_picture_coding(packet), scan->follow ? scan->joins.part() : 0});
        av_packet_unref(packet);
        if (in_order_shown)
            take_shown();
        if (!ours || window <= 0 || t == AV_NOPTS_VALUE)
            continue;
        if (first == AV_NOPTS_VALUE)
            first = t;
        else if (double(t) - double(first) >= double(window))
            ++past;
        if (past >= kReorderPackets && scan->packets.size() >= kRateWindowFrames + kReorderPackets) {
            scan->ended = false;
            break;
        }
    }
    av_packet_free(&packet);
    scan->first_key = first_key.time();
    if (!scan->follow)
        scan->backs.finish();
    if (in_order_shown) {
        scan->joins.finish();
        take_shown();
    }
}

// A packet's time: its presentation time when every packet of the first
// `count` has one, else its decode time (AVI).
int64_t (*packet_time_rule(const std::vector<PacketTime>& packets, size_t count))(const PacketTime&)
{
    for (size_t i = 0; i < count && i < packets.size(); ++i)
        if (packets[i].pts == AV_NOPTS_VALUE)
            return [](const PacketTime& q) { return q.dts; };
    return [](const PacketTime& q) { return q.pts; };
}

// Takes out the pictures of a stream that begins inside a group of pictures:
// those shown before its first key frame (as FirstKeyTime finds when it
// shows), which cannot be decoded. Of MPEG-1/2, whose packets tell their
// picture headers, a packet without one (the tail of a picture cut off,
// given out alone) is no frame to count, and a reference picture without a
// presentation time shows as the next reference picture decodes.
void take_leading_pictures(std::vector<PacketTime>* packets, int64_t first_key, FrameTimes* out)
{
    if (first_key == AV_NOPTS_VALUE)
        return;
    const auto reference = [](const PacketTime& p) { return p.coding != 0 && p.coding != kMpegCodingB; };
    std::vector<bool> before(packets->size());
    int64_t next_reference = AV_NOPTS_VALUE; // decoded, after the packet
    for (size_t i = packets->size(); i-- > 0;) {
        const PacketTime& p = (*packets)[i];
        int64_t t = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        if (p.pts == AV_NOPTS_VALUE && reference(p) && next_reference != AV_NOPTS_VALUE)
            t = std::max(t, next_reference);
        before[i] = t != AV_NOPTS_VALUE && t < first_key;
        if (reference(p))
            next_reference = p.dts;
    }
    const bool headers_told =
        std::any_of(packets->begin(), packets->end(), [](const PacketTime& p) { return p.coding != 0; });
    std::vector<PacketTime> kept;
    uint64_t left_out = 0;
    for (size_t i = 0; i < packets->size(); ++i) {
        if (!before[i])
            kept.push_back((*packets)[i]);
        else if (!headers_told || (*packets)[i].coding != 0)
            ++left_out;
    }
    out->before_key = left_out;
    // A key picture without a presentation time whose B-pictures decoded
    // after it were taken out (an open group): it shows first, a period
    // before the next reference picture decodes, in the place on the
    // decode clock of the last of them.
    if (!kept.empty() && left_out > 0 && kept.front().pts == AV_NOPTS_VALUE && reference(kept.front()) &&
        kept.front().duration > 0 && kept.front().dts != AV_NOPTS_VALUE)
        kept.front().dts = std::max(kept.front().dts, first_key - kept.front().duration);
    *packets = std::move(kept);
}

// When the picture of packet `i`, which has no presentation time, shows
// where it is a reference picture of a reordered stream: one a picture
// timed shows at the decode time of (the reference before it, shown as this
// one is decoded). It shows as the next reference is decoded (the next
// picture shown later than decoded), after the pictures decoded between,
// each shown as decoded; the last reference, a period after the last of
// them. AV_NOPTS_VALUE where the packets do not tell.
int64_t reference_shown(const std::vector<PacketTime>& packets, size_t whole_count, size_t i,
    const std::vector<int64_t>& timed, bool reordered)
{
    const PacketTime& p = packets[i];
    if (p.dts == AV_NOPTS_VALUE || p.duration <= 0)
        return AV_NOPTS_VALUE;
    // Of a reordered stream (its first picture shown after it is decoded),
    // every picture without a presentation time is a reference one: FFmpeg
    // gives the others their decode time. Small pictures sharing a pack
    // leave the reference before it without a time too.
    const int64_t near = std::max<int64_t>(p.duration / 8, 1);
    const auto at = std::lower_bound(timed.begin(), timed.end(), p.dts - near);
    if (!reordered && (at == timed.end() || *at > p.dts + near))
        return AV_NOPTS_VALUE;
    int64_t last_decoded = p.dts;
    for (size_t j = i + 1; j < whole_count; ++j) {
        const PacketTime& q = packets[j];
        // The next reference picture, without a time of its own either, is
        // decoded as this one shows.
        if (reordered && q.pts == AV_NOPTS_VALUE && q.dts != AV_NOPTS_VALUE && j <= i + kReorderPackets)
            return q.dts;
        if (q.pts == AV_NOPTS_VALUE || q.dts == AV_NOPTS_VALUE || q.pts < q.dts || j > i + kReorderPackets)
            return AV_NOPTS_VALUE;
        if (q.pts > q.dts)
            return q.dts;
        last_decoded = q.dts;
    }
    return last_decoded + p.duration;
}

// The times of the pictures of a stream timed by decode times only (AVI)
// whose decoder reorders them, from its packets in decode order (its first
// ones where `from_start`), as the demuxer gives them: each packet sent
// past the decoder's delay lets a picture out, shown the first picture's
// lead before its decode time; the pictures still held once the end is sent
// follow the last packet read (a cut one included: read, not sent) a step
// apart. Where the last whole one ends, a packet's duration on, and the
// first time a cut packet would have let out.
void take_reordered_decode_times(const AVStream* st, const std::vector<PacketTime>& packets, size_t whole_count,
    bool from_start, std::vector<int64_t>* times, FrameTimes* out)
{
    const int delay = st->codecpar->video_delay;
    const int64_t lead = ffmpeg_decode_lead(st, delay);
    int64_t last_read = AV_NOPTS_VALUE, duration = 1;
    std::vector<int64_t> sent;
    for (size_t i = 0; i < packets.size(); ++i) {
        const PacketTime& p = packets[i];
        if (p.dts == AV_NOPTS_VALUE)
            continue;
        last_read = p.dts;
        if (i >= whole_count) {
            out->missing = earlier(out->missing, p.dts - lead);
            continue;
        }
        if (!from_start || sent.size() >= size_t(delay))
            times->push_back(p.dts - lead);
        sent.push_back(p.dts);
        duration = p.duration > 0 ? p.duration : 1;
    }
    if (last_read == AV_NOPTS_VALUE || sent.empty())
        return;
    std::vector<int64_t> read(sent.end() - std::ptrdiff_t(std::min(sent.size(), kDrainSteps + 1)), sent.end());
    if (read.back() != last_read)
        read.push_back(last_read);
    const size_t held = from_start ? std::min(sent.size(), size_t(delay)) : size_t(delay);
    for (size_t k = 1; k <= held; ++k) {
        const int64_t t = ffmpeg_drained_decode_time(read, int64_t(k)) - lead;
        if (out->missing != AV_NOPTS_VALUE && t >= out->missing)
            break;
        times->push_back(t);
    }
    if (!times->empty())
        out->end = later(out->end, times->back() + duration);
}

// MPEG-1/2 pictures come out of the decoder in the order they show (a
// B-picture as decoded, a reference picture once the next one is decoded):
// one timed at or before the picture out before it (its own time stepped
// back where the decode times did not: a picture shown two periods and
// more past its decode time before it), or read in an earlier part of
// joined recordings than a picture out before it, shows a period after
// that picture, and so may those after it: a packet's duration is its
// period rounded to a tick (1501 of 1501.5 at 59.94 fps in 90 kHz), so a
// picture less than half of it past one so moved shares its frame and
// follows it too, by its own step from the picture before where that step
// is a period (within half a duration of one): a long run of pictures so
// moved keeps their own spacing, where the rounded duration would leave
// each half a tick further behind its own time until, some 1,500 pictures
// on, one lands on its own time, in the frame of the one before. So do
// the pictures of any codec whose decoder reorders none (`unreordered`: it
// states no delay and every picture shows at its decode time), out as
// decoded. `shown`, the time each of the first packets shows at in
// decoding order (AV_NOPTS_VALUE for none), is moved so; left as it is
// where a packet's coding type is not told and the decoder may reorder.
// The seek of a joined stream (seek_joined_key_before, the demuxer's)
// follows the same order as it reads, and differs on purpose: it holds only
// the presentation times read, so a picture without one leaves the latest
// time out as it was, where here its time guessed from its decode time
// (timed by decode times) becomes the latest; and it moves a picture by the
// frame period, as the render places it, where the packets here carry their
// own duration.
void show_as_decoded(const std::vector<PacketTime>& packets, bool unreordered, std::vector<int64_t>* shown)
{
    const size_t count = shown->size();
    if (!unreordered && !std::all_of(packets.begin(), packets.begin() + std::ptrdiff_t(count),
                            [](const PacketTime& p) { return p.coding >= kMpegCodingI && p.coding <= kMpegCodingB; }))
        return;
    std::vector<size_t> order;
    size_t held = SIZE_MAX;
    for (size_t i = 0; i < count; ++i) {
        if (unreordered || packets[i].coding == kMpegCodingB) {
            order.push_back(i);
            continue;
        }
        if (held != SIZE_MAX)
            order.push_back(held);
        held = i;
    }
    if (held != SIZE_MAX)
        order.push_back(held);
    int64_t before = AV_NOPTS_VALUE, own_before = AV_NOPTS_VALUE;
    size_t part = 0;
    bool moved = false;
    for (const size_t i : order) {
        int64_t& t = (*shown)[i];
        if (t == AV_NOPTS_VALUE)
            continue;
        const int64_t own = t, duration = packets[i].duration;
        const bool follows = before != AV_NOPTS_VALUE && packets[i].pts != AV_NOPTS_VALUE && duration > 0 &&
            (t <= before || packets[i].part < part || (moved && 2 * (t - before) < duration));
        if (follows) {
            const int64_t step = own - own_before;
            t = before + (moved && 2 * std::llabs(step - duration) < duration ? step : duration);
        }
        moved = follows;
        part = std::max(part, packets[i].part);
        before = t;
        own_before = own;
    }
}

// The times of the whole frames of a stream read to the end of its file (from
// its start where `from_start`), the first frame it does not hold whole and
// where the last whole one ends. A container that keeps only decode times
// for some packets (AVI) gives its decode times, which lie on the same grid;
// where its decoder reorders, the pictures' own as the demuxer places them.
void take_frame_times(AVFormatContext* fmt, const AVStream* st, std::vector<PacketTime> packets,
    const std::vector<StreamJoin>& joins, bool from_start, std::vector<int64_t>* times, FrameTimes* out)
{
    // A cut ends the stream with a part of a packet.
    if (!packets.empty() && (transport_stream_cut(fmt) || program_stream_cut(fmt)))
        packets.back().corrupt = true;
    size_t whole_count = packets.size();
    while (whole_count > 0 && packets[whole_count - 1].corrupt)
        --whole_count;
    if (ffmpeg_decode_times_only(fmt) && st->codecpar->video_delay > 0) {
        take_reordered_decode_times(st, packets, whole_count, from_start, times, out);
        return;
    }
    const auto time_of = packet_time_rule(packets, whole_count);
    const bool decode_times = time_of(PacketTime{0, 1, 0, false}) == 1;
    const bool unreordered = st->codecpar->video_delay == 0 &&
        std::all_of(packets.begin(), packets.begin() + std::ptrdiff_t(whole_count), [](const PacketTime& p) {
            return p.pts == AV_NOPTS_VALUE || p.dts == AV_NOPTS_VALUE || p.pts == p.dts;
        });
    out->unreordered = unreordered;
    int64_t delay = AV_NOPTS_VALUE;
    for (size_t i = 0; i < whole_count && delay == AV_NOPTS_VALUE; ++i)
        if (packets[i].pts != AV_NOPTS_VALUE && packets[i].dts != AV_NOPTS_VALUE)
            delay = packets[i].pts - packets[i].dts;
    for (const StreamJoin& j : joins) {
        // Timed by decode times, a part begins where its first picture
        // shows, less the stream's delay from decoding to showing: a key
        // picture shown later than its decode time and that delay (after
        // the pictures of an open group left out) begins it later; a
        // B-picture, shown as decoded, where it shows.
        const bool shown_own = decode_times && delay != AV_NOPTS_VALUE && (j.shown != j.decoded || j.shown_as_decoded);
        const int64_t shown_at = j.shown_as_decoded ? j.shown - delay : std::max(j.decoded, j.shown - delay);
        out->joins.push_back(shown_own ? shown_at : time_of(PacketTime{j.shown, j.decoded, 0, false}));
        out->joins_left_out.push_back(j.left_out);
    }
    // The time each whole packet is placed at, in decoding order.
    std::vector<int64_t> placed(whole_count, AV_NOPTS_VALUE);
    const bool placed_as_out = ffmpeg_joined_container(fmt) && !decode_times;
    for (size_t i = 0; i < packets.size(); ++i) {
        const int64_t t = time_of(packets[i]);
        if (t == AV_NOPTS_VALUE)
            continue;
        if (i >= whole_count) {
            out->missing = earlier(out->missing, t);
            continue;
        }
        placed[i] = t;
        if (placed_as_out)
            continue;
        times->push_back(t);
        if (packets[i].duration > 0)
            out->end = later(out->end, t + packets[i].duration);
    }
    if (placed_as_out) {
        // Timed by their presentation times, the pictures count where they
        // come out of the decoder: the last one out may show past the
        // latest of them, and a picture of a part decoded before the next
        // part began, out after a picture of it, shows a period after that
        // one, before its own time (the stream ends there where the next
        // part's first picture is its last).
        show_as_decoded(packets, unreordered, &placed);
        for (size_t i = 0; i < whole_count; ++i) {
            if (placed[i] == AV_NOPTS_VALUE)
                continue;
            times->push_back(placed[i]);
            if (packets[i].duration > 0)
                out->end = later(out->end, placed[i] + packets[i].duration);
        }
    }
    if (!ffmpeg_joined_container(fmt) || !decode_times || delay == AV_NOPTS_VALUE)
        return;
    std::vector<int64_t> timed;
    for (size_t i = 0; i < whole_count; ++i)
        if (packets[i].pts != AV_NOPTS_VALUE)
            timed.push_back(packets[i].pts);
    std::sort(timed.begin(), timed.end());
    std::vector<int64_t> shown_at(whole_count, AV_NOPTS_VALUE);
    for (size_t i = 0; i < whole_count; ++i) {
        const PacketTime& p = packets[i];
        int64_t shown = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts != AV_NOPTS_VALUE ? p.dts + delay : p.dts;
        if (shown == AV_NOPTS_VALUE)
            continue;
        const int64_t reference = p.pts == AV_NOPTS_VALUE ? reference_shown(packets, whole_count, i, timed, delay > 0)
                                                           : AV_NOPTS_VALUE;
        if (reference != AV_NOPTS_VALUE) {
            shown = reference;
        } else if (i + 1 == whole_count && p.pts == AV_NOPTS_VALUE && p.dts != AV_NOPTS_VALUE && p.duration > 0) {
            // The last picture, decoded when the one before it shows, shows
            // a period after its decode time: no more than one whatever the
            // first picture's delay (longer where the rate rose since).
            shown = std::min(shown, p.dts + p.duration);
        }
        shown_at[i] = shown;
    }
    show_as_decoded(packets, unreordered, &shown_at);
    for (size_t i = 0; i < whole_count; ++i) {
        if (shown_at[i] == AV_NOPTS_VALUE)
            continue;
        out->shown_first = earlier(out->shown_first, shown_at[i]);
        out->shown_last = later(out->shown_last, shown_at[i]);
        if (packets[i].duration > 0)
            out->shown_end = later(out->shown_end, shown_at[i] + packets[i].duration);
    }
}

// The times of the frames of a window at the stream's start: those before
// the earliest of the last kReorderPackets packets read, which no packet
// read later can show before.
std::vector<int64_t> window_times(const std::vector<PacketTime>& packets)
{
    const auto time_of = packet_time_rule(packets, packets.size());
    std::vector<int64_t> times;
    for (const PacketTime& p : packets)
        if (time_of(p) != AV_NOPTS_VALUE)
            times.push_back(time_of(p));
    if (times.size() <= kReorderPackets)
        return times;
    const int64_t edge = *std::min_element(times.end() - kReorderPackets, times.end());
    times.erase(std::remove_if(times.begin(), times.end(), [edge](int64_t t) { return t >= edge; }), times.end());
    return times;
}

// The end a header or a duration states, in the stream's time base: the
// stream's own (AVI), else the container's (Matroska, whose streams state
// none; a transport stream's, which FFmpeg takes from the times at its two
// ends). Matroska's duration runs from time 0, not from its first frame (a
// recording cut from a longer one keeps its times); a transport stream's
// from its first time. `guessed`: also one FFmpeg guessed from the bit rate.
int64_t stated_end(const AVFormatContext* fmt, const AVStream* st, bool guessed)
{
    if (!guessed && fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return AV_NOPTS_VALUE;
    if (st->duration > 0) {
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        return start + st->duration;
    }
    if (fmt->duration > 0) {
        const bool from_zero = fmt->iformat != nullptr && std::strstr(fmt->iformat->name, "matroska") != nullptr;
        const int64_t start = fmt->start_time != AV_NOPTS_VALUE && !from_zero ? fmt->start_time : 0;
        return av_rescale_q(start + fmt->duration, AV_TIME_BASE_Q, st->time_base);
    }
    return AV_NOPTS_VALUE;
}

// The file a stream's packets are read from: the probe's own, or the same
// file opened anew where the probe's cannot be taken back to its start.
struct ReadFile {
    AVFormatContext* fmt;
    AVStream* st;
    AVFormatContext* reopened = nullptr;

    ReadFile(AVFormatContext* f, AVStream* s) : fmt(f), st(s) {}
    ~ReadFile()
    {
        if (reopened)
            avformat_close_input(&reopened);
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
};

// Takes the reading back to the stream's start. A container that cannot
// seek (a Matroska file without cues) fails, and loses the packets FFmpeg
// read ahead: the file is then opened anew. Where that fails too, the
// reading goes on where it stands.
// A stream whose times go back is opened anew too: a seek to its earliest
// time may land in a later stretch.
void rewind_to_start(ReadFile* file, bool reopen = false)
{
    if (!reopen && (av_seek_frame(file->fmt, file->st->index, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0 ||
                       avformat_seek_file(file->fmt, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0) >= 0))
        return;
    const int index = file->st->index;
    FfmpegFile opened;
    try {
        opened = open_ffmpeg_file(file->fmt->url ? file->fmt->url : "");
    } catch (const FfmpegInputRefused&) {
        return;
    }
    if (opened.failure != FfmpegOpenFailure::None)
        return;
    if (opened.format->nb_streams <= unsigned(index)) {
        avformat_close_input(&opened.format);
        return;
    }
    if (file->reopened)
        avformat_close_input(&file->reopened);
    file->reopened = opened.format;
    file->fmt = opened.format;
    file->st = opened.format->streams[index];
}

// The last stretch of the stream: from a seek to `window` ticks before its
// stated end to the end of the file, farther back until it holds more of
// the stream's packets than a decoder reorders (the stated end may be
// another stream's, which outlasts this one), so that no frame shown last
// was read before it. False when a seek fails, or reaches back to `after`
// (the time of the frames read from the start).
bool scan_end(AVFormatContext* fmt, AVStream* st, int64_t window, int64_t after, PacketScan* scan)
{
    const int64_t end = stated_end(fmt, st, true);
    if (end == AV_NOPTS_VALUE)
        return false;
    // In floating point: times past any real clock are refused later, not
    // overflowed here.
    for (int64_t back = window; double(end) - double(back) > double(after) && back < INT64_MAX / 4; back *= 4) {
        if (av_seek_frame(fmt, st->index, int64_t(double(end) - double(back)), AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        const StreamJoins backs = scan->backs;
        *scan = PacketScan{};
        scan->backs = backs;
        scan_packets(fmt, st, 0, scan);
        const auto time_of = packet_time_rule(scan->packets, scan->packets.size());
        size_t timed = 0;
        bool past = false;
        for (const PacketTime& p : scan->packets)
            if (time_of(p) != AV_NOPTS_VALUE) {
                ++timed;
                past = past || time_of(p) > after;
            }
        if (past && timed > kReorderPackets)
            return true;
    }
    return false;
}

// The times of the stream's packets and the end of every stream's data,
// read from the file's two ends: its first seconds give the rate, its last
// ones the end. A file that ends within the first window, or whose end no
// seek finds, is read through.
// Whether the index of the stream's key frames (Matroska's cues), which
// FFmpeg keeps in the order of their times, lists a later one before an
// earlier one in the file: its times go back somewhere.
bool index_goes_back(const AVStream* st)
{
    const int entries = avformat_index_get_entries_count(st);
    int64_t pos = -1;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (e == nullptr || e->pos < 0)
            continue;
        if (e->pos < pos)
            return true;
        pos = e->pos;
    }
    return false;
}

// Whether the times of a Matroska stream go back anywhere in its file: its
// blocks' times, read from the Clusters without their payloads (far cheaper
// than FFmpeg's packets: an hour of 1080p in 0.1 s from the page cache),
// judged as its packets are. Its cues name only some key frames, and its windows
// only its two ends.
bool matroska_goes_back(const AVFormatContext* fmt, const AVStream* st)
{
    if (fmt->iformat == nullptr || std::strstr(fmt->iformat->name, "matroska") == nullptr || fmt->url == nullptr)
        return false;
    // FFmpeg makes a stream of each track, in the order of the Tracks.
    unsigned video = 0;
    for (unsigned i = 0; i < fmt->nb_streams && fmt->streams[i] != st; ++i)
        video += fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 0;
    StreamJoins backs;
    bool started = false;
    mkv_file_block_times(fmt->url, video, [&](int64_t ticks, uint64_t scale, bool key) {
        if (!started) {
            // Ticks of `scale` nanoseconds, as FFmpeg's time base of the stream
            // (a scale past a second a tick is no clock to judge).
            if (scale > 1000000000)
                return;
            const int64_t g = std::gcd(int64_t(scale), int64_t(1000000000));
            backs = StreamJoins(int(int64_t(scale) / g), int(1000000000 / g), true, JoinSteps::Back,
                ffmpeg_reorder_depth(const_cast<AVFormatContext*>(fmt), const_cast<AVStream*>(st)));
            started = true;
        }
        backs.shift(ticks, AV_NOPTS_VALUE, 0, key);
    });
    backs.finish();
    return backs.part() > 0;
}

void packet_times(AVFormatContext* probed, AVStream* probed_stream, FrameTimes* out)
{
    ReadFile file(probed, probed_stream);
    rewind_to_start(&file);
    AVFormatContext* fmt = file.fmt;
    AVStream* st = file.st;
    const int64_t window = std::max<int64_t>(av_rescale_q(kRateWindowSeconds, AVRational{1, 1}, st->time_base), 1);
    // Recordings may be joined anywhere in a transport or program stream: its
    // frames are counted only by following its times through. So are those
    // of another container whose times go back where its windows or its
    // index show it. An FLV lists no index of its frames, and its times may
    // step back between the windows (a live stream's clock corrected) where
    // neither sees it: it is read through.
    const bool joined = ffmpeg_joined_container(fmt);
    const bool flv = fmt->iformat != nullptr && std::strcmp(fmt->iformat->name, "flv") == 0;
    const int reorder = ffmpeg_reorder_depth(fmt, st);
    const auto fresh_scan = [&](bool follow) {
        PacketScan scan;
        scan.follow = follow || joined;
        const JoinSteps steps = joined ? JoinSteps::BackOrFar : JoinSteps::Back;
        if (scan.follow) {
            scan.joins = StreamJoins(st->time_base.num, st->time_base.den, true, steps, reorder);
            if (joined)
                scan.joins.count_packets(fmt);
        } else
            scan.backs = StreamJoins(st->time_base.num, st->time_base.den, true, JoinSteps::Back, reorder);
        return scan;
    };
    const auto read_through = [&] {
        out->times.clear();
        out->late_times.clear();
        out->missing = AV_NOPTS_VALUE;
        out->end = AV_NOPTS_VALUE;
        rewind_to_start(&file, out->times_go_back);
        fmt = file.fmt;
        st = file.st;
        PacketScan scan = fresh_scan(out->times_go_back);
        scan_packets(fmt, st, 0, &scan);
        return scan;
    };
    PacketScan head = fresh_scan(false);
    out->times_go_back = !joined && (out->times_go_back || index_goes_back(st) || matroska_goes_back(fmt, st));
    if (out->times_go_back)
        head = read_through();
    else
        scan_packets(fmt, st, joined || flv ? 0 : window, &head);
    if (!head.ended) {
        out->times = window_times(head.packets);
        const auto time_of = packet_time_rule(head.packets, head.packets.size());
        int64_t read = AV_NOPTS_VALUE;
        for (const PacketTime& p : head.packets)
            read = later(read, time_of(p));
        PacketScan tail = fresh_scan(false);
        // Matroska reads its cues at its first seek.
        const bool went_back = head.backs.part() > 0;
        if (!went_back && read != AV_NOPTS_VALUE && scan_end(fmt, st, window, read, &tail) &&
            tail.backs.part() == 0 && (joined || !index_goes_back(st))) {
            take_frame_times(fmt, st, std::move(tail.packets), {}, false, &out->late_times, out);
            out->data_end = later(head.data_end, tail.data_end);
        } else {
            out->times_go_back = !joined && (went_back || tail.backs.part() > 0 || index_goes_back(st));
            head = read_through();
        }
    }
    // Times that go back where the windows did not look (an FLV's) are seen
    // as the file is read through: followed so, from its start.
    if (head.ended && !out->times_go_back && !joined && head.backs.part() > 0) {
        out->times_go_back = true;
        head = read_through();
    }
    if (head.ended) {
        if (joined) {
            take_leading_pictures(&head.packets, head.first_key, out);
            out->first_key_known = true;
            out->first_key = head.first_key;
        }
        take_frame_times(fmt, st, std::move(head.packets), head.joins.joins(), true, &out->times, out);
        out->data_end = head.data_end;
        // A stretch whose times all went back by one packet is no part.
        out->times_go_back = out->times_go_back && !out->joins.empty();
    }
    // A joined stream's stated end is the last part's own clock; an FLV's,
    // its metadata's duration, which counts from no set origin: the data
    // ends either.
    out->promised_end = out->joins.empty() && !flv ? stated_end(fmt, st, false) : AV_NOPTS_VALUE;
}

// The least step from a packet's decode time to its presentation time
// among the stream's packets from the key frame at or before `from` on, at
// most `count` of them; AV_NOPTS_VALUE where none has both.
int64_t least_delay(AVFormatContext* fmt, AVStream* st, int64_t from, size_t count)
{
    if (av_seek_frame(fmt, st->index, from, AVSEEK_FLAG_BACKWARD) < 0)
        return AV_NOPTS_VALUE;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr)
        throw std::bad_alloc();
    int64_t least = AV_NOPTS_VALUE;
    size_t read = 0;
    while (read < count && av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == st->index) {
            ++read;
            if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
                least = earlier(least, packet->pts - packet->dts);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return least;
}

// Whether the presentation times of a sample table go back where only the
// order the decoder shows its pictures in tells it: a step back by no more
// pictures than the codec reorders (the frames dropped beside it taken
// off) reads from the times alone as a reordered picture. Judged as the
// stream's reader follows it, each picture in its place as its own headers
// tell it (PictureOrder). Such a step leaves two pictures on about one slot,
// a time within half a picture of one decoded within kReorderWindow before
// it (reordered pictures, however their clock wanders, lie a picture or
// more apart): the samples of each group of pictures that holds one are
// read from the file; those of the other groups are judged as decoded, and
// a file without such times is not read at all. A step the frames dropped
// beside it take off whole leaves every picture on a slot of its own, and
// the times in the order FFmpeg shows them. A table that names no key
// sample is one group.
bool order_goes_back(AVFormatContext* fmt, AVStream* st, const std::vector<MovSampleTime>& samples, int reorder)
{
    if (reorder <= 0 || fmt->url == nullptr || !PictureOrder(st->codecpar).tells())
        return false;
    const size_t n = samples.size();
    const bool keyed = std::any_of(samples.begin(), samples.end(), [](const MovSampleTime& s) { return !s.key; });
    std::vector<size_t> group(n, 0);
    std::vector<bool> read;
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || (keyed && samples[i].key))
            read.push_back(false);
        group[i] = read.size() - 1;
        for (size_t j = i > kReorderWindow ? i - kReorderWindow : 0; j < i && !read.back(); ++j)
            read.back() = samples[i].duration > 0 &&
                2 * std::llabs(samples[j].shown - samples[i].shown) < samples[i].duration;
    }
    if (std::none_of(read.begin(), read.end(), [](bool r) { return r; }))
        return false;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(platform::open_file(platform::utf8_to_path(fmt->url), "rb"),
        &std::fclose);
    const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) {
        av_packet_free(&p);
    });
    if (!file || !packet)
        return false;
    // The places of the samples read, each run of groups read together
    // through one parser; AV_NOPTS_VALUE for the others, and for a whole run
    // where a sample of it cannot be read or its place is not told.
    std::vector<int64_t> places(n, AV_NOPTS_VALUE);
    for (size_t i = 0; i < n;) {
        if (!read[group[i]]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && read[group[end]])
            ++end;
        PictureOrder order(st->codecpar);
        bool told = true;
        for (size_t k = i; k < end && told; ++k) {
            const AVIndexEntry* e = avformat_index_get_entry(st, int(k));
            told = e != nullptr && e->pos >= 0 && e->size > 0 && av_new_packet(packet.get(), e->size) >= 0;
            if (!told)
                break;
            told = fseeko(file.get(), e->pos, SEEK_SET) == 0 &&
                std::fread(packet->data, 1, size_t(e->size), file.get()) == size_t(e->size);
            packet->flags = samples[k].key ? AV_PKT_FLAG_KEY : 0;
            places[k] = told ? order.place(packet.get()) : AV_NOPTS_VALUE;
            told = told && places[k] != AV_NOPTS_VALUE;
            av_packet_unref(packet.get());
        }
        if (!told)
            std::fill(places.begin() + std::ptrdiff_t(i), places.begin() + std::ptrdiff_t(end), AV_NOPTS_VALUE);
        i = end;
    }
    StreamJoins backs(st->time_base.num, st->time_base.den, true, JoinSteps::Back, reorder);
    for (size_t i = 0; i < n; ++i) {
        backs.give(samples[i].shown, samples[i].decoded, samples[i].duration, samples[i].key, places[i]);
        while (backs.ready())
            backs.take_given();
    }
    backs.finish();
    return backs.part() > 0;
}

// Whether the presentation times of an indexed stream (an MP4's, whose
// decode times only go forward) go back, judged as its demuxers follow
// them (JoinSteps::Back): from its sample table, every sample's. Where the
// table is not read (FFmpeg laid its edits out anew), from the step from
// decode to presentation time, which reordered pictures keep within a few
// frames: far shorter at the end of the stream than at its start.
bool presentation_goes_back(AVFormatContext* fmt, AVStream* st, const FrameTimes& index)
{
    if (index.times.size() < 2 || st->nb_frames < 2)
        return false;
    const std::vector<MovSampleTime> samples = table_sample_times(fmt, st);
    if (!samples.empty()) {
        const int reorder = ffmpeg_reorder_depth(fmt, st);
        return mov_times_go_back(samples, st->time_base.num, st->time_base.den, reorder) ||
            order_goes_back(fmt, st, samples, reorder);
    }
    const auto [lo, hi] = std::minmax_element(index.times.begin(), index.times.end());
    // The pictures of a group's first reorder: another group's may have
    // gone back already.
    const size_t count = size_t(std::clamp(st->codecpar->video_delay + 2, 4, int(kReorderWindow)));
    const int64_t start = least_delay(fmt, st, *lo, count);
    const int64_t end = least_delay(fmt, st, *hi, count);
    const double frame = double(st->duration) / double(st->nb_frames);
    return start != AV_NOPTS_VALUE && end != AV_NOPTS_VALUE &&
        double(start) - double(end) > 8.0 * frame;
}

// The rate a stream's container or codec states for it, as FFmpeg gives
// it: FLV's in its metadata (its other rate is FFmpeg's guess); none for an
// MP4's or a QuickTime movie's, whose container states none but one
// duration for every sample, and whose rate FFmpeg otherwise guesses from
// the decode times (60 fps for a 59.94 fps clock wandering by 2 ms).
SrcRational container_stated_rate(const AVFormatContext* fmt, const AVStream* st)
{
    const char* name = fmt->iformat != nullptr ? fmt->iformat->name : "";
    if (std::strstr(name, "mov") != nullptr || std::strstr(name, "mp4") != nullptr)
        return {0, 1};
    const AVRational r = std::strcmp(name, "flv") == 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        return {0, 1};
    return {uint32_t(r.num), uint32_t(r.den)};
}

void read_frame_times(AVFormatContext* fmt, AVStream* st, FrameTimes* out)
{
    if (index_times(fmt, st, out) && presentation_goes_back(fmt, st, *out)) {
        // Read through, as a stream without an index, from its start.
        *out = FrameTimes{};
        out->times_go_back = true;
    } else if (out->indexed) {
        // Packets read past the index leave the file where its readers
        // expect it, at its start.
        ReadFile file(fmt, st);
        rewind_to_start(&file);
        return;
    }
    std::vector<AVDiscard> kept(fmt->nb_streams);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        kept[i] = fmt->streams[i]->discard;
        fmt->streams[i]->discard = AVDISCARD_DEFAULT;
    }
    try {
        packet_times(fmt, st, out);
    } catch (...) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = kept[i];
        throw;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = kept[i];
}

// Takes out of `times` (in the order read) each time stamped far from both
// its neighbours, which lie close together: a damaged time, not the frame's
// place. Returns them.
std::vector<int64_t> take_damaged_times(std::vector<int64_t>* times, AVRational tb)
{
    std::vector<int64_t> damaged;
    const std::vector<int64_t>& t = *times;
    if (t.size() < 3)
        return damaged;
    const double far = kDamagedTimeSeconds * double(tb.den) / double(tb.num);
    const auto apart = [far](int64_t a, int64_t b) { return std::fabs(double(a) - double(b)) > far; };
    std::vector<int64_t> kept;
    kept.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const bool inside = i > 0 && i + 1 < t.size();
        if (inside && apart(t[i], t[i - 1]) && apart(t[i], t[i + 1]) && !apart(t[i - 1], t[i + 1]))
            damaged.push_back(t[i]);
        else
            kept.push_back(t[i]);
    }
    *times = std::move(kept);
    return damaged;
}

// The decode step a sample table lost where it gives sample `at` of
// `samples` (decode order) a step `far` past any clock, in whole steps of
// `own`, the real one beside it. Pictures reordered across it (B-frames)
// keep it in their presentation times: those decoded before it but shown
// after the first ones decoded after it take their places among them, and
// the step is the first that leaves none of them on another's time. Without
// such pictures (or a table), `own`.
int64_t lost_step(const std::vector<MovSampleTime>& samples, size_t at, int64_t far, int64_t own)
{
    if (samples.empty() || at >= samples.size() || own <= 0)
        return own;
    const size_t from = at >= kReorderWindow ? at - kReorderWindow : 0;
    const size_t to = std::min(samples.size(), at + kReorderWindow);
    for (int64_t steps = 1; steps <= int64_t(kReorderWindow) + 1; ++steps) {
        const int64_t by = far - steps * own; // of the pictures decoded after it
        bool apart = true;
        for (size_t a = from; a < at && apart; ++a)
            for (size_t b = at; b < to && apart; ++b)
                apart = std::llabs(samples[b].shown - by - samples[a].shown) * 2 >= own;
        if (apart)
            return steps * own;
    }
    return own;
}

} // namespace

ClockJumps ffmpeg_clock_jumps(AVFormatContext* fmt, AVStream* st)
{
    ClockJumps out;
    const AVRational tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0 || !index_lists_every_sample(st))
        return out;
    std::vector<int64_t> times;
    for (int i = 0; i < avformat_index_get_entries_count(st); ++i)
        if (const AVIndexEntry* e = avformat_index_get_entry(st, i))
            times.push_back(e->timestamp);
    // In floating point: a step past any clock may overflow.
    const double longest = kLongestFrameSeconds * double(tb.den) / double(tb.num);
    const auto step = [&](size_t i) { return double(times[i]) - double(times[i - 1]); };
    const auto real = [&](size_t i) { return step(i) > 0.0 && step(i) <= longest; };
    size_t far = 0;
    for (size_t i = 1; i < times.size(); ++i)
        far += step(i) > longest ? 1 : 0;
    if (far == 0 || far >= times.size() - 1 - far)
        return out;
    const std::vector<MovSampleTime> samples = table_sample_times(fmt, st);
    int64_t shift = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        if (!(step(i) > longest))
            continue;
        int64_t own = 0; // the real step nearest before it, else after it
        for (size_t j = i; j-- > 1 && own == 0;)
            own = real(j) ? times[j] - times[j - 1] : 0;
        for (size_t j = i + 1; j < times.size() && own == 0; ++j)
            own = real(j) ? times[j] - times[j - 1] : 0;
        if (own == 0)
            return ClockJumps{};
        shift += times[i] - times[i - 1] - lost_step(samples, i, times[i] - times[i - 1], own);
        out.jumps.push_back(ClockJump{times[i], shift});
        ++out.frames;
        out.seconds = std::max(out.seconds, step(i) * tb.num / tb.den);
    }
    return out;
}

int64_t clock_jump_shift(const ClockJumps& jumps, int64_t dts)
{
    int64_t shift = 0;
    if (dts == AV_NOPTS_VALUE)
        return shift;
    for (const ClockJump& j : jumps.jumps)
        if (dts >= j.from)
            shift = j.shift;
    return shift;
}

void clock_jump_packet(const ClockJumps& jumps, AVPacket* packet)
{
    const int64_t shift = clock_jump_shift(jumps, packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts);
    if (shift == 0)
        return;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= shift;
    packet->flags &= ~AV_PKT_FLAG_DISCARD;
}

int64_t clock_jump_unmoved(const ClockJumps& jumps, int64_t ticks)
{
    int64_t shift = 0;
    for (const ClockJump& j : jumps.jumps)
        if (ticks >= j.from - j.shift)
            shift = j.shift;
    return ticks + shift;
}

int ffmpeg_reorder_depth(AVFormatContext* fmt, AVStream* st)
{
    const int stated = codec_reorder_depth(st->codecpar);
    if (stated >= 0)
        return stated;
    const std::vector<MovSampleTime> samples = table_sample_times(fmt, st);
    return samples.empty() ? st->codecpar->video_delay : mov_reorder_depth(samples);
}

int64_t ffmpeg_drained_decode_time(const std::vector<int64_t>& read, int64_t k)
{
    int64_t step = 0;
    const size_t from = read.size() > kDrainSteps ? read.size() - kDrainSteps - 1 : 0;
    for (size_t i = from + 1; i < read.size(); ++i)
        if (read[i] > read[i - 1])
            step = step == 0 ? read[i] - read[i - 1] : std::min(step, read[i] - read[i - 1]);
    return read.back() + std::max<int64_t>(step, 1) * k;
}

bool ffmpeg_decode_times_only(const AVFormatContext* fmt)
{
    return fmt->iformat != nullptr && std::strcmp(fmt->iformat->name, "avi") == 0;
}

int64_t ffmpeg_decode_lead(const AVStream* st, int delay)
{
    const int entries = avformat_index_get_entries_count(st);
    int64_t first = AV_NOPTS_VALUE;
    int found = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (e == nullptr || e->size <= 0)
            continue;
        if (first == AV_NOPTS_VALUE)
            first = e->timestamp;
        if (found++ == delay)
            return e->timestamp - first;
    }
    return delay;
}

int ffmpeg_video_stream(const AVFormatContext* fmt)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id != AV_CODEC_ID_NONE)
            return int(i);
    }
    return -1;
}

bool ffmpeg_stream_timing(AVFormatContext* fmt, AVStream* st, SrcRational cap, StreamTiming* timing)
{
    const AVRational tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return false;
    FrameTimes t;
    read_frame_times(fmt, st, &t);
    // Two frames stamped alike show as one.
    for (std::vector<int64_t>* times : {&t.times, &t.late_times}) {
        if (!ffmpeg_joined_container(fmt))
            for (const int64_t at : take_damaged_times(times, tb)) {
                timing->damaged_seconds.push_back(double(at) * tb.num / tb.den);
                // Its duration ends nothing.
                if (t.end != AV_NOPTS_VALUE && t.end > at)
                    t.end = AV_NOPTS_VALUE;
            }
        std::sort(times->begin(), times->end());
        times->erase(std::unique(times->begin(), times->end()), times->end());
    }
    const SrcRational base{uint32_t(tb.num), uint32_t(tb.den)};
    const int64_t last = t.times.empty() ? 0 : t.late_times.empty() ? t.times.back()
                                                                     : std::max(t.times.back(), t.late_times.back());
    const double span = t.times.empty() ? 0.0 : (double(last) - double(t.times.front())) * tb.num / tb.den;
    if (!t.times.empty() && (!frame_time_possible(t.times.front(), base) ||
                             !frame_time_possible(last, base) || !(span <= kLongestClockSeconds))) {
        timing->impossible = true;
        return false;
    }
    // The parts of a stream whose times went back each keep its clock; where
    // the times cannot tell 24 from 23.976 fps, the rate its container
    // states does.
    const SrcRational stated = container_stated_rate(fmt, st);
    FrameGrid grid = frame_grid_of(t.times, base, t.times_go_back ? t.joins : std::vector<int64_t>{}, stated);
    if (grid.kind == FrameGrid_Unknown)
        return false;
    if (!frame_rate_possible(grid.rate)) {
        timing->impossible = true;
        return false;
    }
    if (grid.kind == FrameGrid_Variable && cap.num != 0 && cap.den != 0 &&
        uint64_t(grid.rate.num) * cap.den > uint64_t(cap.num) * grid.rate.den)
        grid.rate = cap;
    const int64_t first = t.indexed ? t.origin : t.times.front();
    const auto slot = [&](int64_t at) { return std::max<int64_t>(frame_grid_slot(at - first, base, grid.rate), 0); };
    int64_t held = 0, frames = 0;
    if (t.indexed) {
        // Every frame the index lists, as long as its duration, and at least
        // up to the last one shown.
        frames = frame_grid_slot(t.length, base, grid.rate);
        if (t.last_shown != AV_NOPTS_VALUE)
            frames = std::max(frames, slot(t.last_shown) + 1);
        held = frames;
        if (!t.tail.empty()) {
            std::vector<int64_t> shown;
            for (const int64_t at : t.tail)
                shown.push_back(slot(at));
            std::sort(shown.begin(), shown.end());
            int64_t gap = shown.front();
            for (const int64_t k : shown)
                if (k == gap)
                    ++gap;
            held = std::min(held, gap);
        } else if (t.missing != AV_NOPTS_VALUE) {
            held = std::min(held, slot(t.missing));
        }
    } else {
        // The span of presentation times, where the decode times time the
        // stream.
        const bool shown = t.shown_first != AV_NOPTS_VALUE;
        const auto shown_slot = [&](int64_t at) {
            return std::max<int64_t>(frame_grid_slot(at - t.shown_first, base, grid.rate), 0);
        };
        const int64_t after_last = (shown ? shown_slot(t.shown_last) : slot(last)) + 1;
        held = after_last;
        // A file cut inside a packet: every whole picture was decoded before
        // it, and those shown after it (a reference picture before the
        // B-frames cut off) are held whole too; the pictures between show
        // the one before them.
        if (t.missing != AV_NOPTS_VALUE)
            frames = std::max(after_last, slot(t.missing) + 1);
        else if (shown && t.shown_end != AV_NOPTS_VALUE)
            held = std::max(held, shown_slot(t.shown_end));
        else if (t.end != AV_NOPTS_VALUE)
            held = std::max(held, slot(t.end));
        frames = std::max({frames, held, after_last});
        // A stated end counts past the data only: a Matroska file whose
        // audio outlasts its video states the audio's end.
        const int64_t two_frames =
            int64_t(2.0 * double(grid.rate.den) / double(grid.rate.num) * double(tb.den) / double(tb.num));
        if (t.promised_end != AV_NOPTS_VALUE &&
            (t.data_end == AV_NOPTS_VALUE || t.promised_end > t.data_end + two_frames))
            frames = std::max(frames, slot(t.promised_end));
    }
    if (t.indexed && t.missing != AV_NOPTS_VALUE)
        frames = std::max(frames, held + 1);
    for (const int64_t at : t.joins)
        timing->join_seconds.push_back(double(at - first) * tb.num / tb.den);
    timing->join_left_out = t.joins_left_out;
    timing->times_go_back = t.times_go_back;
    timing->undecodable_frames = t.before_key;
    timing->first_key_known = t.first_key_known;
    timing->first_key_time = t.first_key;
    timing->unreordered = t.first_key_known && t.unreordered;
    const __int128 lead = st->start_time != AV_NOPTS_VALUE ? __int128(first) - st->start_time : 0;
    if (!t.indexed && !ffmpeg_joined_container(fmt) && lead > 0 &&
        frame_grid_slot(int64_t(std::min<__int128>(lead, INT64_MAX)), base, grid.rate) > 0) {
        timing->video_start_known = true;
        timing->video_start = first;
    }
    timing->mended_frames = t.jumps.frames;
    timing->mended_seconds = t.jumps.seconds;
    timing->grid = grid;
    timing->frames = uint64_t(frames);
    timing->whole_frames = uint64_t(held);
    return true;
}
