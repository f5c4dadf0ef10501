/*
 * Checks frame allocation, silence, padding, views and plane pointers against sizes, flags and
 * bytes worked out by hand. Tests that need a buffer wrap the frame in a guard, allocate it, run
 * one operation and often look on both sides of the region that should change, with a marker byte
 * showing what was left alone. Allocation rounds capacity up to whole seconds but leaves the
 * sample count at zero, so tests set the count themselves where an operation depends on it.
 */
#include "audio/audio_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// Frame that frees its buffers at scope end.
struct Frame {
    AudioFrame f;
    // Initialising here lets the destructor run on a frame that was never allocated or whose
    // allocation threw.
    Frame() { audio_frame_init(&f); }
    ~Frame() { audio_frame_free_data(&f); }
    AudioFrame* operator->() { return &f; }
    AudioFrame* get() { return &f; }
};

TEST(AudioFrame, BytesPerSampleOfEveryCodec)
{
    // Indexed by the numeric codec value, so reordering the enumerators means editing this table
    // too.
    const uint32_t expected[11] = {1, 2, 2, 3, 3, 4, 4, 4, 4, 8, 8};
    for (uint32_t c = 0; c < 11; ++c)
        EXPECT_EQ(pcm_codec_bytes_per_sample(PcmCodec(c)), expected[c]) << c;
    EXPECT_THROW(pcm_codec_bytes_per_sample(PcmCodec_None), std::runtime_error);
}

