// Throughput of the pixel conversion kernels on a 1920x1080 frame.
// Prints one line per kernel and instruction set:
//   kernel=<name> isa=<c|avx2> mpix_per_s=<float>
// Twins the processor cannot run are left out.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pixel/pixel_kernels.h"
#include "pixel/yuv_to_rgb.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr size_t kMaxBytesPerPixel = 16;

struct Buffer {
    uint8_t* data;
    explicit Buffer(size_t size) : data(static_cast<uint8_t*>(platform::aligned_alloc64(size))) {}
    ~Buffer() { platform::aligned_free64(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// Four planes, each large enough for any format of the frame.
struct Planes {
    std::vector<Buffer*> buffers;
    uint8_t* ptr[4] = {};
    int64_t ls[4] = {};

    Planes()
    {
        std::mt19937 rng(7);
        for (int p = 0; p < 4; ++p) {
            buffers.push_back(new Buffer(kMaxBytesPerPixel * kWidth * kHeight));
            ptr[p] = buffers.back()->data;
            ls[p] = static_cast<int64_t>(kMaxBytesPerPixel * kWidth);
            for (size_t i = 0; i < kMaxBytesPerPixel * kWidth * kHeight; i += 4) {
                // Floats in 0..1 where the bytes are read as floats, any
                // value where they are read as integers.
                const float f = static_cast<float>(rng() % 4096) / 4095.0f;
                std::memcpy(ptr[p] + i, &f, 4);
            }
        }
    }
    ~Planes()
    {
        for (Buffer* b : buffers)
            delete b;
    }
};

double measure(const std::function<void()>& run)
{
    using clock = std::chrono::steady_clock;
    run(); // warm up
    int iterations = 0;
    const auto start = clock::now();
    double seconds = 0;
    do {
        run();
        ++iterations;
        seconds = std::chrono::duration<double>(clock::now() - start).count();
    } while (seconds < 0.2);
    return static_cast<double>(kWidth) * kHeight * iterations / seconds / 1e6;
}

void report(const char* name, const char* isa, double mpix)
{
    std::printf("kernel=%s isa=%s mpix_per_s=%.1f\n", name, isa, mpix);
    std::fflush(stdout);
}

} // namespace

int main()
{
    Planes src, dst;
    const bool avx2 = pixel::avx2_twins_usable();

    auto convert = [&](const char* name, pixel::PixelConvertKernel base, pixel::PixelConvertKernel twin) {
        report(name, "c", measure([&] { base(dst.ptr, src.ptr, dst.ls, src.ls, kWidth, kHeight, nullptr); }));
        if (twin && twin != base)
            report(name, "avx2", measure([&] { twin(dst.ptr, src.ptr, dst.ls, src.ls, kWidth, kHeight, nullptr); }));
    };
    auto lookup = [&](const char* name, pixel::PixelConvertKernel (*select)(uint32_t, uint32_t, bool), uint32_t s,
                      uint32_t d) { convert(name, select(s, d, false), select(s, d, true)); };
    auto straight = [](uint32_t s, uint32_t d, bool use_avx2) { return pixel::select_convert_kernel(s, d, use_avx2); };

    lookup("convert_rgba8_to_rgba16", straight, PixFmt_PackedRGBA8, PixFmt_PackedRGBA16LE);
    lookup("convert_rgba8_to_rgba32f", straight, PixFmt_PackedRGBA8, PixFmt_PackedRGBA32fLE);
    lookup("convert_rgba16_to_rgba8", straight, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA8);
    lookup("convert_rgba16_to_rgba32f", straight, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA32fLE);
    lookup("convert_rgba32f_to_rgba8", straight, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA8);
    lookup("convert_rgba32f_to_rgba16", straight, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA16LE);
    lookup("convert_rgb8_to_rgba8", straight, PixFmt_PackedRGB8, PixFmt_PackedRGBA8);
    lookup("convert_rgba8_to_planar_rgba8", straight, PixFmt_PackedRGBA8, PixFmt_PlanarRGBA8);
    lookup("convert_planar_rgba16_to_rgba8", straight, PixFmt_PlanarRGBA16LE, PixFmt_PackedRGBA8);
    lookup("convert_uyvy_to_yuv422", straight, PixFmt_PackedUYVY422, PixFmt_PlanarYUV422);
    lookup("convert_uyvy_to_yuv422p10", straight, PixFmt_PackedUYVY422, PixFmt_PlanarYUV422_10LE);
    lookup("convert_yuv422p10_to_uyvy", straight, PixFmt_PlanarYUV422_10LE, PixFmt_PackedUYVY422);
    lookup("convert_v210_to_yuv422p10", straight, PixFmt_PackedV210, PixFmt_PlanarYUV422_10LE);
    lookup("premultiply_rgba8", pixel::select_premultiply_kernel, PixFmt_PackedRGBA8, PixFmt_PackedRGBA8);
    lookup("premultiply_rgba32f", pixel::select_premultiply_kernel, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE);
    lookup("premultiply_rgba8_to_planar_rgba16", pixel::select_premultiply_kernel, PixFmt_PackedRGBA8,
           PixFmt_PlanarRGBA16LE);
    convert("premultiply_opaque_rgba8", pixel::premultiply_opaque_rgba8,
            avx2 ? pixel::premultiply_opaque_rgba8_avx2 : nullptr);
    convert("premultiply_opaque_rgba16", pixel::premultiply_opaque_rgba16, nullptr);
    convert("premultiply_opaque_rgba32f", pixel::premultiply_opaque_rgba32f,
            avx2 ? pixel::premultiply_opaque_rgba32f_avx2 : nullptr);
    lookup("unpremultiply_rgba8", pixel::select_unpremultiply_kernel, PixFmt_PackedRGBA8, PixFmt_PackedRGBA8);
    lookup("unpremultiply_rgba16", pixel::select_unpremultiply_kernel, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA16LE);
    lookup("unpremultiply_rgba32f", pixel::select_unpremultiply_kernel, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE);
    lookup("unpremultiply_planar_rgba32f_to_rgba8", pixel::select_unpremultiply_kernel, PixFmt_PlanarRGBA32fLE,
           PixFmt_PackedRGBA8);
    convert("half_size_rgba8", pixel::half_size_rgba8, avx2 ? pixel::half_size_rgba8_avx2 : nullptr);
    convert("half_size_rgbx8_to_rgba8", pixel::half_size_rgbx8_to_rgba8,
            avx2 ? pixel::half_size_rgbx8_to_rgba8_avx2 : nullptr);

    // Planar YUV to Packed RGBA8/RGBX8, every pair of the table, BT.709
    // limited range with left-sited chroma. The source planes hold 16-bit
    // samples of 12 bits: read as 10-bit they are out of range in part,
    // which costs nothing extra.
    for (const pixel::YuvToRgbEntry& e : pixel::yuv_to_rgb_kernels()) {
        pixel::YuvToRgbSetup s{};
        pixel::yuv_to_rgb_setup(e.src_fmt, pixel::YuvMatrix::Bt709, false, pixel::siting::kLeft, &s);
        const std::string name = "yuv_to_rgb_" + std::to_string(e.src_fmt) + "_to_" + std::to_string(e.dst_fmt);
        const auto run = [&](pixel::YuvToRgbKernel k) {
            return measure([&] { k(dst.ptr, src.ptr, dst.ls, src.ls, kWidth, kHeight, 0, kHeight, s); });
        };
        report(name.c_str(), "c", run(e.portable));
        if (avx2 && e.avx2)
            report(name.c_str(), "avx2", run(e.avx2));
    }

    using PS = pixel::PlaneSample;
    const struct {
        const char* name;
        PS from, to;
    } depths[] = {
        {"plane_depth_8_to_10", PS::U8, PS::U10},   {"plane_depth_8_to_16", PS::U8, PS::U16},
        {"plane_depth_8_to_32f", PS::U8, PS::F32},  {"plane_depth_10_to_8", PS::U10, PS::U8},
        {"plane_depth_10_to_16", PS::U10, PS::U16}, {"plane_depth_16_to_8", PS::U16, PS::U8},
        {"plane_depth_16_to_32f", PS::U16, PS::F32}, {"plane_depth_32f_to_8", PS::F32, PS::U8},
        {"plane_depth_32f_to_16", PS::F32, PS::U16},
    };
    for (const auto& d : depths) {
        pixel::PlaneDepthKernel base = pixel::select_plane_depth_kernel(d.from, d.to, false);
        pixel::PlaneDepthKernel twin = pixel::select_plane_depth_kernel(d.from, d.to, true);
        report(d.name, "c", measure([&] { base(dst.ptr[0], src.ptr[0], dst.ls[0], src.ls[0], kWidth, kHeight); }));
        if (twin != base)
            report(d.name, "avx2",
                   measure([&] { twin(dst.ptr[0], src.ptr[0], dst.ls[0], src.ls[0], kWidth, kHeight); }));
    }
    report("copy_plane", "c", measure([&] {
               pixel::copy_plane(dst.ptr[0], src.ptr[0], 4 * kWidth, 4 * kWidth, 4 * kWidth, kHeight);
           }));
    report("fill_alpha_plane_8", "c",
           measure([&] { pixel::fill_alpha_plane_8(dst.ptr[0], dst.ls[0], kWidth, kHeight); }));
    report("fill_alpha_plane_10", "c",
           measure([&] { pixel::fill_alpha_plane_10(dst.ptr[0], dst.ls[0], kWidth, kHeight); }));
    return 0;
}
