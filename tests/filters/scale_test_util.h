/*
 * Lets a test drive a scale node by hand: fill in ScaleParams, own the node and the frames through
 * smart pointers, run one frame and compare pixels. make_frame and same_pixels size their rows
 * with the same two functions, so the comparison covers the bytes that were filled and skips
 * padding. run lends the input to the node as a raw pointer and returns the node's output pointer,
 * so the caller keeps owning the input.
 */
#pragma once
// Helpers shared by the scale filter tests: parameter defaults, frames with
// deterministic content, row-by-row comparison and node ownership.

#include "filters/scale_filter.h"
#include "media/filter_graph.h"
#include "media/video_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace scale_test {

// Fields not named here start at zero, among them no_direct_path, interlaced, use_avx2 and both
// colour matrices, so a test sets just what it varies.
inline ScaleParams params(uint32_t src, uint32_t dst, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
{
    ScaleParams p{};
    p.src_pix_fmt = src;
    p.dst_pix_fmt = dst;
    p.src_width = sw;
    p.src_height = sh;
    p.dst_width = dw;
    p.dst_height = dh;
    p.src_alpha_mode = AlphaMode_Straight;
    p.dst_alpha_mode = AlphaMode_Straight;
    p.quality = ScaleQuality_Bicubic;
    p.allow_swscale = 1;
    return p;
}

struct NodeDeleter {
    void operator()(FilterNode* n) const { filter_node_free(n); }
};
using NodePtr = std::unique_ptr<FilterNode, NodeDeleter>;

struct FrameDeleter {
    void operator()(VideoFrame* f) const { video_frame_destroy(f); }
};
using FramePtr = std::unique_ptr<VideoFrame, FrameDeleter>;

// The cast is unchecked, so the node has to come from create_scale_filter.
inline ScaleFilterContext& context(const NodePtr& n)
{
    return *static_cast<ScaleFilterContext*>(n->context);
}

// Bytes of one row of a plane that carry pixels (no padding).
inline uint64_t row_bytes(uint32_t fmt, uint32_t plane, uint32_t width)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(fmt));
    // Pixels go in pairs that share chroma: width 7 rounds up to 8 and gives 16 bytes.
    if (fmt == PixFmt_PackedUYVY422)
        return 2ull * ((width + 1) / 2 * 2);
    // Six pixels fill 16 bytes, so width 7 takes two groups, 32 bytes.
    if (fmt == PixFmt_PackedV210)
        return (width + 5) / 6 * 16ull;
    // hsub is a divisor, not a shift; rounding up gives 3 chroma samples for width 5 and divisor
    // 2.
    const uint32_t hs = d.hsub[plane];
    return uint64_t((width + hs - 1) / hs) * d.bytes[plane];
}

inline uint32_t plane_rows(uint32_t fmt, uint32_t plane, uint32_t height)
{
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(fmt));
    const uint32_t vs = d.vsub[plane];
    return (height + vs - 1) / vs;
}

// A frame of random but valid samples: 10 and 12-bit samples within their
// range, float samples in 0..1, V210 words with their top bits clear.
inline FramePtr make_frame(uint32_t fmt, uint32_t w, uint32_t h, uint32_t seed = 1, uint8_t align_rows = 1)
{
    FramePtr f(video_frame_alloc());
    video_frame_alloc_planes(f.get(), w, h, static_cast<PixFmt>(fmt), align_rows);
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same random
    // numbers on each platform.
    std::mt19937 rng(seed);
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(fmt));
    for (uint32_t i = 0; i < f->plane_count; ++i) {
        std::memset(f->planes[i], 0, f->alloc_size[i]);
        const uint64_t rb = row_bytes(fmt, i, w);
        for (uint32_t y = 0; y < plane_rows(fmt, i, h); ++y) {
            uint8_t* row = f->planes[i] + y * f->linesize[i];
            if (d.flags & PixFmtFlag_Float) {
                for (uint64_t x = 0; x < rb / 4; ++x) {
                    const float v = float(rng() % 1001) / 1000.0f;
                    std::memcpy(row + 4 * x, &v, 4);
                }
            } else if (fmt == PixFmt_PackedV210) {
                for (uint64_t x = 0; x < rb / 4; ++x) {
                    const uint32_t v = rng() & 0x3FFFFFFFu;
                    std::memcpy(row + 4 * x, &v, 4);
                }
            } else if (d.bytes[0] == 2 || (d.bits[i] > 8 && d.bits[i] <= 16)) {
                // 10 bits give the mask 0x3FF and 12 bits 0xFFF. A depth of 0 is treated like 16,
                // since shifting by it would leave an empty mask.
                const uint32_t mask = d.bits[i] >= 16 || d.bits[i] == 0 ? 0xFFFFu : (1u << d.bits[i]) - 1;
                for (uint64_t x = 0; x < rb / 2; ++x) {
                    const uint16_t v = uint16_t(rng() & mask);
                    std::memcpy(row + 2 * x, &v, 2);
                }
            } else {
                for (uint64_t x = 0; x < rb; ++x)
                    row[x] = uint8_t(rng());
            }
        }
    }
    return f;
}

// Pixel bytes of both frames equal, plane by plane and row by row.
inline ::testing::AssertionResult same_pixels(const VideoFrame* a, const VideoFrame* b)
{
    // Has to come before the loops, which take the size from a and could otherwise read b outside
    // its planes.
    if (a->pix_fmt != b->pix_fmt || a->width != b->width || a->height != b->height)
        return ::testing::AssertionFailure() << "frame layouts differ";
    const uint32_t planes = get_pix_descriptor(static_cast<PixFmt>(a->pix_fmt)).planes;
    for (uint32_t i = 0; i < planes; ++i) {
        const uint64_t rb = row_bytes(a->pix_fmt, i, a->width);
        for (uint32_t y = 0; y < plane_rows(a->pix_fmt, i, a->height); ++y) {
            // Each frame is stepped by its own linesize, since equal formats and sizes may still
            // have different padding.
            const uint8_t* ra = a->planes[i] + y * a->linesize[i];
            const uint8_t* rb_ = b->planes[i] + y * b->linesize[i];
            for (uint64_t x = 0; x < rb; ++x)
                if (ra[x] != rb_[x])
                    return ::testing::AssertionFailure() << "plane " << i << " row " << y << " byte " << x << ": "
                                                         << int(ra[x]) << " vs " << int(rb_[x]);
        }
    }
    return ::testing::AssertionSuccess();
}

inline VideoFrame* run(const NodePtr& node, VideoFrame* input)
{
    node->inputs[0] = input;
    node->process(node.get());
    return node->output;
}

} // namespace scale_test
