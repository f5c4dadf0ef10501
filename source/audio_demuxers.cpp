#include "source/audio_demuxers.h"

#include "audio/ring_buffer.h"
#include "container/ffmpeg_open.h"
#include "container/mov_reader.h"
#include "container/mpeg_audio_frames.h"
#include "container/ogg_pages.h"
#include "container/source_probe.h"
#include "container/stream_joins.h"
#include "container/stream_timing.h"
#include "container/wav_reader.h"
#include "platform/log.h"
#include "platform/paths.h"

extern "C" {
#include <libavcodec/ac3_parser.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}
#include <soundio/soundio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// FFmpeg.

// MPEG audio of a transport or program stream whose packets, from one that
// does not begin with a header of the track's kind whose frame it is, are
// held while their bytes are split again by the headers of that kind
// (split_mpeg_audio), until a packet with a time of its own begins where a
// frame so split ends.
struct HeldSplit {
    std::vector<AVPacket*> packets; // as read
    std::vector<uint8_t> bytes;     // theirs, one after the other
    size_t at = 0;                  // where splitting goes on
    std::vector<size_t> starts;     // of each packet in `bytes`
    std::vector<int64_t> positions; // of each packet in the file, once split
    std::vector<MpegAudioFrame> frames;
    // A held packet began with a header of another kind: FFmpeg's parser
    // took a false frame there.
    uint8_t foreign = 0;
    // A held packet began with a header of the track's kind.
    uint8_t own_header = 0;
    // Splitting found no frame of the kind (the stream changed its kind),
    // or held too much: the packets are taken as read until a whole frame
    // of the kind comes.
    uint8_t off = 0;
    // The frames split, timed back from the packet with a time of its own
    // that ended the splitting (the first `frames_timed`), then that packet
    // and those after it, held until the next with a time of its own.
    std::vector<AVPacket*> timed;
    size_t frames_timed = 0;
};

struct FfmpegAudioTrack {
    uint64_t samples_per_block = 0;
    MultiPlaneRingBuffer ring{};
    std::vector<uint8_t*> plane_pointers;
    int sample_format = -1;
    PcmCodec codec = PcmCodec_None;
    uint8_t planar = 0;
    uint32_t bytes_per_sample = 0;
    uint32_t bytes_per_frame = 0; // of one ring plane's sample frame
    uint32_t stream_index = 0;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    AVCodecContext* codec_context = nullptr;
    AVFrame* frame = nullptr;
    // Frames whose layout, format or rate differ from the track's are
    // converted to it; `converted` holds the samples of one such frame.
    SwrContext* converter = nullptr;
    int converter_format = -1, converter_rate = 0, converter_channels = 0;
    std::vector<std::vector<uint8_t>> converted;
    uint64_t capacity = 0; // ring capacity in samples
    uint64_t buffered = 0;
    // The track is placed against the video's first frame by its first
    // decoded frame's time: silence before a later start, the samples
    // before the video skipped.
    uint8_t placed = 0;
    uint64_t skip = 0; // samples still to drop
    // Where the next decoded sample plays, in samples from the video's first
    // frame: a frame stamped later leaves a gap, played as silence.
    int64_t next_place = 0;
    AVRational time_base{0, 1};
    int64_t start_time = AV_NOPTS_VALUE;
    // A transport or program stream: recordings joined end to end follow
    // one another (container/stream_joins.h), each part's sound by its
    // pictures; `part` is the part of the packet read last (-1: not known).
    StreamJoins joins;
    int part = -1;
    size_t next_split = 0; // of the joins' splits of the track's stream, the next to come
    // Sound whose packets are stamped with the time of the first audio
    // frame that begins inside them, not of their first sample (PCM in a
    // program or transport stream: a DVD's LPCM packs point at that frame,
    // and FFmpeg passes the pointer over): a stamp lies up to a packet past
    // the packet's first sample, the sound between the stamps unbroken.
    uint8_t stamped_inside = 0;
    int stored_part = -1; // the part of the frame stored last
    // A transport or program stream: the size of the packet decoded whole
    // last.
    int packet_bytes = 0;
    // The part of the frame decoded last (-1: none yet), where it ends, and
    // whether its end was left out (store_joined: a frame without a time
    // of its own follows it); where the decoder refused a part's first
    // packets, the packets read since, timed by counting from them, held
    // until one comes with a time of its own (fill_track).
    int decoded_part = -1;
    int64_t decoded_end = 0;
    uint8_t decoded_end_left_out = 0;
    uint8_t counting_from_refused = 0;
    int counting_part = -1;
    // The packet refused last was no damage but the leftover of a cut
    // (pass_over), and so was the one the count began from.
    uint8_t refused_leftover = 0;
    uint8_t counting_from_leftover = 0;
    // MP3, whose frames draw on the bytes of the frames before them (its bit
    // reservoir), and the part of the packet sent to its decoder last: a
    // part's first frames draw on nothing of the recording before.
    uint8_t reservoir = 0;
    int sent_part = -1;
    std::vector<AVPacket*> counted;
    // MPEG audio (layers I to III) of a transport or program stream, its
    // kind, and the packets held while split again.
    uint8_t mpeg_audio = 0;
    MpegAudioKind mpeg_kind;
    HeldSplit split;
    // An Ogg stream whose pages before its first sound the reader lost: the
    // silence before its first frame is sound passed over, not a late start.
    uint8_t lost_at_start = 0;
    // An Ogg stream whose last page the reader lost (ogg_stream_end_lost):
    // the span from its last sound to the file's end is sound passed over.
    uint8_t end_lost = 0;
    int last_frame_samples = 0;   // of the frame decoded last
    int frame_samples_before = 0; // of the frame decoded before it
    // Of an Ogg stream, the frames decoded from the page read last (at
    // `first_page_pos` in the file), held until one of a later page comes
    // (hold_page): FFmpeg times the packets of a page from the granule
    // position the page ends with, but those of the first page it reads,
    // and of FLAC the first after a lost one, from where the samples before
    // end (some codecs, Vorbis and Opus, and never the stream's last page,
    // from that page's own start): a stream that starts late, or whose
    // pages were lost, would play the page early and the silence after it.
    // The held samples end where the next page's begin (or the stream ends).
    int64_t first_page_pos = -1;
    std::vector<std::vector<uint8_t>> held; // the held samples, by ring plane
    uint64_t held_samples = 0;
    int held_frame_samples = 0; // of the first frame held
    uint8_t held_stamped = 0;   // whether the first frame held has a place of its own
    int64_t held_stamp = 0;     // and that place
};

struct FfmpegAudioContext {
    AVFormatContext* format = nullptr;
    // The video's first frame, in seconds of the file's time; NaN without
    // video, where each track starts with its first sample.
    double video_start = std::nan("");
    uint8_t end_of_input = 0;
    std::vector<FfmpegAudioTrack> tracks;
    SoundIo* soundio = nullptr;
    AVPacket* packet = nullptr;
    SourceDamage* damage = nullptr; // the demuxer's record of what was passed over
    uint8_t joined = 0;             // a transport or program stream
    uint8_t streamed = 0;           // one, or Ogg: packets are lost whole
    uint8_t ogg = 0;
    // The parts of a transport or program stream with video.
    JoinMap joins;
};

void ffmpeg_audio_close(void* context)
{
    auto* c = static_cast<FfmpegAudioContext*>(context);
    if (!c)
        return;
    for (FfmpegAudioTrack& t : c->tracks) {
        multi_plane_ring_buffer_destroy(&t.ring);
        avcodec_free_context(&t.codec_context);
        av_frame_free(&t.frame);
        swr_free(&t.converter);
        for (AVPacket*& p : t.counted)
            av_packet_free(&p);
        for (AVPacket*& p : t.split.packets)
            av_packet_free(&p);
        for (AVPacket*& p : t.split.timed)
            av_packet_free(&p);
    }
    av_packet_free(&c->packet);
    avformat_close_input(&c->format);
    if (c->soundio)
        soundio_destroy(c->soundio);
    delete c;
}

FfmpegAudioTrack* find_track(FfmpegAudioContext* c, uint32_t stream)
{
    for (FfmpegAudioTrack& t : c->tracks)
        if (t.stream_index == stream)
            return &t;
    return nullptr;
}

uint32_t ring_plane_count(const FfmpegAudioTrack& t)
{
    return t.planar ? t.channels : 1;
}

// Moves the buffered samples into a ring of at least `wanted` samples.
void grow_ring(FfmpegAudioContext* c, FfmpegAudioTrack* t, uint64_t wanted)
{
    uint64_t capacity = t->capacity;
    while (capacity < wanted)
        capacity *= 2;
    const uint64_t limit = static_cast<uint64_t>(t->sample_rate) * kAudioMaxBufferedSeconds;
    if (capacity > limit)
        capacity = limit;
    if (capacity < wanted)
        throw std::runtime_error("Audio buffering is full for track " + std::to_string(t->stream_index) +
            ": the audio tracks lie more than " + std::to_string(kAudioMaxBufferedSeconds) +
            " seconds apart in the file");
    platform::log_warning("Warning : Buffering full for track : %u (grown to %llu samples)\n", t->stream_index,
        static_cast<unsigned long long>(capacity));
    MultiPlaneRingBuffer grown;
    multi_plane_ring_buffer_init(&grown);
    multi_plane_ring_buffer_create(c->soundio, &grown, ring_plane_count(*t), t->sample_rate,
        static_cast<uint32_t>(capacity), t->bytes_per_frame);
    uint32_t readable = 0;
    std::vector<uint8_t*> src(ring_plane_count(*t)), dst(ring_plane_count(*t));
    multi_plane_ring_buffer_get_readable(&t->ring, &readable, src.data());
    uint32_t room = 0;
    multi_plane_ring_buffer_get_writable(&grown, &room, dst.data());
    for (size_t p = 0; p < src.size(); ++p)
        std::memcpy(dst[p], src[p], static_cast<size_t>(readable) * t->bytes_per_frame);
    multi_plane_ring_buffer_advance_write(&grown, readable);
    multi_plane_ring_buffer_destroy(&t->ring);
    t->ring = grown;
    t->capacity = capacity;
}

bool matches_track(const FfmpegAudioTrack* t, const AVFrame* f)
{
    return f->ch_layout.nb_channels == static_cast<int>(t->channels) && f->format == t->sample_format &&
           (f->sample_rate == 0 || f->sample_rate == static_cast<int>(t->sample_rate));
}

// Converts a frame whose layout, format or rate is not the track's (a
// broadcast going from stereo to mono) to the track's; the planes of the
// result, of `*samples` samples, stay valid until the next conversion.
std::vector<const uint8_t*> convert_frame(FfmpegAudioTrack* t, const AVFrame* f, uint32_t* samples)
{
    const int rate = f->sample_rate != 0 ? f->sample_rate : static_cast<int>(t->sample_rate);
    if (t->converter == nullptr || t->converter_format != f->format || t->converter_rate != rate ||
        t->converter_channels != f->ch_layout.nb_channels) {
        platform::log_warning("WARNING : Audio format change in track %u (%d channels, %d Hz, %s), converted to "
                              "the track's (%u channels, %u Hz)\n",
            t->stream_index, f->ch_layout.nb_channels, rate,
            av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format)) ? av_get_sample_fmt_name(
                static_cast<AVSampleFormat>(f->format)) : "unknown",
            t->channels, t->sample_rate);
        swr_free(&t->converter);
        AVChannelLayout in{}, out{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, f->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
            throw std::bad_alloc();
        av_channel_layout_default(&out, static_cast<int>(t->channels));
        const int made = swr_alloc_set_opts2(&t->converter, &out, static_cast<AVSampleFormat>(t->sample_format),
            static_cast<int>(t->sample_rate), &in, static_cast<AVSampleFormat>(f->format), rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (made < 0 || swr_init(t->converter) < 0)
            throw std::runtime_error("Audio format change in track " + std::to_string(t->stream_index) + " (" +
                std::to_string(f->ch_layout.nb_channels) + " channels, " + std::to_string(rate) +
                " Hz) : can't convert it");
        t->converter_format = f->format;
        t->converter_rate = rate;
        t->converter_channels = f->ch_layout.nb_channels;
    }
    const int room = swr_get_out_samples(t->converter, f->nb_samples);
    if (room < 0)
        throw std::runtime_error("Fail to convert audio data");
    t->converted.resize(ring_plane_count(*t));
    std::vector<uint8_t*> out(t->converted.size());
    for (size_t p = 0; p < out.size(); ++p) {
        t->converted[p].resize(static_cast<size_t>(room) * t->bytes_per_frame);
        out[p] = t->converted[p].data();
    }
    const int got = swr_convert(t->converter, out.data(), room, const_cast<const uint8_t**>(f->extended_data),
        f->nb_samples);
    if (got < 0)
        throw std::runtime_error("Fail to convert audio data");
    *samples = static_cast<uint32_t>(got);
    return std::vector<const uint8_t*>(out.begin(), out.end());
}

// The planes of a frame in the track's layout, `*samples` samples: the
// frame's own, or converted where the stream changed its layout mid-way
// (copying it with the track's sizes would read past its planes or scramble
// the channels).
std::vector<const uint8_t*> track_planes(FfmpegAudioTrack* t, const AVFrame* f, uint32_t* samples)
{
    *samples = static_cast<uint32_t>(f->nb_samples);
    if (matches_track(t, f))
        return std::vector<const uint8_t*>(f->extended_data, f->extended_data + ring_plane_count(*t));
    return convert_frame(t, f, samples);
}

// Room in the ring for `samples` more samples.
void reserve_ring(FfmpegAudioContext* c, FfmpegAudioTrack* t, uint32_t samples)
{
    uint32_t room = 0;
    multi_plane_ring_buffer_get_writable(&t->ring, &room, t->plane_pointers.data());
    if (room < samples) {
        grow_ring(c, t, t->buffered + samples);
        multi_plane_ring_buffer_get_writable(&t->ring, &room, t->plane_pointers.data());
        if (room < samples)
            throw std::runtime_error("Audio buffering is full for track " + std::to_string(t->stream_index));
    }
}

// Appends `samples` samples of the planes `planes`, from sample `from` on,
// to the track.
void write_samples(FfmpegAudioContext* c, FfmpegAudioTrack* t, const std::vector<const uint8_t*>& planes,
    uint64_t from, uint64_t samples)
{
    while (samples > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(samples, t->sample_rate));
        reserve_ring(c, t, n);
        for (uint32_t p = 0; p < ring_plane_count(*t); ++p)
            std::memcpy(t->plane_pointers[p], planes[p] + static_cast<size_t>(from) * t->bytes_per_frame,
                static_cast<size_t>(n) * t->bytes_per_frame);
        multi_plane_ring_buffer_advance_write(&t->ring, n);
        t->buffered += n;
        from += n;
        samples -= n;
    }
}

