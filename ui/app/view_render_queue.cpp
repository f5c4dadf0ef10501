/*
 * Keeps the render queue as a list of light row records and shows it through a small pool of row
 * widgets, enough for the rows in view. Changes to a row raise its version; relayout then gives
 * rows their y positions, and show_rows_in_view binds widgets to rows by serial and redraws the
 * outdated ones. Rows are addressed by their index, which shifts on insert, move or removal, while
 * the serial stays with the row. Clicks and drags change the selection here, but file drops and
 * row moves are only signalled, and the owner calls back with insert_rows or move_rows.
 */
#include "ui/app/view_render_queue.h"

#include "queue/rq_task.h"
#include "ui/app/view_item_rq.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_look.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

// Marks a drag as one of this list's rows. The payload is a fixed word that nobody reads: the rows
// meant are those selected at the time of the drop.
const char* const kRqRowMimeType = "application/vantorel-viewitemrq";

namespace {

// Also the margin above the first row and below the last one, and the height of the insert bar,
// which therefore fits exactly between two rows.
constexpr int kRowGap = 2;
// In pixels, measured on each axis separately.
constexpr int kDragDistance = 5;
// The version of a row widget that shows nothing yet.
constexpr uint64_t kNotShown = ~uint64_t(0);

void log_invalid_index(uint32_t index, qsizetype count)
{
    kit::debug_line().noquote() << QString::asprintf("Invalid view rq index : %lu (count : %lu)",
                                            static_cast<unsigned long>(index), static_cast<unsigned long>(count));
}

} // namespace

// The insert bar is a child of the content, so it scrolls with the rows and takes its position in
// content coordinates. It stays hidden until a drag moves over the list.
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
    // The scroll area moves the content first (it connected before us).
    connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ViewScrollRenderQueue::show_rows_in_view);
}

// The serial identifies the row for as long as it exists, wherever it moves. A serial must not be
// 0, because 0 in shown_serials marks a free widget. A null task gives a row with default data, to
// be filled in later.
RqListRow ViewScrollRenderQueue::make_row(RqTask* task)
{
    RqListRow row;
    row.serial = next_serial++;
    if (task != nullptr)
        row.data = rq_row_data(*task);
    return row;
}

// Adds one widget to the pool. row_widgets, shown_serials and shown_versions are parallel lists,
// so all three must grow together. The signals are connected once here, since the widget is later
// reused for other rows.
ViewItemRq* ViewScrollRenderQueue::make_row_widget()
{
    auto* row = new ViewItemRq(content, QRect(0, 0, content->width(), 25), 0, nullptr, presets);
    connect(row, &ViewItemRq::ViewItemRq_ClicMinimize, this, &ViewScrollRenderQueue::ViewItemRq_ClicMinimize);
    connect(row, &ViewItemRq::ViewItemRq_ClicMaximize, this, &ViewScrollRenderQueue::ViewItemRq_ClicMaximize);
    connect(row, &ViewItemRq::ViewItemRq_Clic, this, &ViewScrollRenderQueue::ViewItemRq_Clic);
    connect(row, &ViewItemRq::ViewItemRq_RightClicItem, this, &ViewScrollRenderQueue::ViewItemRq_RightClicItem);
    connect(row, &ViewItemRq::ViewItemRq_ClicComboPreset, this, &ViewScrollRenderQueue::ViewItemRq_ClicComboPreset);
    connect(row, &ViewItemRq::ViewItemRq_ComboPresetValueChanged, this,
            &ViewScrollRenderQueue::ViewItemRq_ComboPresetValueChanged);
    connect(row, &ViewItemRq::ViewItemRq_ChangeOutFile, this, &ViewScrollRenderQueue::ViewItemRq_ChangeOutFile);
    row_widgets.append(row);
    shown_serials.append(0);
    shown_versions.append(0);
    return row;
}

