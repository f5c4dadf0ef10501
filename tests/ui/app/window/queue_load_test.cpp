// The render-queue file of a long queue is read while the window runs its
// event loop: the rows come in slices, in the file's order, and an edit made
// meanwhile keeps every task, the file being written only once it is whole.

#include "queue/queue_file_writer.h"
#include "ui/app/main_window.h"
#include "window_test_support.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStatusBar>

#include <functional>

using namespace wintest;

namespace {

// Enough tasks that reading them takes many slices.
constexpr int kTasks = 3000;

// Writes the queue file of `count` waiting tasks of missing sources; their
// uuids in file order.
QStringList write_long_queue(int count)
{
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    QStringList uuids;
    for (int i = 0; i < count; ++i) {
        uuids << QStringLiteral("T%1").arg(i);
        queue.tasks.append(named_task(uuids.last()));
    }
    QString error;
    if (!queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error))
        ADD_FAILURE() << s(error);
    return uuids;
}

QByteArray file_bytes()
{
    QFile file(GlobalSettings::get_renderqueue_filepath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList uuids_of(const QList<RqTask*>& tasks)
{
    QStringList out;
    for (const RqTask* task : tasks)
        out << task->uuid;
    return out;
}

QStringList row_uuids(const ViewScrollRenderQueue* view)
{
    QStringList out;
    for (const RqListRow& row : view->rows)
        out << row.data.uuid;
    return out;
}

// The uuids a fresh reader of the file gets.
QStringList uuids_in_file()
{
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    queue.load_from_file(GlobalSettings::get_renderqueue_filepath());
    return uuids_of(queue.tasks);
}

// Every save asked is on the disk.
[[nodiscard]] bool wait_for_saves(const QueueEditor* editor)
{
    // The first save of a long queue writes every task's element.
    const bool idle = wait_until([editor] { return !editor->is_saving(); }, 120000);
    QueueFileWriter::wait_for_all();
    return idle;
}

// An edit during the read: the last task read so far goes to the top.
// Gives the whole queue's uuids as they are after it.
QStringList move_last_read_to_top(const std::unique_ptr<MainWindow>& win, QStringList uuids)
{
    const qsizetype read = queue_of(win)->tasks.size();
    EXPECT_TRUE(editor_of(win)->move(0, {uint32_t(read - 1)}));
    uuids.move(read - 1, 0);
    return uuids;
}

} // namespace

TEST(QueueLoad, ALongFileComesInSlicesInOrderWhileTheWindowAnswers)
{
    ConfigFolder config;
    const QStringList uuids = write_long_queue(kTasks);
    const QByteArray file_before = file_bytes();

    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    QueueEditor* editor = editor_of(win);
    // Nothing is read in the constructor.
    ASSERT_TRUE(editor->is_loading());
    EXPECT_TRUE(queue_of(win)->tasks.isEmpty());
    QSignalSpy ended(editor, &QueueEditor::load_ended);
    // Each slice of rows goes below the rows before it.
    int slices = 0;
    QStringList signalled;
    QObject::connect(editor, &QueueEditor::rows_inserted, [&](uint32_t at, const QList<RqTask*>& tasks) {
        EXPECT_EQ(at, uint32_t(signalled.size())) << "slice " << slices;
        ++slices;
        signalled << uuids_of(tasks);
    });
    // A timer of the window's thread keeps firing while the file is read.
    int ticks_while_reading = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks_while_reading += editor->is_loading() ? 1 : 0; });
    ticker.start();
    ASSERT_TRUE(show_and_wait(win.get()));
    ASSERT_TRUE(wait_until([&] { return ended.count() == 1; }, 60000));
    ticker.stop();

    EXPECT_GT(slices, 1);
    EXPECT_GT(ticks_while_reading, 1);
    EXPECT_EQ(signalled, uuids);
    EXPECT_EQ(uuids_of(queue_of(win)->tasks), uuids);
    EXPECT_EQ(row_uuids(rows_of(win)), uuids);
    // The read wrote nothing.
    ASSERT_TRUE(wait_for_saves(editor));
    EXPECT_EQ(file_bytes(), file_before);
}

// A quit during the read with nothing changed leaves the file as it is,
// the rest of it unread.
TEST(QueueLoad, AQuitDuringTheReadWithNothingChangedKeepsTheFileUnread)
{
    ConfigFolder config;
    write_long_queue(kTasks);
    const QByteArray file_before = file_bytes();
    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    QueueEditor* editor = editor_of(win);
    ASSERT_TRUE(wait_until([&] { return queue_of(win)->tasks.size() >= 2; }));
    ASSERT_TRUE(editor->is_loading());
    editor->stop_jobs_and_save();
    EXPECT_FALSE(editor->is_loading());
    EXPECT_LT(queue_of(win)->tasks.size(), kTasks);
    ASSERT_TRUE(wait_for_saves(editor));
    EXPECT_EQ(file_bytes(), file_before);
}

