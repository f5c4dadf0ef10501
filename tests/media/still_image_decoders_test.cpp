/*
 * Runs the PNG, JPEG and TIFF decoder nodes on whole files held in memory and compares the pixels
 * with FFmpeg or with values computed from the samples. A FileFrame lends the file bytes to a
 * node, run_node processes them, and packed_pixels strips the row padding for comparison. Failures
 * arrive as exceptions whose text run_error returns, while warnings stay in the node's error_text
 * and leave the picture usable. Later tests check that sizes, headers and file lengths that cannot
 * be right are refused before much memory is spent.
 */
#include "media/still_image_decoders.h"

#include "media/video_frame.h"
#include "platform/memory.h"
#include "tests/media/image_fixtures.h"

#include <gtest/gtest.h>

#include "tests/bounded_run.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace imgfix;

// Lets unique_ptr release nodes through filter_node_free, so a node is freed when a test throws or
// an ASSERT returns early.
struct NodeDeleter {
    void operator()(FilterNode* n) const { filter_node_free(n); }
};
using NodePtr = std::unique_ptr<FilterNode, NodeDeleter>;

// Runs a node on a file held in memory, as the image-sequence demuxer hands it.
struct FileFrame {
    Bytes bytes;
    VideoFrame frame{};
    VideoFrame* input = &frame;

    FileFrame(Bytes data, uint32_t kind, uint32_t frame_number = 7)
        : bytes(std::move(data))
    {
        // Initialise first, then set the fields that describe the file: the size and allocation
        // are both the file's length, and the frame is marked as a view because the vector owns
        // the storage.
        video_frame_init(&frame);
        frame.planes[0] = bytes.data();
        frame.data_size[0] = uint32_t(bytes.size());
        frame.alloc_size[0] = uint32_t(bytes.size());
        frame.data_kind = kind;
        frame.frame_number = frame_number;
        frame.is_view = 1;
    }
};

void run_node(FilterNode* node, FileFrame& in)
{
    // The node keeps this pointer in inputs[0] after the call. Running it again needs a fresh
    // input first, as the earlier FileFrame may be gone.
    node->inputs[0] = in.input;
    node->process(node);
}

// Packed pixels of the output frame without row padding.
Bytes packed_pixels(const VideoFrame* f, uint32_t bytes_per_pixel)
{
    Bytes out;
    const size_t row = size_t(f->width) * bytes_per_pixel;
    for (uint32_t y = 0; y < f->height; ++y) {
        // The offset is widened to 64 bits before multiplying by the row stride, so it cannot
        // overflow on tall frames.
        const uint8_t* p = f->planes[0] + int64_t(y) * f->linesize[0];
        out.insert(out.end(), p, p + row);
    }
    return out;
}

// An empty result means that body finished without throwing, so tables use "" for the cases that
// must succeed. Only exceptions derived from std::exception are caught.
std::string run_error(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct Diff {
    int max = 0;
    double mean = 0;
};

// Returns the largest and the mean absolute byte difference. Empty input or a size mismatch sets
// max to 1 << 20, far above the 255 that bytes can reach, but leaves mean at 0. Callers therefore
// have to check max and not the mean alone.
Diff compare(const Bytes& a, const Bytes& b)
{
    Diff d;
    if (a.size() != b.size() || a.empty()) {
        d.max = 1 << 20;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int v = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, v);
        sum += v;
    }
    d.mean = sum / double(a.size());
    return d;
}

// ---------------------------------------------------------------------------
// PNG

Bytes grey_ramp(uint32_t w, uint32_t h, int bits)
{
    // Packed samples of `bits` bits, MSB first, each row padded to a byte.
    const uint32_t per_byte = 8 / bits;
    // Rounds the row up to whole bytes. For 33 samples of 2 bits there are 4 per byte, giving (33
    // + 3) / 4 = 9 bytes.
    const uint32_t row = (w + per_byte - 1) / per_byte;
    Bytes b(size_t(row) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = (x + y) % (1u << bits);
            // The first sample in a byte takes the highest bits. At 2 bits the shifts are 6, 4, 2
            // and 0 for x % 4 = 0 to 3; OR-ing works because the buffer starts zeroed.
            b[y * row + x / per_byte] |= uint8_t(v << (8 - bits * (1 + x % per_byte)));
        }
    return b;
}

// Sixteen palette entries, of which the first twelve carry alpha from 0 to 220 in steps of 20.
// Entries beyond the end of the alpha list are opaque in PNG, so one picture mixes transparent,
// partial and opaque pixels.
PngSpec palette_with_trns(uint32_t w, uint32_t h)
{
    PngSpec s;
    s.width = w;
    s.height = h;
    s.colour_type = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 16; ++i)
        s.palette.push_back(png_color{uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 5)});
    for (int i = 0; i < 12; ++i) // the last 4 entries stay opaque
        s.trns_alpha.push_back(uint8_t(i * 20));
    s.pixels.resize(size_t(w) * h);
    // The remainder keeps each index inside the 16 entries. As 7 is odd, 16 neighbouring pixels of
    // a row use all of them, and i / w shifts the pattern on each row.
    for (uint32_t i = 0; i < w * h; ++i)
        s.pixels[i] = uint8_t((i * 7 + i / w) % 16);
    return s;
}

// An RGB picture whose transparency comes from a key colour and not from an alpha channel.
// Decoding to RGBA must turn pixels equal to (10, 20, 30) transparent and leave the others opaque.
PngSpec rgb_with_colour_key(uint32_t w, uint32_t h)
{
    PngSpec s;
    s.width = w;
    s.height = h;
    s.colour_type = PNG_COLOR_TYPE_RGB;
    s.pixels = noise(size_t(w) * h * 3, 5);
    for (uint32_t i = 0; i < w * h; i += 3) { // every third pixel is the key colour
        s.pixels[i * 3] = 10;
        s.pixels[i * 3 + 1] = 20;
        s.pixels[i * 3 + 2] = 30;
    }
    s.has_trns_colour = true;
    s.trns_colour.red = 10;
    s.trns_colour.green = 20;
    s.trns_colour.blue = 30;
    return s;
}

// The grey counterpart of the colour key. Noise may hit 77 by chance as well; those pixels also
// become transparent, and the comparison with FFmpeg covers them.
PngSpec grey_with_key(uint32_t w, uint32_t h)
{
    PngSpec s;
    s.width = w;
    s.height = h;
    s.colour_type = PNG_COLOR_TYPE_GRAY;
    s.pixels = noise(size_t(w) * h, 9);
    for (uint32_t i = 0; i < w * h; i += 4)
        s.pixels[i] = 77;
    s.has_trns_colour = true;
    s.trns_colour.gray = 77;
    return s;
}

