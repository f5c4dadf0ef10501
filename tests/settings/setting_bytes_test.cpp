// Pins the bytes of preset files: each factory preset and a set with every
// field changed are written and compared with the files recorded under
// golden/, then read back and written again to the same bytes. Run with
// VANTOREL_RECORD_GOLDEN=1 to record the files anew (on purpose only: a
// stored format that changes breaks the users' presets).

#include "settings/setting.h"

#include "every_field_setting.h"
#include "golden_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

QString golden_path(const char* stem)
{
    return QStringLiteral(VANTOREL_SOURCE_DIR "/tests/settings/golden/%1.xml").arg(QLatin1String(stem));
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The preset file `s` saves, as bytes.
QByteArray preset_bytes(const Setting& s, const QTemporaryDir& dir)
{
    QString error;
    EXPECT_TRUE(s.save_preset_file(dir.path(), &error)) << error.toStdString();
    return read_bytes(s.get_preset_filepath(dir.path()));
}

void expect_golden_bytes(const Setting& s, const char* stem)
{
    SCOPED_TRACE(stem);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray written = preset_bytes(s, dir);
    ASSERT_FALSE(written.isEmpty());
    const QByteArray golden = settingstest::golden_bytes(written, golden_path(stem));
    if (golden.isEmpty())
        return;

    Setting back;
    ASSERT_TRUE(back.load_preset_file(s.get_preset_filepath(dir.path())));
    EXPECT_TRUE(back.is_equal(s));
    QTemporaryDir again;
    EXPECT_EQ(preset_bytes(back, again).toStdString(), golden.toStdString());
}

struct FactoryFile {
    void (Setting::*factory)();
    const char* stem;
};

const FactoryFile kFactoryFiles[] = {
    {&Setting::set_factory_hap_fast, "factory_hap_fast"},
    {&Setting::set_factory_hap_normal, "factory_hap_normal"},
    {&Setting::set_factory_hap_slow, "factory_hap_slow"},
    {&Setting::set_factory_hapq_fast, "factory_hapq_fast"},
    {&Setting::set_factory_hapq_normal, "factory_hapq_normal"},
    {&Setting::set_factory_hapq_slow, "factory_hapq_slow"},
    {&Setting::set_factory_hap_alpha_only_from_luma, "factory_hap_alpha_only_from_luma"},
    {&Setting::set_factory_hap_alpha_only_from_alpha, "factory_hap_alpha_only_from_alpha"},
    {&Setting::set_factory_hapr_fast, "factory_hapr_fast"},
    {&Setting::set_factory_wav_16b_48khz, "factory_wav_16b_48khz"},
};

} // namespace

TEST(SettingBytes, FactoryPresetFilesKeepTheirBytes)
{
    for (const FactoryFile& f : kFactoryFiles) {
        Setting s;
        (s.*f.factory)();
        expect_golden_bytes(s, f.stem);
    }
}

TEST(SettingBytes, ASetWithEveryFieldChangedKeepsItsBytes)
{
    Setting s;
    settingstest::set_every_field(s);
    expect_golden_bytes(s, "every_field");
}
