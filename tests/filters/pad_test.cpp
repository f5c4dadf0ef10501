/*
 * Checks where the pad filter places the source inside the larger output, which bytes it writes
 * around it, and what it refuses. Margins are either derived from the source and destination
 * sizes, as centred sets up, or given explicitly. The two placement tests paint the source with a
 * byte that no fill uses, process one frame per case, then check each output pixel against the
 * border bytes or the painted byte depending on its position.
 */
#include "filters/pad_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace filters;

namespace {

struct NodeHolder {
    FilterNode* node;
    ~NodeHolder() { filter_node_free(node); }
};

struct FrameHolder {
    VideoFrame* f = video_frame_alloc();
    ~FrameHolder() { video_frame_free(&f); }
};

// Fills every byte of each source plane with a value that is never a fill byte.
void fill_source(VideoFrame* f)
{
    for (uint32_t p = 0; p < f->plane_count; ++p)
        std::memset(f->planes[p], 0x5A, f->alloc_size[p]);
}

// Leaves explicit_margins as the braces set it, so the filter derives the margins from the two
// sizes.
PadParams centred(uint32_t fmt, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t transparent = 0)
{
    PadParams p{};
    p.transparent = transparent;
    p.pix_fmt = fmt;
    p.src_width = sw;
    p.src_height = sh;
    p.dst_width = dw;
    p.dst_height = dh;
    return p;
}

} // namespace

