// The conditional preset editor: what "+" and "Edit" open, the condition
// list's "+" and "-", the condition panel and the row summaries as typed,
// and what "Add", "Edit" and "Cancel" leave in the preferences' list.

#include "app_test_support.h"

#include "settings/conditional_preset.h"
#include "ui/app/dialog_conditional_preset_edit.h"
#include "ui/app/dialog_prefs.h"
#include "ui/app/view_conditional_preset_list.h"
#include "ui/app/view_prefs_groups.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_scroll.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_text_entry.h"

#include <QScrollArea>

using apptest::AppTest;
using apptest::choose;
using apptest::flush_deletes;
using apptest::press;
using apptest::release;
using apptest::s;

namespace {

// Works the conditional preset editor through clicks and keys in the preferences dialog and checks
// what reaches the list and the settings. A test stores its presets first, then calls
// open_prefs(), then opens the editor by "+" or "Edit". An edit passes through three stages: the
// editor's own preset, the dialog's list when the editor's first button is pressed, and the
// settings when the dialog's first button is pressed. Cancel stops it at the first stage.
class ConditionalPresetEditorTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // With "Last preset" these two give the editor's preset combos three entries, in which
        // index 1 is "Alpha Set".
        add_preset("Alpha Set");
        add_preset("Plain Set");
        settings->enable_conditional_presets = true;
    }
    // Adds a preset straight to the settings, so it has to be called before open_prefs(). Its
    // conditions hold c0, c1 and so on: a count of 3 ends at c2, and 0 leaves it without
    // conditions. The pointer returned lets a test fill in more fields.
    ConditionalPreset* store(const QString& name, int conditions)
    {
        auto* p = new ConditionalPreset(settings.get());
        p->name = name;
        for (int i = 0; i < conditions; ++i) {
            p->add_condition();
            p->conditions.last()->contains = QStringList{QString("c%1").arg(i)};
        }
        settings->conditional_presets.append(p);
        return p;
    }
    void open_prefs()
    {
        prefs = std::make_unique<DialogPrefs>();
        prefs->set_settings(settings.get());
        prefs->show();
    }
    // This is the dialog's working list; it can differ from the settings until they are saved.
    ViewConditionalPresets* list() const { return prefs->default_presets->conditional_presets; }
    // Null while no editor is open. A new editor opens at each "+" or "Edit", so a pointer kept
    // from an earlier one must be fetched again.
    DialogAddEditConditionalPreset* editor() const { return prefs->editor; }
    void select_row(int i) { release(list()->rows_view->rows[i], QPoint(100, 10)); }
    // Returns the summaries as the rows show them. It reads through editor(), so an editor must be
    // open.
    QStringList condition_rows() const
    {
        QStringList texts;
        for (ViewItemLabelReorganisable* row : editor()->conditions_list->rows)
            texts << row->name_label->text();
        return texts;
    }
    // Gives -1 when no condition is selected.
    int selected_condition() const { return int(editor()->preset->get_selected_condition_index()); }
    QStringList item_names() const
    {
        QStringList names;
        for (const ConditionalPreset* p : list()->list->items)
            names << p->name;
        return names;
    }

    std::unique_ptr<DialogPrefs> prefs;
};

} // namespace

