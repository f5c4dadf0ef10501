// Texture encoder benchmark.
//
//   texture_bench --raw W H FILE [--frames N] [--codec C] [--quality Q] [--isa LIST] [--compare-squish]
//
// Reads raw 8-bit RGBA frames (W * H * 4 bytes each) from FILE, encodes each
// frame on one thread with every codec and quality this build accepts (or the
// one asked), decodes it with the texture decoder and prints per
// configuration (--frames N encodes N frames: the first N of the file, or,
// when it holds fewer, its frames over again in turn):
//
//   codec=<0..6> quality=<1..3> mpix_per_s=<float> psnr_rgb_db=<float> psnr_alpha_db=<float or na> isa=<name> mask=0x<hex>
//
// --isa takes a comma-separated list of kernel sets, each encoded with its own
// requested mask: c (0x00, portable kernels only), avx (0x28), avx_fma
// (0x68), avx2 (0xA8), avx2_fma (0xE8) and best (0xF8, what the product asks
// for; the default). One line is printed per configuration and set; `mask`
// is the mask the encoder kept after the processor check and its own rules
// (a set the processor lacks runs with fewer bits, down to the portable
// kernels).
//
// The speed counts encoding only (wall clock, after one untimed warm-up
// encode of the first frame). PSNR is taken over all frames against what
// the texture carries: R, G, B for the colour codecs; the grey picture
// floor((R + G + B) / 3) for RGTC1 of luma; the alpha as grey for RGTC1 of
// alpha. The alpha PSNR is given for the codecs that keep alpha (DXT5, RGTC1
// of alpha, YCoCg with alpha, BC7) and "na" for the others.
//
// --compare-squish (only in builds made where libsquish is installed; the
// product never links it) also encodes the frames as DXT1 with libsquish's
// cluster fit on one thread, decodes them with our decoder and prints
//
//   squish=dxt1_cluster_fit mpix_per_s=<float> psnr_rgb_db=<float>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/dxtdec.h"
#include "codec/dxtenc.h"
#include "platform/memory.h"

#ifdef VANTOREL_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

struct Options {
    int width = 0;
    int height = 0;
    std::string file;
    long frames = -1;
    int codec = -1;
    int quality = -1;
    bool compare_squish = false;
    std::vector<std::pair<std::string, SimdMask>> isas;
};

// The kernel sets of --isa and the masks they request.
const std::pair<const char*, SimdMask> kIsaSets[] = {
    {"c", 0x00}, {"avx", 0x28}, {"avx_fma", 0x68}, {"avx2", 0xA8}, {"avx2_fma", 0xE8}, {"best", 0xF8},
};

bool parse_isas(const std::string& list, Options& o)
{
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool known = false;
        for (const auto& set : kIsaSets)
            if (name == set.first) {
                o.isas.emplace_back(set.first, set.second);
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "texture_bench: unknown kernel set \"%s\"\n", name.c_str());
            return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: texture_bench --raw W H FILE [--frames N] [--codec C] [--quality Q] [--isa LIST] "
                 "[--compare-squish]\n"
                 "       LIST: comma-separated c, avx, avx_fma, avx2, avx2_fma, best (default best)\n");
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--raw" && i + 3 < argc) {
            o.width = std::atoi(argv[i + 1]);
            o.height = std::atoi(argv[i + 2]);
            o.file = argv[i + 3];
            i += 3;
        } else if (a == "--frames" && i + 1 < argc) {
            o.frames = std::atol(argv[++i]);
        } else if (a == "--codec" && i + 1 < argc) {
            o.codec = std::atoi(argv[++i]);
        } else if (a == "--quality" && i + 1 < argc) {
            o.quality = std::atoi(argv[++i]);
        } else if (a == "--isa" && i + 1 < argc) {
            if (!parse_isas(argv[++i], o))
                return false;
        } else if (a == "--compare-squish") {
            o.compare_squish = true;
        } else {
            return false;
        }
    }
    if (o.isas.empty())
        o.isas.emplace_back("best", 0xF8);
    return o.width > 0 && o.height > 0 && o.width <= 65535 && o.height <= 65535 && !o.file.empty();
}

