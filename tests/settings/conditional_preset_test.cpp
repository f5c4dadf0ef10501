/*
 * Exercises conditional presets one at a time and then lists of them, from matching a media file
 * through selection edits to JSON, XML and exchange files. Cases build objects in memory, mostly
 * through add_condition or make_full, run one operation and compare the outcome field by field.
 * Round trips write a preset, read it back into a fresh object and hand both to
 * expect_same_preset. The file tests start from fresh_dir, so leftovers of an earlier run cannot
 * affect them. Tables that expect a log line create the LogCapture before the call under test,
 * because some failures show up only in the log.
 */
#include "settings/conditional_preset.h"

#include "prefs_test_util.h"
#include "settings_test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string s(const QString& text)
{
    return text.toStdString();
}

// Empties and recreates a directory named after the caller. Two tests must not share a name,
// because the second call would wipe the files of the first.
QString fresh_dir(const char* name)
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "conditional_preset" / name;
    // A path that does not exist yet is no error for remove_all, so a first run needs no special
    // case. Both calls throw on a real failure, which stops the test before it can work on stale
    // files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return QString::fromStdString(dir.string());
}

// WriteOnly truncates an existing file. The bytes are flushed when f goes out of scope, so the
// file is complete by the time the caller uses the returned path.
QString write_text(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

// Creates the condition with the preset as its QObject parent and then appends it, since
// constructing it does not put it in the list. The pointer is returned so that callers can set the
// remaining fields; ref matters for the numeric types such as Width and Height.
PresetConditionObj* add_condition(ConditionalPreset* p, OrvexConditionalPreset_Type type, uint32_t ref = 0)
{
    auto* c = new PresetConditionObj(p, type);
    c->ref_value = ref;
    p->conditions.append(c);
    return c;
}

// A conditional preset with one condition of each type.
ConditionalPreset* make_full(QObject* parent)
{
    auto* p = new ConditionalPreset(parent);
    // Not the default, so a reader that skips this field is caught by the round trips.
    p->is_enabled = false;
    // Angle brackets, an ampersand and quotes force escaping in both XML and JSON; a writer that
    // leaves them raw would break the round trip.
    p->name = QStringLiteral("UHD <masters> & \"others\"");
    p->preset_no_alpha = QStringLiteral("HAP Q");
    p->preset_alpha = QStringLiteral("HAP Q Alpha");
    p->preset_audio_only = QStringLiteral("Wav 16b 48Khz");
    PresetConditionObj* name = add_condition(p, OrvexConditionalPreset_Type_Filename);
    // The empty second entry has to survive a round trip as well, and CopyDuplicatesTheConditions
    // relies on there being two entries here.
    name->contains = {"4k", ""};
    name->not_contains = {"proxy"};
    name->match_case = true;
    add_condition(p, OrvexConditionalPreset_Type_Extension)->contains = {".mov"};
    // This comparison and the one below differ from the default equality, so a lost compare_mode
    // cannot go unnoticed.
    add_condition(p, OrvexConditionalPreset_Type_Width, 3840)->compare_mode =
        OrvexConditionalPreset_CompareMode_GreaterOrEqual;
    add_condition(p, OrvexConditionalPreset_Type_Height, 2160)->compare_mode = OrvexConditionalPreset_CompareMode_Less;
    return p;
}

// Compares everything that is meant to be stored. The selection flags are left out because JSON
// does not carry them and copying resets them on conditions.
void expect_same_preset(const ConditionalPreset& a, const ConditionalPreset& b)
{
    EXPECT_EQ(a.is_enabled, b.is_enabled);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.preset_no_alpha, b.preset_no_alpha);
    EXPECT_EQ(a.preset_alpha, b.preset_alpha);
    EXPECT_EQ(a.preset_audio_only, b.preset_audio_only);
    // A fatal failure leaves only this helper, not the calling test. It is needed before the loop,
    // which indexes both lists by the size of the first.
    ASSERT_EQ(a.conditions.size(), b.conditions.size());
    for (qsizetype i = 0; i < a.conditions.size(); ++i) {
        const PresetConditionObj& x = *a.conditions[i];
        const PresetConditionObj& y = *b.conditions[i];
        EXPECT_EQ(x.type, y.type) << i;
        EXPECT_EQ(x.compare_mode, y.compare_mode) << i;
        EXPECT_EQ(x.contains, y.contains) << i;
        EXPECT_EQ(x.not_contains, y.not_contains) << i;
        EXPECT_EQ(x.match_case, y.match_case) << i;
        EXPECT_EQ(x.ref_value, y.ref_value) << i;
        // Only the second preset is checked for ownership: it is the copy or the object read back,
        // and its conditions must belong to it and not to the source.
        EXPECT_EQ(y.parent(), &b) << i;
    }
}

// Flattens the flags in list order, so one comparison covers the number of conditions, which one
// is selected and that no second one is.
QList<bool> selection(const ConditionalPreset& p)
{
    QList<bool> out;
    for (const PresetConditionObj* c : p.conditions)
        out.append(c->selected);
    return out;
}

// Does the same for the presets of a list.
QList<bool> selection(const ConditionalPresetList& l)
{
    QList<bool> out;
    for (const ConditionalPreset* p : l.items)
        out.append(p->selected);
    return out;
}