// Interlacing spreads each row over several passes, so a decoder that handled the file as a single
// pass would return wrong rows. Noise makes a misplaced pixel visible.
PngSpec interlaced_rgba(uint32_t w, uint32_t h)
{
    PngSpec s;
    s.width = w;
    s.height = h;
    s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.interlaced = true;
    s.pixels = noise(size_t(w) * h * 4, 21);
    return s;
}

TEST(PngDecoderNode, MatchesFFmpegDecode)
{
    const fs::path dir = tmp_dir("still_png");
    constexpr uint32_t W = 67, H = 45; // odd sizes: rows are padded in the output frame
    // One file and the node settings for it. alpha_expected does not choose the output format; it
    // decides whether the alpha found in the file, or its absence, produces a warning. ff_fmt is
    // the matching FFmpeg layout and warning the exact error_text.
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        int32_t out_fmt;
        uint8_t alpha_expected;
        const char* ff_fmt;
        const char* warning;
    };
    // RGBX outputs are compared with FFmpeg's RGBA too, so the filler must equal opaque alpha: 255
    // at 8 bits, 65535 at 16. Palette transparency with alpha_expected 0 gives no warning, whereas
    // a grey key with the same setting does.
    const Case cases[] = {
        {"rgb24.png", [](const fs::path& p) { return ffmpeg_image(p, W, H, "rgb24"); }, PixFmt_PackedRGBX8, 0,
         "rgba", ""},
        {"rgba.png", [](const fs::path& p) { return ffmpeg_image(p, W, H, "rgba"); }, PixFmt_PackedRGBA8, 1, "rgba",
         ""},
        {"rgba_unexpected.png", [](const fs::path& p) { return ffmpeg_image(p, W, H, "rgba"); }, PixFmt_PackedRGBA8,
         0, "rgba", "Alpha channel mismatch (Alpha found)"},
        {"rgb48.png", [](const fs::path& p) { return ffmpeg_image(p, W, H, "rgb48be"); }, PixFmt_PackedRGBX16LE, 0,
         "rgba64le", ""},
        {"rgba64.png", [](const fs::path& p) { return ffmpeg_image(p, W, H, "rgba64be"); }, PixFmt_PackedRGBA16LE, 1,
         "rgba64le", ""},
        {"gray.png", [](const fs::path& p) { return ffmpeg_image(p, W, H, "gray"); }, PixFmt_PackedRGBX8, 1, "rgba",
         "Alpha channel mismatch (No alpha found)"},
        {"gray16.png", [](const fs::path& p) { return ffmpeg_image(p, W, H, "gray16be"); }, PixFmt_PackedRGBX16LE, 0,
         "rgba64le", ""},
        {"palette_trns.png", [](const fs::path& p) { return write_png(p, palette_with_trns(W, H)); },
         PixFmt_PackedRGBA8, 0, "rgba", ""},
        {"rgb_key.png", [](const fs::path& p) { return write_png(p, rgb_with_colour_key(W, H)); },
         PixFmt_PackedRGBA8, 1, "rgba", ""},
        {"grey_key.png", [](const fs::path& p) { return write_png(p, grey_with_key(W, H)); }, PixFmt_PackedRGBA8, 0,
         "rgba", "Alpha channel mismatch (Alpha found)"},
        {"adam7.png", [](const fs::path& p) { return write_png(p, interlaced_rgba(W, H)); }, PixFmt_PackedRGBA8, 1,
         "rgba", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(c.make(file));
        const Bytes expected = ffmpeg_decode(file, c.ff_fmt);
        ASSERT_FALSE(expected.empty());

        NodePtr node(create_png_decoder_node({W, H, c.out_fmt, c.alpha_expected}));
        FileFrame in(read_file(file), VideoFramePngData, 42);
        run_node(node.get(), in);
        const VideoFrame* out = node->output;
        EXPECT_EQ(out->flags, 0u);
        EXPECT_EQ(out->frame_number, 42u);
        EXPECT_EQ(out->pix_fmt, uint32_t(c.out_fmt));
        // Rows start at multiples of 64 bytes. A width of 67 at 4 bytes needs 268, so padding is
        // present and packed_pixels has to skip it.
        EXPECT_EQ(out->linesize[0] % 64, 0);
        const uint32_t bpp = c.out_fmt == PixFmt_PackedRGBA16LE || c.out_fmt == PixFmt_PackedRGBX16LE ? 8 : 4;
        EXPECT_EQ(packed_pixels(out, bpp), expected);
        // A mismatch between expected and found alpha is only a warning: the call above returned
        // normally and the pixels were already found correct.
        EXPECT_STREQ(node->error_text, c.warning);
    }
}

TEST(PngDecoderNode, DepthConversions)
{
    const fs::path dir = tmp_dir("still_png");
    constexpr uint32_t W = 33, H = 9;

    // 16-bit file into an 8-bit frame: high bytes, filler 0xFF.
    const fs::path rgb48 = dir / "depth_rgb48.png";
    ASSERT_TRUE(ffmpeg_image(rgb48, W, H, "rgb48be"));
    const Bytes wide = ffmpeg_decode(rgb48, "rgba64le");
    NodePtr n8(create_png_decoder_node({W, H, PixFmt_PackedRGBX8, 0}));
    FileFrame in48(read_file(rgb48), VideoFramePngData);
    run_node(n8.get(), in48);
    const Bytes narrow = packed_pixels(n8->output, 4);
    // Each 8-bit output byte corresponds to one 16-bit sample, hence twice the size. In
    // little-endian data the high byte is at 2 * i + 1, so a sample of 0x12FF must become 0x12,
    // cut and not rounded.
    ASSERT_EQ(narrow.size() * 2, wide.size());
    for (size_t i = 0; i < narrow.size(); ++i)
        ASSERT_EQ(narrow[i], wide[2 * i + 1]) << i;

    // 2-bit grey: values 0..3 become 0, 85, 170, 255 in R, G and B.
    PngSpec grey;
    grey.width = W;
    grey.height = H;
    grey.colour_type = PNG_COLOR_TYPE_GRAY;
    grey.bit_depth = 2;
    grey.pixels = grey_ramp(W, H, 2);
    const fs::path g2 = dir / "grey2.png";
    ASSERT_TRUE(write_png(g2, grey));
    NodePtr ng(create_png_decoder_node({W, H, PixFmt_PackedRGBX8, 0}));
    FileFrame ing(read_file(g2), VideoFramePngData);
    run_node(ng.get(), ing);
    const Bytes px = packed_pixels(ng->output, 4);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            // The same (x + y) % 4 ramp that grey_ramp packed. Multiplying by 85 stretches 0..3
            // over 0..255, since 3 x 85 = 255.
            const uint8_t v = uint8_t(((x + y) % 4) * 85);
            const uint8_t* p = &px[(size_t(y) * W + x) * 4];
            ASSERT_EQ(p[0], v);
            ASSERT_EQ(p[1], v);
            ASSERT_EQ(p[2], v);
            ASSERT_EQ(p[3], 255);
        }

    // 8-bit file into a 16-bit frame: v * 257 and filler 0xFFFF.
    NodePtr n16(create_png_decoder_node({W, H, PixFmt_PackedRGBX16LE, 0}));
    FileFrame ing16(read_file(g2), VideoFramePngData);
    run_node(n16.get(), ing16);
    const Bytes px16 = packed_pixels(n16->output, 8);
    for (size_t i = 0; i < px.size(); ++i) {
        // Joins two little-endian bytes into a sample. The 2-bit file is widened all the way:
        // value 1 is 85 at 8 bits and 85 x 257 = 21845 at 16. The filler follows the same rule,
        // 255 x 257 = 65535.
        const uint16_t v = uint16_t(px16[2 * i] | (px16[2 * i + 1] << 8));
        ASSERT_EQ(v, px[i] * 257) << i;
    }
}

