// The preferences file "vantorel_prefs.xml": `params` elements for the
// preference values (with the conditional presets among them),
// `dialog_params` elements for the two dialog states, the UI state maps, the
// window geometries and the last used parameter set.

#include "settings/global_settings.h"

#include "settings/preset_condition.h"
#include "settings/save_file.h"
#include "settings/settings_log.h"
#include "settings/xml_key_value.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <exception>

namespace {

const QString kParams = QStringLiteral("params");
const QString kDialogParams = QStringLiteral("dialog_params");
const QString kEditTask = QStringLiteral("edit_task");
const QString kCropDivide = QStringLiteral("crop_divide");

// A stored unsigned number; `shown` is what the messages print (0 for a
// text that is not a number).
struct StoredNumber {
    bool is_number = false;
    uint32_t value = 0;
};

StoredNumber stored_number(QStringView text)
{
    StoredNumber n;
    n.is_number = parse_uint32_decimal(text, &n.value);
    if (!n.is_number)
        n.value = 0;
    return n;
}

QString number_text(uint32_t value)
{
    return QString::number(value);
}

// Numbers from 1 to 4294967294 are taken; 0 and 4294967295 are logged.
void read_fps_part(QStringView text, uint32_t* member, const char* error_format)
{
    const StoredNumber n = stored_number(text);
    if (!n.is_number)
        return;
    if (n.value == 0 || n.value == UINT32_MAX) {
        settings_log_debug(QString::asprintf(error_format, static_cast<unsigned long>(n.value)));
        return;
    }
    *member = n.value;
}

// Snapshot size: 4 to 65535, anything else logged and refused.
void read_snapshot_size(QStringView text, uint32_t* member, const char* error_format)
{
    const StoredNumber n = stored_number(text);
    if (!n.is_number || n.value < 4 || n.value > 65535) {
        settings_log_debug(QString::asprintf(error_format, static_cast<unsigned long>(n.value)));
        return;
    }
    *member = n.value;
}

// An enumeration stored as its number, 0 to `last`: another number prints
// `unknown_format` and gives 0; a text that is not a number gives 0.
uint32_t read_enum_or_zero(QStringView text, uint32_t last, const char* unknown_format)
{
    const StoredNumber n = stored_number(text);
    if (!n.is_number)
        return 0;
    if (n.value > last) {
        settings_print(unknown_format, n.value);
        return 0;
    }
    return n.value;
}

// The number written for an enumeration 0 to `last`: another value prints
// `unknown_format` and is written as 0.
QString enum_text_or_zero(uint32_t value, uint32_t last, const char* unknown_format)
{
    if (value > last) {
        settings_print(unknown_format, value);
        return number_text(0);
    }
    return number_text(value);
}

void write_bool(QXmlStreamWriter& writer, const char* key, bool value)
{
    write_xml_key_value_element(kParams, QLatin1String(key), xml_bool_text(value), writer);
}

void write_text(QXmlStreamWriter& writer, const char* key, const QString& value)
{
    write_xml_key_value_element(kParams, QLatin1String(key), value, writer);
}

void write_color(QXmlStreamWriter& writer, const char* key, const QColor& color)
{
    write_xml_color_element(kParams, QLatin1String(key), color, writer);
}

void write_dialog(QXmlStreamWriter& writer, const QString& dialog, const char* key, const QString& value)
{
    write_dialog_params_element(dialog, QLatin1String(key), value, writer);
}

} // namespace

// ---------------------------------------------------------------------------
// Dialog states

