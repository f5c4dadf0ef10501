/*
 * Pins the behaviour of CropItem and of the free functions that compare, name and describe crops.
 * Most tests build an item through make_item, run one operation and compare the result field by
 * field, often from a table of cases. The XML tests pass an item through write_element and
 * attributes_of and then into read_xml_attributes, so the writer, the reader and the list
 * comparison are checked against each other. The description tests fill a CropScaleParams from an
 * item and evaluate it before asking for text. Messages are part of the contract too: printed and
 * LogCapture collect them around the call under test.
 */
#include "settings/crop_item.h"

#include "filters/rotate_flip_filter.h"
#include "settings_test_util.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using settingstest::LogCapture;
using settingstest::printed;

namespace {

// The four values change meaning with the mode: left, top, right, bottom for an edges crop; x, y,
// width, height for origin and size; for a screen ratio the last two are the ratio's width and
// height. Name, colour, selection and the expression texts stay at the constructor's defaults.
std::unique_ptr<CropItem> make_item(int32_t mode, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
    uint32_t transform = 0)
{
    auto item = std::make_unique<CropItem>();
    item->mode = mode;
    item->crop_1 = v1;
    item->crop_2 = v2;
    item->crop_3 = v3;
    item->crop_4 = v4;
    item->transform = transform;
    return item;
}

// No document start is written here, so the string holds what write_xml emits and nothing around
// it.
QString write_element(const CropItem& item)
{
    QString text;
    QXmlStreamWriter writer(&text);
    item.write_xml(writer);
    return text;
}

QXmlStreamAttributes attributes_of(const QString& element)
{
    // The first token is the start of the document, hence the loop up to the first element. A
    // parse error also makes atEnd() true, so malformed text ends the loop instead of hanging it.
    QXmlStreamReader reader(element);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes();
    }
    // A non-fatal failure: the test is marked failed but goes on with an empty attribute list.
    ADD_FAILURE() << "no element in " << element.toStdString();
    return {};
}

// Keeps document order, so a comparison pins the order the writer uses as well as which optional
// attributes it leaves out.
QStringList attribute_names(const QXmlStreamAttributes& attributes)
{
    QStringList names;
    for (const QXmlStreamAttribute& a : attributes)
        names.append(a.name().toString());
    return names;
}

} // namespace

TEST(CropItem, Defaults)
{
    const CropItem item;
    EXPECT_EQ(item.mode, OrvexCropMode_EdgesCrop);
    EXPECT_EQ(item.transform, 0u);
    EXPECT_EQ(item.crop_1 + item.crop_2 + item.crop_3 + item.crop_4, 0u);
    EXPECT_EQ(item.name, "Untitled");
    // QColor equality includes alpha, so the default has to be opaque red.
    EXPECT_EQ(item.color, QColor(Qt::red));
    EXPECT_FALSE(item.selected);
    EXPECT_FALSE(item.has_transform());
}

TEST(CropItem, CopyTakesEveryValue)
{
    auto source = make_item(OrvexCropMode_OriginAndSize, 1, 2, 3, 4, filters::RotateFlip_FlipV);
    source->crop_1_eval_str = "a";
    source->crop_4_eval_str = "d";
    source->name = "Left screen";
    source->color = {1, 2, 3, 4};
    source->selected = true;
    QObject parent;
    // The copy belongs to the QObject on the stack, which deletes it at the end of the test, so it
    // must not be deleted by hand or put in a smart pointer.
    auto* copy = new CropItem(&parent, *source);
    EXPECT_EQ(copy->parent(), &parent);
    EXPECT_TRUE(are_crop_item_lists_equal({copy}, {source.get()}));
    // Needs its own check because are_crop_item_lists_equal ignores the selected flag.
    EXPECT_TRUE(copy->selected);
    EXPECT_EQ(copy->color.alpha(), 4);
}

