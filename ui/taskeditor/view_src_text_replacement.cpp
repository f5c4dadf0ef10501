/*
 * Edits the rules that rewrite the source name: an ordered list of find and replace pairs, plus
 * the space and upper case options. The view works on its own copies of the rules:
 * set_txt_replace_items copies them in, the click and edit slots change them, and
 * get_txt_replace_items hands them out. The selected flag inside each rule tells which one the
 * entry fields show and change. The setters only store values, so refresh_rows has to follow them
 * to bring rows, fields and visibility in line. User changes are announced through
 * DialogParamsRefresh_NeedPreviewRefresh.
 */
#include "ui/taskeditor/view_src_text_replacement.h"

#include "settings/naming_txt_replace.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_scroll.h"
#include "ui/kit/view_text_entry.h"
#include "ui/taskeditor/editor_common.h"

ViewSrcTextReplacement::ViewSrcTextReplacement(QWidget* parent, QRect rect, bool video_naming)
    : QWidget(parent), is_video_naming(video_naming)
{
    cb_replace = new ViewCheckbox(this, QRect(0, 0, 100, 25), "Src name text replacement", 10, 1);
    // Tags are unique only within one kind of control: 3 is both the upper case box and the "+"
    // button. This works because each kind reports to its own slot.
    cb_replace->senderTag = 1;
    cb_replace->setToolTip("When checked, rename [src_name] part of the target file");
    label_space = new ViewLabel(this, QRect(0, 30, 100, 25), "Space char :", 1);
    combo_space = make_combo(this, {"Keep", "Remove", "Replace by underscore"}, 0);
    cb_upper = new ViewCheckbox(this, QRect(0, 60, 100, 25), "Force Upper case", 10, 1);
    cb_upper->senderTag = 3;
    cb_upper->setToolTip("When checked, Src file name (after all find and replace steps, will be convert to upper "
                         "case");
    label_find_replace = new ViewLabel(this, QRect(0, 90, 100, 25), "Find and replace :", 1);
    label_multiple = new ViewLabel(this, QRect(0, 120, 100, 25), "Multiples values", 5);
    label_multiple->hide();
    list = new ViewScrollLabelList(this, QRect(0, 120, 100, 120));
    connect(list, &ViewScrollLabelList::ViewScroll_ClicOutside_for_scroll, this,
            &ViewSrcTextReplacement::ViewScroll_ClicOutside_for_scroll);
    auto make_btn = [this](const QString& text, uint32_t tag) {
        auto* btn = new ViewBtnText(this, QRect(0, 0, 80, 25), text);
        btn->set_default_colors();
        btn->senderTag = tag;
        connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &ViewSrcTextReplacement::ViewBtnText_Clic);
        return btn;
    };
    btn_add = make_btn("+", 3);
    btn_remove = make_btn("-", 4);
    btn_import = make_btn("Import", 5);
    btn_export = make_btn("Export", 6);
    btn_export->set_enabled(false);
    label_find = new ViewLabel(this, QRect(0, 275, 100, 25), "Find :", 1);
    entry_find = new ViewTextEntry(this, QRect(0, 0, 100, 25));
    entry_find->senderTag = 7;
    label_replace = new ViewLabel(this, QRect(0, 305, 100, 25), "Replace :", 1);
    entry_replace = new ViewTextEntry(this, QRect(0, 0, 100, 25));
    entry_replace->senderTag = 8;
    for (ViewTextEntry* entry : {entry_find, entry_replace}) {
        connect(entry, &ViewTextEntry::ViewTextEntry_EndEdit, this, &ViewSrcTextReplacement::ViewTextEntry_EndEdit);
        connect(entry, &ViewTextEntry::ViewTextEntry_Clic, this, &ViewSrcTextReplacement::ViewTextEntry_Clic);
    }
    cb_match_case = new ViewCheckbox(this, QRect(0, 335, 100, 25), "Match case", 10, 1);
    cb_match_case->senderTag = 2;
    for (ViewCheckbox* cb : {cb_replace, cb_upper, cb_match_case})
        connect(cb, &ViewCheckbox::ViewCheckboxDelegate, this, &ViewSrcTextReplacement::ViewCheckboxDelegate);
    // Comes after all children exist, since a resize leads to update_geometry, which touches every
    // one of them.
    setGeometry(rect);
    refresh_rows();
}

// Returns the first rule flagged as selected, or null. select_only keeps it to one at most.
SettingNamingSrcNameTxtReplace* ViewSrcTextReplacement::selected_rule() const
{
    for (SettingNamingSrcNameTxtReplace* rule : rules) {
        if (rule->selected)
            return rule;
    }
    return nullptr;
}

