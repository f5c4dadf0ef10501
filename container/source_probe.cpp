#include "container/source_probe.h"

#include "container/mov_reader.h"
#include "container/wav_reader.h"
#include "media/byte_cursor.h"
#include "media/ffmpeg_intra_decoder.h"
#include "media/file_access.h"
#include "media/frame_number.h"
#include "media/hap_codec_table.h"
#include "media/hap_frame.h"
#include "media/pix_fmt.h"
#include "media/still_image_decoders.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
}

namespace {

// FourCC number with the first character in the high byte.
constexpr uint32_t fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string exception_text(const char* what)
{
    return what != nullptr ? std::string(what) : std::string();
}

// "<text>. File : <path>", unless the text names the file already.
std::string with_file(const std::string& text, const char* path)
{
    if (path == nullptr || path[0] == '\0' || text.find(path) != std::string::npos)
        return text;
    return text + ". File : " + path;
}

// A source beyond what the system decodes (a picture too large): final,
// no other reader is tried.
struct LimitRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs `body`, rethrowing its failures as "<prefix>" + reason, naming the
// probed file.
template <typename Body>
void rethrow_as(const char* prefix, const char* oom_prefix, const SrcMediaInfo* info, Body&& body)
{
    try {
        body();
    } catch (const LimitRefusal& e) {
        throw LimitRefusal(with_file(std::string(prefix) + exception_text(e.what()), info->path));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(with_file(std::string(oom_prefix) + "OOM", info->path));
    } catch (const std::exception& e) {
        throw std::runtime_error(with_file(std::string(prefix) + exception_text(e.what()), info->path));
    } catch (...) {
        throw std::runtime_error(with_file(std::string(oom_prefix) + "Unknown error", info->path));
    }
}

// Refuses a picture larger than the system decodes.
void check_picture_size(uint64_t width, uint64_t height)
{
    if (!picture_size_allowed(width, height))
        throw LimitRefusal(picture_size_text(width, height));
}

// FFmpeg's text for an error code.
std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::vector<uint8_t> read_whole_file(FILE* file, uint64_t size)
{
    std::vector<uint8_t> data(static_cast<size_t>(size));
    file_read_at(file, data.data(), 0, static_cast<uint32_t>(size));
    return data;
}

// ---------------------------------------------------------------------------
// PNG header through libpng, kept free of C++ objects for libpng's long jump.

// libpng's reason for a failed read, kept for the error text.
struct PngReason {
    char text[200];
};

void png_keep_reason(png_structp png, png_const_charp message)
{
    auto* reason = static_cast<PngReason*>(png_get_error_ptr(png));
    if (reason != nullptr && message != nullptr) {
        std::strncpy(reason->text, message, sizeof reason->text - 1);
        reason->text[sizeof reason->text - 1] = '\0';
    }
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

int png_read_header_file(FILE* file, SrcPngHeader* header, PngReason* reason)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reason, png_keep_reason, png_ignore_warning);
    if (png == nullptr)
        return 1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 2;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 3;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    const int colour_type = png_get_color_type(png, info);
    header->bit_depth = png_get_bit_depth(png, info);
    header->channels = png_get_channels(png, info);
    // A transparency chunk gives palette, grey and RGB images alpha too.
    header->alpha = (colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || colour_type == PNG_COLOR_TYPE_RGB_ALPHA ||
                     png_get_valid(png, info, PNG_INFO_tRNS) != 0)
                        ? 1
                        : 0;
    header->palette = colour_type == PNG_COLOR_TYPE_PALETTE ? 1 : 0;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Still-image probes

void set_image_fields(SrcMediaInfo* info, uint32_t width, uint32_t height, const char* codec_name,
                      uint32_t codec_kind, uint32_t pix_fmt)
{
    info->has_video = 1;
    info->width = width;
    info->height = height;
    std::free(info->codec_name);
    info->codec_name = clone_string(codec_name);
    info->codec_kind = codec_kind;
    info->container_kind = SrcContainer_Image;
    info->pix_fmt = pix_fmt;
}

std::filesystem::path info_path(const SrcMediaInfo* info)
{
    if (info->path == nullptr)
        throw std::runtime_error("Invalid filepath");
    return platform::utf8_to_path(info->path);
}

// Splits an image path into the sequence prefix and the frame-number width.
void split_image_path(SrcMediaInfo* info)
{
    std::free(info->sequence_prefix);
    info->sequence_prefix = nullptr;
    if (info->path == nullptr) {
        platform::log_debug("No src path to parse\n");
        info->digit_count = 0;
        throw std::runtime_error("Fail to get image sequence path information");
    }
    const std::string path(info->path);
    const size_t slash = path.find_last_of('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    std::string prefix;
    if (dot == std::string::npos || dot <= name_start) {
        platform::log_debug("No name in image file\n");
        info->digit_count = 0;
        prefix = path;
    } else {
        const FrameNumberSplit split =
            split_frame_number(std::string_view(path).substr(name_start, dot - name_start));
        info->digit_count = split.digits;
        prefix = path.substr(0, name_start + split.prefix_length);
    }
    info->sequence_prefix = clone_wstring(prefix.c_str());
    if (info->sequence_prefix == nullptr)
        throw std::runtime_error("Fail to get image sequence path information");
    info->frame_count = 1;
}

// Resets a record that a failed probe may have half filled, keeping what the
// caller gave (path, extension, probe options).
void reset_media_info(SrcMediaInfo* info)
{
    char* path = info->path;
    char* extension = info->extension;
    info->path = nullptr;
    info->extension = nullptr;
    const uint8_t force = info->force_ffmpeg;
    const uint64_t flags = info->mov_reader_flags;
    const SrcRational cap = info->frame_rate_cap;
    free_media_info_fields(info);
    init_media_info(info);
    info->path = path;
    info->extension = extension;
    info->force_ffmpeg = force;
    info->mov_reader_flags = flags;
    info->frame_rate_cap = cap;
}

enum class ProbeRoute { Png, Jpeg, Tiff, Mov, Wav, FFmpeg };

ProbeRoute route_for_extension(const char* ext)
{
    struct Row {
        const char* ext;
        ProbeRoute route;
    };
    static const Row rows[] = {
        {"png", ProbeRoute::Png},   {"PNG", ProbeRoute::Png},   {"jpg", ProbeRoute::Jpeg},
        {"jpeg", ProbeRoute::Jpeg}, {"JPG", ProbeRoute::Jpeg},  {"JPEG", ProbeRoute::Jpeg},
        {"tif", ProbeRoute::Tiff},  {"tiff", ProbeRoute::Tiff}, {"TIF", ProbeRoute::Tiff},
        {"TIFF", ProbeRoute::Tiff}, {"mov", ProbeRoute::Mov},   {"MOV", ProbeRoute::Mov},
        {"Mov", ProbeRoute::Mov},   {"mp4", ProbeRoute::Mov},   {"MP4", ProbeRoute::Mov},
        {"Mp4", ProbeRoute::Mov},   {"wav", ProbeRoute::Wav},
    };
    if (ext != nullptr)
        for (const Row& r : rows)
            if (std::strcmp(ext, r.ext) == 0)
                return r.route;
    return ProbeRoute::FFmpeg;
}

// ---------------------------------------------------------------------------
// FFmpeg

struct FormatContextCloser {
    void operator()(AVFormatContext* ctx) const
    {
        if (ctx != nullptr)
            avformat_close_input(&ctx);
    }
};

struct PixFmtRow {
    int av;
    int stored;
    uint32_t pix_fmt;
};

// FFmpeg pixel format of a stream to the stored FFmpeg format and the PixFmt
// (a yuvj* format as its layout: the range is the stream's tag).
PixFmtRow map_av_pix_fmt(int av_given)
{
    const int av = av_pix_fmt_without_jpeg_range(av_given);
    static const PixFmtRow rows[] = {
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, PixFmt_PlanarYUV420},
        {AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, PixFmt_PackedRGB8},
        {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, PixFmt_PackedBGR8},
        {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P, PixFmt_PlanarYUV422},
        {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P, PixFmt_PlanarYUV444},
        {AV_PIX_FMT_UYVY422, AV_PIX_FMT_UYVY422, PixFmt_PackedUYVY422},
        {AV_PIX_FMT_ARGB, AV_PIX_FMT_ARGB, PixFmt_PackedARGB8},
        {AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, PixFmt_PackedRGBA8},
        {AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA420P, PixFmt_PlanarYUVA420},
        {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE, PixFmt_PlanarYUV420_10LE},
        {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, PixFmt_PlanarYUV422_10LE},
        {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P10LE, PixFmt_PlanarYUV444_10LE},
        {AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP, PixFmt_PlanarRGB8},
        {AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_GBRP10LE, PixFmt_PlanarRGB10LE},
        {AV_PIX_FMT_GBRP16LE, AV_PIX_FMT_GBRP16LE, PixFmt_PlanarRGB16LE},
        {AV_PIX_FMT_YUVA444P, AV_PIX_FMT_YUVA444P, PixFmt_PlanarYUVA444},
        {AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P10LE, PixFmt_PlanarYUVA444_10LE},
        {AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_RGBA64LE, PixFmt_PackedRGBA16LE},
        {AV_PIX_FMT_GBRAP, AV_PIX_FMT_GBRAP, PixFmt_PlanarRGBA8},
        {AV_PIX_FMT_GBRAP16LE, AV_PIX_FMT_GBRAP16LE, PixFmt_PlanarRGBA16LE},
        {AV_PIX_FMT_RGB0, AV_PIX_FMT_RGB0, PixFmt_PackedRGBX8},
        {AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV422P12LE, PixFmt_PlanarYUV422_12LE},
        {AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV444P12LE, PixFmt_PlanarYUV444_12LE},
        {AV_PIX_FMT_GBRP12LE, AV_PIX_FMT_GBRP12LE, PixFmt_PlanarRGB12LE},
        {AV_PIX_FMT_YUVA444P12LE, AV_PIX_FMT_YUVA444P12LE, PixFmt_PlanarYUVA444_12LE},
    };
    for (const PixFmtRow& r : rows)
        if (r.av == av)
            return r;
    return {av_given, av, PixFmt_Undefined};
}

// Appends one track with defaults; false (after the messages) when memory runs out.
SrcAudioTrackInfo* append_audio_track(SrcMediaInfo* info)
{
    if (info->audio_tracks == nullptr || info->audio_track_count == 0) {
        alloc_audio_tracks(info, 1);
        return &info->audio_tracks[0];
    }
    const size_t n = size_t(info->audio_track_count) + 1;
    auto* grown = static_cast<SrcAudioTrackInfo*>(std::realloc(info->audio_tracks, n * sizeof(SrcAudioTrackInfo)));
    if (grown == nullptr) {
        platform::log_error("ERROR : Fail to add audio info track (OOM)\n");
        platform::log_error("Fail to add audio\n");
        return nullptr;
    }
    info->audio_tracks = grown;
    init_audio_track_info(&grown[n - 1]);
    info->audio_track_count = static_cast<uint32_t>(n);
    return &grown[n - 1];
}

bool read_ffmpeg_frame_count(const AVFormatContext* fmt, const AVStream* st, uint64_t* count)
{
    if (st->nb_frames > 0) {
        *count = static_cast<uint64_t>(st->nb_frames);
        return true;
    }
    const AVRational avg = st->avg_frame_rate;
    if (avg.num <= 0 || avg.den <= 0) {
        platform::log_debug("can't get duration f invalid fps\n");
        return false;
    }
    const double rate = double(avg.num) / double(avg.den);
    if (st->time_base.num > 0 && st->time_base.den > 0 && st->duration > 0) {
        const double f = std::floor(rate * (double(st->time_base.num) / double(st->time_base.den) *
                                            double(st->duration)));
        if (!(f > 0)) {
            platform::log_debug("can't get duration f from stream\n");
            return false;
        }
        *count = f >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(f);
        return true;
    }
    const double f = fmt->duration > 0 ? std::floor(rate * double(fmt->duration) / 1000000.0) : 0.0;
    if (!(f > 0)) {
        platform::log_debug("can't get duration f from ctx\n");
        return false;
    }
    *count = f >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(f);
    return true;
}

// The presentation times of a stream's frames, in order: from the index when
// it lists every sample (MP4, MOV, AVI), else from its packets, read through
// the file (Matroska keeps only its cue points, a transport stream none).
std::vector<int64_t> ffmpeg_frame_times(AVFormatContext* fmt, AVStream* st)
{
    std::vector<int64_t> times;
    const int entries = avformat_index_get_entries_count(st);
    if (st->nb_frames >= 2 && entries == st->nb_frames) {
        times.reserve(size_t(entries));
        for (int i = 0; i < entries; ++i)
            times.push_back(avformat_index_get_entry(st, i)->timestamp);
    } else {
        std::vector<AVDiscard> kept(fmt->nb_streams);
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            kept[i] = fmt->streams[i]->discard;
            if (fmt->streams[i] != st)
                fmt->streams[i]->discard = AVDISCARD_ALL;
        }
        if (av_seek_frame(fmt, st->index, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            avformat_seek_file(fmt, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0);
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr)
            throw std::bad_alloc();
        while (av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == st->index) {
                const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (t != AV_NOPTS_VALUE)
                    times.push_back(t);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = kept[i];
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The rates cameras and broadcasters use, as exact fractions.
constexpr AVRational kStandardRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                         {48, 1}, {50, 1}, {60000, 1001}, {60, 1}};

// Whether every time lies on the frame grid of `rate` from the first, give or
// take one tick of the time base.
bool on_frame_grid(const std::vector<int64_t>& times, AVRational tb, AVRational rate)
{
    const double frame = double(rate.den) * tb.den / (double(rate.num) * tb.num); // in ticks
    for (const int64_t t : times) {
        const double from_first = double(t - times.front());
        if (std::fabs(from_first - std::round(from_first / frame) * frame) > 1.0 + 1e-6)
            return false;
    }
    return true;
}

// The rate of the shortest step: a standard rate when the step is one within
// the time base's rounding and every frame lies on its grid (Matroska's
// milliseconds give a 60 fps step as 17), else the step's own rate.
AVRational shortest_step_rate(const std::vector<int64_t>& times, AVRational tb, int64_t shortest)
{
    const double step = double(shortest);
    const AVRational* best = nullptr;
    double best_off = 0.0;
    for (const AVRational& r : kStandardRates) {
        const double frame = double(r.den) * tb.den / (double(r.num) * tb.num);
        const double off = std::fabs(frame - step);
        if (off <= 1.0 + 1e-6 && (best == nullptr || off < best_off) && on_frame_grid(times, tb, r)) {
            best = &r;
            best_off = off;
        }
    }
    if (best != nullptr)
        return *best;
    int num = 0, den = 0;
    av_reduce(&num, &den, tb.den, int64_t(tb.num) * shortest, INT32_MAX);
    return {num, den};
}

// The mean rate of frames starting at `times` (sorted, at least two),
// snapped to the nearest standard rate when within 0.5 % of it. The mean
// step is the least-squares slope of the times over the frame numbers: the
// wander of a few frames at either end would tip a 30 fps clip's first-to-
// last mean towards 29.97 fps.
AVRational mean_rate(const std::vector<int64_t>& times, AVRational tb)
{
    const double count = double(times.size());
    const double middle = (count - 1.0) / 2.0;
    double sum = 0.0;
    for (const int64_t t : times)
        sum += double(t - times.front());
    const double average = sum / count;
    double covariance = 0.0, variance = 0.0;
    for (size_t i = 0; i < times.size(); ++i) {
        covariance += (double(i) - middle) * (double(times[i] - times.front()) - average);
        variance += (double(i) - middle) * (double(i) - middle);
    }
    const double step = covariance / variance * tb.num / tb.den; // seconds
    if (!(step > 0.0))
        return {0, 1};
    const double mean = 1.0 / step;
    const AVRational* best = nullptr;
    double best_off = 0.0;
    for (const AVRational& r : kStandardRates) {
        const double off = std::fabs(mean / av_q2d(r) - 1.0);
        if (off <= 0.005 && (best == nullptr || off < best_off)) {
            best = &r;
            best_off = off;
        }
    }
    if (best != nullptr)
        return *best;
    int num = 0, den = 0;
    av_reduce(&num, &den, std::llround(mean * 1000.0), 1000, INT32_MAX);
    return {num, den};
}

// A variable frame rate, read from the frames' timestamps. Steps that differ
// by at most a millisecond are the rounding of timestamps kept in
// milliseconds (a 29.97 fps stream lasts 33 and 34 ms by turns): a constant
// rate, false. When nine steps in ten lie within a quarter of the median
// step, the timestamps only wander (a phone's clock): the rate is the mean
// one. Else the rate changes for real (25 then 50 fps): the rate of the
// shortest step. Either is limited to the cap when the probe options ask for
// it, and the frame count is that of the stream's duration at that rate.
bool ffmpeg_variable_rate(const SrcMediaInfo* info, AVFormatContext* fmt, AVStream* st, SrcRational* rate,
                          uint64_t* frames)
{
    const AVRational tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return false;
    const std::vector<int64_t> times = ffmpeg_frame_times(fmt, st);
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] > times[i - 1])
            steps.push_back(times[i] - times[i - 1]);
    if (steps.empty())
        return false;
    const auto [shortest, longest] = std::minmax_element(steps.begin(), steps.end());
    if ((*longest - *shortest) * tb.num * 1000 <= int64_t(tb.den))
        return false;
    double seconds = 0.0;
    if (st->duration > 0)
        seconds = double(st->duration) * double(tb.num) / double(tb.den);
    else if (fmt->duration > 0)
        seconds = double(fmt->duration) / double(AV_TIME_BASE);
    if (!(seconds > 0.0))
        return false;
    const int64_t least = *shortest;
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    size_t near_median = 0;
    for (const int64_t s : steps)
        if (std::llabs(s - median) * 4 <= median)
            ++near_median;
    const AVRational found = near_median * 10 >= steps.size() * 9 ? mean_rate(times, tb)
                                                                  : shortest_step_rate(times, tb, least);
    int num = found.num;
    int den = found.den;
    if (num <= 0 || den <= 0)
        return false;
    const SrcRational cap = info->frame_rate_cap;
    if ((info->mov_reader_flags & kMovOpenCapRate) != 0 && cap.num != 0 && cap.den != 0 &&
        uint64_t(num) * cap.den >= uint64_t(cap.num) * uint64_t(den)) {
        num = int(cap.num);
        den = int(cap.den);
    }
    const double count = std::round(seconds * double(num) / double(den));
    if (!(count >= 1.0) || count >= 4294967295.0)
        return false;
    *rate = {uint32_t(num), uint32_t(den)};
    *frames = uint64_t(count);
    return true;
}

// The matrix of an ITU-T H.273 matrix code (FFmpeg's colour spaces use the
// same numbers).
uint32_t color_matrix_from_code(int code)
{
    switch (code) {
    case 1: return SrcColorMatrix_Bt709;
    case 5: // BT.470 BG
    case 6: // SMPTE 170M
        return SrcColorMatrix_Bt601;
    default: return SrcColorMatrix_Unknown;
    }
}

void ffmpeg_take_video(SrcMediaInfo* info, AVFormatContext* fmt, AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    info->has_video = 1;
    info->ffmpeg_codec_id = static_cast<uint32_t>(par->codec_id);
    const uint32_t tag = par->codec_tag;
    info->fourcc = ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
    if (par->width < 1 || par->height < 1) {
        info->has_video = 0;
        platform::log_error("ERROR : Invalid resolution : (%dx%d)\n", par->width, par->height);
    } else if (!picture_size_allowed(uint64_t(par->width), uint64_t(par->height))) {
        throw std::runtime_error(
            with_file("Fail to get information : " + picture_size_text(uint64_t(par->width), uint64_t(par->height)),
                      info->path));
    } else {
        info->width = static_cast<uint32_t>(par->width);
        info->height = static_cast<uint32_t>(par->height);
    }
    const AVRational r = st->r_frame_rate;
    if (r.num < 1 || r.den < 1) {
        info->has_video = 0;
        platform::log_debug("Invalid fps : (%d/%d)\n", r.num, r.den);
    } else {
        set_media_frame_rate(&info->frame_rate, r.num, r.den);
    }
    const AVRational sar = par->sample_aspect_ratio;
    if (sar.num != 0 && sar.num != sar.den) {
        if (sar.den == 0)
            platform::log_debug("Invalid sample aspect ratio\n");
        else if (sar.num > 0 && sar.den > 0)
            info->pixel_aspect = {static_cast<uint32_t>(sar.num), static_cast<uint32_t>(sar.den)};
    }
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    info->display_rotation = matrix != nullptr ? display_rotation_clockwise(matrix[0], matrix[1]) : 0;
    std::free(info->codec_name);
    info->codec_name = clone_string(codec_display_name(info->ffmpeg_codec_id, tag));

    uint64_t count = 0;
    if (!read_ffmpeg_frame_count(fmt, st, &count)) {
        platform::log_debug("Can't get duration\n");
        info->has_video = 0;
    } else if (count >= 0xFFFFFFFFull) {
        platform::log_debug("Out of range duration f\n");
        info->has_video = 0;
    } else {
        info->frame_count = static_cast<uint32_t>(count);
    }
    // FFmpeg reads this video: its own sample timing decides, whatever the
    // movie reader saw in the file before.
    info->variable_frame_rate = 0;
    SrcRational vfr_rate{};
    uint64_t vfr_frames = 0;
    if (info->has_video && ffmpeg_variable_rate(info, fmt, st, &vfr_rate, &vfr_frames)) {
        platform::log_debug("Variable fps\n");
        info->variable_frame_rate = 1;
        info->frame_rate = vfr_rate;
        info->frame_count = static_cast<uint32_t>(vfr_frames);
    }

    // WebM keeps the alpha of VP8 and VP9 in a stream of its own, said by
    // the track's "alpha_mode": the pictures come out of libvpx's decoders
    // with it (FFmpeg's own leave it).
    const AVDictionaryEntry* alpha_mode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    const bool vpx = par->codec_id == AV_CODEC_ID_VP8 || par->codec_id == AV_CODEC_ID_VP9;
    info->alpha_side_stream = vpx && alpha_mode && std::strcmp(alpha_mode->value, "1") == 0 &&
            par->format == AV_PIX_FMT_YUV420P
        ? 1
        : 0;
    const PixFmtRow row = map_av_pix_fmt(info->alpha_side_stream ? AV_PIX_FMT_YUVA420P : par->format);
    info->ffmpeg_pix_fmt = row.stored;
    info->pix_fmt = row.pix_fmt;
    if (row.pix_fmt == PixFmt_Undefined) {
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(row.stored));
        platform::log_debug("Unknown FF fmt : %s (%d)\n", name != nullptr ? name : "none", row.stored);
    }
    switch (par->color_range) {
    case AVCOL_RANGE_MPEG: info->color_range = SrcColorRange_Limited; break;
    case AVCOL_RANGE_JPEG: info->color_range = SrcColorRange_Full; break;
    default: info->color_range = SrcColorRange_Unknown; break;
    }
    info->color_matrix = color_matrix_from_code(par->color_space);
    info->color_primaries = static_cast<uint32_t>(par->color_primaries);
    info->color_transfer = static_cast<uint32_t>(par->color_trc);
    const int loc = par->chroma_location;
    info->chroma_location =
        loc >= AVCHROMA_LOC_LEFT && loc <= AVCHROMA_LOC_BOTTOM ? static_cast<uint32_t>(loc - 1) : SrcChroma_Unknown;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(row.stored));
    if (desc == nullptr) {
        platform::log_debug("Can't find pix fmt description\n");
        info->has_alpha = 0;
    } else {
        info->has_alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? 1 : 0;
    }
}

} // namespace

