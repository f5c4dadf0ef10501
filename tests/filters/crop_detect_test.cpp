/*
 * Runs small synthetic frames through a crop-detect node and checks the margins, flags and frame
 * metadata it produces. detect_params fills the settings, rgba8_rect paints a frame with one
 * visible rectangle, and run puts the frame in input 0, processes it and hands back what
 * node->result points at. Node and frame sit in holders that free them at scope end, so a result
 * has to be read while its node is still alive.
 */
#include "filters/crop_detect_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

using namespace filters;

namespace {

// Frees the node on every way out of a test, a failed ASSERT or an exception included. Do not copy
// a holder: both copies would free the same node.
struct NodeHolder {
    FilterNode* node;
    ~NodeHolder() { filter_node_free(node); }
};

struct FrameHolder {
    VideoFrame* f = video_frame_alloc();
    ~FrameHolder() { video_frame_free(&f); }
};

CropDetectParams detect_params(uint32_t fmt, uint8_t align = 0, uint32_t need_mode = 0, uint8_t apply = 0)
{
    CropDetectParams p{};
    p.mode = 1;
    p.align_to_4 = align;
    p.alpha_need_mode = need_mode;
    p.pix_fmt = fmt;
    p.apply_to_frame = apply;
    return p;
}

// Packed RGBA8 frame, grey colour, alpha 255 inside [x0, x1) x [y0, y1), 0 elsewhere.
void rgba8_rect(VideoFrame* f, uint32_t w, uint32_t h, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    video_frame_alloc_planes(f, w, h, PixFmt_PackedRGBA8, 1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = f->planes[0] + y * f->linesize[0] + 4 * x;
            p[0] = p[1] = p[2] = 100;
            // x1 and y1 are exclusive: x0 = 10 and x1 = 90 in a width of 100 leave columns 0 to 9
            // and 90 to 99 empty, hence margins of 10 and 10. An x0 equal to x1 makes the whole
            // frame transparent.
            p[3] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 255 : 0;
        }
}

// Returns a reference to the node's own result, not a copy, so a second run on the same node can
// change what an earlier reference shows. EXPECT is used because ASSERT would need a function
// returning void.
const CropDetectResult& run(FilterNode* node, VideoFrame* f)
{
    node->inputs[0] = f;
    node->process(node);
    EXPECT_EQ(node->output, f);
    return *static_cast<CropDetectResult*>(node->result);
}

} // namespace

TEST(CropDetect, MarginsOfSyntheticFrames)
{
    struct Case {
        const char* name;
        uint32_t w, h, x0, y0, x1, y1;
        uint8_t align;
        uint8_t transparent, found;
        uint32_t left, top, right, bottom;
    };
    // With align set, left and top round down to a multiple of 4, then right and bottom shrink
    // until the kept size is one too. In "block aligned", left 10 becomes 8 and top 5 becomes 4;
    // the width 90 - 8 = 82 grows to 84 and the height 45 - 4 = 41 to 44, which leaves right 100 -
    // 8 - 84 = 8 and bottom 50 - 4 - 44 = 2.
    const Case cases[] = {
        {"block", 100, 50, 10, 5, 90, 45, 0, 0, 1, 10, 5, 10, 5},
        {"block aligned", 100, 50, 10, 5, 90, 45, 1, 0, 1, 8, 4, 8, 2},
        {"letterbox", 64, 48, 0, 6, 64, 42, 0, 0, 1, 0, 6, 0, 6},
        {"pillarbox", 64, 48, 9, 0, 55, 48, 0, 0, 1, 9, 0, 9, 0},
        {"pillarbox aligned", 66, 48, 9, 0, 55, 48, 1, 0, 1, 8, 0, 10, 0},
        {"top-left pixel", 20, 20, 0, 0, 1, 1, 0, 0, 1, 0, 0, 19, 19},
        {"opaque", 32, 32, 0, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0},
        {"transparent", 32, 32, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeHolder node{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8, c.align))};
        FrameHolder f;
        rgba8_rect(f.f, c.w, c.h, c.x0, c.y0, c.x1, c.y1);
        const CropDetectResult& r = run(node.node, f.f);
        EXPECT_EQ(r.fully_transparent, c.transparent);
        EXPECT_EQ(r.crop_found, c.found);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.bottom, c.bottom);
        // alpha_need_mode is 0 here, so the format alone decides and even the opaque frame reports
        // alpha as needed.
        EXPECT_EQ(r.alpha_needed, 1);
    }
}

