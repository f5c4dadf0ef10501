// The table of fields against its users where the compiler cannot check
// them: unique keys, the written document and the debug text following the
// table, and each row's encoding and bounds giving back what was written.

#include "settings/setting.h"
#include "settings/setting_fields.h"

#include "every_field_setting.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>

namespace {

QString to_xml(const Setting& s)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("root"));
    s.write_xml(writer);
    writer.writeEndElement();
    return text;
}

void read_xml(Setting& s, const QString& xml)
{
    QXmlStreamReader reader(xml);
    QString error;
    ASSERT_TRUE(s.read_preset_xml(reader, error)) << error.toStdString();
}

// The keys of the `params` elements of a document, in order.
QStringList written_keys(const QString& xml)
{
    QStringList keys;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("params"))
            keys << reader.attributes().value(QStringLiteral("k")).toString();
    }
    return keys;
}

QStringList table_keys(bool written_only)
{
    QStringList keys;
    for (const SettingField& field : setting_fields()) {
        if (!written_only || field.is_written())
            keys << QLatin1String(field.key);
    }
    return keys;
}

// Gives the field a valid value other than the one it has.
void change_field(const SettingField& field, Setting& s)
{
    std::visit(
        [&](auto member) {
            auto& value = s.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                value = !value;
            } else if constexpr (std::is_same_v<T, float>) {
                value = value == 2.5f ? -7.25f : 2.5f; // exact at six digits
            } else if constexpr (std::is_same_v<T, QString>) {
                value = field.storage.encoding == FieldEncoding::Timecode ? QStringLiteral("01:02:03:04")
                                                                          : QStringLiteral("changed <&>");
            } else {
                // The other end of the range from the current value.
                const uint32_t last = field.storage.max;
                value = static_cast<T>(static_cast<uint32_t>(value) == last ? field.storage.min : last);
            }
        },
        field.member);
}

bool same_value(const SettingField& field, const Setting& a, const Setting& b)
{
    return std::visit([&](auto member) { return a.*member == b.*member; }, field.member);
}

} // namespace

TEST(SettingFields, KeysAreUniqueAndNameTheirMembers)
{
    QSet<QString> seen;
    for (const SettingField& field : setting_fields()) {
        const QString key = QLatin1String(field.key);
        EXPECT_FALSE(key.isEmpty());
        EXPECT_FALSE(seen.contains(key)) << field.key;
        seen.insert(key);
        EXPECT_EQ(find_stored_setting_field(key) == &field, field.storage.encoding != FieldEncoding::NotStored)
            << field.key;
    }
    // Only expression texts go unwritten.
    for (const SettingField& field : setting_fields()) {
        if (!field.is_written()) {
            EXPECT_TRUE(QLatin1String(field.key).endsWith(QLatin1String("_eval_str"))) << field.key;
        }
    }
}

TEST(SettingFields, TheWrittenSetFollowsTheTable)
{
    // A fresh set and one with every field and every item changed: the
    // `params` keys are the written rows, in their order, and the crop items
    // and naming rules come after the rows that announce them.
    Setting fresh;
    Setting every;
    settingstest::set_every_field(every);
    for (const Setting* s : {&fresh, &every}) {
        const QString xml = to_xml(*s);
        EXPECT_EQ(written_keys(xml), table_keys(true));
        QStringList order;
        QXmlStreamReader reader(xml);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("params"))
                order << reader.attributes().value(QStringLiteral("k")).toString();
            else if (reader.name() != QLatin1String("root") && reader.name() != QLatin1String("setting")
                && reader.name() != QLatin1String("naming_txt_replace") && order.last() != reader.name())
                order << reader.name().toString();
        }
        QStringList expected;
        for (const SettingField& field : setting_fields()) {
            if (!field.is_written())
                continue;
            expected << QLatin1String(field.key);
            switch (setting_field_follower(field)) {
            case FieldFollower::Nothing:
                break;
            case FieldFollower::CropItems:
                if (!s->crop_items.isEmpty())
                    expected << QStringLiteral("CropItem");
                break;
            case FieldFollower::VideoNaming:
                expected << QStringLiteral("naming_video_hap");
                break;
            case FieldFollower::AudioNaming:
                expected << QStringLiteral("naming_audio_wav");
                break;
            }
        }
        EXPECT_EQ(order, expected);
    }
}

TEST(SettingFields, TheDebugTextShowsTheWrittenFieldsInOrder)
{
    Setting s;
    settingstest::set_every_field(s);
    QString text;
    QDebug(&text) << s;
    QStringList shown;
    const QRegularExpression line(QStringLiteral("^ (\\w+) : "), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();)
        shown << it.next().captured(1);
    shown.removeAll(QStringLiteral("naming_video_hap"));
    shown.removeAll(QStringLiteral("naming_audio_wav"));
    // The naming rules' own lines start with their attribute names; keep
    // only the table's keys, which must all be there in order.
    const QStringList written = table_keys(true);
    QStringList of_table;
    for (const QString& key : shown) {
        if (written.contains(key))
            of_table << key;
    }
    EXPECT_EQ(of_table, written);
}

TEST(SettingFields, EachWrittenFieldReadsBackAlone)
{
    // One field changed at a time, from a fresh set and from a set with
    // every field changed: the written document gives back that value and
    // leaves the others as they were; fields that are not written keep the
    // reader's value.
    for (bool from_every : {false, true}) {
        for (const SettingField& field : setting_fields()) {
            SCOPED_TRACE(std::string(field.key) + (from_every ? " (every field changed)" : " (fresh)"));
            Setting s;
            if (from_every)
                settingstest::set_every_field(s);
            change_field(field, s);
            Setting back;
            if (from_every)
                settingstest::set_every_field(back);
            Setting untouched;
            if (from_every)
                settingstest::set_every_field(untouched);
            read_xml(back, to_xml(s));
            for (const SettingField& other : setting_fields()) {
                if (other.is_written())
                    EXPECT_TRUE(same_value(other, back, s)) << other.key;
                else
                    EXPECT_TRUE(same_value(other, back, untouched)) << other.key;
            }
        }
    }
}

TEST(SettingFields, OnlyTheReadOnlyTextsAreReadWithoutBeingWritten)
{
    for (const SettingField& field : setting_fields()) {
        if (field.is_written())
            continue;
        SCOPED_TRACE(field.key);
        Setting s;
        read_xml(s, QStringLiteral("<root><setting><params k=\"%1\" v=\"2*3\"/></setting></root>")
                        .arg(QLatin1String(field.key)));
        const QString& text = s.*std::get<QString SettingValues::*>(field.member);
        EXPECT_EQ(text, field.storage.encoding == FieldEncoding::ReadOnlyText ? QStringLiteral("2*3") : QString());
    }
}
