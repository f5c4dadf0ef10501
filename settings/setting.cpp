#include "settings/setting.h"

#include "media/video_frame.h"
#include "settings/settings_log.h"

#include <QDebug>

Setting::Setting(QObject* parent)
    : QObject(parent)
    , naming_video_hap(new SettingNaming(this))
    , naming_audio_wav(new SettingNaming(this))
{
    naming_video_hap->set_default_video_mask();
    naming_audio_wav->set_default_wav_mask();
}

Setting::Setting(QObject* parent, const Setting& source)
    : QObject(parent)
    , SettingValues(source)
    , naming_video_hap(new SettingNaming(this, *source.naming_video_hap))
    , naming_audio_wav(new SettingNaming(this, *source.naming_audio_wav))
{
    // A copy keeps the gain texts but not those typed for the chunk count
    // and the scale sizes.
    vid_chunks_eval_str.clear();
    vid_scale_width_eval_str.clear();
    vid_scale_height_eval_str.clear();
    vid_scale_screen_width_eval_str.clear();
    vid_scale_screen_height_eval_str.clear();
    for (const CropItem* item : source.crop_items) {
        if (item)
            crop_items.append(new CropItem(this, *item));
    }
}

// Crop items and naming rules are children.
Setting::~Setting()
{
    if (spare_crop_item_ && spare_crop_item_->parent() != this)
        delete spare_crop_item_;
}

bool Setting::is_custom() const
{
    return name.isEmpty();
}

QString Setting::get_display_name() const
{
    return name.isEmpty() ? QStringLiteral("Custom") : name;
}

void Setting::clear_name()
{
    name.clear();
}

void SettingValues::clear_expression_texts()
{
    vid_chunks_eval_str.clear();
    vid_scale_width_eval_str.clear();
    vid_scale_height_eval_str.clear();
    vid_scale_screen_width_eval_str.clear();
    vid_scale_screen_height_eval_str.clear();
    aud_set_gain_val_eval_str.clear();
    aud_true_peak_val_eval_str.clear();
    aud_target_loudness_val_eval_str.clear();
}

namespace {

// The values `is_equal` compares: no expression texts, and no global
// transform in multicrop, where each item carries its own.
SettingValues compared_values(const Setting& s)
{
    SettingValues values = s;
    values.clear_expression_texts();
    if (s.is_multi_crop)
        values.vid_transform_mode = 0;
    return values;
}

} // namespace

bool Setting::is_equal(const Setting& o) const
{
    return compared_values(*this) == compared_values(o) && are_crop_item_lists_equal(crop_items, o.crop_items)
        && naming_video_hap->is_equal(*o.naming_video_hap) && naming_audio_wav->is_equal(*o.naming_audio_wav);
}

uint32_t Setting::get_effective_chunk_count() const
{
    return vid_enable_snappy ? vid_chunks : 1;
}

uint32_t Setting::get_effective_codec(bool src_has_alpha) const
{
    const uint32_t c = vid_codec_hap;
    if (vid_alpha_mode == VideoSetting_CodecAlphaMode_AsChosen)
        return c;
    if (vid_alpha_mode != VideoSetting_CodecAlphaMode_NeverAlpha && src_has_alpha) {
        if (c == HAPCodec_HAP || c == HAPCodec_HAPA)
            return HAPCodec_HAPA;
        if (c == HAPCodec_HAPQ)
            return HAPCodec_HAPQA;
        return c;
    }
    if (c == HAPCodec_HAP || c == HAPCodec_HAPA)
        return HAPCodec_HAP;
    if (c == HAPCodec_HAPQ || c == HAPCodec_HAPQA)
        return HAPCodec_HAPQ;
    return c;
}

uint32_t Setting::get_effective_codec_for_smart_render(uint32_t src_kind, bool src_has_alpha, bool& smart_render) const
{
    const uint32_t r = get_effective_codec(src_has_alpha);
    bool keeps = true;
    switch (src_kind) {
    case VideoFrameDxtData_HAP:
        keeps = r == HAPCodec_HAP || r == HAPCodec_HAPA;
        break;
    case VideoFrameDxtData_HAPA:
        keeps = r == HAPCodec_HAP || r == HAPCodec_HAPA || r == HAPCodec_HAPAlphaOnlyFromAlpha;
        break;
    case VideoFrameDxtData_HAPQ:
        keeps = r == HAPCodec_HAPQ || r == HAPCodec_HAPQA;
        break;
    case VideoFrameDxtData_HAPQA:
        keeps = r == HAPCodec_HAPQ || r == HAPCodec_HAPQA || r == HAPCodec_HAPAlphaOnlyFromAlpha;
        break;
    case VideoFrameDxtData_HAPAlphaOnly:
        keeps = r == HAPCodec_HAPAlphaOnlyFromLuma;
        break;
    case VideoFrameDxtData_HAPR:
        keeps = r == HAPCodec_HAPR && !(src_has_alpha && vid_alpha_mode == VideoSetting_CodecAlphaMode_NeverAlpha);
        break;
    default:
        break;
    }
    if (!keeps)
        smart_render = false;
    return r;
}

