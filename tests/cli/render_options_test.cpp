// The render options: which values reach the task and its parameter set,
// which are reported and change nothing, what a preset file replaces, and
// what ends the parse.

#include "cli/cmd_render.h"
#include "engine/media_src_interpretation.h"
#include "engine/output_files.h"
#include "engine/process_rules.h"
#include "media/hap_codec_choice.h"
#include "platform/qt_log.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/naming_data.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "settings/settings_list.h"
#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The options are read in this process: its lines go where VantorelCmd's go,
// the debug lines off the standard output the tests read.
class ProgramLogSink : public ::testing::Environment {
public:
    void SetUp() override { platform::install_program_log_sink(); }
};
// The initialiser runs before main, so the environment is registered by the time the tests start
// and its SetUp runs once ahead of them. The constant exists only for that call and nothing reads
// it, hence maybe_unused. GoogleTest takes ownership of the environment and deletes it, so it must
// come from new and must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kProgramLogSink =
    ::testing::AddGlobalTestEnvironment(new ProgramLogSink);

// A fixed folder that these tests never empty. Files made by an earlier run are still there in the
// next one, so a name that has to be absent, such as missing.mov, must never be written here.
fs::path work_dir()
{
    return fs::path(VANTOREL_TEST_TMP) / "render_options";
}

// A short video-only ProRes clip and a stereo WAV file, made once.
class RenderOptions : public testing::Test {
protected:
    // Runs once before the first test of the suite. The paths are set before the look for ffmpeg,
    // so they are filled in even when the media cannot be made.
    static void SetUpTestSuite()
    {
        fs::create_directories(work_dir());
        clip = (work_dir() / "clip.mov").string();
        wav = (work_dir() / "music_L.wav").string();
        if (!testsupport::have_tool("ffmpeg"))
            return;
        // An existing clip is kept as it is. After a change to either ffmpeg command the old file
        // has to be deleted from the work folder, or the tests go on reading it.
        if (!fs::exists(clip))
            clitest::sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.2 -c:v prores_ks " +
                        clitest::shell_quote(clip));
        if (!fs::exists(wav))
            clitest::sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 -c:a pcm_s16le " +
                        clitest::shell_quote(wav));
    }

    // SetUpTestSuite merely returns when ffmpeg is absent; the demand for the tool is made here,
    // ahead of each test that would need the clip.
    void SetUp() override { REQUIRE_TOOLS("ffmpeg"); }

    // What one parse gave: the return value of parse_arguments, -1 until it has run, and the full
    // text it put on standard output.
    struct Parsed {
        int code = -1;
        std::string out;
    };

    // Runs the parser on a command line built the way main would get it. The program name and the
    // mode word come first, so an empty option list still gives argc 2, and {"-i", clip} gives
    // argc 4. The caller owns the job and looks at its task afterwards; each parse here gets a new
    // job, so no option carries over.
    Parsed parse(OrvexCmdRendering& job, std::vector<std::string> options)
    {
        std::vector<std::string> args = {"VantorelCmd", "--cmd_line_render"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // The pointers lead into the strings held by args, so the loop takes them by reference and
        // args must not grow or change after this point.
        for (std::string& a : args)
            argv.push_back(a.data());
        // argv[argc] is null, as C and C++ promise to main. The count passed on comes from args
        // and leaves this entry out.
        argv.push_back(nullptr);
        // GoogleTest allows one capture of standard output at a time, so the capture begins and
        // ends inside this method. No assertion stands in between, as its message would end up in
        // the text under test.
        testing::internal::CaptureStdout();
        Parsed p;
        p.code = job.parse_arguments(static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        p.out = testing::internal::GetCapturedStdout();
        return p;
    }

    // Static because GoogleTest builds a new fixture object for each test, while the paths are set
    // only once for the suite.
    static inline std::string clip;
    static inline std::string wav;
};

// Builds the exact line for a refused value, newline included. The value comes first here, the
// reverse of the option and value order in the tables below.
std::string unknown_value(const std::string& value, const std::string& option)
{
    return "INFO : value '" + value + "' unknown for parameter '" + option + "' (will be ignored)\n";
}

// Refers into the job's task and makes no copy, so the job must outlive the result. Nothing is
// checked for null: call it only after a parse that returned 0.
const MediaSrcInterpretation& interpretation(const OrvexCmdRendering& job)
{
    return *job.get_task()->main_input->interpretation;
}

// The task's own copy of the parameter set.
const Setting& task_setting(const OrvexCmdRendering& job)
{
    return *job.get_task()->setting;
}

} // namespace

