/*
 * Follows a single RqTask from loading its source to naming its outputs. Building a task with a
 * path loads the source and leaves any failure in load_error; a setting is then edited on a copy
 * and applied, and validation fills the output lists, the notes shown to the user and the blocking
 * error. Tests that change external files or analysis results call validate_task themselves before
 * reading these again. Output paths have two stages, a planned path and a render path picked when
 * resolve_output_paths is called. Sources are made with ffmpeg and sox, and tests that need these
 * tools say so at their start.
 */
#include "queue/rq_task.h"

#include "engine/output_files.h"
#include "queue/media_info_obj.h"
#include "queue/progress_report.h"
#include "settings/crop_item.h"
#include "settings/naming_data.h"
#include "settings/optional_values.h"
#include "settings/preset_condition.h"
#include "settings/setting.h"
#include "tests/qstring_print.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamAttributes>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace moviesources;

// The caller owns the task. Loading is finished when this returns, so load_error can be read at
// once.
std::unique_ptr<RqTask> make_task(const QString& path)
{
    return std::make_unique<RqTask>(nullptr, path, nullptr);
}

// Builds the attributes of an XML element without parsing any XML. Keys are read as Latin-1 and
// values as UTF-8, so a path may hold other characters but a key should stay plain.
QXmlStreamAttributes attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QXmlStreamAttributes result;
    for (const auto& [key, value] : pairs)
        result.append(QString::fromLatin1(key), QString::fromUtf8(value));
    return result;
}

// In the origin-and-size form the four numbers are x, y, width and height. The parent passed in
// deletes the item, so callers must not delete it.
CropItem* zone(QObject* parent, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    auto* item = new CropItem(parent);
    item->reset_to_origin_and_size();
    item->crop_1 = x;
    item->crop_2 = y;
    item->crop_3 = w;
    item->crop_4 = h;
    return item;
}

// Three 32x24 zones of a 64x48 picture.
void set_three_zones(Setting& setting)
{
    setting.set_crop_mode(CropModeEffective_Multicrop);
    // Parent of the three zones, which are deleted with it when the function returns. Nothing may
    // rely on these objects afterwards.
    QObject owner;
    setting.set_multicrop_items({zone(&owner, 0, 0, 32, 24), zone(&owner, 32, 0, 32, 24), zone(&owner, 0, 24, 32, 24)});
    // The crop index in the mask is what keeps the three names apart; without it the zones would
    // all ask for the same file name.
    setting.naming_video_hap->naming_mask = "[src_name]_[crop_index]";
}

// The task's setting edited by `edit`, then applied (which validates).
void edit_setting(RqTask& task, const std::function<void(Setting&)>& edit)
{
    // Writing to task.setting directly would skip apply_setting, and the outputs, notes and errors
    // would still describe the old values.
    Setting copy(nullptr, *task.setting);
    edit(copy);
    task.apply_setting(copy);
}

// A copy of `source` in its own folder, to be removed by the test.
QString copy_of(const QString& source, const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    // QFile::copy does not overwrite, so `name` should be new in the folder for the copy to hold
    // the contents of `source`.
    QFile::copy(source, path);
    return path;
}

} // namespace

// A path with no file and a path to a folder give different load errors. In both cases the task
// stays without outputs, notes and naming data.
TEST(RqTaskTest, MissingMainInputKeepsItsErrorAndIsNotValidated)
{
    QTemporaryDir dir;
    const std::pair<QString, QString> cases[] = {
        {dir.filePath("none.mov"), "ERROR : File not found"},
        {dir.path(), "ERROR : Not a regular file (folder)"},
    };
    for (const auto& [path, error] : cases) {
        auto task = make_task(path);
        EXPECT_EQ(task->load_error, error);
        EXPECT_TRUE(task->hap_outputs.isEmpty());
        EXPECT_TRUE(task->wav_outputs.isEmpty());
        // A load failure is reported through load_error alone. Code that wants to know whether a
        // task can run has to look at both fields.
        EXPECT_TRUE(task->blocking_error.isEmpty());
        EXPECT_TRUE(task->smart_render_note.isEmpty());
        EXPECT_TRUE(task->naming_data.isEmpty());
        EXPECT_TRUE(task->uuid.startsWith('{') && task->uuid.endsWith('}'));
    }
}

