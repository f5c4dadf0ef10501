/*
 * Drives the scroll view, the drop index function and the list widgets built on scrolling, and
 * checks geometry, signals and painted pixels. The scroll tests share one fixture, which sizes the
 * content, lays the view out and shows it before reading the scroll bar. A new content height is
 * followed by update_geometry before the results are read, since that is the layout step under
 * test. Mouse input goes straight to a child widget through QTest and is observed with signal
 * spies. The painting tests wait until the window is exposed before they probe pixels.
 */
#include "kit_test_support.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_scroll.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using kittest::pixel_at;
using kittest::rgb;

namespace {

// A shown 200 x 200 scroll view over a 1000 px content.
struct TallScroll {
    // Declared before the view because the view's initialiser takes its address. As the Qt parent
    // it also deletes the view.
    QWidget window;
    ViewSimpleScroll* view = new ViewSimpleScroll(&window, QRect(0, 0, 200, 200));
    // Null until the constructor body has laid the view out. It belongs to the scroll area, so the
    // fixture never deletes it.
    QScrollBar* bar = nullptr;

    TallScroll()
    {
        window.resize(200, 200);
        view->setGeometry(0, 0, 200, 200);
        // The height alone is not enough here: update_geometry must follow before the bar is read.
        view->set_content_height(1000);
        view->update_geometry();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        bar = view->scroll_area->verticalScrollBar();
        // The range is the content height less the view height, 1000 - 200 = 800. The positions
        // expected by the tests below rest on this number.
        EXPECT_EQ(bar->maximum(), 800);
    }
};

} // namespace

