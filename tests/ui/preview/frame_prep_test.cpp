/*
 * Hands in-memory frames to a view state and steps it with gpu_pvw_read_at_index, then checks what
 * the state holds: decoded and displayed frame, tile layout, conversion graph and current index. A
 * format that can be shown passes straight through, others go through a graph that is kept between
 * reads, and a failed read clears the frames. No window or device is used. The tests hold the
 * frames themselves and declare them before the state, so the state goes first.
 */
#include "preview_test_support.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pvwtest::FramePtr;
using pvwtest::make_frame;

void bind(GpuPvwViewState& s, uint32_t w, uint32_t h, std::vector<VideoFrame*> frames,
          pvwtest::MemoryFrameReader** reader_out = nullptr)
{
    // Source and image get the same size, and the tile limit of 64 is small enough to split a
    // 100-pixel-wide frame.
    s.source_width = w;
    s.source_height = h;
    s.image_width = w;
    s.image_height = h;
    s.max_tile_width = s.max_tile_height = 64;
    auto reader = std::make_unique<pvwtest::MemoryFrameReader>(std::move(frames));
    // Taken before the move below, which empties the local pointer. The caller's pointer is good
    // only while the state keeps this reader.
    if (reader_out)
        *reader_out = reader.get();
    s.frame_reader = std::move(reader);
}

TEST(FramePreparation, DisplayableFramesAreShownAsTheyAre)
{
    FramePtr rgba = make_frame(100, 20, PixFmt_PackedRGBA8);
    FramePtr tex = pvwtest::make_texture_frame(100, 20, VideoFrameDxtData_HAPQA);
    GpuPvwViewState s;
    pvwtest::MemoryFrameReader* reader = nullptr;
    bind(s, 100, 20, {rgba.get(), tex.get()}, &reader);
    EXPECT_TRUE(gpu_pvw_read_at_index(s, 0));
    EXPECT_EQ(s.displayed_frame, rgba.get());
    EXPECT_EQ(s.conversion_graph, nullptr);
    EXPECT_EQ(s.current_frame_index, 0);
    // A width of 100 at a limit of 64 needs two columns (64 + 36), and a height of 20 needs one
    // row: two tiles.
    EXPECT_EQ(s.tiles.count, 2u);
    EXPECT_EQ(s.tiles.pix_fmt, uint32_t(PixFmt_PackedRGBA8));

    // The same index again reads nothing.
    EXPECT_FALSE(gpu_pvw_read_at_index(s, 0));
    EXPECT_EQ(reader->reads, 1);

    EXPECT_TRUE(gpu_pvw_read_at_index(s, 1));
    EXPECT_EQ(s.displayed_frame, tex.get());
    EXPECT_EQ(s.tiles.pix_fmt, uint32_t(PixFmt_Undefined));
    EXPECT_EQ(s.tiles.data_kind, uint32_t(VideoFrameDxtData_HAPQA));
    EXPECT_EQ(s.tiles.tiles[0].plane_count, 2u);
}

TEST(FramePreparation, OtherFormatsAreConvertedAtTheSameSize)
{
    struct Row {
        PixFmt source, target;
    };
    const Row rows[] = {
        {PixFmt_PlanarYUV420, PixFmt_PlanarYUV444},
        {PixFmt_PackedRGB8, PixFmt_PackedRGBX8},
        {PixFmt_PlanarYUV422, PixFmt_PlanarYUV444},
        {PixFmt_PlanarGrey8, PixFmt_PackedRGBX8},
        {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(pix_fmt_name(r.source));
        FramePtr a = make_frame(32, 16, r.source);
        FramePtr b = make_frame(32, 16, r.source);
        // alloc_size covers the whole plane buffer, row padding included, so the conversion has no
        // unset bytes to read.
        for (FramePtr* f : {&a, &b})
            for (uint32_t p = 0; p < (*f)->plane_count; ++p)
                std::memset((*f)->planes[p], 0x80, (*f)->alloc_size[p]);
        GpuPvwViewState s;
        bind(s, 32, 16, {a.get(), b.get()});
        ASSERT_TRUE(gpu_pvw_read_at_index(s, 0));
        ASSERT_NE(s.conversion_graph, nullptr);
        ASSERT_NE(s.displayed_frame, nullptr);
        EXPECT_NE(s.displayed_frame, a.get());
        EXPECT_EQ(s.displayed_frame->pix_fmt, uint32_t(r.target));
        EXPECT_EQ(s.displayed_frame->width, 32u);
        EXPECT_EQ(s.displayed_frame->height, 16u);
        EXPECT_EQ(s.tiles.pix_fmt, uint32_t(r.target));
        // The graph stays while size and format stay.
        FilterGraph* graph = s.conversion_graph;
        // Frame b is another buffer of the same size and format, so only a changed size or format
        // could call for a new graph.
        ASSERT_TRUE(gpu_pvw_read_at_index(s, 1));
        EXPECT_EQ(s.conversion_graph, graph);
    }
}

TEST(FramePreparation, GraphIsDroppedForADisplayableFrame)
{
    FramePtr yuv = make_frame(16, 16, PixFmt_PlanarYUV420);
    FramePtr rgba = make_frame(16, 16, PixFmt_PackedRGBA8);
    GpuPvwViewState s;
    bind(s, 16, 16, {yuv.get(), rgba.get()});
    ASSERT_TRUE(gpu_pvw_read_at_index(s, 0));
    ASSERT_NE(s.conversion_graph, nullptr);
    ASSERT_TRUE(gpu_pvw_read_at_index(s, 1));
    EXPECT_EQ(s.conversion_graph, nullptr);
    EXPECT_EQ(s.displayed_frame, rgba.get());
}

TEST(FramePreparation, ReadFailureLeavesNoDisplayedFrame)
{
    FramePtr rgba = make_frame(16, 16, PixFmt_PackedRGBA8);
    GpuPvwViewState s;
    pvwtest::MemoryFrameReader* reader = nullptr;
    // The null entry is a frame whose read fails.
    bind(s, 16, 16, {rgba.get(), nullptr}, &reader);
    ASSERT_TRUE(gpu_pvw_read_at_index(s, 0));
    // True although the read failed: the state changed, since the frame shown before is gone.
    EXPECT_TRUE(gpu_pvw_read_at_index(s, 1));
    EXPECT_EQ(s.displayed_frame, nullptr);
    EXPECT_EQ(s.decoded_frame, nullptr);
    // The failed index is read again when asked again.
    EXPECT_TRUE(gpu_pvw_read_at_index(s, 1));
    // Index 0 once and index 1 twice: a failed read does not make its index the current one.
    EXPECT_EQ(reader->reads, 3);
    EXPECT_TRUE(gpu_pvw_read_at_index(s, 0));
    EXPECT_EQ(s.displayed_frame, rgba.get());

    GpuPvwViewState no_reader;
    EXPECT_FALSE(gpu_pvw_read_at_index(no_reader, 0));
}

TEST(FramePreparation, FrameWithoutPlanesToShowLeavesNoTiles)
{
    // A frame format outside the plane table that the conversion cannot
    // take either: nothing to show.
    FramePtr f = make_frame(16, 16, PixFmt_PackedCMYK8);
    GpuPvwViewState s;
    bind(s, 16, 16, {f.get()});
    // The read counts as a change even with nothing to show; the index of -1 below marks that no
    // frame is current.
    EXPECT_TRUE(gpu_pvw_read_at_index(s, 0));
    EXPECT_EQ(s.tiles.count, 0u);
    EXPECT_EQ(s.current_frame_index, -1);
}

} // namespace
