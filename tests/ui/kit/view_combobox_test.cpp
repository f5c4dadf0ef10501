/*
 * Checks the drop-down made of three parts: a data source holding the items, a combo showing the
 * current one, and a popup listing them. A plain click makes the combo store its position and
 * current index in the source and signal its owner; the popup is then built from that source and
 * reports a choice or a cancel. The combo does not open the popup itself, so these tests play the
 * owner. The order matters: the source has to be filled and its anchor set before the popup is
 * built, because the rows are created then.
 */
#include "kit_test_support.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each text carries its own index, so the expected label can be worked out from the expected
// index.
QStringList numbered(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << QString("item %1").arg(i);
    return items;
}

// A widget that has no opacity effect is treated as fully opaque.
double opacity_of(QWidget* w)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// A window holding a combo, recording what the combo reports.
struct ComboWindow {
    // Members are built in this order: the window, the combo as its child, then the spies that
    // watch the combo. They are destroyed in reverse, so the spies go before the widget they
    // observe.
    QWidget window;
    ViewCombobox2* combo;
    QSignalSpy clics;
    QSignalSpy changes;

    explicit ComboWindow(int item_count, QRect rect = QRect(10, 200, 100, 25))
        : combo(new ViewCombobox2(&window, rect)),
          clics(combo, &ViewCombobox2::ViewCombobox2_Clic),
          changes(combo, &ViewCombobox2::ViewCombobox2_ValueChanged)
    {
        window.resize(400, 600);
        combo->senderTag = 3;
        combo->data_source->set_items(numbered(item_count));
    }
    // The press goes to the label inside the combo, since that is the widget whose clicks the
    // combo acts on.
    void click(Qt::KeyboardModifiers mods) { QTest::mousePress(combo->label, Qt::LeftButton, mods, QPoint(2, 2)); }
};

} // namespace

TEST(DataSourceSubMenu, LooksItemsUpByIndexAndText)
{
    DataSourceSubMenu src;
    src.set_items({"Jpeg", "Png", "png", "Png"});
    EXPECT_EQ(src.get_count(), 4u);
    EXPECT_EQ(src.get_item_text(1), "Png");
    EXPECT_TRUE(src.get_item_text(4).isEmpty());
    EXPECT_EQ(src.get_item(4), nullptr);
    // The search is case-sensitive and returns the first match: "Png" stands at 1 and 3 and gives
    // 1, while "PNG" gives -1.
    EXPECT_EQ(src.get_index_of_text("Png"), 1);
    EXPECT_EQ(src.get_index_of_text("png"), 2);
    EXPECT_EQ(src.get_index_of_text("PNG"), -1);
    EXPECT_TRUE(src.is_item_enabled(0));
    EXPECT_FALSE(src.is_item_enabled(9));

    // Replacing the items deletes the old ones.
    QPointer<DataItemMenu> old = src.get_item(0);
    src.set_items({"A"});
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(src.get_count(), 1u);
}

