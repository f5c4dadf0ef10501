/*
 * Supplies the dialogs' common frame: a button row, answers sent as signals, centring and tracking
 * of the screen's pixel density. A click on an answer button emits one of three signals with the
 * dialog's `senderTag` and then closes the dialog; callers learn the answer from the signal, since
 * showing a dialog doesn't wait for it. Derived dialogs add buttons and content in their
 * constructor and then call their layout method, which runs again on each resize.
 * `BaseDialogWidget` offers the same answers and density flag to a plain widget, without the
 * button row.
 */
#include "ui/kit/base_dialog.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_scroll.h"
#include "ui/kit/view_text_entry.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// The row is a 25-pixel button with 10 pixels below it and 10 above.
constexpr int kBtnRowHeight = 45;
constexpr int kBtnMargin = 10;
constexpr int kBtnGap = 5;

// Sets the brush for all colour groups, so the background stays the same when the window is
// inactive or disabled. The auto-fill flag matters for a widget inside a parent, which otherwise
// doesn't paint its own background.
void set_window_bg(QWidget* widget)
{
    QPalette pal = widget->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(ViewColors::window_bg, Qt::SolidPattern));
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

// The widget's own window handle, else its native parent's.
QWindow* native_window_of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (QWindow* w = widget->windowHandle())
        return w;
    const QWidget* native = widget->nativeParentWidget();
    return native ? native->windowHandle() : nullptr;
}

// The text with break points (zero-width spaces) between the characters of
// every word wider than `width`, so that word wrap can cut a long path or
// name as well as a sentence.
QString with_break_points(const QString& text, const QFontMetrics& metrics, int width)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    const auto add_word = [&](qsizetype end) {
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= width) {
            out += word;
            return;
        }
        for (qsizetype i = 0; i < word.size(); ++i) {
            out += word[i];
            // No break goes after the last character, nor after a high surrogate, where it would
            // split a pair that encodes one character. A word "abcd" that is too wide gets three
            // break points.
            if (i + 1 < word.size() && !word[i].isHighSurrogate())
                out += QChar(0x200B);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            add_word(i);
            out += text[i];
            start = i + 1;
        }
    }
    // The last word has no space after it to trigger the call in the loop; after a trailing space
    // this adds an empty string.
    add_word(text.size());
    return out;
}

// Dots per inch of the screen before Qt's own scaling (a 150 % screen gives
// 144): Qt reports the logical dots per inch of a scaled screen divided by its
// device pixel ratio, 96 on every screen once high-DPI scaling is on.
bool window_is_high_dpi(const QWindow* window)
{
    const QScreen* screen = window->screen();
    return screen && screen->logicalDotsPerInch() * screen->devicePixelRatio() > 96.0;
}

} // namespace

// Also moves the widget to (0, 0), so a caller that wants it elsewhere has to place it afterwards,
// as `DialogAsk` does with `center_on_screen`.
void fix_widget_height(QWidget* widget, int h)
{
    widget->setGeometry(0, 0, widget->width(), h);
    widget->setMinimumHeight(h);
    widget->setMaximumHeight(h);
}

// ---------------------------------------------------------------------------
// BaseDialog

BaseDialog::BaseDialog(QWidget* parent, QRect rect, const QString& title)
    : QDialog(parent)
{
    set_window_bg(this);
    setGeometry(rect);
    // With `CustomizeWindowHint` only the title bar asked for is shown, without the usual system
    // menu and close button, so the dialog's own buttons give the answer.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(title);
    const QScreen* scr = screen();
    const QRect area = scr ? scr->availableGeometry() : geometry();
    // Adds the centring offset to the position from `rect`, so a `rect` at the origin is centred
    // and another origin shifts the dialog from the centre. A 500 x 100 dialog in a 1920 x 1040
    // area moves by (959, 519) - (249, 49) = (710, 470).
    move(pos() + (area.center() - QRect(0, 0, width(), height()).center()));
}

// The caller has to put the button in a list: `update_btns_geometry` places only what is in
// `right_btns` or `left_btns`.
ViewBtnText* BaseDialog::create_btn(const QString& text)
{
    auto* btn = new ViewBtnText(this, QRect(0, 0, 100, 25), text);
    btn->set_default_colors();
    return btn;
}

// The order of the `add_btn_` calls is the order from the right edge inwards. Code that treats the
// first right button as OK, such as `enable_ok`, needs this call to come first. The button gets
// its place at the next `update_btns_geometry`.
void BaseDialog::add_btn_ok(const QString& text)
{
    ViewBtnText* btn = create_btn(text);
    right_btns.append(btn);
    connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &BaseDialog::close_dialog_ok);
}