TEST(PngDecoderNode, RefusesBadInput)
{
    const fs::path dir = tmp_dir("still_png");
    const fs::path good = dir / "errors.png";
    ASSERT_TRUE(ffmpeg_image(good, 16, 8, "rgb24"));
    const Bytes file = read_file(good);
    Bytes not_png = file;
    // Byte 1 is the P of the PNG signature, so the file keeps its length and fails on the
    // signature alone.
    not_png[1] = 'X';
    const Bytes truncated(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));

    struct Case {
        const char* name;
        Bytes data;
        uint32_t width;
        const char* error;
        uint32_t flags;
    };
    // The first three cases damage the file and must set the corrupt flag. The last leaves it
    // intact but asks for 17 columns where it has 16, which sets the resolution flag instead.
    const Case cases[] = {
        {"seven bytes", Bytes(file.begin(), file.begin() + 7), 16, "Failed to read png (Invalid filesize (< 8))",
         FrameError_Corrupt},
        {"signature", not_png, 16, "Failed to read png (Not a png file)", FrameError_Corrupt},
        {"truncated", truncated, 16, "Error reading png file", FrameError_Corrupt},
        {"size", file, 17, "Fail to decode png image (Resolution mismatch)", FrameError_InvalidResolution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodePtr node(create_png_decoder_node({c.width, 8, PixFmt_PackedRGBA8, 0}));
        FileFrame in(c.data, VideoFramePngData);
        EXPECT_EQ(run_error([&] { run_node(node.get(), in); }), c.error);
        EXPECT_EQ(node->output->flags, c.flags);
        // The node stays usable after a failure.
        FileFrame again(file, VideoFramePngData);
        // The 17-column node is left out because it would rightly refuse this 16-column file as
        // well.
        if (c.width == 16) {
            EXPECT_EQ(run_error([&] { run_node(node.get(), again); }), "");
        }
    }
}

TEST(StillImageDecoderNodes, ConstructionAndInputChecks)
{
    // Zero sizes and unsupported output formats are refused at creation, before a node exists. The
    // TIFF node writes 8-bit output only, so the 16-bit format that the PNG node accepts is an
    // error for it.
    EXPECT_EQ(run_error([] { create_png_decoder_node({0, 4, PixFmt_PackedRGBA8, 0}); }),
              "Invalid decoding resolution");
    EXPECT_EQ(run_error([] { create_png_decoder_node({4, 4, PixFmt_PackedRGB8, 0}); }), "Invalid out pix fmt");
    EXPECT_EQ(run_error([] { create_tiff_decoder_node({4, 4, PixFmt_PackedRGBA16LE, 0}); }), "Invalid out pix fmt");
    EXPECT_EQ(run_error([] { create_tiff_decoder_node({4, 0, PixFmt_PackedRGBA8, 0}); }),
              "Invalid decoding resolution");
    EXPECT_EQ(run_error([] { create_jpeg_decoder_node({0, 4}); }), "Invalid decoding resolution");

    NodePtr jpeg(create_jpeg_decoder_node({4, 4}));
    NodePtr png(create_png_decoder_node({4, 4, PixFmt_PackedRGBA8, 0}));
    NodePtr tiff(create_tiff_decoder_node({4, 4, PixFmt_PackedRGBA8, 0}));
    EXPECT_EQ(jpeg->kind, FilterKind_JpegDecoder);
    EXPECT_EQ(png->kind, FilterKind_PngDecoder);
    EXPECT_EQ(tiff->kind, FilterKind_TiffDecoder);
    // Four pixels of 4 bytes, with no padding, unlike the 64-byte row alignment checked for the
    // PNG node.
    EXPECT_EQ(tiff->output->linesize[0], 16); // contiguous rows for libtiff's raster
    for (FilterNode* n : {jpeg.get(), png.get(), tiff.get()}) {
        // No input has been set yet, so process must refuse the null entry. The next check then
        // supplies data of a kind that none of the three nodes decodes.
        EXPECT_EQ(run_error([&] { n->process(n); }), "Invalid inputs");
        FileFrame wrong(Bytes(16, 0), VideoFrameHapData);
        EXPECT_EQ(run_error([&] { run_node(n, wrong); }), "Invalid data descriptor");
    }
}

