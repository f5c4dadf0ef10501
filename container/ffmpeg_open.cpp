#include "container/ffmpeg_open.h"

#include "media/ffmpeg_log.h"
#include "media/video_frame.h"
#include "platform/paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// The container formats read through FFmpeg, by one of the names of their
// demuxer: movies, and audio files (a source without video is refused by
// the task, with its own text). Still pictures and sequences of them are
// the program's own readers' part.
constexpr const char* kReadFormats[] = {
    "mov",      // QuickTime, MP4, M4V, M4A, 3GP
    "matroska", // Matroska, WebM
    "avi", "mpegts", "mpeg", "mxf", "asf", "flv", "ogg",
    "wav", "w64", "aiff", "caf", "mp3", "aac", "flac",
};

// The video codecs read through FFmpeg: those of the kinds of movies the
// program reads, and those a video professional's archive still holds.
constexpr AVCodecID kReadVideoCodecs[] = {
    // Delivery and camera codecs
    AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,
    AV_CODEC_ID_MSMPEG4V1, AV_CODEC_ID_MSMPEG4V2, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMV1, AV_CODEC_ID_WMV2,
    AV_CODEC_ID_WMV3, AV_CODEC_ID_VC1, AV_CODEC_ID_VP8, AV_CODEC_ID_VP9, AV_CODEC_ID_AV1, AV_CODEC_ID_THEORA,
    AV_CODEC_ID_VP3, AV_CODEC_ID_DIRAC, AV_CODEC_ID_DVVIDEO,
    // Older web, phone and desktop codecs (FLV, 3GP, AVI, QuickTime)
    AV_CODEC_ID_H263, AV_CODEC_ID_H263P, AV_CODEC_ID_H263I, AV_CODEC_ID_FLV1, AV_CODEC_ID_VP6, AV_CODEC_ID_VP6F,
    AV_CODEC_ID_VP6A, AV_CODEC_ID_SVQ1, AV_CODEC_ID_SVQ3, AV_CODEC_ID_CINEPAK, AV_CODEC_ID_MSVIDEO1,
    AV_CODEC_ID_INDEO3, AV_CODEC_ID_INDEO4, AV_CODEC_ID_INDEO5, AV_CODEC_ID_RPZA, AV_CODEC_ID_SMC,
    AV_CODEC_ID_8BPS,
    // Production and intermediate codecs
    AV_CODEC_ID_PRORES, AV_CODEC_ID_DNXHD, AV_CODEC_ID_CFHD, AV_CODEC_ID_AIC, AV_CODEC_ID_HQ_HQA,
    AV_CODEC_ID_HQX, AV_CODEC_ID_MJPEG, AV_CODEC_ID_MJPEGB, AV_CODEC_ID_JPEG2000, AV_CODEC_ID_HAP,
    AV_CODEC_ID_DXV,
    // Lossless codecs
    AV_CODEC_ID_FFV1, AV_CODEC_ID_HUFFYUV, AV_CODEC_ID_FFVHUFF, AV_CODEC_ID_UTVIDEO, AV_CODEC_ID_MAGICYUV,
    AV_CODEC_ID_LAGARITH, AV_CODEC_ID_CLLC, AV_CODEC_ID_QTRLE, AV_CODEC_ID_MSRLE,
    // Pictures as video frames
    AV_CODEC_ID_PNG, AV_CODEC_ID_TIFF, AV_CODEC_ID_TARGA,
    // Uncompressed
    AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_V210, AV_CODEC_ID_V210X, AV_CODEC_ID_R210, AV_CODEC_ID_R10K,
    AV_CODEC_ID_V308, AV_CODEC_ID_V408, AV_CODEC_ID_V410, AV_CODEC_ID_AYUV, AV_CODEC_ID_YUV4, AV_CODEC_ID_012V,
    AV_CODEC_ID_AVRP, AV_CODEC_ID_AVUI, AV_CODEC_ID_BITPACKED, AV_CODEC_ID_Y41P,
};

// Files only: no network, no other program's output.
constexpr const char* kProtocols = "file";

bool format_is_read(const AVInputFormat* format)
{
    for (const char* name : kReadFormats)
        if (av_match_name(name, format->name))
            return true;
    return false;
}

std::string join(const std::vector<const char*>& names)
{
    std::string list;
    for (const char* name : names) {
        if (!list.empty())
            list += ',';
        list += name;
    }
    return list;
}

const char* format_whitelist()
{
    static const std::string list = join(std::vector<const char*>(std::begin(kReadFormats), std::end(kReadFormats)));
    return list.c_str();
}

// Every decoder of the codecs read, and the subtitle decoders: FFmpeg opens
// those to read a subtitle stream's header (the program never decodes a
// subtitle packet).
const char* decoder_whitelist()
{
    static const std::string list = [] {
        std::vector<const char*> names;
        void* it = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&it))
            if (av_codec_is_decoder(codec) && (codec->type == AVMEDIA_TYPE_SUBTITLE || ffmpeg_codec_is_read(codec->id)))
                names.push_back(codec->name);
        return join(names);
    }();
    return list.c_str();
}

std::string long_and_short(const char* long_name, const char* name)
{
    if (long_name == nullptr || long_name[0] == '\0')
        return name;
    return std::string(long_name) + " (" + name + ")";
}

AVDictionary* file_protocol_only()
{
    AVDictionary* options = nullptr;
    if (av_dict_set(&options, "protocol_whitelist", kProtocols, 0) < 0)
        throw std::bad_alloc();
    return options;
}

