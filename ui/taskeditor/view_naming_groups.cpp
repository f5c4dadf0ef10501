/*
 * Builds and lays out two naming forms, one for video outputs and one for audio outputs, and
 * reports edits through preview-refresh signals. Each form has a short layout, showing little more
 * than the resulting names, and a full one with the widgets of the rule; get_need_height and
 * update_geometry both choose between them, so their conditions have to agree. Values go in and
 * out through setters and getters with a `mixed` flag, which stands for multiple values instead of
 * one. The value setters only fill widgets, so update_geometry has to follow them: it places the
 * parts, shows or hides them and refreshes what is enabled.
 */
#include "ui/taskeditor/view_naming_groups.h"

#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_naming_widgets.h"
#include "ui/taskeditor/view_src_text_replacement.h"

namespace {

const char* const kVersioningTooltip =
    "If checked, extract versioning ('_v001', '-01', ' v01'...) from source name, and put it at the end";

// Both forms build the box here, so its text and tooltip stay the same in each.
ViewCheckbox* make_versioning_box(QWidget* parent)
{
    auto* cb = new ViewCheckbox(parent, QRect(0, 0, 100, 25), "Keep versioning at end", 5, 1);
    cb->setToolTip(kVersioningTooltip);
    return cb;
}

// Starts hidden because has_custom_path starts false; update_geometry shows it once a custom path
// is set. Tag 1 is the value both ViewBtnText_Clic slots test, so changing it here alone would
// leave the button without effect.
ViewBtnText* make_reset_custom(QWidget* parent)
{
    auto* btn = new ViewBtnText(parent, QRect(0, 0, 150, 25), "Reset custom name");
    btn->set_default_colors();
    btn->senderTag = 1;
    btn->hide();
    return btn;
}

// The checked state is returned even when `mixed` comes back true, so test `mixed` before using
// the result.
bool checkbox_value(const ViewCheckbox* cb, bool& mixed)
{
    mixed = cb->is_multiple_values();
    return cb->is_checked();
}

// `value` is ignored when `mixed` is true: the box then takes its multiple-values state.
void set_checkbox_value(ViewCheckbox* cb, bool value, bool mixed)
{
    if (mixed)
        cb->set_multiple_values();
    else
        cb->set_checked(value);
}

// With `mixed` true the text is empty, because the mask reports multiple values only while its
// entry is empty. An empty text with `mixed` false is a real, empty mask.
QString mask_text(const ViewNamingMaskParams* mask, bool& mixed)
{
    mixed = mask->is_multiple_values();
    return mask->get_text();
}

// Setting a text drops the multiple-values mark, so an empty string set with `mixed` false reads
// back as empty and not as mixed.
void set_mask_text(ViewNamingMaskParams* mask, const QString& text, bool mixed)
{
    if (mixed)
        mask->set_multiple_values();
    else
        mask->set_text(text);
}

} // namespace

// Video

ViewVideoNamingParams::ViewVideoNamingParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 200), "Naming")
{
    target_folder = new ViewNamingTargetFolder(content);
    // The tags 9, 10 and 11 differ from the audio form's 102 to 105, so a receiver of both forms'
    // combos can tell them apart by tag alone.
    target_folder->combo_folder_mode->senderTag = 9;
    target_folder->combo_hierarchy->senderTag = 10;
    // Labels and tokens pair up by position: the button at index 2, "Codec", inserts "[codec]".
    // The two lists need equal lengths, or the mask logs an error and creates no buttons.
    mask = new ViewNamingMaskParams(
        content, QRect(0, 0, 100, 100),
        {"Source name", "Resolution", "Codec", "Chunks", "Channel count", "Date", "Hour", "Crop name", "Crop origin",
         "Crop index"},
        {"[src_name]", "[width]x[height]", "[codec]", "[chunks]", "[ch_count]", "[YYYY][MM][DD]", "[hh]_[mm]",
         "[crop_name]", "[crop_x]_[crop_y]", "[crop_index]"},
        110);
    // Tooltips follow the same order as the ten buttons, so a new token needs an entry at the same
    // position in all three lists. A button left without one keeps its generic tooltip, and a
    // surplus one is only logged.
    mask->set_tooltips({"Input basename", "Target file resolution", "Target codec", "Number of HAP chunks",
                        "Number of audio channels", "Date when input file have been add to the renderqueue",
                        "Hour when input file have been add to the renderqueue",
                        "Name of the crop zone. Set only in multicrop mode, empty otherwise", "crop origin X and Y",
                        "Index of the crop zone (first index is 1). Set only in multicrop mode, empty otherwise"});
    txt_replace = new ViewSrcTextReplacement(content, QRect(0, 0, 100, 365), true);
    txt_replace->combo_space->senderTag = 11;
    cb_keep_versioning = make_versioning_box(content);
    connect(cb_keep_versioning, &ViewCheckbox::ViewCheckboxDelegate, this,
            &ViewVideoNamingParams::ViewCheckboxDelegate);
    results = new ViewNamingResults(content, QRect(0, 0, 100, 30));
    btn_reset_custom = make_reset_custom(content);
    connect(btn_reset_custom, &ViewBtnText::ViewBtnText_Clic, this, &ViewVideoNamingParams::ViewBtnText_Clic);
}

