/*
 * Turns crop items into JSON objects or CSV lines and back, and moves whole lists of them between
 * memory and files. The item methods handle one object or one line; the list methods choose the
 * format by file suffix, collect error texts and keep the good items when others are refused. CSV
 * import ends in read_csv_text(), which splits at "\n" alone, so file contents and raw bytes have
 * their line ends unified first. An item reader can fail with some fields already set, so a
 * refused item must be thrown away rather than used.
 */
#include "settings/json_items.h"
#include "settings/crop_item_list.h"
#include "settings/save_file.h"

#include "settings/settings_log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

// These words are both written and compared on reading, in JSON and in CSV, so changing one makes
// files already exported unreadable.
const QString kOriginAndSize = QStringLiteral("origin_and_size");
const QString kEdgesCrop = QStringLiteral("edges_crop");

QString mode_key(int32_t mode)
{
    if (mode == OrvexCropMode_OriginAndSize)
        return kOriginAndSize;
    if (mode == OrvexCropMode_EdgesCrop)
        return kEdgesCrop;
    // Any other mode, screen ratio among them, gets a word that both item readers refuse.
    return QStringLiteral("unknown");
}

// A crop value of a JSON file: a number whose whole value (0 when it is not
// whole) lies in 0 to 4294967295.
bool json_crop_value(const QJsonValue& value, uint32_t& out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 1920.0 stays 1920 and 12.5 becomes 0, which then passes; -3 is whole, keeps its value and is
    // refused below.
    const double whole = std::trunc(d) == d ? d : 0.0;
    // The range must be checked before the cast, since converting a double outside the range of
    // uint32_t is undefined.
    if (!(whole >= 0.0 && whole <= 4294967295.0))
        return false;
    out = static_cast<uint32_t>(whole);
    return true;
}

// UTF-8 text with every line end ("\n", "\r\n" or "\r") made "\n", the
// last line included.
QString lines_ending_in_newline(const QByteArray& data)
{
    // "\r\n" has to be tried before "\r", or a Windows line end would count as two and add a blank
    // line.
    static const QRegularExpression line_end(QStringLiteral("\r\n|\r|\n"));
    // split() returns at least one string even for empty data, so last() below is valid. "a\r\nb"
    // and "a\nb\n" both end up as "a\nb\n", and an empty file as an empty text.
    QStringList lines = QString::fromUtf8(data).split(line_end);
    if (lines.last().isEmpty())
        lines.removeLast(); // after the last line end, or an empty file
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

} // namespace

QString strip_csv_quotes(const QString& text)
{
    // "Crop01" in quotes becomes Crop01, text without quotes comes back unchanged, and a single
    // quote alone becomes empty.
    QString result = text;
    if (result.startsWith(QLatin1Char('"'))) {
        result.remove(0, 1);
        if (result.endsWith(QLatin1Char('"')))
            result.chop(1);
    }
    return result;
}

QJsonObject CropItem::write_json() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("mode"), mode_key(mode));
    // The mode decides what the four numbers are called: x, y, w, h for an origin and size,
    // otherwise left, top, right, bottom. read_json() looks up the same names, so the two must
    // change together.
    const bool origin = mode == OrvexCropMode_OriginAndSize;
    // JSON numbers are doubles, which hold every 32-bit value exactly, so nothing is lost on the
    // way out and back.
    object.insert(origin ? QStringLiteral("x") : QStringLiteral("left"), double(crop_1));
    object.insert(origin ? QStringLiteral("y") : QStringLiteral("top"), double(crop_2));
    object.insert(origin ? QStringLiteral("w") : QStringLiteral("right"), double(crop_3));
    object.insert(origin ? QStringLiteral("h") : QStringLiteral("bottom"), double(crop_4));
    // The key is left out when there is no transform; read_json() then leaves the new item's
    // default in place.
    if (has_transform())
        object.insert(QStringLiteral("transform_mode"), crop_transform_to_key(transform));
    return object;
}

