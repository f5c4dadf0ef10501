/*
 * Keeps a list of choices, shows the selected one in a combo box and offers the list as popup
 * rows. A press on the combo's label stores its position and current index in the data source,
 * then either steps the value directly or hands the source out through a signal. The popup reads
 * those two values in its constructor, builds rows for the items and one level of sub-menus, and
 * filters the mouse events of the rows' widgets so that hover and press are decided in one place.
 * It reports a choice or a cancel by signal.
 */
#include "ui/kit/view_combobox.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_simple_image.h"

#include <QMouseEvent>

namespace {
constexpr int kRowHeight = 25;
// Room kept under a list that would pass the popup's bottom.
constexpr int kBottomMargin = 37;
constexpr int kLabelHeight = 20;
} // namespace

// ---------------------------------------------------------------------------
// Items and their list

DataItemMenu::DataItemMenu(QObject* parent, const QString& item_text)
    : QObject(parent), text(item_text)
{
}

// An item owns its sub-menu, so deleting the item takes the whole nested list with it.
DataItemMenu::~DataItemMenu()
{
    delete sub_menu;
}

DataSourceSubMenu::DataSourceSubMenu(QObject* parent) : QObject(parent) {}

DataSourceSubMenu::~DataSourceSubMenu()
{
    delete_items();
}

void DataSourceSubMenu::delete_items()
{
    // Deleting an item removes it from the children; the list is cleared here.
    const QList<DataItemMenu*> old = items;
    items.clear();
    count = 0;
    qDeleteAll(old);
}

void DataSourceSubMenu::set_items(const QStringList& texts)
{
    delete_items();
    for (const QString& t : texts)
        append_item(new DataItemMenu(nullptr, t));
}

// Takes ownership of the item through the QObject parent. The count is kept in step with the list
// by hand, and the lookups rely on it for their bounds.
void DataSourceSubMenu::append_item(DataItemMenu* item)
{
    item->setParent(this);
    items.append(item);
    ++count;
}

// An index past the end gives null, which the text and enabled lookups turn into an empty string
// and false.
DataItemMenu* DataSourceSubMenu::get_item(uint32_t index) const
{
    return index < count ? items[qsizetype(index)] : nullptr;
}

QString DataSourceSubMenu::get_item_text(uint32_t index) const
{
    const DataItemMenu* item = get_item(index);
    return item ? item->text : QString();
}

// With duplicate texts the lowest index wins; -1 means no exact match.
int32_t DataSourceSubMenu::get_index_of_text(const QString& text) const
{
    for (uint32_t i = 0; i < count; ++i) {
        if (items[qsizetype(i)]->text == text)
            return int32_t(i);
    }
    return -1;
}

bool DataSourceSubMenu::is_item_enabled(uint32_t index) const
{
    const DataItemMenu* item = get_item(index);
    return item && item->enabled;
}

// ---------------------------------------------------------------------------
// Combo box

ViewCombobox2::ViewCombobox2(QWidget* parent, QRect rect)
    : QWidget(parent), data_source(new DataSourceSubMenu(nullptr))
{
    setGeometry(rect);
    set_widget_bg_color(this, ViewColors::control_face);
    label = new ViewLabel(this, QRect(0, 0, 10, kLabelHeight), QString(), 8);
    label->set_align_center();
    update_label_geometry();
    connect(label, &ViewLabel::ViewLabel_Clic, this, &ViewCombobox2::ViewLabel_Clic);
    refresh_label();
}

ViewCombobox2::~ViewCombobox2()
{
    delete data_source;
}

void ViewCombobox2::update_label_geometry()
{
    label->setGeometry(0, (height() - kLabelHeight) / 2, width(), kLabelHeight);
}

bool ViewCombobox2::is_valid_index(int32_t index) const
{
    return index >= 0 && uint32_t(index) < data_source->get_count();
}

QString ViewCombobox2::get_current_text() const
{
    return current_index_ < 0 ? QString() : data_source->get_item_text(uint32_t(current_index_));
}

// An empty list accepts any index and ends with nothing selected. Otherwise a bad index, such as 3
// in a list of three, returns false and keeps the old selection. No signal is sent from here, so
// setting the value from code does not look like a user's change.
bool ViewCombobox2::set_index(int32_t index)
{
    if (data_source->get_count() == 0) {
        current_index_ = -1;
        refresh_label();
        return true;
    }
    if (!is_valid_index(index))
        return false;
    if (index != current_index_) {
        current_index_ = index;
        refresh_label();
    }
    return true;
}

bool ViewCombobox2::set_index_by_text(const QString& text)
{
    const int32_t index = data_source->get_index_of_text(text);
    return index >= 0 && set_index(index);
}

void ViewCombobox2::set_default_index(int32_t index)
{
    // The default is stored even when the list cannot take it yet, so set_to_default_value() can
    // apply it once items exist.
    default_index_ = index;
    set_index(index);
}

bool ViewCombobox2::set_to_default_value()
{
    return set_index(default_index_);
}

void ViewCombobox2::clear_selection()
{
    current_index_ = -1;
    refresh_label();
}