// ---------------------------------------------------------------------------
// Matching

TEST(ConditionalPreset, MatchesWhenEveryConditionHolds)
{
    ConditionPresetFileInfo info(nullptr, QStringLiteral("/m/show_4K.mov"));
    info.width = 3840;
    info.height = 2160;
    info.has_video = true;

    // With no conditions there is nothing to fail, so the preset matches any file.
    ConditionalPreset empty;
    EXPECT_TRUE(empty.matches(info));

    ConditionalPreset p;
    // "4k" is found in "show_4K.mov" because match_case is left off.
    add_condition(&p, OrvexConditionalPreset_Type_Filename)->contains = {"4k"};
    // The compare mode stays at its default, equality, so 3840 matches and the 1920 set further
    // down does not, even though the filename condition still holds.
    add_condition(&p, OrvexConditionalPreset_Type_Width, 3840);
    EXPECT_TRUE(p.matches(info));
    info.width = 1920;
    EXPECT_FALSE(p.matches(info));

    // Evaluation stops at the first condition that fails: the unknown type
    // after it is never looked at (it would be logged).
    add_condition(&p, OrvexConditionalPreset_Type(7));
    settingstest::LogCapture log;
    // Holds back what is printed until GetCapturedStdout below. The two calls must stay paired,
    // since gtest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.matches(info));
    EXPECT_FALSE(log.contains("Unknown condition type"));
    // With the width matching again, evaluation reaches the unknown type. It is logged but does
    // not make the match fail.
    info.width = 3840;
    EXPECT_TRUE(p.matches(info));
    EXPECT_TRUE(log.contains("Unknown condition type : Unknown"));
    testing::internal::GetCapturedStdout();
}

// Video is decided first and alpha second. The audio flag changes nothing in these rows: video
// without alpha gives "no alpha" with and without sound, and a file with no stream at all still
// gets the audio name.
TEST(ConditionalPreset, PresetNameFollowsTheMediaKind)
{
    struct Case {
        bool video;
        bool alpha;
        bool audio;
        const char* name;
    } cases[] = {
        {true, false, false, "no alpha"},
        {true, false, true, "no alpha"},
        {true, true, true, "alpha"},
        {false, false, true, "audio"},
        {false, true, false, "audio"}, // alpha without video counts for nothing
        {false, false, false, "audio"},
    };
    ConditionalPreset p;
    p.preset_no_alpha = QStringLiteral("no alpha");
    p.preset_alpha = QStringLiteral("alpha");
    p.preset_audio_only = QStringLiteral("audio");
    for (const Case& c : cases) {
        // Built anew for each row, so flags of the previous row cannot leak into this one.
        ConditionPresetFileInfo info(nullptr, QStringLiteral("x.mov"));
        info.has_video = c.video;
        info.has_alpha = c.alpha;
        info.has_audio = c.audio;
        EXPECT_EQ(s(p.get_preset_name_for_media(info)), c.name) << c.video << c.alpha << c.audio;
    }
}

// ---------------------------------------------------------------------------
// Condition list edits

