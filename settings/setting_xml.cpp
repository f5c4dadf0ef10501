// The `setting` element: its writer, the reader of its children and the
// preset file that holds exactly one of them.

#include "settings/setting_xml.h"

#include "settings/setting.h"
#include "settings/save_file.h"
#include "settings/settings_log.h"
#include "settings/timecode_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

void write_xml_key_value_element(const QString& element, const QString& key, const QString& value,
    QXmlStreamWriter& writer)
{
    writer.writeStartElement(element);
    writer.writeAttribute(QStringLiteral("k"), key);
    writer.writeAttribute(QStringLiteral("v"), value);
    writer.writeEndElement();
}

namespace {

// How a value is written and read.
enum class Encoding {
    Bool,     // "YES" / "NO"; exactly "YES" reads true
    Text,     // as it is
    Timecode, // text that must parse as a timecode, kept as written
    Float,    // six significant digits; finite values only
    Number,   // unsigned decimal within [min, max]
    FpsCode,  // the stored code of the custom frame rate
    PlusOne,  // the value plus one
};

// Where a message goes and how the offending value appears in it.
enum class Channel {
    None,
    DebugWithText, // debug log: the message followed by the text read
    DebugFormat,   // debug log: the message with the number in place of its %u/%lu/%d
    PrintFormat,   // standard output, likewise
};

// What happens to the value after the message.
enum class Fallback { Keep, Zero };

struct Message {
    constexpr Message(const char* t = nullptr, Channel c = Channel::None, Fallback f = Fallback::Keep)
        : text(t)
        , channel(c)
        , fallback(f)
    {
    }
    const char* text;
    Channel channel;
    Fallback fallback;
};

// What the writer puts after the element of a key.
enum class After { Nothing, CropItems, VideoNaming, AudioNaming };

struct ParamKey {
    const char* key = nullptr;
    Encoding encoding = Encoding::Bool;
    bool Setting::*flag = nullptr;
    uint32_t Setting::*number = nullptr;
    int32_t Setting::*signed_number = nullptr;
    float Setting::*real = nullptr;
    QString Setting::*text = nullptr;
    uint32_t min = 0; // range of the value in memory
    uint32_t max = 0;
    Message unknown_on_write;  // value outside the range: message, then 0 is written
    Message not_a_number;      // reader: the text is not a number
    Message out_of_range;      // reader: a number the key does not take
    const char* then_log = nullptr; // reader: after out_of_range, debug log with the text
    After after = After::Nothing;
};

constexpr uint32_t kNoMax = 0xFFFFFFFFu;

ParamKey flag_key(const char* key, bool Setting::*flag, After after = After::Nothing)
{
    ParamKey row;
    row.key = key;
    row.encoding = Encoding::Bool;
    row.flag = flag;
    row.after = after;
    return row;
}

ParamKey text_key(const char* key, Encoding encoding, QString Setting::*text, const char* invalid = nullptr)
{
    ParamKey row;
    row.key = key;
    row.encoding = encoding;
    row.text = text;
    if (invalid)
        row.not_a_number = {invalid, Channel::DebugWithText};
    return row;
}

ParamKey float_key(const char* key, float Setting::*real, Fallback not_a_number)
{
    ParamKey row;
    row.key = key;
    row.encoding = Encoding::Float;
    row.real = real;
    row.not_a_number.fallback = not_a_number;
    return row;
}

// An enumeration whose bad values are logged and leave the value as it was.
ParamKey enum_key(const char* key, uint32_t Setting::*number, uint32_t count, const char* unknown_on_write,
    const char* not_a_number, const char* out_of_range, Encoding encoding = Encoding::Number)
{
    ParamKey row;
    row.key = key;
    row.encoding = encoding;
    row.number = number;
    row.max = count - 1;
    row.unknown_on_write = {unknown_on_write, Channel::DebugFormat};
    row.not_a_number = {not_a_number, Channel::DebugWithText};
    row.out_of_range = {out_of_range, Channel::DebugFormat};
    return row;
}

// A count within [min, max] written as it is; one message for every bad value.
ParamKey count_key(const char* key, uint32_t Setting::*number, uint32_t min, uint32_t max, const char* invalid)
{
    ParamKey row;
    row.key = key;
    row.encoding = Encoding::Number;
    row.number = number;
    row.min = min;
    row.max = max;
    row.not_a_number = {invalid, Channel::DebugWithText};
    row.out_of_range = {invalid, Channel::DebugWithText};
    return row;
}

// An enumeration whose unknown values are printed on the standard output.
ParamKey printed_enum_key(const char* key, uint32_t Setting::*number, int32_t Setting::*signed_number,
    uint32_t count, const char* unknown_on_write, Message not_a_number, Message out_of_range,
    const char* then_log = nullptr)
{
    ParamKey row;
    row.key = key;
    row.encoding = Encoding::Number;
    row.number = number;
    row.signed_number = signed_number;
    row.max = count - 1;
    row.unknown_on_write = {unknown_on_write, Channel::PrintFormat};
    row.not_a_number = not_a_number;
    row.out_of_range = out_of_range;
    row.then_log = then_log;
    return row;
}

ParamKey alpha_conversion_key()
{
    ParamKey row;
    row.key = "vid_alpha_conversion";
    row.encoding = Encoding::PlusOne;
    row.number = &Setting::vid_alpha_conversion;
    row.max = VideoSetting_AlphaConversion_Count - 1;
    row.not_a_number = {"Fail to read vid_alpha_conversion ", Channel::DebugWithText};
    row.out_of_range = {"Unknown VideoSetting_AlphaConversion val : %u", Channel::PrintFormat, Fallback::Zero};
    return row;
}

ParamKey with_after(ParamKey row, After after)
{
    row.after = after;
    return row;
}

using S = Setting;

// One row per key, in the writer's order.
const ParamKey kParamKeys[] = {
    text_key("name", Encoding::Text, &S::name),
    flag_key("vid_enable_video", &S::vid_enable_video),
    flag_key("vid_enable_smart_render", &S::vid_enable_smart_render),
    enum_key("vid_alpha_mode", &S::vid_alpha_mode, VideoSetting_CodecAlphaMode_Count, "Unknown alpha mode : %u",
        "Invalid Alpha mode value : ", "Invalid alpha mode value : %lu"),
    enum_key("vid_codec_hap", &S::vid_codec_hap, HAPCodec_Count, "Unknown codec hap : %u", "Invalid codec hap : ",
        "Invalid codec hap mode value : %u"),
    enum_key("vid_hap_quality", &S::vid_hap_quality, VideoSetting_HapQuality_Count,
        "Unknown codec hap quality : %u", "Invalid codec hap quality : ", "Invalid codec hap quality value : %u"),
    flag_key("vid_enable_snappy", &S::vid_enable_snappy),
    count_key("vid_chunks", &S::vid_chunks, 1, 64, "Invalid video chunks : "),
    enum_key("vid_fps_mode", &S::vid_fps_mode, VideoSetting_FpsMode_Count, "Unknown fps mode : %u",
        "Invalid fps mode : ", "Invalid fps mode value : %u"),
    enum_key("vid_fps_custom", &S::vid_fps_custom, VideoSetting_FpsCustom_Count, "Unknown fps custom : %u",
        "Invalid fps custom : ", "Invalid fps custom value : %u", Encoding::FpsCode),
    alpha_conversion_key(),
    flag_key("is_multi_crop", &S::is_multi_crop),
    flag_key("is_auto_crop", &S::is_auto_crop, After::CropItems),
    flag_key("vid_crop_to_multiple_4", &S::vid_crop_to_multiple_4),
    flag_key("vid_crop_scale_to_screen_res", &S::vid_crop_scale_to_screen_res),
    flag_key("vid_auto_crop_top", &S::vid_auto_crop_top),
    flag_key("vid_auto_crop_left", &S::vid_auto_crop_left),
    flag_key("vid_auto_crop_right", &S::vid_auto_crop_right),
    flag_key("vid_auto_crop_bottom", &S::vid_auto_crop_bottom),
    printed_enum_key("vid_transform_mode", &S::vid_transform_mode, nullptr, 6,
        "Unknown rotate flip mode, default to no transform\n", {nullptr, Channel::None, Fallback::Zero},
        {"Invalid Transform Rotate Flip : %u, default to no transform\n", Channel::PrintFormat, Fallback::Zero}),
    printed_enum_key("vid_scale_mode", nullptr, &S::vid_scale_mode, ScaleMode_Count, "Unknown scale mode : %lu",
        {"Invalid scale mode : ", Channel::DebugWithText}, {"Unknown Scale Mode : %d\n", Channel::PrintFormat},
        "Invalid scale mode : "),
    flag_key("vid_enable_scale_link_ratio", &S::vid_enable_scale_link_ratio),
    count_key("vid_scale_width", &S::vid_scale_width, 1, kNoMax, "Invalid scale width : "),
    count_key("vid_scale_height", &S::vid_scale_height, 1, kNoMax, "Invalid scale height : "),
    count_key("vid_scale_screen_width", &S::vid_scale_screen_width, 1, kNoMax, "Invalid scale screen width : "),
    count_key("vid_scale_screen_height", &S::vid_scale_screen_height, 1, kNoMax, "Invalid scale screen height : "),
    printed_enum_key("vid_scale_quality", &S::vid_scale_quality, nullptr, VideoSetting_ScaleQuality_Count,
        "Unknown scale quality : %lu", {"Invalid scale quality : ", Channel::DebugWithText},
        {"Unknown Scale quality : %d\n", Channel::PrintFormat}, "Invalid scale quality : "),
    flag_key("vid_scale_conform_mult_4", &S::vid_scale_conform_mult_4),
    printed_enum_key("metadata_tc_mode", &S::metadata_tc_mode, nullptr, MetadataSetting_TcMode_Count,
        "Unknown TC Mode : %d\n", {"Invalid timecode mode : ", Channel::DebugWithText},
        {"Unknown TC Mode : %d\n", Channel::PrintFormat}),
    flag_key("metadata_tc_force_drop_frame", &S::metadata_tc_force_drop_frame),
    text_key("metadata_start_tc_force", Encoding::Timecode, &S::metadata_start_tc_force, "Invalid timecode start : "),
    flag_key("metadata_write_crop_box_metadata", &S::metadata_write_crop_box_metadata),
    flag_key("aud_enable_audio", &S::aud_enable_audio),
    enum_key("aud_frequency", &S::aud_frequency, AudioSetting_Frequency_Count, "Unknown aud freq : %u",
        "Invalid aud frequency : ", "Invalid aud frequency value : %u"),
    enum_key("aud_quantif", &S::aud_quantif, AudioSetting_Quantif_Count, "Unknown auqd quantif : %u",
        "Invalid aud quantif : ", "Invalid aud quantif value : %u"),
    printed_enum_key("aud_gain_mode", &S::aud_gain_mode, nullptr, AudioSetting_GainMode_Count,
        "Unknown Audio gain Mode : %d\n", {nullptr, Channel::None, Fallback::Zero},
        {"Unknown Audio Gain Mode : %d\n", Channel::PrintFormat, Fallback::Zero}),
    float_key("aud_set_gain_val", &S::aud_set_gain_val, Fallback::Zero),
    float_key("aud_true_peak_val", &S::aud_true_peak_val, Fallback::Keep),
    float_key("aud_target_loudness_val", &S::aud_target_loudness_val, Fallback::Keep),
    flag_key("aud_embed_in_hap", &S::aud_embed_in_hap),
    flag_key("aud_write_wav_file", &S::aud_write_wav_file),
    flag_key("aud_write_multi_mono_file", &S::aud_write_multi_mono_file),
    flag_key("aud_ignore_silent_track", &S::aud_ignore_silent_track),
    with_after(enum_key("aud_multi_mono_suffix", &S::aud_multi_mono_suffix, AudioSetting_MultiMonoSuffix_Count,
                   "Unknown audio multi mono suffix : %u", "Invalid aud multi mono suffix : ",
                   "Invalid aud multi mono suffix value : %u"),
        After::VideoNaming),
    flag_key("nam_use_video_hap_for_wav", &S::nam_use_video_hap_for_wav, After::AudioNaming),
};

// Keys of older files that read like a key of the table.
struct KeyAlias {
    const char* old_key;
    const char* key;
};
constexpr KeyAlias kKeyAliases[] = {{"audio_gain_mode", "aud_gain_mode"}};

// Older single-crop keys: one edge of the first crop item each.
struct LegacyCropKey {
    const char* key;
    uint32_t CropItem::*value;
    const char* message;
};
const LegacyCropKey kLegacyCropKeys[] = {
    {"vid_crop_top", &CropItem::crop_2, "Invalid crop top : "},
    {"vid_crop_left", &CropItem::crop_1, "Invalid crop left : "},
    {"vid_crop_bottom", &CropItem::crop_4, "Invalid crop bottom : "},
    {"vid_crop_right", &CropItem::crop_3, "Invalid crop right : "},
};

const ParamKey* find_param_key(QStringView key)
{
    QLatin1String wanted;
    for (const KeyAlias& alias : kKeyAliases) {
        if (key == QLatin1String(alias.old_key))
            wanted = QLatin1String(alias.key);
    }
    for (const ParamKey& row : kParamKeys) {
        if (wanted.isNull() ? key == QLatin1String(row.key) : wanted == QLatin1String(row.key))
            return &row;
    }
    return nullptr;
}

// The message with its one number conversion (%u, %lu or %d) filled in.
QString format_message(const char* format, uint32_t value)
{
    QString text = QString::fromLatin1(format);
    if (text.contains(QLatin1String("%lu")))
        return text.replace(QLatin1String("%lu"), QString::number(value));
    if (text.contains(QLatin1String("%u")))
        return text.replace(QLatin1String("%u"), QString::number(value));
    return text.replace(QLatin1String("%d"), QString::number(static_cast<int32_t>(value)));
}

// Reports `message`; the text read or the number goes where its channel wants it.
void report(const Message& message, const QString& text, uint32_t number)
{
    switch (message.channel) {
    case Channel::None:
        break;
    case Channel::DebugWithText:
        settings_log_debug(QLatin1String(message.text) + text);
        break;
    case Channel::DebugFormat:
        settings_log_debug(format_message(message.text, number));
        break;
    case Channel::PrintFormat:
        settings_print("%s", format_message(message.text, number).toUtf8().constData());
        break;
    }
}

QString yes_no(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Floats of a file: any decimal float text of a finite value.
bool parse_float(const QString& text, float& value)
{
    bool ok = false;
    const float read = text.toFloat(&ok);
    if (!ok || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

uint32_t get_number(const ParamKey& row, const Setting& s)
{
    return row.number ? s.*row.number : static_cast<uint32_t>(s.*row.signed_number);
}

void set_number(const ParamKey& row, Setting& s, uint32_t value)
{
    if (row.number)
        s.*row.number = value;
    else
        s.*row.signed_number = static_cast<int32_t>(value);
}

// The text a key's value is stored as.
QString stored_text(const ParamKey& row, const Setting& s)
{
    switch (row.encoding) {
    case Encoding::Bool:
        return yes_no(s.*row.flag);
    case Encoding::Text:
    case Encoding::Timecode:
        return s.*row.text;
    case Encoding::Float:
        return QString::number(static_cast<double>(s.*row.real), 'g', 6);
    case Encoding::Number:
    case Encoding::FpsCode:
    case Encoding::PlusOne:
        break;
    }
    uint32_t value = get_number(row, s);
    if (row.number == nullptr && s.*row.signed_number < 0)
        value = kNoMax; // outside every range below
    if (row.unknown_on_write.text != nullptr && (value < row.min || value > row.max)) {
        report(row.unknown_on_write, QString(), value);
        value = 0;
    }
    uint32_t stored = value;
    if (row.encoding == Encoding::FpsCode && !fps_custom_to_stored(value, stored))
        stored = 0;
    if (row.encoding == Encoding::PlusOne && !alpha_conversion_to_stored(value, stored))
        stored = 1;
    return QString::number(stored);
}

void apply_fallback(const ParamKey& row, Setting& s, Fallback fallback)
{
    if (fallback != Fallback::Zero)
        return;
    if (row.real)
        s.*row.real = 0.0f;
    else if (row.number || row.signed_number)
        set_number(row, s, 0);
}

void read_param(const ParamKey& row, Setting& s, const QString& text)
{
    switch (row.encoding) {
    case Encoding::Bool:
        s.*row.flag = text == QLatin1String("YES");
        return;
    case Encoding::Text:
        s.*row.text = text;
        return;
    case Encoding::Timecode: {
        uint32_t h = 0, m = 0, sec = 0, f = 0;
        bool drop = false;
        if (parse_timecode(text, h, m, sec, f, drop)) {
            s.*row.text = text;
        } else {
            report(row.not_a_number, text, 0);
            s.*row.text = QStringLiteral("00:00:00:00");
        }
        return;
    }
    case Encoding::Float: {
        float value = 0.0f;
        if (parse_float(text, value)) {
            s.*row.real = value;
        } else {
            report(row.not_a_number, text, 0);
            apply_fallback(row, s, row.not_a_number.fallback);
        }
        return;
    }
    case Encoding::Number:
    case Encoding::FpsCode:
    case Encoding::PlusOne:
        break;
    }
    bool ok = false;
    const uint32_t stored = text.toUInt(&ok, 10);
    if (!ok) {
        report(row.not_a_number, text, 0);
        apply_fallback(row, s, row.not_a_number.fallback);
        return;
    }
    uint32_t value = stored;
    bool known = true;
    if (row.encoding == Encoding::FpsCode)
        known = fps_custom_from_stored(stored, value);
    else if (row.encoding == Encoding::PlusOne)
        known = alpha_conversion_from_stored(stored, value);
    else
        known = stored >= row.min && stored <= row.max;
    if (known) {
        set_number(row, s, value);
        return;
    }
    report(row.out_of_range, text, stored);
    if (row.then_log)
        settings_log_debug(QLatin1String(row.then_log) + text);
    apply_fallback(row, s, row.out_of_range.fallback);
}

} // namespace

void Setting::write_xml(QXmlStreamWriter& writer) const
{
    const QString params = QStringLiteral("params");
    writer.writeStartElement(QStringLiteral("setting"));
    for (const ParamKey& row : kParamKeys) {
        write_xml_key_value_element(params, QLatin1String(row.key), stored_text(row, *this), writer);
        switch (row.after) {
        case After::Nothing:
            break;
        case After::CropItems:
            for (const CropItem* item : crop_items) {
                if (!item)
                    continue;
                item->write_xml(writer);
                if (!is_multi_crop)
                    break; // a single crop keeps its first item only
            }
            break;
        case After::VideoNaming:
            writer.writeStartElement(QStringLiteral("naming_video_hap"));
            naming_video_hap->write_xml_attributes(writer);
            writer.writeEndElement();
            break;
        case After::AudioNaming:
            writer.writeStartElement(QStringLiteral("naming_audio_wav"));
            naming_audio_wav->write_xml_attributes(writer);
            writer.writeEndElement();
            break;
        }
    }
    writer.writeEndElement();
}

void Setting::read_xml_params(const QXmlStreamAttributes& attributes)
{
    if (!attributes.hasAttribute(QStringLiteral("k")) || !attributes.hasAttribute(QStringLiteral("v"))) {
        settings_log_debug(QStringLiteral("Missing params keys"));
        return;
    }
    const QStringView key = attributes.value(QStringLiteral("k"));
    const QString text = attributes.value(QStringLiteral("v")).toString();
    if (const ParamKey* row = find_param_key(key)) {
        read_param(*row, *this, text);
        return;
    }
    if (key == QLatin1String("vid_chunks_eval_str")) {
        vid_chunks_eval_str = text;
        return;
    }
    for (const LegacyCropKey& legacy : kLegacyCropKeys) {
        if (key != QLatin1String(legacy.key))
            continue;
        bool ok = false;
        const uint32_t value = text.toUInt(&ok, 10);
        if (!ok) {
            settings_log_debug(QLatin1String(legacy.message) + text);
            return;
        }
        ensure_single_crop_item();
        crop_items.first()->*legacy.value = value;
        return;
    }
    if (key == QLatin1String("aud_global_gain")) {
        float gain = 0.0f;
        if (!parse_float(text, gain))
            gain = 0.0f;
        if (gain != 0.0f) {
            aud_set_gain_val = gain;
            aud_gain_mode = AudioSetting_GainMode_SetGain;
        } else {
            aud_gain_mode = AudioSetting_GainMode_None;
        }
    }
}

void Setting::add_crop_item_from_xml(const QXmlStreamAttributes& attributes)
{
    auto* item = new CropItem(this);
    item->read_xml_attributes(attributes);
    if (item->has_valid_size()) {
        crop_items.append(item);
        return;
    }
    QString described;
    for (const QXmlStreamAttribute& a : attributes)
        described += QStringLiteral(" %1=\"%2\"").arg(a.name().toString(), a.value().toString());
    settings_log_debug(QStringLiteral("Invalid crop item :") + described);
    delete item;
}

SettingXmlReader::SettingXmlReader(Setting& setting)
    : setting_(setting)
{
}

void SettingXmlReader::apply(const QXmlStreamReader& reader)
{
    if (reader.isEndElement()) {
        if (reader.name() == QLatin1String("naming_video_hap"))
            in_video_naming_ = false;
        else if (reader.name() == QLatin1String("naming_audio_wav"))
            in_audio_naming_ = false;
        return;
    }
    if (!reader.isStartElement())
        return;
    const QStringView name = reader.name();
    if (name == QLatin1String("params")) {
        setting_.read_xml_params(reader.attributes());
    } else if (name == QLatin1String("CropItem")) {
        setting_.add_crop_item_from_xml(reader.attributes());
    } else if (name == QLatin1String("naming_video_hap")) {
        setting_.naming_video_hap->read_xml_attributes(reader.attributes());
        in_video_naming_ = true;
    } else if (name == QLatin1String("naming_audio_wav")) {
        setting_.naming_audio_wav->read_xml_attributes(reader.attributes());
        in_audio_naming_ = true;
    } else if (name == QLatin1String("naming_txt_replace")) {
        if (in_video_naming_)
            setting_.naming_video_hap->add_txt_replace_from_xml(reader.attributes());
        else if (in_audio_naming_)
            setting_.naming_audio_wav->add_txt_replace_from_xml(reader.attributes());
        else
            settings_log_debug(QStringLiteral("Node txt replace invalide"));
    }
}

bool Setting::read_xml(QXmlStreamReader& reader)
{
    SettingXmlReader children(*this);
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
        if (depth > 0)
            children.apply(reader);
    }
    return !reader.hasError();
}

bool Setting::read_preset_xml(QXmlStreamReader& reader, QString& error)
{
    SettingXmlReader children(*this);
    int setting_elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("setting")
            && ++setting_elements > 1) {
            error = QStringLiteral("Not a preset file : more than one setting element");
            return false;
        }
        children.apply(reader);
    }
    if (reader.hasError()) {
        error = reader.errorString();
        return false;
    }
    return true;
}

