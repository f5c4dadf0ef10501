/*
 * Scrolls a content widget inside a Qt scroll area and builds several lists on top of it. The
 * lists place their rows by absolute geometry with 2 px gaps, so a change in rows means sizing the
 * content, placing the rows and refreshing the scroll bars. Drag scrolling runs on a single-shot
 * timer that is renewed with a stored step until an end is reached or it is stopped. Clicks leave
 * as signals carrying a tag or a uuid; the rows do not select themselves.
 */
#include "ui/kit/view_scroll.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kAutoScrollZone = 40;
constexpr int kAutoScrollTickMs = 10;
} // namespace

// ---------------------------------------------------------------------------
// ViewSimpleScroll

ViewSimpleScroll::ViewSimpleScroll(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    scroll_area = new QScrollArea(this);
    content = new QWidget();
    scroll_area->setGeometry(0, 0, rect.width(), rect.height());
    content->setGeometry(0, 0, rect.width(), rect.height());
    scroll_area->setFrameStyle(QFrame::NoFrame);
    set_widget_bg_color(scroll_area, ViewColors::panel_bg);
    set_widget_bg_color(content, ViewColors::panel_bg);
    // The scroll area takes ownership of the content here. Its widgetResizable option stays off,
    // so the content keeps the size given by this class instead of following the viewport.
    scroll_area->setWidget(content);
    scroll_area->setStyleSheet(kScrollBarStyleSheet);
}

ViewSimpleScroll::~ViewSimpleScroll()
{
    release_timer();
}

