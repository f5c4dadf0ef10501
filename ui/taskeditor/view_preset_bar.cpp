/*
 * Shows and drives the preset combo with its four buttons, the combo of the parameter mode, the
 * prompt for a preset name and the dialog where presets are ticked for import or export. The
 * preset bar alters no preset itself: its buttons only emit signals, and select_preset or
 * refresh_preset_list rebuilds the combo from the shared list afterwards. The import/export dialog
 * builds a scroll list with one row per preset, and its result is read from the ticked rows.
 * Presets travel through all of this as plain pointers, so the lists they come from must outlive
 * the widgets and the result.
 */
#include "ui/taskeditor/view_preset_bar.h"

#include "settings/global_settings.h"
#include "settings/setting.h"
#include "settings/settings_list.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"

#include <QPalette>
#include <QResizeEvent>

#include <cmath>

namespace {

// A child widget does not paint its own Window colour by default, so the palette change would stay
// invisible without setAutoFillBackground.
void fill_background(QWidget* w, const QColor& color)
{
    QPalette pal = w->palette();
    pal.setBrush(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

// ---------------------------------------------------------------- preset bar

ViewPreset::ViewPreset(QWidget* parent, QRect rect, SettingsList* list)
    : QWidget(parent)
    , presets(list)
{
    setGeometry(rect);
    fill_background(this, QColor(50, 64, 77));
    title = new ViewLabel(this, QRect(3, 3, 100, 25), "Preset :", 2);
    combo = new ViewCombobox2(this, QRect(5, 31, 100, 25));
    combo->setToolTip("Encoding preset list");
    const struct {
        ViewBtnText** btn;
        const char* text;
        const char* tip;
        void (ViewPreset::*slot)();
    } buttons[] = {
        {&btn_save, "Save", "Save current encoding params to new preset", &ViewPreset::act_btn_save},
        {&btn_delete, "Delete", "Delete selected preset", &ViewPreset::act_btn_delete},
        {&btn_import, "Import", "Import presets file", &ViewPreset::act_btn_import},
        {&btn_export, "Export", "Export presets to file", &ViewPreset::act_btn_export},
    };
    // Each table entry holds the address of a member pointer, so the loop creates the button and
    // stores it in the bar in one go. The slots take no arguments, and Qt drops those of the click
    // signal.
    for (const auto& b : buttons) {
        *b.btn = new ViewBtnText(this, QRect(0, 0, 60, 25), b.text);
        (*b.btn)->set_default_colors();
        (*b.btn)->setToolTip(b.tip);
        connect(*b.btn, &ViewBtnText::ViewBtnText_Clic, this, b.slot);
    }
    // Must come after the loop, because select_preset uses the Save and Delete buttons.
    select_preset(QString());
}

// Matches the name exactly and fills the combo in one of two ways. For a listed name it takes the
// list asked for with false and allows Delete. For an empty or unknown name it takes the list
// asked for with true and selects index 0, which has to be the "Custom" entry, as it is in the
// fallback used without a list.
void ViewPreset::select_preset(const QString& name)
{
    // Undoes the disabling done by set_mixed_presets; a single selection can be saved again.
    btn_save->set_enabled(true);
    const QStringList names = presets ? presets->get_preset_names_for_combo(false) : QStringList();
    if (!name.isEmpty() && names.contains(name)) {
        combo->data_source->set_items(names);
        combo->set_index_by_text(name);
        btn_delete->set_enabled(true);
    } else {
        combo->data_source->set_items(presets ? presets->get_preset_names_for_combo(true) : QStringList{"Custom"});
        combo->set_index(0);
        btn_delete->set_enabled(false);
    }
    combo->refresh_label();
}

// Leaves the combo without an index, which get_current_preset_name reports as an empty name. The
// next select_preset ends this state.
void ViewPreset::set_mixed_presets()
{
    combo->data_source->set_items(presets ? presets->get_preset_names_for_combo(false) : QStringList());
    combo->clear_index();
    combo->data_source->current_index = -1;
    btn_save->set_enabled(false);
    btn_delete->set_enabled(false);
}

// Call after the list has changed. The shown text is looked up again, so a preset that has been
// removed falls back to "Custom" with Delete off.
void ViewPreset::refresh_preset_list()
{
    select_preset(combo->get_current_text());
}

// An empty result means that no entry is selected. Unnamed parameters give the text "Custom"
// instead, so a caller has to tell the two apart.
QString ViewPreset::get_current_preset_name() const
{
    if (combo->get_current_index() < 0)
        return QString();
    return combo->get_current_text();
}

void ViewPreset::act_btn_save() { emit ViewPreset_ClicSave(); }
void ViewPreset::act_btn_delete() { emit ViewPreset_ClicDelete(); }
void ViewPreset::act_btn_import() { emit ViewPreset_ClicImport(); }
void ViewPreset::act_btn_export() { emit ViewPreset_ClicExport(); }

void ViewPreset::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    title->setGeometry(3, 3, w - 6, 25);
    // Keeps the height the combo already has; 25 is only used while it has none.
    const int ch = combo->height() > 0 ? combo->height() : 25;
    combo->setGeometry(5, 3 + ch + 3, w - 10, ch);
    combo->update_label_geometry();
    const int y = combo->y() + 3 + 25;
    int x = 3;
    // Places the buttons from left to right and hides those that would be cut off. With widths of
    // 60 they start at 3, 66, 129 and 192, so a bar 200 wide shows three and hides Export, which
    // would end at 252. Since x also advances past a hidden button, those after it stay hidden
    // too.
    for (ViewBtnText* b : {btn_save, btn_delete, btn_import, btn_export}) {
        b->move(x, y);
        b->setVisible(x + b->width() <= w);
        x += b->width() + 3;
    }
}

// ---------------------------------------------------------------- mode bar

ViewParamsAdvancedMode::ViewParamsAdvancedMode(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
    fill_background(this, QColor(50, 64, 77));
    title = new ViewLabel(this, QRect(5, 0, 100, 25), "UI Parameters :", 2);
    combo = new ViewCombobox2(this, QRect(110, 0, 100, 25));
    combo->setToolTip("Set UI visible parameters");
    combo->data_source->set_items({"Basic", "Advanced", "Expert"});
    combo->set_default_index(0);
    combo->set_index(0);
    combo->refresh_label();
}

// The modes are the combo index plus one. A combo without selection falls into the default and
// counts as mode 1.
uint32_t ViewParamsAdvancedMode::get_mode() const
{
    switch (combo->get_current_index()) {
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 1;
    }
}

// Inverse of get_mode. A value outside 1 to 3 selects "Basic", so set_mode(7) reads back as 1.
void ViewParamsAdvancedMode::set_mode(uint32_t mode)
{
    combo->set_index(mode == 2 ? 1 : mode == 3 ? 2 : 0);
    combo->refresh_label();
}

void ViewParamsAdvancedMode::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int tw = title->width();
    const int y = (height() - 25) / 2;
    title->setGeometry(5, y, tw, 25);
    // What is left for the combo after the title and three margins of 5. With a title of 100, a
    // width of 190 leaves 75 and keeps the title; at 189 the title is hidden and the combo takes
    // the whole row.
    const int b = w - tw - 15;
    if (b < 75) {
        title->hide();
        combo->setGeometry(5, y, w - 10, 25);
    } else {
        title->show();
        combo->setGeometry(tw + 10, y, b, 25);
    }
    combo->update_label_geometry();
}

// ---------------------------------------------------------------- name dialog

DialogSavePresetName::DialogSavePresetName(QWidget* parent, const QStringList& existing, const QString& proposed)
    : DialogAskStringAdvanced(parent, 500, 600, "Preset Name :")
{
    message_line->setStyleSheet("color: black; background-color: rgb(243,175,73);");
    message_line->hide();
    // The known names go in before the proposed text, so that a check of that text can already
    // find a clash.
    set_existing_names(existing);
    set_text(proposed);
    update_btns_geometry();
}

// The result of the base check is dropped; the tests below alone decide whether the name is
// accepted. They run in order, so only the first problem is shown.
bool DialogSavePresetName::check_text(const QString& text)
{
    DialogAskStringAdvanced::check_text(text);
    QString warning;
    bool ok = true;
    if (text.isEmpty()) {
        warning = "Empty preset name";
        ok = false;
    } else if (text == "Custom") {
        warning = "Reserved name";
        ok = false;
    } else if (!is_valid_preset_name(text)) {
        warning = "Invalid preset name";
        ok = false;
    } else if (existing_names.contains(text)) {
        // Only a warning: ok stays true, and the user may overwrite the preset.
        warning = "Existing preset will be overwrite.";
    }
    message_line->set_text(warning);
    message_line->setVisible(!warning.isEmpty());
    return ok;
}

// ---------------------------------------------------------------- import/export rows

ViewItemPresetImportExport::ViewItemPresetImportExport(QWidget* parent, QRect rect, Setting* p, bool exists)
    : ViewItemReorganisable(parent, rect)
    , preset(p)
    , already_exists(exists)
{
    // Has to be known before the box is ticked below. A null preset counts as not selectable,
    // which keeps it out of get_checked_presets.
    selectable = preset && is_valid_preset_name(preset->name);
    checkbox = new ViewCheckbox(this, QRect(10, 5, 100, 25), preset ? preset->name : QString(), 10, 1);
    checkbox->set_checked(selectable);
    if (!selectable) {
        checkbox->set_enabled(false);
        checkbox->setToolTip("Invalid preset name");
    }
    badge = new ViewLabel(this, QRect(0, 0, 90, 25), "Already Exists", 1);
    badge->set_align_center();
    badge->setStyleSheet("color: black; background-color: rgb(243,175,73);");
    badge->setVisible(already_exists);
    update_layout();
}

int ViewItemPresetImportExport::get_need_height(int)
{
    return 35;
}

bool ViewItemPresetImportExport::is_checked() const
{
    return selectable && checkbox->is_checked();
}

void ViewItemPresetImportExport::set_checked(bool checked)
{
    // Ticking from code must not look like a click to whoever listens to the box.
    const QSignalBlocker block(checkbox);
    checkbox->set_checked(checked && selectable);
}

// Centres the 25 high controls, at y 5 in a row of 35. With a badge the box ends 20 before it;
// without one it uses the full width less the margins.
void ViewItemPresetImportExport::update_layout()
{
    const int w = width();
    const int y = static_cast<int>(std::lround((height() - 25) * 0.5));
    badge->setGeometry(w - 100, y, 90, 25);
    badge->setVisible(already_exists);
    checkbox->setGeometry(10, y, already_exists ? w - 130 : w - 20, 25);
    checkbox->update_label_geometry();
}

void ViewItemPresetImportExport::resizeEvent(QResizeEvent* event)
{
    ViewItemReorganisable::resizeEvent(event);
    update_layout();
}

ViewScrollPresetImportExport::ViewScrollPresetImportExport(QWidget* parent, QRect rect, GlobalSettings* settings,
                                                           SettingsList* imported)
    : ViewSimpleScroll(parent, rect)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(6, 11, 14));
    content->setPalette(pal);
    content->setAutoFillBackground(true);
    SettingsList* stored = settings ? settings->presets : nullptr;
    // An imported list takes precedence; without one the stored presets are shown. Rows can carry
    // the badge only in the import case, and with neither list there are no rows.
    const SettingsList* source = imported ? imported : stored;
    if (source) {
        for (Setting* s : source->presets) {
            const bool exists = imported && stored && stored->contains_preset(s->name);
            rows.append(new ViewItemPresetImportExport(content, QRect(2, 0, 100, 35), s, exists));
        }
    }
    update_geometry();
}

