/*
 * Pins the behaviour of PresetConditionObj, a single test on a source's file name, extension,
 * width or height, and of the ConditionPresetFileInfo it is evaluated against. Most tests run a
 * table of rows: a condition is built from the row, evaluated, printed, written or read, and
 * compared with the expected values. The stored forms, JSON and XML, are checked both by exact
 * text and by round trips. Unknown type and mode numbers get rows of their own, because they can
 * arrive from stored data and each operation has a fixed answer for them. Messages are caught
 * through LogCapture or the captured standard output.
 */
#include "settings/preset_condition.h"

#include "settings_test_util.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <string>

namespace {

using Type = OrvexConditionalPreset_Type;
using Mode = OrvexConditionalPreset_CompareMode;

// The four known types have the numbers 0 to 3 in this order; the XML form stores these numbers,
// so they cannot be reordered without changing what saved conditions mean.
constexpr Type kFilename = OrvexConditionalPreset_Type_Filename;
constexpr Type kExtension = OrvexConditionalPreset_Type_Extension;
constexpr Type kWidth = OrvexConditionalPreset_Type_Width;
constexpr Type kHeight = OrvexConditionalPreset_Type_Height;

// Turns text into std::string, which compares with the tables' C strings by content and prints
// readably when a check fails.
std::string s(const QString& text)
{
    return text.toStdString();
}

// Text that does not parse, or whose root is not an object, gives an empty object. A typing slip
// in a table row would therefore show up as the error for a missing mode key.
QJsonObject json_object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The attributes of the first element of `xml`.
QXmlStreamAttributes first_attributes(const QString& xml)
{
    // The reader is also at its end after a parse error, so text without a readable first element
    // gives an empty attribute list.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes();
    return {};
}

// Writes `c` as XML, then reads it back into `out` the way the preferences
// reader does: the condition's attributes, then each data element.
void xml_round_trip(const PresetConditionObj& c, PresetConditionObj* out, QString* xml_text = nullptr)
{
    // The ASSERT checks leave only this helper, so a caller goes on to its own comparisons after a
    // failure here.
    QString xml;
    QXmlStreamWriter writer(&xml);
    c.write_xml(writer);
    ASSERT_FALSE(writer.hasError());
    QXmlStreamReader reader(xml);
    // Data elements are appended to the lists of `out`, so it must come in with empty lists for
    // the comparison to be exact.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("preset_condition"))
            out->read_xml_attributes(reader.attributes());
        else if (reader.name() == QLatin1String("preset_condition_data"))
            out->add_data_from_xml(reader.attributes());
    }
    // The loop ends on malformed XML just as it does at the end of the document; this check tells
    // the two apart.
    ASSERT_FALSE(reader.hasError()) << s(reader.errorString());
    if (xml_text)
        *xml_text = xml;
}

// Compares the stored fields, lists in order and with their empty entries. The selection is left
// out because a copy does not carry it.
void expect_same_condition(const PresetConditionObj& a, const PresetConditionObj& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.compare_mode, b.compare_mode);
    EXPECT_EQ(a.contains, b.contains);
    EXPECT_EQ(a.not_contains, b.not_contains);
    EXPECT_EQ(a.match_case, b.match_case);
    EXPECT_EQ(a.ref_value, b.ref_value);
}

