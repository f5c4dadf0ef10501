/*
 * Checks a single find-and-replace rule and then the list class that loads and saves such rules as
 * JSON files. The rule tests cover applying it to a name, describing it, comparing lists and
 * writing it to JSON and XML and reading it back. The file tests go through read_file and
 * write_file, whose boolean result is always checked together with get_errors, since an import can
 * fail and still deliver some rules. Test files go into a directory obtained from fresh_dir, and
 * some cases depend on POSIX permissions.
 */
#include "settings/naming_txt_replace.h"

#include "settings/setting_naming.h"
#include "settings_test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using settingstest::fresh_dir;
using settingstest::LogCapture;

namespace {

// ASSERT_TRUE returns only from this helper, so after a failed open the calling test still goes
// on. The file is closed when `file` goes out of scope, so the bytes can be read as soon as the
// helper returns.
void write_text(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Skips tokens such as the document start until the first element. Malformed input also makes
// atEnd() true, so the loop ends and the result is an empty attribute list.
QXmlStreamAttributes attributes_of(const QString& element)
{
    QXmlStreamReader reader(element);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes();
    }
    return {};
}

} // namespace

// Matches are taken from left to right without overlap: "aa" in "aaa" is found once, which gives
// "Xa". An empty search text must leave the name alone, whereas a plain QString::replace would
// insert the replacement around every character. A slash in the replacement is kept at this level.
TEST(TxtReplace, Apply)
{
    struct Case {
        const char* find;
        const char* replace;
        bool match_case;
        const char* name;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"a", "", false, "Banana", "Bnn"},
        {"b", "", true, "Banana", "Banana"},
        {"b", "", false, "Banana", "anana"},
        {"an", "AN", true, "Banana", "BANANa"},
        {"aa", "X", true, "aaa", "Xa"},
        {"", "X", true, "Banana", "Banana"},
        {"a", "X", true, "", ""},
        {"_v", "-", true, "clip_v01_v02", "clip-01-02"},
        {" ", "/", true, "a b", "a/b"},
    };
    for (const Case& c : cases) {
        SettingNamingSrcNameTxtReplace rule;
        rule.find = c.find;
        rule.replace = c.replace;
        rule.match_case = c.match_case;
        EXPECT_EQ(rule.apply(c.name), c.result) << c.find << " in " << c.name;
    }
}

// An empty search text decides first, so a rule with only a replacement also reads "Do nothing",
// in line with what apply does.
TEST(TxtReplace, Description)
{
    struct Case {
        const char* find;
        const char* replace;
        const char* text;
    };
    for (const Case& c : {Case{"", "x", "Do nothing"}, Case{"", "", "Do nothing"}, Case{"ab", "", "Remove : 'ab'"},
             Case{"ab", "cd", "'ab' -> 'cd'"}}) {
        SettingNamingSrcNameTxtReplace rule;
        rule.find = c.find;
        rule.replace = c.replace;
        EXPECT_EQ(rule.get_description(), c.text);
    }
}

// Mode 1 removes spaces and mode 2 turns them into underscores. Mode 0 and the unknown mode 3 both
// give an empty rule, which changes nothing.
TEST(TxtReplace, SpaceCharacterRule)
{
    struct Case {
        uint32_t mode;
        const char* find;
        const char* replace;
        const char* applied; // to "my clip"
    };
    for (const Case& c : {Case{0, "", "", "my clip"}, Case{1, " ", "", "myclip"}, Case{2, " ", "_", "my_clip"},
             Case{3, "", "", "my clip"}}) {
        SettingNamingSrcNameTxtReplace rule;
        // Old values are set first to show that each mode overwrites both texts, including the
        // modes that do nothing; otherwise "x" and "y" would survive.
        rule.find = "x";
        rule.replace = "y";
        rule.set_from_space_char_mode(c.mode);
        EXPECT_EQ(rule.find, c.find) << c.mode;
        EXPECT_EQ(rule.replace, c.replace) << c.mode;
        EXPECT_EQ(rule.apply("my clip"), c.applied) << c.mode;
    }
}