// Raising the version is what makes show_rows_in_view redraw the row. The caller must still call
// it, or relayout if the height may have changed.
void ViewScrollRenderQueue::set_row_task(RqListRow& row, RqTask& task)
{
    row.data = rq_row_data(task);
    ++row.version;
}

// Returns whether the state changed, so that callers can signal only real changes. The version
// stays the same otherwise, which spares the widget a redraw. The index is not checked here.
bool ViewScrollRenderQueue::set_row_selected(qsizetype index, bool selected)
{
    RqListRow& row = rows[index];
    if (row.selected == selected)
        return false;
    row.selected = selected;
    ++row.version;
    return true;
}

// kRqNoIndex is a normal way to say "no row", so it is refused without a log line; other indexes
// outside the list are logged.
bool ViewScrollRenderQueue::check_index(uint32_t index) const
{
    if (index < static_cast<uint32_t>(rows.size()))
        return true;
    if (index != kRqNoIndex)
        log_invalid_index(index, rows.size());
    return false;
}

// Needed after any change of row count, order or height. Two rows 25 high get y = 2 and y = 29,
// and the content becomes 56 high, with the last gap included. It ends by showing the rows through
// update_geometry, so callers need not do so.
void ViewScrollRenderQueue::relayout()
{
    int y = kRowGap;
    for (RqListRow& row : rows) {
        row.y = y;
        y += row.height() + kRowGap;
    }
    content->setGeometry(content->x(), content->y(), content->width(), y);
    update_geometry();
}

void ViewScrollRenderQueue::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int w = scroll_area->width();
    content->setGeometry(content->x(), content->y(), w, content->height());
    insert_bar->setGeometry(insert_bar->x(), insert_bar->y(), w, insert_bar->height());
    ViewSimpleScroll::update_geometry();
    show_rows_in_view();
}

// Binary search, which relies on relayout having left the rows sorted by y. The gap under a row
// counts as part of it: with rows 25 high at 2 and 29, y = 28 gives row 0 and y = 29 gives row 1.
// Returns the row count when all rows end above y.
qsizetype ViewScrollRenderQueue::first_row_below(int y) const
{
    const auto it = std::partition_point(rows.begin(), rows.end(), [y](const RqListRow& row) {
        return row.y + row.height() + kRowGap <= y;
    });
    return it - rows.begin();
}

// Assigns widgets in three steps: find the rows in view, keep or free the existing widgets, then
// place and redraw. Its cost depends on the rows in view and the pool size, not on the length of
// the list, so it can run at every scroll step.
void ViewScrollRenderQueue::show_rows_in_view()
{
    const int w = content->width();
    // The scroll area scrolls by moving the content up.
    const int top = -content->y();
    const int bottom = top + scroll_area->height();
    QHash<uint64_t, qsizetype> in_view; // serial -> row index
    for (qsizetype i = first_row_below(top); i < rows.size() && rows[i].y < bottom; ++i)
        in_view.insert(rows[i].serial, i);

    // A row that stays in view keeps its widget; the others are free.
    QHash<uint64_t, qsizetype> without_widget = in_view;
    QList<qsizetype> free_widgets;
    for (qsizetype k = 0; k < row_widgets.size(); ++k) {
        // remove returns true when this widget's row is still in view, and also strikes the row
        // off the list of those needing a widget. A free widget has serial 0, which matches no
        // row.
        if (without_widget.remove(shown_serials[k]))
            continue;
        shown_serials[k] = 0;
        free_widgets.append(k);
    }
    // Iterating a QHash yields its values, here the indexes of rows that came into view. The pool
    // grows only when no widget is free and never shrinks.
    for (const qsizetype index : std::as_const(without_widget)) {
        if (free_widgets.isEmpty()) {
            make_row_widget();
            free_widgets.append(row_widgets.size() - 1);
        }
        const qsizetype k = free_widgets.takeLast();
        shown_serials[k] = rows[index].serial;
        // The widget still holds another row's content, or none, so a version that cannot match
        // forces show_row below.
        shown_versions[k] = kNotShown;
    }
    for (const qsizetype k : std::as_const(free_widgets))
        row_widgets[k]->hide();

    for (qsizetype k = 0; k < row_widgets.size(); ++k) {
        if (shown_serials[k] == 0)
            continue;
        // The lookup cannot fail: a widget whose row is out of view had its serial set to 0 above.
        const qsizetype index = in_view.value(shown_serials[k]);
        const RqListRow& row = rows[index];
        ViewItemRq* widget = row_widgets[k];
        widget->move(2, row.y);
        // The index is compared as well as the version, because an insert, move or removal
        // elsewhere shifts a row's index without changing its version, and the widget would then
        // report clicks for the wrong row.
        if (shown_versions[k] != row.version || widget->senderTag != uint32_t(index) || widget->width() != w) {
            widget->show_row(row.data, uint32_t(index), row.selected, row.minimized, w);
            shown_versions[k] = row.version;
        }
        widget->setGeometry(2, row.y, w, row.height());
        // Covers both widgets hidden while free and new ones, since Qt keeps a child hidden when
        // it is created under an already visible parent.
        if (widget->isHidden())
            widget->show();
    }
}

