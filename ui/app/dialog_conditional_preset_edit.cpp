/*
 * Edits a working copy of a conditional preset, with a list of its conditions above a panel that
 * shows the fields of the selected one. Each change in the panel is written straight into that
 * condition, after which refresh() reads the copy back into the list and the panel. The name and
 * the three preset choices take another path: they stay in their widgets until the dialog is
 * accepted. A click on a combo box makes the dialog open one shared popup, and the sender tag
 * carried through it tells which combo receives the chosen entry.
 */
#include "ui/app/dialog_conditional_preset_edit.h"

#include "settings/conditional_preset.h"
#include "settings/global_settings.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_scroll.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_text_entry.h"


#include <algorithm>
#include <initializer_list>

namespace {

// Sender tags that come back in the widgets' signals. One slot serves several widgets and tells
// them apart by these values alone, so each must stay distinct.
enum : uint32_t {
    kTagType = 1,
    kTagCompare = 2,
    kTagPresetAlpha = 3,
    kTagPresetNoAlpha = 4,
    kTagPresetAudio = 5,
    kTagAdd = 6,
    kTagRemove = 7,
};

constexpr int kRowHeight = 25;
constexpr int kConditionRowHeight = 35;

// The combo box's index when it names a value of 0..highest, else 0.
uint32_t valid_index(const ViewCombobox2* combo, int32_t highest)
{
    // A negative index or one above `highest` becomes 0, which keeps the callers' casts to an enum
    // in range: with highest 3, both -1 and 4 give 0, while 3 stays 3.
    const int32_t i = combo->get_current_index();
    return i >= 0 && i <= highest ? static_cast<uint32_t>(i) : 0u;
}

// The first entry is stored as an empty name. This matches the constructor, which looks a name up
// in the combo only when it is not empty.
QString preset_name_of(const ViewCombobox2* combo)
{
    const QString text = combo->get_current_text();
    return combo->get_current_index() > 0 && !text.isEmpty() ? text : QString();
}

// Sets the text only when it differs, so that the cursor of a text being
// typed in stays where it is.
void show_lines(ViewTextScrollable* text, const QStringList& lines)
{
    // Typing in the panel goes to the condition and comes back here through refresh(), so this
    // comparison runs while the user is still typing.
    if (text->toPlainText() != lines.join(QLatin1Char('\n')))
        text->set_lines(lines);
}

} // namespace

// ---------------------------------------------------------------------------
// Condition panel

ViewPresetConditionParams::ViewPresetConditionParams(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
    type_label = new ViewLabel(this, QRect(0, 0, 120, kRowHeight), "Condition type :", 1);
    type_combo = new ViewCombobox2(this, QRect(125, 0, 200, kRowHeight));
    // An entry's index is used as the OrvexConditionalPreset_Type value in both directions, so the
    // order of the entries must follow that enum.
    type_combo->data_source->set_items({"Filename", "Extension", "Width", "Height"});
    type_combo->set_default_index(0);

    match_case = new ViewCheckbox(this, QRect(0, 30, 350, 20), "Match case", 10, 1);
    // Tag 0 is enough here and for the number field, since their slots ignore the tag.
    match_case->senderTag = 0;
    connect(match_case, &ViewCheckbox::ViewCheckboxDelegate, this, &ViewPresetConditionParams::ViewCheckboxDelegate);
    contains_label = new ViewLabel(this, QRect(0, 60, 200, kRowHeight), "Contains", 1);
    contains_text = new ViewTextScrollable(this, QRect(0, 90, 200, 100));
    contains_text->set_editable(true);
    connect(contains_text, &ViewTextScrollable::ViewTextScrollable_textDidChange, this,
            &ViewPresetConditionParams::ViewTextScrollable_textDidChange);
    not_contains_label = new ViewLabel(this, QRect(0, 195, 200, kRowHeight), "Not contains", 1);
    not_contains_text = new ViewTextScrollable(this, QRect(0, 225, 200, 100));
    not_contains_text->set_editable(true);
    connect(not_contains_text, &ViewTextScrollable::ViewTextScrollable_textDidChange, this,
            &ViewPresetConditionParams::ViewTextScrollable_textDidChange);

    // The size fields take the same area as the text fields, which works because one set is hidden
    // at a time. The placeholder title is replaced by "Width" or "Height" in update_visibility
    // before it is shown.
    size_title = new ViewLabel(this, QRect(0, 30, 120, kRowHeight), "TITLE", 1);
    compare_combo = new ViewCombobox2(this, QRect(125, 30, 150, kRowHeight));
    // As with the types, the index of an entry is stored as the compare mode, so the order
    // matters.
    compare_combo->data_source->set_items({"Equal (==)", "Not equal (!=)", "Smaller than (<)",
                                           "Smaller or equal (<=)", "Bigger (>)", "Bigger or equal (>=)"});
    compare_combo->set_default_index(0);
    ref_field = new ViewSpinBoxIntEval(this, QRect(280, 30, 150, kRowHeight), 1000, 0, 65535);
    ref_field->senderTag = 0;
    connect(ref_field, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed, this,
            &ViewPresetConditionParams::ViewSpinboxIntEval_Changed);
    // Leaves just the fields of the starting type visible, before a condition has been loaded.
    update_visibility();
}