TEST(QueueLoad, AnEditDuringTheReadKeepsEveryTaskAndTheFileTakesTheWholeQueueOnce)
{
    ConfigFolder config;
    const QStringList uuids = write_long_queue(kTasks);
    const QByteArray file_before = file_bytes();

    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    QueueEditor* editor = editor_of(win);
    ASSERT_TRUE(wait_until([&] { return queue_of(win)->tasks.size() >= 2; }));
    ASSERT_TRUE(editor->is_loading());
    const QStringList expected = move_last_read_to_top(win, uuids);
    // Nothing is written while the file is read.
    ASSERT_TRUE(wait_for_saves(editor));
    EXPECT_EQ(file_bytes(), file_before);

    ASSERT_TRUE(wait_until([&] { return !editor->is_loading(); }, 60000));
    ASSERT_TRUE(wait_for_saves(editor));
    EXPECT_EQ(uuids_of(queue_of(win)->tasks), expected);
    EXPECT_EQ(row_uuids(rows_of(win)), expected);
    EXPECT_EQ(file_bytes(), queue_of(win)->save_to_bytes());
    EXPECT_EQ(uuids_in_file(), expected);
    // The levels recorded during the read took the tasks read after them:
    // undo gives back the file's order, redo the edit.
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(uuids_of(queue_of(win)->tasks), uuids);
    ASSERT_TRUE(editor->redo());
    EXPECT_EQ(uuids_of(queue_of(win)->tasks), expected);
}

namespace {

// What the window showed while its quit worked: the status bar's texts, and
// whether each came with the wait cursor and was painted.
struct QuitWatch : QObject {
    explicit QuitWatch(QStatusBar* watched)
        : bar(watched)
    {
        bar->installEventFilter(this);
        QObject::connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) {
            if (text.isEmpty())
                return;
            texts << text;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            waiting_cursor = waiting_cursor && cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        });
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == bar && event->type() == QEvent::Paint && !bar->currentMessage().isEmpty())
            ++paints_of_texts;
        return false;
    }
    QStatusBar* bar;
    QStringList texts;
    bool waiting_cursor = true;
    int paints_of_texts = 0;
};

// Runs `step` inside the application's event loop; the loop's exit code,
// 3 when nothing ended it within minutes.
int run_loop(const std::function<void()>& step)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(300000);
    QTimer::singleShot(0, step);
    return QCoreApplication::exec();
}

} // namespace

// A quit during the read after an edit reads the rest and writes the whole
// queue, the edit in it; meanwhile the window shows that it works (a wait
// cursor, its progress in the status bar, painted).
TEST(QueueLoad, AQuitDuringTheReadAfterAnEditShowsItWorksAndSavesTheWholeQueue)
{
    ConfigFolder config;
    const QStringList uuids = write_long_queue(kTasks);
    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    QueueEditor* editor = editor_of(win);
    ASSERT_TRUE(show_and_wait(win.get()));
    ASSERT_TRUE(wait_until([&] { return queue_of(win)->tasks.size() >= 2; }));
    ASSERT_TRUE(editor->is_loading());
    const QStringList expected = move_last_read_to_top(win, uuids);
    // Short slices: the quit's work takes many of them.
    editor->set_load_slice_ms(0);

    QuitWatch watch(win->statusBar());
    EXPECT_EQ(run_loop([&] { action_of(win, "act_quit")->trigger(); }), 0);

    EXPECT_FALSE(editor->is_loading());
    ASSERT_GT(watch.texts.size(), 1);
    for (const QString& text : watch.texts)
        EXPECT_TRUE(text.startsWith("Saving the render queue : ")) << s(text);
    EXPECT_TRUE(watch.waiting_cursor);
    EXPECT_GT(watch.paints_of_texts, 0);
    // Over when the quit is.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(win->statusBar()->currentMessage().isEmpty());

    QueueFileWriter::wait_for_all();
    EXPECT_EQ(uuids_of(queue_of(win)->tasks), expected);
    EXPECT_EQ(file_bytes(), queue_of(win)->save_to_bytes());
    EXPECT_EQ(uuids_in_file(), expected);
}

// A quit with nothing changed has nothing to write, also once the tasks'
// sources were read (which makes their elements anew): no working sign,
// the file as it was.
TEST(QueueLoad, AQuitWithNothingChangedShowsNoWorkAndKeepsTheFile)
{
    const struct {
        const char* name;
        bool whole_read;
    } cases[] = {{"during the read", false}, {"after the read and the sources", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        write_long_queue(kTasks);
        const QByteArray file_before = file_bytes();
        auto win = std::make_unique<MainWindow>(nullptr, nullptr);
        QueueEditor* editor = editor_of(win);
        ASSERT_TRUE(show_and_wait(win.get()));
        if (c.whole_read) {
            ASSERT_TRUE(wait_for_queue_read(win));
            ASSERT_TRUE(wait_for_sources(win));
        } else {
            ASSERT_TRUE(wait_until([&] { return queue_of(win)->tasks.size() >= 2; }));
            ASSERT_TRUE(editor->is_loading());
        }
        QuitWatch watch(win->statusBar());
        EXPECT_EQ(run_loop([&] { action_of(win, "act_quit")->trigger(); }), 0);
        EXPECT_TRUE(watch.texts.isEmpty()) << s(watch.texts.join(" | "));
        ASSERT_TRUE(wait_for_saves(editor));
        EXPECT_EQ(file_bytes(), file_before);
    }
}
