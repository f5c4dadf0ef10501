/*
 * Edits the four numbers of a crop item through eight boxes, of which the current mode uses four.
 * The boxes live as long as the widget, and a mode switch changes visibility and labels, so
 * numbers typed in one mode survive a visit to another. mode_boxes() maps the mode to the four
 * stored numbers for both loading and saving, and refresh_fields() has to show boxes that agree
 * with it. An edit in a box refreshes the warning icons first and then leaves the widget as a
 * single signal.
 */
#include "ui/taskeditor/view_crop_values.h"

#include "settings/crop_item.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_spinbox_eval.h"

namespace {

// The rectangle is a placeholder that update_geometry() replaces. The upper bound of 65535 is
// shared by the eight boxes, while the lower bound is the caller's choice.
ViewSpinBoxIntEval* make_box(QWidget* parent, int def, int min, const char* tooltip)
{
    auto* box = new ViewSpinBoxIntEval(parent, QRect(0, 0, 150, 25), def, min, 65535);
    box->setToolTip(tooltip);
    return box;
}

// Starts hidden, since refresh_warnings() decides from mode and value whether the icon appears.
View_SimpleImage* make_warning(QWidget* parent, const char* tooltip)
{
    auto* icon = new View_SimpleImage(parent, QRect(0, 0, 20, 20), ":/Rsc/RESSOURCES_UI/STATE_ENDED_WARNING.png");
    icon->setToolTip(tooltip);
    icon->hide();
    return icon;
}

// 1920 gives remainder 0 and no warning, 1922 gives 2 and a warning. 0 counts as a multiple, so an
// uncropped edge raises nothing.
bool not_multiple_4(const ViewSpinBoxIntEval* box)
{
    return box->get_value() % 4 != 0;
}

} // namespace

ViewCropValues::ViewCropValues(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    // Starting texts, which refresh_fields() sets again from the mode at the end of the
    // constructor.
    const char* const texts[4] = {"Left", "Top", "Right", "Bottom"};
    for (int i = 0; i < 4; ++i)
        row_labels[i] = new ViewLabel(this, QRect(0, 0, 90, 25), texts[i], 1);
    spin_left = make_box(this, 0, 0, "Set left crop in pixels");
    spin_top = make_box(this, 0, 0, "Set top crop in pixels");
    spin_right = make_box(this, 0, 0, "Set right crop in pixels");
    spin_bottom = make_box(this, 0, 0, "Set bottom crop in pixels");
    // Sizes start from a minimum of 4 where edges start from 0, so a zone or screen is not given a
    // size of zero.
    spin_width = make_box(this, 1920, 4, "Set crop zone width");
    spin_height = make_box(this, 1080, 4, "Set crop zone height");
    spin_screen_width = make_box(this, 1920, 4, "Set target screen width");
    spin_screen_height = make_box(this, 1080, 4, "Set target screen height");
    warn_left = make_warning(this, "Left crop is not multiple of 4. Smart rendering not possible");
    warn_top = make_warning(this, "Top crop is not multiple of 4. Smart rendering not possible");
    warn_width = make_warning(this, "Crop width is not multiple of 4");
    warn_height = make_warning(this, "Crop height is not multiple of 4");
    warn_screen_width = make_warning(this, "Crop width is not multiple of 4");
    warn_screen_height = make_warning(this, "Crop height is not multiple of 4");
    // One slot serves the eight boxes because it does not look at which one changed.
    for (ViewSpinBoxIntEval* box : {spin_left, spin_top, spin_right, spin_bottom, spin_width, spin_height,
                                    spin_screen_width, spin_screen_height})
        connect(box, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed, this,
                &ViewCropValues::ViewSpinboxIntEval_Changed);
    setGeometry(rect);
    refresh_fields();
    update_geometry();
}

// No layout pass is needed, as the boxes keep their rows in every mode. The needed height can
// change, though, so a parent that sizes by get_need_height() has to ask again.
void ViewCropValues::set_mode(int32_t mode)
{
    mode_ = mode;
    refresh_fields();
}

void ViewCropValues::set_enabled(bool enabled)
{
    enabled_ = enabled;
    refresh_fields();
}

// A row takes 30 pixels. The fourth starts at 5 + 3 * 30 = 95 and ends at 120 with its height of
// 25; with two rows the last ends at 60. Modes other than 1 to 3 ask for no room.
int ViewCropValues::get_need_height() const
{
    if (mode_ == 1 || mode_ == 2)
        return 120;
    return mode_ == 3 ? 60 : 0;
}

// Hidden boxes are reset too, so a later mode switch does not bring old numbers back. The mode
// itself stays.
void ViewCropValues::reset_values()
{
    for (ViewSpinBoxIntEval* box : {spin_left, spin_top, spin_right, spin_bottom, spin_width, spin_height,
                                    spin_screen_width, spin_screen_height})
        box->set_to_default_value();
}

// The slot order is the order of crop_1 to crop_4 in the item, so changing it changes the meaning
// of stored crops. A mode 1 zone at 10, 20 sized 1280 by 720 is stored as 10, 20, 1280, 720. With
// the screen boxes, slots 0 and 1 still come from the hidden left and top boxes, and the screen
// size goes to slots 2 and 3.
void ViewCropValues::mode_boxes(ViewSpinBoxIntEval* boxes[4]) const
{
    boxes[0] = spin_left;
    boxes[1] = spin_top;
    if (mode_ == 1) {
        boxes[2] = spin_width;
        boxes[3] = spin_height;
    } else if (mode_ == 2) {
        boxes[2] = spin_right;
        boxes[3] = spin_bottom;
    } else {
        boxes[2] = spin_screen_width;
        boxes[3] = spin_screen_height;
    }
}