TEST(TxtReplace, CopyKeepsTheSelection)
{
    SettingNamingSrcNameTxtReplace rule;
    rule.find = "a";
    rule.replace = "b";
    rule.match_case = false;
    rule.selected = true;
    QObject parent;
    // The copy belongs to `parent` and is deleted with it. The selection mark is copied too,
    // although list comparison ignores it.
    auto* copy = new SettingNamingSrcNameTxtReplace(&parent, rule);
    EXPECT_EQ(copy->find, "a");
    EXPECT_EQ(copy->replace, "b");
    EXPECT_FALSE(copy->match_case);
    EXPECT_TRUE(copy->selected);
    EXPECT_EQ(copy->parent(), &parent);
}

// Members with default values are left out: an empty replacement and match_case true are not
// written. QJsonObject keeps its keys sorted, so comparing the compact text is stable.
TEST(TxtReplace, Json)
{
    struct Case {
        const char* find;
        const char* replace;
        bool match_case;
        const char* json;
    };
    const std::vector<Case> cases = {
        {"x", "", true, R"({"find":"x"})"},
        {"x", "y", true, R"({"find":"x","replace":"y"})"},
        {"x", "", false, R"({"find":"x","match_case":false})"},
    };
    for (const Case& c : cases) {
        SettingNamingSrcNameTxtReplace rule;
        rule.find = c.find;
        rule.replace = c.replace;
        rule.match_case = c.match_case;
        const QJsonObject object = rule.write_json();
        EXPECT_EQ(QJsonDocument(object).toJson(QJsonDocument::Compact), QByteArray(c.json));
        SettingNamingSrcNameTxtReplace back;
        // Starting from different values shows that a member missing from the JSON is reset to its
        // default, not left as it was.
        back.replace = "old";
        back.match_case = !c.match_case;
        EXPECT_EQ(back.read_json(object), QString());
        EXPECT_EQ(back.find, c.find);
        EXPECT_EQ(back.replace, c.replace);
        EXPECT_EQ(back.match_case, c.match_case);
    }
}

// read_json returns an error text, and an empty string means success. Only "find" is required:
// with a wrong type there the rule keeps its old search text.
TEST(TxtReplace, JsonRefusals)
{
    SettingNamingSrcNameTxtReplace rule;
    rule.find = "kept";
    EXPECT_EQ(rule.read_json(QJsonValue(3)), "Invalid json data (expected Json object for item data)");
    LogCapture log;
    EXPECT_EQ(rule.read_json(QJsonDocument::fromJson(R"({"find":3,"replace":"r"})").object()),
        "invalid data for 'find'");
    EXPECT_TRUE(log.contains("Invalid json txt find : "));
    EXPECT_EQ(rule.find, "kept");
    // Wrong types of the optional members fall back to their defaults.
    EXPECT_EQ(rule.read_json(QJsonDocument::fromJson(R"({"find":"f","replace":5,"match_case":"no"})").object()), "");
    // The string "no" is not read as false: any non-boolean here falls back to the default, true.
    EXPECT_EQ(rule.replace, "");
    EXPECT_TRUE(rule.match_case);
}

// Unlike JSON, the XML form always writes match_case, as "YES" or "NO", and leaves out only an
// empty replacement. An empty search text is written too.
TEST(TxtReplace, XmlElement)
{
    struct Case {
        const char* find;
        const char* replace;
        bool match_case;
        const char* element;
    };
    const std::vector<Case> cases = {
        {"a", "", true, R"(<naming_txt_replace find="a" match_case="YES"/>)"},
        {"a", "b", false, R"(<naming_txt_replace find="a" replace="b" match_case="NO"/>)"},
        {"", "", true, R"(<naming_txt_replace find="" match_case="YES"/>)"},
    };
    for (const Case& c : cases) {
        SettingNamingSrcNameTxtReplace rule;
        rule.find = c.find;
        rule.replace = c.replace;
        rule.match_case = c.match_case;
        QString text;
        QXmlStreamWriter writer(&text);
        rule.write_xml(writer);
        EXPECT_EQ(text, c.element);
        SettingNamingSrcNameTxtReplace back;
        back.replace = "old";
        back.read_xml_attributes(attributes_of(text));
        EXPECT_EQ(back.find, c.find);
        EXPECT_EQ(back.replace, c.replace);
        EXPECT_EQ(back.match_case, c.match_case);
    }
    // A missing match_case reads as false here, the opposite of the JSON default, and lower-case
    // "yes" isn't accepted as "YES". Changing either would alter how stored elements are read.
    SettingNamingSrcNameTxtReplace without;
    without.read_xml_attributes(attributes_of(R"(<naming_txt_replace find="a"/>)"));
    EXPECT_FALSE(without.match_case);
    without.read_xml_attributes(attributes_of(R"(<naming_txt_replace find="a" match_case="yes"/>)"));
    EXPECT_FALSE(without.match_case);
}

