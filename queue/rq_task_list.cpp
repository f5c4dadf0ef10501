/*
 * Lets a group of render tasks be read and edited as if it were one. A getter compares the tasks'
 * values, returns one to show and reports through its differ flag whether they disagree; a setter
 * writes one value to the tasks unless keep_mixed asks for the differences to stay. Templates near
 * the top do this for plain, conditional and naming fields, and macros stamp out the public pairs
 * from them. Setters that touch geometry also refresh three shared flags saying whether crop,
 * transform and scale come out alike, which depends on the common source size found by the
 * constructor. Getters read the first task without checking, so the list must not be empty when
 * they are called.
 */
#include "queue/rq_task_list.h"

#include "engine/media_src_interpretation.h"
#include "engine/output_files.h"
#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/naming_txt_replace.h"

namespace {

constexpr uint32_t kInterpretFpsCustom = VideoSetting_SrcInterpretFps_Custom;

// One output with a custom path is enough for true; an empty list gives false.
bool any_output_has_custom_path(const QList<OutputFilepath*>& outputs)
{
    for (const OutputFilepath* output : outputs)
        if (output->has_custom_path())
            return true;
    return false;
}

} // namespace

// Works out up front whether there is a single task and whether the sources share one frame size.
// An empty list is logged and leaves the other members at their initial values.
RqTaskList::RqTaskList(QObject* parent, const QList<RqTask*>& tasks_) : QObject(parent), tasks(tasks_)
{
    if (tasks.isEmpty()) {
        platform::log_debug("ERROR : Invalid task list empty\n");
        return;
    }
    single_task = tasks.size() == 1;
    const MediaInfoObj& first = *tasks.first()->main_input;
    // An errored first source offers no size to compare with, so the common size keeps its initial
    // value.
    if (first.has_error())
        return;
    common_src_width = static_cast<int32_t>(first.get_width());
    common_src_height = static_cast<int32_t>(first.get_height());
    // The first source sets the size and the others must match it. A width and height of 0
    // together mean that there is no common size: sources of 1920x1080, 1920x1080 and 1280x720 end
    // with 0 and 0, and so does a list with an errored source in it.
    for (const RqTask* task : tasks) {
        const MediaInfoObj& input = *task->main_input;
        if (input.has_error() || !input.has_size(uint32_t(common_src_width), uint32_t(common_src_height))) {
            common_src_width = 0;
            common_src_height = 0;
            break;
        }
    }
}

// ---- Plain keys ----

template <typename T>
T RqTaskList::plain_get(T SettingValues::*member, bool& differ, std::optional<T> when_differ) const
{
    // The pointer to member lets this one template serve fields of different types; the comparison
    // itself is left to first_differ.
    return first_differ<T>([member](const RqTask& t) { return t.setting->*member; }, differ, when_differ);
}

// Compares every later task with the first and stops at the first mismatch. Then when_differ is
// returned if it was given, otherwise the first task's value: 3, 3, 5 with no when_differ returns
// 3 with differ set. A single task never reports a difference, because the loop starts at index 1.
// T needs only a copy and an operator==.
template <typename T, typename Get>
T RqTaskList::first_differ(Get get, bool& differ, std::optional<T> when_differ) const
{
    differ = false;
    const T first = get(*tasks.first());
    for (qsizetype i = 1; i < tasks.size(); ++i) {
        // A NaN differs from everything, itself included.
        if (!(get(*tasks[i]) == first)) {
            differ = true;
            // A boolean pair of false and true with when_differ set to true returns true here,
            // although the first task holds false.
            return when_differ ? *when_differ : first;
        }
    }
    return first;
}

template <typename T>
void RqTaskList::plain_set(T SettingValues::*member, const T& value, bool keep_mixed)
{
    // With keep_mixed the value passed in is ignored, so a caller can hand back what a getter
    // showed for a mixed field without flattening the tasks to it.
    if (keep_mixed)
        return;
    for (RqTask* task : tasks)
        task->setting->*member = value;
}