// Appends `silence` samples of silence to the track.
void write_silence(FfmpegAudioContext* c, FfmpegAudioTrack* t, uint64_t silence)
{
    const int fill = t->codec == PcmCodec_U8 ? 0x80 : 0;
    while (silence > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(silence, t->sample_rate));
        reserve_ring(c, t, n);
        for (uint32_t p = 0; p < ring_plane_count(*t); ++p)
            std::memset(t->plane_pointers[p], fill, static_cast<size_t>(n) * t->bytes_per_frame);
        multi_plane_ring_buffer_advance_write(&t->ring, n);
        t->buffered += n;
        silence -= n;
    }
}

// The place of the decoded frame `f`, in samples from the video's first
// frame; false when it has no time or there is no video to place it by.
bool frame_place(const FfmpegAudioContext* c, const FfmpegAudioTrack* t, const AVFrame* f, bool first,
    int64_t* place)
{
    int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE && first)
        pts = t->start_time;
    if (std::isnan(c->video_start) || pts == AV_NOPTS_VALUE || t->time_base.num <= 0 || t->time_base.den <= 0)
        return false;
    const double lead = double(pts) * av_q2d(t->time_base) - c->video_start;
    const double samples = std::round(lead * double(t->sample_rate));
    if (!(std::fabs(samples) < 9e18))
        return false;
    *place = int64_t(samples);
    return true;
}

int64_t least_gap(const FfmpegAudioTrack* t, int frame_samples);
void note_missing_packets(FfmpegAudioContext* c, const FfmpegAudioTrack* t, int64_t gap, int frame_samples);

// Places the track's first sample `samples` from the video's first frame
// (its first frame of `frame_samples` samples): the samples between are
// silence; a track that starts before the video loses its samples up to it.
void place_track_at(FfmpegAudioContext* c, FfmpegAudioTrack* t, int64_t samples, int frame_samples)
{
    t->placed = 1;
    if (t->lost_at_start && samples >= least_gap(t, frame_samples))
        note_missing_packets(c, t, samples, frame_samples);
    t->next_place = samples;
    if (samples < 0) {
        t->skip = uint64_t(-samples);
        return;
    }
    if (samples > int64_t(uint64_t(t->sample_rate) * kAudioMaxBufferedSeconds))
        throw std::runtime_error("Audio track " + std::to_string(t->stream_index) + " starts more than " +
            std::to_string(kAudioMaxBufferedSeconds) + " seconds after the video");
    write_silence(c, t, uint64_t(samples));
}

// Places the track by its first decoded frame `f`, by the frame's time.
void place_track(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVFrame* f)
{
    t->placed = 1;
    int64_t samples = 0;
    if (frame_place(c, t, f, true, &samples))
        place_track_at(c, t, samples, f->nb_samples);
}

// The shortest gap between the samples before and a frame's stamp that is
// sound missing: under 10 ms it is the rounding of the container's times
// (Matroska keeps milliseconds); under the frame's own length where a stamp
// lies inside its packet.
int64_t least_gap(const FfmpegAudioTrack* t, int frame_samples)
{
    const int64_t rounding = int64_t(t->sample_rate / 100);
    return t->stamped_inside ? std::max<int64_t>(rounding, frame_samples) : rounding;
}

// Of a frame just decoded: a stamp inside its packet that FFmpeg counted on
// from the packet before (PCM: a packet in which no frame begins) lies as
// far inside as that one's, which may be past this packet's own length.
int64_t least_gap(const FfmpegAudioTrack* t, const AVFrame* f)
{
    return least_gap(t, t->stamped_inside ? std::max(f->nb_samples, t->frame_samples_before) : f->nb_samples);
}

// The packets missing where a frame of `frame_samples` samples is stamped
// `gap` samples after the end of those before it (a parser that dropped the
// bytes it found no frame in, a page or transport packets the demuxer could
// not read): passed over, their span silent. Counted as frames of the one
// after the gap, from where the sound before ends.
void note_missing_packets(FfmpegAudioContext* c, const FfmpegAudioTrack* t, int64_t gap, int frame_samples)
{
    // (PCM stamped inside its packets leaves gaps of less than a pack at a
    // part's ends that are no packets lost.)
    if (!c->damage || gap <= 0 || t->sample_rate == 0 || t->stamped_inside)
        return;
    const int64_t step = frame_samples > 0 ? frame_samples : gap;
    // Where packets cannot go missing whole (a movie's sample table), only a
    // gap of whole frames is frames lost (a parser that dropped damaged
    // bytes); another is the file's own timing (a time scale other than
    // the rate drifts by less than a frame).
    if (!c->streamed) {
        const int64_t frames = (gap + step / 2) / step;
        if (frames < 1 || std::llabs(gap - frames * step) > int64_t(t->sample_rate / 1000))
            return;
    }
    const int64_t packets = std::max<int64_t>(1, (gap + step / 2) / step);
    platform::log_debug("Audio track %u: %lld samples missing at sample %lld\n", t->stream_index,
        static_cast<long long>(gap), static_cast<long long>(t->next_place));
    for (int64_t i = 0; i < packets; ++i)
        source_damage_add(c->damage, double(t->next_place + i * step) / double(t->sample_rate));
}

// A frame stamped later than the samples before it end: the packets between
// are missing, and their time is silence (least_gap); gaps longer than the
// audio buffer holds are left closed.
void fill_gap(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVFrame* f)
{
    int64_t place = 0;
    if (!frame_place(c, t, f, false, &place))
        return;
    const double gap = double(place) - double(t->next_place);
    if (gap < double(least_gap(t, f)) || t->skip > 0)
        return;
    if (gap > double(uint64_t(t->sample_rate) * kAudioMaxBufferedSeconds)) {
        platform::log_debug("Audio track %u: a gap of %.0f samples left closed\n", t->stream_index, gap);
        return;
    }
    note_missing_packets(c, t, int64_t(gap), f->nb_samples);
    write_silence(c, t, uint64_t(gap));
    t->next_place = place;
}

