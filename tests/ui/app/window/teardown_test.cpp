// The window's destruction: running jobs end before the preferences they
// read go, and the dialogs it keeps go at once, not with deferred deletion
// that no event loop would run any more.

#include "queue/base_process_task.h"
#include "queue/pool_tasks.h"
#include "queue/task_state.h"
#include "ui/app/main_window.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"
#include "window_test_support.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace wintest;

namespace {

// A job that reads the preferences until it is asked to stop.
class PreferencesReader : public BaseProcessTask {
public:
    explicit PreferencesReader(const GlobalSettings* prefs)
        : prefs_(prefs)
    {
        uuid = "reader";
        step_names = {"Reading"};
    }
    std::atomic<int> reads{0};

protected:
    void coreprocessfunc() override
    {
        begin_step(0);
        for (;;) {
            if (prefs_->ui_audio_notif)
                ++reads;
            const uint32_t state = get_state();
            if (state == 4 || state == 5) {
                set_state(4);
                break;
            }
            // The job's own pace between two reads, not a wait of the test.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close_step_time();
        end_process(false, false);
    }

private:
    const GlobalSettings* prefs_;
};

} // namespace

TEST(MainWindowTeardown, RunningJobsEndBeforeThePreferencesAndDialogsGoAtOnce)
{
    REQUIRE_SOURCES();
    ConfigFolder config;
    write_queue_file({RqTaskState_Waiting});
    auto win = std::make_unique<MainWindow>(nullptr, nullptr);
    ASSERT_TRUE(wait_for_queue_read(win));
    QStringList order;
    auto* job = new PreferencesReader(part<GlobalSettings>(win, "settings"));
    QObject::connect(job, &QObject::destroyed, [&]() { order.append("job"); });
    QObject::connect(part<GlobalSettings>(win, "settings"), &QObject::destroyed, [&]() { order.append("preferences"); });
    QObject::connect(queue_of(win), &QObject::destroyed, [&]() { order.append("queue"); });
    pool_of(win)->add_and_start(job);
    ASSERT_TRUE(wait_until([&] { return job->reads.load() >= 3; }));

    // A dialog without parent that the window keeps: the task editor.
    rows_of(win)->select_indexes({0});
    emit part<ViewEditTasks>(win, "view_edit_tasks")->ViewEditTask_ClicEdit();
    QPointer<BaseDialog> dialog(shown<BaseDialog>(win, "dialog_task_params"));
    ASSERT_FALSE(dialog.isNull());
    ASSERT_EQ(dialog->parent(), nullptr);

    win.reset();
    EXPECT_EQ(s(order.join(",")), "job,preferences,queue");
    EXPECT_TRUE(dialog.isNull());
}
