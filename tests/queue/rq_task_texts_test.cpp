/*
 * Checks the text lines a render task shows for its video, crop and audio output. Each test builds
 * an RqTask on a small generated movie, applies a Setting and compares the returned lines with
 * literal strings. Results that a real run would measure, such as crop borders and audio gain, are
 * injected through setters, so no render is started. A task's lines follow the last setting
 * applied and the results set after it, so the order of those calls matters.
 */
#include "queue/rq_task.h"

#include "settings/setting.h"
#include "tests/qstring_print.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace moviesources;

// Scaled to 1920x1080 so that the first line does not depend on the source.
void full_hd_hap_normal(Setting& s)
{
    // Smart rendering has to be off here: a smart-rendered task can leave the quality out of its
    // line, as SmartRenderedHapQShowsNoQuality shows.
    s.vid_enable_smart_render = false;
    s.vid_codec_hap = HAPCodec_HAP;
    s.vid_hap_quality = VideoSetting_HapQuality_Normal;
    s.vid_scale_mode = ScaleMode_Custom;
    s.vid_scale_width = 1920;
    s.vid_scale_height = 1080;
}

TEST(RqTaskTexts, VideoAndCropLines)
{
    REQUIRE_TOOLS("ffmpeg");
    const struct {
        const char* what;
        std::function<void(Setting&)> edit;
        // An empty string or list here means "not checked" rather than "expected to be empty".
        QString first_video_line;
        QStringList crop_lines;
    } cases[] = {
        {"no snappy", [](Setting& s) { full_hd_hap_normal(s); s.vid_enable_snappy = false; },
            "1920x1080 px, HAP (Normal), No snappy", {}},
        {"8 chunks", [](Setting& s) { full_hd_hap_normal(s); s.vid_chunks = 8; },
            "1920x1080 px, HAP (Normal), 8 chunks", {}},
        {"7 chunks fit as 6", [](Setting& s) { full_hd_hap_normal(s); s.vid_chunks = 7; },
            "1920x1080 px, HAP (Normal), 6 chunks", {}},
        {"1 chunk", [](Setting& s) { full_hd_hap_normal(s); s.vid_chunks = 1; s.vid_codec_hap = HAPCodec_HAPQ;
            s.vid_hap_quality = VideoSetting_HapQuality_Fast; }, "1920x1080 px, HAPQ (Fast), 1 chunk", {}},
        {"autocrop without result", [](Setting& s) {
             s.set_crop_mode(CropModeEffective_Autocrop);
             // With top and right switched off, the crop line names just the remaining edges, left
             // and bottom.
             s.vid_auto_crop_top = false;
             s.vid_auto_crop_right = false;
             s.vid_enable_smart_render = false;
             s.vid_hap_quality = VideoSetting_HapQuality_Slow;
         }, "64x48 px, HAP (Slow), 8 chunks", {"Autocrop : Left / Bottom"}},
        {"autocrop without edges", [](Setting& s) {
             s.set_crop_mode(CropModeEffective_Autocrop);
             s.vid_auto_crop_top = s.vid_auto_crop_left = s.vid_auto_crop_right = s.vid_auto_crop_bottom = false;
         }, "", {"No autocrop"}},
        {"alpha only has no quality", [](Setting& s) { full_hd_hap_normal(s);
            // The helper has set Normal quality, yet the expected text carries none for this
            // codec.
            s.vid_codec_hap = HAPCodec_HAPAlphaOnlyFromLuma; s.vid_enable_snappy = false; },
            "1920x1080 px, HAP AlphaOnly From Luma, No snappy", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh task and Setting for each case keep one edit from leaking into the next.
        RqTask task(nullptr, prores_pcm(), nullptr);
        Setting s;
        c.edit(s);
        task.apply_setting(s);
        const QStringList video = task.get_video_info_lines();
        // Calling first() on an empty list is invalid, so the test stops here instead.
        ASSERT_FALSE(video.isEmpty());
        if (!c.first_video_line.isEmpty()) {
            EXPECT_EQ(video.first(), c.first_video_line);
        }
        if (!c.crop_lines.isEmpty()) {
            EXPECT_EQ(task.get_crop_info_lines(), c.crop_lines);
        }
    }
}

TEST(RqTaskTexts, AutocropResultAndMulticropLines)
{
    REQUIRE_TOOLS("ffmpeg");
    // Borders are found in the alpha channel: a source with alpha.
    RqTask task(nullptr, hap("hap_alpha"), nullptr);
    Setting s;
    s.vid_enable_smart_render = false;
    s.set_crop_mode(CropModeEffective_Autocrop);
    task.apply_setting(s);
    task.state = RqTaskState_Done;
    // The arguments go top, left, right, bottom. Left 4 and right 6 take 10 off the width, top 2
    // and bottom 8 take 10 off the height, so 64x48 becomes 54x38.
    task.set_auto_crop_result(2, 4, 6, 8);
    QStringList lines = task.get_crop_info_lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Autocrop : ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("Left : 4px")) << lines[0].toStdString();
    EXPECT_TRUE(task.get_video_info_lines().first().startsWith("54x38 px, ")) << task.get_video_info_lines().first().toStdString();
    // Zero on all four sides is a result that found nothing to crop, worded differently from "No
    // autocrop", which means that no edge was enabled.
    task.set_auto_crop_result(0, 0, 0, 0);
    EXPECT_EQ(task.get_crop_info_lines(), QStringList{"Autocrop : No possible crop"});

    Setting multi;
    multi.set_crop_mode(CropModeEffective_Multicrop);
    task.apply_setting(multi);
    lines = task.get_crop_info_lines();
    // Compared with the setting's own items, so the test does not depend on how many there are by
    // default.
    EXPECT_EQ(lines.size(), multi.get_crop_items().size());
    EXPECT_TRUE(task.get_video_info_lines().first().startsWith("Multicrop, HAP"));
}

