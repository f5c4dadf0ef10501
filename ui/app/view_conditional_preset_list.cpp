/*
 * Shows a working list of conditional presets as rows below a master switch, with a line of
 * buttons underneath. Loading, selecting, removing and the master switch first change the list or
 * the switch and then call refresh(), which brings rows, colours and buttons in line. A row is
 * tied to its item by position alone, its uuid being the index as text, so rows and items must
 * agree in count and order. Adding, editing, importing and exporting leave as signals with no
 * refresh after them, so whoever changes the list in answer has to call refresh().
 */
#include "ui/app/view_conditional_preset_list.h"

#include "settings/conditional_preset.h"
#include "settings/global_settings.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"

#include <QScrollArea>

namespace {

constexpr int kRowHeight = 35;
constexpr int kBtnWidth = 80;
constexpr int kBtnHeight = 25;
constexpr int kBtnGap = 5;

// Carried by the click signals so that one slot can tell its senders apart. The enum is unscoped,
// which lets the values go into senderTag without a cast.
enum : uint32_t {
    kTagMaster = 1,
    kTagAdd = 2,
    kTagRemove = 3,
    kTagEdit = 4,
    kTagImport = 5,
    kTagExport = 6,
};

} // namespace

// ---------------------------------------------------------------------------
// Row

ViewItemConditionalPreset::ViewItemConditionalPreset(QWidget* parent, QRect rect)
    : ViewItemReorganisable(parent, rect)
{
    checkbox = new ViewCheckbox(this, QRect(5, 5, 30, 25));
    // The row has a single switch and its slot ignores the tag, so the value only has to be set,
    // not told apart.
    checkbox->senderTag = 0;
    connect(checkbox, &ViewCheckbox::ViewCheckboxDelegate, this, &ViewItemConditionalPreset::ViewCheckboxDelegate);
    name_label = new ViewLabel(this, QRect(40, 5, 100, 25), "NAME", 1);
    update_geometry();
}

int ViewItemConditionalPreset::get_need_height(int)
{
    return kRowHeight;
}

void ViewItemConditionalPreset::set_values(const QString& name, bool item_enabled)
{
    name_label->set_text(name);
    checkbox->set_checked(item_enabled);
}

// Greys or ungreys the row as the master switch asks. This is apart from the preset's own
// is_enabled, which is the tick in the checkbox and is not changed here.
void ViewItemConditionalPreset::set_enabled(bool flag)
{
    set_enabled_flag(flag);
    checkbox->set_enabled(flag);
    name_label->set_enabled(flag);
}

// Centres both children vertically: at the row height of 35 they start at (35 - 25) / 2 = 5. The
// label starts at 40 and takes w - 45, which leaves 5 px free on the right.
void ViewItemConditionalPreset::update_geometry()
{
    const int h = height();
    const int w = width();
    checkbox->setGeometry(5, (h - 25) / 2, 30, 25);
    name_label->setGeometry(40, (h - 25) / 2, w - 45, 25);
}

// Sends the state together with the uuid, by which the list view finds the item.
void ViewItemConditionalPreset::ViewCheckboxDelegate(uint32_t)
{
    emit ViewItemConditionalPreset_ClicCheckbox(checkbox->is_checked(), uuid);
}

void ViewItemConditionalPreset::resizeEvent(QResizeEvent*)
{
    update_geometry();
}

// ---------------------------------------------------------------------------
// Rows list

ViewScrollConditionalPresets::ViewScrollConditionalPresets(QWidget* parent, QRect rect)
    : ViewSimpleScroll(parent, rect)
{
    scroll_area->setStyleSheet(QString(kScrollBarStyleSheet) + "QScrollArea{background-color:#060B0E;}");
    apply_background();
}

void ViewScrollConditionalPresets::apply_background()
{
    set_widget_bg_color(scroll_area, ViewColors::window_bg);
    set_widget_bg_color(content, ViewColors::window_bg);
}

// Rows that are passed in again are kept; only those missing from the new list are deleted, and
// later, from the event loop.
void ViewScrollConditionalPresets::set_items(const QList<ViewItemConditionalPreset*>& new_rows)
{
    for (ViewItemConditionalPreset* row : rows) {
        if (!new_rows.contains(row))
            row->deleteLater();
    }
    rows = new_rows;

    // A gap of 2 px goes above the first row and below each one. Two rows of 35 px give 2 + 37 +
    // 37 = 76, with the rows at y = 2 and y = 39.
    int total = 2;
    for (ViewItemConditionalPreset* row : rows)
        total += row->height() + 2;
    set_content_height(total);

    const int w = width() - 4;
    int y = 2;
    for (int i = 0; i < rows.size(); ++i) {
        ViewItemConditionalPreset* row = rows[i];
        const int h = row->height();
        // Rows arrive without a parent and would be windows of their own if shown earlier.
        // Changing the parent hides a widget, so show() has to come after it.
        row->setParent(content);
        row->setGeometry(2, y, w, h);
        row->show();
        row->update_geometry();
        ViewItemReorganisable::set_row_color(row, i);
        y += h + 2;
    }
}

