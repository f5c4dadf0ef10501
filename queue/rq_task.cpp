/*
 * Implements the life of a render queue entry, from loading its inputs to naming its outputs and
 * serving the results of a run. The channel masks of the inputs give the default audio layout, and
 * validate_task then derives outputs and channel counts that the later queries read. Only loading,
 * duplicating and applying a parameter set validate here; after other edits, such as adding WAV
 * files or moving the frame range, that is left to the caller, and so is mark_changed. Analysis
 * results are written under analysis_mutex and come back as a gain, a crop or a decision to drop
 * silent audio. Paths read from XML are matched by index against output lists that must already be
 * built.
 */
#include "queue/rq_task.h"

#include "engine/output_files.h"
#include "media/alpha_mode.h"
#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/progress_report.h"
#include "settings/crop_item.h"
#include "settings/global_settings.h"
#include "settings/naming_data.h"
#include "settings/optional_values.h"
#include "settings/preset_condition.h"
#include "settings/setting.h"
#include "settings/settings_log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUuid>
#include <QXmlStreamAttributes>

#include <algorithm>
#include <atomic>

namespace {

QString new_uuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces);
}

// The getter is passed as a member pointer so that planned and final paths share one loop; the
// result keeps the order of the outputs, so index n in one list matches index n in the other.
QStringList paths_of(const QList<OutputFilepath*>& outputs, QString (OutputFilepath::*get)() const)
{
    QStringList paths;
    for (const OutputFilepath* output : outputs)
        paths << (output->*get)();
    return paths;
}

// Each output is given the paths already handed out to those before it, so two outputs wanting the
// same name can be told apart even though neither file exists yet. Nothing is stored in the
// outputs.
QStringList free_paths_of(const QList<OutputFilepath*>& outputs)
{
    QStringList used;
    for (const OutputFilepath* output : outputs)
        used << output->unique_output_path(used);
    return used;
}

QStringList file_names_of(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

// Only the first path counts; an empty list gives a null string instead of reaching first(), which
// must not be called on an empty list.
QString folder_of_first(const QStringList& paths)
{
    return paths.isEmpty() ? QString() : QFileInfo(paths.first()).absolutePath();
}

// The copies have no other owner, so the caller must delete them; the task does so in its
// destructor or in replace_outputs.
QList<OutputFilepath*> copy_outputs(const QList<OutputFilepath*>& outputs)
{
    QList<OutputFilepath*> copies;
    for (const OutputFilepath* output : outputs)
        copies << new OutputFilepath(*output);
    return copies;
}

} // namespace

// Leaves main_input null. Whoever delegates to or calls this constructor must set it before any
// other method runs, since most of them dereference it without a check.
RqTask::RqTask(QObject* parent, GlobalSettings* settings)
    : QObject(parent), uuid(new_uuid()), global_settings(settings), creation_date(QDateTime::currentDateTime())
{
    crop_scale.init();
    setting = new Setting(this);
    progress = new ProgressTaskInfo();
    analyse_is_silent_track = new OptionalBool(this);
    analyse_normalization_gain = new OptionalDouble(this);
    analyse_auto_crop_found = new OptionalBool(this);
    analyse_auto_crop_item = new CropItem(this);
}

// After a failed load the task still exists with load_error set, but the layout keeps its initial
// value and no validation takes place, whatever `validation` asks for.
RqTask::RqTask(QObject* parent, const QString& path, GlobalSettings* settings, TaskValidation validation)
    : RqTask(parent, settings)
{
    main_input = new MediaInfoObj(this, path, settings);
    load_error = main_input->get_error();
    if (load_error.isEmpty()) {
        set_default_audio_layout();
        if (validation == TaskValidation::Now)
            validate_task(*this);
    }
}

// The task has no parent, so the caller owns it.
RqTask* RqTask::with_sources_unread(const QString& path, GlobalSettings* settings)
{
    auto* task = new RqTask(nullptr, settings);
    task->main_input = MediaInfoObj::unprobed(task, path, settings);
    task->unread.active = true;
    // Its inputs and outputs are kept as read, as a task's whose main input
    // does not load.
    task->unloaded.active = true;
    return task;
}

