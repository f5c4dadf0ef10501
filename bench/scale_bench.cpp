// Frames per second of the scale filter on 1920x1080 sources, one line per
// path:
//   path=<name> engine=<direct|swscale|zimg> avx2=<0|1> fps=<float>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "filters/scale_filter.h"

namespace {

// One row of the benchmark. The source is fixed at kW x kH, so a row sets only the output size dw
// x dh, and the two formats, the quality and the alpha modes go to ScaleParams unchanged.
struct Path {
    const char* name;
    uint32_t src, dst, dw, dh, quality, src_alpha, dst_alpha;
    uint8_t allow_swscale;
};

// Takes the number the context holds after creation, so the report shows the engine in use rather
// than the one a row hoped for; a value outside the three prints as "none".
const char* engine_name(uint32_t e)
{
    switch (e) {
    case ScaleEngine_Direct: return "direct";
    case ScaleEngine_Swscale: return "swscale";
    case ScaleEngine_Zimg: return "zimg";
    default: return "none";
    }
}

} // namespace

int main()
{
    constexpr uint32_t kW = 1920, kH = 1080;
    // rgba8_premultiply keeps format and size, so its alpha modes (1 to 0) are the only difference
    // between input and output. The two yuv420_to_rgba8_720p rows differ only in allow_swscale and
    // print the same path name; tell them apart by order or by the engine field.
    const Path paths[] = {
        {"rgba8_half_bilinear", PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, 960, 540, 1, 1, 1, 1},
        {"rgba8_premultiply", PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, kW, kH, 2, 1, 0, 1},
        {"rgba8_to_rgba16", PixFmt_PackedRGBA8, PixFmt_PackedRGBA16LE, kW, kH, 2, 1, 1, 1},
        {"yuv420_to_yuv420p10", PixFmt_PlanarYUV420, PixFmt_PlanarYUV420_10LE, kW, kH, 2, 1, 1, 1},
        {"yuv420_to_rgba8_same_size", PixFmt_PlanarYUV420, PixFmt_PackedRGBA8, kW, kH, 2, 1, 1, 1},
        {"yuv420_to_rgba8_720p", PixFmt_PlanarYUV420, PixFmt_PackedRGBA8, 1280, 720, 2, 1, 1, 1},
        {"yuv420_to_rgba8_720p", PixFmt_PlanarYUV420, PixFmt_PackedRGBA8, 1280, 720, 2, 1, 1, 0},
        {"rgba32f_to_rgba8_720p", PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA8, 1280, 720, 2, 1, 1, 1},
    };
    for (const Path& p : paths) {
        for (uint8_t avx2 = 0; avx2 < 2; ++avx2) {
            ScaleParams sp{};
            sp.src_pix_fmt = p.src;
            sp.dst_pix_fmt = p.dst;
            sp.src_width = kW;
            sp.src_height = kH;
            sp.dst_width = p.dw;
            sp.dst_height = p.dh;
            sp.quality = p.quality;
            sp.src_alpha_mode = p.src_alpha;
            sp.dst_alpha_mode = p.dst_alpha;
            sp.allow_swscale = p.allow_swscale;
            sp.use_avx2 = avx2;
            FilterNode* node = create_scale_filter(sp);
            const auto* ctx = static_cast<const ScaleFilterContext*>(node->context);
            // use_avx2 is only a request. When the context did not keep it, a second line would
            // time the avx2=0 case again under the wrong label.
            if (avx2 && !ctx->avx2) {
                filter_node_free(node);
                continue;
            }
            VideoFrame* in = video_frame_alloc();
            video_frame_alloc_planes(in, kW, kH, static_cast<PixFmt>(p.src), 1);
            // The fixed seed gives both avx2 passes of a row the same pixels, so their speeds
            // compare.
            std::mt19937 rng(3);
            // Random bits read as floats could be NaN, infinite or huge, so float sources get
            // steps of 1/1000 from 0 to 1: a remainder of 250 gives 0.25.
            const bool is_float = get_pix_descriptor(static_cast<PixFmt>(p.src)).flags & PixFmtFlag_Float;
            for (uint32_t i = 0; i < in->plane_count; ++i)
                for (uint32_t k = 0; k + 4 <= in->alloc_size[i]; k += 4) {
                    if (is_float) {
                        const float f = static_cast<float>(rng() % 1001) / 1000.0f;
                        std::memcpy(in->planes[i] + k, &f, 4);
                    } else {
                        const uint32_t v = rng();
                        std::memcpy(in->planes[i] + k, &v, 4);
                    }
                }
            node->inputs[0] = in;
            node->process(node); // warm-up
            int frames = 0;
            const auto start = std::chrono::steady_clock::now();
            double seconds = 0;
            // Runs at least one frame, then stops at half a second or 1000 frames: 4 ms a frame
            // ends after about 125 frames, 0.1 ms after 1000.
            do {
                node->process(node);
                ++frames;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } while (seconds < 0.5 && frames < 1000);
            // ctx points at the node's own context, so its engine is read before the node is
            // freed.
            std::printf("path=%s engine=%s avx2=%d fps=%.1f\n", p.name, engine_name(ctx->engine), avx2,
                        frames / seconds);
            video_frame_destroy(in);
            filter_node_free(node);
        }
    }
    return 0;
}