// Places farther than this from the video's first frame are taken as this
// far: sums of two of them stay within 64 bits.
constexpr double kFarSamples = 4e18;

// Where the part `part` of a joined source plays, in samples from the
// video's first frame: from where its pictures begin (the first part: from
// the first frame) until the next part's do.
void part_window(const FfmpegAudioContext* c, const FfmpegAudioTrack* t, int part, int64_t* from, int64_t* to)
{
    *from = 0;
    *to = int64_t(kFarSamples);
    // Another container whose times go back holds one recording: its sound
    // goes on unbroken from one stretch to the next.
    if (std::isnan(c->video_start) || !c->joined)
        return;
    const std::vector<double>& starts = c->joins.starts;
    const auto place = [&](size_t i) {
        const double at = std::round((starts[i] - c->video_start) * double(t->sample_rate));
        return int64_t(std::clamp(at, -kFarSamples, kFarSamples));
    };
    if (part > 0 && size_t(part) < starts.size() && !std::isnan(starts[size_t(part)]))
        *from = std::max<int64_t>(place(size_t(part)), 0);
    if (part >= 0 && size_t(part) + 1 < starts.size() && !std::isnan(starts[size_t(part) + 1]))
        *to = place(size_t(part) + 1);
}

// Whether the gap of sound from sample `from` to `to` (from the video's
// first frame) lies in a pause of the pictures (a recording's clock that
// jumps forward by less than a join), give or take a tenth of a second:
// the recording paused, no packet is missing.
bool in_pause(const FfmpegAudioContext* c, const FfmpegAudioTrack* t, int64_t from, int64_t to)
{
    if (std::isnan(c->video_start) || t->sample_rate == 0)
        return false;
    const double rate = double(t->sample_rate);
    const double a = double(from) / rate + c->video_start, b = double(to) / rate + c->video_start;
    return std::any_of(c->joins.pauses.begin(), c->joins.pauses.end(),
        [&](const JoinMap::Pause& p) { return a >= p.from - 0.1 && b <= p.to + 0.1; });
}

// A decoded frame of a joined source: its samples outside its part's window
// are left out (the priming of a part's first frames, a part's sound past
// its pictures); a part without sound, or whose sound ends early, leaves
// silence.
void store_joined(FfmpegAudioContext* c, FfmpegAudioTrack* t)
{
    const AVFrame* f = t->frame;
    uint32_t samples = 0;
    const std::vector<const uint8_t*> planes = track_planes(t, f, &samples);
    int64_t place = t->next_place;
    // A frame without a time of its own (Opus: a packet of a transport
    // stream carries several, and a time for the first only) follows the
    // frame decoded before it, also where that one was left out (before
    // its part's sound begins).
    const bool untimed = f->best_effort_timestamp == AV_NOPTS_VALUE && f->pts == AV_NOPTS_VALUE;
    if (untimed && t->decoded_end_left_out && t->decoded_part == t->part)
        place = t->decoded_end;
    else if (!frame_place(c, t, f, !t->placed, &place) && !t->placed)
        place = 0;
    place = std::clamp<int64_t>(place, -int64_t(kFarSamples), int64_t(kFarSamples));
    // A stamp inside its packet: the frame follows the samples of its part
    // decoded before it, those left out before the part's pictures begin
    // too, where the stamp lies up to a frame past their end; once the
    // part's sound is heard, also where it lies up to a frame before it
    // (the first stamp, up to a packet late, set where the samples go on).
    // Before that, a stamp before their end is the nearer to where the
    // sound lies. A part's first stamp is where its recording's sound
    // begins, however near the end of the part before's: the samples
    // between are silence.
    const bool new_part = t->part != t->stored_part;
    if (t->stamped_inside && t->decoded_part == t->part && !untimed) {
        const int64_t off = place - t->decoded_end;
        if (off >= 0 ? off < least_gap(t, f) : !new_part && -off < least_gap(t, f))
            place = t->decoded_end;
    }
    t->decoded_part = t->part;
    t->decoded_end = place + int64_t(samples);
    t->decoded_end_left_out = 1;
    int64_t lo = 0, hi = int64_t(kFarSamples);
    part_window(c, t, t->part, &lo, &hi);
    const int64_t from = lo > place ? lo - place : 0;
    const int64_t to = hi - place < int64_t(samples) ? hi - place : int64_t(samples);
    if (to <= from)
        return;
    place += from;
    const int64_t gap = t->placed ? place - t->next_place : place;
    if (gap > int64_t(uint64_t(t->sample_rate) * kAudioMaxBufferedSeconds)) {
        if (!t->placed)
            throw std::runtime_error("Audio track " + std::to_string(t->stream_index) + " starts more than " +
                std::to_string(kAudioMaxBufferedSeconds) + " seconds after the video");
        platform::log_debug("Audio track %u: a gap of %lld samples left closed\n", t->stream_index,
            static_cast<long long>(gap));
    } else if (!t->placed || gap >= (t->stamped_inside && new_part ? 1 : least_gap(t, f))) {
        // Inside one part's sound, past its first samples, a gap is of
        // packets missing; where a part begins it is the part's own start.
        if (t->placed && from == 0 && t->part == t->stored_part && !in_pause(c, t, t->next_place, place))
            note_missing_packets(c, t, gap, f->nb_samples);
        write_silence(c, t, uint64_t(gap));
        t->next_place = place;
    }
    t->placed = 1;
    t->stored_part = t->part;
    t->decoded_end_left_out = to < int64_t(samples) ? 1 : 0;
    t->next_place += to - from;
    write_samples(c, t, planes, uint64_t(from), uint64_t(to - from));
}

// Appends `samples` samples (of the planes `planes`) where the track's next
// ones play, less those still to skip.
void store_samples(FfmpegAudioContext* c, FfmpegAudioTrack* t, const std::vector<const uint8_t*>& planes,
    uint64_t samples)
{
    t->next_place += int64_t(samples);
    uint64_t from = 0;
    if (t->skip > 0) {
        from = std::min<uint64_t>(t->skip, samples);
        t->skip -= from;
        samples -= from;
    }
    write_samples(c, t, planes, from, samples);
}

// Places the frames held of a page of an Ogg stream
// (FfmpegAudioTrack::first_page_pos) to end `end` samples from the video's
// first frame where `end_known`, else at the first one's own time, and
// stores them; where the track was placed, the time between the samples
// before and them is packets lost (as fill_gap).
void release_held(FfmpegAudioContext* c, FfmpegAudioTrack* t, bool end_known, int64_t end)
{
    t->first_page_pos = -1;
    if (t->placed) {
        int64_t place = t->next_place;
        if (end_known)
            place = end - int64_t(t->held_samples);
        else if (t->held_stamped)
            place = t->held_stamp;
        const int64_t gap = place - t->next_place;
        if (gap >= least_gap(t, t->held_frame_samples) && t->skip == 0 &&
            gap <= int64_t(uint64_t(t->sample_rate) * kAudioMaxBufferedSeconds)) {
            platform::log_debug("Audio track %u: the %llu samples of a page placed at sample %lld\n", t->stream_index,
                static_cast<unsigned long long>(t->held_samples), static_cast<long long>(place));
            note_missing_packets(c, t, gap, t->held_frame_samples);
            write_silence(c, t, uint64_t(gap));
            t->next_place = place;
        }
    } else if (end_known) {
        // Of a whole stream, the first page's own time where it agrees.
        int64_t place = end - int64_t(t->held_samples);
        if (!t->lost_at_start && t->held_stamped &&
            std::llabs(place - t->held_stamp) < least_gap(t, t->held_frame_samples))
            place = t->held_stamp;
        platform::log_debug("Audio track %u: the %llu samples of its first page read placed at sample %lld\n",
            t->stream_index, static_cast<unsigned long long>(t->held_samples), static_cast<long long>(place));
        place_track_at(c, t, place, t->held_frame_samples);
    } else if (t->held_stamped) {
        place_track_at(c, t, t->held_stamp, t->held_frame_samples);
    } else {
        t->placed = 1;
    }
    std::vector<std::vector<uint8_t>> held = std::move(t->held);
    t->held.clear();
    const uint64_t samples = t->held_samples;
    t->held_samples = 0;
    std::vector<const uint8_t*> planes;
    for (const std::vector<uint8_t>& plane : held)
        planes.push_back(plane.data());
    store_samples(c, t, planes, samples);
}

// Of an Ogg stream, holds the frame `f` while it is of the page held; a
// frame of a later page places those held to end where it begins, and is
// held in turn. False where the frame is not held.
bool hold_page(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVFrame* f)
{
    if (f->pkt_pos < 0) {
        if (t->held_samples > 0)
            release_held(c, t, false, 0);
        return false;
    }
    if (t->first_page_pos >= 0 && f->pkt_pos != t->first_page_pos) {
        int64_t begins = 0;
        const bool known = frame_place(c, t, f, false, &begins);
        release_held(c, t, known, begins);
    }
    if (t->first_page_pos < 0 && t->held_samples == 0) {
        t->first_page_pos = f->pkt_pos;
        t->held_frame_samples = f->nb_samples;
        t->held_stamped = frame_place(c, t, f, !t->placed, &t->held_stamp) ? 1 : 0;
    }
    const uint64_t most = uint64_t(t->sample_rate) * kAudioMaxBufferedSeconds;
    if (f->pkt_pos == t->first_page_pos && t->held_samples + uint64_t(f->nb_samples) <= most) {
        uint32_t samples = 0;
        const std::vector<const uint8_t*> planes = track_planes(t, f, &samples);
        t->held.resize(planes.size());
        for (size_t p = 0; p < planes.size(); ++p)
            t->held[p].insert(t->held[p].end(), planes[p], planes[p] + size_t(samples) * t->bytes_per_frame);
        t->held_samples += samples;
        return true;
    }
    // More than the ring holds: the page's frames before are stored at
    // their own time, this one after them.
    release_held(c, t, false, 0);
    return false;
}

