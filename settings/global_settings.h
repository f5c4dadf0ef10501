#pragma once
// The application preferences: display units and colours, notifications,
// import defaults, conditional presets and default preset names, snapshot
// parameters, the saved state of two dialogs and of the preview, UI states,
// window geometry and the last used parameter set. They own the presets
// folder's list and know where the configuration files live:
// `QStandardPaths::AppConfigLocation`, so each program sets its application
// name ("Vantorel") before building them.
//
// The graphical program reads and saves the preferences file; the command
// line builds the same object with its defaults and the presets folder but
// never touches the file.

#include "settings/conditional_preset.h"
#include "settings/panel_settings.h"
#include "settings/preference_enums.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "settings/ui_state_maps.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>

#include <cstdint>

class QXmlStreamWriter;

// Saved state of the task editor and its preview.
class GlobalSettingsEditTask : public QObject {
    Q_OBJECT
public:
    explicit GlobalSettingsEditTask(QObject* parent = nullptr);

    // One `dialog_params` element of "edit_task".
    void read_xml_params(const QXmlStreamAttributes& attributes);
    void write_xml(QXmlStreamWriter& writer) const;

    // Values, defaults and stored forms: settings/prefs_fields.h.
    uint32_t ui_mode;          // Orvex_UIParametersMode
    bool enable_gpu_pvw;
    bool pvw_snapping_crop;
    bool pvw_align_4_crop;
    uint32_t pvw_channel_mode; // GpuPvwTaskRenderer_ChannelMode
    uint32_t pvw_bg_mode;      // GpuPvwTaskRenderer_BackgroundMode
    uint32_t pvw_timemode;     // time display of the preview, 0 to 3
};

// Saved state of the automatic multi-crop split dialog.
class GlobalSettingsDialogCropDivide : public QObject {
    Q_OBJECT
public:
    explicit GlobalSettingsDialogCropDivide(QObject* parent = nullptr);

    // One `dialog_params` element of "crop_divide".
    void read_xml_params(const QXmlStreamAttributes& attributes);
    void write_xml(QXmlStreamWriter& writer) const;

    // Values, defaults and stored forms: settings/prefs_fields.h.
    uint32_t mode; // AutosplitMode: 1 zone size with overlaps, 2 zone counts
    uint32_t horiz_count;
    uint32_t verti_count;
    uint32_t horiz_size;
    uint32_t verti_size;
    uint32_t horiz_overlap;
    uint32_t verti_overlap;
};

class GlobalSettings : public QObject {
    Q_OBJECT
public:
    // Every default, the presets folder (created when missing) and its list.
    explicit GlobalSettings(QObject* parent = nullptr);
    ~GlobalSettings() override;

    // The writable configuration folder; empty when there is none.
    static QString get_config_location();
    // "<config>/Vantorel_Presets", created when missing; empty when there is
    // no configuration folder or the folder cannot be created or used (a
    // link that leads nowhere, a FIFO, a device, a folder the program
    // cannot read or write: unusable_folder_reason), which `notice`, when
    // given, then tells the user (not_regular_file_notice).
    static QString init_presets_folder(QString* notice = nullptr);
    // "<config>/vantorel_prefs.xml" and "<config>/vantorel_renderqueue.xml";
    // empty when there is no configuration folder.
    static QString get_prefs_filepath();
    static QString get_renderqueue_filepath();

    // Reads the preferences file; without one, builds the factory presets.
    // A file that cannot be opened, is larger than kMaxPrefsFileBytes (then
    // not read at all) or stops on an XML error is first copied to a free
    // backup name ("vantorel_prefs.xml.bak", then ".bak1", ...:
    // keep_unread_file), so that saving over it loses nothing, and
    // unread_notice tells which file it was, why and where the copy is.
    // A file read (or none, to be made) that the program cannot write
    // sets write_notice (not_kept_notice). The saved window geometries are checked against
    // `screen_geometries` (the screens' available geometries).
    void read_prefs_file(const QList<QRect>& screen_geometries);
    // The whole document from memory: what read_prefs_file does with the
    // file's bytes. False on an XML error, with what was read before it
    // applied.
    bool read_prefs_bytes(const QByteArray& data, QString* xml_error = nullptr);
    // One `params` element of the preferences.
    void read_prefs_params(const QXmlStreamAttributes& attributes);
    // Creates the configuration folder when needed and writes the file.
    // False, with the texts in `errors`, when either fails; the old file is
    // then left as it was.
    bool save_prefs();
    bool write_prefs_file(const QString& path);
    QByteArray write_prefs_bytes() const;

