/*
 * Tests the codec nodes singly and then linked in filter graphs. The single-node tests give
 * settings and frames that must be refused and compare the exact exception text, often with the
 * log lines and the flags left on the output. The linked tests send a picture through texture
 * coding, HAP packing and back: textures must return byte for byte because the packing is
 * lossless, while pixels are held to error bounds because texture coding is not. A last group
 * decodes frames made by the ffmpeg tool and compares them with that tool's own decode. Stdout
 * capture is one per process, so a capture must be ended before the next one starts.
 */
#include "media/hap_codec_nodes.h"

#include "media/filter_graph.h"
#include "media/hap_frame.h"
#include "media/video_frame.h"
#include "tests/test_support.h"
#include "tests/ycocg_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Ends the capture that CaptureStdout began and returns its text. GoogleTest aborts if a second
// capture starts while one is open, which is why some tests call this and drop the result.
std::string captured()
{
    // Pushes out text still held in the C stdio buffer, so that it lands in this capture and not
    // in a later one.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Runs `f` and turns its outcome into a string that can be compared with EXPECT_EQ. Exceptions not
// derived from std::runtime_error pass through to GoogleTest and fail the test there.
template <typename F>
std::string message_of(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // A call that wrongly succeeds gives this text, so the failed comparison shows what happened.
    return "(no exception)";
}

// An owning 4-byte frame: smooth colour and alpha ramps on the left half,
// one flat colour on the right half.
VideoFrame* gradient_frame(uint32_t w, uint32_t h, PixFmt fmt = PixFmt_PackedRGBA8)
{
    VideoFrame* f = video_frame_alloc();
    video_frame_alloc_planes(f, w, h, fmt, 1);
    for (uint32_t y = 0; y < h; ++y) {
        // The row index is widened before the product, so the offset is computed in 64 bits
        // whatever the frame size.
        uint8_t* row = f->planes[0] + int64_t(y) * f->linesize[0];
        for (uint32_t x = 0; x < w; ++x) {
            // The flat half starts at w / 2. At width 128 that is x = 64, a block edge; at width
            // 130 it is x = 65, so the blocks covering x = 64 to 67 hold both ramp and flat
            // pixels, a harder case for the texture coder.
            if (x >= w / 2) {
                row[4 * x + 0] = 200;
                row[4 * x + 1] = 100;
                row[4 * x + 2] = 50;
                // The unused byte of RGBX is set to 0, not 255, so that a coder reading it as
                // alpha would give a transparent picture and be noticed.
                row[4 * x + 3] = fmt == PixFmt_PackedRGBX8 ? 0 : 255;
                continue;
            }
            // Red climbs to about half range before the flat part begins: at w = 128 the last ramp
            // column is 63 * 255 / 127 = 126. A width of 1 never gets here, since x = 0 already
            // counts as the flat half.
            row[4 * x + 0] = uint8_t(x * 255 / (w - 1));
            // Green spans the full 0 to 255 from top to bottom. The height must be at least 2, or
            // this divides by zero.
            row[4 * x + 1] = uint8_t(y * 255 / (h - 1));
            row[4 * x + 2] = uint8_t(128 + (x + y) % 64);
            // Alpha falls by 1 per column and 2 per row. In a 32 x 32 frame it goes from 255 at
            // the top left to 255 - (15 + 62) = 178 at the end of the ramp; it would wrap back to
            // 255 once x + 2y reached 256.
            row[4 * x + 3] = fmt == PixFmt_PackedRGBX8 ? 0 : uint8_t(255 - (x + 2 * y) % 256);
        }
    }
    return f;
}

// A HAP frame of the given bytes as a decoder input (a view of `bytes`).
VideoFrame hap_input(Bytes& bytes, uint32_t number = 0)
{
    // `bytes` must outlive the returned frame and must not be resized while the frame is in use,
    // as the frame points into its storage.
    VideoFrame f;
    video_frame_init(&f);
    video_frame_wrap_data(&f, bytes.data(), uint32_t(bytes.size()), VideoFrameHapData);
    f.frame_number = number;
    return f;
}

// Builds a HAP frame straight through the HAP library, without the encoder node, so that it can
// serve as decoder input or as a reference for the node's output. `textures` and `formats` must
// each have `count` entries, two at most, since the arrays below hold two. Both textures get the
// same compressor and chunk count.
Bytes encode_textures(uint32_t count, std::initializer_list<const Bytes*> textures,
                      std::initializer_list<TextureFormatId> formats, uint32_t compressor = HapCompressor_None,
                      uint32_t chunks = 1)
{
    const void* t[2] = {};
    uint64_t sizes[2] = {};
    TextureFormatId f[2] = {};
    const uint32_t comps[2] = {compressor, compressor};
    const uint32_t counts[2] = {chunks, chunks};
    uint32_t i = 0;
    for (const Bytes* b : textures) {
        t[i] = b->data();
        sizes[i++] = b->size();
    }
    i = 0;
    for (TextureFormatId v : formats)
        f[i++] = v;
    // Sized for the worst case first; the buffer is cut to the bytes really written once the
    // encoder reports them.
    Bytes out(HapMaxEncodedSize(count, sizes, f, counts));
    uint64_t used = 0;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function that returns void.
    // On failure the test is marked failed but goes on with whatever size `used` holds.
    EXPECT_EQ(HapEncodeFrame(count, t, sizes, f, comps, counts, out.data(), out.size(), &used), HapResult_No_Error);
    out.resize(used);
    return out;
}

// Repeatable noise: the same seed gives the same bytes on every run, so a failure can be
// reproduced. The unsigned arithmetic wraps by definition.
Bytes random_bytes(size_t n, uint32_t seed)
{
    Bytes b(n);
    uint32_t s = seed * 2654435761u + 1;
    for (auto& v : b) {
        s = s * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        v = uint8_t(s >> 24);
    }
    return b;
}

using testsupport::read_file;


} // namespace

