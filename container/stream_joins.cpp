#include "container/stream_joins.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <new>

bool ffmpeg_joined_container(const AVFormatContext* fmt)
{
    const char* name = fmt->iformat != nullptr ? fmt->iformat->name : "";
    return std::strstr(name, "mpegts") != nullptr || std::strcmp(name, "mpeg") == 0;
}

StreamJoins::StreamJoins(int tb_num, int tb_den)
    : far_(tb_num > 0 && tb_den > 0 ? av_rescale(int64_t(kJoinSeconds * 1000.0), tb_den, int64_t(tb_num) * 1000) : 0)
{
}

int64_t StreamJoins::shift(int64_t pts, int64_t dts, int64_t duration)
{
    const int64_t t = dts != AV_NOPTS_VALUE ? dts : pts;
    if (t == AV_NOPTS_VALUE || far_ <= 0)
        return offset_;
    if (have_last_) {
        if (t < last_ || t - last_ > far_) {
            // The next part begins one packet after the last one of the part
            // before.
            const int64_t place = last_ + offset_ + (step_ > 0 ? step_ : 1);
            offset_ = place - t;
            joins_.push_back({pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE ? pts + offset_ : place, place});
            step_ = duration > 0 ? duration : 0;
            last_ = t;
            return offset_;
        }
        if (duration > 0)
            step_ = duration;
        else if (t > last_)
            step_ = t - last_;
    } else if (duration > 0) {
        step_ = duration;
    }
    last_ = t;
    have_last_ = true;
    return offset_;
}

void StreamJoins::apply(AVPacket* packet)
{
    const int64_t by = shift(packet->pts, packet->dts, packet->duration);
    if (by == 0)
        return;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += by;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += by;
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
    int64_t time = AV_NOPTS_VALUE;
    int seen = 0;
    while (seen < kFirstKeyPackets && av_read_frame(fmt, packet) >= 0) {
        seen += packet->stream_index == stream;
        const bool key = packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (key)
            time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        av_packet_unref(packet);
        if (key)
            break;
    }
    av_packet_free(&packet);
    st->discard = kept;
    // Back to the file's first byte: a transport or program stream reads
    // on from any byte.
    av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    return time;
}
