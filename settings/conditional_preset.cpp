/*
 * Chooses preset names for media by conditions and keeps the editable lists behind that choice.
 * matches() tests a source and get_preset_name_for_media() names the preset to use; neither calls
 * the other, so a caller pairs them. Selection is a flag on the elements, not an index in the
 * container: edits look up the flagged element, clear the flags and set a new one. Presets convert
 * themselves to and from JSON and XML, while the list hands whole JSON documents to shared item
 * helpers and gathers failure texts in errors. XML reading depends on document order, with a
 * condition ahead of its data.
 */
#include "platform/log.h"
#include "settings/json_items.h"
#include "settings/conditional_preset.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// These names serve as JSON keys and, apart from the condition array, as XML attribute names too.
// Changing one makes fields in stored preferences and exported files unreadable, and the readers
// would fall back to defaults without an error.
const QString kIsEnabled = QStringLiteral("is_enabled");
const QString kName = QStringLiteral("name");
const QString kPresetNoAlpha = QStringLiteral("preset_no_alpha");
const QString kPresetAlpha = QStringLiteral("preset_alpha");
const QString kPresetAudioOnly = QStringLiteral("preset_audio_only");
const QString kConditionItems = QStringLiteral("preset_condition_items");
const QString kJsonSuffix = QStringLiteral("json");

// An absent key and a value of another type, such as a number, both give the empty text, so a
// missing name never makes read_json fail.
QString string_or_empty(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = obj.value(key);
    return v.isString() ? v.toString() : QString();
}

// A decimal index below `count`, or -1.
qsizetype index_from_text(const QString& text, qsizetype count)
{
    // With a count of 3, "2" gives 2 while "3" gives -1. The parse is tested first, so v is not
    // compared when the text is no number.
    uint32_t v = 0;
    if (!parse_uint32_decimal(text, &v) || qsizetype(v) >= count)
        return -1;
    return qsizetype(v);
}

// Scans from the front, so if several elements carry the flag the first one wins. Gives -1 for an
// empty list or when nothing is flagged, and callers test for that before indexing. The elements
// are dereferenced, so the list must hold no null pointers.
template <typename T>
qsizetype first_selected(const QList<T*>& list)
{
    const auto it = std::find_if(list.begin(), list.end(), [](const T* x) { return x->selected; });
    return it == list.end() ? -1 : qsizetype(it - list.begin());
}

// The list is const but its pointers are not, so this changes the elements themselves. Clearing
// all flags before setting one is what keeps a single selection.
template <typename T>
void clear_selection(const QList<T*>& list)
{
    for (T* x : list)
        x->selected = false;
}

} // namespace

// ---------------------------------------------------------------------------
// ConditionalPreset

ConditionalPreset::ConditionalPreset(QObject* parent)
    : QObject(parent)
{
}

ConditionalPreset::ConditionalPreset(QObject* parent, const ConditionalPreset& source)
    : QObject(parent)
    , is_enabled(source.is_enabled)
    , selected(source.selected)
    , name(source.name)
    , preset_no_alpha(source.preset_no_alpha)
    , preset_alpha(source.preset_alpha)
    , preset_audio_only(source.preset_audio_only)
{
    // Conditions are cloned with this object as parent; sharing the pointers would tie them to the
    // lifetime of the source.
    for (const PresetConditionObj* c : source.conditions)
        conditions.append(new PresetConditionObj(this, *c));
}

QString ConditionalPreset::get_display_name() const
{
    return name.isEmpty() ? QStringLiteral("No name") : name;
}

qsizetype ConditionalPreset::get_condition_count() const
{
    return conditions.size();
}

// Short-circuits: conditions after the first failing one are not evaluated. A preset without
// conditions therefore accepts any source. is_enabled is not consulted here, so skipping disabled
// presets is up to the caller.
bool ConditionalPreset::matches(const ConditionPresetFileInfo& info) const
{
    return std::all_of(conditions.begin(), conditions.end(),
        [&info](const PresetConditionObj* c) { return c->evaluate_condition(info); });
}

QString ConditionalPreset::get_preset_name_for_media(const ConditionPresetFileInfo& info) const
{
    // Video is tested first, so has_alpha has no influence on a source without video. The returned
    // name may be empty when that field was never filled in.
    if (!info.has_video)
        return preset_audio_only;
    return info.has_alpha ? preset_alpha : preset_no_alpha;
}

// The new condition goes to the end and the selection stays as it was; callers that want it
// selected follow up with select_last_condition().
void ConditionalPreset::add_condition()
{
    conditions.append(new PresetConditionObj(this, OrvexConditionalPreset_Type_Filename));
}

