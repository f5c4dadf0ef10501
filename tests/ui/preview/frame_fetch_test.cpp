// Frame reads of the preview away from the GUI thread: positions asked
// while a read runs collapse into the last one, the GUI thread keeps
// running its events meanwhile, and what is shown is a copy the next read
// cannot overwrite.

#include "preview_test_support.h"
#include "ui/preview/gpu_pvw_frame_fetch.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// What a wait allows before it calls the test hung: minutes, past what a
// sanitized build takes on a machine busy with other work.
constexpr int kHangMs = 5 * 60 * 1000;

using pvwtest::FramePtr;

// One frame buffer for every index, written again by each read (as the
// source reader's graph output is); each read waits until the test lets it
// go, so the test decides when a read ends.
class GatedReader : public GpuPvwFrameReader {
public:
    struct Shared {
        QSemaphore entered;
        QSemaphore gate;
        std::atomic<int> reads{0};
        std::atomic<bool> destroyed{false};
        std::mutex lock;
        std::vector<uint32_t> indices;
    };

    GatedReader(std::shared_ptr<Shared> shared, uint32_t w, uint32_t h)
        : m_shared(std::move(shared)), m_frame(pvwtest::make_frame(w, h, PixFmt_PackedRGBA8))
    {
    }
    ~GatedReader() override { m_shared->destroyed = true; }

    VideoFrame* read_frame(uint32_t index) override
    {
        ++m_shared->reads;
        {
            std::lock_guard<std::mutex> guard(m_shared->lock);
            m_shared->indices.push_back(index);
        }
        m_shared->entered.release();
        if (!m_shared->gate.tryAcquire(1, kHangMs))
            throw std::runtime_error("Test gate never opened");
        for (uint32_t y = 0; y < m_frame->height; ++y)
            std::memset(m_frame->planes[0] + m_frame->linesize[0] * y, static_cast<int>(index & 0xFF),
                        size_t(m_frame->width) * 4);
        m_frame->frame_number = index;
        return m_frame.get();
    }

private:
    std::shared_ptr<Shared> m_shared;
    FramePtr m_frame;
};

class FrameFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        shared = std::make_shared<GatedReader::Shared>();
        fetcher.set_max_tile_size(4096, 4096);
        fetcher.set_reader(std::make_unique<GatedReader>(shared, 32, 16), pvwtest::video_info(32, 16, false));
    }
    void TearDown() override
    {
        shared->gate.release(100);
        QThreadPool::globalInstance()->waitForDone();
    }

    uint8_t first_byte(const GpuPvwFetchedFrame& f) const { return f.displayed->planes[0][0]; }

    std::shared_ptr<GatedReader::Shared> shared;
    GpuPvwFrameFetcher fetcher;
};

TEST_F(FrameFetch, SixtyPositionsDuringAReadCostTwoReads)
{
    QSignalSpy delivered(&fetcher, &GpuPvwFrameFetcher::frame_read);
    for (uint32_t p = 1; p <= 60; ++p)
        fetcher.request(p);
    // The first position is being read; the GUI thread still runs its
    // events meanwhile.
    ASSERT_TRUE(shared->entered.tryAcquire(1, kHangMs));
    QTimer tick;
    tick.setSingleShot(true);
    QSignalSpy ticked(&tick, &QTimer::timeout);
    tick.start(0);
    ASSERT_TRUE(ticked.wait(kHangMs));
    EXPECT_TRUE(fetcher.is_busy());
    EXPECT_EQ(delivered.count(), 0);
    EXPECT_EQ(shared->reads, 1);

    shared->gate.release(100);
    ASSERT_TRUE(delivered.wait(kHangMs));
    // The first read's frame is shown while the last position is read.
    std::shared_ptr<GpuPvwFetchedFrame> first = fetcher.take_frame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->index, 1);
    EXPECT_TRUE(fetcher.is_busy());
    ASSERT_TRUE(delivered.wait(kHangMs));
    std::shared_ptr<GpuPvwFetchedFrame> last = fetcher.take_frame();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index, 60);
    EXPECT_FALSE(fetcher.is_busy());
    EXPECT_EQ(shared->reads, 2);
    EXPECT_EQ(shared->indices, (std::vector<uint32_t>{1, 60}));
    EXPECT_EQ(fetcher.reads_started(), 2u);

    // What was shown first is a copy: the reader's later read into the same
    // buffer left it as it was.
    EXPECT_EQ(first_byte(*first), 1);
    EXPECT_EQ(first_byte(*last), 60);
    EXPECT_NE(last->displayed->planes[0], first->displayed->planes[0]);
    EXPECT_EQ(last->tiles.count, 1u);
    EXPECT_EQ(last->tiles.pix_fmt, uint32_t(PixFmt_PackedRGBA8));

    // The frame shown is not read again; another one is.
    fetcher.request(60);
    EXPECT_FALSE(fetcher.is_busy());
    fetcher.request(59);
    ASSERT_TRUE(delivered.wait(kHangMs));
    EXPECT_EQ(fetcher.take_frame()->index, 59);
    EXPECT_EQ(shared->reads, 3);
}

