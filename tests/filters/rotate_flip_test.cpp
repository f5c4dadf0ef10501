/*
 * Checks the rotate/flip filter on plain pixel frames and on block-compressed textures.
 * source_pixel states, for each mode, which input pixel belongs at an output position, and the
 * pixel test compares every output pixel against it. The texture test leans on that: it turns the
 * compressed blocks, decodes them, and expects the same picture as decoding first and turning the
 * pixels. The remaining tests cover the copy-free vertical flip, refused parameters and frames,
 * and the index bits of a single block.
 */
#include "filters/rotate_flip_filter.h"

#include "codec/dxtdec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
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

RotateFlipParams pixel_params(uint32_t fmt, uint32_t w, uint32_t h, uint32_t mode, uint8_t by_view = 0)
{
    RotateFlipParams p{};
    p.width = w;
    p.height = h;
    p.is_texture = 0;
    p.pix_fmt = fmt;
    p.data_kind = VideoFrameUnknown;
    p.mode = mode;
    p.flip_by_view = by_view;
    return p;
}

RotateFlipParams texture_params(uint32_t kind, uint32_t w, uint32_t h, uint32_t mode)
{
    RotateFlipParams p{};
    p.width = w;
    p.height = h;
    p.is_texture = 1;
    p.pix_fmt = PixFmt_Undefined;
    p.data_kind = kind;
    p.mode = mode;
    p.flip_by_view = 1;
    return p;
}

// A fixed seed makes mt19937 give the same bytes on each run, so a failure can be repeated. Row
// padding is filled too, since the loop runs over the whole allocation.
void random_fill(VideoFrame* f, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (uint32_t p = 0; p < f->plane_count; ++p)
        for (uint32_t i = 0; i < f->alloc_size[p]; ++i)
            f->planes[p][i] = static_cast<uint8_t>(rng());
}

// Source pixel of output pixel (c, r) for a W x H input.
void source_pixel(uint32_t mode, uint32_t c, uint32_t r, uint32_t w, uint32_t h, uint32_t* sc, uint32_t* sr)
{
    // Modes 1 and 3 are quarter turns, so c walks input rows and r walks input columns. For a 7 x
    // 5 input, mode 1 takes output (0, 0) from input (0, 4), the bottom-left corner, which is a
    // clockwise turn; mode 3 takes it from (6, 0), the top-right. Mode 2 turns by half, 4 mirrors
    // left to right, and the default, used for 5, flips top to bottom.
    switch (mode) {
    case 1: *sc = r; *sr = h - 1 - c; break;
    case 2: *sc = w - 1 - c; *sr = h - 1 - r; break;
    case 3: *sc = w - 1 - r; *sr = c; break;
    case 4: *sc = w - 1 - c; *sr = r; break;
    default: *sc = c; *sr = h - 1 - r; break;
    }
}

// Texture frame decoded to RGBA8, aligned width x aligned height.
std::vector<uint8_t> decode_texture(const VideoFrame* f)
{
    uint32_t kind = 0;
    switch (f->data_kind) {
    case VideoFrameDxtData_HAP: kind = 0; break;
    case VideoFrameDxtData_HAPA: kind = 1; break;
    case VideoFrameDxtData_HAPQ: kind = 4; break;
    case VideoFrameDxtData_HAPQA: kind = 5; break;
    case VideoFrameDxtData_HAPAlphaOnly: kind = 3; break;
    // ADD_FAILURE records the error but does not return, so decoding would go on with kind 0.
    default: ADD_FAILURE() << "kind"; break;
    }
    DxtDecContext dec{};
    EXPECT_EQ(dxtdec_init(&dec, static_cast<uint16_t>(f->width), static_cast<uint16_t>(f->height), kind, 1, 0xF8), 0);
    // Blocks cover 4 x 4 pixels, so both sides round up to a multiple of 4, 30 to 32 for example;
    // the returned rows are aw * 4 bytes apart.
    const uint32_t aw = (f->width + 3) / 4 * 4, ah = (f->height + 3) / 4 * 4;
    std::vector<uint8_t> px(size_t{aw} * ah * 4);
    dxtdec_decode_frame(&dec, f->planes[0], f->plane_count > 1 ? f->planes[1] : nullptr, px.data(), aw * 4);
    return px;
}

} // namespace

