#include "source/video_demuxers.h"

#include "container/mov_reader.h"
#include "container/source_probe.h"
#include "media/ffmpeg_intra_decoder.h"
#include "media/file_access.h"
#include "media/frame_number.h"
#include "media/hap_codec_table.h"
#include "media/hap_frame.h"
#include "platform/log.h"
#include "platform/parallel_for.h"
#include "platform/paths.h"
#include "source/source_decoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

void set_warning(VideoDemuxer* d, const std::string& text)
{
    std::snprintf(d->warning, sizeof(d->warning), "%s", text.c_str());
}

// Runs `read`; a failure prints the frame's error line and flags it unreadable.
template <typename F>
void read_guarded(VideoFrame* frame, uint32_t n, const char* what, F&& read)
{
    try {
        read();
        frame->flags = 0;
    } catch (const std::bad_alloc&) {
        platform::log_error("Error read image %u Memory error\n", n);
        frame->flags = FrameError_ReadFailed;
    } catch (const std::exception& e) {
        platform::log_error(what, n, e.what());
        frame->flags = FrameError_ReadFailed;
    } catch (...) {
        platform::log_error("Error read image %u Unknown error\n", n);
        frame->flags = FrameError_ReadFailed;
    }
    frame->frame_number = n;
}

// ---------------------------------------------------------------------------
// Image sequences.

struct ImageSeqContext {
    std::string prefix, extension;
    uint32_t first, last, digits;
    uint64_t next; // one past a last frame of 0xFFFFFFFF must not wrap
    uint32_t data_kind;
};

std::string image_path(const ImageSeqContext& c, uint32_t n)
{
    if (c.digits == 0)
        return c.prefix + "." + c.extension;
    char number[16];
    if (format_frame_number(number, sizeof(number), n, c.digits) == 0)
        throw std::runtime_error("Invalid frame number : " + std::to_string(n));
    return c.prefix + number + "." + c.extension;
}

void image_seq_read(ImageSeqContext* c, uint32_t n, VideoFrame* frame)
{
    read_guarded(frame, n, "Error read image %u (%s)\n", [&] {
        const std::string path = image_path(*c, n);
        std::unique_ptr<FILE, int (*)(FILE*)> file(open_image_file_for_read(platform::utf8_to_path(path)), std::fclose);
        const uint64_t size = file_size(file.get());
        if (size == 0)
            throw std::runtime_error("Empty file");
        if (size > 0xFFFFFFFFull)
            throw std::runtime_error("File excess size");
        video_frame_reserve_data(frame, static_cast<uint32_t>(size), static_cast<VideoFrameDataKind>(c->data_kind));
        file_read_at(file.get(), frame->planes[0], 0, static_cast<uint32_t>(size));
    });
}

uint32_t image_seq_read_frames(void* context, uint32_t count, VideoFrame** frames)
{
    auto* c = static_cast<ImageSeqContext*>(context);
    uint32_t got = 0;
    while (got < count && c->next <= c->last) {
        image_seq_read(c, static_cast<uint32_t>(c->next), frames[got]);
        ++got;
        ++c->next;
    }
    return got;
}

void image_seq_read_one(void* context, uint32_t n, VideoFrame* frame)
{
    auto* c = static_cast<ImageSeqContext*>(context);
    if (n < c->first)
        n = c->first;
    if (n > c->last)
        n = c->last;
    image_seq_read(c, n, frame);
}

void image_seq_close(void* context)
{
    delete static_cast<ImageSeqContext*>(context);
}

// ---------------------------------------------------------------------------
// Movie samples read by our own movie reader.

struct MovIntraContext {
    MovReader reader;
    uint32_t first, last;
    uint64_t next;
    uint32_t data_kind;
    PixFmt pix_fmt = PixFmt_Undefined;
    uint32_t width = 0, height = 0;
    uint8_t uncompressed = 0;
};

