// The engine's records and the rules that settle them: frame ranges, chunk
// counts, codec and layout mappings, alpha modes, temporary names, and
// freeing records at any stage of their set-up.

#include "engine/hap_process.h"
#include "engine/output_publication.h"
#include "engine/process_rules.h"
#include "platform/memory.h"
#include "settings/global_settings.h"
#include "settings/setting_enums.h"
#include "tests/engine/engine_records.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace enginerecords;
using testsupport::thrown_text;

namespace {

// One range to settle. In first and last, -1 means unset; in out_point it means up to the end. The
// in and out points count from the first frame of the source, while the expected start is an
// absolute frame number, which for a sequence follows its own numbering.
struct RangeCase {
    const char* name;
    uint32_t container;
    uint32_t frame_count;
    int64_t first, last;
    int32_t in_point, out_point;
    uint32_t start;  // expected
    uint32_t frames; // expected; 0 = failure
    const char* error;
};

TEST(HapProcessRange, FrameRangeOfMoviesAndSequences)
{
    // Both ends are inclusive. For the sequence 1001..1100 with in 3 and out 5, the start is 1001
    // + 3 = 1004 and the end 1001 + 5 = 1006, which makes 3 frames. For the movie of 100 frames
    // with in 10 and out 200, the end is cut to frame 99, which leaves 90. A wrong in or out point
    // is refused only when the range left is empty or reversed; otherwise it is clamped.
    const RangeCase cases[] = {
        {"whole movie", SrcContainer_Mov, 100, -1, -1, 0, -1, 0, 100, ""},
        {"in 10, out beyond the end clamps", SrcContainer_Mov, 100, -1, -1, 10, 200, 10, 90, ""},
        {"out point 0 is one frame", SrcContainer_FFmpeg, 100, -1, -1, 0, 0, 0, 1, ""},
        {"in and out inside", SrcContainer_FFmpeg, 100, -1, -1, 5, 14, 5, 10, ""},
        {"sequence 1001..1100", SrcContainer_Image, 0, 1001, 1100, 0, -1, 1001, 100, ""},
        {"sequence with out point 5", SrcContainer_Image, 0, 1001, 1100, 0, 5, 1001, 6, ""},
        {"sequence with in and out", SrcContainer_Image, 0, 1001, 1100, 3, 5, 1004, 3, ""},
        {"in point beyond the last frame", SrcContainer_Mov, 100, -1, -1, 100, -1, 0, 0, "Invalid start/end range"},
        {"out before in", SrcContainer_Mov, 100, -1, -1, 20, 10, 0, 0, "Invalid start/end range"},
        {"empty movie", SrcContainer_Mov, 0, -1, -1, 0, -1, 0, 0, "Invalid duration main input file"},
        {"first beyond the movie", SrcContainer_Mov, 100, 100, -1, 0, -1, 0, 0, "Invalid start frame"},
        {"last beyond the movie", SrcContainer_Mov, 100, 0, 100, 0, -1, 0, 0, "Invalid end frame (outside file)"},
        {"last before first", SrcContainer_Mov, 100, 50, 40, 0, -1, 0, 0, "Invalid end frame (before start frame)"},
        {"sequence without first", SrcContainer_Image, 0, -1, 10, 0, -1, 0, 0, "Invalid start frame (unset)"},
        {"sequence without last", SrcContainer_Image, 0, 1, -1, 0, -1, 0, 0, "Invalid end frame (unset)"},
        {"sequence last before first", SrcContainer_Image, 0, 9, 3, 0, -1, 0, 0,
            "Invalid end frame (before start frame)"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        HapProcessPtr p(new_hap_process());
        p->sources.main = new_video_media(c.container, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 64, c.frame_count);
        p->first_frame = c.first;
        p->last_frame = c.last;
        p->in_point = c.in_point;
        p->out_point = c.out_point;
        // An expected count of 0 marks a refusal. The message is compared and the rest skipped,
        // which also keeps the empty movie away from the frame_count - 1 below, where 0 would wrap
        // round.
        if (c.frames == 0) {
            EXPECT_EQ(thrown_text([&] { settle_frame_range(p.get()); }), c.error);
            continue;
        }
        settle_frame_range(p.get());
        EXPECT_EQ(p->start_frame, c.start);
        EXPECT_EQ(p->frames_to_process, c.frames);
        // settle_frame_range also rewrites last_frame to the last frame really used: a sequence
        // that came in with 1100 leaves with 1004 + 3 - 1 = 1006 in the case with in and out
        // points.
        EXPECT_EQ(p->last_frame, int64_t(c.start) + c.frames - 1);
        uint32_t start = 0, end = 0;
        // The bare clamping rule must agree with the settled record. It takes the source's full
        // inclusive range, 0 to count - 1 for a movie and first to last for a sequence, and writes
        // the end frame rather than a count.
        clamp_frame_range(&start, &end, c.container == SrcContainer_Image ? uint32_t(c.first) : 0,
            c.container == SrcContainer_Image ? uint32_t(c.last) : c.frame_count - 1, c.in_point, c.out_point);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.start + c.frames - 1);
    }
}

TEST(HapProcessRange, ChunkCountsStayWithinOneToSixtyFour)
{
    // With the flag set, 0 and negative requests rise to 1 and 100 falls to 64. Without it the
    // answer is 0 whatever was asked, so 0 can't come from a request that was merely too small.
    EXPECT_EQ(chunk_count_for(true, 0), 1u);
    EXPECT_EQ(chunk_count_for(true, -3), 1u);
    EXPECT_EQ(chunk_count_for(true, 16), 16u);
    EXPECT_EQ(chunk_count_for(true, 64), 64u);
    EXPECT_EQ(chunk_count_for(true, 100), 64u);
    EXPECT_EQ(chunk_count_for(false, 100), 0u);
}

TEST(HapProcessRules, LayoutChannelsAndCodecMapping)
{
    // The position in this array is the numeric layout value, so reordering the enum breaks the
    // test. The last value, 5, has no channels.
    const uint32_t channels[] = {1, 2, 6, 4, 8, 0};
    for (uint32_t layout = 0; layout < 6; ++layout)
        EXPECT_EQ(audio_layout_channel_count(layout), channels[layout]) << layout;
    // Again indexed by the numeric codec. The mapping can't be reversed: 4 and 5 both give
    // HapAlphaOnly, and 0 and 7 both give Hap.
    const HapFrameCodec codecs[] = {HapFrameCodec_Hap, HapFrameCodec_HapAlpha, HapFrameCodec_HapQ,
        HapFrameCodec_HapQAlpha, HapFrameCodec_HapAlphaOnly, HapFrameCodec_HapAlphaOnly, HapFrameCodec_HapR,
        HapFrameCodec_Hap};
    for (uint32_t codec = 0; codec < 8; ++codec)
        EXPECT_EQ(hap_codec_to_frame_codec(codec), codecs[codec]) << codec;
}

// What the probe found and what the user chose go in; src_mode, target_mode and converts are the
// answers expected. unknown_default counts when the probe found no definite kind and the
// interpretation leaves the matter to the source.
struct AlphaCase {
    const char* name;
    uint8_t has_alpha;
    uint32_t probed;         // AlphaMode of the probe
    uint32_t interpretation; // VideoSetting_SrcAlphaMode
    uint32_t unknown_default;
    uint32_t conversion;     // VideoSetting_AlphaConversion
    uint32_t src_mode, target_mode;
    bool converts;
};

TEST(HapProcessRules, AlphaModesAndConversion)
{
    // A conversion is needed when the source mode is known and differs from the target. Straight
    // to PremultBlack converts and Straight to Straight does not. When alpha is ignored or absent,
    // the source mode becomes Unknown while the target still reads PremultBlack, so comparing the
    // two modes alone would wrongly report a conversion.
    const AlphaCase cases[] = {
        {"straight source kept", 1, AlphaMode_Straight, VideoSetting_SrcAlphaMode_Straight, 0,
            VideoSetting_AlphaConversion_SameAsSource, AlphaMode_Straight, AlphaMode_Straight, false},
        {"straight source to premultiplied", 1, AlphaMode_Straight, VideoSetting_SrcAlphaMode_Straight, 0,
            VideoSetting_AlphaConversion_PremultiplyBlack, AlphaMode_Straight, AlphaMode_PremultBlack, true},
        {"premultiplied to straight", 1, AlphaMode_PremultBlack, VideoSetting_SrcAlphaMode_SameAsSource, 0,
            VideoSetting_AlphaConversion_Straight, AlphaMode_PremultBlack, AlphaMode_Straight, true},
        {"unknown kind takes the default", 1, AlphaMode_Unknown, VideoSetting_SrcAlphaMode_SameAsSource,
            AlphaMode_Straight, VideoSetting_AlphaConversion_SameAsSource, AlphaMode_Straight, AlphaMode_Straight,
            false},
        {"ignored alpha never converts", 1, AlphaMode_Straight, VideoSetting_SrcAlphaMode_IgnoreAlpha, 0,
            VideoSetting_AlphaConversion_PremultiplyBlack, AlphaMode_Unknown, AlphaMode_PremultBlack, false},
        {"no alpha never converts", 0, AlphaMode_Straight, VideoSetting_SrcAlphaMode_Straight, 0,
            VideoSetting_AlphaConversion_PremultiplyBlack, AlphaMode_Unknown, AlphaMode_PremultBlack, false},
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.name);
        HapProcessPtr p(new_hap_process());
        p->sources.main = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 64);
        // Set after new_video_media, which leaves the alpha fields as init_media_info made them.
        p->sources.main->has_alpha = c.has_alpha;
        p->sources.main->alpha_mode = c.probed;
        p->sources.alpha_mode = c.interpretation;
        p->sources.unknown_alpha_default = c.unknown_default;
        p->alpha_conversion = c.conversion;
        EXPECT_EQ(get_src_alpha_mode(p->sources), c.src_mode);
        EXPECT_EQ(get_target_alpha_mode(p.get()), c.target_mode);
        EXPECT_EQ(needs_alpha_conversion(p.get()), c.converts);
    }
}

