/*
 * Holds the rule that decides where an output file goes and what its name is built from, and moves
 * that rule to and from XML attributes. A rule owns its text replacements as QObject children, so
 * copying a rule or replacing its list makes new objects instead of sharing pointers. The output
 * folder is computed by cutting the source path into a root and folder names, keeping some of
 * them, and joining the rest below the custom folder. Reading fills the plain values from the
 * attributes of one element, while replacements are appended one by one by a separate call.
 */
#include "settings/setting_naming.h"

#include "settings/settings_log.h"

#include <QDebug>
#include <QDir>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

// An unknown mode gives an empty string, so the debug text shows a gap there rather than a wrong
// name.
QString keep_folder_hierarchy_mode_name(uint32_t mode)
{
    switch (mode) {
    case Orvex_KeepFolderHierarchyMode__No: return QStringLiteral("No keep hierarchy");
    case Orvex_KeepFolderHierarchyMode__KeepParentFolders: return QStringLiteral("Keep parent folders");
    case Orvex_KeepFolderHierarchyMode__IgnoreRootFolders: return QStringLiteral("Ignore root folders");
    default: return QString();
    }
}

QString space_char_process_name(uint32_t mode)
{
    switch (mode) {
    case Orvex_SpaceCharProcess__Keep: return QStringLiteral("Keep space");
    case Orvex_SpaceCharProcess__Remove: return QStringLiteral("Remove space");
    case Orvex_SpaceCharProcess__ReplaceByUnderscore: return QStringLiteral("Replace Space by underscore");
    default: return QString();
    }
}

// The mask starts empty; one of the two default mask setters, or a read, has to fill it.
SettingNaming::SettingNaming(QObject* parent)
    : QObject(parent)
{
}

// QObject cannot be copied, so the values are listed by hand. A new member must be added here, in
// is_equal and in the XML reader and writer, or it is silently lost.
SettingNaming::SettingNaming(QObject* parent, const SettingNaming& source)
    : QObject(parent)
    , folder_mode(source.folder_mode)
    , keep_folder_hierarchy_mode(source.keep_folder_hierarchy_mode)
    , nb_src_folders_to_keep_ignore(source.nb_src_folders_to_keep_ignore)
    , custom_folder(source.custom_folder)
    , naming_mask(source.naming_mask)
    , enabled_txt_replace(source.enabled_txt_replace)
    , space_char_process(source.space_char_process)
    , force_upper_case(source.force_upper_case)
    , keep_versioning_at_end(source.keep_versioning_at_end)
{
    // Copying the list itself would leave two rules pointing at the same replacements, with only
    // the source as their parent.
    set_txt_replace_items(source.txt_replace);
}

void SettingNaming::set_default_video_mask()
{
    naming_mask = QStringLiteral("[src_name]_[codec]");
}

void SettingNaming::set_default_wav_mask()
{
    naming_mask = QStringLiteral("[src_name]");
}

// Values count even when they have no effect: two rules that both output next to the source still
// differ if their custom folders differ.
bool SettingNaming::is_equal(const SettingNaming& other) const
{
    return folder_mode == other.folder_mode && keep_folder_hierarchy_mode == other.keep_folder_hierarchy_mode
        && nb_src_folders_to_keep_ignore == other.nb_src_folders_to_keep_ignore
        && custom_folder == other.custom_folder && naming_mask == other.naming_mask
        && enabled_txt_replace == other.enabled_txt_replace && space_char_process == other.space_char_process
        && force_upper_case == other.force_upper_case && keep_versioning_at_end == other.keep_versioning_at_end
        && are_txt_replace_lists_equal(txt_replace, other.txt_replace);
}

// The member is emptied before the deletes, so it never holds a dangling pointer. Only children of
// this object are deleted; an entry with another parent is just dropped from the list.
void SettingNaming::clear_txt_replace()
{
    const QList<SettingNamingSrcNameTxtReplace*> old = txt_replace;
    txt_replace.clear();
    for (SettingNamingSrcNameTxtReplace* rule : old) {
        if (rule && rule->parent() == this)
            delete rule;
    }
}

void SettingNaming::set_txt_replace_items(const QList<SettingNamingSrcNameTxtReplace*>& items)
{
    // Copy first: `items` may be our own list.
    QList<SettingNamingSrcNameTxtReplace*> copies;
    for (const SettingNamingSrcNameTxtReplace* rule : items) {
        if (rule)
            copies.append(new SettingNamingSrcNameTxtReplace(this, *rule));
    }
    clear_txt_replace();
    txt_replace = copies;
}

