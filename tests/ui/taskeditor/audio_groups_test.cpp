// The audio page's main and gain groups, and the source interpretation page.

#include "editor_test_support.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/taskeditor/view_audio_mapping.h"
#include "ui/taskeditor/view_audio_params.h"
#include "ui/taskeditor/view_file_interpret.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Builds each audio group and the interpretation page on its own, with no task behind it, sets a
// state through setters or simulated mouse and key input, then reads the child widgets back. The
// groups lay out in steps: a mode is chosen, a refresh or geometry call applies it, and only then
// are heights and positions compared. The checks use isHidden() because the widgets are not shown
// on screen, where isVisible() would be false whatever the mode. The page's getters return a value
// and report differing tasks through a bool argument.
TEST(AudioMainParams, BoxesByModeAndHeight)
{
    struct Case {
        int32_t mode;
        int height;
        bool multi_mono_shown;
    };
    // Mode 1 has neither the multi-mono nor the silent box and needs 130 px; modes 2 and 3 show
    // both and need 60 px more. The WAV box keeps its place in all three.
    const Case cases[] = {{1, 130, false}, {2, 190, true}, {3, 190, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ViewAudioMainParams g;
        g.resize(400, 250);
        g.set_parameter_mode(c.mode);
        g.update_geometry();
        EXPECT_EQ(g.get_need_height(400), c.height);
        EXPECT_EQ(!g.cb_multi_mono->isHidden(), c.multi_mono_shown);
        EXPECT_EQ(!g.cb_silent->isHidden(), c.multi_mono_shown);
        EXPECT_EQ(g.cb_wav->geometry(), QRect(10, 100, 375, 25));
        if (c.multi_mono_shown) {
            EXPECT_EQ(g.cb_silent->geometry().y(), 160);
        }
    }
}

TEST(AudioMainParams, MultiMonoWaitsForWavFiles)
{
    ViewAudioMainParams g;
    g.resize(400, 250);
    g.set_parameter_mode(2);
    g.reset();
    EXPECT_TRUE(g.cb_embed->is_checked());
    EXPECT_EQ(g.combo_frequency->get_current_index(), 1);
    EXPECT_FALSE(g.cb_multi_mono->is_enabled());
    // Created after reset(), so the count of 1 below covers the click alone.
    QSignalSpy refresh(&g, &ViewAudioMainParams::DialogParamsRefresh_NeedPreviewRefresh);
    QTest::mouseClick(g.cb_wav, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(g.cb_wav->is_checked());
    EXPECT_TRUE(g.cb_multi_mono->is_enabled());
    EXPECT_EQ(refresh.count(), 1);
    // Disabling the group wins over the ticked WAV box: multi-mono goes off again although its own
    // condition still holds.
    g.set_enabled(false);
    EXPECT_FALSE(g.cb_multi_mono->is_enabled());
    EXPECT_FALSE(g.combo_quantif->is_enabled());
}

TEST(AudioGainParams, RowsByMode)
{
    struct Case {
        int32_t index; // -1: tasks differ
        int height;
        bool gain, peak, loudness;
        const char* peak_label;
    };
    // Index 3 shows two rows, peak at y 40 and loudness 30 px lower at y 70, hence 105 against 75
    // for one row. With no selection the group shrinks to the same 35 px as index 0. The peak row
    // is one widget whose label changes between Target and Max.
    const Case cases[] = {
        {0, 35, false, false, false, nullptr},
        {1, 75, true, false, false, nullptr},
        {2, 75, false, true, false, "Target True Peak (dBTP)"},
        {3, 105, false, true, true, "Max True Peak (dBTP)"},
        {-1, 35, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ViewAudioGainParams g;
        g.resize(400, 150);
        if (c.index < 0)
            g.combo_mode->clear_selection();
        else
            g.combo_mode->set_index(c.index);
        g.refresh_mode();
        EXPECT_EQ(g.get_need_height(400), c.height);
        EXPECT_EQ(!g.spin_gain->isHidden(), c.gain);
        EXPECT_EQ(!g.spin_true_peak->isHidden(), c.peak);
        EXPECT_EQ(!g.spin_loudness->isHidden(), c.loudness);
        if (c.peak_label) {
            EXPECT_EQ(g.label_true_peak->text(), c.peak_label);
            EXPECT_EQ(g.spin_true_peak->geometry().y(), 40);
        }
        if (c.loudness) {
            EXPECT_EQ(g.spin_loudness->geometry().y(), 70);
        }
    }
}

TEST(AudioGainParams, RangesAndReset)
{
    ViewAudioGainParams g;
    g.combo_mode->set_index(3);
    g.refresh_mode();
    // Typing 60 as gain or 1 as true peak must not store the number: the boxes read 0 and -2
    // afterwards. The -16 for loudness is accepted, which also gives reset() a value to undo.
    edtest::type_into(g.spin_gain, "60");
    EXPECT_EQ(g.spin_gain->get_value(), 0.f);
    edtest::type_into(g.spin_true_peak, "1");
    EXPECT_EQ(g.spin_true_peak->get_value(), -2.f);
    edtest::type_into(g.spin_loudness, "-16");
    EXPECT_EQ(g.spin_loudness->get_value(), -16.f);
    QSignalSpy refresh(&g, &ViewAudioGainParams::DialogParamsRefresh_NeedPreviewRefresh);
    g.reset();
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(g.combo_mode->get_current_index(), 0);
    EXPECT_EQ(g.spin_loudness->get_value(), -23.f);
    // The test calls no refresh_mode() here, so reset() itself has to hide the rows of the mode it
    // leaves.
    EXPECT_TRUE(g.spin_loudness->isHidden());
}

TEST(FileInterpret, AlphaIndexAndValue)
{
    // The combo order differs from the stored values: index 1 stores 3, index 2 stores 1 and index
    // 3 stores 2. The two functions undo each other over 0 to 3, and a stored value outside that,
    // such as 4, falls back to index 0.
    const uint32_t values[4] = {0, 3, 1, 2};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(src_alpha_mode_for_index(i), values[i]);
        EXPECT_EQ(src_alpha_index_for_mode(values[i]), i);
    }
    EXPECT_EQ(src_alpha_index_for_mode(4), 0);

    ViewTaskFileInterpret page(nullptr, QRect(0, 0, 400, 300));
    // Starts as true so that the getter has to write false for a single value, not just leave the
    // flag alone.
    bool mixed = true;
    page.set_alpha_mode(1, true, false);
    EXPECT_EQ(page.combo_alpha->get_current_text(), "Premultiply");
    page.combo_alpha->set_index(1);
    EXPECT_EQ(page.get_alpha_mode(mixed), 3u);
    EXPECT_FALSE(mixed);
    page.set_alpha_mode(2, true, true);
    page.get_alpha_mode(mixed);
    EXPECT_TRUE(mixed);
    // Without alpha the row is disabled and keeps its selection.
    page.set_alpha_mode(2, true, false);
    // Value 2 sits at index 3. Had this call applied its 0, the index below would be 0.
    page.set_alpha_mode(0, false, false);
    EXPECT_FALSE(page.combo_alpha->is_enabled());
    EXPECT_EQ(page.combo_alpha->get_current_index(), 3);

    struct Range {
        uint32_t value;
        int32_t index;
    };
    // Range values match their indexes. The unknown 5 shows as index 0 and also reads back as 0,
    // so it does not survive a round trip.
    for (const Range& r : {Range{0, 0}, Range{1, 1}, Range{2, 2}, Range{5, 0}}) {
        page.set_video_range(r.value, true, false);
        EXPECT_EQ(page.combo_range->get_current_index(), r.index);
        EXPECT_EQ(page.get_video_range(mixed), uint32_t(r.index));
    }
}

TEST(FileInterpret, FpsRow)
{
    struct Case {
        uint32_t value;
        bool applicable;
        bool mixed;
        int32_t index;
        bool spin_shown;
        bool spin_enabled;
    };
    // Only value 10 or a mixed state opens the custom rate box for input. Value 12 falls back to
    // index 0, and a row that does not apply ignores its 10 and hides the box.
    const Case cases[] = {
        {4, true, false, 4, true, false},  {10, true, false, 10, true, true}, {3, true, true, -1, true, true},
        {12, true, false, 0, true, false}, {10, false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " applicable " << c.applicable << " mixed " << c.mixed);
        ViewTaskFileInterpret page(nullptr, QRect(0, 0, 400, 300));
        page.set_interpret_fps(c.value, c.applicable, c.mixed);
        EXPECT_EQ(page.combo_fps->get_current_index(), c.index);
        EXPECT_EQ(!page.spin_custom_fps->isHidden(), c.spin_shown);
        if (c.spin_shown) {
            EXPECT_EQ(page.spin_custom_fps->is_enabled(), c.spin_enabled);
        }
        EXPECT_EQ(page.combo_fps->is_enabled(), c.applicable);
        bool mixed = false;
        // Mixed tasks read as 0, the same number as index 0, so a caller has to look at the flag
        // before using the value.
        EXPECT_EQ(page.get_interpret_fps(mixed), c.index < 0 ? 0u : uint32_t(c.index));
        EXPECT_EQ(mixed, c.index < 0);
    }
}

TEST(FileInterpret, CustomFpsModesAndReset)
{
    ViewTaskFileInterpret page(nullptr, QRect(0, 0, 400, 300));
    bool mixed = false;
    // A mixed rate reads as 25 whatever was passed, and a mixed expression reads as empty; only
    // the flag tells them from real entries.
    page.set_custom_fps(0, true);
    EXPECT_EQ(page.get_custom_fps(mixed), 25.0);
    EXPECT_TRUE(mixed);
    page.set_custom_fps_eval_str("x", true);
    EXPECT_EQ(page.get_custom_fps_eval_str(mixed), "");
    EXPECT_TRUE(mixed);
    page.set_custom_fps(47.952, false);
    EXPECT_NEAR(page.get_custom_fps(mixed), 47.952, 1e-4);
    EXPECT_FALSE(mixed);

    EXPECT_TRUE(page.combo_alpha->isHidden());
    EXPECT_TRUE(page.combo_range->isHidden());
    EXPECT_FALSE(page.btn_reset->isHidden());
    page.set_parameter_mode(3);
    EXPECT_FALSE(page.combo_alpha->isHidden());
    EXPECT_FALSE(page.combo_range->isHidden());

    page.set_interpret_fps(10, true, false);
    page.set_alpha_mode(2, true, false);
    page.set_video_range(2, true, false);
    QSignalSpy refresh(&page, &ViewTaskFileInterpret::DialogParamsRefresh_NeedPreviewRefresh);
    // A press without a release is enough: the button acts on mouse down.
    QTest::mousePress(page.btn_reset, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(refresh.count(), 1);
    for (const ViewCombobox2* combo : {page.combo_fps, page.combo_alpha, page.combo_range})
        EXPECT_EQ(combo->get_current_text(), "Same as source");
    EXPECT_EQ(page.spin_custom_fps->get_value(), 25.f);
}

TEST(FileInterpret, TabsOfTheMappingAndInterpretationPages)
{
    ViewTaskAudioMappingFileInterpret tabs(nullptr, QRect(0, 0, 500, 400));
    ASSERT_EQ(tabs.tab_buttons.size(), 2);
    EXPECT_EQ(tabs.tab_buttons[0]->title(), "Audio mapping");
    EXPECT_EQ(tabs.tab_buttons[1]->width(), 160);
    EXPECT_EQ(tabs.get_current_tab(), 0u);
    EXPECT_EQ(tabs.pages[1], tabs.interpret);
}