// Every accepted pixel size, every mode: each output pixel is the input pixel
// the mode names, bytes kept in order.
TEST(RotateFlipFilter, PixelKernelsMoveWholePixels)
{
    const uint32_t formats[] = {PixFmt_PlanarRGBA8, PixFmt_PlanarRGBA16LE, PixFmt_PackedRGB8, PixFmt_PackedRGBA8,
        PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA32fLE, PixFmt_PlanarYUVA444_10LE};
    // Unequal sides expose swapped dimensions, and odd ones leave a middle column and row that a
    // mirror must keep in place.
    const uint32_t w = 7, h = 5;
    for (uint32_t fmt : formats) {
        for (uint32_t mode = 1; mode <= 5; ++mode) {
            SCOPED_TRACE(std::string(pix_fmt_name(static_cast<PixFmt>(fmt))) + " mode " + std::to_string(mode));
            NodeHolder node{create_rotate_flip_filter(pixel_params(fmt, w, h, mode))};
            FrameHolder in;
            video_frame_alloc_planes(in.f, w, h, static_cast<PixFmt>(fmt), 1);
            random_fill(in.f, fmt * 10 + mode);
            in.f->frame_number = 9;
            node.node->inputs[0] = in.f;
            node.node->process(node.node);
            const VideoFrame* out = node.node->output;
            const bool swap = mode == 1 || mode == 3;
            ASSERT_EQ(out->width, swap ? h : w);
            ASSERT_EQ(out->height, swap ? w : h);
            EXPECT_EQ(out->frame_number, 9u);
            const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(fmt));
            for (uint32_t p = 0; p < d.planes; ++p) {
                // The formats listed have no subsampled plane, so the same coordinates hold in
                // each plane and only the pixel size changes.
                const uint32_t bpp = d.bytes[p];
                for (uint32_t r = 0; r < out->height; ++r) {
                    for (uint32_t c = 0; c < out->width; ++c) {
                        uint32_t sc, sr;
                        source_pixel(mode, c, r, w, h, &sc, &sr);
                        ASSERT_EQ(0, std::memcmp(out->planes[p] + r * out->linesize[p] + c * bpp,
                                         in.f->planes[p] + sr * in.f->linesize[p] + sc * bpp, bpp))
                            << "plane " << p << " at " << c << "," << r;
                    }
                }
            }
        }
    }
}

TEST(RotateFlipFilter, VerticalFlipByViewCopiesNothing)
{
    NodeHolder node{create_rotate_flip_filter(pixel_params(PixFmt_PlanarRGB8, 8, 6, 5, 1))};
    FrameHolder in;
    video_frame_alloc_planes(in.f, 8, 6, PixFmt_PlanarRGB8, 1);
    node.node->inputs[0] = in.f;
    node.node->process(node.node);
    const VideoFrame* out = node.node->output;
    EXPECT_EQ(out->is_view, 1);
    for (uint32_t p = 0; p < 3; ++p) {
        // The view starts at the last row, 6 - 1 = 5, and a negative linesize walks upwards from
        // there, so rows read flipped without being copied.
        EXPECT_EQ(out->planes[p], in.f->planes[p] + 5 * in.f->linesize[p]);
        EXPECT_EQ(out->linesize[p], -in.f->linesize[p]);
    }
}

