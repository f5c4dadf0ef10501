/*
 * Draws pictures and panels into widgets and checks the resulting pixels, positions and texts. The
 * picture tests write red files into a temporary folder, load them into a view on a black parent,
 * and compare the red area found in a grab of that parent with a rectangle worked out by hand. The
 * other tests build the about panel alone, then inside a dialog and a splash window, and compare
 * fixed geometries. These numbers rely on a primary screen of 1920 by 1080 at a pixel ratio of 1.
 */
#include "kit_test_support.h"
#include "ui/kit/about_splash.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_look.h"
#include "ui/kit/view_simple_image.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using kittest::FakeDesktop;

namespace {

// Writes a solid red picture of that size and returns its path.
QString red_picture(const QTemporaryDir& dir, int w, int h)
{
    const QString path = dir.filePath(QString("red_%1x%2.png").arg(w).arg(h));
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    EXPECT_TRUE(img.save(path));
    return path;
}

// The red part of the view drawn over black, as a rectangle.
QRect red_area(View_SimpleImage* view)
{
    // Grabs the parent, not the view, so that its black background shows wherever the view paints
    // nothing. The result is in the parent's coordinates, which equal the view's here because the
    // view sits at (0, 0).
    QWidget* parent = view->parentWidget();
    const QImage img = parent->grab().toImage();
    // Starts as a null rectangle, so it stays empty when no pixel is red. Otherwise it grows to
    // the bounding box of the red pixels, which does not reveal gaps inside it.
    QRect area;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            // The thresholds decide about edge pixels that scaling has blended with black: one
            // counts only when more than half of the red is left.
            if (c.red() > 128 && c.green() < 64)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

TEST(View_SimpleImage, FitsThePictureCentredWithItsAspectRatio)
{
    QTemporaryDir dir;
    struct Case {
        int img_w, img_h;
        QRect drawn;
    };
    // The larger side fills the view and the other follows the ratio, with half pixels of the
    // offset rounded down. For 400x300 the height is 300 * 300 / 400 = 225 and the top is (300 -
    // 225) / 2 = 37.5, so 37. For 1000x10 the height is 3 and the top is 148.5, so 148.
    const Case cases[] = {
        {400, 300, QRect(0, 37, 300, 225)},  // rows 37 to 261
        {300, 600, QRect(75, 0, 150, 300)},
        {30, 30, QRect(0, 0, 300, 300)},     // small pictures grow
        {1000, 10, QRect(0, 148, 300, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.img_w << "x" << c.img_h);
        QWidget parent;
        parent.resize(300, 300);
        set_widget_bg_color(&parent, Qt::black);
        // The parent owns the view and deletes it at the end of each round. Neither is shown,
        // since grab() also renders hidden widgets.
        auto* view = new View_SimpleImage(&parent, QRect(0, 0, 300, 300), red_picture(dir, c.img_w, c.img_h));
        EXPECT_TRUE(view->has_image());
        EXPECT_EQ(red_area(view), c.drawn);
    }
}

TEST(View_SimpleImage, EmptyOrMissingPicturesDrawNothing)
{
    QTemporaryDir dir;
    QWidget parent;
    parent.resize(100, 100);
    set_widget_bg_color(&parent, Qt::black);
    auto* view = new View_SimpleImage(&parent, QRect(0, 0, 100, 100));
    EXPECT_FALSE(view->has_image());
    EXPECT_TRUE(red_area(view).isEmpty());

    EXPECT_TRUE(view->set_image(red_picture(dir, 10, 10)));
    EXPECT_EQ(red_area(view), QRect(0, 0, 100, 100));
    // An empty path is a request to clear the picture, so it returns true although no image is
    // held afterwards. A path that can't be loaded returns false and logs.
    EXPECT_TRUE(view->set_image(QString()));
    EXPECT_FALSE(view->has_image());
    EXPECT_TRUE(red_area(view).isEmpty());

    kittest::clear_messages();
    const QString missing = dir.filePath("missing.png");
    EXPECT_FALSE(view->set_image(missing));
    EXPECT_TRUE(kittest::logged("Can't load View Image : '" + missing + "'"));
    EXPECT_TRUE(red_area(view).isEmpty());

    // Clearing the messages again makes sure that the next match comes from the constructor and
    // not from set_image() above.
    kittest::clear_messages();
    View_SimpleImage built(nullptr, QRect(0, 0, 10, 10), missing);
    EXPECT_TRUE(kittest::logged("Can't load View Image : '" + missing + "'"));
    EXPECT_FALSE(built.has_image());

    // The pictures of the resources load.
    EXPECT_TRUE(view->set_image(":/Rsc/RESSOURCES_UI/SPLASH.png"));
}

TEST(BaseAboutSplash, PanelLayoutAndTexts)
{
    BaseAboutSplash panel(nullptr, ":/Rsc/RESSOURCES_UI/SPLASH.png");
    EXPECT_EQ(panel.size(), QSize(500, 500));
    EXPECT_EQ(panel.minimumSize(), QSize(500, 500));
    EXPECT_EQ(panel.maximumSize(), QSize(500, 500));
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(panel.autoFillBackground());
    // The logo is centred: (500 - 300) / 2 = 100. The rows below keep gaps of 10, as in 340 + 40 +
    // 10 = 390 and 390 + 25 + 10 = 425.
    EXPECT_EQ(panel.logo->geometry(), QRect(100, 30, 300, 300));
    EXPECT_TRUE(panel.logo->has_image());
    EXPECT_EQ(panel.name->geometry(), QRect(0, 340, 500, 40));
    EXPECT_EQ(panel.version->geometry(), QRect(0, 390, 500, 25));
    EXPECT_EQ(panel.link->geometry(), QRect(0, 425, 500, 25));
    EXPECT_EQ(panel.notice->geometry(), QRect(0, 460, 500, 25));
    EXPECT_EQ(panel.name->text(), "Mon Nom d'application");
    EXPECT_EQ(panel.version->text(), "Ma version ici");
    EXPECT_EQ(panel.name->font().pointSize(), 20);
    EXPECT_EQ(panel.link->get_link_kind(), FileLinkKind_Url);

    panel.set_app_name("Vantorel");
    panel.set_version("Version : 1.2.3");
    panel.set_link_url("https://example.org/vantorel");
    EXPECT_EQ(panel.name->text(), "Vantorel");
    EXPECT_EQ(panel.version->text(), "Version : 1.2.3");
    EXPECT_EQ(panel.link->label->text(), "https://example.org/vantorel");

    // A click on the link hands the address to the desktop.
    FakeDesktop desktop;
    // The fake desktop has to be installed before the press, as it records the request in place of
    // opening a browser. The press alone triggers the link; no release is sent.
    QTest::mousePress(panel.link->label, Qt::LeftButton, Qt::NoModifier, QPoint(250, 10));
    EXPECT_EQ(desktop.calls, QStringList{"open https://example.org/vantorel"});
}

TEST(DialogAbout, HoldsThePanelInATitledWindow)
{
    DialogAbout about(nullptr, "About Vantorel", ":/Rsc/RESSOURCES_UI/SPLASH.png");
    EXPECT_EQ(about.windowTitle(), "About Vantorel");
    EXPECT_EQ(about.size(), QSize(500, 500));
    ASSERT_NE(about.panel, nullptr);
    EXPECT_EQ(about.panel->geometry(), QRect(0, 0, 500, 500));
    EXPECT_TRUE(about.isWindow());
}

TEST(SplashScreen, CentredOnTheLargePrimaryScreenAndOnTop)
{
    SplashScreen splash(":/Rsc/RESSOURCES_UI/SPLASH.png");
    // Centred on 1920 by 1080: (1920 - 500) / 2 = 710 and (1080 - 500) / 2 = 290.
    EXPECT_EQ(splash.geometry(), QRect(710, 290, 500, 500));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.panel->geometry(), QRect(0, 0, 500, 500));
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    // Compared again once the window is exposed, because the window system could have placed it
    // elsewhere while mapping it.
    EXPECT_EQ(splash.geometry(), QRect(710, 290, 500, 500));
}