// The end of the stream, in samples from the video's first frame, where
// FFmpeg knows it (of an Ogg stream: the granule position of its last page).
bool stream_end_place(const FfmpegAudioContext* c, const FfmpegAudioTrack* t, int64_t* place)
{
    const AVStream* st = c->format->streams[t->stream_index];
    if (std::isnan(c->video_start) || st->duration == AV_NOPTS_VALUE || st->start_time == AV_NOPTS_VALUE ||
        t->time_base.num <= 0 || t->time_base.den <= 0)
        return false;
    const double end = double(st->start_time + st->duration) * av_q2d(t->time_base) - c->video_start;
    const double samples = std::round(end * double(t->sample_rate));
    if (!(std::fabs(samples) < 9e18))
        return false;
    *place = int64_t(samples);
    return true;
}

// Of an Ogg stream whose last page was lost, the span from the end of its
// sound to the file's end (as FFmpeg states it: its pictures' end) is
// packets passed over, played as silence.
void fill_lost_end(FfmpegAudioContext* c, FfmpegAudioTrack* t)
{
    const AVFormatContext* f = c->format;
    if (!t->end_lost || !t->placed || std::isnan(c->video_start) || f->duration == AV_NOPTS_VALUE ||
        f->duration <= 0)
        return;
    const double start = f->start_time != AV_NOPTS_VALUE ? double(f->start_time) / AV_TIME_BASE : 0.0;
    const double end = std::round((start + double(f->duration) / AV_TIME_BASE - c->video_start) *
        double(t->sample_rate));
    if (!(std::fabs(end) < 9e18))
        return;
    const int64_t gap = int64_t(end) - t->next_place;
    if (gap < least_gap(t, t->last_frame_samples) || t->skip > 0 ||
        gap > int64_t(uint64_t(t->sample_rate) * kAudioMaxBufferedSeconds))
        return;
    note_missing_packets(c, t, gap, t->last_frame_samples);
    write_silence(c, t, uint64_t(gap));
    t->next_place = int64_t(end);
}

void store_decoded(FfmpegAudioContext* c, FfmpegAudioTrack* t)
{
    const AVFrame* f = t->frame;
    if (f->nb_samples <= 0) {
        platform::log_warning("Warning : empty frame\n");
        return;
    }
    t->frame_samples_before = t->last_frame_samples;
    t->last_frame_samples = f->nb_samples;
    if (c->joins.video >= 0) {
        store_joined(c, t);
        return;
    }
    if (c->ogg && hold_page(c, t, f))
        return;
    if (!t->placed)
        place_track(c, t, f);
    else
        fill_gap(c, t, f);
    uint32_t samples = 0;
    const std::vector<const uint8_t*> planes = track_planes(t, f, &samples);
    store_samples(c, t, planes, samples);
}

// The time of a packet, in seconds from the video's first frame (from the
// track's own start without video), negative before it; 0 where it has
// none.
double packet_offset(const FfmpegAudioContext* c, const FfmpegAudioTrack* t, const AVPacket* packet)
{
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (pts == AV_NOPTS_VALUE || t->time_base.num <= 0 || t->time_base.den <= 0)
        return 0;
    const double start = !std::isnan(c->video_start) ? c->video_start
        : t->start_time != AV_NOPTS_VALUE           ? double(t->start_time) * av_q2d(t->time_base)
                                                    : 0;
    return double(pts) * av_q2d(t->time_base) - start;
}

// The same, 0 before the video's first frame.
double packet_seconds(const FfmpegAudioContext* c, const FfmpegAudioTrack* t, const AVPacket* packet)
{
    return std::max(0.0, packet_offset(c, t, packet));
}

// Whether the packet of MPEG audio begins inside a frame: its first bytes
// are no header of the track's kind (the tail of a frame cut off, or bytes
// FFmpeg's parser gave out after such a tail, led astray by it).
bool begins_inside_frame(const FfmpegAudioTrack* t, const AVPacket* packet)
{
    MpegAudioHeader h;
    return t->mpeg_audio && packet != nullptr && packet->data != nullptr &&
        !(packet->size >= 4 && mpeg_audio_header(packet->data, &h) && h.kind == t->mpeg_kind);
}

// A packet the decoder refuses (damaged bytes inside a readable file) is
// passed over: the next frame's time leaves its span silent (fill_gap).
void pass_over(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVPacket* packet, double seconds, int error,
    double span = 0.0)
{
    platform::log_debug("Audio track %u: damaged packet at %.3f s passed over (%d)\n", t->stream_index, seconds, error);
    t->refused_leftover = 0;
    // Of joined recordings, a packet outside where its part's sound plays
    // is not heard, and no damage. A part cut inside a frame begins with
    // the frame's tail, which FFmpeg times as a whole frame and may reach
    // past where the part's pictures begin: refused before any frame of
    // its part decoded, a packet that begins before them is that tail. So
    // is one that begins after them, where the muxer laid the part's sound
    // behind its pictures, that begins inside a frame (MPEG audio, whose
    // frames begin with a header). So are those refused after it, before a
    // frame decodes, that are timed by counting from it (decode_counted):
    // FFmpeg's parser, led astray by the tail (MP3: a false header in it),
    // gives out the frames after it as packets no decoder takes, each
    // counted as one frame, and the count moved by the frames it fell
    // behind may put them past that start. Once a frame of the part has
    // decoded, a refused packet is damage, wherever it begins.
    if (c->joined && !std::isnan(c->video_start) && t->sample_rate > 0) {
        int64_t lo = 0, hi = 0;
        part_window(c, t, t->part, &lo, &hi);
        const double rate = double(t->sample_rate);
        // (The file's first part, or a recording alone, leads while no
        // frame at all has decoded; its packet that begins before the
        // video's first frame begins before its pictures.)
        const bool leads_file = c->joins.video >= 0 && t->decoded_part < 0;
        const bool leads_part = (t->part >= 0 && t->decoded_part != t->part) || leads_file;
        const double begins = packet != nullptr && leads_file ? packet_offset(c, t, packet) : seconds;
        if ((seconds + span) * rate <= double(lo) ||
            (leads_part &&
                (begins * rate < double(lo) || t->counting_from_leftover || begins_inside_frame(t, packet))) ||
            seconds * rate >= double(hi)) {
            platform::log_debug("Audio track %u: the packet lies outside its part's sound\n", t->stream_index);
            t->refused_leftover = 1;
            return;
        }
    }
    if (c->damage)
        source_damage_add(c->damage, seconds);
}

// Receives what the decoder made of the packet at `packet_time` seconds
// (negative: the end of the stream, whose errors are failures); the error
// where the decoder refused the packet, else 0.
int receive_all(FfmpegAudioContext* c, FfmpegAudioTrack* t, double packet_time)
{
    for (;;) {
        const int ret = avcodec_receive_frame(t->codec_context, t->frame);
        if (ret == AVERROR(EAGAIN))
            return 0;
        if (ret == AVERROR_EOF) {
            platform::log_debug("Decoding EOF\n");
            return 0;
        }
        if (ret < 0 && packet_time >= 0 && ret != AVERROR(ENOMEM))
            return ret;
        if (ret < 0) {
            platform::log_debug("Decoding error for track : %u : %d\n", t->stream_index, ret);
            throw std::runtime_error("Fail to decode audio data");
        }
        store_decoded(c, t);
        av_frame_unref(t->frame);
    }
}

// Sends the packet's first `bytes` alone and receives what they decode to;
// the error where the decoder refused them, else 0.
int decode_lead(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVPacket* packet, int bytes, double time)
{
    AVPacket* lead = av_packet_alloc();
    if (lead == nullptr || av_new_packet(lead, bytes) < 0) {
        av_packet_free(&lead);
        throw std::bad_alloc();
    }
    std::memcpy(lead->data, packet->data, static_cast<size_t>(bytes));
    int refused = av_packet_copy_props(lead, packet);
    if (refused == 0)
        refused = avcodec_send_packet(t->codec_context, lead);
    av_packet_free(&lead);
    if (refused == AVERROR(ENOMEM))
        throw std::bad_alloc();
    if (refused == 0)
        refused = receive_all(c, t, time);
    if (refused == 0)
        platform::log_debug("Audio track %u: the first %d bytes of the packet at %.3f s decoded, the %d after them "
                            "passed over\n", t->stream_index, bytes, time, packet->size - bytes);
    return refused;
}

// FFmpeg's parser of a codec whose frames it finds by their headers (AC-3)
// ends a frame where the next header begins: at a join, the last frame of
// the part before goes out with the bytes after it up to the next part's
// first header (the tail of a frame cut off), and the decoder refuses the
// whole. The bytes of such a packet its own frame holds, where its header
// tells them (AC-3: one frame a packet; E-AC-3 packs several, left whole),
// else the packet's own size: sent whole and refused, the decoder would
// already have moved on from the frame's bytes and make it again wrongly.
int own_frame_bytes(const FfmpegAudioContext* c, const FfmpegAudioTrack* t, const AVPacket* packet)
{
    uint8_t bitstream = 0;
    uint16_t frame = 0;
    if (c->joined && t->codec_context->codec_id == AV_CODEC_ID_AC3 && packet->data != nullptr &&
        av_ac3_parse_header(packet->data, size_t(packet->size), &bitstream, &frame) == 0 && bitstream <= 10 &&
        frame > 0 && frame < packet->size)
        return frame;
    return packet->size;
}

// Of a transport or program stream, a refused packet longer than the
// packet decoded whole before it is decoded again at that length: where
// that decodes, its first frame is heard and the bytes after it are no
// damage.
bool decode_leading_frame(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVPacket* packet, double time)
{
    if (!c->joined || packet == nullptr || t->packet_bytes <= 0 || packet->size <= t->packet_bytes)
        return false;
    return decode_lead(c, t, packet, t->packet_bytes, time) == 0;
}