int ffmpeg_decoded_sample_format(const AVCodecParameters* par)
{
    int format = par->format;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* context = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    if (context != nullptr && avcodec_parameters_to_context(context, par) >= 0 &&
        avcodec_open2(context, decoder, nullptr) >= 0 && context->sample_fmt != AV_SAMPLE_FMT_NONE)
        format = context->sample_fmt;
    avcodec_free_context(&context);
    return format;
}

namespace {

// Fills one audio track; false when the stream scan must end.
bool ffmpeg_take_audio(SrcMediaInfo* info, const AVStream* st, uint32_t index)
{
    const AVCodecParameters* par = st->codecpar;
    SrcAudioTrackInfo* t = append_audio_track(info);
    if (t == nullptr)
        return false;
    info->audio_container_kind = SrcAudioContainer_FFmpeg;
    t->stream_index = index;
    const int channels = par->ch_layout.nb_channels;
    if (channels < 1) {
        platform::log_debug("Invalid channel count 0\n");
        t->valid = 0;
        return true;
    }
    set_audio_channel_count(t, static_cast<uint32_t>(channels));
    if (par->sample_rate < 1) {
        platform::log_debug("Invalid audio frequency 0\n");
        t->valid = 0;
        return true;
    }
    const std::string limit = audio_format_limit_text(uint64_t(channels), uint64_t(par->sample_rate));
    if (!limit.empty()) {
        platform::log_error("ERROR : %s\n", with_file(limit, info->path).c_str());
        t->valid = 0;
        return true;
    }
    t->sample_rate = static_cast<uint32_t>(par->sample_rate);
    const int sf = ffmpeg_decoded_sample_format(par);
    switch (sf) {
    case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: t->pcm_codec = PcmCodec_U8; break;
    case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: t->pcm_codec = PcmCodec_S16LE; break;
    case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P: t->pcm_codec = PcmCodec_S32LE; break;
    case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: t->pcm_codec = PcmCodec_F32LE; break;
    case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: t->pcm_codec = PcmCodec_F64LE; break;
    default:
        platform::log_debug("Unknown audio fmt : %d\n", sf);
        t->valid = 0;
        return true;
    }
    t->bytes_per_sample = static_cast<uint32_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(sf)));
    t->ffmpeg_sample_format = sf;
    t->planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(sf)) ? 1 : 0;
    if (st->time_base.num <= 0 || st->time_base.den <= 0) {
        platform::log_debug("Invalid audio stream timebase : %d/%d\n", st->time_base.num, st->time_base.den);
        t->valid = 0;
        return true;
    }
    t->ffmpeg_codec_id = static_cast<uint32_t>(par->codec_id);
    std::free(t->codec_name);
    t->codec_name = clone_string(codec_display_name(t->ffmpeg_codec_id, par->codec_tag));
    if (st->duration <= 0) {
        if (st->duration == AV_NOPTS_VALUE)
            platform::log_debug("Invalid audio stream duration : No Pts\n");
        else
            platform::log_debug("Invalid audio stream duration : %lld\n", static_cast<long long>(st->duration));
        t->valid = 0;
        return true;
    }
    t->duration = double(st->duration) * double(st->time_base.num) / double(st->time_base.den);
    const double samples = double(t->sample_rate) * t->duration;
    t->sample_count = samples >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(samples);
    return true;
}

