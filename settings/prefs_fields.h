#pragma once
// The table of the preferences stored one key at a time: one row per value,
// in the order the preferences file holds them. The file's reader and
// writer (key, encoding, bounds and the messages of bad values), the
// defaults of a fresh `GlobalSettings` and the defaults and bounds shown by
// the preferences dialog (its Reset) are all driven by it. A new preference
// is one row here plus its member (and its control in the dialog).
//
// What is not one key and one value keeps its own reader and writer: the
// conditional presets (written right after the row that switches them on,
// see `prefs_field_follower`), the UI state maps, the window geometries and
// the last used parameter set.
//
// Row: X(context, place, type, key, default, stored)
//   place    where the value lives and is stored:
//            Params      a member of GlobalSettings, a `params` element;
//            EditTask    a member of GlobalSettingsEditTask, a
//                        `dialog_params` element with d = "edit_task";
//            CropDivide  a member of GlobalSettingsDialogCropDivide, a
//                        `dialog_params` element with d = "crop_divide".
//   type     the member's type (checked against the member).
//   key      the member's name and its key in the file.
//   default  the value of a fresh object and of the dialog's Reset.
//   stored   how it is stored (settings/field_storage.h): flag(), text(),
//            colour(), format_version(...),
//            rate_part(...), bounded(...), printed_enumeration(...),
//            quiet_enumeration(...), positive(), any_number() or one of the
//            row's own (default_alpha(), ui_mode(), crop_divide_mode());
//            these are evaluated in prefs_fields.cpp only.
//
// `context` is passed through untouched, so that a user can hand its own
// macro to the one it gives as X.

#include "settings/field_storage.h"
#include "settings/global_settings.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

