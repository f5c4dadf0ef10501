/*
 * Extends QLineEdit with a stored selection, a dimmed disabled state and signals for clicks and
 * ended edits, each carrying senderTag so that one slot can serve several fields.
 */
#pragma once
// One-line text field that ends its edit on focus loss and remembers the
// selection it had then.

#include <QLineEdit>
#include <QRect>

#include <cstdint>

class ViewTextEntry : public QLineEdit {
    Q_OBJECT
public:
    explicit ViewTextEntry(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    void set_text(const QString& text);
    void insert_text(const QString& text);
    void restore_selection();
    bool is_cursor_at_end() const { return cursorPosition() == text().length(); }
    // Use this instead of setEnabled, which would leave enabled_ and the opacity behind.
    void set_enabled(bool enabled);
    void enable() { set_enabled(true); }
    void disable() { set_enabled(false); }
    bool is_enabled() const { return enabled_; }
    void focus_entry();
    void clear_focus();
    void set_align_center();

    // -1 when nothing was selected at the last focus loss, or when the text was set or inserted
    // since.
    int saved_selection_start() const { return saved_start_; }
    int saved_selection_length() const { return saved_length_; }

    uint32_t senderTag = 0;

signals:
    // Both end signals go out on each focus loss, this one first.
    void end_text_edit(uint32_t tag_view);
    void ViewTextEntry_EndEdit(uint32_t senderTag);
    void ViewTextEntry_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int saved_start_ = -1;
    int saved_length_ = 0;
    bool enabled_ = true;
};
