/*
 * Probes one input file into a record that the object owns, then answers questions about it
 * through the source interpretation. The constructor and reload() share one path: refuse what is
 * not a regular file, probe, scan the image sequence if there is one, then set the audio channel
 * masks. Anything thrown on that path is caught and ends up in the error text. A stamp of the file
 * and of the probe options is kept beside the record, so that reload() can tell whether a new
 * probe is needed. The audio edits at the end write straight into the record.
 */
#include "queue/media_info_obj.h"

#include "media/alpha_mode.h"
#include "media/hap_frame.h"
#include "media/pix_fmt.h"
#include "media/video_frame.h"
#include "platform/paths.h"
#include "platform/log.h"
#include "platform/qt_paths.h"
#include "queue/parse_audio_track.h"
#include "queue/progress_report.h"
#include "settings/global_settings.h"
#include "settings/timecode_text.h"
#include "source/source_kind.h"

#include <QDebug>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

QString input_file_refusal(const QString& path)
{
    // The native check comes first because its reason is more precise than the general text below;
    // the first failure found is the one returned.
    const std::string not_regular = platform::not_regular_file_reason(platform::qstring_to_native_path(path));
    if (!not_regular.empty())
        return QStringLiteral("ERROR : ") + QString::fromStdString(not_regular);
    const QFileInfo file(path);
    // A path that exists but is not a file, such as a folder that got past the first check, gets
    // the same text as a missing one.
    if (!file.exists() || !file.isFile())
        return QStringLiteral("ERROR : File not found");
    return QString();
}

namespace {

bool pix_fmt_is_yuv(uint32_t pix_fmt)
{
    // An undefined format has no descriptor to look up. It counts as not YUV, so get_color_range
    // reports it as full range.
    if (pix_fmt == PixFmt_Undefined)
        return false;
    return (get_pix_descriptor(static_cast<PixFmt>(pix_fmt)).flags & PixFmtFlag_Yuv) != 0;
}

// Probes into a new record, the sequence parser scanned separately.
SrcMediaInfo* probe(const QString& path, const ProbeOptions& options)
{
    return new_media_info_from_path(platform::qstring_to_native_path(path), options);
}

// Builds texts such as "2 channels ; 48000 Hz ; codec". Without a PCM kind or a codec name the
// last part stays empty and the text ends after the separator.
QString track_description(const SrcAudioTrackInfo& track)
{
    QString channels = QStringLiteral("%1 channel").arg(track.channel_count);
    if (track.channel_count > 1)
        channels += QLatin1Char('s');
    const QString name = QString::fromUtf8(track.codec_name ? track.codec_name : "");
    QString codec;
    // The PCM kind wins over the codec name, which is only used for tracks that are not PCM.
    const bool pcm = track.pcm_codec != PcmCodec_None;
    if (pcm)
        codec = QString::fromUtf8(pcm_codec_name(track.pcm_codec));
    else if (!name.isEmpty())
        codec = name;
    // All three texts go in with one arg call, so a percent sign inside a codec name is not taken
    // for a place marker.
    return QStringLiteral("%1 ; %2 ; %3").arg(channels, QStringLiteral("%1 Hz").arg(track.sample_rate), codec);
}

} // namespace

void free_media_info(SrcMediaInfo* info)
{
    // Null is accepted: the destructor and the catch blocks of reload() call this without testing
    // whether a record was made.
    if (info == nullptr)
        return;
    // The fields go before the struct that holds their pointers. The struct is a C allocation, so
    // it takes std::free and not delete.
    free_media_info_fields(info);
    std::free(info);
}

QString wav_channel_suffix(const QString& name)
{
    // The underscore stays part of the result, so a name ending in "_" gives "_", which differs
    // from the empty text of a name without one.
    const qsizetype at = name.lastIndexOf(QLatin1Char('_'));
    return at < 0 ? QString() : name.mid(at).toLower();
}

