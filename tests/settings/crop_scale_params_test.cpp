/*
 * Checks the crop, transform and scale arithmetic of CropScaleParams and the splitting of a
 * picture into zones, mostly from tables with worked results. Three builders start a record from
 * init() and fill it for one crop mode; a test then calls evaluate_crop() for the crop step alone,
 * or evaluate() for crop, transform and scale in turn, and reads the results from the same record.
 * Messages are compared exactly, newline included, so rewording one breaks a test. The Autosplit
 * tests set a source size, then a count or zone-size mode, and then split.
 */
#include "settings/crop_scale_params.h"

#include "filters/rotate_flip_filter.h"
#include "settings_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using settingstest::printed;

namespace {

// The last four numbers are pixels to cut from each side. init() has to come first: it resets the
// record, so calling it after the assignments would wipe them.
CropScaleParams edges(uint32_t w, uint32_t h, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    CropScaleParams p;
    p.init();
    p.src_width = w;
    p.src_height = h;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    return p;
}

// left and top carry the origin, while right and bottom start at 0 because evaluate_crop() derives
// them: x = 100 and cw = 640 in a 1920-wide source give right = 1920 - 100 - 640 = 1180.
CropScaleParams origin(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t cw, uint32_t ch)
{
    CropScaleParams p = edges(w, h, x, y, 0, 0);
    p.crop_mode = OrvexCropMode_OriginAndSize;
    p.crop_width = cw;
    p.crop_height = ch;
    return p;
}

// sw and sh act as a ratio for the crop, so 16 and 9 serve as well as 1920 and 1080, but neither
// may be below 4. With scale_to_screen they also become the target size, provided the ratio
// differs from the source's.
CropScaleParams screen(uint32_t w, uint32_t h, uint32_t sw, uint32_t sh, bool scale_to_screen)
{
    CropScaleParams p = edges(w, h, 0, 0, 0, 0);
    p.crop_mode = OrvexCropMode_ScreenRatio;
    p.screen_width = sw;
    p.screen_height = sh;
    p.scale_to_screen_size = scale_to_screen;
    return p;
}

} // namespace

TEST(CropScaleParams, InitIsEdgesCropWithEverythingElseZero)
{
    CropScaleParams p;
    // Garbage bytes make a field that init() forgot visible, where a zero could be there by
    // accident. Filling the record this way is valid only while CropScaleParams stays trivially
    // copyable; a string member, for example, would make it undefined behaviour.
    std::memset(&p, 0xAB, sizeof p);
    p.init();
    EXPECT_EQ(p.crop_mode, OrvexCropMode_EdgesCrop);
    EXPECT_EQ(p.transform, 0u);
    EXPECT_EQ(p.scale_mode, ScaleMode_MatchSource);
    EXPECT_EQ(p.src_width, 0u);
    EXPECT_EQ(p.have_crop_error, 0);
    EXPECT_EQ(p.percent_scale_x, 0.0f);
    EXPECT_TRUE(p.allows_smart_render());
}

// The sizes, edges and smart flags are compared only when ok is true, so failing rows fill them
// with zeros; printed is compared either way.
struct CropCase {
    const char* what;
    CropScaleParams params;
    bool crop_to_multiple_4;
    bool ok;
    uint32_t out_w, out_h;
    uint32_t left, top, right, bottom;
    // Set when the top or left crop is not a multiple of 4: left 10 sets the left flag, left 8
    // does not.
    bool top_disables_smart, left_disables_smart;
    const char* printed;
};

