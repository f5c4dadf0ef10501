#pragma once
// One message line: a 16 x 16 icon and a text, in info, warning or error style.

#include <QRect>
#include <QString>
#include <QWidget>

class View_SimpleImage;
class ViewLabel;

enum LineInfoKind : int {
    LineInfoKind_None = 0,
    LineInfoKind_Info = 1,
    LineInfoKind_Warning = 2,
    LineInfoKind_Error = 3,
};

class ViewLineInfoWarnError : public QWidget {
    Q_OBJECT
public:
    explicit ViewLineInfoWarnError(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 100, 25));

    // An empty text clears the line.
    void set_info(const QString& text);
    void set_warning(const QString& text);
    void set_error(const QString& text);
    void clear();

    QString get_text() const;
    LineInfoKind get_kind() const { return kind_; }

    View_SimpleImage* icon = nullptr;
    ViewLabel* text = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_line(LineInfoKind kind, const QString& image, const QString& line, const QColor& color);
    void update_geometry();

    LineInfoKind kind_ = LineInfoKind_None;
};