// The counter is atomic, so tasks created or changed on different threads still get distinct
// numbers. It is incremented before being returned: the first serial is 1 and 0 is not handed out
// by a fresh count.
uint64_t TaskChangeMark::next_serial()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// Keeps the uuid, so the copy stands for the same queue entry; duplicate() is the one that gives a
// new identity. `change` is left out of the list on purpose of its rule: it is default-constructed
// and takes its own serial. A new member has to be added here by hand, or copies will silently
// hold its default.
RqTask::RqTask(const RqTask& source)
    : QObject(nullptr), load_error(source.load_error), uuid(source.uuid), global_settings(source.global_settings),
      in_point(source.in_point), out_point(source.out_point), audio_layout(source.audio_layout),
      state(source.state), creation_date(source.creation_date), logs(source.logs), unloaded(source.unloaded),
      unread(source.unread),
      has_video_target(source.has_video_target), smart_render(source.smart_render),
      blocking_error(source.blocking_error), codec_used(source.codec_used),
      audio_channels_in(source.audio_channels_in), audio_channels_out(source.audio_channels_out),
      smart_render_note(source.smart_render_note), smart_render_fallback(source.smart_render_fallback),
      crop_note(source.crop_note), crop_invalid(source.crop_invalid),
      transform_note(source.transform_note), scale_note(source.scale_note), scale_invalid(source.scale_invalid),
      scale_smart_note(source.scale_smart_note)
{
    crop_scale.copy(source.crop_scale);
    main_input = new MediaInfoObj(this, *source.main_input);
    for (const MediaInfoObj* input : source.ext_wav_inputs)
        ext_wav_inputs << new MediaInfoObj(this, *input);
    hap_outputs = copy_outputs(source.hap_outputs);
    wav_outputs = copy_outputs(source.wav_outputs);
    setting = new Setting(this, *source.setting);
    progress = new ProgressTaskInfo(*source.progress);
    for (const NamingData* data : source.naming_data)
        naming_data << new NamingData(nullptr, *data);
    // Undo levels copy tasks whose job may be writing its analysis results.
    QMutexLocker lock(&const_cast<QMutex&>(source.analysis_mutex));
    // The lock is held until the constructor returns, so the four results are copied as one set
    // and not half before and half after a write by the job.
    analyse_is_silent_track = new OptionalBool(this, source.analyse_is_silent_track);
    analyse_normalization_gain = new OptionalDouble(this, source.analyse_normalization_gain);
    analyse_auto_crop_found = new OptionalBool(this, source.analyse_auto_crop_found);
    analyse_auto_crop_item = new CropItem(this, *source.analyse_auto_crop_item);
}

// Frees what the lists own and the progress object. The main input, the parameter set and the
// analysis results are children of the task and go when the QObject base is destroyed. Deleting a
// child WAV input here first is fine, because a QObject leaves its parent when it dies.
RqTask::~RqTask()
{
    qDeleteAll(ext_wav_inputs);
    clear_naming_data();
    delete progress;
    qDeleteAll(hap_outputs);
    qDeleteAll(wav_outputs);
}

// Starts from the full copy and then undoes what belongs to the source's own run. The old progress
// is deleted before its replacement is assigned, as the copy constructor has already allocated
// one. Validation comes last so that it sees the final state. The caller owns the result.
RqTask* RqTask::duplicate(const RqTask& source)
{
    auto* task = new RqTask(source);
    task->uuid = new_uuid();
    task->state = RqTaskState_Waiting;
    task->load_error.clear();
    task->logs.clear();
    delete task->progress;
    task->progress = new ProgressTaskInfo();
    task->creation_date = QDateTime::currentDateTime();
    task->clear_render_paths();
    validate_task(*task);
    return task;
}

// ---- Inputs ----

QString RqTask::get_main_input_path() const
{
    return main_input->get_path();
}

QStringList RqTask::get_ext_wav_paths() const
{
    QStringList paths;
    for (const MediaInfoObj* input : ext_wav_inputs)
        paths << input->get_path();
    return paths;
}