// A frame outside the source is not moved to the nearest valid one: the point becomes -1, which
// means unset. When in and out cross, the point set last stays and the other is cleared.
TEST(RqTaskTest, FrameRangeIsClampedToTheSource)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    // One call on the task: `out` chooses the out point over the in point. The steps run in the
    // order listed, which matters because a later one can clear an earlier one.
    struct Step {
        bool out;
        int32_t frame;
    };
    struct Case {
        const char* what;
        QString path;
        std::vector<Step> steps;
        int32_t in;
        int32_t out;
    };
    // prores_pcm.mov has 25 frames; a WAV has none.
    const Case cases[] = {
        {"in past the end", prores_pcm(), {{false, 500}}, -1, -1},
        {"in on the last frame", prores_pcm(), {{false, 24}}, 24, -1},
        {"in on the frame count", prores_pcm(), {{false, 25}}, -1, -1},
        {"out past the end", prores_pcm(), {{true, 25}}, -1, -1},
        {"out before in", prores_pcm(), {{false, 10}, {true, 5}}, -1, 5},
        {"in after out", prores_pcm(), {{true, 5}, {false, 10}}, 10, -1},
        {"out while in is later", prores_pcm(), {{false, 20}, {true, 10}}, -1, 10},
        {"cleared", prores_pcm(), {{false, 3}, {true, 8}, {true, -1}, {false, -1}}, -1, -1},
        {"a range", prores_pcm(), {{false, 3}, {true, 8}}, 3, 8},
        {"no video", wav("range.wav", 2), {{false, 500}, {true, 600}}, 500, 600},
    };
    // With 25 frames the valid numbers are 0 to 24, so 24 is kept and 25 becomes -1. Setting in to
    // 10 and then out to 5 ends as -1 and 5; the reverse order ends as 10 and -1. The WAV has no
    // frame count to test against, so 500 and 600 stand.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = make_task(c.path);
        for (const Step& step : c.steps)
            step.out ? task->set_out_point(step.frame) : task->set_in_point(step.frame);
        EXPECT_EQ(task->in_point, c.in);
        EXPECT_EQ(task->out_point, c.out);
    }
}

