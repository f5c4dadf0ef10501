// What one single-frame read costs: source_video_read of frame n alone (the
// read under the console snapshot, the preview's picture and a render that
// starts past frame 0) and the decoder nodes behind it, at a few frames of
// sources made once in DIR (default /tmp/frame_read_bench) with ffmpeg:
//
//   ogg_720p_g64        Theora 1280x720 25 fps, a key frame every 64 (20 s)
//   ogg_720p_g12        the same at FFmpeg's default interval (12)
//   mpeg2_1080p_ts      MPEG-2 1920x1080 25 fps, groups of 15 with B-frames
//   ffv1_1080p_mkv      FFV1 level 3 1920x1080, FFmpeg's default slices
//   ffv1_1080p_s24_mkv  the same in 24 slices (an archive's usual choice)
//   dnxhr_1080p_mxf     DNxHR HQ 1920x1080 in MXF (FFmpeg's demuxer)
//   prores_1080p_mov    ProRes 422 HQ 1920x1080 in MOV (our movie reader)
//
//   frame_read_bench [--dir DIR] [--reads N] [--only NAME] [--threads frame|frame+slice|slice]
//
// Prints one line per file and frame:
//
//   frame_read_bench file=<name> frame=<n> threads=<n><f|s|-> ms=<median> ms_min=<min> cpu_ms=<median>
//       packets=<sent> pictures=<received>
//
// ms is the wall time of a read and its decoder nodes, cpu_ms the processor
// time of every thread of the process over it (medians of N reads, default
// 7, each seeking anew), packets the packets sent to a decoder and pictures
// the pictures it gave back during the read: the pictures decoded to show
// frame n. threads is the decoder's thread count and kind as FFmpeg opened
// it (f frames, s slices, - one thread).
//
// The counts come from this program's own avcodec_open2,
// avcodec_send_packet and avcodec_receive_frame, which count and pass each
// call on to FFmpeg's. --threads sets the threads the decoder of a source
// read by FFmpeg's demuxer asks for, in place of the demuxer's own choice
// (frame threads; slice threads for a codec whose pictures each stand alone,
// in a read of one frame): frame asks for frame threads alone; frame+slice
// allows slice threads beside them, which a codec that splits pictures in
// slices only (MPEG-2, FFV1) then decodes on; slice asks for slice threads
// alone, as the decoder nodes of our movie reader's codecs (ProRes, DNxHR)
// do in a read of one frame.

#include "container/source_probe.h"
#include "media/filter_graph.h"
#include "media/video_frame.h"
#include "source/source_video.h"
#include "tests/shell_quote.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int g_thread_type_asked = 0; // 0: the demuxer's own choice
long long g_packets = 0;
long long g_pictures = 0;
int g_thread_count = 0;
int g_thread_type = 0;

template <typename F>
F next_symbol(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "frame_read_bench: no %s in FFmpeg\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

} // namespace

extern "C" int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options)
{
    using Open = int (*)(AVCodecContext*, const AVCodec*, AVDictionary**);
    static const Open next = next_symbol<Open>("avcodec_open2");
    // The FFmpeg demuxer's decoder: FFmpeg's count of threads and its
    // picture buffers (the decoder nodes have their own).
    if (g_thread_type_asked && avctx->thread_count == 0 && avctx->get_buffer2 == avcodec_default_get_buffer2)
        avctx->thread_type = g_thread_type_asked;
    const int ret = next(avctx, codec, options);
    g_thread_count = avctx->thread_count;
    g_thread_type = avctx->active_thread_type;
    return ret;
}

extern "C" int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt)
{
    using Send = int (*)(AVCodecContext*, const AVPacket*);
    static const Send next = next_symbol<Send>("avcodec_send_packet");
    if (avpkt && avpkt->size > 0)
        ++g_packets;
    return next(avctx, avpkt);
}

extern "C" int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame)
{
    using Receive = int (*)(AVCodecContext*, AVFrame*);
    static const Receive next = next_symbol<Receive>("avcodec_receive_frame");
    const int ret = next(avctx, frame);
    if (ret == 0)
        ++g_pictures;
    return ret;
}