TEST_F(RenderOptions, DefaultsAreTheFastHapPreset)
{
    OrvexCmdRendering job;
    const Parsed p = parse(job, {"-i", clip});
    // ASSERT and not EXPECT, because the lines below dereference the task and a failed parse need
    // not have left a usable one. The tests below stop for the same reason.
    ASSERT_EQ(p.code, 0) << p.out;
    EXPECT_EQ(p.out, "");
    Setting factory;
    factory.set_factory_hap_fast();
    EXPECT_EQ(task_setting(job).name, factory.name);
    EXPECT_EQ(task_setting(job).vid_codec_hap, factory.vid_codec_hap);
    // The quality is compared with the enum value and not with the factory object, so a change of
    // the factory preset itself would show up here too.
    EXPECT_EQ(task_setting(job).vid_hap_quality, uint32_t(VideoSetting_HapQuality_Fast));
    EXPECT_EQ(interpretation(job).interpret_fps, uint32_t(VideoSetting_SrcInterpretFps_SameAsSource));
}

TEST_F(RenderOptions, AcceptedValuesReachTheTask)
{
    // The options go after "-i" and the clip. The check is a function, so one table can test
    // fields of different types and several at once; a failure says only that it was false, and
    // the trace has to name the option.
    struct Case {
        std::vector<std::string> options;
        std::function<bool(const OrvexCmdRendering&)> check;
    };
    const std::vector<Case> cases = {
        {{"-codec", "hapq"}, [](auto& j) {
             return task_setting(j).vid_codec_hap == HAPCodec_HAPQ &&
                    task_setting(j).vid_alpha_mode == VideoSetting_CodecAlphaMode_AsChosen;
         }},
        {{"-codec", "hapr"}, [](auto& j) { return task_setting(j).vid_codec_hap == HAPCodec_HAPR; }},
        {{"-enc_quality", "slow"}, [](auto& j) { return task_setting(j).vid_hap_quality == VideoSetting_HapQuality_Slow; }},
        {{"-disable_smart_rendering"}, [](auto& j) { return !task_setting(j).vid_enable_smart_render; }},
        {{"-alpha_conversion", "straight"},
            [](auto& j) { return task_setting(j).vid_alpha_conversion == VideoSetting_AlphaConversion_Straight; }},
        {{"-disable_audio"}, [](auto& j) { return !task_setting(j).aud_enable_audio; }},
        {{"-audio_freq", "44100"}, [](auto& j) { return task_setting(j).aud_frequency == AudioSetting_Frequency_44100; }},
        {{"-audio_quantif", "24i"}, [](auto& j) { return task_setting(j).aud_quantif == AudioSetting_Quantif_24; }},
        {{"-audio_gain", "-6.5"}, [](auto& j) {
             // The leading minus does not turn the value into an option. -6.5 has an exact binary
             // form, so the comparison with == holds for a float.
             return task_setting(j).aud_gain_mode == AudioSetting_GainMode_SetGain &&
                    task_setting(j).aud_set_gain_val == -6.5f;
         }},
        // Text that is no number is a gain of 0 dB.
        {{"-audio_gain", "loud"}, [](auto& j) {
             // The mode is what shows that the option took effect; a value of 0 alone would not
             // tell it from an option that was passed over.
             return task_setting(j).aud_gain_mode == AudioSetting_GainMode_SetGain &&
                    task_setting(j).aud_set_gain_val == 0.0f;
         }},
        {{"-audio_gain", "50"}, [](auto& j) { return task_setting(j).aud_set_gain_val == 50.0f; }},
        {{"-write_tc", "overwrite"},
            [](auto& j) { return task_setting(j).metadata_tc_mode == MetadataSetting_TcMode_Overwrite; }},
        // The start timecode is stored as typed and leaves the mode alone.
        {{"-overwrite_tc", "01;00;00;00"}, [](auto& j) {
             return task_setting(j).metadata_start_tc_force == QStringLiteral("01;00;00;00") &&
                    task_setting(j).metadata_tc_mode == MetadataSetting_TcMode_Never;
         }},
        {{"-disable_drop_frame_tc"}, [](auto& j) { return !task_setting(j).metadata_tc_force_drop_frame; }},
        {{"-disable_crop_box_metadata"}, [](auto& j) { return !task_setting(j).metadata_write_crop_box_metadata; }},
        {{"-i_fps", "30000/1001"},
            [](auto& j) { return interpretation(j).interpret_fps == VideoSetting_SrcInterpretFps_29_97; }},
        {{"-i_fps", "60"}, [](auto& j) { return interpretation(j).interpret_fps == VideoSetting_SrcInterpretFps_60; }},
        // There is no word for 50: it is a custom rate.
        {{"-i_fps", "50"}, [](auto& j) {
             return interpretation(j).interpret_fps == VideoSetting_SrcInterpretFps_Custom &&
                    interpretation(j).custom_fps == 50.0;
         }},
        {{"-i_fps", "12.5"}, [](auto& j) {
             // The custom rate is also asked of the task, so it has to be the rate the task
             // reports for its source and not merely a stored number.
             return interpretation(j).interpret_fps == VideoSetting_SrcInterpretFps_Custom &&
                    interpretation(j).custom_fps == 12.5 && j.get_task()->get_src_fps_as_double() == 12.5;
         }},
        {{"-i_fps", "1000"}, [](auto& j) { return interpretation(j).custom_fps == 1000.0; }},
        {{"-i_alpha", "ignore"},
            [](auto& j) { return interpretation(j).alpha_mode == VideoSetting_SrcAlphaMode_IgnoreAlpha; }},
        {{"-i_video_range", "full"},
            [](auto& j) { return interpretation(j).video_range == VideoSetting_SrcVideoRange_Full; }},
        // Flags take no value: "-i" after one is an option again.
        {{"-disable_audio", "-codec", "hapq_alpha"},
            [](auto& j) { return !task_setting(j).aud_enable_audio && task_setting(j).vid_codec_hap == HAPCodec_HAPQA; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        OrvexCmdRendering job;
        std::vector<std::string> options = {"-i", clip};
        // The input has to come first: the -i_ options describe a source, and before a valid one
        // they get only a warning, as ParseOutcomes shows.
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Parsed p = parse(job, options);
        ASSERT_EQ(p.code, 0);
        EXPECT_EQ(p.out, "");
        EXPECT_TRUE(c.check(job));
    }
}

// Every "-codec" word reaches the task as its codec, and the task spells it
// as the codec choice table does: in the queue view's video line (with the
// quality only where the codec has one), in its output names ("[codec]"),
// its name and the HAP codec the engine writes.
TEST_F(RenderOptions, EveryCodecWordReachesEverySpellingOfItsCodec)
{
    // Walks the choice table itself, so a new row is tested without a change here. Each row must
    // then agree with the parser, the queue view, the output name and the engine's codec.
    for (const HapCodecChoice& row : hap_codec_choices()) {
        SCOPED_TRACE(row.option_word);
        OrvexCmdRendering job;
        const Parsed p = parse(job, {"-i", clip, "-codec", row.option_word});
        ASSERT_EQ(p.code, 0);
        EXPECT_EQ(p.out, "");
        RqTask& task = *job.get_task();
        EXPECT_EQ(task_setting(job).vid_codec_hap, uint32_t(row.codec));
        // A video-only ProRes clip: the codec as chosen, never smart-rendered.
        EXPECT_EQ(task.codec_used, uint32_t(row.codec));
        // No -enc_quality is given, so a codec with a quality shows the default, Fast. For such a
        // row the line begins "64x48 px, ", then the row's text, then " (Fast), "; for the others
        // the comma follows the text directly.
        const QString quality = row.has_quality ? QStringLiteral(" (Fast)") : QString();
        // value(0) gives an empty string when there are no lines, so that case fails as an
        // ordinary mismatch and not as an out-of-range access.
        EXPECT_TRUE(task.get_video_info_lines().value(0).startsWith(
            QStringLiteral("64x48 px, %1%2, ").arg(QString::fromLatin1(row.task_text), quality)))
            << task.get_video_info_lines().value(0).toStdString();
        // Without "-o" the name comes from the input's stem, "clip", followed by the codec's
        // token.
        EXPECT_EQ(task.get_hap_output_names(), QStringList{QStringLiteral("clip_%1.mov").arg(row.naming_token)});
        EXPECT_EQ(hap_codec_name(task.codec_used), QString::fromLatin1(row.name));
        EXPECT_EQ(hap_codec_to_frame_codec(task.codec_used), row.frame_codec);
    }
}

TEST_F(RenderOptions, RefusedValuesChangeNothing)
{
    // Pairs of option and value. Words must match exactly, so neither "HAP" nor "hap " is taken
    // for "hap". The numbers sit around the limits: a gain of 50 is accepted above and 50.01
    // refused, a rate of 1000 accepted and 1000.5 refused. "1e400" is too large for a double and
    // is refused like "inf".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-codec", "HAP"}, {"-codec", "hap "}, {"-enc_quality", "best"}, {"-alpha_conversion", "ignore"},
        {"-audio_freq", "96000"}, {"-audio_quantif", "32f"}, {"-write_tc", "Always"},
        {"-overwrite_tc", ""}, {"-overwrite_tc", "1:x:00:00"}, {"-overwrite_tc", "99999999999:00"},
        {"-audio_gain", "nan"}, {"-audio_gain", "inf"}, {"-audio_gain", "-inf"}, {"-audio_gain", "1e400"},
        {"-audio_gain", "50.01"}, {"-audio_gain", "-51"},
        {"-i_fps", "0"}, {"-i_fps", "abc"}, {"-i_fps", "-25"}, {"-i_fps", "inf"}, {"-i_fps", "nan"},
        {"-i_fps", "1000.5"}, {"-i_fps", "1e308"}, {"-i_fps", "1"},
        {"-i_alpha", "premult"}, {"-i_video_range", "tv"},
    };
    // The untouched defaults, for comparison. Most fields are compared in each case, not only the
    // one the option names, so a refused value that spills into another setting is caught as well.
    Setting factory;
    factory.set_factory_hap_fast();
    for (const auto& [option, value] : cases) {
        SCOPED_TRACE(option + " '" + value + "'");
        OrvexCmdRendering job;
        const Parsed p = parse(job, {"-i", clip, option, value});
        // A refused value is no error: the parse still returns 0 and prints just the one line.
        ASSERT_EQ(p.code, 0);
        EXPECT_EQ(p.out, unknown_value(value, option));
        const Setting& s = task_setting(job);
        EXPECT_EQ(s.vid_codec_hap, factory.vid_codec_hap);
        EXPECT_EQ(s.vid_hap_quality, factory.vid_hap_quality);
        EXPECT_EQ(s.vid_alpha_conversion, factory.vid_alpha_conversion);
        EXPECT_EQ(s.aud_frequency, factory.aud_frequency);
        EXPECT_EQ(s.aud_quantif, factory.aud_quantif);
        EXPECT_EQ(s.aud_gain_mode, factory.aud_gain_mode);
        EXPECT_EQ(s.metadata_tc_mode, factory.metadata_tc_mode);
        EXPECT_EQ(s.metadata_start_tc_force, factory.metadata_start_tc_force);
        EXPECT_EQ(interpretation(job).interpret_fps, uint32_t(VideoSetting_SrcInterpretFps_SameAsSource));
        EXPECT_EQ(interpretation(job).alpha_mode, uint32_t(VideoSetting_SrcAlphaMode_SameAsSource));
        EXPECT_EQ(interpretation(job).video_range, uint32_t(VideoSetting_SrcVideoRange_SameAsSource));
    }
}

TEST_F(RenderOptions, ParseOutcomes)
{
    const std::string missing = (work_dir() / "missing.mov").string();
    // The output is compared whole, so the order of the lines counts too. Code 1 stands for a
    // command line that cannot be used, 2 for an input that cannot be read, 0 for a job that is
    // ready.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string out;
        int code;
    };
    // An option takes the next argument whatever it looks like: in {"-codec", "-i", clip} the
    // codec swallows "-i", the path is left over as an unknown argument, and no input remains. An
    // unreadable input ends the parse at once, so the "-codec" without a value behind it is not
    // reported. An unknown argument takes no value with it, so "-o" after "-preset_x" is still
    // read as an option. Before the input, "-i_alpha x" gets the order warning and its value is
    // not judged.
    const std::vector<Case> cases = {
        {"too few", {}, "ERROR : Not enough input arguments\n", 1},
        {"value last", {"-i", clip, "-codec"}, "ERROR : Not enough arguments. -codec expect value.\n", 1},
        {"value last before input", {"-i_fps"}, "ERROR : Not enough arguments. -i_fps expect value.\n", 1},
        {"no input", {"-codec", "hap"}, "ERROR : No valid input file set\n", 1},
        {"value is the next argument", {"-codec", "-i", clip},
            unknown_value("-i", "-codec") + "WARNING : Unknown argument (will be ignore) : '" + clip +
                "'\nERROR : No valid input file set\n",
            1},
        {"input before its options", {"-i_fps", "25", "-i_alpha", "x", "-i", clip},
            "WARNING : parameter '-i_fps' set before valid input file ('-i' input_path)\n"
            "WARNING : parameter '-i_alpha' set before valid input file ('-i' input_path)\n",
            0},
        {"missing input", {"-i", missing, "-codec"},
            "ERROR : Invalid input file : " + missing + " : ERROR : File not found\n", 2},
        {"second input", {"-i", clip, "-i", missing},
            "WARNING : Multiple '-i' arguments/ Only first one will be used\n", 0},
        {"unknown argument", {"-i", clip, "-preset_x", "-o"},
            "WARNING : Unknown argument (will be ignore) : '-preset_x'\n"
            "ERROR : Not enough arguments. -o expect value.\n",
            1},
        {"empty paths", {"-i", clip, "-o", "", "-i_wav", ""},
            "WARNING : Empty out path\nWARNING : empty wav path\n", 0},
        {"missing wav", {"-i", clip, "-i_wav", missing},
            "WARNING : Wav file don't exists ('" + missing + "')\n", 0},
        {"folder as wav", {"-i", clip, "-i_wav", work_dir().string()},
            "WARNING : Wav file don't exists ('" + work_dir().string() + "')\n", 0},
        {"one output only", {"-i", clip, "-o", "a", "-o", "b"},
            "WARNING : Fail to set custom outpath ('b') for target file : 1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvexCmdRendering job;
        const Parsed p = parse(job, c.options);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.code, c.code);
        // Only a parse that returned 0 has a task to look at. With two inputs it must still be the
        // first.
        if (c.code == 0) {
            EXPECT_EQ(job.get_task()->get_main_input_path().toStdString(), clip);
        }
    }
}