TEST(ViewCombobox2, SetIndexRules)
{
    ComboWindow f(3);
    EXPECT_EQ(f.combo->get_current_index(), -1);
    EXPECT_NEAR(opacity_of(f.combo->label), 0.6, 1e-6);
    EXPECT_TRUE(f.combo->set_index(1));
    EXPECT_EQ(f.combo->label->text(), "item 1");
    EXPECT_NEAR(opacity_of(f.combo->label), 1.0, 1e-6);
    // A refused index returns false and leaves the earlier selection alone, so the combo still
    // stands at 1.
    EXPECT_FALSE(f.combo->set_index(5));
    EXPECT_FALSE(f.combo->set_index(-1));
    EXPECT_EQ(f.combo->get_current_index(), 1);
    EXPECT_TRUE(f.combo->set_index_by_text("item 2"));
    EXPECT_EQ(f.combo->get_current_text(), "item 2");
    EXPECT_FALSE(f.combo->set_index_by_text("Item 0"));
    EXPECT_EQ(f.combo->get_current_index(), 2);

    // clear_index keeps the text, clear_selection empties and dims it.
    f.combo->clear_index();
    EXPECT_EQ(f.combo->get_current_index(), -1);
    EXPECT_EQ(f.combo->label->text(), "item 2");
    f.combo->set_index(0);
    f.combo->clear_selection();
    EXPECT_TRUE(f.combo->label->text().isEmpty());
    EXPECT_NEAR(opacity_of(f.combo->label), 0.6, 1e-6);

    // An out-of-range default is kept but selects nothing.
    f.combo->set_index(1);
    f.combo->set_default_index(7);
    EXPECT_EQ(f.combo->get_current_index(), 1);
    EXPECT_FALSE(f.combo->set_to_default_value());
    // A valid default is also selected at once, which moves the combo from 1 to 2 without a call
    // to set_to_default_value().
    f.combo->set_default_index(2);
    EXPECT_EQ(f.combo->get_current_index(), 2);

    ComboWindow empty(0);
    // On an empty list set_index returns true but selects nothing, so a true result alone does not
    // mean that an item is current.
    EXPECT_TRUE(empty.combo->set_index(7));
    EXPECT_EQ(empty.combo->get_current_index(), -1);
    // None of the setters used above may emit; both signals are kept for clicks by the user.
    EXPECT_EQ(f.clics.count() + f.changes.count() + empty.changes.count(), 0);
}

TEST(ViewCombobox2, ShortListsIgnoreEveryClick)
{
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        ComboWindow f(n);
        f.combo->set_default_index(0);
        f.combo->set_index(0);
        for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier),
                                           Qt::KeyboardModifiers(Qt::ControlModifier),
                                           Qt::KeyboardModifiers(Qt::AltModifier)})
            f.click(mods);
        EXPECT_EQ(f.clics.count(), 0);
        EXPECT_EQ(f.changes.count(), 0);
        // The anchor still has its starting value, which shows that the click did not even prepare
        // a popup.
        EXPECT_EQ(f.combo->data_source->anchor_rect, QRect(0, 0, 10, 10));
    }
}

