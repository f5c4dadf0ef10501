/*
 * Checks the tab container and the two splitters, by geometry, visibility, signals and painted
 * pixels. A container gets its pages through add_tab, then a current tab, and update_geometry
 * places the buttons, the optional band and the pages. A click on an unselected tab switches the
 * page and sends a signal, while a selection made from code only switches. The splitter tests set
 * a ratio and compare it with the pane sizes in whole pixels.
 */
#include "kit_test_support.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_tabs.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kittest::pixel_at;
using kittest::rgb;

namespace {

// Two tabs of 100 px each with the first selected and laid out. The pages are children of the
// container, which is declared first because they take its address, and which deletes them.
struct TwoTabs {
    ViewTabAndContent tabs{nullptr, QRect(0, 0, 300, 300)};
    QWidget* page0 = new QWidget(&tabs);
    QWidget* page1 = new QWidget(&tabs);

    TwoTabs()
    {
        tabs.senderTag = 21;
        tabs.add_tab("Audio", page0, 100);
        tabs.add_tab("Video", page1, 100);
        tabs.set_current_tab(0);
        tabs.update_geometry();
    }
};

} // namespace

TEST(ViewTabAndContent, ButtonsThatDoNotFitAreHidden)
{
    struct Case {
        int width;
        bool second_shown;
    };
    // The second button ends at x = 200, so a width of 199 hides it whole and 200 is just enough.
    for (const Case& c : {Case{150, false}, Case{199, false}, Case{200, true}, Case{300, true}}) {
        TwoTabs f;
        f.tabs.resize(c.width, 300);
        f.tabs.update_geometry();
        EXPECT_FALSE(f.tabs.tab_buttons[0]->isHidden());
        EXPECT_EQ(!f.tabs.tab_buttons[1]->isHidden(), c.second_shown) << c.width;
        // A hidden button keeps its place, so it only has to be shown again when the width grows.
        EXPECT_EQ(f.tabs.tab_buttons[1]->geometry(), QRect(100, 0, 100, 30));
    }
}

TEST(ViewTabAndContent, PagesSitUnderTheTabsAndTheBand)
{
    TwoTabs f;
    EXPECT_EQ(f.page0->geometry(), QRect(0, 30, 300, 270));
    f.tabs.create_sub_header(4);
    // The band needs a new layout to take effect. Its 4 px below the 30 px buttons move the pages
    // down to 34 and leave 300 - 34 = 266.
    f.tabs.update_geometry();
    EXPECT_EQ(f.tabs.band->geometry(), QRect(0, 30, 300, 4));
    EXPECT_EQ(f.page0->geometry(), QRect(0, 34, 300, 266));
    EXPECT_EQ(f.page1->geometry(), QRect(0, 34, 300, 266));
}

TEST(ViewTabAndContent, ClicksSelectTabsAndPages)
{
    TwoTabs f;
    EXPECT_TRUE(f.tabs.tab_buttons[0]->is_selected());
    EXPECT_FALSE(f.page0->isHidden());
    EXPECT_TRUE(f.page1->isHidden());
    QSignalSpy spy(&f.tabs, &ViewTabAndContent::ViewTabAndContent_Clic);

    // The selected tab ignores clicks.
    QTest::mousePress(f.tabs.tab_buttons[0]->selected_face, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(spy.count(), 0);

    QTest::mousePress(f.tabs.tab_buttons[1]->unselected_face, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<uint32_t>(), 21u);
    EXPECT_EQ(spy[0][1].value<uint32_t>(), 1u);
    EXPECT_EQ(f.tabs.get_current_tab(), 1u);
    // The hidden page and the faces are checked as well as the index, because all of them have to
    // change together.
    EXPECT_TRUE(f.page0->isHidden());
    EXPECT_FALSE(f.page1->isHidden());
    EXPECT_FALSE(f.tabs.tab_buttons[0]->is_selected());
    EXPECT_TRUE(f.tabs.tab_buttons[0]->selected_face->isHidden());
    EXPECT_FALSE(f.tabs.tab_buttons[0]->unselected_face->isHidden());

    // An index past the last tab keeps the selection and re-applies it.
    f.page0->show();
    f.tabs.set_current_tab(5);
    EXPECT_EQ(f.tabs.get_current_tab(), 1u);
    EXPECT_TRUE(f.page0->isHidden());
    EXPECT_EQ(spy.count(), 1);
    f.tabs.set_current_tab(0);
    // Still the one signal from the click: selecting from code sends none, so a receiver can call
    // it without triggering itself.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(f.page0->isHidden());
}

TEST(ViewTabAndContent, NoTabIsLogged)
{
    ViewTabAndContent tabs(nullptr, QRect(0, 0, 100, 100));
    QSignalSpy spy(&tabs, &ViewTabAndContent::ViewTabAndContent_Clic);
    kittest::clear_messages();
    tabs.set_current_tab(0);
    EXPECT_TRUE(kittest::logged("No tab"));
    // The click handler is called directly and sends its signal even though there is no tab 3, so
    // a receiver should check the index it gets.
    tabs.ViewTabBtnDelegate_Clic(3);
    EXPECT_EQ(spy.count(), 1);
}

TEST(ViewTabBtn, UnselectedFaceCoversOnlyTheLowerPart)
{
    QWidget window;
    window.resize(300, 100);
    window.setAutoFillBackground(true);
    // Gives the window a known colour, which must show through above the lower face of the
    // unselected tab.
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(6, 11, 14));
    window.setPalette(pal);
    auto* tabs = new ViewTabAndContent(&window, QRect(0, 0, 300, 100));
    tabs->add_tab("One", new QWidget(tabs), 100);
    tabs->add_tab("Two", new QWidget(tabs), 100);
    tabs->set_current_tab(0);
    tabs->update_geometry();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ViewTabBtn* unselected = tabs->tab_buttons[1];
    // The face leaves the top 6 px of the 30 px button free, 30 - 6 = 24. The probes below take
    // each free line and then the first, a middle and the last line of the face.
    EXPECT_EQ(unselected->unselected_face->geometry(), QRect(0, 6, 100, 24));
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(pixel_at(unselected, 2, y), rgb(6, 11, 14)) << y;
    for (int y : {6, 15, 29})
        EXPECT_EQ(pixel_at(unselected, 2, y), rgb(15, 28, 36)) << y;
    EXPECT_EQ(pixel_at(tabs->tab_buttons[0], 2, 1), rgb(50, 64, 77));
    EXPECT_EQ(unselected->unselected_face->palette().color(QPalette::WindowText), rgb(100, 102, 103));
    EXPECT_EQ(unselected->unselected_face->font().pointSize(), 10);
    EXPECT_EQ(tabs->tab_buttons[0]->selected_face->font().pointSize(), 11);
}

