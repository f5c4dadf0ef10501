#include "source/source_decoders.h"

#include "../media/ffmpeg_fixtures.h"
#include "container/source_probe.h"
#include "media/pix_fmt.h"
#include "source/video_demuxers.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

uint32_t fourcc_of(const char* t)
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
        uint32_t(uint8_t(t[3]));
}

std::vector<uint32_t> kinds_of(const FilterGraph* graph)
{
    std::vector<uint32_t> kinds;
    for (uint32_t i = 0; i < graph->node_count; ++i)
        kinds.push_back(graph->nodes[i]->kind);
    return kinds;
}

} // namespace

// The nodes and the delivered format per codec and per caller's request: the
// render and the analysis (no slices, 10-bit ProRes 4444, the HAP Q Alpha
// colour texture alone when the alpha is not used), the preview (HAP kept as
// textures) and the snapshots.
TEST(SourceDecoders, NodesPerCodecAndRequest)
{
    struct Case {
        const char* name;
        uint32_t container, codec_kind, pix_fmt;
        const char* fourcc;
        const char* sub_fourcc;
        SourceDecoderRequest request; // info set below
        std::vector<uint32_t> kinds;
        uint32_t out_fmt;
        const char* error;
    };
    constexpr uint32_t Mov = SrcContainer_Mov, Img = SrcContainer_Image, Ff = SrcContainer_FFmpeg;
    const SourceDecoderRequest render{nullptr, 0, 0, 0, 1, SourceRange_AsTagged},
        preview{nullptr, 1, 1, 1, 0, SourceRange_AsTagged}, snapshot{nullptr, 1, 0, 1, 0, SourceRange_AsTagged};
    const Case cases[] = {
        {"DXV YCoCg", Mov, VideoFrameDxv3Data, PixFmt_PackedRGBA8, "DXD3", "YCG6", snapshot,
            {FilterKind_FfmpegIntraDecoder, FilterKind_YcocgToRgb}, PixFmt_PackedRGBX8, nullptr},
        {"DXV YCoCg with alpha", Mov, VideoFrameDxv3Data, PixFmt_PackedRGBA8, "DXD3", "YG10", render,
            {FilterKind_FfmpegIntraDecoder, FilterKind_YcocgToRgb}, PixFmt_PackedRGBA8, nullptr},
        {"DXV DXT1", Mov, VideoFrameDxv3Data, PixFmt_PackedRGBA8, "DXD3", "DXT1", snapshot,
            {FilterKind_FfmpegIntraDecoder}, PixFmt_PackedRGBX8, nullptr},
        {"DXV DXT5", Mov, VideoFrameDxv3Data, PixFmt_PackedRGBA8, "DXD3", "DXT5", snapshot,
            {FilterKind_FfmpegIntraDecoder}, PixFmt_PackedRGBA8, nullptr},
        {"DXV BC7", Mov, VideoFrameDxv3Data, PixFmt_PackedRGBA8, "DXD3", "BC7 ", render, {}, 0,
            "Unknown dxv codec"},
        {"Notch LC", Mov, VideoFrameNotchLcData, PixFmt_PackedRGBA16LE, "nclc", "    ", snapshot,
            {FilterKind_NotchLcDecoder}, PixFmt_PackedRGBA16LE, nullptr},
        {"ProRes 4444, render", Mov, VideoFrameProresData, PixFmt_PlanarYUVA444_12LE, "ap4h", "    ", render,
            {FilterKind_FfmpegIntraDecoder}, PixFmt_PlanarYUVA444_10LE, nullptr},
        {"ProRes 4444, snapshot", Mov, VideoFrameProresData, PixFmt_PlanarYUVA444_12LE, "ap4h", "    ", snapshot,
            {FilterKind_FfmpegIntraDecoder}, PixFmt_PlanarYUVA444_12LE, nullptr},
        {"HAP, render", Mov, VideoFrameHapData, PixFmt_PackedRGBX8, "Hap1", "    ", render,
            {FilterKind_HapDecoder, FilterKind_DxtDecoder}, PixFmt_PackedRGBX8, nullptr},
        {"HAP, preview", Mov, VideoFrameHapData, PixFmt_PackedRGBX8, "Hap1", "    ", preview,
            {FilterKind_HapDecoder}, PixFmt_PackedRGBX8, nullptr},
        {"HAP Q Alpha without its alpha", Mov, VideoFrameHapData, PixFmt_PackedRGBA8, "HapM", "    ", render,
            {FilterKind_HapDecoder, FilterKind_DxtDecoder}, PixFmt_PackedRGBX8, nullptr},
        {"HAP Q Alpha with its alpha", Mov, VideoFrameHapData, PixFmt_PackedRGBA8, "HapM", "    ", snapshot,
            {FilterKind_HapDecoder, FilterKind_DxtDecoder}, PixFmt_PackedRGBA8, nullptr},
        {"HAP of an unknown FourCC", Mov, VideoFrameHapData, PixFmt_PackedRGBA8, "avc1", "    ", render, {}, 0,
            "Mov dataformat not hap codec"},
        {"JPEG sequence", Img, VideoFrameJpegData, PixFmt_PackedRGBX8, "    ", "    ", render,
            {FilterKind_JpegDecoder}, PixFmt_PackedRGBX8, nullptr},
        {"TIFF sequence", Img, VideoFrameTiffData, PixFmt_PackedRGBA8, "    ", "    ", preview,
            {FilterKind_TiffDecoder}, PixFmt_PackedRGBA8, nullptr},
        {"EXR sequence", Img, VideoFrameExrData, PixFmt_PackedRGBA8, "    ", "    ", render, {}, 0,
            "Unsupported codec intra decode"},
        {"uncompressed movie", Mov, VideoFrameUnknown, PixFmt_PackedUYVY422, "2vuy", "    ", snapshot, {},
            PixFmt_PackedUYVY422, nullptr},
        {"uncompressed movie of unknown format", Mov, VideoFrameUnknown, PixFmt_Undefined, "    ", "    ", render,
            {}, 0, "Unknown quicktime codec"},
        {"FFmpeg source", Ff, VideoFrameUnknown, PixFmt_PlanarYUV420, "avc1", "    ", render, {},
            PixFmt_PlanarYUV420, nullptr},
        {"no container kind", SrcContainer_Unset, VideoFrameUnknown, PixFmt_PackedRGBA8, "    ", "    ", render, {},
            0, "Media type video unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrcMediaInfo info;
        init_media_info(&info);
        info.container_kind = c.container;
        info.codec_kind = c.codec_kind;
        info.pix_fmt = c.pix_fmt;
        info.has_alpha = c.pix_fmt == PixFmt_PackedRGBA8 ? 1 : 0;
        info.width = 64;
        info.height = 48;
        info.fourcc = fourcc_of(c.fourcc);
        info.sub_fourcc = fourcc_of(c.sub_fourcc);
        SourceDecoderRequest request = c.request;
        request.info = &info;
        FilterGraph* graph = filter_graph_alloc(2, 1);
        DecoderOutputDesc out{};
        testing::internal::CaptureStdout();
        const std::string err = testsupport::thrown_text([&] { add_source_decoders(graph, request, &out); });
        testing::internal::GetCapturedStdout();
        if (c.error) {
            EXPECT_EQ(err, c.error);
        } else {
            EXPECT_EQ(err, "<no exception>");
            EXPECT_EQ(kinds_of(graph), c.kinds);
            EXPECT_EQ(out.pix_fmt, c.out_fmt);
            // The texture decoder's frames are of the format the caller is told.
            if (!c.kinds.empty() && c.kinds.back() == FilterKind_DxtDecoder) {
                EXPECT_EQ(graph->nodes[graph->node_count - 1]->output->pix_fmt, c.out_fmt);
            }
            EXPECT_EQ(out.width, 64u);
            EXPECT_EQ(out.height, 48u);
        }
        filter_graph_free(graph);
        free_media_info_fields(&info);
    }
}

// A TIFF with alpha is expected to have it by every caller that keeps it: no
// caller warns about the alpha of a file whose alpha it asked for (the
// preview used to expect none and warned on every TIFF with alpha), and a
// TIFF without alpha brings no warning either.
TEST(SourceDecoders, TiffAlphaIsExpectedWhereThePictureKeepsIt)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fffix::tmp_dir("source_decoders_tiff");
    struct Case {
        const char* name;
        const char* pix_fmt;
        uint8_t alpha_used;
    };
    for (const Case& c : {Case{"rgba", "rgba", 1}, Case{"rgb", "rgb24", 0}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + "_0001.tif");
        ASSERT_TRUE(fffix::make_clip(file, "32x16", 1, std::string("-pix_fmt ") + c.pix_fmt));
        SrcMediaInfo* info = new_media_info_from_path(file, ProbeOptions{});
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->codec_kind, uint32_t(VideoFrameTiffData));
        FilterGraph* graph = filter_graph_alloc(2, 1);
        DecoderOutputDesc out{};
        add_source_decoders(graph, SourceDecoderRequest{info, c.alpha_used, 0, 1, 0, SourceRange_AsTagged}, &out);
        VideoFrame* frame = video_frame_alloc();
        fffix::Bytes bytes = fffix::read_file(file);
        video_frame_wrap_data(frame, bytes.data(), uint32_t(bytes.size()), VideoFrameTiffData);
        testing::internal::CaptureStdout();
        filter_graph_run(graph, &frame, 1);
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(graph->nodes[0]->error_text, "");
        EXPECT_EQ(graph->output->pix_fmt, out.pix_fmt);
        video_frame_free(&frame);
        filter_graph_free(graph);
        free_media_info_fields(info);
        std::free(info);
    }
}