// Compares just the tasks whose setting meets the condition, so a leftover value in a task that
// does not use the field cannot make the group look mixed. With custom widths of 1280 and 1280 and
// a task in another scale mode holding 640, the result is 1280 and differ stays false.
template <typename T, typename Condition>
T RqTaskList::conditional_get(T SettingValues::*member, bool& differ, Condition condition) const
{
    differ = false;
    // A lone task skips the condition, so its stored value is shown even while its current mode
    // does not use it.
    if (single_task)
        return tasks.first()->setting->*member;
    // An optional keeps "no task qualified yet" apart from a qualifying task whose value happens
    // to be 0.
    std::optional<T> first;
    for (const RqTask* task : tasks) {
        const Setting& s = *task->setting;
        if (!condition(s))
            continue;
        if (!first) {
            first = s.*member;
        } else if (!(s.*member == *first)) {
            differ = true;
            break;
        }
    }
    if (first)
        return *first;
    // No task uses the value: show what they hold, so that each keeps its
    // own (a default shown here would be saved over every task's value).
    return plain_get<T>(member, differ, std::nullopt);
}

// Counterpart of conditional_get: tasks that fail the condition keep their value. With several
// tasks, none of which meets it, nothing is written at all, even though the getter still has a
// value to show.
template <typename T, typename Condition>
void RqTaskList::conditional_set(T SettingValues::*member, const T& value, bool keep_mixed, Condition condition)
{
    if (keep_mixed)
        return;
    for (RqTask* task : tasks)
        if (single_task || condition(*task->setting))
            task->setting->*member = value;
}

// Follows two member pointers: rule picks the SettingNaming object inside the setting and member
// picks the field inside that object. This way the video and audio rules share one implementation.
template <typename T>
T RqTaskList::naming_get(SettingNaming* Setting::*rule, T SettingNaming::*member, bool& differ,
    std::optional<T> when_differ) const
{
    return first_differ<T>(
        [rule, member](const RqTask& t) { return (t.setting->*rule)->*member; }, differ, when_differ);
}

template <typename T>
void RqTaskList::naming_set(SettingNaming* Setting::*rule, T SettingNaming::*member, const T& value, bool keep_mixed)
{
    // As with plain fields, keep_mixed leaves the naming objects untouched.
    if (keep_mixed)
        return;
    for (RqTask* task : tasks)
        (task->setting->*rule)->*member = value;
}

// Expands to one getter and setter per key. The when_differ argument is wrapped in an optional, so
// a key list can give either a value to show for mixed tasks or std::nullopt to show the first
// task's value.
#define RQ_TASK_LIST_DEFINE(type, key, when_differ)                                       \
    type RqTaskList::get_##key(bool& differ) const                                       \
    {                                                                                    \
        return plain_get<type>(&Setting::key, differ, std::optional<type>(when_differ)); \
    }                                                                                    \
    void RqTaskList::set_##key(const type& value, bool keep_mixed)                       \
    {                                                                                    \
        plain_set<type>(&Setting::key, value, keep_mixed);                               \
    }
// The key list calls the macro once for each entry, so a key added to the list gets its two
// definitions here without further code.
RQ_TASK_LIST_SETTING_KEYS(RQ_TASK_LIST_DEFINE)
#undef RQ_TASK_LIST_DEFINE

#define RQ_TASK_LIST_DEFINE_CONDITIONAL(type, key, condition)                                             \
    type RqTaskList::get_##key(bool& differ) const                                                        \
    {                                                                                                     \
        return conditional_get<type>(&Setting::key, differ, [](const Setting& s) { return condition; }); \
    }                                                                                                     \
    void RqTaskList::set_##key(const type& value, bool keep_mixed)                                        \
    {                                                                                                     \
        conditional_set<type>(&Setting::key, value, keep_mixed, [](const Setting& s) { return condition; }); \
    }
RQ_TASK_LIST_CONDITIONAL_KEYS(RQ_TASK_LIST_DEFINE_CONDITIONAL)
#undef RQ_TASK_LIST_DEFINE_CONDITIONAL

#define RQ_TASK_LIST_DEFINE_NAMING_RULE(rule, type, key, when_differ)                                           \
    type RqTaskList::get_##rule##_##key(bool& differ) const                                                    \
    {                                                                                                          \
        return naming_get<type>(&Setting::rule, &SettingNaming::key, differ, std::optional<type>(when_differ)); \
    }                                                                                                          \
    void RqTaskList::set_##rule##_##key(const type& value, bool keep_mixed)                                    \
    {                                                                                                          \
        naming_set<type>(&Setting::rule, &SettingNaming::key, value, keep_mixed);                              \
    }
