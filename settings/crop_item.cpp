/*
 * Holds one crop as four numbers whose meaning depends on mode, and converts it to XML, to scale
 * parameters and to text. crop_1 and crop_2 are the left and top offsets, while crop_3 and crop_4
 * are right and bottom margins, a width and height, or a screen size. A change of mode therefore
 * has to rewrite the numbers too, as the reset methods do. geometry_on_source turns the item into
 * CropScaleParams, which the describing functions at the end take as input. Transforms are numbers
 * that index one table holding both their keys and their display names.
 */
#include "settings/crop_item.h"

#include "filters/rotate_flip_filter.h"
#include "settings/random_color.h"
#include "settings/settings_log.h"

#include <QDebug>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

#include <chrono>
#include <random>

namespace {

// The key is the stable text that crop_transform_to_key returns and crop_transform_from_key
// matches; the display text can change without affecting that lookup.
struct TransformNames {
    const char* key;
    const char* display;
};

// The row position is the transform value itself, and write_xml stores that number. Reordering
// rows would give saved crops another transform, for example 1 no longer meaning 90 degrees
// clockwise, so the order has to stay in step with the filter's constants.
constexpr TransformNames kTransforms[] = {
    {"no_transform", "No transform"},
    {"90", "Rotate 90\u00B0 Clockwise"},
    {"180", "Rotate 180\u00B0"},
    {"270", "Rotate 270\u00B0 Clockwise"},
    {"flip_h", "Horizontal Flip"},
    {"flip_v", "Vertical Flip"},
};
// Must equal the number of rows in kTransforms. It bounds the table accesses: too large would read
// past the end, too small would reject existing transforms.
constexpr uint32_t kTransformCount = 6;

void print_unknown_transform()
{
    settings_print("Unknown rotate flip mode, default to no transform\n");
}

} // namespace

CropItem::CropItem(QObject* parent)
    : QObject(parent)
{
}

// The parent comes from the caller and not from the source. The selected flag is copied as well,
// so a copy put beside its source leaves both flagged until the caller settles it.
CropItem::CropItem(QObject* parent, const CropItem& source)
    : QObject(parent)
    , mode(source.mode)
    , transform(source.transform)
    , crop_1(source.crop_1)
    , crop_2(source.crop_2)
    , crop_3(source.crop_3)
    , crop_4(source.crop_4)
    , crop_1_eval_str(source.crop_1_eval_str)
    , crop_2_eval_str(source.crop_2_eval_str)
    , crop_3_eval_str(source.crop_3_eval_str)
    , crop_4_eval_str(source.crop_4_eval_str)
    , name(source.name)
    , color(source.color)
    , selected(source.selected)
{
}

void CropItem::reset_to_edges_crop()
{
    mode = OrvexCropMode_EdgesCrop;
    transform = filters::RotateFlip_None;
    // Margins of zero on all sides keep the whole picture.
    crop_1 = crop_2 = crop_3 = crop_4 = 0;
}

void CropItem::reset_to_origin_and_size()
{
    mode = OrvexCropMode_OriginAndSize;
    transform = filters::RotateFlip_None;
    crop_1 = 0;
    crop_2 = 0;
    // A fixed starting size that does not depend on the source; the source dimensions are not
    // known here.
    crop_3 = 1920;
    crop_4 = 1080;
}

void CropItem::reset_to_screen_ratio()
{
    mode = OrvexCropMode_ScreenRatio;
    transform = filters::RotateFlip_None;
    crop_1 = 0;
    crop_2 = 0;
    // In this mode the pair is a screen size, which fill_crop_scale_params passes on as
    // screen_width and screen_height.
    crop_3 = 1920;
    crop_4 = 1080;
    crop_1_eval_str.clear();
    crop_2_eval_str.clear();
    crop_3_eval_str.clear();
    crop_4_eval_str.clear();
}