// With rounding, a left crop of 10 leaves 1910 columns, which go down to 1908, and the 2 spare
// columns are added to right. Four pixels is the smallest result accepted: 16 - 6 - 6 = 4 passes,
// 16 - 7 - 6 = 3 fails. Edges adding up to 2100 on a 1920 source must fail too, since a plain
// unsigned subtraction would wrap to a huge width.
TEST(CropScaleParams, CropEvaluation)
{
    // In origin mode an oversized zone is clipped, not refused: 4000 from x = 100 becomes 1920 -
    // 100 = 1820. In screen-ratio mode the excess is split between two sides: 1024:768 on 1080
    // rows needs 1080 * 1024 / 768 = 1440 columns, so (1920 - 1440) / 2 = 240 go from each side.
    // 16:9 on 1080 columns gives 607.5 rows, rounded to 608, which leaves 656 above and below. An
    // odd excess of 1 goes to the right edge.
    const std::vector<CropCase> cases = {
        {"edges, left 10 to multiple of 4", edges(1920, 1080, 10, 0, 0, 0), true, true, 1908, 1080, 10, 0, 2, 0,
            false, true, ""},
        {"edges without rounding", edges(1920, 1080, 10, 6, 0, 1), false, true, 1910, 1073, 10, 6, 0, 1, true, true,
            ""},
        {"edges on 4-pixel boundaries", edges(1920, 1080, 8, 4, 12, 20), false, true, 1900, 1056, 8, 4, 12, 20,
            false, false, ""},
        {"edges leaving exactly 4", edges(16, 16, 6, 6, 6, 6), false, true, 4, 4, 6, 6, 6, 6, true, true, ""},
        {"edges leaving 3 columns", edges(16, 16, 7, 0, 6, 0), false, false, 0, 0, 0, 0, 0, 0, false, false,
            "after_crop_w invalid\n"},
        {"edge sum beyond the source", edges(1920, 1080, 2000, 0, 100, 0), false, false, 0, 0, 0, 0, 0, 0, false,
            false, "after_crop_w invalid\n"},
        {"edges leaving 3 rows", edges(16, 16, 0, 10, 0, 3), false, false, 0, 0, 0, 0, 0, 0, false, false,
            "after_crop_h invalid\n"},
        {"origin and size inside", origin(1920, 1080, 100, 52, 640, 360), false, true, 640, 360, 100, 52, 1180, 668,
            false, false, ""},
        {"origin and size clipped to the picture", origin(1920, 1080, 100, 50, 4000, 4000), false, true, 1820, 1030,
            100, 50, 0, 0, true, false, ""},
        {"origin and size to multiple of 4", origin(1920, 1080, 0, 0, 1001, 1003), true, true, 1000, 1000, 0, 0, 920,
            80, false, false, ""},
        {"origin too far right", origin(1920, 1080, 1917, 0, 100, 100), false, false, 0, 0, 0, 0, 0, 0, false,
            false, "after_crop_w invalid\n"},
        {"origin too far down", origin(1920, 1080, 0, 1077, 100, 100), false, false, 0, 0, 0, 0, 0, 0, false,
            false, "after_crop_h invalid\n"},
        {"screen ratio, source too wide", screen(1920, 1080, 1024, 768, false), false, true, 1440, 1080, 240, 0, 240,
            0, false, false, ""},
        {"screen ratio, source too tall", screen(1080, 1920, 16, 9, false), false, true, 1080, 608, 0, 656, 0, 656,
            false, false, ""},
        {"screen width below 4", screen(1001, 1000, 1, 1, false), false, false, 0, 0, 0, 0, 0, 0, false, false,
            "Invalid screen width : 1\n"},
        {"screen ratio, odd excess goes right", screen(1001, 1000, 4, 4, false), false, true, 1000, 1000, 0, 0, 1, 0,
            false, false, ""},
        {"screen ratio equal to the source", screen(1920, 1080, 16, 9, false), false, true, 1920, 1080, 0, 0, 0, 0,
            false, false, ""},
        {"screen height below 4", screen(1920, 1080, 16, 3, false), false, false, 0, 0, 0, 0, 0, 0, false, false,
            "Invalid screen height : 3\n"},
        {"screen ratio leaving 3 columns", screen(100, 100, 4, 200, false), false, false, 0, 0, 0, 0, 0, 0, false,
            false, "after_crop_w invalid"},
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(c.what);
        CropScaleParams p = c.params;
        p.crop_to_multiple_4 = c.crop_to_multiple_4;
        bool ok = false;
        EXPECT_EQ(printed([&] { ok = p.evaluate_crop(); }), c.printed);
        // ASSERT leaves the whole test function, so a wrong outcome here also skips the rows that
        // follow.
        ASSERT_EQ(ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(p.crop_out_width, c.out_w);
        EXPECT_EQ(p.crop_out_height, c.out_h);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.right, c.right);
        EXPECT_EQ(p.bottom, c.bottom);
        EXPECT_EQ(p.crop_top_disable_smart != 0, c.top_disables_smart);
        EXPECT_EQ(p.crop_left_disable_smart != 0, c.left_disables_smart);
    }
}

