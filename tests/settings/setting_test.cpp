/*
 * Checks the parameter set itself: its defaults, the values derived from them, copying,
 * comparison, display texts and the numbers stored for its enumerations. Copying and comparing are
 * tested from one shared list of changes, each altering a single value, so a field missed by
 * either can be traced by its label. That list edits the first crop item, so a crop mode must be
 * set before it is applied. The codec tests cover the output codec and whether the source data can
 * be reused without encoding.
 */
#include "settings/setting.h"

#include "media/video_frame.h"
#include "settings_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using settingstest::LogCapture;

TEST(Setting, Defaults)
{
    Setting s;
    // A parameter set without a name counts as custom and is shown as "Custom"; giving it a name
    // and clearing the name again moves it between the two states.
    EXPECT_TRUE(s.is_custom());
    EXPECT_EQ(s.get_display_name(), "Custom");
    EXPECT_TRUE(s.crop_items.isEmpty());
    EXPECT_EQ(s.naming_video_hap->naming_mask, "[src_name]_[codec]");
    EXPECT_EQ(s.naming_audio_wav->naming_mask, "[src_name]");
    // The naming rule is a QObject child of its parameter set, which therefore deletes it.
    EXPECT_EQ(s.naming_video_hap->parent(), &s);
    EXPECT_EQ(s.metadata_start_tc_force, "00:00:00:00");
    EXPECT_EQ(s.aud_true_peak_val, -2.0f);
    EXPECT_EQ(s.aud_target_loudness_val, -23.0f);
    EXPECT_EQ(s.vid_codec_hap, uint32_t(HAPCodec_HAP));
    EXPECT_EQ(s.vid_hap_quality, uint32_t(VideoSetting_HapQuality_Normal));
    EXPECT_EQ(s.vid_chunks, 8u);
    EXPECT_EQ(s.vid_fps_custom, uint32_t(VideoSetting_FpsCustom_25));
    EXPECT_EQ(s.vid_scale_width, 1920u);
    EXPECT_EQ(s.vid_scale_height, 1080u);
    EXPECT_EQ(s.vid_scale_screen_width, 1280u);
    EXPECT_EQ(s.vid_scale_screen_height, 720u);
    EXPECT_EQ(s.aud_frequency, uint32_t(AudioSetting_Frequency_48000));
    EXPECT_TRUE(s.vid_enable_video && s.vid_enable_smart_render && s.vid_enable_snappy && s.aud_enable_audio);
    EXPECT_TRUE(s.metadata_tc_force_drop_frame && s.metadata_write_crop_box_metadata);
    EXPECT_TRUE(s.aud_embed_in_hap && s.nam_use_video_hap_for_wav && s.vid_enable_scale_link_ratio);
    EXPECT_TRUE(s.vid_auto_crop_top && s.vid_auto_crop_left && s.vid_auto_crop_right && s.vid_auto_crop_bottom);
    EXPECT_FALSE(s.aud_write_wav_file || s.aud_write_multi_mono_file || s.aud_ignore_silent_track);
    EXPECT_FALSE(s.is_multi_crop || s.is_auto_crop || s.vid_crop_to_multiple_4 || s.vid_crop_scale_to_screen_res);
    EXPECT_EQ(s.get_effective_crop_mode(), uint32_t(CropModeEffective_NoCrop));

    s.name = "HAP(A) Fast";
    EXPECT_FALSE(s.is_custom());
    EXPECT_EQ(s.get_display_name(), "HAP(A) Fast");
    s.clear_name();
    EXPECT_TRUE(s.is_custom());
}