// For example, song_r.wav, notes.wav, song_l.wav is sorted to notes, song_l, song_r and comes out
// as song_l, song_r, notes. A second path with the same suffix stays among the remaining ones.
QStringList order_ext_wav_paths(const QStringList& paths)
{
    QStringList sorted = paths;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // The order of this table is the order of the result.
    static const char* const suffixes[] = {"_l", "_r", "_c", "_lfe", "_ls", "_rs", "_lss", "_rss", "_lrs", "_rrs"};
    QStringList ordered;
    for (const char* suffix : suffixes) {
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            // baseName() stops at the first dot, so take_l.v2.wav is matched as take_l.
            if (wav_channel_suffix(QFileInfo(sorted[i]).baseName()) == QLatin1String(suffix)) {
                // The loop must end after takeAt: the list has shifted, and each suffix claims one
                // path only.
                ordered << sorted.takeAt(i);
                break;
            }
        }
    }
    return ordered + sorted;
}

// Works in two passes, so extension errors come before load errors in the result. A rejected file
// does not stop the others.
QStringList RqTask::add_ext_wav_files(const QStringList& paths, int64_t index)
{
    QStringList errors;
    QStringList wav_paths;
    for (const QString& path : paths) {
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext != QLatin1String("wav")) {
            errors << QStringLiteral("Fail to load : %1 : Invalid extension : %2 (Supported extension .wav)")
                          .arg(path, ext);
            continue;
        }
        wav_paths << path;
    }
    QList<MediaInfoObj*> added;
    for (const QString& path : order_ext_wav_paths(wav_paths)) {
        auto* input = new MediaInfoObj(this, path, global_settings);
        // A rejected input is already a child of the task, so without the delete it would stay in
        // memory for as long as the task does.
        if (input->has_error()) {
            errors << QStringLiteral("Fail to load : %1 : %2").arg(path, input->get_error());
            delete input;
            continue;
        }
        if (!input->is_wav_audio()) {
            errors << QStringLiteral("Fail to load : %1 : Unsupported ext file").arg(path);
            delete input;
            continue;
        }
        // Has to come before the default layout is computed below, which reads the masks of all
        // inputs.
        input->set_channel_mask_from_file_suffix();
        added << input;
    }
    // A negative index, or one equal to the count, appends. Otherwise adding i keeps the new files
    // in order: two files inserted at 1 land at 1 and 2, and the former entry 1 moves to 3.
    if (index < 0 || index >= ext_wav_inputs.size())
        ext_wav_inputs.append(added);
    else
        for (qsizetype i = 0; i < added.size(); ++i)
            ext_wav_inputs.insert(index + i, added[i]);
    if (!added.isEmpty()) {
        // Adding files may widen the layout but not narrow it: if 5.1 was chosen and the masks
        // only call for stereo, 5.1 is put back. With equal channel counts the newly computed
        // layout stays.
        const uint32_t old_layout = audio_layout;
        set_default_audio_layout();
        if (audio_layout_channel_count(audio_layout) < audio_layout_channel_count(old_layout))
            audio_layout = old_layout;
    }
    return errors;
}

// Unlike add_ext_wav_files, appends in call order, leaves the channel masks and the layout alone
// and reports failures only to the debug log. The position of the input therefore follows the
// order of successful calls, which matters to callers that address inputs by index.
bool RqTask::load_ext_wav_file(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0) {
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Invalid extension : " + path)));
        return false;
    }
    auto* input = new MediaInfoObj(this, path, global_settings);
    if (input->has_error()) {
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt(QStringLiteral("Fail to load : %1 : %2").arg(path, input->get_error()))));
        delete input;
        return false;
    }
    ext_wav_inputs << input;
    return true;
}

// Later inputs move down by one index. The layout is not recomputed and the outputs are not
// validated again.
void RqTask::remove_ext_wav(uint32_t index)
{
    if (index >= ext_wav_inputs.size())
        return;
    delete ext_wav_inputs.takeAt(index);
}

void RqTask::set_main_channel_map(uint32_t track, uint32_t channel, uint64_t mask)
{
    main_input->set_channel_mask(track, channel, mask);
}

void RqTask::set_ext_wav_channel_map(uint32_t input, uint32_t channel, uint64_t mask)
{
    if (input >= ext_wav_inputs.size())
        return;
    // An external WAV is addressed as a single track, hence track 0.
    ext_wav_inputs[input]->set_channel_mask(0, channel, mask);
}

void RqTask::disable_main_audio_track(uint32_t track)
{
    main_input->set_track_enabled(track, false);
}