// `w` is the full width of the form. The mask is measured with w - 25, the width update_geometry
// gives it, because its buttons wrap by width. With heights of 90, 205 and 300 for the three rule
// parts and 120 for the results, the full layout asks for 595 + 125 + 120 = 840, while the results
// end at 595 + 65 + 120 = 780.
int ViewVideoNamingParams::get_need_height(int w)
{
    const int n = int(results->get_need_height());
    // In the short layout the results start at 35, so 40 + n leaves 5 below them.
    if (has_custom_path)
        return 40 + n;
    return int(target_folder->get_need_height()) + int(mask->get_need_height(w - 25)) +
           int(txt_replace->get_need_height()) + 125 + n;
}

// The signal comes last, when every widget already holds its default, so a listener never reads a
// half-reset rule. has_custom_path stays as it is; that state has its own button and signal.
void ViewVideoNamingParams::reset()
{
    target_folder->reset();
    mask->set_text("[src_name]_[codec]");
    txt_replace->reset();
    cb_keep_versioning->set_checked(false);
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

// The base class goes first because the children take their state from is_enabled().
void ViewVideoNamingParams::set_enabled(bool enabled)
{
    ViewClosableParams::set_enabled(enabled);
    refresh_children_enabled();
}

// update_geometry ends here as well. target_folder->set_enabled reruns its refresh_state, so its
// rows catch up with a folder mode that was set while the form was being filled.
void ViewVideoNamingParams::refresh_children_enabled()
{
    const bool e = is_enabled();
    target_folder->set_enabled(e);
    mask->set_enabled(e);
    btn_reset_custom->set_enabled(e);
    txt_replace->set_enabled(e);
    cb_keep_versioning->set_enabled(e);
    results->set_enabled(e);
}

void ViewVideoNamingParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    const int a = w - 25;
    const int n = int(results->get_need_height());
    if (has_custom_path) {
        btn_reset->hide();
        for (QWidget* c : {static_cast<QWidget*>(target_folder), static_cast<QWidget*>(mask),
                           static_cast<QWidget*>(txt_replace), static_cast<QWidget*>(cb_keep_versioning)})
            c->hide();
        btn_reset_custom->setGeometry(10, 5, btn_reset_custom->width(), 25);
        btn_reset_custom->show();
        results->setGeometry(10, 35, a, n);
    } else {
        const int f = int(target_folder->get_need_height());
        // Has to be the width the mask is about to get: another one could wrap the buttons into a
        // different number of rows and make the parts overlap.
        const int m = int(mask->get_need_height(w - 25));
        const int r = int(txt_replace->get_need_height());
        for (QWidget* c : {static_cast<QWidget*>(target_folder), static_cast<QWidget*>(mask),
                           static_cast<QWidget*>(txt_replace), static_cast<QWidget*>(cb_keep_versioning)})
            c->show();
        target_folder->setGeometry(10, 5, a, f);
        // Qt sends a resize event only when the size changes, so the explicit call is what updates
        // the inner layout when the size stays the same.
        target_folder->update_geometry();
        mask->setGeometry(10, f + 10, a, m);
        mask->update_geometry();
        txt_replace->setGeometry(10, f + m + 20, a, r);
        txt_replace->update_geometry();
        txt_replace->refresh_rows();
        // With f = 90, m = 205 and r = 300 the box goes to y = 625 and the results to y = 660.
        cb_keep_versioning->setGeometry(10, f + m + r + 30, a, 25);
        btn_reset_custom->hide();
        results->setGeometry(10, f + m + r + 65, a, n);
    }
    results->update_geometry();
    refresh_children_enabled();
}

QString ViewVideoNamingParams::get_naming_mask(bool& mixed) const
{
    return mask_text(mask, mixed);
}

void ViewVideoNamingParams::set_naming_mask(const QString& text, bool mixed)
{
    set_mask_text(mask, text, mixed);
}

