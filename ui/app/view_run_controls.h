#pragma once
// The two button bars of the main window: the run state of the whole render
// queue with its start/pause and stop buttons, and the "Edit" button with the
// count of selected tasks. Neither touches the queue; the main window tells
// them what it holds.

#include "queue/render_scheduler.h"

#include <QRect>
#include <QWidget>

#include <cstdint>

class ViewBtnImage;
class ViewBtnText;
class ViewLabel;

class ViewGlobalControlRq : public QWidget {
    Q_OBJECT
public:
    ViewGlobalControlRq(QWidget* parent, QRect rect);

    void set_has_work(bool has_work);
    // No signal; false when the state was already `state`.
    bool set_state(GlobalControlRqState state);
    bool is_running() const { return state == GlobalControlRq_Running; }
    GlobalControlRqState get_state() const { return state; }
    bool get_has_work() const { return has_work; }

    bool has_work = false;
    GlobalControlRqState state = GlobalControlRq_Stopped;
    ViewLabel* title = nullptr;
    ViewBtnImage* btn_stop = nullptr;
    ViewBtnImage* btn_play_pause = nullptr; // state 0 PLAY, 1 PAUSE

signals:
    void ViewGlobalControlRq_StateChange(GlobalControlRqState nState);

public slots:
    void act_btn_play_pause();
    void act_btn_stop();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_button_rule();
};

class ViewEditTasks : public QWidget {
    Q_OBJECT
public:
    ViewEditTasks(QWidget* parent, QRect rect);

    // The button acts only with selected tasks that all wait.
    void set_selection(uint32_t count, bool enabled);

    ViewBtnText* btn_edit = nullptr;
    ViewLabel* label_count = nullptr;

signals:
    void ViewEditTask_ClicEdit();

public slots:
    void act_btn_edit();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