TEST(HapProcessRules, SourceRateFollowsTheInterpretation)
{
    HapProcessPtr p(new_hap_process());
    // Asked before a main source exists: the rate must come back with a zero numerator instead of
    // reading through a null pointer.
    EXPECT_EQ(get_source_fps(p->sources).num, 0u);
    p->sources.main = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 64);
    p->sources.main->frame_rate = {25, 1};
    EXPECT_EQ(get_source_fps(p->sources).num, 25u);
    // The interpretation wins over the 25/1 stored in the source, and gives the exact fraction
    // 30000/1001 rather than a rounded 29.97.
    p->sources.interpret_fps = 4; // 29.97
    const SrcRational r = get_source_fps(p->sources);
    EXPECT_EQ(r.num, 30000u);
    EXPECT_EQ(r.den, 1001u);
}

TEST(HapProcessRecords, DefaultsAndWorkers)
{
    HapProcessPtr p(new_hap_process());
    EXPECT_EQ(p->first_frame, -1);
    EXPECT_EQ(p->last_frame, -1);
    EXPECT_EQ(p->out_point, -1);
    EXPECT_EQ(p->video_mode, kVideoModeNone);
    EXPECT_EQ(p->drop_frame, 1);
    EXPECT_EQ(p->write_crop_box, 1);
    EXPECT_EQ(p->custom_rate_num, 25u);
    EXPECT_EQ(p->custom_rate_den, 1u);
    EXPECT_GE(p->half_size, 1u);
    // The pool is run as two halves, so a fresh record has an even number of slots.
    EXPECT_EQ(p->frame_pool.slot_count, 2 * p->half_size);
    // A single processor still gets a half of one slot; plain halving would give 0.
    EXPECT_EQ(hap_process_half_size(1), 1u);
    EXPECT_EQ(hap_process_half_size(8), 4u);

    AnalyseProcessPtr a(new_analyse_process());
    EXPECT_EQ(a->nothing_found, 1);
    // The largest 32-bit value is the usual start for a running minimum, since the first smaller
    // value replaces it.
    EXPECT_EQ(a->min_top, 0xFFFFFFFFu);
    EXPECT_EQ(a->crop_detect_option, 1);
    EXPECT_EQ(a->worker_count, 2 * a->audio_slot_count);
}

