/*
 * Works out what an output file is called from its source's name, picture and audio facts, date
 * and crop. The values sit in a NamingData, which also takes the clean-up rules of a naming
 * setting. Expansion first cleans the source name, then pairs tokens with values, replaces them in
 * the mask and makes the result a plain file name. If that is too long, it runs a second time with
 * a shorter source name. Results are computed at the call, so the fields and rules must be set
 * before a mask is expanded.
 */
#include "settings/naming_data.h"

#include "media/hap_codec_choice.h"
#include "settings/crop_item.h"
#include "settings/naming_txt_replace.h"
#include "settings/setting_naming.h"
#include "settings/settings_log.h"
#include "platform/paths.h"

#include <QDebug>
#include <QHash>

// Starts with the present time and a crop item of its own, so the crop tokens have an item to read
// even when no crop is set.
NamingData::NamingData(QObject* parent)
    : QObject(parent)
    , rq_date(QDateTime::currentDateTime())
    , crop_item(new CropItem(this))
{
}

// Makes a deep copy: the crop item and the rules are recreated as children of the new object, so
// it does not depend on how long the source lives. A missing crop item becomes a default one and
// null rules are left out.
NamingData::NamingData(QObject* parent, const NamingData& source)
    : QObject(parent)
    , folder_src(source.folder_src)
    , basename_src(source.basename_src)
    , width(source.width)
    , height(source.height)
    , codec(source.codec)
    , chunks(source.chunks)
    , rq_date(source.rq_date)
    , ch_count(source.ch_count)
    , crop_item(source.crop_item ? new CropItem(this, *source.crop_item) : new CropItem(this))
    , crop_index(source.crop_index)
    , is_multi_crop(source.is_multi_crop)
    , space_char_process(source.space_char_process)
    , force_upper_case(source.force_upper_case)
    , keep_versioning_at_end(source.keep_versioning_at_end)
{
    for (const SettingNamingSrcNameTxtReplace* rule : source.txt_replace) {
        if (rule)
            txt_replace.append(new SettingNamingSrcNameTxtReplace(this, *rule));
    }
}

void NamingData::set_from_setting_naming(const SettingNaming& naming)
{
    // With the clean-up disabled, the case switch, space mode and rules keep the values they had;
    // they are not reset.
    if (naming.enabled_txt_replace) {
        force_upper_case = naming.force_upper_case;
        space_char_process = naming.space_char_process;
        // The copies are made before the old rules are deleted, so the call still works if the
        // setting's list points at rules this object owns.
        QList<SettingNamingSrcNameTxtReplace*> copies;
        for (const SettingNamingSrcNameTxtReplace* rule : naming.txt_replace) {
            if (rule)
                copies.append(new SettingNamingSrcNameTxtReplace(this, *rule));
        }
        for (SettingNamingSrcNameTxtReplace* rule : std::as_const(txt_replace)) {
            // Rules with another parent belong to someone else and are merely dropped from the
            // list.
            if (rule && rule->parent() == this)
                delete rule;
        }
        txt_replace = copies;
    }
    keep_versioning_at_end = naming.keep_versioning_at_end;
}

// The steps run in a fixed order: the space rule, the text rules with each working on the result
// of the one before, the fallback name, then upper case. "my clip" with the underscore mode
// becomes "my_clip", a rule "_" to "-" makes it "my-clip", and upper case gives "MY-CLIP".
QString NamingData::get_clean_src_name() const
{
    QString name;
    if (!basename_src.isEmpty()) {
        SettingNamingSrcNameTxtReplace space_rule;
        space_rule.set_from_space_char_mode(space_char_process);
        name = space_rule.apply(basename_src);
        for (const SettingNamingSrcNameTxtReplace* rule : txt_replace) {
            if (rule)
                name = rule->apply(name);
        }
    }
    // Also reached when the rules removed every character. Upper case comes later, so the fallback
    // can turn into "NONAME".
    if (name.isEmpty())
        name = QStringLiteral("NoName");
    if (force_upper_case)
        name = name.toUpper();
    return name;
}

QString hap_codec_name(uint32_t codec)
{
    const HapCodecChoice* choice = hap_codec_choice(codec);
    if (!choice)
        return QStringLiteral("Unknown HAPCodec mode");
    return QString::fromLatin1(choice->name);
}

