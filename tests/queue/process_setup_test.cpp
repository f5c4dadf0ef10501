// Turning tasks into the main record and building the main process from it:
// what the record receives, which outputs and ranges result, and what a
// built process holds (demuxer, writers under hidden names, slot trees).

#include "engine/output_publication.h"
#include "queue/process_setup.h"

#include "engine/main_loop.h"
#include "engine/output_graph.h"
#include "engine/output_writers.h"
#include "engine/process_rules.h"
#include "engine/render_setup.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "tests/engine/engine_records.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace enginerecords;
using namespace moviesources;
using testsupport::thrown_text;

namespace {

// The first and last constructor arguments stay null throughout this suite. A source that can't be
// used shows up as a blocking error on the task, so tests that need a usable one assert
// has_blocking_error() before going on.
std::unique_ptr<RqTask> make_task(const QString& path)
{
    return std::make_unique<RqTask>(nullptr, path, nullptr);
}

// Edits a copy and hands it back through apply_setting instead of writing to task.setting, so that
// the change reaches the task by its own entry point. The copy lives only for this call.
void edit_setting(RqTask& task, const std::function<void(Setting&)>& edit)
{
    Setting copy(nullptr, *task.setting);
    edit(copy);
    task.apply_setting(copy);
}

// Takes a zone as origin and size, in source pixels, and gives the item to the parent, which
// deletes it. The reset runs before the fields are written so that it can't undo them.
CropItem* zone(QObject* parent, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t transform = 0)
{
    auto* item = new CropItem(parent);
    item->reset_to_origin_and_size();
    item->crop_1 = x;
    item->crop_2 = y;
    item->crop_3 = w;
    item->crop_4 = h;
    item->transform = transform;
    return item;
}

// Removes the hidden files a built process left beside its outputs.
void remove_partial_files(const HapProcess* p)
{
    // The path lists hold final names, so each must be mapped to its temporary name first. Empty
    // entries are skipped, and a hidden file that is already gone is no error, since remove then
    // just returns false.
    for (uint32_t i = 0; i < p->hap_paths.count; ++i)
        if (p->hap_paths.items[i])
            std::filesystem::remove(process_temporary_path(p->hap_paths.items[i]));
    for (uint32_t i = 0; i < p->wav_paths.count; ++i)
        if (p->wav_paths.items[i])
            std::filesystem::remove(process_temporary_path(p->wav_paths.items[i]));
}

TEST(ProcessSetup, SettingValuesAndTheirFallbacks)
{
    // Rates are compared as exact fractions, so 24000/1001 must not come back as a rounded
    // decimal. The last index, 9, gives 25/1, the same rate as index 2.
    const uint32_t nums[] = {24000, 24, 25, 30000, 30, 48, 50, 60000, 60, 25};
    const uint32_t dens[] = {1001, 1, 1, 1001, 1, 1, 1, 1001, 1, 1};
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(custom_fps_rate(i).num, nums[i]) << i;
        EXPECT_EQ(custom_fps_rate(i).den, dens[i]) << i;
    }
    EXPECT_EQ(audio_sample_rate_for(0), 44100u);
    EXPECT_EQ(audio_sample_rate_for(1), 48000u);
    // The two fallbacks sit at different ends: rate index 7 lands on 48000 like index 1, while
    // codec index 9 below lands on 16 bit like index 0.
    EXPECT_EQ(audio_sample_rate_for(7), 48000u);
    EXPECT_EQ(audio_pcm_codec_for(0), uint32_t(PcmCodec_S16LE));
    EXPECT_EQ(audio_pcm_codec_for(1), uint32_t(PcmCodec_S24LE));
    EXPECT_EQ(audio_pcm_codec_for(2), uint32_t(PcmCodec_S32LE));
    EXPECT_EQ(audio_pcm_codec_for(9), uint32_t(PcmCodec_S16LE));
}

