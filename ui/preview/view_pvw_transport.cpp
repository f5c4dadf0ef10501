/*
 * Implements the transport controls of the preview: a bar that shows and picks the current frame,
 * a strip with draggable in and out markers, and a row of buttons with a time display. Pointer and
 * button input does not change the position or the points here; it emits signals, and the setters
 * bring the accepted values back. Bar and strip share pvw_bar_position_at and a 12-pixel inset on
 * both sides, so they line up when they have the same left edge and width. The frame count should
 * be set first, since with a count of 0 a position falls back to 0 and the markers stay hidden.
 */
#include "ui/preview/view_pvw_transport.h"

#include "platform/log.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_time_display.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

// Maps a pointer x to a frame index from 0 to count - 1. The track runs from 12 to width - 12:
// with width 124 and 101 frames, x = 62 gives a = 0.5 and frame 50. Points left of the track give
// 0, points right of it the last frame, so a drag may leave the widget.
uint32_t pvw_bar_position_at(double x, int width, uint32_t count)
{
    if (count == 0)
        return 0;
    const float a = static_cast<float>(x - 12) / static_cast<float>(width - 24);
    // Written as a negated test so that NaN, from 0 / 0 at width 24 and x = 12, also returns 0
    // instead of reaching the integer cast.
    if (!(a > 0))
        return 0;
    const float p = std::round(static_cast<float>(count - 1) * a);
    return static_cast<uint32_t>(std::min<float>(static_cast<float>(count - 1), p));
}

// ---------------------------------------------------------------------------

ViewPvwTaskNavigationBar::ViewPvwTaskNavigationBar(QWidget* parent, QRect rect) : QWidget(parent)
{
    setGeometry(rect);
}

// Pulls the current position back below the new count without emitting a signal, so the owner has
// to update its own position itself.
void ViewPvwTaskNavigationBar::set_frame_count(uint32_t count)
{
    if (count == m_count)
        return;
    m_count = count;
    if (count == 0)
        m_current = 0;
    else if (m_current >= count)
        m_current = count - 1;
    update();
}

// A negative value means that the point is not set.
void ViewPvwTaskNavigationBar::set_in_out(int32_t in_point, int32_t out_point)
{
    m_in = in_point;
    m_out = out_point;
    update();
}

// Does not emit, so an owner may call it in reply to ViewPvwTaskNavigationBar_ClicAtFrame without
// starting a loop.
void ViewPvwTaskNavigationBar::set_current(uint32_t position)
{
    if (m_count == 0) {
        m_current = 0;
        kit::debug_line() << "Duration 0 progress";
        return;
    }
    m_current = std::min(position, m_count - 1);
    update();
}

void ViewPvwTaskNavigationBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width();
    p.fillRect(rect(), QColor(6, 11, 14));
    p.fillRect(QRect(12, 5, W - 24, 8), QColor(23, 29, 35));
    if (m_count > 0 && m_current > 0) {
        // The share is taken of the count, not of count - 1, so the fill ends where the current
        // frame begins: frame 50 of 100 on a 200-pixel track fills 100 pixels.
        const int played = static_cast<int>(static_cast<float>(m_current) / static_cast<float>(m_count) * (W - 24));
        p.fillRect(QRect(12, 5, played, 8), QColor(45, 78, 84));
    }
    if (m_count == 0 || (m_in < 0 && m_out < 0))
        return;
    // The range is half open: an unset in point starts it at 0, and e is one past the out frame,
    // or the count when out is unset. With 100 frames, in 20 and out 59, s = 20 and e = 60, which
    // on a 200-pixel track paints 80 pixels from x = 52. Widening before the + 1 avoids overflow
    // at the largest int32_t.
    const int64_t s = std::max<int32_t>(m_in, 0);
    const int64_t e = m_out >= 0 ? int64_t(m_out) + 1 : int64_t(m_count);
    const float count = static_cast<float>(m_count);
    const float rs = static_cast<float>(s) / count, re = static_cast<float>(e) / count;
    const float rc = static_cast<float>(m_current) / count;
    const float d = static_cast<float>(W - 24);
    auto range = [&](float f0, float f1, QColor c) {
        p.fillRect(QRect(static_cast<int>(d * f0 + 12), 5, static_cast<int>((f1 - f0) * d), 8), c);
    };
    const QColor dark(137, 94, 29), bright(218, 150, 52);
    const int64_t current = m_current;
    // The range is painted over the played fill. It is dark ahead of the current frame and bright
    // behind it, so it is all dark before the in point and all bright once the position is past
    // the end.
    if (current < s) {
        range(rs, re, dark);
    } else if (current <= e) {
        range(rs, re, dark);
        range(rs, std::min(re, rc), bright);
    } else {
        range(rs, re, bright);
    }
}