TEST(HapProcessRecords, FreeingAHalfBuiltRecordReleasesWhatItHolds)
{
    // A raw pointer rather than HapProcessPtr, because the test looks at what free_hap_process
    // does to the caller's own pointer.
    HapProcess* p = new_hap_process();
    p->sources.main = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 64);
    alloc_ext_wav_inputs(&p->sources, 3);
    // The arrays are left with gaps on purpose: one of three external inputs and one of two paths
    // are filled. Freeing has to step over the empty entries.
    p->sources.ext_wavs[1] = new_media(SrcContainer_Unset);
    alloc_path_array(&p->hap_paths, 2);
    set_path_array_item(&p->hap_paths, 0, "/tmp/a.mov");
    alloc_output_crops(p, 2);
    free_hap_process(&p);
    EXPECT_EQ(p, nullptr);
    free_hap_process(&p); // a null record is fine
    AnalyseProcess* a = new_analyse_process();
    free_analyse_process(&a);
    EXPECT_EQ(a, nullptr);
}

namespace {

// What one slot's tree takes in the test below (counted, never mapped: the
// slots are measured under an allocation probe).
uint64_t g_tree_bytes = 0;

// Stands in for the real tree builder. It receives only the process, so the wanted size travels in
// g_tree_bytes, which must be set before each call. The block is freed at once, yet still counts
// towards the slot's measured size; the tree returned is a minimal one.
VideoGraphTree* tree_of_given_bytes(HapProcess*)
{
    platform::aligned_free64(platform::aligned_alloc64(size_t(g_tree_bytes)));
    return graph_tree_alloc(1, 1, 1);
}

} // namespace