void ViewSimpleScroll::update_geometry()
{
    const int w = width();
    const int h = height();
    scroll_area->setGeometry(0, 0, w, h);
    // Bars are forced on or off, with 5 px of overflow tolerated: in a view 200 px wide, content
    // of 205 px shows no bar and content of 206 px does.
    scroll_area->setHorizontalScrollBarPolicy(w < content->width() - 5 ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
    scroll_area->setVerticalScrollBarPolicy(h < content->height() - 5 ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
}

void ViewSimpleScroll::set_content_height(int h)
{
    // Only the size: the content's position is the scroll position, which
    // the scroll area keeps (moving the content to the top would show the
    // page from its top under a scroll bar left where it was).
    content->resize(width(), h);
}

void ViewSimpleScroll::fit_content_width()
{
    // Keeps x and y, because the content's position is the scroll offset.
    content->setGeometry(content->x(), content->y(), width(), content->height());
}

int ViewSimpleScroll::get_scroll_pos() const
{
    if (content->height() > scroll_area->height())
        return scroll_area->verticalScrollBar()->value();
    return 0;
}

void ViewSimpleScroll::set_scroll_pos(int pos)
{
    // Both this test and the bar's range depend on the content's height, so a caller restoring a
    // position has to size the content first.
    if (content->height() <= scroll_area->height())
        return;
    QScrollBar* bar = scroll_area->verticalScrollBar();
    bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
}

QPoint ViewSimpleScroll::map_to_content(const QPoint& p) const
{
    // The content's parent is the scroll area's viewport, which shares the view's origin. Scrolled
    // down by 120 px, the content sits at y = -120, so a point at y = 30 maps to 150.
    if (content->height() > scroll_area->height())
        return content->mapFrom(content->parentWidget(), p);
    return p;
}

void ViewSimpleScroll::update_auto_scroll(const QPoint& p)
{
    if (scroll_area->height() >= content->height()) {
        stop_auto_scroll();
        return;
    }
    const QScrollBar* bar = scroll_area->verticalScrollBar();
    const int min = bar->minimum();
    const int max = bar->maximum();
    const int value = bar->value();
    const int w = width();
    const int h = height();
    const QRect top_zone(0, 0, w, kAutoScrollZone);
    const QRect bottom_zone(0, static_cast<int>(h - 40.0), w, kAutoScrollZone);
    const float zone = static_cast<float>(kAutoScrollZone);
    int step = 0;
    // In a view less than 80 px high the two zones overlap, and the top one wins because it is
    // tested first.
    if (top_zone.contains(p)) {
        if (value <= min)
            return;
        // Negative because scrolling up lowers the bar's value. At y = 20 the sum is 20 / 40 * 13
        // + 2 = 8.5, which lround takes to 9, so the step is -9.
        step = -static_cast<int>(std::lround((zone - static_cast<float>(p.y())) / zone * 13.0f + 2.0f));
    } else if (bottom_zone.contains(p)) {
        if (value >= max)
            return;
        // Mirrors the top zone with the distance to the lower edge: in a view 300 px high, y = 290
        // leaves 10 px, giving 30 / 40 * 13 + 2 = 11.75, rounded to 12.
        step = static_cast<int>(std::lround((zone - static_cast<float>(h - p.y())) / zone * 13.0f + 2.0f));
    } else {
        stop_auto_scroll();
        return;
    }
    // Moves at once and restarts the timer, so each drag move in a zone scrolls by itself, and the
    // timer carries on while the pointer rests.
    auto_scroll_step(step);
}

void ViewSimpleScroll::release_timer()
{
    // deleteLater is needed because this also runs from the timer's own timeout slot, where
    // deleting the sender directly would destroy an object still in use. Clearing the pointer
    // makes repeated calls harmless.
    if (auto_scroll_timer_) {
        auto_scroll_timer_->stop();
        auto_scroll_timer_->deleteLater();
        auto_scroll_timer_ = nullptr;
    }
    auto_scroll_running_ = false;
}

void ViewSimpleScroll::stop_auto_scroll()
{
    release_timer();
}

// Releasing first keeps at most one timer pending. A zero step or a bar already at its end returns
// with nothing armed, which is how the cycle finishes. A step that overshoots is clamped: from 5
// with -9 the bar goes to 0, and the next tick stops.
void ViewSimpleScroll::auto_scroll_step(int step)
{
    release_timer();
    QScrollBar* bar = scroll_area->verticalScrollBar();
    const int min = bar->minimum();
    const int max = bar->maximum();
    const int value = bar->value();
    if (step == 0 || (step < 0 && value <= min) || (step > 0 && value >= max))
        return;
    auto_scroll_step_ = step;
    bar->setValue(std::clamp(value + step, min, max));
    auto_scroll_running_ = true;
    auto_scroll_timer_ = new QTimer(this);
    auto_scroll_timer_->setSingleShot(true);
    connect(auto_scroll_timer_, &QTimer::timeout, this, &ViewSimpleScroll::act_timer_auto_scroll);
    auto_scroll_timer_->start(kAutoScrollTickMs);
}

void ViewSimpleScroll::act_timer_auto_scroll()
{
    // Drops the spent timer but leaves the stored step, which auto_scroll_step then uses to move
    // and arm a new timer.
    release_timer();
    const int step = auto_scroll_step_;
    if (step != 0)
        auto_scroll_step(step);
}

void ViewSimpleScroll::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button other than the right one, the middle one included, counts as a plain click.
    if (event->button() == Qt::RightButton)
        emit ViewSimpleScroll_RightClicOutside_for_scroll(event);
    else
        emit ViewSimpleScroll_ClicOutside_for_scroll();
}

void ViewSimpleScroll::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

// ---------------------------------------------------------------------------

int compute_drop_index(const QPoint& p, const QList<QRect>& rows)
{
    // Each row's area is extended by 2 px above and below and split at half its height. A row 0 at
    // y = 2 with height 25 gives index 0 for y from 0 to 13 and index 1 from 14 to 28. Where the
    // extended areas of neighbours meet in the gap, both sides give the same index.
    const int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i) {
        const QRect& r = rows[i];
        const int h2 = r.height() / 2;
        int index = -1;
        if (QRect(r.x(), r.y() - 2, r.width(), h2 + 2).contains(p))
            index = i;
        else if (QRect(r.x(), r.y() + h2, r.width(), r.height() - h2 + 2).contains(p))
            index = i + 1;
        else
            continue;
        // With three rows, the lower half of the last one computes 3 and returns -1. A point over
        // no row, or an empty list, returns -1 as well, so callers cannot tell these cases apart
        // by the result.
        return index == n ? -1 : index;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// ViewListLabel

ViewListLabel::ViewListLabel(QWidget* parent)
    : ViewSimpleScroll(parent, QRect(0, 0, 200, 200))
{
    setGeometry(0, 0, 200, 200);
}

void ViewListLabel::set_lines(const QStringList& lines)
{
    const int n = static_cast<int>(lines.size());
    // The pool of labels only grows. Going from five lines to three hides labels 3 and 4 for later
    // use.
    while (labels.size() < n) {
        const int index = static_cast<int>(labels.size());
        auto* label = new ViewLabel(content, QRect(0, 0, 100, line_height), QString(), 1);
        // Equals the label's position in the list, which never changes, so a click can report the
        // tag directly as the line index.
        label->senderTag = static_cast<uint32_t>(index);
        label->set_elide_right();
        set_widget_bg_color(label, index % 2 == 0 ? ViewColors::row_even : ViewColors::row_odd);
        connect(label, &ViewLabel::ViewLabel_Clic, this, &ViewListLabel::ViewLabel_Clic);
        connect(label, &ViewLabel::ViewLabel_RightClic, this, &ViewListLabel::ViewLabel_RightClic);
        labels.append(label);
    }
    for (int j = 0; j < labels.size(); ++j) {
        if (j < n) {
            labels[j]->set_text(lines[j]);
            labels[j]->show();
        } else {
            labels[j]->hide();
        }
    }
    // Has to be set before update_geometry, which derives the content's height from it.
    visible_line_count = n;
    update_geometry();
}

void ViewListLabel::update_geometry()
{
    // Comes first because it also sets the content's width, which the labels below are sized from.
    // Three lines of 25 px need 27 * 3 + 2 = 83 px.
    set_content_height((line_height + 2) * visible_line_count + 2);
    ViewSimpleScroll::update_geometry();
    int y = 2;
    for (ViewLabel* label : labels) {
        // isHidden looks at the label's own flag, whereas isVisible would also be false for every
        // label while the list is off screen.
        if (label->isHidden())
            continue;
        label->setGeometry(2, y, content->width() - 4, line_height);
        y += line_height + 2;
    }
}

void ViewListLabel::ViewLabel_Clic(uint32_t tag, Qt::KeyboardModifiers)
{
    emit ViewListLabelDelegate_ClicLine(senderTag, tag);
}

void ViewListLabel::ViewLabel_RightClic(uint32_t, const QMouseEvent*)
{
}

// ---------------------------------------------------------------------------
// Rows

ViewItemReorganisable::ViewItemReorganisable(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
}

int ViewItemReorganisable::get_need_height(int)
{
    kit::debug_line() << "Not reimplemented ViewItemReorganisable get need height";
    return 0;
}

void ViewItemReorganisable::set_row_color(ViewItemReorganisable* row, int index)
{
    // Selection takes precedence over the stripes. The colour is stored in the row, so a changed
    // selection or index shows only after another call.
    if (row->selected)
        row->background = ViewColors::hover;
    else
        row->background = index % 2 == 0 ? ViewColors::row_even : ViewColors::row_odd;
    row->update();
}

void ViewItemReorganisable::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base handler runs, since a widget allows
        // only one active painter.
        QPainter p(this);
        p.fillRect(rect(), background);
    }
    QWidget::paintEvent(event);
}

