/*
 * Shows a position and a duration in a choice of four formats and turns a typed time into a
 * request to move. The owner feeds in the rate, the timecode start and the frame counts; the
 * labels are rebuilt by the frame setters and by a change of mode. A click on the elapsed label
 * opens the editor in its place, and the end of that edit emits a new time, an offset or an error
 * without moving the position itself. The second widget is an entry that rewrites its own text as
 * a timecode when its edit ends.
 */
#include "ui/kit/view_time_display.h"

#include "settings/timecode_text.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_label.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

namespace {
constexpr uint32_t kTagElapsed = 1;
constexpr uint32_t kTagTotal = 2;
// Listed by mode number: the menu uses the place in this array as the mode to set.
const char* const kModeTexts[] = {"HH:MM:SS:FF", "Timecode", "HH:MM:SS.Mill", "Frames"};

TimeDisplayMode mode_of(int value)
{
    // mode_ may hold any number; what is not 1, 2 or 3 counts as running time, so 9 and -1 display
    // the same way.
    return value >= 1 && value <= 3 ? value : TimeDisplayMode_RunningTime;
}
} // namespace

TimeTextSign split_time_sign(const QString& text)
{
    TimeTextSign out;
    if (text.isEmpty())
        return out;
    // The sign counts wherever it stands, and plus wins over minus. From +00:00:02:00 come the
    // sign + and the body 00:00:02:00, which is what parse_timecode gets.
    if (text.contains('+'))
        out.sign = QStringLiteral("+");
    else if (text.contains('-'))
        out.sign = QStringLiteral("-");
    out.body = text;
    out.body.remove('+');
    out.body.remove('-');
    return out;
}

// ---------------------------------------------------------------------------
// Position and duration display

ViewEditableTimeSpendTotal::ViewEditableTimeSpendTotal(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
    label_elapsed = new ViewLabel(this, QRect(0, 0, 85, 20), QString(), 3);
    label_elapsed->senderTag = kTagElapsed;
    label_elapsed->setToolTip("Time elapsed");
    label_elapsed->set_align_right();
    label_total = new ViewLabel(this, QRect(0, 0, 95, 20), QString(), 3);
    label_total->senderTag = kTagTotal;
    label_total->setToolTip("Total time");
    for (ViewLabel* label : {label_elapsed, label_total}) {
        connect(label, &ViewLabel::ViewLabel_Clic, this, &ViewEditableTimeSpendTotal::ViewLabel_Clic);
        connect(label, &ViewLabel::ViewLabel_RightClic, this, &ViewEditableTimeSpendTotal::ViewLabel_RightClic);
    }
    editor = new ViewTextEntry(this, QRect(0, 0, 85, 20));
    editor->hide();
    connect(editor, &ViewTextEntry::ViewTextEntry_Clic, this, &ViewEditableTimeSpendTotal::ViewTextEntry_Clic);
    connect(editor, &ViewTextEntry::ViewTextEntry_EndEdit, this, &ViewEditableTimeSpendTotal::ViewTextEntry_EndEdit);
    update_geometry();
}

ViewEditableTimeSpendTotal::~ViewEditableTimeSpendTotal()
{
    // The editor loses the focus while the children are torn down.
    disconnect(editor, nullptr, this, nullptr);
}

void ViewEditableTimeSpendTotal::update_geometry()
{
    const int w = width() / 2;
    const int h = height();
    label_elapsed->setGeometry(0, 0, w - 5, h);
    label_total->setGeometry(w - 5, 0, w + 5, h);
    editor->setGeometry(0, 0, w - 5, h);
}

void ViewEditableTimeSpendTotal::set_frame_rate(uint64_t rate)
{
    // The numerator is in the low 32 bits and the denominator in the high ones: 30000 low and 1001
    // high make about 29.97. The labels are not rewritten here, so the rate is best set before the
    // frame counts.
    rate_num_ = uint32_t(rate & 0xffffffffu);
    rate_den_ = uint32_t(rate >> 32);
    // A zero denominator is no rate; the timecode rules treat 0 as unusable.
    rate_ = rate_den_ == 0 ? 0.f : float(double(rate_num_) / double(rate_den_));
}

void ViewEditableTimeSpendTotal::set_timecode_start(int32_t start, bool drop)
{
    timecode_start_ = start;
    drop_frame_ = drop;
}

void ViewEditableTimeSpendTotal::set_total_frames(uint32_t total)
{
    total_ = total;
    has_value_ = true;
    label_total->set_text(total_text(total_));
}

void ViewEditableTimeSpendTotal::set_current_frame(uint32_t position)
{
    position_ = position;
    has_value_ = true;
    label_elapsed->set_text(position_text(position_));
}

void ViewEditableTimeSpendTotal::set_time_mode(int mode)
{
    mode_ = mode;
    rewrite_labels();
}

void ViewEditableTimeSpendTotal::rewrite_labels()
{
    // Until a frame count arrives the labels stay empty, and a click opens no editor either.
    if (!has_value_)
        return;
    label_total->set_text(total_text(total_));
    label_elapsed->set_text(position_text(position_));
}

QString ViewEditableTimeSpendTotal::position_text(uint32_t position) const
{
    switch (mode_of(mode_)) {
    case TimeDisplayMode_Timecode: {
        // Only this format uses the timecode start and the exact fraction; the others work from
        // the count and the float rate, or from the count alone.
        const TimecodeFields tc = position_to_timecode(position, timecode_start_, rate_num_, rate_den_, drop_frame_);
        return format_timecode(tc.hours, tc.minutes, tc.seconds, tc.frames, drop_frame_);
    }
    case TimeDisplayMode_Milliseconds:
        return format_time_ms_from_frames(position, rate_);
    case TimeDisplayMode_Frames:
        return QString::number(position);
    default:
        return format_timecode_from_frames(position, rate_);
    }
}

