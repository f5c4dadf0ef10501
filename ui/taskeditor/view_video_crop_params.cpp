/*
 * Shows and edits the crop settings of the selected tasks. The combo index drives the group: it
 * decides which child panel is visible, how tall the group is and where the children go, and it is
 * translated to and from a stored mode number whose order differs. Autocrop has its own panel with
 * four edge toggles around a small drawing, whose flags are copied from the toggles. User edits
 * are not stored here; they emit a refresh signal, and the values are read through getters that
 * also report whether the tasks differ.
 */
#include "ui/taskeditor/view_video_crop_params.h"

#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_crop_values.h"
#include "ui/taskeditor/view_line_info.h"
#include "ui/taskeditor/view_multicrop_params.h"

#include <QPainter>

namespace {
// Stored mode for each combo entry, in the order the combo is filled: index 0, "No Crop", is mode
// 6 and index 1, "Edges Crop", is mode 2. crop_index_for_mode has to stay its inverse, and a new
// entry must be added to both.
constexpr uint32_t kModeByIndex[6] = {6, 2, 1, 3, 4, 5};
constexpr int kToggle = 32;
} // namespace

uint32_t crop_mode_for_index(int32_t index)
{
    // An index outside the table, such as -1 for no selection, gives 0, which is no entry's mode.
    return index >= 0 && index < 6 ? kModeByIndex[index] : 0;
}

int32_t crop_index_for_mode(uint32_t mode)
{
    switch (mode) {
    case 6:
        return 0;
    case 2:
        return 1;
    case 1:
        return 2;
    // From mode 3 on, the mode and the index are the same number, so no translation is needed.
    case 3:
    case 4:
    case 5:
        return int32_t(mode);
    // An unknown mode is logged and shown as index 1, "Edges Crop". Mode 0 ends up here as well,
    // so a mixed selection must not be sent back through this function.
    default:
        editor_log(QString("Unknown global crop mode : %1").arg(mode));
        return 1;
    }
}

// Autocrop preview

ViewAutocropSelectionPvw::ViewAutocropSelectionPvw(QWidget* parent)
    : QWidget(parent)
{
    resize(160, 90);
}

void ViewAutocropSelectionPvw::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    p.fillRect(rect(), Qt::white);
    // The bands cover a fifth of each dimension: 18 pixels high and 32 wide at the 160 by 90 size
    // used here. Where two bands meet they overlap, which does not show because they have the same
    // colour.
    const int band_h = int(0.2 * h);
    const int band_w = int(0.2 * w);
    if (top)
        p.fillRect(0, 0, w, band_h, Qt::darkGray);
    if (bottom)
        p.fillRect(0, h - band_h, w, band_h, Qt::darkGray);
    if (left)
        p.fillRect(0, 0, band_w, h, Qt::darkGray);
    if (right)
        p.fillRect(w - band_w, 0, band_w, h, Qt::darkGray);
}

// Autocrop toggles

ViewAutocropSelection::ViewAutocropSelection(QWidget* parent)
    : QWidget(parent)
{
    preview = new ViewAutocropSelectionPvw(this);
    const QStringList images{":/Rsc/RESSOURCES_UI/GRILLE_bouton_OFF.png", ":/Rsc/RESSOURCES_UI/GRILLE_bouton_ON.png"};
    // Creates one toggle. The tag must match the case in ViewBtnImage_Clic that picks the same
    // button.
    auto make = [&](uint32_t tag, const char* tooltip) {
        auto* btn = new ViewBtnImage(this, QRect(0, 0, kToggle, kToggle), images);
        btn->set_click_mode(BtnImageClickMode_Bounce);
        btn->senderTag = tag;
        btn->setToolTip(tooltip);
        connect(btn, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewAutocropSelection::ViewBtnImage_Clic);
        return btn;
    };
    btn_left = make(1, "If checked, apply left crop if area is empty");
    btn_top = make(2, "If checked, apply top crop if area is empty");
    btn_right = make(3, "If checked, apply right crop if area is empty");
    btn_bottom = make(4, "If checked, apply bottom crop if area is empty");
}

