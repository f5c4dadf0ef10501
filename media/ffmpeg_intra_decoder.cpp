#include "media/ffmpeg_intra_decoder.h"

#include "media/colour_scaler.h"
#include "media/ffmpeg_log.h"
#include "media/ffmpeg_planes.h"
#include "media/video_frame.h"
#include "pixel/pixel_kernels.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/parallel_for.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr uint32_t kFourccDxt1 = 0x44585431u;
constexpr uint32_t kTagApch = 0x68637061u;

// The planes of the decoded pictures, one buffer pool per plane, for one
// picture format and size. FFmpeg's own pool clears each new buffer with a
// pass over it, page fault by page fault; these take fresh zeroed pages from
// the system, mapped all at once, so a node's first picture is not written
// twice. A pool hands a returned buffer out again as it is, as FFmpeg's
// does.
struct PicturePools {
    AVBufferPool* plane[4] = {};
    int linesize[4] = {};
    int format = -1, width = 0, height = 0;
};

void unmap_buffer(void* opaque, uint8_t* data)
{
    platform::unmap_pages(data, reinterpret_cast<uintptr_t>(opaque));
}

AVBufferRef* map_buffer(void* /*opaque*/, size_t size)
{
    uint8_t* data = static_cast<uint8_t*>(platform::map_zeroed_pages(size));
    if (!data)
        return nullptr;
    AVBufferRef* buffer = av_buffer_create(data, size, unmap_buffer, reinterpret_cast<void*>(uintptr_t(size)), 0);
    if (!buffer)
        platform::unmap_pages(data, size);
    return buffer;
}

void free_pools(PicturePools* pools)
{
    for (AVBufferPool*& p : pools->plane)
        av_buffer_pool_uninit(&p); // frees once the last buffer comes back
    *pools = PicturePools{};
}

// Lays the pools out as FFmpeg's own picture pool does (the codec's
// dimension and stride alignment, the width widened until every line size
// is aligned, 16 + 63 spare bytes a plane), with line sizes that are also
// multiples of 64 so that the output can be a view of the picture.
bool make_pools(PicturePools* pools, AVCodecContext* codec, const AVFrame* frame)
{
    free_pools(pools);
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(codec, &w, &h, align);
    int linesize[4];
    for (;;) {
        if (av_image_fill_linesizes(linesize, fmt, w) < 0)
            return false;
        bool aligned = true;
        for (int i = 0; i < 4; ++i) {
            const int a = align[i] > int(platform::kPlaneAlignment) ? align[i] : int(platform::kPlaneAlignment);
            aligned = aligned && linesize[i] % a == 0;
        }
        if (aligned)
            break;
        w += w & ~(w - 1);
    }
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i)
        strides[i] = linesize[i];
    size_t sizes[4];
    if (av_image_fill_plane_sizes(sizes, fmt, h, strides) < 0)
        return false;
    constexpr size_t kSpare = 16 + platform::kPlaneAlignment - 1;
    for (int i = 0; i < 4; ++i) {
        pools->linesize[i] = linesize[i];
        if (!sizes[i])
            continue;
        if (sizes[i] > size_t(INT_MAX) - kSpare)
            return false;
        pools->plane[i] = av_buffer_pool_init2(sizes[i] + kSpare, nullptr, map_buffer, nullptr);
        if (!pools->plane[i])
            return false;
    }
    pools->format = frame->format;
    pools->width = frame->width;
    pools->height = frame->height;
    return true;
}