// Parses an FFmpeg timecode text at a rate; false when it is not one.
bool parse_timecode(SrcMediaInfo* info, const char* text, AVRational rate)
{
    AVTimecode tc;
    if (rate.num <= 0 || rate.den <= 0 || av_timecode_init_from_string(&tc, rate, text, nullptr) < 0) {
        platform::log_error("Error : Can't create timecode\n");
        return false;
    }
    info->has_timecode = 1;
    info->timecode_start = static_cast<uint32_t>(tc.start);
    info->drop_frame = (tc.flags & AV_TIMECODE_FLAG_DROPFRAME) != 0 ? 1 : 0;
    return true;
}

// ---------------------------------------------------------------------------
// Movie helpers

uint64_t mov_channel_mask(int32_t label, uint32_t channel)
{
    const uint64_t own = uint64_t(1) << channel;
    const uint32_t l = static_cast<uint32_t>(label);
    if (l == 0)
        return own;
    if (l >= 1 && l <= 6)
        return uint64_t(1) << (l - 1);
    switch (l) {
    case 33:
        platform::log_debug("Rear surround left found\n");
        return 0x40;
    case 34:
        platform::log_debug("Rear surround right found\n");
        return 0x80;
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

struct MovCodecRow {
    uint32_t fourcc;
    VideoFrameDataKind codec_kind;
    uint32_t pix_fmt;       // with alpha
    uint32_t pix_fmt_opaque;
    const char* name;
    RangeAndChroma colour;
};

void probe_mov_codec(SrcMediaInfo* info, const MovReader* r, uint8_t* need_video)
{
    constexpr VideoFrameDataKind kProres = VideoFrameProresData;
    constexpr VideoFrameDataKind kRaw = VideoFrameUnknown; // uncompressed: no decoder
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
    auto set_name = [&](const char* name) {
        std::free(info->codec_name);
        info->codec_name = clone_string(name);
    };

    if (const HapCodecInfo* hap = hap_codec_info_by_fourcc(fc)) {
        info->container_kind = SrcContainer_Mov;
        *need_video = 0;
        info->codec_kind = VideoFrameHapData;
        const uint32_t depth = hap->depth ? hap->depth : r->depth;
        info->pix_fmt = depth == 24 ? PixFmt_PackedRGBX8 : PixFmt_PackedRGBA8;
        set_name(hap->name);
        info->has_alpha = info->pix_fmt == PixFmt_PackedRGBA8 ? 1 : 0;
        info->hap_source = 1;
        return;
    }
    for (const MovCodecRow& row : rows) {
        if (row.fourcc != fc)
            continue;
        info->container_kind = SrcContainer_Mov;
        *need_video = 0;
        info->codec_kind = row.codec_kind;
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
        info->color_range = r->range_known && r->full_range ? SrcColorRange_Full : SrcColorRange_Limited;
        info->chroma_location = SrcChroma_Left;
        struct Profile {
            uint32_t number;
            uint32_t pix_fmt;
            const char* name;
        };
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
        set_name(hd ? "DnxHD (Unknown)" : "DnxHR (Unknown)");
        for (const Profile& p : profiles) {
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

void probe_mov_first_hap_frame(SrcMediaInfo* info, MovReader* r)
{
    if (r->video_index.empty() || r->file == nullptr)
        return;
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
    hap_encode_buffer_free(&buffer);
}

// A ProRes frame's header carries the colour tags too (primaries, transfer
// and matrix bytes after the frame size and flags); they stand for the
// movie's "colr" atom where it leaves a code unspecified, as they do for
// FFmpeg's decoder, whose colours follow them.
void probe_mov_prores_colour_tags(SrcMediaInfo* info, MovReader* r)
{
    if (r->video_index.empty() || r->file == nullptr || r->video_index[0].size < 25)
        return;
    uint8_t header[25];
    try {
        std::lock_guard<std::mutex> lock(r->lock);
        file_read_at(r->file, header, r->video_index[0].offset, sizeof header);
    } catch (const std::exception& e) {
        platform::log_debug("Can't read the first ProRes frame's header (%s)\n", e.what());
        return;
    }
    ByteCursor c(header, sizeof header);
    c.skip(4);
    if (c.be32() != fourcc("icpf"))
        return;
    c.skip(14); // header size, version, creator, width, height, flags, reserved
    const uint8_t primaries = c.u8(), transfer = c.u8(), matrix = c.u8();
    if (info->color_primaries == SrcColorCode_Unspecified)
        info->color_primaries = primaries;
    if (info->color_transfer == SrcColorCode_Unspecified)
        info->color_transfer = transfer;
    if (info->color_matrix == SrcColorMatrix_Unknown)
        info->color_matrix = color_matrix_from_code(matrix);
}

void probe_mov_fill(SrcMediaInfo* info, MovReader* r, uint8_t* need_video, uint8_t* need_audio)
{
    if (r->video_track_count > 0) {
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
        const MovFieldInfo fields = mov_reader_field_info(r);
        if (mov_reader_is_progressive(fields))
            info->interlaced = 0;
        else if (mov_reader_is_top_field_first(fields))
            info->interlaced = 1;
        info->color_matrix = color_matrix_from_code(r->colour_matrix);
        info->color_primaries = r->colour_primaries;
        info->color_transfer = r->colour_transfer;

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
        if (info->hap_source)
            probe_mov_first_hap_frame(info, r);
        else if (info->codec_kind == VideoFrameProresData)
            probe_mov_prores_colour_tags(info, r);
    }

    if (r->timecode_present) {
        info->has_timecode = 1;
        info->timecode_start = r->timecode_start;
        info->drop_frame = (r->timecode_flags & 1) != 0 ? 1 : 0;
    }

    // Told here, once a probe, rather than by each reader that opens the movie.
    for (const MovAudioTrack& t : r->audio_tracks)
        if (t.chan_without_descriptions)
            platform::log_warning("Warning Descriptors count CHAN No descriptors\n");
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
        t->stream_index = i;
        set_audio_channel_count(t, src.channels);
        t->sample_rate = src.sample_rate;
        t->raw_pcm = 1;
        t->sample_count = src.total_samples;
        if (src.sample_rate != 0)
            t->duration = static_cast<double>(static_cast<float>(src.total_samples) / static_cast<float>(src.sample_rate));
        t->bytes_per_sample = src.bits_per_channel / 8;
        t->pcm_codec = mov_audio_track_pcm_codec(&src);
        t->codec_name = clone_string(pcm_codec_name(t->pcm_codec));
        if (!src.channel_labels.empty())
            for (uint32_t c = 0; c < t->channel_count && c < src.channel_labels.size(); ++c)
                t->channel_masks[c] = mov_channel_mask(src.channel_labels[c], c);
    }
}

} // namespace

// ---------------------------------------------------------------------------

FILE* open_image_file_for_read(const std::filesystem::path& path)
{
    FILE* f = platform::open_file(path, "rb");
    if (f != nullptr)
        return f;
    const int err = errno;
    const std::string utf8 = platform::path_to_utf8(path);
    if (err == EACCES)
        throw std::runtime_error("Can't open file for read : (Permission Denied) : " + utf8);
    throw std::runtime_error("Can't open file for read : " + utf8 + ". Error : " + std::to_string(err) + ". " +
                             platform::system_error_text(err));
}

void read_png_header(const std::filesystem::path& path, SrcPngHeader* header)
{
    FilePtr file(open_image_file_for_read(path));
    PngReason reason{};
    switch (png_read_header_file(file.get(), header, &reason)) {
    case 0: break;
    case 1: throw std::runtime_error("Fail to read png 1");
    case 2: throw std::runtime_error("Fail to read png 2");
    default:
        throw std::runtime_error(reason.text[0] ? std::string("Fail to read png 3 : ") + reason.text
                                                : std::string("Fail to read png 3"));
    }
    check_picture_size(header->width, header->height);
    check_png_file_holds_picture(file.get(), file_size(file.get()));
}

uint32_t jpeg_exif_orientation(const uint8_t* data, uint64_t size)
{
    ByteCursor c(data, size);
    if (c.be16() != 0xFFD8)
        return 1;
    // Marker segments up to the first scan; only an "Exif" APP1 is read.
    while (!c.overrun()) {
        if (c.u8() != 0xFF)
            return 1;
        uint8_t marker = c.u8();
        while (marker == 0xFF && !c.overrun())
            marker = c.u8();
        if (marker == 0xD9 || marker == 0xDA || c.overrun())
            return 1;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        const uint16_t length = c.be16();
        if (length < 2)
            return 1;
        ByteCursor segment = c.sub(length - 2u);
        static constexpr uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker != 0xE1 || !segment.has(6) || std::memcmp(segment.current(), kExif, 6) != 0)
            continue;
        segment.skip(6);
        // A TIFF header and its first IFD; offsets count from the header.
        ByteCursor tiff = segment.window(segment.position(), segment.left());
        const uint16_t order = tiff.be16();
        if (order != 0x4949 && order != 0x4D4D)
            return 1;
        const bool le = order == 0x4949;
        const auto u16 = [le](ByteCursor& k) { return le ? k.le16() : k.be16(); };
        const auto u32 = [le](ByteCursor& k) { return le ? k.le32() : k.be32(); };
        if (u16(tiff) != 42 || !tiff.seek(u32(tiff)))
            return 1;
        const uint16_t entries = u16(tiff);
        for (uint16_t i = 0; i < entries && !tiff.overrun(); ++i) {
            ByteCursor entry = tiff.sub(12);
            const uint16_t tag = u16(entry);
            const uint16_t type = u16(entry);
            const uint32_t count = u32(entry);
            if (tag != 0x0112)
                continue;
            const uint16_t value = u16(entry); // a SHORT sits at the start of the value field
            if (entry.overrun() || type != 3 || count != 1 || value < 1 || value > 8)
                return 1;
            return value;
        }
        return 1;
    }
    return 1;
}

void read_jpeg_header(const std::filesystem::path& path, SrcJpegHeader* header)
{
    FilePtr file(open_image_file_for_read(path));
    const uint64_t size = file_size(file.get());
    if (size == 0)
        throw std::runtime_error("Empty jpeg file");
    if (size > 0xFFFFFFFFull)
        throw std::runtime_error("Jpeg filesize too big");
    const std::vector<uint8_t> data = read_whole_file(file.get(), size);
    file.reset();
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr)
        throw std::runtime_error("Fail to read jpeg (initialization failed)");
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    const int r = tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(size), &width, &height,
                                      &subsampling, &colour_space);
    const std::string reason = r != 0 ? std::string(tjGetErrorStr2(tj)) : std::string();
    tjDestroy(tj);
    if (r != 0)
        throw std::runtime_error(reason.empty() ? std::string("Fail to read jpeg file")
                                                : "Fail to read jpeg file : " + reason);
    if (width < 1)
        throw std::runtime_error("Invalid jpeg width");
    if (height < 1)
        throw std::runtime_error("Invalid jpeg height");
    check_picture_size(uint64_t(width), uint64_t(height));
    check_jpeg_holds_picture(data.data(), size);
    header->width = static_cast<uint32_t>(width);
    header->height = static_cast<uint32_t>(height);
    header->file_size = size;
    header->orientation = jpeg_exif_orientation(data.data(), size);
}