QRect ViewScrollRenderQueue::row_geometry(qsizetype index) const
{
    const RqListRow& row = rows[index];
    return QRect(2, row.y, content->width(), row.height());
}

// Null when the index is outside the list or the row is scrolled out of view, so callers must
// check the result.
ViewItemRq* ViewScrollRenderQueue::shown_row(uint32_t index) const
{
    if (index >= uint32_t(rows.size()))
        return nullptr;
    const qsizetype k = shown_serials.indexOf(rows[index].serial);
    return k < 0 ? nullptr : row_widgets[k];
}

// Scrolls by the least amount that brings the row into view with its gap. For a row at y = 200, 25
// high, in a view 100 high at the top, the new position is 224 + 1 + 2 - 100 = 127.
ViewItemRq* ViewScrollRenderQueue::scroll_to_row(uint32_t index)
{
    if (index >= uint32_t(rows.size()))
        return nullptr;
    const QRect g = row_geometry(index);
    const int top = -content->y();
    const int view_height = scroll_area->height();
    if (g.top() < top)
        set_scroll_pos(g.top() - kRowGap);
    else if (g.bottom() >= top + view_height)
        set_scroll_pos(g.bottom() + 1 + kRowGap - view_height);
    // Called even when no scrolling was needed, so that the row has its widget before shown_row
    // looks for it.
    show_rows_in_view();
    return shown_row(index);
}

qsizetype ViewScrollRenderQueue::shown_row_count() const
{
    return shown_serials.size() - shown_serials.count(0);
}

// An index at or past the end appends. The anchor is dropped because the indexes after the
// insertion point shift.
void ViewScrollRenderQueue::insert_rows(const QList<RqTask*>& tasks, uint32_t index)
{
    const qsizetype at = index < static_cast<uint32_t>(rows.size()) ? qsizetype(index) : rows.size();
    QList<RqListRow> added;
    added.reserve(tasks.size());
    for (RqTask* task : tasks)
        added.append(make_row(task));
    // Opens one gap of empty rows and fills it by moves, so the rows behind are shifted once and
    // not once per task.
    rows.insert(at, added.size(), RqListRow());
    std::move(added.begin(), added.end(), rows.begin() + at);
    relayout();
    anchor = -1;
}

