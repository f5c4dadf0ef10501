/*
 * Decides whether a source file meets one preset condition, and stores that condition as JSON or
 * XML. The type selects which fields count: text types use the two word lists and match_case, size
 * types use compare_mode and ref_value, and evaluation, display texts and both writers branch on
 * it. JSON is read in one call, whereas XML needs read_xml_attributes for the element and then
 * add_data_from_xml for its children. Names and symbols come from tables indexed by the enum
 * values, so a value is checked against the table size before it is used as an index.
 */
#include "settings/preset_condition.h"

#include "platform/log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Keys of the JSON and XML forms.
const QString kMode = QStringLiteral("mode");
// A bool in JSON, but "YES" or "NO" in XML.
const QString kMatchCase = QStringLiteral("match_case");
const QString kContains = QStringLiteral("contains");
const QString kNotContains = QStringLiteral("not_contains");
// JSON holds the symbol, such as "<=", and XML holds the enum number, such as 3.
const QString kCompareMode = QStringLiteral("compare_mode");
const QString kRefValue = QStringLiteral("ref_value");

// JSON "mode" values, indexed by type.
const char* const kJsonModes[] = {"filename", "extension", "width", "height"};
const char* const kTypeNames[] = {"Filename", "Extension", "Width", "Height"};
// Indexed by compare mode. These symbols are also the stored JSON values, so changing one makes
// read_json reject the old spelling.
const char* const kCompareSymbols[] = {"==", "!=", "<", "<=", ">", ">="};
// Bounds both type tables above; it must grow together with them and the enum, or a lookup misses
// the new entry or runs past the end.
constexpr uint32_t kTypeCount = 4;
constexpr uint32_t kCompareModeCount = 6;

void print_unknown_type(uint32_t type)
{
    platform::log_debug("Unknown OrvexConditionalPreset_Type : %u\n", type);
}

QString yes_no(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

QJsonArray to_json_array(const QStringList& list)
{
    QJsonArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

} // namespace

// Accumulates in 64 bits and checks after every digit, so v never exceeds 4294967295 before the
// next multiplication and cannot wrap. "4294967295" is accepted, "4294967296" is refused, and so
// are signs and spaces. `value` is written only on success, so callers must test the result before
// using it.
bool parse_uint32_decimal(QStringView text, uint32_t* value)
{
    // A missing XML attribute arrives here as an empty view, which makes the caller fall back to
    // its default.
    if (text.isEmpty())
        return false;
    uint64_t v = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + uint64_t(c.unicode() - u'0');
        if (v > std::numeric_limits<uint32_t>::max())
            return false;
    }
    *value = uint32_t(v);
    return true;
}

QString condition_type_name(uint32_t type)
{
    if (type < kTypeCount)
        return QString::fromLatin1(kTypeNames[type]);
    print_unknown_type(type);
    return QStringLiteral("Unknown");
}

QString compare_mode_symbol(uint32_t compare_mode)
{
    if (compare_mode < kCompareModeCount)
        return QString::fromLatin1(kCompareSymbols[compare_mode]);
    platform::log_debug("Unknown OrvexConditionalPreset_CompareMode : %u\n", compare_mode);
    return QStringLiteral("Unknown");
}

ConditionPresetFileInfo::ConditionPresetFileInfo(QObject* parent, const QString& source_path)
    : QObject(parent)
    , path(source_path)
{
}

QString ConditionPresetFileInfo::get_base_name() const
{
    return QFileInfo(path).completeBaseName();
}

QString ConditionPresetFileInfo::get_suffix() const
{
    return QFileInfo(path).suffix();
}

PresetConditionObj::PresetConditionObj(QObject* parent, OrvexConditionalPreset_Type condition_type)
    : QObject(parent)
    , type(condition_type)
{
}

// Fields are copied one by one because a QObject has no copy constructor; a field added to the
// class must be added here too, or copies get its default.
PresetConditionObj::PresetConditionObj(QObject* parent, const PresetConditionObj& source)
    : QObject(parent)
    , type(source.type)
    , compare_mode(source.compare_mode)
    , contains(source.contains)
    , not_contains(source.not_contains)
    , match_case(source.match_case)
    , ref_value(source.ref_value)
{
}

bool PresetConditionObj::is_text_condition() const
{
    return type == OrvexConditionalPreset_Type_Filename || type == OrvexConditionalPreset_Type_Extension;
}

bool PresetConditionObj::is_size_condition() const
{
    return type == OrvexConditionalPreset_Type_Width || type == OrvexConditionalPreset_Type_Height;
}

