// The video page's groups: what each shows for the values it is given and
// what it hands back, with the "tasks differ" flag, and the heights they ask.

#include "editor_test_support.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_time_display.h"
#include "ui/taskeditor/view_line_info.h"
#include "ui/taskeditor/view_video_main_params.h"
#include "ui/taskeditor/view_video_scale_params.h"
#include "ui/taskeditor/view_video_small_groups.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using edtest::combo_items;
using edtest::type_into;

// Drives the video page's parameter groups through their setters, clicks and typed text, then
// checks combo rows, enabled and hidden boxes, geometry, heights and the values read back. A
// setter takes a value and a flag for tasks that differ; the matching getter returns a value and
// reports that flag through its bool argument. The codec rows depend on the alpha choice, so the
// tests set alpha first and the codec after it. Logged messages pile up in one store shared by the
// checks, so it is cleared before an unknown value is tried. Signal spies are attached after the
// preparing calls, because a reset itself asks for a preview refresh.
TEST(VideoMainParams, CodecListsAndValuesFollowTheAlphaChoice)
{
    // The two lists run in opposite directions: `written` is indexed by combo row and gives the
    // codec value, `shown` is indexed by codec value and gives the row. `written` therefore has as
    // many entries as `items`, and `shown` always has seven.
    struct Case {
        int32_t alpha;
        QStringList items;
        std::vector<uint32_t> written;
        std::vector<int32_t> shown; // for HAPCodec 0 to 6
    };
    // Going from value to row and back need not return the same value. With alpha 1, codec 3 is
    // shown at row 1, "HAPQ", and row 1 writes 2. With alpha 0, codecs 0 and 1 share row 0, which
    // writes 1. Only the full list, used for 2 and for -1, maps each codec to itself.
    const Case cases[] = {
        {0,
         {"HAP(A)", "HAPQ(A)", "HAP Alpha only from Luma", "HAP Alpha only from alpha", "HAPR"},
         {1, 3, 4, 5, 6},
         {0, 0, 1, 1, 2, 3, 4}},
        {1, {"HAP", "HAPQ", "HAP Alpha only from Luma", "HAPR"}, {0, 2, 4, 6}, {0, 0, 1, 1, 2, 2, 3}},
        {2,
         {"HAP", "HAPA", "HAPQ", "HAPQA", "HAP Alpha only from Luma", "HAP Alpha only from alpha", "HAPR"},
         {0, 1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 4, 5, 6}},
        {-1,
         {"HAP", "HAPA", "HAPQ", "HAPQA", "HAP Alpha only from Luma", "HAP Alpha only from alpha", "HAPR"},
         {0, 1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(codec_items_for_alpha(c.alpha), c.items);
        for (size_t i = 0; i < c.written.size(); ++i)
            EXPECT_EQ(codec_value_for_index(c.alpha, int32_t(i)), c.written[i]);
        for (uint32_t v = 0; v < 7; ++v)
            EXPECT_EQ(codec_index_for_value(c.alpha, v), c.shown[v]) << v;
    }
    // Clears what the loop may have logged, so that the message found below can only come from the
    // next call.
    kittest::clear_messages();
    // Alpha 1 has four rows, 0 to 3, so row 4 is the first one past the end; it is logged and
    // falls back to codec 0.
    EXPECT_EQ(codec_value_for_index(1, 4), 0u);
    EXPECT_TRUE(kittest::logged("Err : invalid codec choice"));
    // The next check looks for the same text, so the message just logged has to go first or it
    // would satisfy that check too.
    kittest::clear_messages();
    EXPECT_EQ(codec_index_for_value(0, 7), 0);
    EXPECT_TRUE(kittest::logged("Err : invalid codec choice"));
}

// A new alpha choice replaces the codec rows, and the selected codec has to move to the row of its
// own family in the new list. The codec value may change on the way, since some lists hold only
// one of a pair.
TEST(VideoMainParams, AlphaChangeKeepsTheCodec)
{
    ViewVideoMainParams g;
    g.set_alpha_mode(1, false);
    g.set_codec(2, false);
    // Starts as true so that the EXPECT_FALSE below proves the getter wrote the flag; the tests
    // that expect true start from false for the same reason.
    bool mixed = true;
    EXPECT_EQ(g.combo_codec->get_current_text(), "HAPQ");
    EXPECT_EQ(g.get_codec(mixed), 2u);
    EXPECT_FALSE(mixed);

    // Codec 2 has row 1 in the list for alpha 0, and that row writes 3, so the value read back
    // changes from 2 to 3 though the user touched only the alpha combo.
    g.choose_alpha_index(0);
    EXPECT_EQ(g.combo_codec->get_current_text(), "HAPQ(A)");
    EXPECT_EQ(g.get_codec(mixed), 3u);
    EXPECT_EQ(g.get_alpha_mode(mixed), 0u);

    // HAPA folds into "HAP" under "No alpha".
    g.set_alpha_mode(2, false);
    // HAPA is row 1 of the full list, while row 1 of the list for alpha 1 is "HAPQ". Keeping the
    // row number would therefore pick the wrong codec; the move has to go through the codec value.
    g.set_codec(1, false);
    g.choose_alpha_index(1);
    EXPECT_EQ(g.combo_codec->get_current_text(), "HAP");
    EXPECT_EQ(g.get_codec(mixed), 0u);
}

TEST(VideoMainParams, HaprShownUnderEachAlphaChoice)
{
    ViewVideoMainParams g;
    // Pairs of alpha mode and expected row. HAPR closes each list, and the lists have 5, 4 and 7
    // rows, hence rows 4, 3 and 6.
    const std::pair<uint32_t, int32_t> cases[] = {{0, 4}, {1, 3}, {2, 6}};
    for (auto [alpha, index] : cases) {
        g.set_alpha_mode(alpha, false);
        g.set_codec(6, false);
        EXPECT_EQ(g.combo_codec->get_current_index(), index) << alpha;
        EXPECT_EQ(g.combo_codec->get_current_text(), "HAPR");
    }
}

// Two different cases that must not be confused: values that differ between tasks read back a
// fixed value with the flag true, while an unknown value is logged, replaced by a fallback and
// read back with the flag false.
TEST(VideoMainParams, MixedAndUnknownValues)
{
    ViewVideoMainParams g;
    bool mixed = false;
    // The 0 passed here is not kept: with the flag set, the getter below returns 2.
    g.set_alpha_mode(0, true);
    g.set_codec(3, false); // the alpha combo is empty: the codec shows nothing
    EXPECT_EQ(g.get_alpha_mode(mixed), 2u);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(g.get_codec(mixed), 0u);
    EXPECT_TRUE(mixed);

    struct Case {
        const char* log;
        std::function<void()> set;
        std::function<uint32_t(bool&)> get;
        uint32_t shown_as;
        uint32_t mixed_value;
    };
    // The lambdas hold `g` by reference and all cases work on the same group, which still carries
    // the differing alpha from above; the first case replaces it.
    const Case cases[] = {
        {"Unknown alpha mode : 5", [&] { g.set_alpha_mode(5, false); }, [&](bool& m) { return g.get_alpha_mode(m); },
         2, 2},
        {"Unknown quality mode : 3", [&] { g.set_quality(3, false); }, [&](bool& m) { return g.get_quality(m); }, 1,
         1},
        {"Unknown fps target mode : 2", [&] { g.set_fps_mode(2, false); }, [&](bool& m) { return g.get_fps_mode(m); },
         0, 0},
        {"Unknown fps target val : 9", [&] { g.set_fps_custom(9, false); },
         [&](bool& m) { return g.get_fps_custom(m); }, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        kittest::clear_messages();
        c.set();
        EXPECT_TRUE(kittest::logged(c.log));
        EXPECT_EQ(c.get(mixed), c.shown_as);
        // After an unknown value the fallback counts as a real choice, so the flag must be false.
        EXPECT_FALSE(mixed);
    }
    // The values read for differing tasks are not always the fallbacks for unknown ones: the fps
    // target gives 0 for the unknown 9 above, but 2 when the tasks differ.
    g.set_quality(0, true);
    g.set_fps_mode(0, true);
    g.set_fps_custom(0, true);
    EXPECT_EQ(g.get_quality(mixed), 1u);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(g.get_fps_mode(mixed), 0u);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(g.get_fps_custom(mixed), 2u);
    EXPECT_TRUE(mixed);

    g.set_chunks(0, true);
    g.set_chunks_eval_str(QString(), true);
    // Only the flag matters here, so the returned number is dropped on purpose; the same goes for
    // the two getters below.
    g.get_chunks(mixed);
    EXPECT_TRUE(mixed);
    g.get_chunks_eval_str(mixed);
    EXPECT_TRUE(mixed);
    g.set_enable_snappy(false, true);
    g.get_enable_snappy(mixed);
    EXPECT_TRUE(mixed);
}

// The height asked for depends on the fps mode and the UI mode, so a caller has to ask again after
// either changes. A custom fps target takes 30 more: 270 becomes 300.
TEST(VideoMainParams, NeededHeightAndBasicLayout)
{
    ViewVideoMainParams g;
    g.resize(400, 300);
    g.set_fps_mode(0, false);
    EXPECT_EQ(g.get_need_height(400), 270);
    g.set_fps_mode(1, false);
    EXPECT_EQ(g.get_need_height(400), 300);
    g.set_fps_mode(0, true); // empty counts as "not 0"
    EXPECT_EQ(g.get_need_height(400), 300);

    g.set_fps_mode(1, false);
    // UI mode 1 drops several rows, and the height falls to 170 even though fps mode 1 is still
    // set.
    g.set_ui_mode(1);
    EXPECT_EQ(g.get_need_height(400), 170);
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // child here, because the group is never shown.
    EXPECT_TRUE(g.cb_smart_render->isHidden());
    EXPECT_TRUE(g.info_codec->isHidden());
    EXPECT_TRUE(g.combo_fps_mode->isHidden());
    EXPECT_TRUE(g.combo_fps_custom->isHidden());
    // The alpha row sits at 10 instead of the 40 it has in UI mode 2: the rows below move up to
    // fill the space of the hidden ones.
    EXPECT_EQ(g.combo_alpha->geometry(), QRect(115, 10, 270, 25));
    EXPECT_EQ(g.combo_quality->geometry().y(), 70);
    EXPECT_EQ(g.spin_chunks->geometry().y(), 135);

    // The fps mode is still 1 from before, so going back to mode 2 must bring the custom target
    // combo back without setting it again.
    g.set_ui_mode(2);
    EXPECT_FALSE(g.combo_fps_custom->isHidden());
    EXPECT_EQ(g.combo_alpha->geometry().y(), 40);
    EXPECT_EQ(g.combo_fps_custom->geometry().y(), 260);
}

TEST(VideoMainParams, SnappyOffDimsTheChunksAndKeepsTheirValue)
{
    ViewVideoMainParams g;
    g.resize(400, 300);
    g.reset();
    // Attached after reset(), which emits this signal itself and would make the count 2. The
    // set_chunks() call below falls inside the watched span, so the count of 1 also shows that a
    // setter emits nothing.
    QSignalSpy refresh(&g, &ViewVideoMainParams::DialogParamsRefresh_NeedPreviewRefresh);
    g.set_chunks(12, false);
    // reset() has left snappy checked, so this single click switches it off.
    QTest::mouseClick(g.cb_snappy, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(g.cb_snappy->is_checked());
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_FALSE(g.spin_chunks->is_enabled());
    EXPECT_FALSE(g.label_chunks->is_enabled());
    bool mixed = true;
    // The disabled box still hands back its number, so switching snappy on again does not lose the
    // 12.
    EXPECT_EQ(g.get_chunks(mixed), 12);

    g.set_enabled(false);
    EXPECT_FALSE(g.combo_alpha->is_enabled());
    EXPECT_FALSE(g.combo_fps_custom->is_enabled());
    g.set_codec_info("Info");
    // The group is already disabled; the repeated call comes after the text was given, and the
    // info line has to be empty afterwards.
    g.set_enabled(false);
    EXPECT_EQ(g.info_codec->get_kind(), LineInfoKind_None);
}

TEST(VideoMainParams, ResetRestoresTheDefaults)
{
    ViewVideoMainParams g;
    EXPECT_FALSE(g.cb_smart_render->is_checked());
    g.set_alpha_mode(1, false);
    g.set_codec(6, false);
    g.set_quality(2, false);
    g.set_fps_custom(8, false);
    QSignalSpy refresh(&g, &ViewVideoMainParams::DialogParamsRefresh_NeedPreviewRefresh);
    g.reset();
    // Several values change in one reset, yet listeners get a single refresh.
    EXPECT_EQ(refresh.count(), 1);
    bool mixed = false;
    EXPECT_TRUE(g.get_enable_smart_render(mixed));
    EXPECT_EQ(g.get_alpha_mode(mixed), 0u);
    // The default codec is the first row, and its value depends on the alpha choice: under alpha
    // 0, row 0 writes 1, not 0.
    EXPECT_EQ(g.get_codec(mixed), 1u); // "HAP(A)"
    EXPECT_EQ(g.get_quality(mixed), 1u);
    EXPECT_TRUE(g.get_enable_snappy(mixed));
    EXPECT_EQ(g.get_chunks(mixed), 8);
    EXPECT_EQ(g.get_fps_custom(mixed), 2u);
}

TEST(VideoTransformParams, IndexAndValueMapping)
{
    // Indexed by combo row, giving the stored transform value. The two orders differ: row 1 stores
    // 4, and row 3, the clockwise quarter turn, stores 1. A row must never be stored as it is.
    const uint32_t values[6] = {0, 4, 5, 1, 2, 3};
    ViewVideoTransformParams g;
    bool mixed = true;
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(transform_value_for_index(i), values[i]);
        EXPECT_EQ(transform_index_for_value(values[i]), i);
        g.set_transform(values[i], false);
        EXPECT_EQ(g.combo->get_current_index(), i);
        EXPECT_EQ(g.get_transform(mixed), values[i]);
        EXPECT_FALSE(mixed);
    }
    EXPECT_EQ(edtest::combo_items(g.combo)[3], "Rotate 90° Clockwise");
    kittest::clear_messages();
    g.set_transform(9, false);
    EXPECT_TRUE(kittest::logged("Unknown transform mode : 9"));
    EXPECT_EQ(g.combo->get_current_index(), 0);
    g.set_transform(1, true);
    EXPECT_EQ(g.get_transform(mixed), 0u);
    EXPECT_TRUE(mixed);
}

TEST(VideoTransformParams, UnavailableTransformLeavesOnlyTheInfoLine)
{
    ViewVideoTransformParams g;
    g.resize(300, 100);
    g.update_geometry();
    EXPECT_EQ(g.info->geometry(), QRect(5, 35, 285, 25));
    // With the combo and its label gone, the info line moves up 30, from 35 to 5, and keeps its
    // size.
    g.set_transform_available(false);
    EXPECT_TRUE(g.combo->isHidden());
    EXPECT_TRUE(g.label->isHidden());
    EXPECT_EQ(g.info->geometry(), QRect(5, 5, 285, 25));
    g.set_transform_available(true);
    EXPECT_FALSE(g.combo->isHidden());
    EXPECT_EQ(g.get_need_height(300), 65);
}

TEST(VideoMetadataParams, EnablingByTimecodeMode)
{
    struct Case {
        uint32_t mode;
        bool mixed;
        bool group_enabled;
        bool drop_frame;
        bool entry;
    };
    // The mode opens the controls step by step: 0 none, 1 and 2 the drop-frame box, 3 the start
    // entry as well. Differing tasks count like mode 0, and a disabled group overrides the mode,
    // as the last row shows with mode 3.
    const Case cases[] = {
        {0, false, true, false, false}, {1, false, true, true, false}, {2, false, true, true, false},
        {3, false, true, true, true},   {0, true, true, false, false}, {3, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " mixed " << c.mixed << " enabled " << c.group_enabled);
        // A new group for each case, so that no enabled state is carried over from the one before.
        ViewVideoMetadataParams g;
        g.set_enabled(c.group_enabled);
        g.set_tc_mode(c.mode, c.mixed);
        g.update_controls();
        EXPECT_EQ(g.cb_drop_frame->is_enabled(), c.drop_frame);
        EXPECT_EQ(g.label_start->is_enabled(), c.drop_frame);
        EXPECT_EQ(g.entry_start->is_enabled(), c.entry);
        EXPECT_EQ(g.combo_mode->is_enabled(), c.group_enabled);
    }
}

TEST(VideoMetadataParams, ValuesResetAndStartTimecode)
{
    ViewVideoMetadataParams g;
    bool mixed = false;
    EXPECT_TRUE(g.get_write_crop_box(mixed));
    EXPECT_EQ(g.get_need_height(200), 145);
    // An empty start timecode is written as "differs": the tasks keep theirs.
    g.set_start_tc("01:00:00:00", true);
    g.get_start_tc(mixed);
    EXPECT_TRUE(mixed);
    g.set_start_tc("01:00:00:00", false);
    EXPECT_EQ(g.get_start_tc(mixed), "01:00:00:00");
    EXPECT_FALSE(mixed);
    kittest::clear_messages();
    g.set_tc_mode(4, false);
    EXPECT_TRUE(kittest::logged("Unknown tc mode : 4"));
    g.set_tc_mode(0, true);
    EXPECT_EQ(g.get_tc_mode(mixed), 0u);
    EXPECT_TRUE(mixed);

    // Moves the values away from their defaults first; otherwise the checks after reset() would
    // pass even if it did nothing.
    g.set_force_drop_frame(false, false);
    g.set_tc_mode(2, false);
    QSignalSpy refresh(&g, &ViewVideoMetadataParams::DialogParamsRefresh_NeedPreviewRefresh);
    g.reset();
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(g.get_tc_mode(mixed), 0u);
    EXPECT_TRUE(g.get_force_drop_frame(mixed));
    EXPECT_EQ(g.get_start_tc(mixed), "00:00:00:00");
}

TEST(VideoAlphaConversionParams, ShownAndWrittenValues)
{
    ViewVideoAlphaConversionParams g;
    bool mixed = true;
    // The last pair is an unknown value: 7 selects row 0 and reads back as 0 with the flag false.
    // For the known values, row and value are the same number.
    const std::pair<uint32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}};
    for (auto [value, index] : cases) {
        g.set_alpha_conversion(value, false);
        EXPECT_EQ(g.combo->get_current_index(), index) << value;
        EXPECT_EQ(g.get_alpha_conversion(mixed), uint32_t(index));
        EXPECT_FALSE(mixed);
    }
    g.set_alpha_conversion(1, true);
    EXPECT_EQ(g.get_alpha_conversion(mixed), 0u);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(g.get_need_height(300), 40);
}

TEST(VideoScaleParams, RatioLinkFollowsTheCropSize)
{
    ViewVideoScaleParams g;
    g.resize(400, 300);
    g.set_scale_mode(1, false);
    g.update_controls();
    // Gives a ratio of 1920 / 800 = 2.4, which the linked boxes follow: a width of 1280 makes the
    // height 1280 / 2.4 = 533.3, shown as 533, and a height of 400 makes the width 400 * 2.4 =
    // 960.
    g.set_source_size(1920, 800);
    QSignalSpy refresh(&g, &ViewVideoScaleParams::DialogParamsRefresh_NeedPreviewRefresh);
    type_into(g.spin_width, "1280");
    EXPECT_EQ(g.spin_height->get_value(), 533);
    type_into(g.spin_height, "400");
    EXPECT_EQ(g.spin_width->get_value(), 960);
    // Each typed value also changes the partner box, but that change must not ask for a refresh of
    // its own: two entries, two signals.
    EXPECT_EQ(refresh.count(), 2);

    // Unlinked: the partner box stays.
    g.set_link_ratio(false, false);
    bool mixed = true;
    EXPECT_FALSE(g.get_link_ratio(mixed));
    // With the link still on, 1000 would have turned the height into 417.
    type_into(g.spin_width, "1000");
    EXPECT_EQ(g.spin_height->get_value(), 400);

    // Different crop sizes: no ratio, the link button is disabled.
    g.btn_link->set_state(0, false);
    g.set_source_size(0, 0);
    EXPECT_FALSE(g.btn_link->is_enabled());
    // If the old ratio of 2.4 were still in use, this width would give a height of 800; the
    // unchanged 400 shows that it was dropped.
    type_into(g.spin_width, "1920");
    EXPECT_EQ(g.spin_height->get_value(), 400);
}

TEST(VideoScaleParams, SizeRowsByMode)
{
    struct Case {
        uint32_t mode;
        bool mixed;
        const char* width_label;
        bool width_on, height_on, screen_w_on, screen_h_on, link_shown;
    };
    // Modes 2 to 4 swap in the screen size boxes: 2 opens both, 3 only the width, 4 only the
    // height. The link button appears in mode 1 alone. Differing tasks open both plain boxes,
    // unlike a common mode 0, but without the link.
    const Case cases[] = {
        {0, false, "Width", false, false, false, false, false},
        {1, false, "Width", true, true, false, false, true},
        {2, false, "Screen width", false, false, true, true, false},
        {3, false, "Screen width", false, false, true, false, false},
        {4, false, "Screen width", false, false, false, true, false},
        {5, false, "Width", false, false, false, false, false},
        {0, true, "Width", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " mixed " << c.mixed);
        ViewVideoScaleParams g;
        g.set_scale_mode(c.mode, c.mixed);
        g.update_controls();
        EXPECT_EQ(g.label_width->text(), c.width_label);
        // The plain and the screen boxes replace each other, so the expected label also tells
        // which of the two must be hidden.
        const bool screen = QString(c.width_label) == "Screen width";
        EXPECT_EQ(g.spin_width->isHidden(), screen);
        EXPECT_EQ(g.spin_screen_width->isHidden(), !screen);
        EXPECT_EQ(g.spin_width->is_enabled(), c.width_on);
        EXPECT_EQ(g.spin_height->is_enabled(), c.height_on);
        EXPECT_EQ(g.spin_screen_width->is_enabled(), c.screen_w_on);
        EXPECT_EQ(g.spin_screen_height->is_enabled(), c.screen_h_on);
        EXPECT_EQ(!g.btn_link->isHidden(), c.link_shown);
    }
}

// When the crop decides the size, the scale controls go and the quality combo stays, moved up to
// 35. The height asked for falls from 260 to 70, and the info line gives the reason.
TEST(VideoScaleParams, CropDecidingTheSizeShrinksTheGroup)
{
    ViewVideoScaleParams g;
    g.resize(400, 300);
    EXPECT_EQ(g.get_need_height(400), 260);
    g.set_crop_disables_scaling(true);
    EXPECT_EQ(g.get_need_height(400), 70);
    EXPECT_TRUE(g.combo_mode->isHidden());
    EXPECT_TRUE(g.cb_conform_4->isHidden());
    EXPECT_FALSE(g.combo_quality->isHidden());
    EXPECT_EQ(g.combo_quality->geometry().y(), 35);
    EXPECT_EQ(g.info_scale->get_text(), "Crop choice disable custom scaling.");
    EXPECT_EQ(g.info_scale->geometry().y(), 70);
}

TEST(VideoScaleParams, TargetWarningsAndInfoLines)
{
    ViewVideoScaleParams g;
    const struct {
        uint32_t w, h;
        const char* text;
    } cases[] = {{1918, 1080, "Target width is not multiple of 4"},
                 {1920, 1082, "Target height is not multiple of 4"},
                 {1918, 1082, "Target width and height are not multiple of 4"},
                 {1920, 1080, ""}};
    for (const auto& c : cases) {
        g.set_target_warning(c.w, c.h);
        EXPECT_EQ(g.warning_mult_4->get_text(), c.text);
        // `*c.text` is the first character, which is zero for the empty string, so that case
        // expects no line kind.
        EXPECT_EQ(g.warning_mult_4->get_kind(), *c.text ? LineInfoKind_Warning : LineInfoKind_None);
    }
    // With the error flag set, the second text is held back and only the error is shown.
    g.set_info_texts("Invalid Scale", "second", true);
    EXPECT_EQ(g.info_scale->get_kind(), LineInfoKind_Error);
    EXPECT_EQ(g.info_second->get_kind(), LineInfoKind_None);
    g.set_info_texts("Target", "Scale disable smart rendering", false);
    EXPECT_EQ(g.info_second->get_text(), "Scale disable smart rendering");
    g.set_enabled(false);
    // The texts are given after disabling: a disabled group must not bring its info line back when
    // new ones arrive.
    g.set_info_texts("Target", "second", false);
    EXPECT_EQ(g.info_scale->get_kind(), LineInfoKind_None);
}

TEST(VideoScaleParams, MixedValuesAndReset)
{
    ViewVideoScaleParams g;
    bool mixed = false;
    // The link is reported as off for differing tasks, even though true was passed.
    g.set_link_ratio(true, true);
    EXPECT_FALSE(g.get_link_ratio(mixed));
    EXPECT_TRUE(mixed);
    kittest::clear_messages();
    g.set_scale_mode(8, false);
    EXPECT_TRUE(kittest::logged("Unknown scale mode : 8"));
    g.set_scale_quality(3, false);
    EXPECT_TRUE(kittest::logged("Unknown scale qualitye : 3"));
    g.set_scale_quality(0, true);
    EXPECT_EQ(g.get_scale_quality(mixed), 0u);
    EXPECT_TRUE(mixed);
    // This and the next two lines leave the defaults, so that the checks after reset() prove a
    // change: the width, for one, has to go from 100 back to 1920.
    g.set_scale_mode(3, false);
    g.set_conform_mult_4(true, false);
    g.spin_width->set_value(100);
    g.reset();
    EXPECT_EQ(g.get_scale_mode(mixed), 0u);
    EXPECT_FALSE(mixed);
    EXPECT_FALSE(g.get_conform_mult_4(mixed));
    EXPECT_TRUE(g.get_link_ratio(mixed));
    EXPECT_FALSE(mixed);
    EXPECT_EQ(g.spin_width->get_value(), 1920);
}

TEST(LineInfoWarnError, StylesAndLayout)
{
    ViewLineInfoWarnError line(nullptr, QRect(0, 0, 200, 24));
    line.set_error("bad");
    EXPECT_EQ(line.get_kind(), LineInfoKind_Error);
    EXPECT_FALSE(line.icon->isHidden());
    // The 16 pixel icon is centred in the 24 pixel line, (24 - 16) / 2 = 4 from the top. The text
    // starts at 20 and gets the remaining 200 - 20 = 180.
    EXPECT_EQ(line.icon->geometry(), QRect(0, 4, 16, 16));
    EXPECT_EQ(line.text->geometry(), QRect(20, 0, 180, 24));
    EXPECT_EQ(line.text->palette().color(QPalette::WindowText), QColor(255, 38, 0));
    line.set_warning("careful");
    EXPECT_EQ(line.text->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // An empty text turns the line off whichever setter is used: the kind becomes None, the icon
    // is hidden, and the text label starts at 0 and takes the full width.
    line.set_info(QString());
    EXPECT_EQ(line.get_kind(), LineInfoKind_None);
    EXPECT_TRUE(line.icon->isHidden());
    EXPECT_EQ(line.text->geometry(), QRect(0, 0, 200, 16));
}