// Matches rows to tasks by position: row i takes the data of task i but keeps its own serial,
// selection and minimized state. The tasks must not be null.
void ViewScrollRenderQueue::sync_rows(const QList<RqTask*>& tasks)
{
    while (rows.size() < tasks.size())
        rows.append(make_row(nullptr));
    if (rows.size() > tasks.size())
        rows.resize(tasks.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        set_row_task(rows[i], *tasks[i]);
    relayout();
}

void ViewScrollRenderQueue::refresh_rows_at(const QList<RqTask*>& tasks, const QList<uint32_t>& indexes)
{
    if (rows.size() != tasks.size()) {
        kit::debug_line().noquote() << QString::asprintf("WARNING : update view count mismatch (%lu ; %lu)",
                                                static_cast<unsigned long>(rows.size()),
                                                static_cast<unsigned long>(tasks.size()));
    }
    // When the counts differ, only indexes valid in both lists are refreshed; the others are
    // skipped.
    const qsizetype n = std::min(rows.size(), tasks.size());
    for (uint32_t i : indexes) {
        if (qsizetype(i) < n)
            set_row_task(rows[i], *tasks[i]);
    }
    relayout();
}

// Tries the last row found and the one after it first, so looking up tasks in list order rarely
// needs the full scan. The uuid is compared each time, so a position made stale by a move or
// removal does no harm.
qsizetype ViewScrollRenderQueue::row_of_uuid(const QString& uuid) const
{
    for (const qsizetype i : {found_row, found_row + 1}) {
        if (i >= 0 && i < rows.size() && rows[i].data.uuid == uuid)
            return found_row = i;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].data.uuid == uuid)
            return found_row = i;
    }
    return -1;
}

void ViewScrollRenderQueue::refresh_rows_of_tasks(const QList<RqTask*>& tasks)
{
    // The rows keep their places unless one changes its height.
    bool moved = false;
    const auto refresh = [this, &moved](RqListRow& row, RqTask& task) {
        const int height = row.height();
        set_row_task(row, task);
        moved = moved || row.height() != height;
    };
    // A few tasks (a start, an end) are looked up; many, in one pass.
    constexpr qsizetype kLookedUp = 8;
    if (tasks.size() <= kLookedUp) {
        for (RqTask* task : tasks) {
            if (const qsizetype i = row_of_uuid(task->uuid); i >= 0)
                refresh(rows[i], *task);
        }
    } else {
        // One pass over the rows with a hash, instead of a possible full scan per task. Rows whose
        // uuid is not in the hash get a null pointer and are left alone.
        QHash<QString, RqTask*> by_uuid;
        for (RqTask* task : tasks)
            by_uuid.insert(task->uuid, task);
        for (RqListRow& row : rows) {
            if (RqTask* task = by_uuid.value(row.data.uuid))
                refresh(row, *task);
        }
    }
    if (moved)
        relayout();
    else
        show_rows_in_view();
}

// The quick path for frequent updates: only the progress part of the row's widget is refreshed,
// and nothing is laid out again, so progress must not change the row's height.
void ViewScrollRenderQueue::refresh_row_progress(RqTask* task)
{
    const qsizetype i = row_of_uuid(task->uuid);
    if (i < 0)
        return;
    RqListRow& row = rows[i];
    rq_row_take_progress(row.data, *task);
    ++row.version;
    const qsizetype k = shown_serials.indexOf(row.serial);
    if (k >= 0) {
        row_widgets[k]->show_progress(row.data);
        // Marks the widget as current, or the next scroll step would redraw the whole row. This
        // works because the other changes to rows end in show_rows_in_view, so the widget was up
        // to date before.
        shown_versions[k] = row.version;
    }
}

// The tags are indexes as they stand before the removal; going through the list once means none of
// them shifts midway.
void ViewScrollRenderQueue::remove_rows(const QList<uint32_t>& tags)
{
    const QSet<uint32_t> removed_tags(tags.begin(), tags.end());
    bool removed = false;
    bool removed_selected = false;
    QList<RqListRow> kept;
    kept.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!removed_tags.contains(uint32_t(i))) {
            kept.append(std::move(rows[i]));
            continue;
        }
        removed = true;
        removed_selected = removed_selected || rows[i].selected;
    }
    if (removed) {
        rows = std::move(kept);
        relayout();
        // Sent after relayout, so a listener that asks for the selection gets the new indexes.
        if (removed_selected)
            emit ViewRq_SelectionChanged();
    }
    anchor = -1;
}

