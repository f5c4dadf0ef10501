// The one opener of a source: which demuxer and decoders it picks for each
// kind of source, and that reading a source in batches (the render, the
// analysis) and frame by frame (the preview, the snapshots) gives the same
// pictures.

#include "source/source_video.h"

#include "../media/ffmpeg_fixtures.h"
#include "container/source_probe.h"
#include "media/pix_fmt.h"
#include "media/video_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Info {
    SrcMediaInfo* info = nullptr;
    explicit Info(const fs::path& path) { info = new_media_info_from_path(path, ProbeOptions{}); }
    ~Info()
    {
        if (info) {
            free_media_info_fields(info);
            std::free(info);
        }
    }
};

// Closes the video before freeing the graph that its decoders were added to. Declare it after
// Info: the opened video keeps the pointer to the probed info, which must therefore be released
// last. A test that builds no graph leaves graph null.
struct Opened {
    SourceVideo* video = nullptr;
    FilterGraph* graph = nullptr;
    ~Opened()
    {
        close_source_video(&video);
        filter_graph_free(graph);
    }
};

// The picture bytes of a decoded frame, row by row without the padding.
std::vector<uint8_t> picture_bytes(const VideoFrame* f)
{
    // Padding bytes may differ between two frames showing the same picture, so only the visible
    // part of each row is collected, which makes the results comparable with ==.
    std::vector<uint8_t> bytes;
    const pixel::PixFmtRow& d = get_pix_descriptor(static_cast<PixFmt>(f->pix_fmt));
    for (uint32_t p = 0; p < d.planes; ++p) {
        // Sizes are rounded up so that an odd last row or column keeps its chroma. For 4:2:0 at
        // 64x48 a chroma plane has (48 + 1) / 2 = 24 rows; at height 49 it would have 25.
        const uint32_t rows = (f->height + d.vsub[p] - 1) / d.vsub[p];
        const uint32_t row_bytes = (f->width + d.hsub[p] - 1) / d.hsub[p] * d.bytes[p];
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* row = f->planes[p] + int64_t(y) * f->linesize[p];
            bytes.insert(bytes.end(), row, row + row_bytes);
        }
    }
    return bytes;
}

struct Clip {
    const char* name;
    const char* file; // image sequences: the first image's name
    const char* args; // ffmpeg output arguments before the file
    uint32_t container;
    // Must equal the number of pictures make_clip writes, 7; movies leave it at 0 and are read to
    // their end instead.
    uint32_t last_image; // image sequences: 1..last_image
};

const Clip kClips[] = {
    {"h264_mp4", "clip.mp4", "-c:v libx264 -pix_fmt yuv420p -g 4", SrcContainer_FFmpeg, 0},
    {"prores_mov", "clip.mov", "-c:v prores_ks -profile:v 3", SrcContainer_Mov, 0},
    {"png_sequence", "img_0001.png", "-start_number 1", SrcContainer_Image, 7},
};

fs::path make_clip(const Clip& c)
{
    const fs::path dir = fffix::tmp_dir(std::string("source_video_") + c.name);
    std::string target = (dir / c.file).string();
    // ffmpeg is given the numbered pattern, while the function returns the first image, so the
    // clip's file name must be what the pattern yields for number 1.
    if (c.container == SrcContainer_Image)
        target = (dir / "img_%04d.png").string();
    // A non-fatal check, because gtest's ASSERT macros work only in functions returning void.
    EXPECT_TRUE(fffix::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 "
                           "-frames:v 7 " + std::string(c.args) + " '" + target + "'"));
    return dir / c.file;
}

SourceVideoRequest request_for(const SrcMediaInfo* info, const Clip& c, uint32_t per_read)
{
    const bool sequence = c.container == SrcContainer_Image;
    // A sequence asks for images 1 to last_image, a movie for frame 0 up to its end. HAP textures,
    // if there were any, would be decoded.
    return SourceVideoRequest{info, sequence ? 1u : 0u, sequence ? c.last_image : kSourceVideoToEnd, per_read, 0,
        HapTextures_Decoded, 0};
}

class SourceVideoClip : public testing::TestWithParam<Clip> {};

TEST_P(SourceVideoClip, PicksTheDemuxerAndDecodersOfItsKind)
{
    REQUIRE_TOOLS("ffmpeg");
    const Clip& c = GetParam();
    Info probed(make_clip(c));
    ASSERT_NE(probed.info, nullptr);
    ASSERT_EQ(probed.info->container_kind, c.container);
    // One frame a read is how single frames are fetched, three stands for a batch; the ring size
    // and the parallel flag below depend on it. The video is closed at the end of each round,
    // before the next is opened.
    for (const uint32_t per_read : {1u, 3u}) {
        SCOPED_TRACE(per_read);
        Opened o;
        o.video = open_source_video(request_for(probed.info, c, per_read));
        ASSERT_NE(o.video->demuxer, nullptr);
        EXPECT_EQ(o.video->demuxer->frames_per_read, per_read);
        EXPECT_EQ(o.video->demuxer->mode, c.container == SrcContainer_Mov ? 1u : 0u);
        // FFmpeg's demuxer keeps its pictures in a ring of two batches.
        EXPECT_EQ(o.video->demuxer->ring_places, c.container == SrcContainer_FFmpeg ? 2 * per_read : 0u);
        EXPECT_EQ(o.video->pix_fmt, source_decoding_pix_fmt(probed.info, 0));
        // A frame at a time: the nodes may split it over the pool.
        EXPECT_EQ(o.video->decoding.parallel, per_read == 1 ? 1 : 0);
        EXPECT_EQ(o.video->decoding.info, probed.info);
    }
}