TEST_F(FrameFetch, AnotherSourceDoesNotWaitForTheRunningRead)
{
    QSignalSpy delivered(&fetcher, &GpuPvwFrameFetcher::frame_read);
    fetcher.request(5);
    ASSERT_TRUE(shared->entered.tryAcquire(1, kHangMs));
    // The old reader stays with its read until that ends; its frame is
    // never delivered.
    auto other = std::make_shared<GatedReader::Shared>();
    fetcher.set_reader(std::make_unique<GatedReader>(other, 32, 16), pvwtest::video_info(32, 16, false));
    EXPECT_FALSE(shared->destroyed);
    fetcher.request(7);
    ASSERT_TRUE(other->entered.tryAcquire(1, kHangMs));
    shared->gate.release(1);
    other->gate.release(1);
    ASSERT_TRUE(delivered.wait(kHangMs));
    EXPECT_EQ(fetcher.take_frame()->index, 7);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shared->destroyed);
    EXPECT_EQ(delivered.count(), 1);
    EXPECT_EQ(shared->indices, (std::vector<uint32_t>{5}));
}

TEST_F(FrameFetch, FinishingReadsDeliversTheLastPosition)
{
    QSignalSpy delivered(&fetcher, &GpuPvwFrameFetcher::frame_read);
    fetcher.request(3);
    fetcher.request(9);
    shared->gate.release(100);
    fetcher.finish_reads();
    EXPECT_FALSE(fetcher.is_busy());
    EXPECT_EQ(delivered.count(), 2);
    EXPECT_EQ(fetcher.take_frame()->index, 9);
    // The watcher's own end report changes nothing afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.count(), 2);
}

TEST(FrameCopy, ConvertedAndTextureFramesAreCopiedWhole)
{
    // A Planar YUV 420 frame is shown converted: both the decoded and the
    // shown frame go to the GUI thread, each its own copy.
    FramePtr yuv = pvwtest::make_frame(40, 20, PixFmt_PlanarYUV420);
    for (uint32_t i = 0; i < yuv->plane_count; ++i)
        std::memset(yuv->planes[i], 0x50 + int(i), yuv->data_size[i]);
    FramePtr tex = pvwtest::make_texture_frame(40, 20, VideoFrameDxtData_HAPQA);
    for (uint32_t i = 0; i < tex->plane_count; ++i)
        std::memset(tex->planes[i], 0x21 + int(i), tex->data_size[i]);
    GpuPvwFrameFetcher fetcher;
    fetcher.set_max_tile_size(4096, 4096);
    fetcher.set_reader(std::make_unique<pvwtest::MemoryFrameReader>(std::vector<VideoFrame*>{yuv.get(), tex.get()}),
                       pvwtest::video_info(40, 20, false));
    fetcher.request(0);
    fetcher.finish_reads();
    std::shared_ptr<GpuPvwFetchedFrame> f = fetcher.take_frame();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->decoded, nullptr);
    ASSERT_NE(f->displayed, nullptr);
    EXPECT_NE(f->decoded, yuv.get());
    EXPECT_EQ(f->decoded->pix_fmt, uint32_t(PixFmt_PlanarYUV420));
    EXPECT_EQ(f->displayed->pix_fmt, uint32_t(PixFmt_PlanarYUV444));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(f->decoded->planes[i][f->decoded->linesize[i] * 9 + 19], 0x50 + i) << "plane " << i;

    fetcher.request(1);
    fetcher.finish_reads();
    f = fetcher.take_frame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->displayed, f->decoded);
    EXPECT_EQ(f->decoded->data_kind, uint32_t(VideoFrameDxtData_HAPQA));
    ASSERT_EQ(f->decoded->plane_count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(f->decoded->data_size[i], tex->data_size[i]);
        EXPECT_EQ(std::memcmp(f->decoded->planes[i], tex->planes[i], tex->data_size[i]), 0);
    }
    EXPECT_EQ(f->tiles.data_kind, uint32_t(VideoFrameDxtData_HAPQA));
}

} // namespace
