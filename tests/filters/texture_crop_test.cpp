/*
 * Tests cropping and conversion of block-compressed texture frames, from the size arithmetic,
 * through the block offsets a filter node fixes at creation, to the bytes and pixels it puts out.
 * Source textures are random bytes, hand-written blocks or a generated picture run through the
 * encoder. A node is created from crop parameters, given its source through inputs[0], run with
 * process and then read through output, in that order. Where pixels are compared, source and
 * result pass through the same decoder, so the loss from compression is on both sides and exact
 * equality can be asked for.
 */
#include "filters/crop_filter.h"
#include "filters/texture_crop_filter.h"

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace filters;

namespace {

// Frees the node on scope exit, also when an ASSERT returns early or an exception passes through.
// Tests declare it after the FrameHolder whose frame goes into inputs[0], so the node is destroyed
// before the frame it points to. A copy would free the same node twice.
struct NodeHolder {
    FilterNode* node;
    ~NodeHolder() { filter_node_free(node); }
};

// Owns a frame that starts without picture storage; each user then allocates or wraps planes
// before passing it on.
struct FrameHolder {
    VideoFrame* f = video_frame_alloc();
    ~FrameHolder() { video_frame_free(&f); }
};

// The codec comes first here but third in DxtCropParams. All fields are plain uint32_t values
// filled by position, so a swapped pair would compile without complaint.
DxtCropParams crop_params(uint32_t codec, uint32_t w, uint32_t h, uint32_t left, uint32_t top, uint32_t right,
    uint32_t bottom, uint32_t conversion = 0)
{
    return DxtCropParams{w, h, codec, left, top, right, bottom, conversion};
}

// Turns the exception of the size calculation into text that a table can hold: the message on
// refusal, an empty string on success. The sizes are handed back on success alone; after a refusal
// ow and oh keep what the caller put there. Exceptions other than std::runtime_error pass through
// and fail the test.
std::string size_error(uint32_t w, uint32_t h, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
    uint32_t* ow = nullptr, uint32_t* oh = nullptr)
{
    uint32_t a = 0, b = 0;
    try {
        get_dxt_crop_output_size(&a, &b, crop_params(0, w, h, left, top, right, bottom));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    if (ow)
        *ow = a;
    if (oh)
        *oh = b;
    return "";
}

// Translates a frame's data kind to the number dxtdec_init expects. The two numberings differ, so
// a cast would not do. Alpha-only frames take the default branch.
uint32_t decoder_kind(uint32_t data_kind)
{
    switch (data_kind) {
    case VideoFrameDxtData_HAP: return 0;
    case VideoFrameDxtData_HAPA: return 1;
    case VideoFrameDxtData_HAPQ: return 4;
    case VideoFrameDxtData_HAPQA: return 5;
    case VideoFrameDxtData_HAPR: return 6;
    default: return 3;
    }
}

// Texture frame decoded to Packed RGBA8 rows of the aligned width.
std::vector<uint8_t> decode(const VideoFrame* f)
{
    DxtDecContext dec{};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the pixels.
    EXPECT_EQ(dxtdec_init(&dec, static_cast<uint16_t>(f->width), static_cast<uint16_t>(f->height),
                  decoder_kind(f->data_kind), 1, 0xF8),
        0);
    // Blocks are 4 x 4, so both sides round up to whole blocks: a 42 x 37 frame decodes to 44 x
    // 40. Callers must step through rows by the aligned width, not by f->width.
    const uint32_t aw = (f->width + 3) / 4 * 4, ah = (f->height + 3) / 4 * 4;
    std::vector<uint8_t> px(size_t{aw} * ah * 4);
    dxtdec_decode_frame(&dec, f->planes[0], f->plane_count > 1 ? f->planes[1] : nullptr, px.data(), aw * 4);
    return px;
}

// A photo-like picture: smooth gradients with some texture.
std::vector<uint8_t> picture(uint32_t w, uint32_t h)
{
    // The picture depends on the coordinates alone, so each run encodes the same input.
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t{y} * w + x) * 4];
            // The sine keeps this channel between 28 and 228, so the cast to a byte cannot wrap.
            // Green and alpha wrap on purpose through the mask: at x = 37, y = 0 alpha is 259 &
            // 0xFF = 3, a hard edge beside the 252 at x = 36.
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.11 + y * 0.03));
            p[1] = static_cast<uint8_t>((x * 3 + y * 2) & 0xFF);
            p[2] = static_cast<uint8_t>(128 + 90 * std::cos(y * 0.09));
            p[3] = static_cast<uint8_t>((x * 7 + y) & 0xFF);
        }
    return px;
}