// The sorting works on names alone, so none of these files has to exist.
TEST(RqTaskTest, ExternalWavOrder)
{
    struct Case {
        QStringList paths;
        QStringList expected;
    };
    // Files with a channel suffix come first, in the order L, R, C, Lfe, Ls, Rs, Lrs, Rrs, and the
    // rest follow by name. "L2" is not a suffix, so clip_L2 goes after clip_L. In the last row
    // one_L takes the left place, two_l asks for the same place and drops to the rest, and
    // x_R.take2 is read as x_R.
    const Case cases[] = {
        {{"/a/clip_R.wav", "/a/clip_L.wav", "/a/clip_C.wav"}, {"/a/clip_L.wav", "/a/clip_R.wav", "/a/clip_C.wav"}},
        {{"/a/clip_L2.wav", "/a/clip_L.wav"}, {"/a/clip_L.wav", "/a/clip_L2.wav"}},
        {{"/a/b.wav", "/a/A.wav", "/a/x_Lfe.wav"}, {"/a/x_Lfe.wav", "/a/A.wav", "/a/b.wav"}},
        {{"/a/m_Rrs.wav", "/a/m_Lrs.wav", "/a/m_Rs.wav", "/a/m_Ls.wav"},
         {"/a/m_Ls.wav", "/a/m_Rs.wav", "/a/m_Lrs.wav", "/a/m_Rrs.wav"}},
        // One file per suffix; the name up to its first dot decides.
        {{"/a/one_L.wav", "/a/two_l.wav", "/a/x_R.take2.wav"}, {"/a/one_L.wav", "/a/x_R.take2.wav", "/a/two_l.wav"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(order_ext_wav_paths(c.paths), c.expected) << c.paths.join(' ').toStdString();
}

TEST(RqTaskTest, AddingExternalWavFiles)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    auto task = make_task(prores_pcm());
    ASSERT_TRUE(task->load_error.isEmpty());
    EXPECT_EQ(task->audio_layout, uint32_t(AudioChannelLayout_Stereo));
    // The test does not create this file, and the expected message is about its extension, given
    // in lower case.
    const QString mp3 = folder().filePath("song.MP3");
    const QString missing = folder().filePath("missing.wav");
    // A refused file does not stop the others: three of the five are added, and the messages come
    // in the order in which the paths were given.
    const QStringList errors = task->add_ext_wav_files(
        {mono_wav("clip_R.wav"), mp3, mono_wav("clip_L.wav"), missing, mono_wav("clip_C.wav")}, 0);
    EXPECT_EQ(errors, QStringList({"Fail to load : " + mp3 + " : Invalid extension : mp3 (Supported extension .wav)",
                                   "Fail to load : " + missing + " : ERROR : File not found"}));
    QStringList names;
    for (const QString& path : task->get_ext_wav_paths())
        names << QFileInfo(path).fileName();
    // The files were passed as R, L, C, so this shows that a batch is sorted by channel before it
    // is inserted.
    EXPECT_EQ(names, QStringList({"clip_L.wav", "clip_R.wav", "clip_C.wav"}));
    // The centre channel takes the layout to Dual Stereo.
    EXPECT_EQ(task->audio_layout, uint32_t(AudioChannelLayout_DualStereo));

    // Inserted before an index, or appended past the end.
    EXPECT_TRUE(task->add_ext_wav_files({mono_wav("voice_ls.wav")}, 1).isEmpty());
    // Index 99 is past the four files present, so the file goes to the end instead of being
    // refused. Files from earlier calls are not sorted again.
    EXPECT_TRUE(task->add_ext_wav_files({mono_wav("voice.wav")}, 99).isEmpty());
    names.clear();
    for (const QString& path : task->get_ext_wav_paths())
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, QStringList({"clip_L.wav", "voice_ls.wav", "clip_R.wav", "clip_C.wav", "voice.wav"}));
    // The Ls file needs a channel beyond the four of Dual Stereo, which raises the layout again.
    EXPECT_EQ(task->audio_layout, uint32_t(AudioChannelLayout_5_1));
    task->remove_ext_wav(1);
    // Index 10 does not exist and is ignored, so just one of the five files is gone.
    task->remove_ext_wav(10);
    EXPECT_EQ(task->get_ext_wav_paths().size(), 4);

    // Only a file the WAV reader reads is an external WAV input.
    const QString not_wav = copy_of(prores_pcm(), folder(), "movie_as.wav");
    // The name ends in .wav and passes the extension test, but the content is a movie, so the
    // refusal comes from reading the file.
    EXPECT_EQ(task->add_ext_wav_files({not_wav}, 0),
              QStringList{"Fail to load : " + not_wav + " : Unsupported ext file"});
}

TEST(RqTaskTest, LayoutNeverLosesChannelsWhenAWavIsAdded)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    auto task = make_task(prores_pcm());
    EXPECT_EQ(task->audio_layout, uint32_t(AudioChannelLayout_Stereo));
    // Only channel 1 fed: the rule gives Mono, which has fewer channels.
    task->set_main_channel_map(0, 1, 1);
    // Both source channels now feed channel 1. Counting fed channels alone would shrink the task
    // to Mono, but adding a file may only widen the layout, so it stays Stereo.
    EXPECT_TRUE(task->add_ext_wav_files({mono_wav("clip_L.wav")}, 0).isEmpty());
    EXPECT_EQ(task->audio_layout, uint32_t(AudioChannelLayout_Stereo));

    // The masks say which output channels the two source channels feed: bit 0 is the first
    // channel, bit 1 the second, and so on.
    struct Case {
        uint64_t left;
        uint64_t right;
        uint32_t layout;
    };
    // The highest fed channel decides, and gaps do not matter. Masks 16 and 2 reach the fifth
    // channel, which four channels can't hold, so the result is 5.1; 128 is the eighth channel and
    // gives 7.1. With nothing fed the result is Mono.
    const Case cases[] = {
        {0, 0, AudioChannelLayout_Mono},     {1, 0, AudioChannelLayout_Mono},
        {1, 2, AudioChannelLayout_Stereo},   {2, 0, AudioChannelLayout_Stereo},
        {4, 8, AudioChannelLayout_DualStereo}, {16, 2, AudioChannelLayout_5_1},
        {1, 128, AudioChannelLayout_7_1},    {0x30, 0xC0, AudioChannelLayout_7_1},
    };
    auto plain = make_task(prores_pcm());
    for (const Case& c : cases) {
        plain->set_main_channel_map(0, 0, c.left);
        plain->set_main_channel_map(0, 1, c.right);
        // Unlike adding a file, this call may also reduce the layout: the first row takes a Stereo
        // task down to Mono. One task serves all rows because both masks are written again each
        // time.
        plain->set_default_audio_layout();
        EXPECT_EQ(plain->audio_layout, c.layout) << c.left << " " << c.right;
    }
}

