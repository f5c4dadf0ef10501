/*
 * Edits a list of crops: coloured rows on top and, below them, the fields of the selected crop.
 * The editor keeps its own copies of the crops, and a row is tied to its crop only by position.
 * Edits go from the fields into the selected crop and are announced with
 * DialogParamsRefresh_NeedPreviewRefresh; refresh() carries values the other way, from the crops
 * to rows and fields. Adding, removing and setting crops change the list alone, so the rows follow
 * at the next refresh(). Layout is separate, in update_geometry().
 */
#include "ui/taskeditor/view_multicrop_params.h"

#include "settings/crop_item.h"
#include "settings/crop_scale_params.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_params_color.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_text_entry.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_crop_values.h"
#include "ui/taskeditor/view_video_small_groups.h"

#include <QMouseEvent>
#include <QScrollArea>

#include <cmath>

namespace {
// The same colour as #060B0E in the list's style sheet; change both together.
const QColor kListBg{6, 11, 14};
} // namespace

// Row

ViewItemMultiCrop::ViewItemMultiCrop(QWidget* parent, QRect rect)
    : ViewItemReorganisable(parent, rect)
{
    swatch = new ViewParamsColor(this, QRect(0, 0, 15, 15));
    label = new ViewLabel(this, QRect(0, 0, 100, 25), "Crop Name", 1);
    warning_icon = new View_SimpleImage(this, QRect(0, 0, 25, 25), ":/Rsc/RESSOURCES_UI/STATE_ENDED_WARNING.png");
    warning_icon->setToolTip("Crop origin disable smart rendering");
    warning_icon->hide();
    error_icon = new View_SimpleImage(this, QRect(0, 0, 25, 25), ":/Rsc/RESSOURCES_UI/STATE_ENDED_ERROR.png");
    error_icon->setToolTip("Invalid crop");
    error_icon->hide();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::blue);
    setPalette(pal);
}

int ViewItemMultiCrop::get_need_height(int)
{
    // The height does not depend on the width; rebuild_rows() creates its rows with the same 35.
    return 35;
}

void ViewItemMultiCrop::set_texts(const QString& name, const QString& description)
{
    label->set_text(name.isEmpty() ? QString("Untitled : %1").arg(description)
                                   : QString("%1 : %2").arg(name, description));
}

void ViewItemMultiCrop::set_state(bool warning, bool error)
{
    // An error hides the warning, as both icons share one place. The layout is redone because the
    // label gives up 45 pixels while either is shown.
    error_icon->setVisible(error);
    warning_icon->setVisible(!error && warning);
    update_geometry();
}

void ViewItemMultiCrop::set_warning_tooltip(const QString& text)
{
    warning_icon->setToolTip(text);
}

void ViewItemMultiCrop::set_color(const QColor& color)
{
    swatch->set_color(color);
}

void ViewItemMultiCrop::update_geometry()
{
    const int w = width();
    const int h = height();
    swatch->setGeometry(5, (h - 15) / 2, 15, 15);
    const bool icon = !warning_icon->isHidden() || !error_icon->isHidden();
    // In a row 300 wide the label spans 25 to 295 without an icon; with one it is 225 wide and
    // ends at 250, just before the icon at 255.
    label->setGeometry(25, (h - 25) / 2, w - 30 - (icon ? 45 : 0), 25);
    // Rounds halves up where the integer division above drops them: a height of 36 gives 6 here
    // and 5 for the label.
    const int icon_y = int(std::lround((h - 25) / 2.0));
    warning_icon->setGeometry(w - 45, icon_y, 25, 25);
    error_icon->setGeometry(w - 45, icon_y, 25, 25);
}

void ViewItemMultiCrop::mouseReleaseEvent(QMouseEvent*)
{
    // The base handler is not called, so the event stays accepted and does not travel up to the
    // list, which would take it as a click outside the rows and clear the selection.
    emit ViewScroll_Item_Clic(uuid);
}

// Resizing a row does not move its children, so whoever sets a row's geometry must call
// update_geometry() on it afterwards, as the list does.
void ViewItemMultiCrop::resizeEvent(QResizeEvent*)
{
}

// List

