#include "ui/kit/view_prefs_snapshot_group.h"

#include "settings/global_settings.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_spinbox_eval.h"

namespace {

constexpr int kRowHeight = 25;
constexpr int kLabelX = 10;
constexpr int kLabelWidth = 180;
constexpr int kFieldX = 195;

ViewLabel* make_label(ViewClosableParams* group, const QString& text)
{
    return new ViewLabel(group->content, QRect(0, 0, 100, kRowHeight), text, 1);
}

ViewCombobox2* make_combo(ViewClosableParams* group, const QStringList& items, int default_index)
{
    auto* combo = new ViewCombobox2(group->content, QRect(0, 0, 150, kRowHeight));
    combo->data_source->set_items(items);
    combo->set_default_index(default_index);
    return combo;
}

void place_combo(ViewCombobox2* combo, int x, int y, int w)
{
    combo->setGeometry(x, y, w, kRowHeight);
    combo->update_label_geometry();
}

void place_field(ViewSpinBoxIntEval* field, int y)
{
    field->setGeometry(kFieldX, y, 150, kRowHeight);
    field->update_geometry();
}

int32_t index_of_value(uint32_t value, uint32_t highest)
{
    return value >= 1 && value <= highest ? static_cast<int32_t>(value) : 0;
}

} // namespace

ViewPrefsSnapshotGroup::ViewPrefsSnapshotGroup(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 50), "Snapshot")
{
    need_height = 275;
    set_enabled(true);

    format_label = make_label(this, "Format");
    format_combo = make_combo(this, {"Jpeg", "Png"}, 0);
    folder_mode_label = make_label(this, "Save folder");
    folder_mode_combo = make_combo(this, {"Desktop", "Same as source", "Custom"}, 0);
    folder = new ViewChooseFolder(content, QRect(0, 0, 300, 45), "Folder path");
    time_naming_label = make_label(this, "Time Naming");
    time_naming_combo = make_combo(this, {"Frames", "Timecode", "HH:MM:SS:FF", "HH:MM:SS.Milli"}, 0);
    scaling_label = make_label(this, "Scaling");
    scaling_combo = make_combo(this, {"Same as source", "Fit", "Fit and Pad"}, 0);
    width_label = make_label(this, "Width");
    width_field = new ViewSpinBoxIntEval(content, QRect(0, 0, 150, kRowHeight), 1920, 4, 65535);
    height_label = make_label(this, "Height");
    height_field = new ViewSpinBoxIntEval(content, QRect(0, 0, 150, kRowHeight), 1080, 4, 65535);
    quality_label = make_label(this, "Jpeg quality");
    quality_field = new ViewSpinBoxIntEval(content, QRect(0, 0, 150, kRowHeight), 90, 1, 100);
    update_enabled_states();
}

void ViewPrefsSnapshotGroup::reset()
{
    for (ViewCombobox2* combo : {format_combo, folder_mode_combo, time_naming_combo, scaling_combo})
        combo->set_to_default_value();
    for (ViewSpinBoxIntEval* field : {width_field, height_field, quality_field})
        field->set_to_default_value();
    update_enabled_states();
}

void ViewPrefsSnapshotGroup::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = content->width();
    const struct {
        ViewLabel* label;
        ViewCombobox2* combo;
        int y;
    } combos[] = {{format_label, format_combo, 5},
                  {folder_mode_label, folder_mode_combo, 35},
                  {time_naming_label, time_naming_combo, 115},
                  {scaling_label, scaling_combo, 145}};
    for (const auto& row : combos) {
        row.label->setGeometry(kLabelX, row.y, kLabelWidth, kRowHeight);
        place_combo(row.combo, kFieldX, row.y, w - 205);
    }
    folder->setGeometry(kLabelX, 65, w - 25, 45);
    folder->update_geometry();
    const struct {
        ViewLabel* label;
        ViewSpinBoxIntEval* field;
        int y;
    } fields[] = {{width_label, width_field, 175}, {height_label, height_field, 205}, {quality_label, quality_field, 235}};
    for (const auto& row : fields) {
        row.label->setGeometry(kLabelX, row.y, kLabelWidth, kRowHeight);
        place_field(row.field, row.y);
    }
}

void ViewPrefsSnapshotGroup::set_values(const GlobalSettings* s)
{
    format_combo->set_index(s->snapshot_format == OrvexSnapshot_Format_Png ? 1 : 0);
    folder_mode_combo->set_index(index_of_value(s->snapshot_output_folder_mode, 2));
    scaling_combo->set_index(index_of_value(s->snapshot_scaling_mode, 2));
    time_naming_combo->set_index(index_of_value(s->snapshot_time_naming, 3));
    folder->set_folder(s->snapshot_custom_folder);
    width_field->set_value(static_cast<int32_t>(s->snapshot_width));
    height_field->set_value(static_cast<int32_t>(s->snapshot_height));
    quality_field->set_value(static_cast<int32_t>(s->snapshot_jpeg_quality));
    update_enabled_states();
}

void ViewPrefsSnapshotGroup::get_values(GlobalSettings* s) const
{
    const auto value_of = [](const ViewCombobox2* combo, int32_t highest) {
        const int32_t i = combo->get_current_index();
        return i >= 1 && i <= highest ? static_cast<uint32_t>(i) : 0u;
    };
    s->snapshot_format = format_combo->get_current_index() == 1 ? OrvexSnapshot_Format_Png : OrvexSnapshot_Format_Jpeg;
    s->snapshot_output_folder_mode = value_of(folder_mode_combo, 2);
    s->snapshot_scaling_mode = value_of(scaling_combo, 2);
    s->snapshot_time_naming = value_of(time_naming_combo, 3);
    s->snapshot_custom_folder = folder->get_folder();
    s->snapshot_width = static_cast<uint32_t>(width_field->get_value());
    s->snapshot_height = static_cast<uint32_t>(height_field->get_value());
    s->snapshot_jpeg_quality = static_cast<uint32_t>(quality_field->get_value());
}

void ViewPrefsSnapshotGroup::update_enabled_states()
{
    const bool jpeg = format_combo->get_current_index() != 1;
    quality_label->set_enabled(jpeg);
    quality_field->set_enabled(jpeg);
    folder->set_enabled(folder_mode_combo->get_current_index() == OrvexSnapshot_OutputFolderMode_Custom);
    const int32_t scaling = scaling_combo->get_current_index();
    const bool fit = scaling == OrvexSnapshot_ScalingMode_Fit || scaling == OrvexSnapshot_ScalingMode_FitAndPad;
    for (ViewLabel* label : {width_label, height_label})
        label->set_enabled(fit);
    for (ViewSpinBoxIntEval* field : {width_field, height_field})
        field->set_enabled(fit);
}
