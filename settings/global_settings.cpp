/*
 * Sets up the preferences with their defaults, works out where the configuration files live and
 * picks the parameter set for an imported source. Construction applies the table's defaults, then
 * builds the presets list that the factory presets are added to and that names are looked up in.
 * For a source, matchConditionalPreset tries the conditional presets and otherwise calls
 * defaultPresetForMedia, which turns to the default preset names, the last used set and the
 * factory sets.
 */
#include "settings/global_settings.h"

#include "platform/paths.h"
#include "settings/prefs_fields.h"
#include "settings/save_file.h"
#include "settings/settings_log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

QString config_file_path(const QString& file_name)
{
    const QString location = GlobalSettings::get_config_location();
    // Stopping here keeps an empty location from giving a path at the root of the disk, such as
    // "/vantorel_prefs.xml".
    if (location.isEmpty())
        return QString();
    return QDir::cleanPath(location + QDir::separator() + file_name);
}

} // namespace

GlobalSettingsEditTask::GlobalSettingsEditTask(QObject* parent)
    : QObject(parent)
{
    apply_prefs_defaults(PrefsPlace::EditTask, *this);
}

GlobalSettingsDialogCropDivide::GlobalSettingsDialogCropDivide(QObject* parent)
    : QObject(parent)
{
    apply_prefs_defaults(PrefsPlace::CropDivide, *this);
}

GlobalSettings::GlobalSettings(QObject* parent)
    : QObject(parent)
{
    // The plain numbers and flags have no initialiser in the class, so nothing may read them
    // before this call.
    apply_prefs_defaults(PrefsPlace::Params, *this);
    // The list is built even when the folder is unusable and its path empty, so presets is set
    // either way.
    presets = new SettingsList(this, init_presets_folder(&presets_notice));
    edit_task = new GlobalSettingsEditTask(this);
    crop_divide = new GlobalSettingsDialogCropDivide(this);
}

GlobalSettings::~GlobalSettings() = default;

QString GlobalSettings::get_config_location()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString GlobalSettings::init_presets_folder(QString* notice)
{
    const QString path = config_file_path(QStringLiteral("Vantorel_Presets"));
    if (path.isEmpty())
        return QString();
    // A folder that cannot be used is left as it is: no preset is read from
    // it or saved to it, and the user hears why.
    QString reason = unusable_folder_reason(path);
    // Only a folder that is not there yet is made, along with its missing parents. The error_code
    // overload reports a file system failure in `error` instead of throwing, and its message
    // becomes the reason in the notice.
    if (reason.isEmpty() && !QFileInfo(path).isDir()) {
        std::error_code error;
        std::filesystem::create_directories(platform::utf8_to_path(path.toStdString()), error);
        if (error)
            reason = QString::fromStdString(error.message());
    }
    if (reason.isEmpty())
        return path;
    const QString text = not_regular_file_notice(QStringLiteral("presets folder"), path, reason);
    if (notice != nullptr)
        *notice = text;
    return QString();
}

QString GlobalSettings::get_prefs_filepath()
{
    return config_file_path(QStringLiteral("vantorel_prefs.xml"));
}

QString GlobalSettings::get_renderqueue_filepath()
{
    return config_file_path(QStringLiteral("vantorel_renderqueue.xml"));
}

void GlobalSettings::buildFactoryPresets()
{
    using Factory = void (Setting::*)();
    static const Factory factories[] = {
        &Setting::set_factory_hap_fast,
        &Setting::set_factory_hap_normal,
        &Setting::set_factory_hap_slow,
        &Setting::set_factory_hapq_fast,
        &Setting::set_factory_hapq_normal,
        &Setting::set_factory_hapq_slow,
        &Setting::set_factory_hap_alpha_only_from_luma,
        &Setting::set_factory_hap_alpha_only_from_alpha,
        &Setting::set_factory_hapr_fast,
        &Setting::set_factory_wav_16b_48khz,
    };
    for (Factory factory : factories) {
        // Each pass needs a fresh set: the HAP(A) methods leave the codec as they find it and the
        // WAV one switches video off, so a shared set would carry values from one preset into the
        // next.
        Setting preset(nullptr);
        (preset.*factory)();
        presets->add_preset(preset, false);
    }
}

uint32_t GlobalSettings::get_default_alpha_mode() const
{
    // Callers get 0 or 1, not the enumeration's value; any other mode is logged and counts as
    // premultiplied.
    switch (default_alpha_mode) {
    case VideoSetting_SrcAlphaMode_Premultiply: return 0;
    case VideoSetting_SrcAlphaMode_Straight: return 1;
    default:
        settings_log_debug(QStringLiteral("Unknown default alpha interpret mode"));
        return 0;
    }
}

