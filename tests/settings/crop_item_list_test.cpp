/*
 * Checks how crop items travel between memory and CSV or JSON files, and what is reported when
 * they cannot. Single-item tests feed one CSV line or JSON value to a CropItem and compare the
 * error text with the fields it left behind. File tests fill a CropItemList with add_item, write
 * it, inspect the raw bytes or the parsed document and read it into a second list. A false result
 * does not mean that nothing happened: usable items are still loaded or written while the others
 * are listed in errors.
 */
#include "settings/crop_item_list.h"

#include "settings_test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using settingstest::LogCapture;

namespace {

// Sets the fields directly and checks nothing, so tests can build items that the readers or
// writers refuse. The four values are x, y, width and height for OriginAndSize, and left, top,
// right and bottom for EdgesCrop.
CropItem* add_item(CropItemList& list, int32_t mode, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
    const QString& name, uint32_t transform = 0)
{
    auto* item = new CropItem(&list);
    item->mode = mode;
    item->crop_1 = v1;
    item->crop_2 = v2;
    item->crop_3 = v3;
    item->crop_4 = v4;
    item->name = name;
    item->transform = transform;
    list.items.append(item);
    return item;
}

// A failed ASSERT leaves only this helper; the calling test goes on and fails at its own checks.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Uses EXPECT because the fatal form cannot be used in a function that returns a value.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(CropItemCsv, ExportAndImportOfOneLine)
{
    const QString dir = settingstest::fresh_dir("crop_csv_line");
    const QString path = dir + QStringLiteral("/zones.csv");
    CropItemList out;
    add_item(out, OrvexCropMode_OriginAndSize, 0, 0, 1920, 1080, QStringLiteral("A"));
    ASSERT_TRUE(out.write_file(path)) << out.errors.join(QLatin1Char('\n')).toStdString();
    // The name is quoted, the transform column is written even when there is none, and the last
    // line has no line break.
    EXPECT_EQ(read_bytes(path), QByteArray("\"A\",origin_and_size,0,0,1920,1080,no_transform"));

    CropItemList in;
    ASSERT_TRUE(in.read_file(path));
    ASSERT_EQ(in.items.size(), 1);
    const CropItem& item = *in.items[0];
    EXPECT_EQ(item.name, QStringLiteral("A"));
    EXPECT_EQ(item.mode, OrvexCropMode_OriginAndSize);
    EXPECT_EQ(item.crop_1, 0u);
    EXPECT_EQ(item.crop_2, 0u);
    EXPECT_EQ(item.crop_3, 1920u);
    EXPECT_EQ(item.crop_4, 1080u);
    EXPECT_EQ(item.transform, 0u);
    // CSV has no colour column, so the item read back gets an opaque default.
    EXPECT_EQ(item.color.alpha(), 255);
    EXPECT_EQ(item.parent(), &in);
}

TEST(CropItemCsv, LineReader)
{
    // The fields are compared on failure too and show how far a line was taken in. With only five
    // columns nothing is stored and the name stays "Untitled"; with an unknown mode the name "A"
    // is already set.
    struct Case {
        const char* line;
        const char* error;
        const char* name;
        int32_t mode;
        uint32_t v4;
        uint32_t transform;
    };
    // Quotes may surround numbers as well, a missing transform column means none, and columns past
    // the seventh are ignored. 4294967296 is one more than 32 bits can hold. A height of 3 is
    // stored and then refused by the final check of the crop.
    const std::vector<Case> cases = {
        {"\"Wide\",edges_crop,1,2,3,4,flip_v", "", "Wide", OrvexCropMode_EdgesCrop, 4, 5},
        {"Bare,origin_and_size,0,0,64,48", "", "Bare", OrvexCropMode_OriginAndSize, 48, 0},
        {",edges_crop,0,0,0,0,90,extra,columns", "", "Untitled", OrvexCropMode_EdgesCrop, 0, 1},
        {"\"\",edges_crop,\"5\",0,0,\"7\",\"180\"", "", "Untitled", OrvexCropMode_EdgesCrop, 7, 2},
        {"\"Q,edges_crop,0,0,0,0", "", "Q", OrvexCropMode_EdgesCrop, 0, 0},
        {"A,edges_crop,0,0,0,0,", "unset 'transform_mode'", "A", OrvexCropMode_EdgesCrop, 0, 0},
        {"A,edges_crop,0,0,0,0,FLIP_H",
            "unknown 'transform_mode' (allowed values : 'no_transform', '90', '180', '270', 'flip_h', 'flip_v')",
            "A", OrvexCropMode_EdgesCrop, 0, 0},
        {"A,edges_crop,0,0,0", "not enough value found : 5 (expected at least 6)", "Untitled",
            OrvexCropMode_EdgesCrop, 0, 0},
        {"A,unknown,0,0,0,0",
            "unknown crop mode in column 2 (allowed values : 'origin_and_size', 'edges_crop')", "A",
            OrvexCropMode_EdgesCrop, 0, 0},
        {"A,Origin_And_Size,0,0,0,0",
            "unknown crop mode in column 2 (allowed values : 'origin_and_size', 'edges_crop')", "A",
            OrvexCropMode_EdgesCrop, 0, 0},
        {"A,origin_and_size,x,0,0,0", "invalid value in column 3 ('x')", "A", OrvexCropMode_OriginAndSize, 0, 0},
        {"A,origin_and_size,0,-1,0,0", "invalid value in column 4 ('-1')", "A", OrvexCropMode_OriginAndSize, 0, 0},
        {"A,origin_and_size,0,0,4294967296,0", "invalid value in column 5 ('4294967296')", "A",
            OrvexCropMode_OriginAndSize, 0, 0},
        {"A,origin_and_size,0,0,8,", "invalid value in column 6 ('')", "A", OrvexCropMode_OriginAndSize, 0, 0},
        {"A,origin_and_size,0,0,8,3", "invalid data for crop", "A", OrvexCropMode_OriginAndSize, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CropItem item;
        EXPECT_EQ(item.from_csv_line(QLatin1String(c.line)), QLatin1String(c.error));
        EXPECT_EQ(item.name, QLatin1String(c.name));
        EXPECT_EQ(item.mode, c.mode);
        EXPECT_EQ(item.crop_4, c.v4);
        EXPECT_EQ(item.transform, c.transform);
    }
}

TEST(CropItemCsv, LineEndsAndLineNumbers)
{
    const QString dir = settingstest::fresh_dir("crop_csv_files");
    // Reported line numbers start at 0 and count blank lines: A is 0, B is 2 and C is 4, hence the
    // errors for 2 and 4.
    const QByteArray lines[] = {"\"A\",edges_crop,1,0,0,0", "", "\"B\",edges_crop,2,0,0,0,bad", "",
        "\"C\",origin_and_size,0,0,3,9"};
    const char* line_ends[] = {"\n", "\r\n", "\r"};
    for (const char* end : line_ends) {
        // Line ends are invisible in test output, so the trace shows them as hex, such as 0d0a.
        SCOPED_TRACE(QByteArray(end).toHex().toStdString());
        QByteArray content;
        for (const QByteArray& line : lines)
            content += line + end;
        const QString path = dir + QStringLiteral("/lines.csv");
        write_bytes(path, content);
        CropItemList list;
        // The result is false because of the two bad lines, yet item A is loaded. The same
        // expectations hold for all three endings, so "\r\n" must count as one break.
        EXPECT_FALSE(list.read_file(path));
        ASSERT_EQ(list.items.size(), 1);
        EXPECT_EQ(list.items[0]->name, QStringLiteral("A"));
        EXPECT_EQ(list.errors,
            (QStringList{QStringLiteral("Fail to read csv data for line : 2 : unknown 'transform_mode' (allowed "
                                        "values : 'no_transform', '90', '180', '270', 'flip_h', 'flip_v')"),
                QStringLiteral("Fail to read csv data for line : 4 : invalid data for crop")}))
            << list.errors.join(QLatin1Char('\n')).toStdString();
    }
    // The text reader hands every line back with "\n".
    write_bytes(dir + QStringLiteral("/mixed.csv"), "a\r\nb\rc\n\nd");
    // Starts as true so that the call has to reset it on success.
    bool failed = true;
    EXPECT_EQ(CropItemList::open_text_file(dir + QStringLiteral("/mixed.csv"), failed), QStringLiteral("a\nb\nc\n\nd\n"));
    EXPECT_FALSE(failed);
}

TEST(CropItemCsv, Export)
{
    const QString dir = settingstest::fresh_dir("crop_csv_export");
    CropItemList list;
    add_item(list, OrvexCropMode_EdgesCrop, 1, 2, 3, 4, QStringLiteral("a,b"));
    add_item(list, OrvexCropMode_ScreenRatio, 0, 0, 16, 9, QString(), 3);
    add_item(list, OrvexCropMode_OriginAndSize, 5, 6, 7, 8, QStringLiteral("say \"hi\""));
    add_item(list, OrvexCropMode_OriginAndSize, 5, 6, 7, 8, QStringLiteral("two\nlines"));
    const QString path = dir + QStringLiteral("/out.csv");
    // False because three names are refused, although the one remaining line still reaches the
    // file. Export errors count items from 1, while import errors count from 0.
    EXPECT_FALSE(list.write_file(path));
    EXPECT_EQ(list.errors,
        (QStringList{QStringLiteral("Fail to write csv line for crop item 1 : Invalid name. (character ',' in crop "
                                    "name is not allowed for csv file)"),
            QStringLiteral("Fail to write csv line for crop item 3 : Invalid name. (character \" in crop name is "
                           "not allowed for csv file)"),
            QStringLiteral("Fail to write csv line for crop item 4 : Invalid name. (line break in crop name is not "
                           "allowed for csv file)")}));
    // The items CSV can carry are written; a screen-ratio item says "unknown"
    // and does not come back.
    EXPECT_EQ(read_bytes(path), QByteArray(",unknown,0,0,16,9,270"));
    CropItemList back;
    EXPECT_FALSE(back.read_file(path));
    // Only the last error is compared; it is added because no item was left after the unknown mode
    // was refused.
    EXPECT_EQ(back.errors.last(), QStringLiteral("Can't find valid crop data inside the file"));

    CropItemList refused;
    add_item(refused, OrvexCropMode_EdgesCrop, 0, 0, 0, 0, QStringLiteral("x,y"));
    EXPECT_FALSE(refused.write_file(dir + QStringLiteral("/none.csv")));
    EXPECT_EQ(refused.errors.last(), QStringLiteral("Fail to write csv : no valid csv line to write"));
    // With nothing to write the file is not even created, so no empty export is left behind.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/none.csv")));
    CropItemList empty;
    EXPECT_FALSE(empty.write_file(dir + QStringLiteral("/empty.csv")));
    EXPECT_EQ(empty.errors, QStringList{QStringLiteral("Fail to write csv : no valid csv line to write")});

    CropItemList good;
    add_item(good, OrvexCropMode_EdgesCrop, 0, 0, 0, 0, QStringLiteral("ok"));
    add_item(good, OrvexCropMode_EdgesCrop, 9, 9, 9, 9, QStringLiteral("ok2"), 1);
    EXPECT_FALSE(good.write_file(dir + QStringLiteral("/no/such/dir/out.csv")));
    ASSERT_EQ(good.errors.size(), 1);
    EXPECT_TRUE(good.errors[0].startsWith(QStringLiteral("Fail to write csv : Fail to open file for writing")));
    ASSERT_TRUE(good.write_file(path));
    // Line breaks stand between the lines only, not after the last one.
    EXPECT_EQ(read_bytes(path), QByteArray("\"ok\",edges_crop,0,0,0,0,no_transform\n\"ok2\",edges_crop,9,9,9,9,90"));
}

TEST(CropItemJson, ItemReader)
{
    struct Case {
        const char* json;
        const char* error;
        const char* log; // debug line expected, or ""
    };
    // The second and third rows are read again by index after the loop, so new rows belong at the
    // end.
    const std::vector<Case> cases = {
        {R"({"name":"Z","mode":"origin_and_size","x":1,"y":2,"w":4,"h":4,"transform_mode":"flip_h"})", "", ""},
        {R"({"name":"","mode":"edges_crop","left":0,"top":0,"right":0,"bottom":4294967295})", "", ""},
        {R"({"name":"F","mode":"edges_crop","left":1.5,"top":0,"right":0,"bottom":0,"transform_mode":7})", "", ""},
        {R"([1])", "Invalid json data (expected Json object for crop item data)", ""},
        {R"({"mode":"edges_crop"})", "invalid data for crop 'name'", ""},
        {R"({"name":3})", "invalid data for crop 'name'", ""},
        {R"({"name":"A","mode":2})", "invalid data for crop 'mode'", "Invalid json crop mode : "},
        {R"({"name":"A","mode":"screen_ratio"})",
            "unknown crop 'mode' (allowed values : 'origin_and_size', 'edges_crop')",
            "Invalid json crop mode val : screen_ratio"},
        {R"({"name":"A","mode":"origin_and_size","x":"0","y":0,"w":8,"h":8})", "invalid crop 'x' value",
            "Invalid json crop x val : "},
        {R"({"name":"A","mode":"origin_and_size","x":0,"y":0,"w":8})", "invalid crop 'h' value",
            "Invalid json crop h val : "},
        {R"({"name":"A","mode":"origin_and_size","x":0,"y":0,"w":2,"h":8})", "invalid data for crop",
            "Invalid json values (invalid crop item : "},
        {R"({"name":"A","mode":"edges_crop","left":-1,"top":0,"right":0,"bottom":0})", "invalid crop 'left' value",
            "Invalid json crop left val : "},
        {R"({"name":"A","mode":"edges_crop","left":0,"top":-0.5,"right":0,"bottom":0})", "", ""},
        {R"({"name":"A","mode":"edges_crop","left":0,"top":4294967296,"right":0,"bottom":0})",
            "invalid crop 'top' value", "Invalid json crop top val : "},
        {R"({"name":"A","mode":"edges_crop","left":0,"top":0,"right":1e300,"bottom":0})",
            "invalid crop 'right' value", ""},
        {R"({"name":"A","mode":"edges_crop","left":0,"top":0,"right":0,"bottom":null})",
            "invalid crop 'bottom' value", ""},
        {R"({"name":"A","mode":"edges_crop","left":0,"top":0,"right":0,"bottom":0,"transform_mode":""})",
            "unset 'transform_mode'", ""},
    };
    // The accepted range runs from 0 to 4294967295. The next number up and -1 are refused, but
    // -0.5 passes. Unlike CSV, a missing name is an error here, while an empty one is accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(c.json));
        // A QJsonDocument has either an object or an array as its root, so these two cases cover
        // every row.
        const QJsonValue value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        CropItem item;
        LogCapture log;
        EXPECT_EQ(item.read_json(value), QLatin1String(c.error));
        if (*c.log) {
            EXPECT_TRUE(log.contains(QLatin1String(c.log))) << log.joined().toStdString();
        }
    }
    CropItem fractional;
    ASSERT_TRUE(fractional.read_json(QJsonDocument::fromJson(QByteArray(cases[2].json)).object()).isEmpty());
    // 1.5 lies within the range but is not a whole number, so it is accepted and stored as 0. The
    // numeric transform_mode of the same row is likewise ignored.
    EXPECT_EQ(fractional.crop_1, 0u);
    EXPECT_EQ(fractional.transform, 0u);
    CropItem widest;
    ASSERT_TRUE(widest.read_json(QJsonDocument::fromJson(QByteArray(cases[1].json)).object()).isEmpty());
    EXPECT_EQ(widest.crop_4, 4294967295u);
    // An empty JSON name stays empty; CSV import turns it into "Untitled".
    EXPECT_EQ(widest.name, QString());
}

TEST(CropItemJson, FileRoundTripAndErrors)
{
    const QString dir = settingstest::fresh_dir("crop_json_files");
    CropItemList out;
    add_item(out, OrvexCropMode_OriginAndSize, 10, 20, 640, 360, QStringLiteral("Left"), 1);
    add_item(out, OrvexCropMode_EdgesCrop, 0, 4, 8, 12, QStringLiteral("Right"));
    add_item(out, OrvexCropMode_ScreenRatio, 0, 0, 4, 3, QStringLiteral("Screen"));
    const QString path = dir + QStringLiteral("/zones.json");
    ASSERT_TRUE(out.write_file(path));
    const QJsonObject root = QJsonDocument::fromJson(read_bytes(path)).object();
    const QJsonArray items = root.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].toObject(),
        QJsonDocument::fromJson(R"({"name":"Left","mode":"origin_and_size","x":10,"y":20,"w":640,"h":360,)"
                                R"("transform_mode":"90"})")
            .object());
    // A screen-ratio item is still exported, with mode "unknown" and the edge keys. The import
    // below refuses it as item 2 and keeps the other two.
    EXPECT_EQ(items[2].toObject().value(QStringLiteral("mode")), QStringLiteral("unknown"));
    EXPECT_TRUE(items[2].toObject().contains(QStringLiteral("right")));

    CropItemList in;
    EXPECT_FALSE(in.read_file(path));
    EXPECT_EQ(in.errors,
        QStringList{QStringLiteral("Fail to read json data for item : 2: unknown crop 'mode' (allowed values : "
                                   "'origin_and_size', 'edges_crop')")});
    ASSERT_EQ(in.items.size(), 2);
    EXPECT_EQ(in.items[0]->transform, 1u);
    EXPECT_EQ(in.items[1]->crop_4, 12u);

    struct Case {
        const char* file;
        // A null array differs from an empty one: it makes the loop skip creating the file, so the
        // missing-file errors can be tested.
        QByteArray content; // null: no file
        QStringList errors;
    };
    const std::vector<Case> cases = {
        {"empty.json", "{\"items\":[]}",
            {QStringLiteral("Can't find valid crop items in json file"),
                QStringLiteral("Can't find valid crop data inside the file")}},
        {"array.json", "[]",
            {QStringLiteral("Invalid root json object (expected object)"),
                QStringLiteral("Can't find valid crop data inside the file")}},
        {"broken.json", "{\"items\":[",
            {QStringLiteral("Invalid root json object (expected object)"),
                QStringLiteral("Can't find valid crop data inside the file")}},
        {"missing.json", QByteArray(),
            {QStringLiteral("Fail to read json file"), QStringLiteral("Can't find valid crop data inside the file")}},
        {"missing.csv", QByteArray(),
            {QStringLiteral("Fail to read csv file : Invalid filepath"),
                QStringLiteral("Can't find valid crop data inside the file")}},
        {"zones.JSON", "{}", {QStringLiteral("Unsupported file extension : JSON")}},
        {"zones.txt", "{}", {QStringLiteral("Unsupported file extension : txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = dir + QLatin1Char('/') + QLatin1String(c.file);
        if (!c.content.isNull())
            write_bytes(file, c.content);
        CropItemList list;
        EXPECT_FALSE(list.read_file(file));
        EXPECT_EQ(list.errors, c.errors) << list.errors.join(QLatin1Char('\n')).toStdString();
    }

    // Export failures are reported, never taken for success.
    EXPECT_FALSE(out.write_file(dir + QStringLiteral("/no/such/dir/zones.json")));
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errors[0].startsWith(QStringLiteral("Fail to write json : ") + dir)) << out.errors[0].toStdString();
    EXPECT_FALSE(out.write_file(dir + QStringLiteral("/zones.xml")));
    // The exact comparison also shows that the error of the previous failed write has been
    // cleared.
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Unsupported file extension : xml")});
}

TEST(CropItemList, SetItemsCopies)
{
    CropItemList source;
    add_item(source, OrvexCropMode_OriginAndSize, 1, 2, 30, 40, QStringLiteral("A"), 2)->crop_1_eval_str
        = QStringLiteral("1");
    CropItemList list;
    list.set_items(source.items);
    ASSERT_EQ(list.items.size(), 1);
    // Equal content in different objects, owned by the receiving list.
    EXPECT_NE(list.items[0], source.items[0]);
    EXPECT_EQ(list.items[0]->parent(), &list);
    EXPECT_TRUE(are_crop_item_lists_equal(list.items, source.items));
    // A leading quote is removed, and a trailing one only if there was a leading one, so a name
    // ending in a quote stays unchanged. At most one is taken from each end: doubled quotes around
    // a keep their inner pair.
    EXPECT_EQ(strip_csv_quotes(QStringLiteral("\"\"")), QString());
    EXPECT_EQ(strip_csv_quotes(QStringLiteral("\"")), QString());
    EXPECT_EQ(strip_csv_quotes(QStringLiteral("a\"")), QStringLiteral("a\""));
    EXPECT_EQ(strip_csv_quotes(QStringLiteral("\"\"a\"\"")), QStringLiteral("\"a\""));
}