// Decodes the packet (null: the end of the stream); false where the decoder
// refused it and it was passed over.
bool decode_packet(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVPacket* packet)
{
    // The first packet of a later part of joined recordings: MP3's decoder
    // forgets the bytes of the recording before, on which the part's first
    // frames would draw (as where that recording begins the file, those
    // frames decode to what they hold alone).
    if (t->reservoir && c->joined && packet != nullptr && t->part >= 0) {
        if (t->sent_part >= 0 && t->part != t->sent_part)
            avcodec_flush_buffers(t->codec_context);
        t->sent_part = t->part;
    }
    const double time = packet ? packet_seconds(c, t, packet) : -1;
    const int own = packet ? own_frame_bytes(c, t, packet) : 0;
    if (packet != nullptr && own < packet->size) {
        const int refused = decode_lead(c, t, packet, own, time);
        if (refused == 0) {
            t->packet_bytes = own;
            return true;
        }
        pass_over(c, t, packet, time, refused);
        return false;
    }
    const int ret = avcodec_send_packet(t->codec_context, packet);
    // Whatever the decoder finds wrong in a packet (invalid data, a feature
    // it lacks: damaged bytes read as one), short of memory, is passed over.
    const bool refused_sent = ret < 0 && packet && ret != AVERROR(ENOMEM) && ret != AVERROR(EAGAIN);
    if (ret < 0 && !refused_sent && !(packet == nullptr && ret == AVERROR_EOF)) {
        platform::log_error("Fail to send audio data : %d\n", ret);
        throw std::runtime_error("Fail to send audio data");
    }
    const int refused = refused_sent ? ret : receive_all(c, t, time);
    if (refused == 0) {
        if (packet != nullptr)
            t->packet_bytes = packet->size;
        return true;
    }
    if (decode_leading_frame(c, t, packet, time))
        return true;
    const double span = refused_sent && packet->duration > 0 && t->time_base.den > 0
        ? double(packet->duration) * av_q2d(t->time_base) : 0.0;
    pass_over(c, t, packet, time, refused, span);
    return false;
}

// Moves the packet's times by `by` ticks.
void move_packet(AVPacket* packet, int64_t by)
{
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += by;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += by;
}

// Shifts a packet of a transport or program stream where recordings were
// joined: by its part's pictures' shift where the part is known, else
// following the track's packets before. Another container whose times go
// back holds one recording: its sound follows its own packets before,
// unbroken, whatever the pictures' stretches do (an MP4's sound keeps its
// clock while its pictures' times step back; a Matroska file's steps back
// with them, at its own packet).
void take_joined_packet(FfmpegAudioContext* c, FfmpegAudioTrack* t, AVPacket* packet)
{
    // A stretch whose own times do not tell where it begins (JoinMap::splits).
    if (c->joined && t->stream_index < c->joins.splits.size() && packet->pos >= 0 &&
        (packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE)) {
        const std::vector<int64_t>& splits = c->joins.splits[t->stream_index];
        if (t->next_split < splits.size() && packet->pos >= splits[t->next_split]) {
            t->joins.begin_part();
            ++t->next_split;
        }
    }
    int64_t by = t->joins.shift(packet->pts, packet->dts, packet->duration);
    if (c->joins.video >= 0 && c->joined) {
        t->part = c->joins.part_of(int(t->stream_index), t->joins.part());
        if (t->part >= 0)
            by = c->joins.shift_of(t->part, t->time_base.num, t->time_base.den);
    }
    move_packet(packet, by);
}

// The most packets held while their times are counted from a refused one.
constexpr size_t kMostCountedHeld = 64;

// The whole frames of `step` ticks (in ticks) by which packets counted on to
// one at `last_pts` fall behind or run ahead of `next`, the packet after
// them with a time of its own, to within a millisecond; 0 where it shows
// none.
int64_t whole_frames_off(const FfmpegAudioTrack* t, int64_t last_pts, int64_t step, const AVPacket* next)
{
    if (next == nullptr || next->pts == AV_NOPTS_VALUE || last_pts == AV_NOPTS_VALUE || step <= 0 ||
        t->time_base.num <= 0)
        return 0;
    const int64_t gap = next->pts - (last_pts + step);
    const int64_t frames = (gap + (gap < 0 ? -1 : 1) * (step / 2)) / step;
    const int64_t tolerance = av_rescale(1, t->time_base.den, int64_t(t->time_base.num) * 1000); // 1 ms
    return frames != 0 && std::llabs(frames) <= kCountedFramesOff && std::llabs(gap - frames * step) <= tolerance
        ? frames * step
        : 0;
}

// Decodes the packets held (counting_from_refused), moved by the whole
// frames their count fell behind or ran ahead where `next`, the packet after
// them with a time of its own, shows it; `next` null: as they are.
void decode_counted(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVPacket* next)
{
    t->counting_from_refused = 0;
    std::vector<AVPacket*> held = std::move(t->counted);
    t->counted.clear();
    const AVPacket* last = held.empty() ? nullptr : held.back();
    const int64_t by = last == nullptr ? 0 : whole_frames_off(t, last->pts, last->duration, next);
    if (by != 0)
        platform::log_debug("Audio track %u: %zu packets timed from a refused one moved by %lld\n", t->stream_index,
            held.size(), static_cast<long long>(by));
    // The packets decode in the part counted from, and the leftover the
    // count began from (pass_over) holds while they do; both end with them,
    // whichever way.
    const int part = t->part;
    t->part = t->counting_part;
    const auto end_count = [&] {
        t->part = part;
        t->counting_from_leftover = 0;
    };
    try {
        for (AVPacket*& p : held) {
            move_packet(p, by);
            decode_packet(c, t, p);
            av_packet_free(&p);
        }
    } catch (...) {
        for (AVPacket*& p : held)
            av_packet_free(&p);
        end_count();
        throw;
    }
    end_count();
}

// A part whose first packets the decoder refuses (a recording cut inside a
// frame begins with the frame's tail; MP3's parser gives the tail out with
// the whole frames after it as one packet; MP2's gives it out in pieces,
// each counted as a frame) has the packets after them timed by FFmpeg
// counting from that one: those frames are timed early, or late, until a
// packet of the part comes with a time of its own (of its packet in the
// file). They are held until then (at most kMostCountedHeld) and moved by
// the whole frames that time shows them off; false where the packet is not
// held.
bool hold_counted(FfmpegAudioContext* c, FfmpegAudioTrack* t, AVPacket* packet)
{
    if (!t->counting_from_refused)
        return false;
    const bool own = packet->pos >= 0 && packet->pts != AV_NOPTS_VALUE;
    if (!own && t->part == t->counting_part && t->counted.size() < kMostCountedHeld) {
        AVPacket* held = av_packet_clone(packet);
        if (held == nullptr)
            throw std::bad_alloc();
        t->counted.push_back(held);
        return true;
    }
    decode_counted(c, t, own && t->part == t->counting_part ? packet : nullptr);
    return false;
}

// Takes a packet of the track as read (take_joined_packet placed it in its
// part): held while its time is counted from a refused one, else decoded.
void take_packet(FfmpegAudioContext* c, FfmpegAudioTrack* t, AVPacket* packet)
{
    if (!hold_counted(c, t, packet) && !decode_packet(c, t, packet) && c->joined && t->part >= 0 &&
        t->decoded_part != t->part) {
        t->counting_from_refused = 1;
        t->counting_part = t->part;
        t->counting_from_leftover = t->refused_leftover;
    }
}

// Held bytes past the last frame split, and held bytes in all, beyond which
// splitting stops and the packets are taken as read: more than a few of the
// longest frames without one of the track's kind is a stream of another
// kind; FFmpeg's parser back in step comes within a few seconds.
constexpr size_t kMostUnsplitBytes = 16384;
constexpr size_t kMostSplitBytes = size_t(1) << 20;

// The packet's length in the track's time base, by its own header where it
// has none.
int64_t split_packet_duration(const FfmpegAudioTrack* t, const AVPacket* p)
{
    MpegAudioHeader h;
    if (p->duration > 0 || p->size < 4 || !mpeg_audio_header(p->data, &h))
        return p->duration;
    return av_rescale_q(h.samples, AVRational{1, int(t->sample_rate)}, t->time_base);
}

// Decodes the frames split again and timed (HeldSplit::timed), moved by the
// whole frames their count falls behind or runs ahead where `next`, the
// packet after them with a time of its own, shows it (FFmpeg's parser,
// back in step, may stamp the frames after its first a frame on).
void decode_split(FfmpegAudioContext* c, FfmpegAudioTrack* t, const AVPacket* next)
{
    HeldSplit held = std::move(t->split);
    t->split = HeldSplit{};
    const AVPacket* last = held.timed.empty() ? nullptr : held.timed.back();
    const int64_t by = last == nullptr ? 0 : whole_frames_off(t, last->pts, split_packet_duration(t, last), next);
    platform::log_debug("Audio track %u: %zu packets split again decoded, moved by %lld\n", t->stream_index,
        held.timed.size(), static_cast<long long>(by));
    try {
        for (size_t i = 0; i < held.timed.size(); ++i) {
            AVPacket* p = held.timed[i];
            move_packet(p, by);
            take_joined_packet(c, t, p);
            take_packet(c, t, p);
            av_packet_free(&p);
        }
    } catch (...) {
        for (AVPacket*& p : held.timed)
            av_packet_free(&p);
        throw;
    }
}

// Of packets held where FFmpeg's parser took false frames and frames of the
// track's kind were split: with `next`, the packet after them with a time of
// its own, the frames are timed back from it (HeldSplit::timed); without
// (the stream ended first) they are left out, their span silent, as the
// part's start is.
void time_split(FfmpegAudioTrack* t, const AVPacket* next)
{
    HeldSplit& s = t->split;
    s.positions.clear();
    for (AVPacket*& p : s.packets) {
        s.positions.push_back(p->pos);
        av_packet_free(&p);
    }
    s.packets.clear();
    if (next == nullptr) {
        platform::log_debug("Audio track %u: %zu frames split again left out, none after them timed\n",
            t->stream_index, s.frames.size());
        t->split = HeldSplit{};
        return;
    }
    platform::log_debug("Audio track %u: %zu frames split again, timed back from %lld\n", t->stream_index,
        s.frames.size(), static_cast<long long>(next->pts));
    int64_t after = 0; // samples from a frame's start to `next`
    for (const MpegAudioFrame& f : s.frames)
        after += f.samples;
    const AVRational rate{1, int(t->sample_rate)};
    for (const MpegAudioFrame& f : s.frames) {
        AVPacket* p = av_packet_alloc();
        if (p == nullptr || av_new_packet(p, f.bytes) < 0) {
            av_packet_free(&p);
            throw std::bad_alloc();
        }
        std::memcpy(p->data, s.bytes.data() + f.offset, size_t(f.bytes));
        p->stream_index = next->stream_index;
        p->pts = p->dts = next->pts - av_rescale_q(after, rate, t->time_base);
        p->duration = av_rescale_q(f.samples, rate, t->time_base);
        const size_t in = size_t(std::upper_bound(s.starts.begin(), s.starts.end(), f.offset) - s.starts.begin()) - 1;
        p->pos = s.positions[in];
        after -= f.samples;
        s.timed.push_back(p);
    }
    s.frames_timed = s.timed.size();
    s.starts.clear();
    s.positions.clear();
    s.bytes = std::vector<uint8_t>();
    s.frames.clear();
    s.at = 0;
    s.foreign = 0;
    s.own_header = 0;
}

