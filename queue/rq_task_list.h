#pragma once
// The parameters of one or several tasks as the task parameters dialog
// edits them. Each getter returns the value the dialog shows and sets
// `differ` when the listed tasks disagree (the dialog then shows its
// multiple-values state); each setter writes one value into every task
// unless `keep_mixed` says the control was left in that state. Also tells
// whether crop, transform and scaling give one common result for all tasks.
//
// The plain keys come from the table of fields of a parameter set (the
// X-lists below pick them from it; they expand into the declarations here
// and the definitions in rq_task_list.cpp) and a few templates over member
// pointers; the keys with rules of their own are written out. The tasks
// are not owned and must outlive the list; an empty list must not be
// queried.

#include "settings/setting.h"
#include "settings/setting_fields.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class CropItem;
class MediaSrcInterpretation;
class RqTask;
class SettingNamingSrcNameTxtReplace;

// The keys of the table of fields (settings/setting_fields.h) that get
// generated accessors. Plain keys: X(type, key, value shown when the tasks
// differ; std::nullopt for the first task's value).
#define RQ_TASK_LIST_SETTING_KEYS(X) SETTING_FIELDS(RQ_TASK_LIST_PICK_PLAIN, X)
// Keys that matter only when another value enables them: X(type, key,
// condition on a Setting `s`). With several tasks, the getter shows the
// value of the tasks that meet the condition (all the tasks' own values
// when none does) and the setter writes only into the tasks that meet it:
// the tasks that do not use the value keep theirs.
#define RQ_TASK_LIST_CONDITIONAL_KEYS(X) SETTING_FIELDS(RQ_TASK_LIST_PICK_WHEN, X)

#define RQ_TASK_LIST_PICK_PLAIN(X, type, key, stored, edit, arg) RQ_TASK_LIST_PICK_PLAIN_##edit(X, type, key, arg)
#define RQ_TASK_LIST_PICK_PLAIN_Plain(X, type, key, arg) X(type, key, arg)
#define RQ_TASK_LIST_PICK_PLAIN_When(...)
#define RQ_TASK_LIST_PICK_PLAIN_Own(...)
#define RQ_TASK_LIST_PICK_PLAIN_None(...)
#define RQ_TASK_LIST_PICK_WHEN(X, type, key, stored, edit, arg) RQ_TASK_LIST_PICK_WHEN_##edit(X, type, key, arg)
#define RQ_TASK_LIST_PICK_WHEN_When(X, type, key, arg) X(type, key, arg)
#define RQ_TASK_LIST_PICK_WHEN_Plain(...)
#define RQ_TASK_LIST_PICK_WHEN_Own(...)
#define RQ_TASK_LIST_PICK_WHEN_None(...)

// Plain keys of both naming rules: X(type, key, value shown when the tasks
// differ).
#define RQ_TASK_LIST_NAMING_KEYS(X)                                    \
    X(uint32_t, folder_mode, std::nullopt)                             \
    X(QString, custom_folder, std::nullopt)                            \
    X(uint32_t, keep_folder_hierarchy_mode, std::nullopt)              \
    X(uint32_t, nb_src_folders_to_keep_ignore, std::nullopt)           \
    X(QString, naming_mask, std::nullopt)                              \
    X(uint32_t, space_char_process, std::nullopt)                      \
    X(bool, enabled_txt_replace, true)                                 \
    X(bool, force_upper_case, std::nullopt)                            \
    X(bool, keep_versioning_at_end, std::nullopt)

class RqTaskList : public QObject {
    Q_OBJECT
public:
    RqTaskList(QObject* parent, const QList<RqTask*>& tasks);

#define RQ_TASK_LIST_DECLARE(type, key, ...)   \
    type get_##key(bool& differ) const; \
    void set_##key(const type& value, bool keep_mixed);
#define RQ_TASK_LIST_DECLARE_NAMING(type, key, ...)                       \
    type get_naming_video_hap_##key(bool& differ) const;                  \
    void set_naming_video_hap_##key(const type& value, bool keep_mixed); \
    type get_naming_audio_wav_##key(bool& differ) const;                  \
    void set_naming_audio_wav_##key(const type& value, bool keep_mixed);
    RQ_TASK_LIST_SETTING_KEYS(RQ_TASK_LIST_DECLARE)
    RQ_TASK_LIST_CONDITIONAL_KEYS(RQ_TASK_LIST_DECLARE)
    RQ_TASK_LIST_NAMING_KEYS(RQ_TASK_LIST_DECLARE_NAMING)
#undef RQ_TASK_LIST_DECLARE
#undef RQ_TASK_LIST_DECLARE_NAMING

