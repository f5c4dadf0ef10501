#pragma once
// Naming rule of one output kind (HAP movies or WAV files): in which folder
// the output goes and from which mask its base name is made, with the
// clean-up of the source name that the naming data applies.

#include "settings/naming_txt_replace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class QDebug;
class QXmlStreamAttributes;
class QXmlStreamWriter;

enum SettingNaming_FolderMode : uint32_t {
    SettingNaming_FolderMode__SourceFolder = 0, // next to the source
    SettingNaming_FolderMode__CustomFolder = 1, // into custom_folder
};

enum Orvex_KeepFolderHierarchyMode : uint32_t {
    Orvex_KeepFolderHierarchyMode__No = 0,
    Orvex_KeepFolderHierarchyMode__KeepParentFolders = 1,
    Orvex_KeepFolderHierarchyMode__IgnoreRootFolders = 2,
};
inline constexpr uint32_t Orvex_KeepFolderHierarchyMode_Count = 3;
// "No keep hierarchy", "Keep parent folders", "Ignore root folders"; "" otherwise.
QString keep_folder_hierarchy_mode_name(uint32_t mode);

enum Orvex_SpaceCharProcess : uint32_t {
    Orvex_SpaceCharProcess__Keep = 0,
    Orvex_SpaceCharProcess__Remove = 1,
    Orvex_SpaceCharProcess__ReplaceByUnderscore = 2,
};
inline constexpr uint32_t Orvex_SpaceCharProcess_Count = 3;
// "Keep space", "Remove space", "Replace Space by underscore"; "" otherwise.
QString space_char_process_name(uint32_t mode);

class SettingNaming : public QObject {
    Q_OBJECT
public:
    explicit SettingNaming(QObject* parent = nullptr);
    // Every value, with copies of the text replacements owned by the new rule.
    SettingNaming(QObject* parent, const SettingNaming& source);

    uint32_t folder_mode = SettingNaming_FolderMode__SourceFolder;
    uint32_t keep_folder_hierarchy_mode = Orvex_KeepFolderHierarchyMode__No;
    uint32_t nb_src_folders_to_keep_ignore = 0;
    QString custom_folder;
    QString naming_mask;
    bool enabled_txt_replace = false; // the three clean-up values apply only when on
    uint32_t space_char_process = Orvex_SpaceCharProcess__Keep;
    bool force_upper_case = false;
    bool keep_versioning_at_end = false;
    QList<SettingNamingSrcNameTxtReplace*> txt_replace; // owned (children)

    void set_default_video_mask(); // "[src_name]_[codec]"
    void set_default_wav_mask();   // "[src_name]"

    bool is_equal(const SettingNaming& other) const;
    void set_txt_replace_items(const QList<SettingNamingSrcNameTxtReplace*>& items);
    void add_txt_replace_from_xml(const QXmlStreamAttributes& attributes);

    // The folder of an output whose source sits in `src_folder`.
    QString output_folder(const QString& src_folder) const;

    // Attributes of `naming_video_hap` / `naming_audio_wav` on the element the
    // caller opened, then one `naming_txt_replace` child per replacement.
    void write_xml_attributes(QXmlStreamWriter& writer) const;
    void read_xml_attributes(const QXmlStreamAttributes& attributes);

private:
    void clear_txt_replace();
};

QDebug operator<<(QDebug debug, const SettingNaming& naming);

// Parts of a path from its root: the root ("/") first, then each folder name.
// A relative path is taken from the current folder; an empty path has none.
QStringList split_path_folders(const QString& path);
// The last n folder names joined with separators (never the root), with a
// leading separator; empty when there is none.
QString keep_last_folders(const QString& path, uint32_t n);
// The folder names from position k on (position 0 is the root), joined the same way.
QString drop_first_folders(const QString& path, uint32_t k);
// folder + separator + sub_path, cleaned.
QString join_path(const QString& folder, const QString& sub_path);
