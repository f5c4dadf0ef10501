/*
 * Checks a titled group whose content can be folded away: the header layout, the total height, the
 * triangle that opens and closes it, and the reset button. The tests set the group's options, then
 * size it with place(), which asks for the total height before the children are laid out. Clicks
 * are sent to the child buttons, and the results are read from the group's signals and flags.
 * SampleGroup stands for a real group by supplying a content height and counting calls to reset().
 */
#include "kit_test_support.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_closable_params.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_scroll.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A group with a fixed content height that counts its resets.
class SampleGroup : public ViewClosableParams {
public:
    explicit SampleGroup(int content_height) : ViewClosableParams(nullptr, QRect(0, 0, 300, 200), "Sample")
    {
        // need_height is what get_total_height() adds to the header while the content is shown; 0
        // means there is no content to show.
        need_height = content_height;
    }
    void reset() override { ++resets; }
    int resets = 0;
};

// Places the group the way a page does.
void place(ViewClosableParams& group, int width)
{
    // The height depends on the closed state, so it is asked for again at each call, and the
    // children are arranged only once the group has its new size.
    group.setGeometry(0, 0, width, group.get_total_height(width));
    group.update_geometry();
}

} // namespace

TEST(ViewClosableParams, HeaderMakesRoomForResetOnlyAboveTheMinimumTitleWidth)
{
    struct Case {
        float min_title;
        bool closable;
        bool show_reset;
        bool reset_shown;
        QRect title;
    };
    // The title starts at 35 beside a triangle and at 5 without one. Alone it runs to 295, giving
    // 260 or 290 px; beside the reset button, which starts at 185, it ends at 175, giving 140 or
    // 170 px. The button appears only if that shorter title still reaches the minimum: 140 against
    // 140 is enough, 140 against 150 and 170 against 200 are not.
    const Case cases[] = {
        {150.f, true, true, false, QRect(35, 7, 260, 25)},
        {100.f, true, true, true, QRect(35, 7, 140, 25)},
        {140.f, true, true, true, QRect(35, 7, 140, 25)},
        {100.f, true, false, false, QRect(35, 7, 260, 25)},
        {100.f, false, true, true, QRect(5, 7, 170, 25)},
        {200.f, false, true, false, QRect(5, 7, 290, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min_title << " closable " << c.closable << " reset " << c.show_reset);
        SampleGroup group(50);
        group.set_closed(false);
        group.min_title_width = c.min_title;
        group.show_reset = c.show_reset;
        group.set_closable(c.closable);
        place(group, 300);
        EXPECT_EQ(!group.btn_reset->isHidden(), c.reset_shown);
        if (c.reset_shown) {
            EXPECT_EQ(group.btn_reset->geometry(), QRect(185, 7, 100, 25));
        }
        EXPECT_EQ(group.title->geometry(), c.title);
        EXPECT_EQ(!group.triangle->isHidden(), c.closable);
        // The separator starts with the title and ends at 285 in both cases (35 + 250 or 5 + 280),
        // in line with the right edge of the reset button.
        EXPECT_EQ(group.separator->geometry(), QRect(c.closable ? 35 : 5, 0, c.closable ? 250 : 280, 2));
    }
}

TEST(ViewClosableParams, HeightsAndContentFollowTheClosedState)
{
    struct Case {
        bool closable;
        bool closed;
        int need;
        int total;
        bool content_shown;
    };
    // The header takes 32 px and open content is added to it: 32 + 80 = 112. A group that is not
    // closable shows its content even when its closed flag is set, and an open group with a need
    // of 0 stays at 32 with its content hidden.
    const Case cases[] = {
        {true, true, 80, 32, false},  {true, false, 80, 112, true}, {false, true, 80, 112, true},
        {false, false, 80, 112, true}, {true, false, 0, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.closable << c.closed << c.need);
        SampleGroup group(c.need);
        group.set_closable(c.closable);
        group.set_closed(c.closed);
        EXPECT_EQ(group.get_total_height(300), c.total);
        place(group, 300);
        EXPECT_EQ(!group.content->isHidden(), c.content_shown);
        if (c.need > 0) {
            EXPECT_EQ(group.content->geometry(), QRect(0, 32, 300, c.need));
        }
    }
}

TEST(ViewClosableParams, TriangleClicksReportTheNewState)
{
    SampleGroup group(40);
    group.senderTag = 6;
    group.show();
    QSignalSpy one(&group, &ViewClosableParams::ViewClosableParams_OpenCloseGroup);
    QSignalSpy all(&group, &ViewClosableParams::ViewClosableParams_OpenCloseAllGroup);
    ASSERT_TRUE(group.is_closed());
    EXPECT_EQ(group.triangle->get_state(), 0u);

    QTest::mousePress(group.triangle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(one.count(), 1);
    EXPECT_EQ(one[0][0].value<uint32_t>(), 6u);
    // The second argument is the closed flag after the click, so false reports that the group has
    // just opened.
    EXPECT_FALSE(one[0][1].toBool());
    EXPECT_FALSE(group.is_closed());

    // Ctrl asks for every group of the page.
    QTest::mousePress(group.triangle, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    // Ctrl replaces the single-group signal with the all-groups one, but the clicked group still
    // changes its own state.
    EXPECT_EQ(one.count(), 1);
    ASSERT_EQ(all.count(), 1);
    EXPECT_TRUE(all[0][1].toBool());
    EXPECT_TRUE(group.is_closed());

    // A right click turns the picture only; the next left click agrees again.
    QTest::mousePress(group.triangle, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(group.triangle->get_state(), 1u);
    EXPECT_TRUE(group.is_closed());
    EXPECT_EQ(one.count() + all.count(), 2);
    // The group takes its state from the picture rather than flipping its own flag: the triangle
    // goes from 1 back to 0, which means closed, so the already closed group stays closed and
    // reports true. A plain flip would have opened it.
    QTest::mousePress(group.triangle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(group.triangle->get_state(), 0u);
    EXPECT_TRUE(group.is_closed());
    ASSERT_EQ(one.count(), 2);
    EXPECT_TRUE(one[1][1].toBool());

    // set_closed shows the matching picture; a group that cannot close ignores the triangle.
    group.set_closed(false);
    EXPECT_EQ(group.triangle->get_state(), 1u);
    group.set_closable(false);
    // The press is sent straight to the triangle although the header hides it, so the group itself
    // has to ignore it.
    QTest::mousePress(group.triangle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(one.count(), 2);
    EXPECT_FALSE(group.is_closed());
}

TEST(ViewClosableParams, ResetButtonResetsThenReports)
{
    SampleGroup group(40);
    group.senderTag = 2;
    QStringList seen;
    QObject::connect(&group, &ViewClosableParams::ViewClosableParams_ClicReset, [&](uint32_t tag) {
        // Recording the reset count inside the slot proves the order: the values are already reset
        // when the owner hears of it.
        seen << QString("reset %1 after %2").arg(tag).arg(group.resets);
    });
    QTest::mousePress(group.btn_reset, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(seen, QStringList{"reset 2 after 1"});

    // The base group only logs.
    ViewClosableParams plain(nullptr, QRect(0, 0, 300, 100), "Plain");
    QSignalSpy resets(&plain, &ViewClosableParams::ViewClosableParams_ClicReset);
    kittest::clear_messages();
    // Even without an override of reset(), the click is still reported to the owner.
    QTest::mousePress(plain.btn_reset, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(kittest::logged("Reset UI from parent class"));
    EXPECT_EQ(resets.count(), 1);
}

TEST(ViewClosableParams, SeparatorAndTitleLook)
{
    ViewClosableParams group(nullptr, QRect(0, 0, 300, 100), "Look");
    group.set_closed(false);
    // Set before place(), because the update_geometry() call in there is what applies the header
    // options.
    group.show_separator = false;
    place(group, 300);
    EXPECT_TRUE(group.separator->isHidden());
    EXPECT_EQ(group.separator->palette().color(QPalette::Window), kittest::rgb(35, 45, 54));
    EXPECT_EQ(group.title->text(), "Look");
    // Disabling the group also has to reach its title.
    group.set_enabled(false);
    EXPECT_FALSE(group.title->is_enabled());
    EXPECT_FALSE(group.is_enabled());
}
