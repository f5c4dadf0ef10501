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
    , name(source.name)
    , vid_enable_video(source.vid_enable_video)
    , vid_enable_smart_render(source.vid_enable_smart_render)
    , vid_alpha_mode(source.vid_alpha_mode)
    , vid_codec_hap(source.vid_codec_hap)
    , vid_hap_quality(source.vid_hap_quality)
    , vid_enable_snappy(source.vid_enable_snappy)
    , vid_chunks(source.vid_chunks)
    , vid_fps_mode(source.vid_fps_mode)
    , vid_fps_custom(source.vid_fps_custom)
    , vid_alpha_conversion(source.vid_alpha_conversion)
    , is_multi_crop(source.is_multi_crop)
    , is_auto_crop(source.is_auto_crop)
    , vid_crop_to_multiple_4(source.vid_crop_to_multiple_4)
    , vid_crop_scale_to_screen_res(source.vid_crop_scale_to_screen_res)
    , vid_auto_crop_top(source.vid_auto_crop_top)
    , vid_auto_crop_left(source.vid_auto_crop_left)
    , vid_auto_crop_right(source.vid_auto_crop_right)
    , vid_auto_crop_bottom(source.vid_auto_crop_bottom)
    , vid_transform_mode(source.vid_transform_mode)
    , vid_scale_mode(source.vid_scale_mode)
    , vid_enable_scale_link_ratio(source.vid_enable_scale_link_ratio)
    , vid_scale_width(source.vid_scale_width)
    , vid_scale_height(source.vid_scale_height)
    , vid_scale_screen_width(source.vid_scale_screen_width)
    , vid_scale_screen_height(source.vid_scale_screen_height)
    , vid_scale_quality(source.vid_scale_quality)
    , vid_scale_conform_mult_4(source.vid_scale_conform_mult_4)
    , metadata_tc_mode(source.metadata_tc_mode)
    , metadata_tc_force_drop_frame(source.metadata_tc_force_drop_frame)
    , metadata_start_tc_force(source.metadata_start_tc_force)
    , metadata_write_crop_box_metadata(source.metadata_write_crop_box_metadata)
    , aud_enable_audio(source.aud_enable_audio)
    , aud_frequency(source.aud_frequency)
    , aud_quantif(source.aud_quantif)
    , aud_gain_mode(source.aud_gain_mode)
    , aud_set_gain_val(source.aud_set_gain_val)
    , aud_set_gain_val_eval_str(source.aud_set_gain_val_eval_str)
    , aud_true_peak_val(source.aud_true_peak_val)
    , aud_true_peak_val_eval_str(source.aud_true_peak_val_eval_str)
    , aud_target_loudness_val(source.aud_target_loudness_val)
    , aud_target_loudness_val_eval_str(source.aud_target_loudness_val_eval_str)
    , aud_embed_in_hap(source.aud_embed_in_hap)
    , aud_write_wav_file(source.aud_write_wav_file)
    , aud_write_multi_mono_file(source.aud_write_multi_mono_file)
    , aud_ignore_silent_track(source.aud_ignore_silent_track)
    , aud_multi_mono_suffix(source.aud_multi_mono_suffix)
    , naming_video_hap(new SettingNaming(this, *source.naming_video_hap))
    , nam_use_video_hap_for_wav(source.nam_use_video_hap_for_wav)
    , naming_audio_wav(new SettingNaming(this, *source.naming_audio_wav))
{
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

bool Setting::is_equal(const Setting& o) const
{
    return name == o.name && vid_enable_video == o.vid_enable_video
        && vid_enable_smart_render == o.vid_enable_smart_render && vid_alpha_mode == o.vid_alpha_mode
        && vid_codec_hap == o.vid_codec_hap && vid_hap_quality == o.vid_hap_quality
        && vid_enable_snappy == o.vid_enable_snappy && vid_chunks == o.vid_chunks && vid_fps_mode == o.vid_fps_mode
        && vid_fps_custom == o.vid_fps_custom && vid_alpha_conversion == o.vid_alpha_conversion
        && is_multi_crop == o.is_multi_crop && is_auto_crop == o.is_auto_crop
        && are_crop_item_lists_equal(crop_items, o.crop_items) && vid_crop_to_multiple_4 == o.vid_crop_to_multiple_4
        && vid_crop_scale_to_screen_res == o.vid_crop_scale_to_screen_res
        && vid_auto_crop_top == o.vid_auto_crop_top && vid_auto_crop_left == o.vid_auto_crop_left
        && vid_auto_crop_right == o.vid_auto_crop_right && vid_auto_crop_bottom == o.vid_auto_crop_bottom
        && (is_multi_crop || vid_transform_mode == o.vid_transform_mode) && vid_scale_mode == o.vid_scale_mode
        && vid_enable_scale_link_ratio == o.vid_enable_scale_link_ratio && vid_scale_width == o.vid_scale_width
        && vid_scale_height == o.vid_scale_height && vid_scale_screen_width == o.vid_scale_screen_width
        && vid_scale_screen_height == o.vid_scale_screen_height && vid_scale_quality == o.vid_scale_quality
        && vid_scale_conform_mult_4 == o.vid_scale_conform_mult_4 && metadata_tc_mode == o.metadata_tc_mode
        && metadata_tc_force_drop_frame == o.metadata_tc_force_drop_frame
        && metadata_start_tc_force == o.metadata_start_tc_force
        && metadata_write_crop_box_metadata == o.metadata_write_crop_box_metadata
        && aud_enable_audio == o.aud_enable_audio && aud_frequency == o.aud_frequency
        && aud_quantif == o.aud_quantif && aud_gain_mode == o.aud_gain_mode
        && aud_set_gain_val == o.aud_set_gain_val && aud_true_peak_val == o.aud_true_peak_val
        && aud_target_loudness_val == o.aud_target_loudness_val && aud_embed_in_hap == o.aud_embed_in_hap
        && aud_write_wav_file == o.aud_write_wav_file && aud_write_multi_mono_file == o.aud_write_multi_mono_file
        && aud_ignore_silent_track == o.aud_ignore_silent_track && aud_multi_mono_suffix == o.aud_multi_mono_suffix
        && naming_video_hap->is_equal(*o.naming_video_hap)
        && nam_use_video_hap_for_wav == o.nam_use_video_hap_for_wav
        && naming_audio_wav->is_equal(*o.naming_audio_wav);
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
