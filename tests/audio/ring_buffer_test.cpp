/*
 * Tests a ring buffer that keeps one libsoundio ring per audio plane and counts in samples, not
 * bytes. The cycle under test is create, ask for writable pointers and a count, fill, advance the
 * write side, then do the same on the read side. The tests also reach into the per-plane
 * libsoundio rings to compare byte capacities with the sample counts, or to put the planes out of
 * step. The last test runs the cycle from two threads at once.
 */
#include "audio/ring_buffer.h"

#include <soundio/soundio.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

class RingBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        soundio = soundio_create();
        ASSERT_NE(soundio, nullptr);
        // Puts the ring in a state that TearDown can destroy even if a test never manages to
        // create it.
        multi_plane_ring_buffer_init(&ring);
    }
    void TearDown() override
    {
        // The ring goes first because its planes were created from the soundio context.
        multi_plane_ring_buffer_destroy(&ring);
        soundio_destroy(soundio);
    }
    SoundIo* soundio = nullptr;
    MultiPlaneRingBuffer ring;
};

TEST_F(RingBufferTest, CreationChecksInOrder)
{
    // The third row has both samples and bps at zero and expects the samples message, which pins
    // the order of those two checks.
    struct Case {
        uint32_t planes, frequency, samples, bps;
        const char* error;
    } cases[] = {
        {0, 48000, 10, 4, "Invalid plane count (0)"},
        {2, 0, 10, 4, "Invalid frequency (0)"},
        {2, 48000, 0, 0, "Invalid nb samples (0)"},
        {2, 48000, 10, 0, "Invalid byte per sample (0)"},
    };
    for (const Case& c : cases) {
        try {
            multi_plane_ring_buffer_create(soundio, &ring, c.planes, c.frequency, c.samples, c.bps);
            ADD_FAILURE() << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    try {
        // All other arguments are valid, so only the null ring can cause the error.
        multi_plane_ring_buffer_create(soundio, nullptr, 1, 48000, 10, 4);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unallocated ring buffer p");
    }
    // A size that libsoundio's int would wrap is refused.
    EXPECT_THROW(multi_plane_ring_buffer_create(soundio, &ring, 1, 48000, 1u << 30, 8), std::runtime_error);
    multi_plane_ring_buffer_destroy(nullptr);
}

TEST_F(RingBufferTest, PageRoundingBecomesSpareRoom)
{
    multi_plane_ring_buffer_create(soundio, &ring, 2, 48000, 48000 * 60, 4);
    const int cap = soundio_ring_buffer_capacity(ring.planes[0]);
    // One plane needs 2880000 * 4 = 11520000 bytes. With 4096-byte pages that is 2812.5 pages,
    // rounded up to 2813, or 2880512 samples, which leaves 512 spare.
    ASSERT_GT(cap, 48000 * 60 * 4) << "libsoundio rounds up to whole pages";
    EXPECT_EQ(ring.spare_samples, uint32_t(cap / 4 - 48000 * 60));

    uint32_t count = 0;
    uint8_t* ptrs[2] = {};
    multi_plane_ring_buffer_get_writable(&ring, &count, ptrs);
    EXPECT_EQ(count, 2880000u);
    EXPECT_NE(ptrs[0], ptrs[1]);
    // The whole region is one contiguous writable block per plane.
    std::memset(ptrs[0], 1, size_t(count) * 4);
    std::memset(ptrs[1], 2, size_t(count) * 4);
    multi_plane_ring_buffer_advance_write(&ring, count);
    multi_plane_ring_buffer_get_writable(&ring, &count, ptrs);
    EXPECT_EQ(count, 0u) << "never more than the requested size";

    multi_plane_ring_buffer_get_readable(&ring, &count, ptrs);
    EXPECT_EQ(count, 2880000u);
    EXPECT_EQ(ptrs[1][0], 2);
}

TEST_F(RingBufferTest, CountsAreMinimaInWholeSamples)
{
    multi_plane_ring_buffer_create(soundio, &ring, 2, 48000, 1000, 4);
    // Advancing the planes separately puts them out of step, 100 samples against 90, so the
    // readable count must be the smaller.
    soundio_ring_buffer_advance_write_ptr(ring.planes[0], 100 * 4);
    soundio_ring_buffer_advance_write_ptr(ring.planes[1], 90 * 4);
    uint32_t count = 0;
    uint8_t* ptrs[2] = {};
    multi_plane_ring_buffer_get_readable(&ring, &count, ptrs);
    EXPECT_EQ(count, 90u);
    // Plane 0 still holds 10 samples after this and plane 1 none, so nothing is readable.
    multi_plane_ring_buffer_advance_read(&ring, 90);
    multi_plane_ring_buffer_get_readable(&ring, &count, ptrs);
    EXPECT_EQ(count, 0u);
    multi_plane_ring_buffer_destroy(&ring);
    // The null pointer marks the ring as released; it is created again below and destroyed once
    // more in TearDown.
    EXPECT_EQ(ring.planes, nullptr);

    // 3-byte samples in a one-page ring: the last free byte is no sample.
    const int page = 4096;
    // 4096 / 3 gives 1365 samples, or 4095 bytes, so one byte stays free when the ring is full.
    const uint32_t samples = uint32_t(page / 3);
    multi_plane_ring_buffer_create(soundio, &ring, 1, 48000, samples, 3);
    // The numbers below hold only for a one-page capacity of 4096 bytes, so the test stops here on
    // any other.
    ASSERT_EQ(soundio_ring_buffer_capacity(ring.planes[0]), page);
    EXPECT_EQ(ring.spare_samples, 0u);
    multi_plane_ring_buffer_get_writable(&ring, &count, ptrs);
    EXPECT_EQ(count, samples);
    multi_plane_ring_buffer_advance_write(&ring, samples);
    EXPECT_EQ(soundio_ring_buffer_free_count(ring.planes[0]), 1);
    multi_plane_ring_buffer_get_writable(&ring, &count, ptrs);
    EXPECT_EQ(count, 0u);

    MultiPlaneRingBuffer empty;
    multi_plane_ring_buffer_init(&empty);
    multi_plane_ring_buffer_get_readable(&empty, &count, ptrs);
    EXPECT_EQ(count, 0u);
    multi_plane_ring_buffer_destroy(&empty);
}

// One writer and one reader thread: every sample arrives once, in order,
// and the planes never disagree.
TEST_F(RingBufferTest, WriterAndReaderThreads)
{
    // The ring is far smaller than the 100000 samples sent, so both sides wrap around many times.
    multi_plane_ring_buffer_create(soundio, &ring, 2, 48000, 777, 4);
    const uint32_t total = 100000;
    std::thread writer([&] {
        uint32_t next = 0;
        uint32_t chunk = 1;
        while (next < total) {
            uint32_t count = 0;
            uint8_t* ptrs[2];
            multi_plane_ring_buffer_get_writable(&ring, &count, ptrs);
            if (count == 0) {
                std::this_thread::yield();
                continue;
            }
            uint32_t n = std::min({count, chunk, total - next});
            for (uint32_t i = 0; i < n; ++i) {
                // The second plane carries the complement, so swapped or shifted planes cannot
                // pass for correct ones.
                const uint32_t v = next + i, w = ~(next + i);
                std::memcpy(ptrs[0] + 4 * i, &v, 4);
                std::memcpy(ptrs[1] + 4 * i, &w, 4);
            }
            // Advancing hands the samples to the reader, so it must follow the copies into both
            // planes.
            multi_plane_ring_buffer_advance_write(&ring, n);
            next += n;
            // Chunks run 1, 38, 75 and so on up to 519, then 56, which varies where writes fall
            // against the ring's end.
            chunk = chunk % 500 + 37;
        }
    });
    uint32_t expected = 0;
    bool ok = true;
    while (expected < total && ok) {
        uint32_t count = 0;
        uint8_t* ptrs[2];
        multi_plane_ring_buffer_get_readable(&ring, &count, ptrs);
        if (count == 0) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < count && ok; ++i) {
            uint32_t v, w;
            std::memcpy(&v, ptrs[0] + 4 * i, 4);
            std::memcpy(&w, ptrs[1] + 4 * i, 4);
            ok = v == expected + i && w == ~(expected + i);
        }
        // Releases the space to the writer, so it comes after the comparison.
        multi_plane_ring_buffer_advance_read(&ring, count);
        expected += count;
    }
    // The writer uses the ring and locals by reference, so it must end before they go away.
    writer.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(expected, total);
}

} // namespace