void RqTask::apply_main_track_xml(const ParseAudioTrack& track)
{
    main_input->apply_audio_track_mapping(track);
}

void RqTask::apply_ext_wav_track_xml(const ParseAudioTrack& track, int64_t input)
{
    if (input < 0 || input >= ext_wav_inputs.size()) {
        platform::log_debug("Invalid index wav in : %ld\n", static_cast<long>(input));
        return;
    }
    ext_wav_inputs[input]->apply_audio_track_mapping(track);
}

void RqTask::set_audio_layout(uint32_t layout)
{
    audio_layout = layout;
}

// Masks are joined with OR, so two inputs feeding the same channel count once.
uint64_t RqTask::inputs_channel_union() const
{
    uint64_t mask = main_input->get_used_channel_mask();
    for (const MediaInfoObj* input : ext_wav_inputs)
        mask |= input->get_used_channel_mask();
    return mask;
}

void RqTask::set_default_audio_layout()
{
    // The tests run from the highest bits down, because a wide mask also contains the lower bits:
    // 0x3F matches 0x30 first and gives 5.1, though it would match 0x0C too. 0x0F gives dual
    // stereo, 0x02 alone gives stereo, and no used channel at all gives mono.
    const uint64_t m = inputs_channel_union();
    if (m == 0)
        audio_layout = AudioChannelLayout_Mono;
    else if (m & 0xC0)
        audio_layout = AudioChannelLayout_7_1;
    else if (m & 0x30)
        audio_layout = AudioChannelLayout_5_1;
    else if (m & 0x0C)
        audio_layout = AudioChannelLayout_DualStereo;
    else if (m == 1)
        audio_layout = AudioChannelLayout_Mono;
    else
        audio_layout = AudioChannelLayout_Stereo;
}

// Stops at the first input that fails, leaving the WAV inputs after it as they were. load_error is
// written only on failure, so an earlier text survives a successful reload.
bool RqTask::reload_media()
{
    main_input->reload();
    if (main_input->has_error()) {
        load_error = main_input->get_error();
        return false;
    }
    // The reloaded source may have fewer frames than before, so the points are checked against the
    // new count.
    clamp_points();
    for (MediaInfoObj* input : ext_wav_inputs) {
        input->reload();
        if (input->has_error()) {
            load_error = input->get_error();
            return false;
        }
    }
    return true;
}

void RqTask::apply_vfr_max_fps(const GlobalSettings& settings)
{
    main_input->set_vfr_limit_from_prefs(settings);
}

bool RqTask::src_has_variable_fps() const
{
    return main_input->is_variable_fps();
}

bool RqTask::set_default_alpha_mode(uint32_t mode)
{
    return main_input->set_unknown_alpha_default(mode);
}

bool RqTask::set_img_seq_fps(uint32_t num, uint32_t den)
{
    // The info check comes first because a main input without a record cannot be asked whether it
    // is a sequence.
    if (!main_input->info || !main_input->is_img_seq())
        return false;
    return main_input->set_img_seq_fps(num, den);
}

// ---- Frame range ----

void RqTask::clamp_points()
{
    // Without a record or with a count of 0 there is nothing to clamp against, so the points are
    // kept, which preserves them for a source that is not loaded. Valid points run from 0 to n -
    // 1.
    const int64_t n = main_input->info ? main_input->get_frame_count() : 0;
    if (n == 0)
        return;
    if (in_point >= 0 && in_point >= n)
        in_point = -1;
    // Runs after the in point has been checked, so a dropped in point cannot take the out point
    // with it: with 100 frames, in 120 and out 50, in becomes -1 and out stays 50. An out point
    // equal to the in point is kept.
    if (out_point >= 0 && (out_point >= n || (in_point >= 0 && out_point < in_point)))
        out_point = -1;
}

// An in point set beyond the out point wins: the clamp then clears the out point.
void RqTask::set_in_point(int32_t frame)
{
    in_point = frame;
    clamp_points();
}

void RqTask::set_out_point(int32_t frame)
{
    // Here the new out point wins: with in at 50, setting out to 30 clears in. Without this step
    // the clamp would discard the 30 instead. Clearing the out point with -1 leaves the in point
    // alone.
    if (frame != -1 && in_point >= 0 && in_point > frame)
        in_point = -1;
    out_point = frame;
    clamp_points();
}