TEST(ProcessSetup, MovieTaskFillsVideoAudioAndRange)
{
    REQUIRE_TOOLS("ffmpeg");
    auto task = make_task(prores_pcm());
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    edit_setting(*task, [](Setting& s) {
        s.vid_codec_hap = HAPCodec_HAPQ;
        s.vid_enable_snappy = true;
        s.vid_chunks = 4;
        s.aud_quantif = AudioSetting_Quantif_24;
        s.aud_frequency = AudioSetting_Frequency_44100;
        s.vid_fps_mode = VideoSetting_FpsMode_Custom;
        s.vid_fps_custom = VideoSetting_FpsCustom_50;
        s.metadata_tc_mode = MetadataSetting_TcMode_Overwrite;
        // Left false so that the drop_frame of 1 checked below can come only from the semicolon in
        // the typed start.
        s.metadata_tc_force_drop_frame = false;
        s.metadata_start_tc_force = "01:02:03;04";
    });
    // Both points are inclusive and count from zero, so 3 to 12 selects 12 - 3 + 1 = 10 frames.
    task->set_in_point(3);
    task->set_out_point(12);
    HapProcessPtr p(new_hap_process());
    fill_hap_process(p.get(), *task);
    EXPECT_EQ(p->video_mode, kVideoModeEncode);
    EXPECT_EQ(p->encode_codec, uint32_t(HAPCodec_HAPQ));
    EXPECT_EQ(p->chunk_count, 4u);
    EXPECT_EQ(p->hap_paths.count, 1u);
    // The sound goes into the movie itself here, so no WAV path is made and wav_files stays 0.
    EXPECT_EQ(p->wav_paths.count, 0u);
    EXPECT_EQ(p->sample_rate, 44100u);
    EXPECT_EQ(p->pcm_codec, uint32_t(PcmCodec_S24LE));
    EXPECT_EQ(p->audio_in_movie, 1);
    EXPECT_EQ(p->wav_files, 0);
    EXPECT_EQ(p->custom_rate, 1);
    EXPECT_EQ(p->custom_rate_num, 50u);
    EXPECT_EQ(p->in_point, 3);
    EXPECT_EQ(p->out_point, 12);
    EXPECT_EQ(p->target_width, 64u);
    EXPECT_EQ(p->target_height, 48u);
    EXPECT_EQ(p->crop_count, 0u);
    // The typed start with its drop-frame separator turns drop frame on.
    EXPECT_EQ(p->tc_mode, uint32_t(MetadataSetting_TcMode_Overwrite));
    EXPECT_EQ(p->tc_hours, 1u);
    EXPECT_EQ(p->tc_frames, 4u);
    EXPECT_EQ(p->drop_frame, 1);

    // Needs a filled record: it settles the frame range and target rate from the values above,
    // then opens the writers, which leaves a file on disk.
    create_video_process(p.get());
    EXPECT_EQ(p->start_frame, 3u);
    EXPECT_EQ(p->frames_to_process, 10u);
    EXPECT_EQ(p->target_rate_num, 50u);
    EXPECT_EQ(p->output_codec, HapFrameCodec_HapQ);
    EXPECT_EQ(p->muxer_count, 1u);
    EXPECT_EQ(p->muxers[0].track_count, 1u);
    EXPECT_EQ(p->muxers[0].sample_rate, 44100u);
    // The pool is sized from half_size, so the check holds whatever half_size the set-up picks.
    EXPECT_EQ(p->frame_pool.slot_count, 2 * p->half_size);
    ASSERT_NE(frame_slot_tree(p.get(), 0), nullptr);
    EXPECT_EQ(p->audio.input_count, 1u);
    // In point 3 at the source's 25 fps, at 44.1 kHz.
    EXPECT_EQ(p->audio.skip_samples, 44100u * 3 / 25);
    // Building already creates the file, but only under the temporary name. The final name must
    // stay free, which is also why the test has to clean up after itself.
    EXPECT_TRUE(std::filesystem::exists(process_temporary_path(p->hap_paths.items[0])));
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(p->hap_paths.items[0])));
    remove_partial_files(p.get());
}

TEST(ProcessSetup, NothingToExport)
{
    REQUIRE_TOOLS("sox");
    auto task = make_task(mono_wav("only_audio.wav"));
    ASSERT_FALSE(task->has_video_target);
    // The source has no video, so switching off its track 0 leaves neither picture nor sound, and
    // filling the record must throw rather than give an empty process.
    task->disable_main_audio_track(0);
    validate_task(*task);
    HapProcessPtr p(new_hap_process());
    EXPECT_EQ(thrown_text([&] { fill_hap_process(p.get(), *task); }), "Nothing to export");

    // A movie whose audio is disabled exports its video alone.
    REQUIRE_TOOLS("ffmpeg");
    auto movie = make_task(prores_pcm());
    movie->disable_main_audio_track(0);
    validate_task(*movie);
    HapProcessPtr q(new_hap_process());
    fill_hap_process(q.get(), *movie);
    EXPECT_EQ(q->video_mode, kVideoModeEncode);
    EXPECT_EQ(q->audio_in_movie, 0);
    EXPECT_EQ(q->wav_files, 0);
    EXPECT_EQ(q->wav_paths.count, 0u);
}

