/*
 * Keeps the buttons of two bars in step with what the owner and the user do. In the queue bar a
 * click changes `state`, updates the buttons and then emits the new state; `set_has_work` and
 * `set_state` update the buttons but emit nothing, so the owner doesn't hear its own change back.
 * The edit bar is told its count and permission through `set_selection` and passes a click on as a
 * signal. Both place their children in `resizeEvent`.
 */
#include "ui/app/view_run_controls.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"


namespace {

const char* const kPlayImage = ":/Rsc/RESSOURCES_UI/PLAY.png";
const char* const kPauseImage = ":/Rsc/RESSOURCES_UI/PAUSE.png";
const char* const kStopImage = ":/Rsc/RESSOURCES_UI/STOP.png";
constexpr int kButtonSide = 24;
constexpr int kTitleMinWidth = 180;

} // namespace

ViewGlobalControlRq::ViewGlobalControlRq(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    init_ui_resources();
    setGeometry(rect);
    setAutoFillBackground(true);
    set_widget_bg_color(this, ViewColors::panel_bg);

    title = new ViewLabel(this, QRect(0, 0, 120, 25), "Render queue", 2);
    btn_stop = new ViewBtnImage(this, QRect(0, 0, kButtonSide, kButtonSide), QString(kStopImage));
    btn_stop->setToolTip("Stop render queue");
    btn_play_pause = new ViewBtnImage(this, QRect(0, 0, kButtonSide, kButtonSide),
                                      QStringList{kPlayImage, kPauseImage});
    btn_play_pause->set_click_mode(BtnImageClickMode_Bounce);
    btn_play_pause->setToolTip("Start/Pause renderqueue");

    connect(btn_stop, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewGlobalControlRq::act_btn_stop);
    connect(btn_play_pause, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewGlobalControlRq::act_btn_play_pause);
    apply_button_rule();
}

// Derives both buttons from `state` and `has_work`, so it has to run after either changes. Without
// work both are disabled and PLAY shows, whatever `state` is. With work, Running gives PAUSE,
// Paused gives PLAY with stop still enabled, and Stopped leaves only play enabled.
void ViewGlobalControlRq::apply_button_rule()
{
    if (has_work) {
        btn_stop->set_enabled(state != GlobalControlRq_Stopped);
        btn_play_pause->set_enabled(true);
        btn_play_pause->set_state(state == GlobalControlRq_Running ? 1 : 0, false);
    } else {
        btn_stop->set_enabled(false);
        btn_play_pause->set_enabled(false);
        btn_play_pause->set_state(0, false);
    }
}

void ViewGlobalControlRq::act_btn_play_pause()
{
    // Stopped and Paused both lead to Running; only Running leads to Paused.
    state = state == GlobalControlRq_Running ? GlobalControlRq_Paused : GlobalControlRq_Running;
    apply_button_rule();
    // Emitted last: a slot that calls `set_state()` in answer isn't overwritten here.
    emit ViewGlobalControlRq_StateChange(state);
}

void ViewGlobalControlRq::act_btn_stop()
{
    if (state == GlobalControlRq_Stopped) {
        kit::debug_line() << "Clic stop rq, mais deja en stop";
        return;
    }
    state = GlobalControlRq_Stopped;
    btn_stop->set_enabled(false);
    btn_play_pause->set_enabled(has_work);
    btn_play_pause->set_state(0, false);
    emit ViewGlobalControlRq_StateChange(state);
}

void ViewGlobalControlRq::set_has_work(bool work)
{
    if (work == has_work)
        return;
    // Losing the work also resets the state to Stopped, without a signal: a caller that tracks the
    // state must read it again.
    has_work = work;
    if (!work)
        state = GlobalControlRq_Stopped;
    apply_button_rule();
}

bool ViewGlobalControlRq::set_state(GlobalControlRqState new_state)
{
    if (new_state == state)
        return false;
    state = new_state;
    apply_button_rule();
    return true;
}

void ViewGlobalControlRq::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    const int s = kButtonSide;
    // With w = 300 and h = 34, play/pause lies at x 266 and stop at x 237, both at y 5.
    btn_play_pause->setGeometry(w - s - 10, (h - s) / 2, s, s);
    btn_stop->setGeometry(w - 2 * s - 15, (h - s) / 2, s, s);
    title->move(5, 5);
    title->setVisible(w >= kTitleMinWidth);
}

ViewEditTasks::ViewEditTasks(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    init_ui_resources();
    setGeometry(rect);
    setAutoFillBackground(true);
    set_widget_bg_color(this, ViewColors::panel_bg);

    btn_edit = new ViewBtnText(this, QRect(0, 0, 60, 25), "Edit");
    btn_edit->setToolTip("Edit task(s)");
    btn_edit->set_default_colors();
    connect(btn_edit, &ViewBtnText::ViewBtnText_Clic, this, &ViewEditTasks::act_btn_edit);
    label_count = new ViewLabel(this, QRect(0, 0, 60, 25), QString(), 5);
    btn_edit->set_enabled(false);
}

void ViewEditTasks::set_selection(uint32_t count, bool enabled)
{
    // The count below is shown even when `enabled` is false and the button can't be used.
    btn_edit->set_enabled(enabled && count > 0);
    if (count == 0)
        label_count->set_text(QString());
    else if (count == 1)
        label_count->set_text("1 selected task");
    else
        label_count->set_text(QString("%1 selected tasks").arg(count));
}

void ViewEditTasks::act_btn_edit()
{
    emit ViewEditTask_ClicEdit();
}

void ViewEditTasks::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    btn_edit->setGeometry(3, (h - 25) / 2, 60, 25);
    label_count->setGeometry(72, (h - 25) / 2, w - 75, 25);
    // Below a bar width of 85 the label would have under 10 pixels.
    label_count->setVisible(w - 75 >= 10);
}