namespace {
// A mixed toggle reads as on, so callers need `multiple` to tell it from a real on.
// refresh_preview draws it by the same rule.
bool toggle_value(const ViewBtnImage* btn, bool& multiple)
{
    multiple = btn->is_multiple_values();
    return multiple || btn->get_state() == 1;
}
} // namespace

bool ViewAutocropSelection::get_left(bool& multiple) const
{
    return toggle_value(btn_left, multiple);
}

bool ViewAutocropSelection::get_top(bool& multiple) const
{
    return toggle_value(btn_top, multiple);
}

bool ViewAutocropSelection::get_right(bool& multiple) const
{
    return toggle_value(btn_right, multiple);
}

bool ViewAutocropSelection::get_bottom(bool& multiple) const
{
    return toggle_value(btn_bottom, multiple);
}

void ViewAutocropSelection::set_toggle(ViewBtnImage* btn, bool on, bool multiple)
{
    if (multiple)
        btn->set_multiple_values();
    else
        btn->set_state(on ? 1 : 0, false);
    // Runs after the button has changed, because refresh_preview reads the states back from the
    // buttons.
    refresh_preview();
}

void ViewAutocropSelection::set_left(bool on, bool multiple)
{
    set_toggle(btn_left, on, multiple);
}

void ViewAutocropSelection::set_top(bool on, bool multiple)
{
    set_toggle(btn_top, on, multiple);
}

void ViewAutocropSelection::set_right(bool on, bool multiple)
{
    set_toggle(btn_right, on, multiple);
}

void ViewAutocropSelection::set_bottom(bool on, bool multiple)
{
    set_toggle(btn_bottom, on, multiple);
}

void ViewAutocropSelection::refresh_preview()
{
    auto shown = [](const ViewBtnImage* btn) { return btn->is_multiple_values() || btn->get_state() == 1; };
    preview->left = shown(btn_left);
    preview->top = shown(btn_top);
    preview->right = shown(btn_right);
    preview->bottom = shown(btn_bottom);
    // Schedules a repaint, in which paintEvent reads the four flags set above.
    preview->update();
}

