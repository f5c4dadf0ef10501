// Start-up of the graphical program with a preferences or render-queue file
// that cannot be read: once the main window is up, one message box names
// each such file and where its copy is kept.

#include "app_test_support.h"

#include "queue/queue_file_limit.h"
#include "settings/save_file.h"
#include "ui/app/app_startup.h"
#include "ui/app/main_window.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_label.h"

#include <QApplication>
#include <QTest>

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
