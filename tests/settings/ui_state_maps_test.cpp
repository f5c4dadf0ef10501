/*
 * Checks the maps that keep UI states as XML key/value elements, and the helpers that read and
 * write colours and dialog parameters. Input is built as attribute lists and passed straight to
 * the readers, while output is written to a string and compared exactly. Rejected input must leave
 * stored values alone, and incomplete elements or bad colour components must also be logged.
 */
#include "settings/ui_state_maps.h"
#include "settings/xml_key_value.h"

#include "settings_test_util.h"

#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

using settingstest::LogCapture;

namespace {

// Leaving a pair out of the list is how the tests build incomplete elements.
QXmlStreamAttributes attrs(std::initializer_list<std::pair<const char*, const char*>> list)
{
    QXmlStreamAttributes a;
    for (const auto& [k, v] : list)
        a.append(QString::fromLatin1(k), QString::fromLatin1(v));
    return a;
}

// Writes no document start and no root, so the result is a bare run of elements that needs a
// wrapper before it can be parsed.
template <typename Map>
QString written(const Map& map)
{
    QString text;
    QXmlStreamWriter writer(&text);
    map.write_xml(writer);
    return text;
}

} // namespace

TEST(UiStateMaps, BoolStatesReadYesOnlyAndKeepTheLastValue)
{
    SettingBoolState states;
    EXPECT_TRUE(states.get_value("group", true));
    EXPECT_FALSE(states.contains("group")); // asking does not store

    struct Case {
        const char* v;
        bool expected;
    };
    for (const Case& c : {Case{"YES", true}, Case{"yes", false}, Case{"1", false}, Case{"NO", false}}) {
        states.read_xml(attrs({{"k", "group"}, {"v", c.v}}));
        // The fallback is the opposite of the expected value, so a state that was not stored
        // cannot pass by luck.
        EXPECT_EQ(states.get_value("group", !c.expected), c.expected) << c.v;
    }
    states.read_xml(attrs({{"k", "g2"}, {"v", "YES"}}));
    states.read_xml(attrs({{"k", "g2"}, {"v", "NO"}}));
    EXPECT_FALSE(states.get_value("g2", true));

    // Starts after the valid reads, so the count of two belongs to the two incomplete elements
    // alone.
    LogCapture log;
    states.read_xml(attrs({{"k", "only_key"}}));
    states.read_xml(attrs({{"v", "YES"}}));
    EXPECT_EQ(log.messages().count(), 2);
    EXPECT_TRUE(log.contains("Invalid XML Attribute for SettingBoolState"));
    EXPECT_FALSE(states.contains("only_key"));
}

TEST(UiStateMaps, WrittenInKeyOrderAndReadBack)
{
    SettingBoolState bools;
    bools.set_value(true, "b");
    bools.set_value(false, "B");
    bools.set_value(true, "a");
    // Keys sort by character code, which puts "B" before "a".
    EXPECT_EQ(written(bools), "<ui_bool_setting k=\"B\" v=\"NO\"/><ui_bool_setting k=\"a\" v=\"YES\"/>"
                              "<ui_bool_setting k=\"b\" v=\"YES\"/>");

    SettingDoubleState doubles;
    doubles.set_value(0.1, "z");
    doubles.set_value(1234567.0, "m");
    doubles.set_value(1.0 / 3.0, "a");
    // Doubles are written with six significant digits, so the round trip loses precision: 1234567
    // becomes 1.23457e+06 and reads back as 1234570.
    EXPECT_EQ(written(doubles), "<ui_double_setting k=\"a\" v=\"0.333333\"/>"
                                "<ui_double_setting k=\"m\" v=\"1.23457e+06\"/>"
                                "<ui_double_setting k=\"z\" v=\"0.1\"/>");

    SettingDoubleState back;
    // XML allows one root element, hence the `r` wrapper.
    QXmlStreamReader reader(QStringLiteral("<r>") + written(doubles) + QStringLiteral("</r>"));
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("ui_double_setting"))
            back.read_xml(reader.attributes());
    EXPECT_DOUBLE_EQ(back.get_value("m", 0), 1234570.0);
    EXPECT_DOUBLE_EQ(back.get_value("z", 0), 0.1);
}