TEST(CropItem, ValidSize)
{
    struct Case {
        int32_t mode;
        uint32_t w, h;
        bool valid;
    };
    // The minimum is 4 in each direction and applies to origin and size only: 3x100 and 100x3
    // fail, 4x4 passes. The other modes pass with 0x0, even the unknown mode 7.
    for (const Case& c : {Case{OrvexCropMode_EdgesCrop, 0, 0, true}, Case{OrvexCropMode_OriginAndSize, 3, 100, false},
             Case{OrvexCropMode_OriginAndSize, 100, 3, false}, Case{OrvexCropMode_OriginAndSize, 4, 4, true},
             Case{OrvexCropMode_ScreenRatio, 0, 0, true}, Case{7, 0, 0, true}}) {
        auto item = make_item(c.mode, 0, 0, c.w, c.h);
        EXPECT_EQ(item->has_valid_size(), c.valid) << c.mode << " " << c.w << "x" << c.h;
        // The literals are the stored mode numbers: 1 is origin and size, 2 is edges crop.
        EXPECT_EQ(item->is_origin_size_or_edges(), c.mode == 1 || c.mode == 2);
    }
}

TEST(CropItem, Resets)
{
    // The three resets run one after another on the same item, so each step starts from what the
    // previous one left behind.
    auto item = make_item(OrvexCropMode_EdgesCrop, 5, 6, 7, 8, filters::RotateFlip_Rotate90);
    item->crop_2_eval_str = "6";
    item->name = "Kept";
    item->color = {0, 0, 255, 255};
    item->selected = true;

    item->reset_to_origin_and_size();
    EXPECT_EQ(item->mode, OrvexCropMode_OriginAndSize);
    EXPECT_EQ(item->transform, 0u);
    EXPECT_EQ(item->crop_1, 0u);
    EXPECT_EQ(item->crop_2, 0u);
    EXPECT_EQ(item->crop_3, 1920u);
    EXPECT_EQ(item->crop_4, 1080u);
    // This reset replaces the numbers but keeps the expression texts.
    EXPECT_EQ(item->crop_2_eval_str, "6");

    // The previous reset cleared the transform; it is set again so that the next reset has
    // something to clear.
    item->transform = filters::RotateFlip_Rotate90;
    item->reset_to_edges_crop();
    EXPECT_EQ(item->mode, OrvexCropMode_EdgesCrop);
    EXPECT_EQ(item->transform, 0u);
    EXPECT_EQ(item->crop_3, 0u);
    EXPECT_EQ(item->crop_4, 0u);
    EXPECT_EQ(item->crop_2_eval_str, "6");

    item->reset_to_screen_ratio();
    EXPECT_EQ(item->mode, OrvexCropMode_ScreenRatio);
    EXPECT_EQ(item->crop_3, 1920u);
    EXPECT_EQ(item->crop_4, 1080u);
    // Unlike the two resets before it, the screen-ratio reset drops the expression texts. The text
    // has survived until here, so this step must be the one that clears it.
    EXPECT_TRUE(item->crop_2_eval_str.isEmpty());

    // Name, colour and selection identify the item rather than its geometry, and they outlive all
    // three resets.
    EXPECT_EQ(item->name, "Kept");
    EXPECT_EQ(item->color, QColor(Qt::blue));
    EXPECT_TRUE(item->selected);
}