// ---- Parameter set ----

void RqTask::apply_setting(const Setting& source)
{
    // The copy is made before the old set is deleted, so `source` may be the task's own setting.
    // Pointers to the old set, or to crop items it owns, must not be used after this call.
    Setting* old = setting;
    setting = new Setting(this, source);
    delete old;
    validate_task(*this);
}

void RqTask::select_crop_item(uint32_t index)
{
    if (!setting->is_multi_crop)
        return;
    // Exactly the item at `index` ends up selected; an index past the end deselects them all.
    for (qsizetype i = 0; i < setting->crop_items.size(); ++i)
        setting->crop_items[i]->selected = i == index;
}

void RqTask::set_selected_crop_from_edges(const CropItem& edges)
{
    setting->apply_crop_edges_to_selected_item(edges, main_input->get_width(), main_input->get_height());
}

bool RqTask::any_input_feeds_layout() const
{
    if (main_input->has_audio_for_layout(audio_layout))
        return true;
    for (const MediaInfoObj* input : ext_wav_inputs)
        if (input->has_audio_for_layout(audio_layout))
            return true;
    return false;
}

// Every call creates another child, which lives as long as the task unless the caller deletes it
// sooner. has_audio depends on the current layout, not just on the source having audio.
ConditionPresetFileInfo* RqTask::build_condition_file_info()
{
    auto* info = new ConditionPresetFileInfo(this, main_input->get_path());
    info->width = main_input->get_width();
    info->height = main_input->get_height();
    info->has_video = main_input->has_video();
    info->has_alpha = main_input->has_alpha_channel();
    info->has_audio = any_input_feeds_layout();
    return info;
}

// ---- Source queries ----

bool RqTask::src_has_video() const
{
    return main_input->has_video();
}

bool RqTask::is_img_seq() const
{
    return main_input->info && main_input->is_img_seq();
}

SrcRational RqTask::get_src_fps() const
{
    return main_input->get_fps();
}

// A zero denominator, meaning no usable rate, yields 25.0 so that callers can divide by the
// result. 30000/1001 gives about 29.97.
double RqTask::get_src_fps_as_double() const
{
    const SrcRational fps = get_src_fps();
    return fps.den ? double(fps.num) / double(fps.den) : 25.0;
}

// The flag tells a real value of 0 apart from the 0 returned when there is no video; the alpha and
// range getters below use the same scheme.
uint32_t RqTask::get_src_interpret_fps(bool& has_video) const
{
    has_video = main_input->has_video();
    return has_video ? main_input->interpretation->interpret_fps : 0;
}

QString RqTask::get_src_custom_fps_eval_str() const
{
    return main_input->has_video() ? main_input->interpretation->custom_fps_eval_str : QString();
}

uint32_t RqTask::get_src_alpha_mode(bool& has_alpha) const
{
    has_alpha = main_input->has_alpha_channel();
    return has_alpha ? main_input->interpretation->alpha_mode : 0;
}

uint32_t RqTask::get_src_video_range(bool& is_yuv) const
{
    is_yuv = main_input->is_yuv_source();
    return is_yuv ? main_input->interpretation->video_range : 0;
}

QString RqTask::get_src_display_name() const
{
    if (is_img_seq())
        return main_input->get_img_seq_name();
    return QFileInfo(main_input->get_path()).fileName();
}

QString RqTask::get_src_base_name() const
{
    if (is_img_seq())
        return main_input->get_img_seq_base_name();
    // Only the last extension is cut: show.final.mov gives show.final.
    return QFileInfo(main_input->get_path()).completeBaseName();
}

QString RqTask::get_img_seq_warning() const
{
    return is_img_seq() ? main_input->get_img_seq_missing_frames() : QString();
}

QStringList RqTask::get_src_info_lines() const
{
    return main_input->get_info_lines(false);
}

QList<QStringList> RqTask::get_ext_wav_info_lines() const
{
    QList<QStringList> lines;
    for (const MediaInfoObj* input : ext_wav_inputs)
        lines << input->get_info_lines(true);
    return lines;
}

// ---- State, progress, logs ----

