// The `setting` element: its writer, the reader of its children and the
// preset file that holds exactly one of them.

#include "settings/setting_xml.h"

#include "settings/setting.h"
#include "settings/setting_fields.h"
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
#include <variant>

// The stream writer escapes the attribute values, so callers pass plain text.
void write_xml_key_value_element(const QString& element, const QString& key, const QString& value,
    QXmlStreamWriter& writer)
{
    writer.writeStartElement(element);
    writer.writeAttribute(QStringLiteral("k"), key);
    writer.writeAttribute(QStringLiteral("v"), value);
    writer.writeEndElement();
}

namespace {

using stored::kNoMax;

// Older single-crop keys: one edge of the first crop item each.
struct LegacyCropKey {
    // The value of the `k` attribute that selects this entry.
    const char* key;
    // The edge to set, as a member pointer, so that one loop in read_xml_params serves all four
    // keys.
    uint32_t CropItem::*value;
    // Start of the log line for a value that is not a number; the refused text is appended to it.
    const char* message;
};
// Looked up only after the current field table has not recognised the key.
const LegacyCropKey kLegacyCropKeys[] = {
    {"vid_crop_top", &CropItem::crop_2, "Invalid crop top : "},
    {"vid_crop_left", &CropItem::crop_1, "Invalid crop left : "},
    {"vid_crop_bottom", &CropItem::crop_4, "Invalid crop bottom : "},
    {"vid_crop_right", &CropItem::crop_3, "Invalid crop right : "},
};

// read_param compares with exactly this "YES", so the two must change together.
QString yes_no(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Floats of a file: any decimal float text of a finite value.
bool parse_float(const QString& text, float& value)
{
    // toFloat also accepts texts such as "inf" and "nan", which is why the result is tested for
    // being finite. On failure `value` keeps what the caller put there.
    bool ok = false;
    const float read = text.toFloat(&ok);
    if (!ok || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

// T must be the type the field's member pointer holds, otherwise std::get throws
// std::bad_variant_access. A row's encoding and its member type therefore have to agree.
template <typename T>
T& member(const SettingField& field, Setting& s)
{
    return s.*std::get<T SettingValues::*>(field.member);
}

template <typename T>
const T& member(const SettingField& field, const Setting& s)
{
    return s.*std::get<T SettingValues::*>(field.member);
}

bool is_signed(const SettingField& field)
{
    return std::holds_alternative<int32_t SettingValues::*>(field.member);
}

// Signed members travel as their unsigned bit pattern, so -1 becomes 4294967295, and set_number
// turns it back. This lets both integer types share the stored-number code.
uint32_t get_number(const SettingField& field, const Setting& s)
{
    return is_signed(field) ? static_cast<uint32_t>(member<int32_t>(field, s)) : member<uint32_t>(field, s);
}

void set_number(const SettingField& field, Setting& s, uint32_t value)
{
    if (is_signed(field))
        member<int32_t>(field, s) = static_cast<int32_t>(value);
    else
        member<uint32_t>(field, s) = value;
}

// The text a key's value is stored as.
QString stored_text(const SettingField& field, const Setting& s)
{
    // The encoding chooses the member type to read here and in read_param, so a new encoding needs
    // a case in both switches.
    const FieldStorage& row = field.storage;
    switch (row.encoding) {
    case FieldEncoding::Bool:
        return yes_no(member<bool>(field, s));
    case FieldEncoding::Text:
    case FieldEncoding::Timecode:
    case FieldEncoding::ReadOnlyText:
    case FieldEncoding::NotStored:
        return member<QString>(field, s);
    case FieldEncoding::Float:
        // Six significant digits are kept: 1.2345678 is written as "1.23457".
        return QString::number(static_cast<double>(member<float>(field, s)), 'g', 6);
    case FieldEncoding::Number:
    case FieldEncoding::Colour:
    case FieldEncoding::Version:
        break;
    }
    // A negative value would reach stored_number as a large unsigned number, -5 as 4294967291. It
    // is replaced by one agreed value, so that all negatives are treated alike.
    uint32_t value = get_number(field, s);
    if (is_signed(field) && member<int32_t>(field, s) < 0)
        value = kNoMax; // outside every range
    return QString::number(stored_number(row, value, 0));
}

// Any fallback other than Zero leaves the member as it was. Zero itself acts on float and integer
// members only; text and bool members are not touched.
void apply_fallback(const SettingField& field, Setting& s, FieldFallback fallback)
{
    if (fallback != FieldFallback::Zero)
        return;
    if (std::holds_alternative<float SettingValues::*>(field.member))
        member<float>(field, s) = 0.0f;
    else if (is_signed(field) || std::holds_alternative<uint32_t SettingValues::*>(field.member))
        set_number(field, s, 0);
}

// The counterpart of stored_text: turns the text of a `v` attribute into the field's member. Text
// that can't be used ends in a defined value or leaves the member alone, and reading of the file
// goes on.
void read_param(const SettingField& field, Setting& s, const QString& text)
{
    const FieldStorage& row = field.storage;
    switch (row.encoding) {
    case FieldEncoding::Bool:
        // Only the exact text "YES" is true; "yes", "1" and an empty text all read as false.
        member<bool>(field, s) = text == QLatin1String("YES");
        return;
    case FieldEncoding::Text:
    case FieldEncoding::ReadOnlyText:
        member<QString>(field, s) = text;
        return;
    // A key of this kind may stand in a file, but its value is ignored.
    case FieldEncoding::NotStored:
        return;
    case FieldEncoding::Timecode: {
        // The parts are needed only to check the text; the member keeps the timecode as it was
        // written.
        uint32_t h = 0, m = 0, sec = 0, f = 0;
        bool drop = false;
        if (parse_timecode(text, h, m, sec, f, drop)) {
            member<QString>(field, s) = text;
        } else {
            // A bad timecode does not leave the earlier value in place: the member is reset to
            // zero time after the message.
            report_field_message(row.not_a_number, text, 0);
            member<QString>(field, s) = QStringLiteral("00:00:00:00");
        }
        return;
    }
    case FieldEncoding::Float: {
        float value = 0.0f;
        if (parse_float(text, value)) {
            member<float>(field, s) = value;
        } else {
            // The message and the fallback come from the same row entry, so what is logged matches
            // what is done.
            report_field_message(row.not_a_number, text, 0);
            apply_fallback(field, s, row.not_a_number.fallback);
        }
        return;
    }
    case FieldEncoding::Number:
    case FieldEncoding::Colour:
    case FieldEncoding::Version:
        break;
    }
    bool ok = false;
    // Signs and fractions fail here: "-1" and "12.5" both give ok = false. The failure is not
    // handled on the spot, because read_stored_number takes the flag with the text and decides
    // between a value and a fallback.
    const uint32_t stored = text.toUInt(&ok, 10);
    const StoredNumberRead read = read_stored_number(row, text, ok, stored);
    if (read.taken)
        set_number(field, s, read.value);
    else
        apply_fallback(field, s, read.fallback);
}

} // namespace

// Elements follow the order of setting_fields(). Crop items and naming rules have no key of their
// own, so each group is written right after the field that setting_field_follower ties it to.
void Setting::write_xml(QXmlStreamWriter& writer) const
{
    const QString params = QStringLiteral("params");
    writer.writeStartElement(QStringLiteral("setting"));
    for (const SettingField& field : setting_fields()) {
        if (!field.is_written())
            continue;
        write_xml_key_value_element(params, QLatin1String(field.key), stored_text(field, *this), writer);
        switch (setting_field_follower(field)) {
        case FieldFollower::Nothing:
            break;
        case FieldFollower::CropItems:
            for (const CropItem* item : crop_items) {
                // Null entries are skipped before the single-crop test below, so the list (null,
                // A, B) without multi crop writes A.
                if (!item)
                    continue;
                item->write_xml(writer);
                if (!is_multi_crop)
                    break; // a single crop keeps its first item only
            }
            break;
        case FieldFollower::VideoNaming:
            // The element stays open around the call, so that the attributes the rule writes
            // belong to it.
            writer.writeStartElement(QStringLiteral("naming_video_hap"));
            naming_video_hap->write_xml_attributes(writer);
            writer.writeEndElement();
            break;
        case FieldFollower::AudioNaming:
            writer.writeStartElement(QStringLiteral("naming_audio_wav"));
            naming_audio_wav->write_xml_attributes(writer);
            writer.writeEndElement();
            break;
        }
    }
    writer.writeEndElement();
}

// Tries the current field table first, then the older crop keys, then the older gain key. A key
// that none of them knows is passed over without a message.
void Setting::read_xml_params(const QXmlStreamAttributes& attributes)
{
    // Only the presence of both attributes is required; an empty `v` goes on to the field, whose
    // encoding decides what it means.
    if (!attributes.hasAttribute(QStringLiteral("k")) || !attributes.hasAttribute(QStringLiteral("v"))) {
        settings_log_debug(QStringLiteral("Missing params keys"));
        return;
    }
    // The key is a view into `attributes` and must not be kept after this call, while the value is
    // copied into its own string.
    const QStringView key = attributes.value(QStringLiteral("k"));
    const QString text = attributes.value(QStringLiteral("v")).toString();
    if (const SettingField* field = find_stored_setting_field(key)) {
        read_param(*field, *this, text);
        return;
    }
    for (const LegacyCropKey& legacy : kLegacyCropKeys) {
        if (key != QLatin1String(legacy.key))
            continue;
        bool ok = false;
        const uint32_t value = text.toUInt(&ok, 10);
        // Refused before the crop list is touched, so a bad edge does not create a crop item.
        if (!ok) {
            settings_log_debug(QLatin1String(legacy.message) + text);
            return;
        }
        // Has to come before first(), which must not be called on an empty list. Each older key
        // sets one edge of that first item, so the four elements together describe one crop.
        ensure_single_crop_item();
        crop_items.first()->*legacy.value = value;
        return;
    }
    // The older gain key carried no mode, so the mode is derived from the value. "-3.5" stores
    // -3.5 and selects SetGain; "0" or unreadable text selects None and leaves aud_set_gain_val
    // unchanged.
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

// Appends the item only when its size is valid after reading. A refused item never enters
// crop_items and is deleted here.
void Setting::add_crop_item_from_xml(const QXmlStreamAttributes& attributes)
{
    auto* item = new CropItem(this);
    item->read_xml_attributes(attributes);
    if (item->has_valid_size()) {
        crop_items.append(item);
        return;
    }
    // The log line repeats every attribute, as in ` name="value"`, so that the element can be
    // found again in the file.
    QString described;
    for (const QXmlStreamAttribute& a : attributes)
        described += QStringLiteral(" %1=\"%2\"").arg(a.name().toString(), a.value().toString());
    settings_log_debug(QStringLiteral("Invalid crop item :") + described);
    delete item;
}

// Keeps a reference only, so the setting must outlive the reader.
SettingXmlReader::SettingXmlReader(Setting& setting)
    : setting_(setting)
{
}

// Works on the current token alone and never advances the stream; the caller owns the loop. Tokens
// must arrive in document order, because the two naming flags carry state from one call to the
// next.
void SettingXmlReader::apply(const QXmlStreamReader& reader)
{
    // Leaving a naming element clears its flag, so a replacement that follows outside is not added
    // to a rule already closed.
    if (reader.isEndElement()) {
        if (reader.name() == QLatin1String("naming_video_hap"))
            in_video_naming_ = false;
        else if (reader.name() == QLatin1String("naming_audio_wav"))
            in_audio_naming_ = false;
        return;
    }
    // Text, comments and the document's start and end carry nothing for a setting.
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
        // A replacement element does not say which rule it belongs to; the naming element still
        // open around it decides. Outside both it is logged and dropped.
        if (in_video_naming_)
            setting_.naming_video_hap->add_txt_replace_from_xml(reader.attributes());
        else if (in_audio_naming_)
            setting_.naming_audio_wav->add_txt_replace_from_xml(reader.attributes());
        else
            settings_log_debug(QStringLiteral("Node txt replace invalide"));
    }
}

// The reader must stand on the start tag of `setting`, which is why the depth begins at 1. For a
// setting with one params child the depth runs 1, 2, 1, 0, and the stream is left on the closing
// tag, ready for the caller to look for the next element.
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
        // The end tag of `setting` itself brings the depth to 0 and is not handed on.
        if (depth > 0)
            children.apply(reader);
    }
    // A document that ends too early also stops the loop, and the stream reader reports that as an
    // error.
    return !reader.hasError();
}

// Reads the stream to its end instead of stopping at the closing tag as read_xml does, so errors
// after the setting are found too. When it returns false, values read up to that point are already
// in this object.
bool Setting::read_preset_xml(QXmlStreamReader& reader, QString& error)
{
    SettingXmlReader children(*this);
    int setting_elements = 0;
    while (!reader.atEnd()) {
        // The counter is raised only on a `setting` start tag, since the conditions before it stop
        // the evaluation. The second such tag makes it 2 and ends the reading before its children
        // can overwrite the first set.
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

// The name becomes a file name directly in the presets folder, so whatever can't be one single
// path component is refused.
bool is_valid_preset_name(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false; // "." and ".." included
    // A separator would move the file to another folder, and a null character would end the path
    // early in system calls.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')))
        return false;
    // Counts UTF-8 bytes, not characters: 100 letters of two bytes each still pass, 101 don't.
    // With ".xml" added the name stays below the usual file system limit of 255 bytes.
    return name.toUtf8().size() <= 200;
}

// An empty result means that there is no usable path; callers must test for it before they touch
// the disk.
QString Setting::get_preset_filepath(const QString& presets_folder) const
{
    if (presets_folder.isEmpty() || !is_valid_preset_name(name))
        return QString();
    return QDir::cleanPath(presets_folder + QDir::separator() + QStringLiteral("%1.xml").arg(name));
}

// A folder that happens to have the preset's file name does not count.
bool Setting::preset_file_exists(const QString& presets_folder) const
{
    const QString path = get_preset_filepath(presets_folder);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool Setting::save_preset_file(const QString& presets_folder, QString* error) const
{
    // `error` may be null; the return value alone then tells of the failure.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Tested apart from the path, which would be empty here too, so that a missing name gets its
    // own message.
    if (name.isEmpty())
        return fail(QStringLiteral("Can't save preset file (no name)"));
    const QString path = get_preset_filepath(presets_folder);
    if (path.isEmpty()) {
        const QString text = QStringLiteral("Can't save preset file (invalid path)");
        settings_log_debug(text);
        return fail(text);
    }
    // The whole document is built in memory first and handed over in one call, so nothing on disk
    // is touched while it is being composed.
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
    // Only the last suffix is removed: "A.v2.xml" names the preset "A.v2". The name is set before
    // the file is opened, so it changes even when loading fails.
    name = QFileInfo(path).completeBaseName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        settings_log_debug(QStringLiteral("Can't open file"));
        return false;
    }
    // The size is checked before parsing, so a refused file is never read.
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

// An unnamed setting has no file, which counts as success. A named one whose file is already gone
// counts as failure, because QFile::remove then returns false.
bool Setting::delete_preset_file(const QString& presets_folder) const
{
    if (name.isEmpty())
        return true;
    const QString path = get_preset_filepath(presets_folder);
    if (path.isEmpty()) {
        // Both failing branches log their own cause and then fall through to the common message
        // and result below.
        settings_log_debug(QStringLiteral("Empty filepath"));
    } else if (!QFile::remove(path)) {
        settings_log_debug(QStringLiteral("Fail to delete file : ") + path);
    } else {
        return true;
    }
    settings_log_debug(QStringLiteral("Fail to delete preset file"));
    return false;
}