TEST(ConditionalPreset, ConditionListEdits)
{
    // Each row builds count conditions, selects at most one, runs one operation and checks the
    // resulting flags. For "duplicate the second of three" the ref values start as 100, 101, 102;
    // afterwards there are four conditions, index 2 holds 101 and it alone is selected.
    enum Op { Duplicate, Remove, SelectFirst, SelectLast, Unselect };
    struct Case {
        const char* what;
        int count;
        int selected; // -1: none
        Op op;
        QList<bool> after;
        int copied_from; // index whose ref_value the new condition carries, -1 when none is new
        // Index at which the new condition must appear, or -1 when the operation adds none. With
        // copied_from at -1 and new_at set, the new one is a fresh Filename condition.
        int new_at;
    } cases[] = {
        {"duplicate the second of three", 3, 1, Duplicate, {false, false, true, false}, 1, 2},
        {"duplicate the last", 3, 2, Duplicate, {false, false, false, true}, 2, 3},
        {"duplicate without selection appends a Filename condition", 2, -1, Duplicate, {false, false, true}, -1, 2},
        {"duplicate in an empty list", 0, -1, Duplicate, {true}, -1, 0},
        {"remove the only condition", 1, 0, Remove, {}, -1, -1},
        {"remove the first of three selects the last", 3, 0, Remove, {false, true}, -1, -1},
        {"remove without selection still selects the last", 2, -1, Remove, {false, true}, -1, -1},
        {"remove in an empty list", 0, -1, Remove, {}, -1, -1},
        {"select first", 3, 2, SelectFirst, {true, false, false}, -1, -1},
        {"select last", 3, 0, SelectLast, {false, false, true}, -1, -1},
        {"select last in an empty list", 0, -1, SelectLast, {}, -1, -1},
        {"unselect", 2, 1, Unselect, {false, false}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConditionalPreset p;
        // The values 100, 101, 102 act as identities, so the checks below can tell which condition
        // was copied or removed.
        for (int i = 0; i < c.count; ++i)
            add_condition(&p, OrvexConditionalPreset_Type_Width, uint32_t(100 + i));
        if (c.selected >= 0)
            p.conditions[c.selected]->selected = true;
        switch (c.op) {
        case Duplicate:
            p.duplicate_selected_condition();
            break;
        case Remove:
            p.remove_selected_condition();
            break;
        case SelectFirst:
            p.select_first_condition();
            break;
        case SelectLast:
            p.select_last_condition();
            break;
        case Unselect:
            p.unselect_all_conditions();
            break;
        }
        EXPECT_EQ(selection(p), c.after);
        EXPECT_EQ(p.get_condition_count(), c.after.size());
        // The expected index comes from the flags themselves: {false, false, true, false} gives 2.
        // When none is set indexOf yields -1, which is also what the getter reports for no
        // selection.
        const qsizetype sel = c.after.indexOf(true);
        EXPECT_EQ(p.get_selected_condition_index(), sel);
        EXPECT_EQ(p.get_selected_condition(), sel < 0 ? nullptr : p.conditions[sel]);
        if (c.copied_from >= 0) {
            EXPECT_EQ(p.conditions[c.new_at]->ref_value, uint32_t(100 + c.copied_from));
            // Equal values but different pointers: the duplicate is an object of its own, so
            // editing one leaves the other alone.
            EXPECT_NE(p.conditions[c.new_at], p.conditions[c.copied_from]);
        } else if (c.new_at >= 0) {
            // The neighbours are Width conditions, so the type proves that nothing was copied from
            // them.
            EXPECT_EQ(p.conditions[c.new_at]->type, OrvexConditionalPreset_Type_Filename);
        }
        // Tells removal of the selected condition from removal of another one. With the first of
        // 100, 101, 102 gone, 101 is in front; the flags alone would look the same if the last had
        // been dropped.
        if (c.op == Remove && c.count == 3) {
            EXPECT_EQ(p.conditions[0]->ref_value, 101u);
        }
    }
}

// The text has to be a plain decimal index within the list. A leading zero is accepted, while a
// sign, a space, an empty string, the list size itself and a number too large for 32 bits are
// refused.
TEST(ConditionalPreset, SelectConditionByIndexText)
{
    struct Case {
        const char* text;
        int selected;
    } cases[] = {
        {"0", 0}, {"2", 2}, {"02", 2}, {"3", -1}, {"-1", -1}, {"", -1}, {"one", -1}, {" 1", -1}, {"99999999999", -1},
    };
    for (const Case& c : cases) {
        ConditionalPreset p;
        for (int i = 0; i < 3; ++i)
            add_condition(&p, OrvexConditionalPreset_Type_Filename);
        // Selected beforehand to show that a refused text also clears the old selection: the index
        // ends at -1 and not at 1.
        p.conditions[1]->selected = true;
        settingstest::LogCapture log;
        p.select_condition_by_index_text(QString::fromUtf8(c.text));
        EXPECT_EQ(p.get_selected_condition_index(), c.selected) << c.text;
        // The message must appear exactly when the text is refused, so valid rows also prove that
        // nothing is logged for them.
        EXPECT_EQ(log.contains(QStringLiteral("Invalid index : %1").arg(QString::fromUtf8(c.text))), c.selected < 0)
            << c.text;
    }
}

TEST(ConditionalPreset, CopyDuplicatesTheConditions)
{
    QObject parent;
    ConditionalPreset* a = make_full(&parent);
    // The two flags are treated differently by a copy: the preset keeps its own, the conditions
    // start unselected.
    a->selected = true;
    a->conditions[1]->selected = true;
    // The copy has no parent and lives on the stack, so it must own its conditions independently
    // of the original.
    ConditionalPreset b(nullptr, *a);
    expect_same_preset(*a, b);
    EXPECT_TRUE(b.selected);
    EXPECT_EQ(selection(b), QList<bool>({false, false, false, false}));
    // Editing the copy must not reach the original, whose first condition keeps its two entries.
    b.conditions[0]->contains.append(QStringLiteral("changed"));
    EXPECT_EQ(a->conditions[0]->contains.size(), 2);
}

TEST(ConditionalPreset, DisplayNameAndDebugText)
{
    ConditionalPreset p;
    EXPECT_EQ(s(p.get_display_name()), "No name");
    // Names may contain text that looks like a QString::arg placeholder. If the debug text were
    // filled by chained arg calls, "%2" in the name would be replaced by a later value, and these
    // strings catch that.
    p.name = QStringLiteral("50% %1 %2");
    p.preset_no_alpha = QStringLiteral("A");
    p.preset_alpha = QStringLiteral("%3");
    p.preset_audio_only = QStringLiteral("C");
    EXPECT_EQ(s(p.get_display_name()), "50% %1 %2");
    add_condition(&p, OrvexConditionalPreset_Type_Width, 720);
    add_condition(&p, OrvexConditionalPreset_Type_Extension)->contains = {"mov"};
    // Numeric conditions print the compare mode and the reference value, text conditions print
    // their lists and the case flag. Conditions are joined by a comma and a space, and an
    // untouched compare mode shows as "==".
    const char* expected = "Conditional Preset :\n Enabled : Yes ; Is selected : No Name : 50% %1 %2\n"
                           "\tPreset no alpha : A\n\tPreset Alpha %3\n\tPreset audio only : C\n"
                           " PresetConditions :\n"
                           "Preset Condition :\nMode : Width\n\tCompare mode : ==\n\tRef value UINT32 : 720, "
                           "Preset Condition :\nMode : Extension\n\tContains : mov\n\tNOT Contains : \n"
                           "\tMatch case : No";
    EXPECT_EQ(s(p.get_debug_text()), expected);
    QString streamed;
    // QDebug puts spaces between items by default; nospace keeps the streamed text identical to
    // get_debug_text.
    QDebug(&streamed).nospace() << p;
    EXPECT_EQ(s(streamed), expected);
}

// ---------------------------------------------------------------------------
// JSON object

TEST(ConditionalPreset, JsonReadDefaultsAndDroppedConditions)
{
    // Absent keys and values of the wrong type fall back to the defaults: the string "false" is no
    // boolean, so the preset stays enabled. Conditions are read one by one, and an unusable one is
    // dropped without affecting its neighbours, so filename, depth, width leaves filename and
    // width.
    struct Case {
        const char* json;
        bool enabled;
        const char* name;
        const char* no_alpha;
        QList<OrvexConditionalPreset_Type> types;
        // Null means that the row makes no statement about the log.
        const char* log;
    } cases[] = {
        {R"({"name":"n","preset_no_alpha":"p"})", true, "n", "p", {}, nullptr},
        {R"({"is_enabled":false})", false, "", "", {}, nullptr},
        {R"({"is_enabled":"false","name":3,"preset_no_alpha":null})", true, "", "", {}, nullptr},
        {R"({"preset_condition_items":[{"mode":"filename"},{"mode":"depth"},{"mode":"width"}]})", true, "", "",
            {OrvexConditionalPreset_Type_Filename, OrvexConditionalPreset_Type_Width},
            "Fail to read json obj : Unknown mode value : depth"},
        {R"({"preset_condition_items":[{},{"mode":"height"}]})", true, "", "", {OrvexConditionalPreset_Type_Height},
            "Fail to read json obj : Fail to find mode key"},
        {R"({"preset_condition_items":["filename",{"mode":"extension"}]})", true, "", "",
            {OrvexConditionalPreset_Type_Extension}, "Invalid json type found items"},
        {R"({"preset_condition_items":{"mode":"extension"}})", true, "", "", {}, nullptr},
    };
    for (const Case& c : cases) {
        ConditionalPreset p;
        settingstest::LogCapture log;
        // The returned error stays empty even when conditions are dropped; those are reported only
        // in the log.
        EXPECT_EQ(s(p.read_json(QJsonDocument::fromJson(c.json).object())), "") << c.json;
        EXPECT_EQ(p.is_enabled, c.enabled) << c.json;
        EXPECT_EQ(s(p.name), c.name) << c.json;
        EXPECT_EQ(s(p.preset_no_alpha), c.no_alpha) << c.json;
        QList<OrvexConditionalPreset_Type> types;
        for (const PresetConditionObj* cond : p.conditions) {
            types.append(cond->type);
            EXPECT_EQ(cond->parent(), &p);
        }
        EXPECT_EQ(types, c.types) << c.json;
        // A rejected condition must not linger as a child of the preset. In the depth row both
        // counts are 2, although three entries were read.
        EXPECT_EQ(p.findChildren<PresetConditionObj*>().size(), p.conditions.size()) << c.json;
        if (c.log) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.json;
        }
    }
}