// The dot is removed because get_suffix returns the suffix without one: ".mov" becomes "mov" and
// can match. Just one dot goes, so "..mov" becomes ".mov". The stored lists stay as typed, since
// cleaning works on a new list.
QStringList PresetConditionObj::get_clean_items(const QStringList& items) const
{
    QStringList clean;
    for (const QString& item : items) {
        // Tested before the dot is removed, which is why "." passes and ends up as an empty entry.
        if (item.isEmpty())
            continue;
        if (type == OrvexConditionalPreset_Type_Extension && item.startsWith(u'.'))
            clean.append(item.mid(1));
        else
            clean.append(item);
    }
    return clean;
}

// Entries match as substrings, not whole words: "mp" occurs in "mp4". With contains "mov", "mp"
// and not_contains "4", the text "mp4" passes the first test through "mp" and is then refused
// because of "4".
bool PresetConditionObj::match_text(const QString& text) const
{
    const Qt::CaseSensitivity cs = match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // An empty entry occurs in every text, the empty text included.
    const auto occurs = [&](const QString& entry) { return entry.isEmpty() || text.contains(entry, cs); };

    const QStringList wanted = get_clean_items(contains);
    // Without this emptiness test a condition with no contains entries would refuse every text, as
    // none_of is true for an empty list.
    if (!wanted.isEmpty() && std::none_of(wanted.begin(), wanted.end(), occurs))
        return false;
    const QStringList refused = get_clean_items(not_contains);
    // The same property of none_of works in favour here: with nothing to refuse, the text is
    // accepted.
    return std::none_of(refused.begin(), refused.end(), occurs);
}

// Sizes are compared as unsigned numbers and texts go through match_text. A width or height of 0
// is compared like any other value, so 0 meets "< 1920".
bool PresetConditionObj::evaluate_condition(const ConditionPresetFileInfo& info) const
{
    switch (type) {
    case OrvexConditionalPreset_Type_Width:
    case OrvexConditionalPreset_Type_Height: {
        const uint32_t v = type == OrvexConditionalPreset_Type_Width ? info.width : info.height;
        switch (compare_mode) {
        case OrvexConditionalPreset_CompareMode_Equal:
            return v == ref_value;
        case OrvexConditionalPreset_CompareMode_NotEqual:
            return v != ref_value;
        case OrvexConditionalPreset_CompareMode_Less:
            return v < ref_value;
        case OrvexConditionalPreset_CompareMode_LessOrEqual:
            return v <= ref_value;
        case OrvexConditionalPreset_CompareMode_Greater:
            return v > ref_value;
        case OrvexConditionalPreset_CompareMode_GreaterOrEqual:
            return v >= ref_value;
        }
        // Reached only when the stored number matches no enumerator. The source is then refused,
        // unlike with an unknown type below. compare_mode_symbol runs first as an argument and
        // prints its own line, so two lines appear.
        platform::log_debug("Unknown compare mode : %s\n", qUtf8Printable(compare_mode_symbol(compare_mode)));
        return false;
    }
    case OrvexConditionalPreset_Type_Filename:
        return match_text(info.get_base_name());
    case OrvexConditionalPreset_Type_Extension:
        return match_text(info.get_suffix());
    }
    // A condition this version cannot read lets every source through.
    platform::log_debug("Unknown condition type : %s\n", qUtf8Printable(condition_type_name(type)));
    return true;
}

// Shows the cleaned entries, that is, the ones match_text compares, and leaves out an empty list.
// Examples are "Extension ; Contains : 'mov', 'mp4'" and "Width >= 1920".
QString PresetConditionObj::get_summary() const
{
    const QString name = condition_type_name(type);
    if (is_text_condition()) {
        QStringList pieces{name};
        const QStringList wanted = get_clean_items(contains);
        if (!wanted.isEmpty())
            pieces.append(QStringLiteral("Contains : '%1'").arg(wanted.join(QStringLiteral("', '"))));
        const QStringList refused = get_clean_items(not_contains);
        if (!refused.isEmpty())
            pieces.append(QStringLiteral("Not contains : '%1'").arg(refused.join(QStringLiteral("', '"))));
        return pieces.join(QStringLiteral(" ; "));
    }
    if (is_size_condition())
        return QStringLiteral("%1 %2 %3").arg(name, compare_mode_symbol(compare_mode), QString::number(ref_value));
    return QStringLiteral("Unknown");
}