void BaseDialog::add_btn_cancel(const QString& text)
{
    ViewBtnText* btn = create_btn(text);
    right_btns.append(btn);
    connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &BaseDialog::close_dialog_cancel);
}

void BaseDialog::add_btn_abort(const QString& text)
{
    ViewBtnText* btn = create_btn(text);
    right_btns.append(btn);
    connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &BaseDialog::close_dialog_abort);
}

void BaseDialog::add_btn_bottom_left(const QString& text, uint32_t tag)
{
    ViewBtnText* btn = create_btn(text);
    btn->senderTag = tag;
    connect(btn, &ViewBtnText::ViewBtnText_Clic, this, &BaseDialog::act_btn_bottom_left_btn);
    left_btns.append(btn);
}

// Lays the right buttons from the right edge inwards, then the left ones from the left edge,
// hiding a left button that would come too near the right group. With a width of 500 and two right
// buttons of 100, these start at 390 and 285 and the limit is 270: left buttons ending at 110 and
// 215 show, a third ending at 320 is hidden.
void BaseDialog::update_btns_geometry()
{
    const int w = width();
    const int h = height();
    int x = w - kBtnMargin;
    for (ViewBtnText* btn : right_btns) {
        const int bw = btn->width();
        const int bh = btn->height();
        btn->setGeometry(x - bw, h - bh - kBtnMargin, bw, bh);
        x = x - bw - kBtnGap;
    }
    const int limit = x - kBtnMargin;
    x = kBtnMargin;
    for (ViewBtnText* btn : left_btns) {
        const int bw = btn->width();
        const int bh = btn->height();
        btn->setGeometry(x, h - bh - kBtnMargin, bw, bh);
        btn->setVisible(x + bw < limit);
        x = x + bw + kBtnGap;
    }
}

void BaseDialog::close_dialog_ok()
{
    // The signal goes out before the close, so a directly connected slot can still read the open
    // dialog. Such a slot must not delete the dialog at once, because `close()` still runs on it;
    // `deleteLater()` is fine.
    emit clic_btn_dialog_1(senderTag);
    close();
}

void BaseDialog::close_dialog_cancel()
{
    emit clic_btn_dialog_2(senderTag);
    close();
}

void BaseDialog::close_dialog_abort()
{
    emit clic_btn_dialog_3(senderTag);
    close();
}

// Does nothing by itself: a left button neither closes the dialog nor emits one of the answer
// signals.
void BaseDialog::act_btn_bottom_left_btn(uint32_t)
{
}

void BaseDialog::ViewBtnText_Clic(uint32_t tag, Qt::KeyboardModifiers)
{
    act_btn_bottom_left_btn(tag);
}

void BaseDialog::_set_width_btn(ViewBtnText* btn, uint32_t width)
{
    btn->setGeometry(btn->x(), btn->y(), static_cast<int>(width), btn->height());
}

// The index counts from the left edge, in the order of adding. Only the width changes here; the
// neighbours move at the next `update_btns_geometry`.
void BaseDialog::resize_btn_left(uint32_t index, int width)
{
    if (index >= static_cast<uint32_t>(left_btns.size())) {
        kit::debug_line() << "Invalid index btn left to resize";
        return;
    }
    _set_width_btn(left_btns[index], static_cast<uint32_t>(width));
}

// Index 0 is the rightmost button. Its left edge stays put, so a wider button grows to the right
// until `update_btns_geometry` lines the row up again.
void BaseDialog::resize_btn_right(uint32_t index, int width)
{
    if (index >= static_cast<uint32_t>(right_btns.size())) {
        kit::debug_line() << "Invalid index btn right to resize";
        return;
    }
    _set_width_btn(right_btns[index], static_cast<uint32_t>(width));
}

// The height left above the button row: 55 for a dialog 100 high with buttons, the whole 100
// without.
int BaseDialog::get_content_height() const
{
    if (!right_btns.isEmpty() || !left_btns.isEmpty())
        return height() - kBtnRowHeight;
    return height();
}

void BaseDialog::set_fixed_height(int h)
{
    fix_widget_height(this, h);
    // Called directly because Qt holds back the resize event of a hidden widget until it is shown.
    update_btns_geometry();
}

void BaseDialog::center_on_screen()
{
    const QScreen* scr = screen();
    if (!scr)
        return;
    move(scr->availableGeometry().center() - QRect(0, 0, width(), height()).center());
}

