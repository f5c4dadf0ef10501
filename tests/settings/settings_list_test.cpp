/*
 * Checks how SettingsList loads, names, adds, removes, imports and exports presets. Lists given a
 * folder work on real XML files in a fresh temporary directory, while lists given a null path
 * start empty and hold the presets used for lookups, imports and exports. The helpers build input
 * documents and Setting objects, and the tests then compare the list, its `errors`, the captured
 * log and the bytes on disk. A return value alone is not enough here, because an operation may
 * report failure and still have added part of its input.
 */
#include "settings/settings_list.h"

#include "prefs_test_util.h"
#include "settings/save_file.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using settingstest::file_bytes;
using settingstest::FileSizeLimit;
using settingstest::fresh_dir;
using settingstest::LogCapture;
using settingstest::put_file;

namespace {

// The name goes into the attribute unescaped, so it must hold no quotes, `<` or `&`. The add test
// also uses the exact bytes as its reference for an untouched file.
QByteArray preset_document(const char* name, uint32_t chunks = 8)
{
    return QByteArray("<?xml version=\"1.0\"?>\n<root><setting><params k=\"name\" v=\"") + name
        + "\"/><params k=\"vid_chunks\" v=\"" + QByteArray::number(chunks) + "\"/></setting></root>\n";
}

// An export file: one `setting` element per (name, chunks), a null name
// writing no `name` element.
QByteArray export_document(std::initializer_list<std::pair<const char*, uint32_t>> presets)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<root>\n";
    for (const auto& [name, chunks] : presets) {
        xml += "<setting>";
        // Only a null pointer leaves the element out; "" would still write a `name` element with
        // an empty value.
        if (name)
            xml += QByteArray("<params k=\"name\" v=\"") + name + "\"/>";
        xml += "<params k=\"vid_chunks\" v=\"" + QByteArray::number(chunks) + "\"/></setting>\n";
    }
    return xml + "</root>\n";
}

// Callers pass `*named(...)`, which is destroyed at the end of that statement, so what a list
// holds afterwards cannot be this object.
std::unique_ptr<Setting> named(const char* name, uint32_t chunks = 8)
{
    auto s = std::make_unique<Setting>();
    s->name = QString::fromUtf8(name);
    s->vid_chunks = chunks;
    return s;
}

// Reads `presets` directly to show the stored order, which get_preset_names() hides by sorting and
// by passing over unnamed sets.
QStringList names_in_order(const SettingsList& list)
{
    QStringList names;
    for (const Setting* s : list.presets)
        names.append(s->name);
    return names;
}

// Every file and folder below `dir`, relative to it.
QStringList tree(const QString& dir)
{
    QStringList entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.toStdString()))
        entries.append(QString::fromStdString(std::filesystem::relative(e.path(), dir.toStdString()).string()));
    // Directory iteration has no defined order, so two snapshots can be compared only once sorted.
    entries.sort();
    return entries;
}

} // namespace

TEST(SettingsList, LoadsTheFolderInFileNameOrderAndSortsNamesWithoutCase)
{
    const QString dir = fresh_dir("settings_list/load");
    // Of these six entries only a.xml and B.XML end up in the list: the suffix is matched without
    // case, and the others are a wrong suffix, a dot file, a truncated document and a folder named
    // like a preset.
    put_file(dir + "/a.xml", preset_document("a"));
    put_file(dir + "/B.XML", preset_document("B"));
    put_file(dir + "/c.txt", preset_document("c"));
    put_file(dir + "/.hidden.xml", preset_document("hidden"));
    put_file(dir + "/broken.xml", "<root><setting>");
    QDir().mkpath(dir + "/d.xml");

    // The constructor does the loading, so the capture has to exist before the list to see its
    // messages.
    LogCapture log;
    SettingsList list(nullptr, dir);
    // Stored order follows the file names by character code, so "B" (0x42) precedes "a" (0x61);
    // the name getters below sort without case and turn this round.
    EXPECT_EQ(names_in_order(list), (QStringList{"B", "a"}));
    EXPECT_EQ(list.get_preset_names(), (QStringList{"a", "B"}));
    EXPECT_EQ(list.get_preset_names_for_combo(true), (QStringList{"Custom", "a", "B"}));
    EXPECT_EQ(list.get_preset_names_for_combo(false), (QStringList{"a", "B"}));
    EXPECT_EQ(list.get_preset_names_with_last_preset(), (QStringList{"Last preset", "a", "B"}));
    EXPECT_TRUE(log.contains("ERROR : fail to load : " + dir + "/broken.xml"));
    EXPECT_EQ(list_files_with_suffix(dir, {"txt"}), QStringList{dir + "/c.txt"});
}

