// Movie writing benchmark: raw frames to a HAP movie file.
//
//   movie_bench --raw W H FILE -o OUT.mov [--codec C] [--quality 1..3]
//               [--chunks N] [--fps NUM/DEN] [--threads T]
//
//   C: one of VantorelCmd's "-codec" words (media/hap_codec_choice.h),
//      default hap
//
// Reads raw 8-bit RGBA frames (W * H * 4 bytes each) from FILE and runs each
// through its own graph of a texture encoder node and a HAP encoder node on
// the frame pool (T frames at a time, default one per logical processor),
// while the previous batch is written to OUT.mov. --chunks 0 writes raw
// textures, N > 0 snappy-compresses N chunks per texture (default 1).
// Prints:
//
//   frames=<n> seconds=<float> fps=<float>
//
// The time covers reading, encoding and writing up to the closed movie.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "container/mov_muxer.h"
#include "media/frame_pool.h"
#include "media/hap_codec_choice.h"
#include "media/hap_codec_nodes.h"
#include "media/hap_codec_table.h"
#include "media/hap_frame.h"
#include "platform/system_info.h"

namespace {

struct Options {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string input;
    std::string output;
    const HapCodecChoice* codec = hap_codec_choice(HAPCodec_HAP);
    uint8_t quality = 2;
    uint32_t chunks = 1;
    uint32_t rate_num = 25;
    uint32_t rate_den = 1;
    uint32_t threads = 0;
};

void usage()
{
    std::string codecs;
    for (const HapCodecChoice& c : hap_codec_choices())
        codecs += (codecs.empty() ? "" : "|") + std::string(c.option_word);
    std::fprintf(stderr,
        "usage: movie_bench --raw W H FILE -o OUT.mov [--codec %s] [--quality 1..3] "
        "[--chunks N] [--fps NUM/DEN] [--threads T]\n",
        codecs.c_str());
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--raw" && i + 3 < argc) {
            o.width = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
            o.height = static_cast<uint32_t>(std::strtoul(argv[i + 2], nullptr, 10));
            o.input = argv[i + 3];
            i += 3;
        } else if (a == "-o" && i + 1 < argc) {
            o.output = argv[++i];
        } else if (a == "--codec" && i + 1 < argc) {
            o.codec = hap_codec_choice_by_option_word(argv[++i]);
            if (!o.codec)
                return false;
        } else if (a == "--quality" && i + 1 < argc) {
            const int q = std::atoi(argv[++i]);
            if (q < 1 || q > 3)
                return false;
            o.quality = static_cast<uint8_t>(q);
        } else if (a == "--chunks" && i + 1 < argc) {
            o.chunks = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--fps" && i + 1 < argc) {
            unsigned num = 0, den = 0;
            if (std::sscanf(argv[++i], "%u/%u", &num, &den) != 2 || num == 0 || den == 0)
                return false;
            o.rate_num = num;
            o.rate_den = den;
        } else if (a == "--threads" && i + 1 < argc) {
            o.threads = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            return false;
        }
    }
    return o.width > 0 && o.height > 0 && o.width <= 65535 && o.height <= 65535 && !o.input.empty() &&
           !o.output.empty();
}

struct PumpState {
    FILE* in;
    std::vector<std::vector<uint8_t>>* buffers; // one per pool slot
    const Options* options;
    uint32_t next_number;
    MovMuxer* mux;
};