void ViewCombobox2::refresh_label()
{
    // The label takes the presses of the whole combo, so it stays enabled
    // with nothing selected (the mixed state of several edited tasks must
    // still open and step) and is only dimmed then.
    const bool selected = is_valid_index(current_index_);
    label->set_text(selected ? data_source->get_item_text(uint32_t(current_index_)) : QString());
    label->set_enabled(enabled_);
    if (!selected)
        set_widget_opacity(label, kDisabledOpacity);
}

void ViewCombobox2::set_enabled(bool enabled)
{
    enabled_ = enabled;
    refresh_label();
}

QPoint ViewCombobox2::position_in_window() const
{
    const QWidget* window = nativeParentWidget();
    QPoint p(0, 0);
    // Adds up the offsets of the parents and stops before the window's own position is added: a
    // combo at (10, 5) in a panel at (100, 40) gives (110, 45).
    for (const QWidget* w = this; w && w != window && !w->isWindow(); w = w->parentWidget())
        p = w->mapToParent(p);
    return p;
}

void ViewCombobox2::ViewLabel_Clic(uint32_t, Qt::KeyboardModifiers flags)
{
    const uint32_t n = data_source->get_count();
    // With fewer than two items there is nothing to choose, so a press sends no signal at all.
    if (!enabled_ || n < 2)
        return;
    // Stored before the signal below, because the popup places and highlights its rows from these
    // two values.
    data_source->anchor_rect = QRect(position_in_window(), size());
    data_source->current_index = current_index_;

    if (flags & Qt::ControlModifier) {
        // Ctrl steps forward and wraps: with three items 2 goes to 0, and so does -1, the empty
        // selection.
        const int32_t next = current_index_ + 1 >= int32_t(n) ? 0 : current_index_ + 1;
        if (next != current_index_) {
            current_index_ = next;
            refresh_label();
        }
        emit ViewCombobox2_ValueChanged(senderTag);
        return;
    }
    // Alt goes back to the default. The change signal is sent even when the default was already
    // selected, but not when the default index is invalid.
    if (flags & Qt::AltModifier) {
        if (!is_valid_index(default_index_))
            return;
        if (default_index_ != current_index_) {
            current_index_ = default_index_;
            refresh_label();
        }
        emit ViewCombobox2_ValueChanged(senderTag);
        return;
    }
    // The combo does not open the popup itself; the receiver gets a pointer to the source, which
    // the combo still owns and deletes in its destructor.
    emit ViewCombobox2_Clic(senderTag, data_source);
}

// ---------------------------------------------------------------------------
// Popup rows

ViewItemMenu::ViewItemMenu(ViewItemsSubMenu* popup, QRect rect, DataItemMenu* item)
    : QWidget(popup)
{
    setGeometry(rect);
    enabled = item->enabled;
    has_sub_menu = item->has_sub_menu();
    label = new ViewLabel(this, QRect(0, 0, rect.width(), rect.height()), item->text, 8);
    label->set_align_center();
    if (!enabled)
        label->set_enabled(false);
    if (has_sub_menu)
        triangle = new View_SimpleImage(this, QRect(rect.width() - 25, 0, 21, 21),
                                        ":/Rsc/RESSOURCES_UI/SUBMENU_TRIANGLE.png");
    if (item->checked)
        check_mark = new View_SimpleImage(this, QRect(4, 2, 21, 21), ":/Rsc/RESSOURCES_UI/SUBMENU_CHECKED.png");
    set_highlighted(false);
}

void ViewItemMenu::set_highlighted(bool highlighted)
{
    highlighted_ = highlighted;
    set_widget_bg_color(this, highlighted ? ViewColors::hover : ViewColors::control_face);
}

// ---------------------------------------------------------------------------
// Popup

