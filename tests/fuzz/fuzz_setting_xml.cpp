// Feeds arbitrary bytes to the preset-file reader and to the presets export
// reader, and checks that what they accept holds only values the rest of the
// program can take, that it writes presets that read back the same, and
// that no name makes a path outside the presets folder.

#include "platform/log.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "settings/timecode_text.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QByteArray write_preset(const Setting& s)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));
    s.write_xml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

bool read_preset(Setting& s, const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QString error;
    return s.read_preset_xml(reader, error);
}

// What a conversion relies on in a parameter set read from a file.
void check_values(const Setting& s)
{
    check(s.vid_chunks >= 1 && s.vid_chunks <= 64);
    check(s.vid_alpha_mode < VideoSetting_CodecAlphaMode_Count);
    check(s.vid_codec_hap < HAPCodec_Count);
    check(s.vid_hap_quality < VideoSetting_HapQuality_Count);
    check(s.vid_fps_custom < VideoSetting_FpsCustom_Count);
    check(s.vid_alpha_conversion < VideoSetting_AlphaConversion_Count);
    check(s.vid_scale_mode >= 0 && s.vid_scale_mode < ScaleMode_Count);
    check(s.vid_scale_width > 0 && s.vid_scale_height > 0);
    check(s.vid_scale_screen_width > 0 && s.vid_scale_screen_height > 0);
    check(s.aud_gain_mode < AudioSetting_GainMode_Count);
    check(std::isfinite(s.aud_set_gain_val) && std::isfinite(s.aud_true_peak_val)
        && std::isfinite(s.aud_target_loudness_val));
    uint32_t h = 0, m = 0, sec = 0, f = 0;
    bool drop = false;
    check(parse_timecode(s.metadata_start_tc_force, h, m, sec, f, drop));
    for (const CropItem* item : s.crop_items)
        check(item->has_valid_size());

    const QString folder = QStringLiteral("/presets");
    const QString path = s.get_preset_filepath(folder);
    check(path.isEmpty() || QFileInfo(path).path() == folder);
}

void fuzz_preset(const QByteArray& data)
{
    Setting first;
    read_preset(first, data);
    check_values(first);
    first.get_effective_crop_mode();
    first.get_crop_items_to_apply();

    // Written, read back and written again: the same bytes, so any further
    // round gives them too.
    const QByteArray xml1 = write_preset(first);
    Setting second;
    check(read_preset(second, xml1));
    check_values(second);
    check(write_preset(second) == xml1);
    // A deep copy (a task's own parameter set) equals its source.
    const Setting copy(nullptr, second);
    check(copy.is_equal(second));

    // The element reader of the files that hold several parameter sets.
    QObject owner;
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("setting"))
            continue;
        auto* s = new Setting(&owner);
        s->read_xml(reader);
        check_values(*s);
        check(reader.hasError() || (reader.isEndElement() && reader.name() == QLatin1String("setting")));
    }
}

// The export file: several presets, each name at most once (unnamed sets
// may repeat), written and read back to the same bytes.
void fuzz_presets_export(const QByteArray& data)
{
    SettingsList first(nullptr, QString());
    first.read_presets_bytes(data);
    QSet<QString> names;
    for (const Setting* preset : first.presets) {
        check_values(*preset);
        if (!preset->name.isEmpty()) {
            check(!names.contains(preset->name));
            names.insert(preset->name);
        }
    }
    first.get_preset_names();

    const QByteArray xml1 = first.write_presets_bytes();
    SettingsList second(nullptr, QString());
    check(second.read_presets_bytes(xml1));
    check(second.get_count() == first.get_count());
    for (qsizetype i = 0; i < second.get_count(); ++i)
        check(second.get_preset_at(i)->name == first.get_preset_at(i)->name);
    check(second.write_presets_bytes() == xml1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        platform::set_log_sink([](platform::LogLevel, const char*, size_t) {}, platform::LogLevel::Error);
        // Unknown stored values are reported on the standard output.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    fuzz_preset(bytes);
    fuzz_presets_export(bytes);
    return 0;
}
