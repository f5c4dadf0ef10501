#pragma once
// One entry of the render queue: a main input (movie, video file, image
// sequence or WAV file), external WAV files adding audio to it, the task's
// own parameter set, the frame range, the output channel layout, the outputs
// validation derives from these, the analysis results of a run, the run's
// progress and log, and a state.
//
// A task lives on the GUI thread. A running conversion reads it from its
// own thread; only the four analysis fields are shared both ways, and the
// operations that touch them take `analysis_mutex`, the copy constructor
// included (undo levels copy running tasks); reset and the queue-file reader
// run on the GUI thread while no conversion of the task runs.
//
// Findings never throw: load failures go to `load_error`, what stops a run
// to `blocking_error`.

#include "container/src_media_info.h"
#include "queue/task_state.h"
#include "settings/crop_scale_params.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>

#include <cstdint>

class ConditionPresetFileInfo;
class CropItem;
class GlobalSettings;
class MediaInfoObj;
class NamingData;
class OptionalBool;
class OptionalDouble;
class OutputFilepath;
class ParseAudioTrack;
class ProgressTaskInfo;
class QXmlStreamWriter;
class Setting;

// What a task read from the render-queue file keeps while its main input
// does not load (a drive not mounted, a file moved away): the elements of
// its inputs and of its outputs, and the stored error text, exactly as
// read. They are written back as they are and applied once the input loads
// again.
struct UnloadedTaskElements {
    bool active = false;
    QByteArray inputs;  // main_file_in and ext_wav_in elements
    QByteArray outputs; // custom_path and render_path elements
    QString error;
};

// What a task read from the render-queue file with its sources left unread
// keeps until they are read (read_task_sources, queue/render_queue.h): the
// `rq_params` that depend on its main input (audio layout, in and out
// points), as read and in their order, and whether its parameter set was
// read. Meanwhile the elements of its inputs and outputs are kept as read
// (`UnloadedTaskElements`, written back as they are), no probe was made and
// it is not validated.
struct UnreadSources {
    bool active = false;
    QList<QXmlStreamAttributes> params;
    bool setting_read = false;
};

struct CropScaleEvaluation {
    bool crop_valid = true;
    bool scale_valid = true;
    bool smart_allowed = true;
};

// Whether a new task is validated at once. The render-queue file reader
// validates each task once its parameter set is read: a validation of the
// default parameter set before it would be thrown away.
enum class TaskValidation { Now, Later };

// What the render-queue file and the undo levels know of a task: a number
// that every change told through RqTask::mark_changed renews (no two tasks,
// nor two states of one, share a number), and the task's element as the
// file last took it, kept until the next change. A copy of a task takes a
// number of its own and no element.
class TaskChangeMark {
public:
    TaskChangeMark() : serial_(next_serial()) {}
    TaskChangeMark(const TaskChangeMark&) : serial_(next_serial()) {}
    TaskChangeMark& operator=(const TaskChangeMark&)
    {
        renew();
        return *this;
    }
    ~TaskChangeMark() = default;

    void renew()
    {
        serial_ = next_serial();
        element.clear();
    }
    uint64_t serial() const { return serial_; }

    QByteArray element; // empty until written, and after each change

private:
    static uint64_t next_serial();
    uint64_t serial_;
};

class RqTask : public QObject {
    Q_OBJECT
public:
    // Probes `path`; when it loads, sets the default layout and validates
    // (unless asked to leave that to the caller).
    RqTask(QObject* parent, const QString& path, GlobalSettings* settings,
        TaskValidation validation = TaskValidation::Now);
    // A task of `path` whose sources are read later (see UnreadSources):
    // nothing is probed, the main input has no record and no error.
    static RqTask* with_sources_unread(const QString& path, GlobalSettings* settings);
    // A deep copy without parent; not validated.
    explicit RqTask(const RqTask& source);
    ~RqTask() override;
    // A copy with a new identity, waiting, no logs, fresh progress, the
    // current date and no picked paths; validated.
    static RqTask* duplicate(const RqTask& source);

    // Read from the render-queue file, its sources not read yet.
    bool sources_unread() const { return unread.active; }
    // Whoever changes a task of the queue tells it here, so that the next
    // save writes its element anew and the next undo level copies it.
    void mark_changed() { change.renew(); }