TEST(RqTaskTest, ResetReturnsToWaiting)
{
    REQUIRE_TOOLS("ffmpeg");
    // The test deletes its source at the end, so it works on a copy and leaves the shared movie
    // for other tests.
    QTemporaryDir dir;
    const QString path = copy_of(prores_pcm(), dir, "clip.mov");
    auto task = make_task(path);
    task->state = RqTaskState_Done;
    task->append_logs({"one", "two"});
    // An empty line is dropped, hence two log lines and not three.
    task->add_log_line("");
    EXPECT_EQ(task->get_logs().size(), 2);
    task->set_audio_analysis_results(true, -3.0);
    task->set_auto_crop_result(1, 2, 3, 4);
    ProgressTaskInfo report;
    report.percent = 100;
    // The return value tells whether the report changed anything: the same report a second time
    // gives false.
    EXPECT_TRUE(task->set_progress_info(report));
    EXPECT_FALSE(task->set_progress_info(report));
    // Gives the outputs their render paths, so that the check after the reset has something to see
    // removed.
    task->resolve_output_paths();
    ASSERT_FALSE(task->hap_outputs.first()->render_path.isEmpty());

    // Clears what a run leaves behind: state, logs, progress, analysis results and picked paths.
    // It also looks at the source again, which is why load_error is checked both with the file
    // present and after its removal.
    task->reset_status();
    EXPECT_TRUE(task->is_waiting());
    EXPECT_FALSE(task->has_logs());
    EXPECT_EQ(task->progress->percent, 0u);
    EXPECT_FALSE(task->analyse_is_silent_track->is_set());
    EXPECT_FALSE(task->analyse_auto_crop_found->is_set());
    EXPECT_FALSE(task->analyse_normalization_gain->is_set());
    EXPECT_EQ(task->analyse_auto_crop_item->crop_1, 0u);
    EXPECT_TRUE(task->hap_outputs.first()->render_path.isEmpty());
    EXPECT_TRUE(task->load_error.isEmpty());

    // A main input that is gone ends the reset in the error state.
    QFile::remove(path);
    task->reset_status();
    EXPECT_EQ(task->state, uint32_t(RqTaskState_Error));
    EXPECT_EQ(task->load_error, "ERROR : File not found");
}

// The mode selects where the gain comes from: the fixed value, the analysis result or nothing. A
// missing result, a silent one or an unknown mode ends in 0 dB and not in an error.
TEST(RqTaskTest, AudioGain)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* what;
        uint32_t mode;
        bool ignore_silent;
        int analysis; // 0 none, 1 loud, 2 silent
        double expected;
    };
    // The fixed gain needs no analysis and gives 4.5, while true peak passes on the analysed -6.0.
    // With silent tracks ignored, a silent result overrides even the fixed gain and gives 0.
    const Case cases[] = {
        {"no gain", AudioSetting_GainMode_None, false, 1, 0.0},
        {"set gain", AudioSetting_GainMode_SetGain, false, 0, 4.5},
        {"true peak", AudioSetting_GainMode_TruePeak, false, 1, -6.0},
        {"loudness without result", AudioSetting_GainMode_Loudness, false, 0, 0.0},
        {"loudness of silence", AudioSetting_GainMode_Loudness, false, 2, 0.0},
        {"silent output ignored", AudioSetting_GainMode_SetGain, true, 2, 0.0},
        {"unknown mode", 9, false, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = make_task(prores_pcm());
        edit_setting(*task, [&](Setting& s) {
            s.aud_gain_mode = c.mode;
            s.aud_set_gain_val = 4.5f;
            s.aud_ignore_silent_track = c.ignore_silent;
        });
        if (c.analysis)
            task->set_audio_analysis_results(c.analysis == 2, -6.0);
        // Exact comparison works because 4.5 and -6.0 have exact binary forms, so the step from
        // float to double loses nothing.
        EXPECT_EQ(task->get_audio_gain_db(), c.expected);
    }
}

