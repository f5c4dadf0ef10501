// Probing through FFmpeg: the streams of any file our own readers do not
// take, or the parts of a movie they leave (a video codec they do not read).
#include "container/source_probe.h"

#include "container/ffmpeg_open.h"
#include "container/mov_reader.h"
#include "container/probe_support.h"
#include "container/stream_joins.h"
#include "container/stream_timing.h"
#include "media/ffmpeg_intra_decoder.h"
#include "media/pix_fmt.h"
#include "media/video_frame.h"
#include "platform/log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

using namespace probe;

namespace {

// FFmpeg's text for an error code.
std::string av_error_text(int code)
{
    // An error code FFmpeg has no text for still gets a generic text naming its number, so the
    // result of the call needs no check.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Lets a unique_ptr own an open file, so that an exception thrown while the streams are read
// closes it too. Closing frees the streams, programs and dictionary entries with it: a text taken
// from them has to be copied before, as clone_string does for the codec names.
struct FormatContextCloser {
    void operator()(AVFormatContext* ctx) const
    {
        if (ctx != nullptr)
            avformat_close_input(&ctx);
    }
};

// The format the stream states, the same without its JPEG-range variant, and our own format for
// the second. ffmpeg_take_video stores the last two: a stream of yuvj420p is kept as yuv420p, its
// range told by color_range alone.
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
    return {av_given, av, pix_fmt_from_av_pix_fmt(av)};
}

// Appends one track with defaults; false (after the messages) when memory runs out.
SrcAudioTrackInfo* append_audio_track(SrcMediaInfo* info)
{
    if (info->audio_tracks == nullptr || info->audio_track_count == 0) {
        alloc_audio_tracks(info, 1);
        return &info->audio_tracks[0];
    }
    // Growing may move the array: a track pointer from an earlier call is not to be used after
    // this one. Where memory runs out, info still holds the old array and its old count, since
    // both are replaced only after the test.
    const size_t n = size_t(info->audio_track_count) + 1;
    auto* grown = static_cast<SrcAudioTrackInfo*>(std::realloc(info->audio_tracks, n * sizeof(SrcAudioTrackInfo)));
    if (grown == nullptr) {
        platform::log_error("ERROR : Fail to add audio info track (OOM)\n");
        platform::log_error("Fail to add audio\n");
        return nullptr;
    }
    info->audio_tracks = grown;
    // realloc leaves the new element's bytes undefined. It gets its defaults before it is counted,
    // as ffmpeg_take_audio frees the codec_name it finds there.
    init_audio_track_info(&grown[n - 1]);
    info->audio_track_count = static_cast<uint32_t>(n);
    return &grown[n - 1];
}

// Joined recordings and a start inside a group of pictures: one line each.
// (Frames the rate cannot show are named by the render that leaves them out:
// source/ffmpeg_video_demuxer.cpp.)
void log_timing_warnings(const StreamTiming& timing)
{
    log_joined_parts(timing.join_seconds, timing.join_left_out);
    if (timing.undecodable_frames > 0)
        platform::log_warning("WARNING : Video file : begins inside a group of pictures : its first %llu frame%s, "
                              "before the first key frame, cannot be decoded and %s left out\n",
            static_cast<unsigned long long>(timing.undecodable_frames), timing.undecodable_frames > 1 ? "s" : "",
            timing.undecodable_frames > 1 ? "are" : "is");
}

// The fallback for a stream whose times could not be read. It takes the container's own frame
// count, else the average rate times the stream's duration, else the average rate times the whole
// file's duration; false leaves *count alone.
bool read_ffmpeg_frame_count(const AVFormatContext* fmt, const AVStream* st, uint64_t* count)
{
    if (st->nb_frames > 0) {
        *count = static_cast<uint64_t>(st->nb_frames);
        return true;
    }
    // Both estimates below multiply by this rate, so without one there is no count.
    const AVRational avg = st->avg_frame_rate;
    if (avg.num <= 0 || avg.den <= 0) {
        platform::log_debug("can't get duration f invalid fps\n");
        return false;
    }
    const double rate = double(avg.num) / double(avg.den);
    if (st->time_base.num > 0 && st->time_base.den > 0 && st->duration > 0) {
        // Ticks times the time base are seconds: 900000 ticks of 1/90000 s are 10 s, at 30000/1001
        // a second 299.7 frames, of which 299 are counted.
        const double f = std::floor(rate * (double(st->time_base.num) / double(st->time_base.den) *
                                            double(st->duration)));
        // Written as a negation so that a NaN fails as well. A stream shorter than one frame ends
        // here, without a try at the file's duration.
        if (!(f > 0)) {
            platform::log_debug("can't get duration f from stream\n");
            return false;
        }
        *count = f >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(f);
        return true;
    }
    // The file's duration is in microseconds, and negative where FFmpeg does not know it, which
    // gives 0 and fails below. The result is capped before the cast, since a double of 2^64 or
    // more has no uint64_t value.
    const double f = fmt->duration > 0 ? std::floor(rate * double(fmt->duration) / 1000000.0) : 0.0;
    if (!(f > 0)) {
        platform::log_debug("can't get duration f from ctx\n");
        return false;
    }
    *count = f >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(f);
    return true;
}

// Fills the video fields from the stream's parameters, then from a reading of its frame times.
// Most faults only clear has_video and let the rest be filled in; a picture size past the limit
// and impossible frame times throw, which ends the whole probe.
void ffmpeg_take_video(SrcMediaInfo* info, AVFormatContext* fmt, AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    info->has_video = 1;
    info->ffmpeg_codec_id = static_cast<uint32_t>(par->codec_id);
    const uint32_t tag = par->codec_tag;
    // FFmpeg keeps the tag's first character in the lowest byte, fourcc keeps it in the highest:
    // "avc1" comes as 0x31637661 and is stored as 0x61766331.
    info->fourcc = ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
    // Tested before the casts to unsigned below, which would turn a negative size into a huge one.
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
    // A first rate only: the grid of the frame times replaces it where that can be read. It still
    // has to be valid, because a cleared has_video keeps the times from being read at all.
    const AVRational r = st->r_frame_rate;
    if (r.num < 1 || r.den < 1) {
        info->has_video = 0;
        platform::log_debug("Invalid fps : (%d/%d)\n", r.num, r.den);
    } else {
        set_media_frame_rate(&info->frame_rate, r.num, r.den);
    }
    // A numerator of 0 is FFmpeg's way of saying the ratio is not known. That and square pixels
    // leave pixel_aspect as it was; 64:45 is stored as it stands.
    const AVRational sar = par->sample_aspect_ratio;
    if (sar.num != 0 && sar.num != sar.den) {
        if (sar.den == 0)
            platform::log_debug("Invalid sample aspect ratio\n");
        else if (sar.num > 0 && sar.den > 0)
            info->pixel_aspect = {static_cast<uint32_t>(sar.num), static_cast<uint32_t>(sar.den)};
    }
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    // The first two entries of the 3x3 matrix are enough to tell the rotation; a stream without a
    // matrix is shown upright.
    info->display_rotation = matrix != nullptr ? display_rotation_clockwise(matrix[0], matrix[1]) : 0;
    // A reader that saw the file before may have left a name here, which would leak if it were
    // only overwritten.
    std::free(info->codec_name);
    info->codec_name = clone_string(codec_display_name(info->ffmpeg_codec_id, tag));

    // FFmpeg reads this video: the grid of its frames' times decides the
    // rate and the frames, whatever the movie reader saw in the file before.
    info->variable_frame_rate = 0;
    // Stands for no cut-off frames; replaced below only where the timing finds fewer whole frames
    // than frames.
    info->whole_frames = kSrcAllFramesWhole;
    uint64_t count = 0;
    StreamTiming timing;
    // The cap counts only where the flag asks for it; otherwise 0/0 is passed in its place.
    const bool capped = (info->mov_reader_flags & kMovOpenCapRate) != 0;
    if (info->has_video &&
        ffmpeg_stream_timing(fmt, st, capped ? info->frame_rate_cap : SrcRational{0, 0}, &timing)) {
        // From here the frame rate is the grid's, which the timecode of the file's metadata is
        // later counted at.
        set_media_frame_rate(&info->frame_rate, int32_t(timing.grid.rate.num), int32_t(timing.grid.rate.den));
        info->variable_frame_rate = timing.grid.kind == FrameGrid_Variable ? 1 : 0;
        count = timing.frames;
        if (timing.whole_frames < timing.frames)
            info->whole_frames = uint32_t(timing.whole_frames);
        info->first_key_known = timing.first_key_known ? 1 : 0;
        info->first_key_time = timing.first_key_time;
        info->unreordered = timing.unreordered ? 1 : 0;
        info->video_start_known = timing.video_start_known ? 1 : 0;
        info->video_start = timing.video_start;
        info->times_go_back = timing.times_go_back ? 1 : 0;
        if (info->variable_frame_rate)
            platform::log_debug("Variable fps\n");
        for (const double at : timing.damaged_seconds)
            platform::log_warning("WARNING : Video file : a frame stamped at %.3f s, far from the frames around it, "
                                  "is shown in its place by order\n", at);
        log_mended_frames(timing.mended_frames, timing.mended_seconds);
        log_timing_warnings(timing);
    } else if (timing.impossible) {
        // The timing call failed but told why. Such times end the probe here and are not passed
        // over for a count estimated from the duration.
        throw std::runtime_error(with_file("Fail to get information : frame times past any real clock", info->path));
    } else if (!read_ffmpeg_frame_count(fmt, st, &count)) {
        platform::log_debug("Can't get duration\n");
        info->has_video = 0;
    }
    // frame_count has 32 bits. The largest value is refused too, so the highest count kept is
    // 0xFFFFFFFE.
    if (info->has_video && count >= 0xFFFFFFFFull) {
        platform::log_debug("Out of range duration f\n");
        info->has_video = 0;
    } else if (info->has_video) {
        info->frame_count = static_cast<uint32_t>(count);
    }
    // An order FFmpeg does not know leaves the field as the caller had it.
    switch (par->field_order) {
    case AV_FIELD_PROGRESSIVE: info->interlaced = SrcInterlaced_None; break;
    case AV_FIELD_TT: case AV_FIELD_TB: info->interlaced = SrcInterlaced_TopFirst; break;
    case AV_FIELD_BB: case AV_FIELD_BT: info->interlaced = SrcInterlaced_BottomFirst; break;
    default: break;
    }

    // WebM keeps the alpha of VP8 and VP9 in a stream of its own, said by
    // the track's "alpha_mode": the pictures come out of libvpx's decoders
    // with it (FFmpeg's own leave it).
    const AVDictionaryEntry* alpha_mode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    const bool vpx = par->codec_id == AV_CODEC_ID_VP8 || par->codec_id == AV_CODEC_ID_VP9;
    // All three have to hold: the codec, the track's mark and plain 4:2:0 pictures. The stream's
    // own format does not show the alpha, so the format with alpha is put in its place below, and
    // has_alpha then follows from that format's description.
    info->alpha_side_stream = vpx && alpha_mode && std::strcmp(alpha_mode->value, "1") == 0 &&
            par->format == AV_PIX_FMT_YUV420P
        ? 1
        : 0;
    const PixFmtRow row = map_av_pix_fmt(info->alpha_side_stream ? AV_PIX_FMT_YUVA420P : par->format);
    info->ffmpeg_pix_fmt = row.stored;
    info->pix_fmt = row.pix_fmt;
    // Only logged: the stream keeps has_video and its FFmpeg format, with pix_fmt left undefined.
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
    // FFmpeg counts its places from 1 (left) to 6 (bottom), with 0 for unspecified; ours begin at
    // 0, so left becomes 0 and bottom 5. Values outside that range become unknown.
    info->chroma_location =
        loc >= AVCHROMA_LOC_LEFT && loc <= AVCHROMA_LOC_BOTTOM ? static_cast<uint32_t>(loc - 1) : SrcChroma_Unknown;
    // There is no description for a format of none, which then counts as having no alpha.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(row.stored));
    if (desc == nullptr) {
        platform::log_debug("Can't find pix fmt description\n");
        info->has_alpha = 0;
    } else {
        info->has_alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? 1 : 0;
    }
}

} // namespace

