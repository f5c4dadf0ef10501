#include "container/pack_stamps.h"

#include "container/stream_joins.h"
#include "platform/paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// How many bytes of a pack's first data are looked for in a packet.
constexpr size_t kMatchBytes = 16;

// The longest tail of the headers before a group of pictures: a sequence
// header's with both quantiser matrices, its extensions' after it.
constexpr size_t kHeaderTail = 160;

// Where the packet's picture start code begins; -1 where it holds none.
int picture_start(const AVPacket* packet)
{
    const uint8_t* d = packet->data;
    for (int i = 0; i + 3 < packet->size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x00)
            return i;
    return -1;
}

// Whether the packet's last picture is whole: its slices begin at the first
// of `rows` macroblock rows and go down row by row to the last (a slice on
// a row above the one before begins another picture's; a frame coded as two
// field pictures is not told so, nor are pictures of more than 2800 lines,
// whose slices carry their rows in an extension).
bool whole_picture(const AVPacket* packet, int rows)
{
    if (rows <= 0 || rows > 0xAF)
        return false;
    const uint8_t* d = packet->data;
    int row = -1; // of the slice before, in the picture under way (0: none yet)
    for (int i = 0; i + 3 < packet->size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t code = d[i + 3];
        if (code == 0x00) {
            row = 0;
        } else if (code <= 0xAF && row >= 0) {
            if (code != row && code != row + 1)
                return false;
            row = code;
        }
        i += 3;
    }
    return row >= rows;
}

// The packet's picture header at its first byte: its temporal reference and
// coding type (1 I, 2 P, 3 B); false where it begins otherwise.
bool leading_picture(const AVPacket* packet, int* reference, int* coding)
{
    const uint8_t* d = packet->data;
    if (d == nullptr || packet->size < 6 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0x00)
        return false;
    *reference = d[4] << 2 | d[5] >> 6;
    *coding = d[5] >> 3 & 7;
    return true;
}

// The pictures a second of a group's time code counts, by the sequence
// header's frame rate code (0: not known).
constexpr int kTimeCodeRates[16] = {0, 24, 24, 25, 30, 30, 50, 60, 60, 0, 0, 0, 0, 0, 0, 0};

// The time code of the packet's first group of pictures header, in pictures
// of `rate` a second; -1 where it has none, the rate is not known or the
// code drops frames.
int64_t group_time_code(const AVPacket* packet, int rate)
{
    const uint8_t* d = packet->data;
    for (int i = 0; d != nullptr && rate > 0 && i + 7 < packet->size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        if (d[i + 3] == 0x00)
            return -1;
        if (d[i + 3] != 0xB8)
            continue;
        // drop_frame (1), hours (5), minutes (6), marker (1), seconds (6),
        // pictures (6).
        const uint32_t bits = uint32_t(d[i + 4]) << 24 | uint32_t(d[i + 5]) << 16 | uint32_t(d[i + 6]) << 8 | d[i + 7];
        if ((bits & 0x80000000u) != 0)
            return -1;
        const int64_t hours = bits >> 26 & 31, minutes = bits >> 20 & 63, seconds = bits >> 13 & 63,
                      pictures = bits >> 7 & 63;
        return ((hours * 60 + minutes) * 60 + seconds) * rate + pictures;
    }
    return -1;
}

// The clock of the pack whose header begins at `b` (its first 12 bytes),
// in ticks of 90 kHz; -1 where it is neither an MPEG-1 nor an MPEG-2 pack.
int64_t pack_clock(const uint8_t* b)
{
    const auto bits = [](uint8_t byte, int shift, int width) { return int64_t(byte >> shift & ((1 << width) - 1)); };
    if ((b[4] & 0xC0) == 0x40)
        return bits(b[4], 3, 3) << 30 | bits(b[4], 0, 2) << 28 | int64_t(b[5]) << 20 | bits(b[6], 3, 5) << 15 |
            bits(b[6], 0, 2) << 13 | int64_t(b[7]) << 5 | bits(b[8], 3, 5);
    if ((b[4] & 0xF0) == 0x20)
        return bits(b[4], 1, 3) << 30 | int64_t(b[5]) << 22 | bits(b[6], 1, 7) << 15 | int64_t(b[7]) << 7 |
            bits(b[8], 1, 7);
    return -1;
}

} // namespace