TEST(CropItem, SetFromEdges)
{
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t left, top, right, bottom;
        uint32_t v1, v2, v3, v4;
    };
    // For an item that is not an edges crop, the size is the picture minus both edges: 1920 - 10 -
    // 30 = 1880 and 1080 - 20 - 40 = 1020. When the edges exceed the picture, as with 100 + 2000
    // against 1920, the width becomes 4 instead of wrapping below zero, while the height is still
    // computed normally as 1080 - 50 = 1030. An edges item takes the four numbers unchanged,
    // without that limit.
    const std::vector<Case> cases = {
        {"origin item, right edge beyond the picture", OrvexCropMode_OriginAndSize, 100, 50, 2000, 0, 100, 50, 4,
            1030},
        {"origin item", OrvexCropMode_OriginAndSize, 10, 20, 30, 40, 10, 20, 1880, 1020},
        {"origin item left with exactly 4", OrvexCropMode_OriginAndSize, 0, 0, 1916, 1076, 0, 0, 4, 4},
        {"edges item copies", OrvexCropMode_EdgesCrop, 100, 50, 2000, 0, 100, 50, 2000, 0},
        {"screen-ratio item takes an origin and a size", OrvexCropMode_ScreenRatio, 10, 20, 30, 40, 10, 20, 1880,
            1020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from ones makes a value that set_from_edges forgets to write show up, as none
        // of the cases expects a 1.
        auto item = make_item(c.mode, 1, 1, 1, 1);
        auto edges = make_item(OrvexCropMode_EdgesCrop, c.left, c.top, c.right, c.bottom);
        // The receiving item's own mode picks the conversion and is left as it was; the argument
        // supplies only the edges.
        item->set_from_edges(*edges, 1920, 1080);
        EXPECT_EQ(item->mode, c.mode);
        EXPECT_EQ(item->crop_1, c.v1);
        EXPECT_EQ(item->crop_2, c.v2);
        EXPECT_EQ(item->crop_3, c.v3);
        EXPECT_EQ(item->crop_4, c.v4);
    }
}

TEST(CropItem, DefaultUniqueName)
{
    struct Case {
        QStringList taken;
        const char* expected;
    };
    QStringList first_nine;
    // The literal zero in the pattern gives two digits only up to 9, which is why the longer list
    // below pads with arg() instead.
    for (int i = 1; i <= 9; ++i)
        first_nine << QStringLiteral("Crop0%1").arg(i);
    QStringList first_99;
    // Field width 2, base 10 and a zero as fill give Crop01 to Crop99.
    for (int i = 1; i <= 99; ++i)
        first_99 << QStringLiteral("Crop%1").arg(i, 2, 10, QLatin1Char('0'));
    // The lowest free number wins, so a gap is filled before the list is extended: 01 and 03 taken
    // gives 02. Only an exact match blocks a name; "crop01" and "Crop1" both leave Crop01 free.
    // Two digits are a minimum, not a limit, so 99 taken names lead to Crop100.
    const std::vector<Case> cases = {
        {{}, "Crop01"},
        {{"Crop01", "Crop03"}, "Crop02"},
        {{"crop01"}, "Crop01"},
        {{"Crop1"}, "Crop01"},
        {first_nine, "Crop10"},
        {first_99, "Crop100"},
    };
    for (const Case& c : cases) {
        // Created anew for each case, it deletes that case's items at the end of the pass; the
        // list holds plain pointers and owns nothing.
        QObject owner;
        QList<CropItem*> items;
        for (const QString& name : c.taken) {
            items.append(new CropItem(&owner));
            items.last()->name = name;
        }
        CropItem item;
        item.set_default_unique_name(items);
        EXPECT_EQ(item.name, c.expected) << c.taken.join(",").toStdString();
    }
}

TEST(CropItem, RandomColourIsOpaqueAndNotTheDefault)
{
    CropItem item;
    item.set_random_color();
    // The XML form has no alpha attribute and reading yields 255, so an opaque colour is one that
    // survives saving and loading.
    EXPECT_EQ(item.color.alpha(), 255);
    EXPECT_NE(item.color, QColor(Qt::red));
}

