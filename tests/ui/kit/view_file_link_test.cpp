/*
 * Drives the clickable file link, reveal_file and the folder chooser by sending Qt events straight
 * to the widgets. A FakeDesktop records each request to the desktop as a string such as "show
 * <path>" or "open <url>", and its fields set the answers, so it has to exist before the click
 * whose calls are compared. Table rows build their own widgets or fakes, which keeps one row's
 * result out of the next. The save dialog is not faked: it is a real QFileDialog, reached through
 * the link's file_dialog member.
 */
#include "kit_test_support.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using kittest::FakeDesktop;

namespace {

// sendEvent delivers synchronously, so the event can live on the stack and its effect on the
// cursor is visible as soon as this returns.
void send_enter(QWidget* w)
{
    QEnterEvent ev(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(w, &ev);
}

void send_leave(QWidget* w)
{
    QEvent ev(QEvent::Leave);
    QApplication::sendEvent(w, &ev);
}

// Sends a press without a release, to the inner label and not to the link widget, so the link has
// to act on the press alone.
void click(ViewFileLink& link)
{
    QTest::mousePress(link.label, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
}

// A temporary folder holding the file "clip.mov".
struct TempFiles {
    // Removes the folder and its contents when destroyed, so a TempFiles must outlive every use of
    // its paths.
    QTemporaryDir dir;
    QString file;

    // Uses EXPECT and not ASSERT because a fatal gtest assertion returns from the function, which
    // a constructor does not allow. The file stays empty and is closed when f goes out of scope.
    TempFiles()
    {
        EXPECT_TRUE(dir.isValid());
        file = dir.filePath("clip.mov");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

} // namespace

TEST(ViewFileLink, ShownTextByKindAndState)
{
    struct Case {
        FileLinkKind kind;
        const char* path;
        const char* display;
        bool multiple;
        const char* shown;
    };
    // RevealName cuts the path to its last part; the other kinds show it whole. A display text
    // wins over the path, and the mixed state wins over both, as the last row shows. The paths
    // need not exist, since nothing is clicked.
    const Case cases[] = {
        {FileLinkKind_RevealName, "/a/b/clip.mov", "", false, "clip.mov"},
        {FileLinkKind_RevealName, "", "", false, ""},
        {FileLinkKind_RevealPath, "/a/b/clip.mov", "", false, "/a/b/clip.mov"},
        {FileLinkKind_RevealFolder, "/a/b", "", false, "/a/b"},
        {FileLinkKind_PlainText, "/a/b/clip.mov", "", false, "/a/b/clip.mov"},
        {FileLinkKind_Url, "https://example.org/x", "", false, "https://example.org/x"},
        {FileLinkKind_ChooseTarget, "/a/b/out.mov", "", false, "/a/b/out.mov"},
        {FileLinkKind_RevealName, "/a/b/clip.mov", "Shown", false, "Shown"},
        {FileLinkKind_RevealPath, "/a/b/clip.mov", "Shown", true, "<multiple values>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ViewFileLink link(nullptr, QRect(0, 0, 400, 25), c.kind);
        link.set_path(c.path);
        link.set_display_text(c.display);
        if (c.multiple)
            link.set_multiple_values();
        EXPECT_EQ(link.label->text(), QString(c.shown));
    }

    // Leaving the mixed state shows the path again; a new kind keeps the look.
    ViewFileLink link(nullptr, QRect(0, 0, 400, 25), FileLinkKind_RevealName);
    link.set_path("/a/b/clip.mov");
    const QColor link_colour = link.label->palette().color(QPalette::WindowText);
    EXPECT_EQ(link_colour, kittest::rgb(106, 186, 253));
    link.set_multiple_values();
    link.clear_multiple_values();
    EXPECT_EQ(link.label->text(), "clip.mov");
    // No set_path follows, so set_link_kind itself has to rebuild the text, from the bare name to
    // the full path.
    link.set_link_kind(FileLinkKind_PlainText);
    EXPECT_EQ(link.label->text(), "/a/b/clip.mov");
    EXPECT_EQ(link.label->palette().color(QPalette::WindowText), link_colour);

    // Long paths are shortened in the middle.
    ViewFileLink narrow(nullptr, QRect(0, 0, 60, 25), FileLinkKind_RevealPath);
    // Looks just for the ellipsis character, because where the cut falls depends on the font's
    // metrics.
    narrow.set_path("/a/very/long/folder/name/that/does/not/fit/clip.mov");
    EXPECT_TRUE(narrow.label->text().contains(QChar(0x2026)));
}

TEST(ViewFileLink, ClicksByKind)
{
    TempFiles tmp;
    const QString url = "https://example.org/some page";
    struct Case {
        FileLinkKind kind;
        QString path;
        bool multiple;
        QStringList calls;
    };
    // An empty call list means the click must ask the desktop for nothing. The Url row also checks
    // the encoding: the space in "some page" has to arrive as "%20".
    const Case cases[] = {
        {FileLinkKind_RevealName, tmp.file, false, {"show " + tmp.file}},
        {FileLinkKind_RevealPath, tmp.file, false, {"show " + tmp.file}},
        {FileLinkKind_RevealFolder, tmp.dir.path(), false, {"show " + tmp.dir.path()}},
        {FileLinkKind_PlainText, tmp.file, false, {}},
        {FileLinkKind_Url, url, false, {"open https://example.org/some%20page"}},
        {FileLinkKind_RevealPath, "", false, {}},
        {FileLinkKind_Url, "", false, {}},
        {FileLinkKind_RevealName, tmp.file, true, {}},
        {FileLinkKind_Url, url, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.path.toStdString() << " " << c.multiple);
        FakeDesktop desktop;
        ViewFileLink link(nullptr, QRect(0, 0, 400, 25), c.kind);
        link.set_path(c.path);
        if (c.multiple)
            link.set_multiple_values();
        click(link);
        EXPECT_EQ(desktop.calls, c.calls);
    }

    // A mixed target link opens no dialog either; a disabled link takes no click.
    FakeDesktop desktop;
    ViewFileLink target(nullptr, QRect(0, 0, 400, 25), FileLinkKind_ChooseTarget);
    target.set_multiple_values();
    click(target);
    // A click on a target link that is not mixed leaves its open dialog in file_dialog, so null
    // here means that none was opened.
    EXPECT_EQ(target.file_dialog, nullptr);
    ViewFileLink off(nullptr, QRect(0, 0, 400, 25), FileLinkKind_RevealPath);
    // The file exists and the kind reveals on click, so the empty call list can be put down to the
    // disabled state.
    off.set_path(tmp.file);
    off.set_enabled(false);
    click(off);
    EXPECT_TRUE(desktop.calls.isEmpty());
}

// The file manager is asked first. If it does not answer, the folder's URL is opened, and that
// still counts as success. The result is false when both refuse, or when the path is empty or
// missing, and in the latter case neither is asked.
TEST(RevealFile, FileManagerFirstThenTheFolder)
{
    TempFiles tmp;
    struct Case {
        QString path;
        bool file_manager;
        bool url_handler;
        bool result;
        QStringList calls;
        const char* logged;
    };
    const QString folder_url = QString::fromUtf8(QUrl::fromLocalFile(tmp.dir.path()).toEncoded());
    const Case cases[] = {
        {tmp.file, true, true, true, {"show " + tmp.file}, nullptr},
        {tmp.file, false, true, true, {"show " + tmp.file, "open " + folder_url}, nullptr},
        {tmp.file, false, false, false, {"show " + tmp.file, "open " + folder_url}, "Fail to reveal file (1)"},
        {tmp.dir.filePath("x/../clip.mov"), true, true, true, {"show " + tmp.file}, nullptr},
        {tmp.dir.filePath("missing.mov"), true, true, false, {}, "Fail to reveal file (2)"},
        {"", true, true, false, {}, "Fail to reveal file (2)"},
    };
    // The row with "x/../clip.mov" needs x on disk, because a file system may refuse to walk
    // through a missing folder. The expected call holds the shortened path, without "x/..".
    QDir(tmp.dir.path()).mkdir("x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FakeDesktop desktop;
        desktop.file_manager_answers = c.file_manager;
        desktop.url_handler_answers = c.url_handler;
        // Messages outlive a row: without this, the failure logged by the third row would break
        // the fourth, which expects none.
        kittest::clear_messages();
        EXPECT_EQ(reveal_file(c.path), c.result);
        EXPECT_EQ(desktop.calls, c.calls);
        if (c.logged) {
            EXPECT_TRUE(kittest::logged(c.logged));
        } else {
            EXPECT_FALSE(kittest::logged("Fail to reveal file"));
        }
    }
}

// Hiding or deleting a hovered link must not leave the application with the
// hand cursor, and the link never pops a cursor that somebody else pushed.
TEST(ViewFileLink, HandCursorIsPoppedExactlyOnce)
{
    struct Case {
        const char* name;
        // Takes the unique_ptr by reference so that the "delete" row can destroy the link and
        // leave the pointer null for the loop to notice.
        std::function<void(std::unique_ptr<ViewFileLink>&)> action;
    };
    const Case cases[] = {
        {"leave", [](std::unique_ptr<ViewFileLink>& l) { send_leave(l.get()); }},
        {"leave twice", [](std::unique_ptr<ViewFileLink>& l) {
             send_leave(l.get());
             send_leave(l.get());
         }},
        {"hide", [](std::unique_ptr<ViewFileLink>& l) { l->hide(); }},
        {"delete", [](std::unique_ptr<ViewFileLink>& l) { l.reset(); }},
        {"enter twice then leave", [](std::unique_ptr<ViewFileLink>& l) {
             // The loop has already sent one enter, so this is the second. If each enter pushed a
             // cursor, the single leave would uncover another hand and not the wait cursor.
             send_enter(l.get());
             send_leave(l.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(QApplication::overrideCursor(), nullptr);
        // Qt keeps override cursors on a stack and overrideCursor() reads its top. It should go
        // from wait, to wait plus hand on enter, and back to wait after the action. A pop too few
        // leaves the hand, a pop too many leaves null.
        QApplication::setOverrideCursor(Qt::WaitCursor); // somebody else's
        auto link = std::make_unique<ViewFileLink>(nullptr, QRect(0, 0, 200, 25), FileLinkKind_PlainText);
        link->show();
        send_enter(link.get());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        c.action(link);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Except after "delete", the link gets one more leave and is then destroyed. Neither may
        // pop again, as the hand is already gone.
        if (link) {
            send_leave(link.get());
            link.reset();
        }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Balances the wait cursor pushed above, so that the next row starts with an empty stack.
        QApplication::restoreOverrideCursor();
    }
}

TEST(ViewFileLink, SaveDialogChoosesANewTargetFile)
{
    TempFiles tmp;
    const QString current = tmp.dir.filePath("out.mov");
    const QString other = tmp.dir.filePath("other.mov");
    struct Case {
        QString chosen;
        bool accept;
        bool emitted;
    };
    const Case cases[] = {
        {other, true, true},
        {current, true, false}, // the same file again
        {other, false, false},  // cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chosen.toStdString() << " " << c.accept);
        QWidget window;
        window.resize(400, 100);
        // The window owns the link and deletes it at the end of the row.
        auto* link = new ViewFileLink(&window, QRect(0, 0, 400, 25), FileLinkKind_ChooseTarget);
        link->senderTag = 8;
        link->set_path(current);
        window.show();
        QSignalSpy chosen(link, &ViewFileLink::ViewFileLink_ChooseNewPath);
        kittest::clear_messages();
        click(*link);
        // The click returns while the dialog is still open, so the test can inspect and drive it.
        // QPointer becomes null once the dialog is destroyed, which the last check of the row
        // relies on.
        QPointer<QFileDialog> dialog = link->file_dialog;
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Compares canonical paths because the temporary folder may be reached through a symbolic
        // link.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(tmp.dir.path()).canonicalPath());
        // What the user types as the file name.
        auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // "fileNameEdit" is the object name inside Qt's own widget dialog; a native dialog has no
        // such child.
        ASSERT_NE(name_edit, nullptr);
        EXPECT_EQ(name_edit->text(), "out.mov");
        name_edit->setText(QFileInfo(c.chosen).fileName());
        // accept() is protected in QFileDialog but public in QDialog. Being virtual, the call
        // through the base still runs the file dialog's version.
        if (c.accept)
            static_cast<QDialog*>(dialog.data())->accept();
        else
            dialog->reject();
        EXPECT_EQ(link->file_dialog, nullptr);
        // Fatal, because chosen[0] below would be out of range without a signal.
        ASSERT_EQ(chosen.count(), c.emitted ? 1 : 0);
        if (c.emitted) {
            EXPECT_EQ(chosen[0][0].value<uint32_t>(), 8u);
            EXPECT_EQ(chosen[0][1].toString(), c.chosen);
            EXPECT_EQ(link->get_path(), c.chosen);
            EXPECT_EQ(link->label->text(), c.chosen);
        } else {
            EXPECT_EQ(link->get_path(), current);
        }
        EXPECT_EQ(kittest::logged("Choose file name idem"), c.accept && c.chosen == current);
        // No event loop runs here, so a deferred deletion has to be flushed by hand. The window is
        // still alive, so the null check shows that the dialog goes away by itself and not with
        // its parent.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST(ViewChooseFolder, ChooserAnswersAndCancels)
{
    FakeDesktop desktop;
    ViewChooseFolder chooser(nullptr, QRect(0, 0, 300, 50), "Folder path");
    chooser.senderTag = 5;
    chooser.show(); // the link elides to its shown width
    QSignalSpy changes(&chooser, &ViewChooseFolder::ViewChooseFolder_FolderChange);
    EXPECT_EQ(chooser.btn_choose->text(), "Choose");
    EXPECT_EQ(chooser.title->text(), "Folder path");

    // Cancelled with nothing set: starts at ".", keeps everything.
    QTest::mousePress(chooser.btn_choose, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // The record holds the dialog's title and its start folder. No folder_answer has been set yet,
    // which counts as a cancel.
    EXPECT_EQ(desktop.calls, QStringList{"folder Choose folder in ."});
    EXPECT_EQ(desktop.dialog_parents, QList<QWidget*>{&chooser});
    EXPECT_EQ(changes.count(), 0);

    // Cancelled in the mixed state: still mixed.
    chooser.set_multiple_values();
    QTest::mousePress(chooser.btn_choose, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_TRUE(chooser.is_multiple_values());
    EXPECT_EQ(chooser.link->label->text(), "<multiple values>");
    EXPECT_EQ(changes.count(), 0);

    // An answer ends the mixed state and reports.
    desktop.folder_answer = "/media/out";
    QTest::mousePress(chooser.btn_choose, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(chooser.is_multiple_values());
    EXPECT_EQ(chooser.get_folder(), "/media/out");
    EXPECT_EQ(chooser.link->label->text(), "/media/out");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<uint32_t>(), 5u);

    // The next chooser starts in the current folder.
    desktop.folder_answer.clear();
    QTest::mousePress(chooser.btn_choose, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(desktop.calls.last(), "folder Choose folder in /media/out");
    EXPECT_EQ(chooser.get_folder(), "/media/out");

    // set_folder after the mixed state shows the folder again, silently.
    chooser.set_multiple_values();
    // The mixed state hides the earlier "/media/out": get_folder gives an empty string, so a
    // caller needs is_multiple_values to tell this from no folder.
    EXPECT_TRUE(chooser.get_folder().isEmpty());
    chooser.set_folder("/srv");
    EXPECT_EQ(chooser.link->label->text(), "/srv");
    EXPECT_FALSE(chooser.link->is_multiple_values());
    // Still the one signal from the answered dialog, so set_folder sent none.
    EXPECT_EQ(changes.count(), 1);

    // Disabled: the button asks nothing.
    const qsizetype asked = desktop.calls.size();
    chooser.disable();
    QTest::mousePress(chooser.btn_choose, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(desktop.calls.size(), asked);
    EXPECT_FALSE(chooser.title->is_enabled());
    chooser.enable();
    EXPECT_TRUE(chooser.title->is_enabled());
}

TEST(ViewChooseFolder, Layout)
{
    ViewChooseFolder chooser(nullptr, QRect(0, 0, 300, 50), "Folder path");
    // The button is 60 wide at the right edge, 300 - 60 = 240, and the title stops 5 before it, at
    // 235. The link starts 25 above the bottom: 50 - 25 = 25, and 60 - 25 = 35 after the resize.
    EXPECT_EQ(chooser.btn_choose->geometry(), QRect(240, 0, 60, 25));
    EXPECT_EQ(chooser.title->geometry(), QRect(0, 0, 235, 20));
    EXPECT_EQ(chooser.link->geometry(), QRect(0, 25, 300, 20));
    EXPECT_EQ(chooser.link->get_link_kind(), FileLinkKind_RevealFolder);
    // Qt holds back resize events for a hidden widget, so it has to be visible for the new size to
    // reach the layout at once.
    chooser.show();
    chooser.resize(200, 60);
    EXPECT_EQ(chooser.btn_choose->geometry(), QRect(140, 0, 60, 25));
    EXPECT_EQ(chooser.link->geometry(), QRect(0, 35, 200, 20));
    EXPECT_EQ(chooser.link->label->geometry(), QRect(0, 0, 200, 20));
}