TEST(RotateFlipFilter, RefusedParametersAndFrames)
{
    struct Case {
        RotateFlipParams params;
        const char* error;
    };
    // Width 1918 is 479 blocks and 2 pixels over, so it does not fit a whole-block grid. Mode 6 is
    // one past the last mode, and mode 0, which asks for no turn at all, is refused with its own
    // message.
    const Case cases[] = {
        {pixel_params(PixFmt_PackedRGBA8, 8, 8, 0), "Bypass Rotate/flip unavailable"},
        {pixel_params(PixFmt_PlanarYUV420, 8, 8, 1), "Invalid rotate/flip parameters"},
        {pixel_params(PixFmt_PackedUYVY422, 8, 8, 1), "Invalid rotate/flip parameters"},
        {pixel_params(PixFmt_PackedCMYK8, 8, 8, 1), "Invalid rotate/flip parameters"},
        {texture_params(VideoFrameDxtData_HAPR, 8, 8, 1), "Invalid rotate/flip parameters"},
        {texture_params(VideoFrameDxtData_HAP, 1918, 8, 1), "Invalid rotate/flip parameters"},
        {pixel_params(PixFmt_PackedRGBA8, 8, 8, 6), "Unknown case rotate/flip"},
    };
    for (const Case& c : cases) {
        try {
            FilterNode* n = create_rotate_flip_filter(c.params);
            filter_node_free(n);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }

    NodeHolder node{create_rotate_flip_filter(pixel_params(PixFmt_PackedRGBA8, 8, 8, 1))};
    FrameHolder other;
    video_frame_alloc_planes(other.f, 8, 7, PixFmt_PackedRGBA8, 1);
    node.node->inputs[0] = other.f;
    try {
        node.node->process(node.node);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid height");
    }
    FrameHolder rgb;
    video_frame_alloc_planes(rgb.f, 8, 8, PixFmt_PackedRGB8, 1);
    node.node->inputs[0] = rgb.f;
    EXPECT_THROW(node.node->process(node.node), std::runtime_error);
}

TEST(RotateFlipFilter, BlockIndexPermutation)
{
    // Index rows 0x1B are pixels 3, 2, 1, 0 from the left; mirrored: 0, 1, 2, 3.
    const uint8_t in[8] = {0x12, 0x34, 0x56, 0x78, 0x1B, 0x1B, 0x1B, 0x1B};
    uint8_t out[8];
    rotate_dxt1_block(out, in, RotateFlip_FlipH);
    // 0x1B is 00 01 10 11 in bits with the leftmost pixel in the lowest pair; reversing the pairs
    // gives 11 10 01 00, which is 0xE4. The first four bytes are the two end colours and stay as
    // they are.
    const uint8_t expect[8] = {0x12, 0x34, 0x56, 0x78, 0xE4, 0xE4, 0xE4, 0xE4};
    EXPECT_EQ(0, std::memcmp(out, expect, 8));
}

// Turning the blocks of a texture and decoding it gives the decoded source
// turned by the pixel kernels, for every texture kind and mode.
TEST(RotateFlipFilter, TextureTurnDecodesToTurnedPixels)
{
    const uint32_t kinds[] = {VideoFrameDxtData_HAP, VideoFrameDxtData_HAPA, VideoFrameDxtData_HAPQ,
        VideoFrameDxtData_HAPQA, VideoFrameDxtData_HAPAlphaOnly};
    const uint32_t w = 32, h = 48; // 8 x 12 blocks
    for (uint32_t kind : kinds) {
        FrameHolder src;
        video_frame_alloc_dxt(src.f, w, h, static_cast<VideoFrameDataKind>(kind));
        random_fill(src.f, kind);
        const std::vector<uint8_t> decoded = decode_texture(src.f);
        FrameHolder pixels;
        // decoded is declared before pixels and so destroyed after it, which keeps its memory
        // valid for as long as the wrapped frame exists.
        video_frame_wrap_planes(pixels.f, std::vector<uint8_t*>{const_cast<uint8_t*>(decoded.data()), nullptr,
                                              nullptr, nullptr}.data(),
            std::vector<int64_t>{int64_t{w} * 4, 0, 0, 0}.data(), w, h, PixFmt_PackedRGBA8);
        for (uint32_t mode = 1; mode <= 5; ++mode) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " mode " + std::to_string(mode));
            NodeHolder tex{create_rotate_flip_filter(texture_params(kind, w, h, mode))};
            tex.node->inputs[0] = src.f;
            tex.node->process(tex.node);
            const std::vector<uint8_t> turned = decode_texture(tex.node->output);

            NodeHolder pix{create_rotate_flip_filter(pixel_params(PixFmt_PackedRGBA8, w, h, mode))};
            pix.node->inputs[0] = pixels.f;
            pix.node->process(pix.node);
            const VideoFrame* ref = pix.node->output;
            ASSERT_EQ(tex.node->output->width, ref->width);
            // Both sides of the texture are multiples of 4, in turned form too, so the decoded
            // rows have no alignment padding and lie ref->width * 4 bytes apart.
            for (uint32_t r = 0; r < ref->height; ++r)
                ASSERT_EQ(0, std::memcmp(turned.data() + size_t{r} * ref->width * 4,
                                 ref->planes[0] + r * ref->linesize[0], size_t{ref->width} * 4))
                    << "row " << r;
        }
    }
    // 8 x 12 blocks, quarter turn: output block (0, 0) is input block (0, 11).
    FrameHolder src;
    video_frame_alloc_dxt(src.f, w, h, VideoFrameDxtData_HAP);
    random_fill(src.f, 5);
    NodeHolder tex{create_rotate_flip_filter(texture_params(VideoFrameDxtData_HAP, w, h, 1))};
    tex.node->inputs[0] = src.f;
    tex.node->process(tex.node);
    EXPECT_EQ(tex.node->output->width, 48u);
    // Input block (0, 11) lies 11 rows of 8 blocks of 8 bytes in, at byte 704. Just its first 4
    // bytes, the end colours, are compared, because the turn rearranges the index bits that
    // follow.
    EXPECT_EQ(0, std::memcmp(tex.node->output->planes[0], src.f->planes[0] + 11 * 8 * 8, 4));
}