// Takes the packets held as read.
void take_split_as_read(FfmpegAudioContext* c, FfmpegAudioTrack* t, bool off)
{
    HeldSplit held = std::move(t->split);
    t->split = HeldSplit{};
    try {
        for (AVPacket* p : held.packets) {
            take_joined_packet(c, t, p);
            take_packet(c, t, p);
        }
    } catch (...) {
        for (AVPacket*& p : held.packets)
            av_packet_free(&p);
        throw;
    }
    for (AVPacket*& p : held.packets)
        av_packet_free(&p);
    t->split.off = off ? 1 : 0;
}

// Ends the holding, whatever its stage, where no packet with a time of its
// own follows: the stream ended.
void finish_split(FfmpegAudioContext* c, FfmpegAudioTrack* t)
{
    if (!t->split.timed.empty()) {
        decode_split(c, t, nullptr);
    } else if (!t->split.packets.empty()) {
        if (t->split.foreign && !t->split.frames.empty())
            time_split(t, nullptr);
        else
            take_split_as_read(c, t, false);
    }
}

// Whether the held packets with a time of their own lie about where the
// frames split, timed back from `next`, put them (FFmpeg stamps a false
// frame with the time of the stream's packet it begins in): not across a
// join, whose clocks lie apart.
bool split_in_step(const FfmpegAudioTrack* t, const AVPacket* next)
{
    const HeldSplit& s = t->split;
    int64_t samples = 0;
    for (const MpegAudioFrame& f : s.frames)
        samples += f.samples;
    const int64_t second = av_rescale_q(1, AVRational{1, 1}, t->time_base);
    const int64_t from = next->pts - av_rescale_q(samples, AVRational{1, int(t->sample_rate)}, t->time_base) - second;
    return std::all_of(s.packets.begin(), s.packets.end(), [&](const AVPacket* p) {
        return p->pos < 0 || p->pts == AV_NOPTS_VALUE || (p->pts >= from && p->pts <= next->pts + second);
    });
}

// Of MPEG audio of a transport or program stream (HeldSplit): holds the
// packet, as read, while the bytes are split again; false where it is not
// held. A packet that begins where a frame split ends, a frame of the
// track's kind whole and with a time of its own, ends the splitting; the
// frames split are held with it until the next packet with a time of its
// own.
bool hold_split(FfmpegAudioContext* c, FfmpegAudioTrack* t, AVPacket* packet)
{
    if (!t->mpeg_audio || packet->size < 0)
        return false;
    HeldSplit& s = t->split;
    const bool own = packet->pos >= 0 && packet->pts != AV_NOPTS_VALUE;
    if (!s.timed.empty()) {
        if (own) {
            decode_split(c, t, packet);
            return false;
        }
        if (s.timed.size() >= s.frames_timed + kMostCountedHeld) {
            decode_split(c, t, nullptr);
            return false;
        }
        AVPacket* kept = av_packet_clone(packet);
        if (kept == nullptr)
            throw std::bad_alloc();
        s.timed.push_back(kept);
        return true;
    }
    MpegAudioHeader h;
    const bool header = packet->size >= 4 && mpeg_audio_header(packet->data, &h);
    const bool whole = header && h.kind == t->mpeg_kind && h.bytes == packet->size;
    if (s.packets.empty()) {
        if (whole)
            s.off = 0;
        if (whole || s.off)
            return false;
    }
    const size_t begins = s.bytes.size();
    s.bytes.insert(s.bytes.end(), packet->data, packet->data + packet->size);
    s.at = split_mpeg_audio(s.bytes.data(), s.bytes.size(), s.at, t->mpeg_kind, false, &s.frames);
    // Splitting waits at the packet's header: the frame before it ends there.
    if (whole && s.at == begins && own) {
        s.bytes.resize(begins);
        // FFmpeg's parser took false frames where a held packet began with
        // a header of another kind, or where none began with a header of
        // the track's kind while whole frames of it lie among their bytes
        // (led astray by a false header in the tail of a frame cut off, it
        // gives out pieces no decoder takes).
        const bool astray = s.foreign || !s.own_header;
        if (!astray || s.frames.empty() || !split_in_step(t, packet)) {
            take_split_as_read(c, t, false);
            return false;
        }
        time_split(t, packet);
        AVPacket* kept = av_packet_clone(packet);
        if (kept == nullptr)
            throw std::bad_alloc();
        s.timed.push_back(kept);
        return true;
    }
    AVPacket* kept = av_packet_clone(packet);
    if (kept == nullptr)
        throw std::bad_alloc();
    s.packets.push_back(kept);
    s.starts.push_back(begins);
    if (header && !(h.kind == t->mpeg_kind))
        s.foreign = 1;
    if (header && h.kind == t->mpeg_kind)
        s.own_header = 1;
    if ((s.bytes.size() - s.at > kMostUnsplitBytes && s.frames.empty()) || s.bytes.size() > kMostSplitBytes)
        take_split_as_read(c, t, true);
    return true;
}

void fill_track(FfmpegAudioContext* c, FfmpegAudioTrack* t, uint64_t wanted)
{
    while (t->buffered < wanted && !c->end_of_input) {
        const int ret = av_read_frame(c->format, c->packet);
        // A packet the file does not hold whole ends the input: the file was
        // cut there. A transport or program stream flags damaged packets
        // inside it too (a break in its continuity, recordings joined): such
        // a packet is left out, its span silent, and the end of the file
        // ends the input.
        const bool flagged = ret >= 0 && (c->packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        if (flagged && c->joined) {
            platform::log_debug("Audio packet at %lld damaged: left out\n", static_cast<long long>(c->packet->pos));
            av_packet_unref(c->packet);
            continue;
        }
        const bool cut = flagged;
        if (cut) {
            platform::log_debug("Audio packet at %lld cut short by the end of the file\n",
                static_cast<long long>(c->packet->pos));
            av_packet_unref(c->packet);
        }
        if (ret < 0 || cut) {
            c->end_of_input = 1;
            for (FfmpegAudioTrack& other : c->tracks) {
                finish_split(c, &other);
                if (other.counting_from_refused)
                    decode_counted(c, &other, nullptr);
                decode_packet(c, &other, nullptr);
                // Sound of one page only, the stream's last: it ends where
                // the stream does.
                if (other.held_samples > 0) {
                    int64_t end = 0;
                    const bool known = stream_end_place(c, &other, &end);
                    release_held(c, &other, known, end);
                }
                fill_lost_end(c, &other);
            }
            return;
        }
        if (c->packet->stream_index < 0) {
            platform::log_warning("WARNING : Invalid packet : %d\n", c->packet->stream_index);
        } else if (FfmpegAudioTrack* owner = find_track(c, static_cast<uint32_t>(c->packet->stream_index))) {
            try {
                if (!hold_split(c, owner, c->packet)) {
                    take_joined_packet(c, owner, c->packet);
                    take_packet(c, owner, c->packet);
                }
            } catch (...) {
                av_packet_unref(c->packet);
                throw;
            }
        }
        av_packet_unref(c->packet);
    }
}

void take_samples(FfmpegAudioTrack* t, AudioFrame* frame, uint64_t n)
{
    uint32_t readable = 0;
    multi_plane_ring_buffer_get_readable(&t->ring, &readable, t->plane_pointers.data());
    uint64_t m = t->buffered < n ? t->buffered : n;
    if (readable != t->buffered) {
        platform::log_warning("Warning track sample count mismatch (%u ; %llu)\n", readable,
            static_cast<unsigned long long>(t->buffered));
        if (m > readable)
            m = readable;
    }
    if (m == 0)
        return;
    for (uint32_t p = 0; p < ring_plane_count(*t); ++p)
        std::memcpy(frame->planes[p] + static_cast<size_t>(frame->sample_count) * t->bytes_per_frame,
            t->plane_pointers[p], static_cast<size_t>(m) * t->bytes_per_frame);
    multi_plane_ring_buffer_advance_read(&t->ring, static_cast<uint32_t>(m));
    t->buffered -= m;
    frame->sample_count += static_cast<uint32_t>(m);
}

void ffmpeg_audio_read(void* context, AudioFrame* frame, uint32_t key)
{
    auto* c = static_cast<FfmpegAudioContext*>(context);
    FfmpegAudioTrack* t = find_track(c, key);
    if (!t)
        throw std::runtime_error("Invalid audio track index");
    if (frame->channels != t->channels)
        throw std::runtime_error("Invalid channels");
    if (frame->frequency != t->sample_rate)
        throw std::runtime_error("Invalid freq");
    if (frame->planar != t->planar)
        throw std::runtime_error("Invalid planar mode");
    if (frame->codec != t->codec)
        throw std::runtime_error("Invalid pcm fmt");
    if (frame->capacity < t->samples_per_block)
        throw std::runtime_error("Not enough space out f (ff)");
    audio_frame_clear_silence_flags(frame);
    frame->sample_count = 0;
    take_samples(t, frame, t->samples_per_block);
    if (frame->sample_count < t->samples_per_block && !c->end_of_input) {
        fill_track(c, t, t->samples_per_block - frame->sample_count);
        take_samples(t, frame, t->samples_per_block - frame->sample_count);
    }
    audio_frame_fill_silence(frame);
}

PcmCodec codec_of_sample_format(int f)
{
    if (f < 0)
        throw std::runtime_error("Invalid audio track fmt");
    if (f > AV_SAMPLE_FMT_S64P)
        throw std::runtime_error("unknown audio fmt");
    switch (static_cast<AVSampleFormat>(f)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P: return PcmCodec_U8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return PcmCodec_S16LE;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: return PcmCodec_S32LE;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: return PcmCodec_F32LE;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: return PcmCodec_F64LE;
    default: throw std::runtime_error("Unsupported S64");
    }
}

void open_ffmpeg_track(FfmpegAudioContext* c, FfmpegAudioTrack* t, uint32_t index, uint32_t seconds)
{
    if (index >= c->format->nb_streams)
        throw std::runtime_error("Invalid audio track num");
    AVStream* st = c->format->streams[index];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        throw std::runtime_error("Invalid audio track");
    st->discard = AVDISCARD_DEFAULT;
    t->stream_index = index;
    t->channels = static_cast<uint32_t>(st->codecpar->ch_layout.nb_channels);
    t->sample_rate = static_cast<uint32_t>(st->codecpar->sample_rate);
    if (t->channels == 0 || t->sample_rate == 0)
        throw std::runtime_error("Invalid audio track");
    // Blocks hold whole seconds: a header's rate sizes them.
    const std::string limit = audio_format_limit_text(t->channels, t->sample_rate);
    if (!limit.empty())
        throw std::runtime_error(limit + ". File : " + (c->format->url ? c->format->url : ""));
    t->samples_per_block = static_cast<uint64_t>(seconds) * t->sample_rate;
    t->sample_format = ffmpeg_decoded_sample_format(st->codecpar);
    t->codec = codec_of_sample_format(t->sample_format);
    t->bytes_per_sample = static_cast<uint32_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(t->sample_format)));
    t->planar = (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(t->sample_format)) || t->channels == 1) ? 1 : 0;
    t->bytes_per_frame = t->planar ? t->bytes_per_sample : t->bytes_per_sample * t->channels;
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder)
        throw std::runtime_error("Can't find audio decoder");
    t->codec_context = avcodec_alloc_context3(decoder);
    if (!t->codec_context)
        throw std::bad_alloc();
    avcodec_parameters_to_context(t->codec_context, st->codecpar);
    t->codec_context->pkt_timebase = st->time_base;
    t->time_base = st->time_base;
    t->start_time = st->start_time;
    if (ffmpeg_joined_container(c->format)) {
        t->joins = StreamJoins(st->time_base.num, st->time_base.den);
        t->stamped_inside = st->codecpar->codec_id >= AV_CODEC_ID_FIRST_AUDIO &&
            st->codecpar->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
        t->reservoir = st->codecpar->codec_id == AV_CODEC_ID_MP3 ? 1 : 0;
        const AVCodecID id = st->codecpar->codec_id;
        const int layer = id == AV_CODEC_ID_MP1 ? 1 : id == AV_CODEC_ID_MP2 ? 2 : id == AV_CODEC_ID_MP3 ? 3 : 0;
        t->mpeg_audio = mpeg_audio_kind(layer, int(t->sample_rate), &t->mpeg_kind) ? 1 : 0;
    }
    else if (c->joins.video >= 0)
        t->joins = StreamJoins(st->time_base.num, st->time_base.den, false, JoinSteps::Back);
    const int ret = avcodec_open2(t->codec_context, decoder, nullptr);
    if (ret < 0) {
        platform::log_debug("Can't open audio decoder (%d)\n", ret);
        throw std::runtime_error("Can't open audio decoder");
    }
    t->capacity = static_cast<uint64_t>(t->sample_rate) * 60;
    multi_plane_ring_buffer_create(c->soundio, &t->ring, ring_plane_count(*t), t->sample_rate,
        static_cast<uint32_t>(t->capacity), t->bytes_per_frame);
    t->plane_pointers.assign(ring_plane_count(*t), nullptr);
    t->frame = av_frame_alloc();
    if (!t->frame)
        throw std::bad_alloc();
}

