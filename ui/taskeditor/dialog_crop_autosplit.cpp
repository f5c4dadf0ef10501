/*
 * Turns a source size and a few numbers into a grid of crop items, recomputed on each change of a
 * box or of the mode. The constructor builds the rows and restores the saved values, then
 * update_geometry() places the rows of the current mode and recompute() fills the item list, the
 * result text and the state of the Ok button. Items belong to the dialog and are replaced at the
 * next recompute(), so a caller takes them through get_crop_items() after Ok and before the dialog
 * goes. The saved values are written back only on Ok.
 */
#include "ui/taskeditor/dialog_crop_autosplit.h"

#include "settings/crop_item.h"
#include "settings/crop_scale_params.h"
#include "settings/global_settings.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/taskeditor/editor_common.h"

DialogCropAutoSplit::DialogCropAutoSplit(QWidget* parent, int width, int height, uint32_t source_width,
                                         uint32_t source_height, GlobalSettingsDialogCropDivide* saved_state)
    : BaseDialog(parent, QRect(0, 0, width, height), "Divide"),
      src_width(source_width),
      src_height(source_height),
      saved(saved_state)
{
    label_mode = new ViewLabel(this, QRect(0, 0, 140, 25), "Split mode", 1);
    // The order matters: index 0 is read as the size mode everywhere in this class, and the other
    // index as the count mode.
    combo_mode = make_combo(this, {"Target size", "Target count"}, 0, 1);
    connect(combo_mode, &ViewCombobox2::ViewCombobox2_Clic, this, &DialogCropAutoSplit::ViewCombobox2_Clic);
    connect(combo_mode, &ViewCombobox2::ViewCombobox2_ValueChanged, this,
            &DialogCropAutoSplit::ViewCombobox2_ValueChanged);

    // Appends the label and the box together, so index i of a label list and of its box list is
    // the same row. update_geometry() and update_warnings() rely on that.
    auto make_row = [this](const char* text, int def, int min, const char* tooltip, QList<ViewLabel*>& labels,
                           QList<ViewSpinBoxIntEval*>& boxes) {
        labels.append(new ViewLabel(this, QRect(0, 0, 140, 25), text, 1));
        auto* box = new ViewSpinBoxIntEval(this, QRect(0, 0, 100, 25), def, min, 65535);
        box->setToolTip(tooltip);
        connect(box, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed, this,
                &DialogCropAutoSplit::ViewSpinboxIntEval_Changed);
        boxes.append(box);
        return box;
    };
    spin_count_h = make_row("Horizontal count", 1, 1, "Set number of target crop zone in horizontal", count_labels,
                            count_boxes);
    spin_count_v =
        make_row("Vertical count", 1, 1, "Set number of target crop zone in vertical", count_labels, count_boxes);
    spin_size_h = make_row("Horizontal size (px)", 1920, 4, "Set target crop zone width", size_labels, size_boxes);
    spin_size_v = make_row("Vertical size (px)", 1080, 4, "Set target crop zone height", size_labels, size_boxes);
    spin_overlap_h = make_row("Horizontal overlap (px)", 0, 0,
                              "Set horizontal overlap between consecutive crop zone", size_labels, size_boxes);
    spin_overlap_v = make_row("Vertical overlap (px)", 0, 0, "Set vertical overlap between consecutive crop zone",
                              size_labels, size_boxes);
    // In the order the size rows were made above: width, height, horizontal overlap, vertical
    // overlap. Icon i is shown for size box i, so a new size row needs a tip at the same place.
    const char* const tips[4] = {"Crop width is not multiple of 4", "Crop height is not multiple of 4",
                                 "Horizontal overlap is not multiple of 4", "Vertical overlap is not multiple of 4"};
    for (const char* tip : tips) {
        auto* icon = new View_SimpleImage(this, QRect(0, 0, 16, 16), ":/Rsc/RESSOURCES_UI/STATE_ENDED_WARNING.png");
        icon->setToolTip(tip);
        icon->hide();
        warnings.append(icon);
    }
    label_result = new ViewLabel(this, QRect(0, 0, 100, 25), "Crop zone(s)", 1);
    text_result = new ViewTextScrollable(this, QRect(0, 0, 100, 100));
    add_btn_ok("Ok");
    add_btn_cancel("Cancel");

    // Without a saved state the rows keep the defaults given to make_row. An unknown saved mode is
    // logged and shown as the size mode.
    if (saved) {
        if (saved->mode == AutosplitMode_ZoneSize) {
            combo_mode->set_index(0);
        } else if (saved->mode == AutosplitMode_ZoneCount) {
            combo_mode->set_index(1);
        } else {
            editor_log(QString("Unknown autosplit mode : %1").arg(saved->mode));
            combo_mode->set_index(0);
        }
        spin_count_h->set_value(int32_t(saved->horiz_count));
        spin_count_v->set_value(int32_t(saved->verti_count));
        spin_size_h->set_value(int32_t(saved->horiz_size));
        spin_size_v->set_value(int32_t(saved->verti_size));
        spin_overlap_h->set_value(int32_t(saved->horiz_overlap));
        spin_overlap_v->set_value(int32_t(saved->verti_overlap));
    }
    update_geometry();
    recompute();
}

