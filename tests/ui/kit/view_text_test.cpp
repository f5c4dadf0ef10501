/*
 * Drives the text entry, the two progress bars and the scrollable text view with simulated keys,
 * mouse presses and focus changes, then reads back signals, text, geometry and drawn pixels. Tests
 * that depend on keyboard focus first show a window and wait until it is active, because Qt gives
 * a widget focus only in an active window. Focus changes are followed by a run of pending events
 * before the result is read. A tag set on a widget comes back as the first argument of its
 * signals, which is how the tests recognise the sender.
 */
#include "kit_test_support.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_text_entry.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using kittest::pixel_at;
using kittest::rgb;

namespace {

// A shown, active window holding an entry and a second focusable entry.
struct EntryWindow {
    // Must stay the first member: the two entries take its address as they are built, and as their
    // Qt parent it deletes them.
    QWidget window;
    ViewTextEntry* entry = new ViewTextEntry(&window, QRect(0, 0, 200, 25));
    ViewTextEntry* other = new ViewTextEntry(&window, QRect(0, 30, 200, 25));

    // The checks here are EXPECT, not ASSERT, because a fatal GoogleTest assertion returns from
    // its function and cannot be used in a constructor. After a failure the test body still runs.
    EntryWindow()
    {
        entry->senderTag = 5;
        window.resize(200, 60);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        entry->focus_entry();
        QApplication::processEvents();
        EXPECT_TRUE(entry->hasFocus());
    }
};

} // namespace

TEST(ViewTextEntry, ReturnEndsTheEditThroughTheFocusLoss)
{
    // Both Return keys must behave alike. Each gets a new window, since the first key press takes
    // the focus away from its entry.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        EntryWindow f;
        QStringList seen;
        // Both signals write to one list, so the final comparison checks their order and that each
        // came exactly once, not just that they came.
        QObject::connect(f.entry, &ViewTextEntry::end_text_edit, [&](uint32_t t) { seen << QString("end %1").arg(t); });
        QObject::connect(f.entry, &ViewTextEntry::ViewTextEntry_EndEdit,
                         [&](uint32_t t) { seen << QString("end_edit %1").arg(t); });
        QSignalSpy returns(f.entry, &QLineEdit::returnPressed);
        QTest::keyClick(f.entry, key);
        EXPECT_FALSE(f.entry->hasFocus());
        EXPECT_EQ(seen, (QStringList{"end 5", "end_edit 5"}));
        // The key does not lead to QLineEdit's own returnPressed, so a listener on that signal
        // would miss the end of the edit.
        EXPECT_EQ(returns.count(), 0);
    }
}

TEST(ViewTextEntry, RemembersTheSelectionAtFocusLoss)
{
    EntryWindow f;
    f.entry->set_text("abcdefgh");
    // Start 2 with length 3 covers "cde" in "abcdefgh"; these two numbers are what the focus loss
    // has to save.
    f.entry->setSelection(2, 3);
    f.other->focus_entry();
    QApplication::processEvents();
    EXPECT_EQ(f.entry->saved_selection_start(), 2);
    EXPECT_EQ(f.entry->saved_selection_length(), 3);
    // Dropping the live selection first proves that the restored one comes from the saved numbers.
    f.entry->deselect();
    f.entry->restore_selection();
    EXPECT_EQ(f.entry->selectedText(), "cde");

    // New text makes old offsets meaningless, so the saved start goes back to -1. Restoring in
    // that state also clears whatever is selected at the time, here the first two characters.
    f.entry->set_text("abcdefgh");
    EXPECT_EQ(f.entry->saved_selection_start(), -1);
    f.entry->setSelection(0, 2);
    f.entry->restore_selection();
    EXPECT_FALSE(f.entry->hasSelectedText());

    // Leaving without a selection saves nothing; inserting forgets too.
    f.entry->focus_entry();
    QApplication::processEvents();
    // Placing the cursor removes any selection, so the coming focus loss has none to save.
    f.entry->setCursorPosition(3);
    f.other->focus_entry();
    QApplication::processEvents();
    EXPECT_EQ(f.entry->saved_selection_start(), -1);
    EXPECT_EQ(f.entry->saved_selection_length(), 0);
    // Inserting at 3 splits the text into "abc" and "defgh" around "XY" and leaves the cursor
    // short of the end; position 10 is the full length.
    f.entry->setCursorPosition(3);
    f.entry->insert_text("XY");
    EXPECT_EQ(f.entry->text(), "abcXYdefgh");
    EXPECT_FALSE(f.entry->is_cursor_at_end());
    f.entry->setCursorPosition(10);
    EXPECT_TRUE(f.entry->is_cursor_at_end());
}

