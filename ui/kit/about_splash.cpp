/*
 * Builds one fixed-size panel and puts it into two different windows, a splash screen and a
 * dialog. The panel places its children once, at fixed positions, and has no layout code for other
 * sizes. Owners change its texts through the setters, reached by the `panel` member of either
 * window.
 */
#include "ui/kit/about_splash.h"

#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_simple_image.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
const char* const kDefaultLink = "https://github.com/vantorel/vantorel";
const char* const kNotice = "Vantorel is free software, provided without any warranty.";
} // namespace

BaseAboutSplash::BaseAboutSplash(QWidget* parent, const QString& logo_path)
    : QWidget(parent)
{
    // Equal minimum and maximum keep a parent from resizing the panel, which the fixed child
    // rectangles rely on.
    setMinimumSize(kSide, kSide);
    setMaximumSize(kSide, kSide);
    resize(kSide, kSide);
    set_widget_bg_color(this, Qt::black);

    logo = new View_SimpleImage(this, QRect(100, 30, 300, 300), logo_path);
    name = new ViewLabel(this, QRect(0, 340, kSide, 40), "Mon Nom d'application", 9);
    name->set_align_center();
    version = new ViewLabel(this, QRect(0, 390, kSide, 25), "Ma version ici", 1);
    version->set_align_center();
    link = new ViewFileLink(this, QRect(0, 425, kSide, 25), FileLinkKind_Url);
    link->set_align_center();
    link->set_path(kDefaultLink);
    notice = new ViewLabel(this, QRect(0, 460, kSide, 25), kNotice, 1);
    notice->set_align_center();
}

void BaseAboutSplash::set_app_name(const QString& text)
{
    name->set_text(text);
}

void BaseAboutSplash::set_version(const QString& text)
{
    version->set_text(text);
}

void BaseAboutSplash::set_link_url(const QString& url)
{
    link->set_path(url);
}

SplashScreen::SplashScreen(const QString& logo_path)
    : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint)
{
    // The pixmap is empty, so the window takes its size from here. On a 1920 x 1080 screen at the
    // origin it lands at (710, 290); on a screen only 480 high the window is 480 high and cuts off
    // the panel's last 20 pixels.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, BaseAboutSplash::kSide, BaseAboutSplash::kSide);
    const int w = qMin(BaseAboutSplash::kSide, area.width());
    const int h = qMin(BaseAboutSplash::kSide, area.height());
    setGeometry(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    panel = new BaseAboutSplash(this, logo_path);
    panel->move(0, 0);
}

DialogAbout::DialogAbout(QWidget* parent, const QString& title, const QString& logo_path)
    : BaseDialogWidget(parent, title)
{
    panel = new BaseAboutSplash(this, logo_path);
    panel->move(0, 0);
    setFixedSize(BaseAboutSplash::kSide, BaseAboutSplash::kSide);
}