    // Text replacements of the naming rules (the setter gives each task its
    // own copies).
    QList<SettingNamingSrcNameTxtReplace*> get_naming_video_hap_txt_replace_items(bool& differ) const;
    void set_naming_video_hap_txt_replace_items(const QList<SettingNamingSrcNameTxtReplace*>& items, bool keep_mixed);
    QList<SettingNamingSrcNameTxtReplace*> get_naming_audio_wav_txt_replace_items(bool& differ) const;
    void set_naming_audio_wav_txt_replace_items(const QList<SettingNamingSrcNameTxtReplace*>& items, bool keep_mixed);

    // Preset name: getter only.
    QString get_name(bool& differ) const;

    // Transform and scale: setters update the result flags.
    uint32_t get_vid_transform_mode(bool& differ) const;
    void set_vid_transform_mode(uint32_t value, bool keep_mixed);
    int32_t get_vid_scale_mode(bool& differ) const;
    void set_vid_scale_mode(int32_t value, bool keep_mixed);
    bool get_vid_scale_conform_mult_4(bool& differ) const;
    void set_vid_scale_conform_mult_4(bool value, bool keep_mixed);
    uint32_t get_vid_scale_width(bool& differ) const;
    void set_vid_scale_width(uint32_t value, bool keep_mixed);
    uint32_t get_vid_scale_height(bool& differ) const;
    void set_vid_scale_height(uint32_t value, bool keep_mixed);
    uint32_t get_vid_scale_screen_width(bool& differ) const;
    void set_vid_scale_screen_width(uint32_t value, bool keep_mixed);
    uint32_t get_vid_scale_screen_height(bool& differ) const;
    void set_vid_scale_screen_height(uint32_t value, bool keep_mixed);

    // Crop: setters go through the parameter set's crop setters and update
    // the result flags.
    bool get_vid_crop_to_multiple_4(bool& differ) const;
    void set_vid_crop_to_multiple_4(bool value, bool keep_mixed);
    bool get_vid_crop_scale_to_screen_res(bool& differ) const;
    void set_vid_crop_scale_to_screen_res(bool value, bool keep_mixed);
    uint32_t get_crop_left(bool& differ) const;
    uint32_t get_crop_top(bool& differ) const;
    uint32_t get_crop_right(bool& differ) const;
    uint32_t get_crop_bottom(bool& differ) const;
    uint32_t get_crop_width(bool& differ) const;
    uint32_t get_crop_height(bool& differ) const;
    void set_crop_left(uint32_t value, bool keep_mixed);
    void set_crop_top(uint32_t value, bool keep_mixed);
    void set_crop_right(uint32_t value, bool keep_mixed);
    void set_crop_bottom(uint32_t value, bool keep_mixed);
    void set_crop_width(uint32_t value, bool keep_mixed);
    void set_crop_height(uint32_t value, bool keep_mixed);
    void set_crop_screen_width(uint32_t value, bool keep_mixed);
    void set_crop_screen_height(uint32_t value, bool keep_mixed);
    QString get_crop_left_eval_str(bool& differ) const;
    QString get_crop_top_eval_str(bool& differ) const;
    QString get_crop_right_eval_str(bool& differ) const;
    QString get_crop_bottom_eval_str(bool& differ) const;
    void set_crop_left_eval_str(const QString& text, bool keep_mixed);
    void set_crop_top_eval_str(const QString& text, bool keep_mixed);
    void set_crop_right_eval_str(const QString& text, bool keep_mixed);
    void set_crop_bottom_eval_str(const QString& text, bool keep_mixed);
    void set_crop_width_eval_str(const QString& text, bool keep_mixed);
    void set_crop_height_eval_str(const QString& text, bool keep_mixed);
    void set_crop_screen_width_eval_str(const QString& text, bool keep_mixed);
    void set_crop_screen_height_eval_str(const QString& text, bool keep_mixed);
    uint32_t get_effective_crop_mode(bool& differ) const;
    void set_crop_mode(uint32_t mode, bool keep_mixed);
    QList<CropItem*> get_crop_items(bool& differ) const;
    void set_multicrop_items(const QList<CropItem*>& items, bool keep_mixed);