TEST(ProcessSetup, MulticropGivesOneCropAndWriterPerZone)
{
    REQUIRE_TOOLS("ffmpeg");
    auto task = make_task(prores_pcm());
    edit_setting(*task, [](Setting& s) {
        s.set_crop_mode(CropModeEffective_Multicrop);
        // The zones are children of this local object and are deleted with it when the lambda
        // returns, so the raw pointers must not be used after that.
        QObject owner;
        s.set_multicrop_items({zone(&owner, 0, 0, 32, 24), zone(&owner, 32, 0, 32, 24, 1),
            zone(&owner, 0, 24, 32, 24)});
        // The crop index keeps the file names apart; the source name alone would be the same for
        // all three zones.
        s.naming_video_hap->naming_mask = "[src_name]_[crop_index]";
    });
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    HapProcessPtr p(new_hap_process());
    fill_hap_process(p.get(), *task);
    ASSERT_EQ(p->crop_count, 3u);
    EXPECT_EQ(p->multicrop, 1);
    // Crops are stored as insets from the edges of the 64x48 frame, followed by the output size.
    // The zone at x 32, y 0 with size 32x24 gives left 32, top 0, right 64 - 32 - 32 = 0 and
    // bottom 48 - 0 - 24 = 24. Its transform 1 swaps the output size to 24x32, while the insets
    // stay in source orientation.
    const OutputCrop expected[] = {{0, 0, 32, 24, 32, 24, 0}, {32, 0, 0, 24, 24, 32, 1}, {0, 24, 32, 0, 32, 24, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p->crops[i].left, expected[i].left);
        EXPECT_EQ(p->crops[i].top, expected[i].top);
        EXPECT_EQ(p->crops[i].right, expected[i].right);
        EXPECT_EQ(p->crops[i].bottom, expected[i].bottom);
        EXPECT_EQ(p->crops[i].width, expected[i].width);
        EXPECT_EQ(p->crops[i].height, expected[i].height);
        EXPECT_EQ(p->crops[i].transform, expected[i].transform);
    }
    create_video_process(p.get());
    EXPECT_EQ(p->muxer_count, 3u);
    // The writer takes the size after the transform, not the 32x24 of the zone.
    EXPECT_EQ(p->muxers[1].width, 24);
    EXPECT_EQ(p->muxers[1].height, 32);
    // Three zones give four branches but three output connections, so the two counts must not be
    // taken for one another.
    EXPECT_EQ(frame_slot_tree(p.get(), 0)->branch_count, 4u);
    EXPECT_EQ(frame_slot_tree(p.get(), 0)->output_connections.count, 3u);
    remove_partial_files(p.get());
}

TEST(ProcessSetup, InvalidMulticropZoneFailsTheSetUp)
{
    REQUIRE_TOOLS("ffmpeg");
    auto task = make_task(prores_pcm());
    edit_setting(*task, [](Setting& s) {
        s.set_crop_mode(CropModeEffective_Multicrop);
        QObject owner;
        // The second zone would end at 62 + 32 = 94, beyond the 64 pixel width. One bad zone is
        // enough to refuse the whole task, although the first is valid, and it is refused while
        // the record is filled, before a writer exists.
        s.set_multicrop_items({zone(&owner, 0, 0, 32, 24), zone(&owner, 62, 0, 32, 24)});
        s.naming_video_hap->naming_mask = "[src_name]_[crop_index]";
    });
    HapProcessPtr p(new_hap_process());
    EXPECT_EQ(thrown_text([&] { fill_hap_process(p.get(), *task); }),
        "Fail to create process. Invalid crop found in multicrop mode");
}

TEST(ProcessSetup, ImageSequenceRange)
{
    REQUIRE_TOOLS("ffmpeg");
    auto task = make_task(png_sequence("setup_seq", 1001, 20, -1));
    ASSERT_TRUE(task->is_img_seq());
    ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
    HapProcessPtr p(new_hap_process());
    fill_hap_process(p.get(), *task);
    // The record keeps the numbers from the file names: 20 images from 1001 on end at 1020.
    EXPECT_EQ(p->first_frame, 1001);
    EXPECT_EQ(p->last_frame, 1020);
    // Called on its own, since only the range matters here. No writer is opened, so there is no
    // hidden file to remove.
    settle_frame_range(p.get());
    EXPECT_EQ(p->start_frame, 1001u);
    EXPECT_EQ(p->frames_to_process, 20u);

    // The out point counts from the start of the sequence, not in file numbers: 5 means image
    // 1006, and 1001 to 1006 makes 6 frames.
    task->set_out_point(5);
    HapProcessPtr q(new_hap_process());
    fill_hap_process(q.get(), *task);
    settle_frame_range(q.get());
    EXPECT_EQ(q->start_frame, 1001u);
    EXPECT_EQ(q->frames_to_process, 6u);
}