TEST_F(RenderOptions, CustomOutputPathAndWav)
{
    const fs::path target = work_dir() / "out" / "movie.mov";
    OrvexCmdRendering job;
    const Parsed p = parse(job, {"-i", clip, "-i_wav", wav, "-o", target.string()});
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(job.get_task()->get_ext_wav_paths(), QStringList{QString::fromStdString(wav)});
    // A path given with "-o" is planned exactly as typed, with no codec token added. No render
    // runs here, so the test does not need the folder "out" to exist.
    EXPECT_EQ(job.get_task()->get_hap_planned_paths(), QStringList{QString::fromStdString(target.string())});
    // The clip has no sound of its own, so the audio can only come from the WAV file.
    EXPECT_TRUE(job.get_task()->has_audio());
}

TEST_F(RenderOptions, WavThatCannotBeAddedIsReportedLineByLine)
{
    const fs::path text = work_dir() / "notes.txt";
    // The file must exist, or the parser would stop at its warning about a missing WAV. It is then
    // turned down for its extension, and the job itself goes on with code 0.
    testsupport::write_file(text, testsupport::Bytes{'x'});
    OrvexCmdRendering job;
    const Parsed p = parse(job, {"-i", clip, "-i_wav", text.string()});
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.out, "WARNING : Fail to load wav file :\n\nWARNING : Fail to load : " + text.string() +
                         " : Invalid extension : txt (Supported extension .wav)\n");
}