TEST(ViewTextEntry, ClicksCarryModifiersOnlyWhileEnabled)
{
    ViewTextEntry entry(nullptr, QRect(0, 0, 200, 25));
    entry.senderTag = 9;
    QSignalSpy clics(&entry, &ViewTextEntry::ViewTextEntry_Clic);
    QTest::mousePress(&entry, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    // Fatal on purpose: the next lines index the first recorded signal, which must exist.
    ASSERT_EQ(clics.count(), 1);
    EXPECT_EQ(clics[0][0].value<uint32_t>(), 9u);
    EXPECT_EQ(clics[0][1].value<Qt::KeyboardModifiers>(), Qt::AltModifier);

    // Enabling an enabled entry changes nothing.
    entry.set_enabled(true);
    EXPECT_EQ(entry.graphicsEffect(), nullptr);
    entry.disable();
    EXPECT_FALSE(entry.isEnabled());
    // Disabling installs an opacity effect to dim the entry, where an enabled one has no effect at
    // all.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(entry.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_NEAR(effect->opacity(), 0.6, 1e-6);
    QTest::mousePress(&entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The count is still 1 from the first press, so the disabled entry reported nothing.
    EXPECT_EQ(clics.count(), 1);
}

TEST(ViewTextEntry, Look)
{
    ViewTextEntry entry;
    EXPECT_FALSE(entry.hasFrame());
    // QFont returns the family that was asked for, so this holds even where that font is not
    // installed.
    EXPECT_EQ(entry.font().family(), "Roboto");
    EXPECT_EQ(entry.font().pointSize(), 10);
    EXPECT_EQ(entry.palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_TRUE(entry.styleSheet().contains("background: #232D36"));
}

TEST(ViewProgress, FillsTheLeftPartOverTheTrack)
{
    QWidget window;
    window.resize(220, 20);
    auto* bar = new ViewProgress(&window, QRect(0, 0, 200, 7));
    bar->set_progress(0.5f);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(pixel_at(bar, 50, 3), rgb(0, 159, 115));
    // Half of 200 pixels is 100, so columns 0 to 99 are filled and column 100 is the first of the
    // track. Testing both sides of that border catches an error of one pixel.
    EXPECT_EQ(pixel_at(bar, 99, 3), rgb(0, 159, 115));
    EXPECT_EQ(pixel_at(bar, 100, 3), rgb(11, 13, 16));
    EXPECT_EQ(pixel_at(bar, 150, 3), rgb(11, 13, 16));
    // Rounded corners: the corner pixel is not the full track colour.
    EXPECT_NE(pixel_at(bar, 199, 0), rgb(11, 13, 16));

    // A new colour must leave the progress alone: column 50 is still inside the filled half.
    bar->set_fill_color(QColor(254, 178, 7));
    EXPECT_EQ(pixel_at(bar, 50, 3), rgb(254, 178, 7));
    bar->set_progress(0.0f);
    EXPECT_EQ(pixel_at(bar, 50, 3), rgb(11, 13, 16));
}

TEST(ViewTaskProgressBar, ClampsPercentAndColours)
{
    struct Case {
        uint32_t percent;
        const char* text;
        float progress;
    };
    // 150 checks the upper clamp: both the text and the bar stop at 100 percent.
    const Case cases[] = {{0, "0 %", 0.0f}, {42, "42 %", 0.42f}, {100, "100 %", 1.0f}, {150, "100 %", 1.0f}};
    ViewTaskProgressBar bar(nullptr, QRect(0, 0, 120, 30));
    EXPECT_EQ(bar.text->text(), "0 %");
    EXPECT_EQ(bar.text->geometry(), QRect(0, 1, 120, 20));
    // The bar starts right below the label, at 1 + 20 = 21.
    EXPECT_EQ(bar.bar->geometry(), QRect(0, 21, 120, 7));
    for (const Case& c : cases) {
        bar.set_progress(c.percent);
        EXPECT_EQ(bar.text->text(), c.text);
        EXPECT_FLOAT_EQ(bar.bar->get_progress(), c.progress);
    }
    // A full bar guarantees that the pixel sampled at column 60 shows the fill colour and not the
    // track.
    bar.set_progress(100);
    bar.set_color_grey();
    EXPECT_EQ(pixel_at(bar.bar, 60, 3), rgb(111, 111, 111));
    bar.set_color_warning();
    EXPECT_EQ(pixel_at(bar.bar, 60, 3), rgb(254, 178, 7));
    bar.set_color_ok();
    EXPECT_EQ(pixel_at(bar.bar, 60, 3), rgb(0, 159, 115));
}

TEST(ViewTextScrollable, LinesInAndOut)
{
    ViewTextScrollable view(nullptr, QRect(0, 0, 200, 100));
    EXPECT_TRUE(view.isReadOnly());
    view.set_lines({"a", "", "b"});
    EXPECT_EQ(view.get_lines(), (QStringList{"a", "", "b"}));
    view.set_lines({"x"});
    EXPECT_EQ(view.get_lines(), QStringList{"x"});
    // Appending continues the last line and the flag adds a break after the text: "x" becomes
    // "xy", "z" lands on its own line, and an empty last line remains.
    view.append_text("y", true);
    view.append_text("z", true);
    EXPECT_EQ(view.get_lines(), (QStringList{"xy", "z", ""}));
    // Without the flag the items are joined with nothing between them. With it, the break goes
    // between items but not after the last, unlike append_text: "12" grows to "123" and "4" ends
    // the text.
    view.append_lines({"1", "2"}, false);
    EXPECT_EQ(view.toPlainText(), "xy\nz\n12");
    view.append_lines({"3", "4"}, true);
    EXPECT_EQ(view.toPlainText(), "xy\nz\n123\n4");
    view.clear();
    // A cleared view reads back as one empty line, not as an empty list.
    EXPECT_EQ(view.get_lines(), QStringList{""});
}

TEST(ViewTextScrollable, EveryKeyReleaseReportsAChange)
{
    QWidget window;
    auto* view = new ViewTextScrollable(&window, QRect(0, 0, 200, 100));
    view->senderTag = 3;
    view->set_editable();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    QSignalSpy spy(view, &ViewTextScrollable::ViewTextScrollable_textDidChange);
    // Text set by code stays silent, so filling the view cannot be mistaken for typing.
    view->set_lines({"set by code"});
    EXPECT_EQ(spy.count(), 0);
    QTest::keyPress(view, Qt::Key_X);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyRelease(view, Qt::Key_X);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<uint32_t>(), 3u);
    // Releasing Shift changes no text and still counts, so a listener must not take the signal as
    // proof of a change.
    QTest::keyRelease(view, Qt::Key_Shift);
    EXPECT_EQ(spy.count(), 2);
    view->set_editable(false);
    EXPECT_TRUE(view->isReadOnly());
}
