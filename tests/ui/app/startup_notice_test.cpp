// Start-up of the graphical program with a preferences or render-queue file
// that cannot be read or written, or a presets folder that cannot be used:
// once the main window is up, one message box names each such file and
// where its copy is kept, or that changes to it will not be kept.

#include "app_test_support.h"

#include "queue/queue_editor.h"
#include "queue/queue_file_limit.h"
#include "queue/queue_file_writer.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "settings/save_file.h"
#include "tests/unwritable_file.h"
#include "ui/app/dialog_prefs.h"
#include "ui/app/app_startup.h"
#include "ui/app/main_window.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_label.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace apptest;

namespace {

QList<DialogSimpleMsg*> visible_message_boxes()
{
    QList<DialogSimpleMsg*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<DialogSimpleMsg*>(widget); box != nullptr && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// Gives the queues made while it lives a file limit of `bytes`.
struct SmallQueueFileLimit {
    explicit SmallQueueFileLimit(qint64 bytes) { set_render_queue_file_limit_for_tests(bytes); }
    ~SmallQueueFileLimit() { set_render_queue_file_limit_for_tests(kMaxRenderQueueFileBytes); }
    SmallQueueFileLimit(const SmallQueueFileLimit&) = delete;
    SmallQueueFileLimit& operator=(const SmallQueueFileLimit&) = delete;
};

// The text of the one start-up box, without the zero-width spaces that may
// break its long paths.
QString box_text(DialogSimpleMsg* box)
{
    return QString(box->message->text()).remove(QChar(0x200B));
}

// Builds and shows a window; returns the text of its start-up box, empty
// when none came once the window was up.
QString start_and_read_box(std::unique_ptr<MainWindow>& window)
{
    window = std::make_unique<MainWindow>(nullptr, nullptr);
    show_main_window(window.get(), nullptr);
    if (!QTest::qWaitForWindowExposed(window.get()))
        ADD_FAILURE() << "the window was not shown";
    const QList<DialogSimpleMsg*> boxes = visible_message_boxes();
    return boxes.size() == 1 ? box_text(boxes.first()) : QString();
}

} // namespace

class StartupNotice : public AppTest {
protected:
    QString config() const { return root + "/Vantorel"; }
};

TEST_F(StartupNotice, OneBoxNamesEachUnreadFileAndItsCopy)
{
    const QString prefs = config() + "/vantorel_prefs.xml";
    const QString queue = config() + "/vantorel_renderqueue.xml";
    settingstest::put_file(prefs, "<root>\n<params k=");
    // A queue file past the size limit, here a small one given to the
    // window's queue: a file of the real limit and its copy take seconds.
    const qint64 limit = 4096;
    const SmallQueueFileLimit small(limit);
    {
        QFile file(queue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(limit + 1));
    }
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    show_main_window(window.get(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return visible_message_boxes().size() == 1; }, 10000))
        << visible_message_boxes().size();
    DialogSimpleMsg* box = visible_message_boxes().first();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(box->parentWidget(), window.get());
    // The box may break long paths with zero-width spaces; the words stay.
    const QString text = QString(box->message->text()).remove(QChar(0x200B));
    const QStringList notices = text.split("\n\n");
    ASSERT_EQ(notices.size(), 2) << s(text);
    EXPECT_TRUE(notices[0].startsWith("Fail to read preferences file : " + prefs + " : Error reading xml : "))
        << s(notices[0]);
    EXPECT_TRUE(notices[0].endsWith("\nIts content is kept in : " + prefs + ".bak")) << s(notices[0]);
    EXPECT_EQ(notices[1], "Fail to read render queue file : " + queue +
                              " : file too large : " + QString::number(limit + 1) + " bytes (at most " +
                              QString::number(limit) + " bytes)\n" +
                              "Its content is kept in : " + queue + ".bak");
    EXPECT_EQ(settingstest::file_bytes(prefs + ".bak"), "<root>\n<params k=");
    EXPECT_EQ(QFileInfo(queue + ".bak").size(), limit + 1);
    // Ok closes it.
    box->close_dialog_ok();
    EXPECT_TRUE(QTest::qWaitFor([] { return visible_message_boxes().isEmpty(); }, 10000));
    window.reset();
    flush_deletes();
    QFile::remove(queue);
    QFile::remove(queue + ".bak");
}

