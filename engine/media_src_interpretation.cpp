/*
 * Holds the user's overrides for how a source's alpha, video range and frame rate are understood,
 * and settles them against what was probed. The interpret methods take the probed value and return
 * either the override or that value, without changing the object. The settings are stored as key
 * and value elements: write_xml leaves out zero enumerations and an empty text, and
 * read_xml_element takes one element per call and changes at most one field. A key that is absent
 * therefore leaves its field as it was, so reading should start from a fresh object.
 */
#include "engine/media_src_interpretation.h"

#include "media/alpha_mode.h"
#include "platform/log.h"
#include "settings/frame_rates.h"
#include "settings/setting_xml.h"
#include "source/source_decoders.h"

#include <QDebug>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

#include <cmath>
#include <cstdio>

// The interpretation's video range is what the source readers take as their
// range (SourceRange).
static_assert(uint32_t(SourceRange_AsTagged) == VideoSetting_SrcVideoRange_SameAsSource &&
    uint32_t(SourceRange_Limited) == VideoSetting_SrcVideoRange_Legal &&
    uint32_t(SourceRange_Full) == VideoSetting_SrcVideoRange_Full);

namespace {

const char* const kElement = "media_src_interpret";

// Stored enumerations are the value plus one, so that none is 0.
QString stored_enum(uint32_t value, uint32_t count)
{
    // With a count of 4, value 2 is stored as "3"; an out-of-range 7 is stored as "1", which reads
    // back as 0.
    return QString::number(value < count ? value + 1 : 1);
}

} // namespace

bool is_valid_custom_fps(double fps)
{
    // The lower bound is exclusive and the upper inclusive: exactly 1.0 is refused, kMaxCustomFps
    // is accepted.
    return std::isfinite(fps) && fps > 1.0 && fps <= kMaxCustomFps;
}

QString src_alpha_mode_name(uint32_t mode)
{
    switch (mode) {
    case VideoSetting_SrcAlphaMode_SameAsSource: return QStringLiteral("Same as source");
    case VideoSetting_SrcAlphaMode_Premultiply: return QStringLiteral("Premultiply");
    case VideoSetting_SrcAlphaMode_Straight: return QStringLiteral("Straight");
    case VideoSetting_SrcAlphaMode_IgnoreAlpha: return QStringLiteral("IgnoreAlpha");
    default: return QStringLiteral("Unknown");
    }
}

QString src_video_range_name(uint32_t range)
{
    switch (range) {
    case VideoSetting_SrcVideoRange_SameAsSource: return QStringLiteral("Same As Source");
    case VideoSetting_SrcVideoRange_Legal: return QStringLiteral("Legal");
    case VideoSetting_SrcVideoRange_Full: return QStringLiteral("Full");
    default: return QStringLiteral("Unknown");
    }
}

QString src_interpret_fps_name(uint32_t fps)
{
    if (const UserFrameRate* rate = interpreted_frame_rate(fps))
        return QString::fromLatin1(rate->text);
    if (fps == VideoSetting_SrcInterpretFps_SameAsSource)
        return QStringLiteral("Same as source");
    if (fps == VideoSetting_SrcInterpretFps_Custom)
        return QStringLiteral("Custom");
    return QStringLiteral("Unknown");
}

MediaSrcInterpretation::MediaSrcInterpretation(QObject* parent) : QObject(parent) {}

// A QObject cannot be copied, so this takes the settings one by one and the parent from the
// caller. A new setting must be added to this list or copies will silently lose it.
MediaSrcInterpretation::MediaSrcInterpretation(QObject* parent, const MediaSrcInterpretation& source)
    : QObject(parent), alpha_mode(source.alpha_mode), video_range(source.video_range),
      interpret_fps(source.interpret_fps), custom_fps(source.custom_fps),
      unknown_alpha_default(source.unknown_alpha_default), custom_fps_eval_str(source.custom_fps_eval_str)
{
}

uint32_t MediaSrcInterpretation::interpret_alpha_mode(uint32_t probed) const
{
    // Ignored alpha shares the premultiplied answer; interpret_has_alpha is what reports it as
    // absent. Without an override the probed mode stands, and unknown_alpha_default steps in only
    // when the probe could not tell.
    switch (alpha_mode) {
    case VideoSetting_SrcAlphaMode_Premultiply:
    case VideoSetting_SrcAlphaMode_IgnoreAlpha: return AlphaMode_PremultBlack;
    case VideoSetting_SrcAlphaMode_Straight: return AlphaMode_Straight;
    default: return probed == AlphaMode_Unknown ? unknown_alpha_default : probed;
    }
}

bool MediaSrcInterpretation::interpret_has_alpha(bool probed) const
{
    // Premultiply and Straight say how to read an alpha channel, not that there is one, so the
    // probed answer passes through for them.
    return alpha_mode == VideoSetting_SrcAlphaMode_IgnoreAlpha ? false : probed;
}

uint32_t MediaSrcInterpretation::interpret_video_range(uint32_t probed) const
{
    switch (video_range) {
    case VideoSetting_SrcVideoRange_Legal: return 0;
    case VideoSetting_SrcVideoRange_Full: return 1;
    default: return probed;
    }
}

