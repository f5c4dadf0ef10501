/*
 * Exercises the plain struct that describes a media file, from its defaults through deep copies,
 * audio channel routing and display names. The struct holds raw pointers, so strings and tracks
 * must come from the clone and alloc functions, and one free function releases them. Tracks have
 * to be allocated before their channel counts are set, and the channel counts before masks are
 * written. Routing is checked in two stages: each track first gets masks in its own order, then
 * the default mapping looks at the tracks together. Most value checks are tables of neighbouring
 * cases walked by a loop.
 */
#include "container/src_media_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Gives the message of a std::exception thrown by the body, or an empty string when nothing is
// thrown, so a table can state success and failure in one column. Exceptions of other types pass
// through to the test framework.
std::string error_of(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Ties the init and free calls to a scope, so fields are released even when an ASSERT returns
// early. Hold it in place or by pointer: a copy would share the raw pointers, and both destructors
// would release them.
struct Info {
    SrcMediaInfo v;
    Info() { init_media_info(&v); }
    ~Info() { free_media_info_fields(&v); }
};

TEST(SrcMediaInfo, Defaults)
{
    Info i;
    const SrcMediaInfo& v = i.v;
    EXPECT_EQ(v.path, nullptr);
    EXPECT_EQ(v.container_kind, 4u);
    EXPECT_EQ(v.audio_container_kind, 4u);
    EXPECT_EQ(v.codec_kind, 19u);
    EXPECT_EQ(v.pix_fmt, 39u);
    EXPECT_EQ(v.frame_rate.num, 25u);
    EXPECT_EQ(v.frame_rate.den, 1u);
    EXPECT_EQ(v.pixel_aspect.num, 1u);
    EXPECT_EQ(v.pixel_aspect.den, 1u);
    EXPECT_EQ(v.color_range, 2u);
    EXPECT_EQ(v.chroma_location, 6u);
    EXPECT_EQ(v.color_matrix, uint32_t(SrcColorMatrix_Unknown));
    EXPECT_EQ(v.ffmpeg_codec_id, 0x18000u);
    EXPECT_EQ(v.ffmpeg_pix_fmt, -1);
    EXPECT_EQ(v.alpha_mode, 2u);
    EXPECT_EQ(v.hap_chunk_count, 1u);
    EXPECT_EQ(v.frame_rate_cap.num, 50u);
    EXPECT_EQ(v.frame_rate_cap.den, 1u);
    EXPECT_EQ(v.audio_tracks, nullptr);
    EXPECT_EQ(v.audio_track_count, 0u);

    SrcAudioTrackInfo t;
    init_audio_track_info(&t);
    EXPECT_EQ(t.selected, 1);
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.pcm_codec, 11u);
    EXPECT_EQ(t.ffmpeg_sample_format, -1);
    EXPECT_EQ(t.ffmpeg_codec_id, 0x18000u);
}

