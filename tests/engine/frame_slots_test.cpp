// The frame slots of a conversion within the memory it may use: the
// default slots when they fit, fewer when they do not (any count down to
// one, writing the same movie), and a refusal naming the picture when not
// even one slot fits, before any slot or file is made.

#include "container/source_probe.h"
#include "engine/audio_chain.h"
#include "engine/audio_layout.h"
#include "engine/hap_process.h"
#include "engine/main_loop.h"
#include "engine/output_graph.h"
#include "engine/output_publication.h"
#include "engine/output_writers.h"
#include "engine/render_setup.h"
#include "media/hap_codec_choice.h"
#include "platform/system_info.h"
#include "source/images_seq_parser.h"
#include "tests/engine/engine_records.h"
#include "tests/movie_sources.h"
#include "tests/test_support.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

using namespace enginerecords;
using namespace moviesources;
namespace fs = std::filesystem;

namespace {

fs::path work_dir()
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "frame_slots";
    fs::create_directories(dir);
    return dir;
}

// A HAP render of `source` (probed as the render queue probes it) into one
// movie of the source's size, with its stereo audio in the movie.
HapProcessPtr render_record(const std::string& source, uint64_t memory_available)
{
    HapProcessPtr p(new_hap_process());
    p->memory_available = memory_available;
    SrcMediaInfo* info = new_media_info_from_path(source, ProbeOptions{});
    p->sources.main = info;
    if (info->container_kind == SrcContainer_Image) {
        ImagesSeqParser sequence(nullptr, QString::fromStdString(source));
        sequence.scan_sequence();
        info->frame_count = sequence.get_frame_count();
        p->first_frame = sequence.start_f;
        p->last_frame = sequence.end_f;
    }
    set_default_channel_masks(info);
    alloc_path_array(&p->hap_paths, 1);
    set_path_array_item(&p->hap_paths, 0, (work_dir() / "movie.mov").string());
    p->video_mode = kVideoModeEncode;
    p->encode_codec = HAPCodec_HAP;
    p->smart_codec = HAPCodec_HAP;
    p->target_width = info->width;
    p->target_height = info->height;
    if (info->audio_track_count > 0) {
        p->sample_rate = 48000;
        p->pcm_codec = PcmCodec_S16LE;
        p->channel_layout = AudioChannelLayout_Stereo;
        p->audio_in_movie = 1;
    }
    return p;
}

// What a slot of the built process holds: its tree and its source frame.
uint64_t slot_bytes_of(HapProcess* p)
{
    return measure_slot_bytes([p] {
        DecodedFormat decoded{};
        VideoGraphTree* tree = build_output_slot_tree(p, &decoded);
        graph_tree_free(&tree);
    }) + source_video_slot_bytes(p->sources.main);
}

// Runs the built process as the conversion task does (video, then audio,
// then the writers' end) and returns the movie's bytes.
testsupport::Bytes render(HapProcess* p)
{
    const FrameLoopHost host{
        [](void*, uint32_t, uint32_t) { return true; },
        [](void*, uint64_t) {},
        [](void*) { return false; },
        nullptr,
    };
    EXPECT_EQ(run_frame_loop(p, host), FrameLoopEnd_Done);
    set_audio_total_from_frames(p);
    if (p->audio.input_count > 0 && p->audio.total_samples > 0) {
        for (;;) {
            EXPECT_NE(write_audio_block(p), AudioBlock_Failed);
            if (p->audio.samples_done >= p->audio.total_samples || !start_audio_block(p))
                break;
        }
        EXPECT_NE(drain_audio_blocks(p), AudioBlock_Failed);
    }
    finish_output_writers(p);
    const fs::path movie = process_temporary_path(p->hap_paths.items[0]);
    testsupport::Bytes bytes = testsupport::read_file(movie);
    fs::remove(movie);
    return bytes;
}

} // namespace