// Opens a decoder, without giving it a packet, to learn the sample format it puts out, which may
// differ from the one in the stream's parameters. Where there is no decoder, or it does not open
// or name a format, the parameters' own format is returned.
int ffmpeg_decoded_sample_format(const AVCodecParameters* par)
{
    int format = par->format;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* context = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    if (context != nullptr && avcodec_parameters_to_context(context, par) >= 0 &&
        avcodec_open2(context, decoder, nullptr) >= 0 && context->sample_fmt != AV_SAMPLE_FMT_NONE)
        format = context->sample_fmt;
    // Reached on every path; a null context is allowed here.
    avcodec_free_context(&context);
    return format;
}

namespace {

// Fills one audio track; false when the stream scan must end.
bool ffmpeg_take_audio(SrcMediaInfo* info, const AVStream* st, uint32_t index)
{
    const AVCodecParameters* par = st->codecpar;
    // The track is added before anything is checked: a stream refused below keeps its place in the
    // list with valid at 0, and the scan goes on to the next. Only running out of memory returns
    // false.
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
    // A stream past the limits is reported as an error but costs only its own track, unlike a
    // picture size past the limit, which ends the probe.
    const std::string limit = audio_format_limit_text(uint64_t(channels), uint64_t(par->sample_rate));
    if (!limit.empty()) {
        platform::log_error("ERROR : %s\n", with_file(limit, info->path).c_str());
        t->valid = 0;
        return true;
    }
    t->sample_rate = static_cast<uint32_t>(par->sample_rate);
    // The samples are described as the decoder gives them, not as the file stores them. Planar and
    // packed forms share one pcm_codec, and the planar field below keeps them apart; a format not
    // listed makes the track invalid.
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
    // The duration below is counted in this base and divides by its denominator.
    if (st->time_base.num <= 0 || st->time_base.den <= 0) {
        platform::log_debug("Invalid audio stream timebase : %d/%d\n", st->time_base.num, st->time_base.den);
        t->valid = 0;
        return true;
    }
    t->ffmpeg_codec_id = static_cast<uint32_t>(par->codec_id);
    std::free(t->codec_name);
    t->codec_name = clone_string(codec_display_name(t->ffmpeg_codec_id, par->codec_tag));
    // FFmpeg's mark for an unknown time is a negative number, so this test catches it together
    // with a zero duration.
    if (st->duration <= 0) {
        if (st->duration == AV_NOPTS_VALUE)
            platform::log_debug("Invalid audio stream duration : No Pts\n");
        else
            platform::log_debug("Invalid audio stream duration : %lld\n", static_cast<long long>(st->duration));
        t->valid = 0;
        return true;
    }
    // With a base of 1/90000, 270000 ticks are 3 s, at 48000 Hz 144000 samples for each channel.
    // The count is capped like the frame count, as the cast of a larger double is undefined.
    t->duration = double(st->duration) * double(st->time_base.num) / double(st->time_base.den);
    const double samples = double(t->sample_rate) * t->duration;
    t->sample_count = samples >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(samples);
    return true;
}

// Parses an FFmpeg timecode text at a rate; false when it is not one.
bool parse_timecode(SrcMediaInfo* info, const char* text, AVRational rate)
{
    AVTimecode tc;
    // The rate is tested first, and tc is filled only where the call succeeds; on failure info is
    // left untouched.
    if (rate.num <= 0 || rate.den <= 0 || av_timecode_init_from_string(&tc, rate, text, nullptr) < 0) {
        platform::log_error("Error : Can't create timecode\n");
        return false;
    }
    info->has_timecode = 1;
    // The start is kept as a frame number: "01:00:00:00" at 25 frames a second is 90000. With
    // drop-frame counting at 30000/1001, "01:00:00;00" is 107892, two numbers being skipped in
    // each minute but every tenth.
    info->timecode_start = static_cast<uint32_t>(tc.start);
    info->drop_frame = (tc.flags & AV_TIMECODE_FLAG_DROPFRAME) != 0 ? 1 : 0;
    return true;
}

// The program of the video stream of a stream with several programs (a
// broadcast's transport stream); null when there is none: every audio stream
// goes with the video.
const AVProgram* video_program(const AVFormatContext* fmt)
{
    // A negative index means no video stream and skips the loop, which also makes the cast to
    // unsigned below valid. Where several programs list the stream, the first one is taken.
    const int video = ffmpeg_video_stream(fmt);
    for (unsigned p = 0; video >= 0 && p < fmt->nb_programs; ++p)
        for (unsigned k = 0; k < fmt->programs[p]->nb_stream_indexes; ++k)
            if (fmt->programs[p]->stream_index[k] == unsigned(video))
                return fmt->programs[p];
    return nullptr;
}

// The streams of a program. Recordings joined end to end (a transport
// stream) state their program anew in each part, and the reading through
// them leaves the last part's: a stream of the program is one it held when
// the file was opened or holds after the reading.
std::vector<unsigned> program_streams(const AVProgram* program)
{
    if (program == nullptr)
        return {};
    // A copy, so that the list taken at opening stays as it was while FFmpeg changes the program's
    // own.
    return std::vector<unsigned>(program->stream_index, program->stream_index + program->nb_stream_indexes);
}

bool in_program(const AVProgram* program, const std::vector<unsigned>& at_open, unsigned stream)
{
    if (program == nullptr)
        return true;
    // Read anew at each call, as reading the file between two calls may have changed the program's
    // streams.
    const std::vector<unsigned> now = program_streams(program);
    return std::find(now.begin(), now.end(), stream) != now.end() ||
        std::find(at_open.begin(), at_open.end(), stream) != at_open.end();
}

} // namespace