TEST(Setting, EffectiveCodec)
{
    struct Case {
        uint32_t alpha_mode;
        uint32_t codec;
        uint32_t with_alpha;
        uint32_t without_alpha;
    };
    // Alpha mode 0 follows the source: HAP and HAPA form a pair, as do HAPQ and HAPQA, and the
    // source's alpha picks the member, so HAPA without alpha becomes HAP. Mode 1 picks the member
    // without alpha, and mode 2 keeps the chosen codec whatever the source has. The Alpha-Only
    // codecs and HAPR have no such pair and stay as they are. An unknown mode such as 7 acts like
    // mode 0.
    const std::vector<Case> cases = {
        {0, HAPCodec_HAP, HAPCodec_HAPA, HAPCodec_HAP},
        {0, HAPCodec_HAPA, HAPCodec_HAPA, HAPCodec_HAP},
        {0, HAPCodec_HAPQ, HAPCodec_HAPQA, HAPCodec_HAPQ},
        {0, HAPCodec_HAPQA, HAPCodec_HAPQA, HAPCodec_HAPQ},
        {0, HAPCodec_HAPAlphaOnlyFromLuma, HAPCodec_HAPAlphaOnlyFromLuma, HAPCodec_HAPAlphaOnlyFromLuma},
        {0, HAPCodec_HAPAlphaOnlyFromAlpha, HAPCodec_HAPAlphaOnlyFromAlpha, HAPCodec_HAPAlphaOnlyFromAlpha},
        {0, HAPCodec_HAPR, HAPCodec_HAPR, HAPCodec_HAPR},
        {1, HAPCodec_HAP, HAPCodec_HAP, HAPCodec_HAP},
        {1, HAPCodec_HAPA, HAPCodec_HAP, HAPCodec_HAP},
        {1, HAPCodec_HAPQ, HAPCodec_HAPQ, HAPCodec_HAPQ},
        {1, HAPCodec_HAPQA, HAPCodec_HAPQ, HAPCodec_HAPQ},
        {1, HAPCodec_HAPAlphaOnlyFromAlpha, HAPCodec_HAPAlphaOnlyFromAlpha, HAPCodec_HAPAlphaOnlyFromAlpha},
        {1, HAPCodec_HAPR, HAPCodec_HAPR, HAPCodec_HAPR},
        {2, HAPCodec_HAP, HAPCodec_HAP, HAPCodec_HAP},
        {2, HAPCodec_HAPA, HAPCodec_HAPA, HAPCodec_HAPA},
        {2, HAPCodec_HAPQA, HAPCodec_HAPQA, HAPCodec_HAPQA},
        {2, HAPCodec_HAPR, HAPCodec_HAPR, HAPCodec_HAPR},
        {7, HAPCodec_HAP, HAPCodec_HAPA, HAPCodec_HAP},
    };
    for (const Case& c : cases) {
        Setting s;
        s.vid_alpha_mode = c.alpha_mode;
        s.vid_codec_hap = c.codec;
        EXPECT_EQ(s.get_effective_codec(true), c.with_alpha) << c.alpha_mode << " " << c.codec;
        EXPECT_EQ(s.get_effective_codec(false), c.without_alpha) << c.alpha_mode << " " << c.codec;
    }
}