QString CropItem::read_json(const QJsonValue& value)
{
    if (!value.isObject())
        return QStringLiteral("Invalid json data (expected Json object for crop item data)");
    const QJsonObject object = value.toObject();

    const QJsonValue name_value = object.value(QStringLiteral("name"));
    if (!name_value.isString())
        return QStringLiteral("invalid data for crop 'name'");
    name = name_value.toString();

    const QJsonValue mode_value = object.value(QStringLiteral("mode"));
    if (!mode_value.isString()) {
        // A JSON document needs an array or object at its root, so the single value is wrapped in
        // an array to print it.
        settings_log_debug(QStringLiteral("Invalid json crop mode : ")
            + QString::fromUtf8(QJsonDocument(QJsonArray{mode_value}).toJson(QJsonDocument::Compact)));
        return QStringLiteral("invalid data for crop 'mode'");
    }
    const QString mode_text = mode_value.toString();
    // Set in both accepted branches below; the third one returns, so the loop never sees a null
    // table.
    const char* const* keys = nullptr;
    static const char* const kOriginKeys[] = {"x", "y", "w", "h"};
    static const char* const kEdgeKeys[] = {"left", "top", "right", "bottom"};
    if (mode_text == kOriginAndSize) {
        mode = OrvexCropMode_OriginAndSize;
        keys = kOriginKeys;
    } else if (mode_text == kEdgesCrop) {
        mode = OrvexCropMode_EdgesCrop;
        keys = kEdgeKeys;
    } else {
        settings_log_debug(QStringLiteral("Invalid json crop mode val : ") + mode_text);
        return QStringLiteral("unknown crop 'mode' (allowed values : '%1', '%2')").arg(kOriginAndSize, kEdgesCrop);
    }

    // Same order as the key tables: the key at index 2 is "w" or "right" and goes to crop_3. A
    // missing key yields an undefined value, which is not a number and is refused like a wrong
    // type.
    uint32_t* values[] = {&crop_1, &crop_2, &crop_3, &crop_4};
    for (int i = 0; i < 4; ++i) {
        const QLatin1String key(keys[i]);
        const QJsonValue v = object.value(key);
        if (!json_crop_value(v, *values[i])) {
            settings_log_debug(QStringLiteral("Invalid json crop %1 val : ").arg(key)
                + QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)));
            return QStringLiteral("invalid crop '%1' value").arg(key);
        }
    }

    // Optional: a missing or non-string value is passed over, but a string that is not a known key
    // refuses the item.
    const QJsonValue transform_value = object.value(QStringLiteral("transform_mode"));
    if (transform_value.isString()) {
        const QString error = crop_transform_from_key(*this, transform_value.toString());
        if (!error.isEmpty())
            return error;
    }

    // Must follow the mode and the four values, because the minimum size of 4 applies to origin
    // and size only.
    if (!has_valid_size()) {
        settings_log_debug(QStringLiteral("Invalid json values (invalid crop item : ") + get_debug_text()
            + QLatin1Char(')'));
        return QStringLiteral("invalid data for crop");
    }
    return QString();
}

QString CropItem::to_csv_line(bool& failed) const
{
    // Set first so that each early return reports failure; the returned string is then an error
    // text and not a line.
    failed = true;
    // from_csv_line() splits at each comma without regard to quotes, so a comma inside a name
    // would shift all later columns.
    if (name.contains(QLatin1Char(',')))
        return QStringLiteral("Invalid name. (character ',' in crop name is not allowed for csv file)");
    if (name.contains(QLatin1Char('"')))
        return QStringLiteral("Invalid name. (character \" in crop name is not allowed for csv file)");
    // A line end would cut the line in two.
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return QStringLiteral("Invalid name. (line break in crop name is not allowed for csv file)");
    failed = false;
    // An empty name is written as an empty column, without quotes.
    const QString quoted = name.isEmpty() ? QString() : QLatin1Char('"') + name + QLatin1Char('"');
    return QStringList{quoted, mode_key(mode), QString::number(crop_1), QString::number(crop_2),
        QString::number(crop_3), QString::number(crop_4), crop_transform_to_key(transform)}
        .join(QLatin1Char(','));
}

