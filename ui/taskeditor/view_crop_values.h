#pragma once
// The four numbers of one crop zone as expression boxes, labelled by the
// zone's mode (origin and size, edges, screen ratio), with warning icons for
// values that are not multiples of 4.

#include <QRect>
#include <QWidget>

#include <cstdint>

class CropItem;
class View_SimpleImage;
class ViewLabel;
class ViewSpinBoxIntEval;

class ViewCropValues : public QWidget {
    Q_OBJECT
public:
    explicit ViewCropValues(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 100, 120));

    // 1 origin and size, 2 edges, 3 screen ratio.
    void set_mode(int32_t mode);
    int32_t get_mode() const { return mode_; }
    void set_enabled(bool enabled);
    int get_need_height() const;
    void reset_values();
    void write_to_crop_item(CropItem* item) const;
    void read_from_crop_item(const CropItem* item);
    void refresh_fields();
    void refresh_warnings();
    void update_geometry();

    // Rows: left/x, top/y, right/width, bottom/height.
    ViewLabel* row_labels[4] = {};
    ViewSpinBoxIntEval* spin_left = nullptr;
    ViewSpinBoxIntEval* spin_top = nullptr;
    ViewSpinBoxIntEval* spin_right = nullptr;
    ViewSpinBoxIntEval* spin_bottom = nullptr;
    ViewSpinBoxIntEval* spin_width = nullptr;
    ViewSpinBoxIntEval* spin_height = nullptr;
    ViewSpinBoxIntEval* spin_screen_width = nullptr;
    ViewSpinBoxIntEval* spin_screen_height = nullptr;
    View_SimpleImage* warn_left = nullptr;
    View_SimpleImage* warn_top = nullptr;
    View_SimpleImage* warn_width = nullptr;
    View_SimpleImage* warn_height = nullptr;
    View_SimpleImage* warn_screen_width = nullptr;
    View_SimpleImage* warn_screen_height = nullptr;

signals:
    void ViewCropValues_SpinboxChange();

public slots:
    void ViewSpinboxIntEval_Changed(uint32_t senderTag, int32_t value);

private:
    // The boxes holding values 1 to 4 in the current mode.
    void mode_boxes(ViewSpinBoxIntEval* boxes[4]) const;

    int32_t mode_ = 2;
    bool enabled_ = true;
};
