/*
 * Checks the PNG and JPEG encoder nodes by decoding their output with an independent decoder and
 * comparing it with the source frame. A test builds a frame, hands it to a node through run(), and
 * reads the encoded file from plane 0 of the node's output, data_size[0] bytes long. PNG must come
 * back exact, JPEG within an error bound. The holders free nodes and frames on scope exit, so
 * returned output pointers are valid only while their node's holder lives.
 */
#include "media/snapshot_encoders.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Owns the node and frees it even when an ASSERT returns early from the test. The implicit copy
// would free the same node twice, so holders are built in place and not passed by value.
struct NodeHolder {
    FilterNode* node;
    ~NodeHolder() { filter_node_free(node); }
};

struct FrameHolder {
    VideoFrame* f = video_frame_alloc();
    ~FrameHolder() { video_frame_free(&f); }
};

// Smooth colour fields with fine noise, like a photograph.
void photo(VideoFrame* f, uint32_t w, uint32_t h, PixFmt fmt)
{
    // Four bytes are written per pixel, so fmt must be a packed 8-bit format with four components.
    // The seed is fixed, which makes two calls of the same size yield identical colours whatever
    // the format. With noise of -3 to 3 the channels span at most 37..203, 47..173 and 27..173, so
    // the casts to uint8_t cannot wrap.
    video_frame_alloc_planes(f, w, h, fmt, 1);
    std::mt19937 rng(42);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = f->planes[0] + y * f->linesize[0] + 4 * x;
            const double n = static_cast<double>(rng() % 7) - 3.0;
            p[0] = static_cast<uint8_t>(std::lround(120 + 80 * std::sin(x * 0.021) * std::cos(y * 0.017) + n));
            p[1] = static_cast<uint8_t>(std::lround(110 + 60 * std::sin((x + y) * 0.013) + n));
            p[2] = static_cast<uint8_t>(std::lround(100 + 70 * std::cos(x * 0.009 - y * 0.02) + n));
            p[3] = static_cast<uint8_t>(rng());
        }
}

std::string tmp_path(const std::string& name)
{
    std::filesystem::create_directories(VANTOREL_TEST_TMP);
    return std::string(VANTOREL_TEST_TMP) + "/snapshot_" + name;
}

// Decodes an image file to raw samples with FFmpeg.
std::vector<uint8_t> ffmpeg_decode(const uint8_t* data, uint32_t size, const std::string& name,
    const char* pix_fmt)
{
    // The inner block closes the input file, flushing it to disk before ffmpeg opens it. A
    // non-void function cannot use ASSERT, so a failed command is only recorded here; the caller's
    // size check then stops on the missing samples.
    const std::string in = tmp_path(name), out = tmp_path(name + ".raw");
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data), size);
    }
    const std::string cmd = "ffmpeg -v error -y -i '" + in + "' -f rawvideo -pix_fmt " + pix_fmt + " '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return raw;
}

// The returned frame belongs to the node and describes its latest run, so sizes or bytes needed
// later must be saved before running the node again. Exceptions from process pass through to the
// test.
const VideoFrame* run(FilterNode* node, VideoFrame* in)
{
    node->inputs[0] = in;
    node->process(node);
    return node->output;
}

} // namespace

