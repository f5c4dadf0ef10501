/*
 * Maps a source's container kind to the demuxer that reads it and to the other choices that depend
 * on the kind, through one constant table. Opening a source first describes it, which settles the
 * pixel format and the decoder request, and then adds the demuxer from the table's row. Callers
 * next append the decoder nodes to their graph and pull frames either by number or in order. The
 * yes/no questions about a kind and the slot size go through the same lookup, so a null or unknown
 * source gets false or 0 there, while opening it throws.
 */
#include "source/source_video.h"

#include "source/source_kind.h"

#include "media/pix_fmt.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace {

// The unnamed parameter is there only to fit the table's function type. The last frame is passed
// on as it is, so kSourceVideoToEnd would be taken as an image number: callers must give the real
// end.
VideoDemuxer* open_image_sequence(const SourceVideoRequest& r, uint32_t)
{
    const SrcMediaInfo* src = r.info;
    return create_image_seq_demuxer(
        ImageSeqDemuxerParams{src->sequence_prefix ? src->sequence_prefix : "", src->extension ? src->extension : "",
            r.first_frame, r.last_frame, src->digit_count, src->codec_kind},
        r.frames_per_read ? r.frames_per_read : 1);
}

VideoDemuxer* open_our_movie(const SourceVideoRequest& r, uint32_t)
{
    const SrcMediaInfo* src = r.info;
    // The movie demuxer wants an inclusive last frame, so "to the end" of a 250-frame movie
    // becomes 249. A frame count of 0 gives 0, because subtracting 1 would wrap to the largest
    // number.
    const uint32_t last = r.last_frame != kSourceVideoToEnd ? r.last_frame
        : src->frame_count                                 ? src->frame_count - 1
                                                            : 0;
    return create_mov_intra_video_demuxer(MovIntraDemuxerParams{src->path ? src->path : "", r.first_frame, last,
                                              src->codec_kind, src->mov_reader_flags, src->frame_rate_cap.num,
                                              src->frame_rate_cap.den, r.name_unshown},
        r.frames_per_read ? r.frames_per_read : 1);
}

VideoDemuxer* open_ffmpeg(const SourceVideoRequest& r, uint32_t pix_fmt)
{
    const SrcMediaInfo* src = r.info;
    const uint32_t per_read = r.frames_per_read ? r.frames_per_read : 1;
    FfmpegVideoDemuxerParams p = ffmpeg_demuxer_params_of(src, pix_fmt);
    // A quality of 0 means "not told" and leaves the value that ffmpeg_demuxer_params_of chose.
    if (r.scale_quality)
        p.scale_quality = uint8_t(r.scale_quality);
    p.colours = source_colours(src, r.range);
    p.first_frame = int32_t(r.first_frame);
    // This demuxer's frame numbers are signed, and -1 stands for reading to the end.
    p.last_frame = r.last_frame == kSourceVideoToEnd ? -1 : int32_t(r.last_frame);
    p.name_unshown = r.name_unshown;
    return create_ffmpeg_video_demuxer(p, per_read);
}

uint64_t picture_bytes(const SrcMediaInfo* src)
{
    // A format at or past PixFmt_Undefined has no plane layout to measure, so the picture is sized
    // as 8-bit RGBA instead.
    const PixFmt fmt = src->pix_fmt < PixFmt_Undefined ? PixFmt(src->pix_fmt) : PixFmt_PackedRGBA8;
    return video_frame_planes_bytes(src->width, src->height, fmt);
}

// A still image is held as its file's bytes until its decoder reads them.
uint64_t image_file_bytes(const SrcMediaInfo* src)
{
    if (!src->path)
        return 0;
    // The error_code overload keeps a missing or unreadable file from throwing here: the estimate
    // is then 0, and the failure shows when the file is read.
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(platform::utf8_to_path(src->path), error);
    return error ? 0 : uint64_t(bytes);
}

// The decoded picture waits in the demuxer's ring while the slot holds its
// conversion.
uint64_t decoded_and_converted_bytes(const SrcMediaInfo* src)
{
    return 2 * picture_bytes(src);
}

