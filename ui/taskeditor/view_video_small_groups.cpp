/*
 * Builds three option groups whose getters and setters translate between widget state and plain
 * task values. A separate mixed flag stands for tasks that disagree: a combo shows it as a
 * negative index, a checkbox as its multiple-values state and the timecode entry as empty text.
 * User actions and resets end in DialogParamsRefresh_NeedPreviewRefresh, while the value setters
 * do not emit it themselves. Enabling goes through the base class first, then on to the child
 * widgets. Geometry is recomputed from the current width on top of the base layout.
 */
#include "ui/taskeditor/view_video_small_groups.h"

#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_time_display.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_line_info.h"

namespace {
// The two tables are inverses and must be edited together, in step with the order of
// transform_items(). For example, index 3 (rotate 90° clockwise) gives value 1, and
// kIndexByTransform[1] gives 3 back.
constexpr uint32_t kTransformByIndex[6] = {0, 4, 5, 1, 2, 3};
constexpr int32_t kIndexByTransform[6] = {0, 3, 4, 5, 1, 2};
} // namespace

uint32_t transform_value_for_index(int32_t index)
{
    // The range test also catches the negative index of a mixed combo, which would otherwise read
    // before the table.
    return index >= 0 && index < 6 ? kTransformByIndex[index] : 0;
}

int32_t transform_index_for_value(uint32_t value)
{
    // Checked before the lookup because the table has only six entries; an unknown value falls
    // back to the "No transform" row.
    if (value >= 6) {
        editor_log(QString("Unknown transform mode : %1").arg(value));
        return 0;
    }
    return kIndexByTransform[value];
}

QStringList transform_items()
{
    // Row order is part of the contract with the index tables, so moving an entry here changes
    // which value gets stored.
    return {"No transform",           "Horizontal Flip", "Vertical Flip",
            "Rotate 90° Clockwise",   "Rotate 180°",     "Rotate 270° Clockwise"};
}

// Alpha conversion

ViewVideoAlphaConversionParams::ViewVideoAlphaConversionParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 135), "Alpha conversion")
{
    need_height = 40;
    label = new ViewLabel(content, QRect(0, 0, 110, 25), "Target alpha", 1);
    combo = make_combo(content, {"Same as source", "Premultiply", "Straight"}, 0, 12);
}

void ViewVideoAlphaConversionParams::update_controls()
{
    label->set_enabled(is_enabled());
    combo->set_enabled(is_enabled());
}

void ViewVideoAlphaConversionParams::act_ui()
{
    update_controls();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoAlphaConversionParams::reset()
{
    combo->set_to_default_value();
    update_controls();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoAlphaConversionParams::set_enabled(bool enabled)
{
    // The base call comes first because update_controls() reads the state back through
    // is_enabled().
    ViewClosableParams::set_enabled(enabled);
    update_controls();
}

void ViewVideoAlphaConversionParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    label->setGeometry(10, 5, 110, 25);
    // The combo starts at 125 and leaves 15 pixels on the right: at width 300 it is 160 wide and
    // ends at 285.
    combo->setGeometry(125, 5, width() - 140, 25);
    combo->update_label_geometry();
}

uint32_t ViewVideoAlphaConversionParams::get_alpha_conversion(bool& mixed) const
{
    const int32_t index = combo->get_current_index();
    mixed = index < 0;
    // The 0 returned for a mixed combo is also the value of "Same as source", so callers must test
    // mixed before using the result.
    return mixed ? 0 : uint32_t(index);
}

void ViewVideoAlphaConversionParams::set_alpha_conversion(uint32_t value, bool mixed)
{
    // Row and value are the same number here, so no table is needed. An out-of-range value such as
    // 7 selects row 0 without a log entry.
    show_combo_index(combo, value == 1 || value == 2 ? int32_t(value) : 0, mixed);
}

// Transform

ViewVideoTransformParams::ViewVideoTransformParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 255), "Transform")
{
    need_height = 65;
    label = new ViewLabel(content, QRect(0, 0, 60, 25), "Mode", 1);
    combo = make_combo(content, transform_items(), 0, 13);
    info = new ViewLineInfoWarnError(content, QRect(0, 0, 100, 25));
}

void ViewVideoTransformParams::set_transform_available(bool available)
{
    // Skips the relayout when nothing changes; otherwise the info line has to move, since its row
    // depends on this flag.
    if (available == available_)
        return;
    available_ = available;
    label->setVisible(available);
    combo->setVisible(available);
    update_geometry();
}

void ViewVideoTransformParams::update_controls()
{
    // Reapplies the stored availability to the widgets without touching their positions.
    label->setVisible(available_);
    combo->setVisible(available_);
}

void ViewVideoTransformParams::set_info(const QString& text)
{
    info->set_info(text);
}

void ViewVideoTransformParams::reset()
{
    combo->set_to_default_value();
    // The info text goes with the old choice; availability is left as it was.
    info->clear();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoTransformParams::set_enabled(bool enabled)
{
    ViewClosableParams::set_enabled(enabled);
    label->set_enabled(enabled);
    combo->set_enabled(enabled);
}

void ViewVideoTransformParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    if (available_) {
        label->setGeometry(10, 5, 60, 25);
        combo->setGeometry(75, 5, w - 90, 25);
        combo->update_label_geometry();
        info->setGeometry(5, 35, w - 15, 25);
    } else {
        // With the mode row hidden, the info line takes its place at y 5 instead of 35.
        info->setGeometry(5, 5, w - 15, 25);
    }
}