ViewScrollMulticrop::ViewScrollMulticrop(QWidget* parent, QRect rect)
    : ViewSimpleScroll(parent, rect)
{
    scroll_area->setStyleSheet("QScrollArea{background-color:#060B0E;}");
    set_widget_bg_color(content, kListBg);
    set_widget_bg_color(scroll_area->viewport(), kListBg);
}

// Takes over the given rows and drops the previous ones. Deletion is deferred, so a row whose own
// signal led here can still finish its handler.
void ViewScrollMulticrop::set_rows(const QList<ViewItemMultiCrop*>& fresh)
{
    for (ViewItemMultiCrop* row : rows)
        row->deleteLater();
    rows = fresh;
    const int w = width();
    // Rows are 2 pixels apart, with 2 above the first and below the last: three rows of 35 give 2
    // + 3 * 37 = 113, with tops at 2, 39 and 76.
    int total = 2;
    for (ViewItemMultiCrop* row : rows)
        total += row->get_need_height(w - 4) + 2;
    set_content_height(total);
    int y = 2;
    for (int i = 0; i < rows.size(); ++i) {
        ViewItemMultiCrop* row = rows[i];
        const int h = row->get_need_height(w - 4);
        row->setParent(content);
        row->setGeometry(2, y, w - 4, h);
        // A child created under a parent that is already on screen stays hidden until it is shown.
        row->show();
        row->update_geometry();
        ViewItemReorganisable::set_row_color(row, i);
        y += h + 2;
    }
}

void ViewScrollMulticrop::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int w = width();
    for (ViewItemMultiCrop* row : rows) {
        // Only the width follows the list; position and height stay as set_rows() stacked them.
        row->setGeometry(row->x(), row->y(), w - 4, row->height());
        row->update_geometry();
    }
    set_widget_bg_color(content, kListBg);
    set_widget_bg_color(scroll_area->viewport(), kListBg);
}

void ViewScrollMulticrop::mouseReleaseEvent(QMouseEvent*)
{
    // Rows keep their own clicks, so what arrives here hit the free space; the editor answers by
    // clearing the selection.
    emit ViewScroll_ClicOutside_for_scroll();
}

// Editor

ViewMultiCropParams::ViewMultiCropParams(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    list = new ViewScrollMulticrop(this, QRect(0, 0, 100, 300));
    connect(list, &ViewScrollMulticrop::ViewScroll_ClicOutside_for_scroll, this,
            &ViewMultiCropParams::ViewScroll_ClicOutside_for_scroll);
    label_multiple = new ViewLabel(this, QRect(0, 0, 100, 25), "Multiples files", 5);
    label_multiple->hide();

    auto make_btn = [this](const QString& text, const QString& tooltip, void (ViewMultiCropParams::*slot)()) {
        auto* btn = new ViewBtnText(this, QRect(0, 0, 80, 25), text);
        btn->set_default_colors();
        btn->setToolTip(tooltip);
        connect(btn, &ViewBtnText::ViewBtnText_Clic, this, slot);
        return btn;
    };
    btn_add = make_btn("+", "Add new crop", &ViewMultiCropParams::act_btn_add);
    btn_remove = make_btn("-", "Remove selected crop", &ViewMultiCropParams::act_btn_remove);
    btn_divide =
        make_btn("Divide", "Create crop items based on size or count", &ViewMultiCropParams::act_btn_auto_split);
    btn_import = make_btn("Import", "Set multicrop items from csv or json file", &ViewMultiCropParams::act_btn_import);
    btn_export = make_btn("Export", "Export multicrop items to csv or json file", &ViewMultiCropParams::act_btn_export);

    entry_name = new ViewTextEntry(this, QRect(0, 0, 100, 25));
    entry_name->clear_focus();
    connect(entry_name, &ViewTextEntry::end_text_edit, this, &ViewMultiCropParams::end_text_edit);
    label_mode = make_param_label(this, "Mode");
    // The order matters: apply_combos() and refresh() take index 0 as edges and 1 as origin and
    // size.
    combo_mode = make_combo(this, {"Edges Crop", "Origin & Size"}, 0, 21);
    crop_values = new ViewCropValues(this, QRect(0, 0, 100, 120));
    connect(crop_values, &ViewCropValues::ViewCropValues_SpinboxChange, this,
            &ViewMultiCropParams::ViewCropValues_SpinboxChange);
    label_transform = make_param_label(this, "Transform");
    combo_transform = make_combo(this, transform_items(), 0, 22);
    setGeometry(rect);
}