TEST(Setting, SmartRenderCheck)
{
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t alpha_mode;
        uint32_t codec;
        bool src_alpha;
        uint32_t result;
        // The flag's value after a call that started with true.
        bool keeps;
    };
    // The codec is settled first and the source kind is compared with that result, not with the
    // chosen codec: HAPQA with alpha mode 1 becomes HAPQ, which a HAP Q Alpha source can still
    // supply. A source that has a separate alpha part can supply the codec made from alpha, but
    // not the one made from luma. HAP R under mode 1 is reusable only when the source has no
    // alpha. ProRes and unknown kinds leave the flag alone.
    const std::vector<Case> cases = {
        {"HAP to HAP", VideoFrameDxtData_HAP, 0, HAPCodec_HAP, false, HAPCodec_HAP, true},
        {"HAP to HAP Q", VideoFrameDxtData_HAP, 0, HAPCodec_HAPQ, false, HAPCodec_HAPQ, false},
        {"HAP Alpha to HAP Alpha", VideoFrameDxtData_HAPA, 0, HAPCodec_HAP, true, HAPCodec_HAPA, true},
        {"HAP Alpha to alpha only from alpha", VideoFrameDxtData_HAPA, 0, HAPCodec_HAPAlphaOnlyFromAlpha, true,
            HAPCodec_HAPAlphaOnlyFromAlpha, true},
        {"HAP Alpha to alpha only from luma", VideoFrameDxtData_HAPA, 0, HAPCodec_HAPAlphaOnlyFromLuma, true,
            HAPCodec_HAPAlphaOnlyFromLuma, false},
        {"HAP Q to HAP Alpha", VideoFrameDxtData_HAPQ, 0, HAPCodec_HAPA, true, HAPCodec_HAPA, false},
        {"HAP Q to HAP Q", VideoFrameDxtData_HAPQ, 0, HAPCodec_HAPQ, false, HAPCodec_HAPQ, true},
        {"HAP Q Alpha to alpha only", VideoFrameDxtData_HAPQA, 0, HAPCodec_HAPAlphaOnlyFromAlpha, true,
            HAPCodec_HAPAlphaOnlyFromAlpha, true},
        {"HAP Q Alpha to HAP Q", VideoFrameDxtData_HAPQA, 1, HAPCodec_HAPQA, true, HAPCodec_HAPQ, true},
        {"HAP Q Alpha to HAP", VideoFrameDxtData_HAPQA, 0, HAPCodec_HAP, true, HAPCodec_HAPA, false},
        {"alpha only to alpha only from luma", VideoFrameDxtData_HAPAlphaOnly, 0, HAPCodec_HAPAlphaOnlyFromLuma, false,
            HAPCodec_HAPAlphaOnlyFromLuma, true},
        // An Alpha-Only source is a matte: copied into either Alpha-Only
        // codec, made HAP Alpha (white with the matte) without encoding.
        {"alpha only to alpha only from alpha", VideoFrameDxtData_HAPAlphaOnly, 0, HAPCodec_HAPAlphaOnlyFromAlpha,
            true, HAPCodec_HAPAlphaOnlyFromAlpha, true},
        {"alpha only to HAP Alpha", VideoFrameDxtData_HAPAlphaOnly, 0, HAPCodec_HAPA, true, HAPCodec_HAPA, true},
        {"alpha only to HAP Q Alpha", VideoFrameDxtData_HAPAlphaOnly, 0, HAPCodec_HAPQA, true, HAPCodec_HAPQA, false},
        {"alpha only to HAP R", VideoFrameDxtData_HAPAlphaOnly, 0, HAPCodec_HAPR, true, HAPCodec_HAPR, false},
        {"HAP R to HAP R", VideoFrameDxtData_HAPR, 0, HAPCodec_HAPR, true, HAPCodec_HAPR, true},
        {"HAP R with alpha never alpha", VideoFrameDxtData_HAPR, 1, HAPCodec_HAPR, true, HAPCodec_HAPR, false},
        {"HAP R without alpha never alpha", VideoFrameDxtData_HAPR, 1, HAPCodec_HAPR, false, HAPCodec_HAPR, true},
        {"HAP R to HAP", VideoFrameDxtData_HAPR, 0, HAPCodec_HAP, false, HAPCodec_HAP, false},
        {"ProRes source", VideoFrameProresData, 0, HAPCodec_HAPQ, false, HAPCodec_HAPQ, true},
        {"unknown kind", VideoFrameUnknown, 0, HAPCodec_HAPR, false, HAPCodec_HAPR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setting s;
        s.vid_alpha_mode = c.alpha_mode;
        s.vid_codec_hap = c.codec;
        // The flag goes in and comes out: it has to start as true for the call to be able to show
        // a refusal.
        bool flag = true;
        EXPECT_EQ(s.get_effective_codec_for_smart_render(c.kind, c.src_alpha, flag), c.result);
        EXPECT_EQ(flag, c.keeps);
        // The flag is only ever cleared.
        bool off = false;
        // Repeated with false for each row, including those that allow reuse, since the call must
        // not turn the flag back on.
        s.get_effective_codec_for_smart_render(c.kind, c.src_alpha, off);
        EXPECT_FALSE(off);
    }
}

