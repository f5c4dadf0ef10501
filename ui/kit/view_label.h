/*
 * Declares a QLabel that can shorten its text to fit and that reports left and right presses
 * together with its owner-set senderTag. Text should go through set_text() rather than QLabel's
 * setText(), because resizing restores the stored full text when eliding is on.
 */
#pragma once
// The toolkit's text label, with its fifteen label types (font, size, colour).

#include <QLabel>
#include <QRect>
#include <QString>

#include <cstdint>

class QMouseEvent;

// Label types 0 to 14; see ViewLabel's constructor for their look.
using ViewLabelType = uint32_t;

class ViewLabel : public QLabel {
    Q_OBJECT
public:
    explicit ViewLabel(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10), const QString& text = QString(),
                       ViewLabelType type = 4);

    void set_text(const QString& text);
    void set_align_center();
    void set_align_right();
    void set_elide_right();
    void set_elide_middle();
    void set_enabled(bool enabled);
    void enable() { set_enabled(true); }
    void disable() { set_enabled(false); }
    bool is_enabled() const { return enabled_; }

    uint32_t senderTag = 0;

signals:
    void ViewLabel_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    // The event is valid only while the signal is being delivered, so a slot must not keep the
    // pointer.
    void ViewLabel_RightClic(uint32_t senderTag, const QMouseEvent* event);
    void act_mouse_right_clic();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_text();

    Qt::TextElideMode elide_mode_ = Qt::ElideNone;
    QString full_text_;
    bool enabled_ = true;
};