void GlobalSettingsEditTask::read_xml_params(const QXmlStreamAttributes& attributes)
{
    if (!attributes.hasAttribute(QLatin1String("k")) || !attributes.hasAttribute(QLatin1String("v"))) {
        settings_log_debug(QStringLiteral("no kv key"));
        return;
    }
    const QStringView key = attributes.value(QLatin1String("k"));
    const QStringView value = attributes.value(QLatin1String("v"));
    if (key == QLatin1String("ui_mode")) {
        const StoredNumber n = stored_number(value);
        if (!n.is_number) {
            settings_log_debug(QString::asprintf("Error : invalid ui_parameters : %lu", 0ul));
        } else if (n.value <= 2) {
            ui_mode = n.value + 1;
        } else {
            settings_print("Unknown Orvex_UIParametersMode val : %u (default basic)\n", n.value);
            ui_mode = Orvex_UIParametersMode_Basic;
        }
    } else if (key == QLatin1String("enable_gpu_pvw")) {
        enable_gpu_pvw = xml_bool_value(value);
    } else if (key == QLatin1String("pvw_snapping_crop")) {
        pvw_snapping_crop = xml_bool_value(value);
    } else if (key == QLatin1String("pvw_align_4_crop")) {
        pvw_align_4_crop = xml_bool_value(value);
    } else if (key == QLatin1String("pvw_channel_mode")) {
        pvw_channel_mode = read_enum_or_zero(value, GpuPvwTaskRenderer_ChannelMode_Alpha,
                                             "Unknown GpuPvwTaskRenderer_ChannelMode val : %u (default RGBA)\n");
    } else if (key == QLatin1String("pvw_bg_mode")) {
        pvw_bg_mode = read_enum_or_zero(value, GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard,
                                        "Unknown GpuPvwTaskRenderer_BackgroundMode val : %u (default Black)\n");
    } else if (key == QLatin1String("pvw_timemode")) {
        const StoredNumber n = stored_number(value);
        pvw_timemode = (n.is_number && n.value >= 1 && n.value <= 3) ? n.value : 0;
    }
}

void GlobalSettingsEditTask::write_xml(QXmlStreamWriter& writer) const
{
    uint32_t stored_mode = 0;
    if (ui_mode >= Orvex_UIParametersMode_Basic && ui_mode <= Orvex_UIParametersMode_Expert)
        stored_mode = ui_mode - 1;
    else
        settings_print("Unknown Orvex_UIParametersMode : %u\n", ui_mode);
    write_dialog(writer, kEditTask, "ui_mode", number_text(stored_mode));
    write_dialog(writer, kEditTask, "enable_gpu_pvw", xml_bool_text(enable_gpu_pvw));
    write_dialog(writer, kEditTask, "pvw_snapping_crop", xml_bool_text(pvw_snapping_crop));
    write_dialog(writer, kEditTask, "pvw_align_4_crop", xml_bool_text(pvw_align_4_crop));
    write_dialog(writer, kEditTask, "pvw_channel_mode",
                 enum_text_or_zero(pvw_channel_mode, GpuPvwTaskRenderer_ChannelMode_Alpha,
                                   "Unknown GpuPvwTaskRenderer_ChannelMode : %u\n"));
    write_dialog(writer, kEditTask, "pvw_bg_mode",
                 enum_text_or_zero(pvw_bg_mode, GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard,
                                   "Unknown GpuPvwTaskRenderer_BackgroundMode : %u\n"));
    write_dialog(writer, kEditTask, "pvw_timemode",
                 number_text(pvw_timemode >= 1 && pvw_timemode <= 3 ? pvw_timemode : 0));
}

void GlobalSettingsDialogCropDivide::read_xml_params(const QXmlStreamAttributes& attributes)
{
    if (!attributes.hasAttribute(QLatin1String("k")) || !attributes.hasAttribute(QLatin1String("v"))) {
        settings_log_debug(QStringLiteral("no kv key"));
        return;
    }
    const QStringView key = attributes.value(QLatin1String("k"));
    const StoredNumber n = stored_number(attributes.value(QLatin1String("v")));
    const auto read_positive = [&n](uint32_t* member) {
        if (n.is_number && n.value != 0)
            *member = n.value;
    };
    if (key == QLatin1String("mode")) {
        if (n.is_number && (n.value == 1 || n.value == 2)) {
            mode = n.value;
        } else {
            settings_print("Unknown Orvex_AutosplitMode val : %u\n", n.value);
            mode = 1;
        }
    } else if (key == QLatin1String("horiz_count")) {
        read_positive(&horiz_count);
    } else if (key == QLatin1String("verti_count")) {
        read_positive(&verti_count);
    } else if (key == QLatin1String("horiz_size")) {
        read_positive(&horiz_size);
    } else if (key == QLatin1String("verti_size")) {
        read_positive(&verti_size);
    } else if (key == QLatin1String("horiz_overlap")) {
        horiz_overlap = n.value;
    } else if (key == QLatin1String("verti_overlap")) {
        verti_overlap = n.value;
    }
}