TEST_F(RenderOptions, PresetReplacesTheParameterSet)
{
    // One preset file, and an export file with two presets.
    Setting slow;
    // HAPQ and Slow both differ from the defaults, HAP and Fast, so the results below tell whether
    // the preset was loaded.
    slow.set_factory_hapq_slow();
    slow.name = QStringLiteral("Q slow");
    const QString folder = QString::fromStdString(work_dir().string());
    ASSERT_TRUE(slow.save_preset_file(folder));
    const std::string preset = slow.get_preset_filepath(folder).toStdString();
    SettingsList list(nullptr, QString());
    auto* a = new Setting(&list);
    a->set_factory_hapr_fast();
    a->name = QStringLiteral("R");
    auto* b = new Setting(&list);
    b->set_factory_hap_normal();
    b->name = QStringLiteral("N");
    // The order matters: the parser uses the first preset of an export file, so the expected codec
    // below is that of a.
    list.presets = {a, b};
    const std::string export_file = (work_dir() / "two.vlr").string();
    ASSERT_TRUE(list.write_presets_file(QString::fromStdString(export_file)));
    // Two bytes that are no complete XML document. The same path with an "x" added is never
    // written and serves as the missing preset.
    const std::string junk = (work_dir() / "junk.xml").string();
    testsupport::write_file(junk, testsupport::Bytes{'<', 'x'});

    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string out;
        uint32_t codec;
        uint32_t quality;
        bool audio;
    };
    // A loaded preset replaces the whole set, so only later options survive: the first case keeps
    // Slow from the preset but ends with HAP and no audio. Lost options are named once each, so
    // two "-codec" give one warning, and the refused "-enc_quality" is not named because it had
    // set nothing. When loading fails nothing is replaced, and HAPQ stays beside the default Fast.
    const std::vector<Case> cases = {
        {"overrides after the preset apply", {"-preset", preset, "-codec", "hap", "-disable_audio"}, "",
            HAPCodec_HAP, VideoSetting_HapQuality_Slow, false},
        {"overrides before it are lost and named",
            {"-codec", "hap", "-codec", "hapr", "-enc_quality", "nope", "-disable_audio", "-preset", preset},
            unknown_value("nope", "-enc_quality") +
                "WARNING : parameter '-codec' set before '-preset' (will be ignored)\n"
                "WARNING : parameter '-disable_audio' set before '-preset' (will be ignored)\n",
            HAPCodec_HAPQ, VideoSetting_HapQuality_Slow, true},
        {"an export file gives its first preset", {"-disable_audio", "-preset", export_file},
            "WARNING : Multiple preset in the preset file ('" + export_file + "') (the first will be used)\n"
            "WARNING : parameter '-disable_audio' set before '-preset' (will be ignored)\n",
            HAPCodec_HAPR, a->vid_hap_quality, true},
        {"a missing preset keeps the set and its overrides", {"-codec", "hapq", "-preset", junk + "x"},
            "WARNING : preset file don't exist ('" + junk + "x')\n", HAPCodec_HAPQ, VideoSetting_HapQuality_Fast,
            true},
        {"an unreadable preset keeps them too", {"-codec", "hapq", "-preset", junk},
            "WARNING : Fail to load preset file ('" + junk + "')\n", HAPCodec_HAPQ, VideoSetting_HapQuality_Fast,
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvexCmdRendering job;
        std::vector<std::string> options = {"-i", clip};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Parsed p = parse(job, options);
        ASSERT_EQ(p.code, 0);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(task_setting(job).vid_codec_hap, c.codec);
        EXPECT_EQ(task_setting(job).vid_hap_quality, c.quality);
        EXPECT_EQ(task_setting(job).aud_enable_audio, c.audio);
    }
}

