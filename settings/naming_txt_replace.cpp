/*
 * Applies find-and-replace steps to source names and carries them to and from storage. A rule is
 * stored as XML attributes inside a naming setting or as a JSON object in an exchange file, and
 * the two forms treat a missing case switch differently. The list class moves rules between memory
 * and an exchange file through the shared JSON item functions and collects messages in `errors_`.
 * A read replaces the list's contents, so rules meant for writing must be set after it.
 */
#include "settings/json_items.h"
#include "settings/naming_txt_replace.h"
#include "settings/save_file.h"

#include "settings/setting_naming.h"
#include "settings/settings_log.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

SettingNamingSrcNameTxtReplace::SettingNamingSrcNameTxtReplace(QObject* parent)
    : QObject(parent)
{
}

// Takes over the values, the selection mark included, but not the parent: the copy belongs to the
// object passed in.
SettingNamingSrcNameTxtReplace::SettingNamingSrcNameTxtReplace(
    QObject* parent, const SettingNamingSrcNameTxtReplace& source)
    : QObject(parent)
    , find(source.find)
    , replace(source.replace)
    , match_case(source.match_case)
    , selected(source.selected)
{
}

QString SettingNamingSrcNameTxtReplace::apply(const QString& name) const
{
    // An empty search text would match between the characters and insert the replacement there, so
    // it is made to mean "no change".
    if (find.isEmpty())
        return name;
    if (name.isEmpty())
        return QString();
    QString result = name;
    // This is a single pass that does not look at its own output again: replacing "aa" by "a"
    // turns "aaaa" into "aa".
    result.replace(find, replace, match_case ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return result;
}

QString SettingNamingSrcNameTxtReplace::get_description() const
{
    if (find.isEmpty())
        return QStringLiteral("Do nothing");
    if (replace.isEmpty())
        return QStringLiteral("Remove : '%1'").arg(find);
    return QStringLiteral("'%1' -> '%2'").arg(find, replace);
}

// Expresses a space mode as an ordinary rule. Modes other than the two tested leave `find` empty,
// which makes apply return the name unchanged. The case switch and the selection mark are not
// touched.
void SettingNamingSrcNameTxtReplace::set_from_space_char_mode(uint32_t space_char_process)
{
    const bool acts = space_char_process == Orvex_SpaceCharProcess__Remove
        || space_char_process == Orvex_SpaceCharProcess__ReplaceByUnderscore;
    find = acts ? QStringLiteral(" ") : QString();
    replace = space_char_process == Orvex_SpaceCharProcess__ReplaceByUnderscore ? QStringLiteral("_") : QString();
}

void SettingNamingSrcNameTxtReplace::write_xml(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("naming_txt_replace"));
    writer.writeAttribute(QStringLiteral("find"), find);
    // An empty replacement can be left out because a missing attribute reads back as an empty
    // string.
    if (!replace.isEmpty())
        writer.writeAttribute(QStringLiteral("replace"), replace);
    writer.writeAttribute(QStringLiteral("match_case"), match_case ? QStringLiteral("YES") : QStringLiteral("NO"));
    writer.writeEndElement();
}

void SettingNamingSrcNameTxtReplace::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    find = attributes.value(QStringLiteral("find")).toString();
    replace = attributes.value(QStringLiteral("replace")).toString();
    // Anything but exactly "YES", a missing attribute included, turns case matching off. The JSON
    // form goes the other way and takes a missing value as on.
    match_case = attributes.value(QStringLiteral("match_case")) == QLatin1String("YES");
}

QJsonObject SettingNamingSrcNameTxtReplace::write_json() const
{
    QJsonObject object;
    object.insert(QStringLiteral("find"), find);
    if (!replace.isEmpty())
        object.insert(QStringLiteral("replace"), replace);
    // Written only when off, as read_json takes a missing entry for true.
    if (!match_case)
        object.insert(QStringLiteral("match_case"), false);
    return object;
}