TEST(ConditionPresetFileInfo, BaseNameAndSuffixComeFromTheFileNameOnly)
{
    // The last dot of the file name separates the two parts: "a.b.mov" gives "a.b" and "mov". A
    // dot in a folder name does not count, a trailing dot gives an empty suffix, and a name such
    // as ".hidden" is all suffix with an empty base name.
    struct Case {
        const char* path;
        const char* base;
        const char* suffix;
    } cases[] = {
        {"/media/a.b.mov", "a.b", "mov"},
        {"clip.mov", "clip", "mov"},
        {"/media/folder.mov/clip", "clip", ""},
        {"/media/clip.", "clip", ""},
        {"/media/.hidden", "", "hidden"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        ConditionPresetFileInfo info(nullptr, QString::fromUtf8(c.path));
        EXPECT_EQ(s(info.get_base_name()), c.base) << c.path;
        EXPECT_EQ(s(info.get_suffix()), c.suffix) << c.path;
        // Sizes and flags start as 0 and false and do not follow from the path; whoever builds the
        // facts has to fill them in.
        EXPECT_EQ(info.width, 0u);
        EXPECT_FALSE(info.has_video || info.has_alpha || info.has_audio);
    }
}

TEST(PresetCondition, NamesAndSymbolsPrintUnknownValues)
{
    // One number is used for both lookups, and their ranges differ: 4 is an unknown type but the
    // valid mode ">". Types end at 3, modes at 5.
    struct Case {
        uint32_t value;
        const char* type_name;
        const char* symbol;
    } cases[] = {
        {0, "Filename", "=="}, {1, "Extension", "!="}, {2, "Width", "<"},
        {3, "Height", "<="}, {4, "Unknown", ">"}, {5, "Unknown", ">="},
        {6, "Unknown", "Unknown"}, {4294967295u, "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(s(condition_type_name(c.value)), c.type_name);
        EXPECT_EQ(s(compare_mode_symbol(c.value)), c.symbol);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string v = std::to_string(c.value);
        // Comparing the search result with the range test checks both directions: 4 must report an
        // unknown type, while 3 must not print that message.
        EXPECT_EQ(out.find("Unknown OrvexConditionalPreset_Type : " + v) != std::string::npos, c.value > 3);
        EXPECT_EQ(out.find("Unknown OrvexConditionalPreset_CompareMode : " + v) != std::string::npos, c.value > 5);
    }
}

TEST(PresetCondition, CleanItemsDropEmptyEntriesAndOneDotOfExtensions)
{
    // Empty entries are dropped before the dot is removed, so "." turns into an empty entry that
    // stays in the list. Just one dot goes: "..c" becomes ".c". For other types the entries keep
    // their dots.
    struct Case {
        Type type;
        QStringList in;
        QStringList out;
    } cases[] = {
        {kFilename, {"", "a", "", ".b", "..c"}, {"a", ".b", "..c"}},
        {kExtension, {"", "a", ".b", "..c", "."}, {"a", "b", ".c", ""}},
        {kWidth, {".mov"}, {".mov"}},
        {kExtension, {}, {}},
    };
    for (const Case& c : cases) {
        PresetConditionObj cond(nullptr, c.type);
        EXPECT_EQ(cond.get_clean_items(c.in), c.out) << c.in.join('|').toStdString();
    }
}

TEST(PresetCondition, TextConditionsTestNameOrSuffixBySubstring)
{
    // A condition holds when at least one cleaned contains entry occurs in the text and no cleaned
    // not_contains entry does. A list that is empty after cleaning asks for nothing: {""} becomes
    // {} and holds, whereas {"", "zz"} becomes {"zz"} and fails on "clip".
    struct Case {
        Type type;
        QStringList contains;
        QStringList not_contains;
        bool match_case;
        const char* path;
        bool holds;
    } cases[] = {
        // Case folding follows match_case.
        {kFilename, {"4k"}, {}, false, "/m/intro_4K.mov", true},
        {kFilename, {"4k"}, {}, false, "/m/intro_hd.mov", false},
        {kFilename, {"4k"}, {}, true, "/m/intro_4K.mov", false},
        {kFilename, {"été"}, {}, false, "/m/ÉTÉ.mov", true},
        // The name is tested without its folder and last suffix.
        {kFilename, {"mov"}, {}, false, "/m/clip.mov", false},
        {kFilename, {"mov"}, {}, false, "/m.mov/clip.mxf", false},
        {kFilename, {"a.b"}, {}, false, "/m/a.b.mov", true},
        {kFilename, {"."}, {}, false, "/m/clip.mov", false},
        // One contains entry is enough.
        {kFilename, {"zz", "cli"}, {}, false, "clip.mov", true},
        // Empty entries are dropped before the test.
        {kFilename, {""}, {}, false, "clip.mov", true},
        {kFilename, {"", "zz"}, {}, false, "clip.mov", false},
        {kFilename, {}, {""}, false, "clip.mov", true},
        // not_contains alone.
        {kFilename, {}, {"proxy"}, false, "shot_010.mov", true},
        {kFilename, {}, {"proxy"}, false, "shot_010_PROXY.mov", false},
        {kFilename, {}, {"proxy"}, true, "shot_010_PROXY.mov", true},
        {kFilename, {"shot"}, {"proxy"}, false, "shot_proxy.mov", false},
        {kFilename, {}, {}, false, "", true},
        // Extensions: a leading dot is ignored, the test is a substring test.
        {kExtension, {".MOV"}, {}, false, "clip.mov", true},
        {kExtension, {".MOV"}, {}, true, "clip.mov", false},
        {kExtension, {"m"}, {}, false, "clip.mp4", true},
        {kExtension, {"mov"}, {}, false, "clip.mov.mp4", false},
        // "." cleans to an empty entry, which occurs in every suffix.
        {kExtension, {"."}, {}, false, "clip.mov", true},
        {kExtension, {"."}, {}, false, "/m/no_suffix", true},
        {kExtension, {}, {"."}, false, "clip.mov", false},
        {kExtension, {}, {"."}, false, "/m/no_suffix", false},
    };
    for (const Case& c : cases) {
        PresetConditionObj cond(nullptr, c.type);
        cond.contains = c.contains;
        cond.not_contains = c.not_contains;
        cond.match_case = c.match_case;
        // The path alone is enough here; text conditions look at neither sizes nor flags.
        ConditionPresetFileInfo info(nullptr, QString::fromUtf8(c.path));
        EXPECT_EQ(cond.evaluate_condition(info), c.holds)
            << c.path << " contains " << s(c.contains.join('|')) << " not " << s(c.not_contains.join('|'));
    }
}

TEST(PresetCondition, SizeConditionsCompareUnsigned)
{
    // Modes are given by number: 0 is ==, 1 is !=, 2 is <, 3 is <=, 4 is > and 5 is >=. The
    // source's size stands on the left, so mode 5 with ref 1920 fails for a width of 1919. Width
    // 4294967295 must be greater than 0, which a signed comparison would read as -1 > 0 and
    // refuse. The row with ref 1080 and size 1080 by 1920 shows that a height condition does not
    // look at the width.
    struct Case {
        Type type;
        uint32_t mode;
        uint32_t ref;
        uint32_t width;
        uint32_t height;
        bool holds;
    } cases[] = {
        {kWidth, 5, 1920, 1920, 1080, true},
        {kWidth, 5, 1920, 1919, 1080, false},
        {kWidth, 5, 1920, 0, 0, false},
        {kHeight, 0, 1080, 1920, 1080, true},
        {kHeight, 0, 1080, 1080, 1920, false},
        {kWidth, 0, 100, 99, 0, false}, {kWidth, 0, 100, 100, 0, true}, {kWidth, 0, 100, 101, 0, false},
        {kWidth, 1, 100, 99, 0, true}, {kWidth, 1, 100, 100, 0, false}, {kWidth, 1, 100, 101, 0, true},
        {kWidth, 2, 100, 99, 0, true}, {kWidth, 2, 100, 100, 0, false}, {kWidth, 2, 100, 101, 0, false},
        {kWidth, 3, 100, 99, 0, true}, {kWidth, 3, 100, 100, 0, true}, {kWidth, 3, 100, 101, 0, false},
        {kWidth, 4, 100, 99, 0, false}, {kWidth, 4, 100, 100, 0, false}, {kWidth, 4, 100, 101, 0, true},
        {kWidth, 5, 100, 99, 0, false}, {kWidth, 5, 100, 100, 0, true}, {kWidth, 5, 100, 101, 0, true},
        {kWidth, 2, 0, 0, 0, false},
        {kWidth, 4, 0, 4294967295u, 0, true},
        {kHeight, 3, 4294967295u, 0, 4294967295u, true},
    };
    for (const Case& c : cases) {
        PresetConditionObj cond(nullptr, c.type);
        cond.compare_mode = Mode(c.mode);
        cond.ref_value = c.ref;
        ConditionPresetFileInfo info(nullptr, QStringLiteral("/m/clip.mov"));
        info.width = c.width;
        info.height = c.height;
        info.has_video = true;
        EXPECT_EQ(cond.evaluate_condition(info), c.holds)
            << "type " << c.type << " mode " << c.mode << " ref " << c.ref << " w " << c.width << " h " << c.height;
    }
}

TEST(PresetCondition, UnknownStoredValuesFailOrHoldAndAreLogged)
{
    ConditionPresetFileInfo info(nullptr, QStringLiteral("/m/clip.mov"));
    info.width = 1920;

    // The reference equals the width on purpose: an unknown mode must fail even here, so it is not
    // evaluated as ==.
    PresetConditionObj bad_mode(nullptr, kWidth);
    bad_mode.compare_mode = Mode(9);
    bad_mode.ref_value = 1920;
    // The text "never" is not in the name "clip", yet the condition holds: an unknown type puts no
    // restriction on the source, and its lists are not consulted.
    PresetConditionObj bad_type(nullptr, Type(7));
    bad_type.contains = {"never"};

    settingstest::LogCapture log;
    EXPECT_FALSE(bad_mode.evaluate_condition(info));
    EXPECT_TRUE(bad_type.evaluate_condition(info));
    // Each evaluation leaves two messages, its own with the fallback text "Unknown", and the one
    // of the name lookup with the number itself.
    EXPECT_TRUE(log.contains("Unknown compare mode : Unknown"));
    EXPECT_TRUE(log.contains("Unknown condition type : Unknown"));
    EXPECT_TRUE(log.contains("Unknown OrvexConditionalPreset_CompareMode : 9"));
    EXPECT_TRUE(log.contains("Unknown OrvexConditionalPreset_Type : 7"));
}

TEST(PresetCondition, CopyKeepsEverythingButTheSelection)
{
    PresetConditionObj a(nullptr, kExtension);
    // Set so that the check on the copy means something: a copy must start unselected even when
    // its source is selected.
    a.selected = true;
    a.compare_mode = OrvexConditionalPreset_CompareMode_LessOrEqual;
    // The empty entry and the dot must survive the copy; cleaning belongs to the evaluation and
    // the summary, not to the stored lists.
    a.contains = {"", ".mov"};
    a.not_contains = {"x"};
    a.match_case = true;
    a.ref_value = 77;
    // Declared before b so that b is destroyed first and leaves its parent. In the other order the
    // parent would delete an object that lives on the stack.
    QObject parent;
    PresetConditionObj b(&parent, a);
    expect_same_condition(a, b);
    EXPECT_FALSE(b.selected);
    EXPECT_EQ(b.parent(), &parent);
}

TEST(PresetCondition, SummaryAndDescriptionTexts)
{
    // The summary shows cleaned entries and leaves out a list with nothing in it, while the
    // description shows the lists as stored. An extension ".mov" is thus 'mov' in the summary and
    // .mov in the description, and "4k, , uhd" keeps its empty entry there. Size conditions show
    // mode and reference instead of texts, and an unknown type shows no more than its name.
    struct Case {
        Type type;
        QStringList contains;
        QStringList not_contains;
        uint32_t mode;
        uint32_t ref;
        bool match_case;
        const char* summary;
        const char* description;
    } cases[] = {
        {kFilename, {"4k", "", "uhd"}, {"proxy"}, 0, 0, false,
            "Filename ; Contains : '4k', 'uhd' ; Not contains : 'proxy'",
            "Preset Condition :\nMode : Filename\n\tContains : 4k, , uhd\n\tNOT Contains : proxy\n\tMatch case : No"},
        {kExtension, {".mov"}, {""}, 0, 0, true, "Extension ; Contains : 'mov'",
            "Preset Condition :\nMode : Extension\n\tContains : .mov\n\tNOT Contains : \n\tMatch case : Yes"},
        {kFilename, {}, {}, 0, 0, false, "Filename",
            "Preset Condition :\nMode : Filename\n\tContains : \n\tNOT Contains : \n\tMatch case : No"},
        {kWidth, {"ignored"}, {}, 5, 1920, false, "Width >= 1920",
            "Preset Condition :\nMode : Width\n\tCompare mode : >=\n\tRef value UINT32 : 1920"},
        {kHeight, {}, {}, 1, 4294967295u, false, "Height != 4294967295",
            "Preset Condition :\nMode : Height\n\tCompare mode : !=\n\tRef value UINT32 : 4294967295"},
        {Type(9), {"x"}, {}, 0, 5, false, "Unknown", "Preset Condition :\nMode : Unknown"},
    };
    for (const Case& c : cases) {
        PresetConditionObj cond(nullptr, c.type);
        cond.contains = c.contains;
        cond.not_contains = c.not_contains;
        cond.compare_mode = Mode(c.mode);
        cond.ref_value = c.ref;
        cond.match_case = c.match_case;
        // The row with type 9 makes the name lookup print a message; it is caught here and
        // dropped, since another test checks it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(s(cond.get_summary()), c.summary);
        EXPECT_EQ(s(cond.get_description()), c.description);
        QString streamed;
        // Without nospace QDebug would add blanks of its own and the exact comparison would fail.
        // The temporary ends with this statement, so the text is complete on the next line.
        QDebug(&streamed).nospace() << cond;
        EXPECT_EQ(s(streamed), c.description);
        testing::internal::GetCapturedStdout();
    }
}

TEST(PresetCondition, JsonWritesOnlyTheKeysOfItsType)
{
    // QJsonObject keeps its keys sorted, so the expected texts list them alphabetically, whatever
    // order they were inserted in. An empty list gets no key, but an empty entry within a list is
    // kept. An unknown mode is written as "Unknown" and an unknown type as "unknown", a value that
    // the reader refuses.
    struct Case {
        Type type;
        QStringList contains;
        QStringList not_contains;
        uint32_t mode;
        const char* json;
    } cases[] = {
        {kHeight, {"kept out"}, {}, 4, R"({"compare_mode":">","mode":"height","ref_value":1080})"},
        {kWidth, {}, {}, 8, R"({"compare_mode":"Unknown","mode":"width","ref_value":1080})"},
        {kFilename, {}, {}, 0, R"({"match_case":true,"mode":"filename"})"},
        {kExtension, {"", ".mov"}, {"x"}, 0,
            R"({"contains":["",".mov"],"match_case":true,"mode":"extension","not_contains":["x"]})"},
        {Type(7), {"a"}, {}, 0, R"({"mode":"unknown"})"},
    };
    for (const Case& c : cases) {
        PresetConditionObj cond(nullptr, c.type);
        cond.contains = c.contains;
        cond.not_contains = c.not_contains;
        // Mode and reference are set for the text rows too, which shows that those keys are left
        // out because of the type and not because they hold defaults.
        cond.compare_mode = Mode(c.mode);
        cond.match_case = true;
        cond.ref_value = 1080;
        testing::internal::CaptureStdout();
        const QByteArray json = QJsonDocument(cond.write_json()).toJson(QJsonDocument::Compact);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(json.toStdString(), c.json);
        if (c.type > 3) {
            EXPECT_NE(out.find("Unknown OrvexConditionalPreset_Type : 7"), std::string::npos);
        }
    }
}

TEST(PresetCondition, JsonReadAcceptsOrRefusesEachKey)
{
    // An empty error means the object was accepted. Only a missing or unknown mode is refused;
    // other unusable values keep what the condition held and the read goes on. For example,
    // 4294967296 is one past the largest reference and leaves 0, while 1080.0 is a whole number
    // and is taken. In ["a",3,null,"b"] the entries that are not strings are skipped and "a" and
    // "b" remain. A null log means the row makes no demand on the messages.
    struct Case {
        const char* json;
        const char* error;
        Type type;
        uint32_t mode;
        uint32_t ref;
        bool match_case;
        QStringList contains;
        QStringList not_contains;
        const char* log;
    } cases[] = {
        {R"({})", "Fail to find mode key", kFilename, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":2})", "Fail to find mode key", kFilename, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"Width"})", "Unknown mode value : Width", kFilename, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"unknown"})", "Unknown mode value : unknown", kFilename, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"width","compare_mode":">=","ref_value":1920})", "", kWidth, 5, 1920, false, {}, {}, nullptr},
        {R"({"mode":"height","compare_mode":"!=","ref_value":4294967295})", "", kHeight, 1, 4294967295u, false, {},
            {}, nullptr},
        // ref_value must be a whole number of 0 to 4294967295.
        {R"({"mode":"height","ref_value":4294967296})", "", kHeight, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"height","ref_value":-1})", "", kHeight, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"height","ref_value":-4294967295})", "", kHeight, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"height","ref_value":12.5})", "", kHeight, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"height","ref_value":1e300})", "", kHeight, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"height","ref_value":"1080"})", "", kHeight, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"height","ref_value":1080.0})", "", kHeight, 0, 1080, false, {}, {}, nullptr},
        // An unknown compare symbol is logged and leaves the mode alone.
        {R"({"mode":"width","compare_mode":"=>","ref_value":3})", "", kWidth, 0, 3, false, {}, {},
            "Unknown compare mode : =>"},
        {R"({"mode":"width","compare_mode":4})", "", kWidth, 0, 0, false, {}, {}, nullptr},
        // Text conditions.
        {R"({"mode":"extension","match_case":true,"contains":[".mov",""],"not_contains":["x"]})", "", kExtension, 0,
            0, true, {".mov", ""}, {"x"}, nullptr},
        {R"({"mode":"filename","match_case":"YES","contains":"abc"})", "", kFilename, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"filename","contains":["a",3,null,"b"]})", "", kFilename, 0, 0, false, {"a", "b"}, {},
            "Json read error : Expected string in array. Found (QJsonValue(double, 3))"},
        // Keys of the other kind of condition are not read.
        {R"({"mode":"filename","compare_mode":">","ref_value":5})", "", kFilename, 0, 0, false, {}, {}, nullptr},
        {R"({"mode":"width","match_case":true,"contains":["a"]})", "", kWidth, 0, 0, false, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        // A new condition holds mode 0, reference 0 and empty lists, so a refused value shows up
        // as exactly these in the row.
        PresetConditionObj cond(nullptr, kFilename);
        settingstest::LogCapture log;
        EXPECT_EQ(s(cond.read_json(json_object(c.json))), c.error) << c.json;
        EXPECT_EQ(cond.type, c.type) << c.json;
        EXPECT_EQ(uint32_t(cond.compare_mode), c.mode) << c.json;
        EXPECT_EQ(cond.ref_value, c.ref) << c.json;
        EXPECT_EQ(cond.match_case, c.match_case) << c.json;
        EXPECT_EQ(cond.contains, c.contains) << c.json;
        EXPECT_EQ(cond.not_contains, c.not_contains) << c.json;
        if (c.log) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.json << " log: " << s(log.joined());
        }
    }
}