namespace {

// Moves the rows [first, last] before row `target` (0 the top, out of the
// rows the bottom) within the rows, in place.
void move_block(QList<RqListRow>& rows, qsizetype first, qsizetype last, int32_t target)
{
    // The target counts positions before the move. With A B C D E, moving B and C to 4 gives A D B
    // C E, and to -1 gives A D E B C. A target from first to last + 1 leaves the order as it is.
    const auto begin = rows.begin();
    if (target < 0 || target >= rows.size())
        std::rotate(begin + first, begin + last + 1, rows.end());
    else if (target <= first)
        std::rotate(begin + target, begin + first, begin + last + 1);
    else if (target > last + 1)
        std::rotate(begin + first, begin + last + 1, begin + target);
}

} // namespace

// The order of the given indexes has no effect. For A B C D E with indexes 3 and 1 and target 2, A
// is above, B and D are moved, C and E are below, giving A B D C E.
void ViewScrollRenderQueue::move_rows(int32_t target, const QList<uint32_t>& indexes)
{
    if (indexes.isEmpty() || rows.isEmpty())
        return;
    // Each row goes to one of three groups, in this order, each keeping the
    // order of its rows: those above the target, the moved ones, those
    // below. The rows are moved, never copied, and one run of rows in place:
    // a list of thousands of rows is reordered in a few milliseconds.
    enum Group : uint8_t { Above, Moved, Below };
    const bool inside = target > 0 && target < rows.size();
    std::vector<uint8_t> group_of(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        group_of[size_t(i)] = target == 0 || (inside && i >= target) ? Below : Above;
    qsizetype first = rows.size(), last = -1, moved = 0;
    for (const uint32_t index : indexes) {
        // Skips indexes outside the list and repeated ones. The count must hold distinct rows,
        // since a run is recognised below by last - first + 1 being equal to it.
        if (index < group_of.size() && group_of[index] != Moved) {
            group_of[index] = Moved;
            first = std::min(first, qsizetype(index));
            last = std::max(last, qsizetype(index));
            ++moved;
        }
    }
    if (moved == 0)
        return;
    if (last - first + 1 == moved) {
        move_block(rows, first, last, target);
    } else {
        QList<RqListRow> reordered;
        reordered.reserve(rows.size());
        for (const uint8_t group : {Above, Moved, Below}) {
            for (qsizetype i = 0; i < rows.size(); ++i) {
                if (group_of[size_t(i)] == group)
                    reordered.append(std::move(rows[i]));
            }
        }
        rows = std::move(reordered);
    }
    relayout();
}

QList<uint32_t> ViewScrollRenderQueue::get_selected_indexes() const
{
    QList<uint32_t> out;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].selected)
            out.append(static_cast<uint32_t>(i));
    }
    return out;
}

QStringList ViewScrollRenderQueue::get_selected_uuids() const
{
    QStringList out;
    for (const RqListRow& row : rows) {
        if (row.selected)
            out.append(row.data.uuid);
    }
    return out;
}

bool ViewScrollRenderQueue::is_any_task_selected(const QList<RqTask*>& tasks) const
{
    // The uuids of the few tasks asked about, not of a selection of
    // thousands of rows.
    QSet<QString> asked;
    asked.reserve(tasks.size());
    for (const RqTask* task : tasks)
        asked.insert(task->uuid);
    return std::any_of(rows.begin(), rows.end(),
                       [&asked](const RqListRow& row) { return row.selected && asked.contains(row.data.uuid); });
}

// The rows an action started on this row applies to: the whole selection if the row belongs to it
// or if no row is given, otherwise the row alone. A bad index gives an empty list.
QList<uint32_t> ViewScrollRenderQueue::get_action_indexes(uint32_t index) const
{
    if (index == kRqNoIndex)
        return get_selected_indexes();
    if (!check_index(index))
        return {};
    if (!rows[index].selected)
        return {index};
    return get_selected_indexes();
}

