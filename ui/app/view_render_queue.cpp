#include "ui/app/view_render_queue.h"

#include "queue/rq_task.h"
#include "ui/app/view_item_rq.h"
#include "ui/kit/view_look.h"

#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

const char* const kRqRowMimeType = "application/vantorel-viewitemrq";

namespace {

constexpr int kRowGap = 2;
constexpr int kDragDistance = 5;

void log_invalid_index(uint32_t index, qsizetype count)
{
    qDebug().noquote() << QString::asprintf("Invalid view rq index : %lu (count : %lu)",
                                            static_cast<unsigned long>(index), static_cast<unsigned long>(count));
}

} // namespace

ViewScrollRenderQueue::ViewScrollRenderQueue(QWidget* parent, QRect rect, SettingsList* preset_list)
    : ViewSimpleScroll(parent, rect)
    , presets(preset_list)
{
    set_widget_bg_color(content, ViewColors::window_bg);
    set_widget_bg_color(scroll_area, ViewColors::window_bg);
    setAcceptDrops(true);
    insert_bar = new ViewBarInsertScroll(content, QRect(0, 0, rect.width(), 2));
    insert_bar->hide();
    setMouseTracking(true);
}

ViewItemRq* ViewScrollRenderQueue::make_row(RqTask* task)
{
    auto* row = new ViewItemRq(content, QRect(0, 0, content->width(), 25), 0, task, presets);
    connect(row, &ViewItemRq::ViewItemRq_ClicMinimize, this, &ViewScrollRenderQueue::ViewItemRq_ClicMinimize);
    connect(row, &ViewItemRq::ViewItemRq_ClicMaximize, this, &ViewScrollRenderQueue::ViewItemRq_ClicMaximize);
    connect(row, &ViewItemRq::ViewItemRq_Clic, this, &ViewScrollRenderQueue::ViewItemRq_Clic);
    connect(row, &ViewItemRq::ViewItemRq_RightClicItem, this, &ViewScrollRenderQueue::ViewItemRq_RightClicItem);
    connect(row, &ViewItemRq::ViewItemRq_ClicComboPreset, this, &ViewScrollRenderQueue::ViewItemRq_ClicComboPreset);
    connect(row, &ViewItemRq::ViewItemRq_ComboPresetValueChanged, this,
            &ViewScrollRenderQueue::ViewItemRq_ComboPresetValueChanged);
    connect(row, &ViewItemRq::ViewItemRq_ChangeOutFile, this, &ViewScrollRenderQueue::ViewItemRq_ChangeOutFile);
    return row;
}

bool ViewScrollRenderQueue::check_index(uint32_t index) const
{
    if (index < static_cast<uint32_t>(rows.size()))
        return true;
    if (index != kRqNoIndex)
        log_invalid_index(index, rows.size());
    return false;
}

void ViewScrollRenderQueue::renumber()
{
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->set_tag(static_cast<uint32_t>(i));
}

void ViewScrollRenderQueue::relayout()
{
    int y = kRowGap;
    for (ViewItemRq* row : rows) {
        if (row->isHidden())
            row->show();
        const int h = row->get_current_height();
        row->setGeometry(0, y, content->width(), h);
        y += h + kRowGap;
    }
    content->setGeometry(content->x(), content->y(), content->width(), y);
    update_geometry();
}

void ViewScrollRenderQueue::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int w = scroll_area->width();
    content->setGeometry(content->x(), content->y(), w, content->height());
    for (ViewItemRq* row : rows)
        row->update_layout(w);
    insert_bar->setGeometry(insert_bar->x(), insert_bar->y(), w, insert_bar->height());
    ViewSimpleScroll::update_geometry();
}

void ViewScrollRenderQueue::insert_rows(const QList<RqTask*>& tasks, uint32_t index)
{
    qsizetype at = index < static_cast<uint32_t>(rows.size()) ? qsizetype(index) : rows.size();
    for (RqTask* task : tasks) {
        ViewItemRq* row = make_row(task);
        row->show();
        rows.insert(at++, row);
    }
    renumber();
    relayout();
    anchor = -1;
}