// A task reports a single blocking error, the first that applies, so the order of the tests is
// part of the behaviour. The last group of rows has cases with two faults at once to fix that
// order.
TEST(RqTaskTest, BlockingErrorsInTheirOrder)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    struct Case {
        const char* what;
        QString source;
        std::function<void(Setting&)> edit;
        QString expected;
    };
    const Case cases[] = {
        {"no video in source", wav("talk.wav", 2), [](Setting&) {}, "No video in source file"},
        {"no audio output", prores_pcm(),
         [](Setting& s) {
             s.aud_embed_in_hap = false;
             s.aud_write_wav_file = false;
         },
         "Audio output need 'Embed in HAP' and/or 'Write Wav file(s)'"},
        {"nothing to write", prores_pcm(),
         [](Setting& s) {
             s.vid_enable_video = false;
             s.aud_enable_audio = false;
         },
         "No video/audio target"},
        {"audio in a movie without video", wav("talk.wav", 2),
         [](Setting& s) {
             s.vid_enable_video = false;
             s.aud_embed_in_hap = true;
             s.aud_write_wav_file = false;
         },
         "Can't embed audio in HAP file without video"},
        {"invalid crop", prores_pcm(),
         [](Setting& s) {
             s.set_crop_mode(CropModeEffective_EdgesCrop);
             // The source is 64 wide, so 62 off the left leaves 2 columns, which is too narrow to
             // be a valid crop.
             s.set_crop_left(62);
         },
         "Invalid Crop"},
        {"invalid scale", prores_pcm(),
         [](Setting& s) {
             s.vid_scale_mode = ScaleMode_FitToScreen;
             s.vid_scale_screen_width = 2;
         },
         "Invalid Scale"},
        // Earlier tests win over later ones.
        {"no video before no audio output", wav("talk.wav", 2),
         [](Setting& s) {
             s.aud_embed_in_hap = false;
             s.aud_write_wav_file = false;
         },
         "No video in source file"},
        {"no audio output before an invalid crop", prores_pcm(),
         [](Setting& s) {
             // Two faults in one setting: without any audio output and with the 62 column crop.
             // The message about the audio is the one that must win.
             s.aud_embed_in_hap = false;
             s.aud_write_wav_file = false;
             s.set_crop_mode(CropModeEffective_EdgesCrop);
             s.set_crop_left(62);
         },
         "Audio output need 'Embed in HAP' and/or 'Write Wav file(s)'"},
        {"audio only to WAV", wav("talk.wav", 2),
         [](Setting& s) {
             // The counterpart of the errors above: a source without video is fine once video is
             // off and its audio goes to a WAV file.
             s.vid_enable_video = false;
             s.aud_embed_in_hap = false;
             s.aud_write_wav_file = true;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = make_task(c.source);
        // A source that fails to load is not validated, so an empty blocking error would prove
        // nothing. The load is checked first.
        ASSERT_TRUE(task->load_error.isEmpty());
        edit_setting(*task, c.edit);
        EXPECT_EQ(task->get_blocking_error(), c.expected);
    }
}

// When an input disappears, validation reports it but leaves the output list as it was, so the
// task still shows where it would have written.
TEST(RqTaskTest, MissingFilesBlockAndKeepTheLastOutputs)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    QTemporaryDir dir;
    const QString main = copy_of(prores_pcm(), dir, "clip.mov");
    const QString side = copy_of(mono_wav("clip_L.wav"), dir, "side_L.wav");
    auto task = make_task(main);
    ASSERT_TRUE(task->add_ext_wav_files({side}, 0).isEmpty());
    // Validates while both inputs exist, to get the outputs that the later checks compare with.
    validate_task(*task);
    const QStringList outputs = task->get_output_paths();
    ASSERT_EQ(outputs.size(), 1);

    QFile::remove(side);
    validate_task(*task);
    // A single missing file is named in the message; with two, as below, the message gives their
    // number instead.
    EXPECT_EQ(task->get_blocking_error(), "Missing file : " + side);
    EXPECT_EQ(task->get_output_paths(), outputs);
    QFile::remove(main);
    validate_task(*task);
    EXPECT_EQ(task->get_blocking_error(), "2 missing files");
    EXPECT_EQ(task->get_output_paths(), outputs);
}

// Switching off the only audio track is not an error: the task still writes its video, and the
// request for a WAV file simply yields no output.
TEST(RqTaskTest, DisabledAudioStillRuns)
{
    REQUIRE_TOOLS("ffmpeg");
    auto task = make_task(prores_pcm());
    task->disable_main_audio_track(0);
    // This track does not exist and the call has no effect.
    task->disable_main_audio_track(5);
    edit_setting(*task, [](Setting& s) { s.aud_write_wav_file = true; });
    EXPECT_FALSE(task->has_blocking_error());
    EXPECT_EQ(task->audio_channels_in, 0u);
    EXPECT_FALSE(task->has_audio());
    EXPECT_TRUE(task->wav_outputs.isEmpty());
    EXPECT_EQ(task->hap_outputs.size(), 1);
    // These facts describe the task as it now stands: has_audio is false although the movie itself
    // has a sound track.
    ConditionPresetFileInfo* facts = task->build_condition_file_info();
    EXPECT_TRUE(facts->has_video);
    EXPECT_FALSE(facts->has_audio);
    EXPECT_EQ(facts->width, 64u);
}

// Smart rendering needs a HAP source whose variant matches the chosen codec, and no alpha
// conversion or scaling. The reason is split over two notes, one for codec and alpha and one for
// scale.
TEST(RqTaskTest, SmartRenderingNotes)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* what;
        QString source;
        std::function<void(Setting&)> edit;
        bool smart;
        QString note;
        QString scale_note;
    };
    const Case cases[] = {
        {"same HAP variant", hap("hap"), [](Setting& s) { s.vid_codec_hap = HAPCodec_HAP; }, true,
         "Hap codec choice enable smart rendering", ""},
        {"another HAP variant", hap("hap"), [](Setting& s) { s.vid_codec_hap = HAPCodec_HAPQ; }, false,
         "Hap codec choice disable smart rendering", ""},
        {"alpha conversion", hap("hap_alpha"),
         [](Setting& s) {
             s.vid_codec_hap = HAPCodec_HAPA;
             // Here the conversion takes over the first note, so the text speaks of alpha and not
             // of the codec.
             s.vid_alpha_conversion = VideoSetting_AlphaConversion_Straight;
         },
         false, "Alpha conversion disable smart rendering", ""},
        {"scaled", hap("hap"),
         [](Setting& s) {
             // The codec is set to match the source so that scaling is the only obstacle. The
             // first note still says "enable" while the result is false: read the two notes
             // together.
             s.vid_codec_hap = HAPCodec_HAP;
             s.vid_scale_mode = ScaleMode_HalfRes;
         },
         false, "Hap codec choice enable smart rendering", "Scale disable smart rendering"},
        {"smart rendering off", hap("hap"), [](Setting& s) { s.vid_enable_smart_render = false; }, false, "", ""},
        {"ProRes", prores_pcm(), [](Setting&) {}, false, "Source codec disable smart rendering", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = make_task(c.source);
        ASSERT_TRUE(task->load_error.isEmpty()) << task->load_error.toStdString();
        edit_setting(*task, c.edit);
        EXPECT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
        EXPECT_EQ(task->is_smart_render(), c.smart);
        EXPECT_EQ(task->smart_render_note, c.note);
        EXPECT_EQ(task->scale_smart_note, c.scale_note);
    }
}

