#pragma once
// How the picture of one source is to be understood, over what the probe
// found: alpha kind, video range and playing rate, plus the alpha kind taken
// for sources whose alpha kind is unknown. The probe record is never
// changed; the media information object asks this one to translate each
// value when it is queried.

#include "container/src_media_info.h"
#include "settings/preference_enums.h" // VideoSetting_SrcAlphaMode, _SrcVideoRange, _SrcInterpretFps

#include <QObject>
#include <QString>

#include <cstdint>

class QDebug;
class QXmlStreamAttributes;
class QXmlStreamWriter;

// A custom rate is kept as round(rate x 10000) / 10000 in 32 bits: rates
// above this one (and those that are not finite) are refused like those at
// or below 1.0.
inline constexpr double kMaxCustomFps = 1000.0;
// True for a finite rate above 1.0 and at most kMaxCustomFps.
bool is_valid_custom_fps(double fps);

class MediaSrcInterpretation : public QObject {
    Q_OBJECT
public:
    explicit MediaSrcInterpretation(QObject* parent = nullptr);
    MediaSrcInterpretation(QObject* parent, const MediaSrcInterpretation& source);
    ~MediaSrcInterpretation() override = default;

    // The AlphaMode the pipeline assumes for a probed AlphaMode.
    uint32_t interpret_alpha_mode(uint32_t probed) const;
    bool interpret_has_alpha(bool probed) const;
    // 0 legal, 1 full, 2 unknown.
    uint32_t interpret_video_range(uint32_t probed) const;
    // The chosen rate; an unusable custom rate prints
    // "WARNING invalid custom fps : <value>" and gives 25/1.
    SrcRational get_interpreted_fps(SrcRational probed) const;

    QString get_description() const;

    // One `media_src_interpret` element (`k`, `v`).
    void read_xml_element(const QXmlStreamAttributes& attributes);
    // The `media_src_interpret` elements of the values that are not at their
    // defaults; enumerations stored as value + 1.
    void write_xml(QXmlStreamWriter& writer) const;

    // Written directly by their users.
    uint32_t alpha_mode = VideoSetting_SrcAlphaMode_SameAsSource;     // VideoSetting_SrcAlphaMode
    uint32_t video_range = VideoSetting_SrcVideoRange_SameAsSource;   // VideoSetting_SrcVideoRange
    uint32_t interpret_fps = VideoSetting_SrcInterpretFps_SameAsSource; // VideoSetting_SrcInterpretFps
    double custom_fps = 25.0;            // used with Custom
    uint32_t unknown_alpha_default = 0;  // AlphaMode
    QString custom_fps_eval_str;         // the typed expression, kept for editing
};

QDebug operator<<(QDebug debug, const MediaSrcInterpretation& interpretation);

// Names used by the description ("Unknown" outside the enumeration).
QString src_alpha_mode_name(uint32_t mode);
QString src_video_range_name(uint32_t range);
QString src_interpret_fps_name(uint32_t fps);