void ViewScrollRenderQueue::select_all()
{
    bool changed = false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        changed = set_row_selected(i, true) || changed;
    anchor = -1;
    show_rows_in_view();
    if (changed)
        emit ViewRq_SelectionChanged();
}

void ViewScrollRenderQueue::deselect_all()
{
    bool changed = false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        changed = set_row_selected(i, false) || changed;
    anchor = -1;
    show_rows_in_view();
    if (changed)
        emit ViewRq_SelectionChanged();
}

// Unlike select_all, it signals even when the selection ends up the same.
void ViewScrollRenderQueue::select_indexes(const QList<uint32_t>& indexes)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        set_row_selected(i, false);
    for (uint32_t i : indexes) {
        if (check_index(i))
            set_row_selected(i, true);
    }
    show_rows_in_view();
    emit ViewRq_SelectionChanged();
}

// Restores a selection by uuid, which survives a reordering. It sends no signal, so a caller that
// needs one must send it.
void ViewScrollRenderQueue::select_uuids(const QStringList& uuids)
{
    const QSet<QString> wanted(uuids.begin(), uuids.end());
    for (qsizetype i = 0; i < rows.size(); ++i)
        set_row_selected(i, wanted.contains(rows[i].data.uuid));
    show_rows_in_view();
}

// A shown row answers from its widget; a row out of view has none, so its text is worked out from
// the row data and the presets.
QString ViewScrollRenderQueue::get_row_preset_text(uint32_t tag) const
{
    if (tag < uint32_t(rows.size())) {
        if (const ViewItemRq* widget = shown_row(tag))
            return widget->get_preset_text();
        return rq_row_preset_text(rows[tag].data, presets);
    }
    kit::debug_line().noquote() << QString::asprintf("Can't find view tag : %lu", static_cast<unsigned long>(tag));
    return QString();
}

// Returns the index to insert before, or -1 for the end. A row is split at mid-height: for one at
// y = 29, 25 high, points from 27 to 41 give its own index and points from 42 to 56 the next one.
int32_t ViewScrollRenderQueue::drop_index_at(const QPoint& p) const
{
    // Rows above the point's upper band cannot hold it.
    for (qsizetype i = first_row_below(p.y() - kRowGap); i < rows.size(); ++i) {
        const QRect g = row_geometry(i);
        if (g.y() - kRowGap > p.y())
            break;
        const int half = g.height() / 2;
        // Both bands include their edges.
        const QRect upper(g.x(), g.y() - kRowGap, g.width() + 1, half + kRowGap + 1);
        if (upper.contains(p))
            return int32_t(i);
        const QRect lower(g.x(), g.y() + g.height() - half, g.width() + 1, half + kRowGap + 1);
        if (lower.contains(p))
            return i + 1 == rows.size() ? -1 : int32_t(i + 1);
    }
    return -1;
}

void ViewScrollRenderQueue::ViewItemRq_Clic(uint32_t tag, Qt::KeyboardModifiers flags)
{
    if (!check_index(tag))
        return;
    const int32_t t = static_cast<int32_t>(tag);
    // Ctrl is tested first, so Ctrl with Shift toggles too. Deselecting a row this way also drops
    // the anchor, so the next Shift click selects just its own row.
    if (flags & Qt::ControlModifier) {
        const bool was_selected = rows[t].selected;
        set_row_selected(t, !was_selected);
        anchor = was_selected ? -1 : t;
    } else if (flags & Qt::ShiftModifier) {
        if (anchor < 0) {
            set_row_selected(t, true);
        } else {
            // sync_rows can shorten the list without touching the anchor, hence the limit. With
            // anchor 9, a click on 3 and 5 rows, rows 3 and 4 are selected.
            const int32_t last = std::min<int32_t>(std::max(anchor, t), int32_t(rows.size()) - 1);
            for (int32_t i = std::min(anchor, t); i <= last; ++i)
                set_row_selected(i, true);
        }
        // A Shift click adds to the selection without clearing it, and the next range starts from
        // the row clicked last.
        anchor = t;
    } else {
        for (qsizetype i = 0; i < rows.size(); ++i)
            set_row_selected(i, false);
        set_row_selected(t, true);
        anchor = t;
    }
    show_rows_in_view();
    emit ViewRq_SelectionChanged();
}

