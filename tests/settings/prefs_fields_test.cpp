// The table of the preferences against its users where the compiler cannot
// check them: the document written follows the table, every row's encoding
// and bounds give back what was written, and fresh objects hold the table's
// defaults.

#include "settings/conditional_preset.h"
#include "settings/global_settings.h"
#include "settings/prefs_fields.h"

#include "prefs_test_util.h"

#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <variant>

using settingstest::ConfigFolderTest;

namespace {

PrefsValue value_of(const PrefsField& field, GlobalSettings& g)
{
    return std::visit([](auto* member) { return PrefsValue(*member); }, field.member(prefs_holder(g, field.place)));
}

void set_value(const PrefsField& field, GlobalSettings& g, const PrefsValue& value)
{
    std::visit([&](auto* member) { *member = std::get<std::remove_pointer_t<decltype(member)>>(value); },
               field.member(prefs_holder(g, field.place)));
}

// A value the row stores and reads back, other than its default: the other
// end of a number's range (one the reader does not refuse).
PrefsValue changed(const PrefsField& field)
{
    return std::visit(
        [&](const auto& value) -> PrefsValue {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                return !value;
            } else if constexpr (std::is_same_v<T, QColor>) {
                return QColor(1, 2, 3, 128);
            } else if constexpr (std::is_same_v<T, QString>) {
                return QStringLiteral("changed <&> \"\"");
            } else {
                const FieldStorage& s = field.storage;
                const uint32_t other = value == s.max ? s.min : s.max;
                return s.refused.text != nullptr && other == s.refused_value ? (value == s.min ? s.max - 1 : s.min)
                                                                             : other;
            }
        },
        field.default_value);
}

struct Element {
    QString name;
    QString dialog;
    QString key;
};

QList<Element> elements_of(const QByteArray& document)
{
    QList<Element> out;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() == QLatin1String("root"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        out.append({reader.name().toString(), a.value("d").toString(), a.value("k").toString()});
    }
    return out;
}

QString dialog_of(PrefsPlace place)
{
    switch (place) {
    case PrefsPlace::EditTask:
        return QStringLiteral("edit_task");
    case PrefsPlace::CropDivide:
        return QStringLiteral("crop_divide");
    case PrefsPlace::Params:
        break;
    }
    return QString();
}

} // namespace

class PrefsFields : public ConfigFolderTest {};

TEST_F(PrefsFields, KeysAreUniqueInEachPlace)
{
    QSet<QString> seen;
    for (const PrefsField& f : prefs_fields()) {
        const QString id = dialog_of(f.place) + "/" + QLatin1String(f.key);
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
        EXPECT_EQ(find_prefs_field(f.place, QString::fromLatin1(f.key)), &f) << f.key;
    }
    EXPECT_EQ(find_prefs_field(PrefsPlace::EditTask, QStringLiteral("snapshot_width")), nullptr);
}

// The elements of the file in the table's order: the `params` rows, the
// conditional presets right after the row that switches them on, then the
// rows of each dialog.
TEST_F(PrefsFields, TheDocumentFollowsTheTable)
{
    GlobalSettings g;
    auto* conditional = new ConditionalPreset(&g);
    conditional->name = "one";
    g.conditional_presets.append(conditional);
    QList<Element> expected;
    for (const PrefsField& f : prefs_fields()) {
        const QString name = f.place == PrefsPlace::Params ? QStringLiteral("params") : QStringLiteral("dialog_params");
        expected.append({name, dialog_of(f.place), QLatin1String(f.key)});
        if (prefs_field_follower(f) == PrefsFollower::ConditionalPresets)
            expected.append({"conditional_preset", QString(), QString()});
    }
    QList<Element> written = elements_of(g.write_prefs_bytes());
    // The conditional preset's own children are its business.
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const Element& e) { return e.name.startsWith("preset_condition"); }),
                  written.end());
    ASSERT_EQ(written.size(), expected.size());
    for (qsizetype i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].name, expected[i].name) << i;
        EXPECT_EQ(written[i].dialog, expected[i].dialog) << i;
        EXPECT_EQ(written[i].key, expected[i].key) << i;
    }
}

TEST_F(PrefsFields, FreshObjectsHoldTheDefaults)
{
    GlobalSettings g;
    for (const PrefsField& f : prefs_fields())
        EXPECT_EQ(value_of(f, g), f.default_value) << f.key;
    // The dialog states built on their own, as the editors' tests do.
    const GlobalSettingsEditTask edit;
    EXPECT_EQ(edit.ui_mode, prefs_default<&GlobalSettingsEditTask::ui_mode>());
    EXPECT_EQ(edit.pvw_timemode, 0u);
    const GlobalSettingsDialogCropDivide divide;
    EXPECT_EQ(divide.horiz_size, prefs_default<&GlobalSettingsDialogCropDivide::horiz_size>());
}

// Every row changed at once, written and read back: each comes back as it
// was written (the version is always written as the current one).
TEST_F(PrefsFields, EveryRowComesBackThroughTheFile)
{
    GlobalSettings g;
    for (const PrefsField& f : prefs_fields()) {
        if (f.storage.encoding != FieldEncoding::Version)
            set_value(f, g, changed(f));
    }
    const QByteArray written = g.write_prefs_bytes();
    GlobalSettings back;
    QString error;
    ASSERT_TRUE(back.read_prefs_bytes(written, &error)) << error.toStdString();
    for (const PrefsField& f : prefs_fields()) {
        const PrefsValue expected = f.storage.encoding == FieldEncoding::Version ? f.default_value : changed(f);
        EXPECT_EQ(value_of(f, back), expected) << f.key;
        if (f.storage.encoding != FieldEncoding::Version) {
            EXPECT_NE(expected, f.default_value) << f.key; // the row was really changed
        }
    }
    EXPECT_EQ(back.write_prefs_bytes(), written);
}