TEST(PresetCondition, JsonReadKeepsTheCompareModeForAnUnknownSymbol)
{
    PresetConditionObj cond(nullptr, kFilename);
    // Starting from a mode other than 0 tells keeping the old mode from falling back to ==, which
    // the table of the previous test cannot do.
    cond.compare_mode = OrvexConditionalPreset_CompareMode_Greater;
    settingstest::LogCapture log;
    EXPECT_EQ(s(cond.read_json(json_object(R"({"mode":"width","compare_mode":"gt"})"))), "");
    EXPECT_EQ(cond.compare_mode, OrvexConditionalPreset_CompareMode_Greater);
}

// Conditions each form must carry through unchanged.
struct Sample {
    // Rows are filled by position: type, mode, reference, match case, then the two lists.
    Type type;
    uint32_t mode;
    uint32_t ref;
    bool match_case;
    QStringList contains;
    QStringList not_contains;
};

// Each form writes just the fields of the condition's own type, so a row must leave the others at
// their defaults or the round trip cannot give equal objects. The texts hold quotes, markup
// characters, a tab and a line break, which a writer has to escape for them to come back
// unchanged. XmlElementLayout uses the rows at index 1 and 3, so new samples belong at the end.
const Sample kSamples[] = {
    {kFilename, 0, 0, false, {}, {}},
    {kFilename, 0, 0, true, {"4k", "", "a \"quoted\" <b> & 'c'"}, {"proxy", "été\ttab\nline"}},
    {kExtension, 0, 0, false, {".", ".MOV", "  spaced  "}, {""}},
    {kWidth, 5, 1920, false, {}, {}},
    {kWidth, 2, 4294967295u, false, {}, {}},
    {kHeight, 1, 0, false, {}, {}},
    {kHeight, 3, 2160, false, {}, {}},
};