#define RQ_TASK_LIST_DEFINE_NAMING(type, key, when_differ)                     \
    RQ_TASK_LIST_DEFINE_NAMING_RULE(naming_video_hap, type, key, when_differ) \
    RQ_TASK_LIST_DEFINE_NAMING_RULE(naming_audio_wav, type, key, when_differ)
RQ_TASK_LIST_NAMING_KEYS(RQ_TASK_LIST_DEFINE_NAMING)
#undef RQ_TASK_LIST_DEFINE_NAMING
#undef RQ_TASK_LIST_DEFINE_NAMING_RULE

// ---- Text replacements and name ----

namespace {

// Gives the list an operator== that first_differ can use. QList's own comparison of pointer items
// would compare addresses, and tasks holding separate but equal items would then count as
// different.
struct TxtReplaceList {
    QList<SettingNamingSrcNameTxtReplace*> items;
    bool operator==(const TxtReplaceList& other) const { return are_txt_replace_lists_equal(items, other.items); }
};

} // namespace

// The returned list holds the first task's own item pointers, also when differ is set; the items
// themselves are not copied.
QList<SettingNamingSrcNameTxtReplace*> RqTaskList::get_naming_video_hap_txt_replace_items(bool& differ) const
{
    return first_differ<TxtReplaceList>(
        [](const RqTask& t) { return TxtReplaceList{t.setting->naming_video_hap->txt_replace}; }, differ, std::nullopt)
        .items;
}

QList<SettingNamingSrcNameTxtReplace*> RqTaskList::get_naming_audio_wav_txt_replace_items(bool& differ) const
{
    return first_differ<TxtReplaceList>(
        [](const RqTask& t) { return TxtReplaceList{t.setting->naming_audio_wav->txt_replace}; }, differ, std::nullopt)
        .items;
}

void RqTaskList::set_naming_video_hap_txt_replace_items(
    const QList<SettingNamingSrcNameTxtReplace*>& items, bool keep_mixed)
{
    if (keep_mixed)
        return;
    // The same list goes to each task through set_txt_replace_items, which leaves it to the
    // SettingNaming object how the pointers are taken over.
    for (RqTask* task : tasks)
        task->setting->naming_video_hap->set_txt_replace_items(items);
}

void RqTaskList::set_naming_audio_wav_txt_replace_items(
    const QList<SettingNamingSrcNameTxtReplace*>& items, bool keep_mixed)
{
    if (keep_mixed)
        return;
    for (RqTask* task : tasks)
        task->setting->naming_audio_wav->set_txt_replace_items(items);
}

QString RqTaskList::get_name(bool& differ) const
{
    return plain_get<QString>(&Setting::name, differ, std::nullopt);
}

// ---- Transform and scale ----

void RqTaskList::clear_result_flags(bool crop, bool transform, bool scale)
{
    // Serves the keep_mixed paths, where a setting stays mixed and the outcomes can no longer be
    // assumed equal. It only ever clears: passing false leaves that flag as it was.
    if (crop)
        crop_result_common = false;
    if (transform)
        transform_result_common = false;
    if (scale)
        scale_result_common = false;
}

uint32_t RqTaskList::get_vid_transform_mode(bool& differ) const
{
    return plain_get<uint32_t>(&Setting::vid_transform_mode, differ, std::nullopt);
}

void RqTaskList::set_vid_transform_mode(uint32_t value, bool keep_mixed)
{
    if (keep_mixed) {
        // A crop is settled before the transform, so its flag survives a mixed transform; the
        // scaled result builds on the transform and loses its flag too.
        clear_result_flags(false, true, true);
        return;
    }
    plain_set<uint32_t>(&Setting::vid_transform_mode, value, false);
    // Has to follow the write, because the flags are computed by comparing the values now stored
    // in the tasks.
    update_common_result_flags();
}

int32_t RqTaskList::get_vid_scale_mode(bool& differ) const
{
    return plain_get<int32_t>(&Setting::vid_scale_mode, differ, std::nullopt);
}

void RqTaskList::set_vid_scale_mode(int32_t value, bool keep_mixed)
{
    if (keep_mixed) {
        // Scaling is the last stage, so a mixed scale mode leaves the crop and transform flags
        // alone.
        clear_result_flags(false, false, true);
        return;
    }
    plain_set<int32_t>(&Setting::vid_scale_mode, value, false);
    update_common_result_flags();
}

