#pragma once
// The table of the plain fields of a parameter set: one row per member of
// `SettingValues`, in the order the fields are written. Every user of the
// fields is driven by it: the XML writer and reader (key, encoding, bounds
// and the messages of bad values), the debug text of a set, the
// multi-task list's accessors and the task parameters dialog's links. A new
// plain field is one row here plus its member in `SettingValues`.
//
// The crop items and the two naming rules are not plain values: they keep
// their own readers and writers, and `setting_field_follower` says after
// which field each of them comes.
//
// Row: X(context, type, key, stored, edit, edit argument)
//   type     the member's type (checked against the member).
//   key      the member's name and its key in stored files.
//   stored   how it is stored (settings/field_storage.h): flag(), text(),
//            timecode(...), real(...), enumeration(...),
//            printed_enumeration(...), count(...), alpha_conversion(),
//            read_only_text() or not_stored(); these
//            are evaluated in setting_fields.cpp only.
//   edit     how the multi-task list edits it:
//            Plain  generated accessors; the argument is the value shown
//                   when the tasks differ (std::nullopt: the first task's);
//            When   generated accessors of a value that matters only when
//                   the argument, a condition on a `const Setting& s`,
//                   holds (see RqTaskList);
//            Own    accessors written by hand under the same names, with
//                   rules of their own (crop and scale results);
//            None   not edited as a field (the preset name, the crop mode).
//
// `context` is passed through untouched, so that a user can hand its own
// macro to the one it gives as X.

#include "settings/field_storage.h"
#include "settings/setting.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>
#include <variant>