// Encodes the picture with our texture encoder into a texture frame.
void encode_texture(VideoFrame* f, const std::vector<uint8_t>& px, uint32_t w, uint32_t h, uint32_t data_kind)
{
    // Stays in force for HAP, which has no case of its own below.
    uint32_t codec = kDxtEncDxt1;
    switch (data_kind) {
    case VideoFrameDxtData_HAPA: codec = kDxtEncDxt5; break;
    case VideoFrameDxtData_HAPQ: codec = kDxtEncYcocg; break;
    case VideoFrameDxtData_HAPQA: codec = kDxtEncYcocgAlpha; break;
    case VideoFrameDxtData_HAPAlphaOnly: codec = kDxtEncRgtc1Alpha; break;
    case VideoFrameDxtData_HAPR: codec = kDxtEncBc7; break;
    default: break;
    }
    auto* enc = new DxtEncContext{};
    // The comparison binds tighter than the conditional, so this is 1 for HAP and HAPQ and 0 for
    // the other kinds. It is set before dxtenc_init runs on the context.
    enc->no_alpha = data_kind == VideoFrameDxtData_HAP || data_kind == VideoFrameDxtData_HAPQ ? 1 : 0;
    ASSERT_EQ(dxtenc_init(enc, static_cast<uint16_t>(w), static_cast<uint16_t>(h), codec, 1, kDxtEncRgba8,
                          kDxtEncPadRepeat, 1, 0xF8),
              0);
    // Allocates the planes and sets plane_count and data_size, which the copies at the end rely
    // on.
    video_frame_alloc_dxt(f, w, h, static_cast<VideoFrameDataKind>(data_kind));
    std::vector<uint8_t> out(
        dxtenc_output_size(static_cast<uint16_t>(w), static_cast<uint16_t>(h), codec, kDxtEncPadRepeat));
    const uint8_t* planes[4] = {px.data(), nullptr, nullptr, nullptr};
    const int64_t ls[4] = {int64_t{w} * 4, 0, 0, 0};
    dxtenc_encode_frame(enc, out.data(), planes, ls);
    delete enc;
    // The encoder writes its textures one after the other into a single buffer, while the frame
    // keeps one plane per texture. For a 16 x 16 HAPQA picture of 16 blocks, bytes 0 to 255 go to
    // plane 0 and the next 128 to plane 1.
    std::memcpy(f->planes[0], out.data(), f->data_size[0]);
    if (f->plane_count > 1)
        std::memcpy(f->planes[1], out.data() + f->data_size[0], f->data_size[1]);
}