// ---------------------------------------------------------------------------
// Movie PCM.

// A track's reading, in samples of the output: `next` the next one, `end`
// the end; the track's own sample k plays at k + lead (its edit list places
// it against the video's first frame), silence around it.
struct MovPcmTrackState {
    uint64_t next = 0, end = 0, samples_per_block = 0;
    int64_t lead = 0;
    uint64_t total = 0; // the track's own samples
    PcmCodec codec = PcmCodec_None;
    uint32_t sample_rate = 0, channels = 0;
    uint32_t bytes_per_frame = 0;
};

struct MovPcmContext {
    MovReader reader;
    std::vector<MovPcmTrackState> tracks;
};

void check_interleaved_frame(const AudioFrame* frame, uint32_t channels, uint32_t rate, PcmCodec codec,
    uint64_t block, const char* space_message)
{
    if (frame->channels != channels)
        throw std::runtime_error("Invalid channels");
    if (frame->frequency != rate)
        throw std::runtime_error("Invalid freq");
    if (frame->plane_count != 1)
        throw std::runtime_error("Invalid planar");
    if (frame->codec != codec)
        throw std::runtime_error("Invalid pcm fmt");
    if (frame->capacity < block)
        throw std::runtime_error(space_message);
}

void mov_pcm_read(void* context, AudioFrame* frame, uint32_t t)
{
    auto* c = static_cast<MovPcmContext*>(context);
    if (t >= c->tracks.size())
        throw std::runtime_error("Invalid track num");
    MovPcmTrackState& s = c->tracks[t];
    check_interleaved_frame(frame, s.channels, s.sample_rate, s.codec, s.samples_per_block,
        "Not enough space out f mov pcm");
    audio_frame_clear_silence_flags(frame);
    frame->sample_count = 0;
    uint64_t block = std::min(s.samples_per_block, s.end > s.next ? s.end - s.next : 0);
    // Before the track's first sample plays.
    if (block > 0 && int64_t(s.next) < s.lead) {
        const uint64_t n = std::min(block, uint64_t(s.lead - int64_t(s.next)));
        std::memset(frame->planes[0], s.codec == PcmCodec_U8 ? 0x80 : 0, static_cast<size_t>(n) * s.bytes_per_frame);
        s.next += n;
        block -= n;
        frame->sample_count = static_cast<uint32_t>(n);
    }
    const int64_t own = int64_t(s.next) - s.lead;
    if (block > 0 && own < int64_t(s.total)) {
        const uint64_t n = std::min(block, s.total - uint64_t(own));
        const uint64_t got = mov_reader_read_audio(&c->reader,
            frame->planes[0] + static_cast<size_t>(frame->sample_count) * s.bytes_per_frame, t, uint64_t(own), n);
        if (got != n)
            platform::log_warning("WARNING : Invalid mov pcm read : %llu (expected : %llu)\n", static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(n));
        s.next += n;
        frame->sample_count += static_cast<uint32_t>(got < n ? got : n);
    }
    audio_frame_fill_silence(frame);
}

void mov_pcm_setup(void* context, AudioFrameArray* frames, uint32_t max_tracks)
{
    auto* c = static_cast<MovPcmContext*>(context);
    const uint32_t n = static_cast<uint32_t>(c->tracks.size()) < max_tracks ? static_cast<uint32_t>(c->tracks.size())
                                                                           : max_tracks;
    if (n == 0)
        throw std::runtime_error("No out audio track");
    audio_frame_array_alloc(frames, n);
    for (uint32_t i = 0; i < n; ++i) {
        const MovPcmTrackState& s = c->tracks[i];
        audio_frame_alloc(frames->frames[i], s.codec, s.channels, s.sample_rate, 0,
            static_cast<uint32_t>(s.samples_per_block));
    }
}

void mov_pcm_close(void* context)
{
    auto* c = static_cast<MovPcmContext*>(context);
    if (!c)
        return;
    mov_reader_close(&c->reader);
    delete c;
}

// ---------------------------------------------------------------------------
// WAV.

struct WavContext {
    WavReader reader;
    uint64_t next = 0, end = 0, samples_per_block = 0;
    PcmCodec codec = PcmCodec_None;
};

void wav_read(void* context, AudioFrame* frame, uint32_t)
{
    auto* c = static_cast<WavContext*>(context);
    if (frame->channels != c->reader.channels) {
        platform::log_error("ERR : Invalid channels out frame input wav : %d (expected : %d)\n", static_cast<int>(frame->channels),
            static_cast<int>(c->reader.channels));
        throw std::runtime_error("Invalid channels input wav");
    }
    check_interleaved_frame(frame, c->reader.channels, c->reader.sample_rate, c->codec, c->samples_per_block,
        "Not enough space out f wav");
    audio_frame_clear_silence_flags(frame);
    frame->sample_count = 0;
    if (c->next < c->end) {
        const uint64_t n = c->end - c->next < c->samples_per_block ? c->end - c->next : c->samples_per_block;
        const uint64_t got = wav_reader_read_samples(&c->reader, frame->planes[0], c->next, n);
        if (got != n)
            platform::log_warning("WARNING : Invalid wav read : %llu (expected : %llu)\n", static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(n));
        c->next += n;
        frame->sample_count = static_cast<uint32_t>(got < n ? got : n);
    }
    audio_frame_fill_silence(frame);
}

void wav_setup(void* context, AudioFrameArray* frames, uint32_t max_tracks)
{
    auto* c = static_cast<WavContext*>(context);
    if (max_tracks == 0)
        throw std::runtime_error("Invalid max audio tracks");
    audio_frame_array_alloc(frames, 1);
    audio_frame_alloc(frames->frames[0], c->codec, c->reader.channels, c->reader.sample_rate, 0,
        static_cast<uint32_t>(c->samples_per_block));
}

void wav_close(void* context)
{
    auto* c = static_cast<WavContext*>(context);
    if (!c)
        return;
    wav_reader_close(&c->reader);
    delete c;
}

} // namespace

AudioDemuxer* audio_demuxer_alloc(uint32_t seconds_per_read, uint32_t mode)
{
    auto* d = static_cast<AudioDemuxer*>(std::calloc(1, sizeof(AudioDemuxer)));
    if (!d)
        throw std::bad_alloc();
    d->mode = mode;
    d->seconds_per_read = seconds_per_read ? seconds_per_read : 1;
    return d;
}

void audio_demuxer_read(AudioDemuxer* d, AudioFrame* frame, uint32_t key)
{
    if (!d)
        throw std::runtime_error("Invalid audio demuxer (NULL)");
    d->read(d->context, frame, key);
}

void audio_demuxer_free(AudioDemuxer* d)
{
    if (!d)
        return;
    if (d->close && d->context)
        d->close(d->context);
    std::free(d);
}

namespace {

// The signature an Ogg stream's first packet begins with, for the sound
// codecs Ogg carries; empty for another.
std::string_view ogg_signature(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_VORBIS:
        return std::string_view("\x01vorbis", 7);
    case AV_CODEC_ID_OPUS:
        return "OpusHead";
    case AV_CODEC_ID_FLAC:
        return "\x7f" "FLAC";
    case AV_CODEC_ID_SPEEX:
        return "Speex   ";
    default:
        return {};
    }
}