// Rounding writes back into the requested zone as well as the output size: 1001 and 1003 both go
// down to 1000, so the caller's own numbers are gone after evaluation.
TEST(CropScaleParams, OriginAndSizeRoundingShrinksTheZoneToo)
{
    CropScaleParams p = origin(1920, 1080, 0, 0, 1001, 1003);
    p.crop_to_multiple_4 = true;
    ASSERT_TRUE(p.evaluate_crop());
    EXPECT_EQ(p.crop_width, 1000u);
    EXPECT_EQ(p.crop_height, 1000u);
}

// An unknown crop mode stops evaluate() at the crop step. The scale error stays 0, which lets a
// caller tell which stage refused.
TEST(CropScaleParams, UnknownCropModeFailsWithItsMessage)
{
    CropScaleParams p = edges(1920, 1080, 0, 0, 0, 0);
    p.crop_mode = 9;
    bool ok = true;
    EXPECT_EQ(printed([&] { ok = p.evaluate(); }), "Unknown scale mode\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(p.have_crop_error, 1);
    EXPECT_EQ(p.have_scale_error, 0);
}

// The crop supplies the scale settings too. 1920 x 1080 is cut to 1440 x 1080 for the 4:3 ratio,
// then evaluate() switches scale_mode from match-source to custom with 1024 x 768. That differs
// from the cropped size, so smart rendering is ruled out, although a left crop of 240 alone would
// have allowed it.
TEST(CropScaleParams, ScreenRatioScaledToTheScreen)
{
    CropScaleParams p = screen(1920, 1080, 1024, 768, true);
    ASSERT_TRUE(p.evaluate());
    EXPECT_EQ(p.left, 240u);
    EXPECT_EQ(p.right, 240u);
    EXPECT_EQ(p.crop_out_width, 1440u);
    EXPECT_EQ(p.crop_out_height, 1080u);
    EXPECT_EQ(p.scale_mode, ScaleMode_Custom);
    EXPECT_EQ(p.scale_width, 1024u);
    EXPECT_EQ(p.scale_height, 768u);
    EXPECT_EQ(p.target_width, 1024u);
    EXPECT_EQ(p.target_height, 768u);
    EXPECT_TRUE(p.scale_disable_smart);
    EXPECT_FALSE(p.allows_smart_render());
    EXPECT_TRUE(p.is_cropped());
    EXPECT_TRUE(p.is_scaled());

    // The same ratio as the source: nothing cropped, the flag ignored.
    CropScaleParams same = screen(1920, 1080, 1280, 720, true);
    ASSERT_TRUE(same.evaluate());
    EXPECT_FALSE(same.is_cropped());
    // The scale mode stays as init() set it, so the target is the source size and not the 1280 x
    // 720 screen.
    EXPECT_EQ(same.scale_mode, ScaleMode_MatchSource);
    EXPECT_EQ(same.target_width, 1920u);
    EXPECT_EQ(same.target_height, 1080u);
    EXPECT_TRUE(same.allows_smart_render());
}

struct ScaleCase {
    const char* what;
    uint32_t crop_w, crop_h; // source size, not cropped
    uint32_t transform;
    // A plain integer, so a row can hold a mode that does not exist, such as 8.
    int32_t scale_mode;
    uint32_t a, b; // custom size, or screen size
    bool to_multiple_4;
    bool ok;
    uint32_t transformed_w, transformed_h;
    uint32_t target_w, target_h;
    float percent_x, percent_y;
    bool transform_disables_smart, scale_disables_smart;
    const char* printed;
};

// A quarter turn swaps the sides before scaling, so 1000 x 562 becomes 562 x 1000. A transform
// rules out smart rendering when a side is not a multiple of 4: 562 = 4 * 140 + 2 does so even for
// a 180 degree turn, 560 does not. Percentages divide the rounded target by the transformed size:
// a third of 1000 x 500 is 333 x 167, hence 0.333 and 0.334.
TEST(CropScaleParams, TransformAndScale)
{
    using filters::RotateFlip_FlipH;
    using filters::RotateFlip_None;
    using filters::RotateFlip_Rotate180;
    using filters::RotateFlip_Rotate270;
    using filters::RotateFlip_Rotate90;
    // Fitting keeps the ratio and lets the tighter side decide: 1920 x 1080 into 1000 x 1000 gives
    // 1000 * 1080 / 1920 = 562.5, rounded to 563 rows, and 1080 x 1920 into 1280 x 720 gives 720 *
    // 1080 / 1920 = 405 columns. Custom sizes go up to a multiple of 4, 1001 to 1004, whereas
    // crops go down. A quarter of 10 is 2.5, but the target comes out as 4. A target equal to the
    // picture keeps smart rendering.
    const std::vector<ScaleCase> cases = {
        {"match source", 1920, 1080, RotateFlip_None, ScaleMode_MatchSource, 0, 0, false, true, 1920, 1080, 1920,
            1080, 1.0f, 1.0f, false, false, ""},
        {"90 degrees of 1000 x 562", 1000, 562, RotateFlip_Rotate90, ScaleMode_MatchSource, 0, 0, false, true, 562,
            1000, 562, 1000, 1.0f, 1.0f, true, false, ""},
        {"270 degrees of a multiple of 4", 1000, 560, RotateFlip_Rotate270, ScaleMode_MatchSource, 0, 0, false,
            true, 560, 1000, 560, 1000, 1.0f, 1.0f, false, false, ""},
        {"180 degrees keeps the size", 1000, 562, RotateFlip_Rotate180, ScaleMode_MatchSource, 0, 0, false, true,
            1000, 562, 1000, 562, 1.0f, 1.0f, true, false, ""},
        {"flip of a multiple of 4", 1920, 1080, RotateFlip_FlipH, ScaleMode_MatchSource, 0, 0, false, true, 1920,
            1080, 1920, 1080, 1.0f, 1.0f, false, false, ""},
        {"quarter res of 10 x 10", 10, 10, RotateFlip_None, ScaleMode_QuarterRes, 0, 0, false, true, 10, 10, 4, 4,
            0.4f, 0.4f, false, true, ""},
        {"half res", 1920, 1080, RotateFlip_None, ScaleMode_HalfRes, 0, 0, false, true, 1920, 1080, 960, 540, 0.5f,
            0.5f, false, true, ""},
        {"third res rounds", 1000, 500, RotateFlip_None, ScaleMode_ThirdRes, 0, 0, false, true, 1000, 500, 333, 167,
            0.333f, 0.334f, false, true, ""},
        {"custom", 1920, 1080, RotateFlip_None, ScaleMode_Custom, 1280, 720, false, true, 1920, 1080, 1280, 720,
            1280.0f / 1920.0f, 720.0f / 1080.0f, false, true, ""},
        {"custom rounded up to multiple of 4", 1920, 1080, RotateFlip_None, ScaleMode_Custom, 1001, 1002, true,
            true, 1920, 1080, 1004, 1004, 1004.0f / 1920.0f, 1004.0f / 1080.0f, false, true, ""},
        {"custom equal to the picture", 1920, 1080, RotateFlip_None, ScaleMode_Custom, 1920, 1080, false, true, 1920,
            1080, 1920, 1080, 1.0f, 1.0f, false, false, ""},
        {"fit to screen, same ratio", 1920, 1080, RotateFlip_None, ScaleMode_FitToScreen, 1280, 720, false, true,
            1920, 1080, 1280, 720, 1280.0f / 1920.0f, 720.0f / 1080.0f, false, true, ""},
        {"fit to screen, wider picture", 1920, 1080, RotateFlip_None, ScaleMode_FitToScreen, 1000, 1000, false,
            true, 1920, 1080, 1000, 563, 1000.0f / 1920.0f, 563.0f / 1080.0f, false, true, ""},
        {"fit to screen, taller picture", 1080, 1920, RotateFlip_None, ScaleMode_FitToScreen, 1280, 720, false,
            true, 1080, 1920, 405, 720, 405.0f / 1080.0f, 720.0f / 1920.0f, false, true, ""},
        {"fit to screen width", 1920, 1080, RotateFlip_None, ScaleMode_FitToScreenWidth, 1280, 0, false, true, 1920,
            1080, 1280, 720, 1280.0f / 1920.0f, 720.0f / 1080.0f, false, true, ""},
        {"fit to screen height", 1920, 1080, RotateFlip_None, ScaleMode_FitToScreenHeight, 0, 540, false, true, 1920,
            1080, 960, 540, 0.5f, 0.5f, false, true, ""},
        {"fit to screen, screen too small", 1920, 1080, RotateFlip_None, ScaleMode_FitToScreen, 3, 720, false, false,
            0, 0, 0, 0, 0, 0, false, false, "Invalid scale screen width or height : 3 ; 720\n"},
        {"fit to screen width below 4", 1920, 1080, RotateFlip_None, ScaleMode_FitToScreenWidth, 3, 720, false,
            false, 0, 0, 0, 0, 0, 0, false, false, ""},
        {"fit to screen height below 4", 1920, 1080, RotateFlip_None, ScaleMode_FitToScreenHeight, 1280, 2, false,
            false, 0, 0, 0, 0, 0, 0, false, false, ""},
        {"custom below 4", 1920, 1080, RotateFlip_None, ScaleMode_Custom, 2, 100, false, false, 0, 0, 0, 0, 0, 0,
            false, false, ""},
        {"fit to screen width of a very tall picture", 4, 100000, RotateFlip_None, ScaleMode_FitToScreenWidth, 4, 0,
            false, true, 4, 100000, 4, 100000, 1.0f, 1.0f, false, false, ""},
        {"unknown scale mode", 1920, 1080, RotateFlip_None, 8, 0, 0, false, false, 0, 0, 0, 0, 0, 0, false, false,
            "Invalid scale mode\n"},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        CropScaleParams p = edges(c.crop_w, c.crop_h, 0, 0, 0, 0);
        p.transform = c.transform;
        p.scale_mode = c.scale_mode;
        // The same pair goes into the custom and the screen fields, and scale_mode decides which
        // of them counts.
        p.scale_width = p.scale_screen_width = c.a;
        p.scale_height = p.scale_screen_height = c.b;
        p.scale_to_multiple_4 = c.to_multiple_4;
        bool ok = false;
        EXPECT_EQ(printed([&] { ok = p.evaluate(); }), c.printed);
        ASSERT_EQ(ok, c.ok);
        // These two checks run before the skip below, since a failing row must also report a scale
        // error and not a crop error.
        EXPECT_EQ(p.have_crop_error, 0);
        EXPECT_EQ(p.have_scale_error != 0, !c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(p.transformed_width, c.transformed_w);
        EXPECT_EQ(p.transformed_height, c.transformed_h);
        EXPECT_EQ(p.target_width, c.target_w);
        EXPECT_EQ(p.target_height, c.target_h);
        EXPECT_NEAR(p.percent_scale_x, c.percent_x, 0.001f);
        EXPECT_NEAR(p.percent_scale_y, c.percent_y, 0.001f);
        EXPECT_EQ(p.transform_disable_smart != 0, c.transform_disables_smart);
        EXPECT_EQ(p.scale_disable_smart != 0, c.scale_disables_smart);
        EXPECT_EQ(p.has_transform(), c.transform != RotateFlip_None);
    }
}

TEST(CropScaleParams, PictureBelow4AfterCropFailsAsAScaleError)
{
    // Origin and size accepts a zone of 3 columns; the size check after the
    // transform refuses it.
    CropScaleParams p = origin(1920, 1080, 0, 0, 3, 100);
    EXPECT_FALSE(p.evaluate());
    EXPECT_EQ(p.have_crop_error, 0);
    // A caller looking at have_crop_error alone would miss this failure, so the return value or
    // both flags have to be read.
    EXPECT_EQ(p.have_scale_error, 1);
}

TEST(CropScaleParams, EvaluationNeverClearsFlags)
{
    CropScaleParams p = edges(1920, 1080, 10, 0, 0, 0);
    ASSERT_TRUE(p.evaluate());
    EXPECT_TRUE(p.crop_left_disable_smart);
    // The crop is now on a 4-pixel boundary, yet the flag from left = 10 stays set. A record that
    // is edited and evaluated again needs init() and its inputs anew, or smart rendering stays
    // off.
    p.left = 0;
    ASSERT_TRUE(p.evaluate());
    EXPECT_TRUE(p.crop_left_disable_smart);
    EXPECT_FALSE(p.allows_smart_render());
}

// Each side is judged by its own remainder: 1910 = 4 * 477 + 2 fails for the width alone, 1078 = 4
// * 269 + 2 for the height alone.
TEST(CropScaleParams, MultipleOf4Queries)
{
    struct Case {
        uint32_t w, h;
        bool w4, h4;
    };
    for (const Case& c : {Case{1920, 1080, true, true}, Case{1910, 1080, false, true}, Case{1920, 1078, true, false},
             Case{1913, 1077, false, false}}) {
        CropScaleParams p = edges(c.w, c.h, 0, 0, 0, 0);
        ASSERT_TRUE(p.evaluate());
        bool w4 = false, h4 = false;
        p.get_crop_multiple_of_4(w4, h4);
        EXPECT_EQ(w4, c.w4) << c.w << "x" << c.h;
        EXPECT_EQ(h4, c.h4) << c.w << "x" << c.h;
    }
}

TEST(CropScaleParams, ScaleModeNames)
{
    // Indexed by the mode's number, so the order must follow the enumeration. A mode added before
    // ScaleMode_Count without a name here would make the loop read past the end of this array.
    const char* const expected[] = {"Match source", "Custom", "Fit to Screen", "Fit to screen width",
        "Fit to screen height", "Half res", "Third res", "Quarter res"};
    for (int32_t i = 0; i < ScaleMode_Count; ++i)
        EXPECT_STREQ(scale_mode_name(i), expected[i]);
    // Numbers outside the enumeration give a null pointer, so a caller has to test the result
    // before using it as text.
    EXPECT_EQ(scale_mode_name(8), nullptr);
    EXPECT_EQ(scale_mode_name(-1), nullptr);
}

// The debug print shows every field of the record as it is, one line each,
// on the debug log. A record with a different value in every field shows a
// field printed in the place of another one.
TEST(CropScaleParams, DebugPrintLines)
{
    // The record is filled by hand and not evaluated, so its numbers need not agree: a scale of
    // 0.5 beside a target of 1280 from 1894 columns is fine, because printing recomputes nothing.
    CropScaleParams base;
    base.init();
    base.src_width = 1920;
    base.src_height = 1080;
    base.top = 11;
    base.left = 12;
    base.bottom = 13;
    base.right = 14;
    base.crop_width = 1001;
    base.crop_height = 502;
    base.screen_width = 16;
    base.screen_height = 9;
    base.crop_to_multiple_4 = 1;
    base.crop_left_disable_smart = 1;
    base.crop_out_width = 1894;
    base.crop_out_height = 1056;
    base.transform = filters::RotateFlip_FlipH;
    base.scale_mode = ScaleMode_FitToScreenWidth;
    base.scale_width = 640;
    base.scale_height = 360;
    base.scale_screen_width = 1280;
    base.scale_screen_height = 720;
    base.scale_to_multiple_4 = 1;
    base.target_width = 1280;
    base.target_height = 712;
    base.percent_scale_x = 0.5f;
    base.percent_scale_y = 0.25f;
    base.have_scale_error = 1;
    // Positions matter: the cases below replace entries by index, 2 for the crop mode, 3 for the
    // crop, 9 for the transform and 10 for the scale mode. A new printed line above those shifts
    // the numbers.
    const QStringList base_lines = {
        "Orvex Crop Scale ::",
        "\tSrc dim : 1920 x 1080",
        "\tCrop mode : EdgesCrop",
        "\tCrop : Top : 11; Left : 12; Bottom : 13, Right : 14",
        "\tCrop to mul 4 : 1",
        "\tcrop_top_disable_smart: 0",
        "\tcrop_left_disable_smart : 1",
        "\thave_crop_error : 0",
        "\tCrop Out Dim : 1894 x 1056",
        "\tTransform Mode : flip_h",
        "\tScale Mode : Fit to screen width",
        "\tScale Dim : 640 x 360",
        "\tScale Screen Dim : 1280 x 720",
        "\tScale to mul 4 : 1",
        "\tTarget Dim : 1280 x 712",
        "\tPercent Scale : 0.500000 x 0.250000",
        "\tScale disable smart : 0",
        "\thave_scale_error : 1",
    };
    struct Case {
        const char* name;
        std::function<void(CropScaleParams&)> change;
        std::vector<std::pair<qsizetype, QString>> lines; // the lines that differ from the base's
        QString note; // a message of the reading of the transform, logged before its line
    };
    const Case cases[] = {
        {"edges crop", [](CropScaleParams&) {}, {}, ""},
        {"origin and size", [](CropScaleParams& p) { p.crop_mode = OrvexCropMode_OriginAndSize; },
            {{2, "\tCrop mode : OriginAndSize"},
                {3, "\tCrop : X : 12; Y : 11; Width : 1001, Height : 502 (Equivalent : Bottom : 13 ; Right : 14)"}},
            ""},
        {"screen ratio", [](CropScaleParams& p) { p.crop_mode = OrvexCropMode_ScreenRatio; },
            {{2, "\tCrop mode : ScreenRatio"}, {3, "\tCrop to screen ratio : Width : 16 x Height : 9 ( 2)"}}, ""},
        {"unknown crop mode", [](CropScaleParams& p) { p.crop_mode = 0; }, {{2, "\tCrop mode : UnknownCropMode"}},
            ""},
        {"unknown transform and scale mode",
            [](CropScaleParams& p) {
                p.transform = 6;
                p.scale_mode = ScaleMode_Count;
            },
            {{9, "\tTransform Mode : no_transform"}, {10, "\tScale Mode : Unknown"}},
            "Unknown rotate flip mode, default to no transform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CropScaleParams p = base;
        c.change(p);
        QStringList expected = base_lines;
        // Replacements come before the note is inserted, because the indices refer to the base
        // list and the insertion moves the later lines down by one.
        for (const auto& [index, text] : c.lines)
            expected[index] = text;
        if (!c.note.isEmpty())
            expected.insert(9, c.note);
        settingstest::LogCapture log;
        p.print_debug();
        EXPECT_EQ(log.joined().toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
}

// The setters return false for a source side below 4, a count of 0, a zone side of 0, or an
// overlap not smaller than its zone. With a zone of 100, an overlap of 99 still advances by 1
// pixel, whereas 100 would advance by 0 and never reach the far edge.
TEST(Autosplit, SettersCheckTheirValues)
{
    AutosplitParams p;
    EXPECT_TRUE(autosplit_set_source_size(p, 4, 4));
    EXPECT_FALSE(autosplit_set_source_size(p, 3, 1080));
    EXPECT_FALSE(autosplit_set_source_size(p, 1920, 3));
    EXPECT_TRUE(autosplit_set_count_mode(p, 2, 3));
    EXPECT_EQ(p.mode, AutosplitMode_ZoneCount);
    EXPECT_FALSE(autosplit_set_count_mode(p, 0, 3));
    EXPECT_FALSE(autosplit_set_count_mode(p, 2, 0));
    EXPECT_TRUE(autosplit_set_size_mode(p, 100, 100, 99, 0));
    EXPECT_EQ(p.mode, AutosplitMode_ZoneSize);
    EXPECT_FALSE(autosplit_set_size_mode(p, 100, 100, 100, 0));
    EXPECT_FALSE(autosplit_set_size_mode(p, 100, 100, 0, 100));
    EXPECT_FALSE(autosplit_set_size_mode(p, 0, 100, 0, 0));
    EXPECT_FALSE(autosplit_set_size_mode(p, 100, 0, 0, 0));
}

struct SplitCase {
    const char* what;
    uint32_t src_w, src_h;
    bool count_mode;
    uint32_t a, b; // counts, or zone size
    uint32_t overlap_h, overlap_v; // zone-size mode only
    std::vector<AutosplitZone> zones;
    bool error;
    const char* printed;
};

// Stands in the global namespace like AutosplitZone itself, so that std::vector's comparison finds
// it by argument-dependent lookup; EXPECT_EQ on the zone lists depends on it.
bool operator==(const AutosplitZone& x, const AutosplitZone& y)
{
    return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
}

// GoogleTest finds PrintTo by the same lookup and uses it to show a zone in a failure message as
// {0,4 8x4}.
void PrintTo(const AutosplitZone& z, std::ostream* os)
{
    *os << "{" << z.x << "," << z.y << " " << z.width << "x" << z.height << "}";
}

// In count mode the cell size is rounded up to a multiple of 4: 1000 / 3 becomes 336, and the last
// column takes the remaining 1000 - 672 = 328. Rounding can use up the source early: 10 rows in 5
// parts become 4 high, giving heights 4, 4 and 2. The fourth would have height 0, so the split
// sets its error but keeps the three zones made.
TEST(Autosplit, ZoneGrids)
{
    // With an overlap, zones advance by size minus overlap: 1920 - 64 = 1856, then 3712, where
    // 3840 - 3712 = 128 columns remain. The walk ends once a zone reaches the edge, so in 1000
    // columns a 600-wide zone at 400 is the last, although 800 would still lie inside. By contrast
    // 990 + 1000 = 1990 falls short of 2000, so a 20-wide zone follows at 1980.
    const std::vector<SplitCase> cases = {
        {"3 columns of 1000 pixels", 1000, 100, true, 3, 1, 0, 0, {{0, 0, 336, 100}, {336, 0, 336, 100}, {672, 0, 328, 100}},
            false, ""},
        {"one cell", 1000, 100, true, 1, 1, 0, 0, {{0, 0, 1000, 100}}, false, ""},
        {"5 rows of a 10-row source", 8, 10, true, 1, 5, 0, 0, {{0, 0, 8, 4}, {0, 4, 8, 4}, {0, 8, 8, 2}}, true,
            "Invalid target size (target count mode) : 8 x 0\n"},
        {"no column", 1000, 100, true, 0, 2, 0, 0, {}, false, ""},
        {"no row", 1000, 100, true, 2, 0, 0, 0, {}, false, ""},
        {"1000-pixel zones on 1920 x 1080", 1920, 1080, false, 1000, 1000, 0, 0,
            {{0, 0, 1000, 1000}, {1000, 0, 920, 1000}, {0, 1000, 1000, 80}, {1000, 1000, 920, 80}}, false, ""},
        {"zones that fit exactly", 800, 400, false, 400, 400, 0, 0, {{0, 0, 400, 400}, {400, 0, 400, 400}}, false, ""},
        {"zone wider than the source", 300, 200, false, 1000, 100, 0, 0, {{0, 0, 300, 100}, {0, 100, 300, 100}}, false,
            ""},
        {"zone of width 0", 300, 200, false, 0, 100, 0, 0, {}, true, "Invalid target size (target count mode) : 0 x 100\n"},
        {"overlapping columns", 3840, 1080, false, 1920, 1080, 64, 0,
            {{0, 0, 1920, 1080}, {1856, 0, 1920, 1080}, {3712, 0, 128, 1080}}, false, ""},
        {"overlapping rows and columns", 1000, 500, false, 600, 300, 200, 100,
            {{0, 0, 600, 300}, {400, 0, 600, 300}, {0, 200, 600, 300}, {400, 200, 600, 300}}, false, ""},
        {"overlap where the zone ends on the edge", 2000, 100, false, 1000, 100, 10, 0,
            {{0, 0, 1000, 100}, {990, 0, 1000, 100}, {1980, 0, 20, 100}}, false, ""},
        {"overlap on a source narrower than a zone", 300, 100, false, 1000, 100, 500, 0, {{0, 0, 300, 100}}, false,
            ""},
        {"overlap as wide as the zone", 300, 200, false, 100, 100, 100, 0, {}, true,
            "Invalid target size (target count mode) : 0 x 100\n"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        AutosplitParams p;
        // The setters' results are not looked at, because some rows pass values they refuse. Those
        // values still reach the split: a zone width of 0 is reported back as 0 x 100.
        autosplit_set_source_size(p, c.src_w, c.src_h);
        if (c.count_mode)
            autosplit_set_count_mode(p, c.a, c.b);
        else
            autosplit_set_size_mode(p, c.a, c.b, c.overlap_h, c.overlap_v);
        EXPECT_EQ(printed([&] { split_multicrop_zones(p); }), c.printed);
        EXPECT_EQ(p.zones, c.zones);
        EXPECT_EQ(p.error != 0, c.error);
    }
}

TEST(Autosplit, SplittingAgainStartsFromAnEmptyList)
{
    AutosplitParams p;
    autosplit_set_source_size(p, 1000, 100);
    autosplit_set_count_mode(p, 2, 1);
    split_multicrop_zones(p);
    // A second run must give 2 zones again and not 4, so a split may not add to what an earlier
    // one left.
    split_multicrop_zones(p);
    EXPECT_EQ(p.zones.size(), 2u);
}