void ConditionalPreset::duplicate_selected_condition()
{
    // The index is taken before the flags are cleared, since afterwards the original could no
    // longer be found. With B selected in A, B, C the result is A, B, copy of B, C with the copy
    // selected.
    const qsizetype i = first_selected(conditions);
    // With nothing to duplicate, the command still yields a selected condition: a new one of the
    // filename type at the end.
    if (i < 0) {
        add_condition();
        select_last_condition();
        return;
    }
    clear_selection(conditions);
    auto* copy = new PresetConditionObj(this, *conditions[i]);
    copy->selected = true;
    conditions.insert(i + 1, copy);
}

void ConditionalPreset::remove_selected_condition()
{
    // The selection moves to the last condition, not to a neighbour: removing A from A, B, C
    // leaves C selected. When nothing was selected, nothing is removed but the last condition
    // still becomes selected.
    const qsizetype i = first_selected(conditions);
    if (i >= 0)
        conditions.removeAt(i);
    select_last_condition();
}

void ConditionalPreset::select_first_condition()
{
    clear_selection(conditions);
    if (!conditions.isEmpty())
        conditions.first()->selected = true;
}

void ConditionalPreset::select_last_condition()
{
    clear_selection(conditions);
    if (!conditions.isEmpty())
        conditions.last()->selected = true;
}

void ConditionalPreset::select_condition_by_index_text(const QString& text)
{
    // Cleared before the text is checked, so an invalid index leaves no condition selected.
    clear_selection(conditions);
    const qsizetype i = index_from_text(text, conditions.size());
    if (i >= 0)
        conditions[i]->selected = true;
    else
        platform::log_debug("Invalid index : %s\n", qUtf8Printable(text));
}

void ConditionalPreset::unselect_all_conditions()
{
    clear_selection(conditions);
}

// The pointer stays owned by this preset; it is null when no condition is selected.
PresetConditionObj* ConditionalPreset::get_selected_condition() const
{
    const qsizetype i = first_selected(conditions);
    return i < 0 ? nullptr : conditions[i];
}

qsizetype ConditionalPreset::get_selected_condition_index() const
{
    return first_selected(conditions);
}

QString ConditionalPreset::get_debug_text() const
{
    QStringList descriptions;
    for (const PresetConditionObj* c : conditions)
        descriptions.append(c->get_description());
    const auto yes_no = [](bool v) { return v ? QStringLiteral("Yes") : QStringLiteral("No"); };
    // One pass over the place markers, so that a name holding "%1" stays as
    // typed.
    return QStringLiteral("Conditional Preset :\n Enabled : %1 ; Is selected : %2 Name : %3\n"
                          "\tPreset no alpha : %4\n\tPreset Alpha %5\n\tPreset audio only : %6\n"
                          " PresetConditions :\n%7")
        .arg(yes_no(is_enabled), yes_no(selected), name, preset_no_alpha, preset_alpha, preset_audio_only,
            descriptions.join(QStringLiteral(", ")));
}

QDebug operator<<(QDebug debug, const ConditionalPreset& preset)
{
    // Restores the stream's quoting and spacing settings on return, so noquote and nospace do not
    // affect what the caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << preset.get_debug_text();
    return debug;
}

QJsonObject ConditionalPreset::write_json() const
{
    QJsonArray condition_items;
    for (const PresetConditionObj* c : conditions)
        condition_items.append(c->write_json());
    QJsonObject obj;
    obj.insert(kIsEnabled, is_enabled);
    obj.insert(kName, name);
    obj.insert(kPresetNoAlpha, preset_no_alpha);
    obj.insert(kPresetAlpha, preset_alpha);
    obj.insert(kPresetAudioOnly, preset_audio_only);
    obj.insert(kConditionItems, condition_items);
    return obj;
}