void ViewScrollRenderQueue::sync_rows(const QList<RqTask*>& tasks)
{
    while (rows.size() < tasks.size()) {
        ViewItemRq* row = make_row(nullptr);
        row->show();
        rows.append(row);
    }
    while (rows.size() > tasks.size())
        rows.takeLast()->deleteLater();
    if (rows.size() != tasks.size()) {
        qDebug().noquote() << QString::asprintf("ERROR : fail to update view count (%lu ; %lu)",
                                                static_cast<unsigned long>(rows.size()),
                                                static_cast<unsigned long>(tasks.size()));
    }
    const qsizetype n = std::min(rows.size(), tasks.size());
    for (qsizetype i = 0; i < n; ++i) {
        rows[i]->set_task(tasks[i]);
        rows[i]->set_progress(tasks[i]);
        rows[i]->update_layout(content->width());
    }
    renumber();
    relayout();
}

void ViewScrollRenderQueue::refresh_rows_at(const QList<RqTask*>& tasks, const QList<uint32_t>& indexes)
{
    if (rows.size() != tasks.size()) {
        qDebug().noquote() << QString::asprintf("WARNING : update view count mismatch (%lu ; %lu)",
                                                static_cast<unsigned long>(rows.size()),
                                                static_cast<unsigned long>(tasks.size()));
    }
    const qsizetype n = std::min(rows.size(), tasks.size());
    for (uint32_t i : indexes) {
        if (qsizetype(i) >= n)
            continue;
        rows[i]->set_task(tasks[i]);
        rows[i]->set_progress(tasks[i]);
        rows[i]->update_layout(content->width());
    }
    relayout();
}

void ViewScrollRenderQueue::refresh_rows_of_tasks(const QList<RqTask*>& tasks)
{
    for (ViewItemRq* row : rows) {
        for (RqTask* task : tasks) {
            if (task->uuid == row->uuid) {
                row->set_task(task);
                row->set_progress(task);
                row->update_layout(content->width());
                break;
            }
        }
    }
    relayout();
}

void ViewScrollRenderQueue::refresh_row_progress(RqTask* task)
{
    for (ViewItemRq* row : rows) {
        if (row->uuid == task->uuid) {
            row->set_progress(task);
            return;
        }
    }
}

void ViewScrollRenderQueue::remove_rows(const QList<uint32_t>& tags)
{
    bool removed = false;
    bool removed_selected = false;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (!tags.contains(rows[i]->senderTag))
            continue;
        ViewItemRq* row = rows.takeAt(i);
        removed = true;
        removed_selected = removed_selected || row->selected;
        row->hide();
        row->deleteLater();
    }
    if (removed) {
        renumber();
        relayout();
        if (removed_selected)
            emit ViewRq_SelectionChanged();
    }
    anchor = -1;
}

void ViewScrollRenderQueue::move_rows(int32_t target, const QList<uint32_t>& indexes)
{
    if (indexes.isEmpty() || rows.isEmpty())
        return;
    const QSet<uint32_t> moved_set(indexes.begin(), indexes.end());
    QList<ViewItemRq*> moved;
    QList<ViewItemRq*> before;
    QList<ViewItemRq*> after;
    const bool inside = target > 0 && target < rows.size();
    for (int i = 0; i < rows.size(); ++i) {
        if (moved_set.contains(static_cast<uint32_t>(i)))
            moved.append(rows[i]);
        else if (target == 0)
            after.append(rows[i]);
        else if (inside && i >= target)
            after.append(rows[i]);
        else
            before.append(rows[i]);
    }
    rows = before + moved + after;
    renumber();
    relayout();
}

QList<uint32_t> ViewScrollRenderQueue::get_selected_indexes() const
{
    QList<uint32_t> out;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i]->selected)
            out.append(static_cast<uint32_t>(i));
    }
    return out;
}

QStringList ViewScrollRenderQueue::get_selected_uuids() const
{
    QStringList out;
    for (const ViewItemRq* row : rows) {
        if (row->selected)
            out.append(row->uuid);
    }
    return out;
}

bool ViewScrollRenderQueue::is_any_task_selected(const QList<RqTask*>& tasks) const
{
    const QStringList selected = get_selected_uuids();
    for (const RqTask* task : tasks) {
        if (selected.contains(task->uuid))
            return true;
    }
    return false;
}

QList<uint32_t> ViewScrollRenderQueue::get_action_indexes(uint32_t index) const
{
    if (index == kRqNoIndex)
        return get_selected_indexes();
    if (!check_index(index))
        return {};
    if (!rows[index]->selected)
        return {index};
    return get_selected_indexes();
}