// Prints the lists as typed, empty entries and leading dots included, so it can differ from
// get_summary. The join puts a tab before each line after the Mode line.
QString PresetConditionObj::get_description() const
{
    QStringList lines{QStringLiteral("Mode : %1").arg(condition_type_name(type))};
    if (is_text_condition()) {
        lines.append(QStringLiteral("Contains : %1").arg(contains.join(QStringLiteral(", "))));
        lines.append(QStringLiteral("NOT Contains : %1").arg(not_contains.join(QStringLiteral(", "))));
        lines.append(QStringLiteral("Match case : %1").arg(yes_no(match_case)));
    } else if (is_size_condition()) {
        lines.append(QStringLiteral("Compare mode : %1").arg(compare_mode_symbol(compare_mode)));
        lines.append(QStringLiteral("Ref value UINT32 : %1").arg(ref_value));
    }
    return QStringLiteral("Preset Condition :\n%1").arg(lines.join(QStringLiteral("\n\t")));
}

QDebug operator<<(QDebug debug, const PresetConditionObj& condition)
{
    // Restores the caller's quoting and spacing flags on return; without it the two settings below
    // would also affect whatever is streamed next.
    QDebugStateSaver saver(debug);
    // noquote is needed to keep the line breaks and tabs, which QDebug would otherwise print as
    // escape sequences.
    debug.noquote().nospace() << condition.get_description();
    return debug;
}

// Writes only the keys that the type uses. An unknown type becomes "unknown", a word read_json
// refuses, whereas an unknown compare mode is written as "Unknown", which read_json logs and
// skips.
QJsonObject PresetConditionObj::write_json() const
{
    QJsonObject obj;
    if (type < kTypeCount) {
        obj.insert(kMode, QString::fromLatin1(kJsonModes[type]));
    } else {
        print_unknown_type(type);
        obj.insert(kMode, QStringLiteral("unknown"));
    }
    if (is_text_condition()) {
        obj.insert(kMatchCase, match_case);
        // An empty list can be left out because read_json_string_array turns a missing key back
        // into an empty list.
        if (!contains.isEmpty())
            obj.insert(kContains, to_json_array(contains));
        if (!not_contains.isEmpty())
            obj.insert(kNotContains, to_json_array(not_contains));
    } else if (is_size_condition()) {
        obj.insert(kCompareMode, compare_mode_symbol(compare_mode));
        // QJsonValue has no unsigned constructor, and qint64 holds the full 32-bit range without
        // turning large values negative.
        obj.insert(kRefValue, qint64(ref_value));
    }
    return obj;
}

QStringList PresetConditionObj::read_json_string_array(const QJsonObject& obj, const QString& key)
{
    QStringList list;
    const QJsonValue value = obj.value(key);
    if (!value.isArray())
        return list;
    for (const QJsonValue element : value.toArray()) {
        if (element.isString())
            list.append(element.toString());
        else {
            QString found;
            // QDebug is used since the element may be any JSON kind, including an object or array
            // that toString would turn into empty text.
            QDebug(&found).nospace() << element;
            platform::log_debug("Json read error : Expected string in array. Found (%s)\n", qUtf8Printable(found));
        }
    }
    return list;
}

// The mode is checked before any field is changed, so a refused object leaves the condition as it
// was. After that nothing is refused: bad values are replaced or skipped.
QString PresetConditionObj::read_json(const QJsonObject& obj)
{
    const QJsonValue mode = obj.value(kMode);
    if (!mode.isString())
        return QStringLiteral("Fail to find mode key");
    const QString mode_text = mode.toString();
    uint32_t t = 0;
    // The comparison is case-sensitive, so "Width" is not accepted for "width". Running off the
    // table leaves t at kTypeCount, which marks a failed search.
    while (t < kTypeCount && mode_text != QLatin1String(kJsonModes[t]))
        ++t;
    if (t == kTypeCount)
        return QStringLiteral("Unknown mode value : %1").arg(mode_text);
    type = OrvexConditionalPreset_Type(t);

    if (is_text_condition()) {
        const QJsonValue mc = obj.value(kMatchCase);
        match_case = mc.isBool() ? mc.toBool() : false;
        contains = read_json_string_array(obj, kContains);
        not_contains = read_json_string_array(obj, kNotContains);
        return QString();
    }

    // A missing or unknown symbol leaves compare_mode unchanged, so the result is Equal only if
    // the object still held its default.
    const QJsonValue cm = obj.value(kCompareMode);
    if (cm.isString()) {
        const QString symbol = cm.toString();
        uint32_t m = 0;
        while (m < kCompareModeCount && symbol != QLatin1String(kCompareSymbols[m]))
            ++m;
        if (m < kCompareModeCount)
            compare_mode = OrvexConditionalPreset_CompareMode(m);
        else
            platform::log_debug("Unknown compare mode : %s\n", qUtf8Printable(symbol));
    }
    // A number that is not whole, negative or above 32 bits gives 0.
    const QJsonValue rv = obj.value(kRefValue);
    const qint64 whole = rv.isDouble() ? rv.toInteger() : 0;
    // 1920 is kept, while -1 and 4294967296 both become 0 instead of wrapping in the cast.
    ref_value = whole >= 0 && whole <= qint64(std::numeric_limits<uint32_t>::max()) ? uint32_t(whole) : 0;
    return QString();
}

