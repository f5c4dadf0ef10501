/*
 * Every setter ends in show_line(), except an empty info text, which goes to clear(); both end by
 * laying out the line again, because the text's place depends on whether the icon is hidden.
 */
#include "ui/taskeditor/view_line_info.h"

#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_simple_image.h"

ViewLineInfoWarnError::ViewLineInfoWarnError(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    icon = new View_SimpleImage(this, QRect(0, 0, 16, 16));
    text = new ViewLabel(this, QRect(0, 0, 100, 16), QString(), 5);
    // The icon is hidden before the first layout, so an empty line gives the text the full width.
    // The explicit update_geometry() is needed because Qt holds back the resize event of a widget
    // that is not shown yet.
    icon->hide();
    setGeometry(rect);
    update_geometry();
}

void ViewLineInfoWarnError::set_info(const QString& line)
{
    if (line.isEmpty()) {
        clear();
        return;
    }
    show_line(LineInfoKind_Info, ":/Rsc/RESSOURCES_UI/INFO.png", line, ViewColors::text);
}

void ViewLineInfoWarnError::set_warning(const QString& line)
{
    show_line(LineInfoKind_Warning, ":/Rsc/RESSOURCES_UI/STATE_ENDED_WARNING.png", line, ViewColors::text);
}

void ViewLineInfoWarnError::set_error(const QString& line)
{
    show_line(LineInfoKind_Error, ":/Rsc/RESSOURCES_UI/STATE_ENDED_ERROR.png", line, QColor(255, 38, 0));
}

void ViewLineInfoWarnError::clear()
{
    kind_ = LineInfoKind_None;
    icon->hide();
    text->set_text(QString());
    set_widget_text_color(text, ViewColors::text);
    update_geometry();
}

QString ViewLineInfoWarnError::get_text() const
{
    return text->text();
}

void ViewLineInfoWarnError::show_line(LineInfoKind kind, const QString& image, const QString& line,
                                      const QColor& color)
{
    kind_ = kind;
    icon->set_image(image);
    icon->show();
    text->set_text(line);
    set_widget_text_color(text, color);
    update_geometry();
}

void ViewLineInfoWarnError::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

void ViewLineInfoWarnError::update_geometry()
{
    const int w = width();
    const int h = height();
    // isHidden() tells whether the icon itself was hidden; isVisible() would also be false while
    // the parent is off screen.
    if (icon->isHidden()) {
        text->setGeometry(0, 0, w, 16);
        return;
    }
    icon->setGeometry(0, (h - 16) / 2, 16, 16);
    text->setGeometry(20, 0, w - 20, h);
}
