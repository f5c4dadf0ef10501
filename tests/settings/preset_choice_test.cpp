/*
 * Checks which Setting GlobalSettings picks for a source. A test fills a GlobalSettings with named
 * presets and conditional presets, describes the source through facts(), and looks at the pointer
 * that comes back. A pointer equal to a list entry or to the last used set means that very object
 * was handed out; a copy has another address but equal values. With conditional presets on, list
 * order decides first, then whether the set suits the source's video and audio, and a default by
 * media kind is the last resort.
 */
#include "settings/global_settings.h"

#include "prefs_test_util.h"

#include <gtest/gtest.h>

#include <memory>

using settingstest::ConfigFolderTest;
using settingstest::LogCapture;

namespace {

// Filled by position as video, audio, alpha: {true, false, true} is a video with alpha and no
// sound.
struct Media {
    bool video;
    bool audio;
    bool alpha;
};

std::unique_ptr<ConditionPresetFileInfo> facts(const Media& m, uint32_t width = 1920)
{
    auto info = std::make_unique<ConditionPresetFileInfo>(nullptr, QStringLiteral("/media/clip.mov"));
    info->has_video = m.video;
    info->has_audio = m.audio;
    info->has_alpha = m.alpha;
    // Without video both sizes are 0, so a condition asking for more than some minimum width
    // cannot hold for an audio source.
    info->width = m.video ? width : 0;
    info->height = m.video ? 1080 : 0;
    return info;
}

// A conditional preset that matches sources wider than `min_width` (or every
// source when 0).
ConditionalPreset* add_conditional(GlobalSettings& g, const char* no_alpha, const char* alpha,
                                   const char* audio_only, uint32_t min_width = 0)
{
    // The parent g owns the object; the returned pointer lets a test alter it after it has joined
    // the list.
    auto* cp = new ConditionalPreset(&g);
    cp->preset_no_alpha = QString::fromUtf8(no_alpha);
    cp->preset_alpha = QString::fromUtf8(alpha);
    cp->preset_audio_only = QString::fromUtf8(audio_only);
    if (min_width > 0) {
        auto* c = new PresetConditionObj(cp, OrvexConditionalPreset_Type_Width);
        c->compare_mode = OrvexConditionalPreset_CompareMode_Greater;
        c->ref_value = min_width;
        cp->conditions.append(c);
    }
    g.conditional_presets.append(cp);
    return cp;
}

Setting* add_preset(GlobalSettings& g, const char* name, void (*change)(Setting&) = nullptr)
{
    Setting s;
    s.name = QString::fromUtf8(name);
    if (change)
        change(s);
    EXPECT_TRUE(g.presets->add_preset(s, true));
    // Returns the entry found in the list, not the local s, so that callers can compare pointers
    // with what the choice returns.
    return g.presets->find_preset(s.name);
}

} // namespace

class PresetChoice : public ConfigFolderTest {};

TEST_F(PresetChoice, WithoutConditionalPresetsTheDefaultOfTheMediaKindIsCopied)
{
    GlobalSettings g;
    Setting* alpha = add_preset(g, "Alpha", [](Setting& s) { s.vid_codec_hap = HAPCodec_HAPQA; });
    add_preset(g, "Plain");
    g.default_preset_video_with_alpha = "Alpha";
    g.default_preset_video_without_alpha = "Plain";
    add_conditional(g, "Plain", "Plain", "Plain"); // off: never consulted

    // The facts live until the end of this statement, long enough for the call; the result must
    // not depend on them afterwards.
    Setting* chosen = g.matchConditionalPreset(*facts({true, false, true}));
    EXPECT_NE(chosen, alpha);
    EXPECT_EQ(chosen->parent(), &g);
    EXPECT_TRUE(chosen->is_equal(*alpha));
    EXPECT_EQ(g.matchConditionalPreset(*facts({true, true, false}))->name, "Plain");
}

TEST_F(PresetChoice, ConditionalPresetsInOrder)
{
    GlobalSettings g;
    g.enable_conditional_presets = true;
    Setting* second = add_preset(g, "Second");
    Setting* audio_off = add_preset(g, "AudioOff", [](Setting& s) { s.aud_enable_audio = false; });
    Setting* video_off = add_preset(g, "VideoOff", [](Setting& s) { s.vid_enable_video = false; });
    // None of the three names exists in the list, so this conditional preset is logged and passed
    // over, and the next one decides.
    add_conditional(g, "Missing", "Missing", "Missing");
    add_conditional(g, "Second", "Second", "VideoOff");

    LogCapture log;
    EXPECT_EQ(g.matchConditionalPreset(*facts({true, false, false})), second);
    EXPECT_TRUE(log.contains("Can't found preset named : Missing"));
    EXPECT_EQ(g.matchConditionalPreset(*facts({false, true, false})), video_off);
    (void)audio_off;
}

TEST_F(PresetChoice, CompatibilityDecidesBetweenMatchingConditionalPresets)
{
    // Both conditional presets are without conditions and so match any source. NoVideo stands
    // first and wins whenever it suits the source; Fallback is reached only when it does not.
    GlobalSettings g;
    g.enable_conditional_presets = true;
    Setting* no_video = add_preset(g, "NoVideo", [](Setting& s) { s.vid_enable_video = false; });
    Setting* fallback = add_preset(g, "Fallback");
    add_conditional(g, "NoVideo", "", "");
    add_conditional(g, "Fallback", "", "");

    // Video without audio: a set without video output does not suit it.
    EXPECT_EQ(g.matchConditionalPreset(*facts({true, false, false})), fallback);
    // Video with audio: every set does.
    EXPECT_EQ(g.matchConditionalPreset(*facts({true, true, false})), no_video);
}