// A conversion has no more frame slots than frames, few of huge ones (whose
// first frame then runs alone), however much memory the machine has.
TEST(HapProcessRecords, FrameSlotsFollowTheFramesAndTheirSize)
{
    constexpr uint64_t MiB = uint64_t(1) << 20;
    struct Case {
        const char* name;
        uint32_t frames;
        uint64_t tree_bytes;
        uint32_t slot_count; // at most the default
        uint8_t first_alone;
    };
    // The limits can be checked by multiplying. Two trees of 1600 MiB make 3200 MiB and six of 600
    // MiB make 3600 MiB, while one more slot would take either past 4096 MiB. The case of three
    // frames is held by its frame count instead.
    const Case cases[] = {
        {"a clip", 100, 10 * MiB, 1000, 0},
        {"three frames", 3, 10 * MiB, 3, 0},
        {"one huge picture", 1, 1600 * MiB, 1, 1},
        {"a sequence of huge pictures", 100, 1600 * MiB, 2, 1},
        {"a sequence of big pictures", 100, 600 * MiB, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HapProcessPtr p(new_hap_process());
        p->sources.main = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 64);
        p->frames_to_process = c.frames;
        // One TiB is far more than any case here takes, so what lowers the slot count is the
        // number of frames or their size.
        p->memory_available = uint64_t(1) << 40;
        // Read before the fitting, which overwrites slot_count. The default depends on the
        // machine's processors, so the expected limit is lowered to it on small machines.
        const uint32_t default_slots = p->frame_pool.slot_count;
        g_tree_bytes = c.tree_bytes;
        fit_frame_slots_to_memory(p.get(), tree_of_given_bytes);
        EXPECT_EQ(p->frame_pool.slot_count, std::min(c.slot_count, default_slots));
        // The record keeps its own copy of the half size, and fitting must change both together.
        EXPECT_EQ(p->half_size, p->frame_pool.half_size);
        EXPECT_EQ(p->frame_pool.first_frame_alone, c.first_alone);
    }
}