    // Source interpretation of the main inputs: `applicable` when some task's
    // source has what the key is about.
    uint32_t get_src_alpha_mode(bool& differ, bool& applicable) const;
    void set_src_alpha_mode(uint32_t value, bool keep_mixed);
    uint32_t get_src_interpret_fps(bool& differ, bool& applicable) const;
    void set_src_interpret_fps(uint32_t value, bool keep_mixed);
    uint32_t get_src_video_range(bool& differ, bool& applicable) const;
    void set_src_video_range(uint32_t value, bool keep_mixed);
    // The custom rate applies to the tasks whose sources are interpreted at
    // a custom rate, as a conditional key.
    double get_src_custom_fps(bool& differ) const;
    QString get_src_custom_fps_eval_str(bool& differ) const;
    void set_src_custom_fps(double value, bool keep_mixed);
    void set_src_custom_fps_eval_str(const QString& text, bool keep_mixed);

    // Other operations.
    bool is_hap_quality_available(bool& differ) const;
    bool crop_disables_custom_scaling() const;
    bool is_global_transform_available() const;
    bool has_hap_custom_path() const;
    bool has_wav_custom_path() const;
    void reset_hap_custom_paths();
    void reset_wav_custom_paths();
    void apply_setting(const Setting& setting);
    void clear_setting_names();
    void validate_all_tasks();
    bool has_common_scaled_size() const;
    bool is_crop_result_common() const { return crop_result_common; }
    bool is_transform_result_common() const { return transform_result_common; }
    bool is_scale_result_common() const { return scale_result_common; }
    void update_common_result_flags();

    QList<RqTask*> tasks; // not owned
    bool single_task = false;
    int32_t common_src_width = 0;
    int32_t common_src_height = 0;
    bool crop_result_common = false;
    bool transform_result_common = false;
    bool scale_result_common = false;

private:
    template <typename T, typename Get>
    T first_differ(Get get, bool& differ, std::optional<T> when_differ) const;
    template <typename T>
    T plain_get(T SettingValues::*member, bool& differ, std::optional<T> when_differ) const;
    template <typename T>
    void plain_set(T SettingValues::*member, const T& value, bool keep_mixed);
    template <typename T, typename Condition>
    T conditional_get(T SettingValues::*member, bool& differ, Condition condition) const;
    template <typename T, typename Condition>
    void conditional_set(T SettingValues::*member, const T& value, bool keep_mixed, Condition condition);
    template <typename T>
    T naming_get(SettingNaming* Setting::*rule, T SettingNaming::*member, bool& differ,
        std::optional<T> when_differ) const;
    template <typename T>
    void naming_set(SettingNaming* Setting::*rule, T SettingNaming::*member, const T& value, bool keep_mixed);
    template <typename Interpret>
    uint32_t interpretation_get(Interpret get, bool& differ, bool& applicable) const;
    void interpretation_set(uint32_t MediaSrcInterpretation::*member, uint32_t value, bool keep_mixed);
    template <typename T>
    T custom_fps_get(T MediaSrcInterpretation::*member, bool& differ) const;
    template <typename T>
    void custom_fps_set(T MediaSrcInterpretation::*member, const T& value, bool keep_mixed);
    void crop_set(bool (Setting::*setter)(uint32_t), uint32_t value, bool keep_mixed);
    void crop_text_set(bool (Setting::*setter)(const QString&), const QString& text, bool keep_mixed);
    void clear_result_flags(bool crop, bool transform, bool scale);
};

// The task list's accessors of a field of the table, by its member: every
// field edited as Plain, When or Own has them, under the field's key.
template <auto member>
struct RqTaskListField;
#define RQ_TASK_LIST_FIELD(c, type, key, stored, edit, arg) RQ_TASK_LIST_FIELD_##edit(key)
#define RQ_TASK_LIST_FIELD_Plain(key_)                                 \
    template <>                                                        \
    struct RqTaskListField<&SettingValues::key_> {                     \
        static constexpr const char* key = #key_;                      \
        static constexpr auto get = &RqTaskList::get_##key_;           \
        static constexpr auto set = &RqTaskList::set_##key_;           \
    };
#define RQ_TASK_LIST_FIELD_When RQ_TASK_LIST_FIELD_Plain
#define RQ_TASK_LIST_FIELD_Own RQ_TASK_LIST_FIELD_Plain
#define RQ_TASK_LIST_FIELD_None(key_)
SETTING_FIELDS(RQ_TASK_LIST_FIELD, 0)
#undef RQ_TASK_LIST_FIELD
#undef RQ_TASK_LIST_FIELD_Plain
#undef RQ_TASK_LIST_FIELD_When
#undef RQ_TASK_LIST_FIELD_Own
#undef RQ_TASK_LIST_FIELD_None