PackStamps::PackStamps(const AVFormatContext* fmt, int stream)
{
    if (fmt == nullptr || fmt->iformat == nullptr || std::strcmp(fmt->iformat->name, "mpeg") != 0 ||
        fmt->url == nullptr || stream < 0 || unsigned(stream) >= fmt->nb_streams)
        return;
    const AVCodecID codec = fmt->streams[stream]->codecpar->codec_id;
    if (codec != AV_CODEC_ID_MPEG2VIDEO && codec != AV_CODEC_ID_MPEG1VIDEO)
        return;
    path_ = fmt->url;
    stream_ = stream;
    on_ = true;
    const int height = fmt->streams[stream]->codecpar->height;
    rows_ = height > 0 && height <= 2800 ? (height + 15) / 16 : 0;
}

bool PackStamps::applies(const AVPacket* packet) const
{
    return on_ && packet->stream_index == stream_;
}

void PackStamps::restart()
{
    next_dts_ = AV_NOPTS_VALUE;
    carry_ = false;
    following_ = false;
    resumed_ = true;
    order_.whole_before = false;
    order_.group_known = false;
    resumed_known_ = false;
    cut_untimed_ = false;
}

void PackStamps::resume(const Order& order)
{
    restart();
    order_ = order;
    resumed_known_ = true;
}

bool PackStamps::video_ended_before(int64_t pos, bool* clock_breaks)
{
    if (clock_breaks != nullptr)
        *clock_breaks = false;
    // The bytes before the packet's, walked pack by pack and packet by
    // packet from the first pack header whose walk lands on it.
    constexpr int64_t kBack = 16384;
    if (pos <= 0 || !open_file())
        return true;
    const int64_t from = std::max<int64_t>(pos - kBack, 0);
    std::vector<uint8_t> b(size_t(pos - from));
    if (std::fseek(file_.get(), long(from), SEEK_SET) != 0 ||
        std::fread(b.data(), 1, b.size(), file_.get()) != b.size())
        return true;
    const size_t end = b.size();
    for (size_t start = 0; start + 4 <= end; ++start) {
        if (b[start] != 0 || b[start + 1] != 0 || b[start + 2] != 1 || b[start + 3] != 0xBA)
            continue;
        bool ended = false; // since the last video packet walked
        bool video = false;
        int64_t clock = -1, clock_before = -1; // of the last two packs walked
        size_t at = start;
        while (at + 6 <= end && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1) {
            const uint8_t code = b[at + 3];
            if (code == 0xBA) {
                clock_before = clock;
                clock = at + 12 <= end ? pack_clock(b.data() + at) : -1;
                if (at + 14 <= end && (b[at + 4] & 0xC0) == 0x40)
                    at += 14 + (b[at + 13] & 7);
                else if ((b[at + 4] & 0xF0) == 0x20)
                    at += 12;
                else
                    break;
                continue;
            }
            if (code < 0xBB)
                break;
            // A padding packet after the video's: the video before ended
            // there, its pack filled up. (A muxer writes system headers
            // inside a recording too.)
            if ((code & 0xF0) == 0xE0) {
                video = true;
                ended = false;
            } else if (code == 0xBE) {
                ended = ended || video;
            }
            at += 6 + (size_t(b[at + 4]) << 8 | b[at + 5]);
        }
        if (at == end) {
            if (clock_breaks != nullptr && clock >= 0 && clock_before >= 0)
                *clock_breaks = clock < clock_before || clock - clock_before > int64_t(kJoinSeconds * 90000);
            return !video || ended;
        }
    }
    return true;
}