// Fills info from what FFmpeg finds in the file. With partial at 0 it describes the whole file;
// otherwise it adds the kinds of stream asked for to what another reader found and leaves
// container_kind alone. A file that cannot be opened or described throws a runtime_error with the
// path in its text.
void probe_ffmpeg_media_info(SrcMediaInfo* info, uint8_t partial, uint8_t want_video, uint8_t want_audio)
{
    if (info->path == nullptr)
        throw std::runtime_error("Fail to get information : Can't open file");
    FfmpegFile opened;
    try {
        opened = open_ffmpeg_file(info->path);
    } catch (const FfmpegInputRefused& e) {
        // Turned into the same kind of error as the failures below, so a caller sees one type and
        // one form of text.
        throw std::runtime_error(with_file(std::string("Fail to get information : ") + e.what(), info->path));
    }
    // The reason is the failure's text, said once by whoever asked.
    if (opened.failure == FfmpegOpenFailure::Open) {
        platform::log_debug("ERROR : Can't open file with FF\n");
        throw std::runtime_error(with_file("Fail to get information : Can't open file", info->path) +
                                 ". Error : " + av_error_text(opened.error));
    }
    if (opened.failure == FfmpegOpenFailure::StreamInfo) {
        platform::log_debug("ERROR : Can't find stream information : %d\n", opened.error);
        throw std::runtime_error(with_file("Fail to get information : Can't find stream info", info->path) +
                                 ". Error : " + av_error_text(opened.error));
    }
    // Owned from here on: ffmpeg_take_video may throw, and the file is closed all the same.
    std::unique_ptr<AVFormatContext, FormatContextCloser> fmt(opened.format);
    if (partial == 0)
        info->container_kind = SrcContainer_FFmpeg;

    bool video_taken = false;
    // The audio of a broadcast's stream comes from the video's program.
    const AVProgram* program = video_program(fmt.get());
    // Has to be taken before the loop: taking the video reads through the file, after which the
    // program may list only the last part's streams, and audio of the earlier parts would be
    // skipped.
    const std::vector<unsigned> program_at_open = program_streams(program);
    // The count is read again at each pass, so streams added while the file is read are visited
    // too.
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
            // A stream passed over here does not set video_taken, so a later one with a codec that
            // is read can still be the video.
            if (!ffmpeg_codec_is_read(par->codec_id)) {
                platform::log_warning("WARNING : Unsupported video codec : %s (ignore)\n",
                                      avcodec_get_name(par->codec_id));
                continue;
            }
            if (partial != 0 && want_video == 0) {
                platform::log_debug("Partial info and no video, skip video track\n");
                continue;
            }
            // In a full probe, video already present in info stays as it is.
            if (partial == 0 && info->has_video) {
                platform::log_warning("WARNING : Multiple video stream found (ignore)\n");
                continue;
            }
            // Set whatever comes of it: where ffmpeg_take_video clears has_video, no later video
            // stream is tried.
            video_taken = true;
            ffmpeg_take_video(info, fmt.get(), st);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (partial != 0 && want_audio == 0)
                continue;
            if (!in_program(program, program_at_open, i)) {
                platform::log_debug("Audio stream %u of another program. Skip\n", i);
                continue;
            }
            // Sound that begins in a later part of joined recordings.
            if (par->ch_layout.nb_channels <= 0 || par->sample_rate <= 0) {
                std::vector<int> later;
                // The later audio streams are handed over along with this one, so one call can
                // learn them all. One still without channels or a rate afterwards becomes an
                // invalid track in ffmpeg_take_audio.
                for (unsigned k = i; k < fmt->nb_streams; ++k)
                    if (fmt->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                        later.push_back(int(k));
                ffmpeg_learn_joined_streams(fmt.get(), later);
            }
            if (!ffmpeg_take_audio(info, st, i))
                break;
        } else if (par->codec_type == AVMEDIA_TYPE_DATA && par->codec_tag == MKTAG('t', 'm', 'c', 'd') &&
                   !info->has_timecode) {
            const AVDictionaryEntry* e = av_dict_get(st->metadata, "timecode", nullptr, 0);
            if (e == nullptr) {
                platform::log_debug("Tc non trouve\n");
                continue;
            }
            // The text is counted at the timecode stream's own average rate, not the video's. Once
            // one is read, has_timecode keeps later timecode streams out.
            if (!parse_timecode(info, e->value, st->avg_frame_rate))
                break;
        }
    }
    // Comes after the loop because a timecode stream goes first, and because the text is counted
    // at the video's rate, which is settled only once the video has been taken.
    if (info->has_video && !info->has_timecode) {
        // The flag matches any key that begins with "timecode", not just that word alone.
        const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "timecode", nullptr, AV_DICT_IGNORE_SUFFIX);
        if (e != nullptr) {
            const AVRational rate{static_cast<int>(info->frame_rate.num), static_cast<int>(info->frame_rate.den)};
            parse_timecode(info, e->value, rate);
        }
    }
}
