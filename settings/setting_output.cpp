// Output folders and base names of a parameter set's HAP and WAV outputs.

#include "settings/setting.h"

#include "settings/naming_data.h"

#include <QFileInfo>

namespace {

// ".mov", ".wav": what follows an output's base name.
constexpr size_t kExtensionBytes = 4;

} // namespace

QString Setting::get_video_hap_output_folder(const NamingData& data) const
{
    return naming_video_hap->output_folder(data.folder_src);
}

QString Setting::get_video_hap_output_name(const NamingData& data) const
{
    return expand_naming_mask(data, naming_video_hap->naming_mask, kExtensionBytes);
}

// Without nam_use_video_hap_for_wav the WAV naming rule decides. Otherwise the WAV goes beside the
// HAP output, or to the HAP rule's folder while no HAP path is given.
QString Setting::get_wav_output_folder(const NamingData& data, const QString& hap_output_path) const
{
    if (!nam_use_video_hap_for_wav)
        return naming_audio_wav->output_folder(data.folder_src);
    if (hap_output_path.isEmpty())
        return naming_video_hap->output_folder(data.folder_src);
    return QFileInfo(hap_output_path).absolutePath();
}

// Returns base names without an extension, one per file to write. An empty list means that no WAV
// file is named.
QStringList Setting::get_wav_output_names(const NamingData& data, const QString& hap_output_path) const
{
    if (!aud_write_wav_file)
        return {};
    // Room for the channel's suffix of a multi-mono name ("_Lrs", "_1_L").
    const size_t tail = kExtensionBytes + (aud_write_multi_mono_file ? 4 : 0);
    QString base;
    // The base comes from the same source as the folder in get_wav_output_folder, and the two must
    // stay in step. From a given HAP path only the last extension is dropped, so "a.b.mov" gives
    // "a.b".
    if (!nam_use_video_hap_for_wav)
        base = expand_naming_mask(data, naming_audio_wav->naming_mask, tail);
    else if (hap_output_path.isEmpty())
        base = expand_naming_mask(data, naming_video_hap->naming_mask, tail);
    else
        base = QFileInfo(hap_output_path).completeBaseName();
    if (!aud_write_multi_mono_file)
        return {base};

    const int32_t channels = data.ch_count;
    QStringList names;
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the base name
    // stays as it is.
    auto add = [&names, &base](const QString& suffix) { names.append(QStringLiteral("%1_%2").arg(base, suffix)); };
    // Numbers start at 1 and work for any channel count: three channels give base_1, base_2 and
    // base_3.
    if (aud_multi_mono_suffix == AudioSetting_MultiMonoSuffix_ChannelNumbers) {
        for (int32_t i = 1; i <= channels; ++i)
            add(QString::number(i));
        return names;
    }
    static const char* const stereo[] = {"L", "R"};
    static const char* const dual_stereo[] = {"1_L", "1_R", "2_L", "2_R"};
    static const char* const surround_51[] = {"L", "R", "C", "Lfe", "Ls", "Rs"};
    static const char* const surround_71[] = {"L", "R", "C", "Lfe", "Lss", "Rss", "Lrs", "Rrs"};
    auto add_all = [&add](const char* const* suffixes, int count) {
        for (int i = 0; i < count; ++i)
            add(QString::fromLatin1(suffixes[i]));
    };
    // Speaker suffixes exist for these layouts only. Mono keeps the bare base name, and any other
    // count, such as 3, gives an empty list.
    switch (channels) {
    case 1: names.append(base); break;
    case 2: add_all(stereo, 2); break;
    case 4: add_all(dual_stereo, 4); break;
    case 6: add_all(surround_51, 6); break;
    case 8: add_all(surround_71, 8); break;
    default: break;
    }
    return names;
}