// ---------------------------------------------------------------------------
// Encoder nodes

TEST(DxtEncoderNode, RefusedSettings)
{
    // A row is one bad setting and the full exception text it must produce.
    struct Case {
        uint32_t codec, width, height, pix_fmt;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 16, PixFmt_PackedRGBA8, "Invalid size (empty)"},
        {0, 16, 0, PixFmt_PackedRGBA8, "Invalid size (empty)"},
        {0, 65536, 16, PixFmt_PackedRGBA8, "Invalid size (Out of range)"},
        {0, 16, 65536, PixFmt_PackedRGBA8, "Invalid size (Out of range)"},
        {6, 16, 16, PixFmt_PackedRGBA8, "Invalid hap codec"},
        {0, 16, 16, PixFmt_PlanarYUV420, "Invalid input fmt"},
        // 16384 x 16384 blocks of 16 bytes are 4 GiB: no 32-bit size holds them.
        {1, 65535, 65535, PixFmt_PackedRGBA8, "Invalid texture size : 4294967296 bytes exceeds the 4 GiB limit"},
    };
    for (const Case& c : cases) {
        DxtEncoderParams p{c.codec, c.width, c.height, c.pix_fmt, 1, 0};
        testing::internal::CaptureStdout();
        // The node is freed inside the lambda so that a setting accepted by mistake fails the
        // comparison without leaking a node.
        EXPECT_EQ(message_of([&] { filter_node_free(create_dxt_encoder_node(p)); }), c.message)
            << c.codec << " " << c.width << "x" << c.height;
        // The log is not compared for these rows, but the capture has to end before the next row
        // opens one.
        captured();
    }
    // Here the log is compared as well: it names the refused format, which the exception text does
    // not.
    DxtEncoderParams p{0, 16, 16, PixFmt_PackedRGBA32fLE, 1, 0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { create_dxt_encoder_node(p); }), "Invalid input fmt");
    EXPECT_EQ(captured(), "Invalid input fmt encode : Packed RGBA32f LE\n");

    // The largest sides are accepted.
    for (const DxtEncoderParams& edge : {DxtEncoderParams{0, 65535, 4, PixFmt_PackedRGBA8, 1, 0},
                                         DxtEncoderParams{0, 4, 65535, PixFmt_PackedRGBA8, 1, 0}}) {
        FilterNode* node = create_dxt_encoder_node(edge);
        EXPECT_EQ(node->output->width, edge.width);
        // 65535 pixels round up to 16384 blocks along the long side and 4 pixels make one block on
        // the other, so there are 16384 blocks of 8 bytes, 131072 in total.
        EXPECT_EQ(node->output->data_size[0], 16384u * 8);
        filter_node_free(node);
    }
}

TEST(DxtEncoderNode, RefusesFramesItCannotRead)
{
    DxtEncoderParams p{0, 16, 16, PixFmt_PackedRGBA8, 1, 0};
    FilterNode* node = create_dxt_encoder_node(p);
    // Same size and same bytes per pixel as the node expects, so the format alone can cause the
    // refusal.
    VideoFrame* rgb = gradient_frame(16, 16, PixFmt_PackedRGBX8);
    node->inputs[0] = rgb;
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { node->process(node); }), "Invalid pix fmt input");
    EXPECT_EQ(captured(), "Invalid pix fmt : Packed RGBX8 (expected : Packed RGBA8)\n");
    // Now the format is right and the width is 12 where the node was made for 16.
    VideoFrame* small = gradient_frame(12, 16);
    node->inputs[0] = small;
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { node->process(node); }), "Invalid frame size input");
    captured();
    // An unset input has to be reported as an exception, not dereferenced.
    node->inputs[0] = nullptr;
    EXPECT_EQ(message_of([&] { node->process(node); }), "Invalid inputs");
    // The frames were made by this test and are freed here, apart from the node they were lent to.
    video_frame_free(&rgb);
    video_frame_free(&small);
    filter_node_free(node);
}

TEST(HapEncoderNode, ChunkSettings)
{
    VideoFrame tex;
    video_frame_init(&tex);
    // 64 x 64 pixels are 16 x 16 blocks of 8 bytes, 2048 bytes in one plane.
    video_frame_alloc_dxt(&tex, 64, 64, VideoFrameDxtData_HAP);
    // Runs of 16 equal bytes give Snappy something to shrink. With noise, the chunked and
    // compressed case could gain nothing from compression.
    for (uint32_t i = 0; i < tex.data_size[0]; ++i)
        tex.planes[0][i] = uint8_t(i / 16);
    struct Case {
        uint32_t chunks, compressor;
        uint8_t type;
        uint32_t chunk_count;
    };
    // The type byte tells how the texture was stored: its low half, B, is the same in the three
    // rows, while the high half is A for one uncompressed piece and C for a chunked one. Asking
    // for 200 chunks gives 64, and asking for 16 without a compressor gives one.
    const Case cases[] = {
        {0, HapCompressor_Snappy, 0xAB, 1}, // no chunks: no snappy either
        {200, HapCompressor_Snappy, 0xCB, 64},
        {16, HapCompressor_None, 0xAB, 1},
    };
    for (const Case& c : cases) {
        FilterNode* node = create_hap_encoder_node(HapEncoderParams{0, 64, 64, c.chunks, c.compressor});
        node->inputs[0] = &tex;
        // An unusual number, so that finding it on the output shows it was carried over from the
        // input.
        tex.frame_number = 17;
        node->process(node);
        const VideoFrame* out = node->output;
        EXPECT_EQ(out->data_kind, uint32_t(VideoFrameHapData));
        EXPECT_EQ(out->frame_number, 17u);
        // The type is the fourth byte of the header, so the frame must be longer than 4 bytes
        // before it is read; ASSERT stops the test otherwise.
        ASSERT_GT(out->data_size[0], 4u);
        EXPECT_EQ(out->planes[0][3], c.type) << c.chunks;
        uint32_t n = 0;
        EXPECT_EQ(HapFrameChunkCount(out->planes[0], out->data_size[0], 0, &n), HapResult_No_Error);
        EXPECT_EQ(n, c.chunk_count) << c.chunks;
        filter_node_free(node);
    }
    video_frame_free_planes(&tex);

    // Codecs run from 0 to 5, so 6 is the first unknown one.
    EXPECT_EQ(message_of([] { create_hap_encoder_node(HapEncoderParams{6, 64, 64, 1, 1}); }), "Unknown codec");
}