// What each kind of source decides, in one place (see source_kind.h): the
// demuxer that reads it, what a frame slot holds of it, whether its frames
// are numbered by their images, whether smart rendering rewraps its
// textures and whether its demuxer decodes the pictures.
struct SourceKind {
    // Matched against the record's container_kind. The first matching row wins, so each kind needs
    // a single row.
    uint32_t container_kind;
    VideoDemuxer* (*open)(const SourceVideoRequest& request, uint32_t pix_fmt);
    // Called with a non-null record, since the lookup has already matched it.
    uint64_t (*slot_bytes)(const SrcMediaInfo* src);
    bool numbered_images;
    bool smart_renderable;
    bool demuxer_decodes;
};

// Rows are filled by position, so a new column must be added to each row in the order of the
// struct's fields. The three flags are numbered_images, smart_renderable and demuxer_decodes.
constexpr SourceKind kSourceKinds[] = {
    {SrcContainer_Image, open_image_sequence, image_file_bytes, true, false, false},
    {SrcContainer_Mov, open_our_movie, picture_bytes, false, true, false},
    {SrcContainer_FFmpeg, open_ffmpeg, decoded_and_converted_bytes, false, false, true},
};

// The pointer returned is into the constant table, so it stays valid for the whole run and is
// never freed.
const SourceKind* kind_of(const SrcMediaInfo* src)
{
    if (!src)
        return nullptr;
    for (const SourceKind& kind : kSourceKinds)
        if (kind.container_kind == src->container_kind)
            return &kind;
    return nullptr;
}

VideoDemuxer* open_demuxer(const SourceVideoRequest& r, uint32_t pix_fmt)
{
    const SourceKind* kind = kind_of(r.info);
    if (!kind)
        throw std::runtime_error("Unsupported video type");
    return kind->open(r, pix_fmt);
}

const char* orientation_text(uint32_t orientation)
{
    switch (orientation) {
    case 2: return "mirrored left to right";
    case 3: return "turned 180°";
    case 4: return "mirrored top to bottom";
    case 5: return "mirrored left to right and turned 90° counter-clockwise";
    case 6: return "turned 90° clockwise";
    case 7: return "mirrored left to right and turned 90° clockwise";
    case 8: return "turned 90° counter-clockwise";
    // The upright orientation 1 and values outside 2 to 8 end here, and null means that no warning
    // line is made.
    default: return nullptr;
    }
}

} // namespace

std::vector<std::string> source_video_warnings(const SrcMediaInfo* info)
{
    std::vector<std::string> lines;
    if (!info || !info->has_video)
        return lines;
    const char* transfer = info->color_transfer == SrcColorTransfer_Pq ? "PQ"
        : info->color_transfer == SrcColorTransfer_Hlg                 ? "HLG"
                                                                       : nullptr;
    const bool bt2020 = info->color_primaries == SrcColorPrimaries_Bt2020;
    // The HDR line already names the BT.2020 primaries, so the two cases exclude each other: a PQ
    // picture with BT.2020 primaries gives one line, not two. Without a known HDR transfer, either
    // the primaries or the matrix alone is enough for the second line.
    if (transfer) {
        lines.push_back(std::string("HDR picture (") + transfer + (bt2020 ? " transfer, BT.2020 primaries" : " transfer") +
            ") : written without tone mapping, its colours look washed out on an SDR display");
    } else if (bt2020 || info->color_matrix == SrcColorMatrix_Bt2020) {
        lines.push_back("BT.2020 picture : converted with its BT.2020 matrix, its BT.2020 primaries kept as they are "
                        "(no gamut conversion) : its colours look less saturated on a BT.709 display");
    }
    if (info->interlaced != SrcInterlaced_None)
        lines.push_back(std::string("Interlaced picture (") +
            (info->interlaced == SrcInterlaced_TopFirst ? "top" : "bottom") +
            " field first) : its two fields are written together as one frame, without deinterlacing");
    if (const char* turn = orientation_text(info->image_orientation))
        lines.push_back(std::string("EXIF orientation ") + std::to_string(info->image_orientation) + " (shown " +
            turn + ") not applied : the pictures are written as stored, set a rotation or a flip to show them upright");
    return lines;
}