TEST(RqTaskTexts, SmartRenderedHapQShowsNoQuality)
{
    REQUIRE_TOOLS("ffmpeg");
    RqTask task(nullptr, hap("hap_q"), nullptr);
    Setting s;
    s.vid_codec_hap = HAPCodec_HAPQ;
    s.vid_enable_smart_render = true;
    task.apply_setting(s);
    // Without this check, a task that fell back to a normal encode would fail below with no
    // reason; the note tells why.
    ASSERT_TRUE(task.is_smart_render()) << task.smart_render_note.toStdString();
    EXPECT_TRUE(task.get_video_info_lines().first().startsWith("64x48 px, HAPQ, ")) << task.get_video_info_lines().first().toStdString();
}

TEST(RqTaskTexts, AudioLines)
{
    REQUIRE_TOOLS("ffmpeg");
    {
        RqTask task(nullptr, hap(), nullptr);
        EXPECT_EQ(task.get_audio_info_lines(), QStringList{"No audio out"});
    }
    RqTask task(nullptr, prores_pcm(), nullptr);
    Setting s;
    s.aud_gain_mode = AudioSetting_GainMode_TruePeak;
    s.aud_true_peak_val = -2.0f;
    task.apply_setting(s);
    EXPECT_EQ(task.get_audio_info_lines(), (QStringList{"Test silent audio track(s)", "Stereo ; 48Khz 16Bits LE",
        "True Peak Normalization : -2.00 DbTP"}));
    // Once results are in, the line announcing the silence test goes and the measured gain is
    // added at the end, with an explicit plus sign.
    task.set_audio_analysis_results(false, 1.5);
    EXPECT_EQ(task.get_audio_info_lines(), (QStringList{"Stereo ; 48Khz 16Bits LE",
        "True Peak Normalization : -2.00 DbTP", "Normalization gain : +1.50 dB"}));

    // The same Setting is reused, so the true peak of -2.0 set earlier returns as the maximum in
    // the loudness line.
    s.aud_gain_mode = AudioSetting_GainMode_Loudness;
    s.aud_target_loudness_val = -23.0f;
    task.apply_setting(s);
    task.set_audio_analysis_results(false, -0.25);
    EXPECT_EQ(task.get_audio_info_lines(), (QStringList{"Stereo ; 48Khz 16Bits LE",
        "Loudness Normalization : -23.00 LUFS (Max True Peak : -2.00 DbTP)", "Normalization gain : -0.25 dB"}));

    s.aud_ignore_silent_track = true;
    task.apply_setting(s);
    // Silence found while the ignore option is on replaces the format, normalization and gain
    // lines with a single one.
    task.set_audio_analysis_results(true, 0.0);
    EXPECT_EQ(task.get_audio_info_lines(), QStringList{"Silent audio track(s) ignored"});
}

} // namespace