// The parent owns the result, which is valid for as long as the parent lives.
PresetConditionObj* make(const Sample& sample, QObject* parent)
{
    auto* c = new PresetConditionObj(parent, sample.type);
    c->compare_mode = Mode(sample.mode);
    c->ref_value = sample.ref;
    c->match_case = sample.match_case;
    c->contains = sample.contains;
    c->not_contains = sample.not_contains;
    return c;
}

TEST(PresetCondition, JsonAndXmlRoundTrips)
{
    for (const Sample& sample : kSamples) {
        // Lives for one round of the loop, so each sample's condition is deleted before the next
        // is made.
        QObject parent;
        const PresetConditionObj* original = make(sample, &parent);

        PresetConditionObj from_json(nullptr, kFilename);
        // Goes through the encoded text rather than handing the object straight over, so that
        // escaping and number formatting are part of the test.
        const QByteArray text = QJsonDocument(original->write_json()).toJson();
        EXPECT_EQ(s(from_json.read_json(QJsonDocument::fromJson(text).object())), "");
        expect_same_condition(*original, from_json);

        PresetConditionObj from_xml(nullptr, kFilename);
        QString xml;
        xml_round_trip(*original, &from_xml, &xml);
        expect_same_condition(*original, from_xml);
        SCOPED_TRACE(s(xml));
    }
}