// Passing null clears the selection.
void ViewSrcTextReplacement::select_only(SettingNamingSrcNameTxtReplace* chosen)
{
    for (SettingNamingSrcNameTxtReplace* rule : rules)
        rule->selected = rule == chosen;
}

// deleteLater keeps the objects alive until control returns to the event loop, so code still
// running may read them. Pointers obtained earlier from get_txt_replace_items must not be kept
// beyond that.
void ViewSrcTextReplacement::clear_rules()
{
    for (SettingNamingSrcNameTxtReplace* rule : rules)
        rule->deleteLater();
    rules.clear();
}

// Also returns true when the value is mixed, so test mixed before using the result.
bool ViewSrcTextReplacement::get_enabled_txt_replace(bool& mixed) const
{
    mixed = cb_replace->is_multiple_values();
    return mixed || cb_replace->is_checked();
}

void ViewSrcTextReplacement::set_enabled_txt_replace(bool value, bool mixed)
{
    if (mixed)
        cb_replace->set_multiple_values();
    else
        cb_replace->set_checked(value);
}

bool ViewSrcTextReplacement::get_force_upper_case(bool& mixed) const
{
    mixed = cb_upper->is_multiple_values();
    return mixed || cb_upper->is_checked();
}

void ViewSrcTextReplacement::set_force_upper_case(bool value, bool mixed)
{
    if (mixed)
        cb_upper->set_multiple_values();
    else
        cb_upper->set_checked(value);
}

// A cleared combo gives a negative index and is reported as mixed. The 0 returned then equals
// "Keep", so only the flag tells them apart.
uint32_t ViewSrcTextReplacement::get_space_char_process(bool& mixed) const
{
    const int32_t index = combo_space->get_current_index();
    mixed = index < 0 || index > 2;
    return mixed ? 0 : uint32_t(index);
}

void ViewSrcTextReplacement::set_space_char_process(uint32_t value, bool mixed)
{
    if (mixed) {
        combo_space->clear_index();
        return;
    }
    // Any value other than 1 or 2 falls back to "Keep"; 5, for example, selects index 0.
    combo_space->set_index(value == 1 || value == 2 ? int32_t(value) : 0);
}

// Hands out the live rules, which the view still owns, not copies. In the mixed state the list is
// empty even if rules are held.
QList<SettingNamingSrcNameTxtReplace*> ViewSrcTextReplacement::get_txt_replace_items(bool& mixed) const
{
    mixed = multiple_values;
    if (mixed)
        return {};
    return rules;
}

// Replaces all rules with copies owned by this view and ends the mixed state. A list obtained from
// get_txt_replace_items can be passed back in, because the old rules are still readable during
// this call.
void ViewSrcTextReplacement::set_txt_replace_items(const QList<SettingNamingSrcNameTxtReplace*>& items)
{
    clear_rules();
    for (const SettingNamingSrcNameTxtReplace* rule : items)
        rules.append(new SettingNamingSrcNameTxtReplace(this, *rule));
    multiple_values = false;
    btn_export->set_enabled(!rules.isEmpty());
}

// Keeps the rules held so far but stops get_txt_replace_items from returning them.
void ViewSrcTextReplacement::set_multiple_values()
{
    multiple_values = true;
}

void ViewSrcTextReplacement::set_enabled(bool on)
{
    enabled = on;
    cb_replace->set_enabled(on);
    refresh_rows();
}

// Does nothing while disabled. Rows already on screen change only at the next refresh_rows.
void ViewSrcTextReplacement::reset()
{
    if (!enabled)
        return;
    cb_replace->set_checked(false);
    clear_rules();
}

// The last row starts at 335 and is 25 high, which with a margin of 5 makes 365. Folded, only the
// first check box and its margin remain, 30.
uint32_t ViewSrcTextReplacement::get_need_height() const
{
    return enabled && cb_replace->is_checked() ? 365 : 30;
}

