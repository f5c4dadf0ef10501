/*
 * Declares the crop group and its autocrop selector, which passes through buttons, a small preview
 * and a group-level signal. Settings travel as a value plus a flag for tasks that differ, in both
 * directions. The free functions translate between combo positions and crop mode numbers, which
 * follow different orders, so the two must not be swapped. A change signal carries no data, so its
 * receiver reads the new state back through the getters.
 */
#pragma once
// "Crop" group of the video page: no crop, edges, origin and size, screen
// ratio, multi-crop or automatic crop, with the four autocrop edge toggles
// and their small drawing.

#include "ui/kit/view_closable_params.h"

#include <QWidget>

#include <cstdint>

// Forward declarations are enough here because the classes below only hold pointers; code that
// calls into these widgets must include their own headers.
class ViewBtnImage;
class ViewCheckbox;
class ViewCombobox2;
class ViewCropValues;
class ViewLabel;
class ViewLineInfoWarnError;
class ViewMultiCropParams;

// Crop mode combo index and effective crop mode (6 none, 2 edges, 1 origin
// and size, 3 screen ratio, 4 multicrop, 5 autocrop).
uint32_t crop_mode_for_index(int32_t index); // -1 and unknown: 0
// An unknown mode logs "Unknown global crop mode : <mode>" and gives 1.
int32_t crop_index_for_mode(uint32_t mode);

class ViewAutocropSelectionPvw : public QWidget {
    Q_OBJECT
public:
    explicit ViewAutocropSelectionPvw(QWidget* parent = nullptr);

    // Plain fields without setters: assigning one does not schedule a repaint, so whoever changes
    // them must also ask the widget to update.
    bool left = true;
    bool top = true;
    bool right = true;
    bool bottom = true;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ViewAutocropSelection : public QWidget {
    Q_OBJECT
public:
    explicit ViewAutocropSelection(QWidget* parent = nullptr);

    // The result and the reference are two separate answers. A caller that ignores the flag would
    // take one button state as valid for tasks that differ.
    bool get_left(bool& multiple) const;
    bool get_top(bool& multiple) const;
    bool get_right(bool& multiple) const;
    bool get_bottom(bool& multiple) const;
    void set_left(bool on, bool multiple);
    void set_top(bool on, bool multiple);
    void set_right(bool on, bool multiple);
    void set_bottom(bool on, bool multiple);
    void update_geometry();

    ViewAutocropSelectionPvw* preview = nullptr;
    ViewBtnImage* btn_left = nullptr;
    ViewBtnImage* btn_top = nullptr;
    ViewBtnImage* btn_right = nullptr;
    ViewBtnImage* btn_bottom = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void set_toggle(ViewBtnImage* btn, bool on, bool multiple);
    void refresh_preview();
};

class ViewVideoCropParams : public ViewClosableParams {
    Q_OBJECT
public:
    explicit ViewVideoCropParams(QWidget* parent = nullptr);

    int get_need_height(int width) override;
    void reset() override;
    void set_enabled(bool enabled) override;
    void update_geometry() override;

    void update_mode_visibility();
    void set_crop_message(const QString& text, bool is_error);

    uint32_t get_crop_mode(bool& mixed) const;
    void set_crop_mode(uint32_t mode, bool mixed);
    bool get_crop_to_multiple_4(bool& mixed) const;
    void set_crop_to_multiple_4(bool value, bool mixed);
    bool get_scale_to_screen(bool& mixed) const;
    void set_scale_to_screen(bool value, bool mixed);

    // These start as null and are public, so outside code can reach the controls directly as well
    // as through the accessors.
    ViewLabel* label_mode = nullptr;
    ViewCombobox2* combo_mode = nullptr;
    ViewCropValues* crop_values = nullptr;
    ViewCheckbox* cb_multiple_4 = nullptr;
    ViewCheckbox* cb_scale_to_screen = nullptr;
    ViewLineInfoWarnError* info_autocrop = nullptr;
    ViewAutocropSelection* autocrop = nullptr;
    ViewLineInfoWarnError* crop_message = nullptr;
    ViewMultiCropParams* multicrop = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void ViewCropValues_SpinboxChange();
    void ViewCheckboxDelegate(uint32_t senderTag);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