void read_tiff_header(const std::filesystem::path& path, SrcTiffHeader* header)
{
    FilePtr file(open_image_file_for_read(path));
    const uint64_t size = file_size(file.get());
    if (size == 0)
        throw std::runtime_error("Empty tiff file");
    if (size > 0xFFFFFFFFull)
        throw std::runtime_error("tiff file size too big");
    std::vector<uint8_t> data = read_whole_file(file.get(), size);
    file.reset();
    TiffMemSource* source = new_tiff_mem_source(data.data(), size);
    TIFF* tif = tiff_mem_open(source);
    auto release = [&]() {
        if (tif != nullptr)
            TIFFClose(tif);
        tiff_mem_source_free(source);
    };
    if (tif == nullptr) {
        platform::log_debug("Can't create tiff\n");
        release();
        throw std::runtime_error("Fail to decode tiff 2");
    }
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (picture_size_allowed(width, height)) {
        try {
            check_tiff_holds_picture(tif, size);
        } catch (...) {
            release();
            throw;
        }
    }
    release();

    switch (bits) {
    case 1: case 2: case 4: case 5: case 8: case 10: case 16:
        break;
    case 32:
        throw std::runtime_error("Unsupported tiff float");
    default:
        throw std::runtime_error("Unsupported tiff bitdepth");
    }
    check_picture_size(width, height);
    header->width = width;
    header->height = height;
    header->alpha = 0;
    header->cmyk = 0;
    switch (samples) {
    case 1:
    case 3:
        break;
    case 4:
        if (photometric == PHOTOMETRIC_SEPARATED) {
            if (bits != 8)
                throw std::runtime_error("Unsupported tiff CMYK bitdepth");
            header->cmyk = 1;
        } else {
            header->alpha = 1;
        }
        break;
    case 5:
        if (photometric == PHOTOMETRIC_SEPARATED)
            throw std::runtime_error("Unsupported tiff CMYKA");
        throw std::runtime_error("Unsupported bitdepth (5)");
    default:
        platform::log_debug("Unsupported tiff channels : %u\n", samples);
        throw std::runtime_error("Unsupported tiff channels");
    }
}