uint64_t channel_mask_from_file_suffix(const QString& path)
{
    // The whole text after the last "_" is compared, so that "_lrs" and
    // "_rrs" are not taken for "_rs".
    const QString suffix = wav_channel_suffix(QFileInfo(path).completeBaseName());
    // Each mask is one output channel bit. The short and long side names share a bit: "_ls" and
    // "_lss" both give 16.
    static const struct {
        const char* suffix;
        uint64_t mask;
    } suffixes[] = {
        {"_l", 1},    {"_r", 2},    {"_c", 4},     {"_lfe", 8},   {"_ls", 16},
        {"_lss", 16}, {"_rs", 32},  {"_rss", 32},  {"_lrs", 64},  {"_rrs", 128},
    };
    for (const auto& s : suffixes)
        if (suffix == QLatin1String(s.suffix))
            return s.mask;
    // 3 is 1 | 2, so a file without a known ending goes to both left and right.
    return 3;
}

QString source_start_timecode_text(uint32_t frame, SrcRational rate, bool drop)
{
    const uint32_t base = timecode_base(rate.num, rate.den);
    // A base of 0 would make the divisions and remainders below divide by zero, so such a rate
    // gives the zero timecode.
    if (base == 0)
        return format_timecode(0, 0, 0, 0, drop);
    uint64_t n;
    if (!drop) {
        // Numbering wraps after 24 hours: with a base of 25, frame 2160000 is shown as 00:00:00:00
        // again.
        n = frame % (uint64_t(base) * 86400);
    } else {
        // Drop-frame numbering skips labels, not pictures, so the frame number is raised by the
        // count of labels skipped before it. At 30000/1001, d is 2 labels per dropping minute
        // (29.97 * 0.066666 rounded) and m is 17982 frames per ten minutes.
        const double r = double(rate.num) / double(rate.den);
        const int64_t d = std::llround(r * 0.066666);
        const int64_t m = std::llround(r * 600);
        const int64_t day = std::llround(r * 86400);
        int64_t v = int64_t(frame) % day;
        // The place within the ten-minute block must be taken before v is raised. Nine of the ten
        // minutes drop labels, so each whole block adds 9 * d: frame 17982 becomes 17982 + 18 =
        // 18000, which is 00:10:00:00 with a base of 30.
        const int64_t k = v % m;
        v += 9 * d * (v / m);
        // The first minute of a block drops nothing and the later ones d labels each. Frame 1799
        // gives (1799 - 2) / 1798 = 0 and stays 1799; frame 1800 gives 1 and becomes 1802, which
        // is 00:01:00:02 with a base of 30.
        if (k > d)
            v += d * ((k - d) / (std::llround(r) * 60 - d));
        n = uint64_t(v);
    }
    const uint64_t seconds = n / base;
    return format_timecode(uint32_t(seconds / 3600), uint32_t((seconds / 60) % 60), uint32_t(seconds % 60),
                           uint32_t(n % base), drop);
}

ProbeOptions probe_options_for(const GlobalSettings* settings)
{
    ProbeOptions options;
    if (settings) {
        options.force_ffmpeg = settings->force_ff_decoding ? 1 : 0;
        // Without the limit the flag and the cap keep their default values, so the preferences'
        // maximum rate has no effect on the options.
        if (settings->vfr_limit_max_fps) {
            options.mov_reader_flags = kProbeFlagLimitVfr;
            options.frame_rate_cap_num = settings->max_vfr_to_cfr_fps_num;
            options.frame_rate_cap_den = settings->max_vfr_to_cfr_fps_den;
        }
    }
    return options;
}

MediaInfoObj::MediaInfoObj(QObject* parent, const QString& path_, const GlobalSettings* settings)
    : MediaInfoObj(parent, path_, probe_options_for(settings), true)
{
}

MediaInfoObj::MediaInfoObj(QObject* parent, const QString& path_, const ProbeOptions& options)
    : MediaInfoObj(parent, path_, options, true)
{
}

MediaInfoObj* MediaInfoObj::unprobed(QObject* parent, const QString& path, const GlobalSettings* settings)
{
    // With no record, probe_is_current() is false, so a later reload() does the full first load.
    return new MediaInfoObj(parent, path, probe_options_for(settings), false);
}

