// Feeds arbitrary bytes to the readers of the settings exchange forms (the
// JSON exchange files of conditional presets, crop items and text
// replacements, the crop items' CSV file, and the XML elements the
// preferences file holds) and checks that what they accept writes back into
// a form that reads back the same.

#include "platform/log.h"
#include "settings/conditional_preset.h"
#include "settings/crop_item_list.h"
#include "settings/naming_txt_replace.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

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

// Every `conditional_preset` element of `xml`, in document order, as
// children of `owner`.
QList<ConditionalPreset*> read_conditional_presets_xml(const QByteArray& xml, QObject* owner)
{
    QList<ConditionalPreset*> presets;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.name() == QLatin1String("conditional_preset")) {
            auto* p = new ConditionalPreset(owner);
            p->read_xml(reader);
            presets.append(p);
        }
    }
    return presets;
}

QByteArray write_conditional_presets_xml(const QList<ConditionalPreset*>& presets, bool* writer_error = nullptr)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("conditional_presets"));
    for (const ConditionalPreset* p : presets)
        p->write_xml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer_error)
        *writer_error = writer.hasError();
    return xml;
}

// The evaluation and texts of a condition list must run on anything read.
void exercise(const ConditionalPreset& p)
{
    ConditionPresetFileInfo info(nullptr, QStringLiteral("/media/Clip.Final.mov"));
    info.width = 1920;
    info.height = 1080;
    info.has_video = true;
    p.matches(info);
    p.get_preset_name_for_media(info);
    p.get_debug_text();
    for (const PresetConditionObj* c : p.conditions) {
        check(c->type <= OrvexConditionalPreset_Type_Height);
        check(c->compare_mode <= OrvexConditionalPreset_CompareMode_GreaterOrEqual);
        c->get_summary();
    }
}

void fuzz_conditional_presets(const QByteArray& data)
{
    // The JSON exchange file: accepted items write a file that reads back
    // to the same items.
    ConditionalPresetList first;
    const bool ok = first.read_json_bytes(data);
    check(ok == first.errors.isEmpty());
    for (const ConditionalPreset* p : first.items)
        exercise(*p);
    if (!first.items.isEmpty()) {
        ConditionalPresetList second;
        check(second.read_json_bytes(first.write_json_bytes()));
        check(second.items.size() == first.items.size());
        const QByteArray json2 = second.write_json_bytes();
        ConditionalPresetList third;
        check(third.read_json_bytes(json2));
        check(third.write_json_bytes() == json2);

        // What the JSON form holds survives the XML form, unless the XML
        // writer had to drop characters that XML cannot carry.
        QObject owner;
        bool writer_error = false;
        const QByteArray xml = write_conditional_presets_xml(second.items, &writer_error);
        const QList<ConditionalPreset*> from_xml = read_conditional_presets_xml(xml, &owner);
        check(from_xml.size() == second.items.size());
        if (!writer_error)
            for (qsizetype i = 0; i < from_xml.size(); ++i)
                check(from_xml[i]->write_json() == second.items[i]->write_json());
    }

    // The XML elements of the preferences file.
    QObject owner;
    const QList<ConditionalPreset*> presets = read_conditional_presets_xml(data, &owner);
    if (presets.isEmpty())
        return;
    for (const ConditionalPreset* p : presets) {
        exercise(*p);
        ConditionalPreset from_json(&owner);
        const QJsonObject obj = p->write_json();
        check(from_json.read_json(obj).isEmpty());
        check(from_json.write_json() == obj);
    }
    const QByteArray xml1 = write_conditional_presets_xml(presets);
    const QList<ConditionalPreset*> again = read_conditional_presets_xml(xml1, &owner);
    check(again.size() == presets.size());
    check(write_conditional_presets_xml(again) == xml1);
}

bool same_crop_fields(const CropItem& a, const CropItem& b)
{
    return a.name == b.name && a.mode == b.mode && a.transform == b.transform && a.crop_1 == b.crop_1
        && a.crop_2 == b.crop_2 && a.crop_3 == b.crop_3 && a.crop_4 == b.crop_4;
}

// Crop items read from either file form are zones the conversion can use,
// and every accepted item survives both forms.
void check_crop_items(const CropItemList& list, bool ok)
{
    check(ok == list.errors.isEmpty());
    for (const CropItem* item : list.items) {
        check(item->is_origin_size_or_edges());
        check(item->has_valid_size());
        check(item->transform <= 5);
        item->get_description();

        CropItem from_json;
        check(from_json.read_json(item->write_json()).isEmpty());
        check(same_crop_fields(from_json, *item));

        bool failed = true;
        const QString line = item->to_csv_line(failed);
        if (!failed) {
            CropItem from_csv;
            check(from_csv.from_csv_line(line).isEmpty());
            // An empty name is written as no name and comes back as the default.
            if (item->name.isEmpty())
                from_csv.name.clear();
            check(same_crop_fields(from_csv, *item));
        }
    }
}

void fuzz_crop_items(const QByteArray& data)
{
    CropItemList from_json;
    const bool json_ok = from_json.read_json_bytes(data);
    check_crop_items(from_json, json_ok);
    if (!from_json.items.isEmpty()) {
        CropItemList again;
        check(again.read_json_bytes(from_json.write_json_bytes()));
        check(again.items.size() == from_json.items.size());
        check(again.write_json_bytes() == from_json.write_json_bytes());
    }

    CropItemList from_csv;
    const bool csv_ok = from_csv.read_csv_bytes(data);
    check_crop_items(from_csv, csv_ok);
    QString csv;
    if (from_csv.write_csv_text(csv)) {
        CropItemList again;
        check(again.read_csv_text(csv));
        check(again.items.size() == from_csv.items.size());
    }
}

void fuzz_txt_replace(const QByteArray& data)
{
    SettingNamingSrcNameTxtReplaceList first;
    const bool ok = first.read_json_bytes(data);
    check(ok == first.get_errors().isEmpty());
    if (first.get_items().isEmpty())
        return;
    for (const SettingNamingSrcNameTxtReplace* rule : first.get_items())
        rule->apply(QStringLiteral("Clip_v01 Final.mov"));
    const QByteArray json1 = first.write_json_bytes();
    SettingNamingSrcNameTxtReplaceList second;
    check(second.read_json_bytes(json1));
    check(are_txt_replace_lists_equal(second.get_items(), first.get_items()));
    check(second.write_json_bytes() == json1);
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
    fuzz_conditional_presets(bytes);
    fuzz_crop_items(bytes);
    fuzz_txt_replace(bytes);
    return 0;
}