void ViewScrollRenderQueue::select_all()
{
    bool changed = false;
    for (ViewItemRq* row : rows)
        changed = row->set_selected(true) || changed;
    anchor = -1;
    if (changed)
        emit ViewRq_SelectionChanged();
}

void ViewScrollRenderQueue::deselect_all()
{
    bool changed = false;
    for (ViewItemRq* row : rows)
        changed = row->set_selected(false) || changed;
    anchor = -1;
    if (changed)
        emit ViewRq_SelectionChanged();
}

void ViewScrollRenderQueue::select_indexes(const QList<uint32_t>& indexes)
{
    for (ViewItemRq* row : rows)
        row->set_selected(false);
    for (uint32_t i : indexes) {
        if (check_index(i))
            rows[i]->set_selected(true);
    }
    emit ViewRq_SelectionChanged();
}

void ViewScrollRenderQueue::select_uuids(const QStringList& uuids)
{
    for (ViewItemRq* row : rows)
        row->set_selected(uuids.contains(row->uuid));
}

QString ViewScrollRenderQueue::get_row_preset_text(uint32_t tag) const
{
    for (const ViewItemRq* row : rows) {
        if (row->senderTag == tag)
            return row->get_preset_text();
    }
    qDebug().noquote() << QString::asprintf("Can't find view tag : %lu", static_cast<unsigned long>(tag));
    return QString();
}

int32_t ViewScrollRenderQueue::drop_index_at(const QPoint& p) const
{
    for (int i = 0; i < rows.size(); ++i) {
        const QRect g = rows[i]->geometry();
        const int half = g.height() / 2;
        // Both bands include their edges.
        const QRect upper(g.x(), g.y() - kRowGap, g.width() + 1, half + kRowGap + 1);
        if (upper.contains(p))
            return i;
        const QRect lower(g.x(), g.y() + g.height() - half, g.width() + 1, half + kRowGap + 1);
        if (lower.contains(p))
            return i + 1 == rows.size() ? -1 : i + 1;
    }
    return -1;
}

void ViewScrollRenderQueue::ViewItemRq_Clic(uint32_t tag, Qt::KeyboardModifiers flags)
{
    if (!check_index(tag))
        return;
    const int32_t t = static_cast<int32_t>(tag);
    if (flags & Qt::ControlModifier) {
        const bool was_selected = rows[t]->selected;
        rows[t]->set_selected(!was_selected);
        anchor = was_selected ? -1 : t;
    } else if (flags & Qt::ShiftModifier) {
        if (anchor < 0) {
            rows[t]->set_selected(true);
        } else {
            const int32_t last = std::min<int32_t>(std::max(anchor, t), int32_t(rows.size()) - 1);
            for (int32_t i = std::min(anchor, t); i <= last; ++i)
                rows[i]->set_selected(true);
        }
        anchor = t;
    } else {
        for (ViewItemRq* row : rows)
            row->set_selected(false);
        rows[t]->set_selected(true);
        anchor = t;
    }
    emit ViewRq_SelectionChanged();
}

void ViewScrollRenderQueue::ViewItemRq_RightClicItem(uint32_t tag, const QMouseEvent* eventClic)
{
    if (check_index(tag) && !rows[tag]->selected) {
        for (ViewItemRq* row : rows)
            row->set_selected(false);
        rows[tag]->set_selected(true);
        emit ViewRq_SelectionChanged();
    }
    emit ViewRq_RightClicItem(tag, eventClic);
}

void ViewScrollRenderQueue::set_minimized_rows(uint32_t tag, bool minimized)
{
    if (!check_index(tag))
        return;
    QList<ViewItemRq*> targets;
    if (rows[tag]->selected) {
        for (ViewItemRq* row : rows) {
            if (row->selected)
                targets.append(row);
        }
    } else {
        targets.append(rows[tag]);
    }
    bool changed = false;
    for (ViewItemRq* row : targets)
        changed = row->set_minimized(minimized) || changed;
    if (changed)
        relayout();
}

void ViewScrollRenderQueue::ViewItemRq_ClicMinimize(uint32_t tag)
{
    set_minimized_rows(tag, true);
}