TEST(HapEncoderNode, HapQAlphaWritesBothTextures)
{
    VideoFrame tex;
    video_frame_init(&tex);
    // 8 x 8 pixels are 4 blocks: 64 bytes of colour at 16 per block and 32 bytes of alpha at 8 per
    // block. The two fill values differ, so swapped textures would show.
    video_frame_alloc_dxt(&tex, 8, 8, VideoFrameDxtData_HAPQA);
    std::memset(tex.planes[0], 0x11, tex.data_size[0]);
    std::memset(tex.planes[1], 0x22, tex.data_size[1]);
    FilterNode* node = create_hap_encoder_node(HapEncoderParams{3, 8, 8, 0, 0});
    node->inputs[0] = &tex;
    node->process(node);
    // The reference comes from a direct library call with one uncompressed chunk. The node was
    // given 0 chunks and compressor 0, so the comparison also shows that 0 chunks is written like
    // 1.
    const Bytes expected = [] {
        Bytes colour(64, 0x11), alpha(32, 0x22);
        return encode_textures(2, {&colour, &alpha}, {TextureFormatId::YCoCg_DXT5, TextureFormatId::A_RGTC1});
    }();
    ASSERT_EQ(node->output->data_size[0], expected.size());
    EXPECT_EQ(0, std::memcmp(node->output->planes[0], expected.data(), expected.size()));
    // 0x0D is the HAP type of a frame that holds several textures, each with its own header
    // inside.
    EXPECT_EQ(node->output->planes[0][3], 0x0D);

    // A frame without its second texture is refused.
    VideoFrame one;
    video_frame_init(&one);
    video_frame_make_view(&one, &tex);
    // Clears the pointer in the view alone; `tex` keeps its own and is the one freed at the end.
    one.planes[1] = nullptr;
    node->inputs[0] = &one;
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { node->process(node); }), "HAPQA : Dxt Buffer 2 == NULL");
    captured();
    filter_node_free(node);
    video_frame_free_planes(&tex);
}

// ---------------------------------------------------------------------------
// Decoder nodes

TEST(HapDecoderNode, Construction)
{
    // `hqa` chooses what a codec 3 node puts out: 0 gives both textures in two planes, 1 the
    // colour texture, 5 the alpha texture. The rows for other codecs leave it at 0.
    struct Case {
        int32_t codec, hqa;
        uint32_t kind, planes;
    };
    const Case cases[] = {
        {0, 0, VideoFrameDxtData_HAP, 1},          {1, 0, VideoFrameDxtData_HAPA, 1},
        {2, 0, VideoFrameDxtData_HAPQ, 1},         {3, 0, VideoFrameDxtData_HAPQA, 2},
        {3, 1, VideoFrameDxtData_HAPQ, 1},         {3, 5, VideoFrameDxtData_HAPAlphaOnly, 1},
        {4, 0, VideoFrameDxtData_HAPAlphaOnly, 1}, {5, 0, VideoFrameDxtData_HAPR, 1},
    };
    for (const Case& c : cases) {
        FilterNode* node = create_hap_decoder_node(HapDecoderParams{c.codec, 10, 10, c.hqa, 0});
        EXPECT_EQ(node->kind, FilterKind_HapDecoder);
        // The output frame and the context share one address, so code holding either pointer
        // reaches the same frame.
        EXPECT_EQ(node->output, node->context);
        EXPECT_EQ(node->output->data_kind, c.kind) << c.codec << " " << c.hqa;
        EXPECT_EQ(node->output->plane_count, c.planes);
        // 10 pixels round up to 12, the next multiple of the 4-pixel block.
        EXPECT_EQ(node->output->aligned_width, 12u);
        filter_node_free(node);
    }
    EXPECT_EQ(message_of([] { create_hap_decoder_node(HapDecoderParams{6, 10, 10, 0, 0}); }), "Invalid codec");
    // The codec is signed here, so a negative value has to be refused as well as one past the end.
    EXPECT_EQ(message_of([] { create_hap_decoder_node(HapDecoderParams{-1, 10, 10, 0, 0}); }), "Invalid codec");
}