TEST_P(SourceVideoClip, BatchesAndSingleFramesGiveTheSamePictures)
{
    REQUIRE_TOOLS("ffmpeg");
    const Clip& c = GetParam();
    Info probed(make_clip(c));
    ASSERT_NE(probed.info, nullptr);

    // In order, three frames a read, their conversions left to the reader.
    Opened batches;
    batches.video = open_source_video(request_for(probed.info, c, 3));
    std::vector<std::vector<uint8_t>> in_order;
    std::vector<VideoFrame*> frames(3);
    for (VideoFrame*& f : frames)
        f = video_frame_alloc();
    // One graph for each frame of a batch, each given its own decoders and its own output picture.
    std::vector<FilterGraph*> graphs(3);
    for (FilterGraph*& g : graphs) {
        g = filter_graph_alloc(3, 1);
        DecoderOutputDesc out{};
        source_video_add_decoders(batches.video, g, &out);
        // A source whose demuxer already delivers pixels may add no decoder. The passthrough node
        // then gives the graph an output, so both cases are read the same way.
        if (g->node_count == 0)
            filter_graph_add(g, create_passthrough_filter());
    }
    std::vector<VideoFrameFinish> finish(3);
    // Runs until a read returns 0. Seven pictures come as batches of 3, 3 and 1.
    for (uint32_t n; (n = source_video_read(batches.video, kSourceVideoNext, frames.data(), 3, finish.data())) != 0;) {
        for (uint32_t i = 0; i < n; ++i) {
            // The conversion left over by the read must be done before the graph uses the frame. A
            // null run means that nothing was left to do.
            if (finish[i].run)
                finish[i].run(finish[i].data);
            ASSERT_EQ(frames[i]->flags, 0u);
            VideoFrame* input = frames[i];
            filter_graph_run(graphs[i], &input, 1);
            // Copied out at once, because the frames and the graph outputs are used again for the
            // next batch.
            in_order.push_back(picture_bytes(graphs[i]->output));
        }
    }
    for (VideoFrame*& f : frames)
        video_frame_free(&f);
    for (FilterGraph* g : graphs)
        filter_graph_free(g);
    // The second half indexes in_order by picture, so all seven must be present before it goes on.
    ASSERT_EQ(in_order.size(), 7u);

    // By number, backwards, one frame a read.
    Opened single;
    single.video = open_source_video(request_for(probed.info, c, 1));
    single.graph = filter_graph_alloc(3, 1);
    DecoderOutputDesc out{};
    source_video_add_decoders(single.video, single.graph, &out);
    if (single.graph->node_count == 0)
        filter_graph_add(single.graph, create_passthrough_filter());
    VideoFrame* frame = video_frame_alloc();
    const uint32_t base = c.container == SrcContainer_Image ? 1 : 0;
    // Counts 6 down to 0; testing before the decrement lets the unsigned k end the loop after 0.
    // Going backwards, no read can simply continue from the previous one.
    for (uint32_t k = 7; k-- > 0;) {
        SCOPED_TRACE(k);
        // With no finish array the frame must come back complete, since nothing here runs a
        // conversion. The base turns k = 6 into image 7 of a sequence or frame 6 of a movie.
        ASSERT_EQ(source_video_read(single.video, base + k, &frame, 1, nullptr), 1u);
        ASSERT_EQ(frame->flags, 0u);
        VideoFrame* input = frame;
        filter_graph_run(single.graph, &input, 1);
        // The format that source_video_add_decoders announced must be the one the graph really
        // produces.
        EXPECT_EQ(single.graph->output->pix_fmt, out.pix_fmt);
        EXPECT_TRUE(picture_bytes(single.graph->output) == in_order[k]);
    }
    video_frame_free(&frame);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SourceVideoClip, testing::ValuesIn(kClips),
    [](const testing::TestParamInfo<Clip>& p) { return std::string(p.param.name); });

TEST(SourceVideo, Failures)
{
    EXPECT_THROW(open_source_video(SourceVideoRequest{nullptr, 0, 0, 1, 0, 0, 0}), std::runtime_error);
    SrcMediaInfo info;
    init_media_info(&info);
    // With a video present, the unset container kind is what the opener has to reject.
    info.has_video = 1;
    info.container_kind = SrcContainer_Unset;
    try {
        open_source_video(SourceVideoRequest{&info, 0, 0, 1, 0, 0, 0});
        // Reached only when nothing was thrown. It records a failure without throwing, so the
        // fields are still released below.
        ADD_FAILURE() << "opened a source of no kind";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported video type");
    }
    free_media_info_fields(&info);
}

} // namespace