void ViewScrollRenderQueue::ViewItemRq_ClicMaximize(uint32_t tag)
{
    set_minimized_rows(tag, false);
}

void ViewScrollRenderQueue::ViewItemRq_ClicComboPreset(uint32_t tag, const QRect& comboRect,
                                                       DataSourceSubMenu* dataSrc)
{
    emit ViewRq_ClicPresetCombo(tag, comboRect, dataSrc);
}

void ViewScrollRenderQueue::ViewItemRq_ComboPresetValueChanged(uint32_t tag)
{
    emit ViewRq_PresetComboValueChanged(tag);
}

void ViewScrollRenderQueue::ViewItemRq_ChangeOutFile(uint32_t tag, const QString& currentPath, uint32_t indexOut)
{
    emit ViewRq_ChangeOutFile(tag, currentPath, indexOut);
}

void ViewScrollRenderQueue::clear_drag_detector()
{
    ref_point_recorded = false;
    ref_point = QPoint(0, 0);
    drag_started = false;
}

void ViewScrollRenderQueue::mousePressEvent(QMouseEvent* event)
{
    const QPoint in_content = content->mapFrom(this, event->position().toPoint());
    if (!content->rect().contains(in_content)) {
        bool changed = false;
        for (ViewItemRq* row : rows)
            changed = row->set_selected(false) || changed;
        if (changed)
            emit ViewRq_SelectionChanged();
        clear_drag_detector();
        anchor = -1;
    }
    ViewSimpleScroll::mousePressEvent(event);
}

void ViewScrollRenderQueue::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (!ref_point_recorded) {
        ref_point_recorded = true;
        ref_point = pos;
        drag_started = false;
        return;
    }
    if (drag_started)
        return;
    if (std::abs(pos.x() - ref_point.x()) < kDragDistance && std::abs(pos.y() - ref_point.y()) < kDragDistance)
        return;
    const int32_t index = drop_index_at(map_to_content(ref_point));
    if (index < 0 || index >= rows.size()) {
        clear_drag_detector();
        anchor = -1;
        return;
    }
    if (!rows[index]->selected) {
        for (ViewItemRq* row : rows)
            row->set_selected(false);
        rows[index]->set_selected(true);
        anchor = index;
        emit ViewRq_SelectionChanged();
    }
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kRqRowMimeType, QByteArray("content"));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    drag_started = true;
}

void ViewScrollRenderQueue::mouseReleaseEvent(QMouseEvent* event)
{
    clear_drag_detector();
    anchor = -1;
    ViewSimpleScroll::mouseReleaseEvent(event);
}

void ViewScrollRenderQueue::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime->hasUrls() || mime->hasFormat(kRqRowMimeType)) {
        event->acceptProposedAction();
        return;
    }
    qDebug() << "Mime Type Unknown" << mime;
}

void ViewScrollRenderQueue::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!rect().contains(p)) {
        insert_bar->hide();
        return;
    }
    const int32_t index = drop_index_at(map_to_content(p));
    if (index >= 0 && index < rows.size())
        insert_bar->move(0, rows[index]->y() - kRowGap);
    else
        insert_bar->move(0, content->height() - kRowGap);
    insert_bar->show();
    insert_bar->raise();
    update_auto_scroll(p);
}

void ViewScrollRenderQueue::dragLeaveEvent(QDragLeaveEvent* event)
{
    stop_auto_scroll();
    insert_bar->hide();
    clear_drag_detector();
    anchor = -1;
    ViewSimpleScroll::dragLeaveEvent(event);
}

void ViewScrollRenderQueue::dropEvent(QDropEvent* event)
{
    stop_auto_scroll();
    insert_bar->hide();
    clear_drag_detector();
    anchor = -1;
    const int32_t index = drop_index_at(map_to_content(event->position().toPoint()));
    const uint32_t insert_at = index < 0 ? kRqNoIndex : static_cast<uint32_t>(index);
    const QMimeData* mime = event->mimeData();
    QStringList paths;
    for (const QUrl& url : mime->urls())
        paths.append(url.toLocalFile());
    if (!paths.isEmpty())
        emit ViewRq_DropFilesAtIndex(paths, insert_at);
    if (mime->hasFormat(kRqRowMimeType))
        emit ViewRq_MoveSelectedItemAtIndex(insert_at);
    event->acceptProposedAction();
}
