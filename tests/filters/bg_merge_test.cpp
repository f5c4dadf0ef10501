/*
 * Checks the background merge node on its own, by setting inputs[0], calling process and reading
 * the output frame. Small tables pin down exact pixel values, the mode and output format chosen at
 * creation, and the error texts. A plain run then serves as the reference for one that is sliced,
 * in place and using AVX2, and the processor check is fed made-up register values. Most tests
 * build their parameters with merge_params and keep nodes and frames in holders that free them.
 */
#include "filters/bg_merge_filter.h"

#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace filters;

namespace {

// Frees the node when the scope ends, also when an ASSERT leaves the test early or an exception
// passes through.
struct NodeHolder {
    FilterNode* node;
    ~NodeHolder() { filter_node_free(node); }
};

struct FrameHolder {
    VideoFrame* f = video_frame_alloc();
    ~FrameHolder() { video_frame_free(&f); }
};

// Zero-initialising leaves in_place, slice_threading and use_avx2 off, so a test gets the plain
// path unless it turns them on. The two colours default to opaque black and white.
BgMergeParams merge_params(uint32_t fmt, uint32_t w, uint32_t h, uint32_t bg, float factor = 1.0f,
    uint32_t alpha_mode = AlphaMode_Straight)
{
    BgMergeParams p{};
    p.pix_fmt = fmt;
    p.width = w;
    p.height = h;
    p.alpha_factor = factor;
    p.src_alpha_mode = alpha_mode;
    p.background = bg;
    const float c1[4] = {0, 0, 0, 1}, c2[4] = {1, 1, 1, 1};
    std::memcpy(p.color1, c1, sizeof(c1));
    std::memcpy(p.color2, c2, sizeof(c2));
    return p;
}

// Only the 16-bit and float packed formats are listed; anything else counts as one byte. The pixel
// helpers also assume four interleaved components, so they don't suit planar formats.
uint32_t component_bytes(uint32_t fmt)
{
    switch (fmt) {
    case PixFmt_PackedRGBA16LE:
    case PixFmt_PackedRGBX16LE: return 2;
    case PixFmt_PackedRGBA32fLE:
    case PixFmt_PackedRGBX32fLE: return 4;
    default: return 1;
    }
}

// Components as doubles; integers for the 8 and 16-bit formats.
void put_pixel(VideoFrame* f, uint32_t x, uint32_t y, const double* v)
{
    // Rows are found through linesize, which may be larger than the visible width. Within a row a
    // pixel takes 4 * cb bytes, so x = 10 in a 16-bit format lies 80 bytes in.
    const uint32_t cb = component_bytes(f->pix_fmt);
    uint8_t* p = f->planes[0] + y * f->linesize[0] + 4 * cb * x;
    for (int k = 0; k < 4; ++k) {
        if (cb == 1) {
            p[k] = static_cast<uint8_t>(v[k]);
        } else if (cb == 2) {
            // Wider components are copied with memcpy, which avoids writing through a pointer that
            // may be misaligned or of the wrong type.
            const uint16_t s = static_cast<uint16_t>(v[k]);
            std::memcpy(p + 2 * k, &s, 2);
        } else {
            const float s = static_cast<float>(v[k]);
            std::memcpy(p + 4 * k, &s, 4);
        }
    }
}

void get_pixel(const VideoFrame* f, uint32_t x, uint32_t y, double* v)
{
    const uint32_t cb = component_bytes(f->pix_fmt);
    const uint8_t* p = f->planes[0] + y * f->linesize[0] + 4 * cb * x;
    for (int k = 0; k < 4; ++k) {
        if (cb == 1) {
            v[k] = p[k];
        } else if (cb == 2) {
            uint16_t s;
            std::memcpy(&s, p + 2 * k, 2);
            v[k] = s;
        } else {
            float s;
            std::memcpy(&s, p + 4 * k, 4);
            v[k] = s;
        }
    }
}

} // namespace