// dxtenc_init with its rejection line kept off the report.
int quiet_init(DxtEncContext* ctx, int w, int h, int codec, int quality, SimdMask mask)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null_fd >= 0)
        dup2(null_fd, STDOUT_FILENO);
    ctx->no_alpha = 0;
    const int r = dxtenc_init(ctx, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                              static_cast<DxtEncCodec>(codec), static_cast<DxtEncQuality>(quality), kDxtEncRgba8,
                              kDxtEncPadRepeat, 1, mask);
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (null_fd >= 0)
        close(null_fd);
    return r;
}

struct ErrorSum {
    double squared = 0;
    double samples = 0;
    void add(int a, int b)
    {
        const double d = a - b;
        squared += d * d;
        samples += 1;
    }
    std::string psnr() const
    {
        if (samples == 0)
            return "na";
        char buf[32];
        if (squared == 0)
            return "inf";
        std::snprintf(buf, sizeof buf, "%.3f", 10.0 * std::log10(255.0 * 255.0 * samples / squared));
        return buf;
    }
};

// Adds the differences between a source frame and its decoded texture, over
// what the texture kind carries.
void accumulate_errors(const uint8_t* frame, const uint8_t* decoded, int width, int height, int64_t out_line,
                       int codec, ErrorSum& rgb, ErrorSum& alpha)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = frame + (static_cast<size_t>(y) * width + x) * 4;
            const uint8_t* d = decoded + y * out_line + 4 * x;
            if (codec == 2 || codec == 3) {
                const int grey = codec == 2 ? (s[0] + s[1] + s[2]) / 3 : s[3];
                for (int c = 0; c < 3; ++c)
                    rgb.add(d[c], grey);
                if (codec == 3)
                    alpha.add(d[0], s[3]);
            } else {
                for (int c = 0; c < 3; ++c)
                    rgb.add(d[c], s[c]);
                if (codec == 1 || codec == 5 || codec == 6)
                    alpha.add(d[3], s[3]);
            }
        }
    }
}

#ifdef VANTOREL_HAVE_SQUISH
// libsquish's DXT1 cluster fit on the same frames, on one thread (it may use
// OpenMP), decoded by our decoder.
void compare_squish(const Options& o, const std::vector<std::vector<uint8_t>>& frames)
{
    using SetThreads = void (*)(int);
    if (auto set_threads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set_threads(1);
    const int flags = squish::kDxt1 | squish::kColourClusterFit;
    const int bw = (o.width + 3) / 4, bh = (o.height + 3) / 4;
    const int64_t out_line = static_cast<int64_t>(bw) * 16;
    std::vector<uint8_t> tex(static_cast<size_t>(squish::GetStorageRequirements(o.width, o.height, flags)));
    std::vector<uint8_t> decoded(static_cast<size_t>(out_line) * bh * 4);
    DxtDecContext dec;
    dxtdec_init(&dec, static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height), 0, 0, 0xF8);
    ErrorSum rgb, alpha;
    double seconds = 0;
    std::vector<uint8_t> opaque;
    for (const auto& frame : frames) {
        // libsquish turns pixels of alpha below 128 into DXT1's transparent
        // black; our DXT1 ignores alpha, so it gets the frame as opaque.
        opaque = frame;
        for (size_t i = 3; i < opaque.size(); i += 4)
            opaque[i] = 255;
        const auto t0 = std::chrono::steady_clock::now();
        squish::CompressImage(opaque.data(), o.width, o.height, tex.data(), flags);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dxtdec_decode_frame(&dec, tex.data(), nullptr, decoded.data(), out_line);
        accumulate_errors(frame.data(), decoded.data(), o.width, o.height, out_line, 0, rgb, alpha);
    }
    const double mpix = static_cast<double>(o.width) * o.height * frames.size() / 1e6;
    std::printf("squish=dxt1_cluster_fit mpix_per_s=%.2f psnr_rgb_db=%s\n", seconds > 0 ? mpix / seconds : 0.0,
                rgb.psnr().c_str());
}
#endif