// Goes by the entry in the type combo and not by a condition, so the combo has to be set before
// this is called. Loading, applying and layout all branch on it.
bool ViewPresetConditionParams::is_size_type() const
{
    const int32_t type = type_combo->get_current_index();
    return type == OrvexConditionalPreset_Type_Width || type == OrvexConditionalPreset_Type_Height;
}

void ViewPresetConditionParams::load_condition(const PresetConditionObj* condition)
{
    // A type beyond Height falls back to 0, the "Filename" entry, and the compare mode below falls
    // back to "Equal (==)" in the same way.
    const uint32_t type = condition->type <= OrvexConditionalPreset_Type_Height ? condition->type : 0u;
    // This must come first: is_size_type() reads the combo to choose which fields are filled next.
    type_combo->set_index(static_cast<int32_t>(type));
    if (is_size_type()) {
        // The limit is applied while the value is still unsigned. 70000 becomes 65535, and
        // 3000000000 does too instead of turning negative in the cast.
        ref_field->set_value(static_cast<int32_t>(std::min<uint32_t>(condition->ref_value, 65535u)));
        const uint32_t mode = condition->compare_mode <= OrvexConditionalPreset_CompareMode_GreaterOrEqual
                                  ? condition->compare_mode
                                  : 0u;
        compare_combo->set_index(static_cast<int32_t>(mode));
    } else {
        match_case->set_checked(condition->match_case);
        show_lines(contains_text, condition->contains);
        show_lines(not_contains_text, condition->not_contains);
    }
    update_visibility();
}

// The reverse of load_condition. It writes the type and the members of that kind: a Filename
// condition switched to Width takes its compare mode and reference value from the widgets, while
// the text lists inside the object are not touched.
void ViewPresetConditionParams::apply_to_condition(PresetConditionObj* condition) const
{
    // 3 is the index of the last of the four type entries, and 5 below that of the last of the six
    // comparisons. If a list grows, its limit has to grow too, or the new entries are stored as 0.
    condition->type = static_cast<OrvexConditionalPreset_Type>(valid_index(type_combo, 3));
    if (is_size_type()) {
        condition->compare_mode = static_cast<OrvexConditionalPreset_CompareMode>(valid_index(compare_combo, 5));
        condition->ref_value = static_cast<uint32_t>(ref_field->get_value());
    } else {
        condition->match_case = match_case->is_checked();
        condition->contains = contains_text->get_lines();
        condition->not_contains = not_contains_text->get_lines();
    }
}

// Swaps the two sets of fields to suit the type combo. The layout follows at the end because
// update_geometry places just the set in use, so the other one may still have an old width.
void ViewPresetConditionParams::update_visibility()
{
    const bool size = is_size_type();
    if (size)
        size_title->set_text(type_combo->get_current_index() == OrvexConditionalPreset_Type_Width ? "Width" : "Height");
    for (QWidget* w : std::initializer_list<QWidget*>{size_title, compare_combo, ref_field})
        w->setVisible(size);
    for (QWidget* w : std::initializer_list<QWidget*>{match_case, contains_label, contains_text, not_contains_label,
                                                      not_contains_text})
        w->setVisible(!size);
    update_geometry();
}

