/*
 * Checks how a naming rule turns a source folder into an output folder, and how that rule survives
 * copying, comparison and a trip through XML. The path helpers come first, because the folder
 * cases that follow depend on the same way of counting folders. Two local helpers stand in for the
 * surrounding document: one writes a rule inside an element, the other pulls the attributes out of
 * an element's text. Most tests walk a table of cases, building a fresh rule for each row so that
 * no row sees the values of the one before.
 */
#include "settings/setting_naming.h"

#include "settings_test_util.h"

#include <QDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <vector>

using settingstest::LogCapture;
using settingstest::printed;

namespace {

// Reads up to the first start element and returns its attributes. The reader is also at its end
// after a parse error, so malformed text ends the loop as well and gives an empty list.
QXmlStreamAttributes attributes_of(const QString& element)
{
    QXmlStreamReader reader(element);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes();
    }
    return {};
}

QString write_rule(const SettingNaming& naming)
{
    QString text;
    QXmlStreamWriter writer(&text);
    // The element has to be open before the rule writes its attributes, since QXmlStreamWriter
    // accepts attributes only directly after a start element. No document start is written, so the
    // text has no XML declaration and can be compared as a whole.
    writer.writeStartElement("naming_video_hap");
    naming.write_xml_attributes(writer);
    writer.writeEndElement();
    return text;
}

} // namespace

