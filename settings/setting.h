#pragma once
// One parameter set: every parameter of a conversion, from the codec to the
// naming of the output files. Serves as a preset (named), as a task's own
// copy (a cleared name makes it custom), as the last used set of the
// preferences and as the command line's set.
//
// The values are public members named after their keys in stored files.
// Expression texts (`*_eval_str`) keep the arithmetic typed for the numeric
// value before them; they are never saved or compared.

#include "settings/crop_item.h"
#include "settings/setting_enums.h"
#include "settings/setting_naming.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class NamingData;
class QDebug;
class QXmlStreamAttributes;
class QXmlStreamReader;
class QXmlStreamWriter;

// A name that can be a preset file's base name inside the presets folder:
// not empty, not "." or "..", not starting with ".", without "/", "\\" or
// NUL, and at most 200 bytes in UTF-8. Names read from files are checked
// with it before they become paths.
bool is_valid_preset_name(const QString& name);

// The plain values of a parameter set, every one a copyable value, so that
// copying and comparing need no list of members. The crop items and the two
// naming rules are objects of their own and stay in `Setting`. Every member
// has its row in the table of fields (settings/setting_fields.h), which
// says how it is stored, edited and shown.
struct SettingValues {
    QString name; // empty: a custom parameter set
    bool vid_enable_video = true;
    bool vid_enable_smart_render = true;
    uint32_t vid_alpha_mode = VideoSetting_CodecAlphaMode_FollowSource; // VideoSetting_CodecAlphaMode
    uint32_t vid_codec_hap = HAPCodec_HAP;                               // HAPCodec
    uint32_t vid_hap_quality = VideoSetting_HapQuality_Normal;           // VideoSetting_HapQuality
    bool vid_enable_snappy = true;
    uint32_t vid_chunks = 8; // 1 to 64
    QString vid_chunks_eval_str;
    uint32_t vid_fps_mode = VideoSetting_FpsMode_SameAsSource;       // VideoSetting_FpsMode
    uint32_t vid_fps_custom = VideoSetting_FpsCustom_25;             // VideoSetting_FpsCustom
    uint32_t vid_alpha_conversion = VideoSetting_AlphaConversion_SameAsSource; // VideoSetting_AlphaConversion
    bool is_multi_crop = false;
    bool is_auto_crop = false;
    bool vid_crop_to_multiple_4 = false;
    bool vid_crop_scale_to_screen_res = false;
    bool vid_auto_crop_top = true;
    bool vid_auto_crop_left = true;
    bool vid_auto_crop_right = true;
    bool vid_auto_crop_bottom = true;
    uint32_t vid_transform_mode = 0; // filters::RotateFlipMode, of a single-crop output
    int32_t vid_scale_mode = ScaleMode_MatchSource; // ScaleMode
    bool vid_enable_scale_link_ratio = true;
    uint32_t vid_scale_width = 1920;
    QString vid_scale_width_eval_str;
    uint32_t vid_scale_height = 1080;
    QString vid_scale_height_eval_str;
    uint32_t vid_scale_screen_width = 1280;
    QString vid_scale_screen_width_eval_str;
    uint32_t vid_scale_screen_height = 720;
    QString vid_scale_screen_height_eval_str;
    uint32_t vid_scale_quality = VideoSetting_ScaleQuality_Fast; // VideoSetting_ScaleQuality
    bool vid_scale_conform_mult_4 = false;
    uint32_t metadata_tc_mode = MetadataSetting_TcMode_Never; // MetadataSetting_TcMode
    bool metadata_tc_force_drop_frame = true;
    QString metadata_start_tc_force = QStringLiteral("00:00:00:00");
    bool metadata_write_crop_box_metadata = true;
    bool aud_enable_audio = true;
    uint32_t aud_frequency = AudioSetting_Frequency_48000; // AudioSetting_Frequency
    uint32_t aud_quantif = AudioSetting_Quantif_16;        // AudioSetting_Quantif
    uint32_t aud_gain_mode = AudioSetting_GainMode_None;   // AudioSetting_GainMode
    float aud_set_gain_val = 0.0f; // dB
    QString aud_set_gain_val_eval_str;
    float aud_true_peak_val = -2.0f; // dBTP
    QString aud_true_peak_val_eval_str;
    float aud_target_loudness_val = -23.0f; // LUFS
    QString aud_target_loudness_val_eval_str;
    bool aud_embed_in_hap = true;
    bool aud_write_wav_file = false;
    bool aud_write_multi_mono_file = false;
    bool aud_ignore_silent_track = false;
    uint32_t aud_multi_mono_suffix = AudioSetting_MultiMonoSuffix_ChannelNames; // AudioSetting_MultiMonoSuffix
    bool nam_use_video_hap_for_wav = true;