bool RqTaskList::get_vid_scale_conform_mult_4(bool& differ) const
{
    // Mixed tasks show as true whatever the first one holds; differ tells that apart from a real
    // common true.
    return plain_get<bool>(&Setting::vid_scale_conform_mult_4, differ, true);
}

void RqTaskList::set_vid_scale_conform_mult_4(bool value, bool keep_mixed)
{
    if (keep_mixed) {
        clear_result_flags(false, false, true);
        return;
    }
    plain_set<bool>(&Setting::vid_scale_conform_mult_4, value, false);
    update_common_result_flags();
}

namespace {

// This test and the two below decide which scale modes use which size field. Getters and setters
// pass the same one, which keeps the tasks that are compared identical to the tasks that are
// written.
bool uses_scale_size(const Setting& s)
{
    return s.vid_scale_mode == ScaleMode_Custom;
}

// Fitting to the whole screen needs both dimensions, so ScaleMode_FitToScreen passes this test and
// the height test alike.
bool uses_screen_width(const Setting& s)
{
    return s.vid_scale_mode == ScaleMode_FitToScreen || s.vid_scale_mode == ScaleMode_FitToScreenWidth;
}

bool uses_screen_height(const Setting& s)
{
    return s.vid_scale_mode == ScaleMode_FitToScreen || s.vid_scale_mode == ScaleMode_FitToScreenHeight;
}

} // namespace

uint32_t RqTaskList::get_vid_scale_width(bool& differ) const
{
    return conditional_get<uint32_t>(&Setting::vid_scale_width, differ, uses_scale_size);
}

uint32_t RqTaskList::get_vid_scale_height(bool& differ) const
{
    return conditional_get<uint32_t>(&Setting::vid_scale_height, differ, uses_scale_size);
}

uint32_t RqTaskList::get_vid_scale_screen_width(bool& differ) const
{
    return conditional_get<uint32_t>(&Setting::vid_scale_screen_width, differ, uses_screen_width);
}

uint32_t RqTaskList::get_vid_scale_screen_height(bool& differ) const
{
    return conditional_get<uint32_t>(&Setting::vid_scale_screen_height, differ, uses_screen_height);
}

void RqTaskList::set_vid_scale_width(uint32_t value, bool keep_mixed)
{
    // keep_mixed is passed down instead of returning early, so the flags are recomputed either
    // way; with keep_mixed set they are judged on the unchanged values.
    conditional_set<uint32_t>(&Setting::vid_scale_width, value, keep_mixed, uses_scale_size);
    update_common_result_flags();
}

void RqTaskList::set_vid_scale_height(uint32_t value, bool keep_mixed)
{
    conditional_set<uint32_t>(&Setting::vid_scale_height, value, keep_mixed, uses_scale_size);
    update_common_result_flags();
}

void RqTaskList::set_vid_scale_screen_width(uint32_t value, bool keep_mixed)
{
    conditional_set<uint32_t>(&Setting::vid_scale_screen_width, value, keep_mixed, uses_screen_width);
    update_common_result_flags();
}

void RqTaskList::set_vid_scale_screen_height(uint32_t value, bool keep_mixed)
{
    conditional_set<uint32_t>(&Setting::vid_scale_screen_height, value, keep_mixed, uses_screen_height);
    update_common_result_flags();
}

// ---- Crop ----

bool RqTaskList::get_vid_crop_to_multiple_4(bool& differ) const
{
    return plain_get<bool>(&Setting::vid_crop_to_multiple_4, differ, true);
}

bool RqTaskList::get_vid_crop_scale_to_screen_res(bool& differ) const
{
    return plain_get<bool>(&Setting::vid_crop_scale_to_screen_res, differ, true);
}

void RqTaskList::set_vid_crop_to_multiple_4(bool value, bool keep_mixed)
{
    if (keep_mixed) {
        // Transform and scale work on the cropped picture, so an option left mixed at the crop
        // stage takes all three flags down.
        clear_result_flags(true, true, true);
        return;
    }
    plain_set<bool>(&Setting::vid_crop_to_multiple_4, value, false);
    update_common_result_flags();
}

void RqTaskList::set_vid_crop_scale_to_screen_res(bool value, bool keep_mixed)
{
    if (keep_mixed) {
        clear_result_flags(true, true, true);
        return;
    }
    plain_set<bool>(&Setting::vid_crop_scale_to_screen_res, value, false);
    update_common_result_flags();
}