TEST(PngEncoder, DecodesToTheExactInput)
{
    // One input format with the PNG layout requested for it. The 3-channel rows read 4-component
    // RGBX frames, so the encoder has to drop the filler; ffmpeg_fmt and out_bytes describe the
    // decoded pixel without it.
    struct Case {
        PixFmt fmt;
        uint8_t channels, bit_depth;
        uint32_t filter_mode;
        const char* ffmpeg_fmt;
        uint32_t out_bytes; // bytes per decoded pixel
    };
    const Case cases[] = {
        {PixFmt_PackedRGBA8, 4, 8, 2, "rgba", 4},
        {PixFmt_PackedRGBX8, 3, 8, 0, "rgb24", 3},
        {PixFmt_PackedRGBA16LE, 4, 16, 1, "rgba64le", 8},
        {PixFmt_PackedRGBX16LE, 3, 16, 2, "rgb48le", 6},
        {PixFmt_PlanarGrey8, 1, 8, 2, "gray", 1},
        {PixFmt_PlanarGrey16LE, 1, 16, 0, "gray16le", 2},
    };
    const uint32_t w = 37, h = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(pix_fmt_name(c.fmt));
        FrameHolder in;
        video_frame_alloc_planes(in.f, w, h, c.fmt, 1);
        std::mt19937 rng(c.fmt);
        // Fills the whole allocation, any row padding included, so padding that leaked into the
        // image would break the exact comparison.
        for (uint32_t i = 0; i < in.f->alloc_size[0]; ++i)
            in.f->planes[0][i] = static_cast<uint8_t>(rng());
        in.f->frame_number = 5;
        NodeHolder n{create_png_encoder_node({c.channels, c.bit_depth, c.filter_mode})};
        const VideoFrame* out = run(n.node, in.f);
        ASSERT_EQ(out->data_kind, VideoFramePngData);
        EXPECT_EQ(out->frame_number, 5u);
        ASSERT_GT(out->data_size[0], 8u);
        EXPECT_EQ(0, std::memcmp(out->planes[0], "\x89PNG", 4));
        const std::vector<uint8_t> raw = ffmpeg_decode(out->planes[0], out->data_size[0],
            std::to_string(c.fmt) + ".png", c.ffmpeg_fmt);
        ASSERT_EQ(raw.size(), size_t{w} * h * c.out_bytes);
        // Input and output pixels can differ in size: RGBX16LE advances 8 bytes in the frame and 6
        // in the decoded data, and 3 x 2 = 6 bytes are compared. PNG stores 16-bit samples
        // big-endian; asking ffmpeg for little-endian makes them match the frame.
        const uint32_t in_bpp = get_pix_descriptor(c.fmt).bytes[0];
        const uint32_t comp = c.bit_depth / 8;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(0, std::memcmp(&raw[(size_t{y} * w + x) * c.out_bytes],
                                 in.f->planes[0] + y * in.f->linesize[0] + x * in_bpp, c.channels * comp))
                    << x << "," << y;
    }
}

TEST(PngEncoder, Errors)
{
    // Failure paths: bad channel count, bad depth, a layout wider than the rows.
    FrameHolder in;
    video_frame_alloc_planes(in.f, 8, 8, PixFmt_PackedRGBA8, 1);
    std::memset(in.f->planes[0], 0x33, in.f->alloc_size[0]);
    // Creation accepts the bad settings; they are refused when a frame is processed. That is why
    // the node is built outside the try block.
    NodeHolder bad{create_png_encoder_node({5, 8, 2})};
    try {
        run(bad.node, in.f);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid channel count");
    }
    NodeHolder depth{create_png_encoder_node({4, 7, 2})};
    EXPECT_THROW(run(depth.node, in.f), std::runtime_error);
    // A 16-bit image of an 8-bit frame would read past the rows.
    NodeHolder wide{create_png_encoder_node({4, 16, 2})};
    EXPECT_THROW(run(wide.node, in.f), std::runtime_error);
    // The node stays usable after a failure.
    NodeHolder ok{create_png_encoder_node({4, 8, 2})};
    EXPECT_THROW(run(ok.node, nullptr), std::runtime_error);
    EXPECT_GT(run(ok.node, in.f)->data_size[0], 0u);
}

TEST(PngEncoder, LargeSnapshotAndRepeatedFrames)
{
    FrameHolder big;
    photo(big.f, 1920, 1080, PixFmt_PackedRGBA8);
    NodeHolder n{create_png_encoder_node({3, 8, 2})};
    const VideoFrame* out = run(n.node, big.f);
    auto* ctx = static_cast<PngEncoderContext*>(n.node->context);
    EXPECT_EQ(out->data_size[0], ctx->size);
    // Geometric growth: the capacity stays within twice the file size.
    EXPECT_LE(ctx->capacity, 2 * ctx->size + 64 * 1024);
    // Saved now because the second run on the same node replaces the output. The encoder takes its
    // size from each frame, so a 16 x 16 picture may follow a 1920 x 1080 one.
    const uint32_t first = out->data_size[0];
    FrameHolder small;
    photo(small.f, 16, 16, PixFmt_PackedRGBA8);
    out = run(n.node, small.f);
    EXPECT_LT(out->data_size[0], first);
    const std::vector<uint8_t> raw = ffmpeg_decode(out->planes[0], out->data_size[0], "small.png", "rgb24");
    ASSERT_EQ(raw.size(), 16u * 16 * 3);
    EXPECT_EQ(0, std::memcmp(raw.data(), small.f->planes[0], 3));
}