TEST_F(ConditionalPresetEditorTest, PlusOpensAnEmptyPresetWithOneFilenameCondition)
{
    open_prefs();
    press(list()->btn_add);
    DialogAddEditConditionalPreset* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(e->is_add_mode());
    EXPECT_EQ(s(e->windowTitle()), "Conditional Preset");
    EXPECT_EQ(e->size(), QSize(600, 850));
    ASSERT_EQ(e->right_btns.size(), 2);
    EXPECT_EQ(s(e->right_btns[0]->text()), "Add");
    EXPECT_EQ(s(e->right_btns[1]->text()), "Cancel");
    EXPECT_TRUE(e->name_entry->text().isEmpty());
    for (ViewCombobox2* combo : {e->alpha_combo, e->no_alpha_combo, e->audio_combo}) {
        EXPECT_EQ(s(combo->get_current_text()), "Last preset");
        // "Last preset" and the two presets added in SetUp.
        EXPECT_EQ(combo->data_source->get_count(), 3u);
    }
    // A condition with no text yet is summed up by its type alone.
    EXPECT_EQ(condition_rows(), QStringList({"Filename"}));
    EXPECT_EQ(selected_condition(), 0);
    EXPECT_TRUE(e->condition_panel->isVisible());
    EXPECT_FALSE(e->condition_panel->match_case->is_checked());
    EXPECT_TRUE(e->condition_panel->contains_text->toPlainText().isEmpty());
    EXPECT_TRUE(e->condition_panel->not_contains_text->toPlainText().isEmpty());
    // The number field belongs to the size conditions, Width and Height, and stays hidden for a
    // file name.
    EXPECT_FALSE(e->condition_panel->ref_field->isVisible());

    // "Add" with nothing selected appends the new preset and selects it;
    // the empty name and the three "Last preset" are accepted.
    press(e->right_btns[0]);
    EXPECT_EQ(prefs->editor, nullptr);
    ASSERT_EQ(list()->list->items.size(), 1);
    const ConditionalPreset* added = list()->list->items[0];
    EXPECT_TRUE(added->selected);
    EXPECT_TRUE(added->is_enabled);
    // "Last preset" is stored as an empty name, not as the text the combo shows.
    EXPECT_TRUE(added->preset_alpha.isEmpty());
    EXPECT_EQ(added->conditions.size(), 1);
    // The row shows this text for a preset whose name is empty.
    EXPECT_EQ(s(list()->rows_view->rows[0]->name_label->text()), "No name");
    flush_deletes();
}

TEST_F(ConditionalPresetEditorTest, PlusAndMinusOnConditions)
{
    store("three", 3);
    open_prefs();
    // "Edit" works on the selected item; without one it would open an empty preset in add mode.
    select_row(0);
    press(list()->btn_edit);
    DialogAddEditConditionalPreset* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->is_add_mode());
    EXPECT_EQ(s(e->right_btns[0]->text()), "Edit");
    EXPECT_EQ(condition_rows(),
              QStringList({"Filename ; Contains : 'c0'", "Filename ; Contains : 'c1'", "Filename ; Contains : 'c2'"}));
    // The editor opens with the first condition selected, so the panel has something to show.
    EXPECT_EQ(selected_condition(), 0);

    // A click on the second row selects it; "+" puts a selected copy after it.
    release(e->conditions_list->rows[1], QPoint(50, 10));
    EXPECT_EQ(selected_condition(), 1);
    EXPECT_EQ(s(e->condition_panel->contains_text->toPlainText()), "c1");
    press(e->btn_add);
    // c0, c1, c2 with c1 selected become c0, c1, c1, c2, and the copy at index 2 takes the
    // selection.
    EXPECT_EQ(condition_rows().size(), 4);
    EXPECT_EQ(s(condition_rows()[2]), "Filename ; Contains : 'c1'");
    EXPECT_EQ(selected_condition(), 2);
    EXPECT_TRUE(e->conditions_list->rows[2]->selected);
    EXPECT_FALSE(e->conditions_list->rows[1]->selected);

    // "-" drops the selected one and selects the last.
    press(e->btn_remove);
    EXPECT_EQ(condition_rows().size(), 3);
    EXPECT_EQ(selected_condition(), 2);
    // Index 2 held the copy of c1; finding c2 there shows that the copy was the one removed.
    EXPECT_EQ(s(condition_rows()[2]), "Filename ; Contains : 'c2'");

    // A click below the rows clears the selection and hides the panel.
    release(e->conditions_list->scroll_area->viewport(), QPoint(50, 140));
    EXPECT_EQ(selected_condition(), -1);
    EXPECT_FALSE(e->condition_panel->isVisible());
    // "+" without a selection appends a Filename condition and selects it.
    press(e->btn_add);
    EXPECT_EQ(condition_rows().size(), 4);
    // The plain summary shows that nothing was copied, since there was no selected condition to
    // copy.
    EXPECT_EQ(s(condition_rows()[3]), "Filename");
    EXPECT_EQ(selected_condition(), 3);
    EXPECT_TRUE(e->condition_panel->isVisible());

    // Down to none: the panel goes, and the saved preset applies to all.
    for (int i = 0; i < 4; ++i)
        press(e->btn_remove);
    EXPECT_TRUE(condition_rows().isEmpty());
    EXPECT_FALSE(e->condition_panel->isVisible());
    press(e->right_btns[0]);
    // Still one item: the edited preset replaced the stored one and was not added beside it.
    ASSERT_EQ(list()->list->items.size(), 1);
    EXPECT_TRUE(list()->list->items[0]->conditions.isEmpty());
    flush_deletes();
}

