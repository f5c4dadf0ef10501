/*
 * Checks how one set of controls stands for the settings of several queue tasks at once. A test
 * builds tasks, edits their settings directly, wraps the raw pointers in an RqTaskList, then reads
 * through getters that return one value and report disagreement in a `differ` flag, or writes
 * through setters whose last argument asks to keep mixed values. The list works on the tasks' live
 * settings, so edits made after it is built show up in the next getter call. The last two tests
 * load real movies and need ffmpeg; the others use paths that do not exist and depend on settings
 * alone.
 */
#include "queue/rq_task_list.h"

#include "engine/media_src_interpretation.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/crop_scale_params.h"
#include "settings/setting.h"
#include "tests/qstring_print.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace moviesources;

// Owns the tasks and offers the same tasks as raw pointers in the order of the paths. Declare it
// before the RqTaskList that uses it, so that the tasks outlive the list.
struct Tasks {
    std::vector<std::unique_ptr<RqTask>> owned;
    QList<RqTask*> list;

    explicit Tasks(const QStringList& paths)
    {
        for (const QString& path : paths) {
            owned.push_back(std::make_unique<RqTask>(nullptr, path, nullptr));
            // When `owned` grows, the unique_ptrs move but the tasks stay where they are on the
            // heap, so the pointers already stored here remain valid.
            list << owned.back().get();
        }
    }
    // Direct access that bypasses the list under test. The index is not checked and must be below
    // the number of paths.
    Setting& setting(int i) { return *list[i]->setting; }
};

// Neither file exists, so no media is read and both tasks keep their default settings. That lets
// these tests run without ffmpeg.
Tasks two_unloaded()
{
    return Tasks({"/nonexistent/a.mov", "/nonexistent/b.mov"});
}

// The keys the list edits by name are the keys of the stored `setting`
// element (expression texts excepted: they are never stored), so a key
// renamed in one list and not in the other fails here.
TEST(RqTaskList, EditedKeysAreStoredKeys)
{
    const Setting s;
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    s.write_xml(writer);
    const QString stored = QString::fromUtf8(bytes);
    QStringList keys;
// One macro serves both key lists: it turns the key into a string and drops the type and any
// further arguments, so entries with different argument counts expand alike.
#define RQ_TASK_LIST_TEST_KEY(type, key, ...) keys << QStringLiteral(#key);
    RQ_TASK_LIST_SETTING_KEYS(RQ_TASK_LIST_TEST_KEY)
    RQ_TASK_LIST_CONDITIONAL_KEYS(RQ_TASK_LIST_TEST_KEY)
#undef RQ_TASK_LIST_TEST_KEY
    for (const QString& key : keys) {
        if (!key.endsWith(QLatin1String("_eval_str"))) {
            // The quotes are part of the search text, so a key has to match in full:
            // k="vid_chunks" is not found inside a longer key that merely starts the same way.
            EXPECT_TRUE(stored.contains(QStringLiteral("k=\"%1\"").arg(key))) << key.toStdString();
        }
    }
}

// The chunk count counts only for tasks that have snappy on. The getter takes its value from those
// tasks, falls back to the tasks' own values when there are none, and ignores the condition for a
// single task.
TEST(RqTaskList, ConditionalChunks)
{
    Tasks tasks = two_unloaded();
    tasks.setting(0).vid_enable_snappy = false;
    tasks.setting(0).vid_chunks = 4;
    // Task 1 keeps its default for snappy, and the first expectation holds only if that default is
    // on: task 0's 4 is then skipped and 16 is the one value left.
    tasks.setting(1).vid_chunks = 16;
    RqTaskList list(nullptr, tasks.list);
    // Starts as true so that the getter has to clear it; a getter that left the flag alone would
    // fail the check below.
    bool differ = true;
    EXPECT_EQ(list.get_vid_chunks(differ), 16u);
    EXPECT_FALSE(differ);
    // No task uses the chunks: their own values, which differ here (a
    // default shown would be saved over both).
    tasks.setting(1).vid_enable_snappy = false;
    EXPECT_EQ(list.get_vid_chunks(differ), 4u);
    EXPECT_TRUE(differ);
    tasks.setting(1).vid_chunks = 4;
    EXPECT_EQ(list.get_vid_chunks(differ), 4u);
    EXPECT_FALSE(differ);
    tasks.setting(1).vid_chunks = 16;
    // With both conditions on again, 4 and 16 compete. The first task's 4 is returned and `differ`
    // warns that it does not speak for both.
    tasks.setting(0).vid_enable_snappy = tasks.setting(1).vid_enable_snappy = true;
    EXPECT_EQ(list.get_vid_chunks(differ), 4u);
    EXPECT_TRUE(differ);
    // One task: its value whatever the condition.
    tasks.setting(0).vid_enable_snappy = false;
    // The task has snappy off here, yet its 4 is shown without a warning, since a lone task has
    // nothing to be mixed with.
    RqTaskList one(nullptr, {tasks.list[0]});
    EXPECT_EQ(one.get_vid_chunks(differ), 4u);
    EXPECT_FALSE(differ);
}

