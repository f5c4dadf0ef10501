/*
 * Checks that the crop filter makes a view into the input planes instead of copying, and that it
 * refuses crops a format cannot take. Crop parameters go in as format, width, height, top, left,
 * bottom, right. Since the output points into the input's memory, the input frame is freed after
 * the last look at the output.
 */
#include "filters/crop_filter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace filters;

namespace {

struct NodeHolder {
    FilterNode* node;
    ~NodeHolder() { filter_node_free(node); }
};

// Gives the text of the creation error, or an empty string when the node could be made; that node
// is freed at once.
std::string error_of(const CropParams& p)
{
    try {
        FilterNode* n = create_crop_filter(p);
        filter_node_free(n);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(CropFilter, ViewPointsIntoInputPlanes)
{
    VideoFrame* in = video_frame_alloc();
    video_frame_alloc_planes(in, 1920, 1080, PixFmt_PackedRGB8, 1);
    in->frame_number = 77;
    NodeHolder h{create_crop_filter({PixFmt_PackedRGB8, 1920, 1080, 10, 20, 30, 40})};
    h.node->inputs[0] = in;
    h.node->process(h.node);
    const VideoFrame* out = h.node->output;
    EXPECT_EQ(out->width, 1860u);
    EXPECT_EQ(out->height, 1040u);
    // Ten rows down and 20 pixels of 3 bytes across, so 60 bytes; the kept size is 1920 - 20 - 40
    // = 1860 by 1080 - 10 - 30 = 1040.
    EXPECT_EQ(out->planes[0], in->planes[0] + 10 * in->linesize[0] + 60);
    EXPECT_EQ(out->linesize[0], in->linesize[0]);
    EXPECT_EQ(out->is_view, 1);
    EXPECT_EQ(out->frame_number, 77u);
    video_frame_free(&in);
}

TEST(CropFilter, SubsampledPlanesGetScaledOffsets)
{
    VideoFrame* in = video_frame_alloc();
    video_frame_alloc_planes(in, 64, 32, PixFmt_PlanarYUV420, 1);
    NodeHolder h{create_crop_filter({PixFmt_PlanarYUV420, 64, 32, 2, 4, 0, 0})};
    h.node->inputs[0] = in;
    h.node->process(h.node);
    const VideoFrame* out = h.node->output;
    // Chroma has half the rows and columns in 4:2:0, so top 2 and left 4 move planes 1 and 2 by
    // one row and 2 bytes.
    EXPECT_EQ(out->planes[0], in->planes[0] + 2 * in->linesize[0] + 4);
    EXPECT_EQ(out->planes[1], in->planes[1] + 1 * in->linesize[1] + 2);
    EXPECT_EQ(out->planes[2], in->planes[2] + 1 * in->linesize[2] + 2);
    EXPECT_EQ(out->width, 60u);
    EXPECT_EQ(out->height, 30u);
    video_frame_free(&in);

    // UYVY: a 4-byte group of two pixels is one descriptor pixel.
    in = video_frame_alloc();
    video_frame_alloc_planes(in, 64, 8, PixFmt_PackedUYVY422, 1);
    NodeHolder u{create_crop_filter({PixFmt_PackedUYVY422, 64, 8, 0, 2, 0, 4})};
    u.node->inputs[0] = in;
    u.node->process(u.node);
    EXPECT_EQ(u.node->output->planes[0], in->planes[0] + 4);
    EXPECT_EQ(u.node->output->width, 58u);
    video_frame_free(&in);
}

TEST(CropFilter, FormatRulesAndSizeErrors)
{
    struct Case {
        uint32_t fmt, top, left, bottom, right;
        const char* error; // "" when accepted
    };
    // A crop must leave at least one pixel each way: left 30 and right 34 use up all 64 columns,
    // while 29 and 34 leave one and pass. Subsampled axes need even offsets, so planar 4:2:2 takes
    // top 1 but not left 1.
    const Case cases[] = {
        {PixFmt_PackedV210, 0, 0, 0, 0, ""},
        {PixFmt_PackedUYVYA422, 0, 0, 0, 0, ""},
        {PixFmt_PackedV210, 0, 2, 0, 0, "Invalid crop fmt"},
        {PixFmt_PackedUYVYA422, 2, 0, 0, 0, "Invalid crop fmt"},
        {PixFmt_PlanarYUV420, 0, 3, 0, 0, "Invalid crop fmt"},
        {PixFmt_PlanarYUV420, 1, 0, 0, 0, "Invalid crop fmt"},
        {PixFmt_PlanarYUV422, 1, 0, 0, 0, ""},
        {PixFmt_PlanarYUV422, 0, 1, 0, 0, "Invalid crop fmt"},
        {PixFmt_PackedUYVY422, 0, 1, 0, 0, "Invalid crop fmt"},
        {PixFmt_PackedCMYK8, 3, 5, 7, 1, ""},
        {PixFmt_PackedRGBA8, 0, 30, 0, 34, "Invalid horizontal crop"},
        {PixFmt_PackedRGBA8, 16, 0, 16, 0, "Invalid vertical crop"},
        {PixFmt_PackedRGBA8, 15, 29, 16, 34, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fmt) + " " + std::to_string(c.left));
        EXPECT_EQ(error_of({c.fmt, 64, 32, c.top, c.left, c.bottom, c.right}), c.error);
    }
    EXPECT_EQ(error_of({PixFmt_Undefined, 64, 32, 0, 0, 0, 0}), "Can't get pix descriptor : Unknown pixfmt");
}
