/*
 * Declares widgets whose setters hold the state and leave drawing to Qt's paint cycle. The task
 * bar drives a child label and a child bar from one percentage, while its colour calls touch only
 * the bar. The text view reduces a plain text edit to lists of lines and reports key releases with
 * a tag, which lets an owner tell several views apart.
 */
#pragma once
// Thin rounded progress bar, the task progress bar with its percentage, and
// the toolkit's multi-line text view.

#include <QBrush>
#include <QPlainTextEdit>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class ViewLabel;

class ViewProgress : public QWidget {
    Q_OBJECT
public:
    explicit ViewProgress(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    void set_fill_color(const QColor& color);
    // The filled fraction, stored as given (not clamped).
    void set_progress(float progress);
    float get_progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush track_brush_;
    QBrush fill_brush_;
    // Share of the width: 0.25 fills 50 px of a 200 px bar.
    float progress_ = 0.0f;
};

class ViewTaskProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewTaskProgressBar(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    void set_progress(uint32_t percent);
    void set_color_grey();
    void set_color_warning();
    void set_color_ok();

    // Both children are created in the constructor and deleted by Qt together with this widget.
    ViewLabel* text = nullptr;
    ViewProgress* bar = nullptr;
};

class ViewTextScrollable : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ViewTextScrollable(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    void set_lines(const QStringList& lines);
    void append_lines(const QStringList& lines, bool newline);
    void append_text(const QString& text, bool newline);
    void clear();
    QStringList get_lines() const;
    void set_editable() { set_editable(true); }
    void set_editable(bool editable);
    void scroll_to_top();

    uint32_t senderTag = 0;

signals:
    void ViewTextScrollable_textDidChange(uint32_t senderTag);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void insert_at_end(const QString& text);
};
