#include "container/stream_joins.h"

#include "container/codec_reorder.h"
#include "container/header_bits.h"
#include "container/pack_stamps.h"
#include "container/stream_timing.h"
#include "platform/paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

bool ffmpeg_joined_container(const AVFormatContext* fmt)
{
    const char* name = fmt->iformat != nullptr ? fmt->iformat->name : "";
    return std::strstr(name, "mpegts") != nullptr || std::strcmp(name, "mpeg") == 0;
}

void StreamJoins::count_packets(const AVFormatContext* fmt)
{
    if (fmt != nullptr && fmt->iformat != nullptr && std::strstr(fmt->iformat->name, "mpegts") != nullptr &&
        fmt->url != nullptr)
        count_packets(std::string(fmt->url));
}

namespace {

// A transport stream's packet, its sync byte and its null packets' PID.
constexpr int64_t kTransportPacket = 188;
constexpr uint8_t kTransportSync = 0x47;
constexpr int kNullPid = 0x1FFF;

// How many pictures of a joined part are left out at most while its first
// key frame is awaited: ten seconds and more at any usual rate.
constexpr uint64_t kJoinKeyPackets = 600;

// How many pictures back, at most, a decode time FFmpeg guessed lies below
// the one before it: the most pictures a decoder holds back to reorder.
constexpr int64_t kGuessedBackPictures = 4;

// No packet lasts near 2^40 ticks: a damaged duration, clamped to it,
// overflows nothing.
constexpr int64_t kLongestPacket = int64_t(1) << 40;

// A stream beside the pictures whose stretch begins with the tail of a
// frame cut off (a recording cut anywhere): FFmpeg's parser gives the tail
// out in pieces, and times the pieces and the frames after them by counting
// on from the first, as frames, until a packet with a time of its own comes,
// which lies up to kCountedFramesOff of them back: within a stretch's first
// kCountedStretchPackets packets, no join.
constexpr uint64_t kCountedStretchPackets = 16;

// The middle of the steps between the given times, in order: a frame,
// where single steps wander about it or a pause lies among them.
int64_t usual_step(std::vector<int64_t> times)
{
    std::sort(times.begin(), times.end());
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] > times[i - 1])
            steps.push_back(times[i] - times[i - 1]);
    if (steps.empty())
        return 0;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// The column of the first macroblock of an MPEG-1/2 slice whose bytes after
// its start code are `d` (`size` of them): its address increment less one,
// read past the quantiser scale and any extra information of the slice
// header; -1 where the bytes end first or hold no increment.
int slice_first_column(const uint8_t* d, int size)
{
    Bits b(d, size_t(std::max(size, 0)));
    b.read(5); // quantiser scale
    while (!b.at_end() && b.read(1) == 1)
        b.read(8); // extra information (of MPEG-2: the intra slice flags)
    int increment = 0;
    while (!b.at_end()) {
        // The increment's code, its length told by its leading zeros; only
        // the escape and the stuffing go on to another code.
        const int p = int(b.read(11));
        if (p == 8) {
            increment += 33; // escape
            continue;
        }
        if (p == 15)
            continue; // stuffing (MPEG-1)
        const int value = p >= 1024 ? 1
                          : p >= 512 ? 2 + (3 - (p >> 8))  // 01x
                          : p >= 256 ? 4 + (3 - (p >> 7))  // 001x
                          : p >= 128 ? 6 + (3 - (p >> 6))  // 0001x
                          : p >= 96  ? 8 + (7 - (p >> 4))  // 000011x
                          : p >= 64  ? 10 + (11 - (p >> 3)) // 00001 0xx
                          : p >= 48  ? 14 + (7 - (p >> 3))  // 0000011x
                          : p >= 36  ? 16 + (23 - (p >> 1)) // 000001 0xxx, ten bits
                          : p >= 24  ? 22 + (35 - p)        // eleven bits
                                     : 0;
        return value > 0 ? increment + value - 1 : -1;
    }
    return -1;
}

} // namespace