TEST_F(ConditionalPresetEditorTest, SummariesFollowTheConditionPanel)
{
    open_prefs();
    press(list()->btn_add);
    DialogAddEditConditionalPreset* e = editor();
    ASSERT_NE(e, nullptr);
    ViewPresetConditionParams* panel = e->condition_panel;

    // Width: the size fields with their defaults.
    choose(*e, panel->type_combo, 2);
    EXPECT_TRUE(panel->ref_field->isVisible());
    EXPECT_FALSE(panel->contains_text->isVisible());
    EXPECT_EQ(s(panel->size_title->text()), "Width");
    EXPECT_EQ(s(panel->compare_combo->get_current_text()), "Equal (==)");
    EXPECT_EQ(panel->ref_field->get_value(), 1000);
    EXPECT_EQ(condition_rows(), QStringList({"Width == 1000"}));
    // Index 5 is "greater or equal".
    choose(*e, panel->compare_combo, 5);
    EXPECT_EQ(condition_rows(), QStringList({"Width >= 1000"}));
    choose(*e, panel->type_combo, 3);
    EXPECT_EQ(s(panel->size_title->text()), "Height");
    // Changing the type keeps the comparison and the number, so ">= 1000" carries over from Width
    // to Height.
    EXPECT_EQ(condition_rows(), QStringList({"Height >= 1000"}));

    // Extension, typed on two lines: the leading dot is dropped.
    choose(*e, panel->type_combo, 1);
    EXPECT_TRUE(panel->contains_text->isVisible());
    EXPECT_FALSE(panel->ref_field->isVisible());
    panel->contains_text->setFocus();
    QTest::keyClicks(panel->contains_text, ".mov");
    QTest::keyClick(panel->contains_text, Qt::Key_Return);
    QTest::keyClicks(panel->contains_text, "mp4");
    // The field keeps the dot as it was typed; it is dropped in the summary, where each line
    // becomes one quoted entry.
    EXPECT_EQ(s(panel->contains_text->toPlainText()), ".mov\nmp4");
    EXPECT_EQ(condition_rows(), QStringList({"Extension ; Contains : 'mov', 'mp4'"}));
    QTest::keyClicks(panel->not_contains_text, "proxy");
    // The summary follows the typing at once, without Enter or a change of focus.
    EXPECT_EQ(condition_rows(), QStringList({"Extension ; Contains : 'mov', 'mp4' ; Not contains : 'proxy'"}));
    press(panel->match_case);
    // The click goes straight into the editor's preset. The summary does not mention it, so the
    // preset is checked itself.
    EXPECT_TRUE(e->preset->conditions[0]->match_case);

    // Back to Width and again to Extension: both kinds of fields kept.
    choose(*e, panel->type_combo, 2);
    EXPECT_EQ(condition_rows(), QStringList({"Width >= 1000"}));
    choose(*e, panel->type_combo, 1);
    EXPECT_EQ(condition_rows(), QStringList({"Extension ; Contains : 'mov', 'mp4' ; Not contains : 'proxy'"}));
    // The comparison chosen for Width stays stored while the type is Extension, which does not
    // show it.
    EXPECT_EQ(e->preset->conditions[0]->compare_mode, OrvexConditionalPreset_CompareMode_GreaterOrEqual);

    // Ctrl-click on the type steps it and refreshes like a popup choice.
    press(panel->type_combo->label, Qt::ControlModifier);
    EXPECT_EQ(condition_rows(), QStringList({"Width >= 1000"}));
    flush_deletes();
}

