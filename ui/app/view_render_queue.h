#pragma once
// The render-queue list of the main window: one row per task in queue order.
// It owns the selection of rows, starts the drag that reorders them, accepts
// dropped files and forwards the rows' actions as its own signals. It never
// changes a task: the owner edits the queue and then calls the refresh
// operations, so that row i always shows task i.
//
// A row is a copy of what it shows (`RqRowData`) with its selected and
// minimized flags and its place; row widgets exist only for the rows in view
// (a queue of thousands of tasks has a few dozen of them). They are kept
// and shown again for other rows as the list scrolls; the widget of a row
// that stays in view stays the same. A row widget's tag is its row's index.

// Signals carry DataSourceSubMenu*, which moc needs complete.
#include "ui/app/view_item_rq.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_scroll.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class QMouseEvent;
class RqTask;
class SettingsList;
class ViewBarInsertScroll;

// The MIME type of a drag that reorders rows of the list.
extern const char* const kRqRowMimeType;
// "No row": the place after the last row, or every selected row.
inline constexpr uint32_t kRqNoIndex = 4294967295u;

// One row of the list.
struct RqListRow {
    RqRowData data;
    bool selected = false;
    bool minimized = true;
    int y = 0; // top in the content, after the gap above it
    int height() const { return minimized ? kRqRowMinimizedHeight : data.height_maximized; }
    // Which row a widget shows, and which version of it.
    uint64_t serial = 0;
    uint64_t version = 0;
};
Q_DECLARE_TYPEINFO(RqListRow, Q_RELOCATABLE_TYPE);

class ViewScrollRenderQueue : public ViewSimpleScroll {
    Q_OBJECT
public:
    ViewScrollRenderQueue(QWidget* parent, QRect rect, SettingsList* presets);

    void insert_rows(const QList<RqTask*>& tasks, uint32_t index);
    void sync_rows(const QList<RqTask*>& tasks);
    void refresh_rows_at(const QList<RqTask*>& tasks, const QList<uint32_t>& indexes);
    void refresh_rows_of_tasks(const QList<RqTask*>& tasks);
    void refresh_row_progress(RqTask* task);
    void remove_rows(const QList<uint32_t>& tags);
    void move_rows(int32_t target, const QList<uint32_t>& indexes);
    QList<uint32_t> get_selected_indexes() const;
    QStringList get_selected_uuids() const;
    bool is_any_task_selected(const QList<RqTask*>& tasks) const;
    QList<uint32_t> get_action_indexes(uint32_t index) const;
    void select_all();
    void deselect_all();
    void select_indexes(const QList<uint32_t>& indexes);
    void select_uuids(const QStringList& uuids);
    QString get_row_preset_text(uint32_t tag) const;
    void update_geometry() override;

    // Drop position of a point in content coordinates: a row index, or -1
    // for the end of the list.
    int32_t drop_index_at(const QPoint& content_point) const;

    qsizetype row_count() const { return rows.size(); }
    // The rectangle of row `index` in the content.
    QRect row_geometry(qsizetype index) const;
    // The widget that shows row `index`; null while the row is not in view.
    ViewItemRq* shown_row(uint32_t index) const;
    // Scrolls the least that brings row `index` into view; its widget.
    ViewItemRq* scroll_to_row(uint32_t index);
    qsizetype shown_row_count() const;

    ViewBarInsertScroll* insert_bar = nullptr;
    QList<RqListRow> rows;
    int32_t anchor = -1;
    SettingsList* presets = nullptr; // not owned
    bool ref_point_recorded = false;
    QPoint ref_point;
    bool drag_started = false;

signals:
    void ViewRq_SelectionChanged();
    void ViewRq_RightClicItem(uint32_t senderTag, const QMouseEvent* eventClic);
    void ViewRq_ClicPresetCombo(uint32_t senderTag, const QRect& comboRect, DataSourceSubMenu* dataSrc);
    void ViewRq_PresetComboValueChanged(uint32_t senderTag);
    void ViewRq_DropFilesAtIndex(const QStringList& arr_filepaths, uint32_t indexInsert);
    void ViewRq_MoveSelectedItemAtIndex(uint32_t indexInsert);
    void ViewRq_ChangeOutFile(uint32_t senderTag, const QString& currentPath, uint32_t indexOut);

public slots:
    void ViewItemRq_ClicMinimize(uint32_t senderTag);
    void ViewItemRq_ClicMaximize(uint32_t senderTag);
    void ViewItemRq_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewItemRq_RightClicItem(uint32_t senderTag, const QMouseEvent* eventClic);
    void ViewItemRq_ClicComboPreset(uint32_t senderTag, const QRect& comboRect, DataSourceSubMenu* dataSrc);
    void ViewItemRq_ComboPresetValueChanged(uint32_t senderTag);
    void ViewItemRq_ChangeOutFile(uint32_t senderTag, const QString& currentPath, uint32_t indexOut);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    RqListRow make_row(RqTask* task);
    ViewItemRq* make_row_widget();
    void set_row_task(RqListRow& row, RqTask& task);
    bool set_row_selected(qsizetype index, bool selected);
    bool check_index(uint32_t index) const;
    // Places the rows one under the other and sizes the content.
    void relayout();
    // Gives the rows in view their widgets.
    void show_rows_in_view();
    // The first row whose bottom (with its gap) is below `y`.
    qsizetype first_row_below(int y) const;
    void clear_drag_detector();
    void set_minimized_rows(uint32_t tag, bool minimized);
    // The row showing the task of that uuid, or -1. A running task's
    // reports ask for the same row again and again: the row last found is
    // looked at first, a long list is not walked for each.
    qsizetype row_of_uuid(const QString& uuid) const;

    // Row widgets: bound to the row with `shown_serials[i]` (0: none).
    QList<ViewItemRq*> row_widgets;
    QList<uint64_t> shown_serials;
    QList<uint64_t> shown_versions;
    uint64_t next_serial = 1;
    mutable qsizetype found_row = 0;
};
