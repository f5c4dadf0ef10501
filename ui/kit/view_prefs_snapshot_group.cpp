/*
 * Builds the snapshot preferences: combos, number fields and a folder chooser, laid out in fixed
 * rows. Controls added to links are tied to a GlobalSettings member and are loaded, stored and
 * reset together. The folder chooser is outside links, so its value is copied by hand. Loading and
 * resetting end by recomputing which controls are enabled, because format, folder mode and scaling
 * decide whether others matter.
 */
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

ViewCombobox2* make_combo(ViewClosableParams* group, const QStringList& items)
{
    auto* combo = new ViewCombobox2(group->content, QRect(0, 0, 150, kRowHeight));
    combo->data_source->set_items(items);
    return combo;
}

// The combo does not re-centre its label by itself, so each resize has to be followed by
// update_label_geometry().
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

} // namespace

ViewPrefsSnapshotGroup::ViewPrefsSnapshotGroup(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 50), "Snapshot")
{
    need_height = 275;
    set_enabled(true);

    using G = GlobalSettings;
    const QRect field_rect(0, 0, 150, kRowHeight);
    format_label = make_label(this, "Format");
    // The order of the items matters: update_enabled_states() works on list positions, with Png at
    // 1.
    format_combo = links.add<&G::snapshot_format>(make_combo(this, {"Jpeg", "Png"}));
    folder_mode_label = make_label(this, "Save folder");
    folder_mode_combo =
        links.add<&G::snapshot_output_folder_mode>(make_combo(this, {"Desktop", "Same as source", "Custom"}));
    folder = new ViewChooseFolder(content, QRect(0, 0, 300, 45), "Folder path");
    time_naming_label = make_label(this, "Time Naming");
    time_naming_combo = links.add<&G::snapshot_time_naming>(
        make_combo(this, {"Frames", "Timecode", "HH:MM:SS:FF", "HH:MM:SS.Milli"}));
    scaling_label = make_label(this, "Scaling");
    scaling_combo = links.add<&G::snapshot_scaling_mode>(make_combo(this, {"Same as source", "Fit", "Fit and Pad"}));
    width_label = make_label(this, "Width");
    width_field = links.add_number_field<&G::snapshot_width>(content, field_rect);
    height_label = make_label(this, "Height");
    height_field = links.add_number_field<&G::snapshot_height>(content, field_rect);
    quality_label = make_label(this, "Jpeg quality");
    quality_field = links.add_number_field<&G::snapshot_jpeg_quality>(content, field_rect);
    update_enabled_states();
}

void ViewPrefsSnapshotGroup::reset()
{
    // The folder path stays as it is.
    links.reset();
    update_enabled_states();
}

void ViewPrefsSnapshotGroup::update_geometry()
{
    // The base class goes first, so that the content width read next is the one it has laid out.
    ViewClosableParams::update_geometry();
    const int w = content->width();
    // Rows are 30 pixels apart; the gap between 35 and 115 holds the 45-pixel folder chooser at
    // 65, which ends at 110.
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
        // With a content width of 400, the combo is 195 wide and ends at 390, leaving a margin of
        // 10.
        place_combo(row.combo, kFieldX, row.y, w - 205);
    }
    folder->setGeometry(kLabelX, 65, w - 25, 45);
    // A hidden widget gets its resize event only when shown; this call places the chooser's
    // children at once.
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
    links.set_values(*s);
    folder->set_folder(s->snapshot_custom_folder);
    update_enabled_states();
}

void ViewPrefsSnapshotGroup::get_values(GlobalSettings* s) const
{
    links.get_values(*s);
    // Written whatever the folder mode is, so a custom path survives while another mode is
    // selected.
    s->snapshot_custom_folder = folder->get_folder();
}

void ViewPrefsSnapshotGroup::update_enabled_states()
{
    // Anything but Png counts as Jpeg, including -1 for no selection, so the quality field then
    // stays usable.
    const bool jpeg = format_combo->get_current_index() != 1;
    quality_label->set_enabled(jpeg);
    quality_field->set_enabled(jpeg);
    folder->set_enabled(folder_mode_combo->get_current_index() == OrvexSnapshot_OutputFolderMode_Custom);
    const int32_t scaling = scaling_combo->get_current_index();
    // Width and height matter only when fitting; "Same as source" or no selection disables both.
    const bool fit = scaling == OrvexSnapshot_ScalingMode_Fit || scaling == OrvexSnapshot_ScalingMode_FitAndPad;
    for (ViewLabel* label : {width_label, height_label})
        label->set_enabled(fit);
    for (ViewSpinBoxIntEval* field : {width_field, height_field})
        field->set_enabled(fit);
}
