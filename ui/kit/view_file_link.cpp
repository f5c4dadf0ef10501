/*
 * Shows a path, URL or plain text in an elided label whose click reveals, opens or retargets it,
 * and builds a folder chooser from such a link plus a button. The text shown is chosen afresh from
 * the multiple-values flag, the display text, the kind and the path, in that order of priority. A
 * click travels from the label to act_clic(), which dispatches on the kind; a save dialog answers
 * later through close_dialog_set_target_file(). The chooser keeps its own copy of the folder and
 * passes it on to its link.
 */
#include "ui/kit/view_file_link.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {
const char* const kMultipleValues = "<multiple values>";

// The default branch takes RevealPath, RevealFolder and Url, and also any value outside the enum,
// since FileLinkKind is a plain integer.
ViewLabelType label_type_of(FileLinkKind kind)
{
    switch (kind) {
    case FileLinkKind_RevealName:
    case FileLinkKind_ChooseTarget:
        return 6;
    case FileLinkKind_PlainText:
        return 1;
    default:
        return 7;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// File link

ViewFileLink::ViewFileLink(QWidget* parent, QRect rect, FileLinkKind kind)
    : QWidget(parent), kind_(kind)
{
    setGeometry(rect);
    label = new ViewLabel(this, QRect(0, 0, rect.width(), rect.height()), QString(), label_type_of(kind));
    label->set_elide_middle();
    // Connected whatever the kind, plain text included; act_clic() decides which clicks have an
    // effect.
    connect(label, &ViewLabel::ViewLabel_Clic, this, &ViewFileLink::act_clic);
}

ViewFileLink::~ViewFileLink()
{
    // The override cursor belongs to the application, not to this widget, so a link destroyed
    // under the mouse would leave the hand cursor behind.
    pop_hand_cursor();
}

void ViewFileLink::set_path(const QString& path)
{
    path_ = path;
    refresh_text();
}

void ViewFileLink::set_display_text(const QString& text)
{
    display_text_ = text;
    refresh_text();
}

void ViewFileLink::set_link_kind(FileLinkKind kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    refresh_text();
}

void ViewFileLink::set_multiple_values()
{
    // path_ and display_text_ are kept, so clear_multiple_values() can bring them back.
    multiple_values_ = true;
    label->set_text(kMultipleValues);
}

void ViewFileLink::clear_multiple_values()
{
    multiple_values_ = false;
    refresh_text();
}

void ViewFileLink::set_enabled(bool enabled)
{
    // The state lives in the label: once disabled it emits no ViewLabel_Clic, so clicks stop
    // reaching act_clic().
    label->set_enabled(enabled);
}

void ViewFileLink::set_align_center()
{
    label->set_align_center();
}

// With "/a/b/shot.png" and no display text, RevealName shows "shot.png" and the other kinds the
// whole path. The label receives the full string and shortens it to its own width.
void ViewFileLink::refresh_text()
{
    if (multiple_values_)
        label->set_text(kMultipleValues);
    else if (!display_text_.isEmpty())
        label->set_text(display_text_);
    else if (kind_ == FileLinkKind_RevealName)
        label->set_text(path_.isEmpty() ? QString() : QFileInfo(path_).fileName());
    else
        label->set_text(path_);
}

void ViewFileLink::act_clic()
{
    if (multiple_values_)
        return;
    // Tested before the empty-path check, because a target may be chosen while no path is set yet.
    if (kind_ == FileLinkKind_ChooseTarget) {
        open_target_dialog();
        return;
    }
    if (kind_ == FileLinkKind_PlainText || path_.isEmpty())
        return;
    if (kind_ == FileLinkKind_Url) {
        kit_desktop().open_url(QUrl(path_, QUrl::TolerantMode));
        return;
    }
    // Relies on the enum's numbering: 0 to 2 are the revealing kinds, and unknown higher values do
    // nothing.
    if (kind_ <= FileLinkKind_RevealFolder)
        reveal_file(QDir::toNativeSeparators(path_));
}

void ViewFileLink::open_target_dialog()
{
    if (file_dialog)
        file_dialog->deleteLater();
    file_dialog = new QFileDialog(this, QString(), QString(), QString());
    file_dialog->setSupportedSchemes({QStringLiteral("file")});
    file_dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!path_.isEmpty()) {
        const QFileInfo info(path_);
        file_dialog->setDirectory(info.absolutePath());
        file_dialog->selectFile(info.fileName());
    }
    file_dialog->setFileMode(QFileDialog::AnyFile);
    connect(file_dialog, &QFileDialog::finished, this, &ViewFileLink::close_dialog_set_target_file);
    // show() returns at once, so the choice arrives later through finished, on acceptance and on
    // cancel alike.
    file_dialog->setModal(true);
    file_dialog->show();
}

void ViewFileLink::close_dialog_set_target_file(int result)
{
    QFileDialog* dialog = file_dialog;
    if (!dialog)
        return;
    const QStringList chosen = dialog->selectedFiles();
    if (result == QDialog::Accepted && !chosen.isEmpty()) {
        const QString target = chosen.first();
        // Picking the current path again emits nothing, so the owner hears of real changes only.
        if (target == path_) {
            kit::debug_line() << "Choose file name idem";
        } else {
            path_ = target;
            refresh_text();
            emit ViewFileLink_ChooseNewPath(senderTag, path_);
        }
    }
    // This slot runs inside the dialog's own finished signal, so the deletion has to wait for the
    // event loop.
    dialog->deleteLater();
    file_dialog = nullptr;
}

void ViewFileLink::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    label->setGeometry(0, 0, width(), height());
}