uint32_t fourcc_of(const char* s)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
        (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
        (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

void mov_intra_read(MovIntraContext* c, uint32_t n, VideoFrame* frame)
{
    read_guarded(frame, n, "Error read mov frame %u (%s)\n", [&] {
        if (n >= c->reader.video_index.size())
            throw std::runtime_error("Invalid frame index");
        const MovSampleRef ref = c->reader.video_index[n];
        if (!c->uncompressed) {
            video_frame_reserve_data(frame, ref.size, static_cast<VideoFrameDataKind>(c->data_kind));
            file_read_at(c->reader.file, frame->planes[0], ref.offset, ref.size);
            return;
        }
        video_frame_realloc_planes(frame, c->width, c->height, c->pix_fmt, 0);
        const uint32_t length = ref.size < frame->alloc_size[0] ? ref.size : frame->alloc_size[0];
        file_read_at(c->reader.file, frame->planes[0], ref.offset, length);
        frame->is_pixel_data = 1;
        frame->data_kind = c->data_kind;
        frame->pix_fmt = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
    });
}

// The decoders, the encoders and the frames of a conversion are all sized by
// the picture size of the sample description. A description that claims far
// more than the textures hold would have all of that made for nothing (a
// gigabyte for a 16384 x 16384 claim over 320 x 240 frames), so the first
// frame must bear the claim out before anything of that size exists. A frame
// that cannot be read or whose headers give no sizes is left to the decoder.
void check_first_hap_frame(const MovIntraContext* c, const std::string& path)
{
    const MovSampleRef ref = c->reader.video_index[c->first];
    std::unique_ptr<uint8_t[]> frame;
    try {
        frame.reset(new uint8_t[ref.size ? ref.size : 1]);
        file_read_at(c->reader.file, frame.get(), ref.offset, ref.size);
    } catch (const std::exception&) {
        return;
    }
    uint32_t texture = 0;
    uint64_t found = 0, expected = 0;
    if (hap_frame_contradicts_size(frame.get(), ref.size, hap_codec_from_fourcc(c->reader.fourcc), c->width,
            c->height, &texture, &found, &expected)) {
        platform::log_error("ERR hap frame %u : texture %u holds %llu bytes, %llu for %ux%u\n", c->first, texture,
            static_cast<unsigned long long>(found), static_cast<unsigned long long>(expected), c->width, c->height);
        throw std::runtime_error("Corrupt hap frame. File : " + path + " (frame " + std::to_string(c->first) + ")");
    }
}

uint32_t mov_intra_read_frames(void* context, uint32_t count, VideoFrame** frames)
{
    auto* c = static_cast<MovIntraContext*>(context);
    uint32_t got = 0;
    while (got < count && c->next <= c->last) {
        mov_intra_read(c, static_cast<uint32_t>(c->next), frames[got]);
        ++got;
        ++c->next;
    }
    return got;
}

void mov_intra_read_one(void* context, uint32_t n, VideoFrame* frame)
{
    auto* c = static_cast<MovIntraContext*>(context);
    if (n < c->first)
        n = c->first;
    if (n > c->last)
        n = c->last;
    mov_intra_read(c, n, frame);
}

void mov_intra_close(void* context)
{
    auto* c = static_cast<MovIntraContext*>(context);
    if (!c) {
        platform::log_debug("Intern data mov intra NULL\n");
        return;
    }
    mov_reader_close(&c->reader);
    delete c;
}

// ---------------------------------------------------------------------------
// FFmpeg.

// The conversion of the decoded picture of one ring place into the caller's
// frame: set up by the read, run by whoever finishes the frame.
struct PendingScale {
    VideoFrame* target = nullptr;
    const AVFrame* source = nullptr;
    SwsContext* sws = nullptr;
    int av_fmt = -1;
};

struct FfmpegVideoContext {
    uint32_t n = 1;
    uint8_t slice_threading = 0;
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
    int64_t first_ts = -1, last_ts = -1;
    int64_t half_frame = 0; // half a frame duration in time-base ticks
    uint8_t start_reached = 0;
    // A packet of the stream read by a seek and not yet sent to the decoder.
    uint8_t packet_held = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    AVRational rate{0, 1};
    AVRational time_base{0, 1};
    int64_t start_time = 0;
    uint8_t more_pending = 0, eof_sent = 0, last_passed = 0;
    std::vector<AVFrame*> slots; // the ring places
    int sws_flags = SWS_BILINEAR;
    ScaleColours colours = kUntaggedColours; // of the decoded pictures
    std::vector<SwsContext*> sws;         // one per ring place
    std::vector<PendingScale> pending;    // one per ring place
    // Where the read under way leaves its conversions: to the caller's
    // `finish` entries, else to `to_scale`, run before the read returns.
    VideoFrameFinish* finish = nullptr;
    std::vector<uint32_t> to_scale;
    // What reading one frame by number decodes into and converts with.
    AVFrame* one = nullptr;
    SwsContext* one_sws = nullptr;
    // Variable-rate delivery: output frame d (counted from the stream's
    // start) shows the decoded frame nearest to d / rate, the earlier of two
    // at the same distance. `held` waits for the output frames nearest to it
    // until the frame after it (`ahead`) is decoded or the decoder runs dry.
    uint8_t vfr = 0;
    uint32_t vfr_rate_num = 0, vfr_rate_den = 0;
    int64_t vfr_first = 0; // output frame of the demuxer's frame number 0
    int64_t vfr_end = -1;  // last output frame, -1 when not known
    AVFrame* held = nullptr;
    AVFrame* ahead = nullptr;
    int64_t held_pts = 0, ahead_pts = 0; // ticks from the stream's start
    uint8_t have_held = 0, have_ahead = 0, drained = 0;
    // The file ends inside a sample of the stream (a copy cut short): the
    // frames after the last complete one are missing, not repeats of it.
    uint8_t cut = 0;
};

void ffmpeg_close(void* context)
{
    auto* c = static_cast<FfmpegVideoContext*>(context);
    if (!c)
        return;
    avformat_close_input(&c->format);
    avcodec_free_context(&c->codec);
    av_packet_free(&c->packet);
    for (AVFrame*& f : c->slots)
        av_frame_free(&f);
    av_frame_free(&c->held);
    av_frame_free(&c->ahead);
    av_frame_free(&c->one);
    for (SwsContext* s : c->sws)
        sws_freeContext(s);
    sws_freeContext(c->one_sws);
    delete c;
}

int64_t frame_pts(const AVFrame* f)
{
    return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
}

bool aligned(const FfmpegVideoContext* c, const AVFrame* f)
{
    if (c->alignment == 0)
        return true;
    for (int p = 0; p < AV_NUM_DATA_POINTERS && f->data[p]; ++p) {
        if (reinterpret_cast<uintptr_t>(f->data[p]) % c->alignment != 0) {
            platform::log_debug("Data : %d, not aligned to : %d\n", p, static_cast<int>(c->alignment));
            return false;
        }
        if (f->linesize[p] % static_cast<int>(c->alignment) != 0) {
            platform::log_debug("Linesize : %d, not aligned to : %d\n", p, static_cast<int>(c->alignment));
            return false;
        }
    }
    return true;
}

void wrap_decoded(const AVFrame* f, VideoFrame* target, PixFmt fmt)
{
    uint8_t* planes[4] = {};
    int64_t linesizes[4] = {};
    const bool gbr = av_pix_fmt_is_planar_gbr(f->format);
    static constexpr int kGbr[4] = {2, 0, 1, 3};
    for (int k = 0; k < 4; ++k) {
        const int ff = gbr ? kGbr[k] : k;
        planes[k] = f->data[ff];
        linesizes[k] = f->linesize[ff];
    }
    video_frame_wrap_planes(target, planes, linesizes, static_cast<uint32_t>(f->width), static_cast<uint32_t>(f->height),
        fmt);
    target->flags = av_frame_has_decode_errors(f) ? static_cast<uint32_t>(FrameError_Corrupt) : 0u;
}

bool same_size_and_format(const FfmpegVideoContext* c, const AVFrame* f)
{
    return static_cast<uint32_t>(f->width) == c->out_w && static_cast<uint32_t>(f->height) == c->out_h &&
        av_pix_fmt_without_jpeg_range(f->format) == c->av_pix_fmt;
}

bool av_pix_fmt_is_yuv(int fmt)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(fmt));
    return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && d->nb_components >= 3;
}