TEST(CropItem, FillCropScaleParams)
{
    struct Case {
        int32_t mode;
        uint32_t left, top, right, bottom, crop_w, crop_h, screen_w, screen_h;
    };
    // 99 marks a field that the mode must leave untouched. Left and top are filled for every mode,
    // while values 3 and 4 go to right and bottom, to the crop size or to the screen size
    // depending on the mode. Mode 9 still passes on mode, transform, left and top, but places
    // values 3 and 4 nowhere.
    const std::vector<Case> cases = {
        {OrvexCropMode_OriginAndSize, 1, 2, 99, 99, 3, 4, 99, 99},
        {OrvexCropMode_EdgesCrop, 1, 2, 3, 4, 99, 99, 99, 99},
        {OrvexCropMode_ScreenRatio, 1, 2, 99, 99, 99, 99, 3, 4},
        {9, 1, 2, 99, 99, 99, 99, 99, 99},
    };
    for (const Case& c : cases) {
        auto item = make_item(c.mode, 1, 2, 3, 4, filters::RotateFlip_Rotate180);
        CropScaleParams p;
        p.init();
        // The markers have to come after init(), which could otherwise overwrite them.
        p.right = p.bottom = p.crop_width = p.crop_height = p.screen_width = p.screen_height = 99;
        LogCapture log;
        item->fill_crop_scale_params(p);
        // The message must appear for the unknown mode and must be absent for the three known
        // ones.
        EXPECT_EQ(log.contains("Invalid crop mode, edit crop scale"), c.mode == 9);
        EXPECT_EQ(p.crop_mode, c.mode);
        EXPECT_EQ(p.transform, uint32_t(filters::RotateFlip_Rotate180));
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.right, c.right) << c.mode;
        EXPECT_EQ(p.bottom, c.bottom) << c.mode;
        EXPECT_EQ(p.crop_width, c.crop_w) << c.mode;
        EXPECT_EQ(p.crop_height, c.crop_h) << c.mode;
        EXPECT_EQ(p.screen_width, c.screen_w) << c.mode;
        EXPECT_EQ(p.screen_height, c.screen_h) << c.mode;
    }
}

TEST(CropItem, DescriptionAndDebugText)
{
    struct Case {
        int32_t mode;
        uint32_t transform;
        bool selected;
        const char* description;
        const char* debug;
    };
    // The description of a screen-ratio item uses the same X, Y, Width, Height wording as origin
    // and size, while its debug text shows only values 3 and 4. The transform appears in the debug
    // text alone, as its key (4 gives flip_h), and is left out when it is 0.
    const std::vector<Case> cases = {
        {OrvexCropMode_EdgesCrop, 0, false, "Crop : Left : 1px, Top : 2px, Right : 3px, Bottom : 4px",
            "CropItem : Mode Edges Crop : Left 1, Top 2, Right : 3, Bottom : 4 (Selected : 0)"},
        {OrvexCropMode_OriginAndSize, 4, true, "Crop : X : 1px, Y : 2px, Width : 3px, Height : 4px",
            "CropItem : Mode OriginAndSize : X 1, Y 2, Width : 3, Height : 4 (Selected : 1); Transform : flip_h"},
        {OrvexCropMode_ScreenRatio, 0, false, "Crop : X : 1px, Y : 2px, Width : 3px, Height : 4px",
            "CropItem : Mode Screen Ratio : Width : 3 x Height : 4 (Selected : 0)"},
    };
    for (const Case& c : cases) {
        auto item = make_item(c.mode, 1, 2, 3, 4, c.transform);
        item->selected = c.selected;
        EXPECT_EQ(item->get_description(), QString::fromUtf8(c.description));
        EXPECT_EQ(item->get_debug_text(), QString::fromUtf8(c.debug));
    }
}

TEST(CropItem, XmlAttributesOfAPlainItem)
{
    auto item = make_item(OrvexCropMode_EdgesCrop, 10, 20, 30, 40);
    item->name = "Main";
    item->color = {12, 34, 56, 128};
    const QString element = write_element(*item);
    const QXmlStreamAttributes attributes = attributes_of(element);
    // A transform of 0 and empty expression texts produce no attributes at all, and alpha is not
    // stored.
    EXPECT_EQ(attribute_names(attributes),
        QStringList({"r", "g", "b", "name", "mode", "crop_1", "crop_2", "crop_3", "crop_4"}));
    EXPECT_EQ(attributes.value("g"), QLatin1String("34"));
    EXPECT_EQ(attributes.value("mode"), QLatin1String("2"));

    CropItem back;
    back.read_xml_attributes(attributes);
    // The alpha of 128 was lost in the XML and came back as 255, so the expected item is adjusted
    // before the comparison, which does look at alpha.
    item->color.a = 255;
    EXPECT_TRUE(are_crop_item_lists_equal({&back}, {item.get()}));
}

