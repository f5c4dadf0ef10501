// The parameter model runs where there is no display: no QGuiApplication,
// yet colours and everything else work.

#include "settings/crop_item.h"
#include "settings/setting.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(SettingsWithoutGui, ColoursAndParameterSetsNeedNoGuiApplication)
{
    EXPECT_EQ(QGuiApplication::instance(), nullptr);
    EXPECT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    // Under CTest the program runs with a platform name that does not exist:
    // a QGuiApplication made anywhere in the model would abort it.

    Setting setting;
    setting.set_crop_mode(CropModeEffective_Multicrop);
    CropItem* item = setting.crop_items.first();
    item->set_random_color();
    EXPECT_EQ(item->color.alpha(), 255);
    Setting copy(nullptr, setting);
    EXPECT_TRUE(copy.is_equal(setting));
}
