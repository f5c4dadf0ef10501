/*
 * Checks the float and integer spin boxes that accept typed expressions, from parsing and range
 * checks to signals, arrows, layout and focus. Most tests build a box inside a shown, active
 * window, because an edit begins when the entry gains the focus and ends when it loses it. A typed
 * text either becomes the value, leaves the old value or falls back to the default, and a picto
 * with a tooltip carries the message for errors. User edits and arrow steps send the changed
 * signal, while values set from code do not. Spies are therefore created after the setup steps
 * whose signals should not count.
 */
#include "kit_test_support.h"
#include "settings/expr_evaluate.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_text_entry.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A shown, active window holding a box and a second entry to move the focus to.
template <class Box>
struct BoxWindow {
    // Parent of both widgets, so it must come first and it deletes them at the end.
    QWidget window;
    Box* box;
    ViewTextEntry* other = new ViewTextEntry(&window, QRect(0, 40, 100, 25));

    // The three arguments share one deduced type, so calls must not mix them: 5.f, 0.f, 10.f for a
    // float box, plain integers for the other.
    template <class T>
    BoxWindow(T def, T min, T max) : box(new Box(&window, QRect(0, 0, 150, 30), def, min, max))
    {
        // An arbitrary tag that the signal checks expect as first argument.
        box->senderTag = 9;
        window.resize(200, 80);
        window.show();
        window.activateWindow();
        // A widget only receives the keyboard focus in an active window, and the edits below
        // depend on it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Starts with the focus outside the box, so that the first click into the entry is a real
        // change of focus.
        other->focus_entry();
        QApplication::processEvents();
    }