namespace {

// The "[codec]" token: both alpha-only codecs write the same name.
QString codec_token(uint32_t codec)
{
    const HapCodecChoice* choice = hap_codec_choice(codec);
    if (!choice) {
        settings_log_debug(QStringLiteral("Unknown hap codec"));
        return QStringLiteral("Unknown");
    }
    return QString::fromLatin1(choice->naming_token);
}

QString two_digits(int value)
{
    // Two is a minimum width: 7 becomes "07", while a year such as 2024 keeps its four digits.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Replacement order of the tokens.
const char* const kTokenOrder[] = {"[src_name]", "[width]", "[height]", "[codec]", "[chunks]", "[ch_count]", "[YYYY]",
    "[MM]", "[DD]", "[hh]", "[mm]", "[crop_name]", "[crop_x]", "[crop_y]", "[crop_index]"};

// Turns an expanded name into a plain file name: no folder separator, no
// NUL, not "." or "..", not empty.
QString make_file_name(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(u'\0'), QLatin1Char('_'));
    // The separators are already replaced, so "../x" has become ".._x" and passes as an ordinary
    // name; what is left to refuse is a name that consists entirely of dots in these two forms.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Untitled");
    return name;
}

} // namespace

NamingTokens build_naming_tokens(const NamingData& data)
{
    const QString clean = data.get_clean_src_name();
    // The version is taken off here because expand_naming_tokens puts it back at the very end. For
    // "clip_v012" the token is "clip", and "[src_name]_[width]" at width 1920 gives
    // "clip_1920_v012".
    const QString src_name = data.keep_versioning_at_end ? split_version_suffix(clean).stem : clean;
    const QDate date = data.rq_date.date();
    const QTime time = data.rq_date.time();
    const CropItem* item = data.crop_item;
    NamingTokens tokens;
    // Must stay the first entry: expand_naming_mask shortens the source name through
    // tokens.front().
    tokens.emplace_back(QStringLiteral("[src_name]"), src_name);
    tokens.emplace_back(QStringLiteral("[width]"), QString::number(data.width));
    tokens.emplace_back(QStringLiteral("[height]"), QString::number(data.height));
    tokens.emplace_back(QStringLiteral("[codec]"), codec_token(data.codec));
    tokens.emplace_back(QStringLiteral("[chunks]"), QString::number(data.chunks));
    tokens.emplace_back(QStringLiteral("[ch_count]"), QString::number(data.ch_count));
    tokens.emplace_back(QStringLiteral("[YYYY]"), two_digits(date.year()));
    tokens.emplace_back(QStringLiteral("[MM]"), two_digits(date.month()));
    tokens.emplace_back(QStringLiteral("[DD]"), two_digits(date.day()));
    tokens.emplace_back(QStringLiteral("[hh]"), two_digits(time.hour()));
    tokens.emplace_back(QStringLiteral("[mm]"), two_digits(time.minute()));
    tokens.emplace_back(QStringLiteral("[crop_name]"), data.is_multi_crop && item ? item->name : QString());
    tokens.emplace_back(QStringLiteral("[crop_x]"), QString::number(item ? item->crop_1 : 0));
    tokens.emplace_back(QStringLiteral("[crop_y]"), QString::number(item ? item->crop_2 : 0));
    // The index counts from 0 and is shown from 1. Widening before the addition keeps the largest
    // int32_t from overflowing.
    tokens.emplace_back(
        QStringLiteral("[crop_index]"), data.is_multi_crop ? QString::number(int64_t(data.crop_index) + 1) : QString());
    return tokens;
}

namespace {

QString expand_naming_tokens(const NamingData& data, const QString& mask, const NamingTokens& tokens)
{
    QString result = mask.isEmpty() ? QStringLiteral("[src_name]") : mask;
    QHash<QString, QString> values;
    for (const auto& [token, value] : tokens)
        values.insert(token, value);
    // Replacement runs over the whole result once per token, so text brought in by an earlier
    // value is seen by the later ones: a source called "a[width]" comes out as "a1920" at width
    // 1920.
    for (const char* key : kTokenOrder) {
        const QString token = QString::fromLatin1(key);
        const auto found = values.constFind(token);
        if (found == values.constEnd()) {
            settings_log_debug(QStringLiteral("Error : unknown key : ") + token);
            continue;
        }
        // Case must count, since "[MM]" is the month and "[mm]" the minute.
        result.replace(token, found.value(), Qt::CaseSensitive);
    }
    if (data.keep_versioning_at_end)
        result += split_version_suffix(data.get_clean_src_name()).suffix;
    return make_file_name(result);
}

} // namespace