// clang-format off
#define PREFS_FIELDS(X, c)                                                                                        \
    X(c, Params, uint32_t, version, 2u, format_version(2, "Error : invalid version : %lu"))                       \
    X(c, Params, bool, ui_bitrate_unit_bits, true, flag())                                                        \
    X(c, Params, bool, ui_bandwidth_gpu_unit_bits, true, flag())                                                  \
    X(c, Params, bool, ui_filesize_unit_ki, true, flag())                                                         \
    X(c, Params, QColor, ui_letterbox_pillarbox_color, QColor(0, 0, 0, 255), colour())                            \
    X(c, Params, QColor, ui_custom_bg_color, QColor(27, 43, 54, 255), colour())                                   \
    X(c, Params, QColor, ui_custom_checkerboard_color_1, QColor(255, 255, 255, 255), colour())                    \
    X(c, Params, QColor, ui_custom_checkerboard_color_2, QColor(228, 85, 87, 255), colour())                      \
    X(c, Params, bool, ui_remember_windows_view_settings, true, flag())                                           \
    X(c, Params, bool, ui_allow_remove_main_audio_track, false, flag())                                           \
    X(c, Params, bool, ui_audio_notif, true, flag())                                                              \
    X(c, Params, bool, ui_show_splash_screen, true, flag())                                                       \
    X(c, Params, bool, ui_notif_desktop_end_of_rq, true, flag())                                                  \
    X(c, Params, bool, ui_notif_desktop_end_of_task_success, false, flag())                                       \
    X(c, Params, bool, ui_notif_desktop_end_of_task_warning, false, flag())                                       \
    X(c, Params, bool, ui_notif_desktop_process_error, true, flag())                                              \
    X(c, Params, bool, import_auto_load_wave_files, false, flag())                                                \
    X(c, Params, uint32_t, default_img_fps_num, 25u, rate_part("Error : invalid default fps num : %lu"))          \
    X(c, Params, uint32_t, default_img_fps_den, 1u, rate_part("Error : invalid default fps den : %lu"))           \
    X(c, Params, bool, vfr_limit_max_fps, true, flag())                                                           \
    X(c, Params, uint32_t, max_vfr_to_cfr_fps_num, 50u, rate_part("Error : invalid vfr to cfr fps num : %lu"))    \
    X(c, Params, uint32_t, max_vfr_to_cfr_fps_den, 1u, rate_part("Error : invalid vfr to cfr fps den : %lu"))     \
    X(c, Params, uint32_t, default_alpha_mode, uint32_t(VideoSetting_SrcAlphaMode_Premultiply), default_alpha())  \
    X(c, Params, bool, enable_conditional_presets, false, flag())                                                 \
    X(c, Params, QString, default_preset_video_with_alpha, QString(), text())                                     \
    X(c, Params, QString, default_preset_video_without_alpha, QString(), text())                                  \
    X(c, Params, QString, default_preset_audio_only, QString(), text())                                           \
    X(c, Params, bool, force_ff_decoding, false, flag())                                                          \
    X(c, Params, uint32_t, snapshot_format, uint32_t(OrvexSnapshot_Format_Jpeg),                                  \
        printed_enumeration(OrvexSnapshot_Format_Png, "Unknown OrvexSnapshot_Format : %u\n",                      \
            "Unknown OrvexSnapshot_Format val : %u (default jpeg)\n"))                                            \
    X(c, Params, uint32_t, snapshot_output_folder_mode, uint32_t(OrvexSnapshot_OutputFolderMode_Desktop),         \
        printed_enumeration(OrvexSnapshot_OutputFolderMode_Custom, "Unknown OrvexSnapshot_OutputFolderMode : %u\n", \
            "Unknown OrvexSnapshot_OutputFolderMode val : %u (default desktop)\n"))                               \
    X(c, Params, QString, snapshot_custom_folder, QString(), text())                                              \
    X(c, Params, uint32_t, snapshot_time_naming, uint32_t(OrvexSnapshot_TimeNaming_Frames),                       \
        printed_enumeration(OrvexSnapshot_TimeNaming_ClockMs, "Unknown OrvexSnapshot_TimeNaming : %u\n",          \
            "Unknown OrvexSnapshot_TimeNaming val : %u (default frames)\n"))                                      \
    X(c, Params, uint32_t, snapshot_scaling_mode, uint32_t(OrvexSnapshot_ScalingMode_SameAsSource),               \
        printed_enumeration(OrvexSnapshot_ScalingMode_FitAndPad, "Unknown OrvexSnapshot_ScalingMode : %u\n",      \
            "Unknown OrvexSnapshot_ScalingMode val : %u (default same as source)\n"))                             \
    X(c, Params, uint32_t, snapshot_width, 1920u, bounded(4, 65535, "Error : invalid snapshot width : %lu"))      \
    X(c, Params, uint32_t, snapshot_height, 1080u, bounded(4, 65535, "Error : invalid snapshot height : %lu"))    \
    X(c, Params, uint32_t, snapshot_jpeg_quality, 90u, bounded(1, 100, "Error : invalid snapshot jpeg qual : %lu")) \
    X(c, EditTask, uint32_t, ui_mode, uint32_t(Orvex_UIParametersMode_Basic), ui_mode())                          \
    X(c, EditTask, bool, enable_gpu_pvw, true, flag())                                                            \
    X(c, EditTask, bool, pvw_snapping_crop, true, flag())                                                         \
    X(c, EditTask, bool, pvw_align_4_crop, true, flag())                                                          \
    X(c, EditTask, uint32_t, pvw_channel_mode, uint32_t(GpuPvwTaskRenderer_ChannelMode_RGBA),                     \
        printed_enumeration(GpuPvwTaskRenderer_ChannelMode_Alpha, "Unknown GpuPvwTaskRenderer_ChannelMode : %u\n", \
            "Unknown GpuPvwTaskRenderer_ChannelMode val : %u (default RGBA)\n"))                                  \
    X(c, EditTask, uint32_t, pvw_bg_mode, uint32_t(GpuPvwTaskRenderer_BackgroundMode_Black),                      \
        printed_enumeration(GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard,                                 \
            "Unknown GpuPvwTaskRenderer_BackgroundMode : %u\n",                                                   \
            "Unknown GpuPvwTaskRenderer_BackgroundMode val : %u (default Black)\n"))                              \
    X(c, EditTask, uint32_t, pvw_timemode, 0u, quiet_enumeration(3))                                              \
    X(c, CropDivide, uint32_t, mode, 1u, crop_divide_mode())                                                      \
    X(c, CropDivide, uint32_t, horiz_count, 1u, positive())                                                       \
    X(c, CropDivide, uint32_t, verti_count, 1u, positive())                                                       \
    X(c, CropDivide, uint32_t, horiz_size, 1920u, positive())                                                     \
    X(c, CropDivide, uint32_t, verti_size, 1080u, positive())                                                     \
    X(c, CropDivide, uint32_t, horiz_overlap, 0u, any_number())                                                   \
    X(c, CropDivide, uint32_t, verti_overlap, 0u, any_number())