void GlobalSettingsDialogCropDivide::write_xml(QXmlStreamWriter& writer) const
{
    uint32_t stored_mode = mode;
    if (mode != 1 && mode != 2) {
        settings_print("Unknown Orvex_AutosplitMode : %u\n", mode);
        stored_mode = 1;
    }
    write_dialog(writer, kCropDivide, "mode", number_text(stored_mode));
    write_dialog(writer, kCropDivide, "horiz_count", number_text(horiz_count));
    write_dialog(writer, kCropDivide, "verti_count", number_text(verti_count));
    write_dialog(writer, kCropDivide, "horiz_size", number_text(horiz_size));
    write_dialog(writer, kCropDivide, "verti_size", number_text(verti_size));
    write_dialog(writer, kCropDivide, "horiz_overlap", number_text(horiz_overlap));
    write_dialog(writer, kCropDivide, "verti_overlap", number_text(verti_overlap));
}

// ---------------------------------------------------------------------------
// Reading

void GlobalSettings::read_prefs_params(const QXmlStreamAttributes& attributes)
{
    if (!attributes.hasAttribute(QLatin1String("k"))) {
        settings_log_debug(QStringLiteral("Missing params keys"));
        return;
    }
    const QStringView key = attributes.value(QLatin1String("k"));

    struct ColorKey {
        const char* key;
        QColor GlobalSettings::*member;
    };
    static const ColorKey color_keys[] = {
        {"ui_letterbox_pillarbox_color", &GlobalSettings::ui_letterbox_pillarbox_color},
        {"ui_custom_bg_color", &GlobalSettings::ui_custom_bg_color},
        {"ui_custom_checkerboard_color_1", &GlobalSettings::ui_custom_checkerboard_color_1},
        {"ui_custom_checkerboard_color_2", &GlobalSettings::ui_custom_checkerboard_color_2},
    };
    for (const ColorKey& c : color_keys) {
        if (key == QLatin1String(c.key)) {
            const QColor color = read_xml_color_attributes(attributes);
            if (color.isValid())
                this->*c.member = color;
            return;
        }
    }

    // A legacy key, read whatever its value.
    if (key == QLatin1String("ui_advanced_setting_ui")) {
        edit_task->ui_mode = Orvex_UIParametersMode_Expert;
        return;
    }
    if (!attributes.hasAttribute(QLatin1String("v")))
        return;
    const QStringView value = attributes.value(QLatin1String("v"));

    struct BoolKey {
        const char* key;
        bool GlobalSettings::*member;
    };
    static const BoolKey bool_keys[] = {
        {"ui_bitrate_unit_bits", &GlobalSettings::ui_bitrate_unit_bits},
        {"ui_bandwidth_gpu_unit_bits", &GlobalSettings::ui_bandwidth_gpu_unit_bits},
        {"ui_filesize_unit_ki", &GlobalSettings::ui_filesize_unit_ki},
        {"ui_remember_windows_view_settings", &GlobalSettings::ui_remember_windows_view_settings},
        {"ui_allow_remove_main_audio_track", &GlobalSettings::ui_allow_remove_main_audio_track},
        {"ui_audio_notif", &GlobalSettings::ui_audio_notif},
        {"ui_show_splash_screen", &GlobalSettings::ui_show_splash_screen},
        {"ui_notif_desktop_end_of_rq", &GlobalSettings::ui_notif_desktop_end_of_rq},
        {"ui_notif_desktop_end_of_task_success", &GlobalSettings::ui_notif_desktop_end_of_task_success},
        {"ui_notif_desktop_end_of_task_warning", &GlobalSettings::ui_notif_desktop_end_of_task_warning},
        {"ui_notif_desktop_process_error", &GlobalSettings::ui_notif_desktop_process_error},
        {"import_auto_load_wave_files", &GlobalSettings::import_auto_load_wave_files},
        {"vfr_limit_max_fps", &GlobalSettings::vfr_limit_max_fps},
        {"enable_conditional_presets", &GlobalSettings::enable_conditional_presets},
        {"force_ff_decoding", &GlobalSettings::force_ff_decoding},
    };
    for (const BoolKey& b : bool_keys) {
        if (key == QLatin1String(b.key)) {
            this->*b.member = xml_bool_value(value);
            return;
        }
    }

    struct TextKey {
        const char* key;
        QString GlobalSettings::*member;
    };
    static const TextKey text_keys[] = {
        {"default_preset_video_with_alpha", &GlobalSettings::default_preset_video_with_alpha},
        {"default_preset_video_without_alpha", &GlobalSettings::default_preset_video_without_alpha},
        {"default_preset_audio_only", &GlobalSettings::default_preset_audio_only},
        {"snapshot_custom_folder", &GlobalSettings::snapshot_custom_folder},
    };
    for (const TextKey& t : text_keys) {
        if (key == QLatin1String(t.key)) {
            this->*t.member = value.toString();
            return;
        }
    }

    if (key == QLatin1String("version")) {
        const StoredNumber n = stored_number(value);
        if (!n.is_number)
            return;
        if (n.value < 2 || n.value == UINT32_MAX)
            settings_log_debug(QString::asprintf("Error : invalid version : %lu", static_cast<unsigned long>(n.value)));
        else
            version = n.value;
    } else if (key == QLatin1String("default_img_fps_num")) {
        read_fps_part(value, &default_img_fps_num, "Error : invalid default fps num : %lu");
    } else if (key == QLatin1String("default_img_fps_den")) {
        read_fps_part(value, &default_img_fps_den, "Error : invalid default fps den : %lu");
    } else if (key == QLatin1String("max_vfr_to_cfr_fps_num")) {
        read_fps_part(value, &max_vfr_to_cfr_fps_num, "Error : invalid vfr to cfr fps num : %lu");
    } else if (key == QLatin1String("max_vfr_to_cfr_fps_den")) {
        read_fps_part(value, &max_vfr_to_cfr_fps_den, "Error : invalid vfr to cfr fps den : %lu");
    } else if (key == QLatin1String("default_alpha_mode")) {
        const StoredNumber n = stored_number(value);
        if (!n.is_number) {
            settings_log_debug(QString::asprintf("Error : invalid default alpha : %lu", 0ul));
        } else if (n.value >= 1 && n.value <= 3) {
            default_alpha_mode = n.value - 1;
        } else if (n.value == 4) {
            settings_log_debug(QStringLiteral("Error : Invalid src alpha mdoe default (ignore)"));
        } else {
            settings_print("Unknown VideoSetting_SrcAlphaMode val : %u\n", n.value);
            default_alpha_mode = VideoSetting_SrcAlphaMode_SameAsSource;
        }
    } else if (key == QLatin1String("snapshot_format")) {
        snapshot_format = read_enum_or_zero(value, OrvexSnapshot_Format_Png,
                                            "Unknown OrvexSnapshot_Format val : %u (default jpeg)\n");
    } else if (key == QLatin1String("snapshot_output_folder_mode")) {
        snapshot_output_folder_mode = read_enum_or_zero(value, OrvexSnapshot_OutputFolderMode_Custom,
                                                        "Unknown OrvexSnapshot_OutputFolderMode val : %u (default desktop)\n");
    } else if (key == QLatin1String("snapshot_time_naming")) {
        snapshot_time_naming = read_enum_or_zero(value, OrvexSnapshot_TimeNaming_ClockMs,
                                                 "Unknown OrvexSnapshot_TimeNaming val : %u (default frames)\n");
    } else if (key == QLatin1String("snapshot_scaling_mode")) {
        snapshot_scaling_mode = read_enum_or_zero(value, OrvexSnapshot_ScalingMode_FitAndPad,
                                                  "Unknown OrvexSnapshot_ScalingMode val : %u (default same as source)\n");
    } else if (key == QLatin1String("snapshot_width")) {
        read_snapshot_size(value, &snapshot_width, "Error : invalid snapshot width : %lu");
    } else if (key == QLatin1String("snapshot_height")) {
        read_snapshot_size(value, &snapshot_height, "Error : invalid snapshot height : %lu");
    } else if (key == QLatin1String("snapshot_jpeg_quality")) {
        const StoredNumber n = stored_number(value);
        if (!n.is_number || n.value < 1 || n.value > 100)
            settings_log_debug(QString::asprintf("Error : invalid snapshot jpeg qual : %lu",
                                                 static_cast<unsigned long>(n.value)));
        else
            snapshot_jpeg_quality = n.value;
    }
}