TEST(HapDecoderNode, RefusedFrames)
{
    // 8 x 8: HAP (DXT1) textures of 32 bytes, DXT5 and YCoCg of 64, RGTC1 of 32.
    const Bytes t32 = random_bytes(32, 1), t64 = random_bytes(64, 2);
    Bytes hap_alpha = encode_textures(1, {&t64}, {TextureFormatId::RGBA_DXT5});
    // Well formed, but with one texture where codec 3 needs two. The node below is asked for
    // colour alone and must still refuse it, because the count is checked against the codec and
    // not against the selection.
    Bytes ycocg_only = encode_textures(1, {&t64}, {TextureFormatId::YCoCg_DXT5});
    // The first three bytes are a little-endian length of 0x40, or 64 bytes, and the type is a
    // valid one, but just 3 bytes follow. The header promises more than the frame has.
    Bytes garbage = {0x40, 0, 0, 0xAB, 1, 2, 3};
    Bytes empty;
    struct Case {
        const char* name;
        int32_t codec, hqa;
        Bytes* frame;
        const char* message;
        uint32_t flags;
        const char* log;
    };
    const Case cases[] = {
        {"codec", 0, 0, &hap_alpha, "Decoding error : corrupt frame (codec)", 0x04,
         "ERR codec found doesn't match expected\n"},
        {"one texture to HAP Q Alpha", 3, 1, &ycocg_only, "Decoding error : corrupt frame (textures count)", 0x04,
         "ERR 1 textures found, 2 expected\n"},
        {"header", 0, 0, &garbage, "Decoding error : corrupt frame (header)", 0x02,
         "ERR decoding header tex hap : HapResult_Bad_Frame\n"},
        {"empty", 0, 0, &empty, "Decoding error : invalid frame", 0x20, ""},
    };
    for (const Case& c : cases) {
        FilterNode* node = create_hap_decoder_node(HapDecoderParams{c.codec, 8, 8, c.hqa, 0});
        // Made anew for each row and kept alive through process, since the node holds a pointer to
        // it.
        VideoFrame in = hap_input(*c.frame, 3);
        node->inputs[0] = &in;
        testing::internal::CaptureStdout();
        EXPECT_EQ(message_of([&] { node->process(node); }), c.message) << c.name;
        EXPECT_EQ(captured(), c.log) << c.name;
        // The output's flags are read after the exception: a refused frame must still leave its
        // error bits there for the caller.
        EXPECT_EQ(node->output->flags, c.flags) << c.name;
        filter_node_free(node);
    }

    FilterNode* node = create_hap_decoder_node(HapDecoderParams{0, 8, 8, 0, 0});
    VideoFrame pixels;
    // An initialised frame that was never given HAP data, so its descriptor does not match and its
    // contents are not looked at.
    video_frame_init(&pixels);
    node->inputs[0] = &pixels;
    EXPECT_EQ(message_of([&] { node->process(node); }), "Invalid data descriptor hap decode");
    filter_node_free(node);
}

TEST(HapDecoderNode, HapQAlphaTextureSelection)
{
    // Different seeds and sizes, so a colour texture delivered in place of alpha could not pass.
    const Bytes colour = random_bytes(64, 5), alpha = random_bytes(32, 6);
    Bytes frame = encode_textures(2, {&colour, &alpha}, {TextureFormatId::YCoCg_DXT5, TextureFormatId::A_RGTC1},
                                  HapCompressor_Snappy, 2);
    struct Case {
        int32_t hqa;
        std::vector<const Bytes*> planes;
    };
    // The list gives the textures in plane order. With selection 2 the alpha texture, second in
    // the frame, must arrive in plane 0.
    const Case cases[] = {{0, {&colour, &alpha}}, {1, {&colour}}, {2, {&alpha}}};
    for (const Case& c : cases) {
        FilterNode* node = create_hap_decoder_node(HapDecoderParams{3, 8, 8, c.hqa, 1});
        VideoFrame in = hap_input(frame, 21);
        node->inputs[0] = &in;
        node->process(node);
        const VideoFrame* out = node->output;
        // ASSERT, because the loop below reads one output plane for each expected texture.
        ASSERT_EQ(out->plane_count, c.planes.size());
        for (size_t k = 0; k < c.planes.size(); ++k) {
            ASSERT_EQ(out->data_size[k], c.planes[k]->size());
            EXPECT_EQ(0, std::memcmp(out->planes[k], c.planes[k]->data(), c.planes[k]->size())) << c.hqa << " " << k;
        }
        EXPECT_EQ(out->frame_number, 21u);
        EXPECT_EQ(out->flags, 0u);
        filter_node_free(node);
    }
}

TEST(HapDecoderNode, ShortTextureIsASoftFailureOfOneFrame)
{
    // A 4 x 4 texture given to a node set up for 8 x 8: the frame goes on,
    // flagged, with a warning that the next good frame must not repeat.
    const Bytes small = random_bytes(8, 1), full = random_bytes(32, 2);
    Bytes bad = encode_textures(1, {&small}, {TextureFormatId::RGB_DXT1});
    Bytes good = encode_textures(1, {&full}, {TextureFormatId::RGB_DXT1}, HapCompressor_Snappy, 4);
    FilterGraph* graph = filter_graph_alloc(1, 1);
    filter_graph_add(graph, create_hap_decoder_node(HapDecoderParams{0, 8, 8, 0, 0}));

    VideoFrame in = hap_input(bad, 9);
    // The array holds the address of `in`, so assigning a new frame to `in` further down feeds it
    // to the next run without touching the array.
    VideoFrame* inputs[] = {&in};
    testing::internal::CaptureStdout();
    // Must return normally: too few bytes are reported through the flags, the log and the graph's
    // error text, not through an exception.
    filter_graph_run(graph, inputs, 1);
    EXPECT_EQ(captured(), "ERR decoding tex 0 hap : Nb bytes decode (8) != nb bytes dxt (32)\n");
    EXPECT_EQ(graph->output->flags, uint32_t(FrameError_Corrupt));
    EXPECT_EQ(graph->output->frame_number, 9u);
    char text[kErrorTextSize];
    ASSERT_TRUE(filter_graph_get_error(graph, text));
    EXPECT_STREQ(text, "Corrupt hap frame");

    in = hap_input(good, 10);
    // Same graph and node as before, so this shows that the flags and the error text of the bad
    // frame are reset by a good one.
    filter_graph_run(graph, inputs, 1);
    EXPECT_EQ(graph->output->flags, 0u);
    EXPECT_FALSE(filter_graph_get_error(graph, text));
    EXPECT_EQ(0, std::memcmp(graph->output->planes[0], full.data(), 32));

    // A texture larger than the node's fails the frame.
    const Bytes big = random_bytes(64, 3);
    Bytes large = encode_textures(1, {&big}, {TextureFormatId::RGB_DXT1});
    in = hap_input(large, 11);
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { filter_graph_run(graph, inputs, 1); }), "Fail to decode hap frame");
    // Two lines in this order: the node reports the library's result, then the graph reports the
    // exception it passes on.
    EXPECT_EQ(captured(), "ERR decoding tex 0 hap : HapResult_Buffer_Too_Small\n"
                          "Fail to process filter : Fail to decode hap frame\n");
    EXPECT_EQ(graph->nodes[0]->output->flags, uint32_t(FrameError_Corrupt));
    filter_graph_free(graph);
}