namespace {

// One change per value of the parameter set.
struct Change {
    const char* what;
    std::function<void(Setting&)> apply;
};

// Lists one edit per entry, labelled for the failure message. Each new value has to differ from
// the default, or the comparison test would find no difference. The crop item entries need at
// least one item, because first() must not be called on an empty list, so set a crop mode on the
// target beforehand. The appended crop item gets the parameter set as parent and is deleted with
// it.
std::vector<Change> value_changes()
{
    return {
        {"name", [](Setting& s) { s.name = "x"; }},
        {"vid_enable_video", [](Setting& s) { s.vid_enable_video = false; }},
        {"vid_enable_smart_render", [](Setting& s) { s.vid_enable_smart_render = false; }},
        {"vid_alpha_mode", [](Setting& s) { s.vid_alpha_mode = 2; }},
        {"vid_codec_hap", [](Setting& s) { s.vid_codec_hap = 6; }},
        {"vid_hap_quality", [](Setting& s) { s.vid_hap_quality = 2; }},
        {"vid_enable_snappy", [](Setting& s) { s.vid_enable_snappy = false; }},
        {"vid_chunks", [](Setting& s) { s.vid_chunks = 64; }},
        {"vid_fps_mode", [](Setting& s) { s.vid_fps_mode = 1; }},
        {"vid_fps_custom", [](Setting& s) { s.vid_fps_custom = 7; }},
        {"vid_alpha_conversion", [](Setting& s) { s.vid_alpha_conversion = 2; }},
        {"is_multi_crop", [](Setting& s) { s.is_multi_crop = true; }},
        {"is_auto_crop", [](Setting& s) { s.is_auto_crop = true; }},
        {"crop item value", [](Setting& s) { s.crop_items.first()->crop_3 = 7; }},
        {"crop item count", [](Setting& s) { s.crop_items.append(new CropItem(&s)); }},
        {"vid_crop_to_multiple_4", [](Setting& s) { s.vid_crop_to_multiple_4 = true; }},
        {"vid_crop_scale_to_screen_res", [](Setting& s) { s.vid_crop_scale_to_screen_res = true; }},
        {"vid_auto_crop_top", [](Setting& s) { s.vid_auto_crop_top = false; }},
        {"vid_auto_crop_left", [](Setting& s) { s.vid_auto_crop_left = false; }},
        {"vid_auto_crop_right", [](Setting& s) { s.vid_auto_crop_right = false; }},
        {"vid_auto_crop_bottom", [](Setting& s) { s.vid_auto_crop_bottom = false; }},
        {"vid_transform_mode", [](Setting& s) { s.vid_transform_mode = 3; }},
        {"vid_scale_mode", [](Setting& s) { s.vid_scale_mode = 7; }},
        {"vid_enable_scale_link_ratio", [](Setting& s) { s.vid_enable_scale_link_ratio = false; }},
        {"vid_scale_width", [](Setting& s) { s.vid_scale_width = 1; }},
        {"vid_scale_height", [](Setting& s) { s.vid_scale_height = 1; }},
        {"vid_scale_screen_width", [](Setting& s) { s.vid_scale_screen_width = 1; }},
        {"vid_scale_screen_height", [](Setting& s) { s.vid_scale_screen_height = 1; }},
        {"vid_scale_quality", [](Setting& s) { s.vid_scale_quality = 2; }},
        {"vid_scale_conform_mult_4", [](Setting& s) { s.vid_scale_conform_mult_4 = true; }},
        {"metadata_tc_mode", [](Setting& s) { s.metadata_tc_mode = 3; }},
        {"metadata_tc_force_drop_frame", [](Setting& s) { s.metadata_tc_force_drop_frame = false; }},
        {"metadata_start_tc_force", [](Setting& s) { s.metadata_start_tc_force = "00;00;00;00"; }},
        {"metadata_write_crop_box_metadata", [](Setting& s) { s.metadata_write_crop_box_metadata = false; }},
        {"aud_enable_audio", [](Setting& s) { s.aud_enable_audio = false; }},
        {"aud_frequency", [](Setting& s) { s.aud_frequency = 0; }},
        {"aud_quantif", [](Setting& s) { s.aud_quantif = 2; }},
        {"aud_gain_mode", [](Setting& s) { s.aud_gain_mode = 3; }},
        {"aud_set_gain_val", [](Setting& s) { s.aud_set_gain_val = 1.5f; }},
        {"aud_true_peak_val", [](Setting& s) { s.aud_true_peak_val = -1.0f; }},
        {"aud_target_loudness_val", [](Setting& s) { s.aud_target_loudness_val = -16.0f; }},
        {"aud_embed_in_hap", [](Setting& s) { s.aud_embed_in_hap = false; }},
        {"aud_write_wav_file", [](Setting& s) { s.aud_write_wav_file = true; }},
        {"aud_write_multi_mono_file", [](Setting& s) { s.aud_write_multi_mono_file = true; }},
        {"aud_ignore_silent_track", [](Setting& s) { s.aud_ignore_silent_track = true; }},
        {"aud_multi_mono_suffix", [](Setting& s) { s.aud_multi_mono_suffix = 1; }},
        {"naming_video_hap", [](Setting& s) { s.naming_video_hap->naming_mask = "[src_name]"; }},
        {"nam_use_video_hap_for_wav", [](Setting& s) { s.nam_use_video_hap_for_wav = false; }},
        {"naming_audio_wav", [](Setting& s) { s.naming_audio_wav->custom_folder = "/Wav"; }},
    };
}

// A parameter set whose every value differs from its default.
void change_everything(Setting& s)
{
    // This comes first because it supplies the crop item that the changes below edit.
    s.set_crop_mode(CropModeEffective_OriginAndSize);
    for (const Change& c : value_changes()) {
        // The two crop flags are left out so that the mode set above stays in force; with the
        // multicrop flag on, the comparison would also pass over the transform mode. The label is
        // turned into a std::string because comparing two char pointers would compare addresses.
        if (std::string(c.what) != "is_multi_crop" && std::string(c.what) != "is_auto_crop")
            c.apply(s);
    }
    // The expression texts are missing from the shared list because the comparison ignores them.
    // They are set here only to see which ones a copy takes, and need not match their numbers: the
    // chunk count is 64 next to "4*2".
    s.vid_chunks_eval_str = "4*2";
    s.vid_scale_width_eval_str = "1";
    s.vid_scale_height_eval_str = "1";
    s.vid_scale_screen_width_eval_str = "1";
    s.vid_scale_screen_height_eval_str = "1";
    s.aud_set_gain_val_eval_str = "3/2";
    s.aud_true_peak_val_eval_str = "-1";
    s.aud_target_loudness_val_eval_str = "-16";
    s.crop_items.first()->crop_1_eval_str = "0";
}

} // namespace

