/*
 * Checks how frame counts become time text and how typed text becomes frame counts again. The
 * display takes frame rate, timecode start, mode, total and position through setters, and its two
 * labels show the result. A plain press on the elapsed label opens an inline editor; Return closes
 * it and sends a position, an offset or an invalid notice. Ctrl presses and the context menu
 * change the mode instead. The sign splitter and the separate timecode entry are tested on their
 * own, the latter in a real window because its edits end with a loss of focus.
 */
#include "kit_test_support.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_time_display.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Packs a rate with the numerator in the low 32 bits and the denominator in the high 32. The
// denominator is widened before the shift, as shifting a 32-bit value by 32 is undefined. 30000
// over 1001 gives about 29.97 frames per second.
uint64_t rate_of(uint32_t numerator, uint32_t denominator)
{
    return uint64_t(numerator) | (uint64_t(denominator) << 32);
}

// A shown, active window with the display and a second focusable widget.
struct TimeWindow {
    QWidget window;
    ViewEditableTimeSpendTotal* view = new ViewEditableTimeSpendTotal(&window, QRect(0, 0, 200, 20));
    QLineEdit* other = new QLineEdit(&window);
    // Members are initialised in the order they are declared, so the spies have to follow the view
    // they attach to.
    QSignalSpy values{view, &ViewEditableTimeSpendTotal::ViewEditableTimeSpendTotal_NewTimeValue};
    QSignalSpy offsets{view, &ViewEditableTimeSpendTotal::ViewEditableTimeSpendTotal_NewTimeValueByOffset};
    QSignalSpy invalid{view, &ViewEditableTimeSpendTotal::ViewEditableTimeSpendTotal_InvalidNewTime};

    TimeWindow()
    {
        other->setGeometry(0, 30, 100, 20);
        window.resize(220, 60);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus starts on the other widget, so an editor that has it later must have taken it when
        // it opened.
        other->setFocus();
        QApplication::processEvents();
    }
    void click_elapsed(Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(view->label_elapsed, Qt::LeftButton, mods, QPoint(3, 3));
    }
    // Runs a whole edit: open, replace the text, commit. The ASSERT checks leave this helper only,
    // so the calling test goes on after a failure and its own checks run too.
    void type(const QString& text)
    {
        click_elapsed();
        ASSERT_TRUE(view->editor->isVisible());
        ASSERT_TRUE(view->editor->hasFocus());
        // The editor opens with the label's text fully selected, which is why a single Backspace
        // is enough to empty it.
        EXPECT_EQ(view->editor->selectedText(), view->label_elapsed->text());
        QTest::keyClick(view->editor, Qt::Key_Backspace);
        QTest::keyClicks(view->editor, text);
        QTest::keyClick(view->editor, Qt::Key_Return);
    }
};

} // namespace

TEST(ViewEditableTimeSpendTotal, ModesWritePositionAndTotal)
{
    struct Case {
        int mode;
        const char* elapsed;
        const char* total;
    };
    // 29.97 drop-frame source starting at timecode 0; position 1800 of 1800.
    const Case cases[] = {
        {0, "00:01:00:02", "/ 00:01:00:02"},
        {1, "00;01;00;02", "/ 00:01:00:02"},
        {3, "1800", "/ 1800"},
        {7, "00:01:00:02", "/ 00:01:00:02"}, // unknown modes read as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ViewEditableTimeSpendTotal view(nullptr, QRect(0, 0, 200, 20));
        view.set_frame_rate(rate_of(30000, 1001));
        view.set_timecode_start(0, true);
        view.set_time_mode(c.mode);
        view.set_total_frames(1800);
        view.set_current_frame(1800);
        EXPECT_EQ(view.label_elapsed->text(), QString(c.elapsed));
        EXPECT_EQ(view.label_total->text(), QString(c.total));
    }

    // Milliseconds, and the timecode start, at 25 fps.
    ViewEditableTimeSpendTotal view(nullptr, QRect(0, 0, 200, 20));
    // No rate is set here, so these values also pin the default: 25 frames make one second.
    view.set_total_frames(50);
    view.set_current_frame(25);
    view.set_time_mode(2);
    EXPECT_EQ(view.label_elapsed->text(), "00:00:01.000");
    EXPECT_EQ(view.label_total->text(), "/ 00:00:02.000");
    // 25 x 3600 frames is one hour. The start is added to the position, giving 01:00:01:00, but
    // not to the total, which is a length and stays at two seconds.
    view.set_timecode_start(25 * 3600, false);
    view.set_time_mode(1);
    EXPECT_EQ(view.label_elapsed->text(), "01:00:01:00");
    EXPECT_EQ(view.label_total->text(), "/ 00:00:02:00");
}