TEST(DxtDecoderNode, Construction)
{
    // 1918 x 1078 is not a multiple of 4 either way. The visible size is kept, while the aligned
    // size rounds up to 1920 x 1080 to hold whole blocks.
    FilterNode* node = create_dxt_decoder_node(DxtDecoderParams{0, 1918, 1078, 1, PixFmt_PackedRGBA8});
    const VideoFrame* out = node->output;
    EXPECT_EQ(out->width, 1918u);
    EXPECT_EQ(out->height, 1078u);
    EXPECT_EQ(out->aligned_width, 1920u);
    EXPECT_EQ(out->aligned_height, 1080u);
    // Rows are as long as the aligned width, 1920 * 4 = 7680 bytes, so readers must step by
    // linesize and not by width * 4.
    EXPECT_EQ(out->linesize[0], 1920 * 4);
    EXPECT_EQ(node->output, node->context);
    filter_node_free(node);

    struct Case {
        DxtDecoderParams params;
        const char* message;
    };
    const Case cases[] = {
        {{6, 16, 16, 1, PixFmt_PackedRGBA8}, "invalid codec"},
        {{0, 65536, 16, 1, PixFmt_PackedRGBA8}, "Invalid size (Out of range)"},
        {{0, 16, 0, 1, PixFmt_PackedRGBA8}, "Invalid size (empty)"},
        // The decoder writes 4 bytes per pixel into one plane.
        {{0, 16, 16, 1, PixFmt_PackedRGB8}, "Invalid output pix fmt dxt decode"},
        {{0, 16, 16, 1, PixFmt_PlanarRGBA8}, "Invalid output pix fmt dxt decode"},
        {{0, 16, 16, 1, PixFmt_Undefined}, "Invalid output pix fmt dxt decode"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_of([&] { filter_node_free(create_dxt_decoder_node(c.params)); }), c.message);
}

TEST(DxtDecoderNode, RefusesTexturesShorterThanItsSize)
{
    FilterNode* node = create_dxt_decoder_node(DxtDecoderParams{0, 16, 16, 1, PixFmt_PackedRGBA8});
    VideoFrame tex;
    video_frame_init(&tex);
    // 12 x 16 pixels are 3 x 4 blocks of 8 bytes, 96 bytes, while the node's 16 x 16 needs 128.
    // The refusal is by byte count, before decoding could read past the texture.
    video_frame_alloc_dxt(&tex, 12, 16, VideoFrameDxtData_HAP);
    node->inputs[0] = &tex;
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { node->process(node); }), "Invalid dxt frame input");
    EXPECT_EQ(captured(), "Invalid dxt frame decode : 96 bytes (expected : 128)\n");
    video_frame_free_planes(&tex);
    filter_node_free(node);
}

// ---------------------------------------------------------------------------
// Round trips: pixels -> textures -> HAP frame -> textures -> pixels

namespace {

// One run of the whole chain; the four nodes are set up from the same values so that they agree on
// codec and size.
struct RoundTrip {
    uint32_t codec;
    uint32_t width, height;
    // 0 and 1 both lead to a single chunk; larger values ask for that many.
    uint32_t chunks;
    uint32_t compressor;
};

// GoogleTest needs names that are unique and made of letters, digits and underscores. Each field
// goes into the name, as in codec0_128x72_chunks1_snappy, so rows that differ get different names.
std::string round_trip_name(const testing::TestParamInfo<RoundTrip>& info)
{
    const RoundTrip& r = info.param;
    return "codec" + std::to_string(r.codec) + "_" + std::to_string(r.width) + "x" + std::to_string(r.height) +
           "_chunks" + std::to_string(r.chunks) + (r.compressor ? "_snappy" : "_none");
}

class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

} // namespace