SrcRational MediaSrcInterpretation::get_interpreted_fps(SrcRational probed) const
{
    // The listed rates come first and keep their exact fraction; the switch handles only what has
    // no entry there.
    if (const UserFrameRate* rate = interpreted_frame_rate(interpret_fps))
        return {rate->num, rate->den};
    switch (interpret_fps) {
    case VideoSetting_SrcInterpretFps_SameAsSource: return probed;
    case VideoSetting_SrcInterpretFps_Custom:
        // The rate becomes a fraction over 10000, rounded to the nearest and not reduced: 23.976
        // gives 239760/10000. The validity test comes first because custom_fps may be set without
        // passing through the reader's check.
        if (is_valid_custom_fps(custom_fps))
            return {static_cast<uint32_t>(std::lround(custom_fps * 10000.0)), 10000};
        platform::log_warning("WARNING invalid custom fps : %2.f\n", custom_fps);
        return {25, 1};
    default: return {25, 1};
    }
}

QString MediaSrcInterpretation::get_description() const
{
    return QStringLiteral("MediaSrcInterpretation :\n\tAlpha mode : %1\n\tVideo Range : %2\n\tFps : %3 (%4)")
        .arg(src_alpha_mode_name(alpha_mode), src_video_range_name(video_range), src_interpret_fps_name(interpret_fps),
             QString::number(custom_fps, 'g', 6));
}

void MediaSrcInterpretation::read_xml_element(const QXmlStreamAttributes& attributes)
{
    const QString key = attributes.value(QStringLiteral("k")).toString();
    const QString value = attributes.value(QStringLiteral("v")).toString();
    // An empty value never clears a field.
    if (key.isEmpty() || value.isEmpty())
        return;
    // A stored enumeration: 1..count give 0..count-1; another number gives 0;
    // a text that is not a number leaves the field alone.
    const auto read_enum = [&](uint32_t& field, uint32_t count, const char* unknown_line) {
        bool ok = false;
        const uint32_t v = value.toUInt(&ok);
        if (!ok)
            return;
        // With a count of 4, "3" gives 2, while "0" and "9" both give 0.
        if (v >= 1 && v <= count) {
            field = v - 1;
            return;
        }
        field = 0;
        if (unknown_line)
            platform::log_debug(unknown_line, v);
    };
    if (key == QLatin1String("alpha_mode")) {
        read_enum(alpha_mode, 4, "Unknown VideoSetting_SrcAlphaMode val : %u\n");
    } else if (key == QLatin1String("video_range")) {
        read_enum(video_range, 3, nullptr);
    } else if (key == QLatin1String("interpret_fps")) {
        // By the rates' own stored numbers, not their places in the lists.
        bool ok = false;
        const uint32_t v = value.toUInt(&ok);
        if (!ok)
            return;
        // An unknown number falls back to the source's own rate instead of keeping the earlier
        // choice.
        if (!interpret_fps_from_stored(v, interpret_fps)) {
            interpret_fps = VideoSetting_SrcInterpretFps_SameAsSource;
            platform::log_debug("Unknown VideoSetting_SrcInterpretFps val : %u\n", v);
        }
    } else if (key == QLatin1String("custom_fps")) {
        bool ok = false;
        const double fps = value.toDouble(&ok);
        // An invalid rate is dropped without a log line and the previous one stays.
        if (ok && is_valid_custom_fps(fps))
            custom_fps = fps;
    } else if (key == QLatin1String("custom_fps_eval_str")) {
        // The text is kept as it is; custom_fps is not recomputed from it.
        custom_fps_eval_str = value;
    } else {
        platform::log_debug("%s\n", qUtf8Printable("Unknown params media interpret : " + key));
    }
}

void MediaSrcInterpretation::write_xml(QXmlStreamWriter& writer) const
{
    const QString element = QString::fromLatin1(kElement);
    if (alpha_mode != 0)
        write_xml_key_value_element(element, QStringLiteral("alpha_mode"), stored_enum(alpha_mode, 4), writer);
    if (video_range != 0)
        write_xml_key_value_element(element, QStringLiteral("video_range"), stored_enum(video_range, 3), writer);
    // custom_fps is written beside any non-zero choice, not just the custom one.
    if (interpret_fps != 0) {
        write_xml_key_value_element(element, QStringLiteral("interpret_fps"),
                                    QString::number(interpret_fps_to_stored(interpret_fps)), writer);
        // Six significant digits are kept, so 23.976023976 is stored as "23.976" and reads back as
        // that.
        write_xml_key_value_element(element, QStringLiteral("custom_fps"),
                                    QString::number(static_cast<float>(custom_fps), 'g', 6), writer);
    }
    if (!custom_fps_eval_str.isEmpty())
        write_xml_key_value_element(element, QStringLiteral("custom_fps_eval_str"), custom_fps_eval_str, writer);
}

QDebug operator<<(QDebug debug, const MediaSrcInterpretation& interpretation)
{
    // Puts the caller's stream formatting back on return, since noquote would otherwise stay in
    // force. Without noquote the description would appear in quotes with its line breaks and tabs
    // escaped.
    QDebugStateSaver saver(debug);
    debug.noquote() << interpretation.get_description();
    return debug;
}
