// The ten presets the program ships. On a fresh parameter set every value
// not set here keeps its factory default (codec HAP with the alpha variant
// for sources with alpha, 48 kHz 16-bit audio embedded in the movie).

#include "settings/setting.h"

namespace {

// The "(A)" presets keep the codec of the set: HAP or HAP Q chooses its
// alpha variant from the source.
constexpr uint32_t kKeepCodec = UINT32_MAX;

void set_video_preset(Setting& s, const char* name, uint32_t codec, uint32_t quality)
{
    s.name = QString::fromLatin1(name);
    if (codec != kKeepCodec)
        s.vid_codec_hap = codec;
    s.vid_hap_quality = quality;
}

} // namespace

void Setting::set_factory_hap_fast()
{
    set_video_preset(*this, "HAP(A) Fast", kKeepCodec, VideoSetting_HapQuality_Fast);
}

void Setting::set_factory_hap_normal()
{
    set_video_preset(*this, "HAP(A) Normal", kKeepCodec, VideoSetting_HapQuality_Normal);
}

void Setting::set_factory_hap_slow()
{
    set_video_preset(*this, "HAP(A) Slow", kKeepCodec, VideoSetting_HapQuality_Slow);
}

void Setting::set_factory_hapq_fast()
{
    set_video_preset(*this, "HAPQ(A) Fast", HAPCodec_HAPQ, VideoSetting_HapQuality_Fast);
}

void Setting::set_factory_hapq_normal()
{
    set_video_preset(*this, "HAPQ(A) Normal", HAPCodec_HAPQ, VideoSetting_HapQuality_Normal);
}

void Setting::set_factory_hapq_slow()
{
    set_video_preset(*this, "HAPQ(A) Slow", HAPCodec_HAPQ, VideoSetting_HapQuality_Slow);
}

void Setting::set_factory_hap_alpha_only_from_luma()
{
    set_video_preset(*this, "HAP Alpha Only From Luma", HAPCodec_HAPAlphaOnlyFromLuma, VideoSetting_HapQuality_Normal);
}

void Setting::set_factory_hap_alpha_only_from_alpha()
{
    set_video_preset(*this, "HAP Alpha Only From Alpha", HAPCodec_HAPAlphaOnlyFromAlpha,
                     VideoSetting_HapQuality_Normal);
}

void Setting::set_factory_hapr_fast()
{
    set_video_preset(*this, "HAPR Fast", HAPCodec_HAPR, VideoSetting_HapQuality_Fast);
}

void Setting::set_factory_wav_16b_48khz()
{
    name = QStringLiteral("Wav 16b 48Khz");
    vid_enable_video = false;
    aud_enable_audio = true;
    aud_embed_in_hap = false;
    aud_write_wav_file = true;
    nam_use_video_hap_for_wav = false;
}