TEST(RqTaskList, ValueShownWhenTasksDiffer)
{
    // A case makes two tasks disagree, names the getter and gives the value expected while they
    // do. QVariant lets booleans, numbers and strings share one loop. The fallback depends on the
    // key: codec 2 and 6 show the first task's 2, gain 1.5 and 2.0 show 1.5, but alpha modes 0 and
    // 1 show 2, which neither task holds. Among the booleans some show true and others false, so a
    // new key needs its own row. Two NaN peaks count as different because NaN is unequal to
    // itself.
    const struct {
        const char* what;
        std::function<void(Setting&, Setting&)> make_differ;
        std::function<QVariant(RqTaskList&, bool&)> get;
        QVariant shown;
    } cases[] = {
        {"plain boolean", [](Setting& a, Setting& b) { a.aud_embed_in_hap = false; b.aud_embed_in_hap = true; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_aud_embed_in_hap(d)); }, true},
        {"upper case", [](Setting& a, Setting& b) { a.naming_video_hap->force_upper_case = false; b.naming_video_hap->force_upper_case = true; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_naming_video_hap_force_upper_case(d)); }, false},
        {"versioning", [](Setting&, Setting& b) { b.naming_audio_wav->keep_versioning_at_end = true; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_naming_audio_wav_keep_versioning_at_end(d)); }, false},
        {"link ratio", [](Setting& a, Setting& b) { a.vid_enable_scale_link_ratio = true; b.vid_enable_scale_link_ratio = false; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_vid_enable_scale_link_ratio(d)); }, false},
        {"alpha mode", [](Setting& a, Setting& b) { a.vid_alpha_mode = 0; b.vid_alpha_mode = 1; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_vid_alpha_mode(d)); }, 2u},
        {"codec", [](Setting& a, Setting& b) { a.vid_codec_hap = 2; b.vid_codec_hap = 6; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_vid_codec_hap(d)); }, 2u},
        {"gain", [](Setting& a, Setting& b) { a.aud_set_gain_val = 1.5f; b.aud_set_gain_val = 2.0f; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_aud_set_gain_val(d)); }, 1.5f},
        {"not a number", [](Setting& a, Setting& b) { a.aud_true_peak_val = b.aud_true_peak_val = std::nanf(""); },
            [](RqTaskList& l, bool& d) { return QVariant(std::isnan(l.get_aud_true_peak_val(d))); }, true},
        {"naming mask", [](Setting& a, Setting& b) { a.naming_video_hap->naming_mask = "x"; b.naming_video_hap->naming_mask = "y"; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_naming_video_hap_naming_mask(d)); }, QString("x")},
        {"crop to multiple of 4", [](Setting& a, Setting& b) { a.vid_crop_to_multiple_4 = false; b.vid_crop_to_multiple_4 = true; },
            [](RqTaskList& l, bool& d) { return QVariant(l.get_vid_crop_to_multiple_4(d)); }, true},
        {"quality availability", [](Setting& a, Setting& b) { a.vid_codec_hap = HAPCodec_HAPAlphaOnlyFromLuma; b.vid_codec_hap = 0; },
            [](RqTaskList& l, bool& d) { return QVariant(l.is_hap_quality_available(d)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh tasks for each case, so that one disagreement cannot leak into the next.
        Tasks tasks = two_unloaded();
        c.make_differ(tasks.setting(0), tasks.setting(1));
        RqTaskList list(nullptr, tasks.list);
        // Starts as false, the opposite of what is expected, so the getter must raise it itself.
        // The getter runs in the next line, before the flag is tested.
        bool differ = false;
        EXPECT_EQ(c.get(list, differ), c.shown);
        EXPECT_TRUE(differ);
    }
}

TEST(RqTaskList, KeepMixedLeavesEveryTaskUnchanged)
{
    // The entries take `keep` as a parameter so that the very same call can be made twice, first
    // as a request to change nothing and then as a real edit.
    const std::function<void(RqTaskList&, bool)> setters[] = {
        [](RqTaskList& l, bool keep) { l.set_vid_codec_hap(HAPCodec_HAPR, keep); },
        [](RqTaskList& l, bool keep) { l.set_vid_enable_snappy(false, keep); },
        [](RqTaskList& l, bool keep) { l.set_vid_chunks(3, keep); },
        [](RqTaskList& l, bool keep) { l.set_aud_true_peak_val(-6.0f, keep); },
        [](RqTaskList& l, bool keep) { l.set_naming_audio_wav_naming_mask("[src_name]_mix", keep); },
        [](RqTaskList& l, bool keep) { l.set_vid_scale_width(640, keep); },
        [](RqTaskList& l, bool keep) { l.set_vid_transform_mode(2, keep); },
        [](RqTaskList& l, bool keep) { l.set_crop_mode(CropModeEffective_EdgesCrop, keep); },
        [](RqTaskList& l, bool keep) { l.set_src_alpha_mode(3, keep); },
        [](RqTaskList& l, bool keep) { l.set_src_custom_fps(30.0, keep); },
    };
    for (size_t i = 0; i < std::size(setters); ++i) {
        SCOPED_TRACE(i);
        Tasks tasks = two_unloaded();
        // Makes the chunk counts truly mixed. The test creates no other difference, yet the other
        // setters must also leave both tasks alone when `keep` is true.
        tasks.setting(1).vid_chunks = 12;
        // Modes in which the conditional values apply.
        for (RqTask* task : tasks.list) {
            // Without these modes the scale width and the source rate would not apply to the
            // tasks, and the second, real call could leave them unchanged.
            task->setting->vid_scale_mode = ScaleMode_Custom;
            task->main_input->interpretation->interpret_fps = VideoSetting_SrcInterpretFps_Custom;
        }
        RqTaskList list(nullptr, tasks.list);
        // Copies taken before any setter runs; is_equal compares against them later.
        const Setting before0(nullptr, tasks.setting(0));
        const Setting before1(nullptr, tasks.setting(1));
        setters[i](list, true);
        EXPECT_TRUE(tasks.setting(0).is_equal(before0));
        EXPECT_TRUE(tasks.setting(1).is_equal(before1));
        // The source interpretation hangs on the main input and not on the setting, so is_equal
        // can't see it. 0 and 25.0 are the values these unloaded tasks start with.
        EXPECT_EQ(tasks.list[1]->main_input->interpretation->alpha_mode, 0u);
        EXPECT_EQ(tasks.list[1]->main_input->interpretation->custom_fps, 25.0);
        // Guards against an empty pass: if the setter did nothing at all, the checks above would
        // succeed too, so the same call without `keep` must alter something.
        setters[i](list, false);
        // Looks at the setting and the interpretation of task 0 together, because some of the
        // setters write to one and some to the other.
        const bool changed = !tasks.setting(0).is_equal(before0) ||
                             tasks.list[0]->main_input->interpretation->alpha_mode != 0 ||
                             tasks.list[0]->main_input->interpretation->custom_fps != 25.0;
        EXPECT_TRUE(changed);
    }
}

TEST(RqTaskList, ConditionalValuesGoOnlyToTheTasksThatUseThem)
{
    // `prepare` stores the same value in both tasks and lets just the mode differ, `set` writes
    // through the list and `value` reads one task back. A row therefore fails if the write reaches
    // a task whose mode does not use the value.
    const struct {
        const char* what;
        std::function<void(RqTask&, bool uses)> prepare;
        std::function<void(RqTaskList&)> set;
        std::function<QVariant(RqTask&)> value;
    } cases[] = {
        {"scale width",
            [](RqTask& t, bool uses) {
                t.setting->vid_scale_mode = uses ? ScaleMode_Custom : ScaleMode_FitToScreen;
                t.setting->vid_scale_width = 800;
            },
            [](RqTaskList& l) { l.set_vid_scale_width(640, false); },
            [](RqTask& t) { return QVariant(t.setting->vid_scale_width); }},
        {"screen height",
            [](RqTask& t, bool uses) {
                t.setting->vid_scale_mode = uses ? ScaleMode_FitToScreenHeight : ScaleMode_FitToScreenWidth;
                t.setting->vid_scale_screen_height = 800;
            },
            [](RqTaskList& l) { l.set_vid_scale_screen_height(640, false); },
            [](RqTask& t) { return QVariant(t.setting->vid_scale_screen_height); }},
        {"custom frame rate",
            [](RqTask& t, bool uses) {
                t.setting->vid_fps_mode = uses ? VideoSetting_FpsMode_Custom : VideoSetting_FpsMode_SameAsSource;
                t.setting->vid_fps_custom = 3;
            },
            [](RqTaskList& l) { l.set_vid_fps_custom(5, false); },
            [](RqTask& t) { return QVariant(t.setting->vid_fps_custom); }},
        {"chunk expression",
            [](RqTask& t, bool uses) {
                // The expression text follows the same condition as the chunk number it belongs
                // to, so it too is written only where snappy is on.
                t.setting->vid_enable_snappy = uses;
                t.setting->vid_chunks_eval_str = "2*2";
            },
            [](RqTaskList& l) { l.set_vid_chunks_eval_str("3*2", false); },
            [](RqTask& t) { return QVariant(t.setting->vid_chunks_eval_str); }},
        {"source custom rate",
            [](RqTask& t, bool uses) {
                t.main_input->interpretation->interpret_fps =
                    uses ? VideoSetting_SrcInterpretFps_Custom : VideoSetting_SrcInterpretFps_24;
                t.main_input->interpretation->custom_fps = 12.5;
                t.main_input->interpretation->custom_fps_eval_str = "25/2";
            },
            [](RqTaskList& l) {
                l.set_src_custom_fps(30.0, false);
                l.set_src_custom_fps_eval_str("60/2", false);
            },
            [](RqTask& t) {
                // Joins the rate and its expression so that one comparison covers both setters:
                // the tasks start at "12.5 25/2" and a written task reads "30 60/2".
                return QVariant(QString::number(t.main_input->interpretation->custom_fps) + " "
                                + t.main_input->interpretation->custom_fps_eval_str);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tasks tasks = two_unloaded();
        c.prepare(*tasks.list[0], true);
        c.prepare(*tasks.list[1], false);
        // Both tasks hold this value before the write, so it serves twice: task 0 must move away
        // from it and task 1 must still have it.
        const QVariant unused = c.value(*tasks.list[1]);
        RqTaskList list(nullptr, tasks.list);
        c.set(list);
        EXPECT_NE(c.value(*tasks.list[0]), unused);
        EXPECT_EQ(c.value(*tasks.list[1]), unused);
        // One task takes the value whatever its mode.
        RqTaskList one(nullptr, {tasks.list[1]});
        c.set(one);
        EXPECT_EQ(c.value(*tasks.list[1]), c.value(*tasks.list[0]));
    }
}

// With several tasks, the rate comes from those set to a custom interpretation. If none is, the
// tasks' own rates are compared, so a mixed state is still reported.
TEST(RqTaskList, SourceCustomRateOfSeveralTasks)
{
    Tasks tasks = two_unloaded();
    MediaSrcInterpretation& a = *tasks.list[0]->main_input->interpretation;
    MediaSrcInterpretation& b = *tasks.list[1]->main_input->interpretation;
    a.custom_fps = 20.0;
    a.custom_fps_eval_str = "40/2";
    b.custom_fps = 30.0;
    RqTaskList list(nullptr, tasks.list);
    bool differ = false;
    // No custom interpretation: the tasks' own rates, which differ.
    EXPECT_EQ(list.get_src_custom_fps(differ), 20.0);
    EXPECT_TRUE(differ);
    // Task 1 has no expression, and an empty text counts as a value: "40/2" against "" is a
    // difference.
    EXPECT_EQ(list.get_src_custom_fps_eval_str(differ), "40/2");
    EXPECT_TRUE(differ);
    // Only the custom one counts.
    b.interpret_fps = VideoSetting_SrcInterpretFps_Custom;
    EXPECT_EQ(list.get_src_custom_fps(differ), 30.0);
    EXPECT_FALSE(differ);
    EXPECT_EQ(list.get_src_custom_fps_eval_str(differ), "");
    EXPECT_FALSE(differ);
    // Both tasks are custom now, so 20 and 30 compete again and the first one is shown with the
    // flag raised.
    a.interpret_fps = VideoSetting_SrcInterpretFps_Custom;
    EXPECT_EQ(list.get_src_custom_fps(differ), 20.0);
    EXPECT_TRUE(differ);
}

// Crop, transform and scale form a chain: a result is common only if the step before it is common
// as well. The table and the edits after it break the chain at different links.
TEST(RqTaskList, CommonResults)
{
    REQUIRE_TOOLS("ffmpeg");
    const QString small = prores_pcm();
    const QString other = movie("other_size.mov", "25", "-c:v prores_ks -vf scale=80:48");
    // Gives a task a complete chain. On the 64x48 source, 4 off the left and 2 off the top leave
    // 60x46, which is then transformed and scaled to 320 by `height`.
    const auto edges = [](Setting& s, uint32_t height) {
        s.set_crop_mode(CropModeEffective_EdgesCrop);
        s.set_crop_left(4);
        s.set_crop_top(2);
        s.vid_transform_mode = 1;
        s.vid_scale_mode = ScaleMode_Custom;
        s.vid_scale_width = 320;
        s.vid_scale_height = height;
    };
    // Equal crop edges on sources 64 and 80 wide leave 60 and 76 columns, so the crop already
    // differs and nothing after it is common. With heights 240 and 200, crop and transform still
    // agree and only the scale does not.
    const struct {
        const char* what;
        QString second;
        uint32_t second_height;
        bool crop, transform, scale;
    } cases[] = {
        {"sizes differ", other, 240, false, false, false},
        {"heights differ", small, 200, true, true, false},
        {"all equal", small, 240, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tasks tasks({small, c.second});
        edges(tasks.setting(0), 240);
        edges(tasks.setting(1), c.second_height);
        RqTaskList list(nullptr, tasks.list);
        // The flags are stored results: edits made straight on a setting are not seen until this
        // call.
        list.update_common_result_flags();
        EXPECT_EQ(list.is_crop_result_common(), c.crop);
        EXPECT_EQ(list.is_transform_result_common(), c.transform);
        EXPECT_EQ(list.is_scale_result_common(), c.scale);
        EXPECT_EQ(list.has_common_scaled_size(), c.scale);
    }
    // A crop edge that differs: nothing common.
    Tasks tasks({small, small});
    edges(tasks.setting(0), 240);
    edges(tasks.setting(1), 240);
    tasks.setting(1).set_crop_top(6);
    RqTaskList list(nullptr, tasks.list);
    list.update_common_result_flags();
    EXPECT_FALSE(list.is_crop_result_common() || list.is_transform_result_common() || list.is_scale_result_common());
    // Setting the edge through the list makes it common again.
    list.set_crop_top(6, false);
    // No update call stands between the setter and this check: a setter of the list has to refresh
    // the flags itself.
    EXPECT_TRUE(list.is_crop_result_common() && list.is_transform_result_common() && list.is_scale_result_common());
    // Keeping mixed values writes nothing, so both tasks still hold transform 1. Even so the
    // transform now counts as not common, and the scale with it, while the crop before it is
    // unaffected.
    list.set_vid_transform_mode(0, true);
    EXPECT_TRUE(list.is_crop_result_common());
    EXPECT_FALSE(list.is_transform_result_common() || list.is_scale_result_common());
}

// The alpha mode is taken from tasks whose source has alpha. `applicable` tells whether there is
// such a task, which a returned 0 alone could not show.
TEST(RqTaskList, SourceAlphaModeComesFromTasksWithAlpha)
{
    REQUIRE_TOOLS("ffmpeg");
    Tasks tasks({prores_pcm(), hap("hap_alpha")});
    tasks.list[0]->main_input->interpretation->alpha_mode = 1;
    tasks.list[1]->main_input->interpretation->alpha_mode = 3;
    RqTaskList list(nullptr, tasks.list);
    // Both flags start opposite to the expected results, so the getter has to write both.
    bool differ = true, applicable = false;
    EXPECT_EQ(list.get_src_alpha_mode(differ, applicable), 3u);
    EXPECT_TRUE(applicable);
    EXPECT_FALSE(differ);

    // The same task twice makes a list of two without alpha. Its stored mode 1 must not show
    // through: the answer is 0, neither applicable nor mixed.
    RqTaskList none(nullptr, {tasks.list[0], tasks.list[0]});
    EXPECT_EQ(none.get_src_alpha_mode(differ, applicable), 0u);
    EXPECT_FALSE(applicable || differ);
}

} // namespace
