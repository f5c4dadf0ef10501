#pragma once
// Find-and-replace rules that clean a source file's name before it enters an
// output name, with their XML element and their JSON import and export file.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QDebug;
class QJsonValue;
class QXmlStreamAttributes;
class QXmlStreamWriter;

class SettingNamingSrcNameTxtReplace : public QObject {
    Q_OBJECT
public:
    explicit SettingNamingSrcNameTxtReplace(QObject* parent = nullptr);
    SettingNamingSrcNameTxtReplace(QObject* parent, const SettingNamingSrcNameTxtReplace& source);

    QString find;           // empty: the rule does nothing
    QString replace;        // empty: the found text is removed
    bool match_case = true;
    bool selected = false;  // row selection in the dialog; copied, never saved or compared

    // Every occurrence of `find`, scanned from the left without overlaps.
    QString apply(const QString& name) const;
    QString get_description() const;
    // The rule of the space-character option: remove spaces (1) or replace
    // them by "_" (2); any other mode does nothing.
    void set_from_space_char_mode(uint32_t space_char_process);

    // One `naming_txt_replace` element.
    void write_xml(QXmlStreamWriter& writer) const;
    void read_xml_attributes(const QXmlStreamAttributes& attributes);

    QJsonObject write_json() const;
    // "" on success, else the error text (nothing changed).
    QString read_json(const QJsonValue& value);
};

QDebug operator<<(QDebug debug, const SettingNamingSrcNameTxtReplace& rule);

bool are_txt_replace_lists_equal(const QList<SettingNamingSrcNameTxtReplace*>& a,
    const QList<SettingNamingSrcNameTxtReplace*>& b);

// Import and export of a list of rules as a JSON file, a root object with an
// array "items". Rules read from a file are children of this object; rules
// given for export stay the caller's.
class SettingNamingSrcNameTxtReplaceList : public QObject {
    Q_OBJECT
public:
    explicit SettingNamingSrcNameTxtReplaceList(QObject* parent = nullptr);

    void set_items(const QList<SettingNamingSrcNameTxtReplace*>& items);
    const QList<SettingNamingSrcNameTxtReplace*>& get_items() const { return items_; }
    const QStringList& get_errors() const { return errors_; }

    bool write_file(const QString& path);
    bool write_json_file(const QString& path);
    bool read_file(const QString& path);
    bool read_json_file(const QString& path);
    // The exchange document from memory: what the file functions do once
    // the file is read, or before it is written.
    bool read_json_bytes(const QByteArray& data);
    QByteArray write_json_bytes() const;

private:
    QList<SettingNamingSrcNameTxtReplace*> items_;
    QStringList errors_;
};