bool ViewVideoNamingParams::get_keep_versioning_at_end(bool& mixed) const
{
    return checkbox_value(cb_keep_versioning, mixed);
}

void ViewVideoNamingParams::set_keep_versioning_at_end(bool value, bool mixed)
{
    set_checkbox_value(cb_keep_versioning, value, mixed);
}

// Lays out at once because the flag swaps the whole set of visible parts. The result of
// get_need_height changes with it, so the height of the form has to be set anew.
void ViewVideoNamingParams::set_has_custom_path(bool has)
{
    has_custom_path = has;
    update_geometry();
}

// Only fills the labels. The number of names changes the height of the results, and newly created
// labels have no position yet, so update_geometry has to run afterwards.
void ViewVideoNamingParams::set_names(const QStringList& names)
{
    results->set_names(names);
}

// Only passes the request on. has_custom_path is not cleared here, so the short layout stays until
// set_has_custom_path(false) is called.
void ViewVideoNamingParams::ViewBtnText_Clic(uint32_t tag, Qt::KeyboardModifiers)
{
    if (tag == 1)
        emit ViewVideoNamingParams_reset_custom_name();
}

void ViewVideoNamingParams::ViewCheckboxDelegate(uint32_t)
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

// Audio

ViewAudioNamingParams::ViewAudioNamingParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 200), "Naming")
{
    cb_use_video_name = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Use video hap name", 5, 1);
    // Goes to act_ui and not to ViewCheckboxDelegate like the versioning box, because this box
    // also decides which other widgets are enabled.
    connect(cb_use_video_name, &ViewCheckbox::act_mouse_clic, this, &ViewAudioNamingParams::act_ui);
    target_folder = new ViewNamingTargetFolder(content);
    target_folder->combo_folder_mode->senderTag = 102;
    target_folder->combo_hierarchy->senderTag = 103;
    mask = new ViewNamingMaskParams(content, QRect(0, 0, 100, 100), {"Source name", "Channel count", "Date", "Hour"},
                                    {"[src_name]", "[ch_count]", "[YYYY][MM][DD]", "[hh]_[mm]"}, 110);
    txt_replace = new ViewSrcTextReplacement(content, QRect(0, 0, 100, 365), false);
    txt_replace->combo_space->senderTag = 104;
    label_suffix = make_param_label(content, "Suffix wav");
    combo_suffix = make_combo(content, {"Channel name", "Channel num"}, 0, 105);
    combo_suffix->setToolTip("Set suffix add to each mono wav files");
    cb_keep_versioning = make_versioning_box(content);
    connect(cb_keep_versioning, &ViewCheckbox::ViewCheckboxDelegate, this,
            &ViewAudioNamingParams::ViewCheckboxDelegate);
    results = new ViewNamingResults(this, QRect(0, 0, 100, 30));
    btn_reset_custom = make_reset_custom(content);
    connect(btn_reset_custom, &ViewBtnText::ViewBtnText_Clic, this, &ViewAudioNamingParams::ViewBtnText_Clic);
}

// A checked video-name box needs the same height as a custom path: both layouts show one 25-high
// line, the box or the reset button, with the results starting at 60.
int ViewAudioNamingParams::get_need_height(int w)
{
    const int n = int(results->get_need_height());
    if (has_custom_path || cb_use_video_name->is_checked())
        return 40 + n + 10;
    return int(target_folder->get_need_height()) + int(mask->get_need_height(w - 25)) +
           int(txt_replace->get_need_height()) + 125 + n + 10;
}