// swscale's range code of one side: a YUV side's from the source's colours
// (a JPEG-range format without a range of its own as full), RGB full.
int sws_range_of(const ScaleColours& colours, int fmt)
{
    if (!av_pix_fmt_is_yuv(fmt))
        return 1;
    if (colours.range == ScaleRange_Unknown)
        return av_pix_fmt_without_jpeg_range(fmt) != fmt ? 1 : 0;
    return colours.range == ScaleRange_Full ? 1 : 0;
}

SwsContext* cached_scaler(FfmpegVideoContext* c, SwsContext** sws, const AVFrame* f)
{
    *sws = sws_getCachedContext(*sws, f->width, f->height, static_cast<AVPixelFormat>(f->format),
        static_cast<int>(c->out_w), static_cast<int>(c->out_h), static_cast<AVPixelFormat>(c->av_pix_fmt), c->sws_flags,
        nullptr, nullptr, nullptr);
    if (!*sws)
        throw std::runtime_error("Fail to create scaler");
    // The source's matrix and range, as every other conversion of its
    // pictures takes them (swscale's own defaults are BT.601 and the range
    // of the format's name).
    const int* matrix = sws_getCoefficients(c->colours.matrix == ScaleMatrix_Bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
    sws_setColorspaceDetails(*sws, matrix, sws_range_of(c->colours, f->format), matrix,
        sws_range_of(c->colours, c->av_pix_fmt), 0, 1 << 16, 1 << 16);
    return *sws;
}

void scale_into(SwsContext* sws, const AVFrame* f, VideoFrame* target, int av_fmt)
{
    uint8_t* dst[4] = {};
    int dst_ls[4] = {};
    const bool gbr = av_pix_fmt_is_planar_gbr(av_fmt);
    static constexpr int kGbr[4] = {2, 0, 1, 3};
    for (int k = 0; k < 4; ++k) {
        const int ff = gbr ? kGbr[k] : k;
        dst[ff] = target->planes[k];
        dst_ls[ff] = static_cast<int>(target->linesize[k]);
    }
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_ls);
}

void run_pending_scale(void* data)
{
    auto* p = static_cast<PendingScale*>(data);
    try {
        scale_into(p->sws, p->source, p->target, p->av_fmt);
    } catch (...) {
        platform::log_error("Fail to scale frame\n");
        p->target->flags |= FrameError_Corrupt;
    }
}

// Makes `target` ready for the conversion of the picture of `slot` and
// leaves the conversion to the frame's finish (`index`: the frame's place in
// the read) or to the end of the read.
void leave_scale(FfmpegVideoContext* c, uint32_t slot, uint32_t index, VideoFrame* target)
{
    const AVFrame* f = c->slots[slot];
    video_frame_realloc_planes(target, c->out_w, c->out_h, c->pix_fmt, 1);
    SwsContext* sws = cached_scaler(c, &c->sws[slot], f);
    c->pending[slot] = PendingScale{target, f, sws, c->av_pix_fmt};
    target->flags = av_frame_has_decode_errors(f) ? static_cast<uint32_t>(FrameError_Corrupt) : 0u;
    if (c->finish)
        c->finish[index] = VideoFrameFinish{run_pending_scale, &c->pending[slot]};
    else
        c->to_scale.push_back(slot);
}

// Runs the conversions a read left to its end, side by side.
void run_left_scales(FfmpegVideoContext* c)
{
    const uint32_t count = static_cast<uint32_t>(c->to_scale.size());
    if (count == 1)
        run_pending_scale(&c->pending[c->to_scale[0]]);
    else if (count > 1)
        platform::parallel_for(count, [c](uint32_t i) { run_pending_scale(&c->pending[c->to_scale[i]]); });
    c->to_scale.clear();
}

// Hands the decoded frame of `slot` to `out`, frame `index` of the read:
// wrapped, copied or left to be scaled.
void deliver_slot(FfmpegVideoContext* c, uint32_t slot, uint32_t index, VideoFrame* out)
{
    AVFrame* f = c->slots[slot];
    if (same_size_and_format(c, f)) {
        if (aligned(c, f))
            wrap_decoded(f, out, c->pix_fmt);
        else
            av_frame_to_video_frame(f, out, c->pix_fmt, c->out_w, c->out_h);
    } else {
        leave_scale(c, slot, index, out);
    }
}

// The ring place of frame `index` of the read under way.
uint32_t ring_place(const FfmpegVideoContext* c, uint32_t index)
{
    return (c->ring + index) % c->slot_count;
}