// Single pixels through the node, one per kernel family of interest.
TEST(BgMerge, PixelResults)
{
    struct Case {
        const char* name;
        uint32_t fmt, alpha_mode, bg;
        float factor;
        float color1[4];
        double in[4];
        uint32_t x, y;
        double out[4];
    };
    const float none[4] = {0, 0, 0, 1};
    const float custom[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    // Results are rounded to nearest. The checkerboard has squares of 10 pixels, starting with
    // white at (0,0); the darker ones are 0.7 * 255 = 178.5, stored as 179, and under alpha 128
    // that leaves 179 * 127 / 255, or 89. With a factor and no background, straight input keeps
    // its colour and only alpha is scaled, while premultiplied input has all four components
    // scaled. The fourth component of an X format is ignored on input and taken as opaque, so
    // factor 0.5 writes 128. Float values outside 0 to 1 are not clamped.
    const Case cases[] = {
        {"rgba8 straight white", PixFmt_PackedRGBA8, 1, 1, 1.0f, {}, {200, 100, 0, 128}, 0, 0, {227, 177, 127, 255}},
        {"rgba8 premult white", PixFmt_PackedRGBA8, 0, 1, 1.0f, {}, {100, 50, 0, 128}, 0, 0, {227, 177, 127, 255}},
        {"rgba8 straight black", PixFmt_PackedRGBA8, 2, 0, 1.0f, {}, {200, 100, 0, 128}, 0, 0, {100, 50, 0, 255}},
        {"rgba8 checker even", PixFmt_PackedRGBA8, 1, 2, 1.0f, {}, {0, 0, 0, 128}, 0, 0, {127, 127, 127, 255}},
        {"rgba8 checker odd", PixFmt_PackedRGBA8, 1, 2, 1.0f, {}, {0, 0, 0, 128}, 10, 0, {89, 89, 89, 255}},
        {"rgba8 alpha 0 (0,0)", PixFmt_PackedRGBA8, 1, 2, 1.0f, {}, {9, 9, 9, 0}, 0, 0, {255, 255, 255, 255}},
        {"rgba8 alpha 0 (10,0)", PixFmt_PackedRGBA8, 1, 2, 1.0f, {}, {9, 9, 9, 0}, 10, 0, {179, 179, 179, 255}},
        {"rgba8 alpha 0 (0,10)", PixFmt_PackedRGBA8, 0, 2, 1.0f, {}, {9, 9, 9, 0}, 0, 10, {179, 179, 179, 255}},
        {"rgba8 alpha 0 (10,10)", PixFmt_PackedRGBA8, 1, 2, 1.0f, {}, {9, 9, 9, 0}, 10, 10, {255, 255, 255, 255}},
        {"rgba8 alpha 0 (20,0)", PixFmt_PackedRGBA8, 1, 2, 1.0f, {}, {9, 9, 9, 0}, 20, 0, {255, 255, 255, 255}},
        {"rgba8 opaque custom", PixFmt_PackedRGBA8, 1, 4, 1.0f, {0.5f, 0.5f, 0.5f, 1}, {7, 8, 9, 255}, 3, 3, {7, 8, 9, 255}},
        {"rgba8 custom checker odd", PixFmt_PackedRGBA8, 1, 5, 1.0f, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, 10, 0, {255, 255, 255, 255}},
        {"rgba8 premult black f", PixFmt_PackedRGBA8, 0, 0, 0.5f, {}, {100, 51, 3, 128}, 0, 0, {50, 26, 2, 255}},
        {"rgba8 straight none f", PixFmt_PackedRGBA8, 1, 3, 0.5f, {}, {100, 51, 3, 0}, 0, 0, {100, 51, 3, 0}},
        {"rgba8 straight black f", PixFmt_PackedRGBA8, 1, 0, 0.5f, {}, {200, 100, 0, 255}, 0, 0, {100, 50, 0, 255}},
        {"rgbx8 black f", PixFmt_PackedRGBX8, 1, 0, 0.5f, {}, {255, 128, 1, 0}, 0, 0, {128, 64, 1, 255}},
        {"rgbx8 none f", PixFmt_PackedRGBX8, 1, 3, 0.5f, {}, {255, 128, 1, 0}, 0, 0, {128, 64, 1, 128}},
        {"rgba16 alpha 0 checker even", PixFmt_PackedRGBA16LE, 1, 2, 1.0f, {}, {5, 5, 5, 0}, 0, 0, {65535, 65535, 65535, 65535}},
        {"rgba16 alpha 0 checker odd", PixFmt_PackedRGBA16LE, 1, 2, 1.0f, {}, {5, 5, 5, 0}, 10, 0, {45875, 45875, 45875, 65535}},
        {"rgba16 alpha 0 custom", PixFmt_PackedRGBA16LE, 1, 4, 1.0f, {0.5f, 0.25f, 1.0f, 1}, {5, 5, 5, 0}, 1, 1, {32768, 16384, 65535, 65535}},
        {"rgba16 straight black", PixFmt_PackedRGBA16LE, 1, 0, 1.0f, {}, {65535, 1000, 0, 32768}, 0, 0, {32768, 500, 0, 65535}},
        {"rgbx16 none f", PixFmt_PackedRGBX16LE, 1, 3, 0.5f, {}, {1000, 2, 65535, 7}, 0, 0, {500, 1, 32768, 32768}},
        {"rgba16 premult none f", PixFmt_PackedRGBA16LE, 0, 3, 0.5f, {}, {1000, 2, 0, 4000}, 0, 0, {500, 1, 0, 2000}},
        {"rgba32f opaque copy", PixFmt_PackedRGBA32fLE, 1, 2, 1.0f, {}, {1.5, -0.25, 0.5, 1.0}, 10, 0, {1.5, -0.25, 0.5, 1.0}},
        {"rgba32f alpha 0 custom", PixFmt_PackedRGBA32fLE, 1, 4, 1.0f, {1.5f, -0.5f, 0.25f, 1}, {3, 3, 3, 0}, 0, 0, {1.5, -0.5, 0.25, 1.0}},
        {"rgba32f straight white", PixFmt_PackedRGBA32fLE, 1, 1, 1.0f, {}, {1.0, 0.0, 0.5, 0.5}, 0, 0, {1.0, 0.5, 0.75, 1.0}},
    };
    (void)none;
    (void)custom;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BgMergeParams p = merge_params(c.fmt, 24, 12, c.bg, c.factor, c.alpha_mode);
        // Only color1 is replaced, and only for the custom backgrounds. color2 stays white, which
        // is what the odd square of the custom checker case shows.
        if (c.bg == 4 || c.bg == 5)
            std::memcpy(p.color1, c.color1, sizeof(p.color1));
        NodeHolder n{create_bg_merge_filter(p)};
        FrameHolder in;
        // The frame is just large enough for the probes at x = 20 and y = 10. Each pixel gets the
        // same input, so a difference between positions can come only from the background.
        video_frame_alloc_planes(in.f, 24, 12, static_cast<PixFmt>(c.fmt), 1);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 24; ++x)
                put_pixel(in.f, x, y, c.in);
        n.node->inputs[0] = in.f;
        n.node->process(n.node);
        double got[4];
        get_pixel(n.node->output, c.x, c.y, got);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], c.out[k]) << "component " << k;
    }
}