// clang-format on

enum class PrefsPlace { Params, EditTask, CropDivide };

// The object that holds the members of each place.
using PrefsHolder_Params = GlobalSettings;
using PrefsHolder_EditTask = GlobalSettingsEditTask;
using PrefsHolder_CropDivide = GlobalSettingsDialogCropDivide;

// A member of the row's type, reached in an object of the row's place.
using PrefsMember = std::variant<bool*, uint32_t*, QString*, QColor*>;
using PrefsValue = std::variant<bool, uint32_t, QString, QColor>;

struct PrefsField {
    PrefsPlace place;
    const char* key;
    PrefsMember (*member)(QObject& holder); // holder: an object of `place`
    PrefsValue default_value;
    FieldStorage storage;
};

// The rows of PREFS_FIELDS, in their order.
std::span<const PrefsField> prefs_fields();

// The row of `place` stored under `key`, or null.
const PrefsField* find_prefs_field(PrefsPlace place, QStringView key);

// The object of `settings` that holds the rows of `place`.
QObject& prefs_holder(GlobalSettings& settings, PrefsPlace place);

// Gives every row of `place` its default in `holder`.
void apply_prefs_defaults(PrefsPlace place, QObject& holder);

// What comes right after a row where the preferences are written out.
enum class PrefsFollower { Nothing, ConditionalPresets };
PrefsFollower prefs_field_follower(const PrefsField& field);

// The row of a member, found by the compiler: prefs_field<&GlobalSettings::snapshot_width>().
#define PREFS_FIELD_ROW_NAME(c, place, type, key, def, stored) PrefsRow_##place##_##key,
enum PrefsRow : int { PREFS_FIELDS(PREFS_FIELD_ROW_NAME, 0) PrefsRow_Count };
#undef PREFS_FIELD_ROW_NAME

template <auto member>
struct PrefsFieldRow; // one specialisation per row, below

#define PREFS_FIELD_ROW_OF(c, place, type, key, def, stored)                                                     \
    template <>                                                                                                  \
    struct PrefsFieldRow<&PrefsHolder_##place::key> {                                                            \
        using Type = type;                                                                                       \
        static constexpr int index = PrefsRow_##place##_##key;                                                   \
    };
PREFS_FIELDS(PREFS_FIELD_ROW_OF, 0)
#undef PREFS_FIELD_ROW_OF

template <auto member>
const PrefsField& prefs_field()
{
    return prefs_fields()[PrefsFieldRow<member>::index];
}

template <auto member>
typename PrefsFieldRow<member>::Type prefs_default()
{
    return std::get<typename PrefsFieldRow<member>::Type>(prefs_field<member>().default_value);
}

// The value of a row in the preferences, as a reference of type T (which
// must be the row's type).
template <typename T>
T& prefs_value(const PrefsField& field, GlobalSettings& settings)
{
    return *std::get<T*>(field.member(prefs_holder(settings, field.place)));
}

template <typename T>
const T& prefs_value(const PrefsField& field, const GlobalSettings& settings)
{
    return prefs_value<T>(field, const_cast<GlobalSettings&>(settings));
}
