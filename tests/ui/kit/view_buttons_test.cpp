/*
 * Drives the text button, the row layout helper, the checkbox and the image button with synthetic
 * events, then checks their state, signals and drawn pixels. Presses and enter or leave events go
 * directly to a widget, and signals are caught by spies or lambdas. Animated values are awaited
 * for up to 2000 ms because they advance while the event loop runs; state and signals are checked
 * straight after the press. The message log and the application's stack of override cursors are
 * shared between tests, so the tests that use them clear or restore them.
 */
#include "kit_test_support.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using kittest::pixel_at;
using kittest::rgb;

namespace {

// The event is delivered before the call returns and does not depend on where the real pointer is,
// so the hover look can be checked on the next line.
void send_enter(QWidget* w)
{
    QEnterEvent ev(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(w, &ev);
}

void send_leave(QWidget* w)
{
    QEvent ev(QEvent::Leave);
    QApplication::sendEvent(w, &ev);
}

// A widget without an opacity effect counts as fully opaque, so callers need not know whether one
// was ever installed.
double opacity_of(QWidget* w)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// A shown dialog-coloured window holding one button at (10, 10, 100, 25).
struct ButtonOnDialog {
    // The dialog is declared before the button because members are built in that order and the
    // button takes the dialog as its parent, which then owns it.
    BaseDialog dialog{nullptr, QRect(0, 0, 200, 60)};
    ViewBtnText* btn = new ViewBtnText(&dialog, QRect(10, 10, 100, 25), "Go");

    ButtonOnDialog()
    {
        dialog.show();
        // An ASSERT cannot be used in a constructor, so a window that never appears is recorded as
        // a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Point (12, 12) of the dialog lies 2 px inside the button's top-left corner, so it shows the
    // button's face blended with whatever is behind it.
    QColor face() { return pixel_at(&dialog, 12, 12); }
};

} // namespace

TEST(ViewBtnText, SendsItsOwnTagAndModifiersOnlyWhileEnabled)
{
    ViewBtnText btn(nullptr, QRect(0, 0, 100, 25), "Go");
    btn.senderTag = 12;
    // The button's senderTag hides a separate field of the same name in ViewLabel. Giving the two
    // different values proves that the signal carries the button's own one, 12, and not 99.
    btn.ViewLabel::senderTag = 99;
    QSignalSpy spy(&btn, &ViewBtnText::ViewBtnText_Clic);
    QTest::mousePress(&btn, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<uint32_t>(), 12u);
    EXPECT_EQ(spy[0][1].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    QTest::mousePress(&btn, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(spy.count(), 1);
    btn.disable();
    QTest::mousePress(&btn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(spy.count(), 1);
}

TEST(ViewBtnText, FaceColoursOnTheDialogBackground)
{
    ButtonOnDialog f;
    EXPECT_EQ(pixel_at(&f.dialog, 150, 50), rgb(6, 11, 14));
    // No colours set: hovering keeps the parent's background.
    send_enter(f.btn);
    EXPECT_EQ(f.face(), rgb(6, 11, 14));
    send_leave(f.btn);
    EXPECT_EQ(f.face(), rgb(6, 11, 14));

    f.btn->set_default_colors();
    EXPECT_EQ(f.face(), rgb(35, 45, 54));
    send_enter(f.btn);
    EXPECT_EQ(f.face(), rgb(69, 88, 106));
    send_leave(f.btn);
    EXPECT_EQ(f.face(), rgb(35, 45, 54));

    // Disabled: opacity 0.6 over rgb(6,11,14); hovering does not light it.
    f.btn->disable();
    // Each channel is 0.6 x face + 0.4 x background: red 0.6 x 35 + 0.4 x 6 = 23.4, green 0.6 x 45
    // + 0.4 x 11 = 31.4 and blue 0.6 x 54 + 0.4 x 14 = 38, which are drawn as 23, 31 and 38.
    EXPECT_EQ(f.face(), rgb(23, 31, 38));
    send_enter(f.btn);
    EXPECT_EQ(f.face(), rgb(23, 31, 38));
    send_leave(f.btn);
    EXPECT_EQ(f.face(), rgb(23, 31, 38));
    f.btn->enable();
    EXPECT_EQ(f.face(), rgb(35, 45, 54));
}

TEST(LayoutWidgetsInRow, CentresOrStartsAtXAndHidesOverflow)
{
    struct Case {
        int available;
        bool hide_overflow;
        int xs[4];
        bool visible[4];
    };
    // Four 80 px items with three 5 px gaps need 335 px. With 400 available the row starts at (400
    // - 335) / 2 = 32; with 300 it does not fit and starts at x, here 0. An item stays visible
    // while its left edge + 80 + 5 is within the available width: at 340 the last one reaches 257
    // + 85 = 342 and is hidden, at 345 it reaches 260 + 85 = 345 and stays.
    const Case cases[] = {
        {400, false, {32, 117, 202, 287}, {true, true, true, true}},
        {300, true, {0, 85, 170, 255}, {true, true, true, false}},
        {335, true, {0, 85, 170, 255}, {true, true, true, false}},
        // The advanced x counts the gap after the last item too.
        {340, true, {2, 87, 172, 257}, {true, true, true, false}},
        {345, true, {5, 90, 175, 260}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        QWidget parent;
        QList<QWidget*> row;
        for (int i = 0; i < 4; ++i) {
            auto* w = new QWidget(&parent);
            // Only the first widget is 25 px high, yet 25 is expected for the whole row, which
            // shows that the height is taken from the first item.
            w->setGeometry(0, 0, 10, i == 0 ? 25 : 40);
            row.append(w);
        }
        layout_widgets_in_row(row, c.available, 0, 7, 80, 5, c.hide_overflow);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(row[i]->geometry(), QRect(c.xs[i], 7, 80, 25)) << i;
            // The parent is never shown, so isVisible() would be false for each item; isHidden()
            // reads the item's own flag instead.
            EXPECT_EQ(!row[i]->isHidden(), c.visible[i]) << i;
        }
    }
    layout_widgets_in_row({}, 100, 0, 0, 10, 1, true); // nothing to do
}

TEST(ViewCheckbox, ClicksMoveOffOnAndMixedOff)
{
    ViewCheckbox box(nullptr, QRect(0, 0, 200, 25), "Label", 10, 0);
    box.senderTag = 4;
    QStringList seen;
    QObject::connect(&box, &ViewCheckbox::act_mouse_clic, [&] { seen << "clic"; });
    QObject::connect(&box, &ViewCheckbox::ViewCheckboxDelegate,
                     [&](uint32_t tag) { seen << QString("delegate %1").arg(tag); });
    ASSERT_NE(box.label(), nullptr);
    // The label starts at x = 35 and takes the rest of the box: 200 - 35 = 165 px.
    EXPECT_EQ(box.label()->geometry(), QRect(35, 0, 165, 25));

    EXPECT_FALSE(box.is_checked());
    EXPECT_NEAR(opacity_of(box.label()), 0.6, 1e-6);
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(box.is_checked());
    // The order matters as well as the content: act_mouse_clic comes first, then the delegate
    // signal with the tag.
    EXPECT_EQ(seen, (QStringList{"clic", "delegate 4"}));
    // The label fades in with the knob.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.get_anim_state() == 1.0; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opacity_of(box.label()) > 0.999; }, 2000));
    // A click on the label acts like one on the switch, any button.
    QTest::mousePress(box.label(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(box.is_checked());
    EXPECT_EQ(seen.size(), 4);

    // The mixed state counts as checked and puts the knob at its end position at once. Calling
    // set_checked(true) does not resolve it; the click below does, and it goes to off rather than
    // to plain on.
    box.set_multiple_values();
    EXPECT_TRUE(box.is_checked());
    EXPECT_TRUE(box.is_multiple_values());
    EXPECT_DOUBLE_EQ(box.get_anim_state(), 1.0);
    box.set_checked(true);
    EXPECT_TRUE(box.is_multiple_values());
    seen.clear();
    QTest::mousePress(&box, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(box.is_checked());
    EXPECT_FALSE(box.is_multiple_values());
    EXPECT_EQ(seen, (QStringList{"clic", "delegate 4"}));

    // Disabled: clicks are ignored.
    box.disable();
    seen.clear();
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(box.is_checked());
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(box.label()->is_enabled());

    // set_checked moves without signals.
    box.enable();
    box.set_checked(true);
    EXPECT_TRUE(box.is_checked());
    EXPECT_DOUBLE_EQ(box.get_anim_state(), 1.0);
    EXPECT_TRUE(seen.isEmpty());
}

TEST(ViewCheckbox, WithoutTextHasNoLabel)
{
    ViewCheckbox box(nullptr, QRect(0, 0, 200, 25));
    // Code that uses label() has to allow for null, since a box built without a text creates no
    // label at all.
    EXPECT_EQ(box.label(), nullptr);
    EXPECT_TRUE(box.findChildren<ViewLabel*>().isEmpty());
}

TEST(ViewCheckbox, KnobIsDrawnAtItsPositionAfterTheAnimation)
{
    QWidget window;
    window.setGeometry(0, 0, 100, 25);
    // A filled dark background gives the pixels beside the white knob a known colour, so the "not
    // white" checks mean something.
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(6, 11, 14));
    window.setPalette(pal);
    auto* box = new ViewCheckbox(&window, QRect(0, 0, 100, 25));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int mid = box->height() / 2;
    const QColor white(255, 255, 255);
    // x = 6 lies under the knob when off and x = 19 when on. Both points are read each time, so a
    // knob drawn twice or left behind would also fail.
    EXPECT_EQ(pixel_at(box, 6, mid), white);
    EXPECT_NE(pixel_at(box, 19, mid), white);
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->get_anim_state() == 1.0; }, 2000));
    EXPECT_EQ(pixel_at(box, 19, mid), white);
    EXPECT_NE(pixel_at(box, 6, mid), white);
    box->disable();
    EXPECT_EQ(pixel_at(box, 19, mid), QColor(160, 160, 160));
}

// ---------------------------------------------------------------------------
// Image button

namespace {

// The position in the list is the state number, so these three pictures give the states 0, 1 and
// 2.
const QStringList kThreeImages = {":/Rsc/RESSOURCES_UI/TRIANGLE_CLOSE.png", ":/Rsc/RESSOURCES_UI/TRIANGLE_OPEN.png",
                                  ":/Rsc/RESSOURCES_UI/INFO.png"};

} // namespace

TEST(ViewBtnImage, ThreeStatesStepOnPressesAndSlotsSeeTheNewState)
{
    ViewBtnImage btn(nullptr, QRect(0, 0, 21, 21), kThreeImages);
    btn.senderTag = 3;
    // The list starts with the state before any press, and the slot appends the state it sees.
    // Three presses give 0, 1, 2, 0, so the step happens before the signal is sent and wraps after
    // the last picture.
    QList<uint32_t> states{btn.get_state()};
    QObject::connect(&btn, &ViewBtnImage::ViewBtnImage_Clic, [&](uint32_t tag, Qt::KeyboardModifiers) {
        EXPECT_EQ(tag, 3u);
        states.append(btn.get_state());
    });
    for (int i = 0; i < 3; ++i)
        QTest::mousePress(&btn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(states, (QList<uint32_t>{0, 1, 2, 0}));
    EXPECT_LT(btn.get_fade_image(), 1.0); // cross-fade running
    EXPECT_TRUE(QTest::qWaitFor([&] { return btn.get_fade_image() == 1.0 && btn.get_animscale() == 1.0; }, 2000));
}

TEST(ViewBtnImage, ClickModesAndButtons)
{
    struct Case {
        const char* name;
        int mode;
        Qt::MouseButton button;
        uint32_t state_after;
        int clics;
        int right_clics;
    };
    // In the next-state mode the left, right and middle buttons all advance the picture, but left
    // sends only the Clic signal, right only the RightClic signal, and middle sends neither. The
    // other two modes leave the state at 0 and only animate.
    const Case cases[] = {
        {"next state, left", BtnImageClickMode_NextState, Qt::LeftButton, 1, 1, 0},
        {"next state, right", BtnImageClickMode_NextState, Qt::RightButton, 1, 0, 1},
        {"next state, middle", BtnImageClickMode_NextState, Qt::MiddleButton, 1, 0, 0},
        {"press scale", BtnImageClickMode_PressScale, Qt::LeftButton, 0, 1, 0},
        {"bounce", BtnImageClickMode_Bounce, Qt::RightButton, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewBtnImage btn(nullptr, QRect(0, 0, 21, 21), kThreeImages);
        btn.set_click_mode(c.mode);
        // Set beforehand to show that stepping to another state clears the mixed flag, while the
        // two modes that keep the state keep the flag too.
        btn.set_multiple_values();
        QSignalSpy clics(&btn, &ViewBtnImage::ViewBtnImage_Clic);
        QSignalSpy right(&btn, &ViewBtnImage::ViewBtnImage_RightClic);
        QTest::mousePress(&btn, c.button, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(btn.get_state(), c.state_after);
        EXPECT_EQ(btn.is_multiple_values(), c.mode != BtnImageClickMode_NextState);
        EXPECT_EQ(clics.count(), c.clics);
        EXPECT_EQ(right.count(), c.right_clics);
        // No release event is sent, so the scale has to come back to 1.0 by itself, in the
        // press-scale mode as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return btn.get_animscale() == 1.0; }, 2000));
    }
}

TEST(ViewBtnImage, SetStateAndDisabledButton)
{
    ViewBtnImage btn(nullptr, QRect(0, 0, 21, 21), kThreeImages);
    btn.set_multiple_values();
    // Three pictures allow the states 0 to 2. State 3 is ignored as a whole, so the mixed flag
    // survives; the valid state 1 below clears it.
    btn.set_state(3, false);
    EXPECT_EQ(btn.get_state(), 0u);
    EXPECT_TRUE(btn.is_multiple_values());
    btn.set_state(1, false);
    EXPECT_EQ(btn.get_state(), 1u);
    EXPECT_FALSE(btn.is_multiple_values());
    // Two steps from state 1 go to 2 and then wrap to 0.
    btn.set_next_state(false);
    btn.set_next_state(false);
    EXPECT_EQ(btn.get_state(), 0u);

    btn.disable();
    EXPECT_NEAR(opacity_of(&btn), 0.5, 1e-6);
    QSignalSpy clics(&btn, &ViewBtnImage::ViewBtnImage_Clic);
    QTest::mousePress(&btn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clics.count(), 0);
    EXPECT_EQ(btn.get_state(), 0u);
    EXPECT_DOUBLE_EQ(btn.get_animscale(), 1.0);
    btn.enable();
    EXPECT_NEAR(opacity_of(&btn), 1.0, 1e-6);
}

TEST(ViewBtnImage, OneImageButtonBouncesAndKeepsItsState)
{
    ViewBtnImage btn(nullptr, QRect(0, 0, 28, 28), ":/Rsc/RESSOURCES_UI/SNAPSHOT.png");
    // With a single picture the next state is the same one, so a press starts no cross-fade and
    // the fade value stays at 1.0; only the scale is animated.
    EXPECT_EQ(btn.get_state_count(), 1u);
    QTest::mousePress(&btn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(btn.get_state(), 0u);
    EXPECT_DOUBLE_EQ(btn.get_fade_image(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return btn.get_animscale() == 1.0; }, 2000));
}

TEST(ViewBtnImage, DeletedWhileAnimatingLeavesNoAnimationBehind)
{
    kittest::clear_messages();
    // Held by a pointer so that the button can be destroyed while the animations started by the
    // press and by set_next_state are still running.
    auto btn = std::make_unique<ViewBtnImage>(nullptr, QRect(0, 0, 21, 21), kThreeImages);
    QTest::mousePress(btn.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    btn->set_next_state(true);
    btn.reset();
    // Nothing to wait for: the event loop runs for longer than the bounce
    // lasts, in which an animation left behind would log its warning.
    QTest::qWait(200);
    EXPECT_FALSE(kittest::logged("QPropertyAnimation"));
}

TEST(ViewBtnImage, MissingImagesAreLoggedAndNotDrawn)
{
    kittest::clear_messages();
    ViewBtnImage missing(nullptr, QRect(0, 0, 20, 20), ":/Rsc/RESSOURCES_UI/NO_SUCH.png");
    EXPECT_TRUE(kittest::logged("Can't load Btn Img : :/Rsc/RESSOURCES_UI/NO_SUCH.png"));
    ViewBtnImage empty(nullptr, QRect(0, 0, 20, 20), QString());
    // The log is emptied after construction, so the message checked next comes from drawing.
    // grab() paints the widget without the need to show it.
    kittest::clear_messages();
    (void)empty.grab();
    EXPECT_TRUE(kittest::logged("imgPixNext null"));

    kittest::clear_messages();
    ViewBtnImage two(nullptr, QRect(0, 0, 20, 20),
                     QStringList{":/Rsc/RESSOURCES_UI/NO_SUCH.png", ":/Rsc/RESSOURCES_UI/INFO.png"});
    EXPECT_TRUE(kittest::logged("Can't load Btn img 2 : :/Rsc/RESSOURCES_UI/NO_SUCH.png"));
    // State 1 makes the missing first picture the previous one, and a fade of 0.5 stops halfway
    // between the two, so painting has to reach for the previous picture.
    two.set_state(1, false);
    two.set_fade_image(0.5);
    kittest::clear_messages();
    (void)two.grab();
    EXPECT_TRUE(kittest::logged("imgPixPrev null"));
}

// Disabling, hiding or deleting a hovered button must not leave the
// application with the hand cursor, and the button never pops a cursor that
// somebody else pushed.
TEST(ViewBtnImage, HandCursorIsPoppedExactlyOnce)
{
    // The action takes the owning pointer by reference so that the delete case can reset it; the
    // code after the action therefore tests btn before using it.
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<ViewBtnImage>&)> action;
    };
    const Case cases[] = {
        {"leave", [](std::unique_ptr<ViewBtnImage>& b) { send_leave(b.get()); }},
        {"disable", [](std::unique_ptr<ViewBtnImage>& b) { b->disable(); }},
        {"hide", [](std::unique_ptr<ViewBtnImage>& b) { b->hide(); }},
        {"delete", [](std::unique_ptr<ViewBtnImage>& b) { b.reset(); }},
        {"disable then leave", [](std::unique_ptr<ViewBtnImage>& b) {
             b->disable();
             send_leave(b.get());
         }},
        {"enter twice then leave", [](std::unique_ptr<ViewBtnImage>& b) {
             // The loop has already sent one enter. If this second one pushed another hand cursor,
             // the single leave would uncover a hand instead of the wait cursor.
             send_enter(b.get());
             send_leave(b.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(QApplication::overrideCursor(), nullptr);
        // Override cursors form a stack. With the wait cursor below the hand, one pop too few
        // leaves the hand on top, and one too many takes the wait cursor away; both are caught.
        QApplication::setOverrideCursor(Qt::WaitCursor); // somebody else's
        auto btn = std::make_unique<ViewBtnImage>(nullptr, QRect(0, 0, 20, 20), ":/Rsc/RESSOURCES_UI/INFO.png");
        btn->show();
        send_enter(btn.get());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        c.action(btn);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        if (btn) {
            // A late leave and then the destructor run after the action has already popped the
            // hand, and neither may pop again.
            send_leave(btn.get());
            btn.reset();
        }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Removes the wait cursor pushed by this case, so that the next one starts with the empty
        // stack it asserts.
        QApplication::restoreOverrideCursor();
    }
    // A disabled button pushes nothing.
    ViewBtnImage btn(nullptr, QRect(0, 0, 20, 20), ":/Rsc/RESSOURCES_UI/INFO.png");
    btn.disable();
    send_enter(&btn);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
