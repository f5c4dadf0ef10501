#pragma once
// What a task knows of one input file (its main source or an external WAV
// file): the probe record, the image-sequence parser of a sequence, the load
// error and the source interpretation; and every answer about the source
// after interpretation (size, rate, alpha, range, timecode, audio tracks and
// their output channel masks), its description lines and its audio mapping
// in the render-queue file.
//
// Probe failures never escape: they become the error text. Queries other
// than has_error, the path, the error text and the description lines need
// the probe record: callers test has_error first. No lock is taken; a
// running conversion only reads the sequence and audio-layout answers.

#include "container/source_probe.h"
#include "engine/audio_layout.h"
#include "container/src_media_info.h"
#include "engine/media_src_interpretation.h"
#include "source/images_seq_parser.h"
#include "source/source_decoders.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class GlobalSettings;
class ParseAudioTrack;
class QDebug;
class QXmlStreamWriter;

// Probe option flag: a variable rate is read as a constant rate of at most
// the maximum rate.
inline constexpr uint64_t kProbeFlagLimitVfr = 16;

// The probe options of the preferences (null: the defaults).
ProbeOptions probe_options_for(const GlobalSettings* settings);

// Why the input cannot be read at all before it is probed (missing, a
// folder, a FIFO, a device), as a task's load error says it; empty when it
// is a regular file.
QString input_file_refusal(const QString& path);

class MediaInfoObj : public QObject {
    Q_OBJECT
public:
    // Probes `path` with the preferences' probe options (null: defaults).
    MediaInfoObj(QObject* parent, const QString& path, const GlobalSettings* settings);
    // Probes `path` with `options`. Made without parent it may be made on
    // any thread, and belongs to that thread.
    MediaInfoObj(QObject* parent, const QString& path, const ProbeOptions& options);
    // Not probed (yet): the path and the options, no record and no error.
    static MediaInfoObj* unprobed(QObject* parent, const QString& path, const GlobalSettings* settings);
    MediaInfoObj(QObject* parent, const MediaInfoObj& source);
    ~MediaInfoObj() override;

    // Probes the file again, keeping the rate of a sequence and the audio
    // mapping of the tracks both probes have. When neither the file (the
    // same file, neither written nor replaced since) nor the probe options
    // changed since the last probe, its record is kept as it is: a probe
    // would give the same record. A sequence is scanned again either way.
    void reload();

    bool has_error() const { return !error.isEmpty(); }
    QString get_error() const { return error; }
    QString get_path() const { return path; }

    bool has_video() const;
    uint32_t get_width() const;
    uint32_t get_height() const;
    bool has_size(uint32_t width, uint32_t height) const;
    uint32_t get_frame_count() const;
    SrcRational get_fps() const;
    bool is_variable_fps() const;
    bool has_alpha_channel() const; // probed, before interpretation
    bool has_alpha() const;         // after interpretation
    uint32_t get_alpha_mode() const; // AlphaMode; 2 without alpha
    uint32_t get_color_range() const; // 0 legal, 1 full, 2 without video
    // The colours the source's pictures are converted with (source_colours
    // with the interpretation's range); untagged without video.
    ScaleColours get_colours() const;
    bool is_yuv_source() const;
    bool is_hap_source() const;
    uint32_t get_hap_data_kind() const; // VideoFrameDataKind, 19 when not HAP
    bool is_img_seq() const;
    int64_t get_img_seq_first_frame() const;
    int64_t get_img_seq_last_frame() const;
    uint32_t get_start_frame_number() const;
    bool has_timecode() const;
    bool is_drop_frame_timecode() const;
    // The start timecode text at the interpreted rate.
    QString get_start_timecode_text() const;
    bool is_wav_audio() const;
    uint32_t get_audio_track_count() const;
    bool is_valid_audio_track(uint32_t index) const;
    uint64_t get_used_channel_mask() const;
    bool has_audio_for_layout(uint32_t layout) const;
    QStringList get_info_lines(bool audio_only) const;
    // Sequence texts; empty for other sources.
    QString get_img_seq_name() const;
    QString get_img_seq_base_name() const;
    QString get_img_seq_missing_frames() const;

    bool set_unknown_alpha_default(uint32_t mode);
    bool set_img_seq_fps(uint32_t num, uint32_t den);
    void set_vfr_limit_from_prefs(const GlobalSettings& settings);
    void apply_audio_track_mapping(const ParseAudioTrack& track);
    void set_channel_mask_from_file_suffix();
    // Track and channel edits; out of range does nothing (false).
    bool set_channel_mask(uint32_t track, uint32_t channel, uint64_t mask);
    bool set_track_enabled(uint32_t track, bool enabled);
    void write_audio_tracks_xml(QXmlStreamWriter& writer) const;

    QString error;
    QString path;
    ProbeOptions probe_options;
    SrcMediaInfo* info = nullptr;         // owned, C allocation
    ImagesSeqParser* seq_parser = nullptr; // child, sequences only
    MediaSrcInterpretation* interpretation = nullptr; // child

private:
    // What the record was probed from: the file's identity and its last
    // changes, and the options used.
    struct ProbedFrom {
        bool valid = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified_ns = 0, changed_ns = 0;
        ProbeOptions options;
    };
    ProbedFrom probed_from;
    // Probes `path` with the current options and notes what it was probed
    // from.
    SrcMediaInfo* probe_file();
    bool probe_is_current() const;

    MediaInfoObj(QObject* parent, const QString& path, const ProbeOptions& options, bool probe);
    bool has_record_or_log() const;
    void set_load_failure(const QString& debug_line, const QString& text);
};

QDebug operator<<(QDebug debug, const MediaInfoObj& media);

void free_media_info(SrcMediaInfo* info);

// The start timecode of a source: frame number `frame` at `rate`, drop-frame
// numbering when `drop`.
QString source_start_timecode_text(uint32_t frame, SrcRational rate, bool drop);
// "_" and the lower-cased text after the last "_" of `name`; empty without
// one. "Voice_LFE" gives "_lfe", "mix_Lrs" gives "_lrs".
QString wav_channel_suffix(const QString& name);
// The mask of a single-channel WAV file from its name's ending (_l, _r, _c,
// _lfe, _ls/_lss, _rs/_rss, _lrs, _rrs); 3 (L and R) without one.
uint64_t channel_mask_from_file_suffix(const QString& path);
