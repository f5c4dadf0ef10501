// Runs on one 1280 x 400 screen, lower than the splash panel.
#include "ui/kit/about_splash.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

TEST(SplashScreen, ClampedToALowPrimaryScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 400));
    SplashScreen splash(":/Rsc/RESSOURCES_UI/SPLASH.png");
    EXPECT_EQ(splash.geometry(), QRect(390, 0, 500, 400));
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    EXPECT_EQ(splash.geometry(), QRect(390, 0, 500, 400));
    // The panel keeps its own size; the window shows its top.
    EXPECT_EQ(splash.panel->geometry(), QRect(0, 0, 500, 500));
}
