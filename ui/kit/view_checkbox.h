#pragma once
// Animated on/off switch with an optional label and a "multiple values" state.
// It takes the keyboard focus on a click and by Tab while it is enabled, so
// that Tab goes on from it to the control after it; Space toggles it as a
// click does. Focus given by the keyboard is drawn as a ring round the track.

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class ViewLabel;

class ViewCheckbox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal anim_state READ get_anim_state WRITE set_anim_state)
public:
    explicit ViewCheckbox(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10), const QString& text = QString(),
                          int label_offset = 0, int color_variant = 0);

    bool is_checked() const { return checked_; }
    bool is_multiple_values() const { return multiple_values_; }
    void set_checked(bool checked);
    void set_multiple_values();
    void refresh_state();
    void set_enabled(bool enabled);
    void enable() { set_enabled(true); }
    void disable() { set_enabled(false); }
    void set_enabled_flag(bool enabled) { enabled_ = enabled; }
    bool is_enabled() const { return enabled_; }
    void update_label_geometry();
    ViewLabel* label() const { return label_; }

    qreal get_anim_state() const { return anim_state_; }
    void set_anim_state(qreal state);

    uint32_t senderTag = 0;

signals:
    void act_mouse_clic();
    void ViewCheckboxDelegate(uint32_t senderTag);

public slots:
    void ViewLabel_Clic();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void toggle();

    qreal anim_state_ = 0.0;
    int label_offset_ = 0;
    bool enabled_ = true;
    bool checked_ = false;
    bool multiple_values_ = false;
    bool keyboard_focus_ = false;
    ViewLabel* label_ = nullptr;
    QPixmap enabled_track_;
    QPixmap disabled_track_;
};