TEST(UiStateMaps, DoubleValuesThatAreNoNumberAreIgnored)
{
    SettingDoubleState states;
    states.set_value(0.5, "split");
    // Not all of these fail as plain number parsing: "nan" and "inf" are not finite, and "1e40"
    // fits a double but exceeds the float range of about 3.4e38. The earlier 0.5 has to survive
    // each one.
    for (const char* v : {"abc", "", "nan", "inf", "0.3x", "1e40"}) {
        states.read_xml(attrs({{"k", "split"}, {"v", v}}));
        EXPECT_EQ(states.get_value("split", 0), 0.5) << v;
    }
    states.read_xml(attrs({{"k", "split"}, {"v", "0.25"}}));
    EXPECT_EQ(states.get_value("split", 0), 0.25);

    LogCapture log;
    states.read_xml(attrs({{"k", "split"}}));
    EXPECT_TRUE(log.contains("Invalid XML Attribute for SettingDoubleState"));
    EXPECT_TRUE(states.contains("split"));
    EXPECT_FALSE(states.contains("other"));
}

TEST(XmlKeyValue, ColourAttributes)
{
    struct Case {
        // The list's backing array lives as long as `cases` because the rows are initialised in
        // place; a Case copied somewhere longer-lived would refer to a dead array.
        std::initializer_list<std::pair<const char*, const char*>> attributes;
        bool valid;
        int alpha;
    };
    // Red, green and blue must each be a whole number in range, or the colour is invalid. Alpha is
    // optional and lenient: missing, 300 or "x" all give 255.
    const Case cases[] = {
        {{{"r", "10"}, {"g", "20"}, {"b", "30"}}, true, 255},
        {{{"r", "10"}, {"g", "20"}, {"b", "30"}, {"a", "128"}}, true, 128},
        {{{"r", "10"}, {"g", "20"}, {"b", "30"}, {"a", "300"}}, true, 255},
        {{{"r", "10"}, {"g", "20"}, {"b", "30"}, {"a", "x"}}, true, 255},
        {{{"r", "10"}, {"g", "20"}, {"b", "300"}}, false, 0},
        {{{"r", "10"}, {"g", "-1"}, {"b", "30"}}, false, 0},
        {{{"r", "10"}, {"b", "30"}}, false, 0},
        {{{"r", "1 0"}, {"g", "20"}, {"b", "30"}}, false, 0},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so an earlier error cannot satisfy the check that just the
        // invalid colours are logged.
        LogCapture log;
        const QColor color = read_xml_color_attributes(attrs(c.attributes));
        EXPECT_EQ(color.isValid(), c.valid);
        EXPECT_EQ(log.contains("ERREUR : Fail to parse RGB component :"), !c.valid);
        if (c.valid) {
            EXPECT_EQ(color.red(), 10);
            EXPECT_EQ(color.blue(), 30);
            EXPECT_EQ(color.alpha(), c.alpha);
        }
    }
}

TEST(XmlKeyValue, ElementsWriteTheirAttributesInOrder)
{
    QString text;
    QXmlStreamWriter writer(&text);
    // QColor defaults to alpha 255, and an opaque colour is written without `a`.
    write_xml_color_element("params", "c1", QColor(1, 2, 3), writer);
    write_xml_color_element("params", "c2", QColor(1, 2, 3, 128), writer);
    write_dialog_params_element("edit_task", "ui_mode", "0", writer);
    // A null key or a null value writes no element at all, so the expected text has a single
    // `dialog_params`.
    write_dialog_params_element("edit_task", QString(), "0", writer);
    write_dialog_params_element("edit_task", "k", QString(), writer);
    EXPECT_EQ(text, "<params k=\"c1\" r=\"1\" g=\"2\" b=\"3\"/>"
                    "<params k=\"c2\" r=\"1\" g=\"2\" b=\"3\" a=\"128\"/>"
                    "<dialog_params d=\"edit_task\" k=\"ui_mode\" v=\"0\"/>");
}