// Brings the whole view in line with the rules and flags: rows first, then the edit fields of the
// selected rule, then what is enabled and what is visible.
void ViewSrcTextReplacement::refresh_rows()
{
    const bool e = enabled;
    const bool s = cb_replace->is_checked() || cb_replace->is_multiple_values();
    const bool m = multiple_values;
    if (s)
        label_multiple->setVisible(m);

    // Rows are rebuilt only when their number differs from that of the rules. A mere change of
    // selection, which starts in a row's own click signal, therefore leaves that row in place.
    if (list->get_items_count() != rules.size()) {
        QList<ViewItemLabelReorganisable*> rows;
        for (int i = 0; i < rules.size(); ++i) {
            auto* row = new ViewItemLabelReorganisable(list->content, QRect(0, 0, 100, 35));
            // The position in rules serves as the id; ViewItemReorganisable_Clic turns it back
            // into an index.
            row->uuid = QString::number(i);
            rows.append(row);
        }
        list->set_items(rows);
        // The loop further down indexes the rows by rule position, so it may only run when both
        // counts agree.
        if (list->get_items_count() != rules.size()) {
            editor_log(QString("DEV ?? : Item txt replace view (%1) != nb items (%2)")
                           .arg(list->get_items_count())
                           .arg(rules.size()));
            return;
        }
        // Only fresh rows are connected; reused ones would otherwise report each click several
        // times.
        for (ViewItemLabelReorganisable* row : rows)
            connect(row, &ViewItemReorganisable::ViewItemReorganisable_Clic, this,
                    &ViewSrcTextReplacement::ViewItemReorganisable_Clic);
    }
    for (int i = 0; i < rules.size(); ++i) {
        ViewItemLabelReorganisable* row = list->rows[i];
        row->selected = rules[i]->selected;
        row->set_name(rules[i]->get_description());
        ViewItemReorganisable::set_row_color(row, i);
    }
    list->fit_content_width();
    list->update_geometry();

    SettingNamingSrcNameTxtReplace* rule = selected_rule();
    // Overwrites the fields with the stored values, so typed text that has not yet reached the
    // rule is lost. Without a selection the old contents stay, but the fields are disabled below.
    if (rule) {
        entry_find->set_text(rule->find);
        entry_replace->set_text(rule->replace);
        cb_match_case->set_checked(rule->match_case);
    }
    const bool edit_on = rule && e;
    for (ViewLabel* label : {label_find, label_replace})
        label->set_enabled(edit_on);
    btn_remove->set_enabled(edit_on);
    entry_find->set_enabled(edit_on);
    entry_replace->set_enabled(edit_on);
    cb_match_case->set_enabled(edit_on);

    label_space->set_enabled(e);
    combo_space->set_enabled(e);
    cb_upper->set_enabled(e);
    label_find_replace->set_enabled(e);

    // The rule controls need the box ticked or mixed, a single set of rules and an enabled view.
    const bool hide_rules = !s || m || !e;
    for (QWidget* w : {static_cast<QWidget*>(list), static_cast<QWidget*>(label_find),
                       static_cast<QWidget*>(entry_find), static_cast<QWidget*>(label_replace),
                       static_cast<QWidget*>(entry_replace), static_cast<QWidget*>(cb_match_case),
                       static_cast<QWidget*>(btn_add), static_cast<QWidget*>(btn_remove),
                       static_cast<QWidget*>(btn_import), static_cast<QWidget*>(btn_export)})
        w->setVisible(!hide_rules);
    // Unlike the rule controls, the options are not hidden when the box is unticked. They start at
    // y 30, so a view given the folded height from get_need_height clips them.
    const bool hide_options = (s && m) || !e;
    for (QWidget* w : {static_cast<QWidget*>(label_space), static_cast<QWidget*>(combo_space),
                       static_cast<QWidget*>(cb_upper), static_cast<QWidget*>(label_find_replace)})
        w->setVisible(!hide_options);
}

void ViewSrcTextReplacement::update_geometry()
{
    const int w = width();
    cb_replace->setGeometry(0, 0, w, 25);
    label_space->setGeometry(0, 30, 100, 25);
    combo_space->setGeometry(105, 30, w - 105, 25);
    combo_space->update_label_geometry();
    cb_upper->setGeometry(0, 60, w, 25);
    label_find_replace->setGeometry(0, 90, w, 25);
    label_multiple->setGeometry(0, 120, w, 25);
    list->setGeometry(0, 120, w, 120);
    list->fit_content_width();
    list->update_geometry();
    // The row layout can change the visibility of the buttons, so the hidden state is noted and
    // restored. btn_add stands for all four, as refresh_rows switches them together. isHidden is
    // used because isVisible would also be false while a parent is not shown.
    const bool hidden = btn_add->isHidden();
    layout_widgets_in_row({btn_add, btn_remove, btn_import, btn_export}, w, 0, 245, 80, 5, true);
    if (hidden) {
        for (QWidget* b : {btn_add, btn_remove, btn_import, btn_export})
            b->hide();
    }
    label_find->setGeometry(0, 275, 100, 25);
    entry_find->setGeometry(105, 275, w - 105, 25);
    label_replace->setGeometry(0, 305, 100, 25);
    entry_replace->setGeometry(105, 305, w - 105, 25);
    cb_match_case->setGeometry(0, 335, w, 25);
    for (ViewCheckbox* cb : {cb_replace, cb_upper, cb_match_case})
        cb->update_label_geometry();
}