    // Clicks into the entry, replaces its text by `text` and presses Return.
    void type(const QString& text)
    {
        QTest::mouseClick(box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_TRUE(box->entry->hasFocus());
        // The click may have put the previous expression into the entry, so the old text is
        // selected and erased first. An empty text then leaves the entry blank, which is a case of
        // its own.
        box->entry->selectAll();
        QTest::keyClick(box->entry, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(box->entry, text);
        QTest::keyClick(box->entry, Qt::Key_Return);
        // Return must give up the focus, since this ends the edit and makes the next click start a
        // new one.
        EXPECT_FALSE(box->entry->hasFocus());
    }
    // isHidden reads the picto's own state, which does not depend on whether its parents are
    // visible.
    bool picto_shown() const { return !box->picto->isHidden(); }
    QString tooltip() const { return box->picto->toolTip(); }
};

using FloatWindow = BoxWindow<ViewSpinBoxFloatEval>;
using IntWindow = BoxWindow<ViewSpinBoxIntEval>;

} // namespace

TEST(ViewSpinBoxFloatEval, TypedExpressionsGiveTheirValueOrTheirMessage)
{
    struct Case {
        const char* typed;
        float start;
        float value;
        const char* shown;
        const char* error; // empty: no picto
    };
    // Text that cannot be evaluated keeps the old value, so 4 stays 4. A result outside 0 to 10
    // and an empty entry both fall back to the default 5. The start values differ from 5 to tell
    // the two outcomes apart, and the empty entry shows no message.
    const Case cases[] = {
        {"2*3", 1.f, 6.f, "6", ""},
        {"7/2", 1.f, 3.5f, "3.5", ""},
        {"1/0", 4.f, 4.f, "4", "Fail to evaluate (divide by zero ?)"},
        {"2*", 4.f, 4.f, "4", "Fail to evaluate at character"},
        {"12", 3.f, 5.f, "5", "Out of range value : 12 not in range 0 -> 10"},
        {"-0.5", 3.f, 5.f, "5", "Out of range value : -0.5 not in range 0 -> 10"},
        {"", 3.f, 5.f, "5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FloatWindow f(5.f, 0.f, 10.f);
        ASSERT_TRUE(f.box->set_value(c.start));
        QSignalSpy changed(f.box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed);
        f.type(c.typed);
        EXPECT_FLOAT_EQ(f.box->get_value(), c.value);
        EXPECT_EQ(f.box->entry->text(), QString(c.shown));
        EXPECT_EQ(f.picto_shown(), c.error[0] != '\0');
        // The tooltip is compared by its beginning, so a message may go on after the text in the
        // table.
        if (c.error[0] != '\0') {
            EXPECT_TRUE(f.tooltip().startsWith(c.error)) << f.tooltip().toStdString();
        }
        // The changed signal comes in every case, errors included.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].value<uint32_t>(), 9u);
        EXPECT_FLOAT_EQ(changed[0][1].value<float>(), c.value);
        // The typed text is kept even when it failed, so that the user can correct it on the next
        // click.
        EXPECT_EQ(f.box->get_expression(), QString(c.typed));
    }
}

TEST(ViewSpinBoxFloatEval, ClickingAgainShowsTheExpressionForEditing)
{
    FloatWindow f(5.f, 0.f, 10.f);
    f.type("2*3");
    EXPECT_EQ(f.box->entry->text(), "6");
    QTest::mouseClick(f.box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // At rest the entry shows the result, and during an edit the text it came from.
    EXPECT_EQ(f.box->entry->text(), "2*3");
    // Leaving without a change evaluates the same text again.
    f.other->focus_entry();
    QApplication::processEvents();
    EXPECT_EQ(f.box->entry->text(), "6");

    // Without an expression the click shows the value itself.
    f.box->set_expression(QString());
    f.box->set_value(2.25f);
    QTest::mouseClick(f.box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(f.box->entry->text(), "2.25");
}

TEST(ViewSpinBoxFloatEval, ANewExpressionClearsThePicto)
{
    FloatWindow f(5.f, 0.f, 10.f);
    f.type("1/0");
    ASSERT_TRUE(f.picto_shown());
    // An owner filling the box again with what it holds keeps the message.
    f.box->set_value(5.f);
    f.box->set_expression("1/0");
    EXPECT_TRUE(f.picto_shown());
    EXPECT_EQ(f.tooltip(), "Fail to evaluate (divide by zero ?)");
    // A different text makes the old message stale. Setting it does not run the evaluation, so the
    // value stays at 5 until an edit does.
    f.box->set_expression("3");
    EXPECT_FALSE(f.picto_shown());
    EXPECT_EQ(f.box->get_expression(), "3");
    EXPECT_FLOAT_EQ(f.box->get_value(), 5.f); // not evaluated
}

TEST(ViewSpinBoxIntEval, TypedValuesAreRoundedHalvesAwayFromZero)
{
    struct Case {
        const char* typed;
        int value;
        const char* error;
    };
    // 10.4 rounds to 10 and is accepted, while 10.5 rounds to 11, is refused and leaves the
    // default 1. For 1e12 the message still prints the full number, although it does not fit into
    // 32 bits, so the check must come before the conversion to the integer type.
    const Case cases[] = {
        {"2.5", 3, ""},
        {"-2.5", -3, ""},
        {"2.49", 2, ""},
        {"10.4", 10, ""},
        // The range check sees the rounded value.
        {"10.5", 1, "Out of range value : 11 not in range -10 -> 10"},
        {"1e12", 1, "Out of range value : 1000000000000 not in range -10 -> 10"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        IntWindow f(1, -10, 10);
        // 7 is neither the default nor an expected result, so a value left unchanged would be
        // noticed.
        f.box->set_value(7);
        QSignalSpy changed(f.box, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed);
        f.type(c.typed);
        EXPECT_EQ(f.box->get_value(), c.value);
        EXPECT_EQ(f.box->entry->text(), QString::number(c.value));
        // Without a picto the tooltip must be empty too, so that no old message is left behind.
        EXPECT_EQ(f.tooltip().isEmpty() ? QString() : f.tooltip(), f.picto_shown() ? QString(c.error) : QString());
        EXPECT_EQ(f.picto_shown(), c.error[0] != '\0');
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][1].value<int32_t>(), c.value);
    }
}

TEST(ViewSpinBoxEval, ArrowsStepByOneWithinTheRange)
{
    FloatWindow f(5.f, 0.f, 10.f);
    QSignalSpy changed(f.box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed);
    f.box->set_expression("2+3");
    QTest::mousePress(f.box->btn_up, Qt::LeftButton);
    EXPECT_FLOAT_EQ(f.box->get_value(), 6.f);
    // An arrow changes the value away from what the expression gives, so the expression is
    // dropped. Keeping it would bring back 2+3 on the next click while the box holds 6.
    EXPECT_TRUE(f.box->get_expression().isEmpty());
    EXPECT_EQ(f.box->entry->text(), "6");
    QTest::mousePress(f.box->btn_down, Qt::LeftButton);
    QTest::mousePress(f.box->btn_down, Qt::LeftButton);
    EXPECT_FLOAT_EQ(f.box->get_value(), 4.f);
    EXPECT_EQ(changed.count(), 3);

    // At the maximum the up arrow is off and sends nothing.
    f.box->set_value(10.f);
    EXPECT_FALSE(f.box->btn_up->is_enabled());
    EXPECT_TRUE(f.box->btn_down->is_enabled());
    QTest::mousePress(f.box->btn_up, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 3);

    // Half a step below: the step is refused, the value stays, the signal comes.
    f.box->set_value(9.5f);
    kittest::clear_messages();
    // 9.5 is below the maximum, so the arrow is still on, but 9.5 + 1 = 10.5 is refused and not
    // clamped to 10. Receivers must accept a changed signal that carries an unchanged value.
    QTest::mousePress(f.box->btn_up, Qt::LeftButton);
    EXPECT_FLOAT_EQ(f.box->get_value(), 9.5f);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_TRUE(kittest::logged("ERREUR : ViewSpinBoxFloatEval : set_value : invalid value : 10.500000"));

    f.box->set_value(0.f);
    EXPECT_FALSE(f.box->btn_down->is_enabled());
}

TEST(ViewSpinBoxIntEval, StepsNearTheIntegerLimitsAreRefusedNotWrapped)
{
    // The range spans the whole 32-bit integer type, so one step past either end could not be
    // represented.
    IntWindow f(0, INT32_MIN, INT32_MAX);
    QSignalSpy changed(f.box, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed);
    ASSERT_TRUE(f.box->set_value(INT32_MAX - 1));
    // The last possible step, from INT32_MAX - 1 to INT32_MAX. The arrow then switches off, so a
    // further press cannot ask for a value beyond it.
    QTest::mousePress(f.box->btn_up, Qt::LeftButton);
    EXPECT_EQ(f.box->get_value(), INT32_MAX);
    EXPECT_FALSE(f.box->btn_up->is_enabled());
    f.box->set_value(INT32_MIN);
    EXPECT_FALSE(f.box->btn_down->is_enabled());
    // Only the arrow press is counted: the two calls to set_value sent nothing.
    EXPECT_EQ(changed.count(), 1);
}

TEST(ViewSpinBoxEval, AltClickResetsToTheDefault)
{
    {
        FloatWindow f(5.f, 0.f, 10.f);
        // Leaves an expression and a visible picto behind, so that the reset has both to clear.
        f.type("1/0");
        f.box->set_value(8.f);
        QSignalSpy changed(f.box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed);
        QSignalSpy reset(f.box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_ValueResetToDefault);
        QTest::mouseClick(f.box->entry, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
        EXPECT_FLOAT_EQ(f.box->get_value(), 5.f);
        EXPECT_TRUE(f.box->get_expression().isEmpty());
        EXPECT_FALSE(f.picto_shown());
        ASSERT_EQ(reset.count(), 1);
        EXPECT_EQ(reset[0][0].value<uint32_t>(), 9u);
        // A reset is announced by its own signal and not as a change. A receiver that listens for
        // changes alone will miss it.
        EXPECT_EQ(changed.count(), 0);
    }
    {
        IntWindow f(5, 0, 10);
        f.box->set_value(8);
        f.box->set_expression("8");
        QSignalSpy changed(f.box, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed);
        QTest::mouseClick(f.box->entry, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
        EXPECT_EQ(f.box->get_value(), 5);
        EXPECT_TRUE(f.box->get_expression().isEmpty());
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST(ViewSpinBoxEval, MultipleValuesAndExpressions)
{
    FloatWindow f(5.f, 0.f, 10.f);
    f.box->set_value(7.f);
    f.box->set_expression("3+4");
    f.box->set_multiple_values();
    EXPECT_TRUE(f.box->is_multiple_values());
    // Mixed values have no single number, so the box holds its default meanwhile and shows an
    // empty entry. The 7 set before is gone.
    EXPECT_FLOAT_EQ(f.box->get_value(), 5.f);
    EXPECT_TRUE(f.box->entry->text().isEmpty());
    // A click leaves the mixed entry empty.
    QTest::mouseClick(f.box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(f.box->entry->text().isEmpty());
    EXPECT_TRUE(f.box->is_multiple_values());
    // Leaving it without typing sets the default and ends the mixed state.
    QSignalSpy changed(f.box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed);
    f.other->focus_entry();
    QApplication::processEvents();
    EXPECT_FALSE(f.box->is_multiple_values());
    EXPECT_EQ(f.box->entry->text(), "5");
    EXPECT_FALSE(f.picto_shown());
    // Leaving the mixed entry counts as an edit even though nothing was typed, so the signal is
    // sent once.
    EXPECT_EQ(changed.count(), 1);

    // Multiple expressions: the click empties the entry instead of showing one.
    f.box->set_expression("1+1");
    f.box->set_multiple_expressions();
    EXPECT_TRUE(f.box->is_multiple_expressions());
    QTest::mouseClick(f.box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(f.box->entry->text().isEmpty());
    // The text is typed without erasing anything first, because the click has already emptied the
    // entry.
    QTest::keyClicks(f.box->entry, "9");
    QTest::keyClick(f.box->entry, Qt::Key_Return);
    EXPECT_FALSE(f.box->is_multiple_expressions());
    EXPECT_FLOAT_EQ(f.box->get_value(), 9.f);

    // A value set by the owner ends the mixed value; an arrow ends the mixed expression.
    f.box->set_multiple_values();
    f.box->set_multiple_expressions();
    EXPECT_TRUE(f.box->set_value(2.f));
    EXPECT_FALSE(f.box->is_multiple_values());
    EXPECT_EQ(f.box->entry->text(), "2");
    QTest::mousePress(f.box->btn_up, Qt::LeftButton);
    EXPECT_FALSE(f.box->is_multiple_expressions());
}

TEST(ViewSpinBoxEval, ProgrammaticValuesOutsideTheRangeAreRefused)
{
    FloatWindow f(5.f, 0.f, 10.f);
    QSignalSpy changed(f.box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed);
    EXPECT_FALSE(f.box->set_value(10.5f));
    EXPECT_FALSE(f.box->set_value(-1.f));
    // The bounds are inclusive, so 10 is accepted while 10.5 and -1 are refused and return false.
    // None of these calls sends a signal.
    EXPECT_TRUE(f.box->set_value(10.f));
    EXPECT_FLOAT_EQ(f.box->get_value(), 10.f);
    EXPECT_EQ(changed.count(), 0);

    IntWindow i(5, 0, 10);
    kittest::clear_messages();
    EXPECT_FALSE(i.box->set_value(11));
    EXPECT_TRUE(kittest::logged("ERREUR : ViewSpinBoxIntEval : set_value : invalid value : 11 (Min Value : 0 ; Max Value : 10"));
    // A refused value leaves the old one in place.
    EXPECT_EQ(i.box->get_value(), 5);
}

TEST(ViewSpinBoxEval, BadBoundsOrDefaultAtConstruction)
{
    struct Case {
        float def, min, max;
        const char* message;
        float held_min, held_max;
    };
    // In the first row only the default is wrong, so the bounds are kept and value and default
    // become 0, even though 0 is outside 10 to 20. In the second row the bounds are reversed and
    // are replaced by 0 to 1.
    const Case cases[] = {
        {5.f, 10.f, 20.f, "Default value invalide (5.000000) (Min Val : 10.000000 : MaxVal : 20.000000)", 10.f, 20.f},
        {5.f, 20.f, 10.f, "Min Value (20.000000) doit etre inferieure ou egale a maxvalue (10.000000)", 0.f, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        kittest::clear_messages();
        ViewSpinBoxFloatEval box(nullptr, QRect(0, 0, 150, 30), c.def, c.min, c.max);
        EXPECT_TRUE(kittest::logged(c.message));
        EXPECT_TRUE(kittest::logged("Invalid default value"));
        EXPECT_FLOAT_EQ(box.get_value(), 0.f);
        EXPECT_FLOAT_EQ(box.get_default(), 0.f);
        EXPECT_FLOAT_EQ(box.get_minimum(), c.held_min);
        EXPECT_FLOAT_EQ(box.get_maximum(), c.held_max);
    }
    kittest::clear_messages();
    ViewSpinBoxIntEval box(nullptr, QRect(0, 0, 150, 30), 5, 10, 20);
    EXPECT_TRUE(kittest::logged("ERREUR : ViewSpinBoxIntEval : set all values : Default value invalide (5) (Min Val : 10 : MaxVal : 20)"));
    EXPECT_EQ(box.get_value(), 0);
    // The default 0 lies outside 10..20: resetting to it is refused and logged.
    box.set_to_default_value();
    EXPECT_TRUE(kittest::logged("ERREUR : ViewSpinBoxIntEval : set_to_default_value : Erreur setting default value (0)"));
}

TEST(ViewSpinBoxEval, ChildrenFollowTheBoxSize)
{
    ViewSpinBoxFloatEval box(nullptr, QRect(0, 0, 150, 30), 0.f, 0.f, 1.f);
    // Qt delivers the resize event of a hidden widget only when it is shown, so the box is shown
    // before its children are measured.
    box.show();
    // The entry takes the width less 45 px, 150 - 45 = 105, and the picto the last 25 px. The
    // arrows with their 4 px gap are 18 px high together, so they start at (30 - 18) / 2 = 6.
    EXPECT_EQ(box.entry->geometry(), QRect(0, 0, 105, 30));
    EXPECT_EQ(box.btn_up->geometry(), QRect(110, 6, 10, 7));
    EXPECT_EQ(box.btn_down->geometry(), QRect(110, 17, 10, 7));
    EXPECT_EQ(box.picto->geometry(), QRect(125, 2, 25, 25));
    // The odd height shows the rounding down: (41 - 18) / 2 gives 11 for the arrows and (41 - 25)
    // / 2 gives 8 for the picto.
    box.resize(200, 41);
    EXPECT_EQ(box.entry->geometry(), QRect(0, 0, 155, 41));
    EXPECT_EQ(box.btn_up->geometry(), QRect(160, 11, 10, 7));
    EXPECT_EQ(box.btn_down->geometry(), QRect(160, 22, 10, 7));
    EXPECT_EQ(box.picto->geometry(), QRect(175, 8, 25, 25));
}

TEST(ViewSpinBoxEval, DisablingReachesTheEntryAndTheArrows)
{
    FloatWindow f(5.f, 0.f, 10.f);
    QSignalSpy changed(f.box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed);
    f.box->disable();
    EXPECT_FALSE(f.box->entry->is_enabled());
    EXPECT_FALSE(f.box->btn_up->is_enabled());
    QTest::mousePress(f.box->btn_up, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0);
    // A value set while disabled keeps the arrows off.
    f.box->set_value(3.f);
    EXPECT_FALSE(f.box->btn_up->is_enabled());
    EXPECT_FALSE(f.box->btn_down->is_enabled());
    f.box->enable();
    EXPECT_TRUE(f.box->entry->is_enabled());
    EXPECT_TRUE(f.box->btn_up->is_enabled());
    // At the maximum, enabling the box must work out the arrow states again and not simply switch
    // both on.
    f.box->set_value(10.f);
    f.box->disable();
    f.box->enable();
    EXPECT_FALSE(f.box->btn_up->is_enabled());
    EXPECT_TRUE(f.box->btn_down->is_enabled());
}

TEST(ViewSpinBoxEval, DeletingABoxThatHoldsTheFocusSendsNothing)
{
    auto f = std::make_unique<FloatWindow>(5.f, 0.f, 10.f);
    QTest::mouseClick(f->box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(f->box->entry->hasFocus());
    QSignalSpy changed(f->box, &ViewSpinBoxFloatEval::ViewSpinboxFloatEval_Changed);
    // Deleting the box also detaches it from the window, so the fixture does not delete it twice.
    // The pointer must not be used afterwards. The entry holds the focus at this moment, and
    // losing it through destruction must not count as the end of an edit.
    delete f->box;
    EXPECT_EQ(changed.count(), 0);
}
