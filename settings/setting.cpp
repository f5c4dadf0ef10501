/*
 * Builds, copies, compares, derives from and prints a parameter set. The plain values sit in the
 * SettingValues base, so copying and comparing handle them as one block, while the crop items and
 * the two naming rules are child objects that each of these operations treats separately. The
 * codec questions build on each other: the effective codec follows from the chosen codec, the
 * alpha mode and the source, and the smart render answers start from that result. Printing walks
 * the table of fields instead of naming members here.
 */
#include "settings/setting.h"
#include "filters/hap_conversion_table.h"

#include "media/hap_codec_choice.h"
#include "media/video_frame.h"
#include "settings/setting_fields.h"
#include "settings/settings_log.h"

#include <QDebug>

#include <type_traits>
#include <variant>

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
    // Each item is cloned with this set as its parent, so neither set's edits or destruction reach
    // the other's items. Null entries are dropped, and the spare item is not carried over.
    for (const CropItem* item : source.crop_items) {
        if (item)
            crop_items.append(new CropItem(this, *item));
    }
}

// Crop items and naming rules are children.
Setting::~Setting()
{
    // A spare item that is a child is deleted by QObject with the other children; one with another
    // parent, or none, has to go here.
    if (spare_crop_item_ && spare_crop_item_->parent() != this)
        delete spare_crop_item_;
}

bool Setting::is_custom() const
{
    return name.isEmpty();
}

// A preset may itself be named "Custom", so is_custom, not this text, tells the two apart.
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
    // Takes only the SettingValues part, so the changes below touch a copy and never the set being
    // compared.
    SettingValues values = s;
    values.clear_expression_texts();
    // Two multicrop sets with modes 0 and 3 therefore compare equal here.
    if (s.is_multi_crop)
        values.vid_transform_mode = 0;
    return values;
}

} // namespace

bool Setting::is_equal(const Setting& o) const
{
    // The name is among the values, so a preset and its renamed or unnamed copy differ.
    return compared_values(*this) == compared_values(o) && are_crop_item_lists_equal(crop_items, o.crop_items)
        && naming_video_hap->is_equal(*o.naming_video_hap) && naming_audio_wav->is_equal(*o.naming_audio_wav);
}

uint32_t Setting::get_effective_chunk_count() const
{
    // With 8 chunks stored and snappy off the result is 1; the stored 8 stays for when snappy is
    // turned on again.
    return vid_enable_snappy ? vid_chunks : 1;
}

uint32_t Setting::get_effective_codec(bool src_has_alpha) const
{
    const HapCodecChoice* choice = hap_codec_choice(vid_codec_hap);
    // A codec without an entry in the choices is returned unchanged, whatever the alpha mode.
    if (!choice || vid_alpha_mode == VideoSetting_CodecAlphaMode_AsChosen)
        return vid_codec_hap;
    if (vid_alpha_mode != VideoSetting_CodecAlphaMode_NeverAlpha && src_has_alpha)
        return choice->with_alpha;
    return choice->without_alpha;
}

const char* Setting::smart_render_refusal(uint32_t src_kind, bool src_has_alpha) const
{
    const uint32_t r = get_effective_codec(src_has_alpha);
    // A HAP R copy keeps the alpha that "No alpha" removes.
    if (src_kind == VideoFrameDxtData_HAPR && r == HAPCodec_HAPR && src_has_alpha &&
        vid_alpha_mode == VideoSetting_CodecAlphaMode_NeverAlpha)
        return filters::hap_conversion_unsupported_text(HapFrameCodec_HapR);
    return filters::hap_smart_render_refusal_of_kind(src_kind, r);
}

uint32_t Setting::get_effective_codec_for_smart_render(uint32_t src_kind, bool src_has_alpha, bool& smart_render) const
{
    // The flag is only ever cleared, so the caller sets it beforehand; the codec returned is the
    // same whether or not copying is refused.
    if (smart_render_refusal(src_kind, src_has_alpha))
        smart_render = false;
    return get_effective_codec(src_has_alpha);
}

// A source with both streams always fits, video alone needs video enabled, audio alone needs it
// disabled, and a source with neither never fits.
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

// Empty both when no custom rate applies and when the custom rate is unknown; only the second is
// logged.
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
    // Copies of a QDebug share one stream, so nospace and noquote also change the caller's; the
    // saver restores its format on return.
    QDebugStateSaver saver(debug);
    QDebug d = debug.nospace().noquote();
    d << " Setting Obj :";
    for (const SettingField& field : setting_fields()) {
        if (!field.is_written())
            continue;
        d << "\n " << field.key << " : ";
        std::visit(
            [&](auto member) {
                // Only uint32_t fields can have a function that turns the number into text. The
                // return below leaves just the lambda, so the follower of the field is still
                // printed.
                if constexpr (std::is_same_v<decltype(member), uint32_t SettingValues::*>) {
                    if (field.storage.shown) {
                        d << field.storage.shown(s.*member);
                        return;
                    }
                }
                d << s.*member;
            },
            field.member);
        switch (setting_field_follower(field)) {
        case FieldFollower::Nothing:
            break;
        case FieldFollower::CropItems:
            for (const CropItem* item : s.crop_items) {
                if (item)
                    d << "\n Crop Item :" << *item;
            }
            break;
        case FieldFollower::VideoNaming:
            d << "\n naming_video_hap : " << *s.naming_video_hap;
            break;
        case FieldFollower::AudioNaming:
            d << "\n naming_audio_wav : " << *s.naming_audio_wav;
            break;
        }
    }
    return debug;
}