// Takes over a crop given as margins, whatever mode this item is in. The mode of edges is not
// checked, so its crop_3 and crop_4 must really be right and bottom margins.
void CropItem::set_from_edges(const CropItem& edges, uint32_t src_width, uint32_t src_height)
{
    if (mode == OrvexCropMode_EdgesCrop) {
        crop_1 = edges.crop_1;
        crop_2 = edges.crop_2;
        crop_3 = edges.crop_3;
        crop_4 = edges.crop_4;
        return;
    }
    crop_1 = edges.crop_1;
    crop_2 = edges.crop_2;
    // Computed in signed 64 bits because margins wider than the source would wrap around in
    // uint32_t. For a 1920 wide source with left 100 and right 60 the width is 1760.
    const int64_t width = int64_t(src_width) - edges.crop_3 - edges.crop_1;
    const int64_t height = int64_t(src_height) - edges.crop_4 - edges.crop_2;
    // The floor of 4 matches the smallest size has_valid_size accepts. Margins of 1000 and 1000 on
    // 1920 give -80, which becomes 4; the left and top offsets are kept as they are.
    crop_3 = width <= 4 ? 4 : static_cast<uint32_t>(width);
    crop_4 = height <= 4 ? 4 : static_cast<uint32_t>(height);
}

// Tries Crop01, Crop02 and so on and takes the first free name, so gaps are filled: beside Crop01
// and Crop03 the result is Crop02. If this item is itself in the list, its present name counts as
// taken.
void CropItem::set_default_unique_name(const QList<CropItem*>& items)
{
    for (uint64_t n = 1;; ++n) {
        // Two is a minimum width, so Crop99 is followed by Crop100.
        const QString candidate = QStringLiteral("Crop%1").arg(n, 2, 10, QLatin1Char('0'));
        bool taken = false;
        for (const CropItem* item : items) {
            // Null entries are skipped; names are compared case-sensitively.
            if (item && item->name == candidate) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            name = candidate;
            return;
        }
    }
}

void CropItem::set_random_color()
{
    // The clock in steps of 100 nanoseconds, cut to its low 32 bits, seeds the generator. Two
    // calls within the same step would get the same colour.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count()
        / 100;
    std::mt19937 engine(static_cast<uint32_t>(ticks));
    const uint32_t rgb = random_color_generate(engine, RandomColorRange_AnyHue, RandomColorLuminosity_Light);
    // Unpacks red, green and blue from the high to the low byte of the 24-bit value, so 0xFFCC80
    // gives 255, 204, 128. The colour is fully opaque.
    color = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), 255};
}

bool CropItem::has_transform() const
{
    return transform != filters::RotateFlip_None;
}

// The minimum of 4 applies to the origin and size mode alone, where crop_3 and crop_4 are a size.
// In the other modes they are margins or a ratio, so small values such as 0 pass.
bool CropItem::has_valid_size() const
{
    return !(mode == OrvexCropMode_OriginAndSize && (crop_3 < 4 || crop_4 < 4));
}

bool CropItem::is_origin_size_or_edges() const
{
    return mode == OrvexCropMode_OriginAndSize || mode == OrvexCropMode_EdgesCrop;
}

// The order matters: init() first, then the source size and the crop fields, and evaluate() last,
// once its inputs are in place.
CropScaleParams CropItem::geometry_on_source(uint32_t width, uint32_t height) const
{
    CropScaleParams params;
    params.init();
    params.src_width = width;
    params.src_height = height;
    fill_crop_scale_params(params);
    params.evaluate();
    return params;
}

// Sets the fields that belong to the current mode and leaves the rest alone, so params should be
// initialised beforehand or values from an earlier crop remain. The source size is left to the
// caller.
void CropItem::fill_crop_scale_params(CropScaleParams& params) const
{
    params.crop_mode = mode;
    params.left = crop_1;
    params.top = crop_2;
    params.transform = transform;
    switch (mode) {
    case OrvexCropMode_OriginAndSize:
        params.crop_width = crop_3;
        params.crop_height = crop_4;
        break;
    case OrvexCropMode_EdgesCrop:
        params.right = crop_3;
        params.bottom = crop_4;
        break;
    case OrvexCropMode_ScreenRatio:
        params.screen_width = crop_3;
        params.screen_height = crop_4;
        break;
    // An unknown mode still passes on the mode number, offsets and transform, but no size or
    // margins.
    default:
        settings_log_debug(QStringLiteral("Invalid crop mode, edit crop scale\n"));
        break;
    }
}

QString CropItem::get_description() const
{
    if (mode == OrvexCropMode_EdgesCrop)
        return QStringLiteral("Crop : Left : %1px, Top : %2px, Right : %3px, Bottom : %4px")
            .arg(crop_1)
            .arg(crop_2)
            .arg(crop_3)
            .arg(crop_4);
    return QStringLiteral("Crop : X : %1px, Y : %2px, Width : %3px, Height : %4px")
        .arg(crop_1)
        .arg(crop_2)
        .arg(crop_3)
        .arg(crop_4);
}

