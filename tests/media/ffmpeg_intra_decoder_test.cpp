#include "media/ffmpeg_intra_decoder.h"

#include "ffmpeg_fixtures.h"
#include "media/filter_graph.h"
#include "media/video_frame.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using fffix::Bytes;

uint32_t fourcc(const char* s)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
        (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

using fffix::frame_max_diff;

struct Node {
    FilterNode* node;
    VideoFrame* input = video_frame_alloc();
    explicit Node(const FfmpegDecoderParams& p) : node(create_ffmpeg_intra_decoder_node(p)) {}
    ~Node()
    {
        filter_node_free(node);
        video_frame_free(&input);
    }
    const VideoFrame* decode(const Bytes& packet, uint32_t number, uint32_t kind)
    {
        video_frame_reserve_data(input, static_cast<uint32_t>(packet.size()), static_cast<VideoFrameDataKind>(kind));
        if (!packet.empty())
            std::memcpy(input->planes[0], packet.data(), packet.size());
        std::memset(input->planes[0] + packet.size(), 0, 64);
        input->frame_number = number;
        node->inputs[0] = input;
        node->error_text[0] = '\0';
        node->process(node);
        return node->output;
    }
};

struct Case {
    const char* name;
    const char* size;
    const char* codec_args;
    uint32_t kind;
    const char* tag;
    PixFmt out;
    const char* raw_fmt;   // FFmpeg's layout of the expected frames
    uint32_t compared_planes;
    const char* note;      // error text after a frame
    uint32_t node_w, node_h; // 0: the clip's size
};

class FfmpegIntraDecoder : public testing::TestWithParam<Case> {};

TEST_P(FfmpegIntraDecoder, DecodesLikeFfmpeg)
{
    REQUIRE_TOOLS("ffmpeg");
    const Case& c = GetParam();
    const auto dir = fffix::tmp_dir("ffmpeg_intra");
    const auto file = dir / (std::string(c.name) + ".mov");
    ASSERT_TRUE(fffix::make_clip(file, c.size, 3, c.codec_args));
    const std::vector<Bytes> packets = fffix::packets_of(file);
    ASSERT_EQ(packets.size(), 3u);
    uint32_t w = 0, h = 0;
    std::sscanf(c.size, "%ux%u", &w, &h);
    const uint32_t nw = c.node_w ? c.node_w : w, nh = c.node_h ? c.node_h : h;
    const Bytes raw = fffix::raw_decode(file, c.raw_fmt,
        // Resized with the chroma co-sited with the left luma column on both
        // sides, as an untagged 4:2:2 source's is.
        c.node_w ? "scale=" + std::to_string(nw) + ":" + std::to_string(nh) +
                ":flags=bilinear:in_h_chr_pos=0:out_h_chr_pos=0"
                 : "");
    ASSERT_FALSE(raw.empty());

    Node n(FfmpegDecoderParams{static_cast<int32_t>(c.kind), nw, nh, fourcc(c.tag), 0, static_cast<int32_t>(c.out), 0,
        1, 1, kUntaggedColours});
    // Out of order on purpose: every frame stands alone.
    const uint8_t* first_plane = nullptr;
    for (uint32_t i : {2u, 0u, 1u}) {
        const VideoFrame* out = n.decode(packets[i], 100 + i, c.kind);
        // The node keeps one picture: the previous one goes back to the
        // decoder before the next is decoded, so every picture comes in the
        // same buffer (a render holds one per frame slot, not two).
        if (!first_plane)
            first_plane = out->planes[0];
        EXPECT_EQ(out->planes[0], first_plane) << "frame " << i;
        EXPECT_EQ(out->frame_number, 100 + i);
        EXPECT_EQ(out->flags, 0u);
        EXPECT_EQ(out->pix_fmt, static_cast<uint32_t>(c.out));
        EXPECT_EQ(out->width, nw);
        EXPECT_EQ(out->height, nh);
        EXPECT_STREQ(n.node->error_text, c.note);
        EXPECT_LE(frame_max_diff(out, raw, i, c.compared_planes), c.node_w ? 8 : 0) << "frame " << i;
        if (c.compared_planes == 3 && get_pix_descriptor(c.out).planes == 4) {
            // Alpha filled opaque.
            for (uint32_t y = 0; y < nh; ++y)
                for (uint32_t x = 0; x < nw; ++x)
                    ASSERT_EQ(reinterpret_cast<const uint16_t*>(out->planes[3] + y * out->linesize[3])[x], 4095);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, FfmpegIntraDecoder,
    testing::Values(
        Case{"prores422", "64x48", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", VideoFrameProresData, "apcn",
            PixFmt_PlanarYUV422_10LE, "yuv422p10le", 3, "", 0, 0},
        Case{"prores4444a", "64x48", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le", VideoFrameProresData,
            "ap4h", PixFmt_PlanarYUVA444_12LE, "yuva444p12le", 4, "", 0, 0},
        Case{"prores4444a_noalpha", "64x48", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le",
            VideoFrameProresData, "ap4h", PixFmt_PlanarYUV444_12LE, "yuv444p12le", 3,
            "Alpha found, but no alpha expected (alpha will be ignored)", 0, 0},
        Case{"prores4444_fill", "64x48", "-c:v prores_ks -profile:v 4444 -pix_fmt yuv444p10le", VideoFrameProresData,
            "ap4h", PixFmt_PlanarYUVA444_12LE, "yuv444p12le", 3, "", 0, 0},
        Case{"photojpeg", "64x48", "-c:v mjpeg -pix_fmt yuvj422p", VideoFramePhotoJpegData, "jpeg",
            PixFmt_PlanarYUV422, "yuvj422p", 3, "", 0, 0},
        Case{"dnxhr", "256x120", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", VideoFrameDnxHRData, "AVdh",
            PixFmt_PlanarYUV422, "yuv422p", 3, "", 0, 0},
        Case{"resized", "64x48", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", VideoFrameProresData, "apcn",
            PixFmt_PlanarYUV422_10LE, "yuv422p10le", 3, "Resolution change", 32, 24}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Without FFmpeg's own slice threads (as a render decodes), the slices of a
// ProRes picture run on the process's parallel pool. Several nodes decoding
// at once, as the frame slots of a render do, still give FFmpeg's pictures:
// the clip has more slices than the pool takes parts, and a 4:4:4 picture
// with alpha has more work per slice than a 4:2:2 one.
TEST(FfmpegIntraDecoderNode, ProResSlicesOnThePoolDecodeLikeFfmpeg)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Clip {
        const char* name;
        const char* args;
        const char* tag;
        PixFmt out;
        const char* raw_fmt;
        uint32_t planes;
    } clips[] = {
        {"pool422", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "apch", PixFmt_PlanarYUV422_10LE,
            "yuv422p10le", 3},
        {"pool4444", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le", "ap4h", PixFmt_PlanarYUVA444_12LE,
            "yuva444p12le", 4},
    };
    const auto dir = fffix::tmp_dir("ffmpeg_intra_pool");
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".mov");
        ASSERT_TRUE(fffix::make_clip(file, "720x496", 3, c.args));
        const std::vector<Bytes> packets = fffix::packets_of(file);
        ASSERT_EQ(packets.size(), 3u);
        const Bytes raw = fffix::raw_decode(file, c.raw_fmt);
        ASSERT_FALSE(raw.empty());
        constexpr int kNodes = 4;
        int worst[kNodes] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kNodes; ++t)
            threads.emplace_back([&, t] {
                Node n(FfmpegDecoderParams{VideoFrameProresData, 720, 496, fourcc(c.tag), 0,
                    static_cast<int32_t>(c.out), 0, 0, 1, kUntaggedColours});
                for (int round = 0; round < 2; ++round)
                    for (uint32_t i = 0; i < 3; ++i) {
                        const VideoFrame* out = n.decode(packets[(i + t) % 3], i, VideoFrameProresData);
                        worst[t] = std::max(worst[t], frame_max_diff(out, raw, (i + t) % 3, c.planes));
                    }
            });
        for (auto& th : threads)
            th.join();
        for (int t = 0; t < kNodes; ++t)
            EXPECT_EQ(worst[t], 0) << "node " << t;
    }
}

// Photo JPEG or MJPEG pictures in 4:2:0 where the movie's description
// promises 4:2:2: the chroma is converted, the samples keep the full range
// of the JPEG (the range the source is described with downstream), with no
// note on any frame.
TEST(FfmpegIntraDecoderNode, KeepsTheRangeOfJpegPicturesItConverts)
{
    REQUIRE_TOOLS("ffmpeg");
    const auto file = fffix::tmp_dir("ffmpeg_intra") / "mjpeg420.mov";
    ASSERT_TRUE(fffix::make_clip(file, "64x48", 2, "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p"));
    const auto packets = fffix::packets_of(file);
    ASSERT_EQ(packets.size(), 2u);
    const Bytes raw = fffix::raw_decode(file, "yuvj420p");
    ASSERT_EQ(raw.size(), size_t(64 * 48 * 3 / 2 * 2));
    FfmpegDecoderParams p{VideoFramePhotoJpegData, 64, 48, fourcc("jpeg"), 0, PixFmt_PlanarYUV422, 0, 0, 1,
        ScaleColours{ScaleRange_Full, ScaleChroma_Center, ScaleMatrix_Bt601}};
    Node n(p);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const VideoFrame* out = n.decode(packets[i], i, VideoFramePhotoJpegData);
        EXPECT_STREQ(n.node->error_text, "");
        ASSERT_EQ(out->pix_fmt, static_cast<uint32_t>(PixFmt_PlanarYUV422));
        // The luma passes through the chroma conversion as it was decoded.
        int worst = 0;
        const uint8_t* y_plane = raw.data() + i * (64 * 48 * 3 / 2);
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                worst = std::max(worst, std::abs(int(out->planes[0][y * out->linesize[0] + x]) - int(y_plane[y * 64 + x])));
        EXPECT_LE(worst, 1);
    }
}