// A plain TEST, outside the fixture, because it needs neither ffmpeg nor the clip.
TEST(ReadLeadingDecimal, ReadsLikeAtofInEveryLocale)
{
    struct Case {
        const char* text;
        bool read;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Reading stops at the first character that does not fit, so "25fps" gives 25 and "0x10" gives
    // the 0 before the x. Too large a number counts as read and gives infinity, too small a one
    // gives 0. Where nothing can be read, the result is false and the value is set to 0.
    const std::vector<Case> cases = {
        {"12.5", true, 12.5}, {"  -3", true, -3.0}, {"+7.25dB", true, 7.25}, {"1e3", true, 1000.0},
        {"25fps", true, 25.0}, {".5", true, 0.5}, {"", false, 0.0}, {"abc", false, 0.0}, {"+-1", false, 0.0},
        {"- 1", false, 0.0}, {"1e999", true, inf}, {"-1e999", true, -inf}, {"1e-999", true, 0.0},
        {"inf", true, inf}, {"0x10", true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -1, so a call that leaves the value unwritten fails, also where the text
        // is not a number.
        double v = -1.0;
        EXPECT_EQ(read_leading_decimal(c.text, &v), c.read);
        EXPECT_EQ(v, c.value);
    }
    // NaN is unequal to itself, so it cannot go through the table's EXPECT_EQ and is tested apart.
    double v = 0.0;
    EXPECT_TRUE(read_leading_decimal("nan", &v));
    EXPECT_TRUE(std::isnan(v));
}
