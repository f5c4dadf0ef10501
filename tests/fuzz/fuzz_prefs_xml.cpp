// Feeds arbitrary bytes to the preferences reader and checks that what it
// accepts writes a file that reads back to the same preferences: the bytes
// written after one round are written again unchanged.

#include "platform/log.h"
#include "settings/global_settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The preferences build their presets folder below the configuration
// folder: give them an empty one of their own.
bool set_up()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    platform::set_log_sink([](platform::LogLevel, const char*, size_t) {}, platform::LogLevel::Error);
    // Unknown stored values are reported on the standard output.
    if (!std::freopen("/dev/null", "w", stdout))
        return false;
    char dir[] = "/tmp/fuzz_prefs_xml_XXXXXX";
    if (!mkdtemp(dir))
        return false;
    qputenv("XDG_CONFIG_HOME", dir);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    return true;
}

void fuzz_prefs(const QByteArray& data)
{
    GlobalSettings first;
    first.read_prefs_bytes(data);
    first.get_default_alpha_mode();
    const QByteArray written = first.write_prefs_bytes();

    GlobalSettings second;
    check(second.read_prefs_bytes(written));
    check(second.version == 2);
    const QByteArray again = second.write_prefs_bytes();
    check(again == written);

    // Everything read is in range for the views that use it.
    check(second.snapshot_width >= 4 && second.snapshot_width <= 65535);
    check(second.snapshot_jpeg_quality >= 1 && second.snapshot_jpeg_quality <= 100);
    check(second.default_img_fps_den != 0 && second.max_vfr_to_cfr_fps_den != 0);
    check(second.edit_task->ui_mode >= 1 && second.edit_task->ui_mode <= 3);
    check(second.crop_divide->mode == 1 || second.crop_divide->mode == 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = set_up();
    if (!ready)
        std::abort();
    fuzz_prefs(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
