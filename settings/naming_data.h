#pragma once
// The token values of one output's name and the expansion of a naming mask
// such as "[src_name]_[codec]" into a base name.

#include "settings/setting_enums.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class CropItem;
class QDebug;
class SettingNaming;
class SettingNamingSrcNameTxtReplace;

class NamingData : public QObject {
    Q_OBJECT
public:
    explicit NamingData(QObject* parent = nullptr);
    NamingData(QObject* parent, const NamingData& source);

    QString folder_src;   // absolute folder of the source file
    QString basename_src; // source name without folder and extension
    int32_t width = 0;    // output picture size (0 x 0 when unknown)
    int32_t height = 0;
    uint32_t codec = HAPCodec_HAP; // HAPCodec
    int32_t chunks = 0;
    QDateTime rq_date;             // the date the name is stamped with
    int32_t ch_count = 0;          // audio channels of the output
    CropItem* crop_item = nullptr; // child; the item of a multi-crop output
    int32_t crop_index = 0;
    bool is_multi_crop = false;
    uint32_t space_char_process = 0; // Orvex_SpaceCharProcess
    bool force_upper_case = false;
    bool keep_versioning_at_end = false;
    QList<SettingNamingSrcNameTxtReplace*> txt_replace; // owned (children)

    // Takes the clean-up values of a naming rule (the three of the text
    // clean-up only when the rule enables it; the version switch always).
    void set_from_setting_naming(const SettingNaming& naming);
    QString get_clean_src_name() const;
};

QDebug operator<<(QDebug debug, const NamingData& data);

// Token and value, in the order the expansion replaces them.
using NamingTokens = std::vector<std::pair<QString, QString>>;
NamingTokens build_naming_tokens(const NamingData& data);

// The base name (without extension) of an output. The result always names a
// file inside the output folder: "/" and NUL become "_", and "." or ".."
// become "Untitled", like an empty result. When the name and the
// `tail_bytes` that will follow it (the extension with its dot, a suffix)
// would pass the file system's 255 bytes, the source's name is shortened
// (its beginning and a hash of it, platform::shortened_name) so that the
// rest of the mask ("_HAP") stays.
QString expand_naming_mask(const NamingData& data, const QString& mask, size_t tail_bytes = 0);

struct VersionSplit {
    QString stem;
    QString suffix; // separator, optional "v", digits
};
// "clip_v012" -> "clip" + "_v012"; "clip12" does not split.
VersionSplit split_version_suffix(const QString& text);

// The name of a codec choice ("HAPAlphaOnlyFromLuma", the name column of
// media/hap_codec_choice.h); "Unknown HAPCodec mode" otherwise.
QString hap_codec_name(uint32_t codec);
