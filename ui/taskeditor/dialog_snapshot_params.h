#pragma once
// "Snapshot Params": the snapshot preferences group alone in a dialog.
// "Save" writes the shown values into the preferences object (not to disk);
// "Cancel" and closing leave them untouched; "Reset" puts the group back to
// its defaults in the view only.

#include "ui/kit/base_dialog.h"

#include <QString>

#include <cstdint>

class DataSourceSubMenu;
class GlobalSettings;
class ViewCombobox2;
class ViewItemsSubMenu;
class ViewPrefsSnapshotGroup;

class DialogSnapshotParams : public BaseDialog {
    Q_OBJECT
public:
    DialogSnapshotParams(QWidget* parent, GlobalSettings* settings);

    void update_btns_geometry() override;
    // The combo of a sender tag (4 format, 5 folder, 6 scaling, 7 time
    // naming), or null.
    ViewCombobox2* combo_for_tag(uint32_t tag) const;

    ViewPrefsSnapshotGroup* group = nullptr;
    GlobalSettings* preferences = nullptr;
    ViewItemsSubMenu* popup = nullptr;

public slots:
    void close_dialog_ok() override;
    void act_btn_bottom_left_btn(uint32_t senderTag) override;
    void ViewCombobox2_Clic(uint32_t senderTag, DataSourceSubMenu* datasource);
    void ViewCombobox2_ValueChanged(uint32_t senderTag);
    void viewItemsSubMenuCancel(QString src_obj_tag, uint32_t senderTag);
    void viewItemsSubMenuClose(QString src_obj_tag, uint32_t senderTag, unsigned int index, unsigned int section);

private:
    void close_popup();
};
