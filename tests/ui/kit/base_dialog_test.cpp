/*
 * Exercises the dialog base classes and the ready-made dialogs built on them: button layout,
 * replies, screen placement and name filtering. A typical test builds a dialog on the stack, shows
 * it without a blocking loop, presses a button with a synthetic mouse event and looks at the
 * signals that came out. A reply signal carries the dialog's senderTag, so one receiver can tell
 * several dialogs apart. Layout values are exact pixels, and the placement tests need the
 * two-screen setup with a 1920 by 1080 primary screen. Failure paths are observed through the
 * captured Qt messages, which are cleared before the step under test.
 */
#include "kit_test_support.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_scroll.h"
#include "ui/kit/view_text_entry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

TEST(DialogAsk, ButtonsFromTheRightAndTheirReplies)
{
    const QString titles[] = {"Yes", "No", "Cancel"};
    // Buttons are laid out from the right edge with a margin of 10 and a gap of 5: 500 - 10 - 100
    // = 390, then 390 - 5 - 100 = 285, then 180. The top is 100 - 10 - 25 = 65.
    const QRect expected[] = {QRect(390, 65, 100, 25), QRect(285, 65, 100, 25), QRect(180, 65, 100, 25)};
    for (int clicked = 0; clicked < 3; ++clicked) {
        SCOPED_TRACE(clicked);
        // Each round needs a new dialog, because a reply closes it.
        DialogAsk dialog(nullptr, "Overwrite?", {"Yes", "No", "Cancel"});
        dialog.senderTag = 8;
        ASSERT_EQ(dialog.right_btns.size(), 3);
        EXPECT_EQ(dialog.size(), QSize(500, 100));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dialog.right_btns[i]->text(), titles[i]);
            EXPECT_EQ(dialog.right_btns[i]->geometry(), expected[i]);
        }
        ASSERT_NE(dialog.message, nullptr);
        EXPECT_EQ(dialog.message->geometry(), QRect(10, 20, 480, 35));
        EXPECT_EQ(dialog.message->text(), "Overwrite?");

        BaseDialog::show_dialog(&dialog, false);
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        QStringList seen;
        QObject::connect(&dialog, &BaseDialog::clic_btn_dialog_1, [&](uint32_t t) { seen << QString("1 %1").arg(t); });
        QObject::connect(&dialog, &BaseDialog::clic_btn_dialog_2, [&](uint32_t t) { seen << QString("2 %1").arg(t); });
        QObject::connect(&dialog, &BaseDialog::clic_btn_dialog_3, [&](uint32_t t) { seen << QString("3 %1").arg(t); });
        QObject::connect(&dialog, &QDialog::rejected, [&] { seen << "rejected"; });
        QTest::mousePress(dialog.right_btns[clicked], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The reply signal comes first and rejected second, whichever button was pressed. A
        // receiver of rejected therefore can't read it as "Cancel"; the number of the reply signal
        // tells the buttons apart.
        EXPECT_EQ(seen, (QStringList{QString("%1 8").arg(clicked + 1), "rejected"}));
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(DialogAsk, WrongNumberOfTitlesGivesAnEmptyDialog)
{
    // Both sides of the accepted range are tried, none and four. The dialog is still constructed,
    // but with a null message and no buttons, so code that uses these members has to check them
    // first.
    for (const QStringList& titles : {QStringList{}, QStringList{"a", "b", "c", "d"}}) {
        kittest::clear_messages();
        DialogAsk dialog(nullptr, "msg", titles);
        EXPECT_TRUE(kittest::logged("ERREUR, invalid nb btns dialog ask"));
        EXPECT_TRUE(dialog.right_btns.isEmpty());
        EXPECT_EQ(dialog.message, nullptr);
        EXPECT_TRUE(dialog.findChildren<ViewBtnText*>().isEmpty());
    }
    DialogAsk one(nullptr, "msg", {"Ok"});
    // The arguments are the width and then the index. The width applies at once.
    one.set_btn_width(150, 0);
    one.set_btn_width(150, 3); // ignored
    EXPECT_EQ(one.right_btns[0]->width(), 150);
    // The position is compared after a new layout: the right edge stays at 490, so a width of 150
    // moves the left edge to 340.
    one.update_btns_geometry();
    EXPECT_EQ(one.right_btns[0]->geometry(), QRect(340, 65, 150, 25));
}

TEST(DialogSimpleMsg, OneOkButtonAndCentredMessage)
{
    DialogSimpleMsg dialog(nullptr, "Done");
    ASSERT_EQ(dialog.right_btns.size(), 1);
    EXPECT_EQ(dialog.right_btns[0]->text(), "Ok");
    EXPECT_EQ(dialog.message->alignment(), Qt::AlignCenter);
}

namespace {

// Records the tags handed to the virtual handler of the left buttons, which makes the call visible
// to the test.
class LeftButtonDialog : public BaseDialog {
public:
    using BaseDialog::BaseDialog;
    QList<uint32_t> tags;
    void act_btn_bottom_left_btn(uint32_t tag) override { tags.append(tag); }
};

} // namespace

TEST(BaseDialog, LeftButtonsReportAndHideWhenTheyReachTheRightGroup)
{
    LeftButtonDialog dialog(nullptr, QRect(0, 0, 300, 200), "title");
    // Without buttons the content has the full height. The first layout with buttons takes 45 from
    // it: 10 below the button, 25 for the button and 10 above it, so 200 becomes 155.
    EXPECT_EQ(dialog.get_content_height(), 200);
    EXPECT_EQ(dialog.windowTitle(), "title");
    dialog.add_btn_ok("Ok");
    dialog.add_btn_bottom_left("One", 41);
    dialog.add_btn_bottom_left("Two", 42);
    dialog.update_btns_geometry();
    EXPECT_EQ(dialog.get_content_height(), 155);
    EXPECT_EQ(dialog.left_btns[0]->geometry(), QRect(10, 165, 100, 25));
    EXPECT_EQ(dialog.left_btns[1]->geometry(), QRect(115, 165, 100, 25));
    // isHidden() is used because the dialog is not shown yet, and isVisible() would be false for
    // each child of a hidden parent.
    EXPECT_FALSE(dialog.left_btns[0]->isHidden());
    // The second left button would span x 115 to 215. With a right button of 100, as in DialogAsk,
    // the right group starts at 300 - 10 - 100 = 190, so the two would overlap and the left one
    // gives way.
    EXPECT_TRUE(dialog.left_btns[1]->isHidden());
    dialog.show();
    // The dialog is shown first because Qt holds back the resize event of a hidden widget. At a
    // width of 400 the right group starts at 290, which leaves room for the button ending at 215.
    dialog.resize(400, 200);
    EXPECT_FALSE(dialog.left_btns[1]->isHidden());

    QSignalSpy ok(&dialog, &BaseDialog::clic_btn_dialog_1);
    QTest::mousePress(dialog.left_btns[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(dialog.tags, QList<uint32_t>{42});
    // A left button goes to the virtual handler only and does not count as a reply.
    EXPECT_EQ(ok.count(), 0);

    kittest::clear_messages();
    dialog.resize_btn_left(1, 60);
    dialog.resize_btn_right(0, 70);
    EXPECT_EQ(dialog.left_btns[1]->width(), 60);
    EXPECT_EQ(dialog.right_btns[0]->width(), 70);
    EXPECT_TRUE(kittest::messages().isEmpty());
    // Both indexes are one past the end, with two left buttons and one right button. They are
    // reported and otherwise ignored.
    dialog.resize_btn_left(2, 60);
    dialog.resize_btn_right(1, 60);
    EXPECT_TRUE(kittest::logged("Invalid index btn left to resize"));
    EXPECT_TRUE(kittest::logged("Invalid index btn right to resize"));

    dialog.set_fixed_height(120);
    EXPECT_EQ(dialog.height(), 120);
    EXPECT_EQ(dialog.minimumHeight(), 120);
    EXPECT_EQ(dialog.maximumHeight(), 120);
    // The buttons follow the new bottom edge: 120 - 10 - 25 = 85.
    EXPECT_EQ(dialog.right_btns[0]->y(), 85);
}

TEST(BaseDialog, LookAndPlacement)
{
    BaseDialog dialog(nullptr, QRect(0, 0, 400, 300));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(6, 11, 14));
    EXPECT_TRUE(dialog.autoFillBackground());
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    // CustomizeWindowHint turns off the default title bar hints, so the title is requested
    // separately and the close button stays out.
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    // Centred on the primary screen's available geometry.
    EXPECT_EQ(dialog.geometry(), QRect(760, 390, 400, 300));
    // Moved away first, so that the next check can't pass on the position left by the constructor.
    dialog.move(0, 0);
    dialog.center_on_screen();
    EXPECT_EQ(dialog.pos(), QPoint(760, 390));
}

TEST(BaseDialog, ShowDialogFitsToThePrimaryScreen)
{
    struct Case {
        QSize size;
        QRect expected;
    };
    // Each axis is limited on its own. With 3000x500 the width is cut to 1920 and starts at 0,
    // while the height is kept and centred: (1080 - 500) / 2 = 290.
    const Case cases[] = {
        {QSize(3000, 2000), QRect(0, 0, 1920, 1080)},
        {QSize(1000, 500), QRect(460, 290, 1000, 500)},
        {QSize(3000, 500), QRect(0, 290, 1920, 500)},
    };
    for (const Case& c : cases) {
        BaseDialog dialog(nullptr, QRect(QPoint(0, 0), c.size));
        BaseDialog::show_dialog(&dialog, true);
        EXPECT_EQ(dialog.geometry(), c.expected) << c.size.width() << "x" << c.size.height();
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST(BaseDialog, HighDpiFollowsTheScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    // The second screen is a 150 % screen (144 dots per inch before Qt's scaling).
    ASSERT_DOUBLE_EQ(screens[0]->devicePixelRatio(), 1.0);
    ASSERT_DOUBLE_EQ(screens[1]->devicePixelRatio(), 1.5);

    kittest::clear_messages();
    // A top-level widget that was never shown has no native window yet, so there is no screen
    // signal to connect to. Both calls report that and return.
    BaseDialog hidden(nullptr, QRect(0, 0, 200, 100));
    BaseDialog::link_screen_changed(&hidden);
    EXPECT_TRUE(kittest::logged("Can't link screen Changed"));
    BaseDialog::refresh_high_dpi(&hidden);
    EXPECT_TRUE(kittest::logged("Can't find window for dialog"));
    BaseDialog::link_screen_changed(nullptr);

    BaseDialog dialog(nullptr, QRect(0, 0, 200, 100));
    // Showing through show_dialog() also links the screen signal, which is why no
    // link_screen_changed() is needed for this dialog.
    BaseDialog::show_dialog(&dialog, false);
    EXPECT_FALSE(dialog.is_high_dpi);
    // setScreen() emits screenChanged directly, so the flag can be read on the next line without
    // running the event loop.
    dialog.windowHandle()->setScreen(screens[1]);
    EXPECT_TRUE(dialog.is_high_dpi);
    dialog.windowHandle()->setScreen(screens[0]);
    EXPECT_FALSE(dialog.is_high_dpi);

    BaseDialogWidget panel(nullptr, "About");
    EXPECT_EQ(panel.windowTitle(), "About");
    panel.show();
    // This panel is shown with plain show(), so it is linked by hand, and only after show() has
    // created its window.
    BaseDialog::link_screen_changed(&panel);
    BaseDialog::link_screen_changed(&panel); // linking twice connects once
    EXPECT_FALSE(panel.is_high_dpi);
    panel.windowHandle()->setScreen(screens[1]);
    EXPECT_TRUE(panel.is_high_dpi);
}

TEST(BaseDialogWidget, RepliesThenCloses)
{
    BaseDialogWidget panel(nullptr, "About");
    panel.senderTag = 2;
    panel.show();
    QSignalSpy ok(&panel, &BaseDialogWidget::clic_btn_dialog_1);
    QSignalSpy abort(&panel, &BaseDialogWidget::clic_btn_dialog_3);
    // Aborting answers with the third signal, the one for "Cancel" in a three-button dialog, and
    // still passes the senderTag.
    panel.close_dialog_abort();
    ASSERT_EQ(abort.count(), 1);
    EXPECT_EQ(abort[0][0].value<uint32_t>(), 2u);
    EXPECT_EQ(ok.count(), 0);
    EXPECT_FALSE(panel.isVisible());
}

TEST(DialogModalListCheckbox, StartsInTheGivenStateAndLaysOutTheList)
{
    DialogModalListCheckbox dialog(nullptr, 400, 300, true, {"a", "b"}, "Apply", "Pick");
    EXPECT_EQ(dialog.get_states(), (QList<bool>{true, true}));
    EXPECT_TRUE(dialog.list->all_box->is_checked());
    // The list keeps 10 on each side, 400 - 20 = 380, and ends 10 above the button area: 300 - 45
    // - 10 = 245, which is 20 + 225.
    EXPECT_EQ(dialog.list->geometry(), QRect(10, 20, 380, 225));
    ASSERT_EQ(dialog.right_btns.size(), 2);
    EXPECT_EQ(dialog.right_btns[0]->text(), "Apply");
    EXPECT_EQ(dialog.right_btns[1]->text(), "Cancel");
}

TEST(DialogTextScroll, PlacesItsButtonsAndFollowsResizes)
{
    DialogTextScroll dialog(nullptr, 500, 300, "Title", {"A", "B", "C"});
    ASSERT_EQ(dialog.buttons.size(), 3);
    EXPECT_EQ(dialog.button_count, 3);
    // This dialog keeps its buttons in a list of its own, so code that goes through right_btns
    // does not reach them.
    EXPECT_TRUE(dialog.right_btns.isEmpty());
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    EXPECT_EQ(dialog.title_line->text(), "Title");
    EXPECT_EQ(dialog.text->geometry(), QRect(10, 60, 480, 180));
    // These buttons are 80 wide with a gap of 10 and end 20 above the bottom: 500 - 10 - 80 = 410,
    // then 320, then 230. Growing the dialog by 100 both ways shifts them by 100 and enlarges the
    // text by the same amount.
    EXPECT_EQ(dialog.buttons[0]->geometry(), QRect(410, 255, 80, 25));
    EXPECT_EQ(dialog.buttons[2]->geometry(), QRect(230, 255, 80, 25));
    dialog.show();
    dialog.resize(600, 400);
    EXPECT_EQ(dialog.buttons[0]->geometry(), QRect(510, 355, 80, 25));
    EXPECT_EQ(dialog.text->geometry(), QRect(10, 60, 580, 280));

    QSignalSpy second(&dialog, &BaseDialog::clic_btn_dialog_2);
    QTest::mousePress(dialog.buttons[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(second.count(), 1);

    kittest::clear_messages();
    DialogTextScroll none(nullptr, 500, 300, "Title", {});
    EXPECT_TRUE(kittest::logged("ERREUR, invalid nb btns dialog ask"));
    EXPECT_TRUE(none.buttons.isEmpty());
}

TEST(DialogLogs, ShowsOneLinePerLogLine)
{
    DialogLogs dialog(nullptr, "Logs", {"a", "b"});
    EXPECT_EQ(dialog.size(), QSize(600, 400));
    EXPECT_EQ(dialog.text->toPlainText(), "a\nb");
    ASSERT_EQ(dialog.buttons.size(), 1);
    EXPECT_EQ(dialog.buttons[0]->text(), "Close");
    // set_logs() replaces the earlier lines and does not append.
    dialog.set_logs({"c"});
    EXPECT_EQ(dialog.text->get_lines(), QStringList{"c"});
}

namespace {

// Collects the texts of the rows that are not hidden, in order, so text left in a hidden row does
// not count. isHidden() also works while the dialog itself has not been shown.
QStringList shown_lines(const ViewListLabel* list)
{
    QStringList lines;
    for (const ViewLabel* label : list->labels) {
        if (!label->isHidden())
            lines << label->text();
    }
    return lines;
}

// Refuses names that exist already.
class NewNameDialog : public DialogAskStringAdvanced {
public:
    using DialogAskStringAdvanced::DialogAskStringAdvanced;
    bool check_text(const QString& text) override
    {
        // The base class is called but its result is dropped; the list alone decides. The
        // comparison is exact, so "alpha" passes while "Alpha" is refused, unlike in the filter.
        DialogAskStringAdvanced::check_text(text);
        return !existing_names.contains(text);
    }
};

} // namespace

TEST(DialogAskStringAdvanced, FiltersNamesCaseInsensitively)
{
    DialogAskStringAdvanced dialog(nullptr, 400, 400, "Name");
    EXPECT_EQ(dialog.entry->geometry(), QRect(10, 45, 380, 25));
    EXPECT_EQ(dialog.names_list->geometry(), QRect(10, 115, 380, 230));
    EXPECT_EQ(dialog.names_list->line_height, 30);
    dialog.set_existing_names({"Alpha", "beta", "Gamma"});
    EXPECT_EQ(shown_lines(dialog.names_list), (QStringList{"Alpha", "beta", "Gamma"}));

    struct Case {
        const char* typed;
        QStringList shown;
    };
    // The typed text may match anywhere in a name, as "ET" does in "beta". The empty text after
    // "x" brings back all names, which shows that each filter run starts from the full list and
    // not from the last result.
    const Case cases[] = {
        {"A", {"Alpha", "beta", "Gamma"}}, {"ga", {"Gamma"}}, {"ET", {"beta"}}, {"x", {}}, {"", {"Alpha", "beta", "Gamma"}},
    };
    for (const Case& c : cases) {
        dialog.entry->setText(c.typed);
        EXPECT_EQ(dialog.filtered_names, c.shown) << c.typed;
        EXPECT_EQ(shown_lines(dialog.names_list), c.shown) << c.typed;
    }

    // A click on the second line puts that name into the entry.
    QTest::mousePress(dialog.names_list->labels[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(dialog.get_text(), "beta");
    // Taking over a name changes the entry, which runs the filter again and leaves the chosen name
    // alone in the list.
    EXPECT_EQ(shown_lines(dialog.names_list), QStringList{"beta"});

    kittest::clear_messages();
    dialog.ViewListLabelDelegate_ClicLine(0, 5);
    EXPECT_TRUE(kittest::logged("Invalid index line : 5"));
    EXPECT_EQ(dialog.get_text(), "beta");
}

TEST(DialogAskStringAdvanced, OkFollowsTheCheck)
{
    NewNameDialog dialog(nullptr, 400, 400, "Name");
    dialog.set_existing_names({"Alpha", "beta"});
    ViewBtnText* ok = dialog.right_btns[0];
    EXPECT_EQ(ok->text(), "Ok");
    dialog.set_text("Alpha");
    EXPECT_FALSE(ok->is_enabled());
    // The key is added at the end of the text. "Alpha2" is not in the list, so Ok is enabled again
    // by typing, just as set_text() can disable it.
    QTest::keyClick(dialog.entry, Qt::Key_2);
    EXPECT_EQ(dialog.get_text(), "Alpha2");
    EXPECT_TRUE(ok->is_enabled());
    // Part of a name still lists that name, but it is no duplicate. The filter and the check are
    // independent of each other.
    dialog.set_text("lph");
    EXPECT_TRUE(ok->is_enabled());
    EXPECT_EQ(dialog.filtered_names, QStringList{"Alpha"});
    dialog.ViewListLabelDelegate_ClicLine(0, 0);
    EXPECT_EQ(dialog.get_text(), "Alpha");
    EXPECT_FALSE(ok->is_enabled());
    QSignalSpy replies(&dialog, &BaseDialog::clic_btn_dialog_1);
    // A press on the disabled button must not get a refused name out as a reply.
    QTest::mousePress(ok, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(replies.count(), 0);
}
