/*
 * Runs one evenly coloured, half-transparent frame through a graph of three nodes, then decodes
 * the JPEG that comes out and samples one column of it. The merge writes into the input frame, the
 * pad node adds rows above and below, and the encoder replaces the picture with compressed bytes.
 * The output is read through the graph, so it must be used before the graph is freed.
 */
#include "filters/bg_merge_filter.h"
#include "filters/pad_filter.h"
#include "media/snapshot_encoders.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

using namespace filters;

// The snapshot chain: merge over black in place, pad to the target size,
// encode as JPEG. The picture decodes to the merged pixels inside black bars.
TEST(BgMergeGraph, MergePadAndJpegSnapshot)
{
    const uint32_t sw = 64, sh = 32, dw = 64, dh = 48;
    BgMergeParams m{};
    m.pix_fmt = PixFmt_PackedRGBA8;
    m.width = sw;
    m.height = sh;
    m.alpha_factor = 1.0f;
    m.src_alpha_mode = AlphaMode_Straight;
    m.background = BgMerge_White;
    m.in_place = 1;
    m.slice_threading = 1;
    m.use_avx2 = 1;
    PadParams p{};
    // The merge leaves an opaque picture, so the next node takes its fourth byte as X.
    p.pix_fmt = PixFmt_PackedRGBX8;
    p.src_width = sw;
    p.src_height = sh;
    p.dst_width = dw;
    p.dst_height = dh;

    FilterGraph* graph = filter_graph_alloc(3, 1);
    filter_graph_add(graph, create_bg_merge_filter(m));
    filter_graph_add(graph, create_pad_filter(p));
    filter_graph_add(graph, create_jpeg_encoder_node({dw, dh, 95}));

    VideoFrame* in = video_frame_alloc();
    video_frame_alloc_planes(in, sw, sh, PixFmt_PackedRGBA8, 1);
    for (uint32_t y = 0; y < sh; ++y)
        for (uint32_t x = 0; x < sw; ++x) {
            uint8_t* px = in->planes[0] + y * in->linesize[0] + 4 * x;
            // For the first component, 200 * 128 / 255 + 255 * 127 / 255 is about 227.
            px[0] = 200, px[1] = 100, px[2] = 0, px[3] = 128; // over white: 227, 177, 127
        }
    in->frame_number = 4;
    filter_graph_run(graph, &in, 1);
    const VideoFrame* out = graph->output;
    ASSERT_EQ(out->data_kind, VideoFrameJpegData);
    EXPECT_EQ(out->frame_number, 4u);

    tjhandle d = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t{dw} * dh * 3);
    ASSERT_EQ(tjDecompress2(d, out->planes[0], out->data_size[0], rgb.data(), dw, 0, dh, TJPF_RGB, 0), 0);
    tjDestroy(d);
    const uint8_t merged[3] = {227, 177, 127};
    // The padding is (48 - 32) / 2 = 8 rows at each end, so rows 0, 4, 43 and 47 are black and 20
    // and 30 show the picture. JPEG is lossy, hence the tolerance of 6.
    for (uint32_t y : {0u, 4u, 20u, 30u, 43u, 47u}) {
        const bool inside = y >= 8 && y < 40;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgb[(size_t{y} * dw + 30) * 3 + c], inside ? merged[c] : 0, 6) << "row " << y;
    }
    filter_graph_free(graph);
    video_frame_free(&in);
}