TEST(ProcessSetup, AlphaUseFollowsCodecAndConversion)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* name;
        uint32_t codec;
        uint32_t conversion;
        uint8_t alpha_used;
    };
    // The source is the same for each row, so only codec and conversion decide. A codec that
    // stores no alpha still needs it read when a conversion is asked for, because the conversion
    // works on the colours with the help of alpha.
    const Case cases[] = {
        {"HAP Alpha keeps alpha", HAPCodec_HAPA, VideoSetting_AlphaConversion_SameAsSource, 1},
        {"HAP drops it", HAPCodec_HAP, VideoSetting_AlphaConversion_SameAsSource, 0},
        {"HAP with a conversion still reads it", HAPCodec_HAP, VideoSetting_AlphaConversion_Straight, 1},
        {"Alpha-Only from luma drops it", HAPCodec_HAPAlphaOnlyFromLuma, VideoSetting_AlphaConversion_SameAsSource, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = make_task(hap("hap_alpha"));
        edit_setting(*task, [&](Setting& s) {
            s.vid_codec_hap = c.codec;
            s.vid_alpha_mode = VideoSetting_CodecAlphaMode_AsChosen;
            s.vid_alpha_conversion = c.conversion;
            // Smart rendering is ruled out so that each case takes the encode path, which the
            // assertion on video_mode confirms.
            s.vid_enable_smart_render = false;
        });
        ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
        HapProcessPtr p(new_hap_process());
        fill_hap_process(p.get(), *task);
        ASSERT_EQ(p->video_mode, kVideoModeEncode);
        create_video_process(p.get());
        EXPECT_EQ(p->alpha_used, c.alpha_used);
        remove_partial_files(p.get());
    }
}

// Smart rendering of a pair of codecs it has no conversion for decodes and
// encodes instead, and says why once; a pair it converts stays smart. The
// task's own rule, which reads the same table, refuses such a pair before
// the record is made and hands its reason with it; a record may still ask
// for the pair itself.
TEST(ProcessSetup, SmartRenderOfAPairWithoutConversionDecodesAndEncodes)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* source; // ffmpeg's HAP format
        uint32_t codec;
        uint32_t video_mode;
        // Null where the pair stays smart. EXPECT_STREQ accepts two null pointers as equal, so one
        // check serves both kinds of row.
        const char* fallback;
    };
    const Case cases[] = {
        {"hap", HAPCodec_HAPQ, kVideoModeEncode, "Hap codec conversion unsupported for HAP In"},
        {"hap_q", HAPCodec_HAP, kVideoModeEncode, "Hap codec conversion unsupported for HAPQ In"},
        {"hap_alpha", HAPCodec_HAP, kVideoModeSmartRender, nullptr},
        {"hap_q", HAPCodec_HAPQ, kVideoModeSmartRender, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + std::to_string(c.codec));
        auto task = make_task(hap(c.source));
        ASSERT_FALSE(task->has_blocking_error()) << task->blocking_error.toStdString();
        HapProcessPtr p(new_hap_process());
        fill_hap_process(p.get(), *task);
        // Overrides what the task chose, so that create_video_process itself meets the pair. Both
        // codec fields are set because the process may end up on either path.
        p->video_mode = kVideoModeSmartRender;
        p->smart_codec = c.codec;
        p->encode_codec = c.codec;
        create_video_process(p.get());
        EXPECT_EQ(p->video_mode, c.video_mode);
        EXPECT_STREQ(p->smart_render_fallback, c.fallback);
        EXPECT_EQ(p->output_codec, hap_codec_to_frame_codec(c.codec));
        const VideoGraphTree* tree = frame_slot_tree(p.get(), 0);
        ASSERT_NE(tree, nullptr);
        const FilterGraph* graph = tree->branches[0]->graph;
        // The node just before the last one tells the paths apart: it is the DXT encoder when
        // frames are encoded again, and something else when they stay smart.
        const bool encodes = graph->nodes[graph->node_count - 2]->kind == FilterKind_DxtEncoder;
        EXPECT_EQ(encodes, c.video_mode == kVideoModeEncode);
        remove_partial_files(p.get());
        // Only the pairs without a conversion go on to the second half, where the task makes the
        // same refusal.
        if (c.video_mode == kVideoModeSmartRender)
            continue;
        SCOPED_TRACE("refused by the task");
        edit_setting(*task, [&](Setting& s) {
            s.vid_codec_hap = c.codec;
            s.vid_alpha_mode = VideoSetting_CodecAlphaMode_AsChosen;
        });
        ASSERT_FALSE(task->is_smart_render());
        HapProcessPtr q(new_hap_process());
        fill_hap_process(q.get(), *task);
        EXPECT_EQ(q->video_mode, kVideoModeEncode);
        create_video_process(q.get());
        // The mode was already encode when the process was built, so the reason must have come
        // along in the record and survived the building.
        EXPECT_STREQ(q->smart_render_fallback, c.fallback);
        remove_partial_files(q.get());
    }
}

} // namespace