void ViewPvwTaskNavigationBar::pointer_at(double x)
{
    if (m_count == 0)
        return;
    // m_current stays as it is until the owner calls set_current. Comparing with it keeps a drag
    // within one frame from emitting the same position again.
    const uint32_t position = pvw_bar_position_at(x, width(), m_count);
    if (position != m_current)
        emit ViewPvwTaskNavigationBar_ClicAtFrame(position);
}

void ViewPvwTaskNavigationBar::mousePressEvent(QMouseEvent* event)
{
    pointer_at(event->position().x());
}

void ViewPvwTaskNavigationBar::mouseMoveEvent(QMouseEvent* event)
{
    // With mouse tracking on, moves also arrive with no button held; those must not seek.
    if (event->buttons() != Qt::NoButton)
        pointer_at(event->position().x());
}

// ---------------------------------------------------------------------------

ViewPvwInOutPoint::ViewPvwInOutPoint(QWidget* parent, QRect rect) : QWidget(parent)
{
    setGeometry(rect);
    const int h = rect.height();
    // Square markers as high as the strip. As children of this widget they are deleted with it.
    m_in_marker = new View_SimpleImage(this, QRect(0, 0, h, h), ":/Rsc/RESSOURCES_UI/SET_IN_COLOR.png");
    m_out_marker = new View_SimpleImage(this, QRect(0, 0, h, h), ":/Rsc/RESSOURCES_UI/SET_OUT_COLOR.png");
    m_in_marker->hide();
    m_out_marker->hide();
}

// Moves the markers but does not show or hide them. That is decided in set_points, which has to be
// called again when the count changes to or from 0.
void ViewPvwInOutPoint::set_frame_count(uint32_t count)
{
    m_count = count;
    relayout();
}

void ViewPvwInOutPoint::set_points(int32_t in_point, int32_t out_point)
{
    m_in = in_point;
    m_out = out_point;
    // One set point is enough to show both markers; the unset one then stands at the start or the
    // end of the track.
    const bool visible = m_count > 0 && (m_in >= 0 || m_out >= 0);
    m_in_marker->setVisible(visible);
    m_out_marker->setVisible(visible);
    relayout();
}

void ViewPvwInOutPoint::relayout()
{
    if (m_count == 0)
        return;
    const float d = static_cast<float>(width() - 24);
    const int h = height();
    const float count = static_cast<float>(m_count);
    // A single frame spans the whole track, so the markers go to its two ends whatever the points
    // are.
    const float r_in = m_count == 1 ? 0.0f : static_cast<float>(std::max<int32_t>(m_in, 0)) / count;
    const float last = m_out >= 0 ? static_cast<float>(m_out) : count - 1;
    // The out frame belongs to the range, so its marker stands at the end of that frame, hence the
    // + 1.
    const float r_out = m_count == 1 ? 1.0f : (last + 1) / count;
    // The in marker ends at its point and the out marker begins at its own, so the range between
    // them stays uncovered. With width 224, height 20, 100 frames, in 20 and out 59, they start at
    // 40 - 20 + 12 = 32 and 120 + 12 = 132, which encloses the bar's 52 to 132.
    m_in_marker->setGeometry(static_cast<int>(std::round(d * r_in - h + 12)), 0, h, h);
    m_out_marker->setGeometry(static_cast<int>(std::round(d * r_out + 12)), 0, h, h);
}

// The marker is chosen at the press and kept in m_drag (1 in, 2 out) until the release, so a fast
// drag may leave it. Where the two overlap, the in marker wins.
void ViewPvwInOutPoint::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_drag = 0;
    if (m_count == 0)
        return;
    if (m_in_marker->geometry().contains(p))
        m_drag = 1;
    else if (m_out_marker->geometry().contains(p))
        m_drag = 2;
}

void ViewPvwInOutPoint::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag == 0 || m_count == 0)
        return;
    const int32_t position = static_cast<int32_t>(pvw_bar_position_at(event->position().x(), width(), m_count));
    // Only asks for the new point. The marker moves when the owner answers with set_points, and
    // until then the comparison uses the old value.
    if (m_drag == 1 && position != m_in)
        emit ViewPvwInOutPointDelegate_SetIn(position);
    else if (m_drag == 2 && position != m_out)
        emit ViewPvwInOutPointDelegate_SetOut(position);
}