TEST(BgMerge, ModesAndOutputFormats)
{
    struct Case {
        uint32_t fmt, bg, alpha_mode;
        float factor;
        uint32_t mode, out_fmt;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pass is chosen when the merge would change nothing: X formats at factor 1, or premultiplied
    // colour over black, where the background adds 0. NaN compares unequal to 1 and so selects
    // Factor. With a background the RGBA8 result becomes RGBX, but a factor without one produces
    // an alpha, so RGBX16 turns into RGBA16.
    const Case cases[] = {
        {PixFmt_PackedRGBX8, 2, 1, 1.0f, BgMergeMode_Pass, PixFmt_PackedRGBX8},
        {PixFmt_PackedRGBA8, 0, 0, 1.0f, BgMergeMode_Pass, PixFmt_PackedRGBX8},
        {PixFmt_PackedRGBA8, 0, 1, 1.0f, BgMergeMode_Merge, PixFmt_PackedRGBX8},
        {PixFmt_PackedRGBA8, 0, 2, 1.0f, BgMergeMode_Merge, PixFmt_PackedRGBX8},
        {PixFmt_PlanarYUV420, 3, 1, 1.0f, BgMergeMode_Pass, PixFmt_PlanarYUV420},
        {PixFmt_PackedRGBX16LE, 3, 1, 0.5f, BgMergeMode_Factor, PixFmt_PackedRGBA16LE},
        {PixFmt_PackedRGBA32fLE, 3, 1, nan, BgMergeMode_Factor, PixFmt_PackedRGBA32fLE},
        {PixFmt_PackedRGBA8, 2, 1, nan, BgMergeMode_Factor, PixFmt_PackedRGBX8},
    };
    for (const Case& c : cases) {
        NodeHolder n{create_bg_merge_filter(merge_params(c.fmt, 8, 8, c.bg, c.factor, c.alpha_mode))};
        // The mode and the output format are already settled when the node is created, so they can
        // be checked without running a frame.
        auto* ctx = static_cast<BgMergeContext*>(n.node->context);
        EXPECT_EQ(ctx->mode, c.mode) << c.fmt << " " << c.bg;
        EXPECT_EQ(ctx->dst_fmt, c.out_fmt);
    }

    // Premultiplied over black: the bytes pass, the old alpha stays in X.
    NodeHolder n{create_bg_merge_filter(merge_params(PixFmt_PackedRGBA8, 4, 4, 0, 1.0f, 0))};
    FrameHolder in;
    video_frame_alloc_planes(in.f, 4, 4, PixFmt_PackedRGBA8, 1);
    for (uint32_t i = 0; i < in.f->alloc_size[0]; ++i)
        in.f->planes[0][i] = static_cast<uint8_t>(i * 7);
    n.node->inputs[0] = in.f;
    n.node->process(n.node);
    EXPECT_EQ(n.node->output->pix_fmt, PixFmt_PackedRGBX8);
    // Compares 16 pixels of 4 bytes, alpha included. The fill pattern isn't valid premultiplied
    // colour, so any arithmetic on it would be likely to show.
    EXPECT_EQ(0, std::memcmp(n.node->output->planes[0], in.f->planes[0], 16 * 4));
}

TEST(BgMerge, Errors)
{
    struct Case {
        BgMergeParams p;
        const char* error;
    };
    // These are refused at creation. Background 6 is one past the custom checkerboard, and the
    // planar format fails because its factor of 0.5 needs real work; the test above lets a planar
    // format through at factor 1 with no background.
    const Case cases[] = {
        {merge_params(PixFmt_PackedRGBA8, 8, 8, 6), "Unknown background bg merge"},
        {merge_params(PixFmt_PackedARGB8, 8, 8, 4), "Unknown bg merge src format"},
        {merge_params(PixFmt_PlanarRGBA8, 8, 8, 3, 0.5f), "Unknown bg merge src format"},
    };
    for (const Case& c : cases) {
        try {
            FilterNode* node = create_bg_merge_filter(c.p);
            filter_node_free(node);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // The frame size can be checked only when a frame arrives, so creation succeeds here and
    // process throws.
    NodeHolder n{create_bg_merge_filter(merge_params(PixFmt_PackedRGBA8, 640, 4, 1))};
    FrameHolder in;
    video_frame_alloc_planes(in.f, 639, 4, PixFmt_PackedRGBA8, 1);
    n.node->inputs[0] = in.f;
    // The exception text is short and the two widths go to stdout, so both are checked. The
    // failure macros in the try block don't return, so the capture is always closed by
    // GetCapturedStdout below.
    testing::internal::CaptureStdout();
    try {
        n.node->process(n.node);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid src width bg merge");
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Found : 639 ; Expected : 640"), std::string::npos);
    // A missing input has to end in an exception too, not in a null access.
    n.node->inputs[0] = nullptr;
    EXPECT_THROW(n.node->process(n.node), std::runtime_error);
}

// Slices keep the checkerboard phase; in place writes the input's pixels;
// the AVX2 form of the premultiply gives the same bytes.
TEST(BgMerge, SlicedInPlaceAndAvx2GiveTheSameBytes)
{
    // Neither size is a round number: an AVX2 register holds 8 RGBA8 pixels, so 61 leaves a tail
    // of 5 in each row, and 97 rows can't be cut into equal slices of more than one row.
    const uint32_t w = 61, h = 97;
    std::mt19937 rng(3);
    FrameHolder src;
    video_frame_alloc_planes(src.f, w, h, PixFmt_PackedRGBA8, 1);
    // About a quarter of the bytes are forced to 0, so that fully transparent pixels turn up
    // often. The fixed seed gives the same picture on every run.
    for (uint32_t i = 0; i < src.f->alloc_size[0]; ++i)
        src.f->planes[0][i] = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());

    for (uint32_t bg : {0u, 2u, 5u}) {
        SCOPED_TRACE("background " + std::to_string(bg));
        BgMergeParams plain = merge_params(PixFmt_PackedRGBA8, w, h, bg);
        NodeHolder ref{create_bg_merge_filter(plain)};
        // The reference is not run in place, so src keeps its pixels for the next background.
        ref.node->inputs[0] = src.f;
        ref.node->process(ref.node);

        BgMergeParams fast = plain;
        fast.slice_threading = 1;
        fast.in_place = 1;
        fast.use_avx2 = 1;
        NodeHolder n{create_bg_merge_filter(fast)};
        FrameHolder copy;
        video_frame_alloc_planes(copy.f, w, h, PixFmt_PackedRGBA8, 1);
        // An in-place run overwrites its input, so it gets a fresh copy each time. Both frames
        // were allocated with the same arguments, which is why one size fits both.
        std::memcpy(copy.f->planes[0], src.f->planes[0], src.f->alloc_size[0]);
        n.node->inputs[0] = copy.f;
        n.node->process(n.node);
        // The output must use the very same memory as the input, not merely hold equal bytes.
        EXPECT_EQ(n.node->output->planes[0], copy.f->planes[0]);
        // Rows are compared one by one over their visible width, because bytes between the end of
        // a row and the next linesize don't belong to the picture.
        for (uint32_t y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(ref.node->output->planes[0] + y * ref.node->output->linesize[0],
                             copy.f->planes[0] + y * copy.f->linesize[0], size_t{w} * 4))
                << "row " << y;
    }

    // Height 0, in place, sliced: nothing to do.
    BgMergeParams empty = merge_params(PixFmt_PackedRGBA8, 8, 0, 2);
    empty.in_place = 1;
    empty.slice_threading = 1;
    NodeHolder e{create_bg_merge_filter(empty)};
    FrameHolder zero;
    video_frame_alloc_planes(zero.f, 8, 0, PixFmt_PackedRGBA8, 1);
    e.node->inputs[0] = zero.f;
    EXPECT_NO_THROW(e.node->process(e.node));
}

TEST(BgMerge, Avx2NeedsBothRegisterStates)
{
    platform::CpuidRegisters regs;
    regs.max_leaf = 7;
    // Bits 27 and 28 are OSXSAVE and AVX, and bit 5 of leaf 7 is AVX2. The processor side is thus
    // in order, and only xcr0 decides the cases.
    regs.leaf1_ecx = (1u << 27) | (1u << 28);
    regs.leaf7_ebx = 1u << 5;
    struct Case {
        uint64_t xcr0;
        bool usable;
    };
    // In xcr0, bit 1 stands for the XMM state and bit 2 for the upper YMM halves. The system has
    // to save both, so 0x2 and 0x4 fail while 0x6 passes; the extra x87 bit in 0x7 makes no
    // difference.
    const Case cases[] = {{0x0, false}, {0x2, false}, {0x4, false}, {0x6, true}, {0x7, true}};
    for (const Case& c : cases) {
        regs.xcr0 = c.xcr0;
        EXPECT_EQ(bg_merge_avx2_usable(platform::cpu_features_from_registers(regs)), c.usable) << c.xcr0;
    }
    // Now the register state is fine, but the processor ends at leaf 6 and so can't report AVX2.
    regs.xcr0 = 0x6;
    regs.max_leaf = 6;
    regs.leaf7_ebx = 0;
    EXPECT_FALSE(bg_merge_avx2_usable(platform::cpu_features_from_registers(regs)));
}
