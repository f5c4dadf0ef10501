#include "filters/ycocg_to_rgb_filter.h"

#include "media/filter_graph.h"
#include "media/video_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

struct Px {
    uint8_t y, p1, p2, a;
    uint8_t r, g, b;
};

TEST(YcocgRowKernels, ChromaRolesAndClamping)
{
    struct Case {
        YcocgRowKernel kernel;
        Px px;
        uint8_t out_a;
    };
    const Case cases[] = {
        {ycocg_row_to_rgbx8, {128, 128, 128, 9, 128, 128, 128}, 255},
        {ycocg_row_to_rgba8, {128, 128, 128, 9, 128, 128, 128}, 9},
        // Plane 1 is Cg without alpha: Cg -128, Co 127.
        {ycocg_row_to_rgbx8, {255, 0, 255, 77, 255, 127, 255}, 255},
        // Plane 1 is Co with alpha: Co -128, Cg 127.
        {ycocg_row_to_rgba8, {255, 0, 255, 77, 0, 255, 255}, 77},
        {ycocg_row_to_rgbx8, {0, 255, 0, 0, 0, 127, 1}, 255},
    };
    for (const Case& c : cases) {
        uint8_t y[3] = {c.px.y, c.px.y, c.px.y}, p1[3] = {c.px.p1, c.px.p1, c.px.p1},
                p2[3] = {c.px.p2, c.px.p2, c.px.p2}, a[3] = {c.px.a, c.px.a, c.px.a};
        uint8_t out[12];
        std::memset(out, 0xEE, sizeof(out));
        const uint8_t* src[4] = {y, p1, p2, a};
        uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
        c.kernel(dst, src, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(out[4 * i + 0], c.px.r);
            EXPECT_EQ(out[4 * i + 1], c.px.g);
            EXPECT_EQ(out[4 * i + 2], c.px.b);
            EXPECT_EQ(out[4 * i + 3], c.out_a);
        }
        EXPECT_EQ(out[8], 0xEE); // width respected
    }
}

void fill_plane(VideoFrame* f, uint32_t plane, uint32_t w, uint32_t h, uint8_t v)
{
    for (uint32_t y = 0; y < h; ++y)
        std::memset(f->planes[plane] + y * f->linesize[plane], v, w);
}

TEST(YcocgToRgbFilter, ConvertsWholeFramesWithAndWithoutSlices)
{
    struct Case {
        PixFmt src;
        uint8_t slices;
        PixFmt out;
    };
    for (const Case c : {Case{PixFmt_PlanarYUV420, 0, PixFmt_PackedRGBX8}, Case{PixFmt_PlanarYUV420, 1, PixFmt_PackedRGBX8},
             Case{PixFmt_PlanarYUVA420, 1, PixFmt_PackedRGBA8}}) {
        const uint32_t w = 37, h = 23; // odd sizes: chroma rounds up
        FilterNode* node = create_ycocg_to_rgb_filter(YcocgToRgbParams{c.src, w, h, c.slices});
        VideoFrame* in = video_frame_alloc();
        video_frame_alloc_planes(in, w, h, c.src, 1);
        // Y 100; chroma planes 148 and 118: flat, so swscale's up-sampling
        // cannot change them.
        fill_plane(in, 0, w, h, 100);
        fill_plane(in, 1, (w + 1) / 2, (h + 1) / 2, 148);
        fill_plane(in, 2, (w + 1) / 2, (h + 1) / 2, 118);
        if (c.src == PixFmt_PlanarYUVA420)
            fill_plane(in, 3, w, h, 200);
        in->frame_number = 5;
        node->inputs[0] = in;
        node->process(node);
        const VideoFrame* out = node->output;
        ASSERT_EQ(out->pix_fmt, c.out);
        EXPECT_EQ(out->frame_number, 5u);
        // Without alpha plane 1 is Cg (20), plane 2 Co (-10); with alpha the
        // roles swap.
        const int cg = c.src == PixFmt_PlanarYUV420 ? 20 : -10;
        const int co = c.src == PixFmt_PlanarYUV420 ? -10 : 20;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = out->planes[0] + y * out->linesize[0] + 4 * x;
                ASSERT_EQ(p[0], 100 - cg + co) << x << "," << y;
                ASSERT_EQ(p[1], 100 + cg);
                ASSERT_EQ(p[2], 100 - cg - co);
                ASSERT_EQ(p[3], c.src == PixFmt_PlanarYUVA420 ? 200 : 255);
            }
        filter_node_free(node);
        video_frame_free(&in);
    }
}