TEST(CropItem, XmlAttributesWithTransformAndTexts)
{
    auto item = make_item(OrvexCropMode_OriginAndSize, 0, 0, 1920, 1080, filters::RotateFlip_Rotate270);
    item->crop_2_eval_str = "1080/2";
    item->crop_3_eval_str = "1920";
    const QXmlStreamAttributes attributes = attributes_of(write_element(*item));
    // Each expression text is written on its own: texts 2 and 3 are set and appear after the
    // numbers, 1 and 4 are empty and do not.
    EXPECT_EQ(attribute_names(attributes),
        QStringList({"r", "g", "b", "name", "mode", "transform_mode", "crop_1", "crop_2", "crop_3", "crop_4",
            "crop_2_eval_str", "crop_3_eval_str"}));
    EXPECT_EQ(attributes.value("transform_mode"), QLatin1String("3"));
    CropItem back;
    back.read_xml_attributes(attributes);
    EXPECT_TRUE(are_crop_item_lists_equal({&back}, {item.get()}));
}

TEST(CropItem, XmlWriterReplacesUnknownValues)
{
    // Neither 5 nor 8 is a known value. The writer falls back to mode 1 and transform 0, so the
    // file never carries the bad numbers.
    auto item = make_item(5, 0, 0, 0, 0, 8);
    QString element;
    const std::string out = printed([&] { element = write_element(*item); });
    EXPECT_EQ(out, "Unknown OrvexCropMode : 5\nUnknown rotate flip mode, default to no transform\n");
    const QXmlStreamAttributes attributes = attributes_of(element);
    EXPECT_EQ(attributes.value("mode"), QLatin1String("1"));
    // The attribute is present because the item's transform is not 0, even though the value
    // written for it is.
    EXPECT_EQ(attributes.value("transform_mode"), QLatin1String("0"));
}

