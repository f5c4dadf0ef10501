#pragma once
// The render-queue list of the main window: one row per task in queue order.
// It owns the selection of rows, starts the drag that reorders them, accepts
// dropped files and forwards the rows' actions as its own signals. It never
// changes a task: the owner edits the queue and then calls the refresh
// operations, so that row i always shows task i.

// Signals carry DataSourceSubMenu*, which moc needs complete.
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
class ViewItemRq;

// The MIME type of a drag that reorders rows of the list.
extern const char* const kRqRowMimeType;
// "No row": the place after the last row, or every selected row.
inline constexpr uint32_t kRqNoIndex = 4294967295u;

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

    ViewBarInsertScroll* insert_bar = nullptr;
    QList<ViewItemRq*> rows;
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
    ViewItemRq* make_row(RqTask* task);
    bool check_index(uint32_t index) const;
    void renumber();
    void relayout();
    void clear_drag_detector();
    void set_minimized_rows(uint32_t tag, bool minimized);
};