// Only an object is accepted. Null, a number, a string and an array each give an error text, which
// the list reader puts in its message for the item.
TEST(ConditionalPreset, JsonValueThatIsNotAnObjectIsRefused)
{
    for (const QJsonValue& v : {QJsonValue(), QJsonValue(3), QJsonValue(QStringLiteral("x")), QJsonValue(QJsonArray())}) {
        ConditionalPreset p;
        EXPECT_FALSE(p.read_json(v).isEmpty());
    }
}

TEST(ConditionalPreset, JsonObjectKeysAndRoundTrip)
{
    QObject parent;
    const ConditionalPreset* original = make_full(&parent);
    const QJsonObject obj = original->write_json();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever the order
    // of writing. The exact comparison also shows that the selection is not saved.
    EXPECT_EQ(obj.keys(), QStringList({"is_enabled", "name", "preset_alpha", "preset_audio_only",
                              "preset_condition_items", "preset_no_alpha"}));
    EXPECT_EQ(obj.value("preset_condition_items").toArray().size(), 4);

    ConditionalPreset back;
    // Passing through toJson and fromJson tests the text form, including escaping, and not just
    // the object in memory.
    EXPECT_EQ(s(back.read_json(QJsonDocument::fromJson(QJsonDocument(obj).toJson()).object())), "");
    expect_same_preset(*original, back);
}

// ---------------------------------------------------------------------------
// XML element

QString to_xml(const ConditionalPreset& p)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    // No document start is written, so the string holds the bare element and can be compared in
    // full.
    p.write_xml(writer);
    EXPECT_FALSE(writer.hasError());
    return xml;
}

// Reads the first `conditional_preset` element of `xml`.
void from_xml(const QString& xml, ConditionalPreset* out)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // read_xml expects the reader to stand on the start tag already. If the element is
        // missing, out stays as it was and the loop simply runs to the end of the input.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("conditional_preset")) {
            out->read_xml(reader);
            break;
        }
    }
    // Malformed XML also ends the loop above, so the error state has to be checked separately.
    EXPECT_FALSE(reader.hasError()) << s(reader.errorString());
}

