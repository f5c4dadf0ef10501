#pragma once
// A picture scaled to fit the view with its aspect ratio kept, centred.

#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class QPixmap;

class View_SimpleImage : public QWidget {
    Q_OBJECT
public:
    explicit View_SimpleImage(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10),
                              const QString& image_path = QString());
    ~View_SimpleImage() override;

    // Replaces the picture (resource or file). An empty path clears it and
    // succeeds; a picture that cannot be loaded is logged and gives false.
    bool set_image(const QString& path);
    bool has_image() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool load(const QString& path);

    std::unique_ptr<QPixmap> image_;
};
