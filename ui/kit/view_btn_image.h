#pragma once
// Picture button: one image per state, a bounce on press and a cross-fade
// when it steps to another state.

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QParallelAnimationGroup;

// What a press of an enabled button does.
enum BtnImageClickMode : int {
    BtnImageClickMode_NextState = 0, // bounce and step to the next state
    BtnImageClickMode_PressScale = 1, // short press-scale, no state change
    BtnImageClickMode_Bounce = 2,     // bounce, the owner sets the state
};

class ViewBtnImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double animscale READ get_animscale WRITE set_animscale NOTIFY anim_scale_changed)
    Q_PROPERTY(double fade_image READ get_fade_image WRITE set_fade_image NOTIFY fade_image_changed)
public:
    explicit ViewBtnImage(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10),
                          const QString& image_path = QString());
    ViewBtnImage(QWidget* parent, QRect rect, const QStringList& image_paths);
    ~ViewBtnImage() override;

    void set_state(uint32_t index, bool animate = true);
    void set_next_state(bool animate = true);
    uint32_t get_state() const { return state_; }
    uint32_t get_state_count() const { return state_count_; }
    void set_click_mode(int mode) { click_mode_ = mode; }
    void set_enabled(bool enabled);
    void enable();
    void disable();
    bool is_enabled() const { return enabled_; }
    void set_multiple_values() { multiple_values_ = true; }
    bool is_multiple_values() const { return multiple_values_; }

    double get_animscale() const { return animscale_; }
    void set_animscale(double scale);
    double get_fade_image() const { return fade_image_; }
    void set_fade_image(double fade);

    uint32_t senderTag = 0;

signals:
    void ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewBtnImage_RightClic(uint32_t senderTag, QMouseEvent* event);
    // Declared for the properties; never emitted.
    void anim_scale_changed(double);
    void fade_image_changed(double);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void advance_state();
    // The pointing-hand override cursor: pushed at most once by this button,
    // and popped only when this button pushed it.
    void push_hand_cursor();
    void pop_hand_cursor();

    double animscale_ = 1.0;
    double fade_image_ = 1.0;
    int click_mode_ = BtnImageClickMode_NextState;
    bool enabled_ = true;
    uint32_t state_ = 0;
    uint32_t state_count_ = 1;
    QList<QPixmap> pixmaps_;
    // Animation groups are children of the button, so a button deleted in the
    // middle of an animation takes its running animations with it.
    QParallelAnimationGroup* press_group_ = nullptr;
    QParallelAnimationGroup* fade_group_ = nullptr;
    bool multiple_values_ = false;
    bool cursor_pushed_ = false;
};