// Two lists are equal when they have the same length and the same rules in the same order. Texts
// are compared exactly, so "A" differs from "a" and "1 " from "1"; the selection mark doesn't
// count.
TEST(TxtReplace, ListEquality)
{
    QObject owner;
    // Every rule belongs to `owner`, including those created inside the expectations below, so
    // none of them needs to be freed by hand.
    auto rule = [&owner](const char* find, const char* replace, bool match_case) {
        auto* r = new SettingNamingSrcNameTxtReplace(&owner);
        r->find = find;
        r->replace = replace;
        r->match_case = match_case;
        return r;
    };
    auto* a = rule("a", "1", true);
    auto* b = rule("b", "2", true);
    EXPECT_TRUE(are_txt_replace_lists_equal({a, b}, {rule("a", "1", true), rule("b", "2", true)}));
    EXPECT_FALSE(are_txt_replace_lists_equal({a, b}, {b, a}));
    EXPECT_FALSE(are_txt_replace_lists_equal({a}, {a, b}));
    EXPECT_FALSE(are_txt_replace_lists_equal({a}, {rule("A", "1", true)}));
    EXPECT_FALSE(are_txt_replace_lists_equal({a}, {rule("a", "1 ", true)}));
    EXPECT_FALSE(are_txt_replace_lists_equal({a}, {rule("a", "1", false)}));
    auto* selected = rule("a", "1", true);
    selected->selected = true;
    EXPECT_TRUE(are_txt_replace_lists_equal({a}, {selected}));
}

// `errors` lists the messages in the order they are reported, and `finds` holds the search texts
// of the rules that were loaded, which may be present even when `ok` is false.
struct ImportCase {
    const char* what;
    const char* file_name;
    const char* content; // nullptr: no file
    bool ok;
    QStringList errors;
    QStringList finds;
};