TEST(JpegEncoder, PhotoQualityAndQualityClamp)
{
    const uint32_t w = 320, h = 240;
    FrameHolder in;
    photo(in.f, w, h, PixFmt_PackedRGBA8);
    NodeHolder n{create_jpeg_encoder_node({w, h, 90})};
    const VideoFrame* out = run(n.node, in.f);
    ASSERT_EQ(out->data_kind, VideoFrameJpegData);
    tjhandle d = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t{w} * h * 3);
    // A pitch of 0 tells TurboJPEG that rows are tightly packed, w * 3 bytes each, which is how
    // rgb is indexed below.
    ASSERT_EQ(tjDecompress2(d, out->planes[0], out->data_size[0], rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
    tjDestroy(d);
    double se = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double e = double(rgb[(size_t{y} * w + x) * 3 + c]) - in.f->planes[0][y * in.f->linesize[0] + 4 * x + c];
                se += e * e;
            }
    // Peak signal-to-noise ratio over all three channels: 10 * log10(255^2 / mean squared error).
    // The 38 dB bound allows a mean squared error of about 10.3, or roughly 3.2 levels per sample.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (se / (double(w) * h * 3)));
    RecordProperty("psnr_db", std::to_string(psnr));
    EXPECT_GT(psnr, 38.0);

    auto* ctx = static_cast<JpegEncoderContext*>(n.node->context);
    EXPECT_EQ(ctx->quality, 90u);
    // Out-of-range qualities are clamped into 1..100 at creation. The pairs 0 and 1, then 250 and
    // 100, must also encode to identical bytes, which shows that the clamped value is the one
    // used.
    NodeHolder q0{create_jpeg_encoder_node({w, h, 0})};
    NodeHolder q1{create_jpeg_encoder_node({w, h, 1})};
    NodeHolder q250{create_jpeg_encoder_node({w, h, 250})};
    NodeHolder q100{create_jpeg_encoder_node({w, h, 100})};
    EXPECT_EQ(static_cast<JpegEncoderContext*>(q0.node->context)->quality, 1u);
    EXPECT_EQ(static_cast<JpegEncoderContext*>(q250.node->context)->quality, 100u);
    const VideoFrame* a = run(q0.node, in.f);
    const VideoFrame* b = run(q1.node, in.f);
    // The sizes must match first, since memcmp reads the length of a from both buffers.
    ASSERT_EQ(a->data_size[0], b->data_size[0]);
    EXPECT_EQ(0, std::memcmp(a->planes[0], b->planes[0], a->data_size[0]));
    a = run(q250.node, in.f);
    b = run(q100.node, in.f);
    ASSERT_EQ(a->data_size[0], b->data_size[0]);
    EXPECT_EQ(0, std::memcmp(a->planes[0], b->planes[0], a->data_size[0]));
}

TEST(JpegEncoder, InputChecks)
{
    NodeHolder n{create_jpeg_encoder_node({64, 48, 80})};
    FrameHolder bgr;
    video_frame_alloc_planes(bgr.f, 64, 48, PixFmt_PackedBGR8, 1);
    try {
        run(n.node, bgr.f);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Encode Jpeg : unsupported pix fmt");
    }
    // A frame smaller than the encoder's size would be read past its end.
    FrameHolder small;
    video_frame_alloc_planes(small.f, 32, 48, PixFmt_PackedRGBX8, 0);
    EXPECT_THROW(run(n.node, small.f), std::runtime_error);
    FrameHolder shorter;
    video_frame_alloc_planes(shorter.f, 64, 40, PixFmt_PackedRGBX8, 0);
    EXPECT_THROW(run(n.node, shorter.f), std::runtime_error);
    // Alpha is ignored: RGBA and RGBX with the same colours encode alike.
    FrameHolder rgba, rgbx;
    // Both calls draw the same colours from the fixed seed. The loop then zeroes the fourth byte
    // of one frame while the other keeps random alpha, so only that byte differs.
    photo(rgba.f, 64, 48, PixFmt_PackedRGBA8);
    photo(rgbx.f, 64, 48, PixFmt_PackedRGBX8);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            rgbx.f->planes[0][y * rgbx.f->linesize[0] + 4 * x + 3] = 0;
    const VideoFrame* a = run(n.node, rgba.f);
    const std::vector<uint8_t> first(a->planes[0], a->planes[0] + a->data_size[0]);
    NodeHolder m{create_jpeg_encoder_node({64, 48, 80})};
    const VideoFrame* b = run(m.node, rgbx.f);
    ASSERT_EQ(first.size(), b->data_size[0]);
    EXPECT_EQ(0, std::memcmp(first.data(), b->planes[0], first.size()));
}