    bool operator==(const SettingValues&) const = default;
    // Empties the expression texts, which are never saved or compared.
    void clear_expression_texts();
};

class Setting : public QObject, public SettingValues {
    Q_OBJECT
public:
    explicit Setting(QObject* parent = nullptr);
    // Copies every value, the crop items and both naming rules. The gain
    // expression texts are copied; those of vid_chunks and of the four scale
    // sizes start empty.
    Setting(QObject* parent, const Setting& source);
    ~Setting() override;

    QList<CropItem*> crop_items; // children; see the crop selection below
    SettingNaming* naming_video_hap = nullptr; // owned, mask "[src_name]_[codec]"
    SettingNaming* naming_audio_wav = nullptr; // owned, mask "[src_name]"

    // Identity and display.
    bool is_custom() const;
    QString get_display_name() const; // the name, or "Custom"
    void clear_name();
    // Every value and the name equal; the transform only outside multicrop
    // (each multicrop item carries its own); expression texts ignored.
    bool is_equal(const Setting& other) const;

    // Derived values.
    uint32_t get_effective_chunk_count() const;
    uint32_t get_effective_codec(bool src_has_alpha) const;
    // Why HAP frames of `src_kind` (VideoFrameDataKind) cannot be copied or
    // converted into the effective codec without encoding (the conversion
    // table's refusal, filters/hap_conversion_table.h); null when they can
    // and for a source that is not HAP.
    const char* smart_render_refusal(uint32_t src_kind, bool src_has_alpha) const;
    // The effective codec; clears `smart_render` when smart_render_refusal
    // refuses. Never sets it.
    uint32_t get_effective_codec_for_smart_render(uint32_t src_kind, bool src_has_alpha, bool& smart_render) const;
    bool is_compatible_with_media(bool has_video, bool has_audio) const;
    QString get_aud_frequency_text() const;
    QString get_aud_quantif_text() const;
    QString get_fps_interpretation_text() const;

    // Factory presets: each sets the name and the few values that make the
    // preset, nothing else.
    void set_factory_hap_fast();
    void set_factory_hap_normal();
    void set_factory_hap_slow();
    void set_factory_hapq_fast();
    void set_factory_hapq_normal();
    void set_factory_hapq_slow();
    void set_factory_hap_alpha_only_from_luma();
    void set_factory_hap_alpha_only_from_alpha();
    void set_factory_hapr_fast();
    void set_factory_wav_16b_48khz();

    // Crop selection. Outside multicrop only the first item counts.
    uint32_t get_effective_crop_mode() const; // CropModeEffective
    // The list, or, when it is empty, a list of one default item that is not
    // added to the parameter set (the same spare item each time, reset).
    QList<CropItem*> get_crop_items() const;
    CropItem* get_first_crop_item() const;
    // The items a conversion crops with; a single item is marked selected.
    QList<CropItem*> get_crop_items_to_apply() const;
    uint32_t get_crop_left() const;
    uint32_t get_crop_top() const;
    uint32_t get_crop_right() const;
    uint32_t get_crop_width() const;
    uint32_t get_crop_bottom() const;
    uint32_t get_crop_height() const;
    QString get_crop_left_eval_str() const;
    QString get_crop_top_eval_str() const;
    QString get_crop_right_eval_str() const;
    QString get_crop_bottom_eval_str() const;
    bool has_any_transform() const;
    bool crop_disables_custom_scaling() const;