TEST(CropItem, XmlReaderFallsBackPerAttribute)
{
    struct Case {
        const char* what;
        const char* element;
        int32_t mode;
        uint32_t transform;
        const char* name;
        QColor color;
        uint32_t crop_1;
        const char* printed;
        const char* logged;
    };
    // A bad attribute affects only its own field. A missing or non-numeric mode becomes 2 with a
    // log entry, whereas a number outside the known modes becomes 1 with a printed message. A bad
    // colour channel becomes 255, not the default colour's value: a missing blue gives 255
    // although red has blue 0. A missing transform_mode means 0 without any message. An empty name
    // leaves "Untitled", and "-5" is refused as an unsigned value, so crop_1 keeps what it had.
    const std::vector<Case> cases = {
        {"no mode", R"(<CropItem r="1" g="2" b="3" name="A" crop_1="5" crop_2="0" crop_3="0" crop_4="0"/>)", 2, 0,
            "A", QColor(1, 2, 3), 5, "", "Invalid mode value : "},
        {"mode 7", R"(<CropItem r="1" g="2" b="3" name="A" mode="7" crop_1="5" crop_2="0" crop_3="0" crop_4="0"/>)",
            1, 0, "A", QColor(1, 2, 3), 5, "Unknown OrvexCropMode val : 7\n", ""},
        {"mode text", R"(<CropItem r="1" g="2" b="3" name="A" mode="x" crop_1="5" crop_2="0" crop_3="0" crop_4="0"/>)",
            2, 0, "A", QColor(1, 2, 3), 5, "", "Invalid mode value : x"},
        {"red 300", R"(<CropItem r="300" g="2" b="3" name="A" mode="3" crop_1="5" crop_2="0" crop_3="0" crop_4="0"/>)",
            3, 0, "A", QColor(255, 2, 3), 5, "", "Invalid r value : 300"},
        {"blue missing", R"(<CropItem r="1" g="2" name="A" mode="3" crop_1="5" crop_2="0" crop_3="0" crop_4="0"/>)", 3,
            0, "A", QColor(1, 2, 255), 5, "", "Invalid b value : "},
        {"transform 9",
            R"(<CropItem r="1" g="2" b="3" name="A" mode="1" transform_mode="9" crop_1="5" crop_2="0" crop_3="9" crop_4="9"/>)",
            1, 0, "A", QColor(1, 2, 3), 5, "Invalid Transform Rotate Flip : 9, default to no transform\n", ""},
        {"transform 4",
            R"(<CropItem r="1" g="2" b="3" name="A" mode="1" transform_mode="4" crop_1="5" crop_2="0" crop_3="9" crop_4="9"/>)",
            1, 4, "A", QColor(1, 2, 3), 5, "", ""},
        {"empty name", R"(<CropItem r="1" g="2" b="3" name="" mode="2" crop_1="5" crop_2="0" crop_3="0" crop_4="0"/>)",
            2, 0, "Untitled", QColor(1, 2, 3), 5, "", "Invalid name : "},
        {"crop 1 not a number",
            R"(<CropItem r="1" g="2" b="3" name="A" mode="2" crop_1="-5" crop_2="0" crop_3="0" crop_4="0"/>)", 2, 0,
            "A", QColor(1, 2, 3), 77, "", "Invalid crop 1 val : -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CropItem item;
        // A value that no element contains, so a crop_1 that was refused can be told from one that
        // was read.
        item.crop_1 = 77;
        LogCapture log;
        item.read_xml_attributes(attributes_of(QString::fromUtf8(c.element)));
        // Printed or logged, each message is a line of the log sink.
        for (const char* message : {c.printed, c.logged}) {
            // An empty text in the table means the case has no message to look for on that
            // channel.
            if (*message) {
                // Trimming removes the newline that ends the printed texts and the trailing space
                // of messages such as "Invalid name : ".
                EXPECT_TRUE(log.contains(QString::fromUtf8(message).trimmed())) << log.joined().toStdString();
            }
        }
        EXPECT_EQ(item.mode, c.mode);
        EXPECT_EQ(item.transform, c.transform);
        EXPECT_EQ(item.name, c.name);
        EXPECT_EQ(item.color, c.color);
        EXPECT_EQ(item.color.alpha(), 255);
        EXPECT_EQ(item.crop_1, c.crop_1);
    }
}

TEST(CropItem, ListEquality)
{
    // Returns a new item on each call, so a change made to one side cannot reach the other.
    auto base = [] {
        auto item = make_item(OrvexCropMode_OriginAndSize, 1, 2, 3, 4, 1);
        item->name = "A";
        item->crop_1_eval_str = "1";
        return item;
    };
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(CropItem&);
        bool equal;
    };
    // Selection is the one difference that does not count. Everything else does, including letter
    // case in the name, alpha, and an expression text whose number stays the same. A new field
    // that should count as a change to the list needs a row here.
    const std::vector<Case> cases = {
        {"nothing", [](CropItem&) {}, true},
        {"selected flag", [](CropItem& i) { i.selected = true; }, true},
        {"mode", [](CropItem& i) { i.mode = 2; }, false},
        {"transform", [](CropItem& i) { i.transform = 2; }, false},
        {"value 1", [](CropItem& i) { i.crop_1 = 9; }, false},
        {"value 2", [](CropItem& i) { i.crop_2 = 9; }, false},
        {"value 3", [](CropItem& i) { i.crop_3 = 9; }, false},
        {"value 4", [](CropItem& i) { i.crop_4 = 9; }, false},
        {"name case", [](CropItem& i) { i.name = "a"; }, false},
        {"colour", [](CropItem& i) { i.color = {255, 0, 1, 255}; }, false},
        {"alpha", [](CropItem& i) { i.color.a = 10; }, false},
        {"text 1", [](CropItem& i) { i.crop_1_eval_str = "2"; }, false},
        {"text 2", [](CropItem& i) { i.crop_2_eval_str = "2"; }, false},
        {"text 3", [](CropItem& i) { i.crop_3_eval_str = "2"; }, false},
        {"text 4", [](CropItem& i) { i.crop_4_eval_str = "2"; }, false},
    };
    for (const Case& c : cases) {
        auto a = base();
        auto b = base();
        c.change(*b);
        EXPECT_EQ(are_crop_item_lists_equal({a.get()}, {b.get()}), c.equal) << c.what;
    }
    auto a = base();
    // The same item repeated still makes the lists differ, because their lengths do.
    EXPECT_FALSE(are_crop_item_lists_equal({a.get()}, {a.get(), a.get()}));
    EXPECT_TRUE(are_crop_item_lists_equal({}, {}));
}