TEST(Setting, EveryValueCountsInTheComparison)
{
    // Each change gets a new pair, so differences never add up and hide one another.
    for (const Change& c : value_changes()) {
        Setting a;
        // Set before the copy is made, so both sides have crop items and the item changes have
        // something to edit.
        a.set_crop_mode(CropModeEffective_EdgesCrop);
        Setting b(nullptr, a);
        // Equality before the change proves that the change alone causes the difference found
        // after it.
        ASSERT_TRUE(b.is_equal(a));
        c.apply(b);
        EXPECT_FALSE(b.is_equal(a)) << c.what;
        // Checked both ways round, since a comparison that walks only its own crop items could
        // miss an extra one on the other side.
        EXPECT_FALSE(a.is_equal(b)) << c.what;
    }
}

TEST(Setting, CopyTakesEveryValue)
{
    Setting source;
    // Starting from values away from their defaults makes a forgotten field visible: the copy
    // would still hold the default and the comparison would fail.
    change_everything(source);
    Setting copy(nullptr, source);
    EXPECT_TRUE(copy.is_equal(source));
    EXPECT_EQ(copy.crop_items.size(), source.crop_items.size());
    // The crop items and naming rules must be new objects owned by the copy; shared pointers would
    // be deleted along with whichever parent goes first.
    EXPECT_NE(copy.crop_items.first(), source.crop_items.first());
    EXPECT_EQ(copy.crop_items.first()->parent(), &copy);
    EXPECT_NE(copy.naming_video_hap, source.naming_video_hap);
    EXPECT_EQ(copy.naming_audio_wav->parent(), &copy);
    // The default is true, so false can only have come from the source.
    EXPECT_FALSE(copy.metadata_write_crop_box_metadata);
    // Values the comparison skips are still copied.
    EXPECT_EQ(copy.vid_transform_mode, source.vid_transform_mode);
    EXPECT_EQ(copy.crop_items.first()->crop_1_eval_str, "0");
    // The expression texts of the chunk count and the scale sizes are left
    // behind; the gain texts come along.
    EXPECT_TRUE(copy.vid_chunks_eval_str.isEmpty());
    EXPECT_TRUE(copy.vid_scale_width_eval_str.isEmpty());
    EXPECT_TRUE(copy.vid_scale_height_eval_str.isEmpty());
    EXPECT_TRUE(copy.vid_scale_screen_width_eval_str.isEmpty());
    EXPECT_TRUE(copy.vid_scale_screen_height_eval_str.isEmpty());
    EXPECT_EQ(copy.aud_set_gain_val_eval_str, "3/2");
    EXPECT_EQ(copy.aud_true_peak_val_eval_str, "-1");
    EXPECT_EQ(copy.aud_target_loudness_val_eval_str, "-16");
}