uint32_t ViewVideoTransformParams::get_transform(bool& mixed) const
{
    const int32_t index = combo->get_current_index();
    mixed = index < 0;
    return mixed ? 0 : transform_value_for_index(index);
}

void ViewVideoTransformParams::set_transform(uint32_t value, bool mixed)
{
    // When mixed, the value is not looked up, so a meaningless one cannot log an unknown
    // transform.
    show_combo_index(combo, mixed ? 0 : transform_index_for_value(value), mixed);
}

// Metadata

ViewVideoMetadataParams::ViewVideoMetadataParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 135), "Metadata")
{
    setGeometry(0, 0, 200, 135);
    need_height = 145;
    label_mode = new ViewLabel(content, QRect(0, 0, 110, 25), "Write timecode", 1);
    combo_mode = make_combo(content, {"Never", "Auto", "Always", "Overwrite"}, 0, 8);
    cb_drop_frame = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Force drop frame TC", 5, 1);
    cb_drop_frame->setToolTip("Only used for 29.97 and 59.94 fps");
    label_start = new ViewLabel(content, QRect(0, 0, 110, 25), "Start TC", 1);
    entry_start = new ViewEntryTimecode(content, QRect(0, 0, 100, 25));
    cb_crop_box = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Write crop box metadata", 5, 1);
    cb_crop_box->setToolTip("Store information about size before crop, and crop position if source file is a crop "
                            "is apply");
    cb_crop_box->set_checked(true);
    connect(cb_drop_frame, &ViewCheckbox::act_mouse_clic, this, &ViewVideoMetadataParams::act_ui);
    connect(cb_crop_box, &ViewCheckbox::act_mouse_clic, this, &ViewVideoMetadataParams::act_ui);
}

void ViewVideoMetadataParams::act_ui()
{
    // Dependent widgets are refreshed before the signal, so its receivers find the group already
    // consistent.
    update_controls();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoMetadataParams::update_controls()
{
    const bool e = is_enabled();
    label_mode->set_enabled(e);
    combo_mode->set_enabled(e);
    const int32_t m = combo_mode->get_current_index();
    // A mixed combo has index -1 and so turns the timecode widgets off, as "Never" does. "Auto"
    // and "Always" enable the label and the drop-frame box, but the start entry opens only for
    // "Overwrite", index 3.
    const bool tc_on = e && m >= 1 && m <= 3;
    label_start->set_enabled(tc_on);
    cb_drop_frame->set_enabled(tc_on);
    entry_start->set_enabled(e && m == 3);
}

void ViewVideoMetadataParams::reset()
{
    combo_mode->set_to_default_value();
    cb_drop_frame->set_checked(true);
    entry_start->set_text("00:00:00:00");
    cb_crop_box->set_checked(true);
    // Must follow the combo reset, because the enabled states are derived from its index.
    update_controls();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoMetadataParams::set_enabled(bool enabled)
{
    ViewClosableParams::set_enabled(enabled);
    update_controls();
}

void ViewVideoMetadataParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    label_mode->setGeometry(10, 5, 110, 25);
    combo_mode->setGeometry(125, 5, w - 140, 25);
    combo_mode->update_label_geometry();
    cb_drop_frame->setGeometry(10, 35, w - 25, 25);
    label_start->setGeometry(10, 65, 110, 25);
    entry_start->setGeometry(125, 65, w - 140, 25);
    cb_crop_box->setGeometry(10, 105, w - 25, 25);
}

uint32_t ViewVideoMetadataParams::get_tc_mode(bool& mixed) const
{
    const int32_t index = combo_mode->get_current_index();
    mixed = index < 0;
    return mixed ? 0 : uint32_t(index);
}

void ViewVideoMetadataParams::set_tc_mode(uint32_t value, bool mixed)
{
    // The range check applies only to a definite value; anything above 3 is logged and becomes 0,
    // "Never". This method does not call update_controls() itself, and the start entry's enabled
    // state depends on the mode set here.
    if (!mixed && value > 3) {
        editor_log(QString("Unknown tc mode : %1").arg(value));
        value = 0;
    }
    show_combo_index(combo_mode, int32_t(value), mixed);
}

bool ViewVideoMetadataParams::get_force_drop_frame(bool& mixed) const
{
    mixed = cb_drop_frame->is_multiple_values();
    // The checked state is returned even when mixed is true, so it counts only once the caller has
    // ruled that out.
    return cb_drop_frame->is_checked();
}

void ViewVideoMetadataParams::set_force_drop_frame(bool value, bool mixed)
{
    if (mixed)
        cb_drop_frame->set_multiple_values();
    else
        cb_drop_frame->set_checked(value);
}

QString ViewVideoMetadataParams::get_start_tc(bool& mixed) const
{
    mixed = entry_start->text().isEmpty();
    return entry_start->text();
}

void ViewVideoMetadataParams::set_start_tc(const QString& text, bool mixed)
{
    // Clearing the entry is what makes get_start_tc() report mixed again. An empty text passed
    // with mixed false therefore also reads back as mixed.
    entry_start->set_text(mixed ? QString() : text);
}

bool ViewVideoMetadataParams::get_write_crop_box(bool& mixed) const
{
    mixed = cb_crop_box->is_multiple_values();
    return cb_crop_box->is_checked();
}

void ViewVideoMetadataParams::set_write_crop_box(bool value, bool mixed)
{
    // Only one of the two calls is made, so the multiple-values state is not followed by a
    // definite one.
    if (mixed)
        cb_crop_box->set_multiple_values();
    else
        cb_crop_box->set_checked(value);
}
