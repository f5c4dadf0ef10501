/*
 * Builds deterministic RGBA8 test pictures and runs the encoder over them, so a test gets the
 * result code and the output bytes from one call. encode_rgba wraps a tightly packed picture as
 * the single plane of format 3 and hands it to encode_planes, which sets up a context, sizes the
 * output and encodes one frame. When initialisation does not return 0, the result comes back
 * without bytes, so callers check init_result before they read the output.
 */
#pragma once
// Helpers shared by the texture encoder and decoder tests.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/dxtenc.h"

namespace dxttest {

// An RGBA8 picture, rows tightly packed.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
    uint8_t* at(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// A deterministic picture with smooth areas, edges, noise and varying alpha.
inline Picture test_picture(int w, int h, uint32_t seed = 1)
{
    Picture p(w, h);
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same noise sequence on every
    // platform.
    uint32_t s = seed * 2654435761u + 12345u;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int noise = static_cast<int>((s >> 24) & 15) - 8;
            uint8_t* px = p.at(x, y);
            // A side of one pixel divides by 1 instead of 0, which leaves its coordinate at 0.
            const double fx = static_cast<double>(x) / (w > 1 ? w - 1 : 1);
            const double fy = static_cast<double>(y) / (h > 1 ? h - 1 : 1);
            int r = static_cast<int>(255 * fx) + noise;
            int g = static_cast<int>(127.5 + 127.5 * std::sin(6.0 * fx + 3.0 * fy)) + noise / 2;
            int b = ((x / 5 + y / 7) % 2) ? 220 : 30;
            int a = static_cast<int>(255 * fy);
            // Opaque pixels scattered over the vertical ramp: (1, 5) gives 7 + 15 = 22, a multiple
            // of 11, so its alpha is 255.
            if ((x * 7 + y * 3) % 11 == 0)
                a = 255;
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            px[0] = clamp(r);
            px[1] = clamp(g);
            px[2] = clamp(b);
            px[3] = clamp(a);
        }
    }
    return p;
}

struct Encoded {
    // Starts nonzero, which reads as a failure until the result of dxtenc_init replaces it.
    int32_t init_result = 1;
    std::vector<uint8_t> bytes;
};

// Encodes a frame given as planes in `format`.
inline Encoded encode_planes(int w, int h, DxtEncCodec codec, DxtEncQuality quality, DxtEncPixelFormat format,
                             const uint8_t* const* planes, const int64_t* line_sizes, int threads = 1,
                             DxtEncPadMode pad = 0, uint8_t no_alpha = 0, SimdMask mask = 0xF8)
{
    Encoded e;
    DxtEncContext ctx;
    // The garbage keeps a field that nobody sets from passing as zero. no_alpha is an input, so it
    // is written after the fill and before the init.
    std::memset(&ctx, 0xA5, sizeof ctx);
    ctx.no_alpha = no_alpha;
    e.init_result = dxtenc_init(&ctx, static_cast<uint16_t>(w), static_cast<uint16_t>(h), codec, quality, format,
                                pad, threads, mask);
    if (e.init_result != 0)
        return e;
    const uint32_t size = dxtenc_output_size(static_cast<uint16_t>(w), static_cast<uint16_t>(h), codec, pad);
    // One spare byte to notice writes past the end.
    e.bytes.assign(size + 1, 0xCD);
    dxtenc_encode_frame(&ctx, e.bytes.data(), planes, line_sizes);
    return e;
}

// Encodes an RGBA8 picture (format 3).
inline Encoded encode_rgba(const Picture& p, DxtEncCodec codec, DxtEncQuality quality, int threads = 1,
                           DxtEncPadMode pad = 0, uint8_t no_alpha = 0)
{
    const uint8_t* planes[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {static_cast<int64_t>(p.width) * 4, 0, 0, 0};
    return encode_planes(p.width, p.height, codec, quality, 3, planes, lines, threads, pad, no_alpha);
}

} // namespace dxttest