// A visible top-left pixel rules out a left or top margin and a visible bottom-right one rules out
// the other two, so the answer is no crop whatever the rows between hold.
TEST(CropDetect, VisibleDiagonalCornersSkipTheScan)
{
    NodeHolder node{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8))};
    FrameHolder f;
    rgba8_rect(f.f, 16, 16, 0, 0, 16, 16);
    // Empty middle rows, but top-left and bottom-right stay visible.
    for (uint32_t y = 4; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            f.f->planes[0][y * f.f->linesize[0] + 4 * x + 3] = 0;
    f.f->planes[0][3] = 255;
    const CropDetectResult& r = run(node.node, f.f);
    EXPECT_EQ(r.crop_found, 0);
}

TEST(CropDetect, EmptySamplesOfOtherFormats)
{
    // Packed RGBA32f: -0.0 is empty, NaN is visible.
    {
        NodeHolder node{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA32fLE))};
        FrameHolder f;
        video_frame_alloc_planes(f.f, 8, 8, PixFmt_PackedRGBA32fLE, 1);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // -0.0f has its sign bit set, so a test for zero bytes would call it visible,
                // while NaN fails every ordered comparison, so a test like a > 0 would call it
                // empty. The one NaN at (5, 3) gives right 8 - 1 - 5 = 2 and bottom 8 - 1 - 3 = 4.
                const float a = (x == 5 && y == 3) ? std::numeric_limits<float>::quiet_NaN() : -0.0f;
                std::memcpy(f.f->planes[0] + y * f.f->linesize[0] + 16 * x + 12, &a, 4);
            }
        const CropDetectResult& r = run(node.node, f.f);
        EXPECT_EQ(r.crop_found, 1);
        EXPECT_EQ(r.left, 5u);
        EXPECT_EQ(r.top, 3u);
        EXPECT_EQ(r.right, 2u);
        EXPECT_EQ(r.bottom, 4u);
    }
    // Planar YUVA 444 10 bits: only the low 10 bits count.
    {
        NodeHolder node{create_crop_detect_filter(detect_params(PixFmt_PlanarYUVA444_10LE))};
        FrameHolder f;
        video_frame_alloc_planes(f.f, 8, 8, PixFmt_PlanarYUVA444_10LE, 1);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // 0x400 is bit 10 alone, so its low ten bits are zero and the sample must count as
                // empty; 1 is the smallest visible value.
                const uint16_t a = (x == 2 && y == 6) ? 1 : 0x400;
                std::memcpy(f.f->planes[3] + y * f.f->linesize[3] + 2 * x, &a, 2);
            }
        const CropDetectResult& r = run(node.node, f.f);
        EXPECT_EQ(r.crop_found, 1);
        EXPECT_EQ(r.left, 2u);
        EXPECT_EQ(r.top, 6u);
        EXPECT_EQ(r.right, 5u);
        EXPECT_EQ(r.bottom, 1u);
    }
}