void ViewSrcTextReplacement::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

void ViewSrcTextReplacement::ViewItemReorganisable_Clic(const QString& uuidItem)
{
    bool ok = false;
    const uint32_t index = uuidItem.toUInt(&ok);
    if (!ok) {
        editor_log("Invalid UUID (can't be convert to uint : " + uuidItem);
        return;
    }
    // A number beyond the current rules is ignored without a log entry.
    if (index >= uint32_t(rules.size()))
        return;
    select_only(rules[int(index)]);
    refresh_rows();
}

// With nothing selected the edit fields are disabled, and "+" then copies the last rule.
void ViewSrcTextReplacement::ViewScroll_ClicOutside_for_scroll()
{
    select_only(nullptr);
    refresh_rows();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

// Tags 1 and 3 only announce the change, since their values are read from the boxes by the
// getters. Match case belongs to a rule, so it has to be written into the selected one first.
void ViewSrcTextReplacement::ViewCheckboxDelegate(uint32_t tag)
{
    switch (tag) {
    case 1:
        emit DialogParamsRefresh_NeedPreviewRefresh();
        break;
    case 3:
        editor_log(QString("Clic cb force upper case : %1").arg(int(cb_upper->is_checked())));
        emit DialogParamsRefresh_NeedPreviewRefresh();
        break;
    case 2:
        if (SettingNamingSrcNameTxtReplace* rule = selected_rule()) {
            rule->match_case = cb_match_case->is_checked();
            emit DialogParamsRefresh_NeedPreviewRefresh();
        } else {
            editor_log("DEV ?? : No selected txt replace item");
        }
        break;
    default:
        editor_log(QString("Unknown checkbox sender tag txt replacement : %1").arg(tag));
    }
}

void ViewSrcTextReplacement::ViewBtnText_Clic(uint32_t tag, Qt::KeyboardModifiers)
{
    switch (tag) {
    case 3: {
        // The new rule starts as a copy of the selected one, else of the last one, else blank. It
        // goes to the end: with A and B and A selected, the list becomes A, B, copy of A.
        SettingNamingSrcNameTxtReplace* model = selected_rule();
        if (!model && !rules.isEmpty())
            model = rules.last();
        auto* rule = model ? new SettingNamingSrcNameTxtReplace(this, *model) : new SettingNamingSrcNameTxtReplace(this);
        rules.append(rule);
        // Moves the selection to the new rule, whatever flag the copy or its model carried.
        select_only(rule);
        btn_export->set_enabled(true);
        refresh_rows();
        emit DialogParamsRefresh_NeedPreviewRefresh();
        break;
    }
    case 4: {
        SettingNamingSrcNameTxtReplace* rule = selected_rule();
        if (!rule) {
            editor_log("Can't delete item without selected item");
            return;
        }
        // Taken out of the list before its deletion is scheduled, so the refresh below no longer
        // sees it.
        rules.removeOne(rule);
        rule->deleteLater();
        // The last rule becomes selected: removing A from A, B, C selects C. Repeated clicks can
        // thus empty the list.
        select_only(rules.isEmpty() ? nullptr : rules.last());
        refresh_rows();
        emit DialogParamsRefresh_NeedPreviewRefresh();
        break;
    }
    case 5:
        // The flag lets one receiver serve several of these views and know which naming the click
        // concerns.
        emit ViewSrcTextReplacement_ClicImport(is_video_naming);
        break;
    case 6:
        emit ViewSrcTextReplacement_ClicExport(is_video_naming);
        break;
    default:
        editor_log(QString("Unknown btn text src txt replacement : %1").arg(tag));
    }
}

// Does nothing on purpose of a click; it only gives the constructor's connection a target, and
// text is taken over when editing ends.
void ViewSrcTextReplacement::ViewTextEntry_Clic(uint32_t, Qt::KeyboardModifiers)
{
}

// Writes the finished text into the selected rule; if the selection has gone by then, the text is
// logged as unassigned and dropped. The row keeps its old description until the next refresh_rows.
void ViewSrcTextReplacement::ViewTextEntry_EndEdit(uint32_t tag)
{
    if (tag != 7 && tag != 8) {
        editor_log(QString("Unknown entry sender tag txt replacement : %1").arg(tag));
        return;
    }
    SettingNamingSrcNameTxtReplace* rule = selected_rule();
    if (!rule) {
        editor_log("DEV ?? : No selected txt replace item");
        return;
    }
    // Other tags were turned away above, so the else branch can only mean tag 8.
    if (tag == 7)
        rule->find = entry_find->text();
    else
        rule->replace = entry_replace->text();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}
