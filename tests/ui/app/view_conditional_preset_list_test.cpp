// The conditional preset list of the preferences: its buttons by master
// switch and selection, removal, selection by clicks, row switches, and rows
// rebuilt only when their count changes.

#include "app_test_support.h"

#include "settings/conditional_preset.h"
#include "ui/app/view_conditional_preset_list.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"

#include <QScrollArea>

using apptest::AppTest;
using apptest::flush_deletes;
using apptest::press;
using apptest::release;
using apptest::s;

namespace {

// Each test fills the inherited settings with store(), then calls open(), which hands them to a
// new view; the order matters because the view works on its own copy of the presets. Clicks then
// change that copy and the rows drawn from it, and the settings see the result after get_values().
class ConditionalPresetListTest : public AppTest {
protected:
    // The preferences hold `names` (in order) and the master switch.
    void store(const QStringList& names, bool master)
    {
        // Presets are appended to what the settings already hold, so a test that calls this more
        // than once has to empty the list first.
        settings->enable_conditional_presets = master;
        for (const QString& name : names) {
            auto* p = new ConditionalPreset(settings.get());
            p->name = name;
            settings->conditional_presets.append(p);
        }
    }
    void open()
    {
        // Assigning a new view destroys the one of an earlier call, so each open() starts without
        // a selection.
        view = std::make_unique<ViewConditionalPresets>(nullptr);
        // The width of 600 is what the expected row width of 596 rests on: 2 pixels stay free on
        // each side.
        view->resize(600, ViewConditionalPresets::kFixedHeight);
        view->set_values(settings.get());
        view->show();
    }
    // "+", "-", "Edit", "Import", "Export".
    QList<bool> buttons() const
    {
        // The states come in the order of the braces below, and the expected lists of the tests
        // are written in that same order.
        QList<bool> states;
        for (ViewBtnText* b : {view->btn_add, view->btn_remove, view->btn_edit, view->btn_import, view->btn_export})
            states << b->is_enabled();
        return states;
    }
    QStringList row_names() const
    {
        QStringList names;
        for (ViewItemConditionalPreset* row : view->rows_view->rows)
            names << row->name_label->text();
        return names;
    }
    // The release alone selects the row, and (100, 10) lies inside its height of 35. Row i must
    // exist, as the index is not checked here.
    void click_row(int i) { release(view->rows_view->rows[i], QPoint(100, 10)); }

    // Being a member of the derived class, the view is destroyed before the members of AppTest.
    std::unique_ptr<ViewConditionalPresets> view;
};

} // namespace