// A frame the decoder failed on: flagged corrupt, without pixels.
void flag_decode_error(FfmpegVideoContext* c, int ret, VideoFrame* out)
{
    if (ret == AVERROR_INVALIDDATA) {
        platform::log_debug("Decoding error : Invalid data (at frame : %u)\n", c->next);
    } else {
        platform::log_debug("Decoding error : Unknown (at frame : %u)\n", c->next);
        log_av_error("Error : ", ret);
    }
    // The slot just released may be what a view in `out` pointed at.
    if (out->is_view) {
        for (auto& plane : out->planes)
            plane = nullptr;
        out->plane_count = 0;
        out->is_view = 0;
    }
    out->flags = FrameError_Corrupt;
}

// Timestamp of a decoded frame in ticks from the stream's start; `fallback`
// for a frame without one.
int64_t vfr_pts(const FfmpegVideoContext* c, const AVFrame* f, int64_t fallback)
{
    const int64_t pts = frame_pts(f);
    if (pts == AV_NOPTS_VALUE) {
        platform::log_debug("NO PTS VFR\n");
        return fallback;
    }
    return pts - c->start_time;
}

// Whether output frame d lies at least as near to the frame at `a` as to
// the later frame at `b` (ticks from the stream's start): d / rate at most
// (a + b) / 2 in the time base, compared exactly.
bool vfr_nearer_first(const FfmpegVideoContext* c, int64_t d, int64_t a, int64_t b)
{
    const __int128 left = __int128(2) * d * c->rate.den * c->time_base.den;
    const __int128 right = (__int128(a) + b) * c->time_base.num * c->rate.num;
    return left <= right;
}

// One output frame of a variable-rate source made from the held frame.
void vfr_deliver_held(FfmpegVideoContext* c, uint32_t* count, VideoFrame** frames)
{
    const uint32_t slot = ring_place(c, *count);
    av_frame_unref(c->slots[slot]);
    if (av_frame_ref(c->slots[slot], c->held) < 0)
        throw std::bad_alloc();
    deliver_slot(c, slot, *count, frames[*count]);
    frames[*count]->frame_number = c->next++;
    ++*count;
}

// Variable-rate batch: each decoded frame goes to the output frames nearest
// to it, none or several; past the decoder's last frame, the last one fills
// the range up to its end.
void receive_batch_vfr(FfmpegVideoContext* c, uint32_t* count, VideoFrame** frames)
{
    for (;;) {
        while (c->have_held) {
            const int64_t d = c->vfr_first + c->next;
            if (c->vfr_end >= 0 && d > c->vfr_end) {
                c->last_passed = 1;
                return;
            }
            bool nearest = false;
            if (c->have_ahead)
                nearest = vfr_nearer_first(c, d, c->held_pts, c->ahead_pts);
            else if (c->drained)
                nearest = (c->vfr_end >= 0 && !c->cut) || vfr_nearer_first(c, d, c->held_pts, c->held_pts);
            if (!nearest)
                break;
            if (*count >= c->want) {
                c->more_pending = 1;
                return;
            }
            vfr_deliver_held(c, count, frames);
        }
        if (c->have_ahead) {
            std::swap(c->held, c->ahead);
            c->held_pts = c->ahead_pts;
            c->have_ahead = 0;
            av_frame_unref(c->ahead);
            continue;
        }
        if (c->drained)
            return;
        if (*count >= c->want) {
            c->more_pending = 1;
            return;
        }
        AVFrame* f = c->have_held ? c->ahead : c->held;
        const int ret = avcodec_receive_frame(c->codec, f);
        if (ret == AVERROR(EAGAIN))
            return;
        if (ret == AVERROR_EOF) {
            c->drained = 1;
            continue;
        }
        if (ret < 0) {
            VideoFrame* out = frames[*count];
            flag_decode_error(c, ret, out);
            out->frame_number = c->next++;
            ++*count;
            return;
        }
        if (static_cast<uint32_t>(f->width) != c->dec_w || static_cast<uint32_t>(f->height) != c->dec_h)
            platform::log_debug("Decoding res mismatch\n");
        if (c->have_held) {
            c->ahead_pts = vfr_pts(c, f, c->held_pts + 2 * c->half_frame);
            c->have_ahead = 1;
        } else {
            c->held_pts = vfr_pts(c, f, 0);
            c->have_held = 1;
        }
    }
}

// Receives decoded frames into the batch from output index *count on.
void receive_batch(FfmpegVideoContext* c, uint32_t* count, VideoFrame** frames)
{
    if (c->vfr) {
        receive_batch_vfr(c, count, frames);
        return;
    }
    for (;;) {
        if (*count >= c->want) {
            c->more_pending = 1;
            return;
        }
        const uint32_t slot = ring_place(c, *count);
        AVFrame* f = c->slots[slot];
        const int ret = avcodec_receive_frame(c->codec, f);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret >= 0 && c->first_ts >= 0 && c->next == 0) {
            const int64_t pts = frame_pts(f);
            if (pts == AV_NOPTS_VALUE)
                platform::log_debug("NO PTS IN TEST\n");
            if (pts == AV_NOPTS_VALUE || pts < c->first_ts - c->half_frame) {
                platform::log_debug(" Need drop frame\n");
                av_frame_unref(f);
                continue;
            }
        }
        if (ret >= 0 && c->last_ts >= 0 && c->next > 0) {
            const int64_t pts = frame_pts(f);
            if (pts == AV_NOPTS_VALUE)
                platform::log_debug("NO PTS OUT TEST\n");
            if (pts == AV_NOPTS_VALUE || pts > c->last_ts + c->half_frame) {
                c->last_passed = 1;
                av_frame_unref(f);
                return;
            }
        }
        VideoFrame* out = frames[*count];
        if (ret < 0) {
            flag_decode_error(c, ret, out);
            out->frame_number = c->next++;
            ++*count;
            return;
        }
        if (static_cast<uint32_t>(f->width) != c->dec_w || static_cast<uint32_t>(f->height) != c->dec_h)
            platform::log_debug("Decoding res mismatch\n");
        deliver_slot(c, slot, *count, out);
        out->frame_number = c->next++;
        ++*count;
    }
}