    // Inputs.
    QString get_main_input_path() const;
    QStringList get_ext_wav_paths() const;
    // Adds WAV files before `index` (appended when not below the count);
    // returns the error texts in the order they arose.
    QStringList add_ext_wav_files(const QStringList& paths, int64_t index);
    bool load_ext_wav_file(const QString& path);
    void remove_ext_wav(uint32_t index);
    void set_main_channel_map(uint32_t track, uint32_t channel, uint64_t mask);
    void set_ext_wav_channel_map(uint32_t input, uint32_t channel, uint64_t mask);
    void disable_main_audio_track(uint32_t track);
    void apply_main_track_xml(const ParseAudioTrack& track);
    void apply_ext_wav_track_xml(const ParseAudioTrack& track, int64_t input);
    void set_audio_layout(uint32_t layout);
    void set_default_audio_layout();
    bool reload_media();
    void apply_vfr_max_fps(const GlobalSettings& settings);
    bool src_has_variable_fps() const;
    bool set_default_alpha_mode(uint32_t mode);
    bool set_img_seq_fps(uint32_t num, uint32_t den);

    // Frame range (-1 clears a point); clamped to the main input.
    void set_in_point(int32_t frame);
    void set_out_point(int32_t frame);
    void clamp_points();

    // Parameter set.
    void apply_setting(const Setting& source);
    void select_crop_item(uint32_t index);
    void set_selected_crop_from_edges(const CropItem& edges);
    // Child of the task.
    ConditionPresetFileInfo* build_condition_file_info();

    // Source queries (main input, after interpretation).
    bool src_has_video() const;
    bool is_img_seq() const;
    SrcRational get_src_fps() const;
    double get_src_fps_as_double() const;
    uint32_t get_src_interpret_fps(bool& has_video) const;
    QString get_src_custom_fps_eval_str() const;
    uint32_t get_src_alpha_mode(bool& has_alpha) const;
    uint32_t get_src_video_range(bool& is_yuv) const;
    QString get_src_display_name() const;
    QString get_src_base_name() const;
    QString get_img_seq_warning() const;
    QStringList get_src_info_lines() const;
    QList<QStringList> get_ext_wav_info_lines() const;

    // State, progress, logs.
    bool is_waiting() const { return state == RqTaskState_Waiting; }
    bool is_running() const { return rq_task_state_is_running(state); }
    bool is_ended() const { return state >= RqTaskState_Canceled && state <= RqTaskState_Error; }
    void reset_status();
    bool set_progress_info(const ProgressTaskInfo& info);
    QStringList get_logs() const { return logs; }
    bool has_logs() const { return !logs.isEmpty(); }
    void append_logs(const QStringList& lines) { logs.append(lines); }
    void add_log_line(const QString& line);

    // Analysis results (under analysis_mutex).
    void set_audio_analysis_results(bool silent, double gain_db);
    void set_auto_crop_result(uint32_t top, uint32_t left, uint32_t right, uint32_t bottom);
    bool has_auto_crop_result();
    CropItem* get_auto_crop_item();
    bool has_audio() const { return audio_channels_in > 0; }
    bool has_audio_output();
    bool needs_video_analysis() const;
    bool needs_audio_analysis() const;
    bool needs_analysis() const { return needs_video_analysis() || needs_audio_analysis(); }
    double get_audio_gain_db();

    // Validation results and outputs.
    QString get_blocking_error() const { return blocking_error; }
    bool has_blocking_error() const { return !blocking_error.isEmpty(); }
    bool is_smart_render() const { return smart_render; }
    bool is_multicrop() const;
    bool is_autocrop() const;
    void resolve_output_paths();
    bool create_target_folders();
    QStringList get_hap_free_paths() const;
    QStringList get_wav_free_paths() const;
    QStringList get_hap_planned_paths() const;
    QStringList get_wav_planned_paths() const;
    QStringList get_planned_output_paths() const;
    QStringList get_hap_output_paths() const;
    QStringList get_wav_output_paths() const;
    QStringList get_output_paths() const;
    QStringList get_hap_output_names() const;
    QStringList get_wav_output_names() const;
    QString get_hap_output_folder() const;
    QString get_wav_output_folder() const;
    QList<OutputFilepath*> get_all_outputs() const;
    void clear_render_paths();
    // One `custom_path` or `render_path` element of the render-queue file;
    // the stored path is taken as it stands.
    void read_custom_path_xml(const QXmlStreamAttributes& attributes, bool is_render_path);

