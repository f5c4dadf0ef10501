/*
 * Runs the scale group: a mode, a target size, a ratio link, a quality and a stretch option.
 * Custom sizes and screen sizes use two pairs of boxes at the same position, and update_controls
 * shows the pair that fits the mode. While the link is active, editing one custom dimension
 * recomputes the other from the source ratio before the preview signal goes out. A crop choice can
 * switch scaling off, which hides nearly everything except quality and the information line.
 * Setters do not refresh the dependent controls, so update_controls must follow a mode change.
 */
#include "ui/taskeditor/view_video_scale_params.h"

#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_line_info.h"

#include <cmath>

ViewVideoScaleParams::ViewVideoScaleParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 255), "Scale")
{
    label_mode = make_param_label(content, "Mode");
    combo_mode = make_combo(content,
                            {"Match source", "Custom", "Fit to screen", "Fit to screen width", "Fit to screen height",
                             "Half resolution", "Third resolution", "Quarter resolution"},
                            0, 6);
    label_width = make_param_label(content, "Width");
    spin_width = new ViewSpinBoxIntEval(content, QRect(0, 0, 100, 25), 1920, 4, 65535);
    // Both width boxes carry tag 1 and both height boxes tag 2, so the shared slot needs to know
    // only the edited dimension.
    spin_width->senderTag = 1;
    spin_screen_width = new ViewSpinBoxIntEval(content, QRect(0, 0, 100, 25), 1920, 4, 65535);
    spin_screen_width->senderTag = 1;
    label_height = make_param_label(content, "Height");
    spin_height = new ViewSpinBoxIntEval(content, QRect(0, 0, 100, 25), 1080, 4, 65535);
    spin_height->senderTag = 2;
    spin_screen_height = new ViewSpinBoxIntEval(content, QRect(0, 0, 100, 25), 1080, 4, 65535);
    spin_screen_height->senderTag = 2;
    // The image order fixes the meaning of the states: 0 is linked and 1 is not linked. The
    // accessors and is_link_active rely on this.
    btn_link = new ViewBtnImage(content, QRect(0, 0, 35, 50),
                                QStringList{":/Rsc/RESSOURCES_UI/BTN_LINK_RATIO.png",
                                            ":/Rsc/RESSOURCES_UI/BTN_NO_LINK_RATIO.png"});
    btn_link->set_click_mode(BtnImageClickMode_NextState);
    btn_link->setToolTip("Maintain ratio (after crop)");
    label_quality = make_param_label(content, "Quality");
    combo_quality = make_combo(content, {"Fast (bilinear)", "Normal (Bicubic)", "Slow (Lanczos)"}, 0, 7);
    cb_conform_4 = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Stretch to multiple 4", 5, 1);
    cb_conform_4->setToolTip("Stretch image to obtain multiple of 4 resolution. Do nothing if the target resolution "
                             "is multiple of 4 (some media server requires resolution multiple of 4)");
    info_scale = new ViewLineInfoWarnError(content, QRect(0, 0, 100, 25));
    warning_mult_4 = new ViewLineInfoWarnError(content, QRect(0, 0, 100, 25));
    info_second = new ViewLineInfoWarnError(content, QRect(0, 0, 100, 25));

    for (ViewSpinBoxIntEval* box : {spin_width, spin_screen_width, spin_height, spin_screen_height})
        connect(box, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed, this,
                &ViewVideoScaleParams::ViewSpinboxIntEval_Changed);
    connect(btn_link, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewVideoScaleParams::act_btn_link_ratio);
    connect(cb_conform_4, &ViewCheckbox::act_mouse_clic, this, &ViewVideoScaleParams::act_btn_conform_to_4);
    // All the boxes exist by now, so this first pass can hide the pair that does not fit the
    // starting mode and lay out the rest.
    update_controls();
}

int ViewVideoScaleParams::get_need_height(int)
{
    // In the full layout the last line starts at 225 and ends at 250, which leaves 10 pixels. A
    // row added in update_geometry needs a larger value here.
    return crop_disables_scaling_ ? 70 : 260;
}

