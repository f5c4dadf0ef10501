// Pins the bytes of the preferences file: a fresh set of preferences and one
// whose last used parameter set has every field changed are written and
// compared with the files recorded under golden/, then read back and written
// again to the same bytes. Run with VANTOREL_RECORD_GOLDEN=1 to record the
// files anew (on purpose only: a stored format that changes breaks the
// users' preferences).

#include "settings/global_settings.h"

#include "every_field_setting.h"
#include "golden_file.h"
#include "prefs_test_util.h"

#include <QFile>

#include <gtest/gtest.h>

using settingstest::ConfigFolderTest;

namespace {

QString golden_path(const char* stem)
{
    return QStringLiteral(VANTOREL_SOURCE_DIR "/tests/settings/golden/%1.xml").arg(QLatin1String(stem));
}

void expect_golden_prefs(const GlobalSettings& g, const char* stem)
{
    SCOPED_TRACE(stem);
    const QByteArray written = g.write_prefs_bytes();
    ASSERT_FALSE(written.isEmpty());
    const QByteArray golden = settingstest::golden_bytes(written, golden_path(stem));
    if (golden.isEmpty())
        return;

    GlobalSettings back;
    QString error;
    ASSERT_TRUE(back.read_prefs_bytes(golden, &error)) << error.toStdString();
    EXPECT_EQ(back.write_prefs_bytes().toStdString(), golden.toStdString());
}

} // namespace

class PrefsBytes : public ConfigFolderTest {};

TEST_F(PrefsBytes, FreshPreferencesKeepTheirBytes)
{
    const GlobalSettings g;
    expect_golden_prefs(g, "prefs_fresh");
}

TEST_F(PrefsBytes, ALastSettingWithEveryFieldChangedKeepsItsBytes)
{
    GlobalSettings g;
    g.ui_filesize_unit_ki = false;
    g.enable_conditional_presets = true;
    g.default_preset_video_with_alpha = QStringLiteral("A & <B>");
    g.snapshot_custom_folder = QStringLiteral("/tmp/snaps");
    Setting last;
    settingstest::set_every_field(last);
    g.set_last_setting(&last);
    expect_golden_prefs(g, "prefs_every_field");
}
