#pragma once
// One test a source file must pass for a conditional preset to apply to it
// (a text test on the file name or extension, or a comparison of the frame
// width or height), and the facts of a source those tests read.
// Nothing throws: unknown stored values are printed on the standard output
// and replaced, reading errors of the JSON form are returned as text.

#include <QDebug>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

#include <cstdint>

// Stored as unsigned 32-bit numbers; a stored value outside the table is
// kept and handled as "Unknown".
enum OrvexConditionalPreset_Type : uint32_t {
    OrvexConditionalPreset_Type_Filename = 0,
    OrvexConditionalPreset_Type_Extension = 1,
    OrvexConditionalPreset_Type_Width = 2,
    OrvexConditionalPreset_Type_Height = 3,
};

enum OrvexConditionalPreset_CompareMode : uint32_t {
    OrvexConditionalPreset_CompareMode_Equal = 0,
    OrvexConditionalPreset_CompareMode_NotEqual = 1,
    OrvexConditionalPreset_CompareMode_Less = 2,
    OrvexConditionalPreset_CompareMode_LessOrEqual = 3,
    OrvexConditionalPreset_CompareMode_Greater = 4,
    OrvexConditionalPreset_CompareMode_GreaterOrEqual = 5,
};

// "Filename", "Extension", "Width", "Height"; any other value prints a line
// and gives "Unknown".
QString condition_type_name(uint32_t type);
// "==", "!=", "<", "<=", ">", ">="; any other value prints a line and gives
// "Unknown".
QString compare_mode_symbol(uint32_t compare_mode);

// Facts of one source, set by its task after construction.
class ConditionPresetFileInfo : public QObject {
    Q_OBJECT

public:
    explicit ConditionPresetFileInfo(QObject* parent = nullptr, const QString& source_path = QString());

    // The file name without its folder and its last suffix ("a.b.mov" gives
    // "a.b").
    QString get_base_name() const;
    // The file name's part after its last dot, empty without a dot.
    QString get_suffix() const;

    QString path;
    uint32_t width = 0; // 0 when there is no video
    uint32_t height = 0;
    bool has_video = false;
    bool has_alpha = false;
    bool has_audio = false; // main source or one of the task's WAV files
};

class PresetConditionObj : public QObject {
    Q_OBJECT

public:
    explicit PresetConditionObj(QObject* parent = nullptr,
        OrvexConditionalPreset_Type condition_type = OrvexConditionalPreset_Type_Filename);
    // Copies everything but the selection: the copy is not selected.
    PresetConditionObj(QObject* parent, const PresetConditionObj& source);

    // The non-empty entries of `items`, in order; for an Extension condition
    // an entry loses one leading dot (so "." stays as an empty entry).
    QStringList get_clean_items(const QStringList& items) const;
    bool evaluate_condition(const ConditionPresetFileInfo& info) const;
    // At least one cleaned contains entry occurs in `text` (when there is
    // one) and no cleaned not_contains entry does.
    bool match_text(const QString& text) const;

    // One line for the condition list of the editor.
    QString get_summary() const;
    // Several lines for the debug log.
    QString get_description() const;

    QJsonObject write_json() const;
    // Reads a condition constructed with the default type; returns the
    // empty text on success, else the reason the object was refused.
    QString read_json(const QJsonObject& obj);
    // The strings of the array under `key`; a missing key or another kind of
    // value gives an empty list, non-string elements are skipped.
    static QStringList read_json_string_array(const QJsonObject& obj, const QString& key);

    // A `preset_condition` element with its `preset_condition_data` children.
    void write_xml(QXmlStreamWriter& writer) const;
    // Attributes of a `preset_condition` element.
    void read_xml_attributes(const QXmlStreamAttributes& attributes);
    // Attributes k and v of a `preset_condition_data` element.
    void add_data_from_xml(const QXmlStreamAttributes& attributes);

    bool selected = false;
    OrvexConditionalPreset_Type type = OrvexConditionalPreset_Type_Filename;
    OrvexConditionalPreset_CompareMode compare_mode = OrvexConditionalPreset_CompareMode_Equal; // Width, Height
    QStringList contains; // Filename, Extension: as typed, empty entries kept
    QStringList not_contains;
    bool match_case = false;
    uint32_t ref_value = 0; // Width, Height

private:
    bool is_text_condition() const;
    bool is_size_condition() const;
};

QDebug operator<<(QDebug debug, const PresetConditionObj& condition);

// An unsigned decimal number of ASCII digits only that fits 32 bits.
bool parse_uint32_decimal(QStringView text, uint32_t* value);