QString CropItem::from_csv_line(const QString& line)
{
    // Columns are name, mode, four values and an optional transform; anything after the seventh is
    // ignored.
    const QStringList values = line.split(QLatin1Char(','));
    if (values.size() < 6) {
        settings_log_debug(QStringLiteral("Invalid csv values (invalid count) : ") + line);
        return QStringLiteral("not enough value found : %1 (expected at least 6)").arg(values.size());
    }
    // An empty first column keeps the name the item already has, which is the default for a new
    // one.
    const QString first = strip_csv_quotes(values[0]);
    if (!first.isEmpty())
        name = first;
    const QString mode_text = strip_csv_quotes(values[1]);
    if (mode_text == kOriginAndSize) {
        mode = OrvexCropMode_OriginAndSize;
    } else if (mode_text == kEdgesCrop) {
        mode = OrvexCropMode_EdgesCrop;
    } else {
        return QStringLiteral("unknown crop mode in column 2 (allowed values : '%1', '%2')")
            .arg(kOriginAndSize, kEdgesCrop);
    }
    // Column numbers in the error text count from 1, and the values start after name and mode,
    // hence 2 + i for the index and 3 + i for the text.
    uint32_t* targets[] = {&crop_1, &crop_2, &crop_3, &crop_4};
    for (int i = 0; i < 4; ++i) {
        const QString text = strip_csv_quotes(values[2 + i]);
        bool ok = false;
        const uint32_t value = text.toUInt(&ok, 10);
        if (!ok)
            return QStringLiteral("invalid value in column %1 ('%2')").arg(3 + i).arg(text);
        *targets[i] = value;
    }
    // The size rule of the other readers: a zone narrower than a block is refused.
    if (!has_valid_size())
        return QStringLiteral("invalid data for crop");
    // Six columns are enough; without a seventh the item keeps its default transform.
    if (values.size() >= 7)
        return crop_transform_from_key(*this, strip_csv_quotes(values[6]));
    return QString();
}

CropItemList::CropItemList(QObject* parent)
    : QObject(parent)
{
}

void CropItemList::set_items(const QList<CropItem*>& list)
{
    // The copies are built before `items` is replaced, so passing this list's own items works. The
    // previous items are not deleted here; they remain children of this list.
    QList<CropItem*> copies;
    for (const CropItem* item : list) {
        if (item)
            copies.append(new CropItem(this, *item));
    }
    items = copies;
}

bool CropItemList::read_file(const QString& path)
{
    errors.clear();
    // The comparison is case-sensitive, so "crops.CSV" is unsupported.
    const QString suffix = QFileInfo(path).suffix();
    bool ok = false;
    if (suffix == QLatin1String("json")) {
        ok = read_json_file(path);
    } else if (suffix == QLatin1String("csv")) {
        ok = read_csv_file(path);
    } else {
        errors.append(QStringLiteral("Unsupported file extension : %1").arg(suffix));
        return false;
    }
    if (items.isEmpty()) {
        errors.append(QStringLiteral("Can't find valid crop data inside the file"));
        return false;
    }
    // Neither format carries a colour, so the imported items, including those of a partly failed
    // read, get one here.
    for (CropItem* item : items)
        item->set_random_color();
    return ok;
}

bool CropItemList::write_file(const QString& path)
{
    errors.clear();
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("json"))
        return write_json_file(path);
    if (suffix == QLatin1String("csv"))
        return write_csv_file(path);
    errors.append(QStringLiteral("Unsupported file extension : %1").arg(suffix));
    return false;
}