bool DialogCropAutoSplit::is_ok_enabled() const
{
    // The same button that recompute() switches on and off; false when there are no buttons.
    return !right_btns.isEmpty() && right_btns.first()->is_enabled();
}

void DialogCropAutoSplit::update_warnings()
{
    // A hint only, nothing is changed or refused here: a width of 1922 shows its icon (1922 % 4 is
    // 2) and 1920 hides it. In count mode the icons are all hidden, as their boxes are.
    const bool size_mode = combo_mode->get_current_index() == 0;
    for (int i = 0; i < warnings.size(); ++i)
        warnings[i]->setVisible(size_mode && size_boxes[i]->get_value() % 4 != 0);
}

void DialogCropAutoSplit::clear_items()
{
    // Deletion waits for the event loop, but the list is emptied at once. Pointers obtained
    // earlier from get_crop_items() must not be used after this.
    for (CropItem* item : items)
        item->deleteLater();
    items.clear();
}

void DialogCropAutoSplit::recompute()
{
    // Starts from an empty list, and each failure below leaves it empty with one error text in its
    // place. That empty list is what disables Ok at the end.
    update_warnings();
    lines.clear();
    clear_items();

    const bool size_mode = combo_mode->get_current_index() == 0;
    AutosplitParams params;
    params.mode = size_mode ? AutosplitMode_ZoneSize : AutosplitMode_ZoneCount;
    if (!autosplit_set_source_size(params, src_width, src_height)) {
        lines << "Error\nInvalid src size";
    } else {
        // The casts to unsigned rely on the boxes' minimums of 0, 1 and 4 set in the constructor.
        const bool accepted =
            size_mode ? autosplit_set_size_mode(params, uint32_t(spin_size_h->get_value()),
                                                uint32_t(spin_size_v->get_value()),
                                                uint32_t(spin_overlap_h->get_value()),
                                                uint32_t(spin_overlap_v->get_value()))
                      : autosplit_set_count_mode(params, uint32_t(spin_count_h->get_value()),
                                                 uint32_t(spin_count_v->get_value()));
        if (!accepted) {
            lines << "Error\nInvalid parameters";
        } else {
            split_multicrop_zones(params);
            if (params.error) {
                lines << "Error\nFail to calculate autosplit. Invalid parameters";
            } else {
                for (const AutosplitZone& zone : params.zones) {
                    auto* item = new CropItem(this);
                    // Puts the item in the mode where its four numbers mean left, top, width and
                    // height, the order in which the zone is copied below.
                    item->reset_to_origin_and_size();
                    item->crop_1 = zone.x;
                    item->crop_2 = zone.y;
                    item->crop_3 = zone.width;
                    item->crop_4 = zone.height;
                    // Called before the item is appended, so the list holds just the items made
                    // earlier, against which the name is chosen.
                    item->set_default_unique_name(items);
                    items.append(item);
                }
                if (items.isEmpty()) {
                    lines << "Error\nNo crop. Invalid parameters";
                } else {
                    // A 2 by 2 grid gives "4 target crop zone" followed by four descriptions.
                    lines << QString("%1 target crop zone").arg(items.size());
                    for (const CropItem* item : items)
                        lines << item->get_description();
                }
            }
        }
    }
    if (!right_btns.isEmpty())
        right_btns.first()->set_enabled(!items.isEmpty());
    text_result->clear();
    text_result->set_lines(lines);
}

QList<CropItem*> DialogCropAutoSplit::get_crop_items()
{
    // Each call draws new colours for the same items. They stay children of the dialog, so a
    // caller that outlives it needs copies.
    for (CropItem* item : items)
        item->set_random_color();
    return items;
}