TEST(CropDetect, AlphaNeedAndApplyToFrame)
{
    // Opaque Packed RGBA16 with a scanning alpha test: no alpha needed, the
    // frame is relabelled and its whole rectangle is visible.
    NodeHolder node{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA16LE, 0, 1, 1))};
    FrameHolder f;
    video_frame_alloc_planes(f.f, 6, 4, PixFmt_PackedRGBA16LE, 1);
    std::memset(f.f->planes[0], 0xFF, f.f->alloc_size[0]);
    // The node has to swap the no-visible-pixel flag for the valid one and keep 0x100, a bit it
    // does not own.
    f.f->jrect.flags = VideoFrameRect_NoVisiblePixel | 0x100;
    const CropDetectResult& r = run(node.node, f.f);
    EXPECT_EQ(r.alpha_needed, 0);
    EXPECT_EQ(f.f->pix_fmt, PixFmt_PackedRGBX16LE);
    EXPECT_EQ(f.f->jrect.flags, uint32_t{VideoFrameRect_Valid | 0x100});
    EXPECT_EQ(f.f->jrect.w, 6u);
    EXPECT_EQ(f.f->jrect.h, 4u);

    // One translucent pixel: alpha needed; format-flag mode always says needed.
    FrameHolder g;
    rgba8_rect(g.f, 8, 8, 0, 0, 8, 8);
    g.f->planes[0][4 * 3 + 3] = 254;
    NodeHolder scan{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8, 0, 1, 0))};
    EXPECT_EQ(run(scan.node, g.f).alpha_needed, 1);
    g.f->planes[0][4 * 3 + 3] = 255;
    EXPECT_EQ(run(scan.node, g.f).alpha_needed, 0);
    NodeHolder flag{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8, 0, 0, 0))};
    EXPECT_EQ(run(flag.node, g.f).alpha_needed, 1);

    // Fully transparent frame written into the metadata.
    NodeHolder apply{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8, 0, 0, 1))};
    FrameHolder t;
    rgba8_rect(t.f, 8, 8, 0, 0, 0, 0);
    run(apply.node, t.f);
    EXPECT_EQ(t.f->jrect.flags, 6u);
}

TEST(CropDetect, RowArrayGrowsAndErrors)
{
    NodeHolder node{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8))};
    auto* ctx = static_cast<CropDetectContext*>(node.node->context);
    FrameHolder a, b, c;
    rgba8_rect(a.f, 16, 8, 2, 2, 6, 6);
    rgba8_rect(b.f, 16, 24, 2, 2, 6, 20);
    rgba8_rect(c.f, 16, 4, 0, 1, 6, 3);
    // The row array grows from 8 to 24 entries and is not shrunk for the 4-row frame, so entries
    // past the current height are left over and must not affect its bottom margin, 4 - 3 = 1.
    run(node.node, a.f);
    EXPECT_EQ(ctx->row_capacity, 8u);
    EXPECT_EQ(run(node.node, b.f).bottom, 4u);
    EXPECT_EQ(ctx->row_capacity, 24u);
    EXPECT_EQ(run(node.node, c.f).bottom, 1u);
    EXPECT_EQ(ctx->row_capacity, 24u);

    FrameHolder other;
    video_frame_alloc_planes(other.f, 4, 4, PixFmt_PackedRGBX8, 1);
    node.node->inputs[0] = other.f;
    try {
        node.node->process(node.node);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected pix fmt");
    }

    NodeHolder empty{create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8))};
    FrameHolder zero;
    video_frame_alloc_planes(zero.f, 4, 0, PixFmt_PackedRGBA8, 1);
    empty.node->inputs[0] = zero.f;
    EXPECT_THROW(empty.node->process(empty.node), std::runtime_error);

    CropDetectParams grey = detect_params(PixFmt_PackedRGBA8);
    grey.rgba_as_grey = 1;
    EXPECT_THROW(create_crop_detect_filter(grey), std::runtime_error);
    EXPECT_THROW(create_crop_detect_filter(detect_params(PixFmt_PackedRGBA8, 0, 2)), std::runtime_error);

    // Compressed blocks have no address for a single pixel, so corner pointers are refused.
    FrameHolder tex;
    video_frame_alloc_dxt(tex.f, 8, 8, VideoFrameDxtData_HAP);
    uint8_t *tl[4], *tr[4], *bl[4], *br[4];
    EXPECT_THROW(frame_corner_pointers(tl, tr, bl, br, tex.f), std::runtime_error);
}