void ViewMultiCropParams::set_source_size(uint32_t width, uint32_t height)
{
    // Only stored; the rows are worked out against the new size at the next refresh().
    src_width = width;
    src_height = height;
}

void ViewMultiCropParams::set_items(const QList<CropItem*>& fresh)
{
    // An empty list is refused and the present crops stay.
    if (fresh.isEmpty()) {
        editor_log("DEV ? : Empty array crop items set multicrop");
        return;
    }
    // Deferred deletion keeps the old crops readable during the copy below, so the given list may
    // hold pointers obtained from get_items().
    for (CropItem* item : items)
        item->deleteLater();
    items.clear();
    for (const CropItem* item : fresh) {
        // Crops of other modes are left out without a message. If none passes, the list ends up
        // empty and refresh() puts a default crop in it.
        if (item->is_origin_size_or_edges())
            items.append(new CropItem(this, *item));
    }
}

// The pointers are the editor's own crops, not copies, and they die when the crop is removed or
// replaced by set_items(). With multiple files the result is empty and `mixed` is true, which
// tells this case from a list without valid crops.
QList<CropItem*> ViewMultiCropParams::get_items(bool& mixed) const
{
    mixed = multiple_files_;
    QList<CropItem*> out;
    if (mixed)
        return out;
    for (CropItem* item : items) {
        if (item->is_origin_size_or_edges())
            out.append(item);
        else
            editor_log("Warning : invalid crop item in multicrop ?");
    }
    return out;
}

CropItem* ViewMultiCropParams::selected_item() const
{
    // The first match wins, which matters after set_items(), since copied crops may bring several
    // selection flags with them.
    for (CropItem* item : items) {
        if (item->selected)
            return item;
    }
    return nullptr;
}

void ViewMultiCropParams::select_only(CropItem* chosen)
{
    // A null `chosen` matches no crop and so clears the selection.
    for (CropItem* item : items)
        item->selected = item == chosen;
}