void GlobalSettings::set_default_img_fps(uint32_t num, uint32_t den)
{
    default_img_fps_num = num;
    default_img_fps_den = den;
}

void GlobalSettings::set_max_vfr_to_cfr_fps(uint32_t num, uint32_t den)
{
    max_vfr_to_cfr_fps_num = num;
    max_vfr_to_cfr_fps_den = den;
}

Setting* GlobalSettings::set_last_setting(const Setting* setting)
{
    // Null changes nothing and hands back the current set, which may itself be null.
    if (!setting)
        return last_setting;
    delete last_setting;
    last_setting = new Setting(this, *setting);
    return last_setting;
}

void GlobalSettings::set_main_win_panel_settings(PanelSettings* panel)
{
    if (!panel)
        return;
    panel->setParent(this);
    main_win_panel = panel;
}

void GlobalSettings::set_edit_task_panel_settings(PanelSettings* panel)
{
    if (!panel)
        return;
    panel->setParent(this);
    edit_task_panel = panel;
}

bool GlobalSettings::get_ui_bool_setting(const QString& key, bool default_value) const
{
    return ui_bool_states.get_value(key, default_value);
}

bool GlobalSettings::has_ui_bool_setting(const QString& key) const
{
    return ui_bool_states.contains(key);
}

// The value comes before the key here, the reverse of get_ui_bool_setting.
void GlobalSettings::set_ui_bool_setting(bool value, const QString& key)
{
    ui_bool_states.set_value(value, key);
}

// ---------------------------------------------------------------------------
// Preset choice for an imported source

Setting* GlobalSettings::matchConditionalPreset(const ConditionPresetFileInfo& info)
{
    if (enable_conditional_presets) {
        // The first conditional preset that leads to a usable set ends the search, so list order
        // decides between several matches. One whose named preset is missing or unsuited to the
        // source passes the turn to the next.
        for (const ConditionalPreset* conditional : conditional_presets) {
            // A conditional preset switched off in the preferences takes no
            // part in the choice.
            if (!conditional->is_enabled)
                continue;
            if (!conditional->matches(info)) {
                settings_log_debug(QStringLiteral("Condition not valid"));
                continue;
            }
            const QString preset_name = conditional->get_preset_name_for_media(info);
            if (!preset_name.isEmpty()) {
                Setting* preset = presets->find_preset(preset_name);
                if (!preset) {
                    settings_log_debug(QStringLiteral("Can't found preset named : ") + preset_name);
                    continue;
                }
                if (preset->is_compatible_with_media(info.has_video, info.has_audio))
                    return preset;
                continue;
            }
            // An empty preset name selects the last used set; if there is none, or it does not
            // suit the source, the search goes on.
            if (last_setting && last_setting->is_compatible_with_media(info.has_video, info.has_audio))
                return last_setting;
        }
        settings_log_debug(QStringLiteral("No conditional preset match"));
    }
    return defaultPresetForMedia(info.has_video, info.has_audio, info.has_alpha);
}

Setting* GlobalSettings::defaultPresetForMedia(bool has_video, bool has_audio, bool has_alpha)
{
    // Video decides first: a source with both video and audio gets a video preset. With neither,
    // the name stays empty and the lookup is skipped.
    QString preset_name;
    if (has_video)
        preset_name = has_alpha ? default_preset_video_with_alpha : default_preset_video_without_alpha;
    else if (has_audio)
        preset_name = default_preset_audio_only;

    if (has_video || has_audio) {
        if (const Setting* preset = presets->find_preset(preset_name))
            return new Setting(this, *preset);
    }

    Setting* result = nullptr;
    if (last_setting) {
        result = new Setting(this, *last_setting);
    } else {
        result = new Setting(this);
        result->set_factory_hap_fast();
    }
    // A set that does not suit the source is replaced by a factory one; without video that is the
    // WAV set, even when there is no audio either.
    if (!result->is_compatible_with_media(has_video, has_audio)) {
        delete result;
        result = new Setting(this);
        if (has_video)
            result->set_factory_hap_fast();
        else
            result->set_factory_wav_16b_48khz();
    }
    // A set that is not custom keeps its name only while the presets list counts it as an
    // unchanged preset.
    if (!result->is_custom() && !presets->is_unchanged_preset(*result))
        result->clear_name();
    return result;
}