ViewItemsSubMenu::ViewItemsSubMenu(QWidget* parent, QRect rect, DataSourceSubMenu* source)
    : QWidget(parent), data_source(source)
{
    setGeometry(rect);
    setMouseTracking(true);
    installEventFilter(this);

    const int n = int(source->get_count());
    const int c = source->current_index;
    const QRect anchor = source->anchor_rect;
    int top = anchor.y();
    int bottom = anchor.y() + kRowHeight * n;
    // For six items, a combo at y 200 and current item 3, top becomes 125 and bottom 275. In an
    // area 260 high that passes the end, so top moves to 260 - 150 - 37 = 73.
    if (c > 0) {
        // The current item lies over the combo.
        top -= kRowHeight * c;
        bottom -= kRowHeight * c;
    }
    if (top < 0)
        top = 0;
    else if (bottom > rect.height())
        top = rect.height() - kRowHeight * n - kBottomMargin;

    // Ids start at 1 because mouseMoveEvent() uses 0 for "no parent row". Sub-rows share the
    // sequence: an item with two entries takes 1, its entries 2 and 3, and the next item 4.
    int32_t next_id = 1;
    for (int i = 0; i < n; ++i) {
        DataItemMenu* item = source->items[i];
        auto* row = new ViewItemMenu(this, QRect(anchor.x(), top + kRowHeight * i, anchor.width(), kRowHeight), item);
        if (i == c && item->enabled)
            row->set_highlighted(true);
        watch_row(row);
        row->row_id = next_id++;
        row->section = source->section;
        row->index = uint32_t(i);
        rows.append(row);
        if (!item->has_sub_menu())
            continue;

        DataSourceSubMenu* sub = item->sub_menu;
        // Sub-rows stand to the right of their parent, the first level with it: for a parent at
        // (100, 50), 120 wide and 25 high, they start at x 220 with y 50, 75 and so on.
        const QRect r = row->geometry();
        for (uint32_t j = 0; j < sub->get_count(); ++j) {
            DataItemMenu* sub_item = sub->items[qsizetype(j)];
            if (sub_item->has_sub_menu())
                kit::debug_line() << "Not imp : 2 level submenu";
            // A deeper level is not offered: the entry is a plain row.
            DataItemMenu plain(nullptr, sub_item->text);
            plain.enabled = sub_item->enabled;
            plain.checked = sub_item->checked;
            // The row's constructor copies what it needs out of the item, so a temporary that dies
            // at the end of this pass is enough.
            auto* sub_row = new ViewItemMenu(
                this, QRect(r.x() + r.width(), r.y() + int(j) * r.height(), r.width(), r.height()), &plain);
            sub_row->hide();
            sub_row->row_id = next_id++;
            sub_row->parent_row_id = row->row_id;
            sub_row->section = sub->section;
            sub_row->index = j;
            watch_row(sub_row);
            row->child_row_ids.append(sub_row->row_id);
            rows.append(sub_row);
        }
    }
}

// The label and the pictures lie over the row and would receive the mouse in its place, so each is
// filtered too. Without mouse tracking, moves would arrive only while a button is held.
void ViewItemsSubMenu::watch_row(ViewItemMenu* row)
{
    QList<QWidget*> watched{row, row->label};
    if (row->triangle)
        watched.append(row->triangle);
    if (row->check_mark)
        watched.append(row->check_mark);
    for (QWidget* w : watched) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

// Presses and moves are handled here and swallowed, so a child widget never acts on them itself.
// That includes the label, whose own click handling is bypassed.
bool ViewItemsSubMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        mouseMoveEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Filtered events carry positions local to the widget they were sent to; going through global
// coordinates makes them comparable with the row geometries.
QPoint ViewItemsSubMenu::local_point(const QMouseEvent* event) const
{
    const QPointF g = event->globalPosition();
    return QPoint(qRound(g.x()), qRound(g.y())) - mapToGlobal(QPoint(0, 0));
}

ViewItemMenu* ViewItemsSubMenu::row_by_id(int32_t id) const
{
    for (ViewItemMenu* row : rows) {
        if (row->row_id == id)
            return row;
    }
    return nullptr;
}

void ViewItemsSubMenu::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = local_point(event);
    int32_t hover_parent = 0;
    bool hit = false;
    for (ViewItemMenu* row : rows) {
        if (row->isHidden())
            continue;
        // A disabled row counts as a miss, so it is never lit by hovering and opens nothing.
        if (!(row->geometry().contains(p) && row->enabled)) {
            row->set_highlighted(false);
            continue;
        }
        hit = true;
        row->set_highlighted(true);
        // Hovering a parent shows its own sub-rows and hides those of other parents; hovering a
        // plain top-level row closes whatever sub-menu is open.
        if (row->has_sub_menu) {
            for (ViewItemMenu* other : rows) {
                if (!other->is_top_level())
                    other->setVisible(other->is_child_of(row->child_row_ids));
            }
        } else if (row->is_top_level()) {
            for (ViewItemMenu* other : rows) {
                if (!other->is_top_level())
                    other->hide();
            }
        } else {
            hover_parent = row->parent_row_id;
        }
    }
    // The parent is not under the pointer, so the loop has switched its highlight off; it is lit
    // again once the loop is done.
    if (hover_parent != 0) {
        if (ViewItemMenu* parent_row = row_by_id(hover_parent))
            parent_row->set_highlighted(true);
    }
    if (!hit) {
        // An open sub-menu stays open, its parent row lit.
        for (ViewItemMenu* row : rows) {
            if (!row->is_top_level() && !row->isHidden()) {
                if (ViewItemMenu* parent_row = row_by_id(row->parent_row_id))
                    parent_row->set_highlighted(true);
                break;
            }
        }
    }
}

void ViewItemsSubMenu::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = local_point(event);
    for (ViewItemMenu* row : rows) {
        // Hidden rows are skipped because closed sub-menus still have a geometry that could
        // contain the point. Disabled rows and rows with a sub-menu cannot be chosen, so a press
        // on them ends in the cancel signal below.
        if (!row->isHidden() && row->enabled && !row->has_sub_menu && row->geometry().contains(p)) {
            // The index counts within the row's own list, so for a sub-row it is the position in
            // the sub-menu, and the section goes along with it.
            emit viewItemsSubMenuClose(src_obj_tag, senderTag, row->index, row->section);
            return;
        }
    }
    emit viewItemsSubMenuCancel(src_obj_tag, senderTag);
}