QString ConditionalPreset::read_json(const QJsonValue& value)
{
    if (!value.isObject())
        return QStringLiteral("Invalid conditional preset (expected json object)");
    const QJsonObject obj = value.toObject();

    const QJsonValue enabled = obj.value(kIsEnabled);
    // A missing or non-boolean flag counts as enabled.
    is_enabled = enabled.isBool() ? enabled.toBool() : true;
    name = string_or_empty(obj, kName);
    preset_no_alpha = string_or_empty(obj, kPresetNoAlpha);
    preset_alpha = string_or_empty(obj, kPresetAlpha);
    preset_audio_only = string_or_empty(obj, kPresetAudioOnly);

    // Conditions are appended without emptying the list first, so reading into a filled preset
    // would add to it. A missing or non-array value becomes an empty array and the loop does not
    // run.
    for (const QJsonValue element : obj.value(kConditionItems).toArray()) {
        if (!element.isObject()) {
            platform::log_debug("Invalid json type found items\n");
            continue;
        }
        // The filename type is just a starting value for read_json. The object joins the list
        // after a successful read, so a half-read condition never takes part in matches().
        auto* condition = new PresetConditionObj(this, OrvexConditionalPreset_Type_Filename);
        const QString error = condition->read_json(element.toObject());
        if (error.isEmpty()) {
            conditions.append(condition);
        } else {
            platform::log_debug("Fail to read json obj : %s\n", qUtf8Printable(error));
            // Deleting a QObject also detaches it from its parent, so no stale child pointer
            // remains in this preset.
            delete condition;
        }
    }
    return QString();
}

void ConditionalPreset::write_xml(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("conditional_preset"));
    // QXmlStreamWriter accepts attributes only straight after the start element, so they must all
    // be written before the nested conditions.
    writer.writeAttribute(kIsEnabled, is_enabled ? QStringLiteral("YES") : QStringLiteral("NO"));
    writer.writeAttribute(kName, name);
    writer.writeAttribute(kPresetNoAlpha, preset_no_alpha);
    writer.writeAttribute(kPresetAlpha, preset_alpha);
    writer.writeAttribute(kPresetAudioOnly, preset_audio_only);
    for (const PresetConditionObj* c : conditions)
        c->write_xml(writer);
    writer.writeEndElement();
}

void ConditionalPreset::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    // Exactly "YES" enables the preset; other text or a missing attribute disables it, whereas
    // read_json takes a missing flag as enabled.
    is_enabled = attributes.value(kIsEnabled) == QLatin1String("YES");
    name = attributes.value(kName).toString();
    preset_no_alpha = attributes.value(kPresetNoAlpha).toString();
    preset_alpha = attributes.value(kPresetAlpha).toString();
    preset_audio_only = attributes.value(kPresetAudioOnly).toString();
}

void ConditionalPreset::add_condition_from_xml(const QXmlStreamAttributes& attributes)
{
    auto* condition = new PresetConditionObj(this, OrvexConditionalPreset_Type_Filename);
    condition->read_xml_attributes(attributes);
    conditions.append(condition);
}

// Data belongs to the condition added most recently, so this has to be called after
// add_condition_from_xml for that condition and before the next one.
void ConditionalPreset::add_condition_data_from_xml(const QXmlStreamAttributes& attributes)
{
    if (conditions.isEmpty()) {
        platform::log_debug("ERROR : No condition obj for adding data\n");
        return;
    }
    conditions.last()->add_data_from_xml(attributes);
}