void DialogCropAutoSplit::close_dialog_ok()
{
    // With no items the dialog stays open and the saved state is untouched.
    if (items.isEmpty())
        return;
    editor_log("Reimplement close autosplit ok");
    if (saved) {
        // The values of both modes are kept, so those of the hidden rows come back too when the
        // dialog is opened again.
        saved->mode = combo_mode->get_current_index() == 0 ? AutosplitMode_ZoneSize : AutosplitMode_ZoneCount;
        saved->horiz_count = uint32_t(spin_count_h->get_value());
        saved->verti_count = uint32_t(spin_count_v->get_value());
        saved->horiz_size = uint32_t(spin_size_h->get_value());
        saved->verti_size = uint32_t(spin_size_v->get_value());
        saved->horiz_overlap = uint32_t(spin_overlap_h->get_value());
        saved->verti_overlap = uint32_t(spin_overlap_v->get_value());
    }
    BaseDialog::close_dialog_ok();
}

void DialogCropAutoSplit::update_geometry()
{
    const int w = width();
    const int h = height();
    label_mode->setGeometry(5, 10, 140, 25);
    combo_mode->setGeometry(150, 10, w - 155, 25);
    combo_mode->update_label_geometry();
    // Rows of the other mode are hidden and take no height: y goes from 40 to 100 after the two
    // count rows, or to 160 after the four size rows. The result text ends at h - 45 in both
    // cases, since y cancels out, which leaves the bottom for the buttons.
    const bool size_mode = combo_mode->get_current_index() == 0;
    int y = 40;
    for (int i = 0; i < count_labels.size(); ++i) {
        count_labels[i]->setVisible(!size_mode);
        count_boxes[i]->setVisible(!size_mode);
        if (!size_mode) {
            count_labels[i]->setGeometry(5, y, 140, 25);
            count_boxes[i]->setGeometry(150, y, 100, 25);
            y += 30;
        }
    }
    for (int i = 0; i < size_labels.size(); ++i) {
        size_labels[i]->setVisible(size_mode);
        size_boxes[i]->setVisible(size_mode);
        if (size_mode) {
            size_labels[i]->setGeometry(5, y, 140, 25);
            size_boxes[i]->setGeometry(150, y, 100, 25);
            warnings[i]->setGeometry(255, y + 4, 16, 16);
            y += 30;
        }
    }
    label_result->setGeometry(5, y + 35, w - 20, 25);
    text_result->setGeometry(10, y + 65, w - 20, h - y - 110);
    // Showing the rows says nothing of the icons, whose visibility depends on both the mode and
    // the values.
    update_warnings();
}

void DialogCropAutoSplit::resizeEvent(QResizeEvent* event)
{
    BaseDialog::resizeEvent(event);
    update_geometry();
}

void DialogCropAutoSplit::ViewSpinboxIntEval_Changed(uint32_t, int32_t)
{
    recompute();
}

void DialogCropAutoSplit::ViewCombobox2_ValueChanged(uint32_t)
{
    // The rows are swapped before the new result is computed.
    update_geometry();
    recompute();
}

void DialogCropAutoSplit::close_popup()
{
    if (!popup)
        return;
    popup->hide();
    // The popup may be the sender of the signal being handled, so it is not deleted on the spot.
    popup->deleteLater();
    popup = nullptr;
}

void DialogCropAutoSplit::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* source)
{
    close_popup();
    popup = new ViewItemsSubMenu(this, QRect(0, 0, frameGeometry().width(), frameGeometry().height()), source);
    // The tag comes back with the choice and tells viewItemsSubMenuClose() which combo to set.
    popup->senderTag = tag;
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuClose, this, &DialogCropAutoSplit::viewItemsSubMenuClose);
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuCancel, this, &DialogCropAutoSplit::viewItemsSubMenuCancel);
    popup->show();
}

void DialogCropAutoSplit::viewItemsSubMenuCancel(QString, uint32_t)
{
    close_popup();
}

void DialogCropAutoSplit::viewItemsSubMenuClose(QString, uint32_t tag, unsigned int index, unsigned int)
{
    if (tag == 1)
        combo_mode->set_index(int32_t(index));
    else
        editor_log(QString("Unknown combobox sender tag : %1").arg(tag));
    // Run here for the choice just made, whether or not set_index() reports a change.
    update_geometry();
    recompute();
    close_popup();
}