// The decoder's get_buffer2: pictures of plain formats from the node's
// pools, anything else (palettes, hardware frames, decoders that allocate
// their own) from FFmpeg's default.
int get_picture_buffer(AVCodecContext* codec, AVFrame* frame, int flags)
{
    PicturePools* pools = static_cast<PicturePools*>(codec->opaque);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    constexpr uint64_t kOwnLayout = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM;
    if (!pools || !desc || (desc->flags & kOwnLayout) || !(codec->codec->capabilities & AV_CODEC_CAP_DR1) ||
        frame->width <= 0 || frame->height <= 0)
        return avcodec_default_get_buffer2(codec, frame, flags);
    if (pools->format != frame->format || pools->width != frame->width || pools->height != frame->height) {
        if (!make_pools(pools, codec, frame)) {
            free_pools(pools);
            return AVERROR(ENOMEM);
        }
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    for (int i = 0; i < 4 && pools->plane[i]; ++i) {
        frame->buf[i] = av_buffer_pool_get(pools->plane[i]);
        if (!frame->buf[i]) {
            for (int k = 0; k < i; ++k)
                av_buffer_unref(&frame->buf[k]);
            return AVERROR(ENOMEM);
        }
        frame->data[i] = frame->buf[i]->data;
        frame->linesize[i] = pools->linesize[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

struct FfmpegDecoderNode {
    VideoFrame* output;
    int32_t kind;
    uint32_t width, height;
    PixFmt out_pix_fmt;
    uint32_t texture_tag;
    uint8_t report_changes;
    ScaleColours colours; // the source's
    int last_format;           // decoded format of the previous picture; -1 before the first
    AVPacket* packet;
    AVBufferRef* packet_data; // the packet's bytes, kept from frame to frame
    AVBufferRef* input_ref;   // the input's own bytes as the packet's, while they are decoded
    AVFrame* frame; // the delivered picture; the output may be a view of it
    AVCodecContext* codec;
    ColourScaler scaler;
    pixel::AlphaFillKernel alpha_fill;
    uint32_t frame_number; // of the input being decoded
    PicturePools pools; // the decoded pictures' planes
    // The pictures the decoder complained of while it decoded them (it may
    // hide the damage and hand out a picture all the same).
    media::DecoderComplaints complaints;
    int64_t serial = 0;
    bool complaints_registered = false;
};

void free_record(FfmpegDecoderNode* ctx)
{
    if (!ctx)
        return;
    video_frame_free(&ctx->output);
    av_frame_free(&ctx->frame);
    av_packet_free(&ctx->packet);
    av_buffer_unref(&ctx->packet_data);
    av_buffer_unref(&ctx->input_ref);
    if (ctx->complaints_registered)
        media::unregister_decoder_complaints(&ctx->complaints);
    avcodec_free_context(&ctx->codec);
    free_pools(&ctx->pools);
    colour_scaler_free(&ctx->scaler);
    delete ctx;
}

// FFmpeg's planar RGB formats are those our planar RGB rows take.
bool fmt_is_planar_gbr(AVPixelFormat f)
{
    return pixel::pix_fmt_has_flags(pix_fmt_from_av_pix_fmt(f), PixFmtFlag_Planar | PixFmtFlag_Rgb);
}

void note(FilterNode* node, const char* text)
{
    copy_error_text(node->error_text, text);
}

// FFmpeg's ProRes decoder hands the slices of a picture to the context's
// execute2, which by default runs them one after the other on the calling
// thread. Here they run on the process's parallel pool instead: while every
// processor decodes a frame of its own this costs next to nothing, and when
// some are idle (the first and last frames of a render, a frame that finishes
// late) they help. The ProRes slice function does not use the thread number,
// so every call gets 0; decoders that index per-thread state with it (DNxHD)
// keep the serial default.
int execute2_on_pool(AVCodecContext* codec, int (*func)(AVCodecContext*, void*, int, int), void* arg, int* ret,
                     int count)
{
    if (count <= 0)
        return 0;
    constexpr uint32_t kMaxParts = 64; // the most parts parallel_for takes
    const uint32_t jobs = static_cast<uint32_t>(count);
    const uint32_t parts = jobs < kMaxParts ? jobs : kMaxParts;
    platform::parallel_for(parts, [&](uint32_t part) {
        const uint32_t begin = static_cast<uint32_t>(uint64_t(jobs) * part / parts);
        const uint32_t end = static_cast<uint32_t>(uint64_t(jobs) * (part + 1) / parts);
        for (uint32_t j = begin; j < end; ++j) {
            const int r = func(codec, arg, static_cast<int>(j), 0);
            if (ret)
                ret[j] = r;
        }
    });
    return 0;
}

void free_packet_bytes(void* /*opaque*/, uint8_t* data)
{
    platform::aligned_free64(data);
}

// Gives the packet its own reference-counted copy of the input, padded with
// the zero bytes FFmpeg's readers may run into. The decoder would otherwise
// copy an unowned packet into a new buffer every frame; the node's buffer is
// taken again as soon as FFmpeg holds no reference to it.
void fill_packet(FfmpegDecoderNode* ctx, const uint8_t* data, uint32_t size)
{
    const size_t needed = size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (ctx->packet_data && (!av_buffer_is_writable(ctx->packet_data) || ctx->packet_data->size < needed))
        av_buffer_unref(&ctx->packet_data);
    if (!ctx->packet_data) {
        // Room for somewhat larger frames than this one.
        const size_t bytes = needed + size / 8;
        uint8_t* own = static_cast<uint8_t*>(platform::aligned_alloc64(bytes));
        if (!own)
            throw std::bad_alloc();
        ctx->packet_data = av_buffer_create(own, bytes, free_packet_bytes, nullptr, 0);
        if (!ctx->packet_data) {
            platform::aligned_free64(own);
            throw std::bad_alloc();
        }
    }
    std::memcpy(ctx->packet_data->data, data, size);
    std::memset(ctx->packet_data->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    ctx->packet->buf = av_buffer_ref(ctx->packet_data);
    if (!ctx->packet->buf)
        throw std::bad_alloc();
    ctx->packet->data = ctx->packet->buf->data;
    ctx->packet->size = static_cast<int>(size);
}

void keep_bytes(void* /*opaque*/, uint8_t* /*data*/) {}

// The input's own bytes as the packet's, without a copy: a frame made by
// video_frame_reserve_data (our movie reader's samples) carries the zero
// padding FFmpeg's readers need, and it stays as it is while this node
// decodes it. False for any other input, which fill_packet copies.
bool wrap_input(FfmpegDecoderNode* ctx, const VideoFrame* in)
{
    static_assert(AV_INPUT_BUFFER_PADDING_SIZE <= kVideoFrameDataPadding, "the input's padding is FFmpeg's");
    const uint32_t size = in->data_size[0];
    if (in->is_view || uint64_t(in->alloc_size[0]) < uint64_t(size) + kVideoFrameDataPadding)
        return false;
    ctx->input_ref = av_buffer_create(const_cast<uint8_t*>(in->planes[0]), size + kVideoFrameDataPadding, keep_bytes,
        nullptr, AV_BUFFER_FLAG_READONLY);
    if (!ctx->input_ref)
        throw std::bad_alloc();
    ctx->packet->buf = av_buffer_ref(ctx->input_ref);
    if (!ctx->packet->buf)
        throw std::bad_alloc();
    ctx->packet->data = ctx->packet->buf->data;
    ctx->packet->size = static_cast<int>(size);
    return true;
}

// Once the input is decoded its bytes go back to the reader: a decoder that
// still holds them (none of the intra decoders should) is reset first.
struct InputRelease {
    FfmpegDecoderNode* ctx;
    ~InputRelease()
    {
        if (!ctx->input_ref)
            return;
        av_packet_unref(ctx->packet);
        if (av_buffer_get_ref_count(ctx->input_ref) > 1)
            avcodec_flush_buffers(ctx->codec);
        av_buffer_unref(&ctx->input_ref);
    }
};

enum class Receive { Nothing, Delivered };

void deliver_scaled(FfmpegDecoderNode* ctx, const AVFrame* pic)
{
    const int dst_av = pix_fmt_to_av_pix_fmt(ctx->out_pix_fmt);
    video_frame_realloc_planes(ctx->output, ctx->width, ctx->height, ctx->out_pix_fmt, 1);
    // The source's colours on both sides: a YUV target keeps them, the ones
    // the pictures are described with downstream.
    SwsContext* sws = colour_scaler_for(&ctx->scaler, ScalerSide{pic->width, pic->height, pic->format, ctx->colours},
        ScalerSide{int(ctx->width), int(ctx->height), dst_av, ctx->colours}, SWS_BILINEAR);
    if (!sws)
        throw std::runtime_error("Fail to create scaler");
    uint8_t* dst[4] = {};
    int dst_ls[4] = {};
    ffmpeg_planes_of(ctx->output, fmt_is_planar_gbr(static_cast<AVPixelFormat>(dst_av)), dst, dst_ls);
    sws_scale(sws, pic->data, pic->linesize, 0, pic->height, dst, dst_ls);
}

Receive receive_frame(FilterNode* node, FfmpegDecoderNode* ctx)
{
    const int ret = avcodec_receive_frame(ctx->codec, ctx->frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return Receive::Nothing;
    if (ret < 0) {
        // The picture is lost: what the output still holds (nothing, or an
        // earlier copy) is not this frame, so it goes out flagged for the
        // engine to see.
        platform::log_debug("Decoding error : %d (at frame : %u)\n", ret, ctx->frame_number);
        platform::log_debug("On assign une frame avec erreur en sortie\n");
        ctx->output->flags = FrameError_Corrupt;
        return Receive::Delivered;
    }
    AVFrame* pic = ctx->frame;

    AVPixelFormat decoded = static_cast<AVPixelFormat>(pic->format);
    if (ctx->kind == VideoFrameDxv3Data && ctx->texture_tag == kFourccDxt1)
        decoded = AV_PIX_FMT_RGB0;
    else if (ctx->kind == VideoFrameNotchLcData && ctx->out_pix_fmt == PixFmt_PlanarYUV444_12LE)
        decoded = AV_PIX_FMT_YUV444P12LE;
    PixFmt natural = av_pix_fmt_to_pix_fmt(decoded);
    if (natural == PixFmt_Undefined) {
        const char* name = av_get_pix_fmt_name(decoded);
        platform::log_debug("Unknown FF fmt : %s (%d)\n", name ? name : "none", static_cast<int>(decoded));
    }
    // A stream whose pictures come in another format than the one asked for
    // is converted picture by picture; only a change from one picture to
    // the next is worth a note.
    const bool format_changed = ctx->last_format >= 0 && ctx->last_format != pic->format;
    ctx->last_format = pic->format;

    bool wrap = true, scale = false, fill_alpha = false;
    const PixFmt out = ctx->out_pix_fmt;
    if (static_cast<uint32_t>(pic->width) != ctx->width || static_cast<uint32_t>(pic->height) != ctx->height) {
        scale = true;
        wrap = false;
        if (ctx->report_changes == 1)
            note(node, "Resolution change");
    } else if (natural == out) {
        // wrap
    } else if ((natural == PixFmt_PlanarYUVA444_10LE && out == PixFmt_PlanarYUV444_10LE) ||
        (natural == PixFmt_PlanarYUVA444_12LE && out == PixFmt_PlanarYUV444_12LE)) {
        if (ctx->report_changes == 1)
            note(node, "Alpha found, but no alpha expected (alpha will be ignored)");
    } else if ((natural == PixFmt_PlanarYUV444_10LE && out == PixFmt_PlanarYUVA444_10LE) ||
        (natural == PixFmt_PlanarYUV444_12LE && out == PixFmt_PlanarYUVA444_12LE)) {
        wrap = false;
        fill_alpha = true;
    } else {
        scale = true;
        wrap = false;
        if (ctx->report_changes == 1 && format_changed)
            note(node, "Frame pixel format change");
    }

    if (!scale) {
        for (int p = 0; p < AV_NUM_DATA_POINTERS && pic->data[p]; ++p) {
            if (reinterpret_cast<uintptr_t>(pic->data[p]) % 64 != 0) {
                platform::log_debug("Data : %d, not aligned to : %d\n", p, 64);
                wrap = false;
                break;
            }
            if (pic->linesize[p] % 64 != 0) {
                platform::log_debug("Linesize : %d, not aligned to : %d\n", p, 64);
                wrap = false;
                break;
            }
        }
    }
    if (fill_alpha && !ctx->alpha_fill) {
        platform::log_warning("Warning, no alpha fill found\n");
        scale = true;
        fill_alpha = false;
    }

    if (scale) {
        deliver_scaled(ctx, pic);
    } else if (wrap) {
        uint8_t* planes[4] = {};
        int64_t linesizes[4] = {};
        const bool gbr = fmt_is_planar_gbr(decoded);
        for (int k = 0; k < 4; ++k) {
            const int ff = ffmpeg_plane_index(k, gbr);
            planes[k] = pic->data[ff];
            linesizes[k] = pic->linesize[ff];
        }
        video_frame_wrap_planes(ctx->output, planes, linesizes, ctx->width, ctx->height, out);
    } else {
        // The natural format decides the plane order of the copy.
        const int saved = pic->format;
        pic->format = decoded;
        av_frame_to_video_frame(pic, ctx->output, out, ctx->width, ctx->height);
        pic->format = saved;
        if (fill_alpha)
            ctx->alpha_fill(ctx->output->planes[3], ctx->output->linesize[3], ctx->width, ctx->height);
    }
    ctx->output->flags = av_frame_has_decode_errors(pic) ? static_cast<uint32_t>(FrameError_Corrupt) : 0u;
    return Receive::Delivered;
}

// Lets go of the delivered picture before the next one is decoded, so that
// the decoder's pool hands its buffer back for it: a node keeps one decoded
// picture, not two. An output that was a view of it is left without planes
// (a picture then lost goes out flagged and empty, as before the first one).
void release_picture(FfmpegDecoderNode* ctx)
{
    VideoFrame* out = ctx->output;
    if (out->is_view) {
        for (auto& plane : out->planes)
            plane = nullptr;
        out->plane_count = 0;
        out->is_view = 0;
    }
    av_frame_unref(ctx->frame);
}

} // namespace

int av_pix_fmt_without_jpeg_range(int av_fmt)
{
    switch (static_cast<AVPixelFormat>(av_fmt)) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return av_fmt;
    }
}

PixFmt av_pix_fmt_to_pix_fmt(int av_fmt)
{
    return pix_fmt_from_av_pix_fmt(av_pix_fmt_without_jpeg_range(av_fmt));
}

bool av_pix_fmt_is_planar_gbr(int av_fmt)
{
    return fmt_is_planar_gbr(static_cast<AVPixelFormat>(av_fmt));
}

bool av_frame_has_decode_errors(const AVFrame* frame)
{
    return frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

void log_av_error(const char* message, int code)
{
    char text[256];
    text[0] = '\0';
    av_strerror(code, text, sizeof(text));
    platform::log_debug("%s : %d, %s\n", message, code, text);
}

void av_frame_to_video_frame(const AVFrame* frame, VideoFrame* target, PixFmt fmt, uint32_t width, uint32_t height)
{
    video_frame_realloc_planes(target, width, height, fmt, 1);
    const pixel::PixFmtRow& d = get_pix_descriptor(fmt);
    const bool gbr = fmt_is_planar_gbr(static_cast<AVPixelFormat>(frame->format));
    // Never read rows the picture does not have.
    const uint32_t rows_avail = frame->height > 0 ? static_cast<uint32_t>(frame->height) : 0;
    const uint32_t copy_height = height < rows_avail ? height : rows_avail;
    for (uint32_t k = 0; k < d.planes && k < 4; ++k) {
        const int ff = ffmpeg_plane_index(static_cast<int>(k), gbr);
        const uint8_t* src = frame->data[ff];
        uint8_t* dst = target->planes[k];
        if (!src) {
            if (k != 3)
                platform::log_error("Error : No src data : %u\n", k);
            continue;
        }
        if (!dst) {
            if (k != 3)
                platform::log_error("Error : No target data : %u\n", k);
            continue;
        }
        const uint32_t vs = d.vsub[k] ? d.vsub[k] : 1;
        const uint32_t rows = (copy_height + vs - 1) / vs;
        const int64_t src_ls = frame->linesize[ff];
        const int64_t dst_ls = target->linesize[k];
        if (src_ls == dst_ls && src_ls > 0) {
            std::memcpy(dst, src, static_cast<size_t>(src_ls) * rows);
        } else {
            const int64_t src_abs = src_ls < 0 ? -src_ls : src_ls;
            const int64_t n = src_abs < dst_ls ? src_abs : dst_ls;
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(dst + r * dst_ls, src + r * src_ls, static_cast<size_t>(n));
        }
    }
    target->flags = av_frame_has_decode_errors(frame) ? static_cast<uint32_t>(FrameError_Corrupt) : 0u;
}

namespace {

// The clear reason of a failed decode whose frame header claimed a picture
// beyond the limits (FFmpeg refuses it through max_pixels).
void throw_if_picture_too_large(const AVCodecContext* codec)
{
    if (codec->width > 0 && codec->height > 0 &&
        !picture_size_allowed(uint64_t(codec->width), uint64_t(codec->height)))
        throw std::runtime_error(picture_size_text(uint64_t(codec->width), uint64_t(codec->height)));
}

} // namespace

FilterNode* create_ffmpeg_intra_decoder_node(const FfmpegDecoderParams& params)
{
    media::route_ffmpeg_log();
    auto setup = [&](FfmpegDecoderNode* ctx) -> VideoFrame* {
        ctx->frame = av_frame_alloc();
        ctx->packet = av_packet_alloc();
        if (!ctx->frame || !ctx->packet)
            throw std::bad_alloc();

        AVCodecID id;
        switch (params.kind) {
        case VideoFrameProresData: id = AV_CODEC_ID_PRORES; break;
        case VideoFramePhotoJpegData: id = AV_CODEC_ID_MJPEG; break;
        case VideoFrameNotchLcData: id = AV_CODEC_ID_NOTCHLC; break;
        case VideoFrameDxv3Data: id = AV_CODEC_ID_DXV; break;
        case VideoFrameDnxHDData:
        case VideoFrameDnxHRData: id = AV_CODEC_ID_DNXHD; break;
        default:
            platform::log_debug("Data descriptor invalide : %s\n", video_frame_data_kind_name(static_cast<uint32_t>(params.kind)));
            throw std::runtime_error("Invalid data descriptor");
        }
        uint32_t tag = __builtin_bswap32(params.codec_tag);
        if (params.kind == VideoFrameProresData && params.force_prores_hq_tag == 1)
            tag = kTagApch;

        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec)
            throw std::runtime_error("Can't found video decoder");
        ctx->codec = avcodec_alloc_context3(codec);
        if (!ctx->codec)
            throw std::bad_alloc();
        if (!picture_size_allowed(params.width, params.height))
            throw std::runtime_error(picture_size_text(params.width, params.height));
        ctx->codec->width = static_cast<int>(params.width);
        ctx->codec->height = static_cast<int>(params.height);
        // A frame whose own header claims a larger picture fails before
        // FFmpeg allocates it.
        ctx->codec->max_pixels = int64_t(kMaxPicturePixels);
        ctx->codec->codec_tag = tag;
        ctx->codec->opaque = &ctx->pools;
        media::register_decoder_complaints(&ctx->complaints, &ctx->pools);
        ctx->complaints_registered = true;
        ctx->codec->get_buffer2 = get_picture_buffer;
        if (params.slice_threads) {
            ctx->codec->thread_count = 0;
            ctx->codec->thread_type = FF_THREAD_SLICE;
        } else {
            ctx->codec->thread_count = 1;
            ctx->codec->thread_type = FF_THREAD_FRAME;
        }
        const int ret = avcodec_open2(ctx->codec, codec, nullptr);
        if (ret < 0) {
            platform::log_debug("Could not open codec: %d\n", ret);
            throw std::runtime_error("Can't open decoder");
        }
        // One FFmpeg thread per node: its slices may still share the pool.
        if (id == AV_CODEC_ID_PRORES && !params.slice_threads)
            ctx->codec->execute2 = execute2_on_pool;

        const PixFmt out = static_cast<PixFmt>(params.out_pix_fmt);
        const pixel::PixFmtRow& d = get_pix_descriptor(out);
        if ((d.flags & PixFmtFlag_Planar) && (d.flags & PixFmtFlag_Alpha) && d.planes >= 4) {
            switch (d.bits[3]) {
            case 8: ctx->alpha_fill = pixel::fill_alpha_plane_8; break;
            case 10: ctx->alpha_fill = pixel::fill_alpha_plane_10; break;
            case 12: ctx->alpha_fill = pixel::fill_alpha_plane_12; break;
            default: platform::log_warning("Warning : Unknown alpha planar fmt quantif\n"); break;
            }
        }
        ctx->output = video_frame_alloc();
        ctx->kind = params.kind;
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->out_pix_fmt = out;
        ctx->texture_tag = params.texture_tag;
        ctx->report_changes = params.report_changes;
        ctx->colours = params.colours;
        ctx->last_format = -1;
        return ctx->output;
    };
    return create_filter_node<FfmpegDecoderNode>(FilterKind_FfmpegIntraDecoder, ffmpeg_decoder_process,
                                                 ffmpeg_decoder_close, setup);
}

void ffmpeg_decoder_close(FilterNode* node)
{
    close_node_context<FfmpegDecoderNode, free_record>(node);
}

void ffmpeg_decoder_process(FilterNode* node)
{
    auto* ctx = node_context<FfmpegDecoderNode>(node);
    const VideoFrame* in = node_input(node);
    // An empty packet would be taken as the end of the stream.
    if (!in->planes[0] || in->data_size[0] == 0 || in->data_size[0] > INT_MAX)
        throw DamagedPicture("Invalid frame data");
    av_packet_unref(ctx->packet);
    const InputRelease release{ctx};
    if (!wrap_input(ctx, in))
        fill_packet(ctx, in->planes[0], in->data_size[0]);
    ctx->frame_number = in->frame_number;
    node->output = ctx->output;
    release_picture(ctx);

    ctx->codec->reordered_opaque = ++ctx->serial;
    int ret = avcodec_send_packet(ctx->codec, ctx->packet);
    av_packet_unref(ctx->packet);
    if (ret < 0) {
        throw_if_picture_too_large(ctx->codec);
        if (ret == AVERROR_INVALIDDATA)
            throw DamagedPicture("Invalid frame data");
        if (ret == AVERROR(EAGAIN))
            throw std::runtime_error("Error send frame data (EAGAIN)");
        if (ret == AVERROR(EINVAL))
            throw std::runtime_error("Error send frame data (EINVAL)");
        if (ret == AVERROR(ENOMEM))
            throw std::runtime_error("Error send frame data (ENOMEM)");
        // Any other answer is the decoder's to the picture's bytes.
        log_av_error("Error send data unknown", ret);
        throw DamagedPicture("Error send frame data (unknown)");
    }
    if (receive_frame(node, ctx) == Receive::Nothing) {
        // Drain what the decoder still holds, then reset it: a drained
        // decoder refuses every later packet until flushed.
        ret = avcodec_send_packet(ctx->codec, nullptr);
        if (ret < 0) {
            avcodec_flush_buffers(ctx->codec);
            throw std::runtime_error("Error send flush data");
        }
        const Receive r = receive_frame(node, ctx);
        avcodec_flush_buffers(ctx->codec);
        if (r == Receive::Nothing) {
            throw_if_picture_too_large(ctx->codec);
            throw DamagedPicture("Can't decode frame");
        }
    }
    // A picture the decoder complained of is damaged, whatever it hid.
    if (media::take_decoder_complaint(&ctx->complaints, ctx->serial))
        ctx->output->flags |= FrameError_Corrupt;
    if (ctx->output->flags != 0)
        copy_error_text(node->error_text, "Corrupt frame");
    ctx->output->frame_number = in->frame_number;
}