// Appends to the current list, which read_xml_attributes leaves alone, so replacements already
// present stay in front of the ones read.
void SettingNaming::add_txt_replace_from_xml(const QXmlStreamAttributes& attributes)
{
    auto* rule = new SettingNamingSrcNameTxtReplace(this);
    rule->read_xml_attributes(attributes);
    txt_replace.append(rule);
}

// With custom folder /out, source /a/b/c and n = 1, keeping parents gives /out/c and ignoring
// roots gives /out/b/c.
QString SettingNaming::output_folder(const QString& src_folder) const
{
    if (folder_mode != SettingNaming_FolderMode__CustomFolder || custom_folder.isEmpty())
        return src_folder;
    const uint32_t n = nb_src_folders_to_keep_ignore;
    QString tail;
    switch (keep_folder_hierarchy_mode) {
    case Orvex_KeepFolderHierarchyMode__No:
        return custom_folder;
    case Orvex_KeepFolderHierarchyMode__KeepParentFolders:
        if (n == 0)
            return custom_folder;
        tail = keep_last_folders(src_folder, n);
        break;
    default:
        // Position 0 is the root, so ignoring n folders means starting at n + 1. At the largest n
        // the addition would wrap to 0 and keep the whole path instead of none of it.
        tail = drop_first_folders(src_folder, n == UINT32_MAX ? n : n + 1);
        break;
    }
    return tail.isEmpty() ? custom_folder : join_path(custom_folder, tail);
}

namespace {

QString yes_no(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Only the exact text YES counts; an absent attribute or "yes" reads as false.
bool read_yes(const QXmlStreamAttributes& attributes, const char* key)
{
    return attributes.value(QLatin1String(key)) == QLatin1String("YES");
}

// 0 to count-1; absent or not a number: 0; another number: the message and 0.
uint32_t read_small_enum(const QXmlStreamAttributes& attributes, const char* key, uint32_t count, const char* message)
{
    bool ok = false;
    const uint32_t value = attributes.value(QLatin1String(key)).toUInt(&ok);
    if (!ok)
        return 0;
    if (value >= count) {
        settings_print(message, value);
        return 0;
    }
    return value;
}

} // namespace

// Out-of-range modes are replaced in the output only; the members keep their values. A bad folder
// mode is stored as custom folder, the other two as 0.
void SettingNaming::write_xml_attributes(QXmlStreamWriter& writer) const
{
    uint32_t stored_folder_mode = folder_mode;
    if (folder_mode > SettingNaming_FolderMode__CustomFolder) {
        settings_print("Unknown SettingNaming_FolderMode : %u", folder_mode);
        stored_folder_mode = SettingNaming_FolderMode__CustomFolder;
    }
    writer.writeAttribute(QStringLiteral("folder_mode"), QString::number(stored_folder_mode));
    writer.writeAttribute(QStringLiteral("custom_folder"), custom_folder);
    writer.writeAttribute(QStringLiteral("nb_src_folders_to_keep_ignore"), QString::number(nb_src_folders_to_keep_ignore));
    uint32_t stored_keep = keep_folder_hierarchy_mode;
    if (stored_keep >= Orvex_KeepFolderHierarchyMode_Count) {
        settings_print("Unknown Orvex_KeepFolderHierarchyMode : %u", stored_keep);
        stored_keep = 0;
    }
    writer.writeAttribute(QStringLiteral("keep_folder_hierarchy_mode"), QString::number(stored_keep));
    writer.writeAttribute(QStringLiteral("naming_mask"), naming_mask);
    writer.writeAttribute(QStringLiteral("enabled_txt_replace"), yes_no(enabled_txt_replace));
    uint32_t stored_space = space_char_process;
    if (stored_space >= Orvex_SpaceCharProcess_Count) {
        settings_print("Unknown Orvex_SpaceCharProcess__ReplaceByUnderscore : %u", stored_space);
        stored_space = 0;
    }
    writer.writeAttribute(QStringLiteral("space_char_process"), QString::number(stored_space));
    writer.writeAttribute(QStringLiteral("force_upper_case"), yes_no(force_upper_case));
    writer.writeAttribute(QStringLiteral("keep_versioning_at_end"), yes_no(keep_versioning_at_end));
    // Replacements come last because the XML writer accepts attributes only before the element
    // gets any child.
    for (const SettingNamingSrcNameTxtReplace* rule : txt_replace) {
        if (rule)
            rule->write_xml(writer);
    }
}

// Absent attributes are not treated alike: folder mode, custom folder and mask keep their current
// values, while the folder count, the two other modes and the flags go back to 0 or false.
void SettingNaming::read_xml_attributes(const QXmlStreamAttributes& attributes)
{
    bool ok = false;
    if (attributes.hasAttribute(QStringLiteral("folder_mode"))) {
        const QString text = attributes.value(QStringLiteral("folder_mode")).toString();
        const uint32_t value = text.toUInt(&ok);
        if (ok && value <= SettingNaming_FolderMode__CustomFolder) {
            folder_mode = value;
        } else {
            // A number out of range, such as 2, gives both messages; text that is no number gives
            // only the second. Either way the current mode stays.
            if (ok)
                settings_print("Unknown SettingNaming_FolderMode val : %u", value);
            settings_log_debug(QStringLiteral("Error : invalid folder mode : ") + text);
        }
    }
    if (attributes.hasAttribute(QStringLiteral("custom_folder")))
        custom_folder = attributes.value(QStringLiteral("custom_folder")).toString();
    if (attributes.hasAttribute(QStringLiteral("nb_src_folders_to_keep_ignore"))) {
        const uint32_t value = attributes.value(QStringLiteral("nb_src_folders_to_keep_ignore")).toUInt(&ok);
        nb_src_folders_to_keep_ignore = ok ? value : 0;
    } else {
        nb_src_folders_to_keep_ignore = 0;
    }
    keep_folder_hierarchy_mode = read_small_enum(attributes, "keep_folder_hierarchy_mode",
        Orvex_KeepFolderHierarchyMode_Count, "Unknown Orvex_KeepFolderHierarchyMode val : %u (default no)");
    if (attributes.hasAttribute(QStringLiteral("naming_mask")))
        naming_mask = attributes.value(QStringLiteral("naming_mask")).toString();
    enabled_txt_replace = read_yes(attributes, "enabled_txt_replace");
    space_char_process = read_small_enum(attributes, "space_char_process", Orvex_SpaceCharProcess_Count,
        "Unknown Orvex_SpaceCharProcess val : %u (default no)");
    force_upper_case = read_yes(attributes, "force_upper_case");
    keep_versioning_at_end = read_yes(attributes, "keep_versioning_at_end");
}

// The saver restores the caller's spacing and quoting settings on return. Space handling, upper
// case and versioning are not printed, so equal texts do not mean equal rules.
QDebug operator<<(QDebug debug, const SettingNaming& naming)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "SettingNaming : Mode : " << naming.folder_mode << " "
                              << keep_folder_hierarchy_mode_name(naming.keep_folder_hierarchy_mode)
                              << " / Nb Level to keep : " << naming.nb_src_folders_to_keep_ignore << " "
                              << naming.custom_folder << " ; Naming Mask : " << naming.naming_mask
                              << " ; Txt Replace : " << (naming.enabled_txt_replace ? 1 : 0);
    for (const SettingNamingSrcNameTxtReplace* rule : naming.txt_replace) {
        if (rule)
            debug << " ; " << *rule;
    }
    return debug;
}