void ViewItemReorganisable::resizeEvent(QResizeEvent*)
{
}

void ViewItemReorganisable::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        emit ViewItemReorganisable_Clic(uuid);
        return;
    }
    // Position in the coordinates of the row's native window.
    QPoint point = event->position().toPoint();
    const QWidget* native = nativeParentWidget();
    // Stops before the native window itself, whose own position is not part of its inner
    // coordinates. A click at (10, 5) in a row at (2, 29) is at (12, 34) in the content, and the
    // offsets of the outer widgets follow.
    for (const QWidget* w = this; w && w != native; w = w->parentWidget())
        point += w->pos();
    emit ViewItemReorganisable_RightClic(uuid, point);
    // The event lives only while this handler runs, so receivers must use it during the call and
    // not keep the pointer.
    emit ViewItemReorganisable_RightClic2(uuid, event);
}

ViewItemLabelReorganisable::ViewItemLabelReorganisable(QWidget* parent, QRect rect)
    : ViewItemReorganisable(parent, rect)
{
    name_label = new ViewLabel(this, QRect(0, 0, 100, 25), "NAME", 1);
}

int ViewItemLabelReorganisable::get_need_height(int)
{
    // The same for any width; it leaves 5 px above and below the 25 px label.
    return 35;
}

void ViewItemLabelReorganisable::set_name(const QString& name)
{
    name_label->set_text(name);
}