TEST(Setting, ComparisonSkipsExpressionTextsAndMulticropTransform)
{
    Setting a;
    Setting b;
    // Goes through the eight text fields by pointer to member and fills them in "b" alone, so the
    // two sets differ in nothing but these texts.
    for (QString SettingValues::*text :
        {&SettingValues::vid_chunks_eval_str, &SettingValues::vid_scale_width_eval_str,
            &SettingValues::vid_scale_height_eval_str, &SettingValues::vid_scale_screen_width_eval_str,
            &SettingValues::vid_scale_screen_height_eval_str, &SettingValues::aud_set_gain_val_eval_str,
            &SettingValues::aud_true_peak_val_eval_str, &SettingValues::aud_target_loudness_val_eval_str})
        b.*text = "1+1";
    EXPECT_TRUE(a.is_equal(b));
    EXPECT_TRUE(b.is_equal(a));

    a.set_crop_mode(CropModeEffective_Multicrop);
    b.set_crop_mode(CropModeEffective_Multicrop);
    // In multicrop mode the transform mode does not count, so this difference goes unnoticed until
    // the flag is cleared.
    b.vid_transform_mode = 1;
    EXPECT_TRUE(a.is_equal(b));
    // The flag is cleared directly on both sides, which leaves the transform mode as the only
    // difference between them.
    a.is_multi_crop = b.is_multi_crop = false;
    EXPECT_FALSE(a.is_equal(b));

    Setting nan_a, nan_b;
    // NaN is not equal to itself, so two parameter sets with a NaN gain count as different even
    // though they hold the same values.
    nan_a.aud_set_gain_val = nan_b.aud_set_gain_val = std::nanf("");
    EXPECT_FALSE(nan_a.is_equal(nan_b));
}

TEST(Setting, DerivedValues)
{
    Setting s;
    s.vid_chunks = 12;
    EXPECT_EQ(s.get_effective_chunk_count(), 12u);
    // Without Snappy the frame is one chunk whatever count is set, so 12 becomes 1 and the 0 below
    // gives 1 too.
    s.vid_enable_snappy = false;
    EXPECT_EQ(s.get_effective_chunk_count(), 1u);
    s.vid_chunks = 0;
    EXPECT_EQ(s.get_effective_chunk_count(), 1u);

    struct Media {
        bool video_on, has_video, has_audio, compatible;
    };
    // A medium fits if it has audio, or if it has video and video output is on. Video alone with
    // video output off is refused, and so is a medium with neither. Audio output stays at its
    // default, on, throughout.
    for (const Media& m : {Media{true, true, true, true}, Media{true, true, false, true}, Media{false, true, true, true},
             Media{false, true, false, false}, Media{true, false, true, false}, Media{false, false, true, true},
             Media{false, false, false, false}, Media{true, false, false, false}}) {
        // The same parameter set serves all rows, so the switch is written again for each one.
        s.vid_enable_video = m.video_on;
        EXPECT_EQ(s.is_compatible_with_media(m.has_video, m.has_audio), m.compatible)
            << m.video_on << m.has_video << m.has_audio;
    }
}