TEST_F(PresetChoice, AnEmptyNameMeansTheLastUsedSet)
{
    GlobalSettings g;
    g.enable_conditional_presets = true;
    add_conditional(g, "", "", "");
    Setting last;
    last.vid_chunks = 4;
    // The object that g keeps is the one to compare with, not the local last.
    Setting* stored = g.set_last_setting(&last);
    EXPECT_EQ(g.matchConditionalPreset(*facts({true, false, false})), stored);

    // Not compatible (audio only source, video output on): passed over.
    LogCapture log;
    Setting* chosen = g.matchConditionalPreset(*facts({false, true, false}));
    EXPECT_NE(chosen, stored);
    EXPECT_TRUE(log.contains("No conditional preset match"));
    Setting wav;
    wav.set_factory_wav_16b_48khz();
    wav.clear_name(); // the list holds no "Wav 16b 48Khz"
    EXPECT_TRUE(chosen->is_equal(wav));
}

TEST_F(PresetChoice, ADisabledConditionalPresetIsPassedOver)
{
    GlobalSettings g;
    g.enable_conditional_presets = true;
    add_preset(g, "Off");
    Setting* on = add_preset(g, "On");
    add_conditional(g, "Off", "Off", "Off")->is_enabled = false;
    add_conditional(g, "On", "On", "On");
    EXPECT_EQ(g.matchConditionalPreset(*facts({true, true, false})), on);
}

TEST_F(PresetChoice, NotMatchingConditionsAreLogged)
{
    GlobalSettings g;
    g.enable_conditional_presets = true;
    Setting* wide = add_preset(g, "Wide");
    // The condition reads width > 3000: a source 1920 wide fails it, one 4096 wide passes.
    add_conditional(g, "Wide", "Wide", "Wide", 3000);
    LogCapture log;
    EXPECT_NE(g.matchConditionalPreset(*facts({true, true, false}, 1920)), wide);
    EXPECT_TRUE(log.contains("Condition not valid"));
    EXPECT_EQ(g.matchConditionalPreset(*facts({true, true, false}, 4096)), wide);
}

TEST_F(PresetChoice, FallbacksByMediaKind)
{
    Setting hap_fast;
    hap_fast.set_factory_hap_fast();
    Setting wav;
    wav.set_factory_wav_16b_48khz();

    // When last_itself_copied is true the result must be the g.last_setting object itself, and
    // expected_values may be null because that branch does not read it.
    struct Case {
        Media media;
        bool with_last; // a last used set with video output on
        const Setting* expected_values;
        bool last_itself_copied;
    };
    const Case cases[] = {
        {{true, false, false}, false, &hap_fast, false},
        {{false, true, false}, true, &wav, false},  // the last set does not suit a WAV file
        {{false, false, false}, false, &wav, false}, // nothing suits: the WAV preset
        {{true, true, true}, true, nullptr, true},
    };
    for (const Case& c : cases) {
        // A new GlobalSettings for each row keeps the last used set of one row from reaching the
        // next.
        GlobalSettings g;
        g.enable_conditional_presets = true;
        add_conditional(g, "", "", ""); // an empty name: the last set, when it suits
        Setting last;
        last.vid_chunks = 5;
        if (c.with_last)
            g.set_last_setting(&last);
        Setting* chosen = g.matchConditionalPreset(*facts(c.media));
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->parent(), &g);
        if (c.last_itself_copied) {
            EXPECT_EQ(chosen, g.last_setting); // through the conditional preset
        } else {
            // Clearing the name changes the object, so it is done on a copy: wav serves two rows
            // and must stay as it was built.
            Setting expected(nullptr, *c.expected_values);
            expected.clear_name(); // no such preset in the list: shown as custom
            EXPECT_TRUE(chosen->is_equal(expected)) << c.media.video << c.media.audio;
        }
    }
}

TEST_F(PresetChoice, AFactorySetKeepsItsNameOnlyWhileThePresetIsUnchanged)
{
    GlobalSettings g;
    g.buildFactoryPresets();
    EXPECT_EQ(g.defaultPresetForMedia(true, false, false)->name, "HAP(A) Fast");
    EXPECT_EQ(g.defaultPresetForMedia(false, true, false)->name, "Wav 16b 48Khz");

    // The copy keeps the name "HAP(A) Fast" but has 2 chunks, so the list entry of that name no
    // longer holds the factory values.
    Setting changed(nullptr, *g.presets->find_preset("HAP(A) Fast"));
    changed.vid_chunks = 2;
    ASSERT_TRUE(g.presets->add_preset(changed, true));
    // The factory values still win, with 8 chunks rather than the 2 in the list, but the set comes
    // back as custom, since the name now stands for something else.
    Setting* chosen = g.defaultPresetForMedia(true, false, false);
    EXPECT_TRUE(chosen->is_custom());
    EXPECT_EQ(chosen->vid_chunks, 8u);
}