TEST(FrameSlotsWithinMemory, FewerSlotsWriteTheSameMovie)
{
    REQUIRE_TOOLS("ffmpeg");
    const uint32_t default_slots = 2 * hap_process_half_size(platform::logical_processor_count());
    struct Source {
        const char* name;
        std::string path;
    };
    const Source sources[] = {
        {"our movie reader", prores_pcm().toStdString()},
        // Three seconds: three audio blocks, through one slot or more.
        {"FFmpeg", movie("slots_h264.mov", "25", "-c:v libx264 -pix_fmt yuv420p", stereo_tracks(1), 3.0).toStdString()},
        {"image sequence", png_sequence("slots", 1, 12, -1).toStdString()},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        HapProcessPtr whole = render_record(source.path, 0);
        create_video_process(whole.get());
        // As many as the processors ask, never more than the frames.
        const uint32_t wanted = std::min(default_slots, whole->frames_to_process);
        EXPECT_EQ(whole->frame_pool.slot_count, wanted);
        const uint64_t slot = slot_bytes_of(whole.get());
        EXPECT_GT(slot, 0u);
        // The first slot's tree is made with the process, the others when
        // the frame loop first fills their slots.
        for (uint32_t i = 0; i < wanted; ++i)
            EXPECT_EQ(frame_slot_tree(whole.get(), i) != nullptr, i == 0) << i;
        const testsupport::Bytes expected = render(whole.get());
        ASSERT_FALSE(expected.empty());
        for (uint32_t i = 0; i < wanted; ++i)
            EXPECT_NE(frame_slot_tree(whole.get(), i), nullptr) << i;

        for (const uint32_t fitting : {1u, 3u}) {
            SCOPED_TRACE(fitting);
            // A budget (3/4 of what is available) of `fitting` and a half slots.
            HapProcessPtr p = render_record(source.path, (fitting * slot + slot / 2) / 3 * 4);
            create_video_process(p.get());
            const uint32_t count = std::min(fitting, wanted);
            EXPECT_EQ(p->frame_pool.slot_count, count);
            EXPECT_EQ(p->half_size, (count + 1) / 2);
            EXPECT_TRUE(render(p.get()) == expected);
        }

        HapProcessPtr none = render_record(source.path, slot / 2);
        const std::string text = testsupport::thrown_text([&] { create_video_process(none.get()); });
        const std::string size =
            std::to_string(none->sources.main->width) + " x " + std::to_string(none->sources.main->height);
        EXPECT_EQ(text.rfind("Picture too large for memory : " + size + " pixels need ", 0), 0u) << text;
        EXPECT_EQ(none->muxer_count, 0u);
        EXPECT_FALSE(std::filesystem::exists(process_temporary_path(none->hap_paths.items[0])));
    }
}

// The analysis runs its pool by halves: its slots come in pairs, and a pair
// that does not fit is refused.
TEST(FrameSlotsWithinMemory, AnalysisSlotsComeInPairs)
{
    AnalyseProcessPtr p(new_analyse_process());
    p->sources.main = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBA8, 1000, 1000);
    const uint32_t wanted = p->frame_half_size;
    // An FFmpeg source's frame: its decoded picture and its conversion, rows
    // of 4000 bytes padded to 4032; the graph below adds nothing.
    const uint64_t slot = source_video_slot_bytes(p->sources.main);
    EXPECT_EQ(slot, 2u * 4032u * 1000u);
    struct Case {
        const char* name;
        uint64_t budget; // 3/4 of what is given as available
        uint32_t half;   // 0: refused
    };
    const Case cases[] = {
        {"unknown", 0, wanted},
        {"plenty", uint64_t(1) << 50, wanted},
        {"five slots", 5 * slot, std::min(2u, wanted)},
        {"two slots", 2 * slot, 1},
        {"one slot", slot, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->frame_half_size = wanted;
        const std::string text = testsupport::thrown_text([&] {
            fit_analysis_slots_to_memory(
                p.get(), 1, [](FilterGraph*, const AnalyseProcess*) { return int32_t(0); }, c.budget / 3 * 4);
        });
        if (c.half == 0) {
            EXPECT_EQ(text.rfind("Picture too large for memory : 1000 x 1000 pixels", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, "<no exception>");
            EXPECT_EQ(p->frame_half_size, c.half);
        }
    }
}
