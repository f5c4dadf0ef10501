#include "settings/setting_fields.h"

#include <optional>
#include <vector>
#include <type_traits>

namespace {

using stored::flag;
using stored::kNoMax;
using stored::text;

FieldStorage read_only_text()
{
    FieldStorage s;
    s.encoding = FieldEncoding::ReadOnlyText;
    return s;
}

FieldStorage not_stored()
{
    FieldStorage s;
    s.encoding = FieldEncoding::NotStored;
    return s;
}

// A timecode text; an invalid one is logged and becomes 00:00:00:00.
FieldStorage timecode(const char* invalid)
{
    FieldStorage s;
    s.encoding = FieldEncoding::Timecode;
    s.not_a_number = {invalid, FieldChannel::DebugWithText};
    return s;
}

FieldStorage real(FieldFallback not_a_number)
{
    FieldStorage s;
    s.encoding = FieldEncoding::Float;
    s.not_a_number.fallback = not_a_number;
    return s;
}

// An enumeration whose bad values are logged and leave the value as it was
// (0 is written for a value outside it).
FieldStorage enumeration(uint32_t count, const char* unknown_on_write, const char* not_a_number,
    const char* out_of_range)
{
    FieldStorage s = stored::number(0, count - 1);
    s.unknown_on_write = {unknown_on_write, FieldChannel::DebugFormat, FieldFallback::Zero};
    s.not_a_number = {not_a_number, FieldChannel::DebugWithText};
    s.out_of_range = {out_of_range, FieldChannel::DebugFormat};
    return s;
}

// A count within [min, max] written as it is; one message for every bad value.
FieldStorage count(uint32_t min, uint32_t max, const char* invalid)
{
    FieldStorage s = stored::number(min, max);
    s.not_a_number = {invalid, FieldChannel::DebugWithText};
    s.out_of_range = {invalid, FieldChannel::DebugWithText};
    return s;
}

// An enumeration whose unknown values are printed (0 is written for them).
FieldStorage printed_enumeration(uint32_t count, const char* unknown_on_write, FieldMessage not_a_number,
    FieldMessage out_of_range, const char* then_log = nullptr)
{
    FieldStorage s = stored::number(0, count - 1);
    s.unknown_on_write = {unknown_on_write, FieldChannel::DebugFormat, FieldFallback::Zero};
    s.not_a_number = not_a_number;
    s.out_of_range = out_of_range;
    s.then_log = then_log;
    return s;
}

// Stored by its own code (a value outside the range as the code of 0); an unknown
// stored number is printed and gives 0.
FieldStorage alpha_conversion()
{
    FieldStorage s = stored::number(0, VideoSetting_AlphaConversion_Count - 1)
                         .coded_as(alpha_conversion_from_stored, alpha_conversion_to_stored);
    s.unknown_on_write = {nullptr, FieldChannel::None, FieldFallback::Zero};
    s.not_a_number = {"Fail to read vid_alpha_conversion ", FieldChannel::DebugWithText};
    s.out_of_range = {"Unknown VideoSetting_AlphaConversion val : %u", FieldChannel::DebugFormat,
        FieldFallback::Zero};
    s.shown = alpha_conversion_text;
    return s;
}

#define SETTING_FIELD_ROW(c, type, key, stored, edit, edit_arg)                                       \
    static_assert(std::is_same_v<decltype(&SettingValues::key), type SettingValues::*>, #key " is a " #type); \
    rows.push_back(SettingField{#key, &SettingValues::key, stored, FieldEdit::edit});

std::vector<SettingField> make_rows()
{
    std::vector<SettingField> rows;
    SETTING_FIELDS(SETTING_FIELD_ROW, 0)
    return rows;
}
#undef SETTING_FIELD_ROW

const std::vector<SettingField>& rows()
{
    static const std::vector<SettingField> table = make_rows();
    return table;
}

// Keys of older files that read like a key of the table.
struct KeyAlias {
    const char* old_key;
    const char* key;
};
constexpr KeyAlias kKeyAliases[] = {{"audio_gain_mode", "aud_gain_mode"}};

} // namespace

std::span<const SettingField> setting_fields()
{
    return rows();
}

const SettingField* find_stored_setting_field(QStringView key)
{
    QLatin1String wanted;
    for (const KeyAlias& alias : kKeyAliases) {
        if (key == QLatin1String(alias.old_key))
            wanted = QLatin1String(alias.key);
    }
    for (const SettingField& field : rows()) {
        if (field.storage.encoding == FieldEncoding::NotStored)
            continue;
        if (wanted.isNull() ? key == QLatin1String(field.key) : wanted == QLatin1String(field.key))
            return &field;
    }
    return nullptr;
}

FieldFollower setting_field_follower(const SettingField& field)
{
    const QLatin1String key(field.key);
    if (key == QLatin1String("is_auto_crop"))
        return FieldFollower::CropItems;
    if (key == QLatin1String("aud_multi_mono_suffix"))
        return FieldFollower::VideoNaming;
    if (key == QLatin1String("nam_use_video_hap_for_wav"))
        return FieldFollower::AudioNaming;
    return FieldFollower::Nothing;
}