QString expand_naming_mask(const NamingData& data, const QString& mask, size_t tail_bytes)
{
    NamingTokens tokens = build_naming_tokens(data);
    const QString result = expand_naming_tokens(data, mask, tokens);
    // The limit is in bytes, so the UTF-8 size is counted and not the number of characters.
    const size_t bytes = size_t(result.toUtf8().size()) + tail_bytes;
    if (bytes <= platform::kMaxFileNameBytes)
        return result;
    // The source's name gives up what passes the limit.
    const std::string src_name = tokens.front().second.toStdString();
    // A name of 260 bytes with a tail of 4 makes 264, which is 9 over a limit of 255; a source
    // name of 200 bytes is then asked to fit into 191.
    const size_t excess = bytes - platform::kMaxFileNameBytes;
    if (src_name.size() <= excess)
        return result; // the mask's own text is too long: the path's rule fits it
    tokens.front().second = QString::fromStdString(platform::shortened_name(src_name, src_name.size() - excess));
    return expand_naming_tokens(data, mask, tokens);
}

VersionSplit split_version_suffix(const QString& text)
{
    const qsizetype length = text.size();
    if (length == 0)
        return {};
    qsizetype p = length;
    // Moves left for as long as the whole tail reads as an int. In "clip_v012" it accepts "2",
    // "12" and "012" and stops at "v012", leaving p at 6. A number too large for int stops it too:
    // in "clip_12345678901" p ends inside the digits, and the text is not split.
    for (qsizetype q = length - 1; q >= 0; --q) {
        bool ok = false;
        const int value = QStringView(text).mid(q).toInt(&ok);
        if (!ok)
            break;
        // In "clip-5" the tail "-5" reads as a number below zero. Stopping here leaves p on the 5,
        // so that the dash can serve as the separator.
        if (value < 0) {
            settings_log_debug(QStringLiteral("Negative str"));
            break;
        }
        p = q;
    }
    if (p == 0)
        return {QString(), text};
    if (p == length)
        return {text, QString()};
    const QChar before = text[p - 1];
    // Steps over an optional "v". For "clip_v012" the separator is at 4, which gives "clip" and
    // "_v012". For "v012" it would be at -1, so that text stays whole.
    const qsizetype separator = (before == QLatin1Char('v') || before == QLatin1Char('V')) ? p - 2 : p - 1;
    if (separator < 0)
        return {text, QString()};
    const QChar c = text[separator];
    if (c != QLatin1Char(' ') && c != QLatin1Char('_') && c != QLatin1Char('-'))
        return {text, QString()};
    if (separator == 0)
        return {QString(), text};
    return {text.left(separator), text.mid(separator)};
}

QDebug operator<<(QDebug debug, const NamingData& data)
{
    // Restores the caller's spacing and quoting settings when the function returns.
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "NamingData : folder_src : " << data.folder_src
                              << ", basename_src : " << data.basename_src << ", Target dim : " << data.width << "x"
                              << data.height << " ; Codec : " << hap_codec_name(data.codec)
                              << " ; Hap Chunks : " << data.chunks << " ; Rq Date : " << data.rq_date.toString(Qt::ISODate)
                              << " ; Audio Channel : " << data.ch_count << " ; Txt Replace : ";
    for (const SettingNamingSrcNameTxtReplace* rule : data.txt_replace) {
        if (rule)
            debug << *rule << " ";
    }
    debug << " ; Space char mode : ";
    if (data.space_char_process < Orvex_SpaceCharProcess_Count)
        debug << space_char_process_name(data.space_char_process);
    else
        settings_print("Unknown Orvex_SpaceCharProcess : %u", data.space_char_process);
    debug << " ; Force uppercase : " << (data.force_upper_case ? 1 : 0);
    return debug;
}