    void refresh_naming_data();

    // Render-queue file: the task element, and the readers of its own
    // elements.
    void write_xml(QXmlStreamWriter& writer);
    void read_rq_params_xml(const QXmlStreamAttributes& attributes);
    void read_progress_xml(const QXmlStreamAttributes& attributes);
    void read_media_src_interpret_xml(const QXmlStreamAttributes& attributes);

    // Queue view texts.
    QStringList get_video_info_lines();
    QStringList get_crop_info_lines();
    QStringList get_audio_info_lines();

    QString load_error;
    QString uuid;
    GlobalSettings* global_settings = nullptr; // not owned
    MediaInfoObj* main_input = nullptr;        // child
    int32_t in_point = -1;
    int32_t out_point = -1;
    QList<MediaInfoObj*> ext_wav_inputs; // owned
    uint32_t audio_layout = 0;           // AudioChannelLayout
    uint32_t state = RqTaskState_Waiting; // RqTaskState
    QList<OutputFilepath*> hap_outputs;  // owned
    QList<OutputFilepath*> wav_outputs;  // owned
    QDateTime creation_date;
    Setting* setting = nullptr;          // child
    ProgressTaskInfo* progress = nullptr; // owned
    QStringList logs;
    UnloadedTaskElements unloaded;
    UnreadSources unread;
    TaskChangeMark change;

    // Validation results.
    bool has_video_target = false;
    bool smart_render = false;
    QString blocking_error;
    uint32_t codec_used = 0; // HAPCodec
    CropScaleParams crop_scale{};
    uint32_t audio_channels_in = 0;
    uint32_t audio_channels_out = 0;
    QList<NamingData*> naming_data; // owned by the list (no parent)
    QString smart_render_note;
    // The conversion table's refusal when smart rendering was asked for a
    // HAP source whose codec pair it cannot copy or convert (static text);
    // null otherwise.
    const char* smart_render_fallback = nullptr;
    QString crop_note;
    bool crop_invalid = false;
    QString transform_note;
    QString scale_note;
    bool scale_invalid = false;
    QString scale_smart_note;

    QMutex analysis_mutex;
    OptionalBool* analyse_is_silent_track = nullptr;       // child
    OptionalDouble* analyse_normalization_gain = nullptr;  // child
    OptionalBool* analyse_auto_crop_found = nullptr;       // child
    CropItem* analyse_auto_crop_item = nullptr;            // child

    // Validation helpers.
    // Some enabled track of an input has a channel feeding one of the first
    // channels of `audio_layout`.
    bool any_input_feeds_layout() const;
    // The union of every channel mask of every input.
    uint64_t inputs_channel_union() const;
    // The silent-track result is present and true (takes the mutex).
    bool is_silent_result();
    // The geometry of the outputs for the effective crop mode `mode`; fills
    // crop_scale outside multicrop.
    CropScaleEvaluation evaluate_crop_scale(uint32_t mode);
    // Output lists, replacing the current ones.
    void replace_outputs(QList<OutputFilepath*>& list, const QList<OutputFilepath*>& fresh);

private:
    // The members every task starts with, around a main input made by the
    // caller.
    RqTask(QObject* parent, GlobalSettings* settings);
    bool has_auto_crop_result_locked() const;
    void reset_auto_crop_item_if_no_result_locked();
    void clear_naming_data();
};

// Recomputes the validation results and rebuilds naming data and outputs;
// a task whose sources are unread is left as it is (read_task_sources
// validates it).
void validate_task(RqTask& task);

// Output n of get_all_outputs (movie outputs first) takes the typed path
// (without its last extension); false when n is out of range. Not validated.
bool set_custom_out_path(RqTask& task, const QString& path, uint32_t n);

// The chunk count a frame of that size can use: the largest divisor of its
// 4x4 block count not above min(requested, 64); 1 for requested <= 1.
uint32_t fit_chunk_count(uint32_t requested, uint32_t width, uint32_t height);

// The external WAV paths in channel order: sorted case-insensitively, then
// the first path ending in each of _l, _r, _c, _lfe, _ls, _rs, _lss, _rss,
// _lrs, _rrs first, in that order, the others after.
QStringList order_ext_wav_paths(const QStringList& paths);