TEST(ConditionalPreset, XmlRoundTrip)
{
    QObject parent;
    const ConditionalPreset* original = make_full(&parent);
    ConditionalPreset back;
    // The opposite of what make_full stores, so the value has to come from the attribute.
    back.is_enabled = true;
    from_xml(to_xml(*original), &back);
    expect_same_preset(*original, back);

    // A default preset has no conditions and empty names, which covers the element without
    // children.
    ConditionalPreset plain;
    ConditionalPreset plain_back;
    from_xml(to_xml(plain), &plain_back);
    expect_same_preset(plain, plain_back);
}

// Pins the exact text: the attribute order, YES for enabled, and numbers for the enums, here 3 for
// Height and 0 for the default comparison. A Height condition carries ref_value and no text data.
TEST(ConditionalPreset, XmlElementLayout)
{
    ConditionalPreset p;
    p.name = QStringLiteral("N");
    p.preset_alpha = QStringLiteral("A");
    add_condition(&p, OrvexConditionalPreset_Type_Height, 1080);
    EXPECT_EQ(s(to_xml(p)),
        R"(<conditional_preset is_enabled="YES" name="N" preset_no_alpha="" preset_alpha="A" preset_audio_only="">)"
        R"(<preset_condition mode="3" compare_mode="0" ref_value="1080"/></conditional_preset>)");
}

// XML and JSON differ on a missing is_enabled: here the preset becomes disabled, in JSON it stays
// enabled. Only the exact text YES enables it, so "yes" does not.
TEST(ConditionalPreset, XmlReadInDocumentOrder)
{
    struct Case {
        const char* xml;
        bool enabled;
        const char* name;
        // One entry per condition, so its length also checks how many conditions were read. In the
        // last row the data comes before any condition and is dropped with a log line; the
        // condition nested in an unknown element is still picked up, giving one empty list.
        QList<QStringList> contains; // per condition
        const char* log;
        const char* after; // name of the element the reader stops on
    } cases[] = {
        // Absent attributes: not enabled, empty names.
        {R"(<r><conditional_preset/><next/></r>)", false, "", {}, nullptr, "conditional_preset"},
        {R"(<conditional_preset is_enabled="yes" name="n"/>)", false, "n", {}, nullptr, "conditional_preset"},
        // Data goes to the last condition read so far, nested or not.
        {R"(<conditional_preset is_enabled="YES"><preset_condition mode="0"/>)"
         R"(<preset_condition_data k="contains" v="a"/><preset_condition mode="1">)"
         R"(<preset_condition_data k="contains" v="b"/></preset_condition></conditional_preset>)",
            true, "", {{"a"}, {"b"}}, nullptr, "conditional_preset"},
        {R"(<conditional_preset><preset_condition_data k="contains" v="lost"/><x><preset_condition/></x>)"
         R"(</conditional_preset>)",
            false, "", {{}}, "ERROR : No condition obj for adding data", "conditional_preset"},
    };
    for (const Case& c : cases) {
        ConditionalPreset p;
        settingstest::LogCapture log;
        QXmlStreamReader reader(QString::fromUtf8(c.xml));
        // Moves to the start tag that read_xml needs. The check in the body ends the test at the
        // end of input, where the loop would otherwise spin forever.
        while (!(reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("conditional_preset")))
            ASSERT_FALSE(reader.atEnd());
        p.read_xml(reader);
        EXPECT_FALSE(reader.hasError()) << c.xml;
        // The reader must be left on the closing tag of the preset. In the first row this keeps
        // the following sibling unread for whoever continues with the same reader.
        EXPECT_TRUE(reader.isEndElement()) << c.xml;
        EXPECT_EQ(s(reader.name().toString()), c.after) << c.xml;
        EXPECT_EQ(p.is_enabled, c.enabled) << c.xml;
        EXPECT_EQ(s(p.name), c.name) << c.xml;
        QList<QStringList> contains;
        for (const PresetConditionObj* cond : p.conditions)
            contains.append(cond->contains);
        EXPECT_EQ(contains, c.contains) << c.xml;
        if (c.log) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.xml;
        }
    }
}

TEST(ConditionalPreset, XmlReadStopsAtTruncatedInput)
{
    ConditionalPreset p;
    QXmlStreamReader reader(QStringLiteral("<conditional_preset name=\"n\"><preset_condition mode=\"2\" ref_value=\"5\">"));
    // The first token is the start of the document, the second the start tag that read_xml
    // expects.
    reader.readNext();
    reader.readNext();
    p.read_xml(reader);
    EXPECT_TRUE(reader.hasError());
    // What was read before the input broke off is kept, here one condition with its value 5.
    // Callers learn of the cut from the reader's error state.
    ASSERT_EQ(p.conditions.size(), 1);
    EXPECT_EQ(p.conditions[0]->ref_value, 5u);
}

// ---------------------------------------------------------------------------
// List