TEST(PadFilter, CentredMarginsPutOddLineTopAndLeft)
{
    struct Case {
        uint32_t sw, sh, dw, dh, top, bottom, left, right;
    };
    // The spare lines are halved and an odd one goes to the top or left: 50 - 21 = 29 gives top 15
    // and bottom 14, and 24 - 21 = 3 gives left 2 and right 1. Equal sizes give no border at all.
    const Case cases[] = {
        {64, 20, 64, 50, 15, 15, 0, 0},
        {64, 21, 64, 50, 15, 14, 0, 0},
        {21, 10, 24, 10, 0, 0, 2, 1},
        {16, 16, 16, 16, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        NodeHolder h{create_pad_filter(centred(PixFmt_PackedRGBA8, c.sw, c.sh, c.dw, c.dh))};
        // Margins are settled when the node is created, so they can be read before any frame is
        // processed.
        auto* ctx = static_cast<PadContext*>(h.node->context);
        EXPECT_EQ(ctx->top, c.top);
        EXPECT_EQ(ctx->bottom, c.bottom);
        EXPECT_EQ(ctx->left, c.left);
        EXPECT_EQ(ctx->right, c.right);

        FrameHolder in;
        video_frame_alloc_planes(in.f, c.sw, c.sh, PixFmt_PackedRGBA8, 1);
        fill_source(in.f);
        h.node->inputs[0] = in.f;
        h.node->process(h.node);
        const VideoFrame* out = h.node->output;
        // ASSERT stops the test here on a wrong size; the loops below could otherwise read outside
        // the output planes.
        ASSERT_EQ(out->width, c.dw);
        ASSERT_EQ(out->height, c.dh);
        for (uint32_t y = 0; y < c.dh; ++y) {
            for (uint32_t x = 0; x < c.dw; ++x) {
                uint32_t v;
                std::memcpy(&v, out->planes[0] + y * out->linesize[0] + 4 * x, 4);
                const bool inside = y >= c.top && y < c.top + c.sh && x >= c.left && x < c.left + c.sw;
                // On a little-endian machine 0xFF000000 is the bytes 0, 0, 0, 0xFF, black with
                // full alpha.
                ASSERT_EQ(v, inside ? 0x5A5A5A5Au : 0xFF000000u) << x << "," << y;
            }
        }
    }
}

TEST(PadFilter, FillBytesPerFormat)
{
    struct Case {
        uint32_t fmt;
        uint32_t transparent;
        // The length of each inner vector is also the byte size of a pixel in that plane, which
        // the loops use as their step.
        std::vector<std::vector<uint8_t>> plane_pixel; // border pixel bytes of each plane
    };
    // Three zero floats and an alpha of 1.0f, copied to byte 12, the fourth float of the pixel.
    const std::vector<uint8_t> f32_opaque = [] {
        std::vector<uint8_t> b(16, 0);
        const float one = 1.0f;
        std::memcpy(b.data() + 12, &one, 4);
        return b;
    }();
    // The transparent flag clears the fourth channel only where it is alpha: PackedRGBA8 gets 0,
    // but PackedRGBX8 keeps 0xFF although the flag is set.
    const Case cases[] = {
        {PixFmt_PackedRGBA8, 1, {{0, 0, 0, 0}}},
        {PixFmt_PackedRGBX8, 1, {{0, 0, 0, 0xFF}}},
        {PixFmt_PackedRGB8, 0, {{0, 0, 0}}},
        {PixFmt_PackedRGBA16LE, 0, {{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}}},
        {PixFmt_PackedRGBA16LE, 1, {{0, 0, 0, 0, 0, 0, 0, 0}}},
        {PixFmt_PackedRGBX16LE, 1, {{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}}},
        {PixFmt_PackedRGBA32fLE, 0, {f32_opaque}},
        {PixFmt_PackedRGBA32fLE, 1, {std::vector<uint8_t>(16, 0)}},
        {PixFmt_PackedRGBX32fLE, 1, {f32_opaque}},
        {PixFmt_PlanarRGBA8, 0, {{0}, {0}, {0}, {0xFF}}},
        {PixFmt_PlanarRGBA8, 1, {{0}, {0}, {0}, {0}}},
        {PixFmt_PlanarRGBA16LE, 0, {{0, 0}, {0, 0}, {0, 0}, {0xFF, 0xFF}}},
        {PixFmt_PlanarRGB16LE, 0, {{0, 0}, {0, 0}, {0, 0}}},
        {PixFmt_PlanarGrey8, 0, {{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pix_fmt_name(static_cast<PixFmt>(c.fmt)));
        PadParams p{};
        p.transparent = c.transparent;
        p.pix_fmt = c.fmt;
        p.src_width = 10;
        p.src_height = 10;
        // A 1 x 1 target would be refused for a centred 10 x 10 source; here the output size comes
        // from the margins, 10 + 1 + 3 = 14 by 10 + 2 + 4 = 16.
        p.dst_width = 1; // ignored with explicit margins
        p.dst_height = 1;
        p.explicit_margins = 1;
        p.left = 1;
        p.top = 2;
        p.right = 3;
        p.bottom = 4;
        NodeHolder h{create_pad_filter(p)};
        FrameHolder in;
        video_frame_alloc_planes(in.f, 10, 10, static_cast<PixFmt>(c.fmt), 1);
        fill_source(in.f);
        h.node->inputs[0] = in.f;
        h.node->process(h.node);
        const VideoFrame* out = h.node->output;
        ASSERT_EQ(out->width, 14u);
        ASSERT_EQ(out->height, 16u);
        ASSERT_EQ(out->plane_count, c.plane_pixel.size());
        for (uint32_t pl = 0; pl < out->plane_count; ++pl) {
            const std::vector<uint8_t>& px = c.plane_pixel[pl];
            for (uint32_t y = 0; y < 16; ++y) {
                for (uint32_t x = 0; x < 14; ++x) {
                    const uint8_t* q = out->planes[pl] + y * out->linesize[pl] + x * px.size();
                    const bool inside = y >= 2 && y < 12 && x >= 1 && x < 11;
                    if (inside)
                        ASSERT_EQ(q[0], 0x5A);
                    else
                        ASSERT_EQ(0, std::memcmp(q, px.data(), px.size())) << "plane " << pl << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(PadFilter, RefusesFormatsSizesAndMismatchedFrames)
{
    struct Case {
        PadParams params;
        const char* error;
    };
    const Case cases[] = {
        {centred(PixFmt_PackedBGR8, 8, 8, 16, 16), "Filter Pad : unsupported pix fmt"},
        {centred(PixFmt_PackedARGB8, 8, 8, 16, 16), "Filter Pad : unsupported pix fmt"},
        {centred(PixFmt_PackedRGBA8, 17, 8, 16, 16), "Pad filter : src > dst W"},
        {centred(PixFmt_PackedRGBA8, 8, 17, 16, 16), "Pad filter : src > dst H"},
    };
    for (const Case& c : cases) {
        try {
            FilterNode* n = create_pad_filter(c.params);
            filter_node_free(n);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }

    // A frame smaller than the node's source size would be read past its end.
    NodeHolder h{create_pad_filter(centred(PixFmt_PackedRGBA8, 64, 64, 80, 80))};
    FrameHolder small;
    video_frame_alloc_planes(small.f, 32, 64, PixFmt_PackedRGBA8, 0);
    h.node->inputs[0] = small.f;
    EXPECT_THROW(h.node->process(h.node), std::runtime_error);
    FrameHolder other;
    // Same size as the node expects, so the format is the one thing that can be refused.
    video_frame_alloc_planes(other.f, 64, 64, PixFmt_PackedRGB8, 1);
    h.node->inputs[0] = other.f;
    EXPECT_THROW(h.node->process(h.node), std::runtime_error);
}