bool Setting::is_compatible_with_media(bool has_video, bool has_audio) const
{
    if (has_video)
        return has_audio || vid_enable_video;
    return has_audio && !vid_enable_video;
}

QString Setting::get_aud_frequency_text() const
{
    switch (aud_frequency) {
    case AudioSetting_Frequency_44100: return QStringLiteral("44.1");
    case AudioSetting_Frequency_48000: return QStringLiteral("48");
    default: return QStringLiteral("Invalid freq");
    }
}

QString Setting::get_aud_quantif_text() const
{
    switch (aud_quantif) {
    case AudioSetting_Quantif_16: return QStringLiteral("16Bits LE");
    case AudioSetting_Quantif_24: return QStringLiteral("24Bits LE");
    case AudioSetting_Quantif_32: return QStringLiteral("32Bits LE");
    default: return QStringLiteral("Invalid Quantif");
    }
}

QString Setting::get_fps_interpretation_text() const
{
    if (vid_fps_mode != VideoSetting_FpsMode_Custom)
        return QString();
    const QString rate = fps_custom_text(vid_fps_custom);
    if (rate.isEmpty()) {
        settings_log_debug(QStringLiteral("Invalid custom fps mode"));
        return QString();
    }
    return QStringLiteral("Interpret as : %1 fps").arg(rate);
}

QDebug operator<<(QDebug debug, const Setting& s)
{
    QDebugStateSaver saver(debug);
    QDebug d = debug.nospace().noquote();
    d << " Setting Obj :"
      << "\n name : " << s.name << "\n vid_enable_video : " << s.vid_enable_video
      << "\n vid_enable_smart_render : " << s.vid_enable_smart_render << "\n vid_alpha_mode : " << s.vid_alpha_mode
      << "\n vid_codec_hap : " << s.vid_codec_hap << "\n vid_hap_quality : " << s.vid_hap_quality
      << "\n vid_enable_snappy : " << s.vid_enable_snappy << "\n vid_chunks : " << s.vid_chunks
      << "\n vid_fps_mode : " << s.vid_fps_mode << "\n vid_fps_custom : " << s.vid_fps_custom
      << "\n vid_alpha_conversion : " << alpha_conversion_text(s.vid_alpha_conversion)
      << "\n is_multi_crop : " << s.is_multi_crop << "\n is_auto_crop : " << s.is_auto_crop;
    for (const CropItem* item : s.crop_items) {
        if (item)
            d << "\n Crop Item :" << *item;
    }
    d << "\n vid_crop_to_multiple_4 : " << s.vid_crop_to_multiple_4
      << "\n vid_crop_scale_to_screen_res : " << s.vid_crop_scale_to_screen_res
      << "\n vid_auto_crop_top : " << s.vid_auto_crop_top << "\n vid_auto_crop_left : " << s.vid_auto_crop_left
      << "\n vid_auto_crop_right : " << s.vid_auto_crop_right << "\n vid_auto_crop_bottom : " << s.vid_auto_crop_bottom
      << "\n vid_transform_mode : " << crop_transform_to_key(s.vid_transform_mode)
      << "\n vid_scale_mode : " << s.vid_scale_mode
      << "\n vid_enable_scale_link_ratio : " << s.vid_enable_scale_link_ratio
      << "\n vid_scale_width : " << s.vid_scale_width << "\n vid_scale_height : " << s.vid_scale_height
      << "\n vid_scale_screen_width : " << s.vid_scale_screen_width
      << "\n vid_scale_screen_height : " << s.vid_scale_screen_height
      << "\n vid_scale_quality : " << s.vid_scale_quality << "\n vid_scale_conform_mult_4 : " << s.vid_scale_conform_mult_4
      << "\n metadata_tc_mode : " << s.metadata_tc_mode
      << "\n metadata_tc_force_drop_frame : " << s.metadata_tc_force_drop_frame
      << "\n metadata_start_tc_force : " << s.metadata_start_tc_force
      << "\n metadata_write_crop_box_metadata : " << s.metadata_write_crop_box_metadata
      << "\n aud_enable_audio : " << s.aud_enable_audio << "\n aud_frequency : " << s.aud_frequency
      << "\n aud_quantif : " << s.aud_quantif << "\n aud_gain_mode : " << s.aud_gain_mode
      << "\n aud_set_gain_val : " << s.aud_set_gain_val << "\n aud_true_peak_val : " << s.aud_true_peak_val
      << "\n aud_target_loudness_val : " << s.aud_target_loudness_val
      << "\n aud_embed_in_hap : " << s.aud_embed_in_hap << "\n aud_write_wav_file : " << s.aud_write_wav_file
      << "\n aud_write_multi_mono_file : " << s.aud_write_multi_mono_file
      << "\n aud_ignore_silent_track : " << s.aud_ignore_silent_track
      << "\n aud_multi_mono_suffix : " << s.aud_multi_mono_suffix << "\n naming_video_hap : " << *s.naming_video_hap
      << "\n nam_use_video_hap_for_wav : " << s.nam_use_video_hap_for_wav
      << "\n naming_audio_wav : " << *s.naming_audio_wav;
    return debug;
}
