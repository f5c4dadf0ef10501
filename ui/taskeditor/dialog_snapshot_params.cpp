/*
 * Edits the snapshot preferences through one group of widgets. The constructor fills the group
 * from the preferences object, the combos open a popup whose choice comes back with the sender
 * tag, and close_dialog_ok() is the one place that copies the group back. Between the two, edits
 * and the reset live in the widgets alone.
 */
#include "ui/taskeditor/dialog_snapshot_params.h"

#include "settings/global_settings.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_prefs_snapshot_group.h"
#include "ui/taskeditor/editor_common.h"

DialogSnapshotParams::DialogSnapshotParams(QWidget* parent, GlobalSettings* settings)
    : BaseDialog(parent, QRect(0, 0, 600, 400), "Snapshot Params")
    , preferences(settings)
{
    setMinimumHeight(400);
    add_btn_ok("Save");
    add_btn_cancel("Cancel");
    add_btn_bottom_left("Reset", 1);
    group = new ViewPrefsSnapshotGroup(this);
    group->set_closable(false);
    group->show_reset = false;
    group->show_separator = false;
    // Tags must match combo_for_tag(), which is used here to find the combo and again when a popup
    // choice arrives.
    for (uint32_t tag : {4u, 5u, 6u, 7u}) {
        ViewCombobox2* combo = combo_for_tag(tag);
        combo->senderTag = tag;
        connect(combo, &ViewCombobox2::ViewCombobox2_Clic, this, &DialogSnapshotParams::ViewCombobox2_Clic);
        connect(combo, &ViewCombobox2::ViewCombobox2_ValueChanged, this,
                &DialogSnapshotParams::ViewCombobox2_ValueChanged);
    }
    group->set_values(preferences);
    update_btns_geometry();
}

ViewCombobox2* DialogSnapshotParams::combo_for_tag(uint32_t tag) const
{
    switch (tag) {
    case 4: return group->format_combo;
    case 5: return group->folder_mode_combo;
    case 6: return group->scaling_combo;
    case 7: return group->time_naming_combo;
    default: return nullptr;
    }
}

void DialogSnapshotParams::update_btns_geometry()
{
    BaseDialog::update_btns_geometry();
    // The buttons are added before the group is made, so a layout in between finds no group to
    // place.
    if (!group)
        return;
    const int w = width() - 20;
    group->setGeometry(10, 10, w, group->get_total_height(w));
    group->update_geometry();
}

void DialogSnapshotParams::close_popup()
{
    if (popup) {
        popup->hide();
        // Not deleted on the spot, as the popup may be the sender of the signal being handled.
        popup->deleteLater();
        popup = nullptr;
    }
}

void DialogSnapshotParams::ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource)
{
    close_popup();
    const QRect frame = frameGeometry();
    popup = new ViewItemsSubMenu(this, QRect(0, 0, frame.width(), frame.height()), datasource);
    popup->senderTag = tag;
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuClose, this, &DialogSnapshotParams::viewItemsSubMenuClose);
    connect(popup, &ViewItemsSubMenu::viewItemsSubMenuCancel, this, &DialogSnapshotParams::viewItemsSubMenuCancel);
    popup->show();
    popup->raise();
}

void DialogSnapshotParams::viewItemsSubMenuClose(QString, uint32_t tag, unsigned int index, unsigned int)
{
    if (ViewCombobox2* combo = combo_for_tag(tag)) {
        combo->set_index(int32_t(index));
        combo->refresh_label();
    } else {
        editor_log(QString("Unknown sender combo : %1").arg(tag));
    }
    // The choice may switch other widgets of the group on or off.
    group->update_enabled_states();
    close_popup();
}

void DialogSnapshotParams::viewItemsSubMenuCancel(QString, uint32_t)
{
    close_popup();
}

void DialogSnapshotParams::ViewCombobox2_ValueChanged(uint32_t)
{
    group->update_enabled_states();
}

void DialogSnapshotParams::act_btn_bottom_left_btn(uint32_t tag)
{
    // Changes the widgets only; the preferences keep their values until "Save".
    if (tag == 1)
        group->reset();
    else
        editor_log(QString("Unknown bottom left btn : %1").arg(tag));
}

void DialogSnapshotParams::close_dialog_ok()
{
    // Before the base call, so that whoever handles the reply reads the new values.
    group->get_values(preferences);
    BaseDialog::close_dialog_ok();
}