// Ground truth for where the half-size chroma sits: a chroma ramp at full
// size, averaged over each 2x2 block the way a texture's half-size level is
// made. Brought back to full size with each sample at its block's centre,
// the ramp comes back as it was; read as sitting on the block's first column
// or row, it would come back half a pixel off (4 codes here).
TEST(YcocgToRgbFilter, HalfSizeChromaSitsAtTheCentreOfItsBlock)
{
    const uint32_t w = 32, h = 32;
    const int slope = 8;
    for (const bool along_rows : {true, false}) {
        FilterNode* node = create_ycocg_to_rgb_filter(YcocgToRgbParams{PixFmt_PlanarYUV420, w, h, 0});
        VideoFrame* in = video_frame_alloc();
        video_frame_alloc_planes(in, w, h, PixFmt_PlanarYUV420, 1);
        fill_plane(in, 0, w, h, 128);
        fill_plane(in, 2, w / 2, h / 2, 128); // Co 0
        auto full_cg = [&](uint32_t x, uint32_t y) { return 8 + slope * int(along_rows ? x : y); };
        for (uint32_t y = 0; y < h / 2; ++y)
            for (uint32_t x = 0; x < w / 2; ++x) {
                const int sum = full_cg(2 * x, 2 * y) + full_cg(2 * x + 1, 2 * y) + full_cg(2 * x, 2 * y + 1) +
                                full_cg(2 * x + 1, 2 * y + 1);
                in->planes[1][y * in->linesize[1] + x] = uint8_t((sum + 2) / 4);
            }
        node->inputs[0] = in;
        node->process(node);
        const VideoFrame* out = node->output;
        // Away from the edges, where the nearest sample is repeated. Green
        // is Y + Cg - 128.
        for (uint32_t y = 2; y < h - 2; ++y)
            for (uint32_t x = 2; x < w - 2; ++x) {
                const int green = out->planes[0][y * out->linesize[0] + 4 * x + 1];
                ASSERT_NEAR(green, full_cg(x, y), 1) << (along_rows ? "row" : "column") << " " << x << "," << y;
            }
        filter_node_free(node);
        video_frame_free(&in);
    }
}

std::string error_of(void (*f)(FilterNode*), FilterNode* node)
{
    try {
        f(node);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(YcocgToRgbFilter, RefusesOtherFormatsAndTextures)
{
    try {
        create_ycocg_to_rgb_filter(YcocgToRgbParams{PixFmt_PlanarYUV444, 16, 16, 0});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported pix fmt ycocg_to_rgb");
    }
    FilterNode* node = create_ycocg_to_rgb_filter(YcocgToRgbParams{PixFmt_PlanarYUV420, 16, 16, 0});
    VideoFrame* in = video_frame_alloc();
    video_frame_alloc_planes(in, 16, 16, PixFmt_PlanarYUV444, 1);
    node->inputs[0] = in;
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of(process_ycocg_to_rgb_filter, node), "Filter Ycocg to rgb : unsupported pix fmt");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error, unknown pix fmt : "), std::string::npos);
    video_frame_free_planes(in);
    video_frame_alloc_dxt(in, 16, 16, VideoFrameDxtData_HAP);
    EXPECT_EQ(error_of(process_ycocg_to_rgb_filter, node), "Filter Ycocg : Unsupported pixel data");
    // A frame of another size would make swscale read past its planes.
    video_frame_free_planes(in);
    video_frame_alloc_planes(in, 8, 8, PixFmt_PlanarYUV420, 1);
    EXPECT_EQ(error_of(process_ycocg_to_rgb_filter, node), "Filter Ycocg to rgb : unsupported resolution");
    node->inputs[0] = nullptr;
    EXPECT_EQ(error_of(process_ycocg_to_rgb_filter, node), "Invalid inputs");
    close_ycocg_to_rgb_filter(node);
    EXPECT_EQ(error_of(process_ycocg_to_rgb_filter, node), "Invalid intern data");
    close_ycocg_to_rgb_filter(node); // nothing left to free
    filter_node_free(node);
    video_frame_free(&in);
}

} // namespace