TEST(ViewCombobox2, ModifiedClicksChangeTheSelectionDirectly)
{
    struct Case {
        const char* what;
        int current;
        int def;
        Qt::KeyboardModifiers mods;
        int expected;
        int emitted;
    };
    // With four items Ctrl moves to (current + 1) modulo 4: 1 gives 2, 3 gives 0, and no selection
    // (-1) gives 0. Alt goes to the default and reports it even when it is already current, but
    // does nothing if the default is unset or past the end.
    const Case cases[] = {
        {"ctrl steps", 1, -1, Qt::ControlModifier, 2, 1},
        {"ctrl wraps", 3, -1, Qt::ControlModifier, 0, 1},
        {"ctrl from none", -1, -1, Qt::ControlModifier, 0, 1},
        {"ctrl wins over alt", 1, 3, Qt::ControlModifier | Qt::AltModifier, 2, 1},
        {"alt to default", 1, 3, Qt::AltModifier, 3, 1},
        {"alt on the default", 3, 3, Qt::AltModifier, 3, 1},
        {"alt without default", 1, -1, Qt::AltModifier, 1, 0},
        {"alt with a default past the list", 1, 9, Qt::AltModifier, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComboWindow f(4);
        f.combo->set_default_index(c.def);
        // A valid default has just selected itself, so the index is cleared first. Without this, a
        // case with current -1 could start on the default, because set_index(-1) is refused and
        // changes nothing.
        f.combo->clear_index();
        f.combo->set_index(c.current);
        f.click(c.mods);
        EXPECT_EQ(f.combo->get_current_index(), c.expected);
        EXPECT_EQ(f.combo->label->text(), QString("item %1").arg(c.expected));
        EXPECT_EQ(f.changes.count(), c.emitted);
        if (c.emitted) {
            EXPECT_EQ(f.changes[0][0].value<uint32_t>(), 3u);
        }
        EXPECT_EQ(f.clics.count(), 0);
    }
}

TEST(ViewCombobox2, PlainClickAsksTheOwnerForAPopup)
{
    ComboWindow f(5);
    auto* inner = new QWidget(&f.window);
    inner->setGeometry(20, 30, 300, 300);
    auto* combo = new ViewCombobox2(inner, QRect(7, 9, 120, 25));
    combo->data_source->set_items(numbered(5));
    combo->set_index(2);
    QSignalSpy clics(combo, &ViewCombobox2::ViewCombobox2_Clic);
    QSignalSpy changes(combo, &ViewCombobox2::ViewCombobox2_ValueChanged);
    QTest::mousePress(combo->label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    ASSERT_EQ(clics.count(), 1);
    EXPECT_EQ(clics[0][1].value<DataSourceSubMenu*>(), combo->data_source);
    // The anchor is relative to the window, not to the combo's direct parent: 20 + 7 = 27 and 30 +
    // 9 = 39.
    EXPECT_EQ(combo->data_source->anchor_rect, QRect(27, 39, 120, 25));
    EXPECT_EQ(combo->data_source->current_index, 2);
    EXPECT_EQ(changes.count(), 0);
    // Asking for the popup changes nothing yet; the selection stays until somebody sets a new
    // index.
    EXPECT_EQ(combo->get_current_index(), 2);

    combo->disable();
    QTest::mousePress(combo->label, Qt::LeftButton, Qt::ControlModifier, QPoint(2, 2));
    EXPECT_EQ(clics.count(), 1);
    EXPECT_EQ(changes.count(), 0);
    // Selecting while disabled keeps the combo dimmed and deaf.
    combo->set_index(3);
    EXPECT_NEAR(opacity_of(combo->label), 0.6, 1e-6);
    QTest::mousePress(combo->label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(clics.count(), 1);
    combo->enable();
    EXPECT_NEAR(opacity_of(combo->label), 1.0, 1e-6);
    // With nothing selected the combo is dimmed but still asks for its popup.
    combo->clear_selection();
    QTest::mousePress(combo->label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(clics.count(), 2);
    EXPECT_EQ(combo->data_source->current_index, -1);
}

TEST(ViewCombobox2, LabelIsCentredVertically)
{
    ViewCombobox2 combo(nullptr, QRect(0, 0, 150, 31));
    // The label keeps a height of 20 and is centred with whole numbers: (31 - 20) / 2 gives 5, and
    // (40 - 20) / 2 gives 10 below. Its width follows the combo.
    EXPECT_EQ(combo.label->geometry(), QRect(0, 5, 150, 20));
    combo.resize(90, 40);
    combo.update_label_geometry();
    EXPECT_EQ(combo.label->geometry(), QRect(0, 10, 90, 20));
}

TEST(ViewItemsSubMenu, ListStartsOverTheComboOrInsideThePopup)
{
    struct Case {
        int combo_y;
        int index;
        int items;
        int popup_h;
        int top;
    };
    // Rows are 25 px high and the list starts at combo_y - index x 25: 200 - 75 = 125. The second
    // case gives 40 - 75 = -35 and is held at 0. In the third, ten rows from 100 would end at 350,
    // so the list moves up to 300 - 37 - 250 = 13. With no selection it starts at the combo
    // itself.
    const Case cases[] = {
        {200, 3, 5, 600, 125}, // the current item lies over the combo
        {40, 3, 5, 600, 0},    // would start above the popup
        {100, 0, 10, 300, 13}, // would end below: 37 px above the bottom
        {100, -1, 4, 300, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combo_y);
        ComboWindow f(c.items, QRect(10, c.combo_y, 100, 25));
        f.window.resize(400, c.popup_h);
        f.combo->set_index(c.index);
        // The click writes the anchor and the current index into the data source, and the popup
        // below takes its place and its highlighted row from there.
        f.click(Qt::NoModifier);
        ASSERT_EQ(f.clics.count(), 1);
        ViewItemsSubMenu popup(&f.window, QRect(0, 0, 400, c.popup_h), f.combo->data_source);
        ASSERT_EQ(popup.rows.size(), c.items);
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(popup.rows[i]->geometry(), QRect(10, c.top + 25 * i, 100, 25)) << i;
            // Row ids start at 1, which leaves 0 free to mean "no parent" in parent_row_id.
            EXPECT_EQ(popup.rows[i]->row_id, i + 1);
            EXPECT_EQ(popup.rows[i]->is_highlighted(), i == c.index);
        }
    }
}

namespace {

// A shown popup over a 400 x 400 window; the source has its anchor at (50, 50).
struct PopupWindow {
    // The popup is declared last and so destroyed first, while the source it was built from and
    // its parent window still exist.
    QWidget window;
    DataSourceSubMenu source;
    std::unique_ptr<ViewItemsSubMenu> popup;

    explicit PopupWindow(const QStringList& items)
    {
        window.resize(400, 400);
        source.set_items(items);
        source.anchor_rect = QRect(50, 50, 100, 25);
        source.section = 0;
    }
    // Kept apart from the constructor so that a test can disable items, check them or attach
    // sub-menus before the rows are made from them.
    void build()
    {
        popup = std::make_unique<ViewItemsSubMenu>(&window, QRect(0, 0, 400, 400), &source);
        popup->senderTag = 11;
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Rows are looked up by id rather than by position in the list; an unknown id gives null.
    ViewItemMenu* row(int id)
    {
        for (ViewItemMenu* r : popup->rows) {
            if (r->row_id == id)
                return r;
        }
        return nullptr;
    }
};

} // namespace

TEST(ViewItemsSubMenu, PressesChooseEnabledRowsOrCancel)
{
    PopupWindow f({"a", "b", "c"});
    f.source.items[1]->enabled = false;
    f.build();
    QSignalSpy closes(f.popup.get(), &ViewItemsSubMenu::viewItemsSubMenuClose);
    QSignalSpy cancels(f.popup.get(), &ViewItemsSubMenu::viewItemsSubMenuCancel);
    EXPECT_NEAR(opacity_of(f.row(2)->label), 0.6, 1e-6);

    // On the label of the third row.
    QTest::mousePress(f.row(3)->label, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    ASSERT_EQ(closes.count(), 1);
    EXPECT_EQ(closes[0][1].value<uint32_t>(), 11u);
    // The signal carries the item's index counted from 0, so the row with id 3 reports 2, followed
    // by the section of its source.
    EXPECT_EQ(closes[0][2].value<unsigned int>(), 2u);
    EXPECT_EQ(closes[0][3].value<unsigned int>(), 0u);

    // A disabled row, and the popup outside the list, cancel.
    QTest::mousePress(f.row(2)->label, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    // The list covers x 50 to 150 and y 50 to 125, so (300, 300) is on the popup but outside its
    // rows.
    QTest::mousePress(f.popup.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(closes.count(), 1);
    ASSERT_EQ(cancels.count(), 2);
    EXPECT_EQ(cancels[0][1].value<uint32_t>(), 11u);
    EXPECT_FALSE(f.popup->isHidden()); // the owner hides it
}

TEST(ViewItemsSubMenu, SubMenuRowsOpenOnHoverAndShiftLaterIds)
{
    PopupWindow f({"plain", "more", "last"});
    auto* sub = new DataSourceSubMenu;
    sub->set_items({"x", "y"});
    sub->section = 4;
    f.source.items[1]->sub_menu = sub;
    f.source.items[2]->checked = true;
    f.build();

    // Ids in creation order: the sub rows come right after their parent.
    ASSERT_EQ(f.popup->rows.size(), 5);
    // The ids run plain 1, more 2, x 3, y 4, last 5. Inserting the sub rows shifts the id of
    // "last" but not its index, which stays 2, while "y" counts from 0 within its own menu.
    EXPECT_EQ(f.row(4)->index, 1u);
    EXPECT_EQ(f.row(4)->section, 4u);
    EXPECT_EQ(f.row(4)->parent_row_id, 2);
    EXPECT_EQ(f.row(5)->parent_row_id, 0);
    EXPECT_EQ(f.row(2)->child_row_ids, (QList<int>{3, 4}));
    EXPECT_EQ(f.row(5)->index, 2u);
    // Sub rows start at the right edge of their parent, 50 + 100 = 150, and level with it at 50 +
    // 25 = 75; the next one is 25 px lower.
    EXPECT_EQ(f.row(3)->geometry(), QRect(150, 75, 100, 25));
    EXPECT_EQ(f.row(4)->geometry(), QRect(150, 100, 100, 25));
    EXPECT_TRUE(f.row(3)->isHidden());
    EXPECT_NE(f.row(2)->triangle, nullptr);
    EXPECT_NE(f.row(5)->check_mark, nullptr);
    EXPECT_EQ(f.row(1)->check_mark, nullptr);

    QSignalSpy closes(f.popup.get(), &ViewItemsSubMenu::viewItemsSubMenuClose);
    QSignalSpy cancels(f.popup.get(), &ViewItemsSubMenu::viewItemsSubMenuCancel);
    // A press on the parent row only opens nothing and cancels.
    QTest::mousePress(f.row(2), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(cancels.count(), 1);

    // Hovering the parent shows its sub rows; hovering a sub row keeps the parent lit.
    QTest::mouseMove(f.row(2), QPoint(5, 5));
    EXPECT_FALSE(f.row(3)->isHidden());
    EXPECT_TRUE(f.row(2)->is_highlighted());
    QTest::mouseMove(f.row(4), QPoint(5, 5));
    EXPECT_TRUE(f.row(4)->is_highlighted());
    EXPECT_TRUE(f.row(2)->is_highlighted());
    // Elsewhere the sub-menu stays open with its parent lit.
    QTest::mouseMove(f.popup.get(), QPoint(350, 350));
    EXPECT_FALSE(f.row(3)->isHidden());
    EXPECT_TRUE(f.row(2)->is_highlighted());
    EXPECT_FALSE(f.row(4)->is_highlighted());

    QTest::mousePress(f.row(4)->label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(closes.count(), 1);
    // Index 1 alone could also mean "more" in the first list; section 4 tells the owner that it is
    // "y" of the sub-menu.
    EXPECT_EQ(closes[0][2].value<unsigned int>(), 1u);
    EXPECT_EQ(closes[0][3].value<unsigned int>(), 4u);

    // A plain first-level row closes the sub-menu.
    QTest::mouseMove(f.row(1), QPoint(5, 5));
    EXPECT_TRUE(f.row(3)->isHidden());
    EXPECT_TRUE(f.row(4)->isHidden());
    EXPECT_FALSE(f.row(2)->is_highlighted());
}

TEST(ViewItemsSubMenu, SecondLevelSubMenusAreShownAsPlainRows)
{
    PopupWindow f({"a", "b"});
    auto* sub = new DataSourceSubMenu;
    sub->set_items({"x"});
    auto* deeper = new DataSourceSubMenu;
    deeper->set_items({"deep"});
    sub->items[0]->sub_menu = deeper;
    f.source.items[0]->sub_menu = sub;
    // The message is logged while the popup is being built, so the log has to be emptied before
    // build().
    kittest::clear_messages();
    f.build();
    EXPECT_TRUE(kittest::logged("Not imp : 2 level submenu"));
    // The rows are a, x and b; "deep" gets none, and x has neither a triangle nor the sub-menu
    // flag although its item holds a menu.
    ASSERT_EQ(f.popup->rows.size(), 3);
    EXPECT_FALSE(f.row(2)->has_sub_menu);
    EXPECT_EQ(f.row(2)->triangle, nullptr);
}