TEST(PresetCondition, XmlElementLayout)
{
    QObject parent;
    PresetConditionObj* text_cond = make(kSamples[1], &parent);
    // Replaces the sample's texts with short ones, one of them empty: it must still be written, as
    // an element with an empty v.
    text_cond->contains = {"a", ""};
    text_cond->not_contains = {"b"};
    PresetConditionObj* size_cond = make(kSamples[3], &parent);
    // List and match_case are filled in although a width condition has no use for them; the
    // expected element shows neither.
    size_cond->contains = {"not written"};
    size_cond->match_case = true;

    // The texts are compared exactly, so the order of attributes and elements counts: contains
    // entries come before the not_contains ones, and a condition without data elements closes
    // itself.
    struct Case {
        const PresetConditionObj* cond;
        const char* xml;
    } cases[] = {
        {text_cond,
            R"(<preset_condition mode="0" match_case="YES">)"
            R"(<preset_condition_data k="contains" v="a"/><preset_condition_data k="contains" v=""/>)"
            R"(<preset_condition_data k="not_contains" v="b"/></preset_condition>)"},
        {size_cond, R"(<preset_condition mode="2" compare_mode="5" ref_value="1920"/>)"},
    };
    for (const Case& c : cases) {
        QString xml;
        QXmlStreamWriter writer(&xml);
        c.cond->write_xml(writer);
        EXPECT_EQ(s(xml), c.xml);
    }
}