// Stores both the number and the expression typed for it, so reading the item back restores the
// text as well. The casts to unsigned rely on the minimums of 0 and 4 given to the boxes.
void ViewCropValues::write_to_crop_item(CropItem* item) const
{
    ViewSpinBoxIntEval* boxes[4];
    mode_boxes(boxes);
    item->mode = mode_;
    item->crop_1 = uint32_t(boxes[0]->get_value());
    item->crop_2 = uint32_t(boxes[1]->get_value());
    item->crop_3 = uint32_t(boxes[2]->get_value());
    item->crop_4 = uint32_t(boxes[3]->get_value());
    item->crop_1_eval_str = boxes[0]->get_expression();
    item->crop_2_eval_str = boxes[1]->get_expression();
    item->crop_3_eval_str = boxes[2]->get_expression();
    item->crop_4_eval_str = boxes[3]->get_expression();
}

void ViewCropValues::read_from_crop_item(const CropItem* item)
{
    // The mode has to be set before mode_boxes() is asked, or the numbers would land in the boxes
    // of the previous mode.
    mode_ = item->mode;
    refresh_fields();
    ViewSpinBoxIntEval* boxes[4];
    mode_boxes(boxes);
    const uint32_t values[4] = {item->crop_1, item->crop_2, item->crop_3, item->crop_4};
    const QString texts[4] = {item->crop_1_eval_str, item->crop_2_eval_str, item->crop_3_eval_str,
                              item->crop_4_eval_str};
    for (int i = 0; i < 4; ++i) {
        boxes[i]->set_value(int32_t(values[i]));
        boxes[i]->set_expression(texts[i]);
    }
    // The warnings computed inside refresh_fields() above still saw the old numbers, so they are
    // worked out again.
    refresh_warnings();
}

void ViewCropValues::refresh_fields()
{
    for (ViewLabel* label : row_labels)
        label->set_enabled(enabled_);
    for (ViewSpinBoxIntEval* box : {spin_left, spin_top, spin_right, spin_bottom, spin_width, spin_height,
                                    spin_screen_width, spin_screen_height})
        box->set_enabled(enabled_);

    // The length of this list also sets how many rows are labelled: two texts leave the third and
    // fourth labels hidden.
    QStringList texts;
    if (mode_ == 1)
        texts = {"X", "Y", "Width", "Height"};
    else if (mode_ == 2)
        texts = {"Left", "Top", "Right", "Bottom"};
    else
        texts = {"Screen width", "Screen height"};
    spin_left->setVisible(mode_ == 1 || mode_ == 2);
    spin_top->setVisible(mode_ == 1 || mode_ == 2);
    spin_width->setVisible(mode_ == 1);
    spin_height->setVisible(mode_ == 1);
    spin_right->setVisible(mode_ == 2);
    spin_bottom->setVisible(mode_ == 2);
    // Tests for "neither 1 nor 2" rather than 3, to match the last branch of mode_boxes(): the
    // boxes shown are then the ones saved.
    spin_screen_width->setVisible(mode_ != 1 && mode_ != 2);
    spin_screen_height->setVisible(mode_ != 1 && mode_ != 2);
    for (int i = 0; i < 4; ++i) {
        if (i < texts.size()) {
            row_labels[i]->set_text(texts[i]);
            row_labels[i]->show();
        } else {
            row_labels[i]->hide();
        }
    }
    refresh_warnings();
}

// The mode is tested along with the value because a hidden box keeps its number, and its icon
// would otherwise appear over another box in the same row.
void ViewCropValues::refresh_warnings()
{
    const bool origin_or_edges = mode_ == 1 || mode_ == 2;
    const bool screen = !origin_or_edges;
    warn_left->setVisible(origin_or_edges && not_multiple_4(spin_left));
    warn_top->setVisible(origin_or_edges && not_multiple_4(spin_top));
    warn_width->setVisible(mode_ == 1 && not_multiple_4(spin_width));
    warn_height->setVisible(mode_ == 1 && not_multiple_4(spin_height));
    warn_screen_width->setVisible(screen && not_multiple_4(spin_screen_width));
    warn_screen_height->setVisible(screen && not_multiple_4(spin_screen_height));
}

// Boxes that share a row get the same rectangle, which works because refresh_fields() shows one
// per row. The screen size sits in the first two rows although it is stored as the third and
// fourth numbers.
void ViewCropValues::update_geometry()
{
    QWidget* const boxes[4][2] = {{spin_left, spin_screen_width},
                                  {spin_top, spin_screen_height},
                                  {spin_right, spin_width},
                                  {spin_bottom, spin_height}};
    QWidget* const icons[4][2] = {{warn_left, warn_screen_width},
                                  {warn_top, warn_screen_height},
                                  {warn_width, nullptr},
                                  {warn_height, nullptr}};
    for (int i = 0; i < 4; ++i) {
        const int y = 5 + 30 * i;
        row_labels[i]->setGeometry(0, y, 90, 25);
        for (QWidget* box : boxes[i])
            box->setGeometry(95, y, 150, 25);
        for (QWidget* icon : icons[i]) {
            // The last two rows have a single icon, so their second entry is null.
            if (icon)
                icon->setGeometry(255, y + 3, 20, 20);
        }
    }
}

// Icons are updated before the signal, so a listener finds the widget already consistent.
void ViewCropValues::ViewSpinboxIntEval_Changed(uint32_t, int32_t)
{
    refresh_warnings();
    emit ViewCropValues_SpinboxChange();
}