// Checking the video-name box makes refresh_state disable the rule widgets. The defaults set here
// are still needed: they are the rule the user starts from after unchecking the box.
void ViewAudioNamingParams::reset()
{
    cb_use_video_name->set_checked(true);
    target_folder->reset();
    mask->set_text("[src_name]");
    txt_replace->reset();
    combo_suffix->set_to_default_value();
    cb_keep_versioning->set_checked(false);
    refresh_state();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewAudioNamingParams::set_enabled(bool enabled)
{
    ViewClosableParams::set_enabled(enabled);
    refresh_state();
}

// The rule widgets need the form enabled and the video name not in use. The suffix pair depends on
// multi_mono instead, whatever the box says, and the box, the reset button and the results follow
// the form alone. Run it after changing the box or multi_mono, as their setters do not.
void ViewAudioNamingParams::refresh_state()
{
    const bool e = is_enabled();
    const bool use_video = cb_use_video_name->is_checked();
    cb_use_video_name->set_enabled(e);
    const bool rule_on = e && !use_video;
    target_folder->set_enabled(rule_on);
    mask->set_enabled(rule_on);
    txt_replace->set_enabled(rule_on);
    cb_keep_versioning->set_enabled(rule_on);
    label_suffix->set_enabled(e && multi_mono);
    combo_suffix->set_enabled(e && multi_mono);
    btn_reset_custom->set_enabled(e);
    results->set_enabled(e);
}

// There are three layouts: custom path, video name in use, and full rule. The custom path is
// tested first, so it wins over a checked box and hides the box too.
void ViewAudioNamingParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    const int a = w - 25;
    const int n = int(results->get_need_height());
    // One list serves both hiding and showing. A new rule widget has to be added here, or it would
    // stay visible in the short layouts.
    QWidget* const rule_parts[] = {target_folder, mask, label_suffix, combo_suffix, txt_replace, cb_keep_versioning};
    if (has_custom_path) {
        btn_reset->hide();
        cb_use_video_name->hide();
        for (QWidget* c : rule_parts)
            c->hide();
        btn_reset_custom->setGeometry(10, 5, btn_reset_custom->width(), 25);
        btn_reset_custom->show();
        results->setGeometry(10, 60, a, n);
    } else {
        cb_use_video_name->setGeometry(5, 5, a, 25);
        cb_use_video_name->show();
        btn_reset_custom->hide();
        if (cb_use_video_name->is_checked()) {
            for (QWidget* c : rule_parts)
                c->hide();
            results->setGeometry(10, 60, a, n);
        } else {
            for (QWidget* c : rule_parts)
                c->show();
            const int f = int(target_folder->get_need_height());
            const int m = int(mask->get_need_height(w - 25));
            const int r = int(txt_replace->get_need_height());
            target_folder->setGeometry(10, 35, a, f);
            target_folder->update_geometry();
            mask->setGeometry(10, f + 40, a, m);
            mask->update_geometry();
            // The suffix line sits between the mask and the replacement part, which the video form
            // places directly below the mask. With f = 90 and m = 85 the suffix goes to y = 220
            // and the replacement part to y = 260.
            label_suffix->setGeometry(10, f + m + 45, 90, 25);
            combo_suffix->setGeometry(105, f + m + 45, w - 120, 25);
            combo_suffix->update_label_geometry();
            txt_replace->setGeometry(10, f + m + 85, a, r);
            txt_replace->update_geometry();
            txt_replace->refresh_rows();
            cb_keep_versioning->setGeometry(10, f + m + r + 95, a, 25);
            results->setGeometry(10, f + m + r + 155, a, n);
        }
    }
    results->update_geometry();
    // Runs last so that a multi_mono or video-name value set since the previous layout also takes
    // effect on the enabled state.
    refresh_state();
}

QString ViewAudioNamingParams::get_naming_mask(bool& mixed) const
{
    return mask_text(mask, mixed);
}

void ViewAudioNamingParams::set_naming_mask(const QString& text, bool mixed)
{
    set_mask_text(mask, text, mixed);
}

bool ViewAudioNamingParams::get_keep_versioning_at_end(bool& mixed) const
{
    return checkbox_value(cb_keep_versioning, mixed);
}

void ViewAudioNamingParams::set_keep_versioning_at_end(bool value, bool mixed)
{
    set_checkbox_value(cb_keep_versioning, value, mixed);
}

bool ViewAudioNamingParams::get_use_video_hap_name(bool& mixed) const
{
    return checkbox_value(cb_use_video_name, mixed);
}

// Sets the box and nothing else; the enabled and visible parts follow at the next update_geometry.
void ViewAudioNamingParams::set_use_video_hap_name(bool value, bool mixed)
{
    set_checkbox_value(cb_use_video_name, value, mixed);
}

void ViewAudioNamingParams::set_has_custom_path(bool has)
{
    has_custom_path = has;
    update_geometry();
}

void ViewAudioNamingParams::set_names(const QStringList& names)
{
    results->set_names(names);
}

void ViewAudioNamingParams::ViewBtnText_Clic(uint32_t tag, Qt::KeyboardModifiers)
{
    if (tag == 1)
        emit ViewAudioNamingParams_reset_custom_name();
}

void ViewAudioNamingParams::ViewCheckboxDelegate(uint32_t)
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

// The state is refreshed before the signal, so listeners find widgets that match the box.
// Visibility is left alone here: the rule parts appear or vanish in update_geometry.
void ViewAudioNamingParams::act_ui()
{
    refresh_state();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}