// The sizes in the notes follow from the 64x48 source: 16 off the left gives 48x48, and half
// resolution gives 32x24 at 50 percent. Autocrop shows the full size, as no analysis has been made
// here, and Multicrop leaves the scale note empty because the areas have settings of their own.
TEST(RqTaskTest, CropAndScaleNotes)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* what;
        std::function<void(Setting&)> edit;
        QString crop;
        QString scale;
        QString transform;
    };
    const Case cases[] = {
        {"nothing", [](Setting&) {}, "No Crop", "Target resolution : 64x48 px (No scaling)", ""},
        {"edges", [](Setting& s) { s.set_crop_mode(CropModeEffective_EdgesCrop); s.set_crop_left(16); },
         "Target crop resolution : 48x48 px", "Target resolution : 48x48 px (No scaling)", ""},
        {"half", [](Setting& s) { s.vid_scale_mode = ScaleMode_HalfRes; }, "No Crop",
         "Target resolution : 32x24 px (50.00% x 50.00%)", ""},
        {"autocrop", [](Setting& s) { s.set_crop_mode(CropModeEffective_Autocrop); }, "Autocrop",
         "Target resolution : 64x48 px (No scaling)", "Transform not available in Autocrop mode"},
        {"multicrop", [](Setting& s) { set_three_zones(s); }, "Multicrop", "",
         "In multicrop, transform need to be set by crop area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = make_task(prores_pcm());
        edit_setting(*task, c.edit);
        EXPECT_EQ(task->crop_note, c.crop);
        EXPECT_EQ(task->scale_note, c.scale);
        EXPECT_EQ(task->transform_note, c.transform);
    }
}

// One output per zone, and a typed path belongs to the output's index. It has to survive a rebuild
// of the outputs and a duplication of the task, while a picked path must not be carried over to
// the duplicate.
TEST(RqTaskTest, MulticropOutputsAndTheirCustomPaths)
{
    REQUIRE_TOOLS("ffmpeg");
    auto task = make_task(prores_pcm());
    edit_setting(*task, set_three_zones);
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    ASSERT_EQ(task->hap_outputs.size(), 3);
    ASSERT_EQ(task->naming_data.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The stored index starts at 0, but the file names checked below count from 1.
        EXPECT_EQ(task->naming_data[i]->crop_index, i);
        EXPECT_TRUE(task->naming_data[i]->is_multi_crop);
        EXPECT_EQ(task->naming_data[i]->width, 32);
    }
    EXPECT_EQ(task->get_hap_output_names(), QStringList({"prores_pcm_1.mov", "prores_pcm_2.mov", "prores_pcm_3.mov"}));
    EXPECT_EQ(task->get_hap_output_folder(), QFileInfo(prores_pcm()).absolutePath());

    QTemporaryDir dir;
    // The folders do not exist yet, and the extra dot checks that "final" is not mistaken for the
    // extension.
    const QString typed = dir.filePath("deep/er/show.final.mov");
    EXPECT_TRUE(set_custom_out_path(*task, typed, 1));
    // With three outputs the last index is 2, so 3 is refused.
    EXPECT_FALSE(set_custom_out_path(*task, typed, 3));
    // A change that has nothing to do with paths. Applying it builds the outputs anew, and the
    // typed path must come back at index 1 and nowhere else.
    edit_setting(*task, [](Setting& s) { s.vid_codec_hap = HAPCodec_HAPQ; });
    ASSERT_EQ(task->hap_outputs.size(), 3);
    EXPECT_FALSE(task->hap_outputs[0]->has_custom_path());
    EXPECT_EQ(task->hap_outputs[1]->get_planned_path(), dir.filePath("deep/er/show.final.mov"));
    EXPECT_FALSE(task->hap_outputs[2]->has_custom_path());

    // Free paths are picked only when asked, one list at a time.
    EXPECT_TRUE(task->create_target_folders());
    EXPECT_TRUE(QFileInfo(dir.filePath("deep/er")).isDir());
    // Occupies the planned path so that a free one has to be found. The folder must have been made
    // first, or this file could not be opened.
    QFile(dir.filePath("deep/er/show.final.mov")).open(QIODevice::WriteOnly);
    const QStringList free = task->get_hap_free_paths();
    // The number goes before the extension, giving show.final_1.mov. Asking for free paths leaves
    // the outputs untouched, as the next check shows.
    EXPECT_EQ(free.value(1), dir.filePath("deep/er/show.final_1.mov"));
    EXPECT_TRUE(task->hap_outputs[1]->render_path.isEmpty());
    // Now the free paths are stored in the outputs. No file was added since they were asked for,
    // so both lists must agree.
    task->resolve_output_paths();
    EXPECT_EQ(task->get_hap_output_paths(), free);

    // A duplicate keeps the typed path, not the picked one.
    std::unique_ptr<RqTask> copy(RqTask::duplicate(*task));
    // The duplicate is a task of its own with its own identity, and the caller has to delete it.
    EXPECT_NE(copy->uuid, task->uuid);
    EXPECT_EQ(copy->hap_outputs[1]->custom_path, task->hap_outputs[1]->custom_path);
    EXPECT_TRUE(copy->hap_outputs[1]->render_path.isEmpty());
}

