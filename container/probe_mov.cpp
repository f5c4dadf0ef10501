// Probing a movie with our own movie reader: its video codec, colours,
// alpha, timecode and PCM audio tracks.
#include "container/source_probe.h"

#include "container/mov_reader.h"
#include "container/probe_support.h"
#include "media/alpha_mode.h"
#include "media/byte_cursor.h"
#include "media/file_access.h"
#include "media/hap_codec_table.h"
#include "media/hap_frame.h"
#include "media/pix_fmt.h"
#include "platform/log.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <turbojpeg.h>

using namespace probe;

namespace {

// Turns one channel label of an audio track into a speaker bit mask. `channel` is the channel's
// index in the track and must be below 64 for the shift; it supplies the fallback bit when the
// label gives no position handled here. Label 0 on channel 2 gives 1 << 2 = 4.
uint64_t mov_channel_mask(int32_t label, uint32_t channel)
{
    const uint64_t own = uint64_t(1) << channel;
    // The cast lets a label of -1 match the 0xFFFFFFFF case below, which falls back without the
    // unknown-label message.
    const uint32_t l = static_cast<uint32_t>(label);
    if (l == 0)
        return own;
    // Labels 1 to 6 map to bits 0 to 5 whatever the channel's index: label 4 gives 1 << 3 = 8.
    // Labels 33 and 34 then take the next two bits, 6 and 7.
    if (l >= 1 && l <= 6)
        return uint64_t(1) << (l - 1);
    switch (l) {
    case 33:
        platform::log_debug("Rear surround left found\n");
        return 0x40;
    case 34:
        platform::log_debug("Rear surround right found\n");
        return 0x80;
    // This label sets bits 0 and 1 together, so one channel covers the positions of labels 1 and
    // 2.
    case 42:
        return 3;
    case 100:
        platform::log_warning("Warning : Mov audio track with audio coordinates unsupported\n");
        return own;
    case 0xFFFFFFFFu:
        return own;
    default:
        platform::log_debug("Unknown val channel mov info (%u)\n", l);
        return own;
    }
}

// Colour range and chroma location a codec sets.
struct RangeAndChroma {
    uint32_t range;  // SrcColorRange_*
    uint32_t chroma; // SrcChroma_*
};
constexpr RangeAndChroma kLimitedLeft{SrcColorRange_Limited, SrcChroma_Left};
constexpr RangeAndChroma kFullLeft{SrcColorRange_Full, SrcChroma_Left};
constexpr RangeAndChroma kFullCenter{SrcColorRange_Full, SrcChroma_Center};

// One codec whose decoding choices follow from its fourcc and the alpha flag. A codec with a
// single format repeats it in both format columns, so the lookup needs no special case.
struct MovCodecRow {
    uint32_t fourcc;
    VideoFrameDataKind codec_kind;
    uint32_t pix_fmt;       // with alpha
    uint32_t pix_fmt_opaque;
    const char* name;
    RangeAndChroma colour;
};

// Chooses codec kind, name and pixel format from the fourcc, trying the Hap table, the fixed rows,
// DXV3, then DNx. The caller must already have set has_alpha, sub_fourcc, color_matrix and any
// known alpha mode, since the branches read them. A fourcc that matches nothing leaves info and
// *need_video untouched.
void probe_mov_codec(SrcMediaInfo* info, const MovReader* r, uint8_t* need_video)
{
    constexpr VideoFrameDataKind kProres = VideoFrameProresData;
    constexpr VideoFrameDataKind kRaw = VideoFrameUnknown; // uncompressed: no decoder
    // The fourccs are distinct, so row order does not matter. For ProRes and Photo JPEG the
    // formats are only a starting point, which probe_mov_fill refines from the first sample.
    static const MovCodecRow rows[] = {
        {fourcc("ap4h"), kProres, PixFmt_PlanarYUVA444_12LE, PixFmt_PlanarYUV444_12LE, "Prores 4444", kLimitedLeft},
        {fourcc("ap4x"), kProres, PixFmt_PlanarYUVA444_12LE, PixFmt_PlanarYUV444_12LE, "Prores 4444 XQ", kLimitedLeft},
        {fourcc("apch"), kProres, PixFmt_PlanarYUV422_10LE, PixFmt_PlanarYUV422_10LE, "Prores 422 HQ", kLimitedLeft},
        {fourcc("apcn"), kProres, PixFmt_PlanarYUV422_10LE, PixFmt_PlanarYUV422_10LE, "Prores 422", kLimitedLeft},
        {fourcc("apco"), kProres, PixFmt_PlanarYUV422_10LE, PixFmt_PlanarYUV422_10LE, "Prores 422 Proxy", kLimitedLeft},
        {fourcc("apcs"), kProres, PixFmt_PlanarYUV422_10LE, PixFmt_PlanarYUV422_10LE, "Prores 422 LT", kLimitedLeft},
        {fourcc("jpeg"), VideoFramePhotoJpegData, PixFmt_PlanarYUV422, PixFmt_PlanarYUV422, "Photo JPEG", kFullCenter},
        {fourcc("nclc"), VideoFrameNotchLcData, PixFmt_PlanarYUVA444_12LE, PixFmt_PlanarYUV444_12LE, "Notch LC",
         kFullLeft},
        {fourcc("2vuy"), kRaw, PixFmt_PackedUYVY422, PixFmt_PackedUYVY422, "Uncompress 4:2:2 8 Bits", kLimitedLeft},
        {fourcc("v210"), kRaw, PixFmt_PackedV210, PixFmt_PackedV210, "Uncompress 4:2:2 10 Bits", kLimitedLeft},
    };
    const uint32_t fc = r->fourcc;
    // Frees the previous name first, so it can run more than once, as the DNx branch does with its
    // fallback name. codec_name must therefore be null or memory that free accepts.
    auto set_name = [&](const char* name) {
        std::free(info->codec_name);
        info->codec_name = clone_string(name);
    };

    if (const HapCodecInfo* hap = hap_codec_info_by_fourcc(fc)) {
        info->container_kind = SrcContainer_Mov;
        *need_video = 0;
        info->codec_kind = VideoFrameHapData;
        // A depth in the Hap table wins over the movie's; zero there lets the movie decide. Only
        // 24 gives the opaque format, so table 0 with movie depth 24 yields RGBX8, and every other
        // depth yields RGBA8.
        const uint32_t depth = hap->depth ? hap->depth : r->depth;
        info->pix_fmt = depth == 24 ? PixFmt_PackedRGBX8 : PixFmt_PackedRGBA8;
        set_name(hap->name);
        // Replaces the flag probe_mov_fill derived from the movie's depth, so that flag and pixel
        // format agree.
        info->has_alpha = info->pix_fmt == PixFmt_PackedRGBA8 ? 1 : 0;
        // An Alpha-Only track's one texture is a matte, whatever depth its
        // description gives: the alpha of a white picture, straight.
        if (hap->codec == HapFrameCodec_HapAlphaOnly) {
            info->pix_fmt = PixFmt_PackedRGBA8;
            info->has_alpha = 1;
            // A mode the movie already stated is kept; straight is only the default.
            if (!info->alpha_mode_known) {
                info->alpha_mode_known = 1;
                info->alpha_mode = AlphaMode_Straight;
            }
        }
        info->hap_source = 1;
        return;
    }
    for (const MovCodecRow& row : rows) {
        if (row.fourcc != fc)
            continue;
        info->container_kind = SrcContainer_Mov;
        *need_video = 0;
        info->codec_kind = row.codec_kind;
        // An ap4h movie of depth 32 arrives with has_alpha set and gets YUVA444_12LE; at depth 24
        // it gets YUV444_12LE.
        info->pix_fmt = info->has_alpha ? row.pix_fmt : row.pix_fmt_opaque;
        set_name(row.name);
        info->color_range = row.colour.range;
        info->chroma_location = row.colour.chroma;
        return;
    }
    if (fc == fourcc("DXD3")) {
        info->container_kind = SrcContainer_Mov;
        info->codec_kind = VideoFrameDxv3Data;
        info->pix_fmt = info->has_alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
        info->color_range = SrcColorRange_Limited;
        info->chroma_location = SrcChroma_Left;
        const uint32_t sub = info->sub_fourcc;
        // The name starts as unknown and *need_video is cleared before the variants are tried. The
        // last else sets it again, so an unrecognised variant still goes to FFmpeg, with the
        // fields above already filled in.
        const char* name = "DXV3 (Unknown)";
        *need_video = 0;
        if (sub == fourcc("DXT1"))
            name = "DXV3 (DXT1)";
        else if (sub == fourcc("DXT5"))
            name = "DXV3 (DXT5)";
        else if (sub == fourcc("YCG6"))
            name = "DXV3 (YCG6)";
        else if (sub == fourcc("YG10"))
            name = "DXV3 (YG10)";
        else
            *need_video = 1;
        set_name(name);
        return;
    }
    if (fc == fourcc("AVdn") || fc == fourcc("AVdh")) {
        const bool hd = fc == fourcc("AVdn");
        info->container_kind = SrcContainer_Mov;
        info->codec_kind = hd ? VideoFrameDnxHDData : VideoFrameDnxHRData;
        // Full range needs both flags: a movie that does not state its range counts as limited.
        info->color_range = r->range_known && r->full_range ? SrcColorRange_Full : SrcColorRange_Limited;
        info->chroma_location = SrcChroma_Left;
        // VC-3 pictures are BT.709 whatever their size, as FFmpeg's decoder
        // reports them, unless the movie tags them otherwise.
        if (info->color_matrix == SrcColorMatrix_Unknown)
            info->color_matrix = SrcColorMatrix_Bt709;
        struct Profile {
            uint32_t number;
            uint32_t pix_fmt;
            const char* name;
        };
        // For these two codecs sub_fourcc holds a small profile number, not four characters.
        // Numbers 1 to 3 go with AVdn and those from 4 up with AVdh; 7 has no row and so stays
        // unknown.
        static const Profile profiles[] = {
            {1, PixFmt_PlanarYUV422, "DnxHD 422 8 bits"},
            {2, PixFmt_PlanarYUV422_10LE, "DnxHD 422 10 bits"},
            {3, PixFmt_PlanarYUV444_10LE, "DnxHD 444 10 bits"},
            {4, PixFmt_PlanarYUV422, "DnxHR 422 8 bits"},
            {5, PixFmt_PlanarYUV422_10LE, "DnxHR 422 10 bits"},
            {6, PixFmt_PlanarYUV422_12LE, "DnxHR 422 12 bits"},
            {8, PixFmt_PlanarYUV444_10LE, "DnxHR 444 10 bits"},
            {9, PixFmt_PlanarYUV444_12LE, "DnxHR 444 12 bits"},
        };
        const uint32_t sub = info->sub_fourcc;
        *need_video = 1;
        // The fallback is set first, and a matching row replaces both the name and *need_video.
        // Without a match pix_fmt keeps the value it came with.
        set_name(hd ? "DnxHD (Unknown)" : "DnxHR (Unknown)");
        for (const Profile& p : profiles) {
            // The number must also suit the fourcc: 5 under AVdh gives "DnxHR 422 10 bits", while
            // 5 under AVdn is skipped and stays unknown.
            if (p.number != sub || (hd ? sub > 3 : sub < 4))
                continue;
            info->pix_fmt = p.pix_fmt;
            set_name(p.name);
            *need_video = 0;
        }
        return;
    }
    // Any other codec: FFmpeg reads the video.
}

// Inspects the first Hap frame to learn its chunk count. Failures are logged and swallowed,
// because a bad first frame should not fail the whole probe; hap_chunk_count then keeps its
// earlier value.
void probe_mov_first_hap_frame(SrcMediaInfo* info, MovReader* r)
{
    if (r->video_index.empty() || r->file == nullptr)
        return;
    // Held for the whole inspection, as in first_sample_bytes. The mutex is not recursive, so
    // neither function may be called with it already held.
    std::lock_guard<std::mutex> lock(r->lock);
    HapEncodeBuffer buffer{};
    try {
        inspect_hap_frame_in_file(&buffer, r->width, r->height, r->file, r->video_index[0].offset,
                                  r->video_index[0].size);
        if (buffer.chunk_count[0] > 0)
            info->hap_chunk_count = buffer.chunk_count[0];
    } catch (const std::bad_alloc&) {
        platform::log_debug("Memory error\n");
    } catch (const std::exception& e) {
        platform::log_error("Error read first frame (%s)\n", e.what());
    } catch (...) {
        platform::log_debug("Unknown error\n");
    }
    // Reached after success and after each handler, since none of them returns or rethrows. The
    // buffer was zeroed at its declaration, so this also has defined contents to work on when the
    // inspection stopped early.
    hap_encode_buffer_free(&buffer);
}

// The first bytes of the first video sample, at most `limit`; empty when
// the movie has none or they cannot be read.
std::vector<uint8_t> first_sample_bytes(MovReader* r, uint64_t limit)
{
    if (r->video_index.empty() || r->file == nullptr)
        return {};
    // A sample shorter than the limit gives fewer bytes: 10 stored bytes with a limit of 25 return
    // 10. Callers that need a fixed amount must check the size themselves.
    const uint64_t size = r->video_index[0].size < limit ? r->video_index[0].size : limit;
    std::vector<uint8_t> bytes(size);
    try {
        std::lock_guard<std::mutex> lock(r->lock);
        file_read_at(r->file, bytes.data(), r->video_index[0].offset, bytes.size());
    } catch (const std::exception& e) {
        platform::log_debug("Can't read the first video sample (%s)\n", e.what());
        return {};
    }
    return bytes;
}

// A ProRes frame's header says its chroma sampling and carries the colour
// tags too (primaries, transfer and matrix bytes after the frame size and
// flags). The sampling decides the decoded format, whatever the codec tag
// says (an "apch" movie of 4:4:4 frames, as FFmpeg writes from RGB); the
// tags stand for the movie's "colr" atom where it leaves a code
// unspecified, as they do for FFmpeg's decoder, whose colours follow them.
void probe_mov_prores_header(SrcMediaInfo* info, MovReader* r)
{
    // 25 bytes end exactly at the matrix code: 4 before the tag, 4 of tag, 12 skipped, 1 of
    // chroma, 1 skipped and 3 of colour codes.
    const std::vector<uint8_t> header = first_sample_bytes(r, 25);
    if (header.size() < 25)
        return;
    ByteCursor c(header.data(), header.size());
    c.skip(4);
    // Without the frame tag the bytes are not interpreted, and the codec table's format and the
    // movie's colour tags stand.
    if (c.be32() != fourcc("icpf"))
        return;
    c.skip(12); // header size, version, creator, width, height
    // The sampling sits in the top two bits: 0x80 gives 2, which is 4:2:2, and 0xC0 gives 3, which
    // is 4:4:4.
    const uint8_t chroma_format = c.u8() >> 6;
    c.skip(1); // aspect ratio, frame rate
    const uint8_t primaries = c.u8(), transfer = c.u8(), matrix = c.u8();
    // Each code is filled in on its own, so a movie that states only its primaries keeps them and
    // takes transfer and matrix from the frame.
    if (info->color_primaries == SrcColorCode_Unspecified)
        info->color_primaries = primaries;
    if (info->color_transfer == SrcColorCode_Unspecified)
        info->color_transfer = transfer;
    if (info->color_matrix == SrcColorMatrix_Unknown)
        info->color_matrix = color_matrix_from_code(matrix);

    // The 4444 tags are 12 bits deep, the 422 ones 10. A 4:2:2 frame with
    // alpha has no format of its own: it keeps the tag's, and is converted.
    const bool twelve_bits = info->fourcc == fourcc("ap4h") || info->fourcc == fourcc("ap4x");
    const bool with_alpha = info->has_alpha != 0;
    // This replaces the table's choice: an "apch" movie with 4:4:4 frames goes from YUV422_10LE to
    // YUV444_10LE. Sampling values other than 2 and 3 keep the table's format.
    if (chroma_format == 3) {
        if (twelve_bits)
            info->pix_fmt = with_alpha ? PixFmt_PlanarYUVA444_12LE : PixFmt_PlanarYUV444_12LE;
        else
            info->pix_fmt = with_alpha ? PixFmt_PlanarYUVA444_10LE : PixFmt_PlanarYUV444_10LE;
    } else if (chroma_format == 2 && !with_alpha) {
        info->pix_fmt = twelve_bits ? PixFmt_PlanarYUV422_12LE : PixFmt_PlanarYUV422_10LE;
    }
}

// A Photo JPEG movie's pictures are decoded at their own sampling, read
// from the first picture's header: 4:4:4, 4:2:2 and 4:2:0 are converted
// as they are; grey and the samplings without a planar format of ours
// (4:4:0, 4:1:1) are converted once by the decoder, to packed RGB.
void probe_mov_jpeg_sampling(SrcMediaInfo* info, MovReader* r)
{
    // At most 1 MiB is read. The sampling is in the header, ahead of the compressed data, so a
    // large picture need not be loaded whole.
    const std::vector<uint8_t> bytes = first_sample_bytes(r, uint64_t(1) << 20);
    if (bytes.empty())
        return;
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr)
        return;
    int width = 0, height = 0, subsampling = -1, colour_space = 0;
    const int read = tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                                         &subsampling, &colour_space);
    // Destroyed before the result is examined, so the returns below cannot leak the handle.
    tjDestroy(tj);
    // An unreadable header or a four-component picture keeps the 4:2:2 format from the codec
    // table.
    if (read != 0 || colour_space == TJCS_CMYK || colour_space == TJCS_YCCK)
        return;
    switch (subsampling) {
    // A JPEG may store RGB components directly, and these also report 4:4:4. They have no YUV
    // planes to pass on, so they take the packed format.
    case TJSAMP_444: info->pix_fmt = colour_space == TJCS_RGB ? PixFmt_PackedRGBX8 : PixFmt_PlanarYUV444; break;
    case TJSAMP_422: info->pix_fmt = PixFmt_PlanarYUV422; break;
    case TJSAMP_420: info->pix_fmt = PixFmt_PlanarYUV420; break;
    case TJSAMP_GRAY:
    case TJSAMP_440:
    case TJSAMP_411: info->pix_fmt = PixFmt_PackedRGBX8; break;
    default: break;
    }
}