TEST_F(StartupNotice, NoBoxWhenTheFilesReadWell)
{
    ASSERT_TRUE(settings->save_prefs());
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    show_main_window(window.get(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(visible_message_boxes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(config() + "/vantorel_prefs.xml.bak"));
    window.reset();
    flush_deletes();
}

// A presets folder that is a link leading nowhere, a FIFO, a device, a
// regular file or a folder the program cannot use is left as it is, and
// the start-up box says so in the words it uses for the preferences and
// queue files. A user is stopped by mode 0444, root by the immutable
// attribute; the device only as root.
TEST_F(StartupNotice, APresetsFolderThatCannotBeUsedIsToldAndLeftAsItIs)
{
    const QString presets = config() + "/Vantorel_Presets";
    const auto local = [](const QString& p) { return p.toLocal8Bit(); };
    struct Case {
        const char* name;
        std::function<bool()> make;
        QString reason; // "*": any system reason
        mode_t kind;    // what stays at the path (lstat)
    };
    const std::vector<Case> cases = {
        {"link to nothing", [&] { return ::symlink(local(root + "/gone").constData(), local(presets).constData()) == 0; },
            "Link to nothing (" + root + "/gone)", S_IFLNK},
        {"link in a loop", [&] { return ::symlink(local(presets).constData(), local(presets).constData()) == 0; },
            "Link in a loop", S_IFLNK},
        {"link to a FIFO",
            [&] {
                return ::mkfifo(local(root + "/fifo").constData(), 0600) == 0 &&
                       ::symlink(local(root + "/fifo").constData(), local(presets).constData()) == 0;
            },
            "Not a folder (FIFO)", S_IFLNK},
        {"device", [&] { return ::mknod(local(presets).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
            "Not a folder (device)", S_IFCHR},
        {"regular file", [&] { return QFile(presets).open(QIODevice::WriteOnly); }, "Not a folder (regular file)",
            S_IFREG},
        {"folder it cannot use", [&] { return QDir().mkpath(presets); }, "*", S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(presets);
        QFile::remove(root + "/fifo");
        QDir(presets).removeRecursively();
        if (!c.make()) {
            ASSERT_EQ(c.kind, S_IFCHR) << "could not make the case";
            std::printf("No device node made (not root): the device case is skipped\n");
            continue;
        }
        std::unique_ptr<testsupport::UnwritableFile> locked;
        if (c.kind == S_IFDIR) {
            locked = std::make_unique<testsupport::UnwritableFile>(presets.toStdString());
            if (!locked->made()) {
                std::printf("No immutable attribute on this file system: the folder case is skipped\n");
                continue;
            }
        }
        std::unique_ptr<MainWindow> window;
        const QString text = start_and_read_box(window);
        const QString head = "Fail to read presets folder : " + presets + " : ";
        const QString tail = "\nNothing is saved to it.";
        if (c.reason == "*") {
            EXPECT_TRUE(text.startsWith(head) && text.endsWith(tail) && text.size() > head.size() + tail.size())
                << s(text);
        } else {
            EXPECT_EQ(text, head + c.reason + tail);
        }
        struct stat node {};
        ASSERT_EQ(::lstat(local(presets).constData(), &node), 0);
        EXPECT_EQ(node.st_mode & S_IFMT, c.kind);
        if (c.kind == S_IFDIR) {
            EXPECT_TRUE(QDir(presets).isEmpty());
        }
        window.reset();
        flush_deletes();
    }
    QFile::remove(presets);
    QFile::remove(root + "/fifo");
}

// Preferences and queue files the program cannot write (mode 0444 for a
// user, the immutable attribute for root): the start-up box says that
// changes to them will not be kept, once; saving the preferences from their
// dialog and saving the queue afterwards fail without another box, and
// both files stay as they were.
TEST_F(StartupNotice, FilesThatCannotBeWrittenAreToldOnceAndKept)
{
    ASSERT_TRUE(settings->save_prefs());
    const QString prefs = config() + "/vantorel_prefs.xml";
    const QString queue = config() + "/vantorel_renderqueue.xml";
    settingstest::put_file(queue, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root/>\n");
    const QByteArray prefs_bytes = settingstest::file_bytes(prefs);
    const QByteArray queue_bytes = settingstest::file_bytes(queue);
    const testsupport::UnwritableFile locked_prefs(prefs.toStdString());
    const testsupport::UnwritableFile locked_queue(queue.toStdString());
    if (!locked_prefs.made() || !locked_queue.made())
        GTEST_SKIP() << "no immutable attribute on this file system";
    const QString reason = unwritable_file_reason(prefs);
    ASSERT_FALSE(reason.isEmpty());

    std::unique_ptr<MainWindow> window;
    const QString text = start_and_read_box(window);
    EXPECT_EQ(text, "Fail to write file : " + prefs + " : " + reason + "\nChanges to it will not be kept.\n\n" +
                        "Fail to write file : " + queue + " : " + reason + "\nChanges to it will not be kept.");
    visible_message_boxes().first()->close_dialog_ok();
    ASSERT_TRUE(QTest::qWaitFor([] { return visible_message_boxes().isEmpty(); }, 10000));

    // The preferences saved from their dialog, the queue by its scheduler.
    window->findChild<QAction*>("act_prefs")->trigger();
    auto* dialog = window->findChild<DialogPrefs*>("dialog_prefs");
    ASSERT_NE(dialog, nullptr);
    emit dialog->clic_btn_dialog_1(0);
    auto* editor = window->findChild<QueueEditor*>("editor");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->is_loading(); }, 60000));
    editor->scheduler()->save_queue_now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->is_saving(); }, 60000));
    QueueFileWriter::wait_for_all();
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible_message_boxes().isEmpty());
    EXPECT_EQ(settingstest::file_bytes(prefs), prefs_bytes);
    EXPECT_EQ(settingstest::file_bytes(queue), queue_bytes);
    dialog->close();
    window.reset();
    flush_deletes();
}