QString CropItem::get_debug_text() const
{
    // Empty without a transform, so the last place marker in the texts below disappears.
    const QString transform_text
        = has_transform() ? QStringLiteral("; Transform : %1").arg(crop_transform_to_key(transform)) : QString();
    const int sel = selected ? 1 : 0;
    if (mode == OrvexCropMode_OriginAndSize)
        return QStringLiteral("CropItem : Mode OriginAndSize : X %1, Y %2, Width : %3, Height : %4 (Selected : %5)%6")
            .arg(crop_1)
            .arg(crop_2)
            .arg(crop_3)
            .arg(crop_4)
            .arg(sel)
            .arg(transform_text);
    if (mode == OrvexCropMode_ScreenRatio)
        return QStringLiteral("CropItem : Mode Screen Ratio : Width : %1 x Height : %2 (Selected : %3)%4")
            .arg(crop_3)
            .arg(crop_4)
            .arg(sel)
            .arg(transform_text);
    return QStringLiteral("CropItem : Mode Edges Crop : Left %1, Top %2, Right : %3, Bottom : %4 (Selected : %5)%6")
        .arg(crop_1)
        .arg(crop_2)
        .arg(crop_3)
        .arg(crop_4)
        .arg(sel)
        .arg(transform_text);
}

void CropItem::write_xml(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("CropItem"));
    writer.writeAttribute(QStringLiteral("r"), QString::number(color.red()));
    writer.writeAttribute(QStringLiteral("g"), QString::number(color.green()));
    writer.writeAttribute(QStringLiteral("b"), QString::number(color.blue()));
    writer.writeAttribute(QStringLiteral("name"), name);
    // The correction goes into a local copy: the file gets a valid mode while the item keeps its
    // own value.
    int32_t stored_mode = mode;
    if (mode < OrvexCropMode_OriginAndSize || mode > OrvexCropMode_ScreenRatio) {
        settings_print("Unknown OrvexCropMode : %u\n", static_cast<uint32_t>(mode));
        stored_mode = OrvexCropMode_OriginAndSize;
    }
    writer.writeAttribute(QStringLiteral("mode"), QString::number(stored_mode));
    // No transform is stored by leaving the attribute out, which read_xml_attributes reads back as
    // none. An out-of-range value is written as 0 instead of being saved as it is.
    if (transform >= kTransformCount) {
        print_unknown_transform();
        writer.writeAttribute(QStringLiteral("transform_mode"), QStringLiteral("0"));
    } else if (transform != filters::RotateFlip_None) {
        writer.writeAttribute(QStringLiteral("transform_mode"), QString::number(transform));
    }
    writer.writeAttribute(QStringLiteral("crop_1"), QString::number(crop_1));
    writer.writeAttribute(QStringLiteral("crop_2"), QString::number(crop_2));
    writer.writeAttribute(QStringLiteral("crop_3"), QString::number(crop_3));
    writer.writeAttribute(QStringLiteral("crop_4"), QString::number(crop_4));
    const QString* texts[] = {&crop_1_eval_str, &crop_2_eval_str, &crop_3_eval_str, &crop_4_eval_str};
    // Attribute names count from 1, so index 0 becomes crop_1_eval_str. Empty texts are left out.
    for (int i = 0; i < 4; ++i) {
        if (!texts[i]->isEmpty())
            writer.writeAttribute(QStringLiteral("crop_%1_eval_str").arg(i + 1), *texts[i]);
    }
    writer.writeEndElement();
}

