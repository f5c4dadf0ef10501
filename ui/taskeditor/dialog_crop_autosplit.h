#pragma once
// "Divide": splits the source picture into a grid of crop zones, by zone
// size (with overlaps) or by zone count, lists the zones and hands them out
// as crop items on "Ok", saving its values in the preferences.

#include "ui/kit/base_dialog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class CropItem;
class DataSourceSubMenu;
class GlobalSettingsDialogCropDivide;
class View_SimpleImage;
class ViewCombobox2;
class ViewItemsSubMenu;
class ViewLabel;
class ViewSpinBoxIntEval;
class ViewTextScrollable;

class DialogCropAutoSplit : public BaseDialog {
    Q_OBJECT
public:
    DialogCropAutoSplit(QWidget* parent, int width, int height, uint32_t src_width, uint32_t src_height,
                        GlobalSettingsDialogCropDivide* saved);

    // The computed items, each with a new random colour.
    QList<CropItem*> get_crop_items();
    void recompute();
    void update_geometry();
    QStringList get_lines() const { return lines; }
    bool is_ok_enabled() const;

    uint32_t src_width = 0;
    uint32_t src_height = 0;
    GlobalSettingsDialogCropDivide* saved = nullptr; // not owned
    ViewLabel* label_mode = nullptr;
    ViewCombobox2* combo_mode = nullptr;
    ViewSpinBoxIntEval* spin_count_h = nullptr;
    ViewSpinBoxIntEval* spin_count_v = nullptr;
    ViewSpinBoxIntEval* spin_size_h = nullptr;
    ViewSpinBoxIntEval* spin_size_v = nullptr;
    ViewSpinBoxIntEval* spin_overlap_h = nullptr;
    ViewSpinBoxIntEval* spin_overlap_v = nullptr;
    QList<ViewLabel*> count_labels;
    QList<ViewSpinBoxIntEval*> count_boxes;
    QList<ViewLabel*> size_labels;
    QList<ViewSpinBoxIntEval*> size_boxes;
    QList<View_SimpleImage*> warnings; // one per size box
    ViewLabel* label_result = nullptr;
    ViewTextScrollable* text_result = nullptr;
    QStringList lines;
    QList<CropItem*> items; // children of the dialog
    ViewItemsSubMenu* popup = nullptr;

public slots:
    void close_dialog_ok() override;
    void ViewSpinboxIntEval_Changed(uint32_t senderTag, int32_t value);
    void ViewCombobox2_Clic(uint32_t senderTag, DataSourceSubMenu* source);
    void ViewCombobox2_ValueChanged(uint32_t senderTag);
    void viewItemsSubMenuCancel(QString tag, uint32_t senderTag);
    void viewItemsSubMenuClose(QString tag, uint32_t senderTag, unsigned int index, unsigned int section);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_warnings();
    void close_popup();
    void clear_items();
};