// The demuxer avformat_open_input would choose, found the way it finds it
// (from the name alone for the demuxers that open no file, else from the
// first bytes); null when none fits or the file cannot be opened.
const AVInputFormat* detect_format(const char* path)
{
    AVProbeData by_name{path, nullptr, 0, nullptr};
    int score = AVPROBE_SCORE_RETRY;
    if (const AVInputFormat* format = av_probe_input_format2(&by_name, 0, &score))
        return format;
    AVDictionary* options = file_protocol_only();
    AVIOContext* io = nullptr;
    const int opened = avio_open2(&io, path, AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    const AVInputFormat* format = nullptr;
    if (av_probe_input_buffer2(io, &format, path, nullptr, 0, kFfmpegFormatProbeBytes) < 0)
        format = nullptr;
    avio_closep(&io);
    return format;
}

// Refuses a file with a video stream of a codec the program does not read
// (cover pictures of audio files aside), before any picture of it is
// decoded; and, once the streams' information is read (`info_read`), one
// whose only video is of no codec FFmpeg knows (an unknown FourCC or codec
// name, a header cut short), which no reader can show.
void refuse_unread_video(const AVFormatContext* format, bool info_read)
{
    const AVStream* unknown = nullptr;
    bool known = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
            continue;
        if (st->codecpar->codec_id == AV_CODEC_ID_NONE) {
            unknown = st;
            continue;
        }
        check_video_codec_is_read(st->codecpar->codec_id);
        known = true;
    }
    if (!info_read || unknown == nullptr || known)
        return;
    const uint32_t tag = unknown->codecpar->codec_tag;
    char fourcc[AV_FOURCC_MAX_STRING_SIZE] = {};
    if (tag != 0)
        av_fourcc_make_string(fourcc, tag);
    throw FfmpegInputRefused(std::string("Unsupported video codec : unknown") +
                             (tag != 0 ? std::string(" (") + fourcc + ")" : std::string()));
}

char* copy_text(const char* text)
{
    char* copy = av_strdup(text);
    if (copy == nullptr)
        throw std::bad_alloc();
    return copy;
}

} // namespace

bool ffmpeg_codec_is_read(int codec_id)
{
    // The audio demuxer decodes whatever audio FFmpeg decodes, at little
    // cost; pictures are where a hostile file costs.
    if (avcodec_get_type(static_cast<AVCodecID>(codec_id)) == AVMEDIA_TYPE_AUDIO)
        return true;
    for (const AVCodecID id : kReadVideoCodecs)
        if (id == codec_id)
            return true;
    return false;
}

void check_video_codec_is_read(int codec_id)
{
    if (ffmpeg_codec_is_read(codec_id))
        return;
    const auto id = static_cast<AVCodecID>(codec_id);
    const AVCodecDescriptor* codec = avcodec_descriptor_get(id);
    throw FfmpegInputRefused("Unsupported video codec : " +
                             long_and_short(codec ? codec->long_name : nullptr, avcodec_get_name(id)));
}

FfmpegFile open_ffmpeg_file(const char* path)
{
    media::route_ffmpeg_log();
    if (const std::string reason = platform::not_regular_file_reason(platform::utf8_to_path(path)); !reason.empty())
        throw FfmpegInputRefused(reason);
    if (const AVInputFormat* format = detect_format(path); format != nullptr && !format_is_read(format))
        throw FfmpegInputRefused("Unsupported file format : " + long_and_short(format->long_name, format->name));

    FfmpegFile file;
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        throw std::bad_alloc();
    // The same lists again, enforced by FFmpeg itself: a stream found while
    // the information is read gets no other decoder either.
    try {
        format->format_whitelist = copy_text(format_whitelist());
        format->codec_whitelist = copy_text(decoder_whitelist());
        format->protocol_whitelist = copy_text(kProtocols);
    } catch (...) {
        avformat_free_context(format);
        throw;
    }
    format->format_probesize = kFfmpegFormatProbeBytes;
    format->probesize = kFfmpegStreamProbeBytes;
    format->max_analyze_duration = kFfmpegAnalyzeMicroseconds;
    // On failure FFmpeg frees the context.
    file.error = avformat_open_input(&format, path, nullptr, nullptr);
    if (file.error < 0) {
        file.failure = FfmpegOpenFailure::Open;
        return file;
    }
    try {
        refuse_unread_video(format, false);
    } catch (...) {
        avformat_close_input(&format);
        throw;
    }
    // Pictures whose headers claim more than a source may have fail in the
    // decoders before anything of their size is made.
    std::vector<AVDictionary*> options(format->nb_streams, nullptr);
    const auto free_options = [&options] {
        for (AVDictionary*& d : options)
            av_dict_free(&d);
    };
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            av_dict_set_int(&options[i], "max_pixels", int64_t(kMaxPicturePixels), 0) < 0) {
            free_options();
            avformat_close_input(&format);
            throw std::bad_alloc();
        }
    }
    file.error = avformat_find_stream_info(format, options.empty() ? nullptr : options.data());
    free_options();
    // Some containers (FLV) make their streams only while the information
    // is read: a codec not read is refused the same way, not taken for a
    // file without video.
    try {
        refuse_unread_video(format, file.error >= 0);
    } catch (...) {
        avformat_close_input(&format);
        throw;
    }
    if (file.error < 0) {
        avformat_close_input(&format);
        file.failure = FfmpegOpenFailure::StreamInfo;
        return file;
    }
    file.error = 0;
    file.format = format;
    return file;
}