bool CropItemList::read_json_file(const QString& path)
{
    errors.clear();
    items.clear();
    if (!QFileInfo(path).isFile()) {
        settings_log_debug(QStringLiteral("Can't read json from file. File not exists : ") + path);
        errors.append(QStringLiteral("Fail to read json file"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        settings_log_debug(QStringLiteral("Can't open file for read : %1 : %2").arg(path, file.errorString()));
        errors.append(QStringLiteral("Fail to read json file"));
        return false;
    }
    return read_json_bytes(file.readAll());
}

bool CropItemList::read_json_bytes(const QByteArray& data)
{
    return read_json_items(data, this, items, errors, QStringLiteral("Can't find valid crop items in json file"),
                           QStringLiteral("Fail to read json data for item : %1: %2"));
}

QString CropItemList::open_text_file(const QString& path, bool& failed)
{
    // Tells the caller how to take the returned string: as an error text while true, as the file's
    // content once false.
    failed = true;
    if (!QFileInfo(path).isFile()) {
        settings_log_debug(QStringLiteral("Invalid filepath"));
        return QStringLiteral("Invalid filepath");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        settings_log_debug(QStringLiteral("Fail to open file"));
        return QStringLiteral("Fail to open file");
    }
    failed = false;
    return lines_ending_in_newline(file.readAll());
}

bool CropItemList::read_csv_file(const QString& path)
{
    errors.clear();
    items.clear();
    bool failed = false;
    const QString text = open_text_file(path, failed);
    if (failed) {
        errors.append(QStringLiteral("Fail to read csv file : %1").arg(text));
        return false;
    }
    return read_csv_text(text);
}

bool CropItemList::read_csv_bytes(const QByteArray& data)
{
    return read_csv_text(lines_ending_in_newline(data));
}

bool CropItemList::read_csv_text(const QString& text)
{
    errors.clear();
    items.clear();
    // The "\n" after the last line leaves an empty string at the end, which the loop skips along
    // with blank lines.
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool ok = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        // The list owns the item from the start. A refused one is deleted at once, which also
        // removes it from the list's children.
        auto* item = new CropItem(this);
        const QString error = item->from_csv_line(lines[i]);
        if (error.isEmpty()) {
            items.append(item);
        } else {
            errors.append(QStringLiteral("Fail to read csv data for line : %1 : %2").arg(i).arg(error));
            delete item;
            ok = false;
        }
    }
    return ok;
}

QByteArray CropItemList::write_json_bytes() const
{
    return write_json_items(items);
}

bool CropItemList::write_json_file(const QString& path)
{
    return write_json_items_file(path, items, errors);
}

bool CropItemList::write_csv_text(QString& text)
{
    errors.clear();
    text.clear();
    QStringList lines;
    bool ok = true;
    // A refused item does not stop the export: the rest are still collected, and the result is
    // false with one error text per refusal.
    for (qsizetype i = 0; i < items.size(); ++i) {
        bool failed = false;
        const QString line = items[i]->to_csv_line(failed);
        if (failed) {
            errors.append(QStringLiteral("Fail to write csv line for crop item %1 : %2").arg(i + 1).arg(line));
            ok = false;
        } else {
            lines.append(line);
        }
    }
    if (lines.isEmpty()) {
        errors.append(QStringLiteral("Fail to write csv : no valid csv line to write"));
        return false;
    }
    text = lines.join(QLatin1Char('\n'));
    return ok;
}

bool CropItemList::write_csv_file(const QString& path)
{
    QString text;
    const bool ok = write_csv_text(text);
    // Empty only when no line was accepted, for which write_csv_text() has already left an error.
    // With some items refused the file is still written, and the result stays false.
    if (text.isEmpty())
        return false;
    const QByteArray data = text.toUtf8();
    QString reason;
    if (!save_file_bytes(path, data, &reason)) {
        errors.append(QStringLiteral("Fail to write csv : %1")
                          .arg(QStringLiteral("Fail to open file for writing : ") + path + QStringLiteral(" : ") + reason));
        return false;
    }
    return ok;
}