void RqTask::reset_status()
{
    state = RqTaskState_Waiting;
    logs.clear();
    delete progress;
    progress = new ProgressTaskInfo();
    clear_render_paths();
    main_input->reload();
    // A failing main input puts the task in the error state; a failing WAV input records its text
    // and ends the reloading.
    if (main_input->has_error()) {
        load_error = main_input->get_error();
        state = RqTaskState_Error;
    } else {
        clamp_points();
        for (MediaInfoObj* input : ext_wav_inputs) {
            input->reload();
            if (input->has_error()) {
                load_error = input->get_error();
                break;
            }
        }
    }
    // Results of the previous run must go, or the gain and crop queries would answer with them
    // before the next analysis.
    analyse_is_silent_track->reset();
    analyse_auto_crop_found->reset();
    analyse_normalization_gain->reset();
    analyse_auto_crop_item->reset_to_edges_crop();
}

// Returns false when nothing changed, so a caller can skip its update. On true the old object has
// been deleted, so a pointer to `progress` must not be kept across calls.
bool RqTask::set_progress_info(const ProgressTaskInfo& info)
{
    if (progress->equals(info))
        return false;
    delete progress;
    progress = new ProgressTaskInfo(info);
    return true;
}

void RqTask::add_log_line(const QString& line)
{
    if (!line.isEmpty())
        logs << line;
}

// ---- Analysis results ----

void RqTask::set_audio_analysis_results(bool silent, double gain_db)
{
    // Both values are set under one lock, so a reader holding the mutex sees the flag and the gain
    // of the same analysis.
    QMutexLocker lock(&analysis_mutex);
    analyse_is_silent_track->set_value(silent);
    analyse_normalization_gain->set_value(gain_db);
}

// The arguments come as top, left, right, bottom, but the item stores left, top, right, bottom.
// With 10, 20, 30, 40 and the bottom side switched off, crop_1 to crop_4 become 20, 10, 30, 0. The
// result counts as found even when every side is 0.
void RqTask::set_auto_crop_result(uint32_t top, uint32_t left, uint32_t right, uint32_t bottom)
{
    QMutexLocker lock(&analysis_mutex);
    analyse_auto_crop_found->set_value(true);
    analyse_auto_crop_item->crop_1 = setting->vid_auto_crop_left ? left : 0;
    analyse_auto_crop_item->crop_2 = setting->vid_auto_crop_top ? top : 0;
    analyse_auto_crop_item->crop_3 = setting->vid_auto_crop_right ? right : 0;
    analyse_auto_crop_item->crop_4 = setting->vid_auto_crop_bottom ? bottom : 0;
}

// The caller must hold analysis_mutex. The public variant takes it itself and must not be called
// with it held, since a QMutex is not recursive by default.
bool RqTask::has_auto_crop_result_locked() const
{
    return main_input->has_alpha_channel() && setting->get_effective_crop_mode() == CropModeEffective_Autocrop &&
           analyse_auto_crop_found->is_true();
}

bool RqTask::has_auto_crop_result()
{
    QMutexLocker lock(&analysis_mutex);
    return has_auto_crop_result_locked();
}

void RqTask::reset_auto_crop_item_if_no_result_locked()
{
    if (!has_auto_crop_result_locked())
        analyse_auto_crop_item->reset_to_edges_crop();
}

// Reading has a side effect: when no autocrop result applies, the item is first reset, so values
// from a mode no longer in use are not returned. The item stays owned by the task.
CropItem* RqTask::get_auto_crop_item()
{
    QMutexLocker lock(&analysis_mutex);
    reset_auto_crop_item_if_no_result_locked();
    return analyse_auto_crop_item;
}

bool RqTask::is_silent_result()
{
    QMutexLocker lock(&analysis_mutex);
    return analyse_is_silent_track->is_true();
}

// Relies on the channel count set by validation. Before an analysis the silent result is unset, so
// the audio counts as present. May take analysis_mutex, so it must not be called with it held.
bool RqTask::has_audio_output()
{
    if (audio_channels_in == 0)
        return false;
    return !(setting->aud_ignore_silent_track && is_silent_result());
}

// With all four sides switched off, set_auto_crop_result would store only zeros, so there is
// nothing to analyse.
bool RqTask::needs_video_analysis() const
{
    return main_input->has_alpha_channel() && setting->get_effective_crop_mode() == CropModeEffective_Autocrop &&
           (setting->vid_auto_crop_top || setting->vid_auto_crop_left || setting->vid_auto_crop_right ||
            setting->vid_auto_crop_bottom);
}