void GlobalSettings::read_dialog_params(const QXmlStreamAttributes& attributes)
{
    if (!attributes.hasAttribute(QLatin1String("d"))) {
        settings_log_debug(QStringLiteral("Invalid dialog xml params (no dialog key) : "));
        return;
    }
    const QStringView dialog = attributes.value(QLatin1String("d"));
    if (dialog == kEditTask)
        edit_task->read_xml_params(attributes);
    else if (dialog == kCropDivide)
        crop_divide->read_xml_params(attributes);
    else
        settings_log_debug(QStringLiteral("Unknown dialog key : ") + dialog.toString());
}

void GlobalSettings::read_panel(const QXmlStreamAttributes& attributes)
{
    const QString name = attributes.value(QLatin1String("name")).toString();
    auto* panel = new PanelSettings(this, attributes);
    if (!panel->valid) {
        delete panel;
        settings_log_debug(QStringLiteral("Fail to parse panel"));
        return;
    }
    PanelSettings** slot = nullptr;
    if (name == QLatin1String("main_win"))
        slot = &main_win_panel;
    else if (name == QLatin1String("edit_task"))
        slot = &edit_task_panel;
    if (!slot) {
        delete panel;
        settings_log_debug(QStringLiteral("Unknown panel name : ") + name);
        return;
    }
    delete *slot;
    *slot = panel;
}