bool PackStamps::follow_picture(const AVPacket* packet)
{
    // Whether it goes on from the picture before, by the order of the
    // group under way: a B-picture is the earliest one not decoded yet,
    // shown before the latest reference picture; a reference picture comes
    // once every picture before the latest is decoded, after it by no more
    // than the group's references step (its first one's temporal reference
    // and one, in an open group whose B-pictures lead).
    int reference = 0, coding = 0;
    const bool picture = leading_picture(packet, &reference, &coding);
    bool goes_on = false;
    const uint8_t* d = packet->data;
    // A group of pictures begun after a whole picture, with or without a
    // sequence header before it: one recording's where its header's time
    // code counts on from the group before by that group's pictures (a
    // recording joined counts from its own start).
    const bool headed = d != nullptr && packet->size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 &&
        (d[3] == 0xB3 || d[3] == 0xB8);
    if (headed && order_.whole_before && order_.group_known && order_.code >= 0) {
        const int64_t code = group_time_code(packet, order_.rate);
        goes_on = code >= 0 && code == order_.code + order_.pictures;
    }
    if (picture && order_.whole_before && order_.group_known) {
        int earliest = 0;
        while (earliest < int(order_.seen.size()) && order_.seen.test(size_t(earliest)))
            ++earliest;
        const int step = std::max(order_.step, order_.first + 1);
        goes_on = coding == kMpegCodingB ? reference == earliest && reference < order_.latest
                                     : earliest == order_.latest + 1 && reference > order_.latest &&
                                           reference - order_.latest <= step;
    }
    // The packet's own group and picture.
    for (int i = 0; d != nullptr && i + 7 < packet->size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        if (d[i + 3] == 0xB3) {
            order_.rate = kTimeCodeRates[d[i + 7] & 15];
        } else if (d[i + 3] == 0xB8) {
            order_.code = group_time_code(packet, order_.rate);
            order_.pictures = 0;
            order_.group_known = true;
            order_.seen.reset();
            order_.latest = -1;
            order_.reference = -1;
            order_.first = -1;
            order_.step = 0;
        } else if (d[i + 3] == 0x00) {
            reference = d[i + 4] << 2 | d[i + 5] >> 6;
            coding = d[i + 5] >> 3 & 7;
            ++order_.pictures;
            if (order_.group_known) {
                order_.seen.set(size_t(reference));
                order_.latest = std::max(order_.latest, reference);
                if (coding != kMpegCodingB) {
                    if (order_.reference >= 0)
                        order_.step = std::max(order_.step, reference - order_.reference);
                    else
                        order_.first = reference;
                    order_.reference = reference;
                }
            }
            break;
        }
    }
    order_.whole_before = whole_picture(packet, rows_);
    return goes_on;
}

bool PackStamps::open_file()
{
    if (!file_ && !open_failed_) {
        FILE* opened = platform::open_file(platform::utf8_to_path(path_), "rb");
        if (opened != nullptr)
            file_.reset(opened, &std::fclose);
        open_failed_ = opened == nullptr;
    }
    return file_ != nullptr;
}

bool PackStamps::pack_data(int64_t pos, size_t want, std::vector<uint8_t>* data, bool* decode_time, bool* timed)
{
    *decode_time = false;
    bool has_time = false;
    if (timed != nullptr)
        *timed = false;
    data->clear();
    if (pos < 0 || !open_file() || std::fseek(file_.get(), long(pos), SEEK_SET) != 0)
        return false;
    // The video packet's header (its fixed part, stuffing and times) and
    // the first bytes of its data.
    std::vector<uint8_t> b(6 + 3 + 255 + want);
    const size_t got = std::fread(b.data(), 1, b.size(), file_.get());
    if (got < 16 || b[0] != 0 || b[1] != 0 || b[2] != 1 || (b[3] & 0xF0) != 0xE0)
        return false;
    size_t at = 6;
    if ((b[at] & 0xC0) == 0x80) {
        *decode_time = (b[at + 1] & 0xC0) == 0xC0;
        has_time = (b[at + 1] & 0x80) != 0;
        at += 3 + b[at + 2]; // MPEG-2: flags, then the header's length
    } else {
        while (at < got && b[at] == 0xFF)
            ++at;
        if (at + 1 < got && (b[at] & 0xC0) == 0x40)
            at += 2; // buffer size
        if (at < got && (b[at] & 0xF0) == 0x20) {
            at += 5;
            has_time = true;
        } else if (at < got && (b[at] & 0xF0) == 0x30) {
            at += 10;
            *decode_time = true;
            has_time = true;
        } else {
            at += 1;
        }
    }
    if (timed != nullptr)
        *timed = has_time;
    // No further than the packet's own data.
    const size_t end = std::min(got, size_t(6) + (size_t(b[4]) << 8 | b[5]));
    if (at >= end)
        return false;
    data->assign(b.begin() + long(at), b.begin() + long(std::min(end, at + want)));
    return true;
}