void ViewAutocropSelection::ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers)
{
    ViewBtnImage* btn = nullptr;
    switch (senderTag) {
    case 1:
        btn = btn_left;
        break;
    case 2:
        btn = btn_top;
        break;
    case 3:
        btn = btn_right;
        break;
    case 4:
        btn = btn_bottom;
        break;
    default:
        editor_log("Unknown btn");
        return;
    }
    // A click on a mixed toggle settles it to on for the tasks; otherwise on and off swap.
    const bool on = btn->is_multiple_values() || btn->get_state() == 0;
    btn->set_state(on ? 1 : 0, false);
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

// Centres the drawing with a toggle in the middle of each side. At width 300, a is (300 - 64 -
// 164) / 2 = 36, so the drawing spans x 70 to 230 and the top toggle starts at 134, which puts
// both centres at 150. The 164 is the 160 pixel drawing plus a 2 pixel gap on each side.
void ViewAutocropSelection::update_geometry()
{
    const int b = kToggle;
    const int a = (width() - 2 * b - 164) / 2;
    preview->setGeometry(b + a + 2, b + 2, 160, 90);
    const int x_mid = b + a - b / 2 + 82;
    btn_top->move(x_mid, 0);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge before
    // the 2 pixel gap.
    btn_bottom->move(x_mid, preview->geometry().bottom() + 1 + 2);
    const int y_mid = b - b / 2 + 47;
    btn_left->move(a, y_mid);
    btn_right->move(preview->geometry().right() + 1 + 2, y_mid);
}

void ViewAutocropSelection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// Crop group

ViewVideoCropParams::ViewVideoCropParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 225), "Crop")
{
    label_mode = new ViewLabel(content, QRect(0, 0, 60, 25), "Mode", 1);
    // The order of these entries is fixed by kModeByIndex and by the index comparisons throughout
    // this class.
    combo_mode = make_combo(content,
                            {"No Crop", "Edges Crop", "Origin & Size", "Screen ratio", "Multicrop", "Autocrop"}, 0,
                            20);
    crop_values = new ViewCropValues(content, QRect(0, 0, 100, 120));
    cb_multiple_4 = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Crop to multiple 4", 5, 1);
    cb_multiple_4->setToolTip("Crop bottom/right pixels to have multiple 4 resolution (some media server requires "
                              "resolution multiple of 4)");
    // Tags 1 and 2 are the ones ViewCheckboxDelegate accepts without logging.
    cb_multiple_4->senderTag = 1;
    cb_scale_to_screen = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Scale to screen resolution", 5, 1);
    cb_scale_to_screen->setToolTip("Scale to screen resolution after cropping");
    cb_scale_to_screen->senderTag = 2;
    info_autocrop = new ViewLineInfoWarnError(content, QRect(0, 0, 100, 25));
    info_autocrop->set_info("Analyse entire file (if file have alpha) to crop to useful area. Crop area is always "
                            "multiple of 4");
    autocrop = new ViewAutocropSelection(content);
    crop_message = new ViewLineInfoWarnError(content, QRect(0, 0, 100, 25));
    multicrop = new ViewMultiCropParams(content, QRect(0, 0, 100, 550));

    connect(crop_values, &ViewCropValues::ViewCropValues_SpinboxChange, this,
            &ViewVideoCropParams::ViewCropValues_SpinboxChange);
    connect(cb_multiple_4, &ViewCheckbox::ViewCheckboxDelegate, this, &ViewVideoCropParams::ViewCheckboxDelegate);
    connect(cb_scale_to_screen, &ViewCheckbox::ViewCheckboxDelegate, this,
            &ViewVideoCropParams::ViewCheckboxDelegate);
    // Touches all the children created above, so it has to come last.
    update_mode_visibility();
}

// The height depends on the selected entry: "No Crop" needs room for the mode row alone, while the
// multicrop panel is 550 high and starts at 35, which fits in 600.
int ViewVideoCropParams::get_need_height(int)
{
    const int32_t index = combo_mode->get_current_index();
    if (index == 4)
        return 600;
    if (index == 0)
        return 50;
    return 220;
}