// A queue file over the size limit is refused and kept at every start, but
// copied once: the second start names the copy the first one made.
TEST_F(StartupNotice, ARefusedQueueFileStartedTwiceIsCopiedOnce)
{
    const QString queue = config() + "/vantorel_renderqueue.xml";
    const qint64 limit = 4096;
    const SmallQueueFileLimit small(limit);
    {
        QFile file(queue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(limit + 1));
    }
    const QString notice = "Fail to read render queue file : " + queue + " : file too large : " +
                           QString::number(limit + 1) + " bytes (at most " + QString::number(limit) +
                           " bytes)\nIts content is kept in : " + queue + ".bak";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        std::unique_ptr<MainWindow> window;
        EXPECT_EQ(start_and_read_box(window), notice);
        window.reset();
        flush_deletes();
        QueueFileWriter::wait_for_all();
        EXPECT_EQ(QFileInfo(queue).size(), limit + 1);
        EXPECT_EQ(QFileInfo(queue + ".bak").size(), limit + 1);
        EXPECT_FALSE(QFileInfo::exists(queue + ".bak1"));
    }
    QFile::remove(queue);
    QFile::remove(queue + ".bak");
}

// Preferences saved from their dialog on a full disk (a file-size limit
// stands for it): the first failure opens one box saying that changes will
// not be kept, the second none, and the file keeps its last good state.
TEST_F(StartupNotice, APreferencesSaveThatFailsIsToldOnceAndTheFileKept)
{
    ASSERT_TRUE(settings->save_prefs());
    const QString prefs = config() + "/vantorel_prefs.xml";
    const QByteArray good = settingstest::file_bytes(prefs);
    std::unique_ptr<MainWindow> window;
    EXPECT_EQ(start_and_read_box(window), "");
    const auto save_from_dialog = [&] {
        window->findChild<QAction*>("act_prefs")->trigger();
        auto* dialog = window->findChild<DialogPrefs*>("dialog_prefs");
        ASSERT_NE(dialog, nullptr);
        emit dialog->clic_btn_dialog_1(0);
        dialog->close();
    };
    {
        const testsupport::FileSizeLimit full(16);
        ASSERT_TRUE(full.set());
        save_from_dialog();
        ASSERT_EQ(visible_message_boxes().size(), 1);
        const QString text = box_text(visible_message_boxes().first());
        EXPECT_TRUE(text.startsWith("Fail to write file : " + prefs + " : ")) << s(text);
        EXPECT_TRUE(text.endsWith("\nChanges to it will not be kept.")) << s(text);
        visible_message_boxes().first()->close_dialog_ok();
        ASSERT_TRUE(QTest::qWaitFor([] { return visible_message_boxes().isEmpty(); }, 10000));
        save_from_dialog();
        EXPECT_TRUE(visible_message_boxes().isEmpty());
        EXPECT_EQ(settingstest::file_bytes(prefs), good);
    }
    window.reset();
    flush_deletes();
}
