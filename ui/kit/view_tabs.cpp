/*
 * Switches between pages with a row of tab buttons, and splits a widget into two panes by a ratio.
 * A click travels from a button's label to the button and on to the tab view, where select_tab
 * brings buttons and pages in line before the view reports the index. Buttons and pages are
 * parallel lists, and a button's senderTag is its place in both. The tab view does not follow a
 * resize by itself, so update_geometry has to be called after adding tabs or changing the size.
 * Both splitters run on the same helpers and differ in orientation.
 */
#include "ui/kit/view_tabs.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"


#include <algorithm>
#include <cmath>

namespace {
constexpr int kTabHeight = 30;
} // namespace

// ---------------------------------------------------------------------------
// Tabs

ViewTabBtn::ViewTabBtn(QWidget* parent, QRect rect, const QString& title)
    : QWidget(parent)
    , title_(title)
{
    setGeometry(rect);
    const int w = rect.width();
    const int h = rect.height();
    // A button 30 high gets an unselected face of 24 that starts at 6, so only the selected tab
    // fills the full height.
    const int lower = static_cast<int>(0.8 * h);

    selected_face = new ViewLabel(this, QRect(0, 0, w, h), title, 13);
    set_widget_bg_color(selected_face, ViewColors::panel_bg);
    selected_face->set_align_center();
    selected_face->hide();

    unselected_face = new ViewLabel(this, QRect(0, h - lower, w, lower), title, 14);
    set_widget_bg_color(unselected_face, ViewColors::row_even);
    set_widget_text_color(unselected_face, ViewColors::text_tab_unselected);
    unselected_face->set_align_center();

    connect(selected_face, &ViewLabel::ViewLabel_Clic, this, &ViewTabBtn::ViewLabel_Clic);
    connect(unselected_face, &ViewLabel::ViewLabel_Clic, this, &ViewTabBtn::ViewLabel_Clic);
}

void ViewTabBtn::set_selected(bool selected)
{
    selected_ = selected;
    selected_face->setVisible(selected);
    unselected_face->setVisible(!selected);
}

void ViewTabBtn::ViewLabel_Clic()
{
    // A click on the selected tab stays silent. Otherwise the button marks itself selected, but
    // clearing the others is left to the receiver.
    if (selected_)
        return;
    set_selected(true);
    emit ViewTabBtnDelegate_Clic(senderTag);
}

ViewTabAndContent::ViewTabAndContent(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
}

void ViewTabAndContent::add_tab(const QString& title, QWidget* page, int button_width)
{
    const auto index = static_cast<uint32_t>(tab_buttons.size());
    auto* btn = new ViewTabBtn(this, QRect(0, 0, button_width, kTabHeight), title);
    btn->senderTag = index;
    connect(btn, &ViewTabBtn::ViewTabBtnDelegate_Clic, this, &ViewTabAndContent::ViewTabBtnDelegate_Clic);
    // current_tab_ starts at 0, so the first tab added shows as selected. Page visibility is not
    // touched until select_tab runs.
    if (current_tab_ == index)
        btn->set_selected(true);
    tab_buttons.append(btn);
    pages.append(page);
}

void ViewTabAndContent::create_sub_header(int height)
{
    band = new QWidget(this);
    band->setGeometry(0, 0, width(), height);
    set_widget_bg_color(band, ViewColors::panel_bg);
}

void ViewTabAndContent::select_tab(uint32_t index)
{
    // An index past the end keeps the current tab, and the loop below still reapplies its state to
    // the buttons and pages.
    if (index < static_cast<uint32_t>(tab_buttons.size()))
        current_tab_ = index;
    if (tab_buttons.isEmpty()) {
        kit::debug_line() << "No tab";
        return;
    }
    for (int k = 0; k < tab_buttons.size(); ++k) {
        const bool selected = static_cast<uint32_t>(k) == current_tab_;
        tab_buttons[k]->set_selected(selected);
        if (k < pages.size() && pages[k])
            pages[k]->setVisible(selected);
    }
}

void ViewTabAndContent::set_current_tab(uint32_t index)
{
    select_tab(index);
}

void ViewTabAndContent::ViewTabBtnDelegate_Clic(uint32_t index)
{
    select_tab(index);
    emit ViewTabAndContent_Clic(senderTag, index);
}

void ViewTabAndContent::update_geometry()
{
    const int w = width();
    const int h = height();
    const int b = band ? band->height() : 0;
    int x = 0;
    for (int k = 0; k < tab_buttons.size(); ++k) {
        ViewTabBtn* btn = tab_buttons[k];
        // Buttons keep the width given to add_tab. In a view 250 wide, three buttons of 100 end at
        // 100, 200 and 300, so the third is hidden; the first is never hidden here.
        const int bw = btn->width();
        btn->setGeometry(x, 0, bw, kTabHeight);
        // A button that fits exactly is shown.
        if (k > 0)
            btn->setVisible(x + bw <= w);
        x += bw;
    }
    if (band)
        band->setGeometry(0, kTabHeight, w, b);
    for (QWidget* page : pages) {
        if (page)
            page->setGeometry(0, kTabHeight + b, w, h - kTabHeight - b);
    }
}

// ---------------------------------------------------------------------------
// Splitters

namespace {

int round_half_away(double v)
{
    return static_cast<int>(std::lround(v));
}

void build_panes(QSplitter* split, QRect rect, QWidget** first, QWidget** second)
{
    split->setGeometry(rect);
    split->setHandleWidth(0);
    *first = new QWidget();
    *second = new QWidget();
    split->addWidget(*first);
    split->addWidget(*second);
    const int size = split->orientation() == Qt::Vertical ? rect.height() : rect.width();
    // Both halves round up for an odd size, 101 giving 51 and 51; QSplitter fits the sizes to the
    // space it has.
    const int half = round_half_away(size / 2.0);
    split->setSizes({half, half});
}

void apply_ratio(QSplitter* split, float ratio)
{
    // NaN is caught first because std::clamp would pass it through. A ratio of 0.25 over 200
    // pixels gives 50 and 150.
    double r = std::isnan(ratio) ? 0.5 : std::clamp(static_cast<double>(ratio), 0.0, 1.0);
    const int size = split->orientation() == Qt::Vertical ? split->height() : split->width();
    split->setSizes({round_half_away(r * size), round_half_away((1.0 - r) * size)});
}

float read_ratio(const QSplitter* split)
{
    const QList<int> sizes = split->sizes();
    const double a = sizes.value(0);
    const double b = sizes.value(1);
    if (a + b <= 0.0)
        return 0.5f;
    return static_cast<float>(a / (a + b));
}

} // namespace

// Qt names the direction in which the panes are laid out, so stacked panes need Qt::Vertical; the
// helpers read it to choose between height and width.
ViewHorizontalSplit::ViewHorizontalSplit(QWidget* parent, QRect rect)
    : QSplitter(Qt::Vertical, parent)
{
    build_panes(this, rect, &first_pane, &second_pane);
}

void ViewHorizontalSplit::set_ratio(float ratio)
{
    apply_ratio(this, ratio);
}

float ViewHorizontalSplit::get_ratio() const
{
    return read_ratio(this);
}

ViewVerticalSplit::ViewVerticalSplit(QWidget* parent, QRect rect)
    : QSplitter(Qt::Horizontal, parent)
{
    build_panes(this, rect, &first_pane, &second_pane);
}

void ViewVerticalSplit::set_ratio(float ratio)
{
    apply_ratio(this, ratio);
}

float ViewVerticalSplit::get_ratio() const
{
    return read_ratio(this);
}