TEST_F(ConditionalPresetListTest, ButtonsFollowTheMasterSwitchAndTheSelection)
{
    struct Case {
        const char* what;
        int items;
        bool master;
        int selected; // -1: none
        QList<bool> buttons;
    };
    // With the master switch off no button is enabled, even with a row selected. With it on, "+"
    // and "Import" need nothing more, "Export" needs at least one item, and "-" and "Edit" need a
    // selection.
    const Case cases[] = {
        {"off, empty", 0, false, -1, {false, false, false, false, false}},
        {"off, items, one selected", 3, false, 1, {false, false, false, false, false}},
        {"on, empty", 0, true, -1, {true, false, false, true, false}},
        {"on, items, none selected", 3, true, -1, {true, false, false, true, true}},
        {"on, items, one selected", 3, true, 2, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list holds plain pointers, so the presets are deleted before clear() forgets them.
        // Without the emptying, the fourth case would find six items instead of three, because
        // store() appends.
        qDeleteAll(settings->conditional_presets);
        settings->conditional_presets.clear();
        QStringList names;
        for (int i = 0; i < c.items; ++i)
            names << QString("item %1").arg(i);
        store(names, c.master);
        open();
        if (c.selected >= 0)
            click_row(c.selected); // rows can be selected while off
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_EQ(view->rows_view->get_item_count(), c.items);
        for (int i = 0; i < c.items; ++i) {
            ViewItemConditionalPreset* row = view->rows_view->rows[i];
            EXPECT_EQ(row->selected, i == c.selected) << i;
            // The controls inside a row follow the master switch, whereas its selection does not:
            // the second case expects row 1 selected with its checkbox and name disabled.
            EXPECT_EQ(row->checkbox->is_enabled(), c.master) << i;
            EXPECT_EQ(row->name_label->is_enabled(), c.master) << i;
            // Selection goes before parity: in the last case row 2 would have the even colour but
            // is expected in the hover colour.
            const QColor expected = i == c.selected ? ViewColors::hover
                                    : i % 2 == 0    ? ViewColors::row_even
                                                    : ViewColors::row_odd;
            EXPECT_EQ(row->background, expected) << i;
            // Rows are 35 high with a gap of 2, so they repeat every 37 pixels after a top margin
            // of 2: row 2 starts at 2 + 74 = 76.
            EXPECT_EQ(row->geometry(), QRect(2, 2 + 37 * i, 596, 35)) << i;
        }
    }

    // Switching the master on and off by a click.
    press(view->master_switch);
    // The last case left three items, the master switch on and row 2 selected, so this click turns
    // everything off.
    EXPECT_FALSE(view->master_switch->is_checked());
    EXPECT_EQ(buttons(), QList<bool>(5, false));
    // The text must match the program's message letter for letter, spelling included.
    EXPECT_TRUE(kittest::logged("Clic enable presets fater refresh"));
    press(view->master_switch);
    // All five are enabled again without a new click on a row, so the selection has outlived the
    // off state.
    EXPECT_EQ(buttons(), QList<bool>(5, true));
}

TEST_F(ConditionalPresetListTest, MinusRemovesTheSelectedItemAndSelectsTheLast)
{
    store({"first", "second", "third"}, true);
    open();
    click_row(1);
    press(view->btn_remove);
    EXPECT_EQ(row_names(), QStringList({"first", "third"}));
    // "third" has moved up to index 1, which is now the last one.
    EXPECT_EQ(view->list->get_selected_index(), 1);
    EXPECT_TRUE(view->rows_view->rows[1]->selected);
    EXPECT_TRUE(view->btn_edit->is_enabled());

    // No row is clicked between these presses. After the first, "first" is left at index 0 and
    // must become selected by itself, or the second press would have nothing to remove.
    press(view->btn_remove);
    press(view->btn_remove);
    EXPECT_TRUE(view->list->is_empty());
    EXPECT_EQ(view->rows_view->get_item_count(), 0);
    EXPECT_EQ(view->get_selected_item(), nullptr);
    EXPECT_EQ(buttons(), QList<bool>({true, false, false, true, false}));

    // "-" without a selection (a tag the buttons never send is only logged).
    kittest::clear_messages();
    // The handler is called directly because "-" is disabled by now and could not be pressed. Tag
    // 3 stands for removal, and without a selection it ends in a message.
    view->ViewBtnText_Clic(3, Qt::NoModifier);
    EXPECT_TRUE(kittest::logged("No selected item to remove"));
    view->ViewBtnText_Clic(9, Qt::NoModifier);
    EXPECT_TRUE(kittest::logged("Unknown sender tag conditional preset btn : 9"));
}

TEST_F(ConditionalPresetListTest, ClickBelowTheRowsClearsTheSelection)
{
    store({"first", "second"}, true);
    open();
    click_row(0);
    // Stops the test if the click selected nothing, since the checks for a cleared selection would
    // then pass without proving anything.
    ASSERT_TRUE(view->btn_edit->is_enabled());
    QSignalSpy outside(view->rows_view, &ViewScrollConditionalPresets::ViewScroll_ClicOutside_for_scroll);
    // The second row ends at 2 + 37 + 35 = 74, so y = 200 hits the viewport under the rows.
    release(view->rows_view->scroll_area->viewport(), QPoint(50, 200));
    EXPECT_EQ(outside.count(), 1);
    EXPECT_EQ(view->get_selected_item(), nullptr);
    EXPECT_FALSE(view->rows_view->rows[0]->selected);
    EXPECT_FALSE(view->btn_edit->is_enabled());
    EXPECT_FALSE(view->btn_remove->is_enabled());
    // Without the selection the row falls back to the colour of its parity.
    EXPECT_EQ(view->rows_view->rows[0]->background, ViewColors::row_even);
}

TEST_F(ConditionalPresetListTest, RowsShowNamesAndTheirSwitchesReachSave)
{
    store({"", "named"}, true);
    // Set before open(), because the view takes over the values at that moment. The other preset
    // keeps its initial state, which is enabled.
    settings->conditional_presets[1]->is_enabled = false;
    open();
    EXPECT_EQ(row_names(), QStringList({"No name", "named"}));
    EXPECT_TRUE(view->rows_view->rows[0]->checkbox->is_checked());
    EXPECT_FALSE(view->rows_view->rows[1]->checkbox->is_checked());

    press(view->rows_view->rows[0]->checkbox);
    press(view->rows_view->rows[1]->checkbox);
    EXPECT_FALSE(view->list->items[0]->is_enabled);
    EXPECT_TRUE(view->list->items[1]->is_enabled);
    // Only the working copy changed.
    EXPECT_TRUE(settings->conditional_presets[0]->is_enabled);

    view->get_values(settings.get());
    // Still two presets: get_values() replaces the stored list rather than adding to it.
    ASSERT_EQ(settings->conditional_presets.size(), 2);
    EXPECT_FALSE(settings->conditional_presets[0]->is_enabled);
    EXPECT_TRUE(settings->conditional_presets[1]->is_enabled);
    // "No name" is a text of the row alone and must not be written back as the preset's name.
    EXPECT_TRUE(settings->conditional_presets[0]->name.isEmpty());
    EXPECT_TRUE(settings->enable_conditional_presets);

    // A switch does not react while the master switch is off.
    press(view->master_switch);
    press(view->rows_view->rows[1]->checkbox);
    // Item 1 was switched on by the earlier press; a reaction to this one would have switched it
    // off.
    EXPECT_TRUE(view->list->items[1]->is_enabled);
}

TEST_F(ConditionalPresetListTest, RowsAreRebuiltOnlyWhenTheCountChanges)
{
    store({"a", "b", "c", "d"}, true);
    open();
    // Keeps the addresses of the row widgets, so that reused rows can be told from new ones with
    // equal contents.
    const QList<ViewItemConditionalPreset*> before = view->rows_view->rows;

    ConditionalPresetList other;
    for (const char* name : {"w", "x", "y", "z"}) {
        auto* p = new ConditionalPreset(&other);
        p->name = name;
        other.items.append(p);
    }
    view->list->set_items(other.items);
    view->refresh();
    // Four items replace four items: the same widgets stay, and the next check shows that they
    // took over the new names.
    EXPECT_EQ(view->rows_view->rows, before);
    EXPECT_EQ(row_names(), QStringList({"w", "x", "y", "z"}));

    // A QPointer turns null when its object is deleted. Row 0 is watched although its item stays,
    // which shows that a change from four to three replaces even rows whose item remains.
    QPointer<ViewItemConditionalPreset> old_row = before[0];
    view->list->items.removeLast();
    view->refresh();
    // The old rows may still wait for their deletion, so it is carried out before the pointer is
    // looked at.
    flush_deletes();
    EXPECT_TRUE(old_row.isNull());
    EXPECT_EQ(row_names(), QStringList({"w", "x", "y"}));
    // Top margin plus three rows with their gaps: 2 + 111 = 113.
    EXPECT_EQ(view->rows_view->content->height(), 2 + 3 * 37);
}
