/*
 * Checks how GlobalSettings carries preferences over a restart, and what it does with values and
 * files it can't take. Most tests put bytes at prefs_path(), by hand or with save_prefs(), then
 * call read_prefs_file() on a fresh object and look at its members, the log and the folder. The
 * parsing tests go in below that and hand elements to read_prefs_params() or read_prefs_bytes()
 * without a file. The objects of one test share its configuration folder, so a file left by one
 * block or case is seen by the next one unless it is overwritten or removed.
 */
#include "settings/global_settings.h"

#include "prefs_test_util.h"
#include "settings/save_file.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using settingstest::ConfigFolderTest;
using settingstest::file_bytes;
using settingstest::FileSizeLimit;
using settingstest::LogCapture;
using settingstest::printed;
using settingstest::put_file;

namespace {

// The files expected after a first start: the names of the factory presets with .xml added. The
// test looks them up by these literals, so a preset renamed in its factory has to be renamed here
// as well.
const char* const kFactoryFiles[] = {
    "HAP(A) Fast.xml",      "HAP(A) Normal.xml",   "HAP(A) Slow.xml",
    "HAPQ(A) Fast.xml",     "HAPQ(A) Normal.xml",  "HAPQ(A) Slow.xml",
    "HAP Alpha Only From Luma.xml", "HAP Alpha Only From Alpha.xml", "HAPR Fast.xml",
    "Wav 16b 48Khz.xml",
};

// The last 8 bytes are the closing root tag and its line end. The case of the oversized file chops
// off exactly these 8 to put padding in front of them, so a change to this ending has to be made
// there too.
QByteArray prefs_document(const QByteArray& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n" + children + "\n</root>\n";
}

// The screens handed to read_prefs_file(), against which stored panels are judged: a panel at x =
// 10 lies on this one, a panel at x = 3000 lies past its right edge at 1920.
const QList<QRect> kScreens = {QRect(0, 0, 1920, 1080)};

} // namespace

class Prefs : public ConfigFolderTest {};

// Pins the values that later tests take as the sign of "not read" or "refused", such as 1920 for
// the snapshot width. The missing preferences file at the end matters too: its absence is what
// makes read_prefs_file() add the factory presets, so a constructor that wrote one would suppress
// them.
TEST_F(Prefs, FreshObjectHasTheDefaultsAndThePresetsFolder)
{
    GlobalSettings g;
    EXPECT_EQ(g.version, 2u);
    EXPECT_EQ(g.ui_letterbox_pillarbox_color, QColor(0, 0, 0, 255));
    EXPECT_EQ(g.ui_custom_bg_color, QColor(27, 43, 54, 255));
    EXPECT_EQ(g.ui_custom_checkerboard_color_1, QColor(255, 255, 255, 255));
    EXPECT_EQ(g.ui_custom_checkerboard_color_2, QColor(228, 85, 87, 255));
    EXPECT_TRUE(g.ui_notif_desktop_end_of_rq && g.ui_notif_desktop_process_error);
    EXPECT_FALSE(g.ui_notif_desktop_end_of_task_success || g.ui_notif_desktop_end_of_task_warning);
    EXPECT_EQ(g.default_img_fps_num, 25u);
    EXPECT_EQ(g.default_img_fps_den, 1u);
    EXPECT_EQ(g.default_alpha_mode, uint32_t(VideoSetting_SrcAlphaMode_Premultiply));
    EXPECT_EQ(g.max_vfr_to_cfr_fps_num, 50u);
    EXPECT_EQ(g.snapshot_width, 1920u);
    EXPECT_EQ(g.snapshot_height, 1080u);
    EXPECT_EQ(g.snapshot_jpeg_quality, 90u);
    EXPECT_EQ(g.edit_task->ui_mode, uint32_t(Orvex_UIParametersMode_Basic));
    EXPECT_TRUE(g.edit_task->enable_gpu_pvw && g.edit_task->pvw_snapping_crop && g.edit_task->pvw_align_4_crop);
    EXPECT_EQ(g.crop_divide->mode, 1u);
    EXPECT_EQ(g.crop_divide->horiz_size, 1920u);
    EXPECT_EQ(g.crop_divide->verti_size, 1080u);
    EXPECT_EQ(g.main_win_panel, nullptr);
    EXPECT_EQ(g.last_setting, nullptr);
    // The member holds 1 by default and the getter turns that into 0: the two count differently.
    EXPECT_EQ(g.get_default_alpha_mode(), 0u);

    EXPECT_EQ(GlobalSettings::get_prefs_filepath(), prefs_path());
    EXPECT_EQ(GlobalSettings::get_renderqueue_filepath(), config_dir() + "/vantorel_renderqueue.xml");
    EXPECT_EQ(g.presets->presets_folder, presets_dir());
    EXPECT_TRUE(QFileInfo(presets_dir()).isDir());
    EXPECT_TRUE(g.presets->is_empty());
    // Building the object writes no preferences file.
    EXPECT_FALSE(QFileInfo::exists(prefs_path()));
}

TEST_F(Prefs, DefaultAlphaModeOfUnknownSources)
{
    struct Case {
        uint32_t mode;
        uint32_t expected;
        bool logged;
    };
    // The getter gives 0 for 1 and 1 for 2. For other values it falls back to 0 and logs, which is
    // the only way to tell mode 3 from mode 1 by its outcome.
    for (const Case& c : {Case{1, 0, false}, Case{2, 1, false}, Case{0, 0, true}, Case{3, 0, true}}) {
        GlobalSettings g;
        g.default_alpha_mode = c.mode;
        LogCapture log;
        EXPECT_EQ(g.get_default_alpha_mode(), c.expected) << c.mode;
        EXPECT_EQ(log.contains("Unknown default alpha interpret mode"), c.logged) << c.mode;
    }
}

