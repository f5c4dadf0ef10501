/*
 * Loads the listed pictures and Roboto faces through their resource paths, so that a missing or
 * blank resource is reported by name. The picture test decodes each file and then scans it for a
 * visible pixel. The font test opens the raw .ttf first, then compares the font that
 * load_roboto_font fills in with the one Qt resolves from it. The last step reads the message log
 * shared through the kittest helpers, so it depends on what was logged before.
 */
#include "kit_test_support.h"
#include "ui/kit/view_look.h"

#include <QFile>
#include <QFontInfo>
#include <QImageReader>
#include <QPixmap>

#include <gtest/gtest.h>

// Every picture path the views and dialogs use, as they write it (the magnet
// paths without extension are found by the image reader).
TEST(UiResources, EveryPictureLoads)
{
    const char* const paths[] = {
        "BTN_LINK_RATIO.png",   "BTN_NO_LINK_RATIO.png", "CB_BG_DISABLE.png",       "CB_BG_ENABLE_COL1.png",
        "CB_BG_ENABLE_COL2.png", "DELETE_01.png",        "GRILLE_bouton_OFF.png",   "GRILLE_bouton_ON.png",
        "INFO.png",              "MAGNET",               "MAGNET_4",                "MAGNET_4_OFF",
        "MAGNET_OFF",            "NAVIGATION_END.png",   "NAVIGATION_NEXT_F.png",   "NAVIGATION_PREV_F.png",
        "NAVIGATION_START.png",  "SET_IN.png",           "SET_IN_COLOR.png",        "SET_OUT.png",
        "SET_OUT_COLOR.png",     "SNAPSHOT.png",         "SPINBOX_DOWN.png",        "SPINBOX_UP.png",
        "SPLASH.png",            "STATE_ENDED_ERROR.png", "STATE_ENDED_WARNING.png", "SUBMENU_CHECKED.png",
        "SUBMENU_TRIANGLE.png",  "TRIANGLE_CLOSE.png",   "TRIANGLE_OPEN.png",
    };
    for (const char* name : paths) {
        const QString path = QString(":/Rsc/RESSOURCES_UI/") + name;
        const QPixmap pix(path);
        EXPECT_FALSE(pix.isNull()) << name;
        // Not an empty drawing: some pixel is not fully transparent.
        const QImage img = pix.toImage();
        // A picture that failed to load gives an image of size 0 x 0, so the loops never run and
        // both checks fail for that name.
        bool drawn = false;
        for (int y = 0; y < img.height() && !drawn; ++y)
            for (int x = 0; x < img.width() && !drawn; ++x)
                drawn = qAlpha(img.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << name;
    }
}

TEST(UiResources, RobotoFacesRegisterAndResolve)
{
    struct Case {
        const char* file;
        QFont::Style style;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {"Roboto-Regular", QFont::StyleNormal, QFont::Normal},
        {"Roboto-Italic", QFont::StyleItalic, QFont::Normal},
        {"Roboto-Bold", QFont::StyleNormal, QFont::Bold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QString(":/Rsc/RESSOURCES_UI/Roboto/") + c.file + ".ttf";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_GT(file.size(), 50000);
        QFont font;
        ASSERT_TRUE(load_roboto_font(c.file, 12, &font));
        EXPECT_EQ(font.family(), "Roboto");
        EXPECT_EQ(font.pointSize(), 12);
        // QFont only repeats what was asked for, while QFontInfo describes the font actually
        // matched, so a substituted family or a missing bold or italic face shows here.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "Roboto");
        EXPECT_EQ(info.style(), c.style);
        EXPECT_EQ(info.weight(), c.weight);
    }
    // Emptied first so that the message found below can only come from the failing call.
    kittest::clear_messages();
    QFont font;
    EXPECT_FALSE(load_roboto_font("Roboto-Missing", 10, &font));
    EXPECT_TRUE(kittest::logged("Can't load font"));
}