void BaseDialog::show_dialog(QWidget* dialog, bool fit)
{
    if (fit) {
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            const QRect screen = primary->geometry();
            const int w = std::min(dialog->width(), screen.width());
            const int h = std::min(dialog->height(), screen.height());
            dialog->setGeometry((screen.width() - w) / 2, (screen.height() - h) / 2, w, h);
        }
    }
    // Modality has to be set before `show()`, as Qt doesn't apply it to a window already visible.
    // It blocks the parent window, but `show()` returns at once.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    // Comes after `show()`, since a widget usually has no window handle before it is first shown.
    link_screen_changed(dialog);
}

void BaseDialog::link_screen_changed(QWidget* widget)
{
    QWindow* window = native_window_of(widget);
    if (!window) {
        kit::debug_line() << "Can't link screen Changed";
        return;
    }
    if (auto* dialog = qobject_cast<BaseDialog*>(widget)) {
        // The unique connection keeps a dialog that is shown repeatedly from collecting one more
        // connection each time. The flag is then computed once by hand, because the signal reports
        // only later changes.
        connect(window, &QWindow::screenChanged, dialog, &BaseDialog::screen_changed_slot, Qt::UniqueConnection);
        refresh_high_dpi(dialog);
    } else if (auto* panel = qobject_cast<BaseDialogWidget*>(widget)) {
        connect(window, &QWindow::screenChanged, panel, &BaseDialogWidget::screen_changed_slot,
                Qt::UniqueConnection);
        panel->refresh_high_dpi();
    }
}

void BaseDialog::refresh_high_dpi(BaseDialog* dialog)
{
    const QWindow* window = native_window_of(dialog);
    // Without a window the flag keeps its former value.
    if (!window) {
        kit::debug_line() << "Can't find window for dialog";
        return;
    }
    dialog->is_high_dpi = window_is_high_dpi(window);
}

void BaseDialog::screen_changed_slot(QScreen*)
{
    refresh_high_dpi(this);
}

void BaseDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    update_btns_geometry();
}

// ---------------------------------------------------------------------------
// BaseDialogWidget

BaseDialogWidget::BaseDialogWidget(QWidget* parent, const QString& title)
    : QWidget(parent)
{
    set_window_bg(this);
    setWindowTitle(title);
}

void BaseDialogWidget::refresh_high_dpi()
{
    const QWindow* window = native_window_of(this);
    if (!window) {
        kit::debug_line() << "Can't find window for dialog";
        return;
    }
    is_high_dpi = window_is_high_dpi(window);
}

void BaseDialogWidget::close_dialog_ok()
{
    emit clic_btn_dialog_1(senderTag);
    close();
}

void BaseDialogWidget::close_dialog_cancel()
{
    emit clic_btn_dialog_2(senderTag);
    close();
}

void BaseDialogWidget::close_dialog_abort()
{
    emit clic_btn_dialog_3(senderTag);
    close();
}

void BaseDialogWidget::screen_changed_slot(QScreen*)
{
    refresh_high_dpi();
}

// ---------------------------------------------------------------------------
// DialogAsk, DialogSimpleMsg

DialogAsk::DialogAsk(QWidget* parent, const QString& text, const QStringList& button_titles)
    : BaseDialog(parent, QRect(0, 0, 500, 100), QString())
{
    const auto n = button_titles.size();
    // With a wrong number of titles the constructor stops here and `message` is never created,
    // hence the tests for it in `update_btns_geometry`.
    if (n < 1 || n > 3) {
        kit::debug_line() << "ERREUR, invalid nb btns dialog ask";
        return;
    }
    fix_widget_height(this, 100);
    center_on_screen();
    // The titles map by position: the first is the rightmost button and emits `clic_btn_dialog_1`,
    // the second emits `clic_btn_dialog_2`, the third `clic_btn_dialog_3`.
    add_btn_ok(button_titles[0]);
    if (n > 1)
        add_btn_cancel(button_titles[1]);
    if (n > 2)
        add_btn_abort(button_titles[2]);
    message = new ViewLabel(this, QRect(10, height() - 45, width() - 20, 25), text, 1);
    // Every line of the message shows: it wraps within the dialog's width
    // and the dialog grows down when the lines need more room.
    message->setWordWrap(true);
    // The label has to exist first, as the words are measured in its own font. The width is the
    // one `update_btns_geometry` gives the label.
    message->set_text(with_break_points(text, QFontMetrics(message->font()), width() - 20));
    update_btns_geometry();
}

void DialogAsk::set_btn_width(int width, uint32_t index)
{
    if (index >= static_cast<uint32_t>(right_btns.size()))
        return;
    _set_width_btn(right_btns[index], static_cast<uint32_t>(width));
}