bool send_packet(FfmpegVideoContext* c, const AVPacket* packet)
{
    const int ret = avcodec_send_packet(c->codec, packet);
    if (ret >= 0)
        return true;
    if (ret == AVERROR_INVALIDDATA) {
        platform::log_error("ERR : Invalid data decoding\n");
        return true;
    }
    log_av_error("Error sending packet to decoder (unknown)", ret);
    return false;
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

// The next packet to decode: the one a seek left, else the demuxer's next.
int next_packet(FfmpegVideoContext* c)
{
    if (c->packet_held) {
        c->packet_held = 0;
        return 0;
    }
    return av_read_frame(c->format, c->packet);
}

// Reads up to the first key packet of the stream; false at the end.
bool read_key_packet(FfmpegVideoContext* c)
{
    while (av_read_frame(c->format, c->packet) >= 0) {
        if (c->packet->stream_index == c->stream && (c->packet->flags & AV_PKT_FLAG_KEY))
            return true;
        av_packet_unref(c->packet);
    }
    return false;
}

// Whether the stream's index lists a sample whose bytes lie past the end of
// the file (a copy of a movie cut short, its index in front).
bool index_reaches_past_end(AVFormatContext* format, AVStream* st)
{
    const int64_t size = format->pb != nullptr ? avio_size(format->pb) : -1;
    if (size <= 0)
        return false;
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e != nullptr && e->pos >= 0 && e->pos + e->size > size)
            return true;
    }
    return false;
}

// Positions the demuxer on the nearest key frame at or before `ts`, which it
// leaves held in c->packet: decoding from there gives every frame from `ts`
// on, and no more frames than needed before it. An indexed container's seek
// lands there at once; one without an index (MPEG-TS, for one) lands on any
// packet near `ts`, after it as often as before: the seek is then made
// earlier and earlier until the first key packet after it lies at or before
// `ts`, or the seek reaches the stream's start.
void seek_to_key_before(FfmpegVideoContext* c, int64_t ts)
{
    if (c->packet_held)
        av_packet_unref(c->packet);
    c->packet_held = 0;
    const bool timed = c->time_base.num > 0 && c->time_base.den > 0;
    const int64_t second = timed ? av_rescale_q(1, AVRational{1, 1}, c->time_base) : 0;
    int64_t back = 0;
    for (;;) {
        const int64_t at = ts - back;
        const int ret = av_seek_frame(c->format, c->stream, at, AVSEEK_FLAG_BACKWARD);
        if (ret < 0) {
            platform::log_debug("Fail to seek : %d\n", ret);
            return;
        }
        // A seek to the stream's start time may still land after it.
        const bool at_start = !timed || second <= 0 || at < c->start_time;
        if (read_key_packet(c)) {
            const int64_t key = c->packet->pts != AV_NOPTS_VALUE ? c->packet->pts : c->packet->dts;
            if (at_start || key == AV_NOPTS_VALUE || key <= ts + c->half_frame) {
                c->packet_held = 1;
                return;
            }
            av_packet_unref(c->packet);
        } else if (at_start) {
            // A stream that flags no key packet: decode from where the seek
            // lands.
            if (av_seek_frame(c->format, c->stream, at, AVSEEK_FLAG_BACKWARD) < 0)
                platform::log_debug("Fail to seek : %lld\n", static_cast<long long>(at));
            return;
        }
        back = back ? back * 2 : second;
    }
}