QStringList split_path_folders(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Cleaning comes before the split so that dots are resolved and not counted as folders:
    // /a/b/../c gives the root, a and c.
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (QDir::isRelativePath(clean))
        clean = QDir::cleanPath(QDir::current().absoluteFilePath(clean));
    QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.prepend(QStringLiteral("/"));
    return parts;
}

namespace {

// Joins from position `first`, skipping the root even when `first` is 0 or negative. A list with
// the root alone gives an empty string.
QString join_parts(const QStringList& parts, qsizetype first)
{
    QString text;
    if (parts.size() <= 1)
        return text;
    for (qsizetype i = first < 1 ? 1 : first; i < parts.size(); ++i)
        text = QDir::cleanPath(text + QLatin1Char('/') + parts[i]);
    return text;
}

} // namespace

QString keep_last_folders(const QString& path, uint32_t n)
{
    if (n == 0)
        return QString();
    const QStringList parts = split_path_folders(path);
    // For /a/b/c there are 4 parts, so n = 2 starts at position 2 and gives /b/c. An n above the
    // folder count makes the start negative, which join_parts turns into the whole path.
    return join_parts(parts, parts.size() - qsizetype(n));
}

QString drop_first_folders(const QString& path, uint32_t k)
{
    const QStringList parts = split_path_folders(path);
    // Also covers an empty path, which has no parts at all.
    if (qsizetype(k) >= parts.size())
        return QString();
    return join_parts(parts, qsizetype(k));
}

QString join_path(const QString& folder, const QString& sub_path)
{
    // Sub-paths made above start with a separator; cleaning merges the doubled one, so /out and /c
    // give /out/c.
    return QDir::cleanPath(folder + QDir::separator() + sub_path);
}