bool GlobalSettings::read_prefs_bytes(const QByteArray& data, QString* xml_error)
{
    version = 1;
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        if (name == kParams) {
            read_prefs_params(reader.attributes());
        } else if (name == kDialogParams) {
            read_dialog_params(reader.attributes());
        } else if (name == QLatin1String("ui_bool_setting")) {
            ui_bool_states.read_xml(reader.attributes());
        } else if (name == QLatin1String("ui_double_setting")) {
            ui_double_states.read_xml(reader.attributes());
        } else if (name == QLatin1String("panel")) {
            if (reader.attributes().hasAttribute(QLatin1String("name")))
                read_panel(reader.attributes());
        } else if (name == QLatin1String("conditional_preset")) {
            auto* conditional = new ConditionalPreset(this);
            conditional->read_xml(reader);
            if (reader.hasError())
                delete conditional;
            else
                conditional_presets.append(conditional);
        } else if (name == QLatin1String("setting")) {
            // The last used set comes back whole: values, crop items and
            // naming rules.
            auto* setting = new Setting(this);
            if (!setting->read_xml(reader)) {
                delete setting;
                break;
            }
            delete last_setting;
            last_setting = setting;
        }
    }
    if (reader.hasError()) {
        settings_log_debug(QStringLiteral("Error reading xml : ") + reader.errorString());
        if (xml_error)
            *xml_error = reader.errorString();
        return false;
    }
    return true;
}

