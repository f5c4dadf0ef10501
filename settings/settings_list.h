#pragma once
// The presets: named parameter sets, one XML file each in the presets
// folder. `SettingsList` loads the folder, lists and finds presets by their
// exact name, adds, overwrites and removes them together with their files,
// and reads and writes the export file that carries several presets. A list
// without folder (empty path) is a temporary one for imports and exports.

#include "settings/setting.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QDebug;

// The regular, not hidden files of `folder` whose suffix (after the last
// dot), in lower case, is one of `suffixes`; absolute paths sorted by file
// name, case-sensitively.
QStringList list_files_with_suffix(const QString& folder, const QStringList& suffixes);

class SettingsList : public QObject {
    Q_OBJECT
public:
    // Loads every preset file of the folder, in file-name order; files that
    // fail to load are logged and skipped.
    SettingsList(QObject* parent, const QString& presets_folder);

    qsizetype get_count() const { return presets.size(); }
    Setting* get_preset_at(qsizetype index) const { return presets.value(index); }

    // Names sorted case-insensitively; presets without a name are skipped
    // with a warning.
    QStringList get_preset_names() const;
    // "Custom" first when asked, then the names.
    QStringList get_preset_names_for_combo(bool with_custom) const;
    // "Last preset", then the names.
    QStringList get_preset_names_with_last_preset() const;
    qsizetype get_index_by_name(const QString& name) const;
    Setting* find_preset(const QString& name) const;
    bool contains_preset(const QString& name) const;
    bool contains_any_of(const SettingsList& other) const;
    // False for a name that cannot name a preset file (empty, or refused by
    // the preset files); otherwise true, and `exists` tells whether a preset
    // of that name is listed.
    bool check_preset_name(const QString& name, bool* exists);
    bool is_empty() const { return presets.isEmpty(); }
    // The set is named, a preset of that name exists and both are equal.
    bool is_unchanged_preset(const Setting& setting) const;

    // The file operations clear `errors` and leave there the texts of what
    // they refused or failed to write. The list changes only where its file
    // was written.
    bool remove_preset(const QString& name);
    // Saves `setting` as its preset file, then puts a copy at the end of the
    // list in place of a preset of the same name. Without overwrite nothing
    // happens when the file already exists.
    bool add_preset(const Setting& setting, bool overwrite);
    // Adds every preset of `other`, overwriting; presets that cannot be
    // saved are skipped.
    bool import_presets(const SettingsList& other);
    // Reads an export file into this list; a preset whose name is already
    // listed is skipped. Writes nothing to the folder.
    bool read_presets_file(const QString& path);
    bool write_presets_file(const QString& path);
    // The export document from memory: what the two above do with the
    // file's bytes.
    bool read_presets_bytes(const QByteArray& data);
    QByteArray write_presets_bytes() const;

    QString presets_folder;  // empty for a temporary list
    QList<Setting*> presets; // children of the list
    QStringList errors;      // texts of the last file operation

private:
    void add_error(const QString& text);
    // Saves `setting` in the folder and puts a copy at the end of the list
    // in place of the preset of the same name.
    bool save_and_replace(const Setting& setting);
};

QDebug operator<<(QDebug debug, const SettingsList& list);