// Every JPEG variant of FFmpeg's YUV formats is its plain layout.
TEST(FfmpegIntraDecoderNode, JpegFormatsAreTheirLayouts)
{
    const struct {
        AVPixelFormat jpeg, plain;
        PixFmt ours;
    } rows[] = {
        {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P, PixFmt_PlanarYUV420},
        {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P, PixFmt_PlanarYUV422},
        {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P, PixFmt_PlanarYUV444},
        {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P, PixFmt_Undefined},
        {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P, PixFmt_Undefined},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(av_pix_fmt_without_jpeg_range(r.jpeg), r.plain);
        EXPECT_EQ(av_pix_fmt_to_pix_fmt(r.jpeg), r.ours);
        EXPECT_EQ(av_pix_fmt_to_pix_fmt(r.plain), r.ours);
    }
    EXPECT_EQ(av_pix_fmt_without_jpeg_range(AV_PIX_FMT_RGBA), AV_PIX_FMT_RGBA);
}

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(FfmpegIntraDecoderNode, ConvertsOtherFormatsThroughTheScaler)
{
    REQUIRE_TOOLS("ffmpeg");
    const auto file = fffix::tmp_dir("ffmpeg_intra") / "to_rgba.mov";
    ASSERT_TRUE(fffix::make_clip(file, "64x48", 1, "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le"));
    const auto packets = fffix::packets_of(file);
    ASSERT_EQ(packets.size(), 1u);
    Node n(FfmpegDecoderParams{VideoFrameProresData, 64, 48, fourcc("ap4h"), 0, PixFmt_PlanarRGBA16LE, 0, 0, 1, kUntaggedColours});
    const VideoFrame* out = n.decode(packets[0], 3, VideoFrameProresData);
    // Pictures that come in another format than the one asked for are no
    // change of format: only a picture unlike the one before it is noted.
    EXPECT_STREQ(n.node->error_text, "");
    ASSERT_EQ(out->pix_fmt, static_cast<uint32_t>(PixFmt_PlanarRGBA16LE));
    // FFmpeg's gbrap16le keeps G, B, R, A; our planes are R, G, B, A. The
    // clip's top-left is testsrc2's colour bars; compare against FFmpeg's own
    // conversion of the first pixel with a loose bound (different scaler
    // options), which still tells the planes apart.
    const Bytes raw = fffix::raw_decode(file, "gbrap16le", "scale=flags=bilinear+full_chroma_int:in_color_matrix=bt709");
    ASSERT_FALSE(raw.empty());
    const size_t plane_bytes = 64 * 48 * 2;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t ff = k == 0 ? 2 : k == 1 ? 0 : k == 2 ? 1 : 3;
        for (uint32_t y = 4; y < 48; y += 11)
            for (uint32_t x = 3; x < 64; x += 13) {
                const int ours = reinterpret_cast<const uint16_t*>(out->planes[k] + y * out->linesize[k])[x];
                const int theirs = raw[ff * plane_bytes + (y * 64 + x) * 2] | (raw[ff * plane_bytes + (y * 64 + x) * 2 + 1] << 8);
                EXPECT_NEAR(ours, theirs, 300) << "plane " << k << " at " << x << "," << y;
            }
    }
}