void ViewFileLink::push_hand_cursor()
{
    if (cursor_pushed_)
        return;
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
    // Set before processEvents(), which can deliver further enter, leave or hide events to this
    // link; the flag keeps pushes and pops paired.
    cursor_pushed_ = true;
    QApplication::processEvents();
}

void ViewFileLink::pop_hand_cursor()
{
    if (!cursor_pushed_)
        return;
    cursor_pushed_ = false;
    QApplication::restoreOverrideCursor();
}

void ViewFileLink::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    push_hand_cursor();
}

void ViewFileLink::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (cursor_pushed_) {
        pop_hand_cursor();
        QApplication::processEvents();
    }
}

void ViewFileLink::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A link hidden under the mouse may get no leave event, so the cursor is given back here too.
    pop_hand_cursor();
}

// ---------------------------------------------------------------------------
// Folder chooser

ViewChooseFolder::ViewChooseFolder(QWidget* parent, QRect rect, const QString& title_text)
    : QWidget(parent)
{
    setGeometry(rect);
    title = new ViewLabel(this, QRect(0, 0, 10, 20), title_text, 1);
    btn_choose = new ViewBtnText(this, QRect(0, 0, 60, 25), "Choose");
    btn_choose->set_default_colors();
    link = new ViewFileLink(this, QRect(0, 0, 10, 20), FileLinkKind_RevealFolder);
    connect(btn_choose, &ViewBtnText::ViewBtnText_Clic, this, &ViewChooseFolder::act_btn_choose);
    update_geometry();
}

void ViewChooseFolder::update_geometry()
{
    const int w = width();
    const int h = height();
    const int bw = btn_choose->width();
    const int bh = btn_choose->height();
    // In a 300x45 chooser with a 60x25 button, the button starts at x 240, the title is 235 wide
    // and the link starts at y 20.
    btn_choose->setGeometry(w - bw, 0, bw, bh);
    title->setGeometry(0, 0, w - bw - 5, 20);
    link->setGeometry(0, h - bh, w, 20);
}

void ViewChooseFolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

void ViewChooseFolder::set_folder(const QString& folder)
{
    multiple_values_ = false;
    folder_ = folder;
    link->clear_multiple_values();
    link->set_path(folder);
}

void ViewChooseFolder::set_multiple_values()
{
    multiple_values_ = true;
    folder_.clear();
    link->set_multiple_values();
}

void ViewChooseFolder::set_enabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    title->set_enabled(enabled);
    btn_choose->set_enabled(enabled);
    link->set_enabled(enabled);
}

void ViewChooseFolder::act_btn_choose()
{
    // folder_ is also empty while multiple values are shown; the dialog then starts in the working
    // directory.
    const QString start = folder_.isEmpty() ? QStringLiteral(".") : folder_;
    const QString answer = kit_desktop().choose_folder(this, tr("Choose folder"), start);
    if (answer.isEmpty())
        return;
    // set_folder() is silent, so the signal is emitted here, for the user's choice alone.
    set_folder(answer);
    emit ViewChooseFolder_FolderChange(senderTag);
}