    void ensure_single_crop_item();
    void set_crop_mode(uint32_t mode); // CropModeEffective
    bool set_multicrop_items(const QList<CropItem*>& items);
    void apply_crop_edges_to_selected_item(const CropItem& edges, uint32_t src_width, uint32_t src_height);

    // Setters of the first item's values; each refuses (false, logged) when
    // the effective crop mode does not allow it.
    bool set_crop_left(uint32_t value);
    bool set_crop_left_eval_str(const QString& text);
    bool set_crop_top(uint32_t value);
    bool set_crop_top_eval_str(const QString& text);
    bool set_crop_right(uint32_t value);
    bool set_crop_right_eval_str(const QString& text);
    bool set_crop_bottom(uint32_t value);
    bool set_crop_bottom_eval_str(const QString& text);
    bool set_crop_width(uint32_t value);
    bool set_crop_width_eval_str(const QString& text);
    bool set_crop_height(uint32_t value);
    bool set_crop_height_eval_str(const QString& text);
    bool set_crop_screen_width(uint32_t value);
    bool set_crop_screen_width_eval_str(const QString& text);
    bool set_crop_screen_height(uint32_t value);
    bool set_crop_screen_height_eval_str(const QString& text);

    // Output folders and base names of one output.
    QString get_video_hap_output_folder(const NamingData& data) const;
    QString get_video_hap_output_name(const NamingData& data) const;
    QString get_wav_output_folder(const NamingData& data, const QString& hap_output_path) const;
    QStringList get_wav_output_names(const NamingData& data, const QString& hap_output_path) const;

    // The `setting` element, start and end included.
    void write_xml(QXmlStreamWriter& writer) const;
    // One `params` element: applies its key; bad values are logged and
    // leave the value as it was (or at the key's default).
    void read_xml_params(const QXmlStreamAttributes& attributes);
    // One `CropItem` element, appended when its size is valid.
    void add_crop_item_from_xml(const QXmlStreamAttributes& attributes);
    // With `reader` on the start of a `setting` element: reads its children
    // up to and including its end tag. False on an XML error (left in the
    // reader); the values read before it stay.
    bool read_xml(QXmlStreamReader& reader);
    // A whole preset document: the children of its one `setting` element
    // (and any stray `params` around it). False with `error` on an XML
    // error or on a second `setting` element (a presets export file, which
    // is not one preset).
    bool read_preset_xml(QXmlStreamReader& reader, QString& error);

    // Preset file of this parameter set in `presets_folder`: the folder and
    // the name with ".xml", cleaned; empty when the folder is empty or the
    // name is not a valid preset name.
    QString get_preset_filepath(const QString& presets_folder) const;
    bool preset_file_exists(const QString& presets_folder) const;
    // Writes (replaces) the preset file. False with the reason in `error`
    // (when given): unnamed, invalid path, or the write failed.
    bool save_preset_file(const QString& presets_folder, QString* error = nullptr) const;
    // Loads one preset file into a fresh parameter set; the `name` inside
    // the file wins over the file's base name.
    bool load_preset_file(const QString& path);
    // Removes the preset file; true when it is gone or the set is unnamed.
    bool delete_preset_file(const QString& presets_folder) const;

private:
    CropItem* new_crop_item();
    bool set_first_item_value(uint32_t allowed_modes, const char* refusal, uint32_t CropItem::*value, uint32_t v);
    bool set_first_item_text(uint32_t allowed_modes, const char* refusal, QString CropItem::*text, const QString& t);

    mutable CropItem* spare_crop_item_ = nullptr; // handed out while the list is empty
};

QDebug operator<<(QDebug debug, const Setting& setting);