TEST(AudioFrame, FormatSetChecksInOrder)
{
    AudioFormat fmt;
    // The byte rate is per channel: 3 bytes x 48000 = 144000, with the 6 channels left out.
    audio_format_set(&fmt, PcmCodec_S24BE, 6, 48000, 0);
    EXPECT_EQ(fmt.bytes_per_sample, 3u);
    EXPECT_EQ(fmt.bytes_per_second, 144000u);
    EXPECT_EQ(fmt.planar, 0);

    // The first row is wrong in all three values, yet only the codec is reported; that fixes the
    // order codec, channels, frequency.
    struct Case {
        PcmCodec codec;
        uint32_t channels, frequency;
        const char* error;
    } cases[] = {
        {PcmCodec(12), 0, 0, "Unknown audio descriptor"},
        {PcmCodec_U8, 0, 0, "Invalid channel count (0)"},
        {PcmCodec_U8, 1, 0, "Invalid frequency (0)"},
    };
    for (const Case& c : cases) {
        try {
            audio_format_set(&fmt, c.codec, c.channels, c.frequency, 1);
            ADD_FAILURE() << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(AudioFrame, AllocRefusesBadParameters)
{
    // The F64LE row needs 9600000 x 64 x 8 = 4915200000 bytes, which 32 bits would cut to
    // 620232704. The last row asks for one sample more than a second, so its capacity rounds up to
    // 6000000000 samples.
    struct Case {
        PcmCodec codec;
        uint32_t channels, frequency, samples;
        const char* error;
    } cases[] = {
        {PcmCodec(11), 2, 48000, 10, "Unknown audio descriptor"},
        {PcmCodec_S16LE, 0, 48000, 10, "Invalid zero channel"},
        {PcmCodec_S16LE, 65, 48000, 10, "Too much channels"},
        {PcmCodec_S16LE, 2, 0, 10, "Invalid frequency (0)"},
        {PcmCodec_S16LE, 2, 48000, 0, "Invalid samples (0)"},
        // Sizes that a 32-bit computation would wrap into a small buffer.
        {PcmCodec_F64LE, 64, 48000, 48000 * 200, "Invalid audio data alloc size (too large)"},
        {PcmCodec_U8, 1, 3000000000u, 3000000001u, "Invalid audio capacity (too large)"},
    };
    for (const Case& c : cases) {
        Frame f;
        try {
            audio_frame_alloc(f.get(), c.codec, c.channels, c.frequency, 1, c.samples);
            ADD_FAILURE() << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // A refused allocation must leave no buffer behind.
        EXPECT_EQ(f->data, nullptr);
    }
}

TEST(AudioFrame, AllocLayout)
{
    Frame planar;
    // 1000 samples at 8000 Hz round up to one second. Each plane then takes 8000 x 4 = 32000
    // bytes, and the two planes 64000.
    audio_frame_alloc(planar.get(), PcmCodec_F32LE, 2, 8000, 1, 1000);
    EXPECT_EQ(planar->capacity, 8000u);
    EXPECT_EQ(planar->data_size, 64000u);
    EXPECT_EQ(planar->plane_count, 2u);
    EXPECT_EQ(planar->plane_stride, 32000u);
    EXPECT_EQ(planar->planes[1] - planar->planes[0], 32000);
    EXPECT_EQ(planar->sample_count, 0u);
    EXPECT_EQ(planar->bytes_per_second, 32000u);

    Frame mono;
    // A single channel is stored as planar even when interleaved is requested, and an exact second
    // is not rounded further.
    audio_frame_alloc(mono.get(), PcmCodec_S16LE, 1, 48000, 0, 48000);
    EXPECT_EQ(mono->planar, 1);
    EXPECT_EQ(mono->plane_count, 1u);
    EXPECT_EQ(mono->capacity, 48000u);

    Frame rounded;
    // 44100 samples fall short of a second at 48000 Hz, so capacity becomes 48000. Interleaved
    // data is one plane holding both channels.
    audio_frame_alloc(rounded.get(), PcmCodec_S16LE, 2, 48000, 0, 44100);
    EXPECT_EQ(rounded->capacity, 48000u);
    EXPECT_EQ(rounded->plane_count, 1u);
    EXPECT_EQ(rounded->data_size, 48000u * 2 * 2);

    Frame wide;
    // 64 channels is the most that allocation accepts. Channel i starts with mask bit i, so the
    // last one needs a 64-bit shift.
    audio_frame_alloc(wide.get(), PcmCodec_S16LE, 64, 100, 1, 1);
    EXPECT_EQ(wide->channel_masks[0], 1u);
    EXPECT_EQ(wide->channel_masks[63], uint64_t(1) << 63);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(wide->channel_states[i], 0u);
}

TEST(AudioFrame, FillSilence)
{
    Frame u8;
    audio_frame_alloc(u8.get(), PcmCodec_U8, 2, 100, 0, 100);
    std::memset(u8->data, 7, u8->data_size);
    // With sample_count still 0 the fill covers the whole buffer and flags both channels. Unsigned
    // 8-bit silence is the midpoint 128, not 0.
    audio_frame_fill_silence(u8.get());
    for (uint32_t i = 0; i < u8->data_size; ++i)
        ASSERT_EQ(u8->data[i], 128) << i;
    EXPECT_EQ(u8->channel_states[0], kAudioChannelSilent);
    EXPECT_EQ(u8->channel_states[1], kAudioChannelSilent);

    Frame s16;
    audio_frame_alloc(s16.get(), PcmCodec_S16LE, 2, 100, 1, 100);
    std::memset(s16->data, 7, s16->data_size);
    s16->sample_count = 10;
    // The fill starts after the 10 valid samples, at byte 20 of each 200-byte plane, so byte 19
    // keeps the marker.
    audio_frame_fill_silence(s16.get());
    for (uint32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(s16->planes[p][19], 7) << "valid samples stay";
        for (uint32_t i = 20; i < 200; ++i)
            ASSERT_EQ(s16->planes[p][i], 0) << p << " " << i;
    }
    // A channel that still holds valid samples must not be flagged silent.
    EXPECT_EQ(s16->channel_states[0], 0u);
    EXPECT_EQ(s16->sample_count, 10u);

    // An interleaved fill that would start past the buffer only warns.
    Frame bad;
    audio_frame_alloc(bad.get(), PcmCodec_S16LE, 2, 100, 0, 100);
    // The fill would start at byte 50 x 4 = 200, past the 10 bytes declared here.
    bad->data_size = 10;
    bad->sample_count = 50;
    audio_frame_fill_silence(bad.get());
    EXPECT_EQ(bad->channel_states[0], 0u);
}

TEST(AudioFrame, PadToSecond)
{
    // Padding runs to the next whole second: 48001 + 47999 = 96000. A count already on a boundary
    // gets nothing.
    struct Case {
        uint8_t planar;
        uint32_t count;
        uint32_t zeros; // samples of silence added after count
    } cases[] = {{1, 48001, 47999}, {0, 48001, 47999}, {1, 96000, 0}, {0, 1, 47999}};
    for (const Case& c : cases) {
        Frame f;
        audio_frame_alloc(f.get(), PcmCodec_S16LE, 2, 48000, c.planar, 96000);
        std::memset(f->data, 0x55, f->data_size);
        f->sample_count = c.count;
        audio_frame_pad_to_second(f.get());
        const uint8_t* p = f->planes[0];
        // Bytes between successive samples: 2 in a plane, 4 when both channels are interleaved.
        const size_t step = c.planar ? 2 : 4;
        const size_t first = size_t(c.count) * step;
        const size_t end = first + size_t(c.zeros) * step;
        EXPECT_EQ(p[first - 1], 0x55);
        for (size_t i = first; i < end; ++i) {
            ASSERT_EQ(p[i], 0) << i;
        }
        // Only the last row ends below capacity, at sample 48000 of 96000, and so has a byte after
        // the padding to check.
        if (end < size_t(f->capacity) * step) {
            EXPECT_EQ(p[end], 0x55);
        }
        EXPECT_EQ(f->sample_count, c.count);
    }
}

TEST(AudioFrame, ViewsAndPlanePointers)
{
    Frame src;
    audio_frame_alloc(src.get(), PcmCodec_S24LE, 3, 100, 0, 100);
    src->sample_count = 100;
    src->channel_states[2] = kAudioChannelSilent;
    src->channel_masks[1] = 0x30;

    Frame view;
    // The view borrows the source's planes and keeps data null, so src has to outlive its use.
    audio_frame_make_view(view.get(), src.get());
    EXPECT_EQ(view->data, nullptr);
    EXPECT_EQ(view->planes[0], src->planes[0]);
    EXPECT_EQ(view->channel_masks[1], 0x30u);
    EXPECT_EQ(view->channel_states[2], kAudioChannelSilent);

    // One of 100 samples remains, and the plane moves by 99 steps of 3 channels x 3 bytes.
    audio_frame_view_advance(view.get(), 99);
    EXPECT_EQ(view->sample_count, 1u);
    EXPECT_EQ(view->planes[0], src->planes[0] + 99 * 9);
    EXPECT_EQ(src->planes[0], src->data) << "the source stays";

    audio_frame_make_view(view.get(), src.get());
    try {
        // Advancing by the full count is refused, since no sample would remain.
        audio_frame_view_advance(view.get(), 100);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid start sample for ref");
    }

    uint8_t* out[kAudioMaxPlanePointers] = {};
    // Unlike a view advance, this accepts an offset equal to the sample count, giving the end
    // position; 101 is refused.
    audio_frame_get_plane_pointers(out, src.get(), 100);
    EXPECT_EQ(out[0], src->planes[0] + 100 * 9);
    EXPECT_THROW(audio_frame_get_plane_pointers(out, src.get(), 101), std::runtime_error);

    Frame planar;
    audio_frame_alloc(planar.get(), PcmCodec_S16LE, 2, 100, 1, 100);
    planar->sample_count = 50;
    audio_frame_get_plane_pointers(out, planar.get(), 10);
    EXPECT_EQ(out[1], planar->planes[1] + 20);

    Frame many;
    // Nine planes do not fit the fixed pointer array, and the call must throw instead of writing
    // past it.
    audio_frame_alloc(many.get(), PcmCodec_S16LE, 9, 100, 1, 100);
    try {
        audio_frame_get_plane_pointers(out, many.get(), 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Too much audio planes");
    }

    // A view reused for a wider source grows its arrays.
    Frame wide;
    audio_frame_alloc(wide.get(), PcmCodec_F32LE, 8, 100, 1, 100);
    wide->channel_masks[7] = 99;
    audio_frame_make_view(view.get(), wide.get());
    EXPECT_EQ(view->plane_count, 8u);
    EXPECT_EQ(view->planes[7], wide->planes[7]);
    EXPECT_EQ(view->channel_masks[7], 99u);
}

TEST(AudioFrame, ResetPlaneArrayAndSilenceHelpers)
{
    Frame f;
    audio_frame_alloc(f.get(), PcmCodec_F32LE, 2, 100, 1, 100);
    uint8_t other[4];
    f->planes[1] = other;
    // Restores the plane from the frame's own buffer: plane 1 starts at 100 samples x 4 bytes.
    audio_frame_reset_plane(f.get(), 1);
    EXPECT_EQ(f->planes[1], f->data + 400);
    f->channel_states[0] = kAudioChannelSilent;
    audio_frame_clear_silence_flags(f.get());
    EXPECT_EQ(f->channel_states[0], 0u);

    uint8_t buf[6] = {1, 1, 1, 1, 1, 1};
    pcm_fill_silence(buf, PcmCodec_U8, 3, 2);
    for (uint8_t b : buf)
        EXPECT_EQ(b, 128);
    pcm_fill_silence(buf, PcmCodec_S24LE, 1, 2);
    for (uint8_t b : buf)
        EXPECT_EQ(b, 0);

    AudioFrameArray arr{};
    EXPECT_THROW(audio_frame_array_alloc(&arr, 0), std::runtime_error);
    audio_frame_array_alloc(&arr, 3);
    ASSERT_EQ(arr.count, 3u);
    EXPECT_EQ(arr.frames[2]->codec, PcmCodec_S16LE);
    EXPECT_EQ(arr.frames[2]->data, nullptr);
    // Only one of the three frames owns a buffer, so freeing the array has to cope with both
    // kinds.
    audio_frame_alloc(arr.frames[1], PcmCodec_S16LE, 2, 100, 1, 100);
    audio_frame_array_free(&arr);
    EXPECT_EQ(arr.frames, nullptr);

    // Freeing is safe on a never-allocated frame and twice.
    Frame empty;
    audio_frame_free_data(empty.get());
    // With no buffer allocated, the fill must do nothing.
    audio_frame_fill_silence(empty.get());
    audio_frame_free_data(empty.get());
}

} // namespace