TEST(FfmpegIntraDecoderNode, PicturesBeyondTheLimitsAreRefused)
{
    // The node is never built for a picture beyond the limits, and a frame
    // whose own header claims one fails before FFmpeg allocates its pixels.
    EXPECT_EQ(error_of([] {
        create_ffmpeg_intra_decoder_node(
            FfmpegDecoderParams{VideoFrameProresData, 16385, 16384, 0, 0, PixFmt_PackedRGBA8, 0, 0, 0, kUntaggedColours});
    }),
        picture_size_text(16385, 16384));
    REQUIRE_TOOLS("ffmpeg");
    const auto file = fffix::tmp_dir("ffmpeg_intra") / "huge_header.mov";
    ASSERT_TRUE(fffix::make_clip(file, "64x48", 1, "-c:v mjpeg -pix_fmt yuvj422p"));
    const auto packets = fffix::packets_of(file);
    ASSERT_EQ(packets.size(), 1u);
    Bytes packet = packets[0];
    // Start of frame: FF C0, length, precision, then height and width.
    bool patched = false;
    for (size_t i = 0; i + 9 < packet.size() && !patched; ++i) {
        if (packet[i] == 0xFF && packet[i + 1] == 0xC0) {
            packet[i + 5] = 0xEA; // height 60000
            packet[i + 6] = 0x60;
            packet[i + 7] = 0xEA; // width 60000
            packet[i + 8] = 0x60;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    Node n(FfmpegDecoderParams{VideoFramePhotoJpegData, 64, 48, fourcc("jpeg"), 0, PixFmt_PlanarYUV422, 0, 0, 1, kUntaggedColours});
    const std::string error = error_of([&] { n.decode(packet, 0, VideoFramePhotoJpegData); });
    EXPECT_NE(error, "(no exception)");
    // The good frame still decodes afterwards.
    EXPECT_EQ(error_of([&] { n.decode(packets[0], 1, VideoFramePhotoJpegData); }), "(no exception)");
}

TEST(FfmpegIntraDecoderNode, RefusalsAndRecoveryAfterBadPackets)
{
    EXPECT_EQ(error_of([] {
        create_ffmpeg_intra_decoder_node(FfmpegDecoderParams{VideoFrameExrData, 16, 16, 0, 0, PixFmt_PackedRGBA8, 0, 0, 0, kUntaggedColours});
    }),
        "Invalid data descriptor");
    EXPECT_EQ(error_of([] {
        create_ffmpeg_intra_decoder_node(FfmpegDecoderParams{VideoFrameProresData, 16, 16, 0, 0, PixFmt_Undefined, 0, 0, 0, kUntaggedColours});
    }),
        "Can't get pix descriptor : Unknown pixfmt");
    REQUIRE_TOOLS("ffmpeg");
    const auto file = fffix::tmp_dir("ffmpeg_intra") / "recover.mov";
    ASSERT_TRUE(fffix::make_clip(file, "64x48", 2, "-c:v mjpeg -pix_fmt yuvj422p"));
    const auto packets = fffix::packets_of(file);
    ASSERT_EQ(packets.size(), 2u);
    const Bytes raw = fffix::raw_decode(file, "yuvj422p");

    // A format FFmpeg has no counterpart for fails on the first picture.
    {
        Node n(FfmpegDecoderParams{VideoFramePhotoJpegData, 64, 48, fourcc("jpeg"), 0, PixFmt_PackedRGBA32fLE, 0, 0, 1, kUntaggedColours});
        EXPECT_EQ(error_of([&] { n.decode(packets[0], 0, VideoFramePhotoJpegData); }), "Request unknown pix fmt for ff");
    }
    Node n(FfmpegDecoderParams{VideoFramePhotoJpegData, 64, 48, fourcc("jpeg"), 0, PixFmt_PlanarYUV422, 0, 0, 1, kUntaggedColours});
    // Damaged packets: a picture FFmpeg could not decode goes out flagged
    // (never as a silent repeat of the previous one), and none may leave the
    // decoder unusable for the next good packet.
    Bytes cut(packets[0].begin(), packets[0].begin() + static_cast<long>(packets[0].size() / 3));
    struct Bad {
        const char* name;
        Bytes packet;
        bool must_flag;
        const char* error; // refused outright
    };
    const Bad bad[] = {{"zeros", Bytes(200, 0), false, "Invalid frame data"}, {"cut", cut, false, nullptr},
        {"no image", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, false, "Invalid frame data"},
        {"empty", Bytes{}, false, "Invalid frame data"}};
    n.decode(packets[0], 1, VideoFramePhotoJpegData);
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        std::string err;
        const VideoFrame* out = nullptr;
        try {
            out = n.decode(b.packet, 10, VideoFramePhotoJpegData);
        } catch (const std::runtime_error& e) {
            err = e.what();
        }
        if (b.error) {
            EXPECT_EQ(err, b.error);
        } else if (b.must_flag) {
            ASSERT_NE(out, nullptr) << err;
            EXPECT_EQ(out->flags, static_cast<uint32_t>(FrameError_Corrupt));
            EXPECT_EQ(out->frame_number, 10u);
            EXPECT_STREQ(n.node->error_text, "Corrupt frame");
        } else if (out) {
            EXPECT_EQ(out->width, 64u);
        }
        const VideoFrame* good = n.decode(packets[1], 20, VideoFramePhotoJpegData);
        EXPECT_EQ(good->flags, 0u) << err;
        EXPECT_EQ(good->frame_number, 20u);
        EXPECT_STREQ(n.node->error_text, "");
        EXPECT_EQ(frame_max_diff(good, raw, 1, 3), 0);
    }
}

} // namespace