// The caller must dispose of the returned list, since nothing here keeps it. Its entries are the
// same objects the rows point to, not copies.
SettingsList* ViewScrollPresetImportExport::get_checked_presets() const
{
    auto* out = new SettingsList(nullptr, QString());
    for (ViewItemPresetImportExport* row : rows)
        if (row->is_checked())
            out->presets.append(row->preset);
    return out;
}

void ViewScrollPresetImportExport::set_all_checked(bool checked)
{
    for (ViewItemPresetImportExport* row : rows)
        row->set_checked(checked);
}

// Adds up the heights first, then places the rows with gaps of 2. Two rows of 35 give a content
// height of 76 and start at 2 and 39.
void ViewScrollPresetImportExport::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int cw = content->width();
    int total = 2;
    for (ViewItemPresetImportExport* row : rows)
        total += row->get_need_height(cw - 4) + 2;
    set_content_height(total);
    int y = 2;
    int index = 0;
    for (ViewItemPresetImportExport* row : rows) {
        const int h = row->get_need_height(cw - 4);
        row->setGeometry(2, y, cw - 4, h);
        // Called directly because setGeometry delivers no resize event when the size is unchanged,
        // and delays it while the row is hidden.
        row->update_layout();
        ViewItemReorganisable::set_row_color(row, index++);
        y += h + 2;
    }
}