void probe_png_media_info(SrcMediaInfo* info)
{
    rethrow_as("Fail to get png information : ", "Fail to get png information : ", info, [&] {
        SrcPngHeader h{};
        read_png_header(info_path(info), &h);
        set_image_fields(info, h.width, h.height, "PNG", VideoFramePngData,
                         h.alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8);
        info->has_alpha = h.alpha;
        if (h.alpha) {
            info->alpha_mode_known = 1;
            info->alpha_mode = 1;
        }
    });
}

void probe_jpeg_media_info(SrcMediaInfo* info)
{
    rethrow_as("Fail to get jpeg information : ", "Fail to get jpeg information : ", info, [&] {
        SrcJpegHeader h{};
        read_jpeg_header(info_path(info), &h);
        set_image_fields(info, h.width, h.height, "JPEG", VideoFrameJpegData, PixFmt_PackedRGBX8);
        info->image_orientation = h.orientation;
    });
}

void probe_tiff_media_info(SrcMediaInfo* info)
{
    rethrow_as("Fail to get tiff information : ", "Fail to get tiff information : ", info, [&] {
        SrcTiffHeader h{};
        read_tiff_header(info_path(info), &h);
        set_image_fields(info, h.width, h.height, "TIFF", VideoFrameTiffData,
                         h.alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8);
        info->has_alpha = h.alpha;
    });
}