// The type combo and the text fields follow the panel's width, while the comparison and the number
// keep fixed sizes. With a width of 570 the type combo gets 570 - 125 = 445 pixels.
void ViewPresetConditionParams::update_geometry()
{
    const int w = width();
    type_label->setGeometry(0, 0, 120, kRowHeight);
    type_combo->setGeometry(125, 0, w - 125, kRowHeight);
    type_combo->update_label_geometry();
    if (is_size_type()) {
        size_title->setGeometry(0, 30, 120, kRowHeight);
        compare_combo->setGeometry(125, 30, 150, kRowHeight);
        compare_combo->update_label_geometry();
        ref_field->setGeometry(280, 30, 150, kRowHeight);
        ref_field->update_geometry();
    } else {
        match_case->setGeometry(0, 30, w, kRowHeight);
        match_case->update_label_geometry();
        contains_label->setGeometry(0, 60, w, kRowHeight);
        contains_text->setGeometry(0, 90, w, 100);
        not_contains_label->setGeometry(0, 195, w, kRowHeight);
        not_contains_text->setGeometry(0, 225, w, 100);
    }
}

void ViewPresetConditionParams::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// This slot and the two after it end in the same signal, which does not say what changed: the
// dialog reads the whole panel again. The panel's two combos are not forwarded here, as the dialog
// connects to them directly.
void ViewPresetConditionParams::ViewCheckboxDelegate(uint32_t)
{
    emit ViewPresetConditionParams_ValueChanged();
}

void ViewPresetConditionParams::ViewSpinboxIntEval_Changed(uint32_t, int32_t)
{
    emit ViewPresetConditionParams_ValueChanged();
}

void ViewPresetConditionParams::ViewTextScrollable_textDidChange(uint32_t)
{
    emit ViewPresetConditionParams_ValueChanged();
}

// ---------------------------------------------------------------------------
// Editor