// clang-format off
#define SETTING_FIELDS(X, c)                                                                                     \
    X(c, QString, name, text(), None, 0)                                                                         \
    X(c, bool, vid_enable_video, flag(), Plain, true)                                                            \
    X(c, bool, vid_enable_smart_render, flag(), Plain, true)                                                     \
    X(c, uint32_t, vid_alpha_mode,                                                                               \
        enumeration(VideoSetting_CodecAlphaMode_Count, "Unknown alpha mode : %u", "Invalid Alpha mode value : ", \
            "Invalid alpha mode value : %lu"),                                                                   \
        Plain, 2u)                                                                                               \
    X(c, uint32_t, vid_codec_hap,                                                                                \
        enumeration(HAPCodec_Count, "Unknown codec hap : %u", "Invalid codec hap : ",                            \
            "Invalid codec hap mode value : %u"),                                                                \
        Plain, std::nullopt)                                                                                     \
    X(c, uint32_t, vid_hap_quality,                                                                              \
        enumeration(VideoSetting_HapQuality_Count, "Unknown codec hap quality : %u",                             \
            "Invalid codec hap quality : ", "Invalid codec hap quality value : %u"),                             \
        When, codec_has_hap_quality(s.vid_codec_hap))                                                            \
    X(c, bool, vid_enable_snappy, flag(), Plain, true)                                                           \
    X(c, uint32_t, vid_chunks, count(1, 64, "Invalid video chunks : "), When, s.vid_enable_snappy)               \
    X(c, QString, vid_chunks_eval_str, read_only_text(), When, s.vid_enable_snappy)                              \
    X(c, uint32_t, vid_fps_mode,                                                                                 \
        enumeration(VideoSetting_FpsMode_Count, "Unknown fps mode : %u", "Invalid fps mode : ",                  \
            "Invalid fps mode value : %u"),                                                                      \
        Plain, std::nullopt)                                                                                     \
    X(c, uint32_t, vid_fps_custom,                                                                               \
        enumeration(VideoSetting_FpsCustom_Count, "Unknown fps custom : %u", "Invalid fps custom : ",            \
            "Invalid fps custom value : %u")                                                                     \
            .coded_as(fps_custom_from_stored, fps_custom_to_stored),                                             \
        When, s.vid_fps_mode == VideoSetting_FpsMode_Custom)                                                     \
    X(c, uint32_t, vid_alpha_conversion, alpha_conversion(), Plain, std::nullopt)                                \
    X(c, bool, is_multi_crop, flag(), None, 0)                                                                   \
    X(c, bool, is_auto_crop, flag(), None, 0)                                                                    \
    X(c, bool, vid_crop_to_multiple_4, flag(), Own, 0)                                                           \
    X(c, bool, vid_crop_scale_to_screen_res, flag(), Own, 0)                                                     \
    X(c, bool, vid_auto_crop_top, flag(), Plain, true)                                                           \
    X(c, bool, vid_auto_crop_left, flag(), Plain, true)                                                          \
    X(c, bool, vid_auto_crop_right, flag(), Plain, true)                                                         \
    X(c, bool, vid_auto_crop_bottom, flag(), Plain, true)                                                        \
    X(c, uint32_t, vid_transform_mode,                                                                           \
        printed_enumeration(6, "Unknown rotate flip mode, default to no transform\n",                            \
            {nullptr, FieldChannel::None, FieldFallback::Zero},                                                  \
            {"Invalid Transform Rotate Flip : %u, default to no transform\n", FieldChannel::DebugFormat,         \
                FieldFallback::Zero})                                                                            \
            .shown_as(crop_transform_to_key),                                                                    \
        Own, 0)                                                                                                  \
    X(c, int32_t, vid_scale_mode,                                                                                \
        printed_enumeration(ScaleMode_Count, "Unknown scale mode : %lu",                                         \
            {"Invalid scale mode : ", FieldChannel::DebugWithText},                                              \
            {"Unknown Scale Mode : %d\n", FieldChannel::DebugFormat}, "Invalid scale mode : "),                  \
        Own, 0)                                                                                                  \
    X(c, bool, vid_enable_scale_link_ratio, flag(), Plain, false)                                                \
    X(c, uint32_t, vid_scale_width, count(1, kNoMax, "Invalid scale width : "), Own, 0)                          \
    X(c, QString, vid_scale_width_eval_str, not_stored(), Plain, std::nullopt)                                   \
    X(c, uint32_t, vid_scale_height, count(1, kNoMax, "Invalid scale height : "), Own, 0)                        \
    X(c, QString, vid_scale_height_eval_str, not_stored(), Plain, std::nullopt)                                  \
    X(c, uint32_t, vid_scale_screen_width, count(1, kNoMax, "Invalid scale screen width : "), Own, 0)            \
    X(c, QString, vid_scale_screen_width_eval_str, not_stored(), Plain, std::nullopt)                            \
    X(c, uint32_t, vid_scale_screen_height, count(1, kNoMax, "Invalid scale screen height : "), Own, 0)          \
    X(c, QString, vid_scale_screen_height_eval_str, not_stored(), Plain, std::nullopt)                           \
    X(c, uint32_t, vid_scale_quality,                                                                            \
        printed_enumeration(VideoSetting_ScaleQuality_Count, "Unknown scale quality : %lu",                      \
            {"Invalid scale quality : ", FieldChannel::DebugWithText},                                           \
            {"Unknown Scale quality : %d\n", FieldChannel::DebugFormat}, "Invalid scale quality : "),            \
        Plain, std::nullopt)                                                                                     \
    X(c, bool, vid_scale_conform_mult_4, flag(), Own, 0)                                                         \
    X(c, uint32_t, metadata_tc_mode,                                                                             \
        printed_enumeration(MetadataSetting_TcMode_Count, "Unknown TC Mode : %d\n",                              \
            {"Invalid timecode mode : ", FieldChannel::DebugWithText},                                           \
            {"Unknown TC Mode : %d\n", FieldChannel::DebugFormat}),                                              \
        Plain, std::nullopt)                                                                                     \
    X(c, bool, metadata_tc_force_drop_frame, flag(), Plain, true)                                                \
    X(c, QString, metadata_start_tc_force, timecode("Invalid timecode start : "), Plain, std::nullopt)           \
    X(c, bool, metadata_write_crop_box_metadata, flag(), Plain, true)                                            \
    X(c, bool, aud_enable_audio, flag(), Plain, true)                                                            \
    X(c, uint32_t, aud_frequency,                                                                                \
        enumeration(AudioSetting_Frequency_Count, "Unknown aud freq : %u", "Invalid aud frequency : ",           \
            "Invalid aud frequency value : %u"),                                                                 \
        Plain, std::nullopt)                                                                                     \
    X(c, uint32_t, aud_quantif,                                                                                  \
        enumeration(AudioSetting_Quantif_Count, "Unknown auqd quantif : %u", "Invalid aud quantif : ",           \
            "Invalid aud quantif value : %u"),                                                                   \
        Plain, std::nullopt)                                                                                     \
    X(c, uint32_t, aud_gain_mode,                                                                                \
        printed_enumeration(AudioSetting_GainMode_Count, "Unknown Audio gain Mode : %d\n",                       \
            {nullptr, FieldChannel::None, FieldFallback::Zero},                                                  \
            {"Unknown Audio Gain Mode : %d\n", FieldChannel::DebugFormat, FieldFallback::Zero}),                 \
        Plain, std::nullopt)                                                                                     \
    X(c, float, aud_set_gain_val, real(FieldFallback::Zero), Plain, std::nullopt)                                \
    X(c, QString, aud_set_gain_val_eval_str, not_stored(), Plain, std::nullopt)                                  \
    X(c, float, aud_true_peak_val, real(FieldFallback::Keep), Plain, std::nullopt)                               \
    X(c, QString, aud_true_peak_val_eval_str, not_stored(), Plain, std::nullopt)                                 \
    X(c, float, aud_target_loudness_val, real(FieldFallback::Keep), Plain, std::nullopt)                         \
    X(c, QString, aud_target_loudness_val_eval_str, not_stored(), Plain, std::nullopt)                           \
    X(c, bool, aud_embed_in_hap, flag(), Plain, true)                                                            \
    X(c, bool, aud_write_wav_file, flag(), Plain, true)                                                          \
    X(c, bool, aud_write_multi_mono_file, flag(), Plain, true)                                                   \
    X(c, bool, aud_ignore_silent_track, flag(), Plain, true)                                                     \
    X(c, uint32_t, aud_multi_mono_suffix,                                                                        \
        enumeration(AudioSetting_MultiMonoSuffix_Count, "Unknown audio multi mono suffix : %u",                  \
            "Invalid aud multi mono suffix : ", "Invalid aud multi mono suffix value : %u"),                     \
        When, s.aud_enable_audio && s.aud_write_wav_file && s.aud_write_multi_mono_file)                         \
    X(c, bool, nam_use_video_hap_for_wav, flag(), Plain, true)
// clang-format on

enum class FieldEdit { None, Plain, When, Own };

using FieldMember = std::variant<bool SettingValues::*, uint32_t SettingValues::*, int32_t SettingValues::*,
    float SettingValues::*, QString SettingValues::*>;

struct SettingField {
    const char* key;
    FieldMember member;
    FieldStorage storage;
    FieldEdit edit;

    // Written to files (and shown in the debug text).
    bool is_written() const
    {
        return storage.encoding != FieldEncoding::ReadOnlyText && storage.encoding != FieldEncoding::NotStored;
    }
};

// The rows of SETTING_FIELDS, in their order.
std::span<const SettingField> setting_fields();

// The field stored under `key` (older keys included), or null. Fields that
// are not stored are not found.
const SettingField* find_stored_setting_field(QStringView key);

// What comes right after a field where a whole set is written out.
enum class FieldFollower { Nothing, CropItems, VideoNaming, AudioNaming };
FieldFollower setting_field_follower(const SettingField& field);