TEST(SrcMediaInfo, CloneIsDeepAndEqual)
{
    Info i;
    SrcMediaInfo& v = i.v;
    // Strings are cloned, not assigned as literals, because the destructor of Info releases these
    // fields.
    v.path = clone_wstring("/media/shot_0042.png");
    v.extension = clone_wstring("png");
    v.sequence_prefix = clone_wstring("/media/shot_");
    v.codec_name = clone_string("HAPQA");
    v.digit_count = 4;
    v.width = 1920;
    v.height = 1080;
    v.has_timecode = 1;
    v.timecode_start = 90000;
    v.drop_frame = 1;
    v.alpha_mode_known = 1;
    v.alpha_mode = 1;
    alloc_audio_tracks(&v, 2);
    set_audio_channel_count(&v.audio_tracks[0], 2);
    set_audio_channel_count(&v.audio_tracks[1], 6);
    v.audio_tracks[1].codec_name = clone_string("AAC");
    // A sixth channel starts with mask 1 << 5 = 0x20, so 0x80 shows that the clone copies masks
    // instead of building the default ones again.
    v.audio_tracks[1].channel_masks[5] = 0x80;
    v.audio_tracks[1].sample_count = 1234567;

    SrcMediaInfo* c = clone_media_info(&v);
    EXPECT_STREQ(c->path, v.path);
    // Equal text at a different address is what makes the copy deep; a shared pointer would pass
    // the text check and then be released twice.
    EXPECT_NE(c->path, v.path);
    EXPECT_STREQ(c->extension, "png");
    EXPECT_NE(c->extension, v.extension);
    EXPECT_STREQ(c->sequence_prefix, "/media/shot_");
    EXPECT_NE(c->sequence_prefix, v.sequence_prefix);
    EXPECT_STREQ(c->codec_name, "HAPQA");
    EXPECT_NE(c->codec_name, v.codec_name);
    EXPECT_EQ(c->digit_count, 4u);
    EXPECT_EQ(c->width, 1920u);
    EXPECT_EQ(c->has_timecode, 1);
    EXPECT_EQ(c->timecode_start, 90000u);
    EXPECT_EQ(c->drop_frame, 1);
    EXPECT_EQ(c->alpha_mode, 1u);
    ASSERT_EQ(c->audio_track_count, 2u);
    EXPECT_NE(c->audio_tracks, v.audio_tracks);
    for (uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(c->audio_tracks[t].channel_count, v.audio_tracks[t].channel_count);
        EXPECT_NE(c->audio_tracks[t].channel_masks, v.audio_tracks[t].channel_masks);
        for (uint32_t ch = 0; ch < c->audio_tracks[t].channel_count; ++ch)
            EXPECT_EQ(c->audio_tracks[t].channel_masks[ch], v.audio_tracks[t].channel_masks[ch]);
    }
    // A name that was never set stays null in the copy and does not become an empty string.
    EXPECT_EQ(c->audio_tracks[0].codec_name, nullptr);
    EXPECT_STREQ(c->audio_tracks[1].codec_name, "AAC");
    EXPECT_NE(c->audio_tracks[1].codec_name, v.audio_tracks[1].codec_name);
    EXPECT_EQ(c->audio_tracks[1].sample_count, 1234567u);

    // Releasing a clone takes two steps: its fields first, which also resets pointers and count,
    // then the struct itself with std::free.
    free_media_info_fields(c);
    EXPECT_EQ(c->path, nullptr);
    EXPECT_EQ(c->codec_name, nullptr);
    EXPECT_EQ(c->audio_tracks, nullptr);
    EXPECT_EQ(c->audio_track_count, 0u);
    std::free(c);
    free_media_info_fields(nullptr);
}

TEST(SrcMediaInfo, AudioTracksAndChannels)
{
    Info i;
    alloc_audio_tracks(&i.v, 0);
    EXPECT_EQ(i.v.audio_tracks, nullptr);
    EXPECT_EQ(i.v.audio_track_count, 0u);

    alloc_audio_tracks(&i.v, 1);
    SrcAudioTrackInfo* t = &i.v.audio_tracks[0];
    // 64 is the largest count accepted, one bit of the 64-bit mask for each channel. The expected
    // value is widened before the shift, since shifting a 32-bit one by 32 or more is undefined.
    set_audio_channel_count(t, 64);
    for (uint32_t c = 0; c < 64; ++c)
        EXPECT_EQ(t->channel_masks[c], uint64_t(1) << c);
    // The values just outside the range 1 to 64. A refused count must leave both the old count and
    // the old masks, down to the last one, as they were.
    for (uint32_t bad : {0u, 65u}) {
        EXPECT_EQ(error_of([&] { set_audio_channel_count(t, bad); }), "Invalid audio channels count");
        EXPECT_EQ(t->channel_count, 64u); // unchanged
        EXPECT_EQ(t->channel_masks[63], uint64_t(1) << 63);
    }
}

TEST(SrcMediaInfo, FrameRates)
{
    struct Case {
        int32_t num, den;
        uint32_t want_num, want_den;
        const char* error;
    };
    // Accepted rates are reduced by their common divisor: 60000/1000 becomes 60/1, while
    // 30000/1001 shares no factor and stays.
    const Case cases[] = {
        {50, 2, 25, 1, ""},        {30000, 1001, 30000, 1001, ""}, {24, 1, 24, 1, ""},
        {60000, 1000, 60, 1, ""},  {0, 1, 7, 3, "Invalid num value : 0"}, {25, 0, 7, 3, "Invalid den value : 0"},
        {-5, 1, 7, 3, "Invalid num value : -5"},
    };
    for (const Case& c : cases) {
        // No accepted row expects 7/3, so finding it afterwards shows that a refused rate wrote
        // neither part.
        SrcRational r{7, 3};
        EXPECT_EQ(error_of([&] { set_media_frame_rate(&r, c.num, c.den); }), c.error);
        EXPECT_EQ(r.num, c.want_num);
        EXPECT_EQ(r.den, c.want_den);
    }
}