// Copies what the reader parsed into info. The order matters: alpha and colour tags come first,
// then the codec choice that reads them, then the first-sample checks that correct that choice.
// Without a video track *need_video stays as the caller set it.
void probe_mov_fill(SrcMediaInfo* info, MovReader* r, uint8_t* need_video, uint8_t* need_audio)
{
    if (r->video_track_count > 0) {
        // Stands for codecs that are not recognised; probe_mov_codec changes it to
        // SrcContainer_Mov on a match.
        info->container_kind = SrcContainer_FFmpeg;
        check_picture_size(r->width, r->height);
        info->has_video = 1;
        info->variable_frame_rate = r->variable_frame_rate;
        info->width = r->width;
        info->height = r->height;
        info->frame_rate = {r->rate_num, r->rate_den};
        info->frame_count = r->frame_count;
        info->fourcc = r->fourcc;
        info->sub_fourcc = r->sub_codec;
        info->pixel_aspect = {r->pixel_aspect_h, r->pixel_aspect_v};
        info->display_rotation = r->display_rotation;
        // Bottom field first is concluded by elimination, and only when field information is
        // present with a count of exactly 2. In the remaining cases info->interlaced keeps its
        // value.
        const MovFieldInfo fields = mov_reader_field_info(r);
        if (mov_reader_is_progressive(fields))
            info->interlaced = SrcInterlaced_None;
        else if (mov_reader_is_top_field_first(fields))
            info->interlaced = SrcInterlaced_TopFirst;
        else if (fields.present && fields.count == 2)
            info->interlaced = SrcInterlaced_BottomFirst;
        // These must be stored before the codec step, because the DNx branch and the ProRes header
        // fill in only what the movie left unspecified.
        info->color_matrix = color_matrix_from_code(r->colour_matrix);
        info->color_primaries = r->colour_primaries;
        info->color_transfer = r->colour_transfer;

        // Depth 32 is taken as a claim of alpha and believed only for a codec not listed as
        // opaque. An "apch" movie of depth 32 gets a warning and no alpha; an "ap4h" one gets
        // has_alpha.
        if (r->depth == 32) {
            const uint32_t fc = r->fourcc;
            const HapCodecInfo* hap = hap_codec_info_by_fourcc(fc);
            const bool opaque_codec = (hap && !hap->has_alpha) || fc == fourcc("apch") ||
                                      fc == fourcc("apcn") || fc == fourcc("apco") || fc == fourcc("apcs") ||
                                      fc == fourcc("2vuy") || fc == fourcc("v210") || fc == fourcc("jpeg") ||
                                      (fc == fourcc("DXD3") && (r->sub_codec == fourcc("DXT1") ||
                                                                r->sub_codec == fourcc("YCG6")));
            if (opaque_codec) {
                platform::log_warning("Warning mov bitdepth 32, with no alpha codec : %d\n", static_cast<int>(fc));
            } else {
                info->has_alpha = 1;
                // Either the metadata or the alfa code may state the mode. Premultiplied, stored
                // as 0, is tested first and wins if they disagree; straight is stored as 1. With
                // neither, the mode stays unknown and the Hap Alpha-Only default can still apply.
                if (r->metadata_alpha_mode == 1 || r->alfa_code == kMovAlfaPremultiplied) {
                    info->alpha_mode_known = 1;
                    info->alpha_mode = 0;
                } else if (r->metadata_alpha_mode == 2 || r->alfa_code == kMovAlfaStraight) {
                    info->alpha_mode_known = 1;
                    info->alpha_mode = 1;
                }
            }
        }
        probe_mov_codec(info, r, need_video);
        // At most one of these reads happens, and it must follow probe_mov_codec, which sets the
        // kind tested here and the pix_fmt that the ProRes and JPEG checks may replace.
        if (info->hap_source)
            probe_mov_first_hap_frame(info, r);
        else if (info->codec_kind == VideoFrameProresData)
            probe_mov_prores_header(info, r);
        else if (info->codec_kind == VideoFramePhotoJpegData)
            probe_mov_jpeg_sampling(info, r);
    }

    // Outside the video block, so a movie without a video track still reports its timecode.
    if (r->timecode_present) {
        info->has_timecode = 1;
        info->timecode_start = r->timecode_start;
        info->drop_frame = (r->timecode_flags & 1) != 0 ? 1 : 0;
    }

    // Told here, once a probe, rather than by each reader that opens the
    // movie; a developer's note: ffmpeg writes such atoms, and a queue of
    // thousands of its movies would print one line per task at start-up.
    for (const MovAudioTrack& t : r->audio_tracks)
        if (t.chan_without_descriptions)
            platform::log_debug("Warning Descriptors count CHAN No descriptors\n");
    // One unreadable track returns before *need_audio is cleared, so the audio is never split
    // between two probes. A movie without audio tracks passes this loop and clears the flag with a
    // count of zero.
    for (const MovAudioTrack& t : r->audio_tracks)
        if (!t.readable)
            return;
    *need_audio = 0;
    info->audio_container_kind = SrcAudioContainer_Mov;
    const uint32_t count = static_cast<uint32_t>(r->audio_tracks.size());
    alloc_audio_tracks(info, count);
    for (uint32_t i = 0; i < count; ++i) {
        const MovAudioTrack& src = r->audio_tracks[i];
        SrcAudioTrackInfo* t = &info->audio_tracks[i];
        t->source_fourcc = src.format;
        // The index counts audio tracks only; it is not the track's place among all tracks of the
        // movie.
        t->stream_index = i;
        set_audio_channel_count(t, src.channels);
        t->sample_rate = src.sample_rate;
        t->raw_pcm = 1;
        t->sample_count = src.total_samples;
        // A zero rate leaves the duration as it was instead of dividing by zero. For example,
        // 480000 samples at 48000 give 10 seconds.
        if (src.sample_rate != 0)
            t->duration = static_cast<double>(static_cast<float>(src.total_samples) / static_cast<float>(src.sample_rate));
        t->bytes_per_sample = src.bits_per_channel / 8;
        t->pcm_codec = mov_audio_track_pcm_codec(&src);
        t->codec_name = clone_string(pcm_codec_name(t->pcm_codec));
        // The loop stops at the shorter of the two counts: surplus labels are ignored, and
        // channels without a label keep the masks they had.
        if (!src.channel_labels.empty())
            for (uint32_t c = 0; c < t->channel_count && c < src.channel_labels.size(); ++c)
                t->channel_masks[c] = mov_channel_mask(src.channel_labels[c], c);
    }
}

} // namespace

