/*
 * Checks the folders and file names that a parameter set proposes for its HAP video and WAV
 * outputs. Each test fills a small description of the source, adjusts the naming rules and asks
 * the parameter set for the result. WAV outputs can follow the HAP file or use a naming rule of
 * their own, so several tests change that switch and the HAP path together.
 */
#include "settings/setting.h"

#include "settings/naming_data.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

void fill(NamingData& data, int32_t channels)
{
    // These values feed the masks: with the default video mask "[src_name]_[codec]" they give
    // "clip_HAPQ".
    data.folder_src = "/Shows/Day1";
    data.basename_src = "clip";
    data.codec = HAPCodec_HAPQ;
    data.ch_count = channels;
}

} // namespace

TEST(SettingOutput, VideoFolderAndName)
{
    Setting s;
    NamingData data;
    fill(data, 2);
    EXPECT_EQ(s.get_video_hap_output_folder(data), "/Shows/Day1");
    EXPECT_EQ(s.get_video_hap_output_name(data), "clip_HAPQ");
    // The folder is now "/Out" plus the last source folder, "Day1". The source width was not
    // filled in, so "[width]" is written as 0.
    s.naming_video_hap->folder_mode = 1;
    s.naming_video_hap->custom_folder = "/Out";
    s.naming_video_hap->keep_folder_hierarchy_mode = 1;
    s.naming_video_hap->nb_src_folders_to_keep_ignore = 1;
    s.naming_video_hap->naming_mask = "[src_name]_[width]";
    EXPECT_EQ(s.get_video_hap_output_folder(data), "/Out/Day1");
    EXPECT_EQ(s.get_video_hap_output_name(data), "clip_0");
}

TEST(SettingOutput, MultiCropOutputsStayInTheirFolder)
{
    Setting s;
    s.naming_video_hap->folder_mode = 1;
    s.naming_video_hap->custom_folder = "/Out";
    s.naming_video_hap->naming_mask = "[crop_name]";
    // A crop name can hold separators and parent steps, yet the file has to land directly in the
    // output folder. Left as it is, "../x" would resolve to "/x.mov" and "a/b" to "/Out/a/b.mov".
    for (const char* crop_name : {"../x", "a/b", "..", "../../etc/passwd", "/abs"}) {
        NamingData data;
        fill(data, 0);
        data.is_multi_crop = true;
        data.crop_item->name = crop_name;
        const QString folder = s.get_video_hap_output_folder(data);
        const QString name = s.get_video_hap_output_name(data);
        // Cleaning the path resolves any ".." still in the name, so a name that leaves the folder
        // shows up in the parent path compared below. No file has to exist for this.
        const QString path = QDir::cleanPath(folder + "/" + name + ".mov");
        EXPECT_EQ(QFileInfo(path).absolutePath(), "/Out") << crop_name << " -> " << path.toStdString();
    }
}

TEST(SettingOutput, WavFolder)
{
    Setting s;
    s.naming_video_hap->folder_mode = 1;
    s.naming_video_hap->custom_folder = "/Hap";
    s.naming_audio_wav->folder_mode = 1;
    s.naming_audio_wav->custom_folder = "/Wav";
    NamingData data;
    fill(data, 2);
    // By default the WAV file goes where the HAP file is, taken from its path. Without a path the
    // folder comes from the HAP naming rule, and with the switch off the WAV rule decides even
    // though a HAP path is given.
    EXPECT_EQ(s.get_wav_output_folder(data, "/Out/clip_HAPQ.mov"), "/Out");
    EXPECT_EQ(s.get_wav_output_folder(data, ""), "/Hap");
    s.nam_use_video_hap_for_wav = false;
    EXPECT_EQ(s.get_wav_output_folder(data, "/Out/clip_HAPQ.mov"), "/Wav");
}

TEST(SettingOutput, WavNames)
{
    struct Case {
        const char* what;
        std::function<void(Setting&)> setup;
        int32_t channels;
        const char* hap_path;
        QStringList names;
    };
    // Returns a setup function for multi-mono output. The suffix is captured by value because the
    // function runs later, when this call's parameter is gone.
    auto multi_mono = [](uint32_t suffix) {
        return [suffix](Setting& s) {
            s.aud_write_wav_file = true;
            s.aud_write_multi_mono_file = true;
            s.aud_multi_mono_suffix = suffix;
        };
    };
    // Multi-mono needs the WAV switch as well, so the first row gives no names. Only the last
    // extension is removed from a HAP path: "clip_HAPQ.v2.mov" becomes "clip_HAPQ.v2". Suffix mode
    // 0 names the speakers of known layouts, with 4 channels as two stereo pairs and mono without
    // a suffix; 3 channels have no layout and give an empty list. Mode 1 numbers any of the tested
    // counts from 1, mono included.
    const std::vector<Case> cases = {
        {"no WAV output", [](Setting& s) { s.aud_write_multi_mono_file = true; }, 2, "/Out/clip_HAPQ.mov", {}},
        {"from the HAP output path", [](Setting& s) { s.aud_write_wav_file = true; }, 2, "/Out/clip_HAPQ.v2.mov",
            {"clip_HAPQ.v2"}},
        {"from the HAP mask", [](Setting& s) { s.aud_write_wav_file = true; }, 2, "", {"clip_HAPQ"}},
        {"from the WAV mask",
            [](Setting& s) {
                s.aud_write_wav_file = true;
                // With this switch off the HAP path is ignored, and the default WAV mask
                // "[src_name]" gives "clip".
                s.nam_use_video_hap_for_wav = false;
            },
            2, "/Out/clip_HAPQ.mov", {"clip"}},
        {"stereo by names", multi_mono(0), 2, "/Out/clip_HAPQ.mov", {"clip_HAPQ_L", "clip_HAPQ_R"}},
        {"mono by names", multi_mono(0), 1, "/Out/clip_HAPQ.mov", {"clip_HAPQ"}},
        {"dual stereo by names", multi_mono(0), 4, "/Out/clip.mov", {"clip_1_L", "clip_1_R", "clip_2_L", "clip_2_R"}},
        {"5.1 by names", multi_mono(0), 6, "/Out/clip.mov",
            {"clip_L", "clip_R", "clip_C", "clip_Lfe", "clip_Ls", "clip_Rs"}},
        {"7.1 by names", multi_mono(0), 8, "/Out/clip.mov",
            {"clip_L", "clip_R", "clip_C", "clip_Lfe", "clip_Lss", "clip_Rss", "clip_Lrs", "clip_Rrs"}},
        {"3 channels by names", multi_mono(0), 3, "/Out/clip.mov", {}},
        {"no channel by names", multi_mono(0), 0, "/Out/clip.mov", {}},
        {"mono by numbers", multi_mono(1), 1, "/Out/clip.mov", {"clip_1"}},
        {"3 channels by numbers", multi_mono(1), 3, "/Out/clip.mov", {"clip_1", "clip_2", "clip_3"}},
        {"no channel by numbers", multi_mono(1), 0, "/Out/clip.mov", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setting s;
        c.setup(s);
        NamingData data;
        fill(data, c.channels);
        EXPECT_EQ(s.get_wav_output_names(data, c.hap_path), c.names);
    }
}