// The extension is checked first, is case-sensitive and is taken after the last dot; a wrong one
// is the only error reported. Bad items are skipped and named by their index from 0: with items a,
// 3 and c, the import fails naming item 1 but still delivers "a" and "c". The closing "Can't find
// valid data" message is added only when no rule was loaded.
TEST(TxtReplaceFile, Import)
{
    const QString dir = fresh_dir("txt_replace_import");
    const std::vector<ImportCase> cases = {
        {"good file", "rules.json", R"({"items":[{"find":"a"},{"find":" ","replace":"_","match_case":false}]})", true,
            {}, {"a", " "}},
        {"suffix in capitals", "rules.JSON", R"({"items":[{"find":"a"}]})", false,
            {"Unsupported file extension : JSON"}, {}},
        {"suffix after the last dot", "rules.json.txt", R"({"items":[{"find":"a"}]})", false,
            {"Unsupported file extension : txt"}, {}},
        {"missing file", "absent.json", nullptr, false, {"Fail to read json file", "Can't find valid data inside the file"},
            {}},
        {"empty items", "empty.json", R"({"items":[]})", false,
            {"Can't find valid items in json file", "Can't find valid data inside the file"}, {}},
        {"no items", "none.json", R"({"other":1})", false,
            {"Can't find valid items in json file", "Can't find valid data inside the file"}, {}},
        {"root is an array", "array.json", R"([{"find":"a"}])", false,
            {"Invalid root json object (expected object)", "Can't find valid data inside the file"}, {}},
        {"not json", "broken.json", "{items", false,
            {"Invalid root json object (expected object)", "Can't find valid data inside the file"}, {}},
        {"second item bad", "partly.json", R"({"items":[{"find":"a"},{"find":3},{"find":"c"}]})", false,
            {"Fail to read json data for item : 1: invalid data for 'find'"}, {"a", "c"}},
        {"only bad items", "bad.json", R"({"items":[7]})", false,
            {"Fail to read json data for item : 0: Invalid json data (expected Json object for item data)",
                "Can't find valid data inside the file"},
            {}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir + "/" + c.file_name;
        if (c.content)
            write_text(path, c.content);
        SettingNamingSrcNameTxtReplaceList list;
        EXPECT_EQ(list.read_file(path), c.ok);
        EXPECT_EQ(list.get_errors(), c.errors);
        QStringList finds;
        for (const SettingNamingSrcNameTxtReplace* rule : list.get_items()) {
            finds << rule->find;
            // Loaded rules are children of the list and are deleted with it, so a caller that
            // needs them longer has to copy them.
            EXPECT_EQ(rule->parent(), &list);
        }
        EXPECT_EQ(finds, c.finds);
    }
}

TEST(TxtReplaceFile, ExportAndImportBack)
{
    const QString dir = fresh_dir("txt_replace_export");
    QObject owner;
    QList<SettingNamingSrcNameTxtReplace*> rules;
    for (const char* find : {"a", "b", "c"}) {
        auto* rule = new SettingNamingSrcNameTxtReplace(&owner);
        rule->find = find;
        rule->replace = QString(find).toUpper();
        // Only "b" ignores case, so the file holds rules both with and without a written
        // match_case member.
        rule->match_case = find[0] != 'b';
        rules.append(rule);
    }
    SettingNamingSrcNameTxtReplaceList out;
    out.set_items(rules);
    const QString path = dir + "/Vantorel_SrcTextReplacement.json";
    ASSERT_TRUE(out.write_file(path));
    EXPECT_TRUE(out.get_errors().isEmpty());
    // The rules given for export stay the caller's.
    EXPECT_EQ(rules.first()->parent(), &owner);

    SettingNamingSrcNameTxtReplaceList in;
    ASSERT_TRUE(in.read_file(path));
    // This compares the order as well, so the export has to keep the rules in the order they were
    // given.
    EXPECT_TRUE(are_txt_replace_lists_equal(in.get_items(), rules));

    SettingNamingSrcNameTxtReplaceList wrong;
    wrong.set_items(rules);
    EXPECT_FALSE(wrong.write_file(dir + "/rules.xml"));
    EXPECT_EQ(wrong.get_errors(), QStringList{"Unsupported file extension : xml"});
    // The extension is refused before anything is created, so no empty file is left behind.
    EXPECT_FALSE(QFile::exists(dir + "/rules.xml"));
}

TEST(TxtReplaceFile, ExportFailureNamesThePathAndTheReason)
{
    const QString dir = fresh_dir("txt_replace_export_fail");
    SettingNamingSrcNameTxtReplaceList list;
    SettingNamingSrcNameTxtReplace rule;
    rule.find = "a";
    list.set_items({&rule});

    // write_file doesn't create missing folders; it fails with a single message that holds the
    // full path.
    const QString missing_folder = dir + "/no/such/folder/rules.json";
    EXPECT_FALSE(list.write_file(missing_folder));
    ASSERT_EQ(list.get_errors().size(), 1);
    EXPECT_TRUE(list.get_errors().first().contains(missing_folder)) << list.get_errors().first().toStdString();
    EXPECT_TRUE(list.get_errors().first().contains(QStringLiteral(" : "))) << list.get_errors().first().toStdString();

    // A read-only folder: the old file stays as it was.
    if (geteuid() != 0) {
        // Root is exempt from permission checks, so the write would succeed and the case would
        // prove nothing.
        const QString locked = dir + "/locked";
        ASSERT_TRUE(QDir().mkpath(locked));
        const QString path = locked + "/rules.json";
        write_text(path, "old");
        // Only the folder loses its write permission; rules.json itself stays writable.
        // Overwriting it in place would therefore still work, and the expected failure requires
        // the export to create a new file in the folder first, which is what keeps the old content
        // intact.
        ASSERT_EQ(chmod(locked.toLocal8Bit().constData(), 0555), 0);
        EXPECT_FALSE(list.write_file(path));
        // The permission is restored before the next ASSERT, which could leave the test early and
        // leave behind a folder whose contents can't be deleted.
        chmod(locked.toLocal8Bit().constData(), 0755);
        // The same list already failed once above, so a size of 1 also shows that a new write
        // drops the errors of the previous one.
        ASSERT_EQ(list.get_errors().size(), 1);
        EXPECT_TRUE(list.get_errors().first().contains(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("old"));
    }
}