// Reads up to `capacity` frames into the slot buffers and points the pool's
// frames at them. Returns the number read.
uint32_t read_frames(void* user, VideoFrame** frames, uint32_t first_slot, uint32_t capacity)
{
    auto* st = static_cast<PumpState*>(user);
    const Options& o = *st->options;
    const size_t frame_bytes = size_t(o.width) * o.height * 4;
    uint32_t n = 0;
    for (; n < capacity; ++n) {
        std::vector<uint8_t>& buf = (*st->buffers)[first_slot + n];
        if (std::fread(buf.data(), 1, frame_bytes, st->in) != frame_bytes)
            break;
        uint8_t* planes[4] = {buf.data(), nullptr, nullptr, nullptr};
        const int64_t linesizes[4] = {int64_t(o.width) * 4, 0, 0, 0};
        video_frame_wrap_planes(frames[n], planes, linesizes, o.width, o.height, PixFmt_PackedRGBA8);
        frames[n]->flags = 0;
        frames[n]->frame_number = st->next_number++;
    }
    return n;
}

// Writes the HAP frames of the `count` jobs starting at `first`, in order.
uint32_t write_outputs(void* user, FramePool* pool, uint32_t first, uint32_t count, uint32_t)
{
    auto* st = static_cast<PumpState*>(user);
    for (uint32_t s = first; s < first + count; ++s) {
        char text[256];
        if (worker_thread_get_error(&pool->workers[s], text))
            throw std::runtime_error(std::string("frame ") + std::to_string(pool->jobs[s].frame->frame_number) +
                                     ": " + text);
        const VideoFrame* out = pool->jobs[s].graph->output;
        mov_muxer_add_video_frame(st->mux, out->planes[0], out->data_size[0]);
    }
    return FramePoolPump_Continue;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    if (o.threads == 0)
        o.threads = platform::logical_processor_count();

    FILE* in = std::fopen(o.input.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "can't open %s\n", o.input.c_str());
        return 1;
    }

    FramePool pool;
    frame_pool_init(&pool);
    MovMuxer mux;
    uint32_t frames_written = 0;
    double seconds = 0;
    int status = 0;
    try {
        frame_pool_create_with_half_size(&pool, o.threads);
        frame_pool_alloc_graphs(&pool, 2);
        for (uint32_t s = 0; s < pool.slot_count; ++s) {
            DxtEncoderParams dp{};
            dp.codec = o.codec->frame_codec;
            dp.width = o.width;
            dp.height = o.height;
            dp.pix_fmt = PixFmt_PackedRGBA8;
            dp.quality = o.quality;
            dp.alpha_from_luma = o.codec->alpha_from_luma;
            filter_graph_add(pool.jobs[s].graph, create_dxt_encoder_node(dp));
            HapEncoderParams hp{};
            hp.codec = o.codec->frame_codec;
            hp.width = o.width;
            hp.height = o.height;
            hp.chunk_count = o.chunks;
            hp.compressor = o.chunks > 0 ? HapCompressor_Snappy : HapCompressor_None;
            filter_graph_add(pool.jobs[s].graph, create_hap_encoder_node(hp));
        }
        std::vector<std::vector<uint8_t>> buffers(pool.slot_count,
                                                  std::vector<uint8_t>(size_t(o.width) * o.height * 4));

        const auto start = std::chrono::steady_clock::now();
        // The input always has an alpha channel: HAP R is written with depth 32.
        const HapCodecInfo* info = hap_codec_info(o.codec->frame_codec);
        const uint8_t depth = info->depth ? info->depth : 32;
        mov_muxer_init(&mux, o.output, static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height), depth,
                       o.rate_num, o.rate_den, info->fourcc, 0, 1.0f, 0, 0, 0);

        // While one half encodes, the other is written out and refilled.
        PumpState state{in, &buffers, &o, 0, &mux};
        frames_written = uint32_t(frame_pool_pump(&pool, FramePoolPump{read_frames, write_outputs, &state}));
        mov_muxer_finish(&mux);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "movie_bench: %s\n", e.what());
        status = 1;
    }
    mov_muxer_destroy(&mux);
    frame_pool_free(&pool);
    std::fclose(in);
    if (status != 0)
        return status;
    std::printf("frames=%u seconds=%.3f fps=%.2f\n", frames_written, seconds,
                seconds > 0 ? frames_written / seconds : 0.0);
    return 0;
}