ViewBarInsertScroll::ViewBarInsertScroll(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(ViewColors::drop_bar, Qt::SolidPattern));
    setPalette(pal);
}

// ---------------------------------------------------------------------------
// ViewScrollLabelList

ViewScrollLabelList::ViewScrollLabelList(QWidget* parent, QRect rect)
    : ViewSimpleScroll(parent, rect)
{
    set_widget_bg_color(content, ViewColors::window_bg);
    scroll_area->setStyleSheet(QString(kScrollBarStyleSheet) + "QScrollArea{background-color:#060B0E;}");
}

void ViewScrollLabelList::set_items(const QList<ViewItemLabelReorganisable*>& new_rows)
{
    for (ViewItemLabelReorganisable* row : rows) {
        // Rows found in both lists survive, so a reordering can pass the same objects again.
        // Deferred deletion lets a removed row finish a signal it may be sending.
        if (!new_rows.contains(row))
            row->deleteLater();
    }
    rows = new_rows;

    const int w = content->width() - 4;
    // Two rows of 35 px add up to 2 + 37 + 37 = 76 px, the last 2 px being the lower margin.
    int total = 2;
    for (ViewItemLabelReorganisable* row : rows)
        total += row->get_need_height(w) + 2;
    set_content_height(total);

    int y = 2;
    for (int i = 0; i < rows.size(); ++i) {
        ViewItemLabelReorganisable* row = rows[i];
        const int h = row->get_need_height(w);
        // Makes the content own the row. Changing the parent hides a widget in Qt, hence the
        // show() that follows.
        row->setParent(content);
        row->show();
        row->setGeometry(2, y, w, h);
        row->name_label->setGeometry(5, (h - 25) / 2, w - 10, 25);
        ViewItemReorganisable::set_row_color(row, i);
        y += h + 2;
    }
}

void ViewScrollLabelList::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int w = content->width() - 4;
    for (ViewItemLabelReorganisable* row : rows) {
        // Only widths are refreshed; y and height stay as set_items left them, so a new needed
        // height takes effect with the next set_items.
        const int h = row->height();
        row->setGeometry(row->x(), row->y(), w, h);
        row->name_label->setGeometry(5, (h - 25) / 2, w - 10, 25);
    }
    set_widget_bg_color(scroll_area, ViewColors::window_bg);
    set_widget_bg_color(content, ViewColors::window_bg);
}

void ViewScrollLabelList::mouseReleaseEvent(QMouseEvent*)
{
    // Replaces the base handler: either button sends this one signal, and the two signals of
    // ViewSimpleScroll are not emitted by this list's clicks.
    emit ViewScroll_ClicOutside_for_scroll();
}

