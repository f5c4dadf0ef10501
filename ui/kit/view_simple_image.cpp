/*
 * Loads a picture from a path and paints it centred, scaled to fit the widget with its proportions
 * kept. The pixmap stays at its original size and is scaled anew at each paint, so a resize needs
 * no extra work. load leaves the repaint to its callers.
 */
#include "ui/kit/view_simple_image.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_look.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>

View_SimpleImage::View_SimpleImage(QWidget* parent, QRect rect, const QString& image_path)
    : QWidget(parent)
{
    init_ui_resources();
    setGeometry(rect);
    if (!image_path.isEmpty())
        load(image_path);
    update();
}

View_SimpleImage::~View_SimpleImage() = default;

bool View_SimpleImage::load(const QString& path)
{
    // A failed load leaves a null pixmap behind, which is why has_image tests more than the
    // pointer.
    image_ = std::make_unique<QPixmap>(path);
    if (image_->isNull()) {
        kit::debug_line().noquote() << "Can't load View Image : '" + path + "'";
        return false;
    }
    return true;
}

bool View_SimpleImage::set_image(const QString& path)
{
    image_.reset();
    // An empty path clears the picture and counts as success.
    const bool ok = path.isEmpty() || load(path);
    update();
    return ok;
}

bool View_SimpleImage::has_image() const
{
    return image_ && !image_->isNull();
}

void View_SimpleImage::paintEvent(QPaintEvent*)
{
    if (!has_image())
        return;
    const int view_w = width();
    const int view_h = height();
    const int img_w = image_->width();
    const int img_h = image_->height();
    // Fit the width first; when that is too high, fit the height.
    QSize target(view_w, int(int64_t(img_h) * view_w / img_w));
    // A 400 x 300 picture in a 200 x 100 view first gives 200 x 150, which is too high, so it
    // becomes 133 x 100.
    if (target.height() > view_h)
        target = QSize(int(int64_t(view_h) * img_w / img_h), view_h);
    // Integer division can reach 0: a 1000 x 2 picture in a view 100 px wide gets height 0 and is
    // not drawn.
    if (target.isEmpty())
        return;
    const QPixmap scaled = image_->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred as (view - picture) / 2: the style's own centring of the whole
    // view rectangle rounds the other way for odd differences.
    const QRect target_rect(QPoint((view_w - target.width()) / 2, (view_h - target.height()) / 2), target);
    style()->drawItemPixmap(&p, target_rect, Qt::AlignCenter, scaled);
}