int64_t ffmpeg_packet_time(const AVPacket* packet)
{
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

StreamJoins::StreamJoins(int tb_num, int tb_den, bool pictures, JoinSteps steps, int reorder)
    : far_(tb_num > 0 && tb_den > 0 ? av_rescale(int64_t(kJoinSeconds * 1000.0), tb_den, int64_t(tb_num) * 1000) : 0),
      pictures_(pictures && steps == JoinSteps::BackOrFar), back_only_(steps == JoinSteps::Back),
      back_pictures_(pictures && steps == JoinSteps::Back),
      window_(std::clamp<size_t>(size_t(std::clamp(reorder, 0, int(kReorderWindow))) + 2, 4, kReorderWindow)),
      depth_(size_t(std::clamp(reorder, 0, int(kReorderWindow) - 1)))
{
}

bool ffmpeg_closed_group(const AVPacket* packet)
{
    if (packet == nullptr || packet->data == nullptr)
        return false;
    const uint8_t* d = packet->data;
    // The GOP header comes before the first picture of its group: time
    // code (25 bits), closed_gop, broken_link.
    for (int i = 0; i + 7 < packet->size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        if (d[i + 3] == 0x00)
            return false; // a picture before any GOP header
        if (d[i + 3] == 0xB8)
            return (d[i + 7] & 0x40) != 0 && (d[i + 7] & 0x20) == 0;
    }
    return false;
}

int ffmpeg_mpeg2_picture_coding(const AVPacket* packet)
{
    if (packet == nullptr || packet->data == nullptr)
        return 0;
    const uint8_t* d = packet->data;
    // The picture header: temporal reference (10 bits), coding type (3).
    for (int i = 0; i + 5 < packet->size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x00)
            return (d[i + 5] >> 3) & 7;
    return 0;
}

int ffmpeg_mpeg2_own_size(const AVPacket* packet, int height)
{
    if (packet == nullptr || packet->data == nullptr || height <= 0 || height > 2800)
        return packet != nullptr ? packet->size : 0;
    const uint8_t* d = packet->data;
    int row = 0;     // of the slice before, in the picture under way (0: none yet)
    int column = -1; // of that slice's first macroblock (-1: not read)
    for (int i = 0; i + 3 < packet->size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t code = d[i + 3];
        if (code == 0x00) {
            row = 0; // a picture (or the second field of one) begins
        } else if (code <= 0xAF) {
            if (code < row)
                return i;
            const int at = slice_first_column(d + i + 4, packet->size - i - 4);
            // A row's slices begin left to right: one that begins at or left
            // of the slice before on its row is another picture's.
            if (code == row && at >= 0 && column >= 0 && at <= column)
                return i;
            row = code;
            column = at;
        }
        i += 3;
    }
    return packet->size;
}

bool transport_counts_go_on(ByteCursor bytes, int64_t first, int64_t after, int64_t upto)
{
    // Of each PID, its last packet with a payload: its byte and count.
    struct Last {
        int64_t at = -1;
        int count = 0;
    };
    std::vector<Last> last(kNullPid);
    bool compared = false;
    while (bytes.left() >= uint64_t(kTransportPacket)) {
        const int64_t at = first + int64_t(bytes.position());
        const uint8_t* p = bytes.take(uint64_t(kTransportPacket));
        if (p[0] != kTransportSync)
            return false;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const int control = (p[3] >> 4) & 3;
        // Null packets count nothing; a packet flagged in error, or of a
        // reserved kind, tells nothing.
        if (pid == kNullPid || (p[1] & 0x80) != 0 || control == 0)
            continue;
        const bool payload = (control & 1) != 0;
        const bool declared = (control & 2) != 0 && p[4] > 0 && (p[5] & 0x80) != 0;
        Last& l = last[size_t(pid)];
        // The step from the packet before to this one may cross the place.
        const bool across = l.at >= 0 && l.at < upto && at > after;
        if (across && declared)
            return false;
        if (!payload)
            continue;
        const int count = p[3] & 0x0F;
        if (across) {
            if (count != l.count && count != ((l.count + 1) & 0x0F))
                return false;
            compared = true;
        }
        l = {at, count};
    }
    return compared;
}

bool TransportCounts::read(int64_t from, std::vector<uint8_t>* bytes, size_t size)
{
    if (!file_ && !open_failed_) {
        FILE* opened = platform::open_file(platform::utf8_to_path(path_), "rb");
        if (opened != nullptr)
            file_.reset(opened, &std::fclose);
        open_failed_ = opened == nullptr;
    }
    if (!file_ || std::fseek(file_.get(), long(from), SEEK_SET) != 0)
        return false;
    bytes->resize(size);
    bytes->resize(std::fread(bytes->data(), 1, bytes->size(), file_.get()));
    return true;
}

bool TransportCounts::go_on(int64_t after, int64_t upto)
{
    if (after < 0 || upto <= after || (upto - after) % kTransportPacket != 0)
        return false;
    const int64_t first = std::max(after - kCountedPackets * kTransportPacket, after % kTransportPacket);
    const int64_t end = upto + (kCountedPackets + 1) * kTransportPacket;
    std::vector<uint8_t> bytes;
    if (!read(first, &bytes, size_t(end - first)))
        return false;
    return transport_counts_go_on(ByteCursor(bytes.data(), bytes.size()), first, after, upto);
}

bool TransportCounts::pes_times(int64_t pos, bool* decode)
{
    *decode = false;
    std::vector<uint8_t> p;
    if (pos < 0 || !read(pos, &p, size_t(kTransportPacket)) || p.size() != size_t(kTransportPacket) ||
        p[0] != kTransportSync || (p[1] & 0x40) == 0 || (p[3] & 0x10) == 0)
        return false;
    // The payload after the adaptation field: the PES header's start code,
    // stream, length, then (MPEG-2) its flags.
    const size_t at = (p[3] & 0x20) != 0 ? size_t(5) + p[4] : size_t(4);
    if (at + 9 > p.size() || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1 || (p[at + 6] & 0xC0) != 0x80)
        return false;
    const int times = p[at + 7] >> 6;
    *decode = times == 3;
    return times >= 2;
}

bool StreamJoins::counts_go_on()
{
    if (counted_ < 0)
        counted_ = counts_ && pos_ >= 0 && before_pos_ >= 0 && counts_->go_on(before_pos_, pos_) ? 1 : 0;
    return counted_ > 0;
}

bool StreamJoins::decoded_on_own_times()
{
    const auto own = [this](const Timed& timed) {
        bool decode = false;
        return timed.pos >= 0 && counts_->pes_times(timed.pos, &decode) && (decode || timed.as_shown);
    };
    if (own_times_ < 0)
        own_times_ = counts_ && own(timed_before_) && own(timed_) ? 1 : 0;
    return own_times_ > 0;
}

int64_t StreamJoins::shift(int64_t pts, int64_t dts, int64_t duration, bool key, bool* left_out, bool closed,
    int coding)
{
    if (left_out != nullptr)
        *left_out = false;
    retimed_ = AV_NOPTS_VALUE;
    const int64_t shown_before_step = std::exchange(shown_before_step_, INT64_MIN);
    const auto leave_out = [&] {
        ++joins_.back().left_out;
        if (left_out != nullptr)
            *left_out = true;
        return offset_;
    };
    // Another container's presentation times, judged past their reorder
    // (its decode times, where it keeps none: AVI).
    int64_t t = back_only_ ? (pts != AV_NOPTS_VALUE ? pts : dts) : dts != AV_NOPTS_VALUE ? dts : pts;
    // A decode time further from the presentation time than a join is one
    // FFmpeg guessed from the clock of the part before, for the first
    // picture of a pack timed by the next part's: the picture is the next
    // part's.
    bool dts_guessed = false;
    if (!back_only_ && pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE && far_ > 0 &&
        (pts - dts > far_ || dts - pts > far_)) {
        t = pts;
        dts_guessed = true;
        retimed_ = pts; // its decode time is none of its part's
    }
    // A picture of a recording cut at a pack, its times taken away
    // (PackStamps::cut_untimed): decoded before that part's first key
    // frame, it is left out of it, and the part begins at the next picture
    // with a time, whatever that time.
    if (cut_untimed_ && pictures_ && have_last_ && !back_only_) {
        split_ = true;
        ++cut_left_out_;
        if (left_out != nullptr)
            *left_out = true;
        return offset_;
    }
    if (t == AV_NOPTS_VALUE || far_ <= 0)
        return waiting_ ? leave_out() : offset_;
    if (back_only_) {
        // Judged as shown: the shift of this packet where it is known already
        // (a stream shown as decoded), else the latest.
        give(pts, dts, duration, key, AV_NOPTS_VALUE);
        int64_t by = offset_;
        while (ready())
            by = take_given().shift;
        return pending_.empty() ? by : offset_;
    }
    const bool split = std::exchange(split_, false) && have_last_;
    if (!have_last_) {
        step_ = duration > 0 ? duration : 0;
        last_ = t;
        have_last_ = true;
        keyed_ = key;
        stretch_packets_ = 1;
        return offset_;
    }
    ++stretch_packets_;
    // The count of the pieces of a frame's tail running ahead.
    if (!pictures_ && !split && t < last_ && step_ > 0 && last_ - t <= kCountedFramesOff * step_ &&
        stretch_packets_ <= kCountedStretchPackets) {
        last_ = t;
        return offset_;
    }
    // FFmpeg guesses the decode time of a picture that has none of its own
    // from the one before, and the times of small pictures sharing a pack
    // (only the first of a pack's pictures carries one) go back by a
    // picture or two where the next own time comes: no join. A time of the
    // picture's own after one of the picture before's own (a program
    // stream's PackStamps tell them, a transport stream's PES headers) goes
    // back for real, and so does a transport stream's whose counts go on:
    // its clock was set back.
    if (pictures_ && !split && t < last_ && step_ > 0 && last_ - t <= kGuessedBackPictures * step_ &&
        !(stamped_ && own_time_ && own_before_) && !counts_go_on() && !decoded_on_own_times()) {
        if (waiting_)
            return leave_out();
        // A time of the picture's own after guessed ones: the clock goes on
        // from it, not from the times FFmpeg guessed ahead of it (a
        // recording cut at a pack, whose first picture lost its time to
        // the tail of the picture cut off before it, and whose pictures
        // after it FFmpeg timed on from that tail), so that the next own
        // time is not taken for a step back.
        if (stamped_ && own_time_)
            last_ = t;
        return offset_;
    }
    // While a part's first key frame is awaited, a time that goes on from
    // the last of the part before, by a few pictures, is one FFmpeg guessed
    // from that clock for a picture without its own: the picture is left
    // out, and begins no part.
    if (!key && guessed_from_part_before(t)) {
        before_last_ = t;
        // It holds its place in the part's order all the same.
        last_ += step_;
        return leave_out();
    }
    // The key picture awaited, without a time of its own, its decode time
    // guessed by FFmpeg from the clock of the part before (the part's own
    // clock lies elsewhere): it comes in its order, one picture after the
    // part's picture before it, and begins no part of its own.
    if (key && pts == AV_NOPTS_VALUE && step_ > 0 && guessed_from_part_before(t)) {
        t = last_ + step_;
        retimed_ = t;
        guessing_ = true;
    } else if (guessing_ && !key && on_from_part_before(t)) {
        // So are the pictures after it, up to the next time of the part's
        // own.
        before_last_ = t;
        t = last_ + step_;
        retimed_ = t;
    } else if (!dts_guessed) {
        guessing_ = false;
    }
    if (t < last_ || t - last_ > far_ || split) {
        before_last_ = last_;
        before_step_ = step_;
        // The next part begins one packet after the last one shown of the
        // part before.
        const int64_t place = waiting_ ? place_ : last_ + offset_ + (step_ > 0 ? step_ : 1);
        offset_ = place - t;
        step_ = duration > 0 ? duration : 0;
        last_ = t;
        joins_.push_back({place, place, offset_, std::exchange(cut_left_out_, 0), place});
        stretch_packets_ = 1;
        // A picture whose decode time FFmpeg guessed from the clock of the
        // part before begins its part by its own presentation time: the
        // pictures after it up to the next time of the part's own are so
        // guessed too, and come in their order.
        guessing_ = pictures_ && dts_guessed;
        leading_before_ = AV_NOPTS_VALUE;
        leading_b_ = false;
        // The clock of one recording set back or on at a picture: it and
        // the pictures after it decode whole from the pictures before it
        // (no group of pictures was cut off).
        if (pictures_ && ((stamped_ && goes_on_) || (!split && counts_go_on()))) {
            waiting_ = false;
            joins_.back().earliest = INT64_MAX; // take() lowers it picture by picture
            // An I- or P-picture shows after every picture decoded before
            // it: where the picture before the step shows later than the
            // decode clock puts this one (a frame dropped before it, its
            // presentation time two periods and more past its decode time),
            // the part follows that picture at its next frame.
            const bool reference = coding == kMpegCodingI || coding == kMpegCodingP;
            const bool timed = pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE;
            if (timed) {
                joins_.back().shown = pts + offset_;
                joins_.back().shown_as_decoded = coding == kMpegCodingB;
            }
            // The B-pictures decoded next show before it: the first of them
            // is judged so in its turn, against the same picture, whether
            // this one moved or stayed (moved, it is a period past that
            // picture, and they, decoded after it, come a period and more
            // earlier still).
            if (reference && timed) {
                follow_latest_shown(pts, latest_shown_);
                shown_before_step_ = latest_shown_;
            }
            return offset_;
        }
        if (pictures_ && keyed_ && !key) {
            waiting_ = true;
            place_ = place;
            return leave_out();
        }
        waiting_ = false;
        leading_b_ = pictures_ && !closed;
        leading_untimed_ = pts == AV_NOPTS_VALUE || dts == AV_NOPTS_VALUE;
        if (pictures_ && !closed)
            leading_before_ = pts;
        if (pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE)
            joins_.back().shown = pts + offset_;
        return offset_;
    }
    // While a part's first key frame is awaited, a time far past the one
    // before, yet no join, is one FFmpeg guessed for a picture without its
    // own from the clock of the part before: the picture is left out, and
    // its time is none of the part's.
    if (waiting_ && !key && step_ > 0 && t - last_ > kGuessedBackPictures * step_)
        return leave_out();
    if (duration > 0)
        step_ = duration;
    else if (t > last_)
        step_ = t - last_;
    last_ = t;
    if (joins_.empty())
        keyed_ = keyed_ || key;
    if (waiting_) {
        // A part that flags no key frame for this long (a broadcast's
        // pictures that recover without one) begins where it stands.
        if (!key && joins_.back().left_out < kJoinKeyPackets)
            return leave_out();
        // The part's first key frame takes the place its first picture
        // would have.
        waiting_ = false;
        offset_ = place_ - t;
        StreamJoin& j = joins_.back();
        j.shift = offset_;
        j.decoded = place_;
        j.shown = pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE ? pts + offset_ : place_;
        leading_b_ = pictures_ && !closed;
        leading_untimed_ = pts == AV_NOPTS_VALUE || dts == AV_NOPTS_VALUE;
        if (pictures_ && !closed)
            leading_before_ = pts;
        return offset_;
    }
    // A picture of an open group decoded after the part's first key frame
    // but shown before it: MPEG-2's B-pictures up to the next reference
    // picture (whatever times FFmpeg gave them: a key picture without a
    // time of its own has none to compare with), else one timed before it.
    if (leading_b_ && coding != 0) {
        if (coding == kMpegCodingB) {
            // A key picture without a time of its own shows after them:
            // the part begins there, whichever time its pictures keep.
            if (leading_untimed_) {
                joins_.back().shown += step_;
                joins_.back().decoded += step_;
            }
            return leave_out();
        }
        leading_b_ = false;
        leading_before_ = AV_NOPTS_VALUE;
    }
    if (leading_before_ != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < leading_before_)
        return leave_out();
    // The first B-picture decoded after the I- or P-picture a clock was
    // set back at is the part's first picture shown.
    if (coding == kMpegCodingB && pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE)
        follow_latest_shown(pts, shown_before_step);
    return offset_;
}

void StreamJoins::follow_latest_shown(int64_t pts, int64_t latest)
{
    const int64_t period = before_step_ > 0 ? before_step_ : 1;
    if (latest == INT64_MIN || pts + offset_ - latest >= period / 2)
        return;
    const int64_t by = latest + period - (pts + offset_);
    offset_ += by;
    joins_.back().shift = offset_;
    joins_.back().decoded += by;
    joins_.back().shown += by;
}

void StreamJoins::give(int64_t pts, int64_t dts, int64_t duration, bool key, int64_t place)
{
    Given g;
    g.time = pts != AV_NOPTS_VALUE ? pts : dts;
    g.duration = duration;
    g.place = place;
    g.key = key;
    g.taken = {offset_, joins_.size()};
    // A decode time of the container's own (an MP4's) that goes on a frame
    // after the one given before it, while no decode time of the stream
    // came sooner than half a frame after the one before: its clock ticks
    // once a picture. A time base that rounds pictures onto one tick
    // rounds their decode times too (or gives none of their own, or the
    // presentation times again).
    // The decode times are the container's own once one of them is not
    // its picture's presentation time: where the presentation times step
    // back, the decode clock goes on, and one of its times may then meet
    // the presentation time of its picture (a frame's offset between the
    // two taken back by a step of a frame).
    decode_own_ = decode_own_ || (dts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && dts != pts);
    if (dts != AV_NOPTS_VALUE && given_dts_ != AV_NOPTS_VALUE) {
        const int64_t on = dts - given_dts_;
        decode_crowded_ = decode_crowded_ || on < 0 || (shortest_up_ > 0 && 2 * on < shortest_up_);
        g.decoded_apart = pts != AV_NOPTS_VALUE && decode_own_ && !decode_crowded_ && shortest_up_ > 0;
    }
    if (dts != AV_NOPTS_VALUE)
        given_dts_ = dts;
    // A decode time (a container that keeps no presentation time), or a
    // picture whose place its codec does not tell, is judged as decoded,
    // after the pictures given before it: a presentation time against the
    // reorder depth (all but the depth's latest times of the part are
    // shown already), a decode time in its own order.
    if (pts == AV_NOPTS_VALUE || (place == AV_NOPTS_VALUE && depth_ > 0)) {
        finish();
        g.shown = true;
        if (g.time != AV_NOPTS_VALUE && far_ > 0)
            shift_back(g.time, duration, key, pts != AV_NOPTS_VALUE ? depth_ : 0);
        g.taken = {offset_, joins_.size()};
        pending_.push_back(g);
        return;
    }
    pending_.push_back(g);
    ++waiting_shown_;
    while (waiting_shown_ > depth_)
        show_next();
}

void StreamJoins::show_next()
{
    // The decoder shows the picture of the lowest place among those it
    // holds; where some place is not known, the one of the lowest time (the
    // earliest decoded of equal ones).
    const bool placed = std::all_of(pending_.begin(), pending_.end(),
        [](const Given& g) { return g.shown || g.place != AV_NOPTS_VALUE; });
    Given* next = nullptr;
    for (Given& g : pending_) {
        if (g.shown)
            continue;
        if (next == nullptr || (placed ? g.place < next->place : g.time < next->time))
            next = &g;
    }
    if (next == nullptr)
        return;
    next->shown = true;
    --waiting_shown_;
    next->shown_at = shown_count_++;
    judge_shown(next);
}

void StreamJoins::judge_shown(Given* g)
{
    const bool timed = g->time != AV_NOPTS_VALUE && far_ > 0;
    if (awaiting_ > 0) {
        g->awaiting = true;
        ++awaiting_;
        // Another picture on the latest time awaiting, right after one on
        // it: a time base coarser than the rate rounds pictures onto one
        // tick every few of them (a rate that changes, 25 fps then 30 in
        // ticks of 1/25 s), which stays; a step back of one frame leaves the
        // pictures after it on ticks of their own. Such rounding never goes
        // back: a picture that returns to the latest time after a time
        // below it is a later stretch's, on a tick of its own.
        const bool on_last = timed && g->time == awaiting_last_;
        if (timed)
            awaiting_last_ = g->time;
        // Where both pictures on it were decoded a frame apart, the clock
        // went back by a frame twice; so too where they come later than
        // such rounding repeats a tick (kRoundingPictures after the first).
        if (on_last && g->time == awaiting_latest_) {
            const bool past_rounding = awaiting_ - 1 > kRoundingPictures;
            stepped_past_rounding_ = stepped_past_rounding_ || past_rounding;
            settle_awaiting((awaiting_apart_ && g->decoded_apart) || past_rounding);
            return;
        }
        // The clock catches up: a step forward of two frames (a frame and
        // a half to two and a half of the part's usual step) from the
        // latest time awaiting, the first step longer than a frame after
        // the tick given twice. Frames dropped after a step back of one
        // frame leave a longer one, and the clock, a frame or more ahead
        // again, has no frame to catch up: a step of two frames after it
        // is a frame dropped beside the next step back, as it is in a
        // stream whose clock went back before. A clock that wanders leaves
        // single steps a fifth longer than a frame, no catching up.
        if (timed && g->time > awaiting_latest_) {
            const int64_t up = g->time - awaiting_latest_;
            const bool longer = 2 * up >= 3 * awaiting_period_;
            const bool caught_up = longer && 2 * up < 5 * awaiting_period_ && !awaiting_dropped_;
            awaiting_latest_ = g->time;
            awaiting_dropped_ = awaiting_dropped_ || longer;
            if (caught_up && !awaiting_apart_ && joins_.empty()) {
                settle_awaiting(false);
                return;
            }
        }
        // Neither caught up nor another two on one tick within rounding's
        // reach: the clock stepped back, as it may again near the end.
        if (awaiting_ > kCatchUpPictures) {
            stepped_past_rounding_ = true;
            settle_awaiting(true);
        }
        return;
    }
    // Of pictures in the order shown, none is reordered past another: a
    // time on the latest of the part awaits the pictures after it, where
    // the part's pictures so far came on ticks of their own, two ticks and
    // more apart: kSteadyPictures and more, or any where the decode times
    // went on a frame apart (they tell a step back from the first pictures
    // on) or where the part's steps differ by less than half the shortest
    // (a clock that wanders in ticks finer than half a frame, which no
    // rounding puts two pictures on).
    const bool fine_ticks = part_longest_ > part_shortest_ && 2 * (part_longest_ - part_shortest_) < part_shortest_;
    if (timed && back_pictures_ && shortest_up_ >= 2 &&
        (part_count_ >= kSteadyPictures || g->decoded_apart || fine_ticks) && !part_shared_tick_ &&
        !part_recent_.empty() && g->time == *std::max_element(part_recent_.begin(), part_recent_.end())) {
        g->awaiting = true;
        awaiting_ = 1;
        awaiting_latest_ = g->time;
        awaiting_last_ = g->time;
        awaiting_apart_ = g->decoded_apart;
        awaiting_period_ = usual_step(part_recent_);
        awaiting_dropped_ = false;
        return;
    }
    if (timed)
        shift_back(g->time, g->duration, g->key, 0);
    g->taken = {offset_, joins_.size()};
}

void StreamJoins::settle_awaiting(bool step)
{
    std::vector<Given*> order;
    for (Given& g : pending_)
        if (g.awaiting)
            order.push_back(&g);
    std::sort(order.begin(), order.end(), [](const Given* a, const Given* b) { return a->shown_at < b->shown_at; });
    awaiting_ = 0;
    for (Given* g : order)
        g->awaiting = false;
    if (order.empty())
        return;
    // The first on the latest time: a step back of one frame, or a tick
    // given twice; the pictures after it judged anew (another may await).
    Given* first = order.front();
    shift_back(first->time, first->duration, first->key, 0, step);
    first->taken = {offset_, joins_.size()};
    for (size_t i = 1; i < order.size(); ++i)
        judge_shown(order[i]);
}

StreamJoins::Taken StreamJoins::take_given()
{
    if (pending_.empty())
        return {offset_, joins_.size()};
    const Taken taken = pending_.front().taken;
    pending_.erase(pending_.begin());
    return taken;
}

void StreamJoins::finish()
{
    while (waiting_shown_ > 0)
        show_next();
    // The stream ends before the clock caught up: a step back where
    // kEndingPictures came after the time on the latest one, else the
    // time stays (an encoder's tick given twice at the stream's end),
    // unless the stream's clock went back a frame so before: two pictures
    // on one tick further apart than a time base's rounding puts them.
    if (awaiting_ > 0)
        settle_awaiting(awaiting_ > kEndingPictures || awaiting_apart_ || stepped_past_rounding_);
}

bool StreamJoins::on_from_part_before(int64_t t) const
{
    return before_step_ > 0 && t > before_last_ && t - before_last_ <= kGuessedBackPictures * before_step_;
}

bool StreamJoins::guessed_from_part_before(int64_t t) const
{
    return pictures_ && waiting_ && on_from_part_before(t);
}

bool StreamJoins::below_shown(int64_t t, size_t depth) const
{
    if (part_recent_.size() <= depth)
        return false;
    // Of the part's pictures so far, all but the `depth` latest are shown
    // already (in the order shown, all of them): a time below the latest of
    // those shows before a picture shown.
    std::vector<int64_t> sorted = part_recent_;
    std::sort(sorted.begin(), sorted.end(), std::greater<int64_t>());
    // A time on it, where pictures are reordered and judged as decoded, is
    // the tick of a picture shown a reorder ago, which no time base
    // repeats; in the order shown, judge_shown tells it.
    return t < sorted[depth] || (depth > 0 && t == sorted[depth]);
}

int64_t StreamJoins::shift_back(int64_t t, int64_t duration, bool key, size_t depth, bool forced)
{
    const auto remember_in_part = [this](int64_t at) {
        if (part_recent_.size() >= kReorderWindow)
            part_recent_.erase(part_recent_.begin());
        part_recent_.push_back(at);
    };
    if (recent_.empty()) {
        remember_in_part(t);
        recent_.push_back(t);
        recent_shown_.push_back(t + offset_);
        latest_ = t;
        latest_step_ = duration > 0 ? duration : 0;
        part_first_ = t;
        part_count_ = 1;
        return offset_;
    }
    const auto remember = [this](int64_t at) {
        if (recent_.size() < window_) {
            recent_.push_back(at);
            recent_shown_.push_back(at + offset_);
        } else {
            recent_[recent_next_] = at;
            recent_shown_[recent_next_] = at + offset_;
            recent_next_ = (recent_next_ + 1) % window_;
        }
    };
    if (fresh_part_) {
        fresh_part_ = false;
        // The part begun by the packet before was one damaged time: the
        // clock of the part before goes on, without it.
        const int64_t outlier = joins_.back().shown - offset_;
        if (t - outlier > far_ && t <= part_before_latest_ + far_ && part_before_latest_ - t <= far_) {
            joins_.pop_back();
            offset_ = part_before_offset_;
            latest_ = part_before_latest_;
            latest_step_ = part_before_step_;
            part_first_ = part_before_first_;
            part_count_ = part_before_count_;
            part_shared_tick_ = part_before_shared_tick_;
            part_recent_ = part_before_recent_;
            for (size_t i = 0; i < recent_.size(); ++i)
                if (recent_[i] == outlier) {
                    recent_[i] = latest_;
                    recent_shown_[i] = latest_ + offset_;
                }
        }
    }
    if (forced || below_shown(t, depth) || (key && repeats_shown(t, duration))) {
        // Below every recent time: a new part, from one step after the
        // latest time shown of the part before: the packet's duration, else
        // the shortest step between recent times (reordered pictures step
        // by several periods from one latest time to the next).
        int64_t step = duration > 0 ? duration : latest_step_;
        // The shortest step between recent times (reordered pictures step
        // by several periods from one latest time to the next), where the
        // packet's duration is none or longer: frames dropped before the
        // step back leave a duration of several periods.
        {
            std::vector<int64_t> sorted = recent_;
            std::sort(sorted.begin(), sorted.end());
            for (size_t i = 1; i < sorted.size(); ++i)
                if (sorted[i] > sorted[i - 1] && sorted[i] - sorted[i - 1] <= far_ &&
                    (step <= 0 || sorted[i] - sorted[i - 1] < step) &&
                    (duration <= 0 || 4 * (sorted[i] - sorted[i - 1]) < 3 * duration))
                    step = sorted[i] - sorted[i - 1];
        }
        // The part's mean step keeps the clock finer than its time base
        // (Matroska's milliseconds round a 29.97 fps frame to 33 or 34),
        // where it is a period too (no pause in it; shown as decoded, no
        // frame dropped: no step of the part half as long again as its
        // shortest).
        // Its fraction of a tick is carried to the next part's, so that
        // the parts keep the clock's period over many joins.
        if (part_count_ >= 3 && step > 1 &&
            (depth > 0 || 2 * part_longest_ <= 3 * std::max<int64_t>(part_shortest_, 1))) {
            const double mean = double(latest_ - part_first_) / double(part_count_ - 1);
            if (mean >= 0.5 * double(step) && mean <= 1.5 * double(step)) {
                const double exact = mean + carry_;
                step = std::llround(exact);
                carry_ = exact - double(step);
            }
        }
        step = std::max<int64_t>(step, 1);
        part_before_offset_ = offset_;
        part_before_latest_ = latest_;
        part_before_step_ = latest_step_;
        part_before_first_ = part_first_;
        part_before_count_ = part_count_;
        part_before_shared_tick_ = part_shared_tick_;
        part_shared_tick_ = false;
        part_before_recent_ = part_recent_;
        part_recent_.assign(1, t);
        part_shortest_ = 0;
        part_longest_ = 0;
        part_first_ = t;
        part_count_ = 1;
        fresh_part_ = true;
        const int64_t place = latest_ + offset_ + step;
        offset_ = place - t;
        latest_ = t;
        latest_step_ = duration > 0 ? duration : 0;
        remember(t);
        joins_.push_back({place, place, offset_, 0, place});
        return offset_;
    }
    remember(t);
    // A time far past the part's latest is a damaged one until the next
    // packet lies near it too (a pause); it moves neither the latest time
    // nor the step till then.
    if (t > latest_ && t - latest_ > far_ && !(ahead_ && t >= ahead_at_ - far_ && t - ahead_at_ <= far_)) {
        ahead_ = true;
        ahead_at_ = t;
        return offset_;
    }
    ahead_ = false;
    remember_in_part(t);
    ++part_count_;
    part_first_ = std::min(part_first_, t);
    part_shared_tick_ = part_shared_tick_ || t == latest_;
    if (t > latest_) {
        const int64_t up = t - latest_;
        if (up <= far_) {
            part_shortest_ = part_shortest_ == 0 ? up : std::min(part_shortest_, up);
            part_longest_ = std::max(part_longest_, up);
            // A single step far shorter than the shortest before it, between
            // steps of a frame, is a picture stepped back a frame that lands
            // a tick or so past the latest (a clock corrected by a frame),
            // no period: such a step counts only right after another as
            // short (a faster rate).
            if (shortest_up_ == 0 || 2 * up >= shortest_up_ || (last_up_ > 0 && 2 * last_up_ < shortest_up_))
                shortest_up_ = shortest_up_ == 0 ? up : std::min(shortest_up_, up);
            last_up_ = up;
        }
        latest_step_ = duration > 0 ? duration : t - latest_ <= far_ ? t - latest_ : latest_step_;
        latest_ = t;
    }
    return offset_;
}

bool StreamJoins::repeats_shown(int64_t t, int64_t duration) const
{
    std::vector<int64_t> sorted = recent_shown_;
    std::sort(sorted.begin(), sorted.end());
    int64_t step = duration > 0 ? duration : 0;
    for (size_t i = 1; i < sorted.size(); ++i) {
        const int64_t d = sorted[i] - sorted[i - 1];
        if (d > 0 && d <= far_ && (step <= 0 || d < step))
            step = d;
    }
    // Below the part's latest time: a key picture on the latest slot (or a
    // tick or two past it, a muxer's nudge) shares it, as the pictures of a
    // time base coarser than the rate do.
    if (step <= 0 || 4 * (latest_ - t) < step)
        return false;
    const int64_t shown = t + offset_;
    return std::any_of(sorted.begin(), sorted.end(),
        [&](int64_t at) { return 4 * (shown > at ? shown - at : at - shown) < step; });
}

bool StreamJoins::take(AVPacket* packet)
{
    bool left_out = false;
    const int coding = pictures_ ? ffmpeg_mpeg2_picture_coding(packet) : 0;
    mpeg2_ = mpeg2_ || coding != 0;
    // Of MPEG pictures, a packet without a picture header (the tail of a
    // picture cut off) keeps the key flag FFmpeg's parser gave the picture
    // before it: no key picture, it begins no part by itself.
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0 && !(mpeg2_ && coding == 0 && packet->data != nullptr);
    const size_t parts = joins_.size();
    const uint64_t counted = joins_.empty() ? 0 : joins_.back().left_out;
    pos_ = packet->pos;
    counted_ = -1;
    timed_ = {packet->dts != AV_NOPTS_VALUE ? packet->pos : -1, packet->pts == packet->dts};
    own_times_ = -1;
    const int64_t by = shift(packet->pts, packet->dts, packet->duration, key, &left_out,
        key && pictures_ && ffmpeg_closed_group(packet), coding);
    if (packet->pos >= 0)
        before_pos_ = packet->pos;
    pos_ = -1;
    timed_before_ = std::exchange(timed_, Timed{});
    // Of MPEG pictures, a packet without a picture header is the tail of a
    // picture whose beginning was cut off (a program stream cut at a pack,
    // its pack timed): left out, it is none of the part's pictures.
    if (left_out && mpeg2_ && coding == 0 && packet->data != nullptr && !joins_.empty() &&
        joins_.back().left_out > (joins_.size() == parts ? counted : 0))
        --joins_.back().left_out;
    if (retimed_ != AV_NOPTS_VALUE && !left_out) {
        // A B-picture's guessed presentation time is its decode time.
        if (packet->pts == packet->dts)
            packet->pts = retimed_;
        packet->dts = retimed_;
    }
    if (by != 0) {
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += by;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts += by;
    }
    if (pictures_ && !left_out && packet->pts != AV_NOPTS_VALUE) {
        latest_shown_ = std::max(latest_shown_, packet->pts);
        if (!joins_.empty() && joins_.back().earliest)
            joins_.back().earliest = std::min(*joins_.back().earliest, packet->pts);
    }
    return !left_out;
}

bool StreamJoins::take(AVPacket* packet, const PackStamps& stamps)
{
    stamped_ = stamps.applies(packet);
    own_time_ = stamps.own_time();
    goes_on_ = stamps.goes_on();
    cut_untimed_ = stamped_ && stamps.cut_untimed();
    const bool shown = take(packet);
    own_before_ = stamped_ && own_time_;
    stamped_ = false;
    cut_untimed_ = false;
    return shown;
}

bool PauseFinder::take(int64_t t, double tick)
{
    bool pause = false;
    if (have_last_ && t > last_) {
        const int64_t step = t - last_;
        pause = step_ > 0 && step > 4 * step_ && double(step) * tick > 0.25;
        if (!pause)
            step_ = step;
    }
    if (!have_last_ || t > last_) {
        last_ = t;
        have_last_ = true;
    }
    return pause;
}

int JoinMap::part_of(int stream, size_t stretch) const
{
    if (stream < 0 || size_t(stream) >= stretch_parts.size() || stretch >= stretch_parts[size_t(stream)].size())
        return -1;
    return stretch_parts[size_t(stream)][stretch];
}

int64_t JoinMap::shift_of(int part, int tb_num, int tb_den) const
{
    if (part < 0 || size_t(part) >= shifts.size() || tb_num <= 0 || tb_den <= 0 || video_tb_num <= 0 ||
        video_tb_den <= 0)
        return 0;
    return av_rescale_q(shifts[size_t(part)], AVRational{video_tb_num, video_tb_den}, AVRational{tb_num, tb_den});
}

std::vector<int> join_stretch_parts(const std::vector<std::vector<JoinedPacket>>& pictures,
    const std::vector<JoinedPacket>& stretches)
{
    std::vector<int> parts;
    int after = -1;
    for (const JoinedPacket& s : stretches) {
        int best = -1;
        bool best_near = false;
        double best_gap = 0.0;
        uint64_t best_apart = 0;
        for (size_t m = size_t(after + 1); m < pictures.size(); ++m) {
            const std::vector<JoinedPacket>& p = pictures[m];
            if (p.empty())
                continue;
            // The picture read last before the stretch begins, else the
            // part's first.
            const auto next = std::upper_bound(p.begin(), p.end(), s.index,
                [](uint64_t index, const JoinedPacket& q) { return index < q.index; });
            const JoinedPacket& at = next == p.begin() ? p.front() : *(next - 1);
            const double gap = std::fabs(s.seconds - at.seconds);
            const uint64_t apart = s.index < p.front().index ? p.front().index - s.index
                : s.index > p.back().index                   ? s.index - p.back().index
                                                             : 0;
            const bool near = gap <= kJoinNearSeconds;
            // Of the parts near in time, the one whose pictures the stretch
            // is read among, else the nearest in the file; read between
            // the pictures of parts near in time on either side, the
            // nearest in time (a transport stream gives the first sound
            // of a part between the last picture of the part before and
            // its own first).
            const bool between = best >= 0 && s.index > pictures[size_t(best)].back().index &&
                s.index < p.front().index;
            const bool nearer = between ? gap < best_gap : apart < best_apart;
            const bool better = best < 0 || (near && !best_near) ||
                                (near == best_near && (near ? nearer : gap < best_gap));
            if (better) {
                best = int(m);
                best_near = near;
                best_gap = gap;
                best_apart = apart;
            }
        }
        parts.push_back(best);
        if (best >= 0)
            after = best;
    }
    return parts;
}

JoinMap ffmpeg_join_map(AVFormatContext* fmt, int video, const std::vector<int>& streams, bool times_go_back)
{
    JoinMap map;
    map.first_key = AV_NOPTS_VALUE;
    const bool joined = ffmpeg_joined_container(fmt);
    if ((!joined && !times_go_back) || video < 0 || unsigned(video) >= fmt->nb_streams)
        return map;
    const JoinSteps steps = joined ? JoinSteps::BackOrFar : JoinSteps::Back;
    const AVRational vtb = fmt->streams[video]->time_base;
    if (vtb.num <= 0 || vtb.den <= 0)
        return map;
    map.video = video;
    map.video_tb_num = vtb.num;
    map.video_tb_den = vtb.den;
    std::vector<AVDiscard> kept(fmt->nb_streams);
    std::vector<char> beside(fmt->nb_streams, 0);
    for (const int s : streams)
        if (s >= 0 && unsigned(s) < fmt->nb_streams && s != video)
            beside[size_t(s)] = 1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        kept[i] = fmt->streams[i]->discard;
        fmt->streams[i]->discard = int(i) == video || beside[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    // The streams of a later part are made as the reading comes to them:
    // they are none of those wanted.
    const auto restore = [&] {
        for (size_t i = 0; i < kept.size() && i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = kept[i];
        if (joined)
            av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    };
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        restore();
        throw std::bad_alloc();
    }
    if (joined)
        av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    StreamJoins pictures(vtb.num, vtb.den, true, steps, ffmpeg_reorder_depth(fmt, fmt->streams[video]));
    if (joined)
        pictures.count_packets(fmt);
    std::vector<std::vector<JoinedPacket>> parts(1);
    std::vector<StreamJoins> own(fmt->nb_streams);
    std::vector<std::vector<JoinedPacket>> stretches(fmt->nb_streams);
    // Of each stream beside the pictures, where its packet read last ends
    // (its time and the durations of the packets without one after it),
    // and its length: its duration, else the step to it.
    struct Beside {
        bool timed = false;
        uint64_t index = 0;
        int64_t time = 0, end = 0, length = 0;
        int64_t pos = -1; // the byte of the latest packet that tells it
    };
    std::vector<Beside> last(fmt->nb_streams);
    // Its gaps, forward by less than a join: after the packet read at
    // `after`, the packet read at `at` (its byte in the file, its time).
    struct Gap {
        uint64_t after = 0;
        JoinedPacket at;
        int64_t pos = -1, after_pos = -1;
    };
    std::vector<std::vector<Gap>> gaps(fmt->nb_streams);
    // Where each part after the first is read first, and its byte in the file.
    struct PartBegin {
        uint64_t index = 0;
        int64_t byte = -1;
    };
    std::vector<PartBegin> part_begins;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (beside[i])
            own[i] = StreamJoins(fmt->streams[i]->time_base.num, fmt->streams[i]->time_base.den, false, steps);
    PictureOrder order(fmt->streams[video]->codecpar);
    std::deque<std::pair<bool, JoinedPacket>> given; // timed, and where
    const auto take_shown = [&] {
        while (pictures.ready()) {
            const size_t part = pictures.take_given().part;
            if (parts.size() <= part)
                parts.resize(part + 1);
            if (given.front().first)
                parts[part].push_back(given.front().second);
            given.pop_front();
        }
    };
    uint64_t index = 0;
    FirstKeyTime first_key;
    // The step from decoding a picture to showing it, of the first picture
    // timed both ways (a key picture without a time of its own begins its
    // part at its decode time: it shows that much later).
    int64_t delay = AV_NOPTS_VALUE;
    PauseFinder pauses; // of the pictures' decode times, shifted
    // The pictures with the times the video's reader gives them: the parts
    // of the sound move by the shifts of the pictures as they are shown.
    PackStamps stamps(fmt, video);
    try {
        while (av_read_frame(fmt, packet) >= 0) {
            stamps.mend(packet);
            const int s = packet->stream_index;
            const int64_t t = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (s == video) {
                if (delay == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
                    delay = std::max<int64_t>(packet->pts - packet->dts, 0);
                // As ffmpeg_first_key_time finds it.
                if (joined)
                    first_key.take(packet);
                if (joined) {
                    const size_t had = pictures.part();
                    const bool shown = pictures.take(packet, stamps);
                    const bool began = pictures.part() != had;
                    if (began)
                        part_begins.push_back({index, packet->pos});
                    // The video's reader finds the same pauses.
                    const int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                    const int64_t before = pauses.last();
                    if (at != AV_NOPTS_VALUE && pauses.take(at, av_q2d(vtb)))
                        map.pauses.push_back({double(before) * av_q2d(vtb), double(at) * av_q2d(vtb)});
                    parts.resize(pictures.part() + 1);
                    // A picture the part shows, at its time on the part's own
                    // clock: where FFmpeg guessed it from the clock of the
                    // part before, the one its order gives it. (A picture
                    // left out may keep such a guess: the sound of its part
                    // lies nowhere near it.)
                    const int64_t shift = pictures.part() > 0 ? pictures.joins().back().shift : 0;
                    if (shown && t != AV_NOPTS_VALUE && at != AV_NOPTS_VALUE)
                        parts.back().push_back({index, double(at - shift) * av_q2d(vtb)});
                    // The picture a part begins at, left out (its first key
                    // frame still to come), at the time of its own it went
                    // back or jumped to: the sound read beside the part's
                    // first pictures lies near it, while its first picture
                    // shown may come a group of pictures later (a program
                    // stream's LPCM is read well ahead of its pictures).
                    else if (began)
                        parts.back().push_back(
                            {index, double(pictures.joins().back().follows - shift) * av_q2d(vtb)});
                } else {
                    // Judged in the order shown, as the video's reader does.
                    pictures.give(packet->pts, packet->dts, packet->duration,
                        (packet->flags & AV_PKT_FLAG_KEY) != 0, order.place(packet));
                    given.push_back({t != AV_NOPTS_VALUE, {index, double(t) * av_q2d(vtb)}});
                    take_shown();
                }
            } else if (s >= 0 && size_t(s) < beside.size() && beside[size_t(s)] && t == AV_NOPTS_VALUE) {
                if (joined && last[size_t(s)].timed && packet->duration > 0)
                    last[size_t(s)].end += std::min<int64_t>(packet->duration, kLongestPacket);
            } else if (s >= 0 && size_t(s) < beside.size() && beside[size_t(s)]) {
                StreamJoins& j = own[size_t(s)];
                Beside& b = last[size_t(s)];
                const size_t before = j.part();
                j.shift(packet->pts, packet->dts, packet->duration);
                const JoinedPacket at{index, double(t) * av_q2d(fmt->streams[s]->time_base)};
                if (stretches[size_t(s)].empty() || j.part() != before)
                    stretches[size_t(s)].push_back(at);
                else if (b.timed && b.length > 0 && packet->pos >= 0 && t > b.end + 2 * b.length)
                    gaps[size_t(s)].push_back({b.index, at, packet->pos, b.pos});
                // Of transport and program streams, whose clocks count 33 bits.
                if (joined) {
                    const int64_t duration = std::clamp<int64_t>(packet->duration, 0, kLongestPacket);
                    b.length = duration > 0 ? duration : b.timed && t > b.time ? t - b.time : b.length;
                    b.end = t + b.length;
                    b.time = t;
                    b.index = index;
                    b.timed = true;
                    if (packet->pos >= 0)
                        b.pos = packet->pos;
                }
            }
            av_packet_unref(packet);
            ++index;
        }
    } catch (...) {
        av_packet_free(&packet);
        restore();
        throw;
    }
    av_packet_free(&packet);
    restore();
    pictures.finish();
    take_shown();
    map.shifts.push_back(0);
    const int64_t start = fmt->streams[video]->start_time;
    map.first_key = first_key.time();
    map.starts.push_back(map.first_key != AV_NOPTS_VALUE ? double(map.first_key) * av_q2d(vtb)
            : start != AV_NOPTS_VALUE                  ? double(start) * av_q2d(vtb)
                                                       : std::nan(""));
    for (const StreamJoin& j : pictures.joins()) {
        map.shifts.push_back(j.shift);
        // As the pictures' reader begins the part: where its first picture
        // shows, no earlier than its decode time and the stream's delay; a
        // B-picture a clock was set back at, shown as it is decoded, at its
        // own time, which the delay does not hold back. Where the clock was
        // set back at an I- or P-picture, the B-pictures decoded next show
        // first: the part begins with the earliest of its pictures.
        int64_t shown = joined && delay != AV_NOPTS_VALUE && !j.shown_as_decoded
            ? std::max(j.shown, j.decoded + delay)
            : j.shown;
        if (j.earliest)
            shown = std::min(shown, *j.earliest);
        map.starts.push_back(double(shown) * av_q2d(vtb));
    }
    // A gap in a stream's times across which the pictures began a part (in
    // the file, between its packets on either side) is where the sound of
    // a later part begins: after a part without sound, the next recording's
    // clock lies anywhere, a few seconds past where the sound before ends
    // too. Inside one recording the pictures begin no part, and a gap stays
    // a pause or packets missing; nor does a recording whose sound is read
    // before its first pictures split where those come, its sound going on
    // unbroken there.
    map.splits.assign(beside.size(), {});
    for (size_t i = 0; i < beside.size(); ++i)
        for (const Gap& g : gaps[i]) {
            const auto begun = std::upper_bound(part_begins.begin(), part_begins.end(), g.after,
                [](uint64_t after, const PartBegin& p) { return after < p.index; });
            // A transport stream gives a packet only when the next of its
            // stream begins: the last sound of a part before one without
            // sound is read after that part's pictures, right before the
            // sound after it. Where the bytes the two sides of the gap
            // were read from hold the first picture of a part between them,
            // the part begins there too.
            const bool read_between = begun != part_begins.end() && begun->index < g.at.index;
            const bool bytes_between = g.after_pos >= 0 &&
                std::any_of(part_begins.begin(), part_begins.end(),
                    [&](const PartBegin& p) { return p.byte > g.after_pos && p.byte < g.pos; });
            if (!read_between && !bytes_between)
                continue;
            stretches[i].push_back(g.at);
            map.splits[i].push_back(g.pos);
        }
    map.stretch_parts.assign(beside.size(), {});
    for (size_t i = 0; i < beside.size(); ++i)
        if (beside[i]) {
            std::sort(stretches[i].begin(), stretches[i].end(),
                [](const JoinedPacket& a, const JoinedPacket& b) { return a.index < b.index; });
            map.stretch_parts[i] = join_stretch_parts(parts, stretches[i]);
        }
    return map;
}

bool FirstKeyTime::take(const AVPacket* packet)
{
    if (done_)
        return true;
    if (waiting_) {
        const int coding = ffmpeg_mpeg2_picture_coding(packet);
        if (coding == kMpegCodingB && closed_) {
            // A closed group's B-pictures decoded after its key picture
            // refer to it alone: the first shows first.
            const int64_t t = ffmpeg_packet_time(packet);
            time_ = t != AV_NOPTS_VALUE ? t : time_ + step_;
            done_ = true;
            return true;
        }
        if (coding == kMpegCodingB) {
            step_ += std::max<int64_t>(packet->duration, 0);
            return false;
        }
        // The next reference picture (or the end of the pictures): the key
        // picture shows as it decodes, a period after the B-pictures where
        // FFmpeg gave it no decode time.
        if (coding != 0 && packet->dts != AV_NOPTS_VALUE)
            time_ = packet->dts;
        else
            time_ += step_;
        done_ = true;
        return true;
    }
    if (++seen_ > kFirstKeyPackets) {
        done_ = true;
        return true;
    }
    if ((packet->flags & AV_PKT_FLAG_KEY) == 0)
        return false;
    time_ = ffmpeg_packet_time(packet);
    waiting_ = packet->pts == AV_NOPTS_VALUE && time_ != AV_NOPTS_VALUE &&
        ffmpeg_mpeg2_picture_coding(packet) == kMpegCodingI;
    closed_ = ffmpeg_closed_group(packet);
    step_ = std::max<int64_t>(packet->duration, 0);
    done_ = !waiting_;
    return done_;
}

int64_t ffmpeg_first_key_time(AVFormatContext* fmt, int stream)
{
    if (!ffmpeg_joined_container(fmt) || stream < 0 || unsigned(stream) >= fmt->nb_streams)
        return AV_NOPTS_VALUE;
    AVStream* st = fmt->streams[stream];
    const AVDiscard kept = st->discard;
    st->discard = AVDISCARD_DEFAULT;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        st->discard = kept;
        throw std::bad_alloc();
    }
    FirstKeyTime key;
    PackStamps stamps(fmt, stream); // as the probe and the video's reader read it
    bool known = false;
    while (!known && av_read_frame(fmt, packet) >= 0) {
        stamps.mend(packet);
        known = packet->stream_index == stream && key.take(packet);
        av_packet_unref(packet);
    }
    const int64_t time = key.time();
    av_packet_free(&packet);
    st->discard = kept;
    // Back to the file's first byte: a transport or program stream reads
    // on from any byte.
    av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    return time;
}

namespace {

// Whether stream `s` is still to be learnt: not made yet, or sound whose
// channels or rate are unknown.
bool stream_unknown(const AVFormatContext* fmt, int s)
{
    if (s < 0)
        return false;
    if (unsigned(s) >= fmt->nb_streams)
        return true;
    const AVCodecParameters* par = fmt->streams[s]->codecpar;
    return par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE &&
        (par->ch_layout.nb_channels <= 0 || par->sample_rate <= 0);
}

struct LearntDecoder {
    int stream = -1;
    AVCodecContext* context = nullptr;
    bool failed = false;
};

} // namespace

void ffmpeg_learn_joined_streams(AVFormatContext* fmt, const std::vector<int>& streams)
{
    const auto unknown = [&] {
        return std::any_of(streams.begin(), streams.end(), [&](int s) { return stream_unknown(fmt, s); });
    };
    if (!ffmpeg_joined_container(fmt) || !unknown())
        return;
    std::vector<AVDiscard> kept(fmt->nb_streams);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        kept[i] = fmt->streams[i]->discard;
        const bool wanted = std::find(streams.begin(), streams.end(), int(i)) != streams.end();
        fmt->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    std::vector<LearntDecoder> decoders;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto finish = [&] {
        for (LearntDecoder& d : decoders)
            avcodec_free_context(&d.context);
        av_frame_free(&frame);
        av_packet_free(&packet);
        for (size_t i = 0; i < kept.size() && i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = kept[i];
        av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    };
    if (packet == nullptr || frame == nullptr) {
        finish();
        throw std::bad_alloc();
    }
    av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    while (unknown() && av_read_frame(fmt, packet) >= 0) {
        const int s = packet->stream_index;
        const bool wanted = std::find(streams.begin(), streams.end(), s) != streams.end();
        if (!wanted || !stream_unknown(fmt, s)) {
            av_packet_unref(packet);
            continue;
        }
        AVStream* st = fmt->streams[s];
        auto d = std::find_if(decoders.begin(), decoders.end(), [s](const LearntDecoder& x) { return x.stream == s; });
        if (d == decoders.end()) {
            LearntDecoder made;
            made.stream = s;
            const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
            made.context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
            made.failed = made.context == nullptr || avcodec_parameters_to_context(made.context, st->codecpar) < 0 ||
                avcodec_open2(made.context, codec, nullptr) < 0;
            decoders.push_back(made);
            d = decoders.end() - 1;
        }
        if (!d->failed && avcodec_send_packet(d->context, packet) >= 0 &&
            avcodec_receive_frame(d->context, frame) >= 0) {
            if (frame->ch_layout.nb_channels > 0 && frame->sample_rate > 0 &&
                avcodec_parameters_from_context(st->codecpar, d->context) >= 0) {
                av_channel_layout_uninit(&st->codecpar->ch_layout);
                av_channel_layout_copy(&st->codecpar->ch_layout, &frame->ch_layout);
                st->codecpar->sample_rate = frame->sample_rate;
            }
            av_frame_unref(frame);
        }
        av_packet_unref(packet);
    }
    finish();
}