void ConditionalPreset::read_xml(QXmlStreamReader& reader)
{
    // The attributes must be taken before the first readNext(), which moves the reader off the
    // start tag.
    read_xml_attributes(reader.attributes());
    // Counts open elements, starting with the preset's own. A condition holding one data element
    // takes it 1, 2, 3, 2, 1, 0, and the loop ends on the preset's end tag. Unknown elements are
    // counted as well, so their end tags cannot end the loop early. atEnd() also turns true on a
    // parse error, which stops the loop on broken input.
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (reader.name() == QLatin1String("preset_condition"))
                add_condition_from_xml(reader.attributes());
            else if (reader.name() == QLatin1String("preset_condition_data"))
                add_condition_data_from_xml(reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// ConditionalPresetList

ConditionalPresetList::ConditionalPresetList(QObject* parent)
    : QObject(parent)
{
}

void ConditionalPresetList::set_items(const QList<ConditionalPreset*>& list)
{
    // Copies first: `list` may be this list's own items.
    QList<ConditionalPreset*> copies;
    // The copies keep the selected flag of their sources, so the selection carries over with the
    // list.
    for (const ConditionalPreset* p : list)
        copies.append(new ConditionalPreset(this, *p));
    items = copies;
}

bool ConditionalPresetList::is_empty() const
{
    return items.isEmpty();
}

QStringList ConditionalPresetList::get_display_names() const
{
    QStringList names;
    for (const ConditionalPreset* p : items)
        names.append(p->get_display_name());
    return names;
}

ConditionalPreset* ConditionalPresetList::get_selected_item() const
{
    const qsizetype i = first_selected(items);
    return i < 0 ? nullptr : items[i];
}

qsizetype ConditionalPresetList::get_selected_index() const
{
    return first_selected(items);
}

void ConditionalPresetList::unselect_all()
{
    clear_selection(items);
}

void ConditionalPresetList::select_item_by_index_text(const QString& text)
{
    clear_selection(items);
    const qsizetype i = index_from_text(text, items.size());
    if (i >= 0)
        items[i]->selected = true;
    else
        platform::log_debug("Invalid index : %s\n", qUtf8Printable(text));
}

void ConditionalPresetList::set_item_enabled_by_index_text(const QString& text, bool enabled)
{
    // An index that does not parse or lies beyond the list is ignored, and the selection is
    // untouched.
    const qsizetype i = index_from_text(text, items.size());
    if (i >= 0)
        items[i]->is_enabled = enabled;
}

QList<ConditionalPreset*> ConditionalPresetList::get_checked_items(const QList<bool>& flags) const
{
    if (items.size() != flags.size())
        platform::log_debug("WARNING : Array obj : %lu != Array State : %lu\n",
            static_cast<unsigned long>(items.size()), static_cast<unsigned long>(flags.size()));
    QList<ConditionalPreset*> checked;
    // Flags and items are paired by position. With 3 items and 2 flags the third item is left out,
    // and surplus flags are ignored.
    const qsizetype n = std::min(items.size(), flags.size());
    for (qsizetype i = 0; i < n; ++i)
        if (flags[i])
            checked.append(items[i]);
    return checked;
}

void ConditionalPresetList::remove_selected()
{
    const qsizetype i = first_selected(items);
    // Unlike remove_selected_condition, the selection is left alone when there was nothing to
    // remove.
    if (i < 0) {
        platform::log_debug("No selected item to remove\n");
        return;
    }
    items.removeAt(i);
    if (!items.isEmpty()) {
        clear_selection(items);
        items.last()->selected = true;
    }
}

void ConditionalPresetList::add_or_replace_item(const ConditionalPreset& source, bool insert_after)
{
    auto* copy = new ConditionalPreset(this, source);
    copy->selected = true;
    // The copy is not in the list yet, so its own flag can neither be found here nor be cleared
    // below. With B selected in A, B the result is A, B, copy when inserting after, or A, copy
    // when replacing.
    const qsizetype i = first_selected(items);
    if (i < 0) {
        items.append(copy);
        return;
    }
    clear_selection(items);
    if (insert_after)
        items.insert(i + 1, copy);
    else
        items[i] = copy;
}

bool ConditionalPresetList::read_file(const QString& path)
{
    errors.clear();
    const QString suffix = QFileInfo(path).suffix();
    // The comparison is case-sensitive, so "JSON" is refused. This happens before read_json_file,
    // so a wrong suffix leaves the current items in place.
    if (suffix != kJsonSuffix) {
        errors.append(QStringLiteral("Unsupported file extension : %1").arg(suffix));
        return false;
    }
    const bool ok = read_json_file(path);
    // A read that yields no items fails whatever read_json_file returned. The text is added to
    // those already there, so a missing file reports two.
    if (items.isEmpty()) {
        errors.append(QStringLiteral("Can't find valid data inside the file"));
        return false;
    }
    return ok;
}

bool ConditionalPresetList::write_file(const QString& path)
{
    errors.clear();
    const QString suffix = QFileInfo(path).suffix();
    if (suffix != kJsonSuffix) {
        errors.append(QStringLiteral("Unsupported file extension : %1").arg(suffix));
        return false;
    }
    return write_json_file(path);
}

bool ConditionalPresetList::read_json_file(const QString& path)
{
    errors.clear();
    // The old items go before the file is looked at, so a failed read leaves the list empty rather
    // than stale.
    items.clear();
    if (!QFileInfo(path).isFile()) {
        platform::log_debug("Can't read json from file. File not exists : %s\n", qUtf8Printable(path));
        errors.append(QStringLiteral("Fail to read json file"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Passing both texts in one arg() call keeps a path that contains "%2" from being filled
        // in as a place marker.
        errors.append(QStringLiteral("Can't open file for read : %1 : %2").arg(path, file.errorString()));
        return false;
    }
    return read_json_bytes(file.readAll());
}

// File and memory input meet here. The items and errors of this list are handed over directly, so
// the outcome shows up in those two members.
bool ConditionalPresetList::read_json_bytes(const QByteArray& data)
{
    return read_json_items(data, this, items, errors, QStringLiteral("Can't find valid items in json file"),
                           QStringLiteral("Fail to read json data for item : %1 : %2"));
}

QByteArray ConditionalPresetList::write_json_bytes() const
{
    return write_json_items(items);
}

bool ConditionalPresetList::write_json_file(const QString& path)
{
    return write_json_items_file(path, items, errors);
}
