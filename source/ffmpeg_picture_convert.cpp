/*
 * Turns a decoded FFmpeg picture into the frame handed to the caller. A picture already of the
 * delivered size and format is wrapped in place when its memory fits the alignment and copied when
 * it does not; any other goes through swscale. For ring pictures that conversion is only set up
 * here and runs later, from the frame's finish entry or at the end of the read, so the ring place,
 * its scaler and its pending entry must stay untouched until then.
 */
#include "source/ffmpeg_video_context.h"

#include "media/ffmpeg_intra_decoder.h"
#include "media/ffmpeg_planes.h"
#include "platform/log.h"
#include "platform/parallel_for.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstdint>
#include <stdexcept>

namespace ffmpeg_video {

namespace {

// An alignment of 0 accepts any layout. With 64, a line size of 1920 passes (30 * 64), while 1928
// leaves 8 over and the picture is copied instead of wrapped.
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

// The target borrows the planes of `f`, so it is valid only while the ring place keeps its
// reference to that picture.
void wrap_decoded(const AVFrame* f, VideoFrame* target, PixFmt fmt)
{
    uint8_t* planes[4] = {};
    int64_t linesizes[4] = {};
    const bool gbr = av_pix_fmt_is_planar_gbr(f->format);
    for (int k = 0; k < 4; ++k) {
        const int ff = ffmpeg_plane_index(k, gbr);
        planes[k] = f->data[ff];
        linesizes[k] = f->linesize[ff];
    }
    video_frame_wrap_planes(target, planes, linesizes, static_cast<uint32_t>(f->width), static_cast<uint32_t>(f->height),
        fmt);
    target->flags = av_frame_has_decode_errors(f) ? static_cast<uint32_t>(FrameError_Corrupt) : 0u;
}

SwsContext* cached_scaler(FfmpegVideoContext* c, ColourScaler* scaler, const AVFrame* f)
{
    // The source's colours on both sides: a YUV target keeps them.
    SwsContext* sws = colour_scaler_for(scaler, ScalerSide{f->width, f->height, f->format, c->colours},
        ScalerSide{int(c->out_w), int(c->out_h), c->av_pix_fmt, c->colours}, c->sws_flags);
    if (!sws)
        throw std::runtime_error("Fail to create scaler");
    return sws;
}

// The target's planes must already be allocated at the output size, as both callers do first.
void scale_into(SwsContext* sws, const AVFrame* f, VideoFrame* target, int av_fmt)
{
    uint8_t* dst[4] = {};
    int dst_ls[4] = {};
    ffmpeg_planes_of(target, av_pix_fmt_is_planar_gbr(av_fmt), dst, dst_ls);
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_ls);
}

void run_pending_scale(void* data)
{
    auto* p = static_cast<PendingScale*>(data);
    try {
        scale_into(p->sws, p->source, p->target, p->av_fmt);
    } catch (...) {
        platform::log_error("Fail to scale frame\n");
        // Added to the flags, not assigned, so the mark leave_scale may have set stays.
        p->target->flags |= FrameError_Corrupt;
    }
}

// Makes `target` ready for the conversion of the picture of `slot` and
// leaves the conversion to the frame's finish (`index`: the frame's place in
// the read) or to the end of the read.
void leave_scale(FfmpegVideoContext* c, uint32_t slot, uint32_t index, VideoFrame* target)
{
    const AVFrame* f = c->ring_frames[slot];
    video_frame_realloc_planes(target, c->out_w, c->out_h, c->pix_fmt, 1);
    // One scaler per ring place: conversions of several places may run at once, and an SwsContext
    // cannot serve two threads together.
    SwsContext* sws = cached_scaler(c, &c->sws[slot], f);
    c->pending[slot] = PendingScale{target, f, sws, c->av_pix_fmt};
    target->flags = av_frame_has_decode_errors(f) ? static_cast<uint32_t>(FrameError_Corrupt) : 0u;
    // The entry's address stays good because `pending` is sized once at creation. With 4 frames
    // per read there are 8 places, so the next read does not overwrite this one's entries.
    if (c->finish)
        c->finish[index] = VideoFrameFinish{run_pending_scale, &c->pending[slot]};
    else
        c->to_scale.push_back(slot);
}

} // namespace

bool same_size_and_format(const FfmpegVideoContext* c, const AVFrame* f)
{
    return static_cast<uint32_t>(f->width) == c->out_w && static_cast<uint32_t>(f->height) == c->out_h &&
        av_pix_fmt_without_jpeg_range(f->format) == c->av_pix_fmt;
}

// The places listed are distinct, since a read takes at most half the ring, so parallel runs share
// no entry or scaler.
void run_left_scales(FfmpegVideoContext* c)
{
    const uint32_t count = static_cast<uint32_t>(c->to_scale.size());
    if (count == 1)
        run_pending_scale(&c->pending[c->to_scale[0]]);
    else if (count > 1)
        platform::parallel_for(count, [c](uint32_t i) { run_pending_scale(&c->pending[c->to_scale[i]]); });
    c->to_scale.clear();
}

void deliver_slot(FfmpegVideoContext* c, uint32_t slot, uint32_t index, VideoFrame* out)
{
    AVFrame* f = c->ring_frames[slot];
    if (same_size_and_format(c, f)) {
        if (aligned(c, f))
            wrap_decoded(f, out, c->pix_fmt);
        else
            av_frame_to_video_frame(f, out, c->pix_fmt, c->out_w, c->out_h);
    } else {
        leave_scale(c, slot, index, out);
    }
}

// The result keeps no tie to `f`, which lets ffmpeg_read_one flush the decoder and release its
// pictures right after.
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

} // namespace ffmpeg_video
