#pragma once
// The toolkit's combo box: a flat centred text over a list of items. It never
// opens a popup itself; its owner shows a ViewItemsSubMenu built from the
// combo's data source and writes the chosen index back.

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class DataSourceSubMenu;
class View_SimpleImage;
class ViewItemsSubMenu;
class ViewLabel;

// One entry of a list. Owns its sub-menu list.
class DataItemMenu : public QObject {
    Q_OBJECT
public:
    explicit DataItemMenu(QObject* parent = nullptr, const QString& text = QString());
    ~DataItemMenu() override;

    bool has_sub_menu() const { return sub_menu != nullptr; }

    QString text;
    bool enabled = true;
    bool checked = false;
    DataSourceSubMenu* sub_menu = nullptr; // one level only
};

// The list behind a combo and what a popup needs to place itself over it.
class DataSourceSubMenu : public QObject {
    Q_OBJECT
public:
    explicit DataSourceSubMenu(QObject* parent = nullptr);
    ~DataSourceSubMenu() override;

    // Replaces the entries by enabled, unchecked items without sub-menu.
    void set_items(const QStringList& texts);
    // Appends an item (taken as a child) and counts it.
    void append_item(DataItemMenu* item);
    uint32_t get_count() const { return count; }
    DataItemMenu* get_item(uint32_t index) const;
    QString get_item_text(uint32_t index) const;
    // First item whose text is exactly this one (case-sensitive), or -1.
    int32_t get_index_of_text(const QString& text) const;
    bool is_item_enabled(uint32_t index) const;

    QRect anchor_rect{0, 0, 10, 10}; // the combo, in its window's coordinates
    int32_t current_index = -1;
    uint32_t section = 0;
    QList<DataItemMenu*> items;
    uint32_t count = 0;

private:
    void delete_items();
};

class ViewCombobox2 : public QWidget {
    Q_OBJECT
public:
    explicit ViewCombobox2(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));
    ~ViewCombobox2() override;

    int32_t get_current_index() const { return current_index_; }
    QString get_current_text() const;
    // No signal. On an empty list any index selects nothing and succeeds; an
    // index outside the list is refused.
    bool set_index(int32_t index);
    bool set_index_by_text(const QString& text);
    void set_default_index(int32_t index);
    int32_t get_default_index() const { return default_index_; }
    bool set_to_default_value();
    void clear_selection();
    void clear_index() { current_index_ = -1; }
    void refresh_label();
    void set_enabled(bool enabled);
    void enable() { set_enabled(true); }
    void disable() { set_enabled(false); }
    bool is_enabled() const { return enabled_; }
    // Re-centres the label after the owner resized the combo.
    void update_label_geometry();

    uint32_t senderTag = 0;
    DataSourceSubMenu* data_source = nullptr; // owned
    ViewLabel* label = nullptr;

signals:
    void ViewCombobox2_Clic(uint32_t senderTag, DataSourceSubMenu* datasource);
    void ViewCombobox2_ValueChanged(uint32_t senderTag);

public slots:
    void ViewLabel_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);

private:
    QPoint position_in_window() const;
    bool is_valid_index(int32_t index) const;

    bool enabled_ = true;
    int32_t current_index_ = -1;
    int32_t default_index_ = -1;
};

// One row of a popup.
class ViewItemMenu : public QWidget {
    Q_OBJECT
public:
    ViewItemMenu(ViewItemsSubMenu* popup, QRect rect, DataItemMenu* item);

    void set_highlighted(bool highlighted);
    bool is_highlighted() const { return highlighted_; }
    bool is_top_level() const { return parent_row_id == 0; }
    bool is_child_of(const QList<int>& ids) const { return ids.contains(row_id); }

    int32_t row_id = 0;
    bool enabled = true;
    bool has_sub_menu = false;
    uint32_t section = 0;
    uint32_t index = 0;
    int32_t parent_row_id = 0;
    QList<int> child_row_ids;
    ViewLabel* label = nullptr;
    View_SimpleImage* triangle = nullptr;
    View_SimpleImage* check_mark = nullptr;

private:
    bool highlighted_ = false;
};

// The popup of a combo, over the owner's whole client area. It reports the
// chosen row or a cancel and never hides or deletes itself.
class ViewItemsSubMenu : public QWidget {
    Q_OBJECT
public:
    ViewItemsSubMenu(QWidget* parent, QRect rect, DataSourceSubMenu* source);

    // Mouse tracking on the row and its children, the popup as their filter.
    void watch_row(ViewItemMenu* row);

    uint32_t senderTag = 0;
    QString src_obj_tag;
    DataSourceSubMenu* data_source = nullptr; // not owned
    QList<ViewItemMenu*> rows;

signals:
    void viewItemsSubMenuClose(QString src_obj_tag, uint32_t senderTag, unsigned int index, unsigned int section);
    void viewItemsSubMenuCancel(QString src_obj_tag, uint32_t senderTag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint local_point(const QMouseEvent* event) const;
    ViewItemMenu* row_by_id(int32_t id) const;
};