// The bytes of an Ogg file read for the pages before its sound's first.
constexpr uint64_t kOggPagesReadBytes = uint64_t(64) << 20;
// The bytes of an Ogg file read for its streams' first pages, and its last
// ones.
constexpr uint64_t kOggHeadBytes = uint64_t(1) << 20;
constexpr uint64_t kOggTailBytes = uint64_t(4) << 20;

// Marks the tracks of an Ogg file whose pages before their first sound are
// missing (ogg_pages_lost_before_data). Streams of one codec come in the
// order of their first pages.
void note_ogg_pages_lost(FfmpegAudioContext* c, const std::string& path)
{
    for (FfmpegAudioTrack& t : c->tracks) {
        const AVCodecID codec = c->format->streams[t.stream_index]->codecpar->codec_id;
        const std::string_view signature = ogg_signature(codec);
        if (signature.empty())
            continue;
        uint32_t ordinal = 0;
        for (uint32_t i = 0; i < t.stream_index; ++i)
            if (c->format->streams[i]->codecpar->codec_id == codec)
                ++ordinal;
        try {
            const uint32_t lost =
                ogg_pages_lost_before_data(platform::utf8_to_path(path), signature, ordinal, kOggPagesReadBytes);
            if (lost > 0) {
                platform::log_debug("Audio track %u: %u Ogg pages lost before its first sound\n", t.stream_index,
                    lost);
                t.lost_at_start = 1;
            }
            if (ogg_stream_end_lost(platform::utf8_to_path(path), signature, ordinal, kOggHeadBytes,
                    kOggTailBytes)) {
                platform::log_debug("Audio track %u: the last Ogg page of its sound lost\n", t.stream_index);
                t.end_lost = 1;
            }
        } catch (const std::runtime_error& e) {
            platform::log_debug("Audio track %u: Ogg pages not read: %s\n", t.stream_index, e.what());
        }
    }
}

} // namespace

AudioDemuxer* create_ffmpeg_audio_demuxer(const FfmpegAudioDemuxerParams& p, uint32_t seconds_per_read)
{
    if (p.stream_indices.empty())
        throw std::runtime_error("Invalid demuxing track count");
    AudioDemuxer* d = audio_demuxer_alloc(seconds_per_read, 1);
    try {
        auto* c = new FfmpegAudioContext();
        d->context = c;
        c->damage = &d->damage;
        d->read = ffmpeg_audio_read;
        d->close = ffmpeg_audio_close;
        c->soundio = soundio_create();
        if (!c->soundio)
            throw std::bad_alloc();
        c->tracks.resize(p.stream_indices.size());
        for (FfmpegAudioTrack& t : c->tracks)
            multi_plane_ring_buffer_init(&t.ring);
        c->packet = av_packet_alloc();
        if (!c->packet)
            throw std::bad_alloc();
        const FfmpegFile opened = open_ffmpeg_file(p.path.c_str());
        if (opened.failure == FfmpegOpenFailure::Open)
            throw std::runtime_error("Can't open input file");
        if (opened.failure == FfmpegOpenFailure::StreamInfo) {
            platform::log_error("ERROR : Can't find stream information\n");
            throw std::runtime_error("Can't get input file info");
        }
        c->format = opened.format;
        for (unsigned i = 0; i < c->format->nb_streams; ++i)
            c->format->streams[i]->discard = AVDISCARD_ALL;
        c->joined = ffmpeg_joined_container(c->format) ? 1 : 0;
        c->ogg = std::strcmp(c->format->iformat->name, "ogg") == 0 ? 1 : 0;
        c->streamed = c->joined || c->ogg ? 1 : 0;
        av_dump_format(c->format, 0, p.path.c_str(), 0);
        const int video = ffmpeg_video_stream(c->format);
        // Where the video begins, as its demuxer begins (the probe's first
        // frame, where FFmpeg states an earlier start).
        const auto begin_video = [&] {
            if (video >= 0 && p.video_start_known)
                c->format->streams[video]->start_time = p.video_start;
        };
        begin_video();
        std::vector<int> streams;
        for (const uint32_t index : p.stream_indices)
            streams.push_back(int(index));
        // Sound that begins in a later part of joined recordings: its
        // stream made before the parts are found, and learnt again after
        // (the reading through them states each part's streams anew).
        const auto learn_streams = [&] {
            ffmpeg_learn_joined_streams(c->format, streams);
            for (unsigned i = 0; i < c->format->nb_streams; ++i)
                c->format->streams[i]->discard = AVDISCARD_ALL;
        };
        learn_streams();
        // The parts of joined recordings, and where the video begins: at its
        // first key frame in a transport or program stream
        // (source/ffmpeg_video_demuxer.cpp).
        if (video >= 0)
            c->joins = ffmpeg_join_map(c->format, video, streams, p.times_go_back != 0);
        learn_streams();
        if (c->joins.video >= 0 && !c->joined) {
            // Read through to its end: opened anew to read from its start.
            avformat_close_input(&c->format);
            const FfmpegFile again = open_ffmpeg_file(p.path.c_str());
            if (again.failure != FfmpegOpenFailure::None)
                throw std::runtime_error("Can't open input file");
            c->format = again.format;
            for (unsigned i = 0; i < c->format->nb_streams; ++i)
                c->format->streams[i]->discard = AVDISCARD_ALL;
            begin_video();
        }
        if (video >= 0 && c->format->streams[video]->start_time != AV_NOPTS_VALUE) {
            const int64_t key = c->joins.video >= 0 ? c->joins.first_key : AV_NOPTS_VALUE;
            const int64_t start = std::max(c->format->streams[video]->start_time, key);
            c->video_start = double(start) * av_q2d(c->format->streams[video]->time_base);
        }
        for (size_t i = 0; i < c->tracks.size(); ++i)
            open_ffmpeg_track(c, &c->tracks[i], p.stream_indices[i], d->seconds_per_read);
        if (std::strcmp(c->format->iformat->name, "ogg") == 0)
            note_ogg_pages_lost(c, p.path);
    } catch (...) {
        audio_demuxer_free(d);
        throw;
    }
    return d;
}

AudioDemuxer* create_mov_pcm_audio_demuxer(const MovPcmDemuxerParams& p, uint32_t seconds_per_read)
{
    AudioDemuxer* d = audio_demuxer_alloc(seconds_per_read, 1);
    try {
        auto* c = new MovPcmContext();
        mov_reader_init(&c->reader);
        d->context = c;
        d->read = mov_pcm_read;
        d->close = mov_pcm_close;
        d->setup_frames = mov_pcm_setup;
        MovOpenOptions options;
        options.path = platform::utf8_to_path(p.path);
        // The probe told what the file's tables hold.
        options.open_flags = kMovOpenQuiet;
        options.cap_num = 60;
        options.cap_den = 1;
        mov_reader_open(&c->reader, options);
        if (c->reader.audio_tracks.empty())
            throw std::runtime_error("Can't find audio");
        double fps = p.fallback_rate_den ? static_cast<double>(p.fallback_rate_num) / p.fallback_rate_den : 0.0;
        if (p.use_movie_rate == 1 && c->reader.rate_num && c->reader.rate_den)
            fps = static_cast<double>(c->reader.rate_num) / c->reader.rate_den;
        if (!(fps > 0.0))
            throw std::runtime_error("Invalid frame rate");
        for (const MovAudioTrack& a : c->reader.audio_tracks) {
            MovPcmTrackState s;
            s.total = a.total_samples;
            s.lead = mov_audio_track_lead(&c->reader, &a);
            // The track ends with its last sample, wherever its edit list
            // puts it.
            const int64_t last = int64_t(a.total_samples) + s.lead;
            s.end = last > 0 ? uint64_t(last) : 0;
            s.sample_rate = a.sample_rate;
            s.channels = a.channels;
            s.bytes_per_frame = static_cast<uint32_t>(a.bytes_per_frame);
            s.samples_per_block = static_cast<uint64_t>(d->seconds_per_read) * a.sample_rate;
            s.codec = mov_audio_track_pcm_codec(&a);
            if (s.codec == PcmCodec_None)
                throw std::runtime_error("Invalid pcm data");
            if (p.first_frame > 0)
                s.next = static_cast<uint64_t>(std::llround(a.sample_rate * static_cast<double>(p.first_frame) / fps));
            if (p.last_frame != -1) {
                if (p.last_frame < static_cast<int64_t>(p.first_frame))
                    throw std::runtime_error("Invalid end f");
                const uint64_t e = s.next +
                    static_cast<uint64_t>(std::llround(a.sample_rate *
                        static_cast<double>(static_cast<int64_t>(p.last_frame) - p.first_frame + 1) / fps));
                if (e < s.end)
                    s.end = e;
                else
                    platform::log_debug("Not enough samples in audio track mov pcm\n");
            }
            c->tracks.push_back(s);
        }
    } catch (...) {
        audio_demuxer_free(d);
        throw;
    }
    return d;
}

AudioDemuxer* create_wav_audio_demuxer(const WavDemuxerParams& p, uint32_t seconds_per_read)
{
    AudioDemuxer* d = audio_demuxer_alloc(seconds_per_read, 0);
    try {
        auto* c = new WavContext();
        wav_reader_init(&c->reader);
        d->context = c;
        d->read = wav_read;
        d->close = wav_close;
        d->setup_frames = wav_setup;
        wav_reader_open(&c->reader, platform::utf8_to_path(p.path));
        c->end = c->reader.sample_count;
        c->samples_per_block = static_cast<uint64_t>(c->reader.sample_rate) * d->seconds_per_read;
        c->codec = wav_reader_pcm_codec(&c->reader);
        if (c->codec == PcmCodec_None)
            throw std::runtime_error("Invalid pcm fmt");
        if (p.start_seconds > 0)
            c->next = static_cast<uint64_t>(std::llround(c->reader.sample_rate * p.start_seconds));
        if (p.end_seconds > 0) {
            const uint64_t e = static_cast<uint64_t>(std::llround(c->reader.sample_rate * p.end_seconds));
            if (e <= c->reader.sample_count)
                c->end = e;
            else
                platform::log_warning("WARNING : Not enough sample, for end sample value\n");
        }
    } catch (...) {
        audio_demuxer_free(d);
        throw;
    }
    return d;
}