MediaInfoObj::MediaInfoObj(QObject* parent, const QString& path_, const ProbeOptions& options, bool probe)
    : QObject(parent), path(path_), probe_options(options)
{
    // Made before any early return, because queries such as has_alpha and setters such as
    // set_unknown_alpha_default use it without a null test.
    interpretation = new MediaSrcInterpretation(this);
    if (!probe)
        return;
    // A refused path is never handed to the probe; info stays null and the queries fall back to
    // their values for no video and no audio.
    error = input_file_refusal(path);
    if (!error.isEmpty())
        return;
    try {
        info = probe_file();
        if (source_numbered_images(info)) {
            seq_parser = new ImagesSeqParser(this, path);
            // The parser reports through its own error text and not by throwing, so it is read
            // after construction and again after the scan. In both cases the probed record stays
            // in info beside the error.
            if (!seq_parser->error.isEmpty()) {
                error = seq_parser->error;
                return;
            }
            seq_parser->scan_sequence();
            if (!seq_parser->error.isEmpty()) {
                error = seq_parser->error;
                return;
            }
            // The length of a sequence comes from the scan of its files and replaces the count
            // that the probe put in the record.
            info->frame_count = seq_parser->get_frame_count();
        }
        set_default_channel_masks(info);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is not a std::runtime_error and needs its own handler. Other exception
        // types end in the last one, so a bad file cannot throw out of the constructor.
        set_load_failure(QStringLiteral("ERROR : %1 : Fail to get info OOM").arg(path), QStringLiteral("Memory error"));
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromUtf8(e.what());
        set_load_failure(QStringLiteral("ERROR : %1 : Fail to get info : %2").arg(path, text), text);
    } catch (...) {
        set_load_failure(QStringLiteral("ERROR INIT : %1 : Fail to get info Unknown").arg(path),
                         QStringLiteral("Unknown error"));
    }
}

// Makes a deep copy: interpretation, parser and record are the copy's own, so edits to one object
// do not reach the other. The probe stamp comes along too, which lets a reload() of the copy skip
// the probe when the file is unchanged.
MediaInfoObj::MediaInfoObj(QObject* parent, const MediaInfoObj& source)
    : QObject(parent), error(source.error), path(source.path), probe_options(source.probe_options),
      probed_from(source.probed_from)
{
    interpretation = new MediaSrcInterpretation(this, *source.interpretation);
    if (source.seq_parser) {
        seq_parser = new ImagesSeqParser(*source.seq_parser);
        // The copied parser needs this object as its parent, which is what deletes it later.
        seq_parser->setParent(this);
    }
    if (source.info == nullptr)
        return;
    try {
        info = clone_media_info(source.info);
    } catch (const std::bad_alloc&) {
        platform::log_debug("ERROR : Fail to copy info OOM\n");
        // After a failed clone info is still null, so the next reload() probes the file instead of
        // trusting the copied stamp.
        error = QStringLiteral("Memory error");
    } catch (const std::runtime_error& e) {
        platform::log_debug("ERROR : Fail to copy info : %s\n", e.what());
        error = QString::fromUtf8(e.what());
    } catch (...) {
        platform::log_debug("ERROR : Fail to copy info Unknown\n");
        error = QStringLiteral("Unknown error");
    }
}

MediaInfoObj::~MediaInfoObj()
{
    // Only the record is freed by hand. The parser and the interpretation are children, deleted by
    // the QObject destructor.
    free_media_info(info);
}

void MediaInfoObj::set_load_failure(const QString& debug_line, const QString& text)
{
    // The log gets the long line with the path, while the error text keeps only the short reason.
    platform::log_debug("%s\n", qUtf8Printable(debug_line));
    error = text;
}