// The gain modes listed here must match those for which get_audio_gain_db reads a measured value;
// a fixed gain or none needs the analysis only to detect silence.
bool RqTask::needs_audio_analysis() const
{
    return audio_channels_in > 0 &&
           (setting->aud_ignore_silent_track || setting->aud_gain_mode == AudioSetting_GainMode_TruePeak ||
            setting->aud_gain_mode == AudioSetting_GainMode_Loudness);
}

double RqTask::get_audio_gain_db()
{
    // Asked before the switch takes the lock further down, because has_audio_output may lock the
    // same mutex.
    if (!has_audio_output())
        return 0.0;
    switch (setting->aud_gain_mode) {
    case AudioSetting_GainMode_None: return 0.0;
    case AudioSetting_GainMode_SetGain: return setting->aud_set_gain_val;
    case AudioSetting_GainMode_TruePeak:
    case AudioSetting_GainMode_Loudness: {
        QMutexLocker lock(&analysis_mutex);
        // A silent track gets no gain even when it is kept in the output.
        if (analyse_is_silent_track->is_true())
            return 0.0;
        if (analyse_normalization_gain->is_set())
            return analyse_normalization_gain->get_value();
        platform::log_debug("Unset audio gain norm\n");
        return 0.0;
    }
    default: platform::log_debug("DEV : Unknown audio gain mode\n"); return 0.0;
    }
}

// ---- Outputs ----

bool RqTask::is_multicrop() const
{
    return setting->get_effective_crop_mode() == CropModeEffective_Multicrop;
}

bool RqTask::is_autocrop() const
{
    return setting->get_effective_crop_mode() == CropModeEffective_Autocrop;
}

void RqTask::resolve_output_paths()
{
    for (QList<OutputFilepath*>* list : {&hap_outputs, &wav_outputs}) {
        // The list of used paths starts empty for each kind, so movie outputs are kept apart from
        // one another, and WAV outputs likewise, but not one kind from the other.
        QStringList used;
        for (OutputFilepath* output : *list)
            used << output->resolve_render_path(used);
    }
}

// Uses the planned paths and creates missing parent folders too. It stops at the first failure,
// leaving folders made so far in place; a plain file standing where the folder should be also ends
// here as an error.
bool RqTask::create_target_folders()
{
    for (const QString& path : get_planned_output_paths()) {
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo(folder).isDir())
            continue;
        if (!QDir().mkpath(folder)) {
            load_error = QStringLiteral("Fail to create target directory : %1").arg(folder);
            return false;
        }
    }
    return true;
}

QStringList RqTask::get_hap_free_paths() const
{
    return free_paths_of(hap_outputs);
}

QStringList RqTask::get_wav_free_paths() const
{
    return free_paths_of(wav_outputs);
}

QStringList RqTask::get_hap_planned_paths() const
{
    return paths_of(hap_outputs, &OutputFilepath::get_planned_path);
}

QStringList RqTask::get_wav_planned_paths() const
{
    return paths_of(wav_outputs, &OutputFilepath::get_planned_path);
}

QStringList RqTask::get_planned_output_paths() const
{
    return get_hap_planned_paths() + get_wav_planned_paths();
}

QStringList RqTask::get_hap_output_paths() const
{
    return paths_of(hap_outputs, &OutputFilepath::get_path);
}

QStringList RqTask::get_wav_output_paths() const
{
    return paths_of(wav_outputs, &OutputFilepath::get_path);
}

QStringList RqTask::get_output_paths() const
{
    return get_hap_output_paths() + get_wav_output_paths();
}

QStringList RqTask::get_hap_output_names() const
{
    return file_names_of(get_hap_planned_paths());
}

QStringList RqTask::get_wav_output_names() const
{
    return file_names_of(get_wav_planned_paths());
}

QString RqTask::get_hap_output_folder() const
{
    return folder_of_first(get_hap_planned_paths());
}

QString RqTask::get_wav_output_folder() const
{
    return folder_of_first(get_wav_planned_paths());
}

// Movie outputs come before WAV outputs, the numbering that set_custom_out_path relies on.
QList<OutputFilepath*> RqTask::get_all_outputs() const
{
    return hap_outputs + wav_outputs;
}