// ---------------------------------------------------------------------------
// ViewListCheckbox

ViewListCheckboxItem::ViewListCheckboxItem(QWidget* parent, QRect rect, const QString& text, int index)
    : QWidget(parent)
{
    setGeometry(rect);
    // The stripes start with the odd colour here, the reverse of ViewListLabel.
    set_widget_bg_color(this, index % 2 == 1 ? ViewColors::row_even : ViewColors::row_odd);
    checkbox = new ViewCheckbox(this, QRect(10, (rect.height() - 25) / 2, rect.width() - 20, 25), text, 10, 1);
}

void ViewListCheckboxItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    checkbox->setGeometry(10, (height() - 25) / 2, width() - 20, 25);
}

ViewListCheckbox::ViewListCheckbox(QWidget* parent, QRect rect, bool show_all_box, const QStringList& texts)
    : QWidget(parent)
    , show_all(show_all_box)
{
    setGeometry(rect);
    const int w = rect.width();
    const int h = rect.height();
    // Created even when it is not shown, so set_all_checked can use it without a null check.
    all_box = new ViewCheckbox(this, QRect(0, 0, 200, 25), "All", 10, 1);
    connect(all_box, &ViewCheckbox::act_mouse_clic, this, &ViewListCheckbox::act_cb_all);
    if (!show_all)
        all_box->hide();
    scroll = new ViewSimpleScroll(this, QRect(0, 0, w, h));
    for (int i = 0; i < texts.size(); ++i) {
        auto* item = new ViewListCheckboxItem(scroll->content, QRect(0, 37 * i, w, 35), texts[i], i);
        connect(item->checkbox, &ViewCheckbox::act_mouse_clic, this, &ViewListCheckbox::act_cb_list);
        items.append(item);
    }
    // Rows are 35 px high at a pitch of 37 px: four of them take 148 px.
    scroll->set_content_height(37 * static_cast<int>(texts.size()));
    scroll->update_geometry();
    set_all_checked(false);
    update_geometry();
}

QList<bool> ViewListCheckbox::get_states() const
{
    QList<bool> states;
    // In the order of the texts given to the constructor, so state i belongs to text i.
    for (const ViewListCheckboxItem* item : items)
        states.append(item->checkbox->is_checked());
    return states;
}

void ViewListCheckbox::set_all_checked(bool checked)
{
    all_box->set_checked(checked);
    for (ViewListCheckboxItem* item : items)
        item->checkbox->set_checked(checked);
}

void ViewListCheckbox::update_geometry()
{
    const int w = width();
    const int h = height();
    // Room for the 25 px "All" box and a 20 px gap, or nothing when the box is hidden.
    const int a = show_all ? 45 : 0;
    if (show_all) {
        all_box->setGeometry(0, 0, w, 25);
        all_box->update_label_geometry();
    }
    // The order matters: the scroll view gets its new width, the content copies it, the items
    // follow the content, and the bars are decided last from the final sizes.
    scroll->setGeometry(0, a, w, h - a);
    scroll->fit_content_width();
    const int cw = scroll->content->width();
    for (ViewListCheckboxItem* item : items) {
        item->setGeometry(item->x(), item->y(), cw, item->height());
        ViewCheckbox* box = item->checkbox;
        box->setGeometry(10, box->y(), cw - 20, box->height());
        box->update_label_geometry();
    }
    scroll->update_geometry();
}

void ViewListCheckbox::act_cb_all()
{
    // Copies the state the box holds now to every item.
    set_all_checked(all_box->is_checked());
    emit ViewListCheckbox_StateChanged(senderTag);
}

void ViewListCheckbox::act_cb_list()
{
    // The "All" box keeps its state when a single item changes, so owners should read get_states
    // for the real selection.
    emit ViewListCheckbox_StateChanged(senderTag);
}

void ViewListCheckbox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}