TEST(CropItem, DescribeCropScaleParams)
{
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t v1, v2, v3, v4;
        uint32_t transform;
        // With show_size, an edges or screen-ratio text also gives the output size; the
        // origin-and-size text contains it either way. prefix controls the leading "Crop : ".
        bool show_size, prefix;
        const char* text;
    };
    // Edges of 0 are left out, and the output size is what remains of the source: 1920 - 10 = 1910
    // and 1080 - 20 = 1060. A screen ratio is described by the edges it results in: 400:300 at
    // height 1080 is 1440 wide, leaving (1920 - 1440) / 2 = 240 on each side. Without the prefix,
    // an edges text begins with a space and an origin text does not. With nothing cropped, only
    // the transform's name remains, without "Crop : ", or an empty string.
    const std::vector<Case> cases = {
        {"left and bottom edges", OrvexCropMode_EdgesCrop, 10, 0, 0, 20, 0, false, true,
            "Crop : Left : 10px, Bottom : 20px"},
        {"with a rotation", OrvexCropMode_EdgesCrop, 10, 0, 0, 20, 1, false, true,
            "Crop : Left : 10px, Bottom : 20px, Rotate 90\u00B0 Clockwise"},
        {"with the size, no prefix", OrvexCropMode_EdgesCrop, 10, 0, 0, 20, 0, true, false,
            " Left : 10px, Bottom : 20px, Width : 1910px, Height : 1060px"},
        {"all edges", OrvexCropMode_EdgesCrop, 4, 8, 12, 16, 5, false, true,
            "Crop : Left : 4px, Top : 8px, Right : 12px, Bottom : 16px, Vertical Flip"},
        {"origin and size", OrvexCropMode_OriginAndSize, 100, 50, 640, 360, 0, true, true,
            "Crop : X : 100px, Y : 50px, Width : 640px, Height : 360px"},
        {"origin and size without prefix", OrvexCropMode_OriginAndSize, 100, 50, 640, 360, 2, false, false,
            "X : 100px, Y : 50px, Width : 640px, Height : 360px, Rotate 180\u00B0"},
        {"screen ratio", OrvexCropMode_ScreenRatio, 0, 0, 400, 300, 0, true, true,
            "Crop : Left : 240px, Right : 240px, Width : 1440px, Height : 1080px"},
        {"no crop, no transform", OrvexCropMode_EdgesCrop, 0, 0, 0, 0, 0, true, true, ""},
        {"no crop, a transform", OrvexCropMode_EdgesCrop, 0, 0, 0, 0, 4, true, true, "Horizontal Flip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto item = make_item(c.mode, c.v1, c.v2, c.v3, c.v4, c.transform);
        CropScaleParams p;
        p.init();
        // The source size has to be known before evaluate(), since edges and ratio become an
        // output size only in relation to it.
        p.src_width = 1920;
        p.src_height = 1080;
        item->fill_crop_scale_params(p);
        // The texts depend on evaluated values, so a failure here ends the whole test, including
        // the cases that follow.
        ASSERT_TRUE(p.evaluate());
        EXPECT_EQ(describe_crop_scale_params(p, c.show_size, c.prefix), QString::fromUtf8(c.text));
        // This function has no prefix parameter and gives the prefixed form, so only those cases
        // can be compared with it.
        if (c.prefix) {
            EXPECT_EQ(get_crop_scale_description(p, c.show_size), QString::fromUtf8(c.text));
        }
    }
}