TEST(ViewSimpleScroll, BarsOnlyForContentMoreThanFivePixelsLarger)
{
    struct Case {
        int content_w;
        int content_h;
        Qt::ScrollBarPolicy h_policy;
        Qt::ScrollBarPolicy v_policy;
    };
    // The view is 200 x 200, so 205 is exactly 5 px larger and still shows no bar, while 206 shows
    // one. The last row does the same for the width and shows that one axis does not switch on the
    // other.
    const Case cases[] = {
        {200, 204, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
        {200, 205, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
        {200, 206, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn},
        {206, 100, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff},
    };
    for (const Case& c : cases) {
        ViewSimpleScroll view(nullptr, QRect(0, 0, 200, 200));
        view.setGeometry(0, 0, 200, 200);
        // The content is sized directly because the table varies its width as well as its height.
        view.content->setGeometry(0, 0, c.content_w, c.content_h);
        view.update_geometry();
        EXPECT_EQ(view.scroll_area->geometry(), QRect(0, 0, 200, 200));
        EXPECT_EQ(view.scroll_area->horizontalScrollBarPolicy(), c.h_policy) << c.content_w;
        EXPECT_EQ(view.scroll_area->verticalScrollBarPolicy(), c.v_policy) << c.content_h;
    }
}

TEST(ViewSimpleScroll, ScrollPositionAndMappingOnlyWhenContentIsTaller)
{
    TallScroll f;
    // 5000 lies past the end of the range and is clamped to 800, not refused.
    f.view->set_scroll_pos(5000);
    EXPECT_EQ(f.view->get_scroll_pos(), 800);
    f.view->set_scroll_pos(120);
    EXPECT_EQ(f.view->get_scroll_pos(), 120);
    // Mapping adds the scroll position to y and leaves x alone: 30 + 120 = 150.
    EXPECT_EQ(f.view->map_to_content(QPoint(10, 30)), QPoint(10, 150));

    // A 150 px content fits in the 200 px view, so the position falls back to 0. The later request
    // for 50 must have no effect on the mapping either.
    f.view->set_content_height(150);
    f.view->update_geometry();
    EXPECT_EQ(f.view->get_scroll_pos(), 0);
    f.view->set_scroll_pos(50);
    EXPECT_EQ(f.view->map_to_content(QPoint(10, 30)), QPoint(10, 30));
}

TEST(ViewSimpleScroll, NewContentHeightKeepsTheScrollPosition)
{
    // Pages lay themselves out again after every edit, mostly at the same
    // height: the content must stay where the scroll bar says.
    TallScroll f;
    // 1000 is the height the content already has, so the first round is a layout without change.
    // The second round extends the range to 1200 - 200 = 1000, and 300 stays valid in both.
    for (int h : {1000, 1200}) {
        SCOPED_TRACE(h);
        f.view->set_scroll_pos(300);
        f.view->set_content_height(h);
        f.view->update_geometry();
        EXPECT_EQ(f.bar->value(), 300);
        // The content moves against the bar, so position 300 puts its top at -300. Bar, content
        // and mapping are checked separately because a new layout could move one without the
        // others.
        EXPECT_EQ(f.view->content->y(), -300);
        EXPECT_EQ(f.view->map_to_content(QPoint(10, 30)), QPoint(10, 330));
    }
    // Shorter: the position comes back inside the new range.
    f.view->set_content_height(400);
    // The range is now 400 - 200 = 200, which pulls the old position of 300 back to 200.
    f.view->update_geometry();
    EXPECT_EQ(f.bar->value(), 200);
    EXPECT_EQ(f.view->content->y(), -200);
}

TEST(ViewSimpleScroll, AutoScrollStepsGrowTowardTheEdges)
{
    struct Case {
        int y;
        int start;
        int after_first_step; // -1: stopped, value unchanged
    };
    // The steps fit a straight line, 15 - 13 * d / 40, with d the distance from the nearer edge.
    // For d = 20 it gives 8.5, rounded to 9, and for d = 39 it gives 2.3, rounded to 2. Zones are
    // 40 px deep, so y = 39 and y = 160 are their last pixels.
    const Case cases[] = {
        {0, 500, 485},   // top edge: 15 px up
        {39, 500, 498},  // inner edge of the top zone: 2 px
        {20, 500, 491},  // half way: round(8.5) = 9 (half away from zero)
        {40, 500, -1},   // outside both zones
        {199, 500, 515}, // bottom edge
        {160, 500, 502}, // inner edge of the bottom zone
        {0, 0, -1},      // already at the top
        {199, 800, -1},  // already at the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // A new fixture for each row keeps a running timer or an old position from leaking into
        // the next one.
        TallScroll f;
        f.bar->setValue(c.start);
        f.view->update_auto_scroll(QPoint(10, c.y));
        // A bar position is never below 0 here, so -1 is free to mark the rows that must not move.
        if (c.after_first_step < 0) {
            EXPECT_EQ(f.bar->value(), c.start);
            EXPECT_FALSE(f.view->is_auto_scrolling());
            continue;
        }
        // No events are processed between the call and this check, so the first step must be taken
        // inside update_auto_scroll and not by the timer.
        EXPECT_EQ(f.bar->value(), c.after_first_step);
        EXPECT_TRUE(f.view->is_auto_scrolling());
        // It keeps scrolling by the same step every 10 ms.
        const int step = c.after_first_step - c.start;
        // Wait for the timer's next steps, however busy the machine is.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.bar->value() != c.after_first_step; }, 5000));
        // More than one timer step may pass before the wait looks again, so the distance has to be
        // a multiple of the step, such as -15 or -30 for the top edge. The step cannot be zero, as
        // rows without movement left the loop above.
        const int moved = f.bar->value() - c.after_first_step;
        EXPECT_EQ(moved % step, 0);
        f.view->stop_auto_scroll();
        EXPECT_FALSE(f.view->is_auto_scrolling());
        // Read after the stop, because steps taken before it are legitimate.
        const int stopped_at = f.bar->value();
        // Nothing to wait for: three periods of the 10 ms timer pass, in
        // which a scroll that did not stop would move the bar.
        QTest::qWait(30);
        EXPECT_EQ(f.bar->value(), stopped_at);
    }
}

TEST(ViewSimpleScroll, AutoScrollStopsAtTheRangeEndAndOutsideTheZones)
{
    TallScroll f;
    // At the top edge the step is 15, so the bar goes from 20 to 5 and then to 0. The last step is
    // cut short by the range and does not pass it.
    f.bar->setValue(20);
    f.view->update_auto_scroll(QPoint(10, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.bar->value() == 0; }, 5000));
    // The next step finds the top and stops the timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.view->is_auto_scrolling(); }, 5000));
    EXPECT_EQ(f.bar->value(), 0);

    f.bar->setValue(400);
    f.view->update_auto_scroll(QPoint(10, 199));
    EXPECT_TRUE(f.view->is_auto_scrolling());
    // y = 40 is the first pixel below the top zone. Moving there must end the scrolling within the
    // call, without waiting for a timer step.
    f.view->update_auto_scroll(QPoint(10, 40));
    EXPECT_FALSE(f.view->is_auto_scrolling());

    // A content that fits stops any running scrolling.
    f.view->update_auto_scroll(QPoint(10, 199));
    EXPECT_TRUE(f.view->is_auto_scrolling());
    f.view->set_content_height(100);
    f.view->update_geometry();
    // The pointer is still in the bottom zone, but a 100 px content leaves nothing to scroll. The
    // stop is checked after this further call, not after the layout alone.
    f.view->update_auto_scroll(QPoint(10, 199));
    EXPECT_FALSE(f.view->is_auto_scrolling());
}

TEST(ViewSimpleScroll, ReleasesOutsideChildrenAreReported)
{
    ViewSimpleScroll view(nullptr, QRect(0, 0, 100, 100));
    QSignalSpy left(&view, &ViewSimpleScroll::ViewSimpleScroll_ClicOutside_for_scroll);
    QSignalSpy right(&view, &ViewSimpleScroll::ViewSimpleScroll_RightClicOutside_for_scroll);
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(&view, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(right.count(), 1);
    // The middle button is reported through the same signal as the left one, hence two.
    EXPECT_EQ(left.count(), 2);
}

TEST(DropIndex, UpperHalvesBeforeLowerHalvesAfter)
{
    const QList<QRect> rows = {QRect(2, 2, 196, 35), QRect(2, 39, 196, 35)};
    struct Case {
        int y;
        int index;
    };
    // The rows cover y = 2 to 36 and y = 39 to 73, with centres at 19 and 56. From its centre line
    // down a row yields the next index, so 18 gives 0 and 19 gives 1. The gap at 38 counts for the
    // row below it. -1 means both no hit and a drop below the middle of the last row, as at 56.
    const Case cases[] = {{-1, -1}, {0, 0}, {18, 0}, {19, 1}, {38, 1}, {55, 1}, {56, -1}, {75, -1}, {200, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(compute_drop_index(QPoint(10, c.y), rows), c.index) << c.y;
    EXPECT_EQ(compute_drop_index(QPoint(1, 10), rows), -1); // left of the rows
    EXPECT_EQ(compute_drop_index(QPoint(10, 10), {}), -1);
}

TEST(ViewListLabel, ReusesItsLabelsAndSizesTheContent)
{
    ViewListLabel list;
    list.set_lines({"a", "b", "c", "d", "e"});
    ASSERT_EQ(list.labels.size(), 5);
    // A copy of the pointers, so that the later comparison proves the same label objects are still
    // in use.
    const QList<ViewLabel*> first = list.labels;
    // Each line takes 25 px plus a 2 px gap, after a first gap of 2 px: 2 + 5 * 27 = 137.
    EXPECT_EQ(list.content->height(), 2 + 5 * 27);
    list.set_lines({"x", "y"});
    // The list does not shrink: five labels remain for two lines, and the three spare ones are
    // hidden. Code that walks the labels must therefore go by visible_line_count and not by the
    // size of the list.
    EXPECT_EQ(list.labels, first);
    EXPECT_EQ(list.visible_line_count, 2);
    int hidden = 0;
    for (ViewLabel* l : list.labels)
        hidden += l->isHidden() ? 1 : 0;
    EXPECT_EQ(hidden, 3);
    EXPECT_EQ(list.content->height(), 56);
    EXPECT_EQ(list.labels[0]->text(), "x");
    // The second line starts at 2 + 27 = 29 and leaves 2 px free on the left and right.
    EXPECT_EQ(list.labels[1]->geometry(), QRect(2, 29, list.content->width() - 4, 25));
}

TEST(ViewListLabel, ClickOnALineSendsTheListTagAndLineIndex)
{
    ViewListLabel list;
    // The tag comes back as the first signal argument, which lets one receiver serve several
    // lists.
    list.senderTag = 7;
    list.set_lines({"a", "b", "c"});
    QSignalSpy spy(&list, &ViewListLabel::ViewListLabelDelegate_ClicLine);
    QTest::mousePress(list.labels[2], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<uint32_t>(), 7u);
    EXPECT_EQ(spy[0][1].value<uint32_t>(), 2u);
    QTest::mousePress(list.labels[1], Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    // The right button adds no signal, so the count is still the one from the left press.
    EXPECT_EQ(spy.count(), 1);
}

TEST(ViewListLabel, RowsAlternateWithTwoPixelGaps)
{
    QWidget window;
    window.resize(200, 200);
    auto* list = new ViewListLabel(&window);
    list->set_lines({"a", "b", "c"});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int x = 190; // right of the short texts
    const QColor gap(50, 64, 77);
    // The probes take the first and last pixel line of a row and the gap lines beside it. Rows lie
    // at 2 to 26 and 29 to 53, and the third starts at 56 with the colour of the first.
    const struct {
        int y;
        QColor colour;
    } probes[] = {{0, gap}, {1, gap}, {2, rgb(15, 28, 36)}, {26, rgb(15, 28, 36)}, {27, gap}, {28, gap},
                  {29, rgb(18, 33, 42)}, {53, rgb(18, 33, 42)}, {54, gap}, {56, rgb(15, 28, 36)}};
    for (const auto& p : probes)
        EXPECT_EQ(pixel_at(list, x, p.y), p.colour) << p.y;
    // x = 1 lies in the 2 px left margin, where the gap colour shows even at the height of a row.
    EXPECT_EQ(pixel_at(list, 1, 10), gap);
}

TEST(ViewScrollLabelList, RowsAreStackedAndColouredByParity)
{
    QWidget window;
    window.resize(300, 300);
    auto* list = new ViewScrollLabelList(&window, QRect(0, 0, 300, 300));
    list->setGeometry(0, 0, 300, 300);
    QList<ViewItemLabelReorganisable*> rows;
    for (int i = 0; i < 3; ++i) {
        auto* row = new ViewItemLabelReorganisable();
        row->uuid = QString("uuid-%1").arg(i);
        row->set_name(QString("row %1").arg(i));
        rows.append(row);
    }
    list->set_items(rows);
    EXPECT_EQ(list->get_items_count(), 3);
    // Rows are 35 px high with 2 px gaps: 2 + 3 * 37 = 113.
    EXPECT_EQ(list->content->height(), 113);
    const QColor colours[] = {rgb(15, 28, 36), rgb(18, 33, 42), rgb(15, 28, 36)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->background, colours[i]) << i;
        EXPECT_EQ(rows[i]->geometry(), QRect(2, 2 + 37 * i, 296, 35)) << i;
        EXPECT_EQ(rows[i]->name_label->geometry(), QRect(5, 5, 286, 25)) << i;
    }
    rows[1]->selected = true;
    // The flag is written directly, so the background has to be chosen again. The index is passed
    // along because an unselected row takes its colour from its parity.
    ViewItemReorganisable::set_row_color(rows[1], 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // x = 295 is still inside the row, which ends at 297, but right of the name label, which ends
    // at 292. The pixel therefore shows the row's own background.
    EXPECT_EQ(pixel_at(list, 295, 2 + 37 + 1), rgb(69, 88, 106));
    EXPECT_EQ(pixel_at(list, 295, 2 + 1), rgb(15, 28, 36));
    EXPECT_EQ(pixel_at(list, 295, 1), rgb(6, 11, 14));

    // Replacing the rows deletes the old ones later.
    QPointer<ViewItemLabelReorganisable> old = rows[0];
    list->set_items({new ViewItemLabelReorganisable()});
    // No event loop runs here, so the posted deletions are delivered by hand. Until then the old
    // row would still exist and the guarded pointer would not be null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(list->content->height(), 39);
}

TEST(ViewItemReorganisable, ReleasesSendTheUuidAndWindowPoint)
{
    QWidget window;
    window.resize(300, 300);
    auto* holder = new QWidget(&window);
    holder->setGeometry(10, 20, 250, 250);
    auto* row = new ViewItemLabelReorganisable(holder, QRect(5, 7, 200, 35));
    row->uuid = "u1";
    QStringList seen;
    QObject::connect(row, &ViewItemReorganisable::ViewItemReorganisable_Clic, [&](QString u) { seen << "clic " + u; });
    QObject::connect(row, &ViewItemReorganisable::ViewItemReorganisable_RightClic, [&](QString u, QPoint p) {
        seen << QString("right %1 %2,%3").arg(u).arg(p.x()).arg(p.y());
    });
    QObject::connect(row, &ViewItemReorganisable::ViewItemReorganisable_RightClic2,
                     [&](QString u, QMouseEvent* e) {
                         EXPECT_NE(e, nullptr);
                         seen << "right2 " + u;
                     });
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
    QTest::mouseRelease(row, Qt::RightButton, Qt::NoModifier, QPoint(3, 4));
    // The point is relative to the window and adds up the offsets of the row and its holder: 10 +
    // 5 + 3 = 18 and 20 + 7 + 4 = 31. Comparing the whole list also fixes the order of the two
    // signals sent for one right release.
    EXPECT_EQ(seen, (QStringList{"clic u1", "right u1 18,31", "right2 u1"}));

    kittest::clear_messages();
    // The base class has no height of its own: it returns 0 and logs, so a derived row has to
    // supply one.
    ViewItemReorganisable plain;
    EXPECT_EQ(plain.get_need_height(100), 0);
    EXPECT_TRUE(kittest::logged("Not reimplemented ViewItemReorganisable get need height"));
}

TEST(ViewListCheckbox, AllBoxChecksEveryItemAndSignalsOnce)
{
    ViewListCheckbox list(nullptr, QRect(0, 0, 300, 200), true, {"one", "two", "three"});
    list.senderTag = 11;
    EXPECT_EQ(list.get_states(), (QList<bool>{false, false, false}));
    // The all box takes the top 45 px and leaves 200 - 45 = 155 for the list.
    EXPECT_EQ(list.scroll->geometry(), QRect(0, 45, 300, 155));
    EXPECT_EQ(list.items[1]->geometry(), QRect(0, 37, 300, 35));
    QSignalSpy spy(&list, &ViewListCheckbox::ViewListCheckbox_StateChanged);
    QTest::mousePress(list.all_box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(list.get_states(), (QList<bool>{true, true, true}));
    // Three items changed but one signal came, so a receiver should read the states again and not
    // count signals.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<uint32_t>(), 11u);

    QTest::mousePress(list.items[1]->checkbox, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(list.get_states(), (QList<bool>{true, false, true}));
    // The all box stays checked after one item is unchecked. It does not sum up the items, so
    // get_states is the one to ask.
    EXPECT_TRUE(list.all_box->is_checked());
    EXPECT_EQ(spy.count(), 2);

    // Changing the states from code sends no signal, unlike the presses above.
    list.set_all_checked(false);
    EXPECT_EQ(list.get_states(), (QList<bool>{false, false, false}));
    EXPECT_EQ(spy.count(), 2);
}

TEST(ViewListCheckbox, WithoutAllBoxTheListFillsTheHeight)
{
    ViewListCheckbox list(nullptr, QRect(0, 0, 300, 200), false, {"one", "two"});
    EXPECT_TRUE(list.all_box->isHidden());
    EXPECT_EQ(list.scroll->geometry(), QRect(0, 0, 300, 200));
    // Items are stacked every 37 px with no gap above the first: 2 * 37 = 74.
    EXPECT_EQ(list.scroll->content->height(), 74);
    // Items alternate their background, and their check boxes are centred.
    EXPECT_EQ(list.items[0]->palette().color(list.items[0]->backgroundRole()), rgb(18, 33, 42));
    EXPECT_EQ(list.items[1]->palette().color(list.items[1]->backgroundRole()), rgb(15, 28, 36));
    EXPECT_EQ(list.items[0]->checkbox->geometry(), QRect(10, 5, 280, 25));
}