// Stores the low byte first, as DXT endpoints are laid out: 0x1234 becomes 34 12, whatever the
// byte order of the host.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// Left and top must fall on block borders, while right and bottom may cut through a block: 64 wide
// with 2 off the right gives 62. Two crops that pass alone can still fail together, as left 4 plus
// right 60 leaves nothing of 64. The messages are compared word for word, so rewording one breaks
// this table.
TEST(TextureCrop, SizeRule)
{
    struct Case {
        uint32_t w, h, left, top, right, bottom;
        const char* error;
        uint32_t ow, oh;
    };
    const Case cases[] = {
        {1920, 1080, 4, 8, 0, 0, "", 1916, 1072},
        {64, 16, 0, 0, 2, 0, "", 62, 16},
        {62, 18, 0, 0, 0, 0, "", 62, 18},
        {64, 16, 60, 0, 0, 0, "", 4, 16},
        {0, 16, 0, 0, 0, 0, "Src width 0", 0, 0},
        {16, 0, 0, 0, 0, 0, "Src height 0", 0, 0},
        {64, 16, 2, 0, 0, 0, "Left crop not multiple of 4", 0, 0},
        {64, 16, 0, 2, 0, 0, "Top crop not multiple of 4", 0, 0},
        {64, 16, 64, 0, 0, 0, "Invalid left crop (> min_width)", 0, 0},
        {64, 16, 0, 0, 61, 0, "Invalid right crop (> min_width)", 0, 0},
        {64, 16, 0, 16, 0, 0, "Invalid top crop (> min_height)", 0, 0},
        {64, 16, 0, 0, 0, 13, "Invalid bottom crop (> min_height)", 0, 0},
        {4, 16, 0, 0, 4, 0, "Width too small for horizontal crop", 0, 0},
        {16, 4, 0, 0, 0, 1, "height too small for vertical crop", 0, 0},
        {64, 16, 4, 0, 60, 0, "Invalid horizontal crop", 0, 0},
        {64, 16, 0, 8, 0, 8, "Invalid vertical crop", 0, 0},
        {2, 16, 0, 4, 0, 0, "Invalid left crop (> min_width)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.error);
        uint32_t ow = 0, oh = 0;
        EXPECT_EQ(size_error(c.w, c.h, c.left, c.top, c.right, c.bottom, &ow, &oh), c.error);
        // A refused case has no size to compare, since size_error leaves both values at 0.
        if (!*c.error) {
            EXPECT_EQ(ow, c.ow);
            EXPECT_EQ(oh, c.oh);
        }
    }
}

// Codec number 6 is refused with a different message depending on the conversion: 0 reports the
// codec itself, 2 reports the pairing.
TEST(TextureCrop, RefusedConversions)
{
    struct Case {
        uint32_t codec, conversion;
        const char* error;
    };
    const Case cases[] = {
        {HapFrameCodec_HapR, 3, "Dxt Crop convert : invalid codec choice"},
        {HapFrameCodec_Hap, 1, "Dxt Crop convert : invalid codec choice"},
        {HapFrameCodec_HapAlphaOnly, 3, "Dxt Crop convert : invalid codec choice"},
        {6, 0, "Unknown codec"},
        {6, 2, "Dxt Crop convert : invalid codec choice"},
    };
    for (const Case& c : cases) {
        try {
            // The refusal must come from creation, before any frame is supplied. The lines after
            // this one run just when a bad pairing was accepted; the node is then freed and the
            // failure recorded.
            FilterNode* n = create_dxt_crop_filter(crop_params(c.codec, 64, 64, 0, 0, 0, 0, c.conversion));
            filter_node_free(n);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Each conversion the filter takes, with a crop of one block at the left and
// at the top: the output frame is of the conversion's output codec, and the
// first block of each output texture is block (1, 1) of the source texture
// it comes from, copied as it is or rewritten by the conversion's converter.
TEST(TextureCrop, EveryConversionReadsItsTexturesAndMakesItsOutput)
{
    struct Case {
        uint32_t codec, conversion, out_kind;
        // Can be lower than the number of textures put out. HapQ with conversion 3 makes a
        // two-texture HAPQA frame but reads one; the added alpha texture is checked in
        // AlphaTextureConversions.
        uint32_t textures; // output textures read from the source
        uint32_t first;    // the first source texture read
        // Indexed from the first texture read, not by source plane: for HapQA with conversion 2,
        // entry 0 describes source plane 1 and is 8.
        uint32_t bytes[2]; // bytes per block of the textures read
        // Null where blocks are copied unchanged; the loop below then compares output and source
        // directly.
        DxtBlockConverter converter;
    };
    constexpr uint32_t Hap = HapFrameCodec_Hap, HapA = HapFrameCodec_HapAlpha, HapQ = HapFrameCodec_HapQ,
                       HapQA = HapFrameCodec_HapQAlpha, AlphaOnly = HapFrameCodec_HapAlphaOnly, HapR = HapFrameCodec_HapR;
    const Case cases[] = {
        {Hap, 0, VideoFrameDxtData_HAP, 1, 0, {8, 0}, nullptr},
        {Hap, 3, VideoFrameDxtData_HAPA, 1, 0, {8, 0}, dxt1_to_dxt5_blocks},
        {HapA, 0, VideoFrameDxtData_HAPA, 1, 0, {16, 0}, nullptr},
        {HapA, 1, VideoFrameDxtData_HAP, 1, 0, {16, 0}, dxt5_to_dxt1_blocks},
        {HapA, 2, VideoFrameDxtData_HAPAlphaOnly, 1, 0, {16, 0}, dxt5_to_rgtc1_blocks},
        {HapQ, 0, VideoFrameDxtData_HAPQ, 1, 0, {16, 0}, nullptr},
        {HapQ, 3, VideoFrameDxtData_HAPQA, 1, 0, {16, 0}, nullptr},
        {HapQA, 0, VideoFrameDxtData_HAPQA, 2, 0, {16, 8}, nullptr},
        {HapQA, 1, VideoFrameDxtData_HAPQ, 1, 0, {16, 0}, nullptr},
        {HapQA, 2, VideoFrameDxtData_HAPAlphaOnly, 1, 1, {8, 0}, nullptr},
        {AlphaOnly, 0, VideoFrameDxtData_HAPAlphaOnly, 1, 0, {8, 0}, nullptr},
        {AlphaOnly, 4, VideoFrameDxtData_HAPA, 1, 0, {8, 0}, rgtc1_to_dxt5_blocks},
        {HapR, 0, VideoFrameDxtData_HAPR, 1, 0, {16, 0}, nullptr},
    };
    const uint32_t w = 16, h = 16; // 4 x 4 blocks
    // A fixed seed makes a failure repeatable. The generator runs on from case to case, so
    // reordering the table changes the bytes each case gets.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE("codec " + std::to_string(c.codec) + " conversion " + std::to_string(c.conversion));
        FrameHolder src;
        // Adding the codec number to the first data kind works as long as both enums list the
        // codecs in the same order.
        video_frame_alloc_dxt(src.f, w, h, static_cast<VideoFrameDataKind>(VideoFrameDxtData_HAP + c.codec));
        for (uint32_t t = 0; t < src.f->plane_count; ++t)
            for (uint32_t i = 0; i < src.f->data_size[t]; ++i)
                src.f->planes[t][i] = static_cast<uint8_t>(random());
        NodeHolder n{create_dxt_crop_filter(crop_params(c.codec, w, h, 4, 4, 0, 0, c.conversion))};
        // The texture choice and converter are fixed at creation, so they can be read before
        // process has run.
        const auto* ctx = static_cast<const DxtCropContext*>(n.node->context);
        EXPECT_EQ(ctx->texture_count, c.textures);
        EXPECT_EQ(ctx->first_texture, c.first);
        EXPECT_EQ(ctx->converter, c.converter);
        n.node->inputs[0] = src.f;
        n.node->process(n.node);
        const VideoFrame* out = n.node->output;
        ASSERT_EQ(out->data_kind, c.out_kind);
        EXPECT_EQ(out->width, 12u);
        for (uint32_t t = 0; t < c.textures; ++t) {
            EXPECT_EQ(ctx->src_block_bytes[t], c.bytes[t]) << t;
            // Skips one row of 4 blocks and one block more: 5 x 16 = 80 bytes for 16-byte blocks,
            // 5 x 8 = 40 for 8-byte ones.
            const uint8_t* block = src.f->planes[c.first + t] + (4 + 1) * c.bytes[t];
            if (!c.converter) {
                EXPECT_EQ(0, std::memcmp(out->planes[t], block, c.bytes[t])) << t;
                continue;
            }
            // Sixteen bytes hold the largest block. The comparison uses the output's block size,
            // because a converter can change it: DXT1 to DXT5 goes from 8 to 16 bytes, DXT5 to
            // DXT1 from 16 to 8.
            uint8_t expected[16] = {};
            // Starts zeroed for each block and must be freed after the call that used it.
            DxtBlockReencoder reencoder{};
            c.converter(expected, block, 1, &reencoder);
            dxt_block_reencoder_free(&reencoder);
            EXPECT_EQ(0, std::memcmp(out->planes[t], expected, out->block_bytes[t])) << t;
        }
    }
}

TEST(TextureCrop, BlockGeometry)
{
    NodeHolder n{create_dxt_crop_filter(crop_params(HapFrameCodec_Hap, 1920, 1080, 4, 8, 0, 0))};
    auto* ctx = static_cast<DxtCropContext*>(n.node->context);
    // 1920 pixels are 480 blocks a row. A top crop of 8 skips 2 rows and a left crop of 4 skips 1
    // block, so (2 x 480 + 1) x 8 = 7688. Each row then copies 479 blocks, and 270 - 2 = 268 rows
    // remain.
    EXPECT_EQ(ctx->src_offset[0], 7688u);
    EXPECT_EQ(ctx->row_bytes[0], 479u * 8);
    EXPECT_EQ(ctx->row_count, 268u);

    // No column removed: one contiguous copy starting 4 block rows in.
    NodeHolder c{create_dxt_crop_filter(crop_params(HapFrameCodec_Hap, 64, 64, 0, 16, 0, 0))};
    auto* cc = static_cast<DxtCropContext*>(c.node->context);
    // With full-width rows the 12 remaining block rows lie back to back in memory, so they count
    // as one long row of 12 x 16 x 8 = 1536 bytes.
    EXPECT_EQ(cc->row_count, 1u);
    EXPECT_EQ(cc->src_offset[0], 4u * 16 * 8);
    EXPECT_EQ(cc->row_bytes[0], 12u * 16 * 8);
}

// Decoding a texture crop equals cropping the decoded source, for every
// codec, with and without removed columns.
TEST(TextureCrop, CropDecodesToCroppedPixels)
{
    const uint32_t w = 64, h = 40;
    const std::vector<uint8_t> px = picture(w, h);
    struct Kind {
        uint32_t codec, data_kind;
    };
    const Kind kinds[] = {{HapFrameCodec_Hap, VideoFrameDxtData_HAP}, {HapFrameCodec_HapAlpha, VideoFrameDxtData_HAPA},
        {HapFrameCodec_HapQ, VideoFrameDxtData_HAPQ}, {HapFrameCodec_HapQAlpha, VideoFrameDxtData_HAPQA},
        {HapFrameCodec_HapAlphaOnly, VideoFrameDxtData_HAPAlphaOnly}, {HapFrameCodec_HapR, VideoFrameDxtData_HAPR}};
    struct Edges {
        uint32_t left, top, right, bottom;
    };
    // The first crop removes whole blocks on all four sides. The second keeps every column, which
    // takes the single-copy path. The third cuts through blocks at the right and bottom: the
    // result is 42 x 37 pixels, stored in 11 x 10 blocks.
    const Edges edges[] = {{4, 8, 12, 4}, {0, 12, 0, 8}, {16, 0, 6, 3}};
    for (const Kind& k : kinds) {
        FrameHolder src;
        encode_texture(src.f, px, w, h, k.data_kind);
        const std::vector<uint8_t> full = decode(src.f);
        FrameHolder decoded;
        uint8_t* planes[4] = {const_cast<uint8_t*>(full.data()), nullptr, nullptr, nullptr};
        // Decoded rows have the aligned width, which equals w here because 64 is a multiple of 4.
        // Another w would need the rounded value.
        const int64_t ls[4] = {int64_t{w} * 4, 0, 0, 0};
        video_frame_wrap_planes(decoded.f, planes, ls, w, h, PixFmt_PackedRGBA8);
        for (const Edges& e : edges) {
            SCOPED_TRACE("codec " + std::to_string(k.codec) + " left " + std::to_string(e.left));
            NodeHolder tex{create_dxt_crop_filter(crop_params(k.codec, w, h, e.left, e.top, e.right, e.bottom))};
            // An arbitrary number, set to see that the filter carries it over to its output.
            src.f->frame_number = 3;
            tex.node->inputs[0] = src.f;
            tex.node->process(tex.node);
            const VideoFrame* out = tex.node->output;
            EXPECT_EQ(out->frame_number, 3u);
            EXPECT_EQ(out->data_kind, k.data_kind);
            const std::vector<uint8_t> got = decode(out);
            const uint32_t aw = (out->width + 3) / 4 * 4;

            // The pixel crop takes top, left, bottom, right, a different order from the left, top,
            // right, bottom of crop_params.
            NodeHolder pix{create_crop_filter({PixFmt_PackedRGBA8, w, h, e.top, e.left, e.bottom, e.right})};
            pix.node->inputs[0] = decoded.f;
            pix.node->process(pix.node);
            const VideoFrame* ref = pix.node->output;
            // The sizes must agree before the rows are compared, or the loop could run past the
            // decoded buffer. For the 42-wide crop it compares 168 bytes of each row, while the
            // decoded rows start 176 bytes apart.
            ASSERT_EQ(out->width, ref->width);
            ASSERT_EQ(out->height, ref->height);
            for (uint32_t y = 0; y < ref->height; ++y)
                ASSERT_EQ(0, std::memcmp(got.data() + size_t{y} * aw * 4, ref->planes[0] + y * ref->linesize[0],
                                 size_t{ref->width} * 4))
                    << "row " << y;
        }
    }
}

// HAP to HAP Alpha: the colours of every block decode as before, alpha 255,
// three-colour blocks included.
TEST(TextureCrop, AddOpaqueAlphaKeepsColours)
{
    const uint32_t w = 32, h = 16;
    FrameHolder src;
    encode_texture(src.f, picture(w, h), w, h, VideoFrameDxtData_HAP);
    // Blocks 0 to 5 of the first row become three-colour blocks.
    uint8_t* b = src.f->planes[0];
    // DXT1 reads a block with c0 <= c1 as three colours: index 2 is the midpoint and index 3
    // black. The colour half of DXT5 has four colours in either order, so copying such blocks
    // would change their picture. Block 0 uses indices 0 and 1 alone, so swapping its endpoints
    // and flipping those indices keeps it exact.
    const uint16_t lo = 0x1234, hi = 0xC8A1;
    // c0 < c1 using only the endpoints: swapped and remapped.
    put16(b + 0, lo), put16(b + 2, hi), std::memcpy(b + 4, "\x44\x11\x14\x41", 4);
    // c0 == c1 with every index: black index 3 must stay black.
    put16(b + 8, hi), put16(b + 10, hi), std::memcpy(b + 12, "\xE4\xE4\x1B\x1B", 4);
    // c0 < c1 with the midpoint.
    put16(b + 16, lo), put16(b + 18, hi), std::memcpy(b + 20, "\x99\x66\x99\x66", 4);
    // c0 < c1 with transparent black.
    put16(b + 24, lo), put16(b + 26, hi), std::memcpy(b + 28, "\xC0\x03\xFF\x00", 4);
    // c0 == c1, endpoints and midpoint only: exact as it stands.
    put16(b + 32, lo), put16(b + 34, lo), std::memcpy(b + 36, "\x24\x12\x21\x90", 4);
    // c0 < c1, midpoint and black together.
    put16(b + 40, 0x0000), put16(b + 42, 0xFFFF), std::memcpy(b + 44, "\xE4\xE4\xE4\xE4", 4);

    // No crop, so pixel (x, y) of the output is compared with pixel (x, y) of the source.
    NodeHolder n{create_dxt_crop_filter(crop_params(HapFrameCodec_Hap, w, h, 0, 0, 0, 0, 3))};
    n.node->inputs[0] = src.f;
    n.node->process(n.node);
    const VideoFrame* out = n.node->output;
    ASSERT_EQ(out->data_kind, VideoFrameDxtData_HAPA);
    const std::vector<uint8_t> before = decode(src.f);
    const std::vector<uint8_t> after = decode(out);
    // Blocks that needed a new encoding: close, not exact.
    auto reencoded = [](uint32_t x, uint32_t y) { return y < 4 && (x / 4 == 1 || x / 4 == 2 || x / 4 == 3 || x / 4 == 5); };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &before[(size_t{y} * w + x) * 4];
            const uint8_t* q = &after[(size_t{y} * w + x) * 4];
            // Holds for the index 3 pixels of blocks 1, 3 and 5 as well, which DXT1 can treat as
            // transparent.
            ASSERT_EQ(q[3], 255) << x << "," << y;
            for (int c = 0; c < 3; ++c) {
                // Four-colour DXT5 has no midpoint and no built-in black, so these blocks get a
                // tolerance of 48. Blocks 0 and 4, like the untouched ones, must match exactly; in
                // block 4 both endpoints are equal, so indices 0, 1 and 2 all give the same
                // colour.
                if (reencoded(x, y))
                    ASSERT_NEAR(p[c], q[c], 48) << x << "," << y;
                else
                    ASSERT_EQ(p[c], q[c]) << x << "," << y << " c" << c;
            }
        }
    for (uint32_t i = 0; i < out->data_size[0] / 16; ++i) {
        const uint8_t* blk = out->planes[0] + 16 * i;
        // Alpha endpoint 0 is 255 and each index is 0, so all 16 pixels pick 255.
        ASSERT_EQ(0, std::memcmp(blk, "\xFF\0\0\0\0\0\0\0", 8));
        // Colour blocks keep four-colour order: c0 >= c1.
        ASSERT_GE(blk[8] | (blk[9] << 8), blk[10] | (blk[11] << 8)) << "block " << i;
    }
    // The c0 == c1 black block: black pixels (index 3) stay black.
    EXPECT_EQ(after[(0 * w + 4 + 0) * 4 + 0], before[(0 * w + 4) * 4 + 0]);
    // Pixel (4, 2) has its index in the low two bits of 0x1B, which are 3, so it was black. The
    // limit of 40 is tighter than the tolerance above and far below the red of about 206 that the
    // endpoint 0xC8A1 has.
    EXPECT_LE(after[(2 * w + 4 + 0) * 4 + 0], 40);
}

// HAP Alpha to HAP: the colours of opaque blocks are kept whatever the
// endpoint order of their colour half.
TEST(TextureCrop, DropAlphaKeepsOpaqueColours)
{
    const uint32_t w = 64, h = 8;
    FrameHolder src;
    video_frame_alloc_dxt(src.f, w, h, VideoFrameDxtData_HAPA);
    std::mt19937 rng(11);
    for (uint32_t i = 0; i < src.f->data_size[0] / 16; ++i) {
        uint8_t* blk = src.f->planes[0] + 16 * i;
        std::memcpy(blk, "\xFF\xFF\0\0\0\0\0\0", 8); // alpha 255 everywhere
        // Random bytes give both endpoint orders. DXT5 colours mean the same in either order, but
        // DXT1 switches to three colours when c0 <= c1, so the converter has to put them in order
        // and remap the indices.
        for (int k = 8; k < 16; ++k)
            blk[k] = static_cast<uint8_t>(rng());
        // Applies to 11 of the 32 blocks. In DXT5 all four indices then give one colour, while
        // DXT1 would show index 3 as black, so a plain copy of the indices would fail here.
        if (i % 3 == 0) // equal endpoints
            blk[10] = blk[8], blk[11] = blk[9];
    }
    NodeHolder n{create_dxt_crop_filter(crop_params(HapFrameCodec_HapAlpha, w, h, 0, 0, 0, 0, 1))};
    n.node->inputs[0] = src.f;
    n.node->process(n.node);
    ASSERT_EQ(n.node->output->data_kind, VideoFrameDxtData_HAP);
    const std::vector<uint8_t> before = decode(src.f);
    const std::vector<uint8_t> after = decode(n.node->output);
    // Compares red, green and blue and leaves out the fourth byte, as this conversion promises
    // nothing about it here.
    for (size_t i = 0; i < before.size(); i += 4)
        ASSERT_EQ(0, std::memcmp(&before[i], &after[i], 3)) << "pixel " << i / 4;
}

TEST(TextureCrop, AlphaTextureConversions)
{
    const uint32_t w = 16, h = 16;
    // HAP Alpha-Only to HAP Alpha: white colour blocks.
    {
        FrameHolder src;
        encode_texture(src.f, picture(w, h), w, h, VideoFrameDxtData_HAPAlphaOnly);
        NodeHolder n{create_dxt_crop_filter(crop_params(HapFrameCodec_HapAlphaOnly, w, h, 4, 0, 0, 0, 4))};
        n.node->inputs[0] = src.f;
        n.node->process(n.node);
        const VideoFrame* out = n.node->output;
        ASSERT_EQ(out->data_kind, VideoFrameDxtData_HAPA);
        // Both colour endpoints are 0xFFFF and each index is 0, which is white throughout.
        for (uint32_t i = 0; i < out->data_size[0] / 16; ++i)
            ASSERT_EQ(0, std::memcmp(out->planes[0] + 16 * i + 8, "\xFF\xFF\xFF\xFF\0\0\0\0", 8));
        // The left crop drops one block, so the first alpha half must be source block 1, which
        // starts at byte 8 because alpha-only blocks take 8 bytes.
        EXPECT_EQ(0, std::memcmp(out->planes[0], src.f->planes[0] + 8, 8));
    }
    // HAP Q to HAP Q Alpha: opaque alpha texture.
    {
        FrameHolder src;
        encode_texture(src.f, picture(w, h), w, h, VideoFrameDxtData_HAPQ);
        NodeHolder n{create_dxt_crop_filter(crop_params(HapFrameCodec_HapQ, w, h, 0, 0, 0, 0, 3))};
        n.node->inputs[0] = src.f;
        n.node->process(n.node);
        const VideoFrame* out = n.node->output;
        ASSERT_EQ(out->data_kind, VideoFrameDxtData_HAPQA);
        EXPECT_EQ(0, std::memcmp(out->planes[0], src.f->planes[0], src.f->data_size[0]));
        // These bytes decode to 255 everywhere. With equal alpha endpoints, index 7 means 255; the
        // 16 set bits after the endpoints give five indices of 7 and one of 1, which picks
        // endpoint 1, also 255. The remaining indices are 0 and pick endpoint 0.
        for (uint32_t i = 0; i < out->data_size[1] / 8; ++i)
            ASSERT_EQ(0, std::memcmp(out->planes[1] + 8 * i, "\xFF\xFF\xFF\xFF\0\0\0\0", 8));
    }
    // HAP Q Alpha to HAP Alpha-Only with a crop reads the RGTC1 texture.
    {
        FrameHolder src;
        encode_texture(src.f, picture(w, h), w, h, VideoFrameDxtData_HAPQA);
        NodeHolder n{create_dxt_crop_filter(crop_params(HapFrameCodec_HapQAlpha, w, h, 4, 4, 0, 0, 2))};
        n.node->inputs[0] = src.f;
        n.node->process(n.node);
        const VideoFrame* out = n.node->output;
        ASSERT_EQ(out->data_kind, VideoFrameDxtData_HAPAlphaOnly);
        EXPECT_EQ(out->width, 12u);
        // Block (1, 1) of the 4-block-wide source alpha texture comes first.
        EXPECT_EQ(0, std::memcmp(out->planes[0], src.f->planes[1] + (4 + 1) * 8, 8));
    }
    // A frame smaller than the node's source is refused, not overread.
    {
        FrameHolder small;
        video_frame_alloc_dxt(small.f, 8, 8, VideoFrameDxtData_HAP);
        // Creation succeeds because it sees the stated 64 x 64 size, not the frame; the mismatch
        // can first show in process. The first block wanted lies at (16 + 1) x 8 = 136 bytes,
        // while the 8 x 8 frame holds 4 blocks, or 32 bytes.
        NodeHolder n{create_dxt_crop_filter(crop_params(HapFrameCodec_Hap, 64, 64, 4, 4, 0, 0))};
        n.node->inputs[0] = small.f;
        EXPECT_THROW(n.node->process(n.node), std::runtime_error);
    }
}