DialogAddEditConditionalPreset::DialogAddEditConditionalPreset(QWidget* parent, const ConditionalPreset* source,
                                                               GlobalSettings* settings)
    : BaseDialog(parent, QRect(0, 0, 600, 850), "Conditional Preset")
    , add_mode_(source == nullptr)
{
    // The working copy has to exist before the widgets, which take their first values from it. The
    // dialog is its parent, and the caller's source is only read.
    if (source) {
        preset = new ConditionalPreset(this, *source);
        preset->select_first_condition();
    } else {
        preset = new ConditionalPreset(this);
        preset->add_condition();
        preset->select_first_condition();
    }
    add_btn_ok(add_mode_ ? "Add" : "Edit");
    add_btn_cancel("Cancel");

    name_label = new ViewLabel(this, QRect(10, 20, 100, kRowHeight), "Name : ", 1);
    name_entry = new ViewTextEntry(this, QRect(120, 20, 470, kRowHeight));
    name_entry->set_text(preset->name);

    presets_title = new ViewLabel(this, QRect(10, 50, 550, kRowHeight), "Preset to apply :", 1);
    presets_title->setToolTip("Presets to apply at import if conditions are met");
    // Without settings the three combos still work, but offer this single entry.
    const QStringList names = settings ? settings->presets->get_preset_names_with_last_preset()
                                       : QStringList{"Last preset"};
    // One row for each preset choice. It holds the addresses of the members to fill, so that one
    // loop builds all three, and `value` refers to the string inside the working copy.
    const struct {
        ViewLabel** label;
        ViewCombobox2** combo;
        const char* text;
        uint32_t tag;
        const QString& value;
        const char* tooltip;
    } rows[] = {
        {&alpha_label, &alpha_combo, "Video with alpha", kTagPresetAlpha, preset->preset_alpha,
         "Default preset to apply at import for video with alpha  if conditions are met"},
        {&no_alpha_label, &no_alpha_combo, "Video without alpha", kTagPresetNoAlpha, preset->preset_no_alpha,
         "Default preset to apply at import for video without alpha if conditions are met"},
        {&audio_label, &audio_combo, "Audio files", kTagPresetAudio, preset->preset_audio_only,
         "Default preset to apply at import for audio files if conditions are met"},
    };
    // All three rows start at y 80; update_btns_geometry moves them apart at the end of the
    // constructor.
    for (const auto& row : rows) {
        *row.label = new ViewLabel(this, QRect(20, 80, 180, kRowHeight), row.text, 1);
        auto* combo = new ViewCombobox2(this, QRect(210, 80, 370, kRowHeight));
        combo->senderTag = row.tag;
        combo->data_source->set_items(names);
        combo->set_default_index(0);
        if (!row.value.isEmpty())
            combo->set_index_by_text(row.value);
        set_tooltip_of_widgets(row.tooltip, {*row.label, combo});
        *row.combo = combo;
    }

    conditions_title = new ViewLabel(this, QRect(10, 175, 550, kRowHeight), "Condition(s) :", 1);
    conditions_list = new ViewScrollLabelList(this, QRect(10, 205, 580, 150));
    // A click in the list outside its rows clears the selection.
    connect(conditions_list, &ViewScrollLabelList::ViewScroll_ClicOutside_for_scroll, this,
            &DialogAddEditConditionalPreset::ViewScroll_ClicOutside_for_scroll);
    btn_add = new ViewBtnText(this, QRect(0, 365, 80, kRowHeight), "+");
    btn_add->senderTag = kTagAdd;
    btn_remove = new ViewBtnText(this, QRect(0, 365, 80, kRowHeight), "-");
    btn_remove->senderTag = kTagRemove;
    for (ViewBtnText* btn : {btn_add, btn_remove}) {
        btn->set_default_colors();
        connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &DialogAddEditConditionalPreset::ViewBtnText_Clic);
    }

    condition_panel = new ViewPresetConditionParams(this, QRect(15, 400, 570, 350));
    // The panel's combos get tags of the dialog, so that all five combos can share the slots
    // connected below and the same popup.
    condition_panel->type_combo->senderTag = kTagType;
    condition_panel->compare_combo->senderTag = kTagCompare;
    connect(condition_panel, &ViewPresetConditionParams::ViewPresetConditionParams_ValueChanged, this,
            &DialogAddEditConditionalPreset::ViewPresetConditionParams_ValueChanged);

    for (ViewCombobox2* combo :
         {condition_panel->type_combo, condition_panel->compare_combo, alpha_combo, no_alpha_combo, audio_combo}) {
        connect(combo, &ViewCombobox2::ViewCombobox2_Clic, this, &DialogAddEditConditionalPreset::ViewCombobox2_Clic);
        connect(combo, &ViewCombobox2::ViewCombobox2_ValueChanged, this,
                &DialogAddEditConditionalPreset::ViewCombobox2_ValueChanged);
    }
    // Both calls come last because they need the widgets: the layout skips the content while
    // condition_panel is null, and refresh() fills the list and the panel.
    update_btns_geometry();
    refresh();
}

// Widths follow the dialog, but vertical positions are fixed numbers that have to be kept from
// overlapping by hand: the list covers 205 to 355, the buttons start at 365 and the panel covers
// 400 to 750.
void DialogAddEditConditionalPreset::update_btns_geometry()
{
    BaseDialog::update_btns_geometry();
    // The panel is the last widget the constructor creates. A call that arrives before then lays
    // out the base class's part only, as the pointers used below may still be null.
    if (!condition_panel)
        return;
    const int w = width();
    name_label->setGeometry(10, 20, 100, kRowHeight);
    name_entry->setGeometry(120, 20, w - 130, kRowHeight);
    presets_title->setGeometry(10, 50, w - 50, kRowHeight);
    const struct {
        ViewLabel* label;
        ViewCombobox2* combo;
    } rows[] = {{alpha_label, alpha_combo}, {no_alpha_label, no_alpha_combo}, {audio_label, audio_combo}};
    // The rows land at 80, 110 and 140. The last one ends at 165, above the conditions title at
    // 175.
    int y = 80;
    for (const auto& row : rows) {
        row.label->setGeometry(20, y, 180, kRowHeight);
        row.combo->setGeometry(210, y, w - 230, kRowHeight);
        row.combo->update_label_geometry();
        y += 30;
    }
    conditions_title->setGeometry(10, 175, w - 50, kRowHeight);
    conditions_list->setGeometry(10, 205, w - 20, 150);
    conditions_list->fit_content_width();
    conditions_list->update_geometry();
    layout_widgets_in_row({btn_add, btn_remove}, w - 20, 10, 365, 80, 10, false);
    // A button that does not fit with a 10 pixel margin is hidden, not cut off. In a dialog 600
    // wide the limit is 580, so a button of 80 pixels is shown up to x = 490.
    for (ViewBtnText* btn : {btn_add, btn_remove})
        btn->setVisible(btn->x() + btn->width() + 10 <= w - 20);
    condition_panel->setGeometry(15, 400, w - 30, 350);
    condition_panel->update_geometry();
}