void RqTask::clear_render_paths()
{
    for (OutputFilepath* output : get_all_outputs())
        output->clear_render_path();
}

// The old pointers are saved before the list is overwritten and deleted afterwards. `fresh` must
// not contain any of them, or the list would keep deleted objects.
void RqTask::replace_outputs(QList<OutputFilepath*>& list, const QList<OutputFilepath*>& fresh)
{
    const QList<OutputFilepath*> old = list;
    list = fresh;
    qDeleteAll(old);
}

void RqTask::clear_naming_data()
{
    qDeleteAll(naming_data);
    naming_data.clear();
}

// Indexes are checked against the current lists, so the outputs must have been built before the
// element is applied. Any invalid element is logged and dropped without changing an output.
void RqTask::read_custom_path_xml(const QXmlStreamAttributes& attributes, bool is_render_path)
{
    const QString type_key = QStringLiteral("type");
    const QString path_key = QStringLiteral("path");
    const QString index_key = QStringLiteral("index");
    if (!attributes.hasAttribute(type_key) || !attributes.hasAttribute(path_key) ||
        !attributes.hasAttribute(index_key)) {
        platform::log_debug("Invalid custom path data (missing)\n");
        return;
    }
    const QString type = attributes.value(type_key).toString();
    const QString path = attributes.value(path_key).toString();
    const QString index_text = attributes.value(index_key).toString();
    bool ok = false;
    // toUInt returns 0 for text such as -1 or abc, which would pass as the first output, so only
    // `ok` can reject it.
    const uint32_t index = index_text.toUInt(&ok);
    if (type.isEmpty() || path.isEmpty() || !ok) {
        platform::log_debug("Invalid custom path data\n");
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Type : " + type + " Path : " + path + " ; errorconvindex : " +
                                          (ok ? "false" : "true") + " ; StrIndex : " + index_text)));
        return;
    }
    QList<OutputFilepath*>* list = nullptr;
    if (type == QLatin1String("video_hap")) {
        list = &hap_outputs;
        if (index >= hap_outputs.size()) {
            platform::log_debug("Invalid out hap index : %lu (Nb Out hap : %lu)\n", static_cast<unsigned long>(index),
                   static_cast<unsigned long>(hap_outputs.size()));
            return;
        }
    } else if (type == QLatin1String("wav_out")) {
        list = &wav_outputs;
        if (index >= wav_outputs.size()) {
            platform::log_debug("Invalid out wav index : %lu (Nb Out Wav : %lu)\n", static_cast<unsigned long>(index),
                   static_cast<unsigned long>(wav_outputs.size()));
            return;
        }
    } else {
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Unknown out type : " + type)));
        return;
    }
    // Both elements hold paths this program wrote: a custom base path is
    // already without extension, so it is taken as it stands (cutting its
    // last dotted part again would turn show.final into show).
    OutputFilepath* output = (*list)[index];
    if (is_render_path)
        output->set_render_path(path);
    else
        output->custom_path = path;
}

// With two movie outputs and one WAV output, n = 2 is the WAV and n = 3 is refused.
bool set_custom_out_path(RqTask& task, const QString& path, uint32_t n)
{
    platform::log_debug("Rq task : set_custom_out_path %s %u\n", qUtf8Printable(path), n);
    const QList<OutputFilepath*> outputs = task.get_all_outputs();
    if (n >= outputs.size()) {
        platform::log_debug("Invalid index out file :%lud\n", static_cast<unsigned long>(n));
        return false;
    }
    outputs[n]->set_custom_path(path);
    return true;
}

uint32_t fit_chunk_count(uint32_t requested, uint32_t width, uint32_t height)
{
    if (requested <= 1)
        return 1;
    // A partial block at the edge counts as a whole one. A 1920x1080 frame has 480 * 270 = 129600
    // blocks: a request for 7 chunks gives 6, as 7 does not divide that number, and a request for
    // 100 is capped to 64, which does.
    const uint32_t blocks = (width / 4 + (width % 4 != 0)) * (height / 4 + (height % 4 != 0));
    for (uint32_t d = std::min<uint32_t>(requested, 64); d > 1; --d)
        if (blocks % d == 0)
            return d;
    return 1;
}
