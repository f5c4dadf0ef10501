#pragma once
// Block decoders of the HAP family's textures: DXT1, DXT5, RGTC1, scaled
// YCoCg-DXT5 (with or without its RGTC1 alpha texture) and BC7, always to
// 8-bit R, G, B, A pixels.

#include <cmath>
#include <cstdint>

// Decodes one block: writes 4 rows of 4 pixels at `out` (rows `line_size`
// bytes apart) and returns the number of encoded bytes consumed (8 or 16).
// A block that cannot be decoded (a BC7 block of the reserved mode) is
// written as transparent black and flagged by kDxtDecBadBlock in the result.
using DxtBlockDecoder = uint32_t (*)(uint8_t* out, int64_t line_size, const uint8_t* block);
constexpr uint32_t kDxtDecBadBlock = 0x100;

struct DxtDecContext {
    uint32_t texture_kind; // values of DxtEncCodec
    int32_t caller_flag;   // kept for the caller
    uint16_t width;
    uint16_t height;
    int32_t cpu_mask; // kept; there are no vector decoders
    DxtBlockDecoder block_decoder;
    DxtBlockDecoder second_block_decoder; // kind 5: the RGTC1 alpha texture
};

// Returns 0, or 1 for a kind this build cannot decode. For kind 5, `variant`
// 1 selects the float reconstruction of red, green and blue, anything else
// the integer one.
int dxtdec_init(DxtDecContext* ctx, uint16_t width, uint16_t height, uint32_t kind, int32_t flag, int32_t cpu_mask,
                uint8_t variant);

// Decodes one frame into `out`, which must hold whole 4x4 blocks:
// ceil(width / 4) * 4 pixels per row and ceil(height / 4) * 4 rows.
// `second` is read for kind 5 only. Returns 0, or 1 when a block could not
// be decoded (it is then transparent black).
int dxtdec_decode_frame(const DxtDecContext* ctx, const uint8_t* texture, const uint8_t* second, uint8_t* out,
                        int64_t line_size);

// The block decoders.
uint32_t dxt1_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block);
uint32_t dxt5_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block);
// The float reconstruction (ycocg_pixel_to_rgb) of every pixel.
uint32_t ycocg_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block);
// The integer reconstruction: Co and Cg divided by the scale with truncation,
// the way FFmpeg's HAP decoder reads these blocks.
uint32_t ycocg_decode_block_int(uint8_t* out, int64_t line_size, const uint8_t* block);
uint32_t rgtc1_decode_to_grey(uint8_t* out, int64_t line_size, const uint8_t* block);
uint32_t rgtc1_decode_to_alpha(uint8_t* out, int64_t line_size, const uint8_t* block);
// An RGTC1 matte (HAP Alpha-Only) as a white picture with that alpha.
uint32_t rgtc1_decode_to_matte(uint8_t* out, int64_t line_size, const uint8_t* block);

// One pixel of a scaled YCoCg-DXT5 texture, read as an ordinary DXT5 pixel
// (Co in red, Cg in green, the scale field in blue, Y in alpha), back to R,
// G, B. The published real-time YCoCg-DXT reconstruction, in units of one
// level: Co and Cg lose their offset of 128 and are divided by the scale,
// then R = Y + Co - Cg, G = Y + Cg, B = Y - Co - Cg. The encoder writes
// scale - 1 into the top bits of the blue field (0, 8, 24 as bytes), which
// that formula turns back into the scale as blue / 8 + 1; our widening of
// the 5-bit code 3 gives 25, not 24, so the code itself, blue >> 3, stands
// for it. Each channel is one quotient of whole numbers plus Y, in floats,
// rounded once to the nearest level (halves up) and limited to 0..255. A
// quotient that falls on a half level (an even scale) is exact in a float,
// and any other one lies at least 1 / 64 from a half level, far more than a
// float's error, so every processor and compiler rounds it the same way.
// The preview's shader (resources/shaders/conversions.glsl) computes the
// same formula.
struct YcocgRgb {
    uint8_t r, g, b;
};

inline uint8_t ycocg_round_level(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(std::floor(v + 0.5f));
}

inline YcocgRgb ycocg_pixel_to_rgb(uint8_t co, uint8_t cg, uint8_t blue, uint8_t y)
{
    const float scale = static_cast<float>((blue >> 3) + 1);
    const int dco = co - 128;
    const int dcg = cg - 128;
    const float luma = static_cast<float>(y);
    return {ycocg_round_level(luma + static_cast<float>(dco - dcg) / scale),
            ycocg_round_level(luma + static_cast<float>(dcg) / scale),
            ycocg_round_level(luma - static_cast<float>(dco + dcg) / scale)};
}