TEST(HapProcessRecords, PathArrayKeepsItsCapacity)
{
    PathArray paths{};
    alloc_path_array(&paths, 2);
    // Only the second item is filled. The count covers it while the first stays null, so code
    // walking the array must expect null entries.
    set_path_array_item(&paths, 1, "/x/b.mov");
    EXPECT_EQ(paths.count, 2u);
    EXPECT_EQ(paths.items[0], nullptr);
    EXPECT_STREQ(paths.items[1], "/x/b.mov");
    // Index 2 lies past the capacity of 2. The array does not grow; the call throws.
    EXPECT_EQ(thrown_text([&] { set_path_array_item(&paths, 2, "/x/c.mov"); }), "Not enough space in array str");
    free_path_array(&paths);
    EXPECT_EQ(paths.capacity, 0u);
}

TEST(HapProcessRecords, TemporaryNamesAreHiddenBesideTheTarget)
{
    // The hidden name is a dot, the whole file name, the process id and ".part", in the target's
    // own folder.
    EXPECT_EQ(temporary_output_path("/out/clip_HAP.mov", 4242), std::filesystem::path("/out/.clip_HAP.mov.4242.part"));
    EXPECT_EQ(temporary_output_path("/out/a b/clip.wav", 7), std::filesystem::path("/out/a b/.clip.wav.7.part"));
    EXPECT_EQ(audio_block_error_line("Invalid in freq"), "ERROR Processing audio : Invalid in freq");
}

// A file name may take 255 bytes; the hidden name adds a dot and the
// process id to it. Every hidden name fits, is one the removal of leftovers
// recognises with its process id, and two long names of one folder never
// share one, even when they differ only at their end.
TEST(HapProcessRecords, TemporaryNamesOfLongNamesFitTheFileSystem)
{
    const std::string e_acute = "\xc3\xa9";
    const struct {
        const char* name;
        std::string file;
        bool kept_whole;
    } cases[] = {
        {"fits with its dot and id", std::string(237, 'a') + ".mov", true},
        {"one byte more", std::string(238, 'a') + ".mov", false},
        {"250 bytes", std::string(246, 'b') + ".mov", false},
        {"255 bytes", std::string(251, 'c') + ".wav", false},
        {"two-byte characters", [&] {
             std::string s;
             // Stops at 240 bytes, or 120 characters. With "x.mov" the name has 245 bytes, and 245
             // + 14 = 259 is too long, so the cut falls among two-byte characters.
             while (s.size() < 240)
                 s += e_acute;
             return s + "x.mov";
         }(),
            false},
    };
    // Seven digits are part of the sums above; an id of another length would move the limit
    // between the first two cases.
    const int64_t pid = 1234567;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path hidden = temporary_output_path("/out/" + c.file, pid);
        const std::string name = hidden.filename().string();
        EXPECT_EQ(hidden.parent_path(), std::filesystem::path("/out"));
        EXPECT_LE(name.size(), 255u);
        // Checked both ways: a name that fits must not be shortened, and one that does not fit
        // must differ from the plain form.
        EXPECT_EQ(name == "." + c.file + ".1234567.part", c.kept_whole) << name;
        // The id has to be readable from a shortened name too, so the shortening may not touch the
        // ending.
        EXPECT_EQ(stale_temporary_pid(name), pid) << name;
        // Cut at a character's start: the name stays valid UTF-8.
        EXPECT_EQ(QString::fromUtf8(name.c_str()).toUtf8().toStdString(), name);
    }
    // Each name has 245 + 6 = 251 bytes and 265 once hidden. They first differ at byte 247, which
    // a plain cut to the limit would drop, giving both the same name.
    const std::string common(245, 'd');
    EXPECT_NE(temporary_output_path("/out/" + common + "_1.mov", pid),
              temporary_output_path("/out/" + common + "_2.mov", pid));
    // The same path and id give the same name again, so nothing random may go into it.
    EXPECT_EQ(temporary_output_path("/out/" + common + "_1.mov", pid),
              temporary_output_path("/out/" + common + "_1.mov", pid));
}

} // namespace