TEST(Setting, Texts)
{
    Setting s;
    // The last entry is the text for a value one past the valid range; the list of sample formats
    // below works the same way.
    const char* const frequencies[] = {"44.1", "48", "Invalid freq"};
    for (uint32_t i = 0; i < 3; ++i) {
        s.aud_frequency = i;
        EXPECT_EQ(s.get_aud_frequency_text(), frequencies[i]);
    }
    const char* const quantifs[] = {"16Bits LE", "24Bits LE", "32Bits LE", "Invalid Quantif"};
    for (uint32_t i = 0; i < 4; ++i) {
        s.aud_quantif = i;
        EXPECT_EQ(s.get_aud_quantif_text(), quantifs[i]);
    }

    s.vid_fps_custom = 7;
    // The custom rate has no effect while the rate mode is at its default, so the text is empty
    // although a rate is chosen.
    EXPECT_EQ(s.get_fps_interpretation_text(), "");
    s.vid_fps_mode = 1;
    // Listed in the order of the enumeration, so the index is the value: 3 stands for 29.97.
    const char* const rates[] = {"23.98", "24", "25", "29.97", "30", "48", "50", "59.94", "60"};
    for (uint32_t i = 0; i < 9; ++i) {
        s.vid_fps_custom = i;
        EXPECT_EQ(s.get_fps_interpretation_text(), QStringLiteral("Interpret as : %1 fps").arg(rates[i]));
    }
    // One past the last rate gives an empty text and a log message. The capture is created before
    // the call so that it receives that message.
    s.vid_fps_custom = 9;
    LogCapture log;
    EXPECT_EQ(s.get_fps_interpretation_text(), "");
    EXPECT_TRUE(log.contains("Invalid custom fps mode"));
}

TEST(SettingEnums, StoredNumbers)
{
    // Indexed by the value used in memory, holding the number used in storage. The two part ways
    // after 4: values 5 and 6 are stored as 15 and 16, while 7 and 8 are stored as 5 and 6. The
    // loop runs to the enumeration's count, so a new rate needs an entry here as well.
    const uint32_t stored_fps[] = {0, 1, 2, 3, 4, 15, 16, 5, 6};
    for (uint32_t value = 0; value < VideoSetting_FpsCustom_Count; ++value) {
        // Both start at 99, which is neither a value nor a stored number here, so a conversion
        // that reports success without writing its result is noticed.
        uint32_t stored = 99, back = 99;
        ASSERT_TRUE(fps_custom_to_stored(value, stored));
        EXPECT_EQ(stored, stored_fps[value]);
        ASSERT_TRUE(fps_custom_from_stored(stored, back));
        EXPECT_EQ(back, value);
    }
    uint32_t out = 99;
    EXPECT_FALSE(fps_custom_to_stored(9, out));
    // Refuses numbers in the gap between 6 and 15 as well as those above 16.
    for (uint32_t refused : {7u, 8u, 14u, 17u, 1000u})
        EXPECT_FALSE(fps_custom_from_stored(refused, out)) << refused;
    // A refused conversion leaves the caller's variable as it was, so 99 is still there after
    // these calls.
    EXPECT_EQ(out, 99u);

    for (uint32_t value = 0; value < VideoSetting_AlphaConversion_Count; ++value) {
        uint32_t stored = 99, back = 99;
        ASSERT_TRUE(alpha_conversion_to_stored(value, stored));
        // Stored alpha conversions start at 1, so values 0 to 2 become 1 to 3. That is why 0 and 4
        // are refused when reading and 3 is refused when writing.
        EXPECT_EQ(stored, value + 1);
        ASSERT_TRUE(alpha_conversion_from_stored(stored, back));
        EXPECT_EQ(back, value);
    }
    EXPECT_FALSE(alpha_conversion_from_stored(0, out));
    EXPECT_FALSE(alpha_conversion_from_stored(4, out));
    EXPECT_FALSE(alpha_conversion_to_stored(3, out));
    EXPECT_EQ(alpha_conversion_text(0), "Same as source");
    EXPECT_EQ(alpha_conversion_text(1), "Premultiply Black");
    EXPECT_EQ(alpha_conversion_text(2), "Straight");
    EXPECT_EQ(alpha_conversion_text(3), "");
}

TEST(SettingEnums, CropModeNames)
{
    // Value 0 and the first value past the end share the name "Unknown", so the name alone cannot
    // tell them apart.
    const char* const names[] = {"Unknown", "OriginAndSize", "EdgesCrop", "ScreenRatio", "Multicrop", "Autocrop",
        "NoCrop", "Unknown"};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(crop_mode_name(i), names[i]);
}