TEST_F(Prefs, LastSettingIsAnOwnCopy)
{
    GlobalSettings g;
    Setting first;
    first.vid_chunks = 3;
    Setting second;
    second.vid_chunks = 5;
    g.set_last_setting(&first);
    Setting* stored = g.set_last_setting(&second);
    EXPECT_EQ(stored, g.last_setting);
    // One child after two calls: the copy of first must not pile up under g. Only direct children
    // are counted, so a Setting held deeper inside g would not disturb the number.
    EXPECT_EQ(g.findChildren<Setting*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // Changes the source after the call: the stored copy has to stay at 5 although second now says
    // 9.
    second.vid_chunks = 9;
    EXPECT_EQ(g.last_setting->vid_chunks, 5u);
}

TEST_F(Prefs, FirstStartCreatesTheFactoryPresetsAndKeepsAnExistingFile)
{
    // A user's preset under a factory name, with a chunk count to tell it apart. The bytes
    // compared below show that the file was not written again, and the count of 3 shows that the
    // preset in memory comes from it.
    const QByteArray user_bytes = "<root><setting><params k=\"name\" v=\"HAP(A) Fast\"/>"
                                  "<params k=\"vid_chunks\" v=\"3\"/></setting></root>\n";
    put_file(presets_dir() + "/HAP(A) Fast.xml", user_bytes);

    GlobalSettings g;
    g.read_prefs_file(kScreens);
    for (const char* file : kFactoryFiles)
        EXPECT_TRUE(QFileInfo(presets_dir() + "/" + file).isFile()) << file;
    // Ten and not eleven: the user's file stands in for the factory preset of that name instead of
    // getting a neighbour.
    EXPECT_EQ(QDir(presets_dir()).entryList(QDir::Files).size(), 10);
    EXPECT_EQ(file_bytes(presets_dir() + "/HAP(A) Fast.xml"), user_bytes);
    EXPECT_EQ(g.presets->find_preset("HAP(A) Fast")->vid_chunks, 3u);
    // No preferences file yet, and every preference keeps its default.
    EXPECT_FALSE(QFileInfo::exists(prefs_path()));
    EXPECT_EQ(g.version, 2u);

    // Each file holds its factory preset.
    Setting hapq;
    hapq.set_factory_hapq_fast();
    Setting loaded;
    ASSERT_TRUE(loaded.load_preset_file(presets_dir() + "/HAPQ(A) Fast.xml"));
    EXPECT_TRUE(loaded.is_equal(hapq));

    // The next start finds them all.
    GlobalSettings again;
    // read_prefs_file() is not called on this object, so the constructor alone has to load the
    // presets from the folder.
    EXPECT_EQ(again.presets->get_count(), 10);
}

TEST_F(Prefs, EveryPreferenceComesBackAfterARestart)
{
    {
        // Lives in a block of its own, so that it is gone before the second object reads: only the
        // file can carry the values across. The values are meant to differ from the defaults, as
        // 640 does from a width of 1920, because a preference lost on the way would otherwise look
        // right.
        GlobalSettings g;
        g.ui_bitrate_unit_bits = false;
        g.ui_filesize_unit_ki = false;
        g.ui_custom_bg_color = QColor(1, 2, 3, 128);
        // Without a fourth argument QColor takes an alpha of 255, which is what is compared after
        // the restart. The 128 in the colour above shows that alpha itself is stored.
        g.ui_custom_checkerboard_color_2 = QColor(9, 8, 7);
        g.ui_remember_windows_view_settings = false;
        g.ui_allow_remove_main_audio_track = true;
        g.ui_notif_desktop_end_of_rq = false;
        g.ui_notif_desktop_end_of_task_success = true;
        g.ui_notif_desktop_end_of_task_warning = true;
        g.ui_notif_desktop_process_error = false;
        g.import_auto_load_wave_files = true;
        g.set_default_img_fps(30000, 1001);
        g.set_max_vfr_to_cfr_fps(60, 1);
        g.default_alpha_mode = VideoSetting_SrcAlphaMode_Straight;
        g.enable_conditional_presets = true;
        auto* cp = new ConditionalPreset(&g);
        cp->name = "Big";
        cp->is_enabled = false;
        cp->preset_alpha = "HAPQ(A) Fast";
        cp->add_condition();
        g.conditional_presets.append(cp);
        // The ampersand and the angle bracket have to be escaped in an XML attribute. Written raw,
        // they would make the whole file unreadable, not just this value.
        g.default_preset_video_with_alpha = "A & <B>";
        g.default_preset_audio_only = "Wav";
        g.force_ff_decoding = true;
        g.snapshot_format = 1;
        g.snapshot_output_folder_mode = 2;
        g.snapshot_custom_folder = "/tmp/snaps";
        g.snapshot_time_naming = 3;
        g.snapshot_scaling_mode = 2;
        g.snapshot_width = 640;
        // Extreme sizes and qualities have to pass the checks made on reading: 65535 is accepted
        // here, while the table of params values has 70000 refused for the width.
        g.snapshot_height = 65535;
        g.snapshot_jpeg_quality = 1;
        g.edit_task->ui_mode = Orvex_UIParametersMode_Expert;
        g.edit_task->enable_gpu_pvw = false;
        g.edit_task->pvw_channel_mode = 2;
        g.edit_task->pvw_bg_mode = 4;
        g.edit_task->pvw_timemode = 3;
        g.crop_divide->mode = 2;
        g.crop_divide->horiz_count = 4;
        g.crop_divide->verti_overlap = 16;
        g.set_ui_bool_setting(false, "video_main_params");
        g.ui_double_states.set_value(0.25, "main_win_main_vert_split");
        // The two flags are visible and full screen, in that order. They are set the opposite way
        // round in the two panels, so mixing them up fails the checks on is_visible and
        // is_full_screen below.
        g.set_main_win_panel_settings(new PanelSettings(nullptr, QRect(10, 20, 800, 600), true, false));
        g.set_edit_task_panel_settings(new PanelSettings(nullptr, QRect(100, 50, 640, 480), false, true));
        Setting last;
        last.set_factory_hapr_fast();
        last.set_crop_mode(CropModeEffective_EdgesCrop);
        last.set_crop_left(16);
        last.naming_video_hap->naming_mask = "[src_name]_last";
        g.set_last_setting(&last);
        ASSERT_TRUE(g.save_prefs()) << g.errors.join('\n').toStdString();
    }

    GlobalSettings g;
    g.read_prefs_file(kScreens);
    EXPECT_EQ(g.version, 2u);
    EXPECT_FALSE(g.ui_bitrate_unit_bits);
    // Not set in the first block: it has to stay true between two neighbours that come back false,
    // which would show keys being mixed up.
    EXPECT_TRUE(g.ui_bandwidth_gpu_unit_bits);
    EXPECT_FALSE(g.ui_filesize_unit_ki);
    EXPECT_EQ(g.ui_custom_bg_color, QColor(1, 2, 3, 128));
    EXPECT_EQ(g.ui_custom_checkerboard_color_2, QColor(9, 8, 7, 255));
    EXPECT_FALSE(g.ui_remember_windows_view_settings);
    EXPECT_TRUE(g.ui_allow_remove_main_audio_track);
    EXPECT_FALSE(g.ui_notif_desktop_end_of_rq);
    EXPECT_TRUE(g.ui_notif_desktop_end_of_task_success);
    EXPECT_TRUE(g.ui_notif_desktop_end_of_task_warning);
    EXPECT_FALSE(g.ui_notif_desktop_process_error);
    EXPECT_TRUE(g.import_auto_load_wave_files);
    EXPECT_EQ(g.default_img_fps_num, 30000u);
    EXPECT_EQ(g.default_img_fps_den, 1001u);
    EXPECT_EQ(g.max_vfr_to_cfr_fps_num, 60u);
    EXPECT_EQ(g.default_alpha_mode, uint32_t(VideoSetting_SrcAlphaMode_Straight));
    EXPECT_TRUE(g.enable_conditional_presets);
    ASSERT_EQ(g.conditional_presets.size(), 1);
    EXPECT_EQ(g.conditional_presets[0]->name, "Big");
    EXPECT_FALSE(g.conditional_presets[0]->is_enabled);
    EXPECT_EQ(g.conditional_presets[0]->get_condition_count(), 1);
    EXPECT_EQ(g.default_preset_video_with_alpha, "A & <B>");
    EXPECT_EQ(g.default_preset_audio_only, "Wav");
    EXPECT_TRUE(g.force_ff_decoding);
    EXPECT_EQ(g.snapshot_format, 1u);
    EXPECT_EQ(g.snapshot_output_folder_mode, 2u);
    EXPECT_EQ(g.snapshot_custom_folder, "/tmp/snaps");
    EXPECT_EQ(g.snapshot_time_naming, 3u);
    EXPECT_EQ(g.snapshot_scaling_mode, 2u);
    EXPECT_EQ(g.snapshot_width, 640u);
    EXPECT_EQ(g.snapshot_height, 65535u);
    EXPECT_EQ(g.snapshot_jpeg_quality, 1u);
    EXPECT_EQ(g.edit_task->ui_mode, uint32_t(Orvex_UIParametersMode_Expert));
    EXPECT_FALSE(g.edit_task->enable_gpu_pvw);
    EXPECT_EQ(g.edit_task->pvw_channel_mode, 2u);
    EXPECT_EQ(g.edit_task->pvw_bg_mode, 4u);
    EXPECT_EQ(g.edit_task->pvw_timemode, 3u);
    EXPECT_EQ(g.crop_divide->mode, 2u);
    EXPECT_EQ(g.crop_divide->horiz_count, 4u);
    EXPECT_EQ(g.crop_divide->verti_overlap, 16u);
    EXPECT_TRUE(g.has_ui_bool_setting("video_main_params"));
    // The fallback passed in is the opposite of what was stored, so false can come only from the
    // file. The same holds for 0.25 against the fallback of 0.5.
    EXPECT_FALSE(g.get_ui_bool_setting("video_main_params", true));
    EXPECT_EQ(g.ui_double_states.get_value("main_win_main_vert_split", 0.5), 0.25);
    ASSERT_NE(g.main_win_panel, nullptr);
    EXPECT_EQ(g.main_win_panel->get_rect(), QRect(10, 20, 800, 600));
    EXPECT_TRUE(g.main_win_panel->is_visible);
    // The rectangle reaches from 10 to 810 across and from 20 to 620 down, which lies within the
    // one screen in kScreens.
    EXPECT_TRUE(g.main_win_panel->valid);
    ASSERT_NE(g.edit_task_panel, nullptr);
    EXPECT_TRUE(g.edit_task_panel->is_full_screen);

    ASSERT_NE(g.last_setting, nullptr);
    // Repeats the calls made on last in the first block, in the same order. A change to one of the
    // two has to be made to the other.
    Setting expected;
    expected.set_factory_hapr_fast();
    expected.set_crop_mode(CropModeEffective_EdgesCrop);
    expected.set_crop_left(16);
    expected.naming_video_hap->naming_mask = "[src_name]_last";
    EXPECT_TRUE(g.last_setting->is_equal(expected));
    // A setting read from the file belongs to g through its QObject parent and goes when g goes.
    EXPECT_EQ(g.last_setting->parent(), &g);

    // Saving what was read writes the same bytes.
    const QByteArray first = file_bytes(prefs_path());
    // Comparing the bytes also covers what the checks above leave out: a value that is dropped or
    // altered on reading, or an element order that differs from one save to the next, changes the
    // file.
    ASSERT_TRUE(g.save_prefs());
    EXPECT_EQ(file_bytes(prefs_path()), first);
}

TEST_F(Prefs, AFileWithOnlyRootKeepsEveryDefaultAndReadsAsVersionOne)
{
    put_file(prefs_path(), prefs_document(""));
    GlobalSettings g;
    LogCapture log;
    g.read_prefs_file(kScreens);
    EXPECT_TRUE(log.messages().isEmpty()) << log.joined().toStdString();
    // A file that names no version is taken as version 1, although a fresh object holds 2. The 2
    // of the constructor must therefore not survive the reading of such a file.
    EXPECT_EQ(g.version, 1u);
    EXPECT_EQ(g.snapshot_width, 1920u);
    EXPECT_TRUE(g.presets->is_empty()); // a preferences file exists: no factory presets
    EXPECT_FALSE(QFileInfo::exists(prefs_path() + ".bak"));
}

// One `params` element read into fresh preferences: the member it touches,
// its value afterwards, and the message.
TEST_F(Prefs, ValuesReadFromParamsElements)
{
    using Member = uint32_t GlobalSettings::*;
    // One row is one element read into a new object. A value that is refused leaves the default in
    // the member, while an unknown snapshot choice sets it to 0. For default_alpha_mode the file
    // counts one higher than the member: "1" is read as 0 and "3" as 2.
    struct Case {
        const char* key;
        const char* value;
        // A pointer to member lets one loop check a different field for each row, through
        // g.*c.member.
        Member member;
        uint32_t expected;
        const char* log;    // debug log, or null
        const char* stdout_text; // printed: a line of the log sink too
    };
    // Text that is no number is handled in two ways. For the version and the frame rates it is
    // passed over without a message, as with "v2" and "x"; for the alpha mode and the snapshot
    // height it counts as 0 and is reported as such, as with "wide". Limits are tried from both
    // sides: a width of 3 is refused and 4 taken, a quality of 101 is refused and 100 taken.
    const Case cases[] = {
        {"version", "7", &GlobalSettings::version, 7, nullptr, ""},
        {"version", "1", &GlobalSettings::version, 2, "Error : invalid version : 1", ""},
        {"version", "v2", &GlobalSettings::version, 2, nullptr, ""},
        {"default_img_fps_den", "0", &GlobalSettings::default_img_fps_den, 1, "Error : invalid default fps den : 0", ""},
        {"default_img_fps_num", "4294967295", &GlobalSettings::default_img_fps_num, 25,
         "Error : invalid default fps num : 4294967295", ""},
        {"default_img_fps_num", "24", &GlobalSettings::default_img_fps_num, 24, nullptr, ""},
        {"max_vfr_to_cfr_fps_den", "0", &GlobalSettings::max_vfr_to_cfr_fps_den, 1,
         "Error : invalid vfr to cfr fps den : 0", ""},
        {"max_vfr_to_cfr_fps_num", "x", &GlobalSettings::max_vfr_to_cfr_fps_num, 50, nullptr, ""},
        {"default_alpha_mode", "1", &GlobalSettings::default_alpha_mode, 0, nullptr, ""},
        {"default_alpha_mode", "3", &GlobalSettings::default_alpha_mode, 2, nullptr, ""},
        {"default_alpha_mode", "4", &GlobalSettings::default_alpha_mode, 1,
         "Error : Invalid src alpha mdoe default (ignore)", ""},
        {"default_alpha_mode", "9", &GlobalSettings::default_alpha_mode, 0, nullptr,
         "Unknown VideoSetting_SrcAlphaMode val : 9\n"},
        {"default_alpha_mode", "straight", &GlobalSettings::default_alpha_mode, 1,
         "Error : invalid default alpha : 0", ""},
        {"snapshot_width", "3", &GlobalSettings::snapshot_width, 1920, "Error : invalid snapshot width : 3", ""},
        {"snapshot_width", "70000", &GlobalSettings::snapshot_width, 1920, "Error : invalid snapshot width : 70000", ""},
        {"snapshot_width", "4", &GlobalSettings::snapshot_width, 4, nullptr, ""},
        {"snapshot_height", "wide", &GlobalSettings::snapshot_height, 1080, "Error : invalid snapshot height : 0", ""},
        {"snapshot_jpeg_quality", "101", &GlobalSettings::snapshot_jpeg_quality, 90,
         "Error : invalid snapshot jpeg qual : 101", ""},
        {"snapshot_jpeg_quality", "100", &GlobalSettings::snapshot_jpeg_quality, 100, nullptr, ""},
        {"snapshot_format", "2", &GlobalSettings::snapshot_format, 0, nullptr,
         "Unknown OrvexSnapshot_Format val : 2 (default jpeg)\n"},
        {"snapshot_output_folder_mode", "3", &GlobalSettings::snapshot_output_folder_mode, 0, nullptr,
         "Unknown OrvexSnapshot_OutputFolderMode val : 3 (default desktop)\n"},
        {"snapshot_scaling_mode", "7", &GlobalSettings::snapshot_scaling_mode, 0, nullptr,
         "Unknown OrvexSnapshot_ScalingMode val : 7 (default same as source)\n"},
        {"snapshot_time_naming", "2", &GlobalSettings::snapshot_time_naming, 2, nullptr, ""},
    };
    for (const Case& c : cases) {
        GlobalSettings g;
        g.snapshot_format = 1; // so that falling back to 0 shows
        g.snapshot_output_folder_mode = 1;
        g.snapshot_scaling_mode = 1;
        // Starts after g is built, so that nothing logged by the constructor gets into the list
        // compared below.
        LogCapture log;
        QXmlStreamAttributes a;
        a.append("k", c.key);
        a.append("v", c.value);
        g.read_prefs_params(a);
        EXPECT_EQ(g.*c.member, c.expected) << c.key << " = " << c.value;
        // Logged or printed, each message is a line of the log sink.
        QStringList expected;
        if (c.log)
            expected << c.log;
        // Only log may be null. This pointer is dereferenced at once, so a row without a printed
        // message needs an empty string here. The line end of the literal is trimmed because the
        // sink holds lines without it.
        if (*c.stdout_text)
            expected << QString::fromUtf8(c.stdout_text).trimmed();
        // The whole list is compared, so an accepted value has to be silent and a refused one may
        // log nothing beyond its own message.
        EXPECT_EQ(log.messages(), expected) << c.key << " = " << c.value;
    }
}

TEST_F(Prefs, ParamsElementsWithoutKeyOrValue)
{
    GlobalSettings g;
    LogCapture log;
    QXmlStreamAttributes no_key;
    no_key.append("v", "YES");
    g.read_prefs_params(no_key);
    EXPECT_TRUE(log.contains("Missing params keys"));

    QXmlStreamAttributes no_value;
    no_value.append("k", "ui_audio_notif");
    g.read_prefs_params(no_value);
    // Without a v attribute the flag is left as it was; the missing value must not be read as a
    // NO.
    EXPECT_TRUE(g.ui_audio_notif);

    // A colour without a valid component keeps the colour it had.
    QXmlStreamAttributes bad_colour;
    bad_colour.append("k", "ui_custom_bg_color");
    bad_colour.append("r", "10");
    bad_colour.append("g", "20");
    // 300 is past the 255 that a component can hold. The 10 and 20 before it are valid, but they
    // must not be applied on their own: the colour changes as a whole or not at all.
    bad_colour.append("b", "300");
    g.read_prefs_params(bad_colour);
    EXPECT_EQ(g.ui_custom_bg_color, QColor(27, 43, 54));
}

TEST_F(Prefs, AlphaModeIgnoreIsWrittenButRefusedOnReading)
{
    struct Case {
        uint32_t mode;
        const char* written;
        uint32_t read_back;
    };
    // The number written is the member's plus one: 2 goes out as 3 and 0 as 1. Mode 3 goes out as
    // 4, which the reader refuses, so the new object keeps its default of 1. Mode 7 has no number
    // of its own, goes out as 1 and comes back as 0.
    for (const Case& c : {Case{2, "3", 2}, Case{3, "4", 1}, Case{0, "1", 0}, Case{7, "1", 0}}) {
        GlobalSettings g;
        g.default_alpha_mode = c.mode;
        ASSERT_TRUE(g.save_prefs());
        // The closing quote belongs to the text searched for, so a written 1 can't be matched by a
        // longer number that starts with 1.
        EXPECT_TRUE(file_bytes(prefs_path()).contains(QByteArray("k=\"default_alpha_mode\" v=\"") + c.written + "\""))
            << c.mode;
        GlobalSettings back;
        back.read_prefs_file(kScreens);
        EXPECT_EQ(back.default_alpha_mode, c.read_back) << c.mode;
    }
}

TEST_F(Prefs, LegacyExpertFlagAndTheDialogElementsAfterIt)
{
    struct Case {
        const char* children;
        uint32_t ui_mode;
    };
    // The flag counts by being there: with a value of NO, or with no value at all, it sets mode 3.
    // In the last row a dialog element follows it and replaces that mode, its "1" giving 2, which
    // is neither the flag's 3 nor the default 1.
    const Case cases[] = {
        {"<params k=\"ui_advanced_setting_ui\" v=\"NO\"/>", 3},
        {"<params k=\"ui_advanced_setting_ui\"/>", 3},
        {"<params k=\"ui_advanced_setting_ui\" v=\"NO\"/>"
         "<dialog_params d=\"edit_task\" k=\"ui_mode\" v=\"1\"/>",
         2},
    };
    for (const Case& c : cases) {
        put_file(prefs_path(), prefs_document(c.children));
        GlobalSettings g;
        g.read_prefs_file(kScreens);
        EXPECT_EQ(g.edit_task->ui_mode, c.ui_mode) << c.children;
    }
}

TEST_F(Prefs, DialogElements)
{
    struct Case {
        const char* element;
        // A function instead of a pointer to member, because the values sit in edit_task and
        // crop_divide and not in GlobalSettings itself.
        std::function<bool(const GlobalSettings&)> check;
        const char* log;
        const char* stdout_text; // printed: a line of the log sink too
    };
    // A row that is refused expects the default, such as 1 for ui_mode. A horiz_count of 0 ends as
    // 1, so the count stays at least one, and a preview mode past its range ends as 0.
    const Case cases[] = {
        {"<dialog_params k=\"ui_mode\" v=\"1\"/>", [](auto& g) { return g.edit_task->ui_mode == 1; },
         "Invalid dialog xml params (no dialog key) : ", ""},
        {"<dialog_params d=\"other\" k=\"ui_mode\" v=\"1\"/>", [](auto& g) { return g.edit_task->ui_mode == 1; },
         "Unknown dialog key : other", ""},
        {"<dialog_params d=\"edit_task\" k=\"ui_mode\"/>", [](auto& g) { return g.edit_task->ui_mode == 1; },
         "no kv key", ""},
        {"<dialog_params d=\"edit_task\" k=\"ui_mode\" v=\"5\"/>", [](auto& g) { return g.edit_task->ui_mode == 1; },
         nullptr, "Unknown Orvex_UIParametersMode val : 5 (default basic)\n"},
        {"<dialog_params d=\"edit_task\" k=\"ui_mode\" v=\"x\"/>", [](auto& g) { return g.edit_task->ui_mode == 1; },
         "Error : invalid ui_parameters : 0", ""},
        {"<dialog_params d=\"edit_task\" k=\"pvw_bg_mode\" v=\"5\"/>",
         [](auto& g) { return g.edit_task->pvw_bg_mode == 0; }, nullptr,
         "Unknown GpuPvwTaskRenderer_BackgroundMode val : 5 (default Black)\n"},
        {"<dialog_params d=\"edit_task\" k=\"pvw_timemode\" v=\"4\"/>",
         [](auto& g) { return g.edit_task->pvw_timemode == 0; }, nullptr, ""},
        {"<dialog_params d=\"crop_divide\" k=\"mode\" v=\"x\"/>", [](auto& g) { return g.crop_divide->mode == 1; },
         nullptr, "Unknown Orvex_AutosplitMode val : 0\n"},
        {"<dialog_params d=\"crop_divide\" k=\"horiz_count\" v=\"0\"/>",
         [](auto& g) { return g.crop_divide->horiz_count == 1; }, nullptr, ""},
        {"<dialog_params d=\"crop_divide\" k=\"verti_size\" v=\"720\"/>",
         [](auto& g) { return g.crop_divide->verti_size == 720; }, nullptr, ""},
        {"<dialog_params d=\"crop_divide\" k=\"horiz_overlap\" v=\"x\"/>",
         [](auto& g) { return g.crop_divide->horiz_overlap == 0; }, nullptr, ""},
    };
    for (const Case& c : cases) {
        GlobalSettings g;
        // Moved away from 0 so that the last row, where "x" ends as 0, can tell a value that was
        // set from one that was left alone.
        g.crop_divide->horiz_overlap = 8;
        LogCapture log;
        g.read_prefs_bytes(prefs_document(c.element));
        EXPECT_TRUE(c.check(g)) << c.element;
        // Logged or printed, each message is a line of the log sink.
        for (const char* message : {c.log, c.stdout_text}) {
            // The null test has to come first, since the second one dereferences the pointer. Rows
            // without a message use either form.
            if (message && *message) {
                EXPECT_TRUE(log.contains(QString::fromUtf8(message).trimmed())) << c.element << "\n"
                                                                               << log.joined().toStdString();
            }
        }
    }
}

TEST_F(Prefs, PanelElements)
{
    const char* const panel_main_1 = "<panel name=\"main_win\" is_visible=\"YES\" is_full_screen=\"NO\" x=\"0\" y=\"0\" w=\"100\" h=\"100\"/>";
    const char* const panel_main_2 = "<panel name=\"main_win\" is_visible=\"YES\" is_full_screen=\"NO\" x=\"10\" y=\"10\" w=\"200\" h=\"100\"/>";
    const char* const panel_off_screen = "<panel name=\"edit_task\" is_visible=\"YES\" is_full_screen=\"NO\" x=\"3000\" y=\"0\" w=\"200\" h=\"100\"/>";
    const char* const panel_unknown = "<panel name=\"side\" is_visible=\"YES\" is_full_screen=\"NO\" x=\"0\" y=\"0\" w=\"1\" h=\"1\"/>";
    const char* const panel_bad = "<panel name=\"edit_task\" is_visible=\"YES\" x=\"a\" y=\"0\" w=\"1\" h=\"1\"/>";
    const char* const panel_no_name = "<panel x=\"0\" y=\"0\" w=\"1\" h=\"1\"/>";

    // Two panels with the same name, then one that starts at x = 3000, outside the only screen.
    put_file(prefs_path(), prefs_document(QByteArray(panel_main_1) + panel_main_2 + panel_off_screen));
    {
        GlobalSettings g;
        g.read_prefs_file(kScreens);
        ASSERT_NE(g.main_win_panel, nullptr);
        EXPECT_EQ(g.main_win_panel->get_rect(), QRect(10, 10, 200, 100)); // the later one
        EXPECT_TRUE(g.main_win_panel->valid);
        ASSERT_NE(g.edit_task_panel, nullptr);
        // A panel that lies on no screen is still kept, and only marked as not valid.
        EXPECT_FALSE(g.edit_task_panel->valid); // on no screen
        // Three elements were read but two objects remain: the first main_win panel has to be
        // deleted when the later one takes its place, not merely lose its pointer.
        EXPECT_EQ(g.findChildren<PanelSettings*>().size(), 2);
    }

    // An unknown name, an x that is no number, and a panel without a name. None of them may reach
    // a member, and the last check makes sure that no refused object stays behind as a child of g.
    put_file(prefs_path(), prefs_document(QByteArray(panel_unknown) + panel_bad + panel_no_name));
    GlobalSettings g;
    LogCapture log;
    g.read_prefs_file(kScreens);
    EXPECT_TRUE(log.contains("Unknown panel name : side"));
    EXPECT_TRUE(log.contains("Fail to parse panel"));
    EXPECT_EQ(g.main_win_panel, nullptr);
    EXPECT_EQ(g.edit_task_panel, nullptr);
    EXPECT_TRUE(g.findChildren<PanelSettings*>().isEmpty());
}

TEST_F(Prefs, AFileCutInTheMiddleIsKeptAsBackupBeforeAnySave)
{
    {
        GlobalSettings g;
        g.snapshot_width = 800;
        g.snapshot_jpeg_quality = 50;
        g.ui_double_states.set_value(0.3, "split");
        ASSERT_TRUE(g.save_prefs());
    }
    // Line ends of another system, to be kept byte for byte.
    const QByteArray whole = file_bytes(prefs_path()).replace("\n", "\r\n");
    // The cut falls right after the opening quote of the k attribute, so the last element is
    // broken while snapshot_width, written earlier, is complete.
    const qsizetype cut = whole.indexOf("snapshot_jpeg_quality");
    // indexOf() gives -1 when the key is not in the file, and then there would be no sensible
    // place to cut.
    ASSERT_GT(cut, 0);
    const QByteArray half = whole.left(cut);
    put_file(prefs_path(), half);

    GlobalSettings g;
    LogCapture log;
    g.read_prefs_file(kScreens);
    EXPECT_TRUE(log.contains("Error reading xml : "));
    EXPECT_EQ(g.snapshot_width, 800u);      // before the cut: applied
    EXPECT_EQ(g.snapshot_jpeg_quality, 90u); // after it: default
    // The copy has to be made while reading. After this, g holds defaults for everything past the
    // cut, and the next save writes those over the file.
    EXPECT_EQ(file_bytes(prefs_path() + ".bak"), half);

    // Saving over the file keeps the backup as it was.
    ASSERT_TRUE(g.save_prefs());
    EXPECT_EQ(file_bytes(prefs_path() + ".bak"), half);
}

TEST_F(Prefs, AFileThatCannotBeTakenIsKeptAsBackupAndNamedForTheUser)
{
    const QByteArray width = "<params k=\"snapshot_width\" v=\"800\"/>\n";
    struct Case {
        const char* name;
        std::function<void()> write;
        QString reason;
        uint32_t snapshot_width; // what was read before the problem stays
    };
    // The first file is one byte over the limit. Its content would give a width of 800, so 1920
    // shows that none of it was parsed. The second breaks off after a complete width element, so
    // there the 800 stays.
    const Case cases[] = {
        {"larger than the limit, not read at all",
         [&] {
             // A document that would read well, padded by a comment.
             testsupport::write_padded_xml(prefs_path().toStdString(), prefs_document(width).chopped(8).toStdString(),
                                           "</root>\n", kMaxPrefsFileBytes + 1);
         },
         "file too large : " + QString::number(kMaxPrefsFileBytes + 1) + " bytes (at most " +
             QString::number(kMaxPrefsFileBytes) + " bytes)",
         1920},
        {"stops on an XML error", [&] { put_file(prefs_path(), "<root>\n" + width + "<params k="); },
         "Error reading xml : ", 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy left by the case before would keep the name .bak, and this case's copy would go
        // to .bak1 instead.
        QFile::remove(prefs_path() + ".bak");
        // The file is written before any object is built, so the folder has to be made here first.
        QDir().mkpath(config_dir());
        c.write();
        GlobalSettings g;
        g.read_prefs_file(kScreens);
        EXPECT_EQ(g.snapshot_width, c.snapshot_width);
        EXPECT_TRUE(testsupport::same_file_bytes(prefs_path().toStdString(), (prefs_path() + ".bak").toStdString()));
        // Only the start and the end of the notice are compared, because the XML reader adds its
        // own wording after the reason.
        EXPECT_TRUE(g.unread_notice.startsWith("Fail to read preferences file : " + prefs_path() + " : " + c.reason))
            << g.unread_notice.toStdString();
        EXPECT_TRUE(g.unread_notice.endsWith("\nIts content is kept in : " + prefs_path() + ".bak"))
            << g.unread_notice.toStdString();
        // Not a first start: no factory preset is added.
        EXPECT_TRUE(QDir(presets_dir()).entryList(QDir::Files).isEmpty());
    }
    // A copy that cannot be written is named too: the next save replaces
    // the file. The name it would have had is left free.
    {
        QFile::remove(prefs_path() + ".bak");
        put_file(prefs_path(), "<root>\n" + width + "<params k=");
        GlobalSettings g;
        {
            // 16 bytes are fewer than the damaged file has, so writing its copy fails. The object
            // is built before the limit applies, and the inner block ends it before the files are
            // looked at.
            FileSizeLimit limit(16);
            g.read_prefs_file(kScreens);
        }
        EXPECT_TRUE(g.unread_notice.contains("\nNo copy of it could be kept : Fail to write file : " + prefs_path() +
                                             ".bak : "))
            << g.unread_notice.toStdString();
        // A partly written copy must not stay: it would hold part of the content only and take the
        // name from a later copy.
        EXPECT_FALSE(QFileInfo::exists(prefs_path() + ".bak"));
    }
    // A file read whole leaves nothing to tell.
    put_file(prefs_path(), prefs_document(width));
    GlobalSettings g;
    g.read_prefs_file(kScreens);
    EXPECT_EQ(g.snapshot_width, 800u);
    EXPECT_TRUE(g.unread_notice.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(prefs_path() + ".bak"));
}

// A damaged file, a good save over it, then another damaged file: each is
// kept under a name of its own, and the user is told the new one.
TEST_F(Prefs, ABackupIsNeverReplacedByALaterOne)
{
    // Both texts stop inside a start tag but carry different widths, 800 and 640, so the two
    // copies can be told apart by their bytes.
    const QByteArray first = "<root>\n<params k=\"snapshot_width\" v=\"800\"/>\n<params k=";
    const QByteArray second = "<root>\n<params k=\"snapshot_width\" v=\"640\"/>\n<dialog_params";
    put_file(prefs_path(), first);
    {
        GlobalSettings g;
        g.read_prefs_file(kScreens);
        EXPECT_TRUE(g.unread_notice.endsWith("\nIts content is kept in : " + prefs_path() + ".bak"));
        // Replaces the damaged file with a good one but leaves .bak in place, so that name is
        // still taken when the second damaged file is read.
        ASSERT_TRUE(g.save_prefs());
    }
    put_file(prefs_path(), second);
    GlobalSettings g;
    g.read_prefs_file(kScreens);
    // With .bak taken, the number 1 is added to the name, and the notice has to give this name and
    // not the usual one.
    EXPECT_TRUE(g.unread_notice.endsWith("\nIts content is kept in : " + prefs_path() + ".bak1"))
        << g.unread_notice.toStdString();
    EXPECT_EQ(file_bytes(prefs_path() + ".bak"), first);
    EXPECT_EQ(file_bytes(prefs_path() + ".bak1"), second);
    EXPECT_FALSE(QFileInfo::exists(prefs_path() + ".bak2"));
}

TEST_F(Prefs, DebugLinesShowOnlyTheStartOfALongValue)
{
    const QByteArray long_name(200000, 'n');
    put_file(prefs_path(), prefs_document("<dialog_params d=\"" + long_name + "\" k=\"mode\" v=\"1\"/>"));
    GlobalSettings g;
    LogCapture log;
    g.read_prefs_file(kScreens);
    // Has to hold before the loop: with no message captured, the loop would check nothing and
    // pass.
    ASSERT_TRUE(log.contains("Unknown dialog key : nnnnnnnnnn"));
    for (const QString& line : log.messages())
        EXPECT_LE(line.size(), 1100) << line.left(80).toStdString();
    // The count is that of the whole message: 21 characters of "Unknown dialog key : " and the
    // 200000 of the name. The line is therefore shortened as a whole, after it has been put
    // together.
    EXPECT_TRUE(log.contains(" ... (200021 characters)"));
}

TEST_F(Prefs, AFailedSaveReportsThePathAndLeavesTheOldFile)
{
    GlobalSettings g;
    ASSERT_TRUE(g.save_prefs());
    const QByteArray old_bytes = file_bytes(prefs_path());
    g.snapshot_width = 1024;
    // A key of 300 characters makes the new document longer than the 64 bytes allowed below,
    // whatever else is written.
    g.ui_double_states.set_value(0.5, QString(300, QLatin1Char('k')));
    bool saved = true;
    {
        // Kept to this block, so that the limit is lifted before the results are checked.
        FileSizeLimit limit(64);
        saved = g.save_prefs();
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(g.errors.size(), 1);
    EXPECT_TRUE(g.errors[0].startsWith("Fail to write file : " + prefs_path() + " : ")) << g.errors[0].toStdString();
    // Something has to follow the path: the reason for the failure, not just an empty place for
    // it.
    EXPECT_GT(g.errors[0].size(), QString("Fail to write file : " + prefs_path() + " : ").size());
    EXPECT_EQ(file_bytes(prefs_path()), old_bytes);
    // The old file is the only one in the folder, so the failed save must clear away anything it
    // wrote on the side.
    EXPECT_EQ(QDir(config_dir()).entryList(QDir::Files), QStringList{"vantorel_prefs.xml"});
}

TEST_F(Prefs, NoUsableConfigurationFolder)
{
    // The configuration root is a file: nothing can be created below it.
    put_file(root_ + "/blocker", "x");
    // Has to be set before g is built, since the constructor already works out the presets folder.
    // An ordinary file can't hold entries, so creating a folder below it fails whatever the user's
    // rights are.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_ + "/blocker"));
    GlobalSettings g;
    EXPECT_TRUE(g.presets->presets_folder.isEmpty());
    EXPECT_TRUE(g.presets->is_empty());
    LogCapture log;
    g.read_prefs_file(kScreens); // no file to read: factory presets, which have no folder to go to
    EXPECT_FALSE(g.save_prefs());
    // Exactly one error, the one from the save: reading without a usable folder must not add any
    // of its own.
    EXPECT_EQ(g.errors, QStringList{"Fail to create pref dir"});
}

// A preferences file that is a link leading nowhere: in a loop, or to a
// name in a folder that does not exist. Start-up tells the user, as it does
// for a link to a device, and the save at the end refuses instead of
// replacing the loop with a regular file or failing without a word: the
// link stays as it was.
TEST_F(Prefs, ALinkThatLeadsNowhereIsReportedAndKept)
{
    struct Case {
        const char* name;
        QString target;
        QString reason;
    };
    // The first link points to itself. The second points into a folder that doesn't exist, so
    // writing through the link can't create the file either.
    const Case cases[] = {
        {"loop", prefs_path(), "Link in a loop"},
        {"missing folder", config_dir() + "/gone/prefs.xml", "Link to nothing (" + config_dir() + "/gone/prefs.xml)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(config_dir());
        // QFile::link() fails when the name is taken, so the link of the case before has to go
        // first.
        QFile::remove(prefs_path());
        ASSERT_TRUE(QFile::link(c.target, prefs_path()));
        GlobalSettings g;
        g.read_prefs_file(kScreens);
        // Compared in full: there is no content to copy here, so the notice ends by saying that
        // nothing is saved, where a damaged file would have the name of its backup.
        EXPECT_EQ(g.unread_notice,
                  "Fail to read preferences file : " + prefs_path() + " : " + c.reason + "\nNothing is saved to it.");
        EXPECT_FALSE(g.save_prefs());
        // Reads the link itself, so it works although the target can't be opened, and would show a
        // regular file put in its place.
        EXPECT_EQ(QFileInfo(prefs_path()).symLinkTarget(), c.target);
        EXPECT_FALSE(QFileInfo::exists(prefs_path() + ".bak"));
        // The refused save must not make the missing folder in order to have a place to write to.
        EXPECT_FALSE(QFileInfo::exists(config_dir() + "/gone"));
    }
}
