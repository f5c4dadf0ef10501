/*
 * Implements three building blocks of a naming form: an output-name entry with buttons that insert
 * tokens, a display of the resulting folder and names, and a target-folder choice with its
 * options. Each one computes its needed height apart from its layout, so the numbers in
 * get_need_height and update_geometry have to change together. Multiple values are held as a
 * widget state, such as a flag with an empty entry or a combo index outside the choices, and the
 * getters turn that state back into `mixed`.
 */
#include "ui/taskeditor/view_naming_widgets.h"

#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_text_entry.h"
#include "ui/taskeditor/editor_common.h"

namespace {
// The rows below the chooser are placed from this height: with 45 the hierarchy row is at 80 and
// the count row at 110, ending at 135. get_need_height returns fixed numbers, 150 and 90, so a
// larger value here needs them raised too.
constexpr int kChooserHeight = 45;
} // namespace

// Mask

ViewNamingMaskParams::ViewNamingMaskParams(QWidget* parent, QRect rect, const QStringList& labels,
                                           const QStringList& token_list, uint32_t width)
    : QWidget(parent), button_width(width)
{
    title = new ViewLabel(this, QRect(0, 0, 100, 25), "Output name", 1);
    entry = new ViewTextEntry(this, QRect(0, 0, 100, 25));
    connect(entry, &ViewTextEntry::end_text_edit, this, &ViewNamingMaskParams::end_text_edit);
    // A click finds its token by the button's index, so lists of different lengths cannot be
    // paired. The title and entry exist by then, but `tokens` and `buttons` stay empty.
    if (labels.size() != token_list.size()) {
        editor_log(QString("ERR : Invalid naming mask arr length (%1 ; %2)").arg(labels.size()).arg(token_list.size()));
        return;
    }
    tokens = token_list;
    for (int i = 0; i < labels.size(); ++i) {
        auto* btn = new ViewBtnText(this, QRect(0, 0, int(button_width), 25), labels[i]);
        btn->set_default_colors();
        btn->setToolTip("Add mask to output name");
        // The tag is the index into `tokens`, which ViewBtnText_Clic relies on.
        btn->senderTag = uint32_t(i);
        connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &ViewNamingMaskParams::ViewBtnText_Clic);
        buttons.append(btn);
    }
    setGeometry(rect);
}

// Matches tooltips to buttons by position. Fewer tooltips than buttons is fine: the remaining
// buttons keep the generic text from the constructor.
void ViewNamingMaskParams::set_tooltips(const QStringList& tooltips)
{
    for (int i = 0; i < tooltips.size(); ++i) {
        if (i < buttons.size())
            buttons[i]->setToolTip(tooltips[i]);
        else
            editor_log(QString("DEV !! : More tooltip (%1) in naming mask params than buttons (%2)")
                           .arg(tooltips.size())
                           .arg(buttons.size()));
    }
}

QString ViewNamingMaskParams::get_text() const
{
    return entry->text();
}

// The flag alone is not enough: as soon as the user types something the text counts as a real
// value. If the typed text is deleted again while the flag is still set, the mask is back to
// multiple values.
bool ViewNamingMaskParams::is_multiple_values() const
{
    return multiple_values && entry->text().isEmpty();
}

void ViewNamingMaskParams::set_text(const QString& text)
{
    multiple_values = false;
    entry->set_text(text);
}

void ViewNamingMaskParams::set_multiple_values()
{
    multiple_values = true;
    entry->set_text(QString());
}

void ViewNamingMaskParams::set_enabled(bool on)
{
    enabled = on;
    title->set_enabled(on);
    entry->set_enabled(on);
    for (ViewBtnText* btn : buttons)
        btn->set_enabled(on);
}