bool PackStamps::begins_before_its_pack(const AVPacket* packet, bool* decode_time)
{
    *decode_time = false;
    const int picture = picture_start(packet);
    if (picture <= 0 || packet->pos < 0)
        return false;
    std::vector<uint8_t> data;
    if (!pack_data(packet->pos, kMatchBytes, &data, decode_time) || data.size() < kMatchBytes)
        return false;
    if (packet->size >= int(kMatchBytes) && std::memcmp(packet->data, data.data(), kMatchBytes) == 0)
        return false;
    // The pack's data begins inside the packet, at or before its picture.
    for (int k = 1; k <= picture && k + int(kMatchBytes) <= packet->size; ++k)
        if (std::memcmp(packet->data + k, data.data(), kMatchBytes) == 0)
            return true;
    return false;
}

bool PackStamps::begins_after_cut_headers(const AVPacket* packet, bool* decode_time)
{
    const uint8_t* d = packet->data;
    if (d == nullptr || packet->pos < 0)
        return false;
    // The packet's first start code: at its first byte where FFmpeg's
    // parser ended the picture before with the tail; after the tail where
    // the reading began at the pack (the file's first, or a seek's).
    size_t head = 0;
    const auto start_code = [d](size_t at) { return d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1; };
    while (head <= kHeaderTail && head + 3 < size_t(packet->size) && !start_code(head))
        ++head;
    if (head > kHeaderTail || head + kMatchBytes > size_t(packet->size))
        return false;
    // A group of pictures header, or an extension of the sequence header
    // cut (its sequence, display or scalable extension): where the pack
    // begins inside the sequence header itself, the key picture's headers
    // go on at the next start code, the extension's.
    const uint8_t* code = d + head;
    const bool sequence_extension =
        code[3] == 0xB5 && (code[4] >> 4 == 1 || code[4] >> 4 == 2 || code[4] >> 4 == 5);
    if (code[3] != 0xB8 && !sequence_extension)
        return false;
    std::vector<uint8_t> data;
    if (!pack_data(packet->pos, kHeaderTail + kMatchBytes, &data, decode_time))
        return false;
    // The pack's first bytes, up to that start code, hold none: the tail of
    // a header whose start code lay in the pack before.
    for (size_t k = 1; k <= kHeaderTail && k + kMatchBytes <= data.size(); ++k) {
        if (data[k - 1] == 1 && k >= 3 && data[k - 2] == 0 && data[k - 3] == 0)
            return false;
        if (std::memcmp(code, data.data() + k, kMatchBytes) == 0)
            return (head == 0 || head == k) && video_ended_before(packet->pos);
    }
    return false;
}

bool PackStamps::begins_cut_recording(const AVPacket* packet)
{
    int reference = 0, coding = 0;
    if (packet->pos < 0 || !leading_picture(packet, &reference, &coding) || coding == kMpegCodingI)
        return false;
    bool decode_time = false, timed = true;
    std::vector<uint8_t> data;
    if (!pack_data(packet->pos, kMatchBytes, &data, &decode_time, &timed) || timed)
        return false;
    bool clock_breaks = false;
    return video_ended_before(packet->pos, &clock_breaks) && clock_breaks;
}

void PackStamps::carry_to_next(int64_t pts, int64_t dts)
{
    carry_ = true;
    carry_pts_ = pts;
    carry_dts_ = dts;
}