// Call this after a change to the conditions or the selection. It always goes from the working
// copy to the widgets, so edits must be in the copy first or they are overwritten.
void DialogAddEditConditionalPreset::refresh()
{
    PresetConditionObj* selected = preset->get_selected_condition();
    if (selected) {
        condition_panel->show();
        condition_panel->load_condition(selected);
    } else {
        // With no condition selected there is nothing the fields could be written to.
        condition_panel->hide();
    }

    const qsizetype count = preset->conditions.size();
    // Rows are built anew only when their number changed. A click that just moves the selection
    // keeps the existing rows, so the row that sent the click is not replaced during its own
    // signal.
    if (count != conditions_list->get_items_count()) {
        QList<ViewItemLabelReorganisable*> rows;
        for (qsizetype i = 0; i < count; ++i) {
            auto* row = new ViewItemLabelReorganisable(nullptr, QRect(0, 0, width(), kConditionRowHeight));
            // The row's position as text, "2" for the third row, which a click hands back to find
            // the condition. It stays right after an addition or a removal, since a new count
            // rebuilds all the rows.
            row->uuid = QString::number(i);
            connect(row, &ViewItemReorganisable::ViewItemReorganisable_Clic, this,
                    &DialogAddEditConditionalPreset::ViewItemReorganisable_Clic);
            rows.append(row);
        }
        conditions_list->set_items(rows);
    }

    const qsizetype selected_index = preset->get_selected_condition_index();
    // The loop below indexes the list's rows by condition number, so a list of another length must
    // not reach it.
    if (conditions_list->get_items_count() != count) {
        kit::debug_line().noquote() << QString::asprintf("DEV ?? : Item txt replace view (%lu) != nb items (%lu)",
                                                static_cast<unsigned long>(conditions_list->get_items_count()),
                                                static_cast<unsigned long>(count));
        return;
    }
    // All rows are rewritten, not just the selected one, because the row selected before has to
    // lose its mark.
    for (qsizetype i = 0; i < count; ++i) {
        ViewItemLabelReorganisable* row = conditions_list->rows[i];
        row->selected = i == selected_index;
        row->set_name(preset->conditions[i]->get_summary());
        ViewItemReorganisable::set_row_color(row, static_cast<int>(i));
    }
    // The new summaries can be longer or shorter than the old ones, so the content width is fitted
    // again.
    conditions_list->fit_content_width();
    conditions_list->update_geometry();
}

// Gives null for a tag without a combo, such as those of the two buttons; the caller checks for
// it.
ViewCombobox2* DialogAddEditConditionalPreset::combo_of_tag(uint32_t tag) const
{
    switch (tag) {
    case kTagType:
        return condition_panel->type_combo;
    case kTagCompare:
        return condition_panel->compare_combo;
    case kTagPresetAlpha:
        return alpha_combo;
    case kTagPresetNoAlpha:
        return no_alpha_combo;
    case kTagPresetAudio:
        return audio_combo;
    default:
        return nullptr;
    }
}

void DialogAddEditConditionalPreset::close_popup()
{
    if (!popup)
        return;
    popup->hide();
    // This runs inside the popup's own signals, so deleting it at once would destroy the sender
    // while it is still executing. Clearing the pointer makes a second call do nothing.
    popup->deleteLater();
    popup = nullptr;
}