// The default routing, on the track layouts cameras, broadcasters and
// editors write: every channel in an output channel of its own in track
// order, labels that already place the channels apart kept, and only
// channels past eight summed over the first ones, also in one track whose
// labels would send two channels to one output.
TEST(SrcMediaInfo, DefaultMappingGivesEachChannelItsOwnOutput)
{
    // Builds tracks with the given channel counts; masks start again at 1 in each track, so {2, 1}
    // begins as 1, 2, 1 before any default mapping.
    auto make = [](const std::vector<uint32_t>& channels) {
        auto* v = new Info;
        alloc_audio_tracks(&v->v, uint32_t(channels.size()));
        uint32_t i = 0;
        for (uint32_t c : channels)
            set_audio_channel_count(&v->v.audio_tracks[i++], c);
        return std::unique_ptr<Info>(v);
    };
    // Flattens the masks by track, then channel, the order in which the table lists labels and
    // wanted values.
    auto masks_of = [](const SrcMediaInfo& info) {
        std::vector<uint64_t> masks;
        for (uint32_t t = 0; t < info.audio_track_count; ++t)
            for (uint32_t c = 0; c < info.audio_tracks[t].channel_count; ++c)
                masks.push_back(info.audio_tracks[t].channel_masks[c]);
        return masks;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> tracks;
        // Needs one entry for each channel over all tracks when not empty. Labels that overlap are
        // replaced throughout: 1, 1, 2 meet on the first output and become 1, 2, 4, while 16, 32
        // stay although lower outputs are free.
        std::vector<uint64_t> labels; // probe masks to start from; empty: each track's own order
        std::vector<uint64_t> want;
    } cases[] = {
        {"stereo", {2}, {}, {1, 2}},
        {"5.1", {6}, {}, {1, 2, 4, 8, 16, 32}},
        {"one mono track", {1}, {}, {1}},
        {"mono labelled for both sides", {1}, {3}, {3}},
        {"two mono", {1, 1}, {}, {1, 2}},
        {"four mono", {1, 1, 1, 1}, {}, {1, 2, 4, 8}},
        {"eight mono", {1, 1, 1, 1, 1, 1, 1, 1}, {}, {1, 2, 4, 8, 16, 32, 64, 128}},
        {"stereo and mono", {2, 1}, {}, {1, 2, 4}},
        {"two stereo", {2, 2}, {}, {1, 2, 4, 8}},
        {"stereo and 5.1", {2, 6}, {}, {1, 2, 4, 8, 16, 32, 64, 128}},
        {"ten mono", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, {1, 2, 4, 8, 16, 32, 64, 128, 1, 2}},
        {"one track of ten", {10}, {}, {1, 2, 4, 8, 16, 32, 64, 128, 1, 2}},
        {"mono tracks labelled C, L, R", {1, 1, 1}, {4, 1, 2}, {4, 1, 2}},
        {"mono tracks both labelled mono", {1, 1}, {3, 3}, {1, 2}},
        {"mono tracks both labelled left", {1, 1}, {1, 1}, {1, 2}},
        {"5.1 labelled L R Ls Rs C LFE", {6}, {1, 2, 16, 32, 4, 8}, {1, 2, 16, 32, 4, 8}},
        {"stereo labelled Ls Rs", {2}, {16, 32}, {16, 32}},
        // A movie's hexadecagonal labels: L R C Ls Rs, then labels of no
        // output of ours, which keep their own channel's (one of them Rs's).
        {"one track of sixteen labelled hexadecagonal", {16},
            {1, 2, 4, 16, 32, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768},
            {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128}},
        {"one track whose labels meet", {3}, {1, 1, 2}, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = make(c.tracks);
        // Runs on across tracks and is not reset for each one, as the labels are one flat list.
        size_t k = 0;
        for (uint32_t t = 0; t < info->v.audio_track_count && !c.labels.empty(); ++t)
            for (uint32_t ch = 0; ch < info->v.audio_tracks[t].channel_count; ++ch)
                info->v.audio_tracks[t].channel_masks[ch] = c.labels[k++];
        set_default_channel_masks(&info->v);
        EXPECT_EQ(masks_of(info->v), c.want);
    }
    Info none;
    set_default_channel_masks(&none.v);
    EXPECT_EQ(none.v.audio_track_count, 0u);

    // A reloaded file takes the old selection and masks where they fit.
    auto two = make({2, 2});
    set_default_channel_masks(&two->v);
    // Left without the default mapping, so its second track starts at mask 1, and the 4 found
    // there later can only come from the old file.
    auto reloaded = make({6, 2, 2});
    two->v.audio_tracks[1].selected = 0;
    // The destination comes first, the source second. Tracks are matched by index, so the third,
    // with no old counterpart, stays selected.
    copy_audio_channel_masks(&reloaded->v, &two->v);
    EXPECT_EQ(reloaded->v.audio_tracks[0].channel_masks[0], 1u);
    EXPECT_EQ(reloaded->v.audio_tracks[0].channel_masks[2], 4u); // beyond the old track: untouched
    EXPECT_EQ(reloaded->v.audio_tracks[1].selected, 0);
    EXPECT_EQ(reloaded->v.audio_tracks[1].channel_masks[0], 4u);
    EXPECT_EQ(reloaded->v.audio_tracks[2].selected, 1);

    EXPECT_TRUE(audio_tracks_have_same_layout(&make({6})->v));
    // Still the same layout although one track is deselected and the masks differ: neither counts,
    // but channel count and sample rate do.
    EXPECT_TRUE(audio_tracks_have_same_layout(&two->v));
    EXPECT_FALSE(audio_tracks_have_same_layout(&reloaded->v));
    auto rates = make({2, 2});
    rates->v.audio_tracks[1].sample_rate = 44100;
    EXPECT_FALSE(audio_tracks_have_same_layout(&rates->v));
}

TEST(SrcMediaInfo, Names)
{
    // The index is the codec's value; 11, the default of a new track, reads "Unknown", as do
    // values past the table.
    const char* pcm[] = {"PCM U8bits",       "PCM S16bits LE",      "PCM S16bits BE",      "PCM S24bits LE",
                         "PCM S24bits BE",   "PCM S32bits LE",      "PCM S32bits BE",      "PCM Float 32bits LE",
                         "PCM Float 32bits BE", "PCM Float 64bits LE", "PCM Float 64bits BE", "Unknown"};
    for (uint32_t c = 0; c < 12; ++c)
        EXPECT_STREQ(pcm_codec_name(c), pcm[c]);
    EXPECT_STREQ(pcm_codec_name(1000), "Unknown");

    // Packs four characters with the first in the lowest byte: "avc1" gives 0x31637661. The
    // uint8_t casts keep a signed char from spreading its sign bit over the higher bytes.
    auto tag = [](const char* s) {
        return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
               uint32_t(uint8_t(s[3])) << 24;
    };
    struct Case {
        uint32_t id;
        const char* tag;
        const char* name;
    };
    // Prores and HAP take their variant from the tag, and a tag not known for them gives the
    // family name with "(Unknown)".
    const Case cases[] = {
        {AV_CODEC_ID_H264, "avc1", "H.264"},     {AV_CODEC_ID_PRORES, "apch", "Prores 422HQ"},
        {AV_CODEC_ID_PRORES, "ap4h", "Prores 4444"}, {AV_CODEC_ID_PRORES, "ap4x", "Prores (Unknown)"},
        {AV_CODEC_ID_HAP, "HapY", "HAPQ"},      {AV_CODEC_ID_HAP, "Hap7", "HAP (Unknown)"},
        {AV_CODEC_ID_PNG, "png ", "PNG"},       {AV_CODEC_ID_PCM_S24LE, "\0\0\0\0", "PCM S24bits LE"},
        {AV_CODEC_ID_AAC, "mp4a", "AAC"},       {AV_CODEC_ID_V210, "v210", "Uncompressed 4:2:2 10-bit"},
        {AV_CODEC_ID_FLAC, "fLaC", "flac"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(codec_display_name(c.id, tag(c.tag)), c.name) << c.name;
}

} // namespace