// A right click inside the selection keeps it, so a menu can act on all of it; on an unselected
// row, that row becomes the only one selected. The selection is settled before the click is passed
// on.
void ViewScrollRenderQueue::ViewItemRq_RightClicItem(uint32_t tag, const QMouseEvent* eventClic)
{
    if (check_index(tag) && !rows[tag].selected) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            set_row_selected(i, false);
        set_row_selected(tag, true);
        show_rows_in_view();
        emit ViewRq_SelectionChanged();
    }
    emit ViewRq_RightClicItem(tag, eventClic);
}

// Acts on the whole selection when the clicked row is part of it, otherwise on that row alone.
// Rows already in the wanted state keep their version and are not redrawn.
void ViewScrollRenderQueue::set_minimized_rows(uint32_t tag, bool minimized)
{
    if (!check_index(tag))
        return;
    QList<qsizetype> targets;
    if (rows[tag].selected) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].selected)
                targets.append(i);
        }
    } else {
        targets.append(tag);
    }
    bool changed = false;
    for (const qsizetype i : targets) {
        RqListRow& row = rows[i];
        if (row.minimized == minimized)
            continue;
        row.minimized = minimized;
        ++row.version;
        changed = true;
    }
    if (changed)
        relayout();
    else
        show_rows_in_view(); // a triangle clicked without effect shows its row's state again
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
    // The content ends just below the last row, so a press in the empty space under a short list
    // clears the selection.
    if (!content->rect().contains(in_content)) {
        bool changed = false;
        for (qsizetype i = 0; i < rows.size(); ++i)
            changed = set_row_selected(i, false) || changed;
        show_rows_in_view();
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
    // The reference point is taken from the first move, not from the press.
    if (!ref_point_recorded) {
        ref_point_recorded = true;
        ref_point = pos;
        drag_started = false;
        return;
    }
    if (drag_started)
        return;
    // The drag starts once either axis reaches the distance: a shift of (4, 4) is not enough, (5,
    // 0) is.
    if (std::abs(pos.x() - ref_point.x()) < kDragDistance && std::abs(pos.y() - ref_point.y()) < kDragDistance)
        return;
    const int32_t index = drop_index_at(map_to_content(ref_point));
    if (index < 0 || index >= rows.size()) {
        clear_drag_detector();
        anchor = -1;
        return;
    }
    // The drop moves the selected rows, so an unselected row has to become the selection before
    // the drag starts. A drag from a selected row takes the whole selection along.
    if (!rows[index].selected) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            set_row_selected(i, false);
        set_row_selected(index, true);
        anchor = index;
        show_rows_in_view();
        emit ViewRq_SelectionChanged();
    }
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kRqRowMimeType, QByteArray("content"));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    // exec returns only when the drag is over, so the drop handlers have already run. The flag
    // prevents a second drag from the same reference point until the next reset.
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
    kit::debug_line() << "Mime Type Unknown" << mime;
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
        insert_bar->move(0, rows[index].y - kRowGap);
    else
        insert_bar->move(0, content->height() - kRowGap);
    insert_bar->show();
    // Row widgets can be created after the bar and would then lie on top of it.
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
    // drop_index_at gives -1 for the end of the list, which the signals express as kRqNoIndex. The
    // index counts the rows as they stand before the insertion or move.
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