// The caller supplies the surrounding document. Attributes must all be written before the first
// child element, because QXmlStreamWriter accepts them only directly after a start element.
void PresetConditionObj::write_xml(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("preset_condition"));
    if (type < kTypeCount) {
        writer.writeAttribute(kMode, QString::number(type));
    } else {
        // Read back as a Filename condition without texts, which also lets
        // every source through.
        print_unknown_type(type);
        writer.writeAttribute(kMode, QStringLiteral("0"));
    }
    if (is_text_condition()) {
        writer.writeAttribute(kMatchCase, match_case ? QStringLiteral("YES") : QStringLiteral("NO"));
        const auto write_data = [&writer](const QString& key, const QStringList& entries) {
            // One child per entry keeps order, duplicates and empty entries, with no separator
            // that an entry could contain.
            for (const QString& entry : entries) {
                writer.writeStartElement(QStringLiteral("preset_condition_data"));
                writer.writeAttribute(QStringLiteral("k"), key);
                writer.writeAttribute(QStringLiteral("v"), entry);
                writer.writeEndElement();
            }
        };
        write_data(kContains, contains);
        write_data(kNotContains, not_contains);
    } else if (is_size_condition()) {
        uint32_t mode = compare_mode;
        // The number is replaced by 0 (Equal) only in the output; the object keeps its value.
        if (mode >= kCompareModeCount) {
            platform::log_debug("Unknown OrvexConditionalPreset_CompareMode : %u\n", mode);
            mode = 0;
        }
        writer.writeAttribute(kCompareMode, QString::number(mode));
        writer.writeAttribute(kRefValue, QString::number(ref_value));
    }
    writer.writeEndElement();
}

// Sets every scalar field to the stored value or its default, whatever the type. The two lists are
// not cleared, so reading into a used object adds the new children after its old entries.
void PresetConditionObj::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    uint32_t v = 0;
    type = OrvexConditionalPreset_Type_Filename;
    // Text that is not a number gives the default silently; only a number outside the table is
    // logged.
    if (parse_uint32_decimal(attributes.value(kMode), &v)) {
        if (v < kTypeCount)
            type = OrvexConditionalPreset_Type(v);
        else
            platform::log_debug("Unknown OrvexConditionalPreset_Type val : %u (default filename)\n", v);
    }

    // Exact match: "yes", "1" or a missing attribute all mean false.
    match_case = attributes.value(kMatchCase) == QLatin1String("YES");

    compare_mode = OrvexConditionalPreset_CompareMode_Equal;
    if (parse_uint32_decimal(attributes.value(kCompareMode), &v)) {
        if (v < kCompareModeCount)
            compare_mode = OrvexConditionalPreset_CompareMode(v);
        else
            platform::log_debug("Unknown OrvexConditionalPreset_CompareMode val : %u (default equal)\n", v);
    }

    ref_value = parse_uint32_decimal(attributes.value(kRefValue), &v) ? v : 0;
}

void PresetConditionObj::add_data_from_xml(const QXmlStreamAttributes& attributes)
{
    // Tests for presence rather than emptiness, so an entry with an empty v is still added, as
    // write_xml may have stored one.
    if (!attributes.hasAttribute(QStringLiteral("k")) || !attributes.hasAttribute(QStringLiteral("v")))
        return;
    const QStringView key = attributes.value(QStringLiteral("k"));
    const QString value = attributes.value(QStringLiteral("v")).toString();
    if (key == kContains)
        contains.append(value);
    else if (key == kNotContains)
        not_contains.append(value);
    else
        platform::log_debug("Unknown key conditional : %s\n", key.toUtf8().constData());
}
