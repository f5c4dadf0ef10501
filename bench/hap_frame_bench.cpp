// Encode and decode speed of one HAP frame holding a 1920x1080 DXT5 texture
// (2 073 600 bytes), for several chunk counts, with chunks decoded on the
// calling thread or in parallel.
//
// Usage: hap_frame_bench [iterations]

#include "media/hap_frame.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 50;
    const uint64_t size = 1920ull * 1080;
    // Texture-like content: noisy blocks among runs of repeated blocks.
    std::vector<uint8_t> texture(size);
    uint32_t seed = 1;
    for (uint64_t block = 0; block < size / 16; ++block) {
        const bool flat = (block / 37) % 3 == 0;
        for (int i = 0; i < 16; ++i) {
            seed = seed * 1664525u + 1013904223u;
            texture[block * 16 + i] = flat ? uint8_t(i * 11) : uint8_t(seed >> 24);
        }
    }
    const void* textures[1] = {texture.data()};
    const uint64_t sizes[1] = {size};
    const TextureFormatId formats[1] = {TextureFormatId::RGBA_DXT5};
    const uint32_t compressors[1] = {HapCompressor_Snappy};
    std::vector<uint8_t> decoded(size);
    const double mb = double(size) / 1e6;

    std::printf("%-8s %12s %14s %14s %14s\n", "chunks", "frame bytes", "encode MB/s", "decode MB/s", "parallel MB/s");
    for (uint32_t chunks : {1u, 4u, 16u, 64u}) {
        const uint32_t counts[1] = {chunks};
        std::vector<uint8_t> frame(HapMaxEncodedSize(1, sizes, formats, counts));
        uint64_t used = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i)
            if (HapEncodeFrame(1, textures, sizes, formats, compressors, counts, frame.data(), frame.size(), &used) !=
                HapResult_No_Error)
                return 1;
        const double encode = mb * iterations / seconds_since(t0);

        double rates[2] = {0, 0};
        const HapDecodeCallback callbacks[2] = {HapDecodeCallback_SingleThread, HapDecodeCallback_MultiThread};
        for (int c = 0; c < 2; ++c) {
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < iterations; ++i) {
                uint64_t written = 0;
                TextureFormatId format = TextureFormatId::Count;
                if (HapDecodeFrame(frame.data(), used, 0, callbacks[c], nullptr, decoded.data(), decoded.size(),
                                   &written, &format) != HapResult_No_Error ||
                    written != size)
                    return 1;
            }
            rates[c] = mb * iterations / seconds_since(t0);
        }
        std::printf("%-8u %12llu %14.0f %14.0f %14.0f\n", chunks, static_cast<unsigned long long>(used), encode,
                    rates[0], rates[1]);
    }
    return 0;
}