// Reads through the setting's get_ methods instead of its fields, so the tasks are compared by
// what those methods return.
#define RQ_TASK_LIST_CROP_GETTER(type, name)                                                                 \
    type RqTaskList::get_##name(bool& differ) const                                                          \
    {                                                                                                        \
        return first_differ<type>([](const RqTask& t) { return t.setting->get_##name(); }, differ, std::nullopt); \
    }
RQ_TASK_LIST_CROP_GETTER(uint32_t, crop_left)
RQ_TASK_LIST_CROP_GETTER(uint32_t, crop_top)
RQ_TASK_LIST_CROP_GETTER(uint32_t, crop_right)
RQ_TASK_LIST_CROP_GETTER(uint32_t, crop_bottom)
RQ_TASK_LIST_CROP_GETTER(uint32_t, crop_width)
RQ_TASK_LIST_CROP_GETTER(uint32_t, crop_height)
RQ_TASK_LIST_CROP_GETTER(QString, crop_left_eval_str)
RQ_TASK_LIST_CROP_GETTER(QString, crop_top_eval_str)
RQ_TASK_LIST_CROP_GETTER(QString, crop_right_eval_str)
RQ_TASK_LIST_CROP_GETTER(QString, crop_bottom_eval_str)
#undef RQ_TASK_LIST_CROP_GETTER

void RqTaskList::crop_set(bool (Setting::*setter)(uint32_t), uint32_t value, bool keep_mixed)
{
    if (keep_mixed) {
        clear_result_flags(true, true, true);
        return;
    }
    // The member pointer lets one loop serve all numeric crop setters. Their bool result is
    // dropped, so callers of this class are not told what a setter returned.
    for (RqTask* task : tasks)
        (task->setting->*setter)(value);
    update_common_result_flags();
}

// Same loop for the text form of a crop value. The flags are refreshed here as well, after the
// text has been handed to every task.
void RqTaskList::crop_text_set(bool (Setting::*setter)(const QString&), const QString& text, bool keep_mixed)
{
    if (keep_mixed)
        return;
    for (RqTask* task : tasks)
        (task->setting->*setter)(text);
    update_common_result_flags();
}

// Produces a numeric setter and a text setter per name, routed to crop_set and crop_text_set. The
// names are pasted together, so Setting must have both set_ methods for each entry.
#define RQ_TASK_LIST_CROP_SETTERS(name)                                                   \
    void RqTaskList::set_##name(uint32_t value, bool keep_mixed)                          \
    {                                                                                     \
        crop_set(&Setting::set_##name, value, keep_mixed);                                \
    }                                                                                     \
    void RqTaskList::set_##name##_eval_str(const QString& text, bool keep_mixed)          \
    {                                                                                     \
        crop_text_set(&Setting::set_##name##_eval_str, text, keep_mixed);                 \
    }
RQ_TASK_LIST_CROP_SETTERS(crop_left)
RQ_TASK_LIST_CROP_SETTERS(crop_top)
RQ_TASK_LIST_CROP_SETTERS(crop_right)
RQ_TASK_LIST_CROP_SETTERS(crop_bottom)
RQ_TASK_LIST_CROP_SETTERS(crop_width)
RQ_TASK_LIST_CROP_SETTERS(crop_height)
RQ_TASK_LIST_CROP_SETTERS(crop_screen_width)
RQ_TASK_LIST_CROP_SETTERS(crop_screen_height)
#undef RQ_TASK_LIST_CROP_SETTERS

uint32_t RqTaskList::get_effective_crop_mode(bool& differ) const
{
    return first_differ<uint32_t>(
        [](const RqTask& t) { return t.setting->get_effective_crop_mode(); }, differ, std::nullopt);
}

void RqTaskList::set_crop_mode(uint32_t mode, bool keep_mixed)
{
    if (keep_mixed) {
        clear_result_flags(true, true, true);
        return;
    }
    for (RqTask* task : tasks)
        task->setting->set_crop_mode(mode);
    update_common_result_flags();
}

QList<CropItem*> RqTaskList::get_crop_items(bool& differ) const
{
    // Written out instead of using first_differ because the items are pointers and need
    // are_crop_item_lists_equal to be compared. The first task's list is returned whether or not
    // the others match.
    differ = false;
    const QList<CropItem*> first = tasks.first()->setting->get_crop_items();
    for (qsizetype i = 1; i < tasks.size(); ++i) {
        if (!are_crop_item_lists_equal(first, tasks[i]->setting->get_crop_items())) {
            differ = true;
            break;
        }
    }
    return first;
}

void RqTaskList::set_multicrop_items(const QList<CropItem*>& items, bool keep_mixed)
{
    if (keep_mixed) {
        clear_result_flags(true, true, true);
        return;
    }
    for (RqTask* task : tasks)
        task->setting->set_multicrop_items(items);
}

// ---- Source interpretation ----

template <typename Interpret>
uint32_t RqTaskList::interpretation_get(Interpret get, bool& differ, bool& applicable) const
{
    // Merges a value that may not apply to every source. Tasks reporting it as not applicable are
    // left out: 2, not applicable, 3 gives 2 with differ and applicable both set. If it applies to
    // none, the result is 0 with applicable false, so callers must look at applicable before using
    // the number.
    differ = false;
    applicable = false;
    // For one task, its own applicable answer goes straight to the caller.
    if (single_task)
        return get(*tasks.first(), applicable);
    std::optional<uint32_t> first;
    for (const RqTask* task : tasks) {
        bool task_applicable = false;
        const uint32_t value = get(*task, task_applicable);
        if (!task_applicable)
            continue;
        if (!first)
            first = value;
        else if (value != *first)
            differ = true;
    }
    applicable = first.has_value();
    return first.value_or(0);
}

uint32_t RqTaskList::get_src_alpha_mode(bool& differ, bool& applicable) const
{
    // An errored source is never asked for its mode: the comma expression marks it not applicable
    // and yields 0. The two getters below do the same.
    return interpretation_get(
        [](const RqTask& t, bool& a) { return t.main_input->has_error() ? (a = false, 0u) : t.get_src_alpha_mode(a); },
        differ, applicable);
}

uint32_t RqTaskList::get_src_interpret_fps(bool& differ, bool& applicable) const
{
    return interpretation_get(
        [](const RqTask& t, bool& a) { return t.main_input->has_error() ? (a = false, 0u) : t.get_src_interpret_fps(a); },
        differ, applicable);
}

uint32_t RqTaskList::get_src_video_range(bool& differ, bool& applicable) const
{
    return interpretation_get(
        [](const RqTask& t, bool& a) { return t.main_input->has_error() ? (a = false, 0u) : t.get_src_video_range(a); },
        differ, applicable);
}

void RqTaskList::interpretation_set(uint32_t MediaSrcInterpretation::*member, uint32_t value, bool keep_mixed)
{
    // These values live in the main input's interpretation, not in the task's setting. The write
    // goes to all tasks, without the applicability test that the getters make.
    if (keep_mixed)
        return;
    for (RqTask* task : tasks)
        task->main_input->interpretation->*member = value;
}

void RqTaskList::set_src_alpha_mode(uint32_t value, bool keep_mixed)
{
    interpretation_set(&MediaSrcInterpretation::alpha_mode, value, keep_mixed);
}

void RqTaskList::set_src_interpret_fps(uint32_t value, bool keep_mixed)
{
    interpretation_set(&MediaSrcInterpretation::interpret_fps, value, keep_mixed);
}

void RqTaskList::set_src_video_range(uint32_t value, bool keep_mixed)
{
    interpretation_set(&MediaSrcInterpretation::video_range, value, keep_mixed);
}

namespace {

// Shared by custom_fps_get and custom_fps_set so that both pick the same tasks.
bool interpreted_at_custom_fps(const RqTask& task)
{
    return task.main_input->interpretation->interpret_fps == kInterpretFpsCustom;
}

} // namespace

template <typename T>
T RqTaskList::custom_fps_get(T MediaSrcInterpretation::*member, bool& differ) const
{
    // Works like conditional_get on interpretation fields: with custom rates of 24 and 24 and a
    // third task holding 30 but not set to custom, it returns 24 and no difference.
    differ = false;
    std::optional<T> first;
    for (const RqTask* task : tasks) {
        if (!interpreted_at_custom_fps(*task))
            continue;
        const T value = task->main_input->interpretation->*member;
        if (!first) {
            first = value;
        } else if (!(value == *first)) {
            differ = true;
            break;
        }
    }
    if (first)
        return *first;
    // No task uses a custom rate, so all stored values are compared. Differing ones are then
    // reported as mixed and a caller can keep them.
    return first_differ<T>(
        [member](const RqTask& t) { return t.main_input->interpretation->*member; }, differ, std::nullopt);
}

template <typename T>
void RqTaskList::custom_fps_set(T MediaSrcInterpretation::*member, const T& value, bool keep_mixed)
{
    if (keep_mixed)
        return;
    // A lone task accepts the value even when it is not interpreted at a custom rate; in a group
    // such tasks are skipped.
    for (RqTask* task : tasks)
        if (single_task || interpreted_at_custom_fps(*task))
            task->main_input->interpretation->*member = value;
}

double RqTaskList::get_src_custom_fps(bool& differ) const
{
    // The two branches read different sources. A lone task shows the rate it reports for its
    // source, or 25.0 if the source has an error, while a group compares the stored custom rates.
    differ = false;
    if (single_task)
        return tasks.first()->main_input->has_error() ? 25.0 : tasks.first()->get_src_fps_as_double();
    return custom_fps_get(&MediaSrcInterpretation::custom_fps, differ);
}

QString RqTaskList::get_src_custom_fps_eval_str(bool& differ) const
{
    differ = false;
    if (single_task)
        return tasks.first()->get_src_custom_fps_eval_str();
    return custom_fps_get(&MediaSrcInterpretation::custom_fps_eval_str, differ);
}

void RqTaskList::set_src_custom_fps(double value, bool keep_mixed)
{
    custom_fps_set(&MediaSrcInterpretation::custom_fps, value, keep_mixed);
}

void RqTaskList::set_src_custom_fps_eval_str(const QString& text, bool keep_mixed)
{
    custom_fps_set(&MediaSrcInterpretation::custom_fps_eval_str, text, keep_mixed);
}

// ---- Other operations ----

bool RqTaskList::is_hap_quality_available(bool& differ) const
{
    // If some codecs offer a quality choice and others do not, the answer is true with differ set,
    // whichever comes first.
    return first_differ<bool>(
        [](const RqTask& t) { return codec_has_hap_quality(t.setting->vid_codec_hap); }, differ, true);
}

bool RqTaskList::crop_disables_custom_scaling() const
{
    // A single task with this restriction is enough to impose it on the group.
    for (const RqTask* task : tasks)
        if (task->setting->crop_disables_custom_scaling())
            return true;
    return false;
}

// Here all tasks must qualify: one in multicrop or autocrop mode makes the global transform
// unavailable for the whole group.
bool RqTaskList::is_global_transform_available() const
{
    for (const RqTask* task : tasks) {
        const uint32_t mode = task->setting->get_effective_crop_mode();
        if (mode == CropModeEffective_Multicrop || mode == CropModeEffective_Autocrop)
            return false;
    }
    return true;
}

bool RqTaskList::has_hap_custom_path() const
{
    for (const RqTask* task : tasks)
        if (any_output_has_custom_path(task->hap_outputs))
            return true;
    return false;
}

bool RqTaskList::has_wav_custom_path() const
{
    for (const RqTask* task : tasks)
        if (any_output_has_custom_path(task->wav_outputs))
            return true;
    return false;
}

void RqTaskList::reset_hap_custom_paths()
{
    // Clears the path on every output of every task, including outputs that had no custom path.
    for (RqTask* task : tasks)
        for (OutputFilepath* output : task->hap_outputs)
            output->clear_custom_path();
}

void RqTaskList::reset_wav_custom_paths()
{
    for (RqTask* task : tasks)
        for (OutputFilepath* output : task->wav_outputs)
            output->clear_custom_path();
}

void RqTaskList::apply_setting(const Setting& setting)
{
    for (RqTask* task : tasks) {
        // Validation comes second so that it sees the task with the new setting in place.
        task->apply_setting(setting);
        validate_queue_task(*task);
    }
}

void RqTaskList::clear_setting_names()
{
    for (RqTask* task : tasks)
        task->setting->clear_name();
}

void RqTaskList::validate_all_tasks()
{
    // The set_ methods do not call validate_queue_task themselves, so this is how a caller has the
    // whole group checked after editing.
    for (RqTask* task : tasks)
        validate_queue_task(*task);
}

bool RqTaskList::has_common_scaled_size() const
{
    // A shared scale result means nothing without a shared source size, so both are required. The
    // flag is as fresh as the last call that updated it.
    return !(common_src_width == 0 && common_src_height == 0) && scale_result_common;
}

// Recomputes all three flags from nothing, in the order crop, transform, scale. A difference found
// at one stage also clears the stages after it, since they start from unequal pictures. Without a
// common source size all three stay false, because equal settings would still give unequal
// results.
void RqTaskList::update_common_result_flags()
{
    crop_result_common = transform_result_common = scale_result_common = false;
    if (tasks.isEmpty() || (common_src_width == 0 && common_src_height == 0))
        return;
    // Starts from agreement, and the checks below can only take flags away. A single task agrees
    // with itself and needs no checks.
    crop_result_common = transform_result_common = scale_result_common = true;
    if (single_task)
        return;
    const auto all_false = [this] { crop_result_common = transform_result_common = scale_result_common = false; };
    bool differ = false;
    const uint32_t mode = get_effective_crop_mode(differ);
    if (differ) {
        all_false();
        return;
    }
    // Calls each getter on all tasks and returns true at the first value that departs from the
    // first task's.
    const auto any_differ = [this](std::initializer_list<uint32_t (Setting::*)() const> getters) {
        for (auto getter : getters) {
            const uint32_t first = (tasks.first()->setting->*getter)();
            for (const RqTask* task : tasks)
                if ((task->setting->*getter)() != first)
                    return true;
        }
        return false;
    };
    bool check_transform = true;
    if (mode == CropModeEffective_OriginAndSize || mode == CropModeEffective_EdgesCrop) {
        // Called just for its differ output; the returned value is not needed. Each such getter
        // resets differ first, so the variable can be reused from check to check.
        get_vid_crop_to_multiple_4(differ);
        const bool edges = mode == CropModeEffective_EdgesCrop;
        // Top and left count in both modes. The edge mode adds bottom and right, the other adds
        // width and height, so values belonging to the unused form cannot cause a false mismatch.
        if (differ || any_differ({&Setting::get_crop_top, &Setting::get_crop_left}) ||
            (edges ? any_differ({&Setting::get_crop_bottom, &Setting::get_crop_right})
                   : any_differ({&Setting::get_crop_width, &Setting::get_crop_height}))) {
            all_false();
            return;
        }
    } else if (mode == CropModeEffective_ScreenRatio) {
        // In screen ratio mode the tasks are compared by crop width and height alone.
        if (any_differ({&Setting::get_crop_width, &Setting::get_crop_height})) {
            all_false();
            return;
        }
    } else if (mode != CropModeEffective_Autocrop) {
        get_crop_items(differ);
        if (differ) {
            all_false();
            return;
        }
        // Modes that reach this branch are judged by their crop items, and the global transform
        // mode is then left out of the comparison.
        check_transform = false;
    }
    if (check_transform) {
        // A differing transform leaves the crop flag standing, as the crops were already found
        // equal.
        get_vid_transform_mode(differ);
        if (differ)
            transform_result_common = scale_result_common = false;
    }
    const Setting& first = *tasks.first()->setting;
    for (qsizetype i = 1; i < tasks.size(); ++i) {
        const Setting& s = *tasks[i]->setting;
        bool scale_differs = s.vid_scale_mode != first.vid_scale_mode ||
                             s.vid_scale_conform_mult_4 != first.vid_scale_conform_mult_4;
        // Switching on the first task's mode is enough, because a task in another mode has already
        // been marked as different. Only the sizes that the mode uses are compared: two tasks
        // fitted to a screen width of 1920 match even if their stored screen heights are 1080 and
        // 1200.
        switch (first.vid_scale_mode) {
        case ScaleMode_Custom:
            scale_differs |= s.vid_scale_width != first.vid_scale_width || s.vid_scale_height != first.vid_scale_height;
            break;
        case ScaleMode_FitToScreen:
            scale_differs |= s.vid_scale_screen_width != first.vid_scale_screen_width ||
                             s.vid_scale_screen_height != first.vid_scale_screen_height;
            break;
        case ScaleMode_FitToScreenWidth:
            scale_differs |= s.vid_scale_screen_width != first.vid_scale_screen_width;
            break;
        case ScaleMode_FitToScreenHeight:
            scale_differs |= s.vid_scale_screen_height != first.vid_scale_screen_height;
            break;
        default: break;
        }
        // Only clears, so a flag already dropped by the transform check is not restored by equal
        // scale settings.
        if (scale_differs)
            scale_result_common = false;
    }
}