TEST(PresetCondition, XmlWritesUnknownStoredValuesAsZero)
{
    // A stored number outside the known range is replaced by 0 on writing. For the height row mode
    // 9 becomes ==, and the reference 5 is kept.
    struct Case {
        Type type;
        uint32_t mode;
        const char* xml;
        const char* printed;
    } cases[] = {
        // An unknown type reads back as a Filename condition without texts,
        // which holds for every source like the unknown type did.
        {Type(7), 3, R"(<preset_condition mode="0"/>)", "Unknown OrvexConditionalPreset_Type : 7"},
        {kHeight, 9, R"(<preset_condition mode="3" compare_mode="0" ref_value="5"/>)",
            "Unknown OrvexConditionalPreset_CompareMode : 9"},
    };
    for (const Case& c : cases) {
        PresetConditionObj cond(nullptr, c.type);
        cond.compare_mode = Mode(c.mode);
        cond.ref_value = 5;
        // The text must not reach the XML. Written beside mode 0 it would read back as a file name
        // condition asking for "x", and no longer hold for every source.
        cond.contains = {"x"};
        QString xml;
        QXmlStreamWriter writer(&xml);
        testing::internal::CaptureStdout();
        cond.write_xml(writer);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s(xml), c.xml);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
}

TEST(PresetCondition, XmlAttributesReadWithTheirDefaults)
{
    // A number that parses but is not a known type or mode is reported and becomes 0, as with
    // compare_mode 12. Text that is not a plain unsigned number becomes 0 without a message: " 2"
    // and "+3" are refused for the blank and the sign, and 4294967296 because it does not fit 32
    // bits.
    struct Case {
        const char* element;
        Type type;
        uint32_t mode;
        uint32_t ref;
        bool match_case;
        const char* printed;
    } cases[] = {
        {R"(<preset_condition mode="2" compare_mode="12" ref_value="1920"/>)", kWidth, 0, 1920, false,
            "Unknown OrvexConditionalPreset_CompareMode val : 12 (default equal)"},
        {R"(<preset_condition mode="7" match_case="YES"/>)", kFilename, 0, 0, true,
            "Unknown OrvexConditionalPreset_Type val : 7 (default filename)"},
        {R"(<preset_condition mode="3" compare_mode="5" ref_value="4294967295"/>)", kHeight, 5, 4294967295u, false,
            nullptr},
        // Every attribute is read whatever the type.
        {R"(<preset_condition mode="1" match_case="YES" compare_mode="4" ref_value="9"/>)", kExtension, 4, 9, true,
            nullptr},
        // Not unsigned decimal numbers, or absent: 0; match_case only "YES".
        {R"(<preset_condition/>)", kFilename, 0, 0, false, nullptr},
        {R"(<preset_condition mode="x" match_case="yes" compare_mode="-1" ref_value="-5"/>)", kFilename, 0, 0, false,
            nullptr},
        {R"(<preset_condition mode=" 2" compare_mode="+3" ref_value="4294967296"/>)", kFilename, 0, 0, false,
            nullptr},
        {R"(<preset_condition mode="" compare_mode="" ref_value="1e3" match_case=""/>)", kFilename, 0, 0, false,
            nullptr},
    };
    for (const Case& c : cases) {
        // Starts with values that differ from the defaults, so an expected 0 or false proves that
        // the reader overwrites the field. This is unlike the JSON reader, which leaves the mode
        // alone when its symbol is unknown.
        PresetConditionObj cond(nullptr, kHeight);
        cond.compare_mode = OrvexConditionalPreset_CompareMode_Greater;
        cond.ref_value = 77;
        cond.match_case = true;
        testing::internal::CaptureStdout();
        cond.read_xml_attributes(first_attributes(QString::fromUtf8(c.element)));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(cond.type, c.type) << c.element;
        EXPECT_EQ(uint32_t(cond.compare_mode), c.mode) << c.element;
        EXPECT_EQ(cond.ref_value, c.ref) << c.element;
        EXPECT_EQ(cond.match_case, c.match_case) << c.element;
        // A row without an expected message demands complete silence, not just the absence of a
        // known text.
        if (c.printed)
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        else
            EXPECT_EQ(out, "") << c.element;
    }
}