TEST(StillImageDecoderNodes, PicturesBeyondTheLimitsAreRefusedBeforeDecoding)
{
    // A 130 KB 1-bit PNG of 32767 x 32767 once decoded fully: 4.2 GB and
    // 15 s. No node is built for such a size, and a node of the probed size
    // refuses the bomb from its header.
    const std::string too_large = picture_size_text(32767, 32767);
    // Both limits are crossed separately. 16385 x 16384 is 16384 pixels above the maximum of
    // 268435456 with sides well in range, while 65536 x 1 is a tiny picture with one side too
    // long.
    struct Case {
        const char* name;
        uint32_t width, height;
    } cases[] = {{"pixels", 32767, 32767}, {"one pixel over", 16385, 16384}, {"side", 65536, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = picture_size_text(c.width, c.height);
        EXPECT_EQ(run_error([&] { create_png_decoder_node({c.width, c.height, PixFmt_PackedRGBA8, 0}); }), text);
        EXPECT_EQ(run_error([&] { create_jpeg_decoder_node({c.width, c.height}); }), text);
        EXPECT_EQ(run_error([&] { create_tiff_decoder_node({c.width, c.height, PixFmt_PackedRGBA8, 0}); }), text);
    }
    // Pins the literal wording once. The loop compares against picture_size_text itself and would
    // not notice a change in that function.
    EXPECT_EQ(too_large, "Picture too large : 32767 x 32767 pixels (at most 268435456 pixels, 65535 per side)");

    const Bytes bomb = png_bomb(32767, 32767);
    // The node is created for 64 x 64, so the limits do not stop it; the mismatch with the file's
    // header must. "decoded" is returned only if nothing throws, and added_kib shows whether the
    // large picture was allocated on the way.
    const testsupport::BoundedRun r = testsupport::run_bounded([&] {
        NodePtr node(create_png_decoder_node({64, 64, PixFmt_PackedRGBA8, 0}));
        FileFrame in(bomb, VideoFramePngData);
        run_node(node.get(), in);
        return std::string("decoded");
    });
    std::printf("png bomb (%zu bytes): %s\n", bomb.size(), testsupport::describe(r).c_str());
    EXPECT_TRUE(r.finished && r.threw) << testsupport::describe(r);
    EXPECT_EQ(r.text, "Fail to decode png image (Resolution mismatch)");
    EXPECT_LT(r.added_kib, testsupport::kHostileInputMemoryKib);
}

// ---------------------------------------------------------------------------
// JPEG

TEST(JpegDecoderNode, CloseToFFmpegDecode)
{
    const fs::path dir = tmp_dir("still_jpeg");
    constexpr uint32_t W = 80, H = 48;
    // mean and max are the error allowed against FFmpeg. Both sides decode the same file, so
    // encoding loss cancels out and only decoder differences remain; 4:2:0 gets the widest margins
    // because its chroma has to be upsampled.
    struct Case {
        const char* name;
        const char* pix_fmt;
        double mean;
        int max;
    };
    const Case cases[] = {
        {"yuv444.jpg", "yuvj444p", 1.0, 12},
        {"yuv420.jpg", "yuvj420p", 3.0, 60},
        {"gray.jpg", "gray", 1.0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        // Softened: chroma upsampling differs between decoders at hard edges.
        ASSERT_TRUE(ffmpeg_image(file, W, H, c.pix_fmt, "-q:v 2", "gblur=sigma=1.5"));
        const Bytes expected = ffmpeg_decode(file, "rgba");
        NodePtr node(create_jpeg_decoder_node({W, H}));
        FileFrame in(read_file(file), VideoFrameJpegData, 3);
        run_node(node.get(), in);
        EXPECT_EQ(node->output->pix_fmt, uint32_t(PixFmt_PackedRGBX8));
        EXPECT_EQ(node->output->frame_number, 3u);
        EXPECT_STREQ(node->error_text, "");
        Bytes got = packed_pixels(node->output, 4);
        // FFmpeg's RGBA has opaque alpha here, so the filler is overwritten to keep it out of both
        // figures.
        for (size_t i = 3; i < got.size(); i += 4)
            got[i] = 255; // X carries no meaning
        const Diff d = compare(got, expected);
        EXPECT_LE(d.mean, c.mean);
        EXPECT_LE(d.max, c.max);
        std::printf("%s: mean %.3f max %d\n", c.name, d.mean, d.max);
    }
}

TEST(JpegDecoderNode, CmykBecomesRgb)
{
    const fs::path dir = tmp_dir("still_jpeg");
    constexpr uint32_t W = 32, H = 16;
    // Inverted CMYK as photo applications store it: 255 is no ink.
    Bytes cmyk(size_t(W) * H * 4);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            // Smooth gradients keep the JPEG loss small. The extremes are 255 - 31 x 6 = 69, 255 -
            // 15 x 10 = 105, 128 + 31 x 2 = 190 and 255 - 46 x 2 = 163, so no channel wraps.
            uint8_t* p = &cmyk[(size_t(y) * W + x) * 4];
            p[0] = uint8_t(255 - x * 6);
            p[1] = uint8_t(255 - y * 10);
            p[2] = uint8_t(128 + x * 2);
            p[3] = uint8_t(255 - (x + y) * 2);
        }
    const fs::path file = dir / "cmyk.jpg";
    ASSERT_TRUE(write_cmyk_jpeg(file, W, H, cmyk));

    NodePtr node(create_jpeg_decoder_node({W, H}));
    FileFrame in(read_file(file), VideoFrameJpegData);
    run_node(node.get(), in);
    EXPECT_STREQ(node->error_text, "CMYK file. Colors can be inaccurate");
    EXPECT_EQ(node->output->pix_fmt, uint32_t(PixFmt_PackedRGBX8));
    const Bytes got = packed_pixels(node->output, 4);

    // Against the colours the samples stand for...
    Bytes ideal(got.size());
    for (size_t i = 0; i < ideal.size(); i += 4) {
        // With 255 meaning no ink, a colour is its sample scaled by black, rounded to nearest. At
        // x = 10, y = 0 the samples are 195 and 235, giving (195 x 235 + 127) / 255 = 180.
        for (int c = 0; c < 3; ++c)
            ideal[i + c] = uint8_t((cmyk[i + c] * cmyk[i + 3] + 127) / 255);
        // Unlike the test above, the node's own fourth byte takes part here, so it has to lie
        // within 12 of 255.
        ideal[i + 3] = 255;
    }
    const Diff d = compare(got, ideal);
    EXPECT_LE(d.mean, 1.5);
    EXPECT_LE(d.max, 12);

    // ...and against FFmpeg's reading of the same file.
    const Bytes ff = ffmpeg_decode(file, "rgba");
    // This comparison is skipped when FFmpeg returns no samples; the check against the computed
    // colours has already run.
    if (!ff.empty()) {
        const Diff f = compare(got, ff);
        EXPECT_LE(f.mean, 2.0);
        EXPECT_LE(f.max, 16);
    }
}

TEST(JpegDecoderNode, RefusesBadInput)
{
    const fs::path dir = tmp_dir("still_jpeg");
    const fs::path file = dir / "errors.jpg";
    ASSERT_TRUE(ffmpeg_image(file, 64, 32, "yuvj420p"));
    const Bytes good = read_file(file);
    Bytes bad_data = good;
    // Keep the headers, ruin the entropy-coded data.
    for (size_t i = bad_data.size() / 2; i + 2 < bad_data.size(); ++i)
        bad_data[i] = 0xFF;

    struct Case {
        const char* name;
        Bytes data;
        uint32_t width;
        const char* error;
        uint32_t flags;
    };
    // Noise fails at the header, the intact 64-column file fails against a 65-column node, and the
    // damaged file passes its header before failing in the data. The middle case reports a
    // resolution error and not corruption.
    const Case cases[] = {
        {"garbage", noise(300, 1), 64, "Fail to decode jpeg image (Not a valid jpeg file, corrupt header)",
         FrameError_Corrupt},
        {"size", good, 65, "Fail to decode jpeg image (Resolution mismatch)", FrameError_InvalidResolution},
        {"data", bad_data, 64, "Fail to decode jpeg image (Corrupt data)", FrameError_Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodePtr node(create_jpeg_decoder_node({c.width, 32}));
        FileFrame in(c.data, VideoFrameJpegData);
        EXPECT_EQ(run_error([&] { run_node(node.get(), in); }), c.error);
        EXPECT_EQ(node->output->flags, c.flags);
    }
}

// ---------------------------------------------------------------------------
// TIFF

TEST(TiffDecoderNode, MatchesFFmpegDecode)
{
    const fs::path dir = tmp_dir("still_tiff");
    constexpr uint32_t W = 61, H = 37;
    struct Case {
        const char* name;
        const char* pix_fmt;
        int32_t out_fmt;
        uint8_t alpha_expected;
        const char* warning;
    };
    // ffmpeg writes RGBA as unassociated (straight) alpha, whose colour the
    // node keeps as stored, 16-bit samples reduced to 8 as (v + 128) / 257.
    const Case cases[] = {
        {"rgb24.tif", "rgb24", PixFmt_PackedRGBX8, 0, ""},
        {"gray.tif", "gray", PixFmt_PackedRGBX8, 1, "Alpha channel mismatch (No alpha found)"},
        {"rgba.tif", "rgba", PixFmt_PackedRGBA8, 1, ""},
        {"rgba64.tif", "rgba64le", PixFmt_PackedRGBA8, 1, ""},
        {"rgba_unexpected.tif", "rgba", PixFmt_PackedRGBA8, 0, "Alpha channel mismatch (Alpha found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(ffmpeg_image(file, W, H, c.pix_fmt));
        Bytes expected = ffmpeg_decode(file, "rgba");
        // FFmpeg's own reduction from 16 to 8 bits need not round as the node does, so the
        // expected bytes are recomputed from the wide samples. (v + 128) / 257 undoes v * 257 with
        // rounding: 128 gives 0, 129 gives 1 and 65535 gives 255.
        if (std::string(c.pix_fmt) == "rgba64le") {
            const Bytes wide = ffmpeg_decode(file, "rgba64le");
            ASSERT_EQ(wide.size(), size_t(W) * H * 8);
            for (size_t i = 0; i < expected.size(); ++i)
                expected[i] = uint8_t((uint32_t(wide[2 * i] | wide[2 * i + 1] << 8) + 128) / 257);
        }
        ASSERT_EQ(expected.size(), size_t(W) * H * 4);
        NodePtr node(create_tiff_decoder_node({W, H, c.out_fmt, c.alpha_expected}));
        FileFrame in(read_file(file), VideoFrameTiffData, 11);
        run_node(node.get(), in);
        EXPECT_EQ(node->output->frame_number, 11u);
        EXPECT_EQ(packed_pixels(node->output, 4), expected);
        EXPECT_STREQ(node->error_text, c.warning);
    }
}

TEST(TiffDecoderNode, SampleLayouts)
{
    const fs::path dir = tmp_dir("still_tiff");
    constexpr uint32_t W = 8, H = 4;
    // Builds a file description from the few fields that vary. The seed depends on sample count
    // and depth, so different layouts get different noise while a repeated layout gets the same.
    auto spec = [&](uint16_t samples, uint16_t bits, uint16_t photometric, std::vector<uint16_t> extra = {},
                    uint16_t format = SAMPLEFORMAT_UINT) {
        TiffSpec s;
        s.width = W;
        s.height = H;
        s.samples = samples;
        s.bits = bits;
        s.photometric = photometric;
        s.extra = std::move(extra);
        s.sample_format = format;
        // Rows are rounded up to whole bytes before multiplying by the height. Three 12-bit
        // samples over 8 columns take 288 bits, or 36 bytes a row and 144 in all.
        s.pixels = noise((size_t(W) * samples * bits + 7) / 8 * H, samples * 100 + bits);
        return s;
    };
    struct Case {
        const char* name;
        TiffSpec spec;
        const char* error;
        const char* warning;
    };
    // The first five layouts must be refused, each with its own reason; 32-bit float is reported
    // as float and not as a depth problem. An extra sample after the alpha is accepted without a
    // warning, and 8-bit CMYK is decoded with one.
    const Case cases[] = {
        {"grey_alpha.tif", spec(2, 8, PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA}), "Unsupported tiff channels",
         ""},
        {"bits12.tif", spec(3, 12, PHOTOMETRIC_RGB), "Unsupported tiff bitdepth", ""},
        {"float.tif", spec(3, 32, PHOTOMETRIC_RGB, {}, SAMPLEFORMAT_IEEEFP), "Unsupported tiff float", ""},
        {"cmyka.tif", spec(5, 8, PHOTOMETRIC_SEPARATED, {EXTRASAMPLE_UNASSALPHA}), "Unsupported tiff CMYKA", ""},
        {"cmyk16.tif", spec(4, 16, PHOTOMETRIC_SEPARATED), "Unsupported tiff CMYK bitdepth", ""},
        {"rgb_two_extra.tif", spec(5, 8, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}), "", ""},
        {"cmyk.tif", spec(4, 8, PHOTOMETRIC_SEPARATED), "", "CMYK file. Colors can be inaccurate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(write_tiff(file, c.spec));
        NodePtr node(create_tiff_decoder_node({W, H, PixFmt_PackedRGBA8, 1}));
        FileFrame in(read_file(file), VideoFrameTiffData);
        EXPECT_EQ(run_error([&] { run_node(node.get(), in); }), c.error);
        // The warning matters only for layouts that decode, marked by an empty error.
        if (!*c.error) {
            EXPECT_STREQ(node->error_text, c.warning);
        }
    }

    // Alpha of every kind keeps the colour as stored: unassociated
    // (straight) and associated (premultiplied), samples contiguous or in
    // planes of their own, 8 or 16 bits (reduced as (v + 128) / 257).
    struct Alpha {
        const char* name;
        uint16_t bits;
        uint16_t extra;
        uint16_t planar;
    };
    const Alpha alphas[] = {
        {"straight", 8, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_CONTIG},
        {"straight 16", 16, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_CONTIG},
        {"straight planes", 8, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_SEPARATE},
        {"straight planes 16", 16, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_SEPARATE},
        {"associated", 8, EXTRASAMPLE_ASSOCALPHA, PLANARCONFIG_CONTIG},
    };
    for (const Alpha& a : alphas) {
        SCOPED_TRACE(a.name);
        TiffSpec s = spec(4, a.bits, PHOTOMETRIC_RGB, {a.extra});
        // Only the storage of the file changes. The expected pixels below are read interleaved
        // from s.pixels for separate planes too, so the description stays interleaved in both
        // arrangements.
        s.planar = a.planar;
        // Associated colour never exceeds its alpha.
        if (a.extra == EXTRASAMPLE_ASSOCALPHA)
            for (size_t i = 0; i < s.pixels.size(); i += 4)
                for (int k = 0; k < 3; ++k)
                    s.pixels[i + k] = std::min(s.pixels[i + k], s.pixels[i + 3]);
        const fs::path file = dir / (std::string(a.name) + ".tif");
        ASSERT_TRUE(write_tiff(file, s));
        NodePtr node(create_tiff_decoder_node({W, H, PixFmt_PackedRGBA8, 1}));
        FileFrame in(read_file(file), VideoFrameTiffData);
        run_node(node.get(), in);
        Bytes expected(size_t(W) * H * 4);
        for (size_t i = 0; i < expected.size(); ++i) {
            if (a.bits == 8) {
                expected[i] = s.pixels[i];
            } else {
                uint16_t v;
                // Copies the sample out of the byte vector in native byte order, avoiding a
                // misaligned or type-punned read.
                std::memcpy(&v, &s.pixels[2 * i], 2);
                expected[i] = uint8_t((uint32_t(v) + 128) / 257);
            }
        }
        EXPECT_EQ(packed_pixels(node->output, 4), expected);
    }

    // CMYK samples come out as colours (libtiff's ink rule).
    const TiffSpec cmyk = spec(4, 8, PHOTOMETRIC_SEPARATED);
    NodePtr node(create_tiff_decoder_node({W, H, PixFmt_PackedRGBX8, 0}));
    ASSERT_TRUE(write_tiff(dir / "cmyk_values.tif", cmyk));
    FileFrame in(read_file(dir / "cmyk_values.tif"), VideoFrameTiffData);
    run_node(node.get(), in);
    const Bytes got = packed_pixels(node->output, 4);
    for (size_t i = 0; i < got.size(); i += 4) {
        // Here 0 means no ink, the opposite of the inverted JPEG samples above. For C = 100 and K
        // = 55 the result is 200 x 155 / 255 = 121, truncated and not rounded.
        const uint32_t k = 255 - cmyk.pixels[i + 3];
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(got[i + c], uint8_t(k * (255 - cmyk.pixels[i + c]) / 255)) << i;
    }
}

TEST(TiffDecoderNode, RefusesBadInput)
{
    const fs::path dir = tmp_dir("still_tiff");
    const fs::path file = dir / "errors.tif";
    ASSERT_TRUE(ffmpeg_image(file, 16, 8, "rgb24"));
    const Bytes good = read_file(file);

    struct Case {
        const char* name;
        Bytes data;
        uint32_t width;
        const char* error;
    };
    const Case cases[] = {
        {"empty", Bytes(), 16, "Empty data"},
        {"garbage", noise(200, 3), 16, "Fail to decode tiff (Invalid file)"},
        {"size", good, 15, "Fail to decode tiff image (Resolution mismatch)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodePtr node(create_tiff_decoder_node({c.width, 8, PixFmt_PackedRGBA8, 0}));
        FileFrame in(c.data, VideoFrameTiffData);
        // An empty vector may return a null pointer. A non-null one makes sure that the zero
        // length is what gets refused.
        if (c.data.empty())
            in.frame.planes[0] = reinterpret_cast<uint8_t*>(&in); // any pointer: the length is 0
        EXPECT_EQ(run_error([&] { run_node(node.get(), in); }), c.error);
    }

    // A strip whose data does not decode (a black picture once) fails,
    // saying libtiff's reason, which libtiff no longer prints itself.
    struct Strip {
        const char* name;
        uint16_t compression;
    };
    for (const Strip& st : {Strip{"Deflate", COMPRESSION_ADOBE_DEFLATE}, Strip{"LZW", COMPRESSION_LZW}}) {
        SCOPED_TRACE(st.name);
        // The strip lies inside the file with its full 300 bytes, so its position and length are
        // sound; it is the noise that fails to decompress.
        const Bytes tiff = tiff_one_strip(16, 8, st.compression, kTiffOneStripData, 300, noise(300, 5));
        NodePtr node(create_tiff_decoder_node({16, 8, PixFmt_PackedRGBX8, 0}));
        FileFrame in(tiff, VideoFrameTiffData);
        // Captured around the run to show that the reason reaches the caller through the exception
        // and nothing is written to stderr.
        testing::internal::CaptureStderr();
        const std::string error = run_error([&] { run_node(node.get(), in); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const std::string head = "Fail to decode tiff 1 : ";
        // rfind with position 0 tests only the start of the string, making this a prefix check.
        // The size check after it requires some reason to follow the prefix.
        EXPECT_EQ(error.rfind(head, 0), 0u) << error;
        EXPECT_GT(error.size(), head.size()) << error;
    }
}

// Drives the in-memory file callbacks directly, in one continuing sequence: seeks, then reads, a
// write, and close. Each step relies on the position that the one before it left.
TEST(TiffMemSource, StaysInsideItsData)
{
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    EXPECT_EQ(run_error([&] { new_tiff_mem_source(data.data(), 0); }), "Empty data");
    // The source borrows the vector's memory and makes its own copy only when a write has to grow
    // it, so data must outlive it until then. It starts at position 0.
    TiffMemSource* s = new_tiff_mem_source(data.data(), data.size());
    EXPECT_EQ(s->capacity, 100);
    EXPECT_EQ(s->grow_step, 10240);
    const toff_t failed = static_cast<toff_t>(-1);
    // toff_t is unsigned, so a negative offset travels as a wrapped value and the seek must
    // recover its sign. Failure is the same all-ones value, (toff_t)-1.
    auto back = [](int64_t v) { return static_cast<toff_t>(v); };

    struct Seek {
        int64_t offset;
        int whence;
        toff_t result;
        const char* error;
    };
    // The entries form a chain. 40 is reached first, -41 would land before the start and fails,
    // and -40 from the unchanged position gives 0. Seeking to 100, just past the last byte, is
    // allowed, but 101 is not. The digit in the error tells which whence failed.
    const Seek seeks[] = {
        {40, SEEK_SET, 40, nullptr},   {-41, SEEK_CUR, failed, "Invalid seek 2"},
        {-40, SEEK_CUR, 0, nullptr},   {-1, SEEK_SET, failed, "Invalid seek 1"},
        {101, SEEK_SET, failed, "Invalid seek 1"}, {100, SEEK_SET, 100, nullptr},
        {1, SEEK_CUR, failed, "Invalid seek 2"},   {1, SEEK_END, failed, "Invalid seek 3"},
        {-101, SEEK_END, failed, "Invalid seek 3"}, {-10, SEEK_END, 90, nullptr},
    };
    for (const Seek& k : seeks) {
        SCOPED_TRACE(std::to_string(k.offset) + " whence " + std::to_string(k.whence));
        // Cleared before each seek, so a null error afterwards belongs to this seek and not to an
        // earlier one.
        s->error = nullptr;
        EXPECT_EQ(tiff_mem_seek(s, back(k.offset), k.whence), k.result);
        if (k.error)
            EXPECT_STREQ(s->error, k.error);
        else
            EXPECT_EQ(s->error, nullptr);
    }
    EXPECT_EQ(s->position, 90); // failed seeks left it alone

    uint8_t buf[32];
    // From 90 only 10 of the 32 requested bytes remain, so the read is short. The next one, at the
    // end, returns 0 and not an error.
    EXPECT_EQ(tiff_mem_read(s, buf, 32), 10);
    EXPECT_EQ(buf[0], 90);
    EXPECT_EQ(tiff_mem_read(s, buf, 32), 0);

    // A write past the end copies the borrowed bytes before growing.
    const uint8_t more[4] = {1, 2, 3, 4};
    // Four bytes written at position 100 bring the size to 104, and the new capacity adds one
    // grow_step of 10240 on top. The old bytes must survive the move to new storage, which index
    // 50 confirms.
    EXPECT_EQ(tiff_mem_write(s, const_cast<uint8_t*>(more), 4), 4);
    EXPECT_NE(s->data, data.data());
    EXPECT_EQ(s->size, 104);
    EXPECT_EQ(s->capacity, 104 + 10240);
    EXPECT_EQ(s->data[50], 50);
    EXPECT_EQ(s->data[103], 4);
    EXPECT_EQ(data.size(), 100u);
    EXPECT_EQ(tiff_mem_size(s), 104u);
    // Closing only rewinds the position. The source stays allocated and has to be released with
    // tiff_mem_source_free, which also accepts null.
    EXPECT_EQ(tiff_mem_close(s), 0);
    EXPECT_EQ(s->position, 0);
    tiff_mem_source_free(s);
    tiff_mem_source_free(nullptr);
}

} // namespace

// ---------------------------------------------------------------------------
// What a file can hold

namespace {

// A flat grey picture of `size` x `size` coded by TurboJPEG: about the least
// a real JPEG of that size holds.
Bytes flat_jpeg(uint32_t size, int subsampling, int flags)
{
    const Bytes grey(size_t(size) * size * 3, 0x80);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long length = 0;
    // The output pointer starts null, so TurboJPEG allocates the buffer and tjFree must release
    // it. A pitch of 0 means tightly packed rows.
    const int r = tjCompress2(tj, grey.data(), int(size), 0, int(size), TJPF_RGB, &out, &length, subsampling, 90,
                              flags);
    tjDestroy(tj);
    if (r != 0)
        return {};
    Bytes bytes(out, out + length);
    tjFree(out);
    return bytes;
}

// A TIFF of `size` x `size` written by libtiff with one strip: raw, or
// Deflate of a flat picture (about the least a real file of that size holds).
Bytes libtiff_file(const fs::path& path, uint32_t size, uint16_t compression)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, size);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, size);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // The deflate level is a tag of that codec, known to libtiff only once the compression has
    // been set, so it has to come after it.
    if (compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, 9);
    // One strip spans the whole height, so the file's image data is a single run of bytes.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, size);
    const Bytes row(size_t(size) * 3, 0x40);
    for (uint32_t y = 0; y < size; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(row.data()), y, 0);
    // Closing writes the directory and any buffered data, so the file is complete only from here
    // on and can be read back.
    TIFFClose(t);
    return read_file(path);
}

// Opens the bytes through the in-memory source and runs only the plausibility check, with no
// decoding. bytes is a parameter by value and lives until the end, as the source reads it in
// place.
void check_tiff_bytes(Bytes bytes)
{
    TiffMemSource* source = new_tiff_mem_source(bytes.data(), bytes.size());
    TIFF* tif = tiff_mem_open(source);
    if (!tif) {
        // libtiff gave no handle, so the source is the only thing to release here.
        tiff_mem_source_free(source);
        throw std::runtime_error("libtiff refused the file");
    }
    try {
        check_tiff_holds_picture(tif, bytes.size());
    } catch (...) {
        // The handle is closed before its source is freed, because TIFFClose still calls back into
        // the source. Rethrowing keeps the refusal text for the caller.
        TIFFClose(tif);
        tiff_mem_source_free(source);
        throw;
    }
    TIFFClose(tif);
    tiff_mem_source_free(source);
}

} // namespace

// A header whose claim its image data cannot bear out is refused with the
// numbers; real files pass, down to those coded at their codec's best (a
// 1-bit PNG of zeros at deflate's best ratio, flat JPEGs, a flat Deflate
// TIFF).
TEST(StillImageClaims, DataThatCannotHoldThePictureIsRefused)
{
    const fs::path dir = tmp_dir("still_claims");
    ASSERT_TRUE(ffmpeg_image(dir / "small.png", 16, 8, "rgb24"));
    ASSERT_TRUE(ffmpeg_image(dir / "small.jpg", 64, 64, "yuvj420p"));
    ASSERT_TRUE(ffmpeg_image(dir / "small.tif", 16, 8, "rgb24"));
    const Bytes png = read_file(dir / "small.png");
    const Bytes jpeg = read_file(dir / "small.jpg");
    const Bytes tiff = read_file(dir / "small.tif");
    const Bytes flat_tiff = libtiff_file(dir / "flat.tif", 2048, COMPRESSION_ADOBE_DEFLATE);
    const Bytes raw_tiff = libtiff_file(dir / "raw.tif", 64, COMPRESSION_NONE);
    using Check = void (*)(Bytes);
    const Check png_check = [](Bytes b) { check_png_holds_picture(b.data(), b.size()); };
    const Check jpeg_check = [](Bytes b) { check_jpeg_holds_picture(b.data(), b.size()); };
    const Check tiff_check = check_tiff_bytes;
    // refusal is compared as a prefix, so the table can leave out trailing numbers that depend on
    // the generated file, such as its actual length.
    struct Case {
        const char* name;
        Bytes file;
        Check check;
        std::string refusal; // how the thrown text begins; empty when the file passes
    };
    // Deflate shrinks data by at most about 1032 to 1. The picture needs 16384 x 16384 x 3 =
    // 805306368 bytes, and dividing by 1032 gives 780335. The 1-bit case has 33554432 bytes and so
    // needs 32513.
    const std::string png_short = "Image data too short : 16384 x 16384 pixels need at least 780335 bytes of PNG data";
    // Files that must pass sit beside the same kinds with a false claim. For the JPEG, 4:2:0
    // chroma of 8192 x 8192 makes 1048576 blocks, and at one bit each that is 131072 bytes. The
    // uncompressed 64 x 64 strip would need 64 x 64 x 3 = 12288 bytes but has 100.
    const Case cases[] = {
        {"png", png, png_check, ""},
        {"png of zeros at deflate's best", png_bomb(16384, 16384), png_check, ""},
        {"png claiming 16384 x 16384", claim_png_size(png, 16384, 16384), png_check, png_short},
        // The bits of half the picture for the whole of it.
        {"png of zeros claiming twice its height", claim_png_size(png_bomb(16384, 8192), 16384, 16384), png_check,
         "Image data too short : 16384 x 16384 pixels need at least 32513 bytes of PNG data"},
        {"jpeg", jpeg, jpeg_check, ""},
        {"flat jpeg", flat_jpeg(4096, TJSAMP_444, 0), jpeg_check, ""},
        {"flat grey progressive jpeg", flat_jpeg(4096, TJSAMP_GRAY, TJFLAG_PROGRESSIVE), jpeg_check, ""},
        {"flat 4:2:0 progressive jpeg", flat_jpeg(4096, TJSAMP_420, TJFLAG_PROGRESSIVE), jpeg_check, ""},
        // 4:2:0: the chroma planes have the fewest blocks, 1 Mi of them.
        {"jpeg claiming 16384 x 16384", claim_jpeg_size(jpeg, 16384, 16384), jpeg_check,
         "Image data too short : 16384 x 16384 pixels need at least 131072 bytes of JPEG scans, the file holds "},
        {"tiff", tiff, tiff_check, ""},
        {"raw tiff", raw_tiff, tiff_check, ""},
        {"flat deflate tiff", flat_tiff, tiff_check, ""},
        {"strip past the end", tiff_one_strip(16384, 16384, COMPRESSION_NONE, 1 << 20, 16384u * 16384u * 3u),
         tiff_check, "Image data outside the file : strip 0 of "},
        {"deflate strip claiming 16384 x 16384",
         tiff_one_strip(16384, 16384, COMPRESSION_ADOBE_DEFLATE, kTiffOneStripData, 100, Bytes(100, 0)), tiff_check,
         "Image data too short : 16384 x 16384 pixels need at least 780335 bytes of TIFF strips, the file holds 100"},
        // libtiff takes the strip for what the picture needs, past the end.
        {"raw strip cut short", tiff_one_strip(64, 64, COMPRESSION_NONE, kTiffOneStripData, 100, Bytes(100, 0)),
         tiff_check, "Image data outside the file : strip 0 of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The generators return empty bytes when they fail; without this check, a refusal of an
        // empty file could hide that.
        ASSERT_FALSE(c.file.empty());
        const std::string text = run_error([&] { c.check(c.file); });
        if (c.refusal.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_EQ(text.substr(0, c.refusal.size()), c.refusal) << text;
    }
}

// The nodes check the same before decoding: a frame of an image sequence
// claiming the picture of the first frame with the bytes of a thumbnail is
// refused at once, for no more memory than the node's unmapped frame.
TEST(StillImageClaims, NodesRefuseBeforeDecoding)
{
    const fs::path dir = tmp_dir("still_claims");
    ASSERT_TRUE(ffmpeg_image(dir / "small.png", 16, 8, "rgb24"));
    ASSERT_TRUE(ffmpeg_image(dir / "small.jpg", 64, 64, "yuvj420p"));
    // 16384 x 16384 is exactly the maximum of 268435456 pixels, so the nodes can be built and the
    // refusal has to come from the file's data.
    constexpr uint32_t kSide = 16384;
    struct Case {
        const char* name;
        Bytes file;
        uint32_t data_kind;
        FilterNode* (*make)();
        std::string refusal;
        uint32_t flags;
    };
    const Case cases[] = {
        {"png", claim_png_size(read_file(dir / "small.png"), kSide, kSide), VideoFramePngData,
         [] { return create_png_decoder_node({kSide, kSide, PixFmt_PackedRGBX8, 0}); },
         "Image data too short : 16384 x 16384 pixels need at least 780335 bytes of PNG data", FrameError_Corrupt},
        {"jpeg", claim_jpeg_size(read_file(dir / "small.jpg"), kSide, kSide), VideoFrameJpegData,
         [] { return create_jpeg_decoder_node({kSide, kSide}); },
         "Image data too short : 16384 x 16384 pixels need at least 131072 bytes of JPEG scans", FrameError_Corrupt},
        {"tiff", tiff_one_strip(kSide, kSide, COMPRESSION_NONE, 1 << 20, kSide * kSide * 3), VideoFrameTiffData,
         [] { return create_tiff_decoder_node({kSide, kSide, PixFmt_PackedRGBX8, 0}); },
         "Image data outside the file : strip 0 of ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body returns one string, so the error text and the output flags are joined with a
        // bar. run_error catches the exception inside, which means a refusal ends as a normal
        // return.
        const testsupport::BoundedRun r = testsupport::run_bounded([&] {
            NodePtr node;
            {
                // The gigabyte frame of the node costs address space only.
                platform::AllocationProbe unmapped;
                node.reset(c.make());
            }
            FileFrame in(c.file, c.data_kind);
            std::string text = run_error([&] { run_node(node.get(), in); });
            return text + "|" + std::to_string(node->output->flags);
        });
        ASSERT_TRUE(r.finished) << testsupport::describe(r);
        // Searches from the end, so the bar found is the separator in front of the flags even if
        // the message contained one.
        const size_t bar = r.text.rfind('|');
        ASSERT_NE(bar, std::string::npos) << r.text;
        EXPECT_EQ(r.text.substr(0, c.refusal.size()), c.refusal) << r.text;
        // The PNG and JPEG refusals mark the output as corrupt, while the TIFF one leaves the
        // flags at 0.
        EXPECT_EQ(r.text.substr(bar + 1), std::to_string(c.flags));
        // The allowance grows by the sanitizer's shadow memory for the node's frame, 16384 x 16384
        // x 4 bytes or 1 GiB.
        EXPECT_LT(r.added_kib,
                  testsupport::kHostileInputMemoryKib + testsupport::sanitizer_shadow_kib(uint64_t(kSide) * kSide * 4));
    }
}