TEST(SettingsList, FilesLargerThanTheLimitAreNotRead)
{
    const QString dir = fresh_dir("settings_list/too_large");
    // A preset that would load, padded by a comment past the limit.
    testsupport::write_padded_xml((dir + "/big.xml").toStdString(), preset_document("big").toStdString(), "\n",
                                  kMaxUserFileBytes + 1);
    put_file(dir + "/small.xml", preset_document("small"));

    LogCapture log;
    SettingsList folder(nullptr, dir);
    EXPECT_EQ(names_in_order(folder), QStringList{"small"});
    EXPECT_TRUE(log.contains("Can't read file : " + dir + "/big.xml : file too large : "));
    SettingsList imported(nullptr, QString());
    EXPECT_FALSE(imported.read_presets_file(dir + "/big.xml"));
    EXPECT_TRUE(imported.is_empty());
    // Confirms that the file really was one byte over the limit, so the two refusals above come
    // from its size, and that neither attempt changed it.
    EXPECT_EQ(QFileInfo(dir + "/big.xml").size(), kMaxUserFileBytes + 1);
    // fresh_dir() empties a folder only when a test starts, so the large file would otherwise stay
    // on disk after the run.
    QFile::remove(dir + "/big.xml");
}

TEST(SettingsList, FindingByExactName)
{
    SettingsList list(nullptr, QString());
    ASSERT_TRUE(list.add_preset(*named("Preset"), true));
    EXPECT_EQ(list.get_index_by_name("Preset"), 0);
    // Lookup respects case, although the sorted name lists ignore it.
    EXPECT_EQ(list.get_index_by_name("preset"), -1);
    EXPECT_EQ(list.get_index_by_name(""), -1);
    EXPECT_TRUE(list.contains_preset("Preset"));
    EXPECT_EQ(list.find_preset("x"), nullptr);

    // The return value tells whether a name is usable and `exists` whether it is taken, so a taken
    // name such as "Preset" still returns true.
    bool exists = true;
    LogCapture log;
    EXPECT_FALSE(list.check_preset_name("", &exists));
    EXPECT_TRUE(log.contains("Warning empty preset name"));
    EXPECT_TRUE(list.check_preset_name("Preset", &exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(list.check_preset_name("Other", &exists));
    EXPECT_FALSE(exists);
    // Path separators and a leading dot are refused because the name becomes a file name in the
    // preset folder.
    for (const char* bad : {"../x", "a/b", ".", "..", ".hidden"}) {
        EXPECT_FALSE(list.check_preset_name(bad, &exists)) << bad;
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid preset name : %1").arg(bad))) << bad;
    }

    // Same name and same default of 8 chunks as the stored preset, so it counts as unchanged until
    // one field differs.
    const auto same = named("Preset");
    EXPECT_TRUE(list.is_unchanged_preset(*same));
    same->vid_chunks = 2;
    EXPECT_FALSE(list.is_unchanged_preset(*same));
    EXPECT_FALSE(list.is_unchanged_preset(Setting()));

    SettingsList other(nullptr, QString());
    other.add_preset(*named("Other"), true);
    EXPECT_FALSE(list.contains_any_of(other));
    // One preset in common is enough; "Other" alone gave no match.
    other.add_preset(*named("Preset"), true);
    EXPECT_TRUE(list.contains_any_of(other));
}

TEST(SettingsList, AddingWithAndWithoutOverwrite)
{
    const QString dir = fresh_dir("settings_list/add");
    put_file(dir + "/Kept.xml", preset_document("Kept", 3));
    SettingsList list(nullptr, dir);
    // Taking the entry out of `presets` bypasses remove_preset(), which would delete Kept.xml as
    // well.
    list.presets.takeFirst()->deleteLater(); // the file stays, the list forgets it

    // Without overwrite an existing file wins, even when the list lacks it.
    ASSERT_TRUE(list.add_preset(*named("Kept", 9), false));
    // add_preset() returned true although nothing was added, so without overwrite success does not
    // mean that the list holds the preset. The file keeps its 3 chunks instead of 9.
    EXPECT_TRUE(list.is_empty());
    EXPECT_EQ(file_bytes(dir + "/Kept.xml"), preset_document("Kept", 3));

    ASSERT_TRUE(list.add_preset(*named("A", 2), true));
    ASSERT_TRUE(list.add_preset(*named("B", 2), true));
    ASSERT_TRUE(list.add_preset(*named("A", 5), true));
    // Overwriting drops the old entry and appends the new one, so A, B becomes B, A.
    EXPECT_EQ(names_in_order(list), (QStringList{"B", "A"}));
    EXPECT_EQ(list.find_preset("A")->vid_chunks, 5u);
    // The list is the QObject parent of its presets and so deletes them with itself.
    EXPECT_EQ(list.find_preset("A")->parent(), &list);
    // Loads the file on its own to show that the 5 chunks reached the disk and not just memory.
    Setting from_file;
    ASSERT_TRUE(from_file.load_preset_file(dir + "/A.xml"));
    EXPECT_EQ(from_file.vid_chunks, 5u);

    ASSERT_TRUE(list.remove_preset("A"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/A.xml"));
    EXPECT_EQ(names_in_order(list), QStringList{"B"});
}

TEST(SettingsList, AFailedWriteKeepsTheOldFileAndPreset)
{
    const QString dir = fresh_dir("settings_list/write_fail");
    SettingsList list(nullptr, dir);
    ASSERT_TRUE(list.add_preset(*named("P", 2), true));
    const QByteArray old_bytes = file_bytes(dir + "/P.xml");

    // Both start as the opposite of the expected result, and are asserted after the block, when
    // the size limit no longer applies.
    bool added = true;
    bool exported = true;
    {
        FileSizeLimit limit(64);
        added = list.add_preset(*named("P", 7), true);
        exported = list.write_presets_file(dir + "/export.vlr");
    }
    EXPECT_FALSE(added);
    EXPECT_FALSE(exported);
    // `errors` covers just the latest call: the add failed too, but the one message left is that
    // of the export.
    ASSERT_EQ(list.errors.size(), 1);
    EXPECT_TRUE(list.errors[0].startsWith("Fail to write file : " + dir + "/export.vlr : "));
    EXPECT_EQ(file_bytes(dir + "/P.xml"), old_bytes);
    EXPECT_EQ(list.find_preset("P")->vid_chunks, 2u);
    // A failed export leaves neither a partial export.vlr nor a visible temporary file.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"P.xml"});

    {
        FileSizeLimit limit(64);
        SettingsList other(nullptr, QString());
        other.add_preset(*named("P", 7), true);
        other.add_preset(*named("Q", 7), true);
        EXPECT_FALSE(list.import_presets(other));
    }
    // The import goes on after a preset fails: P and Q each give one error, in the order of the
    // source list.
    ASSERT_EQ(list.errors.size(), 2);
    EXPECT_TRUE(list.errors[0].startsWith("Fail to write file : " + dir + "/P.xml : ")) << list.errors[0].toStdString();
    EXPECT_EQ(file_bytes(dir + "/P.xml"), old_bytes);
    EXPECT_EQ(names_in_order(list), QStringList{"P"});
}

TEST(SettingsList, ExportFiles)
{
    const QString dir = fresh_dir("settings_list/export");
    const QString path = dir + "/Vantorel_Presets.vlr";

    SettingsList empty(nullptr, QString());
    ASSERT_TRUE(empty.write_presets_file(path));
    // An empty list is still a valid export with a bare root element.
    EXPECT_EQ(file_bytes(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root/>\n");

    // Duplicates keep the first; a set without name is kept, and the name
    // lists pass over it.
    put_file(path, export_document({{"X", 2}, {"Y", 3}, {"X", 4}, {nullptr, 5}}));
    SettingsList read(nullptr, QString());
    ASSERT_TRUE(read.read_presets_file(path));
    // Of the four sets the second X is dropped, which leaves X with 2 chunks, Y and the unnamed
    // one.
    EXPECT_EQ(names_in_order(read), (QStringList{"X", "Y", ""}));
    EXPECT_EQ(read.find_preset("X")->vid_chunks, 2u);
    LogCapture log;
    EXPECT_EQ(read.get_preset_names(), (QStringList{"X", "Y"}));
    EXPECT_TRUE(log.contains("Warning : custom preset in list"));

    // Written and read back.
    const auto rich = named("Rich");
    // Changes a plain setting and one in a nested object, so the is_equal() check after the round
    // trip covers both.
    rich->set_crop_mode(CropModeEffective_Multicrop);
    rich->naming_audio_wav->naming_mask = "[src_name]_audio";
    SettingsList out(nullptr, QString());
    out.add_preset(*rich, true);
    out.add_preset(*named("Plain"), true);
    ASSERT_TRUE(out.write_presets_file(path));
    SettingsList back(nullptr, QString());
    ASSERT_TRUE(back.read_presets_file(path));
    ASSERT_EQ(back.get_count(), 2);
    EXPECT_TRUE(back.find_preset("Rich")->is_equal(*rich));

    // An XML error keeps what came before it.
    put_file(path, export_document({{"First", 2}}).replace("</root>", "<setting><params k=\"name\" v=\"Cut\"/>"));
    SettingsList cut(nullptr, QString());
    // False does not mean an empty list: First was complete before the unclosed "Cut" set and
    // remains, while Cut is not added.
    EXPECT_FALSE(cut.read_presets_file(path));
    EXPECT_EQ(names_in_order(cut), QStringList{"First"});
    EXPECT_FALSE(cut.read_presets_file(dir + "/missing.vlr"));
}

TEST(SettingsList, NamesThatLeaveTheFolderAreRefused)
{
    const QString base = fresh_dir("settings_list/escape");
    // Two levels below `base`, so that "../victim" would reach presets/victim.xml and
    // "../../outside" would reach outside.xml, both of which exist.
    const QString dir = base + "/presets/inner";
    QDir().mkpath(dir);
    put_file(base + "/presets/victim.xml", "victim");
    put_file(base + "/outside.xml", "outside");
    const QString export_path = base + "/crafted.vlr";
    put_file(export_path, export_document({{"../../outside", 2}, {"../victim", 3}, {"Good", 4}}));
    // Taken once the export file is written, so that this file counts as already there.
    const QStringList before = tree(base);
    SettingsList imported(nullptr, QString());
    ASSERT_TRUE(imported.read_presets_file(export_path));
    // Reading an export accepts such names; they are refused when the presets are imported into a
    // list with a folder.
    ASSERT_EQ(imported.get_count(), 3);

    SettingsList list(nullptr, dir);
    // False reports the two refused names, yet Good is imported all the same.
    EXPECT_FALSE(list.import_presets(imported));
    EXPECT_EQ(list.errors,
              (QStringList{"Invalid preset name : ../../outside", "Invalid preset name : ../victim"}));
    EXPECT_EQ(names_in_order(list), QStringList{"Good"});
    EXPECT_FALSE(list.add_preset(*named("../../outside"), true));
    EXPECT_EQ(list.errors, QStringList{"Invalid preset name : ../../outside"});
    EXPECT_FALSE(list.remove_preset("../victim"));
    EXPECT_EQ(list.errors, QStringList{"Invalid preset name : ../victim"});

    QStringList after = tree(base);
    // Good.xml is the one file the import may create; without it both snapshots must match.
    after.removeAll("presets/inner/Good.xml");
    EXPECT_EQ(after, before);
    // The snapshots hold paths alone, so an overwritten file would show only in its contents.
    EXPECT_EQ(file_bytes(base + "/outside.xml"), "outside");
    EXPECT_EQ(file_bytes(base + "/presets/victim.xml"), "victim");
}