// Reads leniently and reports nothing to the caller. Missing or bad mode, name and crop values
// leave the present member untouched, whereas transform and colour are always overwritten. Use it
// on a fresh item if nothing old should survive.
void CropItem::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    bool ok = false;
    const QStringView mode_text = attributes.value(QStringLiteral("mode"));
    const uint32_t read_mode = mode_text.toUInt(&ok);
    // A missing attribute or text such as "-1" fails the conversion and keeps the current mode; a
    // number outside the known modes falls back to origin and size.
    if (!ok) {
        settings_log_debug(QStringLiteral("Invalid mode value : ") + mode_text.toString());
    } else if (read_mode >= OrvexCropMode_OriginAndSize && read_mode <= OrvexCropMode_ScreenRatio) {
        mode = static_cast<int32_t>(read_mode);
    } else {
        settings_print("Unknown OrvexCropMode val : %u\n", read_mode);
        mode = OrvexCropMode_OriginAndSize;
    }

    const uint32_t read_transform = attributes.value(QStringLiteral("transform_mode")).toUInt(&ok);
    // A missing attribute is the normal form of no transform, so this branch logs nothing.
    if (!ok) {
        transform = filters::RotateFlip_None;
    } else if (read_transform < kTransformCount) {
        transform = read_transform;
    } else {
        settings_print("Invalid Transform Rotate Flip : %u, default to no transform\n", read_transform);
        transform = filters::RotateFlip_None;
    }

    const QString name_text = attributes.value(QStringLiteral("name")).toString();
    if (name_text.isEmpty())
        settings_log_debug(QStringLiteral("Invalid name : ") + name_text);
    else
        name = name_text;

    // Gives the component if it is a whole number from 0 to 255, otherwise logs it and uses 255:
    // "128" gives 128, while "300" or a missing attribute gives 255.
    auto component = [&attributes](const char* key) {
        bool good = false;
        const QStringView text = attributes.value(QLatin1String(key));
        const uint32_t value = text.toUInt(&good);
        if (good && value < 256)
            return int(value);
        settings_log_debug(QStringLiteral("Invalid %1 value : ").arg(QLatin1String(key)) + text.toString());
        return 255;
    };
    const int r = component("r");
    const int g = component("g");
    const int b = component("b");
    // Alpha is not stored by write_xml, so it is always set to opaque.
    color = {r, g, b, 255};

    uint32_t* values[] = {&crop_1, &crop_2, &crop_3, &crop_4};
    QString* texts[] = {&crop_1_eval_str, &crop_2_eval_str, &crop_3_eval_str, &crop_4_eval_str};
    for (int i = 0; i < 4; ++i) {
        const QStringView text = attributes.value(QStringLiteral("crop_%1").arg(i + 1));
        const uint32_t value = text.toUInt(&ok);
        if (ok)
            *values[i] = value;
        else
            settings_log_debug(QStringLiteral("Invalid crop %1 val : ").arg(i + 1) + text.toString());
        // An absent text leaves the member as it was and does not clear it.
        const QString eval = attributes.value(QStringLiteral("crop_%1_eval_str").arg(i + 1)).toString();
        if (!eval.isEmpty())
            *texts[i] = eval;
    }
}

QDebug operator<<(QDebug debug, const CropItem& item)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << item.get_debug_text();
    return debug;
}

// Compares position by position, so the same crops in another order are not equal. The selected
// flag is left out on purpose of the comparison below: selecting a different item does not make
// lists differ.
bool are_crop_item_lists_equal(const QList<CropItem*>& a, const QList<CropItem*>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const CropItem* x = a[i];
        const CropItem* y = b[i];
        // Covers the same object in both lists and also two null entries, so past the next check
        // both pointers can be dereferenced.
        if (x == y)
            continue;
        if (!x || !y)
            return false;
        if (x->mode != y->mode || x->transform != y->transform || x->crop_1 != y->crop_1 || x->crop_2 != y->crop_2
            || x->crop_3 != y->crop_3 || x->crop_4 != y->crop_4 || x->name != y->name
            || x->color != y->color
            || x->crop_1_eval_str != y->crop_1_eval_str || x->crop_2_eval_str != y->crop_2_eval_str
            || x->crop_3_eval_str != y->crop_3_eval_str || x->crop_4_eval_str != y->crop_4_eval_str)
            return false;
    }
    return true;
}