void ViewPvwInOutPoint::mouseReleaseEvent(QMouseEvent*)
{
    m_drag = 0;
}

void ViewPvwInOutPoint::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Marker positions are fractions of the width, so they have to be computed again.
    relayout();
}

// ---------------------------------------------------------------------------

namespace {

// Stored in a button's senderTag and switched on in ViewBtnImage_Clic. Each tag has to be unique,
// as it is all that tells the buttons apart there.
enum ControlTag : uint32_t {
    Tag_Snapping = 1,
    Tag_Align4 = 2,
    Tag_Snapshot = 3,
    Tag_SetIn = 4,
    Tag_SetOut = 5,
    Tag_Start = 6,
    Tag_Prev = 7,
    Tag_Next = 8,
    Tag_End = 9,
};

const QString kUi = QStringLiteral(":/Rsc/RESSOURCES_UI/");

} // namespace

ViewPvwTaskBottomControls::ViewPvwTaskBottomControls(QWidget* parent, QRect rect) : QWidget(parent)
{
    setGeometry(rect);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QColor(50, 64, 77));
    setPalette(pal);
    // A child widget does not paint its palette's window colour unless this is on.
    setAutoFillBackground(true);

    m_snapshot = add_button({28, 28}, {kUi + "SNAPSHOT.png"}, Tag_Snapshot, QString());
    connect(m_snapshot, &ViewBtnImage::ViewBtnImage_RightClic, this, &ViewPvwTaskBottomControls::ViewBtnImage_RightClic);
    m_set_in = add_button({23, 32}, {kUi + "SET_IN.png"}, Tag_SetIn,
                          "Set in Point / Alt clic : reset in point / Shift clic : Go to in point");
    m_set_out = add_button({23, 32}, {kUi + "SET_OUT.png"}, Tag_SetOut,
                           "Set out Point / Alt clic : reset out point / Shift clic : Go to out point");
    m_time = new ViewEditableTimeSpendTotal(this, QRect(0, 0, 175, 20));
    connect(m_time, &ViewEditableTimeSpendTotal::ViewEditableTimeSpendTotal_NewTimeValue, this,
            &ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_NewTimeValue);
    connect(m_time, &ViewEditableTimeSpendTotal::ViewEditableTimeSpendTotal_NewTimeValueByOffset, this,
            &ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_NewTimeValueByOffset);
    connect(m_time, &ViewEditableTimeSpendTotal::ViewEditableTimeSpendTotal_InvalidNewTime, this,
            &ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_InvalidNewTime);
    m_start = add_button({28, 28}, {kUi + "NAVIGATION_START.png"}, Tag_Start, "Go to start");
    m_prev = add_button({28, 28}, {kUi + "NAVIGATION_PREV_F.png"}, Tag_Prev,
                        "Prev frame / Shift : Go to prev 10 frames / ALt Shift : Go to prev sec");
    m_next = add_button({28, 28}, {kUi + "NAVIGATION_NEXT_F.png"}, Tag_Next,
                        "Next frame / Shift : Go to next 10 frames / ALt Shift : Go to next sec");
    m_end = add_button({28, 28}, {kUi + "NAVIGATION_END.png"}, Tag_End, "Go to end");
    // For both magnet buttons the first image is state 0 and means on, the second is state 1 and
    // means off. The getters and setters below rely on this order.
    m_snapping = add_button({28, 28}, {kUi + "MAGNET", kUi + "MAGNET_OFF"}, Tag_Snapping, QString());
    m_align_4 = add_button({28, 28}, {kUi + "MAGNET_4", kUi + "MAGNET_4_OFF"}, Tag_Align4, QString());
    // Has to come last: the layout reads the sizes of the buttons and the time display, so they
    // must all exist.
    relayout();
}

// Connects the left click of each button to the one handler that sorts them by tag. The right
// click is connected only for the snapshot button, in the constructor.
ViewBtnImage* ViewPvwTaskBottomControls::add_button(QSize size, const QStringList& images, uint32_t tag,
                                                    const QString& tooltip)
{
    auto* b = new ViewBtnImage(this, QRect(QPoint(0, 0), size), images);
    b->senderTag = tag;
    b->set_click_mode(BtnImageClickMode_NextState);
    if (!tooltip.isEmpty())
        b->setToolTip(tooltip);
    connect(b, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewPvwTaskBottomControls::ViewBtnImage_Clic);
    return b;
}

bool ViewPvwTaskBottomControls::is_snapping_on() const
{
    return m_snapping->get_state() == 0;
}

bool ViewPvwTaskBottomControls::is_align_4_on() const
{
    return m_align_4->get_state() == 0;
}

