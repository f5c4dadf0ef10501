/*
 * Fills the track and channel records from XML attributes of the queue file. A reader stops with a
 * log line and false at the first required attribute that is missing or not a number, so a failed
 * read can leave the record partly filled.
 */
#include "queue/parse_audio_track.h"
#include "platform/log.h"
#include "settings/settings_log.h"

#include <QXmlStreamAttributes>

bool ParseAudioTrack::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    // Reset first, so a reused object without an `enable` attribute counts as enabled.
    enable = true;
    const QString itr_key = QStringLiteral("itr");
    if (!attributes.hasAttribute(itr_key)) {
        platform::log_debug("Missing itr\n");
        return false;
    }
    const QString text = attributes.value(itr_key).toString();
    bool ok = false;
    itr = text.toUInt(&ok);
    if (!ok) {
        itr = 0;
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Fail to get index track : " + text)));
        return false;
    }
    const QString enable_key = QStringLiteral("enable");
    // The comparison is exact and case-sensitive: "yes" or "1" disables the track.
    if (attributes.hasAttribute(enable_key))
        enable = attributes.value(enable_key) == QLatin1String("YES");
    return true;
}

bool ParseAudioChannel::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    const QString ch_key = QStringLiteral("ch");
    const QString map_key = QStringLiteral("map");
    if (!attributes.hasAttribute(ch_key) || !attributes.hasAttribute(map_key)) {
        platform::log_debug("Missing audio channel key\n");
        return false;
    }
    const QString ch_text = attributes.value(ch_key).toString();
    bool ok = false;
    ch = ch_text.toUInt(&ok);
    if (!ok) {
        ch = 0;
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Fail to get index channel : " + ch_text)));
        return false;
    }
    const QString map_text = attributes.value(map_key).toString();
    // The field has 64 bits but the text is parsed as decimal 32-bit: "5" feeds output channels 1
    // and 3, while "4294967296" fails.
    map = map_text.toUInt(&ok);
    if (!ok) {
        map = 0;
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Fail to get index mapping : " + map_text)));
        return false;
    }
    return true;
}