void probe_wav_media_info(SrcMediaInfo* info)
{
    auto reader = std::make_unique<WavReader>();
    wav_reader_init(reader.get());
    try {
        rethrow_as("Fail to get wav information : ", "Fail to get wav information : ", info, [&] {
            wav_reader_open(reader.get(), info_path(info));
            alloc_audio_tracks(info, 1);
            SrcAudioTrackInfo* t = &info->audio_tracks[0];
            set_audio_channel_count(t, reader->channels);
            t->sample_rate = reader->sample_rate;
            t->sample_count = reader->sample_count;
            t->duration = static_cast<double>(reader->duration);
            t->pcm_codec = wav_reader_pcm_codec(reader.get());
            t->codec_name = clone_string(pcm_codec_name(t->pcm_codec));
            t->bytes_per_sample = pcm_codec_bytes_per_sample(static_cast<PcmCodec>(t->pcm_codec));
            t->raw_pcm = 1;
            info->audio_container_kind = SrcAudioContainer_Wav;
        });
    } catch (...) {
        wav_reader_close(reader.get());
        throw;
    }
    wav_reader_close(reader.get());
}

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
        });
    } catch (...) {
        mov_reader_close(reader.get());
        throw;
    }
    mov_reader_close(reader.get());
}

void probe_ffmpeg_media_info(SrcMediaInfo* info, uint8_t partial, uint8_t want_video, uint8_t want_audio)
{
    if (info->path == nullptr)
        throw std::runtime_error("Fail to get information : Can't open file");
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, info->path, nullptr, nullptr);
    if (opened < 0) {
        platform::log_error("ERROR : Can't open file with FF\n");
        throw std::runtime_error(with_file("Fail to get information : Can't open file", info->path) +
                                 ". Error : " + av_error_text(opened));
    }
    std::unique_ptr<AVFormatContext, FormatContextCloser> fmt(raw);
    const int found = avformat_find_stream_info(fmt.get(), nullptr);
    if (found < 0) {
        platform::log_error("ERROR : Can't find stream information : %d\n", found);
        throw std::runtime_error(with_file("Fail to get information : Can't find stream info", info->path) +
                                 ". Error : " + av_error_text(found));
    }
    if (partial == 0)
        info->container_kind = SrcContainer_FFmpeg;

    bool video_taken = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (video_taken) {
                platform::log_debug("Multiple video stream. Skip\n");
                continue;
            }
            if (par->codec_id == AV_CODEC_ID_NONE) {
                platform::log_warning("WARNING : Invalid video codec\n");
                continue;
            }
            if (partial != 0 && want_video == 0) {
                platform::log_debug("Partial info and no video, skip video track\n");
                continue;
            }
            if (partial == 0 && info->has_video) {
                platform::log_warning("WARNING : Multiple video stream found (ignore)\n");
                continue;
            }
            video_taken = true;
            ffmpeg_take_video(info, fmt.get(), st);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (partial != 0 && want_audio == 0)
                continue;
            if (!ffmpeg_take_audio(info, st, i))
                break;
        } else if (par->codec_type == AVMEDIA_TYPE_DATA && par->codec_tag == MKTAG('t', 'm', 'c', 'd') &&
                   !info->has_timecode) {
            const AVDictionaryEntry* e = av_dict_get(st->metadata, "timecode", nullptr, 0);
            if (e == nullptr) {
                platform::log_debug("Tc non trouve\n");
                continue;
            }
            if (!parse_timecode(info, e->value, st->avg_frame_rate))
                break;
        }
    }
    if (info->has_video && !info->has_timecode) {
        const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "timecode", nullptr, AV_DICT_IGNORE_SUFFIX);
        if (e != nullptr) {
            const AVRational rate{static_cast<int>(info->frame_rate.num), static_cast<int>(info->frame_rate.den)};
            parse_timecode(info, e->value, rate);
        }
    }
}