// Opens the movie, fills info and reports through the two flags which parts FFmpeg must still
// read. Both start at 1, so an early exit asks for everything. If this throws, info may be partly
// filled in.
void probe_mov_media_info(SrcMediaInfo* info, uint8_t* need_video, uint8_t* need_audio, uint64_t reader_flags,
                          SrcRational cap)
{
    *need_video = 1;
    *need_audio = 1;
    auto reader = std::make_unique<MovReader>();
    mov_reader_init(reader.get());
    try {
        rethrow_as("Fail to get Mov information : ", "Fail to get mov information : ", info, [&] {
            MovOpenOptions options;
            options.path = info_path(info);
            options.open_flags = reader_flags;
            options.cap_num = cap.num;
            options.cap_den = cap.den;
            mov_reader_open(reader.get(), options);
            probe_mov_fill(info, reader.get(), need_video, need_audio);
            // Video FFmpeg reads is timed, and warned of, by FFmpeg's probe.
            if (!*need_video) {
                log_mended_frames(reader->mended_frames, reader->mended_seconds);
                log_joined_parts(reader->video_join_seconds, {});
            }
        });
    } catch (...) {
        // The reader is closed by hand on both the failing and the normal path; any new exit from
        // this function must do the same.
        mov_reader_close(reader.get());
        throw;
    }
    mov_reader_close(reader.get());
}
