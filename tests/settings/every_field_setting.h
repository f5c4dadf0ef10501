/*
 * Fills a Setting by assigning its members directly, so the values need not agree with each other.
 * set_every_field() writes the plain members itself and leaves the lists to two helpers, which
 * allocate a crop item or a text rule and append it. Because they append, it should be given a
 * fresh set once: a second call would double the lists.
 */
#pragma once
// A parameter set with every stored value away from its default, shared by
// the tests that pin the bytes of preset and queue files.

#include "settings/crop_item.h"
#include "settings/naming_txt_replace.h"
#include "settings/setting.h"

namespace settingstest {

// What v1 to v4 stand for depends on the mode: the origin-and-size item below gets 10, 20, 640,
// 360, the edges item 1, 2, 3, 4. The order of calls is the order in the list.
inline CropItem* add_crop_item(Setting& s, int32_t mode, uint32_t transform, uint32_t v1, uint32_t v2, uint32_t v3,
    uint32_t v4, const QString& name)
{
    auto* item = new CropItem(&s);
    item->mode = mode;
    item->transform = transform;
    item->crop_1 = v1;
    item->crop_2 = v2;
    item->crop_3 = v3;
    item->crop_4 = v4;
    item->name = name;
    s.crop_items.append(item);
    return item;
}

inline void add_txt_replace(SettingNaming& naming, const QString& find, const QString& replace, bool match_case)
{
    auto* rule = new SettingNamingSrcNameTxtReplace(&naming);
    rule->find = find;
    rule->replace = replace;
    rule->match_case = match_case;
    naming.txt_replace.append(rule);
}

// Every key of the `setting` element holds a value other than a fresh set's;
// the floats are exact at six significant digits, so they read back equal.
inline void set_every_field(Setting& s)
{
    // Angle brackets, ampersands and quotes have to be escaped in XML, so a writer or reader that
    // skips this shows up at once.
    s.name = QStringLiteral("Every <&> \"field\"");
    s.vid_enable_video = false;
    s.vid_enable_smart_render = false;
    s.vid_alpha_mode = VideoSetting_CodecAlphaMode_NeverAlpha;
    s.vid_codec_hap = HAPCodec_HAPQ;
    s.vid_hap_quality = VideoSetting_HapQuality_Fast;
    s.vid_enable_snappy = false;
    s.vid_chunks = 64;
    s.vid_chunks_eval_str = QStringLiteral("8*8");
    s.vid_fps_mode = VideoSetting_FpsMode_Custom;
    s.vid_fps_custom = VideoSetting_FpsCustom_23_98;
    // Count - 1 is the last value of an enumeration. Adding a value at its end changes the number
    // stored here, and with it the bytes a test expects.
    s.vid_alpha_conversion = VideoSetting_AlphaConversion_Count - 1;
    s.is_multi_crop = true;
    s.is_auto_crop = true;
    add_crop_item(s, OrvexCropMode_OriginAndSize, 1, 10, 20, 640, 360, QStringLiteral("left <half>"));
    add_crop_item(s, OrvexCropMode_EdgesCrop, 5, 1, 2, 3, 4, QStringLiteral("edges & more"));
    s.vid_crop_to_multiple_4 = true;
    s.vid_crop_scale_to_screen_res = true;
    s.vid_auto_crop_top = false;
    s.vid_auto_crop_left = false;
    s.vid_auto_crop_right = false;
    s.vid_auto_crop_bottom = false;
    s.vid_transform_mode = 3;
    s.vid_scale_mode = ScaleMode_Count - 1;
    s.vid_enable_scale_link_ratio = false;
    s.vid_scale_width = 3840;
    s.vid_scale_width_eval_str = QStringLiteral("1920*2");
    s.vid_scale_height = 7;
    s.vid_scale_height_eval_str = QStringLiteral("7");
    // Above 2147483647, so it survives only where the value is written and parsed as unsigned.
    s.vid_scale_screen_width = 4000000000u;
    s.vid_scale_screen_width_eval_str = QStringLiteral("4e9");
    s.vid_scale_screen_height = 1;
    s.vid_scale_screen_height_eval_str = QStringLiteral("1");
    s.vid_scale_quality = VideoSetting_ScaleQuality_Count - 1;
    s.vid_scale_conform_mult_4 = true;
    s.metadata_tc_mode = MetadataSetting_TcMode_Count - 1;
    s.metadata_tc_force_drop_frame = false;
    s.metadata_start_tc_force = QStringLiteral("01:02:03:04");
    s.metadata_write_crop_box_metadata = false;
    s.aud_enable_audio = false;
    s.aud_frequency = AudioSetting_Frequency_44100;
    s.aud_quantif = AudioSetting_Quantif_32;
    s.aud_gain_mode = AudioSetting_GainMode_Count - 1;
    // The text keeps more digits than the value, so rebuilding one from the other would not match.
    s.aud_set_gain_val = -12.3457f;
    s.aud_set_gain_val_eval_str = QStringLiteral("-12.345678");
    s.aud_true_peak_val = -0.5f;
    s.aud_true_peak_val_eval_str = QStringLiteral("-1/2");
    // Seven digits are one too many for a six-digit general format, which writes 1.5e+06 and so
    // exercises the exponent form.
    s.aud_target_loudness_val = 1.5e+06f;
    s.aud_target_loudness_val_eval_str = QStringLiteral("1500000");
    s.aud_embed_in_hap = false;
    s.aud_write_wav_file = true;
    s.aud_write_multi_mono_file = true;
    s.aud_ignore_silent_track = true;
    s.aud_multi_mono_suffix = AudioSetting_MultiMonoSuffix_Count - 1;
    s.nam_use_video_hap_for_wav = false;
    for (SettingNaming* naming : {s.naming_video_hap, s.naming_audio_wav}) {
        naming->folder_mode = 1;
        naming->keep_folder_hierarchy_mode = Orvex_KeepFolderHierarchyMode_Count - 1;
        naming->nb_src_folders_to_keep_ignore = 3;
        naming->custom_folder = QStringLiteral("/out/\"quoted\" & <odd>");
        naming->naming_mask = QStringLiteral("[src_name]_[crop_name]_x");
        naming->enabled_txt_replace = true;
        naming->space_char_process = Orvex_SpaceCharProcess_Count - 1;
        naming->force_upper_case = true;
        naming->keep_versioning_at_end = true;
        // An empty replacement and, in the next rule, a search for a single space are easily lost
        // when text is trimmed or empty values are dropped.
        add_txt_replace(*naming, QStringLiteral("_v01"), QString(), false);
        add_txt_replace(*naming, QStringLiteral(" "), QStringLiteral("-"), true);
    }
}

} // namespace settingstest