QString SettingNamingSrcNameTxtReplace::read_json(const QJsonValue& value)
{
    if (!value.isObject())
        return QStringLiteral("Invalid json data (expected Json object for item data)");
    const QJsonObject object = value.toObject();
    const QJsonValue find_value = object.value(QStringLiteral("find"));
    // `find` must be a string, though it may be empty. The test comes before the first assignment,
    // so a refused entry leaves the rule as it was. The other two entries are not refused: a wrong
    // type gives an empty replacement or case matching on.
    if (!find_value.isString()) {
        settings_log_debug(QStringLiteral("Invalid json txt find : ")
            + QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return QStringLiteral("invalid data for 'find'");
    }
    find = find_value.toString();
    const QJsonValue replace_value = object.value(QStringLiteral("replace"));
    replace = replace_value.isString() ? replace_value.toString() : QString();
    const QJsonValue case_value = object.value(QStringLiteral("match_case"));
    match_case = case_value.isBool() ? case_value.toBool() : true;
    return QString();
}

QDebug operator<<(QDebug debug, const SettingNamingSrcNameTxtReplace& rule)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Naming txt replace : '" << rule.find << "' -> '" << rule.replace
                              << "' (Match Case : " << (rule.match_case ? 1 : 0) << ")";
    return debug;
}

// Rules are compared position by position, because their order affects the cleaned name. The
// selection mark does not count as a difference.
bool are_txt_replace_lists_equal(const QList<SettingNamingSrcNameTxtReplace*>& a,
    const QList<SettingNamingSrcNameTxtReplace*>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const SettingNamingSrcNameTxtReplace* x = a[i];
        const SettingNamingSrcNameTxtReplace* y = b[i];
        // Covers two null entries as well; a null beside a rule is caught by the next test.
        if (x == y)
            continue;
        if (!x || !y || x->find != y->find || x->replace != y->replace || x->match_case != y->match_case)
            return false;
    }
    return true;
}

SettingNamingSrcNameTxtReplaceList::SettingNamingSrcNameTxtReplaceList(QObject* parent)
    : QObject(parent)
{
}

void SettingNamingSrcNameTxtReplaceList::set_items(const QList<SettingNamingSrcNameTxtReplace*>& items)
{
    // Stores the pointers and not copies, so the rules must outlive their use here. Those held
    // before are not deleted.
    items_ = items;
}

bool SettingNamingSrcNameTxtReplaceList::write_file(const QString& path)
{
    errors_.clear();
    const QString suffix = QFileInfo(path).suffix();
    // The comparison is case-sensitive: "rules.JSON" is refused.
    if (suffix != QLatin1String("json")) {
        errors_.append(QStringLiteral("Unsupported file extension : %1").arg(suffix));
        return false;
    }
    return write_json_file(path);
}

QByteArray SettingNamingSrcNameTxtReplaceList::write_json_bytes() const
{
    return write_json_items(items_);
}

bool SettingNamingSrcNameTxtReplaceList::write_json_file(const QString& path)
{
    const QByteArray bytes = write_json_bytes();
    QString reason;
    if (!save_file_bytes(path, bytes, &reason)) {
        // Adds to `errors_` without clearing it; write_file has done that before calling.
        errors_.append(QStringLiteral("Can't open target file (write) : %1 : %2").arg(path, reason));
        return false;
    }
    return true;
}

bool SettingNamingSrcNameTxtReplaceList::read_file(const QString& path)
{
    errors_.clear();
    const QString suffix = QFileInfo(path).suffix();
    if (suffix != QLatin1String("json")) {
        errors_.append(QStringLiteral("Unsupported file extension : %1").arg(suffix));
        return false;
    }
    const bool ok = read_json_file(path);
    // A partly valid file gives false but keeps its good rules in `items_`, with the refused ones
    // named in `errors_`. When no rule is left, this message is added to those from the reader.
    if (items_.isEmpty()) {
        errors_.append(QStringLiteral("Can't find valid data inside the file"));
        return false;
    }
    return ok;
}

bool SettingNamingSrcNameTxtReplaceList::read_json_file(const QString& path)
{
    errors_.clear();
    // Emptied before the file is looked at, so a failed read does not leave the rules of an
    // earlier one in the list.
    items_.clear();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        settings_log_debug(QStringLiteral("Can't read json from file. File not exists : ") + path);
        errors_.append(QStringLiteral("Fail to read json file"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        settings_log_debug(QStringLiteral("Can't open file for read : %1 : %2").arg(path, file.errorString()));
        errors_.append(QStringLiteral("Fail to read json file"));
        return false;
    }
    return read_json_bytes(file.readAll());
}

bool SettingNamingSrcNameTxtReplaceList::read_json_bytes(const QByteArray& data)
{
    // Passing `this` as parent makes the rules that are read children of this list, so they are
    // deleted with it. Whoever needs them longer has to copy them.
    return read_json_items(data, this, items_, errors_, QStringLiteral("Can't find valid items in json file"),
                           QStringLiteral("Fail to read json data for item : %1: %2"));
}
