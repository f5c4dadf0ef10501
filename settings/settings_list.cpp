/*
 * Keeps presets in memory and in a folder of XML files, one file each. Loading fills the list from
 * the folder; adding and importing go through one save step that writes the file first and touches
 * the list afterwards. Lookups compare exact names and pass over custom sets. Export documents are
 * handled as bytes in memory, with the file functions as a thin layer around them. Texts of failed
 * operations collect in a shared error list, which each public operation that reports there clears
 * at its start.
 */
#include "settings/settings_list.h"

#include "settings/save_file.h"
#include "settings/settings_log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>

namespace {

QString invalid_name_text(const QString& name)
{
    return QStringLiteral("Invalid preset name : %1").arg(name);
}

} // namespace

QStringList list_files_with_suffix(const QString& folder, const QStringList& suffixes)
{
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    // Compares the names by character code, so the order does not depend on the locale or on the
    // order in which the folder lists its files.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseSensitive) < 0;
    });
    QStringList paths;
    for (const QFileInfo& info : files) {
        // Only the file's suffix is lowered, so "A.XML" matches "xml" but the entries of
        // `suffixes` must already be in lower case.
        if (suffixes.contains(info.suffix().toLower()))
            paths.append(info.absoluteFilePath());
    }
    return paths;
}

SettingsList::SettingsList(QObject* parent, const QString& folder)
    : QObject(parent)
    , presets_folder(folder)
{
    // QDir takes an empty path for the current directory, so without this return a temporary list
    // would load whatever XML files lie there.
    if (presets_folder.isEmpty())
        return;
    for (const QString& path : list_files_with_suffix(presets_folder, {QStringLiteral("xml")})) {
        auto* preset = new Setting(this);
        if (preset->load_preset_file(path)) {
            presets.append(preset);
        } else {
            settings_log_debug(QStringLiteral("ERROR : fail to load : ") + path);
            delete preset;
        }
    }
}

// The sorted names do not line up with `presets`; a position in this result must be turned into a
// preset by name, not used as an index.
QStringList SettingsList::get_preset_names() const
{
    QStringList names;
    for (const Setting* preset : presets) {
        if (preset->is_custom()) {
            settings_log_debug(QStringLiteral("Warning : custom preset in list"));
            continue;
        }
        names.append(preset->name);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QStringList SettingsList::get_preset_names_for_combo(bool with_custom) const
{
    QStringList names;
    if (with_custom)
        names.append(QStringLiteral("Custom"));
    names.append(get_preset_names());
    return names;
}

QStringList SettingsList::get_preset_names_with_last_preset() const
{
    return QStringList{QStringLiteral("Last preset")} + get_preset_names();
}

// Returns a position in `presets`, or -1 for an empty or unknown name. The comparison is
// case-sensitive, and the first match wins.
qsizetype SettingsList::get_index_by_name(const QString& name) const
{
    if (name.isEmpty())
        return -1;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        if (presets[i]->is_custom()) {
            settings_log_debug(QStringLiteral("Warning : custom preset in list"));
            continue;
        }
        if (presets[i]->name == name)
            return i;
    }
    return -1;
}

// The list keeps ownership of the result, which goes away once the preset is removed or replaced.
Setting* SettingsList::find_preset(const QString& name) const
{
    const qsizetype index = get_index_by_name(name);
    return index < 0 ? nullptr : presets[index];
}

bool SettingsList::contains_preset(const QString& name) const
{
    return get_index_by_name(name) >= 0;
}

// Useful before an import, to learn whether a preset would be replaced. Unnamed sets in `other`
// never match.
bool SettingsList::contains_any_of(const SettingsList& other) const
{
    return std::any_of(other.presets.begin(), other.presets.end(),
                       [this](const Setting* preset) { return contains_preset(preset->name); });
}

bool SettingsList::check_preset_name(const QString& name, bool* exists)
{
    // Set before any check, so the caller finds a defined value even when the name is refused. The
    // pointer may be null.
    if (exists)
        *exists = false;
    if (name.isEmpty()) {
        settings_log_debug(QStringLiteral("Warning empty preset name"));
        return false;
    }
    if (!is_valid_preset_name(name)) {
        settings_log_debug(invalid_name_text(name));
        return false;
    }
    if (exists)
        *exists = contains_preset(name);
    return true;
}

bool SettingsList::is_unchanged_preset(const Setting& setting) const
{
    if (setting.is_custom())
        return false;
    const Setting* preset = find_preset(setting.name);
    // The name alone is not enough: a set edited after it was loaded keeps its name but no longer
    // equals the listed preset.
    return preset && preset->is_equal(setting);
}

void SettingsList::add_error(const QString& text)
{
    errors.append(text);
    settings_log_debug(text);
}

bool SettingsList::remove_preset(const QString& name)
{
    errors.clear();
    // Only a list with a folder needs a name that can be a file name; a temporary list may drop
    // any named entry.
    if (!presets_folder.isEmpty() && !is_valid_preset_name(name)) {
        add_error(invalid_name_text(name));
        return false;
    }
    const qsizetype index = get_index_by_name(name);
    // A name that is not listed leaves nothing to do and counts as success.
    if (index < 0)
        return true;
    Setting* preset = presets.takeAt(index);
    bool deleted = true;
    if (!presets_folder.isEmpty())
        deleted = preset->delete_preset_file(presets_folder);
    // Deletion waits for the event loop, so code still holding the pointer in the current call
    // does not lose the object under it.
    preset->deleteLater();
    return deleted;
}

// Does not clear `errors`: import_presets calls this once per preset and collects the texts of all
// failures.
bool SettingsList::save_and_replace(const Setting& setting)
{
    if (!presets_folder.isEmpty()) {
        if (!is_valid_preset_name(setting.name)) {
            add_error(invalid_name_text(setting.name));
            return false;
        }
        // The new file replaces the old one only once it is written whole,
        // so a failed save keeps the preset that was there.
        QString error;
        if (!setting.save_preset_file(presets_folder, &error)) {
            add_error(error);
            return false;
        }
    }
    const qsizetype index = get_index_by_name(setting.name);
    // `setting` may be the very entry taken out here. deleteLater keeps it alive until the copy
    // below has been made; a plain delete would leave the reference dangling.
    if (index >= 0)
        presets.takeAt(index)->deleteLater();
    presets.append(new Setting(this, setting));
    return true;
}

bool SettingsList::add_preset(const Setting& setting, bool overwrite)
{
    errors.clear();
    // An existing file is left alone and still reported as success. A list without a folder has no
    // preset path, so this test is false there and the setting is added.
    if (!overwrite && setting.preset_file_exists(presets_folder))
        return true;
    return save_and_replace(setting);
}

bool SettingsList::import_presets(const SettingsList& other)
{
    errors.clear();
    // In the loop the save stands before `&& all`, so one failure does not stop the remaining
    // presets from being saved.
    bool all = true;
    for (const Setting* preset : other.presets)
        all = save_and_replace(*preset) && all;
    return all;
}

bool SettingsList::read_presets_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        settings_log_debug(QStringLiteral("Can't open file"));
        return false;
    }
    if (const QString refused = file_size_refusal(file.size()); !refused.isEmpty()) {
        settings_log_debug(QStringLiteral("Can't read file : %1 : %2").arg(path, refused));
        return false;
    }
    return read_presets_bytes(file.readAll());
}