bool is_valid_preset_name(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false; // "." and ".." included
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')))
        return false;
    return name.toUtf8().size() <= 200;
}

QString Setting::get_preset_filepath(const QString& presets_folder) const
{
    if (presets_folder.isEmpty() || !is_valid_preset_name(name))
        return QString();
    return QDir::cleanPath(presets_folder + QDir::separator() + QStringLiteral("%1.xml").arg(name));
}

bool Setting::preset_file_exists(const QString& presets_folder) const
{
    const QString path = get_preset_filepath(presets_folder);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool Setting::save_preset_file(const QString& presets_folder, QString* error) const
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (name.isEmpty())
        return fail(QStringLiteral("Can't save preset file (no name)"));
    const QString path = get_preset_filepath(presets_folder);
    if (path.isEmpty()) {
        const QString text = QStringLiteral("Can't save preset file (invalid path)");
        settings_log_debug(text);
        return fail(text);
    }
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));
    write_xml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    QString reason;
    if (!save_file_bytes(path, data, &reason))
        return fail(write_failure_text(path, reason));
    return true;
}

bool Setting::load_preset_file(const QString& path)
{
    name = QFileInfo(path).completeBaseName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        settings_log_debug(QStringLiteral("Can't open file"));
        return false;
    }
    if (const QString refused = file_size_refusal(file.size()); !refused.isEmpty()) {
        settings_log_debug(QStringLiteral("Can't read file : %1 : %2").arg(path, refused));
        return false;
    }
    QXmlStreamReader reader(&file);
    QString error;
    if (!read_preset_xml(reader, error)) {
        settings_log_debug(QStringLiteral("Error reading xml : ") + error);
        return false;
    }
    return true;
}

bool Setting::delete_preset_file(const QString& presets_folder) const
{
    if (name.isEmpty())
        return true;
    const QString path = get_preset_filepath(presets_folder);
    if (path.isEmpty()) {
        settings_log_debug(QStringLiteral("Empty filepath"));
    } else if (!QFile::remove(path)) {
        settings_log_debug(QStringLiteral("Fail to delete file : ") + path);
    } else {
        return true;
    }
    settings_log_debug(QStringLiteral("Fail to delete preset file"));
    return false;
}