void ViewMultiCropParams::act_btn_add()
{
    // The new crop starts as a copy of the selected one, or of the last one when nothing is
    // selected, and differs in colour and name.
    CropItem* model = selected_item();
    if (!model && !items.isEmpty())
        model = items.last();
    CropItem* item;
    if (model) {
        item = new CropItem(this, *model);
    } else {
        editor_log("DEV ?? : No crop item when pressing add");
        item = new CropItem(this);
    }
    item->set_random_color();
    // Named before it joins the list, so it is compared with the other crops and not with itself.
    item->set_default_unique_name(items);
    items.append(item);
    // The copy may have inherited the selection flag from its model; this leaves the new crop as
    // the only selected one.
    select_only(item);
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::act_btn_remove()
{
    CropItem* item = selected_item();
    if (!item) {
        editor_log("Can't delete crop item without selected item");
        return;
    }
    // One crop must remain, which also keeps last() below valid.
    if (items.size() < 2) {
        editor_log("Can't delete last crop item");
        return;
    }
    // Taken out before the new selection is made; otherwise last() could be the crop that is about
    // to be deleted.
    items.removeOne(item);
    item->deleteLater();
    select_only(items.last());
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::act_btn_auto_split()
{
    emit ViewMultiCrop_ClicAutoSplit();
}

void ViewMultiCropParams::act_btn_import()
{
    emit ViewMultiCrop_ClicImport();
}

void ViewMultiCropParams::act_btn_export()
{
    emit ViewMultiCrop_ClicExport();
}

void ViewMultiCropParams::end_text_edit()
{
    entry_name->clear_focus();
    // Without a selection the text is dropped, but the preview signal is still sent.
    if (CropItem* item = selected_item())
        item->name = entry_name->text();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::ViewCropValues_SpinboxChange()
{
    CropItem* item = selected_item();
    if (!item) {
        editor_log("Invalid index selected during spinbox change");
        return;
    }
    crop_values->write_to_crop_item(item);
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::ViewParamsColor_ValueChanged(uint32_t senderTag, const QColor& color)
{
    // The tag is the row's position, so a swatch can recolour a crop that is not selected, and the
    // selection stays as it is. A tag beyond the list changes nothing.
    if (senderTag < uint32_t(items.size()))
        items[int(senderTag)]->color = CropColour::of(color);
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::ViewScroll_Item_Clic(const QString& uuidItem)
{
    bool ok = false;
    // A row's uuid is its position in decimal: "2" selects items[2]. Text that is no unsigned
    // number, such as "-1", is logged and ignored.
    const uint32_t index = uuidItem.toUInt(&ok);
    if (!ok) {
        editor_log("Invalid UUID (can't be convert to uint : " + uuidItem);
        return;
    }
    if (index >= uint32_t(items.size()))
        return;
    select_only(items[int(index)]);
    refresh();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::ViewScroll_ClicOutside_for_scroll()
{
    // Read before the selection is cleared, so that a click on free space with nothing selected
    // causes no refresh and no signal.
    const bool had_selection = selected_item() != nullptr;
    select_only(nullptr);
    if (!had_selection)
        return;
    refresh();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::set_mode_index(int32_t index)
{
    combo_mode->set_index(index);
    apply_combos();
}

void ViewMultiCropParams::set_transform_index(int32_t index)
{
    combo_transform->set_index(index);
    apply_combos();
}

// Applies both combos and the value fields to the selected crop, whichever combo changed. An
// unknown mode index is logged and treated as edges.
void ViewMultiCropParams::apply_combos()
{
    const int32_t index = combo_mode->get_current_index();
    int32_t mode = OrvexCropMode_EdgesCrop;
    if (index == 1)
        mode = OrvexCropMode_OriginAndSize;
    else if (index != 0)
        editor_log(QString("Single crop mode combo value invalid : %1").arg(index));
    // The fields change mode before they are written to the crop. This happens without a selection
    // too, when there is no crop to write to.
    crop_values->set_mode(mode);
    CropItem* item = selected_item();
    if (!item)
        return;
    crop_values->write_to_crop_item(item);
    item->transform = transform_value_for_index(combo_transform->get_current_index());
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::rebuild_rows()
{
    QList<ViewItemMultiCrop*> rows;
    for (int i = 0; i < items.size(); ++i) {
        auto* row = new ViewItemMultiCrop(list->content, QRect(0, 0, width(), 35));
        // Swatch and row carry the same position, once as a number and once as text; the two
        // handlers use it to find the crop again.
        row->swatch->senderTag = uint32_t(i);
        row->uuid = QString::number(i);
        connect(row->swatch, &ViewParamsColor::ViewParamsColor_ValueChanged, this,
                &ViewMultiCropParams::ViewParamsColor_ValueChanged);
        connect(row, &ViewItemMultiCrop::ViewScroll_Item_Clic, this, &ViewMultiCropParams::ViewScroll_Item_Clic);
        rows.append(row);
    }
    list->set_rows(rows);
}

void ViewMultiCropParams::refresh()
{
    QWidget* const fields[] = {list,       btn_add,    btn_remove, btn_divide,   btn_import,      btn_export,
                               entry_name, label_mode, combo_mode, crop_values, label_transform, combo_transform};
    // The multiple files view needs a known source size as well; update_geometry() tests the same
    // condition, and the two must agree.
    if (multiple_files_ && src_width != 0 && src_height != 0) {
        for (QWidget* w : fields)
            w->hide();
        label_multiple->show();
        return;
    }
    // Undoes the hiding done for multiple files. The remaining fields are shown further down,
    // depending on the selection.
    list->show();
    for (QWidget* w : {btn_add, btn_remove, btn_divide, btn_import, btn_export})
        w->show();
    label_multiple->hide();

    if (items.isEmpty()) {
        editor_log("DEV ? : No Crop item in multicrop");
        auto* item = new CropItem(this);
        item->set_random_color();
        item->set_default_unique_name(items);
        items.append(item);
    }
    // Only the counts are compared. When three crops replace three others the rows are reused,
    // which works because they hold positions and the loop below rewrites what they show. It also
    // lets a clicked row survive the refresh it causes.
    if (list->rows.size() != items.size())
        rebuild_rows();

    for (int i = 0; i < items.size(); ++i) {
        CropItem* item = items[i];
        ViewItemMultiCrop* row = list->rows[i];
        row->selected = item->selected;
        const CropScaleParams params = item->geometry_on_source(src_width, src_height);
        bool error = false;
        bool warning = false;
        QString description;
        // A crop that does not fit the source gets the error icon and an empty description; the
        // multiple-of-4 note is looked up only for a valid crop that has a description.
        if (params.have_crop_error) {
            editor_log("Invalid crop");
            params.print_debug();
            error = true;
        } else {
            description = get_crop_scale_description(params, true);
            if (description.isEmpty()) {
                description = "No crop";
            } else {
                const QString note = get_crop_multiple_of_4_warning(params);
                if (!note.isEmpty()) {
                    row->set_warning_tooltip(note);
                    warning = true;
                }
            }
        }
        row->set_color(item->color);
        row->set_texts(item->name, description);
        // Set on each pass, also with both flags false, so that icons from an earlier refresh
        // disappear.
        row->set_state(warning, error);
        ViewItemReorganisable::set_row_color(row, i);
    }
    list->fit_content_width();
    list->update_geometry();

    CropItem* item = selected_item();
    // Without a selection the name and mode fields stay in view but disabled, while the values and
    // the transform are hidden. The branch below has to show and enable them all again.
    if (!item) {
        entry_name->set_text(QString());
        entry_name->set_enabled(false);
        btn_remove->set_enabled(false);
        crop_values->hide();
        label_transform->hide();
        combo_transform->hide();
        label_mode->show();
        combo_mode->show();
        label_mode->set_enabled(false);
        combo_mode->set_enabled(false);
        entry_name->show();
        return;
    }
    btn_remove->set_enabled(items.size() >= 2);
    entry_name->set_text(item->name);
    crop_values->read_from_crop_item(item);
    if (item->mode != OrvexCropMode_OriginAndSize && item->mode != OrvexCropMode_EdgesCrop)
        editor_log(QString("Unknown single crop mode : %1").arg(item->mode));
    // An unknown mode is shown as edges; the crop keeps its own mode here.
    combo_mode->set_index(item->mode == OrvexCropMode_OriginAndSize ? 1 : 0);
    combo_transform->set_index(transform_index_for_value(item->transform));
    for (QWidget* w : {static_cast<QWidget*>(entry_name), static_cast<QWidget*>(label_mode),
                       static_cast<QWidget*>(combo_mode), static_cast<QWidget*>(crop_values),
                       static_cast<QWidget*>(label_transform), static_cast<QWidget*>(combo_transform)})
        w->show();
    entry_name->set_enabled(true);
    label_mode->set_enabled(true);
    combo_mode->set_enabled(true);
    label_transform->set_enabled(true);
    combo_transform->set_enabled(true);
    crop_values->set_enabled(true);
}

void ViewMultiCropParams::update_geometry()
{
    const int w = width();
    // The other fields keep their old places meanwhile, so this method has to run again once the
    // normal view is back.
    if (multiple_files_ && src_width != 0 && src_height != 0) {
        label_multiple->setGeometry(0, 5, w, 25);
        return;
    }
    list->setGeometry(0, 5, w, 200);
    list->fit_content_width();
    list->update_geometry();
    layout_widgets_in_row({btn_add, btn_remove, btn_divide, btn_import, btn_export}, w, 0, 210, 80, 5, true);
    // Fixed rows from here on: the name at 240, the mode at 270, the values from 300 to 420 and
    // the transform from 425 to 450. Labels are 90 wide and combos start at 95, so a width of 300
    // leaves a combo 205.
    entry_name->setGeometry(0, 240, w, 25);
    label_mode->setGeometry(0, 270, 90, 25);
    combo_mode->setGeometry(95, 270, w - 95, 25);
    combo_mode->update_label_geometry();
    crop_values->setGeometry(0, 300, w, 120);
    crop_values->update_geometry();
    label_transform->setGeometry(0, 425, 90, 25);
    combo_transform->setGeometry(95, 425, w - 95, 25);
    combo_transform->update_label_geometry();
}