bool SettingsList::read_presets_bytes(const QByteArray& data)
{
    // The names in the list, kept as the presets are read: a file of many
    // presets is not searched once per preset (nor warned about each
    // unnamed one met on the way).
    QSet<QString> names;
    // Names read later join this set as well, so duplicates within the document are caught like
    // those already listed.
    for (const Setting* preset : std::as_const(presets))
        names.insert(preset->name);
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("setting"))
            continue;
        auto* preset = new Setting(this);
        // read_xml consumes the stream up to the closing tag, so the outer loop goes on behind
        // this setting. On failure the incomplete preset is dropped, and the error check after the
        // loop reports the cause.
        if (!preset->read_xml(reader)) {
            delete preset;
            break;
        }
        // A name met twice keeps its first preset; unnamed sets all stay.
        if (preset->name.isEmpty() || !names.contains(preset->name)) {
            names.insert(preset->name);
            presets.append(preset);
        } else {
            delete preset;
        }
    }
    // Presets completed before the error stay in the list even though the result is false.
    if (reader.hasError()) {
        settings_log_debug(QStringLiteral("Error reading xml : ") + reader.errorString());
        return false;
    }
    return true;
}

QByteArray SettingsList::write_presets_bytes() const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));
    // Writes every entry in list order, unnamed ones included, which read_presets_bytes accepts
    // again.
    for (const Setting* preset : presets)
        preset->write_xml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return data;
}

bool SettingsList::write_presets_file(const QString& path)
{
    errors.clear();
    QString reason;
    if (!save_file_bytes(path, write_presets_bytes(), &reason)) {
        add_error(write_failure_text(path, reason));
        return false;
    }
    return true;
}

QDebug operator<<(QDebug debug, const SettingsList& list)
{
    // Restores the caller's stream formatting on return, since nospace() would otherwise last
    // beyond this output.
    QDebugStateSaver saver(debug);
    debug.nospace() << "SettingsList : (";
    for (qsizetype i = 0; i < list.presets.size(); ++i) {
        if (i > 0)
            debug << ", ";
        debug << *list.presets[i];
    }
    debug << ")";
    return debug;
}