void DialogAsk::update_btns_geometry()
{
    if (message) {
        // The 20 pixels are the gap above the label. In a dialog 100 high the room is 35; lines
        // needing 50 make it 115 high and move it up by 7. The room then equals the need, so the
        // resize this causes doesn't make it grow again.
        const int room = get_content_height() - 20;
        const int needed = message->heightForWidth(width() - 20);
        if (needed > room) {
            // Taller by what the lines lack, around the same centre.
            const QRect now = geometry();
            const int h = now.height() + needed - room;
            // The constructor fixed the height through these limits; unless they are raised first,
            // `setGeometry` would be held to the old height.
            setMinimumHeight(h);
            setMaximumHeight(h);
            int y = now.y() - (needed - room) / 2;
            if (const QScreen* scr = screen())
                y = std::max(y, scr->availableGeometry().top());
            setGeometry(now.x(), y, now.width(), h);
        }
    }
    BaseDialog::update_btns_geometry();
    if (message)
        message->setGeometry(10, 20, width() - 20, get_content_height() - 20);
}

void DialogAsk::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool answers = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // The Enter key of the numeric pad carries `KeypadModifier`, so that one is allowed; with
    // Ctrl, Shift or Alt the key goes to the base class.
    if (!answers || right_btns.isEmpty() || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        BaseDialog::keyPressEvent(event);
        return;
    }
    // A key held down answers once: the dialog is closed by then.
    if (!event->isAutoRepeat() && isVisible())
        close_dialog_ok();
    event->accept();
}

DialogSimpleMsg::DialogSimpleMsg(QWidget* parent, const QString& text)
    : DialogAsk(parent, text, {"Ok"})
{
    // One title is a valid number of buttons, so the base constructor has created `message`.
    message->set_align_center();
}

// ---------------------------------------------------------------------------
// DialogModalListCheckbox

DialogModalListCheckbox::DialogModalListCheckbox(QWidget* parent, int width, int height, bool initial_state,
                                                 const QStringList& items, const QString& ok_text,
                                                 const QString& title)
    : BaseDialog(parent, QRect(0, 0, width, height), title)
{
    add_btn_ok(ok_text);
    add_btn_cancel("Cancel");
    list = new ViewListCheckbox(this, QRect(10, 75, width - 20, height - 75), true, items);
    list->set_all_checked(initial_state);
    update_btns_geometry();
}

// The ticks are as the user left them, after Cancel too: only the signal received tells whether
// they were confirmed.
QList<bool> DialogModalListCheckbox::get_states() const
{
    return list->get_states();
}

void DialogModalListCheckbox::update_btns_geometry()
{
    BaseDialog::update_btns_geometry();
    // Starts 20 pixels down and ends 10 above the button row: in a dialog 400 high, from 20 to
    // 345.
    if (list)
        list->setGeometry(10, 20, width() - 20, get_content_height() - 30);
}

// ---------------------------------------------------------------------------
// DialogTextScroll, DialogLogs

DialogTextScroll::DialogTextScroll(QWidget* parent, int width, int height, const QString& title_text,
                                   const QStringList& button_titles)
    : BaseDialog(parent, QRect(0, 0, width, height), QString())
{
    const auto n = button_titles.size();
    if (n < 1 || n > 3) {
        kit::debug_line() << "ERREUR, invalid nb btns dialog ask";
        return;
    }
    title_line = new ViewLabel(this, QRect(10, 20, width - 20, 25), title_text, 1);
    text = new ViewTextScrollable(this, QRect(10, 60, width - 20, height - 120));
    // Title i gets reply i, in the same order of signals as in `DialogAsk`.
    void (BaseDialog::*const replies[])() = {&BaseDialog::close_dialog_ok, &BaseDialog::close_dialog_cancel,
                                              &BaseDialog::close_dialog_abort};
    for (qsizetype i = 0; i < n; ++i) {
        ViewBtnText* btn = create_btn(button_titles[i]);
        connect(btn, &ViewBtnText::ViewBtnText_Clic, this, replies[i]);
        // These buttons go into a list of their own, not `right_btns`, so the base class's row
        // layout, its resize methods and `get_content_height` don't take them into account.
        buttons.append(btn);
    }
    button_count = static_cast<int>(n);
    place_children();
}

void DialogTextScroll::place_children()
{
    const int w = width();
    const int h = height();
    if (title_line)
        title_line->setGeometry(10, 20, w - 20, 25);
    if (text)
        text->setGeometry(10, 60, w - 20, h - 120);
    // Buttons are 80 wide in steps of 90 from the right: 510, 420 and 330 in a dialog 600 wide. A
    // width set elsewhere is lost at the next resize.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setGeometry(w - 90 * (i + 1), h - 45, 80, 25);
}

