// The naming views: mask tokens, name preview, target folder, source-text
// replacement rules and the two naming groups.

#include "editor_test_support.h"
#include "settings/naming_txt_replace.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_scroll.h"
#include "ui/taskeditor/view_naming_groups.h"
#include "ui/taskeditor/view_naming_widgets.h"
#include "ui/taskeditor/view_src_text_replacement.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the naming views without showing a window: public fields, handlers and setters are used
// directly, then texts, geometry, visibility and log messages are read back. Setters with a second
// flag mark a value as differing between tasks, and the matching getters report that through their
// bool argument. The small views are tested first, then the video and audio groups that combine
// them. Several tests call update_geometry or refresh_rows before reading the layout, and clear
// the message log before an expected message.
const QStringList kLabels{"Source name", "Codec"};
// Paired with kLabels by index, so button 1 is "Codec" and inserts "[codec]".
const QStringList kTokens{"[src_name]", "[codec]"};

} // namespace

TEST(NamingMaskParams, TokenInsertion)
{
    struct Case {
        const char* what;
        QString text;
        int cursor;          // -1: leave it at the end
        int select_from, select_length; // a selection left in the entry
        QString expected;
    };
    // An underscore is added only when the token goes at the end of a text that isn't empty. At
    // position 0, inside the text or over a selection, the token is inserted as it is. Position 10
    // is right after "[src_name]", and selecting 1 character from 11 covers the "x", so the
    // existing underscore is kept and not doubled.
    const Case cases[] = {
        {"cursor at the end", "[src_name]", -1, -1, 0, "[src_name]_[codec]"},
        {"cursor at 0", "[src_name]", 0, -1, 0, "[codec][src_name]"},
        {"empty mask", "", -1, -1, 0, "[codec]"},
        {"cursor inside", "[src_name]abc", 10, -1, 0, "[src_name][codec]abc"},
        {"selection replaced", "[src_name]_x", -1, 11, 1, "[src_name]_[codec]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewNamingMaskParams mask(nullptr, QRect(0, 0, 400, 120), kLabels, kTokens, 110);
        mask.set_text(c.text);
        // A negative value means that set_text's own cursor position is what gets tested.
        if (c.cursor >= 0)
            mask.entry->setCursorPosition(c.cursor);
        if (c.select_from >= 0) {
            mask.entry->setSelection(c.select_from, c.select_length);
            // Sent by hand to imitate the entry losing focus to the button. The selection must
            // still be the place where the token goes.
            QFocusEvent out(QEvent::FocusOut);
            QApplication::sendEvent(mask.entry, &out);
        }
        // Connected after set_text, so the count covers only the token insertion.
        QSignalSpy refresh(&mask, &ViewNamingMaskParams::DialogParamsRefresh_NeedPreviewRefresh);
        QTest::mousePress(mask.buttons[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(mask.get_text(), c.expected);
        EXPECT_GE(refresh.count(), 1);
    }
}

TEST(NamingMaskParams, MultipleValuesEndWithTheFirstToken)
{
    ViewNamingMaskParams mask(nullptr, QRect(0, 0, 400, 120), kLabels, kTokens, 110);
    mask.set_multiple_values();
    EXPECT_TRUE(mask.is_multiple_values());
    // Calls the click handler with the button's tag. The first token replaces the mixed state
    // altogether, so the mask holds that token and nothing else.
    mask.ViewBtnText_Clic(0, Qt::NoModifier);
    EXPECT_FALSE(mask.is_multiple_values());
    EXPECT_EQ(mask.get_text(), "[src_name]");
    kittest::clear_messages();
    // With two tokens the valid tags are 0 and 1. A tag past the end is logged rather than used as
    // an index.
    mask.ViewBtnText_Clic(2, Qt::NoModifier);
    EXPECT_TRUE(kittest::logged("ERR : Invalid btn tag : 2"));
    mask.set_tooltips({"a", "b", "c"});
    EXPECT_TRUE(kittest::logged("DEV !! : More tooltip (3) in naming mask params than buttons (2)"));
}

TEST(NamingMaskParams, ButtonRowsAndNeededHeight)
{
    const QStringList ten{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    struct Case {
        int width;
        uint32_t height;
    };
    // 110 px buttons with 5 px gaps: 3 per row at 345, 4 at 460.
    const Case cases[] = {{100, 55}, {110, 355}, {345, 175}, {460, 145}, {1200, 85}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ViewNamingMaskParams mask(nullptr, QRect(0, 0, c.width, 300), ten, ten, 110);
        mask.update_geometry();
        EXPECT_EQ(mask.get_need_height(c.width), c.height);
        // Gets the row count back from the height: (175 - 55) / 30 = 4, which puts the last button
        // at y 60 + 30 * 3 = 150.
        const int rows = (int(c.height) - 55) / 30;
        if (rows > 0) {
            EXPECT_EQ(mask.buttons.last()->geometry().y(), 60 + 30 * (rows - 1));
            EXPECT_FALSE(mask.buttons.last()->isHidden());
        } else {
            EXPECT_TRUE(mask.buttons.last()->isHidden());
        }
    }
    kittest::clear_messages();
    // Ten labels against two tokens can't be paired, so no button is made at all instead of only
    // the first two.
    ViewNamingMaskParams bad(nullptr, QRect(0, 0, 300, 100), ten, kTokens, 110);
    EXPECT_TRUE(bad.buttons.isEmpty());
    EXPECT_TRUE(kittest::logged("ERR : Invalid naming mask arr length (10 ; 2)"));
}

TEST(NamingResults, NameLabelsAndHeight)
{
    ViewNamingResults r(nullptr, QRect(0, 0, 300, 200));
    // Without names only 30 px are needed.
    EXPECT_EQ(r.get_need_height(), 30u);
    r.set_names({"a.mov", "b.mov", "c.mov"});
    r.set_folder("/out");
    r.update_geometry();
    EXPECT_EQ(r.get_need_height(), 180u);
    EXPECT_FALSE(r.name_labels[2]->isHidden());
    // The third label ends at 155 + 25 = 180, which is the needed height checked above.
    EXPECT_EQ(r.name_labels[2]->geometry(), QRect(10, 155, 275, 25));
    r.set_names({"a.mov", "b.mov"});
    r.update_geometry();
    // A shorter list hides the spare label and keeps it, so the size of name_labels isn't the
    // number of names.
    EXPECT_EQ(r.name_labels.size(), 3);
    EXPECT_TRUE(r.name_labels[2]->isHidden());
    EXPECT_EQ(r.folder_label->text(), "/out");
    // Names can't be previewed for several tasks at once: one message replaces the folder and the
    // names, and the height falls back to 30.
    r.set_multiple_tasks(true);
    r.update_geometry();
    EXPECT_EQ(r.get_need_height(), 30u);
    EXPECT_FALSE(r.label_multiple->isHidden());
    EXPECT_TRUE(r.folder_title->isHidden());
    EXPECT_TRUE(r.name_labels[0]->isHidden());
}

TEST(NamingTargetFolder, ModesRowsAndCount)
{
    struct Case {
        uint32_t folder_mode;
        uint32_t hierarchy;
        uint32_t height;
        bool rows_shown, chooser_on, count_on;
    };
    // Only mode 1 shows the hierarchy and count rows, which add 60 px to the 90, and lets the
    // chooser be used. Within it the count also needs a hierarchy mode other than 0. Mode 2 is
    // unknown: it is logged and laid out like mode 0.
    const Case cases[] = {
        {0, 1, 90, false, false, false}, {1, 0, 150, true, true, false},
        {1, 1, 150, true, true, true},   {1, 2, 150, true, true, true},
        {2, 1, 90, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folder_mode << " " << c.hierarchy);
        ViewNamingTargetFolder t;
        t.resize(400, 150);
        kittest::clear_messages();
        t.set_folder_mode(c.folder_mode, false);
        t.set_keep_folder_hierarchy_mode(c.hierarchy, false);
        t.set_enabled(true);
        // Compares both ways, so the message must appear for mode 2 and must be absent for the
        // known modes.
        EXPECT_EQ(kittest::logged("Unknown folder mode : 2"), c.folder_mode == 2);
        EXPECT_EQ(t.get_need_height(), c.height);
        EXPECT_EQ(!t.combo_hierarchy->isHidden(), c.rows_shown);
        EXPECT_EQ(!t.spin_count->isHidden(), c.rows_shown);
        // The chooser stays visible in every mode and is merely disabled when it doesn't apply.
        EXPECT_FALSE(t.chooser->isHidden());
        EXPECT_EQ(t.chooser->is_enabled(), c.chooser_on);
        EXPECT_EQ(t.spin_count->is_enabled(), c.count_on);
    }
}

TEST(NamingTargetFolder, MixedValuesAndReset)
{
    ViewNamingTargetFolder t;
    bool mixed = false;
    // The true flag marks a value as mixed. The getters then return 0 for the two modes, whatever
    // number was passed in, so callers have to look at the flag first.
    t.set_folder_mode(1, true);
    t.set_keep_folder_hierarchy_mode(1, true);
    t.set_nb_src_folders(2, true);
    t.set_custom_folder("/a", true);
    EXPECT_EQ(t.get_folder_mode(mixed), 0u);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(t.get_keep_folder_hierarchy_mode(mixed), 0u);
    EXPECT_TRUE(mixed);
    t.get_nb_src_folders(mixed);
    EXPECT_TRUE(mixed);
    t.get_custom_folder(mixed);
    EXPECT_TRUE(mixed);
    t.set_enabled(true);
    EXPECT_TRUE(t.chooser->is_enabled()); // mixed folder mode: the chooser stays usable

    t.set_custom_folder("/out", false);
    t.set_nb_src_folders(3, false);
    // Choosing a mode ends the mixed state, so the getter has to write false over the earlier
    // true.
    t.select_folder_mode(1);
    EXPECT_EQ(t.get_folder_mode(mixed), 1u);
    EXPECT_FALSE(mixed);
    kittest::clear_messages();
    t.select_folder_mode(2);
    EXPECT_TRUE(kittest::logged("Invalid target folder mode"));
    t.reset();
    EXPECT_EQ(t.get_folder_mode(mixed), 0u);
    EXPECT_EQ(t.get_custom_folder(mixed), "");
    EXPECT_EQ(t.get_nb_src_folders(mixed), 0);
    t.set_enabled(false);
    EXPECT_FALSE(t.combo_folder_mode->is_enabled());
    EXPECT_FALSE(t.chooser->is_enabled());
}

TEST(SrcTextReplacement, RuleDescriptions)
{
    struct Case {
        const char* find;
        const char* replace;
        const char* text;
    };
    // An empty search text makes the rule do nothing, even with a replacement set. An empty
    // replacement removes the text found.
    const Case cases[] = {{"", "b", "Do nothing"}, {"x", "", "Remove : 'x'"}, {"a", "b", "'a' -> 'b'"}};
    // Parent of the rules, which deletes them at the end of the test. The view works on its own
    // copies.
    QObject owner;
    QList<SettingNamingSrcNameTxtReplace*> rules;
    for (const Case& c : cases) {
        auto* rule = new SettingNamingSrcNameTxtReplace(&owner);
        rule->find = c.find;
        rule->replace = c.replace;
        rules << rule;
    }
    ViewSrcTextReplacement v(nullptr, QRect(0, 0, 400, 365), true);
    v.set_enabled_txt_replace(true, false);
    v.set_txt_replace_items(rules);
    v.refresh_rows();
    ASSERT_EQ(v.list->rows.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(v.list->rows[i]->name_label->text(), cases[i].text);
    EXPECT_TRUE(v.btn_export->is_enabled());
    EXPECT_EQ(v.get_need_height(), 365u);
    // Starts as true so that the check below proves the getter wrote false.
    bool mixed = true;
    EXPECT_EQ(v.get_txt_replace_items(mixed).size(), 3);
    EXPECT_FALSE(mixed);
    EXPECT_NE(v.get_txt_replace_items(mixed)[0], rules[0]); // the view keeps copies
}

TEST(SrcTextReplacement, AddRemoveAndEditRules)
{
    ViewSrcTextReplacement v(nullptr, QRect(0, 0, 400, 365), false);
    v.set_enabled_txt_replace(true, false);
    QSignalSpy refresh(&v, &ViewSrcTextReplacement::DialogParamsRefresh_NeedPreviewRefresh);
    QSignalSpy import(&v, &ViewSrcTextReplacement::ViewSrcTextReplacement_ClicImport);
    // The handlers are called with the control's tag: 3 adds a rule, 4 deletes, 5 imports, and 7
    // and 8 end the edit of the search and replacement entries. With nothing selected, adding
    // gives an empty rule, which becomes the selected one.
    v.ViewBtnText_Clic(3, Qt::NoModifier);
    ASSERT_EQ(v.rules.size(), 1);
    EXPECT_TRUE(v.rules[0]->selected);
    EXPECT_TRUE(v.rules[0]->match_case);
    EXPECT_EQ(v.list->rows[0]->name_label->text(), "Do nothing");

    v.entry_find->setText("abc");
    // Setting the entry's text is followed by the end of the edit, which writes it into the
    // selected rule.
    v.ViewTextEntry_EndEdit(7);
    v.entry_replace->setText("d");
    v.ViewTextEntry_EndEdit(8);
    EXPECT_EQ(v.rules[0]->get_description(), "'abc' -> 'd'");

    v.ViewBtnText_Clic(3, Qt::NoModifier); // copy of the selected rule
    v.ViewItemReorganisable_Clic("0");
    // Changed directly in the rule, so that the next copy shows which rule it was taken from: "zz"
    // for rule 0, "abc" for the last.
    v.rules[0]->find = "zz";
    v.ViewBtnText_Clic(3, Qt::NoModifier); // copy of rule 0, not of the last
    ASSERT_EQ(v.rules.size(), 3);
    EXPECT_EQ(v.rules[2]->find, "zz");
    EXPECT_EQ(v.rules[1]->find, "abc");

    v.ViewItemReorganisable_Clic("0");
    v.ViewBtnText_Clic(4, Qt::NoModifier);
    ASSERT_EQ(v.rules.size(), 2);
    // After rule 0 is deleted the other two move up, and the selection goes to the last one.
    EXPECT_TRUE(v.rules[1]->selected);

    // A click outside the rows clears the selection. Deleting or ending an edit must then log a
    // message and leave the rules alone.
    v.ViewScroll_ClicOutside_for_scroll();
    kittest::clear_messages();
    v.ViewBtnText_Clic(4, Qt::NoModifier);
    EXPECT_TRUE(kittest::logged("Can't delete item without selected item"));
    EXPECT_EQ(v.rules.size(), 2);
    v.ViewTextEntry_EndEdit(7);
    EXPECT_TRUE(kittest::logged("DEV ?? : No selected txt replace item"));

    v.ViewBtnText_Clic(5, Qt::NoModifier);
    ASSERT_EQ(import.count(), 1);
    EXPECT_FALSE(import.at(0).at(0).toBool());
    // Three additions, two ended edits and one deletion changed the rules, which makes six. It is
    // a lower bound, so extra refreshes are accepted.
    EXPECT_GE(refresh.count(), 6);
}

TEST(SrcTextReplacement, MultipleValuesAndDisabledView)
{
    ViewSrcTextReplacement v(nullptr, QRect(0, 0, 400, 365), true);
    v.set_enabled_txt_replace(true, false);
    v.set_multiple_values();
    v.refresh_rows();
    EXPECT_FALSE(v.label_multiple->isHidden());
    EXPECT_TRUE(v.list->isHidden());
    EXPECT_TRUE(v.combo_space->isHidden());
    bool mixed = false;
    // In the mixed state the getter returns no rules, so an empty result means "no rules" only
    // when the flag is false.
    EXPECT_TRUE(v.get_txt_replace_items(mixed).isEmpty());
    EXPECT_TRUE(mixed);
    // Setting a list ends the mixed state even if the list is empty. The list view comes back, but
    // there is nothing to export.
    v.set_txt_replace_items({});
    v.refresh_rows();
    EXPECT_TRUE(v.label_multiple->isHidden());
    EXPECT_FALSE(v.list->isHidden());
    EXPECT_FALSE(v.btn_export->is_enabled());

    v.set_space_char_process(2, true);
    EXPECT_EQ(v.get_space_char_process(mixed), 0u);
    EXPECT_TRUE(mixed);
    v.set_space_char_process(2, false);
    EXPECT_EQ(v.get_space_char_process(mixed), 2u);

    v.set_enabled(false);
    // A disabled view shrinks from 365 to 30 px and hides the rules and the space option, although
    // replacement itself is still switched on.
    EXPECT_EQ(v.get_need_height(), 30u);
    EXPECT_FALSE(v.cb_replace->is_enabled());
    EXPECT_TRUE(v.combo_space->isHidden());
    EXPECT_TRUE(v.list->isHidden());
}

TEST(VideoNamingParams, CustomPathShowsOnlyTheResetButton)
{
    ViewVideoNamingParams g;
    g.resize(500, 800);
    g.set_names({"a.mov"});
    g.set_has_custom_path(true);
    // With a custom path the rule is out of use, so the height is 40 plus the 120 of a preview
    // with one name.
    EXPECT_EQ(g.get_need_height(500), 40 + 120);
    EXPECT_TRUE(g.mask->isHidden());
    EXPECT_TRUE(g.btn_reset->isHidden());
    EXPECT_FALSE(g.btn_reset_custom->isHidden());
    // The preview moves up into the room left by the hidden mask.
    EXPECT_EQ(g.results->geometry().topLeft(), QPoint(10, 35));
    QSignalSpy reset_custom(&g, &ViewVideoNamingParams::ViewVideoNamingParams_reset_custom_name);
    QTest::mousePress(g.btn_reset_custom, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(reset_custom.count(), 1);

    g.set_has_custom_path(false);
    EXPECT_FALSE(g.mask->isHidden());
    // Folder 90 + mask (4 rows at 475 px: 175) + replacement 30 + 125 + preview 120.
    EXPECT_EQ(g.get_need_height(500), 90 + 145 + 30 + 125 + 120);
    EXPECT_EQ(g.mask->geometry(), QRect(10, 100, 475, 145));

    g.set_naming_mask("x", false);
    // Connected after the mask was set, so the single refresh expected below is that of reset,
    // however many values it puts back.
    QSignalSpy refresh(&g, &ViewVideoNamingParams::DialogParamsRefresh_NeedPreviewRefresh);
    g.reset();
    bool mixed = true;
    EXPECT_EQ(g.get_naming_mask(mixed), "[src_name]_[codec]");
    EXPECT_FALSE(mixed);
    EXPECT_EQ(refresh.count(), 1);
}

TEST(AudioNamingParams, UseVideoNameHidesTheRule)
{
    ViewAudioNamingParams g;
    g.resize(500, 800);
    g.reset();
    g.update_geometry();
    bool mixed = true;
    EXPECT_TRUE(g.get_use_video_hap_name(mixed));
    EXPECT_EQ(g.get_naming_mask(mixed), "[src_name]");
    // While the video name is reused, the mask and the suffix are hidden and only 80 px are
    // needed.
    EXPECT_EQ(g.get_need_height(500), 50 + 30);
    EXPECT_TRUE(g.mask->isHidden());
    EXPECT_TRUE(g.combo_suffix->isHidden());
    EXPECT_EQ(g.results->parentWidget(), &g);

    // Shows the rule again. The suffix appears with it but stays disabled, as it depends on a
    // second setting.
    g.set_use_video_hap_name(false, false);
    g.update_geometry();
    EXPECT_FALSE(g.mask->isHidden());
    EXPECT_FALSE(g.combo_suffix->isHidden());
    EXPECT_FALSE(g.combo_suffix->is_enabled()); // until multi-mono files are asked for
    g.set_multi_mono_wav(true);
    // Brings the controls in line with the new multi-mono setting before they are checked.
    g.refresh_state();
    EXPECT_TRUE(g.combo_suffix->is_enabled());
    EXPECT_TRUE(g.mask->enabled);

    // Disabling the group overrides both settings: the check box and the mask are off although the
    // rule is in use.
    g.set_enabled(false);
    EXPECT_FALSE(g.cb_use_video_name->is_enabled());
    EXPECT_FALSE(g.mask->enabled);
}
