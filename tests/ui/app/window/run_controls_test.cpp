// The run-control bar's states by clicks and by its owner, its title at
// narrow widths, and the edit button's selection text.

#include "ui/app/view_run_controls.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"
#include "window_test_support.h"

#include <QSignalSpy>

using namespace wintest;

namespace {

// The first two steps are clicks by the user. The other three are calls by the bar's owner, which
// are expected to send no signal.
enum Step { PlayPause, Stop, WorkOn, WorkOff, SetPaused };

// Sends only a press, since the buttons act on the press and not on the release. A press on a
// disabled button is expected to do nothing.
void apply(ViewGlobalControlRq& bar, Step step)
{
    switch (step) {
    case PlayPause:
        QTest::mousePress(bar.btn_play_pause, Qt::LeftButton);
        break;
    case Stop:
        QTest::mousePress(bar.btn_stop, Qt::LeftButton);
        break;
    case WorkOn:
        bar.set_has_work(true);
        break;
    case WorkOff:
        bar.set_has_work(false);
        break;
    case SetPaused:
        bar.set_state(GlobalControlRq_Paused);
        break;
    }
}

} // namespace

// Signals come from clicks only, with 2 for running, 1 for paused and 0 for stopped. In "work ends
// while running" the state falls back to stopped, yet the only signal is the 2 from the start.
// When work comes back the bar stays stopped and only the play button is enabled again.
TEST(RunControls, ClicksAndTheOwnerMoveTheStateAndTheButtons)
{
    const struct {
        const char* name;
        QList<Step> steps;
        GlobalControlRqState state;
        QList<int> signals_;
        bool stop_enabled;
        bool play_enabled;
        // The image shows what the next click will do, so it is 1 only while running.
        uint32_t play_image; // 0 PLAY, 1 PAUSE
    } cases[] = {
        {"no work: clicks do nothing", {PlayPause, Stop}, GlobalControlRq_Stopped, {}, false, false, 0},
        {"start", {WorkOn, PlayPause}, GlobalControlRq_Running, {2}, true, true, 1},
        {"pause", {WorkOn, PlayPause, PlayPause}, GlobalControlRq_Paused, {2, 1}, true, true, 0},
        {"resume", {WorkOn, PlayPause, PlayPause, PlayPause}, GlobalControlRq_Running, {2, 1, 2}, true, true, 1},
        {"stop", {WorkOn, PlayPause, Stop}, GlobalControlRq_Stopped, {2, 0}, false, true, 0},
        {"stop while stopped", {WorkOn, Stop}, GlobalControlRq_Stopped, {}, false, true, 0},
        {"work ends while running", {WorkOn, PlayPause, WorkOff}, GlobalControlRq_Stopped, {2}, false, false, 0},
        {"work comes back", {WorkOn, PlayPause, WorkOff, WorkOn}, GlobalControlRq_Stopped, {2}, false, true, 0},
        {"owner sets paused", {WorkOn, SetPaused}, GlobalControlRq_Paused, {}, true, true, 0},
    };
    for (const auto& c : cases) {
        ViewGlobalControlRq bar(nullptr, QRect(0, 0, 300, 35));
        QSignalSpy spy(&bar, &ViewGlobalControlRq::ViewGlobalControlRq_StateChange);
        for (Step step : c.steps)
            apply(bar, step);
        EXPECT_EQ(bar.state, c.state) << c.name;
        EXPECT_EQ(bar.is_running(), c.state == GlobalControlRq_Running) << c.name;
        QList<int> seen;
        // Each entry of the spy is the argument list of one signal, and the state is its first
        // argument. Comparing the whole list checks the order and number of signals too.
        for (const QList<QVariant>& args : spy)
            seen.append(args[0].toInt());
        EXPECT_EQ(seen, c.signals_) << c.name;
        EXPECT_EQ(bar.btn_stop->is_enabled(), c.stop_enabled) << c.name;
        EXPECT_EQ(bar.btn_play_pause->is_enabled(), c.play_enabled) << c.name;
        EXPECT_EQ(bar.btn_play_pause->get_state(), c.play_image) << c.name;
    }
    ViewGlobalControlRq bar(nullptr, QRect(0, 0, 300, 35));
    // The result tells whether the state changed. A new bar is already stopped, so this gives
    // false, and the next call gives true although no work was announced.
    EXPECT_FALSE(bar.set_state(GlobalControlRq_Stopped));
    EXPECT_TRUE(bar.set_state(GlobalControlRq_Running));
}

TEST(RunControls, TitleHidesBelow180PixelsAndButtonsSitAtTheRight)
{
    const struct {
        int width;
        bool title;
    } cases[] = {{179, false}, {180, true}, {400, true}};
    for (const auto& c : cases) {
        ViewGlobalControlRq bar(nullptr, QRect(0, 0, c.width, 35));
        bar.resize(c.width, 35);
        bar.show();
        EXPECT_EQ(bar.title->isVisible(), c.title) << c.width;
        // The play button is 24 px wide and starts 34 px from the right edge, which leaves 10 px.
        // Stop sits 29 px further left, a gap of 5 px. At width 180 they start at x 146 and 117.
        EXPECT_EQ(bar.btn_play_pause->geometry(), QRect(c.width - 34, 5, 24, 24)) << c.width;
        EXPECT_EQ(bar.btn_stop->geometry(), QRect(c.width - 63, 5, 24, 24)) << c.width;
    }
}

// The button needs at least one selected task and all of them waiting. With no selection,
// all_waiting may still be true, so the count has to be checked as well.
TEST(EditTasksBar, SelectionCountAndButtonState)
{
    const struct {
        uint32_t count;
        bool all_waiting;
        const char* text;
        bool enabled;
    } cases[] = {
        {0, true, "", false},
        {1, true, "1 selected task", true},
        {3, false, "3 selected tasks", false},
        {12, true, "12 selected tasks", true},
    };
    for (const auto& c : cases) {
        ViewEditTasks bar(nullptr, QRect(0, 0, 300, 35));
        QSignalSpy spy(&bar, &ViewEditTasks::ViewEditTask_ClicEdit);
        bar.set_selection(c.count, c.all_waiting);
        EXPECT_EQ(bar.label_count->text(), QString(c.text)) << c.count;
        EXPECT_EQ(bar.btn_edit->is_enabled(), c.enabled) << c.count;
        QTest::mousePress(bar.btn_edit, Qt::LeftButton);
        // The press is sent in each case, and a disabled button must swallow it without a signal.
        EXPECT_EQ(spy.count(), c.enabled ? 1 : 0) << c.count;
    }
    ViewEditTasks narrow(nullptr, QRect(0, 0, 84, 35));
    narrow.resize(84, 35);
    narrow.show();
    EXPECT_FALSE(narrow.label_count->isVisible());
    // The bar is already shown, so one pixel more must bring the text back at once, from the
    // resize alone.
    narrow.resize(85, 35);
    EXPECT_TRUE(narrow.label_count->isVisible());
}