SrcMediaInfo* MediaInfoObj::probe_file()
{
    // Cleared first, so that a probe that throws leaves no valid stamp behind.
    probed_from = ProbedFrom{};
    // Noted before the probe: a file written meanwhile shows as changed.
    struct stat file{};
    const bool noted = ::stat(platform::qstring_to_native_path(path).c_str(), &file) == 0;
    SrcMediaInfo* fresh = probe(path, probe_options);
    // If stat failed, the record is still returned but the stamp stays invalid, and the next
    // reload() probes again.
    if (noted) {
        probed_from.device = uint64_t(file.st_dev);
        probed_from.inode = uint64_t(file.st_ino);
        probed_from.size = uint64_t(file.st_size);
        // Seconds are widened to 64 bits before the multiplication, which would overflow an int. 2
        // s and 5 ns give 2000000005.
        probed_from.modified_ns = int64_t(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec;
        probed_from.changed_ns = int64_t(file.st_ctim.tv_sec) * 1000000000 + file.st_ctim.tv_nsec;
        probed_from.options = probe_options;
        probed_from.valid = true;
    }
    return fresh;
}

bool MediaInfoObj::probe_is_current() const
{
    if (!info || !probed_from.valid)
        return false;
    // The options are compared with those of the last probe, so a change made by
    // set_vfr_limit_from_prefs forces a new probe even if the file is the same.
    const ProbeOptions& used = probed_from.options;
    if (used.mov_reader_flags != probe_options.mov_reader_flags ||
        used.frame_rate_cap_num != probe_options.frame_rate_cap_num ||
        used.frame_rate_cap_den != probe_options.frame_rate_cap_den ||
        used.force_ffmpeg != probe_options.force_ffmpeg)
        return false;
    struct stat file{};
    if (::stat(platform::qstring_to_native_path(path).c_str(), &file) != 0)
        return false;
    // Device and inode catch a file replaced under the same name. The change time also catches a
    // rewrite whose size and modification time were put back, since setting the modification time
    // updates it.
    return probed_from.device == uint64_t(file.st_dev) && probed_from.inode == uint64_t(file.st_ino) &&
           probed_from.size == uint64_t(file.st_size) &&
           probed_from.modified_ns == int64_t(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec &&
           probed_from.changed_ns == int64_t(file.st_ctim.tv_sec) * 1000000000 + file.st_ctim.tv_nsec;
}

void MediaInfoObj::reload()
{
    // A refusal returns with the old record still in place, so has_error() can be true while info
    // is not null.
    error = input_file_refusal(path);
    if (!error.isEmpty())
        return;
    // A record that loaded whole from a file that did not change stays: the
    // probe would give the same record, whose audio mapping and sequence rate
    // a reload keeps anyway.
    const bool current = error.isEmpty() && probe_is_current();
    error.clear();
    if (current) {
        // The other files of a sequence may have come or gone.
        if (seq_parser && source_numbered_images(info)) {
            seq_parser->scan_sequence();
            if (!seq_parser->error.isEmpty()) {
                error = seq_parser->error;
                return;
            }
            info->frame_count = seq_parser->get_frame_count();
        }
        return;
    }
    // The new record stays in this local until all steps that can throw are done; each failure
    // path has to free it and leaves info pointing at the old one.
    SrcMediaInfo* fresh = nullptr;
    try {
        fresh = probe_file();
        if (source_numbered_images(fresh) && !seq_parser)
            seq_parser = new ImagesSeqParser(this, path);
        if (seq_parser && source_numbered_images(info ? info : fresh)) {
            seq_parser->scan_sequence();
            if (!seq_parser->error.isEmpty()) {
                error = seq_parser->error;
                free_media_info(fresh);
                return;
            }
            fresh->frame_count = seq_parser->get_frame_count();
            // A sequence keeps the rate it was given.
            if (info)
                fresh->frame_rate = info->frame_rate;
        }
        // The user's audio mapping lives in the old record, so it must be copied over before that
        // record is freed. On a first load there is nothing to keep and the default masks are set.
        if (info)
            copy_audio_channel_masks(fresh, info);
        else
            set_default_channel_masks(fresh);
        free_media_info(info);
        info = fresh;
    } catch (const std::bad_alloc&) {
        free_media_info(fresh);
        set_load_failure(QStringLiteral("ERROR : %1 : Fail to reload media OOM").arg(path),
                         QStringLiteral("Memory error"));
    } catch (const std::runtime_error& e) {
        free_media_info(fresh);
        const QString text = QString::fromUtf8(e.what());
        set_load_failure(QStringLiteral("ERROR : %1 : Fail to reload media : %2").arg(path, text), text);
    } catch (...) {
        free_media_info(fresh);
        set_load_failure(QStringLiteral("ERROR : %1 : Fail to reload media Unknown").arg(path),
                         QStringLiteral("Unknown error"));
    }
}

bool MediaInfoObj::has_record_or_log() const
{
    // Used by queries that expect a record to exist: a call without one is logged, whereas
    // has_video and the audio queries just answer no.
    if (info)
        return true;
    platform::log_debug("EREUR NO INFO in media info\n");
    return false;
}

bool MediaInfoObj::has_video() const
{
    // Tests the record as well as the flag, so getters guarded by this may read info without a
    // null test of their own.
    return info && info->has_video;
}

uint32_t MediaInfoObj::get_width() const
{
    return has_video() ? info->width : 0;
}

uint32_t MediaInfoObj::get_height() const
{
    return has_video() ? info->height : 0;
}

bool MediaInfoObj::has_size(uint32_t width, uint32_t height) const
{
    // Without video both sides are 0, so a question for 0 x 0 is answered with true.
    return width == get_width() && height == get_height();
}

uint32_t MediaInfoObj::get_frame_count() const
{
    return has_video() ? info->frame_count : 0;
}

SrcRational MediaInfoObj::get_fps() const
{
    // 25/1 stands in for a source without video, so the timecode of an audio-only file is counted
    // at 25 frames per second.
    if (!has_video())
        return {25, 1};
    return interpretation->get_interpreted_fps(info->frame_rate);
}

bool MediaInfoObj::is_variable_fps() const
{
    return has_video() && info->variable_frame_rate;
}

bool MediaInfoObj::has_alpha_channel() const
{
    return has_video() && info->has_alpha;
}

bool MediaInfoObj::has_alpha() const
{
    // The probe must have found alpha first; the interpretation then decides whether it counts.
    return has_alpha_channel() && interpretation->interpret_has_alpha(true);
}

uint32_t MediaInfoObj::get_alpha_mode() const
{
    if (!has_alpha())
        return AlphaMode_Unknown;
    return interpretation->interpret_alpha_mode(info->alpha_mode);
}

uint32_t MediaInfoObj::get_color_range() const
{
    if (!has_video())
        return 2;
    // Formats that are not YUV are full range whatever the interpretation says.
    if (!pix_fmt_is_yuv(info->pix_fmt))
        return 1;
    const uint32_t range = interpretation->interpret_video_range(info->color_range);
    // A YUV source whose range is still unknown is taken as legal, so 2 is returned only when
    // there is no video.
    if (range == 2) {
        platform::log_debug("WARNING : Get color range, unknown from yuv\n");
        return 0;
    }
    return range;
}

ScaleColours MediaInfoObj::get_colours() const
{
    if (!has_video())
        return kUntaggedColours;
    return source_colours(info, uint8_t(interpretation->video_range));
}

bool MediaInfoObj::is_yuv_source() const
{
    return has_video() && pix_fmt_is_yuv(info->pix_fmt);
}

bool MediaInfoObj::is_hap_source() const
{
    return has_video() && info->hap_source;
}

uint32_t MediaInfoObj::get_hap_data_kind() const
{
    if (!is_hap_source())
        return VideoFrameUnknown;
    // An unknown code gives the same value as a source that is not HAP; only the log line tells
    // them apart.
    const uint32_t kind = hap_frame_kind_from_fourcc(info->fourcc);
    if (kind == VideoFrameUnknown)
        platform::log_debug("Unknown hap type file : %d\n", int(info->fourcc));
    return kind;
}

bool MediaInfoObj::is_img_seq() const
{
    return has_record_or_log() && source_numbered_images(info);
}

int64_t MediaInfoObj::get_img_seq_first_frame() const
{
    // -1 means there is no parser, as 0 can be a real frame number.
    return seq_parser ? int64_t(seq_parser->start_f) : -1;
}

int64_t MediaInfoObj::get_img_seq_last_frame() const
{
    return seq_parser ? int64_t(seq_parser->end_f) : -1;
}

uint32_t MediaInfoObj::get_start_frame_number() const
{
    if (!has_record_or_log())
        return 0;
    // A timecode in the file wins over the number of the first image; with neither, counting
    // starts at 0.
    if (info->has_timecode)
        return info->timecode_start;
    if (!source_numbered_images(info))
        return 0;
    return seq_parser ? seq_parser->start_f : 0;
}

bool MediaInfoObj::has_timecode() const
{
    return info && info->has_timecode;
}

bool MediaInfoObj::is_drop_frame_timecode() const
{
    return has_timecode() && info->drop_frame;
}

QString MediaInfoObj::get_start_timecode_text() const
{
    // Only a timecode counts here: a sequence that starts at image 100 without one still shows
    // zero, unlike get_start_frame_number. Timecode frame 90000 with a base of 25 and no drop
    // gives 01:00:00:00.
    return source_start_timecode_text(has_timecode() ? info->timecode_start : 0, get_fps(), is_drop_frame_timecode());
}

bool MediaInfoObj::is_wav_audio() const
{
    return info && info->audio_container_kind == SrcAudioContainer_Wav;
}

uint32_t MediaInfoObj::get_audio_track_count() const
{
    // A missing track array counts as no tracks, which keeps the loops and index tests built on
    // this count away from a null pointer.
    return info && info->audio_tracks ? info->audio_track_count : 0;
}

bool MediaInfoObj::is_valid_audio_track(uint32_t index) const
{
    return index < get_audio_track_count();
}

uint64_t MediaInfoObj::get_used_channel_mask() const
{
    // Joins the masks of all tracks, including those that are not selected: channels mapped to 1
    // and 2 give 3.
    uint64_t mask = 0;
    for (uint32_t t = 0; t < get_audio_track_count(); ++t) {
        const SrcAudioTrackInfo& track = info->audio_tracks[t];
        for (uint32_t c = 0; track.channel_masks && c < track.channel_count; ++c)
            mask |= track.channel_masks[c];
    }
    return mask;
}

bool MediaInfoObj::has_audio_for_layout(uint32_t layout) const
{
    const uint32_t n = audio_layout_channel_count(layout);
    // Sets the lowest n bits: 2 channels give 3 and 6 give 63. Shifting a 64-bit value by 64 is
    // undefined, hence the separate case. A layout of 0 channels gives 0, which matches nothing.
    const uint64_t wanted = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    for (uint32_t t = 0; t < get_audio_track_count(); ++t) {
        const SrcAudioTrackInfo& track = info->audio_tracks[t];
        // Unlike get_used_channel_mask, tracks that are switched off do not count here.
        if (!track.selected || !track.channel_masks)
            continue;
        for (uint32_t c = 0; c < track.channel_count; ++c)
            if (track.channel_masks[c] & wanted)
                return true;
    }
    return false;
}

QStringList MediaInfoObj::get_info_lines(bool audio_only) const
{
    QStringList lines;
    if (has_error() || info == nullptr) {
        platform::log_debug("Can't get lines info file. File have error\n");
        return lines;
    }
    if (!audio_only) {
        if (!has_video()) {
            lines << QStringLiteral("No video");
        } else {
            QString size = QStringLiteral("%1x%2 px").arg(info->width).arg(info->height);
            // Square pixels add nothing to the text, and a zero denominator is skipped so it is
            // not divided by. A ratio of 4:3 is shown as 1.33.
            if (info->pixel_aspect.num != info->pixel_aspect.den && info->pixel_aspect.den != 0)
                size += QStringLiteral("(Pixel ratio : %1)")
                            .arg(double(info->pixel_aspect.num) / double(info->pixel_aspect.den), 0, 'f', 2);
            const QString codec_name = QString::fromUtf8(info->codec_name ? info->codec_name : "");
            // Without a codec name the line holds the size alone, with no alpha text either.
            if (codec_name.isEmpty()) {
                platform::log_debug("Video codec : Unset\n");
                lines << size;
            } else {
                const QString codec = info->hap_source
                                          ? QStringLiteral("%1 : %2 Chunks").arg(codec_name).arg(info->hap_chunk_count)
                                          : codec_name;
                QString alpha;
                if (has_alpha())
                    alpha = get_alpha_mode() == AlphaMode_PremultBlack ? QStringLiteral(" (Alpha premultiply)")
                                                                      : QStringLiteral(" (Alpha straight)");
                lines << QStringLiteral("%1 ; %2%3").arg(size, codec, alpha);
            }
            // The interpreted rate is used, so duration and rate text follow a rate changed by the
            // user, while the frame count is the record's.
            const SrcRational fps = get_fps();
            const double rate = fps.den ? double(fps.num) / double(fps.den) : 0.0;
            const QString duration =
                info->frame_count == 1
                    ? QStringLiteral("00:00:00:01 (1 frame)")
                    : QStringLiteral("%1 (%2 frames)")
                          .arg(format_timecode_from_frames(info->frame_count, float(rate)))
                          .arg(info->frame_count);
            // Whole rates are written without decimals, as "25 fps"; 30000/1001 becomes "29.97
            // fps".
            QString rate_text = fps.den == 1 ? QStringLiteral("%1 fps").arg(fps.num)
                                             : QStringLiteral("%1 fps").arg(rate, 0, 'f', 2);
            if (info->variable_frame_rate)
                rate_text += QStringLiteral(" (variable fps)");
            lines << QStringLiteral("%1 ; %2").arg(duration, rate_text);
            if (info->has_timecode)
                lines << QStringLiteral("Timecode : %1").arg(get_start_timecode_text());
        }
    }
    const uint32_t tracks = get_audio_track_count();
    if (tracks == 0) {
        lines << QStringLiteral("No audio");
        return lines;
    }
    const QString tracks_text = tracks == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(tracks);
    // When all tracks share a layout, track 0 describes them all in one line.
    if (audio_tracks_have_same_layout(info)) {
        lines << QStringLiteral("%1 : %2").arg(tracks_text, track_description(info->audio_tracks[0]));
    } else {
        lines << tracks_text;
        for (uint32_t t = 0; t < tracks; ++t)
            lines << QStringLiteral("%1 : %2").arg(tracks_text, track_description(info->audio_tracks[t]));
    }
    // The duration is part of the video lines, so a file without video takes it from its first
    // track. At least one track exists here, since zero tracks returned above. With audio_only
    // set, a file that has video gets no duration line.
    if (!has_video())
        lines << duration_text(info->audio_tracks[0].duration);
    return lines;
}

QString MediaInfoObj::get_img_seq_name() const
{
    return seq_parser ? seq_parser->get_sequence_name() : QString();
}

QString MediaInfoObj::get_img_seq_base_name() const
{
    return seq_parser ? seq_parser->basename : QString();
}

QString MediaInfoObj::get_img_seq_missing_frames() const
{
    return seq_parser ? seq_parser->missing_frames : QString();
}

bool MediaInfoObj::set_unknown_alpha_default(uint32_t mode)
{
    if (interpretation->unknown_alpha_default == mode)
        return false;
    interpretation->unknown_alpha_default = mode;
    // The result tells whether this source is affected by the change: only one with probed alpha
    // of unknown mode depends on the default.
    return has_alpha_channel() && info->alpha_mode == AlphaMode_Unknown;
}

bool MediaInfoObj::set_img_seq_fps(uint32_t num, uint32_t den)
{
    if (!has_record_or_log())
        return false;
    if (!source_numbered_images(info))
        return false;
    // An equal rate returns false, so true means the record really changed. The rate is stored in
    // the record itself, from where reload() carries it over to a new one.
    if (info->frame_rate.num == num && info->frame_rate.den == den)
        return false;
    info->frame_rate = {num, den};
    return true;
}

void MediaInfoObj::set_vfr_limit_from_prefs(const GlobalSettings& settings)
{
    // Only the options change here; the record follows at the next reload(), which sees that they
    // differ. Just the limit's own bit is set or cleared, so other reader flags survive.
    if (settings.vfr_limit_max_fps) {
        probe_options.mov_reader_flags |= kProbeFlagLimitVfr;
        probe_options.frame_rate_cap_num = settings.max_vfr_to_cfr_fps_num;
        probe_options.frame_rate_cap_den = settings.max_vfr_to_cfr_fps_den;
    } else {
        probe_options.mov_reader_flags &= ~kProbeFlagLimitVfr;
    }
}

void MediaInfoObj::apply_audio_track_mapping(const ParseAudioTrack& parsed)
{
    // The index comes from a parsed mapping that may not fit this file, so it is tested before the
    // array is touched.
    if (parsed.itr >= get_audio_track_count()) {
        platform::log_debug("Invalid index audio track : %d\n", int(parsed.itr));
        return;
    }
    SrcAudioTrackInfo& track = info->audio_tracks[parsed.itr];
    track.selected = parsed.enable ? 1 : 0;
    for (const ParseAudioChannel* channel : parsed.channels) {
        // A channel that the track does not have is logged and skipped, and the rest are still
        // applied. Channels that the mapping does not name keep their masks.
        if (channel->ch >= track.channel_count || !track.channel_masks) {
            platform::log_debug("Invalid audio channel : %lu\n", static_cast<unsigned long>(channel->ch));
            continue;
        }
        track.channel_masks[channel->ch] = channel->map;
    }
}

void MediaInfoObj::set_channel_mask_from_file_suffix()
{
    // The name's ending describes one channel, so it is applied only to a file with exactly one
    // mono track; others keep their masks.
    if (get_audio_track_count() != 1)
        return;
    SrcAudioTrackInfo& track = info->audio_tracks[0];
    if (track.channel_count != 1 || !track.channel_masks)
        return;
    track.channel_masks[0] = channel_mask_from_file_suffix(path);
}

bool MediaInfoObj::set_channel_mask(uint32_t track, uint32_t channel, uint64_t mask)
{
    // True means that the indexes were valid and the mask was stored, even if it is the same as
    // before.
    if (!is_valid_audio_track(track))
        return false;
    SrcAudioTrackInfo& t = info->audio_tracks[track];
    if (channel >= t.channel_count || !t.channel_masks)
        return false;
    t.channel_masks[channel] = mask;
    return true;
}

bool MediaInfoObj::set_track_enabled(uint32_t track, bool enabled)
{
    if (!is_valid_audio_track(track))
        return false;
    info->audio_tracks[track].selected = enabled ? 1 : 0;
    return true;
}

void MediaInfoObj::write_audio_tracks_xml(QXmlStreamWriter& writer) const
{
    for (uint32_t t = 0; t < get_audio_track_count(); ++t) {
        const SrcAudioTrackInfo& track = info->audio_tracks[t];
        writer.writeStartElement(QStringLiteral("audio_track"));
        writer.writeAttribute(QStringLiteral("itr"), QString::number(t));
        // Written only for a track that is switched off; a selected track has no such attribute.
        // It must come before the channel elements, because attributes can only be added right
        // after their element is opened.
        if (!track.selected)
            writer.writeAttribute(QStringLiteral("enable"), QStringLiteral("false"));
        for (uint32_t c = 0; track.channel_masks && c < track.channel_count; ++c) {
            writer.writeEmptyElement(QStringLiteral("audio_ch"));
            writer.writeAttribute(QStringLiteral("ch"), QString::number(c));
            // The mask is written as a decimal number, so left and right together are stored as 3.
            writer.writeAttribute(QStringLiteral("map"), QString::number(track.channel_masks[c]));
        }
        writer.writeEndElement();
    }
}

QDebug operator<<(QDebug debug, const MediaInfoObj& media)
{
    // Restores the stream's quoting and spacing on return, which the next line changes for this
    // text.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "MediaInfoObj : Filepath : " << media.path << " : Img Parser : ";
    if (media.seq_parser)
        debug << *media.seq_parser;
    return debug;
}
