#pragma once
// The preview's position and duration display, which the user can switch
// between time formats and type a position or an offset into, and a text
// entry that rewrites what was typed as a well-formed timecode.

#include "ui/kit/view_text_entry.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class QMenu;
class QMouseEvent;
class ViewLabel;

// How positions and durations are written; stored as "pvw_timemode".
using TimeDisplayMode = int;
enum : TimeDisplayMode {
    TimeDisplayMode_RunningTime = 0, // HH:MM:SS:FF
    TimeDisplayMode_Timecode = 1,    // the source's timecode
    TimeDisplayMode_Milliseconds = 2, // HH:MM:SS.Mill
    TimeDisplayMode_Frames = 3,
};

// A typed position split into its sign ("+", "-" or empty) and its body
// without any sign character.
struct TimeTextSign {
    QString sign;
    QString body;
};
TimeTextSign split_time_sign(const QString& text);

class ViewEditableTimeSpendTotal : public QWidget {
    Q_OBJECT
public:
    explicit ViewEditableTimeSpendTotal(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));
    ~ViewEditableTimeSpendTotal() override;

    // Numerator in the low 32 bits, denominator in the high 32 bits.
    void set_frame_rate(uint64_t rate);
    void set_timecode_start(int32_t start, bool drop);
    void set_total_frames(uint32_t total);
    void set_current_frame(uint32_t position);
    void set_time_mode(int mode);
    TimeDisplayMode get_time_mode() const { return mode_; }
    bool has_value() const { return has_value_; }
    void update_geometry();

    // Text of a position and of the total in the current mode.
    QString position_text(uint32_t position) const;
    QString total_text(uint32_t total) const;

    uint32_t senderTag = 0;
    ViewLabel* label_elapsed = nullptr;
    ViewLabel* label_total = nullptr;
    ViewTextEntry* editor = nullptr;
    QMenu* context_menu = nullptr; // the open mode menu, if any

signals:
    void ViewEditableTimeSpendTotal_NewTimeValue(uint32_t nFrame);
    void ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t nFrameOffset);
    void ViewEditableTimeSpendTotal_InvalidNewTime();

public slots:
    void ViewLabel_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewLabel_RightClic(uint32_t senderTag, const QMouseEvent* event);
    void act_context_menu_time_mode(uint32_t tag);
    void ViewTextEntry_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewTextEntry_EndEdit(uint32_t senderTag);

private:
    void rewrite_labels();

    TimeDisplayMode mode_ = TimeDisplayMode_RunningTime;
    float rate_ = 25.f;
    uint32_t rate_num_ = 25;
    uint32_t rate_den_ = 1;
    uint32_t total_ = 0;
    uint32_t position_ = 0;
    int32_t timecode_start_ = 0;
    bool drop_frame_ = false;
    bool has_value_ = false;
};

class ViewEntryTimecode : public ViewTextEntry {
    Q_OBJECT
public:
    explicit ViewEntryTimecode(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

public slots:
    // Rewrites the text as a timecode, "00:00:00:00" when unreadable.
    void end_text_edit(uint32_t tag_view);
};