void GlobalSettings::read_prefs_file(const QList<QRect>& screen_geometries)
{
    unread_notice.clear();
    const QString path = get_prefs_filepath();
    if (path.isEmpty())
        return;
    if (!QFileInfo(path).isFile()) {
        buildFactoryPresets();
        return;
    }
    // Read as bytes: a backup must be the file exactly, line ends included.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        settings_log_debug(QStringLiteral("Can't open pref file"));
        // The next save replaces the file: the user hears of it now.
        unread_notice = keep_unread_file(QStringLiteral("preferences file"), path, file.errorString());
        return;
    }
    // A file no release of the program writes is not read at all: every
    // preference keeps its default.
    if (const QString refused = file_size_refusal(file.size()); !refused.isEmpty()) {
        file.close();
        unread_notice = keep_unread_file(QStringLiteral("preferences file"), path, refused);
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    bool read_whole = false;
    QString reason;
    try {
        QString xml_error;
        read_whole = read_prefs_bytes(data, &xml_error);
        if (!read_whole)
            reason = QStringLiteral("Error reading xml : ") + xml_error;
    } catch (const std::exception& e) {
        reason = QStringLiteral("Error during pref load : ") + QString::fromUtf8(e.what());
        settings_log_debug(reason);
    }
    if (!read_whole) {
        // What follows the error would be lost at the next save: keep the
        // file as it was beside it.
        unread_notice = keep_unread_file(QStringLiteral("preferences file"), path, reason);
        return;
    }
    for (PanelSettings* panel : {main_win_panel, edit_task_panel}) {
        if (panel)
            panel->check_on_screens(screen_geometries);
    }
}

// ---------------------------------------------------------------------------
// Writing

