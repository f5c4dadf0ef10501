// Feeds arbitrary argument lists (arguments separated by zero bytes) to the
// snapshot and render option parsers and every argument to the timecode
// reader, and checks what they may leave behind: parse results in range,
// every field inside what its option allows, paths only from their options,
// and timecodes that read back as they are written.
//
// The render parser opens the files it is given; it runs in an empty folder
// of its own holding one WAV file ("a.wav") and one preset ("p.xml"), with
// every '/' of its arguments turned into '_', so nothing else is reached.

#include "cli/cmd_render.h"
#include "cli/cmd_snapshot.h"
#include "cli/snapshot_writer.h"
#include "engine/media_src_interpretation.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "settings/timecode_text.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void put_le(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A stereo 16-bit 48 kHz WAV file of 64 silent sample frames.
std::string small_wav()
{
    const uint32_t data_size = 64 * 4;
    std::string w = "RIFF";
    put_le(w, 36 + data_size, 4);
    w += "WAVEfmt ";
    put_le(w, 16, 4);
    put_le(w, 1, 2);
    put_le(w, 2, 2);
    put_le(w, 48000, 4);
    put_le(w, 48000 * 4, 4);
    put_le(w, 4, 2);
    put_le(w, 16, 2);
    w += "data";
    put_le(w, data_size, 4);
    w.append(data_size, '\0');
    return w;
}

bool set_up_folder()
{
    char pattern[] = "/tmp/fuzz_cli_args_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return false;
    static std::string base;
    base = dir;
    // libFuzzer ends a timed run through exit(): the folder goes with it.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    });
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(base + "/config"));
    const std::string work = base + "/work";
    if (!QDir().mkpath(QString::fromStdString(work)) || chdir(work.c_str()) != 0)
        return false;
    FILE* f = std::fopen("a.wav", "wb");
    if (!f)
        return false;
    const std::string wav = small_wav();
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
    Setting preset;
    preset.set_factory_hapq_normal();
    preset.name = QStringLiteral("p");
    return preset.save_preset_file(QString::fromStdString(work));
}

bool has_arg(const std::vector<std::string>& args, const char* name)
{
    return std::any_of(args.begin(), args.end(), [name](const std::string& a) { return a == name; });
}

void check_snapshot(std::vector<std::string> args)
{
    args.insert(args.begin(), {"VantorelCmd", "--cmd_line_snapshot"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    OrvexCmdSnapshot job;
    const int code = job.parse_arguments(static_cast<int>(args.size()), argv.data());
    const SnapshotRequest* r = job.get_request();
    if (code != 0 && code != 1)
        std::abort();
    if (r->alpha_interpretation > SnapshotAlpha_Ignore || r->format > OrvexSnapshot_Format_Png ||
        r->scale_mode > OrvexSnapshot_ScalingMode_FitAndPad)
        std::abort();
    if (r->jpeg_quality < 1 || r->jpeg_quality > 100 || r->width < 4 || r->width > 65535 || r->height < 4 ||
        r->height > 65535 || r->frame_number == 0xFFFFFFFFu)
        std::abort();
    // Paths come only from their own options.
    if (!job.input_path.isEmpty() && !has_arg(args, "-i"))
        std::abort();
    if (!job.output_path.isEmpty() && !has_arg(args, "-o"))
        std::abort();
}

void check_render(std::vector<std::string> args)
{
    for (std::string& a : args)
        std::replace(a.begin(), a.end(), '/', '_');
    args.insert(args.begin(), {"VantorelCmd", "--cmd_line_render"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    OrvexCmdRendering job;
    const int code = job.parse_arguments(static_cast<int>(args.size()), argv.data());
    if (code < 0 || code > 2)
        std::abort();
    if (code == 2 && !has_arg(args, "-i"))
        std::abort();
    if (code != 0)
        return;
    const RqTask* task = job.get_task();
    if (!task || !has_arg(args, "-i"))
        std::abort();
    const Setting& s = *task->setting;
    if (s.vid_codec_hap >= HAPCodec_Count || s.vid_hap_quality >= VideoSetting_HapQuality_Count ||
        s.vid_alpha_mode >= VideoSetting_CodecAlphaMode_Count ||
        s.vid_alpha_conversion >= VideoSetting_AlphaConversion_Count ||
        s.aud_frequency >= AudioSetting_Frequency_Count || s.aud_quantif >= AudioSetting_Quantif_Count ||
        s.aud_gain_mode >= AudioSetting_GainMode_Count || s.metadata_tc_mode >= MetadataSetting_TcMode_Count)
        std::abort();
    if (!std::isfinite(s.aud_set_gain_val) || std::fabs(s.aud_set_gain_val) > 50.0f)
        std::abort();
    uint32_t h = 0, m = 0, sec = 0, f = 0;
    bool drop = false;
    if (!parse_timecode(s.metadata_start_tc_force, h, m, sec, f, drop))
        std::abort();
    const MediaSrcInterpretation& in = *task->main_input->interpretation;
    if (in.interpret_fps > VideoSetting_SrcInterpretFps_Custom || in.alpha_mode > VideoSetting_SrcAlphaMode_IgnoreAlpha ||
        in.video_range > VideoSetting_SrcVideoRange_Full)
        std::abort();
    if (in.interpret_fps == VideoSetting_SrcInterpretFps_Custom && !is_valid_custom_fps(in.custom_fps))
        std::abort();
}

// A timecode that was read is written and read again to the same fields;
// seconds and minutes have carried.
void check_timecode(const std::string& text)
{
    uint32_t h = 0, m = 0, s = 0, f = 0;
    bool drop = false;
    if (!parse_timecode(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), h, m, s, f, drop))
        return;
    if (s > 59 || m > 59)
        std::abort();
    uint32_t h2 = 0, m2 = 0, s2 = 0, f2 = 0;
    bool drop2 = false;
    if (!parse_timecode(format_timecode(h, m, s, f, drop), h2, m2, s2, f2, drop2))
        std::abort();
    if (h2 != h || m2 != m || s2 != s || f2 != f || drop2 != drop)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parsers report on the standard output; keep the fuzzer's log clean.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    static const bool ready = set_up_folder();
    (void)quiet;
    if (!ready)
        std::abort();

    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size && args.size() < 254; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() || size == 0)
        args.push_back(current);

    check_snapshot(args);
    check_render(args);
    for (const std::string& a : args)
        check_timecode(a);
    return 0;
}