TEST(RqTaskTest, TargetFolderThatCannotBeMade)
{
    REQUIRE_TOOLS("ffmpeg");
    QTemporaryDir dir;
    // An ordinary file sits where a folder is needed, so "plain/sub" cannot be created.
    QFile(dir.filePath("plain")).open(QIODevice::WriteOnly);
    auto task = make_task(prores_pcm());
    ASSERT_TRUE(set_custom_out_path(*task, dir.filePath("plain/sub/out.mov"), 0));
    EXPECT_FALSE(task->create_target_folders());
    // The failure goes to load_error, not to the blocking error, and names the folder rather than
    // the output file.
    EXPECT_EQ(task->load_error, "Fail to create target directory : " + dir.filePath("plain/sub"));
}

TEST(RqTaskTest, MultiMonoWavOutputsOfA51Task)
{
    REQUIRE_TOOLS("sox");
    auto task = make_task(wav("six.wav", 6));
    ASSERT_TRUE(task->load_error.isEmpty());
    // Source channel c feeds output channel c, with masks 1, 2, 4, 8, 16 and 32. The highest is
    // the sixth channel, which gives 5.1.
    for (uint32_t c = 0; c < 6; ++c)
        task->set_main_channel_map(0, c, uint64_t(1) << c);
    task->set_default_audio_layout();
    EXPECT_EQ(task->audio_layout, uint32_t(AudioChannelLayout_5_1));
    // The source has no video, so both video and embedding must be off, or a blocking error would
    // hide the outputs. The multi mono option then turns one six channel output into six files,
    // named by channel in layout order.
    edit_setting(*task, [](Setting& s) {
        s.vid_enable_video = false;
        s.aud_embed_in_hap = false;
        s.aud_write_wav_file = true;
        s.aud_write_multi_mono_file = true;
        s.nam_use_video_hap_for_wav = false;
    });
    EXPECT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    EXPECT_TRUE(task->hap_outputs.isEmpty());
    EXPECT_EQ(task->audio_channels_out, 6u);
    EXPECT_EQ(task->get_wav_output_names(),
              QStringList({"six_L.wav", "six_R.wav", "six_C.wav", "six_Lfe.wav", "six_Ls.wav", "six_Rs.wav"}));

    // A silent result with silent tracks ignored leaves nothing to write.
    edit_setting(*task, [](Setting& s) { s.aud_ignore_silent_track = true; });
    // Whether a track is silent is known only after analysis, so ignoring silent tracks makes the
    // analysis necessary.
    EXPECT_TRUE(task->needs_audio_analysis());
    task->set_audio_analysis_results(true, 0.0);
    // Validates again so that the outputs take the new result into account. With the silent audio
    // dropped and video off, nothing is left to write.
    validate_task(*task);
    EXPECT_EQ(task->audio_channels_out, 0u);
    EXPECT_FALSE(task->has_audio_output());
    EXPECT_EQ(task->get_blocking_error(), "No video/audio target");
}