TEST_P(CodecRoundTrip, TexturesSurviveTheFrameAndPixelsComeBack)
{
    const RoundTrip& rt = GetParam();
    FilterNode* encoder = nullptr;
    testing::internal::CaptureStdout();
    std::string refused;
    // Caught here so that the capture is closed even on a refusal; leaving it open would abort a
    // later test that starts its own. The message is then shown by the assertion below.
    try {
        encoder = create_dxt_encoder_node(DxtEncoderParams{rt.codec, rt.width, rt.height, PixFmt_PackedRGBA8, 1, 0});
    } catch (const std::runtime_error& e) {
        refused = e.what();
    }
    captured();
    ASSERT_EQ(refused, "") << "texture encoder for codec " << rt.codec;
    FilterNode* decoder = nullptr;
    try {
        decoder = create_dxt_decoder_node(
            DxtDecoderParams{int32_t(rt.codec), rt.width, rt.height, 1, PixFmt_PackedRGBA8});
    } catch (const std::runtime_error& e) {
        // With this one message the test goes on without the pixel stage and still checks textures
        // and frame. Any other error is thrown on as a failure. The comparison depends on the
        // exact spelling.
        if (std::string(e.what()) != "Can't create dxt decodeur ctx")
            throw;
    }

    // Room for four nodes; the last place stays empty if there is no texture decoder.
    FilterGraph* graph = filter_graph_alloc(4, 1);
    filter_graph_add(graph, encoder);
    filter_graph_add(graph, create_hap_encoder_node(
                                HapEncoderParams{rt.codec, rt.width, rt.height, rt.chunks, rt.compressor}));
    // Selection 0 makes a codec 3 node return both textures, so that both can be compared with the
    // encoder's.
    filter_graph_add(graph, create_hap_decoder_node(
                                HapDecoderParams{int32_t(rt.codec), rt.width, rt.height, 0, uint8_t(rt.chunks > 1)}));
    if (decoder)
        filter_graph_add(graph, decoder);

    VideoFrame* src = gradient_frame(rt.width, rt.height);
    src->frame_number = 33;
    // Runs the nodes in the order they were added; node outputs are then fetched by that same
    // index.
    filter_graph_run(graph, &src, 1);
    char text[kErrorTextSize];
    EXPECT_FALSE(filter_graph_get_error(graph, text)) << text;

    const VideoFrame* textures = filter_graph_node_output(graph, 0);
    const VideoFrame* frame = filter_graph_node_output(graph, 1);
    const VideoFrame* unpacked = filter_graph_node_output(graph, 2);
    // Relies on the texture kinds being numbered in the same order as the codecs, starting at
    // VideoFrameDxtData_HAP.
    EXPECT_EQ(textures->data_kind, VideoFrameDxtData_HAP + rt.codec);
    EXPECT_EQ(frame->data_kind, uint32_t(VideoFrameHapData));
    EXPECT_EQ(frame->frame_number, 33u);
    ASSERT_EQ(unpacked->plane_count, textures->plane_count);
    for (uint32_t k = 0; k < textures->plane_count; ++k) {
        ASSERT_EQ(unpacked->data_size[k], textures->data_size[k]);
        // Exact equality, since chunking and Snappy must not change a single texture byte.
        EXPECT_EQ(0, std::memcmp(unpacked->planes[k], textures->planes[k], textures->data_size[k])) << "texture " << k;
    }
    // Reads the finished frame back on its own, so the codec and chunk count come from the bytes
    // written and not from the settings.
    HapEncodeBuffer info;
    hap_encode_buffer_clear(&info);
    inspect_hap_frame(&info, rt.width, rt.height, frame->planes[0], frame->data_size[0]);
    EXPECT_EQ(info.codec, rt.codec);
    // Without chunks or without a compressor the texture is written whole. One chunk with Snappy
    // falls in neither branch and has no check on its count.
    if (rt.chunks == 0 || rt.compressor == 0) {
        EXPECT_EQ(info.chunk_count[0], 1u);
    } else if (rt.chunks > 1) {
        // The flat half compresses, so the textures are written in chunks.
        EXPECT_GT(info.chunk_count[0], 1u);
    }

    if (decoder) {
        // Texture coding is lossy; a smooth picture comes back close.
        const VideoFrame* px = graph->output;
        EXPECT_EQ(px->frame_number, 33u);
        double total = 0;
        int worst = 0;
        for (uint32_t y = 0; y < rt.height; ++y)
            for (uint32_t x = 0; x < rt.width; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    // Source and result may have different row lengths, so each pointer steps by
                    // its own linesize.
                    const uint8_t* a = src->planes[0] + int64_t(y) * src->linesize[0] + 4 * x;
                    const uint8_t* b = px->planes[0] + int64_t(y) * px->linesize[0] + 4 * x;
                    int expected = a[c];
                    if (rt.codec == HapFrameCodec_HapAlphaOnly)
                        expected = c == 3 ? a[3] : 255; // the texture holds alpha: a matte over white
                    else if (c == 3 && (rt.codec == HapFrameCodec_Hap || rt.codec == HapFrameCodec_HapQ))
                        continue; // no alpha in these codecs
                    const int d = std::abs(expected - int(b[c]));
                    total += d;
                    worst = std::max(worst, d);
                }
        // The sum is divided by three values per pixel: at 128 x 72 that is 27648, so the total
        // error must stay below 110592.
        const double mean = total / (double(rt.width) * rt.height * 3);
        EXPECT_LT(mean, 4.0);
        // Looser than the mean, to allow single pixels to stray where one block must cover quite
        // different colours.
        EXPECT_LT(worst, 48);
    }
    filter_graph_free(graph);
    video_frame_free(&src);
}

// Each codec gets a single Snappy chunk, 64 Snappy chunks, and a row that must end as one chunk:
// 64 chunks with no compressor, or 0 chunks for codec 2. One of the three is 130 x 74, or 33 x 19
// blocks, so the last column and row are only partly covered by the picture.
INSTANTIATE_TEST_SUITE_P(
    AllCodecs, CodecRoundTrip,
    testing::Values(RoundTrip{0, 128, 72, 1, 1}, RoundTrip{0, 128, 72, 64, 1}, RoundTrip{0, 130, 74, 64, 0},
                    RoundTrip{1, 128, 72, 1, 1}, RoundTrip{1, 130, 74, 64, 1}, RoundTrip{1, 128, 72, 64, 0},
                    RoundTrip{2, 128, 72, 1, 1}, RoundTrip{2, 130, 74, 64, 1}, RoundTrip{2, 128, 72, 0, 1},
                    RoundTrip{3, 128, 72, 1, 1}, RoundTrip{3, 130, 74, 64, 1}, RoundTrip{3, 128, 72, 64, 0},
                    RoundTrip{4, 128, 72, 1, 1}, RoundTrip{4, 130, 74, 64, 1}, RoundTrip{4, 128, 72, 64, 0},
                    RoundTrip{5, 128, 72, 1, 1}, RoundTrip{5, 130, 74, 64, 1}, RoundTrip{5, 128, 72, 64, 0}),
    round_trip_name);