// Only the width follows the view; the vertical positions stay as set_items laid them out.
void ViewScrollConditionalPresets::update_geometry()
{
    ViewSimpleScroll::update_geometry();
    const int w = width() - 4;
    for (ViewItemConditionalPreset* row : rows) {
        row->setGeometry(row->x(), row->y(), w, row->height());
        row->update_geometry();
    }
    apply_background();
}

void ViewScrollConditionalPresets::mouseReleaseEvent(QMouseEvent*)
{
    emit ViewScroll_ClicOutside_for_scroll();
}

// ---------------------------------------------------------------------------
// The list view

ViewConditionalPresets::ViewConditionalPresets(QWidget* parent)
    : QWidget(parent)
{
    // A widget that is not shown yet gets its resize event later, so this call does not run
    // update_geometry before the children below exist.
    setGeometry(0, 0, 420, kFixedHeight);
    list = new ConditionalPresetList(this);

    master_switch = new ViewCheckbox(this, QRect(0, 0, 420, 25), "Conditional Preset(s)", 10, 1);
    master_switch->senderTag = kTagMaster;
    connect(master_switch, &ViewCheckbox::ViewCheckboxDelegate, this, &ViewConditionalPresets::ViewCheckboxDelegate);

    rows_view = new ViewScrollConditionalPresets(this, QRect(0, 30, 420, 250));
    connect(rows_view, &ViewScrollConditionalPresets::ViewScroll_ClicOutside_for_scroll, this,
            &ViewConditionalPresets::ViewScroll_ClicOutside_for_scroll);

    // Holds the address of each button member, so that one loop can create, connect and store all
    // five. They share one provisional place until update_geometry sets them side by side.
    const struct {
        ViewBtnText** btn;
        const char* text;
        uint32_t tag;
    } buttons[] = {
        {&btn_add, "+", kTagAdd},         {&btn_remove, "-", kTagRemove},   {&btn_edit, "Edit", kTagEdit},
        {&btn_import, "Import", kTagImport}, {&btn_export, "Export", kTagExport},
    };
    for (const auto& b : buttons) {
        auto* btn = new ViewBtnText(this, QRect(0, 285, kBtnWidth, kBtnHeight), b.text);
        btn->set_default_colors();
        btn->senderTag = b.tag;
        connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &ViewConditionalPresets::ViewBtnText_Clic);
        *b.btn = btn;
    }
    update_geometry();
    refresh();
}

void ViewConditionalPresets::set_values(const GlobalSettings* settings)
{
    master_switch->set_checked(settings->enable_conditional_presets);
    list->set_items(settings->conditional_presets);
    // Comes last because refresh reads both the switch and the list.
    refresh();
}

void ViewConditionalPresets::get_values(GlobalSettings* settings) const
{
    settings->enable_conditional_presets = master_switch->is_checked();
    // Keeps the old pointers while the settings' list is emptied and refilled; the presets behind
    // them are deleted only once all the new copies are made.
    const QList<ConditionalPreset*> old = settings->conditional_presets;
    settings->conditional_presets.clear();
    // The ticks are read from the rows by index, which only makes sense with equal counts.
    // Otherwise each copy keeps the is_enabled of its working item.
    const bool rows_match = rows_view->rows.size() == list->items.size();
    for (qsizetype i = 0; i < list->items.size(); ++i) {
        auto* copy = new ConditionalPreset(settings, *list->items[i]);
        copy->selected = false; // the selection belongs to the view
        if (rows_match)
            copy->is_enabled = rows_view->rows[i]->checkbox->is_checked();
        settings->conditional_presets.append(copy);
    }
    qDeleteAll(old);
}

void ViewConditionalPresets::reset_list()
{
    master_switch->set_checked(false);
    list->items.clear();
    refresh();
}

ConditionalPreset* ViewConditionalPresets::get_selected_item() const
{
    return list->get_selected_item();
}