DialogImportExportPresets::DialogImportExportPresets(QWidget* parent, int width, int height,
                                                     GlobalSettings* s)
    : BaseDialog(parent, QRect(0, 0, width, height), "Export presets")
    , settings(s)
    , is_export(true)
{
    add_btn_ok("Export");
    build();
}

// imported_list must not be null, or the rows would show the stored presets. It is stored before
// build runs, which hands it to the scroll list.
DialogImportExportPresets::DialogImportExportPresets(QWidget* parent, int width, int height,
                                                     GlobalSettings* s, SettingsList* imported_list)
    : BaseDialog(parent, QRect(0, 0, width, height), "Import presets")
    , settings(s)
    , imported(imported_list)
    , is_export(false)
{
    add_btn_ok("Importer");
    build();
}

void DialogImportExportPresets::build()
{
    add_btn_cancel("Cancel");
    cb_all = new ViewCheckbox(this, QRect(0, 0, 100, 25), "All", 5, 1);
    cb_all->set_checked(true);
    connect(cb_all, &ViewCheckbox::act_mouse_clic, this, &DialogImportExportPresets::act_cb_all);
    list = new ViewScrollPresetImportExport(this, QRect(0, 0, 100, 100), settings, imported);
    update_btns_geometry();
}

SettingsList* DialogImportExportPresets::get_checked_presets() const
{
    return list->get_checked_presets();
}

void DialogImportExportPresets::update_btns_geometry()
{
    BaseDialog::update_btns_geometry();
    // Stops a call that arrives before build has created the list. The "All" box is created
    // earlier, so this one test covers both.
    if (!list)
        return;
    const int w = width();
    cb_all->setGeometry(10, 10, w - 20, 25);
    cb_all->update_label_geometry();
    list->setGeometry(10, 45, w - 20, height() - 90);
    list->fit_content_width();
    list->update_geometry();
}

// Works one way only: ticking a single row does not change the "All" box. Rows with an unusable
// name stay unticked.
void DialogImportExportPresets::act_cb_all()
{
    list->set_all_checked(cb_all->is_checked());
}
