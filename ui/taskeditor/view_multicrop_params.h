#pragma once
// Editor of the crop items of a multi-crop: a list of rows (swatch, name and
// crop description, warning or error icon), buttons to add, remove, divide,
// import and export, and the fields of the selected item. Works on its own
// copies of the items; the dialog fills it and writes it back.

#include "ui/kit/view_scroll.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class CropItem;
class View_SimpleImage;
class ViewBtnText;
class ViewCombobox2;
class ViewCropValues;
class ViewLabel;
class ViewParamsColor;
class ViewTextEntry;

class ViewItemMultiCrop : public ViewItemReorganisable {
    Q_OBJECT
public:
    explicit ViewItemMultiCrop(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 35));

    int get_need_height(int width) override;
    void set_texts(const QString& name, const QString& description);
    void set_state(bool warning, bool error);
    void set_warning_tooltip(const QString& text);
    void set_color(const QColor& color);
    void update_geometry();

    ViewParamsColor* swatch = nullptr;
    ViewLabel* label = nullptr;
    View_SimpleImage* warning_icon = nullptr;
    View_SimpleImage* error_icon = nullptr;

signals:
    void ViewScroll_Item_Clic(const QString& uuid);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class ViewScrollMulticrop : public ViewSimpleScroll {
    Q_OBJECT
public:
    explicit ViewScrollMulticrop(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 100, 300));

    // Takes the rows; the previous ones are deleted later.
    void set_rows(const QList<ViewItemMultiCrop*>& rows);
    void update_geometry() override;

    QList<ViewItemMultiCrop*> rows;

signals:
    void ViewScroll_ClicOutside_for_scroll();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Mode combo of a multi-crop item: index 0 edges (2), 1 origin and size (1).
class ViewMultiCropParams : public QWidget {
    Q_OBJECT
public:
    explicit ViewMultiCropParams(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 100, 550));

    void set_source_size(uint32_t width, uint32_t height);
    // Copies of the items in mode 1 or 2; an empty list changes nothing.
    void set_items(const QList<CropItem*>& items);
    // The items to write: empty with `mixed` while "Multiples files" shows.
    QList<CropItem*> get_items(bool& mixed) const;
    void set_multiple_files(bool multiple) { multiple_files_ = multiple; }
    bool is_multiple_files() const { return multiple_files_; }
    void set_mode_index(int32_t index);
    void set_transform_index(int32_t index);
    void apply_combos();
    void refresh();
    void update_geometry();
    // The first selected item, or null.
    CropItem* selected_item() const;

    uint32_t src_width = 0;
    uint32_t src_height = 0;
    QList<CropItem*> items; // children of the editor
    ViewScrollMulticrop* list = nullptr;
    ViewLabel* label_multiple = nullptr;
    ViewBtnText* btn_add = nullptr;
    ViewBtnText* btn_remove = nullptr;
    ViewBtnText* btn_divide = nullptr;
    ViewBtnText* btn_import = nullptr;
    ViewBtnText* btn_export = nullptr;
    ViewTextEntry* entry_name = nullptr;
    ViewLabel* label_mode = nullptr;
    ViewCombobox2* combo_mode = nullptr;
    ViewCropValues* crop_values = nullptr;
    ViewLabel* label_transform = nullptr;
    ViewCombobox2* combo_transform = nullptr;

signals:
    void ViewMultiCrop_ClicAutoSplit();
    void ViewMultiCrop_ClicImport();
    void ViewMultiCrop_ClicExport();
    void DialogParamsRefresh_NeedPreviewRefresh();
    void DialogParamsRefresh_NeedRefreshGpuPvw();

public slots:
    void act_btn_add();
    void act_btn_remove();
    void act_btn_auto_split();
    void act_btn_import();
    void act_btn_export();
    void ViewCropValues_SpinboxChange();
    void end_text_edit();
    void ViewParamsColor_ValueChanged(uint32_t senderTag, const QColor& color);
    void ViewScroll_Item_Clic(const QString& uuidItem);
    void ViewScroll_ClicOutside_for_scroll();

private:
    void select_only(CropItem* item);
    void rebuild_rows();

    bool multiple_files_ = false;
};