TEST(ViewEditableTimeSpendTotal, NothingShowsOrOpensBeforeAValue)
{
    TimeWindow f;
    f.view->set_time_mode(3);
    f.click_elapsed(Qt::ControlModifier);
    f.click_elapsed();
    EXPECT_TRUE(f.view->label_elapsed->text().isEmpty());
    EXPECT_TRUE(f.view->label_total->text().isEmpty());
    EXPECT_FALSE(f.view->editor->isVisible());
    // Ctrl still stepped the mode: 3 wraps to 0.
    EXPECT_EQ(f.view->get_time_mode(), 0);
    // The total alone is enough to fill its label; it does not wait for a position.
    f.view->set_total_frames(10);
    EXPECT_EQ(f.view->label_total->text(), "/ 00:00:00:10");
}

TEST(ViewEditableTimeSpendTotal, CtrlClickStepsTheModeOnBothLabels)
{
    TimeWindow f;
    f.view->set_total_frames(100);
    f.view->set_current_frame(30);
    // Expected text after each press, so the list begins with mode 1. Frame 30 at 25 fps is one
    // second and 5 frames, or 1.200 seconds.
    const char* elapsed[] = {"00:00:01:05", "00:00:01.200", "30", "00:00:01:05"};
    for (int i = 0; i < 4; ++i) {
        // Alternates between the two labels to show that both step the same mode.
        QWidget* target = i % 2 ? static_cast<QWidget*>(f.view->label_total) : f.view->label_elapsed;
        QTest::mousePress(target, Qt::LeftButton, Qt::ControlModifier, QPoint(3, 3));
        // 0 -> 1 -> 2 -> 3 -> 0; mode 1 at timecode start 0 writes like mode 0.
        EXPECT_EQ(f.view->label_elapsed->text(), QString(elapsed[i])) << i;
    }
    EXPECT_EQ(f.view->get_time_mode(), 0);
    EXPECT_FALSE(f.view->editor->isVisible());
    // A plain click on the total opens nothing.
    QTest::mousePress(f.view->label_total, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(f.view->editor->isVisible());
}

TEST(ViewEditableTimeSpendTotal, TypedPositionsAndOffsets)
{
    struct Case {
        const char* typed;
        int64_t value;  // -1: none
        int64_t offset; // INT64_MIN: none
        bool invalid;
    };
    // A sign turns the text into an offset that is reported as typed, not added to the current
    // frame 10: "-1:00" gives -25. Unsigned "1:00" is position 25. A sign without digits is
    // invalid, like plain letters.
    const Case cases[] = {
        {"100", 100, INT64_MIN, false},
        {"1:00", 25, INT64_MIN, false},
        {"-1:00", -1, -25, false},
        {"+-5", -1, 5, false},
        {"+2", -1, 2, false},
        {"00:00:01.05", 30, INT64_MIN, false}, // digits after "." count as frames
        {"abc", -1, INT64_MIN, true},
        {"-", -1, INT64_MIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new window for each case starts the spies at zero, so the counts below belong to one
        // edit.
        TimeWindow f;
        f.view->set_total_frames(1000);
        f.view->set_current_frame(10);
        f.view->set_timecode_start(90000, false); // not taken off
        f.type(c.typed);
        EXPECT_FALSE(f.view->editor->isVisible());
        EXPECT_TRUE(f.view->label_elapsed->isVisible());
        EXPECT_FALSE(f.view->editor->hasFocus());
        ASSERT_EQ(f.values.count(), c.value >= 0 ? 1 : 0);
        if (c.value >= 0) {
            EXPECT_EQ(f.values[0][0].value<uint32_t>(), uint32_t(c.value));
        }
        // Offsets can be negative, so -1 could not serve as the mark for "none" here; the smallest
        // 64-bit value does.
        ASSERT_EQ(f.offsets.count(), c.offset != INT64_MIN ? 1 : 0);
        if (c.offset != INT64_MIN) {
            EXPECT_EQ(f.offsets[0][0].value<int64_t>(), c.offset);
        }
        EXPECT_EQ(f.invalid.count(), c.invalid ? 1 : 0);
    }
}

TEST(ViewEditableTimeSpendTotal, TypedTimecodesCountDropFramesOfTheDisplay)
{
    TimeWindow f;
    f.view->set_frame_rate(rate_of(30000, 1001));
    f.view->set_timecode_start(0, true);
    f.view->set_total_frames(5000);
    f.view->set_current_frame(0);
    // The parser's own drop mark (";") is not used; the display's flag is.
    f.type("00:01:00:02");
    ASSERT_EQ(f.values.count(), 1);
    EXPECT_EQ(f.values[0][0].value<uint32_t>(), 1800u);
}

TEST(ViewEditableTimeSpendTotal, ContextMenuPicksTheMode)
{
    TimeWindow f;
    f.view->set_total_frames(100);
    f.view->set_current_frame(30);
    f.view->set_time_mode(2);
    QTest::mousePress(f.view->label_total, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    // The press returns while the menu is still open, so the test can inspect it and trigger its
    // actions.
    QMenu* menu = f.view->context_menu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Context menu Time");
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    QStringList texts;
    for (QAction* a : actions)
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"HH:MM:SS:FF", "Timecode", "HH:MM:SS.Mill", "Frames"}));
    // Actions stand in mode order, so the index equals the mode. The current mode's entry carries
    // the check mark, and the first entry is not even checkable.
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[0]->isCheckable());
    actions[3]->trigger();
    EXPECT_EQ(f.view->get_time_mode(), 3);
    EXPECT_EQ(f.view->label_elapsed->text(), "30");
    menu->close();
    QApplication::processEvents();
    // A plain processEvents call may leave deferred deletions waiting, so they are sent
    // explicitly. Afterwards the view must no longer point to the deleted menu.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.view->context_menu, nullptr);

    // The mode is 3 at this point, so reading 0 proves that the out-of-range value was replaced
    // and not ignored.
    f.view->act_context_menu_time_mode(9);
    EXPECT_EQ(f.view->get_time_mode(), 0);
}

