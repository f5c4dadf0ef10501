/*
 * Clicks a colour swatch and checks which colour it then holds, what it reports and what it asks
 * of the desktop. The fake desktop answers the colour dialog with color_answer, so a test sets
 * that field before clicking. Dialog answers and resets to the default are reported through the
 * signal, while set_color is silent.
 */
#include "kit_test_support.h"
#include "ui/kit/view_params_color.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using kittest::FakeDesktop;

namespace {

// A swatch inside a parent window, with the system dialogs answered by a fake.
struct SwatchWindow {
    FakeDesktop desktop;
    QWidget window;
    // Owned by window. Members are destroyed in reverse order, so the spy goes before the swatch
    // it watches, and the fake desktop goes last.
    ViewParamsColor* swatch = new ViewParamsColor(&window, QRect(10, 10, 40, 20));
    QSignalSpy changes{swatch, &ViewParamsColor::ViewParamsColor_ValueChanged};

    SwatchWindow()
    {
        swatch->senderTag = 4;
        window.resize(100, 50);
    }
    void click(Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(swatch, button, mods, QPoint(5, 5));
    }
};

} // namespace

TEST(ViewParamsColor, DialogAnswerIsTakenAndReported)
{
    SwatchWindow f;
    EXPECT_EQ(f.swatch->get_color(), QColor(255, 255, 255, 255));
    f.desktop.color_answer = QColor(10, 20, 30, 128);
    f.click(Qt::NoModifier, Qt::RightButton); // any button
    EXPECT_EQ(f.desktop.calls, QStringList{"color #ffffffff"});
    // The dialog's parent is the top-level window, not the swatch.
    EXPECT_EQ(f.desktop.dialog_parents, QList<QWidget*>{&f.window});
    EXPECT_EQ(f.swatch->get_color(), QColor(10, 20, 30, 128));
    ASSERT_EQ(f.changes.count(), 1);
    EXPECT_EQ(f.changes[0][0].value<uint32_t>(), 4u);
    EXPECT_EQ(f.changes[0][1].value<QColor>(), QColor(10, 20, 30, 128));

    // The same colour answered again is still reported.
    f.click();
    // The dialog starts from the current colour, written as alpha, red, green, blue in hex: 128,
    // 10, 20, 30 gives 80 0a 14 1e.
    EXPECT_EQ(f.desktop.calls.last(), "color #800a141e");
    EXPECT_EQ(f.changes.count(), 2);
}

TEST(ViewParamsColor, CancelKeepsTheColourAndReportsNothing)
{
    SwatchWindow f;
    f.swatch->set_color(QColor(1, 2, 3));
    f.desktop.color_answer = QColor(); // what a cancelled dialog answers
    f.click();
    EXPECT_EQ(f.desktop.calls.size(), 1);
    EXPECT_EQ(f.swatch->get_color(), QColor(1, 2, 3));
    EXPECT_EQ(f.changes.count(), 0);
}

TEST(ViewParamsColor, AltClickRestoresTheDefaultWithoutDialog)
{
    SwatchWindow f;
    f.swatch->set_default_color(QColor(0, 128, 0));
    f.swatch->set_color(QColor(200, 0, 0));
    EXPECT_EQ(f.changes.count(), 0); // set_color is silent
    for (int round = 0; round < 2; ++round) {
        // The second round clicks on a swatch that already shows the default.
        f.click(Qt::AltModifier);
        EXPECT_EQ(f.swatch->get_color(), QColor(0, 128, 0));
        ASSERT_EQ(f.changes.count(), round + 1);
        EXPECT_EQ(f.changes[round][1].value<QColor>(), QColor(0, 128, 0));
    }
    EXPECT_TRUE(f.desktop.calls.isEmpty());
    f.swatch->set_color(QColor(9, 9, 9));
    f.swatch->reset_to_default();
    EXPECT_EQ(f.swatch->get_color(), QColor(0, 128, 0));
    // Two Alt-clicks and one reset_to_default make three; the set_color between them adds none.
    EXPECT_EQ(f.changes.count(), 3);
}

TEST(ViewParamsColor, FillsItsWholeRectangle)
{
    ViewParamsColor swatch(nullptr, QRect(0, 0, 30, 12));
    swatch.set_color(QColor(12, 200, 99));
    const QImage img = swatch.grab().toImage();
    // Tests the two opposite corners, (0, 0) and (29, 11) in a 30 by 12 widget, so a border or
    // margin would show up.
    for (QPoint p : {QPoint(0, 0), QPoint(29, 11), QPoint(15, 6)})
        EXPECT_EQ(QColor(img.pixel(p)), QColor(12, 200, 99)) << p.x() << "," << p.y();
}