void DialogAddEditConditionalPreset::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource)
{
    // The member holds one popup, so an earlier one has to go before its pointer is overwritten.
    close_popup();
    popup = new ViewItemsSubMenu(this, QRect(0, 0, frameGeometry().width(), frameGeometry().height()), datasource);
    // The popup hands this tag back when an entry is chosen, which is how the choice finds its
    // combo.
    popup->senderTag = tag;
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuClose, this,
            &DialogAddEditConditionalPreset::viewItemsSubMenuClose);
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuCancel, this,
            &DialogAddEditConditionalPreset::viewItemsSubMenuCancel);
    popup->show();
    popup->raise();
}

// Expects the combo to hold the new entry already. The condition must take it over before
// refresh(), which would otherwise load the old type or mode back into the panel.
void DialogAddEditConditionalPreset::condition_kind_changed()
{
    condition_panel->update_visibility();
    if (PresetConditionObj* condition = preset->get_selected_condition())
        condition_panel->apply_to_condition(condition);
    refresh();
}

void DialogAddEditConditionalPreset::ViewCombobox2_ValueChanged(uint32_t tag)
{
    // The three preset combos need no action here, as their choice is read when the dialog is
    // accepted.
    if (tag == kTagType || tag == kTagCompare)
        condition_kind_changed();
}

void DialogAddEditConditionalPreset::viewItemsSubMenuCancel(QString, uint32_t)
{
    close_popup();
}

void DialogAddEditConditionalPreset::viewItemsSubMenuClose(QString, uint32_t tag, unsigned int index, unsigned int)
{
    if (ViewCombobox2* combo = combo_of_tag(tag)) {
        combo->set_index(static_cast<int32_t>(index));
        // Called directly, so that the condition is updated whether or not set_index emits a
        // change signal.
        if (tag == kTagType || tag == kTagCompare)
            condition_kind_changed();
    } else {
        kit::debug_line().noquote() << QString::asprintf("Unknown combobox sender tag : %lu", static_cast<unsigned long>(tag));
    }
    // Also reached for an unknown tag, so that the popup does not stay open over the dialog.
    close_popup();
}

// Any edited field rewrites the whole selected condition, and the refresh then updates its summary
// in the list as the user types.
void DialogAddEditConditionalPreset::ViewPresetConditionParams_ValueChanged()
{
    PresetConditionObj* condition = preset->get_selected_condition();
    if (!condition)
        return;
    condition_panel->apply_to_condition(condition);
    refresh();
}

// The plus button duplicates the selected condition instead of adding a blank one. An unknown tag
// returns before the refresh, since nothing has changed.
void DialogAddEditConditionalPreset::ViewBtnText_Clic(uint32_t tag, Qt::KeyboardModifiers)
{
    if (tag == kTagAdd) {
        kit::debug_line() << "ADD";
        preset->duplicate_selected_condition();
    } else if (tag == kTagRemove) {
        kit::debug_line() << "REMOVE";
        preset->remove_selected_condition();
    } else {
        kit::debug_line().noquote() << QString::asprintf("Unknown sender : %lu", static_cast<unsigned long>(tag));
        return;
    }
    refresh();
}

void DialogAddEditConditionalPreset::ViewScroll_ClicOutside_for_scroll()
{
    preset->unselect_all_conditions();
    refresh();
}

// The text is the position that refresh() gave the row. Nothing has to be saved before switching,
// because the condition being left received its edits as they were made.
void DialogAddEditConditionalPreset::ViewItemReorganisable_Clic(const QString& uuid)
{
    preset->select_condition_by_index_text(uuid);
    refresh();
}

// Cancelling never comes through here, so the name and preset choices then do not reach the copy.
// The base call is last so that the copy is complete before the dialog reports its acceptance.
void DialogAddEditConditionalPreset::close_dialog_ok()
{
    preset->name = name_entry->text();
    preset->preset_alpha = preset_name_of(alpha_combo);
    preset->preset_no_alpha = preset_name_of(no_alpha_combo);
    preset->preset_audio_only = preset_name_of(audio_combo);
    BaseDialog::close_dialog_ok();
}