TEST(CropItem, DescribeWarnsOnACroppedParamsWithoutEdges)
{
    // evaluate() is not called, so the output size set by hand stands: 100 wide against a source
    // of 1920.
    CropScaleParams p;
    p.init();
    p.src_width = 1920;
    p.src_height = 1080;
    p.crop_out_width = 100; // claims a crop its edges do not hold
    p.crop_out_height = 1080;
    LogCapture log;
    // A null and an empty QString compare equal, so either one satisfies this.
    EXPECT_EQ(describe_crop_scale_params(p, true, true), QString());
    EXPECT_TRUE(log.contains("WARNING DEV : Not crop in edges crop ?"));
}

TEST(CropItem, MultipleOf4Warning)
{
    struct Case {
        uint32_t w, h;
        const char* text;
    };
    // 1920 and 1080 divide by 4; 1910 leaves 2 and 1077 leaves 1. Each direction is tested
    // separately, and both failing gives one combined text rather than two.
    for (const Case& c : {Case{1920, 1080, ""}, Case{1910, 1080, "Crop output width not multiple 4"},
             Case{1920, 1077, "Crop output height not multiple 4"},
             Case{1910, 1077, "Crop output width and height not multiple 4"}}) {
        CropScaleParams p;
        p.init();
        p.crop_out_width = c.w;
        p.crop_out_height = c.h;
        EXPECT_EQ(get_crop_multiple_of_4_warning(p), c.text);
    }
}

TEST(CropItem, TransformVocabulary)
{
    // The position in both arrays is the transform number, so their order must follow the stored
    // values: index 3 is the 270 degree rotation, which the XML writes as 3.
    const char* const keys[] = {"no_transform", "90", "180", "270", "flip_h", "flip_v"};
    const char* const names[] = {"No transform", "Rotate 90\u00B0 Clockwise", "Rotate 180\u00B0",
        "Rotate 270\u00B0 Clockwise", "Horizontal Flip", "Vertical Flip"};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(crop_transform_to_key(i), keys[i]);
        EXPECT_EQ(crop_transform_display_name(i), QString::fromUtf8(names[i]));
        CropItem item;
        // An empty string means success; otherwise the return value is the error text.
        EXPECT_EQ(crop_transform_from_key(item, keys[i]), QString());
        EXPECT_EQ(item.transform, i);
    }
    QString key, name;
    // 6 is the first number past the known ones. The key falls back to a valid one that can be
    // stored, while the display name says "Unknown"; both print the same message.
    EXPECT_EQ(printed([&] { key = crop_transform_to_key(6); }), "Unknown rotate flip mode, default to no transform\n");
    EXPECT_EQ(key, "no_transform");
    EXPECT_EQ(printed([&] { name = crop_transform_display_name(6); }),
        "Unknown rotate flip mode, default to no transform\n");
    EXPECT_EQ(name, "Unknown");
}

TEST(CropItem, TransformFromKeyRefusals)
{
    CropItem item;
    // A non-default start value shows that refused keys leave the transform alone.
    item.transform = 2;
    // An empty key is reported as unset, separately from an unknown one.
    EXPECT_EQ(crop_transform_from_key(item, ""), "unset 'transform_mode'");
    LogCapture log;
    // Keys are matched with case, so "FLIP_H" is refused although "flip_h" is valid. The error
    // text lists the allowed keys and has to change along with them.
    EXPECT_EQ(crop_transform_from_key(item, "FLIP_H"),
        "unknown 'transform_mode' (allowed values : 'no_transform', '90', '180', '270', 'flip_h', 'flip_v')");
    EXPECT_TRUE(log.contains("Invalid transform mode val : FLIP_H"));
    EXPECT_EQ(item.transform, 2u);
}