TEST(Splitters, RatiosGivePaneSizes)
{
    struct Case {
        bool vertical;
        int size;
        float ratio;
        int first;
        int second;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ratios outside 0 to 1 are clamped, and a ratio that is not a number gives equal halves. For
    // 101 px, 0.3 makes 30.3, so the first pane gets 30 and the second the remaining 71.
    const Case cases[] = {
        {true, 400, 1.5f, 400, 0},    {true, 400, -1.0f, 0, 400},   {false, 400, 0.25f, 100, 300},
        {true, 101, 0.3f, 30, 71},    {false, 101, 0.3f, 30, 71},   {true, 400, nan, 200, 200},
        {false, 400, 0.5f, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.vertical ? "vertical " : "horizontal ") << c.size << " " << c.ratio);
        QList<int> sizes;
        float back = 0;
        if (c.vertical) {
            ViewVerticalSplit split(nullptr, QRect(0, 0, c.size, 50));
            // Qt's orientation names the direction in which the panes follow each other, so side
            // by side panes are Qt::Horizontal.
            EXPECT_EQ(split.orientation(), Qt::Horizontal);
            EXPECT_EQ(split.handleWidth(), 0);
            split.set_ratio(c.ratio);
            sizes = split.sizes();
            back = split.get_ratio();
        } else {
            ViewHorizontalSplit split(nullptr, QRect(0, 0, 50, c.size));
            EXPECT_EQ(split.orientation(), Qt::Vertical);
            split.set_ratio(c.ratio);
            sizes = split.sizes();
            back = split.get_ratio();
        }
        EXPECT_EQ(sizes, (QList<int>{c.first, c.second}));
        // The ratio is read back from the real sizes and not remembered: 0.3 of 101 px returns 30
        // / 101, about 0.297.
        EXPECT_FLOAT_EQ(back, float(c.first) / float(c.first + c.second));
    }
}

TEST(Splitters, StartHalvedAndEmptySplitterReadsHalf)
{
    ViewVerticalSplit split(nullptr, QRect(0, 0, 300, 50));
    EXPECT_EQ(split.sizes(), (QList<int>{150, 150}));
    EXPECT_FLOAT_EQ(split.get_ratio(), 0.5f);

    // Without any size the ratio would be 0 / 0, which is not a number. The splitter has to answer
    // one half instead, so that feeding the result back into set_ratio stays harmless and gives
    // equal panes after the resize.
    ViewHorizontalSplit empty(nullptr, QRect(0, 0, 0, 0));
    const float r = empty.get_ratio();
    EXPECT_FALSE(std::isnan(r));
    EXPECT_FLOAT_EQ(r, 0.5f);
    empty.set_ratio(r);
    empty.resize(50, 200);
    empty.set_ratio(empty.get_ratio());
    EXPECT_EQ(empty.sizes(), (QList<int>{100, 100}));
}