TEST(DxtEncoderNode, InputsWithoutAlphaAreOpaqueAndAlphaOnlyCanHoldLuma)
{
    struct Case {
        uint32_t codec;
        PixFmt fmt;
        uint8_t from_luma;
        bool varies; // whether the decoded channel varies over the picture
        uint32_t channel;
    };
    const Case cases[] = {
        // RGBX carries 0 in its X byte: the encoder must not take it as alpha.
        {HapFrameCodec_HapAlpha, PixFmt_PackedRGBX8, 0, false, 3},
        // Alpha-Only decoded with an alpha: the texture is that alpha.
        {HapFrameCodec_HapAlphaOnly, PixFmt_PackedRGBX8, 0, false, 3},
        {HapFrameCodec_HapAlphaOnly, PixFmt_PackedRGBX8, 1, true, 3},
        {HapFrameCodec_HapAlphaOnly, PixFmt_PackedRGBA8, 2, true, 3}, // alpha, which varies too
    };
    for (const Case& c : cases) {
        FilterNode* enc = create_dxt_encoder_node(DxtEncoderParams{c.codec, 32, 32, c.fmt, 2, c.from_luma});
        FilterNode* dec = create_dxt_decoder_node(DxtDecoderParams{int32_t(c.codec), 32, 32, 1, PixFmt_PackedRGBA8});
        VideoFrame* src = gradient_frame(32, 32, c.fmt);
        enc->inputs[0] = src;
        enc->process(enc);
        // The decoder reads the encoder's output in place, so `enc` must stay alive until `dec`
        // has run.
        dec->inputs[0] = enc->output;
        dec->process(dec);
        // Started the wrong way round, so that the first pixel sets both ends of the range.
        int lo = 255, hi = 0;
        const VideoFrame* px = dec->output;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const int v = px->planes[0][int64_t(y) * px->linesize[0] + 4 * x + c.channel];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        if (c.varies) {
            // The alpha ramp of the 32 x 32 source spans 178 to 255, a range of 77; 60 leaves room
            // for coding loss.
            EXPECT_GT(hi - lo, 60) << c.codec << " " << int(c.from_luma);
        } else {
            // Lowest and highest both at 255 mean that no pixel lost any opacity.
            EXPECT_EQ(lo, 255) << c.codec << " " << int(c.from_luma);
            EXPECT_EQ(hi, 255);
        }
        video_frame_free(&src);
        filter_node_free(enc);
        filter_node_free(dec);
    }
}

// ---------------------------------------------------------------------------
// HAP frames written by FFmpeg's encoder, decoded by our nodes and compared
// with FFmpeg's own decode.

namespace {

// `format` goes unchanged to ffmpeg's -format option as well as into file and test names; `codec`
// is what our nodes should find in the result.
struct FfmpegCase {
    const char* format;
    uint32_t chunks;
    HapFrameCodec codec;
};

std::string ffmpeg_case_name(const testing::TestParamInfo<FfmpegCase>& info)
{
    return std::string(info.param.format) + "_chunks" + std::to_string(info.param.chunks);
}

class FfmpegHapFrames : public testing::TestWithParam<FfmpegCase> {};

// A YCoCg texture of w x h (rows of blocks, 16 bytes each) as our decoder
// node read it (`ours`, RGBA) and as FFmpeg did (`theirs`, RGBA rows of w):
// ours is the exact reading of every block's codes rounded once, and
// FFmpeg's integer rule keeps within the difference it can make from that.
void expect_exact_ycocg_reading(const uint8_t* texture, const VideoFrame* ours, const uint8_t* theirs, uint32_t w,
                                uint32_t h)
{
    int exact_wrong = 0, beyond_rule = 0, two_scales = 0;
    // Blocks per row, needed to find a block in the texture. The loops visit whole blocks, so w
    // and h should be multiples of 4; the caller's 128 x 72 gives 32 x 18 blocks.
    const uint32_t bw = (w + 3) / 4;
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            // Blocks are stored row by row: block 1 of row 1 starts at (32 + 1) * 16 = 528 when w
            // is 128.
            const uint8_t* block = texture + (size_t(by) * bw + bx) * 16;
            // Counted because the bounds on FFmpeg's difference hold for blocks with a single
            // scale code; one with two would make the check below meaningless.
            two_scales += !ycocgref::one_scale(block);
            for (int i = 0; i < 16; ++i) {
                // Index i runs along the rows of the block: i = 6 in block 1,1 is column 2, row 1,
                // which is pixel 6,5.
                const uint32_t x = 4 * bx + uint32_t(i % 4), y = 4 * by + uint32_t(i / 4);
                const ycocgref::Rgb want = ycocgref::exact_pixel(block, i);
                const uint8_t* p = ours->planes[0] + int64_t(y) * ours->linesize[0] + 4 * x;
                // FFmpeg's rows have no padding, so the step is w pixels and not a linesize: pixel
                // 6,5 is at (5 * 128 + 6) * 4 = 2584.
                const uint8_t* q = theirs + (size_t(y) * w + x) * 4;
                const int exact[3] = {want.r, want.g, want.b};
                for (int c = 0; c < 3; ++c) {
                    // The counter goes up for each mismatch, but just the first five are printed,
                    // so a broken decoder does not flood the log. The totals are checked after the
                    // loops.
                    if (p[c] != exact[c] && ++exact_wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(p[c])
                                      << ", exactly " << exact[c];
                    const int d = int(q[c]) - exact[c];
                    // The allowed range differs by channel and by direction, so the sign of the
                    // difference matters and an absolute value would not do.
                    if ((d < -ycocgref::kFfmpegBelow[c] || d > ycocgref::kFfmpegAbove[c]) && ++beyond_rule <= 5)
                        ADD_FAILURE() << "FFmpeg at pixel " << x << "," << y << " channel " << c << ": "
                                      << int(q[c]) << ", exactly " << exact[c];
                }
                // The YCoCg texture carries no alpha, so our decoder must fill in full opacity.
                EXPECT_EQ(p[3], 255);
            }
        }
    EXPECT_EQ(exact_wrong, 0);
    EXPECT_EQ(beyond_rule, 0);
    EXPECT_EQ(two_scales, 0) << "blocks with two scale codes, outside the rule's bound";
}

} // namespace