// Builds the text for a crop and its transform: origin and size mode prints position and size,
// other modes print the margins that are not zero. prefix puts the word Crop in front, and
// show_size affects the margin form alone, since the other form already has the size.
QString describe_crop_scale_params(const CropScaleParams& params, bool show_size, bool prefix)
{
    // Without a crop the transform name stands alone, without the leading comma used below; with
    // neither, the text is empty.
    if (!params.is_cropped())
        return params.has_transform() ? crop_transform_display_name(params.transform) : QString();
    const QString transform_text = params.has_transform()
        ? QStringLiteral(", %1").arg(crop_transform_display_name(params.transform))
        : QString();
    if (params.crop_mode == OrvexCropMode_OriginAndSize) {
        QString text = prefix ? QStringLiteral("Crop : ") : QString();
        // The size comes from the crop_out fields, which fill_crop_scale_params does not set, so
        // params filled by that call alone are not enough here.
        text += QStringLiteral("X : %1px, Y : %2px, Width : %3px, Height : %4px")
                    .arg(params.left)
                    .arg(params.top)
                    .arg(params.crop_out_width)
                    .arg(params.crop_out_height);
        return text + transform_text;
    }
    // Guarantees that at least one margin is printed below, so the chop(1) there removes a comma
    // and not part of the prefix.
    if (params.left == 0 && params.top == 0 && params.right == 0 && params.bottom == 0) {
        settings_log_debug(QStringLiteral("WARNING DEV : Not crop in edges crop ?"));
        return QString();
    }
    QString text = prefix ? QStringLiteral("Crop :") : QString();
    if (params.left != 0)
        text += QStringLiteral(" Left : %1px,").arg(params.left);
    if (params.top != 0)
        text += QStringLiteral(" Top : %1px,").arg(params.top);
    if (params.right != 0)
        text += QStringLiteral(" Right : %1px,").arg(params.right);
    if (params.bottom != 0)
        text += QStringLiteral(" Bottom : %1px,").arg(params.bottom);
    // Each margin ends with a comma, and the last one is dropped here. Left 10 and right 20 with
    // the prefix give "Crop : Left : 10px, Right : 20px". It must come before the transform and
    // size, which bring their own leading comma.
    text.chop(1);
    text += transform_text;
    if (show_size)
        text += QStringLiteral(", Width : %1px, Height : %2px").arg(params.crop_out_width).arg(params.crop_out_height);
    return text;
}

QString get_crop_scale_description(const CropScaleParams& params, bool show_size)
{
    return describe_crop_scale_params(params, show_size, true);
}

// Empty when both dimensions pass. The case of both failing is tested first, as either single test
// would otherwise catch it and name one dimension.
QString get_crop_multiple_of_4_warning(const CropScaleParams& params)
{
    bool width_ok = false;
    bool height_ok = false;
    params.get_crop_multiple_of_4(width_ok, height_ok);
    if (!width_ok && !height_ok)
        return QStringLiteral("Crop output width and height not multiple 4");
    if (!width_ok)
        return QStringLiteral("Crop output width not multiple 4");
    if (!height_ok)
        return QStringLiteral("Crop output height not multiple 4");
    return QString();
}

// An out-of-range value is logged and gives the key for no transform, so the result is one that
// crop_transform_from_key accepts.
QString crop_transform_to_key(uint32_t transform)
{
    if (transform >= kTransformCount) {
        print_unknown_transform();
        return QStringLiteral("no_transform");
    }
    return QString::fromLatin1(kTransforms[transform].key);
}

QString crop_transform_display_name(uint32_t transform)
{
    if (transform >= kTransformCount) {
        print_unknown_transform();
        return QStringLiteral("Unknown");
    }
    // Read as UTF-8 because of the degree sign; the keys are plain ASCII, so Latin-1 is enough for
    // them.
    return QString::fromUtf8(kTransforms[transform].display);
}

// Returns the empty text on success and an error text otherwise, in which case item.transform is
// unchanged. The match is exact: "90" sets 1, its row in the table, while "Flip_H" is refused.
QString crop_transform_from_key(CropItem& item, const QString& key)
{
    if (key.isEmpty())
        return QStringLiteral("unset 'transform_mode'");
    for (uint32_t i = 0; i < kTransformCount; ++i) {
        if (key == QLatin1String(kTransforms[i].key)) {
            item.transform = i;
            return QString();
        }
    }
    settings_log_debug(QStringLiteral("Invalid transform mode val : ") + key);
    // The allowed values are listed from the table by fixed index, so a new row needs another
    // place marker and argument here.
    return QStringLiteral("unknown 'transform_mode' (allowed values : '%1', '%2', '%3', '%4', '%5', '%6')")
        .arg(QLatin1String(kTransforms[0].key), QLatin1String(kTransforms[1].key), QLatin1String(kTransforms[2].key),
            QLatin1String(kTransforms[3].key), QLatin1String(kTransforms[4].key), QLatin1String(kTransforms[5].key));
}