void open_media_info(SrcMediaInfo* info, const std::filesystem::path& path)
{
    if (path.empty())
        throw std::runtime_error("Invalid filepath");
    av_log_set_level(AV_LOG_ERROR);
    const std::string utf8 = platform::path_to_utf8(path);
    std::free(info->path);
    info->path = clone_wstring(utf8.c_str());
    if (info->path == nullptr)
        throw std::bad_alloc();

    // The extension is looked for in the file name only: a dot in a folder
    // name is no extension, nor is the dot that starts a hidden file's name.
    const size_t slash = utf8.find_last_of('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = utf8.find_last_of('.');
    std::free(info->extension);
    info->extension = nullptr;
    bool run_ffmpeg = true;
    // Why our own reader refused the file: the better reason when FFmpeg
    // cannot read it either.
    std::string reader_error;
    if (dot != std::string::npos && dot > name_start) {
        info->extension = clone_wstring(utf8.c_str() + dot + 1);
        if (info->extension == nullptr)
            throw std::bad_alloc();
        run_ffmpeg = false;
        switch (route_for_extension(info->extension)) {
        case ProbeRoute::Png:
            probe_png_media_info(info);
            break;
        case ProbeRoute::Jpeg:
            probe_jpeg_media_info(info);
            break;
        case ProbeRoute::Tiff:
            probe_tiff_media_info(info);
            break;
        case ProbeRoute::Mov:
            if (info->force_ffmpeg == 1) {
                run_ffmpeg = true;
                break;
            }
            {
                uint8_t need_video = 1, need_audio = 1;
                bool read = false;
                try {
                    probe_mov_media_info(info, &need_video, &need_audio, info->mov_reader_flags, info->frame_rate_cap);
                    read = true;
                } catch (const LimitRefusal&) {
                    throw; // FFmpeg would only drop the video
                } catch (const std::runtime_error& e) {
                    platform::log_error("ERROR : Fail to get mov information : %s\n", e.what());
                    reader_error = e.what();
                } catch (...) {
                    platform::log_error("ERROR : Fail to get mov information : Unknown\n");
                }
                if (!read) {
                    reset_media_info(info);
                    run_ffmpeg = true;
                } else if (need_video || need_audio) {
                    probe_ffmpeg_media_info(info, 1, need_video, need_audio);
                }
                break;
            }
        case ProbeRoute::Wav:
            try {
                probe_wav_media_info(info);
            } catch (const std::runtime_error& e) {
                platform::log_error("ERROR : Fail to get wav information : %s\n", e.what());
                reader_error = e.what();
                reset_media_info(info);
                run_ffmpeg = true;
            } catch (...) {
                platform::log_error("ERROR : Fail to get wav information : Unknown\n");
                reset_media_info(info);
                run_ffmpeg = true;
            }
            break;
        case ProbeRoute::FFmpeg:
            run_ffmpeg = true;
            break;
        }
    }
    if (info->container_kind == SrcContainer_Image)
        split_image_path(info);
    if (!run_ffmpeg)
        return;
    try {
        probe_ffmpeg_media_info(info, 0, 1, 1);
    } catch (const std::runtime_error&) {
        if (reader_error.empty())
            throw;
        throw std::runtime_error(reader_error);
    }
}

SrcMediaInfo* new_media_info_from_path(const std::filesystem::path& path, const ProbeOptions& options)
{
    auto* info = static_cast<SrcMediaInfo*>(std::malloc(sizeof(SrcMediaInfo)));
    if (info == nullptr)
        throw std::bad_alloc();
    init_media_info(info);
    info->mov_reader_flags = options.mov_reader_flags;
    info->frame_rate_cap = {options.frame_rate_cap_num, options.frame_rate_cap_den};
    info->force_ffmpeg = options.force_ffmpeg;
    try {
        open_media_info(info, path);
    } catch (...) {
        free_media_info_fields(info);
        std::free(info);
        throw;
    }
    return info;
}