TEST(PresetCondition, XmlDataElementsFillTheLists)
{
    PresetConditionObj cond(nullptr, kFilename);
    settingstest::LogCapture log;
    // Entries are appended in the order read, and an empty v is a real entry. Keys are case
    // sensitive, so "Contains" is logged and its value dropped. An element lacking k or v adds
    // nothing.
    const char* elements[] = {
        R"(<preset_condition_data k="contains" v="a"/>)",
        R"(<preset_condition_data k="not_contains" v=""/>)",
        R"(<preset_condition_data k="contains" v=""/>)",
        R"(<preset_condition_data k="Contains" v="b"/>)",
        R"(<preset_condition_data k="contains"/>)",
        R"(<preset_condition_data v="c"/>)",
        R"(<preset_condition_data k="not_contains" v="d"/>)",
    };
    for (const char* e : elements)
        cond.add_data_from_xml(first_attributes(QString::fromUtf8(e)));
    EXPECT_EQ(cond.contains, QStringList({"a", ""}));
    EXPECT_EQ(cond.not_contains, QStringList({"", "d"}));
    EXPECT_TRUE(log.contains("Unknown key conditional : Contains"));
    // The one message is for "Contains"; the two incomplete elements are passed over without any.
    EXPECT_EQ(log.messages().size(), 1);
}

} // namespace