TEST(PathFolders, Split)
{
    struct Case {
        const char* path;
        QStringList parts;
    };
    // The root counts as a folder of its own, so "/Shows/Season1/Day2" has four parts. Repeated
    // and trailing slashes add none, and "." and ".." are resolved before the split:
    // "/Shows/./Season1/../Day2" leaves only "Shows" and "Day2" under the root. An empty path
    // gives an empty list, not the current folder.
    const std::vector<Case> cases = {
        {"/Shows/Season1/Day2", {"/", "Shows", "Season1", "Day2"}},
        {"/Shows/Season1/Day2/", {"/", "Shows", "Season1", "Day2"}},
        {"//Shows///Season1", {"/", "Shows", "Season1"}},
        {"/Shows/./Season1/../Day2", {"/", "Shows", "Day2"}},
        {"/", {"/"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_path_folders(c.path), c.parts) << c.path;

    // A relative path is taken from the current folder.
    QStringList expected = split_path_folders(QDir::currentPath());
    // The expected list is built from the current folder at run time, so the test does not depend
    // on where it is started.
    expected << "a" << "b";
    EXPECT_EQ(split_path_folders("a/b"), expected);
}

TEST(PathFolders, KeepAndDrop)
{
    struct Case {
        const char* path;
        uint32_t n;
        const char* kept;
        const char* dropped; // drop_first_folders(path, n)
    };
    // Both functions count the root as the first folder. Dropping 1 from "/Shows/Season1/Day2"
    // therefore removes only the root and gives the same text as dropping 0, while dropping 2 also
    // removes "Shows". Keeping 3 already gives the full path. A count above the number of folders
    // keeps everything or drops everything, and a path that is only the root gives an empty text
    // both ways.
    const std::vector<Case> cases = {
        {"/Shows/Season1/Day2", 0, "", "/Shows/Season1/Day2"},
        {"/Shows/Season1/Day2", 1, "/Day2", "/Shows/Season1/Day2"},
        {"/Shows/Season1/Day2", 2, "/Season1/Day2", "/Season1/Day2"},
        {"/Shows/Season1/Day2", 3, "/Shows/Season1/Day2", "/Day2"},
        {"/Shows/Season1/Day2", 9, "/Shows/Season1/Day2", ""},
        {"/", 1, "", ""},
        {"", 1, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keep_last_folders(c.path, c.n), c.kept) << c.path << " " << c.n;
        EXPECT_EQ(drop_first_folders(c.path, c.n), c.dropped) << c.path << " " << c.n;
    }
    // The second part may start with a slash or the first may end with one; either way a single
    // slash joins them.
    EXPECT_EQ(join_path("/Out", "/Season1/Day2"), "/Out/Season1/Day2");
    EXPECT_EQ(join_path("/Out/", "Day2"), "/Out/Day2");
}

TEST(SettingNaming, OutputFolder)
{
    struct Case {
        const char* what;
        uint32_t folder_mode;
        const char* custom;
        uint32_t keep_mode;
        uint32_t n;
        const char* result;
    };
    const char* source = "/Shows/Season1/Day2";
    // The custom folder is used only when the folder mode is 1 and the folder is not empty;
    // otherwise the source folder is the result. Hierarchy mode 1 appends the last n source
    // folders, mode 2 appends what is left after the first n. Here n does not count the root:
    // ignoring 1 gives "/Season1/Day2", which drop_first_folders returns for 2. With UINT32_MAX, a
    // 32-bit "n + 1" would wrap to 0 and bring the whole hierarchy back.
    const std::vector<Case> cases = {
        {"next to the source", 0, "/Out", 1, 2, "/Shows/Season1/Day2"},
        {"custom folder empty", 1, "", 1, 2, "/Shows/Season1/Day2"},
        {"custom folder alone", 1, "/Out", 0, 2, "/Out"},
        {"keep 2 parent folders", 1, "/Out", 1, 2, "/Out/Season1/Day2"},
        {"keep 0 parent folders", 1, "/Out", 1, 0, "/Out"},
        {"keep more folders than there are", 1, "/Out", 1, 10, "/Out/Shows/Season1/Day2"},
        {"ignore 1 root folder", 1, "/Out", 2, 1, "/Out/Season1/Day2"},
        {"ignore 0 root folders", 1, "/Out", 2, 0, "/Out/Shows/Season1/Day2"},
        {"ignore every folder", 1, "/Out", 2, 3, "/Out"},
        {"ignore more folders than there are", 1, "/Out", 2, 7, "/Out"},
        {"unknown hierarchy mode ignores root folders", 1, "/Out", 5, 1, "/Out/Season1/Day2"},
        {"ignore the largest count", 1, "/Out", 2, UINT32_MAX, "/Out"},
    };
    for (const Case& c : cases) {
        SettingNaming naming;
        naming.folder_mode = c.folder_mode;
        naming.custom_folder = c.custom;
        naming.keep_folder_hierarchy_mode = c.keep_mode;
        naming.nb_src_folders_to_keep_ignore = c.n;
        EXPECT_EQ(naming.output_folder(source), c.result) << c.what;
    }
}

TEST(SettingNaming, CopyAndEquality)
{
    SettingNaming a;
    a.folder_mode = 1;
    a.keep_folder_hierarchy_mode = 2;
    a.nb_src_folders_to_keep_ignore = 3;
    a.custom_folder = "/Out";
    a.naming_mask = "[src_name]";
    a.enabled_txt_replace = true;
    a.space_char_process = 2;
    a.force_upper_case = true;
    a.keep_versioning_at_end = true;
    SettingNamingSrcNameTxtReplace rule;
    rule.find = "x";
    a.set_txt_replace_items({&rule});
    ASSERT_EQ(a.txt_replace.size(), 1);
    // The rule keeps its own copies of the items and is their QObject parent, so the caller's
    // object on the stack stays the caller's.
    EXPECT_NE(a.txt_replace.first(), &rule);
    EXPECT_EQ(a.txt_replace.first()->parent(), &a);

    SettingNaming b(nullptr, a);
    EXPECT_TRUE(b.is_equal(a));
    // A copied rule must not share its items with the source: an edit in one would show up in the
    // other, and both would be deleted with their first parent.
    EXPECT_NE(b.txt_replace.first(), a.txt_replace.first());
    EXPECT_EQ(b.txt_replace.first()->parent(), &b);

    struct Change {
        const char* what;
        void (*apply)(SettingNaming&);
    };
    // Each entry alters one value of a fresh copy of "a", and that alone must break the equality.
    // The folder entry differs only in case, "/Out" against "/out". The replacement entry edits an
    // item in place, which works as a test only because the copy has items of its own.
    const std::vector<Change> changes = {
        {"folder mode", [](SettingNaming& n) { n.folder_mode = 0; }},
        {"hierarchy", [](SettingNaming& n) { n.keep_folder_hierarchy_mode = 1; }},
        {"count", [](SettingNaming& n) { n.nb_src_folders_to_keep_ignore = 4; }},
        {"folder case", [](SettingNaming& n) { n.custom_folder = "/out"; }},
        {"mask", [](SettingNaming& n) { n.naming_mask = "[src_name]_"; }},
        {"replace switch", [](SettingNaming& n) { n.enabled_txt_replace = false; }},
        {"space", [](SettingNaming& n) { n.space_char_process = 1; }},
        {"upper case", [](SettingNaming& n) { n.force_upper_case = false; }},
        {"versioning", [](SettingNaming& n) { n.keep_versioning_at_end = false; }},
        {"replacement", [](SettingNaming& n) { n.txt_replace.first()->find = "y"; }},
        {"no replacement", [](SettingNaming& n) { n.set_txt_replace_items({}); }},
    };
    for (const Change& c : changes) {
        SettingNaming changed(nullptr, a);
        c.apply(changed);
        EXPECT_FALSE(changed.is_equal(a)) << c.what;
    }

    // Setting a rule's own list again keeps its content.
    b.set_txt_replace_items(b.txt_replace);
    // The argument was the very list being replaced, so the new copies have to be made before the
    // old items go. Equality with "a" shows that the item with "x" came through.
    EXPECT_TRUE(b.is_equal(a));
}

TEST(SettingNaming, XmlAttributes)
{
    SettingNaming naming;
    naming.folder_mode = 1;
    naming.custom_folder = "/Out";
    naming.nb_src_folders_to_keep_ignore = 2;
    naming.keep_folder_hierarchy_mode = 1;
    naming.naming_mask = "[src_name]_[codec]";
    naming.enabled_txt_replace = true;
    naming.space_char_process = 2;
    naming.force_upper_case = false;
    naming.keep_versioning_at_end = true;
    // The first item leaves its replacement empty and its case switch at the default, the second
    // sets both, so the two show how defaults are written.
    SettingNamingSrcNameTxtReplace r1, r2;
    r1.find = "a";
    r2.find = "b";
    r2.replace = "c";
    r2.match_case = false;
    naming.set_txt_replace_items({&r1, &r2});

    const QString text = write_rule(naming);
    // The whole text is compared, so the order of the attributes counts too. Switches are written
    // as YES or NO, and an empty replacement text is left out: the item for "a" has no "replace"
    // attribute. The items follow as child elements inside the rule's element.
    EXPECT_EQ(text,
        R"(<naming_video_hap folder_mode="1" custom_folder="/Out" nb_src_folders_to_keep_ignore="2" )"
        R"(keep_folder_hierarchy_mode="1" naming_mask="[src_name]_[codec]" enabled_txt_replace="YES" )"
        R"(space_char_process="2" force_upper_case="NO" keep_versioning_at_end="YES">)"
        R"(<naming_txt_replace find="a" match_case="YES"/>)"
        R"(<naming_txt_replace find="b" replace="c" match_case="NO"/></naming_video_hap>)");

    // Read back the way a parameter-set reader does: attributes, then each child.
    SettingNaming back;
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The rule's own element carries its plain values; each other start element in this text
        // is one replacement item and is appended in document order.
        if (reader.name() == QLatin1String("naming_video_hap"))
            back.read_xml_attributes(reader.attributes());
        else
            back.add_txt_replace_from_xml(reader.attributes());
    }
    EXPECT_TRUE(back.is_equal(naming));
}

TEST(SettingNaming, XmlReaderDefaults)
{
    // Each value starts away from its default, so that a reset can be told from a value that was
    // left alone.
    SettingNaming naming;
    naming.folder_mode = 1;
    naming.custom_folder = "/Kept";
    naming.naming_mask = "kept";
    naming.nb_src_folders_to_keep_ignore = 5;
    naming.keep_folder_hierarchy_mode = 2;
    naming.space_char_process = 2;
    naming.enabled_txt_replace = true;
    naming.force_upper_case = true;
    naming.keep_versioning_at_end = true;
    naming.read_xml_attributes(attributes_of("<naming_audio_wav/>"));
    // A missing attribute has two outcomes. Folder mode, custom folder and mask keep what they
    // had, while the count, the two other modes and the switches go back to 0 or false.
    EXPECT_EQ(naming.folder_mode, 1u);
    EXPECT_EQ(naming.custom_folder, "/Kept");
    EXPECT_EQ(naming.naming_mask, "kept");
    EXPECT_EQ(naming.nb_src_folders_to_keep_ignore, 0u);
    EXPECT_EQ(naming.keep_folder_hierarchy_mode, 0u);
    EXPECT_EQ(naming.space_char_process, 0u);
    EXPECT_FALSE(naming.enabled_txt_replace);
    EXPECT_FALSE(naming.force_upper_case);
    EXPECT_FALSE(naming.keep_versioning_at_end);
}

TEST(SettingNaming, XmlReaderRefusals)
{
    struct Case {
        const char* element;
        uint32_t folder_mode, count, keep_mode, space;
        const char* printed;
        const char* logged;
    };
    // A refused folder mode keeps the former value 1, whereas a refused count, hierarchy mode or
    // space mode becomes 0. The number 2 is reported twice, once as an unknown value and once as
    // invalid, but "one" is not a number and gives only the second message. An empty text in a row
    // means that no message is looked for.
    const std::vector<Case> cases = {
        {R"(<n folder_mode="2"/>)", 1, 0, 0, 0, "Unknown SettingNaming_FolderMode val : 2",
            "Error : invalid folder mode : 2"},
        {R"(<n folder_mode="one"/>)", 1, 0, 0, 0, "", "Error : invalid folder mode : one"},
        {R"(<n folder_mode="0" nb_src_folders_to_keep_ignore="many"/>)", 0, 0, 0, 0, "", ""},
        {R"(<n keep_folder_hierarchy_mode="3" space_char_process="9"/>)", 1, 0, 0, 0,
            "Unknown Orvex_KeepFolderHierarchyMode val : 3 (default no)\nUnknown Orvex_SpaceCharProcess val : 9 (default no)",
            ""},
        {R"(<n keep_folder_hierarchy_mode="2" space_char_process="1" nb_src_folders_to_keep_ignore="4"/>)", 1, 4, 2, 1,
            "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        SettingNaming naming;
        naming.folder_mode = 1;
        // Starting from 7 shows that the count is reset even when its attribute is absent or
        // unreadable.
        naming.nb_src_folders_to_keep_ignore = 7;
        LogCapture log;
        naming.read_xml_attributes(attributes_of(c.element));
        // Printed or logged, each message is a line of the log sink.
        if (*c.printed) {
            // The search runs over the joined log because one row expects two messages on
            // consecutive lines.
            EXPECT_TRUE(log.joined().contains(c.printed)) << log.joined().toStdString();
        }
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << log.joined().toStdString();
        }
        EXPECT_EQ(naming.folder_mode, c.folder_mode);
        EXPECT_EQ(naming.nb_src_folders_to_keep_ignore, c.count);
        EXPECT_EQ(naming.keep_folder_hierarchy_mode, c.keep_mode);
        EXPECT_EQ(naming.space_char_process, c.space);
    }
}

TEST(SettingNaming, XmlWriterReplacesUnknownValues)
{
    SettingNaming naming;
    naming.folder_mode = 4;
    naming.keep_folder_hierarchy_mode = 3;
    naming.space_char_process = 7;
    QString text;
    // One line each, although the messages do not end their lines themselves.
    EXPECT_EQ(printed([&] { text = write_rule(naming); }),
        "Unknown SettingNaming_FolderMode : 4\nUnknown Orvex_KeepFolderHierarchyMode : 3\n"
        "Unknown Orvex_SpaceCharProcess__ReplaceByUnderscore : 7\n");
    const QXmlStreamAttributes attributes = attributes_of(text);
    EXPECT_EQ(attributes.value("folder_mode"), QLatin1String("1"));
    EXPECT_EQ(attributes.value("keep_folder_hierarchy_mode"), QLatin1String("0"));
    EXPECT_EQ(attributes.value("space_char_process"), QLatin1String("0"));
}

TEST(SettingNaming, EnumerationNames)
{
    EXPECT_EQ(keep_folder_hierarchy_mode_name(0), "No keep hierarchy");
    EXPECT_EQ(keep_folder_hierarchy_mode_name(1), "Keep parent folders");
    EXPECT_EQ(keep_folder_hierarchy_mode_name(2), "Ignore root folders");
    // A value past the last one gives an empty name.
    EXPECT_EQ(keep_folder_hierarchy_mode_name(3), "");
    EXPECT_EQ(space_char_process_name(0), "Keep space");
    EXPECT_EQ(space_char_process_name(1), "Remove space");
    EXPECT_EQ(space_char_process_name(2), "Replace Space by underscore");
    EXPECT_EQ(space_char_process_name(3), "");
}