TEST(ViewEditableTimeSpendTotal, LayoutSplitsTheWidth)
{
    ViewEditableTimeSpendTotal view(nullptr, QRect(0, 0, 201, 24));
    // The labels take 95 and 105 columns, leaving the last of the 201 unused. The editor has
    // exactly the elapsed label's rectangle, since it takes that label's place during an edit.
    EXPECT_EQ(view.label_elapsed->geometry(), QRect(0, 0, 95, 24));
    EXPECT_EQ(view.label_total->geometry(), QRect(95, 0, 105, 24));
    EXPECT_EQ(view.editor->geometry(), QRect(0, 0, 95, 24));
    EXPECT_EQ(view.label_elapsed->toolTip(), "Time elapsed");
    EXPECT_EQ(view.label_total->toolTip(), "Total time");
}

TEST(SplitTimeSign, PlusWinsAndSignsAreRemoved)
{
    struct Case {
        const char* text;
        const char* sign;
        const char* body;
    };
    // Signs count wherever they stand and all of them leave the body: "1-2" becomes minus with
    // "12", and a plus beats a minus in either order.
    const Case cases[] = {
        {"", "", ""}, {"12", "", "12"}, {"-1:00", "-", "1:00"}, {"+-5", "+", "5"}, {"5-+", "+", "5"}, {"1-2", "-", "12"},
    };
    for (const Case& c : cases) {
        const TimeTextSign s = split_time_sign(c.text);
        EXPECT_EQ(s.sign, QString(c.sign)) << c.text;
        EXPECT_EQ(s.body, QString(c.body)) << c.text;
    }
}

TEST(ViewEntryTimecode, EditsEndAsWellFormedTimecodes)
{
    struct Case {
        const char* typed;
        const char* result;
    };
    // Short fields are padded, the typed separator is kept, and 75 seconds carry over into 1
    // minute 15. A lone number counts as frames, while empty or unreadable text falls back to
    // zero.
    const Case cases[] = {
        {"1:2:3:4", "01:02:03:04"}, {"1;2;3;4", "01;02;03;04"}, {"0:0:75:0", "00:01:15:00"},
        {"", "00:00:00:00"},        {"junk", "00:00:00:00"},    {"12", "00:00:00:12"},
    };
    QWidget window;
    auto* entry = new ViewEntryTimecode(&window, QRect(0, 0, 120, 20));
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 30, 100, 20);
    window.resize(150, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(entry->text(), "00:00:00:00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // One entry serves all cases. Return gives up the focus, so each round takes it again and
        // clears the previous result before typing.
        entry->focus_entry();
        QApplication::processEvents();
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Backspace);
        QTest::keyClicks(entry, c.typed);
        QTest::keyClick(entry, Qt::Key_Return);
        EXPECT_EQ(entry->text(), QString(c.result));
        EXPECT_FALSE(entry->hasFocus());
    }
}