void ViewVideoScaleParams::reset()
{
    combo_mode->set_to_default_value();
    for (ViewSpinBoxIntEval* box : {spin_width, spin_screen_width, spin_height, spin_screen_height})
        box->set_to_default_value();
    cb_conform_4->set_checked(false);
    combo_quality->set_to_default_value();
    // State 0 turns the link back on. The source size is kept, since it describes the source and
    // is not a user setting.
    btn_link->set_state(0, false);
    update_controls();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoScaleParams::set_enabled(bool enabled)
{
    ViewClosableParams::set_enabled(enabled);
    update_controls();
}

void ViewVideoScaleParams::set_source_size(uint32_t width, uint32_t height)
{
    // An unchanged size returns early, so repeated calls do not rewrite the height box.
    if (width == ratio_width && height == ratio_height)
        return;
    ratio_width = width;
    ratio_height = height;
    // Without both dimensions there is no ratio, so the link button is disabled until a usable
    // size arrives. The new size has already been stored, so is_link_active sees the zero as well.
    if (width == 0 || height == 0) {
        btn_link->disable();
        return;
    }
    btn_link->enable();
    // The width is kept and the height adapts to the new ratio, if the link is active.
    apply_ratio_from_width();
}

void ViewVideoScaleParams::set_crop_disables_scaling(bool disables)
{
    // The flag is stored first because update_controls and the layout both branch on it.
    crop_disables_scaling_ = disables;
    if (disables)
        info_scale->set_info("Crop choice disable custom scaling.");
    update_controls();
}

// A disabled group shows neither text. An error takes the first line and clears the second, so no
// old detail stays below it.
void ViewVideoScaleParams::set_info_texts(const QString& text, const QString& second_text, bool is_error)
{
    if (!is_enabled()) {
        info_scale->clear();
        info_second->clear();
    } else if (is_error) {
        info_scale->set_error(text);
        info_second->clear();
    } else {
        info_scale->set_info(text);
        info_second->set_info(second_text);
    }
}

void ViewVideoScaleParams::set_target_warning(uint32_t width, uint32_t height)
{
    // This only warns and changes no size. For 1918 x 1080 the width leaves a remainder of 2 and
    // the height none, so only the width is named.
    const bool w_bad = width % 4 != 0;
    const bool h_bad = height % 4 != 0;
    if (w_bad && h_bad)
        warning_mult_4->set_warning("Target width and height are not multiple of 4");
    else if (w_bad)
        warning_mult_4->set_warning("Target width is not multiple of 4");
    else if (h_bad)
        warning_mult_4->set_warning("Target height is not multiple of 4");
    else
        warning_mult_4->clear();
}

// The link acts only in Custom mode (index 1), with an enabled button in state 0 that does not
// stand for differing tasks. The zero checks also protect the divisions in the two methods below.
bool ViewVideoScaleParams::is_link_active() const
{
    return btn_link->is_enabled() && !btn_link->is_multiple_values() && btn_link->get_state() == 0 &&
           combo_mode->get_current_index() == 1 && ratio_width != 0 && ratio_height != 0;
}

void ViewVideoScaleParams::apply_ratio_from_width()
{
    if (!is_link_active())
        return;
    const float r = float(ratio_width) / float(ratio_height);
    // Rounding to nearest matters because the float ratio is inexact: with a 1920 x 1080 source,
    // width 1280 gives about 720, and truncation could turn that into 719.
    spin_height->set_value(int32_t(std::roundf(float(spin_width->get_value()) / r)));
}

void ViewVideoScaleParams::apply_ratio_from_height()
{
    if (!is_link_active())
        return;
    const float r = float(ratio_width) / float(ratio_height);
    // The inverse of the step above: with a 1920 x 800 source the ratio is 2.4, so height 500
    // gives width 1200.
    spin_width->set_value(int32_t(std::roundf(r * float(spin_height->get_value()))));
}

// The screen boxes arrive here with the same tags, but their modes make is_link_active false, so
// editing a screen size leaves the custom pair alone. An unknown tag is logged and then treated as
// a height edit.
void ViewVideoScaleParams::ViewSpinboxIntEval_Changed(uint32_t tag, int32_t)
{
    if (tag == 1) {
        apply_ratio_from_width();
    } else {
        if (tag != 2)
            editor_log(QString("Unknown tag spinbox int : %1").arg(tag));
        apply_ratio_from_height();
    }
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoScaleParams::act_btn_link_ratio()
{
    // Turning the link on keeps the width and recomputes the height. With the link off the call
    // returns without a change.
    apply_ratio_from_width();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoScaleParams::act_btn_conform_to_4()
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoScaleParams::update_controls()
{
    const bool e = is_enabled();
    // Quality is handled before the crop branch because it stays usable when scaling is switched
    // off.
    label_quality->set_enabled(e);
    combo_quality->set_enabled(e);
    // These are the controls that disappear when a crop choice rules out scaling. info_scale is
    // left out, since it shows the reason.
    QWidget* const sized[] = {label_mode,   combo_mode,         cb_conform_4, label_width,
                              label_height, spin_width,         spin_height,  spin_screen_width,
                              spin_screen_height, btn_link, warning_mult_4, info_second};
    if (crop_disables_scaling_) {
        for (QWidget* w : sized)
            w->hide();
        update_geometry();
        return;
    }
    // Everything is shown first and the mode then hides what does not apply. The other order would
    // bring both pairs of boxes back on top of each other.
    for (QWidget* w : sized)
        w->show();
    label_mode->set_enabled(e);
    combo_mode->set_enabled(e);
    cb_conform_4->set_enabled(e);

    const int32_t m = combo_mode->get_current_index();
    // Indexes 2 to 4 are the fit-to-screen modes, where the boxes hold the screen size and not the
    // target size.
    const bool screen = m >= 2 && m <= 4;
    label_width->set_text(screen ? "Screen width" : "Width");
    label_height->set_text(screen ? "Screen height" : "Height");
    spin_width->setVisible(!screen);
    spin_height->setVisible(!screen);
    spin_screen_width->setVisible(screen);
    spin_screen_height->setVisible(screen);
    btn_link->setVisible(m == 1);

    // With differing modes (-1) the plain boxes stay editable, but the link button is hidden
    // because it belongs to Custom alone.
    const bool sizes_on = m == 1 || m == -1 || screen;
    label_width->set_enabled(e && sizes_on);
    label_height->set_enabled(e && sizes_on);
    spin_width->set_enabled(e && (m == 1 || m == -1));
    spin_height->set_enabled(e && (m == 1 || m == -1));
    // Fit to screen uses both dimensions, fit to width only the width and fit to height only the
    // height. In mode 3 the height box is therefore visible but disabled.
    spin_screen_width->set_enabled(e && (m == 2 || m == 3));
    spin_screen_height->set_enabled(e && (m == 2 || m == 4));
    update_geometry();
}

void ViewVideoScaleParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    // The offsets a and c carry the position down past optional rows. In the full layout a is 65,
    // which puts quality at 95, the stretch option at 125 and the information line at 160. With
    // scaling off a stays 5 and quality moves up to 35.
    int a = 5;
    if (!crop_disables_scaling_) {
        label_mode->setGeometry(10, 5, 90, 25);
        combo_mode->setGeometry(105, 5, w - 120, 25);
        combo_mode->update_label_geometry();
        label_width->setGeometry(10, 35, 90, 25);
        spin_width->setGeometry(105, 35, 100, 25);
        spin_screen_width->setGeometry(105, 35, 100, 25);
        // Only moved, because its 35 x 50 size is fixed at construction and spans the width and
        // height rows.
        btn_link->move(215, 35);
        label_height->setGeometry(10, 65, 90, 25);
        spin_height->setGeometry(105, 65, 100, 25);
        spin_screen_height->setGeometry(105, 65, 100, 25);
        a = 65;
    }
    label_quality->setGeometry(10, a + 30, 90, 25);
    combo_quality->setGeometry(105, a + 30, w - 120, 25);
    combo_quality->update_label_geometry();
    int c = a + 30;
    if (!crop_disables_scaling_) {
        cb_conform_4->setGeometry(10, a + 60, w - 25, 25);
        c = a + 60;
    }
    info_scale->setGeometry(10, c + 35, w - 25, 25);
    if (!crop_disables_scaling_) {
        warning_mult_4->setGeometry(10, c + 70, w - 25, 25);
        info_second->setGeometry(10, c + 100, w - 25, 25);
    }
}

uint32_t ViewVideoScaleParams::get_scale_mode(bool& mixed) const
{
    const int32_t index = combo_mode->get_current_index();
    mixed = index < 0;
    return mixed ? 0 : uint32_t(index);
}

void ViewVideoScaleParams::set_scale_mode(uint32_t value, bool mixed)
{
    // The limit 7 matches the eight mode items, so 8 is logged and shown as Match source. Adding a
    // mode means raising it.
    if (!mixed && value > 7) {
        editor_log(QString("Unknown scale mode : %1").arg(value));
        value = 0;
    }
    show_combo_index(combo_mode, int32_t(value), mixed);
}

bool ViewVideoScaleParams::get_link_ratio(bool& mixed) const
{
    mixed = btn_link->is_multiple_values();
    return btn_link->get_state() == 0;
}

void ViewVideoScaleParams::set_link_ratio(bool value, bool mixed)
{
    if (mixed) {
        // For differing tasks the button is put in the unlinked state before it is marked as
        // multiple, and the given value is ignored.
        btn_link->set_state(1, false);
        btn_link->set_multiple_values();
        return;
    }
    btn_link->set_state(value ? 0 : 1, false);
}

uint32_t ViewVideoScaleParams::get_scale_quality(bool& mixed) const
{
    const int32_t index = combo_quality->get_current_index();
    mixed = index < 0;
    // As with the mode, 0 stands in when tasks differ, so mixed must be checked before the result
    // is stored.
    return mixed ? 0 : uint32_t(index);
}

void ViewVideoScaleParams::set_scale_quality(uint32_t value, bool mixed)
{
    if (!mixed && value > 2) {
        editor_log(QString("Unknown scale qualitye : %1").arg(value));
        value = 0;
    }
    show_combo_index(combo_quality, int32_t(value), mixed);
}

bool ViewVideoScaleParams::get_conform_mult_4(bool& mixed) const
{
    mixed = cb_conform_4->is_multiple_values();
    return cb_conform_4->is_checked();
}

void ViewVideoScaleParams::set_conform_mult_4(bool value, bool mixed)
{
    // With mixed set the value is ignored, so no single task's choice appears as common to all of
    // them.
    if (mixed)
        cb_conform_4->set_multiple_values();
    else
        cb_conform_4->set_checked(value);
}
