#pragma once
// Transport controls under the preview: the navigation bar (position,
// played part and in/out range, clicked or dragged), the in/out marker strip
// and the bar of buttons with the editable time display. None of them
// changes the task: each turns input into signals and shows what its owner
// last gave it.

#include <QRect>
#include <QWidget>

#include <cstdint>

class QMouseEvent;
class View_SimpleImage;
class ViewBtnImage;
class ViewEditableTimeSpendTotal;

// Position under a pointer x of a bar of width `width` with 12-pixel
// margins, for `count` positions.
uint32_t pvw_bar_position_at(double x, int width, uint32_t count);

class ViewPvwTaskNavigationBar : public QWidget {
    Q_OBJECT
public:
    ViewPvwTaskNavigationBar(QWidget* parent, QRect rect);

    void set_frame_count(uint32_t count);
    void set_in_out(int32_t in_point, int32_t out_point);
    void set_current(uint32_t position);
    uint32_t frame_count() const { return m_count; }
    uint32_t current() const { return m_current; }

signals:
    void ViewPvwTaskNavigationBar_ClicAtFrame(uint32_t nFrameNum);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pointer_at(double x);

    uint32_t m_count = 0;
    uint32_t m_current = 0;
    int32_t m_in = -1;
    int32_t m_out = -1;
};

class ViewPvwInOutPoint : public QWidget {
    Q_OBJECT
public:
    ViewPvwInOutPoint(QWidget* parent, QRect rect);

    void set_frame_count(uint32_t count);
    void set_points(int32_t in_point, int32_t out_point);
    void relayout();
    View_SimpleImage* in_marker() const { return m_in_marker; }
    View_SimpleImage* out_marker() const { return m_out_marker; }

signals:
    void ViewPvwInOutPointDelegate_SetIn(int32_t nPoint);
    void ViewPvwInOutPointDelegate_SetOut(int32_t nPoint);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_drag = 0; // 0 none, 1 in marker, 2 out marker
    View_SimpleImage* m_in_marker;
    View_SimpleImage* m_out_marker;
    int32_t m_in = -1;
    int32_t m_out = -1;
    uint32_t m_count = 0;
};

class ViewPvwTaskBottomControls : public QWidget {
    Q_OBJECT
public:
    ViewPvwTaskBottomControls(QWidget* parent, QRect rect);

    void relayout();
    // Width from which every control shows; narrower bars drop the
    // snapshot button first, then set in and out, the time display,
    // previous and next, the magnets, go to start and end.
    int width_for_all() const;
    bool is_snapping_on() const;
    bool is_align_4_on() const;
    void set_snapping_on(bool on);
    void set_align_4_on(bool on);
    ViewEditableTimeSpendTotal* time_display() const { return m_time; }

    ViewBtnImage* snapshot_button() const { return m_snapshot; }
    ViewBtnImage* set_in_button() const { return m_set_in; }
    ViewBtnImage* set_out_button() const { return m_set_out; }
    ViewBtnImage* start_button() const { return m_start; }
    ViewBtnImage* prev_button() const { return m_prev; }
    ViewBtnImage* next_button() const { return m_next; }
    ViewBtnImage* end_button() const { return m_end; }
    ViewBtnImage* snapping_button() const { return m_snapping; }
    ViewBtnImage* align_4_button() const { return m_align_4; }

signals:
    void ViewPvwTaskBottomControls_ClicSnapBtn();
    void ViewPvwTaskBottomControls_ClicAlign4Btn();
    void ViewPvwTaskBottomControls_ClicSnapshot();
    void ViewPvwTaskBottomControls_ShowSnapshotParams();
    void ViewPvwTaskBottomControls_ClicStart();
    void ViewPvwTaskBottomControls_ClicGoToIn();
    void ViewPvwTaskBottomControls_ClicPrevFrame();
    void ViewPvwTaskBottomControls_ClicPrev10Frames();
    void ViewPvwTaskBottomControls_ClicPrevSecond();
    void ViewPvwTaskBottomControls_ClicNextFrame();
    void ViewPvwTaskBottomControls_ClicNext10Frames();
    void ViewPvwTaskBottomControls_ClicNextSecond();
    void ViewPvwTaskBottomControls_ClicEnd();
    void ViewPvwTaskBottomControls_ClicGoToOut();
    void ViewPvwTaskBottomControls_ClicSetIn();
    void ViewPvwTaskBottomControls_ClicSetOut();
    void ViewPvwTaskBottomControls_ClicResetIn();
    void ViewPvwTaskBottomControls_ClicResetOut();
    void ViewPvwTaskBottomControls_NewTimeValue(uint32_t nFrame);
    void ViewPvwTaskBottomControls_NewTimeValueByOffset(int64_t nFrameOffset);
    void ViewPvwTaskBottomControls_InvalidNewTime();

public slots:
    void ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewBtnImage_RightClic(uint32_t senderTag, QMouseEvent* event);
    void ViewEditableTimeSpendTotal_NewTimeValue(uint32_t nFrame);
    void ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t nFrameOffset);
    void ViewEditableTimeSpendTotal_InvalidNewTime();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ViewBtnImage* add_button(QSize size, const QStringList& images, uint32_t tag, const QString& tooltip);

    ViewBtnImage* m_snapshot;
    ViewBtnImage* m_set_in;
    ViewBtnImage* m_set_out;
    ViewEditableTimeSpendTotal* m_time;
    ViewBtnImage* m_start;
    ViewBtnImage* m_prev;
    ViewBtnImage* m_next;
    ViewBtnImage* m_end;
    ViewBtnImage* m_snapping;
    ViewBtnImage* m_align_4;
};