// Counts the button rows by the same wrapping rule as update_geometry, 5 apart, without touching a
// widget. With w = 300 and 110-wide buttons, 190 is left after the first, 75 after the second, and
// the third would need 35 more, so two fit in a row. Ten buttons give 5 rows and 5 * 30 + 55 =
// 205, exactly where the last row ends (y = 180 plus 25).
uint32_t ViewNamingMaskParams::get_need_height(int w) const
{
    const int b = int(button_width);
    int rows = 0;
    // When not even one button fits, no row is counted and update_geometry hides the buttons,
    // leaving the 55 of title and entry.
    if (w >= b) {
        rows = 1;
        int r = w;
        for (int i = 0; i < buttons.size(); ++i) {
            r -= b;
            if (r < 0) {
                ++rows;
                r = w - b - 5;
            } else {
                r -= 5;
            }
        }
    }
    return uint32_t(rows * 30 + 55);
}

void ViewNamingMaskParams::ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers)
{
    if (senderTag >= uint32_t(tokens.size())) {
        editor_log(QString("ERR : Invalid btn tag : %1").arg(senderTag));
        return;
    }
    // Dropping the flag makes the inserted token a value of its own; if the user later empties the
    // entry, that counts as an empty mask and no longer as multiple values.
    multiple_values = false;
    QString text = tokens[int(senderTag)];
    // A separator is added only when appending to existing text: "[src_name]" followed by a click
    // on "Codec" gives "[src_name]_[codec]". With a saved selection, or the cursor at the start or
    // inside the text, the token goes in as it is.
    if (entry->saved_selection_start() == -1 && entry->cursorPosition() > 0 && entry->is_cursor_at_end())
        text = QString("_%1").arg(text);
    // Comes after the test above, which reads the saved selection, and before the insertion, so
    // that the token goes to the place the user had selected.
    entry->restore_selection();
    entry->insert_text(text);
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewNamingMaskParams::act_btn_mask()
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewNamingMaskParams::end_text_edit(uint32_t)
{
    entry->clear_focus();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewNamingMaskParams::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// Also called directly by the naming forms, since a resize event does not come when the size is
// unchanged.
void ViewNamingMaskParams::update_geometry()
{
    const int w = width();
    const int b = int(button_width);
    title->setGeometry(0, 0, w, 25);
    entry->setGeometry(0, 30, w, 25);
    int x = 0;
    int y = 60;
    for (ViewBtnText* btn : buttons) {
        // x is where the button would start, so it wraps when its right edge would pass the width.
        // A button that ends exactly at the edge still fits.
        if (x + b > w) {
            x = 0;
            y += 30;
        }
        btn->setGeometry(x, y, b, 25);
        btn->setVisible(w >= b);
        x += b + 5;
    }
}

// Results

ViewNamingResults::ViewNamingResults(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    label_multiple = new ViewLabel(this, QRect(0, 0, 100, 25), "Multiples tasks selected", 5);
    folder_title = new ViewLabel(this, QRect(0, 0, 100, 25), "Target folder path : ", 1);
    folder_label = new ViewLabel(this, QRect(0, 0, 100, 25), QString(), 5);
    names_title = new ViewLabel(this, QRect(0, 0, 100, 25), "Target file name(s) : ", 1);
    setGeometry(rect);
}

void ViewNamingResults::set_folder(const QString& folder)
{
    folder_label->set_text(folder);
}

// An empty list leaves the old labels and their texts alone; name_count = 0 is what makes
// update_geometry hide them.
void ViewNamingResults::set_names(const QStringList& names)
{
    name_count = int32_t(names.size());
    if (names.isEmpty())
        return;
    // Labels are added but never removed: going from five names to two keeps five labels, and
    // update_geometry hides the last three.
    while (name_labels.size() < names.size())
        name_labels.append(new ViewLabel(this, QRect(0, 0, 100, 25), "tempName.mov", 5));
    if (name_labels.size() < names.size()) {
        editor_log("DEV !! : Fail to create enough label pvw hap name");
        name_count = int32_t(name_labels.size());
    }
    for (int j = 0; j < name_count; ++j)
        name_labels[j]->set_text(names[j]);
}

// Without details only one line is shown, ending at 30. Otherwise the names start at 95, 30 apart
// and 25 high: three names give 180, where the third label ends (155 + 25).
uint32_t ViewNamingResults::get_need_height() const
{
    if (multiple_tasks || name_count == 0)
        return 30;
    return uint32_t(name_count * 30 + 90);
}

// Applies the effect of multiple_tasks and name_count, so run it after changing either. With no
// names and a single task, no label is visible at all.
void ViewNamingResults::update_geometry()
{
    const int lw = width() - 25;
    const bool details = name_count != 0 && !multiple_tasks;
    folder_title->setGeometry(10, 5, lw, 25);
    folder_label->setGeometry(10, 35, lw, 25);
    names_title->setGeometry(10, 65, lw, 25);
    folder_title->setVisible(details);
    folder_label->setVisible(details);
    names_title->setVisible(details);
    label_multiple->setGeometry(10, 5, lw, 25);
    label_multiple->setVisible(multiple_tasks);
    for (int j = 0; j < name_labels.size(); ++j) {
        name_labels[j]->setGeometry(10, 95 + 30 * j, lw, 25);
        name_labels[j]->setVisible(details && j < name_count);
    }
}

void ViewNamingResults::set_enabled(bool on)
{
    for (ViewLabel* label : {label_multiple, folder_title, folder_label, names_title})
        label->set_enabled(on);
    for (ViewLabel* label : name_labels)
        label->set_enabled(on);
}

// Target folder

ViewNamingTargetFolder::ViewNamingTargetFolder(QWidget* parent)
    : QWidget(parent)
{
    title = new ViewLabel(this, QRect(0, 0, 100, 25), "Target folder", 1);
    combo_folder_mode = make_combo(this, {"Same as source", "Custom"}, 0);
    chooser = new ViewChooseFolder(this, QRect(0, 30, 100, kChooserHeight), "Custom folder");
    label_hierarchy = new ViewLabel(this, QRect(0, 0, 150, 25), "Keep folder(s) hierarchy :", 1);
    combo_hierarchy = make_combo(this, {"No", "Keep parent folder(s)", "Ignore root folder(s)"}, 0);
    label_count = new ViewLabel(this, QRect(0, 0, 150, 25), "Folder(s) count : ", 1);
    spin_count = new ViewSpinBoxIntEval(this, QRect(0, 0, 150, 25), 0, 0, 999);
    spin_count->senderTag = 1;
    connect(spin_count, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed, this,
            &ViewNamingTargetFolder::ViewSpinboxIntEval_Changed);
    refresh_state();
}

// An index that is neither 0 nor 1 means multiple values. The 0 returned then is only a
// placeholder, so test `mixed` first.
uint32_t ViewNamingTargetFolder::get_folder_mode(bool& mixed) const
{
    const int32_t index = combo_folder_mode->get_current_index();
    mixed = index != 0 && index != 1;
    return mixed ? 0 : uint32_t(index);
}

uint32_t ViewNamingTargetFolder::get_keep_folder_hierarchy_mode(bool& mixed) const
{
    const int32_t index = combo_hierarchy->get_current_index();
    mixed = index < 0 || index > 2;
    return mixed ? 0 : uint32_t(index);
}

int32_t ViewNamingTargetFolder::get_nb_src_folders(bool& mixed) const
{
    mixed = spin_count->is_multiple_values();
    return spin_count->get_value();
}

QString ViewNamingTargetFolder::get_custom_folder(bool& mixed) const
{
    mixed = chooser->is_multiple_values();
    return chooser->get_folder();
}

// Clearing the index is what get_folder_mode later reads back as mixed. The dependent rows are not
// updated here; they follow at the next refresh_state, which set_enabled also runs.
void ViewNamingTargetFolder::set_folder_mode(uint32_t value, bool mixed)
{
    if (mixed) {
        combo_folder_mode->clear_index();
        combo_folder_mode->refresh_label();
        return;
    }
    if (value > 1) {
        editor_log(QString("Unknown folder mode : %1").arg(value));
        value = 0;
    }
    combo_folder_mode->set_index(int32_t(value));
}

void ViewNamingTargetFolder::set_keep_folder_hierarchy_mode(uint32_t value, bool mixed)
{
    if (mixed) {
        combo_hierarchy->clear_index();
        combo_hierarchy->refresh_label();
        return;
    }
    // Any value other than 1 or 2 becomes 0, "No", without the log line that set_folder_mode
    // writes.
    combo_hierarchy->set_index(value == 1 || value == 2 ? int32_t(value) : 0);
}

void ViewNamingTargetFolder::set_nb_src_folders(int32_t value, bool mixed)
{
    if (mixed)
        spin_count->set_multiple_values();
    else
        spin_count->set_value(value);
}

void ViewNamingTargetFolder::set_custom_folder(const QString& folder, bool mixed)
{
    if (mixed)
        chooser->set_multiple_values();
    else
        chooser->set_folder(folder);
}

// Unlike set_folder_mode, this rejects an index out of range and keeps the current choice, and it
// updates the dependent rows at once.
void ViewNamingTargetFolder::select_folder_mode(int32_t index)
{
    if (index < 0 || index >= 2) {
        editor_log("Invalid target folder mode");
        return;
    }
    combo_folder_mode->set_index(index);
    refresh_state();
}

void ViewNamingTargetFolder::set_enabled(bool on)
{
    enabled = on;
    refresh_state();
}

void ViewNamingTargetFolder::reset()
{
    combo_folder_mode->set_to_default_value();
    chooser->set_folder(QString());
    combo_hierarchy->set_to_default_value();
    spin_count->set_value(0);
    refresh_state();
}

// Only "Custom" shows the two hierarchy rows, so multiple values get the same 90 as "Same as
// source". The caller has to ask again after a mode change.
uint32_t ViewNamingTargetFolder::get_need_height() const
{
    return combo_folder_mode->get_current_index() == 1 ? 150 : 90;
}

// Derives everything from the combos and `enabled`, so it can run at any time and repeatedly. The
// hierarchy and count rows are visible only in custom mode, the same condition get_need_height
// uses for the extra space.
void ViewNamingTargetFolder::refresh_state()
{
    const int32_t folder_mode = combo_folder_mode->get_current_index();
    const bool custom = folder_mode == 1;
    const int32_t hierarchy = combo_hierarchy->get_current_index();
    title->set_enabled(enabled);
    combo_folder_mode->set_enabled(enabled);
    // Tests for "not 0" and not for custom, so with multiple values the chooser stays usable
    // although the hierarchy rows are hidden.
    chooser->set_enabled(enabled && folder_mode != 0);
    label_hierarchy->set_enabled(enabled);
    combo_hierarchy->set_enabled(enabled);
    // The count matters only with a hierarchy choice of 1 or 2; with "No" or multiple values it is
    // visible but disabled.
    const bool count_on = enabled && custom && (hierarchy == 1 || hierarchy == 2);
    label_count->set_enabled(count_on);
    spin_count->set_enabled(count_on);
    for (QWidget* w : {static_cast<QWidget*>(label_hierarchy), static_cast<QWidget*>(combo_hierarchy),
                       static_cast<QWidget*>(label_count), static_cast<QWidget*>(spin_count)})
        w->setVisible(custom);
    chooser->show();
}

void ViewNamingTargetFolder::ViewSpinboxIntEval_Changed(uint32_t, int32_t)
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewNamingTargetFolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

void ViewNamingTargetFolder::update_geometry()
{
    const int w = width();
    const int h = kChooserHeight;
    title->setGeometry(0, 0, 100, 25);
    combo_folder_mode->setGeometry(105, 0, w - 105, 25);
    chooser->setGeometry(0, 30, w, h);
    label_hierarchy->setGeometry(0, h + 35, 150, 25);
    combo_hierarchy->setGeometry(155, h + 35, w - 155, 25);
    label_count->setGeometry(0, h + 65, 150, 25);
    spin_count->setGeometry(155, h + 65, 150, 25);
    combo_folder_mode->update_label_geometry();
    combo_hierarchy->update_label_geometry();
    chooser->update_geometry();
    spin_count->update_geometry();
}