void ViewPvwTaskBottomControls::set_snapping_on(bool on)
{
    m_snapping->set_state(on ? 0 : 1, false);
}

void ViewPvwTaskBottomControls::set_align_4_on(bool on)
{
    m_align_4->set_state(on ? 0 : 1, false);
}

namespace {

constexpr int kControlsGap = 5;

// Width a set of shown children needs: the left group from x = 5 with the
// time display after it, the centre group, the right group against the
// right edge, 5 pixels between neighbours.
int controls_width_needed(std::initializer_list<const QWidget*> left, const QWidget* time, int centre_count,
                          int right_count, int button)
{
    // With the sizes set in the constructor, all controls need 5 + 33 + 28 + 28 for the left
    // group, 180 for the time display, 4 * 33 for the centre and 2 * 33 for the magnets: 472
    // pixels. Each item brings its own gap, so the last one also covers the margin at the right
    // edge.
    int x = kControlsGap;
    for (const QWidget* w : left)
        x += w->width() + kControlsGap;
    if (time)
        x += time->width() + kControlsGap;
    const int step = button + kControlsGap;
    if (centre_count > 0)
        x += centre_count * step;
    return x + right_count * step;
}

} // namespace

int ViewPvwTaskBottomControls::width_for_all() const
{
    return controls_width_needed({m_snapshot, m_set_in, m_set_out}, m_time, 4, 2, m_snapping->width());
}

void ViewPvwTaskBottomControls::relayout()
{
    const int W = width(), H = height();
    const int b = m_snapping->width();
    const int y = (H - b) / 2;
    const int ty = (H - m_time->height()) / 2;

    // Children go, in this order, until the rest fits: the snapshot button,
    // set in and set out, the time display, previous and next, the magnets,
    // go to start and go to end.
    struct Stage {
        int need;
        bool snapshot, set_in_out, time, prev_next, magnets, start_end;
    };
    // Needs fall from row to row, so the first row that fits shows the most. With the
    // constructor's sizes they are 472, 439, 383, 203, 137, 71 and 0; a bar 400 wide takes the
    // third row and loses the snapshot, set in and set out buttons. A new row has to keep this
    // order, and its flags must match the widths it adds up.
    const Stage stages[] = {
        {width_for_all(), true, true, true, true, true, true},
        {controls_width_needed({m_set_in, m_set_out}, m_time, 4, 2, b), false, true, true, true, true, true},
        {controls_width_needed({}, m_time, 4, 2, b), false, false, true, true, true, true},
        {controls_width_needed({}, nullptr, 4, 2, b), false, false, false, true, true, true},
        {controls_width_needed({}, nullptr, 2, 2, b), false, false, false, false, true, true},
        {controls_width_needed({}, nullptr, 2, 0, b), false, false, false, false, false, true},
        {0, false, false, false, false, false, false},
    };
    const Stage* shown = &stages[std::size(stages) - 1];
    for (const Stage& stage : stages) {
        if (stage.need <= W) {
            shown = &stage;
            break;
        }
    }
    m_snapshot->setVisible(shown->snapshot);
    m_set_in->setVisible(shown->set_in_out);
    m_set_out->setVisible(shown->set_in_out);
    m_time->setVisible(shown->time);
    m_prev->setVisible(shown->prev_next);
    m_next->setVisible(shown->prev_next);
    m_snapping->setVisible(shown->magnets);
    m_align_4->setVisible(shown->magnets);
    m_start->setVisible(shown->start_end);
    m_end->setVisible(shown->start_end);

    int x = kControlsGap;
    for (QWidget* w : {static_cast<QWidget*>(m_snapshot), static_cast<QWidget*>(m_set_in),
                       static_cast<QWidget*>(m_set_out)}) {
        // isVisibleTo tells whether the child would show once the bar does. isVisible would be
        // false for all children while the bar itself is hidden, as it is during construction.
        if (w->isVisibleTo(this)) {
            w->setGeometry(x, y, w->width(), w->height());
            x += w->width() + kControlsGap;
        }
    }
    m_time->setGeometry(x, ty, m_time->width(), m_time->height());
    m_time->update_geometry();
    // x still lies where the time display would begin, so a hidden one takes no room from the
    // centre group.
    const int left_end = shown->time ? x + m_time->width() + kControlsGap : x;

    // Placed from the right edge inwards, so the 4-pixel magnet is the outermost and the snapping
    // one sits to its left.
    int rx = W;
    for (QWidget* w : {static_cast<QWidget*>(m_align_4), static_cast<QWidget*>(m_snapping)}) {
        if (w->isVisibleTo(this)) {
            rx -= b + kControlsGap;
            w->setGeometry(rx, y, b, b);
        }
    }

    // The centre group is centred on the bar, moved aside when that would
    // cover the time display or the magnets.
    QWidget* centre[] = {m_start, m_prev, m_next, m_end};
    int g = 0;
    for (QWidget* w : centre)
        g += w->isVisibleTo(this) ? 1 : 0;
    // Without centre buttons this is -5, which does no harm because the loop below then places
    // nothing.
    const int centre_width = g * (b + kControlsGap) - kControlsGap;
    int cx = (W - centre_width) / 2;
    // The right limit is applied before the left one, so the left group wins if both bind. At the
    // full width of 472 the centred start is 172, the right limit allows up to 274, and the left
    // group ends at 274, so the buttons fill the gap exactly.
    cx = std::min(cx, rx - kControlsGap - centre_width);
    cx = std::max(cx, left_end);
    for (QWidget* w : centre) {
        if (w->isVisibleTo(this)) {
            w->setGeometry(cx, y, b, b);
            cx += b + kControlsGap;
        }
    }
}

void ViewPvwTaskBottomControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ViewPvwTaskBottomControls::ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags)
{
    const bool shift = flags.testFlag(Qt::ShiftModifier);
    const bool alt = flags.testFlag(Qt::AltModifier);
    switch (senderTag) {
    case Tag_Snapping: emit ViewPvwTaskBottomControls_ClicSnapBtn(); break;
    case Tag_Align4: emit ViewPvwTaskBottomControls_ClicAlign4Btn(); break;
    case Tag_Snapshot: emit ViewPvwTaskBottomControls_ClicSnapshot(); break;
    case Tag_SetIn:
        // Alt is tested first, so Alt with Shift resets the point and does not go to it.
        if (alt)
            emit ViewPvwTaskBottomControls_ClicResetIn();
        else if (shift)
            emit ViewPvwTaskBottomControls_ClicGoToIn();
        else
            emit ViewPvwTaskBottomControls_ClicSetIn();
        break;
    case Tag_SetOut:
        if (alt)
            emit ViewPvwTaskBottomControls_ClicResetOut();
        else if (shift)
            emit ViewPvwTaskBottomControls_ClicGoToOut();
        else
            emit ViewPvwTaskBottomControls_ClicSetOut();
        break;
    case Tag_Start: emit ViewPvwTaskBottomControls_ClicStart(); break;
    case Tag_Prev:
        // The pair has to be tested before Shift alone, or the one-second step could not be
        // reached. Alt alone moves by a single frame.
        if (shift && alt)
            emit ViewPvwTaskBottomControls_ClicPrevSecond();
        else if (shift)
            emit ViewPvwTaskBottomControls_ClicPrev10Frames();
        else
            emit ViewPvwTaskBottomControls_ClicPrevFrame();
        break;
    case Tag_Next:
        if (shift && alt)
            emit ViewPvwTaskBottomControls_ClicNextSecond();
        else if (shift)
            emit ViewPvwTaskBottomControls_ClicNext10Frames();
        else
            emit ViewPvwTaskBottomControls_ClicNextFrame();
        break;
    case Tag_End: emit ViewPvwTaskBottomControls_ClicEnd(); break;
    default: platform::log_debug("Unknwon sender tag view btn controls : %lu\n", static_cast<unsigned long>(senderTag)); break;
    }
}

void ViewPvwTaskBottomControls::ViewBtnImage_RightClic(uint32_t senderTag, QMouseEvent* event)
{
    if (senderTag != Tag_Snapshot || !event)
        return;
    QMenu menu("Snapshot Context menu", this);
    QAction* action = menu.addAction("Snapshot parameters...");
    connect(action, &QAction::triggered, this, &ViewPvwTaskBottomControls::ViewPvwTaskBottomControls_ShowSnapshotParams);
    // exec returns only when the menu has closed, so the menu can live on the stack and the action
    // is triggered while both still exist.
    menu.exec(event->globalPosition().toPoint());
}

// This handler and the two after it pass the time display's signals on unchanged, so that owners
// connect to this widget and not to its child.
void ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_NewTimeValue(uint32_t nFrame)
{
    emit ViewPvwTaskBottomControls_NewTimeValue(nFrame);
}

void ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t nFrameOffset)
{
    emit ViewPvwTaskBottomControls_NewTimeValueByOffset(nFrameOffset);
}

void ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_InvalidNewTime()
{
    emit ViewPvwTaskBottomControls_InvalidNewTime();
}
