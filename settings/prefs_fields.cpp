#include "settings/prefs_fields.h"

#include <vector>

namespace {

using stored::flag;
using stored::kNoMax;
using stored::number;
using stored::text;

FieldStorage colour()
{
    FieldStorage s;
    s.encoding = FieldEncoding::Colour;
    return s;
}

// The version of the file's format: what this program writes is the row's
// default whatever was read; an older or impossible one read is logged.
FieldStorage format_version(uint32_t oldest, const char* invalid)
{
    FieldStorage s = number(oldest, kNoMax - 1);
    s.encoding = FieldEncoding::Version;
    s.out_of_range = {invalid, FieldChannel::DebugFormat};
    return s;
}

// A numerator or denominator of a rate: 0 and 4294967295 are logged, a text
// that is not a number is passed over.
FieldStorage rate_part(const char* invalid)
{
    FieldStorage s = number(1, kNoMax - 1);
    s.out_of_range = {invalid, FieldChannel::DebugFormat};
    return s;
}

// A number within [min, max]; one message for every bad value.
FieldStorage bounded(uint32_t min, uint32_t max, const char* invalid)
{
    FieldStorage s = number(min, max);
    s.not_a_number = {invalid, FieldChannel::DebugFormat};
    s.out_of_range = {invalid, FieldChannel::DebugFormat};
    return s;
}

// An enumeration 0 to `last`: an unknown value is logged and gives 0, when
// read and when written; a text that is not a number gives 0.
FieldStorage printed_enumeration(uint32_t last, const char* unknown_on_write, const char* unknown_on_read)
{
    FieldStorage s = number(0, last);
    s.not_a_number = {nullptr, FieldChannel::None, FieldFallback::Zero};
    s.out_of_range = {unknown_on_read, FieldChannel::DebugFormat, FieldFallback::Zero};
    s.unknown_on_write = {unknown_on_write, FieldChannel::DebugFormat, FieldFallback::Zero};
    return s;
}

// An enumeration 0 to `last` whose every bad value gives 0 without message.
FieldStorage quiet_enumeration(uint32_t last)
{
    FieldStorage s = number(0, last);
    s.not_a_number = {nullptr, FieldChannel::None, FieldFallback::Zero};
    s.out_of_range = {nullptr, FieldChannel::None, FieldFallback::Zero};
    s.unknown_on_write = {nullptr, FieldChannel::None, FieldFallback::Zero};
    return s;
}

// A count or size: 0 and texts that are not numbers leave it as it was.
FieldStorage positive()
{
    return number(1, kNoMax);
}

// Any number; a text that is not a number gives 0.
FieldStorage any_number()
{
    FieldStorage s = number(0, kNoMax);
    s.not_a_number = {nullptr, FieldChannel::None, FieldFallback::Zero};
    return s;
}

// The alpha interpretation of sources without alpha facts, stored as the
// `VideoSetting_SrcAlphaMode` value plus one. "Ignore alpha" is written but
// refused on reading: it makes no sense as a default.
FieldStorage default_alpha()
{
    FieldStorage s = number(VideoSetting_SrcAlphaMode_SameAsSource, VideoSetting_SrcAlphaMode_IgnoreAlpha);
    s.offset = 1;
    s.not_a_number = {"Error : invalid default alpha : %lu", FieldChannel::DebugFormat};
    s.out_of_range = {"Unknown VideoSetting_SrcAlphaMode val : %u\n", FieldChannel::DebugFormat,
        FieldFallback::Zero};
    s.refused = {"Error : Invalid src alpha mdoe default (ignore)", FieldChannel::DebugFormat};
    s.refused_value = VideoSetting_SrcAlphaMode_IgnoreAlpha;
    s.unknown_on_write = {nullptr, FieldChannel::None, FieldFallback::Zero};
    return s;
}

// The task editor's mode, `Orvex_UIParametersMode` 1 to 3 stored as 0 to 2;
// an unknown one gives Basic.
FieldStorage ui_mode()
{
    FieldStorage s = number(Orvex_UIParametersMode_Basic, Orvex_UIParametersMode_Expert);
    s.offset = -1;
    s.not_a_number = {"Error : invalid ui_parameters : %lu", FieldChannel::DebugFormat};
    s.out_of_range = {"Unknown Orvex_UIParametersMode val : %u (default basic)\n", FieldChannel::DebugFormat,
        FieldFallback::Default};
    s.unknown_on_write = {"Unknown Orvex_UIParametersMode : %u\n", FieldChannel::DebugFormat, FieldFallback::Default};
    return s;
}

// The split mode of the crop division dialog, `AutosplitMode` 1 or 2: any
// other text is printed (a text that is not a number as 0) and gives 1.
FieldStorage crop_divide_mode()
{
    FieldStorage s = number(1, 2);
    s.not_a_number = {"Unknown Orvex_AutosplitMode val : %u\n", FieldChannel::DebugFormat, FieldFallback::Default};
    s.out_of_range = s.not_a_number;
    s.unknown_on_write = {"Unknown Orvex_AutosplitMode : %u\n", FieldChannel::DebugFormat, FieldFallback::Default};
    return s;
}

#define PREFS_FIELD_ROW(c, place, type, key, def, stored)                                                         \
    static_assert(std::is_same_v<decltype(PrefsHolder_##place::key), type>, #key " is a " #type);                 \
    rows.push_back(PrefsField{PrefsPlace::place, #key,                                                           \
        [](QObject& holder) -> PrefsMember { return &static_cast<PrefsHolder_##place&>(holder).key; },            \
        PrefsValue(std::in_place_type<type>, def), stored});

std::vector<PrefsField> make_rows()
{
    std::vector<PrefsField> rows;
    PREFS_FIELDS(PREFS_FIELD_ROW, 0)
    return rows;
}
#undef PREFS_FIELD_ROW

const std::vector<PrefsField>& rows()
{
    static const std::vector<PrefsField> table = make_rows();
    return table;
}

} // namespace

std::span<const PrefsField> prefs_fields()
{
    return rows();
}

const PrefsField* find_prefs_field(PrefsPlace place, QStringView key)
{
    for (const PrefsField& field : rows()) {
        if (field.place == place && key == QLatin1String(field.key))
            return &field;
    }
    return nullptr;
}

QObject& prefs_holder(GlobalSettings& settings, PrefsPlace place)
{
    switch (place) {
    case PrefsPlace::EditTask:
        return *settings.edit_task;
    case PrefsPlace::CropDivide:
        return *settings.crop_divide;
    case PrefsPlace::Params:
        break;
    }
    return settings;
}

void apply_prefs_defaults(PrefsPlace place, QObject& holder)
{
    for (const PrefsField& field : rows()) {
        if (field.place != place)
            continue;
        std::visit(
            [&](auto* member) { *member = std::get<std::remove_pointer_t<decltype(member)>>(field.default_value); },
            field.member(holder));
    }
}

PrefsFollower prefs_field_follower(const PrefsField& field)
{
    if (field.place == PrefsPlace::Params && QLatin1String(field.key) == QLatin1String("enable_conditional_presets"))
        return PrefsFollower::ConditionalPresets;
    return PrefsFollower::Nothing;
}