// Must follow each change to the list or the master switch. "-" and "Edit" also depend on the
// selection, so with the switch on they are set at the very end.
void ViewConditionalPresets::refresh()
{
    const bool on = master_switch->is_checked();
    if (on) {
        for (ViewItemConditionalPreset* row : rows_view->rows)
            row->set_enabled(true);
        btn_add->set_enabled(true);
        btn_import->set_enabled(true);
        // Exporting needs at least one preset.
        btn_export->set_enabled(!list->is_empty());
    } else {
        for (ViewBtnText* btn : {btn_add, btn_remove, btn_edit, btn_import, btn_export})
            btn->set_enabled(false);
    }

    const qsizetype count = list->items.size();
    // With an unchanged count the rows are reused and just get new values below. Otherwise all are
    // made anew, so the indexes in their uuids have no gaps: removing the middle one of three
    // leaves "0" and "1".
    if (count != rows_view->rows.size()) {
        QList<ViewItemConditionalPreset*> new_rows;
        for (qsizetype i = 0; i < count; ++i) {
            auto* row = new ViewItemConditionalPreset(nullptr, QRect(0, 0, width(), kRowHeight));
            row->uuid = QString::number(i);
            connect(row, &ViewItemReorganisable::ViewItemReorganisable_Clic, this,
                    &ViewConditionalPresets::ViewItemReorganisable_Clic);
            connect(row, &ViewItemConditionalPreset::ViewItemConditionalPreset_ClicCheckbox, this,
                    &ViewConditionalPresets::ViewItemConditionalPreset_ClicCheckbox);
            new_rows.append(row);
        }
        rows_view->set_items(new_rows);
    }

    const qsizetype selected = list->get_selected_index();
    // The loop below reads rows and items with the same index, so unequal counts would run past
    // the end of one of them.
    if (rows_view->rows.size() != count) {
        kit::debug_line().noquote() << QString::asprintf("DEV ?? : Item txt replace view (%lu) != nb items (%lu)",
                                                static_cast<unsigned long>(rows_view->rows.size()),
                                                static_cast<unsigned long>(count));
        return;
    }
    for (qsizetype i = 0; i < count; ++i) {
        ViewItemConditionalPreset* row = rows_view->rows[i];
        const ConditionalPreset* item = list->items[i];
        row->selected = i == selected;
        row->set_values(item->get_display_name(), item->is_enabled);
        // Covers what the first step leaves out: rows just created, and all rows when the master
        // switch is off.
        row->set_enabled(on);
        ViewItemReorganisable::set_row_color(row, static_cast<int>(i));
    }
    rows_view->fit_content_width();
    rows_view->update_geometry();

    if (on) {
        // A negative index means that nothing is selected, and both buttons act on the selected
        // preset.
        btn_edit->set_enabled(selected >= 0);
        btn_remove->set_enabled(selected >= 0);
    }
}

// From top to bottom: the switch from 0 to 25, the rows from 30 to 280, the buttons from 285 to
// 310, all within kFixedHeight (315). Five buttons of 80 px and four gaps of 5 px make 420 px, the
// width set in the constructor.
void ViewConditionalPresets::update_geometry()
{
    const int w = width();
    master_switch->setGeometry(0, 0, w, 25);
    master_switch->update_label_geometry();
    rows_view->setGeometry(0, 30, w, 250);
    rows_view->fit_content_width();
    rows_view->update_geometry();
    layout_widgets_in_row({btn_add, btn_remove, btn_edit, btn_import, btn_export}, w, 0, 285, kBtnWidth, kBtnGap,
                          true);
}

void ViewConditionalPresets::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

void ViewConditionalPresets::ViewBtnText_Clic(uint32_t tag, Qt::KeyboardModifiers)
{
    switch (tag) {
    case kTagAdd:
        emit ViewConditionalPresets_ClicAdd();
        break;
    case kTagRemove:
        // The one button whose work is done here. The count changes with a removal, so refresh
        // then rebuilds the rows.
        list->remove_selected();
        refresh();
        break;
    case kTagEdit:
        emit ViewConditionalPresets_ClicEdit();
        break;
    case kTagImport:
        emit ViewConditionalPresets_ClicImport();
        break;
    case kTagExport:
        emit ViewConditionalPresets_ClicExport();
        break;
    default:
        kit::debug_line().noquote() << QString::asprintf("Unknown sender tag conditional preset btn : %lu",
                                                static_cast<unsigned long>(tag));
        break;
    }
}

// The slot needs no state passed in: refresh reads the master switch itself and enables or greys
// rows and buttons to match.
void ViewConditionalPresets::ViewCheckboxDelegate(uint32_t tag)
{
    if (tag != kTagMaster) {
        kit::debug_line().noquote() << QString::asprintf("Unknown sender tag conditional preset cb : %lu",
                                                static_cast<unsigned long>(tag));
        return;
    }
    kit::debug_line() << "Clic enable presets";
    refresh();
    kit::debug_line() << "Clic enable presets fater refresh";
}

void ViewConditionalPresets::ViewItemReorganisable_Clic(const QString& uuid)
{
    // The count stays the same, so the refresh after it keeps the rows and only updates their
    // selection, colours and the buttons.
    list->select_item_by_index_text(uuid);
    refresh();
}

void ViewConditionalPresets::ViewItemConditionalPreset_ClicCheckbox(bool state, const QString& uuid)
{
    // No refresh is needed: the checkbox already shows the new state, and no button depends on it.
    list->set_item_enabled_by_index_text(uuid, state);
}

// Dropping the selection also disables "-" and "Edit", through refresh.
void ViewConditionalPresets::ViewScroll_ClicOutside_for_scroll()
{
    list->unselect_all();
    refresh();
}
