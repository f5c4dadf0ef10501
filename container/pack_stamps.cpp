#include "container/pack_stamps.h"

#include "platform/paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <utility>

namespace {

// How many bytes of a pack's first data are looked for in a packet.
constexpr size_t kMatchBytes = 16;

// Where the packet's picture start code begins; -1 where it holds none.
int picture_start(const AVPacket* packet)
{
    const uint8_t* d = packet->data;
    for (int i = 0; i + 3 < packet->size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x00)
            return i;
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
}

void PackStamps::restart()
{
    next_dts_ = AV_NOPTS_VALUE;
    carry_ = false;
    following_ = false;
    resumed_ = true;
}

bool PackStamps::begins_before_its_pack(const AVPacket* packet, bool* decode_time)
{
    *decode_time = false;
    const int picture = picture_start(packet);
    if (picture <= 0 || packet->pos < 0)
        return false;
    if (!file_ && !open_failed_) {
        FILE* opened = platform::open_file(platform::utf8_to_path(path_), "rb");
        if (opened != nullptr)
            file_.reset(opened, &std::fclose);
        open_failed_ = opened == nullptr;
    }
    if (!file_ || std::fseek(file_.get(), long(packet->pos), SEEK_SET) != 0)
        return false;
    // The video packet's header (its fixed part, stuffing and times) and
    // the first bytes of its data.
    uint8_t b[6 + 3 + 255 + kMatchBytes];
    const size_t got = std::fread(b, 1, sizeof b, file_.get());
    if (got < 16 || b[0] != 0 || b[1] != 0 || b[2] != 1 || (b[3] & 0xF0) != 0xE0)
        return false;
    size_t at = 6;
    if ((b[at] & 0xC0) == 0x80) {
        *decode_time = (b[at + 1] & 0xC0) == 0xC0;
        at += 3 + b[at + 2]; // MPEG-2: flags, then the header's length
    } else {
        while (at < got && b[at] == 0xFF)
            ++at;
        if (at + 1 < got && (b[at] & 0xC0) == 0x40)
            at += 2; // buffer size
        if (at < got && (b[at] & 0xF0) == 0x20) {
            at += 5;
        } else if (at < got && (b[at] & 0xF0) == 0x30) {
            at += 10;
            *decode_time = true;
        } else {
            at += 1;
        }
    }
    if (at + kMatchBytes > got)
        return false;
    const uint8_t* data = b + at;
    if (packet->size >= int(kMatchBytes) && std::memcmp(packet->data, data, kMatchBytes) == 0)
        return false;
    // The pack's data begins inside the packet, at or before its picture.
    for (int k = 1; k <= picture && k + int(kMatchBytes) <= packet->size; ++k)
        if (std::memcmp(packet->data + k, data, kMatchBytes) == 0)
            return true;
    return false;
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
    const bool seen = std::exchange(seen_, true);
    // A time of the packet's own is its picture's, but for the first read
    // since a seek; a time carried to it is its own; one FFmpeg guessed is
    // as known as the one it follows.
    time_known_ = own ? !first_since_seek : first_since_seek || carry_ || time_known_;
    if (own && (first_since_seek || seen) && picture_start(packet) < 0) {
        // The tail of a picture begun before the pack the reading began at,
        // or, read on, before the pack a recording cut there began at (joined
        // after another): the pack's time goes to the picture after it. The
        // tail of a recording cut keeps it too: no picture of its own, it
        // shows where that recording's clock begins.
        following_ = false;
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
        // shown at: a B-picture).
        const bool shown_after = next_dts_ != AV_NOPTS_VALUE && packet->duration > 0 && stamp == next_dts_ &&
            packet->pts == next_dts_ + packet->duration;
        bool decode_time = false;
        if (next_dts_ != AV_NOPTS_VALUE && packet->duration > 0 &&
            (stamp == next_dts_ + packet->duration || shown_after) && begins_before_its_pack(packet, &decode_time) &&
            !(shown_after && decode_time)) {
            carry_to_next(packet->pts, shown_after ? packet->pts : packet->dts);
            packet->pts = AV_NOPTS_VALUE;
            packet->dts = next_dts_;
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
