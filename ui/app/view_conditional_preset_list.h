#pragma once
// The list of conditional presets of the preferences: a master switch, one
// row per conditional preset (its own switch and its name) and the buttons
// "+", "-", "Edit", "Import" and "Export". The view edits a working copy of
// the preferences' conditional presets; removing, switching and selecting
// happen here, adding, editing, importing and exporting are asked of the
// owner through signals.

#include "ui/kit/view_scroll.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class ConditionalPreset;
class ConditionalPresetList;
class GlobalSettings;
class ViewBtnText;
class ViewCheckbox;
class ViewLabel;

// One row: the item's switch and its name, 35 px high. Its identifier is
// the item's index in decimal.
class ViewItemConditionalPreset : public ViewItemReorganisable {
    Q_OBJECT
public:
    ViewItemConditionalPreset(QWidget* parent, QRect rect);

    int get_need_height(int width) override;
    // Shows the name and sets the switch, without signal.
    void set_values(const QString& name, bool item_enabled);
    void set_enabled(bool enabled);
    void update_geometry();

    ViewCheckbox* checkbox = nullptr;
    ViewLabel* name_label = nullptr;

signals:
    void ViewItemConditionalPreset_ClicCheckbox(bool state, const QString& uuid);

public slots:
    void ViewCheckboxDelegate(uint32_t senderTag);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The rows on a dark background.
class ViewScrollConditionalPresets : public ViewSimpleScroll {
    Q_OBJECT
public:
    ViewScrollConditionalPresets(QWidget* parent, QRect rect);

    // Takes the rows; the previous ones are deleted later.
    void set_items(const QList<ViewItemConditionalPreset*>& rows);
    int get_item_count() const { return static_cast<int>(rows.size()); }
    void update_geometry() override;

    QList<ViewItemConditionalPreset*> rows;

signals:
    // A mouse button released on the list outside every row.
    void ViewScroll_ClicOutside_for_scroll();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void apply_background();
};

class ViewConditionalPresets : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFixedHeight = 315;

    explicit ViewConditionalPresets(QWidget* parent);

    // The master switch and copies of the preferences' conditional presets.
    void set_values(const GlobalSettings* settings);
    // The master switch and copies of the working items, in order.
    void get_values(GlobalSettings* settings) const;
    // Master switch off, no items.
    void reset_list();
    // Rows and buttons in line with the working list; rows are rebuilt only
    // when their count changes.
    void refresh();
    ConditionalPreset* get_selected_item() const;
    int get_fixed_height() const { return kFixedHeight; }
    void update_geometry();

    ConditionalPresetList* list = nullptr; // the working copy, owned
    ViewCheckbox* master_switch = nullptr;
    ViewScrollConditionalPresets* rows_view = nullptr;
    ViewBtnText* btn_add = nullptr;
    ViewBtnText* btn_remove = nullptr;
    ViewBtnText* btn_edit = nullptr;
    ViewBtnText* btn_import = nullptr;
    ViewBtnText* btn_export = nullptr;

signals:
    void ViewConditionalPresets_ClicAdd();
    void ViewConditionalPresets_ClicEdit();
    void ViewConditionalPresets_ClicImport();
    void ViewConditionalPresets_ClicExport();

public slots:
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewCheckboxDelegate(uint32_t senderTag);
    void ViewItemReorganisable_Clic(const QString& uuid);
    void ViewItemConditionalPreset_ClicCheckbox(bool state, const QString& uuid);
    void ViewScroll_ClicOutside_for_scroll();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