void DialogTextScroll::resizeEvent(QResizeEvent* event)
{
    // Skips `BaseDialog::resizeEvent`, whose button lists are empty here, and places the children
    // instead.
    QDialog::resizeEvent(event);
    place_children();
}

// The title appears as the line above the text; the window title stays empty.
DialogLogs::DialogLogs(QWidget* parent, const QString& title, const QStringList& lines)
    : DialogTextScroll(parent, 600, 400, title, {"Close"})
{
    set_logs(lines);
}

void DialogLogs::set_logs(const QStringList& lines)
{
    text->set_lines(lines);
}

// ---------------------------------------------------------------------------
// DialogAskStringAdvanced

DialogAskStringAdvanced::DialogAskStringAdvanced(QWidget* parent, int width, int height, const QString& prompt)
    : BaseDialog(parent, QRect(0, 0, width, height), QString())
{
    prompt_label = new ViewLabel(this, QRect(0, 0, 100, 25), prompt, 1);
    entry = new ViewTextEntry(this, QRect(0, 0, 100, 25));
    message_line = new ViewLabel(this, QRect(0, 0, 100, 25), QString(), 1);
    names_list = new ViewListLabel(this);
    names_list->line_height = 30;
    names_list->setGeometry(0, 0, 100, 25);
    add_btn_ok("Ok");
    add_btn_cancel("Cancel");
    connect(entry, &QLineEdit::textChanged, this, &DialogAskStringAdvanced::textChanged);
    connect(names_list, &ViewListLabel::ViewListLabelDelegate_ClicLine, this,
            &DialogAskStringAdvanced::ViewListLabelDelegate_ClicLine);
    update_btns_geometry();
}

void DialogAskStringAdvanced::update_btns_geometry()
{
    BaseDialog::update_btns_geometry();
    // `names_list` is the last of the four content widgets to be created, so once it is set the
    // other three exist too.
    if (!names_list)
        return;
    const int w = width() - 20;
    prompt_label->setGeometry(10, 10, w, 25);
    entry->setGeometry(10, 45, w, 25);
    message_line->setGeometry(10, 80, w, 25);
    names_list->setGeometry(10, 115, w, get_content_height() - 125);
    names_list->update_geometry();
}

// Keeps the names that contain the typed text, ignoring case: "ab" keeps "Abel" and "Cab" but not
// "Bob". Each caller then hands the result to `names_list`, as a clicked line is looked up in
// `filtered_names` by its index.
void DialogAskStringAdvanced::filter_names()
{
    filtered_names.clear();
    const QString typed = entry->text();
    if (typed.isEmpty()) {
        filtered_names = existing_names;
        return;
    }
    for (const QString& name : existing_names) {
        if (name.contains(typed, Qt::CaseInsensitive))
            filtered_names.append(name);
    }
}

// Returns whether OK may be enabled, here for every text, the empty one included. The filter reads
// the entry and not the argument, so the entry has to hold the text before this call.
bool DialogAskStringAdvanced::check_text(const QString&)
{
    filter_names();
    names_list->set_lines(filtered_names);
    return true;
}

void DialogAskStringAdvanced::enable_ok(bool enabled)
{
    if (!right_btns.isEmpty())
        right_btns.first()->set_enabled(enabled);
}

// Refreshes the list for the text already typed, but leaves the OK button as it was.
void DialogAskStringAdvanced::set_existing_names(const QStringList& names)
{
    existing_names = names;
    filter_names();
    names_list->set_lines(filtered_names);
}

void DialogAskStringAdvanced::set_text(const QString& text)
{
    entry->setText(text);
    // Qt emits `textChanged` only for a text that differs, so setting an empty text on a new
    // dialog wouldn't run the check without this call.
    enable_ok(check_text(text));
}

QString DialogAskStringAdvanced::get_text() const
{
    return entry->text();
}

void DialogAskStringAdvanced::textChanged(const QString& currentStr)
{
    enable_ok(check_text(currentStr));
}

void DialogAskStringAdvanced::ViewListLabelDelegate_ClicLine(uint32_t, uint32_t nIndexLine)
{
    if (nIndexLine >= static_cast<uint32_t>(filtered_names.size())) {
        kit::debug_line().noquote() << QString("Invalid index line : %1").arg(nIndexLine);
        return;
    }
    // Has to be a copy: `setText` leads through `textChanged` to `filter_names`, which clears
    // `filtered_names` while the name is still needed below.
    const QString name = filtered_names[nIndexLine];
    entry->setText(name);
    enable_ok(check_text(name));
}