namespace {

struct Source {
    const char* name;
    const char* file;
    const char* input; // ffmpeg input arguments
    const char* codec; // ffmpeg output arguments before the file
    std::vector<uint32_t> frames;
};

// Camera-like grain over the test pattern, so that inter frames carry
// residue as a filmed picture's do.
const char* const kFilmed = "-f lavfi -i testsrc2=size=1280x720:rate=25,noise=alls=6:allf=t -t 20";
const char* const kHd = "-f lavfi -i testsrc2=size=1920x1080:rate=25,noise=alls=6:allf=t";

const Source kSources[] = {
    {"ogg_720p_g64", "g64.ogg", kFilmed, "-c:v libtheora -q:v 7 -g 64", {0, 1, 63, 64, 100, 127, 250, 449}},
    {"ogg_720p_g12", "g12.ogg", kFilmed, "-c:v libtheora -q:v 7", {0, 1, 11, 12, 100, 250, 449}},
    {"mpeg2_1080p_ts", "mpeg2.ts", kHd, "-t 10 -c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 9M -g 15 -bf 2",
        {0, 7, 14, 100, 200}},
    {"ffv1_1080p_mkv", "ffv1.mkv", kHd, "-t 1 -c:v ffv1 -level 3", {0, 12, 24}},
    {"ffv1_1080p_s24_mkv", "ffv1_s24.mkv", kHd, "-t 1 -c:v ffv1 -level 3 -slices 24", {0, 12, 24}},
    {"dnxhr_1080p_mxf", "dnxhr.mxf", kHd, "-t 2 -c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p", {0, 25, 49}},
    {"prores_1080p_mov", "prores.mov", kHd, "-t 2 -c:v prores_ks -profile:v 3", {0, 25, 49}},
};

bool sh(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

char thread_kind()
{
    if (g_thread_type & FF_THREAD_FRAME)
        return 'f';
    if (g_thread_type & FF_THREAD_SLICE)
        return 's';
    return '-';
}

struct Measure {
    std::vector<double> wall, cpu;
    long long packets = -1, pictures = -1;
};

// One read of frame n and its decoder nodes; false when the frame did not
// come whole.
bool read_frame(SourceVideo* video, FilterGraph* graph, VideoFrame** frame, uint32_t n, Measure* m)
{
    g_packets = 0;
    g_pictures = 0;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (source_video_read(video, n, frame, 1, nullptr) != 1 || (*frame)->flags)
        return false;
    if (graph->node_count > 0) {
        VideoFrame* input = *frame;
        filter_graph_run(graph, &input, 1);
        if (graph->error_text[0] || !graph->output || graph->output->flags)
            return false;
    }
    m->wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    m->cpu.push_back(cpu_seconds() - cpu0);
    // Every read of a frame decodes the same pictures.
    m->packets = g_packets;
    m->pictures = g_pictures;
    return true;
}

bool bench_source(const Source& s, const fs::path& dir, int reads)
{
    const fs::path path = dir / s.file;
    if (!fs::exists(path) &&
        !sh("ffmpeg -v error -y " + std::string(s.input) + " " + s.codec + " " + testsupport::shell_quote(path.string()))) {
        std::fprintf(stderr, "frame_read_bench: ffmpeg failed on %s\n", s.file);
        return false;
    }
    SrcMediaInfo* info = new_media_info_from_path(path, ProbeOptions{});
    // The snapshot's request: one frame a read, the source's alpha kept.
    SourceVideo* video =
        open_source_video(SourceVideoRequest{info, 0, kSourceVideoToEnd, 1, info->has_alpha, HapTextures_Decoded, 0});
    FilterGraph* graph = filter_graph_alloc(4, 1);
    DecoderOutputDesc out{};
    source_video_add_decoders(video, graph, &out);
    VideoFrame* frame = video_frame_alloc();
    std::vector<Measure> measures(s.frames.size());
    bool ok = true;
    // The frames in turn, so that no read follows one of the same frame.
    for (int r = 0; r < reads && ok; ++r)
        for (size_t i = 0; i < s.frames.size() && ok; ++i)
            if (!read_frame(video, graph, &frame, s.frames[i], &measures[i])) {
                std::fprintf(stderr, "frame_read_bench: frame %u of %s failed\n", s.frames[i], s.name);
                ok = false;
            }
    for (size_t i = 0; i < s.frames.size() && ok; ++i) {
        const Measure& m = measures[i];
        std::printf("frame_read_bench file=%s frame=%u threads=%d%c ms=%.2f ms_min=%.2f cpu_ms=%.2f packets=%lld "
                    "pictures=%lld\n",
            s.name, s.frames[i], g_thread_count, thread_kind(), median(m.wall) * 1e3,
            *std::min_element(m.wall.begin(), m.wall.end()) * 1e3, median(m.cpu) * 1e3, m.packets, m.pictures);
    }
    std::fflush(stdout);
    video_frame_free(&frame);
    filter_graph_free(graph);
    close_source_video(&video);
    free_media_info_fields(info);
    std::free(info);
    return ok;
}

int thread_type_of(const std::string& word)
{
    if (word == "frame")
        return FF_THREAD_FRAME;
    if (word == "frame+slice")
        return FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (word == "slice")
        return FF_THREAD_SLICE;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path dir = "/tmp/frame_read_bench";
    int reads = 7;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--reads" && i + 1 < argc)
            reads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--threads" && i + 1 < argc && thread_type_of(argv[i + 1]) >= 0)
            g_thread_type_asked = thread_type_of(argv[++i]);
        else {
            std::fprintf(stderr,
                "usage: frame_read_bench [--dir DIR] [--reads N] [--only NAME] [--threads frame|frame+slice|slice]\n");
            return 2;
        }
    }
    fs::create_directories(dir);
    for (const Source& s : kSources) {
        if (!only.empty() && only != s.name)
            continue;
        try {
            if (!bench_source(s, dir, reads))
                return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "frame_read_bench: %s: %s\n", s.name, e.what());
            return 1;
        }
    }
    return 0;
}