void ViewVideoCropParams::reset()
{
    combo_mode->set_to_default_value();
    crop_values->reset_values();
    cb_multiple_4->set_checked(false);
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoCropParams::set_enabled(bool enabled)
{
    // The base state has to change first, because update_mode_visibility reads it through
    // is_enabled().
    ViewClosableParams::set_enabled(enabled);
    crop_values->set_enabled(enabled);
    update_mode_visibility();
}

// Shows the children that belong to the selected entry and hides the rest. With no selection (-1)
// every condition is false, so the mode row is what remains.
void ViewVideoCropParams::update_mode_visibility()
{
    const bool e = is_enabled();
    combo_mode->set_enabled(e);
    cb_multiple_4->set_enabled(e);
    cb_scale_to_screen->set_enabled(e);
    const int32_t index = combo_mode->get_current_index();
    // Entries 1 to 3 share the same value editor, with its rounding option and message line.
    const bool single = index >= 1 && index <= 3;
    if (single) {
        // Translates the index to the editor's mode, so "Edges Crop" at index 1 sets mode 2. Slot
        // 0 is filler that keeps the positions aligned, since `single` excludes it.
        const int32_t modes[4] = {0, 2, 1, 3};
        crop_values->set_mode(modes[index]);
    }
    crop_values->setVisible(single);
    cb_multiple_4->setVisible(single);
    crop_message->setVisible(single);
    info_autocrop->setVisible(index == 5);
    autocrop->setVisible(index == 5);
    multicrop->setVisible(index == 4);
    if (index == 4)
        multicrop->refresh();
    cb_scale_to_screen->setVisible(index == 3);
}

// A disabled group clears its message, so no text about a crop that is not in use stays on screen.
void ViewVideoCropParams::set_crop_message(const QString& text, bool is_error)
{
    if (!is_enabled())
        crop_message->clear();
    else if (is_error)
        crop_message->set_error(text);
    else
        crop_message->set_info(text);
}

void ViewVideoCropParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    label_mode->setGeometry(10, 5, 60, 25);
    combo_mode->setGeometry(75, 5, w - 90, 25);
    combo_mode->update_label_geometry();
    const int32_t index = combo_mode->get_current_index();
    if (index == 5) {
        autocrop->setGeometry(10, 35, w - 15, 159);
        autocrop->update_geometry();
        info_autocrop->setGeometry(10, 199, w - 15, 25);
    } else if (index == 4 || index == -1) {
        multicrop->setGeometry(10, 35, w - 25, 550);
        multicrop->update_geometry();
    } else if (index >= 1 && index <= 3) {
        // The rows below follow the editor's own height. With h = 120 the rounding box is at 165;
        // for "Screen ratio" the scale box is at 195 and the message at 225, otherwise the message
        // moves up to 195.
        const int h = crop_values->get_need_height();
        crop_values->setGeometry(10, 35, w - 15, h);
        crop_values->update_geometry();
        int y = h + 45;
        cb_multiple_4->setGeometry(10, y, w - 15, 25);
        if (index == 3) {
            cb_scale_to_screen->setGeometry(10, y + 30, w - 15, 25);
            y += 60;
        } else {
            y += 30;
        }
        crop_message->setGeometry(10, y, w - 15, 25);
    }
}

void ViewVideoCropParams::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

void ViewVideoCropParams::ViewCropValues_SpinboxChange()
{
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoCropParams::ViewCheckboxDelegate(uint32_t tag)
{
    // An unknown tag is logged, yet the refresh is still requested, as the signal does not depend
    // on which box changed.
    if (tag != 1 && tag != 2)
        editor_log(QString("Unknown sender checkbox : %1").arg(tag));
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

uint32_t ViewVideoCropParams::get_crop_mode(bool& mixed) const
{
    const int32_t index = combo_mode->get_current_index();
    // No selection means the tasks differ; the returned mode is then 0 and should not be stored.
    mixed = index < 0;
    return crop_mode_for_index(index);
}

void ViewVideoCropParams::set_crop_mode(uint32_t mode, bool mixed)
{
    // In the mixed case 0 is passed without translating the mode, which avoids a log entry for a
    // value that describes no single task.
    show_combo_index(combo_mode, mixed ? 0 : crop_index_for_mode(mode), mixed);
}

// The checked state is returned in the mixed case too, so look at the flag first.
bool ViewVideoCropParams::get_crop_to_multiple_4(bool& mixed) const
{
    mixed = cb_multiple_4->is_multiple_values();
    return cb_multiple_4->is_checked();
}

void ViewVideoCropParams::set_crop_to_multiple_4(bool value, bool mixed)
{
    if (mixed)
        cb_multiple_4->set_multiple_values();
    else
        cb_multiple_4->set_checked(value);
}

bool ViewVideoCropParams::get_scale_to_screen(bool& mixed) const
{
    mixed = cb_scale_to_screen->is_multiple_values();
    return cb_scale_to_screen->is_checked();
}

// `value` has no effect when `mixed` is set.
void ViewVideoCropParams::set_scale_to_screen(bool value, bool mixed)
{
    if (mixed)
        cb_scale_to_screen->set_multiple_values();
    else
        cb_scale_to_screen->set_checked(value);
}