// Whether `packet` is a sample of the stream whose bytes the file does not
// hold whole: the file was cut there, and the stream ends before it.
bool cut_sample(FfmpegVideoContext* c, const AVPacket* packet)
{
    if (packet->stream_index != c->stream || (packet->flags & AV_PKT_FLAG_CORRUPT) == 0)
        return false;
    platform::log_debug("Video sample at %lld cut short by the end of the file\n",
        static_cast<long long>(packet->pos));
    c->cut = 1;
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
            seek_to_key_before(c, c->first_ts);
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

// Copies (or converts) one decoded frame into `frame`.
void copy_decoded(FfmpegVideoContext* c, AVFrame* f, VideoFrame* frame)
{
    if (same_size_and_format(c, f)) {
        av_frame_to_video_frame(f, frame, c->pix_fmt, c->out_w, c->out_h);
    } else {
        video_frame_realloc_planes(frame, c->out_w, c->out_h, c->pix_fmt, 1);
        scale_into(cached_scaler(c, &c->one_sws, f), f, frame, c->av_pix_fmt);
        frame->flags = av_frame_has_decode_errors(f) ? static_cast<uint32_t>(FrameError_Corrupt) : 0u;
    }
}

// Delivers the first decoded frame at or after `target`; false when none came.
bool receive_at(FfmpegVideoContext* c, int64_t target, VideoFrame* frame, bool* error)
{
    AVFrame* f = c->one;
    for (;;) {
        const int ret = avcodec_receive_frame(c->codec, f);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return false;
        if (ret < 0) {
            *error = true;
            continue;
        }
        const int64_t pts = frame_pts(f);
        if (pts != AV_NOPTS_VALUE && pts < target - c->half_frame) {
            av_frame_unref(f);
            continue;
        }
        copy_decoded(c, f, frame);
        if (*error)
            frame->flags |= FrameError_Corrupt;
        av_frame_unref(f);
        return true;
    }
}

void vfr_reset(FfmpegVideoContext* c)
{
    av_frame_unref(c->held);
    av_frame_unref(c->ahead);
    c->have_held = 0;
    c->have_ahead = 0;
    c->drained = 0;
}

// Delivers the decoded frame nearest to output frame d of a variable-rate
// source: frames are received until one lies at or after d, the one before
// it being kept to compare with. At the end of the stream (`at_end`) the
// last frame decoded is the nearest. False when no frame was delivered.
bool receive_nearest(FfmpegVideoContext* c, int64_t d, VideoFrame* frame, bool* error, bool at_end)
{
    for (;;) {
        const int ret = avcodec_receive_frame(c->codec, c->ahead);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            if (!at_end || !c->have_held)
                return false;
            copy_decoded(c, c->held, frame);
            break;
        }
        if (ret < 0) {
            *error = true;
            continue;
        }
        const int64_t pts = vfr_pts(c, c->ahead, c->have_held ? c->held_pts + 2 * c->half_frame : 0);
        if (!vfr_nearer_first(c, d, pts, pts)) {
            // Before d: a candidate until a later frame comes.
            std::swap(c->held, c->ahead);
            c->held_pts = pts;
            c->have_held = 1;
            av_frame_unref(c->ahead);
            continue;
        }
        const bool take_held = c->have_held && vfr_nearer_first(c, d, c->held_pts, pts);
        copy_decoded(c, take_held ? c->held : c->ahead, frame);
        break;
    }
    if (*error)
        frame->flags |= FrameError_Corrupt;
    return true;
}

void ffmpeg_read_one(void* context, uint32_t n, VideoFrame* frame)
{
    auto* c = static_cast<FfmpegVideoContext*>(context);
    // Past the stream's last frame there is no frame to give, not even the
    // last one, which the nearest-frame rule would pick.
    if (c->vfr && c->vfr_end >= 0 && int64_t(n) > c->vfr_end) {
        frame->flags = static_cast<uint32_t>(FrameError_ReadFailed);
        frame->frame_number = n;
        return;
    }
    c->more_pending = 0;
    c->eof_sent = 0;
    c->last_passed = 0;
    avcodec_flush_buffers(c->codec);
    if (c->vfr)
        vfr_reset(c);
    const int64_t target = ffmpeg_frame_to_pts(n, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den,
        c->start_time);
    seek_to_key_before(c, target);
    bool error = false;
    bool delivered = false;
    while (!delivered) {
        const int ret = next_packet(c);
        if (ret < 0 || cut_sample(c, c->packet)) {
            if (ret >= 0)
                av_packet_unref(c->packet);
            if (send_flush(c))
                delivered = c->vfr ? receive_nearest(c, n, frame, &error, true)
                                   : receive_at(c, target, frame, &error);
            break;
        }
        if (c->packet->stream_index != c->stream) {
            platform::log_debug("PAQUET NON VIDEO\n");
            av_packet_unref(c->packet);
            continue;
        }
        // A variable-rate source's frame long before the target may still be
        // the nearest one.
        if (!c->vfr && (c->packet->flags & AV_PKT_FLAG_DISPOSABLE) && c->packet->pts != AV_NOPTS_VALUE &&
            c->packet->pts < target - c->half_frame) {
            av_packet_unref(c->packet);
            continue;
        }
        const bool ok = send_packet(c, c->packet);
        av_packet_unref(c->packet);
        if (!ok)
            break;
        delivered = c->vfr ? receive_nearest(c, n, frame, &error, false) : receive_at(c, target, frame, &error);
    }
    // Leave the decoder ready for the next request whatever happened.
    avcodec_flush_buffers(c->codec);
    c->eof_sent = 0;
    if (c->vfr)
        vfr_reset(c);
    if (!delivered)
        frame->flags = error ? static_cast<uint32_t>(FrameError_Corrupt) : static_cast<uint32_t>(FrameError_ReadFailed);
    frame->frame_number = n;
}