SourceVideo* describe_source_video(const SourceVideoRequest& r)
{
    const SrcMediaInfo* info = r.info;
    if (!info)
        throw std::runtime_error("Unset src info");
    if (!info->has_video)
        throw std::runtime_error("No video in src");
    // The zeroed demuxer pointer marks a video that is described but not opened. Such a video can
    // add decoders and be closed, but source_video_read refuses it.
    auto* video = static_cast<SourceVideo*>(std::calloc(1, sizeof(SourceVideo)));
    if (!video)
        throw std::bad_alloc();
    video->pix_fmt = source_decoding_pix_fmt(info, r.alpha_used);
    // Batch sizes 0 and 1 both count as one frame at a time, matching the openers, which turn 0
    // into 1.
    const uint8_t parallel = r.frames_per_read <= 1 ? 1 : 0;
    // ProRes 4444 is decoded at 10 bits for every reader: what leaves the
    // decoders is 8-bit RGB(A) at most.
    video->decoding = SourceDecoderRequest{info, r.alpha_used, r.hap_textures, parallel, 1, r.range};
    return video;
}

SourceVideo* open_source_video(const SourceVideoRequest& r)
{
    // The checks for a missing record or missing video run here, before a demuxer is made.
    SourceVideo* video = describe_source_video(r);
    try {
        video->demuxer = open_demuxer(r, video->pix_fmt);
    } catch (...) {
        close_source_video(&video);
        throw;
    }
    return video;
}

void number_source_frames(const SrcMediaInfo* info, uint32_t first_image, uint32_t last_image, uint32_t* first,
    uint32_t* last)
{
    // Movies keep their numbers unchanged and are not held to last_image here.
    if (!source_numbered_images(info))
        return;
    *first += first_image;
    *last += first_image;
    // With images 100 to 199, a request for 0 to 250 becomes 100 to 350 and is then cut to 100 to
    // 199. A request starting at 120 becomes 220 and is refused, and by then both values have
    // already been moved.
    if (*first > last_image) {
        platform::log_debug("Invalid frame range range : StartF : %u > src End frame : %u\n", *first, last_image);
        throw std::runtime_error("Invalid start/end range");
    }
    if (*last > last_image) {
        platform::log_debug("Invalid end frame (%u) > src end frame (%u) (clamp)\n", *last, last_image);
        *last = last_image;
    }
}

uint64_t source_video_slot_bytes(const SrcMediaInfo* info)
{
    const SourceKind* kind = kind_of(info);
    return kind ? kind->slot_bytes(info) : 0;
}

bool source_kind_known(const SrcMediaInfo* info)
{
    return kind_of(info) != nullptr;
}

bool source_numbered_images(const SrcMediaInfo* info)
{
    const SourceKind* kind = kind_of(info);
    return kind && kind->numbered_images;
}

bool source_smart_renderable(const SrcMediaInfo* info)
{
    const SourceKind* kind = kind_of(info);
    return kind && kind->smart_renderable;
}

bool source_demuxer_decodes(const SrcMediaInfo* info)
{
    const SourceKind* kind = kind_of(info);
    return kind && kind->demuxer_decodes;
}

void close_source_video(SourceVideo** video)
{
    if (!video || !*video)
        return;
    // Also right for a video that was only described or whose opening failed, as
    // video_demuxer_free accepts null.
    video_demuxer_free((*video)->demuxer);
    std::free(*video);
    *video = nullptr;
}

void source_video_add_decoders(const SourceVideo* video, FilterGraph* graph, DecoderOutputDesc* out)
{
    if (!video)
        throw std::runtime_error("Unset source video");
    add_source_decoders(graph, video->decoding, out);
}

uint32_t source_video_read(SourceVideo* video, uint32_t at, VideoFrame** frames, uint32_t count,
    VideoFrameFinish* finish)
{
    if (!video || !video->demuxer)
        throw std::runtime_error("Invalid video demuxing");
    if (!frames)
        throw std::runtime_error("No array out frames");
    VideoDemuxer* d = video->demuxer;
    // The two sentinels share the value 0xFFFFFFFF, so that number can never be read as a single
    // frame.
    if (at != kSourceVideoNext) {
        // A single read is delivered finished, so the slot is cleared to keep the caller from
        // running work left over from an earlier frame.
        if (finish)
            finish[0] = VideoFrameFinish{};
        video_demuxer_read_frame(d, at, frames[0]);
        return 1;
    }
    if (finish)
        return video_demuxer_read_unfinished(d, frames, count, finish);
    // The batch size is the most the demuxer was set up for: a count of 8 with a batch of 4 reads
    // 4 frames, and the caller must ask again. A count of 0 returns without touching the demuxer.
    const uint32_t n = count < d->frames_per_read ? count : d->frames_per_read;
    return n ? d->read_frames(d->context, n, frames) : 0;
}