QByteArray GlobalSettings::write_prefs_bytes() const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));

    write_text(writer, "version", QStringLiteral("2"));
    write_bool(writer, "ui_bitrate_unit_bits", ui_bitrate_unit_bits);
    write_bool(writer, "ui_bandwidth_gpu_unit_bits", ui_bandwidth_gpu_unit_bits);
    write_bool(writer, "ui_filesize_unit_ki", ui_filesize_unit_ki);
    write_color(writer, "ui_letterbox_pillarbox_color", ui_letterbox_pillarbox_color);
    write_color(writer, "ui_custom_bg_color", ui_custom_bg_color);
    write_color(writer, "ui_custom_checkerboard_color_1", ui_custom_checkerboard_color_1);
    write_color(writer, "ui_custom_checkerboard_color_2", ui_custom_checkerboard_color_2);
    write_bool(writer, "ui_remember_windows_view_settings", ui_remember_windows_view_settings);
    write_bool(writer, "ui_allow_remove_main_audio_track", ui_allow_remove_main_audio_track);
    write_bool(writer, "ui_audio_notif", ui_audio_notif);
    write_bool(writer, "ui_show_splash_screen", ui_show_splash_screen);
    write_bool(writer, "ui_notif_desktop_end_of_rq", ui_notif_desktop_end_of_rq);
    write_bool(writer, "ui_notif_desktop_end_of_task_success", ui_notif_desktop_end_of_task_success);
    write_bool(writer, "ui_notif_desktop_end_of_task_warning", ui_notif_desktop_end_of_task_warning);
    write_bool(writer, "ui_notif_desktop_process_error", ui_notif_desktop_process_error);
    write_bool(writer, "import_auto_load_wave_files", import_auto_load_wave_files);
    write_text(writer, "default_img_fps_num", number_text(default_img_fps_num));
    write_text(writer, "default_img_fps_den", number_text(default_img_fps_den));
    write_bool(writer, "vfr_limit_max_fps", vfr_limit_max_fps);
    write_text(writer, "max_vfr_to_cfr_fps_num", number_text(max_vfr_to_cfr_fps_num));
    write_text(writer, "max_vfr_to_cfr_fps_den", number_text(max_vfr_to_cfr_fps_den));
    write_text(writer, "default_alpha_mode",
               number_text(default_alpha_mode <= VideoSetting_SrcAlphaMode_IgnoreAlpha ? default_alpha_mode + 1 : 1));
    write_bool(writer, "enable_conditional_presets", enable_conditional_presets);
    for (const ConditionalPreset* conditional : conditional_presets)
        conditional->write_xml(writer);
    write_text(writer, "default_preset_video_with_alpha", default_preset_video_with_alpha);
    write_text(writer, "default_preset_video_without_alpha", default_preset_video_without_alpha);
    write_text(writer, "default_preset_audio_only", default_preset_audio_only);
    write_bool(writer, "force_ff_decoding", force_ff_decoding);
    write_text(writer, "snapshot_format",
               enum_text_or_zero(snapshot_format, OrvexSnapshot_Format_Png, "Unknown OrvexSnapshot_Format : %u\n"));
    write_text(writer, "snapshot_output_folder_mode",
               enum_text_or_zero(snapshot_output_folder_mode, OrvexSnapshot_OutputFolderMode_Custom,
                                 "Unknown OrvexSnapshot_OutputFolderMode : %u\n"));
    write_text(writer, "snapshot_custom_folder", snapshot_custom_folder);
    write_text(writer, "snapshot_time_naming",
               enum_text_or_zero(snapshot_time_naming, OrvexSnapshot_TimeNaming_ClockMs,
                                 "Unknown OrvexSnapshot_TimeNaming : %u\n"));
    write_text(writer, "snapshot_scaling_mode",
               enum_text_or_zero(snapshot_scaling_mode, OrvexSnapshot_ScalingMode_FitAndPad,
                                 "Unknown OrvexSnapshot_ScalingMode : %u\n"));
    write_text(writer, "snapshot_width", number_text(snapshot_width));
    write_text(writer, "snapshot_height", number_text(snapshot_height));
    write_text(writer, "snapshot_jpeg_quality", number_text(snapshot_jpeg_quality));

    edit_task->write_xml(writer);
    crop_divide->write_xml(writer);
    ui_bool_states.write_xml(writer);
    ui_double_states.write_xml(writer);

    const struct {
        const char* name;
        const PanelSettings* panel;
    } panels[] = {{"main_win", main_win_panel}, {"edit_task", edit_task_panel}};
    for (const auto& p : panels) {
        if (!p.panel)
            continue;
        writer.writeStartElement(QStringLiteral("panel"));
        writer.writeAttribute(QStringLiteral("name"), QLatin1String(p.name));
        p.panel->write_xml(&writer);
        writer.writeEndElement();
    }
    if (last_setting)
        last_setting->write_xml(writer);

    writer.writeEndElement();
    writer.writeEndDocument();
    return data;
}

bool GlobalSettings::write_prefs_file(const QString& path)
{
    QString reason;
    if (!save_file_bytes(path, write_prefs_bytes(), &reason)) {
        errors.append(write_failure_text(path, reason));
        settings_log_debug(errors.last());
        return false;
    }
    return true;
}

bool GlobalSettings::save_prefs()
{
    errors.clear();
    try {
        const QString location = get_config_location();
        if (!QFileInfo(location).isDir() && !QDir().mkpath(location)) {
            errors.append(QStringLiteral("Fail to create pref dir"));
            settings_log_debug(errors.last());
            return false;
        }
        const QString path = get_prefs_filepath();
        if (path.isEmpty())
            return true;
        return write_prefs_file(path);
    } catch (const std::exception& e) {
        errors.append(QStringLiteral("Error during pref save : ") + QString::fromUtf8(e.what()));
        settings_log_debug(errors.last());
        return false;
    }
}