void open_ffmpeg_input(FfmpegVideoContext* c, const std::string& path, const char* decoder_name)
{
    if (avformat_open_input(&c->format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("Can't open input file");
    const int info = avformat_find_stream_info(c->format, nullptr);
    if (info < 0) {
        platform::log_error("ERROR : Can't find stream information : %d\n", info);
        throw std::runtime_error("Fail to find stream info");
    }
    const AVCodec* decoder = nullptr;
    c->stream = av_find_best_stream(c->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (c->stream < 0 || !decoder)
        throw std::runtime_error("Can't find video stream");
    if (decoder_name) {
        const AVCodec* named = avcodec_find_decoder_by_name(decoder_name);
        if (named && named->id == decoder->id)
            decoder = named;
        else
            platform::log_debug("No %s decoder, the stream's own decodes it\n", decoder_name);
    }
    for (unsigned i = 0; i < c->format->nb_streams; ++i)
        if (static_cast<int>(i) != c->stream)
            c->format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = c->format->streams[c->stream];
    c->codec = avcodec_alloc_context3(decoder);
    if (!c->codec)
        throw std::bad_alloc();
    avcodec_parameters_to_context(c->codec, st->codecpar);
    // Frames whose headers claim more than a source may have fail in FFmpeg
    // before their pixels are allocated.
    c->codec->max_pixels = int64_t(kMaxPicturePixels);
    c->codec->pkt_timebase = st->time_base;
    c->codec->thread_count = 0;
    c->codec->thread_type = c->slice_threading == 1 ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    const int ret = avcodec_open2(c->codec, decoder, nullptr);
    if (ret < 0) {
        platform::log_debug("Can't open video decoder (%d)\n", ret);
        throw std::runtime_error("Can't open video decoder");
    }
    c->rate = st->r_frame_rate;
    if (c->vfr) {
        if (st->time_base.num > 0 && st->time_base.den > 0) {
            if (c->vfr_rate_num > 0 && c->vfr_rate_den > 0)
                c->rate = AVRational{int(c->vfr_rate_num), int(c->vfr_rate_den)};
        } else {
            platform::log_warning("Warning : variable fps without timebase, frames delivered as decoded\n");
            c->vfr = 0;
        }
    }
    if (c->rate.num <= 0 || c->rate.den <= 0) {
        platform::log_warning("Warning unset real framerate for video stream (%d/%d)\n", c->rate.num, c->rate.den);
        c->rate = AVRational{1, 1};
    }
    c->time_base = st->time_base;
    if (c->time_base.num <= 0 || c->time_base.den <= 0)
        platform::log_warning("Warning unset timebase for video stream (%d/%d)\n", c->time_base.num, c->time_base.den);
    c->start_time = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    c->cut = index_reaches_past_end(c->format, st) ? 1 : 0;
    const int64_t one = ffmpeg_frame_to_pts(1, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den, 0);
    c->half_frame = one / 2;
    if (c->last >= 0)
        c->last_ts = ffmpeg_frame_to_pts(c->last, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den,
            c->start_time);
    if (c->first > 0)
        c->first_ts = ffmpeg_frame_to_pts(c->first, c->rate.num, c->rate.den, c->time_base.num, c->time_base.den,
            c->start_time);
    if (c->vfr) {
        c->vfr_first = c->first > 0 ? c->first : 0;
        // Without a last frame the range ends with the stream's duration.
        const int64_t per_second_num = int64_t(c->rate.num);
        const int64_t per_second_den = int64_t(c->rate.den);
        int64_t frames = 0;
        if (c->last >= 0)
            frames = int64_t(c->last) + 1;
        else if (st->duration > 0)
            frames = av_rescale_rnd(st->duration, int64_t(c->time_base.num) * per_second_num,
                int64_t(c->time_base.den) * per_second_den, AV_ROUND_NEAR_INF);
        else if (c->format->duration > 0)
            frames = av_rescale_rnd(c->format->duration, per_second_num, int64_t(AV_TIME_BASE) * per_second_den,
                AV_ROUND_NEAR_INF);
        c->vfr_end = frames > 0 ? frames - 1 : -1;
        c->held = av_frame_alloc();
        c->ahead = av_frame_alloc();
        if (!c->held || !c->ahead)
            throw std::bad_alloc();
    }
}

} // namespace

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

VideoDemuxer* video_demuxer_alloc(uint32_t mode, uint32_t frames_per_read)
{
    auto* d = static_cast<VideoDemuxer*>(std::calloc(1, sizeof(VideoDemuxer)));
    if (!d)
        throw std::bad_alloc();
    d->mode = mode;
    d->frames_per_read = frames_per_read ? frames_per_read : 1;
    return d;
}

void video_demuxer_free(VideoDemuxer* d)
{
    if (!d)
        return;
    if (d->close && d->context)
        d->close(d->context);
    std::free(d);
}

uint32_t video_demuxer_read_frames(VideoDemuxer* d, VideoFrame** frames)
{
    if (!d)
        throw std::runtime_error("Invalid video demuxing");
    if (!frames)
        throw std::runtime_error("No array out frames");
    return d->read_frames(d->context, d->frames_per_read, frames);
}

uint32_t video_demuxer_read_unfinished(VideoDemuxer* d, VideoFrame** frames, uint32_t count, VideoFrameFinish* finish)
{
    if (!d)
        throw std::runtime_error("Invalid video demuxing");
    if (!frames || !finish)
        throw std::runtime_error("No array out frames");
    const uint32_t n = count < d->frames_per_read ? count : d->frames_per_read;
    for (uint32_t i = 0; i < n; ++i)
        finish[i] = VideoFrameFinish{};
    if (n == 0)
        return 0;
    if (!d->read_unfinished)
        return d->read_frames(d->context, n, frames);
    return d->read_unfinished(d->context, n, frames, finish);
}

void video_demuxer_read_frame(VideoDemuxer* d, uint32_t frame_number, VideoFrame* frame)
{
    if (!d)
        throw std::runtime_error("unset demuxer");
    if (!d->read_one)
        throw std::runtime_error("not imp get frame");
    d->read_one(d->context, frame_number, frame);
}

VideoDemuxer* create_image_seq_demuxer(const ImageSeqDemuxerParams& p, uint32_t frames_per_read)
{
    if (p.first_frame > p.last_frame)
        throw std::runtime_error("Invalid start f (> a end)");
    if (p.data_kind != VideoFramePngData && p.data_kind != VideoFrameJpegData && p.data_kind != VideoFrameTiffData &&
        p.data_kind != VideoFrameExrData)
        throw std::runtime_error("Invalid image sequence format");
    if (p.prefix.empty() || p.extension.empty())
        throw std::runtime_error("Invalid path or ext len");
    VideoDemuxer* d = video_demuxer_alloc(0, frames_per_read);
    auto* c = new (std::nothrow) ImageSeqContext{p.prefix, p.extension, p.first_frame, p.last_frame,
        p.digit_count > kMaxFrameNumberDigits ? kMaxFrameNumberDigits : p.digit_count, p.first_frame, p.data_kind};
    if (!c) {
        video_demuxer_free(d);
        throw std::bad_alloc();
    }
    if (c->digits == 0) {
        c->first = 0;
        c->last = 0;
    }
    d->context = c;
    d->read_frames = image_seq_read_frames;
    d->read_one = image_seq_read_one;
    d->close = image_seq_close;
    return d;
}

VideoDemuxer* create_mov_intra_video_demuxer(const MovIntraDemuxerParams& p, uint32_t frames_per_read)
{
    if (p.first_frame > p.last_frame)
        throw std::runtime_error("Invalid start end f");
    VideoDemuxer* d = video_demuxer_alloc(1, frames_per_read);
    MovIntraContext* c = nullptr;
    try {
        c = new MovIntraContext();
        mov_reader_init(&c->reader);
        d->context = c;
        d->read_frames = mov_intra_read_frames;
        d->read_one = mov_intra_read_one;
        d->close = mov_intra_close;
        c->first = p.first_frame;
        c->last = p.last_frame;
        c->next = p.first_frame;
        c->data_kind = p.data_kind;
        MovOpenOptions options;
        options.path = platform::utf8_to_path(p.path);
        options.open_flags = p.reader_flags | kMovOpenSkipAudio;
        options.cap_num = p.cap_num;
        options.cap_den = p.cap_den;
        mov_reader_open(&c->reader, options);
        c->width = c->reader.width;
        c->height = c->reader.height;
        // A file cut short indexes its complete frames only: the reads end
        // with the last of them, the frames after it being missing ones.
        const uint32_t frames = c->reader.frame_count;
        const uint32_t complete = static_cast<uint32_t>(c->reader.video_index.size());
        if (c->first >= frames || c->first >= complete)
            throw std::runtime_error("Invalid start f (outside file)");
        if (c->last >= frames) {
            if (c->last == 0xFFFFFFFFu && frames > 0) {
                platform::log_debug("Force end f to end of file : (Duration : %u)\n", frames);
                c->last = frames - 1;
            } else {
                throw std::runtime_error("Invalid end f (outside file)");
            }
        }
        if (c->last >= complete)
            c->last = complete - 1;
        const uint32_t cc = c->reader.fourcc;
        if (hap_codec_info_by_fourcc(cc)) {
            c->data_kind = VideoFrameHapData;
            check_first_hap_frame(c, p.path);
        } else if (cc == fourcc_of("ap4h") || cc == fourcc_of("ap4x") || cc == fourcc_of("apch") ||
            cc == fourcc_of("apcn") || cc == fourcc_of("apco") || cc == fourcc_of("apcs"))
            c->data_kind = VideoFrameProresData;
        else if (cc == fourcc_of("jpeg"))
            c->data_kind = VideoFramePhotoJpegData;
        else if (cc == fourcc_of("nclc"))
            c->data_kind = VideoFrameNotchLcData;
        else if (cc == fourcc_of("DXD3"))
            c->data_kind = VideoFrameDxv3Data;
        else if (cc == fourcc_of("AVdn"))
            c->data_kind = VideoFrameDnxHDData;
        else if (cc == fourcc_of("AVdh"))
            c->data_kind = VideoFrameDnxHRData;
        else if (cc == fourcc_of("2vuy")) {
            c->uncompressed = 1;
            c->pix_fmt = PixFmt_PackedUYVY422;
        } else if (cc == fourcc_of("v210")) {
            c->uncompressed = 1;
            c->pix_fmt = PixFmt_PackedV210;
        } else {
            throw std::runtime_error("Invalid mov format mov demux");
        }
        std::string warning;
        if (c->reader.status_flags & kMovStatusInvalidDuration) {
            platform::log_warning("WARNING : Mov demuxer : File contains frame(s) with invalid duration\n");
            warning = "File contains frame(s) with invalid duration";
        }
        if (!warning.empty())
            set_warning(d, warning + ".");
    } catch (...) {
        video_demuxer_free(d);
        throw;
    }
    return d;
}

FfmpegVideoDemuxerParams ffmpeg_demuxer_params_of(const SrcMediaInfo* info, uint32_t pix_fmt)
{
    FfmpegVideoDemuxerParams p{info->path ? info->path : "", pix_fmt, info->width, info->height, info->width,
        info->height, 1, 64, -1, -1, 1};
    if (info->variable_frame_rate) {
        p.vfr_rate_num = info->frame_rate.num;
        p.vfr_rate_den = info->frame_rate.den;
    }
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
        d->read_frames = ffmpeg_read_frames;
        d->read_one = ffmpeg_read_one;
        d->read_unfinished = ffmpeg_read_unfinished;
        d->close = ffmpeg_close;
        c->n = d->frames_per_read;
        c->slice_threading = p.slice_threading;
        c->slot_count = 2 * c->n;
        d->held_frames = c->slot_count;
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
        // Every source is delivered by its frames' timestamps, whatever its
        // index says of their durations.
        c->vfr = 1;
        c->vfr_rate_num = p.vfr_rate_num;
        c->vfr_rate_den = p.vfr_rate_den;
        c->packet = av_packet_alloc();
        if (!c->packet)
            throw std::bad_alloc();
        open_ffmpeg_input(c, p.path, p.decoder);
        c->slots.assign(c->slot_count, nullptr);
        for (AVFrame*& f : c->slots) {
            f = av_frame_alloc();
            if (!f)
                throw std::bad_alloc();
        }
        c->sws.assign(c->slot_count, nullptr);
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
