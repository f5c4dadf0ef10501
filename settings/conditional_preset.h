#pragma once
// Conditional presets: for the sources that pass all its conditions, which
// preset to use for video without alpha, video with alpha and audio only.
// `ConditionalPreset` is stored in the preferences file as XML and exchanged
// as JSON; `ConditionalPresetList` is the container of the dialogs with the
// JSON exchange file. Nothing throws: file operations return false and leave
// their texts in `errors`.

#include "settings/preset_condition.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

class ConditionalPreset : public QObject {
    Q_OBJECT

public:
    explicit ConditionalPreset(QObject* parent = nullptr);
    // Copies the flags, the names and every condition (the condition copies
    // are not selected).
    ConditionalPreset(QObject* parent, const ConditionalPreset& source);

    // The name, or "No name" when it is empty.
    QString get_display_name() const;
    qsizetype get_condition_count() const;
    // Every condition holds, taken in order up to the first that fails; true
    // without conditions.
    bool matches(const ConditionPresetFileInfo& info) const;
    // preset_alpha or preset_no_alpha for a source with video, else
    // preset_audio_only.
    QString get_preset_name_for_media(const ConditionPresetFileInfo& info) const;

    // Condition list edits of the editor. A removed condition stays a child
    // of this object until it is destroyed, so a view holding it never
    // dangles.
    void add_condition();
    void duplicate_selected_condition();
    void remove_selected_condition();
    void select_first_condition();
    void select_last_condition();
    void select_condition_by_index_text(const QString& text);
    void unselect_all_conditions();
    PresetConditionObj* get_selected_condition() const;
    qsizetype get_selected_condition_index() const;

    QString get_debug_text() const;

    QJsonObject write_json() const;
    // Reads a conditional preset just constructed; returns the empty text on
    // success. Conditions that cannot be read are dropped and logged.
    QString read_json(const QJsonValue& value);

    // A `conditional_preset` element with its conditions.
    void write_xml(QXmlStreamWriter& writer) const;
    // The three steps the preferences reader calls in document order.
    void read_xml_attributes(const QXmlStreamAttributes& attributes);
    void add_condition_from_xml(const QXmlStreamAttributes& attributes);
    void add_condition_data_from_xml(const QXmlStreamAttributes& attributes);
    // With `reader` on the start of a `conditional_preset` element: reads
    // its attributes and the elements inside it in document order, up to and
    // including its end tag. Malformed input is left in the reader's error.
    void read_xml(QXmlStreamReader& reader);

    bool is_enabled = true;
    bool selected = false;
    QString name;
    QString preset_no_alpha;
    QString preset_alpha;
    QString preset_audio_only;
    QList<PresetConditionObj*> conditions; // children of this object
};

QDebug operator<<(QDebug debug, const ConditionalPreset& preset);

class ConditionalPresetList : public QObject {
    Q_OBJECT

public:
    explicit ConditionalPresetList(QObject* parent = nullptr);

    // Replaces the items by copies of `list`, in order. Items removed or
    // replaced here and below stay children of the list until it is
    // destroyed.
    void set_items(const QList<ConditionalPreset*>& list);
    bool is_empty() const;
    QStringList get_display_names() const;
    ConditionalPreset* get_selected_item() const;
    qsizetype get_selected_index() const;
    void unselect_all();
    void select_item_by_index_text(const QString& text);
    void set_item_enabled_by_index_text(const QString& text, bool enabled);
    // The list's own items whose flag is true, over the shorter length.
    QList<ConditionalPreset*> get_checked_items(const QList<bool>& flags) const;
    void remove_selected();
    // Puts a selected copy of `source` after the selected item (insert_after)
    // or in its place, or at the end when nothing is selected.
    void add_or_replace_item(const ConditionalPreset& source, bool insert_after);

    // Import and export of the exchange file; the suffix must be "json".
    bool read_file(const QString& path);
    bool write_file(const QString& path);
    bool read_json_file(const QString& path);
    bool write_json_file(const QString& path);
    // The exchange document from memory: what read_json_file does once the
    // file is read.
    bool read_json_bytes(const QByteArray& data);
    QByteArray write_json_bytes() const;

    QList<ConditionalPreset*> items; // children of this object
    QStringList errors;              // texts of the last file operation
};