// Encodes every frame with one configuration and kernel set and prints its
// line; false when the encoder refuses the configuration.
bool bench_configuration(const Options& o, const std::vector<std::vector<uint8_t>>& frames, int codec, int quality,
                         const std::string& isa_name, SimdMask mask)
{
    const int bw = (o.width + 3) / 4, bh = (o.height + 3) / 4;
    const int64_t out_line = static_cast<int64_t>(bw) * 16;
    std::vector<uint8_t> decoded(static_cast<size_t>(out_line) * bh * 4);
    DxtEncContext* ctx = new DxtEncContext;
    if (quiet_init(ctx, o.width, o.height, codec, quality, mask) != 0) {
        delete ctx;
        return false;
    }
    const uint32_t size = dxtenc_output_size(static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height),
                                             static_cast<DxtEncCodec>(codec), kDxtEncPadRepeat);
    uint8_t* tex = static_cast<uint8_t*>(platform::aligned_alloc64(size));
    DxtDecContext dec;
    const bool can_decode = dxtdec_init(&dec, static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height),
                                        static_cast<uint32_t>(codec), 0, 0xF8) == 0;
    ErrorSum rgb, alpha;
    double seconds = 0;
    {
        // One untimed pass so that the output pages and tables are in place.
        const uint8_t* planes[4] = {frames[0].data(), nullptr, nullptr, nullptr};
        const int64_t lines[4] = {static_cast<int64_t>(o.width) * 4, 0, 0, 0};
        dxtenc_encode_frame(ctx, tex, planes, lines);
    }
    for (const auto& frame : frames) {
        const uint8_t* planes[4] = {frame.data(), nullptr, nullptr, nullptr};
        const int64_t lines[4] = {static_cast<int64_t>(o.width) * 4, 0, 0, 0};
        const auto t0 = std::chrono::steady_clock::now();
        dxtenc_encode_frame(ctx, tex, planes, lines);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!can_decode)
            continue;
        const uint8_t* second = codec == 5 ? tex + static_cast<size_t>(bw) * bh * 16 : nullptr;
        dxtdec_decode_frame(&dec, tex, second, decoded.data(), out_line);
        accumulate_errors(frame.data(), decoded.data(), o.width, o.height, out_line, codec, rgb, alpha);
    }
    const double mpix = static_cast<double>(o.width) * o.height * frames.size() / 1e6;
    std::printf("codec=%d quality=%d mpix_per_s=%.2f psnr_rgb_db=%s psnr_alpha_db=%s isa=%s mask=0x%02X\n",
                codec, quality, seconds > 0 ? mpix / seconds : 0.0, can_decode ? rgb.psnr().c_str() : "na",
                can_decode ? alpha.psnr().c_str() : "na", isa_name.c_str(), ctx->simd_mask);
    std::fflush(stdout);
    platform::aligned_free64(tex);
    delete ctx;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    FILE* f = std::fopen(o.file.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "texture_bench: can't open %s\n", o.file.c_str());
        return 1;
    }
    const size_t frame_bytes = static_cast<size_t>(o.width) * o.height * 4;
    std::vector<std::vector<uint8_t>> frames;
    while (o.frames < 0 || static_cast<long>(frames.size()) < o.frames) {
        std::vector<uint8_t> frame(frame_bytes);
        if (std::fread(frame.data(), 1, frame_bytes, f) != frame_bytes)
            break;
        frames.push_back(std::move(frame));
    }
    std::fclose(f);
    if (frames.empty()) {
        std::fprintf(stderr, "texture_bench: %s holds no whole frame\n", o.file.c_str());
        return 1;
    }
    // A short file is encoded over again up to the frames asked for.
    const size_t in_file = frames.size();
    for (size_t i = in_file; o.frames > 0 && static_cast<long>(i) < o.frames; ++i)
        frames.push_back(frames[i % in_file]);

    int reported = 0;
    for (int codec = 0; codec <= 6; ++codec) {
        if (o.codec >= 0 && codec != o.codec)
            continue;
        for (int quality = 1; quality <= 3; ++quality) {
            if (o.quality >= 0 && quality != o.quality)
                continue;
            bool accepted = false;
            for (const auto& isa : o.isas)
                if (bench_configuration(o, frames, codec, quality, isa.first, isa.second)) {
                    accepted = true;
                    ++reported;
                }
            if (!accepted)
                continue;
            if (codec == 2 || codec == 3)
                break; // the quality of RGTC1 changes nothing
        }
    }
    if (o.compare_squish) {
#ifdef VANTOREL_HAVE_SQUISH
        compare_squish(o, frames);
#else
        std::fprintf(stderr, "texture_bench: built without libsquish (install libsquish-dev and rebuild)\n");
#endif
    }
    if (reported == 0) {
        std::fprintf(stderr, "texture_bench: no configuration of this build matches\n");
        return 1;
    }
    return 0;
}