QString ViewEditableTimeSpendTotal::total_text(uint32_t total) const
{
    // A duration is a running time, never a drop-frame timecode.
    switch (mode_of(mode_)) {
    case TimeDisplayMode_Milliseconds:
        return QStringLiteral("/ %1").arg(format_time_ms_from_frames(total, rate_));
    case TimeDisplayMode_Frames:
        return QStringLiteral("/ %1").arg(total);
    default:
        return QStringLiteral("/ %1").arg(format_timecode_from_frames(total, rate_));
    }
}

void ViewEditableTimeSpendTotal::ViewLabel_Clic(uint32_t tag, Qt::KeyboardModifiers flags)
{
    if (tag != kTagElapsed && tag != kTagTotal)
        return;
    if (flags & Qt::ControlModifier) {
        // Control and a click on either label steps to the next mode, and Frames wraps round to
        // running time.
        mode_ = mode_of(mode_) == TimeDisplayMode_Frames ? TimeDisplayMode_RunningTime : mode_of(mode_) + 1;
        rewrite_labels();
        return;
    }
    if (tag != kTagElapsed || !has_value_)
        return;
    label_elapsed->hide();
    editor->set_text(label_elapsed->text());
    // Shown before the focus call because a hidden widget cannot take the focus at once; with all
    // the text selected, the first character typed replaces it.
    editor->show();
    editor->focus_entry();
    editor->selectAll();
}

void ViewEditableTimeSpendTotal::ViewLabel_RightClic(uint32_t, const QMouseEvent* event)
{
    if (context_menu)
        context_menu->deleteLater();
    context_menu = new QMenu("Context menu Time", this);
    context_menu->setAttribute(Qt::WA_DeleteOnClose);
    const int current = mode_of(mode_);
    for (uint32_t i = 0; i < 4; ++i) {
        QAction* action = context_menu->addAction(kModeTexts[i]);
        if (int(i) == current) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        connect(action, &QAction::triggered, this, [this, i] { act_context_menu_time_mode(i); });
    }
    connect(context_menu, &QObject::destroyed, this, [this, menu = context_menu] {
        // A replaced menu dies only after the new one is stored, so its destroyed signal must not
        // clear the pointer to the new one.
        if (context_menu == menu)
            context_menu = nullptr;
    });
    const QPointF g = event->globalPosition();
    context_menu->popup(QPoint(qRound(g.x()), qRound(g.y())));
}

void ViewEditableTimeSpendTotal::act_context_menu_time_mode(uint32_t tag)
{
    set_time_mode(tag >= 1 && tag <= 3 ? int(tag) : TimeDisplayMode_RunningTime);
}

void ViewEditableTimeSpendTotal::ViewTextEntry_Clic(uint32_t, Qt::KeyboardModifiers) {}

void ViewEditableTimeSpendTotal::ViewTextEntry_EndEdit(uint32_t)
{
    const TimeTextSign typed = split_time_sign(editor->text());
    // The label returns with its old text, whatever was typed; a new position shows once the owner
    // calls set_current_frame.
    label_elapsed->show();
    editor->hide();
    editor->clear_focus();

    uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool drop_mark = false;
    if (!parse_timecode(typed.body, hours, minutes, seconds, frames, drop_mark)) {
        kit::debug_line().noquote() << "Fail to parse Str TC : '" + typed.body + "%'";
        emit ViewEditableTimeSpendTotal_InvalidNewTime();
        return;
    }
    // The typed text is a running count: the source's timecode start is not
    // taken off, and the display's own drop-frame counting applies.
    const uint32_t count = timecode_to_frame_count(hours, minutes, seconds, frames, rate_num_, rate_den_, drop_frame_);
    // A count of 50 goes out as the new time, or with a sign as the offset 50 or -50. It is
    // widened before the minus, since negating the unsigned count would give 4294967246.
    if (typed.sign.isEmpty())
        emit ViewEditableTimeSpendTotal_NewTimeValue(count);
    else if (typed.sign == QLatin1String("+"))
        emit ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t(count));
    else
        emit ViewEditableTimeSpendTotal_NewTimeValueByOffset(-int64_t(count));
}

// ---------------------------------------------------------------------------
// Timecode entry

ViewEntryTimecode::ViewEntryTimecode(QWidget* parent, QRect rect)
    : ViewTextEntry(parent, rect)
{
    set_text(QString());
    clear_focus();
    set_text(QStringLiteral("00:00:00:00"));
    // Connected in the constructor, so this slot runs before any end_text_edit listener an owner
    // connects later, and such a listener reads the corrected text.
    connect(this, &ViewTextEntry::end_text_edit, this, &ViewEntryTimecode::end_text_edit);
}

void ViewEntryTimecode::end_text_edit(uint32_t)
{
    uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool drop = false;
    // A text that parses is written back in the standard form with its drop-frame mark passed on;
    // anything else becomes zero.
    if (parse_timecode(text(), hours, minutes, seconds, frames, drop))
        set_text(format_timecode(hours, minutes, seconds, frames, drop));
    else
        set_text(QStringLiteral("00:00:00:00"));
    clear_focus();
}