// Reads stored paths back into a task that already has its outputs. Entries that do not fit, such
// as a bad index, an empty path or an unknown type, are skipped without changing anything.
TEST(RqTaskTest, StoredOutputPaths)
{
    REQUIRE_TOOLS("ffmpeg");
    auto task = make_task(prores_pcm());
    edit_setting(*task, set_three_zones);
    ASSERT_EQ(task->hap_outputs.size(), 3);
    const QStringList before = task->get_output_paths();
    struct Case {
        const char* what;
        QXmlStreamAttributes attributes;
        // Selects which path is read: false for a typed base path, to which the extension is
        // added, and true for a picked path, which is complete. So "/out/show.final" becomes
        // "/out/show.final.mov", while "/out/x_3.mov" stays as it is.
        bool render;
        int changed; // index of the output that changes, -1 none
        QString expected;
    };
    const Case cases[] = {
        // A stored base path is taken as it stands, dots and all.
        {"custom path", attributes({{"type", "video_hap"}, {"index", "1"}, {"path", "/out/show.final"}}), false, 1,
         "/out/show.final.mov"},
        {"picked path", attributes({{"type", "video_hap"}, {"index", "2"}, {"path", "/out/x_3.mov"}}), true, 2,
         "/out/x_3.mov"},
        {"index past the list", attributes({{"type", "video_hap"}, {"index", "3"}, {"path", "/out/a"}}), true, -1, ""},
        {"no WAV outputs", attributes({{"type", "wav_out"}, {"index", "0"}, {"path", "/out/a"}}), false, -1, ""},
        {"index not a number", attributes({{"type", "video_hap"}, {"index", "x"}, {"path", "/out/a"}}), false, -1, ""},
        {"negative index", attributes({{"type", "video_hap"}, {"index", "-1"}, {"path", "/out/a"}}), false, -1, ""},
        {"empty path", attributes({{"type", "video_hap"}, {"index", "0"}, {"path", ""}}), false, -1, ""},
        {"missing path", attributes({{"type", "video_hap"}, {"index", "0"}}), false, -1, ""},
        {"unknown type", attributes({{"type", "other"}, {"index", "0"}, {"path", "/out/a"}}), false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy per case keeps `task` as it was, so `before` stays a valid starting point for the
        // next row.
        std::unique_ptr<RqTask> copy(new RqTask(*task));
        copy->read_custom_path_xml(c.attributes, c.render);
        QStringList expected = before;
        // The list holds just the three HAP outputs, so the index of an output is also its place
        // in the list. The comparison covers the other two as well, which must not move.
        if (c.changed >= 0)
            expected[c.changed] = c.expected;
        EXPECT_EQ(copy->get_output_paths(), expected);
    }
}

// Automatic crop needs a source with alpha. Without it no analysis is asked for, and a result that
// is set anyway does not count.
TEST(RqTaskTest, AutoCropResult)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* what;
        QString source;
        bool top_on;
        bool analysis;
        bool result;
    };
    const Case cases[] = {
        {"alpha source", png_sequence("crop", 1, 3, -1), false, true, true},
        {"no alpha", prores_pcm(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = make_task(c.source);
        edit_setting(*task, [&](Setting& s) {
            s.set_crop_mode(CropModeEffective_Autocrop);
            s.vid_auto_crop_top = c.top_on;
        });
        EXPECT_EQ(task->needs_video_analysis(), c.analysis);
        // Before there is a result the item has to hold zeros, meaning no crop.
        EXPECT_EQ(task->get_auto_crop_item()->crop_1, 0u);
        task->set_auto_crop_result(1, 2, 3, 4);
        EXPECT_EQ(task->has_auto_crop_result(), c.result);
        const CropItem* item = task->get_auto_crop_item();
        // The top edge is off, so the 1 passed first is dropped and crop_2 stays 0. The other
        // three arrive as crop_1 = 2, crop_3 = 3 and crop_4 = 4. Without alpha all four remain 0.
        const uint32_t expected[] = {c.result ? 2u : 0u, 0u, c.result ? 3u : 0u, c.result ? 4u : 0u};
        EXPECT_EQ(item->crop_1, expected[0]);
        EXPECT_EQ(item->crop_2, expected[1]);
        EXPECT_EQ(item->crop_3, expected[2]);
        EXPECT_EQ(item->crop_4, expected[3]);
    }
}

TEST(RqTaskTest, FitChunkCount)
{
    // Columns are the requested count, width, height and expected count. The results fit a rule on
    // blocks of 4x4 pixels: the largest count, from 1 to 64 and not above the request, that
    // divides the blocks evenly. 1920x1080 has 480 * 270 = 129600 blocks, which 7 does not divide
    // but 6 does. 6x6 rounds up to 2x2 blocks, so 16 becomes 4. The last row guards the rounding:
    // in 32 bits, 0xFFFFFFFF + 3 would wrap to 2 and leave no blocks.
    const uint32_t cases[][4] = {
        {8, 1920, 1080, 8}, {64, 1920, 1080, 64}, {7, 1920, 1080, 6}, {200, 1920, 1080, 64},
        {8, 4, 4, 1},       {1, 1920, 1080, 1},   {0, 1920, 1080, 1}, {16, 6, 6, 4},
        {64, 0xFFFFFFFFu, 4, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_chunk_count(c[0], c[1], c[2]), c[3]) << c[0] << " " << c[1] << "x" << c[2];
}
