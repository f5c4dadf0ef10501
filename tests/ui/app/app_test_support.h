#pragma once
// Shared by the application shell's widget tests: a configuration folder and
// a desktop folder of each test's own with fresh preferences, and the user's
// gestures on the toolkit's views and on Qt's own file dialog.

#include "kit_test_support.h"
#include "prefs_test_util.h"

#include "settings/global_settings.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_combobox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace apptest {

inline std::string s(const QString& text)
{
    return text.toStdString();
}

// Runs the deletions scheduled with deleteLater.
inline void flush_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void press(QWidget* widget, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(widget, Qt::LeftButton, mods, QPoint(3, 3));
}

// A release on the widget (rows react to releases).
inline void release(QWidget* widget, QPoint at = QPoint(3, 3))
{
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Opens the popup of `combo` with a plain click and picks `index` in it;
// `popup_of` reads the popup the owner opened.
template <typename Owner>
void choose(Owner& owner, ViewCombobox2* combo, int index)
{
    press(combo->label);
    ViewItemsSubMenu* popup = owner.popup;
    ASSERT_NE(popup, nullptr);
    ASSERT_LT(index, popup->rows.size());
    press(popup->rows[index]->label);
    EXPECT_EQ(owner.popup, nullptr);
    flush_deletes();
}

// Puts `path` into the file name field of Qt's own file dialog and accepts
// it as its "Save" or "Open" button does. (Typed key by key, the field's
// completion moves the dialog into the folders on the way; Enter in the
// field never reaches the dialog's button.)
inline void type_path_and_accept(QFileDialog* dialog, const QString& path)
{
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
    static_cast<QDialog*>(dialog)->accept();
}

inline void press_escape(QWidget* dialog)
{
    QTest::keyClick(dialog, Qt::Key_Escape);
}

// Fresh preferences over an empty configuration folder named after the test;
// the desktop folder lies in it too.
class AppTest : public testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        root = settingstest::fresh_dir(std::string("ui_app/") + info->test_suite_name() + "." + info->name());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root));
        desktop = root + "/Desktop";
        QDir().mkpath(desktop);
        QFile dirs(root + "/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"" + QFile::encodeName(desktop) + "\"\n");
        dirs.close();
        settings = std::make_unique<GlobalSettings>();
        kittest::clear_messages();
    }
    void TearDown() override
    {
        settings.reset();
        flush_deletes();
    }

    // A preset file named `name` in the presets folder and list.
    void add_preset(const QString& name)
    {
        Setting preset;
        preset.name = name;
        ASSERT_TRUE(settings->presets->add_preset(preset, true)) << s(name);
    }

    QString root;
    QString desktop;
    std::unique_ptr<GlobalSettings> settings;
};

} // namespace apptest