void PackStamps::mend(AVPacket* packet)
{
    if (!on_ || packet->stream_index != stream_)
        return;
    // FFmpeg gives the place of the pack a packet took its time from, and
    // none with a time it guessed.
    const bool own = packet->pos >= 0 && (packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE);
    const bool first_since_seek = std::exchange(resumed_, false);
    const bool known_before = std::exchange(resumed_known_, false);
    const bool whole_before = order_.whole_before;
    goes_on_ = follow_picture(packet) && (!first_since_seek || known_before);
    own_time_ = own;
    // A picture of a recording cut at a pack, after the tail of a picture
    // cut off that the picture before ends with (not whole), and the
    // pictures after it without a place of their own: their times were
    // counted on from the recording before.
    const bool after_cut_untimed = std::exchange(cut_untimed_, false) && !own;
    cut_untimed_ = after_cut_untimed || (!whole_before && own && begins_cut_recording(packet));
    if (cut_untimed_) {
        packet->pts = AV_NOPTS_VALUE;
        packet->dts = AV_NOPTS_VALUE;
        own_time_ = false;
        goes_on_ = false;
        following_ = false;
        next_dts_ = AV_NOPTS_VALUE;
        return;
    }
    // A picture that is no key picture: a recording cut at a pack and
    // joined may begin with the tail of a picture cut off too short to hold
    // a slice of its own after a whole picture, and its next picture may
    // come where the order of the group before puts it; but the video
    // before it ended there. Told by the packs where its clock breaks.
    if (goes_on_ && packet->data[3] == 0x00) {
        const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (!own)
            goes_on_ = false;
        else if (next_dts_ == AV_NOPTS_VALUE || stamp != next_dts_)
            goes_on_ = !video_ended_before(packet->pos);
    }
    // A time of the packet's own is its picture's, but for the first read
    // since a seek; a time carried to it is its own; one FFmpeg guessed is
    // as known as the one it follows.
    time_known_ = own ? !first_since_seek : first_since_seek || carry_ || time_known_;
    if (own && picture_start(packet) < 0) {
        // The tail of a picture begun before the pack the reading began at
        // (a seek's, or the file's first, a recording cut there), or, read
        // on, before the pack a recording cut there began at (joined after
        // another): the pack's time goes to the picture after it. The tail
        // of a recording cut keeps it too: no picture of its own, it shows
        // where that recording's clock begins.
        following_ = false;
        own_time_ = false;
        // Read on after another recording, a pack with a presentation time
        // only: the decode time FFmpeg gives it is a guess from the clock of
        // the picture before, the part before's. The picture the pack was
        // stamped for decodes as it shows, and the tail with it, so that
        // its recording begins at the pack it was cut at.
        bool decode_time = true;
        std::vector<uint8_t> data;
        if (!first_since_seek && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE &&
            packet->dts != packet->pts && pack_data(packet->pos, 1, &data, &decode_time) && !decode_time)
            packet->dts = packet->pts;
        carry_to_next(packet->pts, packet->dts);
        if (first_since_seek) {
            packet->pts = AV_NOPTS_VALUE;
            packet->dts = AV_NOPTS_VALUE;
        }
        next_dts_ = AV_NOPTS_VALUE;
        return;
    }
    if (carry_) {
        carry_ = false;
        following_ = !own;
        own_time_ = true;
        if (!own) {
            packet->pts = carry_pts_;
            packet->dts = carry_dts_;
        }
    } else if (own) {
        following_ = false;
        const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        // A pack with a presentation time only: FFmpeg decodes a reference
        // picture given it where the picture before ends, and shows it at
        // the pack's time, which the picture after it is decoded at (and
        // shown at: a B-picture). The decode time FFmpeg gives it is a
        // guess, whatever it is: after a recording joined end to end, one
        // made from the pictures of the part before, which the pack's bytes
        // (no decode time in them) tell apart.
        const bool shown_after = next_dts_ != AV_NOPTS_VALUE && packet->duration > 0 &&
            packet->pts == next_dts_ + packet->duration;
        bool decode_time = false;
        if (packet->duration > 0 && begins_after_cut_headers(packet, &decode_time)) {
            // A recording cut at a pack that held the sequence header of
            // its key picture: the pack after it was stamped for the
            // picture after the key picture, the first whose packet begins
            // in it, and the key picture decodes a picture before that.
            // Where the pack holds a presentation time only, the decode
            // time FFmpeg gives is a guess (after a join, from the part
            // before's clock), and the picture after the key picture is a
            // B-picture decoded when it is shown.
            const int64_t at = decode_time ? stamp : packet->pts;
            carry_to_next(packet->pts, decode_time ? packet->dts : packet->pts);
            packet->pts = AV_NOPTS_VALUE;
            packet->dts = at - packet->duration;
            own_time_ = false;
        } else if (next_dts_ != AV_NOPTS_VALUE && packet->duration > 0 &&
            (stamp == next_dts_ + packet->duration || shown_after) && begins_before_its_pack(packet, &decode_time) &&
            !(shown_after && decode_time)) {
            carry_to_next(packet->pts, shown_after ? packet->pts : packet->dts);
            packet->pts = AV_NOPTS_VALUE;
            packet->dts = next_dts_;
            own_time_ = false;
        }
    } else if (following_ && packet->dts != AV_NOPTS_VALUE && next_dts_ != AV_NOPTS_VALUE) {
        const int64_t by = next_dts_ - packet->dts;
        packet->dts += by;
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += by;
    }
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    next_dts_ = dts != AV_NOPTS_VALUE && packet->duration > 0 ? dts + packet->duration : AV_NOPTS_VALUE;
}