TEST_F(ConditionalPresetEditorTest, EditReplacesTheSelectedItemAndCancelKeepsIt)
{
    ConditionalPreset* source = store("second", 1);
    // No preset has this name, so the editor has nothing to select for it and must fall back to
    // "Last preset".
    source->preset_alpha = "Gone";
    source->preset_no_alpha = "Plain Set";
    store("first", 0);
    // "second" was stored first; the swap puts "first" at index 0 and "second" at index 1, the row
    // selected below.
    settings->conditional_presets.swapItemsAt(0, 1);
    open_prefs();
    select_row(1);

    press(list()->btn_edit);
    DialogAddEditConditionalPreset* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(s(e->name_entry->text()), "second");
    EXPECT_EQ(s(e->alpha_combo->get_current_text()), "Last preset");
    EXPECT_EQ(s(e->no_alpha_combo->get_current_text()), "Plain Set");
    e->name_entry->setText("renamed");
    choose(*e, e->audio_combo, 1);
    press(e->right_btns[1]); // Cancel
    EXPECT_EQ(item_names(), QStringList({"first", "second"}));
    // The combo showed "Last preset" for the missing name, but showing it must not change the
    // stored value.
    EXPECT_EQ(s(list()->list->items[1]->preset_alpha), "Gone");

    // The row is not selected again: cancelling has to leave the selection in place for this press
    // to edit the same item.
    press(list()->btn_edit);
    e = editor();
    ASSERT_NE(e, nullptr);
    e->name_entry->setText("renamed");
    choose(*e, e->audio_combo, 1);
    press(e->right_btns[0]);
    flush_deletes();
    EXPECT_EQ(item_names(), QStringList({"first", "renamed"}));
    // Fetched after the edit, since the item at this index was replaced and an earlier pointer
    // could be stale.
    const ConditionalPreset* edited = list()->list->items[1];
    EXPECT_TRUE(edited->selected);
    // Accepting stores what the combo shows, so the missing name becomes the empty one for "Last
    // preset".
    EXPECT_TRUE(edited->preset_alpha.isEmpty());
    EXPECT_EQ(s(edited->preset_no_alpha), "Plain Set");
    EXPECT_EQ(s(edited->preset_audio_only), "Alpha Set");
    EXPECT_EQ(edited->conditions.size(), 1);
    EXPECT_EQ(s(list()->rows_view->rows[1]->name_label->text()), "renamed");
    // The preferences see it only at Save.
    EXPECT_EQ(s(settings->conditional_presets[1]->name), "second");
    press(prefs->right_btns[0]);
    EXPECT_EQ(s(settings->conditional_presets[1]->name), "renamed");
    EXPECT_EQ(s(settings->conditional_presets[1]->preset_audio_only), "Alpha Set");
}

TEST_F(ConditionalPresetEditorTest, AddGoesRightAfterTheSelectedItem)
{
    for (const char* name : {"a", "b", "c", "d"})
        store(name, 0);
    open_prefs();
    // Selects "b" at index 1, so the new preset belongs at index 2, ahead of "c".
    select_row(1);
    press(list()->btn_add);
    ASSERT_NE(editor(), nullptr);
    editor()->name_entry->setText("new");
    press(editor()->right_btns[0]);
    EXPECT_EQ(item_names(), QStringList({"a", "b", "new", "c", "d"}));
    EXPECT_EQ(list()->list->get_selected_index(), 2);
    EXPECT_TRUE(list()->rows_view->rows[2]->selected);
    EXPECT_EQ(s(list()->rows_view->rows[2]->name_label->text()), "new");

    // "Edit" with nothing selected opens the editor as "+" does and appends.
    release(list()->rows_view->scroll_area->viewport(), QPoint(50, 240));
    prefs->ViewConditionalPresets_ClicEdit();
    ASSERT_NE(editor(), nullptr);
    // The stored presets have no conditions, so a single Filename row proves that this is a fresh
    // preset and not one of them.
    EXPECT_EQ(condition_rows(), QStringList({"Filename"}));
    editor()->name_entry->setText("last");
    press(editor()->right_btns[0]);
    EXPECT_EQ(item_names().last(), "last");
    // The list had five items after the first addition, so the appended one is at index 5 and is
    // selected.
    EXPECT_EQ(list()->list->get_selected_index(), 5);
    flush_deletes();
}
