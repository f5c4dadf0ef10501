#pragma once
// Block decoders of the HAP family's textures: DXT1, DXT5, RGTC1, scaled
// YCoCg-DXT5 (with or without its RGTC1 alpha texture) and BC7, always to
// 8-bit R, G, B, A pixels.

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

// Returns 0, or 1 for a kind this build cannot decode.
int dxtdec_init(DxtDecContext* ctx, uint16_t width, uint16_t height, uint32_t kind, int32_t flag, int32_t cpu_mask);

// Decodes one frame into `out`, which must hold whole 4x4 blocks:
// ceil(width / 4) * 4 pixels per row and ceil(height / 4) * 4 rows.
// `second` is read for kind 5 only. Returns 0, or 1 when a block could not
// be decoded (it is then transparent black).
int dxtdec_decode_frame(const DxtDecContext* ctx, const uint8_t* texture, const uint8_t* second, uint8_t* out,
                        int64_t line_size);

// The block decoders.
uint32_t dxt1_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block);
uint32_t dxt5_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block);
// Scaled YCoCg-DXT5 (Co in red, Cg in green, the scale code in blue, Y in
// alpha) under the exact reading of codec/dxt_readings.h: the endpoint codes
// as fractions of 31 and 63, the inner entries exact thirds, the scale the
// code + 1, R = Y + Co - Cg, G = Y + Cg, B = Y - Co - Cg with Co and Cg
// less 128 and divided by the scale, in exact arithmetic rounded once to the
// nearest level (halves up) and limited to 0..255.
uint32_t ycocg_decode_block(uint8_t* out, int64_t line_size, const uint8_t* block);
// The truncated reading: the integer reconstruction on the widened levels,
// Co and Cg divided by the scale with truncation, the way FFmpeg's HAP
// decoder reads these blocks. No texture kind decodes with it; the tests
// and the encoder's judgement of blocks read with it.
uint32_t ycocg_decode_block_int(uint8_t* out, int64_t line_size, const uint8_t* block);
uint32_t rgtc1_decode_to_grey(uint8_t* out, int64_t line_size, const uint8_t* block);
uint32_t rgtc1_decode_to_alpha(uint8_t* out, int64_t line_size, const uint8_t* block);
// An RGTC1 matte (HAP Alpha-Only) as a white picture with that alpha.
uint32_t rgtc1_decode_to_matte(uint8_t* out, int64_t line_size, const uint8_t* block);