TEST_P(FfmpegHapFrames, DecodeLikeFfmpeg)
{
    const FfmpegCase& fc = GetParam();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const uint32_t w = 128, h = 72, frames = 2;
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / "hap_ffmpeg";
    std::filesystem::create_directories(dir);
    // Format and chunk count are part of the file names, so the cases do not overwrite each
    // other's files.
    const std::string base = (dir / (std::string(fc.format) + "_" + std::to_string(fc.chunks))).string();
    const std::string q = "-hide_banner -loglevel error -y ";
    // testsrc2 is a picture ffmpeg generates itself, so no media file has to be supplied.
    ASSERT_EQ(std::system(("ffmpeg " + q + "-f lavfi -i testsrc2=size=128x72 -frames:v 2 -c:v hap -format " +
                           fc.format + " -chunks " + std::to_string(fc.chunks) + " '" + base + ".mov'")
                              .c_str()),
              0);
    // Copies the packets without re-encoding and without a container. They end up joined with
    // nothing to mark where one stops, which is why their sizes are asked for next.
    ASSERT_EQ(std::system(("ffmpeg " + q + "-i '" + base + ".mov' -map 0:v -c copy -f data '" + base + ".bin'").c_str()),
              0);
    // FFmpeg's own decode as plain RGBA, 128 * 72 * 4 = 36864 bytes per frame, used as the
    // reference.
    ASSERT_EQ(std::system(
                  ("ffmpeg " + q + "-i '" + base + ".mov' -f rawvideo -pix_fmt rgba '" + base + ".rgba'").c_str()),
              0);
    std::istringstream sizes_text(testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of "
                                             "csv=p=0 '" + base + ".mov'"));
    std::vector<uint32_t> sizes;
    // One number per packet is read, and the loop stops at the end or at text that is not a
    // number; the count is asserted before the sizes are used.
    for (uint32_t s; sizes_text >> s;)
        sizes.push_back(s);
    Bytes stream = read_file(base + ".bin");
    const Bytes reference = read_file(base + ".rgba");
    ASSERT_EQ(sizes.size(), frames);
    ASSERT_EQ(reference.size(), size_t(w) * h * 4 * frames);

    FilterGraph* graph = filter_graph_alloc(2, 1);
    filter_graph_add(graph, create_hap_decoder_node(HapDecoderParams{int32_t(fc.codec), w, h, 0, 1}));
    filter_graph_add(graph, create_dxt_decoder_node(DxtDecoderParams{int32_t(fc.codec), w, h, 1, PixFmt_PackedRGBA8}));
    size_t offset = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        // Stops before the copy could run past the stream if the sizes and the file disagree.
        ASSERT_LE(offset + sizes[f], stream.size());
        // A copy per frame that lives until the end of the loop body, as the input frame below
        // points into it.
        Bytes sample(stream.begin() + offset, stream.begin() + offset + sizes[f]);
        offset += sizes[f];
        HapEncodeBuffer info;
        hap_encode_buffer_clear(&info);
        inspect_hap_frame(&info, w, h, sample.data(), sample.size());
        EXPECT_EQ(info.codec, fc.codec);
        // Confirms that ffmpeg wrote the chunk count asked for; otherwise the 8-chunk cases could
        // pass without testing chunked decoding.
        EXPECT_EQ(info.chunk_count[0], fc.chunks);

        VideoFrame in = hap_input(sample, f);
        VideoFrame* inputs[] = {&in};
        filter_graph_run(graph, inputs, 1);
        char text[kErrorTextSize];
        EXPECT_FALSE(filter_graph_get_error(graph, text)) << text;
        const VideoFrame* px = graph->output;
        const uint8_t* theirs = reference.data() + size_t(f) * w * h * 4;
        if (fc.codec == HapFrameCodec_HapQ) {
            // Node 0's output still holds the textures of this same run, so the exact reading is
            // worked out from the very bytes the pixel decoder was given.
            expect_exact_ycocg_reading(graph->nodes[0]->output->planes[0], px, theirs, w, h);
            continue;
        }
        int worst = 0;
        // Steps over bytes and not pixels, so the four channels, alpha included, are compared
        // alike.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w * 4; ++x) {
                const int ours = px->planes[0][int64_t(y) * px->linesize[0] + x];
                worst = std::max(worst, std::abs(ours - int(theirs[size_t(y) * w * 4 + x])));
            }
        // Two decoders may round interpolated colours differently, so a step of 1 is accepted.
        EXPECT_LE(worst, 1) << "frame " << f;
    }
    filter_graph_free(graph);
}

// Three formats, each with one chunk and with 8, so that both frame layouts are read from a
// foreign encoder.
INSTANTIATE_TEST_SUITE_P(Formats, FfmpegHapFrames,
                         testing::Values(FfmpegCase{"hap", 1, HapFrameCodec_Hap}, FfmpegCase{"hap", 8, HapFrameCodec_Hap},
                                         FfmpegCase{"hap_alpha", 1, HapFrameCodec_HapAlpha},
                                         FfmpegCase{"hap_alpha", 8, HapFrameCodec_HapAlpha},
                                         FfmpegCase{"hap_q", 1, HapFrameCodec_HapQ},
                                         FfmpegCase{"hap_q", 8, HapFrameCodec_HapQ}),
                         ffmpeg_case_name);