    // The ten factory presets, added to the presets folder without
    // overwriting a file of the same name.
    void buildFactoryPresets();

    // The frame alpha mode for sources whose alpha kind is unknown: 0
    // premultiplied, 1 straight.
    uint32_t get_default_alpha_mode() const;
    void set_default_img_fps(uint32_t num, uint32_t den);
    void set_max_vfr_to_cfr_fps(uint32_t num, uint32_t den);
    // Replaces the last used parameter set by a copy of `setting`.
    Setting* set_last_setting(const Setting* setting);
    // Window geometry records, taken over as children; null does nothing.
    // The previous record stays a child until the preferences go.
    void set_main_win_panel_settings(PanelSettings* panel);
    void set_edit_task_panel_settings(PanelSettings* panel);

    bool get_ui_bool_setting(const QString& key, bool default_value) const;
    bool has_ui_bool_setting(const QString& key) const;
    void set_ui_bool_setting(bool value, const QString& key);

    // The parameter set for a new task from the facts of its source: the
    // enabled conditional presets in order, then the default preset of the
    // media kind, the last used set or a factory set. Never null; owned by
    // the preferences or the presets list, so the caller copies it.
    Setting* matchConditionalPreset(const ConditionPresetFileInfo& info);
    // A new set, child of the preferences, for the media kind.
    Setting* defaultPresetForMedia(bool has_video, bool has_audio, bool has_alpha);

    // The values stored one key at a time; their defaults, keys and stored
    // forms are the rows of settings/prefs_fields.h.
    uint32_t version;
    bool ui_bitrate_unit_bits;
    bool ui_bandwidth_gpu_unit_bits;
    bool ui_filesize_unit_ki;
    QColor ui_letterbox_pillarbox_color;
    QColor ui_custom_bg_color;
    QColor ui_custom_checkerboard_color_1;
    QColor ui_custom_checkerboard_color_2;
    bool ui_remember_windows_view_settings;
    bool ui_allow_remove_main_audio_track;
    bool ui_audio_notif;
    bool ui_show_splash_screen;
    bool ui_notif_desktop_end_of_rq;
    bool ui_notif_desktop_end_of_task_success;
    bool ui_notif_desktop_end_of_task_warning;
    bool ui_notif_desktop_process_error;
    bool import_auto_load_wave_files;
    uint32_t default_img_fps_num;
    uint32_t default_img_fps_den;
    uint32_t default_alpha_mode; // VideoSetting_SrcAlphaMode
    bool vfr_limit_max_fps;
    uint32_t max_vfr_to_cfr_fps_num;
    uint32_t max_vfr_to_cfr_fps_den;
    bool enable_conditional_presets;
    QString default_preset_video_with_alpha;
    QString default_preset_video_without_alpha;
    QString default_preset_audio_only;
    bool force_ff_decoding;
    uint32_t snapshot_format;             // OrvexSnapshot_Format
    uint32_t snapshot_output_folder_mode; // OrvexSnapshot_OutputFolderMode
    QString snapshot_custom_folder;
    uint32_t snapshot_time_naming;        // OrvexSnapshot_TimeNaming
    uint32_t snapshot_scaling_mode;       // OrvexSnapshot_ScalingMode
    uint32_t snapshot_width;
    uint32_t snapshot_height;
    uint32_t snapshot_jpeg_quality;

    QList<ConditionalPreset*> conditional_presets; // children, written after enable_conditional_presets
    SettingsList* presets = nullptr;                          // child
    GlobalSettingsEditTask* edit_task = nullptr;              // child
    GlobalSettingsDialogCropDivide* crop_divide = nullptr;    // child
    SettingBoolState ui_bool_states;
    SettingDoubleState ui_double_states;
    PanelSettings* main_win_panel = nullptr;  // child, may be absent
    PanelSettings* edit_task_panel = nullptr; // child, may be absent
    Setting* last_setting = nullptr;          // child, may be absent

    QStringList errors; // texts of the last save
    // Set by read_prefs_file when the file could not be read: the text for
    // the user (keep_unread_file). Empty otherwise.
    QString unread_notice;
    // Set at construction when the presets folder cannot be used: the text
    // for the user. Empty otherwise.
    QString presets_notice;
    // Set by read_prefs_file when the file cannot be written, or by the
    // first failed save the user is told of (not_kept_notice): once it is
    // set, a failed save is not told again. Empty otherwise.
    QString write_notice;

private:
    // Sets write_notice when the file at `path` cannot be written.
    void check_prefs_file_writable(const QString& path);
    void read_panel(const QXmlStreamAttributes& attributes);
    void read_dialog_params(const QXmlStreamAttributes& attributes);
};