TEST(ConditionalPresetList, AddOrReplaceItem)
{
    // insert_after matters only when an item is selected; otherwise both values append. With the
    // first of two selected, true puts the new item at index 1 and gives three items, while false
    // overwrites index 0 and keeps two.
    struct Case {
        const char* what;
        int count;
        int selected;
        bool insert_after;
        int new_at;
        int size_after;
    } cases[] = {
        {"nothing selected: append", 2, -1, true, 2, 3},
        {"nothing selected, edit: append", 2, -1, false, 2, 3},
        {"add after the first of two", 2, 0, true, 1, 3},
        {"add after the last", 2, 1, true, 2, 3},
        {"edit the first of two", 2, 0, false, 0, 2},
        {"edit the second of two", 2, 1, false, 1, 2},
        {"empty list", 0, -1, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConditionalPresetList list;
        for (int i = 0; i < c.count; ++i) {
            auto* p = new ConditionalPreset(&list);
            p->name = QString::number(i);
            list.items.append(p);
        }
        if (c.selected >= 0)
            list.items[c.selected]->selected = true;
        ConditionalPreset source;
        source.name = QStringLiteral("new");
        add_condition(&source, OrvexConditionalPreset_Type_Width, 9);
        list.add_or_replace_item(source, c.insert_after);
        ASSERT_EQ(list.items.size(), c.size_after);
        EXPECT_EQ(s(list.items[c.new_at]->name), "new");
        EXPECT_EQ(list.get_selected_index(), c.new_at);
        // The old selection has to be cleared when the new item takes it; checking the index alone
        // would miss a second flag.
        EXPECT_EQ(selection(list).count(true), 1);
        EXPECT_EQ(list.items[c.new_at]->parent(), &list);
        ASSERT_EQ(list.items[c.new_at]->conditions.size(), 1);
        // The list stores a deep copy, so the caller may change or destroy source afterwards.
        EXPECT_NE(list.items[c.new_at]->conditions[0], source.conditions[0]);
        // The flag is set on the stored copy only, never on the argument.
        EXPECT_FALSE(source.selected);
    }
}

TEST(ConditionalPresetList, ReplacingTheSelectedItemWithItself)
{
    ConditionalPresetList list;
    list.items.append(new ConditionalPreset(&list));
    list.items[0]->selected = true;
    ConditionalPreset* old = list.items[0];
    // The argument is the very item being replaced, so it must stay readable until its copy has
    // been made.
    list.add_or_replace_item(*old, false);
    ASSERT_EQ(list.items.size(), 1);
    EXPECT_NE(list.items[0], old);
    EXPECT_TRUE(list.items[0]->selected);
    EXPECT_EQ(old->parent(), &list); // dropped from the list, still alive
}

// Both operations take the index as text. "-0" is refused although its numeric value would be a
// valid index, so the sign itself is what rules it out.
TEST(ConditionalPresetList, SelectionAndEnabledByIndexText)
{
    struct Case {
        const char* text;
        int index;
    } cases[] = {{"0", 0}, {"1", 1}, {"2", -1}, {"-0", -1}, {"x", -1}, {"", -1}};
    for (const Case& c : cases) {
        ConditionalPresetList list;
        for (int i = 0; i < 2; ++i)
            list.items.append(new ConditionalPreset(&list));
        // As with conditions, a refused text must remove this earlier selection.
        list.items[1]->selected = true;
        settingstest::LogCapture log;
        list.select_item_by_index_text(QString::fromUtf8(c.text));
        EXPECT_EQ(list.get_selected_index(), c.index) << c.text;
        EXPECT_EQ(list.get_selected_item(), c.index < 0 ? nullptr : list.items[c.index]);
        EXPECT_EQ(log.contains(QStringLiteral("Invalid index : ")), c.index < 0) << c.text;

        // A refused index changes no item: with index -1 both checks below expect enabled. With
        // "1" the first stays enabled and the second is switched off.
        list.set_item_enabled_by_index_text(QString::fromUtf8(c.text), false);
        EXPECT_EQ(list.items[0]->is_enabled, c.index != 0) << c.text;
        EXPECT_EQ(list.items[1]->is_enabled, c.index != 1) << c.text;
    }
}

// Items and flags are paired only up to the shorter length. Two items with {false, true, true}
// give item 1 and ignore the third flag; three items with two flags leave the last item unchecked.
// A warning with both sizes is logged only when they differ.
TEST(ConditionalPresetList, CheckedItemsOverTheShorterLength)
{
    struct Case {
        int count;
        QList<bool> flags;
        QList<int> checked;
        bool warned;
    } cases[] = {
        {3, {true, false}, {0}, true},
        {2, {false, true, true}, {1}, true},
        {3, {true, false, true}, {0, 2}, false},
        {0, {}, {}, false},
    };
    for (const Case& c : cases) {
        ConditionalPresetList list;
        for (int i = 0; i < c.count; ++i)
            list.items.append(new ConditionalPreset(&list));
        settingstest::LogCapture log;
        const QList<ConditionalPreset*> checked = list.get_checked_items(c.flags);
        QList<ConditionalPreset*> expected;
        for (int i : c.checked)
            expected.append(list.items[i]);
        EXPECT_EQ(checked, expected);
        EXPECT_EQ(log.contains(QStringLiteral("WARNING : Array obj : %1 != Array State : %2").arg(c.count).arg(c.flags.size())),
            c.warned);
    }
}

// After a removal the last remaining item is selected, whichever one was taken out. With no
// selection the list is left alone and a line is logged, unlike removing a condition, which
// selects the last one even then.
TEST(ConditionalPresetList, RemoveSelected)
{
    struct Case {
        int count;
        int selected;
        QList<bool> after;
        bool logged;
    } cases[] = {
        {3, 0, {false, true}, false},
        {3, 2, {false, true}, false},
        {1, 0, {}, false},
        {2, -1, {false, false}, true},
    };
    for (const Case& c : cases) {
        ConditionalPresetList list;
        for (int i = 0; i < c.count; ++i) {
            list.items.append(new ConditionalPreset(&list));
            list.items.last()->name = QString::number(i);
        }
        if (c.selected >= 0)
            list.items[c.selected]->selected = true;
        // Remembered before the call because the selection moves afterwards. Later it is only
        // compared as a pointer and never followed.
        ConditionalPreset* removed = c.selected >= 0 ? list.items[c.selected] : nullptr;
        settingstest::LogCapture log;
        list.remove_selected();
        EXPECT_EQ(selection(list), c.after);
        EXPECT_EQ(log.contains(QStringLiteral("No selected item to remove")), c.logged);
        EXPECT_FALSE(list.items.contains(removed) && removed);
        EXPECT_EQ(list.is_empty(), c.after.isEmpty());
    }
}

TEST(ConditionalPresetList, SetItemsCopies)
{
    ConditionalPresetList source;
    QObject parent;
    // The source items belong to another parent, so the ownership check below proves that the list
    // owns its copies.
    source.items = {make_full(&parent), new ConditionalPreset(&parent)};
    source.items[1]->name = QStringLiteral("second");

    ConditionalPresetList list;
    list.set_items(source.items);
    ASSERT_EQ(list.items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(list.items[i], source.items[i]);
        EXPECT_EQ(list.items[i]->parent(), &list);
        expect_same_preset(*source.items[i], *list.items[i]);
    }
    EXPECT_EQ(list.get_display_names(), QStringList({"UHD <masters> & \"others\"", "second"}));

    // Its own items: copied before the old ones are dropped.
    list.set_items(list.items);
    ASSERT_EQ(list.items.size(), 2);
    expect_same_preset(*source.items[0], *list.items[0]);
    // An empty argument clears the list instead of leaving the old items in place.
    list.set_items({});
    EXPECT_TRUE(list.is_empty());
}

// ---------------------------------------------------------------------------
// Exchange file

TEST(ConditionalPresetList, ReadFileErrors)
{
    // Every row checks the full error list. The extension is compared with case and before the
    // content matters, so "JSON" fails although the text is valid. Bad entries are skipped and
    // named by their zero-based index: in one_bad.json the 7 is item 1 while its neighbours are
    // kept.
    const QString dir = fresh_dir("read_errors");
    struct Case {
        const char* file; // nullptr: not created
        const char* content;
        QStringList errors;
        int items;
        // False means that something was reported, not that nothing was loaded: one_bad.json
        // returns false with two items.
        bool ok;
    } cases[] = {
        {"presets.txt", R"({"items":[{}]})", {"Unsupported file extension : txt"}, 0, false},
        {"presets.JSON", R"({"items":[{}]})", {"Unsupported file extension : JSON"}, 0, false},
        {"presets", R"({"items":[{}]})", {"Unsupported file extension : "}, 0, false},
        {"empty_items.json", R"({"items":[]})",
            {"Can't find valid items in json file", "Can't find valid data inside the file"}, 0, false},
        {"no_items.json", R"({"list":[{}]})",
            {"Can't find valid items in json file", "Can't find valid data inside the file"}, 0, false},
        {"items_not_array.json", R"({"items":{"name":"a"}})",
            {"Can't find valid items in json file", "Can't find valid data inside the file"}, 0, false},
        {"array_root.json", R"([{"name":"a"}])",
            {"Invalid root json object (expected object)", "Can't find valid data inside the file"}, 0, false},
        {"broken.json", R"({"items":[{"name":"a"})",
            {"Invalid root json object (expected object)", "Can't find valid data inside the file"}, 0, false},
        {"empty.json", "", {"Invalid root json object (expected object)", "Can't find valid data inside the file"}, 0,
            false},
        {nullptr, nullptr, {"Fail to read json file", "Can't find valid data inside the file"}, 0, false},
        {"one_bad.json", R"({"items":[{"name":"a"},7,{"name":"c"}]})",
            {"Fail to read json data for item : 1 : Invalid conditional preset (expected json object)"}, 2, false},
        {"all_bad.json", R"({"items":[7,"x"]})",
            {"Fail to read json data for item : 0 : Invalid conditional preset (expected json object)",
                "Fail to read json data for item : 1 : Invalid conditional preset (expected json object)",
                "Can't find valid data inside the file"},
            0, false},
        {"good.json", R"({"items":[{"name":"a"},{}]})", {}, 2, true},
    };
    for (const Case& c : cases) {
        const QString path = dir + "/" + (c.file ? QString::fromUtf8(c.file) : QStringLiteral("missing.json"));
        if (c.file)
            write_text(path, c.content);
        ConditionalPresetList list;
        // A stale entry that each read has to clear; otherwise it would show up in front of the
        // expected errors.
        list.errors = QStringList{"from before"};
        settingstest::LogCapture log;
        EXPECT_EQ(list.read_file(path), c.ok) << s(path);
        EXPECT_EQ(list.errors, c.errors) << s(path);
        EXPECT_EQ(list.items.size(), c.items) << s(path);
        if (!c.file) {
            EXPECT_TRUE(log.contains("Can't read json from file. File not exists : " + path));
        }
    }
}

// A directory whose name ends in .json is treated like an unreadable file. The direct JSON reader
// reports one error here; the second one seen for a missing file in the table above comes from
// read_file.
TEST(ConditionalPresetList, FolderIsNotAFileToRead)
{
    const QString dir = fresh_dir("folder_json");
    QDir(dir).mkdir("sub.json");
    ConditionalPresetList list;
    EXPECT_FALSE(list.read_json_file(dir + "/sub.json"));
    EXPECT_EQ(list.errors, QStringList({"Fail to read json file"}));
}

TEST(ConditionalPresetList, FileRoundTrip)
{
    const QString path = fresh_dir("round_trip") + "/Vantorel_ConditionalPresets.json";
    ConditionalPresetList list;
    list.items = {make_full(&list), new ConditionalPreset(&list)};
    list.items[1]->name = QStringLiteral("plain");
    ASSERT_TRUE(list.write_file(path));
    EXPECT_TRUE(list.errors.isEmpty());

    // The lambda closes the file before the same path is written again further down.
    const QJsonDocument doc = QJsonDocument::fromJson([&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }());
    ASSERT_TRUE(doc.isObject());
    // The root holds nothing but the item array.
    EXPECT_EQ(doc.object().keys(), QStringList({"items"}));
    EXPECT_EQ(doc.object().value("items").toArray().size(), 2);

    ConditionalPresetList back;
    ASSERT_TRUE(back.read_file(path));
    ASSERT_EQ(back.items.size(), 2);
    expect_same_preset(*list.items[0], *back.items[0]);
    expect_same_preset(*list.items[1], *back.items[1]);

    // A shorter export replaces the whole file.
    list.items.removeLast();
    list.items.first()->name = QStringLiteral("x");
    ASSERT_TRUE(list.write_json_file(path));
    // The same object is read into a second time. One item afterwards shows that reading replaces
    // the two earlier ones and does not append.
    ASSERT_TRUE(back.read_json_file(path));
    ASSERT_EQ(back.items.size(), 1);
    EXPECT_EQ(s(back.items[0]->name), "x");
}

TEST(ConditionalPresetList, WriteFileErrors)
{
    const QString dir = fresh_dir("write_errors");
    // A directory already occupies the target name, so the write cannot succeed there.
    QDir(dir).mkdir("taken.json");
    struct Case {
        QString path;
        const char* error_start;
    } cases[] = {
        {dir + "/out.txt", "Unsupported file extension : txt"},
        {dir + "/missing_folder/out.json", "Fail to write json : "},
        {dir + "/taken.json", "Fail to write json : "},
    };
    for (const Case& c : cases) {
        ConditionalPresetList list;
        list.items.append(new ConditionalPreset(&list));
        list.errors = QStringList{"from before"};
        EXPECT_FALSE(list.write_file(c.path)) << s(c.path);
        // Exactly one error: the stale entry is gone and the failure is reported once.
        ASSERT_EQ(list.errors.size(), 1) << s(c.path);
        const QString e = list.errors[0];
        EXPECT_TRUE(e.startsWith(QString::fromUtf8(c.error_start))) << s(e);
        if (e.startsWith("Fail to write json : ")) {
            // The path and a reason from the system.
            EXPECT_TRUE(e.contains(c.path)) << s(e);
            // The separator between path and reason takes three characters, so a longer text
            // proves that the reason is not empty.
            EXPECT_GT(e.size(), QStringLiteral("Fail to write json : ").size() + c.path.size() + 3) << s(e);
        }
    }
    // A refused extension must not leave a file behind.
    EXPECT_FALSE(QFileInfo::exists(dir + "/out.txt"));
    EXPECT_TRUE(QFileInfo(dir + "/taken.json").isDir());
}

// An export that fails halfway must leave the previous file as it was, so new data may not be
// written straight over it.
TEST(ConditionalPresetList, WriteFileOnAFullDiskFailsAndKeepsTheOldFile)
{
    const QString path = fresh_dir("write_full") + "/Vantorel_ConditionalPresets.json";
    ConditionalPresetList old_list;
    old_list.items.append(new ConditionalPreset(&old_list));
    ASSERT_TRUE(old_list.write_file(path));
    const QByteArray old_bytes = settingstest::file_bytes(path);

    ConditionalPresetList list;
    list.items = {make_full(&list), make_full(&list)};
    {
        // The limit equals the size of the old file. One default preset fits in that, two full
        // ones do not, so the write runs out of room. The guard is confined to this block so that
        // the checks below run after it is gone.
        settingstest::FileSizeLimit full(static_cast<rlim_t>(old_bytes.size()));
        EXPECT_FALSE(list.write_file(path));
    }
    ASSERT_EQ(list.errors.size(), 1);
    EXPECT_TRUE(list.errors[0].startsWith("Fail to write json : " + path + " : ")) << s(list.errors[0]);
    EXPECT_EQ(settingstest::file_bytes(path), old_bytes);
    // The old file must be the only one in the folder, so a failed write may not leave a temporary
    // file either.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList({QFileInfo(path).fileName()}));
}

} // namespace
